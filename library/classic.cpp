// The classic analysis and the partial list behind the public interface:
// checks the arguments, runs the internal code, turns its statuses into
// Errors.
#include "engine/classic.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dodudov/dodudov.h"
#include "engine/constants.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "formats/partial_list.h"
#include "formats/partial_list_reader.h"
#include "engine/linear.h"
#include "library/internal.h"

namespace dodudov::api {

static_assert(kEntryCount == ::dodudov::kEntryCount);
static_assert(kLowestFrequency == ::dodudov::kLowestFrequency);
static_assert(kSampleRate == ::dodudov::kSampleRate);
static_assert(kLowestAnalysisRate == ::dodudov::kLowestAnalysisRate);
static_assert(kHighestAnalysisRate == ::dodudov::kHighestAnalysisRate);
static_assert(entry_count(44100) == ::dodudov::linear_entry_count(44100));

const char* version() { return DODUDOV_VERSION; }

std::vector<std::string> targets() {
  std::vector<std::string> names;
  for (const engine::Target t : engine::available_targets()) {
    names.emplace_back(engine::target_name(t));
  }
  return names;
}

namespace internal {

Error error(ErrorCode code, std::string message, int system_error) {
  return Error{code, std::move(message), system_error};
}

Error system_error(ErrorCode code, const char* what, const std::string& path,
                   int number) {
  return error(code,
               std::string(what) + " " + path + ": " + std::strerror(number),
               number);
}

Error out_of_memory() {
  return error(ErrorCode::kOutOfMemory, "not enough memory");
}

Error cancelled() { return error(ErrorCode::kCancelled, "cancelled"); }

Error thrown() {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    } catch (const std::length_error&) {
      // A size past the largest a container holds: more than memory would.
      return out_of_memory();
    } catch (const std::system_error& e) {
      // A thread or another resource the system refused.
      return error(
          ErrorCode::kOutOfMemory,
          std::string("out of system resources: ") + e.code().message());
    } catch (const std::exception& e) {
      return error(ErrorCode::kInvalidArgument,
                   std::string("internal error: ") + e.what());
    } catch (...) {
      return error(ErrorCode::kInvalidArgument, "internal error");
    }
  } catch (...) {
    // Not even the message fits.
    return Error{ErrorCode::kOutOfMemory, {}, 0};
  }
}

bool is_cancelled(const Options& options) {
  return options.cancel() != nullptr && options.cancel()->load();
}

Result<engine::Target> resolve(const Options& options) {
  if (options.threads() < 0) {
    return error(ErrorCode::kInvalidArgument,
                 "thread count " + std::to_string(options.threads()) +
                     " is negative (0 takes the default)");
  }
  if (options.target().empty()) return engine::best_target();
  if (const std::optional<engine::Target> t =
          engine::find_target(options.target())) {
    return *t;
  }
  std::string names;
  for (const engine::Target t : engine::available_targets()) {
    names += names.empty() ? "" : ", ";
    names += engine::target_name(t);
  }
  return error(ErrorCode::kInvalidArgument,
               "target \"" + options.target() +
                   "\" is not available here (available: " + names + ")");
}

Result<void> check_sample_rate(int sample_rate) {
  if (!is_analysis_rate(sample_rate)) {
    return error(ErrorCode::kInvalidArgument,
                 "sample rate " + std::to_string(sample_rate) + " is not in " +
                     std::to_string(kLowestAnalysisRate) + ".." +
                     std::to_string(kHighestAnalysisRate));
  }
  return {};
}

Result<void> check_threshold(int threshold) {
  if (threshold < -128 || threshold > 127) {
    return error(
        ErrorCode::kInvalidArgument,
        "threshold " + std::to_string(threshold) + " is not in -128..127");
  }
  return {};
}

Result<void> check_levels(std::span<const std::int8_t> levels) {
  if (levels.size() != static_cast<std::size_t>(kEntryCount)) {
    return error(ErrorCode::kInvalidArgument,
                 "expected " + std::to_string(kEntryCount) + " levels, got " +
                     std::to_string(levels.size()));
  }
  // -128 is a byte but no level: a partial list holds -127..127.
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (levels[k] < -127) {
      return error(ErrorCode::kInvalidArgument,
                   "level -128 at " + std::to_string(kLowestFrequency + k) +
                       " Hz is not in -127..127");
    }
  }
  return {};
}

}  // namespace internal

using internal::error;
using internal::guarded;

Result<std::vector<std::int64_t>> coefficients(
    std::span<const std::uint8_t> samples, const Options& options) {
  return guarded([&]() -> Result<std::vector<std::int64_t>> {
    const Result<engine::Target> target = internal::resolve(options);
    if (!target) return target.error();
    std::vector<std::int64_t> result(kEntryCount);
    engine::compute(*target, options.threads(), samples.data(),
                    static_cast<std::int64_t>(samples.size()), result.data(),
                    nullptr, nullptr, options.cancel());
    // Checked after the work, which may have stopped part way.
    if (internal::is_cancelled(options)) return internal::cancelled();
    return result;
  });
}

Result<std::vector<std::int8_t>> levels(
    std::span<const std::int64_t> coefficients) {
  return guarded([&]() -> Result<std::vector<std::int8_t>> {
    if (coefficients.size() != static_cast<std::size_t>(kEntryCount)) {
      return error(ErrorCode::kInvalidArgument,
                   "expected " + std::to_string(kEntryCount) +
                       " coefficients, got " +
                       std::to_string(coefficients.size()));
    }
    std::vector<std::int8_t> result(kEntryCount);
    NullSink sink;
    normalise_coefficients(coefficients.data(), result.data(), sink);
    return result;
  });
}

Result<std::vector<std::int8_t>> levels(std::span<const std::uint8_t> samples,
                                        const Options& options) {
  return guarded([&]() -> Result<std::vector<std::int8_t>> {
    const Result<std::vector<std::int64_t>> c = coefficients(samples, options);
    if (!c) return c.error();
    return levels(std::span<const std::int64_t>(c.value()));
  });
}

Result<std::string> format_partial_list(std::span<const std::int8_t> levels,
                                        int threshold) {
  return guarded([&]() -> Result<std::string> {
    if (const Result<void> checked = internal::check_levels(levels); !checked) {
      return checked.error();
    }
    if (const Result<void> checked = internal::check_threshold(threshold);
        !checked) {
      return checked.error();
    }
    NullSink sink;
    std::string bytes;
    StringSink out(bytes);
    if (!write_partial_list(out, levels.data(),
                            static_cast<std::int8_t>(threshold), sink)) {
      return internal::out_of_memory();
    }
    return bytes;
  });
}

Result<void> write_partial_list(const std::string& path,
                                std::span<const std::int8_t> levels,
                                int threshold) {
  return guarded([&]() -> Result<void> {
    const Result<std::string> bytes = format_partial_list(levels, threshold);
    if (!bytes) return bytes.error();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      return internal::system_error(ErrorCode::kCannotOpen, "cannot create",
                                    path, errno);
    }
    const std::string& b = bytes.value();
    const bool written = std::fwrite(b.data(), 1, b.size(), out) == b.size() &&
                         std::fflush(out) == 0;
    const int number = errno;
    // The close can be the write that fails (data still buffered, NFS).
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
      return internal::system_error(ErrorCode::kCannotWrite, "cannot write",
                                    path, written ? errno : number);
    }
    return {};
  });
}

namespace {

Result<std::vector<Partial>> convert(const PartialListReadResult& read,
                                     const std::string& name) {
  switch (read.status) {
    case ReadStatus::kOk:
      break;
    case ReadStatus::kReadError:
      return internal::system_error(ErrorCode::kCannotRead, "cannot read", name,
                                    read.error_number);
    case ReadStatus::kSyntaxError:
      return error(ErrorCode::kBadFormat,
                   name + ":" + std::to_string(read.line) +
                       ": not a partial list: " + read.reason);
  }
  std::vector<Partial> partials;
  partials.reserve(read.partials.size());
  for (const ::dodudov::Partial& p : read.partials) {
    partials.push_back({p.frequency, p.level});
  }
  return partials;
}

}  // namespace

Result<std::vector<Partial>> parse_partial_list(std::string_view bytes,
                                                const std::string& name) {
  return guarded(
      [&] { return convert(::dodudov::parse_partial_list(bytes), name); });
}

Result<std::vector<Partial>> read_partial_list(const std::string& path) {
  return guarded([&]() -> Result<std::vector<Partial>> {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      return internal::system_error(ErrorCode::kCannotOpen, "cannot open", path,
                                    errno);
    }
    // Closed whatever the reading does.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closed(in,
                                                                 &std::fclose);
    return convert(::dodudov::read_partial_list(in), path);
  });
}

}  // namespace dodudov::api
