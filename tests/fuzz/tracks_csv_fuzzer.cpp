// The tracks CSV reader on any bytes: what is accepted keeps the format's
// promises, and reads back the same when written out again in full
// precision.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/track_writers.h"
#include "formats/tracks_csv_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using dodudov::TracksCsvReadResult;
using dodudov::tracks::TrackPoint;

bool same_tracks(const TracksCsvReadResult& a, const TracksCsvReadResult& b) {
  if (a.tracks.size() != b.tracks.size() || a.harmonic != b.harmonic) {
    return false;
  }
  for (std::size_t t = 0; t < a.tracks.size(); ++t) {
    const auto& x = a.tracks[t];
    const auto& y = b.tracks[t];
    if (x.points.size() != y.points.size() || x.harmonic != y.harmonic) {
      return false;
    }
    for (std::size_t i = 0; i < x.points.size(); ++i) {
      const TrackPoint& p = x.points[i];
      const TrackPoint& q = y.points[i];
      if (p.time_s != q.time_s || p.frequency_hz != q.frequency_hz ||
          p.magnitude != q.magnitude || p.magnitude_db != q.magnitude_db ||
          p.phase_deg != q.phase_deg) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const TracksCsvReadResult r = dodudov::parse_tracks_csv(bytes);
  if (!r.ok()) {
    DODUDOV_FUZZ_CHECK(r.line >= 1 && !r.reason.empty(),
                       "a fault without its line or reason");
    return 0;
  }
  DODUDOV_FUZZ_CHECK(dodudov::looks_like_tracks_csv(bytes),
                     "accepted without its header");
  std::string again(dodudov::kTracksCsvHeader);
  again += r.harmonic ? ",harmonic\n" : "\n";
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    const auto& track = r.tracks[t];
    DODUDOV_FUZZ_CHECK(!track.points.empty(), "track %zu is empty", t);
    for (std::size_t i = 0; i < track.points.size(); ++i) {
      const TrackPoint& p = track.points[i];
      DODUDOV_FUZZ_CHECK(
          std::isfinite(p.time_s) && p.time_s >= 0 &&
              std::isfinite(p.frequency_hz) && p.frequency_hz > 0 &&
              std::isfinite(p.magnitude) && p.magnitude >= 0 &&
              std::isfinite(p.magnitude_db) && std::isfinite(p.phase_deg),
          "track %zu point %zu out of range", t, i);
      DODUDOV_FUZZ_CHECK(i == 0 || p.time_s > track.points[i - 1].time_s,
                         "track %zu point %zu out of order", t, i);
      char line[300];
      std::snprintf(line, sizeof line, "%zu,%.17g,%.17g,%.17g,%.17g,%.17g", t,
                    p.time_s, p.frequency_hz, p.magnitude, p.magnitude_db,
                    p.phase_deg);
      again += line;
      if (r.harmonic) {
        again += ',';
        again += std::to_string(track.harmonic);
      }
      again += '\n';
    }
  }
  const TracksCsvReadResult back = dodudov::parse_tracks_csv(again);
  DODUDOV_FUZZ_CHECK(back.ok() && same_tracks(back, r),
                     "does not read back: %d: %s", back.line,
                     back.reason.c_str());
  return 0;
}
