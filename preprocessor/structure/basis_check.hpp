// preprocessor/structure/basis_check.hpp — the reverse of cell generation: from positions that
// already fill a cell, keep one representative of every orbit under the current operators
// (a reduced symmetry's new asymmetric unit, or the inequivalent molecule centres), and relabel
// a reduced asymmetric unit.
#pragma once

#include <span>
#include <string>

#include "farray.hpp"
#include "structure/structure_blocks.hpp"

namespace vestromal {

struct VestromalRun;

// Names of what a call of the equivalence check counts, for its refusals: " Error - cell
// holds more <units> than VESTROMAL takes (n)" and the same with <inequivalent_units> for the
// new asymmetric unit. An empty `units` keeps the atom messages of the cell generation.
struct BasisCheckNames {
  std::string units;
  std::string inequivalent_units;
};

// The kind of the candidate at each initial position (for the centres, of each unit number;
// element 0 unused): candidates may be images of each other only when of one kind. The atoms of
// one species always may (no kinds given); two units of a cell only when they are made of the
// same atoms (an ion inside a cage molecule has the cage's centre, yet is a unit of its own).
using CandidateKinds = std::span<const int>;

// Equivalent-basis check. The candidates of species s (positions species(2,s)..species(3,s),
// species numbered by elem_table(e, 2..3) for the `nelements` elements) are kept when no earlier
// kept candidate of the species of their kind (without `kinds`, every one) has an
// orbit member at their position, and removed otherwise (the candidates behind move down;
// ncandidates falls). Every kept candidate's orbit goes to `cell` (ncell entries) with the same
// basis symmetry types and tables as the cell generation, its first member to
// `new_asymmetric_unit` (nnew entries), its orbit range and type to its record in `records`;
// molecule numbers come from species word 4 and link words from `links`, both read at the
// candidate's initial position. Every append is checked against the capacities.
void baschk(VestromalRun& vrun, FView<int, 2> elem_table, FView<Atom, 1> cell, FView<Atom, 1> candidates, int cell_capacity,
            FView<int, 2> species, int species_size, FView<int, 2> records, int records_capacity,
            FView<int, 2> links, int links_capacity, FView<Atom, 1> new_asymmetric_unit,
            int new_capacity, int nelements, int& ncandidates, int& ncell, int& nnew);

// The same check, with the names its refusals use.
void check_equivalent_basis(VestromalRun& vrun, FView<int, 2> elem_table, FView<Atom, 1> cell, FView<Atom, 1> candidates,
                            int cell_capacity, FView<int, 2> species, int species_size, FView<int, 2> records,
                            int records_capacity, FView<int, 2> links, int links_capacity,
                            FView<Atom, 1> new_asymmetric_unit, int new_capacity, int nelements, int& ncandidates,
                            int& ncell, int& nnew, const BasisCheckNames& names, CandidateKinds kinds = {});

// Relabels the new asymmetric unit after a reduction: every atom its own species, atoms that
// used to be equivalent distinct serials, numbered 1, 2, ... within each element in the order
// of those serials; the cell follows the new order orbit by orbit. Returns the species count.
void basrlb(VestromalRun& vrun, AtomPointer& scratch, int& nspecies);

}  // namespace vestromal
