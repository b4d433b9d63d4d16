// preprocessor/structure/occupancy.hpp — the site occupation factors of a SHELX file, and the
// warning that an atom of partial occupancy is taken as a whole atom.
//
// A rigid-molecule lattice model puts one whole atom on every site it is given. A structure
// refined with partly occupied sites (a disordered molecule on a special position, the half
// hydrogens of ice VII) becomes another crystal in it (S16 "molecules", H4O), so the user is told
// which atoms were read with an occupancy below 1.
#pragma once

#include <string>
#include <vector>

namespace vestromal {

struct VestromalRun;

// A number as written in the structure file: its value and its digits after the point, which
// say how finely it was rounded.
struct WrittenNumber {
  double value = 0.0;
  int decimals = 0;
};

// SHELX writes a site occupation factor as 10m + p: m = 0 the refined value p itself, m = ±1 the
// value p held fixed, m > 1 the value p·fv(m), m < -1 the value p·(fv(-m) - 1), fv(k) being the
// k-th number of FVAR. On a special position the value is the occupancy divided by the order of
// the site's symmetry (its share of the general position's copies).
struct SiteOccupation {
  std::string name;        // the atom's name in the structure file (7 characters)
  WrittenNumber sof;       // the site occupation factor; 11 (fixed 1) where none is written
};

struct ShelxOccupations {
  std::vector<SiteOccupation> atoms;        // in the order of the atom instructions
  std::vector<WrittenNumber> free_variables;  // the numbers of FVAR, fv(1) first
};

// The number of a word as written ("0.25", "11.00000", "-21"); false for a word that is no number.
bool written_number(const std::string& word, WrittenNumber& number);

// A site occupation factor 10m + p names free variable m of FVAR. No file holds a million free
// variables: a factor of this size or beyond means nothing.
inline constexpr double kMaxOccupationFactor = 1.0e6;

// True when WORD, written where an atom's site occupation factor stands, is a number that is no
// occupation factor: NaN, an infinity, or a magnitude of kMaxOccupationFactor or more.
bool meaningless_occupation(const std::string& word);

// After the cell generation: every atom of the SHELX file whose occupancy (its site occupation
// factor times the order of its site's symmetry) is below 1 by more than the rounding of the
// numbers that give it and half a percent, named with its occupancy in a warning on the screen and in the listing.
void warn_partial_occupancy(VestromalRun& vrun);

}  // namespace vestromal
