#include "formats/tracks_csv_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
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

// Takes the lines one by one, each without its LF; the first fault is kept
// and ends the parse.
class Parser {
 public:
  explicit Parser(const TracksCsvLimits& limits) : limits_(limits) {}

  // Returns false once a fault is found.
  bool line(std::string_view text, bool ended) {
    ++line_;
    read_ += static_cast<std::int64_t>(text.size()) + (ended ? 1 : 0);
    if (text.size() > limits_.line_bytes) {
      return fail("line longer than " + std::to_string(limits_.line_bytes) +
                  " bytes");
    }
    if (read_ > limits_.total_bytes) {
      return fail("the file passes " + std::to_string(limits_.total_bytes) +
                  " bytes, the most that is read");
    }
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return line_ == 1 ? header(without_bom(text)) : row(text);
  }

  TracksCsvReadResult finish() {
    // An empty file has its header line, empty.
    if (result_.ok() && line_ == 0) line({}, false);
    return std::move(result_);
  }

 private:
  bool fail(std::string reason) {
    result_.status = ReadStatus::kSyntaxError;
    result_.line = line_;
    result_.reason = std::move(reason);
    result_.tracks.clear();
    return false;
  }

  bool header(std::string_view text) {
    if (text == kTracksCsvHeader) {
      result_.harmonic = false;
    } else if (text.substr(0, kTracksCsvHeader.size()) == kTracksCsvHeader &&
               text.substr(kTracksCsvHeader.size()) == ",harmonic") {
      result_.harmonic = true;
    } else {
      return fail(std::string("the header is not ") +
                  std::string(kTracksCsvHeader) + "[,harmonic]");
    }
    return true;
  }

  bool row(std::string_view text) {
    const std::size_t columns = result_.harmonic ? 7 : 6;
    const std::vector<std::string_view> f = split(text);
    if (f.size() != columns) {
      return fail("not " + std::to_string(columns) + " fields");
    }
    const auto track = parse_whole<std::int64_t>(f[0]);
    std::vector<tracks::Track>& tracks = result_.tracks;
    const std::size_t count = tracks.size();
    if (!track ||
        !(*track == static_cast<std::int64_t>(count) ||
          (count > 0 && *track == static_cast<std::int64_t>(count) - 1))) {
      return fail("track is not the last track's number or the next");
    }
    tracks::TrackPoint p;
    const auto time = parse_real(f[1]);
    if (!time || *time < 0) return fail("time_s is not a number >= 0");
    const auto frequency = parse_real(f[2]);
    if (!frequency || !(*frequency > 0)) {
      return fail("frequency_hz is not a number above 0");
    }
    const auto magnitude = parse_real(f[3]);
    if (!magnitude || *magnitude < 0) {
      return fail("magnitude is not a number >= 0");
    }
    // The dB of a magnitude of 0, as the writers of spectra write it too.
    const auto db = f[4] == "-inf" ? -std::numeric_limits<double>::infinity()
                                   : parse_real(f[4]);
    if (!db) return fail("magnitude_db is not a number");
    const auto phase = parse_real(f[5]);
    if (!phase) return fail("phase_deg is not a number");
    p.time_s = *time;
    p.frequency_hz = *frequency;
    p.magnitude = *magnitude;
    p.magnitude_db = *db;
    p.phase_deg = *phase;
    int harmonic = 0;
    if (result_.harmonic) {
      const auto h = parse_whole<std::int64_t>(f[6]);
      if (!h || *h < 0 || *h > 1000000) {
        return fail("harmonic is not a whole number in 0..1000000");
      }
      harmonic = static_cast<int>(*h);
    }
    if (*track == static_cast<std::int64_t>(count)) {
      tracks.emplace_back();
      tracks.back().harmonic = harmonic;
    } else {
      const tracks::Track& t = tracks.back();
      if (p.time_s <= t.points.back().time_s) {
        return fail("time_s does not ascend within the track");
      }
      if (harmonic != t.harmonic) {
        return fail("harmonic changes within the track");
      }
    }
    tracks.back().points.push_back(p);
    return true;
  }

  TracksCsvLimits limits_;
  int line_ = 0;
  std::int64_t read_ = 0;  // bytes taken, line ends included
  TracksCsvReadResult result_;
};

}  // namespace

bool looks_like_tracks_csv(std::string_view bytes) {
  bytes = without_bom(bytes);
  if (bytes.substr(0, kTracksCsvHeader.size()) != kTracksCsvHeader) {
    return false;
  }
  std::string_view rest = bytes.substr(kTracksCsvHeader.size());
  if (rest.substr(0, 9) == ",harmonic") rest.remove_prefix(9);
  return rest.empty() || rest[0] == '\n' || rest.substr(0, 2) == "\r\n";
}

std::string_view other_format_of(std::string_view bytes) {
  bytes = without_bom(bytes);
  if (bytes.starts_with("{\"harmonic\":")) return "a tracks JSON";
  if (bytes.starts_with("{\"input\":")) return "a partials JSON";
  if (bytes.starts_with("{") || bytes.starts_with("[")) return "JSON";
  if (bytes.starts_with("SDIF")) return "an SDIF file";
  if (bytes.starts_with("par-text-")) return "SPEAR text";
  return {};
}

TracksCsvReadResult parse_tracks_csv(std::string_view bytes,
                                     const TracksCsvLimits& limits) {
  Parser parser(limits);
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const bool ended = lf != std::string_view::npos;
    if (!parser.line(bytes.substr(0, lf), ended)) break;
    bytes.remove_prefix(ended ? lf + 1 : bytes.size());
  }
  return parser.finish();
}

TracksCsvReadResult read_tracks_csv(std::FILE* in,
                                    const TracksCsvLimits& limits) {
  Parser parser(limits);
  // The start of a line that the last block did not end; it never grows
  // much past the longest line taken.
  std::string pending;
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, in);
    if (n == 0) {
      if (std::ferror(in)) {
        TracksCsvReadResult r;
        r.status = ReadStatus::kReadError;
        r.error_number = errno;
        return r;
      }
      if (!pending.empty()) parser.line(pending, false);
      break;
    }
    std::string_view block(buffer, n);
    bool ok = true;
    std::size_t lf = block.find('\n');
    while (ok && lf != std::string_view::npos) {
      if (pending.empty()) {
        ok = parser.line(block.substr(0, lf), true);
      } else {
        pending.append(block.substr(0, lf));
        ok = parser.line(pending, true);
        pending.clear();
      }
      block.remove_prefix(lf + 1);
      lf = block.find('\n');
    }
    if (!ok) break;
    pending.append(block);
    // A line already too long is a fault now, not once it ends.
    if (pending.size() > limits.line_bytes) {
      parser.line(pending, false);
      break;
    }
  }
  return parser.finish();
}

}  // namespace dodudov
