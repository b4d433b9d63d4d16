// Quadrupoles, octupoles and hexadecapoles as a user meets them: clusters of one-site molecules
// in a large cell whose electrostatics table is checked class by class against the axial
// formulas of point multipoles, and dry ice with full rank-4 sets on its sites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
constexpr double kEvToKjMol = 96.484552;
constexpr double kBohr = 0.529177;  // Å per bohr, the program's conversion of moments in a.u.

// A site of a cluster: its species label, Cartesian position in Å (the lattice unit; the cell
// is 40 Å cubic), molecule
// number (0 for a free ion) and multipole block (local axes are the crystal axes).
struct Site {
  std::string label;
  double x, y, z;
  int molecule;
  std::string moments;  // "LEVEL n\n..." block
};

std::string cluster(const std::vector<Site>& sites) {
  std::string text = "CUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\nBASI\n";
  char line[128];
  for (const auto& s : sites) {
    std::snprintf(line, sizeof line, "%-14s %12.6f %12.6f %12.6f", s.label.c_str(), s.x, s.y, s.z);
    text += line;
    text += s.molecule > 0 ? "     " + std::to_string(s.molecule) + "\n" : "\n";
    text += s.moments;
  }
  text += "ENDS\nCLUS\nZVAL 1\nRDMA 10.0\nPOTE\nSPEC\n";
  std::map<std::string, bool> seen;
  for (const auto& s : sites) {
    const std::string species = s.label.substr(0, s.label.find('_'));
    if (seen[species]) continue;
    seen[species] = true;
    text += species + " 0.0 10.0\n";
  }
  return text + "ENDS\nENDS\nSTAR VARN\nENGO 0\nMAXI 0\nSTAR\nSTOP\n";
}

// Moment blocks in atomic units: charge; Q10 Q11c Q11s; Q20 … Q22s; Q30 … Q33s; Q40 … Q44s.
std::string charge(double q) { return "LEVEL 0\n " + std::to_string(q) + "\n"; }
std::string dipole_z(double mu) { return "LEVEL 1\n 0.0\n " + std::to_string(mu) + " 0.0 0.0\n"; }
std::string quadrupole(double q20, double q22c) {
  return "LEVEL 2\n 0.0\n 0.0 0.0 0.0\n " + std::to_string(q20) + " 0.0 0.0 " + std::to_string(q22c) + " 0.0\n";
}
std::string octupole_z(double q30) {
  return "LEVEL 3\n 0.0\n 0.0 0.0 0.0\n 0.0 0.0 0.0 0.0 0.0\n " + std::to_string(q30) + " 0.0 0.0 0.0 0.0 0.0 0.0\n";
}
std::string hexadecapole_z(double q40) {
  return "LEVEL 4\n 0.0\n 0.0 0.0 0.0\n 0.0 0.0 0.0 0.0 0.0\n 0.0 0.0 0.0 0.0 0.0 0.0 0.0\n " + std::to_string(q40) +
         " 0.0 0.0 0.0 0.0 0.0 0.0\n 0.0 0.0\n";
}

const std::vector<std::string> kClasses = {"CHAR-CHAR", "CHAR-DIPL", "DIPL-DIPL", "QUAD-CHAR", "QUAD-DIPL",
                                           "OCTO-CHAR", "QUAD-QUAD", "OCTO-DIPL", "HEXA-CHAR"};

// A printed field as a number; NaN for a field that is not one (asterisks of an overflow).
double number(const std::string& field) {
  char* end = nullptr;
  const double v = std::strtod(field.c_str(), &end);
  return end != field.c_str() && *end == '\0' ? v : std::nan("");
}

// The rows of the "inter" or "intra" table: label → (eV, kJ/mol). Empty when the table is absent.
std::map<std::string, std::pair<double, double>> table_rows(const std::string& output, const std::string& scope) {
  std::map<std::string, std::pair<double, double>> rows;
  const auto at = output.find(" Contributions to " + scope + "-molecular electrostatics\n");
  if (at == std::string::npos) return rows;
  const auto lines = testsupport::lines_of(output.substr(at));
  for (std::size_t i = 3; i < lines.size() && i < 3 + kClasses.size() + 1; ++i) {
    const std::string& l = lines[i];
    if (l.size() < 40 || l[30] != '(') continue;
    std::string label = l.substr(0, 10);
    label.erase(label.find_last_not_of(' ') + 1);
    rows[label] = {number(l.substr(14, 12)), number(l.substr(33, 12))};
  }
  return rows;
}

// Checks every class row of the inter-molecular table: the named ones against their formulas
// (to the printed digit), all others 0.
void expect_inter_table(const std::string& output, const std::map<std::string, double>& expected) {
  const auto rows = table_rows(output, "inter");
  ASSERT_FALSE(rows.empty()) << output;
  for (const auto& label : kClasses) {
    ASSERT_TRUE(rows.count(label)) << label << output;
    const auto it = expected.find(label);
    const double ev = it == expected.end() ? 0.0 : it->second;
    EXPECT_NEAR(rows.at(label).first, ev, 0.6e-4) << label << output;
    EXPECT_NEAR(rows.at(label).second, ev * kEvToKjMol, 0.6e-4) << label << output;
  }
}

double au(int rank) { return std::pow(kBohr, rank); }

// Q20 = 2 at the origin, a +1 ion 2.5 Å up its axis and a z dipole 1.5 three ångström below:
// q·Q20/R³ for the ion, μ·∂φ/∂z = 3μQ20/R⁴ for the dipole in the quadrupole's potential
// (both above the axis of a positive quadrupole, so both positive), qμ/R² between ion and
// dipole 5.5 Å apart. The −1 ion lies beyond RDMA of all three, so three pairs are summed.
TEST(HigherMultipoleProgram, QuadrupoleMeetsAChargeAndADipole) {
  const auto r = testsupport::run_program(cluster({{"QA_core", 0, 0, 0, 1, quadrupole(2.0, 0.0)},
                                                   {"NA_core", 0, 0, 2.5, 0, charge(1.0)},
                                                   {"DA_core", 0, 0, -3.0, 2, dipole_z(1.5)},
                                                   {"CL_core", 18.0, 0, 0, 0, charge(-1.0)}}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("not available yet"), std::string::npos) << r.output;
  const double quad_char = kCoulomb * 1.0 * 2.0 * au(2) / std::pow(2.5, 3);
  const double quad_dipl = kCoulomb * 3.0 * 1.5 * au(1) * 2.0 * au(2) / std::pow(3.0, 4);
  const double char_dipl = kCoulomb * 1.0 * 1.5 * au(1) / (5.5 * 5.5);
  EXPECT_NEAR(quad_char, 0.5161, 0.5e-4);
  EXPECT_NEAR(quad_dipl, 0.2371, 0.5e-4);
  EXPECT_NEAR(char_dipl, 0.3779, 0.5e-4);
  expect_inter_table(r.output, {{"QUAD-CHAR", quad_char}, {"QUAD-DIPL", quad_dipl}, {"CHAR-DIPL", char_dipl}});
  EXPECT_NE(r.output.find("\nNumber of atom pairs calculated =        3\n"), std::string::npos) << r.output;
}

// Two-site cases along one axis, each with the site order both ways round (so both halves of a
// kernel and both orders of a class are used): the axial potential of a multipole of rank l is
// Q_l0·(±1)^l / R^(l+1), and a charge or z dipole above or below it takes q·φ or μ·∂φ/∂z.
struct AxialCase {
  const char* name;
  std::string a, b;     // moment blocks of the site at the origin and of the site 2.5 Å up z
  double partner_charge;  // a far ion of this charge keeps the cluster neutral (0: none)
  const char* label;
  double ev;
};

TEST(HigherMultipoleProgram, AxialPairsOfHigherRankMatchTheirFormulas) {
  const double r = 2.5;
  const std::vector<AxialCase> cases = {
      {"octupole-charge", octupole_z(1.5), charge(1.0), -1.0, "OCTO-CHAR", kCoulomb * 1.5 * au(3) / std::pow(r, 4)},
      {"coaxial quadrupoles", quadrupole(2.0, 0.0), quadrupole(2.0, 0.0), 0.0, "QUAD-QUAD",
       kCoulomb * 6.0 * 4.0 * au(4) / std::pow(r, 5)},
      // The second quadrupole turned along x: Q20 = −1, Q22c = √3 is Θ = 2 about x.
      {"T-shaped quadrupoles", quadrupole(2.0, 0.0), quadrupole(-1.0, std::sqrt(3.0)), 0.0, "QUAD-QUAD",
       kCoulomb * -3.0 * 4.0 * au(4) / std::pow(r, 5)},
      {"hexadecapole-charge", hexadecapole_z(3.0), charge(-1.0), 1.0, "HEXA-CHAR",
       kCoulomb * -1.0 * 3.0 * au(4) / std::pow(r, 5)},
      {"octupole-dipole", octupole_z(1.5), dipole_z(1.5), 0.0, "OCTO-DIPL",
       kCoulomb * -4.0 * 1.5 * 1.5 * au(4) / std::pow(r, 5)},
  };
  // The same energies worked by hand to four decimals (eV), so a slip in the formulas above
  // cannot pass unseen.
  const std::map<std::string, double> printed = {{"octupole-charge", 0.0819},  {"coaxial quadrupoles", 0.2775},
                                                 {"T-shaped quadrupoles", -0.1388}, {"hexadecapole-charge", -0.0347},
                                                 {"octupole-dipole", -0.1041}};
  for (const auto& c : cases) {
    EXPECT_NEAR(c.ev, printed.at(c.name), 0.5e-4) << c.name;
    for (int order = 0; order < 2; ++order) {
      // Order 1 lists the upper site first, so the pair is met the other way round; a bare
      // charge is a free ion (no molecule number).
      std::vector<Site> sites = {{"AA_core", 0, 0, 0, 0, c.a}, {"BB_core", 0, 0, r, 0, c.b}};
      if (order == 1) std::swap(sites[0], sites[1]);
      int molecules = 0;
      for (auto& s : sites)
        if (s.moments.rfind("LEVEL 0", 0) != 0) s.molecule = ++molecules;
      if (c.partner_charge != 0.0) sites.push_back({"CC_core", 18.0, 0, 0, 0, charge(c.partner_charge)});
      const auto run = testsupport::run_program(cluster(sites), {}, {}, std::to_string(order));
      SCOPED_TRACE(std::string(c.name) + (order == 0 ? "" : ", sites swapped"));
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.find("not available yet"), std::string::npos) << run.output;
      expect_inter_table(run.output, {{c.label, c.ev}});
      EXPECT_NE(run.output.find("\nNumber of atom pairs calculated =        1\n"), std::string::npos) << run.output;
    }
  }
}

// Dry ice with full rank-4 sets on its sites (axial components in each molecule's own frame,
// both oxygens alike) and RDMA given: the run prints both electrostatics tables with no
// placeholder kernel in the way. The sites form a centrosymmetric set in which each site and
// its inverse carry the same moments in the same frame, and a term of odd rank sum is odd in
// the separation, so between molecules QUAD-DIPL and OCTO-CHAR cancel exactly while
// QUAD-CHAR, QUAD-QUAD, OCTO-DIPL and HEXA-CHAR do not. Within a molecule all sites lie on its axis, so each pair
// takes the axial formula E = (−1)^k (l+k)!/(l!k!) s^(l+k) Q_l Q_k / R^(l+k+1) for a rank-l
// moment at A and rank-k at B, B at s·R along the axis (s = ±1), and each class row of the
// intramolecular table is that sum over C–O, C–O and O–O in the four molecules of the cell.
TEST(HigherMultipoleProgram, DryIceWithRankFourSetsPrintsBothTables) {
  std::string text = testsupport::example_text("co2/co2_relax.dmain");
  const double carbon[5] = {0.6512, 0.0, 0.5, 0.0, 0.3};
  const double oxygen[5] = {-0.3256, 0.2, -0.4, 0.3, 0.25};
  auto level4 = [](const double* q) {
    char b[256];
    std::snprintf(b, sizeof b,
                  "LEVEL 4\n %.4f\n %.4f 0.0 0.0\n %.4f 0.0 0.0 0.0 0.0\n %.4f 0.0 0.0 0.0 0.0 0.0 0.0\n"
                  " %.4f 0.0 0.0 0.0 0.0 0.0 0.0\n 0.0 0.0\n",
                  q[0], q[1], q[2], q[3], q[4]);
    return std::string(b);
  };
  auto replace = [&text](const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  replace("LEVEL 0\n 0.6512\n", level4(carbon));
  replace("LEVEL 0\n-0.3256\n", level4(oxygen));
  replace("ZVAL 4\n", "ZVAL 4\nRDMA 8.0\n");
  replace("CONP\nMAXI 50\n", "ENGO 0\nMAXI 0\n");
  const auto r = testsupport::run_program(text);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("not available yet"), std::string::npos) << r.output;

  const auto inter = table_rows(r.output, "inter");
  ASSERT_FALSE(inter.empty()) << r.output;
  for (std::size_t c = 3; c < kClasses.size(); ++c) {
    const std::string& label = kClasses[c];
    ASSERT_TRUE(inter.count(label)) << label;
    if (label == "QUAD-DIPL" || label == "OCTO-CHAR") {
      EXPECT_EQ(inter.at(label).first, 0.0) << label << r.output;
    } else {
      EXPECT_GE(std::fabs(inter.at(label).first), 1e-4) << label << r.output;
    }
  }

  // The timing table: the sections are disjoint stretches of the run, so none is longer than the
  // run and what is left for the rest is not negative (the clock is within a millisecond of
  // the CPU time). Dry ice has Lennard-Jones potentials on every site pair, which share the
  // pair sum's potential chain with any anisotropic repulsion.
  auto seconds = [&r](const std::string& label) {
    const auto at = r.output.find(label);
    return at == std::string::npos ? std::nan("") : number(r.output.substr(at + 42, 19));
  };
  const double total = seconds("Total run time..........................");
  EXPECT_LE(seconds("Energy calculation......................"), total + 0.01) << r.output;
  EXPECT_GE(seconds("All other program sections.............."), -0.01) << r.output;

  const double d = 0.117954 * std::sqrt(3.0) * 5.624;  // C–O, Å
  std::map<std::string, double> intra;
  auto add_pair = [&intra](const double* qa, const double* qb, double s, double rab) {
    static const char* labels[5][5] = {{"CHAR-CHAR", "CHAR-DIPL", "QUAD-CHAR", "OCTO-CHAR", "HEXA-CHAR"},
                                       {"CHAR-DIPL", "DIPL-DIPL", "QUAD-DIPL", "OCTO-DIPL", ""},
                                       {"QUAD-CHAR", "QUAD-DIPL", "QUAD-QUAD", "", ""},
                                       {"OCTO-CHAR", "OCTO-DIPL", "", "", ""},
                                       {"HEXA-CHAR", "", "", "", ""}};
    static const double binomial[5][5] = {
        {1, 1, 1, 1, 1}, {1, 2, 3, 4, 0}, {1, 3, 6, 0, 0}, {1, 4, 0, 0, 0}, {1, 0, 0, 0, 0}};
    for (int l = 0; l <= 4; ++l)
      for (int k = 0; l + k <= 4; ++k)
        intra[labels[l][k]] += 4.0 * kCoulomb * (k % 2 ? -1.0 : 1.0) * binomial[l][k] * std::pow(s, l + k) * qa[l] *
                               qb[k] * au(l + k) / std::pow(rab, l + k + 1);
  };
  add_pair(carbon, oxygen, +1.0, d);
  add_pair(carbon, oxygen, -1.0, d);
  add_pair(oxygen, oxygen, +1.0, 2.0 * d);
  const auto rows = table_rows(r.output, "intra");
  ASSERT_FALSE(rows.empty()) << r.output;
  for (const auto& label : kClasses) {
    ASSERT_TRUE(rows.count(label)) << label << r.output;
    EXPECT_NEAR(rows.at(label).first, intra[label], 0.6e-4) << label << r.output;
    EXPECT_NEAR(rows.at(label).second, intra[label] * kEvToKjMol / 4.0, 0.6e-4) << label << r.output;
  }
}

}  // namespace
