// The mincoeff word of the command line.
#pragma once

#include <cstdint>

namespace dodudov {

// Leading white space, one optional sign, decimal digits up to the first
// non-digit, saturated to 32 bits; the threshold is the low 8 bits, signed.
std::int8_t parse_threshold(const char* word);

}  // namespace dodudov
