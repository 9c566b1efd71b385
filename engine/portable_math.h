// Portable elementary functions from + - * / and sqrt (and the exact
// frexp/ldexp), so that every IEEE platform gives the same bits: libm's sin,
// atan2 and log10 need not. The files that call them are built without
// contraction, for the same reason.
#pragma once

namespace dodudov {

double portable_sin_pi(double x);  // sin(pi x)
double portable_cos_pi(double x);  // cos(pi x)
// Both at once, from one reduction: the same bits as the two above.
void portable_sin_cos_pi(double x, double* s, double* c);
// atan2(y, x) in degrees, -180..180; 0 for (0, 0).
double portable_atan2_degrees(double y, double x);
// log10(x) for finite x > 0 (subnormals too), within 1e-15 relative.
double portable_log10(double x);

}  // namespace dodudov
