// Partial tracks behind the public interface: the one analysis that
// dodudov-partials --tracks runs, its writers, its reader and the
// resynthesis that dodudov-synth plays, with the values copied between the
// tracker's types and the public ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dodudov/dodudov.h"
#include "engine/progress.h"
#include "formats/byte_sink.h"
#include "formats/track_writers.h"
#include "formats/tracks_csv_reader.h"
#include "library/internal.h"
#include "spectrum/magnitude.h"
#include "tracks/analysis.h"
#include "tracks/option_limits.h"
#include "tracks/resynth.h"
#include "tracks/tracker.h"

namespace dodudov::api {

using internal::error;
using internal::guarded;

namespace {

namespace tr = ::dodudov::tracks;

std::string number(double v) {
  std::string s = std::to_string(v);
  // "50.000000" reads as 50.
  while (s.find('.') != std::string::npos && (s.back() == '0')) s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

Result<void> out_of_range(const char* name, double value,
                          const std::string& range) {
  return error(ErrorCode::kInvalidArgument,
               std::string(name) + " " + number(value) + " is not in " + range);
}

// A value held to a limit of option_limits.h: none when it holds, else the
// error naming it.
std::optional<Result<void>> outside(const char* name, double value,
                                    const tr::OptionLimit& limit) {
  if (limit.holds(value)) return std::nullopt;
  return out_of_range(name, value, tr::range_text(limit));
}

Result<void> check(const TrackOptions& o) {
  const Window w = o.window();
  if (w != Window::kHann && w != Window::kBlackmanHarris &&
      w != Window::kRect) {
    return error(ErrorCode::kInvalidArgument,
                 "window " + std::to_string(static_cast<int>(w)) +
                     " is none of kHann, kBlackmanHarris and kRect");
  }
  for (const auto& [name, value, limit] :
       {std::tuple{"frame_ms", static_cast<double>(o.frame_ms()),
                   tr::kFrameLimit},
        std::tuple{"hop_ms", static_cast<double>(o.hop_ms()), tr::kHopLimit}}) {
    if (auto refused = outside(name, value, limit)) return *refused;
  }
  if (Result<void> r = internal::check_sample_rate(o.sample_rate()); !r) {
    return r;
  }
  if (o.min_db() != -std::numeric_limits<double>::infinity() &&
      !tr::kMinDbLimit.holds(o.min_db())) {
    return out_of_range("min_db", o.min_db(),
                        tr::range_text(tr::kMinDbLimit) + ", nor -infinity");
  }
  for (const auto& [name, value, limit] :
       {std::tuple{"max_jump_cents", o.max_jump_cents(), tr::kMaxJumpLimit},
        std::tuple{"min_track_ms", o.min_track_ms(), tr::kMinTrackLimit},
        std::tuple{"max_gap_ms", o.max_gap_ms(), tr::kMaxGapLimit},
        std::tuple{"max_tracks", static_cast<double>(o.max_tracks()),
                   tr::kMaxTracksLimit}}) {
    if (auto refused = outside(name, value, limit)) return *refused;
  }
  const TrackOptions::Fundamental f = o.fundamental();
  if (f != TrackOptions::Fundamental::kNone &&
      f != TrackOptions::Fundamental::kAuto &&
      f != TrackOptions::Fundamental::kGiven) {
    return error(ErrorCode::kInvalidArgument,
                 "fundamental " + std::to_string(static_cast<int>(f)) +
                     " is none of kNone, kAuto and kGiven");
  }
  if (f == TrackOptions::Fundamental::kGiven) {
    if (auto refused = outside("fundamental_hz", o.fundamental_hz(),
                               tr::kFundamentalLimit)) {
      return *refused;
    }
  }
  return {};
}

Tracks to_public(tr::TrackSet&& set, double maximum) {
  Tracks t;
  t.tracks.reserve(set.tracks.size());
  for (const tr::Track& track : set.tracks) {
    Track out;
    out.points.reserve(track.points.size());
    for (const tr::TrackPoint& p : track.points) {
      out.points.push_back({p.frame, p.time_s, p.frequency_hz, p.magnitude,
                            p.magnitude_db, p.phase_deg});
    }
    out.harmonic = track.harmonic;
    out.inharmonicity_cents = track.inharmonicity_cents;
    t.tracks.push_back(std::move(out));
  }
  t.frame_time_s = std::move(set.frame_time_s);
  t.harmonic = set.harmonic;
  t.f0_hz = std::move(set.f0_hz);
  t.maximum = maximum;
  return t;
}

tr::TrackSet to_internal(const Tracks& t) {
  tr::TrackSet set;
  set.tracks.reserve(t.tracks.size());
  for (const Track& track : t.tracks) {
    tr::Track in;
    in.points.reserve(track.points.size());
    for (const TrackPoint& p : track.points) {
      in.points.push_back({p.frame, p.time_s, p.frequency_hz, p.magnitude,
                           p.magnitude_db, p.phase_deg});
    }
    in.harmonic = track.harmonic;
    in.inharmonicity_cents = track.inharmonicity_cents;
    set.tracks.push_back(std::move(in));
  }
  set.frame_time_s = t.frame_time_s;
  set.harmonic = t.harmonic;
  set.f0_hz = t.f0_hz;
  return set;
}

Result<Tracks> tracks_of(const std::int16_t* samples, std::int64_t n,
                         const TrackOptions& track_options,
                         const Options& options) {
  const Result<engine::Target> target = internal::resolve(options);
  if (!target) return target.error();
  if (const Result<void> checked = check(track_options); !checked) {
    return checked.error();
  }
  tr::TrackRequest request;
  request.rate = track_options.sample_rate();
  request.window = track_options.window();
  request.min_db = track_options.min_db();
  request.frame_ms = track_options.frame_ms();
  request.hop_ms = track_options.hop_ms();
  request.max_jump_cents = track_options.max_jump_cents();
  request.min_track_ms = track_options.min_track_ms();
  request.max_tracks = static_cast<std::size_t>(track_options.max_tracks());
  request.max_gap_ms = track_options.max_gap_ms();
  request.harmonic =
      track_options.fundamental() != TrackOptions::Fundamental::kNone;
  request.fundamental_hz = track_options.fundamental_hz();
  request.threads = options.threads();
  request.target = *target;
  request.cancel = options.cancel();
  NullSink sink;
  tr::SoundTracks found =
      tr::analyse_tracks(samples, n, tr::track_analysis(request), sink);
  if (internal::is_cancelled(options)) return internal::cancelled();
  return to_public(std::move(found.set), found.maximum);
}

bool is_track_format(TrackFormat format) {
  return format == TrackFormat::kCsv || format == TrackFormat::kJson ||
         format == TrackFormat::kSdif || format == TrackFormat::kSpear;
}

::dodudov::TrackFormat internal_format(TrackFormat format) {
  switch (format) {
    case TrackFormat::kJson:
      return ::dodudov::TrackFormat::kJson;
    case TrackFormat::kSdif:
      return ::dodudov::TrackFormat::kSdif;
    case TrackFormat::kSpear:
      return ::dodudov::TrackFormat::kSpear;
    case TrackFormat::kCsv:
      break;
  }
  return ::dodudov::TrackFormat::kCsv;
}

Result<void> check(const SynthOptions& o) {
  if (o.rate() < 1000 || o.rate() > 768000) {
    return out_of_range("rate", o.rate(), "1000..768000");
  }
  for (const auto& [name, x] : {std::pair{"time_scale", o.time_scale()},
                                std::pair{"pitch_scale", o.pitch_scale()}}) {
    if (!(x >= 0.01 && x <= 100)) return out_of_range(name, x, "0.01..100");
  }
  return {};
}

// The one check of a caller's tracks, before any writer or the synthesis
// sees them: what a tracks CSV can hold, by its reader's rules (each track
// at least one point, times from 0 ascending strictly within it, a
// frequency above 0, a magnitude from 0, every number finite), and in
// harmonic mode what the JSON adds (frames' times from 0, fundamentals from
// 0, harmonic numbers from 0, inharmonicities finite). A track without
// points has no start to write; a NaN or an infinity is no number in JSON.
Result<void> check(const Tracks& t) {
  const auto refused = [](const std::string& where, const char* wrong) {
    return error(ErrorCode::kInvalidArgument, where + ": " + wrong);
  };
  for (std::size_t k = 0; k < t.tracks.size(); ++k) {
    const Track& track = t.tracks[k];
    const std::vector<TrackPoint>& points = track.points;
    const std::string name = "track " + std::to_string(k);
    if (points.empty()) return refused(name, "has no points");
    if (t.harmonic && track.harmonic < 0) {
      return refused(name, "harmonic is not a whole number >= 0");
    }
    if (t.harmonic && !std::isfinite(track.inharmonicity_cents)) {
      return refused(name, "inharmonicity_cents is not a number");
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      const TrackPoint& p = points[i];
      const char* wrong = nullptr;
      if (!(p.time_s >= 0 && std::isfinite(p.time_s))) {
        wrong = "time_s is not a number >= 0";
      } else if (i > 0 && !(p.time_s > points[i - 1].time_s)) {
        wrong = "time_s does not ascend within the track";
      } else if (!(p.frequency_hz > 0 && std::isfinite(p.frequency_hz))) {
        wrong = "frequency_hz is not a number above 0";
      } else if (!(p.magnitude >= 0 && std::isfinite(p.magnitude))) {
        wrong = "magnitude is not a number >= 0";
      } else if (!std::isfinite(p.magnitude_db)) {
        wrong = "magnitude_db is not a number";
      } else if (!std::isfinite(p.phase_deg)) {
        wrong = "phase_deg is not a number";
      }
      if (wrong != nullptr) {
        return refused(name + ", point " + std::to_string(i), wrong);
      }
    }
  }
  for (std::size_t i = 0; i < t.frame_time_s.size(); ++i) {
    if (!(t.frame_time_s[i] >= 0 && std::isfinite(t.frame_time_s[i]))) {
      return refused("frame " + std::to_string(i),
                     "frame_time_s is not a number >= 0");
    }
  }
  for (std::size_t i = 0; i < t.f0_hz.size(); ++i) {
    if (!(t.f0_hz[i] >= 0 && std::isfinite(t.f0_hz[i]))) {
      return refused("frame " + std::to_string(i),
                     "f0_hz is not a number >= 0");
    }
  }
  return {};
}

// The samples as dodudov-synth renders them before it encodes them.
Result<std::vector<double>> rendered(const Tracks& t, const SynthOptions& s,
                                     const Options& options) {
  if (const Result<void> checked = check(s); !checked) return checked.error();
  if (const Result<void> checked = check(t); !checked) return checked.error();
  tr::SynthOptions o;
  o.rate = s.rate();
  o.time_scale = s.time_scale();
  o.pitch_scale = s.pitch_scale();
  const tr::TrackSynth synth(to_internal(t).tracks, o);
  switch (synth.status()) {
    case tr::SynthStatus::kOk:
      break;
    case tr::SynthStatus::kTooLong: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.10g", synth.seconds());
      return error(ErrorCode::kInvalidArgument,
                   std::string("the sound would last ") + seconds +
                       " s, more than the " + number(tr::kMaxSeconds) +
                       " that can be played");
    }
    case tr::SynthStatus::kBadPoint:
      return error(ErrorCode::kInvalidArgument,
                   "a track has a point that cannot be played");
    case tr::SynthStatus::kOutOfMemory:
      return internal::out_of_memory();
  }
  // Rendered in blocks, so that a cancel flag is seen, and appended to
  // room reserved untouched, so that the pages are filled as the blocks
  // come rather than all cleared first; the samples do not depend on the
  // split.
  constexpr std::int64_t kBlock = 1 << 16;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(synth.length()));
  std::vector<double> block(
      static_cast<std::size_t>(std::min(kBlock, synth.length())));
  for (std::int64_t start = 0; start < synth.length(); start += kBlock) {
    if (internal::is_cancelled(options)) return internal::cancelled();
    const std::int64_t count = std::min(kBlock, synth.length() - start);
    synth.render(start, count, block.data());
    samples.insert(samples.end(), block.begin(), block.begin() + count);
  }
  synth.scale_to_fit(samples);
  return samples;
}

}  // namespace

Result<Tracks> tracks(std::span<const std::int16_t> samples,
                      const TrackOptions& track_options,
                      const Options& options) {
  return guarded([&] {
    return tracks_of(samples.data(), static_cast<std::int64_t>(samples.size()),
                     track_options, options);
  });
}

Result<Tracks> tracks(std::span<const std::uint8_t> samples,
                      const TrackOptions& track_options,
                      const Options& options) {
  return guarded([&] {
    std::vector<std::int16_t> wide(samples.size());
    std::transform(samples.begin(), samples.end(), wide.begin(),
                   [](std::uint8_t b) {
                     return static_cast<std::int16_t>((b - 128) * 256);
                   });
    return tracks_of(wide.data(), static_cast<std::int64_t>(wide.size()),
                     track_options, options);
  });
}

Result<std::string> format_tracks(const Tracks& tracks, TrackFormat format) {
  return format_tracks(tracks, format, 0);
}

Result<std::string> format_tracks(const Tracks& tracks, TrackFormat format,
                                  int sample_rate) {
  return guarded([&]() -> Result<std::string> {
    if (sample_rate != 0) {
      if (Result<void> r = internal::check_sample_rate(sample_rate); !r) {
        return r.error();
      }
    }
    if (!is_track_format(format)) {
      return error(ErrorCode::kInvalidArgument,
                   "format " + std::to_string(static_cast<int>(format)) +
                       " is none of kCsv, kJson, kSdif and kSpear");
    }
    if (const Result<void> checked = check(tracks); !checked) {
      return checked.error();
    }
    std::string bytes;
    StringSink out(bytes);
    tr::TrackSet set = to_internal(tracks);
    set.rate = sample_rate;
    if (!write_tracks(out, internal_format(format), set)) {
      return internal::out_of_memory();
    }
    return bytes;
  });
}

Result<Tracks> parse_tracks_csv(std::string_view bytes,
                                const std::string& name) {
  return guarded([&]() -> Result<Tracks> {
    TracksCsvReadResult read = ::dodudov::parse_tracks_csv(bytes);
    if (!read.ok()) {
      return error(ErrorCode::kBadFormat,
                   name + ":" + std::to_string(read.line) +
                       ": not a tracks CSV: " + read.reason);
    }
    tr::TrackSet set;
    set.tracks = std::move(read.tracks);
    set.harmonic = read.harmonic;
    return to_public(std::move(set), 0);
  });
}

Result<std::vector<double>> synthesize(const Tracks& tracks,
                                       const SynthOptions& synth_options,
                                       const Options& options) {
  return guarded([&] { return rendered(tracks, synth_options, options); });
}

Result<std::vector<std::int16_t>> synthesize_pcm16(
    const Tracks& tracks, const SynthOptions& synth_options,
    const Options& options) {
  return guarded([&]() -> Result<std::vector<std::int16_t>> {
    Result<std::vector<double>> samples =
        rendered(tracks, synth_options, options);
    if (!samples) return samples.error();
    std::vector<std::int16_t> pcm(samples->size());
    // As libsndfile encodes with clipping on: rounded to 32 bits, held to
    // their range, then the low 16 bits dropped (so rounded down).
    std::transform(samples->begin(), samples->end(), pcm.begin(), [](double x) {
      const double scaled = x * 2147483648.0;
      const std::int64_t v = scaled >= 2147483647.0    ? 2147483647
                             : scaled <= -2147483648.0 ? -2147483648LL
                                                       : std::llrint(scaled);
      return static_cast<std::int16_t>(v >> 16);
    });
    return pcm;
  });
}

}  // namespace dodudov::api
