#include "sound/decode.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "sound/convert.h"

namespace dodudov {
namespace {

// libsndfile's virtual I/O over bytes in memory, so that a pipe reads as
// well as a file: many formats need to seek.
struct MemoryStream {
  const std::string* bytes;
  sf_count_t at = 0;
};

sf_count_t memory_length(void* user) {
  return static_cast<sf_count_t>(
      static_cast<MemoryStream*>(user)->bytes->size());
}

sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes->size());
  sf_count_t to = offset;
  if (whence == SEEK_CUR) to += m->at;
  if (whence == SEEK_END) to += size;
  if (to < 0 || to > size) return -1;
  m->at = to;
  return to;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
  auto* m = static_cast<MemoryStream*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes->size());
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->at));
  std::memcpy(out, m->bytes->data() + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}

sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) {
  return static_cast<MemoryStream*>(user)->at;
}

// The conversion after the mix: resampling, trimming, normalisation and
// quantisation of the mono frames.
SoundResult convert_mono(std::vector<double> mono, std::int64_t frames,
                         int channels, int rate,
                         const ConversionOptions& options) {
  try {
    if (rate != kSampleRate && frames > 0) {
      const double ratio = static_cast<double>(kSampleRate) / rate;
      std::vector<double> out(static_cast<std::size_t>(
          std::ceil(static_cast<double>(frames) * ratio) + 1));
      std::size_t done = 0;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
      const soxr_error_t error =
          soxr_oneshot(rate, kSampleRate, 1, mono.data(), mono.size(), nullptr,
                       out.data(), out.size(), &done, &io, &quality, nullptr);
      if (error != nullptr)
        return sound_failure(SoundStatus::kResampling, error);
      out.resize(done);
      mono.swap(out);
    }
    MonoConversion conversion(options);
    const auto n = static_cast<std::int64_t>(mono.size());
    conversion.scan(mono.data(), n);
    conversion.finish_scan();
    conversion.quantise(mono.data(), n);
    SoundResult r;
    r.sound.samples = std::move(conversion.samples());
    SoundInfo& info = r.sound.info;
    info.channels = channels;
    info.rate = rate;
    info.frames_read = frames;
    info.duration_s = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    info.samples = static_cast<std::int64_t>(r.sound.samples.size());
    info.clipped = conversion.clipped();
    return r;
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// Decodes every frame as doubles in full scale (libsndfile's normalisation:
// an unsigned byte b is (b - 128) / 128 exactly) and mixes it to mono.
SoundResult decode(const std::string& bytes, const ConversionOptions& options) {
  MemoryStream stream{&bytes};
  SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write,
                   memory_tell};
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> file(
      sf_open_virtual(&io, SFM_READ, &info, &stream));
  if (file == nullptr) {
    return sound_failure(SoundStatus::kNotASound, sf_strerror(nullptr));
  }
  sf_command(file.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
  // The header's frame count is only a claim (a damaged or hostile file may
  // say 2^36, or "unknown"), so memory follows what is decoded, a bounded
  // block at a time. A file without compression holds fewer frames than
  // bytes, which makes a fair first reservation.
  const auto channels = static_cast<std::size_t>(info.channels);
  constexpr std::size_t kBlockSamples = 1 << 16;
  const std::size_t block_frames = std::max<std::size_t>(
      1, kBlockSamples / std::max<std::size_t>(1, channels));
  std::vector<double> block(block_frames * channels);
  std::vector<double> mono;
  mono.reserve(static_cast<std::size_t>(std::clamp<sf_count_t>(
      info.frames, 0, static_cast<sf_count_t>(bytes.size()))));
  std::int64_t read_frames = 0;
  for (;;) {
    const sf_count_t got = sf_readf_double(
        file.get(), block.data(), static_cast<sf_count_t>(block_frames));
    if (got <= 0) break;
    const std::size_t at = mono.size();
    mono.resize(at + static_cast<std::size_t>(got));
    mix_to_mono(block.data(), got, info.channels, mono.data() + at);
    read_frames += got;
  }
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    return sound_failure(SoundStatus::kNotASound, sf_strerror(file.get()));
  }
  return convert_mono(std::move(mono), read_frames, info.channels,
                      info.samplerate, options);
}

}  // namespace

SoundResult convert_sound_bytes(const std::string& bytes,
                                const std::string& path,
                                const ConversionOptions& options) {
  try {
    SoundResult r = options.raw ? convert_raw(bytes, path, options)
                                : decode(bytes, options);
    r.sound.info.path = path;
    return r;
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
}

SoundResult read_sound(int fd, const std::string& path,
                       const ConversionOptions& options) {
  std::string bytes;
  try {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        return sound_failure(SoundStatus::kReadError, std::strerror(errno));
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    return sound_failure(SoundStatus::kOutOfMemory, std::strerror(ENOMEM));
  }
  return convert_sound_bytes(bytes, path, options);
}

}  // namespace dodudov
