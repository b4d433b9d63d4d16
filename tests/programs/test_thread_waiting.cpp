// How the program's threads work and wait, as the OpenMP run time itself reports it: asked to
// display its settings at start, idle threads asleep (the passive policy, no spinning) when the
// user set no policy, whatever the environment holds, and the user's own choice when there is
// one; asked to display each team of threads it starts, none for a crystal too small to pay for
// waking them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fluorite_crystal.hpp"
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
  return testsupport::run_command("cd '" + dir.string() + "' && env " + environment + " OMP_DISPLAY_ENV=verbose '" +
                                       KALMORT_BIN + "' < input.dmain 2>&1 > report.txt",
                                   shown);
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

// The lines of a report that are not the clock's: the run date and the rows of the timing table.
std::string without_clock_lines(const std::string& report) {
  static const char* const clock[] = {" Run on ", "Time to set things up", "Reciprocal space part of Ewald sum",
                                      "Real space part of Ewald sum", "Short range potential calculation",
                                      "Energy calculation", "First derivative chain rule",
                                      "Second derivative chain rule", "All other program sections", "Total run time"};
  std::string kept;
  for (const std::string& line : testsupport::lines_of(report)) {
    bool timed = false;
    for (const char* start : clock) timed = timed || line.rfind(start, 0) == 0;
    if (!timed) kept += line + "\n";
  }
  return kept;
}

struct TeamRun {
  int status = -1;
  std::string report;
  std::vector<std::string> teams;  // the size of every thread's team, one line per thread of a team started
};

// Runs DIRECTIVES on THREADS threads, the run time naming the size of the team of every thread
// it puts to work (it names none for a parallel region that runs on the calling thread alone).
TeamRun run_on_threads(const std::string& directives, int threads) {
  const fs::path dir = fs::temp_directory_path() /
                       ("kalmort_thread_teams_" + std::to_string(getpid()) + "_" + std::to_string(threads));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "input.dmain") << directives;
  TeamRun run;
  std::string shown;
  run.status = run_with_environment(dir,
                                    "OMP_NUM_THREADS=" + std::to_string(threads) +
                                        " OMP_DISPLAY_AFFINITY=true 'OMP_AFFINITY_FORMAT=team of %N'",
                                    shown);
  run.report = testsupport::read_text_file(dir / "report.txt");
  for (const std::string& line : testsupport::lines_of(shown)) {
    if (line.rfind("team of ", 0) == 0) run.teams.push_back(line.substr(8));
  }
  fs::remove_all(dir);
  return run;
}

// A crystal whose loops are too small to pay for waking more threads runs every parallel region
// on the calling thread when four are allowed, so that it never costs more on four threads than
// on one, and reports what it reports on one thread: shipped examples that relax a crystal and
// take its phonons, and fluorite's three-ion cell with its second derivatives. Fluorite of 24
// ions, with its second derivatives over some hundreds of reciprocal vectors at the high Ewald
// accuracy, has loops worth sharing: the run time names its teams of up to four threads, which
// shows that a team started would be seen.
TEST(ThreadWaiting, ParallelRegionsOfASmallCrystalRunOnTheCallingThread) {
  const struct {
    const char* name;
    std::string directives;
    bool shared;  // its parallel regions are worth more threads
  } cases[] = {
      {"rock salt relaxed", testsupport::example_text("rocksalt/rocksalt_relax.dmain"), false},
      {"rock salt phonons", testsupport::example_text("rocksalt/rocksalt_phonons.dmain"), false},
      {"carbon dioxide relaxed", testsupport::example_text("co2/co2_relax.dmain"), false},
      {"quartz with bonds", testsupport::example_text("bonded/quartz_bonded.dmain"), false},
      {"fluorite's cell", testsupport::fluorite(1), false},
      {"fluorite of 24 ions", testsupport::fluorite(2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TeamRun four = run_on_threads(c.directives, 4);
    ASSERT_EQ(four.status, 0) << four.report;
    if (c.shared) {
      ASSERT_FALSE(four.teams.empty());
      for (const std::string& team : four.teams) EXPECT_TRUE(team == "2" || team == "3" || team == "4") << team;
      continue;
    }
    EXPECT_TRUE(four.teams.empty()) << four.teams.size() << " threads of teams, of " << four.teams.front();
    const TeamRun one = run_on_threads(c.directives, 1);
    ASSERT_EQ(one.status, 0) << one.report;
    EXPECT_TRUE(one.teams.empty());
    EXPECT_EQ(without_clock_lines(four.report), without_clock_lines(one.report));
  }
}

}  // namespace
