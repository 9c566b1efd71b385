// The fundamental of dodudov-partials --tracks --fundamental auto on the
// sampled notes of tests/data/notes, frame by frame against Praat's
// autocorrelation pitch (To Pitch (ac)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/external_tool.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

// Praat's defaults for To Pitch (ac) (a floor of 75 Hz, so 10 ms steps),
// but for the ceiling: 2000 Hz, the top of the estimate here, where the
// default 600 Hz is below the flute's G5. One line per frame: its time and
// its f0, or --undefined-- where Praat hears no pitch.
const char* const kScript = R"(form Pitch
  sentence file
endform
Read from file: file$
To Pitch (ac): 0, 75, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 2000
n = Get number of frames
for i to n
  t = Get time from frame number: i
  f = Get value in frame: i, "Hertz"
  appendInfoLine: fixed$(t, 6), " ", fixed$(f, 4)
endfor
)";

using Frames = std::vector<std::pair<double, double>>;  // time, f0 (0: none)

bool number(const std::string& word, double& value) {
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  return !word.empty() && *end == '\0';
}

Frames praat_pitch(const std::string& script, const std::string& sound) {
  const ProgramResult r = run_program(DODUDOV_PRAAT, {"--run", script, sound});
  EXPECT_EQ(r.status, 0) << r.err;
  Frames frames;
  std::istringstream in(r.out);
  std::string t;
  std::string f;
  while (in >> t >> f) {
    double time = 0;
    double hz = 0;
    EXPECT_TRUE(number(t, time)) << t;
    frames.emplace_back(time, number(f, hz) ? hz : 0.0);
  }
  return frames;
}

// The JSON's frames, {"time_s":...,"f0_hz":...} each (docs/tracks.md).
Frames own_pitch(const std::string& sound) {
  const ProgramResult r = run_program(
      DODUDOV_PARTIALS,
      {"-q", "--tracks", "--fundamental", "auto", "-f", "json", sound});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t from = r.out.find("\"frames\":[");
  const std::size_t to = r.out.find("\"tracks\":[");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  const std::string part = r.out.substr(from, to - from);
  Frames frames;
  const std::string time_key = "{\"time_s\":";
  const std::string f0_key = ",\"f0_hz\":";
  for (std::size_t at = part.find(time_key); at != std::string::npos;
       at = part.find(time_key, at + 1)) {
    const std::size_t f0_at = part.find(f0_key, at);
    const double time =
        std::strtod(part.c_str() + at + time_key.size(), nullptr);
    const double hz =
        std::strtod(part.c_str() + f0_at + f0_key.size(), nullptr);
    frames.emplace_back(time, hz);
  }
  return frames;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Praat's f0 at time t, straight between the two frames about it where
// both have one; 0 elsewhere.
double praat_at(const Frames& praat, double t) {
  for (std::size_t i = 0; i + 1 < praat.size(); ++i) {
    const auto& [t0, f0] = praat[i];
    const auto& [t1, f1] = praat[i + 1];
    if (t0 <= t && t <= t1) {
      return f0 > 0 && f1 > 0 ? f0 + (f1 - f0) * (t - t0) / (t1 - t0) : 0;
    }
  }
  return 0;
}

TEST(TracksAgainstPraat, FundamentalOfSampledNotes) {
  DODUDOV_NEED_TOOL(DODUDOV_PRAAT);
  struct Note {
    const char* name;
    double cents;  // the median difference, frame by frame
    double share;  // the least share of frames within 10 cents
  };
  // The harmonic notes are held to 2 cents and nine frames in ten (seen:
  // 0.7 cents at most, the organ, and 99%). The piano's partials are
  // stretched (f / n from 261.6 Hz at the first to 266.5 Hz at the
  // eleventh): Praat's period follows the upper ones, the estimate here
  // leans on the strong lower ones, 9.5 cents below (52% within 10 cents).
  // The glockenspiel is left out: its partials are no harmonic series, and
  // Praat finds a period in two frames of three only.
  const Note notes[] = {{"flute", 2, 0.9},      {"guitar", 2, 0.9},
                        {"organ", 2, 0.9},      {"piano", 15, 0.4},
                        {"reed-organ", 2, 0.9}, {"trumpet", 2, 0.9},
                        {"violin", 2, 0.9}};
  TempDir dir;
  write_file(dir.file("pitch.praat"), kScript);
  for (const Note& note : notes) {
    SCOPED_TRACE(note.name);
    const std::string sound = std::string(DODUDOV_SOURCE_DIR) +
                              "/tests/data/notes/" + note.name + ".wav";
    const Frames praat = praat_pitch(dir.file("pitch.praat"), sound);
    const Frames own = own_pitch(sound);
    std::vector<double> praat_f0;
    for (const auto& [t, f] : praat) {
      if (f > 0) praat_f0.push_back(f);
    }
    std::vector<double> own_f0;
    std::vector<double> apart;  // cents, in the frames both have an f0
    for (const auto& [t, f] : own) {
      if (f > 0) own_f0.push_back(f);
      const double p = praat_at(praat, t);
      if (f > 0 && p > 0) apart.push_back(1200 * std::log2(f / p));
    }
    // Most frames of each note have a pitch in both.
    ASSERT_GT(apart.size(), own.size() * 8 / 10);
    const double within = static_cast<double>(std::count_if(
                              apart.begin(), apart.end(),
                              [&](double c) { return std::fabs(c) <= 10; })) /
                          static_cast<double>(apart.size());
    std::printf(
        "%-10s Praat %8.3f Hz, here %8.3f Hz (medians); frame by "
        "frame %+6.2f cents, %3.0f%% within 10 cents\n",
        note.name, median(praat_f0), median(own_f0), median(apart),
        100 * within);
    EXPECT_NEAR(median(apart), 0, note.cents);
    // Octave errors in some frames would not move the median.
    EXPECT_GE(within, note.share);
  }
}

}  // namespace
}  // namespace dodudov::testing
