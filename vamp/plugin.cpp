#include "vamp/plugin.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "dodudov/version.h"
#include "tracks/option_limits.h"

namespace dodudov::vamp {

namespace {

// The library averages any number of channels; this only keeps a host's
// mistake from asking for an absurd buffer.
constexpr std::size_t kMaxChannels = 256;
constexpr float kMaxMilliseconds = 10000;
// The magnitude mode's longest frame: longer ones' main lobes fall between
// the whole-hertz bins.
constexpr float kLongestFrameMs = 1000;
namespace tr = ::dodudov::tracks;

api::Window analysed_window(float window) {
  switch (static_cast<int>(window)) {
    case PartialsPlugin::kBlackmanHarris:
      return api::Window::kBlackmanHarris;
    case PartialsPlugin::kRect:
      return api::Window::kRect;
    default:
      return api::Window::kHann;
  }
}

::Vamp::Plugin::OutputDescriptor described(std::string identifier,
                                           std::string name,
                                           std::string description,
                                           std::string unit,
                                           std::vector<std::string> bins) {
  ::Vamp::Plugin::OutputDescriptor d;
  d.identifier = std::move(identifier);
  d.name = std::move(name);
  d.description = std::move(description);
  d.unit = std::move(unit);
  d.hasFixedBinCount = true;
  d.binCount = bins.size();
  d.binNames = std::move(bins);
  d.hasKnownExtents = false;
  d.isQuantized = false;
  d.sampleType = ::Vamp::Plugin::OutputDescriptor::VariableSampleRate;
  d.sampleRate = 0;
  d.hasDuration = false;
  return d;
}

}  // namespace

PartialsPlugin::PartialsPlugin(float input_sample_rate)
    : ::Vamp::Plugin(input_sample_rate) {}

std::string PartialsPlugin::getIdentifier() const { return "partials"; }
std::string PartialsPlugin::getName() const { return "dodudov partials"; }
std::string PartialsPlugin::getDescription() const {
  return "The sine partials of dodudov: its magnitude spectrum at every whole "
         "frequency from 20 Hz to half the sound's rate and its peaks, frame "
         "by frame, and the classic levels and the partial tracks of the "
         "whole input";
}
std::string PartialsPlugin::getMaker() const { return "Dedoviv"; }
int PartialsPlugin::getPluginVersion() const { return DODUDOV_VERSION_MAJOR; }
std::string PartialsPlugin::getCopyright() const { return "Dedoviv"; }

std::size_t PartialsPlugin::host_samples(float ms) const {
  const double n = std::round(double{ms} * m_inputSampleRate / 1000);
  return n < 1 ? 1 : static_cast<std::size_t>(n);
}

int PartialsPlugin::host_rate() const {
  // Held first: lrint of a float beyond long (or of NaN) is undefined, and
  // no host rate is anywhere near this bound.
  constexpr float kHighest = 1e9f;
  if (!(m_inputSampleRate > 0)) return 0;
  return static_cast<int>(std::lrint(std::min(m_inputSampleRate, kHighest)));
}

std::size_t PartialsPlugin::getPreferredBlockSize() const {
  return host_samples(frame_ms_);
}

std::size_t PartialsPlugin::getPreferredStepSize() const {
  return hop_ms_ > 0 ? host_samples(hop_ms_) : getPreferredBlockSize();
}

std::size_t PartialsPlugin::getMaxChannelCount() const { return kMaxChannels; }

PartialsPlugin::ParameterList PartialsPlugin::getParameterDescriptors() const {
  ParameterList list;
  ParameterDescriptor p;
  p.identifier = "window";
  p.name = "Window";
  p.description =
      "The window over each frame: hann, or blackman-harris for more range "
      "between close partials, or rect for none";
  p.minValue = 0;
  p.maxValue = 2;
  p.defaultValue = kHann;
  p.isQuantized = true;
  p.quantizeStep = 1;
  p.valueNames = {"hann", "blackman-harris", "rect"};
  list.push_back(p);

  p = ParameterDescriptor();
  p.identifier = "frame";
  p.name = "Frame";
  p.description = "Length of a frame; the host may choose another block";
  p.unit = "ms";
  p.minValue = 1;
  p.maxValue = kLongestFrameMs;
  p.defaultValue = 100;
  p.isQuantized = true;
  p.quantizeStep = 1;
  list.push_back(p);

  p.identifier = "hop";
  p.name = "Hop";
  p.description = "A frame every so many ms; 0 is the frame length";
  p.minValue = 0;
  p.maxValue = kMaxMilliseconds;
  p.defaultValue = 0;
  list.push_back(p);

  p = ParameterDescriptor();
  p.identifier = "min-db";
  p.name = "Threshold";
  p.description =
      "Peaks weaker than this, relative to the frame's strongest peak, are "
      "left out; the spectrum, relative to its strongest bin, goes no lower";
  p.unit = "dB";
  p.minValue = -200;
  p.maxValue = 0;
  p.defaultValue = static_cast<float>(FrameSettings{}.min_db);
  list.push_back(p);

  p = ParameterDescriptor();
  p.identifier = "top";
  p.name = "Top";
  p.description = "Only the strongest N peaks of each frame; 0 keeps all";
  p.minValue = 0;
  p.maxValue = 1000;
  p.defaultValue = static_cast<float>(FrameSettings{}.top);
  p.isQuantized = true;
  p.quantizeStep = 1;
  list.push_back(p);

  // The tracks' own, as dodudov-partials --tracks takes them.
  const TrackSettings tracks;
  const auto track_parameter = [&](std::string_view identifier,
                                   const char* name, const char* description,
                                   std::string_view unit, double lo, double hi,
                                   float value) {
    ParameterDescriptor d;
    d.identifier = identifier;
    d.name = name;
    d.description = description;
    d.unit = unit;
    d.minValue = static_cast<float>(lo);
    d.maxValue = static_cast<float>(hi);
    d.defaultValue = value;
    d.isQuantized = true;
    d.quantizeStep = 1;
    list.push_back(d);
  };
  // The tracker's, by the program's name, unit and range.
  const auto tracker_parameter = [&](const tr::OptionLimit& limit,
                                     const char* name, const char* description,
                                     double value) {
    track_parameter(limit.name, name, description, limit.unit, limit.low,
                    limit.high, static_cast<float>(value));
  };
  track_parameter("track-frame", "Track frame",
                  "Tracks: the length of the frames whose peaks they join",
                  "ms", 1, kLongestFrameMs,
                  static_cast<float>(tracks.frame_ms));
  track_parameter("track-hop", "Track hop",
                  "Tracks: a frame every so many ms; 0 is the frame length",
                  "ms", 0, kMaxMilliseconds, static_cast<float>(tracks.hop_ms));
  tracker_parameter(tr::kMaxJumpLimit, "Largest jump",
                    "Tracks: the largest jump from frame to frame at 1 kHz, "
                    "growing with the square root of the frequency, 6 Hz at "
                    "least",
                    tracks.max_jump_cents);
  tracker_parameter(tr::kMinTrackLimit, "Shortest track",
                    "Tracks: shorter ones are left out", tracks.min_track_ms);
  tracker_parameter(tr::kMaxTracksLimit, "Most tracks",
                    "Tracks: the most at once, the strongest peaks",
                    tracks.max_tracks);
  tracker_parameter(tr::kMaxGapLimit, "Longest gap",
                    "Tracks: the longest gap a track bridges",
                    tracks.max_gap_ms);
  return list;
}

float PartialsPlugin::getParameter(std::string identifier) const {
  if (identifier == "window") return window_;
  if (identifier == "frame") return frame_ms_;
  if (identifier == "hop") return hop_ms_;
  if (identifier == "min-db") return min_db_;
  if (identifier == "top") return top_;
  if (identifier == "track-frame") return track_frame_ms_;
  if (identifier == "track-hop") return track_hop_ms_;
  if (identifier == "max-jump") return max_jump_cents_;
  if (identifier == "min-track") return min_track_ms_;
  if (identifier == "max-tracks") return max_tracks_;
  if (identifier == "max-gap") return max_gap_ms_;
  return 0;
}

void PartialsPlugin::setParameter(std::string identifier, float value) {
  // NaN is no value on any scale (and would pass std::clamp untouched):
  // the parameter's default. An infinity is held at its end as any value
  // beyond it is.
  if (std::isnan(value)) {
    for (const ParameterDescriptor& d : getParameterDescriptors()) {
      if (d.identifier == identifier) value = d.defaultValue;
    }
  }
  // Hosts keep to the ranges; these only guard against one that does not.
  const auto held = [value](float lo, float hi) {
    return std::clamp(std::round(value), lo, hi);
  };
  const auto held_to = [&held](const tr::OptionLimit& limit) {
    return held(static_cast<float>(limit.low), static_cast<float>(limit.high));
  };
  if (identifier == "window") {
    window_ = held(0, 2);
  } else if (identifier == "frame") {
    frame_ms_ = held(1, kLongestFrameMs);
  } else if (identifier == "hop") {
    hop_ms_ = held(0, kMaxMilliseconds);
  } else if (identifier == "min-db") {
    min_db_ = std::clamp(value, -200.0f, 0.0f);
  } else if (identifier == "top") {
    top_ = held(0, 1000);
  } else if (identifier == "track-frame") {
    track_frame_ms_ = held(1, kLongestFrameMs);
  } else if (identifier == "track-hop") {
    track_hop_ms_ = held(0, kMaxMilliseconds);
  } else if (identifier == "max-jump") {
    max_jump_cents_ = held_to(tr::kMaxJumpLimit);
  } else if (identifier == "min-track") {
    min_track_ms_ = held_to(tr::kMinTrackLimit);
  } else if (identifier == "max-tracks") {
    max_tracks_ = held_to(tr::kMaxTracksLimit);
  } else if (identifier == "max-gap") {
    max_gap_ms_ = held_to(tr::kMaxGapLimit);
  }
}

PartialsPlugin::OutputList PartialsPlugin::getOutputDescriptors() const {
  OutputList list;

  // The bins of the rate analysed, fixed once the host has given its rate.
  const int rate = analysis_rate(host_rate());
  std::vector<std::string> bins;
  bins.reserve(static_cast<std::size_t>(api::entry_count(rate)));
  for (int f = api::kLowestFrequency; f <= rate / 2; ++f) {
    bins.push_back(std::to_string(f) + " Hz");
  }
  OutputDescriptor spectrum = described(
      "spectrum", "Magnitude spectrum",
      "The magnitude at every whole frequency from 20 Hz to half the sound's "
      "rate, in dB relative to the frame's strongest; a sound below 8000 or "
      "above 192000 samples a second is resampled to the nearer of the two",
      "dB", std::move(bins));
  spectrum.hasKnownExtents = true;
  spectrum.minValue = min_db_;
  spectrum.maxValue = 0;
  spectrum.sampleType = OutputDescriptor::OneSamplePerStep;
  list.push_back(std::move(spectrum));

  // Frequency first, in Hz: Sonic Visualiser then draws the peaks as notes
  // on the frequency scale that a spectrogram in the same pane has, each as
  // long as the frame's hop.
  OutputDescriptor peaks = described(
      "peaks", "Peaks",
      "The peaks of each frame, up to half the sound's rate as the spectrum "
      "has it: refined frequency in Hz and level in dB relative to the "
      "frame's strongest peak, one feature per peak",
      "Hz", {"Frequency", "Level (dB)"});
  peaks.hasDuration = true;
  list.push_back(std::move(peaks));

  list.push_back(described(
      "levels", "Classic levels",
      "The classic sine levels of the whole input as dodudov lists them, "
      "resampled to 22050 samples a second, the classic analysis's only "
      "rate: every frequency from 20 to 11025 Hz whose level is not 0, one "
      "feature each, at time 0",
      "", {"Frequency (Hz)", "Level"}));

  // Frequency first, as the peaks: each point a note on the frequency
  // scale lasting to the track's next point, so that a track is drawn as
  // one line of notes, labelled with its number.
  OutputDescriptor tracks = described(
      "tracks", "Tracks",
      "The partial tracks of the whole input as dodudov-partials --tracks "
      "finds them at the sound's rate, as the spectrum has it: one feature "
      "per point, at its frame's middle, with its frequency in Hz and its "
      "level in dB relative to the strongest peak, labelled with its "
      "track's number",
      "Hz", {"Frequency", "Level (dB)"});
  tracks.hasDuration = true;
  list.push_back(std::move(tracks));

  // Sonic Visualiser takes a note's second value as its MIDI velocity,
  // which it shows, plays and exports as the note's level, and holds the
  // negative dB above at 127: these notes carry a velocity there instead.
  OutputDescriptor notes = described(
      "track-notes", "Track notes",
      "The tracks' points as notes: the frequency in Hz and the MIDI "
      "velocity 1..127 whose gain by the General MIDI curve, 40 "
      "log10(velocity / 127) dB, is the level, labelled with its track's "
      "number",
      "Hz", {"Frequency", "Velocity"});
  notes.hasDuration = true;
  list.push_back(std::move(notes));
  return list;
}

bool PartialsPlugin::initialise(std::size_t channels, std::size_t step_size,
                                std::size_t block_size) {
  if (channels < getMinChannelCount() || channels > getMaxChannelCount() ||
      block_size == 0 || step_size == 0) {
    return false;
  }
  // No rate at all, which no resampling mends (and which no timestamp
  // converts to samples).
  if (host_rate() < 1) return false;
  channels_ = channels;
  block_size_ = block_size;
  step_size_ = step_size;
  reset();
  return true;
}

void PartialsPlugin::reset() {
  input_.clear();
  block_.assign(channels_ * block_size_, 0.0f);
}

PartialsPlugin::FeatureSet PartialsPlugin::process(
    const float* const* input_buffers, ::Vamp::RealTime timestamp) {
  FeatureSet features;
  if (channels_ == 0) return features;  // not initialised
  const int rate = host_rate();
  for (std::size_t i = 0; i < block_size_; ++i) {
    for (std::size_t c = 0; c < channels_; ++c) {
      block_[i * channels_ + c] = input_buffers[c][i];
    }
  }

  // The whole input for the levels: the part of this block not seen yet.
  // Samples that a hop longer than the frame skips count as silence.
  const long start = ::Vamp::RealTime::realTime2Frame(timestamp, rate);
  const auto seen = static_cast<long>(input_.size() / channels_);
  if (start > seen) {
    input_.resize(static_cast<std::size_t>(start) * channels_, 0.0f);
  }
  const std::size_t from =
      start >= seen ? 0 : static_cast<std::size_t>(seen - start);
  if (from < block_size_) {
    input_.insert(input_.end(), block_.begin() + from * channels_,
                  block_.end());
  }

  const std::vector<std::int16_t> samples =
      wide_samples(block_, static_cast<int>(channels_), rate);
  const std::optional<FrameAnalysis> frame = analyse_frame(
      samples, analysis_rate(rate),
      {analysed_window(window_), min_db_, static_cast<int>(top_)});
  if (!frame) return features;

  Feature spectrum;
  spectrum.hasTimestamp = false;
  spectrum.values = frame->spectrum_db;
  features[kSpectrum].push_back(std::move(spectrum));

  const ::Vamp::RealTime hop =
      ::Vamp::RealTime::frame2RealTime(static_cast<long>(step_size_), rate);
  for (const Peak& p : frame->peaks) {
    Feature f;
    f.hasTimestamp = true;
    f.timestamp = timestamp;
    f.hasDuration = true;
    f.duration = hop;
    f.values = {static_cast<float>(p.frequency_hz), static_cast<float>(p.db)};
    features[kPeaks].push_back(std::move(f));
  }
  return features;
}

PartialsPlugin::FeatureSet PartialsPlugin::getRemainingFeatures() {
  FeatureSet features;
  if (channels_ == 0) return features;
  const int rate = host_rate();
  const std::vector<std::uint8_t> samples =
      analyser_samples(input_, static_cast<int>(channels_), rate);
  for (const api::Partial& p : classic_levels(samples)) {
    Feature f;
    f.hasTimestamp = true;
    f.timestamp = ::Vamp::RealTime::zeroTime;
    f.values = {static_cast<float>(p.frequency), static_cast<float>(p.level)};
    features[kLevels].push_back(std::move(f));
  }

  const std::vector<std::int16_t> wide = wide_samples(
      without_padding(input_, channels_), static_cast<int>(channels_), rate);
  TrackSettings settings;
  settings.window = analysed_window(window_);
  settings.min_db = min_db_;
  settings.frame_ms = static_cast<int>(track_frame_ms_);
  settings.hop_ms = static_cast<int>(track_hop_ms_);
  settings.max_jump_cents = max_jump_cents_;
  settings.min_track_ms = min_track_ms_;
  settings.max_tracks = static_cast<int>(max_tracks_);
  settings.max_gap_ms = max_gap_ms_;
  const std::optional<api::Tracks> found =
      analyse_tracks(wide, analysis_rate(rate), settings);
  if (!found) return features;
  // The last point of a track lasts a hop, as a frame's peaks do.
  const double hop_s =
      (settings.hop_ms > 0 ? settings.hop_ms : settings.frame_ms) / 1000.0;
  for (std::size_t k = 0; k < found->tracks.size(); ++k) {
    const std::vector<api::TrackPoint>& points = found->tracks[k].points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const api::TrackPoint& p = points[i];
      Feature f;
      f.hasTimestamp = true;
      f.timestamp = ::Vamp::RealTime::fromSeconds(p.time_s);
      f.hasDuration = true;
      f.duration = ::Vamp::RealTime::fromSeconds(
          i + 1 < points.size() ? points[i + 1].time_s - p.time_s : hop_s);
      f.values = {static_cast<float>(p.frequency_hz),
                  static_cast<float>(p.magnitude_db)};
      f.label = "track " + std::to_string(k);
      Feature note = f;
      note.values[1] = midi_velocity(p.magnitude_db);
      features[kTracks].push_back(std::move(f));
      features[kTrackNotes].push_back(std::move(note));
    }
  }
  return features;
}

}  // namespace dodudov::vamp
