// How the program's idle threads wait, as the OpenMP run time itself reports it when asked to
// display its settings at start: asleep (the passive policy, no spinning) when the user set no
// policy, whatever the environment holds, and the user's own choice when there is one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

// The values the run time printed for SETTING (one per start of the run time), in order.
std::vector<std::string> displayed(const std::string& text, const std::string& setting) {
  std::vector<std::string> values;
  const std::string key = "  " + setting + " = '";
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const auto from = at + key.size();
    values.push_back(text.substr(from, text.find('\'', from) - from));
  }
  return values;
}

// Runs the program in DIR on input.dmain under env(1) with ENVIRONMENT, asking the run time to
// display its settings: returns the exit status; SHOWN gets the display (standard error), the
// report goes to report.txt.
int run_with_environment(const fs::path& dir, const std::string& environment, std::string& shown) {
  const std::string cmd = "cd '" + dir.string() + "' && env " + environment + " OMP_DISPLAY_ENV=verbose '" +
                          KALMORT_BIN + "' < input.dmain 2>&1 > report.txt";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) shown.append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

struct WaitCase {
  const char* name;
  const char* environment;  // the env(1) arguments the program is started with
  std::size_t starts;       // times the run time started (a second start re-reads the environment)
  const char* policy;       // OMP_WAIT_POLICY as the run time took it at its last start
  const char* spin;         // its spin count then (0: no spinning), "" for any but 0
};

TEST(ThreadWaiting, IdleThreadsSleepUnlessTheUserChoseHowTheyWait) {
  const WaitCase cases[] = {
      // Set before the run time starts, in the one start.
      {"no policy set", "-u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_NUM_THREADS=2", 1, "PASSIVE", "0"},
      // No environment entry to stand in for: the program starts itself again with the policy.
      {"empty environment", "-i OMP_NUM_THREADS=2", 2, "PASSIVE", "0"},
      // One thread waits for none: no second start.
      {"empty environment, one thread", "-i OMP_NUM_THREADS=1", 1, "PASSIVE", ""},
      {"the user's active policy", "OMP_WAIT_POLICY=active OMP_NUM_THREADS=2", 1, "ACTIVE", ""},
      {"the user's passive policy and spin count",
       "OMP_WAIT_POLICY=passive GOMP_SPINCOUNT=5000 OMP_NUM_THREADS=2", 1, "PASSIVE", "5000"},
      // The user's spin count rules under the passive policy as well.
      {"the user's spin count alone", "-u OMP_WAIT_POLICY GOMP_SPINCOUNT=5000 OMP_NUM_THREADS=2", 1, "PASSIVE",
       "5000"},
  };
  const fs::path dir = fs::temp_directory_path() / ("kalmort_thread_waiting_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "input.dmain") << "STOP\n";
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown;
    const int status = run_with_environment(dir, c.environment, shown);
    EXPECT_EQ(status, 0) << shown;
    EXPECT_NE(testsupport::read_text_file(dir / "report.txt").find(" STOP directive encountered."), std::string::npos);
    const std::vector<std::string> policy = displayed(shown, "OMP_WAIT_POLICY");
    const std::vector<std::string> spin = displayed(shown, "GOMP_SPINCOUNT");
    ASSERT_EQ(policy.size(), c.starts) << shown;
    ASSERT_EQ(spin.size(), c.starts) << shown;
    EXPECT_EQ(policy.back(), c.policy) << shown;
    if (*c.spin != '\0') {
      EXPECT_EQ(spin.back(), c.spin) << shown;
    } else {
      EXPECT_NE(spin.back(), "0") << shown;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
