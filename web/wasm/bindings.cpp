// The page's entry points into the conversion, the spectrum analysis, the
// partial tracks and the writers of dodudov-partials, and the resynthesis of
// dodudov-synth: plain C functions over one session (the loaded recording,
// converted both ways, its latest analysis and its latest tracks), called
// from the worker through the module's heap. The magnitude mode and the
// tracks run at the sound's rate, as dodudov-partials' CSV, JSON and tracks
// do; the sine mode, raw input and the partial list at kSampleRate.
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
#include "engine/linear.h"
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
// a new analysis: this many entries at most (200 frames at 22050/s, about
// 120 MB). A frame at rate holds linear_entry_count(rate) of them.
constexpr std::int64_t kMaxHeldEntries =
    200 * std::int64_t{linear_entry_count(kSampleRate)};
// The engine's work on a frame: its samples times the entries it computes,
// which grows with the square of the rate. All frames together take at most
// the work of two minutes of samples at 22050/s (some 30 s in a browser).
constexpr std::int64_t kMaxWork =
    120 * std::int64_t{kSampleRate} * linear_entry_count(kSampleRate);

// The frames that fit in the held entries at a rate.
std::int64_t max_frames(int rate) {
  return kMaxHeldEntries / linear_entry_count(rate);
}

// The engine's work on frames of length samples at rate.
bool within_work(std::int64_t frames, std::int64_t length, int rate) {
  return frames * length <= kMaxWork / linear_entry_count(rate);
}

struct Session {
  // The recording as each mode takes it, as dodudov-partials converts it:
  // bytes at kSampleRate for the sine mode, 16-bit samples at the analysis
  // rate (wide.rate) for the magnitude mode and the tracks.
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
  int synth_silenced = 0;      // tracks silent where at half its rate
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

// Converts one way (wide: the 16-bit samples), or both; the sample count,
// or -1.
template <typename Convert>
int take(Convert convert, ConversionOptions options, const char* name,
         bool narrow, bool wide) {
  Session& s = session();
  s.analysed = false;
  s.conversion = options;
  int count = 0;
  for (const bool w : {false, true}) {
    if (w ? !wide : !narrow) continue;
    Sound& into = w ? s.wide : s.sound;
    into = Sound{};
    options.wide = w;
    SoundResult r = convert(options);
    if (!r.ok()) return -1;
    into = std::move(r.sound);
    into.info.path = name;
    count = static_cast<int>(sample_count(into));
  }
  return count;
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
      options, name, true, true);
}

// Decoded channels at rate, planar: mixed, trimmed, normalised unless
// normalise is 0, and quantised by dodudov-partials' own conversion, to the
// 16-bit samples of the magnitude mode when wide (rate an analysis rate),
// else to the sine mode's bytes (rate kSampleRate). Returns the sample
// count, or -1.
EMSCRIPTEN_KEEPALIVE int dd_convert(const double* planar, int channels,
                                    int frames, int rate, int wide,
                                    int normalise, const char* name,
                                    double from_s, double to_s) {
  if (wide != 0 ? !dodudov::is_analysis_rate(rate)
                : rate != dodudov::kSampleRate) {
    return -1;
  }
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
  options.rate = rate;
  return dodudov::web::take(
      [&](const dodudov::ConversionOptions& o) {
        return dodudov::convert_frames(interleaved.data(), frames, channels,
                                       rate, o);
      },
      options, name, wide == 0, wide != 0);
}

// The converted samples: the bytes, or (wide) the 16-bit samples.
EMSCRIPTEN_KEEPALIVE const void* dd_samples(int wide) {
  const dodudov::Sound& sound = dodudov::web::sound_of(wide != 0);
  return wide != 0 ? static_cast<const void*>(sound.wide_samples.data())
                   : static_cast<const void*>(sound.samples.data());
}
EMSCRIPTEN_KEEPALIVE int dd_sample_count(int wide) {
  return static_cast<int>(sample_count(dodudov::web::sound_of(wide != 0)));
}
// The rate of the magnitude mode's samples.
EMSCRIPTEN_KEEPALIVE int dd_rate() { return session().wide.rate; }
EMSCRIPTEN_KEEPALIVE int dd_clipped(int wide) {
  return static_cast<int>(dodudov::web::sound_of(wide != 0).info.clipped);
}

// What dodudov-partials says of a --from at or past the end (the usage
// error) of the samples of a mode (wide: the magnitude mode's), or an
// empty string; dd_output points at it.
EMSCRIPTEN_KEEPALIVE int dd_from_problem(int wide) {
  auto& s = session();
  const dodudov::Sound& sound = dodudov::web::sound_of(wide != 0);
  s.output.clear();
  if (sound.info.samples == 0 && s.conversion.from_s > 0) {
    s.output = "--from " + dodudov::fixed_decimal(s.conversion.from_s, 3) +
               " s is at or past the end of " + sound.info.path + " (" +
               dodudov::fixed_decimal(sound.info.duration_s, 3) + " s)";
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
  options.rate = s.wide.rate;
  s.output =
      frames_problem(sample_count(web::sound_of(magnitude != 0)), options);
  return static_cast<int>(s.output.size());
}

// Analyses the samples of the mode; frame_ms 0 means the whole recording.
// window is 0 (hann), 1 (blackman-harris) or 2 (rect); top 0 keeps every
// entry. Returns the number of frames; -1 when there would be more than
// dd_max_frames() of them (peaks only hold few entries, so not then), -2
// when they would take the engine more work than dd_max_work_seconds() of
// samples.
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
  options.rate = sound.rate;
  const int rate = frames_rate(options);
  const std::int64_t n = sample_count(sound);
  if (frame_ms > 0) {
    const auto frames =
        static_cast<std::int64_t>(frame_starts(n, options).size());
    if (!options.peaks && frames > web::max_frames(rate)) return -1;
    if (!web::within_work(frames, milliseconds_to_samples(frame_ms, rate),
                          rate)) {
      return -2;
    }
  } else if (magnitude) {
    // The whole recording averages frames of a second; the sine mode's one
    // pass over at most 60 s stays within the work.
    const auto frames =
        static_cast<std::int64_t>(averaged_frame_starts(n, rate).size());
    if (!web::within_work(frames, std::min<std::int64_t>(n, rate), rate)) {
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

// The most frames held, and the seconds of samples whose work the engine
// takes on, at rate.
EMSCRIPTEN_KEEPALIVE int dd_max_frames(int rate) {
  return static_cast<int>(dodudov::web::max_frames(rate));
}
EMSCRIPTEN_KEEPALIVE double dd_max_work_seconds(int rate) {
  return static_cast<double>(dodudov::web::kMaxWork /
                             dodudov::linear_entry_count(rate)) /
         rate;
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
// returns the size, or -1 on failure: also for a partial list of an
// analysis at another rate than kSampleRate, which holds frequencies the
// list cannot (dodudov-partials analyses the list at kSampleRate).
EMSCRIPTEN_KEEPALIVE int dd_write(int format, int has_threshold, int threshold,
                                  double min_db) {
  using namespace dodudov;
  auto& s = session();
  if (!s.analysed) return -1;
  if (format == web::kList && frames_rate(s.options) != kSampleRate) {
    return -1;
  }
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
// auto) or 2 (--fundamental fundamental_hz), at the rate of the samples.
// Returns the number of tracks; -2 when the frames would take the engine
// more work than dd_max_work_seconds() of samples; -3 when frames of the
// tracks do not fit in the samples (dd_tracks_problem says why).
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
  const Sound& sound = session().wide;
  request.rate = sound.rate;
  const tracks::TrackAnalysis analysis = tracks::track_analysis(request);
  const SpectrumOptions& options = analysis.spectrum;
  const std::int64_t n = sample_count(sound);
  if (!frames_problem(n, options).empty()) return -3;
  const auto frames =
      static_cast<std::int64_t>(frame_starts(n, options).size());
  if (!web::within_work(frames,
                        milliseconds_to_samples(options.frame_ms, sound.rate),
                        sound.rate)) {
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
  tracks::TrackRequest request;
  request.rate = s.wide.rate;
  s.output = frames_problem(sample_count(s.wide),
                            tracks::track_analysis(request).spectrum);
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

// The latest tracks as dodudov-partials --tracks writes them in format: 0
// CSV, 1 JSON, 2 SDIF, 3 SPEAR's text. Returns the size, or -1; dd_output
// points at them.
EMSCRIPTEN_KEEPALIVE int dd_tracks_write(int format) {
  using namespace dodudov;
  auto& s = session();
  constexpr TrackFormat kFormats[] = {TrackFormat::kCsv, TrackFormat::kJson,
                                      TrackFormat::kSdif, TrackFormat::kSpear};
  if (format < 0 || format > 3) return -1;
  s.output.clear();
  StringSink out(s.output);
  return write_tracks(out, kFormats[format], s.tracks.set)
             ? static_cast<int>(s.output.size())
             : -1;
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
// only when louder, tracks silent where at rate / 2 or above
// (dd_synth_silenced counts them). Returns the sample count; dd_synth_samples
// points at them.
EMSCRIPTEN_KEEPALIVE int dd_synth(int rate) {
  using namespace dodudov;
  auto& s = session();
  tracks::SynthOptions options;
  options.rate = rate;
  const tracks::TrackSynth synth(web::tracks_of_csv(s.tracks_csv), options);
  s.synth.assign(static_cast<std::size_t>(synth.length()), 0.0);
  synth.render(0, synth.length(), s.synth.data());
  synth.scale_to_fit(s.synth);
  s.synth_silenced = static_cast<int>(synth.silenced());
  return static_cast<int>(s.synth.size());
}
EMSCRIPTEN_KEEPALIVE int dd_synth_silenced() {
  return session().synth_silenced;
}
EMSCRIPTEN_KEEPALIVE const double* dd_synth_samples() {
  return session().synth.data();
}

}  // extern "C"
