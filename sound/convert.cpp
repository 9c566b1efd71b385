#include "sound/convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "engine/constants.h"

namespace dodudov {
namespace {

std::int64_t seconds_to_sample(double seconds, int rate) {
  const double s = std::round(seconds * rate);
  if (!(s < 9.0e18)) return std::numeric_limits<std::int64_t>::max();
  return s < 0 ? 0 : static_cast<std::int64_t>(s);
}

}  // namespace

int analysis_rate(int sound_rate, const ConversionOptions& options) {
  if (options.raw) return kSampleRate;
  if (options.rate != 0) return options.rate;
  return std::clamp(sound_rate, kLowestAnalysisRate, kHighestAnalysisRate);
}

SoundResult sound_failure(SoundStatus status, std::string reason) {
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  SoundResult r;
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

std::uint8_t quantise_sample(double x, bool* clipped) {
  const double v = std::round(128.0 * x) + 128.0;
  *clipped = !(v >= 0.0 && v <= 255.0);
  if (std::isnan(v)) return 128;
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

std::int16_t quantise_wide_sample(double x, bool* clipped) {
  const double v = std::round(32768.0 * x);
  *clipped = !(v >= -32768.0 && v <= 32767.0);
  if (std::isnan(v)) return 0;
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

void widen_bytes(const std::uint8_t* bytes, std::int64_t n, std::int16_t* out) {
  for (std::int64_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>((bytes[i] - 128) * 256);
  }
}

SampleRange trimmed_range(std::int64_t n, int rate,
                          const ConversionOptions& options) {
  const std::int64_t begin =
      std::min(n, seconds_to_sample(options.from_s, rate));
  const std::int64_t end =
      options.to_s ? std::min(n, seconds_to_sample(*options.to_s, rate)) : n;
  return {begin, std::max(begin, end)};
}

void mix_to_mono(const double* interleaved, std::int64_t frames, int channels,
                 double* mono) {
  for (std::int64_t i = 0; i < frames; ++i) {
    const double* frame = interleaved + i * channels;
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    mono[i] = channels == 1 ? sum : sum / channels;
  }
}

MonoConversion::MonoConversion(const ConversionOptions& options, int rate)
    : options_(options),
      rate_(rate),
      range_(trimmed_range(std::numeric_limits<std::int64_t>::max(), rate,
                           options)) {}

void MonoConversion::scan(const double* mono, std::int64_t n) {
  if (options_.normalize) {
    const std::int64_t from = std::max(range_.begin, scanned_) - scanned_;
    const std::int64_t to = std::min(range_.end, scanned_ + n) - scanned_;
    // A float file may hold infinities or NaNs: they clip, and must not set
    // the scale of the rest.
    for (std::int64_t j = from; j < to; ++j) {
      if (std::isfinite(mono[j])) peak_ = std::max(peak_, std::fabs(mono[j]));
    }
  }
  scanned_ += n;
}

void MonoConversion::finish_scan() {
  range_ = trimmed_range(scanned_, rate_, options_);
  // A subnormal peak (float64 only) would overflow (127/128) / peak: the
  // samples are raised first by 2^600, exactly.
  if (options_.normalize && peak_ < std::numeric_limits<double>::min()) {
    boost_ = 0x1p600;
  }
  if (peak_ > 0) scale_ = (127.0 / 128.0) / (peak_ * boost_);
  samples_.clear();
  wide_samples_.clear();
  const auto kept = static_cast<std::size_t>(range_.end - range_.begin);
  if (options_.wide) {
    wide_samples_.reserve(kept);
  } else {
    samples_.reserve(kept);
  }
}

void MonoConversion::quantise(const double* mono, std::int64_t n) {
  const std::int64_t from = std::max(range_.begin, quantised_) - quantised_;
  const std::int64_t to = std::min(range_.end, quantised_ + n) - quantised_;
  for (std::int64_t j = from; j < to; ++j) {
    bool clip = false;
    const double x = mono[j] * boost_ * scale_;
    if (options_.wide) {
      wide_samples_.push_back(quantise_wide_sample(x, &clip));
    } else {
      samples_.push_back(quantise_sample(x, &clip));
    }
    clipped_ += clip;
  }
  quantised_ += n;
}

SoundInfo sound_info(const std::string& path, int channels, int rate,
                     std::int64_t frames, std::int64_t samples,
                     std::int64_t clipped) {
  SoundInfo info;
  info.path = path;
  info.channels = channels;
  info.rate = rate;
  info.frames_read = frames;
  info.duration_s = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
  info.samples = samples;
  info.clipped = clipped;
  return info;
}

Sound MonoConversion::take_sound(const std::string& path, int channels,
                                 int rate, std::int64_t frames) {
  Sound sound;
  sound.samples = std::move(samples_);
  sound.wide_samples = std::move(wide_samples_);
  sound.rate = rate_;
  sound.info =
      sound_info(path, channels, rate, frames, sample_count(sound), clipped_);
  return sound;
}

SoundInfo raw_sound_info(const std::string& path, std::int64_t n,
                         std::int64_t kept) {
  return sound_info(path, 1, kSampleRate, n, kept, 0);
}

SoundResult convert_raw(const std::string& bytes, const std::string& path,
                        const ConversionOptions& options) {
  try {
    SoundResult r;
    const auto n = static_cast<std::int64_t>(bytes.size());
    const SampleRange range = trimmed_range(n, kSampleRate, options);
    if (options.wide) {
      r.sound.wide_samples.resize(
          static_cast<std::size_t>(range.end - range.begin));
      widen_bytes(
          reinterpret_cast<const std::uint8_t*>(bytes.data()) + range.begin,
          range.end - range.begin, r.sound.wide_samples.data());
    } else {
      r.sound.samples.assign(bytes.begin() + range.begin,
                             bytes.begin() + range.end);
    }
    r.sound.info = raw_sound_info(path, n, range.end - range.begin);
    r.sound.rate = kSampleRate;
    return r;
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

SoundResult convert_frames(const double* interleaved, std::int64_t frames,
                           int channels, int rate,
                           const ConversionOptions& options) {
  try {
    std::vector<double> mono(static_cast<std::size_t>(frames));
    mix_to_mono(interleaved, frames, channels, mono.data());
    MonoConversion conversion(options, rate);
    conversion.scan(mono.data(), frames);
    conversion.finish_scan();
    conversion.quantise(mono.data(), frames);
    SoundResult r;
    r.sound = conversion.take_sound("", channels, rate, frames);
    return r;
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

}  // namespace dodudov
