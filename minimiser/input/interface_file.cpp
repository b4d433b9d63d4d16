// minimiser/input/interface_file.cpp — reading fort.20, the file the preprocessor leaves for
// this program: a reference structure in FDAT records and, for a symmetry-adapted relaxation,
// the tables of the space group and of the symmetry-adapted displacement functions.
#include "input/interface_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cell_symmetry.hpp"
#include "element_library.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_checks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "symmetry_tables.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

constexpr int kUnit = 20;

// Where the FDAT store keeps what the file carries.
constexpr int kSymbolStart = 1618;        // chicsd: element symbols, 2 characters each
constexpr int kLabelStart = 1658;         // chicsd: atom labels, 5 characters each
constexpr int kOperatorStart = 52;        // cicsd: 12 integers per operator
constexpr int kElementCountStart = 628;   // cicsd: count of each element entry
constexpr int kCoordinateStart = 648;     // cicsd: x, y, z of each atom
constexpr int kListStart = 3648;          // cicsd: three columns of 20 entries
constexpr int kConnectivityStart = 3708;  // cicsd: connectivity values to the end of the store

constexpr int kMaxFdatAtoms = 1000;
constexpr int kMaxElementEntries = 20;
constexpr int kMaxListEntries = 20;
constexpr int kMaxConnectivity = static_cast<int>(decltype(FdatFields::cicsd)::size()) - kConnectivityStart + 1;
constexpr int kRecordLength = 80;  // characters of a text record
constexpr int kTextRecords = kTitleCapacity / kRecordLength;

// A count from the file that its table cannot hold stops the run before anything it sizes is
// stored. (A count below 0 means no items.)
void check_count(const char* what, int count, int limit) {
  if (count <= limit) return;
  fortio::write(6, R"(/," ERROR - ",A,": ",A," =",I8," is above the limit of",I8,/)", fortio::unit_file_name(kUnit),
                what, count, limit);
  stop_on_interface_file();
}

// A value of the file outside what it indexes or counts: the message names the file, the line
// that holds the value and the range it must lie in, and the run stops.
[[noreturn]] void refuse_value(int line, const std::string& what, long long value, long long low, long long high) {
  fortio::write(6, R"(/," ERROR - ",A,", line",I6,": ",A," is",I11,"; it must lie in",I11," to",I11,/)",
                fortio::unit_file_name(kUnit), line, what, value, low, high);
  stop_on_interface_file();
}

// Checks that run once every table of the file has been read, for indices into a table that
// comes later in the file.
using LaterChecks = std::vector<std::function<void()>>;

// An index or count of the file and the range it must lie in, both asked for when the check runs.
struct Range {
  std::function<std::string(int)> what;  // what the i-th value is
  std::function<int(int)> value;
  std::function<int(int)> low;
  std::function<int(int)> high;
  std::function<bool(int)> applies = [](int) { return true; };
};

// One read of the file: a layout and its items in order. The items of a group sized by a count
// are listed only when the read reaches the group, so a count read earlier in the same read
// sizes them; a check placed right after a count refuses it before anything it sizes is read.
// The indices of a group are checked once the whole read is in (their ranges may be counts read
// after them), each against the line of the file that holds it.
class ReadList {
 public:
  using Group = std::function<void(fortio::TargetList&)>;

  template <typename T>
  ReadList& value(T& v) {
    groups_.push_back([&v](fortio::TargetList& l) { l.add(v); });
    return *this;
  }
  ReadList& group(Group g) {
    groups_.push_back(std::move(g));
    return *this;
  }
  ReadList& check(const int& count, const char* what, int limit) {
    groups_.push_back([&count, what, limit](fortio::TargetList&) { check_count(what, count, limit); });
    return *this;
  }
  // The `count` values of the group added last lie in their ranges (after the read, or, when
  // `later` is given, by a check added to it for the end of the file).
  ReadList& within(const int& count, Range range, LaterChecks* later = nullptr) {
    checks_.push_back(Check{groups_.size() - 1, &count, std::move(range), later});
    return *this;
  }

  // Reads the items; a short or malformed file stops the run with the input layer's message.
  void read(std::string_view layout) {
    const int first_line = fortio::records_read(kUnit) + 1;
    const int per_line = layout.substr(0, 2) == "10" ? 10 : 4;
    std::vector<int> starts;
    int listed = 0;
    std::size_t next = 0;
    const fortio::ItemSource more = [this, &next, &starts, &listed](fortio::TargetList& l) {
      if (next == groups_.size()) return false;
      starts.push_back(listed);
      groups_[next++](l);
      listed += static_cast<int>(l.targets.size());
      return true;
    };
    const fortio::ReadOutcome r = fortio::read_items(kUnit, layout, more);
    if (r.status != 0) fortio::fail_read(kUnit, r);
    for (Check& c : checks_) {
      if (c.group >= starts.size()) continue;  // a group the read never reached holds no value
      const int start = starts[c.group];
      auto run = [c, start, first_line, per_line]() {
        for (int i = 1; i <= *c.count; ++i) {
          if (!c.range.applies(i)) continue;
          const int v = c.range.value(i);
          const int lo = c.range.low(i), hi = c.range.high(i);
          if (v < lo || v > hi) refuse_value(first_line + (start + i - 1) / per_line, c.range.what(i), v, lo, hi);
        }
      };
      if (c.later != nullptr) {
        c.later->push_back(run);
      } else {
        run();
      }
    }
  }

 private:
  struct Check {
    std::size_t group;
    const int* count;
    Range range;
    LaterChecks* later;
  };
  std::vector<Group> groups_;
  std::vector<Check> checks_;
};

// Text for the i-th entry of a list: "<what> <i>".
std::function<std::string(int)> named(const std::string& what) {
  return [what](int i) { return what + " " + std::to_string(i); };
}
std::function<int(int)> constant(const int& v) {
  return [&v](int) { return v; };
}
std::function<int(int)> fixed(int v) {
  return [v](int) { return v; };
}

// A group of `count` items (count read by then; below 0 none) given by their destination.
template <typename F>
ReadList::Group items(const int& count, F destination) {
  return [&count, destination](fortio::TargetList& l) {
    for (int i = 1; i <= std::max(count, 0); ++i) l.add(destination(i));
  };
}

// The first `count` entries of a table in storage order (a matrix column by column).
template <typename T, long N1, long N2, long N3>
ReadList::Group items(const int& count, FTable<T, N1, N2, N3>& table) {
  return items(count, [&table](int i) -> T& { return table(i); });
}

// The first `count` elements of a function store, sized for them first.
ReadList::Group items(const int& count, FunctionStore& store) {
  return [&count, &store](fortio::TargetList& l) {
    store.size_for(count);
    for (int i = 1; i <= std::max(count, 0); ++i) l.add(store(i));
  };
}

// Rows 1..`rows` of columns 1..`columns` of a two-index table, row index fastest.
template <typename T, long N1, long N2>
ReadList::Group table(const int& rows, const int& columns, FTable<T, N1, N2>& t) {
  return [&rows, &columns, &t](fortio::TargetList& l) {
    for (int c = 1; c <= std::max(columns, 0); ++c) {
      for (int r = 1; r <= std::max(rows, 0); ++r) l.add(t(r, c));
    }
  };
}

void read_fixed(std::string_view layout, fortio::TargetList& list) {
  const fortio::ReadOutcome r = fortio::read_items(kUnit, layout, list.targets);
  if (r.status != 0) fortio::fail_read(kUnit, r);
}

// Passes over records the reader does not keep.
void skip_records(int n) {
  for (int k = 0; k < n; ++k) {
    fortio::TargetList none;
    read_fixed("80A1", none);
  }
}

// ---------------------------------------------------------------------------------------------
// The FDAT records

// The header and the cell record. Header integer k is cicsd word k; the cell record's six
// cell values come as a, b, c, alpha, beta, gamma and are kept as a, alpha, b, beta, c, gamma.
void read_header_and_cell(FdatFields& fdat) {
  auto& w = fdat.cicsd;
  std::string code(8, ' ');
  fortio::TargetList header;
  header.add(fdat.chicsd[0]);
  header.add(code);
  for (int k = 1; k <= 28; ++k) header.add(w(k));
  read_fixed("A1,A8,2I1,2I6,11I3,12I1,10X,I2", header);
  fdat.chicsd.replace(1, 8, code);

  std::string space_group(8, ' ');
  fortio::TargetList cell;
  for (int k : {29, 31, 33, 30, 32, 34}) cell.add(w(k));  // cell values
  for (int k : {35, 37, 39, 36, 38, 40}) cell.add(w(k));  // their decimals
  for (int k = 41; k <= 49; ++k) cell.add(w(k));
  cell.add(space_group);
  cell.add(w(51));  // Z of the centred cell
  cell.add(w(50));
  read_fixed("6I6,6I1,6I2,2I3,I3,A8,I3,I2,4X", cell);
  fdat.chicsd.replace(9, 8, space_group);
}

// Refuses, right after the header, every count of the FDAT records that its area cannot hold.
void check_fdat_counts(const FdatFields& fdat) {
  const auto& w = fdat.cicsd;
  if (w(19) != 0) check_count("number of symmetry operators", w(10), kMaxOperators);
  if (w(11) != 0) check_count("number of element entries", w(11), kMaxElementEntries);
  const int n = w(12) + w(13);
  check_count("number of atoms", n, kMaxFdatAtoms);
  if (w(14) != 0) check_count("number of list entries", w(14), kMaxListEntries);
  if (n != 100) check_count("number of connectivity values", w(15), kMaxConnectivity);
}

// The text. `title` is the length of a TITL title (0 without one): a title keeps its place
// and the file's text records are passed over; otherwise the file's text is kept with its
// four part lengths, as much of it as the text area holds.
void read_text(FdatFields& fdat, int title) {
  auto& w = fdat.cicsd;
  const int length = w(6) + w(7) + w(8) + w(9);
  const int records = std::max((length + kRecordLength - 1) / kRecordLength, 0);
  fdat.txtrec(21) = std::min(records, kTextRecords);
  fdat.text_from_file = shared::kFalse;
  if (length >= 1 && title == 0) {
    const int kept = std::min(length, kTitleCapacity);
    const int kept_records = (kept + kRecordLength - 1) / kRecordLength;
    fortio::TargetList text;
    for (int i = 0; i < kept; ++i) text.add(fdat.chicsd[static_cast<std::size_t>(kTitleStart - 1 + i)]);
    read_fixed("80A1", text);
    skip_records(records - kept_records);
    for (int r = 1; r < kept_records; ++r) fdat.txtrec(r) = kRecordLength;
    fdat.txtrec(kept_records) = (kept - 1) % kRecordLength + 1;
    if (length > kTitleCapacity) {
      // The lengths lose what was not kept, from the last part backwards.
      int excess = length - kTitleCapacity;
      for (int k = 9; k >= 6 && excess > 0; --k) {
        const int cut = std::min(excess, std::max(w(k), 0));
        w(k) -= cut;
        excess -= cut;
      }
      if (output_on()) fortio::write(6, R"(/," Title text beyond ",I5," characters ignored",/)", kTitleCapacity);
    }
    fdat.text_from_file = shared::kTrue;
    return;
  }
  skip_records(records);
  if (title != length) {
    w(7) = title;
    w(6) = w(8) = w(9) = 0;
  }
}

// Symmetry operators: per operator three rows of three rotation codes and a translation.
void read_operators(FdatFields& fdat) {
  const int n = std::max(fdat.cicsd(10), 0);
  fortio::TargetList ops;
  for (int k = 0; k < 12 * n; ++k) ops.add(fdat.cicsd(kOperatorStart + k));
  read_fixed("5(3I1,I2,3I1,I2,3I1,I2),5X", ops);
}

// Element entries: symbol and count.
void read_elements(FdatFields& fdat) {
  const int n = std::max(fdat.cicsd(11), 0);
  std::vector<std::string> symbols(static_cast<std::size_t>(n), std::string(2, ' '));
  fortio::TargetList entries;
  for (int i = 1; i <= n; ++i) {
    entries.add(symbols[static_cast<std::size_t>(i - 1)]);
    entries.add(fdat.cicsd(kElementCountStart + i - 1));
  }
  read_fixed("16(A2,I3)", entries);
  for (int i = 1; i <= n; ++i) {
    fdat.chicsd.replace(static_cast<std::size_t>(kSymbolStart - 1 + 2 * (i - 1)), 2, symbols[static_cast<std::size_t>(i - 1)]);
  }
}

// Atoms: label and three integer coordinates each, four (style 1) or three to a record.
void read_atoms(FdatFields& fdat, int n) {
  std::vector<std::string> labels(static_cast<std::size_t>(n), std::string(5, ' '));
  fortio::TargetList atoms;
  for (int i = 1; i <= n; ++i) {
    atoms.add(labels[static_cast<std::size_t>(i - 1)]);
    for (int c = 0; c < 3; ++c) atoms.add(fdat.cicsd(kCoordinateStart + 3 * (i - 1) + c));
  }
  read_fixed(fdat.cicsd(18) == 1 ? "4(A5,3I5)" : "A5,3I7,1X,A5,3I7,1X,A5,3I7", atoms);
  for (int i = 1; i <= n; ++i) {
    fdat.chicsd.replace(static_cast<std::size_t>(kLabelStart - 1 + 5 * (i - 1)), 5, labels[static_cast<std::size_t>(i - 1)]);
  }
}

// The three-integer list: entry k in each of the three columns.
void read_list(FdatFields& fdat) {
  const int n = std::max(fdat.cicsd(14), 0);
  fortio::TargetList list;
  for (int k = 0; k < n; ++k) {
    for (int column = 0; column < 3; ++column) list.add(fdat.cicsd(kListStart + kMaxListEntries * column + k));
  }
  read_fixed("8(2I3,I4)", list);
}

// Connectivity: two-column values below 100 atoms, three-column ones above; the writer writes
// no record at exactly 100, and the count is cleared so no stale value is written back later.
void read_connectivity(FdatFields& fdat, int atoms) {
  if (atoms == 100) {
    fdat.cicsd(15) = 0;
    return;
  }
  const int n = std::max(fdat.cicsd(15), 0);
  fortio::TargetList values;
  for (int k = 0; k < n; ++k) values.add(fdat.cicsd(kConnectivityStart + k));
  read_fixed(atoms < 100 ? "40I2" : "26I3,2X", values);
}

// The lines read by READ, from the next record on.
template <typename Read>
FileLines lines_of(Read&& read) {
  const int first = fortio::records_read(kUnit) + 1;
  read();
  return {first, fortio::records_read(kUnit)};
}

void read_fdat_records(FdatFields& fdat, InterfaceFileLines& lines) {
  // A TITL title's length, before the header replaces it. A text kept from an earlier file is
  // not a title.
  const int title = shared::ltrue(fdat.text_from_file) ? 0 : fdat.cicsd(7);
  lines.cell_record = lines_of([&fdat] { read_header_and_cell(fdat); });
  lines.cell_record.first = lines.cell_record.last;
  check_fdat_counts(fdat);
  // Z of the cell record: 0 says the writer did not know it; below 0 it is no count.
  if (fdat.cicsd(51) < 0) {
    refuse_value(lines.cell_record.last, "the number of formula units Z (0: not known)", fdat.cicsd(51), 0, 999);
  }
  read_text(fdat, title);
  if (fdat.cicsd(19) != 0) lines.operator_records = lines_of([&fdat] { read_operators(fdat); });
  if (fdat.cicsd(11) != 0) read_elements(fdat);
  const int atoms = fdat.cicsd(12) + fdat.cicsd(13);
  lines.atom_records = lines_of([&fdat, atoms] { read_atoms(fdat, std::max(atoms, 0)); });
  if (fdat.cicsd(14) != 0) read_list(fdat);
  read_connectivity(fdat, atoms);
}

// Z: the directive file's ZVAL wins; otherwise the file's Z of the centred cell, divided by
// the lattice points of the centring, gives the formula units of the primitive cell.
void formula_units(RunModel& model, FdatFields& fdat) {
  const int file_z = fdat.cicsd(51);
  if (model.molecule_data.z == 0) {
    if (file_z == 0) {
      fortio::write(6, R"(/," No Z value has been supplied, TOLVEN will",/," attempt to work out a value",/)");
      return;
    }
    model.molecule_data.z = file_z / centring_factor(fdat.chicsd[9]);
    if (output_on()) {
      fortio::write(6, R"f(/," Number of formula units per primitive cell",/,)f"
                       R"f(" (read from FDAT file and scaled by centring factor) =",I8,/)f",
                    model.molecule_data.z);
    }
    return;
  }
  if (file_z == 0) return;
  fortio::write(6, R"f(/," Z (Number of formula units per primitive cell)"," has been read from input file",/,)f"
                   R"f(" Value read from FDAT file is ignored",/)f");
  fdat.cicsd(51) = model.molecule_data.z;  // the structure written at the end carries the ZVAL value
}

// ---------------------------------------------------------------------------------------------
// The symmetry tables

constexpr int kMaxSpeciesRecords = static_cast<int>(decltype(AtomPointer::species)::size()) / 3;
constexpr int kMaxInequivalentAtoms = static_cast<int>(decltype(AtomPointer::inequivalent)::size()) / 4;
constexpr int kMaxElements = 114;

// Species and inequivalent atoms. A species lists its inequivalent atoms as a stretch of the
// sorted asymmetric unit (an empty stretch ends before it starts); an inequivalent atom names
// the first and last atoms of its orbit in the cell, and its symmetry type.
void read_atom_tables(InterfaceTables& tables) {
  auto& ap = tables.atom_pointer;
  auto species = [&ap](int word) { return [&ap, word](int s) -> int& { return ap.species(word, s); }; };
  auto inequivalent = [&ap](int word) { return [&ap, word](int i) -> int& { return ap.inequivalent(word, i); }; };
  const int& nspen = tables.nspen;
  const int& n_inequiv = tables.n_inequiv;
  const int& natoms = tables.natoms;
  auto nonempty = [&ap](int s) { return ap.species(2, s) <= ap.species(3, s); };
  ReadList()
      .value(tables.nspen)
      .check(nspen, "number of species", kMaxSpeciesRecords)
      .group(items(nspen, species(1)))
      .within(nspen, {named("the atom count of species"), species(1), fixed(0), constant(n_inequiv)})
      .value(tables.n_inequiv)
      .check(n_inequiv, "number of inequivalent atoms", kMaxInequivalentAtoms)
      .group(items(nspen, species(2)))
      .within(nspen, {named("the first inequivalent atom of species"), species(2), fixed(1), constant(n_inequiv), nonempty})
      .group(items(nspen, species(3)))
      .within(nspen, {named("the last inequivalent atom of species"), species(3), fixed(1), constant(n_inequiv), nonempty})
      .value(tables.natoms)
      .check(natoms, "number of atoms", kMaxAtoms)
      .group(items(n_inequiv, inequivalent(1)))
      .within(n_inequiv, {named("the first atom of the orbit of inequivalent atom"), inequivalent(1), fixed(1),
                          constant(natoms)})
      .group(items(n_inequiv, inequivalent(2)))
      .within(n_inequiv, {named("the last atom of the orbit of inequivalent atom"), inequivalent(2),
                          [&ap](int i) { return ap.inequivalent(1, i); }, constant(natoms)})
      .group(items(n_inequiv, inequivalent(3)))
      .within(n_inequiv, {named("the symmetry type of inequivalent atom"), inequivalent(3), fixed(0),
                          fixed(kMaxSymmetryTypes)})
      .read("10I8");
}

// Molecule centres: the range of inequivalent centres, their records and the cell's count. An
// inequivalent centre names the first and last centres of its orbit, its symmetry type (one of
// the types of the displacement-function tables further on) and the molecule that stands for it.
void read_centre_pointers(InterfaceTables& tables, LaterChecks& later) {
  const int& sets = tables.n_inequiv_cofm;
  const int& ncofm = tables.ncofm;
  const int one = 1;
  auto record = [&tables](int word) { return [&tables, word](int j) -> int& { return tables.e_cofm_ptr(word, j); }; };
  auto pointer = [&tables](int) -> int& { return tables.in_cofm_ptr(2); };
  auto last_pointer = [&tables](int) -> int& { return tables.in_cofm_ptr(3); };
  auto range_used = [&tables](int) { return tables.in_cofm_ptr(2) <= tables.in_cofm_ptr(3); };
  ReadList list;
  list.value(tables.in_cofm_ptr(1)).value(tables.in_cofm_ptr(2));
  list.within(one, {[](int) { return std::string("the first inequivalent molecule centre"); }, pointer, fixed(1),
                    constant(sets), range_used});
  list.value(tables.in_cofm_ptr(3));
  list.within(one, {[](int) { return std::string("the last inequivalent molecule centre"); }, last_pointer, fixed(1),
                    constant(sets), range_used});
  list.value(tables.n_inequiv_cofm).check(sets, "number of inequivalent molecule centres", kMaxCellCentres);
  list.group(items(sets, record(1)))
      .within(sets, {named("the first centre of the orbit of inequivalent centre"), record(1), fixed(1), constant(ncofm)});
  list.group(items(sets, record(2)))
      .within(sets, {named("the last centre of the orbit of inequivalent centre"), record(2),
                     [&tables](int j) { return tables.e_cofm_ptr(1, j); }, constant(ncofm)});
  list.group(items(sets, record(3)))
      .within(sets, {named("the symmetry type of inequivalent centre"), record(3), fixed(1), constant(tables.basrep.nsymtype)},
              &later);
  list.group(items(sets, record(4)))
      .within(sets, {named("the molecule of inequivalent centre"), record(4), fixed(1), constant(ncofm)});
  list.value(tables.ncofm)
      .check(tables.ncofm, "number of molecule centres", kMaxCellCentres)
      .read("10I8");
}

// Elements present: the number of inequivalent atoms of each, the stretch of the sorted
// asymmetric unit that they fill, and the element's row of the element library.
void read_element_tables(InterfaceTables& tables) {
  const int& n = tables.nielem;
  const int& n_inequiv = tables.n_inequiv;
  auto column = [&tables](int c) { return [&tables, c](int e) -> int& { return tables.elem_pointer(e, c); }; };
  ReadList()
      .value(tables.nielem)
      .check(n, "number of elements", kMaxElements)
      .group(items(n, column(1)))
      .within(n, {named("the atom count of element"), column(1), fixed(0), constant(n_inequiv)})
      .group(items(n, column(2)))
      .within(n, {named("the first inequivalent atom of element"), column(2), fixed(1), constant(n_inequiv)})
      .group(items(n, column(3)))
      .within(n, {named("the last inequivalent atom of element"), column(3), column(2), constant(n_inequiv)})
      .group(items(n, tables.elem_cell))
      .within(n, {named("the element-library row of element"),
                  [&tables](int e) { return tables.elem_cell(e); }, fixed(1), fixed(shared::atom_library::kElementRecords)})
      .read("10I8");
}

// The centring matrices the preprocessor builds for a centring letter, column j the primitive
// translation j in sixths of the conventional edges: a face centring has one form for each
// unique axis it may take, a body centring three.
std::vector<std::array<int, 9>> centring_forms(char letter) {
  switch (letter) {
    case 'P': return {{6, 0, 0, 0, 6, 0, 0, 0, 6}};
    case 'A': return {{6, 0, 0, 0, 6, 0, 0, 3, 3}, {6, 0, 0, 0, 3, 3, 0, 0, 6}};
    case 'B': return {{6, 0, 0, 0, 6, 0, 3, 0, 3}, {3, 0, 3, 0, 6, 0, 0, 0, 6}};
    case 'C': return {{6, 0, 0, 3, 3, 0, 0, 0, 6}, {3, 3, 0, 0, 6, 0, 0, 0, 6}};
    case 'I': return {{-3, 3, 3, 3, -3, 3, 3, 3, -3}, {6, 0, 0, 3, 3, 3, 0, 0, 6}, {3, 3, 3, 0, 6, 0, 0, 0, 6}};
    case 'F': return {{0, 3, 3, 3, 0, 3, 3, 3, 0}};
    case 'R': return {{4, 2, 2, -2, 2, 2, -2, -4, 2}};
    default: return {};
  }
}

// The centring matrix turns the relaxed primitive cell back into the centred cell of every
// structure file: it must be one that the centring letter of the space group gives.
void read_centring_matrix(InterfaceTables& tables) {
  const int nine = 9;
  const int first_line = fortio::records_read(kUnit) + 1;
  ReadList().group(items(nine, tables.latcen.matrix)).read("4E20.12");
  const char letter = tables.fdat.chicsd[9];
  for (const auto& form : centring_forms(letter)) {
    bool same = true;
    for (int k = 0; k < 9 && same; ++k) same = std::fabs(6.0 * tables.latcen.matrix.data()[k] - form[static_cast<std::size_t>(k)]) < 1e-6;
    if (same) return;
  }
  fortio::write(6, R"(/," ERROR - ",A,", lines",I6," to",I6,": the centring matrix is not one that the centring",)"
                   R"(" letter ",A1," of the space group gives",/)",
                fortio::unit_file_name(kUnit), first_line, first_line + 2, std::string(1, letter));
  stop_on_interface_file();
}

void read_centre_molecules(InterfaceTables& tables) {
  ReadList()
      .group(items(tables.ncofm, [&tables](int i) -> int& { return tables.centres_of_mass(i).molecule; }))
      .read("10I8");
}

// Operators, classes and representations; N27 operators and N28 classes size the rest. A class
// names its first operator and an operator the next one of its class (-1 after the last) and
// its class; of the representations left after complex pairs were merged, each is real (one
// of dimension 1 to 3) or a merged pair (two of dimension 2).
void read_group_tables(InterfaceTables& tables) {
  GroupTables& g = tables.symmi;
  const int& ops = g.nsym;
  const int& classes = g.nclass;
  const int& nrep = g.nrep;
  const int twelve = kMaxClasses;
  const int one = 1;
  auto single = [](const char* what) { return [what](int) { return std::string(what); }; };
  auto of = [](FTable<int, kMaxClasses>& t) { return [&t](int i) { return t(i); }; };
  auto op = [](FTable<int, kMaxOperators>& t) { return [&t](int i) { return t(i); }; };
  auto representation = [&nrep](int r) { return r <= nrep; };
  ReadList()
      .value(g.nsym)
      .check(ops, "number of operators", kMaxOperators)
      .within(one, {single("the number of operators"), constant(ops), fixed(1), fixed(kMaxOperators)})
      .value(g.nclass)
      .check(classes, "number of classes", kMaxClasses)
      .within(one, {single("the number of classes"), constant(classes), fixed(1), constant(ops)})
      .value(g.nrep)
      .within(one, {single("the number of representations"), constant(nrep), fixed(1), constant(classes)})
      .group(items(classes, g.class_first))
      .within(classes, {named("the first operator of class"), of(g.class_first), fixed(1), constant(ops)})
      .group(items(ops, g.class_next))
      .within(ops, {named("the next operator of the class of operator"), op(g.class_next), fixed(-1), constant(ops)})
      .group(items(ops, g.op_class))
      .within(ops, {named("the class of operator"), op(g.op_class), fixed(1), constant(classes)})
      .group(items(classes, g.class_size))
      .within(classes, {named("the number of operators in class"), of(g.class_size), fixed(1), constant(ops)})
      .group(items(classes, g.rep_dim))
      .within(classes, {named("the dimension of representation"), of(g.rep_dim), fixed(1), fixed(3), representation})
      .group(items(twelve, g.rep_count))
      .group(items(classes, g.rep_mat_start))
      .value(g.mat_used)
      .check(g.mat_used, "length of the representation matrix store", kMatrixStore)
      .value(g.rep_totsym)
      .within(one, {single("the totally symmetric representation"), constant(g.rep_totsym), fixed(1), constant(nrep)})
      .group(items(classes, g.rep_kind))
      .within(classes, {named("the kind of representation"), of(g.rep_kind), fixed(1), fixed(2), representation})
      .group(items(ops, tables.symmf.gen_flag))
      .read("10I8");
}

// Each operator as a 4 × 4 matrix, column by column: a rotation (orthogonal in the Cartesian
// frame, to the tolerance VESTROMAL makes its cell agree with its operators), a translation and
// the row 0 0 0 1.
void read_operator_matrices(InterfaceTables& tables) {
  const int values = 16 * tables.symmi.nsym;
  const int first_line = fortio::records_read(kUnit) + 1;
  ReadList().group(items(values, tables.symmf.sym_op)).read("4E20.12");
  for (int k = 1; k <= tables.symmi.nsym; ++k) {
    bool fits = std::fabs(tables.symmf.sym_op(4, 4, k) - 1.0) < 1e-6;
    for (int j = 1; j <= 3; ++j) fits = fits && std::fabs(tables.symmf.sym_op(4, j, k)) < 1e-6;
    for (int i = 1; i <= 3 && fits; ++i) {
      for (int j = 1; j <= 3 && fits; ++j) {
        double dot = 0.0;
        for (int l = 1; l <= 3; ++l) dot += tables.symmf.sym_op(l, i, k) * tables.symmf.sym_op(l, j, k);
        fits = std::fabs(dot - (i == j ? 1.0 : 0.0)) < shared::kOperatorRotation;
      }
    }
    if (fits) continue;
    const int line = first_line + 4 * (k - 1);
    fortio::write(6, R"(/," ERROR - ",A,", lines",I6," to",I6,": operator",I3," is no rotation with a",)"
                     R"(" translation",/)",
                  fortio::unit_file_name(kUnit), line, line + 3, k);
    stop_on_interface_file();
  }
}

// Symmetry types of the molecules; B types and N28 representations size the tables.
// The line of item `index` (from 1) of a read that began at `first_line`, ten integers a line.
int line_of_integer(int first_line, int index) { return first_line + (index - 1) / 10; }

// Where the displacement functions of a type and representation lie in their store: `count`
// functions of three values per molecule of the type's orbit, from `first` on.
void check_function_stretch(const InterfaceTables& tables, int first_line, int first_index, int types, const FTable<int, kMaxSymmetryTypes, kMaxClasses>& first,
                            int count_index, const FTable<int, kMaxSymmetryTypes, kMaxClasses>& count, int total,
                            const char* store) {
  for (int r = 1; r <= std::min(tables.symmi.nrep, tables.symmi.nclass); ++r) {
    for (int t = 1; t <= types; ++t) {
      const int cell = (r - 1) * types + t;
      const std::string what = std::string("type ") + std::to_string(t) + ", representation " + std::to_string(r);
      const int n = count(t, r);
      if (n < 0 || n > total) {
        refuse_value(line_of_integer(first_line, count_index + cell), "the number of " + std::string(store) +
                     " functions of " + what, n, 0, total);
      }
      if (n == 0) continue;
      const int last = total - 3 * tables.basrep.type_members(t) * n + 1;
      if (first(t, r) < 1 || first(t, r) > last) {
        refuse_value(line_of_integer(first_line, first_index + cell),
                     "the start in the " + std::string(store) + " store of the functions of " + what, first(t, r), 1, last);
      }
    }
  }
}

// Symmetry types of the molecules: the number of molecules in each type's orbit and, per type
// and representation, where its translation and rotation functions lie.
void read_type_tables(InterfaceTables& tables) {
  SymmetryTypeFunctions& b = tables.basrep;
  const int& types = b.nsymtype;
  const int& classes = tables.symmi.nclass;
  const int first_line = fortio::records_read(kUnit) + 1;
  ReadList()
      .value(b.nsymtype)
      .check(types, "number of molecule symmetry types", kMaxSymmetryTypes)
      .group(table(types, classes, b.trans_first))
      .group(table(types, classes, b.trans_count))
      .value(b.max_members)
      .group(items(types, b.type_members))
      .value(b.trans_total)
      .check(b.trans_total, "length of the translation function store", kFunctionStore)
      .value(b.rot_total)
      .check(b.rot_total, "length of the rotation function store", kFunctionStore)
      .group(table(types, classes, b.rot_first))
      .group(table(types, classes, b.rot_count))
      .read("10I8");
  // Items: nsymtype, the two tables of translations, max_members, the member counts, the two
  // totals, the two tables of rotations.
  const int cells = std::max(types, 0) * std::max(classes, 0);
  const int members_index = 2 + 2 * cells;  // type_members(t) is item members_index + t
  for (int t = 1; t <= types; ++t) {
    if (b.type_members(t) < 1 || b.type_members(t) > tables.symmi.nsym) {
      refuse_value(line_of_integer(first_line, members_index + t), "the number of molecules of symmetry type " +
                   std::to_string(t), b.type_members(t), 1, tables.symmi.nsym);
    }
  }
  const int rotations_index = members_index + types + 2;
  check_function_stretch(tables, first_line, 1, types, b.trans_first, 1 + cells, b.trans_count, b.trans_total, "translation");
  check_function_stretch(tables, first_line, rotations_index, types, b.rot_first, rotations_index + cells, b.rot_count,
                         b.rot_total, "rotation");
}

// The six-word projection record of each representation and the two largest sizes. The largest
// block sizes the work tables of the projection: it is one block of the relaxation variables,
// at most six per molecule centre and the six strains.
void read_projection_sizes(InterfaceTables& tables) {
  constexpr int kMaxVariables = 6 * kMaxCellCentres + 6;
  const int one = 1;
  ReadList()
      .group([&tables](fortio::TargetList& l) {
        for (int r = 1; r <= std::max(tables.symmi.nclass, 0); ++r) {
          ProjectionRecord& p = tables.bassym.projection(r);
          for (int* w : {&p.first_rot, &p.first_bulk, &p.n_transrot, &p.n_rot, &p.n_bulk, &p.n_all}) l.add(*w);
        }
      })
      .value(tables.bassym.max_proj_size)
      .value(tables.bassym.max_proj_dim)
      .within(one, {[](int) { return std::string("the largest projected block"); }, constant(tables.bassym.max_proj_dim),
                    fixed(1), fixed(kMaxVariables)})
      .read("10I8");
}

void read_basis_functions(InterfaceTables& tables) {
  PointGroupFunctions& q = tables.basxq;
  const int nine = 9, thirty_six = 36;
  ReadList().group(items(nine, q.lin_fn)).group(items(thirty_six, q.quad_fn)).group(items(nine, q.rot_fn)).read("4E20.12");
}

// The representation of every basis function and the count of each representation's.
void read_basis_function_indices(InterfaceTables& tables) {
  PointGroupFunctions& q = tables.basxq;
  const int three = 3, six = 6;
  const int& classes = tables.symmi.nclass;
  auto rep_of = [](auto& t) { return [&t](int i) { return t(i); }; };
  ReadList()
      .group(items(three, q.lin_fn_rep))
      .within(three, {named("the representation of linear function"), rep_of(q.lin_fn_rep), fixed(1), constant(classes)})
      .group(items(six, q.quad_fn_rep))
      .within(six, {named("the representation of strain function"), rep_of(q.quad_fn_rep), fixed(1), constant(classes)})
      .group(items(three, q.rot_fn_rep))
      .within(three, {named("the representation of rotation function"), rep_of(q.rot_fn_rep), fixed(1), constant(classes)})
      .group(items(classes, q.lin_fn_count))
      .group(items(classes, q.quad_fn_count))
      .group(items(classes, q.rot_fn_count))
      .read("10I8");
}

// The representation matrices, then the translation and rotation functions, as one list.
void read_function_stores(InterfaceTables& tables) {
  ReadList()
      .group(items(tables.symmi.mat_used, tables.crrep.mat_store))
      .group(items(tables.basrep.trans_total, tables.crrep.trans_store))
      .group(items(tables.basrep.rot_total, tables.crrep.rot_store))
      .read("4E20.12");
}

// After the last table the file ends, or another structure begins with its header record (a
// later SYMM or FDAT directive reads it): a line left over means the tables were not the ones
// the file's counts describe, a line repeated or added somewhere in them.
void check_file_ends(const FileLines& last_table) {
  std::string next;
  while (fortio::peek_record(kUnit, next) == 0) {
    if (next.find_first_not_of(' ') == std::string::npos) {
      fortio::read_record(kUnit, next);  // a blank line at the end
      continue;
    }
    if (next[0] == '#') return;
    fortio::write(6, R"f(/," ERROR - ",A,", line",I6,": a line is left after the last table (line",I6,")",/)f",
                  fortio::unit_file_name(kUnit), fortio::records_read(kUnit) + 1, last_table.last);
    stop_on_interface_file();
  }
}

void read_symmetry_tables(InterfaceTables& tables, InterfaceFileLines& lines) {
  LaterChecks later;
  auto& at = lines.table;
  at[kAtomTables] = lines_of([&] { read_atom_tables(tables); });
  at[kCentreTables] = lines_of([&] { read_centre_pointers(tables, later); });
  at[kElementTables] = lines_of([&] { read_element_tables(tables); });
  at[kCentringMatrix] = lines_of([&] { read_centring_matrix(tables); });
  at[kCentreMolecules] = lines_of([&] { read_centre_molecules(tables); });
  at[kGroupTables] = lines_of([&] { read_group_tables(tables); });
  at[kOperatorMatrices] = lines_of([&] { read_operator_matrices(tables); });
  at[kTypeTables] = lines_of([&] { read_type_tables(tables); });
  at[kProjectionSizes] = lines_of([&] { read_projection_sizes(tables); });
  at[kBasisFunctions] = lines_of([&] { read_basis_functions(tables); });
  at[kBasisFunctionIndices] = lines_of([&] { read_basis_function_indices(tables); });
  at[kFunctionStores] = lines_of([&] { read_function_stores(tables); });
  for (const auto& check : later) check();
  check_file_ends(at[kFunctionStores]);
  check_symmetry_meaning(tables, lines);
}

}  // namespace

void interf(RunModel& model, const RunSettings& settings, InterfaceTables& tables) {
  // The file is VESTROMAL's: it writes it, with the directive file, into the directory it runs
  // in. A directive file moved elsewhere, or run from another directory, finds none (or an
  // older one of another crystal): say which file is meant and where it is looked for.
  if (!fortio::unit_file_exists(kUnit)) {
    const std::string name = fortio::unit_file_name(kUnit);
    fortio::write(6, R"(/," Error - unable to read file ",A," : the file cannot be opened",/,)"
                     R"(1X,A," is VESTROMAL's interface file (the structure and its symmetry tables), which SYMM and FDAT",/,)"
                     R"(" read from the directory KALMORT runs in. VESTROMAL writes it there beside the directive file:",/,)"
                     R"(" run KALMORT in the directory where VESTROMAL wrote both (or remove SYMM to relax without it).",/)",
                  name, name);
    fortio::note_fatal_message_shown();
    fortio::stop(fortio::kFatal);
  }
  InterfaceFileLines lines;
  read_fdat_records(tables.fdat, lines);
  formula_units(model, tables.fdat);
  if (shared::ltrue(settings.symmetry_switches.symm_run)) read_symmetry_tables(tables, lines);
}

}  // namespace kalmort
