// Conversion of sound files to the analyser's samples: WAV files are built
// byte by byte, and the expected samples come from the written rule
// u = clamp(round(128 x) + 128, 0, 255).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <soxr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound/convert.h"
#include "sound/decode.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

// The rule, written out: round half away from zero, then clamp.
std::string bytes_of(const std::vector<double>& x) {
  std::string s;
  for (const double v : x) {
    const double u = std::round(128 * v) + 128;
    s += static_cast<char>(static_cast<int>(std::clamp(u, 0.0, 255.0)));
  }
  return s;
}

std::string bytes_of(const std::vector<std::uint8_t>& samples) {
  return std::string(samples.begin(), samples.end());
}

// The samples x = byte - 128 of a sound.
std::vector<int> values_of(const Sound& sound) {
  std::vector<int> x;
  for (const std::uint8_t b : sound.samples) x.push_back(b - 128);
  return x;
}

SoundResult convert(const std::string& bytes, bool normalize,
                    std::optional<double> from = {},
                    std::optional<double> to = {}, bool raw = false) {
  ConversionOptions o;
  o.normalize = normalize;
  o.raw = raw;
  if (from) o.from_s = *from;
  o.to_s = to;
  return convert_sound_bytes(bytes, "in.wav", o);
}

TEST(Conversion, Table) {
  const std::string noise = noise_bytes(3000, 7, true);
  std::vector<int> pcm = {0,    128, 64,  192,  -32768, 32767, 100,
                          -100, 383, 384, -384, -385,   12345, -20000};
  std::vector<double> pcm_x;
  for (const int v : pcm) pcm_x.push_back(v / 32768.0);
  // Stereo: left and right, averaged.
  std::vector<int> stereo = {1000, 3000, -256, 256, 32767, 32767, -600, 0};
  std::vector<double> stereo_x;
  for (std::size_t i = 0; i < stereo.size(); i += 2) {
    stereo_x.push_back((stereo[i] + stereo[i + 1]) / 2.0 / 32768.0);
  }
  const std::vector<float> floats = {0.5f, -0.25f, 1.5f, -2.0f, 0.0f, 0.75f};
  // A quiet tone, raised so that its largest sample is 127/128.
  std::vector<int> quiet = {0, 600, 1000, 600, 0, -400, -1000, -400};
  std::vector<double> quiet_x;
  for (const int v : quiet) quiet_x.push_back(v / 1000.0 * 127 / 128);

  struct Case {
    const char* what;
    SoundResult result;
    std::string expected;
    std::int64_t clipped;
    int channels;
    int rate;
  };
  const std::vector<Case> cases = {
      {"u8 identity", convert(wav(1, 8, 1, 22050, noise), false), noise, 0, 1,
       22050},
      {"raw identity", convert(noise, true, {}, {}, true), noise, 0, 1, 22050},
      {"16-bit", convert(wav(1, 16, 1, 22050, pcm16(pcm)), false),
       bytes_of(pcm_x), 1, 1, 22050},
      {"stereo", convert(wav(1, 16, 2, 22050, pcm16(stereo)), false),
       bytes_of(stereo_x), 1, 2, 22050},
      {"float", convert(wav(3, 32, 1, 22050, float32(floats)), false),
       std::string("\xc0\x60\xff\x00\x80\xe0", 6), 2, 1, 22050},
      {"normalised", convert(wav(1, 16, 1, 22050, pcm16(quiet)), true),
       bytes_of(quiet_x), 0, 1, 22050},
      {"normalised float clips nothing",
       convert(wav(3, 32, 1, 22050, float32(floats)), true),
       bytes_of(std::vector<double>{0.5 / 2 * 127 / 128, -0.25 / 2 * 127 / 128,
                                    1.5 / 2 * 127 / 128, -127.0 / 128, 0,
                                    0.75 / 2 * 127 / 128}),
       0, 1, 22050},
      {"non-finite floats clip and leave the scale alone",
       convert(wav(3, 32, 1, 22050,
                   float32({0.25f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), -0.5f})),
               true),
       bytes_of(std::vector<double>{0.5 * 127 / 128, 1, -1, 0, -127.0 / 128}),
       3, 1, 22050},
      {"trimmed raw", convert(noise, true, 0.01, 0.1, true),
       noise.substr(221, 2205 - 221), 0, 1, 22050},
      {"trimmed u8", convert(wav(1, 8, 1, 22050, noise), false, 0.1),
       noise.substr(2205), 0, 1, 22050},
      {"trimmed past the end", convert(noise, false, 1.0, {}, true), "", 0, 1,
       22050},
      // The callers refuse negative times; here they are the start.
      {"trimmed from before the start", convert(noise, true, -1.0, 0.1, true),
       noise.substr(0, 2205), 0, 1, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.result.ok()) << c.result.reason;
    const Sound& s = c.result.sound;
    EXPECT_EQ(bytes_of(s.samples), c.expected);
    EXPECT_EQ(s.info.clipped, c.clipped);
    EXPECT_EQ(s.info.channels, c.channels);
    EXPECT_EQ(s.info.rate, c.rate);
    EXPECT_EQ(s.info.samples, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(s.info.path, "in.wav");
  }
}

TEST(Conversion, FortyFourKilohertzIsResampledToTheSameTone) {
  std::vector<int> tone;
  for (int j = 0; j < 44100; ++j) {
    tone.push_back(static_cast<int>(
        std::lround(16384 * std::sin(2 * M_PI * 440 * j / 44100.0))));
  }
  const SoundResult r = convert(wav(1, 16, 1, 44100, pcm16(tone)), false);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.frames_read, 44100);
  EXPECT_DOUBLE_EQ(r.sound.info.duration_s, 1.0);
  ASSERT_EQ(r.sound.samples.size(), 22050U);
  int worst = 0;
  // Away from the ends, where the resampler's filter meets silence.
  for (int j = 200; j < 21850; ++j) {
    const int want = static_cast<int>(
        std::lround(64 * std::sin(2 * M_PI * 440 * j / 22050.0)));
    worst = std::max(worst, std::abs(values_of(r.sound)[j] - want));
  }
  EXPECT_LE(worst, 1);
  // Trimming happens after resampling: the part is a slice of the whole.
  const SoundResult part =
      convert(wav(1, 16, 1, 44100, pcm16(tone)), false, 0.25, 0.5);
  ASSERT_TRUE(part.ok());
  EXPECT_EQ(part.sound.samples,
            std::vector<std::uint8_t>(r.sound.samples.begin() + 5513,
                                      r.sound.samples.begin() + 11025));
}

TEST(Conversion, NormalisationLooksOnlyAtTheAnalysedPart) {
  // Loud first half, quiet second half; the second half alone is raised.
  std::vector<int> pcm(22050, 0);
  for (int j = 0; j < 22050; ++j)
    pcm[j] = j < 11025 ? 30000 : (j % 2 ? 300 : -300);
  const SoundResult r = convert(wav(1, 16, 1, 22050, pcm16(pcm)), true, 0.5);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.sound.samples.size(), 11025U);
  EXPECT_EQ(values_of(r.sound)[0], 127);
  EXPECT_EQ(values_of(r.sound)[1], -127);
}

TEST(Conversion, QuantisationRoundsHalfAwayFromZeroAndClamps) {
  struct Case {
    double x;
    int u;
    bool clipped;
  };
  for (const Case& c : std::vector<Case>{{0.0, 128, false},
                                         {0.5 / 128, 129, false},
                                         {-0.5 / 128, 127, false},
                                         {1.5 / 128, 130, false},
                                         {-1.5 / 128, 126, false},
                                         {127.0 / 128, 255, false},
                                         {127.5 / 128, 255, true},
                                         {-1.0, 0, false},
                                         {-128.5 / 128, 0, true},
                                         {1.0, 255, true},
                                         {1e300, 255, true},
                                         {-1e300, 0, true}}) {
    SCOPED_TRACE(c.x);
    bool clipped = !c.clipped;
    EXPECT_EQ(quantise_sample(c.x, &clipped), c.u);
    EXPECT_EQ(clipped, c.clipped);
  }
}

// The header's frame count is a claim: the reader keeps what the file really
// holds, whatever it says, up to "unknown" (2^63 - 1 in libsndfile) and the
// field's largest value.
TEST(Conversion, AFlacHeaderClaimingMoreSamplesLoadsWhatItHolds) {
  const std::string source = DODUDOV_SOURCE_DIR;
  const std::string flac = read_file(source + "/tests/data/chord-2205.flac");
  const std::string chord = read_file(source + "/examples/chord.raw");
  for (const std::uint64_t claim :
       {std::uint64_t{2205}, std::uint64_t{2206}, std::uint64_t{1} << 27,
        std::uint64_t{0}, (std::uint64_t{1} << 36) - 1}) {
    SCOPED_TRACE(claim);
    const SoundResult r = convert(flac_claiming(flac, claim), false);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.sound.info.frames_read, 2205);
    EXPECT_EQ(bytes_of(r.sound.samples), chord.substr(0, 2205));
  }
}

// Nothing decoded at no rate: no duration, not 0/0.
// Silence has nothing to raise: it stays at the zero line, none clipped.
TEST(Conversion, NormalisedSilenceStaysSilentAndUnclipped) {
  const SoundResult r =
      convert(wav(1, 16, 1, 22050, pcm16(std::vector<int>(100, 0))), true);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(bytes_of(r.sound.samples), std::string(100, '\x80'));
  EXPECT_EQ(r.sound.info.clipped, 0);
}

// A float64 sound whose peak is subnormal is raised like any other: the
// scale (127/128) / peak would overflow, so the samples are first raised by
// 2^600, exactly, and the bytes are those of the same sound 2^600 louder.
TEST(Conversion, SubnormalSoundIsNormalisedWithoutClipping) {
  const auto float64_wav = [](double amplitude) {
    std::string data;
    for (int j = 0; j < 2205; ++j) {
      const double x = amplitude * std::sin(2 * M_PI * 1000 * j / 22050);
      char b[8];
      std::memcpy(b, &x, 8);
      data.append(b, 8);
    }
    return wav(3, 64, 1, 22050, data);
  };
  const double tiny = 1e-310;
  ASSERT_LT(tiny, std::numeric_limits<double>::min());
  const SoundResult r = convert(float64_wav(tiny), true);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.clipped, 0);
  const std::vector<int> x = values_of(r.sound);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 127);
  const SoundResult loud = convert(float64_wav(tiny * 0x1p600), true);
  ASSERT_TRUE(loud.ok()) << loud.reason;
  EXPECT_EQ(bytes_of(r.sound.samples), bytes_of(loud.sound.samples));
  // The smallest double of all, alone, is the loudest sample.
  std::string one(8, '\0');
  one[0] = 1;
  const SoundResult least = convert(wav(3, 64, 1, 22050, one), true);
  ASSERT_TRUE(least.ok()) << least.reason;
  EXPECT_EQ(bytes_of(least.sound.samples), "\xff");
  EXPECT_EQ(least.sound.info.clipped, 0);
}

// One frame at another rate is still resampled, as every other length: at
// 11025/s it becomes two samples.
TEST(Conversion, OneFrameAtAnotherRateIsResampled) {
  const SoundResult r =
      convert(wav(1, 16, 1, 11025, pcm16(std::vector<int>{16384})), false);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.frames_read, 1);
  EXPECT_EQ(r.sound.samples.size(), 2U);
}

TEST(Conversion, NoFramesAtNoRateLastNoTime) {
  const SoundResult r = convert_frames(nullptr, 0, 1, 0, ConversionOptions{});
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.duration_s, 0.0);
  EXPECT_TRUE(r.sound.samples.empty());
}

TEST(Conversion, RefusesWhatIsNotASound) {
  for (const std::string& bytes :
       {std::string(), std::string("#header 3\r\n"), std::string("RIFF")}) {
    const SoundResult r = convert(bytes, true);
    EXPECT_EQ(r.status, SoundStatus::kNotASound);
    EXPECT_FALSE(r.reason.empty());
    EXPECT_NE(r.reason.back(), '.');
  }
}

// The conversion takes the sound in blocks of any size: the bytes are the
// written rule's over the whole, trim and peak included.
TEST(Conversion, BlocksOfAnySizeGiveTheRuleOverTheWhole) {
  std::vector<double> x;
  for (int j = 0; j < 3000; ++j) x.push_back(0.6 * std::sin(j * 0.37 + j % 7));
  x[2500] = 0.9;  // the peak, inside the part only when it reaches that far
  struct Part {
    double from;
    std::optional<double> to;
    std::size_t begin;
    std::size_t end;
  };
  for (const Part& part :
       {Part{0, {}, 0, 3000}, Part{0.01, 0.1, 221, 2205},
        Part{0.05, 1.0, 1103, 3000}, Part{0, 1e300, 0, 3000}}) {
    double peak = 0;
    for (std::size_t j = part.begin; j < part.end; ++j) {
      peak = std::max(peak, std::fabs(x[j]));
    }
    std::vector<double> scaled;
    for (std::size_t j = part.begin; j < part.end; ++j) {
      scaled.push_back(x[j] * ((127.0 / 128.0) / peak));
    }
    for (const std::int64_t block : {1, 7, 221, 4096}) {
      SCOPED_TRACE(block);
      ConversionOptions o;
      o.from_s = part.from;
      o.to_s = part.to;
      MonoConversion c(o, 22050);
      for (std::int64_t at = 0; at < 3000; at += block) {
        c.scan(x.data() + at, std::min<std::int64_t>(block, 3000 - at));
      }
      c.finish_scan();
      for (std::int64_t at = 0; at < 3000; at += block) {
        c.quantise(x.data() + at, std::min<std::int64_t>(block, 3000 - at));
      }
      EXPECT_EQ(bytes_of(c.samples()), bytes_of(scaled));
    }
  }
}

// A sound of many decoding blocks, resampled as it is decoded, gives the
// bytes of libsoxr's one-shot resampling of the whole mix.
TEST(Decoding, ResamplingInBlocksEqualsResamplingTheWhole) {
  constexpr int kFrames = 150001;  // several blocks and a part of one
  std::vector<int> pcm;
  std::vector<double> mono;
  std::uint32_t state = 12345;
  for (int j = 0; j < kFrames; ++j) {
    state = state * 1664525u + 1013904223u;
    const int left = static_cast<int>(state >> 17) - 16384;
    const int right = static_cast<int>(8000 * std::sin(j * 0.01));
    pcm.push_back(left);
    pcm.push_back(right);
    mono.push_back((left / 32768.0 + right / 32768.0) / 2);
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::vector<double> whole(kFrames);
  std::size_t done = 0;
  ASSERT_EQ(
      soxr_oneshot(48000, 22050, 1, mono.data(), mono.size(), nullptr,
                   whole.data(), whole.size(), &done, &io, &quality, nullptr),
      nullptr);
  whole.resize(done);
  const SoundResult r = convert(wav(1, 16, 2, 48000, pcm16(pcm)), false);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.frames_read, kFrames);
  EXPECT_EQ(bytes_of(r.sound.samples), bytes_of(whole));
}

// Raised to 22050/s, a block can make more than the resampler's output
// holds: libsoxr then takes the block in parts (from 8000/s), or gives the
// end in parts (from 100/s, where 400 frames end as 88200 samples). A file
// and the same frames held in memory still give the one-shot resampling of
// the whole.
TEST(Decoding, UpsamplingInBlocksEqualsResamplingTheWhole) {
  struct Case {
    int rate;
    int frames;
  };
  for (const Case c : {Case{8000, 100000}, Case{100, 400}}) {
    SCOPED_TRACE(std::to_string(c.rate) + "/s");
    std::vector<int> pcm;
    std::vector<double> mono;
    std::uint32_t state = 54321;
    for (int j = 0; j < c.frames; ++j) {
      state = state * 1664525u + 1013904223u;
      pcm.push_back(static_cast<int>(state >> 18) - 8192 +
                    static_cast<int>(12000 * std::sin(j * 0.003)));
      mono.push_back(pcm.back() / 32768.0);
    }
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::vector<double> whole(
        static_cast<std::size_t>(c.frames) * 22050 / c.rate + 1000);
    std::size_t done = 0;
    ASSERT_EQ(
        soxr_oneshot(c.rate, 22050, 1, mono.data(), mono.size(), nullptr,
                     whole.data(), whole.size(), &done, &io, &quality, nullptr),
        nullptr);
    whole.resize(done);
    const SoundResult file = convert(wav(1, 16, 1, c.rate, pcm16(pcm)), false);
    ASSERT_TRUE(file.ok()) << file.reason;
    EXPECT_EQ(bytes_of(file.sound.samples), bytes_of(whole));
    ConversionOptions keep;
    keep.normalize = false;
    const SoundResult held =
        convert_samples(mono.data(), c.frames, 1, c.rate, keep);
    ASSERT_TRUE(held.ok()) << held.reason;
    EXPECT_EQ(bytes_of(held.sound.samples), bytes_of(whole));
  }
}

// What a descriptor gives, through a pipe or as a file, is what the same
// bytes give from memory.
TEST(Decoding, APipeAndAFileReadAsTheBytesInMemory) {
  std::vector<int> pcm;
  for (int j = 0; j < 100000; ++j) pcm.push_back((j * 7919) % 20000 - 10000);
  const std::string sound = wav(1, 16, 1, 44100, pcm16(pcm));
  ConversionOptions o;
  o.from_s = 0.1;
  const SoundResult memory = convert_sound_bytes(sound, "x", o);
  ASSERT_TRUE(memory.ok()) << memory.reason;
  TempDir dir;
  write_file(dir.file("in.wav"), sound);
  const int file = ::open(dir.file("in.wav").c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  const SoundResult from_file = read_sound(file, "x", o);
  ::close(file);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    ASSERT_EQ(::write(fds[1], sound.data(), sound.size()),
              static_cast<ssize_t>(sound.size()));
    ::close(fds[1]);
  });
  const SoundResult piped = read_sound(fds[0], "x", o);
  writer.join();
  ::close(fds[0]);
  for (const SoundResult* r : {&from_file, &piped}) {
    ASSERT_TRUE(r->ok()) << r->reason;
    EXPECT_EQ(r->sound.samples, memory.sound.samples);
    EXPECT_EQ(r->sound.info.frames_read, 100000);
  }
}

// The loading reports its per mille over both passes, up to the whole.
TEST(Decoding, ReportsTheLoadingUpToTheWhole) {
  class Record final : public ProgressSink {
   public:
    void report(Progress event, std::int64_t value) override {
      if (event == Progress::kLoading) values.push_back(value);
    }
    std::vector<std::int64_t> values;
  };
  for (const int frames : {500, 200000}) {
    SCOPED_TRACE(frames);
    TempDir dir;
    write_file(dir.file("in.wav"),
               wav(1, 16, 1, 44100, pcm16(std::vector<int>(frames, 100))));
    const int fd = ::open(dir.file("in.wav").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Record record;
    ASSERT_TRUE(read_sound(fd, "x", ConversionOptions{}, &record).ok());
    ::close(fd);
    ASSERT_FALSE(record.values.empty());
    EXPECT_TRUE(std::is_sorted(record.values.begin(), record.values.end()));
    EXPECT_LE(record.values.front(), 500);
    // Several blocks: the first pass shows its own steps, below half.
    if (frames > 65536) {
      EXPECT_LT(record.values.front(), 500);
    }
    EXPECT_EQ(record.values.back(), 1000);
  }
}

// The 16-bit samples of the magnitude mode: v = clamp(round(32768 x),
// -32768, 32767), on the same x as the bytes.

// The 16-bit rule, written out.
std::vector<int> wide_of(const std::vector<double>& x) {
  std::vector<int> v;
  for (const double value : x) {
    const double w = std::round(32768 * value);
    v.push_back(
        std::isnan(w) ? 0 : static_cast<int>(std::clamp(w, -32768.0, 32767.0)));
  }
  return v;
}

std::vector<int> ints_of(const std::vector<std::int16_t>& samples) {
  return std::vector<int>(samples.begin(), samples.end());
}

SoundResult convert_wide(const std::string& bytes, bool normalize,
                         std::optional<double> from = {},
                         std::optional<double> to = {}, bool raw = false) {
  ConversionOptions o;
  o.wide = true;
  o.normalize = normalize;
  o.raw = raw;
  if (from) o.from_s = *from;
  o.to_s = to;
  return convert_sound_bytes(bytes, "in.wav", o);
}

// A 24-bit value rounded to 16 bits in integers: v / 256, half away from
// zero.
int round_24_to_16(int v) {
  return v >= 0 ? (v + 128) / 256 : -((-v + 128) / 256);
}

TEST(WideConversion, QuantisationRoundsHalfAwayFromZeroAndClamps) {
  const double inf = std::numeric_limits<double>::infinity();
  const double below_half = std::nextafter(0.5 / 32768, 0.0);
  struct Case {
    double x;
    int v;
    bool clipped;
  };
  for (const Case& c : std::vector<Case>{
           {0.0, 0, false},
           {-0.0, 0, false},
           {0.5 / 32768, 1, false},
           {-0.5 / 32768, -1, false},
           {below_half, 0, false},
           {-below_half, 0, false},
           {1.5 / 32768, 2, false},
           {-1.5 / 32768, -2, false},
           {2.5 / 32768, 3, false},
           {127.0 / 128, 32512, false},
           {-127.0 / 128, -32512, false},
           {32767.0 / 32768, 32767, false},
           {std::nextafter(32767.5 / 32768, 0.0), 32767, false},
           {32767.5 / 32768, 32767, true},
           {1.0, 32767, true},
           {-1.0, -32768, false},
           {std::nextafter(-32768.5 / 32768, 0.0), -32768, false},
           {-32768.5 / 32768, -32768, true},
           {1e300, 32767, true},
           {-1e300, -32768, true},
           {inf, 32767, true},
           {-inf, -32768, true},
           {std::numeric_limits<double>::quiet_NaN(), 0, true},
           {std::numeric_limits<double>::denorm_min(), 0, false},
       }) {
    SCOPED_TRACE(c.x);
    bool clipped = !c.clipped;
    EXPECT_EQ(quantise_wide_sample(c.x, &clipped), c.v);
    EXPECT_EQ(clipped, c.clipped);
  }
}

// Raw bytes widen exactly to what the rule gives their full-scale value
// (b - 128) / 128.
TEST(WideConversion, BytesWidenToTheRuleOfTheirFullScaleValue) {
  std::vector<std::uint8_t> bytes(256);
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<std::uint8_t>(b);
  std::vector<std::int16_t> wide(256, 12345);
  widen_bytes(bytes.data(), 256, wide.data());
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    bool clipped = true;
    EXPECT_EQ(wide[b], quantise_wide_sample((b - 128) / 128.0, &clipped));
    EXPECT_FALSE(clipped);
  }
  EXPECT_EQ(wide[0], -32768);
  EXPECT_EQ(wide[128], 0);
  EXPECT_EQ(wide[129], 256);
  EXPECT_EQ(wide[255], 32512);
  // Exactly n values are written.
  std::vector<std::int16_t> two(3, 7);
  widen_bytes(bytes.data() + 127, 2, two.data());
  EXPECT_EQ(ints_of(two), (std::vector<int>{-256, 0, 7}));
}

TEST(WideConversion, Table) {
  const std::string noise = noise_bytes(3000, 7, true);
  const std::string source = DODUDOV_SOURCE_DIR;
  const std::string flac = read_file(source + "/tests/data/chord-2205.flac");
  const auto widened = [](const std::string& bytes) {
    std::vector<int> v;
    for (const char b : bytes)
      v.push_back((static_cast<unsigned char>(b) - 128) * 256);
    return v;
  };
  const std::vector<int> pcm = {0,     1,      -1,    128,    -32768, 32767,
                                32766, -32767, 12345, -20000, 255,    -256};
  std::vector<int> stereo = {1000, 3000, -256, 256, 32767, 32767,
                             -600, 0,    1,    2,   -1,    -2};
  const std::vector<int> stereo_v = {2000, 0, 32767, -300, 2, -2};
  const std::vector<int> pcm24_in = {
      0,    127,  128,     129,     -127,    -128,     -129,    383,     384,
      -384, -385, 8388479, 8388480, 8388607, -8388608, 1234567, -7654321};
  std::vector<int> pcm24_v;
  for (const int v : pcm24_in)
    pcm24_v.push_back(std::min(32767, round_24_to_16(v)));
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> floats = {
      0.5f,  -0.25f, 1.5f,
      -2.0f, 0.0f,   0.75f,
      inf,   -inf,   std::numeric_limits<float>::quiet_NaN()};
  // A quiet tone, raised so that its largest sample is 127/128 of full
  // scale: v * 32512 / 1000 (no ties among these).
  const std::vector<int> quiet = {0, 600, 1000, 600, 0, -400, -1000, -401};
  std::vector<int> quiet_v;
  for (const int v : quiet) {
    quiet_v.push_back(static_cast<int>(std::lround(v * 32512 / 1000.0)));
  }

  struct Case {
    const char* what;
    SoundResult result;
    std::vector<int> expected;
    std::int64_t clipped;
    int channels;
  };
  const std::vector<Case> cases = {
      {"16-bit kept exactly",
       convert_wide(wav(1, 16, 1, 22050, pcm16(pcm)), false), pcm, 0, 1},
      {"u8 widened", convert_wide(wav(1, 8, 1, 22050, noise), false),
       widened(noise), 0, 1},
      // 16-bit samples (b - 128) * 256 of the example's first bytes.
      {"16-bit FLAC fixture", convert_wide(flac, false),
       widened(read_file(source + "/examples/chord.raw").substr(0, 2205)), 0,
       1},
      {"raw widened", convert_wide(noise, true, {}, {}, true), widened(noise),
       0, 1},
      {"trimmed raw widened", convert_wide(noise, true, 0.01, 0.1, true),
       widened(noise.substr(221, 2205 - 221)), 0, 1},
      {"trimmed 16-bit",
       convert_wide(wav(1, 16, 1, 22050, pcm16(pcm)), false, 4 / 22050.0,
                    9 / 22050.0),
       std::vector<int>(pcm.begin() + 4, pcm.begin() + 9), 0, 1},
      {"stereo", convert_wide(wav(1, 16, 2, 22050, pcm16(stereo)), false),
       stereo_v, 0, 2},
      {"24-bit rounded",
       convert_wide(wav(1, 24, 1, 22050, pcm24(pcm24_in)), false), pcm24_v, 2,
       1},
      {"float",
       convert_wide(wav(3, 32, 1, 22050, float32(floats)), false),
       {16384, -8192, 32767, -32768, 0, 24576, 32767, -32768, 0},
       5,
       1},
      {"normalised", convert_wide(wav(1, 16, 1, 22050, pcm16(quiet)), true),
       quiet_v, 0, 1},
      {"normalised float: infinities and NaN clip, the scale is the rest's",
       convert_wide(wav(3, 32, 1, 22050, float32(floats)), true),
       {8128, -4064, 24384, -32512, 0, 12192, 32767, -32768, 0},
       3,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.result.ok()) << c.result.reason;
    const Sound& s = c.result.sound;
    EXPECT_EQ(ints_of(s.wide_samples), c.expected);
    EXPECT_TRUE(s.samples.empty());
    EXPECT_EQ(s.info.clipped, c.clipped);
    EXPECT_EQ(s.info.channels, c.channels);
    EXPECT_EQ(s.info.rate, 22050);
    EXPECT_EQ(s.info.samples, static_cast<std::int64_t>(c.expected.size()));
    EXPECT_EQ(s.info.path, "in.wav");
  }
}

// The bytes' conversion of the same sound is untouched by the 16-bit one's
// existence: without wide, no 16-bit samples.
TEST(WideConversion, WithoutWideThereAreOnlyBytes) {
  const std::string sound = wav(1, 16, 1, 22050, pcm16({100, -100, 32767}));
  for (const bool raw : {false, true}) {
    const SoundResult r = convert(sound, false, {}, {}, raw);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_TRUE(r.sound.wide_samples.empty());
    EXPECT_EQ(r.sound.info.samples,
              static_cast<std::int64_t>(r.sound.samples.size()));
  }
}

// A float64 sound whose peak is subnormal is raised as the bytes' is: the
// same 16-bit samples as the same sound 2^600 louder, the peak at 32512.
TEST(WideConversion, SubnormalSoundIsNormalisedWithoutClipping) {
  const auto float64_wav = [](double amplitude) {
    std::string data;
    for (int j = 0; j < 2205; ++j) {
      const double x = amplitude * std::sin(2 * M_PI * 1000 * j / 22050);
      char b[8];
      std::memcpy(b, &x, 8);
      data.append(b, 8);
    }
    return wav(3, 64, 1, 22050, data);
  };
  const double tiny = 1e-310;
  const SoundResult r = convert_wide(float64_wav(tiny), true);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(r.sound.info.clipped, 0);
  const std::vector<int> v = ints_of(r.sound.wide_samples);
  ASSERT_EQ(v.size(), 2205U);
  EXPECT_EQ(*std::max_element(v.begin(), v.end()), 32512);
  EXPECT_EQ(*std::min_element(v.begin(), v.end()), -32512);
  const SoundResult loud = convert_wide(float64_wav(tiny * 0x1p600), true);
  ASSERT_TRUE(loud.ok()) << loud.reason;
  EXPECT_EQ(v, ints_of(loud.sound.wide_samples));
  std::string one(8, '\0');
  one[0] = 1;  // the smallest double of all, alone
  const SoundResult least = convert_wide(wav(3, 64, 1, 22050, one), true);
  ASSERT_TRUE(least.ok()) << least.reason;
  EXPECT_EQ(ints_of(least.sound.wide_samples), std::vector<int>{32512});
  EXPECT_EQ(least.sound.info.clipped, 0);
}

// Blocks of any size, trim and peak included, give the rule over the whole;
// the frames' conversion (the browser's) gives the same.
TEST(WideConversion, BlocksOfAnySizeGiveTheRuleOverTheWhole) {
  std::vector<double> x;
  for (int j = 0; j < 3000; ++j) x.push_back(0.6 * std::sin(j * 0.37 + j % 7));
  x[2500] = 0.9;
  for (const bool normalize : {true, false}) {
    ConversionOptions o;
    o.wide = true;
    o.normalize = normalize;
    o.from_s = 0.01;
    o.to_s = 0.12;  // 221 to 2646: without the peak
    double peak = 0;
    for (std::size_t j = 221; j < 2646; ++j)
      peak = std::max(peak, std::fabs(x[j]));
    std::vector<double> scaled;
    for (std::size_t j = 221; j < 2646; ++j) {
      scaled.push_back(normalize ? x[j] * ((127.0 / 128.0) / peak) : x[j]);
    }
    for (const std::int64_t block : {1, 7, 4096}) {
      SCOPED_TRACE(block);
      MonoConversion c(o, 22050);
      for (std::int64_t at = 0; at < 3000; at += block) {
        c.scan(x.data() + at, std::min<std::int64_t>(block, 3000 - at));
      }
      c.finish_scan();
      for (std::int64_t at = 0; at < 3000; at += block) {
        c.quantise(x.data() + at, std::min<std::int64_t>(block, 3000 - at));
      }
      EXPECT_EQ(ints_of(c.wide_samples()), wide_of(scaled));
      EXPECT_TRUE(c.samples().empty());
      EXPECT_EQ(c.clipped(), 0);
    }
    const SoundResult frames = convert_frames(x.data(), 3000, 1, 22050, o);
    ASSERT_TRUE(frames.ok()) << frames.reason;
    EXPECT_EQ(ints_of(frames.sound.wide_samples), wide_of(scaled));
    EXPECT_EQ(frames.sound.info.samples, 2646 - 221);
  }
}

// Resampled sound rounds libsoxr's one-shot resampling of the mix by the
// 16-bit rule.
TEST(WideDecoding, ResampledSoundIsTheRuleOverTheWholeResampling) {
  constexpr int kFrames = 70001;
  std::vector<int> pcm;
  std::vector<double> mono;
  for (int j = 0; j < kFrames; ++j) {
    const int left = static_cast<int>(20000 * std::sin(j * 0.003));
    const int right = (j * 7919) % 9000 - 4500;
    pcm.push_back(left);
    pcm.push_back(right);
    mono.push_back((left / 32768.0 + right / 32768.0) / 2);
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::vector<double> whole(kFrames);
  std::size_t done = 0;
  ASSERT_EQ(
      soxr_oneshot(48000, 22050, 1, mono.data(), mono.size(), nullptr,
                   whole.data(), whole.size(), &done, &io, &quality, nullptr),
      nullptr);
  whole.resize(done);
  const SoundResult r = convert_wide(wav(1, 16, 2, 48000, pcm16(pcm)), false);
  ASSERT_TRUE(r.ok()) << r.reason;
  EXPECT_EQ(ints_of(r.sound.wide_samples), wide_of(whole));
}

// What a descriptor gives, through a pipe or as a file, is what the same
// bytes give from memory: a 16-bit file's own values, raw bytes widened,
// kept part only.
TEST(WideDecoding, APipeAndAFileGiveTheValuesExactly) {
  std::vector<int> pcm;
  for (int j = 0; j < 200000; ++j) pcm.push_back((j * 7919) % 65536 - 32768);
  const std::string noise = noise_bytes(200000, 3, true);
  std::vector<int> noise_v;
  for (std::size_t j = 22050; j < 110250; ++j) {
    noise_v.push_back((static_cast<unsigned char>(noise[j]) - 128) * 256);
  }
  struct Case {
    const char* what;
    std::string bytes;
    bool raw;
    std::vector<int> expected;
  };
  for (const Case& c :
       {Case{"16-bit", wav(1, 16, 1, 22050, pcm16(pcm)), false,
             std::vector<int>(pcm.begin() + 22050, pcm.begin() + 110250)},
        Case{"raw", noise, true, noise_v}}) {
    SCOPED_TRACE(c.what);
    ConversionOptions o;
    o.wide = true;
    o.raw = c.raw;
    o.normalize = false;
    o.from_s = 1;
    o.to_s = 5;
    const SoundResult memory = convert_sound_bytes(c.bytes, "x", o);
    TempDir dir;
    write_file(dir.file("in"), c.bytes);
    const int file = ::open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    const SoundResult from_file = read_sound(file, "x", o);
    ::close(file);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      ASSERT_EQ(::write(fds[1], c.bytes.data(), c.bytes.size()),
                static_cast<ssize_t>(c.bytes.size()));
      ::close(fds[1]);
    });
    const SoundResult piped = read_sound(fds[0], "x", o);
    writer.join();
    ::close(fds[0]);
    for (const SoundResult* r : {&memory, &from_file, &piped}) {
      ASSERT_TRUE(r->ok()) << r->reason;
      EXPECT_EQ(ints_of(r->sound.wide_samples), c.expected);
      EXPECT_TRUE(r->sound.samples.empty());
      EXPECT_EQ(r->sound.info.frames_read, 200000);
      EXPECT_EQ(r->sound.info.samples, 88200);
      EXPECT_EQ(r->sound.info.clipped, 0);
    }
  }
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long status_kib(const std::string& field) {
  const std::string status = read_file("/proc/self/status");
  const std::size_t at = status.find("\n" + field + ":");
  return at == std::string::npos
             ? -1
             : std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

// How much the peak resident memory of a child rises over what it starts
// with (the parent's, whose high-water mark the fork starts afresh) while it
// reads fd with options, in KiB, or -1 if that is not known.
long added_peak_kib(int fd, const ConversionOptions& options,
                    std::int64_t* samples) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    const long start = status_kib("VmRSS");
    const SoundResult r = read_sound(fd, "x", options);
    long values[2] = {-1,
                      r.ok() ? static_cast<long>(sample_count(r.sound)) : -1};
    const long peak = status_kib("VmHWM");
    if (start >= 0 && peak >= 0) values[0] = peak - start;
    const ssize_t put = ::write(report[1], values, sizeof values);
    ::_exit(put == sizeof values ? 0 : 1);
  }
  ::close(report[1]);
  long values[2] = {-1, -1};
  const ssize_t got = pid > 0 ? ::read(report[0], values, sizeof values) : -1;
  ::close(report[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  if (got != sizeof values) return -1;
  *samples = values[1];
  return values[0];
}

// A long 16-bit sound, of which most is kept: memory holds the kept
// samples, a byte or (wide) two each, and a fixed amount, from a file and
// through a pipe alike: not both widths, nor the whole sound, nor a buffer
// grown by doubling (which holds 2^23 samples twice at its last step, for a
// part just past 2^23).
TEST(Decoding, MemoryHoldsTheKeptSamplesAndAFixedAmount) {
  constexpr std::int64_t kFrames = 12'000'000;  // about 9 minutes
  constexpr std::int64_t kKept = (std::int64_t{1} << 23) + (1 << 19);
  TempDir dir;
  {
    std::string data(static_cast<std::size_t>(2 * kFrames), '\0');
    for (std::int64_t j = 0; j < kFrames; ++j) {
      const auto v = static_cast<std::uint16_t>((j * 7919) % 30000 - 15000);
      data[2 * j] = static_cast<char>(v & 0xFF);
      data[2 * j + 1] = static_cast<char>(v >> 8);
    }
    write_file(dir.file("long.wav"), wav(1, 16, 1, 22050, data));
  }  // freed before the fork, whose pages count toward the child's peak
  for (const bool wide : {true, false}) {
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "wide, " : "bytes, ") +
                   (piped ? "pipe" : "file"));
      ConversionOptions o;
      o.wide = wide;
      o.to_s = static_cast<double>(kKept) / 22050;
      const int file = ::open(dir.file("long.wav").c_str(), O_RDONLY);
      ASSERT_GE(file, 0);
      int fd = file;
      pid_t feeder = -1;
      if (piped) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        feeder = ::fork();
        ASSERT_GE(feeder, 0);
        if (feeder == 0) {
          ::close(fds[0]);
          char block[1 << 16];
          ssize_t got = 0;
          while ((got = ::read(file, block, sizeof block)) > 0) {
            if (::write(fds[1], block, static_cast<std::size_t>(got)) != got) {
              ::_exit(1);
            }
          }
          ::_exit(got == 0 ? 0 : 1);
        }
        ::close(fds[1]);
        fd = fds[0];
      }
      std::int64_t samples = 0;
      const long added = added_peak_kib(fd, o, &samples);
      if (piped) {
        ::close(fd);
        int status = -1;
        ASSERT_EQ(::waitpid(feeder, &status, 0), feeder);
        EXPECT_EQ(status, 0);
      }
      ::close(file);
      ASSERT_GE(added, 0) << "no /proc/self/status";
      EXPECT_EQ(samples, kKept);
#if !defined(DODUDOV_ASAN) && !defined(DODUDOV_TSAN)  // their shadow counts
      // The other width as well would be 8.5 MiB more, a doubling buffer
      // 7.5 (bytes) or 15 MiB (wide), the doubles of the sound 92 MiB.
      EXPECT_LT(added * 1024, (wide ? 2 : 1) * kKept + (6L << 20))
          << added << " KiB";
#endif
    }
  }
}

// libsoxr's one-shot resampling of mono samples, high quality: what the
// streaming decoder must give.
std::vector<double> resampled(const std::vector<double>& mono, int from,
                              int to) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::vector<double> out(mono.size() * static_cast<std::size_t>(to) / from +
                          1000);
  std::size_t done = 0;
  EXPECT_EQ(soxr_oneshot(from, to, 1, mono.data(), mono.size(), nullptr,
                         out.data(), out.size(), &done, &io, &quality, nullptr),
            nullptr);
  out.resize(done);
  return out;
}

// The analysis rate: 0 keeps the sound's own (its samples exactly, none
// resampled) inside 8000..192000 and takes the nearest bound outside;
// any other rate is resampled to, unless the sound is at it already. A
// file and the same frames held in memory agree, bytes and wide alike.
TEST(AnalysisRate, NativeOrChosenRateTable) {
  struct Case {
    int file_rate;
    int option_rate;
    int analysis_rate;
  };
  for (const Case c :
       {Case{8000, 0, 8000}, Case{11025, 0, 11025}, Case{22050, 0, 22050},
        Case{44100, 0, 44100}, Case{48000, 0, 48000}, Case{96000, 0, 96000},
        Case{192000, 0, 192000}, Case{4000, 0, 8000}, Case{7999, 0, 8000},
        Case{192001, 0, 192000}, Case{384000, 0, 192000},
        Case{44100, 22050, 22050}, Case{48000, 44100, 44100},
        Case{44100, 44100, 44100}, Case{8000, 96000, 96000}}) {
    SCOPED_TRACE(std::to_string(c.file_rate) + "/s at " +
                 std::to_string(c.option_rate));
    constexpr int kFrames = 3000;
    std::vector<int> pcm;
    std::vector<double> mono;
    std::uint32_t state = 777;
    for (int j = 0; j < kFrames; ++j) {
      state = state * 1664525u + 1013904223u;
      pcm.push_back(static_cast<int>(state >> 19) - 4096 +
                    static_cast<int>(9000 * std::sin(j * 0.05)));
      mono.push_back(pcm.back() / 32768.0);
    }
    const std::vector<double> expected =
        c.file_rate == c.analysis_rate
            ? mono
            : resampled(mono, c.file_rate, c.analysis_rate);
    const std::string file = wav(1, 16, 1, c.file_rate, pcm16(pcm));
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "wide" : "bytes");
      ConversionOptions o;
      o.rate = c.option_rate;
      o.normalize = false;
      o.wide = wide;
      for (const SoundResult& r :
           {convert_sound_bytes(file, "in.wav", o),
            convert_samples(mono.data(), kFrames, 1, c.file_rate, o)}) {
        ASSERT_TRUE(r.ok()) << r.reason;
        EXPECT_EQ(r.sound.rate, c.analysis_rate);
        EXPECT_EQ(r.sound.info.rate, c.file_rate);
        EXPECT_EQ(r.sound.info.frames_read, kFrames);
        EXPECT_EQ(r.sound.info.samples,
                  static_cast<std::int64_t>(expected.size()));
        if (wide) {
          EXPECT_EQ(ints_of(r.sound.wide_samples), wide_of(expected));
        } else {
          EXPECT_EQ(bytes_of(r.sound.samples), bytes_of(expected));
        }
      }
    }
    // Unresampled, the 16-bit values come back as they were written.
    if (c.file_rate == c.analysis_rate) {
      EXPECT_EQ(wide_of(expected), pcm);
    }
  }
}

// The part kept counts in samples at the analysis rate: round(s * 48000),
// 590.4 and 2188.8 here (at 22050/s they would be 271 and 1005), the same
// for a file, frames held in memory and frames at that rate already.
TEST(AnalysisRate, TrimmingCountsAtTheAnalysisRate) {
  std::vector<int> pcm;
  std::vector<double> mono;
  for (int j = 0; j < 4000; ++j) {
    pcm.push_back((j * 7919) % 20000 - 10000);
    mono.push_back(pcm.back() / 32768.0);
  }
  ConversionOptions o;
  o.rate = 0;
  o.wide = true;
  o.normalize = false;
  o.from_s = 0.0123;
  o.to_s = 0.0456;
  const std::vector<int> kept(pcm.begin() + 590, pcm.begin() + 2189);
  for (const SoundResult& r :
       {convert_sound_bytes(wav(1, 16, 1, 48000, pcm16(pcm)), "in.wav", o),
        convert_samples(mono.data(), 4000, 1, 48000, o),
        convert_frames(mono.data(), 4000, 1, 48000, o)}) {
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.sound.rate, 48000);
    EXPECT_EQ(ints_of(r.sound.wide_samples), kept);
    EXPECT_EQ(r.sound.info.samples, 2189 - 590);
  }
  const SampleRange range = trimmed_range(4000, 48000, o);
  EXPECT_EQ(range.begin, 590);
  EXPECT_EQ(range.end, 2189);
}

// Raw input is the analyser's own bytes at 22050/s, whatever rate is
// asked for: kept, trimmed and reported at that rate, from memory and from
// a descriptor.
TEST(AnalysisRate, RawInputIsAt22050) {
  const std::string noise = noise_bytes(3000, 11, true);
  ConversionOptions o;
  o.raw = true;
  o.rate = 0;
  o.from_s = 0.01;
  o.to_s = 0.1;
  TempDir dir;
  write_file(dir.file("in.raw"), noise);
  const int fd = ::open(dir.file("in.raw").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const SoundResult from_fd = read_sound(fd, "in.raw", o);
  ::close(fd);
  for (const SoundResult& r :
       {convert_sound_bytes(noise, "in.raw", o), from_fd}) {
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.sound.rate, 22050);
    EXPECT_EQ(r.sound.info.rate, 22050);
    EXPECT_EQ(bytes_of(r.sound.samples), noise.substr(221, 2205 - 221));
  }
  // As the front ends learn it before they read.
  for (const int rate : {0, 22050, 48000}) {
    o.rate = rate;
    EXPECT_EQ(analysis_rate(44100, o), 22050);
  }
}

}  // namespace
}  // namespace dodudov::testing
