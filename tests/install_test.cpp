// The installed tree, the Debian package and the manual pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/external_tool.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kBuild = DODUDOV_BUILD_DIR;
const std::vector<std::string> kPages = {
    "dodudov.1", "dodudov-plot.1", "dodudov-synth.1", "dodudov-partials.1"};

TEST(ManPages, RenderWithoutWarnings) {
  DODUDOV_NEED_TOOL(DODUDOV_MAN);
  DODUDOV_NEED_TOOL(DODUDOV_GROFF);
  for (const std::string& page : kPages) {
    SCOPED_TRACE(page);
    const std::string path = kSource + "/docs/" + page;
    const ProgramResult man =
        run_program(DODUDOV_MAN, {"--warnings", "-l", path});
    EXPECT_EQ(man.status, 0);
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos);
    const ProgramResult groff =
        run_program(DODUDOV_GROFF, {"-man", "-Tutf8", "-ww", "-z", path});
    EXPECT_EQ(groff.status, 0);
    EXPECT_EQ(groff.err, "");
  }
}

TEST(ManPages, MainPageHasEverySection) {
  DODUDOV_NEED_TOOL(DODUDOV_MAN);
  const ProgramResult man =
      run_program(DODUDOV_MAN, {"-l", kSource + "/docs/dodudov.1"});
  for (const char* part :
       {"SYNOPSIS", "THRESHOLD", "INPUT FORMAT", "OUTPUT FORMAT",
        "CONSOLE MESSAGES", "EXIT STATUS", "ENVIRONMENT", "OMP_NUM_THREADS",
        "DODUDOV_TARGET", "EXAMPLES", "Error opening PATH.",
        "Not enough memory."}) {
    EXPECT_NE(man.out.find(part), std::string::npos) << part;
  }
}

// Every option that dodudov-partials --help names is in its page.
TEST(ManPages, PartialsPageHasEverySectionAndOption) {
  DODUDOV_NEED_TOOL(DODUDOV_MAN);
  const ProgramResult man =
      run_program(DODUDOV_MAN, {"-l", kSource + "/docs/dodudov-partials.1"});
  for (const char* part :
       {"SYNOPSIS", "OPTIONS", "CONVERSION", "MAGNITUDE, PEAKS AND FRAMES",
        "DIAGNOSTICS", "EXIT STATUS", "EXAMPLES", "127/128", "5513"}) {
    EXPECT_NE(man.out.find(part), std::string::npos) << part;
  }
  const std::string help = run_program(DODUDOV_PARTIALS, {"--help"}).out;
  std::set<std::string> options;
  for (std::size_t at = help.find("--"); at != std::string::npos;
       at = help.find("--", at + 2)) {
    const std::size_t end = help.find_first_of(" ,)\n", at);
    options.insert(help.substr(at, end - at));
  }
  for (const std::string& option : options) {
    EXPECT_NE(man.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(options.size(), 13U);
}

TEST(Install, PutsProgramsPagesAndDocumentsInTheirPlaces) {
  TempDir prefix;
  const ProgramResult r = run_program(
      DODUDOV_CMAKE, {"--install", kBuild, "--prefix", prefix.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file :
       {"bin/dodudov", "bin/dodudov-plot", "bin/dodudov-synth",
        "bin/dodudov-partials", "share/man/man1/dodudov.1",
        "share/man/man1/dodudov-plot.1", "share/man/man1/dodudov-synth.1",
        "share/man/man1/dodudov-partials.1", "share/doc/dodudov/README.md",
        "share/doc/dodudov/partial-list-format.md",
        "share/doc/dodudov/magnitude.md"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.file(file))) << file;
  }
  const ProgramResult help =
      run_program(prefix.file("bin/dodudov-plot"), {"--help"});
  EXPECT_EQ(help.status, 0);
}

TEST(Package, DebianPackageHoldsTheProgramsAndPages) {
  DODUDOV_NEED_TOOL(DODUDOV_DPKG_DEB);
  TempDir out;
  const ProgramResult r = run_program(
      DODUDOV_CPACK, {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake",
                      "-B", out.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string deb;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) {
    if (entry.path().extension() == ".deb") deb = entry.path().string();
  }
  ASSERT_FALSE(deb.empty()) << r.out;
  const ProgramResult contents = run_program(DODUDOV_DPKG_DEB, {"-c", deb});
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const char* file :
       {" ./usr/bin/dodudov\n", " ./usr/bin/dodudov-plot\n",
        " ./usr/bin/dodudov-synth\n", " ./usr/bin/dodudov-partials\n",
        " ./usr/share/man/man1/dodudov.1\n",
        " ./usr/share/man/man1/dodudov-partials.1\n",
        " ./usr/share/man/man1/dodudov-plot.1\n",
        " ./usr/share/man/man1/dodudov-synth.1\n"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos)
        << file << contents.out;
  }
  const ProgramResult maintainer =
      run_program(DODUDOV_DPKG_DEB, {"-f", deb, "Package", "Maintainer"});
  EXPECT_EQ(maintainer.out, "Package: dodudov\nMaintainer: Dedoviv\n");
}

}  // namespace
}  // namespace dodudov::testing
