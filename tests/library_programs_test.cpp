// libdodudov against the programs on the same bytes, and the symbols it
// exports: the tests that run other programs (left out where the build
// machine cannot run what was built, as in a cross build).
#include <dodudov/dodudov.h>
#include <gtest/gtest.h>

#include <cstdint>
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
