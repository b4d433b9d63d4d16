// preprocessor/symmetry/subgroup_files.cpp — the side files of the directive file.
#include "symmetry/subgroup_files.hpp"

#include <algorithm>
#include <span>
#include <vector>

#include "fortio/format.hpp"
#include "structure/axis_blocks.hpp"
#include "structure/local_axes.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/multipole_store.hpp"

namespace vestromal {

namespace {

// Writes `count` consecutive values starting at `first` as one formatted write in `layout`.
void row(int unit, const char* layout, const double* first, int count) {
  fortio::write(unit, layout, std::span<const double>(first, static_cast<std::size_t>(count)));
}

}  // namespace

// Rank l takes 2l + 1 components, so the offsets run 0, 1, 4, 9, 16. The rank-4 block at 16..24 is
// split into rows of 7 and 2. Ranks above 4 add nothing more.
void write_multipole_rows(int unit, int rank, const double* q) {
  row(unit, "1X,F12.6", q, 1);
  if (rank >= 1) row(unit, "1X,3(F12.6,1X)", q + 1, 3);
  if (rank >= 2) row(unit, "1X,5(F12.6,1X)", q + 4, 5);
  if (rank >= 3) row(unit, "1X,7(F12.6,1X)", q + 9, 7);
  if (rank >= 4) {
    row(unit, "1X,7(F12.6,1X)", q + 16, 7);
    row(unit, "1X,2(F12.6,1X)", q + 23, 2);
  }
}

void write_polarisability_rows(int unit, int rank, const double* values) {
  static const char* const layouts[8] = {"1X,1(F10.6,1X)", "1X,2(F10.6,1X)", "1X,3(F10.6,1X)",
                                         "1X,4(F10.6,1X)", "1X,5(F10.6,1X)", "1X,6(F10.6,1X)",
                                         "1X,7(F10.6,1X)", "1X,8(F10.6,1X)"};
  // Row r of the lower triangle holds r values; rows 1-3 are the dipole-dipole block.
  int first = 0;
  // first advances for every row, written or not, so row r always starts at r(r - 1)/2. For
  // example, row 4 starts at 6 and row 8 covers 28..35, the 36 values. Rank 0 writes no row.
  for (int r = 1; r <= 8; ++r) {
    if (rank >= (r <= 3 ? 1 : 2)) row(unit, layouts[r - 1], values + first, r);
    first += r;
  }
}

void write_subgroup_sites(VestromalRun& vrun, int unit, const WrittenSites& sites, bool polarisabilities, int nmol, double c) {
  auto& atom_indices = vrun.atom_indices;
  auto& atom_indices_types = vrun.atom_indices_types;
  auto& molx = vrun.molx;
  auto& system = vrun.system;
  const auto& ap = atom_indices.atom_pointer;
  // The cell atoms of molecule m in the order of the records: species by species, the atoms
  // generated from each asymmetric-unit atom whose first member lies in the molecule.
  auto members = [&](int m) {
    std::vector<int> out;
    for (int s = 1; s <= atom_indices_types.nspe; ++s) {
      for (int r = ap.species(2, s); r <= ap.species(3, s); ++r) {
        // The species' first generated atom decides whether its group is scanned. Each member is
        // still checked on its own, since it may lie in another molecule.
        if (system.atoms(ap.inequivalent(1, r)).molecule != m) continue;
        for (int w = ap.inequivalent(1, r); w <= ap.inequivalent(2, r); ++w) {
          if (system.atoms(w).molecule == m) out.push_back(w);
        }
      }
    }
    return out;
  };
  // Coordinates slj are multiplied by the lattice unit c and divided by kBohr.
  const double to_bohr = c / kBohr;
  // Serial numbers run on across molecules in the order the records are written, so "Next" refers
  // to the following record.
  int serial = 1;
  for (int m = 1; m <= nmol; ++m) {
    const std::vector<int> atoms = members(m);
    // The record of the molecule's highest-numbered atom gets Next 0; every other record points to
    // serial + 1.
    const int last = atoms.empty() ? 0 : *std::max_element(atoms.begin(), atoms.end());
    for (int w : atoms) {
      // The rank comes from value 37 of the polarisabilities, or from jlimit for multipoles. It
      // also sets how many value rows follow.
      const int rank = polarisabilities ? polarisability_rank(sites.aalphas(kPolarisabilityValues, w)) : sites.jlimit(w);
      fortio::write(unit, R"(/,I5,4X,A10,8X,3F12.6,4X,A4,I3,4X,A5,I3)", serial, system.atoms(w).label.substr(0, 10),
                    molx.slj(1, w) * to_bohr, molx.slj(2, w) * to_bohr, molx.slj(3, w) * to_bohr, "Next",
                    w == last ? 0 : serial + 1, "Limit", rank);
      ++serial;
      if (polarisabilities) {
        write_polarisability_rows(unit, rank, &sites.aalphas(1, w));
      } else {
        write_multipole_rows(unit, rank, &sites.qq(1, w));
      }
    }
  }
}

void write_custom_labels(VestromalRun& vrun, const CustomTypes& custom_table) {
  auto& system = vrun.system;
  // The table has one entry per atom of the asymmetric unit as first read.
  const int entries = system.n_inequiv_original;
  // Loops over the current asymmetric unit but searches the table over the count as first read.
  for (int i = 1; i <= system.n_inequiv; ++i) {
    const Atom& atom = system.inequiv_atoms_currinput(i);
    std::string label;
    // The label joins characters 1–2 and 6–10 of the stored label without underscores, then is
    // padded to 7 characters.
    for (char ch : atom.label.substr(0, 2) + atom.label.substr(5, 5)) {
      if (ch != '_') label.push_back(ch);
    }
    label.resize(7, ' ');
    // Each table entry matching the input label writes a line, so duplicates repeat it and an atom
    // without an entry writes nothing.
    for (int j = 1; j <= entries; ++j) {
      if (custom_table(1, j) != atom.input_label) continue;
      fortio::write(kCustomLabelUnit, "A7,2X,A2", label, custom_table(2, j).substr(0, 2));
    }
  }
}

}  // namespace vestromal
