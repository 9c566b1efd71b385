// Runs dodudov-synth and dodudov-plot: the SVG they draw, the sound they make,
// and what they do with lists that do not read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/partial_list_reader.h"
#include "tests/external_tool.h"
#include "tests/list_bytes.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kPlot = DODUDOV_PLOT;
const std::string kSynth = DODUDOV_SYNTH;
const std::string kPartials = DODUDOV_PARTIALS;
const std::string kGolden = kSource + "/tests/golden/chord-40.txt";

std::string list_bytes(const std::vector<Partial>& partials) {
  std::string bytes = kCommentLine + "#header " +
                      std::to_string(partials.size()) + "\r\n#data\r\n";
  for (const Partial& p : partials) {
    bytes +=
        std::to_string(p.frequency) + " " + std::to_string(p.level) + " s\r\n";
  }
  return bytes + "\r\n#eof\r\n";
}

std::size_t count(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + 1)) {
    ++n;
  }
  return n;
}

std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void expect_well_formed(const std::string& svg_path) {
  const ProgramResult lint =
      run_program(DODUDOV_XMLLINT, {"--noout", svg_path});
  EXPECT_EQ(lint.status, 0) << lint.err;
  EXPECT_EQ(lint.err, "");
}

TEST(Plot, DrawsAWellFormedSvgWithOneStemPerEntry) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  std::vector<Partial> every;
  for (int f = 20; f <= 11025; ++f) every.push_back({f, (f * 37) % 255 - 127});
  struct Case {
    const char* what;
    std::vector<Partial> partials;
  };
  const std::vector<Case> cases = {
      {"chord", {{439, 96}, {440, 127}, {441, 96}, {554, 78}, {880, -47}}},
      {"ends", {{20, -127}, {11025, 127}}},
      {"empty", {}},
      {"every frequency", every},
  };
  for (const Case& c : cases) {
    for (const bool log : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (log ? " --log" : ""));
      TempDir dir;
      write_file(dir.file("list.txt"), list_bytes(c.partials));
      std::vector<std::string> args = {dir.file("list.txt"), dir.file("s.svg")};
      if (log) args.insert(args.begin(), "--log");
      const ProgramResult r = run_program(kPlot, args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
      expect_well_formed(dir.file("s.svg"));
      const std::string svg = read_file(dir.file("s.svg"));
      EXPECT_EQ(count(svg, "<line class=\"stem "), c.partials.size());
      EXPECT_EQ(count(svg, "<title>" + dir.file("list.txt") + "</title>"), 1U);
      // Each stem is the entry's, with its level (a short list is enough).
      for (std::size_t i = 0; i < std::min<std::size_t>(c.partials.size(), 10);
           ++i) {
        const Partial& p = c.partials[i];
        const std::string tip = "<title>" + std::to_string(p.frequency) +
                                " Hz: " + std::to_string(p.level) + "</title>";
        ASSERT_EQ(count(svg, tip), 1U) << tip;
      }
      EXPECT_LE(count(svg, "<text class=\"label\""), 10U);
      EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.txt", "s.svg"}));
    }
  }
}

TEST(Plot, StemsGoByTheSignAndPeaksAreLabelled) {
  TempDir dir;
  const ProgramResult r =
      run_program(kPlot, {kGolden, dir.file("s.svg"), "--labels", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = read_file(dir.file("s.svg"));
  // Only peaks get labels, the strongest first: not 439 or 441 beside 440.
  EXPECT_EQ(count(svg, "<text class=\"label\""), 3U);
  for (const char* label : {">440</text>", ">554</text>", ">659</text>"}) {
    EXPECT_EQ(count(svg, label), 1U) << label;
  }
  EXPECT_EQ(count(svg, ">441</text>"), 0U);
  EXPECT_EQ(count(svg, "class=\"stem down\""), 1U);  // 880 Hz, -47
  EXPECT_NE(svg.find("class=\"stem down\" x1=\"137.21\" y1=\"270\" "
                     "x2=\"137.21\" y2=\"347.72\""),
            std::string::npos);
}

TEST(Plot, AnyFileNameMakesAWellFormedTitle) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  TempDir dir;
  // Markup, a byte that is no UTF-8, a control character, a letter that is
  // well-formed UTF-8 (kept) and the noncharacter U+FFFF (each of its bytes
  // replaced), and a sequence cut short (its lead byte replaced).
  const std::string name = "a&b<c>\"d'\xff\x01\xC3\xA9\xEF\xBF\xBF\xC3(.txt";
  write_file(dir.file(name), read_file(kGolden));
  const ProgramResult r =
      run_program(kPlot, {dir.file(name), dir.file("s.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_well_formed(dir.file("s.svg"));
  EXPECT_NE(
      read_file(dir.file("s.svg"))
          .find(
              "a&amp;b&lt;c&gt;&quot;d&apos;\xEF\xBF\xBD\xEF\xBF\xBD"
              "\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD(.txt"),
      std::string::npos);
}

// The plot writes SVG only: a name that says another format, or none, is
// a usage error before anything is read, and what was there stays; an
// output that is no regular file takes the picture whatever its name.
TEST(Plot, WritesOnlyToSvgNamesOrToWhatIsNoRegularFile) {
  for (const std::string name : {"out.png", "out", "out.svg.png", "svg",
                                 "dir.svg/out", "-", "out.svgz"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("dir.svg").c_str(), 0755), 0);
    write_file(dir.file("out.png"), "old");
    // The input is not even opened.
    for (const std::string& input : {kGolden, dir.file("none.txt")}) {
      const ProgramResult r = run_program(
          "/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" \"$3\" \"$4\"", "sh",
                      dir.path(), kPlot, input, name});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "dodudov-plot: cannot tell the format of " + name +
                           " from its name: .svg\n");
    }
    EXPECT_EQ(read_file(dir.file("out.png")), "old");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dir.svg", "out.png"}));
  }
  TempDir dir;
  for (const std::string name : {"a.svg", "b.SVG", "c.sVg", ".svg"}) {
    SCOPED_TRACE(name);
    const ProgramResult r = run_program(kPlot, {kGolden, dir.file(name)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file(name)).find("<?xml"), 0U);
  }
  const ProgramResult r = run_program(kPlot, {kGolden, "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

struct Tool {
  std::string binary;
  std::string name;
  std::string output;
};

const std::vector<Tool>& tools() {
  static const std::vector<Tool> all = {{kPlot, "dodudov-plot", "s.svg"},
                                        {kSynth, "dodudov-synth", "s.raw"}};
  return all;
}

// A name with the extension of the tool's output, which the plot needs.
std::string named(const Tool& tool, const std::string& stem) {
  return stem + tool.output.substr(tool.output.rfind('.'));
}

TEST(SynthAndPlot, RejectMalformedListsNamingFileAndLineAndLeaveNoOutput) {
  const std::string head = kCommentLine + "#header 2\r\n#data\r\n440 1 s\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int line;
  };
  const std::vector<Case> cases = {
      {"header count too high", head + "\r\n#eof\r\n", 5},
      {"header count too low", head + "441 1 s\r\n442 1 s\r\n\r\n#eof\r\n", 6},
      {"bad line", head + "441 +1 s\r\n\r\n#eof\r\n", 5},
      {"no #eof", head + "441 1 s\r\n\r\n", 7},
      {"not a list", "RIFF\x24\x08\0\0WAVEfmt ", 1},
  };
  for (const Tool& tool : tools()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.name + ": " + c.what);
      TempDir dir;
      write_file(dir.file("list.txt"), c.bytes);
      const ProgramResult r = run_program(
          tool.binary, {dir.file("list.txt"), dir.file(tool.output)});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.find(tool.name + ": " + dir.file("list.txt") + ":" +
                           std::to_string(c.line) + ": not a partial list: "),
                0U)
          << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
      EXPECT_EQ(names_in(dir), std::vector<std::string>{"list.txt"});
    }
  }
}

TEST(SynthAndPlot, FailuresNameTheFileAndKeepWhatWasThere) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    // A missing input: the old output stays as it was.
    write_file(dir.file(tool.output), "old");
    ProgramResult r =
        run_program(tool.binary, {dir.file("none.txt"), dir.file(tool.output)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": cannot open " + dir.file("none.txt") +
                         ": No such file or directory\n");
    EXPECT_EQ(read_file(dir.file(tool.output)), "old");
    // An output that cannot be created, or written.
    const std::string nowhere = dir.file("no/such/" + tool.output);
    r = run_program(tool.binary, {kGolden, nowhere});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": cannot create " + nowhere +
                         ": No such file or directory\n");
    r = run_program(tool.binary, {kGolden, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name +
                         ": cannot write /dev/full: No space left on device\n");
    // A directory is not a list.
    r = run_program(tool.binary, {dir.path(), dir.file(named(tool, "x"))});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              tool.name + ": cannot read " + dir.path() + ": Is a directory\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{tool.output});
  }
}

TEST(SynthAndPlot, UsageGoesToStandardErrorWithStatusTwo) {
  for (const Tool& tool : tools()) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"one"},
                                               {"a", "b", "1", "extra"},
                                               {"--frobnicate", "a", "b"},
                                               {"-x", "a", "b"},
                                               {"a", "b", "--labels"}}) {
      SCOPED_TRACE(tool.name + " with " + std::to_string(args.size()));
      const ProgramResult r = run_program(tool.binary, args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Usage: " + tool.name + " "), std::string::npos);
      if (!args.empty() && args[0] == "--frobnicate") {
        EXPECT_EQ(r.err.find(tool.name + ": unknown option '--frobnicate'\n"),
                  0U)
            << r.err;
      }
    }
    const ProgramResult help = run_program(tool.binary, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.find("Usage: " + tool.name + " "), 0U);
    // Help that cannot be written is no success.
    RunOptions no_stdout;
    no_stdout.closed_fds = {1};
    RunOptions to_full;
    to_full.stdout_path = "/dev/full";
    for (const auto& [options, reason] :
         {std::pair{no_stdout, "Bad file descriptor"},
          std::pair{to_full, "No space left on device"}}) {
      const ProgramResult lost = run_program(tool.binary, {"--help"}, options);
      EXPECT_EQ(lost.status, 1);
      EXPECT_EQ(lost.err,
                tool.name + ": cannot write standard output: " + reason + "\n");
    }
  }
}

// -h and --help print the usage on standard output, status 0, in every
// place where the program takes them: anywhere before "--" for
// dodudov-partials and dodudov-plot, alone for dodudov-synth, to which
// they are words among others. (The classic dodudov has no help: its
// usage error stays as it was, see cli_test.)
TEST(Programs, HelpGoesToStandardOutputWithStatusZero) {
  struct Case {
    std::string binary;
    std::string name;
    std::string option;  // one that takes no value
    bool anywhere;
  };
  for (const Case& c : {Case{kPartials, "dodudov-partials", "-q", true},
                        Case{kPlot, "dodudov-plot", "--log", true},
                        Case{kSynth, "dodudov-synth", "", false}}) {
    std::string usage;
    for (const char* flag : {"-h", "--help"}) {
      std::vector<std::vector<std::string>> places = {{flag}};
      if (c.anywhere) {
        places.push_back({flag, "in.wav", "out.svg"});
        places.push_back({"in.wav", flag, "out.svg"});
        places.push_back({"in.wav", "out.svg", flag});
        places.push_back({c.option, flag, "in.wav"});
      }
      for (const std::vector<std::string>& args : places) {
        std::string shown = c.name;
        for (const std::string& a : args) shown += " " + a;
        SCOPED_TRACE(shown);
        const ProgramResult r = run_program(c.binary, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("Usage: " + c.name + " "), 0U) << r.out;
        if (usage.empty()) usage = r.out;
        EXPECT_EQ(r.out, usage);
      }
    }
  }
}

// The sum of sines computed here directly, scaled to +-127.
std::string expected_sound(const std::vector<Partial>& partials, int n) {
  std::vector<double> sum(n, 0.0);
  double peak = 0;
  for (int j = 0; j < n; ++j) {
    for (const Partial& p : partials) {
      sum[j] += p.level * std::sin(2 * M_PI * p.frequency * j / 22050.0);
    }
    peak = std::max(peak, std::fabs(sum[j]));
  }
  std::string bytes;
  for (double s : sum) {
    bytes += static_cast<char>(128 + std::lround(s * 127 / peak));
  }
  return bytes;
}

TEST(Synth, WritesTheScaledSumOfSinesAsUnsigned8Bit) {
  // The quietest list, one entry of level 1, fills the range as well.
  for (const std::vector<Partial>& partials : std::vector<std::vector<Partial>>{
           {{20, 9}, {1000, 127}, {3001, -64}}, {{1000, 1}}}) {
    SCOPED_TRACE(partials.size());
    TempDir dir;
    write_file(dir.file("list.txt"), list_bytes(partials));
    const ProgramResult r =
        run_program(kSynth, {dir.file("list.txt"), dir.file("s.raw"), "0.05"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    const std::string sound = read_file(dir.file("s.raw"));
    ASSERT_EQ(sound.size(), 1103U);  // 0.05 s, rounded to whole samples
    EXPECT_EQ(sound, expected_sound(partials, 1103));
    const auto [lo, hi] =
        std::minmax_element(sound.begin(), sound.end(), [](char a, char b) {
          return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
    // The loudest sample just fits.
    EXPECT_TRUE(static_cast<unsigned char>(*lo) == 1 ||
                static_cast<unsigned char>(*hi) == 255);
  }
}

// Started without standard input, the program's temporary file can get
// descriptor 0: that is a file like any other.
TEST(Synth, WritesItsOutputWhenStartedWithoutStandardInput) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({{1000, 127}}));
  RunOptions options;
  options.closed_fds = {0};
  const ProgramResult r = run_program(
      kSynth, {dir.file("list.txt"), dir.file("s.raw"), "0.05"}, options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("s.raw")), expected_sound({{1000, 127}}, 1103));
}

// A lone "-" is a file name, not an option.
TEST(Synth, DashAloneIsAFileName) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({{440, 100}}));
  const ProgramResult r = run_program(
      "/bin/sh",
      {"-c", "cd \"$1\" && \"$2\" list.txt - 0.01", "sh", dir.path(), kSynth});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("-")).size(), 221U);
}

TEST(Synth, LastsOneSecondByDefaultAndRepeatsEverySecond) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({{441, 50}, {7000, -127}}));
  ASSERT_EQ(
      run_program(kSynth, {dir.file("list.txt"), dir.file("a.raw")}).status, 0);
  ASSERT_EQ(
      run_program(kSynth, {dir.file("list.txt"), dir.file("b.raw"), "2.5"})
          .status,
      0);
  const std::string one = read_file(dir.file("a.raw"));
  const std::string more = read_file(dir.file("b.raw"));
  ASSERT_EQ(one.size(), 22050U);
  ASSERT_EQ(more.size(), 55125U);
  EXPECT_EQ(more, one + one + one.substr(0, 11025));
  EXPECT_EQ(one, expected_sound({{441, 50}, {7000, -127}}, 22050));
}

TEST(Synth, AnEmptyListIsSilence) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({}));
  // 0.0000227 s rounds to the one sample that is the shortest sound.
  for (const auto& [seconds, samples] :
       {std::pair{"0.01", 221}, std::pair{"0.0000227", 1},
        std::pair{".01", 221}, std::pair{"1.", 22050}}) {
    SCOPED_TRACE(seconds);
    ASSERT_EQ(
        run_program(kSynth, {dir.file("list.txt"), dir.file("s.raw"), seconds})
            .status,
        0);
    EXPECT_EQ(read_file(dir.file("s.raw")), std::string(samples, '\x80'));
  }
}

TEST(Synth, RefusesBadDurations) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({{440, 1}}));
  for (const char* seconds :
       {"0", "-1", "-9", "", "abc", "1s", "nan", "inf", "86401", "0.00001",
        "0x10", "1e1", "+1", " 1", "1.5.", ".", "-0.5"}) {
    SCOPED_TRACE(seconds);
    const ProgramResult r =
        run_program(kSynth, {dir.file("list.txt"), dir.file("s.raw"), seconds});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find(std::string("dodudov-synth: bad duration '") +
                         seconds + "'"),
              0U);
  }
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"list.txt"});
}

TEST(Synth, AnalysingTheSoundAgainFindsTheSamePartials) {
  const std::vector<Partial> partials = {
      {300, 100}, {1250, -127}, {2600, 90}, {5000, -80}};
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes(partials));
  ASSERT_EQ(
      run_program(kSynth, {dir.file("list.txt"), dir.file("s.raw"), "0.15"})
          .status,
      0);
  const ProgramResult analysed =
      run_program(DODUDOV_BINARY, {dir.file("s.raw"), dir.file("again.txt")});
  ASSERT_EQ(analysed.status, 0) << analysed.err;
  const PartialListReadResult again =
      parse_partial_list(read_file(dir.file("again.txt")));
  ASSERT_TRUE(again.ok()) << again.line << ": " << again.reason;
  std::vector<Partial> strongest = again.partials;
  std::stable_sort(strongest.begin(), strongest.end(),
                   [](Partial a, Partial b) {
                     return std::abs(a.level) > std::abs(b.level);
                   });
  // A partial's neighbours are strong too in so short a sound: look among
  // three entries per partial.
  strongest.resize(3 * partials.size());
  for (const Partial& p : partials) {
    SCOPED_TRACE(p.frequency);
    const auto found =
        std::find_if(strongest.begin(), strongest.end(),
                     [&](Partial q) { return q.frequency == p.frequency; });
    ASSERT_NE(found, strongest.end());
    EXPECT_EQ(found->level > 0, p.level > 0) << found->level;
  }
  EXPECT_EQ(strongest[0].frequency, 1250);
  EXPECT_EQ(strongest[0].level, -127);
}

// ---- What the three writing programs do with their output's name ----

// A program that writes a file of its own and the input it reads, named
// with an extension the program writes, so that the name is no reason to
// refuse. With over, the input is the frames that --over draws the tracks
// of tracks.csv on.
struct Writer {
  std::string binary;
  std::string name;
  std::string input_name;
  std::string input;
  bool over = false;

  std::vector<std::string> args(const TempDir& dir, const std::string& in,
                                const std::string& out) const {
    if (over) return {"--over", in, dir.file("tracks.csv"), out};
    return {in, out};
  }
};

// A tracks CSV of one short track.
const std::string kTracks =
    "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
    "0,0.000000,440.0000,0.500000000,-6.021,0.000\n"
    "0,0.100000,440.0000,0.500000000,-6.021,0.000\n";

// A partials CSV of two frames.
const std::string kFrames =
    "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n"
    "0.000000,440.0000,127,0.5,0,0,0\n"
    "0.010000,440.0000,127,0.5,0,0,0\n";

// A fifth of a second of a 440 Hz tone.
std::string short_wav() {
  std::vector<int> samples;
  for (int j = 0; j < 4410; ++j) {
    samples.push_back(static_cast<int>(
        std::lround(9000 * std::sin(2 * M_PI * 440 * j / 22050.0))));
  }
  return wav(1, 16, 1, 22050, pcm16(samples));
}

// Every name of the input, its own path, ./ before it, a symlink or a hard
// link, is refused before anything is written.
TEST(Writers, RefuseToWriteOverTheirInput) {
  const std::vector<Writer> writers = {
      {kPlot, "dodudov-plot", "in.svg", read_file(kGolden)},
      {kPlot, "dodudov-plot", "frames.svg", kFrames, true},
      {kSynth, "dodudov-synth", "in.wav", kTracks},
      {kPartials, "dodudov-partials", "in.wav", short_wav()},
  };
  for (const Writer& tool : writers) {
    for (const std::string how :
         {"same path", "./path", "symlink", "hard link"}) {
      SCOPED_TRACE(tool.name + " " + tool.input_name + ": " + how);
      TempDir dir;
      const std::string in = dir.file(tool.input_name);
      write_file(in, tool.input);
      std::vector<std::string> names = {tool.input_name};
      if (tool.over) {
        write_file(dir.file("tracks.csv"), kTracks);
        names.push_back("tracks.csv");
      }
      std::string out = in;
      ProgramResult r;
      if (how == "./path") {
        out = "./" + tool.input_name;
        std::vector<std::string> args = {"-c",
                                         "cd \"$1\" && shift && exec \"$@\"",
                                         "sh", dir.path(), tool.binary};
        for (const std::string& a : tool.args(dir, in, out)) args.push_back(a);
        r = run_program("/bin/sh", args);
      } else {
        if (how == "symlink") {
          names.push_back("link-" + tool.input_name);
          out = dir.file(names.back());
          ASSERT_EQ(symlink(in.c_str(), out.c_str()), 0);
        } else if (how == "hard link") {
          names.push_back("hard-" + tool.input_name);
          out = dir.file(names.back());
          ASSERT_EQ(link(in.c_str(), out.c_str()), 0);
        }
        r = run_program(tool.binary, tool.args(dir, in, out));
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, tool.name + ": cannot create " + out +
                           ": it is the input file\n");
      EXPECT_TRUE(read_file(in) == tool.input) << "the input changed";
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names_in(dir), names);
    }
  }
}

// To the synth "-" is a file like any other: a hard link of that name to
// the input is refused, and standard output on the input is no reason to
// refuse writing a file named "-".
TEST(Synth, DashIsAFileNameToTheSameFileCheck) {
  TempDir dir;
  const std::string list = read_file(kGolden);
  write_file(dir.file("list.txt"), list);
  const std::vector<std::string> in_dir = {
      "-c", "cd \"$1\" && exec \"$2\" list.txt - 0.01", "sh", dir.path(),
      kSynth};
  ASSERT_EQ(link(dir.file("list.txt").c_str(), dir.file("-").c_str()), 0);
  ProgramResult r = run_program("/bin/sh", in_dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dodudov-synth: cannot create -: it is the input file\n");
  EXPECT_EQ(read_file(dir.file("list.txt")), list);
  ASSERT_EQ(unlink(dir.file("-").c_str()), 0);
  RunOptions onto_input;
  onto_input.stdout_path = dir.file("list.txt");
  r = run_program("/bin/sh", in_dir, onto_input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("-")).size(), 221U);
  EXPECT_EQ(read_file(dir.file("list.txt")), list);
}

// To dodudov-partials - is standard input, never the file of that name: a
// file named - beside it is no input, and may be written.
TEST(Partials, DashAsInputIsNoFileOfThatName) {
  TempDir dir;
  write_file(dir.file("in.wav"), short_wav());
  write_file(dir.file("-"), "old");
  const ProgramResult r = run_program(
      "/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" -q - ./- < in.wav", "sh",
                  dir.path(), kPartials});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(read_file(dir.file("-")), "old");
}

// /dev/stdout into a pipe (a shell's |, here the test's capture) gets the
// bytes that a file of the same run gets.
TEST(Writers, WriteToDevStdoutIntoAPipe) {
  struct Case {
    std::string binary;
    std::string input_name;
    std::string input;
    std::vector<std::string> options;
    std::string output_name;
  };
  for (const Case& c : {
           Case{kPlot, "in.txt", read_file(kGolden), {}, "out.svg"},
           Case{kSynth, "in.txt", read_file(kGolden), {}, "out.raw"},
           Case{kPartials, "in.wav", short_wav(), {"-f", "csv"}, "out.csv"},
       }) {
    SCOPED_TRACE(c.binary + " " + c.input_name);
    TempDir dir;
    write_file(dir.file(c.input_name), c.input);
    std::vector<std::string> args = c.options;
    args.push_back(dir.file(c.input_name));
    args.push_back(dir.file(c.output_name));
    const ProgramResult file = run_program(c.binary, args);
    ASSERT_EQ(file.status, 0) << file.err;
    args.back() = "/dev/stdout";
    const ProgramResult piped = run_program(c.binary, args);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    const std::string written = read_file(dir.file(c.output_name));
    EXPECT_FALSE(written.empty());
    // Whole, not shown: the bytes of a sound.
    EXPECT_TRUE(piped.out == written)
        << piped.out.size() << " bytes, not " << written.size();
  }
}

// ---- How dodudov-synth and dodudov-plot replace their output ----

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask for the programs started while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// What the tool writes for the golden list into a plain new file.
std::string reference_output(const Tool& tool) {
  TempDir dir;
  const ProgramResult r =
      run_program(tool.binary, {kGolden, dir.file(tool.output)});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir.file(tool.output));
}

TEST(SynthAndPlot, NewOutputTakesTheModeThatTheUmaskLeaves) {
  for (const Tool& tool : tools()) {
    for (const mode_t mask : {022, 027, 077, 0}) {
      SCOPED_TRACE(tool.name + " umask " + std::to_string(mask));
      TempDir dir;
      {
        Umask scoped(mask);
        ASSERT_EQ(
            run_program(tool.binary, {kGolden, dir.file(tool.output)}).status,
            0);
      }
      EXPECT_EQ(mode_of(dir.file(tool.output)), 0666 & ~mask);
    }
  }
}

TEST(SynthAndPlot, ReplacedOutputKeepsItsModeAndOwner) {
  const bool root = geteuid() == 0;
  for (const Tool& tool : tools()) {
    for (const mode_t mode : {0600, 0640, 0664, 0606}) {
      SCOPED_TRACE(tool.name + " mode " + std::to_string(mode));
      TempDir dir;
      const std::string out = dir.file(tool.output);
      write_file(out, "old");
      ASSERT_EQ(chmod(out.c_str(), mode), 0);
      // Only root can give a file away; then the owner must stay too.
      if (root) {
        ASSERT_EQ(chown(out.c_str(), 65534, 65534), 0);
      }
      {
        Umask scoped(022);
        ASSERT_EQ(run_program(tool.binary, {kGolden, out}).status, 0);
      }
      EXPECT_EQ(read_file(out), reference_output(tool));
      EXPECT_EQ(mode_of(out), mode);
      if (root) {
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534U);
        EXPECT_EQ(st.st_gid, 65534U);
      }
    }
  }
}

// The two programs and the golden list where user nobody can reach them, and
// the options that run them as that user. The build may lie in a folder
// that nobody cannot enter (a private home, a temporary folder of mode
// 0700), so they are always copied to a fresh folder that every user may
// enter; the tests make their own folders in it as well.
class Nobody {
 public:
  Nobody(std::shared_ptr<TempDir> copies, RunOptions options)
      : copies_(std::move(copies)), options_(std::move(options)) {}
  const RunOptions& options() const { return options_; }
  std::string binary(const Tool& tool) const {
    return copies_->file(tool.name);
  }
  std::string golden() const { return copies_->file("chord-40.txt"); }
  const std::string& folder() const { return copies_->path(); }

 private:
  std::shared_ptr<TempDir> copies_;
  RunOptions options_;
};

// Nobody, or nothing with the reason when the programs cannot run as that
// user here: not root, or no temporary folder that nobody may enter and
// run programs from.
std::optional<Nobody> as_nobody(std::vector<unsigned> groups,
                                std::string* why) {
  if (geteuid() != 0) {
    *why = "not root: cannot run the programs as user nobody";
    return std::nullopt;
  }
  RunOptions options;
  options.user_id = 65534;
  options.groups = std::move(groups);
  std::vector<std::string> parents = {"/tmp", "/var/tmp", "/dev/shm"};
  const std::string own = std::filesystem::temp_directory_path().string();
  if (std::find(parents.begin(), parents.end(), own) == parents.end()) {
    parents.insert(parents.begin(), own);
  }
  *why = "user nobody cannot run copies of the programs in any of";
  for (const std::string& parent : parents) {
    std::error_code error;
    if (!std::filesystem::is_directory(parent, error)) continue;
    *why += " " + parent;
    std::shared_ptr<TempDir> copies;
    try {
      copies = std::make_shared<TempDir>(parent);
    } catch (const std::runtime_error&) {
      continue;  // not writable here
    }
    bool runs = chmod(copies->path().c_str(), 0755) == 0;
    const Nobody nobody(copies, options);
    for (const Tool& tool : tools()) {
      runs =
          runs &&
          std::filesystem::copy_file(tool.binary, nobody.binary(tool), error) &&
          chmod(nobody.binary(tool).c_str(), 0755) == 0;
      // Their standard output is captured: --help shows that they start.
      runs = runs &&
             run_program(nobody.binary(tool), {"--help"}, options).status == 0;
    }
    if (!runs) continue;
    write_file(nobody.golden(), read_file(kGolden));
    if (chmod(nobody.golden().c_str(), 0644) != 0) continue;
    return nobody;
  }
  return std::nullopt;
}

// As root these tests always run the programs as nobody; in CI not being
// able to is a failure.
#define DODUDOV_SKIP_OR_FAIL(why)                      \
  do {                                                 \
    if (std::getenv("CI") != nullptr) FAIL() << (why); \
    GTEST_SKIP() << (why);                             \
  } while (false)

// A new folder for a test's files: inside the copies' folder when the
// programs run as nobody, who may not enter the usual one.
void make_folder(std::optional<TempDir>& made,
                 const std::optional<Nobody>& nobody) {
  if (nobody) {
    made.emplace(nobody->folder());
  } else {
    made.emplace();
  }
}

// A user who may not give the file away still keeps its group when it is
// one of theirs: as root, nobody with a group of its own; otherwise this
// user with one of their supplementary groups, if they have one.
TEST(SynthAndPlot, ReplacedOutputKeepsTheGroupOfAMember) {
  const bool root = geteuid() == 0;
  std::string why;
  std::optional<Nobody> nobody;
  unsigned group = 4242;
  if (root) {
    nobody = as_nobody({group}, &why);
    if (!nobody) DODUDOV_SKIP_OR_FAIL(why);
  } else {
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    groups.resize(static_cast<std::size_t>(
        getgroups(static_cast<int>(groups.size()), groups.data())));
    const auto other = std::find_if(groups.begin(), groups.end(),
                                    [](gid_t g) { return g != getegid(); });
    if (other == groups.end()) {
      GTEST_SKIP() << "not root, and no group besides the user's own";
    }
    group = *other;
  }
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    std::optional<TempDir> made;
    make_folder(made, nobody);
    const TempDir& dir = *made;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string out = dir.file(tool.output);
    write_file(out, "old");
    ASSERT_EQ(chown(out.c_str(), root ? 0 : static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod(out.c_str(), 0664), 0);
    const ProgramResult r =
        root ? run_program(nobody->binary(tool), {nobody->golden(), out},
                           nobody->options())
             : run_program(tool.binary, {kGolden, out});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // Root's ownership is not nobody's to give.
    EXPECT_EQ(st.st_uid, root ? 65534U : geteuid());
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0664U);
  }
}

bool is_symlink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A symlink stays a symlink, and the file it names, existing or not, gets
// the output.
TEST(SynthAndPlot, WriteThroughSymlinks) {
  for (const Tool& tool : tools()) {
    const std::string expected = reference_output(tool);
    struct Case {
      const char* what;
      const char* link_target;  // relative to the link's directory
      bool exists;
      const char* written;  // the file that must hold the output
    };
    for (const Case& c : {Case{"to a file", "../real", true, "real"},
                          Case{"dangling", "../new", false, "new"},
                          Case{"absolute, dangling", "", false, "abs"},
                          Case{"chain", "hop", false, "real"}}) {
      SCOPED_TRACE(tool.name + ": " + c.what);
      TempDir dir;
      ASSERT_EQ(mkdir(dir.file("links").c_str(), 0755), 0);
      if (std::string(c.what) == "chain") {
        write_file(dir.file("real"), "old");
        ASSERT_EQ(symlink("../real", dir.file("links/hop").c_str()), 0);
      }
      if (c.exists) write_file(dir.file(c.written), "old");
      const std::string target =
          *c.link_target != '\0' ? c.link_target : dir.file(c.written);
      const std::string link = dir.file(named(tool, "links/out"));
      ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
      const ProgramResult r = run_program(tool.binary, {kGolden, link});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(is_symlink(link));
      EXPECT_EQ(read_file(dir.file(c.written)), expected);
      EXPECT_EQ(read_file(link), expected);
    }
  }
}

// A chain whose second link is shorter than its first: each target is read
// whole and alone.
TEST(SynthAndPlot, WriteThroughALongThenAShortLink) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string out = named(tool, "out");
    ASSERT_EQ(symlink("a-link-with-a-rather-long-name", dir.file(out).c_str()),
              0);
    ASSERT_EQ(symlink("r", dir.file("a-link-with-a-rather-long-name").c_str()),
              0);
    ASSERT_EQ(run_program(tool.binary, {kGolden, dir.file(out)}).status, 0);
    EXPECT_EQ(read_file(dir.file("r")), reference_output(tool));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{
                                 "a-link-with-a-rather-long-name", out, "r"}));
  }
}

// Links that never end are the system's error, and stay as they were.
TEST(SynthAndPlot, SymlinkLoopIsAnError) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string a = named(tool, "a");
    ASSERT_EQ(symlink("b", dir.file(a).c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), dir.file("b").c_str()), 0);
    const ProgramResult r = run_program(tool.binary, {kGolden, dir.file(a)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": cannot create " + dir.file(a) +
                         ": Too many levels of symbolic links\n");
    EXPECT_TRUE(is_symlink(dir.file(a)));
    EXPECT_TRUE(is_symlink(dir.file("b")));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{a, "b"}));
  }
}

TEST(SynthAndPlot, HardLinkedOutputStaysShared) {
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    const std::string a = named(tool, "a");
    write_file(dir.file(a), "old");
    ASSERT_EQ(link(dir.file(a).c_str(), dir.file("b").c_str()), 0);
    ASSERT_EQ(run_program(tool.binary, {kGolden, dir.file(a)}).status, 0);
    EXPECT_EQ(read_file(dir.file("b")), reference_output(tool));
    struct stat st {};
    ASSERT_EQ(stat(dir.file(a).c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2U);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{a, "b"}));
  }
}

// A replacement the system refuses (here another user's file in a sticky
// directory: EPERM, though the file itself is writable) is reported with the
// system's own reason, and the old file stays.
TEST(SynthAndPlot, RefusedReplacementGivesTheSystemsReason) {
  std::string why;
  const std::optional<Nobody> nobody = as_nobody({}, &why);
  if (!nobody) {
    // Only root can make the other user's file.
    if (geteuid() != 0) GTEST_SKIP() << why;
    DODUDOV_SKIP_OR_FAIL(why);
  }
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir(nobody->folder());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_file(dir.file("list.txt"), read_file(kGolden));
    ASSERT_EQ(chmod(dir.file("list.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
    const std::string out = dir.file("shared/" + tool.output);
    write_file(out, "old");
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    const ProgramResult r = run_program(
        nobody->binary(tool), {dir.file("list.txt"), out}, nobody->options());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tool.name + ": cannot write " + out +
                         ": Operation not permitted\n");
    EXPECT_EQ(read_file(out), "old");
    // No temporary file left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.file("shared")),
                      std::filesystem::directory_iterator()),
        1);
  }
}

// A writable file in a directory where no new file may be made is written
// in place. Root may write any directory, so as root the programs run as
// nobody.
TEST(SynthAndPlot, WritableFileInAnUnwritableDirectoryIsWrittenInPlace) {
  const bool root = geteuid() == 0;
  std::string why;
  std::optional<Nobody> nobody;
  if (root) {
    nobody = as_nobody({}, &why);
    if (!nobody) DODUDOV_SKIP_OR_FAIL(why);
  }
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    std::optional<TempDir> made;
    make_folder(made, nobody);
    const TempDir& dir = *made;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    write_file(dir.file("list.txt"), read_file(kGolden));
    ASSERT_EQ(chmod(dir.file("list.txt").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.file("locked").c_str(), 0755), 0);
    const std::string out = dir.file("locked/" + tool.output);
    write_file(out, std::string(100000, 'x'));
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    if (!root) {
      ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    }
    const ProgramResult r =
        root ? run_program(nobody->binary(tool), {dir.file("list.txt"), out},
                           nobody->options())
             : run_program(tool.binary, {dir.file("list.txt"), out});
    if (!root) chmod(dir.file("locked").c_str(), 0755);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The title names the list, here by another path than the reference's.
    std::string expected = reference_output(tool);
    for (std::size_t at = expected.find(kGolden); at != std::string::npos;
         at = expected.find(kGolden, at)) {
      expected.replace(at, kGolden.size(), dir.file("list.txt"));
    }
    EXPECT_EQ(read_file(out), expected);
    // Written in place: no temporary file was left beside it either.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.file("locked")),
                      std::filesystem::directory_iterator()),
        1);
  }
}

// Interrupted in a long write by any signal whose default action ends the
// process (the program's own faults aside), neither program leaves a temporary
// file and ends by the signal itself.
TEST(Synth, TerminatingSignalRemovesTheTemporaryFile) {
  const std::vector<int> signals = {
      SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM,  SIGPIPE,      SIGALRM,
      SIGUSR1, SIGUSR2, SIGXCPU,   SIGXFSZ,  SIGVTALRM,    SIGPROF,
      SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  for (const int signal_number : signals) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    write_file(dir.file("list.txt"), list_bytes({{440, 100}}));
    write_file(dir.file("s.raw"), "old");
    const int pid = start_program(
        kSynth, {dir.file("list.txt"), dir.file("s.raw"), "86400"});
    // Wait for the temporary file to appear.
    bool started = false;
    for (int i = 0; i < 1000 && !started; ++i) {
      started = names_in(dir).size() > 2;
      if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!started) {
      kill(pid, SIGKILL);
      finish_program(pid);
      FAIL() << "no temporary file appeared";
    }
    ASSERT_EQ(kill(pid, signal_number), 0);
    EXPECT_EQ(finish_program(pid), 128 + signal_number);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.txt", "s.raw"}));
    EXPECT_EQ(read_file(dir.file("s.raw")), "old");
  }
}

// A terminating signal that was ignored when the program started (nohup)
// stays ignored: the run goes on to the end.
TEST(Synth, IgnoredHangupStaysIgnored) {
  TempDir dir;
  write_file(dir.file("list.txt"), list_bytes({{440, 100}}));
  const int pid = start_program(
      "/bin/sh", {"-c", "trap '' HUP; exec \"$0\" \"$@\"", kSynth,
                  dir.file("list.txt"), dir.file("s.raw"), "5000"});
  bool started = false;
  for (int i = 0; i < 1000 && !started; ++i) {
    started = names_in(dir).size() > 1;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGHUP);
  EXPECT_TRUE(started);
  EXPECT_EQ(finish_program(pid), 0);
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"list.txt", "s.raw"}));
  EXPECT_EQ(std::filesystem::file_size(dir.file("s.raw")), 5000U * 22050U);
}

// A full file system: the run fails with the system's reason, the old file
// stays and no temporary file is left. Needs a small file system of its own,
// mounted in a private mount namespace.
TEST(SynthAndPlot, FullFileSystemKeepsTheOldFileAndLeavesNoTemporary) {
  const std::string unshare = "/usr/bin/unshare";
  if (geteuid() != 0 || access(unshare.c_str(), X_OK) != 0 ||
      run_program(unshare, {"-m", "true"}).status != 0) {
    GTEST_SKIP() << "cannot mount a small file system here (needs root and "
                    "mount namespaces)";
  }
  for (const Tool& tool : tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("small").c_str(), 0755), 0);
    const std::string out = dir.file("small/" + tool.output);
    // The old file goes in after the mount, inside the namespace, and a
    // filler takes the rest of the space.
    const ProgramResult r = run_program(
        unshare,
        {"-m", "/bin/sh", "-c",
         "mount -t tmpfs -o size=64k none \"$1\" && printf old >\"$2\" && "
         "{ head -c 100000 /dev/zero >\"$1/fill\" 2>/dev/null; "
         "\"$3\" \"$4\" \"$2\"; s=$?; printf '%s ' $s; cat \"$2\"; "
         "ls -A \"$1\"; }",
         "sh", dir.file("small"), out, tool.binary, kGolden});
    EXPECT_EQ(r.err, tool.name + ": cannot write " + out +
                         ": No space left on device\n");
    EXPECT_EQ(r.out, "1 oldfill\n" + tool.output + "\n");
  }
}

}  // namespace
}  // namespace dodudov::testing
