#include "formats/tracks_csv_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/number_text.h"
#include "formats/track_writers.h"
#include "tracks/tracker.h"

namespace dodudov {
namespace {

std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

TracksCsvReadResult fail(int line, std::string reason) {
  TracksCsvReadResult r;
  r.status = ReadStatus::kSyntaxError;
  r.line = line;
  r.reason = std::move(reason);
  return r;
}

// The line starting at offset, without its end (LF or CR LF); offset moves
// past it.
std::string_view next_line(std::string_view bytes, std::size_t& offset) {
  const std::size_t lf = bytes.find('\n', offset);
  std::string_view line =
      bytes.substr(offset, lf == std::string_view::npos ? std::string_view::npos
                                                        : lf - offset);
  offset = lf == std::string_view::npos ? bytes.size() : lf + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool looks_like_tracks_csv(std::string_view bytes) {
  if (bytes.substr(0, kTracksCsvHeader.size()) != kTracksCsvHeader) {
    return false;
  }
  std::string_view rest = bytes.substr(kTracksCsvHeader.size());
  if (rest.substr(0, 9) == ",harmonic") rest.remove_prefix(9);
  return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
}

TracksCsvReadResult parse_tracks_csv(std::string_view bytes) {
  std::size_t offset = 0;
  const std::string_view header = next_line(bytes, offset);
  TracksCsvReadResult result;
  if (header == kTracksCsvHeader) {
    result.harmonic = false;
  } else if (header.substr(0, kTracksCsvHeader.size()) == kTracksCsvHeader &&
             header.substr(kTracksCsvHeader.size()) == ",harmonic") {
    result.harmonic = true;
  } else {
    return fail(1, std::string("the header is not ") +
                       std::string(kTracksCsvHeader) + "[,harmonic]");
  }
  const std::size_t columns = result.harmonic ? 7 : 6;
  for (int line = 2; offset < bytes.size(); ++line) {
    const std::vector<std::string_view> f = split(next_line(bytes, offset));
    if (f.size() != columns) {
      return fail(line, "not " + std::to_string(columns) + " fields");
    }
    const auto track = parse_whole<std::int64_t>(f[0]);
    const std::size_t count = result.tracks.size();
    if (!track ||
        !(*track == static_cast<std::int64_t>(count) ||
          (count > 0 && *track == static_cast<std::int64_t>(count) - 1))) {
      return fail(line, "track is not the last track's number or the next");
    }
    tracks::TrackPoint p;
    const auto time = parse_real(f[1]);
    if (!time || *time < 0) return fail(line, "time_s is not a number >= 0");
    const auto frequency = parse_real(f[2]);
    if (!frequency || !(*frequency > 0)) {
      return fail(line, "frequency_hz is not a number above 0");
    }
    const auto magnitude = parse_real(f[3]);
    if (!magnitude || *magnitude < 0) {
      return fail(line, "magnitude is not a number >= 0");
    }
    const auto db = parse_real(f[4]);
    if (!db) return fail(line, "magnitude_db is not a number");
    const auto phase = parse_real(f[5]);
    if (!phase) return fail(line, "phase_deg is not a number");
    p.time_s = *time;
    p.frequency_hz = *frequency;
    p.magnitude = *magnitude;
    p.magnitude_db = *db;
    p.phase_deg = *phase;
    int harmonic = 0;
    if (result.harmonic) {
      const auto h = parse_whole<std::int64_t>(f[6]);
      if (!h || *h < 0 || *h > 1000000) {
        return fail(line, "harmonic is not a whole number >= 0");
      }
      harmonic = static_cast<int>(*h);
    }
    if (*track == static_cast<std::int64_t>(count)) {
      result.tracks.emplace_back();
      result.tracks.back().harmonic = harmonic;
    } else {
      const tracks::Track& t = result.tracks.back();
      if (p.time_s <= t.points.back().time_s) {
        return fail(line, "time_s does not ascend within the track");
      }
      if (harmonic != t.harmonic) {
        return fail(line, "harmonic changes within the track");
      }
    }
    result.tracks.back().points.push_back(p);
  }
  return result;
}

TracksCsvReadResult read_tracks_csv(std::FILE* in) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    bytes.append(buffer, n);
    if (n < sizeof buffer) break;
  }
  if (std::ferror(in)) {
    TracksCsvReadResult r;
    r.status = ReadStatus::kReadError;
    r.error_number = errno;
    return r;
  }
  return parse_tracks_csv(bytes);
}

}  // namespace dodudov
