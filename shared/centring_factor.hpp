// shared/centring_factor.hpp — lattice points of a centred cell, from the letter that opens its
// space-group symbol. The interface file's Z counts the formula units of the conventional cell;
// the primitive cell that KALMORT works in holds Z over this factor, and VESTROMAL writes that
// quotient into the directive file, so both programs divide by the same factor.
#pragma once

namespace shared {

// Lattice points per cell of a centring letter: P 1; A, B, C, I 2; F 4; R 3; any other 1.
inline int centring_factor(char letter) {
  switch (letter) {
    case 'A': case 'B': case 'C': case 'I': return 2;
    case 'F': return 4;
    case 'R': return 3;
    default: return 1;
  }
}

}  // namespace shared
