// Parts of dodudov-partials below its command line: the progress bar and
// where it is drawn, and the parsed options.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "programs/dodudov-partials/options.h"
#include "programs/dodudov-partials/progress_bar.h"
#include "tests/test_support.h"
#include "tracks/analysis.h"

namespace dodudov::testing {
namespace {

using partials::ProgressBar;

std::string drawn(bool enabled, std::chrono::milliseconds delay, bool wait) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.file("err").c_str(), "w+b");
  {
    ProgressBar bar(f, enabled, delay);
    bar.report(Progress::kWritingData, 0);  // not a computing step
    if (wait)
      std::this_thread::sleep_for(delay + std::chrono::milliseconds(20));
    bar.report(Progress::kComputing, 250);
    bar.report(Progress::kComputing, 250);  // unchanged: not drawn again
    bar.report(Progress::kComputing, 1000);
  }
  std::fclose(f);
  return read_file(dir.file("err"));
}

TEST(ProgressBar, DrawsOnlyWhenEnabledAndLateAndWipesItself) {
  const std::string bar = drawn(true, std::chrono::milliseconds(0), false);
  EXPECT_EQ(
      bar,
      "\rdodudov-partials: [##########..............................]  25%"
      "\rdodudov-partials: [########################################] 100%"
      "\r" +
          std::string(65, ' ') + "\r");
  EXPECT_EQ(drawn(false, std::chrono::milliseconds(0), false), "");
  EXPECT_EQ(drawn(true, std::chrono::milliseconds(10000), false), "");
  EXPECT_NE(drawn(true, std::chrono::milliseconds(30), true), "");
}

// The loading has its own bar before the analysis's, and the wipe covers
// the longer line.
TEST(ProgressBar, ShowsTheLoadingBeforeTheAnalysis) {
  TempDir dir;
  std::FILE* f = std::fopen(dir.file("err").c_str(), "w+b");
  {
    ProgressBar bar(f, true, std::chrono::milliseconds(0));
    bar.report(Progress::kLoading, 500);
    bar.report(Progress::kComputing, 500);
  }
  std::fclose(f);
  EXPECT_EQ(
      read_file(dir.file("err")),
      "\rdodudov-partials: loading "
      "[####################....................]  50%"
      "\rdodudov-partials: [####################....................]  50%"
      "\r" +
          std::string(73, ' ') + "\r");
}

TEST(ProgressBar, BelongsOnATerminalOnlyAndNotWhenQuiet) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_TRUE(partials::wants_progress_bar(false, slave));
  EXPECT_FALSE(partials::wants_progress_bar(true, slave));
  EXPECT_FALSE(partials::wants_progress_bar(false, pipe_fds[1]));
  for (const int fd : {master, slave, pipe_fds[0], pipe_fds[1]}) close(fd);
}

TEST(PartialsOptions, ParseIntoTheirFields) {
  const partials::ParsedCommandLine p = partials::parse_command_line(
      {"-m", "magnitude", "-pq", "--frames=40", "--hop", "15", "-t-3",
       "--format=json", "--raw", "--no-normalize", "--from", "0.5", "--to", "2",
       "in.wav", "--", "-out"});
  ASSERT_EQ(p.error, "");
  const partials::Options& o = p.options;
  EXPECT_EQ(o.input, "in.wav");
  EXPECT_EQ(o.output, "-out");
  EXPECT_EQ(o.spectrum.mode, SpectrumMode::kMagnitude);
  EXPECT_TRUE(o.spectrum.peaks);
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.spectrum.frame_ms, 40);
  EXPECT_EQ(o.spectrum.hop_ms, 15);
  EXPECT_EQ(o.spectrum.threshold, -3);
  EXPECT_EQ(o.format, partials::Format::kJson);
  EXPECT_TRUE(o.conversion.raw);
  EXPECT_FALSE(o.conversion.normalize);
  EXPECT_EQ(o.conversion.from_s, 0.5);
  EXPECT_EQ(o.conversion.to_s, 2.0);
  const partials::ParsedCommandLine d =
      partials::parse_command_line({"-m", "sine", "-f", "csv", "x"});
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(d.options.output, "-");
  EXPECT_EQ(d.options.spectrum.mode, SpectrumMode::kSine);
  EXPECT_EQ(d.options.format, partials::Format::kCsv);
  // No threshold given: 0 in sine mode, none in magnitude mode.
  EXPECT_FALSE(d.options.spectrum.threshold.has_value());
  EXPECT_EQ(effective_threshold(d.options.spectrum), 0);
  EXPECT_EQ(
      effective_threshold(partials::parse_command_line({"x"}).options.spectrum),
      -1);
  EXPECT_FALSE(d.options.spectrum.peaks);
  EXPECT_TRUE(d.options.conversion.normalize);
  EXPECT_FALSE(d.options.conversion.to_s.has_value());
  const partials::ParsedCommandLine l = partials::parse_command_line(
      {"-m", "sine", "--frames", "86400000", "-t", "127", "-f", "list", "x"});
  EXPECT_EQ(l.error,
            "frames need --format csv or json: a partial list holds one");
  EXPECT_EQ(partials::parse_command_line({"-t", "-128", "x"})
                .options.spectrum.threshold,
            -128);
  // The magnitude mode's own options.
  const partials::ParsedCommandLine m = partials::parse_command_line(
      {"-w", "blackman-harris", "--min-db=-72.5", "--top", "8", "x"});
  ASSERT_EQ(m.error, "");
  EXPECT_EQ(m.options.spectrum.window, Window::kBlackmanHarris);
  EXPECT_EQ(m.options.spectrum.min_db, -72.5);
  EXPECT_EQ(m.options.spectrum.top, 8);
  const partials::ParsedCommandLine defaults =
      partials::parse_command_line({"x"});
  EXPECT_EQ(defaults.options.spectrum.window, Window::kHann);
  EXPECT_EQ(defaults.options.spectrum.min_db, -60);
  EXPECT_EQ(defaults.options.spectrum.top, 0);
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Bad& b : std::vector<Bad>{
           {{"-w", "hamming", "x"},
            "bad window 'hamming' (hann, blackman-harris or rect)"},
           {{"--min-db", "3", "x"}, "bad dB floor '3' (-1000..0, or -inf)"},
           {{"--min-db", "-1e3", "x"},
            "bad dB floor '-1e3' (-1000..0, or -inf)"},
           {{"--min-db", "-1000.5", "x"},
            "bad dB floor '-1000.5' (-1000..0, or -inf)"},
           {{"--min-db", "inf", "x"}, "bad dB floor 'inf' (-1000..0, or -inf)"},
           {{"--top", "0", "x"}, "bad count '0' (1..11006)"},
           {{"--top", "11007", "x"}, "bad count '11007' (1..11006)"},
           {{"-m", "sine", "-w", "rect", "x"}, "-w needs the magnitude mode"},
           {{"--top", "3", "-m", "sine", "x"},
            "--top needs the magnitude mode"},
           {{"--frames", "1001", "-f", "csv", "x"},
            "frames of the magnitude mode are at most 1000 ms (its bins are a "
            "hertz apart); --mode sine takes longer ones"},
       }) {
    EXPECT_EQ(partials::parse_command_line(b.args).error, b.error);
  }
  EXPECT_EQ(partials::parse_command_line(
                {"--frames", "1000", "-f", "csv", "--min-db", "-1000", "x"})
                .error,
            "");
}

// --tracks: peaks of frames chosen for real instruments unless given, a
// track format, and the tracker's settings.
TEST(PartialsOptions, TracksTakeTheirDefaultsAndSettings) {
  const partials::ParsedCommandLine d =
      partials::parse_command_line({"--tracks", "x"});
  ASSERT_EQ(d.error, "");
  EXPECT_TRUE(d.options.tracks);
  EXPECT_TRUE(d.options.spectrum.peaks);
  EXPECT_EQ(d.options.spectrum.frame_ms, tracks::kTrackFrameMs);
  EXPECT_EQ(d.options.spectrum.hop_ms, tracks::kTrackHopMs);
  EXPECT_EQ(d.options.format, partials::Format::kCsv);
  EXPECT_EQ(d.options.spectrum.top, 100);
  EXPECT_FALSE(d.options.track.harmonic);
  const partials::ParsedCommandLine g = partials::parse_command_line(
      {"--tracks", "--frames", "50", "-f", "spear", "--max-jump", "30",
       "--min-track", "40", "--max-tracks", "20", "--max-gap", "0",
       "--fundamental", "220.5", "x"});
  ASSERT_EQ(g.error, "");
  EXPECT_EQ(g.options.spectrum.frame_ms, 50);
  EXPECT_EQ(g.options.spectrum.hop_ms, 0);  // the frame length
  EXPECT_EQ(g.options.format, partials::Format::kSpear);
  EXPECT_EQ(g.options.track.max_jump_cents, 30);
  EXPECT_EQ(g.options.track.min_track_ms, 40);
  EXPECT_EQ(g.options.track.max_tracks, 20U);
  EXPECT_EQ(g.options.track.max_gap_ms, 0);
  EXPECT_EQ(g.options.spectrum.top, 20);
  EXPECT_TRUE(g.options.track.harmonic);
  EXPECT_EQ(g.options.track.fundamental_hz, 220.5);
  const partials::ParsedCommandLine a = partials::parse_command_line(
      {"--tracks", "--fundamental", "auto", "-f", "sdif", "x"});
  ASSERT_EQ(a.error, "");
  EXPECT_TRUE(a.options.track.harmonic);
  EXPECT_EQ(a.options.track.fundamental_hz, 0);
  EXPECT_EQ(a.options.format, partials::Format::kSdif);
  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Bad& b : std::vector<Bad>{
           {{"--max-jump", "30", "-f", "csv", "x"},
            "--max-jump needs --tracks"},
           {{"--fundamental", "auto", "x"}, "--fundamental needs --tracks"},
           {{"-f", "sdif", "x"},
            "sdif and spear hold tracks: they need --tracks"},
           {{"-f", "spear", "--frames", "50", "x"},
            "sdif and spear hold tracks: they need --tracks"},
           {{"--tracks", "-m", "sine", "x"},
            "--tracks needs the magnitude mode"},
           {{"--tracks", "-f", "list", "x"},
            "tracks need --format csv, json, sdif or spear"},
           {{"--tracks", "--max-jump", "0", "x"},
            "bad jump '0' (1..2400 cents)"},
           {{"--tracks", "--max-gap", "-1", "x"},
            "bad max-gap '-1' (0..60000 ms)"},
           {{"--tracks", "--max-tracks", "0", "x"},
            "bad track count '0' (1..11006)"},
           {{"--tracks", "--fundamental", "10", "x"},
            "bad fundamental '10' (auto or 20..11025 Hz)"},
           {{"--tracks", "--fundamental", "low", "x"},
            "bad fundamental 'low' (auto or 20..11025 Hz)"},
           {{"-f", "wav", "x"},
            "bad format 'wav' (list, csv or json; sdif or spear for tracks)"},
       }) {
    EXPECT_EQ(partials::parse_command_line(b.args).error, b.error)
        << ::testing::PrintToString(b.args);
  }
}

// Short options bundle as with getopt: flags run together, and the first
// that takes a value takes the rest of the word or else the next argument.
TEST(PartialsOptions, ShortOptionsBundleAsWithGetopt) {
  using partials::Format;
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool peaks = false;
    bool quiet = false;
    std::optional<int> threshold = std::nullopt;
    Format format = Format::kList;
    std::string input = "x";
  };
  const std::vector<Case> cases = {
      {{"-pt5", "x"}, "", true, false, 5},
      {{"-pt", "5", "x"}, "", true, false, 5},
      {{"-qpt-3", "x"}, "", true, true, -3},
      {{"-t5", "x"}, "", false, false, 5},
      {{"-t", "-5", "x"}, "", false, false, -5},
      {{"-pqfcsv", "x"}, "", true, true, std::nullopt, Format::kCsv},
      {{"-qf", "json", "x"}, "", false, true, std::nullopt, Format::kJson},
      {{"-qp", "-"}, "", true, true, std::nullopt, Format::kList, "-"},
      {{"-tp", "x"}, "bad threshold 'p' (-128..127)"},
      {{"-qt", "x"}, "bad threshold 'x' (-128..127)"},
      {{"-mp", "x"}, "bad mode 'p' (sine or magnitude)"},
      {{"-pt"}, "option '-t' needs a value"},
      {{"x", "-qf"}, "option '-f' needs a value"},
      {{"-px", "x"}, "unknown option '-x'"},
      {{"-xp", "x"}, "unknown option '-x'"},
      {{"-p-q", "x"}, "unknown option '--'"},
      {{"-pmsine", "x"}, "--peaks needs the magnitude mode"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const partials::ParsedCommandLine p = partials::parse_command_line(c.args);
    EXPECT_EQ(p.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(p.options.spectrum.peaks, c.peaks);
    EXPECT_EQ(p.options.quiet, c.quiet);
    EXPECT_EQ(p.options.spectrum.threshold, c.threshold);
    EXPECT_EQ(p.options.format, c.format);
    EXPECT_EQ(p.options.input, c.input);
    EXPECT_EQ(p.options.output, "-");
  }
  EXPECT_TRUE(partials::parse_command_line({"-qh"}).options.help);
  EXPECT_TRUE(partials::parse_command_line({"-pV"}).options.version);
}

}  // namespace
}  // namespace dodudov::testing
