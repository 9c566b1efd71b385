#include "programs/dodudov-plot/tracks_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "programs/dodudov-plot/colour_scale.h"
#include "programs/dodudov-plot/page.h"
#include "programs/dodudov-plot/spectrogram_view.h"
#include "programs/dodudov-plot/time_map.h"

namespace dodudov::plot {
namespace {

// The tracks' weakest dB, and the times from their first point to their
// last.
struct Extent {
  double weakest = HUGE_VAL;
  double first = HUGE_VAL;
  double last = -HUGE_VAL;
};

Extent extent_of(const std::vector<tracks::Track>& all) {
  Extent extent;
  for (const tracks::Track& track : all) {
    for (const tracks::TrackPoint& p : track.points) {
      extent.weakest = std::min(extent.weakest, p.magnitude_db);
    }
    extent.first = std::min(extent.first, track.points.front().time_s);
    extent.last = std::max(extent.last, track.points.back().time_s);
  }
  return extent;
}

// No tracks, or all at one time: a second about it, or a part of it that a
// double far from zero can tell from it.
void widen(double& first, double& last) {
  if (first < last) return;
  if (!std::isfinite(first)) first = last = 0.5;
  const double pad = std::max(0.5, std::fabs(first) * 1e-9);
  first -= pad;
  last += pad;
}

// From a frame's start to its middle, the frame of whole samples as the
// analysis rounds it.
double frame_middle_s(const Options& options) {
  const std::int64_t frame_samples =
      (std::int64_t{options.frame_ms} * kSampleRate + 500) / 1000;
  return static_cast<double>(frame_samples) / 2 / kSampleRate;
}

// The tracks with a point in the frequency range.
std::vector<std::size_t> shown_tracks(const std::vector<tracks::Track>& all,
                                      const Axis& axis) {
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& points = all[i].points;
    if (std::any_of(points.begin(), points.end(),
                    [&](const tracks::TrackPoint& p) {
                      return axis.holds(p.frequency_hz);
                    })) {
      shown.push_back(i);
    }
  }
  return shown;
}

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// How many tracks are drawn, of how many, over how many frames.
std::string note(std::size_t shown, std::size_t all,
                 std::optional<std::size_t> frames) {
  std::string note = shown == all ? count(all, "track", "tracks")
                                  : std::to_string(shown) + " of " +
                                        count(all, "track", "tracks");
  if (frames) note += " over " + count(*frames, "frame", "frames");
  return note;
}

double strongest_db(const tracks::Track& track) {
  double strongest = -HUGE_VAL;
  for (const tracks::TrackPoint& p : track.points) {
    strongest = std::max(strongest, p.magnitude_db);
  }
  return strongest;
}

// Track i as a path, titled with its harmonic when the tracks have them;
// white over a spectrogram.
void track_path(Svg& svg, const tracks::Track& track, std::size_t i,
                bool harmonic, const TimeMap& map, const Scale& track_scale,
                bool over) {
  const double strongest = strongest_db(track);
  const double t = std::clamp(track_scale.of_db(strongest), 0.0, 1.0);
  const std::string stroke =
      over ? "#ffffff" : colour_at(track_scale.stops(), t);
  // Over a spectrogram, a weak track also lets the cells show through.
  svg.add(R"(<path class="track" stroke="%s" stroke-width="%.2f")",
          stroke.c_str(), 0.75 + 1.75 * t);
  if (over) svg.add(" stroke-opacity=\"%.2f\"", 0.3 + 0.7 * t);
  svg.add(" d=\"");
  for (std::size_t k = 0; k < track.points.size(); ++k) {
    const tracks::TrackPoint& p = track.points[k];
    svg.add("%s%.2f,%.2f", k == 0 ? "M" : " L", map.x_of(p.time_s),
            map.axis().at(p.frequency_hz));
  }
  // A lone point: a closed path of no length, which round caps show as a
  // dot.
  if (track.points.size() == 1) svg.add(" Z");
  svg.add("\"><title>track %zu", i);
  if (harmonic) svg.add(", harmonic %d", track.harmonic);
  svg.add(": %g to %g s, at most %g dB</title></path>\n",
          track.points.front().time_s, track.points.back().time_s, strongest);
}

}  // namespace

void draw_tracks(Svg& svg, const Options& options,
                 const TracksCsvReadResult& input, const Input* over) {
  const std::vector<tracks::Track>& all = input.tracks;
  Extent extent = extent_of(all);
  if (over != nullptr && over->db) {
    extent.weakest = std::min(extent.weakest, weakest_db(over->table));
  }
  const double floor_db =
      options.min_db ? *options.min_db : default_floor_db(extent.weakest);
  const Scale track_scale = Scale::decibels(floor_db);
  const Scale scale = over == nullptr || over->db
                          ? track_scale
                          : Scale::levels(!over->table.magnitude_mode);
  std::optional<Spectrogram> spectrogram;
  if (over != nullptr) {
    spectrogram.emplace(over->table, scale, frame_middle_s(options));
    extent.first = std::min(extent.first, spectrogram->t0());
    extent.last = std::max(extent.last, spectrogram->t1());
  }
  widen(extent.first, extent.last);
  const TimeMap map(options, extent.first, extent.last);
  const std::vector<std::size_t> shown = shown_tracks(all, map.axis());
  begin(
      svg, options.input,
      note(shown.size(), all.size(),
           spectrogram ? std::optional(spectrogram->frames()) : std::nullopt));
  if (spectrogram) {
    map.background(svg, colour_at(scale.stops(), scale.empty()));
    spectrogram->cells(svg, map);
  } else {
    // Dark, so that weak tracks fade into it and strong ones stand out.
    map.background(svg, "#000000");
  }
  svg.add(
      "<defs><clipPath id=\"plot-area\"><rect x=\"%g\" y=\"%g\" "
      "width=\"%g\" height=\"%g\"/></clipPath></defs>\n"
      "<g class=\"tracks\" fill=\"none\" stroke-linecap=\"round\" "
      "stroke-linejoin=\"round\" clip-path=\"url(#plot-area)\">\n",
      kLeft, kTop, kMapRight - kLeft, kBottom - kTop);
  for (const std::size_t i : shown) {
    track_path(svg, all[i], i, input.harmonic, map, track_scale,
               spectrogram.has_value());
  }
  svg.add("</g>\n");
  map.axes(svg);
  colour_bar(svg, scale);
  svg.add("</svg>\n");
}

}  // namespace dodudov::plot
