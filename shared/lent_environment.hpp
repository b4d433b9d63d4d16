// shared/lent_environment.hpp — variables in the environment before the libraries start.
#pragma once

namespace shared {

// Some libraries read their settings from the environment once, in their constructors, and
// offer no call to change them later (the OpenMP run time its wait policy, OpenBLAS its first
// thread count). The loader calls the executable's pre-initialisation list before any library's
// constructor, but the C library's constructor then takes the environment array from the loader
// again, so a variable set there is lost; an entry of that array is lent instead, and given back
// first thing in main.

// What lend_entry found.
enum class Lending {
  kUsersOwn,  // the variable is set already: the user's word stands
  kLent,      // an entry stands in for it until the entries are given back
  kNoEntry,   // no entry could be lent (none of the shell's bookkeeping, or too many lent)
};

// Places FUNCTION, a void(int argc, char** argv, char** envp), in the executable's
// pre-initialisation list, which the loader calls with the environment it holds before any
// library's constructor. For a program's main file: the loader reads that list from the
// executable alone. Nothing where the executable format has no such list.
#ifdef __ELF__
#define SHARED_BEFORE_THE_LIBRARIES(function)                                                     \
  [[gnu::section(".preinit_array"), gnu::used]] void (*const before_the_libraries_entry)(int, char**, \
                                                                                       char**) = function
#else
#define SHARED_BEFORE_THE_LIBRARIES(function) static_assert(true)
#endif

// Before the libraries start: unless ENVP (the environment as the loader holds it) sets the
// variable of ENTRY ("NAME=value"), one of its entries that no library reads while starting (a
// shell's bookkeeping: "_", OLDPWD, SHLVL, PWD, ...) is lent to ENTRY.
Lending lend_entry(char** envp, const char* entry);

// Whether an entry is lent to the variable NAME now.
bool is_lent(const char* name);

// Gives every lent entry back in ENV, the environment array now in use (the one handed over or a
// copy of it); an entry taken out of it meanwhile goes back in all the same.
void return_lent_entries(char** env);

}  // namespace shared
