// The installed tree, the Debian package and the manual pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "include/dodudov/values.h"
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
        "DIAGNOSTICS", "EXIT STATUS", "EXAMPLES", "127/128", "32767"}) {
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
  EXPECT_EQ(options.size(), 23U);
}

// A heading's anchor as GitHub makes it: lower case, spaces to hyphens,
// other punctuation dropped.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (const char c : heading) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c == ' ') {
      out += '-';
    }
  }
  return out;
}

std::set<std::string> anchors(const std::string& markdown) {
  std::set<std::string> out;
  bool in_code = false;
  for (std::size_t at = 0; at < markdown.size();) {
    const std::size_t end = std::min(markdown.find('\n', at), markdown.size());
    const std::string line = markdown.substr(at, end - at);
    if (line.starts_with("```")) in_code = !in_code;
    if (!in_code && line.starts_with("#")) {
      std::string heading = line.substr(line.find_first_not_of('#'));
      heading.erase(0, heading.find_first_not_of(' '));
      out.insert(anchor_of(heading));
    }
    at = end + 1;
  }
  return out;
}

// Every relative link of every Markdown file in the installed documents
// (outside code blocks and spans) leads to an installed file, and its
// #anchor, if any, to one of that file's headings.
void expect_links_resolve(const std::string& docdir) {
  namespace fs = std::filesystem;
  int pages = 0;
  int links = 0;
  for (const auto& entry : fs::recursive_directory_iterator(docdir)) {
    if (entry.path().extension() != ".md") continue;
    ++pages;
    const std::string text = read_file(entry.path().string());
    bool in_code = false;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.starts_with("```")) in_code = !in_code;
      if (in_code) continue;
      // Code spans hold no links.
      for (std::size_t tick = line.find('`'); tick != std::string::npos;
           tick = line.find('`')) {
        const std::size_t close = line.find('`', tick + 1);
        line.erase(tick, close == std::string::npos ? close : close + 1 - tick);
      }
      for (std::size_t link = line.find("]("); link != std::string::npos;
           link = line.find("](", link + 1)) {
        const std::size_t from = link + 2;
        const std::string target =
            line.substr(from, line.find(')', from) - from);
        if (target.find("://") != std::string::npos) continue;
        ++links;
        const std::size_t hash = target.find('#');
        const fs::path file =
            hash == 0 ? entry.path()
                      : entry.path().parent_path() / target.substr(0, hash);
        SCOPED_TRACE(entry.path().string() + ": " + target);
        ASSERT_TRUE(fs::is_regular_file(file));
        if (hash != std::string::npos) {
          EXPECT_EQ(
              anchors(read_file(file.string())).count(target.substr(hash + 1)),
              1U);
        }
      }
    }
  }
  // The README and the pages of docs/ that it links to.
  EXPECT_GE(pages, 12);
  EXPECT_GT(links, 40);
}

TEST(Install, PutsProgramsPagesAndDocumentsInTheirPlaces) {
  TempDir prefix;
  const ProgramResult r = run_program(
      DODUDOV_CMAKE, {"--install", kBuild, "--prefix", prefix.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lib = DODUDOV_LIBDIR;
  std::vector<std::string> files = {
      "bin/dodudov",
      "bin/dodudov-plot",
      "bin/dodudov-synth",
      "bin/dodudov-partials",
      "share/man/man1/dodudov.1",
      "share/man/man1/dodudov-plot.1",
      "share/man/man1/dodudov-synth.1",
      "share/man/man1/dodudov-partials.1",
      "share/doc/dodudov/README.md",
      "share/doc/dodudov/docs/partial-list-format.md",
      "share/doc/dodudov/docs/magnitude.md",
      "share/doc/dodudov/docs/tracks.md",
      "share/doc/dodudov/docs/cli.md",
      "share/doc/dodudov/docs/recipes.md",
      "share/doc/dodudov/docs/cpp.md",
      "share/doc/dodudov/docs/python.md",
      "share/doc/dodudov/docs/web.md",
      "share/doc/dodudov/docs/vamp.md",
      "share/doc/dodudov/docs/performance.md",
      "share/doc/dodudov/docs/architecture.md",
      "share/doc/dodudov/examples/chord.raw",
      "include/dodudov/dodudov.h",
      "include/dodudov/export.h",
      "include/dodudov/result.h",
      "include/dodudov/values.h",
      "include/dodudov/version.h",
      lib + "/cmake/dodudov/dodudovConfig.cmake",
      lib + "/cmake/dodudov/dodudovConfigVersion.cmake",
      lib + "/cmake/dodudov/dodudovTargets.cmake",
      lib + "/pkgconfig/dodudov.pc"};
  if (DODUDOV_LIBRARY_SHARED) {
    files.push_back(lib + "/libdodudov.so.1.0.0");
    // The runtime name is the SONAME, the link name points at it.
    EXPECT_EQ(
        std::filesystem::read_symlink(prefix.file(lib + "/libdodudov.so.1")),
        "libdodudov.so.1.0.0");
    EXPECT_EQ(
        std::filesystem::read_symlink(prefix.file(lib + "/libdodudov.so")),
        "libdodudov.so.1");
  } else {
    files.push_back(lib + "/libdodudov.a");
  }
  for (const std::string& file : files) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix.file(file))) << file;
  }
  // No internal header goes out with the public ones.
  int headers = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(prefix.file("include"))) {
    headers += entry.is_regular_file();
  }
  EXPECT_EQ(headers, 5);
  expect_links_resolve(prefix.file("share/doc/dodudov"));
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

// cmake --install puts the Python module where the interpreter finds it with
// the prefix's site-packages on its path, and it loads the prefix's library.
TEST(Install, PythonModuleImportsFromThePrefix) {
  if (!DODUDOV_PYTHON_BUILT) {
    // Left out for want of a package, or on purpose (sanitizers).
    const std::string missing = DODUDOV_PYTHON_MISSING;
    if (missing.empty()) GTEST_SKIP() << "built without DODUDOV_PYTHON";
    if (std::getenv("CI") != nullptr) FAIL() << missing << " not found";
    GTEST_SKIP() << missing << " not found";
  }
  TempDir prefix;
  ASSERT_EQ(run_program(DODUDOV_CMAKE,
                        {"--install", kBuild, "--prefix", prefix.path()})
                .status,
            0);
  const std::string site = prefix.file(DODUDOV_PYTHON_INSTALL_DIR);
  const ProgramResult r = run_program(
      "/usr/bin/env",
      {"PYTHONPATH=" + site, DODUDOV_PYTHON_EXECUTABLE, "-c",
       "import sys, dodudov\n"
       "print(dodudov.__file__)\n"
       "print([l.split()[-1] for l in open('/proc/self/maps')\n"
       "       if 'libdodudov' in l][:1])\n"
       "levels = dodudov.levels(open(sys.argv[1], 'rb').read())\n"
       "sys.stdout.flush()\n"
       "sys.stdout.buffer.write(dodudov.format_partial_list(levels, 40))\n",
       kSource + "/examples/chord.raw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(site + "/dodudov.")) << r.out;
  const std::string lib =
      DODUDOV_LIBRARY_SHARED
          ? "['" + prefix.file(DODUDOV_LIBDIR) + "/libdodudov.so.1.0.0']"
          : "[]";
  EXPECT_NE(r.out.find("\n" + lib + "\n"), std::string::npos) << r.out;
  EXPECT_TRUE(
      r.out.ends_with(read_file(kSource + "/tests/golden/chord-40.txt")));
}

// Where users build against an installed tree: a fresh directory inside the
// build tree, emptied first.
std::string scratch(const std::string& name) {
  const std::string dir = kBuild + "/consumer-test/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Configures and builds tests/consumer against prefix, with this build's
// compiler and flags (a sanitizer build's library needs its runtime).
void build_consumer(const std::string& prefix, const std::string& build,
                    bool pkg_config) {
  std::vector<std::string> args = {
      DODUDOV_CMAKE,
      "-S",
      kSource + "/tests/consumer",
      "-B",
      build,
      "-DCMAKE_BUILD_TYPE=Release",
      "-DCMAKE_CXX_COMPILER=" DODUDOV_CXX_COMPILER,
      "-DCMAKE_CXX_FLAGS=" DODUDOV_CXX_FLAGS,
      "-DCMAKE_EXE_LINKER_FLAGS=" DODUDOV_EXE_LINKER_FLAGS};
  // pkg-config finds the library through PKG_CONFIG_PATH alone, the package
  // config through CMAKE_PREFIX_PATH alone.
  std::vector<std::string> env_args;
  if (pkg_config) {
    args.insert(args.begin(),
                "PKG_CONFIG_PATH=" + prefix + "/" DODUDOV_LIBDIR "/pkgconfig");
    args.push_back("-DUSE_PKG_CONFIG=ON");
  } else {
    args.push_back("-DCMAKE_PREFIX_PATH=" + prefix);
  }
  const ProgramResult configured = run_program("/usr/bin/env", args);
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
  const ProgramResult built =
      run_program(DODUDOV_CMAKE, {"--build", build, "-j", "2"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
}

// The consumer's partial list of the chord is the program's, byte for byte.
void expect_consumer_matches_program(const std::string& build) {
  TempDir dir;
  const std::string chord = kSource + "/examples/chord.raw";
  ASSERT_EQ(run_program(DODUDOV_BINARY, {chord, dir.file("expected.txt"), "40"})
                .status,
            0);
  // The peaks dodudov-partials lists: one line each in its CSV, after the
  // header.
  const ProgramResult peaks = run_program(
      DODUDOV_PARTIALS, {"--raw", "-p", "-t", "40", "-f", "csv", chord});
  ASSERT_EQ(peaks.status, 0);
  const auto rows = std::count(peaks.out.begin(), peaks.out.end(), '\n') - 1;
  const ProgramResult r = run_program(build + "/consumer", {chord, "40"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(dir.file("expected.txt")));
  EXPECT_EQ(r.err, "libdodudov " DODUDOV_PROJECT_VERSION
                   " (headers " DODUDOV_PROJECT_VERSION "), " +
                       std::to_string(rows) + " peaks\n");
  // An error comes back as a value, and the consumer reports it.
  const ProgramResult bad = run_program(build + "/consumer", {chord, "300"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "consumer: threshold 300 is not in -128..127\n");
}

void install_and_build_consumer(const std::string& name, bool pkg_config) {
  const std::string dir = scratch(name);
  const ProgramResult r = run_program(
      DODUDOV_CMAKE, {"--install", kBuild, "--prefix", dir + "/prefix"});
  ASSERT_EQ(r.status, 0) << r.err;
  build_consumer(dir + "/prefix", dir + "/build", pkg_config);
  expect_consumer_matches_program(dir + "/build");
}

TEST(Consumer, BuildsWithFindPackageAgainstTheInstalledTree) {
  install_and_build_consumer("find_package", false);
}

TEST(Consumer, BuildsWithPkgConfigAgainstTheInstalledTree) {
  DODUDOV_NEED_TOOL(DODUDOV_PKG_CONFIG);
  install_and_build_consumer("pkg_config", true);
  // pkg-config's flags alone build it too, as a plain compiler line does.
  const std::string dir = kBuild + "/consumer-test/pkg_config";
  const ProgramResult built = run_program(
      "/bin/sh",
      {"-c",
       "PKG_CONFIG_PATH='" + dir +
           "/prefix/" DODUDOV_LIBDIR
           "/pkgconfig' && export PKG_CONFIG_PATH && '" DODUDOV_CXX_COMPILER
           "' -std=c++20 " DODUDOV_CXX_FLAGS " " DODUDOV_EXE_LINKER_FLAGS " '" +
           kSource + "/tests/consumer/main.cpp' -o '" + dir +
           "/plain' $('" DODUDOV_PKG_CONFIG "' --cflags --libs dodudov) "
           "-Wl,-rpath,\"$('" DODUDOV_PKG_CONFIG
           "' --variable=libdir dodudov)\""});
  ASSERT_EQ(built.status, 0) << built.err;
  const ProgramResult r =
      run_program(dir + "/plain", {kSource + "/examples/chord.raw", "40"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, read_file(kSource + "/tests/golden/chord-40.txt"));
  if (!DODUDOV_LIBRARY_SHARED) return;
  // Without the rpath, a prefix outside the system's library path needs
  // LD_LIBRARY_PATH (docs/cpp.md).
  const std::string libdir = dir + "/prefix/" DODUDOV_LIBDIR;
  ASSERT_EQ(
      run_program(
          "/bin/sh",
          {"-c", "'" DODUDOV_CXX_COMPILER "' -std=c++20 " DODUDOV_CXX_FLAGS
                 " " DODUDOV_EXE_LINKER_FLAGS " '" +
                     kSource + "/tests/consumer/main.cpp' -o '" + dir +
                     "/norpath' -I'" + dir + "/prefix/include' -L'" + libdir +
                     "' -ldodudov"})
          .status,
      0);
  const ProgramResult lost =
      run_program(dir + "/norpath", {kSource + "/examples/chord.raw", "40"});
  // (Unless another libdodudov.so.1 is installed where the system looks.)
  if (lost.status != 0) {
    EXPECT_NE(lost.err.find("libdodudov.so.1: cannot open shared object file"),
              std::string::npos)
        << lost.err;
  }
  const ProgramResult found = run_program(
      "/usr/bin/env", {"LD_LIBRARY_PATH=" + libdir, dir + "/norpath",
                       kSource + "/examples/chord.raw", "40"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, read_file(kSource + "/tests/golden/chord-40.txt"));
}

// The installed pkg-config file's flags, one word each.
std::vector<std::string> pkg_config(const std::string& prefix,
                                    const std::string& what) {
  const ProgramResult r = run_program(
      "/usr/bin/env",
      {"PKG_CONFIG_PATH=" + prefix + "/" DODUDOV_LIBDIR "/pkgconfig",
       DODUDOV_PKG_CONFIG, what, "dodudov"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> words;
  std::istringstream in(r.out);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// --cflags names the installed headers' folder and nothing else: the public
// headers include none of the packages that libdodudov links, whose flags
// (libsndfile's -I/usr/include/opus, Highway's defines) would otherwise
// reach every user's compile. --libs names the library; the archive also
// needs what it links.
TEST(Install, PkgConfigGivesTheLibraryAndItsHeadersOnly) {
  DODUDOV_NEED_TOOL(DODUDOV_PKG_CONFIG);
  TempDir prefix;
  ASSERT_EQ(run_program(DODUDOV_CMAKE,
                        {"--install", kBuild, "--prefix", prefix.path()})
                .status,
            0);
  namespace fs = std::filesystem;
  const std::vector<std::string> cflags = pkg_config(prefix.path(), "--cflags");
  ASSERT_EQ(cflags.size(), 1U) << ::testing::PrintToString(cflags);
  ASSERT_TRUE(cflags[0].starts_with("-I"));
  EXPECT_TRUE(fs::equivalent(cflags[0].substr(2), prefix.file("include")));
  const std::vector<std::string> libs = pkg_config(prefix.path(), "--libs");
  ASSERT_GE(libs.size(), 2U);
  ASSERT_TRUE(libs[0].starts_with("-L"));
  EXPECT_TRUE(fs::equivalent(libs[0].substr(2), prefix.file(DODUDOV_LIBDIR)));
  EXPECT_EQ(libs[1], "-ldodudov");
  if (DODUDOV_LIBRARY_SHARED) {
    EXPECT_EQ(libs.size(), 2U) << ::testing::PrintToString(libs);
  } else {
    for (const char* lib : {"-lhwy", "-lsndfile", "-lsoxr", "-pthread"}) {
      EXPECT_NE(std::find(libs.begin(), libs.end(), lib), libs.end()) << lib;
    }
  }
}

std::string package_file(const std::string& dir, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string file = entry.path().filename().string();
    if (file.starts_with(name + "_") && file.ends_with(".deb")) {
      return entry.path().string();
    }
  }
  return "";
}

TEST(Package, DebianPackageHoldsTheProgramsAndPages) {
  DODUDOV_NEED_TOOL(DODUDOV_DPKG_DEB);
  DODUDOV_NEED_TOOL(DODUDOV_FILE);
  DODUDOV_NEED_TOOL(DODUDOV_DPKG_SHLIBDEPS);
  TempDir out;
  const ProgramResult r = run_program(
      DODUDOV_CPACK, {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake",
                      "-B", out.path()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string deb = package_file(out.path(), "dodudov");
  ASSERT_FALSE(deb.empty()) << r.out;
  const ProgramResult contents = run_program(DODUDOV_DPKG_DEB, {"-c", deb});
  ASSERT_EQ(contents.status, 0) << contents.err;
  for (const char* file :
       {" ./usr/bin/dodudov\n", " ./usr/bin/dodudov-plot\n",
        " ./usr/bin/dodudov-synth\n", " ./usr/bin/dodudov-partials\n",
        " ./usr/share/man/man1/dodudov.1\n",
        " ./usr/share/man/man1/dodudov-partials.1\n",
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

// The runtime package holds what programs and users' binaries need at run
// time, the -dev package what building against libdodudov needs; installed
// together (unpacked here) they build the consumer.
TEST(Package, LibraryIsSplitIntoRuntimeAndDevelopmentPackages) {
  DODUDOV_NEED_TOOL(DODUDOV_DPKG_DEB);
  DODUDOV_NEED_TOOL(DODUDOV_FILE);
  DODUDOV_NEED_TOOL(DODUDOV_DPKG_SHLIBDEPS);
  if (!DODUDOV_LIBRARY_SHARED) GTEST_SKIP() << "static build";
  const std::string dir = scratch("package");
  const ProgramResult r = run_program(
      DODUDOV_CPACK, {"-G", "DEB", "--config", kBuild + "/CPackConfig.cmake",
                      "-B", dir + "/out"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string runtime = package_file(dir + "/out", "dodudov");
  const std::string dev = package_file(dir + "/out", "dodudov-dev");
  ASSERT_FALSE(runtime.empty() || dev.empty()) << r.out;
  const std::string lib = " ./usr/" DODUDOV_LIBDIR "/";
  struct Expected {
    std::string deb;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  for (const Expected& e : std::vector<Expected>{
           {runtime,
            {lib + "libdodudov.so.1.0.0\n",
             lib + "libdodudov.so.1 -> libdodudov.so.1.0.0\n"},
            {"/include/", "/pkgconfig/", "/cmake/", lib + "libdodudov.so "}},
           {dev,
            {" ./usr/include/dodudov/dodudov.h\n",
             " ./usr/include/dodudov/version.h\n",
             lib + "libdodudov.so -> libdodudov.so.1\n",
             lib + "cmake/dodudov/dodudovConfig.cmake\n",
             lib + "cmake/dodudov/dodudovTargets.cmake\n",
             lib + "pkgconfig/dodudov.pc\n"},
            {"/bin/", "/man/", "libdodudov.so.1.0.0"}}}) {
    SCOPED_TRACE(e.deb);
    const ProgramResult contents = run_program(DODUDOV_DPKG_DEB, {"-c", e.deb});
    ASSERT_EQ(contents.status, 0) << contents.err;
    for (const std::string& file : e.has) {
      EXPECT_NE(contents.out.find(file), std::string::npos)
          << file << contents.out;
    }
    for (const std::string& file : e.lacks) {
      EXPECT_EQ(contents.out.find(file), std::string::npos)
          << file << contents.out;
    }
  }
  const ProgramResult fields = run_program(
      DODUDOV_DPKG_DEB, {"-f", dev, "Package", "Section", "Depends"});
  EXPECT_EQ(fields.out,
            "Package: dodudov-dev\nSection: libdevel\n"
            "Depends: dodudov (= " DODUDOV_PROJECT_VERSION ")\n");
  for (const std::string& deb : {runtime, dev}) {
    ASSERT_EQ(run_program(DODUDOV_DPKG_DEB, {"-x", deb, dir + "/root"}).status,
              0);
  }
  build_consumer(dir + "/root/usr", dir + "/build", false);
  expect_consumer_matches_program(dir + "/build");
}

// A developer's build, the tests from a git checkout, makes warnings errors;
// the programs alone and a tree without .git (a release tarball) keep them
// warnings.
TEST(Build, WarningsAreErrorsInADevelopersBuildOnly) {
  namespace fs = std::filesystem;
  // The source as a tarball unpacks it: every entry but .git and builds.
  TempDir tarball;
  for (const auto& entry : fs::directory_iterator(kSource)) {
    const std::string name = entry.path().filename().string();
    if (name == ".git" || name.starts_with("build")) continue;
    fs::create_symlink(entry.path(), tarball.file(name));
  }
  auto werror = [](const std::string& source,
                   const std::vector<std::string>& options) {
    TempDir build;
    std::vector<std::string> args = {"-S",
                                     source,
                                     "-B",
                                     build.path(),
                                     "-DDODUDOV_PYTHON=OFF",
                                     "-DDODUDOV_VAMP=OFF"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramResult r = run_program(DODUDOV_CMAKE, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(build.file("CMakeCache.txt"))
               .find("\nDODUDOV_WERROR:BOOL=ON\n") != std::string::npos;
  };
  EXPECT_EQ(werror(kSource, {}), fs::exists(kSource + "/.git"));
  EXPECT_FALSE(werror(kSource, {"-DDODUDOV_TEST=OFF"}));
  EXPECT_FALSE(werror(tarball.path(), {}));
  EXPECT_TRUE(werror(tarball.path(), {"-DDODUDOV_WERROR=ON"}));
}

// The result structs are laid out in the caller's code, so their layout is
// that of 1.0 for every libdodudov.so.1 (include/dodudov/values.h): a field
// added, even at the end, needs a new SONAME.
TEST(Abi, ResultStructsKeepTheirLayoutFor1x) {
  if (sizeof(void*) != 8) GTEST_SKIP() << "the offsets are those of LP64";
  using dodudov::api::Entry;
  using dodudov::api::TrackPoint;
  EXPECT_EQ(sizeof(Entry), 72U);
  EXPECT_EQ(offsetof(Entry, bin), 0U);
  EXPECT_EQ(offsetof(Entry, frequency_hz), 8U);
  EXPECT_EQ(offsetof(Entry, level), 16U);
  EXPECT_EQ(offsetof(Entry, magnitude), 24U);
  EXPECT_EQ(offsetof(Entry, phase_deg), 32U);
  EXPECT_EQ(offsetof(Entry, sine), 40U);
  EXPECT_EQ(offsetof(Entry, quadrature), 48U);
  EXPECT_EQ(offsetof(Entry, magnitude_db), 56U);
  EXPECT_EQ(offsetof(Entry, refined), 64U);
  EXPECT_EQ(sizeof(TrackPoint), 48U);
  EXPECT_EQ(offsetof(TrackPoint, frame), 0U);
  EXPECT_EQ(offsetof(TrackPoint, time_s), 8U);
  EXPECT_EQ(offsetof(TrackPoint, frequency_hz), 16U);
  EXPECT_EQ(offsetof(TrackPoint, magnitude), 24U);
  EXPECT_EQ(offsetof(TrackPoint, magnitude_db), 32U);
  EXPECT_EQ(offsetof(TrackPoint, phase_deg), 40U);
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
