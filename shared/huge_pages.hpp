// shared/huge_pages.hpp — large tables in the kernel's 2 MB pages, where the system has them.
#pragma once

#if defined(__has_include)
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#endif

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace shared {

// Whether large tables are asked to lie in 2 MB pages: where the kernel takes that hint
// (MADV_HUGEPAGE, Linux), unless the build keeps to the portable calls (KALMORT_PORTABLE_PAGES).
// Elsewhere the tables are the standard allocator's, with nothing else changed.
#if defined(MADV_HUGEPAGE) && !defined(KALMORT_PORTABLE_PAGES)
#define KALMORT_HUGE_PAGES_ADVISED 1
#else
#define KALMORT_HUGE_PAGES_ADVISED 0
#endif
inline constexpr bool kHugePagesAdvised = KALMORT_HUGE_PAGES_ADVISED != 0;

// A table of megabytes is first touched one 4 KB page at a time, each first touch a page fault
// (on a virtual machine a costly one: some 20 µs each, so that the first touch of a 30 MB list
// took longer than summing over it). The kernel is asked for 2 MB pages for the 4 KB pages that
// lie wholly inside [DATA, DATA + BYTES) when they span at least one 2 MB page (the kernel
// then gives a 2 MB page to every 2 MB-aligned range inside them). A hint: where the kernel
// gives no such pages, nothing else changes. Call it before the table is first written.
inline void advise_huge_pages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t bytes) {
#if KALMORT_HUGE_PAGES_ADVISED
  constexpr std::uintptr_t kPage = 4096;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (last >= first + kHugePage) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// How much of a block of BYTES that starts on a 2 MB boundary to ask 2 MB pages for: the whole
// 2 MB pages the block fills, and its last, partial one only when the block fills at least half
// of it; nothing for a block of less than one 2 MB page (such blocks, capacity tables among
// them, are often touched only in part). A 2 MB page is cleared whole at its first touch (on
// this kind of virtual machine some milliseconds for a page the process has not had before),
// while a part of a page under 1 MB costs less in 4 KB pages: a 4.5 MB phase table took three
// 2 MB pages, 6 MB cleared for 4.5 MB written.
inline std::size_t huge_page_bytes(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  const std::size_t whole = bytes & ~(kHugePage - 1);
  if (whole == 0) return 0;
  return bytes - whole >= kHugePage / 2 ? whole + kHugePage : whole;
}

// A block of BYTES that starts on a 2 MB boundary, with the hint above for the 2 MB pages
// huge_page_bytes says (an unaligned block would keep its ends in 4 KB pages). Null when there is
// no memory. Released by std::free.
inline void* allocate_in_huge_pages(std::size_t bytes) noexcept {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes > static_cast<std::size_t>(PTRDIFF_MAX) - kHugePage) return nullptr;  // no rounding past the end
  const std::size_t whole = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* p = std::aligned_alloc(kHugePage, whole);
  if (p != nullptr) advise_huge_pages(p, huge_page_bytes(bytes));
  return p;
}

// An allocator whose blocks of 4 MB or more lie in 2 MB pages (allocate_in_huge_pages) where
// the system has them; smaller blocks, and every block elsewhere, are ordinary. For the storage
// of large tables that are written soon after they are made.
template <typename T>
struct HugePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  HugePageAllocator() = default;
  template <typename U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    if (!in_huge_pages(bytes)) return static_cast<T*>(::operator new(bytes));
    void* p = allocate_in_huge_pages(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (!in_huge_pages(n * sizeof(T))) {
      ::operator delete(p);
    } else {
      std::free(p);
    }
  }
  template <typename U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static bool in_huge_pages(std::size_t bytes) noexcept { return kHugePagesAdvised && bytes >= 2 * kHugePage; }
};

}  // namespace shared
