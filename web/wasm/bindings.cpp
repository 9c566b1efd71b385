// The page's entry points into the engine and the writers: plain C functions
// over one session (the loaded recording and its latest analysis), called
// from the worker through the module's heap.
#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/engine.h"
#include "output/partial_list.h"

namespace dodudov::web {
namespace {

// Tells the worker how far the analysis is, in per mille.
EM_JS(void, report_progress, (int per_mille), {
  if (Module["onProgress"]) Module["onProgress"](per_mille);
});

enum Mode { kSine = 0, kMagnitude = 1 };
enum Format { kList = 0, kCsv = 1, kJson = 2 };

struct Frame {
  std::int64_t start = 0;  // first sample
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> quadrature;
  std::vector<std::int8_t> levels;
};

struct Session {
  std::vector<std::uint8_t> bytes;  // analyser samples
  std::vector<std::int8_t> samples;
  std::vector<double> packed;
  std::int64_t clipped = 0;
  int mode = kMagnitude;
  std::vector<Frame> frames;
  std::vector<char> output;  // the last file written
};

Session& session() {
  static Session instance;
  return instance;
}

class PageSink final : public ProgressSink {
 public:
  void report(Progress /*event*/, std::int64_t /*value*/) override {}
};

}  // namespace
}  // namespace dodudov::web

using dodudov::web::Frame;
using dodudov::web::PageSink;
using dodudov::web::session;

extern "C" {

// Takes the analyser's own bytes unchanged.
EMSCRIPTEN_KEEPALIVE int dd_set_bytes(const std::uint8_t* bytes, int n,
                                      const char* /*name*/) {
  auto& s = session();
  s.bytes.assign(bytes, bytes + n);
  s.clipped = 0;
  s.frames.clear();
  return n;
}

// Planar float channels at 22050/s: averaged to mono, scaled to 127/128 of
// full scale unless normalise is 0, then quantised.
EMSCRIPTEN_KEEPALIVE int dd_convert(const double* planar, int channels,
                                    int frames, int normalise,
                                    const char* /*name*/) {
  auto& s = session();
  std::vector<double> mono(static_cast<std::size_t>(frames), 0.0);
  for (int c = 0; c < channels; ++c) {
    for (int j = 0; j < frames; ++j) {
      mono[j] += planar[static_cast<std::size_t>(c) * frames + j];
    }
  }
  double peak = 0;
  for (double& x : mono) {
    if (channels > 1) x /= channels;
    peak = std::fmax(peak, std::fabs(x));
  }
  const double scale = normalise && peak > 0 ? (127.0 / 128.0) / peak : 1.0;
  s.bytes.resize(mono.size());
  s.clipped = 0;
  for (std::size_t j = 0; j < mono.size(); ++j) {
    const double u = std::round(128.0 * (mono[j] * scale)) + 128.0;
    if (u < 0 || u > 255) ++s.clipped;
    s.bytes[j] = static_cast<std::uint8_t>(std::fmin(std::fmax(u, 0.0), 255.0));
  }
  s.frames.clear();
  return frames;
}

EMSCRIPTEN_KEEPALIVE const std::int8_t* dd_samples() {
  auto& s = session();
  s.samples.resize(s.bytes.size());
  for (std::size_t j = 0; j < s.bytes.size(); ++j) {
    s.samples[j] = static_cast<std::int8_t>(s.bytes[j] - 128);
  }
  return s.samples.data();
}
EMSCRIPTEN_KEEPALIVE int dd_sample_count() {
  return static_cast<int>(session().bytes.size());
}
EMSCRIPTEN_KEEPALIVE int dd_clipped() {
  return static_cast<int>(session().clipped);
}

// Analyses the session's samples; frame_ms 0 means the whole recording.
// Returns the number of frames.
EMSCRIPTEN_KEEPALIVE int dd_analyse(int mode, int /*peaks*/, int frame_ms,
                                    int hop_ms) {
  using namespace dodudov;
  auto& s = session();
  s.mode = mode;
  s.frames.clear();
  const auto n = static_cast<std::int64_t>(s.bytes.size());
  std::vector<std::int8_t> samples(s.bytes.size());
  for (std::size_t j = 0; j < samples.size(); ++j) {
    samples[j] = static_cast<std::int8_t>(s.bytes[j] - 128);
  }
  const std::int64_t length =
      frame_ms > 0 ? (frame_ms * std::int64_t{kSampleRate} + 500) / 1000 : n;
  const std::int64_t step =
      hop_ms > 0 ? (hop_ms * std::int64_t{kSampleRate} + 500) / 1000 : length;
  std::vector<std::int64_t> starts;
  for (std::int64_t start = 0; start == 0 || start + length <= n;
       start += step) {
    starts.push_back(start);
    if (length == 0) break;
  }
  for (const std::int64_t start : starts) {
    Frame f;
    f.start = start;
    f.sine.assign(kEntryCount, 0);
    f.quadrature.assign(kEntryCount, 0);
    engine::compute(engine::selected_target(), 1, samples.data() + start,
                    std::min(length, n - start), f.sine.data(),
                    mode == 1 ? f.quadrature.data() : nullptr);
    f.levels.assign(kEntryCount, 0);
    s.frames.push_back(std::move(f));
    dodudov::web::report_progress(
        static_cast<int>(1000 * s.frames.size() / starts.size()));
  }
  PageSink sink;
  if (mode == 0) {
    for (auto& f : s.frames) {
      normalise_coefficients(f.sine.data(), f.levels.data(), sink);
    }
  }
  return static_cast<int>(s.frames.size());
}

EMSCRIPTEN_KEEPALIVE int dd_max_frames() { return 363; }

EMSCRIPTEN_KEEPALIVE double dd_frame_time(int frame) {
  return static_cast<double>(session().frames.at(frame).start) /
         dodudov::kSampleRate;
}

// A frame's entries, five doubles each: bin, frequency, level, magnitude and
// phase. Returns their count; dd_packed points at them.
EMSCRIPTEN_KEEPALIVE int dd_pack_frame(int frame) {
  auto& s = session();
  const auto& f = s.frames.at(frame);
  s.packed.clear();
  for (int k = 0; k < dodudov::kEntryCount; ++k) {
    const double bin = dodudov::kLowestFrequency + k;
    s.packed.insert(s.packed.end(),
                    {bin, bin, static_cast<double>(f.levels[k]), 0.0, 0.0});
  }
  return dodudov::kEntryCount;
}
EMSCRIPTEN_KEEPALIVE const double* dd_packed() {
  return session().packed.data();
}

// Writes the latest analysis in a format; returns its size, -1 on failure.
EMSCRIPTEN_KEEPALIVE int dd_write(int format, int threshold) {
  using namespace dodudov;
  auto& s = session();
  if (s.frames.empty() || format != 0) return -1;
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  if (out == nullptr) return -1;
  PageSink sink;
  const bool ok = write_partial_list(out, s.frames[0].levels.data(),
                                     static_cast<std::int8_t>(threshold), sink);
  std::fclose(out);
  s.output.assign(data, data + size);
  std::free(data);
  return ok ? static_cast<int>(s.output.size()) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* dd_output() { return session().output.data(); }

}  // extern "C"
