// The exact integer form of the coefficient rules, one frequency at a time:
// the plain scalar reference that every engine target is checked against.
#pragma once

#include <cstdint>

namespace dodudov::testing {

// Same contract as compute_coefficients, without progress reports.
void scalar_coefficients(const std::int8_t* samples, std::int64_t n,
                         std::int64_t* coefficients);

}  // namespace dodudov::testing
