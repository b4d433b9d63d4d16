// minimiser/program/large_blocks.cpp — the program's storage: blocks of a megabyte or more in
// the kernel's 2 MB pages. Part of the program alone (the test programs keep the library's own
// allocator).
//
// Every block the program allocates is written soon after it is made, and memory a process
// touches for the first time costs a page fault per page: about 20 µs per 4 KB page on a
// virtual machine, a quarter of the time of a large crystal's set-up spent in faults on the
// tables of its pair search and molecules. A block of a megabyte or more starts on a 2 MB
// boundary, fills whole 2 MB pages and asks the kernel for them (shared/huge_pages.hpp), so that
// it faults once per 2 MB (a last 2 MB page that the block fills less than half of stays in
// 4 KB pages: shared::huge_page_bytes), unless the C library places it in the stretch of its
// heap that is in 2 MB pages already (below); a smaller one is the C library's, as before. All
// are released by free, so the library's own forms of operator new with an alignment, which
// allocate with aligned_alloc and release with free, go along unchanged.
//
// The smaller blocks are the C library's, from its heap: the stage's work arrays, the per-pass
// sums, the reciprocal sum's work, hundreds of blocks of some kilobytes to a megabyte for a
// crystal of thousands of sites. prepare_program_heap lets them lie in 2 MB pages too and keeps
// the memory a freed block leaves for the next: 1,300 page faults fewer in a 1728-ion single
// point, 7-9 % of its CPU (bench/lammps/README.md).
#include "program/large_blocks.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "huge_pages.hpp"

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The heap below the first 2 MB page, held for the run (prepare_program_heap); volatile, for a
// block whose address is never read would be no block at all to the compiler.
void* volatile held_below_huge_pages = nullptr;

void* allocate(std::size_t bytes) noexcept {
  if (bytes < kLargeBlock) return std::malloc(bytes == 0 ? 1 : bytes);
  return shared::allocate_in_huge_pages(bytes);
}

void* allocate_or_throw(std::size_t bytes) {
  for (;;) {
    if (void* p = allocate(bytes)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

namespace kalmort {

void prepare_program_heap() {
#if !defined(__SANITIZE_ADDRESS__)  // the address sanitizer keeps a heap of its own
  // Blocks under 32 MB come from the heap and go back to it (not to the kernel, to be touched
  // afresh by the next block), the heap grows 64 MB at a time, and its first 64 MB are asked
  // for in 2 MB pages.
  constexpr std::size_t kHeapStep = std::size_t{64} << 20;
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_TOP_PAD, static_cast<int>(kHeapStep));
  void* probe = std::malloc(kLargeBlock);  // the heap grows by the block and the step
  const auto first = reinterpret_cast<std::uintptr_t>(probe);
  const auto top = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Only a probe that lies in the heap just below its end (the heap grew for it) marks it.
  if (probe != nullptr && first < top && top - first <= kHeapStep + 2 * kLargeBlock + kHugePage) {
    // The library wrote the header of the heap's free rest just past the probe: the 2 MB range
    // holding that word has a 4 KB page already, and the kernel fills the whole range in 4 KB
    // pages. The 2 MB pages start at the first boundary past it.
    const std::uintptr_t from = (first + kLargeBlock + 64 + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = top & ~(kHugePage - 1);
    if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0) {
      shared::heap_huge_from = from;
      shared::heap_huge_to = to;
      // The heap below them is held by one block that is never touched, so that the run's first
      // blocks lie in 2 MB pages rather than filling that stretch a fault per 4 KB (400 faults
      // of a 1728-ion single point).
      std::free(probe);
      probe = nullptr;
      constexpr std::size_t kChunkHeader = 2 * sizeof(std::size_t);
      held_below_huge_pages = std::malloc(from - first - 2 * kChunkHeader);
    }
  }
  std::free(probe);
#endif
}

}  // namespace kalmort

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
