// The end-of-run report and the summary file: the comparison of the relaxed crystal with the
// starting one, energies against an independent lattice sum, the centred cell of each
// centring letter, a 1 % change of cell, the refusals, and the summary of a run stopped by
// atoms that came too close.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "farray.hpp"
#include "fortio/units.hpp"
#include "input/bonded_lists.hpp"
#include "input/input_blocks.hpp"
#include "input/lattice.hpp"
#include "program/directive_loop.hpp"
#include "evaluation/energy_terms.hpp"
#include "relaxation/report.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "support/report_text.hpp"

namespace {

using namespace kalmort;
using testsupport::interface_tables;

constexpr double kKjPerEv = 96.484552;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Neutral rock salt: sodium and chlorine sites held by Buckingham terms only.
struct Buck {
  double a, rho, c;
  double operator()(double r) const { return a * std::exp(-r / rho) - c / std::pow(r, 6); }
};
const Buck kNaCl{1254.0, 0.3078, 60.0};
const Buck kClCl{3488.0, 0.3078, 80.0};
const Buck kNaNa{3488.0, 0.3078, 10.0};

std::string rocksalt(const std::string& settings, const std::string& extra = "") {
  return "TITL\nNeutral rock salt for the report\nENDS\n"
         "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 0.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n 0.0\nENDS\n"
         "NOIO\nZVAL 1\n" + extra + "PRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
         "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\nSTAR VARN\n" + settings + "STAR\nSTOP\n";
}

// Energy per cell (eV) of the crystal as it stands, summed here over every pair within the
// cut-off: ½ Σ_a Σ'_{b,T} φ_ab(|r_b + T − r_a|).
double lattice_sum_ev() {
  const double l = 5.64, cut = 1.9 * 5.64;
  double a[3][3], s[2][3];
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) a[k][i] = testsupport::model().lattice.vectors(i + 1, k + 1) * l;
  }
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 3; ++i) s[k][i] = testsupport::model().atom_records(k + 1).position[static_cast<std::size_t>(i)] * l;
  }
  double e = 0.0;
  const int n = 6;
  for (int p = 0; p < 2; ++p) {
    for (int q = 0; q < 2; ++q) {
      const Buck& f = p != q ? kNaCl : (p == 0 ? kNaNa : kClCl);
      for (int i = -n; i <= n; ++i) {
        for (int j = -n; j <= n; ++j) {
          for (int k = -n; k <= n; ++k) {
            double d2 = 0.0;
            for (int c = 0; c < 3; ++c) {
              const double d = s[q][c] - s[p][c] + i * a[0][c] + j * a[1][c] + k * a[2][c];
              d2 += d * d;
            }
            const double r = std::sqrt(d2);
            if (r > 1e-8 && r <= cut) e += 0.5 * f(r);
          }
        }
      }
    }
  }
  return e;
}

class Report : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("report"); }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();
  }
  std::string file(const std::string& name) {
    fortio::flush_all();
    return dir_->read_file(name);
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// The relaxed rock salt: the report's sections in order, and the summary with the outcome,
// the iteration count, energies equal to the lattice sum at the start and at the end, the
// primitive cell before and after, and only what was computed.
TEST_F(Report, RelaxedRockSaltReportAndSummary) {
  // The starting energy, from the lattice sum of the input structure.
  auto start_run = testsupport::run_directives(rocksalt("NOPR\n", "DBAS 0\n"));
  ASSERT_EQ(start_run.status, 0) << start_run.output;
  const double e_start = lattice_sum_ev();
  fortio::reset_units();
  std::remove("fort.12");

  testsupport::reset_kalmort();
  testsupport::settings().run_date = {2024, 3, 7, 0, 9, 5, 0, 0};
  auto run = testsupport::capture(rocksalt("CONP\nMAXI 60\nNOPR\n"), [] { cascad(testsupport::run_context()); });
  ASSERT_EQ(run.status, 0) << run.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
  const double e_final = lattice_sum_ev();
  const std::string& o = run.output;

  // Report sections, in this order.
  const char* sections[] = {
      "\nNumber of iterations = ",
      // No space group was read: the cell is the primitive one of the input.
      "\nChanges in structure during program run (Refer to primitive cell)\n\n\nLattice vectors (Angstroms and Degrees)\n",
      "\n   Initial =>     3.9881     3.9881     3.9881    60.0000    60.0000    60.0000\n",
      "\n           Cell Volume ( Cubic Angstroms )  Cell density ( g/cubic cm)\n\n   Initial =>            44.8515                        2.1637\n",
      "\ndiff.(%)   =>",
      "\nDipole per unit cell in global axis system (eA)\n",
      "\n\n Initial crystalographic positions of molecule centres of mass\n\nMolecule    a-vectors      b-vectors      c-vectors\n\n"
      "     1      0.000000      0.000000      0.000000\n     2     -0.500000      0.500000      0.500000\n",
      "\nFinal crystalographic positions of molecule centres of mass\n",
      "Molecular movement including strains (Angstroms)\n Mol.       | Dx |\n\n",
      "\nIn this case: F= ",
      "\n Initial crystalographic positions of atoms for molecule    1\n",
      "\nFinal crystalographic positions of atoms for molecule    2\n",
      " Sorted displacements for molecule     2\n",
  };
  std::size_t at = 0;
  for (const char* s : sections) {
    const auto next = o.find(s, at);
    ASSERT_NE(next, std::string::npos) << s << "\n" << o.substr(at, 4000);
    at = next;
  }
  EXPECT_EQ(o.find("NaN"), std::string::npos);
  EXPECT_EQ(o.find("Inf"), std::string::npos);

  const auto s = lines_of(file("fort.12"));
  ASSERT_GE(s.size(), 28u) << file("fort.12");
  EXPECT_EQ(s[0], " Summary file for KALMORT version 2.0.8        Run on 2024-03-07  09:05");
  EXPECT_EQ(s[1], "");
  EXPECT_EQ(s[2], "Neutral rock salt for the report ");
  std::size_t k = 3;
  EXPECT_EQ(s[k++], "");
  if (testsupport::stage().cexit.outcome == 2) {
    EXPECT_EQ(s[k++], " Valid minimisation - converged on gradients");
    EXPECT_EQ(s[k++], "");
  } else {
    EXPECT_EQ(s[k++], " Valid minimisation - converged on displacements");
  }
  // The eigenvalue verdict of the final second derivatives (approximate under NOPR): this model's
  // cubic crystal is a saddle point, as its elastic constants say too (a shear lowers it: the
  // Born test fails).
  EXPECT_LT(testsupport::number_after(o, "of the stiffness tensor Cij is"), 0.0);
  EXPECT_EQ(s[k++], " Eigenvalue calculation is approximate");
  EXPECT_EQ(s[k++], " Warning - Non-zero eigenvalues found.");
  EXPECT_EQ(s[k++], " A subgroup has a lower energy structure");
  char line[120];
  std::snprintf(line, sizeof line, " Number of Iterations: %5d", testsupport::stage().itcntl.cycle);
  EXPECT_EQ(s[k++], line);
  EXPECT_EQ(s[k++], " Lattice is P Centred. Calculated Lattice Energies");
  EXPECT_EQ(s[k].substr(0, 24), "Initial Lattice Energy: ");
  EXPECT_NEAR(std::stod(s[k++].substr(24, 14)), e_start * kKjPerEv, 6e-5);
  EXPECT_EQ(s[k].substr(0, 24), "Final Lattice Energy:   ");
  EXPECT_NEAR(std::stod(s[k++].substr(24, 14)), e_final * kKjPerEv, 6e-5);
  EXPECT_EQ(s[k++], "");
  EXPECT_EQ(s[k++], "                  a (Ang)    b (Ang)    c (Ang)  alpha (Deg) beta (Deg) gamma (Deg)");
  EXPECT_EQ(s[k++], "   Initial =>     3.9881     3.9881     3.9881    60.0000    60.0000    60.0000");
  const double edge = std::sqrt(testsupport::model().lattice.vectors(1, 1) * testsupport::model().lattice.vectors(1, 1) + testsupport::model().lattice.vectors(2, 1) * testsupport::model().lattice.vectors(2, 1) +
                                testsupport::model().lattice.vectors(3, 1) * testsupport::model().lattice.vectors(3, 1)) * 5.64;
  std::snprintf(line, sizeof line, "     Final => %10.4f %10.4f %10.4f    60.0000    60.0000    60.0000", edge, edge, edge);
  EXPECT_EQ(s[k++], line);
  EXPECT_EQ(s[k++].substr(0, 13), "diff.(abs) =>");
  std::snprintf(line, sizeof line, "  diff.(%%) => %10.4f", 100.0 * (edge - 3.98808224) / 3.98808224);
  EXPECT_EQ(s[k].substr(0, 24), std::string(line).substr(0, 24));
  ++k;
  EXPECT_EQ(s[k++], "");
  EXPECT_EQ(s[k++], "           Cell Volume ( Cubic Angstroms )  Cell density ( g/cubic cm)");
  EXPECT_EQ(s[k++], "");
  // Density of one NaCl (22.99 + 35.453 amu, 1 amu = 1.66053907e-24 g) per primitive cell.
  const double v0 = 5.64 * 5.64 * 5.64 / 4.0, v1 = edge * edge * edge / std::sqrt(2.0);
  const double cell_grams = (22.99 + 35.453) * 1.66053907;
  EXPECT_EQ(s[k++], "   Initial =>            44.8515                        2.1637");
  std::snprintf(line, sizeof line, "   Final   => %18.4f %29.4f", v1, cell_grams / v1);
  EXPECT_EQ(s[k++], line);
  EXPECT_EQ(s[k++].substr(0, 13), "diff.(abs) =>");
  std::snprintf(line, sizeof line, "%10.4f", 100.0 * (v0 / v1 - 1.0));
  EXPECT_EQ(s[k++].substr(52), line);
  EXPECT_EQ(s[k++], "");
  EXPECT_EQ(s[k++].substr(0, 5), " F = ");
  EXPECT_EQ(s[k++], "");
  EXPECT_EQ(s[k++], "Contributions to lattice energy (eV per primitive unit cell [kJ/mol])  ( Z =        1)");
  const char* labels[6] = {"Inter-molecular charge-charge energy....= ", "Total charge-dipole+dipole-dipole energy= ",
                           "Higher multipole interaction energy.....= ", "Total isotropic repulsion-dispersion....= ",
                           "Total anisotropic repulsion energy......= ", "Intermolecular induction energy.........= "};
  for (int t = 0; t < 6; ++t) {
    const std::string& r = s[k++];
    EXPECT_EQ(r.substr(0, 42), labels[t]);
    const double ev = std::stod(r.substr(50, 12));
    const double kj = std::stod(r.substr(72, 12));
    EXPECT_NEAR(ev, t == 3 ? e_final : 0.0, 6e-5);
    EXPECT_NEAR(kj, t == 3 ? e_final * kKjPerEv : 0.0, 6e-5);
  }
  EXPECT_EQ(s[k++], "PV energy..(P =   0.00E+00 Pa)..........=               0.0000[               0.0000 ]");
  EXPECT_EQ(k, s.size());
}

// A second calculation appends a second block to every file.
TEST_F(Report, TwoCalculationsAppendTwoBlocks) {
  const std::string twice = rocksalt("NOPR\n");
  const std::string input = twice.substr(0, twice.size() - 5) + "STAR VARN\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(input);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(count(run.output, "\nChanges in structure during program run"), 2);
  EXPECT_EQ(count(file("fort.12"), " Summary file for KALMORT version"), 2);
  EXPECT_EQ(count(file("fort.13"), "CELL "), 2);
  EXPECT_EQ(count(file("fort.15"), "#UNKNOWN"), 2);
  EXPECT_EQ(count(file("fort.16"), "TITL"), 2);
}

// Every centring letter: its warning, the centred cell of the face-centred primitive cell and
// the volume of the centred cell (the primitive volume times the lattice points per cell).
TEST_F(Report, CentringLetters) {
  auto run = testsupport::run_directives(rocksalt("NOPR\n", "DBAS 0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  const double v0 = 5.64 * 5.64 * 5.64 / 4.0;
  struct Case {
    char letter;
    const char* warning;
    double points;  // lattice points per centred cell: 1/|det(centring matrix)|
  } cases[] = {{'P', nullptr, 1},
               {'A', " Warning - assuming b axis is unique axis", 2},
               {'B', " Warning - assuming a axis is unique axis", 2},
               {'C', " Warning - assuming b axis is unique axis", 2},
               {'I', nullptr, 2},
               {'F', nullptr, 4},
               {'R', nullptr, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    testsupport::settings().symmetry_switches.fdat_read = shared::kTrue;
    interface_tables().fdat.chicsd[9] = c.letter;
    auto r = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
    ASSERT_FALSE(r.stopped) << r.output;
    if (c.warning) {
      EXPECT_NE(r.output.find(std::string("\n") + c.warning + "\n"), std::string::npos);
    } else {
      EXPECT_EQ(r.output.find("Warning - assuming"), std::string::npos);
    }
    char line[80];
    std::snprintf(line, sizeof line, "\n   Initial => %18.4f", v0 * c.points);
    EXPECT_NE(r.output.find(line), std::string::npos) << line << r.output.substr(0, 3000);
    EXPECT_NE(file("fort.12").find(std::string(" Lattice is ") + c.letter + " Centred."), std::string::npos);
  }
  // F: the conventional cubic cell of edge 5.64 Å, right angles; the centring matrix is kept.
  testsupport::settings().symmetry_switches.fdat_read = shared::kTrue;
  interface_tables().fdat.chicsd[9] = 'F';
  auto f = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
  EXPECT_NE(f.output.find("\n   Initial =>     5.6400     5.6400     5.6400    90.0000    90.0000    90.0000\n"),
            std::string::npos);
  EXPECT_DOUBLE_EQ(interface_tables().latcen.matrix(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(interface_tables().latcen.matrix(2, 1), 0.5);
  EXPECT_NEAR(testsupport::model().lattice.cell[0], 5.64, 1e-12);
  EXPECT_NEAR(testsupport::model().lattice.cell[5], 90.0, 1e-8);  // 57.29577951 degrees per radian
  EXPECT_NE(f.output.find("\nChanges in structure during program run (Refer to centered cell)\n"), std::string::npos);
  // Without the symmetry tables the structure files hold the relaxed crystal as it is: the
  // primitive cell, P1, one formula unit.
  const auto f15 = lines_of(file("fort.15"));
  std::size_t header = f15.size();
  for (std::size_t k = 0; k < f15.size(); ++k) {
    if (!f15[k].empty() && f15[k][0] == '#') header = k;  // the last calculation's block
  }
  ASSERT_LT(header + 1, f15.size()) << file("fort.15");
  ASSERT_GE(f15[header + 1].size(), 74u) << f15[header + 1];
  EXPECT_EQ(f15[header + 1].substr(63, 11), "P1        1");
  EXPECT_NE(file("fort.16").find("\nZERR    1 0.0 0.0 0.0 0.0 0.0 0.0\nLATT  -1\n"), std::string::npos);
}

// With the symmetry-adapted projection the summary gives its verdict: exact or approximate
// eigenvalues (final properties or NOPR) and the count of negative eigenvalues outside the
// totally symmetric representation; the centring matrix of the interface file is used as read.
TEST_F(Report, EigenvalueVerdictOfASymmetryAdaptedRun) {
  auto run = testsupport::run_directives(rocksalt("NOPR\n", "DBAS 0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  struct Case {
    int final_properties;
    int nneg;
    const char* records;
  } cases[] = {
      {shared::kTrue, 0, " Eigenvalue calculation is exact\n Minimum passed eigenvalue test\n Number of Iterations:"},
      {shared::kFalse, 2,
       " Eigenvalue calculation is approximate\n Warning - Non-zero eigenvalues found.\n"
       " A subgroup has a lower energy structure\n Number of Iterations:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nneg);
    fortio::reset_units();
    std::remove("fort.12");
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;
    testsupport::settings().symmetry_switches.word4 = c.final_properties;
    interface_tables().latcen.matrix.fill(0.0);
    for (int k = 1; k <= 3; ++k) interface_tables().latcen.matrix(k, k) = 0.5;  // as the interface file gave it
    auto r = testsupport::capture("", [&] { change(testsupport::stage(), 0.0, 0.0, c.nneg); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(file("fort.12").find(c.records), std::string::npos) << file("fort.12");
    // The matrix read is kept, and the centred cell is the primitive one doubled.
    EXPECT_EQ(interface_tables().latcen.matrix(1, 1), 0.5);
    EXPECT_NE(r.output.find("\n   Initial =>     7.9762     7.9762     7.9762    60.0000    60.0000    60.0000\n"),
              std::string::npos);
  }
  testsupport::settings().symmetry_switches.symm_run = shared::kFalse;
}

// A centring letter outside the table stops the run before anything is written.
TEST_F(Report, UnknownCentringLetterStops) {
  auto run = testsupport::run_directives(rocksalt("NOPR\n", "DBAS 0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  testsupport::settings().symmetry_switches.fdat_read = shared::kTrue;
  interface_tables().fdat.chicsd[9] = 'Q';
  auto r = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("\n UNRECKOGNISED LATTICE CENTERING TYPE IN FDAT FILE\n"), std::string::npos);
  fortio::flush_all();
  EXPECT_FALSE(fortio::unit_file_exists(12));
  EXPECT_FALSE(fortio::unit_file_exists(13));
}

// A 1 % expansion of the whole crystal: the percentage rows show 1 % on every edge and 3.0301 %
// on the volume, and the figure of merit has the terms of its definition: (10 RMS Dx)² from
// the centres' moves less their mean, three squared percentages of 1, no angle or rotation
// term.
TEST_F(Report, OnePercentExpansion) {
  const std::string crystal =
      "CUTO 4.0 1.6\nLATT\n 1.02 0.0 0.0\n 0.13 0.97 0.0\n -0.21 0.08 1.11\nBASI\n"
      "NA_core         0.11 0.07 0.05\nLEVEL 0\n 0.0\nCL_core         0.62 0.41 0.57\nLEVEL 0\n 0.0\n"
      "CL_core         0.35 0.83 0.92\nDUPL\nENDS\n"
      "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 6.4\nENDS\nENDS\nSTAR VARN\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(crystal);
  ASSERT_EQ(run.status, 0) << run.output;
  // The expansion about the origin moves every centre c by 0.01 c; less the mean of these moves,
  // a rigid shift of the whole crystal that depends on where the origin lies.
  double mean[3] = {0.0, 0.0, 0.0};
  for (int m = 1; m <= 3; ++m) {
    for (int c = 1; c <= 3; ++c) mean[c - 1] += 0.01 * testsupport::model().molecule_pairs.centre(c, m) / 3.0;
  }
  double sumsq = 0.0;
  for (int m = 1; m <= 3; ++m) {
    for (int c = 1; c <= 3; ++c) {
      const double d = 0.01 * testsupport::model().molecule_pairs.centre(c, m) - mean[c - 1];
      sumsq += d * d;
      testsupport::model().molecule_pairs.centre(c, m) *= 1.01;
    }
  }
  for (int k = 1; k <= 3; ++k) {
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.vectors(c, k) *= 1.01;
  }
  for (int a = 1; a <= 3; ++a) {
    for (auto& x : testsupport::model().atom_records(a).position) x *= 1.01;
  }
  rcplat(testsupport::model(), testsupport::settings(), 0);
  auto r = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
  ASSERT_FALSE(r.stopped) << r.output;
  EXPECT_NE(r.output.find("\n  diff.(%) =>     1.0000     1.0000     1.0000     0.0000     0.0000     0.0000\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\ndiff.(%)   =>             3.0301"), std::string::npos);
  const double t2 = 100.0 * 16.0 * sumsq / 3.0;
  char line[160];
  std::snprintf(line, sizeof line, "\n Terms in order are as follows: \n%12.6f  %12.6f  %12.6f  %12.6f\n", 0.0, t2, 3.0, 0.0);
  EXPECT_NE(r.output.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "\n F = %12.6f\n", t2 + 3.0);
  EXPECT_NE(file("fort.12").find(line), std::string::npos) << line;
}

// An ion moved along the first cell edge by a hundredth of it: its sorted displacement is
// that fraction of the final edge in Å along a, nothing along b and c. In the movement table,
// measured against the crystal, the two ions of the cell moved apart by that length: each by
// half of it, the other half a rigid shift of both.
TEST_F(Report, DisplacementOfAnIonAlongAnEdge) {
  const std::string crystal =
      "CUTO 4.0 1.6\nLATT\n 1.02 0.0 0.0\n 0.13 0.97 0.0\n -0.21 0.08 1.11\nBASI\n"
      "NA_core         0.11 0.07 0.05\nLEVEL 0\n 0.0\nCL_core         0.62 0.41 0.57\nLEVEL 0\n 0.0\nENDS\n"
      "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
      "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 6.4\nENDS\nENDS\nSTAR VARN\nNOPR\nSTAR\nSTOP\n";
  auto run = testsupport::run_directives(crystal);
  ASSERT_EQ(run.status, 0) << run.output;
  for (int c = 1; c <= 3; ++c) {
    testsupport::model().atom_records(2).position[static_cast<std::size_t>(c - 1)] += 0.01 * testsupport::model().lattice.vectors(c, 1);
    testsupport::model().molecule_pairs.centre(c, 2) += 0.01 * testsupport::model().lattice.vectors(c, 1);
  }
  auto r = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
  ASSERT_FALSE(r.stopped) << r.output;
  const double moved = 0.01 * 1.02 * 4.0;  // Å
  char line[160];
  std::snprintf(line, sizeof line, "\n    1     %10.6f\n    2     %10.6f\n", moved / 2, moved / 2);
  EXPECT_NE(r.output.find(line), std::string::npos) << line;
  std::snprintf(line, sizeof line, "\n centres, %10.6f Angstroms) and the rigid turn of the cell are removed\n", moved / 2);
  EXPECT_NE(r.output.find(line), std::string::npos) << line;
  const auto sorted = r.output.find(" Sorted displacements for molecule     2\n");
  ASSERT_NE(sorted, std::string::npos);
  std::snprintf(line, sizeof line, "\n   2  CL_core      %10.6f     0.000000     0.000000   %10.6f\n", moved, moved);
  EXPECT_EQ(r.output.find(line, sorted), r.output.find("\n   2  CL_core    ", sorted)) << line << r.output.substr(sorted);
  EXPECT_NE(r.output.find(line, sorted), std::string::npos);
}

// A shift or a turn of the whole crystal is no change of structure: moved as a rigid body (the
// cell, the centres, the atoms and the molecule's axes shifted, or turned about the origin), the
// crystal is reported unchanged, F = 0, and a real change (a 1 % expansion) made with such a
// motion gives the F of the change alone. The report names the shift and the turn it took out.
// Under FIX the held atoms keep the crystal in place: a shift then counts.
TEST_F(Report, ShiftAndTurnOfTheWholeCrystalAreNoChange) {
  auto crystal = [](const std::string& held, const std::string& settings) {
    return "CUTO 4.0 1.6\nLATT\n 1.02 0.0 0.0\n 0.13 0.97 0.0\n -0.21 0.08 1.11\nBASI\n"
           "NA_core         0.11 0.07 0.05 1\nLEVEL 1\n 0.0\n 0.0 0.0 0.1\n" + held + "         0.62 0.41 0.57\nLEVEL 0\n 0.0\n"
           "CL_core         0.35 0.83 0.92\nLEVEL 0\n 0.0\nENDS\n"
           "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
           "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 6.4\nENDS\nENDS\nSTAR VARN\nMAXI 0\nNOPR\n" + settings + "STAR\nSTOP\n";
  };
  const double shift[3] = {0.031, -0.047, 0.019};  // lattice units
  const double l = 4.0;
  const double shifted = l * std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]);
  // Rotation by 9 degrees about (1, 2, 2)/3, right-handed.
  const double t = 9.0 * M_PI / 180.0, u[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3};
  double turn[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) turn[i][j] = (i == j ? std::cos(t) : 0.0) + (1.0 - std::cos(t)) * u[i] * u[j];
  }
  turn[0][1] -= std::sin(t) * u[2];
  turn[0][2] += std::sin(t) * u[1];
  turn[1][0] += std::sin(t) * u[2];
  turn[1][2] -= std::sin(t) * u[0];
  turn[2][0] -= std::sin(t) * u[1];
  turn[2][1] += std::sin(t) * u[0];
  // Every vector of the structure: cell vectors, centres, atoms, axes.
  auto each_vector = [](auto&& change) {
    auto& model = testsupport::model();
    for (int k = 1; k <= 3; ++k) {
      double v[3] = {model.lattice.vectors(1, k), model.lattice.vectors(2, k), model.lattice.vectors(3, k)};
      change(v, false);
      for (int c = 1; c <= 3; ++c) model.lattice.vectors(c, k) = v[c - 1];
      double a[3] = {model.molecule_frames.rotation(1, k, 1), model.molecule_frames.rotation(2, k, 1), model.molecule_frames.rotation(3, k, 1)};
      change(a, false);
      for (int c = 1; c <= 3; ++c) model.molecule_frames.rotation(c, k, 1) = a[c - 1];
    }
    for (int m = 1; m <= 3; ++m) {
      double v[3] = {model.molecule_pairs.centre(1, m), model.molecule_pairs.centre(2, m), model.molecule_pairs.centre(3, m)};
      change(v, true);
      for (int c = 1; c <= 3; ++c) model.molecule_pairs.centre(c, m) = v[c - 1];
      auto& r = model.atom_records(m).position;
      double p[3] = {r[0], r[1], r[2]};
      change(p, true);
      for (int c = 0; c < 3; ++c) r[static_cast<std::size_t>(c)] = p[c];
    }
    rcplat(model, testsupport::settings(), 0);
  };
  auto shift_it = [&] {
    each_vector([&](double* v, bool position) {
      if (position) {
        for (int c = 0; c < 3; ++c) v[c] += shift[c];
      }
    });
  };
  auto turn_it = [&] {
    each_vector([&](double* v, bool) {
      double w[3] = {0.0, 0.0, 0.0};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) w[i] += turn[i][j] * v[j];
      }
      for (int c = 0; c < 3; ++c) v[c] = w[c];
    });
  };
  auto expand_it = [&] {
    each_vector([](double* v, bool) {
      for (int c = 0; c < 3; ++c) v[c] *= 1.01;
    });
  };
  auto f_of = [](const std::string& o) {
    const auto at = o.find("\nIn this case: F= ");
    return at == std::string::npos ? -1.0 : std::stod(o.substr(at + 18, 12));
  };
  auto report_after = [&](const std::string& deck, const std::vector<std::function<void()>>& motions) {
    auto run = testsupport::run_directives(deck);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const auto& motion : motions) motion();
    auto r = testsupport::capture("", [] { change(testsupport::stage(), 0.0, 0.0, 0); });
    EXPECT_FALSE(r.stopped) << r.output;
    return r.output;
  };
  const std::string free_crystal = crystal("CL_cor2", "");
  char line[200];

  const std::string moved = report_after(free_crystal, {shift_it});
  EXPECT_EQ(f_of(moved), 0.0) << moved;
  std::snprintf(line, sizeof line, "\n centres, %10.6f Angstroms) and the rigid turn of the cell are removed\n", shifted);
  EXPECT_NE(moved.find(line), std::string::npos) << line << moved;
  EXPECT_NE(moved.find("\n    1       0.000000\n    2       0.000000\n    3       0.000000\n"), std::string::npos);

  const std::string turned = report_after(free_crystal, {turn_it});
  EXPECT_EQ(f_of(turned), 0.0) << turned;
  EXPECT_NE(turned.find("\n i.e. no rotation has occured.\n"), std::string::npos);
  std::snprintf(line, sizeof line, "\n The cell turned as a whole by %10.6f degrees about the global axis  %10.6f  %10.6f  %10.6f\n", 9.0,
                u[0], u[1], u[2]);
  EXPECT_NE(turned.find(line), std::string::npos) << line << turned;

  const double expanded = f_of(report_after(free_crystal, {expand_it}));
  EXPECT_GT(expanded, 3.0);  // three edges by 1 %, and the centres apart
  EXPECT_NEAR(f_of(report_after(free_crystal, {expand_it, turn_it, shift_it})), expanded, 2e-6);

  // A held chlorine keeps the crystal where it is: the shift is a movement.
  const std::string held = report_after(crystal("CL_cFre", "FIX\n"), {shift_it});
  EXPECT_NEAR(f_of(held), 100.0 * shifted * shifted, 2e-6) << held;
  EXPECT_NE(held.find("\n (atoms held fixed keep the crystal in place)\n"), std::string::npos);
}

// Atoms too close: the relaxation ends with the final structure and the run stops with status
// 1; the summary records the outcome and the iterations, nothing that was not computed.
TEST_F(Report, CloseAtomsWriteTheSummaryBeforeTheStop) {
  auto run = testsupport::run_directives(rocksalt("NOPR\n", "DBAS 0\n"));
  ASSERT_EQ(run.status, 0) << run.output;
  fortio::reset_units();
  testsupport::stage().workspace->record.cerrfl = shared::kTrue;
  testsupport::settings().run_date = {2024, 11, 30, 0, 23, 59, 0, 0};
  FArray<double, 1> del(12);
  auto r = testsupport::capture("", [&] { rellat(testsupport::stage(), testsupport::bonded_lists().twobody.view(), del.view(), 0.0, 0); });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testsupport::stage().cexit.outcome, 4);
  EXPECT_NE(r.output.find("\n Coordinates dumped\n"), std::string::npos);
  const auto s = lines_of(file("fort.12"));
  ASSERT_EQ(s.size(), 6u) << file("fort.12");
  EXPECT_EQ(s[0], " Summary file for KALMORT version 2.0.8        Run on 2024-11-30  23:59");
  EXPECT_EQ(s[2], "Neutral rock salt for the report ");
  EXPECT_EQ(s[3], "");
  EXPECT_EQ(s[4], " Invalid minimisation - atoms too close");
  EXPECT_EQ(s[5], " Number of Iterations:     2");
  testsupport::stage().workspace->record.cerrfl = shared::kFalse;
}

}  // namespace

// A ratio with a zero denominator (a density change without any mass in the cell, a modulus
// of a singular tensor) prints "n/a" in its field, never NaN or Inf.
TEST(ReportFields, ZeroDenominatorsPrintNotAvailable) {
  EXPECT_EQ(kalmort::fixed_field(kalmort::ratio(3.0, 0.0), 18, 4), std::string(15, ' ') + "n/a");
  EXPECT_EQ(kalmort::exponent_field(kalmort::ratio(-1.0, 0.0), 12, 4), std::string(9, ' ') + "n/a");
  EXPECT_EQ(kalmort::fixed_field(kalmort::ratio(0.0, 0.0), 10, 4), std::string(7, ' ') + "n/a");
  EXPECT_EQ(kalmort::fixed_field(kalmort::ratio(3.0, 4.0), 10, 4), "    0.7500");
}
