// A partials CSV of several frames as a spectrogram: time across, frequency
// up, level or dB as colour.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "programs/common/common.h"
#include "programs/dodudov-plot/arguments.h"
#include "programs/dodudov-plot/colour_scale.h"
#include "programs/dodudov-plot/svg.h"
#include "programs/dodudov-plot/time_map.h"

namespace dodudov::plot {

// The frames of a partials CSV as cells of colour. Each frame lasts until
// the next begins, the last as long as the one before it. Given the time
// from a frame's start to its middle, where the tracker puts a track's
// point, each column is drawn about its middle instead, reaching halfway to
// its neighbours' (their hops may differ by a sample, so a middle may be a
// quarter of a sample off its column's). The table holds two frames or more.
class Spectrogram {
 public:
  Spectrogram(const tools::PartialTable& table, const Scale& scale,
              std::optional<double> middle_s);

  double t0() const { return edges_.front(); }
  double t1() const { return edges_.back(); }
  std::size_t frames() const { return starts_.size(); }

  // One cell per frame and screen unit of frequency, coloured by the
  // strongest entry in it; runs of equal colour up a frame merge into one
  // rectangle. Cells without an entry show the background.
  void cells(Svg& svg, const TimeMap& map) const;

 private:
  // The strongest entry in each cell of a frame, whose rows begin at next,
  // which moves past them.
  std::vector<const PartialRow*> strongest(std::size_t frame, const Axis& axis,
                                           std::size_t& next) const;
  // A frame's column from x0 to x1: its cells, in runs of one colour.
  void column(Svg& svg, double x0, double x1,
              const std::vector<const PartialRow*>& strongest) const;

  const tools::PartialTable& table_;
  const Scale& scale_;
  std::vector<double> starts_;
  std::vector<double> edges_;  // of the columns, one more than frames
};

// The whole picture: the cells, the axes, the colour bar; db: the rows'
// magnitude_db is drawn, from --min-db or the data's floor.
void draw_spectrogram(Svg& svg, const Options& options,
                      const tools::PartialTable& table, bool db);

}  // namespace dodudov::plot
