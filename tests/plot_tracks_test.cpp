// dodudov-plot on partial tracks and on frames with dB: where the tracks'
// points land, the dB colour bar, tracks over a spectrogram, and the errors.
// The pictures are read back by Python's XML parser, not by the plot's own
// assumptions about its text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/external_tool.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kPlot = DODUDOV_PLOT;
const std::string kPython = DODUDOV_PYTHON;
const std::string kPartials = DODUDOV_PARTIALS;  // empty when not built

// The documented geometry: the plot area spans x = 70..850 and, upwards,
// y = 480..60; the colour bar's tick labels stand at x = 892, 4 below their
// level, from its bottom (y = 480) to its top (y = 60).
constexpr double kLeft = 70;
constexpr double kRight = 850;
constexpr double kBottom = 480;
constexpr double kTop = 60;
constexpr double kBarLabelX = 892;

struct Point {
  int track;
  double time_s;
  double frequency_hz;
  double db;
};

std::string tracks_csv(const std::vector<Point>& points) {
  std::string bytes =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n";
  for (const Point& p : points) {
    char line[160];
    std::snprintf(line, sizeof line, "%d,%.6f,%.4f,%.9f,%.3f,0.000\n", p.track,
                  p.time_s, p.frequency_hz, std::pow(10.0, p.db / 20), p.db);
    bytes += line;
  }
  return bytes;
}

struct Entry {
  double time_s;
  double frequency_hz;
  int level;
  double db;
};

// A magnitude-mode frames CSV with the dB column.
std::string frames_csv(const std::vector<Entry>& entries) {
  std::string bytes =
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
      "magnitude_db,refined\n";
  for (const Entry& e : entries) {
    char line[160];
    std::snprintf(line, sizeof line, "%.6f,%.4f,%d,%.9f,0.000,1,1,%.3f,\n",
                  e.time_s, e.frequency_hz, e.level, std::pow(10.0, e.db / 20),
                  e.db);
    bytes += line;
  }
  return bytes;
}

// ---- The picture as Python's xml.etree reads it -------------------------

struct Element {
  std::string tag;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::string parent_class;  // the class of the element it is in
  std::string get(const std::string& name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? "" : it->second;
  }
  double number(const std::string& name) const {
    const std::string value = get(name);
    EXPECT_FALSE(value.empty()) << tag << " has no " << name;
    return value.empty() ? NAN : std::stod(value);
  }
};

// Every element in document order, the SVG namespace taken off their tags;
// empty (and a failure) when the file is no well-formed SVG document.
std::vector<Element> read_svg(const std::string& path) {
  const char* script =
      "import sys, xml.etree.ElementTree as ET\n"
      "ns = '{http://www.w3.org/2000/svg}'\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "assert root.tag == ns + 'svg', root.tag\n"
      "clean = lambda s: ' '.join(s.split())\n"
      "parent = {c: p for p in root.iter() for c in p}\n"
      "for e in root.iter():\n"
      "    up = parent.get(e)\n"
      "    fields = [e.tag.replace(ns, '')]\n"
      "    fields.append('^=' + (up.get('class', '') if up is not None else "
      "''))\n"
      "    fields += [k + '=' + clean(v) for k, v in e.attrib.items()]\n"
      "    fields.append('=' + clean(e.text or ''))\n"
      "    print('\\t'.join(fields))\n";
  const ProgramResult r = run_program(kPython, {"-c", script, path});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<Element> elements;
  if (r.status != 0) return elements;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    Element e;
    std::istringstream fields(line);
    std::getline(fields, e.tag, '\t');
    for (std::string field; std::getline(fields, field, '\t');) {
      const std::size_t eq = field.find('=');
      if (field.starts_with("^=")) {
        e.parent_class = field.substr(2);
      } else if (eq == 0) {
        e.text = field.substr(1);
      } else {
        e.attributes[field.substr(0, eq)] = field.substr(eq + 1);
      }
    }
    elements.push_back(e);
  }
  return elements;
}

std::vector<Element> with(const std::vector<Element>& all,
                          const std::string& tag, const std::string& cls) {
  std::vector<Element> found;
  for (const Element& e : all) {
    if (e.tag == tag && e.get("class") == cls) found.push_back(e);
  }
  return found;
}

// The (x, y) pairs of a path of M and L commands.
std::vector<std::pair<double, double>> points_of(const std::string& d) {
  std::string spaced = d;
  for (char& c : spaced) {
    if (c == 'M' || c == 'L' || c == 'Z' || c == ',') c = ' ';
  }
  std::istringstream in(spaced);
  std::vector<std::pair<double, double>> points;
  for (double x, y; in >> x >> y;) points.emplace_back(x, y);
  return points;
}

// The colour bar's tick labels, bottom first, with their heights.
std::vector<std::pair<std::string, double>> bar_labels(
    const std::vector<Element>& all) {
  std::vector<std::pair<std::string, double>> labels;
  for (const Element& e : with(all, "text", "tick")) {
    if (e.number("x") == kBarLabelX) labels.emplace_back(e.text, e.number("y"));
  }
  return labels;
}

std::vector<Element> plot(const TempDir& dir, const std::string& bytes,
                          std::vector<std::string> options) {
  write_file(dir.file("in.csv"), bytes);
  options.push_back(dir.file("in.csv"));
  options.push_back(dir.file("out.svg"));
  const ProgramResult r = run_program(kPlot, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  return read_svg(dir.file("out.svg"));
}

// Whether a text or a hover title says exactly this.
bool has_text(const std::vector<Element>& all, const std::string& text) {
  for (const Element& e : all) {
    if ((e.tag == "text" || e.tag == "title") && e.text == text) return true;
  }
  return false;
}

// Three tracks from 0.1 to 0.6 s: one of three points peaking at 0 dB, a
// lone point at -40 dB (the weakest), and two points high up peaking at
// -20 dB.
const std::vector<Point> kTracks = {{0, 0.1, 440, -6},   {0, 0.2, 450, 0},
                                    {0, 0.3, 460, -12},  {1, 0.25, 1000, -40},
                                    {2, 0.5, 5000, -20}, {2, 0.6, 5100, -25.5}};

TEST(PlotTracks, OnePathPerTrackThroughItsPointsOnEitherAxis) {
  DODUDOV_NEED_TOOL(kPython);
  struct Case {
    std::vector<std::string> options;
    bool log;
    double lo, hi;
    std::string title;
  };
  const std::vector<Case> cases = {
      {{}, false, 20, 11025, "frequency (Hz, linear, 20 to 11025)"},
      {{"--log", "--fmin", "100", "--fmax", "10000"},
       true,
       100,
       10000,
       "frequency (Hz, logarithmic, 100 to 10000)"},
      {{"--fmin", "0", "--fmax", "6000"},
       false,
       0,
       6000,
       "frequency (Hz, linear, 0 to 6000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::vector<Element> svg = plot(dir, tracks_csv(kTracks), c.options);
    const std::vector<Element> paths = with(svg, "path", "track");
    ASSERT_EQ(paths.size(), 3U);
    // Time across from the first point (0.1 s) to the last (0.6 s).
    const auto x_of = [](double t) {
      return kLeft + (t - 0.1) / 0.5 * (kRight - kLeft);
    };
    const auto y_of = [&](double f) {
      const double u = c.log ? std::log(f / c.lo) / std::log(c.hi / c.lo)
                             : (f - c.lo) / (c.hi - c.lo);
      return kBottom - u * (kBottom - kTop);
    };
    std::size_t next = 0;
    for (std::size_t track = 0; track < paths.size(); ++track) {
      const auto points = points_of(paths[track].get("d"));
      std::vector<Point> expected;
      for (; next < kTracks.size() &&
             kTracks[next].track == static_cast<int>(track);
           ++next)
        expected.push_back(kTracks[next]);
      ASSERT_EQ(points.size(), expected.size()) << "track " << track;
      for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].first, x_of(expected[k].time_s), 0.006);
        EXPECT_NEAR(points[k].second, y_of(expected[k].frequency_hz), 0.006);
      }
    }
    EXPECT_TRUE(has_text(svg, c.title));
    EXPECT_TRUE(has_text(svg, "time (s)"));
  }
}

// An analysis at a high rate tracks partials above 11025 Hz: by default the
// axis reaches the highest frequency listed, the tracks' or, under them, the
// frames'; given, --fmax holds.
TEST(PlotTracks, TheDefaultRangeReachesTheHighestFrequencyListed) {
  DODUDOV_NEED_TOOL(kPython);
  const std::vector<Point> high = {{0, 0.1, 440, -6},
                                   {0, 0.3, 450, -6},
                                   {1, 0.1, 17000, -20},
                                   {1, 0.2, 18000, -10},
                                   {1, 0.3, 17500, -30}};
  // Two frames at 0.1 and 0.2 s, the second reaching 30 kHz.
  const std::vector<Entry> frames = {
      {0.1, 440, 127, 0}, {0.2, 440, 127, 0}, {0.2, 30000, 5, -40}};
  struct Case {
    std::vector<std::string> options;
    std::vector<Point> points;
    bool over;
    bool log;
    double hi;
    std::size_t shown;
    std::string title;
  };
  const std::vector<Case> cases = {
      {{}, high, false, false, 18000, 2, "frequency (Hz, linear, 20 to 18000)"},
      {{"--log"},
       high,
       false,
       true,
       18000,
       2,
       "frequency (Hz, logarithmic, 20 to 18000)"},
      {{"--fmax", "96000"},
       high,
       false,
       false,
       96000,
       2,
       "frequency (Hz, linear, 20 to 96000)"},
      {{"--fmax", "11025"},
       high,
       false,
       false,
       11025,
       1,
       "frequency (Hz, linear, 20 to 11025)"},
      {{},
       {{0, 0.1, 440, -6}, {0, 0.2, 440, -6}},
       true,
       false,
       30000,
       1,
       "frequency (Hz, linear, 20 to 30000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    std::vector<std::string> options = c.options;
    if (c.over) {
      write_file(dir.file("frames.csv"), frames_csv(frames));
      options.insert(options.end(), {"--over", dir.file("frames.csv")});
    }
    const std::vector<Element> svg = plot(dir, tracks_csv(c.points), options);
    EXPECT_TRUE(has_text(svg, c.title));
    const auto y_of = [&](double f) {
      const double u = c.log ? std::log(f / 20) / std::log(c.hi / 20)
                             : (f - 20) / (c.hi - 20);
      return kBottom - u * (kBottom - kTop);
    };
    const std::vector<Element> paths = with(svg, "path", "track");
    ASSERT_EQ(paths.size(), c.shown);
    std::size_t next = 0;
    for (std::size_t track = 0; track < c.shown; ++track) {
      const auto points = points_of(paths[track].get("d"));
      for (const auto& [x, y] : points) {
        ASSERT_LT(next, c.points.size());
        EXPECT_NEAR(y, y_of(c.points[next++].frequency_hz), 0.006);
      }
    }
    if (c.over) {
      // The 30 kHz entry fills the top cell of the second column.
      std::vector<Element> cells;
      for (const Element& e : svg) {
        if (e.parent_class == "spectrogram") cells.push_back(e);
      }
      ASSERT_EQ(cells.size(), 3U);
      EXPECT_EQ(cells[2].number("y"), kTop);
      EXPECT_EQ(cells[2].number("height"), 1);
    }
  }
}

TEST(PlotTracks, ColourAndWidthFollowTheStrongestDbOnTheBar) {
  DODUDOV_NEED_TOOL(kPython);
  struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<Point> points;
    std::string floor;  // the bar's bottom label
    // Each track's stroke and width.
    std::vector<std::pair<std::string, double>> strokes;
  };
  const std::vector<Case> cases = {
      // The weakest point (-40 dB) sets the floor: the lone point is at the
      // bar's bottom, track 0 at its top, track 2 halfway up.
      {"default floor",
       {},
       kTracks,
       "-40",
       {{"#fde725", 2.5}, {"#440154", 0.75}, {"#21918c", 1.625}}},
      // Down to the next multiple of 10 dB: -50, where track 1's -37.5 dB
      // is a quarter up.
      {"floor rounded down",
       {},
       {{0, 0.1, 440, 0}, {1, 0.2, 880, -40.25}, {1, 0.3, 880, -37.5}},
       "-50",
       {{"#fde725", 2.5}, {"#3b528b", 1.1875}}},
      // --min-db: weaker than the floor stays at the bottom.
      {"--min-db",
       {"--min-db", "-20"},
       kTracks,
       "-20",
       {{"#fde725", 2.5}, {"#440154", 0.75}, {"#440154", 0.75}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::vector<Element> svg = plot(dir, tracks_csv(c.points), c.options);
    const std::vector<Element> paths = with(svg, "path", "track");
    ASSERT_EQ(paths.size(), c.strokes.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(paths[i].get("stroke"), c.strokes[i].first) << i;
      EXPECT_NEAR(paths[i].number("stroke-width"), c.strokes[i].second, 0.006);
    }
    const auto labels = bar_labels(svg);
    ASSERT_GE(labels.size(), 2U);
    EXPECT_EQ(labels.front(), std::make_pair(c.floor, kBottom + 4));
    EXPECT_EQ(labels.back(), std::make_pair(std::string("0"), kTop + 4));
    EXPECT_TRUE(has_text(svg, "dB"));
  }
}

TEST(PlotTracks, NoteHoverTextAndTracksOutOfRange) {
  DODUDOV_NEED_TOOL(kPython);
  TempDir dir;
  std::vector<Element> svg = plot(dir, tracks_csv(kTracks), {});
  EXPECT_TRUE(has_text(svg, "3 tracks"));
  // Alone, on black, into which the weakest fade.
  ASSERT_EQ(with(svg, "rect", "background").size(), 1U);
  EXPECT_EQ(with(svg, "rect", "background")[0].get("fill"), "#000000");
  EXPECT_TRUE(has_text(svg, "track 0: 0.1 to 0.3 s, at most 0 dB"));
  EXPECT_TRUE(has_text(svg, "track 1: 0.25 to 0.25 s, at most -40 dB"));
  // Above 1000 Hz only track 2 has points; the time axis keeps them all.
  svg = plot(dir, tracks_csv(kTracks), {"--fmin", "2000"});
  const std::vector<Element> paths = with(svg, "path", "track");
  ASSERT_EQ(paths.size(), 1U);
  EXPECT_NEAR(points_of(paths[0].get("d")).back().first, kRight, 0.006);
  EXPECT_TRUE(has_text(svg, "1 of 3 tracks"));
  // With harmonic numbers, each track's is in its title.
  svg = plot(dir,
             "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg,"
             "harmonic\n0,0.100000,440.0000,0.5,-6.000,0.000,2\n",
             {});
  EXPECT_TRUE(
      has_text(svg, "track 0, harmonic 2: 0.1 to 0.1 s, at most -6 dB"));
  // No tracks at all: an empty picture, still well-formed.
  svg = plot(dir, tracks_csv({}), {});
  EXPECT_TRUE(with(svg, "path", "track").empty());
  EXPECT_TRUE(has_text(svg, "0 tracks"));
}

// Points all at one time, however far from zero, sit in the middle of a
// time axis about it.
TEST(PlotTracks, PointsAtOneTimeSitInTheMiddle) {
  DODUDOV_NEED_TOOL(kPython);
  for (const double t : {0.0, 0.25, 1e15, 1e300}) {
    SCOPED_TRACE(t);
    TempDir dir;
    char row[800];
    std::snprintf(row, sizeof row, "0,%.6f,440,0.5,-6,0\n1,%.6f,880,0.5,-6,0\n",
                  t, t);
    const std::vector<Element> svg =
        plot(dir,
             "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n" +
                 std::string(row),
             {});
    const std::vector<Element> paths = with(svg, "path", "track");
    ASSERT_EQ(paths.size(), 2U);
    for (const Element& path : paths) {
      const auto points = points_of(path.get("d"));
      ASSERT_EQ(points.size(), 1U);
      EXPECT_EQ(points[0].first, (kLeft + kRight) / 2);
      // Closed, so that its round caps draw it as a dot.
      EXPECT_TRUE(path.get("d").ends_with(" Z")) << path.get("d");
    }
  }
}

// Tracks over a spectrogram: each point sits at its frame's middle, the
// frame's first sample plus half its length (93 ms: 2051 samples at 22050
// Hz, the rounding the analysis makes; 50 ms: 1103), which must be the
// middle of that frame's column.
TEST(PlotTracks, OverASpectrogramEachPointIsAtItsColumnsMiddle) {
  DODUDOV_NEED_TOOL(kPython);
  for (const auto& [ms, samples] :
       std::vector<std::pair<int, int>>{{93, 2051}, {50, 1103}}) {
    SCOPED_TRACE(ms);
    const double half = samples / 2.0 / 22050;
    std::vector<Entry> entries;
    std::vector<Point> points;
    for (int frame = 0; frame < 4; ++frame) {
      const double start = frame * 0.01;
      entries.push_back({start, 500, 127, frame == 0 ? 0.0 : -30.0});
      entries.push_back({start, 3000, 10, -60});
      points.push_back({0, start + half, 500, -3});
    }
    TempDir dir;
    write_file(dir.file("frames.csv"), frames_csv(entries));
    std::vector<std::string> options = {"--over", dir.file("frames.csv")};
    if (ms != 93)
      options.insert(options.end(), {"--frames", std::to_string(ms)});
    const std::vector<Element> svg = plot(dir, tracks_csv(points), options);
    std::vector<Element> cells;
    for (const Element& e : svg) {
      if (e.parent_class == "spectrogram") cells.push_back(e);
    }
    ASSERT_EQ(cells.size(), 8U);
    const std::vector<Element> paths = with(svg, "path", "track");
    ASSERT_EQ(paths.size(), 1U);
    const auto track = points_of(paths[0].get("d"));
    ASSERT_EQ(track.size(), 4U);
    for (std::size_t k = 0; k < 4; ++k) {
      const Element& cell = cells[2 * k];
      EXPECT_NEAR(track[k].first, cell.number("x") + cell.number("width") / 2,
                  0.03);
      EXPECT_NEAR(cell.number("width"), (kRight - kLeft) / 4, 0.006);
    }
    // The cells by dB on the same bar (floor -60), not by their levels: a
    // level of 127 at -30 dB is halfway, 10 at -60 dB at the bottom.
    EXPECT_EQ(cells[0].get("fill"), "#fde725");
    EXPECT_EQ(cells[1].get("fill"), "#440154");
    EXPECT_EQ(cells[2].get("fill"), "#21918c");
    EXPECT_EQ(paths[0].get("stroke"), "#ffffff");
    EXPECT_EQ(bar_labels(svg).front(),
              std::make_pair(std::string("-60"), kBottom + 4));
    EXPECT_TRUE(has_text(svg, "1 track over 4 frames"));
  }
}

// The same with the analysis's own files: a steady tone's track has a point
// at the middle of every column.
TEST(PlotTracks, OverTheAnalysisOwnFramesTheTrackRunsThroughTheColumns) {
  DODUDOV_NEED_TOOL(kPython);
  if (kPartials.empty()) GTEST_SKIP() << "dodudov-partials is not built";
  TempDir dir;
  write_file(dir.file("tone.raw"), tone_bytes(440, 100, 11025, false));
  ASSERT_EQ(run_program(kPartials, {"-q", "--raw", "--tracks",
                                    dir.file("tone.raw"), dir.file("t.csv")})
                .status,
            0);
  ASSERT_EQ(run_program(kPartials,
                        {"-q", "--raw", "-f", "csv", "--frames", "93", "--hop",
                         "10", dir.file("tone.raw"), dir.file("f.csv")})
                .status,
            0);
  const ProgramResult r = run_program(
      kPlot,
      {"--over", dir.file("f.csv"), dir.file("t.csv"), dir.file("out.svg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Element> svg = read_svg(dir.file("out.svg"));
  std::vector<double> middles;  // of the columns, left to right
  for (const Element& e : svg) {
    if (e.parent_class != "spectrogram") continue;
    const double middle = e.number("x") + e.number("width") / 2;
    if (middles.empty() || middle > middles.back() + 1) {
      middles.push_back(middle);
    }
  }
  const std::vector<Element> paths = with(svg, "path", "track");
  ASSERT_EQ(paths.size(), 1U);
  const auto points = points_of(paths[0].get("d"));
  ASSERT_EQ(points.size(), middles.size());
  ASSERT_GT(points.size(), 30U);
  // Hops of 220 and 221 samples (10 ms is 220.5): a middle may be a
  // quarter of a sample off its column's, and both are printed to 0.01.
  const double sample = (middles.back() - middles.front()) /
                        (static_cast<double>(middles.size() - 1) * 220.5);
  for (std::size_t k = 0; k < points.size(); ++k) {
    EXPECT_NEAR(points[k].first, middles[k], sample / 4 + 0.011) << k;
  }
}

TEST(PlotFrames, WithDbTheSpectrogramIsColouredByDbOnALabelledBar) {
  DODUDOV_NEED_TOOL(kPython);
  // The strongest levels at the weakest dB, and the other way round.
  const std::vector<Entry> entries = {{0, 500, 127, -40},
                                      {0, 1000, 1, 0},
                                      {0.5, 500, 127, -20},
                                      {0.5, 1000, 1, -10}};
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> fills;
    std::vector<std::pair<std::string, double>> labels;
  };
  const auto y = [](double t) { return kBottom + 4 - t * (kBottom - kTop); };
  const std::vector<Case> cases = {
      // Floor -40, the weakest: the bottom, top, middle and three quarters.
      {{},
       {"#440154", "#fde725", "#21918c", "#5ec962"},
       {{"-40", y(0)},
        {"-30", y(0.25)},
        {"-20", y(0.5)},
        {"-10", y(0.75)},
        {"0", y(1)}}},
      // Round values too close to an end are left out; below the floor is
      // the bottom.
      {{"--min-db", "-21"},
       {"#440154", "#fde725"},
       {{"-21", y(0)},
        {"-15", y(6 / 21.0)},
        {"-10", y(11 / 21.0)},
        {"-5", y(16 / 21.0)},
        {"0", y(1)}}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::vector<Element> svg = plot(dir, frames_csv(entries), c.options);
    std::vector<std::string> fills;
    for (const Element& e : svg) {
      if (e.parent_class == "spectrogram") fills.push_back(e.get("fill"));
    }
    ASSERT_GE(fills.size(), c.fills.size());
    fills.resize(c.fills.size());
    EXPECT_EQ(fills, c.fills);
    const auto labels = bar_labels(svg);
    ASSERT_EQ(labels.size(), c.labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].first, c.labels[i].first);
      EXPECT_NEAR(labels[i].second, c.labels[i].second, 0.006);
    }
    EXPECT_TRUE(has_text(svg, "dB"));
  }
}

// A CSV without dB keeps the levels' colours and bar: magnitudes 0..127, and
// signed levels from blue through white to red, where of two entries in one
// cell as strong as each other the first (the lower frequency) shows.
TEST(PlotFrames, WithoutDbTheBarKeepsTheLevels) {
  DODUDOV_NEED_TOOL(kPython);
  const std::string old_header =
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n";
  struct Case {
    std::string bytes;
    std::vector<int> levels;  // the bar's labels, bottom first
    int lowest;
  };
  const std::vector<Case> cases = {
      {old_header + "0,500,127,9,0,1,1\n0.5,500,64,5,0,1,1\n",
       {0, 32, 64, 96, 127},
       0},
      {old_header + "0,500,64,,,1,\n0,500.5,-64,,,1,\n"
                    "0.5,500,-64,,,1,\n0.5,500.5,64,,,1,\n",
       {-127, -64, 0, 64, 127},
       -127},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::vector<Element> svg = plot(dir, c.bytes, {});
    const auto labels = bar_labels(svg);
    ASSERT_EQ(labels.size(), c.levels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_EQ(labels[i].first, std::to_string(c.levels[i]));
      const double t = (c.levels[i] - c.lowest) / (127.0 - c.lowest);
      EXPECT_NEAR(labels[i].second, kBottom + 4 - t * (kBottom - kTop), 0.006);
    }
    EXPECT_FALSE(has_text(svg, "dB"));
    if (c.lowest == 0) continue;
    std::vector<std::string> fills;
    for (const Element& e : svg) {
      if (e.parent_class == "spectrogram") fills.push_back(e.get("fill"));
    }
    ASSERT_EQ(fills.size(), 2U);
    const auto red_minus_blue = [](const std::string& fill) {
      return std::stoi(fill.substr(1, 2), nullptr, 16) -
             std::stoi(fill.substr(5, 2), nullptr, 16);
    };
    EXPECT_GT(red_minus_blue(fills[0]), 0) << fills[0];  // +64 first
    EXPECT_LT(red_minus_blue(fills[1]), 0) << fills[1];  // -64 first
  }
}

// Through a pipe, where the first line read ahead must reach the reader.
TEST(PlotTracks, ReadsBothCsvsFromAPipe) {
  DODUDOV_NEED_TOOL(kPython);
  for (const bool tracks : {true, false}) {
    TempDir dir;
    RunOptions piped;
    piped.stdin_is_pipe = true;
    piped.stdin_data =
        tracks ? tracks_csv(kTracks)
               : frames_csv({{0, 500, 127, -42}, {0.5, 500, 127, -21}});
    const ProgramResult r =
        run_program(kPlot, {"/dev/stdin", dir.file("out.svg")}, piped);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Element> svg = read_svg(dir.file("out.svg"));
    EXPECT_EQ(with(svg, "path", "track").size(), tracks ? 3U : 0U);
    EXPECT_EQ(bar_labels(svg).front().first, tracks ? "-40" : "-50");
  }
}

TEST(PlotTracks, RefusesBadInputAndOptionsLeavingNoPicture) {
  TempDir dir;
  write_file(dir.file("tracks.csv"), tracks_csv(kTracks));
  write_file(dir.file("frames.csv"),
             frames_csv({{0, 500, 1, -3}, {0.5, 500, 1, -3}}));
  write_file(dir.file("one.csv"), frames_csv({{0, 500, 1, -3}}));
  write_file(dir.file("bad.csv"),
             tracks_csv({{0, 0.2, 440, -3}, {0, 0.1, 440, -3}}));
  write_file(dir.file("list.txt"),
             "; a list\r\n#header 1\r\n#data\r\n440 1 s\r\n\r\n#eof\r\n");
  const std::string tracks = dir.file("tracks.csv");
  struct Case {
    std::vector<std::string> args;  // before the output
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{dir.file("bad.csv")},
       1,
       dir.file("bad.csv") +
           ":3: not a tracks CSV: time_s does not ascend within the track"},
      {{dir.file("none.csv")},
       1,
       "cannot open " + dir.file("none.csv") + ": No such file or directory"},
      {{"--over", dir.file("none.csv"), tracks},
       1,
       "cannot open " + dir.file("none.csv") + ": No such file or directory"},
      {{"--over", dir.file("one.csv"), tracks},
       1,
       dir.file("one.csv") +
           " holds 1 frame; --over needs a partials CSV of several frames"},
      {{"--over", tracks, tracks},
       1,
       tracks + " holds tracks; --over needs a partials CSV of several frames"},
      {{"--over", dir.file("frames.csv"), dir.file("frames.csv")},
       2,
       "--over draws tracks: " + dir.file("frames.csv") +
           " is not a tracks CSV"},
      {{"--min-db", "-10", dir.file("list.txt")},
       2,
       "--min-db applies to tracks and to frames with magnitude_db only"},
      {{"--min-db", "-10", dir.file("one.csv")},
       2,
       "--min-db applies to tracks and to frames with magnitude_db only"},
      {{"--frames", "93", tracks}, 2, "--frames goes with --over"},
      {{"--frames", "0", tracks},
       2,
       "bad --frames '0': whole milliseconds in 1..1000 expected"},
      {{"--frames", "1001", tracks},
       2,
       "bad --frames '1001': whole milliseconds in 1..1000 expected"},
  };
  std::vector<Case> all = cases;
  for (const char* db : {"0", "-1000.5", "x", "", "nan", "-inf", "1"}) {
    all.push_back({{"--min-db", db, tracks},
                   2,
                   std::string("bad --min-db '") + db +
                       "': dB below 0, down to -1000, expected"});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = c.args;
    args.push_back(dir.file("out.svg"));
    const ProgramResult r = run_program(kPlot, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "dodudov-plot: " + c.message + "\n");
    EXPECT_FALSE(std::ifstream(dir.file("out.svg")).good());
  }
  // The ends of the ranges are fine.
  for (const std::vector<std::string>& ok :
       {std::vector<std::string>{"--min-db", "-1000", tracks},
        {"--over", dir.file("frames.csv"), "--frames", "1", tracks},
        {"--over", dir.file("frames.csv"), "--frames", "1000", tracks}}) {
    std::vector<std::string> args = ok;
    args.push_back(dir.file("ok.svg"));
    EXPECT_EQ(run_program(kPlot, args).status, 0);
  }
}

}  // namespace
}  // namespace dodudov::testing
