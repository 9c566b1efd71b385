// The options' numbers where people read them: the manual page, the help,
// the Python docs, the public header, the guides and the page, each held to
// tracks/option_limits.h, and the program's range messages made from it.
#include "tracks/option_limits.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace dodudov {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;

// How a source writes a minus: groff needs "\-".
enum class Minus { kPlain, kGroff };

// Every "{name.field}" of text in the source's words: field low, high or
// default, as the table has it.
std::string filled(std::string text, Minus minus) {
  for (const tracks::OptionLimit& l : tracks::kOptionLimits) {
    for (const auto& [field, value] : std::map<std::string, double>{
             {"low", l.low}, {"high", l.high}, {"default", l.fallback}}) {
      std::string number = tracks::limit_text(value);
      if (minus == Minus::kGroff && number[0] == '-')
        number = std::string("\\").append(number);
      std::string token(1, '{');
      token.append(l.name).append(1, '.').append(field).append(1, '}');
      for (std::size_t at; (at = text.find(token)) != std::string::npos;) {
        text.replace(at, token.size(), number);
      }
    }
  }
  EXPECT_EQ(text.find('{'), std::string::npos) << "unknown field in " << text;
  return text;
}

// Line breaks, a comment's slashes after them and runs of blanks as one
// space, so that reflowed text still reads the same.
std::string flat(const std::string& text) {
  return std::regex_replace(
      std::regex_replace(text, std::regex(R"(\n[ \t]*(//)?)"), " "),
      std::regex(R"([ \t]+)"), " ");
}

struct Source {
  std::string what;
  std::string text;
  Minus minus;
  std::vector<std::string> says;  // each with the table's numbers filled in
};

void expect_says(const Source& source) {
  const std::string text = flat(source.text);
  for (const std::string& said : source.says) {
    const std::string want = flat(filled(said, source.minus));
    EXPECT_NE(text.find(want), std::string::npos)
        << source.what << " does not say \"" << want << "\"";
  }
}

std::string source_file(const std::string& path) {
  return read_file(std::string(DODUDOV_SOURCE_DIR) + "/" + path);
}

// The Python docs wherever python/ keeps them.
std::string python_sources() {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(
           std::string(DODUDOV_SOURCE_DIR) + "/python")) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() &&
        (ext == ".cpp" || ext == ".h" || ext == ".py" || ext == ".pyi")) {
      all += read_file(entry.path().string()) + "\n";
    }
  }
  return all;
}

std::vector<Source> sources() {
  const testing::ProgramResult help = run_program(DODUDOV_PARTIALS, {"--help"});
  EXPECT_EQ(help.status, 0);
  return {
      {"dodudov-partials --help",
       help.out,
       Minus::kPlain,
       {"most {frames.high} in magnitude mode",
        "below the strongest, {min-db.low}..{min-db.high} (default "
        "{min-db.default}), or -inf",
        "(frames of {frames.default} ms every {hop.default} ms unless given",
        "6 Hz at least (default {max-jump.default})",
        "the shortest track kept (default {min-track.default})",
        "the most at once, the strongest ({max-tracks.default})",
        "the longest gap a track bridges ({max-gap.default})"}},
      {"docs/dodudov-partials.1",
       source_file("docs/dodudov-partials.1"),
       Minus::kGroff,
       {"dB below the strongest, from {min-db.low} to {min-db.high} (default "
        "{min-db.default})",
        "at most {frames.high} in magnitude mode",
        "frames of {frames.default}\\ ms every {hop.default}\\ ms unless",
        "6\\ Hz at least (default {max-jump.default}).",
        "Tracks: the shortest track kept (default {min-track.default}).",
        "the strongest peaks first (default {max-tracks.default}).",
        "the longest gap a track bridges (default {max-gap.default})."}},
      {"the Python docs",
       python_sources(),
       Minus::kPlain,
       {"frame_ms : int, keyword-only, default {frames.default}",
        "The length of a frame, {frames.low}..{frames.high} ms (--frames).",
        "hop_ms : int, keyword-only, default {hop.default}",
        "min_db : float, keyword-only, default {min-db.default}.0",
        "below the strongest, {min-db.low}..{min-db.high} or",
        "min_db, {min-db.low}..{min-db.high}, or -math.inf for every one",
        "0..{top.high}, listed in frequency order (--top)",
        "max_jump_cents : float, keyword-only, default {max-jump.default}.0",
        "6 Hz at least; {max-jump.low}..{max-jump.high} (--max-jump).",
        "min_track_ms : float, keyword-only, default {min-track.default}.0",
        "The shortest track kept, {min-track.low}..{min-track.high} "
        "(--min-track).",
        "max_tracks : int, keyword-only, default {max-tracks.default}",
        "the strongest peaks, {max-tracks.low}..{max-tracks.high} "
        "(--max-tracks).",
        "max_gap_ms : float, keyword-only, default {max-gap.default}.0",
        "The longest gap a track bridges, {max-gap.low}..{max-gap.high} "
        "(--max-gap).",
        "given in Hz, {fundamental.low}..{fundamental.high} (--fundamental)."}},
      {"include/dodudov/dodudov.h",
       source_file("include/dodudov/dodudov.h"),
       Minus::kPlain,
       {"are listed (default {min-db.default}, {min-db.low}..{min-db.high}, "
        "or -infinity for every one)",
        "at most {frames.high} in the magnitude mode.",
        "Frames of frame_ms milliseconds, {frames.low}..{frames.high} (default "
        "{frames.default}:",
        "apart, {hop.low}..{hop.high} (default {hop.default};",
        "take part, {min-db.low}..{min-db.high} (default {min-db.default}), "
        "or -infinity for all.",
        "6 Hz at least; {max-jump.low}..{max-jump.high} (default "
        "{max-jump.default}).",
        "Tracks shorter than this are dropped, "
        "{min-track.low}..{min-track.high} (default {min-track.default}).",
        "{max-tracks.low}..kEntryCount (default {max-tracks.default}).",
        "The longest gap a track bridges, {max-gap.low}..{max-gap.high} "
        "(default {max-gap.default}).",
        "one given in Hz, {fundamental.low}..{fundamental.high}, for every "
        "frame"}},
      {"docs/cli.md",
       source_file("docs/cli.md"),
       Minus::kPlain,
       {"below the strongest (default {min-db.default};",
        "The frames are {frames.default} ms every {hop.default} ms unless",
        "`--max-jump` cents ({max-jump.default} at 1 kHz",
        "`--max-gap` ms ({max-gap.default})",
        "`--max-tracks` at once ({max-tracks.default},",
        "`--min-track` ms ({min-track.default})"}},
      {"docs/magnitude.md",
       source_file("docs/magnitude.md"),
       Minus::kPlain,
       {"`--min-db` (default {min-db.default};"}},
      {"docs/tracks.md",
       source_file("docs/tracks.md"),
       Minus::kPlain,
       {"({frames.default} ms) every {hop.default} ms"}},
      {"docs/vamp.md",
       source_file("docs/vamp.md"),
       Minus::kPlain,
       {"at most {frames.high} as the program's frames",
        "default {min-db.default})",
        "(ms, default {frames.default} and {hop.default})",
        "`max-jump` (cents, {max-jump.default}), `min-track` (ms, "
        "{min-track.default}), `max-tracks` ({max-tracks.default}) and "
        "`max-gap` (ms, {max-gap.default})"}},
      {"docs/web.md",
       source_file("docs/web.md"),
       Minus::kPlain,
       {"the peaks of {frames.default} ms frames every {hop.default} ms"}},
      // The page checks what it is given with its own numbers, before the
      // worker is asked: they are the table's.
      {"web/app.js",
       source_file("web/app.js"),
       Minus::kPlain,
       {"const DEFAULT_MIN_DB = {min-db.default};",
        "const LONGEST_MAGNITUDE_FRAME_MS = {frames.high};",
        "const LONGEST_FRAME_MS = {hop.high};",
        "'{frames.high} ms (its bins are a hertz apart)",
        "db >= {min-db.low} && db <= {min-db.high} ? db : null",
        "({min-db.low}..{min-db.high}, or -inf)",
        "n >= {top.low} && n <= ENTRY_COUNT ? n : null",
        "wholeIn('max-tracks', {max-tracks.low}, ENTRY_COUNT)",
        "wholeIn('min-track', {min-track.low}, {min-track.high})",
        "'({min-track.low}..{min-track.high} ms)'"}},
      {"web/spectrum.js",
       source_file("web/spectrum.js"),
       Minus::kPlain,
       {"export const F_LOW = {fundamental.low};",
        "export const F_HIGH = {fundamental.high};"}},
      {"web/index.html",
       source_file("web/index.html"),
       Minus::kPlain,
       {"per frame ({top.low}..{top.high}; empty: all)",
        "id=\"frame-ms\" min=\"{frames.low}\" max=\"{frames.high}\"",
        "id=\"hop-ms\" min=\"1\" max=\"{hop.high}\"",
        "id=\"min-db\" size=\"7\" value=\"{min-db.default}\"",
        "magnitude mode: {min-db.low}..{min-db.high}, or -inf",
        "value=\"{max-tracks.default}\" aria-describedby=\"max-tracks-hint\"",
        "at once ({max-tracks.low}..{max-tracks.high})",
        "value=\"{min-track.default}\" aria-describedby=\"min-track-hint\"",
        "class=\"hint\">{min-track.low}..{min-track.high}</span>",
        "peaks of {frames.default} ms frames every {hop.default} ms"}},
  };
}

TEST(OptionLimits, EveryDocumentStatesTheTablesNumbers) {
  for (const Source& source : sources()) expect_says(source);
}

// The check itself: a number off by one anywhere is caught.
TEST(OptionLimits, ADriftedNumberIsCaught) {
  Source drifted{"drifted",
                 "the shortest track kept (default 26)",
                 Minus::kPlain,
                 {"the shortest track kept (default {min-track.default})"}};
  EXPECT_NONFATAL_FAILURE(expect_says(drifted), "does not say");
}

TEST(OptionLimits, RangesAreWrittenAsTheMessagesWriteThem) {
  EXPECT_EQ(tracks::range_with_unit(tracks::kMaxJumpLimit), "1..2400 cents");
  EXPECT_EQ(tracks::range_with_unit(tracks::kMaxTracksLimit), "1..11006");
  EXPECT_EQ(tracks::range_text(tracks::kMinDbLimit), "-1000..0");
  EXPECT_EQ(tracks::range_with_unit(tracks::kFundamentalLimit), "20..11025 Hz");
}

// Each range message of the program, in its words, from the table's
// numbers: one value past each end is refused, each end is taken.
TEST(OptionLimits, TheProgramRefusesPastEachEndInItsWords) {
  struct Case {
    std::string option;
    const tracks::OptionLimit* limit;
    std::string message;  // the table's numbers filled in, VALUE the value
  };
  const std::vector<Case> cases = {
      {"--max-jump", &tracks::kMaxJumpLimit,
       "bad jump 'VALUE' ({max-jump.low}..{max-jump.high} cents)"},
      {"--min-track", &tracks::kMinTrackLimit,
       "bad min-track 'VALUE' ({min-track.low}..{min-track.high} ms)"},
      {"--max-gap", &tracks::kMaxGapLimit,
       "bad max-gap 'VALUE' ({max-gap.low}..{max-gap.high} ms)"},
      {"--max-tracks", &tracks::kMaxTracksLimit,
       "bad track count 'VALUE' ({max-tracks.low}..{max-tracks.high})"},
      {"--fundamental", &tracks::kFundamentalLimit,
       "bad fundamental 'VALUE' (auto or "
       "{fundamental.low}..{fundamental.high} Hz)"},
      {"--top", &tracks::kTopLimit,
       "bad count 'VALUE' ({top.low}..{top.high})"},
      {"--min-db", &tracks::kMinDbLimit,
       "bad dB floor 'VALUE' ({min-db.low}..{min-db.high}, or -inf)"},
      {"--hop", &tracks::kHopLimit,
       "bad hop length 'VALUE' (1..{hop.high} ms)"},
  };
  const std::string missing = "/nonexistent/input.wav";
  for (const Case& c : cases) {
    const bool tracks =
        c.option != "--top" && c.option != "--min-db" && c.option != "--hop";
    // --hop's low end on the command line is 1: 0 is no option at all.
    const double low = c.option == "--hop" ? 1 : c.limit->low;
    for (const double v : {low - 1, low, c.limit->high, c.limit->high + 1}) {
      const std::string value = tracks::limit_text(v);
      std::vector<std::string> args = {c.option,   value, "-f",   "csv",
                                       "--frames", "100", missing};
      if (tracks) args.insert(args.begin(), "--tracks");
      const testing::ProgramResult r = run_program(DODUDOV_PARTIALS, args);
      if (v >= low && v <= c.limit->high) {
        // Taken: the run goes as far as the missing input.
        EXPECT_EQ(r.status, 1) << c.option << " " << value << ": " << r.err;
        continue;
      }
      std::string want = filled(c.message, Minus::kPlain);
      want.replace(want.find("VALUE"), 5, value);
      EXPECT_EQ(r.status, 2) << c.option << " " << value;
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "dodudov-partials: " + want)
          << c.option << " " << value;
    }
  }
}

}  // namespace
}  // namespace dodudov
