// The Vamp plugin: in vamp-simple-host against dodudov-partials and dodudov
// run on the same sound at test time, and its class and selection driven
// directly where the host cannot reach (parameters, overlapping blocks).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vamp-sdk/Plugin.h>
#include <vamp/vamp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dodudov/dodudov.h"
#include "tests/external_tool.h"
#include "tests/test_support.h"
#include "tests/wav_fixture.h"
#include "vamp/analysis.h"
#include "vamp/plugin.h"

namespace dodudov::testing {
namespace {

constexpr int kRate = 22050;
constexpr int kFrame = 2205;  // the default 100 ms at 22050/s

// A struck chord: four partials between whole frequencies, each decaying at
// its own rate, scaled so that the largest sample is exactly +-127. Then
// the 16-bit WAV of it decodes to (byte - 128) / 128 exactly, the
// normalisation leaves it alone, and dodudov reads the very same bytes.
std::string chord_bytes(std::int64_t n, int rate = kRate) {
  const double hz[] = {261.63, 523.25, 784.88, 1046.5};
  const double decay[] = {3, 5, 8, 12};
  const double gain[] = {1, 0.5, 0.3, 0.2};
  std::vector<double> s(n);
  double peak = 0;
  for (std::int64_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) / rate;
    for (int i = 0; i < 4; ++i) {
      s[j] += gain[i] * std::exp(-decay[i] * t) *
              std::sin(2 * M_PI * hz[i] * t + i);
    }
    peak = std::max(peak, std::abs(s[j]));
  }
  std::string bytes;
  for (const double v : s) {
    bytes += static_cast<char>(128 + std::lround(127 * v / peak));
  }
  return bytes;
}

std::string wav_of_bytes(const std::string& bytes, int rate) {
  std::vector<int> values;
  for (const char b : bytes) {
    values.push_back((static_cast<unsigned char>(b) - 128) * 256);
  }
  return wav(1, 16, 1, rate, pcm16(values));
}

// vamp-simple-host -s output: "FRAME[, DURATION]: V V ..." per feature,
// by first sample; the duration, if any, first among the values.
std::multimap<long, std::vector<double>> host_features(const std::string& out) {
  std::multimap<long, std::vector<double>> features;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream values(line.substr(colon + 1));
    std::vector<double> v;
    const std::size_t comma = line.find(',');
    if (comma < colon) v.push_back(std::stod(line.substr(comma + 1)));
    for (double x; values >> x;) v.push_back(x);
    features.emplace(std::stol(line.substr(0, colon)), v);
  }
  return features;
}

std::string run_host(const TempDir& dir, const std::string& wav_path,
                     const std::string& output) {
  setenv("VAMP_PATH", DODUDOV_VAMP_DIR, 1);
  const std::string out = dir.file(output + ".txt");
  const ProgramResult r = run_program(
      DODUDOV_VAMP_SIMPLE_HOST,
      {"-s", "dodudov-vamp:partials:" + output, wav_path, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(out);
}

struct CsvRow {
  double frequency_hz;
  double db;
};

// dodudov-partials' CSV of [start, start + length) of the file at rate,
// which it analyses at that rate, with options: the part is normalised on
// its own, as the plugin does each block.
std::vector<CsvRow> partials_csv(const std::string& path, long start,
                                 long length,
                                 const std::vector<std::string>& options,
                                 int rate = kRate) {
  // Seventeen digits give back the very sample that start / rate was.
  const auto seconds = [rate](long sample) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g",
                  static_cast<double>(sample) / rate);
    return std::string(text);
  };
  std::vector<std::string> args = {"-q",
                                   "-f",
                                   "csv",
                                   "--from",
                                   seconds(start),
                                   "--to",
                                   seconds(start + length)};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(path);
  const ProgramResult r = run_program(DODUDOV_PARTIALS, args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<CsvRow> rows;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    rows.push_back({std::stod(cells.at(1)), std::stod(cells.at(7))});
  }
  return rows;
}

// Every bin's dB, whatever its level, held at min_db as the plugin holds
// them: one per whole frequency from 20 Hz to half the rate.
std::vector<double> spectrum_db(const std::string& path, long start,
                                long length, const std::string& window,
                                double min_db, int rate = kRate) {
  const std::vector<CsvRow> all = partials_csv(
      path, start, length, {"-w", window, "--min-db", "-inf"}, rate);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(rate / 2 - 19));
  std::vector<double> db;
  for (const CsvRow& r : all) db.push_back(std::max(r.db, min_db));
  return db;
}

// The host prints six significant digits, the CSV four decimals of a
// frequency and three of a dB.
void expect_close(double plugin, double reference, const std::string& what) {
  EXPECT_NEAR(plugin, reference, 6e-6 * std::abs(reference) + 1e-4) << what;
}
void expect_close_db(double plugin, double reference, const std::string& what) {
  EXPECT_NEAR(plugin, reference, 6e-6 * std::abs(reference) + 6e-4) << what;
}

// At the file's own rate, which both analyse at: 22050/s as ever, 44100/s
// with its bins up to 22050 Hz.
TEST(VampHost, SpectrumAndPeaksMatchDodudovPartialsFrameByFrame) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  for (const int rate : {kRate, 44100}) {
    SCOPED_TRACE(std::to_string(rate) + "/s");
    const long frame = rate / 10;  // the default 100 ms
    TempDir dir;
    const std::int64_t n = 5 * frame + 1000;  // a last block the host pads
    const std::string wav_path = dir.file("chord.wav");
    write_file(wav_path, wav_of_bytes(chord_bytes(n, rate), rate));
    const auto spectrum = host_features(run_host(dir, wav_path, "spectrum"));
    const auto peaks = host_features(run_host(dir, wav_path, "peaks"));

    int compared_peaks = 0;
    for (long start = 0; start + frame <= n; start += frame) {
      const std::string at = " at sample " + std::to_string(start);
      // The plugin's defaults are the program's: hann, -60 dB, every peak.
      const std::vector<double> expected_db =
          spectrum_db(wav_path, start, frame, "hann", -60, rate);
      ASSERT_EQ(spectrum.count(start), 1u) << at;
      const std::vector<double>& db = spectrum.find(start)->second;
      ASSERT_EQ(db.size(), expected_db.size()) << at;
      for (std::size_t k = 0; k < db.size(); ++k) {
        expect_close_db(db[k], expected_db[k],
                        std::to_string(20 + k) + " Hz" + at);
      }

      const std::vector<CsvRow> expected =
          partials_csv(wav_path, start, frame, {"-p"}, rate);
      const auto [first, last] = peaks.equal_range(start);
      ASSERT_EQ(static_cast<std::size_t>(std::distance(first, last)),
                expected.size())
          << at;
      auto it = first;
      for (const CsvRow& r : expected) {
        ASSERT_EQ(it->second.size(), 3u);  // duration, frequency, dB
        EXPECT_EQ(it->second[0], frame);
        expect_close(it->second[1], r.frequency_hz, "frequency" + at);
        expect_close_db(it->second[2], r.db,
                        "dB at " + std::to_string(r.frequency_hz) + " Hz" + at);
        ++it;
        ++compared_peaks;
      }
    }
    // The chord's four partials in every frame at least.
    EXPECT_GE(compared_peaks, 5 * 4);
  }
}

// Two tones at 48000/s, one of them above what 22050/s holds: both are
// peaks of every frame, at the host's frames and times, and the spectrum
// runs to 24000 Hz.
TEST(VampHost, At48000ATone23kHzIsAPeak) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  TempDir dir;
  constexpr int kHigh = 48000;
  std::vector<int> values;
  for (int j = 0; j < 3 * 4800; ++j) {
    values.push_back(static_cast<int>(
        std::lround(16000 * std::sin(2 * M_PI * 1000.0 * j / kHigh) +
                    8000 * std::sin(2 * M_PI * 23000.0 * j / kHigh))));
  }
  const std::string wav_path = dir.file("tones.wav");
  write_file(wav_path, wav(1, 16, 1, kHigh, pcm16(values)));
  const auto peaks = host_features(run_host(dir, wav_path, "peaks"));
  for (const long start : {0L, 4800L, 9600L}) {
    const auto [first, last] = peaks.equal_range(start);
    ASSERT_EQ(std::distance(first, last), 2) << start;
    const std::vector<double>& low = first->second;  // duration, Hz, dB
    ASSERT_EQ(low.size(), 3u);
    EXPECT_EQ(low[0], 4800);
    EXPECT_NEAR(low[1], 1000, 1e-3) << start;
    EXPECT_EQ(low[2], 0) << start;
    const std::vector<double>& high = std::next(first)->second;
    ASSERT_EQ(high.size(), 3u);
    EXPECT_EQ(high[0], 4800);
    EXPECT_NEAR(high[1], 23000, 1e-3) << start;
    EXPECT_NEAR(high[2], -6.0206, 0.01) << start;
  }
  const auto spectrum = host_features(run_host(dir, wav_path, "spectrum"));
  for (const long start : {0L, 4800L, 9600L}) {
    ASSERT_EQ(spectrum.count(start), 1u) << start;
    const std::vector<double>& db = spectrum.find(start)->second;
    ASSERT_EQ(db.size(), 24000u - 19) << start;
    EXPECT_NEAR(db[23000 - 20], -6.0206, 0.01) << start;
    // The tone's main lobe, and far above it the threshold.
    EXPECT_GT(db[23010 - 20], -60) << start;
    EXPECT_EQ(db.back(), -60) << start;
  }
}

TEST(VampHost, LevelsMatchDodudovOnTheSameBytes) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  TempDir dir;
  const std::string bytes = chord_bytes(3 * kFrame + 17);
  write_file(dir.file("chord.raw"), bytes);
  write_file(dir.file("chord.wav"), wav_of_bytes(bytes, kRate));
  const ProgramResult r = run_program(
      DODUDOV_BINARY, {dir.file("chord.raw"), dir.file("chord.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  const api::Result<std::vector<api::Partial>> listed =
      api::read_partial_list(dir.file("chord.txt"));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_GT(listed->size(), 4u);

  const auto levels =
      host_features(run_host(dir, dir.file("chord.wav"), "levels"));
  ASSERT_EQ(levels.size(), listed->size());
  auto it = levels.begin();
  for (const api::Partial& p : *listed) {
    EXPECT_EQ(it->first, 0);
    EXPECT_EQ(it->second,
              (std::vector<double>{double(p.frequency), double(p.level)}));
    ++it;
  }
}

// The classic levels at another rate go through the library's resampling
// of the whole input, as dodudov-partials' sine mode reads the file.
TEST(VampHost, LevelsAt44100MatchDodudovPartialsSineMode) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  TempDir dir;
  const std::string wav_path = dir.file("chord.wav");
  write_file(wav_path, wav_of_bytes(chord_bytes(9000), 44100));
  const ProgramResult r = run_program(
      DODUDOV_PARTIALS, {"-q", "-m", "sine", wav_path, dir.file("chord.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  const api::Result<std::vector<api::Partial>> listed =
      api::read_partial_list(dir.file("chord.txt"));
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_GT(listed->size(), 4u);
  const auto levels = host_features(run_host(dir, wav_path, "levels"));
  ASSERT_EQ(levels.size(), listed->size());
  auto it = levels.begin();
  for (const api::Partial& p : *listed) {
    EXPECT_EQ(it->second,
              (std::vector<double>{double(p.frequency), double(p.level)}));
    ++it;
  }
}

struct TrackFeature {
  double time_s;
  double frequency_hz;
  double db;
  std::string label;
};

// The points of dodudov-partials' tracks CSV, feature for feature.
void expect_tracks_are(const std::vector<TrackFeature>& features,
                       const std::string& csv) {
  std::istringstream rows(csv);
  std::string row;
  std::getline(rows, row);  // the header
  std::size_t i = 0;
  while (std::getline(rows, row)) {
    ASSERT_LT(i, features.size()) << "no feature for " << row;
    const TrackFeature& f = features[i++];
    std::vector<std::string> cells;
    std::istringstream r(row);
    for (std::string cell; std::getline(r, cell, ',');) cells.push_back(cell);
    EXPECT_EQ(f.label, "track " + cells.at(0)) << row;
    // The CSV's six decimals of a time, the host's nine.
    EXPECT_NEAR(f.time_s, std::stod(cells.at(1)), 5.1e-7) << row;
    expect_close(f.frequency_hz, std::stod(cells.at(2)), row);
    expect_close_db(f.db, std::stod(cells.at(4)), row);
  }
  EXPECT_EQ(i, features.size()) << "features too many";
}

std::string tracks_csv(const std::string& wav_path,
                       const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-q", "--tracks"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(wav_path);
  const ProgramResult r = run_program(DODUDOV_PARTIALS, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// A real note at its own rate, 1000 samples short of whole 100 ms blocks,
// as a file.
std::string note_wav(const TempDir& dir, const std::string& name, int rate) {
  const api::Result<api::Sound> note = api::load(
      std::string(DODUDOV_SOURCE_DIR) + "/tests/data/notes/" + name,
      api::LoadOptions().set_wide(true).set_normalize(false).set_sample_rate(
          rate));
  EXPECT_TRUE(note) << note.error().message;
  if (!note) return "";
  const std::vector<int> values(note->wide_samples.begin(),
                                note->wide_samples.end() - 1000);
  EXPECT_NE(values.size() % static_cast<std::size_t>(rate / 10), 0u);
  const std::string wav_path = dir.file(name);
  write_file(wav_path, wav(1, 16, 1, rate, pcm16(values)));
  return wav_path;
}

std::string violin_wav(const TempDir& dir) {
  return note_wav(dir, "violin.wav", kRate);
}

struct HostPoint {
  double time_s;
  double duration_s;
  double frequency_hz;
  double value;
  std::string label;
};

// vamp-simple-host's " SECONDS, DURATION: FREQUENCY VALUE track N" per
// point of a track output.
std::vector<HostPoint> host_points(const TempDir& dir,
                                   const std::string& wav_path,
                                   const std::string& output) {
  setenv("VAMP_PATH", DODUDOV_VAMP_DIR, 1);
  const std::string out = dir.file(output + ".txt");
  const ProgramResult host =
      run_program(DODUDOV_VAMP_SIMPLE_HOST,
                  {"dodudov-vamp:partials:" + output, wav_path, "-o", out});
  EXPECT_EQ(host.status, 0) << host.err;
  std::vector<HostPoint> points;
  std::istringstream lines(read_file(out));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    HostPoint p{};
    std::string word;
    std::string number;
    char comma = 0;
    char colon = 0;
    f >> p.time_s >> comma >> p.duration_s >> colon >> p.frequency_hz >>
        p.value >> word >> number;
    EXPECT_TRUE(f && comma == ',' && colon == ':') << line;
    EXPECT_TRUE(f.eof() || (f >> std::ws).eof()) << line;
    p.label = word + " " + number;
    points.push_back(p);
  }
  return points;
}

// The tracks at the end, of the whole input without the zeros that pad the
// host's last block: dodudov-partials --tracks on the same file, point for
// point, both at its own rate.
TEST(VampHost, TracksMatchDodudovPartialsPointForPoint) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  const struct {
    const char* name;
    int rate;
  } notes[] = {{"violin.wav", kRate}, {"trumpet-44100.wav", 44100}};
  for (const auto& note : notes) {
    TempDir dir;
    const std::string wav_path = note_wav(dir, note.name, note.rate);
    ASSERT_FALSE(wav_path.empty());
    std::vector<TrackFeature> features;
    double highest = 0;
    for (const HostPoint& p : host_points(dir, wav_path, "tracks")) {
      EXPECT_GT(p.duration_s, 0) << p.time_s;
      features.push_back({p.time_s, p.frequency_hz, p.value, p.label});
      highest = std::max(highest, p.frequency_hz);
    }
    EXPECT_GT(features.size(), 1000u) << note.name;
    expect_tracks_are(features, tracks_csv(wav_path, {}));
    // The trumpet's harmonics go on past 11025 Hz.
    if (note.rate > kRate) {
      EXPECT_GT(highest, 11025) << note.name;
    }
  }
}

// Whether velocity v, 1..127, is the one whose gain 40 log10(v / 127) dB
// is nearest to db (to within the host's six digits of it): General MIDI
// synthesisers' curve, as Downloadable Sounds Level 1 defines it.
void expect_velocity_of(double velocity, double db, const std::string& what) {
  ASSERT_EQ(velocity, std::round(velocity)) << what;
  ASSERT_GE(velocity, 1) << what;
  ASSERT_LE(velocity, 127) << what;
  const double slack = 6e-6 * std::abs(db) + 1e-4;
  if (velocity < 127) {
    EXPECT_LE(db, 40 * std::log10((velocity + 0.5) / 127) + slack) << what;
  }
  if (velocity > 1) {
    EXPECT_GE(db, 40 * std::log10((velocity - 0.5) / 127) - slack) << what;
  }
}

// Sonic Visualiser takes a note's second value as its velocity: the track
// notes are the tracks' points with the velocity of each one's level in
// place of its dB, which scripts keep reading from the tracks.
TEST(VampHost, TrackNotesAreTheTracksWithTheirLevelsAsVelocities) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  TempDir dir;
  const std::string wav_path = violin_wav(dir);
  ASSERT_FALSE(wav_path.empty());
  const std::vector<HostPoint> tracks = host_points(dir, wav_path, "tracks");
  const std::vector<HostPoint> notes =
      host_points(dir, wav_path, "track-notes");
  ASSERT_GT(tracks.size(), 1000u);
  ASSERT_EQ(notes.size(), tracks.size());
  std::map<double, int> velocities;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const HostPoint& t = tracks[i];
    const HostPoint& n = notes[i];
    const std::string what = t.label + " at " + std::to_string(t.time_s);
    EXPECT_EQ(n.time_s, t.time_s) << what;
    EXPECT_EQ(n.duration_s, t.duration_s) << what;
    EXPECT_EQ(n.frequency_hz, t.frequency_hz) << what;
    EXPECT_EQ(n.label, t.label) << what;
    expect_velocity_of(n.value, t.value, what);
    ++velocities[n.value];
  }
  // The strongest point is the analysis' strongest peak; the levels spread
  // over many velocities.
  EXPECT_EQ(velocities.rbegin()->first, 127);
  EXPECT_GT(velocities.size(), 20u);
}

// The command of the README and of docs/vamp.md, verbatim, from a folder
// whose build/ is this build.
TEST(VampHost, ReadmeCommandListsThePeaks) {
  DODUDOV_NEED_TOOL(DODUDOV_VAMP_SIMPLE_HOST);
  const std::string command =
      "VAMP_PATH=build/vamp vamp-simple-host dodudov-vamp:partials:peaks "
      "note.wav";
  for (const char* page : {"/README.md", "/docs/vamp.md"}) {
    ASSERT_NE(read_file(std::string(DODUDOV_SOURCE_DIR) + page)
                  .find("\n" + command + "\n"),
              std::string::npos)
        << page << " no longer shows: " << command;
  }
  TempDir dir;
  ASSERT_EQ(symlink(DODUDOV_BUILD_DIR, dir.file("build").c_str()), 0);
  write_file(dir.file("note.wav"), wav_of_bytes(chord_bytes(kFrame), kRate));
  const std::string host_dir =
      std::string(DODUDOV_VAMP_SIMPLE_HOST)
          .substr(0, std::string(DODUDOV_VAMP_SIMPLE_HOST).rfind('/'));
  const ProgramResult r =
      run_program("/bin/sh", {"-c", "cd '" + dir.path() + "' && PATH='" +
                                        host_dir + "':$PATH && " + command});
  ASSERT_EQ(r.status, 0) << r.err;
  // The chord's strongest partial, at the first frame.
  EXPECT_NE(r.out.find(" 0.000000000, 0.100000000: 261.63 0 \n"),
            std::string::npos)
      << r.out;
}

// ---- Without a host --------------------------------------------------------

// The library's own reader takes the WAV that the plugin hands it: every
// field where a reader looks, channels interleaved, floats bit for bit.
TEST(VampPeaks, FloatWavIsReadBackExactly) {
  const std::vector<float> frames = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};
  const std::string bytes = vamp::float_wav(frames, 2, 44100);
  EXPECT_EQ(bytes, wav(3, 32, 2, 44100, float32(frames)));
}

TEST(VampPeaks, AnalyserSamplesMixResampleAndNormalise) {
  // Two channels whose mean is 0.125 sin(2 pi 50 t): normalised to 127/128
  // of full scale, and at 44100/s every other sample (a tone this low comes
  // through the resampler unchanged to within the quantisation).
  std::vector<float> frames;
  for (int j = 0; j < 8820; ++j) {
    frames.push_back(
        0.5f + 0.25f * static_cast<float>(std::sin(2 * M_PI * 50 * j / 44100)));
    frames.push_back(-0.5f);
  }
  const std::vector<std::uint8_t> samples =
      vamp::analyser_samples(frames, 2, 44100);
  ASSERT_EQ(samples.size(), 4410u);
  int extreme = 0;
  for (int j = 0; j < 4410; ++j) {
    const double expected = 128 + 127 * std::sin(2 * M_PI * 50 * j / 22050);
    EXPECT_NEAR(samples[j], expected, 1.0) << "sample " << j;
    extreme = std::max(extreme, std::abs(samples[j] - 128));
  }
  EXPECT_EQ(extreme, 127);
  EXPECT_TRUE(vamp::analyser_samples({}, 1, 22050).empty());

  // The 16 bits for the magnitude mode stay at the host's rate, mixed and
  // normalised the same (the largest sample, 1 - 6e-6 of the sine's crest,
  // is 32512).
  const std::vector<std::int16_t> wide = vamp::wide_samples(frames, 2, 44100);
  ASSERT_EQ(wide.size(), 8820u);
  for (int j = 0; j < 8820; ++j) {
    EXPECT_NEAR(wide[j], 32512 * std::sin(2 * M_PI * 50 * j / 44100), 1.0)
        << "sample " << j;
  }
  EXPECT_EQ(*std::max_element(wide.begin(), wide.end()), 32512);
  EXPECT_TRUE(vamp::wide_samples({}, 1, 22050).empty());
  // What the library refuses (no rate) gives none either.
  EXPECT_TRUE(vamp::analyser_samples(frames, 2, 0).empty());
  EXPECT_TRUE(vamp::wide_samples(frames, 2, 0).empty());
}

// Settings that the library refuses give no frame at all, nor do rates
// it does not analyse at.
TEST(VampPeaks, RefusedSettingsGiveNoFrame) {
  const std::vector<std::int16_t> samples(kFrame, 1000);
  ASSERT_TRUE(vamp::analyse_frame(samples, kRate, {}));
  const vamp::FrameSettings refused[] = {
      {static_cast<api::Window>(7), -60, 0},
      {api::Window::kHann, 1, 0},
      {api::Window::kHann, -60, -1},
  };
  for (const vamp::FrameSettings& s : refused) {
    EXPECT_FALSE(vamp::analyse_frame(samples, kRate, s))
        << static_cast<int>(s.window) << " " << s.min_db << " " << s.top;
  }
  for (const int rate : {0, 7999, 192001}) {
    EXPECT_FALSE(vamp::analyse_frame(samples, rate, {})) << rate;
    EXPECT_FALSE(vamp::analyse_tracks(samples, rate, {})) << rate;
  }
}

// The magnitude outputs' rate is the host's, held to 8000..192000/s: the
// 16 bits are its samples as they are, or resampled to the nearer bound.
TEST(VampPeaks, WideSamplesAreAtTheHostsRateHeldToTheAnalysisRates) {
  const struct {
    int host;
    int analysed;
  } rates[] = {{1, 8000},        {4000, 8000},    {7999, 8000},
               {8000, 8000},     {11025, 11025},  {22050, 22050},
               {44100, 44100},   {48000, 48000},  {192000, 192000},
               {192001, 192000}, {384000, 192000}};
  for (const auto& r : rates) {
    EXPECT_EQ(vamp::analysis_rate(r.host), r.analysed) << r.host;
  }
  // A tenth of a second of a 100 Hz tone at each rate: that many samples
  // of it at the rate analysed.
  for (const int host : {4000, 8000, 44100, 96000, 192000, 384000}) {
    std::vector<float> x;
    for (int j = 0; j < host / 10; ++j) {
      x.push_back(0.5f *
                  static_cast<float>(std::sin(2 * M_PI * 100 * j / host)));
    }
    const int analysed = std::clamp(host, 8000, 192000);
    const std::vector<std::int16_t> wide = vamp::wide_samples(x, 1, host);
    ASSERT_EQ(wide.size(), static_cast<std::size_t>(analysed / 10)) << host;
    // The resampler's edges and passband ripple aside: what it is, is the
    // library's to test.
    const bool resampled = host != analysed;
    const std::size_t edge = resampled ? wide.size() / 20 : 0;
    for (std::size_t j = edge; j + edge < wide.size(); ++j) {
      const double tolerance = resampled ? 200.0 : 1.0;
      EXPECT_NEAR(wide[j], 32512 * std::sin(2 * M_PI * 100 * j / analysed),
                  tolerance)
          << host << "/s, sample " << j;
    }
  }
}

// At the analyser's rate, a block whose largest sample is already 127/128
// of full scale comes out as its very 16-bit values.
TEST(VampPeaks, WideSamplesKeepSixteenBits) {
  const std::vector<std::int16_t> values = {0,     1,      -1,  32512, -32512,
                                            12345, -20001, 255, -256,  7};
  std::vector<float> frames;
  for (const std::int16_t v : values) frames.push_back(v / 32768.0f);
  EXPECT_EQ(vamp::wide_samples(frames, 1, kRate), values);
}

// Only whole frames of zeros at the end are the host's padding.
TEST(VampPeaks, PaddingIsTheTrailingSilentFrames) {
  const std::vector<float> x = {0, 0, 0.5f, 0, 0, 0, 0, -0.25f, 0, 0, 0, 0};
  EXPECT_EQ(vamp::without_padding(x, 2).size(), 8u);
  EXPECT_EQ(vamp::without_padding(x, 1).size(), 8u);
  EXPECT_EQ(vamp::without_padding(x, 4).size(), 8u);
  EXPECT_EQ(vamp::without_padding(std::span(x).first(4), 2).size(), 4u);
  EXPECT_TRUE(vamp::without_padding(std::span(x).first(2), 1).empty());
  EXPECT_TRUE(vamp::without_padding({}, 3).empty());
}

// The levels as dodudov lists them, to the ends of the range.
TEST(VampPeaks, ClassicLevelsListEveryFrequencyThatIsNotZero) {
  for (const int hz : {20, 11024}) {
    const std::string tone = tone_bytes(hz, 100, 2205, false);
    const std::span<const std::uint8_t> samples(
        reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size());
    const std::vector<std::int8_t> levels = *api::levels(samples);
    std::vector<api::Partial> expected;
    for (int k = 0; k < api::kEntryCount; ++k) {
      if (levels[k] != 0) expected.push_back({20 + k, levels[k]});
    }
    const std::vector<api::Partial> listed = vamp::classic_levels(samples);
    EXPECT_EQ(listed, expected) << hz << " Hz";
    ASSERT_FALSE(listed.empty());
    // The ends of the range are listed too (at 11025 Hz the quantised sine
    // is all zeros, so 11024 Hz is the last that can be).
    EXPECT_EQ((hz == 20 ? listed.front() : listed.back()).frequency, hz);
  }
}

// The velocity of a level by the General MIDI curve, 40 log10(v / 127)
// dB, rounded to the nearest, to 1 at the least and 127 at the most.
TEST(VampPeaks, MidiVelocityIsTheLevelsOnTheGeneralMidiCurve) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double db;
    float velocity;
  } cases[] = {
      {inf, 127}, {3, 127},      {0, 127},  {-0.03, 127}, {-0.1, 126},
      {-1, 120},  {-6.0206, 90}, {-12, 64}, {-20, 40},    {-30, 23},
      {-40, 13},  {-60, 4},      {-76, 2},  {-78.5, 1},   {-84.2, 1},
      {-200, 1},  {-inf, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vamp::midi_velocity(c.db), c.velocity) << c.db << " dB";
  }
}

std::vector<float> chord_floats(std::int64_t n, int rate = kRate) {
  std::vector<float> x;
  for (const char b : chord_bytes(n, rate)) {
    x.push_back(static_cast<float>(static_cast<unsigned char>(b) - 128) / 128);
  }
  return x;
}

// Blocks every frame_ms, a frame every hop_ms: the whole input seen once
// for the levels, whatever the overlap.
struct Driven {
  explicit Driven(int host_rate = kRate)
      : rate(host_rate), plugin(static_cast<float>(host_rate)) {}
  int rate;
  vamp::PartialsPlugin plugin;
  std::vector<::Vamp::Plugin::FeatureSet> frames;
  ::Vamp::Plugin::FeatureSet remaining;
};

void drive(Driven& d, const std::vector<float>& x, std::size_t block,
           std::size_t step) {
  ASSERT_TRUE(d.plugin.initialise(1, step, block));
  for (std::size_t at = 0; at < x.size(); at += step) {
    std::vector<float> b(block, 0.0f);
    for (std::size_t i = 0; i < block && at + i < x.size(); ++i)
      b[i] = x[at + i];
    const float* channels[] = {b.data()};
    d.frames.push_back(d.plugin.process(
        channels, ::Vamp::RealTime::frame2RealTime(
                      static_cast<long>(at), static_cast<unsigned>(d.rate))));
  }
  d.remaining = d.plugin.getRemainingFeatures();
}

std::vector<std::vector<float>> values_of(
    const ::Vamp::Plugin::FeatureList& l) {
  std::vector<std::vector<float>> v;
  for (const auto& f : l) v.push_back(f.values);
  return v;
}

// The channels are averaged as a file's are: two are the one channel of
// their mean (exact here: every sample a multiple of 1/256), and a tone in
// the second alone is there.
TEST(VampPlugin, ChannelsAreAnalysedAsTheirMean) {
  const std::int64_t n = 2 * kFrame + 300;
  const std::vector<float> left = chord_floats(n);
  std::vector<float> right(n);
  std::vector<float> mean(n);
  for (std::int64_t j = 0; j < n; ++j) {
    right[j] = static_cast<float>(
        std::lround(64 * std::sin(2 * M_PI * 1500.0 * j / kRate)) / 128.0);
    mean[j] = (left[j] + right[j]) / 2;
  }
  Driven mono;
  drive(mono, mean, kFrame, kFrame);
  vamp::PartialsPlugin stereo(kRate);
  ASSERT_TRUE(stereo.initialise(2, kFrame, kFrame));
  for (std::size_t at = 0, k = 0; at < static_cast<std::size_t>(n);
       at += kFrame, ++k) {
    std::vector<float> l(kFrame, 0.0f);
    std::vector<float> r(kFrame, 0.0f);
    for (std::size_t i = 0; i < kFrame && at + i < left.size(); ++i) {
      l[i] = left[at + i];
      r[i] = right[at + i];
    }
    const float* channels[] = {l.data(), r.data()};
    auto frame = stereo.process(channels, ::Vamp::RealTime::frame2RealTime(
                                              static_cast<long>(at), kRate));
    ASSERT_LT(k, mono.frames.size());
    for (const int o :
         {vamp::PartialsPlugin::kSpectrum, vamp::PartialsPlugin::kPeaks}) {
      EXPECT_EQ(values_of(frame[o]), values_of(mono.frames[k][o]))
          << "output " << o << ", frame " << k;
    }
    const auto& peaks = frame[vamp::PartialsPlugin::kPeaks];
    if (at + kFrame > left.size()) continue;  // the short last one
    EXPECT_TRUE(std::any_of(
        peaks.begin(), peaks.end(),
        [](const auto& p) { return std::abs(p.values[0] - 1500) < 1; }))
        << "frame " << k;
  }
  auto remaining = stereo.getRemainingFeatures();
  for (const int o :
       {vamp::PartialsPlugin::kLevels, vamp::PartialsPlugin::kTracks,
        vamp::PartialsPlugin::kTrackNotes}) {
    EXPECT_FALSE(remaining[o].empty()) << "output " << o;
    EXPECT_EQ(values_of(remaining[o]), values_of(mono.remaining[o]))
        << "output " << o;
  }
}

// A host that skips initialise gets nothing, and the plugin holds.
TEST(VampPlugin, WithoutInitialiseThereAreNoFeatures) {
  vamp::PartialsPlugin p(kRate);
  const std::vector<float> x = chord_floats(kFrame);
  const float* channels[] = {x.data()};
  EXPECT_TRUE(p.process(channels, ::Vamp::RealTime::zeroTime).empty());
  EXPECT_TRUE(p.getRemainingFeatures().empty());
}

TEST(VampPlugin, LevelsOfOverlappingAndSkippingBlocksAreTheWholeInputs) {
  const std::int64_t n = 3 * kFrame + 300;
  const std::vector<float> x = chord_floats(n);
  const std::string bytes = chord_bytes(n);
  std::vector<std::vector<float>> expected;
  for (const api::Partial& p : vamp::classic_levels(
           {reinterpret_cast<const std::uint8_t*>(bytes.data()),
            bytes.size()})) {
    expected.push_back(
        {static_cast<float>(p.frequency), static_cast<float>(p.level)});
  }
  ASSERT_GT(expected.size(), 4u);
  for (const std::size_t step : {std::size_t{kFrame}, std::size_t{700}}) {
    Driven d;
    drive(d, x, kFrame, step);
    EXPECT_EQ(values_of(d.remaining[vamp::PartialsPlugin::kLevels]), expected)
        << "step " << step;
    for (const auto& f : d.remaining[vamp::PartialsPlugin::kLevels]) {
      EXPECT_TRUE(f.hasTimestamp);
      EXPECT_EQ(f.timestamp, ::Vamp::RealTime::zeroTime);
    }
  }
  // A hop longer than the block skips samples, which count as silence.
  Driven d;
  drive(d, x, 1000, 1500);
  std::string gapped = bytes;
  for (std::size_t at = 0; at < gapped.size(); at += 1500) {
    for (std::size_t i = at + 1000; i < at + 1500 && i < gapped.size(); ++i) {
      gapped[i] = static_cast<char>(128);
    }
  }
  std::vector<std::vector<float>> with_gaps;
  for (const api::Partial& p : vamp::classic_levels(
           {reinterpret_cast<const std::uint8_t*>(gapped.data()),
            gapped.size()})) {
    with_gaps.push_back(
        {static_cast<float>(p.frequency), static_cast<float>(p.level)});
  }
  EXPECT_EQ(values_of(d.remaining[vamp::PartialsPlugin::kLevels]), with_gaps);
}

TEST(VampPlugin, FramesFollowTheParametersAndTheHostsBlocks) {
  const std::vector<float> x = chord_floats(2 * kFrame);
  Driven d;
  d.plugin.setParameter("top", 2);
  d.plugin.setParameter("min-db", -30);
  drive(d, x, 1000, 600);
  ASSERT_EQ(d.frames.size(), 8u);
  for (std::size_t k = 0; k < d.frames.size(); ++k) {
    auto& f = d.frames[k];
    ASSERT_EQ(f[vamp::PartialsPlugin::kSpectrum].size(), 1u);
    // One column a block: the host's time for it, not one of ours.
    EXPECT_FALSE(f[vamp::PartialsPlugin::kSpectrum][0].hasTimestamp);
    const std::vector<float>& db = f[vamp::PartialsPlugin::kSpectrum][0].values;
    ASSERT_EQ(db.size(), std::size_t{api::kEntryCount});
    EXPECT_EQ(*std::max_element(db.begin(), db.end()), 0);
    EXPECT_EQ(*std::min_element(db.begin(), db.end()), -30);
    const auto& peaks = f[vamp::PartialsPlugin::kPeaks];
    ASSERT_EQ(peaks.size(), 2u) << "frame " << k;
    EXPECT_LT(peaks[0].values[0], peaks[1].values[0]);
    for (const auto& p : peaks) {
      EXPECT_TRUE(p.hasTimestamp);
      EXPECT_EQ(p.timestamp, ::Vamp::RealTime::frame2RealTime(
                                 static_cast<long>(600 * k), kRate));
      EXPECT_TRUE(p.hasDuration);
      EXPECT_EQ(p.duration, ::Vamp::RealTime::frame2RealTime(600, kRate));
      EXPECT_GE(p.values[1], -30);
    }
  }
  EXPECT_TRUE(d.frames[0].count(vamp::PartialsPlugin::kLevels) == 0);
}

// The parameters analyse as dodudov-partials' options of the same names,
// block by block, whatever the host's blocks: one longer than a second is
// the average of one-second frames, as the program's whole input is.
// At the host's rate, which the program analyses the same file at.
TEST(VampPlugin, ParametersAnalyseAsTheProgramsOptions) {
  struct Case {
    float window;
    const char* name;
    float min_db;
    int top;
    std::size_t block;
    std::size_t blocks;
    int rate;
  };
  const Case cases[] = {
      {2, "rect", -60, 0, kFrame, 3, kRate},
      {1, "blackman-harris", -100, 0, kFrame, 3, kRate},
      {0, "hann", -30, 3, 1000, 3, kRate},
      {0, "hann", -200, 0, 33075, 1, kRate},  // 1.5 s
      {0, "hann", -60, 0, 4410, 3, 44100},
      {1, "blackman-harris", -100, 5, 2000, 2, 48000},
      {2, "rect", -60, 0, 800, 2, 8000},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.name) + " " + std::to_string(c.min_db) + " dB, top " +
        std::to_string(c.top) + ", blocks of " + std::to_string(c.block) +
        " at " + std::to_string(c.rate) + "/s";
    const std::int64_t n = static_cast<std::int64_t>(c.block * c.blocks);
    const std::string wav_path = dir.file("chord.wav");
    write_file(wav_path, wav_of_bytes(chord_bytes(n, c.rate), c.rate));
    Driven d(c.rate);
    d.plugin.setParameter("window", c.window);
    d.plugin.setParameter("min-db", c.min_db);
    d.plugin.setParameter("top", static_cast<float>(c.top));
    drive(d, chord_floats(n, c.rate), c.block, c.block);
    ASSERT_EQ(d.frames.size(), c.blocks) << what;
    std::size_t peak_count = 0;
    for (std::size_t b = 0; b < c.blocks; ++b) {
      const long start = static_cast<long>(b * c.block);
      const long length = static_cast<long>(c.block);
      const std::string at = what + ", at sample " + std::to_string(start);
      const std::vector<double> expected_db =
          spectrum_db(wav_path, start, length, c.name, c.min_db, c.rate);
      const auto& spectrum = d.frames[b][vamp::PartialsPlugin::kSpectrum];
      ASSERT_EQ(spectrum.size(), 1u) << at;
      ASSERT_EQ(spectrum[0].values.size(), expected_db.size()) << at;
      for (std::size_t k = 0; k < expected_db.size(); ++k) {
        expect_close_db(spectrum[0].values[k], expected_db[k],
                        std::to_string(20 + k) + " Hz, " + at);
      }
      std::vector<std::string> options = {"-p", "-w", c.name, "--min-db",
                                          std::to_string(c.min_db)};
      if (c.top > 0) {
        options.insert(options.end(), {"--top", std::to_string(c.top)});
      }
      const std::vector<CsvRow> expected =
          partials_csv(wav_path, start, length, options, c.rate);
      const auto& peaks = d.frames[b][vamp::PartialsPlugin::kPeaks];
      ASSERT_EQ(peaks.size(), expected.size()) << at;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        expect_close(peaks[i].values[0], expected[i].frequency_hz,
                     "frequency, " + at);
        expect_close_db(peaks[i].values[1], expected[i].db, "dB, " + at);
      }
      peak_count += peaks.size();
    }
    if (c.top > 0) {
      EXPECT_EQ(peak_count, c.blocks * static_cast<std::size_t>(c.top)) << what;
    } else {
      // The chord's strongest three in every block at least (rect's side
      // lobes hide the weakest in a short block).
      EXPECT_GE(peak_count, c.blocks * 3) << what;
    }
  }
}

// The tracks' parameters are dodudov-partials --tracks' options, and the
// window and threshold the other outputs' too.
TEST(VampPlugin, TrackParametersAnalyseAsTheProgramsOptions) {
  for (const int rate : {kRate, 48000}) {
    SCOPED_TRACE(std::to_string(rate) + "/s");
    TempDir dir;
    const std::int64_t n = 4 * (rate / 10) + 123;
    const std::string bytes = chord_bytes(n, rate);
    write_file(dir.file("chord.wav"), wav_of_bytes(bytes, rate));
    Driven d(rate);
    for (const auto& [name, value] :
         std::vector<std::pair<std::string, float>>{{"window", 2},
                                                    {"min-db", -40},
                                                    {"track-frame", 50},
                                                    {"track-hop", 7},
                                                    {"max-jump", 30},
                                                    {"min-track", 40},
                                                    {"max-tracks", 3},
                                                    {"max-gap", 0}}) {
      d.plugin.setParameter(name, value);
    }
    drive(d, chord_floats(n, rate), static_cast<std::size_t>(rate / 10),
          static_cast<std::size_t>(rate / 10));
    std::vector<TrackFeature> features;
    for (const auto& f : d.remaining[vamp::PartialsPlugin::kTracks]) {
      ASSERT_EQ(f.values.size(), 2u);
      features.push_back({f.timestamp.sec + f.timestamp.nsec / 1e9, f.values[0],
                          f.values[1], f.label});
    }
    EXPECT_GT(features.size(), 30u);
    expect_tracks_are(
        features, tracks_csv(dir.file("chord.wav"),
                             {"-w", "rect", "--min-db", "-40", "--frames", "50",
                              "--hop", "7", "--max-jump", "30", "--min-track",
                              "40", "--max-tracks", "3", "--max-gap", "0"}));
  }
}

// Without a host too, with the tracker's parameters: each track note is its
// track point, with the velocity of the point's level.
TEST(VampPlugin, TrackNotesFollowTheTracksAndTheirParameters) {
  Driven d;
  d.plugin.setParameter("min-db", -80);
  d.plugin.setParameter("track-hop", 5);
  d.plugin.setParameter("max-tracks", 6);
  drive(d, chord_floats(4 * kFrame), kFrame, kFrame);
  const auto& tracks = d.remaining[vamp::PartialsPlugin::kTracks];
  const auto& notes = d.remaining[vamp::PartialsPlugin::kTrackNotes];
  ASSERT_GT(tracks.size(), 100u);
  ASSERT_EQ(notes.size(), tracks.size());
  float lowest = 127;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& t = tracks[i];
    const auto& n = notes[i];
    const std::string what = t.label + " at " + t.timestamp.toText();
    EXPECT_TRUE(n.hasTimestamp) << what;
    EXPECT_EQ(n.timestamp, t.timestamp) << what;
    EXPECT_TRUE(n.hasDuration) << what;
    EXPECT_EQ(n.duration, t.duration) << what;
    EXPECT_EQ(n.label, t.label) << what;
    ASSERT_EQ(n.values.size(), 2u) << what;
    EXPECT_EQ(n.values[0], t.values[0]) << what;
    expect_velocity_of(n.values[1], t.values[1], what);
    lowest = std::min(lowest, n.values[1]);
  }
  EXPECT_LT(lowest, 20);
}

// Each point lasts to its track's next point, the last one a hop (the
// frame when the hop is 0), so that a track is drawn unbroken.
TEST(VampPlugin, TrackPointsLastToTheNext) {
  const std::int64_t n = 2 * kFrame;
  for (const auto& [hop, last] : std::vector<std::pair<float, double>>{
           {1, 0.001}, {0, 0.05}, {7, 0.007}}) {
    Driven d;
    d.plugin.setParameter("track-frame", 50);
    d.plugin.setParameter("track-hop", hop);
    drive(d, chord_floats(n), kFrame, kFrame);
    const auto& features = d.remaining[vamp::PartialsPlugin::kTracks];
    ASSERT_GT(features.size(), 4u) << hop;
    for (std::size_t i = 0; i < features.size(); ++i) {
      const auto& f = features[i];
      ASSERT_TRUE(f.hasDuration);
      const bool continues =
          i + 1 < features.size() && features[i + 1].label == f.label;
      const ::Vamp::RealTime expected =
          continues ? ::Vamp::RealTime::fromSeconds(
                          features[i + 1].timestamp.sec +
                          features[i + 1].timestamp.nsec / 1e9 -
                          (f.timestamp.sec + f.timestamp.nsec / 1e9))
                    : ::Vamp::RealTime::fromSeconds(last);
      EXPECT_NEAR((f.duration - expected).nsec, 0, 2) << hop << " " << i;
      EXPECT_EQ((f.duration - expected).sec, 0) << hop << " " << i;
    }
  }
}

// A host runs a plugin again after reset(): the second run knows nothing of
// the first.
TEST(VampPlugin, ResetForgetsTheInputSoFar) {
  Driven once;
  drive(once, chord_floats(3 * kFrame), kFrame, kFrame);
  Driven twice;
  drive(twice, chord_floats(2 * kFrame + 500), kFrame, kFrame);
  twice.plugin.reset();
  twice.frames.clear();
  // Nothing seen since: no levels at all.
  EXPECT_TRUE(twice.plugin.getRemainingFeatures()[vamp::PartialsPlugin::kLevels]
                  .empty());
  twice.plugin.reset();
  const std::vector<float> x = chord_floats(3 * kFrame);
  for (std::size_t at = 0; at < x.size(); at += kFrame) {
    const float* channels[] = {x.data() + at};
    twice.frames.push_back(twice.plugin.process(
        channels,
        ::Vamp::RealTime::frame2RealTime(static_cast<long>(at), kRate)));
  }
  const auto levels = twice.plugin.getRemainingFeatures();
  EXPECT_EQ(values_of(levels.at(vamp::PartialsPlugin::kLevels)),
            values_of(once.remaining.at(vamp::PartialsPlugin::kLevels)));
  ASSERT_EQ(twice.frames.size(), once.frames.size());
  for (std::size_t k = 0; k < once.frames.size(); ++k) {
    EXPECT_EQ(values_of(twice.frames[k][vamp::PartialsPlugin::kPeaks]),
              values_of(once.frames[k][vamp::PartialsPlugin::kPeaks]));
  }
}

// The module as hosts load it: its one entry point, for every API version
// from 1 on, with the one plugin at index 0.
TEST(VampPlugin, TheModuleDescribesOnePluginForEveryApiVersion) {
  const std::string path = std::string(DODUDOV_VAMP_DIR) + "/dodudov-vamp.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  using Entry = const VampPluginDescriptor* (*)(unsigned int, unsigned int);
  const auto entry =
      reinterpret_cast<Entry>(dlsym(module, "vampGetPluginDescriptor"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(0, 0), nullptr);
  for (const unsigned int version : {1u, 2u}) {
    const VampPluginDescriptor* d = entry(version, 0);
    ASSERT_NE(d, nullptr) << "version " << version;
    EXPECT_STREQ(d->identifier, "partials");
    EXPECT_EQ(entry(version, 1), nullptr);
  }
  dlclose(module);
}

TEST(VampPlugin, PreferredBlocksAreTheFrameAndHopAtTheHostsRate) {
  vamp::PartialsPlugin p(44100);
  EXPECT_EQ(p.getPreferredBlockSize(), 4410u);  // 100 ms
  EXPECT_EQ(p.getPreferredStepSize(), 4410u);   // hop 0: the frame
  p.setParameter("hop", 25);
  EXPECT_EQ(p.getPreferredStepSize(), 1103u);  // 1102.5, half up
  p.setParameter("hop", 1);
  EXPECT_EQ(p.getPreferredStepSize(), 44u);  // 44.1
  p.setParameter("frame", 1);
  EXPECT_EQ(p.getPreferredBlockSize(), 44u);
  // In samples of the host's rate, whatever rate the outputs analyse at.
  const struct {
    float rate;
    std::size_t block;
  } rates[] = {{48000, 4800},
               {192000, 19200},
               {4000, 400},
               {384000, 38400},
               {11025, 1103}};
  for (const auto& r : rates) {
    vamp::PartialsPlugin at(r.rate);
    EXPECT_EQ(at.getPreferredBlockSize(), r.block) << r.rate;
    EXPECT_EQ(at.getPreferredStepSize(), r.block) << r.rate;
  }
  vamp::PartialsPlugin slow(100);
  slow.setParameter("frame", 1);
  EXPECT_EQ(slow.getPreferredBlockSize(), 1u);  // never none
  EXPECT_FALSE(slow.initialise(0, 1, 1));
  EXPECT_FALSE(slow.initialise(257, 1, 1));
  EXPECT_FALSE(slow.initialise(1, 1, 0));
  EXPECT_FALSE(slow.initialise(1, 0, 1));
  EXPECT_TRUE(slow.initialise(256, 1, 1));
  // A rate that rounds to no sample a second is none: refused, where any
  // other is analysed, resampled if need be.
  for (const float none :
       {0.0f, 0.4f, -44100.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_FALSE(vamp::PartialsPlugin(none).initialise(1, 1, 1)) << none;
  }
  for (const float some : {0.6f, 1.0f, 1e12f}) {
    EXPECT_TRUE(vamp::PartialsPlugin(some).initialise(1, 1, 1)) << some;
  }
}

TEST(VampPlugin, ParametersAreTheProgramsWithTheirDefaults) {
  vamp::PartialsPlugin p(22050);
  struct Expected {
    const char* identifier;
    float default_value;
    float min_value;
    float max_value;
    const char* unit;
  };
  const Expected expected[] = {
      {"window", 0, 0, 2, ""},           {"frame", 100, 1, 1000, "ms"},
      {"hop", 0, 0, 10000, "ms"},        {"min-db", -60, -200, 0, "dB"},
      {"top", 0, 0, 1000, ""},           {"track-frame", 93, 1, 1000, "ms"},
      {"track-hop", 10, 0, 10000, "ms"}, {"max-jump", 50, 1, 2400, "cents"},
      {"min-track", 25, 0, 60000, "ms"}, {"max-tracks", 100, 1, 11006, ""},
      {"max-gap", 25, 0, 60000, "ms"}};
  const auto list = p.getParameterDescriptors();
  ASSERT_EQ(list.size(), std::size(expected));
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].identifier, expected[i].identifier);
    EXPECT_EQ(list[i].defaultValue, expected[i].default_value);
    EXPECT_EQ(list[i].minValue, expected[i].min_value);
    EXPECT_EQ(list[i].maxValue, expected[i].max_value);
    EXPECT_EQ(list[i].unit, expected[i].unit) << expected[i].identifier;
    EXPECT_EQ(p.getParameter(list[i].identifier), expected[i].default_value);
    // Only the window names its values.
    EXPECT_EQ(list[i].valueNames.empty(), i > 0) << expected[i].identifier;
  }
  for (const auto& d : list) {
    EXPECT_FALSE(d.name.empty()) << d.identifier;
    EXPECT_FALSE(d.description.empty()) << d.identifier;
    // Whole values only, except the threshold.
    EXPECT_EQ(d.isQuantized, d.identifier != "min-db") << d.identifier;
    if (d.isQuantized) {
      EXPECT_EQ(d.quantizeStep, 1) << d.identifier;
    }
  }
  EXPECT_EQ(list[0].valueNames,
            (std::vector<std::string>{"hann", "blackman-harris", "rect"}));
  // Out of range or between steps: held and rounded; an infinity is as far
  // out as any.
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* identifier;
    float set;
    float got;
  } held[] = {{"window", 7, 2},       {"window", -1, 0},
              {"frame", 0, 1},        {"frame", 2e5f, 1000},
              {"frame", 1001, 1000},  {"hop", 2e5f, 10000},
              {"hop", 12.6f, 13},     {"hop", -3, 0},
              {"min-db", 5, 0},       {"min-db", -12.5f, -12.5f},
              {"min-db", -900, -200}, {"top", 3.4f, 3},
              {"top", -2, 0},         {"top", 5000, 1000},
              {"track-frame", 0, 1},  {"track-frame", 1001, 1000},
              {"track-hop", -1, 0},   {"track-hop", 2e5f, 10000},
              {"max-jump", 0, 1},     {"max-jump", 2401, 2400},
              {"min-track", -1, 0},   {"min-track", 7e4f, 60000},
              {"max-tracks", 0, 1},   {"max-tracks", 2e4f, 11006},
              {"max-gap", -1, 0},     {"max-gap", 7e4f, 60000},
              {"max-gap", 2.5f, 3},   {"frame", kInf, 1000},
              {"hop", -kInf, 0},      {"min-db", -kInf, -200},
              {"min-db", kInf, 0},    {"top", kInf, 1000},
              {"window", -kInf, 0},   {"max-tracks", kInf, 11006}};
  for (const auto& h : held) {
    p.setParameter(h.identifier, h.set);
    EXPECT_EQ(p.getParameter(h.identifier), h.got)
        << h.identifier << " " << h.set;
  }
  EXPECT_EQ(p.getParameter("none"), 0);
}

// A host's NaN is no value at all: each parameter takes its default, so
// that the blocks asked for and every output stay as with no setting.
TEST(VampPlugin, NanParametersTakeTheirDefaults) {
  const struct {
    const char* identifier;
    float default_value;
    float other;
  } parameters[] = {
      {"window", 0, 2},       {"frame", 100, 50},   {"hop", 0, 20},
      {"min-db", -60, -30},   {"top", 0, 3},        {"track-frame", 93, 50},
      {"track-hop", 10, 7},   {"max-jump", 50, 30}, {"min-track", 25, 40},
      {"max-tracks", 100, 3}, {"max-gap", 25, 0},
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  vamp::PartialsPlugin p(kRate);
  const auto descriptors = p.getParameterDescriptors();
  ASSERT_EQ(descriptors.size(), std::size(parameters));
  for (std::size_t i = 0; i < descriptors.size(); ++i) {
    const auto& c = parameters[i];
    ASSERT_EQ(descriptors[i].identifier, c.identifier);
    p.setParameter(c.identifier, c.other);
    ASSERT_EQ(p.getParameter(c.identifier), c.other) << c.identifier;
    p.setParameter(c.identifier, nan);
    EXPECT_EQ(p.getParameter(c.identifier), c.default_value) << c.identifier;
    p.setParameter(c.identifier, -nan);
    EXPECT_EQ(p.getParameter(c.identifier), c.default_value) << c.identifier;
  }
  p.setParameter("none", nan);
  EXPECT_EQ(p.getParameter("none"), 0);

  Driven d;
  for (const auto& c : parameters) d.plugin.setParameter(c.identifier, nan);
  ASSERT_EQ(d.plugin.getPreferredBlockSize(), std::size_t{kFrame});
  ASSERT_EQ(d.plugin.getPreferredStepSize(), std::size_t{kFrame});
  drive(d, chord_floats(3 * kFrame), kFrame, kFrame);
  Driven plain;
  drive(plain, chord_floats(3 * kFrame), kFrame, kFrame);
  ASSERT_EQ(d.frames.size(), 3u);
  for (std::size_t k = 0; k < d.frames.size(); ++k) {
    for (const int o :
         {vamp::PartialsPlugin::kSpectrum, vamp::PartialsPlugin::kPeaks}) {
      EXPECT_FALSE(d.frames[k][o].empty()) << "output " << o << ", " << k;
      EXPECT_EQ(values_of(d.frames[k][o]), values_of(plain.frames[k][o]))
          << "output " << o << ", frame " << k;
    }
  }
  for (const int o :
       {vamp::PartialsPlugin::kLevels, vamp::PartialsPlugin::kTracks,
        vamp::PartialsPlugin::kTrackNotes}) {
    EXPECT_FALSE(d.remaining[o].empty()) << "output " << o;
    EXPECT_EQ(values_of(d.remaining[o]), values_of(plain.remaining[o]))
        << "output " << o;
  }
}

TEST(VampPlugin, OutputsKeepTheirNumbersAndShapes) {
  vamp::PartialsPlugin p(22050);
  const auto outputs = p.getOutputDescriptors();
  ASSERT_EQ(outputs.size(), 5u);
  const auto& spectrum = outputs[vamp::PartialsPlugin::kSpectrum];
  EXPECT_EQ(spectrum.identifier, "spectrum");
  EXPECT_EQ(spectrum.binCount, std::size_t{api::kEntryCount});
  EXPECT_EQ(spectrum.binNames.front(), "20 Hz");
  EXPECT_EQ(spectrum.binNames.back(), "11025 Hz");
  EXPECT_EQ(spectrum.sampleType,
            ::Vamp::Plugin::OutputDescriptor::OneSamplePerStep);
  EXPECT_EQ(spectrum.unit, "dB");
  // The colour scale's range: the threshold to the strongest.
  EXPECT_TRUE(spectrum.hasKnownExtents);
  EXPECT_EQ(spectrum.minValue, -60);
  EXPECT_EQ(spectrum.maxValue, 0);
  p.setParameter("min-db", -90);
  EXPECT_EQ(p.getOutputDescriptors()[vamp::PartialsPlugin::kSpectrum].minValue,
            -90);
  const auto& peaks = outputs[vamp::PartialsPlugin::kPeaks];
  EXPECT_EQ(peaks.identifier, "peaks");
  EXPECT_EQ(peaks.binCount, 2u);
  EXPECT_EQ(peaks.unit, "Hz");
  EXPECT_TRUE(peaks.hasDuration);
  EXPECT_EQ(peaks.sampleType,
            ::Vamp::Plugin::OutputDescriptor::VariableSampleRate);
  EXPECT_EQ(peaks.sampleRate, 0);  // no grid: the frames' own times
  const auto& levels = outputs[vamp::PartialsPlugin::kLevels];
  EXPECT_EQ(levels.identifier, "levels");
  EXPECT_EQ(levels.binCount, 2u);
  EXPECT_EQ(levels.sampleType,
            ::Vamp::Plugin::OutputDescriptor::VariableSampleRate);
  EXPECT_EQ(levels.sampleRate, 0);
  const auto& tracks = outputs[vamp::PartialsPlugin::kTracks];
  EXPECT_EQ(tracks.identifier, "tracks");
  EXPECT_EQ(tracks.binCount, 2u);
  EXPECT_EQ(tracks.unit, "Hz");
  EXPECT_TRUE(tracks.hasDuration);
  EXPECT_EQ(tracks.sampleType,
            ::Vamp::Plugin::OutputDescriptor::VariableSampleRate);
  EXPECT_EQ(tracks.sampleRate, 0);
  // Notes to Sonic Visualiser: a duration, and unit Hz or more than one
  // value; the first value the pitch, the second the velocity.
  const auto& notes = outputs[vamp::PartialsPlugin::kTrackNotes];
  EXPECT_EQ(notes.identifier, "track-notes");
  EXPECT_EQ(notes.binNames,
            (std::vector<std::string>{"Frequency", "Velocity"}));
  EXPECT_EQ(notes.unit, "Hz");
  EXPECT_TRUE(notes.hasDuration);
  EXPECT_FALSE(notes.hasKnownExtents);
  EXPECT_EQ(notes.sampleType,
            ::Vamp::Plugin::OutputDescriptor::VariableSampleRate);
  EXPECT_EQ(notes.sampleRate, 0);
  // What hosts show of each.
  for (const auto& o : outputs) {
    EXPECT_TRUE(o.hasFixedBinCount) << o.identifier;
    EXPECT_EQ(o.binNames.size(), o.binCount) << o.identifier;
    EXPECT_FALSE(o.name.empty()) << o.identifier;
    EXPECT_FALSE(o.description.empty()) << o.identifier;
  }
}

// The spectrum's bins are the whole frequencies from 20 Hz to half the rate
// analysed: the host's, held to 8000..192000/s (rounded, as a host's rate
// is a float).
TEST(VampPlugin, SpectrumBinsRunToHalfTheRateAnalysed) {
  const struct {
    float host;
    std::size_t bins;
    const char* last;
  } rates[] = {
      {8000, 3981, "4000 Hz"},       {11025, 5493, "5512 Hz"},
      {22050, 11006, "11025 Hz"},    {44100, 22031, "22050 Hz"},
      {44099.6f, 22031, "22050 Hz"}, {48000, 23981, "24000 Hz"},
      {192000, 95981, "96000 Hz"},   {4000, 3981, "4000 Hz"},
      {384000, 95981, "96000 Hz"},
  };
  for (const auto& r : rates) {
    const auto spectrum =
        vamp::PartialsPlugin(r.host)
            .getOutputDescriptors()[vamp::PartialsPlugin::kSpectrum];
    EXPECT_TRUE(spectrum.hasFixedBinCount) << r.host;
    EXPECT_EQ(spectrum.binCount, r.bins) << r.host;
    ASSERT_EQ(spectrum.binNames.size(), r.bins) << r.host;
    EXPECT_EQ(spectrum.binNames.front(), "20 Hz") << r.host;
    EXPECT_EQ(spectrum.binNames[1], "21 Hz") << r.host;
    EXPECT_EQ(spectrum.binNames.back(), r.last) << r.host;
    EXPECT_TRUE(spectrum.hasKnownExtents) << r.host;
    EXPECT_EQ(spectrum.minValue, -60) << r.host;
    EXPECT_EQ(spectrum.maxValue, 0) << r.host;
  }
}

// At 48000/s the plugin hears what 22050/s cannot hold: a 23 kHz tone is a
// peak of every frame, at the host's times, and tops the spectrum's upper
// bins, the columns the descriptor's bins.
TEST(VampPlugin, At48000ATone23kHzIsInThePeaksAndTheTopBins) {
  constexpr int kHigh = 48000;
  std::vector<float> x;
  for (int j = 0; j < 3 * 4800 + 1000; ++j) {
    x.push_back(
        static_cast<float>(0.4 * std::sin(2 * M_PI * 523.25 * j / kHigh) +
                           0.2 * std::sin(2 * M_PI * 23000.0 * j / kHigh)));
  }
  Driven d(kHigh);
  drive(d, x, 4800, 2400);
  ASSERT_EQ(d.frames.size(), 7u);
  const std::size_t bins =
      d.plugin.getOutputDescriptors()[vamp::PartialsPlugin::kSpectrum].binCount;
  ASSERT_EQ(bins, 23981u);
  // The whole frames (the host pads the rest with zeros, whose step makes
  // peaks of its own).
  for (std::size_t k = 0; 2400 * k + 4800 <= x.size(); ++k) {
    const std::string at = "frame " + std::to_string(k);
    const auto& peaks = d.frames[k][vamp::PartialsPlugin::kPeaks];
    ASSERT_EQ(peaks.size(), 2u) << at;
    EXPECT_NEAR(peaks[0].values[0], 523.25, 0.01) << at;
    EXPECT_EQ(peaks[0].values[1], 0) << at;
    EXPECT_NEAR(peaks[1].values[0], 23000, 0.01) << at;
    EXPECT_NEAR(peaks[1].values[1], -6.0206, 0.01) << at;
    for (const auto& p : peaks) {
      EXPECT_EQ(p.timestamp, ::Vamp::RealTime::frame2RealTime(
                                 static_cast<long>(2400 * k), kHigh))
          << at;
      EXPECT_EQ(p.duration, ::Vamp::RealTime::fromMilliseconds(50)) << at;
    }
    const auto& spectrum = d.frames[k][vamp::PartialsPlugin::kSpectrum];
    ASSERT_EQ(spectrum.size(), 1u) << at;
    const std::vector<float>& db = spectrum[0].values;
    ASSERT_EQ(db.size(), bins) << at;
    // The strongest of the bins above 11025 Hz is the tone's.
    const auto top = std::max_element(db.begin() + (11026 - 20), db.end());
    EXPECT_EQ(top - db.begin(), 23000 - 20) << at;
    EXPECT_NEAR(*top, -6.0206, 0.01) << at;
    EXPECT_EQ(db.back(), -60) << at;
  }
}

// Below 8000/s the blocks are resampled to it, each alone: the frames keep
// their length in time and their tones, the spectrum its 8000/s bins, and
// the tracks their times in seconds.
TEST(VampPlugin, BelowTheLowestRateBlocksAreResampledToIt) {
  constexpr int kLow = 4000;
  std::vector<float> x;
  for (int j = 0; j < 5 * 400; ++j) {
    x.push_back(
        static_cast<float>(0.5 * std::sin(2 * M_PI * 700.0 * j / kLow)));
  }
  Driven d(kLow);
  drive(d, x, 400, 400);
  ASSERT_EQ(d.frames.size(), 5u);
  for (std::size_t k = 0; k < d.frames.size(); ++k) {
    const auto& spectrum = d.frames[k][vamp::PartialsPlugin::kSpectrum];
    ASSERT_EQ(spectrum.size(), 1u) << k;
    EXPECT_EQ(spectrum[0].values.size(), 3981u) << k;
    const auto& peaks = d.frames[k][vamp::PartialsPlugin::kPeaks];
    ASSERT_FALSE(peaks.empty()) << k;
    EXPECT_NEAR(peaks[0].values[0], 700, 0.5) << k;
    EXPECT_EQ(peaks[0].timestamp,
              ::Vamp::RealTime::fromMilliseconds(static_cast<int>(100 * k)));
  }
  const auto& tracks = d.remaining[vamp::PartialsPlugin::kTracks];
  ASSERT_FALSE(tracks.empty());
  double last_s = 0;
  for (const auto& f : tracks) {
    EXPECT_NEAR(f.values[0], 700, 0.5);
    last_s = std::max(last_s, f.timestamp.sec + f.timestamp.nsec / 1e9);
  }
  // Frames of 93 ms every 10 ms in half a second.
  EXPECT_GT(last_s, 0.35);
  EXPECT_LT(last_s, 0.5);
}

// The RDF description that hosts read says what the plugin says of itself:
// every parameter with its default, every output, in the plugin's order.
TEST(VampPlugin, DescriptionFileNamesTheParametersAndOutputs) {
  const std::string n3 =
      read_file(std::string(DODUDOV_SOURCE_DIR) + "/vamp/dodudov-vamp.n3");
  std::vector<std::string> identifiers;
  std::vector<double> defaults;
  std::istringstream lines(n3);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "vamp:identifier") {
      const std::size_t q = line.find('"');
      identifiers.push_back(line.substr(q + 1, line.find('"', q + 1) - q - 1));
    } else if (key == "vamp:default_value") {
      double v;
      words >> v;
      defaults.push_back(v);
    }
  }
  vamp::PartialsPlugin p(22050);
  std::vector<std::string> expected = {"dodudov-vamp", p.getIdentifier()};
  std::vector<double> expected_defaults;
  for (const auto& d : p.getParameterDescriptors()) {
    expected.push_back(d.identifier);
    expected_defaults.push_back(d.defaultValue);
  }
  for (const auto& d : p.getOutputDescriptors())
    expected.push_back(d.identifier);
  EXPECT_EQ(identifiers, expected);
  EXPECT_EQ(defaults, expected_defaults);
  // What hosts show of the plugin and each output, word for word.
  std::vector<std::string> descriptions = {p.getDescription()};
  for (const auto& d : p.getOutputDescriptors()) {
    descriptions.push_back(d.description);
  }
  for (const std::string& d : descriptions) {
    EXPECT_NE(n3.find("dc:description        \"\"\"" + d + "\"\"\""),
              std::string::npos)
        << d;
  }
  // The spectrum's bins follow the host's rate, which the file cannot know.
  const std::size_t spectrum = n3.find("plugbase:partials_output_spectrum");
  ASSERT_NE(spectrum, std::string::npos);
  const std::string block =
      n3.substr(spectrum, n3.find("\n    .", spectrum) - spectrum);
  EXPECT_EQ(block.find("bin_count"), std::string::npos) << block;
  EXPECT_EQ(block.find("11025"), std::string::npos) << block;
}

}  // namespace
}  // namespace dodudov::testing
