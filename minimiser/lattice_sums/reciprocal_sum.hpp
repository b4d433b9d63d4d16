// minimiser/lattice_sums/reciprocal_sum.hpp — the reciprocal-space half of the Ewald sum of
// charges and dipoles: the sum driver and the accumulator that turns its vector tables into
// energies and derivatives.
//
// With the structure factor S(G) = Σ_i (q_i + i G·μ_i) e^{iG·r_i} over the sites, the energy is
// E = ½ Σ_G F(|G|², V) |S(G)|², the sum over one member of every pair ±G inside the cut-off,
// F = 8π exp(-|G|²/4η²) / (V |G|²). E is in e²/(4πε₀) per lattice unit and single-counted, like
// the gradient and the matrices; the per-site energies sum to 2E like every per-site energy.
#pragma once

#include <memory>
#include <vector>

#include "crystal/capacities.hpp"
#include "farray.hpp"
#include "evaluation/energy_request.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/phases.hpp"

namespace kalmort {

// Work tables of the reciprocal accumulator, rebuilt at every call; per-site tables are held by
// packed row of the phase tables (phasrw).
struct ReciprocalWork {
  FTable<double, 3, 3> xg;                   // XG: 2π × the reciprocal vectors, column k = B_k
  FTable<double, 3, kMaxBasis> diprl;        // DIPRL: lab-frame dipole of each row
  FTable<double, 3, kMaxBasis> dpdgcm;       // DPDGCM: B_k·μ, so G·μ = h (1) + k (2) + l (3)
  FTable<double, 4, kMaxBasis> multipoles;   // Q00, Q10, Q11c, Q11s of each row (local axes)
};

// The tables the sum keeps from one evaluation to the next and only grows (the vectors of the
// index box, the kept vectors, the phase tables, the accumulator's per-row and per-molecule
// sums): defined with the sum, reciprocal_sum.cpp.
struct ReciprocalScratch;

// What the reciprocal sum writes while it runs, owned by the evaluation's workspace: two
// workspaces share nothing, so two crystals' sums can run one after the other or side by side.
// Every entry the sum reads is written afresh by the evaluation that reads it; the grown tables
// are kept only to spare allocating and clearing them again.
struct ReciprocalWorkspace {
  PhaseRows phasrw;        // packed order of the phase tables of this evaluation
  ReciprocalWork rcbwrk;   // the accumulator's per-row work tables
  std::vector<double> site_terms;   // rcal3: z_i of every row and vector (Re, Im columns)

  ReciprocalWorkspace();
  ~ReciprocalWorkspace();
  ReciprocalWorkspace(const ReciprocalWorkspace&) = delete;
  ReciprocalWorkspace& operator=(const ReciprocalWorkspace&) = delete;
  // The grown tables, made on first use.
  ReciprocalScratch& scratch();

 private:
  std::unique_ptr<ReciprocalScratch> scratch_;
};

// The largest half-space box of index triples the sum accepts (MRECIP).
inline constexpr long kMaxRecip = 2000000;
// The most bytes the tables of the box and the site phases may take.
inline constexpr double kMaxReciprocalBytes = 4.0e9;

// The kept vectors of the sum as the accumulator takes them: all of them, or those of one group
// of layers of a large crystal.
struct ReciprocalVectors {
  FView<double, 2> gcmp;   // (ng, 3) the vectors G, Cartesian
  FView<int, 2> ihklc;     // (ng, 3) their index triples
  FView<double, 2> fg;     // Ewald weights (rxcal): row noff + g for vector g, as many columns
                           // as the derivative order needs
  FView<double, 2> ggp;    // (ng, 6) products of the components in strain order (wcal)
  FView<double, 2> phg;    // site phases by packed row: cos G·r, sin G·r of vector g in
                           // columns 2g − 1, 2g
  FView<double, 2> rwrk;   // (2, 2 ng) work: the charge and dipole sums of every vector
  int ng = 0;              // vectors
  int ncols = 0;           // columns of PHG filled (2 ng)
  int noff = 0;            // vectors of FG before the first of these
};

// What the accumulator adds to. ERECIP is the reciprocal energy of the evaluation.
struct ReciprocalOutputs {
  FView<double, 2> fcm;    // molecular second-derivative matrix
  FView<double, 1> drec;   // reciprocal-sum site derivatives
  FView<double, 1> dsix;   // per-site vector: forces, then torques
  FView<double, 2> fcs;    // site second-derivative matrix
  double& erecip;
};

// Reciprocal-space Ewald sum of one evaluation of the request's crystal: builds the vectors
// inside the cut-off, their weights and the site phases, and calls the request's reciprocal
// accumulator (rcbk): once, or for a large crystal once per group of layers (its sums are sums
// over the vectors). ERECIP is set to 0 on entry. A box of more than kMaxRecip index triples stops the run with its
// message; a failed allocation of the lists stops it with the allocation report.
// WORKSPACE holds every table the sum and the accumulator write.
void recip(FView<double, 1> drec, FView<double, 1> dsix, FView<double, 2> fcm, FView<double, 2> fcs,
           double& erecip, const EnergyRequest& request, ReciprocalWorkspace& workspace);

// The term of the sum at G = 0 of a cell whose charges do not sum to zero: the energy of the
// uniform background that neutralises the cell's charge Q, E_b = −π Q² / (2 V η²) in the units
// of ERECIP (what the weight ½ F (|G|²) Q² leaves at G → 0 once its divergent part, the
// background's interaction with the charges, is taken out). Without it the Ewald energy of such a
// cell moves with η, that is with how ACCM splits the sum. The request's crystal gives V, its
// multipole sets the charges. Each site's
// share of 2 E_b (its charge times the background's potential) goes to block 1 of the per-site
// energies of the request's record, and with strains (MODE >= 2, ORDER >= 1) E_b is added to
// ERECIP, whose volume terms give the strain derivatives of E_b ∝ 1/V. Nothing for a neutral cell.
void neutralising_background(const EnergyRequest& request, double& erecip);

// Ewald weights of the kept vectors (x = |G|²/4η², C = π/(Vη²)): FG(g, 1) = F = 2C e^{-x}/x;
// with LEVEL >= 2 FG(g, 2) = 2 dF/d|G|²; with LEVEL 3 FG(g, 3) = 4 d²F/d(|G|²)². Derivative
// order 0 or MODE 1 fill column 1 only, order 1 with MODE >= 2 columns 1 and 2, order 2 or more
// with MODE >= 2 all three. The LEVEL columns are cleared first. QUARTER_INV_ETA2 is 1/4η² of
// the run's η, PI_OVER_V_ETA2 is C of the cell summed (ewald_volume_constant).
void rxcal(FView<double, 2> fg, FView<double, 1> gsqk, int order, int mode, int ng, int level,
           double quarter_inv_eta2, double pi_over_v_eta2);

// Products of the components of the kept vectors in strain order: GGP(g, 1..6) = Gx², Gy², Gz²,
// Gy·Gz, Gz·Gx, Gx·Gy.
void wcal(FView<double, 2> gcmp, FView<double, 2> ggp, int ng);

// The stage's accumulator: per-site Ewald energies (engy blocks 1 to 3 of the request's record),
// ERECIP, the site, orientation and strain first derivatives, and the second derivatives: the
// site blocks (through rcal3), the strain block of FCS, and straight into FCM every molecular
// block the assembly does not form from the site blocks (those in which a rotation turns the
// dipoles, and those that mix translations or rotations with strains).
void rcbk(const ReciprocalVectors& vectors, const ReciprocalOutputs& out, const EnergyRequest& request,
          ReciprocalWorkspace& workspace);

// Site-pair blocks of the reciprocal energy, ∂²E/∂r_i∂r_j = Σ_G F G Gᵀ Re(z_i z_j*), z_i = (q_i +
// i G·μ_i) e^{iG·r_i}, for every pair of rows i < j of PHG: the six upper entries of the block
// of the two sites (rows of the lower slot; the completion forms the diagonal blocks from the
// blocks between sites). MULTIPOLES row 1 holds the charges and DPDGCM the products B_k·μ, both
// by PHG row. SITMAP, the evaluation's site map, gives the slot of every site. WORKSPACE gives
// the packed order (phasrw) and takes the work tables.
void rcal3(FView<double, 2> multipoles, FView<double, 2> dpdgcm, FView<double, 2> fcs,
           FView<double, 2> fg, FView<int, 2> ihklc, FView<double, 2> ggp, FView<double, 2> phg,
           int ng, int nbas, int noff, const SiteMap& sitmap, ReciprocalWorkspace& workspace);

}  // namespace kalmort
