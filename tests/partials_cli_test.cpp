// Runs the real dodudov-partials: its options and usage errors, failures
// and their messages, standard streams, the same-file check, the classic
// bytes in sine mode, and its CSV and JSON read back by Python.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "formats/partial_list_reader.h"
#include "formats/partials_csv_reader.h"
#include "tests/external_tool.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kProgram = DODUDOV_PARTIALS;
const std::string kPython = DODUDOV_PYTHON;
const std::string kExample = kSource + "/examples/chord.raw";

ProgramResult run(const std::vector<std::string>& args,
                  const RunOptions& options = {}) {
  return run_program(kProgram, args, options);
}

std::vector<std::string> names_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One second of a 16-bit 44.1 kHz stereo tone: 440 Hz left, 660 Hz right.
std::string stereo_wav() {
  std::vector<int> frames;
  for (int j = 0; j < 44100; ++j) {
    frames.push_back(static_cast<int>(
        std::lround(12000 * std::sin(2 * M_PI * 440 * j / 44100.0))));
    frames.push_back(static_cast<int>(
        std::lround(8000 * std::cos(2 * M_PI * 660 * j / 44100.0))));
  }
  return wav(1, 16, 2, 44100, pcm16(frames));
}

TEST(PartialsCli, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const ProgramResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Usage: dodudov-partials [OPTIONS] INPUT [OUTPUT]\n"),
              0U);
    for (const char* option :
         {"--mode", "--peaks", "--frames", "--hop", "--threshold", "--format",
          "--raw", "--no-normalize", "--from", "--to", "--quiet",
          "--version"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
  }
  for (const char* flag : {"-V", "--version"}) {
    const ProgramResult r = run({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dodudov-partials (dodudov) 1.0.0\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(PartialsCli, UsageErrorsGiveStatusTwoAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "no INPUT given"},
      {{"a", "b", "c"}, "too many operands, from 'c'"},
      {{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
      {{"-x", "a"}, "unknown option '-x'"},
      {{"-pz", "a"}, "unknown option '-z'"},
      {{"--raw=yes", "a"}, "option '--raw' takes no value"},
      {{"a", "-t"}, "option '-t' needs a value"},
      {{"-t", "128", "a"}, "bad threshold '128' (-128..127)"},
      {{"-t", "-129", "a"}, "bad threshold '-129' (-128..127)"},
      {{"--threshold=1.5", "a"}, "bad threshold '1.5' (-128..127)"},
      {{"-t", "", "a"}, "bad threshold '' (-128..127)"},
      {{"-t", " 5", "a"}, "bad threshold ' 5' (-128..127)"},
      {{"-t5x", "a"}, "bad threshold '5x' (-128..127)"},
      {{"-m", "cosine", "a"}, "bad mode 'cosine' (sine or magnitude)"},
      {{"-f", "xml", "a"},
       "bad format 'xml' (list, csv or json; sdif or spear for tracks)"},
      {{"--frames", "0", "-f", "csv", "a"},
       "bad frames length '0' (1..86400000 ms)"},
      {{"--hop", "-5", "a"}, "bad hop length '-5' (1..86400000 ms)"},
      {{"--frames", "86400001", "-f", "json", "a"},
       "bad frames length '86400001' (1..86400000 ms)"},
      {{"--frames", "50", "a"},
       "frames need --format csv or json: a partial list holds one"},
      {{"--hop", "10", "-f", "csv", "a"}, "--hop needs --frames"},
      {{"-p", "-m", "sine", "a"}, "--peaks needs the magnitude mode"},
      {{"--from", "-1", "a"}, "bad time '-1' (seconds, such as 1.5)"},
      {{"--to", "1e3", "a"}, "bad time '1e3' (seconds, such as 1.5)"},
      {{"--to", "nan", "a"}, "bad time 'nan' (seconds, such as 1.5)"},
      {{"--from", "", "a"}, "bad time '' (seconds, such as 1.5)"},
      {{"--from", ".", "a"}, "bad time '.' (seconds, such as 1.5)"},
      {{"--from", "0x10", "a"}, "bad time '0x10' (seconds, such as 1.5)"},
      {{"--from", "000000000000000000001", "a"},
       "bad time '000000000000000000001' (seconds, such as 1.5)"},
      {{"--from", "2", "--to", "1.5", "a"}, "--to must be later than --from"},
      {{"--to", "0", "a"}, "--to must be later than --from"},
      {{"--rate", "7999", "-f", "csv", "a"},
       "bad rate '7999' (8000..192000 samples per second)"},
      {{"--rate", "192001", "-f", "csv", "a"},
       "bad rate '192001' (8000..192000 samples per second)"},
      {{"--rate", "44100.5", "-f", "csv", "a"},
       "bad rate '44100.5' (8000..192000 samples per second)"},
      {{"--rate", "44100", "-m", "sine", "-f", "csv", "a"},
       "--mode sine analyses at 22050/s: --rate takes no other"},
      {{"--rate", "44100", "--raw", "-f", "csv", "a"},
       "raw input is at 22050/s: --rate takes no other"},
      {{"--rate", "44100", "a"},
       "a partial list holds 20..11025 Hz, the bins at 22050/s: --rate 44100 "
       "needs --format csv or json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir dir;
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "a" || a == "b" || a == "c") a = dir.file(a);
    }
    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "dodudov-partials: " +
                  (c.message.find("from '") != std::string::npos
                       ? "too many operands, from '" + dir.file("c") + "'"
                       : c.message) +
                  "\nUsage: dodudov-partials [OPTIONS] INPUT [OUTPUT]\n"
                  "Try 'dodudov-partials --help' for more.\n");
    EXPECT_TRUE(names_in(dir).empty());
  }
}

// --min-db -inf lists every bin, those of magnitude 0 too (the whole of a
// silence): their dB is -inf in the CSV, which reads back, and null in the
// JSON.
TEST(PartialsCli, EveryBinOfASilenceReadsBack) {
  TempDir dir;
  write_file(dir.file("silence.raw"), std::string(3000, '\x80'));
  const ProgramResult csv = run({"-q", "--raw", "-f", "csv", "--min-db", "-inf",
                                 dir.file("silence.raw")});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const PartialsCsvReadResult back = parse_partials_csv(csv.out);
  ASSERT_TRUE(back.ok()) << back.reason;
  ASSERT_EQ(back.rows.size(), 11006U);
  EXPECT_EQ(back.rows[0].magnitude_db,
            -std::numeric_limits<double>::infinity());
  EXPECT_NE(csv.out.find("\n0.000000,20.0000,0,0.000000000,0.000,0,0,-inf,\n"),
            std::string::npos);
  const ProgramResult json = run({"-q", "--raw", "-f", "json", "--min-db",
                                  "-inf", dir.file("silence.raw")});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.find("inf"), std::string::npos);
  EXPECT_NE(json.out.find("\"magnitude_db\":null,"), std::string::npos);
}

// Nothing listed, a part past the end, frames longer than the input: each
// said on standard error with its status, never an empty result in silence.
TEST(PartialsCli, EmptyResultsAreSaid) {
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());  // one second
  write_file(dir.file("silence.raw"), std::string(4000, '\x80'));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    bool output;  // the result is still written
  };
  const std::string nothing =
      "dodudov-partials: nothing to list: no entry passes the threshold\n";
  for (const Case& c : std::vector<Case>{
           {{"-p", "-t", "127", "-f", "csv", "in.wav"}, 0, nothing, true},
           {{"-m", "sine", "-t", "127", "in.wav"}, 0, nothing, true},
           {{"--raw", "-p", "silence.raw"},
            0,
            "dodudov-partials: nothing to list: the analysed part is "
            "silent\n",
            true},
           {{"--from", "1", "in.wav"},
            2,
            "dodudov-partials: --from 1.000 s is at or past the end of "
            "IN (1.000 s)\n",
            false},
           {{"--from", "20", "-f", "csv", "in.wav"},
            2,
            "dodudov-partials: --from 20.000 s is at or past the end of "
            "IN (1.000 s)\n",
            false},
           {{"-m", "sine", "--frames", "9000", "-f", "csv", "in.wav"},
            1,
            "dodudov-partials: frames of 9000 ms are longer than the input "
            "(22050 samples at 22050/s)\n",
            false},
           {{"--frames", "1000", "--from", "0.5", "-f", "csv", "in.wav"},
            1,
            "dodudov-partials: frames of 1000 ms are longer than the input "
            "(22050 samples at 44100/s)\n",
            false},
       }) {
    std::vector<std::string> args = {"-q"};
    for (const std::string& a : c.args) {
      args.push_back(a == "in.wav" || a == "silence.raw" ? dir.file(a) : a);
    }
    args.push_back(dir.file("out"));
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    const std::size_t at = err.find("IN");
    if (at != std::string::npos) err.replace(at, 2, dir.file("in.wav"));
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(std::filesystem::exists(dir.file("out")), c.output);
    std::filesystem::remove(dir.file("out"));
  }
}

// An input that decodes to no sample at all is said to hold none, not to be
// silent: an empty WAV, an empty raw file or standard input, and
// tests/data/no-audio.ogg, the first two pages of an Ogg Vorbis file made
// by sox (its headers: 8000/s, mono) without the pages of its sound, which
// libsndfile opens and reads as no frames. A part that keeps none of a
// file's samples is said so too. The empty result is written as ever.
TEST(PartialsCli, InputWithoutSamplesIsSaidToHoldNone) {
  TempDir dir;
  write_file(dir.file("empty.wav"), wav(1, 16, 1, 22050, ""));
  write_file(dir.file("empty.raw"), "");
  write_file(dir.file("in.wav"), stereo_wav());
  const std::string ogg = kSource + "/tests/data/no-audio.ogg";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const auto none = [](const std::string& what) {
    return "dodudov-partials: nothing to list: " + what + " holds no samples\n";
  };
  for (const Case& c : std::vector<Case>{
           {{ogg}, none(ogg)},
           {{"-f", "csv", ogg}, none(ogg)},
           {{"-m", "sine", ogg}, none(ogg)},
           {{dir.file("empty.wav")}, none(dir.file("empty.wav"))},
           {{"--raw", dir.file("empty.raw")}, none(dir.file("empty.raw"))},
           {{"--raw", "-"}, none("standard input")},
           {{"--to", "0.00001", dir.file("in.wav")}, none("the analysed part")},
       }) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "-q");
    args.push_back(dir.file("out"));
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(std::filesystem::exists(dir.file("out")));
    std::filesystem::remove(dir.file("out"));
  }
}

// The 16-bit samples of a PCM WAV file (the data chunk, any chunks before).
std::vector<double> wav_samples(const std::string& bytes) {
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) {
      size = size << 8 | static_cast<unsigned char>(bytes[at + 4 + i]);
    }
    if (id == "data") {
      std::vector<double> x;
      for (std::size_t i = at + 8; i + 1 < at + 8 + size; i += 2) {
        x.push_back(static_cast<std::int16_t>(
            static_cast<unsigned char>(bytes[i]) |
            static_cast<unsigned char>(bytes[i + 1]) << 8));
      }
      return x;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

// A sustained real note (a reed organ) to tracks, the tracks through
// dodudov-synth back to a sound, and that sound analysed again: the same
// eight strongest partials, and the two sounds the same but for an error
// far below them.
TEST(PartialsTracks, ARealNoteResynthesisesIntoItself) {
  TempDir dir;
  const std::string note = kSource + "/tests/data/notes/reed-organ.wav";
  const ProgramResult tracks =
      run({"-q", "--tracks", note, dir.file("tracks.csv")});
  ASSERT_EQ(tracks.status, 0) << tracks.err;
  const ProgramResult synth = run_program(
      DODUDOV_SYNTH,
      {"--rate", "22050", dir.file("tracks.csv"), dir.file("again.wav")});
  ASSERT_EQ(synth.status, 0) << synth.err;
  const auto partials = [&](const std::string& path) {
    const ProgramResult r = run({"-q", "-p", "--top", "8", "-f", "csv", path});
    EXPECT_EQ(r.status, 0) << r.err;
    const PartialsCsvReadResult csv = parse_partials_csv(r.out);
    EXPECT_TRUE(csv.ok()) << csv.reason;
    return csv.rows;
  };
  const std::vector<PartialRow> a = partials(note);
  const std::vector<PartialRow> b = partials(dir.file("again.wav"));
  ASSERT_EQ(a.size(), 8U);
  ASSERT_EQ(b.size(), 8U);
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(a[i].frequency_hz);
    EXPECT_NEAR(1200 * std::log2(b[i].frequency_hz / a[i].frequency_hz), 0,
                1.0);
    EXPECT_NEAR(b[i].magnitude_db, a[i].magnitude_db, 0.5);
  }
  // The difference, past the fades at the ends, at the gain that fits best
  // (both sounds are normalised).
  const std::vector<double> x = wav_samples(read_file(note));
  const std::vector<double> y = wav_samples(read_file(dir.file("again.wav")));
  ASSERT_GT(y.size(), 100000U);
  double xy = 0;
  double yy = 0;
  for (std::size_t j = 2000; j + 2000 < y.size(); ++j) {
    xy += x[j] * y[j];
    yy += y[j] * y[j];
  }
  double error = 0;
  double signal = 0;
  for (std::size_t j = 2000; j + 2000 < y.size(); ++j) {
    const double e = x[j] - xy / yy * y[j];
    error += e * e;
    signal += x[j] * x[j];
  }
  EXPECT_LT(10 * std::log10(error / signal), -30);
}

// What the help says of -p and --top with --tracks: tracks join the peaks
// whatever -p says, and --top is how many of each frame's the tracker sees,
// as many as --max-tracks unless given.
TEST(PartialsTracks, PeaksChangeNothingAndTopIsThePeaksTheTrackerSees) {
  const std::string note = kSource + "/tests/data/notes/violin.wav";
  const auto tracks = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "--tracks"});
    args.push_back(note);
    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string plain = tracks({});
  EXPECT_EQ(tracks({"-p"}), plain);
  EXPECT_EQ(tracks({"--top", "100"}), plain);
  EXPECT_EQ(tracks({"--top", "12", "--max-tracks", "12"}),
            tracks({"--max-tracks", "12"}));
  EXPECT_NE(tracks({"--top", "3"}), plain);
}

TEST(PartialsCli, FailuresNameTheFileAndKeepWhatWasThere) {
  TempDir dir;
  write_file(dir.file("out.txt"), "old");
  write_file(dir.file("text.wav"), "#header 3\r\n");
  write_file(dir.file("in.wav"), stereo_wav());
  struct Case {
    std::vector<std::string> args;
    std::string err;
    RunOptions options;
  };
  RunOptions to_full;
  to_full.stdout_path = "/dev/full";
  // A stream closed at start fails as the closed descriptor does, although
  // the program holds it open on /dev/null.
  RunOptions no_stdout;
  no_stdout.closed_fds = {1};
  RunOptions no_stdin;
  no_stdin.closed_fds = {0};
  const std::string closed_out =
      "cannot write standard output: Bad file descriptor";
  const std::vector<Case> cases = {
      {{"-q", dir.file("in.wav")}, closed_out, no_stdout},
      {{dir.file("in.wav"), "-"}, closed_out, no_stdout},
      {{"-V"}, closed_out, no_stdout},
      {{"--help"}, closed_out, no_stdout},
      {{"-V"},
       "cannot write standard output: No space left on device",
       to_full},
      {{"-", dir.file("out.txt")},
       "cannot read standard input: Bad file descriptor",
       no_stdin},
      {{dir.file("none.wav"), dir.file("out.txt")},
       "cannot open " + dir.file("none.wav") + ": No such file or directory",
       {}},
      {{dir.file("text.wav"), dir.file("out.txt")},
       "cannot open " + dir.file("text.wav") + ": Format not recognised",
       {}},
      {{dir.path(), dir.file("out.txt")},
       "cannot read " + dir.path() + ": Is a directory",
       {}},
      {{"-", dir.file("out.txt")},
       "cannot open standard input: Format not recognised",
       {}},
      {{dir.file("in.wav"), dir.file("no/such/out.txt")},
       "cannot create " + dir.file("no/such/out.txt") +
           ": No such file or directory",
       {}},
      {{dir.file("in.wav"), "/dev/full"},
       "cannot write /dev/full: No space left on device",
       {}},
      {{dir.file("in.wav")},
       "cannot write standard output: No space left on device",
       to_full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const ProgramResult r = run(c.args, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dodudov-partials: " + c.err + "\n");
    EXPECT_EQ(read_file(dir.file("out.txt")), "old");
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"in.wav", "out.txt", "text.wav"}));
  }
}

TEST(PartialsCli, TheOutputIsNeverTheInput) {
  TempDir dir;
  const std::string sound = stereo_wav();
  write_file(dir.file("in.wav"), sound);
  ASSERT_EQ(link(dir.file("in.wav").c_str(), dir.file("hard.wav").c_str()), 0);
  ASSERT_EQ(symlink("in.wav", dir.file("soft.wav").c_str()), 0);
  RunOptions from_file;
  from_file.stdin_path = dir.file("in.wav");
  RunOptions onto_file;
  onto_file.stdout_path = dir.file("in.wav");
  struct Case {
    std::vector<std::string> args;
    std::string shown;
    RunOptions options;
  };
  for (const Case& c : std::vector<Case>{
           {{dir.file("in.wav"), dir.file("in.wav")}, dir.file("in.wav"), {}},
           {{dir.file("in.wav"), dir.file("hard.wav")},
            dir.file("hard.wav"),
            {}},
           {{dir.file("soft.wav"), dir.file("in.wav")}, dir.file("in.wav"), {}},
           {{dir.file("in.wav"), dir.file("soft.wav")},
            dir.file("soft.wav"),
            {}},
           {{"-", dir.file("hard.wav")}, dir.file("hard.wav"), from_file},
           {{dir.file("in.wav"), "-"}, "standard output", onto_file},
       }) {
    SCOPED_TRACE(c.shown);
    const ProgramResult r = run(c.args, c.options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dodudov-partials: cannot create " + c.shown +
                         ": it is the input file\n");
    EXPECT_EQ(read_file(dir.file("in.wav")), sound);
  }
  EXPECT_EQ(names_in(dir),
            (std::vector<std::string>{"hard.wav", "in.wav", "soft.wav"}));
}

TEST(PartialsCli, StandardInputAndOutputCarryTheSameBytesAsFiles) {
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());
  for (const char* format : {"list", "csv", "json"}) {
    SCOPED_TRACE(format);
    const ProgramResult files =
        run({"-f", format, dir.file("in.wav"), dir.file("out")});
    ASSERT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(files.out + files.err, "");
    RunOptions piped;
    piped.stdin_is_pipe = true;
    piped.stdin_data = stereo_wav();
    const ProgramResult streams = run({"-f", format, "-"}, piped);
    ASSERT_EQ(streams.status, 0) << streams.err;
    EXPECT_EQ(streams.err, "");
    std::string expected = read_file(dir.file("out"));
    if (std::string(format) == "json") {
      // Only the path differs.
      const std::string path = "\"path\":\"" + dir.file("in.wav") + "\"";
      expected.replace(expected.find(path), path.size(), "\"path\":\"-\"");
    }
    EXPECT_EQ(streams.out, expected);
    const ProgramResult dash = run({"-f", format, dir.file("in.wav"), "-"});
    EXPECT_EQ(dash.out, read_file(dir.file("out")));
  }
}

// A tone that sox writes in the format of the name's extension reads the
// same from the file and from a pipe, and peaks at its frequency.
void expect_reads_tone(const std::string& sox, const char* format) {
  SCOPED_TRACE(format);
  TempDir dir;
  const std::string file = dir.file(std::string("tone.") + format);
  ASSERT_EQ(run_program(sox, {"-R", "-n", "-r", "44100", "-c", "1", file,
                              "synth", "0.5", "sine", "440"})
                .status,
            0);
  const ProgramResult from_file = run({"-p", "-t", "60", "-f", "csv", file});
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  RunOptions piped;
  piped.stdin_is_pipe = true;
  piped.stdin_data = read_file(file);
  const ProgramResult from_pipe =
      run({"-p", "-t", "60", "-f", "csv", "-"}, piped);
  EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
  EXPECT_EQ(from_pipe.out, from_file.out);
  const std::string row = from_file.out.substr(from_file.out.find('\n') + 1);
  ASSERT_EQ(std::count(row.begin(), row.end(), '\n'), 1) << row;
  EXPECT_NEAR(std::stod(row.substr(row.find(',') + 1)), 440, 0.05) << row;
}

TEST(PartialsCli, ReadsEveryFormatFromAFileOrAPipeAlike) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX);
  for (const char* format : {"flac", "aiff", "ogg"}) {
    expect_reads_tone(DODUDOV_SOX, format);
  }
}

// sox writes MP3 only with its MP3 format library (Debian: libsox-fmt-mp3).
TEST(PartialsCli, ReadsMp3FromAFileOrAPipeAlike) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX_MP3);
  expect_reads_tone(DODUDOV_SOX_MP3, "mp3");
}

TEST(PartialsCli, SineModeOnRawInputIsTheClassicAnalyserByteForByte) {
  TempDir dir;
  write_file(dir.file("noise.raw"), noise_bytes(700, 5, true));
  for (const std::string& input : {kExample, dir.file("noise.raw")}) {
    for (const std::vector<std::string>& threshold :
         std::vector<std::vector<std::string>>{{}, {"40"}, {"-1"}, {"127"}}) {
      SCOPED_TRACE(input + (threshold.empty() ? "" : " " + threshold[0]));
      std::vector<std::string> classic = {input, dir.file("classic.txt")};
      classic.insert(classic.end(), threshold.begin(), threshold.end());
      ASSERT_EQ(run_program(DODUDOV_BINARY, classic).status, 0);
      std::vector<std::string> args = {"--raw", "-m", "sine", input,
                                       dir.file("new.txt")};
      if (!threshold.empty()) args.insert(args.begin(), {"-t", threshold[0]});
      const ProgramResult r = run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      // An empty list is still the classic bytes, and said so.
      EXPECT_EQ(r.out + r.err,
                threshold == std::vector<std::string>{"127"}
                    ? "dodudov-partials: nothing to list: no entry passes the "
                      "threshold\n"
                    : "");
      EXPECT_EQ(read_file(dir.file("new.txt")),
                read_file(dir.file("classic.txt")));
    }
  }
}

TEST(PartialsCli, MagnitudeListsHoldLevelsUpTo127) {
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());
  const ProgramResult r =
      run({dir.file("in.wav"), "-t", "-1", "--min-db", "-inf"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PartialListReadResult list = parse_partial_list(r.out);
  ASSERT_TRUE(list.ok()) << list.reason;
  ASSERT_EQ(list.partials.size(), 11006U);
  int strongest = 0;
  for (const Partial& p : list.partials) {
    ASSERT_GE(p.level, 0);
    if (p.level > list.partials[strongest].level) {
      strongest = static_cast<int>(&p - list.partials.data());
    }
  }
  EXPECT_EQ(list.partials[strongest].frequency, 440);
  EXPECT_EQ(list.partials[strongest].level, 127);
  // The peaks of the mix: 440 Hz and, two thirds as strong, 660 Hz.
  const ProgramResult peaks = run({dir.file("in.wav"), "-p", "-t", "40"});
  const std::vector<Partial> found = parse_partial_list(peaks.out).partials;
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].frequency, 440);
  EXPECT_EQ(found[0].level, 127);
  EXPECT_EQ(found[1].frequency, 660);
  EXPECT_EQ(found[1].level, 85);
}

// Rumble at 19 Hz, far above a weak 1 kHz tone: the 20 Hz bin is the
// strongest but never a peak, and the 1 kHz peak is still found, the
// strongest peak of the whole file, of each frame and of the tracks.
TEST(PartialsCli, RumbleBelowTwentyHertzHidesNoPeak) {
  TempDir dir;
  std::vector<int> samples;
  for (int j = 0; j < 22050; ++j) {
    const double t = j / 22050.0;
    samples.push_back(static_cast<int>(
        std::lround(32767 * (0.5 * std::sin(2 * M_PI * 19 * t) +
                             1e-4 * std::sin(2 * M_PI * 1000 * t)))));
  }
  write_file(dir.file("in.wav"), wav(1, 16, 1, 22050, pcm16(samples)));
  const ProgramResult list =
      run({"-q", "-p", "--min-db", "-60", dir.file("in.wav")});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_NE(list.out.find("\n1000 127 s\r\n"), std::string::npos);
  // The times of the rows (after the header) whose third or second column
  // is within a hertz of 1000.
  const auto times_at_1000 = [](const std::string& csv, int column) {
    std::vector<std::string> times;
    std::size_t at = csv.find('\n') + 1;
    while (at < csv.size()) {
      const std::size_t end = csv.find('\n', at);
      std::vector<std::string> fields;
      std::size_t from = at;
      for (std::size_t comma; (comma = csv.find(',', from)) < end;
           from = comma + 1) {
        fields.push_back(csv.substr(from, comma - from));
      }
      if (std::fabs(std::stod(fields[static_cast<std::size_t>(column)]) -
                    1000) < 1) {
        times.push_back(fields[static_cast<std::size_t>(column) - 1]);
      }
      at = end + 1;
    }
    return times;
  };
  const ProgramResult frames = run({"-q", "-p", "--frames", "500", "--min-db",
                                    "-60", "-f", "csv", dir.file("in.wav")});
  ASSERT_EQ(frames.status, 0) << frames.err;
  EXPECT_EQ(times_at_1000(frames.out, 1),
            (std::vector<std::string>{"0.000000", "0.500000"}));
  const ProgramResult tracks =
      run({"-q", "--tracks", "--min-db", "-60", dir.file("in.wav")});
  ASSERT_EQ(tracks.status, 0) << tracks.err;
  EXPECT_GT(times_at_1000(tracks.out, 2).size(), 50U);
}

TEST(PartialsCli, ClippedSamplesAreCountedOnStandardError) {
  TempDir dir;
  write_file(
      dir.file("loud.wav"),
      wav(3, 32, 1, 22050, float32({0.5f, 1.5f, -2.0f, 0.25f, 1.0f, 0.0f})));
  const ProgramResult clipped =
      run({"--no-normalize", dir.file("loud.wav"), dir.file("out.txt")});
  EXPECT_EQ(clipped.status, 0);
  EXPECT_EQ(clipped.err, "dodudov-partials: warning: 3 of 6 samples clipped\n");
  const ProgramResult normalised =
      run({dir.file("loud.wav"), dir.file("out.txt")});
  EXPECT_EQ(normalised.status, 0);
  EXPECT_EQ(normalised.err, "");
}

TEST(PartialsCli, MissingStandardStreamsNeverMixWithTheOutput) {
  TempDir dir;
  const std::string loud =
      wav(3, 32, 1, 22050, float32({0.5f, 1.5f, -2.0f, 0.25f}));
  const std::vector<std::string> args = {"--no-normalize", "-t", "-1", "-",
                                         dir.file("out.txt")};
  RunOptions piped;
  piped.stdin_is_pipe = true;
  piped.stdin_data = loud;
  ASSERT_EQ(run(args, piped).status, 0);
  const std::string expected = read_file(dir.file("out.txt"));
  // Without standard error, the output's descriptor would be 2, where the
  // clipping warning goes.
  for (const std::vector<int>& closed :
       std::vector<std::vector<int>>{{1}, {2}, {1, 2}}) {
    SCOPED_TRACE(closed.size());
    RunOptions options = piped;
    options.closed_fds = closed;
    write_file(dir.file("out.txt"), "");
    EXPECT_EQ(run(args, options).status, 0);
    EXPECT_EQ(read_file(dir.file("out.txt")), expected);
  }
}

// An output past the file size limit ends the run by SIGXFSZ: the
// temporary file goes with it, and the old output stays.
TEST(PartialsCli, FileSizeLimitLeavesNoTemporaryFile) {
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());
  write_file(dir.file("out.txt"), "old");
  const ProgramResult r = run_program(
      "/bin/sh", {"-c", "ulimit -c 0; ulimit -f 10; \"$0\" \"$@\"; echo $?",
                  kProgram, "-q", "-f", "csv", "-t", "-1", "--min-db", "-1000",
                  dir.file("in.wav"), dir.file("out.txt")});
  EXPECT_EQ(r.out, std::to_string(128 + SIGXFSZ) + "\n") << r.err;
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.wav", "out.txt"}));
  EXPECT_EQ(read_file(dir.file("out.txt")), "old");
}

TEST(PartialsCli, ASoundTooLargeForMemoryIsReported) {
#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
  TempDir dir;
  // A sparse file: 400 MB of bytes 0 that take no disk space.
  const std::string sound = dir.file("huge.raw");
  write_file(sound, "");
  ASSERT_EQ(truncate(sound.c_str(), 400'000'000), 0);
  write_file(dir.file("out.txt"), "old");
  RunOptions options;
  options.address_space_limit = 200'000'000;
  const ProgramResult r = run({"--raw", sound, dir.file("out.txt")}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dodudov-partials: not enough memory\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir.file("out.txt")), "old");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"huge.raw", "out.txt"}));
}

// A replacement the system refuses (another user's file in a sticky
// directory: EPERM) is reported with the system's own reason.
TEST(PartialsCli, RefusedReplacementGivesTheSystemsReason) {
  RunOptions nobody;
  nobody.user_id = 65534;
  if (geteuid() != 0 || run({"--help"}, nobody).status != 0) {
    GTEST_SKIP() << "cannot run the program as user nobody";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
  const std::string out = dir.file("shared/out.txt");
  write_file(out, "old");
  ASSERT_EQ(chmod(out.c_str(), 0666), 0);
  const ProgramResult r = run({"--raw", kExample, out}, nobody);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dodudov-partials: cannot write " + out +
                       ": Operation not permitted\n");
  EXPECT_EQ(read_file(out), "old");
}

// A FLAC whose header claims far more samples than it holds: the program
// analyses what is there, in the memory of the true file.
TEST(PartialsCli, AHeaderClaimingMoreSamplesCostsNoMemory) {
  TempDir dir;
  const std::string flac = read_file(kSource + "/tests/data/chord-2205.flac");
  write_file(dir.file("true.flac"), flac);
  const ProgramResult truthful =
      run({dir.file("true.flac"), dir.file("true.txt"), "-t", "-1"});
  ASSERT_EQ(truthful.status, 0) << truthful.err;
  for (const std::uint64_t claim : {std::uint64_t{1} << 27, std::uint64_t{0},
                                    (std::uint64_t{1} << 36) - 1}) {
    SCOPED_TRACE(claim);
    write_file(dir.file("claims.flac"), flac_claiming(flac, claim));
    const ProgramResult r =
        run({dir.file("claims.flac"), dir.file("claims.txt"), "-t", "-1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("claims.txt")),
              read_file(dir.file("true.txt")));
    // 2^27 claimed frames would be a gigabyte of doubles.
    EXPECT_LT(r.max_rss_kib, truthful.max_rss_kib + 16 * 1024)
        << r.max_rss_kib << " KiB, " << truthful.max_rss_kib
        << " KiB for the true file";
  }
}

// An endless stream with no format in it is refused once its first blocks
// show none, not read until memory runs out.
TEST(PartialsCli, AnEndlessStreamOfNoFormatIsRefusedAtOnce) {
#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
  GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#endif
  RunOptions limited;
  limited.address_space_limit = 1'000'000'000;
  const ProgramResult r = run({"-q", "/dev/zero", "/dev/null"}, limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "dodudov-partials: cannot open /dev/zero: Format not recognised\n");
}

// Half an hour of sound through a pipe, of which half a second is analysed:
// memory holds that half second and a fixed amount, not the sound. The
// sound repeats one short pattern, so the part equals the same samples given
// as a small file.
TEST(PartialsCli, ALongSoundThroughAPipeCostsAFixedAmountOfMemory) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX);
  TempDir dir;
  std::string pattern;
  for (int j = 0; j < 441; ++j) {
    pattern += static_cast<char>(128 + std::lround(90 * std::sin(j * 0.3)) +
                                 (j * 37) % 11);
  }
  std::string part;
  while (part.size() < 11025) part += pattern;
  part.resize(11025);
  write_file(dir.file("part.wav"), wav(1, 8, 1, 22050, part));
  std::string block;  // whole patterns, few enough reads of them
  for (int i = 0; i < 1000; ++i) block += pattern;
  write_file(dir.file("pattern"), block);
  const std::string sh_quoted_sox = "'" + std::string(DODUDOV_SOX) + "'";
  // 40 MB: 30 minutes at 22050/s.
  const std::string pipeline =
      "while cat '" + dir.file("pattern") +
      "'; do :; done 2>/dev/null | head -c 39690000 | " + sh_quoted_sox +
      " -V1 -t u8 -r 22050 -c 1 - -t wav - | exec '" + kProgram +
      "' -q --to 0.5 -f csv - '" + dir.file("long.csv") + "'";
  const ProgramResult r = run_program("/bin/sh", {"-c", pipeline});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const ProgramResult whole =
      run({"-q", "-f", "csv", dir.file("part.wav"), dir.file("part.csv")});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(read_file(dir.file("long.csv")), read_file(dir.file("part.csv")));
#if !defined(DODUDOV_ASAN) && !defined(DODUDOV_TSAN)  // their shadow counts
  EXPECT_LT(r.max_rss_kib, 64 * 1024) << r.max_rss_kib << " KiB";
#endif
}

// Frames are written as they are done, not all kept for the end. Quiet
// noise, then a loud tone: on the noise's own scale nearly every entry of
// its 380 frames is above the threshold and must wait for the last frame's
// maximum, against which nearly none is. Keeping them all took 250 MB.
TEST(PartialsCli, FramesCostAFixedAmountOfMemoryWhateverTheirNumber) {
  TempDir dir;
  std::string rise;
  std::uint32_t state = 1;
  for (int j = 0; j < 41895; ++j) {
    state = state * 1103515245u + 12345u;
    rise += static_cast<char>(128 + static_cast<int>((state >> 16) % 7) - 3);
  }
  rise += tone_bytes(1000, 127, 2205, false);
  write_file(dir.file("rise.raw"), rise);
  const ProgramResult r =
      run({"-q", "--raw", "--frames", "5", "-t", "2", "-f", "csv",
           dir.file("rise.raw"), dir.file("rise.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = read_file(dir.file("rise.csv"));
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 100);
#if !defined(DODUDOV_ASAN) && !defined(DODUDOV_TSAN)  // their shadow counts
  EXPECT_LT(r.max_rss_kib, 64 * 1024) << r.max_rss_kib << " KiB";
#endif
}

// The CSV and JSON of one analysis, read back by Python.
std::string read_back(const TempDir& dir,
                      const std::vector<std::string>& args) {
  std::vector<std::string> csv = args;
  csv.insert(csv.end(), {"-f", "csv", dir.file("in.wav"), dir.file("r.csv")});
  std::vector<std::string> json = args;
  json.insert(json.end(),
              {"-f", "json", dir.file("in.wav"), dir.file("r.json")});
  const ProgramResult a = run(csv);
  const ProgramResult b = run(json);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(b.status, 0) << b.err;
  const ProgramResult check =
      run_program(kPython, {kSource + "/tests/check_results.py",
                            dir.file("r.csv"), dir.file("r.json")});
  EXPECT_EQ(check.status, 0) << check.err;
  return check.out;
}

TEST(PartialsCli, CsvAndJsonReadBackAsTheSamePartials) {
  DODUDOV_NEED_TOOL(DODUDOV_PYTHON);
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());
  EXPECT_EQ(read_back(dir, {"-p", "-t", "40"}),
            "frames=1 partials=2 max_level=127 mode=magnitude\n");
  EXPECT_EQ(
      read_back(dir, {"-p", "-t", "40", "--frames", "200", "--hop", "100"}),
      "frames=9 partials=18 max_level=127 mode=magnitude\n");
  EXPECT_EQ(read_back(dir, {"-m", "sine", "-t", "100", "--to", "0.5"}),
            "frames=1 partials=1 max_level=127 mode=sine\n");
  EXPECT_EQ(read_back(dir, {"-t", "-1", "--min-db", "-1000", "--from", "0.9"}),
            "frames=1 partials=22031 max_level=127 mode=magnitude\n");
}

TEST(PartialsCli, JsonDescribesTheInputAndTheParameters) {
  TempDir dir;
  write_file(dir.file("in.wav"), stereo_wav());
  const ProgramResult r =
      run({"-f", "json", "-p", "-t", "100", "--from", "0.25", "--to", "0.75",
           "--frames", "500", dir.file("in.wav")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find("\"maximum\":")),
            "{\"input\":{\"path\":\"" + dir.file("in.wav") +
                "\",\"channels\":2,\"rate\":44100,\"analysis_rate\":44100,"
                "\"frames_read\":44100,"
                "\"duration_s\":1.000000,\"samples\":22050,\"clipped\":0},\n"
                "\"parameters\":{\"mode\":\"magnitude\",\"peaks\":true,"
                "\"frame_ms\":500,\"hop_ms\":500,\"threshold\":100,"
                "\"window\":\"hann\",\"min_db\":-60.000,\"top\":0,"
                "\"frames_averaged\":1,"
                "\"from_s\":0.250000,\"to_s\":0.750000,\"raw\":false,"
                "\"normalize\":true},\n");
  // Times count from the analysed part's first sample, 11025 at the file's
  // own rate, where the 440 Hz tone is back in sine phase (110 turns on).
  EXPECT_NE(r.out.find("\n{\"time_s\":0.000000,\"partials\":[\n"
                       "{\"time_s\":0.000000,\"frequency_hz\":440.0000,"
                       "\"level\":127,\"magnitude\":0.625951744,"
                       "\"phase_deg\":0.000,\"sine\":121402046404198400,"
                       "\"quadrature\":8032747520,"
                       "\"magnitude_db\":0.000,\"refined\":1}]}"),
            std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "}]}\n");
}

// The shortest frame and hop, 1 ms: 22 samples, starting every 22.05
// samples rounded, here 0, 22, 44 and 66 of 100.
TEST(PartialsCli, FramesAndHopOfOneMillisecond) {
  TempDir dir;
  write_file(dir.file("in.raw"), read_file(kExample).substr(0, 100));
  for (const std::vector<std::string>& timing :
       {std::vector<std::string>{"--frames", "1"},
        std::vector<std::string>{"--frames", "1", "--hop", "1"}}) {
    std::vector<std::string> args = {"--raw", "-t", "127", "-f", "json"};
    args.insert(args.end(), timing.begin(), timing.end());
    args.push_back(dir.file("in.raw"));
    const ProgramResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"frame_ms\":1,\"hop_ms\":1,"), std::string::npos);
    EXPECT_NE(r.out.find("\"frames\":[\n"
                         "{\"time_s\":0.000000,\"partials\":[]},\n"
                         "{\"time_s\":0.000998,\"partials\":[]},\n"
                         "{\"time_s\":0.001995,\"partials\":[]},\n"
                         "{\"time_s\":0.002993,\"partials\":[]}]}\n"),
              std::string::npos)
        << r.out;
  }
}

// Peaks of the example chord, whole and in frames, byte for byte: every
// digit of the refined frequencies, magnitudes and phases. The files are
// checked against their definitions by tests/python/test_golden_peaks.py.
TEST(PartialsCli, PeaksOfTheChordAreTheGoldenCsvAndJson) {
  const ProgramResult csv =
      run({"--raw", "-q", "-p", "-t", "10", "-f", "csv", kExample});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, read_file(kSource + "/tests/golden/chord-peaks-10.csv"));
  RunOptions from_stdin;
  from_stdin.stdin_path = kExample;
  const ProgramResult json = run({"--raw", "-q", "-p", "-t", "20", "-f", "json",
                                  "--frames", "100", "--hop", "50", "-"},
                                 from_stdin);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            read_file(kSource + "/tests/golden/chord-peaks-frames.json"));
}

// The commands of the README's short example and of docs/cli.md, which
// both show them, copied here verbatim, run with the built programs first
// on PATH.
ProgramResult readme_command(const TempDir& dir, const std::string& command) {
  for (const char* page : {"/README.md", "/docs/cli.md"}) {
    EXPECT_NE(read_file(kSource + page).find("\n" + command + "\n"),
              std::string::npos)
        << page << " no longer shows: " << command;
  }
  const std::string bin = kProgram.substr(0, kProgram.rfind('/'));
  return run_program("/bin/sh", {"-c", "cd '" + dir.path() +
                                           "' && export SOX_OPTS=-R && PATH='" +
                                           bin + "':\"$PATH\" && " + command});
}

TEST(PartialsReadme, TheChordExampleFindsItsThreeTones) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX);
  TempDir dir;
  ASSERT_EQ(readme_command(dir,
                           "sox -n -r 44100 -b 16 chord.wav synth 1 sine "
                           "261.63 sine 329.63 sine 392 remix -")
                .status,
            0);
  const ProgramResult list = readme_command(
      dir,
      "dodudov-partials -p chord.wav                        # partial list: "
      "262, 330, 392");
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<int> found;
  for (const Partial& p : parse_partial_list(list.out).partials) {
    found.push_back(p.frequency);
  }
  EXPECT_EQ(found, (std::vector<int>{262, 330, 392}));
  const ProgramResult csv = readme_command(
      dir,
      "dodudov-partials -p -f csv chord.wav                 # frequencies "
      "refined: 261.6300, ...");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find("\n0.000000,261.6300,127,"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("\n0.000000,329.6300,127,"), std::string::npos);
  EXPECT_NE(csv.out.find("\n0.000000,392.0000,127,"), std::string::npos);
  // Three equal tones, one peak each, nothing else above -60 dB.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 4);
}

}  // namespace
}  // namespace dodudov::testing
