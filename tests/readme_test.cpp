// Runs the commands of the README and of the pages it links to (the
// recipes, the programs), copied here verbatim: the test fails if a page
// stops showing one, or if it stops working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/external_tool.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kExample = kSource + "/examples/chord.raw";
const std::string kXargsBatch =
    R"cmd(find recordings -type f -name '*.raw' -print0 | OMP_NUM_THREADS=1 xargs -0 -n 1 -P "$(nproc)" sh -c 'dodudov "$1" "${1%.raw}.txt" 10 >/dev/null || { echo "dodudov failed on $1" >&2; exit 1; }' sh)cmd";

// The pages that show the commands, from the source's root.
const std::string kReadme = "README.md";
const std::string kRecipes = "docs/recipes.md";
const std::string kPrograms = "docs/cli.md";

// Runs a command that each of pages shows, in dir with the built programs
// first on PATH, after setup (variables the page leaves to the reader).
ProgramResult shell(const TempDir& dir, const std::vector<std::string>& pages,
                    const std::string& command, const std::string& setup = "") {
  for (const std::string& page : pages) {
    EXPECT_NE(read_file(kSource + "/" + page).find("\n" + command + "\n"),
              std::string::npos)
        << page << " no longer shows: " << command;
  }
  return run_program(
      "/bin/sh",
      {"-c", "cd '" + dir.path() + "' && export SOX_OPTS=-R && PATH='" +
                 DODUDOV_PROGRAM_DIRS + "':\"$PATH\" && " + setup + command});
}

std::string analysed(const TempDir& dir, const std::string& recording) {
  const ProgramResult r =
      run_program(DODUDOV_BINARY, {recording, dir.file("expected.txt"), "10"});
  EXPECT_EQ(r.status, 0);
  return read_file(dir.file("expected.txt"));
}

void make_recordings(const TempDir& dir) {
  run_program("/bin/mkdir", {dir.file("recordings")});
  const std::string chord = read_file(kExample);
  write_file(dir.file("recordings/a chord.raw"), chord);
  write_file(dir.file("recordings/b.raw"), chord.substr(0, 1000));
  write_file(dir.file("recordings/c.raw"), "\x01\xff");
}

void expect_batch_results(const TempDir& dir) {
  for (const char* name : {"a chord", "b", "c"}) {
    SCOPED_TRACE(name);
    const std::string base = dir.file("recordings/") + name;
    // One thread per job gives the very same lists.
    EXPECT_EQ(read_file(base + ".txt"), analysed(dir, base + ".raw"));
  }
}

TEST(Readme, BatchWithXargs) {
  TempDir dir;
  make_recordings(dir);
  const ProgramResult r = shell(dir, {kRecipes}, kXargsBatch);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  expect_batch_results(dir);
}

// The manual shows the same batch command, which the tests above run.
TEST(Readme, ManualShowsTheSameBatchCommand) {
  const std::string roff = read_file(kSource + "/docs/dodudov.1");
  const std::size_t from = roff.find("\nfind recordings");
  ASSERT_NE(from, std::string::npos);
  std::string command;
  // The example's lines joined, the roff escapes undone.
  for (std::size_t at = from + 1; roff.compare(at, 4, ".EE\n") != 0;) {
    const std::size_t end = roff.find('\n', at);
    std::string line = roff.substr(at, end - at);
    line.erase(0, line.find_first_not_of(' '));
    command += (command.empty() ? "" : " ") + line;
    at = end + 1;
  }
  for (const auto& [escape, text] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"},
                                                        {"\\(aq", "'"}}) {
    for (std::size_t at = command.find(escape); at != std::string::npos;
         at = command.find(escape, at)) {
      command.replace(at, escape.size(), text);
    }
  }
  EXPECT_EQ(command, kXargsBatch);
}

TEST(Readme, BatchWithXargsGoesOnPastAFailure) {
  TempDir dir;
  make_recordings(dir);
  // x.txt cannot be created: it is a directory.
  write_file(dir.file("recordings/x.raw"), "\x10\x20");
  run_program("/bin/mkdir", {dir.file("recordings/x.txt")});
  const ProgramResult r = shell(dir, {kRecipes}, kXargsBatch);
  EXPECT_EQ(r.status, 123);
  EXPECT_EQ(r.err,
            "Error opening recordings/x.txt.\n"
            "dodudov failed on recordings/x.raw\n");
  expect_batch_results(dir);
}

TEST(Readme, BatchWithGnuParallel) {
  DODUDOV_NEED_TOOL(DODUDOV_PARALLEL);
  TempDir dir;
  make_recordings(dir);
  const ProgramResult r =
      shell(dir, {kRecipes},
            "OMP_NUM_THREADS=1 parallel 'dodudov {} {.}.txt 10 >/dev/null' ::: "
            "recordings/*.raw");
  EXPECT_EQ(r.status, 0) << r.err;
  expect_batch_results(dir);
}

// Many machines: the recipe on this machine as ':', and through ssh and
// rsync to a host that a stand-in ssh puts in a directory here.
const std::string kManyMachines =
    R"cmd(cd recordings && parallel --sshlogin "$hosts" --rsync-opts '-rlDzR --old-args' --transferfile {} --return {.}.txt --cleanup 'OMP_NUM_THREADS=1 dodudov {} {.}.txt 10 >/dev/null' ::: *.raw)cmd";

// A stand-in ssh that runs the host in dir/host; the setup that makes
// GNU parallel use it.
std::string fake_ssh_setup(const TempDir& dir) {
  run_program("/bin/mkdir", {dir.file("host")});
  write_file(dir.file("host-folders"), "");
  // ssh [OPTIONS] HOST [--] COMMAND...: the command, joined by spaces as ssh
  // joins it, run by a shell in the host's home directory. sshd gives the
  // login its HOME and SHELL; GNU parallel's remote worker runs the job with
  // $SHELL, so without it the job silently never runs. Every folder seen on
  // the host afterwards goes to dir/host-folders: a job's cleanup removes
  // the folders it made even while another job on that host copies into
  // them, so a recipe that makes any can fail under load.
  write_file(dir.file("ssh"),
             "#!/bin/sh\n"
             "while [ $# -gt 0 ]; do case \"$1\" in -*) shift;; *) break;; "
             "esac; done\n"
             "shift\n"
             "[ \"$1\" = -- ] && shift\n"
             "cd '" +
                 dir.file("host") +
                 "' || exit 255\n"
                 "HOME=\"$PWD\" SHELL=/bin/sh sh -c \"$*\"\n"
                 "status=$?\n"
                 "find . -mindepth 1 -type d >>../host-folders\n"
                 "exit $status\n");
  run_program("/bin/chmod", {"+x", dir.file("ssh")});
  return "export PARALLEL_SSH='" + dir.file("ssh") + "' && ";
}

TEST(Readme, ManyMachinesRecipeOnTheLocalHost) {
  DODUDOV_NEED_TOOL(DODUDOV_PARALLEL);
  TempDir dir;
  make_recordings(dir);
  const ProgramResult r = shell(dir, {kRecipes}, kManyMachines, "hosts=: && ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "parallel: Warning: --transferfile ignored as there are no remote "
            "--sshlogin.\n");
  expect_batch_results(dir);
}

TEST(Readme, ManyMachinesRecipeCopiesToTheHostAndBack) {
  DODUDOV_NEED_TOOL(DODUDOV_PARALLEL);
  DODUDOV_NEED_TOOL(DODUDOV_RSYNC);
  TempDir dir;
  make_recordings(dir);
  const ProgramResult r = shell(dir, {kRecipes}, kManyMachines,
                                fake_ssh_setup(dir) + "hosts=2/studio && ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expect_batch_results(dir);
  EXPECT_EQ(read_file(dir.file("host-folders")), "");
  // Nothing is left on the host.
  EXPECT_EQ(
      run_program("/usr/bin/find", {dir.file("host"), "-mindepth", "1"}).out,
      "");
}

// A 16-bit mono WAV at 44.1 kHz of a tenth of a second of a tone.
std::string tone_wav(int hz) {
  std::vector<int> values;
  for (int j = 0; j < 4410; ++j) {
    values.push_back(static_cast<int>(
        std::lround(12000 * std::sin(2 * M_PI * hz * j / 44100.0))));
  }
  return wav(1, 16, 1, 44100, pcm16(values));
}

TEST(Readme, ManyMachinesRecipeForDodudovPartials) {
  DODUDOV_NEED_TOOL(DODUDOV_PARALLEL);
  DODUDOV_NEED_TOOL(DODUDOV_RSYNC);
  TempDir dir;
  run_program("/bin/mkdir", {dir.file("sounds")});
  write_file(dir.file("sounds/a tone.wav"), tone_wav(440));
  write_file(dir.file("sounds/b.wav"), tone_wav(1000));
  const ProgramResult r = shell(
      dir, {kRecipes},
      R"cmd(cd sounds && parallel --sshlogin "$hosts" --rsync-opts '-rlDzR --old-args' --transferfile {} --return {.}.csv --cleanup 'dodudov-partials -q -p -f csv {} {.}.csv' ::: *.wav)cmd",
      fake_ssh_setup(dir) + "PATH='" DODUDOV_PARTIALS_DIR
                            "':\"$PATH\" && hosts=1/studio,1/: && ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.file("host-folders")), "");
  for (const char* name : {"a tone", "b"}) {
    SCOPED_TRACE(name);
    const std::string base = dir.file("sounds/") + name;
    const ProgramResult direct =
        run_program(DODUDOV_PARTIALS_DIR "/dodudov-partials",
                    {"-q", "-p", "-f", "csv", base + ".wav"});
    EXPECT_NE(direct.out.find("\n0.000000,"), std::string::npos);
    EXPECT_EQ(read_file(base + ".csv"), direct.out);
  }
}

TEST(Readme, ConvertingWithSoxToAFileAndThroughAPipe) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX);
  TempDir dir;
  // A full-scale tone: loud enough for sox's dither to clip without norm.
  ASSERT_EQ(run_program(DODUDOV_SOX,
                        {"-n", "-r", "44100", "-b", "16", dir.file("voice.wav"),
                         "synth", "0.1", "sine", "440", "gain", "-n"})
                .status,
            0);
  // sox dithers with fresh noise on every run unless repeatable (-R), which
  // the shell adds through SOX_OPTS without touching the README's command.
  ProgramResult r = shell(
      dir, {kRecipes},
      "sox voice.wav -t u8 -r 22050 -c 1 voice.raw norm -1        # to a file");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string raw = read_file(dir.file("voice.raw"));
  EXPECT_NEAR(static_cast<double>(raw.size()), 2205, 2);
  r = shell(dir, {kRecipes},
            "sox voice.wav -t u8 -r 22050 -c 1 - norm -1 | dodudov /dev/stdin "
            "voice.txt 10   # through a pipe");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The pipe carries the same samples as the file.
  EXPECT_EQ(read_file(dir.file("voice.txt")),
            analysed(dir, dir.file("voice.raw")));
  EXPECT_NE(read_file(dir.file("voice.txt")).find("\r\n440 "),
            std::string::npos);
}

TEST(Readme, LookingAndListening) {
  TempDir dir;
  run_program("/bin/cp",
              {kSource + "/tests/golden/chord-40.txt", dir.file("chord.txt")});
  struct Command {
    std::vector<std::string> pages;
    std::string text;
  };
  for (const Command& command : std::vector<Command>{
           {{kReadme, kPrograms},
            "dodudov-plot chord.txt chord.svg            # SVG spectrum, opens "
            "in a browser"},
           {{kPrograms},
            "dodudov-plot --log chord.txt chord-log.svg  # logarithmic "
            "frequency axis"},
           {{kReadme, kPrograms},
            "dodudov-synth chord.txt chord-again.raw 2   # two seconds of the "
            "listed sines"}}) {
    SCOPED_TRACE(command.text);
    const ProgramResult r = shell(dir, command.pages, command.text);
    EXPECT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(read_file(dir.file("chord-again.raw")).size(), 44100U);
  EXPECT_NE(read_file(dir.file("chord-log.svg")).find("logarithmic"),
            std::string::npos);
}

// From a recording to an additive instrument: the commands on a real note,
// those of the README's short example among them.
TEST(Readme, TracksOfANoteRebuildIt) {
  TempDir dir;
  write_file(dir.file("note.wav"),
             read_file(kSource + "/tests/data/notes/reed-organ.wav"));
  const std::vector<std::string> both = {kReadme, kPrograms};
  const std::vector<std::string> programs = {kPrograms};
  for (const auto& [pages, command] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {both,
            "dodudov-partials --tracks note.wav note-tracks.csv              "
            "     # tracks as CSV"},
           {programs,
            "dodudov-partials --tracks --fundamental auto -f spear note.wav "
            "note.txt  # harmonics, for SPEAR"},
           {programs,
            "dodudov-partials --tracks -f sdif note.wav note.sdif            "
            "     # 1TRC, for SDIF readers"},
           {both,
            "dodudov-synth note-tracks.csv again.wav                         "
            "    # the note rebuilt, 44.1 kHz 16-bit"},
           {both,
            "dodudov-synth --pitch-scale 1.5 --time-scale 2 note-tracks.csv "
            "fifth-slower.wav"}}) {
    const ProgramResult r = shell(dir, pages, command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  }
  EXPECT_EQ(read_file(dir.file("note-tracks.csv"))
                .rfind("track,time_s,frequency_hz,magnitude,magnitude_db,"
                       "phase_deg\n0,",
                       0),
            0U);
  EXPECT_EQ(
      read_file(dir.file("note.txt")).rfind("par-text-partials-format\n", 0),
      0U);
  EXPECT_EQ(read_file(dir.file("note.sdif")).substr(0, 4), "SDIF");
  EXPECT_EQ(read_file(dir.file("again.wav")).substr(0, 4), "RIFF");
  EXPECT_GT(read_file(dir.file("fifth-slower.wav")).size(),
            read_file(dir.file("again.wav")).size() * 3 / 2);
}

// The times of docs/tracks.md: a track point lies at its frame's middle,
// where the frames CSV of the same frames gives each frame's first sample.
TEST(TracksPage, PointsLieAtTheMiddleOfTheirFrames) {
  const std::string partials = DODUDOV_PARTIALS_DIR "/dodudov-partials";
  const ProgramResult tracks =
      run_program(partials, {"-q", "--tracks", "--raw", kExample});
  const ProgramResult frames =
      run_program(partials, {"-q", "--raw", "-p", "-f", "csv", "--frames", "93",
                             "--hop", "10", kExample});
  ASSERT_EQ(tracks.status, 0) << tracks.err;
  ASSERT_EQ(frames.status, 0) << frames.err;
  // The first three times of track 0 and of the frames, column 2 and 1.
  auto times = [](const std::string& csv, std::size_t column) {
    std::vector<std::string> out;
    for (std::size_t at = csv.find('\n') + 1; at < csv.size() && out.size() < 3;
         at = csv.find('\n', at) + 1) {
      std::size_t from = at;
      for (std::size_t c = 1; c < column; ++c) from = csv.find(',', from) + 1;
      const std::string time = csv.substr(from, csv.find(',', from) - from);
      if (column == 2 && csv.compare(at, 2, "0,") != 0) break;
      if (out.empty() || out.back() != time) out.push_back(time);
    }
    return out;
  };
  const std::vector<std::string> middles = times(tracks.out, 2);
  const std::vector<std::string> starts = times(frames.out, 1);
  // 2051 samples a frame: half of it is 0.046508 s.
  EXPECT_EQ(middles,
            (std::vector<std::string>{"0.046508", "0.056531", "0.066508"}));
  EXPECT_EQ(starts,
            (std::vector<std::string>{"0.000000", "0.010023", "0.020000"}));
  const std::string page = read_file(kSource + "/docs/tracks.md");
  std::string shown = page;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  for (const std::vector<std::string>& list : {middles, starts}) {
    const std::string text =
        list[0] + ", " + list[1] + ", " + list[2] + ", ...";
    EXPECT_NE(shown.find(text), std::string::npos) << text;
  }
  EXPECT_NE(shown.find("`time_s` | seconds, the middle of the frame"),
            std::string::npos);
}

}  // namespace
}  // namespace dodudov::testing
