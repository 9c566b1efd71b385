// dodudov-synth and dodudov-plot on the partials CSV: the spectrum and the
// spectrogram that dodudov-plot draws, where its labels go, and the sound
// dodudov-synth makes of fractional frequencies and phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "formats/partials_csv_reader.h"
#include "tests/external_tool.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kPlot = DODUDOV_PLOT;
const std::string kSynth = DODUDOV_SYNTH;
const std::string kPartials = DODUDOV_PARTIALS;  // empty when not built
const std::string kHeader =
    "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n";
constexpr double kPi = 3.14159265358979323846;

struct Row {
  double time_s;
  double frequency;
  int level;
  double magnitude;  // < 0: a sine-mode row (empty columns)
  double phase_deg;
};

std::string csv_bytes(const std::vector<Row>& rows) {
  std::string bytes = kHeader;
  for (const Row& r : rows) {
    char line[200];
    if (r.magnitude < 0) {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%d,,,%d,\n", r.time_s,
                    r.frequency, r.level, r.level * 100);
    } else {
      std::snprintf(line, sizeof line, "%.17g,%.17g,%d,%.17g,%.17g,%d,%d\n",
                    r.time_s, r.frequency, r.level, r.magnitude, r.phase_deg,
                    r.level, -r.level);
    }
    bytes += line;
  }
  return bytes;
}

std::string list_bytes(const std::vector<std::pair<int, int>>& entries) {
  std::string bytes = "; made here\r\n#header " +
                      std::to_string(entries.size()) + "\r\n#data\r\n";
  for (const auto& [f, level] : entries) {
    bytes += std::to_string(f) + " " + std::to_string(level) + " s\r\n";
  }
  return bytes + "\r\n#eof\r\n";
}

// ---- A small reader of the SVG the plot writes ---------------------------

struct Element {
  std::map<std::string, std::string> attributes;
  std::string text;  // character data up to the next tag
  double number(const std::string& name) const {
    const auto it = attributes.find(name);
    EXPECT_NE(it, attributes.end()) << name;
    return it == attributes.end() ? NAN : std::stod(it->second);
  }
  std::string get(const std::string& name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? "" : it->second;
  }
};

// Every <tag ...> element of the document, in order.
std::vector<Element> elements(const std::string& svg, const std::string& tag) {
  std::vector<Element> found;
  for (std::size_t at = svg.find("<" + tag + " "); at != std::string::npos;
       at = svg.find("<" + tag + " ", at + 1)) {
    Element e;
    std::size_t i = at + tag.size() + 2;
    while (i < svg.size() && svg[i] != '>' && svg[i] != '/') {
      while (svg[i] == ' ') ++i;
      const std::size_t eq = svg.find('=', i);
      const std::string name = svg.substr(i, eq - i);
      const std::size_t close = svg.find('"', eq + 2);
      e.attributes[name] = svg.substr(eq + 2, close - eq - 2);
      i = close + 1;
      while (svg[i] == ' ') ++i;
    }
    if (svg[i] == '>') e.text = svg.substr(i + 1, svg.find('<', i) - i - 1);
    found.push_back(e);
  }
  return found;
}

// The room a text takes on screen, judged independently of the plot's own
// metrics: 0.6 em per character, 0.75 em above the baseline, 0.2 below.
struct Box {
  double x0, y0, x1, y1;
};

Box box_of(const Element& text) {
  const std::string size = text.get("font-size");
  const double em = size.empty() ? 11 : std::stod(size);
  const double x = text.number("x");
  const double y = text.number("y");
  const double width = 0.6 * em * static_cast<double>(text.text.size());
  const std::string anchor = text.get("text-anchor");
  const double start = anchor == "middle" ? x - width / 2
                       : anchor == "end"  ? x - width
                                          : x;
  if (text.get("transform").find("rotate(-90") == 0) {
    // Turned a quarter left about (x, y): reads upwards.
    return {x - 0.75 * em, y - (start + width - x), x + 0.2 * em,
            y - (start - x)};
  }
  return {start, y - 0.75 * em, start + width, y + 0.2 * em};
}

bool overlap(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

std::string plot(const TempDir& dir, const std::string& input_bytes,
                 std::vector<std::string> options,
                 const std::string& name = "in.csv") {
  write_file(dir.file(name), input_bytes);
  options.push_back(dir.file(name));
  options.push_back(dir.file("out.svg"));
  const ProgramResult r = run_program(kPlot, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  // Every caller starts with DODUDOV_NEED_TOOL(DODUDOV_XMLLINT).
  const ProgramResult lint =
      run_program(DODUDOV_XMLLINT, {"--noout", dir.file("out.svg")});
  EXPECT_EQ(lint.status, 0) << lint.err;
  return read_file(dir.file("out.svg"));
}

// A sung vowel: harmonics of 110 Hz under three formants, each with its
// two neighbours, as the analyser lists a short recording.
std::vector<std::pair<int, int>> vowel() {
  std::vector<std::pair<int, int>> entries;
  for (int h = 1; h * 110 + 1 <= 6000; ++h) {
    const double f = h * 110;
    double envelope = 0.02;
    for (const auto& [centre, width, gain] :
         std::vector<std::tuple<double, double, double>>{
             {700, 150, 1}, {1200, 200, 0.6}, {2600, 300, 0.3}}) {
      envelope += gain * std::exp(-std::pow((f - centre) / width, 2));
    }
    const int level = static_cast<int>(std::lround(124 * envelope));
    entries.emplace_back(h * 110 - 1, level * 6 / 10);
    entries.emplace_back(h * 110, level);
    entries.emplace_back(h * 110 + 1, -level / 2);
  }
  return entries;
}

TEST(PlotLabels, NeverOverlapOneAnotherOrTheAxisTexts) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  std::vector<std::pair<int, int>> every;
  for (int f = 20; f <= 11025; ++f) every.emplace_back(f, (f * 37) % 255 - 127);
  std::vector<std::pair<int, int>> deep;  // long stems both ways, crowded
  for (int f = 100; f < 1200; f += 23) deep.emplace_back(f, f % 2 ? 127 : -127);
  std::vector<Row> peaks;  // a magnitude CSV of close fractional peaks
  for (int k = 0; k < 40; ++k) {
    peaks.push_back({0, 200 + 9.37 * k, 127 - 2 * k, 1000.0 - k, 0});
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    std::size_t at_least;  // labels that fit, at the least
  };
  const std::vector<Case> cases = {
      {"vowel", list_bytes(vowel()), {"--labels", "30"}, 20},
      {"vowel, log", list_bytes(vowel()), {"--log", "--labels", "30"}, 25},
      {"vowel, zoomed",
       list_bytes(vowel()),
       {"--fmin", "400", "--fmax", "1500", "--labels", "30"},
       10},
      {"every frequency", list_bytes(every), {"--labels", "11006"}, 40},
      {"every frequency, log",
       list_bytes(every),
       {"--log", "--labels", "11006"},
       40},
      {"deep stems", list_bytes(deep), {"--labels", "100"}, 20},
      {"fractional peaks", csv_bytes(peaks), {"--labels", "40"}, 10},
      {"fractional peaks, log",
       csv_bytes(peaks),
       {"--log", "--labels", "40"},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string svg = plot(dir, c.bytes, c.options);
    std::vector<Box> labels;
    std::vector<Box> others;
    for (const Element& e : elements(svg, "text")) {
      (e.get("class") == "label" ? labels : others).push_back(box_of(e));
    }
    EXPECT_GE(labels.size(), c.at_least);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const Box& a = labels[i];
      EXPECT_TRUE(a.x0 >= 0 && a.x1 <= 960 && a.y0 >= 0 && a.y1 <= 540)
          << "label " << i << " leaves the canvas";
      for (std::size_t j = i + 1; j < labels.size(); ++j) {
        EXPECT_FALSE(overlap(a, labels[j])) << "labels " << i << ", " << j;
      }
      for (std::size_t j = 0; j < others.size(); ++j) {
        EXPECT_FALSE(overlap(a, others[j])) << "label " << i << ", text " << j;
      }
    }
  }
}

TEST(PlotLabels, GoToTheStrongestPeaksAndMoveRatherThanVanish) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  TempDir dir;
  const std::string svg = plot(dir, list_bytes(vowel()), {"--labels", "30"});
  std::vector<std::string> texts;
  for (const Element& e : elements(svg, "text")) {
    if (e.get("class") == "label") texts.push_back(e.text);
  }
  // The vowel's strongest harmonics all keep a label though they crowd
  // under 1500 Hz; none goes to a neighbour.
  for (const char* f : {"660", "770", "550", "1210", "1320", "1100", "880"}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), f), 1) << f;
  }
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "661"), 0);
  // Some moved away from their tips, with a line leading to them.
  EXPECT_GT(elements(svg, "line").size(), 0U);
  std::size_t leaders = 0;
  for (const Element& e : elements(svg, "line")) {
    leaders += e.get("class") == "leader";
  }
  EXPECT_GT(leaders, 0U);
}

TEST(PlotCsv, ASpectrumHasAStemAndAHoverTitlePerEntryInRange) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  const std::vector<Row> rows = {{0, 261.6312, 127, 5000, 10},
                                 {0, 329.63, 64, 2520, -80},
                                 {0, 392, 0, 1, 0},
                                 {0, 4000.5, 30, 1181, 179}};
  TempDir dir;
  std::string svg = plot(dir, csv_bytes(rows), {});
  std::vector<Element> stems;
  for (const Element& e : elements(svg, "line")) {
    if (e.get("class") == "stem up") stems.push_back(e);
  }
  ASSERT_EQ(stems.size(), 4U);
  const std::vector<std::string> titles = {"261.63 Hz: 127", "329.63 Hz: 64",
                                           "392 Hz: 0", "4000.5 Hz: 30"};
  for (std::size_t i = 0; i < stems.size(); ++i) {
    SCOPED_TRACE(titles[i]);
    // Magnitudes grow from the bottom of the plot, 127 reaching its top;
    // the linear axis puts 20 Hz at x = 70 and 11025 Hz at x = 930.
    EXPECT_EQ(stems[i].number("y1"), 480);
    EXPECT_NEAR(stems[i].number("y2"), 480 - rows[i].level / 127.0 * 420, 0.01);
    EXPECT_NEAR(stems[i].number("x1"),
                70 + (rows[i].frequency - 20) / 11005 * 860, 0.01);
    EXPECT_NE(svg.find("<title>" + titles[i] + "</title></line>"),
              std::string::npos);
  }
  EXPECT_NE(svg.find(">level (magnitude)</text>"), std::string::npos);
  // Its level ticks, 0 at the bottom.
  std::vector<std::pair<std::string, double>> ticks;
  for (const Element& e : elements(svg, "text")) {
    if (e.get("class") == "tick" && e.number("x") == 64) {
      ticks.emplace_back(e.text, e.number("y"));
    }
  }
  const std::vector<std::pair<std::string, double>> expected_ticks = {
      {"0", 484},
      {"32", 484 - 32 / 127.0 * 420},
      {"64", 484 - 64 / 127.0 * 420},
      {"96", 484 - 96 / 127.0 * 420},
      {"127", 64}};
  ASSERT_EQ(ticks.size(), expected_ticks.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].first, expected_ticks[i].first);
    EXPECT_NEAR(ticks[i].second, expected_ticks[i].second, 0.01);
  }
  EXPECT_NE(svg.find(">4 entries</text>"), std::string::npos);
  EXPECT_NE(plot(dir, csv_bytes({rows[0]}), {}).find(">1 entry</text>"),
            std::string::npos);

  // --fmin and --fmax: the axis spans just that range, other entries left
  // out.
  svg = plot(dir, csv_bytes(rows), {"--fmin", "300", "--fmax", "400"});
  stems.clear();
  for (const Element& e : elements(svg, "line")) {
    if (e.get("class") == "stem up") stems.push_back(e);
  }
  ASSERT_EQ(stems.size(), 2U);
  EXPECT_NEAR(stems[0].number("x1"), 70 + 29.63 / 100 * 860, 0.01);
  EXPECT_NEAR(stems[1].number("x1"), 70 + 92.0 / 100 * 860, 0.01);
  EXPECT_NE(svg.find(">2 of 4 entries</text>"), std::string::npos);
  EXPECT_NE(svg.find("frequency (Hz, linear, 300 to 400)"), std::string::npos);
  for (const char* tick : {">300</text>", ">320</text>", ">400</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  // A logarithmic axis that ends on a round frequency has its tick there.
  svg =
      plot(dir, csv_bytes(rows), {"--log", "--fmin", "100", "--fmax", "10000"});
  for (const char* tick :
       {">100</text>", ">200</text>", ">5000</text>", ">10000</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
}

// An analysis at the sound's own rate lists up to 96000 Hz: by default the
// axis reaches the highest frequency listed, so a full band is shown whole.
TEST(PlotCsv, TheDefaultRangeReachesTheHighestFrequencyListed) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  const std::vector<Row> peaks = {
      {0, 440, 30, 500, 0}, {0, 15000, 127, 9000, 0}, {0, 40000, 64, 4500, 0}};
  struct Case {
    std::vector<std::string> options;
    bool log;
    double lo, hi;
    std::string title;
    std::vector<std::string> ticks;  // some of the frequency axis's
  };
  const std::vector<Case> cases = {
      {{}, false, 20, 40000, "linear, 20 to 40000", {"20000", "40000"}},
      {{"--log"}, true, 20, 40000, "logarithmic, 20 to 40000", {"20000"}},
      {{"--fmax", "96000"},
       false,
       20,
       96000,
       "linear, 20 to 96000",
       {"20000", "40000", "90000"}},
      {{"--log", "--fmax", "96000"},
       true,
       20,
       96000,
       "logarithmic, 20 to 96000",
       {"20000", "50000"}},
      {{"--fmin", "20000"},
       false,
       20000,
       40000,
       "linear, 20000 to 40000",
       {"20000", "40000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const auto x_of = [&](double f) {
      const double u = c.log ? std::log(f / c.lo) / std::log(c.hi / c.lo)
                             : (f - c.lo) / (c.hi - c.lo);
      return 70 + u * 860;
    };
    TempDir dir;
    const std::string svg = plot(dir, csv_bytes(peaks), c.options);
    EXPECT_NE(svg.find("frequency (Hz, " + c.title + ")</text>"),
              std::string::npos);
    std::vector<Row> shown;
    for (const Row& r : peaks) {
      if (r.frequency >= c.lo && r.frequency <= c.hi) shown.push_back(r);
    }
    std::vector<Element> stems;
    for (const Element& e : elements(svg, "line")) {
      if (e.get("class") == "stem up") stems.push_back(e);
    }
    ASSERT_EQ(stems.size(), shown.size());
    for (std::size_t i = 0; i < stems.size(); ++i) {
      EXPECT_NEAR(stems[i].number("x1"), x_of(shown[i].frequency), 0.006);
      EXPECT_NEAR(stems[i].number("y2"), 480 - shown[i].level / 127.0 * 420,
                  0.006);
    }
    for (const std::string& tick : c.ticks) {
      SCOPED_TRACE(tick);
      std::vector<double> at;
      for (const Element& e : elements(svg, "text")) {
        if (e.get("class") == "tick" && e.text == tick &&
            e.number("y") == 496) {
          at.push_back(e.number("x"));
        }
      }
      ASSERT_EQ(at.size(), 1U);
      EXPECT_NEAR(at[0], x_of(std::stod(tick)), 0.006);
    }
  }

  // As a spectrogram: each entry in its frame's column at its height.
  std::vector<Row> rows;
  for (const double t : {0.0, 0.5}) {
    rows.push_back({t, 15000, 127, 9000, 0});
    rows.push_back({t, 40000, 64, 4500, 0});
  }
  rows.push_back({0.5, 96000, 10, 70, 0});
  TempDir dir;
  const std::string svg = plot(dir, csv_bytes(rows), {});
  EXPECT_NE(svg.find("frequency (Hz, linear, 20 to 96000)</text>"),
            std::string::npos);
  const std::size_t map = svg.find("<g class=\"spectrogram\">");
  ASSERT_NE(map, std::string::npos);
  const std::vector<Element> cells =
      elements(svg.substr(map, svg.find("</g>", map) - map), "rect");
  ASSERT_EQ(cells.size(), rows.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    const double y = 480 - (rows[i].frequency - 20) / 95980 * 420;
    EXPECT_NEAR(cells[i].number("x"), 70 + rows[i].time_s * 780, 0.01);
    EXPECT_LE(cells[i].number("y"), y);
    EXPECT_GE(cells[i].number("y") + cells[i].number("height"), y);
    EXPECT_EQ(cells[i].number("height"), 1);
  }
  EXPECT_EQ(cells.back().number("y"), 60);  // 96000 Hz, the top row
}

TEST(PlotCsv, KeepsAWellFormedUtf8NameAsItIs) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  TempDir dir;
  const std::string name = "ch\xC5\x93ur \xE2\x80\x94 \xF0\x9D\x84\x9E.csv";
  const std::string svg = plot(dir, csv_bytes({{0, 440, 1, 1, 0}}), {}, name);
  EXPECT_NE(svg.find("<title>" + dir.file(name) + "</title>"),
            std::string::npos);
}

TEST(PlotCsv, RefusesBadFrequencyRanges) {
  TempDir dir;
  write_file(dir.file("in.csv"), csv_bytes({{0, 440, 1, 1, 0}}));
  struct Case {
    std::vector<std::string> options;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--fmin", "x"}, "bad --fmin 'x': a frequency in 0..96000 Hz expected"},
      {{"--fmax", "96001"},
       "bad --fmax '96001': a frequency in 0..96000 Hz expected"},
      {{"--fmax", "96000.01"},
       "bad --fmax '96000.01': a frequency in 0..96000 Hz expected"},
      {{"--fmin", "-1"},
       "bad --fmin '-1': a frequency in 0..96000 Hz expected"},
      {{"--fmin", "nan"},
       "bad --fmin 'nan': a frequency in 0..96000 Hz expected"},
      {{"--fmin", ""}, "bad --fmin '': a frequency in 0..96000 Hz expected"},
      {{"--fmin", "500", "--fmax", "500.5"},
       "--fmax must be at least 1 Hz above --fmin"},
      {{"--fmin", "600", "--fmax", "500"},
       "--fmax must be at least 1 Hz above --fmin"},
      // Without --fmax, the default of this input (11025 Hz) or of any
      // (96000 Hz at most).
      {{"--fmin", "11024.5"}, "--fmax must be at least 1 Hz above --fmin"},
      {{"--fmin", "96000"}, "--fmax must be at least 1 Hz above --fmin"},
      {{"--log", "--fmin", "0"}, "--log needs --fmin above 0"},
      {{"--labels", "95982"},
       "bad --labels count '95982': a whole number in 0..95981 expected"},
      {{"--labels", "-1"},
       "bad --labels count '-1': a whole number in 0..95981 expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.options;
    args.push_back(dir.file("in.csv"));
    args.push_back(dir.file("out.svg"));
    const ProgramResult r = run_program(kPlot, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "dodudov-plot: " + c.message + "\n");
  }
  // The ends of the ranges are fine: a linear axis from 0, one to 96000 Hz,
  // a label for every entry of a spectrum at 192000/s.
  for (const std::vector<std::string>& ok :
       {std::vector<std::string>{"--fmin", "0"},
        {"--fmax", "96000"},
        {"--fmin", "95999", "--fmax", "96000"},
        {"--fmin", "11024"},
        {"--labels", "95981"}}) {
    std::vector<std::string> args = ok;
    args.push_back(dir.file("in.csv"));
    args.push_back(dir.file("out.svg"));
    const ProgramResult r = run_program(kPlot, args);
    EXPECT_EQ(r.status, 0) << ok[0] << " " << ok[1] << ": " << r.err;
  }
}

TEST(PlotCsv, FramesDrawASpectrogram) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  // A tone that moves from 500 to 2000 Hz halfway, over a weak 3000 Hz.
  std::vector<Row> rows;
  for (int frame = 0; frame < 4; ++frame) {
    const double t = 0.25 * frame;
    rows.push_back({t, frame < 2 ? 500.0 : 2000.0, 127, 900, 0});
    rows.push_back({t, 3000, 10, 70, 0});
  }
  // The ends of the axis, in the last frame's bottom and top cells.
  rows.push_back({0.75, 11025, 64, 450, 0});
  rows.insert(rows.end() - 3, {0.75, 20, 64, 450, 0});
  TempDir dir;
  const std::string svg = plot(dir, csv_bytes(rows), {});
  const std::size_t map = svg.find("<g class=\"spectrogram\">");
  ASSERT_NE(map, std::string::npos);
  const std::vector<Element> cells =
      elements(svg.substr(map, svg.find("</g>", map) - map), "rect");
  ASSERT_EQ(cells.size(), 10U);
  // Time across: 0 to 1 s over x = 70..850; frequency up: 20..11025 Hz over
  // y = 480..60. Each entry fills its frame's column at its frequency.
  const auto y_of = [](double f) { return 480 - (f - 20) / 11005 * 420; };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(i);
    const Element& c = cells[i];
    EXPECT_NEAR(c.number("x"), 70 + r.time_s * 780, 0.01);
    EXPECT_NEAR(c.number("width"), 0.25 * 780, 0.01);
    EXPECT_LE(c.number("y"), y_of(r.frequency));
    EXPECT_GE(c.number("y") + c.number("height"), y_of(r.frequency));
    EXPECT_LE(c.number("height"), 1);
    EXPECT_GE(c.number("y"), 60);
    EXPECT_LE(c.number("y") + c.number("height"), 480);
    // The strongest in the brightest colour, the weak one dark, the middle
    // one in between.
    EXPECT_EQ(c.get("fill"), r.level == 127  ? "#fde725"
                             : r.level == 10 ? "#411b65"
                                             : "#22928b");
  }
  EXPECT_EQ(cells[6].number("y") + cells[6].number("height"), 480);  // 20 Hz
  EXPECT_EQ(cells[9].number("y"), 60);                               // 11025 Hz
  // The colour bar beside the map, its ticks at their levels.
  EXPECT_NE(svg.find("<rect class=\"axis\" x=\"870\" y=\"60\" width=\"16\" "
                     "height=\"420\" fill=\"url(#scale)\"/>"),
            std::string::npos);
  std::vector<std::pair<std::string, double>> bar;
  for (const Element& e : elements(svg, "text")) {
    if (e.get("class") == "tick" && e.number("x") == 892) {
      bar.emplace_back(e.text, e.number("y"));
    }
  }
  ASSERT_EQ(bar.size(), 5U);
  EXPECT_EQ(bar[0], std::make_pair(std::string("0"), 484.0));
  EXPECT_EQ(bar[4], std::make_pair(std::string("127"), 64.0));
  // Axes, ticks and the colour bar, all labelled.
  for (const char* part :
       {">time (s)</text>", "frequency (Hz, linear, 20 to 11025)</text>",
        ">0</text>", ">0.4</text>", ">1</text>", ">5000</text>",
        "<g class=\"colour-bar\">", "fill=\"url(#scale)\"", ">127</text>",
        ">level</text>", ">4 frames, 10 entries</text>"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
  // Time ticks below the map, a mark down from its edge at each.
  std::vector<std::string> times;
  for (const Element& e : elements(svg, "text")) {
    if (e.get("class") == "tick" && e.number("y") == 496)
      times.push_back(e.text);
  }
  EXPECT_EQ(times,
            (std::vector<std::string>{"0", "0.2", "0.4", "0.6", "0.8", "1"}));
  EXPECT_NE(svg.find("<line class=\"axis\" x1=\"70.00\" y1=\"480\" "
                     "x2=\"70.00\" y2=\"484\"/>"),
            std::string::npos);
  EXPECT_NE(svg.find("<text class=\"name\" x=\"460.00\" y=\"520.00\" "
                     "text-anchor=\"middle\">time (s)</text>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect class=\"axis\" fill=\"none\" x=\"70\" y=\"60\" "
                     "width=\"780\" height=\"420\"/>"),
            std::string::npos);
  EXPECT_EQ(elements(svg, "stop").size(), 5U);

  // Frames need not start at 0: the time axis begins with the first.
  const std::string later = plot(
      dir,
      csv_bytes({{2, 500, 127, 9, 0}, {2.5, 500, 64, 5, 0}, {3, 500, 1, 1, 0}}),
      {});
  const std::size_t map2 = later.find("<g class=\"spectrogram\">");
  const std::vector<Element> later_cells =
      elements(later.substr(map2, later.find("</g>", map2) - map2), "rect");
  ASSERT_EQ(later_cells.size(), 3U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(later_cells[i].number("x"), 70 + 260.0 * i, 0.01);
    EXPECT_NEAR(later_cells[i].number("width"), 260, 0.01);
  }
  EXPECT_NE(later.find(">2</text>"), std::string::npos);
  EXPECT_NE(later.find(">3.4</text>"), std::string::npos);

  // Signed levels (sine mode) in blue through white to red.
  for (Row& r : rows) {
    r.magnitude = -1;
    r.level = r.level == 10 ? -127 : 127;
  }
  const std::string signed_svg = plot(dir, csv_bytes(rows), {"--log"});
  EXPECT_NE(signed_svg.find("fill=\"#2166ac\""), std::string::npos);
  EXPECT_NE(signed_svg.find("fill=\"#b2182b\""), std::string::npos);
  EXPECT_NE(signed_svg.find(">-127</text>"), std::string::npos);
  EXPECT_NE(signed_svg.find("logarithmic"), std::string::npos);
}

// Any finite range of times gets a few ticks: one narrower than any step a
// fixed tolerance allows, and one so far from zero that counting steps in
// a double stands still. A plot that looped would grow without end: the
// memory limit ends it, rather than the test's time limit.
TEST(PlotCsv, AnyRangeOfTimesGetsAFewTicks) {
  DODUDOV_NEED_TOOL(DODUDOV_XMLLINT);
  struct Case {
    double t0;
    double t1;
    std::vector<std::string> ticks;
  };
  const std::vector<Case> cases = {
      {0, 1e-20, {"0", "5e-21", "1e-20", "1.5e-20", "2e-20"}},
      {1e15, 1e15 + 0.125, {"1e+15"}},
      {0, 5e-324, {"0"}},
      // 8.5 s: an eighth is just above 1, so the step is 2.
      {0, 4.25, {"0", "2", "4", "6", "8"}},
      {-0.0, 0.5, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t1);
    TempDir dir;
    write_file(dir.file("in.csv"),
               csv_bytes({{c.t0, 500, 127, 9, 0}, {c.t1, 500, 64, 5, 0}}));
    RunOptions options;
    if (!kSanitized) options.address_space_limit = 256'000'000;
    const ProgramResult r =
        run_program(kPlot, {dir.file("in.csv"), dir.file("out.svg")}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_file(dir.file("out.svg"));
    std::vector<std::string> times;
    for (const Element& e : elements(svg, "text")) {
      if (e.get("class") == "tick" && e.number("y") == 496) {
        times.push_back(e.text);
      }
    }
    EXPECT_EQ(times, c.ticks);
    EXPECT_EQ(
        run_program(DODUDOV_XMLLINT, {"--noout", dir.file("out.svg")}).status,
        0);
  }
}

// ---- dodudov-synth ------------------------------------------------------

std::string synth(const TempDir& dir, const std::string& input_bytes,
                  const std::string& seconds) {
  write_file(dir.file("in.csv"), input_bytes);
  const ProgramResult r =
      run_program(kSynth, {dir.file("in.csv"), dir.file("s.raw"), seconds});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  return read_file(dir.file("s.raw"));
}

// sum_j x_j sin and cos (2 pi f j / 22050): the correlation with a sine and
// a cosine at any frequency.
std::pair<double, double> correlate(const std::string& sound, double f) {
  double s = 0;
  double c = 0;
  for (std::size_t j = 0; j < sound.size(); ++j) {
    const double x = static_cast<unsigned char>(sound[j]) - 128.0;
    const double angle = 2 * kPi * f * static_cast<double>(j) / 22050;
    s += x * std::sin(angle);
    c += x * std::cos(angle);
  }
  return {s, c};
}

double magnitude_at(const std::string& sound, double f) {
  const auto [s, c] = correlate(sound, f);
  return std::hypot(s, c);
}

// The frequency of greatest magnitude within 1.5 Hz of f: a coarse scan,
// then golden-section refinement.
double peak_near(const std::string& sound, double f) {
  double best = f;
  for (double g = f - 1.5; g <= f + 1.5; g += 0.05) {
    if (magnitude_at(sound, g) > magnitude_at(sound, best)) best = g;
  }
  double lo = best - 0.05;
  double hi = best + 0.05;
  const double ratio = (std::sqrt(5.0) - 1) / 2;
  while (hi - lo > 1e-4) {
    const double a = hi - ratio * (hi - lo);
    const double b = lo + ratio * (hi - lo);
    (magnitude_at(sound, a) < magnitude_at(sound, b) ? lo : hi) =
        (magnitude_at(sound, a) < magnitude_at(sound, b) ? a : b);
  }
  return (lo + hi) / 2;
}

TEST(SynthCsv, PlaysFractionalPeaksAtTheirFrequenciesAndPhases) {
  // The C-E-G chord as dodudov-partials --peaks finds it, with phases.
  const std::vector<Row> rows = {{0, 261.63, 127, 1000, 0},
                                 {0, 329.63, 127, 1000, 90},
                                 {0, 392, 63, 500, -135}};
  TempDir dir;
  const std::string sound = synth(dir, csv_bytes(rows), "1");
  ASSERT_EQ(sound.size(), 22050U);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.frequency);
    EXPECT_NEAR(peak_near(sound, r.frequency), r.frequency, 0.1);
    // A sin(2 pi f t + phi) correlates as A cos phi with the sine and
    // A sin phi with the cosine.
    const auto [s, c] = correlate(sound, r.frequency);
    EXPECT_NEAR(std::atan2(c, s) * 180 / kPi, r.phase_deg, 2);
    // Amplitudes follow the magnitudes.
    EXPECT_NEAR(magnitude_at(sound, r.frequency) /
                    magnitude_at(sound, rows[0].frequency),
                r.magnitude / 1000, 0.03);
  }
}

// The peaks that dodudov-partials finds in raw bytes, above level 40.
std::vector<PartialRow> peaks_of(const TempDir& dir, const std::string& raw,
                                 const std::string& name) {
  const ProgramResult r = run_program(
      kPartials,
      {"--raw", "--peaks", "-t", "40", "-f", "csv", "-q", raw, dir.file(name)});
  EXPECT_EQ(r.status, 0) << r.err;
  const PartialsCsvReadResult csv =
      parse_partials_csv(read_file(dir.file(name)));
  EXPECT_TRUE(csv.ok()) << csv.line << ": " << csv.reason;
  return csv.rows;
}

TEST(SynthCsv, AnalysingTheSoundAgainFindsTheSamePeaks) {
  if (kPartials.empty()) GTEST_SKIP() << "dodudov-partials is not built";
  // The C-E-G chord between whole frequencies, in three phases.
  const std::vector<double> chord = {261.63, 329.63, 392};
  std::string bytes;
  for (int j = 0; j < 22050; ++j) {
    double x = 0;
    for (std::size_t k = 0; k < chord.size(); ++k) {
      x += std::sin(2 * kPi * chord[k] * j / 22050 + static_cast<double>(k));
    }
    bytes += static_cast<char>(128 + std::lround(40 * x));
  }
  TempDir dir;
  write_file(dir.file("chord.raw"), bytes);
  const std::vector<PartialRow> first =
      peaks_of(dir, dir.file("chord.raw"), "first.csv");
  ASSERT_EQ(first.size(), chord.size());
  const ProgramResult r =
      run_program(kSynth, {dir.file("first.csv"), dir.file("again.raw")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<PartialRow> again =
      peaks_of(dir, dir.file("again.raw"), "again.csv");
  ASSERT_EQ(again.size(), chord.size());
  for (std::size_t k = 0; k < chord.size(); ++k) {
    SCOPED_TRACE(chord[k]);
    EXPECT_NEAR(first[k].frequency_hz, chord[k], 0.1);
    EXPECT_NEAR(again[k].frequency_hz, first[k].frequency_hz, 0.1);
    EXPECT_NEAR(again[k].phase_deg, first[k].phase_deg, 5);
    EXPECT_NEAR(again[k].magnitude / again[0].magnitude,
                first[k].magnitude / first[0].magnitude, 0.03);
  }
}

// The byte the tone A sin(2 pi f j / 22050 + phi) gives at sample j when A is
// scaled to 127, computed directly in extended precision.
int direct_byte(long double f, long double phase_deg, std::int64_t j) {
  const long double cycles =
      std::fmod(f * static_cast<long double>(j), 22050.0L) / 22050;
  const long double angle = 2 * 3.141592653589793238462643L * cycles +
                            phase_deg * 3.141592653589793238462643L / 180;
  return 128 + static_cast<int>(std::lround(127 * std::sin(angle)));
}

TEST(SynthCsv, StaysOnPitchAndInPhaseOverLongOutputs) {
  TempDir dir;
  const double f = 1000.37;
  const std::string sound = synth(dir, csv_bytes({{0, f, 127, 40, 30}}), "100");
  ASSERT_EQ(sound.size(), 2205000U);
  // Samples all along, across the block boundaries of the computation.
  int worst = 0;
  for (std::int64_t j = 0; j < 2205000; j += j < 20000 ? 1 : 997) {
    worst = std::max(worst, std::abs(static_cast<unsigned char>(sound[j]) -
                                     direct_byte(f, 30, j)));
  }
  for (std::int64_t j = 2205000 - 5000; j < 2205000; ++j) {
    worst = std::max(worst, std::abs(static_cast<unsigned char>(sound[j]) -
                                     direct_byte(f, 30, j)));
  }
  // One step of rounding apart at most: the loudest sample of the output is
  // not exactly the tone's crest.
  EXPECT_LE(worst, 1);
}

TEST(SynthCsv, WholeFrequenciesSoundAsTheListWithTheirPhases) {
  TempDir dir;
  // Sine mode: the signed levels in sine phase, exactly as the same list.
  const std::string from_csv = synth(
      dir, csv_bytes({{0, 441, 50, -1, 0}, {0, 7000, -127, -1, 0}}), "1.5");
  write_file(dir.file("list.txt"), list_bytes({{441, 50}, {7000, -127}}));
  ASSERT_EQ(
      run_program(kSynth, {dir.file("list.txt"), dir.file("l.raw"), "1.5"})
          .status,
      0);
  EXPECT_EQ(from_csv, read_file(dir.file("l.raw")));
  // Magnitude mode at whole frequencies: the magnitudes and phases, and the
  // sum still repeats every second.
  const std::string sound =
      synth(dir, csv_bytes({{0, 300, 127, 2, 90}, {0, 1234, 63, 1, -60}}), "2");
  ASSERT_EQ(sound.size(), 44100U);
  EXPECT_EQ(sound.substr(0, 22050), sound.substr(22050));
  std::vector<double> sum(22050);
  double peak = 0;
  for (int j = 0; j < 22050; ++j) {
    sum[j] = 2 * std::sin(2 * kPi * 300 * j / 22050 + kPi / 2) +
             std::sin(2 * kPi * 1234 * j / 22050 - kPi / 3);
    peak = std::max(peak, std::fabs(sum[j]));
  }
  int worst = 0;
  for (int j = 0; j < 22050; ++j) {
    worst = std::max(
        worst, std::abs(static_cast<unsigned char>(sound[j]) - 128 -
                        static_cast<int>(std::lround(sum[j] * 127 / peak))));
  }
  EXPECT_EQ(worst, 0);
}

// Only the magnitudes' ratios count: the largest and the smallest finite
// ones play as 2 and 1 do, whole frequencies or not.
TEST(SynthCsv, AnyFiniteMagnitudesPlayByTheirRatio) {
  TempDir dir;
  for (const double f : {300.0, 300.5}) {
    SCOPED_TRACE(f);
    const auto play = [&](double a, double b) {
      return synth(dir, csv_bytes({{0, f, 127, a, 90}, {0, 1234, 63, b, -60}}),
                   "0.5");
    };
    const std::string plain = play(2, 1);
    ASSERT_EQ(plain.size(), 11025U);
    EXPECT_EQ(play(std::ldexp(1, 1023), std::ldexp(1, 1022)), plain);
    EXPECT_EQ(play(std::ldexp(1, -1073), std::ldexp(1, -1074)), plain);
    // Not a power of two apart from 2 and 1: a step of rounding at most.
    const std::string huge = play(1.7e308, 0.85e308);
    ASSERT_EQ(huge.size(), plain.size());
    int worst = 0;
    for (std::size_t j = 0; j < plain.size(); ++j) {
      worst = std::max(worst, std::abs(static_cast<unsigned char>(huge[j]) -
                                       static_cast<unsigned char>(plain[j])));
    }
    EXPECT_LE(worst, 1);
  }
}

// The scale comes from the loudest sample wherever it is: here in the first
// block (4096 samples), where the cosines start in step, and nowhere after.
TEST(SynthCsv, TheLoudestSampleMayBeInTheFirstBlock) {
  TempDir dir;
  std::vector<Row> rows;
  // Beats of 0.4 Hz: in step at 0 s, and not again for 2.5 s.
  for (const double f : {100.5, 100.9, 101.3}) {
    rows.push_back({0, f, 100, 1, 90});
  }
  const std::string sound = synth(dir, csv_bytes(rows), "0.4");
  ASSERT_EQ(sound.size(), 8820U);
  std::vector<double> sum(8820);
  double peak = 0;
  for (int j = 0; j < 8820; ++j) {
    for (const Row& r : rows) {
      sum[j] += std::cos(2 * kPi * r.frequency * j / 22050);
    }
    peak = std::max(peak, std::fabs(sum[j]));
  }
  int worst = 0;
  for (int j = 0; j < 8820; ++j) {
    worst = std::max(
        worst, std::abs(static_cast<unsigned char>(sound[j]) - 128 -
                        static_cast<int>(std::lround(sum[j] * 127 / peak))));
  }
  EXPECT_LE(worst, 1);
}

// The synth shares its work among threads; the bytes are the same whatever
// their number, for fractional frequencies (blocks side by side) and whole
// ones (slices of the period side by side, the step's phase carried into
// each slice).
TEST(SynthCsv, TheSoundIsTheSameWhateverTheThreads) {
  TempDir dir;
  std::vector<Row> fractional;
  std::vector<Row> whole;
  for (int i = 0; i < 40; ++i) {
    fractional.push_back({0, 100.25 + 97.3 * i, 100, 1.0 + i % 5, 4.0 * i});
    whole.push_back({0, 101.0 + 263 * i, 100, 1.0 + i % 3, -4.0 * i});
  }
  write_file(dir.file("fractional.csv"), csv_bytes(fractional));
  write_file(dir.file("whole.csv"), csv_bytes(whole));
  for (const char* name : {"fractional", "whole"}) {
    SCOPED_TRACE(name);
    std::vector<std::string> sounds;
    for (const char* threads : {"1", "2", "7"}) {
      const std::string out = dir.file(std::string(name) + threads + ".raw");
      const ProgramResult r = run_program(
          "/bin/sh",
          {"-c", "OMP_NUM_THREADS=$1 exec \"$2\" \"$3\" \"$4\" 3.7", "sh",
           threads, kSynth, dir.file(std::string(name) + ".csv"), out});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      sounds.push_back(read_file(out));
    }
    ASSERT_EQ(sounds[0].size(), 81585U);
    EXPECT_EQ(sounds[1], sounds[0]);
    EXPECT_EQ(sounds[2], sounds[0]);
  }
}

TEST(SynthAndPlotCsv, RefuseFramesToPlayAndFilesThatDoNotRead) {
  struct Case {
    std::string bytes;
    std::string message;  // after "dodudov-synth: FILE"
  };
  const std::vector<Case> cases = {
      {csv_bytes({{0, 440, 9, 9, 0}, {0.5, 440, 9, 9, 0}, {1, 440, 1, 1, 0}}),
       " holds 3 frames; only a whole-file analysis (one time_s) can be "
       "played\n"},
      {kHeader + "0,440,9,,,12,\n0,440,9,,,12,\n",
       ":3: not a partials CSV: frequencies are not in ascending order\n"},
      // A partial list is still told from a CSV by its first line.
      {"; list\r\n#header 1\r\n#data\r\n440 +1 s\r\n\r\n#eof\r\n",
       ":4: not a partial list: level is not a whole number in -127..127\n"},
      {"time_s,frequency_hz\n",
       ":1: not a partials CSV: expected the header "
       "\"time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
       "magnitude_db,refined\"\n"},
  };
  for (const std::string& tool : {kSynth, kPlot}) {
    for (const Case& c : cases) {
      const bool frames = c.message.find("frames") != std::string::npos;
      if (tool == kPlot && frames) continue;  // the plot draws them
      SCOPED_TRACE(tool + c.message);
      TempDir dir;
      write_file(dir.file("in.csv"), c.bytes);
      const std::string out = dir.file(tool == kSynth ? "out" : "out.svg");
      const ProgramResult r = run_program(tool, {dir.file("in.csv"), out});
      EXPECT_EQ(r.status, 1);
      const std::string name =
          tool == kSynth ? "dodudov-synth: " : "dodudov-plot: ";
      EXPECT_EQ(r.err, name + dir.file("in.csv") + c.message);
      EXPECT_FALSE(std::ifstream(out).good());
    }
  }
}

// Files of tracks or partials in formats the plot does not draw are named,
// not refused as a partial list that they are not.
TEST(SynthAndPlotCsv, ThePlotNamesTheFilesItDoesNotRead) {
  TempDir dir;
  const std::string golden = kSource + "/tests/golden/";
  const std::pair<std::string, std::string> cases[] = {
      {read_file(golden + "tracks-wobbling.json"), "a tracks JSON"},
      {"\xEF\xBB\xBF" + read_file(golden + "tracks-wobbling.json"),
       "a tracks JSON"},
      {read_file(golden + "chord-peaks-frames.json"), "a partials JSON"},
      {"par-text-partials-format\npoint-type time frequency amplitude\n"
       "partials-count 0\npartials-data\n",
       "SPEAR text"},
      {std::string("SDIF\0\0\0\x08\0\0\0\x03\0\0\0\x01", 16), "an SDIF file"},
  };
  for (const auto& [bytes, name] : cases) {
    SCOPED_TRACE(name);
    write_file(dir.file("in"), bytes);
    const ProgramResult r =
        run_program(kPlot, {dir.file("in"), dir.file("out.svg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "dodudov-plot: " + dir.file("in") + ": " + name +
                         ", which dodudov-plot does not read; it reads a "
                         "tracks CSV, a partials CSV or a partial list\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.svg")));
  }
}

// Editors may put a UTF-8 byte order mark before the header: both programs
// read the CSVs as they would without it, the plot's frames with their dB.
TEST(SynthAndPlotCsv, TakeAByteOrderMarkBeforeEitherCsv) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string with_db =
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
      "magnitude_db,refined\n"
      "0,440,100,0.5,30,1,-1,-6.021,0\n0.1,1000,50,0.25,-60,1,-1,-12.041,1\n";
  const std::string tracks =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
      "0,0.100000,440.0000,0.500000000,-6.021,0.000\n"
      "0,0.200000,450.0000,0.250000000,-12.041,90.000\n";
  for (const std::string& csv :
       {csv_bytes({{0, 440, 100, 1, 30}}), with_db, tracks}) {
    for (const std::string& tool : {kSynth, kPlot}) {
      if (tool == kSynth && csv == with_db) continue;  // frames do not play
      SCOPED_TRACE(tool + " " + csv.substr(0, 20));
      TempDir dir;
      const std::string out = dir.file(tool == kPlot   ? "out.svg"
                                       : csv == tracks ? "out.wav"
                                                       : "out.raw");
      std::vector<std::string> outputs;
      for (const std::string& bytes : {csv, bom + csv}) {
        write_file(dir.file("in.csv"), bytes);
        const ProgramResult r = run_program(tool, {dir.file("in.csv"), out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        outputs.push_back(read_file(out));
      }
      EXPECT_EQ(outputs[1], outputs[0]);
    }
  }
}

// ---- The pictures of the README and docs/cli.md -------------------------

TEST(Pictures, TheScriptMakesEveryPictureTheReadmeShows) {
  DODUDOV_NEED_TOOL(DODUDOV_SOX);
  if (kPartials.empty()) GTEST_SKIP() << "dodudov-partials is not built";
  TempDir dir;
  const ProgramResult r = run_program(
      "/bin/sh",
      {kSource + "/docs/make_pictures.sh", DODUDOV_BUILD_DIR, dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  // Every SVG that the README or the programs' page shows from
  // docs/pictures is the script's.
  std::set<std::string> shown;
  for (const auto& [page, prefix] :
       {std::pair{"/README.md", "](docs/pictures/"},
        std::pair{"/docs/cli.md", "](pictures/"}}) {
    const std::string text = read_file(kSource + page);
    const std::string link = prefix;
    for (std::size_t at = text.find(link); at != std::string::npos;
         at = text.find(link, at + 1)) {
      const std::size_t start = at + link.size();
      const std::string name =
          text.substr(start, text.find(')', start) - start);
      if (name.ends_with(".svg")) shown.insert(name);
    }
  }
  for (const std::string& name : shown) {
    SCOPED_TRACE(name);
    // Made by the script, and committed as it makes them.
    const std::string made = read_file(dir.file(name));
    EXPECT_NE(made.find("</svg>"), std::string::npos);
    EXPECT_TRUE(made == read_file(kSource + "/docs/pictures/" + name))
        << "the committed picture is out of date: run docs/make_pictures.sh";
  }
  EXPECT_EQ(shown.size(), 9U);
}

}  // namespace
}  // namespace dodudov::testing
