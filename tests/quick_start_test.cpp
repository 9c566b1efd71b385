// The README's Quick start: its two commands, the packages they install
// (scripts/install-packages, run here against stand-ins for dpkg, apt-get,
// sudo and id) and the Python module's decision at every configure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

const std::string kSource = DODUDOV_SOURCE_DIR;
const std::string kScript = kSource + "/scripts/install-packages";

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string quick_start() {
  const std::string readme = read_file(kSource + "/README.md");
  const std::size_t from = readme.find("\n## Quick start\n");
  EXPECT_NE(from, std::string::npos);
  return readme.substr(from, readme.find("\n## ", from + 1) - from);
}

std::vector<std::string> listed(const std::string& step) {
  const ProgramResult r = run_program(kScript, {"--list", step});
  EXPECT_EQ(r.status, 0) << r.err;
  return words(r.out);
}

TEST(QuickStart, EachCommandStartsWithItsStepAndCiRunsTheTestCommand) {
  const std::string section = quick_start();
  const std::size_t from = section.find("```sh\n") + 6;
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(
        section.substr(from, section.find("```", from) - from));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0].rfind("scripts/install-packages build && cmake ", 0), 0U);
  EXPECT_EQ(lines[1].rfind("scripts/install-packages test && cmake ", 0), 0U);
  EXPECT_NE(lines[1].find("&& ctest --test-dir build "), std::string::npos);
  EXPECT_NE(read_file(kSource + "/.ci/run").find("\n" + lines[1] + "\n"),
            std::string::npos)
      << ".ci/run does not run: " << lines[1];
}

// What the first command's analysis lists, as the section shows it: the
// data lines of chord.txt.
TEST(QuickStart, ShowsWhatTheFirstCommandLists) {
  const std::string section = quick_start();
  const std::string run =
      " && ./build/bin/dodudov examples/chord.raw chord.txt 40\n";
  ASSERT_NE(section.find(run), std::string::npos) << section;
  TempDir dir;
  const ProgramResult r = run_program(
      DODUDOV_BINARY,
      {kSource + "/examples/chord.raw", dir.file("chord.txt"), "40"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The lines between #data and the empty line before #eof, without CR.
  std::string list = read_file(dir.file("chord.txt"));
  std::erase(list, '\r');
  const std::size_t data = list.find("#data\n") + 6;
  const std::string lines = list.substr(data, list.find("\n\n#eof") + 1 - data);
  ASSERT_EQ(std::count(lines.begin(), lines.end(), '\n'), 10) << lines;
  EXPECT_NE(section.find("\n```\n" + lines + "```\n"), std::string::npos)
      << "the Quick start does not show:\n"
      << lines;
  // Its words for them.
  EXPECT_NE(section.find("lists ten frequencies"), std::string::npos);
  EXPECT_NE(section.find("880 Hz alone, at -47"), std::string::npos);
}

// The "(Debian: `...`)" lists of the section, in order, are what the script
// installs: the first the build step's, the others what the test step adds.
TEST(QuickStart, ReadmeListsThePackagesOfEachStep) {
  std::string prose = quick_start();
  std::replace(prose.begin(), prose.end(), '\n', ' ');
  std::vector<std::vector<std::string>> groups;
  const std::regex group(R"(\(Debian: ([^)]*)\))");
  for (std::sregex_iterator at(prose.begin(), prose.end(), group), end;
       at != end; ++at) {
    std::string names = (*at)[1];
    std::erase(names, '`');
    groups.push_back(words(names));
  }
  ASSERT_GE(groups.size(), 2U);
  const std::vector<std::string> build = listed("build");
  EXPECT_EQ(groups[0], build);
  std::vector<std::string> test = build;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    test.insert(test.end(), groups[g].begin(), groups[g].end());
  }
  EXPECT_EQ(test, listed("test"));
}

// A machine with stand-ins: dpkg -s answers from state/PACKAGE (its Status
// line), apt-get and sudo write what they were asked to the log, id -u
// prints the user id. PATH holds only these, the real grep and env.
struct Machine {
  TempDir dir;
  std::string log() const { return read_file(dir.file("log")); }
  void status(const std::string& package, const std::string& status) const {
    write_file(dir.file("state/" + package), status + "\n");
  }
};

struct Fakes {
  int uid = 0;
  bool dpkg = true;
  bool apt_get = true;
  bool sudo = false;
  bool update_fails = false;
};

void make_machine(const Machine& m, const Fakes& s) {
  const std::string bin = m.dir.file("bin");
  ASSERT_EQ(run_program("/bin/sh",
                        {"-c",
                         "mkdir \"$1/bin\" \"$1/state\" && : >\"$1/log\" && "
                         "ln -s \"$(command -v grep)\" \"$(command -v env)\" "
                         "\"$1/bin/\"",
                         "sh", m.dir.path()})
                .status,
            0);
  const std::string log = m.dir.file("log");
  auto tool = [&](const std::string& name, const std::string& body) {
    write_file(bin + "/" + name, "#!/bin/sh\n" + body);
    run_program("/bin/chmod", {"+x", bin + "/" + name});
  };
  tool("id", "[ \"$1\" = -u ] && echo " + std::to_string(s.uid) + "\n");
  if (s.dpkg) {
    tool("dpkg",
         "[ \"$1\" = -s ] && [ -f '" + m.dir.file("state") +
             "'/\"$2\" ] || { echo \"dpkg-query: package '$2' is not "
             "installed\" >&2; exit 1; }\n"
             "read -r status <'" +
             m.dir.file("state") +
             "'/\"$2\"\n"
             "printf 'Package: %s\\nStatus: %s\\n' \"$2\" \"$status\"\n");
  }
  if (s.apt_get) {
    tool("apt-get",
         "echo \"apt-get $* (DEBIAN_FRONTEND=$DEBIAN_FRONTEND)\" >>'" + log +
             "'\n" +
             (s.update_fails ? "[ \"$1\" = update ] && exit 100\n" : "") +
             "exit 0\n");
  }
  if (s.sudo) tool("sudo", "echo \"sudo $*\" >>'" + log + "'\nexec \"$@\"\n");
}

ProgramResult install(const Machine& m, const std::string& step) {
  // A clean environment: no DEBIAN_FRONTEND from outside.
  return run_program("/usr/bin/env",
                     {"-i", "PATH=" + m.dir.file("bin"), kScript, step});
}

TEST(InstallPackages, DoesNothingWhenEveryPackageIsInstalled) {
  for (const std::string step : {"build", "test"}) {
    SCOPED_TRACE(step);
    // Not root and no sudo: nothing is needed of either.
    Machine m;
    make_machine(m, {.uid = 1000});
    for (const std::string& p : listed(step)) {
      m.status(p, "install ok installed");
    }
    const ProgramResult r = install(m, step);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(m.log(), "");
  }
}

TEST(InstallPackages, InstallsWhatIsMissingAsRootOrThroughSudo) {
  const std::string install_line =
      "install -y -q --no-install-recommends libsoxr-dev rsync";
  struct Case {
    const char* what;
    Fakes fakes;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"root",
       {.uid = 0, .sudo = true},
       "apt-get update -q (DEBIAN_FRONTEND=noninteractive)\n"
       "apt-get " +
           install_line + " (DEBIAN_FRONTEND=noninteractive)\n"},
      {"sudo",
       {.uid = 1000, .sudo = true},
       "sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q\n"
       "apt-get update -q (DEBIAN_FRONTEND=noninteractive)\n"
       "sudo env DEBIAN_FRONTEND=noninteractive apt-get " +
           install_line +
           "\n"
           "apt-get " +
           install_line + " (DEBIAN_FRONTEND=noninteractive)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    make_machine(m, c.fakes);
    for (const std::string& p : listed("test")) {
      m.status(p, "install ok installed");
    }
    // Removed with its configuration left: not installed.
    m.status("libsoxr-dev", "deinstall ok config-files");
    std::remove(m.dir.file("state/rsync").c_str());
    const ProgramResult r = install(m, "test");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(m.log(), c.log);
    // dpkg's word on the packages it does not know stays out of it.
    EXPECT_EQ(r.err, "install-packages: to install: libsoxr-dev rsync\n");
  }
}

TEST(InstallPackages, SaysWhyWhenItCannotInstall) {
  struct Case {
    const char* what;
    Fakes fakes;
    std::string message;
    int status;
  };
  const std::vector<Case> cases = {
      {"not root, no sudo", {.uid = 1000}, "not root, and no sudo", 1},
      {"no dpkg", {.dpkg = false}, "not a Debian system", 1},
      {"no apt-get", {.apt_get = false}, "no apt-get", 1},
      {"the update fails", {.update_fails = true}, "", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    make_machine(m, c.fakes);
    m.status("cmake", "install ok installed");
    const ProgramResult r = install(m, "build");
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing is installed; the packages to install by hand are named.
    EXPECT_EQ(m.log().find("apt-get install"), std::string::npos);
    if (c.status == 1) {
      // Those found missing; without dpkg, all of them.
      std::string by_hand;
      for (const std::string& p : listed("build")) {
        if (p != "cmake" || !c.fakes.dpkg) by_hand += " " + p;
      }
      EXPECT_TRUE(r.err.ends_with(
          "\ninstall-packages: install by hand:" + by_hand + "\n"))
          << r.err;
    }
  }
}

TEST(InstallPackages, RefusesAnUnknownStep) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {}, {"all"}, {"--list"}, {"build", "test"}}) {
    const ProgramResult r = run_program(kScript, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "usage: " + kScript + " build|test\n       " + kScript +
                         " --list build|test\n");
  }
}

// Packages installed after the first configure count at the next one: the
// module is left out while no interpreter is found, and built once one is,
// unless -DDODUDOV_PYTHON=OFF says otherwise.
TEST(QuickStart, PythonModuleIsDecidedAgainAtEveryConfigure) {
  const std::string python = DODUDOV_PYTHON_EXECUTABLE;
  if (python.empty()) GTEST_SKIP() << "the Python module is not built here";
  TempDir build;
  auto configure = [&](const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-S", kSource, "-B", build.path(),
                                     "-DDODUDOV_TEST=OFF"};
    args.insert(args.end(), options.begin(), options.end());
    const ProgramResult r = run_program(DODUDOV_CMAKE, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const ProgramResult help = run_program(
        DODUDOV_CMAKE, {"--build", build.path(), "--target", "help"});
    return help.out.find("dodudov_python") != std::string::npos;
  };
  EXPECT_FALSE(configure({"-DPython_EXECUTABLE=" + build.file("none")}));
  EXPECT_TRUE(configure({"-DPython_EXECUTABLE=" + python}));
  EXPECT_FALSE(configure({"-DDODUDOV_PYTHON=OFF"}));
  EXPECT_TRUE(configure({"-DDODUDOV_PYTHON=AUTO"}));
}

}  // namespace
}  // namespace dodudov::testing
