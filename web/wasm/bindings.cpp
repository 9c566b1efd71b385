// The page's entry points into the conversion, the spectrum analysis, the
// partial tracks and the writers of dodudov-partials, and the resynthesis of
// dodudov-synth: plain C functions over one session (the loaded recording,
// converted both ways, its latest analysis and its latest tracks), called
// from the worker through the module's heap.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/progress.h"
#include "formats/spectrum_writers.h"
#include "formats/track_writers.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"
#include "tracks/analysis.h"
#include "tracks/resynth.h"
#include "tracks/tracker.h"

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
  // The recording as each mode takes it, as dodudov-partials converts it:
  // bytes for the sine mode, 16-bit samples for the magnitude mode.
  Sound sound;
  Sound wide;
  ConversionOptions conversion;  // without wide: the JSON does not show it
  SpectrumOptions options;
  Spectrum spectrum;
  bool analysed = false;
  std::vector<double> packed;  // one frame's entries for the page
  std::string output;          // the last file written or message
  tracks::SoundTracks tracks;  // the latest tracks
  std::string tracks_csv;      // and their CSV, as dodudov-partials writes it
  std::vector<double> synth;   // their resynthesis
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

// Converts both ways; the sample count, or -1.
template <typename Convert>
int take(Convert convert, ConversionOptions options, const char* name) {
  Session& s = session();
  s.analysed = false;
  s.sound = Sound{};
  s.wide = Sound{};
  s.conversion = options;
  SoundResult narrow = convert(options);
  options.wide = true;
  SoundResult wide = convert(options);
  if (!narrow.ok() || !wide.ok()) return -1;
  s.sound = std::move(narrow.sound);
  s.wide = std::move(wide.sound);
  s.sound.info.path = name;
  s.wide.info.path = name;
  return static_cast<int>(s.sound.samples.size());
}

Sound& sound_of(bool wide) { return wide ? session().wide : session().sound; }

// The spectrum with only the entries that a threshold (none: the mode's
// default) and a dB floor list: the analysis held every entry, on the scale
// that the command line's analysis with them would have had, since neither
// changes the maximum.
Spectrum listed(const Spectrum& all, const SpectrumOptions& options) {
  const int threshold = effective_threshold(options);
  const bool magnitude = all.mode == SpectrumMode::kMagnitude;
  Spectrum out;
  out.mode = all.mode;
  out.frame_length = all.frame_length;
  out.peaks = all.peaks;
  out.frames_averaged = all.frames_averaged;
  out.maximum = all.maximum;
  for (const SpectrumFrame& frame : all.frames) {
    SpectrumFrame f;
    f.start = frame.start;
    f.time_s = frame.time_s;
    for (const SpectrumEntry& e : frame.entries) {
      if (std::abs(e.level) <= threshold) continue;
      if (magnitude && !(e.magnitude_db >= options.min_db)) continue;
      f.entries.push_back(e);
    }
    out.frames.push_back(std::move(f));
  }
  return out;
}

// The tracks as their CSV holds them, to the CSV's decimals: what
// dodudov-synth reads from it. Rows follow the header, track numbers from 0
// in order; musl's strtod rounds correctly, as the reader's from_chars does.
std::vector<tracks::Track> tracks_of_csv(const std::string& csv) {
  std::vector<tracks::Track> out;
  const char* at = std::strchr(csv.c_str(), '\n') + 1;
  while (*at != '\0') {
    char* next = nullptr;
    const auto track = static_cast<std::size_t>(std::strtoul(at, &next, 10));
    double field[5];
    for (double& f : field) f = std::strtod(next + 1, &next);
    if (track == out.size()) out.emplace_back();
    tracks::TrackPoint p;
    p.time_s = field[0];
    p.frequency_hz = field[1];
    p.magnitude = field[2];
    p.magnitude_db = field[3];
    p.phase_deg = field[4];
    out.back().points.push_back(p);
    at = std::strchr(next, '\n') + 1;
  }
  return out;
}

}  // namespace
}  // namespace dodudov::web

using dodudov::web::session;

extern "C" {

// The analyser's own bytes (a .raw file), unchanged but for the trimming to
// [from_s, to_s) (to_s < 0: to the end), as --raw takes them.
EMSCRIPTEN_KEEPALIVE int dd_set_bytes(const char* bytes, int n,
                                      const char* name, double from_s,
                                      double to_s) {
  dodudov::ConversionOptions options;
  options.raw = true;
  options.from_s = from_s;
  if (to_s >= 0) options.to_s = to_s;
  const std::string data(bytes, static_cast<std::size_t>(n));
  return dodudov::web::take(
      [&](const dodudov::ConversionOptions& o) {
        return dodudov::convert_raw(data, name, o);
      },
      options, name);
}

// Decoded channels at 22050/s, planar: mixed, trimmed, normalised unless
// normalise is 0, and quantised by dodudov-partials' own conversion.
EMSCRIPTEN_KEEPALIVE int dd_convert(const double* planar, int channels,
                                    int frames, int normalise, const char* name,
                                    double from_s, double to_s) {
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
  options.from_s = from_s;
  if (to_s >= 0) options.to_s = to_s;
  return dodudov::web::take(
      [&](const dodudov::ConversionOptions& o) {
        return dodudov::convert_frames(interleaved.data(), frames, channels,
                                       dodudov::kSampleRate, o);
      },
      options, name);
}

// The converted samples: the bytes, or (wide) the 16-bit samples.
EMSCRIPTEN_KEEPALIVE const void* dd_samples(int wide) {
  const dodudov::Sound& sound = dodudov::web::sound_of(wide != 0);
  return wide != 0 ? static_cast<const void*>(sound.wide_samples.data())
                   : static_cast<const void*>(sound.samples.data());
}
EMSCRIPTEN_KEEPALIVE int dd_sample_count() {
  return static_cast<int>(session().sound.samples.size());
}
EMSCRIPTEN_KEEPALIVE int dd_clipped(int wide) {
  return static_cast<int>(dodudov::web::sound_of(wide != 0).info.clipped);
}

// What dodudov-partials says of a --from at or past the end (the usage
// error), or an empty string; dd_output points at it.
EMSCRIPTEN_KEEPALIVE int dd_from_problem() {
  auto& s = session();
  s.output.clear();
  if (s.sound.info.samples == 0 && s.conversion.from_s > 0) {
    s.output = "--from " + dodudov::fixed_decimal(s.conversion.from_s, 3) +
               " s is at or past the end of " + s.sound.info.path + " (" +
               dodudov::fixed_decimal(s.sound.info.duration_s, 3) + " s)";
  }
  return static_cast<int>(s.output.size());
}

// Why these frames cannot analyse the session's samples, in the words of
// dodudov-partials, or an empty string; dd_output points at it.
EMSCRIPTEN_KEEPALIVE int dd_frames_problem(int magnitude, int frame_ms) {
  using namespace dodudov;
  auto& s = session();
  SpectrumOptions options;
  options.mode = magnitude ? SpectrumMode::kMagnitude : SpectrumMode::kSine;
  options.frame_ms = frame_ms;
  // Both conversions keep the same samples.
  s.output = frames_problem(sample_count(s.sound), options);
  return static_cast<int>(s.output.size());
}

// Analyses the samples of the mode; frame_ms 0 means the whole recording.
// window is 0 (hann), 1 (blackman-harris) or 2 (rect); top 0 keeps every
// entry. Returns the number of frames; -1 when there would be more than
// dd_max_frames() of them (peaks only hold few entries, so not then), -2
// when they would make the engine go through more than dd_max_work_seconds()
// of samples.
EMSCRIPTEN_KEEPALIVE int dd_analyse(int magnitude, int peaks, int frame_ms,
                                    int hop_ms, int window, int top) {
  using namespace dodudov;
  auto& s = session();
  s.analysed = false;
  s.spectrum = Spectrum{};
  SpectrumOptions options;
  options.mode = magnitude ? SpectrumMode::kMagnitude : SpectrumMode::kSine;
  options.peaks = magnitude && peaks;
  options.frame_ms = frame_ms;
  options.hop_ms = hop_ms;
  if (magnitude) {
    options.window = window == 1   ? Window::kBlackmanHarris
                     : window == 2 ? Window::kRect
                                   : Window::kHann;
    options.top = top;
  }
  // Everything the top keeps: the page filters by level and dB, which
  // leaves the scale as it is.
  options.threshold = -128;
  options.min_db = -std::numeric_limits<double>::infinity();
  options.threads = 1;  // the worker is one thread
  const Sound& sound = web::sound_of(magnitude != 0);
  const std::int64_t n = sample_count(sound);
  // The whole recording, at most 60 s, stays within the work: one pass in
  // sine mode, at most 119 one-second frames in magnitude mode.
  if (frame_ms > 0) {
    const auto frames =
        static_cast<std::int64_t>(frame_starts(n, options).size());
    if (!options.peaks && frames > web::kMaxFrames) return -1;
    if (frames * milliseconds_to_samples(frame_ms, kSampleRate) >
        web::kMaxWorkSamples) {
      return -2;
    }
  }
  web::PageSink sink;
  s.spectrum =
      magnitude ? analyse_spectrum(sound.wide_samples.data(), n, options, sink)
                : analyse_spectrum(sound.samples.data(), n, options, sink);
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
// The analysis' scale: 0 when the analysed part is silent.
EMSCRIPTEN_KEEPALIVE double dd_maximum() { return session().spectrum.maximum; }

// A frame's entries, six doubles each: bin, frequency, level, magnitude,
// phase and dB. Returns their count; dd_packed points at them.
EMSCRIPTEN_KEEPALIVE int dd_pack_frame(int frame) {
  auto& s = session();
  const auto& entries = s.spectrum.frames.at(frame).entries;
  s.packed.clear();
  s.packed.reserve(entries.size() * 6);
  for (const auto& e : entries) {
    s.packed.insert(s.packed.end(), {static_cast<double>(e.bin), e.frequency_hz,
                                     static_cast<double>(e.level), e.magnitude,
                                     e.phase_deg, e.magnitude_db});
  }
  return static_cast<int>(entries.size());
}
EMSCRIPTEN_KEEPALIVE const double* dd_packed() {
  return session().packed.data();
}

// Writes the latest analysis as dodudov-partials would with this threshold
// (has_threshold 0: none given) and, in magnitude mode, this dB floor;
// returns the size, or -1 on failure.
EMSCRIPTEN_KEEPALIVE int dd_write(int format, int has_threshold, int threshold,
                                  double min_db) {
  using namespace dodudov;
  auto& s = session();
  if (!s.analysed) return -1;
  SpectrumOptions options = s.options;
  options.threshold.reset();
  if (has_threshold != 0) options.threshold = threshold;
  options.min_db =
      options.mode == SpectrumMode::kMagnitude ? min_db : kDefaultMinDb;
  options.threads = 0;
  const Spectrum spectrum = web::listed(s.spectrum, options);
  const Sound& sound = web::sound_of(options.mode == SpectrumMode::kMagnitude);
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
      ok =
          write_spectrum_json(out, sound.info, s.conversion, options, spectrum);
      break;
    default:
      break;
  }
  return ok ? static_cast<int>(s.output.size()) : -1;
}

EMSCRIPTEN_KEEPALIVE const char* dd_output() { return session().output.data(); }

// The partial tracks of the magnitude mode's samples, as dodudov-partials
// --tracks finds them with this window and floor (--window, --min-db), at
// most max_tracks at once (--max-tracks), none shorter than min_track_ms
// (--min-track), harmonics labelled when fundamental is 1 (--fundamental
// auto) or 2 (--fundamental fundamental_hz). Returns the number of tracks;
// -2 when the frames would make the engine go through more than
// dd_max_work_seconds() of samples; -3 when frames of the tracks do not fit
// in the samples (dd_tracks_problem says why).
EMSCRIPTEN_KEEPALIVE int dd_tracks(int window, double min_db, int max_tracks,
                                   int min_track_ms, int fundamental,
                                   double fundamental_hz) {
  using namespace dodudov;
  auto& s = session();
  s.tracks = tracks::SoundTracks{};
  s.tracks_csv.clear();
  s.synth.clear();
  tracks::TrackRequest request;
  request.window = window == 1   ? Window::kBlackmanHarris
                   : window == 2 ? Window::kRect
                                 : Window::kHann;
  request.min_db = min_db;
  request.max_tracks = static_cast<std::size_t>(max_tracks);
  request.min_track_ms = min_track_ms;
  request.harmonic = fundamental != 0;
  request.fundamental_hz = fundamental == 2 ? fundamental_hz : 0;
  request.threads = 1;  // the worker is one thread
  const tracks::TrackAnalysis analysis = tracks::track_analysis(request);
  const SpectrumOptions& options = analysis.spectrum;
  const Sound& sound = session().wide;
  const std::int64_t n = sample_count(sound);
  if (!frames_problem(n, options).empty()) return -3;
  const auto frames =
      static_cast<std::int64_t>(frame_starts(n, options).size());
  if (frames * milliseconds_to_samples(options.frame_ms, kSampleRate) >
      web::kMaxWorkSamples) {
    return -2;
  }
  web::PageSink sink;
  s.tracks =
      tracks::analyse_tracks(sound.wide_samples.data(), n, analysis, sink);
  StringSink out(s.tracks_csv);
  if (!write_tracks_csv(out, s.tracks.set)) return -1;
  return static_cast<int>(s.tracks.set.tracks.size());
}

// Why the frames of the tracks cannot analyse the samples, in the words of
// dodudov-partials; dd_output points at it.
EMSCRIPTEN_KEEPALIVE int dd_tracks_problem() {
  using namespace dodudov;
  auto& s = session();
  s.output =
      frames_problem(sample_count(s.wide), tracks::track_analysis({}).spectrum);
  return static_cast<int>(s.output.size());
}

// The analysis' largest magnitude: 0 when the samples are silent.
EMSCRIPTEN_KEEPALIVE double dd_tracks_maximum() {
  return session().tracks.maximum;
}

// The points of a track, six doubles each: time, frequency, magnitude, dB,
// phase and the track's harmonic (0 outside harmonic mode). Returns their
// count; dd_packed points at them.
EMSCRIPTEN_KEEPALIVE int dd_pack_track(int track) {
  auto& s = session();
  const auto& t = s.tracks.set.tracks.at(static_cast<std::size_t>(track));
  s.packed.clear();
  s.packed.reserve(t.points.size() * 6);
  for (const auto& p : t.points) {
    s.packed.insert(s.packed.end(),
                    {p.time_s, p.frequency_hz, p.magnitude, p.magnitude_db,
                     p.phase_deg, static_cast<double>(t.harmonic)});
  }
  return static_cast<int>(t.points.size());
}

// The tracks CSV; dd_tracks_csv_text points at it.
EMSCRIPTEN_KEEPALIVE int dd_tracks_csv_size() {
  return static_cast<int>(session().tracks_csv.size());
}
EMSCRIPTEN_KEEPALIVE const char* dd_tracks_csv_text() {
  return session().tracks_csv.data();
}

// The latest tracks played as dodudov-synth plays their CSV at rate samples
// per second: one oscillator per track, the sum scaled down to full scale
// only when louder. Returns the sample count; dd_synth_samples points at
// them.
EMSCRIPTEN_KEEPALIVE int dd_synth(int rate) {
  using namespace dodudov;
  auto& s = session();
  tracks::SynthOptions options;
  options.rate = rate;
  const tracks::TrackSynth synth(web::tracks_of_csv(s.tracks_csv), options);
  s.synth.assign(static_cast<std::size_t>(synth.length()), 0.0);
  synth.render(0, synth.length(), s.synth.data());
  synth.scale_to_fit(s.synth);
  return static_cast<int>(s.synth.size());
}
EMSCRIPTEN_KEEPALIVE const double* dd_synth_samples() {
  return session().synth.data();
}

}  // extern "C"
