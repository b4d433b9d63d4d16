// shared/unfilled_allocator.hpp — storage for tables that are written in full before they are
// read: an element made without a value is left as the memory holds it (a double is not
// zeroed), so that sizing such a table costs no pass over its memory and its pages are touched
// once, by the writes that fill it.
//
// BASE is the allocator that takes the memory (std::allocator, or shared::HugePageAllocator for
// large tables). With NAN_IN_TEST_BUILD the test build (FARRAY_BOUNDS_CHECK) fills such elements
// with a quiet NaN instead, so that an element read before it is written shows in every result
// that depends on it; in the program they stay unwritten.
#pragma once

#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "memory_limit.hpp"

namespace shared {

template <typename T, template <typename> class Base = std::allocator, bool NAN_IN_TEST_BUILD = false>
struct UnfilledAllocator : Base<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U, Base, NAN_IN_TEST_BUILD>;
  };
  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U, Base, NAN_IN_TEST_BUILD>&) noexcept {}
  // The memory of a table that is refused is noted with its size (shared/memory_limit.hpp), so
  // that the message which ends the run can say how much was asked.
  T* allocate(std::size_t n) {
    try {
      return Base<T>::allocate(n);
    } catch (const std::bad_alloc&) {
      const std::size_t most = std::numeric_limits<std::size_t>::max() / sizeof(T);
      note_refused_allocation(n > most ? std::numeric_limits<std::size_t>::max() : n * sizeof(T));
      throw;
    }
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
#ifdef FARRAY_BOUNDS_CHECK
    if constexpr (NAN_IN_TEST_BUILD && std::numeric_limits<U>::has_quiet_NaN) {
      ::new (static_cast<void*>(p)) U(std::numeric_limits<U>::quiet_NaN());
      return;
    }
#endif
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
};

}  // namespace shared
