// libdodudov as its users call it: through the installed header only, linked
// against the library target, checked against the dodudov program, the
// committed golden list and the scalar reference.
#include <dodudov/dodudov.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "tests/library_support.h"
#include "tests/scalar_reference.h"
#include "tests/test_support.h"

#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace dodudov::testing {
namespace {

TEST(Library, ChordGivesTheProgramsPartialList) {
  const auto levels = api::levels(chord());
  ASSERT_TRUE(levels.ok()) << levels.error().message;
  const auto list = api::format_partial_list(*levels, 40);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, read_file(kSource + "/tests/golden/chord-40.txt"));
}

TEST(Library, EveryTargetAndThreadCountMatchesTheReference) {
  const std::string noise = noise_bytes(1500, 5, true);
  const std::vector<std::int8_t> samples = to_samples(noise);
  std::vector<std::int64_t> expected(api::kEntryCount);
  scalar_coefficients(samples.data(), static_cast<std::int64_t>(samples.size()),
                      expected.data());
  const std::vector<std::string> targets = api::targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.front(), "scalar");
  for (const std::string& target : targets) {
    for (const int threads : {0, 1, 3}) {
      SCOPED_TRACE(target + " " + std::to_string(threads));
      const auto c =
          api::coefficients(bytes_of(noise), run_options(threads, target));
      ASSERT_TRUE(c.ok()) << c.error().message;
      EXPECT_EQ(*c, expected);
    }
  }
}

TEST(Library, SilenceAndNothingGiveZeros) {
  for (const std::vector<std::uint8_t>& samples :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(500, 128)}) {
    const auto c = api::coefficients(samples);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, std::vector<std::int64_t>(api::kEntryCount, 0));
    const auto levels = api::levels(samples);
    ASSERT_TRUE(levels.ok());
    EXPECT_EQ(*levels, std::vector<std::int8_t>(api::kEntryCount, 0));
  }
}

TEST(Library, LevelsScaleTheStrongestTo127) {
  std::vector<std::int64_t> c(api::kEntryCount, 0);
  c[0] = -300;
  c[5] = 150;
  c[9] = 299;
  const auto levels = api::levels(std::span<const std::int64_t>(c));
  ASSERT_TRUE(levels.ok());
  EXPECT_EQ((*levels)[0], -127);
  EXPECT_EQ((*levels)[5], 63);   // trunc(63.5)
  EXPECT_EQ((*levels)[9], 126);  // trunc(126.57)
  EXPECT_EQ((*levels)[1], 0);
  // Every 64-bit coefficient, even those that overflow c * 127 or -c.
  c[0] = INT64_MIN;
  c[5] = INT64_MAX / 2;
  const auto extreme = api::levels(std::span<const std::int64_t>(c));
  ASSERT_TRUE(extreme.ok());
  EXPECT_EQ((*extreme)[0], -127);
  EXPECT_EQ((*extreme)[5], 63);  // trunc(63.49999)
  EXPECT_EQ((*extreme)[9], 0);
}

TEST(Library, BadArgumentsAreErrorsNotCrashes) {
  const std::vector<std::uint8_t> samples = chord();
  expect_error(api::coefficients(samples, run_options(-1, "")).error(),
               api::ErrorCode::kInvalidArgument,
               "thread count -1 is negative (0 takes the default)");
  std::string available;
  for (const std::string& t : api::targets()) {
    available += (available.empty() ? "" : ", ") + t;
  }
  expect_error(
      api::levels(samples, run_options(0, "avx9")).error(),
      api::ErrorCode::kInvalidArgument,
      "target \"avx9\" is not available here (available: " + available + ")");
  const std::vector<std::int64_t> short_coefficients(11005);
  expect_error(
      api::levels(std::span<const std::int64_t>(short_coefficients)).error(),
      api::ErrorCode::kInvalidArgument,
      "expected 11006 coefficients, got 11005");
  const std::vector<std::int8_t> long_levels(11007);
  expect_error(api::format_partial_list(long_levels, 0).error(),
               api::ErrorCode::kInvalidArgument,
               "expected 11006 levels, got 11007");
}

// -128 fits the byte but is no level: the list's own reader refuses it.
TEST(Library, LevelMinus128IsRefused) {
  TempDir dir;
  std::vector<std::int8_t> levels(api::kEntryCount, 0);
  for (const int k : {0, 100, api::kEntryCount - 1}) {
    levels[k] = -128;
    const std::string message =
        "level -128 at " + std::to_string(k + 20) + " Hz is not in -127..127";
    expect_error(api::format_partial_list(levels, -128).error(),
                 api::ErrorCode::kInvalidArgument, message);
    expect_error(
        api::write_partial_list(dir.file("out.txt"), levels, 0).error(),
        api::ErrorCode::kInvalidArgument, message);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
    levels[k] = 0;
  }
  levels[100] = -127;
  const auto list = api::format_partial_list(levels, 0);
  ASSERT_TRUE(list.ok());
  EXPECT_NE(list->find("\r\n120 -127 s\r\n"), std::string::npos);
}

TEST(Library, ThresholdTakesTheSignedByteRange) {
  const std::vector<std::int8_t> levels(api::kEntryCount, 127);
  struct Case {
    int threshold;
    bool ok;
    std::string header;
  };
  for (const Case& c :
       {Case{-129, false, ""}, Case{-128, true, "11006"},
        Case{126, true, "11006"}, Case{127, true, "0"}, Case{128, false, ""}}) {
    SCOPED_TRACE(c.threshold);
    const auto list = api::format_partial_list(levels, c.threshold);
    ASSERT_EQ(list.ok(), c.ok);
    if (c.ok) {
      EXPECT_NE(list->find("#header " + c.header + "\r\n"), std::string::npos);
    } else {
      expect_error(
          list.error(), api::ErrorCode::kInvalidArgument,
          "threshold " + std::to_string(c.threshold) + " is not in -128..127");
    }
  }
}

TEST(Library, PartialListRoundTrip) {
  TempDir dir;
  std::vector<std::int8_t> levels(api::kEntryCount, 3);
  levels[0] = -127;
  levels[420] = 64;
  levels[api::kEntryCount - 1] = 5;
  ASSERT_TRUE(api::write_partial_list(dir.file("l.txt"), levels, 4).ok());
  const auto read = api::read_partial_list(dir.file("l.txt"));
  ASSERT_TRUE(read.ok()) << read.error().message;
  const std::vector<api::Partial> expected = {
      {20, -127}, {440, 64}, {11025, 5}};
  EXPECT_EQ(*read, expected);
  const auto parsed = api::parse_partial_list(read_file(dir.file("l.txt")));
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(*parsed, expected);
}

// The wrong alternative throws, for a value and for nothing alike.
TEST(Library, ResultsThrowOnTheWrongAlternative) {
  const api::Error failure{api::ErrorCode::kCannotWrite, "disk full", 28};
  const api::Result<int> value = 7;
  EXPECT_EQ(value.value(), 7);
  EXPECT_THROW(static_cast<void>(value.error()), std::bad_variant_access);
  const api::Result<int> failed = failure;
  EXPECT_THROW(static_cast<void>(failed.value()), std::bad_variant_access);
  EXPECT_EQ(failed.error().message, "disk full");
  const api::Result<void> done;
  EXPECT_TRUE(done.ok());
  EXPECT_THROW(static_cast<void>(done.error()), std::bad_variant_access);
  const api::Result<void> refused = failure;
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, api::ErrorCode::kCannotWrite);
  EXPECT_EQ(refused.error().message, "disk full");
  EXPECT_EQ(refused.error().system_error, 28);
  // And from a real call that succeeds.
  TempDir dir;
  const api::Result<void> written = api::write_partial_list(
      dir.file("l.txt"), std::vector<std::int8_t>(api::kEntryCount, 1), 0);
  ASSERT_TRUE(written.ok());
  EXPECT_THROW(static_cast<void>(written.error()), std::bad_variant_access);
}

TEST(Library, FileFaultsCarryTheSystemsReason) {
  TempDir dir;
  const std::vector<std::int8_t> levels(api::kEntryCount, 0);
  expect_error(
      api::read_partial_list(dir.file("missing.txt")).error(),
      api::ErrorCode::kCannotOpen,
      "cannot open " + dir.file("missing.txt") + ": No such file or directory",
      ENOENT);
  expect_error(api::read_partial_list(dir.path()).error(),
               api::ErrorCode::kCannotRead,
               "cannot read " + dir.path() + ": Is a directory", EISDIR);
  expect_error(
      api::write_partial_list(dir.file("no/such.txt"), levels, 0).error(),
      api::ErrorCode::kCannotOpen,
      "cannot create " + dir.file("no/such.txt") +
          ": No such file or directory",
      ENOENT);
  expect_error(api::write_partial_list("/dev/full", levels, 0).error(),
               api::ErrorCode::kCannotWrite,
               "cannot write /dev/full: No space left on device", ENOSPC);
}

TEST(Library, MalformedListsNameTheLine) {
  TempDir dir;
  write_file(dir.file("bad.txt"), "; x\r\n#header 1\r\n#dat\r\n");
  expect_error(
      api::read_partial_list(dir.file("bad.txt")).error(),
      api::ErrorCode::kBadFormat,
      dir.file("bad.txt") + ":3: not a partial list: expected \"#data\"");
  expect_error(api::parse_partial_list("").error(), api::ErrorCode::kBadFormat,
               "partial list:1: not a partial list: empty file");
  expect_error(
      api::parse_partial_list("; x\n#header 0\n#data\n\n#eof\nmore\n", "mem")
          .error(),
      api::ErrorCode::kBadFormat,
      "mem:6: not a partial list: text after \"#eof\"");
}

// ---- The magnitude analysis, spectra and sound files, against
// dodudov-partials on the same bytes.

std::int64_t m_first_sine(const std::vector<std::uint8_t>& samples) {
  return api::magnitude(samples)->sine[500];
}

TEST(LibrarySpectrum, MagnitudeArraysAreTheSpectrumsEntries) {
  // Under a second: one frame, whose integer sums the arrays carry; and
  // longer, an average, which has none.
  for (const std::int64_t n : {2500, 30000}) {
    SCOPED_TRACE(n);
    const std::string bytes = noise_bytes(n, 21, true);
    const std::vector<std::uint8_t> samples = bytes_of(bytes);
    const api::Spectrum all = spectrum_of(
        samples, spectrum_options(api::Mode::kMagnitude, false, 0, 0, -1)
                     .set_min_db(-1000));
    ASSERT_EQ(all.frames.size(), 1U);
    ASSERT_EQ(all.frames[0].entries.size(), std::size_t{api::kEntryCount});
    for (const std::string& target : api::targets()) {
      SCOPED_TRACE(target);
      const auto m = api::magnitude(samples, run_options(2, target));
      ASSERT_TRUE(m.ok()) << m.error().message;
      EXPECT_EQ(m->maximum, all.maximum);
      // One value per entry, none more.
      for (const std::size_t size :
           {m->sine.size(), m->quadrature.size(), m->magnitude.size(),
            m->phase_deg.size(), m->levels.size(), m->magnitude_db.size()}) {
        EXPECT_EQ(size, std::size_t{api::kEntryCount});
      }
      for (int k = 0; k < api::kEntryCount; ++k) {
        const api::Entry& e = all.frames[0].entries[k];
        ASSERT_EQ(e.bin, api::kLowestFrequency + k);
        ASSERT_EQ(m->sine[k], e.sine) << e.bin;
        ASSERT_EQ(m->quadrature[k], e.quadrature) << e.bin;
        if (n > 22050) {
          ASSERT_EQ(m->sine[k], 0) << e.bin;
        }
        ASSERT_EQ(m->magnitude[k], e.magnitude) << e.bin;
        ASSERT_EQ(m->phase_deg[k], e.phase_deg) << e.bin;
        ASSERT_EQ(m->levels[k], e.level) << e.bin;
        ASSERT_EQ(m->magnitude_db[k], e.magnitude_db) << e.bin;
      }
    }
    // 16-bit samples (b - 128) * 256 are the bytes.
    std::vector<std::int16_t> wide;
    for (const std::uint8_t b : samples) {
      wide.push_back(static_cast<std::int16_t>((b - 128) * 256));
    }
    EXPECT_EQ(m_first_sine(samples) != 0, n <= 22050);
    const auto w = api::magnitude(wide);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w->magnitude, api::magnitude(samples)->magnitude);
  }
  // Every bin, however far below the strongest: a tone's far bins too.
  std::vector<std::int16_t> tone;
  for (int j = 0; j < 4410; ++j) {
    tone.push_back(static_cast<std::int16_t>(
        std::lround(30000 * std::sin(2 * M_PI * 1000 * j / 22050.0))));
  }
  const auto far = api::magnitude(tone);
  ASSERT_TRUE(far.ok());
  EXPECT_GT(far->magnitude[5000 - 20], 0);
  EXPECT_LT(far->magnitude_db[5000 - 20], -60);
  const std::vector<std::uint8_t> samples =
      bytes_of(noise_bytes(2500, 21, true));
  const auto p = api::peaks(samples, 5);
  ASSERT_TRUE(p.ok());
  const api::Spectrum peaks = spectrum_of(
      samples, spectrum_options(api::Mode::kMagnitude, true, 0, 0, 5));
  ASSERT_EQ(p->size(), peaks.frames[0].entries.size());
  for (std::size_t i = 0; i < p->size(); ++i) {
    EXPECT_EQ((*p)[i].frequency_hz, peaks.frames[0].entries[i].frequency_hz);
  }
}

TEST(LibrarySpectrum, BadOptionsAreErrors) {
  const std::vector<std::uint8_t> samples = chord();
  struct Case {
    api::SpectrumOptions options;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 128),
            "threshold 128 is not in -128..127"},
           {spectrum_options(api::Mode::kMagnitude, false, -1, 0, 0),
            "frame length -1 ms is not in 0..86400000"},
           {spectrum_options(api::Mode::kMagnitude, false, 10, 86400001, 0),
            "hop length 86400001 ms is not in 0..86400000"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 10, 0),
            "a hop needs frames"},
           {spectrum_options(api::Mode::kSine, true, 0, 0, 0),
            "peaks need the magnitude mode"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_window(static_cast<api::Window>(7)),
            "window 7 is none of kHann, kBlackmanHarris and kRect"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_min_db(0.5),
            "min_db 0.500000 is not in -1000..0, nor -infinity"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_min_db(std::nan("")),
            "min_db nan is not in -1000..0, nor -infinity"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0).set_top(-1),
            "top -1 is not in 0..11006"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_top(11007),
            "top 11007 is not in 0..11006"},
           {spectrum_options(api::Mode::kMagnitude, false, 1001, 0, 0),
            "frames of the magnitude mode are at most 1000 ms"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_sample_rate(7999),
            "sample rate 7999 is not in 8000..192000"},
           {spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                .set_sample_rate(192001),
            "sample rate 192001 is not in 8000..192000"},
           {spectrum_options(api::Mode::kSine, false, 0, 0, 0)
                .set_sample_rate(44100),
            "the sine mode is at 22050 samples per second, not 44100"}}) {
    expect_error(api::spectrum(samples, c.options).error(),
                 api::ErrorCode::kInvalidArgument, c.message);
  }
  EXPECT_TRUE(
      api::spectrum(samples,
                    spectrum_options(api::Mode::kMagnitude, false, 0, 0, 0)
                        .set_top(11006)
                        .set_min_db(-std::numeric_limits<double>::infinity()))
          .ok());
  const std::vector<std::int16_t> wide(100, 0);
  expect_error(
      api::spectrum(wide, spectrum_options(api::Mode::kSine, false, 0, 0, 0))
          .error(),
      api::ErrorCode::kInvalidArgument,
      "16-bit samples are for the magnitude mode");
  expect_error(api::magnitude(samples, run_options(-3, "")).error(),
               api::ErrorCode::kInvalidArgument,
               "thread count -3 is negative (0 takes the default)");
  // The chord is 4410 samples: two frames of 100 ms, one of 150 ms.
  const api::Spectrum two = spectrum_of(
      samples, spectrum_options(api::Mode::kMagnitude, false, 100, 0, 0));
  ASSERT_EQ(two.frames.size(), 2U);
  expect_error(api::format_spectrum(two, api::Format::kList).error(),
               api::ErrorCode::kInvalidArgument,
               "a partial list holds one frame, this spectrum has 2");
  const api::Spectrum one = spectrum_of(
      samples, spectrum_options(api::Mode::kMagnitude, false, 150, 0, 0));
  ASSERT_EQ(one.frames.size(), 1U);
  EXPECT_TRUE(api::format_spectrum(one, api::Format::kList).ok());
}

// At the samples' own rate the bins run to half of it: a 23 kHz tone at
// 48000/s is a peak, and the magnitude arrays hold every bin to 24000 Hz.
TEST(LibrarySpectrum, TheSampleRateSetsTheBinsUpToHalfOfIt) {
  constexpr int kRate = 48000;
  std::vector<std::int16_t> tone(kRate / 4);
  for (std::size_t j = 0; j < tone.size(); ++j) {
    tone[j] = static_cast<std::int16_t>(
        std::lround(8192 * std::sin(2 * M_PI * 23000.25 * j / kRate)));
  }
  const api::Result<api::Spectrum> r = api::spectrum(
      tone, spectrum_options(api::Mode::kMagnitude, true, 0, 0, -1)
                .set_sample_rate(kRate));
  ASSERT_TRUE(r.ok()) << r.error().message;
  const api::Spectrum& s = *r;
  ASSERT_EQ(s.frames.size(), 1U);
  ASSERT_EQ(s.frames[0].entries.size(), 1U);
  EXPECT_NEAR(s.frames[0].entries[0].frequency_hz, 23000.25, 0.01);
  EXPECT_NEAR(s.frames[0].entries[0].magnitude, 0.25, 0.001);
  const api::Result<api::Magnitude> m = api::magnitude(tone, kRate);
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m->magnitude.size(), static_cast<std::size_t>(kRate / 2 - 19));
  const auto top = std::max_element(m->magnitude.begin(), m->magnitude.end());
  EXPECT_EQ(top - m->magnitude.begin(), 23000 - 20);
  // The same samples taken as 22050/s hold no such bin.
  EXPECT_EQ(api::magnitude(tone)->magnitude.size(), 11006U);
  expect_error(api::magnitude(tone, 7999).error(),
               api::ErrorCode::kInvalidArgument,
               "sample rate 7999 is not in 8000..192000");
}

// A spectrum made by hand is written only as its readers would accept it.
TEST(LibrarySpectrum, FormatRefusesWhatItsReadersRefuse) {
  api::Spectrum good;
  good.mode = api::Mode::kMagnitude;
  good.frame_length = 4410;
  good.maximum = 20;
  good.frames = {
      {0,
       0,
       {{440, 440.25, 127, 20, -30, 17, 10}, {441, 441, 3, 0.5, 180, 0, 0}}}};
  for (const api::Format format : {api::Format::kList, api::Format::kCsv}) {
    ASSERT_TRUE(api::format_spectrum(good, format).ok());
  }
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    api::Format format;
    void (*spoil)(api::Entry&);
    std::string message;
  };
  const std::string list2 = "as a partial list, line 5: ";
  const std::string csv3 = "as a partials CSV, line 3: ";
  const std::vector<Case> cases = {
      {api::Format::kList, [](api::Entry& e) { e.bin = 99999; },
       list2 + "frequency is not a whole number in 20..11025"},
      {api::Format::kList, [](api::Entry& e) { e.bin = 19; },
       list2 + "frequency is not a whole number in 20..11025"},
      {api::Format::kList, [](api::Entry& e) { e.bin = 440; },
       list2 + "frequencies are not in ascending order"},
      {api::Format::kList, [](api::Entry& e) { e.level = 1000; },
       list2 + "level is not a whole number in -127..127"},
      {api::Format::kList, [](api::Entry& e) { e.level = -128; },
       list2 + "level is not a whole number in -127..127"},
      {api::Format::kCsv, [](api::Entry& e) { e.level = 1000; },
       csv3 + "level is not a whole number in 0..127"},
      {api::Format::kCsv, [](api::Entry& e) { e.level = -1; },
       csv3 + "level is not a whole number in 0..127"},
      {api::Format::kCsv, [](api::Entry& e) { e.magnitude = nan; },
       csv3 + "magnitude is not a number, 0 or more"},
      {api::Format::kCsv, [](api::Entry& e) { e.magnitude = inf; },
       csv3 + "magnitude is not a number, 0 or more"},
      {api::Format::kCsv, [](api::Entry& e) { e.phase_deg = 180.001; },
       csv3 + "phase_deg is not a number in -180..180"},
      {api::Format::kCsv, [](api::Entry& e) { e.frequency_hz = -inf; },
       csv3 + "frequency_hz is not a number above 0, at most 96000"},
      // Distinct values that the four written decimals make equal.
      {api::Format::kCsv, [](api::Entry& e) { e.frequency_hz = 440.25001; },
       csv3 + "frequencies are not in ascending order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    api::Spectrum bad = good;
    c.spoil(bad.frames[0].entries[1]);
    const auto bytes = api::format_spectrum(bad, c.format);
    ASSERT_FALSE(bytes.ok()) << *bytes;
    expect_error(bytes.error(), api::ErrorCode::kInvalidArgument, c.message);
  }
  api::Spectrum late = good;
  late.frames[0].time_s = nan;
  expect_error(api::format_spectrum(late, api::Format::kCsv).error(),
               api::ErrorCode::kInvalidArgument,
               "as a partials CSV, line 2: time_s is not a number of seconds, "
               "0 or more");
  // Enumerators that do not exist.
  expect_error(api::format_spectrum(good, static_cast<api::Format>(9)).error(),
               api::ErrorCode::kInvalidArgument,
               "format 9 is neither kList nor kCsv");
  api::Spectrum moded = good;
  moded.mode = static_cast<api::Mode>(7);
  expect_error(api::format_spectrum(moded, api::Format::kCsv).error(),
               api::ErrorCode::kInvalidArgument,
               "mode 7 is neither kSine nor kMagnitude");
  expect_error(api::spectrum(chord(), api::SpectrumOptions().set_mode(
                                          static_cast<api::Mode>(7)))
                   .error(),
               api::ErrorCode::kInvalidArgument,
               "mode 7 is neither kSine nor kMagnitude");
}

TEST(LibrarySound, LoadsAndConvertsAsDodudovPartials) {
  TempDir dir;
  // u8 mono 22050/s, kept as it is: exactly its data bytes.
  const std::string data = noise_bytes(3000, 2, true);
  write_file(dir.file("u8.wav"), wav(1, 22050, 8, data));
  api::LoadOptions keep;
  keep.set_normalize(false);
  const auto u8 = api::load(dir.file("u8.wav"), keep);
  ASSERT_TRUE(u8.ok()) << u8.error().message;
  EXPECT_EQ(u8->samples, bytes_of(data));
  EXPECT_EQ(u8->info.path, dir.file("u8.wav"));
  EXPECT_EQ(u8->info.channels, 1);
  EXPECT_EQ(u8->info.rate, 22050);
  EXPECT_EQ(u8->info.frames_read, 3000);
  EXPECT_EQ(u8->info.samples, 3000);
  // 16-bit stereo at 44.1 kHz, normalised, trimmed: the samples that
  // dodudov-partials analyses give its very list.
  const std::string pcm = stereo_pcm16();
  const std::string stereo = wav(2, 44100, 16, pcm);
  write_file(dir.file("s16.wav"), stereo);
  api::LoadOptions trim;
  trim.set_from_s(0.05);
  trim.set_to_s(0.15);
  const auto loaded = api::load(dir.file("s16.wav"), trim);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->info.channels, 2);
  EXPECT_EQ(loaded->info.rate, 44100);
  EXPECT_EQ(loaded->info.samples, 2205);
  EXPECT_EQ(loaded->samples.size(), 2205U);
  // From memory, the same.
  const auto converted = api::convert(bytes_of(stereo), trim, "mem.wav");
  ASSERT_TRUE(converted.ok());
  EXPECT_EQ(converted->samples, loaded->samples);
  EXPECT_EQ(converted->info.path, "mem.wav");
  // --raw takes the bytes unchanged.
  api::LoadOptions raw;
  raw.set_raw(true);
  const auto r = api::convert(bytes_of(data), raw);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->samples, bytes_of(data));
}

// Frames held in memory convert as the file that holds the same values:
// mono, stereo and three channels, at 22050/s and resampled, long enough for
// several of the converter's blocks of 65536 values.
TEST(LibrarySound, SamplesConvertAsAFileHoldingThem) {
  struct Case {
    int channels;
    int rate;
    int frames;
  };
  for (const Case c : {Case{1, 22050, 70000}, Case{2, 44100, 70000},
                       Case{3, 48000, 50000}, Case{2, 22050, 100}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " +
                 std::to_string(c.rate) + "/s");
    std::string pcm;
    std::vector<double> values;
    for (int j = 0; j < c.frames; ++j) {
      for (int ch = 0; ch < c.channels; ++ch) {
        const int v = (j * (37 + 11 * ch) + ch * 1000) % 20000 - 10000;
        pcm.push_back(static_cast<char>(v & 0xff));
        pcm.push_back(static_cast<char>((v >> 8) & 0xff));
        values.push_back(v / 32768.0);  // what libsndfile reads of it
      }
    }
    const std::string file = wav(c.channels, c.rate, 16, pcm);
    api::LoadOptions whole;
    api::LoadOptions trimmed;
    trimmed.set_from_s(0.01).set_to_s(0.5).set_normalize(false);
    // And the magnitude mode's 16-bit samples of each.
    api::LoadOptions whole_wide = api::LoadOptions(whole).set_wide(true);
    api::LoadOptions trimmed_wide = api::LoadOptions(trimmed).set_wide(true);
    for (const api::LoadOptions& o :
         {whole, trimmed, whole_wide, trimmed_wide}) {
      const auto expected = api::convert(bytes_of(file), o, "");
      const auto got = api::convert_samples(values, c.channels, c.rate, o);
      ASSERT_TRUE(expected.ok()) << expected.error().message;
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got->samples, expected->samples);
      EXPECT_EQ(got->wide_samples, expected->wide_samples);
      EXPECT_EQ(got->info.path, "");
      EXPECT_EQ(got->info.channels, c.channels);
      EXPECT_EQ(got->info.rate, c.rate);
      EXPECT_EQ(got->info.frames_read, c.frames);
      EXPECT_EQ(got->info.duration_s, static_cast<double>(c.frames) / c.rate);
      EXPECT_EQ(got->info.samples, expected->info.samples);
      EXPECT_EQ(got->info.samples,
                static_cast<std::int64_t>(o.wide() ? got->wide_samples.size()
                                                   : got->samples.size()));
      EXPECT_EQ(got->info.clipped, expected->info.clipped);
    }
  }
  // Beyond full scale without normalisation: the mix first, then the clamp,
  // which counts what it changed.
  api::LoadOptions keep;
  keep.set_normalize(false);
  const auto loud = api::convert_samples(
      std::vector<double>{0.0, 1.5, -2.0, 0.25, 1.0, -1.0}, 2, 22050, keep);
  ASSERT_TRUE(loud.ok());
  EXPECT_EQ(loud->samples, (std::vector<std::uint8_t>{224, 16, 128}));
  EXPECT_EQ(loud->info.clipped, 0);
  const auto mono = api::convert_samples(
      std::vector<double>{0.0, 1.5, -2.0, 0.25, 1.0, -1.0}, 1, 22050, keep);
  ASSERT_TRUE(mono.ok());
  EXPECT_EQ(mono->samples,
            (std::vector<std::uint8_t>{128, 255, 0, 160, 255, 0}));
  EXPECT_EQ(mono->info.clipped, 3);
}

TEST(LibrarySound, WrongSamplesAreInvalidArguments) {
  const std::vector<double> five(5, 0.25);
  api::LoadOptions raw;
  raw.set_raw(true);
  api::LoadOptions empty;
  empty.set_from_s(1).set_to_s(1);
  api::LoadOptions negative;
  negative.set_from_s(-1);
  const auto invalid = [](const api::Result<api::Sound>& r,
                          const std::string& message) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, api::ErrorCode::kInvalidArgument);
    EXPECT_EQ(r.error().message, message);
  };
  invalid(api::convert_samples(five, 0, 22050),
          "channels and rate must be at least 1, got 0 and 22050");
  invalid(api::convert_samples(five, 1, 0),
          "channels and rate must be at least 1, got 1 and 0");
  invalid(api::convert_samples(five, 2, 22050),
          "5 values are not whole frames of 2 channels");
  // As many channels as libsndfile opens in a file, and no more.
  const std::vector<double> frame(1025, 0.25);
  invalid(api::convert_samples(frame, 1025, 22050),
          "1025 channels are more than 1024, the most a sound file holds");
  EXPECT_EQ(api::kMaxChannels, 1024);
  EXPECT_TRUE(
      api::convert_samples(std::span(frame).first(1024), 1024, 22050).ok());
  invalid(api::convert_samples(five, 1, 22050, raw),
          "raw is for the bytes of a file, not for samples");
  invalid(api::convert_samples(five, 1, 22050, empty),
          "--to must be later than --from");
  invalid(api::convert_samples(five, 1, 22050, negative),
          "from_s and to_s must be seconds from 0");
  // The edges that are fine: one channel, one frame per second, no frames.
  EXPECT_TRUE(api::convert_samples(five, 1, 1).ok());
  const auto none = api::convert_samples({}, 2, 44100);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->samples.empty());
  EXPECT_EQ(none->info.frames_read, 0);
}

int open_descriptors() {
  int n = 0;
  for (const auto& entry [[maybe_unused]] :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    ++n;
  }
  return n;
}

// sample_rate picks the analysis rate: 22050 unless set (today's samples),
// 0 the file's own, anything else in 8000..192000 resampled to; the
// samples' count shows which, through load(), convert() and
// convert_samples() alike.
TEST(LibrarySound, SampleRateChoosesTheAnalysisRate) {
  EXPECT_EQ(api::LoadOptions().sample_rate(), 22050);
  std::string pcm;
  std::vector<double> values;
  for (int j = 0; j < 4410; ++j) {
    const int v = (j * 37) % 20000 - 10000;
    pcm.push_back(static_cast<char>(v & 0xff));
    pcm.push_back(static_cast<char>((v >> 8) & 0xff));
    values.push_back(v / 32768.0);
  }
  const std::string file = wav(1, 44100, 16, pcm);
  TempDir dir;
  write_file(dir.file("in.wav"), file);
  struct Case {
    int sample_rate;
    std::int64_t samples;
  };
  for (const Case c : {Case{22050, 2205}, Case{0, 4410}, Case{44100, 4410},
                       Case{8000, 800}, Case{192000, 19200}}) {
    SCOPED_TRACE(c.sample_rate);
    api::LoadOptions o;
    o.set_wide(true).set_normalize(false).set_sample_rate(c.sample_rate);
    EXPECT_EQ(o.sample_rate(), c.sample_rate);
    for (const auto& got :
         {api::load(dir.file("in.wav"), o), api::convert(bytes_of(file), o),
          api::convert_samples(values, 1, 44100, o)}) {
      ASSERT_TRUE(got.ok()) << got.error().message;
      EXPECT_EQ(got->info.rate, 44100);
      EXPECT_EQ(got->info.samples, c.samples);
      EXPECT_EQ(static_cast<std::int64_t>(got->wide_samples.size()), c.samples);
      // Not resampled: the very values of the file.
      if (c.samples == 4410) {
        EXPECT_EQ(got->wide_samples[1], 37 - 10000);
        EXPECT_EQ(got->wide_samples[4409], (4409 * 37) % 20000 - 10000);
      }
    }
  }
  // Raw bytes are at 22050/s: 0 and 22050 take them as they are.
  for (const int rate : {0, 22050}) {
    api::LoadOptions raw;
    raw.set_raw(true).set_sample_rate(rate).set_from_s(0.01);
    const auto r = api::convert(bytes_of(pcm), raw);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->info.rate, 22050);
    EXPECT_EQ(r->info.samples, 8820 - 221);
  }
}

TEST(LibrarySound, SampleRateOutsideTheAnalysisRatesIsRefused) {
  TempDir dir;
  const std::string file = wav(1, 22050, 8, noise_bytes(100, 3, true));
  write_file(dir.file("in.wav"), file);
  const std::vector<double> five(5, 0.25);
  const auto invalid = [](const api::Result<api::Sound>& r,
                          const std::string& message) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, api::ErrorCode::kInvalidArgument);
    EXPECT_EQ(r.error().message, message);
  };
  for (const int rate : {7999, 192001, -1, 4000, 384000}) {
    SCOPED_TRACE(rate);
    api::LoadOptions o;
    o.set_sample_rate(rate);
    const std::string message =
        "sample_rate must be 0 (the sound's own) or 8000 to 192000, got " +
        std::to_string(rate);
    invalid(api::load(dir.file("in.wav"), o), message);
    invalid(api::convert(bytes_of(file), o), message);
    invalid(api::convert_samples(five, 1, 22050, o), message);
  }
  for (const int rate : {8000, 44100, 192000}) {
    SCOPED_TRACE(rate);
    api::LoadOptions raw;
    raw.set_raw(true).set_sample_rate(rate);
    const std::string message =
        "raw bytes are at 22050/s: sample_rate must be 0 or 22050 with raw, "
        "got " +
        std::to_string(rate);
    invalid(api::load(dir.file("in.wav"), raw), message);
    invalid(api::convert(bytes_of(file), raw), message);
  }
}

TEST(LibrarySound, LoadingLeavesNoDescriptorOpen) {
  TempDir dir;
  write_file(dir.file("u8.wav"), wav(1, 22050, 8, noise_bytes(100, 4, true)));
  write_file(dir.file("text.wav"), "not a sound\n");
  const int before = open_descriptors();
  for (const char* name : {"u8.wav", "text.wav", "u8.wav"}) {
    static_cast<void>(api::load(dir.file(name)));
  }
  static_cast<void>(api::read_partial_list(dir.file("text.wav")));
  EXPECT_EQ(open_descriptors(), before);
}

// Bytes the heap holds for the program, where they can be told.
std::optional<std::size_t> heap_in_use() {
#if defined(DODUDOV_ASAN) || defined(DODUDOV_TSAN)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return std::nullopt;
#endif
}

// A long-running caller loads many sounds: each decoder is freed, whatever
// the file (resampled, kept as it is, not a sound).
TEST(LibrarySound, LoadingManyTimesKeepsNoMemory) {
  if (!heap_in_use()) GTEST_SKIP() << "no heap statistics on this system";
  TempDir dir;
  write_file(dir.file("u8.wav"), wav(1, 22050, 8, noise_bytes(100, 4, true)));
  write_file(dir.file("s16.wav"), wav(2, 44100, 16, stereo_pcm16()));
  write_file(dir.file("text.wav"), "not a sound\n");
  const auto load_each = [&] {
    for (const char* name : {"u8.wav", "s16.wav", "text.wav"}) {
      static_cast<void>(api::load(dir.file(name)));
    }
  };
  load_each();  // what the first calls keep for good
  const std::size_t before = *heap_in_use();
  for (int i = 0; i < 100; ++i) load_each();
  const std::size_t after = *heap_in_use();
  // A decoder left open keeps about 10 KiB; 200 of them would be 2 MiB.
  EXPECT_LT(after, before + 64 * 1024) << before << " -> " << after;
}

// A caller whose standard input is closed gets descriptor 0 for the file:
// a valid one.
TEST(LibrarySound, LoadsWithStandardInputClosed) {
  TempDir dir;
  const std::string data = noise_bytes(100, 4, true);
  write_file(dir.file("u8.wav"), wav(1, 22050, 8, data));
  api::LoadOptions keep;
  keep.set_normalize(false);
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  const auto loaded = api::load(dir.file("u8.wav"), keep);
  ASSERT_EQ(::dup2(saved, 0), 0);
  ::close(saved);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->samples, bytes_of(data));
}

TEST(LibrarySound, FaultsAreErrors) {
  TempDir dir;
  write_file(dir.file("text.wav"), "not a sound at all\n");
  expect_error(
      api::load(dir.file("none.wav")).error(), api::ErrorCode::kCannotOpen,
      "cannot open " + dir.file("none.wav") + ": No such file or directory",
      ENOENT);
  expect_error(
      api::load(dir.file("text.wav")).error(), api::ErrorCode::kBadFormat,
      "cannot open " + dir.file("text.wav") + ": Format not recognised");
  // A read fault carries the system's number, as an open fault does.
  expect_error(api::load(dir.path()).error(), api::ErrorCode::kCannotRead,
               "cannot read " + dir.path() + ": Is a directory", EISDIR);
  // Linux's memory file opens, and its first page does not read.
  if (::access("/proc/self/mem", R_OK) == 0) {
    expect_error(api::load("/proc/self/mem").error(),
                 api::ErrorCode::kCannotRead,
                 "cannot read /proc/self/mem: Input/output error", EIO);
  }
  expect_error(api::convert(bytes_of("RIFF"), {}, "x.wav").error(),
               api::ErrorCode::kBadFormat,
               "cannot open x.wav: Format not recognised");
  for (const auto& [from_s, to_s] : std::vector<std::pair<double, double>>{
           {-1, 1}, {0, -0.5}, {1e13, 1}, {0, 1e13}, {std::nan(""), 1}}) {
    SCOPED_TRACE(std::to_string(from_s) + " " + std::to_string(to_s));
    api::LoadOptions bad;
    bad.set_from_s(from_s);
    bad.set_to_s(to_s);
    expect_error(api::load(dir.file("text.wav"), bad).error(),
                 api::ErrorCode::kInvalidArgument,
                 "from_s and to_s must be seconds from 0");
  }
  // A part that holds nothing is refused as dodudov-partials refuses it,
  // though the sound itself is fine.
  const std::string u8 = wav(1, 22050, 8, noise_bytes(3000, 2, true));
  write_file(dir.file("u8.wav"), u8);
  for (const auto& [from_s, to_s] : std::vector<std::pair<double, double>>{
           {0, 0}, {0.05, 0.05}, {0.1, 0.05}, {1, 0}}) {
    SCOPED_TRACE(std::to_string(from_s) + " " + std::to_string(to_s));
    api::LoadOptions empty;
    empty.set_from_s(from_s);
    empty.set_to_s(to_s);
    expect_error(api::load(dir.file("u8.wav"), empty).error(),
                 api::ErrorCode::kInvalidArgument,
                 "--to must be later than --from");
    expect_error(api::convert(bytes_of(u8), empty).error(),
                 api::ErrorCode::kInvalidArgument,
                 "--to must be later than --from");
  }
}

// A stream is refused as dodudov-partials refuses it, once its first bytes
// show no format: not read to its end, which /dev/zero never reaches.
TEST(LibrarySound, AStreamWithNoFormatIsRefusedWithoutReadingItAll) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Zeros, far more than the reader looks at, until it stops reading.
  const std::size_t offered = std::size_t{256} << 20;
  std::size_t written = 0;
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const std::vector<char> zeros(1 << 16, 0);
    while (written < offered) {
      const ssize_t put = ::write(fds[1], zeros.data(), zeros.size());
      if (put <= 0) break;
      written += static_cast<std::size_t>(put);
    }
    ::close(fds[1]);
  });
  const std::string path = "/dev/fd/" + std::to_string(fds[0]);
  const api::Result<api::Sound> loaded = api::load(path);
  ::close(fds[0]);  // the writer's next write fails
  writer.join();
  std::signal(SIGPIPE, previous);
  ASSERT_FALSE(loaded.ok());
  expect_error(loaded.error(), api::ErrorCode::kBadFormat,
               "cannot open " + path + ": Format not recognised");
  EXPECT_LT(written, offered / 4);
  // /dev/zero itself, where it is.
  if (::access("/dev/zero", R_OK) == 0) {
    expect_error(api::load("/dev/zero").error(), api::ErrorCode::kBadFormat,
                 "cannot open /dev/zero: Format not recognised");
  }
}

// Calls keep no state: run side by side, each gives what it gives alone.
TEST(Library, ConcurrentCallsAgree) {
  const std::vector<std::uint8_t> samples =
      bytes_of(noise_bytes(4000, 17, true));
  const auto expected = api::magnitude(samples, run_options(1, "scalar"));
  ASSERT_TRUE(expected.ok());
  std::vector<api::Magnitude> got(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      const std::vector<std::string> targets = api::targets();
      const auto m = api::magnitude(
          samples,
          run_options(static_cast<int>(i % 3), targets[i % targets.size()]));
      if (m.ok()) got[i] = *m;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const api::Magnitude& m : got) {
    EXPECT_EQ(m.sine, expected->sine);
    EXPECT_EQ(m.quadrature, expected->quadrature);
    EXPECT_EQ(m.levels, expected->levels);
  }
}

// A set flag makes every computation an Error of its own; a clear one
// changes no result.
TEST(LibraryTracks, BadOptionsAreErrors) {
  const std::vector<std::uint8_t> samples = chord();
  using O = api::TrackOptions;
  using F = O::Fundamental;
  struct Case {
    api::TrackOptions options;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {O().set_window(static_cast<api::Window>(3)),
            "window 3 is none of kHann, kBlackmanHarris and kRect"},
           {O().set_frame_ms(0), "frame_ms 0 is not in 1..1000"},
           {O().set_frame_ms(1001), "frame_ms 1001 is not in 1..1000"},
           {O().set_hop_ms(-1), "hop_ms -1 is not in 0..86400000"},
           {O().set_hop_ms(86400001), "hop_ms 86400001 is not in 0..86400000"},
           {O().set_min_db(0.5),
            "min_db 0.5 is not in -1000..0, nor -infinity"},
           {O().set_min_db(-1000.5),
            "min_db -1000.5 is not in -1000..0, nor -infinity"},
           {O().set_max_jump_cents(0.5),
            "max_jump_cents 0.5 is not in 1..2400"},
           {O().set_max_jump_cents(2401),
            "max_jump_cents 2401 is not in 1..2400"},
           {O().set_min_track_ms(-1), "min_track_ms -1 is not in 0..60000"},
           {O().set_min_track_ms(60001),
            "min_track_ms 60001 is not in 0..60000"},
           {O().set_max_gap_ms(std::nan("")),
            "max_gap_ms nan is not in 0..60000"},
           {O().set_max_gap_ms(60001), "max_gap_ms 60001 is not in 0..60000"},
           {O().set_max_tracks(0), "max_tracks 0 is not in 1..11006"},
           {O().set_max_tracks(11007), "max_tracks 11007 is not in 1..11006"},
           {O().set_fundamental(F::kGiven),
            "fundamental_hz 0 is not in 20..11025"},
           {O().set_fundamental_hz(19.5),
            "fundamental_hz 19.5 is not in 20..11025"},
           {O().set_fundamental_hz(11025.5),
            "fundamental_hz 11025.5 is not in 20..11025"},
           {O().set_fundamental(static_cast<F>(5)),
            "fundamental 5 is none of kNone, kAuto and kGiven"}}) {
    expect_error(api::tracks(samples, c.options).error(),
                 api::ErrorCode::kInvalidArgument, c.message);
  }
  // The ends of every range are taken.
  for (const api::TrackOptions& o :
       {O().set_frame_ms(1000).set_hop_ms(0).set_min_db(-1000),
        O().set_frame_ms(1).set_hop_ms(86400000).set_min_db(0),
        O().set_max_jump_cents(1).set_min_track_ms(0).set_max_gap_ms(60000),
        O().set_max_jump_cents(2400).set_min_track_ms(60000).set_max_tracks(1),
        O().set_max_tracks(11006).set_fundamental_hz(20).set_max_gap_ms(0),
        O().set_fundamental_hz(11025).set_min_db(
            -std::numeric_limits<double>::infinity())}) {
    EXPECT_TRUE(api::tracks(samples, o).ok());
  }
  expect_error(api::tracks(samples, {}, run_options(-3, "")).error(),
               api::ErrorCode::kInvalidArgument,
               "thread count -3 is negative (0 takes the default)");
  // Defaults as dodudov-partials --tracks has them.
  const O d;
  EXPECT_EQ(d.window(), api::Window::kHann);
  EXPECT_EQ(d.frame_ms(), 93);
  EXPECT_EQ(d.hop_ms(), 10);
  EXPECT_EQ(d.min_db(), -60);
  EXPECT_EQ(d.max_jump_cents(), 50);
  EXPECT_EQ(d.min_track_ms(), 25);
  EXPECT_EQ(d.max_tracks(), 100);
  EXPECT_EQ(d.max_gap_ms(), 25);
  EXPECT_EQ(d.fundamental(), F::kNone);
  EXPECT_EQ(
      O().set_fundamental_hz(99).set_fundamental(F::kAuto).fundamental_hz(), 0);
}

TEST(LibraryTracks, ShortOrSilentInputHasNoTracks) {
  // The chord is 4410 samples, 200 ms.
  const api::Result<api::Tracks> short_input =
      api::tracks(chord(), api::TrackOptions().set_frame_ms(201));
  ASSERT_TRUE(short_input.ok());
  EXPECT_TRUE(short_input->tracks.empty());
  EXPECT_TRUE(short_input->frame_time_s.empty());
  const api::Result<api::Tracks> exact =
      api::tracks(chord(), api::TrackOptions().set_frame_ms(200));
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->frame_time_s, std::vector<double>{0.1});
  const std::vector<std::int16_t> silence(22050, 0);
  const api::Result<api::Tracks> quiet = api::tracks(silence);
  ASSERT_TRUE(quiet.ok());
  EXPECT_TRUE(quiet->tracks.empty());
  EXPECT_EQ(quiet->maximum, 0);
  EXPECT_EQ(quiet->frame_time_s.size(), 91U);  // (22050 - 2051) / 221 + 1
  EXPECT_EQ(*api::format_tracks(*quiet, api::TrackFormat::kCsv),
            "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n");
  expect_error(
      api::format_tracks(*quiet, static_cast<api::TrackFormat>(4)).error(),
      api::ErrorCode::kInvalidArgument,
      "format 4 is none of kCsv, kJson, kSdif and kSpear");
}

// An SDIF file of tracks says their rate when told it, in the name-value
// table that follows its 16-byte header; the text CSV has nowhere to.
TEST(LibraryTracks, TheSdifOfTracksSaysTheRateItIsGiven) {
  const api::Result<api::Tracks> t =
      api::tracks(chord(), api::TrackOptions().set_frame_ms(200));
  ASSERT_TRUE(t.ok());
  const std::string plain = *api::format_tracks(*t, api::TrackFormat::kSdif);
  EXPECT_EQ(*api::format_tracks(*t, api::TrackFormat::kSdif, 0), plain);
  const std::string told =
      *api::format_tracks(*t, api::TrackFormat::kSdif, 48000);
  EXPECT_EQ(told.substr(0, 16), plain.substr(0, 16));
  EXPECT_EQ(told.substr(16, 4), "1NVT");
  EXPECT_NE(told.find("SampleRate\t48000\n"), std::string::npos);
  EXPECT_EQ(told.substr(told.size() - (plain.size() - 16)), plain.substr(16));
  EXPECT_EQ(*api::format_tracks(*t, api::TrackFormat::kCsv, 48000),
            *api::format_tracks(*t, api::TrackFormat::kCsv));
  for (const int rate : {-1, 7999, 192001}) {
    expect_error(
        api::format_tracks(*t, api::TrackFormat::kSdif, rate).error(),
        api::ErrorCode::kInvalidArgument,
        "sample rate " + std::to_string(rate) + " is not in 8000..192000");
  }
}

TEST(LibraryTracks, SynthesisRefusesWhatCannotBePlayed) {
  const std::string csv =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
      "0,0.100000,440.0000,0.500000000,0.000,0.000\n"
      "0,0.110000,440.0000,0.500000000,0.000,90.000\n";
  const api::Result<api::Tracks> good = api::parse_tracks_csv(csv);
  ASSERT_TRUE(good.ok()) << good.error().message;
  ASSERT_EQ(good->tracks.size(), 1U);
  // A CSV holds no frames and no maximum.
  EXPECT_TRUE(good->frame_time_s.empty());
  EXPECT_EQ(good->maximum, 0);
  EXPECT_FALSE(good->harmonic);
  EXPECT_EQ(good->tracks[0].points[1].phase_deg, 90);
  // 5 ms of fade on either side, at 1000/s: samples 0 to 115.
  EXPECT_EQ(api::synthesize(*good, api::SynthOptions().set_rate(1000))->size(),
            116U);
  EXPECT_TRUE(api::synthesize(api::Tracks{})->empty());
  using S = api::SynthOptions;
  struct OptionCase {
    api::SynthOptions options;
    std::string message;
  };
  for (const OptionCase& c : std::vector<OptionCase>{
           {S().set_rate(999), "rate 999 is not in 1000..768000"},
           {S().set_rate(768001), "rate 768001 is not in 1000..768000"},
           {S().set_time_scale(0.005), "time_scale 0.005 is not in 0.01..100"},
           {S().set_time_scale(101), "time_scale 101 is not in 0.01..100"},
           {S().set_pitch_scale(0.005),
            "pitch_scale 0.005 is not in 0.01..100"},
           {S().set_pitch_scale(100.5),
            "pitch_scale 100.5 is not in 0.01..100"}}) {
    expect_error(api::synthesize(*good, c.options).error(),
                 api::ErrorCode::kInvalidArgument, c.message);
    expect_error(api::synthesize_pcm16(*good, c.options).error(),
                 api::ErrorCode::kInvalidArgument, c.message);
  }
  EXPECT_TRUE(
      api::synthesize(
          *good, S().set_rate(1000).set_time_scale(100).set_pitch_scale(0.01))
          .ok());
  expect_error(api::parse_tracks_csv("track,time_s\n", "t.csv").error(),
               api::ErrorCode::kBadFormat,
               "t.csv:1: not a tracks CSV: the header is not "
               "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg"
               "[,harmonic]");
}

// Every entry that takes a caller's tracks refuses, with the same words,
// what no tracks file could hold (the tracks CSV's reader's rules, and
// numbers that JSON has) rather than write it or crash on it; the harmonic
// fields count in harmonic mode only, where they are written.
TEST(LibraryTracks, EveryEntryRefusesTracksThatNoFileCanHold) {
  const std::string csv =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg,harmonic\n"
      "0,0.100000,220.0000,0.500000000,0.000,0.000,1\n"
      "0,0.110000,220.0000,0.400000000,-1.938,90.000,1\n"
      "1,0.100000,440.0000,0.250000000,-6.021,0.000,2\n"
      "1,0.110000,440.0000,0.200000000,-7.959,180.000,2\n";
  api::Result<api::Tracks> parsed = api::parse_tracks_csv(csv);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message;
  api::Tracks good = *parsed;
  // What a stored file produces is taken, and written back as it was.
  EXPECT_EQ(*api::format_tracks(good, api::TrackFormat::kCsv), csv);
  good.frame_time_s = {0.1, 0.11};
  good.f0_hz = {220, 0};
  const auto entries = [](const api::Tracks& t) {
    std::vector<api::Result<void>> results;
    const auto outcome = [](const auto& r) -> api::Result<void> {
      if (!r.ok()) return r.error();
      return {};
    };
    for (const api::TrackFormat f :
         {api::TrackFormat::kCsv, api::TrackFormat::kJson,
          api::TrackFormat::kSdif, api::TrackFormat::kSpear}) {
      results.push_back(outcome(api::format_tracks(t, f)));
    }
    results.push_back(outcome(api::synthesize(t)));
    results.push_back(outcome(api::synthesize_pcm16(t)));
    return results;
  };
  for (const api::Result<void>& r : entries(good)) {
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
  using Change = std::function<void(api::Tracks&)>;
  const auto point = [](std::size_t k, std::size_t i,
                        double api::TrackPoint::*field, double value) {
    return [=](api::Tracks& t) { t.tracks[k].points[i].*field = value; };
  };
  using P = api::TrackPoint;
  struct Case {
    Change change;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {[](api::Tracks& t) { t.tracks[1].points.clear(); },
            "track 1: has no points"},
           {point(0, 0, &P::time_s, -0.5),
            "track 0, point 0: time_s is not a number >= 0"},
           {point(0, 1, &P::time_s, INFINITY),
            "track 0, point 1: time_s is not a number >= 0"},
           {point(1, 0, &P::time_s, NAN),
            "track 1, point 0: time_s is not a number >= 0"},
           {point(0, 1, &P::time_s, 0.1),
            "track 0, point 1: time_s does not ascend within the track"},
           {point(1, 1, &P::time_s, 0.05),
            "track 1, point 1: time_s does not ascend within the track"},
           {point(0, 0, &P::frequency_hz, 0),
            "track 0, point 0: frequency_hz is not a number above 0"},
           {point(1, 1, &P::frequency_hz, INFINITY),
            "track 1, point 1: frequency_hz is not a number above 0"},
           {point(0, 1, &P::magnitude, -1e-9),
            "track 0, point 1: magnitude is not a number >= 0"},
           {point(0, 1, &P::magnitude, INFINITY),
            "track 0, point 1: magnitude is not a number >= 0"},
           {point(1, 0, &P::magnitude, NAN),
            "track 1, point 0: magnitude is not a number >= 0"},
           {point(0, 0, &P::magnitude_db, -INFINITY),
            "track 0, point 0: magnitude_db is not a number"},
           {point(1, 1, &P::magnitude_db, NAN),
            "track 1, point 1: magnitude_db is not a number"},
           {point(0, 0, &P::phase_deg, INFINITY),
            "track 0, point 0: phase_deg is not a number"},
           {[](api::Tracks& t) { t.tracks[1].harmonic = -1; },
            "track 1: harmonic is not a whole number >= 0"},
           {[](api::Tracks& t) { t.tracks[0].inharmonicity_cents = NAN; },
            "track 0: inharmonicity_cents is not a number"},
           {[](api::Tracks& t) { t.frame_time_s[1] = NAN; },
            "frame 1: frame_time_s is not a number >= 0"},
           {[](api::Tracks& t) { t.frame_time_s[0] = -0.01; },
            "frame 0: frame_time_s is not a number >= 0"},
           {[](api::Tracks& t) { t.f0_hz[1] = -1; },
            "frame 1: f0_hz is not a number >= 0"},
           {[](api::Tracks& t) { t.f0_hz[0] = INFINITY; },
            "frame 0: f0_hz is not a number >= 0"}}) {
    SCOPED_TRACE(c.message);
    api::Tracks t = good;
    c.change(t);
    for (const api::Result<void>& r : entries(t)) {
      ASSERT_FALSE(r.ok());
      expect_error(r.error(), api::ErrorCode::kInvalidArgument, c.message);
    }
  }
  // Without a fundamental the harmonic fields are written nowhere.
  api::Tracks plain = good;
  plain.harmonic = false;
  plain.tracks[1].harmonic = -1;
  plain.tracks[0].inharmonicity_cents = NAN;
  for (const api::Result<void>& r : entries(plain)) {
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
  // A point at time 0 and a magnitude of 0 are fine.
  api::Tracks edges = good;
  edges.tracks[0].points[0].time_s = 0;
  edges.tracks[0].points[0].magnitude = 0;
  edges.frame_time_s[0] = 0;
  edges.f0_hz[0] = 0;
  for (const api::Result<void>& r : entries(edges)) {
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
}

// A steady tone whose phases fit its frequency comes back as the sine it
// was, in every block of the rendering, to the end of its fade.
TEST(LibraryTracks, SynthesisHoldsEverySampleOfALongTone) {
  api::Tracks t;
  // 880 whole cycles from 0.1 s to 2.1 s: the same phase at both ends.
  t.tracks.push_back({{{0, 0.1, 440, 0.5, 0, 0}, {0, 2.1, 440, 0.5, 0, 0}}});
  const api::Result<std::vector<double>> x = api::synthesize(t);
  ASSERT_TRUE(x.ok()) << x.error().message;
  // floor(2.105 * 44100) + 1 samples.
  ASSERT_EQ(x->size(), 92831U);
  for (const std::size_t j : {4410U, 65535U, 65536U, 70000U, 92609U}) {
    const double time = static_cast<double>(j) / 44100;
    EXPECT_NEAR((*x)[j], 0.5 * std::sin(2 * M_PI * 440 * (time - 0.1)), 1e-9)
        << j;
  }
  // The last, a sample before the fade's end: at most the fade's height.
  EXPECT_LT(std::abs((*x)[92830]), 0.5 * (2.105 - 92830.0 / 44100) / 0.005);
  EXPECT_EQ(api::synthesize_pcm16(t)->size(), x->size());
}

// Tracks that end too late for their samples to be counted are refused
// before any is counted: a count past what memory can hold once threw out
// of the library.
TEST(LibraryTracks, SynthesisRefusesTracksLongerThanMemoryHolds) {
  struct Case {
    double last_s;
    double time_scale;
    int rate;
    std::string seconds;
  };
  for (const Case& c : std::vector<Case>{{1e15, 1, 44100, "1e+15"},
                                         {1e300, 1, 1000, "1e+300"},
                                         {1e12, 100, 768000, "1e+14"},
                                         {1e13, 1, 1000, "1e+13"},
                                         {DBL_MAX, 100, 1000, "inf"}}) {
    const std::string message = "the sound would last " + c.seconds +
                                " s, more than the 86400 that can be played";
    SCOPED_TRACE(message);
    api::Tracks t;
    t.tracks.push_back(
        {{{0, 0.5, 440, 0.5, 0, 0}, {0, c.last_s, 440, 0.5, 0, 0}}});
    t.tracks.push_back({{{0, 0.25, 220, 0.5, 0, 0}}});
    const api::SynthOptions o =
        api::SynthOptions().set_rate(c.rate).set_time_scale(c.time_scale);
    expect_error(api::synthesize(t, o).error(),
                 api::ErrorCode::kInvalidArgument, message);
    expect_error(api::synthesize_pcm16(t, o).error(),
                 api::ErrorCode::kInvalidArgument, message);
  }
}

TEST(Library, ComputationsStopOnTheCallersFlag) {
  const std::vector<std::uint8_t> samples =
      bytes_of(noise_bytes(6000, 18, true));
  std::atomic<bool> cancel{true};
  const api::Options o = api::Options().set_threads(2).set_cancel(&cancel);
  EXPECT_EQ(o.cancel(), &cancel);
  EXPECT_EQ(api::Options().cancel(), nullptr);
  const api::SpectrumOptions frames =
      api::SpectrumOptions().set_frame_ms(50).set_peaks(true);
  const api::SpectrumOptions sine =
      api::SpectrumOptions().set_mode(api::Mode::kSine);
  const auto expect_cancelled = [](const api::Error& e) {
    expect_error(e, api::ErrorCode::kCancelled, "cancelled");
  };
  expect_cancelled(api::coefficients(samples, o).error());
  expect_cancelled(api::levels(samples, o).error());
  expect_cancelled(api::magnitude(samples, o).error());
  expect_cancelled(api::spectrum(samples, frames, o).error());
  expect_cancelled(api::spectrum(samples, sine, o).error());
  expect_cancelled(api::peaks(samples, 0, o).error());
  expect_cancelled(api::tracks(samples, {}, o).error());
  expect_cancelled(
      api::synthesize(
          *api::tracks(samples, api::TrackOptions().set_frame_ms(50)), {}, o)
          .error());
  // Nothing to compute is no exception once cancelled.
  expect_cancelled(api::coefficients({}, o).error());
  cancel = false;
  EXPECT_EQ(*api::coefficients(samples, o), *api::coefficients(samples));
  EXPECT_EQ(*api::levels(samples, o), *api::levels(samples));
  EXPECT_EQ(api::magnitude(samples, o)->magnitude,
            api::magnitude(samples)->magnitude);
  const auto framed = api::spectrum(samples, frames, o);
  ASSERT_TRUE(framed.ok());
  EXPECT_EQ(framed->frames.size(), 5U);
  EXPECT_EQ(*api::format_spectrum(*framed, api::Format::kCsv),
            *api::format_spectrum(*api::spectrum(samples, frames),
                                  api::Format::kCsv));
  // The copy of an option object keeps the flag.
  const api::Options copy = o;
  EXPECT_EQ(copy.cancel(), &cancel);
}

// A sound past a day is an error of the call, whatever the times: no
// conversion out of range, no allocation of its length.
TEST(LibraryTracks, SynthesisRefusesASoundLongerThanADay) {
  for (const double last : {86400.0, 1e15, 1e308}) {
    SCOPED_TRACE(last);
    api::Tracks t;
    t.tracks.resize(1);
    t.tracks[0].points = {{0, 0, 440, 0.5, -6, 0}, {0, last, 440, 0.5, -6, 0}};
    for (const auto& r :
         {api::synthesize(t).error(), api::synthesize_pcm16(t).error()}) {
      EXPECT_EQ(r.code, api::ErrorCode::kInvalidArgument);
      EXPECT_NE(r.message.find("more than the 86400 that can be played"),
                std::string::npos)
          << r.message;
    }
  }
}

TEST(Library, VersionIsTheProjects) {
  EXPECT_STREQ(api::version(), DODUDOV_VERSION);
  EXPECT_STREQ(api::version(), DODUDOV_PROJECT_VERSION);
}

}  // namespace
}  // namespace dodudov::testing
