// Reader of the tracks CSV that write_tracks_csv writes, for dodudov-synth.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/partial_list_reader.h"
#include "tracks/tracker.h"

namespace dodudov {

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

// Accepts the header row, then rows of plain fields (no quoting):
// track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg[,harmonic].
// Tracks are numbered from 0 and come one after the other, each with at least
// one row, times ascending strictly within a track; time_s >= 0,
// frequency_hz > 0, magnitude >= 0, every number finite, harmonic a whole
// number >= 0, the same on all of a track's rows. Lines end in LF or CR LF;
// the last may end without.
TracksCsvReadResult parse_tracks_csv(std::string_view bytes);

// The same from a stream, read to its end; the stream is not closed.
TracksCsvReadResult read_tracks_csv(std::FILE* in);

}  // namespace dodudov
