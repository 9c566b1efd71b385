// Writers of a spectrum: the partial list, CSV and JSON. Every number has one
// fixed format (std::to_chars, no locale), so the bytes are the same on
// every platform:
//   time_s        6 decimals     frequency_hz  4 decimals
//   magnitude     9 decimals     phase_deg     3 decimals
//   magnitude_db  3 decimals ("-inf" for a magnitude of 0 in the CSV,
//                 null in the JSON)
//   level, sine, quadrature: integers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/partial_list.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov {

// The partial list file of the first frame: whole frequencies and levels,
// byte for byte as the classic analyser writes it. Returns false if any
// write failed.
bool write_spectrum_list(ByteSink& out, const Spectrum& spectrum);

// RFC 4180 with LF line ends: the header row
// time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,
// magnitude_db,refined
// then one row per entry; magnitude, phase_deg, quadrature and magnitude_db
// are empty in sine mode, sine and quadrature in an averaged spectrum, and
// refined (1 or 0) unless the entries are peaks.
bool write_spectrum_csv(ByteSink& out, const Spectrum& spectrum);

// One JSON object: input, parameters, maximum and frames, each frame with
// its time_s and partials, each partial with the CSV's keys (null where the
// CSV is empty). Ends with a line feed.
bool write_spectrum_json(ByteSink& out, const SoundInfo& input,
                         const ConversionOptions& conversion,
                         const SpectrumOptions& options,
                         const Spectrum& spectrum);

// The same writers frame by frame, as the analysis hands the frames over
// (stream_spectrum): memory holds one frame's text at a time. ok() says at
// the end whether every write went through.
class ListWriter final : public FrameConsumer {
 public:
  explicit ListWriter(ByteSink& out) : out_(out) {}
  void begin(const Spectrum& /*header*/) override {}
  void frame(const SpectrumFrame& frame) override;  // the first one only
  void end() override;
  bool ok() const { return ok_; }

 private:
  ByteSink& out_;
  bool first_done_ = false;
  std::vector<Partial> partials_;
  bool ok_ = false;
};

class CsvWriter final : public FrameConsumer {
 public:
  explicit CsvWriter(ByteSink& out) : out_(out) {}
  void begin(const Spectrum& header) override;
  void frame(const SpectrumFrame& frame) override;
  bool ok() const { return ok_; }

 private:
  ByteSink& out_;
  Spectrum header_;
  bool ok_ = true;
};

class JsonWriter final : public FrameConsumer {
 public:
  JsonWriter(ByteSink& out, const SoundInfo& input,
             const ConversionOptions& conversion,
             const SpectrumOptions& options)
      : out_(out), input_(input), conversion_(conversion), options_(options) {}
  void begin(const Spectrum& header) override;
  void frame(const SpectrumFrame& frame) override;
  void end() override;
  bool ok() const { return ok_; }

 private:
  ByteSink& out_;
  const SoundInfo& input_;
  const ConversionOptions& conversion_;
  const SpectrumOptions& options_;
  Spectrum header_;
  std::size_t frames_ = 0;
  bool ok_ = true;
};

// Decimals of the numbers in the spectrum's and the tracks' files, which
// must agree column for column.
inline constexpr int kTimeDecimals = 6;
inline constexpr int kFrequencyDecimals = 4;
// Linear magnitudes of -100 dBFS keep four digits.
inline constexpr int kMagnitudeDecimals = 9;
inline constexpr int kPhaseDecimals = 3;
inline constexpr int kDbDecimals = 3;

// v with the given number of decimals, as std::to_chars' fixed form writes
// it (correctly rounded, ties to even), but never "-0.000".
std::string fixed_decimal(double v, int decimals);
// The same, appended to out.
void append_fixed(std::string& out, double v, int decimals);

// A JSON string literal of bytes; bytes that are not UTF-8 become U+FFFD.
std::string json_string(const std::string& bytes);

}  // namespace dodudov
