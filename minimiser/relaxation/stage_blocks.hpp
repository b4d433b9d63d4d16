// minimiser/relaxation/stage_blocks.hpp — the blocks of the calculation stage: run control,
// the minimiser's update counters and line-search state, the starting structure and the
// reference structure of the relaxation step. The settings the directive loop gives defaults
// (acrlx, wupd, wdump, rest, route) are the run's `RunSettings` (run_settings/stage_settings.hpp),
// which the stage refers to.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/crystal.hpp"
#include "crystal/molecule_axes.hpp"  // AnisotropyAxes: the site axes the step turns
#include "crystal/relaxation_variables.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "logical.hpp"
#include "matrix.hpp"
#include "potentials/potential_blocks.hpp"  // kMaxPotentials
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// Run control of the stage (`itcntl`). Start-up values are zero except the route word.
struct StageControl {
  double limit_as_read = 0.0;        // words 1-2: LIMI or LIMG as read, before conversion
  int mode = 0;                      // word 3: relaxation mode: 0 none chosen, 1 constant volume,
                                     //   2 constant pressure, 3 FIX at constant volume, 4 FIX at
                                     //   constant pressure
  int cycle_limit = 0;               // word 4: MAXI; 0 means no relaxation
  int word5 = 0;                     // word 5: not used by the stage
  int word6 = 0;                     // word 6: not used by the stage
  std::string route_word = "PROP";   // word 7: the route the directive loop compares with
  int loop_state = 0;                // word 8: 1 relaxing, 2 final pass, 3 finished
  int cycle = 0;                     // word 9: relaxation cycles done
  int word10 = 3;                    // word 10: the constant 3
  int order = 0;                     // word 11: derivative order of the next evaluation
                                     //   (0 energy, 1 gradient, 2 or 3 second derivatives)
  int gradient_column = 0;           // word 12: column of the gradient arrays the next
                                     //   evaluation fills (1 or 2)

  // FIX: the atoms held fixed stay where they are (modes 3 and 4).
  bool atoms_held() const { return mode >= 3; }
  // The cell is held (modes 1 and 3): the strains are no variables.
  bool constant_volume() const { return mode == 1 || mode == 3; }

  // Whether the relaxation has used up its cycles: the cycle count has reached MAXI. With MAXI 0
  // the first pass of a stage is its last.
  bool cycle_limit_reached() const { return cycle_limit > 0 ? cycle >= cycle_limit : cycle == cycle_limit; }
};

// Inverse-Hessian bookkeeping of the minimiser (the counters and requests of `wupd`).
struct HessianUpdates {
  int update_count = 0;                // inverse-Hessian updates since the last Hessian
  int negcurv_count = 0;               // negative-curvature events since the last accepted step
  int request_maxu = shared::kFalse;   // request 1: new Hessian, MAXU updates reached
  int request_wcal = shared::kFalse;   // request 2: new Hessian, a WCAL condition was met
  int request_search = shared::kFalse; // request 3: new Hessian after the eigenvector search
};

// Sizes and start state of the minimiser (`mstmi`).
struct MinimiserSizes {
  int ikind_start = 0;  // word 1: the state IKIND restarts from
  int lda = 0;          // word 2: leading dimension of the inverse Hessian W
  int word3 = 0;        // word 3: not read by the minimiser
  int nvar = 0;         // word 4: number of active variables
  int word5 = 0;        // word 5: not read by the minimiser
};

// Line-search state kept between minimiser calls (`mstsav`). Every field is set before read.
struct LineSearchState {
  double gd1 = 0.0;                    // directional derivative G1·DEL at the line start
  double gd3 = 0.0;                    // directional derivative at the second stored point
  double gd4 = 0.0;                    // directional derivative at the third stored point
  double alpha2 = 0.0;                 // step length of the current trial point (× DEL)
  double alpha3 = 0.0;                 // step length of the second stored point
  double alpha4 = 0.0;                 // step length of the third stored point
  double alpham = 0.0;                 // largest step length allowed on this line
  int negcurv = shared::kFalse;        // negative curvature met on this line
  int gd_positive = shared::kFalse;    // the quasi-Newton direction was not downhill
  int interpolations = 0;              // interpolation steps on this line
};

// Outcomes of the relaxation (`cexit`), as the summary file records them. The values are those
// the file's readers know.
enum RelaxationOutcomeCode : int {
  kNoMinimisation = 0,               // no relaxation ended the stage (MAXI 0, an evaluation)
  kConvergedOnDisplacements = 1,     // valid: the largest step component below LIMI
  kConvergedOnGradients = 2,         // valid: the gradient along the step below LIMG
  kPersistentNegativeCurvature = 3,  // invalid: persistent negative curvature
  kAtomsTooClose = 4,                // invalid: two sites closer than allowed (the run stops)
  kCycleLimit = 5,                   // invalid: MAXI cycles reached
  kChargedCell = 6,                  // invalid: a charged unit cell, refused before its first cycle
  kFullGradientNotConverged = 7,     // invalid: converged in the symmetry-adapted coordinates only
};

// Whether OUTCOME is a converged relaxation.
inline bool converged_outcome(int outcome) {
  return outcome == kConvergedOnDisplacements || outcome == kConvergedOnGradients;
}

// Outcome of the relaxation (`cexit`), a RelaxationOutcomeCode.
struct RelaxationOutcome {
  int outcome = kNoMinimisation;
};

// Print switches of the stage (`varctl`, 13 words).
struct StagePrintSwitches {
  int word5 = 0;            // word 5: set by the directive loop
  int varn_units = 0;       // word 7: units digit of the VARN print level (per-cycle print-out)
  int varn_tens = 0;        // word 8: tens digit (mechanical properties)
  int varn_hundreds = 0;    // word 9: hundreds digit
  int varn_thousands = 0;   // word 10: thousands digit (force-constant matrix and gradient)
  int varn_high = 0;        // word 11: the level divided by 10000
};

// Parameters of the eigenvector search (`eigsh`, SEIG with a level of 2 or more).
struct EigenvectorSearchSettings {
  double lower = -1.0;      // lower displacement
  double upper = 1.0;       // upper displacement
  int steps = 20;           // number of steps of the scan
  int first_rep = 0;        // first representation searched
  int last_rep = 0;         // last representation searched
  int first_vector = 1;     // first eigenvector
  int last_vector = 0;      // last eigenvector (SEIG 2 or more)
};

// Settings-block values read and kept without effect on this program.
struct InertSettings {
  double tidy = 60.0;       // TIDY
  int video_every = 0;      // VIDE: video-frame interval in cycles
};

// The structure at the start of a stage (`start`), compared with the final one by the
// end-of-run report.
struct StageStart {
  FTable<double, 3, 3> vectors;                        // lattice vectors, column k = vector k
  FTable<double, 3, 3, kMaxMolecules> axes;            // axis matrix of every molecule
  FTable<double, 3, kMaxCentres> centres;              // centre of every molecule or ion
  FTable<double, 3, 3> reciprocal;                     // reciprocal vectors (no 2π)
  double volume = 0.0;                                 // reduced cell volume
};

// The reference structure of the current search line (`relsav`): every trial point of a line
// is placed from it with the total step length, never by increments.
struct LineReference {
  FTable<double, 3, kMaxCentres> centres;           // molecule and ion centres
  FTable<double, 3, 3> vectors;                     // cell vectors, column k = vector k
  FTable<double, 3, 3, kMaxMolecules> axes;         // axis matrix of every rotating molecule
  FTable<double, 3, 3, kMaxBasis> aniso_axes;       // anisotropic-repulsion axes of every site
};

// A trial point of the current search line, placed from the line start: the structure the next
// evaluation of the stage is made at, and the strains e1..e6 that placing it applied (modes 2
// and 4). It stays apart from the run's blocks, which keep the line start, until the minimiser
// accepts the point or the line ends there.
struct LineTrial {
  Crystal crystal;
  std::array<double, 6> strain{};
  bool strained = false;
};

// Energies of the last stage kept for a stage that only reports (`varsav`): the first energy,
// the final one and the negative-eigenvalue count of the symmetry projection (without symmetry
// tables, of the final second derivatives, when the stage judged them).
struct StageEnergies {
  double e0 = 0.0;
  double etot = 0.0;
  int nneg = 0;
  bool curvature_judged = false;  // a stage without symmetry tables judged its final curvature
  int update_flag = 0;  // the minimiser's update flag as the stage last held it
  int evaluations = 0;  // energy evaluations of the last stage
  // Elements the last stage's two second-derivative matrices (HSITE, HMOL) held at its end: one
  // each when no pass needed them.
  long matrix_elements = 0;
};

// Results kept for the property route (`prop`).
struct PropertyResults {
  double energy = 0.0;                     // word 1: ETOT of the last evaluation
  FTable<double, 6, 6> stiffness;          // words 2-37: elastic stiffness C(i, j), GPa
  int stiffness_valid = shared::kFalse;    // the stiffness was computed in the current stage
};

// The internal-relaxation correction of the elastic constants (`stran` words 49-84): the
// strain–strain part that the relaxation of molecules and ions removes, energy-driver units.
struct RelaxationCorrection {
  FTable<double, 6, 6> correction;
};

// The state of the calculation stages of one run: what STAR's stage sets up, the minimiser
// carries from cycle to cycle, and a later STAR without a settings block continues from (the
// run control, the minimiser's counters, the energies of the last stage). The run owns one
// and hands it by reference to the routines of the stage; two runs in one process do not share
// it. About 3 MB: held on the heap by its owner.
struct Stage {
  Stage(RunSettings& run_settings, InterfaceTables& interface_tables, AnisotropyAxes& site_axes,
        RunModel& run_model)
      : settings(run_settings), tables(interface_tables), coanis(site_axes), model(run_model) {}

  RunSettings& settings;    // the run's settings, owned beside the stage by the run
  InterfaceTables& tables;  // the run's interface-file tables, owned beside the stage by the run
  AnisotropyAxes& coanis;   // the run's anisotropic sites and their axes, owned by the run
  RunModel& model;          // the run's model, owned beside the stage by the run
  StageControl itcntl;
  HessianUpdates hessian_updates;
  MinimiserSizes mstmi;
  LineSearchState mstsav;
  // What the minimiser's matrix W holds while the stage has it factorised rather than inverted:
  // the Newton direction of a set-up call needs only W·G1, a solve with the factor. The stage
  // forms the inverse itself only when later passes go on updating W (`settle_inverse_hessian`).
  shared::FactoredInverse inverse_hessian;
  RelaxationOutcome cexit;
  int cstiff = shared::kTrue;  // rigid molecules (`cstiff`); FLOP would clear it
  StagePrintSwitches varctl;
  EigenvectorSearchSettings eigsh;
  InertSettings setplx;
  StageStart start;
  // Copy of the atom records of the basis at the start of a stage.
  AtomRecords<kMaxBasis> atoms_original_store;
  LineReference relsav;
  // The trial point the line search has placed and not yet accepted; empty while the run's
  // structure is the one the next evaluation is made at.
  std::optional<LineTrial> line_trial;
  // Line-start copy of the induced moments (`qindtmp`): every trial point of a search line
  // starts the induction iteration from the moments of the line start.
  FTable<double, 25, kMaxBasis> qindtmp;
  AtomDipoles line_start_dipoles;  // the atoms' induced dipoles at the line start
  // The induced moments the stage's induction iterations leave (`qind`, `eeind`, `lindguess`):
  // each iteration starts from those of the one before.
  InducedMoments induced_moments;
  StageEnergies varsav;
  PropertyResults prop;
  RelaxationCorrection stran;
  // The last range end the calculation set-up wrote into each potential number (the cut-off
  // stretch), so that a later stage does not take its own stretch for a range end of the input.
  FTable<double, kMaxPotentials> stretched_end;
  // The relaxation variables of the stage that runs (its rows, the held molecules' rows and the
  // springs), built once as it starts and named by every request it makes.
  std::optional<RelaxationVariables> variables;
  // Scratch and first-use tables of the stage's evaluations, handed down with every request the
  // stage makes.
  std::unique_ptr<EvaluationWorkspace> workspace = std::make_unique<EvaluationWorkspace>();
  // A model of the energy driver that the stage's evaluations make in its place (a test's;
  // replace_energy_evaluation): every request the stage makes names it. Empty: the driver.
  EnergyEvaluation replacement_evaluation;

  AtomRecord& atoms_original(int i) { return record_of(atoms_original_store, i); }
};

}  // namespace kalmort
