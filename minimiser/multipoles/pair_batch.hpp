// minimiser/multipoles/pair_batch.hpp — one batch of site pairs of the multipole pair sum: the
// species pair it belongs to, the energy driver's arrays its derivatives go to, and the routine
// that evaluates it (`pairvec`).
#pragma once

#include <array>

#include "crystal/crystal.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/contacts.hpp"
#include "farray.hpp"
#include "multipoles/kernel_contract.hpp"
#include "multipoles/pair_sum_workspace.hpp"

namespace kalmort {

struct RunSettings;

struct EvaluationRecord;

// The energy driver's arrays and switches of one evaluation, handed unchanged from the pair sum
// to every batch and through it to the chain rules.
struct PairSumTargets {
  FView<double, 1> gcen;   // site gradients, central part
  FView<double, 1> gori;   // site gradients, orientation part
  FView<double, 1> fsite;  // site fields (potential gradients)
  FView<double, 2> amat;   // site second derivatives
  FView<double, 1> gvec;   // molecular gradient (rotations)
  FView<double, 2> wmat;   // molecular second derivatives
  FView<double, 1> site_energy;  // anisotropic repulsion energy of every site, by atom number
  int ldw = 0;             // leading dimension of WMAT
  int nmat = 0;            // order of AMAT
  int order = 0;           // derivative order: 0 energy, 1 gradient, 2 second derivatives
  int mode = 1;            // 1 site part, 2 site and strain parts, 3 strain part
  bool cluster = false;    // cluster calculation: the batch keeps its charge and dipole terms
  // The contact list the batches book their energy parts into: the evaluation's, when its
  // contact pass ran and the request keeps contact bookkeeping; none otherwise.
  ContactList* contacts = nullptr;
  const Crystal* crystal = nullptr;  // the crystal evaluated (anisotropy axes)
  const EvaluationRecord* record = nullptr;  // its record: the layout of the derivatives
  SpeciesMomentSets moments;  // the species multipole sets it uses
  const RunModel* model = nullptr;  // the model it evaluates
  const RunSettings* settings = nullptr;  // the settings it evaluates with (the taper switch)
};

// The species pair a batch belongs to.
struct SpeciesPairBatch {
  int la = 0, lb = 0;          // levels of the two multipole sets
  int set_a = 0, set_b = 0;    // their numbers (columns of the species multipoles)
  int kind = 1;                // 1 different atoms, 2 an atom with its own images, 3 one molecule
  int pass = 1;                // 2 for the self-image pass
  std::array<int, 2> linvec{};  // logical words: molecule of A, of B is linear
  // Kernel switches: (1) LA or LB >= 1, (2) >= 2, (3) >= 3, (4) >= 4; (5) ranks 1 and 2 on the
  // two ends, (6) ranks 1 and 3, (7) both >= 2.
  std::array<bool, 7> polwch{};
  bool free_a = true, free_b = true;  // the ends take part in the derivatives
  bool cross_terms = false;           // cosine derivatives in play: both levels at least 1
  // With induced dipoles in place a batch holds the pairs of one atom pair, each atom with the
  // dipole induced on it: the atoms A and B (0 otherwise).
  int atom_a = 0, atom_b = 0;
};

// The kernel switches of a species pair with levels LA and LB.
std::array<bool, 7> kernel_switches(int la, int lb);

// The second derivatives SEC of N pairs at distances RR turned from those of the untapered pair
// energy U, as the kernels give them, into those of the tapered energy S(R)·U whose value V0 and
// gradient GRAD the kernels give (the taper of MODEL's multipole window, when the taper switch
// of SETTINGS is on; nothing happens without it or below the window). With S, S', S'' at R and U = V0/S,
// R⁻¹U_R = (GRAD(1) − S'U/R)/S and U_u = GRAD(u)/S (u ≥ 2), the product rule gives
//   (1,1) S·SEC + S''U/R² + 2S'·R⁻¹U_R/R,  (1,u) S·SEC + S'U_u/R,  (u,w) S·SEC.
// A pair exactly at the window's end (S = 0) keeps none of its second derivatives.
void taper_second_derivatives(const RunModel& model, const RunSettings& settings, FView<double, 1> rr,
                              FView<double, 1> v0, FView<double, 2> grad, FView<double, 2> sec, int n);

// Evaluates the N pairs of PART's batch (R² and separations on entry): distances, the kernels
// the species pair needs, contact energies, the self-image weight, the chain rules, the
// anisotropic repulsion. Adds the class energies, the batch energy, N and the time taken to
// PART's sums and the derivatives to T's arrays, and sets N to 0. Two sites closer than 1e-6
// stop the run.
void pairvec(int& n, const SpeciesPairBatch& s, PairSumPart& part, const PairSumTargets& t);

}  // namespace kalmort
