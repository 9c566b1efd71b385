// The analyser's samples from decoded sound: the mix to mono, the trimming,
// the normalisation and the quantisation to unsigned 8 bits (or, for the
// magnitude mode, to signed 16 bits). Nothing here
// decodes or resamples (sound/decode.* does, with libsndfile and libsoxr), so
// the browser build, which decodes with the browser, compiles this alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dodudov/values.h"
#include "engine/constants.h"

namespace dodudov {

struct ConversionOptions {
  // The bytes are already the analyser's: unsigned 8-bit, mono, 22050/s,
  // taken unchanged (no decoding, no normalisation). They are at 22050/s
  // whatever rate says: the callers refuse any rate but 0 and kSampleRate
  // with them.
  bool raw = false;
  // The rate of the analyser's samples (see analysis_rate()): a positive
  // rate, which a sound at another rate is resampled to, or 0 for the
  // sound's own rate. The classic bytes (not wide) are the classic
  // analysis's, which is at kSampleRate alone: their callers ask for it.
  int rate = kSampleRate;
  // Scale so that the largest magnitude becomes 127/128 of full scale.
  bool normalize = true;
  // Signed 16-bit samples (Sound::wide_samples) instead of the bytes: the
  // magnitude mode's, whose floor the bytes' would set near -50 dB.
  bool wide = false;
  // The analysed part, in seconds of the samples at the analysis rate:
  // [from_s, to_s).
  double from_s = 0;
  std::optional<double> to_s;
};

// A part that ends where it starts, or before, holds nothing: every front end
// refuses it, with this one message.
inline bool is_empty_part(const ConversionOptions& options) {
  return options.to_s && *options.to_s <= options.from_s;
}
inline constexpr char kEmptyPartMessage[] = "--to must be later than --from";

// The rate the analyser's samples of a sound at sound_rate are at: raw
// input's own kSampleRate; for rate 0 the sound's own rate, held to
// kLowestAnalysisRate..kHighestAnalysisRate (the analysis takes no other,
// and resampling to the nearest bound loses nothing it could show);
// otherwise options.rate.
int analysis_rate(int sound_rate, const ConversionOptions& options);

// What was read, as the results report it (the public value).
using SoundInfo = api::SoundInfo;

struct Sound {
  // info.rate is the file's rate, info.samples counts the samples at rate.
  SoundInfo info;
  int rate = 0;                       // of the samples: the analysis rate
  std::vector<std::uint8_t> samples;  // the analyser's bytes, 128 the zero line
  // The 16-bit samples instead (0 the zero line), when converted wide; then
  // samples is empty.
  std::vector<std::int16_t> wide_samples;
};

// The samples a sound holds, of whichever width.
inline std::int64_t sample_count(const Sound& sound) {
  return static_cast<std::int64_t>(sound.samples.size() +
                                   sound.wide_samples.size());
}

enum class SoundStatus {
  kOk,
  kReadError,   // the descriptor could not be read: reason is strerror
  kNotASound,   // libsndfile refused the bytes: reason is its message
  kResampling,  // libsoxr failed: reason is its message
  kOutOfMemory,
};

struct SoundResult {
  SoundStatus status = SoundStatus::kOk;
  std::string reason;
  int error_number = 0;  // errno of a kReadError
  Sound sound;
  bool ok() const { return status == SoundStatus::kOk; }
};

// A failed result; a full stop that ends the reason is dropped (libsndfile
// ends some messages with one, the system's never do).
SoundResult sound_failure(SoundStatus status, std::string reason);

// What is known of a sound read as frames of channels at rate, of which
// samples are analysed and clipped were changed by the clamp: the one place
// that fills in a SoundInfo.
SoundInfo sound_info(const std::string& path, int channels, int rate,
                     std::int64_t frames, std::int64_t samples,
                     std::int64_t clipped);

// What is known of raw input (the analyser's own bytes) of n bytes, of which
// kept are analysed.
SoundInfo raw_sound_info(const std::string& path, std::int64_t n,
                         std::int64_t kept);

// The analyser's own bytes, taken unchanged but for the trimming (and,
// when wide, widened by widen_bytes).
SoundResult convert_raw(const std::string& bytes, const std::string& path,
                        const ConversionOptions& options);

// The conversion of frames of interleaved channels in [-1, 1] full scale
// that are at the analysis rate already, rate (at least 1) frames per second
// (the browser resamples them; the decoder does for files): the trimming
// counts in it, the info and the sound report it. options.rate is not looked
// at. Fills samples and clipped, and the samples count of info.
SoundResult convert_frames(const double* interleaved, std::int64_t frames,
                           int channels, int rate,
                           const ConversionOptions& options);

// The mean of the channels of each of frames interleaved frames, into mono
// (frames values).
void mix_to_mono(const double* interleaved, std::int64_t frames, int channels,
                 double* mono);

// One value in full scale to the analyser's unsigned byte:
// clamp(round(128 x) + 128, 0, 255), rounding half away from zero; sets
// *clipped when the clamp changed it.
std::uint8_t quantise_sample(double x, bool* clipped);

// The same value to a signed 16-bit sample: clamp(round(32768 x), -32768,
// 32767), rounding half away from zero; a NaN becomes 0. Sets *clipped when
// the clamp changed it, and for a NaN.
std::int16_t quantise_wide_sample(double x, bool* clipped);

// The analyser's bytes as 16-bit samples, (b - 128) * 256 each, exactly:
// n bytes into n values of out.
void widen_bytes(const std::uint8_t* bytes, std::int64_t n, std::int16_t* out);

// First sample and end (exclusive) of [from_s, to_s) among n samples at
// rate: round(from_s * rate) and round(to_s * rate), limited to n.
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};
SampleRange trimmed_range(std::int64_t n, int rate,
                          const ConversionOptions& options);

// The mono samples at the analysis rate to the analyser's bytes (or, when
// wide, its 16-bit samples), fed in blocks, in order. The scale depends on
// the peak of the whole kept part, so every sample passes twice: first
// through scan(), then, once finish_scan() has fixed the scale and made room
// for exactly the kept samples, through quantise(). Memory holds the kept
// samples and nothing more.
class MonoConversion {
 public:
  // rate: the samples', the analysis rate, which the trimming counts in.
  MonoConversion(const ConversionOptions& options, int rate);

  void scan(const double* mono, std::int64_t n);
  // Throws std::bad_alloc when the kept samples do not fit.
  void finish_scan();
  void quantise(const double* mono, std::int64_t n);

  std::int64_t scanned() const { return scanned_; }
  std::int64_t clipped() const { return clipped_; }
  // The bytes so far; all of them once quantise() has seen every sample.
  std::vector<std::uint8_t>& samples() { return samples_; }
  // The 16-bit samples so far, when wide (and then samples() stays empty).
  std::vector<std::int16_t>& wide_samples() { return wide_samples_; }
  // The sound made, once quantise() has seen every sample, with what is
  // known of it: frames of channels at rate (the file's), read from path;
  // its samples are at the conversion's rate. The samples move out of the
  // conversion.
  Sound take_sound(const std::string& path, int channels, int rate,
                   std::int64_t frames);

 private:
  ConversionOptions options_;
  int rate_;
  std::int64_t scanned_ = 0;
  std::int64_t quantised_ = 0;
  double peak_ = 0;
  double scale_ = 1.0;
  double boost_ = 1.0;  // 2^600 for a subnormal peak
  SampleRange range_{0, 0};
  std::int64_t clipped_ = 0;
  std::vector<std::uint8_t> samples_;
  std::vector<std::int16_t> wide_samples_;
};

}  // namespace dodudov
