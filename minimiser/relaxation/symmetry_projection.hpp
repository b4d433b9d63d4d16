// minimiser/relaxation/symmetry_projection.hpp — symmetry-adapted coordinates of a
// symmetry-adapted run (SYMM): the rigid-body variables (molecular translations, rotations,
// cell strains) combined into functions of each irreducible representation of the space group
// (`projct`), the second-derivative matrix projected on each representation and diagonalised,
// the totally symmetric part handed to the minimiser, and its step mapped back to the full
// variables (`prodel`).
//
// The functions of representation r fill a block of F4(r)·c(r) consecutive columns of the
// basis TMAT (F4 the representation's functions counted for one row of it, c = 2 for a pair of
// complex-conjugate representations treated as one, else 1); the blocks follow each other in
// the order of the representations. Inside a block come the translations, then the rotations,
// then the strains. Every routine reads the run's interface-file TABLES.
#pragma once

#include <vector>

#include "crystal/relaxation_variables.hpp"
#include "farray.hpp"
#include "input/input_blocks.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

struct RunModel;

// An eigenvalue of the second derivatives below this (energy units over the squared units of the
// variables) is a direction of negative curvature: outside the totally symmetric representation
// it means that a structure of lower symmetry has a lower energy. The projection counts its
// negative eigenvalues by it (NNEG), and the verdicts on the structure a stage ends at judge by it.
inline constexpr double kNegativeCurvatureThreshold = -1.0e-6;

// The index ITS of the totally symmetric representation. A value outside the representations
// of the file stops the run with a message (the tables could not be used).
int totally_symmetric_representation(const InterfaceTables& tables);

// Number of totally symmetric coordinates: all of them (F4(ITS)), or without the strains
// (F1(ITS)) for a relaxation at constant volume.
int symmetric_coordinate_count(const InterfaceTables& tables, bool with_strains);

// S: the largest block of the projection, the leading dimension of the projected matrices.
int projection_block_size(const InterfaceTables& tables);

// First column of the block of representation r.
int block_first_column(const InterfaceTables& tables, int r);

// Functions of representation r that are variables of the relaxation: F4(r), or F1(r) at
// constant volume, where the strains are not varied. The block's active columns are this
// count times c(r).
int active_functions(const InterfaceTables& tables, int r, bool constant_volume);

// c(r): 2 for a complex-conjugate pair treated as one representation, 1 otherwise.
int representation_kind(const InterfaceTables& tables, int r);

// The interface file's tables against the crystal, before any column is filled: every block
// fits in S columns, the blocks together in the M variables, the functions each
// representation's counts imply fill its block exactly, every molecule an orbit reaches
// exists, and every function value read lies inside its store. A mismatch stops the run with
// a message naming the representation (or the molecule centre).
void check_symmetry_tables(const RunModel& model, const InterfaceTables& tables, int m, int s);

// Under FIX the symmetry-adapted relaxation holds a molecule only with every molecule the
// symmetry makes its image (the set of one inequivalent centre of TABLES): a FIX that holds part
// of such a set, whose held molecule the symmetric coordinates would move with its images, stops
// the run with a message that names FIX and SYMM, before the calculation.
void check_held_orbits(const InterfaceTables& tables, const RelaxationVariables& variables);

// One projection. A (M × M) and G (M) the second derivatives and gradient over the full
// variables of MODEL's molecules (their counts place the rotation rows); TMAT (M × M) the
// symmetry-adapted functions, one per column, without the rows of the molecules VARIABLES hold
// fixed (under FIX a function of held molecules is an empty column: its eigenvalue is 0, and in
// the totally symmetric block it takes a unit curvature and no step); WORK (M × S), BLOCK
// (S × S), VECTORS (S × M) and VALUES (M) the product work, the projected block of one
// representation, the eigenvectors of every block in its columns and the eigenvalues in
// ascending order at the block's columns; HSYM (T × T) and GSYM the totally symmetric second
// derivatives (or, below derivative order 2, the minimiser's inverse Hessian, left as it is) and
// gradient. K returns the first column of the totally symmetric block, NNEG the eigenvalues
// below −1e-6 outside it (one per complex pair). MODE 1 or 3 is constant volume; PRINT writes
// the eigenvalues of every block built.
//
// Below derivative order 2 only the totally symmetric block is rebuilt; the others keep their
// columns, eigenvectors and eigenvalues from the last call with second derivatives.
void projct(const RunModel& model, const InterfaceTables& tables, const RelaxationVariables& variables, FView<double, 2> a,
            FView<double, 1> g, FView<double, 2> tmat, FView<double, 2> work, FView<double, 2> block, FView<double, 2> vectors,
            FView<double, 1> values, FView<double, 2> hsym, FView<double, 1> gsym, int m, int t, int order, int& k, int& nneg,
            int mode, bool print);

// The step of the totally symmetric coordinates DELSYM as a step of the full variables DEL
// (1..M): the sum of the totally symmetric functions (columns K onward, F4(ITS) of them)
// weighted by the step's components. T is not read.
void prodel(const InterfaceTables& tables, FView<double, 1> delsym, FView<double, 1> del, FView<double, 2> tmat, int m,
            int t, int k);

// How far a symmetric structure may lie from its symmetry, per relaxation variable: a crystal
// taken as symmetric is so only to the precision of its published positions (a rigid molecule
// on a threefold axis is threefold only to its coordinates' digits), and a residual of the full
// gradient that asks for no larger step is theirs. The tolerance is one displacement of the
// atoms, kSymmetricSiteTolerance (the tolerance of the interface file's site check), which each
// kind of variable takes in its own unit: a translation in lattice units; a turn of molecule m
// the angle (radians) that moves its farthest atom that far; a strain the one that moves the
// farthest corner of the cell that far. Empty: no tolerance (every row 0).
struct StepTolerance {
  std::vector<double> row;  // row[i - 1] for variable i
  double of(int i) const { return i >= 1 && static_cast<std::size_t>(i) <= row.size() ? row[static_cast<std::size_t>(i - 1)] : 0.0; }
};
StepTolerance symmetric_site_tolerance(const RunModel& model, const RelaxationVariables& variables);

// What the full gradient of the relaxation variables says once the symmetry-adapted coordinates
// have converged. At a structure that has the symmetry of the tables the gradient is itself
// totally symmetric and lies wholly in the span of the totally symmetric functions; what lies
// outside that span is a force, torque or stress that the symmetric coordinates cannot relax.
// Where the curvature of a variable is positive it is put to the minimiser's own convergence
// test: the step it asks for, each component over its diagonal second derivative, must be below
// LIMI, or that step times the gradient below LIMG. A step no larger than the TOLERANCE of its
// variable passes as well. Where the curvature is negative or vanishes, a step means nothing (a
// symmetric stationary point may be a saddle in lower symmetry): the residual passes when a
// displacement of its TOLERANCE, at the mean stiffness of its kind of variable, would balance it
// (the rounding of a gradient that symmetry makes zero), and otherwise fails, the structure being
// no stationary point.
struct ResidualGradient {
  bool converged = true;
  int variable = 0;                 // the variable of the largest step or force (0 when there is none)
  double step = 0.0;                // that step, in the variable's unit (lattice units, radians, strain)
  double gradient = 0.0;            // the gradient outside the symmetric functions on that variable
  double curvature = 0.0;           // its diagonal second derivative
  bool curvature_positive = true;   // false: a residual force along a variable without positive
                                    //   curvature fails the test (no step is given)
};

// The test above for gradient G (M) and second derivatives A (M × M) of the same structure over
// the relaxation VARIABLES (whose held rows are no variables), with TMAT's totally symmetric
// block (filled by projct, from column K), LIMITS and TOLERANCE; MODE 1 or 3 is constant volume
// (the strains are no variables).
ResidualGradient residual_gradient(const InterfaceTables& tables, const RelaxationVariables& variables, FView<double, 2> a,
                                   FView<double, 1> g, FView<double, 2> tmat, int k, int mode, const ConvergenceLimits& limits,
                                   const StepTolerance& tolerance);

// The test above on a gradient R (R[i − 1] for variable i = 1..M, M the count of the relaxation
// VARIABLES; held rows are passed over) with the diagonal second derivatives of A (M × M) of the
// same structure.
ResidualGradient gradient_judgement(const RelaxationVariables& variables, FView<double, 2> a, const std::vector<double>& r,
                                    const ConvergenceLimits& limits, const StepTolerance& tolerance);

}  // namespace kalmort
