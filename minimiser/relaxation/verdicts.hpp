// minimiser/relaxation/verdicts.hpp — what a stage says of the structure it ends at: whether its
// second derivatives have a direction of negative curvature beyond the motions that cost no
// energy (a saddle point, which a relaxation that keeps the symmetry of its start can converge
// to), whether the structure whose phonons it printed is a stationary point, and the advice
// that leads from a saddle point to the structure of lower energy below it.
#pragma once

#include <vector>

#include "crystal/relaxation_variables.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/symmetry_projection.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

// The curvature of the final second derivatives of a relaxation without symmetry tables, over
// the variables the minimiser relaxed (the free motions held by their springs, the molecules
// held fixed taken out).
struct CurvatureJudgement {
  bool judged = false;
  int negatives = 0;              // eigenvalues below kNegativeCurvatureThreshold
  double lowest = 0.0;            // the lowest of them
  std::vector<double> soft_mode;  // its unit eigenvector over the M variables (empty: none)
};

// The curvature of the leading N × N block of H (M × M, leading dimension M), which is read
// only. A positive definite block (a Cholesky factor exists) has none; otherwise its eigenvalues
// are found. A block too large for the copies this takes is not judged.
CurvatureJudgement judge_curvature(FView<double, 2> h, int n, int m);

// Whether a structure is a stationary point of its molecules (the phonons are those of a
// crystal at rest only there), by the relaxation's own convergence test at constant cell: the
// Newton step of the molecular second derivatives H and gradient G, its largest component below
// LIMI or its product with the gradient below LIMG, or every component within the TOLERANCE of
// its variable (the residual that the digits of a symmetric crystal leave). The crystal's
// uniform translation and the turns that move nothing are free motions, never a residual.
struct StationaryJudgement {
  bool judged = false;
  bool stationary = true;
  int variable = 0;                // the variable of the largest step (0: none)
  double step = 0.0;               // that step, in the variable's unit
  bool curvature_positive = true;  // false: a force along a direction without curvature
};
StationaryJudgement judge_stationary(const RunModel& model, const RelaxationVariables& variables, FView<double, 2> h,
                                     FView<double, 1> g, const ConvergenceLimits& limits, const StepTolerance& tolerance);

// A representation (other than the totally symmetric one) whose projected block has negative
// curvature at the end of a symmetry-adapted relaxation: its number in the report
// ("EIGENVALUES FOR REPRESENTATION"), its number in the character table VESTROMAL lists and asks
// about (the two differ after a pair of complex-conjugate representations, which the interface
// file holds as one), its eigenvalues below kNegativeCurvatureThreshold and the lowest.
struct NegativeRepresentation {
  int representation = 0;
  int table_number = 0;
  int count = 0;
  double lowest = 0.0;
};
// From the eigenvalues VALUES that the projection left at the blocks' columns, lowest first.
std::vector<NegativeRepresentation> negative_representations(const InterfaceTables& tables, FView<double, 1> values,
                                                             bool constant_volume);

// The warning of a symmetry-adapted relaxation that converged on a symmetric saddle point: NNEG
// eigenvalues below −1e-6 outside the symmetric coordinates, in REPRESENTATIONS, and the route
// that reaches the lower structure (the symmetry reduction that makes them symmetric, with
// SEIG). Screen and report.
void warn_symmetric_saddle(const std::vector<NegativeRepresentation>& representations, int nneg);

// The warning of a relaxation without symmetry tables whose final second derivatives have
// negative curvature (JUDGED), with the route that reaches the lower structure: a start
// displaced along the softest direction, which the report gives as LATT vectors and BASI
// coordinates of the directive file. MODE is the relaxation mode (strains in 2 and 4).
void warn_plain_saddle(const RunModel& model, const RunSettings& settings, const AnisotropyAxes& coanis,
                       const StageStart& start, const CurvatureJudgement& judged, int mode);

// The warning that the structure whose phonons were printed is no stationary point, after a
// relaxation that ended with OUTCOME (a RelaxationOutcomeCode).
void warn_not_stationary(const RunModel& model, const RelaxationVariables& variables, const StationaryJudgement& judged,
                         int outcome);

// SEIG 1 at a structure whose totally symmetric block has no negative eigenvalue: the search
// has nothing to follow. NNEG: negative eigenvalues outside that block.
void note_nothing_to_search(int nneg);

// SEIG given to a stage without symmetry tables: it has no coordinates to search.
void note_search_not_run();

}  // namespace kalmort
