#include "programs/dodudov-plot/input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include "formats/partial_list_reader.h"
#include "formats/partials_csv_reader.h"
#include "programs/common/prefixed_stream.h"
#include "programs/common/same_file.h"
#include "programs/dodudov-plot/arguments.h"

namespace dodudov::plot {
namespace {

using programs::open_prefixed;
using programs::PrefixedStream;
using tools::complain;

// Enough of a file's start for either CSV's header row, all quoted.
constexpr std::size_t kLookahead = 256;

// Whether the first line is the partials CSV's header with the dB column,
// its fields maybe quoted.
bool has_db_column(std::string_view prefix) {
  std::string line(prefix.substr(0, prefix.find('\n')));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::erase(line, '"');
  return line == kPartialsCsvHeader;
}

// Says why path cannot be read (errno), then closes in.
std::optional<Input> cannot_read(const std::string& path, std::FILE* in) {
  complain(kProgram, "cannot read " + path + ": " + std::strerror(errno));
  std::fclose(in);
  return std::nullopt;
}

// The file at path, unless it cannot be opened or output would write over
// it, which is said.
std::FILE* open_input(const std::string& path, const std::string& output) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    complain(kProgram, "cannot open " + path + ": " + std::strerror(errno));
    return nullptr;
  }
  if (tools::writes_over_input(fileno(in), path, output,
                               tools::Dash::kFileName)) {
    std::fclose(in);
    complain(kProgram, tools::input_file_refusal(output));
    return nullptr;
  }
  return in;
}

// The tracks CSV of a stream whose start is read ahead, which is closed.
std::optional<Input> load_tracks(const std::string& path,
                                 PrefixedStream& source) {
  std::FILE* whole = open_prefixed(source);
  if (whole == nullptr) return cannot_read(path, source.rest);
  Input input;
  input.is_tracks = true;
  input.tracks = read_tracks_csv(whole);
  std::fclose(whole);
  std::fclose(source.rest);
  if (input.tracks.status == ReadStatus::kReadError) {
    complain(kProgram, "cannot read " + path + ": " +
                           std::strerror(input.tracks.error_number));
    return std::nullopt;
  }
  if (!input.tracks.ok()) {
    complain(kProgram, path + ":" + std::to_string(input.tracks.line) +
                           ": not a tracks CSV: " + input.tracks.reason);
    return std::nullopt;
  }
  return input;
}

// The partial list or partials CSV of a stream whose start is read ahead,
// which is closed.
std::optional<Input> load_table(const std::string& path,
                                PrefixedStream& source) {
  Input input;
  input.db = has_db_column(without_bom(source.prefix));
  std::FILE* memory = open_prefixed(source);
  if (memory == nullptr) return cannot_read(path, source.rest);
  std::optional<tools::PartialTable> table =
      tools::load_partials_from(kProgram, path, memory);
  std::fclose(memory);
  std::fclose(source.rest);
  if (!table) return std::nullopt;
  input.table = std::move(*table);
  // Sine-mode rows have no dB, whatever the header.
  input.db = input.db && input.table.magnitude_mode;
  return input;
}

}  // namespace

std::optional<Input> load_input(const std::string& path,
                                const std::string& output) {
  std::FILE* in = open_input(path, output);
  if (in == nullptr) return std::nullopt;
  PrefixedStream source{in, {}, 0};
  char ahead[kLookahead];
  source.prefix.assign(ahead, std::fread(ahead, 1, sizeof ahead, in));
  if (std::ferror(in)) return cannot_read(path, in);
  if (looks_like_tracks_csv(source.prefix)) return load_tracks(path, source);
  // Files of tracks or partials in the other formats are named, rather than
  // refused as a partial list that they are not.
  if (const std::string_view other = other_format_of(source.prefix);
      !other.empty()) {
    std::fclose(in);
    complain(kProgram, path + ": " + std::string(other) +
                           ", which dodudov-plot does not read; it reads a "
                           "tracks CSV, a partials CSV or a partial list");
    return std::nullopt;
  }
  return load_table(path, source);
}

double highest_frequency(const Input& input) {
  double highest = 0;
  if (input.is_tracks) {
    for (const tracks::Track& track : input.tracks.tracks) {
      for (const tracks::TrackPoint& p : track.points) {
        highest = std::max(highest, p.frequency_hz);
      }
    }
    return highest;
  }
  for (const PartialRow& row : input.table.rows) {
    highest = std::max(highest, row.frequency_hz);
  }
  return highest;
}

}  // namespace dodudov::plot
