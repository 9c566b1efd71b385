// libdodudov: the exact sine partial analysis of the Dorozuz family, as a
// library. Samples go in as the bytes of the analyser's own format (raw
// unsigned 8-bit, mono, 22050 per second, 128 the zero line); results come
// out as values. Nothing here prints, exits or keeps state between calls,
// and calls may run at the same time from several threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dodudov/export.h"
#include "dodudov/result.h"
#include "dodudov/values.h"
#include "dodudov/version.h"

namespace dodudov::api {

// Every whole frequency from 20 Hz to 11025 Hz has one entry; entry k is
// frequency kLowestFrequency + k.
inline constexpr int kLowestFrequency = 20;
inline constexpr int kHighestFrequency = 11025;
inline constexpr int kEntryCount = kHighestFrequency - kLowestFrequency + 1;
inline constexpr int kSampleRate = 22050;
// The rates the magnitude analysis takes (SpectrumOptions, TrackOptions):
// its entries are the whole frequencies from 20 Hz to rate / 2,
// rate / 2 - 19 of them. The classic analysis is at kSampleRate alone.
inline constexpr int kLowestAnalysisRate = 8000;
inline constexpr int kHighestAnalysisRate = 192000;
constexpr int entry_count(int sample_rate) {
  return sample_rate / 2 - kLowestFrequency + 1;
}
// The most channels a sound may have: libsndfile's own limit, at which
// load() refuses a file and convert_samples() samples.
inline constexpr int kMaxChannels = 1024;

// The library's version, "MAJOR.MINOR.PATCH"; may differ from the
// DODUDOV_VERSION the program was compiled with.
DODUDOV_API const char* version();

// The option objects below (Options, SpectrumOptions, LoadOptions,
// TrackOptions, SynthOptions) keep
// their settings inside the library, out of the caller's layout: a later
// version adds a setting as a new pair of functions, and programs built
// against this one go on working with it. Each setter returns the object,
// so that settings chain: api::Options().set_threads(4).

// How a computation runs. Results are bit-identical whatever is chosen.
class DODUDOV_API Options {
 public:
  Options();
  ~Options();
  Options(const Options& other);
  Options& operator=(const Options& other);

  // Worker threads; 0 (the default) takes every core this process may run
  // on. The library reads no environment: a program that honours
  // OMP_NUM_THREADS passes it here.
  int threads() const;
  Options& set_threads(int threads);
  // A name from targets(), or empty (the default) for the best one.
  const std::string& target() const;
  Options& set_target(std::string target);
  // A flag of the caller's, or null (the default): the computation polls it
  // between blocks of samples, and once it is set (from another thread, a
  // signal handler) stops within a few milliseconds and returns an Error of
  // kCancelled, "cancelled". The flag must outlive the call. Results of a
  // call that was not cancelled are unchanged.
  const std::atomic<bool>* cancel() const;
  Options& set_cancel(const std::atomic<bool>* flag);

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

// Names of the engine targets this build can run on this CPU, best last.
DODUDOV_API std::vector<std::string> targets();

// The classic coefficient of every frequency f: with x_j = byte_j - 128 and
// T[r] = trunc(128 sin(2 pi r / 22050)), starting from 0, for each sample
// sum = trunc(sum + T[(j f) mod 22050] * x_j / (2 pi)), 64-bit; exactly as
// the dodudov program computes it. kEntryCount values.
DODUDOV_API Result<std::vector<std::int64_t>> coefficients(
    std::span<const std::uint8_t> samples, const Options& options = {});

// Levels of coefficients: trunc(127 * c / max |c|), so that the strongest
// is +-127; all 0 when every coefficient is 0. Needs kEntryCount values.
DODUDOV_API Result<std::vector<std::int8_t>> levels(
    std::span<const std::int64_t> coefficients);

// The levels of a sample buffer: levels(coefficients(samples)).
DODUDOV_API Result<std::vector<std::int8_t>> levels(
    std::span<const std::uint8_t> samples, const Options& options = {});

// One line of a partial list.
struct Partial {
  int frequency = 0;  // Hz, kLowestFrequency..kHighestFrequency
  int level = 0;      // -127..127
  friend bool operator==(const Partial&, const Partial&) = default;
};

// The bytes of the partial list file of kEntryCount levels, each -127..127
// (a -128 is kInvalidArgument: no reader takes it): every entry whose
// |level| is strictly above threshold (-128..127), CR LF lines, as dodudov
// writes it.
DODUDOV_API Result<std::string> format_partial_list(
    std::span<const std::int8_t> levels, int threshold);

// Writes that file to path, replacing what was there.
DODUDOV_API Result<void> write_partial_list(const std::string& path,
                                            std::span<const std::int8_t> levels,
                                            int threshold);

// The entries of a partial list file, in file order. A fault is an Error of
// kBadFormat whose message names the line: "NAME:LINE: not a partial list:
// WHAT", NAME being name here and the path in read_partial_list.
DODUDOV_API Result<std::vector<Partial>> parse_partial_list(
    std::string_view bytes, const std::string& name = "partial list");
DODUDOV_API Result<std::vector<Partial>> read_partial_list(
    const std::string& path);

// ---- The magnitude analysis ----------------------------------------------

// The magnitude mode's whole-input spectrum at every whole frequency, as
// spectrum() computes it with its default options and nothing left out:
// the windowed (Hann) exact linear sums, averaged over frames of a second
// for inputs longer than that. magnitude is the amplitude of a sine in full
// scale, phase_deg atan2(C, S) in degrees at the first sample (a tone
// A sin(2 pi f t + phi) has phase phi), magnitude_db 20 log10(magnitude /
// maximum), levels floor(127 magnitude / maximum + 0.5), all IEEE double,
// the same on every platform. sine and quadrature are the integer sums S and
// C of the one frame, or 0 for an average. kEntryCount values each.
struct Magnitude {
  std::vector<std::int64_t> sine;
  std::vector<std::int64_t> quadrature;
  std::vector<double> magnitude;
  std::vector<double> phase_deg;
  std::vector<std::uint8_t> levels;
  double maximum = 0;  // the largest magnitude
  std::vector<double> magnitude_db;
};

DODUDOV_API Result<Magnitude> magnitude(std::span<const std::uint8_t> samples,
                                        const Options& options = {});
// The same of 16-bit samples (the magnitude mode's own; bytes b enter as
// (b - 128) * 256).
DODUDOV_API Result<Magnitude> magnitude(std::span<const std::int16_t> samples,
                                        const Options& options = {});
// The same of 16-bit samples at sample_rate
// (kLowestAnalysisRate..kHighestAnalysisRate): entry_count(sample_rate)
// values each, the whole frequencies 20..sample_rate / 2.
DODUDOV_API Result<Magnitude> magnitude(std::span<const std::int16_t> samples,
                                        int sample_rate,
                                        const Options& options = {});

// What a spectrum lists, as dodudov-partials' options choose it.
class DODUDOV_API SpectrumOptions {
 public:
  SpectrumOptions();
  ~SpectrumOptions();
  SpectrumOptions(const SpectrumOptions& other);
  SpectrumOptions& operator=(const SpectrumOptions& other);

  // Default kMagnitude.
  Mode mode() const;
  SpectrumOptions& set_mode(Mode mode);
  // Magnitude mode only: only the whole frequencies whose magnitude exceeds
  // the lower neighbours' and is at least the upper ones', each refined on
  // the window's shape, less those a stronger peak explains (its side lobes,
  // and peaks within 8 Hz of it). Default false.
  bool peaks() const;
  SpectrumOptions& set_peaks(bool peaks);
  // Frames of frame_ms milliseconds (round(ms * 22050 / 1000) samples),
  // each wholly inside the input, hop_ms apart (0: the frame length);
  // frame_ms 0 (the default) analyses the whole input as one frame (in the
  // magnitude mode, the average of frames of a second). At most a day, and
  // at most 1000 in the magnitude mode.
  int frame_ms() const;
  SpectrumOptions& set_frame_ms(int frame_ms);
  int hop_ms() const;
  SpectrumOptions& set_hop_ms(int hop_ms);
  // Entries whose |level| is strictly above it are listed, -128..127.
  // Default 0 in the sine mode, -1 (every level) in the magnitude mode,
  // until set.
  int threshold() const;
  SpectrumOptions& set_threshold(int threshold);
  // Magnitude mode only: the window of each frame (default kHann); the
  // entries at most -min_db dB below the strongest are listed (default -60,
  // -1000..0, or -infinity for every one); the top strongest of each frame
  // (default 0: all).
  Window window() const;
  SpectrumOptions& set_window(Window window);
  double min_db() const;
  SpectrumOptions& set_min_db(double min_db);
  int top() const;
  SpectrumOptions& set_top(int top);
  // Magnitude mode only: the samples per second of the samples analysed,
  // kLowestAnalysisRate..kHighestAnalysisRate (default kSampleRate). The
  // entries are the whole frequencies from 20 Hz to sample_rate / 2, and
  // frame_ms and the frames' times count in this rate. The sine mode is at
  // kSampleRate alone.
  int sample_rate() const;
  SpectrumOptions& set_sample_rate(int sample_rate);

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

// The spectrum dodudov-partials computes from these samples.
DODUDOV_API Result<Spectrum> spectrum(std::span<const std::uint8_t> samples,
                                      const SpectrumOptions& spectrum_options,
                                      const Options& options = {});
// The magnitude mode of 16-bit samples (the sine mode takes bytes only).
DODUDOV_API Result<Spectrum> spectrum(std::span<const std::int16_t> samples,
                                      const SpectrumOptions& spectrum_options,
                                      const Options& options = {});

// The peaks of the whole input above threshold: spectrum() in magnitude
// mode with peaks, its one frame's entries.
DODUDOV_API Result<std::vector<Entry>> peaks(
    std::span<const std::uint8_t> samples, int threshold = -1,
    const Options& options = {});

enum class Format {
  kList,  // the partial list file of the one frame, CR LF, as dodudov's
  kCsv,   // RFC 4180, LF: time_s,frequency_hz,level,magnitude,phase_deg,
          // sine,quadrature,magnitude_db,refined, one row per entry (empty
          // magnitude columns in sine mode)
};

// The bytes dodudov-partials writes for a spectrum in that format. A
// spectrum whose bytes that format's reader would refuse (a bin outside
// 20..11025, a level out of range, a NaN or infinity, entries out of order
// once rounded to the written decimals), or a mode or format that is no
// enumerator, is kInvalidArgument, naming the line and the reader's reason.
DODUDOV_API Result<std::string> format_spectrum(const Spectrum& spectrum,
                                                Format format);

// ---- Partial tracks --------------------------------------------------------

// How tracks() finds partial tracks, as dodudov-partials --tracks' options
// choose them, with its defaults. Each frame's peaks (the magnitude mode's,
// as spectrum() finds them with peaks) are joined to the next frame's by
// the nearest frequency within the allowed jump.
class DODUDOV_API TrackOptions {
 public:
  TrackOptions();
  ~TrackOptions();
  TrackOptions(const TrackOptions& other);
  TrackOptions& operator=(const TrackOptions& other);

  // The window of each frame (default kHann).
  Window window() const;
  TrackOptions& set_window(Window window);
  // Frames of frame_ms milliseconds, 1..1000 (default 93: a Hann main lobe
  // of +-21.5 Hz resolves the harmonics of notes from about 60 Hz), hop_ms
  // apart, 0..86400000 (default 10; 0 is the frame length, as
  // dodudov-partials --frames without --hop).
  int frame_ms() const;
  TrackOptions& set_frame_ms(int frame_ms);
  int hop_ms() const;
  TrackOptions& set_hop_ms(int hop_ms);
  // The peaks at most -min_db dB below the strongest take part, -1000..0
  // (default -60), or -infinity for all.
  double min_db() const;
  TrackOptions& set_min_db(double min_db);
  // The largest jump from one frame to the next, in cents at 1 kHz,
  // growing as the square root of the frequency, 6 Hz at least; 1..2400
  // (default 50).
  double max_jump_cents() const;
  TrackOptions& set_max_jump_cents(double cents);
  // Tracks shorter than this are dropped, 0..60000 (default 25).
  double min_track_ms() const;
  TrackOptions& set_min_track_ms(double ms);
  // At most this many tracks at once, the strongest peaks of each frame,
  // 1..kEntryCount (default 100).
  int max_tracks() const;
  TrackOptions& set_max_tracks(int max_tracks);
  // The longest gap a track bridges, 0..60000 (default 25).
  double max_gap_ms() const;
  TrackOptions& set_max_gap_ms(double ms);
  // The samples per second of the samples analysed, kLowestAnalysisRate..
  // kHighestAnalysisRate (default kSampleRate): the peaks run to
  // sample_rate / 2.
  int sample_rate() const;
  TrackOptions& set_sample_rate(int sample_rate);
  // Harmonic labelling: none (the default), a fundamental estimated in
  // every frame (kAuto), or one given in Hz, 20..11025, for every frame
  // (set_fundamental_hz, which makes it kGiven).
  enum class Fundamental { kNone, kAuto, kGiven };
  Fundamental fundamental() const;
  TrackOptions& set_fundamental(Fundamental fundamental);
  double fundamental_hz() const;  // 0 unless given
  TrackOptions& set_fundamental_hz(double hz);

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

// The partial tracks of 16-bit samples (the magnitude mode's; bytes b
// enter as (b - 128) * 256), exactly as dodudov-partials --tracks finds
// them in the same samples. A recording shorter than one frame has no
// frames and so no tracks.
DODUDOV_API Result<Tracks> tracks(std::span<const std::int16_t> samples,
                                  const TrackOptions& track_options = {},
                                  const Options& options = {});
DODUDOV_API Result<Tracks> tracks(std::span<const std::uint8_t> samples,
                                  const TrackOptions& track_options = {},
                                  const Options& options = {});

enum class TrackFormat {
  kCsv,    // track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg
           // (and harmonic in harmonic mode), LF, one row per point
  kJson,   // frames with their f0, tracks with their points
  kSdif,   // 1TRC frames, big-endian
  kSpear,  // SPEAR's par-text-partials-format
};

// The bytes dodudov-partials --tracks writes for tracks in that format
// (docs/tracks.md). A format that is no enumerator is kInvalidArgument.
DODUDOV_API Result<std::string> format_tracks(const Tracks& tracks,
                                              TrackFormat format);
// The same for tracks analysed at sample_rate (TrackOptions::sample_rate):
// the SDIF header then says that rate, as dodudov-partials' does; 0 leaves
// it out, as above. Other rates than 0 and kLowestAnalysisRate..
// kHighestAnalysisRate are kInvalidArgument.
DODUDOV_API Result<std::string> format_tracks(const Tracks& tracks,
                                              TrackFormat format,
                                              int sample_rate);

// The tracks of a tracks CSV as format_tracks() writes it and dodudov-synth
// reads it (its frames are not in it: every point's frame is 0, and
// frame_time_s, f0_hz and maximum are empty or 0). A fault is an Error of
// kBadFormat naming the line: "NAME:LINE: not a tracks CSV: WHAT".
DODUDOV_API Result<Tracks> parse_tracks_csv(
    std::string_view bytes, const std::string& name = "tracks CSV");

// How tracks are played back, as dodudov-synth's options choose it.
class DODUDOV_API SynthOptions {
 public:
  SynthOptions();
  ~SynthOptions();
  SynthOptions(const SynthOptions& other);
  SynthOptions& operator=(const SynthOptions& other);

  // Samples per second, 1000..768000 (default 44100).
  int rate() const;
  SynthOptions& set_rate(int rate);
  // Play time_scale times as long, 0.01..100 (default 1).
  double time_scale() const;
  SynthOptions& set_time_scale(double time_scale);
  // Multiply every frequency by pitch_scale, 0.01..100 (default 1); a
  // shift of c cents is 2^(c / 1200).
  double pitch_scale() const;
  SynthOptions& set_pitch_scale(double pitch_scale);

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

// An oscillator per track (McAulay-Quatieri phase), each faded in over 5 ms
// before its first point and out after its last, summed into full-scale
// samples from time 0 to the end of the last fade; a sum louder than full
// scale is scaled down to just fit. Exactly the samples dodudov-synth
// encodes: its 32-bit file holds each sample x as x 2^31 rounded to the
// nearest (ties to even) and held to the 32-bit range, its 16-bit file
// that with the low 16 bits dropped. Empty for no tracks.
DODUDOV_API Result<std::vector<double>> synthesize(
    const Tracks& tracks, const SynthOptions& synth_options = {},
    const Options& options = {});
// Those samples as dodudov-synth --bits 16 writes them.
DODUDOV_API Result<std::vector<std::int16_t>> synthesize_pcm16(
    const Tracks& tracks, const SynthOptions& synth_options = {},
    const Options& options = {});

// ---- Sound files -----------------------------------------------------------

// How a sound file becomes the analyser's samples: channels averaged to
// mono, resampled to the analysis rate (libsoxr, high quality) when the rate
// differs, unless normalize is false scaled so that the largest magnitude is
// 127/128 of full scale, then u = clamp(round(128 x) + 128, 0, 255), rounding
// half away from zero.
class DODUDOV_API LoadOptions {
 public:
  LoadOptions();
  ~LoadOptions();
  LoadOptions(const LoadOptions& other);
  LoadOptions& operator=(const LoadOptions& other);

  // The bytes are the analyser's already (raw u8, mono, 22050/s): taken as
  // they are, no decoding and no normalisation. Default false.
  bool raw() const;
  LoadOptions& set_raw(bool raw);
  // Default true.
  bool normalize() const;
  LoadOptions& set_normalize(bool normalize);
  // The part kept, in seconds of the samples at the analysis rate: [from_s,
  // to_s), samples round(from_s rate) to round(to_s rate), by default the
  // whole. A to_s not later than from_s is an invalid argument.
  double from_s() const;
  LoadOptions& set_from_s(double from_s);
  std::optional<double> to_s() const;
  LoadOptions& set_to_s(std::optional<double> to_s);
  // The magnitude mode's 16-bit samples (Sound::wide_samples, v =
  // clamp(round(32768 x), -32768, 32767); raw bytes b as (b - 128) * 256)
  // instead of the bytes. Default false.
  bool wide() const;
  LoadOptions& set_wide(bool wide);
  // The analysis rate, that of the samples made: a sound at another rate is
  // resampled to it, one at that rate is not. Default 22050, the classic
  // analysis's one rate (the bytes are for it; the magnitude mode's wide
  // samples take any). 0 is the sound's own rate (info.rate, or the rate
  // given to convert_samples()) held to 8000..192000, the rates the
  // analysis takes: a rate below or above is resampled to the bound. Any
  // other rate must be 8000..192000, and raw bytes are at 22050 whatever is
  // set (0 or 22050 only with raw): kInvalidArgument otherwise. The
  // samples of a Sound are thus at info.rate held to 8000..192000 for 0,
  // at the rate set otherwise, at 22050 for raw.
  int sample_rate() const;
  LoadOptions& set_sample_rate(int rate);

 private:
  struct Settings;
  std::unique_ptr<Settings> settings_;
};

struct Sound {
  SoundInfo info;
  std::vector<std::uint8_t> samples;  // the analyser's bytes, 128 the zero line
  // Loaded wide: the 16-bit samples instead (samples is then empty).
  std::vector<std::int16_t> wide_samples;
};

// Any file libsndfile reads (WAV, AIFF, FLAC, Ogg, MP3, ...), converted.
// A stream (a pipe, a device) is refused as dodudov-partials refuses it:
// kBadFormat once its first 16 MiB show no format libsndfile knows, without
// reading the rest.
DODUDOV_API Result<Sound> load(const std::string& path,
                               const LoadOptions& options = {});

// The same from a file's bytes held in memory; name goes into info.path and
// the messages.
DODUDOV_API Result<Sound> convert(std::span<const std::uint8_t> file_bytes,
                                  const LoadOptions& options = {},
                                  const std::string& name = "sound");

// Samples held in memory, as a program has them: frames of channels
// interleaved values in full scale ([-1, 1]), rate frames per second,
// converted exactly as load() converts a file holding the same values
// (mixed, resampled, trimmed, normalised, quantised); info.path is empty.
// channels and rate must be at least 1, channels at most kMaxChannels, the
// count a multiple of channels, and options.raw() false (kInvalidArgument
// otherwise).
DODUDOV_API Result<Sound> convert_samples(std::span<const double> interleaved,
                                          int channels, int rate,
                                          const LoadOptions& options = {});

}  // namespace dodudov::api
