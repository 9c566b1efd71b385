// dodudov-synth on tracks CSVs: the real program, its sound files read back
// with libsndfile and compared with sines computed here.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSynth = DODUDOV_SYNTH;

// A tracks CSV of one steady track, 0.5 sin(30 deg + 2 pi f (t - 0.1)) from
// 0.1 s to 0.6 s, a point every 10 ms, its numbers written as the writer
// writes them.
std::string steady_csv(double f, double magnitude, int tracks = 1) {
  std::string text =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n";
  char row[200];
  for (int t = 0; t < tracks; ++t) {
    for (int k = 0; k <= 50; ++k) {
      const double time = 0.1 + k * 0.01;
      const double phase =
          std::remainder(M_PI / 6 + 2 * M_PI * f * (time - 0.1), 2 * M_PI) *
          180 / M_PI;
      std::snprintf(row, sizeof row, "%d,%.6f,%.4f,%.9f,%.3f,%.3f\n", t, time,
                    f, magnitude, 20 * std::log10(magnitude), phase);
      text += row;
    }
  }
  return text;
}

double steady(double f, double magnitude, double t) {
  return magnitude * std::sin(M_PI / 6 + 2 * M_PI * f * (t - 0.1));
}

struct Sound {
  SF_INFO info{};
  std::vector<double> samples;
};

Sound read_sound(const std::string& path, const SF_INFO* raw = nullptr) {
  Sound s;
  if (raw != nullptr) s.info = *raw;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &s.info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  if (f == nullptr) return s;
  s.samples.resize(static_cast<std::size_t>(s.info.frames));
  sf_read_double(f, s.samples.data(), s.info.frames);
  sf_close(f);
  return s;
}

// The largest difference from the steady sine over the track's span.
double error_from_steady(const Sound& s, double f, double magnitude,
                         double pitch = 1) {
  double worst = 0;
  const int rate = s.info.samplerate;
  for (auto j = static_cast<std::size_t>(std::ceil(0.1 * rate));
       j <= static_cast<std::size_t>(0.6 * rate) && j < s.samples.size(); ++j) {
    const double t = static_cast<double>(j) / rate;
    worst = std::max(worst,
                     std::fabs(s.samples[j] - steady(f * pitch, magnitude, t)));
  }
  return worst;
}

TEST(SynthTracks, WavFlacAndRawMatchTheSine) {
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5));
  // The phases in the CSV are rounded to 0.0005 degrees, 4.4e-6 of the
  // amplitude of 0.5; each format adds its quantisation.
  struct Case {
    std::string name;
    std::vector<std::string> options;
    int rate;
    int format;
    double tolerance;
  };
  const Case cases[] = {
      {"s.wav",
       {},
       44100,
       SF_FORMAT_WAV | SF_FORMAT_PCM_16,
       1.0 / 32767 + 5e-6},
      {"s.WAV",
       {"--bits", "24"},
       44100,
       SF_FORMAT_WAV | SF_FORMAT_PCM_24,
       1e-5},
      {"s.flac",
       {"--rate=48000", "--bits=24"},
       48000,
       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
       1e-5},
      {"s.wav",
       {"--bits", "32", "--rate", "96000"},
       96000,
       SF_FORMAT_WAV | SF_FORMAT_PCM_32,
       5e-6},
      {"s.wav",
       {"--bits", "8"},
       44100,
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
       1.0 / 127 + 5e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.push_back(csv);
    args.push_back(dir.file(c.name));
    const ProgramResult r = run_program(kSynth, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const Sound s = read_sound(dir.file(c.name));
    EXPECT_EQ(s.info.samplerate, c.rate);
    EXPECT_EQ(s.info.channels, 1);
    EXPECT_EQ(s.info.format, c.format);
    // To the end of the 5 ms fade after 0.6 s.
    EXPECT_EQ(s.info.frames,
              static_cast<sf_count_t>(std::floor(0.605 * c.rate)) + 1);
    EXPECT_LT(error_from_steady(s, 440, 0.5), c.tolerance);
  }
}

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) {
    v = (v << 8) |
        static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  }
  return v;
}

TEST(SynthTracks, WavHeaderHoldsTheSizes) {
  // Readers that trust the header, unlike libsndfile, need the RIFF and data
  // sizes that the header is completed with once the samples are written.
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5));
  ASSERT_EQ(run_program(kSynth, {csv, dir.file("s.wav")}).status, 0);
  const std::string b = read_file(dir.file("s.wav"));
  const std::size_t frames = static_cast<std::size_t>(0.605 * 44100) + 1;
  ASSERT_EQ(b.size(), 44 + 2 * frames);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16U);          // fmt chunk size
  EXPECT_EQ(le32(b, 20), 0x00010001U);  // PCM, one channel
  EXPECT_EQ(le32(b, 24), 44100U);       // samples per second
  EXPECT_EQ(le32(b, 28), 2U * 44100);   // bytes per second
  EXPECT_EQ(le32(b, 32), 0x00100002U);  // 2 bytes a frame, 16 bits
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(le32(b, 40), 2 * frames);
}

TEST(SynthTracks, RawIsLittleEndianSigned) {
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5));
  ASSERT_EQ(run_program(kSynth, {csv, dir.file("s.raw")}).status, 0);
  const std::string bytes = read_file(dir.file("s.raw"));
  ASSERT_EQ(bytes.size(), 2 * (static_cast<std::size_t>(0.605 * 44100) + 1));
  // Sample 8820 (0.2 s): 0.5 sin(30 deg + 2 pi 44) = 0.25, 8191.75 of 32767.
  const auto lo = static_cast<unsigned char>(bytes[2 * 8820]);
  const auto hi = static_cast<unsigned char>(bytes[2 * 8820 + 1]);
  const auto v = static_cast<std::int16_t>(lo | (hi << 8));
  EXPECT_NEAR(v, 0.25 * 32767, 1.5);
  // At 8 bits, unsigned: 128 is silence.
  ASSERT_EQ(run_program(kSynth, {"--bits", "8", csv, dir.file("u.raw")}).status,
            0);
  const std::string u = read_file(dir.file("u.raw"));
  EXPECT_EQ(static_cast<unsigned char>(u[0]), 128);
  EXPECT_NEAR(static_cast<unsigned char>(u[8820]), 128 + 0.25 * 127, 1);
}

TEST(SynthTracks, TimeAndPitchScale) {
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5));
  ASSERT_EQ(
      run_program(kSynth, {"--time-scale", "2", csv, dir.file("t.wav")}).status,
      0);
  EXPECT_EQ(read_sound(dir.file("t.wav")).info.frames,
            static_cast<sf_count_t>(std::floor(1.205 * 44100)) + 1);
  for (const std::vector<std::string>& pitch :
       {std::vector<std::string>{"--pitch-scale", "1.5"},
        std::vector<std::string>{"--cents=701.955000865"}}) {
    std::vector<std::string> args = pitch;
    args.push_back(csv);
    args.push_back(dir.file("p.wav"));
    ASSERT_EQ(run_program(kSynth, args).status, 0);
    const Sound s = read_sound(dir.file("p.wav"));
    EXPECT_EQ(s.info.frames,
              static_cast<sf_count_t>(std::floor(0.605 * 44100)) + 1);
    // From the first point's phase on, the sine a fifth up.
    EXPECT_LT(error_from_steady(s, 440, 0.5, 1.5), 1.0 / 32767 + 1e-5);
  }
}

TEST(SynthTracks, LoudSumIsScaledToFit) {
  TempDir dir;
  const std::string csv = dir.file("loud.csv");
  // Two tracks of the same sine, 0.75 each: 1.5 in all.
  write_file(csv, steady_csv(440, 0.75, 2));
  ASSERT_EQ(run_program(kSynth, {csv, dir.file("l.wav")}).status, 0);
  const Sound s = read_sound(dir.file("l.wav"));
  double peak = 0;
  for (double v : s.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 1, 1e-4);
  EXPECT_LT(error_from_steady(s, 440, 1.0), 1.0 / 32767 + 1e-5);
}

TEST(SynthTracks, ThreadsDoNotChangeTheBytes) {
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  std::string text = steady_csv(440, 0.2);
  // A second track at another frequency, so that the blocks add two.
  const std::string other = steady_csv(1234.5, 0.1);
  for (std::size_t at = other.find('\n') + 1; at < other.size();) {
    const std::size_t end = other.find('\n', at);
    text += '1';
    text.append(other, at + 1, end - at);
    at = end + 1;
  }
  write_file(csv, text);
  std::string first;
  for (const char* threads : {"1", "3", "8"}) {
    ::setenv("OMP_NUM_THREADS", threads, 1);
    const ProgramResult r = run_program(kSynth, {csv, dir.file("x.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = read_file(dir.file("x.wav"));
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << threads;
  }
  ::unsetenv("OMP_NUM_THREADS");
}

TEST(SynthTracks, FromAPipe) {
  TempDir dir;
  RunOptions options;
  options.stdin_is_pipe = true;
  options.stdin_data = steady_csv(440, 0.5);
  const ProgramResult r =
      run_program(kSynth, {"/dev/stdin", dir.file("p.wav")}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(error_from_steady(read_sound(dir.file("p.wav")), 440, 0.5),
            1.0 / 32767 + 5e-6);
}

TEST(SynthTracks, EndlessInputIsRefusedAtItsFirstLine) {
  // Only the first line is needed to tell the formats apart: /dev/zero is no
  // partial list, and is not read to an end it does not have.
  if (kSanitized) GTEST_SKIP() << "the address space limit needs a plain build";
  TempDir dir;
  RunOptions options;
  options.address_space_limit = std::uint64_t{1} << 30;
  const ProgramResult r =
      run_program(kSynth, {"/dev/zero", dir.file("z.raw")}, options);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/dev/zero:1: not a partial list"), std::string::npos)
      << r.err;
}

TEST(SynthTracks, WrongUseIsRefused) {
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5));
  const std::string list =
      std::string(DODUDOV_SOURCE_DIR) + "/tests/golden/chord-40.txt";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{csv, dir.file("s.mp3")}, 2, "cannot tell the format of"},
      {{csv, dir.file("noextension")}, 2, "cannot tell the format of"},
      {{"--bits", "32", csv, dir.file("s.flac")}, 2, "with 32 bits"},
      {{"--bits", "12", csv, dir.file("s.wav")}, 2, "bad --bits '12'"},
      {{"--rate", "44.1", csv, dir.file("s.wav")}, 2, "bad --rate '44.1'"},
      {{"--rate", csv, dir.file("s.wav")}, 2, "bad --rate"},
      {{csv, dir.file("s.wav"), "--rate"}, 2, "--rate needs a value"},
      {{"--time-scale", "0", csv, dir.file("s.wav")}, 2, "bad --time-scale"},
      {{"--time-scale", "2x", csv, dir.file("s.wav")}, 2, "bad --time-scale"},
      {{csv, dir.file("wav")}, 2, "cannot tell the format of"},
      // -h among other words is a word, as it was before the options.
      {{"-h", csv, "x"}, 2, "bad duration 'x'"},
      {{"--pitch-scale=-1", csv, dir.file("s.wav")}, 2, "bad --pitch-scale"},
      {{"--cents", "5000", csv, dir.file("s.wav")}, 2, "bad --cents"},
      {{"--cents", "10", "--pitch-scale", "2", csv, dir.file("s.wav")},
       2,
       "the pitch is given twice"},
      {{"--pitch-scale", "2", "--cents", "10", csv, dir.file("s.wav")},
       2,
       "the pitch is given twice"},
      {{"--fade", "3", csv, dir.file("s.wav")}, 2, "unknown option '--fade'"},
      {{csv, dir.file("s.wav"), "2"}, 2, "plays for its own length"},
      {{"--rate", "8000", list, dir.file("s.raw")}, 2, "tracks CSV only"},
  };
  for (const Case& c : cases) {
    const ProgramResult r = run_program(kSynth, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A faulty row: the file and line, status 1, no output.
  const std::string bad = dir.file("bad.csv");
  write_file(bad, steady_csv(440, 0.5) + "0,0.1,440,1,0,0\n");
  const ProgramResult r = run_program(kSynth, {bad, dir.file("b.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(bad + ":53: not a tracks CSV: time_s does not ascend"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("b.wav")));
}

}  // namespace
}  // namespace dodudov::testing
