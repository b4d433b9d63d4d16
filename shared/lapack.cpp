// shared/lapack.cpp — calls into the Fortran LAPACK library and the BLAS thread set-up.
#include "lapack.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "thread_work.hpp"

// The Fortran entry points: every argument by reference, and each CHARACTER argument followed
// by its hidden length at the end of the list.
extern "C" {
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy, std::size_t trans_len);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t trans_len);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotri_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uplo_len);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, std::size_t uplo_len);
void dsytri_(const char* uplo, const int* n, double* a, const int* lda, const int* ipiv, double* work, int* info,
             std::size_t uplo_len);
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t uplo_len);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
             const int* lwork, int* iwork, const int* liwork, int* info, std::size_t jobz_len, std::size_t uplo_len);
}

namespace shared::lapack {

namespace {

using InParallel = int (*)();

// The BLAS's threads, one choice for the whole process: the BLAS library keeps one thread
// count and one pool for every caller in the process, and the program chooses it once at
// start-up (use_threads, no_blas_threads), before any run. Nothing here depends on a run: a
// second run in one process finds the library as the first left it, with the count chosen.
struct BlasThreads {
  std::once_flag first_use;                  // the library's own count set to one, once
  std::atomic<int> chosen{0};                // the count a program chose (0: none chosen, one thread)
  std::atomic<InParallel> in_parallel{nullptr};  // omp_in_parallel, looked up at the first use
};
BlasThreads blas_threads;

void set_blas_threads(int n) {
  // OpenBLAS starts with one thread per core. It is looked up at run time, so the program
  // links and runs the same against the reference BLAS (which has no threads).
  using SetThreads = void (*)(int);
  for (const char* name : {"openblas_set_num_threads", "goto_set_num_threads"}) {
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, name))) {
      set(n);
      return;
    }
  }
}

// The BLAS thread count for one call of about WORK multiply-adds: a threaded OpenBLAS wakes the
// program's OpenMP team for calls far too small to pay for it (the symmetric eigensolver's
// tridiagonal reduction and matrix-vector products of a few dozen rows), so below the work worth
// threads the count goes down to one for the call and back afterwards. Inside a parallel loop
// the BLAS runs on its calling thread anyway, and the count (shared by every thread) is left
// alone there.
class CallThreads {
 public:
  explicit CallThreads(double work) {
    use_one_thread();
    const int chosen = blas_threads.chosen.load();
    if (chosen <= 1 || shared::worth_threads(work) || in_parallel()) return;
    restore_ = chosen;
    set_blas_threads(1);
  }
  ~CallThreads() {
    if (restore_ > 1) set_blas_threads(restore_);
  }
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

 private:
  static bool in_parallel() {
    // A BLAS that shares the program's threads is an OpenMP build, so the OpenMP run time is
    // loaded whenever a count above one was chosen.
    const InParallel query = blas_threads.in_parallel.load();
    return query == nullptr || query() != 0;
  }
  int restore_ = 0;
};

double order_cubed(int n) { return static_cast<double>(n) * n * n; }

}  // namespace

void use_one_thread() {
  std::call_once(blas_threads.first_use, [] {
    blas_threads.in_parallel.store(reinterpret_cast<InParallel>(dlsym(RTLD_DEFAULT, "omp_in_parallel")));
    if (blas_threads.chosen.load() == 0) set_blas_threads(1);
  });
}

void no_blas_threads() {
  use_one_thread();
  // openblas_get_parallel: 0 for the serial library, 1 with POSIX threads, 2 with OpenMP.
  using GetParallel = int (*)();
  using Shutdown = int (*)();
  const auto parallel = reinterpret_cast<GetParallel>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
  const auto shutdown = reinterpret_cast<Shutdown>(dlsym(RTLD_DEFAULT, "blas_thread_shutdown_"));
  if (parallel && shutdown && parallel() == 1) shutdown();
}

int use_threads(int n) {
  // Only an OpenMP build shares its threads with the program's own parallel loops (and runs on
  // the calling thread alone when called from one of them); any other BLAS keeps one thread,
  // and a POSIX-threads build has its idle pool shut down.
  using GetParallel = int (*)();
  const auto parallel = reinterpret_cast<GetParallel>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
  const bool shares_threads = parallel && parallel() == 2;
  const int threads = shares_threads ? std::max(n, 1) : 1;
  blas_threads.chosen.store(threads);
  set_blas_threads(threads);
  if (!shares_threads) no_blas_threads();
  use_one_thread();  // settles the first-use set-up, which then leaves the count as it is
  return threads;
}

namespace {

// OpenBLAS's own allocator of work buffers, looked up at run time (absent from other BLAS).
using BufferAlloc = void* (*)(int);
using BufferFree = void (*)(void*);
BufferAlloc buffer_alloc() { return reinterpret_cast<BufferAlloc>(dlsym(RTLD_DEFAULT, "blas_memory_alloc")); }
BufferFree buffer_free() { return reinterpret_cast<BufferFree>(dlsym(RTLD_DEFAULT, "blas_memory_free")); }

}  // namespace

std::size_t work_buffer_bytes() { return buffer_alloc() != nullptr ? std::size_t{128} << 20 : 0; }

bool buffers_per_thread() {
  using GetParallel = int (*)();
  const auto parallel = reinterpret_cast<GetParallel>(dlsym(RTLD_DEFAULT, "openblas_get_parallel"));
  return parallel != nullptr && parallel() == 2;
}

void hold_work_buffers(int calls) {
  const BufferAlloc take = buffer_alloc();
  const BufferFree give = buffer_free();
  if (take == nullptr || give == nullptr) return;
  // Taken all at once, as CALLS calls at a time would take them, then handed back to the pool.
  std::vector<void*> held;
  for (int k = 0; k < calls; ++k) held.push_back(take(0));
  for (void* b : held) give(b);
}

void gemm(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
  if (m <= 0 || n <= 0) return;
  const CallThreads threads(static_cast<double>(m) * n * k);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "N", &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
}

void gemv_t(int m, int n, const double* a, int lda, const double* x, double* y) {
  if (n <= 0) return;
  const CallThreads threads(static_cast<double>(m) * n);
  const double one = 1.0, zero = 0.0;
  const int inc = 1;
  dgemv_("T", &m, &n, &one, a, &lda, x, &inc, &zero, y, &inc, 1);
}

void gemm_nt(int m, int n, int k, const double* a, int lda, const double* b, int ldb, double* c, int ldc) {
  if (m <= 0 || n <= 0) return;
  const CallThreads threads(static_cast<double>(m) * n * k);
  const double one = 1.0, zero = 0.0;
  dgemm_("N", "T", &m, &n, &k, &one, a, &lda, b, &ldb, &zero, c, &ldc, 1, 1);
}

int getrf(int n, double* a, int lda, std::vector<int>& pivots) {
  const CallThreads threads(order_cubed(n) / 3.0);
  pivots.assign(static_cast<std::size_t>(n), 0);
  int info = 0;
  dgetrf_(&n, &n, a, &lda, pivots.data(), &info);
  return info;
}

int getri(int n, double* a, int lda, const std::vector<int>& pivots) {
  const CallThreads threads(order_cubed(n));
  int info = 0;
  int query = -1;
  double best = 0.0;
  dgetri_(&n, a, &lda, pivots.data(), &best, &query, &info);
  int lwork = static_cast<int>(best);
  if (lwork < n) lwork = n;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgetri_(&n, a, &lda, pivots.data(), work.data(), &lwork, &info);
  return info;
}

int getrs(int n, int nrhs, const double* a, int lda, const std::vector<int>& pivots, double* b, int ldb) {
  const CallThreads threads(static_cast<double>(n) * n * nrhs);
  int info = 0;
  dgetrs_("N", &n, &nrhs, a, &lda, pivots.data(), b, &ldb, &info, 1);
  return info;
}

int potrf_lower(int n, double* a, int lda) {
  const CallThreads threads(order_cubed(n) / 3.0);
  int info = 0;
  dpotrf_("L", &n, a, &lda, &info, 1);
  return info;
}

int potri_lower(int n, double* a, int lda) {
  const CallThreads threads(order_cubed(n) * 2.0 / 3.0);
  int info = 0;
  dpotri_("L", &n, a, &lda, &info, 1);
  return info;
}

int potrs_lower(int n, int nrhs, const double* a, int lda, double* b, int ldb) {
  const CallThreads threads(static_cast<double>(n) * n * nrhs);
  int info = 0;
  dpotrs_("L", &n, &nrhs, a, &lda, b, &ldb, &info, 1);
  return info;
}

int sytrf_lower(int n, double* a, int lda, std::vector<int>& pivots) {
  const CallThreads threads(order_cubed(n) / 3.0);
  pivots.assign(static_cast<std::size_t>(n > 0 ? n : 1), 0);
  int info = 0;
  int lwork = -1;
  double size = 0.0;
  dsytrf_("L", &n, a, &lda, pivots.data(), &size, &lwork, &info, 1);
  lwork = size > 1.0 ? static_cast<int>(size) : 1;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsytrf_("L", &n, a, &lda, pivots.data(), work.data(), &lwork, &info, 1);
  return info;
}

int sytri_lower(int n, double* a, int lda, const std::vector<int>& pivots) {
  const CallThreads threads(order_cubed(n) * 2.0 / 3.0);
  int info = 0;
  std::vector<double> work(static_cast<std::size_t>(n > 0 ? n : 1));
  dsytri_("L", &n, a, &lda, pivots.data(), work.data(), &info, 1);
  return info;
}

int sytrs_lower(int n, int nrhs, const double* a, int lda, const std::vector<int>& pivots, double* b, int ldb) {
  const CallThreads threads(static_cast<double>(n) * n * nrhs);
  int info = 0;
  dsytrs_("L", &n, &nrhs, a, &lda, pivots.data(), b, &ldb, &info, 1);
  return info;
}

int syevd_lower(int n, double* a, int lda, double* w) {
  if (n <= 0) return 0;
  const CallThreads threads(order_cubed(n) * 4.0);
  int info = 0;
  int lwork = -1, liwork = -1, isize = 0;
  double size = 0.0;
  dsyevd_("V", "L", &n, a, &lda, w, &size, &lwork, &isize, &liwork, &info, 1, 1);
  lwork = size > 1.0 ? static_cast<int>(size) : 1;
  liwork = isize > 1 ? isize : 1;
  std::vector<double> work(static_cast<std::size_t>(lwork));
  std::vector<int> iwork(static_cast<std::size_t>(liwork));
  dsyevd_("V", "L", &n, a, &lda, w, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  return info;
}

}  // namespace shared::lapack
