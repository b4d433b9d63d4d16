// minimiser/program/thread_waiting.cpp — the passive wait policy, in the environment before the
// OpenMP run time reads it.
#include "program/thread_waiting.hpp"

#include <omp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kalmort {

namespace {

// The entry that says how threads wait, and the one it stands in for until main. Process
// start-up state, the same for every run in the process: the loader's hook has no other way to
// hand it to main, and main gives the entry back before any run starts.
struct LentEntry {
  char passive[24] = "OMP_WAIT_POLICY=passive";  // the entry placed in the environment array
  char* borrowed = nullptr;  // the environment entry the policy stands in for
  bool user_policy = false;  // the user set OMP_WAIT_POLICY
};
LentEntry lent;

bool is_entry_of(const char* entry, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

bool lend_wait_policy(char** envp) {
  lent = LentEntry{};
  if (envp == nullptr) return false;
  for (char** e = envp; *e != nullptr; ++e) {
    if (is_entry_of(*e, "OMP_WAIT_POLICY")) return lent.user_policy = true;
  }
  // Variables of the shell's own bookkeeping, which no library reads as it starts, in order of
  // preference: the last command's path first.
  static const char* const kLendable[] = {"_",    "OLDPWD", "SHLVL", "PWD",     "HOSTNAME", "TERM",
                                          "SHELL", "USER",  "LOGNAME", "MAIL", "HOME",     "PATH"};
  for (const char* name : kLendable) {
    for (char** e = envp; *e != nullptr; ++e) {
      if (!is_entry_of(*e, name)) continue;
      lent.borrowed = *e;
      *e = lent.passive;
      return true;
    }
  }
  return false;
}

void return_lent_entry(char** env) {
  if (lent.borrowed == nullptr) return;
  for (char** e = env; e != nullptr && *e != nullptr; ++e) {
    if (*e == lent.passive) {
      *e = lent.borrowed;
      lent.borrowed = nullptr;
      return;
    }
  }
  // The entry was taken out meanwhile: the lent variable goes back in anyway.
  putenv(lent.borrowed);
  lent.borrowed = nullptr;
}

void sleep_while_waiting(char** argv) {
  if (lent.user_policy) return;
  const bool lent_before_start = lent.borrowed != nullptr;
  return_lent_entry(environ);
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;  // the user's, where the loader's hook did not run
  // The policy stays in the environment for a run time that reads it at its first call rather
  // than when it is loaded.
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0 || lent_before_start) return;
  // Nothing could be lent (or the loader's hook is not there): start again with the policy,
  // unless one thread is all there is, which never waits for another.
  if (omp_get_max_threads() < 2) return;
  execv("/proc/self/exe", argv);
}

}  // namespace kalmort
