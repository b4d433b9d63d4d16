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

// A search line as a message names it: its number in the directive file and its text.
struct SearchLine {
  int number = 0;
  std::string text;
};
// The line the tokenizer read last (up to its last non-blank character).
SearchLine current_search_line();

// Every label field of a search line (ANGA of THBO, TORA of TORS) must name an atom of the
// basis: a mistyped label, or labels written without blanks between them (read as one word, the
// fields after it blank), would find no term and leave the bonded energy out without a word.
// Reports the FIELDS (their ROLES, "I", "J", ...) that name no atom, in one message with the
// line; true when every field names one.
bool labels_name_atoms(const RunModel& model, const char* section, const SearchLine& line,
                       const std::vector<std::string>& fields, const char* const* roles);

// A search line whose labels name atoms but whose windows hold no term: a warning in the report
// and on the screen, with the line.
void warn_nothing_found(const char* section, const SearchLine& line, const char* terms);

// The work of a search, counted in image positions tried before each loop over them is entered:
// windows far wider than a bond (a limit typed in the wrong unit, or 1000000.0) would try
// billions of positions for the same few terms. A search past the limit is refused, with its
// line, rather than left to run for hours. The limit is some seconds of work, far beyond the
// searches of large cells with bond-length windows (a cell of 600 atoms of one label tries
// some 1e7 positions).
inline constexpr double kMaxSearchPositions = 2.5e8;
struct SearchWork {
  double positions = 0.0;
  // Counts N more positions; false when the search would pass the limit with them.
  bool take(double n) {
    positions += n;
    return positions <= kMaxSearchPositions;
  }
};
// The refusal of a search past kMaxSearchPositions.
void report_search_too_wide(const char* section, const SearchLine& line, double positions);

// Positions of one atom's images in the window of reach R (lattice units) of a centre atom:
// Π (2 N_k + 1) with N_k as window() makes them, in floating point (no overflow, no stop).
double window_positions(const RunModel& model, double r);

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
