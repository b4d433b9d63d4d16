// shared/lent_environment.cpp — entries of the environment lent before the libraries start.
#include "lent_environment.hpp"

#include <cstdlib>
#include <cstring>

namespace shared {

namespace {

// An entry placed in the environment array and the one it stands in for until main.
struct LentSlot {
  char text[48] = {};        // the entry placed in the array ("NAME=value")
  char* borrowed = nullptr;  // the environment entry it stands in for; null: slot free
};

// Process start-up state, the same for every run in the process: the loader's hook has no other
// way to hand it to main, and main gives the entries back before any run starts.
struct LentEntries {
  LentSlot slots[4];
};
LentEntries lent;

bool is_entry_of(const char* entry, const char* name, std::size_t n) {
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

}  // namespace

Lending lend_entry(char** envp, const char* entry) {
  const char* equals = std::strchr(entry, '=');
  if (envp == nullptr || equals == nullptr) return Lending::kNoEntry;
  const std::size_t name_length = static_cast<std::size_t>(equals - entry);
  for (char** e = envp; *e != nullptr; ++e) {
    if (is_entry_of(*e, entry, name_length)) return Lending::kUsersOwn;
  }
  LentSlot* slot = nullptr;
  for (LentSlot& s : lent.slots) {
    if (s.borrowed == nullptr) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr || std::strlen(entry) >= sizeof slot->text) return Lending::kNoEntry;
  // Variables of the shell's own bookkeeping, which no library reads as it starts, in order of
  // preference: the last command's path first.
  static const char* const kLendable[] = {"_",    "OLDPWD", "SHLVL", "PWD",     "HOSTNAME", "TERM",
                                          "SHELL", "USER",  "LOGNAME", "MAIL", "HOME",     "PATH"};
  for (const char* name : kLendable) {
    for (char** e = envp; *e != nullptr; ++e) {
      if (!is_entry_of(*e, name, std::strlen(name))) continue;
      std::strcpy(slot->text, entry);
      slot->borrowed = *e;
      *e = slot->text;
      return Lending::kLent;
    }
  }
  return Lending::kNoEntry;
}

bool is_lent(const char* name) {
  const std::size_t n = std::strlen(name);
  for (const LentSlot& s : lent.slots) {
    if (s.borrowed != nullptr && is_entry_of(s.text, name, n)) return true;
  }
  return false;
}

void return_lent_entries(char** env) {
  for (LentSlot& s : lent.slots) {
    if (s.borrowed == nullptr) continue;
    bool found = false;
    for (char** e = env; e != nullptr && *e != nullptr; ++e) {
      if (*e == s.text) {
        *e = s.borrowed;
        found = true;
        break;
      }
    }
    // The entry was taken out meanwhile: the lent variable goes back in anyway.
    if (!found) putenv(s.borrowed);
    s = LentSlot{};
  }
}

}  // namespace shared
