#include "programs/dodudov-plot/colour_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "programs/dodudov-plot/axes.h"
#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {
namespace {

const std::vector<Rgb>& magnitude_colours() {
  static const std::vector<Rgb> stops = {{0x44, 0x01, 0x54},
                                         {0x3b, 0x52, 0x8b},
                                         {0x21, 0x91, 0x8c},
                                         {0x5e, 0xc9, 0x62},
                                         {0xfd, 0xe7, 0x25}};
  return stops;
}

const std::vector<Rgb>& signed_colours() {
  static const std::vector<Rgb> stops = {
      {0x21, 0x66, 0xac}, {0xf7, 0xf7, 0xf7}, {0xb2, 0x18, 0x2b}};
  return stops;
}

}  // namespace

std::string colour_at(const std::vector<Rgb>& stops, double t) {
  const double at =
      std::clamp(t, 0.0, 1.0) * static_cast<double>(stops.size() - 1);
  const std::size_t k =
      std::min(static_cast<std::size_t>(at), stops.size() - 2);
  const double u = at - static_cast<double>(k);
  const auto mix = [&](int a, int b) {
    return static_cast<int>(std::lround(a + (b - a) * u));
  };
  char text[8];
  std::snprintf(
      text, sizeof text, "#%02x%02x%02x", mix(stops[k].r, stops[k + 1].r),
      mix(stops[k].g, stops[k + 1].g), mix(stops[k].b, stops[k + 1].b));
  return text;
}

const std::vector<Rgb>& Scale::stops() const {
  return kind_ == Kind::kSigned ? signed_colours() : magnitude_colours();
}

std::vector<std::pair<double, std::string>> Scale::ticks() const {
  std::vector<std::pair<double, std::string>> out;
  if (!db()) {
    for (const int level : kind_ == Kind::kSigned
                               ? std::vector<int>{-127, -64, 0, 64, 127}
                               : std::vector<int>{0, 32, 64, 96, 127}) {
      out.emplace_back(of_level(level), std::to_string(level));
    }
    return out;
  }
  const auto label = [](double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", db);
    return std::string(text);
  };
  out.emplace_back(0.0, label(floor_db_));
  // The step is at least a sixth of the range: a few ticks at most.
  const double step = nice_step(-floor_db_ / 6);
  const double first = std::ceil(floor_db_ / step);
  for (int i = 0; i < 8 && first + i < 0; ++i) {
    const double db = (first + i) * step;
    if (db > floor_db_ + 0.6 * step && db < -0.4 * step) {
      out.emplace_back(of_db(db), label(db));
    }
  }
  out.emplace_back(1.0, "0");
  return out;
}

const char* Scale::title() const {
  return kind_ == Kind::kDb       ? "dB"
         : kind_ == Kind::kSigned ? "signed level"
                                  : "level";
}

double default_floor_db(double weakest) {
  if (!std::isfinite(weakest)) return -60;  // nothing to go by
  const double floor_db = 10 * std::floor(weakest / 10);
  return floor_db < 0 ? floor_db : -10;
}

double weakest_db(const tools::PartialTable& table) {
  double weakest = HUGE_VAL;
  for (const PartialRow& row : table.rows) {
    if (std::isfinite(row.magnitude_db)) {
      weakest = std::min(weakest, row.magnitude_db);
    }
  }
  return weakest;
}

void colour_bar(Svg& svg, const Scale& scale) {
  svg.add(
      "<g class=\"colour-bar\">\n<defs><linearGradient id=\"scale\" "
      "x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">\n");
  const std::vector<Rgb>& colours = scale.stops();
  for (std::size_t k = 0; k < colours.size(); ++k) {
    const double t =
        static_cast<double>(k) / static_cast<double>(colours.size() - 1);
    svg.add("<stop offset=\"%g\" stop-color=\"%s\"/>\n", t,
            colour_at(colours, t).c_str());
  }
  svg.add(
      "</linearGradient></defs>\n"
      "<rect class=\"axis\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" "
      "fill=\"url(#scale)\"/>\n",
      kBarLeft, kTop, kBarRight - kBarLeft, kBottom - kTop);
  for (const auto& [t, label] : scale.ticks()) {
    const double y = kBottom - t * (kBottom - kTop);
    svg.add(
        "<line class=\"axis\" x1=\"%g\" y1=\"%.2f\" x2=\"%g\" "
        "y2=\"%.2f\"/>\n",
        kBarRight, y, kBarRight + 4, y);
    svg.text(kBarRight + 6, y + 4, Anchor::kStart, label);
  }
  svg.text((kBarLeft + kBarRight) / 2, kTop - 8, Anchor::kMiddle, scale.title(),
           "name");
  svg.add("</g>\n");
}

}  // namespace dodudov::plot
