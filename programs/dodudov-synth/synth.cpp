// dodudov-synth: turns a partial list or a partials CSV back into sound in
// the analyser's own input format.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "formats/partial_list_reader.h"
#include "programs/common/common.h"
#include "programs/common/environment.h"
#include "programs/common/output_file.h"

namespace dodudov::tools {
namespace {

constexpr const char* kProgram = "dodudov-synth";
constexpr const char* kUsage =
    "Usage: dodudov-synth partials.txt|partials.csv out.raw [seconds]\n"
    "Writes the sum of sines at the listed frequencies as raw unsigned 8-bit\n"
    "mono at 22050 samples/s (default 1 second, at most 86400). From a\n"
    "partial list, amplitudes follow the signed levels, all in sine phase;\n"
    "from a partials CSV (a whole-file analysis), the magnitudes and phases,\n"
    "or the signed levels in sine mode.\n";

constexpr double kMaxSeconds = 86400;

// Runs work(i) for every i in [0, count) on up to threads threads, the
// calling one among them (0: every core). Which thread takes which i
// changes nothing: each i's result is its own. Threads that cannot be
// started leave their share to the others.
template <class Work>
void parallel_for(int threads, std::int64_t count, const Work& work) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t wanted = std::min<std::int64_t>(
      count, threads > 0 ? threads : static_cast<std::int64_t>(cores));
  std::atomic<std::int64_t> next{0};
  const auto run = [&] {
    for (std::int64_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
}

// A percentage on standard error when it is a terminal, once the work has
// lasted half a second; wiped at the end.
class Percent {
 public:
  explicit Percent(std::int64_t total)
      : enabled_(::isatty(STDERR_FILENO) == 1),
        total_(std::max<std::int64_t>(1, total)),
        start_(std::chrono::steady_clock::now()) {}
  ~Percent() { finish(); }
  Percent(const Percent&) = delete;
  Percent& operator=(const Percent&) = delete;
  void at(std::int64_t done) {
    if (!enabled_ || std::chrono::steady_clock::now() - start_ <
                         std::chrono::milliseconds(500)) {
      return;
    }
    const std::int64_t percent = done * 100 / total_;
    if (percent == shown_) return;
    shown_ = percent;
    std::fprintf(stderr, "\r%s: %3d%%", kProgram, static_cast<int>(percent));
    std::fflush(stderr);
  }
  void finish() {
    if (shown_ < 0) return;
    std::fprintf(stderr, "\r%*s\r", 20, "");
    std::fflush(stderr);
    shown_ = -1;
  }

 private:
  bool enabled_;
  std::int64_t total_;
  std::int64_t shown_ = -1;
  std::chrono::steady_clock::time_point start_;
};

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
  static constexpr std::int64_t kBlock = 4096;

  explicit DirectSum(std::vector<Tone> tones) : tones_(std::move(tones)) {
    // Pad to whole lanes with silent tones.
    while (tones_.size() % kLanes != 0) tones_.push_back({0, 0, 0});
    for (const Tone& t : tones_) {
      const double turn = kTwoPi * t.frequency / kSampleRate;
      step_re_.push_back(std::cos(turn));
      step_im_.push_back(std::sin(turn));
    }
  }

  // Samples [start, start + out.size()) of the sum, out.size() <= kBlock.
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

double scale_for(double peak) { return peak > 0 ? 127.0 / peak : 0.0; }

std::vector<unsigned char> to_bytes(const std::vector<double>& sum) {
  double peak = 0;
  for (double s : sum) peak = std::max(peak, std::fabs(s));
  const double scale = scale_for(peak);
  std::vector<unsigned char> bytes(sum.size());
  for (std::size_t j = 0; j < sum.size(); ++j)
    bytes[j] = to_byte(sum[j], scale);
  return bytes;
}

// Writes samples of the period, repeated.
bool write_periodic(std::FILE* out, const std::vector<Tone>& tones,
                    std::int64_t samples, int threads) {
  const std::vector<unsigned char> period = to_bytes(
      one_period(tones, std::min<std::int64_t>(samples, kSampleRate), threads));
  bool ok = true;
  for (std::int64_t done = 0; ok && done < samples;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - done, kSampleRate));
    ok = std::fwrite(period.data(), 1, n, out) == n;
    done += static_cast<std::int64_t>(n);
  }
  return ok;
}

// Two passes over the same blocks: the first finds the loudest sample, the
// second writes; nothing of the length of the output is held. The blocks of
// a batch are computed side by side, then taken in order.
bool write_direct(std::FILE* out, const std::vector<Tone>& tones,
                  std::int64_t samples, int threads) {
  const DirectSum sum(tones);
  const std::int64_t blocks =
      (samples + DirectSum::kBlock - 1) / DirectSum::kBlock;
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t batch =
      4 * std::int64_t{threads > 0 ? threads : static_cast<int>(cores)};
  std::vector<std::vector<double>> computed(
      static_cast<std::size_t>(std::min(batch, blocks)));
  Percent progress(2 * blocks);
  // Blocks [first, first + computed.size()) of the sum, as far as they go.
  const auto compute = [&](std::int64_t first) {
    const std::int64_t n = std::min<std::int64_t>(
        static_cast<std::int64_t>(computed.size()), blocks - first);
    parallel_for(threads, n, [&](std::int64_t i) {
      const std::int64_t start = (first + i) * DirectSum::kBlock;
      std::vector<double>& block = computed[static_cast<std::size_t>(i)];
      block.resize(static_cast<std::size_t>(
          std::min<std::int64_t>(samples - start, DirectSum::kBlock)));
      sum.block(start, block);
    });
    return n;
  };
  double peak = 0;
  for (std::int64_t first = 0; first < blocks;) {
    const std::int64_t n = compute(first);
    for (std::int64_t i = 0; i < n; ++i) {
      for (double s : computed[static_cast<std::size_t>(i)]) {
        peak = std::max(peak, std::fabs(s));
      }
    }
    first += n;
    progress.at(first);
  }
  const double scale = scale_for(peak);
  std::vector<unsigned char> bytes;
  for (std::int64_t first = 0; first < blocks;) {
    const std::int64_t n = compute(first);
    for (std::int64_t i = 0; i < n; ++i) {
      const std::vector<double>& block = computed[static_cast<std::size_t>(i)];
      bytes.resize(block.size());
      for (std::size_t j = 0; j < block.size(); ++j) {
        bytes[j] = to_byte(block[j], scale);
      }
      if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        return false;
      }
    }
    first += n;
    progress.at(blocks + first);
  }
  return true;
}

// Decimal seconds only, as dodudov-partials takes them: no "0x10", no
// exponent, no sign.
bool parse_duration(const char* word, std::int64_t& samples) {
  const std::optional<double> seconds = parse_seconds(word);
  if (!seconds || !(*seconds > 0) || *seconds > kMaxSeconds) return false;
  samples = std::llround(*seconds * kSampleRate);
  return samples >= 1;
}

// A word that starts with '-' and is not a negative number is an option;
// none but --help is known.
bool is_option(std::string_view word) {
  return word.size() > 1 && word[0] == '-' &&
         !(word[1] == '.' || (word[1] >= '0' && word[1] <= '9'));
}

int synth(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                    std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return flush_standard_output(kProgram);
  }
  for (int i = 1; i < argc; ++i) {
    if (is_option(argv[i]) && std::string_view(argv[i]) != "-h" &&
        std::string_view(argv[i]) != "--help") {
      complain(kProgram, std::string("unknown option '") + argv[i] + "'");
      std::fputs(kUsage, stderr);
      return kStatusUsage;
    }
  }
  if (argc < 3 || argc > 4) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];
  std::int64_t samples = kSampleRate;
  if (argc == 4 && !parse_duration(argv[3], samples)) {
    complain(kProgram, std::string("bad duration '") + argv[3] +
                           "': seconds, more than 0 and at most 86400, giving "
                           "at least one sample");
    return kStatusUsage;
  }
  const auto table = load_partials(kProgram, input);
  if (!table) return kStatusFailure;
  const std::vector<double> starts = table->frame_starts();
  if (starts.size() > 1) {
    complain(kProgram, input + " holds " + std::to_string(starts.size()) +
                           " frames; only a whole-file analysis (one time_s) "
                           "can be played");
    return kStatusFailure;
  }
  const std::vector<Tone> tones = tones_of(*table);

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

}  // namespace
}  // namespace dodudov::tools

int main(int argc, char** argv) { return dodudov::tools::synth(argc, argv); }
