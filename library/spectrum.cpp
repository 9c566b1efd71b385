// The magnitude analysis, the spectrum views and the sound files behind the
// public interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "dodudov/dodudov.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/linear.h"
#include "engine/progress.h"
#include "formats/partial_list_reader.h"
#include "formats/partials_csv_reader.h"
#include "formats/spectrum_writers.h"
#include "library/internal.h"
#include "sound/decode.h"
#include "spectrum/magnitude.h"
#include "tracks/option_limits.h"

namespace dodudov::api {

using internal::error;
using internal::guarded;

namespace {

bool is_mode(Mode mode) {
  return mode == Mode::kSine || mode == Mode::kMagnitude;
}

Result<void> check(const SpectrumOptions& o) {
  if (!is_mode(o.mode())) {
    return error(ErrorCode::kInvalidArgument,
                 "mode " + std::to_string(static_cast<int>(o.mode())) +
                     " is neither kSine nor kMagnitude");
  }
  if (Result<void> t = internal::check_threshold(o.threshold()); !t) {
    return t;
  }
  for (const auto& [name, ms] :
       {std::pair{"frame", o.frame_ms()}, std::pair{"hop", o.hop_ms()}}) {
    if (!tracks::kHopLimit.holds(ms)) {
      return error(ErrorCode::kInvalidArgument,
                   std::string(name) + " length " + std::to_string(ms) +
                       " ms is not in " +
                       tracks::range_text(tracks::kHopLimit));
    }
  }
  if (o.frame_ms() == 0 && o.hop_ms() != 0) {
    return error(ErrorCode::kInvalidArgument, "a hop needs frames");
  }
  if (o.peaks() && o.mode() != Mode::kMagnitude) {
    return error(ErrorCode::kInvalidArgument, "peaks need the magnitude mode");
  }
  if (o.window() != Window::kHann && o.window() != Window::kBlackmanHarris &&
      o.window() != Window::kRect) {
    return error(ErrorCode::kInvalidArgument,
                 "window " + std::to_string(static_cast<int>(o.window())) +
                     " is none of kHann, kBlackmanHarris and kRect");
  }
  if (!tracks::kMinDbLimit.holds(o.min_db()) &&
      o.min_db() != -std::numeric_limits<double>::infinity()) {
    return error(ErrorCode::kInvalidArgument,
                 "min_db " + std::to_string(o.min_db()) + " is not in " +
                     tracks::range_text(tracks::kMinDbLimit) +
                     ", nor -infinity");
  }
  // 0 keeps them all.
  if (o.top() != 0 && !tracks::kTopLimit.holds(o.top())) {
    return error(ErrorCode::kInvalidArgument,
                 "top " + std::to_string(o.top()) + " is not in " +
                     tracks::range_text(0, tracks::kTopLimit.high));
  }
  if (o.mode() == Mode::kMagnitude) {
    if (Result<void> r = internal::check_sample_rate(o.sample_rate()); !r) {
      return r;
    }
  } else if (o.sample_rate() != kSampleRate) {
    return error(ErrorCode::kInvalidArgument,
                 "the sine mode is at " + std::to_string(kSampleRate) +
                     " samples per second, not " +
                     std::to_string(o.sample_rate()));
  }
  if (o.mode() == Mode::kMagnitude && o.frame_ms() > kLongestMagnitudeFrameMs) {
    return error(ErrorCode::kInvalidArgument,
                 "frames of the magnitude mode are at most " +
                     std::to_string(kLongestMagnitudeFrameMs) + " ms");
  }
  return {};
}

::dodudov::SpectrumOptions to_internal(const SpectrumOptions& s,
                                       const Options& options,
                                       engine::Target target) {
  ::dodudov::SpectrumOptions o;
  o.mode = s.mode();
  o.peaks = s.peaks();
  o.frame_ms = s.frame_ms();
  o.hop_ms = s.hop_ms();
  o.threshold = s.threshold();
  o.window = s.window();
  o.min_db = s.min_db();
  o.top = s.top();
  o.rate = s.sample_rate();
  o.threads = options.threads();
  o.target = target;
  o.cancel = options.cancel();
  return o;
}

template <typename Sample>
Result<Spectrum> spectrum_of(std::span<const Sample> samples,
                             const SpectrumOptions& spectrum_options,
                             const Options& options) {
  const Result<engine::Target> target = internal::resolve(options);
  if (!target) return target.error();
  if (const Result<void> checked = check(spectrum_options); !checked) {
    return checked.error();
  }
  if (std::is_same_v<Sample, std::int16_t> &&
      spectrum_options.mode() != Mode::kMagnitude) {
    return error(ErrorCode::kInvalidArgument,
                 "16-bit samples are for the magnitude mode");
  }
  const ::dodudov::SpectrumOptions o =
      to_internal(spectrum_options, options, *target);
  NullSink sink;
  Spectrum s = analyse_spectrum(
      samples.data(), static_cast<std::int64_t>(samples.size()), o, sink);
  if (internal::is_cancelled(options)) return internal::cancelled();
  return s;
}

// Every bin of the default magnitude mode, none left out.
template <typename Sample>
Result<Magnitude> magnitude_of_samples(std::span<const Sample> samples,
                                       int sample_rate,
                                       const Options& options) {
  const Result<engine::Target> target = internal::resolve(options);
  if (!target) return target.error();
  if (Result<void> r = internal::check_sample_rate(sample_rate); !r) {
    return r.error();
  }
  ::dodudov::SpectrumOptions o =
      to_internal(SpectrumOptions(), options, *target);
  o.min_db = -std::numeric_limits<double>::infinity();
  o.rate = sample_rate;
  NullSink sink;
  const Spectrum s = analyse_spectrum(
      samples.data(), static_cast<std::int64_t>(samples.size()), o, sink);
  if (internal::is_cancelled(options)) return internal::cancelled();
  const auto count = static_cast<std::size_t>(entry_count(sample_rate));
  Magnitude m;
  m.sine.assign(count, 0);
  m.quadrature.assign(count, 0);
  m.magnitude.assign(count, 0.0);
  m.phase_deg.assign(count, 0.0);
  m.levels.assign(count, 0);
  m.magnitude_db.assign(count, -std::numeric_limits<double>::infinity());
  m.maximum = s.maximum;
  for (const Entry& e : s.frames.front().entries) {
    const auto k = static_cast<std::size_t>(e.bin - kLowestFrequency);
    m.sine[k] = e.sine;
    m.quadrature[k] = e.quadrature;
    m.magnitude[k] = e.magnitude;
    m.phase_deg[k] = e.phase_deg;
    m.levels[k] = static_cast<std::uint8_t>(e.level);
    m.magnitude_db[k] = e.magnitude_db;
  }
  return m;
}

// What the reader of the format says against bytes in it: empty when it
// takes them.
std::string refusal(Format format, const std::string& bytes) {
  const auto said = [](const char* as, const auto& read) {
    return read.ok() ? std::string()
                     : std::string(as) + ", line " + std::to_string(read.line) +
                           ": " + read.reason;
  };
  return format == Format::kList
             ? said("as a partial list", ::dodudov::parse_partial_list(bytes))
             : said("as a partials CSV", ::dodudov::parse_partials_csv(bytes));
}

}  // namespace

Result<Magnitude> magnitude(std::span<const std::uint8_t> samples,
                            const Options& options) {
  return guarded(
      [&] { return magnitude_of_samples(samples, kSampleRate, options); });
}

Result<Magnitude> magnitude(std::span<const std::int16_t> samples,
                            const Options& options) {
  return guarded(
      [&] { return magnitude_of_samples(samples, kSampleRate, options); });
}

Result<Magnitude> magnitude(std::span<const std::int16_t> samples,
                            int sample_rate, const Options& options) {
  return guarded(
      [&] { return magnitude_of_samples(samples, sample_rate, options); });
}

Result<Spectrum> spectrum(std::span<const std::uint8_t> samples,
                          const SpectrumOptions& spectrum_options,
                          const Options& options) {
  return guarded(
      [&] { return spectrum_of(samples, spectrum_options, options); });
}

Result<Spectrum> spectrum(std::span<const std::int16_t> samples,
                          const SpectrumOptions& spectrum_options,
                          const Options& options) {
  return guarded(
      [&] { return spectrum_of(samples, spectrum_options, options); });
}

Result<std::vector<Entry>> peaks(std::span<const std::uint8_t> samples,
                                 int threshold, const Options& options) {
  return guarded([&]() -> Result<std::vector<Entry>> {
    Result<Spectrum> s = spectrum(
        samples, SpectrumOptions().set_peaks(true).set_threshold(threshold),
        options);
    if (!s) return s.error();
    // The whole input is one frame.
    return std::move(s->frames.front().entries);
  });
}

Result<std::string> format_spectrum(const Spectrum& spectrum, Format format) {
  return guarded([&]() -> Result<std::string> {
    if (format != Format::kList && format != Format::kCsv) {
      return error(ErrorCode::kInvalidArgument,
                   "format " + std::to_string(static_cast<int>(format)) +
                       " is neither kList nor kCsv");
    }
    if (!is_mode(spectrum.mode)) {
      return error(ErrorCode::kInvalidArgument,
                   "mode " + std::to_string(static_cast<int>(spectrum.mode)) +
                       " is neither kSine nor kMagnitude");
    }
    if (format == Format::kList && spectrum.frames.size() > 1) {
      return error(ErrorCode::kInvalidArgument,
                   "a partial list holds one frame, this spectrum has " +
                       std::to_string(spectrum.frames.size()));
    }
    std::string bytes;
    StringSink out(bytes);
    const bool written = format == Format::kList
                             ? write_spectrum_list(out, spectrum)
                             : write_spectrum_csv(out, spectrum);
    if (!written) return internal::out_of_memory();
    // Whatever the values, the bytes are refused if their own reader would
    // refuse them (a level out of range, a bin outside 20..11025, a NaN, an
    // order broken by the rounding to the written decimals): the reader's
    // verdict is the rule, so the two cannot drift apart.
    if (const std::string refused = refusal(format, bytes); !refused.empty()) {
      return error(ErrorCode::kInvalidArgument, refused);
    }
    return bytes;
  });
}

namespace {

ConversionOptions to_internal(const LoadOptions& o) {
  ConversionOptions c;
  c.raw = o.raw();
  c.normalize = o.normalize();
  c.from_s = o.from_s();
  c.to_s = o.to_s();
  c.wide = o.wide();
  c.rate = o.sample_rate();
  return c;
}

Result<void> check(const LoadOptions& o) {
  const bool from_ok = o.from_s() >= 0 && o.from_s() < 1e12;
  const std::optional<double> to_s = o.to_s();
  const bool to_ok = !to_s || (*to_s >= 0 && *to_s < 1e12);
  if (!from_ok || !to_ok) {
    return error(ErrorCode::kInvalidArgument,
                 "from_s and to_s must be seconds from 0");
  }
  if (is_empty_part(to_internal(o))) {
    return error(ErrorCode::kInvalidArgument, kEmptyPartMessage);
  }
  const int rate = o.sample_rate();
  if (rate != 0 && !is_analysis_rate(rate)) {
    return error(ErrorCode::kInvalidArgument,
                 "sample_rate must be 0 (the sound's own) or " +
                     std::to_string(kLowestAnalysisRate) + " to " +
                     std::to_string(kHighestAnalysisRate) + ", got " +
                     std::to_string(rate));
  }
  // The raw bytes are the classic analysis's, at its one rate.
  if (o.raw() && rate != 0 && rate != kSampleRate) {
    return error(ErrorCode::kInvalidArgument,
                 "raw bytes are at " + std::to_string(kSampleRate) +
                     "/s: sample_rate must be 0 or " +
                     std::to_string(kSampleRate) + " with raw, got " +
                     std::to_string(rate));
  }
  return {};
}

Result<Sound> to_public(SoundResult&& r, const std::string& name) {
  switch (r.status) {
    case SoundStatus::kOk:
      break;
    case SoundStatus::kReadError:
      return internal::system_error(ErrorCode::kCannotRead, "cannot read", name,
                                    r.error_number);
    case SoundStatus::kNotASound:
      return error(ErrorCode::kBadFormat,
                   "cannot open " + name + ": " + r.reason);
    case SoundStatus::kResampling:
      return error(ErrorCode::kBadFormat,
                   "cannot resample " + name + ": " + r.reason);
    case SoundStatus::kOutOfMemory:
      return internal::out_of_memory();
  }
  Sound sound;
  sound.info = std::move(r.sound.info);
  sound.samples = std::move(r.sound.samples);
  sound.wide_samples = std::move(r.sound.wide_samples);
  return sound;
}

// The bytes of a regular file to its end: what read() gives, whatever size
// the file claims (those of /proc claim none), a fault with its errno.
Result<std::string> read_to_end(int fd, const std::string& path) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      if (errno == EINTR) continue;
      return internal::system_error(ErrorCode::kCannotRead, "cannot read", path,
                                    errno);
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

Result<Sound> load(const std::string& path, const LoadOptions& options) {
  return guarded([&]() -> Result<Sound> {
    if (const Result<void> checked = check(options); !checked) {
      return checked.error();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return internal::system_error(ErrorCode::kCannotOpen, "cannot open", path,
                                    errno);
    }
    // Closed whatever the reading does.
    struct Closed {
      int fd;
      ~Closed() { ::close(fd); }
    } closed{fd};
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const Result<std::string> bytes = read_to_end(fd, path);
      if (!bytes) return bytes.error();
      return to_public(convert_sound_bytes(*bytes, path, to_internal(options)),
                       path);
    }
    // Anything else (a pipe, a device, a directory) through dodudov-partials'
    // own reader, which refuses a stream whose first bytes show no format
    // there and then rather than read it to its end: /dev/zero has none.
    return to_public(read_sound(fd, path, to_internal(options)), path);
  });
}

Result<Sound> convert(std::span<const std::uint8_t> file_bytes,
                      const LoadOptions& options, const std::string& name) {
  return guarded([&]() -> Result<Sound> {
    if (const Result<void> checked = check(options); !checked) {
      return checked.error();
    }
    const std::string bytes(file_bytes.begin(), file_bytes.end());
    return to_public(convert_sound_bytes(bytes, name, to_internal(options)),
                     name);
  });
}

Result<Sound> convert_samples(std::span<const double> interleaved, int channels,
                              int rate, const LoadOptions& options) {
  return guarded([&]() -> Result<Sound> {
    if (const Result<void> checked = check(options); !checked) {
      return checked.error();
    }
    if (channels < 1 || rate < 1) {
      return error(ErrorCode::kInvalidArgument,
                   "channels and rate must be at least 1, got " +
                       std::to_string(channels) + " and " +
                       std::to_string(rate));
    }
    if (channels > kMaxChannels) {
      return error(ErrorCode::kInvalidArgument,
                   std::to_string(channels) + " channels are more than " +
                       std::to_string(kMaxChannels) +
                       ", the most a sound file holds");
    }
    if (interleaved.size() % static_cast<std::size_t>(channels) != 0) {
      return error(ErrorCode::kInvalidArgument,
                   std::to_string(interleaved.size()) +
                       " values are not whole frames of " +
                       std::to_string(channels) + " channels");
    }
    if (options.raw()) {
      return error(ErrorCode::kInvalidArgument,
                   "raw is for the bytes of a file, not for samples");
    }
    const auto frames = static_cast<std::int64_t>(
        interleaved.size() / static_cast<std::size_t>(channels));
    return to_public(
        ::dodudov::convert_samples(interleaved.data(), frames, channels, rate,
                                   to_internal(options)),
        "samples");
  });
}

}  // namespace dodudov::api
