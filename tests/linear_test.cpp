// The portable logarithm against libm's.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/portable_math.h"

namespace dodudov {
namespace {

TEST(PortableLog10, IsWithin1e15OfLibm) {
  std::vector<double> xs = {1.0,
                            10.0,
                            0.1,
                            2.0,
                            0.5,
                            std::sqrt(0.5),
                            std::nextafter(std::sqrt(0.5), 0.0),
                            std::nextafter(1.0, 0.0),
                            std::nextafter(1.0, 2.0),
                            1 + 1e-12,
                            1 - 1e-9,
                            1e300,
                            1e-300,
                            DBL_MAX,
                            DBL_MIN,
                            std::numeric_limits<double>::denorm_min(),
                            3 * std::numeric_limits<double>::denorm_min(),
                            1e-310,
                            32767.0 * 32767 * 32768 * 22050};
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> exponent(-1074, 1024);
  std::uniform_real_distribution<double> near_one(-0.35, 0.35);
  for (int i = 0; i < 200000; ++i) {
    xs.push_back(std::exp2(exponent(gen)));
    xs.push_back(1 + near_one(gen));
  }
  for (const double x : xs) {
    if (!(x > 0) || std::isinf(x)) continue;
    const double want = std::log10(x);
    const double got = portable_log10(x);
    if (want == 0) {
      ASSERT_EQ(got, 0) << x;
    } else {
      ASSERT_LT(std::fabs(got - want), 1e-15 * std::fabs(want)) << x;
    }
  }
  EXPECT_EQ(portable_log10(1.0), 0.0);
}

}  // namespace
}  // namespace dodudov
