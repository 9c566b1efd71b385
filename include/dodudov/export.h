// Marks the functions that make up libdodudov's interface. Everything else
// in the library is built with hidden visibility and stays internal.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define DODUDOV_API __attribute__((visibility("default")))
#else
#define DODUDOV_API
#endif
