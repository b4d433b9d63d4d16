// preprocessor/symmetry/multipole_file.cpp — reading the multipole file.
#include "symmetry/multipole_file.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "fortio/format.hpp"
#include "fortio/list_input.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "physical_limits.hpp"
#include "structure/atom_labels.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "symmetry/input_file_choice.hpp"
#include "symmetry/value_lines.hpp"
#include "structure/multipole_store.hpp"

namespace vestromal {

namespace {

constexpr int kMultipoleUnit = 19;
constexpr std::size_t kLineLength = 192;

// The components of each rank: the charge, then the 3, 5, 7 and 9 components of ranks 1 to 4.
constexpr int kRankFirst[5] = {1, 2, 5, 10, 17};
constexpr int kRankCount[5] = {1, 3, 5, 7, 9};
constexpr const char* kRankGroup[5] = {"charge", "dipole", "quadrupole", "octupole", "hexadecapole"};
constexpr std::string_view kLayout =
    "values per rank, each rank from a line of its own: charge 1, dipole 3, quadrupole 5, octupole 7, hexadecapole 9";

// The values of site i, one group per rank up to its own, each group from a line of its own;
// moments above rank 4 are read against their rank (2l + 1 values) and not kept. A group that
// cannot be read ends the run, and so does a component beyond what a site's multipole can be
// (physical_limits.hpp), naming the line that ends the group.
void read_values(VestromalRun& vrun, const SiteValues& site, int i) {
  auto& punc = vrun.punc;
  for (int l = 0; l <= site.rank; ++l) {
    if (l > 4) {
      const std::string group = "rank " + std::to_string(l) + " moment";
      read_value_group(vrun, site, group, 2 * l + 1, [](int) -> double* { return nullptr; });
      continue;
    }
    const int line = read_value_group(vrun, site, kRankGroup[l], kRankCount[l],
                                      [&](int q) { return &punc.components(kRankFirst[l] + q, i); });
    for (int q = 0; q < kRankCount[l]; ++q) {
      const double v = punc.components(kRankFirst[l] + q, i);
      if (std::fabs(v) <= shared::kMaxMultipoleComponent) continue;
      fatal(vrun.cact, R"f(/," ERROR - the multipole component",1P,E12.4," of site ",A," (line",I7," of ",A,")",/,)f"
            R"f("         is beyond the limit of",E9.1," atomic units",/)f",
            v, trim_trailing(site.label), line, fortio::unit_file_name(kMultipoleUnit), shared::kMaxMultipoleComponent);
      stop_fatal();
    }
  }
}

// A site record of an outside program: label, x, y, z, a word ("Rank"), rank. Returns false when
// its fields cannot be read (the line is then a comment line).
bool rank_record(VestromalRun& vrun, const std::string& line, std::string& label, int& rank) {
  auto& cact = vrun.cact;
  double x = 0.0, y = 0.0, z = 0.0;
  std::string word(5, ' ');
  const fortio::ReadOutcome r = fortio::list_reinput_status(kMultipoleUnit, line, label, x, y, z, word, rank);
  if (r.status < 0) fortio::fail_read(kMultipoleUnit, r);
  if (r.status > 0) return false;
  fortio::write(cact.listing_unit, "A4,4X,3F16.8,4X,A4,I3", label.substr(0, 4), x, y, z, word.substr(0, 4), rank);
  return true;
}

// A site record as VESTROMAL writes it for a reduced structure: index, label, x, y, z, "Next",
// next, "Limit", rank. The label is taken from its written columns 10-19 (it may hold a blank);
// the other fields in free format.
bool limit_record(VestromalRun& vrun, const std::string& line, std::string& label, int& rank) {
  auto& cact = vrun.cact;
  label = line.substr(9, 10);
  std::string rest = line;
  rest.replace(9, 10, std::string(10, ' '));
  int index = 0, next = 0;
  double x = 0.0, y = 0.0, z = 0.0;
  std::string word(4, ' ');
  std::string limit(5, ' ');
  const fortio::ReadOutcome r =
      fortio::list_reinput_status(kMultipoleUnit, rest, index, x, y, z, word, next, limit, rank);
  if (r.status < 0) fortio::fail_read(kMultipoleUnit, r);
  if (r.status > 0) return false;
  fortio::write(cact.listing_unit, "I5,4X,A10,8X,3F12.6,4X,A4,I3,4X,A5,I3", index, label, x, y, z, word, next, limit,
                rank);
  return true;
}

// A file without a single site record (empty, "rank" for "Rank", or another file under the
// name) would run as a crystal without charges, one warning per atom.
[[noreturn]] void refuse_no_sites(VestromalRun& vrun, int lines) {
  refuse_file_without_sites(vrun, kMultipoleUnit, lines, "multipole file", "a line with the label, x, y, z, a word and Rank r",
                            {"Give the sites' multipoles, or run without a multipole file (the atoms then get zero charges",
                             "and dipoles)."},
                            false);
}

}  // namespace

void getpun(VestromalRun& vrun, const std::string& root, int root_length, std::string& pufile) {
  auto& csymrd = vrun.csymrd;
  auto& punc = vrun.punc;
  auto& punch = vrun.punch;
  const std::string base = root.substr(0, static_cast<std::size_t>(std::max(0, root_length)));
  punc.multipoles_read = shared::kFalse;
  const InputFileChoice choice = choose_input_file(vrun, vrun.static_common2.model_directory + base + ".dma", " as dma file ", "Do you have a dma file yet (y/n)",
                                                   "File name for dma file", kMultipoleUnit);
  pufile = choice.name;
  if (!choice.opened) return;
  punc.multipoles_read = shared::kTrue;

  const bool reduced = shared::ltrue(csymrd);
  if (reduced) fortio::open_unit(kSubgroupMultipoleUnit, base + ".new.dma");

  int i = 1;
  std::string line;
  // The site whose values were read last, while only blank lines have followed them: a line of
  // values there belongs to no group of that site.
  SiteValues last{kMultipoleUnit, "multipole file", "", 0, kLayout};
  bool after_site = false;
  SiteRecordLines site_lines(false);
  while (fortio::read_record(kMultipoleUnit, line) == 0) {
    line.resize(kLineLength, ' ');
    if (after_site && value_line(line)) refuse_values_after_site(vrun, last);
    if (line.find_first_not_of(' ') != std::string::npos) after_site = false;
    const bool rank = line.find("Rank") != std::string::npos;
    if (rank || line.find("Limit") != std::string::npos) {
      if (i > kMaxMultipoleSites) refuse_capacity(vrun, "multipole file", "sites", kMaxMultipoleSites);
      std::string label(10, ' ');
      int site_rank = 0;
      if (rank ? rank_record(vrun, line, label, site_rank) : limit_record(vrun, line, label, site_rank)) {
        last.label = label;
        last.rank = site_rank;
        site_lines.note(vrun, last, fortio::records_read(kMultipoleUnit));
        punch.site_labels(i) = label;
        punc.ranks(i) = site_rank;
        read_values(vrun, last, i);
        after_site = true;
        ++i;
        continue;
      }
    } else if (line.compare(0, 4, "    ") == 0) {
      continue;
    }
    if (reduced) fortio::write(kSubgroupMultipoleUnit, "A", line);
  }
  if (i == 1) refuse_no_sites(vrun, fortio::records_read(kMultipoleUnit));
  punc.nsites = i - 1;
  fortio::close_unit(kMultipoleUnit);
}

namespace {

const Atom& parent_atom(VestromalRun& vrun, int w) {
  return vrun.system.atoms_original(vrun.atom_indices.atom_pointer.cell(1, w));
}

// The label of an inversion image's partner (same element and type, no inversion mark, serial
// lowered by the number of asymmetric-unit atoms as first read).
bool partner_of_image(VestromalRun& vrun, const std::string& image, const std::string& other) {
  if (image[4] != 'I' || other[4] == 'I' || other.compare(0, 4, image, 0, 4) != 0) return false;
  return std::abs(label_serial(other) - label_serial(image)) == vrun.system.n_inequiv_original;
}

}  // namespace

SiteMatch multipole_site(VestromalRun& vrun, int w) {
  auto& punc = vrun.punc;
  auto& punch = vrun.punch;
  const Atom& p = parent_atom(vrun, w);
  const std::string key = p.label.substr(0, 10);
  for (int i = 1; i <= punc.nsites; ++i) {
    if (punch.site_labels(i) == key) return {i, false};
  }
  if (p.label[4] != 'I') return {};
  const int n = label_serial(p.label);
  for (int i = 1; i <= punc.nsites; ++i) {
    const std::string& site = punch.site_labels(i);
    if (site.compare(0, 4, p.label, 0, 4) != 0) continue;
    if (std::abs(label_serial(site) - n) != vrun.system.n_inequiv_original) continue;
    if (site[4] == 'I') return {};
    return {i, true};
  }
  return {};
}

std::vector<SiteLabel> site_labels_needed(VestromalRun& vrun) {
  std::vector<SiteLabel> all;
  for (int w = 1; w <= vrun.system.natoms; ++w) {
    const std::string key = parent_atom(vrun, w).label.substr(0, 10);
    bool seen = false;
    for (const SiteLabel& l : all) seen = seen || l.label == key;
    if (!seen) all.push_back({key, w});
  }
  std::vector<SiteLabel> needed;
  for (const SiteLabel& l : all) {
    bool mirrored = false;
    for (const SiteLabel& other : all) mirrored = mirrored || partner_of_image(vrun, l.label, other.label);
    if (!mirrored) needed.push_back(l);
  }
  return needed;
}

void list_further_site_labels(VestromalRun& vrun) {
  auto& system = vrun.system;
  std::vector<SiteLabel> further;
  for (const SiteLabel& l : site_labels_needed(vrun)) {
    if (l.label[4] == 'I') continue;  // an image whose partner is missing: the partner is named
    bool shown = false;
    for (int k = 1; k <= system.n_inequiv && !shown; ++k) shown = system.inequiv_atoms_currinput(k).label.compare(0, 10, l.label) == 0;
    if (!shown) further.push_back(l);
  }
  if (further.empty()) return;
  const int out = vrun.cact.listing_unit;
  fortio::write(out, R"(/," Further labels of the cell: copies of an atom that symmetry relates inside one molecule",)"
                     R"(/," take labels of their own, and a multipole file gives a site for each of them too")");
  fortio::write(out, R"(/,6X,"name",5X," input "," molecule ",/,15X,"  name ","   number ")");
  for (const SiteLabel& l : further) {
    const Atom& a = system.atoms(l.atom);
    fortio::write(out, "2X,A10,4X,A7,I6", l.label, a.input_label, a.molecule);
  }
}

namespace {

// Charges as people write them (thirds as 0.333333, four decimals) seldom sum to zero, and the
// directive file carries each with six decimals. KALMORT relaxes a cell with a small residual as
// a neutral one and judges one with a larger residual a charged cell; either way the user
// should know, before the run, that the charges of the cell do not sum to zero and by how much.
void warn_residual_charge(VestromalRun& vrun, double written) {
  if (std::abs(written) <= 1.0e-6) return;
  const int units = std::max(vrun.neigh_tables.nunit, 1);
  tell(vrun.cact, R"(/," Warning - the charges written to the directive file sum to",F12.6," e per cell (",F11.7,)"
                  R"(" e per molecule),",/," not to zero: the charges of the multipole file should sum to zero over)"
                  R"( the cell",/)",
       written, written / units);
}

}  // namespace

void check_multipole_sites(VestromalRun& vrun, const std::string& pufile) {
  auto& punc = vrun.punc;
  auto& punch = vrun.punch;
  auto& atom_indices = vrun.atom_indices;
  auto& system = vrun.system;
  if (!shared::ltrue(punc.multipoles_read)) return;
  std::unordered_set<std::string> labels;
  for (int w = 1; w <= system.natoms; ++w) {
    labels.insert(system.atoms_original(atom_indices.atom_pointer.cell(1, w)).label.substr(0, 10));
  }
  std::vector<std::string> unmatched;
  for (int i = 1; i <= punc.nsites; ++i) {
    if (labels.count(punch.site_labels(i)) == 0) unmatched.push_back(punch.site_labels(i));
  }
  if (!unmatched.empty()) {
    fatal(vrun.cact, R"(/," Error - ",I5," sites of the multipole file ",A," match no atom of the crystal:")",
          static_cast<int>(unmatched.size()), pufile);
    fatal(vrun.cact, "(6(3X,A10))", unmatched);
    fatal(vrun.cact, R"(" A site carries the label of its atom, characters 1 to 10 of the labels listed above",/)");
    stop_fatal();
  }

  // The charge of the cell as the directive file would carry it: every atom takes the charge
  // of the first atom of its site type (label characters 1-10, the BASI section's DUPL), which
  // is that of its multipole site, or zero without one.
  std::vector<std::string> keys;
  std::vector<double> charges;
  std::vector<double> charges_written;  // each charge as the directive file writes it
  std::vector<std::string> missing;
  double total = 0.0;
  double written = 0.0;  // the same with each charge as the directive file writes it
  for (int w = 1; w <= system.natoms; ++w) {
    const std::string key = system.atoms(w).label.substr(0, 10);
    std::size_t k = 0;
    while (k < keys.size() && keys[k] != key) ++k;
    if (k == keys.size()) {
      const SiteMatch s = multipole_site(vrun, w);
      keys.push_back(key);
      charges.push_back(s.site == 0 ? 0.0 : punc.components(1, s.site));
      charges_written.push_back(std::stod(fortio::edit_fixed(charges.back(), 12, 6, 0)));
      const std::string label = parent_atom(vrun, w).label.substr(0, 10);
      if (s.site == 0 && std::find(missing.begin(), missing.end(), label) == missing.end()) missing.push_back(label);
    }
    total += charges[k];
    written += charges_written[k];
  }
  // The neutrality tolerance of KALMORT's charge check.
  if (missing.empty() || std::abs(total) <= 1.0e-6) {
    warn_residual_charge(vrun, written);
    return;
  }
  fatal(vrun.cact, R"(/," Error - the multipole file ",A," has no site for",I5," labels of the crystal:")", pufile,
        static_cast<int>(missing.size()));
  fatal(vrun.cact, "(6(3X,A10))", missing);
  fatal(vrun.cact,
        R"fmt(" Their atoms would get no charge and leave the cell with a charge of",F12.6," e.",/,)fmt"
        R"fmt(" Add a site for each of these labels to the multipole file (the listing fort.21 names every",/,)fmt"
        R"fmt(" label a multipole file must give, below its table of inequivalent basis atoms)",/)fmt",
        total);
  stop_fatal();
}

}  // namespace vestromal
