// libdodudov against the programs on the same bytes, and the symbols it
// exports: the tests that run other programs (left out where the build
// machine cannot run what was built, as in a cross build).
#include <dodudov/dodudov.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/external_tool.h"
#include "tests/library_support.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

TEST(Library, EveryLevelAsTheProgramWritesIt) {
  TempDir dir;
  const std::string noise = noise_bytes(3001, 11, true);
  write_file(dir.file("noise.raw"), noise);
  const ProgramResult r = run_program(
      DODUDOV_BINARY, {dir.file("noise.raw"), dir.file("noise.txt"), "-1"});
  ASSERT_EQ(r.status, 0);
  const auto levels = api::levels(bytes_of(noise));
  ASSERT_TRUE(levels.ok());
  const auto list = api::format_partial_list(*levels, -1);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(*list, read_file(dir.file("noise.txt")));
  // Written to a file, the same bytes.
  ASSERT_TRUE(api::write_partial_list(dir.file("api.txt"), *levels, -1).ok());
  EXPECT_EQ(read_file(dir.file("api.txt")), *list);
}

std::string partials_output(const std::vector<std::string>& args) {
  const ProgramResult r = run_program(DODUDOV_PARTIALS, args);
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(LibrarySpectrum, EqualsDodudovPartialsInEveryView) {
  TempDir dir;
  // A tone between two whole frequencies over noise, long enough for frames.
  std::string bytes = tone_bytes(440, 60, 11025, true);
  const std::string noise = noise_bytes(11025, 8, true);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((static_cast<unsigned char>(bytes[i]) +
                                  static_cast<unsigned char>(noise[i])) /
                                 2);
  }
  write_file(dir.file("in.raw"), bytes);
  const std::vector<std::uint8_t> samples = bytes_of(bytes);
  const std::string in = dir.file("in.raw");
  struct Case {
    std::vector<std::string> args;
    api::SpectrumOptions options;
    api::Format format;
  };
  const std::vector<Case> cases = {
      {{"--raw", in}, {}, api::Format::kList},
      {{"--raw", "-t", "-1", "-f", "csv", in},
       spectrum_options(api::Mode::kMagnitude, false, 0, 0, -1),
       api::Format::kCsv},
      {{"--raw", "-m", "sine", "-t", "20", "-f", "csv", in},
       spectrum_options(api::Mode::kSine, false, 0, 0, 20),
       api::Format::kCsv},
      {{"--raw", "-p", "-f", "csv", in},
       spectrum_options(api::Mode::kMagnitude, true, 0, 0, -1),
       api::Format::kCsv},
      {{"--raw", "-p", "-t", "-1", in},
       spectrum_options(api::Mode::kMagnitude, true, 0, 0, -1),
       api::Format::kList},
      {{"--raw", "--frames", "200", "--hop", "150", "-t", "30", "-f", "csv",
        in},
       spectrum_options(api::Mode::kMagnitude, false, 200, 150, 30),
       api::Format::kCsv},
      {{"--raw", "-p", "--frames", "100", "-f", "csv", in},
       spectrum_options(api::Mode::kMagnitude, true, 100, 0, -1),
       api::Format::kCsv},
      {{"--raw", "-p", "-w", "rect", "--min-db", "-90", "--top", "3", "-f",
        "csv", in},
       spectrum_options(api::Mode::kMagnitude, true, 0, 0, -1)
           .set_window(api::Window::kRect)
           .set_min_db(-90)
           .set_top(3),
       api::Format::kCsv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(formatted(spectrum_of(samples, c.options), c.format),
              partials_output(c.args));
  }
  // The classic mode's list is dodudov's.
  ASSERT_EQ(
      run_program(DODUDOV_BINARY, {in, dir.file("classic.txt"), "12"}).status,
      0);
  EXPECT_EQ(formatted(spectrum_of(samples, spectrum_options(api::Mode::kSine,
                                                            false, 0, 0, 12)),
                      api::Format::kList),
            read_file(dir.file("classic.txt")));
}

TEST(LibrarySound, ConvertedSamplesGiveDodudovPartialsList) {
  TempDir dir;
  // 16-bit stereo at 44.1 kHz, normalised, trimmed.
  const std::string pcm = stereo_pcm16();
  write_file(dir.file("s16.wav"), wav(2, 44100, 16, pcm));
  api::LoadOptions trim;
  trim.set_from_s(0.05);
  trim.set_to_s(0.15);
  // The magnitude mode takes the 16-bit samples, the sine mode the bytes.
  const auto wide =
      api::load(dir.file("s16.wav"), api::LoadOptions(trim).set_wide(true));
  ASSERT_TRUE(wide.ok()) << wide.error().message;
  EXPECT_TRUE(wide->samples.empty());
  const auto spectrum =
      api::spectrum(std::span<const std::int16_t>(wide->wide_samples), {});
  ASSERT_TRUE(spectrum.ok());
  EXPECT_EQ(
      formatted(*spectrum, api::Format::kList),
      partials_output({"--from", "0.05", "--to", "0.15", dir.file("s16.wav")}));
  const auto loaded = api::load(dir.file("s16.wav"), trim);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_TRUE(loaded->wide_samples.empty());
  EXPECT_EQ(
      formatted(spectrum_of(loaded->samples,
                            spectrum_options(api::Mode::kSine, false, 0, 0, 0)),
                api::Format::kList),
      partials_output({"-m", "sine", "--from", "0.05", "--to", "0.15",
                       dir.file("s16.wav")}));
}

// The 16-bit samples of a note as dodudov-partials reads the file.
std::vector<std::int16_t> note(const std::string& name) {
  const auto sound = api::load(kSource + "/tests/data/notes/" + name + ".wav",
                               api::LoadOptions().set_wide(true));
  EXPECT_TRUE(sound.ok()) << sound.error().message;
  return sound.ok() ? sound->wide_samples : std::vector<std::int16_t>{};
}

api::Tracks tracks_of(std::span<const std::int16_t> samples,
                      const api::TrackOptions& o) {
  api::Result<api::Tracks> t = api::tracks(samples, o);
  EXPECT_TRUE(t.ok()) << t.error().message;
  return t.ok() ? *t : api::Tracks{};
}

// The bytes of tracks analysed at 22050/s, as the notes are.
std::string tracks_text(const api::Tracks& t, api::TrackFormat format) {
  const api::Result<std::string> bytes = api::format_tracks(t, format, 22050);
  EXPECT_TRUE(bytes.ok()) << bytes.error().message;
  return bytes.ok() ? *bytes : "";
}

TEST(LibraryTracks, EqualDodudovPartialsTracksInEveryFormat) {
  const std::string violin = kSource + "/tests/data/notes/violin.wav";
  const std::vector<std::int16_t> samples = note("violin");
  using F = api::TrackOptions::Fundamental;
  struct Case {
    std::vector<std::string> args;
    api::TrackOptions options;
    api::TrackFormat format;
  };
  const std::vector<Case> cases = {
      {{}, {}, api::TrackFormat::kCsv},
      {{"-f", "json"}, {}, api::TrackFormat::kJson},
      {{"-f", "sdif"}, {}, api::TrackFormat::kSdif},
      {{"-f", "spear"}, {}, api::TrackFormat::kSpear},
      {{"--fundamental", "auto", "-f", "json"},
       api::TrackOptions().set_fundamental(F::kAuto),
       api::TrackFormat::kJson},
      {{"--fundamental", "440.5"},
       api::TrackOptions().set_fundamental_hz(440.5),
       api::TrackFormat::kCsv},
      {{"-w", "blackman-harris", "--frames", "60", "--hop", "7", "--min-db",
        "-40", "--max-jump", "30", "--min-track", "50", "--max-tracks", "12",
        "--max-gap", "0"},
       api::TrackOptions()
           .set_window(api::Window::kBlackmanHarris)
           .set_frame_ms(60)
           .set_hop_ms(7)
           .set_min_db(-40)
           .set_max_jump_cents(30)
           .set_min_track_ms(50)
           .set_max_tracks(12)
           .set_max_gap_ms(0),
       api::TrackFormat::kCsv},
      // --frames alone: a hop of the frame's length.
      {{"--frames", "40"},
       api::TrackOptions().set_frame_ms(40).set_hop_ms(0),
       api::TrackFormat::kCsv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"-q", "--tracks"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(violin);
    EXPECT_EQ(tracks_text(tracks_of(samples, c.options), c.format),
              partials_output(args));
  }
}

TEST(LibraryTracks, OfBytesEqualDodudovPartialsRaw) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = chord();
  write_file(dir.file("chord.raw"), std::string(bytes.begin(), bytes.end()));
  const api::Result<api::Tracks> t =
      api::tracks(std::span<const std::uint8_t>(bytes),
                  api::TrackOptions().set_frame_ms(50));
  ASSERT_TRUE(t.ok()) << t.error().message;
  EXPECT_FALSE(t->tracks.empty());
  EXPECT_EQ(tracks_text(*t, api::TrackFormat::kCsv),
            partials_output({"-q", "--tracks", "--raw", "--frames", "50",
                             "--hop", "10", dir.file("chord.raw")}));
}

// The little-endian 16- or 32-bit integers of a raw file.
std::vector<std::int64_t> raw_samples(const std::string& bytes, int size) {
  std::vector<std::int64_t> out;
  for (std::size_t i = 0; i + size <= bytes.size(); i += size) {
    std::uint32_t u = 0;
    for (int b = 0; b < size; ++b) {
      u |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + b]))
           << (8 * b);
    }
    out.push_back(size == 2 ? static_cast<std::int16_t>(u)
                            : static_cast<std::int32_t>(u));
  }
  return out;
}

TEST(LibraryTracks, SynthesisIsWhatDodudovSynthWrites) {
  TempDir dir;
  // A real note's tracks, and two in phase whose sum, 1.6, is scaled down to
  // full scale.
  const std::string loud =
      "track,time_s,frequency_hz,magnitude,magnitude_db,phase_deg\n"
      "0,0.050000,440.0000,0.800000000,0.000,0.000\n"
      "0,0.060000,440.0000,0.800000000,0.000,0.000\n"
      "1,0.050000,440.0000,0.800000000,0.000,0.000\n"
      "1,0.060000,440.0000,0.800000000,0.000,0.000\n";
  for (const std::string& csv :
       {partials_output(
            {"-q", "--tracks", kSource + "/tests/data/notes/trumpet.wav"}),
        loud}) {
    write_file(dir.file("t.csv"), csv);
    const api::Result<api::Tracks> t = api::parse_tracks_csv(csv);
    ASSERT_TRUE(t.ok()) << t.error().message;
    struct Case {
      std::vector<std::string> args;
      api::SynthOptions options;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"--rate", "22050", "--time-scale", "1.5"},
         api::SynthOptions().set_rate(22050).set_time_scale(1.5)},
        {{"--pitch-scale", "0.75"}, api::SynthOptions().set_pitch_scale(0.75)},
        {{"--rate", "8000", "--cents", "-700"},
         api::SynthOptions().set_rate(8000).set_pitch_scale(
             std::exp2(-700.0 / 1200))},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.args));
      const api::Result<std::vector<std::int16_t>> pcm =
          api::synthesize_pcm16(*t, c.options);
      const api::Result<std::vector<double>> full =
          api::synthesize(*t, c.options);
      ASSERT_TRUE(pcm.ok() && full.ok());
      for (const int bits : {16, 32}) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--bits", std::to_string(bits),
                                 dir.file("t.csv"), dir.file("t.raw")});
        const ProgramResult r = run_program(DODUDOV_SYNTH, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::int64_t> written =
            raw_samples(read_file(dir.file("t.raw")), bits / 8);
        // What the encoder makes of each full-scale sample: 32 bits, rounded
        // to the nearest and held; 16 bits are their upper half.
        std::vector<std::int64_t> expected;
        for (const double x : *full) {
          const std::int64_t v = std::clamp<std::int64_t>(
              std::llrint(std::ldexp(x, 31)), INT32_MIN, INT32_MAX);
          expected.push_back(bits == 32 ? v : v >> 16);
        }
        EXPECT_EQ(written, expected);
        if (bits == 16) {
          EXPECT_EQ(written,
                    std::vector<std::int64_t>(pcm->begin(), pcm->end()));
        }
        if (csv == loud) {
          double peak = 0;
          for (const double x : *full) peak = std::max(peak, std::fabs(x));
          EXPECT_NEAR(peak, 1, 1e-15);
        }
      }
    }
  }
}

TEST(Library, ExportsItsInterfaceOnly) {
  DODUDOV_NEED_TOOL(DODUDOV_NM);
  if (!DODUDOV_LIBRARY_SHARED) GTEST_SKIP() << "static build";
  const ProgramResult nm =
      run_program(DODUDOV_NM, {"-DC", "--defined-only", DODUDOV_LIBRARY_FILE});
  ASSERT_EQ(nm.status, 0) << nm.err;
  int functions = 0;
  std::size_t start = 0;
  while (start < nm.out.size()) {
    const std::size_t end = nm.out.find('\n', start);
    const std::string line = nm.out.substr(start, end - start);
    start = end == std::string::npos ? nm.out.size() : end + 1;
    // "ADDRESS T NAME": code the library exports.
    if (line.size() > 19 && line[17] == 'T') {
      ++functions;
      EXPECT_EQ(line.substr(19, 14), "dodudov::api::") << line;
    }
  }
  EXPECT_GE(functions, 9);
}

}  // namespace
}  // namespace dodudov::testing
