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
// 4 KB pages: shared::huge_page_bytes); a smaller one is the C library's, as before. Both are released by
// free, so the library's own forms of operator new with an alignment, which allocate with
// aligned_alloc and release with free, go along unchanged.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "huge_pages.hpp"

namespace {

constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void* allocate(std::size_t bytes) noexcept {
  if (bytes < kLargeBlock) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) return nullptr;
  const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, whole);
  if (p != nullptr) shared::advise_huge_pages(p, shared::huge_page_bytes(bytes));
  return p;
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
