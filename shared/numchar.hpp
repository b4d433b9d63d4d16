// shared/numchar.hpp — the digit field inside atom labels and the integer-mantissa form of
// the FDAT structure layout.
#pragma once

#include <string>

namespace shared {

// Label number <-> five-character digit field.
// MODE 1: writes N (0..99999) into TEXT(1:5) as its digits without leading zeros, left-justified,
//   with one "_" for every suppressed zero: 42 -> "42___", 0 -> "0____", 12345 -> "12345".
//   Outside 0..99999 only the last five digits of N are written (no meaningful label).
// MODE 2: N := the digits of TEXT(1:5) up to the first "_" read as a decimal number; when
//   the first or second character is "_" N is the code of character 1 less that of "0".
// Any other MODE does nothing. TEXT holds at least five characters.
void numchar(int& n, std::string& text, int mode);

// Real number -> integer mantissa IVAL and a digit count, X ~ IVAL * 10^(-decimals).
// MODE 1: NDIG significant digits in; IVAL = X to NDIG significant digits, NDIG out = the
//   number of decimals.
// Other MODE: NDEC decimals; IVAL = X to NDEC decimals, NDIG out = the number of significant
//   digits of IVAL.
void fdati(double x, int& ival, int& ndig, int ndec, int mode);

}  // namespace shared
