// The reader against the writer, and every way a list can be malformed.
#include "formats/partial_list_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/partial_list.h"
#include "tests/list_bytes.h"
#include "tests/test_support.h"

namespace dodudov {
namespace {

using testing::kCommentLine;

std::string written(const std::vector<std::int8_t>& levels,
                    std::int8_t threshold) {
  std::FILE* file = std::tmpfile();
  NullSink sink;
  FileSink out(file);
  EXPECT_TRUE(write_partial_list(out, levels.data(), threshold, sink));
  std::rewind(file);
  std::string bytes;
  for (int c; (c = std::getc(file)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(file);
  return bytes;
}

PartialListReadResult from_stream(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  PartialListReadResult result = read_partial_list(file);
  std::fclose(file);
  return result;
}

TEST(PartialListReader, ReadsBackWhatTheWriterWrites) {
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> level(-127, 127);
  std::vector<std::int8_t> levels(kEntryCount);
  for (auto& l : levels) l = static_cast<std::int8_t>(level(gen));
  levels[0] = -127;
  levels[kEntryCount - 1] = 127;
  for (int threshold : {-1, 0, 60, 126, 127}) {
    SCOPED_TRACE(threshold);
    const std::string bytes =
        written(levels, static_cast<std::int8_t>(threshold));
    std::vector<Partial> expected;
    for (int k = 0; k < kEntryCount; ++k) {
      if (std::abs(levels[k]) > threshold) {
        expected.push_back({kLowestFrequency + k, levels[k]});
      }
    }
    for (const auto& result : {parse_partial_list(bytes), from_stream(bytes)}) {
      ASSERT_TRUE(result.ok()) << result.line << ": " << result.reason;
      ASSERT_EQ(result.partials.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.partials[i].frequency, expected[i].frequency);
        EXPECT_EQ(result.partials[i].level, expected[i].level);
      }
    }
  }
}

TEST(PartialListReader, TakesBareLineFeedsAnyCommentAndNoFinalNewline) {
  for (const std::string& bytes :
       {std::string("; hand made\n#header 1\n#data\n440 -5 s\n\n#eof\n"),
        kCommentLine + "#header 1\r\n#data\r\n440 -5 s\r\n\r\n#eof"}) {
    const PartialListReadResult result = parse_partial_list(bytes);
    ASSERT_TRUE(result.ok()) << result.reason;
    ASSERT_EQ(result.partials.size(), 1U);
    EXPECT_EQ(result.partials[0].frequency, 440);
    EXPECT_EQ(result.partials[0].level, -5);
  }
}

TEST(PartialListReader, SkipsAByteOrderMarkBeforeTheFirstLineOnly) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string list =
      kCommentLine + "#header 1\r\n#data\r\n440 -5 s\r\n\r\n#eof\r\n";
  for (const PartialListReadResult& r :
       {parse_partial_list(bom + list), from_stream(bom + list)}) {
    ASSERT_TRUE(r.ok()) << r.reason;
    ASSERT_EQ(r.partials.size(), 1U);
    EXPECT_EQ(r.partials[0].frequency, 440);
  }
  // Cut short, twice, alone or on a later line, it is text.
  const std::pair<std::string, std::string> refused[] = {
      {bom.substr(0, 2) + list, "expected the comment line beginning with ';'"},
      {bom + bom + list, "expected the comment line beginning with ';'"},
      {bom, "empty file"},
      {"\xEF\xBB", "file ends inside a line"},
      {";\n" + bom + "#header 0\n", "expected \"#header N\", N in 0..11006"},
  };
  for (const auto& [bytes, reason] : refused) {
    SCOPED_TRACE(bytes);
    for (const PartialListReadResult& r :
         {parse_partial_list(bytes), from_stream(bytes)}) {
      EXPECT_EQ(r.status, ReadStatus::kSyntaxError);
      EXPECT_EQ(r.reason, reason);
    }
  }
}

struct Malformed {
  const char* what;
  std::string bytes;
  int line;
  const char* reason;  // a part of the reason
};

TEST(PartialListReader, NamesTheLineAndTheFaultOfMalformedLists) {
  const std::string head = kCommentLine + "#header 2\r\n#data\r\n";
  const std::string tail = "\r\n#eof\r\n";
  const std::vector<Malformed> cases = {
      {"empty", "", 1, "empty file"},
      {"no comment", "#header 0\r\n#data\r\n\r\n#eof\r\n", 1, "comment"},
      {"no header", kCommentLine + "#data\r\n\r\n#eof\r\n", 2, "#header"},
      {"signed count", kCommentLine + "#header +1\r\n", 2, "#header"},
      {"count too big", kCommentLine + "#header 11007\r\n", 2, "#header"},
      {"no #data", kCommentLine + "#header 0\r\n\r\n#eof\r\n", 3, "#data"},
      {"fewer lines", head + "440 1 s\r\n" + tail, 5, "found 1"},
      {"more lines", head + "440 1 s\r\n441 2 s\r\n442 3 s\r\n" + tail, 6,
       "more data lines"},
      {"ends in data", head + "440 1 s\r\n", 5, "end of file"},
      {"no #eof", head + "440 1 s\r\n441 2 s\r\n\r\n", 7, "#eof"},
      {"no blank", head + "440 1 s\r\n441 2 s\r\n#eof\r\n", 6, "empty line"},
      {"text after", head + "440 1 s\r\n441 2 s\r\n" + tail + "x\r\n", 8,
       "after"},
      {"plus sign", head + "440 +1 s\r\n", 4, "level"},
      {"leading zero", head + "440 01 s\r\n", 4, "level"},
      {"minus zero", head + "440 -0 s\r\n", 4, "level"},
      {"level 128", head + "440 128 s\r\n", 4, "level"},
      {"level -128", head + "440 -128 s\r\n", 4, "level"},
      {"frequency 19", head + "19 1 s\r\n", 4, "frequency"},
      {"frequency 11026", head + "11026 1 s\r\n", 4, "frequency"},
      {"frequency 0440", head + "0440 1 s\r\n", 4, "frequency"},
      {"descending", head + "441 1 s\r\n440 1 s\r\n" + tail, 5, "ascending"},
      {"repeated", head + "440 1 s\r\n440 1 s\r\n" + tail, 5, "ascending"},
      {"not a sine", head + "440 1 c\r\n", 4, "FREQ LEVEL s"},
      {"two spaces", head + "440  1 s\r\n", 4, "FREQ LEVEL s"},
      {"trailing space", head + "440 1 s \r\n", 4, "FREQ LEVEL s"},
      {"stray CR", head + "440 1\r s\r\n", 4, "CR"},
      {"cut in a line", head + "440 1", 4, "ends inside"},
      {"binary", kCommentLine + std::string(100000, '\0'), 2, "too long"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& result :
         {parse_partial_list(c.bytes), from_stream(c.bytes)}) {
      EXPECT_EQ(result.status, ReadStatus::kSyntaxError);
      EXPECT_TRUE(result.partials.empty());
      EXPECT_EQ(result.line, c.line);
      EXPECT_NE(result.reason.find(c.reason), std::string::npos)
          << result.reason;
    }
  }
}

TEST(PartialListReader, ReportsAReadErrorWithItsErrno) {
  testing::TempDir dir;
  std::FILE* file = std::fopen(dir.path().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  const PartialListReadResult result = read_partial_list(file);
  std::fclose(file);
  EXPECT_EQ(result.status, ReadStatus::kReadError);
  EXPECT_EQ(result.error_number, EISDIR);
}

}  // namespace
}  // namespace dodudov
