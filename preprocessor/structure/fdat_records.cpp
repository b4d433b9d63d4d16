// preprocessor/structure/fdat_records.cpp — the FDAT record store of the current structure and
// its records.
#include "structure/fdat_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "element_library.hpp"
#include "fortio/format.hpp"
#include "numchar.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/cell_reduction.hpp"
#include "structure/centring.hpp"
#include "structure/fdat_store.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

constexpr int kRecordLength = 80;

int nearest(double x) { return static_cast<int>(std::lround(x)); }
int records(int items, int per_record) { return (items + per_record - 1) / per_record; }

// An FDAT cell integer with six significant digits and its number of decimals. A value that
// rounds up to a seventh digit (9.9999996) keeps six, one decimal fewer.
void cell_integer(double x, int& value, int& decimals) {
  int digits = 6;
  shared::fdati(x, value, digits, 0, 1);
  decimals = digits;
  if (std::abs(value) >= 1000000) {
    value /= 10;
    --decimals;
  }
}

// The header, reference code and cell record of a structure read from SHELX instructions.
void shelx_header(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  auto& lattis = vrun.lattis;
  FdatStore& f = fdat_store;
  f.set_chars(kFdatMarker, "#");
  f.set_chars(kFdatRefcode, "UNKNOWN ");
  f.header(2) = 3;
  for (int k : {3, 4, 6, 9, 11, 14, 17}) f.header(k) = 0;
  for (int k = 20; k <= 28; ++k) f.header(k) = 0;
  f.header(16) = 1;
  // Store order a, alpha, b, beta, c, gamma.
  constexpr std::array<int, 6> kCellIndex{0, 3, 1, 4, 2, 5};
  for (int k = 0; k < 6; ++k) {
    cell_integer(lattis.cell[static_cast<std::size_t>(kCellIndex[static_cast<std::size_t>(k)])], f.cicsd(kFdatCell + k),
                 f.cicsd(kFdatCellDecimals + k));
  }
  for (int k = 41; k <= 48; ++k) f.cicsd(k) = 0;
}

// Rotation codes and translation of operator slot `slot` (1-based), 12 words.
int& operator_word(VestromalRun& vrun, int slot, int row, int column) {
  auto& fdat_store = vrun.fdat_store;
 return fdat_store.cicsd(kFdatOperatorCodes + 12 * (slot - 1) + 4 * (row - 1) + (column - 1)); }

// The operators of the group in the conventional cell: R' = M⁻¹ R M, t' = M⁻¹ t, the rotation
// as codes (element + 1) and the translation in twelfths, not reduced into the cell. Of a
// centrosymmetric group only one of each pair g, g·(inversion) is written, the lower numbered.
int write_operators(VestromalRun& vrun) {
  auto& latice = vrun.latice;
  auto& symmf = vrun.symmf;
  auto& symmi = vrun.symmi;
  const auto ops = sym_op_view(vrun.symmf);
  const auto& m = latice.to_orthonormal;
  const auto& minv = latice.to_fractional;
  const bool centrosymmetric = shared::ltrue(symmf.has_inversion);
  int written = 0;
  for (int k = 1; k <= symmi.nsym; ++k) {
    if (centrosymmetric && !(k < symmf.mult_tab(k, symmf.inversion_op))) continue;
    double rm[3][3];
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double s = 0.0;
        for (int l = 1; l <= 3; ++l) s += ops(i, l, k) * m(l, j);
        rm[i - 1][j - 1] = s;
      }
    }
    if (written == kFdatOperators) refuse_capacity(vrun, "the FDAT entry", "symmetry operator records", kFdatOperators);
    ++written;
    for (int i = 1; i <= 3; ++i) {
      double t = 0.0;
      for (int j = 1; j <= 3; ++j) {
        double r = 0.0;
        for (int l = 1; l <= 3; ++l) r += minv(i, l) * rm[l - 1][j - 1];
        operator_word(vrun, written, i, j) = nearest(r) + 1;
        t += minv(i, j) * ops(j, 4, k);
      }
      operator_word(vrun, written, i, 4) = nearest(12.0 * t);
    }
  }
  return written;
}

// The centring translations of the lattice in twelfths: the primitive translations the
// centring table flags, and for the R lattice its two points (2/3, 1/3, 1/3) and (1/3, 2/3, 2/3)
// (its two flagged translations differ by a whole edge and name the same point).
std::vector<std::array<int, 3>> centring_translations(VestromalRun& vrun) {
  auto& clatt = vrun.clatt;
  auto& latcen = vrun.latcen;
  std::vector<std::array<int, 3>> shifts;
  if (latcen.type == centring_type('R')) return {{8, 4, 4}, {4, 8, 8}};
  for (int j = 1; j <= 3; ++j) {
    if (clatt.flags(j) != 1) continue;
    std::array<int, 3> s{};
    for (int i = 1; i <= 3; ++i) s[static_cast<std::size_t>(i - 1)] = 2 * nearest(clatt.matrices(i, j, latcen.type));
    shifts.push_back(s);
  }
  return shifts;
}

// Every operator written once more per centring translation, the translation added. The entry
// has room for 48 operator records; a centred cubic group of 24 listed operators on four
// lattice points (F432, F-43m, Fm-3m and their settings) would need 96, and its operators
// are then listed without their centring copies: the centring letter of the space-group text
// still names the lattice, and KALMORT takes the group from the symmetry tables.
int write_centring_copies(VestromalRun& vrun, int written) {
  auto& cact = vrun.cact;
  auto& clatt = vrun.clatt;
  if (clatt.points <= 1 || written == 0) return written;
  const auto shifts = centring_translations(vrun);
  const int needed = written * (1 + static_cast<int>(shifts.size()));
  if (needed > kFdatOperators) {
    fortio::write(cact.listing_unit,
                  R"(/," Note - the FDAT entry lists the",I3," operators without their centring copies: with them",)"
                  R"(" they take",I4," records, the entry holds",I3,/)",
                  written, needed, kFdatOperators);
    return written;
  }
  int total = written;
  for (const auto& shift : shifts) {
    for (int k = 1; k <= written; ++k) {
      ++total;
      for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) operator_word(vrun, total, i, j) = operator_word(vrun, k, i, j);
        operator_word(vrun, total, i, 4) = operator_word(vrun, k, i, 4) + shift[static_cast<std::size_t>(i - 1)];
      }
    }
  }
  return total;
}

// The label of an atom entry: the element symbol and the species serial (characters 6-10 of the
// cell label, up to its first "_"), five characters in all.
std::string entry_label(const Atom& a) {
  const std::string_view symbol = shared::atom_library::elem_libr(a.element).symbol;
  std::string label(5, ' ');
  std::size_t at = 0;
  if (symbol[1] == '_') {
    label[0] = symbol[0];
    at = 1;
  } else {
    label[0] = symbol[0];
    label[1] = symbol[1];
    at = 2;
  }
  const std::size_t room = 5 - at;
  const std::string serial = a.label.substr(5, 5);
  const std::size_t end = std::min(serial.find('_'), room);
  label.replace(at, end, serial.substr(0, end));
  return label;
}

void write_atoms(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  auto& latice = vrun.latice;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& system = vrun.system;
  FdatStore& f = fdat_store;
  auto& atom_pointer = vrun.atom_indices.atom_pointer;
  const auto& minv = latice.to_fractional;
  for (int s = 1; s <= atom_indices_types.nspe; ++s) {
    for (int h = atom_pointer.species(2, s); h <= atom_pointer.species(3, s); ++h) {
      const Atom& a = system.atoms(atom_pointer.inequivalent(1, h));
      f.set_chars(kFdatLabels + 5 * (h - 1), entry_label(a));
      std::array<double, 3> r = a.position;
      cktr(vrun, FView<double, 1>(r.data(), {3}));
      for (int i = 1; i <= 3; ++i) {
        const double x = minv(i, 1) * r[0] + minv(i, 2) * r[1] + minv(i, 3) * r[2];
        int digits = 0;
        shared::fdati(x, f.cicsd(kFdatCoordinates + 3 * (h - 1) + i - 1), digits, 5, 2);
      }
      f.cicsd(kFdatConnectivityValues + h - 1) = 0;
    }
  }
}

}  // namespace

void shxtfd(VestromalRun& vrun, int format_choice) {
  auto& fdat_store = vrun.fdat_store;
  auto& symmf = vrun.symmf;
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  FdatStore& f = fdat_store;
  if (format_choice == 2) shelx_header(vrun);

  const int nspe = atom_indices_types.nspe;
  const int nat = nspe > 0 ? atom_indices.atom_pointer.species(3, nspe) : 0;
  f.header(1) = 0;
  f.header(13) = 0;
  // The reported distances name their atoms by the structure file's order, which the atom
  // entries written here no longer follow: they are not written.
  f.header(14) = 0;
  f.header(12) = nat;
  f.header(15) = nat;
  f.header(18) = 2;
  if (format_choice == 2 || format_choice == 3) {
    f.cicsd(49) = 0;
    f.set_chars(kFdatSpaceGroup, std::string(1, f.labcsd[0]) + "1      ");
  }
  f.cicsd(50) = 0;
  f.header(19) = shared::ltrue(symmf.has_inversion) ? 1 : 2;

  const int written = write_operators(vrun);
  f.header(10) = write_centring_copies(vrun, written);
  write_atoms(vrun);
  f.header(5) = fdat_record_count(vrun);
}

int fdat_record_count(VestromalRun& vrun) {
  auto& fdat_store = vrun.fdat_store;
  FdatStore& f = fdat_store;
  int n = 2;  // header and cell
  const int text = f.text_length();
  if (text > 0) n += records(text, kRecordLength);
  if (f.header(19) != 0) n += std::max(records(std::max(f.header(10), 0), 5), 1);
  if (f.header(11) != 0) n += std::max(records(std::max(f.header(11), 0), 16), 1);
  const int atoms = std::max(f.header(12) + f.header(13), 0);
  n += std::max(records(atoms, f.header(18) == 1 ? 4 : 3), 1);
  if (f.header(14) != 0) n += std::max(records(std::max(f.header(14), 0), 8), 1);
  if (atoms != 100) n += std::max(records(std::max(f.header(15), 0), atoms < 100 ? 40 : 26), 1);
  return n;
}

void write_fdat_records(VestromalRun& vrun, int unit) {
  auto& fdat_store = vrun.fdat_store;
  FdatStore& f = fdat_store;
  const std::string marker = f.chars(kFdatMarker, 1);
  const std::string refcode = f.chars(kFdatRefcode, 8);
  fortio::ItemList header;  // the items view the texts, which outlive the write
  header.add(marker);
  header.add(refcode);
  for (int k = 1; k <= 28; ++k) header.add(f.cicsd(k));
  fortio::write_items(unit, "A1,A8,2I1,2I6,11I3,12I1,10X,I2", header.items);

  fortio::ItemList cell;
  for (int k : {29, 31, 33, 30, 32, 34}) cell.add(f.cicsd(k));
  for (int k : {35, 37, 39, 36, 38, 40}) cell.add(f.cicsd(k));
  for (int k = 41; k <= 49; ++k) cell.add(f.cicsd(k));
  const std::string space_group = f.chars(kFdatSpaceGroup, 8);
  cell.add(space_group);
  cell.add(f.cicsd(kFdatZ));
  cell.add(f.cicsd(50));
  fortio::write_items(unit, "6I6,6I1,6I2,2I3,I3,A8,I3,I2,4X", cell.items);

  const int text = f.text_length();
  if (text > 0) {
    const std::string chars = f.chars(kFdatText, text);
    fortio::write(unit, "80A1", fortio::Chars{chars});
  }

  if (f.header(19) != 0) {
    fortio::ItemList codes;
    for (int k = 0; k < 12 * std::max(f.header(10), 0); ++k) codes.add(f.cicsd(kFdatOperatorCodes + k));
    fortio::write_items(unit, "5(3I1,I2,3I1,I2,3I1,I2),5X", codes.items);
  }

  if (f.header(11) != 0) {
    const int n = std::max(f.header(11), 0);
    std::vector<std::string> symbols;
    for (int i = 1; i <= n; ++i) symbols.push_back(f.chars(kFdatSymbols + 2 * (i - 1), 2));
    fortio::ItemList entries;
    for (int i = 1; i <= n; ++i) {
      entries.add(symbols[static_cast<std::size_t>(i - 1)]);
      entries.add(f.cicsd(kFdatElementCounts + i - 1));
    }
    fortio::write_items(unit, "16(A2,I3)", entries.items);
  }

  const int atoms = std::max(f.header(12) + f.header(13), 0);
  std::vector<std::string> labels;
  for (int i = 1; i <= atoms; ++i) labels.push_back(f.chars(kFdatLabels + 5 * (i - 1), 5));
  fortio::ItemList entries;
  for (int i = 1; i <= atoms; ++i) {
    entries.add(labels[static_cast<std::size_t>(i - 1)]);
    for (int c = 0; c < 3; ++c) entries.add(f.cicsd(kFdatCoordinates + 3 * (i - 1) + c));
  }
  fortio::write_items(unit, f.header(18) == 1 ? "4(A5,3I5)" : "A5,3I7,1X,A5,3I7,1X,A5,3I7", entries.items);

  if (f.header(14) != 0) {
    fortio::ItemList list;
    for (int k = 0; k < std::max(f.header(14), 0); ++k) {
      list.add(f.cicsd(kFdatDistanceFirst + k));
      list.add(f.cicsd(kFdatDistanceSecond + k));
      list.add(f.cicsd(kFdatDistanceValue + k));
    }
    fortio::write_items(unit, "8(2I3,I4)", list.items);
  }

  if (atoms != 100) {
    fortio::ItemList values;
    for (int k = 0; k < std::max(f.header(15), 0); ++k) values.add(f.cicsd(kFdatConnectivityValues + k));
    fortio::write_items(unit, atoms < 100 ? "40I2" : "26I3,2X", values.items);
  }
}

}  // namespace vestromal
