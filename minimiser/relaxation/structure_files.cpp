// minimiser/relaxation/structure_files.cpp — the simple, FDAT and SHELX structure files.
#include "relaxation/structure_files.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "element_library.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/units.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_file.hpp"
#include "matrix.hpp"
#include "numchar.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {

namespace {

using shared::ltrue;

constexpr double kDegreesPerRadian = 57.29577951;

// Character k (1-based) onward of the FDAT text store.
std::string fdat_text(const FdatFields& fdat, int k, int n) {
  if (n <= 0) return std::string();
  return fdat.chicsd.substr(static_cast<std::size_t>(k - 1), static_cast<std::size_t>(n));
}

char centring_letter(const FdatFields& fdat) { return fdat.chicsd[9]; }

// The SHELX lattice type of a centring letter.
int latt_code(char letter) {
  switch (letter) {
    case 'I': return 2;
    case 'R': return 3;
    case 'F': return 4;
    case 'A': return 5;
    case 'B': return 6;
    case 'C': return 7;
    default: return 1;
  }
}

// Fractional coordinates Q·r of atom a.
void fractions(const RunModel& model, FView<double, 2> q, int a, double f[3]) {
  const auto& r = model.atom_records(a).position;
  for (int i = 1; i <= 3; ++i) f[i - 1] = q(i, 1) * r[0] + q(i, 2) * r[1] + q(i, 3) * r[2];
}

// Fractions of the final primitive cell of atom a: the reciprocal vectors (columns) dotted into
// its position.
void primitive_fractions(const RunModel& model, int a, double f[3]) {
  const auto& b = model.lattice.reciprocal;
  const auto& r = model.atom_records(a).position;
  for (int i = 1; i <= 3; ++i) f[i - 1] = b(1, i) * r[0] + b(2, i) * r[1] + b(3, i) * r[2];
}

// Nearest integer; a value beyond the integer range is held at its end, which no integer field
// of the files can hold, so the field prints asterisks.
int nearest(double x) {
  if (!(std::fabs(x) < 2.0e9)) return x < 0.0 ? -INT_MAX : INT_MAX;
  return static_cast<int>(std::lround(x));
}

// The element-library records of deuterium and tritium: hydrogen by symbol, told apart from it
// by their type labels and masses.
constexpr int kHydrogenIsotopes[] = {111, 115};

// The last record of an element by atomic number; the records after it are extra atom types.
constexpr int kLastElement = 109;

// The symbol of element-library record RECORD as SHELX wants it: one letter, or two.
std::string shelx_symbol(int record) {
  std::string s(shared::atom_library::elem_libr(record).symbol);
  if (s.size() == 2 && s[1] == '_') s.resize(1);
  return s;
}

// The SHELX symbol of element ELEMENT of the cell (the interface file's element list).
std::string element_symbol(const InterfaceTables& tables, int element) {
  const int index = tables.elem_cell(element);
  if (index < 1 || index > shared::atom_library::kElementRecords) return "X";
  return shelx_symbol(index);
}

// The serial number that the preprocessor writes into label characters 6-10 ("42___"): digits
// up to the first "_", only "_" after them. Returns false for a label without one.
bool label_serial(const std::string& label, int& serial) {
  std::string field = label.size() >= 10 ? label.substr(5, 5) : std::string();
  if (field.size() != 5 || !std::isdigit(static_cast<unsigned char>(field[0]))) return false;
  std::size_t k = 0;
  while (k < 5 && std::isdigit(static_cast<unsigned char>(field[k]))) ++k;
  for (std::size_t j = k; j < 5; ++j) {
    if (field[j] != '_') return false;
  }
  shared::numchar(serial, field, 2);
  return true;
}

// The primitive cell a, b, c (Å) and alpha, beta, gamma (degrees) of the final lattice. A
// cosine beyond ±1.001 is reported on unit 6 when REPORT is true and taken as 1.
void primitive_cell(const RunModel& model, double cell[6], bool report) {
  const double l = model.lattice.unit;
  const auto& v = model.lattice.vectors;
  double len[3];
  for (int k = 1; k <= 3; ++k) len[k - 1] = std::sqrt(v(1, k) * v(1, k) + v(2, k) * v(2, k) + v(3, k) * v(3, k));
  for (int i = 1; i <= 3; ++i) {
    const int j = i % 3 + 1;
    const int k = (i + 1) % 3 + 1;
    double c = (v(1, j) * v(1, k) + v(2, j) * v(2, k) + v(3, j) * v(3, k)) / (len[j - 1] * len[k - 1]);
    if (std::fabs(c) > 1.001) {
      if (report) fortio::write(6, R"('ERROR - Cosine of angle between axes not in range',/,'ARGCS1=',E16.8)", c);
      c = 1.0;
    } else if (std::fabs(c) > 1.0) {
      c /= std::fabs(c);
    }
    cell[i - 1] = len[i - 1] * l;
    cell[i + 2] = std::acos(c) * kDegreesPerRadian;
  }
}

// The relaxed crystal as a list of atoms in the primitive cell, space group P1: every atom of
// the molecules in order (the order of fort.13), its element, its name (the element and its
// number among the atoms of that element) and its fractions of the final primitive cell; the
// elements in order of first appearance.
struct P1Structure {
  struct Atom {
    int element = 0;  // 1-based position in `elements`
    std::string name;
    double fraction[3] = {0.0, 0.0, 0.0};
  };
  std::vector<std::string> elements;  // SHELX symbols: one letter, or two
  std::vector<int> counts;            // atoms of each element
  std::vector<Atom> atoms;
};

// The mass of an atom from its species (SPEC), 0 when the species has none.
double mass_of_atom(const RunModel& model, int atom) {
  const int s = std::abs(model.atom_species.species(atom));
  return s >= 1 ? model.species_data.mass(s) : 0.0;
}

// The SHELX symbol of a hydrogen atom of the given mass: D or T for the heavy isotopes.
std::string hydrogen_isotope(double mass) {
  for (const int record : kHydrogenIsotopes) {
    const auto& e = shared::atom_library::elem_libr(record);
    if (std::fabs(mass - e.mass) < 0.01) return std::string(e.type_label.substr(0, 1));
  }
  return "H";
}

P1Structure p1_structure(const RunModel& model) {
  P1Structure p1;
  for (int m = 1; m <= model.molecule_counts.molecules; ++m) {
    for (int p = model.molecule_lists.start(m) + 1; p <= model.molecule_lists.start(m + 1); ++p) {
      const int a = model.molecule_lists.list(p);
      const AtomRecord& atom = model.atom_records(a);
      const int record = label_element(atom.label);
      std::string symbol;
      if (record >= 1) {
        symbol = shelx_symbol(record);
        const bool isotope_label = std::find(std::begin(kHydrogenIsotopes), std::end(kHydrogenIsotopes), record) !=
                                   std::end(kHydrogenIsotopes);
        if (isotope_label) {
          // A label that names deuterium or tritium (D_, T_) is that isotope, whatever mass SPEC
          // gives it.
          symbol = std::string(shared::atom_library::elem_libr(record).type_label.substr(0, 1));
        } else if (symbol == "H") {
          // Deuterium and tritium may carry hydrogen's label; their mass tells them apart, and
          // a structure program reads them back as D and T with that mass.
          symbol = hydrogen_isotope(mass_of_atom(model, a));
        }
      } else {
        // A label that names no element is written under its first letter.
        symbol = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(atom.label.empty() ? 'X' : atom.label[0]))));
      }
      auto at = std::find(p1.elements.begin(), p1.elements.end(), symbol);
      if (at == p1.elements.end()) {
        p1.elements.push_back(symbol);
        p1.counts.push_back(0);
        at = p1.elements.end() - 1;
      }
      const std::size_t e = static_cast<std::size_t>(at - p1.elements.begin());
      P1Structure::Atom entry;
      entry.element = static_cast<int>(e) + 1;
      entry.name = symbol + std::to_string(++p1.counts[e]);
      primitive_fractions(model, a, entry.fraction);
      p1.atoms.push_back(entry);
    }
  }
  return p1;
}

// A Z beyond the three columns of the FDAT cell record is written there as 0: the report says so.
void note_z_without_room(int z) {
  if (fdat_z_field(z) == z || !output_on()) return;
  fortio::write(6, R"(/,' Note - Z =',I8,' of the centred cell has no room in the three columns of the FDAT',)"
                   R"(' cell record:',/,' fort.15 gives it as 0 (not given; a reader counts the formula units itself),',)"
                   R"(' fort.16 in full',/)",
                z);
}

// The FDAT layout holds a structure of at most 999 atoms (the three columns of the header's atom
// count), 20 elements, names of 5 characters and fractions from -9.99999 to 99.99999.
bool fits_fdat(const P1Structure& p1) {
  if (p1.atoms.size() > 999 || p1.elements.size() > 20) return false;
  for (const P1Structure::Atom& a : p1.atoms) {
    if (a.name.size() > 5) return false;
    for (double x : a.fraction) {
      const double mantissa = std::round(x * 1.0e5);  // seven columns: -999999 to 9999999
      if (!(mantissa >= -999999.0 && mantissa <= 9999999.0)) return false;
    }
  }
  return true;
}

}  // namespace

int label_element(const std::string& label) {
  std::string two = label.substr(0, std::min<std::size_t>(label.size(), 2));
  while (two.size() < 2) two += '_';
  auto find = [](const std::string& symbol, int last) {
    for (int i = 1; i <= last; ++i) {
      if (shared::atom_library::elem_libr(i).symbol == symbol) return i;
    }
    return 0;
  };
  if (const int i = find(two, shared::atom_library::kElementRecords)) return i;
  // Deuterium and tritium share hydrogen's symbol; a label may still name them by their type.
  for (const int record : kHydrogenIsotopes) {
    if (shared::atom_library::elem_libr(record).type_label == two) return record;
  }
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(two[0])));
  if (std::isalpha(static_cast<unsigned char>(two[1]))) {
    const std::string mixed{first, static_cast<char>(std::tolower(static_cast<unsigned char>(two[1])))};
    if (const int i = find(mixed, kLastElement)) return i;
  }
  return find(std::string{first, '_'}, kLastElement);
}

void fdat_cell_field(double x, int& mantissa, int& decimals) {
  // Six digits hold a value below 999999.5 (no decimals); a larger one fills both fields with
  // asterisks.
  if (!(std::fabs(x) < 999999.5)) {
    mantissa = x < 0.0 ? -INT_MAX : INT_MAX;
    decimals = 10;
    return;
  }
  int digits = 6;
  shared::fdati(x, mantissa, digits, 0, 1);
  decimals = digits;
  if (std::abs(mantissa) >= 1000000) {
    // The rounding carried into a seventh digit: one digit fewer, one decimal fewer.
    mantissa = (mantissa > 0 ? 1 : -1) * ((std::abs(mantissa) + 5) / 10);
    decimals -= 1;
  }
}

int fdat_z_field(int z) { return z >= 0 && z <= 999 ? z : 0; }

std::string shelx_translation(double t, bool& exact) {
  exact = true;
  double r = t - std::floor(t);
  if (r > 1.0 - 1e-6) r = 0.0;
  if (r <= 1e-6) return std::string();
  for (int m = 2; m <= 12; ++m) {
    const int k = nearest(r * m);
    if (k != 0 && std::fabs(r * m - k) <= 1e-6) return "+" + std::to_string(k) + "/" + std::to_string(m);
  }
  exact = false;
  return "+" + fortio::edit_fixed(r, 8, 6, 0);
}

void simple_structure_file(const RunModel& model, int pt13_given) {
  int unit = kSimpleStructureUnit;
  if (ltrue(pt13_given)) {
    // fort.13 is the potential file of this run: it stays as it is.
    unit = kSimpleStructureNewUnit;
    if (fortio::unit_file_name(unit) != kSimpleStructureNewName) fortio::open_unit(unit, kSimpleStructureNewName);
    if (output_on()) {
      fortio::write(6, R"(/,' Simple structure file written to ',A,': fort.13 holds the potentials read under PT13',/)",
                    kSimpleStructureNewName);
    }
  }
  double cell[6];
  primitive_cell(model, cell, true);
  fortio::write(unit, "A4,6(2X,F10.6)", "CELL", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  fortio::write(unit, "A", "SPGR P1");
  for (int m = 1; m <= model.molecule_counts.molecules; ++m) {
    for (int p = model.molecule_lists.start(m) + 1; p <= model.molecule_lists.start(m + 1); ++p) {
      const int a = model.molecule_lists.list(p);
      double f[3];
      primitive_fractions(model, a, f);
      const int s = std::abs(model.atom_species.species(a));
      const std::string name = s >= 1 ? model.species_names.name[static_cast<std::size_t>(s - 1)] : std::string();
      fortio::write(unit, "'ATOM',2X,A10,3(4X,F10.6)", name, f[0], f[1], f[2]);
    }
  }
  fortio::write(unit, "1X,A", "END");
}

namespace {

// The FDAT header record: the marker and reference code of the run's FDAT records, then words
// 1-28 of HEADER (index 1..28).
void write_fdat_header(const FdatFields& fdat, const std::vector<int>& header) {
  // The items refer to their texts: these must outlive the write.
  const std::string marker = fdat_text(fdat, 1, 1);
  const std::string code = fdat_text(fdat, 2, 8);
  fortio::ItemList items;
  items.add(marker);
  items.add(code);
  for (int k = 1; k <= 28; ++k) items.add(header[static_cast<std::size_t>(k)]);
  fortio::write_items(kFdatUnit, "A1,A8,2I1,2I6,11I3,12I1,10X,I2", items.items);
}

// The FDAT cell record: the six cell constants in their FDAT form (MANTISSA, DECIMALS: a, b, c,
// alpha, beta, gamma), the words 47-50 of the run's records, the space group and Z.
void write_fdat_cell(const FdatFields& fdat, const int mantissa[6], const int decimals[6], const std::string& space_group,
                     int z) {
  const auto& w = fdat.cicsd;
  fortio::write(kFdatUnit, "6I6,6I1,6I2,2I3,I3,A8,I3,I2,4X", mantissa[0], mantissa[1], mantissa[2], mantissa[3], mantissa[4],
                mantissa[5], decimals[0], decimals[1], decimals[2], decimals[3], decimals[4], decimals[5], 0, 0, 0, 0, 0, 0,
                w(47), w(48), w(49), space_group, fdat_z_field(z), w(50));
  note_z_without_room(z);
}

// The FDAT text records: the run's title.
void write_fdat_title(const FdatFields& fdat) {
  const auto& w = fdat.cicsd;
  const int nt = std::min(w(6) + w(7) + w(8) + w(9), kTitleCapacity);
  if (nt > 0) fortio::write(kFdatUnit, "80A1", fortio::Chars{fdat_text(fdat, kTitleStart, nt)});
}

// The SHELX title: TITL and the run's title, as much of it as fits the record.
void write_shelx_title(const FdatFields& fdat) {
  const auto& w = fdat.cicsd;
  const int nt = std::min(w(6) + w(7) + w(8) + w(9), 76);
  if (nt >= 1) {
    fortio::write(kShelxUnit, "A4,76A1", "TITL", fortio::Chars{fdat_text(fdat, kTitleStart, nt)});
  } else {
    fortio::write(kShelxUnit, "A4", "TITL");
  }
}

// The FDAT file of a relaxation without the symmetry tables: the relaxed crystal in its
// primitive cell, space group P1 (the identity its one operator), every atom of the cell. A
// crystal the layout cannot hold is left out of fort.15, saying where it is.
void p1_fdat(const RunModel& model, const InterfaceTables& tables) {
  const FdatFields& fdat = tables.fdat;
  const auto& w = fdat.cicsd;
  const P1Structure p1 = p1_structure(model);
  if (!fits_fdat(p1)) {
    fortio::screen_and_report(output_on(),
                              R"(/,' Note - the relaxed crystal (',I6,' atoms of',I4,' elements in its primitive cell) does not fit',)"
                              R"(' the FDAT layout',/,' (at most 999 atoms of 20 elements): fort.15 is not written for this',)"
                              R"(' calculation; fort.16 (SHELX)',/,' and fort.13 hold the relaxed structure',/)",
                              fortio::wide(static_cast<int>(p1.atoms.size())), fortio::wide(static_cast<int>(p1.elements.size())));
    return;
  }
  const int natoms = static_cast<int>(p1.atoms.size());
  std::vector<int> header(29, 0);
  for (int k = 1; k <= 28; ++k) header[static_cast<std::size_t>(k)] = w(k);
  header[10] = 1;                                       // one operator, the identity
  header[11] = static_cast<int>(p1.elements.size());    // element records
  header[12] = natoms;                                  // atoms listed
  header[13] = header[14] = header[15] = 0;             // no generated atoms, distances, links
  header[16] = 1;                                       // a cell record
  header[18] = 2;                                       // three atoms to a record
  header[19] = 2;                                       // every operator listed
  write_fdat_header(fdat, header);
  double cell[6];
  primitive_cell(model, cell, false);
  int mant[6];
  int dec[6];
  for (int i = 0; i < 6; ++i) fdat_cell_field(cell[i], mant[i], dec[i]);
  write_fdat_cell(fdat, mant, dec, "P1      ", model.molecule_data.z);
  write_fdat_title(fdat);
  // The identity: rotation codes 2 on the diagonal and 1 off it (element + 1), no translation.
  fortio::write(kFdatUnit, "5(3I1,I2,3I1,I2,3I1,I2),5X", std::vector<int>{2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0});
  {
    std::vector<std::string> symbols;  // two characters each, as the library stores them
    for (std::string symbol : p1.elements) {
      symbol.resize(2, '_');
      symbols.push_back(symbol);
    }
    fortio::ItemList items;
    for (std::size_t e = 0; e < symbols.size(); ++e) {
      items.add(symbols[e]);
      items.add(p1.counts[e]);
    }
    fortio::write_items(kFdatUnit, "16(A2,I3)", items.items);
  }
  {
    // Names left-aligned in their five columns: a reader takes the element from the letters
    // before the first digit.
    std::vector<std::string> names;
    for (const P1Structure::Atom& a : p1.atoms) names.push_back(a.name + std::string(5 - a.name.size(), ' '));
    fortio::ItemList items;
    for (std::size_t k = 0; k < p1.atoms.size(); ++k) {
      items.add(names[k]);
      for (double x : p1.atoms[k].fraction) items.add(static_cast<int>(std::round(x * 1.0e5)));
    }
    fortio::write_items(kFdatUnit, "A5,3I7,1X,A5,3I7,1X,A5,3I7", items.items);
  }
  // No connectivity: an empty record, none for exactly 100 atoms.
  if (natoms != 100) fortio::write(kFdatUnit, natoms < 100 ? "40I2" : "26I3,2X", std::vector<int>{});
}

// The SHELX file of a relaxation without the symmetry tables: the relaxed crystal in its
// primitive cell, P1 (no centring, no inversion, no operator beyond the identity), every atom
// of the cell under its element.
void p1_shelx(const RunModel& model, const InterfaceTables& tables) {
  write_shelx_title(tables.fdat);
  double cell[6];
  primitive_cell(model, cell, false);
  fortio::write(kShelxUnit, "'CELL 1.0',6(1X,F9.4)", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  fortio::write(kShelxUnit, "'ZERR',1X,I4,' 0.0 0.0 0.0 0.0 0.0 0.0'", fortio::wide(model.molecule_data.z));
  fortio::write(kShelxUnit, "'LATT',I4", -1);
  const P1Structure p1 = p1_structure(model);
  std::string sfac = "SFAC ";
  for (const std::string& e : p1.elements) sfac += e + " ";
  fortio::write(kShelxUnit, "A", sfac);
  for (const P1Structure::Atom& a : p1.atoms) {
    std::string name = a.name;
    if (name.size() < 7) name.resize(7, ' ');
    fortio::write(kShelxUnit, "A,2X,I4,3(1X,F12.8)", name, a.element, fortio::wide(a.fraction[0]), fortio::wide(a.fraction[1]),
                  fortio::wide(a.fraction[2]));
  }
  fortio::write(kShelxUnit, "A3", "END");
}

}  // namespace

void otfdat(const RunModel& model, const RunSettings& settings, InterfaceTables& tables, FView<double, 2> q1) {
  FdatFields& fdat = tables.fdat;
  auto& w = fdat.cicsd;
  const bool symm = ltrue(settings.symmetry_switches.symm_run);
  if (!symm) {
    p1_fdat(model, tables);
    return;
  }
  const char letter = centring_letter(fdat);

  // 1. Header, from the stored words.
  std::vector<int> header(29, 0);
  for (int k = 1; k <= 28; ++k) header[static_cast<std::size_t>(k)] = w(k);
  write_fdat_header(fdat, header);

  // 2, 3. The final centred cell with six significant digits; words 29-34 hold a, alpha, b,
  //    beta, c, gamma.
  int mant[6];
  int dec[6];
  for (int i = 0; i < 6; ++i) fdat_cell_field(model.lattice.cell[static_cast<std::size_t>(i)], mant[i], dec[i]);
  const int z = model.molecule_data.z * centring_factor(letter);
  w(51) = z;
  const int order[6] = {0, 3, 1, 4, 2, 5};  // word 29 + k holds constant order[k]
  for (int k = 0; k < 6; ++k) {
    w(29 + k) = mant[order[k]];
    w(35 + k) = dec[order[k]];
    w(41 + k) = 0;
  }
  write_fdat_cell(fdat, mant, dec, fdat_text(fdat, 10, 8), z);

  // 4. The text.
  write_fdat_title(fdat);

  // 5. Symmetry operators and element counts.
  if (w(19) != 0) {
    std::vector<int> ops;
    const int nops = std::clamp(w(10), 0, kMaxOperators);
    for (int k = 1; k <= 12 * nops; ++k) ops.push_back(w(51 + k));
    fortio::write(kFdatUnit, "5(3I1,I2,3I1,I2,3I1,I2),5X", ops);
  }
  if (w(11) != 0) {
    const int ne = std::clamp(w(11), 0, 20);
    std::vector<std::string> symbols;
    for (int i = 1; i <= ne; ++i) symbols.push_back(fdat_text(fdat, 1618 + 2 * (i - 1), 2));
    fortio::ItemList items;
    for (int i = 1; i <= ne; ++i) {
      items.add(symbols[static_cast<std::size_t>(i - 1)]);
      items.add(w(627 + i));
    }
    fortio::write_items(kFdatUnit, "16(A2,I3)", items.items);
  }

  // 6. The asymmetric unit at its final coordinates, five decimals of the centred fractions.
  const int nspen = tables.nspen;
  const int natoms = nspen >= 1 ? std::clamp(tables.atom_pointer.species(3, nspen), 0, std::min(tables.n_inequiv, 1000)) : 0;
  w(13) = 0;
  w(12) = natoms;
  std::vector<std::string> labels;
  for (int i = 1; i <= natoms; ++i) {
    const int a = model.input_order(tables.atom_pointer.inequivalent(1, i));
    double f[3];
    fractions(model, q1, a, f);
    for (int c = 0; c < 3; ++c) {
      const double x = f[c];
      w(648 + 3 * (i - 1) + c) = (x < 0.0 ? -1 : 1) * nearest(std::fabs(x) * 1.0e5);
    }
    labels.push_back(fdat_text(fdat, 1658 + 5 * (i - 1), 5));
  }
  {
    fortio::ItemList items;
    for (int i = 1; i <= natoms; ++i) {
      items.add(labels[static_cast<std::size_t>(i - 1)]);
      for (int c = 0; c < 3; ++c) items.add(w(648 + 3 * (i - 1) + c));
    }
    fortio::write_items(kFdatUnit, "A5,3I7,1X,A5,3I7,1X,A5,3I7", items.items);
  }

  // 7. The three lists of the radius record.
  if (w(14) != 0) {
    std::vector<int> triples;
    for (int i = 1; i <= std::clamp(w(14), 0, 20); ++i) {
      triples.push_back(w(3647 + i));
      triples.push_back(w(3667 + i));
      triples.push_back(w(3687 + i));
    }
    fortio::write(kFdatUnit, "8(2I3,I4)", triples);
  }

  // 8. Connectivity: two-digit fields below 100 atoms, three-digit ones above, none at 100.
  if (natoms != 100) {
    std::vector<int> links;
    const int count = std::clamp(header[15], 0, 5000 - 3707);
    for (int k = 0; k < count; ++k) links.push_back(w(3708 + k));
    fortio::write(kFdatUnit, natoms < 100 ? "40I2" : "26I3,2X", links);
  }
}

void otshlx(const RunModel& model, const RunSettings& settings, const InterfaceTables& tables, FView<double, 2> b0,
            FView<double, 2> q0, FView<double, 2> q1) {
  const bool symm = ltrue(settings.symmetry_switches.symm_run);
  if (!symm) {
    p1_shelx(model, tables);
    return;
  }
  const FdatFields& fdat = tables.fdat;
  const auto& w = fdat.cicsd;
  const char letter = centring_letter(fdat);

  // 1-4. Title, cell, Z and lattice type.
  write_shelx_title(fdat);
  const auto& cell = model.lattice.cell;
  fortio::write(kShelxUnit, "'CELL 1.0',6(1X,F9.4)", cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  // SHELX instructions are read word by word: a Z beyond four digits widens its field.
  fortio::write(kShelxUnit, "'ZERR',1X,I4,' 0.0 0.0 0.0 0.0 0.0 0.0'", fortio::wide(w(51)));
  const int code = latt_code(letter);
  fortio::write(kShelxUnit, "'LATT',I4", w(19) == 1 ? code : -code);

  // 5. Operators 2..n in fractions of the initial centred cell: Q0·R·B0 and Q0·t. In a
  //    centrosymmetric group LATT supplies the inversion, so only proper rotations are
  //    written.
  const int nops = std::min(tables.symmi.nsym, kMaxOperators);
  for (int k = 2; k <= nops; ++k) {
    double rot[3][3];
    double tr[3];
    for (int i = 1; i <= 3; ++i) {
      tr[i - 1] = 0.0;
      for (int l = 1; l <= 3; ++l) tr[i - 1] += q0(i, l) * tables.symmf.sym_op(l, 4, k);
      for (int j = 1; j <= 3; ++j) {
        double v = 0.0;
        for (int l = 1; l <= 3; ++l) {
          for (int mm = 1; mm <= 3; ++mm) v += q0(i, l) * tables.symmf.sym_op(l, mm, k) * b0(mm, j);
        }
        rot[i - 1][j - 1] = v;
      }
    }
    const double d = rot[0][0] * (rot[1][1] * rot[2][2] - rot[1][2] * rot[2][1]) -
                     rot[0][1] * (rot[1][0] * rot[2][2] - rot[1][2] * rot[2][0]) +
                     rot[0][2] * (rot[1][0] * rot[2][1] - rot[1][1] * rot[2][0]);
    if (!(std::fabs(d - 1.0) < 1e-6 || w(19) != 1)) {
      if (std::fabs(d + 1.0) >= 1e-6) {
        fortio::write(6, R"(/,' Error - inconsistent symmetry matrices for SHELX',' output',/)");
        fortio::note_failure();  // the SHELX file lacks an operator
      }
      continue;
    }
    static const char kAxis[3] = {'X', 'Y', 'Z'};
    std::string line = "SYMM ";
    for (int i = 0; i < 3; ++i) {
      if (i > 0) line += ", ";
      for (int j = 0; j < 3; ++j) {
        if (std::fabs(rot[i][j] - 1.0) < 1e-6) {
          line += std::string("+") + kAxis[j] + " ";
        } else if (std::fabs(rot[i][j] + 1.0) < 1e-6) {
          line += std::string("-") + kAxis[j] + " ";
        }
      }
      bool exact = true;
      line += shelx_translation(tr[i], exact);
      if (!exact) {
        fortio::note_failure();  // the SHELX file holds a translation that is no fraction
        fortio::write(6, R"(/,' Error - inconsistent symmetry matrices for SHELX',' output',/,)"
                         R"(' Translation ',F10.6,' of operator ',I3,' is no fraction with a denominator up to 12:',)"
                         R"(' written as a decimal',/)",
                      tr[i], k);
      }
    }
    fortio::write(kShelxUnit, "80A1", fortio::Chars{std::string_view(line).substr(0, std::min<std::size_t>(line.size(), 80))});
  }

  // 6. Scattering factors: one symbol per element present.
  const int nielem = std::clamp(tables.nielem, 0, 114);
  std::string sfac = "SFAC ";
  for (int e = 1; e <= nielem; ++e) sfac += element_symbol(tables, e) + " ";
  fortio::write(kShelxUnit, "80A1", fortio::Chars{std::string_view(sfac).substr(0, std::min<std::size_t>(sfac.size(), 80))});

  // 7. Atoms of the asymmetric unit, element by element, in fractions of the final centred
  //    cell; the name is the element and the serial number of the label. An element fills a
  //    stretch of the sorted asymmetric unit (the interface file gives its first and last
  //    inequivalent atom; with one atom to a species these are its first and last species too).
  for (int e = 1; e <= nielem; ++e) {
    const int first = std::max(tables.elem_pointer(e, 2), 1);
    const int last = std::min(tables.elem_pointer(e, 3), tables.n_inequiv);
    for (int i = first; i <= last; ++i) {
      const int a = model.input_order(tables.atom_pointer.inequivalent(1, i));
      int serial = 0;
      // A label without the preprocessor's serial number is named by its place in the
      // asymmetric unit.
      if (!label_serial(model.atom_records(a).label, serial)) serial = i;
      std::string name = element_symbol(tables, e) + std::to_string(serial);
      name.resize(7, ' ');
      double f[3];
      fractions(model, q1, a, f);
      fortio::write(kShelxUnit, "7A1,2X,I4,3(1X,F12.8)", fortio::Chars{name}, e, f[0], f[1], f[2]);
    }
  }
  fortio::write(kShelxUnit, "A3", "END");
}

}  // namespace kalmort
