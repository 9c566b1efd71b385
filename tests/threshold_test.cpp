#include "programs/dodudov/threshold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace dodudov {
namespace {

struct Case {
  std::string word;
  int threshold;
};

class ThresholdTest : public ::testing::TestWithParam<Case> {};

TEST_P(ThresholdTest, ParsesLikeTheCommandLineRules) {
  EXPECT_EQ(parse_threshold(GetParam().word.c_str()), GetParam().threshold)
      << "word: \"" << GetParam().word << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Words, ThresholdTest,
    ::testing::Values(
        Case{"0", 0}, Case{"127", 127}, Case{"42abc", 42}, Case{"  +7", 7},
        Case{"-3", -3}, Case{"abc", 0}, Case{"", 0}, Case{"0x10", 0},
        Case{"128", -128}, Case{"200", -56}, Case{"255", -1}, Case{"256", 0},
        Case{"300", 44}, Case{"2147483647", -1}, Case{"2147483648", -1},
        Case{"99999999999999999999999", -1}, Case{"-2147483648", 0},
        Case{"-2147483649", 0}, Case{"-99999999999999999999999", 0},
        Case{"\t\n\v\f\r 12", 12}, Case{"+-5", 0}, Case{"- 5", 0}, Case{"+", 0},
        Case{"-", 0}, Case{"007", 7}, Case{"12 34", 12}, Case{"-129", 127},
        Case{"-128", -128}, Case{"1e3", 1},
        Case{"\xA0"
             "5",
             0}),
    [](const ::testing::TestParamInfo<Case>& info) {
      return "word" + std::to_string(info.index);
    });

}  // namespace
}  // namespace dodudov
