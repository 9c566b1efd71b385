#include "formats/spectrum_writers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/partial_list.h"
#include "formats/utf8.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov {
namespace {

bool put(ByteSink& out, const std::string& text) { return out.write(text); }

const char* mode_name(SpectrumMode mode) {
  return mode == SpectrumMode::kSine ? "sine" : "magnitude";
}

// Appends the CSV's fields of one entry, in column order, and its line
// end; empty where the mode has no value: the sine mode has no magnitude,
// phase, quadrature or dB, an averaged spectrum no integer sums, and only
// peaks say whether they were refined. time is the frame's time, as text.
void append_fields(std::string& out, const Spectrum& spectrum,
                   const std::string& time, const SpectrumEntry& e) {
  const bool peaks = spectrum.peaks;
  const bool magnitude = spectrum.mode == SpectrumMode::kMagnitude;
  const bool sums = !magnitude || spectrum.frames_averaged <= 1;
  const auto whole = [&out](std::int64_t v) {
    char buffer[24];
    out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
  };
  out += time;
  out += ',';
  append_fixed(out, e.frequency_hz, kFrequencyDecimals);
  out += ',';
  whole(e.level);
  out += ',';
  if (magnitude) append_fixed(out, e.magnitude, kMagnitudeDecimals);
  out += ',';
  if (magnitude) append_fixed(out, e.phase_deg, kPhaseDecimals);
  out += ',';
  if (sums) whole(e.sine);
  out += ',';
  if (magnitude && sums) whole(e.quadrature);
  out += ',';
  if (magnitude) append_fixed(out, e.magnitude_db, kDbDecimals);
  out += ',';
  if (magnitude && peaks) out += e.refined ? '1' : '0';
  out += '\n';
}

// The same fields, each apart: numbers, none with a comma.
std::vector<std::string> fields(const Spectrum& spectrum,
                                const std::string& time,
                                const SpectrumEntry& e) {
  std::string line;
  append_fields(line, spectrum, time, e);
  line.pop_back();  // the line end
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos;
       from = comma + 1) {
    out.push_back(line.substr(from, comma - from));
  }
  out.push_back(line.substr(from));
  return out;
}

constexpr const char* kColumns[] = {"time_s",     "frequency_hz", "level",
                                    "magnitude",  "phase_deg",    "sine",
                                    "quadrature", "magnitude_db", "refined"};
constexpr std::size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

const char* window_name(Window window) {
  switch (window) {
    case Window::kRect:
      return "rect";
    case Window::kBlackmanHarris:
      return "blackman-harris";
    case Window::kHann:
    default:
      return "hann";
  }
}

std::string maximum_text(const Spectrum& spectrum) {
  return spectrum.mode == SpectrumMode::kSine
             ? std::to_string(static_cast<std::int64_t>(spectrum.maximum))
             : fixed_decimal(spectrum.maximum, kMagnitudeDecimals);
}

}  // namespace

void append_fixed(std::string& out, double v, int decimals) {
  // Where v 10^d is well inside an int64, the nearest whole number q of it
  // is the digits: v 10^d - q, rounded once by the fused multiply-add, is
  // the true difference to within its last bit, so below 0.4999 q is the
  // correctly rounded value whatever the rule for ties; nearer a tie, and
  // for anything else, std::to_chars decides. Its digits cost several times
  // these, and the listings print tens of thousands of numbers.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4,
                                       1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals >= 0 && decimals <= 9 && std::fabs(v) < 1e9) {
    const double p = kPowers[decimals];
    const double q = std::nearbyint(v * p);
    if (std::fabs(std::fma(v, p, -q)) < 0.4999) {
      // |q| <= 1e18: exact as an int64. A zero takes no sign.
      const auto digits = static_cast<std::uint64_t>(std::fabs(q));
      if (q < 0) out += '-';
      const auto unit = static_cast<std::uint64_t>(p);
      char buffer[24];
      out.append(
          buffer,
          std::to_chars(buffer, buffer + sizeof buffer, digits / unit).ptr);
      if (decimals > 0) {
        std::uint64_t fraction = digits % unit;
        char* end = buffer + 1 + decimals;
        buffer[0] = '.';
        for (char* c = end - 1; c > buffer; --c) {
          *c = static_cast<char>('0' + fraction % 10);
          fraction /= 10;
        }
        out.append(buffer, end);
      }
      return;
    }
  }
  char buffer[400];
  const std::to_chars_result r = std::to_chars(
      buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  const char* begin = buffer;
  // A zero printed with a sign loses it; an infinity keeps it (the dB of a
  // magnitude of 0 is -inf).
  if (std::isfinite(v) && buffer[0] == '-' &&
      std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer))
              .find_first_of("123456789") == std::string_view::npos) {
    ++begin;
  }
  out.append(begin, static_cast<std::size_t>(r.ptr - begin));
}

std::string fixed_decimal(double v, int decimals) {
  std::string text;
  append_fixed(text, v, decimals);
  return text;
}

std::string json_string(const std::string& bytes) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (b < 0x20) {
        char u[8];
        std::snprintf(u, sizeof u, "\\u%04x", b);
        out += u;
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence passes through whole.
    const std::size_t len = utf8_sequence(bytes, i).length;
    if (len > 0) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

void ListWriter::frame(const SpectrumFrame& frame) {
  if (first_done_) return;
  first_done_ = true;
  for (const SpectrumEntry& e : frame.entries) {
    partials_.push_back({e.bin, e.level});
  }
}

void ListWriter::end() {
  ok_ = write_partial_entries(out_, partials_.data(), partials_.size());
}

void CsvWriter::begin(const Spectrum& header) {
  header_ = header;
  std::string text;
  for (const char* column : kColumns) {
    text += column;
    text += column == kColumns[kColumnCount - 1] ? '\n' : ',';
  }
  ok_ = put(out_, text) && ok_;
}

void CsvWriter::frame(const SpectrumFrame& frame) {
  const std::string time = fixed_decimal(frame.time_s, kTimeDecimals);
  std::string text;
  // A full line of a magnitude entry takes about 80 bytes.
  text.reserve(frame.entries.size() * 96);
  for (const SpectrumEntry& e : frame.entries) {
    append_fields(text, header_, time, e);
  }
  ok_ = put(out_, text) && ok_;
}

void JsonWriter::begin(const Spectrum& header) {
  header_ = header;
  const auto number = [](std::int64_t v) { return std::to_string(v); };
  std::string text =
      R"({"input":{"path":)" + json_string(input_.path) +
      ",\"channels\":" + number(input_.channels) +
      ",\"rate\":" + number(input_.rate) + ",\"analysis_rate\":" +
      number(header.mode == SpectrumMode::kMagnitude ? options_.rate
                                                     : kSampleRate) +
      ",\"frames_read\":" + number(input_.frames_read) +
      ",\"duration_s\":" + fixed_decimal(input_.duration_s, kTimeDecimals) +
      ",\"samples\":" + number(input_.samples) +
      ",\"clipped\":" + number(input_.clipped) + "},\n";
  const bool framed = options_.frame_ms > 0;
  const int hop = options_.hop_ms > 0 ? options_.hop_ms : options_.frame_ms;
  text += std::string(R"("parameters":{"mode":")") + mode_name(header.mode) +
          R"(","peaks":)" + (options_.peaks ? "true" : "false") +
          ",\"frame_ms\":" + (framed ? number(options_.frame_ms) : "null") +
          ",\"hop_ms\":" + (framed ? number(hop) : "null") +
          ",\"threshold\":" + number(effective_threshold(options_)) +
          (header.mode == SpectrumMode::kMagnitude
               ? std::string(R"(,"window":")") + window_name(options_.window) +
                     R"(","min_db":)" +
                     (std::isfinite(options_.min_db)
                          ? fixed_decimal(options_.min_db, kDbDecimals)
                          : "null") +
                     ",\"top\":" + number(options_.top) +
                     ",\"frames_averaged\":" + number(header.frames_averaged)
               : std::string()) +
          ",\"from_s\":" + fixed_decimal(conversion_.from_s, kTimeDecimals) +
          ",\"to_s\":" +
          (conversion_.to_s ? fixed_decimal(*conversion_.to_s, kTimeDecimals)
                            : "null") +
          ",\"raw\":" + (conversion_.raw ? "true" : "false") +
          ",\"normalize\":" +
          (conversion_.normalize && !conversion_.raw ? "true" : "false") +
          "},\n\"maximum\":" + maximum_text(header) + ",\n\"frames\":[";
  ok_ = put(out_, text) && ok_;
}

void JsonWriter::frame(const SpectrumFrame& frame) {
  const std::string time = fixed_decimal(frame.time_s, kTimeDecimals);
  std::string text = std::string(frames_ == 0 ? "\n" : ",\n") +
                     "{\"time_s\":" + time + ",\"partials\":[";
  ++frames_;
  for (std::size_t j = 0; j < frame.entries.size(); ++j) {
    const std::vector<std::string> f = fields(header_, time, frame.entries[j]);
    text += j == 0 ? "\n{" : ",\n{";
    for (std::size_t c = 0; c < f.size(); ++c) {
      // JSON has no infinity: the dB of a magnitude of 0 is null there.
      const bool none = f[c].empty() || f[c] == "-inf";
      text += std::string(c == 0 ? "\"" : ",\"") + kColumns[c] +
              "\":" + (none ? "null" : f[c]);
    }
    text += '}';
  }
  text += "]}";
  ok_ = put(out_, text) && ok_;
}

void JsonWriter::end() { ok_ = put(out_, "]}\n") && ok_; }

namespace {

// A whole spectrum through a writer, as the analysis hands it over.
bool write_whole(FrameConsumer& writer, const Spectrum& spectrum) {
  writer.begin(spectrum);
  for (const SpectrumFrame& frame : spectrum.frames) writer.frame(frame);
  writer.end();
  return true;
}

}  // namespace

bool write_spectrum_list(ByteSink& out, const Spectrum& spectrum) {
  ListWriter writer(out);
  write_whole(writer, spectrum);
  return writer.ok();
}

bool write_spectrum_csv(ByteSink& out, const Spectrum& spectrum) {
  CsvWriter writer(out);
  write_whole(writer, spectrum);
  return writer.ok();
}

bool write_spectrum_json(ByteSink& out, const SoundInfo& input,
                         const ConversionOptions& conversion,
                         const SpectrumOptions& options,
                         const Spectrum& spectrum) {
  JsonWriter writer(out, input, conversion, options);
  write_whole(writer, spectrum);
  return writer.ok();
}

}  // namespace dodudov
