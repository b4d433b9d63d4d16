// minimiser/multipoles/kernel_contract.hpp — what every multipole kernel and the pair batch
// share: the batch of up to 128 site pairs, the 16 pair variables and their derivative arrays,
// the packing of second derivatives, and the interaction classes.
//
// Pair variables, in the order of every derivative array: 1 R; 2..4 z_a,k = R (e · a_k);
// 5..7 z_b,k = R (e · b_k); 8..16 the cosines c_ij = a_i · b_j, row by row (variable
// 7 + 3(i − 1) + j). GRAD(1) is (1/R) ∂E/∂R at fixed z and c, GRAD(u) = ∂E/∂v_u otherwise;
// SEC holds (1,1) as R⁻² ∂²E/∂R², (1,u) as R⁻¹ ∂²E/∂R∂v_u and (u,w) as ∂²E/∂v_u∂v_w. The
// kernels give V0 and GRAD of the tapered energy S(R)·U and SEC of the untapered U; the batch
// turns SEC into that of S·U for the pairs inside the taper window (taper_second_derivatives,
// pair_batch.hpp), so that the untapered pairs cost the kernels nothing extra.
// FIELD(1..7, l, 1) holds, in the form of GRAD slots 1..7, the derivatives of the potential that
// site A's multipoles produce at site B (slots 1..4 used), FIELD(., l, 2) those of B's at A
// (slots 1, 5..7), times the pair's induction damping factor.
#pragma once

#include <array>
#include <string_view>

#include "crystal/molecule_blocks.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "farray.hpp"
#include "run_settings/cutoffs.hpp"

namespace kalmort {

inline constexpr int kPairBatch = 128;   // site pairs per multipole batch
inline constexpr int kFieldLd = 128;     // leading dimension LD of FIELD(7, LD, 2)
inline constexpr int kPairVariables = 16;
inline constexpr int kSecPacked = 136;   // 16 · 17 / 2
inline constexpr int kClasses = 20;      // CONTRB slots (16..20 are never filled)

// Packed position of the second derivative in variables u and w (1-based, either order): the
// upper triangle row by row, (1,1..16) at 1..16, (2,2..16) at 17..31, …, (16,16) at 136. It is
// the same element as the lower triangle taken column by column.
constexpr int sec_index(int u, int w) {
  if (u > w) {
    const int t = u;
    u = w;
    w = t;
  }
  return (u - 1) * 16 - (u - 1) * (u - 2) / 2 + (w - u + 1);
}

// Interaction classes (`CONTYP`): labels of the CONTRB slots, 10 characters each.
inline constexpr std::array<std::string_view, kClasses> kContyp = {
    "CHAR-CHAR ", "CHAR-DIPL ", "DIPL-CHAR ", "DIPL-DIPL ", "QUAD-CHAR ",
    "CHAR-QUAD ", "QUAD-DIPL ", "DIPL-QUAD ", "OCTO-CHAR ", "CHAR-OCTO ",
    "QUAD-QUAD ", "OCTO-DIPL ", "DIPL-OCTO ", "HEXA-CHAR ", "CHAR-HEXA ",
    "          ", "          ", "          ", "          ", "          "};

// The contract of a multipole interaction kernel (multipole_kernels.hpp) in three parts, each
// made once per batch by the caller and handed down by reference.
//
// The batch of N site pairs as the kernels read it.
struct KernelPairs {
  FView<double, 1> rr;    // (n) distances R
  FView<double, 2> er;    // (3, n) unit vectors e, A → B
  FView<double, 3> xxx;   // (3, 3, n) cosines a_i · b_j; read only by the kernels with cosine terms
  FView<double, 4> vedm;  // (3, 3, 2, n) axis matrices of A's and B's molecules, columns the axes
  FView<int, 2> inc;      // (2, n) atom numbers of sites A and B
  int n = 0;              // pairs
  // The polarisabilities of the model evaluated: with induction damping, the damping parameters
  // of the sites' molecules. None: the fields are not damped.
  const Polarisabilities* polarisabilities = nullptr;
  // The cut-offs of the run evaluated: with their taper switch (SPLI) on, the pair terms are
  // tapered over the multipole window. None: the terms are not tapered.
  const CutoffRadii* cutoffs = nullptr;
  // The lattice unit (Å) of the crystal evaluated: the induction damping takes the distances in
  // bohr. Read only with the polarisabilities above.
  double lattice_unit = 0.0;
  // The molecule-pair table of the model evaluated, whose taper window (words 2 and 3) the
  // tapered terms take; read only with the taper switch on.
  const MoleculePairTranslations* molecule_pairs = nullptr;
  // The atoms' records of the model evaluated: the molecule of every site, by which the damping
  // finds the parameters of the sites' molecules. Needed with the damping.
  const AtomRecords<kMaxAtoms>* atom_records = nullptr;
};

// The multipoles of the two ends of every pair of the batch (one species pair).
struct KernelSites {
  FView<double, 1> qa, qb;  // (25) multipole sets of A and B
  int la = 0, lb = 0;       // their levels (0 charge .. 4 hexadecapole)
  int lina = 0, linb = 0;   // logical words: the molecule of A / of B is linear
};

// What a kernel adds to (CONTRB, V0, FIELD, GRAD, SEC; never zeroed) and overwrites (X1R, X2R).
struct KernelOutputs {
  FView<double, 2> x1r, x2r;  // (3, n) e · a_k and e · b_k
  FView<double, 1> contrb;    // (20) class energies
  FView<double, 1> v0;        // (n) pair energies
  FView<double, 3> field;     // (7, LD, 2) field terms, LD its second extent
  FView<double, 2> grad;      // (16, n) first derivatives
  FView<double, 2> sec;       // (136, n) second derivatives, packed
};

// One batch of site pairs as the pair-sum driver collects it (`pairtab`), slots l = 1..n. Each
// thread of the pair sum collects into one of its own (PairSumPart, pair_sum_workspace.hpp).
struct PairBatch {
  FTable<double, kPairBatch> rr;               // R² on entry to the batch routine, then R
  FTable<double, 3, kPairBatch> er;            // separation A → B, then its unit vector e
  FTable<double, 3 * 3 * 2, kPairBatch> vedm;  // (3, 3, 2) per pair: axes of A's and B's molecules
  FTable<int, 2, kPairBatch> inc;              // atom numbers of sites A and B
  FTable<double, 9, kPairBatch> xxx;           // cosines c_ij, (3, 3) per pair, i fastest
  FTable<double, 27, kPairBatch> xxxcro;       // a_i × b_j, (3, 3, 3) per pair, component fastest
  FTable<double, 3, kPairBatch> raaa;          // site A relative to its molecule's centre
  FTable<double, 3, kPairBatch> rbbb;          // site B relative to its molecule's centre
  FTable<double, 3 * 3 * 2, kPairBatch> vanedm;  // anisotropy frames of A and of B (B negated)
};

// The batch routine's arrays (`pairvec`): results of the kernels for one batch, one set per
// thread of the pair sum.
struct PairResults {
  FTable<double, kPairBatch> v0;                     // energy of each pair
  FTable<double, kPairVariables, kPairBatch> grad;   // first derivatives
  FTable<double, kSecPacked, kPairBatch> sec;        // second derivatives, packed
  FTable<double, 7, kFieldLd, 2> field;              // field terms, blocks 1 and 2
  FTable<double, 7, kFieldLd, 2> unused_field;       // field terms no site is polarised by
                                                     // (the hexadecapoles')
  FTable<double, kPairBatch> induced_v0;             // energy of the induced dipoles with the higher
                                                     // moments, before its damping factor
  FTable<double, kPairVariables, kPairBatch> induced_grad;  // its first derivatives
  FTable<double, 3, kPairBatch> x1r;                 // e · a_k, written by every kernel
  FTable<double, 3, kPairBatch> x2r;                 // e · b_k
  std::array<double, kClasses> contrc{};             // class energies before the batch, then its share
  FTable<double, 27, kPairBatch> vxxcro;             // cross products of the anisotropy axes
  FTable<double, kPairBatch> rhosum;                 // work arrays lent to the anisotropic kernel
  FTable<double, kPairBatch> v0i;
  FTable<double, kPairBatch> v0a;
};

}  // namespace kalmort
