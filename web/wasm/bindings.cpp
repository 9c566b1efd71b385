// The page's entry points into the conversion, the spectrum analysis and the
// writers of dodudov-partials: plain C functions over one session (the
// loaded recording and its latest analysis), called from the worker through
// the module's heap.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/spectrum_writers.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"

namespace dodudov::web {
namespace {

// Tells the worker how far the analysis is, in per mille.
EM_JS(void, report_progress, (int per_mille), {
  if (Module["onProgress"]) Module["onProgress"](per_mille);
});

enum Format { kList = 0, kCsv = 1, kJson = 2 };

// Every entry of every frame is held, so that the threshold can move without
// a new analysis: this many frames of them at most (about 120 MB).
constexpr std::int64_t kMaxFrames = 200;
// Frames may overlap: the samples that the engine goes through, all frames
// together, are limited to two minutes' worth (some 30 s of work in a
// browser).
constexpr std::int64_t kMaxWorkSamples = 120 * std::int64_t{kSampleRate};

struct Session {
  Sound sound;
  ConversionOptions conversion;
  SpectrumOptions options;
  Spectrum spectrum;
  bool analysed = false;
  std::vector<double> packed;  // one frame's entries for the page
  std::string output;          // the last file written
};

Session& session() {
  static Session instance;
  return instance;
}

class PageSink final : public ProgressSink {
 public:
  void report(Progress event, std::int64_t value) override {
    if (event == Progress::kComputing) {
      report_progress(static_cast<int>(value));
    }
  }
};

int take(SoundResult&& result, const char* name) {
  Session& s = session();
  s.analysed = false;
  if (!result.ok()) {
    s.sound = Sound{};
    return -1;
  }
  s.sound = std::move(result.sound);
  s.sound.info.path = name;
  return static_cast<int>(s.sound.samples.size());
}

// The spectrum with only the entries a threshold lists, as the command line
// would have analysed it with that threshold.
Spectrum listed(const Spectrum& all, int threshold) {
  Spectrum out;
  out.mode = all.mode;
  out.frame_length = all.frame_length;
  out.maximum = all.maximum;
  for (const SpectrumFrame& frame : all.frames) {
    SpectrumFrame f;
    f.start = frame.start;
    f.time_s = frame.time_s;
    for (const SpectrumEntry& e : frame.entries) {
      if (std::abs(e.level) > threshold) f.entries.push_back(e);
    }
    out.frames.push_back(std::move(f));
  }
  return out;
}

}  // namespace
}  // namespace dodudov::web

using dodudov::web::session;

extern "C" {

// The analyser's own bytes (a .raw file), unchanged, as --raw takes them.
EMSCRIPTEN_KEEPALIVE int dd_set_bytes(const char* bytes, int n,
                                      const char* name) {
  dodudov::ConversionOptions options;
  options.raw = true;
  session().conversion = options;
  return dodudov::web::take(
      dodudov::convert_raw(std::string(bytes, static_cast<std::size_t>(n)),
                           name, options),
      name);
}

// Decoded channels at 22050/s, planar: mixed, normalised unless normalise is
// 0, and quantised by dodudov-partials' own conversion.
EMSCRIPTEN_KEEPALIVE int dd_convert(const double* planar, int channels,
                                    int frames, int normalise,
                                    const char* name) {
  std::vector<double> interleaved(static_cast<std::size_t>(channels) *
                                  static_cast<std::size_t>(frames));
  for (int c = 0; c < channels; ++c) {
    for (int j = 0; j < frames; ++j) {
      interleaved[static_cast<std::size_t>(j) * channels + c] =
          planar[static_cast<std::size_t>(c) * frames + j];
    }
  }
  dodudov::ConversionOptions options;
  options.normalize = normalise != 0;
  session().conversion = options;
  return dodudov::web::take(
      dodudov::convert_frames(interleaved.data(), frames, channels,
                              dodudov::kSampleRate, options),
      name);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* dd_samples() {
  return session().sound.samples.data();
}
EMSCRIPTEN_KEEPALIVE int dd_sample_count() {
  return static_cast<int>(session().sound.samples.size());
}
EMSCRIPTEN_KEEPALIVE int dd_clipped() {
  return static_cast<int>(session().sound.info.clipped);
}

// Analyses the session's samples; frame_ms 0 means the whole recording.
// Returns the number of frames; -1 when there would be more than
// dd_max_frames() of them (peaks only hold few entries, so not then), -2
// when they would make the engine go through more than dd_max_work_seconds()
// of samples.
EMSCRIPTEN_KEEPALIVE int dd_analyse(int magnitude, int peaks, int frame_ms,
                                    int hop_ms) {
  using namespace dodudov;
  auto& s = session();
  s.analysed = false;
  s.spectrum = Spectrum{};
  SpectrumOptions options;
  options.mode = magnitude ? SpectrumMode::kMagnitude : SpectrumMode::kSine;
  options.peaks = magnitude && peaks;
  options.frame_ms = frame_ms;
  options.hop_ms = hop_ms;
  options.threshold = -128;  // everything: the page filters
  options.threads = 1;       // the worker is one thread
  const auto n = static_cast<std::int64_t>(s.sound.samples.size());
  const auto frames =
      static_cast<std::int64_t>(frame_starts(n, options).size());
  if (!options.peaks && frames > web::kMaxFrames) return -1;
  const std::int64_t length =
      frame_ms > 0 ? milliseconds_to_samples(frame_ms) : n;
  if (frames * length > web::kMaxWorkSamples) return -2;
  web::PageSink sink;
  s.spectrum = analyse_spectrum(s.sound.samples.data(), n, options, sink);
  s.options = options;
  s.analysed = true;
  return static_cast<int>(s.spectrum.frames.size());
}

EMSCRIPTEN_KEEPALIVE int dd_max_frames() {
  return static_cast<int>(dodudov::web::kMaxFrames);
}
EMSCRIPTEN_KEEPALIVE int dd_max_work_seconds() {
  return static_cast<int>(dodudov::web::kMaxWorkSamples / dodudov::kSampleRate);
}

EMSCRIPTEN_KEEPALIVE double dd_frame_time(int frame) {
  return session().spectrum.frames.at(frame).time_s;
}

// A frame's entries, five doubles each: bin, frequency, level, magnitude and
// phase. Returns their count; dd_packed points at them.
EMSCRIPTEN_KEEPALIVE int dd_pack_frame(int frame) {
  auto& s = session();
  const auto& entries = s.spectrum.frames.at(frame).entries;
  s.packed.clear();
  s.packed.reserve(entries.size() * 5);
  for (const auto& e : entries) {
    s.packed.insert(s.packed.end(),
                    {static_cast<double>(e.bin), e.frequency_hz,
                     static_cast<double>(e.level), e.magnitude, e.phase_deg});
  }
  return static_cast<int>(entries.size());
}
EMSCRIPTEN_KEEPALIVE const double* dd_packed() {
  return session().packed.data();
}

// Writes the latest analysis as dodudov-partials would with this threshold;
// returns the size, or -1 on failure.
EMSCRIPTEN_KEEPALIVE int dd_write(int format, int threshold) {
  using namespace dodudov;
  auto& s = session();
  if (!s.analysed) return -1;
  const Spectrum spectrum = web::listed(s.spectrum, threshold);
  SpectrumOptions options = s.options;
  options.threshold = threshold;
  options.threads = 0;
  s.output.clear();
  StringSink out(s.output);
  bool ok = false;
  switch (format) {
    case web::kList:
      ok = write_spectrum_list(out, spectrum);
      break;
    case web::kCsv:
      ok = write_spectrum_csv(out, spectrum);
      break;
    case web::kJson:
      ok = write_spectrum_json(out, s.sound.info, s.conversion, options,
                               spectrum);
      break;
    default:
      break;
  }
  return ok ? static_cast<int>(s.output.size()) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* dd_output() { return session().output.data(); }

}  // extern "C"
