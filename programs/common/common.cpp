#include "programs/common/common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/partial_list_reader.h"
#include "formats/partials_csv_reader.h"
#include "programs/common/prefixed_stream.h"

namespace dodudov::tools {

void complain(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

std::optional<double> parse_seconds(const std::string& word) {
  if (word.empty() || word.size() > 20 || word == ".") return std::nullopt;
  int points = 0;
  for (const char c : word) {
    if (c == '.') {
      ++points;
    } else if (c < '0' || c > '9') {
      return std::nullopt;
    }
  }
  if (points > 1) return std::nullopt;
  // Twenty characters stay far below the largest double.
  return std::strtod(word.c_str(), nullptr);
}

int flush_standard_output(const char* program) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kStatusOk;
  complain(program, std::string("cannot write standard output: ") +
                        std::strerror(errno != 0 ? errno : EIO));
  return kStatusFailure;
}

std::vector<double> PartialTable::frame_starts() const {
  std::vector<double> starts;
  for (const PartialRow& row : rows) {
    if (starts.empty() || row.time_s != starts.back()) {
      starts.push_back(row.time_s);
    }
  }
  return starts;
}

std::optional<PartialTable> load_partials(const char* program,
                                          const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    complain(program, "cannot open " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  std::optional<PartialTable> table = load_partials_from(program, path, in);
  std::fclose(in);
  return table;
}

std::optional<PartialTable> load_partials_from(const char* program,
                                               const std::string& path,
                                               std::FILE* rest) {
  // A partial list begins with ';', the CSV with its header "time_s,...",
  // maybe quoted, either maybe after a byte order mark; the first bytes,
  // read ahead and given back, tell them apart, even on a pipe.
  programs::PrefixedStream source{rest, {}, 0};
  char ahead[kUtf8Bom.size() + 1];
  source.prefix.assign(ahead, std::fread(ahead, 1, sizeof ahead, rest));
  std::FILE* in = std::ferror(rest) ? nullptr : programs::open_prefixed(source);
  if (in == nullptr) {
    complain(program, "cannot read " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  const std::string_view start = without_bom(source.prefix);
  PartialTable table;
  table.csv = start.starts_with('t') || start.starts_with('"');
  ReadStatus status = ReadStatus::kOk;
  int error_number = 0;
  int line = 0;
  std::string reason;
  if (table.csv) {
    PartialsCsvReadResult result = read_partials_csv(in);
    status = result.status;
    error_number = result.error_number;
    line = result.line;
    reason = std::move(result.reason);
    table.magnitude_mode = result.magnitude_mode;
    table.rows = std::move(result.rows);
  } else {
    PartialListReadResult result = read_partial_list(in);
    status = result.status;
    error_number = result.error_number;
    line = result.line;
    reason = std::move(result.reason);
    table.rows.reserve(result.partials.size());
    for (const Partial& p : result.partials) {
      PartialRow row;
      row.frequency_hz = p.frequency;
      row.level = p.level;
      table.rows.push_back(row);
    }
  }
  std::fclose(in);
  switch (status) {
    case ReadStatus::kOk:
      return table;
    case ReadStatus::kReadError:
      complain(program,
               "cannot read " + path + ": " + std::strerror(error_number));
      break;
    case ReadStatus::kSyntaxError:
      complain(program, path + ":" + std::to_string(line) +
                            (table.csv ? ": not a partials CSV: "
                                       : ": not a partial list: ") +
                            reason);
      break;
  }
  return std::nullopt;
}

}  // namespace dodudov::tools
