// dodudov-synth: turns a partial list or a partials CSV back into sound in
// the analyser's own input format, and partial tracks into a sound file.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "formats/number_text.h"
#include "formats/partial_list_reader.h"
#include "formats/track_writers.h"
#include "formats/tracks_csv_reader.h"
#include "programs/common/common.h"
#include "programs/common/environment.h"
#include "programs/common/output_file.h"
#include "programs/common/prefixed_stream.h"
#include "programs/common/same_file.h"
#include "tracks/resynth.h"

namespace dodudov::tools {
namespace {

using programs::open_prefixed;
using programs::PrefixedStream;

constexpr const char* kProgram = "dodudov-synth";
constexpr const char* kUsage =
    "Usage: dodudov-synth partials.txt|partials.csv out.raw [seconds]\n"
    "       dodudov-synth [options] tracks.csv out.wav|out.flac|out.raw\n"
    "Writes the sum of sines at the listed frequencies as raw unsigned 8-bit\n"
    "mono at 22050 samples/s (default 1 second, at most 86400). From a\n"
    "partial list, amplitudes follow the signed levels, all in sine phase;\n"
    "from a partials CSV (a whole-file analysis), the magnitudes and phases,\n"
    "or the signed levels in sine mode.\n"
    "From a tracks CSV, plays an oscillator per track for the tracks' length\n"
    "into a mono WAV, FLAC or raw (signed little-endian; unsigned at 8 bits)\n"
    "file, told by the output's extension. Options, for tracks only:\n"
    "  --rate N         samples per second (default 44100)\n"
    "  --bits N         8, 16, 24 or 32 (default 16; FLAC: at most 24)\n"
    "  --time-scale X   play X times as long, X > 0 (default 1)\n"
    "  --pitch-scale X  multiply every frequency by X > 0 (default 1)\n"
    "  --cents C        or shift every frequency by C cents\n";

// The usage's and the messages' "at most 86400".
static_assert(tracks::kMaxSeconds == 86400);

// Runs work(i) for every i in [0, count) on up to threads threads, the
// calling one among them (0: every core). Which thread takes which i
// changes nothing: each i's result is its own. Threads that cannot be
// started leave their share to the others. What work throws on any thread
// stops the others' next steps and is thrown again here, once all are done,
// so that a helper's bad_alloc is reported as the caller's would be.
template <class Work>
void parallel_for(int threads, std::int64_t count, const Work& work) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t wanted = std::min<std::int64_t>(
      count, threads > 0 ? threads : static_cast<std::int64_t>(cores));
  std::atomic<std::int64_t> next{0};
  std::mutex failed;
  std::exception_ptr failure;
  const auto run = [&] {
    try {
      for (std::int64_t i = next++; i < count; i = next++) work(i);
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> lock(failed);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  // Before any thread starts: a throw after would leave them unjoined.
  helpers.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, wanted)));
  for (std::int64_t t = 1; t < wanted; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& h : helpers) h.join();
  if (failure) std::rethrow_exception(failure);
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
  if (!seconds || !(*seconds > 0) || *seconds > tracks::kMaxSeconds) {
    return false;
  }
  samples = std::llround(*seconds * kSampleRate);
  return samples >= 1;
}

// A word that starts with '-' and is not a negative number is an option;
// none but --help is known.
bool is_option(std::string_view word) {
  return word.size() > 1 && word[0] == '-' &&
         !(word[1] == '.' || (word[1] >= '0' && word[1] <= '9'));
}

// The options that tracks take, as given.
struct TrackArguments {
  bool any = false;  // some option was given
  tracks::SynthOptions synth;
  int bits = 16;
};

// Takes the options out of argv (as "--name value" or "--name=value") and
// leaves the other words in words. Returns false after saying what is wrong.
bool parse_options(int argc, char** argv, TrackArguments& arguments,
                   std::vector<std::string>& words) {
  bool pitch_given = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    // -h and --help among other words are words, as they always were.
    if (!is_option(word) || word == "-h" || word == "--help") {
      words.emplace_back(word);
      continue;
    }
    std::string name(word);
    std::string value;
    const std::size_t equals = name.find('=');
    bool has_value = false;
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      has_value = true;
    }
    const bool known = name == "--rate" || name == "--bits" ||
                       name == "--time-scale" || name == "--pitch-scale" ||
                       name == "--cents";
    if (!known) {
      complain(kProgram, std::string("unknown option '") + argv[i] + "'");
      return false;
    }
    if (!has_value) {
      if (i + 1 >= argc) {
        complain(kProgram, name + " needs a value");
        return false;
      }
      value = argv[++i];
    }
    arguments.any = true;
    const auto bad = [&](const char* what) {
      std::string message = "bad " + name;
      message += " '";
      message += value;
      message += "': ";
      message += what;
      complain(kProgram, message);
      return false;
    };
    if (name == "--rate") {
      const std::optional<int> rate = parse_whole<int>(value);
      if (!rate || *rate < 1000 || *rate > 768000) {
        return bad("samples per second, 1000 to 768000");
      }
      arguments.synth.rate = *rate;
    } else if (name == "--bits") {
      const std::optional<int> bits = parse_whole<int>(value);
      if (!bits || (*bits != 8 && *bits != 16 && *bits != 24 && *bits != 32)) {
        return bad("8, 16, 24 or 32");
      }
      arguments.bits = *bits;
    } else {
      const std::optional<double> x = parse_real(value);
      if (name == "--cents") {
        if (!x || std::fabs(*x) > 4800) return bad("cents, -4800 to 4800");
        if (pitch_given) return bad("the pitch is given twice");
        arguments.synth.pitch_scale = std::exp2(*x / 1200);
        pitch_given = true;
      } else if (!x || *x > 100 || *x < 0.01) {
        return bad("a factor from 0.01 to 100");
      } else if (name == "--time-scale") {
        arguments.synth.time_scale = *x;
      } else {
        if (pitch_given) return bad("the pitch is given twice");
        arguments.synth.pitch_scale = *x;
        pitch_given = true;
      }
    }
  }
  return true;
}

// The file type that the output's extension names, in any case; 0 for none.
int format_of_name(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return 0;
  }
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (extension == "wav") return SF_FORMAT_WAV;
  if (extension == "flac") return SF_FORMAT_FLAC;
  if (extension == "raw") return SF_FORMAT_RAW;
  return 0;
}

int subtype_of(int type, int bits) {
  switch (bits) {
    case 8:
      return type == SF_FORMAT_FLAC ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_32;
  }
}

// libsndfile writes through these to a stream that can be sought on (its
// WAV header is completed by seeking back): the output file itself, or, for
// a pipe, a temporary file copied to it once complete. Nothing of the
// length of the sound is held in memory.
struct StreamFile {
  std::FILE* stream;
  sf_count_t length = 0;  // the end of what was written
  int error = 0;          // errno of the first failed write or seek
};

sf_count_t stream_length(void* user) {
  return static_cast<StreamFile*>(user)->length;
}
sf_count_t stream_seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<StreamFile*>(user);
  if (::fseeko(f->stream, offset, whence) != 0) {
    if (f->error == 0) f->error = errno;
    return -1;
  }
  return ::ftello(f->stream);
}
// Nothing is read back while a file is written.
sf_count_t stream_read(void*, sf_count_t, void*) { return 0; }
sf_count_t stream_write(const void* from, sf_count_t count, void* user) {
  auto* f = static_cast<StreamFile*>(user);
  const auto n = static_cast<sf_count_t>(
      std::fwrite(from, 1, static_cast<std::size_t>(count), f->stream));
  if (n < count && f->error == 0) f->error = errno != 0 ? errno : EIO;
  f->length = std::max<sf_count_t>(f->length, ::ftello(f->stream));
  return n;
}
sf_count_t stream_tell(void* user) {
  return ::ftello(static_cast<StreamFile*>(user)->stream);
}

// Renders the tracks in blocks, side by side, twice: the first pass finds
// the loudest sample, the second encodes. A sum louder than full scale is
// scaled down to just fit; otherwise the magnitudes are the amplitudes.
bool render_tracks(const tracks::TrackSynth& synth, SNDFILE* file,
                   int threads) {
  constexpr std::int64_t kBlock = 4096;
  const std::int64_t samples = synth.length();
  const std::int64_t blocks = (samples + kBlock - 1) / kBlock;
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::int64_t batch =
      4 * std::int64_t{threads > 0 ? threads : static_cast<int>(cores)};
  std::vector<std::vector<double>> computed(static_cast<std::size_t>(
      std::max<std::int64_t>(1, std::min(batch, blocks))));
  Percent progress(2 * blocks);
  const auto compute = [&](std::int64_t first) {
    const std::int64_t n = std::min<std::int64_t>(
        static_cast<std::int64_t>(computed.size()), blocks - first);
    parallel_for(threads, n, [&](std::int64_t i) {
      const std::int64_t start = (first + i) * kBlock;
      std::vector<double>& block = computed[static_cast<std::size_t>(i)];
      block.resize(static_cast<std::size_t>(
          std::min<std::int64_t>(samples - start, kBlock)));
      synth.render(start, static_cast<std::int64_t>(block.size()),
                   block.data());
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
  for (std::int64_t first = 0; first < blocks;) {
    const std::int64_t n = compute(first);
    for (std::int64_t i = 0; i < n; ++i) {
      std::vector<double>& block = computed[static_cast<std::size_t>(i)];
      const auto count = static_cast<sf_count_t>(block.size());
      synth.fit(peak, block.data(), count);
      if (sf_write_double(file, block.data(), count) != count) return false;
    }
    first += n;
    progress.at(blocks + first);
  }
  return true;
}

// Copies from, from its start, to the end of to: 0, or the errno of the
// failure.
int copy_stream(std::FILE* from, std::FILE* to) {
  std::rewind(from);
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
    if (std::fwrite(buffer, 1, n, to) != n) return errno != 0 ? errno : EIO;
  }
  return std::ferror(from) ? (errno != 0 ? errno : EIO) : 0;
}

// Seconds in a message: "100000.005", "1e+15".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", seconds);
  return text;
}

// The WAV's sizes are 32-bit: its RIFF chunk, the 36 bytes of the chunks
// before the samples and the samples themselves, padded to an even length.
constexpr std::uint64_t kLargestRiffChunk = 0xFFFFFFFF;

// Plays the tracks into output; input names them in messages. The tracks
// are let go once the oscillators are made of them.
int play_tracks(const std::string& input, const std::string& output,
                std::vector<tracks::Track> tracks,
                const TrackArguments& arguments) {
  const int type = format_of_name(output);
  if (type == 0) {
    complain(kProgram, "cannot tell the format of " + output +
                           " from its name: .wav, .flac or .raw");
    return kStatusUsage;
  }
  SF_INFO info{};
  info.samplerate = arguments.synth.rate;
  info.channels = 1;
  info.format = type | subtype_of(type, arguments.bits) |
                (type == SF_FORMAT_RAW ? SF_ENDIAN_LITTLE : 0);
  if (sf_format_check(&info) == 0) {
    complain(kProgram, "cannot write " + output + " with " +
                           std::to_string(arguments.bits) + " bits at " +
                           std::to_string(arguments.synth.rate) + " Hz");
    return kStatusUsage;
  }
  const tracks::TrackSynth synth(tracks, arguments.synth);
  std::vector<tracks::Track>().swap(tracks);
  switch (synth.status()) {
    case tracks::SynthStatus::kOk:
      break;
    case tracks::SynthStatus::kTooLong:
      complain(kProgram, input + ": the sound would last " +
                             seconds_text(synth.seconds()) +
                             " s, more than the 86400 that can be played");
      return kStatusFailure;
    case tracks::SynthStatus::kBadPoint:
      // The reader lets no such point through.
      complain(kProgram, input + ": a point that cannot be played");
      return kStatusFailure;
    case tracks::SynthStatus::kOutOfMemory:
      throw std::bad_alloc();
  }
  if (synth.dropped() > 0) {
    const std::size_t n = synth.dropped();
    complain(kProgram, input + ": " + std::to_string(n) +
                           (n == 1 ? " track goes" : " tracks go") + " above " +
                           seconds_text(arguments.synth.rate / 2.0) +
                           " Hz, half the rate: dropped rather than aliased");
  }
  if (type == SF_FORMAT_WAV) {
    const auto data = static_cast<std::uint64_t>(synth.length()) *
                      static_cast<std::uint64_t>(arguments.bits / 8);
    if (36 + data + data % 2 > kLargestRiffChunk) {
      complain(kProgram,
               "cannot write " + output + ": its " + std::to_string(data) +
                   " bytes of samples do not fit in a WAV, which holds 4 GiB;"
                   " .flac and .raw hold any length, or fewer --bits or a"
                   " lower --rate take less");
      return kStatusFailure;
    }
  }
  OutputFile out;
  if (!out.open(output)) {
    complain(kProgram, "cannot create " + output + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  // A pipe cannot be sought on: the sound goes to a temporary file first.
  std::FILE* spool = nullptr;
  if (::lseek(fileno(out.stream()), 0, SEEK_CUR) < 0) {
    spool = std::tmpfile();
    if (spool == nullptr) {
      complain(kProgram, "cannot create a temporary file for " + output + ": " +
                             std::strerror(errno));
      return kStatusFailure;
    }
  }
  StreamFile target{spool != nullptr ? spool : out.stream()};
  SF_VIRTUAL_IO io{stream_length, stream_seek, stream_read, stream_write,
                   stream_tell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &target);
  if (file == nullptr) {
    if (spool != nullptr) std::fclose(spool);
    complain(kProgram, "cannot create " + output + ": " +
                           (target.error != 0 ? std::strerror(target.error)
                                              : sf_strerror(nullptr)));
    return kStatusFailure;
  }
  // With clipping on, libsndfile scales by 2^(bits-1) as its readers (and
  // sox's) divide, so that a sample reads back as it was written; without,
  // by 2^(bits-1) - 1, a part in 32767 too soft.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const bool rendered =
      render_tracks(synth, file, programs::threads_from_environment());
  const std::string encode_error = sf_strerror(file);
  sf_close(file);
  int write_error = target.error;
  if (rendered && write_error == 0 && spool != nullptr) {
    write_error = copy_stream(spool, out.stream());
  }
  if (spool != nullptr) std::fclose(spool);
  if (!rendered && write_error == 0) {
    complain(kProgram, "cannot encode " + output + ": " + encode_error);
    return kStatusFailure;
  }
  if (write_error == 0 && !out.commit()) write_error = errno;
  if (write_error != 0) {
    complain(kProgram,
             "cannot write " + output + ": " + std::strerror(write_error));
    return kStatusFailure;
  }
  return kStatusOk;
}

// Enough of a file's start to hold the tracks CSV's header row and its end.
constexpr std::size_t kTracksLookahead =
    kTracksCsvHeader.size() + sizeof ",harmonic\r\n";

int synth(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" ||
                    std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return flush_standard_output(kProgram);
  }
  TrackArguments arguments;
  std::vector<std::string> words;
  if (!parse_options(argc, argv, arguments, words)) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  if (words.size() < 2 || words.size() > 3) {
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  const std::string input = words[0];
  const std::string output = words[1];
  std::int64_t samples = kSampleRate;
  if (words.size() == 3 && !parse_duration(words[2].c_str(), samples)) {
    complain(kProgram, "bad duration '" + words[2] +
                           "': seconds, more than 0 and at most 86400, giving "
                           "at least one sample");
    return kStatusUsage;
  }
  // The first line tells tracks from the rest, even on a pipe: it is read
  // ahead, and the readers of the other formats get it back before the rest
  // of the stream (which may have no end, /dev/zero, and is not held whole).
  std::FILE* in = std::fopen(input.c_str(), "rb");
  if (in == nullptr) {
    complain(kProgram, "cannot open " + input + ": " + std::strerror(errno));
    return kStatusFailure;
  }
  if (writes_over_input(fileno(in), input, output, Dash::kFileName)) {
    std::fclose(in);
    complain(kProgram, input_file_refusal(output));
    return kStatusFailure;
  }
  PrefixedStream source{in, {}, 0};
  char ahead[kTracksLookahead];
  source.prefix.assign(ahead, std::fread(ahead, 1, sizeof ahead, in));
  if (std::ferror(in)) {
    complain(kProgram, "cannot read " + input + ": " + std::strerror(errno));
    std::fclose(in);
    return kStatusFailure;
  }
  if (looks_like_tracks_csv(source.prefix)) {
    if (words.size() == 3) {
      std::fclose(in);
      complain(kProgram, "a tracks CSV plays for its own length: no seconds");
      return kStatusUsage;
    }
    std::FILE* whole = open_prefixed(source);
    if (whole == nullptr) {
      complain(kProgram, "cannot read " + input + ": " + std::strerror(errno));
      std::fclose(in);
      return kStatusFailure;
    }
    TracksCsvReadResult tracks = read_tracks_csv(whole);
    std::fclose(whole);
    std::fclose(in);
    if (tracks.status == ReadStatus::kReadError) {
      complain(kProgram, "cannot read " + input + ": " +
                             std::strerror(tracks.error_number));
      return kStatusFailure;
    }
    if (!tracks.ok()) {
      complain(kProgram, input + ":" + std::to_string(tracks.line) +
                             ": not a tracks CSV: " + tracks.reason);
      return kStatusFailure;
    }
    return play_tracks(input, output, std::move(tracks.tracks), arguments);
  }
  // Files of tracks or partials in the other formats are named, rather than
  // refused as a partial list that they are not.
  if (const std::string_view other = other_format_of(source.prefix);
      !other.empty()) {
    std::fclose(in);
    complain(kProgram, input + ": " + std::string(other) +
                           ", which dodudov-synth does not read; it reads a "
                           "tracks CSV, a partials CSV or a partial list");
    return kStatusFailure;
  }
  if (arguments.any) {
    std::fclose(in);
    complain(kProgram,
             "--rate, --bits, --time-scale, --pitch-scale and "
             "--cents apply to a tracks CSV only");
    std::fputs(kUsage, stderr);
    return kStatusUsage;
  }
  std::FILE* memory = open_prefixed(source);
  if (memory == nullptr) {
    complain(kProgram, "cannot read " + input + ": " + std::strerror(errno));
    std::fclose(in);
    return kStatusFailure;
  }
  const auto table = load_partials_from(kProgram, input, memory);
  std::fclose(memory);
  std::fclose(in);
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

int main(int argc, char** argv) {
  // The output file is removed as the exception unwinds.
  try {
    return dodudov::tools::synth(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  dodudov::tools::complain(dodudov::tools::kProgram, "not enough memory");
  return dodudov::tools::kStatusFailure;
}
