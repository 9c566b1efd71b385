// dodudov-partials at the sound's own rate: tones near 20 Hz and near the
// Nyquist frequency at every rate it takes, --rate 22050 against the bytes
// that the analysis gave when it always resampled to 22050/s, the analysis
// rate in the JSON, and a glide above 11025 Hz tracked and played back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kPartials = DODUDOV_PARTIALS;
const std::string kSynth = DODUDOV_SYNTH;

constexpr double kPi = 3.14159265358979323846;

struct Tone {
  double hz;
  double amplitude;  // of full scale, 32768
  double phase;
};

// A 16-bit mono WAV of tones: sample j is round(32768 sum a sin(2 pi f j /
// rate + phase)).
std::string tones_wav(int rate, std::int64_t n,
                      const std::vector<Tone>& tones) {
  std::vector<int> values;
  values.reserve(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    double x = 0;
    for (const Tone& t : tones) {
      x += t.amplitude *
           std::sin(2 * kPi * t.hz * static_cast<double>(j) / rate + t.phase);
    }
    values.push_back(static_cast<int>(std::lround(32768 * x)));
  }
  return wav(1, 16, 1, rate, pcm16(values));
}

struct Row {
  double time_s;
  double frequency_hz;
  double magnitude;
};

// time_s, frequency_hz and magnitude of a spectrum CSV (columns 0, 1, 3)
// or of a tracks CSV (columns 1, 2, 3).
std::vector<Row> rows_of(const std::string& csv, bool tracks) {
  std::vector<Row> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) {
      cells.push_back(cell);
    }
    const std::size_t t = tracks ? 1 : 0;
    rows.push_back(
        {std::stod(cells[t]), std::stod(cells[t + 1]), std::stod(cells[3])});
  }
  return rows;
}

const Row* nearest(const std::vector<Row>& rows, double hz) {
  const Row* best = nullptr;
  for (const Row& r : rows) {
    if (best == nullptr ||
        std::fabs(r.frequency_hz - hz) < std::fabs(best->frequency_hz - hz)) {
      best = &r;
    }
  }
  return best;
}

// A quarter of a second (one frame of the whole input) at each rate, with a
// tone just above 20 Hz and one just below the Nyquist frequency: both come
// out within 0.01 Hz and 0.1 dB, and no bin lies past rate / 2.
TEST(FullBand, TonesNearBothEndsOfEveryRate) {
  for (const int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
    SCOPED_TRACE(rate);
    const double high = rate / 2.0 - 61.37;
    const std::vector<Tone> tones = {{27.31, 0.3, 0.4}, {high, 0.2, 1.9}};
    TempDir dir;
    write_file(dir.file("in.wav"), tones_wav(rate, rate / 4, tones));
    const ProgramResult r = run_program(
        kPartials,
        {"-q", "-p", "-f", "csv", "--no-normalize", dir.file("in.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Row> rows = rows_of(r.out, false);
    for (const Tone& t : tones) {
      const Row* p = nearest(rows, t.hz);
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(p->frequency_hz, t.hz, 0.01);
      EXPECT_NEAR(20 * std::log10(p->magnitude / t.amplitude), 0, 0.1);
    }
    const ProgramResult all = run_program(
        kPartials, {"-q", "-f", "csv", "--min-db", "-inf", dir.file("in.wav")});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::vector<Row> bins = rows_of(all.out, false);
    ASSERT_EQ(bins.size(), static_cast<std::size_t>(rate / 2 - 19));
    EXPECT_EQ(bins.front().frequency_hz, 20);
    EXPECT_EQ(bins.back().frequency_hz, rate / 2);
  }
}

// tones-44100.wav (tests/data) through the analysis of 22050/s samples that
// the program made of every sound before it analysed at the sound's own
// rate: --rate 22050 gives those very bytes.
TEST(FullBand, Rate22050GivesTheBytesOfTheResampledAnalysis) {
  const std::string wav = kSource + "/tests/data/tones-44100.wav";
  struct Case {
    std::vector<std::string> args;
    const char* golden;
  };
  for (const Case& c :
       {Case{{"-p", "-f", "csv", "--frames", "100", "--hop", "50"},
             "tones-44100-at-22050-frames.csv"},
        Case{{"--tracks"}, "tones-44100-at-22050-tracks.csv"}}) {
    std::vector<std::string> args = {"-q", "--rate", "22050"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(wav);
    const ProgramResult r = run_program(kPartials, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(kSource + "/tests/golden/" + c.golden))
        << c.golden;
  }
}

// The same file at its own rate holds the 14 kHz tone that 22050/s cannot,
// and the JSON says which rate the analysis ran at beside the file's.
TEST(FullBand, TheOwnRateKeepsTheTopOctaveAndTheJsonSaysSo) {
  const std::string wav = kSource + "/tests/data/tones-44100.wav";
  struct Case {
    std::vector<std::string> args;
    const char* analysis_rate;
    bool top_octave;
  };
  for (const Case& c :
       {Case{{}, "\"analysis_rate\":44100", true},
        Case{{"--rate", "22050"}, "\"analysis_rate\":22050", false},
        Case{{"--rate", "32000"}, "\"analysis_rate\":32000", true},
        Case{{"-m", "sine"}, "\"analysis_rate\":22050", false}}) {
    std::vector<std::string> args = {"-q", "-f", "json"};
    if (c.args.empty() || c.args[0] != "-m") args.push_back("-p");
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(wav);
    const ProgramResult r = run_program(kPartials, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"rate\":44100," + std::string(c.analysis_rate)),
              std::string::npos)
        << r.out.substr(0, 200);
    EXPECT_EQ(r.out.find("\"frequency_hz\":14000.0000,") != std::string::npos,
              c.top_octave)
        << c.analysis_rate;
  }
}

// A sound whose rate the analysis does not take is resampled to the nearer
// of its bounds, and the program says so.
TEST(FullBand, ARateOutsideTheAnalysedOnesIsResampledWithANote) {
  struct Case {
    int rate;
    int analysed;
  };
  for (const Case& c : {Case{4000, 8000}, Case{384000, 192000}}) {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    write_file(in, tones_wav(c.rate, c.rate / 4, {{1000, 0.3, 0}}));
    const ProgramResult r =
        run_program(kPartials, {"-q", "-p", "-f", "json", in});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "dodudov-partials: note: " + in + " is at " +
                         std::to_string(c.rate) +
                         "/s, outside the rates analysed (8000..192000): "
                         "resampled to " +
                         std::to_string(c.analysed) + "/s\n");
    EXPECT_NE(r.out.find("\"analysis_rate\":" + std::to_string(c.analysed)),
              std::string::npos);
    // Asked for, the rate is the user's: nothing to say.
    const ProgramResult asked = run_program(
        kPartials, {"-q", "-p", "-f", "csv", "--rate", "22050", in});
    ASSERT_EQ(asked.status, 0) << asked.err;
    EXPECT_EQ(asked.err, "");
  }
}

// Instantaneous frequency from the zero crossings of samples [from, to) of
// a 16-bit WAV's data.
double crossing_hz(const std::string& wav_bytes, int rate, std::int64_t from,
                   std::int64_t to) {
  const std::size_t data = wav_bytes.find("data") + 8;
  const auto sample = [&](std::int64_t j) {
    const std::size_t at = data + 2 * static_cast<std::size_t>(j);
    return static_cast<std::int16_t>(
        static_cast<std::uint8_t>(wav_bytes[at]) |
        (static_cast<std::uint8_t>(wav_bytes[at + 1]) << 8));
  };
  double first = -1;
  double last = -1;
  int crossings = 0;
  for (std::int64_t j = from; j + 1 < to; ++j) {
    const int a = sample(j);
    const int b = sample(j + 1);
    if (a < 0 && b >= 0) {
      const double at =
          static_cast<double>(j) + static_cast<double>(-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * rate / (last - first);
}

// A glide from 8 to 16 kHz at 44.1 kHz, all of it above what 22050/s
// holds from 11025 Hz on: one track from start to end, whose resynthesis at
// 44.1 kHz follows the glide.
TEST(FullBand, AGlideAbove11025HzIsOneTrackAndPlaysBack) {
  constexpr int kRate = 44100;
  constexpr double kSeconds = 2;
  const auto glide_hz = [](double t) { return 8000 + 4000 * t; };
  std::vector<int> values;
  double phase = 0;
  for (int j = 0; j < kRate * kSeconds; ++j) {
    values.push_back(static_cast<int>(std::lround(16384 * std::sin(phase))));
    phase += 2 * kPi * glide_hz((j + 0.5) / kRate) / kRate;
  }
  TempDir dir;
  write_file(dir.file("glide.wav"), wav(1, 16, 1, kRate, pcm16(values)));
  const ProgramResult r =
      run_program(kPartials, {"-q", "--tracks", "--frames", "20",
                              dir.file("glide.wav"), dir.file("glide.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = read_file(dir.file("glide.csv"));
  const std::vector<Row> points = rows_of(csv, true);
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(csv.find("\n1,"), std::string::npos) << "more than one track";
  EXPECT_LT(points.front().time_s, 0.03);
  EXPECT_GT(points.back().time_s, kSeconds - 0.03);
  for (const Row& p : points) {
    ASSERT_NEAR(p.frequency_hz, glide_hz(p.time_s), 20) << p.time_s;
  }
  const ProgramResult played =
      run_program(kSynth, {"--rate", "44100", "--bits", "16",
                           dir.file("glide.csv"), dir.file("played.wav")});
  ASSERT_EQ(played.status, 0) << played.err;
  const std::string out = read_file(dir.file("played.wav"));
  for (const double t : {0.25, 0.75, 1.25, 1.75}) {
    const auto at = static_cast<std::int64_t>(t * kRate);
    EXPECT_NEAR(crossing_hz(out, kRate, at - 1000, at + 1000), glide_hz(t),
                0.01 * glide_hz(t))
        << t;
  }
}

}  // namespace
}  // namespace dodudov::testing
