// minimiser/input/polarisabilities.cpp — polarisability matrices per species.
#include "input/polarisabilities.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/run_model.hpp"
#include "eigen_solver.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "potentials/species.hpp"
#include "run_settings/record_reader.hpp"
#include "physical_limits.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/stage_settings.hpp"
#include "tokenizer.hpp"

namespace kalmort {
namespace {

using shared::kTrue;

// The next line of the section; a line without words is skipped, never read as values.
void read_line() { input_line_with_words(5); }

// Every error ends the section: the message and the input-error flag.
void report(RunSettings& settings, const std::string& message) {
  if (output_on()) fortio::write(6, "A", message);
  settings.directive_state.input_error = kTrue;
}

// After an error inside the section its remaining lines, up to and including its ENDS, are
// passed over: read by the directive loop they would each be reported as an unidentified
// directive, the section's own ENDS among them.
void skip_rest_of_section() {
  while (true) {
    read_line();
    std::string word = "    ";
    shared::inpa(word, 4, 0);
    if (word == "ENDS") return;
  }
}

std::string with_integer(const char* layout, int value) { return fortio::format(layout, value)[0]; }

// True when the value is a polarisability; otherwise the error, naming the line and the value.
bool polarisability_value(RunSettings& settings, double v, int entry) {
  if (std::fabs(v) <= shared::kMaxPolarisability) return true;
  report(settings, fortio::format(R"("ERROR: Polarizability ",1P,E12.4," of entry",I6," on line",I7," of ",A,)"
                                  R"(" is beyond the limit of",E9.1," atomic units")",
                                  v, entry, fortio::records_read(5), fortio::unit_file_name(5), shared::kMaxPolarisability)[0]);
  return false;
}

// How negative an eigenvalue may be, relative to the largest (or to 1 bohr cubed): far more than
// the rounding of values written with four decimals makes of a zero eigenvalue, far less than a
// sign lost or a value in the wrong place gives. The preprocessor holds its file to the same.
constexpr double kRoundingTolerance = 1e-3;

// A polarisability turns a field into an induced dipole along it and lowers the energy by
// ½ F·α·F: a dipole block with a negative eigenvalue would raise the induced dipole against the
// field without bound as the sites approach, and the relaxation would collapse the crystal. True
// when the 3 x 3 block ALPHA (lower triangle, bohr³) of site LABEL has no eigenvalue below the
// rounding; otherwise the error, naming the site, its line and the eigenvalues.
bool positive_semi_definite(RunSettings& settings, const double (&alpha)[3][3], const std::string& label, int entry,
                            int line) {
  double m_values[9]{}, vector_values[9]{}, e_values[3]{};
  const FView<double, 2> m(m_values, {3, 3});
  const FView<double, 2> vectors(vector_values, {3, 3});
  const FView<double, 1> e(e_values, {3});
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= i; ++j) {
      m(i, j) = alpha[i - 1][j - 1];
      m(j, i) = alpha[i - 1][j - 1];
    }
  }
  reign(m, vectors, e, 3, 3, 1, 1, 0);
  const double largest = std::max({std::fabs(e(1)), std::fabs(e(2)), std::fabs(e(3)), 1.0});
  if (e(1) >= -kRoundingTolerance * largest) return true;
  report(settings, fortio::format(R"("ERROR: The dipole polarisability of site ",A," (entry",I6,", atom line",I7," of ",A,)"
                                  R"(") is not positive semi-definite; its eigenvalues are",3(1X,1P,E12.4)," bohr**3")",
                                  label.substr(0, label.find_last_not_of(' ') + 1), entry, line, fortio::unit_file_name(5),
                                  e(1), e(2), e(3))[0]);
  report(settings, "       A polarisability takes no negative eigenvalue: check the site's values against the file they came from.");
  return false;
}

}  // namespace

void clear_induced_moments(RunModel& model, InducedMoments& induced_moments) {
  model.polarisabilities.induce = kTrue;
  for (int s = 1; s <= model.basis_species_count; ++s) {
    for (int c = 1; c <= 25; ++c) induced_moments.qind(c, s) = 0.0;
  }
  for (int a = 1; a <= model.basis_atoms; ++a) {
    for (int c = 1; c <= 3; ++c) induced_moments.dipoles(c, a) = 0.0;
  }
}

void inpalph(RunModel& model, RunSettings& settings) {
  Polarisabilities& polarisabilities = model.polarisabilities;
  polarisabilities.iarank.fill(0);
  // Bohr³ to cubic lattice units.
  const double bohrs = model.lattice.unit / kBohrAngstrom;
  const double conversion = bohrs * bohrs * bohrs;
  int a = 0;  // basis atom reached
  int k = 0;  // entries defined
  int c = 0;  // LEVEL blocks since the start or the last bare DUPL line
  while (true) {
    read_line();
    std::string label(15, ' ');
    shared::inpa(label, 15, 2);
    if (label.compare(0, 4, "ENDS") == 0) break;
    if (label.compare(0, 4, "DUPL") == 0) {
      if (c == 0) {
        report(settings, "ERROR: DUPL keyword found but no atoms to duplicate.");
        skip_rest_of_section();
        return;
      }
      ++a;
      c = 0;
      continue;
    }
    ++a;
    const int k_before = k;
    ++k;
    if (a > model.basis_atoms || label != model.atom_records(a).label) {
      report(settings, with_integer(R"("ERROR: Atom labels do not match for atom ",I8)", k));
      skip_rest_of_section();
      return;
    }
    if (k > model.basis_atoms) {
      report(settings, R"(ERROR: Number of polarizability matricies is greater than number of basis atoms.)");
      skip_rest_of_section();
      return;
    }
    const int atom_line = fortio::records_read(5);
    double xyz[3];
    for (double& x : xyz) shared::inpf(x);
    const auto& p = model.atom_records(a).position;
    if (xyz[0] != p[0] || xyz[1] != p[1] || xyz[2] != p[2]) {
      report(settings, with_integer(R"("ERROR: Atom coordinates do not match for atom ",I8)", k));
      skip_rest_of_section();
      return;
    }
    int unused = 0;
    int kind = 0;
    shared::inpt(kind);
    if (kind == 3) shared::inpi(unused);

    read_line();
    std::string keyword = "    ";
    shared::inpa(keyword, 4, 0);
    if (keyword == "LEVE") {
      int level = 0;
      shared::inpi(level);
      if (level < 0 || level > 2) {
        report(settings, with_integer(R"("ERROR: Polarizability model not supported. Read level ",I8)", level));
        skip_rest_of_section();
        return;
      }
      if (level >= 1) {
        polarisabilities.iarank(k) = 1;
        double alpha[3][3]{};  // as read, bohr³
        for (int r = 1; r <= 3; ++r) {
          read_line();
          for (int col = 1; col <= r; ++col) {
            double v = 0.0;
            shared::inpf(v);
            if (!polarisability_value(settings, v, k)) {
              skip_rest_of_section();
              return;
            }
            alpha[r - 1][col - 1] = v;
            polarisabilities.pols(r, col, k) = v / conversion;
          }
        }
        if (!positive_semi_definite(settings, alpha, label, k, atom_line)) {
          skip_rest_of_section();
          return;
        }
      }
      if (level == 2) {
        polarisabilities.iarank(k) = 2;
        for (int r = 4; r <= 8; ++r) {
          read_line();
          for (int col = 1; col <= r; ++col) {
            shared::inpf(polarisabilities.pols(r, col, k));
            if (!polarisability_value(settings, polarisabilities.pols(r, col, k), k)) {
              skip_rest_of_section();
              return;
            }
          }
        }
      }
      ++c;
    } else if (keyword == "DUPL") {
      k = k_before;
    } else {
      report(settings, fortio::format(R"("ERROR: Expected keyword LEVEL or DUPL in POLZ section, found ",A4)", keyword)[0]);
      if (keyword != "ENDS") skip_rest_of_section();  // an ENDS here has ended the section already
      return;
    }
  }
  if (k != model.basis_species_count) {
    report(settings, "ERROR: Insufficient polarizabilities for number of atoms.");
    return;
  }
  for (int e = 1; e <= k; ++e) {
    for (int r = 1; r <= 8; ++r) {
      for (int col = r + 1; col <= 8; ++col) polarisabilities.pols(r, col, e) = polarisabilities.pols(col, r, e);
    }
  }
  // A polarisable species that carries only a charge gets a dipole slot (zero permanent
  // dipole), so that its induced dipole reaches its atoms and the sums.
  for (int e = 1; e <= k; ++e) {
    if (polarisabilities.iarank(e) <= 0 || model.species_multipoles.level(e) != 0) continue;
    model.species_multipoles.level(e) = 1;
    for (int j = 2; j <= 4; ++j) model.species_multipoles.components(j, e) = 0.0;  // the dipole components
    model.molecule_frames.has_multipoles = kTrue;
  }
}

}  // namespace kalmort
