// shared/eigen_solver.hpp — eigenvalues and eigenvectors of a real symmetric matrix
// in ascending order: cyclic Jacobi rotations for small matrices, LAPACK's divide-and-conquer
// solver for the larger ones, with one convention for the vectors it returns.
#pragma once

#include "farray.hpp"

namespace kalmort {

// Order of the largest matrix reign handles (the size of its private work tables).
inline constexpr int kReignMaxOrder = 1000;

// Sweeps reign makes on a matrix of order N before it gives up with a fatal message. The
// threshold scheme converges slowly on matrices with large entries, because its measure is
// absolute for near-equal diagonal elements and each sweep then turns only a few pairs:
// order 1000 with entries of 1e3 to 1e6 takes about 20000 sweeps, order 300 about 2500,
// order 100 about 500. The limit sits well above that, so that it only ends a run that
// would never finish (a finite matrix has not been seen to need it).
constexpr int reign_max_sweeps(int n) { return 1000 + 100 * n; }

// Order from which reign hands the matrix to LAPACK (dsyevd). Below it the Jacobi rotations are
// as fast, and the small problems (inertia tensors, the elastic tensor and its shear block, the
// phonons of a small cell) keep the results they have always had; above it the rotations cost
// tens of sweeps of order n^3 each, the divide-and-conquer solver a few n^3 in all.
inline constexpr int kReignLapackOrder = 16;

// How reign solves: the program always takes the defaults; a test may run either method at any
// order, or reach the message of a rotation method that does not converge.
struct ReignOptions {
  int lapack_order = kReignLapackOrder;  // order from which LAPACK solves
  int sweep_limit = 0;                   // when positive, replaces reign_max_sweeps
};

// Eigen-solution of the symmetric N x N matrix A (leading dimension LDA for A and V): E(j)
// the eigenvalues, column j of V the unit eigenvector of E(j). Only the diagonal and the
// strict lower triangle of A are read.
// Below the LAPACK order the Jacobi rotations run: A is destroyed (its lower triangle rotated
// towards zero, whole columns used as scratch when the columns of V are reordered); ISORT = 0
// leaves the eigenvalues in the order the rotations give them, any other value sorts them
// ascending. IVEC and IFLAG are not read (V always starts as the unit matrix and the
// convergence threshold is fixed).
// From the LAPACK order on, A is left as it is and the eigenvalues are always ascending. The
// vectors then follow the convention of reign_canonical_vectors: the rotations' results have
// their largest component positive whenever one component stands out (a nearly diagonal
// matrix), and for a repeated eigenvalue their basis of its subspace depends on the order of
// the rotations; the canonical basis is a fixed rule instead, which gives unit vectors for a
// diagonal matrix as the rotations do.
// N above 1000, a matrix holding a value that is not a finite number, or no convergence
// (within reign_max_sweeps(N) sweeps for the rotations) stops the program; N <= 0 returns at
// once.
void reign(FView<double, 2> a, FView<double, 2> v, FView<double, 1> e, int lda, int n, int ivec,
           int isort, int iflag, const ReignOptions& options = ReignOptions{});

// Eigenvalues closer than this, relative to the largest magnitude among them, are taken as one
// repeated eigenvalue by reign_canonical_vectors: well above the rounding of an eigen-solution,
// well below any splitting that the physics of a crystal would give.
inline constexpr double kReignDegenerate = 1e-9;

// Gives the unit eigenvectors V(.., 1..N) of the ascending eigenvalues E a basis that depends
// only on the matrix, not on the solver: for each run of eigenvalues within kReignDegenerate
// (a single one included), with subspace projector P, the vectors are the columns of P picked
// in turn at the row where P, less the vectors already picked, has its largest diagonal element
// (the first such row among elements equal to within a relative 1e-8), normalised and made
// positive in that row: a pivoted Gram-Schmidt of P. A lone vector thus gets its largest
// component positive; a repeated eigenvalue's vectors are each as concentrated on one
// coordinate as the subspace allows, coordinate by coordinate in order of weight.
void reign_canonical_vectors(FView<double, 2> v, FView<double, 1> e, int n);

// Ascending permutation IPT of E(1..N): E(IPT(1)) <= E(IPT(2)) <= ... up to ties closer than
// TOL. RMIN, RMAX, ISTART, NENTRY are the bucket stack and IWORK the split buffer, each of
// at least N entries. N_IPT is the length of IPT (N is passed twice).
void gvsort(FView<double, 1> e, FView<int, 1> ipt, FView<double, 1> rmin, FView<double, 1> rmax,
            FView<int, 1> istart, FView<int, 1> nentry, FView<int, 1> iwork, int n, int n_ipt, double tol);

}  // namespace kalmort
