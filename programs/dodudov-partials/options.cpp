#include "programs/dodudov-partials/options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "programs/common/common.h"
#include "tracks/analysis.h"
#include "tracks/option_limits.h"

namespace dodudov::partials {

const char* const kUsage = "Usage: dodudov-partials [OPTIONS] INPUT [OUTPUT]\n";
const char* const kHelp =
    "Lists the sine partials of a sound: INPUT is any file that libsndfile\n"
    "reads (WAV, AIFF, FLAC, Ogg, MP3, ...) or - for standard input; OUTPUT\n"
    "is a file, or - or nothing for standard output.\n"
    "\n"
    "  -m, --mode MODE      magnitude (phase-independent levels 0..127, the\n"
    "                       default) or sine (the classic signed levels)\n"
    "  -p, --peaks          magnitude mode: only the local maxima, with their\n"
    "                       frequency, magnitude and phase refined (--tracks\n"
    "                       always joins these peaks: -p changes nothing)\n"
    "      --frames MS      analyse frames of MS milliseconds (csv, json; at\n"
    "                       most 1000 in magnitude mode); without it the\n"
    "                       magnitude mode averages frames of one second\n"
    "      --hop MS         a frame every MS milliseconds (default: MS of\n"
    "                       --frames)\n"
    "  -w, --window NAME    magnitude mode: hann (the default),\n"
    "                       blackman-harris or rect\n"
    "      --min-db DB      magnitude mode: list the entries at most -DB dB\n"
    "                       below the strongest, -1000..0 (default -60), or\n"
    "                       -inf for every one\n"
    "      --top N          magnitude mode: the N strongest entries of each\n"
    "                       frame (default: all); with --tracks, the peaks\n"
    "                       of each frame the tracker sees (default: the\n"
    "                       --max-tracks strongest)\n"
    "  -t, --threshold N    list the entries whose level magnitude is above\n"
    "                       N, -128..127 (default 0 in sine mode, none in\n"
    "                       magnitude mode)\n"
    "  -f, --format FORMAT  list (the partial list file, default), csv or\n"
    "                       json; with --tracks also sdif or spear\n"
    "      --tracks         join the peaks of frames into partial tracks\n"
    "                       (frames of 93 ms every 10 ms unless given; csv\n"
    "                       by default)\n"
    "      --max-jump CENTS tracks: the largest jump from frame to frame at\n"
    "                       1 kHz, growing with the square root of the\n"
    "                       frequency, 6 Hz at least (default 50)\n"
    "      --min-track MS   tracks: the shortest track kept (default 25)\n"
    "      --max-tracks N   tracks: the most at once, the strongest (100)\n"
    "      --max-gap MS     tracks: the longest gap a track bridges (25)\n"
    "      --fundamental F  tracks: label harmonics of a fundamental, auto\n"
    "                       (estimated per frame) or F Hz\n"
    "      --rate HZ        magnitude mode: resample to HZ samples per\n"
    "                       second, 8000..192000, and analyse 20 Hz to HZ/2\n"
    "                       (default: the sound's own rate; 22050 for the\n"
    "                       partial list, which holds 20..11025 Hz)\n"
    "      --raw            INPUT is raw unsigned 8-bit mono 22050/s bytes,\n"
    "                       analysed unchanged\n"
    "      --no-normalize   keep the input's scale instead of raising its\n"
    "                       largest sample to 127/128 of full scale\n"
    "      --from SEC       analyse from SEC seconds on\n"
    "      --to SEC         analyse up to SEC seconds\n"
    "  -q, --quiet          no progress bar\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n";

namespace {

std::optional<long> parse_integer(const std::string& word, long lo, long hi) {
  if (word.empty() || word.size() > 12) return std::nullopt;
  std::size_t i = word[0] == '-' ? 1 : 0;
  if (i == word.size()) return std::nullopt;
  for (std::size_t k = i; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return std::nullopt;
  }
  const long v = std::strtol(word.c_str(), nullptr, 10);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<long> parse_integer(const std::string& word,
                                  const tracks::OptionLimit& limit) {
  return parse_integer(word, static_cast<long>(limit.low),
                       static_cast<long>(limit.high));
}

std::optional<double> parse_decibels(const std::string& word) {
  if (word == "-inf") return -std::numeric_limits<double>::infinity();
  if (word.empty() || word.size() > 24) return std::nullopt;
  for (const char c : word) {
    if ((c < '0' || c > '9') && c != '-' && c != '.') return std::nullopt;
  }
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !tracks::kMinDbLimit.holds(v)) {
    return std::nullopt;
  }
  return v;
}

struct Parser {
  const std::vector<std::string>& args;
  ParsedCommandLine result;
  std::vector<std::string> operands;
  bool hop_given = false;
  bool format_given = false;
  std::string track_option;      // the last tracks-only option given
  std::string magnitude_option;  // the last magnitude-only option given

  bool bad(const std::string& message) {
    if (result.error.empty()) result.error = message;
    return false;
  }

  // name is the option as written; value is its argument.
  bool apply(const std::string& name, const std::string& value) {
    Options& o = result.options;
    if (name == "-m" || name == "--mode") {
      if (value == "sine") {
        o.spectrum.mode = SpectrumMode::kSine;
      } else if (value == "magnitude") {
        o.spectrum.mode = SpectrumMode::kMagnitude;
      } else {
        return bad("bad mode '" + value + "' (sine or magnitude)");
      }
    } else if (name == "-f" || name == "--format") {
      if (value == "list") {
        o.format = Format::kList;
      } else if (value == "csv") {
        o.format = Format::kCsv;
      } else if (value == "json") {
        o.format = Format::kJson;
      } else if (value == "sdif") {
        o.format = Format::kSdif;
      } else if (value == "spear") {
        o.format = Format::kSpear;
      } else {
        return bad("bad format '" + value +
                   "' (list, csv or json; sdif or spear for tracks)");
      }
      format_given = true;
    } else if (name == "-w" || name == "--window") {
      if (value == "hann") {
        o.spectrum.window = Window::kHann;
      } else if (value == "blackman-harris") {
        o.spectrum.window = Window::kBlackmanHarris;
      } else if (value == "rect") {
        o.spectrum.window = Window::kRect;
      } else {
        return bad("bad window '" + value +
                   "' (hann, blackman-harris or rect)");
      }
      magnitude_option = name;
    } else if (name == "--min-db") {
      const std::optional<double> db = parse_decibels(value);
      if (!db) {
        return bad("bad dB floor '" + value + "' (" +
                   tracks::range_text(tracks::kMinDbLimit) + ", or -inf)");
      }
      o.spectrum.min_db = *db;
      magnitude_option = name;
    } else if (name == "--top") {
      const std::optional<long> top = parse_integer(value, tracks::kTopLimit);
      if (!top) {
        return bad("bad count '" + value + "' (" +
                   tracks::range_text(tracks::kTopLimit) + ")");
      }
      o.spectrum.top = static_cast<int>(*top);
      magnitude_option = name;
    } else if (name == "--max-jump") {
      const std::optional<long> cents =
          parse_integer(value, tracks::kMaxJumpLimit);
      if (!cents) {
        return bad("bad jump '" + value + "' (" +
                   tracks::range_with_unit(tracks::kMaxJumpLimit) + ")");
      }
      o.track.max_jump_cents = static_cast<double>(*cents);
      track_option = name;
    } else if (name == "--min-track" || name == "--max-gap") {
      const bool min_track = name == "--min-track";
      const tracks::OptionLimit& limit =
          min_track ? tracks::kMinTrackLimit : tracks::kMaxGapLimit;
      const std::optional<long> ms = parse_integer(value, limit);
      if (!ms) {
        return bad("bad " + name.substr(2) + " '" + value + "' (" +
                   tracks::range_with_unit(limit) + ")");
      }
      (min_track ? o.track.min_track_ms : o.track.max_gap_ms) =
          static_cast<double>(*ms);
      track_option = name;
    } else if (name == "--max-tracks") {
      const std::optional<long> n =
          parse_integer(value, tracks::kMaxTracksLimit);
      if (!n) {
        return bad("bad track count '" + value + "' (" +
                   tracks::range_text(tracks::kMaxTracksLimit) + ")");
      }
      o.track.max_tracks = static_cast<std::size_t>(*n);
      track_option = name;
    } else if (name == "--fundamental") {
      o.track.harmonic = true;
      if (value != "auto") {
        const std::optional<double> hz = tools::parse_seconds(value);
        if (!hz || !tracks::kFundamentalLimit.holds(*hz)) {
          return bad("bad fundamental '" + value + "' (auto or " +
                     tracks::range_with_unit(tracks::kFundamentalLimit) + ")");
        }
        o.track.fundamental_hz = *hz;
      }
      track_option = name;
    } else if (name == "-t" || name == "--threshold") {
      const std::optional<long> t = parse_integer(value, -128, 127);
      if (!t) return bad("bad threshold '" + value + "' (-128..127)");
      o.spectrum.threshold = static_cast<int>(*t);
    } else if (name == "--frames" || name == "--hop") {
      // 0 is no frames, which is leaving the option out.
      const std::optional<long> ms =
          parse_integer(value, 1, tracks::kLongestMs);
      if (!ms) {
        return bad("bad " + name.substr(2) + " length '" + value + "' (" +
                   tracks::range_text(1, tracks::kLongestMs) + " ms)");
      }
      (name == "--frames" ? o.spectrum.frame_ms : o.spectrum.hop_ms) =
          static_cast<int>(*ms);
      hop_given = hop_given || name == "--hop";
    } else if (name == "--rate") {
      const std::optional<long> rate =
          parse_integer(value, kLowestAnalysisRate, kHighestAnalysisRate);
      if (!rate) {
        return bad(
            "bad rate '" + value + "' (" +
            tracks::range_text(kLowestAnalysisRate, kHighestAnalysisRate) +
            " samples per second)");
      }
      o.rate = static_cast<int>(*rate);
    } else if (name == "--from" || name == "--to") {
      const std::optional<double> s = tools::parse_seconds(value);
      if (!s) return bad("bad time '" + value + "' (seconds, such as 1.5)");
      if (name == "--from") {
        o.conversion.from_s = *s;
      } else {
        o.conversion.to_s = *s;
      }
    }
    return true;
  }

  bool flag(const std::string& name) {
    Options& o = result.options;
    if (name == "-p" || name == "--peaks") {
      o.spectrum.peaks = true;
    } else if (name == "--tracks") {
      o.tracks = true;
    } else if (name == "--raw") {
      o.conversion.raw = true;
    } else if (name == "--no-normalize") {
      o.conversion.normalize = false;
    } else if (name == "-q" || name == "--quiet") {
      o.quiet = true;
    } else if (name == "-h" || name == "--help") {
      o.help = true;
    } else if (name == "-V" || name == "--version") {
      o.version = true;
    } else {
      return false;
    }
    return true;
  }

  static bool takes_value(const std::string& name) {
    for (const char* v : {"-m",
                          "--mode",
                          "-f",
                          "--format",
                          "-t",
                          "--threshold",
                          "--frames",
                          "--hop",
                          "--from",
                          "--to",
                          "-w",
                          "--window",
                          "--min-db",
                          "--top",
                          "--max-jump",
                          "--min-track",
                          "--max-tracks",
                          "--max-gap",
                          "--fundamental",
                          "--rate"}) {
      if (name == v) return true;
    }
    return false;
  }

  // One word of short options, as getopt reads it: flags run together
  // (-pq), and the first that takes a value takes the rest of the word (-t5,
  // -pt5) or, if nothing is left, the next argument (-pt 5).
  bool short_options(std::size_t* i) {
    const std::string& a = args[*i];
    for (std::size_t k = 1; k < a.size(); ++k) {
      const std::string one = std::string("-") + a[k];
      if (takes_value(one)) {
        if (k + 1 < a.size()) return apply(one, a.substr(k + 1));
        if (*i + 1 == args.size()) {
          return bad("option '" + one + "' needs a value");
        }
        return apply(one, args[++*i]);
      }
      if (!flag(one)) return bad("unknown option '" + one + "'");
    }
    return true;
  }

  void parse() {
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (options_end || a == "-" || a.empty() || a[0] != '-') {
        operands.push_back(a);
        continue;
      }
      if (a == "--") {
        options_end = true;
        continue;
      }
      if (a.rfind("--", 0) != 0) {
        if (!short_options(&i)) return;
        continue;
      }
      std::string name = a;
      std::optional<std::string> value;
      const std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
      }
      if (takes_value(name)) {
        if (!value) {
          if (i + 1 == args.size()) {
            bad("option '" + name + "' needs a value");
            return;
          }
          value = args[++i];
        }
        if (!apply(name, *value)) return;
      } else if (value || !flag(name)) {
        bad(value ? "option '" + name + "' takes no value"
                  : "unknown option '" + name + "'");
        return;
      }
    }
  }

  // Tracks are the peaks of frames: the analysis' options join the
  // tracker's in the request, and the spectrum is the request's, so that
  // the checks below see the frames that the run analyses.
  void track_defaults(Options& o) const {
    if (!format_given) o.format = Format::kCsv;
    tracks::TrackRequest& r = o.track;
    r.window = o.spectrum.window;
    r.min_db = o.spectrum.min_db;
    r.threshold = o.spectrum.threshold;
    r.frame_ms = o.spectrum.frame_ms;
    r.hop_ms = o.spectrum.hop_ms;
    r.top = o.spectrum.top;
    const SpectrumMode mode =
        o.spectrum.mode;  // refused below unless magnitude
    o.spectrum = tracks::track_analysis(r).spectrum;
    o.spectrum.mode = mode;
  }

  void check() {
    Options& o = result.options;
    if (o.help || o.version) return;
    if (operands.empty()) {
      bad("no INPUT given");
      return;
    }
    if (operands.size() > 2) {
      bad("too many operands, from '" + operands[2] + "'");
      return;
    }
    o.input = operands[0];
    if (operands.size() == 2) o.output = operands[1];
    const bool magnitude = o.spectrum.mode == SpectrumMode::kMagnitude;
    if (o.tracks) {
      track_defaults(o);
    } else if (!track_option.empty()) {
      bad(track_option + " needs --tracks");
      return;
    } else if (o.format == Format::kSdif || o.format == Format::kSpear) {
      bad("sdif and spear hold tracks: they need --tracks");
      return;
    }
    if (o.tracks && !magnitude) {
      bad("--tracks needs the magnitude mode");
    } else if (o.tracks && (o.format == Format::kList)) {
      bad("tracks need --format csv, json, sdif or spear");
    } else if (o.spectrum.peaks && !magnitude) {
      bad("--peaks needs the magnitude mode");
    } else if (!magnitude_option.empty() && !magnitude) {
      bad(magnitude_option + " needs the magnitude mode");
    } else if (magnitude && o.spectrum.frame_ms > kLongestMagnitudeFrameMs) {
      bad("frames of the magnitude mode are at most " +
          tracks::limit_text(tracks::kFrameLimit.high) +
          " ms (its bins are a hertz apart); --mode sine takes longer ones");
    } else if (hop_given && o.spectrum.frame_ms == 0) {
      bad("--hop needs --frames");
    } else if (o.spectrum.frame_ms > 0 && o.format == Format::kList) {
      bad("frames need --format csv or json: a partial list holds one");
    } else if (o.rate != 0 && o.rate != kSampleRate && !magnitude) {
      bad("--mode sine analyses at 22050/s: --rate takes no other");
    } else if (o.rate != 0 && o.rate != kSampleRate && o.conversion.raw) {
      bad("raw input is at 22050/s: --rate takes no other");
    } else if (o.rate != 0 && o.rate != kSampleRate &&
               o.format == Format::kList) {
      bad("a partial list holds 20..11025 Hz, the bins at 22050/s: --rate " +
          std::to_string(o.rate) + " needs --format csv or json");
    } else if (is_empty_part(o.conversion)) {
      bad(kEmptyPartMessage);
    }
  }
};

}  // namespace

int conversion_rate(const Options& options) {
  if (options.rate != 0) return options.rate;
  const bool any_frequency = options.format != Format::kList;
  return options.spectrum.mode == SpectrumMode::kMagnitude &&
                 !options.conversion.raw && any_frequency
             ? 0
             : kSampleRate;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  Parser p{args, {}, {}, false, false, {}, {}};
  p.parse();
  if (p.result.error.empty()) p.check();
  return p.result;
}

}  // namespace dodudov::partials
