// minimiser/bonded/bonded_search.cpp — shared pieces of the THBO and TORS searches.
#include "bonded/bonded_search.hpp"

#include <algorithm>
#include <cmath>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/run_model.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/report_and_screen.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "run_settings/record_reader.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "tokenizer.hpp"

namespace kalmort::bonded_search {

// Reads from unit 5, the unit whose record count and file name the messages below report for a
// search line.
void next_line() { input_line_with_words(5); }

std::string label_field() {
  std::string field(10, ' ');
  shared::inpa(field, 10, 2);
  // The field starts as 10 blanks, and this resize pads or cuts it back to exactly 10 characters,
  // so the comparisons in atoms_labelled always see a full field.
  field.resize(10, ' ');
  return field;
}

std::vector<int> atoms_labelled(const RunModel& model, const std::string& field) {
  std::vector<int> found;
  for (int a = 1; a <= model.basis_atoms; ++a) {
    if (model.atom_records(a).label.compare(0, 10, field, 0, 10) == 0) found.push_back(a);
  }
  return found;
}

SearchLine current_search_line() {
  const shared::Tokenizer& tk = shared::tokenizer();
  SearchLine line;
  line.number = fortio::records_read(5);
  // The text is cut to the shorter of the tokenizer's buffer and its record length, with a
  // negative length counting as zero.
  const std::size_t columns = std::min<std::size_t>(tk.workch.size(), static_cast<std::size_t>(std::max(tk.work.record_length, 0)));
  line.text = tk.workch.substr(0, columns);
  // For an all-blank line find_last_not_of gives npos, npos + 1 wraps to 0, and the text becomes
  // empty.
  line.text.erase(line.text.find_last_not_of(' ') + 1);
  return line;
}

bool labels_name_atoms(const RunModel& model, const char* section, const SearchLine& line,
                       const std::vector<std::string>& fields, const char* const* roles) {
  // Every field that names no atom is collected before reporting, so one message lists all of a
  // line's bad labels; ROLES must hold an entry for each field.
  std::string missing;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    if (!atoms_labelled(model, fields[f]).empty()) continue;
    std::string label = fields[f];
    label.erase(label.find_last_not_of(' ') + 1);
    if (!missing.empty()) missing += ", ";
    // With roles I, J, K, where J is "CX" and K is blank, MISSING becomes: J "CX", K (blank).
    missing += std::string(roles[f]) + (label.empty() ? " (blank)" : " \"" + label + "\"");
  }
  if (missing.empty()) return true;
  // The result stays false when output is off; only the message is skipped.
  if (output_on()) {
    fortio::write(6, R"(/," ERROR - ",A," line",I7," of ",A,": no atom of the basis has its label ",A,":",/,)"
                     R"("         ",A,/,)"
                     R"("         a label is the 10 characters from the start of its word, compared with the first 10",/,)"
                     R"("         characters of the BASI labels; labels written without blanks between them are read as",/,)"
                     R"("         one. No term of this line is found",/)",
                  section, line.number, fortio::unit_file_name(5), missing, line.text);
  }
  return false;
}

void warn_nothing_found(const char* section, const SearchLine& line, const char* terms) {
  fortio::screen_and_report(output_on(),
                            R"(/," Warning - ",A," line",I7," of ",A," finds no ",A," within its windows:",/,"           ",A,/)",
                            section, line.number, fortio::unit_file_name(5), terms, line.text);
}

void report_search_too_wide(const char* section, const SearchLine& line, double positions) {
  if (!output_on()) return;
  fortio::write(6, R"(/," ERROR - ",A," line",I7," of ",A,": its windows reach so far that the search would try",/,)"
                   R"("         at least",1P,E10.2," positions of atoms, more than the",E10.2," allowed:",/,)"
                   R"("         ",A,/,)"
                   R"("         a bonded term joins atoms a few Angstrom apart: give windows of bond lengths",/)",
                section, line.number, fortio::unit_file_name(5), positions, kMaxSearchPositions, line.text);
}

// For each lattice vector, |b_k| is the length of column k of the reciprocal matrix, and the
// window counts 2 floor(r|b_k| + 1) + 1 images, the half-width that window() takes by truncation;
// e.g. r|b_k| = 2.3 gives 7. The product is kept in double so a huge R cannot overflow, and a
// negative R counts as 0, which gives 3 per vector.
double window_positions(const RunModel& model, double r) {
  const auto& reciprocal = model.lattice.reciprocal;
  double n = 1.0;
  for (int k = 1; k <= 3; ++k) {
    const double b = std::sqrt(reciprocal(1, k) * reciprocal(1, k) + reciprocal(2, k) * reciprocal(2, k) +
                               reciprocal(3, k) * reciprocal(3, k));
    n *= 2.0 * std::floor(std::max(r, 0.0) * b + 1.0) + 1.0;
  }
  return n;
}

// Cell indices and window widths are integers; the basis refuses atoms more than a million cells
// out, and no search may reach further.
constexpr double kMaxCells = 1.0e6;

Offset cell_of(const RunModel& model, int atom) {
  const auto& r = model.atom_records(atom).position;
  const auto& b = model.lattice.reciprocal;
  Offset c{};
  for (int k = 1; k <= 3; ++k) {
    double f = b(1, k) * r[0] + b(2, k) * r[1] + b(3, k) * r[2];
    f = std::clamp(f, -kMaxCells, kMaxCells);  // beyond it the basis was refused already
    // Truncation toward zero, then one less for negative values: b_k·r = 1.7 gives cell 1, and
    // −0.3 gives −1.
    int n = static_cast<int>(f);  // integer part
    if (f < 0.0) --n;
    c[static_cast<std::size_t>(k - 1)] = n;
  }
  return c;
}

Offset window(const RunModel& model, double r2) {
  const double r = std::sqrt(std::max(r2, 0.0));
  const auto& reciprocal = model.lattice.reciprocal;
  Offset w{};
  for (int k = 1; k <= 3; ++k) {
    const double b = std::sqrt(reciprocal(1, k) * reciprocal(1, k) + reciprocal(2, k) * reciprocal(2, k) +
                               reciprocal(3, k) * reciprocal(3, k));
    const double cells = r * b + 1.0;
    // The test is negated so that a NaN reach also stops the run before the integer cast.
    if (!(cells <= kMaxCells)) {
      fortio::write(6, R"(/," ERROR - a search distance of ",1P,E12.4," lattice units reaches beyond 1000000 cells along lattice vector",I2,/)",
                    r, k);
      fortio::stop(fortio::kFatal);
    }
    // Cells is at least 1, so the cast truncates like floor; e.g. r|b_k| = 2.3 gives a half-width
    // of 3.
    w[static_cast<std::size_t>(k - 1)] = static_cast<int>(cells);
  }
  return w;
}

Vec3 image(const RunModel& model, int atom, const Offset& t) {
  const auto& r = model.atom_records(atom).position;
  const auto& a = model.lattice.vectors;
  Vec3 p{};
  // Translation component t_k multiplies column k of the lattice matrix, the k-th lattice vector.
  for (int c = 1; c <= 3; ++c) {
    p[static_cast<std::size_t>(c - 1)] = r[static_cast<std::size_t>(c - 1)] + t[0] * a(c, 1) + t[1] * a(c, 2) + t[2] * a(c, 3);
  }
  return p;
}

double distance2(const Vec3& a, const Vec3& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return x * x + y * y + z * z;
}

bool position_after(int atom, const Offset& t, int ref_atom, const Offset& ref_t) {
  if (atom != ref_atom) return atom > ref_atom;
  return t > ref_t;  // lexicographic, t1 most significant
}

bool is_zero(const Offset& t) { return t[0] == 0 && t[1] == 0 && t[2] == 0; }

// Example: four records with GROUP_OF = {1, 2, 1, 1}, and record 3 equal to record 1 in its first
// COMPARE words. LIST receives records 1, 4, 2, with FIRST = {1, 3} and LAST = {2, 3}; one
// duplicate line is reported and 3 is returned. Records whose group lies outside 1..GROUPS are
// left out without a message.
int group_records(FView<int, 2> work, int count, int words, int compare, const std::vector<int>& group_of,
                  int groups, FView<int, 2> list, int* first, int* last, const char* duplicate) {
  std::fill(first, first + groups, 0);
  std::fill(last, last + groups, 0);
  // Records of each group in reading order (a stable bucket sort).
  std::vector<std::vector<int>> members(static_cast<std::size_t>(groups));
  for (int r = 1; r <= count; ++r) {
    const int g = group_of[static_cast<std::size_t>(r - 1)];
    if (g >= 1 && g <= groups) members[static_cast<std::size_t>(g - 1)].push_back(r);
  }
  auto less = [&](int a, int b) {
    for (int w = 1; w <= compare; ++w) {
      if (work(w, a) != work(w, b)) return work(w, a) < work(w, b);
    }
    return a < b;  // equal records: the one read first comes first
  };
  auto same = [&](int a, int b) {
    for (int w = 1; w <= compare; ++w) {
      if (work(w, a) != work(w, b)) return false;
    }
    return true;
  };
  int kept = 0;
  std::vector<char> dropped(static_cast<std::size_t>(count) + 1, 0);
  for (int g = 1; g <= groups; ++g) {
    const auto& m = members[static_cast<std::size_t>(g - 1)];
    if (m.empty()) continue;
    // A record equal to one read earlier in its group is a duplicate.
    std::vector<int> sorted = m;
    std::sort(sorted.begin(), sorted.end(), less);
    // Sorting with the reading-order tie-break puts equal records together, earliest first, so
    // marking each record that equals its predecessor drops all but the first one read.
    for (std::size_t k = 1; k < sorted.size(); ++k) {
      if (same(sorted[k], sorted[k - 1])) dropped[static_cast<std::size_t>(sorted[k])] = 1;
    }
    // Walking the unsorted members keeps LIST in reading order within the group.
    for (int r : m) {
      if (dropped[static_cast<std::size_t>(r)]) {
        if (output_on()) fortio::write(6, duplicate);
        continue;
      }
      // On overflow the ranges are cleared, but records already copied stay in LIST.
      if (kept >= list.extent(2)) {
        std::fill(first, first + groups, 0);
        std::fill(last, last + groups, 0);
        return -1;
      }
      ++kept;
      for (int w = 1; w <= words; ++w) list(w, kept) = work(w, r);
      if (first[g - 1] == 0) first[g - 1] = kept;
      last[g - 1] = kept;
    }
  }
  return kept;
}

}  // namespace kalmort::bonded_search
