// preprocessor/structure/fdat_reader.cpp — the FDAT structure reader.
#include "structure/fdat_reader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "numchar.hpp"
#include "structure/atom_names.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/centring.hpp"
#include "structure/element_lookup.hpp"
#include "structure/fdat_store.hpp"
#include "structure/formula_units.hpp"
#include "structure/frame.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

constexpr int kEchoUnit = 8;
constexpr const char* kHolder = "the FDAT file";
constexpr int kLimitListedAtoms = 20000;  // the count the older message names

// One symmetry operator as the file lists it: per row three rotation codes (the element plus
// one) and the translation in twelfths of the edge.
struct ListedOperator {
  std::array<std::array<int, 3>, 3> code{};
  std::array<int, 3> twelfths{};
  int type = 0;  // 0 an operator, 1 the identity, 2 a pure centring translation, 3 a centred copy

  bool identity_rotation() const {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (code[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != (i == j ? 2 : 1)) return false;
      }
    }
    return true;
  }
  bool inversion_rotation() const {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (code[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] != (i == j ? 0 : 1)) return false;
      }
    }
    return true;
  }
  bool no_translation() const { return twelfths[0] == 0 && twelfths[1] == 0 && twelfths[2] == 0; }
};

void read_record(VestromalRun& vrun, std::string_view layout, fortio::TargetList& list) {
  auto& cact = vrun.cact;
  const fortio::ReadOutcome r = fortio::read_items(cact.structure_unit, layout, list.targets);
  if (r.status != 0) fortio::fail_read(cact.structure_unit, r);
}

[[noreturn]] void stop_run() { fortio::stop(fortio::kFatal); }

[[noreturn]] void inconsistent_centring(VestromalRun& vrun) {
  fatal(vrun.cact, R"(/," Error - inconsistent FDAT centering data",/)");
  stop_run();
}

// The counts of the header, refused before anything sized by them is read.
void check_counts(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  FdatStore& f = fdat_store;
  const int nat = f.header(12);
  const int listed = nat + f.header(13);
  if (nat > kMaxInequivalent) {
    for (int k = 0; k < 2; ++k) {
      fatal(vrun.cact, R"(/," ERROR - TOO MANY INEQUIVALENT BASIS ATOMS ",/," IN ASYMMETRIC UNIT",/," INCREASE NINEQUIV_MAX",/)");
    }
    stop_run();
  }
  if (listed > kLimitListedAtoms) {
    for (int k = 0; k < 2; ++k) {
      fatal(vrun.cact, R"(/," ERROR - TOO MANY EQUIVALENT BASIS ATOMS ",/," IN ASYMMETRIC UNIT",/," INCREASE NINEQUIV_MAX",/)");
    }
    stop_run();
  }
  if (listed > kFdatAtoms) refuse_capacity(vrun, kHolder, "atoms", kFdatAtoms);
  if (f.text_length() > kFdatTextLength) refuse_capacity(vrun, kHolder, "characters of text", kFdatTextLength);
  if (f.header(19) != 0 && f.header(10) > kFdatOperators) refuse_capacity(vrun, kHolder, "symmetry operators", kFdatOperators);
  if (f.header(11) != 0 && f.header(11) > kFdatElements) refuse_capacity(vrun, kHolder, "element entries", kFdatElements);
  if (f.header(14) != 0 && f.header(14) > kFdatDistances) refuse_capacity(vrun, kHolder, "reported distances", kFdatDistances);
  if (listed != 100 && f.header(15) > kFdatConnectivity) {
    refuse_capacity(vrun, kHolder, "connectivity values", kFdatConnectivity);
  }
}

void read_header(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  FdatStore& f = fdat_store;
  std::string marker(1, ' ');
  std::string refcode(8, ' ');
  fortio::TargetList header;
  header.add(marker);
  header.add(refcode);
  for (int k = 1; k <= 28; ++k) header.add(f.cicsd(k));
  read_record(vrun, "A1,A8,2I1,2I6,11I3,12I1,10X,I2", header);
  f.set_chars(kFdatMarker, marker);
  f.set_chars(kFdatRefcode, refcode);
}

// The cell record: the six cell integers come as a, b, c, alpha, beta, gamma and are kept as
// a, alpha, b, beta, c, gamma; their decimals likewise.
void read_cell_record(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  auto& system = vrun.system;
  FdatStore& f = fdat_store;
  std::string space_group(8, ' ');
  fortio::TargetList cell;
  for (int k : {29, 31, 33, 30, 32, 34}) cell.add(f.cicsd(k));
  for (int k : {35, 37, 39, 36, 38, 40}) cell.add(f.cicsd(k));
  for (int k = 41; k <= 49; ++k) cell.add(f.cicsd(k));
  cell.add(space_group);
  cell.add(f.cicsd(kFdatZ));
  cell.add(f.cicsd(50));
  read_record(vrun, "6I6,6I1,6I2,2I3,I3,A8,I3,I2,4X", cell);
  check_file_z(vrun, f.cicsd(kFdatZ),
               "the cell record, line " + std::to_string(fortio::records_read(vrun.cact.structure_unit)) + " of " +
                   fortio::unit_file_name(vrun.cact.structure_unit) + ",");
  f.set_chars(kFdatSpaceGroup, space_group);
  f.labcsd = space_group;
  system.nsymmet = f.cicsd(kFdatZ);
}

void read_text(VestromalRun& vrun, int length) {
  auto& fdat_store = vrun.fdat_store;
  fortio::TargetList text;
  for (int i = 0; i < length; ++i) text.add(fdat_store.chicsd[static_cast<std::size_t>(kFdatText - 1 + i)]);
  read_record(vrun, "80A1", text);
}

void read_operators(VestromalRun& vrun, int n) {
  auto& fdat_store = vrun.fdat_store;
  fortio::TargetList codes;
  for (int k = 0; k < 12 * n; ++k) codes.add(fdat_store.cicsd(kFdatOperatorCodes + k));
  read_record(vrun, "5(3I1,I2,3I1,I2,3I1,I2),5X", codes);
}

void read_elements(VestromalRun& vrun, int n) {
  auto& fdat_store = vrun.fdat_store;
  std::vector<std::string> symbols(static_cast<std::size_t>(n), std::string(2, ' '));
  fortio::TargetList entries;
  for (int i = 1; i <= n; ++i) {
    entries.add(symbols[static_cast<std::size_t>(i - 1)]);
    entries.add(fdat_store.cicsd(kFdatElementCounts + i - 1));
  }
  read_record(vrun, "16(A2,I3)", entries);
  for (int i = 1; i <= n; ++i) fdat_store.set_chars(kFdatSymbols + 2 * (i - 1), symbols[static_cast<std::size_t>(i - 1)]);
}

void read_atoms(VestromalRun& vrun, int n, bool four_per_record) {
  auto& fdat_store = vrun.fdat_store;
  std::vector<std::string> labels(static_cast<std::size_t>(n), std::string(5, ' '));
  fortio::TargetList atoms;
  for (int i = 1; i <= n; ++i) {
    atoms.add(labels[static_cast<std::size_t>(i - 1)]);
    for (int c = 0; c < 3; ++c) atoms.add(fdat_store.cicsd(kFdatCoordinates + 3 * (i - 1) + c));
  }
  read_record(vrun, four_per_record ? "4(A5,3I5)" : "A5,3I7,1X,A5,3I7,1X,A5,3I7", atoms);
  for (int i = 1; i <= n; ++i) fdat_store.set_chars(kFdatLabels + 5 * (i - 1), labels[static_cast<std::size_t>(i - 1)]);
}

void read_distances(VestromalRun& vrun, int n) {
  auto& fdat_store = vrun.fdat_store;
  fortio::TargetList list;
  for (int k = 0; k < n; ++k) {
    list.add(fdat_store.cicsd(kFdatDistanceFirst + k));
    list.add(fdat_store.cicsd(kFdatDistanceSecond + k));
    list.add(fdat_store.cicsd(kFdatDistanceValue + k));
  }
  read_record(vrun, "8(2I3,I4)", list);
}

void read_connectivity(VestromalRun& vrun, int n, int listed_atoms) {
  auto& fdat_store = vrun.fdat_store;
  if (listed_atoms == 100) return;  // the layout has no connectivity record for exactly 100 atoms
  fortio::TargetList values;
  for (int k = 0; k < n; ++k) values.add(fdat_store.cicsd(kFdatConnectivityValues + k));
  read_record(vrun, listed_atoms < 100 ? "40I2" : "26I3,2X", values);
}

double power_of_ten(int k) {
  double p = 1.0;
  for (int i = 0; i < k; ++i) p *= 10.0;
  return p;
}

// The cell constants from their integers and decimals.
void set_cell(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  auto& lattis = vrun.lattis;
  const FdatStore& f = fdat_store;
  // Store order a, alpha, b, beta, c, gamma; lattis order a, b, c, alpha, beta, gamma.
  for (std::size_t i = 0; i < 6; ++i) {
    const int offset = kFdatCellOffset[i];
    lattis.cell[i] = f.cicsd(kFdatCell + offset) / power_of_ten(std::max(f.cicsd(kFdatCellDecimals + offset), 0));
  }
}

// The asymmetric unit from the atom entries: generated copies (by their labels) are passed
// over, every other atom becomes the next record. Returns the number stored.
int store_atoms(VestromalRun& vrun, int listed_atoms) {
  auto& fdat_store = vrun.fdat_store;
  auto& system = vrun.system;
  FdatStore& f = fdat_store;
  const double scale = f.header(18) == 1 ? 1.0e4 : 1.0e5;
  int n = 0;
  for (int i = 1; i <= listed_atoms; ++i) {
    const int at = kFdatLabels + 5 * (i - 1);
    std::string label = f.chars(at, 5);
    const int element = find_elem(vrun, label, 5);
    f.set_chars(at, label);
    if (element < 0) continue;
    ++n;
    Atom& a = system.inequiv_atoms_input(n);
    a = Atom{};
    a.element = element;
    std::string serial(5, ' ');
    int number = n;
    shared::numchar(number, serial, 1);
    a.label = std::string(shared::atom_library::elem_libr(element).symbol) + std::string(8, ' ') + serial;
    a.input_label = label + "  ";
    for (int c = 0; c < 3; ++c) a.fractional[static_cast<std::size_t>(c)] = f.cicsd(kFdatCoordinates + 3 * (i - 1) + c) / scale;
  }
  return n;
}

std::vector<ListedOperator> listed_operators(VestromalRun& vrun, int n) {
  auto& fdat_store = vrun.fdat_store;
  std::vector<ListedOperator> ops(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    ListedOperator& op = ops[static_cast<std::size_t>(k)];
    for (int i = 0; i < 3; ++i) {
      const int row = kFdatOperatorCodes + 12 * k + 4 * i;
      for (int j = 0; j < 3; ++j) op.code[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = fdat_store.cicsd(row + j);
      op.twelfths[static_cast<std::size_t>(i)] = fdat_store.cicsd(row + 3);
    }
  }
  return ops;
}

// Sorts the listed operators into the identity, pure centring translations, copies of an
// operator shifted by a centring translation, and the operators kept; returns the number of
// lattice points per cell they imply. Notes an inversion at the origin in the list.
int classify(VestromalRun& vrun, std::vector<ListedOperator>& ops, bool& inversion_listed) {
  auto& cact = vrun.cact;
  const int out = cact.listing_unit;
  inversion_listed = false;
  for (const ListedOperator& op : ops) {
    if (op.inversion_rotation() && op.no_translation()) {
      fortio::write(out, R"(/," Inversion at origin foundd in list of symmetry matrices",/)");
      inversion_listed = true;
    }
  }
  const int listed = static_cast<int>(ops.size());
  int m = listed;
  int p = 1;
  for (ListedOperator& op : ops) {
    if (!op.identity_rotation()) continue;
    op.type = op.no_translation() ? 1 : 2;
    if (op.type == 2) {
      --m;
      ++p;
    }
  }
  // An operator that equals another one shifted by a centring translation is a copy. A first
  // pass compares the translations as listed; a second compares them modulo a whole edge: with
  // more than one centring translation (F, R) the copies shifted by the later ones are related to
  // those left by the first pass only through a lattice vector.
  auto mark_copies = [&](bool modulo_edge) {
    auto same = [modulo_edge](int x, int y) { return modulo_edge ? ((x - y) % 12 + 12) % 12 == 0 : x == y; };
    for (const ListedOperator& centring : ops) {
      if (centring.type != 2) continue;
      for (ListedOperator& a : ops) {
        if (a.type != 0) continue;
        for (ListedOperator& b : ops) {
          if (&b == &a || b.type != 0 || b.code != a.code) continue;
          bool shifted = true;
          for (std::size_t i = 0; i < 3; ++i) shifted = shifted && same(a.twelfths[i] - centring.twelfths[i], b.twelfths[i]);
          if (!shifted) continue;
          b.type = 3;
          --m;
        }
      }
    }
  };
  mark_copies(false);
  mark_copies(true);
  // A list of pure translations alone names no operator to keep.
  if (m <= 0) inconsistent_centring(vrun);
  const int count = listed / m;
  if (m * count != listed || count != p) inconsistent_centring(vrun);
  return count;
}

// The centring table of the space-group letter, which must have the lattice points the
// operators imply and, for A, B and C, a right angle between the edges of the centred face.
void set_centring(VestromalRun& vrun, int points) {
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  auto& lattis = vrun.lattis;
  const char letter = fdat_store.labcsd[0];
  const auto& cell = lattis.cell;
  std::array<bool, 3> oblique{};
  for (std::size_t i = 0; i < 3; ++i) oblique[i] = std::abs(cell[3 + i] - 90.0) > lattis.tolerance;
  const CentringChoice choice = centring_choice(letter, oblique);
  if (choice.type == 0) {
    fatal(vrun.cact, R"(/," unreckognised lattice centering type"," in FDAT file",/)");
    stop_run();
  }
  if (choice.points != points) inconsistent_centring(vrun);
  if ((letter == 'A' && oblique[0]) || (letter == 'B' && oblique[1]) || (letter == 'C' && oblique[2])) {
    inconsistent_centring(vrun);
  }
  if (!choice.assumed_axis.empty()) {
    fortio::write(cact.listing_unit, R"(/," Warning - inconsistent FDAT centering data",/," assuming ",A," axis is unique",/)",
                  choice.assumed_axis);
  }
  store_centring(vrun, choice);
}

// The operator table: the identity and the operators kept, in list order, in fractional form;
// for a centrosymmetric group listed without its inversion, each followed in a second block by
// its product with the inversion at the origin.
void set_operators(VestromalRun& vrun, const std::vector<ListedOperator>& ops, bool doubled) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  std::vector<const ListedOperator*> kept;
  for (const ListedOperator& op : ops) {
    if (op.type == 0 || op.type == 1) kept.push_back(&op);
  }
  const int count = static_cast<int>(kept.size()) * (doubled ? 2 : 1);
  if (count > kMaxOperators) refuse_capacity(vrun, kHolder, "symmetry operators", kMaxOperators);

  symmf.sym_op.fill(0.0);
  auto ops_view = sym_op_view(vrun.symmf);
  const int n = static_cast<int>(kept.size());
  for (int k = 1; k <= n; ++k) {
    const ListedOperator& op = *kept[static_cast<std::size_t>(k - 1)];
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        ops_view(i, j, k) = op.code[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] - 1;
      }
      ops_view(i, 4, k) = op.twelfths[static_cast<std::size_t>(i - 1)] / 12.0;
    }
    ops_view(4, 4, k) = 1.0;
    if (doubled) {
      for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) ops_view(i, j, n + k) = -ops_view(i, j, k);
        ops_view(i, 4, n + k) = ops_view(i, 4, k);
      }
      ops_view(4, 4, n + k) = 1.0;
    }
  }
  symmi.nsym = count;
}

void set_identity_only(VestromalRun& vrun) {
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  symmf.sym_op.fill(0.0);
  auto ops_view = sym_op_view(vrun.symmf);
  for (int i = 1; i <= 4; ++i) ops_view(i, i, 1) = 1.0;
  symmi.nsym = 1;
}

// The operators as kept to fort.8: for each, three rows of R(i,1), R(i,2), R(i,3), t(i) and
// a record END.
void echo_operators(VestromalRun& vrun) {
  auto& symmi = vrun.symmi;
  fortio::close_unit(kEchoUnit);
  auto ops_view = sym_op_view(vrun.symmf);
  for (int k = 1; k <= symmi.nsym; ++k) {
    for (int i = 1; i <= 3; ++i) {
      fortio::write(kEchoUnit, "4(F8.4,2X)", ops_view(i, 1, k), ops_view(i, 2, k), ops_view(i, 3, k), ops_view(i, 4, k));
    }
    fortio::write(kEchoUnit, R"("END")");
  }
  fortio::close_unit(kEchoUnit);
}

}  // namespace

void warn(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  fortio::write(cact.listing_unit,
                R"(1X,"WARNING-This dataset contains less than one"," molecule in the asymmetric unit ",/,)"
                R"("Therefore you MUST check that each atom has a unique",/,)"
                R"(" label and confirm which    need to have inverted",/,)"
                R"("  multipoles, by the use of I as the third character",/," for the atom label")");
}

void getcsd(VestromalRun& vrun) {
  auto& cact = vrun.cact;
  auto& fdat_store = vrun.fdat_store;
  auto& symmi = vrun.symmi;
  auto& system = vrun.system;
  FdatStore& f = fdat_store;
  f.clear();
  const int out = cact.listing_unit;

  read_header(vrun);
  check_counts(vrun);
  if (f.header(13) != 0) warn(vrun);
  if (f.header(16) == 0) fortio::write(cact.prompt_unit, "A", "This dataset does not contain a unit cell parameter record.");
  if (f.header(18) == 0) fortio::write(cact.prompt_unit, "A", "This dataset does not contain atomic coordinates.");
  if (f.header(19) == 0) fortio::write(cact.prompt_unit, "A", "This dataset does not contain any symmetry operators.");

  read_cell_record(vrun);
  const std::string cell_where = fortio::unit_file_name(cact.structure_unit) + ", line " +
                                 std::to_string(fortio::records_read(cact.structure_unit)) + " (the cell record)";
  const int text = std::max(f.text_length(), 0);
  if (text > 0) read_text(vrun, text);
  fortio::write(out, R"("nopr=",I8)", f.header(10));

  const int noperators = f.header(19) != 0 ? std::max(f.header(10), 0) : 0;
  if (f.header(19) != 0) read_operators(vrun, noperators);
  if (f.header(11) != 0) read_elements(vrun, std::max(f.header(11), 0));
  const int listed_atoms = std::max(f.header(12) + f.header(13), 0);
  read_atoms(vrun, listed_atoms, f.header(18) == 1);
  if (f.header(14) != 0) read_distances(vrun, std::max(f.header(14), 0));
  read_connectivity(vrun, std::max(f.header(15), 0), listed_atoms);

  set_cell(vrun);
  check_cell_constants(vrun, cell_where);

  const int stored = store_atoms(vrun, listed_atoms);
  if (stored != f.header(12)) {
    fatal(vrun.cact, R"(/," Error in getcsd, number of inequivalent basis atoms",/," counted = ",I8,)"
          R"(" number read from fdat file = ",I8,/)",
          stored, f.header(12));
    stop_run();
  }
  system.n_inequiv = stored;
  std::vector<std::string> names;
  for (int k = 1; k <= stored; ++k) names.push_back(system.inequiv_atoms_input(k).input_label);
  check_distinct_names(vrun, names);

  if (noperators == 0) {
    // Without operators the structure is taken as it stands: the identity alone.
    fortio::write(out, R"(/," FDAT file lists no symmetry operators: P1 is used",/)");
    system.ncentering = 1;
    set_centring(vrun, 1);
    set_identity_only(vrun);
  } else {
    std::vector<ListedOperator> ops = listed_operators(vrun, noperators);
    bool inversion_listed = false;
    system.ncentering = classify(vrun, ops, inversion_listed);
    set_centring(vrun, system.ncentering);
    set_operators(vrun, ops, f.header(19) == 1 && !inversion_listed);
  }

  echo_operators(vrun);
  fortio::write(out, R"("No of Symmetry operations: ",I8)", symmi.nsym);
}

}  // namespace vestromal
