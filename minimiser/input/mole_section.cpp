// minimiser/input/mole_section.cpp — the MOLE section reader and its end sequence.
#include "input/mole_section.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/coulomb_subtraction.hpp"
#include "input/intramolecular_pairs.hpp"
#include "input/linear_molecules.hpp"
#include "input/molecule_geometry.hpp"
#include "run_settings/record_reader.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "tokenizer.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

bool listing_on(const RunSettings& settings) { return output_on() && settings.print_levels.mole >= 1; }

[[noreturn]] void stop_section() { fortio::stop(fortio::kFatal); }

// The next line that holds a word; a line without words is skipped.
void next_line() { input_line_with_words(5); }

// The next word as text of NCHAR characters (blanks when no word is left).
std::string next_word(int nchar) {
  std::string w(static_cast<std::size_t>(nchar), ' ');
  shared::inpa(w, nchar, 0);
  return w;
}

// A species name as a 10-character field from the start of the next word (blanks inside a name
// allowed; the words it covers count as read).
std::string next_name_field() {
  std::string w(10, ' ');
  shared::inpa(w, 10, 2);
  w.resize(10, ' ');
  return w;
}

std::string species_name(const RunModel& model, int k) {
  std::string n = model.species_names.name[static_cast<std::size_t>(k - 1)];
  n.resize(10, ' ');
  return n;
}

// The last species whose 10-character name is FIELD; 0 when none.
int species_named(const RunModel& model, const std::string& field) {
  int found = 0;
  for (int k = 1; k <= model.species_data.species_count; ++k) {
    if (species_name(model, k) == field) found = k;
  }
  return found;
}

bool has_prefix(const RunModel& model, int k, const std::string& prefix) {
  return species_name(model, k).compare(0, 2, prefix) == 0;
}

// The last species whose name begins with the two characters PREFIX; 0 when none.
int last_with_prefix(const RunModel& model, const std::string& prefix) {
  int found = 0;
  for (int k = 1; k <= model.species_data.species_count; ++k) {
    if (has_prefix(model, k, prefix)) found = k;
  }
  return found;
}

void echo_line() {
  if (!output_on()) return;
  const shared::Tokenizer& t = shared::tokenizer();
  const int last = t.work.start[static_cast<std::size_t>(t.work.count - 1)] +
                   t.work.length[static_cast<std::size_t>(t.work.count - 1)] - 1;
  fortio::write(6, "/,1X,80A1", fortio::Chars{std::string_view(t.workch).substr(0, static_cast<std::size_t>(last))});
}

[[noreturn]] void unidentified_keyword(const std::string& word) {
  if (output_on()) {
    fortio::write(6, R"(/,"ERROR: Unidentified keyword whilst processing"," molecular axes. Keyword read: ",A4,/,/," PROGRAM"," TERMINATING",/)",
                  word);
  }
  stop_section();
}

[[noreturn]] void unidentified_anis_keyword(const std::string& word) {
  if (output_on()) {
    fortio::write(6, R"(/,"ERROR: Unidentified keyword whilst processing"," anisotropic short range potentials. Keyword read: ",A4,/,/," Program Terminating",/)",
                  word);
  }
  stop_section();
}

// A linear molecule type T whose axis line (of kind KIND, LINE or PLAN) MOLX gives along local
// axis AX (1 x, 2 y) on input record RECORD: refused, the line must be the local z axis.
[[noreturn]] void refuse_line_off_z(int t, int ax, const std::string& kind, int record) {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - MOLX molecule type ",I0," is linear (LINE), but line ",I0," of ",A," gives its",)"
                     R"(" line as ",A1,1X,A,":",/," the moments of a linear molecule lie along its local z axis;",)"
                     R"(" give the line as Z LINE",/)",
                  t, record, fortio::unit_file_name(5), std::string(1, "XYZ"[ax - 1]), kind);
  }
  stop_section();
}

// Axis letter X, Y or Z (compared as one character) → 1, 2, 3; 0 for anything else.
int axis_letter(const std::string& word) {
  switch (word[0]) {
    case 'X': return 1;
    case 'Y': return 2;
    case 'Z': return 3;
    default: return 0;
  }
}

// NNCU: bond cut-off lines "L1 L2 d" up to a line whose first word begins with ENDS. The cut-off
// bonds every species whose name begins with L1 to every species whose name begins with L2, in
// both orders: the bond network looks a pair up as (species of the first atom, species of the
// second), and either may come first in species order.
void read_bond_cutoffs(RunModel& model, MoleSection& s) {
  BondCutoffs& bond_cutoffs = model.bond_cutoffs;
  while (true) {
    next_line();
    const std::string first = next_word(4);
    if (first == "ENDS") return;
    const std::string l1 = first.substr(0, 2);
    const std::string l2 = next_word(4).substr(0, 2);
    double d = 0.0;
    shared::inpf(d);
    const int a = last_with_prefix(model, l1);
    const int b = last_with_prefix(model, l2);
    if (a == 0 || b == 0) {
      echo_line();
      if (output_on()) {
        fortio::write(6, R"(/," ERROR - IN ABOVE LINE AN INVALID SPECIES LABEL"," WAS GIVEN ON A MOLECULE CUTOFF DIRECTIVE",/)");
      }
      stop_section();
    }
    if (bond_cutoffs.pair(a, b) != 0 || bond_cutoffs.pair(b, a) != 0) {
      if (output_on()) fortio::write(6, R"(/," ERROR - THE CUTOFF BETWEEN THE ABOVE TWO SPECIES"," IS DUPLICATED",/)");
      stop_section();
    }
    if (s.cutoffs >= kMaxBondCutoffs) {
      if (output_on()) fortio::write(6, R"(/," ERROR - MAXIMUM OF ",I8," BOND CUTOFFS PERMITTED",/)", kMaxBondCutoffs);
      stop_section();
    }
    ++s.cutoffs;
    bond_cutoffs.value(s.cutoffs) = d;
    std::vector<int> first_species, second_species;
    for (int k = 1; k <= model.species_data.species_count; ++k) {
      if (has_prefix(model, k, l1)) first_species.push_back(k);
      if (has_prefix(model, k, l2)) second_species.push_back(k);
    }
    for (int p : first_species) {
      for (int q : second_species) {
        bond_cutoffs.pair(p, q) = s.cutoffs;
        bond_cutoffs.pair(q, p) = s.cutoffs;
        bond_cutoffs.pair_extent = std::max({bond_cutoffs.pair_extent, p, q});
      }
    }
  }
}

// MOLX n: two axis lines for each of n molecule types.
void read_molecule_axes(RunModel& model, MoleculeAxisDefinitions& defs) {
  int n = 0;
  shared::inpi(n);
  defs.lmolax = kTrue;
  for (int m = 1; m <= std::min(model.molecule_counts.molecules, kMaxMolecules); ++m) {
    for (int ax = 1; ax <= 3; ++ax) {
      for (int w = 1; w <= 11; ++w) model.molecule_axes.axis(m, w, ax) = 0;
    }
  }
  defs.kmolax.fill(0);
  defs.imolax.fill(0);
  defs.jmolax.fill(0);
  if (n > kMaxMoleculeTypes) {
    if (output_on()) {
      fortio::write(6, R"(/," ERROR - TOO MANY MOLECULE TYPES IN UNIT CELL,"," MAXIMUM IS ",I8)", kMaxMoleculeTypes);
    }
    stop_section();
  }
  defs.nndma = std::max(n, 0);
  for (int t = 1; t <= n; ++t) {
    defs.linax(t) = kFalse;
    int off_z = 0, off_z_record = 0;  // an axis line on local x or y, and the record it is on
    std::string off_z_kind;           // its kind, as written
    for (int line = 1; line <= 2; ++line) {
      next_line();
      const std::string word = next_word(4);
      if (word == "LINE") {
        defs.linax(t) = kTrue;
        continue;
      }
      const int ax = axis_letter(word);
      if (ax == 0) unidentified_keyword(word);
      if (ax != 3 && off_z == 0) {
        off_z = ax;
        off_z_record = fortio::records_read(5);
      }
      defs.kmolax(1, ax, t) = line;
      const std::string kind = next_word(4);
      if (kind != "LINE" && kind != "PLAN") unidentified_keyword(kind);
      if (off_z == ax && off_z_kind.empty()) off_z_kind = kind;
      const int labels = kind == "LINE" ? 2 : 3;
      defs.kmolax(2, ax, t) = labels - 1;
      defs.imolax(1, ax, t) = species_named(model, next_name_field());
      defs.imolax(2, ax, t) = species_named(model, next_name_field());
      shared::inpi(defs.jmolax(1, ax, t));
      if (labels == 3) {
        defs.imolax(3, ax, t) = species_named(model, next_name_field());
        shared::inpi(defs.jmolax(2, ax, t));
      }
    }
    // The moments of a linear molecule (Q10, Q20, Q30, Q40) lie along its local z axis, and so
    // does what the sums keep of them: its line on x or y would point them across the molecule.
    if (ltrue(defs.linax(t)) && off_z != 0) refuse_line_off_z(t, off_z, off_z_kind, off_z_record);
  }
}

// One ANIS axis line of atom k (b = 1, 2).
void read_site_axis_line(const RunModel& model, MoleculeAxisDefinitions& defs, int k, int b) {
  next_line();
  const std::string letter = next_word(4);
  const int ax = axis_letter(letter);
  if (ax == 0) unidentified_anis_keyword(letter);
  defs.kaniax(2 * b - 1, k) = ax;
  const std::string kind = next_word(4);
  static const char* const kKinds[4] = {"LINE", "PLAN", "BIIN", "BIEX"};
  const int code = static_cast<int>(std::find(kKinds, kKinds + 4, kind) - kKinds) + 1;
  if (code > 4) unidentified_anis_keyword(kind);
  defs.kaniax(2 * b, k) = code;
  defs.ianiax(1, b, k) = species_named(model, next_name_field());
  defs.ianiax(2, b, k) = species_named(model, next_name_field());
  shared::inpi(defs.janiax(2 * b - 1, k));
  if (code >= 2) {
    defs.ianiax(3, b, k) = species_named(model, next_name_field());
    shared::inpi(defs.janiax(2 * b, k));
  }
}

// ANIS: site labels, each followed by its two axis lines, up to a line beginning with ENDS.
void read_site_axes(const RunModel& model, MoleculeAxisDefinitions& defs, AnisotropyAxes& coanis) {
  crystal_frame_anisotropy(model, coanis);
  const int nbas = model.basis_atoms;
  for (int k = 1; k <= nbas; ++k) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) defs.ianiax(i, j, k) = 0;
    }
    for (int w = 1; w <= 6; ++w) {
      defs.kaniax(w, k) = 0;
      defs.janiax(w, k) = 0;
    }
  }
  while (true) {
    next_line();
    const std::string label = next_name_field();
    if (label.compare(0, 4, "ENDS") == 0) return;
    int first = 0;
    for (int k = 1; k <= nbas; ++k) {
      if (model.atom_records(k).label.compare(0, 10, label) != 0) continue;
      if (coanis.site_flag(k) != 0) {
        if (output_on()) fortio::write(6, R"(/," Error - Duplicate anisotropic short range"," potential",A10,/)", label);
        stop_section();
      }
      coanis.site_flag(k) = 1;
      if (first == 0) {
        first = k;
        read_site_axis_line(model, defs, k, 1);
        read_site_axis_line(model, defs, k, 2);
        // The third axis is made from the other two: both lines must name different axes.
        if (defs.kaniax(1, k) == defs.kaniax(3, k)) {
          if (output_on()) {
            fortio::write(6, R"(/," Error - Anisotropic short range potential ",A10,": both axis lines give axis ",A1,/)",
                          label, std::string(1, "XYZ"[defs.kaniax(1, k) - 1]));
          }
          stop_section();
        }
        continue;
      }
      for (int w = 1; w <= 6; ++w) {
        defs.kaniax(w, k) = defs.kaniax(w, first);
        defs.janiax(w, k) = defs.janiax(w, first);
      }
      for (int b = 1; b <= 3; ++b) {
        for (int s = 1; s <= 3; ++s) defs.ianiax(s, b, k) = defs.ianiax(s, b, first);
      }
    }
  }
}

void read_section(RunModel& model, MoleSection& s, MoleculeAxisDefinitions& defs, AnisotropyAxes& coanis) {
  while (true) {
    next_line();
    const std::string key = next_word(4);
    if (key == "CUTM") {
      shared::inpf(model.bond_cutoffs.search_cutoff);
    } else if (key == "NBUR") {
      shared::inpi(s.depth);
    } else if (key == "NNCU") {
      read_bond_cutoffs(model, s);
    } else if (key == "NFXP") {
      s.subtract = false;
    } else if (key == "MOLX") {
      read_molecule_axes(model, defs);
    } else if (key == "ANIS") {
      read_site_axes(model, defs, coanis);
    } else if (key == "ENDS") {
      return;
    } else {
      unidentified_keyword(key);
    }
  }
}

// Step 1: the search header and the table of bond cut-offs (still in Ångström).
void print_cutoffs(const RunModel& model, const RunSettings& settings, const MoleSection& s) {
  if (!listing_on(settings)) return;
  const BondCutoffs& bond_cutoffs = model.bond_cutoffs;
  fortio::write(6, R"(/," START OF NEIGHBOUR LIST PROCESSING",/,/," CUTOFF FOR INTRAMOLECULAR INTERACTIONS SEARCH = ",E16.8,/," NEIGHBOUR LIST WILL BE SET UP OUT TO ",I8," NEIGHBOURS",/)",
                bond_cutoffs.search_cutoff, s.depth);
  fortio::write(6, R"fmt(/," THERE ARE ",I8," NEAREST NEIGHBOUR CUTOFFS"," (IN ANGSTROMS)",/,7X,"SPECIES TYPES",23X,"CUTOFF",/)fmt",
                s.cutoffs);
  const int n = model.species_data.species_count;
  for (int a = 1; a <= n; ++a) {
    for (int b = a; b <= n; ++b) {
      const int c = bond_cutoffs.pair(a, b);
      if (c != 0) fortio::write(6, "1X,A10,9X,A10,9X,E16.8", species_name(model, a), species_name(model, b), bond_cutoffs.value(c));
    }
  }
}

}  // namespace

void crystal_frame_anisotropy(const RunModel& model, AnisotropyAxes& coanis) {
  coanis.given = kTrue;
  for (int k = 1; k <= model.basis_atoms; ++k) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) coanis.axes(i, j, k) = i == j ? 1.0 : 0.0;
    }
    coanis.site_flag(k) = 0;
  }
}

void multipole_reach(RunModel& model, const RunSettings& settings, double largest_distance) {
  MoleculePairTranslations& window = model.molecule_pairs;
  const double unit = model.lattice.unit;
  const double d = largest_distance / unit;
  if (ltrue(settings.cutoffs.taper)) {
    window.multipole_cutoff += 0.5 * d;
    if (output_on()) {
      fortio::write(6, R"(/," Maximum intramolecular distance = ",E16.8," Angstroms",/," Multipole tables are set up out to ",E16.8," Angstroms",/," Multipoles are calculated out to ",E16.8," Angstroms",/," Splines are added out to ",E16.8," Angstroms",/)",
                    largest_distance, window.multipole_cutoff * unit, window.taper_start * unit,
                    window.taper_end * unit);
    }
  } else {
    window.taper_end = window.multipole_cutoff + d;
  }
}

MoleSection read_mole_section(RunModel& model, const RunSettings& settings, AnisotropyAxes& coanis) {
  MoleSection s;
  BondCutoffs& bond_cutoffs = model.bond_cutoffs;
  bond_cutoffs.search_cutoff = settings.cutoffs.rd_cutoff * model.lattice.unit;
  bond_cutoffs.value.fill(0.0);
  for (int b = 1; b <= bond_cutoffs.pair_extent; ++b) {
    for (int a = 1; a <= bond_cutoffs.pair_extent; ++a) bond_cutoffs.pair(a, b) = 0;
  }
  bond_cutoffs.pair_extent = 0;
  // The section's MOLX and ANIS definitions, none until read.
  s.defs = std::make_unique<MoleculeAxisDefinitions>();
  coanis.given = kFalse;
  read_section(model, s, *s.defs, coanis);
  return s;
}

void twobin1(RunModel& model, const RunSettings& settings, const MoleSection& s, const SummationRanges& reach,
             FArray<int, 2>& l7, PairSearchTables& t, int& columns, AnisotropyAxes& coanis) {
  const double unit = model.lattice.unit;
  BondCutoffs& bond_cutoffs = model.bond_cutoffs;
  const MoleculeAxisDefinitions& defs = *s.defs;
  print_cutoffs(model, settings, s);
  bond_cutoffs.search_cutoff /= unit;
  for (int c = 1; c <= s.cutoffs; ++c) {
    const double d = bond_cutoffs.value(c) / unit;
    bond_cutoffs.value(c) = d * d;
  }
  t.ranges = reach;
  const int nbas = model.basis_atoms;
  columns = t.capacity / nbas;
  if (t.ranges.nsup1 > columns || t.ranges.nsup2 > columns || t.ranges.nsup3 > columns) {
    if (output_on()) fortio::write(6, R"(/," ERROR - INSUFFICIENT MEMORY TO PROCESS MOLECULES",/)");
    stop_section();
  }

  t.size_supercell_tables(model);
  int count = search_intramolecular_pairs(model, t, bond_cutoffs.search_cutoff);
  bond_depths(model, t, count, s.depth);
  t.count = count;
  const FView<int, 2> w6 = t.candidates.view();
  if (s.subtract) coulomb_subtraction(model, settings, w6, count, bond_cutoffs.search_cutoff);
  const TwoBodyListResult list = write_two_body_list(model, settings, t, count, l7, defs);

  axes(model, settings, ltrue(defs.lmolax));
  model.molecule_pairs.rebuild = kTrue;
  cntrs(model, settings, l7.view(), list.records);
  linear_molecules(model);
  multipole_reach(model, settings, list.largest_distance);
  model.atom_flags.high_level = ltrue(model.atom_flags.high_level) || ltrue(coanis.given) ? kTrue : kFalse;
  if (ltrue(model.atom_flags.high_level) || ltrue(settings.cluster) || ltrue(model.polarisabilities.induce)) tblcnt(model, settings);
  if (ltrue(coanis.given)) anisotropic_site_axes(model, settings, w6, count, defs, coanis);
  model.two_body_records = list.records;
}

}  // namespace kalmort
