// minimiser/input/intramolecular_pairs.hpp — the atom pairs of every molecule within the search
// cut-off (also across cell faces), the bond network grown from the bond cut-offs, and the
// two-body list the lattice sums use to treat bonded pairs apart.
#pragma once

#include <vector>

#include "crystal/molecule_axes.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/summation_ranges.hpp"
#include "farray.hpp"

namespace kalmort {

struct RunSettings;  // the run's settings (run_settings/stage_settings.hpp)

// Where a pair of atoms stands in the order of the search (the order of the two-body list
// within a species pair): species pair (a ≤ b, basis species), atom i, images ma, mb, mc of
// atom j, atom j. A pair the network appends (one beyond the search cut-off, or an atom with
// its own image) follows every pair of the search, in the order appended (`appended`, its
// number; −1 for a pair of the search).
struct SearchOrder {
  int a = 0, b = 0, i = 0, m[3] = {0, 0, 0}, j = 0;
  long appended = -1;
  bool operator<(const SearchOrder& o) const {
    if ((appended >= 0) != (o.appended >= 0)) return appended < 0;
    if (appended >= 0) return appended < o.appended;
    if (a != o.a) return a < o.a;
    if (b != o.b) return b < o.b;
    if (i != o.i) return i < o.i;
    for (int k = 0; k < 3; ++k) {
      if (m[k] != o.m[k]) return m[k] < o.m[k];
    }
    return j < o.j;
  }
};

// A pair of the bond network: atom i, atom j ≥ i at supercell images m (0..nsup − 1), the
// number of bonds between them, the separation r(i) − r(j + translation) (Cartesian, lattice
// units; zero for an appended pair) and the pair's place in the search's order.
struct NetworkPair {
  int i = 0, j = 0, m[3] = {0, 0, 0}, bonds = 0;
  double s[3] = {0.0, 0.0, 0.0};
  SearchOrder order;
};

// The work tables of the MOLE section's pair search, sized by the crystal. Only the pairs of
// the bond network are held: the bonds the search finds and the pairs the depth search joins
// to them; a pair within the search cut-off that no path reaches is never stored. At most
// `capacity` pairs (the limit the insufficient-memory messages name).
//   network: the bonds the search found, in its order (the depth search writes the pairs it
//     joins straight into the records below);
//   candidates (6, count): the same as records: atom i, images ma, mb, mc, atom j ≥ i, bond
//     count (the number of bonds between i and j);
//   separations (3, count): their separations;
//   frac[k] (nbas, nsup_k): supercell fractions along a, b, c: column m is the atom displaced
//     by m − 1 cells, in units of the supercell;
//   count: the records held once the section has ended;
//   ranges: the supercell of the search cut-off (`ncut`), found by the section before it
//     searches.
struct PairSearchTables {
  std::vector<NetworkPair> network;
  FArray<int, 2> candidates;
  FArray<double, 2> separations;
  FArray<double, 2> frac[3];
  int capacity = 0;
  int count = 0;
  SummationRanges ranges;

  explicit PairSearchTables(int cap = 0) : capacity(cap) {
    candidates.resize(6, 0);
    separations.resize(3, 0);
  }
  // The supercell tables for the basis of MODEL and the supercell multiples of `ranges`.
  void size_supercell_tables(const RunModel& model);
};

// The search: the bonds, every pair of atoms i < j of one molecule (molecule number not 0) at
// an image of the supercell nsup1 × nsup2 × nsup3 of T's ranges whose separation lies within
// CUT (lattice units) and within the bond cut-off of its species pair (the model's
// `bond_cutoffs`). The pairs of each molecule are taken in turn, so that the work follows the
// molecules' sizes, not the square of the basis. Returns the number of bonds (bond count 1), in the search's order.
// More than the capacity stops the run with the MBAR message.
int search_intramolecular_pairs(const RunModel& model, PairSearchTables& t, double cut);

// The bond network: every pair of atoms (an atom and its own image too) joined by at most NBUR
// bonds, with the number of bonds of the shortest path between them, found by a breadth-first
// search from each atom over its molecule's bonds (atoms at supercell images), so that the work
// follows the atoms and bonds of each molecule. A pair within the search cut-off takes its
// place in the search's order; any other is appended after them, in the order in which depth
// passes (pass p joining each bond to each path of p − 1 bonds sharing an atom with it) meet
// it. NBUR below 1 joins nothing, not even the bonds. COUNT becomes the number of pairs; beyond
// the capacity the run stops with the MOBAR message.
void bond_depths(const RunModel& model, PairSearchTables& t, int& count, int nbur);

// What the two-body list pass leaves besides the list.
struct TwoBodyListResult {
  int records = 0;                 // two-body records written
  double largest_distance = 0.0;   // largest intramolecular distance of a record, Ångström
};

// Writes the two-body list LIST (7, records; resized to the connected candidates, at least one
// record) from the connected candidates, species-pair slot by slot, with the translations, run lengths and bond counts, sets the model's `pair_record_ranges` FIRST/LAST of every
// slot, records the atoms of the MOLX axes (when MOLX was given) in MODEL and prints the list at MOLE
// print level 1 of SETTINGS. DEFS are the section's MOLX definitions.
TwoBodyListResult write_two_body_list(RunModel& model, const RunSettings& settings, const PairSearchTables& t, int count, FArray<int, 2>& list,
                                      const MoleculeAxisDefinitions& defs);

}  // namespace kalmort
