// The arguments that several computations share, as libdodudov's options.
#pragma once

#include <dodudov/dodudov.h>

#include <optional>
#include <string>

namespace dodudov::python {

namespace api = dodudov::api;

// threads and target: how a computation runs, never what it gives.
api::Options options(int threads, const std::optional<std::string>& target);

// The window names of dodudov-partials --window; ValueError for others.
api::Window window_of(const std::string& window);

}  // namespace dodudov::python
