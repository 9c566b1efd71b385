// dodudov-plot: draws a partial list or a partials CSV as an SVG spectrum,
// or, when the CSV holds frames, as a spectrogram; partial tracks as lines
// over time, maybe over a spectrogram.
#include "programs/dodudov-plot/run.h"

int main(int argc, char** argv) { return dodudov::plot::run(argc, argv); }
