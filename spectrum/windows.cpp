// Built with -ffp-contract=off: a fused multiply-add would change the
// rounding of these formulas on some targets and not on others.
#include "spectrum/windows.h"

#include <cmath>
#include <cstdint>

#include "dodudov/values.h"
#include "engine/portable_math.h"

namespace dodudov {
namespace {

constexpr double kPi = 3.141592653589793;

// The cosine-sum windows: w(j) = sum_m (-1)^m a_m cos(2 pi m j / n).
struct WindowTerms {
  const double* a;
  int count;
  double half_width;
};
constexpr double kRectTerms[] = {1.0};
constexpr double kHannTerms[] = {0.5, 0.5};
constexpr double kBlackmanHarrisTerms[] = {0.35875, 0.48829, 0.14128, 0.01168};
WindowTerms terms_of(Window window) {
  switch (window) {
    case Window::kRect:
      return {kRectTerms, 1, 1.0};
    case Window::kBlackmanHarris:
      return {kBlackmanHarrisTerms, 4, 4.0};
    case Window::kHann:
    default:
      return {kHannTerms, 2, 2.0};
  }
}

}  // namespace

double window_shape(Window window, double u) {
  if (u == 0) return 1.0;
  const WindowTerms t = terms_of(window);
  // sinc(u - m) = (-1)^m sin(pi u) / (pi (u - m)): one sine for every term.
  const double s = portable_sin_pi(u);
  double sum = 0;
  for (int m = 1 - t.count; m < t.count; ++m) {
    const int a = m < 0 ? -m : m;
    const double c = a == 0 ? t.a[0] : t.a[a] / 2.0;
    const double v = u - m;
    if (v == 0) {
      sum += c;
    } else {
      sum += c * ((a % 2 == 1) ? -s : s) / (kPi * v);
    }
  }
  return sum / t.a[0];
}

double main_lobe_half_width(Window window) {
  return terms_of(window).half_width;
}

double side_lobe_envelope(Window window, double u) {
  const WindowTerms t = terms_of(window);
  double sum = 0;
  for (int m = 1 - t.count; m < t.count; ++m) {
    const int a = m < 0 ? -m : m;
    const double c = a == 0 ? t.a[0] : t.a[a] / 2.0;
    sum += ((a % 2 == 1) ? -c : c) / (u - m);
  }
  return std::fabs(sum) / (kPi * t.a[0]);
}

double window_centre(Window window, std::int64_t n) {
  return window == Window::kRect ? static_cast<double>(n - 1) / 2.0
                                 : static_cast<double>(n) / 2.0;
}

}  // namespace dodudov
