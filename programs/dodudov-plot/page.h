// The canvas every view draws on, and the head of its document.
#pragma once

#include <string>

#include "programs/dodudov-plot/svg.h"

namespace dodudov::plot {

// Canvas and plot area, in SVG user units.
inline constexpr double kWidth = 960;
inline constexpr double kHeight = 540;
inline constexpr double kLeft = 70;
inline constexpr double kRight = kWidth - 30;
inline constexpr double kTop = 60;
inline constexpr double kBottom = kHeight - 60;
// The spectrogram leaves room on the right for its colour bar.
inline constexpr double kMapRight = kWidth - 110;
inline constexpr double kBarLeft = kMapRight + 20;
inline constexpr double kBarRight = kBarLeft + 16;

// The head of the document: styles, the input's name as title, and a note
// at the top right.
void begin(Svg& svg, const std::string& input, const std::string& note);

}  // namespace dodudov::plot
