// libdodudov as its users call it: through the installed header only, linked
// against the library target, checked against the dodudov program, the
// committed golden list and the scalar reference.
#include <dodudov/dodudov.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/external_tool.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

namespace api = dodudov::api;

const std::string kSource = DODUDOV_SOURCE_DIR;

std::vector<std::uint8_t> bytes_of(const std::string& s) {
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> chord() {
  return bytes_of(read_file(kSource + "/examples/chord.raw"));
}

TEST(Library, ChordGivesTheProgramsPartialList) {
  const auto levels = api::levels(chord());
  ASSERT_TRUE(levels.ok()) << levels.error().message;
  const auto list = api::format_partial_list(*levels, 40);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, read_file(kSource + "/tests/golden/chord-40.txt"));
}

TEST(Library, EveryLevelAsTheProgramWritesIt) {
  TempDir dir;
  const std::string noise = noise_bytes(3001, 11, true);
  write_file(dir.file("noise.raw"), noise);
  const ProgramResult r = run_program(
      DODUDOV_BINARY, {dir.file("noise.raw"), dir.file("noise.txt"), "-1"});
  ASSERT_EQ(r.status, 0);
  const auto levels = api::levels(bytes_of(noise));
  ASSERT_TRUE(levels.ok());
  const auto list = api::format_partial_list(*levels, -1);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, read_file(dir.file("noise.txt")));
  // Written to a file, the same bytes.
  ASSERT_TRUE(api::write_partial_list(dir.file("api.txt"), *levels, -1).ok());
  EXPECT_EQ(read_file(dir.file("api.txt")), *list);
}

TEST(Library, EveryTargetAndThreadCountMatchesTheReference) {
  const std::string noise = noise_bytes(1500, 5, true);
  const std::vector<std::int8_t> samples = to_samples(noise);
  std::vector<std::int64_t> expected(api::kEntryCount);
  scalar_coefficients(samples.data(), static_cast<std::int64_t>(samples.size()),
                      expected.data());
  const std::vector<std::string> targets = api::targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "scalar");
  for (const std::string& target : targets) {
    for (const int threads : {0, 1, 3}) {
      SCOPED_TRACE(target + " " + std::to_string(threads));
      const auto c = api::coefficients(bytes_of(noise), {threads, target});
      ASSERT_TRUE(c.ok()) << c.error().message;
      EXPECT_EQ(*c, expected);
    }
  }
}

TEST(Library, SilenceAndNothingGiveZeros) {
  for (const std::vector<std::uint8_t>& samples :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(500, 128)}) {
    const auto c = api::coefficients(samples);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, std::vector<std::int64_t>(api::kEntryCount, 0));
    const auto levels = api::levels(samples);
    ASSERT_TRUE(levels.ok());
    EXPECT_EQ(*levels, std::vector<std::int8_t>(api::kEntryCount, 0));
  }
}

TEST(Library, LevelsScaleTheStrongestTo127) {
  std::vector<std::int64_t> c(api::kEntryCount, 0);
  c[0] = -300;
  c[5] = 150;
  c[9] = 299;
  const auto levels = api::levels(std::span<const std::int64_t>(c));
  ASSERT_TRUE(levels.ok());
  EXPECT_EQ((*levels)[0], -127);
  EXPECT_EQ((*levels)[5], 63);   // trunc(63.5)
  EXPECT_EQ((*levels)[9], 126);  // trunc(126.57)
  EXPECT_EQ((*levels)[1], 0);
}

void expect_error(const api::Error& e, api::ErrorCode code,
                  const std::string& message, int system_error = 0) {
  EXPECT_EQ(e.code, code);
  EXPECT_EQ(e.message, message);
  EXPECT_EQ(e.system_error, system_error);
}

TEST(Library, BadArgumentsAreErrorsNotCrashes) {
  const std::vector<std::uint8_t> samples = chord();
  expect_error(api::coefficients(samples, {-1, ""}).error(),
               api::ErrorCode::kInvalidArgument,
               "thread count -1 is negative (0 takes the default)");
  std::string available;
  for (const std::string& t : api::targets()) {
    available += (available.empty() ? "" : ", ") + t;
  }
  expect_error(
      api::levels(samples, {0, "avx9"}).error(),
      api::ErrorCode::kInvalidArgument,
      "target \"avx9\" is not available here (available: " + available + ")");
  const std::vector<std::int64_t> short_coefficients(11005);
  expect_error(
      api::levels(std::span<const std::int64_t>(short_coefficients)).error(),
      api::ErrorCode::kInvalidArgument,
      "expected 11006 coefficients, got 11005");
  const std::vector<std::int8_t> long_levels(11007);
  expect_error(api::format_partial_list(long_levels, 0).error(),
               api::ErrorCode::kInvalidArgument,
               "expected 11006 levels, got 11007");
}

TEST(Library, ThresholdTakesTheSignedByteRange) {
  const std::vector<std::int8_t> levels(api::kEntryCount, 127);
  struct Case {
    int threshold;
    bool ok;
    std::string header;
  };
  for (const Case& c :
       {Case{-129, false, ""}, Case{-128, true, "11006"},
        Case{126, true, "11006"}, Case{127, true, "0"}, Case{128, false, ""}}) {
    SCOPED_TRACE(c.threshold);
    const auto list = api::format_partial_list(levels, c.threshold);
    ASSERT_EQ(list.ok(), c.ok);
    if (c.ok) {
      EXPECT_NE(list->find("#header " + c.header + "\r\n"), std::string::npos);
    } else {
      expect_error(
          list.error(), api::ErrorCode::kInvalidArgument,
          "threshold " + std::to_string(c.threshold) + " is not in -128..127");
    }
  }
}

TEST(Library, PartialListRoundTrip) {
  TempDir dir;
  std::vector<std::int8_t> levels(api::kEntryCount, 3);
  levels[0] = -127;
  levels[420] = 64;
  levels[api::kEntryCount - 1] = 5;
  ASSERT_TRUE(api::write_partial_list(dir.file("l.txt"), levels, 4).ok());
  const auto read = api::read_partial_list(dir.file("l.txt"));
  ASSERT_TRUE(read.ok()) << read.error().message;
  const std::vector<api::Partial> expected = {
      {20, -127}, {440, 64}, {11025, 5}};
  EXPECT_EQ(*read, expected);
  const auto parsed = api::parse_partial_list(read_file(dir.file("l.txt")));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, expected);
}

TEST(Library, FileFaultsCarryTheSystemsReason) {
  TempDir dir;
  const std::vector<std::int8_t> levels(api::kEntryCount, 0);
  expect_error(
      api::read_partial_list(dir.file("missing.txt")).error(),
      api::ErrorCode::kCannotOpen,
      "cannot open " + dir.file("missing.txt") + ": No such file or directory",
      ENOENT);
  expect_error(api::read_partial_list(dir.path()).error(),
               api::ErrorCode::kCannotRead,
               "cannot read " + dir.path() + ": Is a directory", EISDIR);
  expect_error(
      api::write_partial_list(dir.file("no/such.txt"), levels, 0).error(),
      api::ErrorCode::kCannotOpen,
      "cannot create " + dir.file("no/such.txt") +
          ": No such file or directory",
      ENOENT);
  expect_error(api::write_partial_list("/dev/full", levels, 0).error(),
               api::ErrorCode::kCannotWrite,
               "cannot write /dev/full: No space left on device", ENOSPC);
}

TEST(Library, MalformedListsNameTheLine) {
  TempDir dir;
  write_file(dir.file("bad.txt"), "; x\r\n#header 1\r\n#dat\r\n");
  expect_error(
      api::read_partial_list(dir.file("bad.txt")).error(),
      api::ErrorCode::kBadFormat,
      dir.file("bad.txt") + ":3: not a partial list: expected \"#data\"");
  expect_error(api::parse_partial_list("").error(), api::ErrorCode::kBadFormat,
               "partial list:1: not a partial list: empty file");
  expect_error(
      api::parse_partial_list("; x\n#header 0\n#data\n\n#eof\nmore\n", "mem")
          .error(),
      api::ErrorCode::kBadFormat,
      "mem:6: not a partial list: text after \"#eof\"");
}

TEST(Library, VersionIsTheProjects) {
  EXPECT_STREQ(api::version(), DODUDOV_VERSION);
  EXPECT_STREQ(api::version(), DODUDOV_PROJECT_VERSION);
}

TEST(Library, ExportsItsInterfaceOnly) {
  DODUDOV_NEED_TOOL(DODUDOV_NM);
  if (!DODUDOV_LIBRARY_SHARED) GTEST_SKIP() << "static build";
  const ProgramResult nm =
      run_program(DODUDOV_NM, {"-DC", "--defined-only", DODUDOV_LIBRARY_FILE});
  ASSERT_EQ(nm.status, 0) << nm.err;
  int functions = 0;
  std::size_t start = 0;
  while (start < nm.out.size()) {
    const std::size_t end = nm.out.find('\n', start);
    const std::string line = nm.out.substr(start, end - start);
    start = end == std::string::npos ? nm.out.size() : end + 1;
    // "ADDRESS T NAME": code the library exports.
    if (line.size() > 19 && line[17] == 'T') {
      ++functions;
      EXPECT_EQ(line.substr(19, 14), "dodudov::api::") << line;
    }
  }
  EXPECT_GE(functions, 9);
}

}  // namespace
}  // namespace dodudov::testing
