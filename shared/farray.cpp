// shared/farray.cpp — the zero pages of the large fixed tables.
#include "farray.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>

// Dropping pages to read them as zero is a promise of Linux alone; a build may also choose the
// portable clearing there (KALMORT_PORTABLE_PAGES, which the tests use to check that path).
#if defined(__linux__) && !defined(KALMORT_PORTABLE_PAGES)
#define KALMORT_PAGES_DROP_TO_ZERO 1
#else
#define KALMORT_PAGES_DROP_TO_ZERO 0
#endif

namespace farray_detail {

void* zero_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void clear_pages_by_hand(void* p, std::size_t bytes) {
  if (p != nullptr) std::memset(p, 0, bytes);
}

void clear_pages(void* p, std::size_t bytes) {
#if KALMORT_PAGES_DROP_TO_ZERO
  // Linux reads private anonymous pages dropped this way as zero at the next touch. Should the
  // kernel refuse, the block is cleared by hand.
  if (p != nullptr && madvise(p, bytes, MADV_DONTNEED) != 0) clear_pages_by_hand(p, bytes);
#else
  // Elsewhere (macOS, the BSDs) the same advice only lowers the pages' priority and keeps their
  // contents: the block is cleared by hand.
  clear_pages_by_hand(p, bytes);
#endif
}

void release_pages(void* p, std::size_t bytes) {
  if (p != nullptr) munmap(p, bytes);
}

bool pages_drop_to_zero() { return KALMORT_PAGES_DROP_TO_ZERO != 0; }

}  // namespace farray_detail
