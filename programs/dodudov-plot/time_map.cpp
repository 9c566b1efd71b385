#include "programs/dodudov-plot/time_map.h"

#include <cstdio>

#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {

TimeMap::TimeMap(const Options& options, double t0, double t1)
    : axis_{options.fmin, options.fmax, options.log, kBottom, kTop},
      t0_(t0),
      t1_(t1) {}

double TimeMap::x_of(double time) const {
  return kLeft + (time - t0_) / (t1_ - t0_) * (kMapRight - kLeft);
}

void TimeMap::axes(Svg& svg) const {
  svg.add("<g class=\"frequencies\">\n");
  frequency_grid(svg, axis_, false, kLeft - 4, kLeft);
  svg.add("</g>\n<g class=\"times\">\n");
  std::string previous;
  for (const double t : time_ticks(t0_, t1_)) {
    const double x = x_of(t);
    char label[32];
    std::snprintf(label, sizeof label, "%g", t);
    // Far from zero, neighbouring ticks may print alike.
    if (label == previous) continue;
    previous = label;
    svg.add(
        "<line class=\"axis\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
        "y2=\"%g\"/>\n",
        x, kBottom, x, kBottom + 4);
    svg.text(x, kBottom + 16, Anchor::kMiddle, label);
  }
  svg.add(
      "<rect class=\"axis\" fill=\"none\" x=\"%g\" y=\"%g\" "
      "width=\"%g\" height=\"%g\"/>\n",
      kLeft, kTop, kMapRight - kLeft, kBottom - kTop);
  svg.text((kLeft + kMapRight) / 2, kBottom + 40, Anchor::kMiddle, "time (s)",
           "name");
  const std::string title = frequency_title(axis_);
  svg.add(
      "<text class=\"name\" x=\"18\" y=\"%g\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 18 %g)\">%s</text>\n",
      (kTop + kBottom) / 2, (kTop + kBottom) / 2, xml_text(title).c_str());
  svg.add("</g>\n");
}

void TimeMap::background(Svg& svg, const std::string& colour) const {
  svg.add(
      "<rect class=\"background\" x=\"%g\" y=\"%g\" width=\"%g\" "
      "height=\"%g\" fill=\"%s\"/>\n",
      kLeft, kTop, kMapRight - kLeft, kBottom - kTop, colour.c_str());
}

}  // namespace dodudov::plot
