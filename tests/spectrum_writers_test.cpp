// The bytes of the spectrum writers on small spectra made by hand.
#include "formats/spectrum_writers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "formats/utf8.h"
#include "sound/convert.h"
#include "spectrum/magnitude.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

Spectrum small_spectrum(SpectrumMode mode) {
  Spectrum s;
  s.mode = mode;
  s.maximum = mode == SpectrumMode::kSine ? 5000 : 1234.56789;
  SpectrumFrame a;
  a.start = 0;
  a.time_s = 0;
  a.entries.push_back(
      {440, 439.99995, 127, 1234.56789, -0.0004, 1000, -7, -0.0004});
  a.entries.push_back({880, 880.123449, -3, 0.5, 179.9996, -20, 3, -12.3456});
  SpectrumFrame b;
  b.start = 1103;
  b.time_s = 1103 / 22050.0;
  s.frames = {a, b};
  return s;
}

std::string written(bool (*write)(ByteSink&, const Spectrum&),
                    const Spectrum& s) {
  std::string bytes;
  StringSink out(bytes);
  EXPECT_TRUE(write(out, s));
  return bytes;
}

TEST(SpectrumWriters, CsvRowsInBothModes) {
  EXPECT_EQ(
      written(write_spectrum_csv, small_spectrum(SpectrumMode::kMagnitude)),
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
      "magnitude_db,refined\n"
      "0.000000,440.0000,127,1234.567890000,0.000,1000,-7,0.000,\n"
      "0.000000,880.1234,-3,0.500000000,180.000,-20,3,-12.346,\n");
  EXPECT_EQ(written(write_spectrum_csv, small_spectrum(SpectrumMode::kSine)),
            "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
            "magnitude_db,refined\n"
            "0.000000,440.0000,127,,,1000,,,\n"
            "0.000000,880.1234,-3,,,-20,,,\n");
  // Peaks say whether they were refined; an average has no integer sums.
  Spectrum peaks = small_spectrum(SpectrumMode::kMagnitude);
  peaks.peaks = true;
  peaks.frames_averaged = 3;
  peaks.frames[0].entries[1].refined = true;
  EXPECT_EQ(written(write_spectrum_csv, peaks),
            "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
            "magnitude_db,refined\n"
            "0.000000,440.0000,127,1234.567890000,0.000,,,0.000,0\n"
            "0.000000,880.1234,-3,0.500000000,180.000,,,-12.346,1\n");
}

TEST(SpectrumWriters, ListOfTheFirstFrameInTheClassicBytes) {
  EXPECT_EQ(written(write_spectrum_list, small_spectrum(SpectrumMode::kSine)),
            "; Fichier cr\x82\x82 par DODUDOV r\x82"
            "alis\x82 par la Dedoviv.\r\n#header 2\r\n#data\r\n440 127 s\r\n"
            "880 -3 s\r\n\r\n#eof\r\n");
  Spectrum none = small_spectrum(SpectrumMode::kMagnitude);
  none.frames.clear();
  EXPECT_EQ(written(write_spectrum_list, none).substr(52),
            "#header 0\r\n#data\r\n\r\n#eof\r\n");
}

TEST(SpectrumWriters, JsonObject) {
  SoundInfo input;
  input.path = "a\"b\\c\x01\xff.wav";
  input.channels = 2;
  input.rate = 44100;
  input.frames_read = 4410;
  input.duration_s = 0.1;
  input.samples = 2205;
  input.clipped = 3;
  ConversionOptions conversion;
  conversion.from_s = 0.5;
  SpectrumOptions options;
  options.mode = SpectrumMode::kSine;
  options.frame_ms = 50;
  options.threshold = -1;
  std::string bytes;
  StringSink out(bytes);
  ASSERT_TRUE(write_spectrum_json(out, input, conversion, options,
                                  small_spectrum(SpectrumMode::kSine)));
  EXPECT_EQ(
      bytes,
      "{\"input\":{\"path\":\"a\\\"b\\\\c\\u0001\\ufffd.wav\",\"channels\":2,"
      "\"rate\":44100,\"analysis_rate\":22050,\"frames_read\":4410,"
      "\"duration_s\":0.100000,"
      "\"samples\":2205,\"clipped\":3},\n"
      "\"parameters\":{\"mode\":\"sine\",\"peaks\":false,\"frame_ms\":50,"
      "\"hop_ms\":50,\"threshold\":-1,\"from_s\":0.500000,\"to_s\":null,"
      "\"raw\":false,\"normalize\":true},\n"
      "\"maximum\":5000,\n"
      "\"frames\":[\n"
      "{\"time_s\":0.000000,\"partials\":[\n"
      "{\"time_s\":0.000000,\"frequency_hz\":440.0000,\"level\":127,"
      "\"magnitude\":null,\"phase_deg\":null,\"sine\":1000,"
      "\"quadrature\":null,\"magnitude_db\":null,\"refined\":null},\n"
      "{\"time_s\":0.000000,\"frequency_hz\":880.1234,\"level\":-3,"
      "\"magnitude\":null,\"phase_deg\":null,\"sine\":-20,"
      "\"quadrature\":null,\"magnitude_db\":null,\"refined\":null}]},\n"
      "{\"time_s\":0.050023,\"partials\":[]}]}\n");
}

TEST(SpectrumWriters, JsonStringsAreValidUtf8) {
  struct Case {
    std::string bytes;
    std::string json;
  };
  for (const Case& c : std::vector<Case>{
           {"plain", "\"plain\""},
           {"\n\t\x1f", "\"\\u000a\\u0009\\u001f\""},
           {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5",
            "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5\""},
           {"\xc0\x80", "\"\\ufffd\\ufffd\""},             // overlong
           {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // surrogate
           {"\xed\xbf\xbf", "\"\\ufffd\\ufffd\\ufffd\""},  // the last one
           {"\xed\x9f\xbf", "\"\xed\x9f\xbf\""},           // just below
           {"\xe2\x82", "\"\\ufffd\\ufffd\""},             // cut short
           {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
           {"\x80", "\"\\ufffd\""},
           {"\xc2\xa0\xdf\xbf\xe0\xa0\x80\xf0\x90\x80\x80",
            "\"\xc2\xa0\xdf\xbf\xe0\xa0\x80\xf0\x90\x80\x80\""},  // the lowest
           {"\xc1\xbf", "\"\\ufffd\\ufffd\""},
           // No lead byte of four: beyond U+10FFFF, or not a lead at all.
           {"\xf8\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
           {"\xc1\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
       }) {
    EXPECT_EQ(json_string(c.bytes), c.json);
  }
}

// The one check of UTF-8 that the JSON writer and dodudov-plot share: the
// sequence at the start of each text, its length and code point, or none.
TEST(Utf8, ASequenceIsWellFormedOrNone) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t length;
    char32_t code_point;
  };
  for (const Case& c : std::vector<Case>{
           {"ASCII", "A", 1, 0x41},
           {"NUL", std::string(1, '\0'), 1, 0},
           {"DEL", "\x7f", 1, 0x7F},
           {"lead cut by (", "\xc3(", 0, 0},
           {"e acute", "\xc3\xa9", 2, 0xE9},
           {"euro sign", "\xe2\x82\xac", 3, 0x20AC},
           {"emoji", "\xf0\x9f\x8e\xb5", 4, 0x1F3B5},
           {"lowest of two", "\xc2\x80", 2, 0x80},
           {"highest of two", "\xdf\xbf", 2, 0x7FF},
           {"lowest of three", "\xe0\xa0\x80", 3, 0x800},
           {"lowest of four", "\xf0\x90\x80\x80", 4, 0x10000},
           {"highest", "\xf4\x8f\xbf\xbf", 4, 0x10FFFF},
           {"U+FFFF, a noncharacter but UTF-8", "\xef\xbf\xbf", 3, 0xFFFF},
           {"below the surrogates", "\xed\x9f\xbf", 3, 0xD7FF},
           {"first surrogate", "\xed\xa0\x80", 0, 0},
           {"last surrogate", "\xed\xbf\xbf", 0, 0},
           {"above the surrogates", "\xee\x80\x80", 3, 0xE000},
           {"overlong NUL", "\xc0\x80", 0, 0},
           {"overlong of two", "\xc1\xbf", 0, 0},
           {"overlong of three", "\xe0\x9f\xbf", 0, 0},
           {"overlong of four", "\xf0\x8f\xbf\xbf", 0, 0},
           {"beyond U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
           {"lead F5", "\xf5\x80\x80\x80", 0, 0},
           {"lead of five", "\xf8\x88\x80\x80\x80", 0, 0},
           {"lead FF", "\xff", 0, 0},
           {"lone continuation", "\x80", 0, 0},
           {"last continuation", "\xbf\xbf", 0, 0},
           {"two cut short", "\xc3", 0, 0},
           {"three cut short", "\xe2\x82", 0, 0},
           {"four cut short", "\xf0\x9f\x8e", 0, 0},
           {"lead where a continuation goes", "\xe2\xc3\xa9", 0, 0},
           {"ASCII where the last continuation goes", "\xf0\x9f\x8e(", 0, 0},
       }) {
    SCOPED_TRACE(c.what);
    const Utf8Sequence got = utf8_sequence(c.bytes, 0);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(static_cast<std::uint32_t>(got.code_point),
              static_cast<std::uint32_t>(c.code_point));
  }
  // A sequence is read where it starts, to the text's end and no further.
  EXPECT_EQ(utf8_sequence("a\xc3\xa9", 1).length, 2U);
  EXPECT_EQ(utf8_sequence(std::string_view("\xc3\xa9", 1), 0).length, 0U);
  EXPECT_EQ(utf8_sequence(std::string_view("a\xc3\xa9", 2), 1).length, 0U);
  EXPECT_EQ(utf8_sequence("\xc3(", 1).length, 1U);
}

TEST(SpectrumWriters, FixedDecimalsNeverShowMinusZero) {
  EXPECT_EQ(fixed_decimal(-0.0004, 3), "0.000");
  EXPECT_EQ(fixed_decimal(-0.0, 2), "0.00");
  EXPECT_EQ(fixed_decimal(-0.0006, 3), "-0.001");
  EXPECT_EQ(fixed_decimal(2.5, 0), "2");  // the double's own digits, ties even
  EXPECT_EQ(fixed_decimal(1e15 + 0.25, 3), "1000000000000000.250");
  // An infinity keeps its sign: the dB of a magnitude of 0.
  EXPECT_EQ(fixed_decimal(-std::numeric_limits<double>::infinity(), 3), "-inf");
}

// printf's %.*f, from the C library, with the sign of a zero dropped.
std::string printf_fixed(double v, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  std::string text = buffer;
  if (std::isfinite(v) && text[0] == '-' &&
      text.find_first_of("123456789") == std::string::npos) {
    text.erase(0, 1);
  }
  return text;
}

// The fast digits against the C library's, which rounds the exact binary
// value to the nearest, ties to even: magnitudes from 1e-12 to 1e12, exact
// ties and their neighbours a bit either side, and what only the slow way
// prints.
TEST(SpectrumWriters, FixedDecimalsAreTheCLibrarysDigits) {
  std::mt19937_64 random(7);
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.125,
                                0.375,
                                -0.0625,
                                999999999.5,
                                1e9,
                                -1e9,
                                1e300,
                                5e-324,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int i = 0; i < 20000; ++i) {
    const double magnitude =
        std::pow(10.0, std::uniform_real_distribution<double>(-12, 12)(random));
    values.push_back(i % 2 ? magnitude : -magnitude);
  }
  // Halves of the last decimal that a double holds exactly (k / 2^m) and
  // the doubles next to them.
  for (int k = 1; k < 4000; k += 2) {
    for (const int m : {1, 3, 4, 7, 10, 13, 20}) {
      const double tie = std::ldexp(k, -m);
      values.insert(values.end(), {tie, std::nextafter(tie, 0.0),
                                   std::nextafter(tie, 1e9), -tie});
    }
  }
  // The doubles nearest decimal halves (n + 1/2) 10^-d, which are not ties:
  // their products with 10^d may round onto the half.
  for (int d = 1; d <= 9; ++d) {
    for (int i = 0; i < 300; ++i) {
      const double n =
          std::floor(std::ldexp(1.0, static_cast<int>(random() % 40)) *
                     std::uniform_real_distribution<double>(0, 1)(random));
      const double near = (n + 0.5) / std::pow(10.0, d);
      values.insert(values.end(), {near, std::nextafter(near, 0.0),
                                   std::nextafter(near, 1e300), -near});
    }
  }
  // Whole numbers a double holds exactly, whose digits pass an int64's.
  for (const double big : {1e12, 1e15, 1e18, 1e19, 1e20, 0x1p63, 0x1p64}) {
    values.insert(values.end(), {big, -big});
  }
  for (const double v : values) {
    for (int decimals = 0; decimals <= 11; ++decimals) {
      ASSERT_EQ(fixed_decimal(v, decimals), printf_fixed(v, decimals))
          << std::hexfloat << v << " with " << decimals << " decimals";
    }
  }
  std::string text = "x";
  append_fixed(text, -1.25, 1);
  EXPECT_EQ(text, "x-1.2");
}

}  // namespace
}  // namespace dodudov::testing
