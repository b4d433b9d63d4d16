// shared/lapack.hpp — the few LAPACK routines the dense-matrix code calls, on column-major
// storage with a leading dimension, and the thread set-up of the BLAS underneath.
//
// Each wrapper returns LAPACK's INFO: 0 on success, > 0 for the numerical failure the routine
// documents (a zero pivot, a leading minor that is not positive definite). Only the lower
// triangle is read or written by the symmetric routines. Orders and dimensions are LAPACK's
// 32-bit integers.
#pragma once

#include <cstddef>
#include <vector>

namespace shared::lapack {

// LU factorisation with partial pivoting, P·A = L·U (L unit lower, pivots on U's diagonal);
// PIVOTS(k) (1-based) is the row interchanged with row k at step k.
int getrf(int n, double* a, int lda, std::vector<int>& pivots);
// The inverse from getrf's factors, in place.
int getri(int n, double* a, int lda, const std::vector<int>& pivots);
// Solves A·X = B (NRHS columns, B overwritten by X) from getrf's factors.
int getrs(int n, int nrhs, const double* a, int lda, const std::vector<int>& pivots, double* b, int ldb);

// Cholesky factorisation A = L·Lᵀ of the lower triangle.
int potrf_lower(int n, double* a, int lda);
// The inverse from potrf's factor, in the lower triangle.
int potri_lower(int n, double* a, int lda);
// Solves A·X = B from potrf's factor.
int potrs_lower(int n, int nrhs, const double* a, int lda, double* b, int ldb);

// Symmetric indefinite factorisation A = L·D·Lᵀ of the lower triangle (Bunch–Kaufman
// pivoting: D holds 1 × 1 and 2 × 2 blocks); PIVOTS as LAPACK describes them.
int sytrf_lower(int n, double* a, int lda, std::vector<int>& pivots);
// The inverse from sytrf's factors, in the lower triangle.
int sytri_lower(int n, double* a, int lda, const std::vector<int>& pivots);
// Solves A·X = B from sytrf's factors.
int sytrs_lower(int n, int nrhs, const double* a, int lda, const std::vector<int>& pivots, double* b, int ldb);

// Every eigenvalue and eigenvector of the symmetric matrix whose lower triangle A holds
// (divide and conquer): W(1..N) the eigenvalues ascending, column j of A the unit eigenvector
// of W(j).
int syevd_lower(int n, double* a, int lda, double* w);

// C = A·B for A of M × K (leading dimension LDA), B of K × N and C of M × N (BLAS dgemm).
void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);
// C = A·Bᵀ for A of M × K and B of N × K (leading dimensions LDA, LDB), C of M × N (BLAS dgemm).
void gemm_nt(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc);

// Y = Aᵀ·X for A of M × N (leading dimension LDA): N sums over M (BLAS dgemv).
void gemv_t(int m, int n, const double* a, int lda, const double* x, double* y);

// Makes the BLAS run on the calling thread only, so that every run sums in the same order and
// gives the same last digits whatever the machine's core count, unless the program chose a
// count with use_threads first (an OpenMP build of OpenBLAS then sets the OpenMP thread count
// of the calling thread to one as well). Called by every wrapper above before its first use;
// safe to call again.
void use_one_thread();

// For a program that wants no BLAS threads at all: one thread as above, and when the BLAS loaded
// at run time is a threaded OpenBLAS (the system's choice can be one even where the build linked
// the serial library), its pool of idle workers, which it starts when it is loaded and which
// wait for work on every core, is shut down. Called first thing in main.
void no_blas_threads();

// Lets an OpenMP build of OpenBLAS use N threads in calls made outside the program's parallel
// loops (inside them it runs on the calling thread); that build sets the OpenMP thread count of
// the calling thread to N as well. Any other BLAS keeps one thread (a POSIX-threads pool is
// shut down as by no_blas_threads), so that no second pool of threads competes with the
// program's. Returns the BLAS thread count in force.
int use_threads(int n);

// The address space the BLAS maps for the work of one call in progress: OpenBLAS's work buffer
// (128 MB on x86-64), 0 for a BLAS that maps none (the reference BLAS). OpenBLAS retries a
// buffer it cannot map without end, so that under an address-space limit a call that finds no
// room never returns.
std::size_t work_buffer_bytes();

// Whether the BLAS loaded maps a work buffer of its own for every thread it runs on (OpenBLAS's
// OpenMP build), on top of the buffer of each call.
bool buffers_per_thread();

// Maps the work buffers of CALLS calls in progress at once now, while the address space has room
// for them: OpenBLAS keeps a buffer once mapped and hands it to the next call of any thread, so
// that later calls, up to CALLS at a time, map nothing.
void hold_work_buffers(int calls);

}  // namespace shared::lapack
