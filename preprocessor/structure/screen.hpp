// preprocessor/structure/screen.hpp — what the person running VESTROMAL must see at once.
//
// The listing fort.21 keeps the whole record of a run, but in batch mode nobody reads it while
// the run goes on, and in interactive mode the dialogue on standard output is all the user
// watches. Every fatal message therefore goes to the screen (standard output, in every run
// mode) as well as to the listing, and so do the notices that change the crystal read or leave
// the directive file unfinished.
#pragma once

#include <string_view>

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

inline constexpr int kScreenUnit = 6;  // standard output

// Writes one record layout to the listing and to the screen.
template <typename... A>
void tell(const DialogueUnits& cact, std::string_view layout, const A&... args) {
  fortio::write(cact.listing_unit, layout, args...);
  fortio::write(kScreenUnit, layout, args...);
}

// A message that belongs on the prompt unit (the questions' unit: the screen in the
// interactive modes, fort.23 in batch mode): there, in the listing, and on the screen.
template <typename... A>
void tell_prompt(const DialogueUnits& cact, std::string_view layout, const A&... args) {
  fortio::write(cact.prompt_unit, layout, args...);
  fortio::write(cact.listing_unit, layout, args...);
  if (cact.prompt_unit != kScreenUnit) fortio::write(kScreenUnit, layout, args...);
}

// The part of a fatal message written with tell or tell_prompt; the stop follows.
template <typename... A>
void fatal(const DialogueUnits& cact, std::string_view layout, const A&... args) {
  tell(cact, layout, args...);
  fortio::note_fatal_message_shown();
}

template <typename... A>
void fatal_prompt(const DialogueUnits& cact, std::string_view layout, const A&... args) {
  tell_prompt(cact, layout, args...);
  fortio::note_fatal_message_shown();
}

// Ends the run after a fatal message (exit status 1, empty stop text).
[[noreturn]] inline void stop_fatal() { fortio::stop(fortio::kFatal); }

}  // namespace vestromal
