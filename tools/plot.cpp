// dodudov-plot: draws a partial list as an SVG spectrum.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "output/partial_list_reader.h"
#include "tools/common.h"
#include "tools/output_file.h"

namespace dodudov::tools {
namespace {

constexpr const char* kProgram = "dodudov-plot";
constexpr const char* kUsage =
    "Usage: dodudov-plot [--log] [--labels N] partials.txt spectrum.svg\n"
    "Draws a partial list as an SVG spectrum: one stem per entry, from 20 Hz\n"
    "to 11025 Hz (--log: on a logarithmic frequency axis), the N strongest\n"
    "entries labelled (default 10).\n";

constexpr int kDefaultLabels = 10;

// Canvas and plot area, in SVG user units.
constexpr double kWidth = 960;
constexpr double kHeight = 540;
constexpr double kLeft = 70;
constexpr double kRight = kWidth - 30;
constexpr double kTop = 60;
constexpr double kBottom = kHeight - 60;
constexpr double kZero = (kTop + kBottom) / 2;
// Size of a label's text at font size 11, near enough to keep labels apart.
constexpr double kCharWidth = 6.5;
constexpr double kLineHeight = 12;

struct Options {
  bool log = false;
  int labels = kDefaultLabels;
  std::string input;
  std::string output;
};

double x_of(double frequency, bool log) {
  const double lo = kLowestFrequency;
  const double hi = kHighestFrequency;
  const double t = log ? std::log(frequency / lo) / std::log(hi / lo)
                       : (frequency - lo) / (hi - lo);
  return kLeft + t * (kRight - kLeft);
}

double y_of(double level) { return kZero - level / 127.0 * (kZero - kTop); }

// Character data for XML: markup characters escaped, and anything that is
// not well-formed UTF-8 or not allowed in XML 1.0 shown as U+FFFD, so any
// file name makes a valid document.
std::string xml_text(std::string_view text) {
  std::string out;
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = byte(i);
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
    // Length and smallest code point of a multi-byte sequence.
    const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    const unsigned lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = length > 0 && c < 0xF5 && i + length <= text.size();
    unsigned code = valid ? c & (0x7F >> length) : 0;
    for (int k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      code = code << 6 | (byte(i + k) & 0x3F);
    }
    valid = valid && code >= lowest[length] && code <= 0x10FFFF &&
            !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE &&
            code != 0xFFFF;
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

// Frequencies with a grid line and a label on the frequency axis.
std::vector<int> frequency_ticks(bool log) {
  if (log) return {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
  std::vector<int> ticks = {20};
  for (int f = 1000; f <= kHighestFrequency; f += 1000) ticks.push_back(f);
  return ticks;
}

// Where an entry's label goes: above an upward stem, below a downward one.
double label_y(const Partial& p) {
  return y_of(p.level) + (p.level < 0 ? 13 : -4);
}

// Indices of the entries to label: local peaks only (a partial's neighbours
// in a short recording are strong too), strongest first, lower frequency
// first on a tie, and none whose label would overlap one already taken.
std::vector<std::size_t> labelled(const std::vector<Partial>& partials,
                                  const Options& options) {
  const auto magnitude = [&](std::size_t i) {
    return std::abs(partials[i].level);
  };
  const auto adjacent = [&](std::size_t i, std::size_t j) {
    return std::abs(partials[i].frequency - partials[j].frequency) == 1;
  };
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < partials.size(); ++i) {
    const bool below_left =
        i > 0 && adjacent(i, i - 1) && magnitude(i - 1) > magnitude(i);
    const bool below_right = i + 1 < partials.size() && adjacent(i, i + 1) &&
                             magnitude(i + 1) > magnitude(i);
    if (partials[i].level != 0 && !below_left && !below_right) {
      order.push_back(i);
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) {
                     return magnitude(a) > magnitude(b);
                   });
  std::vector<std::size_t> chosen;
  for (std::size_t i : order) {
    if (static_cast<int>(chosen.size()) >= options.labels) break;
    const auto overlaps = [&](std::size_t j) {
      const auto width = [&](std::size_t k) {
        return kCharWidth * static_cast<double>(
                                std::to_string(partials[k].frequency).size());
      };
      const double dx = std::fabs(x_of(partials[i].frequency, options.log) -
                                  x_of(partials[j].frequency, options.log));
      const double dy = std::fabs(label_y(partials[i]) - label_y(partials[j]));
      return dx < (width(i) + width(j)) / 2 + 2 && dy < kLineHeight;
    };
    if (std::none_of(chosen.begin(), chosen.end(), overlaps)) {
      chosen.push_back(i);
    }
  }
  return chosen;
}

void write_svg(std::FILE* out, const std::vector<Partial>& partials,
               const Options& options) {
  const std::string title = xml_text(options.input);
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" "
               "height=\"%g\" viewBox=\"0 0 %g %g\" "
               "font-family=\"sans-serif\" font-size=\"11\">\n"
               "<title>%s</title>\n"
               "<style>\n"
               ".grid{stroke:#ddd;stroke-width:1}\n"
               ".axis{stroke:#444;stroke-width:1}\n"
               ".stem{stroke-width:1.2}\n"
               ".up{stroke:#1f5fa8}\n"
               ".down{stroke:#b8402a}\n"
               ".label{fill:#222;text-anchor:middle}\n"
               ".tick{fill:#555}\n"
               "</style>\n"
               "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
               "<text x=\"%g\" y=\"28\" font-size=\"16\" "
               "text-anchor=\"middle\">%s</text>\n"
               "<text x=\"%g\" y=\"28\" text-anchor=\"end\" "
               "class=\"tick\">%zu entries</text>\n",
               kWidth, kHeight, kWidth, kHeight, title.c_str(), kWidth / 2,
               title.c_str(), kRight, partials.size());

  std::fputs("<g class=\"levels\">\n", out);
  for (int level : {-127, -96, -64, -32, 0, 32, 64, 96, 127}) {
    const double y = y_of(level);
    std::fprintf(out,
                 "<line class=\"%s\" x1=\"%g\" y1=\"%.2f\" x2=\"%g\" "
                 "y2=\"%.2f\"/>\n"
                 "<text class=\"tick\" x=\"%g\" y=\"%.2f\" "
                 "text-anchor=\"end\">%d</text>\n",
                 level == 0 ? "axis" : "grid", kLeft, y, kRight, y, kLeft - 6,
                 y + 4, level);
  }
  std::fputs("</g>\n<g class=\"frequencies\">\n", out);
  for (int f : frequency_ticks(options.log)) {
    const double x = x_of(f, options.log);
    std::fprintf(out,
                 "<line class=\"grid\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
                 "y2=\"%g\"/>\n"
                 "<text class=\"tick\" x=\"%.2f\" y=\"%g\" "
                 "text-anchor=\"middle\">%d</text>\n",
                 x, kTop, x, kBottom, x, kBottom + 16, f);
  }
  std::fprintf(out,
               "<rect class=\"axis\" fill=\"none\" x=\"%g\" y=\"%g\" "
               "width=\"%g\" height=\"%g\"/>\n"
               "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">frequency "
               "(Hz, %s, 20 to 11025)</text>\n"
               "<text x=\"18\" y=\"%g\" text-anchor=\"middle\" "
               "transform=\"rotate(-90 18 %g)\">signed level</text>\n",
               kLeft, kTop, kRight - kLeft, kBottom - kTop, kWidth / 2,
               kBottom + 40, options.log ? "logarithmic" : "linear", kZero,
               kZero);
  std::fputs("</g>\n<g class=\"stems\">\n", out);
  for (const Partial& p : partials) {
    std::fprintf(out,
                 "<line class=\"stem %s\" x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" "
                 "y2=\"%.2f\"><title>%d Hz: %d</title></line>\n",
                 p.level < 0 ? "down" : "up", x_of(p.frequency, options.log),
                 kZero, x_of(p.frequency, options.log), y_of(p.level),
                 p.frequency, p.level);
  }
  std::fputs("</g>\n<g class=\"labels\">\n", out);
  for (std::size_t i : labelled(partials, options)) {
    const Partial& p = partials[i];
    std::fprintf(out, "<text class=\"label\" x=\"%.2f\" y=\"%.2f\">%d</text>\n",
                 x_of(p.frequency, options.log), label_y(p), p.frequency);
  }
  std::fputs("</g>\n</svg>\n", out);
}

// Returns the options, or the exit status when there is nothing to draw.
std::optional<Options> parse_arguments(int argc, char** argv, int& status) {
  Options options;
  std::vector<std::string> operands;
  bool only_operands = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (only_operands || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      only_operands = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      status = kStatusOk;
      return std::nullopt;
    } else if (arg == "--log") {
      options.log = true;
    } else if (arg == "--labels" && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(argv[++i], &end, 10);
      if (*argv[i] == '\0' || *end != '\0' || errno != 0 || n < 0 ||
          n > kEntryCount) {
        complain(kProgram, std::string("bad --labels count '") + argv[i] +
                               "': a whole number in 0..11006 expected");
        status = kStatusUsage;
        return std::nullopt;
      }
      options.labels = static_cast<int>(n);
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
  options.input = operands[0];
  options.output = operands[1];
  return options;
}

int plot(int argc, char** argv) {
  int status = kStatusFailure;
  const std::optional<Options> options = parse_arguments(argc, argv, status);
  if (!options) return status;
  const auto partials = load_partial_list(kProgram, options->input);
  if (!partials) return kStatusFailure;
  OutputFile out;
  if (!out.open(options->output)) {
    complain(kProgram,
             "cannot create " + options->output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  write_svg(out.stream(), *partials, *options);
  if (!out.commit()) {
    complain(kProgram,
             "cannot write " + options->output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace
}  // namespace dodudov::tools

int main(int argc, char** argv) { return dodudov::tools::plot(argc, argv); }
