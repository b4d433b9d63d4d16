// minimiser/program/directive_loop.hpp — the directive loop: reads the directive file line by
// line, recognises the four-letter directive and runs its action.
#pragma once

#include <string>

#include "input/directive_table.hpp"

namespace kalmort {

// State the loop keeps for the whole run.
struct LoopState {
  std::string idirec = "    ";          // directive word of the current line
  int blank_lines = 0;                  // lines without words reported as unidentified
  bool word_seen = false;               // a line with a word has been read
};
inline LoopState loop_state;

// The directive loop. Returns after STOP; every other end stops the program from inside.
void cascad();


}  // namespace kalmort
