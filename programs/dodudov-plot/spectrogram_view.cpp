#include "programs/dodudov-plot/spectrogram_view.h"

#include <algorithm>
#include <string>

#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {
namespace {

// Screen units of frequency up the plot area: one cell each.
constexpr int kRows = static_cast<int>(kBottom - kTop);

}  // namespace

Spectrogram::Spectrogram(const tools::PartialTable& table, const Scale& scale,
                         std::optional<double> middle_s)
    : table_(table), scale_(scale), starts_(table.frame_starts()) {
  const std::size_t n = starts_.size();
  const double first_gap = starts_[1] - starts_[0];
  const double last_gap = starts_[n - 1] - starts_[n - 2];
  if (!middle_s) {
    edges_ = starts_;
    edges_.push_back(starts_[n - 1] + last_gap);
    return;
  }
  const auto middle = [&](std::size_t k) { return starts_[k] + *middle_s; };
  edges_.push_back(middle(0) - first_gap / 2);
  for (std::size_t k = 1; k < n; ++k) {
    edges_.push_back((middle(k - 1) + middle(k)) / 2);
  }
  edges_.push_back(middle(n - 1) + last_gap / 2);
}

void Spectrogram::cells(Svg& svg, const TimeMap& map) const {
  svg.add("<g class=\"spectrogram\">\n");
  std::size_t next = 0;
  for (std::size_t frame = 0; frame < starts_.size(); ++frame) {
    column(svg, map.x_of(edges_[frame]), map.x_of(edges_[frame + 1]),
           strongest(frame, map.axis(), next));
  }
  svg.add("</g>\n");
}

std::vector<const PartialRow*> Spectrogram::strongest(std::size_t frame,
                                                      const Axis& axis,
                                                      std::size_t& next) const {
  std::vector<const PartialRow*> strongest(kRows, nullptr);
  for (;
       next < table_.rows.size() && table_.rows[next].time_s == starts_[frame];
       ++next) {
    const PartialRow& p = table_.rows[next];
    if (!axis.holds(p.frequency_hz)) continue;
    const int row = std::clamp(
        static_cast<int>((kBottom - axis.at(p.frequency_hz))), 0, kRows - 1);
    if (strongest[row] == nullptr ||
        scale_.strength(p) > scale_.strength(*strongest[row])) {
      strongest[row] = &p;
    }
  }
  return strongest;
}

void Spectrogram::column(
    Svg& svg, double x0, double x1,
    const std::vector<const PartialRow*>& strongest) const {
  const auto colour = [&](int row) {
    return colour_at(scale_.stops(), scale_.place(*strongest[row]));
  };
  for (int row = 0; row < kRows;) {
    if (strongest[row] == nullptr) {
      ++row;
      continue;
    }
    const std::string fill = colour(row);
    int end = row + 1;
    while (end < kRows && strongest[end] != nullptr && colour(end) == fill) {
      ++end;
    }
    svg.add(
        "<rect x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"%d\" "
        "fill=\"%s\"/>\n",
        x0, kBottom - end, x1 - x0, end - row, fill.c_str());
    row = end;
  }
}

void draw_spectrogram(Svg& svg, const Options& options,
                      const tools::PartialTable& table, bool db) {
  const Scale scale =
      db ? Scale::decibels(options.min_db ? *options.min_db
                                          : default_floor_db(weakest_db(table)))
         : Scale::levels(!table.magnitude_mode);
  const Spectrogram spectrogram(table, scale, std::nullopt);
  const TimeMap map(options, spectrogram.t0(), spectrogram.t1());
  begin(svg, options.input,
        std::to_string(spectrogram.frames()) + " frames, " +
            std::to_string(table.rows.size()) + " entries");
  map.background(svg, colour_at(scale.stops(), scale.empty()));
  spectrogram.cells(svg, map);
  map.axes(svg);
  colour_bar(svg, scale);
  svg.add("</svg>\n");
}

}  // namespace dodudov::plot
