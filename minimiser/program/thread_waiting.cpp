// minimiser/program/thread_waiting.cpp — the passive wait policy, in the environment before the
// OpenMP run time reads it.
#include "program/thread_waiting.hpp"

#include <omp.h>
#include <unistd.h>

#include <cstdlib>

#include "lent_environment.hpp"

extern char** environ;

namespace kalmort {

bool lend_wait_policy(char** envp) {
  return shared::lend_entry(envp, "OMP_WAIT_POLICY=passive") != shared::Lending::kNoEntry;
}

void sleep_while_waiting(char** argv) {
  const bool lent_before_start = shared::is_lent("OMP_WAIT_POLICY");
  shared::return_lent_entries(environ);
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;  // the user's
  // The policy stays in the environment for a run time that reads it at its first call rather
  // than when it is loaded.
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0 || lent_before_start) return;
  // Nothing could be lent (or the loader's hook is not there): start again with the policy,
  // unless one thread is all there is, which never waits for another.
  if (omp_get_max_threads() < 2) return;
  execv("/proc/self/exe", argv);
}

}  // namespace kalmort
