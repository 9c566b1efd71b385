// Runs the real program: exit status, exact console streams and output bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kExample = kSource + "/examples/chord.raw";

ProgramResult run(const std::vector<std::string>& args,
                  const RunOptions& options = {}) {
  return run_program(DODUDOV_BINARY, args, options);
}

const std::string& golden_stdout() {
  static const std::string text =
      read_file(kSource + "/tests/golden/chord-40.stdout");
  return text;
}

// Messages 1 to 7: everything a failed run prints on standard output.
std::string banner() {
  const std::string& text = golden_stdout();
  return text.substr(0, text.find("Files correctly opened.\n"));
}

constexpr int kFailure = 255;

TEST(Cli, CompleteRunTranscriptAndFileAreExact) {
  TempDir dir;
  const ProgramResult r = run({kExample, dir.file("out.txt"), "40"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, golden_stdout());
  EXPECT_EQ(read_file(dir.file("out.txt")),
            read_file(kSource + "/tests/golden/chord-40.txt"));
}

TEST(Cli, CompleteRunMessagesInOrder) {
  TempDir dir;
  write_file(dir.file("two.raw"), "\x80\xff");
  const ProgramResult r = run({dir.file("two.raw"), dir.file("out.txt")});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            banner() +
                "Files correctly opened.\n"
                "Memory allocation succesful : 2 samples.\n"
                "Computing sinus tables and coefficients. It takes a few "
                "minutes ...\nPlease WAIT !\n"
                "initialised.Coefficients succesfuly computed.\n"
                "Normalizing data.\n"
                "Got maximum :                           2567 .\n"
                "Normalization done.\n"
                "Creating output file. Writing data. Done.\n\n"
                "Everything went OK.\n"
                "Thank you for using a Dedoviv product.\n");
  const std::string file = read_file(dir.file("out.txt"));
  EXPECT_NE(file.find("\r\n#header 10916\r\n"), std::string::npos);
  EXPECT_NE(file.find("\r\n1000 34 s\r\n"), std::string::npos);
}

TEST(Cli, WrongArgumentCountShowsUsageAndTouchesNothing) {
  const std::string usage =
      "Bad argument count.\n"
      "Syntax : dodudov infile.ext outfile.ext [mincoeff]\n"
      "\tmincoeff (optionnal) must belongs to 0..127 (0 is the default "
      "value)\n";
  TempDir dir;
  const std::string out = dir.file("never.txt");
  // It never had a help: --help and -h alone are an argument count too.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {kExample},
      {kExample, out, "1", "2"},
      {kExample, out, "1", "2", "3"},
      {"--help"},
      {"-h"}};
  for (const auto& args : cases) {
    const ProgramResult r = run(args);
    EXPECT_EQ(r.status, kFailure) << args.size() << " arguments";
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, usage);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
}

TEST(Cli, MissingSampleFileLeavesTheOutputAsItWas) {
  TempDir dir;
  write_file(dir.file("out.txt"), "precious");
  const std::string missing = dir.file("missing.raw");
  const ProgramResult r = run({missing, dir.file("out.txt")});
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, "Error opening " + missing + ".\n");
  EXPECT_EQ(read_file(dir.file("out.txt")), "precious");
}

TEST(Cli, OutputInMissingDirectoryNamesTheOutputPath) {
  TempDir dir;
  const std::string out = dir.file("no/such/dir/out.txt");
  const ProgramResult r = run({kExample, out});
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(r.out, banner());
  EXPECT_EQ(r.err, "Error opening " + out + ".\n");
}

// Naming the recording as output would empty it before it is read.
TEST(Cli, OutputThatIsTheSampleFileIsRefusedAndTheRecordingKept) {
  TempDir dir;
  const std::string recording = read_file(kExample);
  const std::string sample = dir.file("in.raw");
  write_file(sample, recording);
  ASSERT_EQ(link(sample.c_str(), dir.file("hard.raw").c_str()), 0);
  ASSERT_EQ(symlink(sample.c_str(), dir.file("soft.raw").c_str()), 0);
  const std::vector<std::string> outputs = {sample, dir.file("hard.raw"),
                                            dir.file("soft.raw"),
                                            dir.path() + "/./in.raw"};
  for (const auto& out : outputs) {
    const ProgramResult r = run({sample, out, "3"});
    EXPECT_EQ(r.status, kFailure) << out;
    EXPECT_EQ(r.out, banner());
    EXPECT_EQ(r.err, "Error opening " + out + ".\n");
    EXPECT_EQ(read_file(sample), recording) << out;
  }
  // The other way round too: the sample file through a link to the output.
  const ProgramResult r = run({dir.file("soft.raw"), sample});
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(read_file(sample), recording);
}

// A device is written, never emptied or cut.
TEST(Cli, OutputToADevice) {
  const ProgramResult r = run({kExample, "/dev/null", "40"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, golden_stdout());
}

TEST(Cli, FailedWriteIsReported) {
  const ProgramResult r = run({kExample, "/dev/full", "0"});
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(r.err, "Error writing /dev/full.\n");
  EXPECT_EQ(r.out.find("Everything went OK."), std::string::npos);
  EXPECT_EQ(r.out.find("Thank you"), std::string::npos);
}

TEST(Cli, DirectoryAsSampleFileIsAReadError) {
  TempDir dir;
  write_file(dir.file("out.txt"), "");
  const ProgramResult r = run({dir.path(), dir.file("out.txt")});
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(r.err, "Error reading " + dir.path() + ".\n");
  EXPECT_EQ(r.out, banner() + "Files correctly opened.\n");
}

TEST(Cli, SamplesThroughAPipe) {
  TempDir dir;
  RunOptions options;
  options.stdin_is_pipe = true;
  options.stdin_data = read_file(kExample);
  const ProgramResult r =
      run({"/dev/stdin", dir.file("out.txt"), "40"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, golden_stdout());
  EXPECT_EQ(read_file(dir.file("out.txt")),
            read_file(kSource + "/tests/golden/chord-40.txt"));
}

TEST(Cli, RecordingTooLargeForMemory) {
  if (kSanitized) {
    GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  }
  TempDir dir;
  // A sparse file: 400 MB of silence that takes no disk space.
  const std::string sample = dir.file("huge.raw");
  write_file(sample, "");
  ASSERT_EQ(truncate(sample.c_str(), 400'000'000), 0);
  RunOptions options;
  options.address_space_limit = 200'000'000;
  const ProgramResult r = run({sample, dir.file("out.txt")}, options);
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(r.err, "Not enough memory.\n");
  EXPECT_EQ(r.out, banner() + "Files correctly opened.\n");
}

// A long recording that is silent but for two tones and its very last byte.
// Silence leaves every sum as it is, and each sound starts at a multiple of
// 22050 samples, so the partial list equals that of the sounds packed
// together at the same offsets modulo 22050.
TEST(Cli, LongMostlySilentRecordingInBoundedMemory) {
  constexpr std::size_t kSize = 50'000'000;
  constexpr std::size_t kRate = 22050;
  const std::string tone = tone_bytes(1000, 100, 2205, false);
  const std::string chirp = tone_bytes(3000, 60, 2205, true);
  const std::size_t first = kRate * 10;
  const std::size_t second = kRate * 2267;
  const std::size_t tail = (kSize - 1) % kRate;  // offset of the last byte

  TempDir dir;
  {
    std::string packed(kRate + tail + 1, '\x80');
    packed.replace(0, tone.size(), tone);
    packed.replace(kRate, chirp.size(), chirp);
    packed.back() = '\xff';
    write_file(dir.file("packed.raw"), packed);
  }
  {
    std::string bytes(kSize, '\x80');
    bytes.replace(first, tone.size(), tone);
    bytes.replace(second, chirp.size(), chirp);
    bytes.back() = '\xff';
    write_file(dir.file("long.raw"), bytes);
  }  // freed before the fork, whose pages count toward the child's peak

  const ProgramResult packed =
      run({dir.file("packed.raw"), dir.file("packed.txt"), "-1"});
  ASSERT_EQ(packed.status, 0);
  const ProgramResult r =
      run({dir.file("long.raw"), dir.file("long.txt"), "-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Memory allocation succesful : 50000000 samples.\n"),
            std::string::npos);
  const std::string long_file = read_file(dir.file("long.txt"));
  EXPECT_EQ(long_file, read_file(dir.file("packed.txt")));
  EXPECT_NE(long_file.find("\r\n1000 127 s\r\n"), std::string::npos);
  // The samples take one byte each; the rest must stay small (AddressSanitizer
  // included, whose shadow adds an eighth; TSan's shadow is several times the
  // heap).
  if (!kThreadSanitized) {
    EXPECT_LT(r.max_rss_kib * 1024, 2 * static_cast<long>(kSize) + (16L << 20))
        << r.max_rss_kib << " KiB";
  }
}

// Standard output that cannot be written is not the partial list: the run
// still writes the whole file and succeeds.
TEST(Cli, UnwritableStandardOutputStillGivesTheWholeFile) {
  const std::string golden = read_file(kSource + "/tests/golden/chord-40.txt");
  struct Case {
    const char* name;
    std::string stdout_path;
    std::vector<int> closed;
  };
  for (const Case& c : {Case{"full", "/dev/full", {}}, Case{"closed", "", {1}},
                        Case{"closed with stdin", "", {0, 1}},
                        Case{"all closed", "", {0, 1, 2}}}) {
    TempDir dir;
    RunOptions options;
    options.stdout_path = c.stdout_path;
    options.closed_fds = c.closed;
    const ProgramResult r = run({kExample, dir.file("out.txt"), "40"}, options);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(read_file(dir.file("out.txt")), golden) << c.name;
  }
}

// With standard output and error closed, the files opened next would take
// their descriptors, and messages would land in the partial list.
TEST(Cli, MessagesNeverLandInTheOutputFile) {
  TempDir dir;
  RunOptions options;
  options.closed_fds = {1, 2};
  const ProgramResult r = run({dir.path(), dir.file("out.txt")}, options);
  EXPECT_EQ(r.status, kFailure);
  EXPECT_EQ(read_file(dir.file("out.txt")), "");
}

TEST(Cli, EmptySampleFile) {
  TempDir dir;
  write_file(dir.file("empty.raw"), "");
  const ProgramResult r =
      run({dir.file("empty.raw"), dir.file("out.txt"), "-1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Memory allocation succesful : 0 samples.\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Got maximum : " + std::string(29, ' ') + "0 .\n"),
            std::string::npos);
  const std::string file = read_file(dir.file("out.txt"));
  EXPECT_NE(file.find("#header 11006\r\n#data\r\n20 0 s\r\n"),
            std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 19), "11025 0 s\r\n\r\n#eof\r\n");
}

TEST(Cli, ThresholdWordsReachTheFile) {
  TempDir dir;
  struct Case {
    std::string word;
    std::string header;
  };
  // 255 wraps to -1 and lists everything; 127 and 383 (127 + 256) list nothing.
  for (const Case& c :
       {Case{"255", "#header 11006"}, Case{"127", "#header 0"},
        Case{"383", "#header 0"}, Case{"40xyz", "#header 10"}}) {
    const ProgramResult r = run({kExample, dir.file("out.txt"), c.word});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_file(dir.file("out.txt")).find("\r\n" + c.header + "\r\n"),
              std::string::npos)
        << c.word;
  }
}

// Every target name, a target this CPU may lack (forcing it must not run
// its instructions) and names that are no target: the same exact list.
TEST(Cli, EveryTargetNameGivesTheSameList) {
  TempDir dir;
  const std::string golden = read_file(kSource + "/tests/golden/chord-40.txt");
  for (const char* name : {"scalar", "sse4", "avx2", "avx3", "avx3_dl", "neon",
                           "wasm", "ssse3", "AVX2", "", "best"}) {
    setenv("DODUDOV_TARGET", name, 1);
    const ProgramResult r = run({kExample, dir.file("out.txt"), "40"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out, golden_stdout()) << name;
    EXPECT_EQ(read_file(dir.file("out.txt")), golden) << name;
  }
  unsetenv("DODUDOV_TARGET");
}

// A run that fails before writing leaves the earlier list as it was, byte
// for byte; the file is emptied only once the new list is ready.
TEST(Cli, FailedRunLeavesTheEarlierOutputAsItWas) {
  const std::string old = read_file(kSource + "/tests/golden/chord-40.txt");
  TempDir dir;
  write_file(dir.file("huge.raw"), "");
  ASSERT_EQ(truncate(dir.file("huge.raw").c_str(), 400'000'000), 0);
  struct Case {
    const char* what;
    std::string sample;
    std::uint64_t address_space_limit;
    std::string err;
  };
  std::vector<Case> cases = {
      {"directory", dir.path(), 0, "Error reading " + dir.path() + ".\n"}};
  if (!kSanitized) {
    cases.push_back({"out of memory", dir.file("huge.raw"), 200'000'000,
                     "Not enough memory.\n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir.file("o.txt"), old);
    RunOptions options;
    options.address_space_limit = c.address_space_limit;
    const ProgramResult r = run({c.sample, dir.file("o.txt")}, options);
    EXPECT_EQ(r.status, kFailure);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir.file("o.txt")), old);
  }
}

// A longer earlier list is replaced whole, with nothing of it left behind.
TEST(Cli, OutputLongerThanTheNewListIsReplacedWhole) {
  TempDir dir;
  write_file(dir.file("o.txt"), std::string(500000, 'x'));
  const ProgramResult r = run({kExample, dir.file("o.txt"), "40"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("o.txt")),
            read_file(kSource + "/tests/golden/chord-40.txt"));
}

// Two runs into one file at once, the longer analysis with the shorter list:
// the file always holds exactly one whole list, never one list followed by
// the tail of the other.
TEST(Cli, ConcurrentRunsIntoOneFileLeaveOneWholeList) {
  TempDir dir;
  write_file(dir.file("large.raw"), noise_bytes(22050, 5, true));
  write_file(dir.file("small.raw"), "\x80\xff");
  ASSERT_EQ(run({dir.file("large.raw"), dir.file("large.txt"), "126"}).status,
            0);
  ASSERT_EQ(run({dir.file("small.raw"), dir.file("small.txt"), "-1"}).status,
            0);
  const std::string large = read_file(dir.file("large.txt"));
  const std::string small = read_file(dir.file("small.txt"));
  ASSERT_LT(large.size(), small.size());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    const int a = start_program(
        DODUDOV_BINARY, {dir.file("large.raw"), dir.file("same.txt"), "126"});
    const int b = start_program(
        DODUDOV_BINARY, {dir.file("small.raw"), dir.file("same.txt"), "-1"});
    EXPECT_EQ(finish_program(a), 0);
    EXPECT_EQ(finish_program(b), 0);
    const std::string file = read_file(dir.file("same.txt"));
    EXPECT_TRUE(file == large || file == small) << file.size() << " bytes";
  }
}

// The run takes its turn: while another holder keeps the output locked, it
// waits, and writes its whole list once the lock is released.
TEST(Cli, WaitsForTheLockOnTheOutput) {
  TempDir dir;
  write_file(dir.file("o.txt"), "held");
  const int fd = open(dir.file("o.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const int pid =
      start_program(DODUDOV_BINARY, {kExample, dir.file("o.txt"), "40"});
  // The kernel lists a waiter for a lock as "-> FLOCK ... PID ...".
  const std::string waiter = " " + std::to_string(pid) + " ";
  bool waiting = false;
  bool ended = false;
  for (int i = 0; i < 4000 && !waiting && !ended; ++i) {
    const std::string locks = read_file("/proc/locks");
    for (std::size_t at = locks.find("-> FLOCK"); at != std::string::npos;
         at = locks.find("-> FLOCK", at + 1)) {
      waiting |= locks.substr(at, locks.find('\n', at) - at).find(waiter) !=
                 std::string::npos;
    }
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    if (!waiting && !ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_TRUE(waiting) << (ended ? "ended without waiting" : "never waited");
  EXPECT_EQ(read_file(dir.file("o.txt")), "held");
  ASSERT_EQ(pwrite(fd, "still held, longer", 18, 0), 18);
  close(fd);
  EXPECT_EQ(finish_program(pid), 0);
  EXPECT_EQ(read_file(dir.file("o.txt")),
            read_file(kSource + "/tests/golden/chord-40.txt"));
}

// Through a pipe the length is known only at the end; the samples must
// still be held about once, not in an old and a new copy at once. The size
// is just above a power of two, where a doubling buffer copies the most.
TEST(Cli, PipeNeedsAboutTheMemoryOfTheFileByName) {
  if (kThreadSanitized) GTEST_SKIP() << "TSan's shadow dwarfs the samples";
  constexpr std::size_t kSize = (std::size_t{1} << 26) + (1 << 16);
  TempDir dir;
  {
    std::string bytes(kSize, '\x80');
    bytes.replace(22050, 2205, tone_bytes(1000, 100, 2205, false));
    bytes.back() = '\xff';  // the end must arrive too
    write_file(dir.file("in.raw"), bytes);
  }  // freed before the fork, whose pages count toward the child's peak
  const ProgramResult by_name =
      run({dir.file("in.raw"), dir.file("by-name.txt"), "-1"});
  ASSERT_EQ(by_name.status, 0);
  // The shell's usage includes its waited-for children, cat's is small.
  const ProgramResult piped = run_program(
      "/bin/sh", {"-c", "cat \"$1\" | \"$2\" /dev/stdin \"$3\" -1", "sh",
                  dir.file("in.raw"), DODUDOV_BINARY, dir.file("piped.txt")});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, by_name.out);
  EXPECT_EQ(read_file(dir.file("piped.txt")),
            read_file(dir.file("by-name.txt")));
  // By name the buffer is sized once, not grown.
  EXPECT_LT(by_name.max_rss_kib * 1024,
            static_cast<long>(kSize + kSize / 4 + (32 << 20)))
      << by_name.max_rss_kib << " KiB";
  EXPECT_LT(static_cast<double>(piped.max_rss_kib),
            1.25 * static_cast<double>(by_name.max_rss_kib))
      << piped.max_rss_kib << " KiB through the pipe, " << by_name.max_rss_kib
      << " KiB by name";
}

// Thread stacks as large as the stack limit cannot fit in the address space
// left: every thread start fails, and the calling thread does all the work.
TEST(Cli, RunFinishesExactlyWhenNoThreadCanStart) {
  if (kSanitized) {
    GTEST_SKIP() << "sanitizers reserve more address space than the limit";
  }
  constexpr std::uint64_t kStack = 1ULL << 30;
  constexpr std::uint64_t kAddressSpace = 600'000'000;
  // The limits really stop a thread from starting.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit stack{kStack, kStack};
    const rlimit space{kAddressSpace, kAddressSpace};
    setrlimit(RLIMIT_STACK, &stack);
    setrlimit(RLIMIT_AS, &space);
    pthread_attr_t attr;
    pthread_attr_init(&attr);  // the default stack size follows the limit
    pthread_attr_setstacksize(&attr, kStack);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr, [](void*) -> void* { return nullptr; }, nullptr);
    _exit(started == 0 ? 1 : 0);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
      << "a thread started under the limits";

  TempDir dir;
  RunOptions options;
  options.stack_limit = kStack;
  options.address_space_limit = kAddressSpace;
  setenv("OMP_NUM_THREADS", "8", 1);
  const ProgramResult r = run({kExample, dir.file("out.txt"), "40"}, options);
  unsetenv("OMP_NUM_THREADS");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, golden_stdout());
  EXPECT_EQ(read_file(dir.file("out.txt")),
            read_file(kSource + "/tests/golden/chord-40.txt"));
}

}  // namespace
}  // namespace dodudov::testing
