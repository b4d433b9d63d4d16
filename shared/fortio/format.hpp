// shared/fortio/format.hpp — Fortran-style formatted output.
//
// Every line the programs print is described by a layout in Fortran edit-descriptor notation
// (for example 1X,"Cut off = ",F10.6," Angstroms") and a list of items. The layout is parsed
// once and cached. Numbers are edited as gfortran edits them: correctly rounded decimal
// digits, ties on exactly representable values to even, a leading "0." when the width has
// room for it, asterisks when the value does not fit. A field of asterisks is charged to the
// file it is written to (units.hpp: overflowed_files), whether the engine edited it or a
// routine edited it by hand with the single-field editors below and wrote it as text.
//
// A number that a report line shows and no program reads back can be marked as widening
// (`wide(x)`): when its field is too narrow for it, the field grows to hold it instead of
// filling with asterisks, and the layout stays the same for every value that fits.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "farray.hpp"

namespace fortio {

// One output list item.
struct Item {
  enum class Kind { Integer, Real, Text, Logical };
  Kind kind = Kind::Integer;
  long long integer = 0;
  double real = 0.0;
  std::string_view text;
  bool logical = false;
  bool widens = false;  // a field too narrow for the number grows to hold it (see Wide)
};

// A number whose field widens when it is too narrow for it: an I field takes as many digits as
// the value has; an F field keeps its decimals and takes as many places before the point as the
// value needs, up to fifteen (every digit a double holds), and beyond them the value takes the
// E form with as many significant digits as the F field had decimals; an E, D or G field takes
// the E form at the width it needs. For report lines that no program reads: a file another
// program reads in fixed columns keeps its asterisks.
struct Wide {
  Item item;
};

template <typename T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
Wide wide(T value) {
  Item it;
  if constexpr (std::is_floating_point_v<T>) {
    it.kind = Item::Kind::Real;
    it.real = static_cast<double>(value);
  } else {
    it.kind = Item::Kind::Integer;
    it.integer = static_cast<long long>(value);
  }
  it.widens = true;
  return Wide{it};
}

// A logical word (-1 true, 0 false, lowest bit tested) written with an L descriptor.
struct Logical {
  int word;
};

// Every character of a text as a separate item (the 80A1 style of echoing a line).
struct Chars {
  std::string_view text;
};

// The item of an argument that makes exactly one: a number (integer or real), a text, a logical
// (bool or a stored Logical word), a widening number.
template <typename T>
inline constexpr bool kOneItem =
    (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) || std::is_same_v<T, std::string> ||
    std::is_same_v<T, std::string_view> || std::is_same_v<T, const char*> || std::is_same_v<T, char*> ||
    std::is_same_v<T, Wide> || std::is_same_v<T, Logical> ||
    (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>);

template <typename T>
Item one_item(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return Item{Item::Kind::Logical, 0, 0.0, {}, v};
  } else if constexpr (std::is_same_v<T, Logical>) {
    return Item{Item::Kind::Logical, 0, 0.0, {}, (v.word & 1) != 0};
  } else if constexpr (std::is_same_v<T, Wide>) {
    return v.item;
  } else if constexpr (std::is_integral_v<T>) {
    return Item{Item::Kind::Integer, static_cast<long long>(v), 0.0, {}, false};
  } else if constexpr (std::is_floating_point_v<T>) {
    return Item{Item::Kind::Real, 0, static_cast<double>(v), {}, false};
  } else {
    return Item{Item::Kind::Text, 0, 0.0, std::string_view(v), false};
  }
}

class ItemList {
 public:
  std::vector<Item> items;

  void add(const Item& it) { items.push_back(it); }
  template <typename T>
    requires kOneItem<T>
  void add(const T& v) {
    items.push_back(one_item(v));
  }
  void add(char c) = delete;  // use Chars or a string: a char is a text of length 1
  void add(Chars c) {
    for (std::size_t i = 0; i < c.text.size(); ++i) add(c.text.substr(i, 1));
  }
  template <typename T>
  void add(std::span<T> s) {
    for (auto& v : s) add(v);
  }
  template <typename T>
  void add(const std::vector<T>& s) {
    for (const auto& v : s) add(v);
  }
  template <typename T, std::size_t N>
  void add(const std::array<T, N>& s) {
    for (const auto& v : s) add(v);
  }
  template <typename T, int N>
  void add(const FView<T, N>& a) {
    for (long k = 1; k <= a.size(); ++k) add(a.flat(k));
  }
};

// The records a layout produces for the items (no line ends).
std::vector<std::string> format_records(std::string_view layout, std::span<const Item> items);

// Writes the records of a layout and its items to a unit.
void write_items(int unit, std::string_view layout, std::span<const Item> items);

template <typename... A>
void write(int unit, std::string_view layout, const A&... args) {
  if constexpr ((kOneItem<A> && ...)) {
    // An item per argument: the list lies on the stack (a report writes tens of thousands).
    const std::array<Item, sizeof...(A)> items{one_item(args)...};
    write_items(unit, layout, items);
  } else {
    ItemList list;
    list.items.reserve(sizeof...(A));  // an item per argument but for texts and arrays
    (list.add(args), ...);
    write_items(unit, layout, list.items);
  }
}

// Writes the records to the report (unit 6) and, where standard error is another file (a batch
// system's log, a redirect), to standard error as well: a message the person who started the run
// must see wherever the run's screen output goes. Where the two are one file, once.
void write_items_to_report_and_screen(std::string_view layout, std::span<const Item> items);

template <typename... A>
void write_to_report_and_screen(std::string_view layout, const A&... args) {
  ItemList list;
  list.items.reserve(sizeof...(A));
  (list.add(args), ...);
  write_items_to_report_and_screen(layout, list.items);
}

// The records as one string per record, for internal writes.
template <typename... A>
std::vector<std::string> format(std::string_view layout, const A&... args) {
  ItemList list;
  list.items.reserve(sizeof...(A));  // an item per argument but for texts and arrays
  (list.add(args), ...);
  return format_records(layout, list.items);
}

// List-directed output of one 32-bit integer (Fortran WRITE(unit,*) n), as gfortran writes it:
// a blank and the value right-justified in 11 columns ("           0").
std::string list_integer(int value);
void write_list_integer(int unit, int value);

// Single-field editors, exposed for routines that build text themselves. A field that comes out
// as asterisks is charged to the next write to a unit, the one that prints it.
std::string edit_integer(long long value, int w, int m);
std::string edit_fixed(double value, int w, int d, int scale);
std::string edit_exponent(double value, int w, int d, int e, int scale, char letter);
std::string edit_general(double value, int w, int d, int e, int scale);

// Fw.d of a value as a widening field (Wide above) edits it: the F edit when it fits, else the
// wider field that holds the value. Never asterisks.
std::string widened_fixed(double value, int w, int d);

}  // namespace fortio
