#include "formats/track_writers.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/spectrum_writers.h"
#include "tracks/tracker.h"

namespace dodudov {
namespace {

constexpr int kCentsDecimals = 3;
constexpr double kPi = 3.141592653589793;

using tracks::Track;
using tracks::TrackPoint;
using tracks::TrackSet;

std::string time_text(double v) { return fixed_decimal(v, kTimeDecimals); }
std::string frequency_text(double v) {
  return fixed_decimal(v, kFrequencyDecimals);
}
std::string magnitude_text(double v) {
  return fixed_decimal(v, kMagnitudeDecimals);
}

// The CSV's fields of a point, in column order.
std::vector<std::string> point_fields(const TrackPoint& p) {
  return {time_text(p.time_s), frequency_text(p.frequency_hz),
          magnitude_text(p.magnitude),
          fixed_decimal(p.magnitude_db, kDbDecimals),
          fixed_decimal(p.phase_deg, kPhaseDecimals)};
}
constexpr const char* kPointKeys[] = {"time_s", "frequency_hz", "magnitude",
                                      "magnitude_db", "phase_deg"};

// Big-endian bytes of SDIF's numbers.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += static_cast<char>((v >> shift) & 0xFF);
  }
}
void put_i32(std::string& out, std::int32_t v) {
  put_u32(out, static_cast<std::uint32_t>(v));
}
void put_f64(std::string& out, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int shift = 56; shift >= 0; shift -= 8) {
    out += static_cast<char>((bits >> shift) & 0xFF);
  }
}

// The rate of the analysis as SDIF keeps what holds for the whole file: a
// 1NVT frame (name-value table), at the time of no time (the lowest double)
// on the stream of such tables, holding one 1NVT matrix of UTF-8 text, one
// column of "name<TAB>value<LF>" lines and a terminating NUL. The text is
// filled with NULs to 32 bytes, so that a reader that steps past a frame it
// does not know in frame headers of 24 bytes, as csound's sdif2ad does,
// lands on the next frame: 16 bytes of matrix header and 32 of text are two
// such steps.
std::string rate_table(int rate) {
  constexpr std::int32_t kText = 0x0301;
  constexpr std::uint32_t kTableStream = 0xFFFFFFFD;
  constexpr std::size_t kTextBytes = 32;
  // Ten digits at most and a sign: it always fits, with a NUL after.
  std::string table = "SampleRate\t" + std::to_string(rate) + "\n";
  table.resize(kTextBytes, '\0');
  std::string matrix = "1NVT";
  put_i32(matrix, kText);
  put_i32(matrix, static_cast<std::int32_t>(table.size()));
  put_i32(matrix, 1);
  matrix += table;
  std::string frame = "1NVT";
  put_i32(frame, static_cast<std::int32_t>(8 + 4 + 4 + matrix.size()));
  put_f64(frame, std::numeric_limits<double>::lowest());
  put_u32(frame, kTableStream);
  put_i32(frame, 1);
  return frame + matrix;
}

}  // namespace

bool write_tracks_csv(ByteSink& out, const TrackSet& set) {
  std::string text(kTracksCsvHeader);
  text += set.harmonic ? ",harmonic\n" : "\n";
  bool ok = out.write(text);
  for (std::size_t t = 0; t < set.tracks.size(); ++t) {
    const Track& track = set.tracks[t];
    text.clear();
    for (const TrackPoint& p : track.points) {
      text += std::to_string(t);
      for (const std::string& f : point_fields(p)) text += ',' + f;
      if (set.harmonic) text += ',' + std::to_string(track.harmonic);
      text += '\n';
    }
    ok = out.write(text) && ok;
  }
  return ok;
}

bool write_tracks_json(ByteSink& out, const TrackSet& set) {
  std::string text = std::string("{\"harmonic\":") +
                     (set.harmonic ? "true" : "false") + ",\n\"frames\":[";
  if (set.harmonic) {
    for (std::size_t k = 0; k < set.frame_time_s.size(); ++k) {
      text += std::string(k == 0 ? "\n" : ",\n") +
              "{\"time_s\":" + time_text(set.frame_time_s[k]) + ",\"f0_hz\":" +
              frequency_text(k < set.f0_hz.size() ? set.f0_hz[k] : 0) + "}";
    }
  }
  text += "],\n\"tracks\":[";
  bool ok = out.write(text);
  for (std::size_t t = 0; t < set.tracks.size(); ++t) {
    const Track& track = set.tracks[t];
    text = std::string(t == 0 ? "\n" : ",\n") +
           "{\"track\":" + std::to_string(t) +
           ",\"start_s\":" + time_text(track.points.front().time_s) +
           ",\"end_s\":" + time_text(track.points.back().time_s);
    if (set.harmonic) {
      text += ",\"harmonic\":" + std::to_string(track.harmonic) +
              ",\"inharmonicity_cents\":" +
              fixed_decimal(track.inharmonicity_cents, kCentsDecimals);
    }
    text += ",\"points\":[";
    for (std::size_t i = 0; i < track.points.size(); ++i) {
      const std::vector<std::string> f = point_fields(track.points[i]);
      text += i == 0 ? "\n{" : ",\n{";
      for (std::size_t c = 0; c < f.size(); ++c) {
        // JSON has no infinity: the dB of a magnitude of 0 is null there, as
        // in the spectrum's JSON.
        text += std::string(c == 0 ? "\"" : ",\"") + kPointKeys[c] +
                "\":" + (f[c] == "-inf" ? "null" : f[c]);
      }
      text += '}';
    }
    text += "]}";
    ok = out.write(text) && ok;
  }
  return out.write("]}\n") && ok;
}

bool write_tracks_sdif(ByteSink& out, const TrackSet& set) {
  // The header frame: signature, size of what follows, the format's version
  // (3) and that of its standard types (1).
  std::string text = "SDIF";
  put_i32(text, 8);
  put_i32(text, 3);
  put_i32(text, 1);
  if (set.rate > 0) text += rate_table(set.rate);
  bool ok = out.write(text);
  // The points by time, then track: the times are the frames' own doubles,
  // so equal times are equal bits.
  std::map<double, std::vector<std::pair<std::size_t, const TrackPoint*>>>
      by_time;
  for (std::size_t t = 0; t < set.tracks.size(); ++t) {
    for (const TrackPoint& p : set.tracks[t].points) {
      by_time[p.time_s].push_back({t, &p});
    }
  }
  constexpr std::int32_t kFloat64 = 0x0008;
  constexpr std::int32_t kColumns = 4;
  for (const auto& [time, rows] : by_time) {
    std::string matrix = "1TRC";
    put_i32(matrix, kFloat64);
    put_i32(matrix, static_cast<std::int32_t>(rows.size()));
    put_i32(matrix, kColumns);
    for (const auto& [t, p] : rows) {
      put_f64(matrix, static_cast<double>(t));
      put_f64(matrix, p->frequency_hz);
      put_f64(matrix, p->magnitude);
      put_f64(matrix, p->phase_deg * (kPi / 180));
    }
    // Matrices end on a multiple of 8 bytes (float64 rows always do).
    while (matrix.size() % 8 != 0) matrix += '\0';
    text = "1TRC";
    // The frame's size counts what follows the size field: time, stream ID,
    // matrix count and the matrix.
    put_i32(text, static_cast<std::int32_t>(8 + 4 + 4 + matrix.size()));
    put_f64(text, time);
    put_i32(text, 0);  // stream ID
    put_i32(text, 1);  // matrix count
    ok = out.write(text + matrix) && ok;
  }
  return ok;
}

bool write_tracks_spear(ByteSink& out, const TrackSet& set) {
  std::string text =
      "par-text-partials-format\n"
      "point-type time frequency amplitude\n"
      "partials-count " +
      std::to_string(set.tracks.size()) + "\npartials-data\n";
  bool ok = out.write(text);
  for (std::size_t t = 0; t < set.tracks.size(); ++t) {
    const Track& track = set.tracks[t];
    text = std::to_string(t) + ' ' + std::to_string(track.points.size()) + ' ' +
           time_text(track.points.front().time_s) + ' ' +
           time_text(track.points.back().time_s) + '\n';
    for (std::size_t i = 0; i < track.points.size(); ++i) {
      const TrackPoint& p = track.points[i];
      if (i > 0) text += ' ';
      text += time_text(p.time_s) + ' ' + frequency_text(p.frequency_hz) + ' ' +
              magnitude_text(p.magnitude);
    }
    text += '\n';
    ok = out.write(text) && ok;
  }
  return ok;
}

std::optional<TrackFormat> track_format_named(std::string_view name) {
  if (name == "csv") return TrackFormat::kCsv;
  if (name == "json") return TrackFormat::kJson;
  if (name == "sdif") return TrackFormat::kSdif;
  if (name == "spear") return TrackFormat::kSpear;
  return std::nullopt;
}

bool write_tracks(ByteSink& out, TrackFormat format, const TrackSet& set) {
  switch (format) {
    case TrackFormat::kCsv:
      return write_tracks_csv(out, set);
    case TrackFormat::kJson:
      return write_tracks_json(out, set);
    case TrackFormat::kSdif:
      return write_tracks_sdif(out, set);
    case TrackFormat::kSpear:
      return write_tracks_spear(out, set);
  }
  return false;
}

}  // namespace dodudov
