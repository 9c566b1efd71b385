#include "formats/spectrum_writers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/partial_list.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov {
namespace {

bool put(ByteSink& out, const std::string& text) { return out.write(text); }

const char* mode_name(SpectrumMode mode) {
  return mode == SpectrumMode::kSine ? "sine" : "magnitude";
}

// The CSV's fields of one entry, in column order; empty where the mode has
// no value: the sine mode has no magnitude, phase, quadrature or dB, an
// averaged spectrum no integer sums, and only peaks say whether they were
// refined.
std::vector<std::string> fields(const Spectrum& spectrum,
                                const SpectrumFrame& frame,
                                const SpectrumEntry& e) {
  const bool peaks = spectrum.peaks;
  const bool magnitude = spectrum.mode == SpectrumMode::kMagnitude;
  const bool sums = !magnitude || spectrum.frames_averaged <= 1;
  return {fixed_decimal(frame.time_s, kTimeDecimals),
          fixed_decimal(e.frequency_hz, kFrequencyDecimals),
          std::to_string(e.level),
          magnitude ? fixed_decimal(e.magnitude, kMagnitudeDecimals) : "",
          magnitude ? fixed_decimal(e.phase_deg, kPhaseDecimals) : "",
          sums ? std::to_string(e.sine) : "",
          magnitude && sums ? std::to_string(e.quadrature) : "",
          magnitude ? fixed_decimal(e.magnitude_db, kDbDecimals) : "",
          magnitude && peaks ? (e.refined ? "1" : "0") : ""};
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

std::string fixed_decimal(double v, int decimals) {
  char buffer[400];
  const std::to_chars_result r = std::to_chars(
      buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  std::string text(buffer, r.ptr);
  // A zero printed with a sign loses it; an infinity keeps it (the dB of a
  // magnitude of 0 is -inf).
  if (std::isfinite(v) &&
      text.find_first_of("123456789") == std::string::npos && text[0] == '-') {
    text.erase(0, 1);
  }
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
    int len = 0;
    std::uint32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    }
    bool good = len > 0 && i + len <= n;
    for (int k = 1; good && k < len; ++k) {
      good = (p[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    good = good &&
           !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
           !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (good) {
      out.append(bytes, i, static_cast<std::size_t>(len));
      i += static_cast<std::size_t>(len);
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
  std::string text;
  for (const SpectrumEntry& e : frame.entries) {
    const std::vector<std::string> f = fields(header_, frame, e);
    for (std::size_t i = 0; i < f.size(); ++i) {
      text += f[i];
      text += i + 1 == f.size() ? '\n' : ',';
    }
  }
  ok_ = put(out_, text) && ok_;
}

void JsonWriter::begin(const Spectrum& header) {
  header_ = header;
  const auto number = [](std::int64_t v) { return std::to_string(v); };
  std::string text =
      R"({"input":{"path":)" + json_string(input_.path) +
      ",\"channels\":" + number(input_.channels) +
      ",\"rate\":" + number(input_.rate) +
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
  std::string text = std::string(frames_ == 0 ? "\n" : ",\n") + "{\"time_s\":" +
                     fixed_decimal(frame.time_s, kTimeDecimals) +
                     ",\"partials\":[";
  ++frames_;
  for (std::size_t j = 0; j < frame.entries.size(); ++j) {
    const std::vector<std::string> f = fields(header_, frame, frame.entries[j]);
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
