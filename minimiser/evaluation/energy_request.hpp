// minimiser/evaluation/energy_request.hpp — what one evaluation of the lattice energy needs:
// the request (what to compute and how to lay it out, and the steps a caller replaces), and the
// arrays the evaluation fills.
//
// Every caller of the energy driver (the relaxation stage, the numerical second derivatives, the
// induction iteration, phonons, the void scan) fills one EnergyRequest and hands it down; the
// lattice sums, the pair sum and the bonded terms take the derivative order, the variable set,
// the site layout and the print choices from it and from nowhere else. A caller that evaluates
// on behalf of another (frcdif for the stage) copies the request it was given and changes what
// it must (the order, the print flags).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "crystal/crystal.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/relaxation_variables.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/bonded_accumulators.hpp"
#include "farray.hpp"

namespace kalmort {

struct EnergyRequest;
struct RunSettings;
struct EvaluationWorkspace;
struct EvaluationRecord;
struct ReciprocalWorkspace;
struct ReciprocalVectors;
struct ReciprocalOutputs;
struct PairBatchWorkspace;

// The steps of an evaluation a caller may replace. The energy driver calls the sums' own
// accumulators (rcbk, persct, thbvbk, thbvbs, torvbs, torvbk) and its own completion steps
// (wtwof, symtwo, frcsym; lattice_sums/site_matrix_completion.hpp) unless the request names
// others: the Ewald field hands the reciprocal sum an accumulator of its own, and a test may
// hand completion steps that damage the matrix.

// Reciprocal-space accumulator, called by `recip` once per evaluation (or once per group of
// layers of a large crystal) with the kept vectors of the sum, their weights and the site
// phases, the arrays it adds to (both lattice_sums/reciprocal_sum.hpp), the request, and the
// sum's workspace with the packed order of the phase rows.
using RecipAccumulator = void (*)(const ReciprocalVectors& vectors, const ReciprocalOutputs& out,
                                  const EnergyRequest& request, ReciprocalWorkspace& workspace);
// Completion of the site-pair and site–strain blocks after the real-space passes (`wtwof`):
// (FCS, request, NSITE).
using SiteBlockCompletion = void (*)(FView<double, 2> fcs, const EnergyRequest& request, int nsite);
// Symmetrisation of the self blocks after the pair sum (`symtwo`), second derivatives only:
// (FCS, NSITE).
using SelfBlockCompletion = void (*)(FView<double, 2> fcs, int nsite);
// Completion of the strain derivatives and of the site and strain blocks after the bonded
// terms (`frcsym`): (FCS, DREC, DSITE, DEXTRA, ERECIP, request, NSITE).
using StrainCompletion = void (*)(FView<double, 2> fcs, FView<double, 1> drec,
                                  FView<double, 1> dsite, FView<double, 1> dextra, double erecip,
                                  const EnergyRequest& request, int nsite);

struct EnergyOutputs;

// One evaluation of the lattice energy of CRYSTAL with the arguments of the energy driver.
using EnergyEvaluation = std::function<void(const Crystal& crystal, FView<int, 2> list2, FView<int, 2> list3,
                                            FView<int, 2> list4, const EnergyRequest& request, EnergyOutputs& out)>;

// The completion of the site-layout matrix, one value: its three steps in the order the driver
// takes them.
struct CompletionSteps {
  SiteBlockCompletion wtwof = nullptr;   // after the real-space passes
  SelfBlockCompletion symtwo = nullptr;  // after the pair sum
  StrainCompletion frcsym = nullptr;     // after the bonded terms
};

// Term mask bits: bit k − 1 switches term k. Term 6 (pair sum and induction) is on when the
// mask divided by 32 is exactly 1.
inline constexpr int kTermEwald = 1;         // Ewald sums of charges and dipoles
inline constexpr int kTermShortRange = 2;    // repulsion–dispersion (and anisotropic) potentials
inline constexpr int kTermThreeBody = 4;     // bond angles
inline constexpr int kTermTorsion = 8;       // torsions
inline constexpr int kTermEllipsoid = 16;    // ellipsoid sites
inline constexpr int kTermPairSum = 32;      // multipole pair sum and induction
inline constexpr int kAllTerms = 63;         // a relaxation of an ionic crystal
inline constexpr int kNonIonicTerms = 62;    // NOIO: every term but the Ewald sums

// One evaluation of the lattice energy.
struct EnergyRequest {
  // Derivative order: 0 energy only, 1 with the gradient, 2 or more with the second
  // derivatives as well.
  int order = 0;
  // Variable set (MODE): 1 molecular variables, 2 molecular variables and the six strains,
  // 3 strains only.
  int mode = 1;
  // Term mask (ITERM), the kTerm bits above.
  int terms = kAllTerms;
  // Atoms held fixed (FIX). Every basis atom is a site of the layout, held or not: every pair
  // enters the energy, the fields, the induced dipoles and the strain derivatives as in the free
  // crystal, while the molecules the held atoms make up are no variables: their gradient entries
  // and their rows and columns of FCM are left empty (RelaxationVariables says which rows, and
  // where the springs go).
  bool held_atoms = false;
  // The relaxation variables of the stage the evaluation is made for (its rows, held rows and
  // springs), built once per stage; null for an evaluation made outside a stage, whose variables
  // follow from the layout above (variables_of, lattice_sums/assembly.hpp).
  const RelaxationVariables* variables = nullptr;
  // First-or-final (PRTCYC): the first cycle of a calculation or its final evaluation. The
  // set-up time is taken, the contact pass may run and the matrix may be printed then.
  bool first_or_final = false;
  // Print the summation ranges (PRTRNG, on the first cycle) and the pair sum's tables.
  bool print_ranges = false;
  // Force-constant matrix and gradient print (the thousands digit of the VARN print level):
  // 1 the matrix on first-or-final evaluations, 2 always; 3 the gradient on first-or-final
  // evaluations, 4 always; 0 neither (the DUMP level still applies).
  int matrix_print = 0;
  // No contact pass and no contact bookkeeping (NOCONT), as for displaced evaluations.
  bool no_contacts = false;
  // Whether structures near this one are evaluated after it (the steps of a relaxation,
  // displaced structures, a scan or a search): the real-space sum's pair list then keeps room
  // for the moves. Without, it holds the pairs within the cut-offs alone and any move builds it
  // again; the sums are the same either way.
  bool structure_moves = true;
  // The relaxation cycle the evaluation belongs to (0 the first of a calculation that read
  // its settings): the summation ranges print at 0, the contact modes count cycles from it.
  int cycle = 0;
  // The volume of the cell the calculation started from (cubic lattice units; 0 outside a
  // calculation): a cell that has shrunk far below it and can no longer be summed is named a
  // collapsed crystal.
  double start_volume = 0.0;
  // Rigid molecules: a bonded pair inside a molecule keeps its separation, so its short-range
  // terms are constant and left out.
  bool rigid_molecules = true;
  // The completion of the site-layout matrix: null for the evaluation's own
  // (kSiteMatrixCompletion, lattice_sums/site_matrix_completion.hpp).
  const CompletionSteps* completion = nullptr;
  // The accumulator the reciprocal sum hands its tables to: null for the evaluation's own
  // (rcbk, the energy and its derivatives).
  RecipAccumulator recip_accumulator = nullptr;
  // The structure evaluated: the energy driver points it at the crystal it was given before it
  // hands the request to the sums; a caller of a single sum points it at its own crystal.
  const Crystal* crystal = nullptr;
  // The run's model and settings the evaluation reads (never writes): the stage's request
  // points them at the run's own; a test that hands a request to a sum points them at its own.
  const RunModel* model = nullptr;
  const RunSettings* settings = nullptr;
  // The scratch and first-use tables of the evaluation (lattice_sums/evaluation_workspace.hpp);
  // without one the energy driver uses a workspace of its own for this evaluation.
  EvaluationWorkspace* workspace = nullptr;
  // The record of this evaluation (evaluation/evaluation_record.hpp), the workspace's own: the
  // energy driver points it there before it hands the request to the sums.
  EvaluationRecord* record = nullptr;
  // One matrix serves as FCS and FCM (a crystal of free ions only, each its own molecule, see
  // EnergyOutputs): the energy driver sets it when the caller hands it the same matrix twice.
  // The sums then write no site–strain entries of the site layout, whose place the molecular
  // translation–strain entries take.
  bool one_matrix = false;
  // The species multipole sets the sums use: the run's, unless the induction iteration hands
  // its own with the induced dipoles added.
  SpeciesMomentSets moments;
  // The size (bytes) above which the reciprocal sum builds the phase table of its kept vectors
  // and hands it to the accumulator a group of layers at a time; 0 for the sum's own sizes
  // (256 kB, 4 MB with second derivatives). A test sets it to make a small crystal take the
  // grouped path.
  long phase_table_bytes = 0;
  // A model of the energy driver that evaluates in its place (evaluate_structure): the stage's
  // own, which a test sets to model the fields and energies of a crystal; null or empty for the
  // energy driver.
  const EnergyEvaluation* replacement = nullptr;
};

// The crystal REQUEST evaluates. A sum handed a request without one stops rather than read a
// structure nobody gave.
inline const Crystal& crystal_of(const EnergyRequest& request) {
  if (request.crystal == nullptr) {
    std::fputs(" ERROR - a lattice sum ran without the crystal it is for\n", stderr);
    std::abort();
  }
  return *request.crystal;
}

// The model REQUEST evaluates with; the same stop without one.
inline const RunModel& model_of(const EnergyRequest& request) {
  if (request.model == nullptr) {
    std::fputs(" ERROR - a lattice sum ran without the model of its run\n", stderr);
    std::abort();
  }
  return *request.model;
}

// The run settings REQUEST evaluates with; the same stop without them.
inline const RunSettings& settings_of(const EnergyRequest& request) {
  if (request.settings == nullptr) {
    std::fputs(" ERROR - a lattice sum ran without the settings of its run\n", stderr);
    std::abort();
  }
  return *request.settings;
}

// The workspace REQUEST carries; the same stop without one.
inline EvaluationWorkspace& workspace_of(const EnergyRequest& request) {
  if (request.workspace == nullptr) {
    std::fputs(" ERROR - a lattice sum ran without the workspace of its evaluation\n", stderr);
    std::abort();
  }
  return *request.workspace;
}

// The record REQUEST carries; the same stop without one.
inline EvaluationRecord& record_of(const EnergyRequest& request) {
  if (request.record == nullptr) {
    std::fputs(" ERROR - a lattice sum ran without the record of its evaluation\n", stderr);
    std::abort();
  }
  return *request.record;
}

// Where the evaluation leaves its results: views of arrays the caller owns, with the lengths
// the caller allocated. Layouts (NSITE sites, the free sites under the free-site layout):
//   site layout, LSITE = 3·NSITE + 6: FCS (LSITE × LSITE), DREC, DSITE, DPAIR, DEXTRA, DAUX;
//     the strains at nsind(1..6);
//   six-per-site layout, LSIX = 6·NSITE + 6: DSIX (translations, orientations, strains);
//   molecular layout, NVAR = 6·molecules − 3·free ions + 6: FCM (NVAR × NVAR), GRAD.
// At order 0 no array is touched and FCS, FCM may be one-word dummies; at order 1 FCS and FCM
// are not touched.
// When every molecule is a single free atom numbered as its atom and every site is free, the
// two layouts are one (three per site, then the strains) and the caller may hand one matrix as
// both FCS and FCM (`one_matrix_layout`): the site blocks are then the translation blocks
// themselves, and half the memory of a large crystal's second derivatives is saved.
struct EnergyOutputs {
  FView<double, 2> fcs;     // site-layout second derivatives
  FView<double, 2> fcm;     // molecular second derivatives (force-constant matrix)
  FView<double, 1> drec;    // reciprocal-sum site derivatives; after the assembly the totals
  FView<double, 1> grad;    // molecular gradient
  FView<double, 1> dsite;   // real-space and bonded site derivatives
  FView<double, 1> dpair;   // multipole pair-sum site derivatives
  FView<double, 1> dextra;  // further site derivatives (electrostatic real-space, pair sum)
  FView<double, 1> dsix;    // six-per-site derivatives
  FView<double, 1> daux;    // the site fields u = ∂E/∂μ (minus the field; order 1 or more): the
                            // Ewald field of the charges and dipoles under induction, and the
                            // pair sum's fields of the higher multipoles
  int lsite = 0;            // LSITE, the leading dimension of FCS
  int nvar = 0;             // NVAR, the leading dimension of FCM
  int lsix = 0;             // LSIX
  double etot = 0.0;        // total energy, 7.1998792/L eV (GRAD and FCM are half its derivatives)
};

}  // namespace kalmort
