// The option objects of the public interface. Their settings live here, so
// that a setting added later changes no layout a caller has compiled in.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "dodudov/dodudov.h"
#include "engine/constants.h"
#include "tracks/option_limits.h"

namespace dodudov::api {

struct Options::Settings {
  int threads = 0;
  std::string target;
  const std::atomic<bool>* cancel = nullptr;
};

struct SpectrumOptions::Settings {
  Mode mode = Mode::kMagnitude;
  bool peaks = false;
  int frame_ms = 0;
  int hop_ms = 0;
  std::optional<int> threshold;
  Window window = Window::kHann;
  double min_db = tracks::kMinDbLimit.fallback;
  int top = 0;
  int sample_rate = kSampleRate;
};

struct LoadOptions::Settings {
  bool raw = false;
  bool normalize = true;
  double from_s = 0;
  std::optional<double> to_s;
  bool wide = false;
  int sample_rate = kSampleRate;
};

struct TrackOptions::Settings {
  Window window = Window::kHann;
  int frame_ms = static_cast<int>(tracks::kFrameLimit.fallback);
  int hop_ms = static_cast<int>(tracks::kHopLimit.fallback);
  double min_db = tracks::kMinDbLimit.fallback;
  double max_jump_cents = tracks::kMaxJumpLimit.fallback;
  double min_track_ms = tracks::kMinTrackLimit.fallback;
  int max_tracks = static_cast<int>(tracks::kMaxTracksLimit.fallback);
  double max_gap_ms = tracks::kMaxGapLimit.fallback;
  Fundamental fundamental = Fundamental::kNone;
  double fundamental_hz = 0;
  int sample_rate = kSampleRate;
};

struct SynthOptions::Settings {
  int rate = 44100;
  double time_scale = 1;
  double pitch_scale = 1;
};

// The special members of an option object, which all hold their Settings
// alike. (Type names a class: it cannot stand in parentheses.)
// NOLINTBEGIN(bugprone-macro-parentheses)
#define DODUDOV_OPTION_OBJECT(Type)                                \
  Type::Type() : settings_(std::make_unique<Settings>()) {}        \
  Type::~Type() = default;                                         \
  Type::Type(const Type& other)                                    \
      : settings_(std::make_unique<Settings>(*other.settings_)) {} \
  Type& Type::operator=(const Type& other) {                       \
    if (this != &other) *settings_ = *other.settings_;             \
    return *this;                                                  \
  }

// A setting's pair of functions.
#define DODUDOV_SETTING(Type, Value, name)             \
  Value Type::name() const { return settings_->name; } \
  Type& Type::set_##name(Value name) {                 \
    settings_->name = std::move(name);                 \
    return *this;                                      \
  }
// NOLINTEND(bugprone-macro-parentheses)

DODUDOV_OPTION_OBJECT(Options)
DODUDOV_SETTING(Options, int, threads)
DODUDOV_SETTING(Options, const std::atomic<bool>*, cancel)
const std::string& Options::target() const { return settings_->target; }
Options& Options::set_target(std::string target) {
  settings_->target = std::move(target);
  return *this;
}

DODUDOV_OPTION_OBJECT(SpectrumOptions)
DODUDOV_SETTING(SpectrumOptions, Mode, mode)
DODUDOV_SETTING(SpectrumOptions, bool, peaks)
DODUDOV_SETTING(SpectrumOptions, int, frame_ms)
DODUDOV_SETTING(SpectrumOptions, int, hop_ms)
DODUDOV_SETTING(SpectrumOptions, Window, window)
DODUDOV_SETTING(SpectrumOptions, double, min_db)
DODUDOV_SETTING(SpectrumOptions, int, top)
DODUDOV_SETTING(SpectrumOptions, int, sample_rate)
// Unset, the mode's own default.
int SpectrumOptions::threshold() const {
  if (settings_->threshold) return *settings_->threshold;
  return settings_->mode == Mode::kSine ? 0 : -1;
}
SpectrumOptions& SpectrumOptions::set_threshold(int threshold) {
  settings_->threshold = threshold;
  return *this;
}

DODUDOV_OPTION_OBJECT(LoadOptions)
DODUDOV_SETTING(LoadOptions, bool, raw)
DODUDOV_SETTING(LoadOptions, bool, normalize)
DODUDOV_SETTING(LoadOptions, double, from_s)
DODUDOV_SETTING(LoadOptions, std::optional<double>, to_s)
DODUDOV_SETTING(LoadOptions, bool, wide)
DODUDOV_SETTING(LoadOptions, int, sample_rate)

DODUDOV_OPTION_OBJECT(TrackOptions)
DODUDOV_SETTING(TrackOptions, Window, window)
DODUDOV_SETTING(TrackOptions, int, frame_ms)
DODUDOV_SETTING(TrackOptions, int, hop_ms)
DODUDOV_SETTING(TrackOptions, double, min_db)
DODUDOV_SETTING(TrackOptions, double, max_jump_cents)
DODUDOV_SETTING(TrackOptions, double, min_track_ms)
DODUDOV_SETTING(TrackOptions, int, max_tracks)
DODUDOV_SETTING(TrackOptions, double, max_gap_ms)
DODUDOV_SETTING(TrackOptions, int, sample_rate)
DODUDOV_SETTING(TrackOptions, TrackOptions::Fundamental, fundamental)
double TrackOptions::fundamental_hz() const {
  return settings_->fundamental == Fundamental::kGiven
             ? settings_->fundamental_hz
             : 0;
}
TrackOptions& TrackOptions::set_fundamental_hz(double hz) {
  settings_->fundamental = Fundamental::kGiven;
  settings_->fundamental_hz = hz;
  return *this;
}

DODUDOV_OPTION_OBJECT(SynthOptions)
DODUDOV_SETTING(SynthOptions, int, rate)
DODUDOV_SETTING(SynthOptions, double, time_scale)
DODUDOV_SETTING(SynthOptions, double, pitch_scale)

#undef DODUDOV_SETTING
#undef DODUDOV_OPTION_OBJECT

}  // namespace dodudov::api
