// dodudov-synth: turns a partial list back into sound in the analyser's own
// input format.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "output/partial_list_reader.h"
#include "tools/common.h"
#include "tools/output_file.h"

namespace dodudov::tools {
namespace {

constexpr const char* kProgram = "dodudov-synth";
constexpr const char* kUsage =
    "Usage: dodudov-synth partials.txt out.raw [seconds]\n"
    "Writes the sum of sines at the listed frequencies, amplitudes\n"
    "proportional to the signed levels, as raw unsigned 8-bit mono at\n"
    "22050 samples/s (default 1 second, at most 86400).\n";

constexpr double kMaxSeconds = 86400;

// Every partial has a whole frequency, so the sum repeats after exactly one
// second; one period of samples is all that is ever computed.
std::vector<double> one_period(const std::vector<Partial>& partials,
                               std::int64_t count) {
  std::vector<double> sine(kSampleRate);
  for (int r = 0; r < kSampleRate; ++r) {
    sine[r] = std::sin(kTwoPi * r / kSampleRate);
  }
  std::vector<double> sum(static_cast<std::size_t>(count), 0.0);
  for (const Partial& p : partials) {
    // Phase index (f * j) mod 22050, kept exact in integers.
    int index = 0;
    for (double& s : sum) {
      s += p.level * sine[index];
      index += p.frequency;
      if (index >= kSampleRate) index -= kSampleRate;
    }
  }
  return sum;
}

// The bytes of the period: the loudest sample just reaches +-127.
std::vector<unsigned char> to_bytes(const std::vector<double>& sum) {
  double peak = 0;
  for (double s : sum) peak = std::max(peak, std::fabs(s));
  const double scale = peak > 0 ? 127.0 / peak : 0.0;
  std::vector<unsigned char> bytes(sum.size());
  for (std::size_t j = 0; j < sum.size(); ++j) {
    const long v = std::lround(sum[j] * scale);
    bytes[j] = static_cast<unsigned char>(128 + std::clamp(v, -127L, 127L));
  }
  return bytes;
}

bool parse_seconds(const char* word, std::int64_t& samples) {
  char* end = nullptr;
  errno = 0;
  const double seconds = std::strtod(word, &end);
  if (*word == '\0' || *end != '\0' || errno != 0 || !(seconds > 0) ||
      seconds > kMaxSeconds) {
    return false;
  }
  samples = std::llround(seconds * kSampleRate);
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
    return kStatusOk;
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
  if (argc == 4 && !parse_seconds(argv[3], samples)) {
    complain(kProgram, std::string("bad duration '") + argv[3] +
                           "': seconds, more than 0 and at most 86400, giving "
                           "at least one sample");
    return kStatusUsage;
  }
  const auto partials = load_partial_list(kProgram, input);
  if (!partials) return kStatusFailure;
  const std::vector<unsigned char> period = to_bytes(
      one_period(*partials, std::min<std::int64_t>(samples, kSampleRate)));

  OutputFile out;
  if (!out.open(output)) {
    complain(kProgram, "cannot create " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  bool ok = true;
  for (std::int64_t done = 0; ok && done < samples;) {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::int64_t>(samples - done, kSampleRate));
    ok = std::fwrite(period.data(), 1, n, out.stream()) == n;
    done += static_cast<std::int64_t>(n);
  }
  if (!ok || !out.commit()) {
    complain(kProgram, "cannot write " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  return kStatusOk;
}

}  // namespace
}  // namespace dodudov::tools

int main(int argc, char** argv) { return dodudov::tools::synth(argc, argv); }
