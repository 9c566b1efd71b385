// The installed tree, the Debian package and the manual pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/external_tool.h"
#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kBuild = DODUDOV_BUILD_DIR;
const std::vector<std::string> kPages = {"dodudov.1", "dodudov-plot.1",
                                         "dodudov-synth.1"};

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

TEST(Install, PutsProgramsPagesAndDocumentsInTheirPlaces) {
  TempDir prefix;
  const ProgramResult r = run_program(
      DODUDOV_CMAKE, {"--install", kBuild, "--prefix", prefix.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* file :
       {"bin/dodudov", "bin/dodudov-plot", "bin/dodudov-synth",
        "share/man/man1/dodudov.1", "share/man/man1/dodudov-plot.1",
        "share/man/man1/dodudov-synth.1", "share/doc/dodudov/README.md",
        "share/doc/dodudov/docs/partial-list-format.md",
        "share/doc/dodudov/examples/chord.raw"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.file(file))) << file;
  }
  // Every relative link of the installed README leads to an installed file.
  const std::string readme =
      read_file(prefix.file("share/doc/dodudov/README.md"));
  int links = 0;
  for (std::size_t at = readme.find("]("); at != std::string::npos;
       at = readme.find("](", at + 1)) {
    const std::string target =
        readme.substr(at + 2, readme.find(')', at) - at - 2);
    if (target.find("://") != std::string::npos || target[0] == '#') continue;
    ++links;
    EXPECT_TRUE(std::filesystem::is_regular_file(
        prefix.file("share/doc/dodudov/" + target)))
        << target;
  }
  EXPECT_GT(links, 0);
  // The manual's example recording is the installed one.
  for (const char* page : {"dodudov.1", "dodudov-plot.1"}) {
    const std::string roff = read_file(kSource + "/docs/" + page);
    EXPECT_NE(roff.find("dodudov /usr/share/doc/dodudov/examples/chord.raw "),
              std::string::npos)
        << page;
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
        " ./usr/bin/dodudov-synth\n", " ./usr/share/man/man1/dodudov.1\n",
        " ./usr/share/man/man1/dodudov-plot.1\n",
        " ./usr/share/man/man1/dodudov-synth.1\n",
        " ./usr/share/doc/dodudov/examples/chord.raw\n",
        " ./usr/share/doc/dodudov/docs/partial-list-format.md\n"}) {
    EXPECT_NE(contents.out.find(file), std::string::npos)
        << file << contents.out;
  }
  const ProgramResult maintainer =
      run_program(DODUDOV_DPKG_DEB, {"-f", deb, "Package", "Maintainer"});
  EXPECT_EQ(maintainer.out, "Package: dodudov\nMaintainer: Dedoviv\n");
}

// The programs build without the tests, and so without GoogleTest.
TEST(Build, ConfiguresWithoutTestsOrGoogleTest) {
  TempDir build;
  const ProgramResult r = run_program(
      DODUDOV_CMAKE, {"-S", kSource, "-B", build.path(), "-DDODUDOV_TEST=OFF",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(build.file("Makefile")) ||
              std::filesystem::is_regular_file(build.file("build.ninja")));
  // With the tests on, a missing GoogleTest says what to do.
  TempDir with_tests;
  const ProgramResult missing =
      run_program(DODUDOV_CMAKE,
                  {"-S", kSource, "-B", with_tests.path(), "-DDODUDOV_TEST=ON",
                   "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("-DDODUDOV_TEST=OFF"), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace dodudov::testing
