// shared/farray.cpp — the zero pages of the large fixed tables.
#include "farray.hpp"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace farray_detail {

void* zero_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void clear_pages(void* p, std::size_t bytes) {
  // Private anonymous pages dropped this way read as zero at the next touch. Should the kernel
  // refuse, the block is cleared by hand.
  if (p != nullptr && madvise(p, bytes, MADV_DONTNEED) != 0) std::memset(p, 0, bytes);
}

void release_pages(void* p, std::size_t bytes) {
  if (p != nullptr) munmap(p, bytes);
}

}  // namespace farray_detail
