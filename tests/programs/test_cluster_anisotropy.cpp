// An ion pair in cluster mode whose repulsion is anisotropic (ANIS) and that has no MOLE section:
// the multipole pair sum evaluates the anisotropic repulsion with each ion's axes along the
// crystal's, and the pair relaxes to the separation at which the Coulomb attraction balances
// exp(-α(R - ρ(Ω))), ρ(Ω) the contact distance of the potential's radial and angular terms.
// The separation is checked against a one-dimensional minimisation of that energy written here.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

constexpr double kCoulomb = 14.3997584;  // e²/4πε₀, eV·Å

// The pair's energy along its axis, eV: point charges +1 and -1 and the anisotropic repulsion
// exp(-(R - ρ)/r0) of a Buckingham term A·exp(-R/r0) whose contact distance is ρ = r0·ln A plus
// the angular terms at the pair's orientation.
struct PairEnergy {
  double r0;
  double rho;
  double derivative(double r) const { return kCoulomb / (r * r) - std::exp(-(r - rho) / r0) / r0; }
};

// The separation where the energy is least: the root of its derivative, by bisection between a
// separation where the repulsion wins and one where the attraction does.
double least_energy_separation(const PairEnergy& e) {
  double lo = 0.5, hi = 10.0;  // derivative < 0 at lo (repulsion), > 0 at hi (attraction)
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (e.derivative(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// The directive file: the pair in a cell of 40 Å with no images (CLUS), chloride at DIRECTION
// times 2.6 Å from sodium (Cartesian, the lattice unit 1 Å), the Buckingham repulsion A = 1254 eV, r0 = 0.3078 Å made anisotropic
// with the P2 terms of both sites (coefficients QA and QB, Å), relaxed at constant volume.
std::string cluster(const double direction[3], double qa, double qb) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(6);
  s << "TITL\nIon pair with an anisotropic repulsion in a cluster\nENDS\n"
    << "CUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\n"
    << "BASI\nNA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
    << "CL_core             " << 2.6 * direction[0] << "    " << 2.6 * direction[1] << "    " << 2.6 * direction[2]
    << "\nLEVEL 0\n-1.0\nENDS\n"
    << "CLUS\nRDMA 10.0\nZVAL 1\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
    << "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.0\nANIS NA_c CL_c\n"
    << " 0 0 2 0 2 " << qa << "\n 0 0 0 2 2 " << qb << "\nENDS\nENDS\n"
    << "STAR VARN\nCONV\nMAXI 100\nSTAR\nSTOP\n";
  return s.str();
}

// The relaxed separation from the simple structure file: the ATOM records of the two ions in
// fractions of the 40 Å cell.
double relaxed_separation(const std::string& fort13) {
  std::vector<std::vector<double>> atoms;
  std::istringstream in(fort13);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ATOM", 0) != 0) continue;
    std::istringstream w(line.substr(16));
    std::vector<double> f(3);
    w >> f[0] >> f[1] >> f[2];
    atoms.push_back(f);
  }
  if (atoms.size() != 2) return -1.0;
  double d2 = 0.0;
  for (int c = 0; c < 3; ++c) d2 += std::pow(40.0 * (atoms[1][static_cast<std::size_t>(c)] - atoms[0][static_cast<std::size_t>(c)]), 2);
  return std::sqrt(d2);
}

TEST(ClusterAnisotropy, IonPairRelaxesToTheLeastEnergyOfItsAngularContactDistance) {
  const double r0 = 0.3078;
  const double rho0 = r0 * std::log(1254.0);
  struct Case {
    const char* name;
    double direction[3];
    double qa, qb;
    double p2;  // P2 of the cosine between the pair's axis and the ions' z axes
  };
  const Case cases[] = {
      {"along z, no angular terms", {0.0, 0.0, 1.0}, 0.0, 0.0, 1.0},
      {"along z", {0.0, 0.0, 1.0}, 0.10, 0.05, 1.0},       // P2(±1) = 1: the contact distance grows
      {"along x", {1.0, 0.0, 0.0}, 0.10, 0.05, -0.5},      // P2(0) = -1/2: it shrinks
      {"along y, one site", {0.0, 1.0, 0.0}, -0.08, 0.0, -0.5},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::ProgramRun r =
        testsupport::run_program(cluster(c.direction, c.qa, c.qb), {}, {"fort.13"}, std::to_string(++k));
    ASSERT_EQ(r.status, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    EXPECT_NE(r.output.find("      VALID MINIMISATION"), std::string::npos);
    const double expected = least_energy_separation({r0, rho0 + (c.qa + c.qb) * c.p2});
    EXPECT_NEAR(relaxed_separation(r.files.at("fort.13")), expected, 2e-4);
  }
}

}  // namespace
