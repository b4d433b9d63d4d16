// shared/farray.cpp — the zero pages of the large fixed tables.
#include "farray.hpp"

#include <sys/mman.h>

#include <new>

namespace farray_detail {

void* zero_pages(std::size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void release_pages(void* p, std::size_t bytes) {
  if (p != nullptr) munmap(p, bytes);
}

}  // namespace farray_detail
