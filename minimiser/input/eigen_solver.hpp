// minimiser/input/eigen_solver.hpp — eigenvalues and eigenvectors of a real symmetric matrix
// by cyclic Jacobi rotations, returned in ascending order.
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

// When positive, replaces reign_max_sweeps (lets a test reach the message).
inline int reign_sweep_limit = 0;

// Eigen-solution of the symmetric N x N matrix A (leading dimension LDA for A and V): E(j)
// the eigenvalues, column j of V the unit eigenvector of E(j). Only the diagonal and the
// strict lower triangle of A are read; A is destroyed (its lower triangle rotated towards
// zero, whole columns used as scratch when the columns of V are reordered). ISORT = 0 leaves
// the eigenvalues in the order the rotations give them, any other value sorts them
// ascending. IVEC and IFLAG are not read (V always starts as the unit matrix and the
// convergence threshold is fixed). N above 1000, a matrix holding a value that is not a
// finite number, or no convergence within reign_max_sweeps(N) sweeps stops the program;
// N <= 0 returns at once.
void reign(FView<double, 2> a, FView<double, 2> v, FView<double, 1> e, int lda, int n, int ivec,
           int isort, int iflag);

// Ascending permutation IPT of E(1..N): E(IPT(1)) <= E(IPT(2)) <= ... up to ties closer than
// TOL. RMIN, RMAX, ISTART, NENTRY are the bucket stack and IWORK the split buffer, each of
// at least N entries. N_IPT is the length of IPT (N is passed twice).
void gvsort(FView<double, 1> e, FView<int, 1> ipt, FView<double, 1> rmin, FView<double, 1> rmax,
            FView<int, 1> istart, FView<int, 1> nentry, FView<int, 1> iwork, int n, int n_ipt, double tol);

}  // namespace kalmort
