// The temporary output's signal handling, in this process: only signals at
// their default action are caught, so what was set before stays.
#include "programs/common/output_file.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "tests/test_support.h"

namespace dodudov::testing {
namespace {

extern "C" void plain_handler(int /*signal_number*/) {}
extern "C" void info_handler(int /*signal_number*/, siginfo_t* /*info*/,
                             void* /*context*/) {}

TEST(OutputFile, KeepsHandlersAndIgnoredSignalsThatWereThere) {
  struct Case {
    int signal_number;
    struct sigaction action;
  };
  std::vector<Case> cases(3);
  cases[0].signal_number = SIGUSR1;
  cases[0].action.sa_handler = plain_handler;
  cases[1].signal_number = SIGUSR2;
  cases[1].action.sa_handler = SIG_IGN;
  cases[2].signal_number = SIGALRM;
  cases[2].action.sa_sigaction = info_handler;
  cases[2].action.sa_flags = SA_SIGINFO;
  std::vector<struct sigaction> saved(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sigemptyset(&cases[i].action.sa_mask);
    ASSERT_EQ(sigaction(cases[i].signal_number, &cases[i].action, &saved[i]),
              0);
  }
  TempDir dir;
  {
    tools::OutputFile out;
    ASSERT_TRUE(out.open(dir.file("out.txt")));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.signal_number);
      struct sigaction now {};
      ASSERT_EQ(sigaction(c.signal_number, nullptr, &now), 0);
      EXPECT_EQ(now.sa_flags & SA_SIGINFO, c.action.sa_flags & SA_SIGINFO);
      if ((now.sa_flags & SA_SIGINFO) != 0) {
        EXPECT_EQ(now.sa_sigaction, info_handler);
      } else {
        EXPECT_EQ(now.sa_handler, c.action.sa_handler);
      }
    }
    // A signal at its default is caught.
    struct sigaction term {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &term), 0);
    EXPECT_NE(term.sa_handler, SIG_DFL);
    EXPECT_TRUE(out.commit());
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sigaction(cases[i].signal_number, &saved[i], nullptr);
  }
}

}  // namespace
}  // namespace dodudov::testing
