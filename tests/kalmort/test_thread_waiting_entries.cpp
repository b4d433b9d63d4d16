// The wait policy's stand-in entry in the environment as the loader hands it over: it takes the
// place of a variable of the shell's bookkeeping, never of one a library reads as it starts,
// leaves a user's policy alone, and gives the entry back, in the array as handed over or in a
// copy of it (the environment once a variable was set).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lent_environment.hpp"
#include "program/thread_waiting.hpp"

namespace {

struct LendCase {
  const char* name;
  std::vector<std::string> environment;
  int lent;     // the entry that stands in for the policy, −1 for none
  bool placed;  // the environment says how threads wait
};

TEST(ThreadWaitingEntries, PolicyStandsInForABookkeepingEntryAndGivesItBack) {
  const LendCase cases[] = {
      {"the last command's path first", {"OMP_NUM_THREADS=4", "PATH=/bin", "_=/usr/bin/kalmort", "HOME=/root"}, 2, true},
      {"then the shell's other words", {"PATH=/bin", "LANG=C", "OLDPWD=/tmp", "PWD=/w"}, 2, true},
      {"names that only begin alike are not taken", {"__=1", "_X=2", "PATHS=3", "PATH=/bin"}, 3, true},
      {"the user's policy", {"_=/usr/bin/kalmort", "OMP_WAIT_POLICY=active"}, -1, true},
      {"nothing to stand in for", {"OMP_NUM_THREADS=4", "LANG=C", "OPENBLAS_NUM_THREADS=1"}, -1, false},
      {"an empty environment", {}, -1, false},
  };
  for (const LendCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> text = c.environment;
    std::vector<char*> env;
    for (std::string& s : text) env.push_back(s.data());
    env.push_back(nullptr);
    const std::vector<char*> handed = env;
    EXPECT_EQ(kalmort::lend_wait_policy(env.data()), c.placed);
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (static_cast<int>(k) == c.lent) {
        EXPECT_STREQ(env[k], "OMP_WAIT_POLICY=passive");
      } else {
        EXPECT_EQ(env[k], handed[k]) << k;
      }
    }
    // Given back in a copy of the array (the pointers are kept by a copy), then, lent again
    // from the array as handed over, in that array itself.
    std::vector<char*> copy = env;
    shared::return_lent_entries(copy.data());
    EXPECT_EQ(copy, handed);
    env = handed;
    EXPECT_EQ(kalmort::lend_wait_policy(env.data()), c.placed);
    shared::return_lent_entries(env.data());
    EXPECT_EQ(env, handed);
    for (std::size_t k = 0; k < text.size(); ++k) EXPECT_EQ(std::string(env[k]), c.environment[k]);
  }
}

}  // namespace
