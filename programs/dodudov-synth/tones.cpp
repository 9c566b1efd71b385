#include "programs/dodudov-synth/tones.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "programs/common/environment.h"
#include "programs/common/output_file.h"
#include "programs/dodudov-synth/parallel_for.h"
#include "programs/dodudov-synth/program.h"
#include "programs/dodudov-synth/render_loop.h"

namespace dodudov::synth {
namespace {

using tools::complain;
using tools::kStatusFailure;
using tools::kStatusOk;
using tools::OutputFile;
using tools::PartialTable;

// One sine: amplitude * sin(2 pi frequency j / 22050 + phase) at sample j.
struct Tone {
  double frequency;
  double amplitude;
  double phase;  // radians
};

// The output is scaled to +-127 in the end, so only the amplitudes' ratios
// matter: they are taken relative to the largest, by a power of two, which
// is exact and changes no byte, and the sum of any finite magnitudes (1e308
// or 1e-310) neither overflows nor loses its digits to subnormals.
std::vector<Tone> tones_of(const PartialTable& table) {
  std::vector<Tone> tones;
  tones.reserve(table.rows.size());
  double largest = 0;
  for (const PartialRow& row : table.rows) {
    if (table.magnitude_mode) {
      tones.push_back(
          {row.frequency_hz, row.magnitude, row.phase_deg * (kTwoPi / 360)});
    } else {
      tones.push_back({row.frequency_hz, static_cast<double>(row.level), 0});
    }
    largest = std::max(largest, std::fabs(tones.back().amplitude));
  }
  int exponent = 0;
  std::frexp(largest, &exponent);
  for (Tone& t : tones) t.amplitude = std::ldexp(t.amplitude, -exponent);
  return tones;
}

bool whole_frequencies(const std::vector<Tone>& tones) {
  return std::all_of(tones.begin(), tones.end(), [](const Tone& t) {
    return t.frequency == std::floor(t.frequency);
  });
}

// With whole frequencies the sum repeats after exactly one second: samples
// [0, count) of that period, count <= 22050, from tables indexed by the exact
// integer phase (f * j) mod 22050.
std::vector<double> one_period(const std::vector<Tone>& tones,
                               std::int64_t count, int threads) {
  std::vector<double> sine(kSampleRate);
  std::vector<double> cosine(kSampleRate);
  for (int r = 0; r < kSampleRate; ++r) {
    sine[r] = std::sin(kTwoPi * r / kSampleRate);
    cosine[r] = std::cos(kTwoPi * r / kSampleRate);
  }
  std::vector<double> sum(static_cast<std::size_t>(count), 0.0);
  // Slices of the samples side by side; each sample still sums its tones in
  // their order.
  constexpr std::int64_t kSlice = 1024;
  parallel_for(threads, (count + kSlice - 1) / kSlice, [&](std::int64_t i) {
    const std::int64_t first = i * kSlice;
    const std::int64_t last = std::min(count, first + kSlice);
    for (const Tone& t : tones) {
      const auto step = static_cast<std::int64_t>(t.frequency);
      // sin(x + phase) = sin x cos phase + cos x sin phase; exactly
      // amplitude * sin x in sine phase.
      const double a = t.amplitude * std::cos(t.phase);
      const double b = t.amplitude * std::sin(t.phase);
      auto index = static_cast<int>(step * first % kSampleRate);
      for (std::int64_t j = first; j < last; ++j) {
        double& s = sum[static_cast<std::size_t>(j)];
        s += a * sine[index] + b * cosine[index];
        index += static_cast<int>(step);
        if (index >= kSampleRate) index -= kSampleRate;
      }
    }
  });
  return sum;
}

// Fractional frequencies have no short period: the sum is computed sample by
// sample in blocks. Within a block each tone turns by a complex rotation
// (two multiplications, no sine call); at each block start its phasor is set
// afresh from the exact phase, so rounding cannot build up over hours of
// output. Tones go in lanes of kLanes side by side, which the compiler may
// vectorise; the order of every operation is fixed, so the result is too.
class DirectSum {
 public:
  explicit DirectSum(std::vector<Tone> tones) : tones_(std::move(tones)) {
    // Pad to whole lanes with silent tones.
    while (tones_.size() % kLanes != 0) tones_.push_back({0, 0, 0});
    for (const Tone& t : tones_) {
      const double turn = kTwoPi * t.frequency / kSampleRate;
      step_re_.push_back(std::cos(turn));
      step_im_.push_back(std::sin(turn));
    }
  }

  // Samples [start, start + out.size()) of the sum.
  void block(std::int64_t start, std::vector<double>& out) const {
    std::fill(out.begin(), out.end(), 0.0);
    const std::size_t n = out.size();
    for (std::size_t group = 0; group < tones_.size(); group += kLanes) {
      double re[kLanes];
      double im[kLanes];
      double amplitude[kLanes];
      double step_re[kLanes];
      double step_im[kLanes];
      for (std::size_t l = 0; l < kLanes; ++l) {
        const Tone& t = tones_[group + l];
        // The phase at sample start, reduced to a fraction of a cycle before
        // it is scaled to radians: f * start stays below 2^45, so its double
        // holds the phase to 1e-7 of a cycle.
        const double cycles =
            std::fmod(t.frequency * static_cast<double>(start), kSampleRate) /
            kSampleRate;
        const double phase = kTwoPi * cycles + t.phase;
        re[l] = std::cos(phase);
        im[l] = std::sin(phase);
        amplitude[l] = t.amplitude;
        step_re[l] = step_re_[group + l];
        step_im[l] = step_im_[group + l];
      }
      for (std::size_t j = 0; j < n; ++j) {
        double s = out[j];
        for (std::size_t l = 0; l < kLanes; ++l) s += amplitude[l] * im[l];
        out[j] = s;
        for (std::size_t l = 0; l < kLanes; ++l) {
          const double r = re[l] * step_re[l] - im[l] * step_im[l];
          im[l] = re[l] * step_im[l] + im[l] * step_re[l];
          re[l] = r;
        }
      }
    }
  }

 private:
  static constexpr std::size_t kLanes = 8;
  std::vector<Tone> tones_;
  std::vector<double> step_re_;
  std::vector<double> step_im_;
};

// The byte of a sample: scale makes the loudest sample just reach +-127.
unsigned char to_byte(double sample, double scale) {
  const long v = std::lround(sample * scale);
  return static_cast<unsigned char>(128 + std::clamp(v, -127L, 127L));
}

// The bytes of samples whose loudest is peak.
void to_bytes(const std::vector<double>& samples, double peak,
              std::vector<unsigned char>& bytes) {
  const double scale = peak > 0 ? 127.0 / peak : 0.0;
  bytes.resize(samples.size());
  for (std::size_t j = 0; j < samples.size(); ++j) {
    bytes[j] = to_byte(samples[j], scale);
  }
}

// Writes samples of the period, repeated.
bool write_periodic(std::FILE* out, const std::vector<Tone>& tones,
                    std::int64_t samples, int threads) {
  const std::vector<double> sum =
      one_period(tones, std::min<std::int64_t>(samples, kSampleRate), threads);
  double peak = 0;
  for (double s : sum) peak = std::max(peak, std::fabs(s));
  std::vector<unsigned char> period;
  to_bytes(sum, peak, period);
  bool ok = true;
  for (std::int64_t done = 0; ok && done < samples;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - done, kSampleRate));
    ok = std::fwrite(period.data(), 1, n, out) == n;
    done += static_cast<std::int64_t>(n);
  }
  return ok;
}

// Blocks of the sum, written as bytes once the loudest is known.
bool write_direct(std::FILE* out, const std::vector<Tone>& tones,
                  std::int64_t samples, int threads) {
  const DirectSum sum(tones);
  std::vector<unsigned char> bytes;
  return render_and_write(
      samples, threads,
      [&](std::int64_t start, std::vector<double>& block) {
        sum.block(start, block);
      },
      [&](double peak, std::vector<double>& block) {
        to_bytes(block, peak, bytes);
        return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      });
}

}  // namespace

int play_tones(const std::string& input, const std::string& output,
               const PartialTable& table, std::int64_t samples) {
  const std::vector<double> starts = table.frame_starts();
  if (starts.size() > 1) {
    complain(kProgram, input + " holds " + std::to_string(starts.size()) +
                           " frames; only a whole-file analysis (one time_s) "
                           "can be played");
    return kStatusFailure;
  }
  const std::vector<Tone> tones = tones_of(table);

  OutputFile out;
  if (!out.open(output)) {
    complain(kProgram, "cannot create " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  const int threads = programs::threads_from_environment();
  const bool ok = whole_frequencies(tones)
                      ? write_periodic(out.stream(), tones, samples, threads)
                      : write_direct(out.stream(), tones, samples, threads);
  if (!ok || !out.commit()) {
    complain(kProgram, "cannot write " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace dodudov::synth
