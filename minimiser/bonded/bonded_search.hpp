// minimiser/bonded/bonded_search.hpp — what the THBO and TORS searches share: the atoms of a
// label, cells and windows of lattice translations around a centre atom, image positions, the
// order of positions, the reading of section lines, and the grouping of found terms into a list.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "farray.hpp"

namespace kalmort {
struct RunModel;
}

namespace kalmort::bonded_search {

using Offset = std::array<int, 3>;
using Vec3 = std::array<double, 3>;

// Reads the next line of the section that holds a word (lines without words are skipped).
void next_line();

// The next word taken as a 10-column label field (blanks included, words starting inside it
// consumed with it).
std::string label_field();

// Basis atoms, in basis order, whose label starts with the 10-character FIELD.
std::vector<int> atoms_labelled(const RunModel& model, const std::string& field);

// Cell of a position along each lattice vector: the integer part of b_k·r, one less when b_k·r
// is negative (b_k the reciprocal vectors without 2π).
Offset cell_of(const RunModel& model, int atom);

// Half-widths of the translation windows that hold every image within the distance whose
// square is R2 of a centre atom: integer part of R |b_k| + 1.
Offset window(const RunModel& model, double r2);

// Position of atom A translated by T (the lattice vectors of MODEL).
Vec3 image(const RunModel& model, int atom, const Offset& t);

double distance2(const Vec3& a, const Vec3& b);

// Calls VISIT(t) for every translation t of atom X within WIDTH of the centre atom's cell
// difference, t1 outermost and each component rising.
template <typename Visit>
void for_each_offset(const Offset& centre_cell, const Offset& x_cell, const Offset& width, Visit visit) {
  Offset base;
  for (int k = 0; k < 3; ++k) base[static_cast<std::size_t>(k)] = centre_cell[static_cast<std::size_t>(k)] - x_cell[static_cast<std::size_t>(k)];
  Offset t;
  for (t[0] = base[0] - width[0]; t[0] <= base[0] + width[0]; ++t[0]) {
    for (t[1] = base[1] - width[1]; t[1] <= base[1] + width[1]; ++t[1]) {
      for (t[2] = base[2] - width[2]; t[2] <= base[2] + width[2]; ++t[2]) visit(t);
    }
  }
}

// Order of image positions: by atom number, then by translation (t1 most significant).
bool position_after(int atom, const Offset& t, int ref_atom, const Offset& ref_t);

bool is_zero(const Offset& t);

// Groups the first COUNT records of WORK into LIST (WORDS words of each record copied): for
// each group g = 1..GROUPS in turn, the records with GROUP_OF[record − 1] = g in reading order,
// dropping a record whose first COMPARE words equal those of a record already kept in its group
// (the report gets DUPLICATE, a layout, for each one dropped). FIRST[g − 1] and LAST[g − 1]
// receive the group's range of list records (0 and 0 for none). Returns the number of records
// kept, or −1 (every range 0) when they would not fit in LIST.
int group_records(FView<int, 2> work, int count, int words, int compare, const std::vector<int>& group_of,
                  int groups, FView<int, 2> list, int* first, int* last, const char* duplicate);

}  // namespace kalmort::bonded_search
