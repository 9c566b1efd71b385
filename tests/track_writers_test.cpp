// The tracks' writers: the CSV byte for byte, and every other format read
// back by a reader written here from that format's definition (docs/tracks.md,
// the SDIF standard, SPEAR's text export), compared point for point with the
// CSV.
#include "formats/track_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/byte_sink.h"
#include "formats/tracks_csv_reader.h"
#include "tests/external_tool.h"
#include "tests/test_support.h"
#include "tracks/tracker.h"

namespace dodudov {
namespace {

using tracks::Track;
using tracks::TrackPoint;
using tracks::TrackSet;

// Two tracks: one with a bridged gap (no point at 0.02 s), one of a single
// point, with values that test the number format.
TrackSet sample_set(bool harmonic) {
  TrackSet set;
  set.frame_time_s = {0, 0.01, 0.02, 0.03};
  Track a;
  a.points = {{0, 0, 440.25, 0.5, -6.0206, 12.5},
              {1, 0.01, 440.5, 0.25, -12.0412, -179.9996},
              {3, 0.03, 441, 1e-7, -140, -0.0001}};
  a.harmonic = 2;
  a.inharmonicity_cents = -1.23456;
  Track b;
  b.points = {{1, 0.01, 660.12345, 0.125, -18.0618, 90}};
  b.harmonic = 3;
  set.tracks = {a, b};
  set.harmonic = harmonic;
  if (harmonic) set.f0_hz = {220.125, 220.25, 0, 220.5};
  return set;
}

std::string csv_of(const TrackSet& set) {
  std::string out;
  StringSink sink(out);
  EXPECT_TRUE(write_tracks_csv(sink, set));
  return out;
}

TEST(TrackWriters, CsvBytes) {
  EXPECT_EQ(csv_of(sample_set(false)),
            "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
            "0,0.000000,440.2500,0.500000000,-6.021,12.500\n"
            "0,0.010000,440.5000,0.250000000,-12.041,-180.000\n"
            "0,0.030000,441.0000,0.000000100,-140.000,0.000\n"
            "1,0.010000,660.1235,0.125000000,-18.062,90.000\n");
  EXPECT_EQ(csv_of(sample_set(true)),
            "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg,"
            "harmonic\n"
            "0,0.000000,440.2500,0.500000000,-6.021,12.500,2\n"
            "0,0.010000,440.5000,0.250000000,-12.041,-180.000,2\n"
            "0,0.030000,441.0000,0.000000100,-140.000,0.000,2\n"
            "1,0.010000,660.1235,0.125000000,-18.062,90.000,3\n");
  TrackSet none;
  EXPECT_EQ(csv_of(none), std::string(kTracksCsvHeader) + "\n");
}

// A point as the CSV gives it back, with its track's number.
struct Row {
  std::size_t track;
  double time_s, frequency_hz, magnitude, magnitude_db, phase_deg;
  int harmonic;
};

std::vector<Row> csv_rows(const TrackSet& set) {
  const TracksCsvReadResult r = parse_tracks_csv(csv_of(set));
  EXPECT_TRUE(r.ok()) << r.line << ": " << r.reason;
  std::vector<Row> rows;
  for (std::size_t t = 0; t < r.tracks.size(); ++t) {
    for (const TrackPoint& p : r.tracks[t].points) {
      rows.push_back({t, p.time_s, p.frequency_hz, p.magnitude, p.magnitude_db,
                      p.phase_deg, r.tracks[t].harmonic});
    }
  }
  return rows;
}

TEST(TrackWriters, CsvReadsBack) {
  const std::vector<Row> rows = csv_rows(sample_set(true));
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[2].track, 0U);
  EXPECT_EQ(rows[2].time_s, 0.03);
  EXPECT_EQ(rows[2].magnitude, 1e-7);
  EXPECT_EQ(rows[3].frequency_hz, 660.1235);
  EXPECT_EQ(rows[3].harmonic, 3);
}

// --- A JSON reader of its own: values as a tree. ---
struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;  // a number's own text, or a string
  std::vector<Json> items;
  std::map<std::string, Json> members;
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    const auto it = members.find(key);
    return it == members.end() ? missing : it->second;
  }
};

class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}
  bool parse(Json& out) {
    if (!value(out)) return false;
    skip();
    return i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_]) != nullptr) ++i_;
  }
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  bool string(std::string& out) {
    if (s_[i_] != '"') return false;
    for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_) {
      if (s_[i_] == '\\') return false;  // none are written here
      out += s_[i_];
    }
    return i_++ < s_.size();
  }
  bool value(Json& out) {
    skip();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') {
      out.kind = Json::kObject;
      ++i_;
      skip();
      if (s_[i_] == '}') return ++i_, true;
      for (;;) {
        skip();
        std::string key;
        if (!string(key)) return false;
        skip();
        if (s_[i_++] != ':') return false;
        if (out.members.count(key) != 0) return false;  // no duplicates
        if (!value(out.members[key])) return false;
        skip();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == '}';
      }
    }
    if (c == '[') {
      out.kind = Json::kArray;
      ++i_;
      skip();
      if (s_[i_] == ']') return ++i_, true;
      for (;;) {
        out.items.emplace_back();
        if (!value(out.items.back())) return false;
        skip();
        if (s_[i_] == ',') {
          ++i_;
          continue;
        }
        return s_[i_++] == ']';
      }
    }
    if (c == '"') {
      out.kind = Json::kString;
      return string(out.text);
    }
    if (literal("true")) return out.kind = Json::kBool, out.boolean = true;
    if (literal("false")) return out.kind = Json::kBool, true;
    if (literal("null")) return true;
    // A number by the JSON grammar: -? int frac? exp?
    const std::size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      return false;
    }
    if (s_[i_] == '0' && i_ + 1 < s_.size() &&
        std::isdigit(static_cast<unsigned char>(s_[i_ + 1]))) {
      return false;  // no leading zeros
    }
    while (i_ < s_.size() &&
           std::strchr("0123456789.eE+-", s_[i_]) != nullptr) {
      ++i_;
    }
    out.kind = Json::kNumber;
    out.text = std::string(s_.substr(start, i_ - start));
    std::istringstream in(out.text);
    in.imbue(std::locale::classic());
    in >> out.number;
    return !in.fail();
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

TEST(TrackWriters, JsonMatchesTheCsv) {
  for (const bool harmonic : {false, true}) {
    const TrackSet set = sample_set(harmonic);
    std::string text;
    StringSink sink(text);
    ASSERT_TRUE(write_tracks_json(sink, set));
    ASSERT_EQ(text.back(), '\n');
    Json root;
    ASSERT_TRUE(JsonParser(text).parse(root)) << text;
    EXPECT_EQ(root["harmonic"].kind, Json::kBool);
    EXPECT_EQ(root["harmonic"].boolean, harmonic);
    const std::vector<Row> rows = csv_rows(set);
    std::size_t next = 0;
    const Json& tracks = root["tracks"];
    ASSERT_EQ(tracks.items.size(), 2U);
    for (std::size_t t = 0; t < tracks.items.size(); ++t) {
      const Json& track = tracks.items[t];
      EXPECT_EQ(track["track"].number, static_cast<double>(t));
      const Json& points = track["points"];
      EXPECT_EQ(track["start_s"].text, points.items.front()["time_s"].text);
      EXPECT_EQ(track["end_s"].text, points.items.back()["time_s"].text);
      if (harmonic) {
        EXPECT_EQ(track["harmonic"].number, rows[next].harmonic);
      } else {
        EXPECT_EQ(track["harmonic"].kind, Json::kNull);
      }
      for (const Json& p : points.items) {
        ASSERT_LT(next, rows.size());
        const Row& row = rows[next++];
        EXPECT_EQ(row.track, t);
        EXPECT_EQ(p["time_s"].number, row.time_s);
        EXPECT_EQ(p["frequency_hz"].number, row.frequency_hz);
        EXPECT_EQ(p["magnitude"].number, row.magnitude);
        EXPECT_EQ(p["magnitude_db"].number, row.magnitude_db);
        EXPECT_EQ(p["phase_deg"].number, row.phase_deg);
      }
    }
    EXPECT_EQ(next, rows.size());
    const Json& frames = root["frames"];
    if (harmonic) {
      ASSERT_EQ(frames.items.size(), 4U);
      EXPECT_EQ(frames.items[1]["time_s"].text, "0.010000");
      EXPECT_EQ(frames.items[3]["f0_hz"].text, "220.5000");
      EXPECT_EQ(tracks.items[0]["inharmonicity_cents"].text, "-1.235");
    } else {
      EXPECT_TRUE(frames.items.empty());
    }
  }
}

// --- An SDIF reader of its own: big-endian, frames of matrices. ---
struct SdifMatrix {
  std::string signature;
  std::int32_t type = 0;
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<double> data;  // row by row
  std::string text;          // the bytes of a text matrix (0x0301)
};
struct SdifFrame {
  std::string signature;
  double time = 0;
  std::int32_t stream = 0;
  std::vector<SdifMatrix> matrices;
};

class SdifReader {
 public:
  explicit SdifReader(std::string_view s) : s_(s) {}
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | byte();
    return v;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  double f64() {
    std::uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v = (v << 8) | byte();
    double d = 0;
    std::memcpy(&d, &v, 8);
    return d;
  }
  float f32() {
    const std::uint32_t v = u32();
    float f = 0;
    std::memcpy(&f, &v, 4);
    return f;
  }
  std::string signature() {
    std::string sig;
    for (int k = 0; k < 4; ++k) sig += static_cast<char>(byte());
    return sig;
  }
  char text_byte() { return static_cast<char>(byte()); }
  std::size_t at() const { return i_; }
  bool done() const { return i_ >= s_.size(); }
  bool overrun() const { return overrun_; }

 private:
  std::uint32_t byte() {
    if (i_ >= s_.size()) {
      overrun_ = true;
      return 0;
    }
    return static_cast<unsigned char>(s_[i_++]);
  }
  std::string_view s_;
  std::size_t i_ = 0;
  bool overrun_ = false;
};

// Reads the file: the header frame, then data frames, each of its declared
// size exactly, every matrix padded to 8 bytes.
bool read_sdif(std::string_view bytes, std::vector<SdifFrame>& frames) {
  SdifReader r(bytes);
  if (r.signature() != "SDIF") return false;
  const std::int32_t header_size = r.i32();
  if (header_size != 8 || r.i32() != 3 || r.i32() != 1) return false;
  while (!r.done()) {
    SdifFrame f;
    f.signature = r.signature();
    const std::int32_t size = r.i32();
    const std::size_t end = r.at() + static_cast<std::size_t>(size);
    f.time = r.f64();
    f.stream = r.i32();
    const std::int32_t count = r.i32();
    for (std::int32_t m = 0; m < count; ++m) {
      SdifMatrix x;
      const std::size_t start = r.at();
      x.signature = r.signature();
      x.type = r.i32();
      x.rows = r.i32();
      x.columns = r.i32();
      for (std::int32_t k = 0; k < x.rows * x.columns; ++k) {
        if (x.type == 0x0301) {
          x.text += r.text_byte();
        } else {
          x.data.push_back(x.type == 8 ? r.f64() : r.f32());
        }
      }
      while ((r.at() - start) % 8 != 0) {  // padding
        if (r.text_byte() != '\0') return false;
      }
      f.matrices.push_back(x);
    }
    if (r.at() != end || r.overrun()) return false;
    frames.push_back(f);
  }
  return true;
}

TEST(TrackWriters, SdifMatchesTheCsv) {
  const TrackSet set = sample_set(false);
  std::string bytes;
  StringSink sink(bytes);
  ASSERT_TRUE(write_tracks_sdif(sink, set));
  // The header frame's bytes as the standard lays them out.
  ASSERT_GE(bytes.size(), 16U);
  EXPECT_EQ(bytes.substr(0, 16),
            std::string("SDIF\0\0\0\x08\0\0\0\x03\0\0\0\x01", 16));
  std::vector<SdifFrame> frames;
  ASSERT_TRUE(read_sdif(bytes, frames));
  // The times with points: 0, 0.01 (both tracks), 0.03.
  ASSERT_EQ(frames.size(), 3U);
  std::map<std::pair<std::size_t, double>, std::vector<double>> by_point;
  double last_time = -1;
  for (const SdifFrame& f : frames) {
    EXPECT_EQ(f.signature, "1TRC");
    EXPECT_GT(f.time, last_time);
    last_time = f.time;
    ASSERT_EQ(f.matrices.size(), 1U);
    const SdifMatrix& m = f.matrices[0];
    EXPECT_EQ(m.signature, "1TRC");
    EXPECT_EQ(m.type, 8);
    ASSERT_EQ(m.columns, 4);
    for (std::int32_t row = 0; row < m.rows; ++row) {
      const double* v = &m.data[static_cast<std::size_t>(row * 4)];
      by_point[{static_cast<std::size_t>(v[0]), f.time}] = {v[1], v[2], v[3]};
    }
  }
  const std::vector<Row> rows = csv_rows(set);
  EXPECT_EQ(by_point.size(), rows.size());
  for (const Row& row : rows) {
    const auto it = by_point.find({row.track, row.time_s});
    ASSERT_NE(it, by_point.end()) << row.track << " " << row.time_s;
    // Full doubles against the CSV's decimals.
    EXPECT_NEAR(it->second[0], row.frequency_hz, 0.5e-4);
    EXPECT_NEAR(it->second[1], row.magnitude, 0.5e-9);
    EXPECT_NEAR(it->second[2] * 180 / M_PI, row.phase_deg, 0.5e-3 + 1e-9);
  }
  // Frame one holds both tracks, in track order.
  EXPECT_EQ(frames[1].matrices[0].rows, 2);
  EXPECT_EQ(frames[1].matrices[0].data[0], 0);
  EXPECT_EQ(frames[1].matrices[0].data[4], 1);
}

std::string sdif_of(const TrackSet& set) {
  std::string bytes;
  StringSink sink(bytes);
  EXPECT_TRUE(write_tracks_sdif(sink, set));
  return bytes;
}

TEST(TrackWriters, SdifSaysTheRateOfTheAnalysisInANameValueTable) {
  TrackSet set = sample_set(false);
  const std::string unknown = sdif_of(set);
  set.rate = 44100;
  const std::string known = sdif_of(set);
  // After the header frame, a 1NVT frame of 72 bytes, then the same frames
  // as without a rate.
  const std::string table(
      "1NVT\0\0\0\x40"                    // the frame's size: 64
      "\xff\xef\xff\xff\xff\xff\xff\xff"  // time: -DBL_MAX, no time
      "\xff\xff\xff\xfd"                  // the stream of name-value tables
      "\0\0\0\x01"                        // one matrix
      "1NVT\0\0\x03\x01"                  // text, UTF-8
      "\0\0\0\x20\0\0\0\x01"              // 32 rows (bytes), 1 column
      "SampleRate\t44100\n"
      "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0",
      72);
  EXPECT_EQ(known, unknown.substr(0, 16) + table + unknown.substr(16));
  // Every rate's line fits, with NULs after it.
  for (const int rate : {8000, 192000, 2147483647}) {
    SCOPED_TRACE(rate);
    set.rate = rate;
    std::vector<SdifFrame> frames;
    ASSERT_TRUE(read_sdif(sdif_of(set), frames));
    ASSERT_EQ(frames.size(), 4U);
    EXPECT_EQ(frames[0].signature, "1NVT");
    EXPECT_EQ(frames[0].time, -std::numeric_limits<double>::max());
    EXPECT_EQ(static_cast<std::uint32_t>(frames[0].stream), 0xFFFFFFFDU);
    ASSERT_EQ(frames[0].matrices.size(), 1U);
    const SdifMatrix& m = frames[0].matrices[0];
    EXPECT_EQ(m.signature, "1NVT");
    EXPECT_EQ(m.columns, 1);
    const std::string line = "SampleRate\t" + std::to_string(rate) + "\n";
    EXPECT_EQ(m.text, line + std::string(32 - line.size(), '\0'));
    EXPECT_EQ(frames[1].signature, "1TRC");
  }
  // No rate, no table: the bytes of before.
  set.rate = 0;
  EXPECT_EQ(sdif_of(set), unknown);
  set.rate = -1;
  EXPECT_EQ(sdif_of(set), unknown);
}

// The bytes of the hexdump -C lines in the code block after a line of
// docs/tracks.md.
std::string hex_block_after(const std::string& line) {
  const std::string page =
      testing::read_file(std::string(DODUDOV_SOURCE_DIR) + "/docs/tracks.md");
  std::size_t at = page.find(line + "\n\n```\n");
  if (at == std::string::npos) return "";
  at = page.find("```\n", at) + 4;
  const std::size_t end = page.find("```", at);
  std::string bytes;
  std::istringstream lines(page.substr(at, end - at));
  std::string text;
  while (std::getline(lines, text)) {
    // Between the offset and the characters: up to 16 bytes in hex.
    std::istringstream fields(text.substr(10, 49));
    std::string hex;
    while (fields >> hex) {
      bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
    }
  }
  return bytes;
}

TEST(TrackWriters, TheDocsShowTheSdifHeaderWithARate) {
  TrackSet set = sample_set(false);
  set.rate = 44100;
  const std::string shown = hex_block_after("At 44100/s the file begins:");
  ASSERT_EQ(shown.size(), 88U);
  EXPECT_EQ(sdif_of(set).substr(0, 88), shown);
}

// The file with its 1TRC matrices in float32 and their indices from 1, as
// sdif2ad takes them, every other frame's bytes as they are.
std::string as_float32_from_1(const std::string& bytes) {
  SdifReader r(bytes);
  std::string out = bytes.substr(0, 16);
  std::size_t at = 16;
  const auto put_u32 = [](std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      s += static_cast<char>((v >> shift) & 0xFF);
    }
  };
  while (at < bytes.size()) {
    SdifReader f(std::string_view(bytes).substr(at));
    const std::string signature = f.signature();
    const auto size = static_cast<std::size_t>(f.u32());
    if (signature != "1TRC") {
      out += bytes.substr(at, 8 + size);
      at += 8 + size;
      continue;
    }
    const std::string time = bytes.substr(at + 8, 8);
    f.f64();
    const std::uint32_t stream = f.u32();
    EXPECT_EQ(f.u32(), 1U);
    f.signature();
    f.u32();
    const std::uint32_t rows = f.u32();
    EXPECT_EQ(f.u32(), 4U);
    std::string matrix = "1TRC";
    put_u32(matrix, 4);
    put_u32(matrix, rows);
    put_u32(matrix, 4);
    for (std::uint32_t k = 0; k < rows; ++k) {
      for (int c = 0; c < 4; ++c) {
        const float v = static_cast<float>(f.f64() + (c == 0 ? 1 : 0));
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        put_u32(matrix, bits);
      }
    }
    out += "1TRC";
    put_u32(out, static_cast<std::uint32_t>(16 + matrix.size()));
    out += time;
    put_u32(out, stream);
    put_u32(out, 1);
    out += matrix;
    at += 8 + size;
  }
  return out;
}

TEST(TrackWriters, Sdif2adReadsTheTracksPastTheNameValueTable) {
  DODUDOV_NEED_TOOL(DODUDOV_SDIF2AD);
  // sdif2ad takes float32 matrices whose indices start at 1 only, so the
  // matrices are made so here; the name-value table is ours, byte for byte.
  TrackSet set = sample_set(false);
  testing::TempDir dir;
  std::string converted[2];
  for (const int rate : {0, 22050}) {
    SCOPED_TRACE(rate);
    set.rate = rate;
    const std::string sdif = dir.file("t.sdif");
    const std::string ads = dir.file(rate == 0 ? "unknown.ads" : "known.ads");
    testing::write_file(sdif, as_float32_from_1(sdif_of(set)));
    const testing::ProgramResult r =
        testing::run_program(DODUDOV_SDIF2AD, {sdif, ads});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 partials written"), std::string::npos) << r.out;
    converted[rate == 0 ? 0 : 1] = testing::read_file(ads);
  }
  EXPECT_FALSE(converted[0].empty());
  EXPECT_EQ(converted[1], converted[0]);
}

TEST(TrackWriters, SpearTextMatchesTheCsv) {
  const TrackSet set = sample_set(false);
  std::string text;
  StringSink sink(text);
  ASSERT_TRUE(write_tracks_spear(sink, set));
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "par-text-partials-format");
  std::getline(in, line);
  EXPECT_EQ(line, "point-type time frequency amplitude");
  std::getline(in, line);
  EXPECT_EQ(line, "partials-count 2");
  std::getline(in, line);
  EXPECT_EQ(line, "partials-data");
  const std::vector<Row> rows = csv_rows(set);
  std::size_t next = 0;
  for (std::size_t t = 0; t < 2; ++t) {
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream head(line);
    std::size_t index = 0;
    std::size_t count = 0;
    double start = 0;
    double end = 0;
    head >> index >> count >> start >> end;
    ASSERT_FALSE(head.fail()) << line;
    EXPECT_EQ(index, t);
    ASSERT_TRUE(std::getline(in, line));
    std::istringstream data(line);
    for (std::size_t k = 0; k < count; ++k) {
      double time = 0;
      double frequency = 0;
      double amplitude = 0;
      data >> time >> frequency >> amplitude;
      ASSERT_FALSE(data.fail()) << line;
      const Row& row = rows[next++];
      EXPECT_EQ(row.track, t);
      EXPECT_EQ(time, row.time_s);
      EXPECT_EQ(frequency, row.frequency_hz);
      EXPECT_EQ(amplitude, row.magnitude);
      if (k == 0) {
        EXPECT_EQ(start, time);
      }
      if (k + 1 == count) {
        EXPECT_EQ(end, time);
      }
    }
    std::string extra;
    EXPECT_FALSE(data >> extra) << "more than " << count << " points";
  }
  EXPECT_EQ(next, rows.size());
  EXPECT_FALSE(std::getline(in, line));
}

TEST(TrackWriters, AZeroMagnitudeIsWrittenSoThatItReadsBack) {
  // Its dB is minus infinity: "-inf" in the CSV, as the spectrum's CSV
  // writes it, and read back as such; null in the JSON, which has no
  // infinity; SDIF and SPEAR hold no dB, only the magnitude 0.
  TrackSet set;
  Track t;
  t.points = {{0, 0.5, 440, 0, -INFINITY, 0}};
  set.tracks = {t};
  const std::string csv = csv_of(set);
  EXPECT_EQ(csv, std::string(kTracksCsvHeader) +
                     "\n0,0.500000,440.0000,0.000000000,-inf,0.000\n");
  const TracksCsvReadResult back = parse_tracks_csv(csv);
  ASSERT_TRUE(back.ok()) << back.reason;
  EXPECT_EQ(back.tracks[0].points[0].magnitude_db, -INFINITY);
  EXPECT_EQ(back.tracks[0].points[0].magnitude, 0);
  std::string json;
  StringSink json_sink(json);
  ASSERT_TRUE(write_tracks_json(json_sink, set));
  Json root;
  ASSERT_TRUE(JsonParser(json).parse(root)) << json;
  const Json& point = root["tracks"].items.at(0)["points"].items.at(0);
  EXPECT_EQ(point["magnitude_db"].kind, Json::kNull);
  EXPECT_EQ(point["magnitude"].number, 0);
  std::string sdif;
  StringSink sdif_sink(sdif);
  ASSERT_TRUE(write_tracks_sdif(sdif_sink, set));
  std::vector<SdifFrame> frames;
  ASSERT_TRUE(read_sdif(sdif, frames));
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].matrices.at(0).data, (std::vector<double>{0, 440, 0, 0}));
  std::string spear;
  StringSink spear_sink(spear);
  ASSERT_TRUE(write_tracks_spear(spear_sink, set));
  EXPECT_NE(spear.find("\n0.500000 440.0000 0.000000000\n"), std::string::npos)
      << spear;
}

// A sink that takes n writes and refuses the rest; it counts them all.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(int n) : left_(n) {}
  bool write(std::string_view) override {
    ++writes_;
    return left_-- > 0;
  }
  int writes() const { return writes_; }

 private:
  int left_;
  int writes_ = 0;
};

TEST(TrackWriters, EveryWriterReportsAFailedWrite) {
  const TrackSet set = sample_set(true);
  using Writer = bool (*)(ByteSink&, const TrackSet&);
  for (const Writer w : {&write_tracks_csv, &write_tracks_json,
                         &write_tracks_sdif, &write_tracks_spear}) {
    FailingSink all(1000);
    ASSERT_TRUE(w(all, set));
    // Refusals from any write on, the first to the last, fail the whole.
    for (int n = 0; n < all.writes(); ++n) {
      FailingSink sink(n);
      EXPECT_FALSE(w(sink, set)) << n;
    }
  }
}

TEST(TrackWriters, FormatsByName) {
  const TrackSet set = sample_set(true);
  using Writer = bool (*)(ByteSink&, const TrackSet&);
  const std::pair<const char*, Writer> named[] = {
      {"csv", &write_tracks_csv},
      {"json", &write_tracks_json},
      {"sdif", &write_tracks_sdif},
      {"spear", &write_tracks_spear}};
  for (const auto& [name, writer] : named) {
    const std::optional<TrackFormat> format = track_format_named(name);
    ASSERT_TRUE(format) << name;
    std::string direct;
    std::string by_name;
    StringSink a(direct);
    StringSink b(by_name);
    ASSERT_TRUE(writer(a, set));
    ASSERT_TRUE(write_tracks(b, *format, set));
    EXPECT_EQ(by_name, direct) << name;
  }
  for (const char* name : {"", "CSV", "list", "sdif "}) {
    EXPECT_FALSE(track_format_named(name)) << name;
  }
}

// Frames of a harmonic tone with wobbling, decaying partials and a stray
// peak, every value made by one correctly rounded division, so that they are
// the same bits on every machine.
std::vector<tracks::PeakFrame> wobbling_tone() {
  std::vector<tracks::PeakFrame> frames;
  for (int k = 0; k < 60; ++k) {
    tracks::PeakFrame frame;
    frame.time_s = k / 100.0;
    const double f0 = (19600 + 3 * k + (k * k % 7) * 5) / 100.0;
    for (int h = 1; h <= 8; ++h) {
      if (k > 60 - 5 * h) continue;  // the high ones die first
      const double f = h * f0 + ((k + h) % 5 - 2) * h / 40.0;
      const double m = (1000 - 9 * k) / (1000.0 * h);
      frame.peaks.push_back(
          {f, m, -(6 * h + k / 10.0), (k * 37 + h * 11) % 360 - 180.0});
    }
    if (k % 9 == 4) frame.peaks.push_back({1234 + k / 3.0, 0.05, -26, 0});
    frames.push_back(frame);
  }
  return frames;
}

TEST(TrackWriters, TrackerAndWritersGiveTheCommittedBytes) {
  // The tracker decides with basic operations only and the writers print
  // with to_chars: these bytes are the same on every machine. A change here
  // is a change of behaviour.
  tracks::HarmonicOptions harmonic;
  harmonic.enabled = true;
  const TrackSet set = tracks::track_peaks(wobbling_tone(), {}, harmonic);
  std::string text;
  StringSink sink(text);
  ASSERT_TRUE(write_tracks_json(sink, set));
  const std::string golden =
      std::string(DODUDOV_SOURCE_DIR) + "/tests/golden/tracks-wobbling.json";
  std::FILE* in = std::fopen(golden.c_str(), "rb");
  ASSERT_NE(in, nullptr) << golden;
  std::string expected;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
    expected.append(buffer, n);
  }
  std::fclose(in);
  EXPECT_EQ(text, expected);
  // Eight harmonics, the stray peaks too short to make a track.
  ASSERT_EQ(set.tracks.size(), 8U);
  for (int h = 1; h <= 8; ++h) {
    EXPECT_EQ(set.tracks[static_cast<std::size_t>(h - 1)].harmonic, h);
  }
}

TracksCsvReadResult from_stream(const std::string& bytes,
                                const TracksCsvLimits& limits = {}) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  TracksCsvReadResult result = read_tracks_csv(file, limits);
  std::fclose(file);
  return result;
}

// Both entry points, which must agree on everything.
TracksCsvReadResult both(const std::string& bytes,
                         const TracksCsvLimits& limits = {}) {
  TracksCsvReadResult a = parse_tracks_csv(bytes, limits);
  const TracksCsvReadResult b = from_stream(bytes, limits);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.harmonic, b.harmonic);
  EXPECT_EQ(a.tracks.size(), b.tracks.size());
  return a;
}

TEST(TracksCsvReader, RefusesWhatTheWriterNeverWrites) {
  const std::string h = std::string(kTracksCsvHeader) + "\n";
  const std::string hh = std::string(kTracksCsvHeader) + ",harmonic\n";
  struct Case {
    std::string text;
    int line;
    std::string reason = {};  // when it is worth checking
  };
  const Case cases[] = {
      {"", 1,
       "the header is not " + std::string(kTracksCsvHeader) + "[,harmonic]"},
      {hh + "0,0,440,1,0,0,-1\n", 2,
       "harmonic is not a whole number in 0..1000000"},
      {hh + "0,0,440,1,0,0,5000000000\n", 2,
       "harmonic is not a whole number in 0..1000000"},
      {hh + "0,0,440,1,0,0,1000001\n", 2},
      {h + "0,0,440,1,inf,0\n", 2, "magnitude_db is not a number"},
      {h + "0,0,440,1,-inf ,0\n", 2, "magnitude_db is not a number"},
      // 4097 bytes before the LF, however the line ends.
      {h + "0,0,440,1,0," + std::string(4085, '0'), 2,
       "line longer than 4096 bytes"},
      {h + "0,0,440,1,0," + std::string(4084, '0') + "\r\n", 2,
       "line longer than 4096 bytes"},
      {h + std::string(100000, '\0'), 2, "line longer than 4096 bytes"},
      {"track,time_s\n", 1},
      {h + "0,0,440,1,0\n", 2},                       // five fields
      {h + "1,0,440,1,0,0\n", 2},                     // does not start at 0
      {h + ",0,440,1,0,0\n", 2},                      // no track number
      {h + "0,0,440,1,0,0\n2,0,1,1,0,0\n", 3},        // skips a number
      {h + "0,0.1,440,1,0,0\n0,0.1,440,1,0,0\n", 3},  // time repeats
      {h + "0,-1,440,1,0,0\n", 2},
      {h + "0,0,0,1,0,0\n", 2},
      {h + "0,0,440,-1,0,0\n", 2},
      {h + "0,0,440,1,x,0\n", 2},
      {h + "0,0,440,1,0,nan\n", 2},
      {h + "0,0,440,1,1e999,0\n", 2},  // out of range
      {h + "0,0,440,1,0,0\n\n", 3},    // an empty line
      {h + "\"0\",0,440,1,0,0\n", 2},  // no quoting
      {std::string(kTracksCsvHeader) + ",harmonic\n0,0,440,1,0,0,1\n"
                                       "0,0.1,440,1,0,0,2\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 100));
    const TracksCsvReadResult r = both(c.text);
    EXPECT_EQ(r.status, ReadStatus::kSyntaxError);
    EXPECT_EQ(r.line, c.line);
    if (!c.reason.empty()) {
      EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_TRUE(r.tracks.empty());
  }
  // CR LF, a missing last line end, a byte order mark, the dB of a zero
  // magnitude, a line of 4096 bytes and the largest harmonic are fine.
  for (const std::string& text :
       {std::string(kTracksCsvHeader) + "\r\n0,0,440,1,0,0\r\n1,0,880,1,0,0",
        std::string(kUtf8Bom) + h + "0,0,440,1,0,0\n1,0,880,0,-inf,0\n",
        h + "0,0,440,1,0," + std::string(4084, '0') + "\n1,0,880,1,0,0",
        h + "0,0,440,1,0," + std::string(4083, '0') + "\r\n1,0,880,1,0,0\n",
        std::string(kUtf8Bom) + hh +
            "0,0,440,1,0,0,1000000\n1,0,880,1,0,0,0\n"}) {
    SCOPED_TRACE(text.substr(0, 100));
    const TracksCsvReadResult r = both(text);
    ASSERT_TRUE(r.ok()) << r.reason;
    EXPECT_EQ(r.tracks.size(), 2U);
  }
}

TEST(TracksCsvReader, StopsAtItsLimits) {
  // Smaller limits than a program's: the line and the whole file, line ends
  // counted, the fault on the line that passes.
  const std::string h = std::string(kTracksCsvHeader) + "\n";  // 58 + 1
  const std::string row = "0,0,440,1,0,0\n";                   // 14
  const std::string rows = row + "0,1,440,1,0,0\n0,2,440,1,0,0\n";
  struct Case {
    std::size_t line_bytes;
    std::int64_t total_bytes;
    int line;  // 0: read
    std::string reason = {};
  };
  const Case cases[] = {
      {58, 1000, 0},
      {57, 1000, 1, "line longer than 57 bytes"},
      {58, 101, 0},
      {58, 100, 4, "the file passes 100 bytes, the most that is read"},
      {58, 87, 4},
      {58, 86, 3},
      {58, 59, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line_bytes) + " " +
                 std::to_string(c.total_bytes));
    const TracksCsvReadResult r = both(h + rows, {c.line_bytes, c.total_bytes});
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.ok(), c.line == 0);
    if (!c.reason.empty()) {
      EXPECT_EQ(r.reason, c.reason);
    }
  }
  // An endless line is refused once it passes, not read to its end.
  std::FILE* zero = std::fopen("/dev/zero", "rb");
  ASSERT_NE(zero, nullptr);
  const TracksCsvReadResult r = read_tracks_csv(zero);
  std::fclose(zero);
  EXPECT_EQ(r.line, 1);
  EXPECT_EQ(r.reason, "line longer than 4096 bytes");
}

TEST(TracksCsvReader, ReportsAReadError) {
  // A directory opens, and reading it fails.
  std::FILE* dir = std::fopen("/", "rb");
  ASSERT_NE(dir, nullptr);
  const TracksCsvReadResult r = read_tracks_csv(dir);
  std::fclose(dir);
  EXPECT_EQ(r.status, ReadStatus::kReadError);
  EXPECT_EQ(r.error_number, EISDIR);
}

TEST(TracksCsvReader, HeaderTellsTheFormat) {
  EXPECT_TRUE(looks_like_tracks_csv(std::string(kTracksCsvHeader) + "\n0"));
  EXPECT_TRUE(looks_like_tracks_csv(std::string(kTracksCsvHeader)));
  EXPECT_TRUE(
      looks_like_tracks_csv(std::string(kTracksCsvHeader) + ",harmonic\r\n"));
  EXPECT_TRUE(looks_like_tracks_csv(std::string(kTracksCsvHeader) +
                                    "\r\n0,0,440,1,0,0\r\n"));
  EXPECT_FALSE(looks_like_tracks_csv(std::string(kTracksCsvHeader) + "\r0"));
  EXPECT_FALSE(looks_like_tracks_csv(std::string(kTracksCsvHeader) + ",x\n"));
  EXPECT_FALSE(looks_like_tracks_csv(
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n"));
  EXPECT_FALSE(looks_like_tracks_csv("; Fichier\r\n"));
  EXPECT_TRUE(looks_like_tracks_csv(std::string(kUtf8Bom) +
                                    std::string(kTracksCsvHeader) + "\n"));
  EXPECT_FALSE(looks_like_tracks_csv(std::string(kUtf8Bom.substr(0, 2)) +
                                     std::string(kTracksCsvHeader) + "\n"));
}

TEST(TracksCsvReader, NamesTheFormatsItDoesNotRead) {
  const std::pair<std::string, std::string> cases[] = {
      {"{\"harmonic\":false,\n", "a tracks JSON"},
      {std::string(kUtf8Bom) + "{\"harmonic\":true,\n", "a tracks JSON"},
      {"{\"input\":{\"path\":\"-\"", "a partials JSON"},
      {"{}", "JSON"},
      {"[1]", "JSON"},
      {std::string("SDIF\0\0\0\x08", 8), "an SDIF file"},
      {"par-text-partials-format\n", "SPEAR text"},
      {"par-text-frame-format\n", "SPEAR text"},
      {"; a partial list\r\n", ""},
      {"time_s,frequency_hz", ""},
      {std::string(kTracksCsvHeader), ""},
      {"", ""},
  };
  for (const auto& [bytes, name] : cases) {
    EXPECT_EQ(other_format_of(bytes), name) << bytes;
  }
}

}  // namespace
}  // namespace dodudov
