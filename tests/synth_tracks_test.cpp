// dodudov-synth on tracks CSVs: the real program, its sound files read back
// with libsndfile and compared with sines computed here.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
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
  char row[2000];  // magnitudes up to the largest double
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

// The rows of csv's first track renumbered as track number, for a CSV of
// several tracks.
std::string as_track(const std::string& csv, int number) {
  std::string rows;
  for (std::size_t at = csv.find('\n') + 1; at < csv.size();) {
    const std::size_t end = csv.find('\n', at);
    rows += std::to_string(number);
    rows.append(csv, csv.find(',', at), end + 1 - csv.find(',', at));
    at = end + 1;
  }
  return rows;
}

// A CSV of one track from 0 to last seconds, of two points.
std::string two_points(const std::string& last) {
  return "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
         "0,0,100,0.5,-6.021,0\n0," +
         last + ",100,0.5,-6.021,0\n";
}

TEST(SynthTracks, RefusesASoundLongerThanADay) {
  TempDir dir;
  struct Case {
    std::string last;
    std::vector<std::string> options;
    std::string seconds;
  };
  const Case cases[] = {
      {"1e15", {}, "1e+15"},
      {"1000000000000000", {"--rate", "768000"}, "1e+15"},
      {"100000", {}, "100000.005"},
      {"86400", {"--rate", "1000"}, "86400.005"},
      {"864.1", {"--time-scale", "100"}, "86410.005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    write_file(dir.file("long.csv"), two_points(c.last));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {dir.file("long.csv"), dir.file("l.wav")});
    const ProgramResult r = run_program(kSynth, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dodudov-synth: " + dir.file("long.csv") +
                         ": the sound would last " + c.seconds +
                         " s, more than the 86400 that can be played\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("l.wav")));
  }
}

TEST(SynthTracks, MemoryFollowsTheInputNotTheLengthOfTheSound) {
  // Three minutes of a WAV are 16 MB; it is encoded a block at a time into
  // the output, here /dev/null, and never held whole. Four threads, whose
  // blocks take half a megabyte, on any machine.
  if (kSanitized) GTEST_SKIP() << "sanitizers change the memory a run takes";
  TempDir dir;
  write_file(dir.file("long.csv"), two_points("180"));
  std::filesystem::create_symlink("/dev/null", dir.file("l.wav"));
  const ProgramResult r = run_program(
      "/bin/sh", {"-c", "OMP_NUM_THREADS=4 exec \"$0\" \"$1\" \"$2\"", kSynth,
                  dir.file("long.csv"), dir.file("l.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.max_rss_kib, 14 * 1024);
  // No percentage where standard error is no terminal, however long.
  EXPECT_EQ(r.err, "");
}

TEST(SynthTracks, AWavThroughAPipeIsWhole) {
  // A pipe cannot be sought on to complete the header: the sound goes
  // through a temporary file, and comes out as it is written to a file.
  TempDir dir;
  const std::string csv = dir.file("steady.csv");
  write_file(csv, steady_csv(440, 0.5) + as_track(steady_csv(1234.5, 0.25), 1));
  for (const char* name : {"s.wav", "s.flac", "s.raw"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run_program(kSynth, {csv, dir.file(name)}).status, 0);
    const std::string piped = dir.file(std::string("piped-") + name);
    std::filesystem::create_symlink("/dev/stdout", piped);
    const ProgramResult r = run_program(kSynth, {csv, piped});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir.file(name)));
  }
}

TEST(SynthTracks, AFailedWriteToAPipeOrADeviceIsNamed) {
  // Five seconds, more than a pipe holds: the reader of the pipe is gone
  // (and SIGPIPE ignored), and /dev/full takes nothing.
  TempDir dir;
  write_file(dir.file("long.csv"), two_points("5"));
  std::filesystem::create_symlink("/dev/stdout", dir.file("pipe.wav"));
  std::filesystem::create_symlink("/dev/full", dir.file("full.wav"));
  const ProgramResult piped = run_program(
      "/bin/sh", {"-c", "trap '' PIPE; \"$0\" \"$1\" \"$2\" | true", kSynth,
                  dir.file("long.csv"), dir.file("pipe.wav")});
  EXPECT_EQ(piped.err, "dodudov-synth: cannot write " + dir.file("pipe.wav") +
                           ": Broken pipe\n");
  const ProgramResult full =
      run_program(kSynth, {dir.file("long.csv"), dir.file("full.wav")});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "dodudov-synth: cannot write " + dir.file("full.wav") +
                          ": No space left on device\n");
}

TEST(SynthTracks, AWavPast4GiBIsRefusedBeforeItIsMade) {
  // A WAV's sizes are 32-bit: the RIFF chunk, 36 bytes and the samples
  // padded to an even length, holds at most 2^32 - 1 bytes. Here one byte
  // more: 1073741815 samples of 4 bytes, and 4294967259 of one, padded.
  TempDir dir;
  const std::string csv = dir.file("long.csv");
  struct Case {
    std::string last;
    std::string bits;
    std::string bytes;
  };
  for (const Case& c : {Case{"1398.09632032", "32", "4294967260"},
                        Case{"5592.4002845052083", "8", "4294967259"}}) {
    SCOPED_TRACE(c.bits);
    write_file(csv, two_points(c.last));
    const ProgramResult r = run_program(
        kSynth, {"--rate", "768000", "--bits", c.bits, csv, dir.file("l.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dodudov-synth: cannot write " + dir.file("l.wav") +
                         ": its " + c.bytes +
                         " bytes of samples do not fit in a WAV, which holds "
                         "4 GiB; .flac and .raw hold any length, or fewer "
                         "--bits or a lower --rate take less\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("l.wav")));
  }
}

TEST(SynthTracks, AnyFiniteMagnitudesFitFullScale) {
  TempDir dir;
  const auto play = [&](double magnitude) {
    write_file(dir.file("m.csv"), steady_csv(440, magnitude) +
                                      as_track(steady_csv(440, magnitude), 1));
    const ProgramResult r =
        run_program(kSynth, {dir.file("m.csv"), dir.file("m.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    return read_file(dir.file("m.wav"));
  };
  // 1.5 in all is scaled down to full scale; magnitudes a power of two
  // apart give the same bytes however large.
  const std::string loud = play(0.75);
  EXPECT_EQ(play(std::ldexp(0.75, 1020)), loud);
  play(1.7e308);
  const Sound s = read_sound(dir.file("m.wav"));
  EXPECT_LT(error_from_steady(s, 440, 1.0), 1.0 / 32767 + 1e-5);
}

TEST(SynthTracks, TracksAboveTheNyquistAreLeftOutWithAWord) {
  TempDir dir;
  const std::string low = steady_csv(440, 0.25);
  write_file(dir.file("low.csv"), low);
  const std::string csv = dir.file("high.csv");
  write_file(csv, low + as_track(steady_csv(5000, 0.25), 1) +
                      as_track(steady_csv(3000, 0.25), 2));
  // At 8000/s the track at 5000 Hz is left out, those at 440 and 3000 Hz
  // played; an octave up only the one at 440 Hz is left.
  struct Run {
    std::vector<std::string> options;
    std::string expected;  // a CSV of the tracks that sound
    std::string message;
  };
  const Run runs[] = {
      {{"--rate", "8000"},
       low + as_track(steady_csv(3000, 0.25), 1),
       "1 track reaches 4000 Hz or above, the Nyquist frequency at 8000/s"},
      {{"--rate", "8001", "--pitch-scale", "2"},
       low,
       "2 tracks reach 4000.5 Hz or above, the Nyquist frequency at 8001/s"},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.message);
    write_file(dir.file("expected.csv"), run.expected);
    std::vector<std::string> args = run.options;
    args.insert(args.end(), {dir.file("expected.csv"), dir.file("e.wav")});
    ASSERT_EQ(run_program(kSynth, args).status, 0);
    args = run.options;
    args.insert(args.end(), {csv, dir.file("h.wav")});
    const ProgramResult r = run_program(kSynth, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "dodudov-synth: " + csv + ": " + run.message +
                         ": those parts are not played\n");
    EXPECT_EQ(read_file(dir.file("h.wav")), read_file(dir.file("e.wav")));
  }
}

// The magnitude of the samples' Hann-windowed DFT at f, n samples about
// time t.
double dft_at(const Sound& s, double t, double f, int n = 512) {
  const int rate = s.info.samplerate;
  const auto first = static_cast<std::ptrdiff_t>(std::lround(t * rate)) - n / 2;
  double re = 0;
  double im = 0;
  for (int k = 0; k < n; ++k) {
    const std::size_t j = static_cast<std::size_t>(first + k);
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / n);
    const double phase = 2 * M_PI * f * static_cast<double>(j) / rate;
    re += w * s.samples[j] * std::cos(phase);
    im -= w * s.samples[j] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// The frequency, to 10 Hz, at which that DFT is largest.
double peak_at(const Sound& s, double t) {
  double best = 0;
  double at = 0;
  for (double f = 50; f < s.info.samplerate / 2.0; f += 10) {
    const double m = dft_at(s, t, f);
    if (m > best) {
      best = m;
      at = f;
    }
  }
  return at;
}

TEST(SynthTracks, AGlidePastTheNyquistFadesOutRatherThanAliases) {
  // 8000 Hz up to 16000 Hz from 0.1 s to 0.6 s, at 16000 Hz a second.
  const auto frequency = [](double t) { return 8000 + 16000 * (t - 0.1); };
  std::string text =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n";
  char row[200];
  for (int k = 0; k <= 50; ++k) {
    const double time = 0.1 + k * 0.01;
    const double theta =
        2 * M_PI * (8000 * (time - 0.1) + 8000 * (time - 0.1) * (time - 0.1));
    std::snprintf(row, sizeof row, "0,%.6f,%.4f,0.500000000,-6.021,%.3f\n",
                  time, frequency(time),
                  std::remainder(theta, 2 * M_PI) * 180 / M_PI);
    text += row;
  }
  TempDir dir;
  const std::string csv = dir.file("glide.csv");
  write_file(csv, text);
  // At 44100/s all of it is played, without a word: the spectrum's peak
  // follows the glide.
  ProgramResult r = run_program(kSynth, {csv, dir.file("wide.wav")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Sound wide = read_sound(dir.file("wide.wav"));
  ASSERT_EQ(wide.info.samplerate, 44100);
  for (const double t : {0.15, 0.25, 0.35, 0.45, 0.55}) {
    EXPECT_NEAR(peak_at(wide, t), frequency(t), 100) << t;
  }
  // At 22050/s it is played up to where it reaches 11025 Hz, at 0.2890625
  // s, and is silent after: nothing comes back at 22050 Hz less its
  // frequency.
  r = run_program(kSynth, {"--rate", "22050", csv, dir.file("narrow.wav")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "dodudov-synth: " + csv +
                       ": 1 track reaches 11025 Hz or above, the Nyquist "
                       "frequency at 22050/s: those parts are not played\n");
  const Sound narrow = read_sound(dir.file("narrow.wav"));
  ASSERT_EQ(narrow.info.samplerate, 22050);
  ASSERT_EQ(narrow.samples.size(), wide.samples.size() / 2 + 1);
  for (const double t : {0.15, 0.2, 0.25}) {
    EXPECT_NEAR(peak_at(narrow, t), frequency(t), 100) << t;
    EXPECT_GT(dft_at(narrow, t, frequency(t)), 20) << t;
  }
  for (const double t : {0.35, 0.45, 0.55}) {
    EXPECT_LT(dft_at(narrow, t, 22050 - frequency(t)), 1e-9) << t;
  }
  for (std::size_t j = 0; j < narrow.samples.size(); ++j) {
    if (static_cast<double>(j) / 22050 >= 0.2890625) {
      ASSERT_EQ(narrow.samples[j], 0) << j;
    }
  }
}

TEST(SynthTracks, NamesTheFilesOfTracksItDoesNotRead) {
  TempDir dir;
  const std::string golden = std::string(DODUDOV_SOURCE_DIR) + "/tests/golden/";
  const std::pair<std::string, std::string> cases[] = {
      {read_file(golden + "tracks-wobbling.json"), "a tracks JSON"},
      {"\xEF\xBB\xBF" + read_file(golden + "tracks-wobbling.json"),
       "a tracks JSON"},
      {read_file(golden + "chord-peaks-frames.json"), "a partials JSON"},
      {"par-text-partials-format\npoint-type time frequency amplitude\n"
       "partials-count 0\npartials-data\n",
       "SPEAR text"},
      {std::string("SDIF\0\0\0\x08\0\0\0\x03\0\0\0\x01", 16), "an SDIF file"},
  };
  for (const auto& [bytes, name] : cases) {
    SCOPED_TRACE(name);
    write_file(dir.file("in"), bytes);
    // The options of tracks do not change what is said.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{},
          std::vector<std::string>{"--rate=8000"}}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {dir.file("in"), dir.file("out.wav")});
      const ProgramResult r = run_program(kSynth, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "dodudov-synth: " + dir.file("in") + ": " + name +
                           ", which dodudov-synth does not read; it reads a "
                           "tracks CSV, a partials CSV or a partial list\n");
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    }
  }
}

TEST(SynthTracks, EndlessTracksAreRefusedBeforeTheyTakeTheMemory) {
  if (kSanitized) GTEST_SKIP() << "the address space limit needs a plain build";
  TempDir dir;
  RunOptions options;
  options.address_space_limit = std::uint64_t{1} << 29;
  // A header, then a line without end: refused once it passes 4096 bytes.
  const ProgramResult zeros = run_program(
      "/bin/sh",
      {"-c", "{ echo \"$1\"; cat /dev/zero; } | \"$2\" /dev/stdin \"$3\"", "sh",
       "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg", kSynth,
       dir.file("z.wav")},
      options);
  EXPECT_EQ(zeros.status, 1);
  EXPECT_EQ(zeros.err,
            "dodudov-synth: /dev/stdin:2: not a tracks CSV: line longer than "
            "4096 bytes\n");
  // Endless rows, each a track of its own: what the memory cannot hold is
  // said, not aborted on.
  const ProgramResult rows = run_program(
      "/bin/sh",
      {"-c",
       "{ echo \"$1\"; awk 'BEGIN { for (i = 0; ; i++) print i "
       "\",0,440,1,0,0\" "
       "}'; } | \"$2\" /dev/stdin \"$3\"",
       "sh", "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg",
       kSynth, dir.file("r.wav")},
      options);
  EXPECT_EQ(rows.status, 1);
  EXPECT_EQ(rows.err, "dodudov-synth: not enough memory\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("z.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("r.wav")));
}

TEST(SynthTracks, AFullFileSystemIsNamedAndLeavesNothing) {
  // The sound is encoded straight into the temporary file: a write that
  // fails there gives the system's reason. Needs a small file system of its
  // own, mounted in a private mount namespace.
  const std::string unshare = "/usr/bin/unshare";
  if (geteuid() != 0 || access(unshare.c_str(), X_OK) != 0 ||
      run_program(unshare, {"-m", "true"}).status != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root and "
                    "mount namespaces)";
  }
  TempDir dir;
  // Five seconds: more than the file system holds in any of the formats.
  write_file(dir.file("steady.csv"), two_points("5"));
  ASSERT_EQ(mkdir(dir.file("small").c_str(), 0755), 0);
  for (const char* name : {"s.wav", "s.flac", "s.raw"}) {
    SCOPED_TRACE(name);
    const std::string out = dir.file("small/") + name;
    const ProgramResult r = run_program(
        unshare,
        {"-m", "/bin/sh", "-c",
         "mount -t tmpfs -o size=16k none \"$1\" && \"$2\" \"$3\" "
         "\"$4\"; s=$?; printf '%s ' $s; ls -A \"$1\"",
         "sh", dir.file("small"), kSynth, dir.file("steady.csv"), out});
    EXPECT_EQ(r.err, "dodudov-synth: cannot write " + out +
                         ": No space left on device\n");
    EXPECT_EQ(r.out, "1 ");
  }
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
