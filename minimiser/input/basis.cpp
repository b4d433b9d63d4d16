// minimiser/input/basis.cpp — basis atoms, molecule numbers, species grouping.
#include "input/basis.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/crystal.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "input/multipoles_input.hpp"
#include "run_settings/record_reader.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;

// A basis larger than the atom tables hold: the rest of the section is read to its ENDS line,
// its atom lines counted (a line that is neither a multipole block's LEVEL or DUPL line, nor
// CENT, nor a line of numbers), and the run stops with one message that names the capacity,
// the number of atoms given and the directive to change. Nothing of the atoms kept so far is
// reported: a crystal cut off at the capacity would only give misleading messages (its charge,
// its molecules) about a crystal nobody asked for.
[[noreturn]] void basis_capacity_exceeded() {
  long given = kMaxBasis + 1;
  while (true) {
    int status = 0, pos = 0;
    input(5, status, pos);
    if (shared::tokenizer().work.count == 0) continue;
    std::string word(15, ' ');
    shared::inpa(word, 15, 2);
    if (word.compare(0, 4, "ENDS") == 0) break;
    const char c = word[0];
    const bool numbers = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!numbers && word.compare(0, 4, "LEVE") != 0 && word.compare(0, 4, "DUPL") != 0 &&
        word.compare(0, 4, "CENT") != 0) {
      ++given;
    }
  }
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - the BASI section gives ",I8," basis atoms; the program holds at most ",I6,/,)"
                     R"(9X,"Give a smaller basis (cell) on the BASI directive.",/)",
                  static_cast<int>(std::min<long>(given, 99999999L)), kMaxBasis);
  }
  fortio::stop(fortio::kFatal);
}

// Reads the next line that holds a word and returns its 15-character label field.
std::string next_label_line() {
  std::string label(15, ' ');
  while (true) {
    int status = 0, pos = 0;
    input(5, status, pos);
    if (shared::tokenizer().work.count == 0) continue;  // a line without words is skipped
    shared::inpa(label, 15, 2);
    return label;
  }
}

// The fractional difference f = reciprocal vector k · d of a Cartesian displacement, in the
// lattice of MODEL.
double fraction_along(const RunModel& model, int k, const std::array<double, 3>& d) {
  const auto& b = model.lattice.reciprocal;
  return b(1, k) * d[0] + b(2, k) * d[1] + b(3, k) * d[2];
}

// Nearest integer, halves away from zero.
double nint(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5); }

// The atoms read so far, filed by their fractional position within the cell in bins at least
// twice the coordinate tolerance wide, so that every earlier atom on a site lattice-equivalent
// to a new one lies in its bin or a neighbouring one (across the cell's faces as well): the test
// of a new atom looks at a few atoms instead of all earlier ones, and the section reads a
// basis of thousands of atoms in time proportional to it.
class SiteBins {
 public:
  explicit SiteBins(const RunModel& model) : model_(model) {}

  void add(int n) { bins_[key(cell_of(n))].push_back(n); }

  // The earlier atoms in the bins around atom n's (each once), in no particular order.
  template <typename F>
  void around(int n, F&& visit) const {
    const std::array<long, 3> c = cell_of(n);
    const long span = per_axis() >= 3 ? 1 : per_axis() - 1;
    std::array<long, 27> seen{};
    int count = 0;
    for (long i = -span; i <= span; ++i) {
      for (long j = -span; j <= span; ++j) {
        for (long k = -span; k <= span; ++k) {
          const long b = key({c[0] + i, c[1] + j, c[2] + k});
          if (std::find(seen.begin(), seen.begin() + count, b) != seen.begin() + count) continue;
          seen[static_cast<std::size_t>(count++)] = b;
          const auto found = bins_.find(b);
          if (found == bins_.end()) continue;
          for (int a : found->second) visit(a);
        }
      }
    }
  }

 private:
  long per_axis() const {
    const double width = std::max(2.0 * std::fabs(model_.lattice.accuracy), 1.0e-7);
    return std::clamp(static_cast<long>(1.0 / width), 1L, 1000000L);
  }
  std::array<long, 3> cell_of(int n) const {
    const long b = per_axis();
    std::array<long, 3> c{};
    for (int k = 1; k <= 3; ++k) {
      const double f = fraction_along(model_, k, model_.atom_records(n).position);
      const double reduced = f - std::floor(f);
      c[static_cast<std::size_t>(k - 1)] = std::isfinite(reduced) ? std::clamp(static_cast<long>(reduced * static_cast<double>(b)), 0L, b - 1) : 0;
    }
    return c;
  }
  long key(std::array<long, 3> c) const {
    const long b = per_axis();
    for (long& x : c) x = ((x % b) + b) % b;
    return c[0] + b * (c[1] + b * c[2]);
  }
  const RunModel& model_;  // the run's model: the lattice whose cells the bins divide, the atoms filed
  std::unordered_map<long, std::vector<int>> bins_;
};

// Every earlier atom on a site lattice-equivalent to atom n is an error. One report per atom,
// naming the first such partner and counting the others: N atoms piled on one site give N lines,
// not N²/2. SITE_BINS holds the atoms of the section read so far; atom n joins them.
void report_equivalent_sites(const RunModel& model, RunSettings& settings, int n, SiteBins& site_bins) {
  const auto& pn = model.atom_records(n).position;
  int first = 0;
  int count = 0;
  site_bins.around(n, [&](int i) {
    const auto& pi = model.atom_records(i).position;
    const std::array<double, 3> d = {pi[0] - pn[0], pi[1] - pn[1], pi[2] - pn[2]};
    bool equivalent = true;
    for (int k = 1; k <= 3 && equivalent; ++k) {
      const double f = fraction_along(model, k, d);
      equivalent = std::fabs(f - nint(f)) <= model.lattice.accuracy;
    }
    if (!equivalent) return;
    if (count++ == 0 || i < first) first = i;
  });
  site_bins.add(n);
  if (count == 0) return;
  if (output_on()) {
    fortio::write(6, R"(1X,"ERROR - Basis species",I4," and",I4," are at"," equivalent lattice sites.")", first, n);
    if (count > 1) {
      fortio::write(6, R"(1X,"        Basis species",I4," shares its site with",I6," earlier species in all.")", n,
                    count);
    }
  }
  settings.directive_state.input_error = kTrue;
}

// Cell indices are integers: an atom more than this many cell lengths from the origin along an
// axis is refused (its index would not fit, and no crystal is described that way).
constexpr double kMaxFraction = 1.0e6;

// Refuses every atom whose fractional coordinate lies beyond kMaxFraction. True when all fit.
bool fractions_in_range(const RunModel& model, RunSettings& settings) {
  bool fit = true;
  for (int j = 1; j <= model.basis_atoms; ++j) {
    for (int i = 1; i <= 3; ++i) {
      const double g = fraction_along(model, i, model.atom_records(j).position);
      if (std::fabs(g) <= kMaxFraction) continue;
      if (output_on()) {
        fortio::write(6, R"(1X,"ERROR - BASI atom ",A15," has the fractional coordinate ",1P,E12.4," along axis",I2,"; the limit is 1000000")",
                      model.atom_records(j).label, g, i);
      }
      settings.directive_state.input_error = kTrue;
      fit = false;
    }
  }
  return fit;
}

void molecule_number_error(RunSettings& settings, int m) {
  if (output_on()) {
    fortio::write(6, R"(1X,"ERROR - molecule number",I8," is outside the range 1 to",I6)", m, kMaxMolecules);
  }
  settings.directive_state.input_error = kTrue;
}

// Whether the next word of the line (not taken) holds a digit: a sign alone is of the
// tokenizer's integer kind but names no number.
bool next_word_has_digit() {
  const shared::WordTable& w = shared::tokenizer().work;
  return w.last_taken < w.count && shared::word_text(w.last_taken + 1).find_first_of("0123456789") != std::string_view::npos;
}

// A word after the coordinates is the atom's molecule number. One written otherwise than as an
// integer ("4.0", "4x", "NaN") would leave the atom to an automatic number, outside the molecule
// meant, and the crystal would be another one: it is refused, naming the atom and its line, and
// the atom takes an automatic number while the rest of the section is read.
void molecule_number_not_integer(RunSettings& settings, const std::string& label) {
  std::string word(20, ' ');
  shared::inpa(word, 20, 0);
  word.erase(word.find_last_not_of(' ') + 1);
  if (output_on()) {
    fortio::write(6, R"(1X,"ERROR - BASI atom ",A15," on line",I7," of ",A,": the molecule number """,A,""" is not an integer",/,)"
                     R"f(1X,"        write it as digits alone (or leave it out for an automatic number)")f",
                  label, fortio::records_read(5), fortio::unit_file_name(5), word);
  }
  settings.directive_state.input_error = kTrue;
}

void print_table_if(const RunModel& model, bool wanted, const char* heading) {
  if (!wanted || !output_on()) return;
  fortio::write(6, R"(/,A,/)", heading);
  outbas(model);
}

}  // namespace

double cvmgt(double a, double b, int l) { return ltrue(l) ? a : b; }
int icvmgt(int ia, int ib, int l) { return ltrue(l) ? ia : ib; }

void outbas(const RunModel& model) {
  if (!output_on()) return;
  const int nbas = model.atoms_read;
  // Four digits, as the table has always printed them; a fifth for a basis of 10000 atoms or more.
  fortio::write(6,
                nbas < 10000 ? R"(/," the",I4," basis species are as follows.",/," all quantities are in lattice units ",/)"
                             : R"(/," the",I5," basis species are as follows.",/," all quantities are in lattice units ",/)",
                nbas);
  fortio::write(6, R"(2X,"no.",20X,"orthogonal coordinates",24X,"label",6X,"molecule",/,16X,"x",19X,"y",19X,"z",/)");
  for (int i = 1; i <= nbas; ++i) {
    const AtomRecord& a = model.atom_records(i);
    fortio::write(6, "1X,I5,3(1X,F16.8),3X,A15,2X,I8", i, a.position[0], a.position[1], a.position[2],
                  a.label, a.molecule);
  }
}

void srttyp(RunModel& model, FView<int, 1> list, int n, int start, int& nspe) {
  const int e = start + n - 1;
  if (e < start) return;
  // Atoms of a species share the first ten characters of their labels. The species take the
  // order in which they first appear in the list and each keeps its atoms in list order (a
  // stable grouping): one pass numbers the species and counts their atoms, a second places
  // every atom, so the cost follows the atom count however many species there are.
  std::unordered_map<std::string, int> species_of_key;
  std::vector<int> species(static_cast<std::size_t>(n));
  std::vector<int> count;
  for (int i = start; i <= e; ++i) {
    const auto [it, added] =
        species_of_key.try_emplace(model.atom_records(list(i)).label.substr(0, 10), static_cast<int>(count.size()));
    if (added) count.push_back(0);
    species[static_cast<std::size_t>(i - start)] = it->second;
    ++count[static_cast<std::size_t>(it->second)];
  }
  std::vector<int> place(count.size());
  int next = start;
  for (std::size_t t = 0; t < count.size(); ++t) {
    place[t] = next;
    ++nspe;
    model.species_atoms(1, nspe) = next;
    next += count[t];
    model.species_atoms(2, nspe) = next - 1;
  }
  std::vector<int> grouped(static_cast<std::size_t>(n));
  for (int i = start; i <= e; ++i) {
    const int t = species[static_cast<std::size_t>(i - start)];
    grouped[static_cast<std::size_t>(place[static_cast<std::size_t>(t)]++ - start)] = list(i);
  }
  for (int i = start; i <= e; ++i) list(i) = grouped[static_cast<std::size_t>(i - start)];
}

void basord(RunModel& model) {
  const int nbas = model.basis_atoms;
  std::vector<AtomRecord> old(static_cast<std::size_t>(nbas));
  for (int i = 1; i <= nbas; ++i) old[static_cast<std::size_t>(i - 1)] = model.atom_records(i);
  for (int i = 1; i <= nbas; ++i) {
    model.atom_records(i) = old[static_cast<std::size_t>(model.input_order(i) - 1)];
  }
}

namespace {

// Cell coordinates of the NBAS atoms at POSITION(j) (Cartesian, lattice units) in the cell
// LATTIS: the integer part towards minus infinity in ICELL(j, i), the rest in [0, 1) in
// FRAC(j, i) (a rest within 1e-12 of 0 taken as 0). MODEL's atom records name an atom out of
// reach.
template <class Position, class Frac, class Icell>
void cell_coordinates(const RunModel& model, const CrystalLattice& lattice, int nbas, Position position, Frac& frac,
                      Icell& icell) {
  for (int j = 1; j <= nbas; ++j) {
    for (int i = 1; i <= 3; ++i) icell(j, i) = 0;
  }
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= nbas; ++j) {
      const std::array<double, 3> p = position(j);
      const double g = lattice.reciprocal(1, i) * p[0] + lattice.reciprocal(2, i) * p[1] + lattice.reciprocal(3, i) * p[2];
      // The section refuses such atoms; a relaxation step can still throw one that far.
      if (!(std::fabs(g) <= kMaxFraction)) {
        fortio::write(6, R"(/," ERROR - atom ",A15," has moved to the fractional coordinate ",1P,E12.4," along axis",I2,/," the structure has come apart; the run stops",/)",
                      model.atom_records(j).label, g, i);
        fortio::stop(fortio::kFatal);
      }
      const double c = std::trunc(g);
      double f = g - c;
      if (std::fabs(f) < 1e-12) f = 0.0;
      if (f >= 0.0) {
        icell(j, i) = static_cast<int>(c);
        frac(j, i) = f;
      } else {
        icell(j, i) = static_cast<int>(c) - 1;
        frac(j, i) = f + 1.0;
      }
    }
  }
}

}  // namespace

void catocr(RunModel& model) {
  cell_coordinates(model, model.lattice, model.basis_atoms, [&](int j) { return model.atom_records(j).position; },
                   model.fractional_sites.frac, model.fractional_sites.icell);
}

void catocr(const RunModel& model, Crystal& crystal) {
  const int nbas = static_cast<int>(crystal.position.extent(2));
  auto position = [&](int j) {
    return std::array<double, 3>{crystal.position(1, j), crystal.position(2, j), crystal.position(3, j)};
  };
  cell_coordinates(model, crystal.lattice, nbas, position, crystal.fractional_sites.frac, crystal.fractional_sites.icell);
}

void crybas(RunModel& model, RunSettings& settings) {
  if (output_on()) fortio::write(6, R"(/,/,/,/," Start of basis species processing.")");
  model.atoms_read = 0;
  model.lattice.origin = {0.0, 0.0, 0.0};
  model.molecule_counts = MoleculeCounts{};
  model.atom_flags.high_level = kFalse;
  model.molecule_frames.has_multipoles = kFalse;
  model.molecule_frames.highest_explicit = 0;
  SiteBins site_bins(model);  // the section's own: the atoms it has read

  while (true) {
    const std::string label = next_label_line();
    if (label.compare(0, 4, "ENDS") == 0) break;
    const int n = model.atoms_read + 1;
    if (n > kMaxBasis && label.compare(0, 4, "CENT") != 0) basis_capacity_exceeded();
    if (label.compare(0, 4, "CENT") == 0) {
      for (double& x : model.lattice.origin) shared::inpf(x);
      continue;
    }
    AtomRecord& atom = model.atom_records(n);
    atom.label = label;
    for (double& x : atom.position) shared::inpf(x);

    // Molecule number: an integer word other than 0 numbers the atom explicitly; every other
    // atom is numbered after the section, above every explicit number, so an automatic number
    // can never coincide with an explicit number given on a later line.
    int kind = 0;
    shared::inpt(kind);
    int m = 0;
    if (kind == 3 && next_word_has_digit()) {
      shared::inpi(m);
    } else if (kind != 1) {
      molecule_number_not_integer(settings, atom.label);
    }
    if (m != 0) {
      model.atom_flags.auto_numbered(n) = kFalse;
      if (m < 1 || m > kMaxMolecules) {
        molecule_number_error(settings, m);
      } else {
        if (m > model.molecule_frames.highest_explicit) model.molecule_frames.highest_explicit = m;
        if (m > model.molecule_counts.molecules) model.molecule_counts.molecules = m;
        model.molecule_frames.axis_type(m) = 0;
      }
    } else {
      model.atom_flags.auto_numbered(n) = kTrue;
    }
    atom.molecule = m;

    ++model.molecule_axes.atom_lines;
    int level = 0;
    inpdma(model, settings, atom.label, level);
    if (ltrue(model.atom_flags.auto_numbered(n)) && level == 0) {
      model.atom_flags.free_ion(n) = kTrue;
      ++model.molecule_counts.free_ions;
    } else {
      model.atom_flags.free_ion(n) = kFalse;
    }
    if (level >= 1) model.molecule_frames.has_multipoles = kTrue;
    if (level >= 2) model.atom_flags.high_level = kTrue;

    report_equivalent_sites(model, settings, n, site_bins);
    model.atoms_read = n;
  }

  // Automatic molecule numbers, in input order above the highest explicit number.
  for (int n = 1; n <= model.atoms_read; ++n) {
    if (!ltrue(model.atom_flags.auto_numbered(n))) continue;
    const int m = model.molecule_counts.molecules + 1;
    model.atom_records(n).molecule = m;
    if (m > kMaxMolecules) {
      molecule_number_error(settings, m);
      continue;
    }
    model.molecule_counts.molecules = m;
    model.molecule_frames.axis_type(m) = 0;
  }

  const int nbas = model.atoms_read;
  model.basis_atoms = nbas;
  const int level_sum = settings.print_levels.dump_level + settings.print_levels.basi;
  if (level_sum >= 0 && output_on()) {
    fortio::write(6, R"(/," Basis species as input",/)");
    outbas(model);
    const auto& origin = model.lattice.origin;
    fortio::write(6, R"(1X,"Origin of basis",/,/,1X,3F16.8)", origin[0], origin[1], origin[2]);
  }
  for (int i = 1; i <= nbas; ++i) {
    for (int k = 0; k < 3; ++k) model.atom_records(i).position[k] -= model.lattice.origin[k];
  }
  if (output_on()) fortio::write(6, R"(" Basis origin shifted")");
  print_table_if(model, level_sum > 0, " Basis species after origin shift");

  for (int i = 1; i <= nbas; ++i) model.input_order(i) = i;
  model.basis_species_count = 0;
  FView<int, 1> links(model.input_order.data(), {kMaxAtoms});
  srttyp(model, links, nbas, 1, model.basis_species_count);
  basord(model);
  // The free-ion flags follow the atoms into species order: the lattice sums look them up by
  // an atom's number after the sort.
  std::vector<int> flags(static_cast<std::size_t>(nbas));
  for (int i = 1; i <= nbas; ++i) flags[static_cast<std::size_t>(i - 1)] = model.atom_flags.free_ion(i);
  for (int i = 1; i <= nbas; ++i) {
    model.atom_flags.free_ion(i) = flags[static_cast<std::size_t>(model.input_order(i) - 1)];
  }
  print_table_if(model, level_sum > 0, " Basis species after sorting");
}

void place_basis_in_cell(RunModel& model, RunSettings& settings) {
  // An atom that far out has no cell index, and every later step (molecules, their centres,
  // the lattice sums) would work on a position it cannot place: the run stops at the refusal.
  if (!fractions_in_range(model, settings)) {
    if (output_on()) {
      fortio::write(6, R"(1X,"        Give every BASI coordinate (lattice units) within a million cells of the origin;",)"
                       R"(" the run stops")");
    }
    fortio::stop(fortio::kFatal);
  }
  catocr(model);
}

}  // namespace kalmort
