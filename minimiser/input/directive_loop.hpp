// minimiser/input/directive_loop.hpp — the directive loop: reads the directive file line by
// line, recognises the four-letter directive and runs its action.
#pragma once

#include <string>

#include "logical.hpp"

namespace kalmort {

// Positions of the directives in the directive table.
enum DirectiveEntry {
  kTitl = 1, kPrin, kDime, kLatt, kBasi, kDefe, kAccu, kRegi, kOpti, kTher,
  kCubi, kHexa, kDump, kPote, kMaxx, kStar, kStop, kBlank, kFree, kRest,
  kRese, kPlot, kIrec, kRegn, kCuto, kWrdu, kRedu, kPldu, kPlre, kAccm,
  kNoio, kSmiv, kThbo, kJobt, kGame, kBlen, kRewi, kMole, kPt13, kTors,
  kTest, kTemp, kDbas, kChgc, kRang, kInfo, kDefs, kStdc, kDeft, kRdma,
  kScal, kClus, kSymm, kFdat, kZval, kExtn, kPolz, kDind, kDdmp, kSpli,
  kVoid, kNrig
};

// State the loop keeps for the whole run.
struct LoopState {
  std::string idirec = "    ";          // directive word of the current line
  int blank_lines = 0;                  // lines without words reported as unidentified
  bool word_seen = false;               // a line with a word has been read
  int void_flag = shared::kFalse;       // VOID given: handed to each calculation
  bool title_overflow_reported = false; // the title text area overflowed (said once)
};
inline LoopState loop_state;

// The directive loop. Returns after STOP; every other end stops the program from inside.
void cascad();

// Position (1..62) of a directive word in the directive table, 0 when it matches none.
int directive_index(const std::string& word);


}  // namespace kalmort
