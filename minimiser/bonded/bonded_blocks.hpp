// minimiser/bonded/bonded_blocks.hpp — what the bonded drivers and their derivative accumulators
// share while a block of bond-angle or torsion terms is accumulated: the variable-site numbers of
// the terms' atoms (`naind`), the packing tables of the distance and strain derivatives (`KBOND`,
// `INDSTR`), and the molecular matrix the energy driver lends for the strain couplings.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Terms per block of the kernels and accumulators.
inline constexpr int kBondedBlock = 64;

// Atoms of the terms being accumulated (`naind`): row n = term n of the block, column k = the
// k-th atom of the term (bond angle: I, J, K; torsion: I, J, K, L).
struct BondedTermAtoms {
  // The atom's slot in the energy driver's site layout (its free-atom number under FIX,
  // relaxation modes 3 and 4; its atom number otherwise); 0 for an atom held fixed, which is
  // not a variable.
  FTable<int, kBondedBlock, 4> site;
  // The basis-atom number, by which two atoms of a term are recognised as images of one site.
  FTable<int, kBondedBlock, 4> atom;
};
inline BondedTermAtoms naind;

// `KBOND`: position of the distance pair (p, q) in the packed upper triangle 11 12 .. 16 22 ..
// 66 of the reduced second derivatives (symmetric; a bond angle uses the 3 × 3 corner with its
// own packing 11 12 13 22 23 33, see kAngleBond).
inline constexpr int KBOND[6][6] = {{1, 2, 3, 4, 5, 6},      {2, 7, 8, 9, 10, 11},
                                    {3, 8, 12, 13, 14, 15},  {4, 9, 13, 16, 17, 18},
                                    {5, 10, 14, 17, 19, 20}, {6, 11, 15, 18, 20, 21}};
inline constexpr int kAngleBond[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};

// `INDSTR`: the two Cartesian components whose product a strain takes from a separation vector,
// strains in the order xx, yy, zz, yz, xz, xy (row 0 the first component, row 1 the second).
inline constexpr int INDSTR[2][6] = {{1, 2, 3, 2, 1, 1}, {1, 2, 3, 3, 3, 2}};

// The molecular second-derivative matrix of the evaluation in progress, lent by the energy
// driver while it runs the bonded drivers, with the site layout of that evaluation. The
// assembly forms the molecular blocks of site translations and rotations with the strains from
// nothing the site layout holds, so the strain members add the bonded part of those blocks here
// themselves.
struct BondedMolecularMatrix {
  FView<double, 2> fcm;
  bool lent = false;
  bool free_numbers = false;    // sites numbered by their free-site number (FIX layout)
  bool skip_all_fixed = false;  // terms among fixed sites only are constants and left out
};
inline BondedMolecularMatrix bonded_molecular_matrix;

// Lends FCM to the bonded strain members for the lifetime of the object.
class LendMolecularMatrix {
 public:
  LendMolecularMatrix(FView<double, 2> fcm, bool free_numbers, bool skip_all_fixed) {
    bonded_molecular_matrix.fcm = fcm;
    bonded_molecular_matrix.lent = true;
    bonded_molecular_matrix.free_numbers = free_numbers;
    bonded_molecular_matrix.skip_all_fixed = skip_all_fixed;
  }
  ~LendMolecularMatrix() { bonded_molecular_matrix = BondedMolecularMatrix{}; }
  LendMolecularMatrix(const LendMolecularMatrix&) = delete;
  LendMolecularMatrix& operator=(const LendMolecularMatrix&) = delete;
};

}  // namespace kalmort
