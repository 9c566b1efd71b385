// The conversion of sound files, twice on every input. First on a WAV file
// made from the bytes: the first bytes choose the sample format, channels,
// rate and options, the rest are the data, and the samples must be the rule
// applied to them. Then on the bytes themselves as a file (a damaged WAV or
// FLAC header, anything at all): the decoder must refuse or read them, in
// memory that follows what the file holds, never what its header claims.
// Whatever comes, the conversion keeps its promises.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/decode.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/wav_fixture.h"

namespace {

struct Shape {
  int tag;
  int bits;
};
constexpr Shape kShapes[] = {{1, 8},  {1, 16}, {1, 24},
                             {1, 32}, {3, 32}, {3, 64}};
constexpr int kRates[] = {22050, 8000, 11025, 44100, 48000, 96000, 22051, 1000};

// The full-scale values the data hold, as the rules read them.
double sample_at(const std::uint8_t* p, const Shape& s) {
  if (s.tag == 3 && s.bits == 32) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  if (s.tag == 3) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  if (s.bits == 8) return (p[0] - 128) / 128.0;
  std::int64_t v = 0;
  for (int i = s.bits / 8 - 1; i >= 0; --i) v = (v << 8) | p[i];
  const std::int64_t sign = std::int64_t{1} << (s.bits - 1);
  v = (v ^ sign) - sign;
  return static_cast<double>(v) / static_cast<double>(sign);
}

// The bytes as they are, as a file of any format.
void convert_any(const std::uint8_t* data, std::size_t size,
                 const dodudov::ConversionOptions& options) {
  const dodudov::SoundResult r = dodudov::convert_sound_bytes(
      std::string(reinterpret_cast<const char*>(data), size), "fuzz.any",
      options);
  if (!r.ok()) {
    DODUDOV_FUZZ_CHECK(r.status != dodudov::SoundStatus::kReadError, "%s",
                       r.reason.c_str());
    DODUDOV_FUZZ_CHECK(!r.reason.empty() && r.reason.back() != '.', "'%s'",
                       r.reason.c_str());
    DODUDOV_FUZZ_CHECK(r.sound.samples.empty(), "%zu samples on failure",
                       r.sound.samples.size());
    return;
  }
  const dodudov::SoundInfo& info = r.sound.info;
  DODUDOV_FUZZ_CHECK(info.channels > 0 && info.rate > 0, "%d %d", info.channels,
                     info.rate);
  DODUDOV_FUZZ_CHECK(info.frames_read >= 0, "%lld",
                     static_cast<long long>(info.frames_read));
  DODUDOV_FUZZ_CHECK(
      info.samples == static_cast<std::int64_t>(r.sound.samples.size()),
      "samples %lld", static_cast<long long>(info.samples));
  DODUDOV_FUZZ_CHECK(info.clipped >= 0 && info.clipped <= info.samples,
                     "clipped %lld", static_cast<long long>(info.clipped));
  if (info.rate == 22050) {
    const dodudov::SampleRange range =
        dodudov::trimmed_range(info.frames_read, 22050, options);
    DODUDOV_FUZZ_CHECK(info.samples == range.end - range.begin,
                       "trimmed to %lld", static_cast<long long>(info.samples));
  }
}

}  // namespace

// libvorbis leaks its setup when libsndfile gives up on a malformed Ogg
// stream (xiph/vorbis#125), with no handle left for us to close. Only that
// library is excused: a SNDFILE left open would still show as libsndfile's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libvorbis.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 3 || size > 1 + 2 + 8 * 4 * 2048) return 0;
  {
    dodudov::ConversionOptions options;
    options.normalize = (data[2] & 1) != 0;
    convert_any(data, size, options);
  }
  const Shape shape = kShapes[data[0] % 6];
  const int channels = 1 + (data[0] / 6) % 3;
  const int rate = kRates[data[1] % 8];
  dodudov::ConversionOptions options;
  options.normalize = (data[2] & 1) != 0;
  if ((data[2] & 2) != 0) options.from_s = (data[2] >> 4) / 1000.0;
  if ((data[2] & 4) != 0)
    options.to_s = options.from_s + (data[2] >> 5) / 500.0 + 0.0005;
  const std::size_t frame_bytes =
      static_cast<std::size_t>(channels * shape.bits / 8);
  std::string bytes(reinterpret_cast<const char*>(data + 3), size - 3);
  bytes.resize(bytes.size() / frame_bytes * frame_bytes);
  const std::int64_t frames =
      static_cast<std::int64_t>(bytes.size() / frame_bytes);
  const dodudov::SoundResult r = dodudov::convert_sound_bytes(
      dodudov::testing::wav(shape.tag, shape.bits, channels, rate, bytes),
      "fuzz.wav", options);
  // libsndfile takes a WAV whose data begin with "wvpk" or "OggS" for one
  // it cannot decode, and refuses it: the one refusal allowed.
  if (bytes.rfind("wvpk", 0) == 0 || bytes.rfind("OggS", 0) == 0) {
    DODUDOV_FUZZ_CHECK(r.status == dodudov::SoundStatus::kNotASound, "%s",
                       r.ok() ? "read" : r.reason.c_str());
    return 0;
  }
  DODUDOV_FUZZ_CHECK(r.ok(), "%s", r.reason.c_str());
  const dodudov::SoundInfo& info = r.sound.info;
  DODUDOV_FUZZ_CHECK(info.channels == channels && info.rate == rate, "%d %d",
                     info.channels, info.rate);
  DODUDOV_FUZZ_CHECK(info.frames_read == frames, "%lld of %lld",
                     static_cast<long long>(info.frames_read),
                     static_cast<long long>(frames));
  DODUDOV_FUZZ_CHECK(
      info.samples == static_cast<std::int64_t>(r.sound.samples.size()),
      "samples %lld", static_cast<long long>(info.samples));
  DODUDOV_FUZZ_CHECK(info.clipped >= 0 && info.clipped <= info.samples,
                     "clipped %lld", static_cast<long long>(info.clipped));
  // At 22050/s the samples are the rule applied to the mixed data, exactly.
  if (rate == 22050) {
    const dodudov::SampleRange range =
        dodudov::trimmed_range(frames, 22050, options);
    DODUDOV_FUZZ_CHECK(info.samples == range.end - range.begin,
                       "trimmed to %lld", static_cast<long long>(info.samples));
    std::vector<double> mono;
    double peak = 0;
    for (std::int64_t j = range.begin; j < range.end; ++j) {
      double sum = 0;
      for (int c = 0; c < channels; ++c) {
        sum += sample_at(data + 3 + static_cast<std::size_t>(j) * frame_bytes +
                             static_cast<std::size_t>(c * shape.bits / 8),
                         shape);
      }
      mono.push_back(channels == 1 ? sum : sum / channels);
      if (std::isfinite(mono.back())) {
        peak = std::max(peak, std::fabs(mono.back()));
      }
    }
    // Every value is exact in double up to the mean, so the rule, written
    // out, gives the very same bytes.
    // Below the smallest normal double, (127/128) / peak would overflow: the
    // rule raises the samples by 2^600 first.
    const double boost = options.normalize && peak < 0x1p-1022 ? 0x1p600 : 1.0;
    const double scale =
        options.normalize && peak > 0 ? (127.0 / 128.0) / (peak * boost) : 1.0;
    std::int64_t clipped = 0;
    for (std::size_t i = 0; i < mono.size(); ++i) {
      const double u = std::round(128.0 * (mono[i] * boost * scale)) + 128.0;
      clipped += !(u >= 0 && u <= 255);
      const int expected =
          std::isnan(u) ? 128 : static_cast<int>(std::clamp(u, 0.0, 255.0));
      DODUDOV_FUZZ_CHECK(r.sound.samples[i] == expected,
                         "sample %zu: %d, not %d", i, r.sound.samples[i],
                         expected);
    }
    DODUDOV_FUZZ_CHECK(clipped == info.clipped, "clipped %lld, not %lld",
                       static_cast<long long>(info.clipped),
                       static_cast<long long>(clipped));
    if (options.normalize && peak > 0) {
      DODUDOV_FUZZ_CHECK(
          std::find_if(r.sound.samples.begin(), r.sound.samples.end(),
                       [](std::uint8_t v) { return v == 255 || v == 1; }) !=
              r.sound.samples.end(),
          "%s", "no sample at full scale");
    }
  }
  if (options.normalize) {
    for (const std::uint8_t s : r.sound.samples) {
      DODUDOV_FUZZ_CHECK(s != 0 || info.clipped > 0, "%s", "unclipped byte 0");
    }
  }
  return 0;
}
