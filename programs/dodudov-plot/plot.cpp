// dodudov-plot: draws a partial list or a partials CSV as an SVG spectrum,
// or, when the CSV holds frames, as a spectrogram; partial tracks as lines
// over time, maybe over a spectrogram.
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/constants.h"
#include "formats/partials_csv_reader.h"
#include "formats/tracks_csv_reader.h"
#include "formats/utf8.h"
#include "programs/common/common.h"
#include "programs/common/output_file.h"
#include "programs/common/prefixed_stream.h"
#include "programs/common/same_file.h"

namespace dodudov::tools {
namespace {

using programs::open_prefixed;
using programs::PrefixedStream;

constexpr const char* kProgram = "dodudov-plot";
// Character data for XML: markup characters escaped, and anything that is
// not well-formed UTF-8 or not allowed in XML 1.0 shown as U+FFFD, so any
// file name makes a valid document.
std::string xml_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += "\xEF\xBF\xBD";
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // Well-formed, and not U+FFFE or U+FFFF, which XML 1.0 does not allow.
    const Utf8Sequence sequence = utf8_sequence(text, i);
    const std::size_t length = sequence.length;
    const bool valid = length > 0 && sequence.code_point != 0xFFFE &&
                       sequence.code_point != 0xFFFF;
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

constexpr const char* kUsage =
    "Usage: dodudov-plot [--log] [--labels N] [--fmin HZ] [--fmax HZ]\n"
    "                    [--min-db DB] [--over FRAMES.csv [--frames MS]]\n"
    "                    partials.txt|partials.csv|tracks.csv picture.svg\n"
    "Draws a partial list, a partials CSV or a tracks CSV as an SVG picture.\n"
    "One spectrum (a list, or a CSV of one frame): one stem per entry, the N\n"
    "strongest peaks labelled (default 10). A CSV of several frames: a\n"
    "spectrogram, time across, frequency up, level or dB as colour. Tracks\n"
    "(dodudov-partials --tracks): one line per track over time, coloured by\n"
    "its strongest dB; --over draws them white over the spectrogram of a\n"
    "frames CSV of the same sound, whose frames last MS ms (default 93).\n"
    "The dB colour bar runs from --min-db (default: the data's weakest, down\n"
    "to a multiple of 10) to 0 dB. Frequencies from --fmin to --fmax\n"
    "(default 20 to 11025 Hz; --log: on a logarithmic axis).\n";

constexpr int kDefaultLabels = 10;
// The tracks' frames unless --frames says otherwise, and the longest.
constexpr int kDefaultFrameMs = 93;
constexpr int kMostFrameMs = 1000;

// Canvas and plot area, in SVG user units.
constexpr double kWidth = 960;
constexpr double kHeight = 540;
constexpr double kLeft = 70;
constexpr double kRight = kWidth - 30;
constexpr double kTop = 60;
constexpr double kBottom = kHeight - 60;
constexpr double kZero = (kTop + kBottom) / 2;
// The spectrogram leaves room on the right for its colour bar.
constexpr double kMapRight = kWidth - 110;
constexpr double kBarLeft = kMapRight + 20;
constexpr double kBarRight = kBarLeft + 16;

// A generous bound of the space text takes at font size 11 (sans-serif digits
// are about 0.56 to 0.64 em wide), so that boxes kept apart here do not touch
// on screen.
constexpr double kFontSize = 11;
constexpr double kCharWidth = 7.2;
constexpr double kAscent = 9;
constexpr double kDescent = 3;
constexpr double kLineHeight = 12;
// Labels stay inside this band: below the title, above the frequency axis.
constexpr double kLabelTop = kTop - 20;
constexpr double kLabelBottom = kBottom - 1;
// How many lines a crowded label may move away from its stem's tip.
constexpr int kLabelSlots = 8;

struct Options {
  bool log = false;
  int labels = kDefaultLabels;
  double fmin = kLowestFrequency;
  double fmax = kHighestFrequency;
  std::optional<double> min_db;
  std::optional<std::string> over;
  int frame_ms = kDefaultFrameMs;
  bool frames_given = false;
  std::string input;
  std::string output;
};

// "440", "261.63": a frequency with at most two decimals, no trailing zeros.
std::string hz_text(double frequency) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", frequency);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The rectangle a text takes, and whether two of them touch.
struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
};

enum class Anchor { kStart, kMiddle, kEnd };

Box text_box(double x, double y, std::size_t chars, double size,
             Anchor anchor) {
  const double width =
      kCharWidth * size / kFontSize * static_cast<double>(chars);
  const double x0 = anchor == Anchor::kStart    ? x
                    : anchor == Anchor::kMiddle ? x - width / 2
                                                : x - width;
  return {x0, y - kAscent * size / kFontSize, x0 + width,
          y + kDescent * size / kFontSize};
}

const char* anchor_name(Anchor anchor) {
  return anchor == Anchor::kStart    ? "start"
         : anchor == Anchor::kMiddle ? "middle"
                                     : "end";
}

// The document as it grows, with the boxes of every text put so far, which
// later labels keep clear of.
class Svg {
 public:
  __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    const std::size_t at = text_.size();
    text_.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(text_.data() + at, static_cast<std::size_t>(n) + 1, format,
                   again);
    va_end(again);
    text_.pop_back();
  }

  // A text of class tick (or the given class) whose box is kept.
  void text(double x, double y, Anchor anchor, const std::string& content,
            const char* cls = "tick", double size = kFontSize) {
    add(R"(<text class="%s" x="%.2f" y="%.2f" text-anchor="%s")", cls, x, y,
        anchor_name(anchor));
    if (size != kFontSize) add(" font-size=\"%g\"", size);
    add(">%s</text>\n", xml_text(content).c_str());
    taken_.push_back(text_box(x, y, content.size(), size, anchor));
  }

  bool free(const Box& box) const {
    return std::none_of(taken_.begin(), taken_.end(),
                        [&](const Box& b) { return b.overlaps(box); });
  }
  void take(const Box& box) { taken_.push_back(box); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  std::vector<Box> taken_;
};

// A frequency axis from lo to hi, linear or logarithmic, onto the screen
// coordinates from p0 to p1.
struct Axis {
  double lo, hi;
  bool log;
  double p0, p1;
  double at(double f) const {
    const double t =
        log ? std::log(f / lo) / std::log(hi / lo) : (f - lo) / (hi - lo);
    return p0 + t * (p1 - p0);
  }
  bool holds(double f) const { return f >= lo && f <= hi; }
};

// The smallest of 1, 2, 5 times a power of ten that is at least x.
double nice_step(double x) {
  double step = std::pow(10.0, std::floor(std::log10(x)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * step >= x * (1 - 1e-9)) return m * step;
  }
  return 10 * step;
}

// Round times from t0 to t1, whole multiples of a step of about an eighth
// of the range. The multiples are counted by an integer, a few at most, so
// the work is bounded for any finite range however narrow (1e-20 s) or far
// from zero (1e15 s, where a double counter of steps would stand still);
// the slack that takes an end which rounding missed is a part of a step.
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

// The head of the document: styles, title, and a note at the top right.
void begin(Svg& svg, const Options& options, const std::string& note) {
  svg.add(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" "
      "height=\"%g\" viewBox=\"0 0 %g %g\" "
      "font-family=\"sans-serif\" font-size=\"%g\">\n"
      "<title>%s</title>\n"
      "<style>\n"
      ".grid{stroke:#ddd;stroke-width:1}\n"
      ".axis{stroke:#444;stroke-width:1}\n"
      ".stem{stroke-width:1.2}\n"
      ".up{stroke:#1f5fa8}\n"
      ".down{stroke:#b8402a}\n"
      ".leader{stroke:#999;stroke-width:0.6}\n"
      ".label{fill:#222}\n"
      ".tick{fill:#555}\n"
      ".name{fill:#000}\n"
      "</style>\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      kWidth, kHeight, kWidth, kHeight, kFontSize,
      xml_text(options.input).c_str());
  svg.text(kWidth / 2, 28, Anchor::kMiddle, options.input, "name", 16);
  svg.text(kRight, 28, Anchor::kEnd, note);
}

// Frequency grid lines and tick labels along a horizontal axis at the
// bottom, or a vertical one at the left.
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

// ---- One spectrum: stems ------------------------------------------------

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
    const auto entries = [](std::size_t n) {
      return std::to_string(n) + (n == 1 ? " entry" : " entries");
    };
    const std::string note = shown_.size() == table_.rows.size()
                                 ? entries(shown_.size())
                                 : std::to_string(shown_.size()) + " of " +
                                       entries(table_.rows.size());
    begin(svg, options_, note);
    svg.add("<g class=\"levels\">\n");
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
    svg.add("</g>\n<g class=\"frequencies\">\n");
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
    svg.add("</g>\n<g class=\"stems\">\n");
    for (const std::size_t i : shown_) {
      const PartialRow& p = table_.rows[i];
      const double x = axis_.at(p.frequency_hz);
      svg.add(
          "<line class=\"stem %s\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
          "y2=\"%.2f\"><title>%s Hz: %d</title></line>\n",
          p.level < 0 ? "down" : "up", x, base_, x, y_of(p.level),
          hz_text(p.frequency_hz).c_str(), p.level);
    }
    svg.add("</g>\n<g class=\"labels\">\n");
    labels(svg);
    svg.add("</g>\n</svg>\n");
  }

 private:
  double y_of(double level) const {
    return signed_ ? kZero - level / 127.0 * (kZero - kTop)
                   : kBottom - level / 127.0 * (kBottom - kTop);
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
      std::optional<Box> chosen;
      double ly = 0;
      // A downward stem's label may also go above its tip when there is no
      // room below it.
      for (int attempt = 0; attempt < 2 * kLabelSlots && !chosen; ++attempt) {
        const bool flip = attempt >= kLabelSlots;
        if (flip && !down) break;
        const int k = attempt % kLabelSlots;
        const bool below = down && !flip;
        ly = below ? tip + 13 + k * kLineHeight : tip - 4 - k * kLineHeight;
        const Box box =
            text_box(lx, ly, text.size(), kFontSize, Anchor::kMiddle);
        if (box.y0 >= kLabelTop && box.y1 <= kLabelBottom && svg.free(box)) {
          chosen = box;
        }
      }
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

  const PartialTable& table_;
  const Options& options_;
  Axis axis_;
  bool signed_;
  double base_;
  std::vector<std::size_t> shown_;
};

// ---- Frames and tracks: time across, frequency up -------------------------

// Colour of a level: a dark-to-light scale for magnitudes (0..127) and dB,
// blue through white to red for signed levels (-127..127).
struct Rgb {
  int r, g, b;
};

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

// t in [0, 1] along the stops, evenly spaced.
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

// Where a value falls on the colour bar, 0 at its bottom and 1 at its top:
// a magnitude level, a signed level, or dB from a floor up to 0 dB.
class Scale {
 public:
  static Scale levels(bool signed_levels) {
    return {signed_levels ? Kind::kSigned : Kind::kMagnitude, 0};
  }
  static Scale decibels(double floor_db) { return {Kind::kDb, floor_db}; }

  bool db() const { return kind_ == Kind::kDb; }
  double floor_db() const { return floor_db_; }
  const std::vector<Rgb>& stops() const {
    return kind_ == Kind::kSigned ? signed_colours() : magnitude_colours();
  }
  // A row's place on the bar, and how strong it is among rows in one cell.
  double place(const PartialRow& row) const {
    return db() ? of_db(row.magnitude_db) : of_level(row.level);
  }
  double strength(const PartialRow& row) const {
    return db() ? row.magnitude_db : std::abs(row.level);
  }
  // Beyond the ends (below the floor, above 0 dB, -inf) colour_at clamps.
  double of_db(double db) const { return (db - floor_db_) / -floor_db_; }
  double of_level(int level) const {
    return kind_ == Kind::kSigned ? (level + 127) / 254.0 : level / 127.0;
  }
  // The empty cells' colour: no entry, or the signed scale's 0.
  double empty() const { return kind_ == Kind::kSigned ? 0.5 : 0.0; }

  // The bar's ticks: both ends and round values between.
  std::vector<std::pair<double, std::string>> ticks() const {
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
  const char* title() const {
    return kind_ == Kind::kDb       ? "dB"
           : kind_ == Kind::kSigned ? "signed level"
                                    : "level";
  }

 private:
  enum class Kind { kMagnitude, kSigned, kDb };
  Scale(Kind kind, double floor_db) : kind_(kind), floor_db_(floor_db) {}
  Kind kind_;
  double floor_db_;
};

// The bar's floor when --min-db is not given: the data's weakest finite dB,
// down to a multiple of 10 dB, and at least 10 dB below 0.
double default_floor_db(double weakest) {
  if (!std::isfinite(weakest)) return -60;  // nothing to go by
  const double floor_db = 10 * std::floor(weakest / 10);
  return floor_db < 0 ? floor_db : -10;
}

// The plot area of a spectrogram or of tracks: times t0..t1 across from
// x = kLeft to kMapRight, frequency up from y = kBottom to kTop.
class TimeMap {
 public:
  TimeMap(const Options& options, double t0, double t1)
      : axis_{options.fmin, options.fmax, options.log, kBottom, kTop},
        t0_(t0),
        t1_(t1) {}

  const Axis& axis() const { return axis_; }
  double x_of(double time) const {
    return kLeft + (time - t0_) / (t1_ - t0_) * (kMapRight - kLeft);
  }

  // Frequency and time ticks, the frame, and the axes' names.
  void axes(Svg& svg) const {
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

  void background(Svg& svg, const std::string& colour) const {
    svg.add(
        "<rect class=\"background\" x=\"%g\" y=\"%g\" width=\"%g\" "
        "height=\"%g\" fill=\"%s\"/>\n",
        kLeft, kTop, kMapRight - kLeft, kBottom - kTop, colour.c_str());
  }

 private:
  Axis axis_;
  double t0_;
  double t1_;
};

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

// The frames of a partials CSV as cells of colour. Each frame lasts until
// the next begins, the last as long as the one before it. Given the time
// from a frame's start to its middle, where the tracker puts a track's
// point, each column is drawn about its middle instead, reaching halfway to
// its neighbours' (their hops may differ by a sample, so a middle may be a
// quarter of a sample off its column's).
class Spectrogram {
 public:
  Spectrogram(const PartialTable& table, const Scale& scale,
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

  double t0() const { return edges_.front(); }
  double t1() const { return edges_.back(); }
  std::size_t frames() const { return starts_.size(); }

  // One cell per frame and screen unit of frequency, coloured by the
  // strongest entry in it; runs of equal colour up a frame merge into one
  // rectangle. Cells without an entry show the background.
  void cells(Svg& svg, const TimeMap& map) const {
    constexpr int kRows = static_cast<int>(kBottom - kTop);
    const Axis& axis = map.axis();
    svg.add("<g class=\"spectrogram\">\n");
    std::size_t next = 0;
    for (std::size_t frame = 0; frame < starts_.size(); ++frame) {
      const double x0 = map.x_of(edges_[frame]);
      const double x1 = map.x_of(edges_[frame + 1]);
      std::vector<const PartialRow*> strongest(kRows, nullptr);
      for (; next < table_.rows.size() &&
             table_.rows[next].time_s == starts_[frame];
           ++next) {
        const PartialRow& p = table_.rows[next];
        if (!axis.holds(p.frequency_hz)) continue;
        const int row =
            std::clamp(static_cast<int>((kBottom - axis.at(p.frequency_hz))), 0,
                       kRows - 1);
        if (strongest[row] == nullptr ||
            scale_.strength(p) > scale_.strength(*strongest[row])) {
          strongest[row] = &p;
        }
      }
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
        while (end < kRows && strongest[end] != nullptr &&
               colour(end) == fill) {
          ++end;
        }
        svg.add(
            "<rect x=\"%.2f\" y=\"%g\" width=\"%.2f\" height=\"%d\" "
            "fill=\"%s\"/>\n",
            x0, kBottom - end, x1 - x0, end - row, fill.c_str());
        row = end;
      }
    }
    svg.add("</g>\n");
  }

 private:
  const PartialTable& table_;
  const Scale& scale_;
  std::vector<double> starts_;
  std::vector<double> edges_;  // of the columns, one more than frames
};

// The weakest finite dB among the rows, or +inf.
double weakest_db(const PartialTable& table) {
  double weakest = HUGE_VAL;
  for (const PartialRow& row : table.rows) {
    if (std::isfinite(row.magnitude_db)) {
      weakest = std::min(weakest, row.magnitude_db);
    }
  }
  return weakest;
}

void draw_spectrogram(Svg& svg, const Options& options,
                      const PartialTable& table, const Scale& scale) {
  const Spectrogram spectrogram(table, scale, std::nullopt);
  const TimeMap map(options, spectrogram.t0(), spectrogram.t1());
  begin(svg, options,
        std::to_string(spectrogram.frames()) + " frames, " +
            std::to_string(table.rows.size()) + " entries");
  map.background(svg, colour_at(scale.stops(), scale.empty()));
  spectrogram.cells(svg, map);
  map.axes(svg);
  colour_bar(svg, scale);
  svg.add("</svg>\n");
}

// What a file holds: partial tracks, or a partial list or partials CSV.
struct Input {
  bool is_tracks = false;
  TracksCsvReadResult tracks;
  PartialTable table;
  bool db = false;  // a CSV whose rows carry magnitude_db
};

// Tracks over time, one path per track through its points, its colour
// (alone) or width (over a spectrogram) by its strongest point's dB; over
// the frames of a spectrogram when one is given.
void draw_tracks(Svg& svg, const Options& options,
                 const TracksCsvReadResult& input, const Input* over) {
  const std::vector<tracks::Track>& all = input.tracks;
  double weakest = HUGE_VAL;
  double first = HUGE_VAL;
  double last = -HUGE_VAL;
  for (const tracks::Track& track : all) {
    for (const tracks::TrackPoint& p : track.points) {
      weakest = std::min(weakest, p.magnitude_db);
    }
    first = std::min(first, track.points.front().time_s);
    last = std::max(last, track.points.back().time_s);
  }
  if (over != nullptr && over->db) {
    weakest = std::min(weakest, weakest_db(over->table));
  }
  const double floor_db =
      options.min_db ? *options.min_db : default_floor_db(weakest);
  const Scale track_scale = Scale::decibels(floor_db);
  const Scale scale = over == nullptr || over->db
                          ? track_scale
                          : Scale::levels(!over->table.magnitude_mode);
  std::optional<Spectrogram> spectrogram;
  if (over != nullptr) {
    // A frame of whole samples, as the analysis rounds it.
    const std::int64_t frame_samples =
        (std::int64_t{options.frame_ms} * kSampleRate + 500) / 1000;
    const double half_s = static_cast<double>(frame_samples) / 2 / kSampleRate;
    spectrogram.emplace(over->table, scale, half_s);
    first = std::min(first, spectrogram->t0());
    last = std::max(last, spectrogram->t1());
  }
  if (!(first < last)) {
    // No tracks, or all at one time: a second about it, or a part of it
    // that a double far from zero can tell from it.
    if (!std::isfinite(first)) first = last = 0.5;
    const double pad = std::max(0.5, std::fabs(first) * 1e-9);
    first -= pad;
    last += pad;
  }
  const TimeMap map(options, first, last);
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& points = all[i].points;
    if (std::any_of(points.begin(), points.end(),
                    [&](const tracks::TrackPoint& p) {
                      return map.axis().holds(p.frequency_hz);
                    })) {
      shown.push_back(i);
    }
  }
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string note = shown.size() == all.size()
                         ? count(all.size(), "track", "tracks")
                         : std::to_string(shown.size()) + " of " +
                               count(all.size(), "track", "tracks");
  if (spectrogram) {
    note += " over " + count(spectrogram->frames(), "frame", "frames");
  }
  begin(svg, options, note);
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
    const tracks::Track& track = all[i];
    double strongest = -HUGE_VAL;
    for (const tracks::TrackPoint& p : track.points) {
      strongest = std::max(strongest, p.magnitude_db);
    }
    const double t = std::clamp(track_scale.of_db(strongest), 0.0, 1.0);
    const std::string stroke =
        spectrogram ? "#ffffff" : colour_at(track_scale.stops(), t);
    // Over a spectrogram, a weak track also lets the cells show through.
    svg.add(R"(<path class="track" stroke="%s" stroke-width="%.2f")",
            stroke.c_str(), 0.75 + 1.75 * t);
    if (spectrogram) svg.add(" stroke-opacity=\"%.2f\"", 0.3 + 0.7 * t);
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
    if (input.harmonic) svg.add(", harmonic %d", track.harmonic);
    svg.add(": %g to %g s, at most %g dB</title></path>\n",
            track.points.front().time_s, track.points.back().time_s, strongest);
  }
  svg.add("</g>\n");
  map.axes(svg);
  colour_bar(svg, scale);
  svg.add("</svg>\n");
}

// Whether the first line is the partials CSV's header with the dB column,
// its fields maybe quoted.
bool has_db_column(std::string_view prefix) {
  std::string line(prefix.substr(0, prefix.find('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::erase(line, '"');
  return line == kPartialsCsvHeader;
}

// Enough of a file's start for either CSV's header row, all quoted.
constexpr std::size_t kLookahead = 256;

// Reads a tracks CSV, a partials CSV or a partial list; on a fault says
// which file (and line) and why, and returns nothing. The first line tells
// them apart, even on a pipe: it is read ahead, and the readers get it back
// before the rest of the stream. A path that output would write over is
// refused before anything is read.
std::optional<Input> load_input(const std::string& path,
                                const std::string& output) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    complain(kProgram, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  if (writes_over_input(fileno(in), path, output, Dash::kFileName)) {
    std::fclose(in);
    complain(kProgram, input_file_refusal(output));
    return std::nullopt;
  }
  const auto cannot_read = [&]() -> std::optional<Input> {
    complain(kProgram, "cannot read " + path + ": " + std::strerror(errno));
    std::fclose(in);
    return std::nullopt;
  };
  PrefixedStream source{in, {}, 0};
  char ahead[kLookahead];
  source.prefix.assign(ahead, std::fread(ahead, 1, sizeof ahead, in));
  if (std::ferror(in)) return cannot_read();
  Input input;
  if (looks_like_tracks_csv(source.prefix)) {
    std::FILE* whole = open_prefixed(source);
    if (whole == nullptr) return cannot_read();
    input.is_tracks = true;
    input.tracks = read_tracks_csv(whole);
    std::fclose(whole);
    std::fclose(in);
    if (input.tracks.status == ReadStatus::kReadError) {
      complain(kProgram, "cannot read " + path + ": " +
                             std::strerror(input.tracks.error_number));
      return std::nullopt;
    }
    if (!input.tracks.ok()) {
      complain(kProgram, path + ":" + std::to_string(input.tracks.line) +
                             ": not a tracks CSV: " + input.tracks.reason);
      return std::nullopt;
    }
    return input;
  }
  input.db = has_db_column(without_bom(source.prefix));
  std::FILE* memory = open_prefixed(source);
  if (memory == nullptr) return cannot_read();
  std::optional<PartialTable> table =
      load_partials_from(kProgram, path, memory);
  std::fclose(memory);
  std::fclose(in);
  if (!table) return std::nullopt;
  input.table = std::move(*table);
  // Sine-mode rows have no dB, whatever the header.
  input.db = input.db && input.table.magnitude_mode;
  return input;
}

// Whether the output takes an SVG: its name ends in .svg, in any case, or
// it is no regular file (a pipe behind /dev/stdout, a device), which takes
// the bytes whatever its name.
bool takes_svg(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return true;
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return false;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return extension == "svg";
}

// Returns the options, or the exit status when there is nothing to draw.
std::optional<Options> parse_arguments(int argc, char** argv, int& status) {
  Options options;
  std::vector<std::string> operands;
  bool only_operands = false;
  const auto refuse = [&](const std::string& message) {
    complain(kProgram, message);
    status = kStatusUsage;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (only_operands || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      status = flush_standard_output(kProgram);
      return std::nullopt;
    } else if (arg == "--log") {
      options.log = true;
    } else if ((arg == "--labels" || arg == "--frames") && i + 1 < argc) {
      const bool labels = arg == "--labels";
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 ||
          n < (labels ? 0 : 1) || n > (labels ? kEntryCount : kMostFrameMs)) {
        return refuse(labels ? std::string("bad --labels count '") + argv[i] +
                                   "': a whole number in 0..11006 expected"
                             : std::string("bad --frames '") + argv[i] +
                                   "': whole milliseconds in 1..1000 "
                                   "expected");
      }
      (labels ? options.labels : options.frame_ms) = static_cast<int>(n);
      options.frames_given = options.frames_given || !labels;
    } else if ((arg == "--fmin" || arg == "--fmax") && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const double f = std::strtod(argv[++i], &end);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 || !(f >= 0) ||
          f > kHighestFrequency) {
        return refuse("bad " + std::string(arg) + " '" + argv[i] +
                      "': a frequency in 0..11025 Hz expected");
      }
      (arg == "--fmin" ? options.fmin : options.fmax) = f;
    } else if (arg == "--min-db" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const double db = std::strtod(argv[++i], &end);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 || !(db >= -1000) ||
          !(db < 0)) {
        return refuse(std::string("bad --min-db '") + argv[i] +
                      "': dB below 0, down to -1000, expected");
      }
      options.min_db = db;
    } else if (arg == "--over" && i + 1 < argc) {
      options.over = argv[++i];
    } else {
      complain(kProgram, "unknown option '" + std::string(arg) + "'");
      std::fputs(kUsage, stderr);
      status = kStatusUsage;
      return std::nullopt;
    }
  }
  if (operands.size() != 2) {
    std::fputs(kUsage, stderr);
    status = kStatusUsage;
    return std::nullopt;
  }
  if (!(options.fmax >= options.fmin + 1) ||
      (options.log && options.fmin == 0)) {
    return refuse(options.log && options.fmin == 0
                      ? "--log needs --fmin above 0"
                      : "--fmax must be at least 1 Hz above --fmin");
  }
  if (options.frames_given && !options.over) {
    return refuse("--frames goes with --over");
  }
  options.input = operands[0];
  options.output = operands[1];
  // An SVG in a file named .png would open nowhere as what it says.
  if (!takes_svg(options.output)) {
    return refuse("cannot tell the format of " + options.output +
                  " from its name: .svg");
  }
  return options;
}

int plot(int argc, char** argv) {
  int status = kStatusFailure;
  const std::optional<Options> options = parse_arguments(argc, argv, status);
  if (!options) return status;
  const std::optional<Input> input =
      load_input(options->input, options->output);
  if (!input) return kStatusFailure;
  if (options->over && !input->is_tracks) {
    complain(kProgram,
             "--over draws tracks: " + options->input + " is not a tracks CSV");
    return kStatusUsage;
  }
  std::optional<Input> over;
  if (options->over) {
    over = load_input(*options->over, options->output);
    if (!over) return kStatusFailure;
    const std::size_t frames =
        over->is_tracks ? 0 : over->table.frame_starts().size();
    if (frames < 2) {
      complain(kProgram, *options->over +
                             (over->is_tracks
                                  ? " holds tracks"
                                  : " holds " + std::to_string(frames) +
                                        (frames == 1 ? " frame" : " frames")) +
                             "; --over needs a partials CSV of several frames");
      return kStatusFailure;
    }
  }
  const bool frames =
      !input->is_tracks && input->table.frame_starts().size() > 1;
  if (options->min_db && !input->is_tracks && !(frames && input->db)) {
    complain(kProgram,
             "--min-db applies to tracks and to frames with magnitude_db only");
    return kStatusUsage;
  }
  Svg svg;
  if (input->is_tracks) {
    draw_tracks(svg, *options, input->tracks, over ? &*over : nullptr);
  } else if (frames) {
    const Scale scale =
        input->db
            ? Scale::decibels(options->min_db
                                  ? *options->min_db
                                  : default_floor_db(weakest_db(input->table)))
            : Scale::levels(!input->table.magnitude_mode);
    draw_spectrogram(svg, *options, input->table, scale);
  } else {
    Spectrum(input->table, *options).draw(svg);
  }
  OutputFile out;
  if (!out.open(options->output)) {
    complain(kProgram,
             "cannot create " + options->output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  const std::string& text = svg.str();
  const bool written =
      std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size();
  if (!written || !out.commit()) {
    complain(kProgram,
             "cannot write " + options->output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace
}  // namespace dodudov::tools

int main(int argc, char** argv) { return dodudov::tools::plot(argc, argv); }
