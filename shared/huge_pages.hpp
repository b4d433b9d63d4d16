// shared/huge_pages.hpp — asks the kernel for its 2 MB pages for a large table.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace shared {

// A table of megabytes is first touched one 4 KB page at a time, each first touch a page fault
// (on a virtual machine a costly one: thousands of them took a tenth of a large crystal's first
// evaluation). The kernel is asked for 2 MB pages for the 4 KB pages that lie wholly inside
// [DATA, DATA + BYTES) when they reach beyond one 2 MB page. A hint: where the kernel gives no
// such pages (or only on request, as here), nothing else changes. Call it before the table is
// first written.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (last > first + kHugePage) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace shared
