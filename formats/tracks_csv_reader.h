// Reader of the tracks CSV that write_tracks_csv writes, for dodudov-synth.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/partial_list_reader.h"
#include "tracks/tracker.h"

namespace dodudov {

// How much of a tracks CSV is read. No row that write_tracks_csv writes
// comes near the line's bound (five numbers of at most 330 characters,
// however large). The file's bound keeps an endless stream from taking the
// memory: its points take about twice as much again; it must stay below
// 2^31, so that the lines can be counted.
struct TracksCsvLimits {
  std::size_t line_bytes = 4096;  // before the LF, a CR counted
  std::int64_t total_bytes = std::int64_t{1} << 30;  // the whole file
};

struct TracksCsvReadResult {
  ReadStatus status = ReadStatus::kOk;
  bool harmonic = false;              // the header has the harmonic column
  std::vector<tracks::Track> tracks;  // numbered as in the file; frame is 0
  int line = 0;                       // 1-based line of a syntax error
  std::string reason;                 // what is wrong there, in a few words
  int error_number = 0;               // errno of a read error
  bool ok() const { return status == ReadStatus::kOk; }
};

// Whether bytes begin with the tracks CSV's header row (with or without the
// harmonic column), which tells it from the other inputs of the synth.
bool looks_like_tracks_csv(std::string_view bytes);

// What another file of tracks or partials that bytes begin like is called,
// for a refusal that says what was given: "a tracks JSON", "a partials
// JSON", "JSON", "an SDIF file" or "SPEAR text"; empty for none of them.
std::string_view other_format_of(std::string_view bytes);

// Accepts the header row, then rows of plain fields (no quoting):
// track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg[,harmonic].
// Tracks are numbered from 0 and come one after the other, each with at least
// one row, times ascending strictly within a track; time_s >= 0,
// frequency_hz > 0, magnitude >= 0, every number finite but magnitude_db,
// which is "-inf" for a magnitude of 0; harmonic a whole number 0..1000000,
// the same on all of a track's rows. Lines end in LF or CR LF; the last may
// end without. A byte order mark before the header is skipped. A longer line
// or file than limits allow is a fault.
TracksCsvReadResult parse_tracks_csv(std::string_view bytes,
                                     const TracksCsvLimits& limits = {});

// The same from a stream, read a block at a time up to the first fault or
// its end, so that only the points are held; the stream is not closed.
TracksCsvReadResult read_tracks_csv(std::FILE* in,
                                    const TracksCsvLimits& limits = {});

}  // namespace dodudov
