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
// start-up state: the loader's hook has no other way to hand it to main.
char kPassive[] = "OMP_WAIT_POLICY=passive";
struct LentEntry {
  char* borrowed = nullptr;  // the environment entry the policy stands in for
  bool placed = false;       // the environment says how threads wait
};
LentEntry lent;

bool named(const char* entry, const char* name) {
  const std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

bool lend_wait_policy(char** envp) {
  lent = LentEntry{};
  if (envp == nullptr) return false;
  for (char** e = envp; *e != nullptr; ++e) {
    if (named(*e, "OMP_WAIT_POLICY")) return lent.placed = true;  // the user's choice
  }
  // Variables of the shell's own bookkeeping, which no library reads as it starts, in order of
  // preference: the last command's path first.
  static const char* const kLendable[] = {"_",    "OLDPWD", "SHLVL", "PWD",     "HOSTNAME", "TERM",
                                          "SHELL", "USER",  "LOGNAME", "MAIL", "HOME",     "PATH"};
  for (const char* name : kLendable) {
    for (char** e = envp; *e != nullptr; ++e) {
      if (!named(*e, name)) continue;
      lent.borrowed = *e;
      *e = kPassive;
      return lent.placed = true;
    }
  }
  return false;
}

void return_lent_entry(char** env) {
  if (lent.borrowed == nullptr) return;
  for (char** e = env; e != nullptr && *e != nullptr; ++e) {
    if (*e == kPassive) {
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
  if (lent.placed) {
    return_lent_entry(environ);
    return;
  }
  // One thread never waits for another: nothing to change and no second start to pay for.
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || omp_get_max_threads() < 2) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
  execv("/proc/self/exe", argv);
  unsetenv("OMP_WAIT_POLICY");  // not started again: the run goes on with the default policy
}

}  // namespace kalmort
