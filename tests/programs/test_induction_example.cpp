// The induction example as a user runs it: a sodium cation and a polarisable chloride anion
// relaxed as a cluster. The relaxed separation is the minimum of −e²/r + BUCK(r) − ½ α e²/r⁴,
// shorter than without the polarisability; the first and final passes print the induced moments
// and the induction energy; the report and fort.12 carry the induction energy.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/program_run.hpp"

namespace {

constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å
constexpr double kBuckA = 1254.0, kBuckRho = 0.3078;
constexpr double kAlpha = 10.0 * 0.529177 * 0.529177 * 0.529177;  // the chloride's 10 bohr³, Å³

// Minimum of the pair energy along the separation, by bisection of its derivative.
double minimum(bool induction) {
  auto dedr = [&](double r) {
    return kCoulomb / (r * r) - kBuckA / kBuckRho * std::exp(-r / kBuckRho) +
           (induction ? 2.0 * kAlpha * kCoulomb / std::pow(r, 5) : 0.0);
  };
  double lo = 1.5, hi = 4.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (dedr(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The separation of the two ions in the final basis positions (Å: the lattice unit is 1 Å).
double final_separation(const std::string& report) {
  const auto at = report.find(" Final basis positions are\n");
  if (at == std::string::npos) return NAN;
  std::istringstream in(report.substr(at));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  double p[2][3];
  for (auto& atom : p) {
    std::string label;
    in >> label >> atom[0] >> atom[1] >> atom[2];
    std::getline(in, line);
  }
  return std::sqrt(std::pow(p[1][0] - p[0][0], 2) + std::pow(p[1][1] - p[0][1], 2) + std::pow(p[1][2] - p[0][2], 2));
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

TEST(InductionExample, IonPairRelaxesToTheMinimumWithInduction) {
  const std::string text = testsupport::example_text("induction/ion_pair_cluster.dmain");
  auto r = testsupport::run_program(text, {}, {"fort.12"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("VALID MINIMISATION"), std::string::npos);
  const double r0 = minimum(true);
  EXPECT_NEAR(final_separation(r.output), r0, 1e-5) << r.output;
  // The first and the final pass print the iteration.
  EXPECT_EQ(count(r.output, "First order induced moments (atomic units)\nAtom Label        Q10          Q1c          Q1s\nCL_core        "), 2);
  EXPECT_EQ(count(r.output, "\nFirst-order induction energy "), 2);
  EXPECT_EQ(count(r.output, "Converged induced moments (atomic units)\n"), 2);
  EXPECT_EQ(count(r.output, " kJ/mol with   2 iterations.\n"), 2);
  // The induction energy of the relaxed pair, −½ α e²/r⁴, in the report (eV) and on fort.12.
  const double ev = -0.5 * kAlpha * kCoulomb / std::pow(r0, 4);
  const auto row = r.output.rfind(" Intermolecular induction energy.........=");
  ASSERT_NE(row, std::string::npos);
  EXPECT_NEAR(std::stod(r.output.substr(row + 42, 16)), ev, 1e-6);
  const auto summary = r.files.at("fort.12").find("Intermolecular induction energy.........=");
  ASSERT_NE(summary, std::string::npos) << r.files.at("fort.12");
  EXPECT_NEAR(std::stod(r.files.at("fort.12").substr(summary + 41, 21)), ev, 1e-4);

  // Without the polarisability the pair stops further apart, at the minimum of the first two terms.
  std::string plain = text;
  plain.erase(plain.find("POLZ\n"), plain.find("STAR VARN") - plain.find("POLZ\n"));
  auto p = testsupport::run_program(plain);
  ASSERT_EQ(p.status, 0) << p.output;
  EXPECT_NEAR(final_separation(p.output), minimum(false), 1e-5);
  EXPECT_GT(final_separation(p.output) - final_separation(r.output), 0.1);
  EXPECT_EQ(p.output.find("Induction energy converged"), std::string::npos);
}

}  // namespace
