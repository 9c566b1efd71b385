#include "formats/partial_list_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/constants.h"

namespace dodudov {
namespace {

// No valid line comes near this; a longer one (binary data, a wrong file) is
// refused before it is buffered whole.
constexpr std::size_t kMaxLineLength = 256;

// A decimal integer as the writer prints it: optional '-', no '+', no
// leading zeros, no "-0".
std::optional<int> parse_int(std::string_view word, int low, int high) {
  const std::string_view digits =
      !word.empty() && word[0] == '-' ? word.substr(1) : word;
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  if (digits[0] == '0' && (digits.size() > 1 || word[0] == '-')) {
    return std::nullopt;
  }
  int value = 0;
  std::from_chars(word.data(), word.data() + word.size(), value);
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Checks the lines one by one; the first fault is kept and ends the check.
class Parser {
 public:
  // Returns false once a fault is found.
  bool line(std::string_view text, bool ended) {
    ++number_;
    if (!ended && text != "#eof") {
      return fail(number_, "file ends inside a line");
    }
    switch (state_) {
      case State::kComment:
        if (text.empty() || text[0] != ';') {
          return fail(number_, "expected the comment line beginning with ';'");
        }
        state_ = State::kHeader;
        return true;
      case State::kHeader: {
        constexpr std::string_view kTag = "#header ";
        const auto n = text.starts_with(kTag)
                           ? parse_int(text.substr(kTag.size()), 0, kEntryCount)
                           : std::nullopt;
        if (!n) return fail(number_, "expected \"#header N\", N in 0..11006");
        expected_ = *n;
        state_ = State::kData;
        return true;
      }
      case State::kData:
        if (text != "#data") return fail(number_, "expected \"#data\"");
        state_ = expected_ == 0 ? State::kBlank : State::kEntries;
        return true;
      case State::kEntries:
        if (text.empty()) {
          return fail(number_, "#header says " + std::to_string(expected_) +
                                   " data lines, found " +
                                   std::to_string(result_.partials.size()));
        }
        if (!entry(text)) return false;
        if (static_cast<int>(result_.partials.size()) == expected_) {
          state_ = State::kBlank;
        }
        return true;
      case State::kBlank:
        if (!text.empty()) {
          if (text[0] >= '0' && text[0] <= '9') {
            return fail(number_, "more data lines than #header says (" +
                                     std::to_string(expected_) + ")");
          }
          return fail(number_, "expected an empty line after the data");
        }
        state_ = State::kEof;
        return true;
      case State::kEof:
        if (text != "#eof") return fail(number_, "expected \"#eof\"");
        state_ = State::kDone;
        return true;
      case State::kDone:
        return fail(number_, "text after \"#eof\"");
    }
    return false;
  }

  PartialListReadResult finish() {
    if (result_.ok() && state_ != State::kDone) {
      const int next = number_ + 1;
      switch (state_) {
        case State::kComment:
          fail(next, "empty file");
          break;
        case State::kEntries:
          fail(next,
               "end of file after " + std::to_string(result_.partials.size()) +
                   " data lines, #header says " + std::to_string(expected_));
          break;
        default:
          fail(next, "missing \"#eof\"");
          break;
      }
    }
    return std::move(result_);
  }

  bool fail(int line, std::string reason) {
    if (result_.ok()) {
      result_.status = ReadStatus::kSyntaxError;
      result_.line = line;
      result_.reason = std::move(reason);
      result_.partials.clear();
    }
    return false;
  }

  int lines() const { return number_; }

 private:
  enum class State { kComment, kHeader, kData, kEntries, kBlank, kEof, kDone };

  bool entry(std::string_view text) {
    const std::size_t first = text.find(' ');
    const std::size_t second =
        first == std::string_view::npos ? first : text.find(' ', first + 1);
    if (second == std::string_view::npos || text.substr(second) != " s") {
      return fail(number_, "expected a data line \"FREQ LEVEL s\"");
    }
    const auto frequency =
        parse_int(text.substr(0, first), kLowestFrequency, kHighestFrequency);
    if (!frequency) {
      return fail(number_, "frequency is not a whole number in 20..11025");
    }
    const auto level =
        parse_int(text.substr(first + 1, second - first - 1), -127, 127);
    if (!level)
      return fail(number_, "level is not a whole number in -127..127");
    if (!result_.partials.empty() &&
        *frequency <= result_.partials.back().frequency) {
      return fail(number_, "frequencies are not in ascending order");
    }
    result_.partials.push_back({*frequency, *level});
    return true;
  }

  State state_ = State::kComment;
  int number_ = 0;
  int expected_ = 0;
  PartialListReadResult result_;
};

// Strips the CR of a CR LF end; a CR anywhere else is a fault of the line.
bool take_line(Parser& parser, std::string_view text, bool ended) {
  if (text.size() > kMaxLineLength) {
    return parser.fail(parser.lines() + 1, "line too long");
  }
  if (ended && !text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.find('\r') != std::string_view::npos) {
    return parser.fail(parser.lines() + 1, "stray CR in the line");
  }
  return parser.line(text, ended);
}

}  // namespace

PartialListReadResult parse_partial_list(std::string_view bytes) {
  Parser parser;
  bytes = without_bom(bytes);
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const bool ended = end != std::string_view::npos;
    if (!take_line(parser, bytes.substr(0, end), ended)) break;
    bytes.remove_prefix(ended ? end + 1 : bytes.size());
  }
  return parser.finish();
}

PartialListReadResult read_partial_list(std::FILE* in) {
  Parser parser;
  std::string text;
  bool first = true;  // a byte order mark may still come
  for (;;) {
    const int c = std::getc(in);
    if (c == EOF) {
      if (std::ferror(in)) {
        PartialListReadResult result;
        result.status = ReadStatus::kReadError;
        result.error_number = errno;
        return result;
      }
      if (!text.empty()) take_line(parser, text, false);
      break;
    }
    if (c == '\n') {
      if (!take_line(parser, text, true)) break;
      text.clear();
      first = false;
    } else if (text.size() == kMaxLineLength) {
      parser.fail(parser.lines() + 1, "line too long");
      break;
    } else {
      text.push_back(static_cast<char>(c));
      if (first && text.size() == kUtf8Bom.size()) {
        if (text == kUtf8Bom) text.clear();
        first = false;
      }
    }
  }
  return parser.finish();
}

}  // namespace dodudov
