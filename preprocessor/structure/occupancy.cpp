// preprocessor/structure/occupancy.cpp — partial occupancy of the atoms of a SHELX file.
#include "structure/occupancy.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "fortio/format.hpp"
#include "fortio/read.hpp"
#include "structure/screen.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

constexpr double kFullSiteSlack = 0.005;

// Half a unit of the last digit written: how far the true number may lie from it.
double half_last_digit(const WrittenNumber& n) { return n.decimals > 0 ? 0.5 * std::pow(10.0, -n.decimals) : 0.0; }

// What an atom's site occupation factor gives: the value with the rounding it carries, or the
// free variable it needs when FVAR does not give it (0 when it needs none).
struct Occupation {
  double value = 1.0;
  double uncertainty = 0.0;
  int missing_variable = 0;
};

Occupation occupation_of(const WrittenNumber& sof, const std::vector<WrittenNumber>& fv) {
  const double m = std::round(sof.value / 10.0);  // halves away from zero
  const double p = sof.value - 10.0 * m;
  Occupation o;
  if (std::abs(m) <= 1.0) {
    o.value = m == 0.0 ? sof.value : p;
    o.uncertainty = half_last_digit(sof);
    return o;
  }
  // The reader refuses a factor of kMaxOccupationFactor or more: m is a whole number well
  // inside the integer range.
  const auto k = static_cast<std::size_t>(std::abs(m));
  if (k > fv.size()) {
    o.missing_variable = static_cast<int>(k);
    return o;
  }
  const WrittenNumber& v = fv[k - 1];
  const double factor = m > 0.0 ? v.value : v.value - 1.0;
  o.value = p * factor;
  o.uncertainty = half_last_digit(sof) * std::abs(factor) + std::abs(p) * half_last_digit(v);
  return o;
}

}  // namespace

bool written_number(const std::string& word, WrittenNumber& number) {
  double value = 0.0;
  if (word.empty() || !fortio::convert_real(word, 0, 0, value) || !std::isfinite(value)) return false;
  number.value = value;
  number.decimals = 0;
  const std::size_t point = word.find('.');
  if (point != std::string::npos) {
    for (std::size_t k = point + 1; k < word.size() && word[k] >= '0' && word[k] <= '9'; ++k) ++number.decimals;
  }
  return true;
}

bool meaningless_occupation(const std::string& word) {
  // NaN and the infinities as programs print them, with or without a sign.
  std::string spelled;
  for (char ch : word) {
    if (ch != '+' && ch != '-') spelled += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (spelled == "nan" || spelled == "inf" || spelled == "infinity") return true;
  double value = 0.0;
  if (word.empty() || !fortio::convert_real(word, 0, 0, value)) return false;
  return !(std::abs(value) < kMaxOccupationFactor);
}

void warn_partial_occupancy(VestromalRun& vrun) {
  const ShelxOccupations& read = vrun.occupations;
  const auto& system = vrun.system;
  const auto& atom_pointer = vrun.atom_indices.atom_pointer;
  std::vector<std::string> lines;
  for (const SiteOccupation& atom : read.atoms) {
    // The order of the site's symmetry: the group's operators over the copies the cell holds.
    int copies = 0;
    for (int c = 1; c <= system.n_inequiv; ++c) {
      if (system.inequiv_atoms_currinput(c).input_label != atom.name) continue;
      copies = atom_pointer.inequivalent(2, c) - atom_pointer.inequivalent(1, c) + 1;
      break;
    }
    if (copies < 1) continue;  // not in the cell (a residual-density peak passed over)
    const double order = static_cast<double>(vrun.symmi.nsym) / copies;
    const Occupation o = occupation_of(atom.sof, read.free_variables);
    char line[160];
    if (o.missing_variable > 0) {
      std::snprintf(line, sizeof line, "   %-7s  site occupation %.5f: FVAR gives no free variable %d", atom.name.c_str(),
                    atom.sof.value, o.missing_variable);
    } else {
      // Published files round the factors of special positions carelessly (10.33330 for a third):
      // an occupancy within half a percent of 1, beyond the rounding of its numbers, is a full site.
      const double occupancy = o.value * order;
      if (occupancy >= 1.0 - o.uncertainty * order - kFullSiteSlack) continue;
      std::snprintf(line, sizeof line, "   %-7s  occupancy %7.4f", atom.name.c_str(), occupancy);
    }
    lines.emplace_back(line);
  }
  if (lines.empty()) return;
  tell(vrun.cact, R"(/," Warning - atoms of the structure file with an occupancy below 1; each is taken as a whole atom:")");
  for (const std::string& line : lines) tell(vrun.cact, "A", line);
  tell(vrun.cact, R"(" A whole atom stands on every such site. If that is not the crystal meant, give an ordered",/,)"
                  R"(" structure (one component of a disorder, every site full or empty) and run again.",/)");
}

}  // namespace vestromal
