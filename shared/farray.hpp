// shared/farray.hpp — 1-based, column-major arrays as the numerical routines index them.
//
// FArray<T, N> owns its storage; FView<T, N> looks at storage owned elsewhere (a block, a
// column of a larger table, a caller's array passed with another shape). Index expressions
// read as a(i, j) with i running fastest, first index 1. With FARRAY_BOUNDS_CHECK defined
// (the test build) every access is checked and a bad index aborts with its position.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "unfilled_allocator.hpp"

namespace farray_detail {

[[noreturn]] inline void bounds_failure(int dim, long index, long lo, long hi) {
  std::fprintf(stderr, "array bounds violation: dimension %d index %ld outside %ld..%ld\n",
               dim, index, lo, hi);
  std::abort();
}

}  // namespace farray_detail

template <typename T, int N>
class FView {
 public:
  FView() = default;
  // data points at element (1, 1, ...); extents are the sizes of each dimension.
  FView(T* data, std::array<long, N> extents) : data_(data), ext_(extents) {}

  T* data() const { return data_; }
  long extent(int d) const { return ext_[d - 1]; }
  long size() const {
    long n = 1;
    for (long e : ext_) n *= e;
    return n;
  }

  template <typename... I>
  T& operator()(I... idx) const {
    static_assert(sizeof...(I) == N, "wrong number of indices");
    return data_[offset(std::array<long, N>{static_cast<long>(idx)...})];
  }

  // Element k (1-based) of the storage taken as one column, as Fortran sequence association.
  T& flat(long k) const {
#ifdef FARRAY_BOUNDS_CHECK
    if (k < 1 || k > size()) farray_detail::bounds_failure(0, k, 1, size());
#endif
    return data_[k - 1];
  }

  // Pointer to element (idx...), for handing a column or a tail of the array to a routine.
  template <typename... I>
  T* at(I... idx) const {
    return &(*this)(idx...);
  }

 private:
  long offset(const std::array<long, N>& idx) const {
    long off = 0;
    long stride = 1;
    for (int d = 0; d < N; ++d) {
#ifdef FARRAY_BOUNDS_CHECK
      if (idx[d] < 1 || idx[d] > ext_[d]) farray_detail::bounds_failure(d + 1, idx[d], 1, ext_[d]);
#endif
      off += (idx[d] - 1) * stride;
      stride *= ext_[d];
    }
    return off;
  }

  T* data_ = nullptr;
  std::array<long, N> ext_{};
};

template <typename T, int N>
class FArray {
 public:
  FArray() = default;
  template <typename... E>
  explicit FArray(E... extents) {
    static_assert(sizeof...(E) == N, "wrong number of extents");
    resize(extents...);
  }

  template <typename... E>
  void resize(E... extents) {
    static_assert(sizeof...(E) == N, "wrong number of extents");
    ext_ = {static_cast<long>(extents)...};
    long n = 1;
    for (long e : ext_) n *= e;
    store_.assign(static_cast<std::size_t>(n), T{});
  }

  // Storage of the given shape whose elements are not set: for a table that is written in full
  // before any element is read (its memory is then touched once, by those writes).
  template <typename... E>
  void resize_for_overwrite(E... extents) {
    static_assert(sizeof...(E) == N, "wrong number of extents");
    ext_ = {static_cast<long>(extents)...};
    long n = 1;
    for (long e : ext_) n *= e;
    store_.clear();
    store_.resize(static_cast<std::size_t>(n));
  }

  void fill(const T& v) { store_.assign(store_.size(), v); }

  // Extends the last dimension to N (never shrinks it), keeping every element already there:
  // in column-major storage the new elements all follow the old ones. The new ones are T{}.
  void extend_last(long n) {
    if (n <= ext_[N - 1]) return;
    ext_[N - 1] = n;
    long total = 1;
    for (long e : ext_) total *= e;
    store_.resize(static_cast<std::size_t>(total), T{});
  }


  long extent(int d) const { return ext_[d - 1]; }
  long size() const { return static_cast<long>(store_.size()); }
  T* data() { return store_.data(); }
  const T* data() const { return store_.data(); }
  // An element made without a value is left as the memory holds it (shared/unfilled_allocator.hpp),
  // so that a table about to be written in full costs no pass over its memory
  // (resize_for_overwrite); every other way of sizing an array gives its elements a value. The
  // test build gives such a real element a NaN, so that one read before it is written shows.
  using Storage = std::vector<T, shared::UnfilledAllocator<T, std::allocator, true>>;
  Storage& storage() { return store_; }
  const Storage& storage() const { return store_; }

  FView<T, N> view() { return FView<T, N>(store_.data(), ext_); }
  FView<const T, N> view() const { return FView<const T, N>(store_.data(), ext_); }

  template <typename... I>
  T& operator()(I... idx) {
    return view()(idx...);
  }
  template <typename... I>
  const T& operator()(I... idx) const {
    return view()(idx...);
  }
  T& flat(long k) { return view().flat(k); }
  const T& flat(long k) const { return view().flat(k); }
  template <typename... I>
  T* at(I... idx) {
    return &(*this)(idx...);
  }

 private:
  std::array<long, N> ext_{};
  Storage store_;
};

// Room for records 1..N in a table of records (words, room) that grows by at least half its
// room at a time, so that a work table follows what the crystal gives rather than a fixed
// capacity; N must not exceed the caller's capacity.
template <typename T>
void make_room(FArray<T, 2>& records, int n, int capacity) {
  const long room = records.extent(2);
  if (n <= room) return;
  long grown = room + room / 2;
  if (grown < 256) grown = 256;
  if (grown > capacity) grown = capacity;
  records.extend_last(grown > n ? grown : n);
}

namespace farray_detail {

// Tables of at least this many bytes keep their elements in memory of their own, zero until
// written (below).
inline constexpr std::size_t kZeroPagesFrom = std::size_t{64} << 10;

// Whether every element of a table of T may start as zero bytes: T holds no constructor of its
// own and copies as bytes, so that all-zero memory is the value an element made without a
// value ({}) has.
template <typename T>
inline constexpr bool kZeroBytesStart = std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>;

// Whether every byte of V is zero (for -0.0, whose sign bit is set, it is not).
template <typename T>
bool all_zero_bytes(const T& v) {
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  for (std::size_t k = 0; k < sizeof(T); ++k) {
    if (b[k] != 0) return false;
  }
  return true;
}

// Pages of memory straight from the kernel (an anonymous mapping), which it zeroes when they
// are first touched: nothing is written when they are taken, and a page never touched costs no
// memory. (calloc would do the same only for blocks above the allocator's mapping threshold,
// which moves; below it, it clears the block.)
void* zero_pages(std::size_t bytes);
void release_pages(void* p, std::size_t bytes);
// Makes a block taken by zero_pages read as zero again. On Linux its pages go back to the
// kernel: a page never touched (or not touched since) is not read to learn that. Elsewhere the
// block is cleared by hand (clear_pages_by_hand), as no other system promises that dropped
// pages read as zero.
void clear_pages(void* p, std::size_t bytes);
void clear_pages_by_hand(void* p, std::size_t bytes);
// Whether clear_pages hands the pages back (true) or clears them by hand.
bool pages_drop_to_zero();

// The elements of a large fixed table, in zero pages: making the table writes nothing, and a
// table (or the part of one) that a run never writes costs neither time nor memory, so a
// capacity sized for the largest crystal costs only what the crystal in hand uses. Copies copy
// the elements.
template <typename T, std::size_t N>
class ZeroPages {
 public:
  ZeroPages() : data_(static_cast<T*>(zero_pages(N * sizeof(T)))) {}
  ~ZeroPages() { release_pages(data_, N * sizeof(T)); }
  ZeroPages(const ZeroPages& o) : ZeroPages() { std::memcpy(data_, o.data_, N * sizeof(T)); }
  ZeroPages& operator=(const ZeroPages& o) {
    if (this != &o) std::memcpy(data_, o.data_, N * sizeof(T));
    return *this;
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t k) { return data_[k]; }
  const T& operator[](std::size_t k) const { return data_[k]; }
  T* begin() { return data_; }
  T* end() { return data_ + N; }
  // Every element zero (all bytes zero is the value {} of such an element): the pages go back
  // to the kernel rather than being read or written one by one.
  void clear() { clear_pages(data_, N * sizeof(T)); }

 private:
  T* data_;
};

// The records of a large fixed table of values with constructors of their own (labels, atom
// records): room for all of them is taken at once (zero pages, untouched), and the records
// are made in order as far as the highest one used, so that a table sized for the largest
// structure costs only the records a run reaches. A record once made stays where it is. Reading
// a record makes every record up to it: such a table is read by several threads at once only
// as far as it was made before (the atom records, which the basis section makes).
template <typename T, std::size_t N>
class LazyRecords {
 public:
  LazyRecords() : data_(static_cast<T*>(zero_pages(N * sizeof(T)))) {}
  ~LazyRecords() {
    std::destroy_n(data_, made_);
    release_pages(data_, N * sizeof(T));
  }
  LazyRecords(const LazyRecords& o) : LazyRecords() { *this = o; }
  LazyRecords& operator=(const LazyRecords& o) {
    if (this == &o) return *this;
    make(o.made_);
    for (std::size_t k = 0; k < o.made_; ++k) data_[k] = o.data_[k];
    for (std::size_t k = o.made_; k < made_; ++k) data_[k] = T{};  // o's records not made are T{}
    return *this;
  }
  T& operator[](std::size_t k) const {
    if (k >= made_) make(k + 1);
    return data_[k];
  }
  T* data() const {
    make(N);
    return data_;
  }
  // Every record set to V; records not made yet stay unmade when V is the value they are made
  // with.
  void fill(const T& v) {
    if constexpr (requires(const T& a, const T& b) { a == b; }) {
      for (std::size_t k = 0; k < made_; ++k) {
        if (!(data_[k] == v)) data_[k] = v;
      }
      if (v == T{}) return;
    }
    make(N);
    for (std::size_t k = 0; k < N; ++k) data_[k] = v;
  }

 private:
  void make(std::size_t n) const {
    for (; made_ < n; ++made_) ::new (static_cast<void*>(data_ + made_)) T();
  }
  T* data_;
  mutable std::size_t made_ = 0;
};

template <typename T, std::size_t N>
using TableStorage = std::conditional_t<
    N * sizeof(T) < kZeroPagesFrom, std::array<T, N>,
    std::conditional_t<kZeroBytesStart<T>, ZeroPages<T, N>, LazyRecords<T, N>>>;

template <typename S>
inline constexpr bool kZeroPageTable = false;
template <typename T, std::size_t N>
inline constexpr bool kZeroPageTable<ZeroPages<T, N>> = true;

template <typename S>
inline constexpr bool kLazyRecords = false;
template <typename T, std::size_t N>
inline constexpr bool kLazyRecords<LazyRecords<T, N>> = true;

}  // namespace farray_detail

// A fixed-size 1-based table inside a global block (sizes known at compile time). A large table
// keeps its elements apart, in memory that is zero until first written (plain numbers,
// farray_detail::ZeroPages) or whose records are made as far as they are used (values with
// constructors, farray_detail::LazyRecords); a small one holds them in place. IN_PLACE holds a
// large one in place too: a table of constants computed at compile time, read-only data of the
// program.
template <typename T, long N1, long N2 = 1, long N3 = 1, bool IN_PLACE = false>
class FTable {
 public:
  static constexpr long total = N1 * N2 * N3;

  // Constant expressions too, for a small table of constants computed at compile time.
  constexpr T& operator()(long i) { return data_[check(i, 1, N1 * N2 * N3, 1) - 1]; }
  constexpr const T& operator()(long i) const { return data_[check(i, 1, N1 * N2 * N3, 1) - 1]; }
  constexpr T& operator()(long i, long j) { return data_[index2(i, j)]; }
  constexpr const T& operator()(long i, long j) const { return data_[index2(i, j)]; }
  constexpr T& operator()(long i, long j, long k) { return data_[index3(i, j, k)]; }
  constexpr const T& operator()(long i, long j, long k) const { return data_[index3(i, j, k)]; }

  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  static constexpr long size() { return total; }
  // Every element set to V. Elements that already hold V (bit for bit) are left unwritten: the
  // tables live in static storage, zero until first written, and a reset of a table that was
  // never used then leaves its pages untouched (they cost no memory until a run uses them).
  // A large table set to zero gets fresh zero pages instead: neither read nor written (on a
  // virtual machine even reading an untouched page costs a fault of some microseconds).
  void fill(const T& v) {
    if constexpr (farray_detail::kZeroPageTable<decltype(data_)>) {
      if (farray_detail::all_zero_bytes(v)) {
        data_.clear();
        return;
      }
    }
    if constexpr (farray_detail::kLazyRecords<decltype(data_)>) {
      data_.fill(v);
    } else if constexpr (std::is_trivially_copyable_v<T>) {
      for (T& x : data_) {
        if (std::memcmp(&x, &v, sizeof(T)) != 0) x = v;
      }
    } else if constexpr (requires(const T& a, const T& b) { a == b; }) {
      for (T& x : data_) {
        if (!(x == v)) x = v;
      }
    } else {
      data_.fill(v);
    }
  }
  FView<T, 2> view2() { return FView<T, 2>(data_.data(), {N1, N2}); }

 private:
  static constexpr long check(long i, long lo, long hi, int dim) {
#ifdef FARRAY_BOUNDS_CHECK
    if (i < lo || i > hi) farray_detail::bounds_failure(dim, i, lo, hi);
#else
    (void)lo;
    (void)hi;
    (void)dim;
#endif
    return i;
  }
  static constexpr long index2(long i, long j) {
    check(i, 1, N1, 1);
    check(j, 1, N2 * N3, 2);
    return (i - 1) + (j - 1) * N1;
  }
  static constexpr long index3(long i, long j, long k) {
    check(i, 1, N1, 1);
    check(j, 1, N2, 2);
    check(k, 1, N3, 3);
    return (i - 1) + (j - 1) * N1 + (k - 1) * N1 * N2;
  }

  static constexpr std::size_t kCount = static_cast<std::size_t>(N1 * N2 * N3);
  std::conditional_t<IN_PLACE, std::array<T, kCount>, farray_detail::TableStorage<T, kCount>> data_{};
};
