#include "formats/partials_csv_reader.h"

#include <array>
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

#include "engine/constants.h"
#include "formats/number_text.h"

namespace dodudov {
namespace {

// Files of the first seven columns stay readable; the magnitude mode's dB
// and refinement came later.
constexpr std::size_t kOldColumns = 7;
constexpr std::size_t kColumns = 9;
const std::array<std::string_view, kColumns> kNames = {
    "time_s", "frequency_hz", "level",        "magnitude", "phase_deg",
    "sine",   "quadrature",   "magnitude_db", "refined"};

// No valid field comes near this; a longer one (binary data, a wrong file)
// is refused before it is buffered whole.
constexpr std::size_t kMaxFieldLength = 64;

// Takes the text one character at a time, splitting it into fields and rows
// as RFC 4180 does; the first fault is kept and ends the parse.
class Parser {
 public:
  // Returns false once a fault is found.
  bool feed(char c) {
    switch (state_) {
      case State::kFieldStart:
        if (c == '"') {
          state_ = State::kQuoted;
          return true;
        }
        return unquoted(c);
      case State::kUnquoted:
        if (c == '"') {
          return fail(row_line_, "quote inside an unquoted field");
        }
        return unquoted(c);
      case State::kQuoted:
        if (c == '"') {
          state_ = State::kQuoteInQuoted;
          return true;
        }
        if (c == '\n') ++line_;
        return append(c);
      case State::kQuoteInQuoted:
        if (c == '"') {
          state_ = State::kQuoted;
          return append(c);
        }
        if (c != ',' && c != '\r' && c != '\n') {
          return fail(row_line_, "text after the closing quote of a field");
        }
        return unquoted(c);
      case State::kCarriageReturn:
        if (c != '\n') return fail(row_line_, "CR without LF");
        return end_row();
    }
    return false;
  }

  PartialsCsvReadResult finish() {
    if (result_.ok()) {
      if (state_ == State::kQuoted) {
        fail(row_line_, "file ends inside a quoted field");
      } else if (state_ == State::kCarriageReturn) {
        fail(row_line_, "CR without LF");
      } else if (state_ != State::kFieldStart || !fields_.empty()) {
        end_row();  // the last row, without a line end
      }
      if (result_.ok() && rows_seen_ == 0) fail(1, "empty file");
    }
    return std::move(result_);
  }

  bool fail(int line, std::string reason) {
    if (result_.ok()) {
      result_.status = ReadStatus::kSyntaxError;
      result_.line = line;
      result_.reason = std::move(reason);
      result_.rows.clear();
    }
    return false;
  }

  int line() const { return line_; }

 private:
  enum class State {
    kFieldStart,
    kUnquoted,
    kQuoted,
    kQuoteInQuoted,
    kCarriageReturn
  };

  // A character outside quotes: a separator, a line end, or field text.
  bool unquoted(char c) {
    switch (c) {
      case ',':
        state_ = State::kFieldStart;
        return end_field();
      case '\r':
        state_ = State::kCarriageReturn;
        return true;
      case '\n':
        return end_row();
      default:
        state_ = State::kUnquoted;
        return append(c);
    }
  }

  bool append(char c) {
    if (field_.size() == kMaxFieldLength) {
      return fail(row_line_,
                  "field " + std::to_string(fields_.size() + 1) + " too long");
    }
    field_.push_back(c);
    return true;
  }

  bool end_field() {
    // The header may have nine; rows as many as it has.
    const std::size_t most = rows_seen_ == 0 ? kColumns : columns_;
    if (fields_.size() == most) {
      return fail(row_line_, "more than " + std::to_string(most) + " fields");
    }
    fields_.push_back(std::move(field_));
    field_.clear();
    return true;
  }

  bool end_row() {
    if (!end_field()) return false;
    ++line_;
    const bool ok = rows_seen_ == 0 ? header() : row();
    ++rows_seen_;
    fields_.clear();
    state_ = State::kFieldStart;
    row_line_ = line_;
    return ok;
  }

  bool header() {
    columns_ = fields_.size();
    bool same = columns_ == kColumns || columns_ == kOldColumns;
    for (std::size_t i = 0; same && i < columns_; ++i) {
      same = fields_[i] == kNames[i];
    }
    if (!same) {
      return fail(row_line_, "expected the header \"" +
                                 std::string(kPartialsCsvHeader) + "\"");
    }
    return true;
  }

  bool row() {
    if (fields_.size() != columns_) {
      return fail(row_line_, "expected " + std::to_string(columns_) +
                                 " fields, found " +
                                 std::to_string(fields_.size()));
    }
    // The old layout has no dB or refinement: read as empty.
    fields_.resize(kColumns);
    PartialRow r;
    const auto time = parse_real(fields_[0]);
    if (!time || *time < 0) {
      return fail(row_line_, "time_s is not a number of seconds, 0 or more");
    }
    r.time_s = *time;
    const auto frequency = parse_real(fields_[1]);
    if (!frequency || !(*frequency > 0) || *frequency > kHighestCsvFrequency) {
      return fail(row_line_, "frequency_hz is not a number above 0, at most " +
                                 std::to_string(kHighestCsvFrequency));
    }
    r.frequency_hz = *frequency;
    const bool magnitude_mode = !fields_[3].empty();
    // An averaged spectrum has no integer sums: both empty.
    const bool sums = !fields_[5].empty() || !magnitude_mode;
    const int given = static_cast<int>(!fields_[3].empty()) +
                      static_cast<int>(!fields_[4].empty()) +
                      static_cast<int>(!fields_[6].empty() || !sums);
    if (given != 0 && given != 3) {
      return fail(row_line_,
                  "magnitude, phase_deg and quadrature must be all empty "
                  "(sine mode) or all given");
    }
    if (sums) {
      const auto sine = parse_whole<std::int64_t>(fields_[5]);
      if (!sine) return fail(row_line_, "sine is not a whole number");
      r.sine = *sine;
    } else if (!fields_[6].empty()) {
      return fail(row_line_, "quadrature without sine");
    }
    if (!magnitude_mode && (!fields_[7].empty() || !fields_[8].empty())) {
      return fail(row_line_, "magnitude_db or refined in a sine-mode row");
    }
    if (result_.rows.empty()) {
      result_.magnitude_mode = magnitude_mode;
    } else if (magnitude_mode != result_.magnitude_mode) {
      return fail(row_line_, magnitude_mode
                                 ? "a magnitude row in a sine-mode file"
                                 : "a sine-mode row in a magnitude file");
    }
    const int lowest_level = magnitude_mode ? 0 : -127;
    const auto level = parse_whole<std::int64_t>(fields_[2]);
    if (!level || *level < lowest_level || *level > 127) {
      return fail(row_line_, magnitude_mode
                                 ? "level is not a whole number in 0..127"
                                 : "level is not a whole number in -127..127");
    }
    r.level = static_cast<int>(*level);
    if (magnitude_mode) {
      const auto magnitude = parse_real(fields_[3]);
      if (!magnitude || *magnitude < 0) {
        return fail(row_line_, "magnitude is not a number, 0 or more");
      }
      r.magnitude = *magnitude;
      const auto phase = parse_real(fields_[4]);
      if (!phase || *phase < -180 || *phase > 180) {
        return fail(row_line_, "phase_deg is not a number in -180..180");
      }
      r.phase_deg = *phase;
      if (sums) {
        const auto quadrature = parse_whole<std::int64_t>(fields_[6]);
        if (!quadrature) {
          return fail(row_line_, "quadrature is not a whole number");
        }
        r.quadrature = *quadrature;
      }
      if (fields_[7] == "-inf") {
        // A magnitude of 0, listed with --min-db -inf.
        r.magnitude_db = -std::numeric_limits<double>::infinity();
      } else if (!fields_[7].empty()) {
        const auto db = parse_real(fields_[7]);
        if (!db || *db > 0) {
          return fail(row_line_, "magnitude_db is not a number, 0 or less");
        }
        r.magnitude_db = *db;
      } else if (columns_ == kColumns) {
        return fail(row_line_, "magnitude_db is missing");
      }
      if (!fields_[8].empty()) {
        if (fields_[8] != "0" && fields_[8] != "1") {
          return fail(row_line_, "refined is not 0 or 1");
        }
        r.refined = fields_[8] == "1";
      }
    }
    if (!result_.rows.empty()) {
      const PartialRow& last = result_.rows.back();
      if (r.time_s < last.time_s) {
        return fail(row_line_, "time_s goes back");
      }
      if (r.time_s == last.time_s && r.frequency_hz <= last.frequency_hz) {
        return fail(row_line_, "frequencies are not in ascending order");
      }
    }
    result_.rows.push_back(r);
    return true;
  }

  State state_ = State::kFieldStart;
  int line_ = 1;      // the line the next character is on
  int row_line_ = 1;  // the line the current row began on
  int rows_seen_ = 0;
  std::string field_;
  std::vector<std::string> fields_;
  std::size_t columns_ = 0;
  PartialsCsvReadResult result_;
};

}  // namespace

PartialsCsvReadResult parse_partials_csv(std::string_view bytes) {
  Parser parser;
  for (const char c : without_bom(bytes)) {
    if (!parser.feed(c)) break;
  }
  return parser.finish();
}

PartialsCsvReadResult read_partials_csv(std::FILE* in) {
  Parser parser;
  // The bytes of a byte order mark seen so far at the start: held back, and
  // given to the parser after all if the mark is not completed.
  std::size_t held = 0;
  bool start = true;
  const auto give_held = [&] {
    bool ok = true;
    for (std::size_t i = 0; ok && i < held; ++i) ok = parser.feed(kUtf8Bom[i]);
    start = false;
    return ok;
  };
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        PartialsCsvReadResult result;
        result.status = ReadStatus::kReadError;
        result.error_number = errno;
        return result;
      }
      if (start) give_held();
      break;
    }
    if (start) {
      if (static_cast<char>(c) == kUtf8Bom[held]) {
        if (++held == kUtf8Bom.size()) start = false;
        continue;
      }
      if (!give_held()) break;
    }
    if (!parser.feed(static_cast<char>(c))) break;
  }
  return parser.finish();
}

}  // namespace dodudov
