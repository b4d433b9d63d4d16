// minimiser/input/intramolecular_pairs.hpp — the atom pairs of every molecule within the search
// cut-off (also across cell faces), the bond network grown from the bond cut-offs, and the
// two-body list the lattice sums use to treat bonded pairs apart.
#pragma once

#include "crystal/molecule_axes.hpp"
#include "evaluation/summation_ranges.hpp"
#include "farray.hpp"
#include "potentials/pair_batch.hpp"

namespace kalmort {

// The work tables of the MOLE section's pair search, sized by the crystal. The candidate
// tables grow as records are appended, never beyond `capacity` records (the limit the
// insufficient-memory messages name); the supercell tables are sized by the basis and the
// supercell multiples once these are known (`size_supercell_tables`).
//   candidates (6, room): atom i, images ma, mb, mc (0..nsup − 1), atom j ≥ i, bond count
//     (0 = not connected, else the number of bonds between i and j);
//   separations (3, room): r(i) − r(j + translation), Cartesian lattice units, for the
//     candidates the search found (the depth passes append candidates without one);
//   frac[k], diff[k] (nbas, nsup_k): supercell fractions and minimum-image differences along
//     a, b, c;
//   partners (nbas): the partners of the current atom;
//   count: the candidate records held once the section has ended;
//   ranges: the supercell of the search cut-off (`ncut`), found by the section before it
//     searches.
struct PairSearchTables {
  FArray<int, 2> candidates;
  FArray<double, 2> separations;
  FArray<double, 2> frac[3];
  FArray<double, 2> diff[3];
  FArray<int, 1> partners;
  // The batch of pairs the search hands on at a time: separations, r² and the two atoms
  // (`cdist`), the images in lists 1..3 and the kept rows in list 14 (`cins`).
  PairBatchDistances cdist;
  PairBatchLists cins;
  int capacity = 0;
  int count = 0;
  SummationRanges ranges;

  explicit PairSearchTables(int cap = 0) : capacity(cap) {
    candidates.resize(6, 0);
    separations.resize(3, 0);
  }
  // The supercell tables for the current basis and the supercell multiples of `ranges`.
  void size_supercell_tables();
};

// Appends the entries of the current batch (T's cdist and cins; n rows) with r² ≤ cut² to the
// candidate records in batch order (bond count 0, with their separations) and adds their number
// to COUNT. Beyond CAPACITY the run stops with the MBAR message.
void settwo(PairSearchTables& t, int n, double cut, int& count);

// The search: every pair of atoms i < j of one molecule (molecule number not 0) within CUT
// (lattice units) at every image of the supercell nsup1 × nsup2 × nsup3 of T's ranges, species
// pair by species pair (a ≤ b), atom by atom, image by image. Returns the number of candidates.
int search_intramolecular_pairs(PairSearchTables& t, double cut);

// The bond network: pass 1 bonds the candidates within their species pair's bond cut-off
// (`twcut`), pass p ≥ 2 joins a bond to a path of p − 1 bonds that shares an atom with it, so
// that every pair of atoms joined by at most NBUR bonds gets its bond count (appending the
// pairs the search did not find). The passes stop after one that changes nothing.
void bond_depths(PairSearchTables& t, int& count, int nbur);

// What the two-body list pass leaves besides the list.
struct TwoBodyListResult {
  int records = 0;                 // two-body records written
  double largest_distance = 0.0;   // largest intramolecular distance of a record, Ångström
};

// Writes the two-body list LIST (7, records; resized to the connected candidates, at least one
// record) from the connected candidates, species-pair slot by slot, with the translations, run lengths and bond counts, sets `twbod` FIRST/LAST of every
// slot, records the atoms of the MOLX axes (when MOLX was given) and prints the list at MOLE
// print level 1. DEFS are the section's MOLX definitions.
TwoBodyListResult write_two_body_list(const PairSearchTables& t, int count, FArray<int, 2>& list,
                                      const MoleculeAxisDefinitions& defs);

}  // namespace kalmort
