// Writers of partial tracks: CSV, JSON, SDIF (1TRC) and SPEAR's text
// partials, each described byte for byte in docs/tracks.md. Numbers in text
// have one fixed format each (std::to_chars, no locale, never "-0"), so the
// bytes are the same on every platform:
//   time_s 6 decimals, frequency_hz 4, magnitude 9, magnitude_db 3,
//   phase_deg 3, inharmonicity_cents 3, f0_hz 4; track and harmonic whole.
// Every writer returns false if any write failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "formats/byte_sink.h"
#include "tracks/tracker.h"

namespace dodudov {

inline constexpr std::string_view kTracksCsvHeader =
    "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg";

// The header row (with ",harmonic" in harmonic mode), then one row per
// point: tracks in their order, numbered from 0, each point in time order.
// LF line ends.
bool write_tracks_csv(ByteSink& out, const tracks::TrackSet& set);

// One JSON object: harmonic, frames (in harmonic mode, each frame's time and
// f0) and tracks, each with its number, start and end, its harmonic and
// inharmonicity in harmonic mode, and its points with the CSV's keys.
bool write_tracks_json(ByteSink& out, const tracks::TrackSet& set);

// SDIF: the header frame; when set.rate is known (above 0), a 1NVT frame
// whose name-value table says SampleRate; then a 1TRC frame for every time
// at which some track has a point, holding one 1TRC matrix of float64 rows
// (index, frequency, amplitude, phase in radians), one per such track.
// Big-endian.
bool write_tracks_sdif(ByteSink& out, const tracks::TrackSet& set);

// SPEAR's par-text-partials-format, as its File > Export Format > Text -
// Partials writes it.
bool write_tracks_spear(ByteSink& out, const tracks::TrackSet& set);

// One of the writers by its format, for a program's --format option.
enum class TrackFormat { kCsv, kJson, kSdif, kSpear };

// "csv", "json", "sdif" or "spear"; nothing for any other name.
std::optional<TrackFormat> track_format_named(std::string_view name);

bool write_tracks(ByteSink& out, TrackFormat format,
                  const tracks::TrackSet& set);

}  // namespace dodudov
