// Report lines checked against independent quantities: the central torque is the moment of the
// printed site forces about the molecule's centre of mass and minus the derivative of the
// printed lattice energy with the molecule's rotation; the induced dipoles print in atomic
// units as the self-consistent dipoles of two polarisable ions solved here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

using Vec = std::array<double, 3>;

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec scale(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

// v turned by the angle t about the unit axis k (Rodrigues).
Vec rotated(const Vec& v, const Vec& k, double t) {
  return add(add(scale(v, std::cos(t)), scale(cross(k, v), std::sin(t))), scale(k, dot(k, v) * (1.0 - std::cos(t))));
}

std::string fixed10(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10f", x);
  return b;
}

// ---------------------------------------------------------------------------------------------
// Torques.

constexpr double kMassO = 15.999, kMassH = 1.008;

// Two water molecules in a triclinic cell (lattice unit 1 Å): O, H1, H2 of each, Cartesian.
struct Waters {
  std::array<std::array<Vec, 3>, 2> sites;
};

Waters waters() {
  // O–H 0.96 Å, H–O–H 104.5°, turned to two unrelated orientations.
  const double half = 0.5 * 104.5 * M_PI / 180.0;
  const Vec h1{0.96 * std::sin(half), 0.0, 0.96 * std::cos(half)}, h2{-0.96 * std::sin(half), 0.0, 0.96 * std::cos(half)};
  const Vec centres[2] = {{0.3, 0.2, 0.1}, {2.6, 2.1, 2.4}};
  const Vec axes[2] = {{0.48, 0.6, 0.64}, {-0.36, 0.8, 0.48}};
  const double angles[2] = {0.7, 2.1};
  Waters w;
  for (int m = 0; m < 2; ++m) {
    w.sites[m][0] = centres[m];
    w.sites[m][1] = add(centres[m], rotated(h1, axes[m], angles[m]));
    w.sites[m][2] = add(centres[m], rotated(h2, axes[m], angles[m]));
  }
  return w;
}

Vec centre_of_mass(const std::array<Vec, 3>& s) {
  return scale(add(scale(s[0], kMassO), scale(add(s[1], s[2]), kMassH)), 1.0 / (kMassO + 2.0 * kMassH));
}

// The directive file of the two waters: charges on every site and, with `dipole`, a dipole
// on the oxygen along its local z axis; a pure exponential repulsion between oxygens (nothing
// that a cut-off would make jump while a molecule turns). One evaluation with its gradient, no
// properties.
std::string water_directives(const Waters& w, bool dipole) {
  const char* labels[3] = {"O_1             ", "H_1             ", "H_2             "};
  std::string s = "CUTO 1.0 8.0\nLATT\n 4.6 0.0 0.0\n 0.4 4.8 0.0\n -0.3 0.5 4.7\nBASI\n";
  for (int m = 0; m < 2; ++m) {
    for (int k = 0; k < 3; ++k) {
      const Vec& p = w.sites[m][k];
      s += labels[k] + fixed10(p[0]) + " " + fixed10(p[1]) + " " + fixed10(p[2]) + " " + std::to_string(m + 1) + "\n";
      if (m == 1) {
        s += "DUPL\n";
      } else if (k == 0) {
        s += dipole ? "LEVEL 1\n -0.82\n 0.31 0.0 0.0\n" : "LEVEL 0\n -0.82\n";
      } else {
        s += "LEVEL 0\n 0.41\n";
      }
    }
  }
  return s + "ENDS\nZVAL 2\nPOTE\nSPEC\nO_ 0.0 15.999\nH_ 0.0 1.008\nENDS\n"
             "BUCK O_1 O_1\n 4000.0 0.28 0.0 8.0\nENDS\nENDS\n"
             "MOLE\nCUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\n"
             "Y PLAN O_1        H_1        1 H_2        1\nENDS\n"
             "STAR VARN\nMAXI 0\nENGO 1\nNOPR\nSTAR\nSTOP\n";
}

double total_energy(const std::string& report) {
  const std::string label = " Total lattice energy....................= ";
  const auto at = report.find(label);
  return at == std::string::npos ? NAN : std::stod(report.substr(at + label.size(), 16));
}

// The three values after `label` in the block of molecule m's forces.
Vec values_after(const std::string& block, const std::string& label) {
  const auto at = block.find(label);
  if (at == std::string::npos) return {NAN, NAN, NAN};
  std::istringstream in(block.substr(at + label.size()));
  Vec v;
  in >> v[0] >> v[1] >> v[2];
  return v;
}

std::string molecule_block(const std::string& report, int m) {
  const std::string head = "and torques (global axes) for molecule:    " + std::to_string(m) + "\n";
  const auto at = report.find(head);
  if (at == std::string::npos) return "";
  const auto end = report.find("\nCentralisation of forces", at);
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The force on the site of species `label` in a molecule's block (the row I8,2X,A10,...).
Vec site_force(const std::string& block, const std::string& label) {
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 20 || line.substr(10, 10).rfind(label, 0) != 0) continue;
    std::istringstream values(line.substr(20));
    Vec f;
    values >> f[0] >> f[1] >> f[2];
    return f;
  }
  return {NAN, NAN, NAN};
}

TEST(ReportTorque, IsTheMomentOfTheSiteForcesAndMinusTheRotationDerivative) {
  struct Case {
    const char* name;
    bool dipole;  // the oxygen dipole turns with the molecule: a torque no site force gives
  } cases[] = {{"point charges", false}, {"charges and an oxygen dipole", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Waters w = waters();
    auto base = testsupport::run_program(water_directives(w, c.dipole), {}, {}, c.dipole ? "d" : "q");
    ASSERT_EQ(base.status, 0) << base.output;
    for (int m = 1; m <= 2; ++m) {
      SCOPED_TRACE("molecule " + std::to_string(m));
      const std::string block = molecule_block(base.output, m);
      ASSERT_FALSE(block.empty()) << base.output;
      const Vec torque = values_after(block, "Central torque");
      ASSERT_GT(norm(torque), 1e-3) << block;
      const std::array<Vec, 3>& s = w.sites[static_cast<std::size_t>(m - 1)];
      const Vec centre = centre_of_mass(s);

      // The moment of the printed site forces about the centre of mass, which holds all of the
      // torque of point charges.
      if (!c.dipole) {
        const char* species[3] = {"O_1", "H_1", "H_2"};
        Vec moment{0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k) moment = add(moment, cross(sub(s[k], centre), site_force(block, species[k])));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(torque[i], moment[i], 1e-7 + 1e-6 * norm(torque)) << block;
      }

      // The torque in the molecule's own axes: x from O to H1, y in the plane and away from
      // H2's side of x, z = x × y.
      const Vec x = scale(sub(s[1], s[0]), 1.0 / norm(sub(s[1], s[0])));
      Vec y = sub(scale(x, dot(sub(s[2], s[0]), x)), sub(s[2], s[0]));
      y = scale(y, 1.0 / norm(y));
      const Vec axes[3] = {x, y, cross(x, y)};
      const Vec local = values_after(block, "(eV per radian) [");
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(local[i], dot(axes[i], torque), 1e-7 + 1e-6 * norm(torque)) << block;

      // Minus the derivative of the printed lattice energy as the molecule turns about each
      // global axis through its centre of mass, by fourth-order central differences (for the
      // first molecule: each derivative takes four runs).
      if (m != 1) continue;
      const double h = 2e-3;
      for (int axis = 0; axis < 3; ++axis) {
        Vec k{0.0, 0.0, 0.0};
        k[static_cast<std::size_t>(axis)] = 1.0;
        double e[4];
        const double steps[4] = {h, -h, 2.0 * h, -2.0 * h};
        for (int q = 0; q < 4; ++q) {
          Waters turned = w;
          for (Vec& p : turned.sites[static_cast<std::size_t>(m - 1)]) p = add(centre, rotated(sub(p, centre), k, steps[q]));
          auto r = testsupport::run_program(water_directives(turned, c.dipole), {}, {},
                                            std::to_string(m) + std::to_string(axis) + std::to_string(q));
          ASSERT_EQ(r.status, 0) << r.output;
          e[q] = total_energy(r.output);
        }
        const double derivative = (8.0 * (e[0] - e[1]) - (e[2] - e[3])) / (12.0 * h);
        EXPECT_NEAR(torque[static_cast<std::size_t>(axis)], -derivative, 2e-5 + 1e-4 * norm(torque)) << "axis " << axis;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Induced dipoles.

// A sodium and a chloride ion, both polarisable, alone in a large cell (CLUS: no images; the
// lattice unit is 1 Å), evaluated once (energy only) with the induced dipoles printed.
std::string ion_pair(const Vec& cl, double alpha_na, double alpha_cl) {
  const std::string a = fixed10(alpha_na), b = fixed10(alpha_cl);
  return "CUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\nBASI\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
         "CL_core             " + fixed10(cl[0]) + " " + fixed10(cl[1]) + " " + fixed10(cl[2]) + "\nLEVEL 0\n-1.0\nENDS\n"
         "CLUS\nRDMA 10.0\nZVAL 1\nPRIN VARN 1\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 10.0\nENDS\nENDS\nPOLZ\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 1\n " + a + "\n 0.0 " + a + "\n 0.0 0.0 " + a + "\n"
         "CL_core             " + fixed10(cl[0]) + " " + fixed10(cl[1]) + " " + fixed10(cl[2]) + "\nLEVEL 1\n " + b +
         "\n 0.0 " + b + "\n 0.0 0.0 " + b + "\nENDS\nSTAR VARN\nMAXI 0\nENGO 0\nNOPR\nSTAR\nSTOP\n";
}

// The converged dipole of a species as printed (Q10, Q1c, Q1s), turned into (x, y, z).
Vec printed_dipole(const std::string& report, const std::string& label) {
  const auto block = report.rfind("Converged induced moments (atomic units)\n");
  if (block == std::string::npos) return {NAN, NAN, NAN};
  const auto at = report.find("\n" + label, block);
  if (at == std::string::npos) return {NAN, NAN, NAN};
  std::istringstream in(report.substr(at + 1 + 15));
  double q10, q1c, q1s;
  in >> q10 >> q1c >> q1s;
  return {q1c, q1s, q10};
}

TEST(ReportInducedDipoles, PrintInAtomicUnitsAsTheSelfConsistentDipolesOfTwoIons) {
  // Bohr radius in Å, as the program converts multipoles and polarisabilities with it.
  constexpr double kBohr = 0.529177;
  struct Case {
    const char* name;
    Vec cl;  // Å
    double alpha_na, alpha_cl;  // bohr³
  } cases[] = {{"one polarisable ion", {2.6, 0.3, -0.2}, 0.0, 10.0},
               {"two polarisable ions", {2.5, -0.4, 0.35}, 4.0, 18.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testsupport::run_program(ion_pair(c.cl, c.alpha_na, c.alpha_cl), {}, {}, c.alpha_na > 0.0 ? "2" : "1");
    ASSERT_EQ(r.status, 0) << r.output;
    // Along the unit vector u from Na to Cl, in atomic units: the charges give fields of
    // 1/R² along u at both ions, and each dipole adds 2μ/R³ along the axis at the other:
    //   μ_Na = α_Na (1/R² + 2 μ_Cl/R³),  μ_Cl = α_Cl (1/R² + 2 μ_Na/R³).
    const double rb = norm(c.cl) / kBohr;
    const double e = 1.0 / (rb * rb), k = 2.0 / (rb * rb * rb);
    const double det = 1.0 - c.alpha_na * c.alpha_cl * k * k;
    const double mu_na = c.alpha_na * e * (1.0 + c.alpha_cl * k) / det;
    const double mu_cl = c.alpha_cl * e * (1.0 + c.alpha_na * k) / det;
    const Vec u = scale(c.cl, 1.0 / norm(c.cl));
    const Vec na = printed_dipole(r.output, "NA_core"), cl = printed_dipole(r.output, "CL_core");
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(na[i], mu_na * u[i], 2e-9 + 1e-7 * mu_na) << r.output;
      EXPECT_NEAR(cl[i], mu_cl * u[i], 2e-9 + 1e-7 * mu_cl) << r.output;
    }
  }
}

}  // namespace
