// minimiser/input/directive_loop.hpp — the directive loop: reads the directive file line by
// line, recognises the four-letter directive and runs its action.
#pragma once

#include <string>

#include "logical.hpp"

namespace kalmort {

// State the loop keeps for the whole run.
struct LoopState {
  std::string idirec = "    ";          // directive word of the current line
  int blank_lines = 0;                  // lines without words reported as unidentified
  bool word_seen = false;               // a line with a word has been read
  int void_flag = shared::kFalse;       // VOID given: handed to each calculation
};
inline LoopState loop_state;

// The directive loop. Returns after STOP; every other end stops the program from inside.
void cascad();

// Position (1..62) of a directive word in the directive table, 0 when it matches none.
int directive_index(const std::string& word);

// Sets every start-up default of the loop's settings (also used by the tests).
void set_startup_defaults();

}  // namespace kalmort
