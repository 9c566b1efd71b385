#include "programs/dodudov-plot/axes.h"

#include <cmath>
#include <cstdio>

#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {
namespace {

// The axis's own end, then round frequencies up to its other end.
std::vector<double> frequency_ticks(const Axis& axis) {
  std::vector<double> ticks = {axis.lo};
  if (axis.log && axis.hi / axis.lo >= 10) {
    for (double decade = 1; decade <= axis.hi; decade *= 10) {
      for (const double m : {1.0, 2.0, 5.0}) {
        const double f = m * decade;
        if (f > axis.lo * 1.25 && f <= axis.hi) ticks.push_back(f);
      }
    }
    return ticks;
  }
  const double step = nice_step((axis.hi - axis.lo) / 12);
  for (double k = std::ceil(axis.lo / step); k * step <= axis.hi; ++k) {
    if (k * step > axis.lo + 0.6 * step) ticks.push_back(k * step);
  }
  return ticks;
}

}  // namespace

double Axis::at(double f) const {
  const double t =
      log ? std::log(f / lo) / std::log(hi / lo) : (f - lo) / (hi - lo);
  return p0 + t * (p1 - p0);
}

std::string hz_text(double frequency) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", frequency);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

double nice_step(double x) {
  double step = std::pow(10.0, std::floor(std::log10(x)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * step >= x * (1 - 1e-9)) return m * step;
  }
  return 10 * step;
}

// Whole multiples of a step of about an eighth of the range. The multiples
// are counted by an integer, a few at most, so the work is bounded for any
// finite range however narrow (1e-20 s) or far from zero (1e15 s, where a
// double counter of steps would stand still); the slack that takes an end
// which rounding missed is a part of a step.
std::vector<double> time_ticks(double t0, double t1) {
  const double step = nice_step((t1 - t0) / 8);
  if (!(step > 0) || !std::isfinite(step)) return {t0};
  constexpr double kSlack = 1e-6;
  const double first = std::ceil(t0 / step - kSlack);
  const double last = std::floor(t1 / step + kSlack);
  // The step is at least an eighth of the range: nine ticks, or ten with
  // the slack.
  constexpr int kMostTicks = 10;
  std::vector<double> ticks;
  for (int i = 0; i < kMostTicks && first + i <= last; ++i) {
    const double t = (first + i) * step + 0.0;  // never "-0"
    if (ticks.empty() || t != ticks.back()) ticks.push_back(t);
  }
  return ticks;
}

void frequency_grid(Svg& svg, const Axis& axis, bool horizontal, double from,
                    double to) {
  Box last = {0, 0, 0, 0};
  for (const double f : frequency_ticks(axis)) {
    const double p = axis.at(f);
    const std::string label = hz_text(f);
    const Box box = horizontal ? text_box(p, kBottom + 16, label.size(),
                                          kFontSize, Anchor::kMiddle)
                               : text_box(kLeft - 6, p + 4, label.size(),
                                          kFontSize, Anchor::kEnd);
    if (f != axis.lo && box.overlaps(last)) continue;  // too close to show
    last = box;
    if (horizontal) {
      svg.add(
          "<line class=\"grid\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
          "y2=\"%g\"/>\n",
          p, from, p, to);
      svg.text(p, kBottom + 16, Anchor::kMiddle, label);
    } else {
      svg.add(
          "<line class=\"grid\" x1=\"%g\" y1=\"%.2f\" x2=\"%g\" "
          "y2=\"%.2f\"/>\n",
          from, p, to, p);
      svg.text(kLeft - 6, p + 4, Anchor::kEnd, label);
    }
  }
}

std::string frequency_title(const Axis& axis) {
  return "frequency (Hz, " + std::string(axis.log ? "logarithmic" : "linear") +
         ", " + hz_text(axis.lo) + " to " + hz_text(axis.hi) + ")";
}

}  // namespace dodudov::plot
