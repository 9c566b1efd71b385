// The partials CSV reader: RFC 4180 fields and quoting, line ends, and every
// way a row can be wrong, named by its line.
#include "formats/partials_csv_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace dodudov {
namespace {

const std::string kHeader =
    "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n";

PartialsCsvReadResult from_stream(const std::string& bytes) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  PartialsCsvReadResult result = read_partials_csv(file);
  std::fclose(file);
  return result;
}

// Both entry points, which must agree on everything.
PartialsCsvReadResult both(const std::string& bytes) {
  PartialsCsvReadResult a = parse_partials_csv(bytes);
  const PartialsCsvReadResult b = from_stream(bytes);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.reason, b.reason);
  EXPECT_EQ(a.rows.size(), b.rows.size());
  return a;
}

TEST(PartialsCsvReader, ReadsMagnitudeRowsWithTheirValues) {
  const PartialsCsvReadResult r =
      both(kHeader +
           "0,261.6312,127,48213.5,-12.25,47117,-10229\n"
           "0,392,80,30400,90,0,30400\n"
           "0.5,20,0,0,0,0,0\n"
           "0.5,11025,3,1.5e3,180,-1500,0\n");
  ASSERT_TRUE(r.ok()) << r.line << ": " << r.reason;
  EXPECT_TRUE(r.magnitude_mode);
  ASSERT_EQ(r.rows.size(), 4U);
  EXPECT_EQ(r.rows[0].time_s, 0);
  EXPECT_EQ(r.rows[0].frequency_hz, 261.6312);
  EXPECT_EQ(r.rows[0].level, 127);
  EXPECT_EQ(r.rows[0].magnitude, 48213.5);
  EXPECT_EQ(r.rows[0].phase_deg, -12.25);
  EXPECT_EQ(r.rows[0].sine, 47117);
  EXPECT_EQ(r.rows[0].quadrature, -10229);
  EXPECT_EQ(r.rows[2].time_s, 0.5);
  EXPECT_EQ(r.rows[3].frequency_hz, 11025);
  EXPECT_EQ(r.rows[3].magnitude, 1500);
  EXPECT_EQ(r.rows[3].phase_deg, 180);
  EXPECT_EQ(r.rows[3].sine, -1500);
}

// An analysis at the sound's own rate lists up to half the highest rate,
// 96000 Hz; the reader's top was once 22050 / 2.
TEST(PartialsCsvReader, ReadsFrequenciesUpToHalfTheHighestRate) {
  const PartialsCsvReadResult r = both(kHeader +
                                       "0,11025.01,3,10,0,10,0\n"
                                       "0,15000,127,900,0,900,0\n"
                                       "0,40000,64,450,0,450,0\n"
                                       "0,96000,1,7,0,7,0\n");
  ASSERT_TRUE(r.ok()) << r.line << ": " << r.reason;
  ASSERT_EQ(r.rows.size(), 4U);
  EXPECT_EQ(r.rows[0].frequency_hz, 11025.01);
  EXPECT_EQ(r.rows[1].frequency_hz, 15000);
  EXPECT_EQ(r.rows[2].frequency_hz, 40000);
  EXPECT_EQ(r.rows[3].frequency_hz, 96000);
}

TEST(PartialsCsvReader, ReadsSineModeRowsWithEmptyQuadratureColumns) {
  const PartialsCsvReadResult r =
      both(kHeader + "0,440,-127,,,-9000000000,\n0,441,5,,,354,\n");
  ASSERT_TRUE(r.ok()) << r.line << ": " << r.reason;
  EXPECT_FALSE(r.magnitude_mode);
  ASSERT_EQ(r.rows.size(), 2U);
  EXPECT_EQ(r.rows[0].level, -127);
  EXPECT_EQ(r.rows[0].sine, -9000000000);  // wider than 32 bits
  EXPECT_EQ(r.rows[0].magnitude, 0);
  EXPECT_EQ(r.rows[1].frequency_hz, 441);
}

TEST(PartialsCsvReader, TakesQuotedFieldsCrLfAndNoFinalLineEnd) {
  const std::string quoted_header =
      "\"time_s\",\"frequency_hz\",\"level\",\"magnitude\",\"phase_deg\","
      "\"sine\",\"quadrature\"\r\n";
  for (const std::string& bytes :
       {kHeader + "\"0\",\"440\",\"9\",,,\"12\",", kHeader + "0,440,9,,,12,\n",
        quoted_header + "0,440,9,,,12,\r\n",
        quoted_header + "0,\"440\",9,\"\",\"\",12,\"\""}) {
    SCOPED_TRACE(bytes);
    const PartialsCsvReadResult r = both(bytes);
    ASSERT_TRUE(r.ok()) << r.line << ": " << r.reason;
    ASSERT_EQ(r.rows.size(), 1U);
    EXPECT_EQ(r.rows[0].frequency_hz, 440);
    EXPECT_EQ(r.rows[0].level, 9);
    EXPECT_EQ(r.rows[0].sine, 12);
  }
  // The header alone: a sound with nothing above the threshold.
  const PartialsCsvReadResult empty = both(kHeader);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.rows.empty());
}

TEST(PartialsCsvReader, SkipsAByteOrderMarkBeforeTheHeaderOnly) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const std::string& bytes : {bom + kHeader + "0,440,9,,,12,\n",
                                   bom + "\"" + kHeader.substr(0, 6) + "\"" +
                                       kHeader.substr(6) + "0,440,9,,,12,"}) {
    SCOPED_TRACE(bytes);
    const PartialsCsvReadResult r = both(bytes);
    ASSERT_TRUE(r.ok()) << r.line << ": " << r.reason;
    ASSERT_EQ(r.rows.size(), 1U);
    EXPECT_EQ(r.rows[0].frequency_hz, 440);
  }
  // A mark cut short or twice is a header that is not one; a mark alone
  // is an empty file; one after the header is a row's text.
  const std::string header =
      "expected the header \"" + std::string(kPartialsCsvHeader) + "\"";
  const std::pair<std::string, std::string> refused[] = {
      {bom.substr(0, 2) + kHeader, header},
      {bom.substr(0, 1), header},
      {bom + bom + kHeader, header},
      {bom, "empty file"},
      {kHeader + bom + "0,440,9,,,12,\n",
       "time_s is not a number of seconds, 0 or more"},
  };
  for (const auto& [bytes, reason] : refused) {
    SCOPED_TRACE(bytes);
    const PartialsCsvReadResult r = both(bytes);
    EXPECT_EQ(r.status, ReadStatus::kSyntaxError);
    EXPECT_EQ(r.reason, reason);
  }
}

// The magnitude mode's dB and refinement columns, and the averaged
// spectrum's rows without integer sums; files of the first seven columns
// still read.
TEST(PartialsCsvReader, ReadsTheDbAndRefinedColumnsAndTheOldLayout) {
  const std::string header =
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature,"
      "magnitude_db,refined\n";
  const PartialsCsvReadResult r = parse_partials_csv(
      header +
      "0,440.25,127,0.5,10,1,2,0.000,1\n0,880,64,0.25,-5,,,-6.021,0\n");
  ASSERT_TRUE(r.ok()) << r.reason;
  ASSERT_EQ(r.rows.size(), 2U);
  EXPECT_TRUE(r.magnitude_mode);
  EXPECT_TRUE(r.rows[0].refined);
  EXPECT_EQ(r.rows[0].magnitude_db, 0);
  EXPECT_EQ(r.rows[0].quadrature, 2);
  EXPECT_FALSE(r.rows[1].refined);
  EXPECT_EQ(r.rows[1].magnitude_db, -6.021);
  EXPECT_EQ(r.rows[1].sine, 0);
  const PartialsCsvReadResult sine =
      parse_partials_csv(header + "0,440,9,,,12,,,\n");
  ASSERT_TRUE(sine.ok()) << sine.reason;
  EXPECT_FALSE(sine.magnitude_mode);
  const PartialsCsvReadResult old = parse_partials_csv(
      "time_s,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n"
      "0,440,127,5,1,3,4\n");
  ASSERT_TRUE(old.ok()) << old.reason;
  EXPECT_EQ(old.rows[0].magnitude_db, 0);
  struct Case {
    std::string row;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"0,440,127,0.5,10,1,2,0.5,1\n",
            "magnitude_db is not a number, 0 or less"},
           {"0,440,127,0.5,10,1,2,,1\n", "magnitude_db is missing"},
           {"0,440,127,0.5,10,1,2,0,2\n", "refined is not 0 or 1"},
           {"0,440,127,0.5,10,,2,0,1\n", "quadrature without sine"},
           {"0,440,127,0.5,10,1,2,0,1,\n", "more than 9 fields"},
           {"0,440,9,,,12,,-3,\n",
            "magnitude_db or refined in a sine-mode row"},
           {"0,440,9,,,12,,,1\n", "magnitude_db or refined in a sine-mode row"},
           {"0,440,127,0.5,10,1,2,0\n", "expected 9 fields, found 8"},
       }) {
    const PartialsCsvReadResult bad = parse_partials_csv(header + c.row);
    EXPECT_FALSE(bad.ok()) << c.row;
    EXPECT_EQ(bad.reason, c.reason) << c.row;
    EXPECT_EQ(bad.line, 2) << c.row;
  }
}

TEST(PartialsCsvReader, NamesTheLineAndTheFaultOfABadRow) {
  const std::string good = "0,440,9,,,12,\n";
  struct Case {
    std::string bytes;
    int line;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", 1, "empty file"},
      {"time_s,frequency_hz,level\n", 1,
       "expected the header \"time_s,frequency_hz,level,magnitude,phase_deg,"
       "sine,quadrature,magnitude_db,refined\""},
      {"time,frequency_hz,level,magnitude,phase_deg,sine,quadrature\n", 1,
       "expected the header \"time_s,frequency_hz,level,magnitude,phase_deg,"
       "sine,quadrature,magnitude_db,refined\""},
      {"time_s,frequency_hz,level,magnitude,phase_deg,sine,quadratures\n", 1,
       "expected the header \"time_s,frequency_hz,level,magnitude,phase_deg,"
       "sine,quadrature,magnitude_db,refined\""},
      {"; Fichier\r\n#header 0\r\n", 1,
       "expected the header \"time_s,frequency_hz,level,magnitude,phase_deg,"
       "sine,quadrature,magnitude_db,refined\""},
      {kHeader + good + "0,441,9,,,12\n", 3, "expected 7 fields, found 6"},
      {kHeader + good + "\n", 3, "expected 7 fields, found 1"},
      {kHeader + "0,440,9,,,12,,\n", 2, "more than 7 fields"},
      {kHeader + "x,440,9,,,12,\n", 2,
       "time_s is not a number of seconds, 0 or more"},
      {kHeader + "-1,440,9,,,12,\n", 2,
       "time_s is not a number of seconds, 0 or more"},
      {kHeader + "0,nan,9,,,12,\n", 2,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + "0,0,9,,,12,\n", 2,
       "frequency_hz is not a number above 0, at most 96000"},
      // The highest analysis rate's half is the top, and it is whole.
      {kHeader + good + "0,96000.5,9,,,12,\n", 3,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + "0,96000.000001,9,,,12,\n", 2,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + "0, 440,9,,,12,\n", 2,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + "0,inf,9,,,12,\n", 2,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + "0,440,128,,,12,\n", 2,
       "level is not a whole number in -127..127"},
      {kHeader + "0,440,9.5,,,12,\n", 2,
       "level is not a whole number in -127..127"},
      {kHeader + "0,440,-1,5,0,5,0\n", 2,
       "level is not a whole number in 0..127"},
      {kHeader + "0,440,9,,,1.5,\n", 2, "sine is not a whole number"},
      {kHeader + "0,440,9,,,99999999999999999999,\n", 2,
       "sine is not a whole number"},
      {kHeader + "0,440,9,5,,12,\n", 2,
       "magnitude, phase_deg and quadrature must be all empty (sine mode) or "
       "all given"},
      {kHeader + "0,440,9,-5,0,5,0\n", 2,
       "magnitude is not a number, 0 or more"},
      {kHeader + "0,440,9,5,180.5,5,0\n", 2,
       "phase_deg is not a number in -180..180"},
      {kHeader + "0,440,9,5,0,5,x\n", 2, "quadrature is not a whole number"},
      {kHeader + good + "0,441,9,5,0,5,0\n", 3,
       "a magnitude row in a sine-mode file"},
      {kHeader + "0,441,9,5,0,5,0\n" + good, 3,
       "a sine-mode row in a magnitude file"},
      {kHeader + good + good, 3, "frequencies are not in ascending order"},
      {kHeader + "0.5,440,9,,,12,\n0.25,441,9,,,12,\n", 3, "time_s goes back"},
      {kHeader + "0,4\"40,9,,,12,\n", 2, "quote inside an unquoted field"},
      {kHeader + "0,\"440\"x,9,,,12,\n", 2,
       "text after the closing quote of a field"},
      {kHeader + "0,\"440,9,,,12,\n", 2, "file ends inside a quoted field"},
      {kHeader + "0,440,9,,,12,\rx", 2, "CR without LF"},
      {kHeader + "0,440,9,,,12,\r", 2, "CR without LF"},
      {kHeader + "0," + std::string(65, '1') + ",9,,,12,\n", 2,
       "field 2 too long"},
      // A quoted line break is field text; the row is named by the line it
      // starts on.
      {kHeader + good + "0,\"4\n40\",9,,,12,\n" + good, 3,
       "frequency_hz is not a number above 0, at most 96000"},
      {kHeader + good + "0,441,9,,,12,\"\n\n\"\n", 3,
       "magnitude, phase_deg and quadrature must be all empty (sine mode) or "
       "all given"},
      {kHeader + "0,440,9,,,12,\"\n\"\n0,439,9,,,12,\n", 2,
       "magnitude, phase_deg and quadrature must be all empty (sine mode) or "
       "all given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const PartialsCsvReadResult r = both(c.bytes);
    EXPECT_EQ(r.status, ReadStatus::kSyntaxError);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_TRUE(r.rows.empty());
  }
}

TEST(PartialsCsvReader, ReportsAReadError) {
  // A directory opens but does not read.
  std::FILE* dir = std::fopen("/", "r");
  ASSERT_NE(dir, nullptr);
  const PartialsCsvReadResult r = read_partials_csv(dir);
  std::fclose(dir);
  EXPECT_EQ(r.status, ReadStatus::kReadError);
  EXPECT_NE(r.error_number, 0);
}

}  // namespace
}  // namespace dodudov
