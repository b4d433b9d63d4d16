// preprocessor/symmetry/polarisability_file.cpp — reading the polarisability file.
#include "symmetry/polarisability_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "eigen_solver.hpp"
#include "farray.hpp"
#include "fortio/format.hpp"
#include "fortio/list_input.hpp"
#include "fortio/stop.hpp"
#include "fortio/units.hpp"
#include "structure/capacity_refusal.hpp"
#include "structure/dialogue.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"
#include "structure/multipole_store.hpp"
#include "symmetry/value_lines.hpp"

namespace vestromal {

namespace {

constexpr int kPolarisabilityUnit = 42;
constexpr std::size_t kLineLength = 192;
// How negative an eigenvalue may be, relative to the largest (or to 1 bohr cubed): far more
// than the rounding of values written with four decimals can make of a zero eigenvalue, far
// less than a line repeated or a sign lost gives.
constexpr double kRoundingTolerance = 1e-3;

bool site_record(const std::string& line) {
  return line.find("Rank") != std::string::npos || line.find("RANK") != std::string::npos ||
         line.find("rank") != std::string::npos;
}

// A read of the site record or of a value group; these have no error branch.
void read_or_stop(const fortio::ReadOutcome& r) {
  if (r.status != 0) fortio::fail_read(kPolarisabilityUnit, r);
}

constexpr std::string_view kLayout =
    "values per rank, each rank from a line of its own: rank 1 the 6 of the dipole block, rank 2 30 more";

// `count` values of site a from value `first` on, from lines of their own.
void read_values(VestromalRun& vrun, const SiteValues& site, std::string_view group, int a, int first, int count) {
  auto& punc = vrun.punc;
  read_value_group(vrun, site, group, count, [&](int q) { return &punc.polarisabilities(first + q, a); });
}

// A polarisability turns a field into an induced moment along it, lowering the energy: the
// matrix of site a (the dipole block of rank 1, the 8 x 8 matrix of rank 2, from the lower
// triangle rows of its values) has no negative eigenvalue. One beyond the rounding of the
// written values means a damaged matrix, whose induction would run away; the run is refused,
// naming the file, the site's line and the eigenvalues.
void check_positive(VestromalRun& vrun, const SiteValues& site, int a, int line) {
  auto& punc = vrun.punc;
  constexpr int kLargest = 8;
  const int n = site.rank >= 2 ? kLargest : 3;
  std::array<double, kLargest * kLargest> m_values{}, vector_values{};
  std::array<double, kLargest> e_values{};
  const FView<double, 2> m(m_values.data(), {n, n});
  const FView<double, 2> vectors(vector_values.data(), {n, n});
  const FView<double, 1> e(e_values.data(), {n});
  int k = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      const double v = punc.polarisabilities(++k, a);
      m(i, j) = v;
      m(j, i) = v;
    }
  }
  kalmort::reign(m, vectors, e, n, n, 1, 1, 0);
  double largest = 0.0;
  for (int i = 1; i <= n; ++i) largest = std::max(largest, std::fabs(e(i)));
  if (e(1) >= -kRoundingTolerance * std::max(largest, 1.0)) return;
  std::vector<double> values;
  for (int i = 1; i <= n; ++i) values.push_back(e(i));
  fatal(vrun.cact, R"f(/," Error - polarisability file ",A,", line ",I0,": the polarisabilities of site ",A," (rank ",I0,")",/,)f"
                   R"f(" are not positive semi-definite; the eigenvalues of their matrix are",/,(1X,8F12.4))f",
        fortio::unit_file_name(kPolarisabilityUnit), line, trim_trailing(site.label), site.rank, values);
  fatal(vrun.cact, R"(" A polarisability takes no negative eigenvalue: check the site's values against the file it came from",/)");
  stop_fatal();
}

// The site record's fields. Two layouts are read: a serial number first, then the fields of a
// multipole file's site record (index, label, x, y, z, word, rank); or the multipole file's site
// record as it stands (label, x, y, z, word, rank). A label starts with an element symbol, so a
// first word that is a whole number is the serial.
struct SiteRecord {
  std::string label = std::string(10, ' ');
  double x = 0.0, y = 0.0, z = 0.0;
  std::string word = std::string(5, ' ');
  double rank = 0.0;
};

bool starts_with_serial(const std::string& line) {
  std::string_view word = leading_word(line);
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

SiteRecord read_site_record(const std::string& line) {
  SiteRecord s;
  if (starts_with_serial(line)) {
    int index = 0;
    read_or_stop(fortio::list_reinput_status(kPolarisabilityUnit, line, index, s.label, s.x, s.y, s.z, s.word, s.rank));
  } else {
    read_or_stop(fortio::list_reinput_status(kPolarisabilityUnit, line, s.label, s.x, s.y, s.z, s.word, s.rank));
  }
  return s;
}

// The a-th site of the polarisability file must be the a-th site of the multipole file (the
// directive file gives each multipole site the polarisabilities of the same number). A site
// beyond the multipole file's, or of another label, is refused, saying which.
void check_site_order(VestromalRun& vrun, const std::string& pufile, const std::string& label, int a, int line) {
  auto& punc = vrun.punc;
  const std::string file = fortio::unit_file_name(kPolarisabilityUnit);
  if (a <= punc.nsites) {
    const std::string& dma_label = vrun.punch.site_labels(a);
    if (label == dma_label) return;
    fatal_prompt(vrun.cact, R"("Error: pol atom label ",I8," is not consistent with dma label.")", a);
    fatal_prompt(vrun.cact, R"(" Polarisability file ",A,", line ",I0,": site ",I0," is ",A,", but site ",I0," of the ",)"
                            R"("multipole file ",A," is ",A,".")",
                 file, line, a, trim_trailing(label), a, trim_trailing(pufile), trim_trailing(dma_label));
  } else if (!shared::ltrue(punc.multipoles_read)) {
    fatal_prompt(vrun.cact, R"(/," Error - polarisability file ",A,", line ",I0,": site ",A," has no multipole site, as no ",)"
                            R"("multipole file was read.")",
                 file, line, trim_trailing(label));
  } else {
    fatal_prompt(vrun.cact, R"(/," Error - polarisability file ",A,", line ",I0,": site ",I0," (",A,") is beyond the ",I0,)"
                            R"(" sites of the multipole file ",A,".")",
                 file, line, a, trim_trailing(label), punc.nsites, trim_trailing(pufile));
  }
  fatal_prompt(vrun.cact, R"(" The polarisability file gives the multipole file's sites, in the same order and with the same labels.",/)");
  fortio::stop(fortio::kFatal);
}

// A file without a single site record (empty, or some other file under the name) would leave
// every site unpolarisable while the molecular definition file asks for induction.
[[noreturn]] void refuse_no_sites(VestromalRun& vrun, int lines) {
  refuse_file_without_sites(vrun, kPolarisabilityUnit, lines, "polarisability file", "a line with the label, x, y, z and Rank r",
                            {"The molecular definition file asks for induction damping (DIND): give the sites' polarisabilities,",
                             "or remove DIND."},
                            true);
}

}  // namespace

void getpol(VestromalRun& vrun, const std::string& pufile) {
  auto& cact = vrun.cact;
  auto& csymrd = vrun.csymrd;
  auto& neigh_tables = vrun.neigh_tables;
  auto& punc = vrun.punc;
  auto& punch = vrun.punch;
  auto& static_common2 = vrun.static_common2;
  punc.polarisabilities_read = shared::kFalse;
  // The multipole file's whole name, as the message below says.
  const std::string name = trim_trailing(pufile) + ".pol";
  if (!fortio::open_old(kPolarisabilityUnit, name)) {
    fatal_prompt(vrun.cact, R"(/," Atomic Polarizabilities file must have same name as",/," Charges file with .pol appended",/,)"
                            R"(" (the molecular definition file asks for induction damping, DIND): there is no file ",A,/)",
                 name);
    fortio::stop(fortio::kFatal);
  }
  punc.polarisabilities_read = shared::kTrue;
  const bool reduced = shared::ltrue(csymrd);
  if (reduced) {
    fortio::open_unit(kSubgroupPolarisabilityUnit, static_common2.root.substr(0, static_cast<std::size_t>(neigh_tables.root_length)) + ".new.pol");
  }

  int a = 1;
  std::string line;
  // The site whose values were read last, while only blank lines have followed them.
  SiteValues last{kPolarisabilityUnit, "polarisability file", "", 0, kLayout};
  bool after_site = false;
  SiteRecordLines site_lines(true);  // on the prompt unit too, as this file's other refusals of a site
  int status = 0;
  while ((status = fortio::read_record(kPolarisabilityUnit, line)) == 0) {
    line.resize(kLineLength, ' ');
    if (after_site && value_line(line)) refuse_values_after_site(vrun, last);
    if (line.find_first_not_of(' ') != std::string::npos) after_site = false;
    if (line.find('!') == std::string::npos && site_record(line)) {
      if (a > kMaxMultipoleSites) refuse_capacity(vrun, "polarisability file", "sites", kMaxMultipoleSites);
      const int site_line = fortio::records_read(kPolarisabilityUnit);
      const SiteRecord record = read_site_record(line);
      const std::string& label = record.label;
      const double rank = record.rank;
      last.label = label;
      last.rank = polarisability_rank(rank);
      site_lines.note(vrun, last, site_line);
      punch.pol_labels(a) = label;
      punc.polarisabilities(kPolarisabilityValues, a) = rank;
      check_site_order(vrun, pufile, label, a, site_line);
      // The coordinates are single-precision values in the file's own program.
      fortio::write(cact.listing_unit, "A4,4X,3F16.8,4X,A4,I3", label.substr(0, 4),
                    static_cast<double>(static_cast<float>(record.x)), static_cast<double>(static_cast<float>(record.y)),
                    static_cast<double>(static_cast<float>(record.z)), record.word.substr(0, 4), polarisability_rank(rank));
      if (rank >= 1.0) read_values(vrun, last, "dipole block", a, 1, 6);
      if (rank >= 2.0) read_values(vrun, last, "rank 2 rows", a, 7, 30);
      if (rank >= 1.0) check_positive(vrun, last, a, site_line);
      after_site = true;
      ++a;
      continue;
    }
    const bool comment = line.find('!') != std::string::npos;
    if (!comment && line.compare(0, 4, "    ") == 0) continue;
    if (reduced) fortio::write(kSubgroupPolarisabilityUnit, "A", line);
  }
  if (status != fortio::kEndOfFile) fortio::fail_read(kPolarisabilityUnit, {status, fortio::read_failure_reason(status, "end of file")});
  if (a == 1) refuse_no_sites(vrun, fortio::records_read(kPolarisabilityUnit));
  punc.npol_sites = a - 1;
  fortio::close_unit(kPolarisabilityUnit);
}

}  // namespace vestromal
