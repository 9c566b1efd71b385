// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "engine/portable_math.h"

#include <cmath>

namespace dodudov {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29577951308232;

// 1/k! for k = 0..18, each the double nearest.
constexpr double inverse_factorial(int k) {
  double f = 1;
  for (int i = 2; i <= k; ++i) f *= i;
  return 1.0 / f;
}

// The integer nearest v, ties to even, for |v| <= 2^51: adding and taking
// away 1.5 * 2^52 leaves the sum no bits below the point, in the default
// rounding mode; two additions where a library's nearbyint is a call.
double nearest_integer(double v) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  return (v + kShift) - kShift;
}

// remainder(x, 2): x - 2n, n the integer nearest x / 2 (ties to even),
// exact since |x - 2n| <= 1 needs no more bits than x. Beyond 2^52 every
// double is an even integer or not finite: the library's remainder.
double remainder_two(double x) {
  if (!(std::fabs(x) < 0x1p52)) return std::remainder(x, 2.0);
  return x - 2.0 * nearest_integer(0.5 * x);
}

// x reduced exactly: pi x = a + q pi/2, q in -2..2, a = pi t, t in
// [-1/4, 1/4]. A zero remainder of either sign gives t = +0.
struct Reduced {
  double a;
  int q;
};

Reduced reduce(double x) {
  const double r = remainder_two(x);  // [-1, 1]
  const double q = r == 0 ? 2.0 * r : nearest_integer(2.0 * r);
  const double t = r - 0.5 * q;  // exact (Sterbenz)
  return {t * kPi, static_cast<int>(q)};
}

// Taylor series to the 17th and 18th power, whose error is below 1e-19 on
// [-pi/4, pi/4]; Horner's rule on the alternating series.
double sin_series(double a) {
  const double a2 = a * a;
  double sp = inverse_factorial(17);
  for (int k = 15; k >= 1; k -= 2) sp = inverse_factorial(k) - a2 * sp;
  return a * sp;
}

double cos_series(double a) {
  const double a2 = a * a;
  double cp = inverse_factorial(18);
  for (int k = 16; k >= 0; k -= 2) cp = inverse_factorial(k) - a2 * cp;
  return cp;
}

}  // namespace

void portable_sin_cos_pi(double x, double* s, double* c) {
  const Reduced r = reduce(x);
  const double sin_a = sin_series(r.a);
  const double cos_a = cos_series(r.a);
  switch (r.q) {
    case 0:
      *s = sin_a;
      *c = cos_a;
      break;
    case 1:
      *s = cos_a;
      *c = -sin_a;
      break;
    case -1:
      *s = -cos_a;
      *c = sin_a;
      break;
    default:  // +-2: half a turn
      *s = -sin_a;
      *c = -cos_a;
      break;
  }
}

// One series each, the one the quadrant needs: the same bits as the pair.
double portable_sin_pi(double x) {
  const Reduced r = reduce(x);
  switch (r.q) {
    case 0:
      return sin_series(r.a);
    case 1:
      return cos_series(r.a);
    case -1:
      return -cos_series(r.a);
    default:
      return -sin_series(r.a);
  }
}

double portable_cos_pi(double x) {
  const Reduced r = reduce(x);
  switch (r.q) {
    case 0:
      return cos_series(r.a);
    case 1:
      return -sin_series(r.a);
    case -1:
      return sin_series(r.a);
    default:
      return -cos_series(r.a);
  }
}

double portable_atan2_degrees(double y, double x) {
  if (y == 0 && x == 0) return 0;
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  const bool steep = ay > ax;
  double t = steep ? ax / ay : ay / ax;  // [0, 1]
  // Three half-angle steps, atan t = 2 atan(t / (1 + sqrt(1 + t^2))), bring
  // t below tan(pi/32) < 0.099; the series to t^21 then errs below 1e-23.
  for (int i = 0; i < 3; ++i) t = t / (1.0 + std::sqrt(1.0 + t * t));
  const double t2 = t * t;
  double sum = 1.0 / 21.0;
  for (int k = 19; k >= 1; k -= 2) sum = 1.0 / k - t2 * sum;
  double a = 8.0 * (t * sum);
  if (steep) a = kPi / 2 - a;
  if (x < 0) a = kPi - a;
  if (y < 0) a = -a;
  return a * kDegreesPerRadian;
}

// x = 2^e m with m in [sqrt(1/2), sqrt(2)) exactly; then, with f = m - 1
// (exact) and s = f / (2 + f), ln m = 2 atanh s = f - (f^2/2 - s (f^2/2 +
// R)), R = 2 s^2/3 + 2 s^4/5 + ..., which keeps the rounding of the small
// terms off the leading f. |s| < 0.172, so the series to s^22 errs below
// 1e-18 relative. log10 2 is split so that e times its high part is exact.
double portable_log10(double x) {
  constexpr double kSqrtHalf = 0.7071067811865476;
  constexpr double kLog10TwoHigh = 0.30102999566395283;  // 42 bits
  constexpr double kLog10TwoLow = 2.8363394551044964e-14;
  constexpr double kLog10E = 0.4342944819032518;
  int e = 0;
  double m = std::frexp(x, &e);  // [1/2, 1), subnormals included
  if (m < kSqrtHalf) {
    m = std::ldexp(m, 1);
    --e;
  }
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double z = s * s;
  double r = 2.0 / 23.0;
  for (int k = 21; k >= 3; k -= 2) r = 2.0 / k + z * r;
  r *= z;
  const double half_square = 0.5 * f * f;
  const double ln_m = f - (half_square - s * (half_square + r));
  const auto de = static_cast<double>(e);
  return de * kLog10TwoHigh + (de * kLog10TwoLow + ln_m * kLog10E);
}

}  // namespace dodudov
