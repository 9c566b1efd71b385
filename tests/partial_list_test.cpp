#include "formats/partial_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "tests/list_bytes.h"

namespace dodudov {
namespace {

using testing::kCommentLine;

// Records the progress points together with how many bytes were written.
class RecordingSink final : public ProgressSink {
 public:
  explicit RecordingSink(std::FILE* file) : file_(file) {}
  void report(Progress event, std::int64_t /*value*/) override {
    std::fflush(file_);
    events.emplace_back(event, std::ftell(file_));
  }
  std::vector<std::pair<Progress, long>> events;

 private:
  std::FILE* file_;
};

std::string write(const std::vector<std::int8_t>& levels, int threshold) {
  std::FILE* file = std::tmpfile();
  RecordingSink sink(file);
  FileSink out(file);
  EXPECT_TRUE(write_partial_list(out, levels.data(),
                                 static_cast<std::int8_t>(threshold), sink));
  std::fflush(file);
  std::string bytes(static_cast<std::size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  return bytes;
}

TEST(PartialList, WorkedExampleIsExactToTheByte) {
  std::vector<std::int8_t> levels(kEntryCount);
  for (int k = 0; k < kEntryCount; ++k)
    levels[k] = static_cast<std::int8_t>(k % 5 - 2);
  levels[420] = 127;  // 440 Hz
  levels[860] = -3;   // 880 Hz
  EXPECT_EQ(write(levels, 2), kCommentLine +
                                  "#header 2\r\n#data\r\n"
                                  "440 127 s\r\n"
                                  "880 -3 s\r\n"
                                  "\r\n#eof\r\n");
}

TEST(PartialList, NothingAboveThresholdGivesFiveLines) {
  std::vector<std::int8_t> levels(kEntryCount, -127);
  levels[7] = 127;
  EXPECT_EQ(write(levels, 127),
            kCommentLine + "#header 0\r\n#data\r\n\r\n#eof\r\n");
}

TEST(PartialList, NegativeThresholdListsEveryFrequency) {
  std::vector<std::int8_t> levels(kEntryCount, 0);
  levels[0] = -127;
  const std::string bytes = write(levels, -128);
  std::string expected =
      kCommentLine + "#header 11006\r\n#data\r\n20 -127 s\r\n";
  for (int f = 21; f <= 11025; ++f) expected += std::to_string(f) + " 0 s\r\n";
  expected += "\r\n#eof\r\n";
  EXPECT_EQ(bytes, expected);
}

TEST(PartialList, ThresholdIsStrictAndSignedLevelsKeepTheirSign) {
  std::vector<std::int8_t> levels(kEntryCount, 0);
  levels[0] = 2;
  levels[1] = -2;
  levels[2] = 3;
  levels[3] = -3;
  levels[kEntryCount - 1] = 127;
  EXPECT_EQ(write(levels, 2), kCommentLine +
                                  "#header 3\r\n#data\r\n22 3 s\r\n23 -3 s\r\n"
                                  "11025 127 s\r\n\r\n#eof\r\n");
  EXPECT_EQ(write(levels, 0), kCommentLine +
                                  "#header 5\r\n#data\r\n20 2 s\r\n21 -2 s\r\n"
                                  "22 3 s\r\n23 -3 s\r\n11025 127 s\r\n"
                                  "\r\n#eof\r\n");
}

TEST(PartialList, ReportsWritingDataAfterTheHeaderAndDoneAfterTheEnd) {
  std::vector<std::int8_t> levels(kEntryCount, 0);
  levels[100] = 50;
  std::FILE* file = std::tmpfile();
  RecordingSink sink(file);
  FileSink out(file);
  ASSERT_TRUE(write_partial_list(out, levels.data(), 0, sink));
  const long header_end =
      static_cast<long>((kCommentLine + "#header 1\r\n#data\r\n").size());
  ASSERT_EQ(sink.events.size(), 2U);
  EXPECT_EQ(sink.events[0], std::make_pair(Progress::kWritingData, header_end));
  EXPECT_EQ(sink.events[1].first, Progress::kWriteDone);
  EXPECT_EQ(sink.events[1].second, std::ftell(file));
  std::fclose(file);
}

TEST(PartialList, FailedWritesAreReported) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  NullSink sink;
  std::vector<std::int8_t> levels(kEntryCount, 1);
  FileSink out(full);
  EXPECT_FALSE(write_partial_list(out, levels.data(), 0, sink));
  std::fclose(full);
}

}  // namespace
}  // namespace dodudov
