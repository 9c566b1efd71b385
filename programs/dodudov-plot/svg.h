// The SVG text as it grows, and the room its texts take.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dodudov::plot {

// A generous bound of the space text takes at font size 11 (sans-serif digits
// are about 0.56 to 0.64 em wide), so that boxes kept apart here do not touch
// on screen.
inline constexpr double kFontSize = 11;
inline constexpr double kCharWidth = 7.2;
inline constexpr double kAscent = 9;
inline constexpr double kDescent = 3;
inline constexpr double kLineHeight = 12;

// Character data for XML: markup characters escaped, and anything that is
// not well-formed UTF-8 or not allowed in XML 1.0 shown as U+FFFD, so any
// file name makes a valid document.
std::string xml_text(std::string_view text);

// The rectangle a text takes, and whether two of them touch.
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
};

enum class Anchor { kStart, kMiddle, kEnd };

Box text_box(double x, double y, std::size_t chars, double size, Anchor anchor);

// The document as it grows, with the boxes of every text put so far, which
// later labels keep clear of.
class Svg {
 public:
  __attribute__((format(printf, 2, 3))) void add(const char* format, ...);

  // A text of class tick (or the given class) whose box is kept.
  void text(double x, double y, Anchor anchor, const std::string& content,
            const char* cls = "tick", double size = kFontSize);

  bool free(const Box& box) const;
  void take(const Box& box) { taken_.push_back(box); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  std::vector<Box> taken_;
};

}  // namespace dodudov::plot
