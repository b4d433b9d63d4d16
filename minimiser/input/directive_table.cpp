// minimiser/input/directive_table.cpp — the directive table.
#include "input/directive_table.hpp"

#include <array>

namespace kalmort {
namespace {

// The directive table: 61 directive words and a blank entry (18) that no word can equal.
constexpr std::array<const char*, 62> kIcode = {
    "TITL", "PRIN", "DIME", "LATT", "BASI", "DEFE", "ACCU", "REGI", "OPTI", "THER",
    "CUBI", "HEXA", "DUMP", "POTE", "MAXX", "STAR", "STOP", "    ", "FREE", "REST",
    "RESE", "PLOT", "IREC", "REGN", "CUTO", "WRDU", "REDU", "PLDU", "PLRE", "ACCM",
    "NOIO", "SMIV", "THBO", "JOBT", "GAME", "BLEN", "REWI", "MOLE", "PT13", "TORS",
    "TEST", "TEMP", "DBAS", "CHGC", "RANG", "INFO", "DEFS", "STDC", "DEFT", "RDMA",
    "SCAL", "CLUS", "SYMM", "FDAT", "ZVAL", "EXTN", "POLZ", "DIND", "DDMP", "SPLI",
    "VOID", "NRIG"};

}  // namespace

int directive_index(const std::string& word) {
  int found = 0;
  for (int k = 1; k <= static_cast<int>(kIcode.size()); ++k) {
    if (k == kBlank) continue;  // the blank entry can never equal a word
    if (word == kIcode[static_cast<std::size_t>(k - 1)]) found = k;
  }
  return found;
}

}  // namespace kalmort
