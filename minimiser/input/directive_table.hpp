// minimiser/input/directive_table.hpp — the directive words of the language: their positions in
// the directive table and the look-up of a word.
#pragma once

#include <string>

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

// Position (1..62) of a directive word in the directive table, 0 when it matches none.
int directive_index(const std::string& word);

}  // namespace kalmort
