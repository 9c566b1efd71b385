#include "sound/decode.h"

#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "sound/convert.h"

namespace dodudov {
namespace {

// libsndfile's virtual I/O over bytes in memory or over a descriptor read
// at offsets (a regular file, or the copy of a pipe): many formats need to
// seek, which a pipe cannot.
struct Stream {
  const std::string* bytes = nullptr;  // or else fd
  int fd = -1;
  sf_count_t size = 0;
  sf_count_t at = 0;
  int error = 0;  // errno of a failed read
};

sf_count_t stream_length(void* user) {
  return static_cast<Stream*>(user)->size;
}

sf_count_t stream_seek(sf_count_t offset, int whence, void* user) {
  auto* s = static_cast<Stream*>(user);
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to += s->at;
  if (whence == SEEK_END) to += s->size;
  if (to < 0 || to > s->size) return -1;
  s->at = to;
  return to;
}

sf_count_t stream_read(void* out, sf_count_t count, void* user) {
  auto* s = static_cast<Stream*>(user);
  const sf_count_t n =
      std::max<sf_count_t>(0, std::min(count, s->size - s->at));
  if (s->bytes != nullptr) {
    std::memcpy(out, s->bytes->data() + s->at, static_cast<std::size_t>(n));
    s->at += n;
    return n;
  }
  sf_count_t done = 0;
  while (done < n) {
    const ssize_t got =
        ::pread(s->fd, static_cast<char*>(out) + done,
                static_cast<std::size_t>(n - done), s->at + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) s->error = errno;
      break;
    }
    done += got;
  }
  s->at += done;
  return done;
}

sf_count_t stream_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t stream_tell(void* user) { return static_cast<Stream*>(user)->at; }

SF_VIRTUAL_IO stream_io() {
  return {stream_length, stream_seek, stream_read, stream_write, stream_tell};
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<soxr, SoxrDeleter>;

constexpr std::size_t kBlockSamples = 1 << 16;

// libsoxr from rate to the analysis rate to, one channel of doubles, high
// quality.
Resampler new_resampler(int rate, int to, soxr_error_t* error) {
  const soxr_io_spec_t samples_io =
      soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  return Resampler(
      soxr_create(rate, to, 1, error, &samples_io, &quality, nullptr));
}

// Feeds n mono samples to the resampler (nullptr: the end) and hands on all
// that comes out, through out, to take.
soxr_error_t resample_through(
    soxr_t resampler, const double* in, std::size_t n, double* out,
    std::size_t room,
    const std::function<void(const double*, std::int64_t)>& take) {
  std::size_t fed = 0;
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t error =
        soxr_process(resampler, in == nullptr ? nullptr : in + fed, n - fed,
                     &used, out, room, &made);
    if (error != nullptr) return error;
    take(out, static_cast<std::int64_t>(made));
    fed += used;
    if (in != nullptr ? fed >= n : made == 0) return nullptr;
  }
}

// A read fault with the system's number, which the library's Error carries
// beside its words.
SoundResult read_failure(int number) {
  SoundResult r = sound_failure(SoundStatus::kReadError, std::strerror(number));
  r.error_number = number;
  return r;
}

SoundResult read_failure(const Stream& s) { return read_failure(s.error); }

// Loading's per mille over passes of the header's frame count (a claim:
// only the bar follows it).
class LoadingProgress {
 public:
  LoadingProgress(ProgressSink* sink, sf_count_t frames, int pass, int passes)
      : sink_(sink), frames_(frames), pass_(pass), passes_(passes) {}
  void at(std::int64_t done) {
    // A claim of "unknown" (the largest count) shows nothing.
    if (sink_ == nullptr || frames_ <= 0 || frames_ > (sf_count_t{1} << 50)) {
      return;
    }
    const std::int64_t part =
        std::min<std::int64_t>(1000, done * 1000 / frames_);
    const std::int64_t value = (std::int64_t{pass_} * 1000 + part) / passes_;
    if (value != shown_) sink_->report(Progress::kLoading, shown_ = value);
  }

 private:
  ProgressSink* sink_;
  sf_count_t frames_;
  int pass_;
  int passes_;
  std::int64_t shown_ = -1;
};

// What a pass decoded.
struct Pass {
  SF_INFO info{};
  Sndfile file;
  std::int64_t frames = 0;
};

// Opens the sound from its start for a pass, which learns its header.
SoundResult open_pass(Stream& stream, Pass* pass) {
  stream.at = 0;
  SF_VIRTUAL_IO io = stream_io();
  pass->info = SF_INFO{};
  pass->file.reset(sf_open_virtual(&io, SFM_READ, &pass->info, &stream));
  if (stream.error != 0) return read_failure(stream);
  if (pass->file == nullptr) {
    return sound_failure(SoundStatus::kNotASound, sf_strerror(nullptr));
  }
  return SoundResult{};
}

// One pass over the sound opened by open_pass(): decodes every frame as
// doubles in full scale (libsndfile's normalisation: an unsigned byte b is
// (b - 128) / 128 exactly), mixes it to mono, resamples it to the analysis
// rate to (unless it is at that rate already) in libsoxr's streaming mode
// (the same samples as its one-shot call: it works through its own fixed
// blocks whatever it is given) and hands the mono samples to take, a block
// at a time.
SoundResult decode_pass(
    Stream& stream, Pass* pass, int to, ProgressSink* sink, int pass_number,
    sf_count_t expected,
    const std::function<void(const double*, std::int64_t)>& take) {
  const SF_INFO& info = pass->info;
  const Sndfile& file = pass->file;
  sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  LoadingProgress progress(sink, expected > 0 ? expected : info.frames,
                           pass_number, 2);
  const auto channels = static_cast<std::size_t>(std::max(1, info.channels));
  const std::size_t block_frames =
      std::max<std::size_t>(1, kBlockSamples / channels);
  // Not cleared: a short sound touches only the pages it fills.
  const auto block =
      std::make_unique_for_overwrite<double[]>(block_frames * channels);
  const auto mono = std::make_unique_for_overwrite<double[]>(block_frames);
  const auto resampled =
      std::make_unique_for_overwrite<double[]>(kBlockSamples);
  Resampler resampler;
  const bool resampling = info.samplerate != to;
  // Feeds n mono samples to the resampler (nullptr: the end) and hands on
  // all that comes out.
  const auto resample = [&](const double* in, std::size_t n) -> soxr_error_t {
    return resample_through(resampler.get(), in, n, resampled.get(),
                            kBlockSamples, take);
  };
  for (;;) {
    const sf_count_t got = sf_readf_double(
        file.get(), block.get(), static_cast<sf_count_t>(block_frames));
    if (got <= 0) break;
    mix_to_mono(block.get(), got, info.channels, mono.get());
    pass->frames += got;
    progress.at(pass->frames);
    if (!resampling) {
      take(mono.get(), got);
      continue;
    }
    if (resampler == nullptr) {
      soxr_error_t error = nullptr;
      resampler = new_resampler(info.samplerate, to, &error);
      if (error != nullptr) {
        return sound_failure(SoundStatus::kResampling, error);
      }
    }
    if (const soxr_error_t error =
            resample(mono.get(), static_cast<std::size_t>(got))) {
      return sound_failure(SoundStatus::kResampling, error);
    }
  }
  if (stream.error != 0) return read_failure(stream);
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    return sound_failure(SoundStatus::kNotASound, sf_strerror(file.get()));
  }
  if (resampler != nullptr) {
    if (const soxr_error_t error = resample(nullptr, 0)) {
      return sound_failure(SoundStatus::kResampling, error);
    }
  }
  return SoundResult{};
}

// Both passes: the first finds the peak of the kept part and counts it, the
// second quantises into exactly the room it needs. The analysis rate comes
// from the first header: the second pass reads the same bytes.
SoundResult decode(Stream& stream, const std::string& path,
                   const ConversionOptions& options, ProgressSink* progress) {
  Pass first;
  SoundResult r = open_pass(stream, &first);
  if (!r.ok()) return r;
  const int to = analysis_rate(first.info.samplerate, options);
  MonoConversion conversion(options, to);
  r = decode_pass(
      stream, &first, to, progress, 0, 0,
      [&](const double* mono, std::int64_t n) { conversion.scan(mono, n); });
  if (!r.ok()) return r;
  first.file.reset();
  conversion.finish_scan();
  Pass second;
  r = open_pass(stream, &second);
  if (!r.ok()) return r;
  r = decode_pass(stream, &second, to, progress, 1, first.frames,
                  [&](const double* mono, std::int64_t n) {
                    conversion.quantise(mono, n);
                  });
  if (!r.ok()) return r;
  r.sound = conversion.take_sound(path, first.info.channels,
                                  first.info.samplerate, first.frames);
  return r;
}

// A descriptor's bytes, read to the end, kept where libsndfile can seek:
// an unlinked temporary file, or memory when none can be made.
class Spool {
 public:
  Spool() : file_(std::tmpfile()) {}
  ~Spool() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // False with errno when the bytes cannot be kept.
  bool append(const char* bytes, std::size_t n) {
    if (file_ == nullptr) {
      memory_.append(bytes, n);
      size_ += static_cast<sf_count_t>(n);
      return true;
    }
    std::size_t done = 0;
    while (done < n) {
      const ssize_t put = ::write(fileno(file_), bytes + done, n - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    size_ += static_cast<sf_count_t>(n);
    return true;
  }
  Stream stream() const {
    Stream s;
    if (file_ == nullptr) {
      s.bytes = &memory_;
    } else {
      s.fd = fileno(file_);
    }
    s.size = size_;
    return s;
  }
  sf_count_t size() const { return size_; }

 private:
  std::FILE* file_;
  std::string memory_;
  sf_count_t size_ = 0;
};

// Whether libsndfile knows a format in the bytes so far; its message when
// not.
bool recognised(const Spool& spool, std::string* message) {
  Stream s = spool.stream();
  SF_VIRTUAL_IO io = stream_io();
  SF_INFO info{};
  const Sndfile file(sf_open_virtual(&io, SFM_READ, &info, &s));
  if (file == nullptr) *message = sf_strerror(nullptr);
  return file != nullptr;
}

// Reads what the descriptor has, up to the buffer's size, again when a
// signal interrupts; 0 at the end, -1 (errno set) on an error.
ssize_t read_block(int fd, std::vector<char>* buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer->data(), buffer->size());
    if (got >= 0 || errno != EINTR) return got;
  }
}

// The analyser's own bytes from a descriptor, the kept part only, widened
// block by block when wide.
SoundResult read_raw(int fd, const std::string& path,
                     const ConversionOptions& options) {
  const SampleRange range = trimmed_range(
      std::numeric_limits<std::int64_t>::max(), kSampleRate, options);
  SoundResult r;
  std::vector<std::uint8_t>& kept = r.sound.samples;
  std::vector<std::int16_t>& wide = r.sound.wide_samples;
  std::int64_t n = 0;
  std::vector<char> buffer(kBlockSamples);
  std::vector<std::int16_t> widened(options.wide ? kBlockSamples : 0);
  for (;;) {
    const ssize_t got = read_block(fd, &buffer);
    if (got == 0) break;
    if (got < 0) {
      return read_failure(errno);
    }
    const std::int64_t from = std::max(range.begin, n) - n;
    const std::int64_t to = std::min<std::int64_t>(range.end, n + got) - n;
    if (from < to && options.wide) {
      widen_bytes(reinterpret_cast<const std::uint8_t*>(buffer.data()) + from,
                  to - from, widened.data());
      wide.insert(wide.end(), widened.data(), widened.data() + (to - from));
    } else if (from < to) {
      kept.insert(kept.end(), buffer.data() + from, buffer.data() + to);
    }
    n += got;
  }
  r.sound.info = raw_sound_info(path, n, sample_count(r.sound));
  r.sound.rate = kSampleRate;
  return r;
}

// Copies a stream that cannot seek (a pipe, a terminal, a device) to the
// spool and decodes that; refused as soon as enough of it has shown no
// format, so that an endless stream of zeros ends at once.
SoundResult read_stream(int fd, const std::string& path,
                        const ConversionOptions& options,
                        ProgressSink* progress) {
  Spool spool;
  std::vector<char> buffer(kBlockSamples);
  auto next_check = static_cast<sf_count_t>(kBlockSamples);
  bool known = false;
  std::string message;
  for (;;) {
    const ssize_t got = read_block(fd, &buffer);
    if (got == 0) break;
    if (got < 0) {
      return read_failure(errno);
    }
    if (!spool.append(buffer.data(), static_cast<std::size_t>(got))) {
      return read_failure(errno);
    }
    if (!known && spool.size() >= next_check) {
      known = recognised(spool, &message);
      if (!known && spool.size() >= kRecogniseLimit) {
        return sound_failure(SoundStatus::kNotASound, message);
      }
      next_check *= 2;
    }
  }
  Stream stream = spool.stream();
  return decode(stream, path, options, progress);
}

// One pass over frames held in memory, as decode_pass() makes one over a
// file's: the same blocks mixed to mono and resampled the same way, from
// rate to to.
SoundResult samples_pass(
    const double* interleaved, std::int64_t frames, int channels, int rate,
    int to, const std::function<void(const double*, std::int64_t)>& take) {
  const auto block_frames = static_cast<std::int64_t>(std::max<std::size_t>(
      1, kBlockSamples / static_cast<std::size_t>(channels)));
  const auto mono = std::make_unique_for_overwrite<double[]>(
      static_cast<std::size_t>(block_frames));
  const auto resampled =
      std::make_unique_for_overwrite<double[]>(kBlockSamples);
  Resampler resampler;
  if (rate != to) {
    soxr_error_t error = nullptr;
    resampler = new_resampler(rate, to, &error);
    if (error != nullptr) return sound_failure(SoundStatus::kResampling, error);
  }
  for (std::int64_t at = 0; at < frames; at += block_frames) {
    const std::int64_t got = std::min(block_frames, frames - at);
    mix_to_mono(interleaved + at * channels, got, channels, mono.get());
    if (resampler == nullptr) {
      take(mono.get(), got);
    } else if (const soxr_error_t error = resample_through(
                   resampler.get(), mono.get(), static_cast<std::size_t>(got),
                   resampled.get(), kBlockSamples, take)) {
      return sound_failure(SoundStatus::kResampling, error);
    }
  }
  if (resampler != nullptr) {
    if (const soxr_error_t error =
            resample_through(resampler.get(), nullptr, 0, resampled.get(),
                             kBlockSamples, take)) {
      return sound_failure(SoundStatus::kResampling, error);
    }
  }
  return SoundResult{};
}

}  // namespace

SoundResult convert_samples(const double* interleaved, std::int64_t frames,
                            int channels, int rate,
                            const ConversionOptions& options) {
  try {
    ConversionOptions decoded = options;
    decoded.raw = false;  // frames in memory are never the raw bytes
    const int to = analysis_rate(rate, decoded);
    MonoConversion conversion(decoded, to);
    SoundResult r = samples_pass(
        interleaved, frames, channels, rate, to,
        [&](const double* mono, std::int64_t n) { conversion.scan(mono, n); });
    if (!r.ok()) return r;
    conversion.finish_scan();
    r = samples_pass(interleaved, frames, channels, rate, to,
                     [&](const double* mono, std::int64_t n) {
                       conversion.quantise(mono, n);
                     });
    if (!r.ok()) return r;
    r.sound = conversion.take_sound("", channels, rate, frames);
    return r;
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

SoundResult convert_sound_bytes(const std::string& bytes,
                                const std::string& path,
                                const ConversionOptions& options) {
  try {
    if (options.raw) return convert_raw(bytes, path, options);
    Stream stream;
    stream.bytes = &bytes;
    stream.size = static_cast<sf_count_t>(bytes.size());
    return decode(stream, path, options, nullptr);
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

SoundResult read_sound(int fd, const std::string& path,
                       const ConversionOptions& options,
                       ProgressSink* progress) {
  try {
    if (options.raw) return read_raw(fd, path, options);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      Stream stream;
      stream.fd = fd;
      stream.size = static_cast<sf_count_t>(st.st_size);
      return decode(stream, path, options, progress);
    }
    return read_stream(fd, path, options, progress);
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

}  // namespace dodudov
