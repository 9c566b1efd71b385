// How a long computation reports its progress: through a sink of the
// caller's, so that only the programs own console texts.
#pragma once

#include <cstdint>

namespace dodudov {

// Progress points at which a phase reports to the driver, which owns the
// console texts.
enum class Progress {
  kLoading,                  // value: per mille of the sound decoded
  kCoefficientsInitialised,  // value unused
  kComputing,                // value: per mille of the coefficients done
  kMaximumFound,             // value: the maximum magnitude
  kWritingData,              // value unused
  kWriteDone,                // value unused
};

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void report(Progress event, std::int64_t value) = 0;
};

class NullSink final : public ProgressSink {
 public:
  void report(Progress /*event*/, std::int64_t /*value*/) override {}
};

}  // namespace dodudov
