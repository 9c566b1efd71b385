#include "programs/dodudov-plot/spectrum_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "programs/dodudov-plot/axes.h"
#include "programs/dodudov-plot/page.h"

namespace dodudov::plot {
namespace {

using tools::PartialTable;

// The level 0 of signed levels, midway up.
constexpr double kZero = (kTop + kBottom) / 2;
// Labels stay inside this band: below the title, above the frequency axis.
constexpr double kLabelTop = kTop - 20;
constexpr double kLabelBottom = kBottom - 1;
// How many lines a crowded label may move away from its stem's tip.
constexpr int kLabelSlots = 8;

class Spectrum {
 public:
  Spectrum(const PartialTable& table, const Options& options)
      : table_(table),
        options_(options),
        axis_{options.fmin, options.fmax, options.log, kLeft, kRight},
        signed_(!table.magnitude_mode),
        base_(signed_ ? kZero : kBottom) {
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
      if (axis_.holds(table.rows[i].frequency_hz)) shown_.push_back(i);
    }
  }

  void draw(Svg& svg) const {
    begin(svg, options_.input, note());
    svg.add("<g class=\"levels\">\n");
    levels(svg);
    svg.add("</g>\n<g class=\"frequencies\">\n");
    frequencies(svg);
    svg.add("</g>\n<g class=\"stems\">\n");
    stems(svg);
    svg.add("</g>\n<g class=\"labels\">\n");
    labels(svg);
    svg.add("</g>\n</svg>\n");
  }

 private:
  double y_of(double level) const {
    return signed_ ? kZero - level / 127.0 * (kZero - kTop)
                   : kBottom - level / 127.0 * (kBottom - kTop);
  }

  // How many entries are drawn, of how many.
  std::string note() const {
    const auto entries = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " entry" : " entries");
    };
    return shown_.size() == table_.rows.size()
               ? entries(shown_.size())
               : std::to_string(shown_.size()) + " of " +
                     entries(table_.rows.size());
  }

  // The level grid and its ticks.
  void levels(Svg& svg) const {
    const std::vector<int> levels =
        signed_ ? std::vector<int>{-127, -96, -64, -32, 0, 32, 64, 96, 127}
                : std::vector<int>{0, 32, 64, 96, 127};
    for (const int level : levels) {
      const double y = y_of(level);
      svg.add(
          "<line class=\"%s\" x1=\"%g\" y1=\"%.2f\" x2=\"%g\" "
          "y2=\"%.2f\"/>\n",
          level == 0 ? "axis" : "grid", kLeft, y, kRight, y);
      svg.text(kLeft - 6, y + 4, Anchor::kEnd, std::to_string(level));
    }
  }

  // The frequency grid, the frame, and the axes' names.
  void frequencies(Svg& svg) const {
    frequency_grid(svg, axis_, true, kTop, kBottom);
    svg.add(
        "<rect class=\"axis\" fill=\"none\" x=\"%g\" y=\"%g\" "
        "width=\"%g\" height=\"%g\"/>\n",
        kLeft, kTop, kRight - kLeft, kBottom - kTop);
    svg.text(kWidth / 2, kBottom + 40, Anchor::kMiddle, frequency_title(axis_),
             "name");
    // Rotated: its box is left of the level tick labels, clear of labels.
    svg.add(
        "<text class=\"name\" x=\"18\" y=\"%g\" text-anchor=\"middle\" "
        "transform=\"rotate(-90 18 %g)\">%s</text>\n",
        (kTop + kBottom) / 2, (kTop + kBottom) / 2,
        signed_ ? "signed level" : "level (magnitude)");
  }

  void stems(Svg& svg) const {
    for (const std::size_t i : shown_) {
      const PartialRow& p = table_.rows[i];
      const double x = axis_.at(p.frequency_hz);
      svg.add(
          "<line class=\"stem %s\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
          "y2=\"%.2f\"><title>%s Hz: %d</title></line>\n",
          p.level < 0 ? "down" : "up", x, base_, x, y_of(p.level),
          hz_text(p.frequency_hz).c_str(), p.level);
    }
  }

  // Entries worth a label: local peaks only (a partial's neighbours in a
  // short recording are strong too), strongest first, lower frequency first
  // on a tie.
  std::vector<std::size_t> candidates() const {
    const auto& rows = table_.rows;
    const auto strength = [&](std::size_t i) {
      return std::abs(rows[i].level);
    };
    const auto adjacent = [&](std::size_t i, std::size_t j) {
      return std::fabs(rows[i].frequency_hz - rows[j].frequency_hz) <= 1;
    };
    std::vector<std::size_t> order;
    for (const std::size_t i : shown_) {
      const bool below_left =
          i > 0 && adjacent(i, i - 1) && strength(i - 1) > strength(i);
      const bool below_right = i + 1 < rows.size() && adjacent(i, i + 1) &&
                               strength(i + 1) > strength(i);
      if (rows[i].level != 0 && !below_left && !below_right) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) {
                       return strength(a) > strength(b);
                     });
    return order;
  }

  // Each label goes just beyond its stem's tip: above an upward stem, below
  // a downward one. Where that place is taken, by another label or the
  // axes' texts, it moves away from the stem one line at a time (a thin line
  // then leads to it); where no place within reach is free, it is left out,
  // and as the strongest come first, the weaker ones go.
  void labels(Svg& svg) const {
    int placed = 0;
    for (const std::size_t i : candidates()) {
      if (placed == options_.labels) break;
      const PartialRow& p = table_.rows[i];
      const std::string text = hz_text(p.frequency_hz);
      const double x = axis_.at(p.frequency_hz);
      const double tip = y_of(p.level);
      const bool down = p.level < 0;
      const double width = kCharWidth * static_cast<double>(text.size());
      // Kept inside the canvas, clear of the level axis.
      const double lx =
          std::clamp(x, kLeft + width / 2 + 1, kWidth - width / 2 - 1);
      double ly = 0;
      const std::optional<Box> chosen =
          place(svg, lx, tip, down, text.size(), ly);
      if (!chosen) continue;
      svg.take(*chosen);
      ++placed;
      svg.add(
          "<text class=\"label\" x=\"%.2f\" y=\"%.2f\" "
          "text-anchor=\"middle\">%s</text>\n",
          lx, ly, text.c_str());
      const bool near = down ? ly == tip + 13 : ly == tip - 4;
      if (!near || lx != x) {
        const double end = chosen->y0 > tip ? chosen->y0 : chosen->y1;
        svg.add(
            "<line class=\"leader\" x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" "
            "y2=\"%.2f\"/>\n",
            x, tip, lx, end);
      }
    }
  }

  // The first free place for a label of chars characters centred at lx,
  // counting lines away from the tip; its baseline goes to ly. A downward
  // stem's label may also go above its tip when there is no room below it.
  static std::optional<Box> place(const Svg& svg, double lx, double tip,
                                  bool down, std::size_t chars, double& ly) {
    for (int attempt = 0; attempt < 2 * kLabelSlots; ++attempt) {
      const bool flip = attempt >= kLabelSlots;
      if (flip && !down) break;
      const int k = attempt % kLabelSlots;
      const bool below = down && !flip;
      ly = below ? tip + 13 + k * kLineHeight : tip - 4 - k * kLineHeight;
      const Box box = text_box(lx, ly, chars, kFontSize, Anchor::kMiddle);
      if (box.y0 >= kLabelTop && box.y1 <= kLabelBottom && svg.free(box)) {
        return box;
      }
    }
    return std::nullopt;
  }

  const PartialTable& table_;
  const Options& options_;
  Axis axis_;
  bool signed_;
  double base_;
  std::vector<std::size_t> shown_;
};

}  // namespace

void draw_spectrum(Svg& svg, const Options& options,
                   const PartialTable& table) {
  Spectrum(table, options).draw(svg);
}

}  // namespace dodudov::plot
