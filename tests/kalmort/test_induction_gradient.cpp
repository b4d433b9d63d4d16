// The gradient of a calculation with induction against differences of its energy: every
// molecular force, torque and strain derivative the minimiser is handed, and the site forces of
// free ions as the report prints them, equal central differences of the printed total energy
// (lattice plus induction), each structure with its own converged induction iteration. Free ions
// with and without damping (the rock-salt cell of a user's report among them, and a triclinic
// cell of four ions two of which share a species), rigid molecules with charges, dipoles,
// quadrupoles or moments to the hexadecapole on polarisable sites, with and without damping,
// in a triclinic cell where the two molecules share their species; linear molecules in a
// triclinic and a monoclinic cell and in the P2₁/c crystal of two CO₂-like molecules related by
// the twofold screw, sharing their labels or each with labels of its own, isotropic or axially
// symmetric polarisabilities, where no torque turns a molecule about its own line; clusters of
// bent and of linear molecules, whose charges and dipoles meet through the multipole pair sum.
//
// Each printed total is checked against the stationary form of the total: at self-consistency
//   E = E_lattice(permanent + induced moments) + ½ Σ_atoms μᵀ α⁻¹ μ
// (each polarisable atom with its own induced dipole μ, α its polarisability), which equals the
// lattice energy of the permanent moments plus the induction energy the program prints, and
// which, being stationary in the dipoles, carries no trace of the iteration's tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/relaxation_variables.hpp"
#include "energy_fixture.hpp"
#include "induction_input.hpp"
#include "input/mole_section.hpp"
#include "relaxation/calculation_setup.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/phonons.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "program/directive_loop.hpp"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

using namespace kalmort;
using inductiontest::Atom;
using inductiontest::Input;
using inductiontest::num;
using inductiontest::V3;
using shared::ltrue;

constexpr double kBohrA = 0.529177;  // Å per bohr in the polarisability conversion
constexpr int kAllTerms = 63;

using M3 = std::array<V3, 3>;

M3 inverse(const M3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          (m[static_cast<std::size_t>(i1)][static_cast<std::size_t>(j1)] * m[static_cast<std::size_t>(i2)][static_cast<std::size_t>(j2)] -
           m[static_cast<std::size_t>(i1)][static_cast<std::size_t>(j2)] * m[static_cast<std::size_t>(i2)][static_cast<std::size_t>(j1)]) /
          det;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// The crystals.

std::string dind(int molecules, double beta) {
  std::string s;
  for (int m = 1; m <= molecules && beta > 0.0; ++m) s += "DIND " + std::to_string(m) + " " + num(beta) + "\n";
  return s;
}

// Rock salt in its primitive cell with the chloride moved off its site, as a user reported it:
// lattice unit 5.64 Å, charges ±1, the chloride polarisable at 20 bohr³, a Buckingham
// cation–anion repulsion, the multipole sum to 2 lattice units (ALPHA the chloride's
// polarisability).
Input rock_salt(double beta, double alpha = 20.0) {
  Input in;
  in.unit = 5.64;
  in.cutoff = 2.0;
  in.cell = {{{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}}};
  in.atoms = {{"NA_core", {0.0, 0.0, 0.0}, 0, {1.0}, {}},
              {"CL_core", {0.526595744681, 0.014184397163, -0.008865248227}, 0, {-1.0}, {alpha, 0.0, alpha, 0.0, 0.0, alpha}}};
  in.rdma = 2.0;
  in.species = "NA 0.0 22.99\nCL 0.0 35.453\n";
  in.potentials = "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\n";
  in.after_polz = dind(2, beta);
  return in;
}

// Four ions in a triclinic cell: two cations of their own species and two anions sharing one,
// every ion polarisable (the anions anisotropically, in the crystal axes), with Buckingham
// repulsion between cations and anions.
Input four_ions(double beta) {
  Input in;
  in.unit = 1.0;
  in.cutoff = 6.8;
  in.cell = {{{5.6, 0.0, 0.0}, {0.8, 5.3, 0.0}, {-0.6, 0.9, 5.9}}};
  in.atoms = {{"NA_1", {0.3, 0.2, 0.4}, 0, {1.0}, {1.1, 0.0, 1.1, 0.0, 0.0, 1.1}},
              {"NA_2", {2.9, 2.8, 0.7}, 0, {1.0}, {1.3, 0.0, 1.3, 0.0, 0.0, 1.3}},
              {"CL_1", {2.8, 0.5, 3.1}, 0, {-1.0}, {22.0, 1.5, 18.0, -2.0, 0.8, 20.0}},
              {"CL_1", {0.4, 3.4, 3.3}, 0, {-1.0}, {}}};
  in.rdma = 6.8;
  in.species = "NA 0.0 22.99\nCL 0.0 35.453\n";
  in.potentials = "BUCK NA_1 CL_1\n 1254.0 0.3078 0.0 6.8\nENDS\nBUCK NA_2 CL_1\n 1254.0 0.3078 0.0 6.8\nENDS\n";
  in.after_polz = dind(4, beta);
  return in;
}

// Two bent triatomic molecules in a triclinic cell, the second at the inversion image of the
// first's atoms, their axes from a MOLE section (x from the centre to the first end, y in the
// plane); the three species are shared by both molecules. Moments to rank LEVEL on every
// site, all three polarisable (11, 6 and 5 bohr³, the first anisotropic).
Input triatomics(int level, double beta) {
  static const std::vector<double> centre_set{0.52, 0.11, -0.07, 0.05, 0.3, -0.2, 0.1, 0.25, -0.1, 0.2, -0.1, 0.15, 0.05,
                                              -0.12, 0.08, 0.03, 0.3, -0.2, 0.1, 0.15, -0.1, 0.07, -0.2, 0.05, 0.1};
  static const std::vector<double> end1_set{-0.31, -0.09, 0.13, 0.02, -0.4, 0.15, -0.05, 0.2, 0.12, -0.2, 0.1, -0.05, 0.08,
                                            0.1, -0.07, 0.04, 0.25, -0.15, 0.1, 0.2, -0.1, 0.05, -0.15, 0.08, 0.12};
  static const std::vector<double> end2_set{-0.21, 0.07, -0.04, 0.12, -0.25, 0.1, 0.2, -0.15, 0.05, 0.15, -0.08, 0.1, -0.06,
                                            0.09, 0.05, -0.03, 0.2, 0.1, -0.12, 0.15, 0.08, -0.06, 0.1, -0.05, 0.07};
  const std::size_t n = static_cast<std::size_t>((level + 1) * (level + 1));
  auto cut = [n](const std::vector<double>& s) { return std::vector<double>(s.begin(), s.begin() + static_cast<long>(n)); };
  Input in;
  in.unit = 1.0;
  in.cutoff = 6.0;
  in.cell = {{{6.1, 0.0, 0.0}, {0.7, 5.8, 0.0}, {-0.5, 0.9, 6.3}}};
  const V3 c{1.3, 1.1, 1.6};
  const V3 e1{c[0] + 1.16, c[1] + 0.32, c[2] + 0.05};
  const V3 e2{c[0] - 0.95, c[1] + 0.62, c[2] + 0.21};
  auto image = [](const V3& r) { return V3{-r[0], -r[1], -r[2]}; };
  in.atoms = {{"C_F1_1____", c, 1, cut(centre_set), {11.0, 0.8, 10.0, -0.5, 0.6, 12.0}},
              {"C_F1_1____", image(c), 2, cut(centre_set), {}},
              {"O_F1_1____", e1, 1, cut(end1_set), {6.0, 0.0, 6.0, 0.0, 0.0, 6.0}},
              {"O_F1_1____", image(e1), 2, cut(end1_set), {}},
              {"O_F2_1____", e2, 1, cut(end2_set), {5.0, 0.0, 5.0, 0.0, 0.0, 5.0}},
              {"O_F2_1____", image(e2), 2, cut(end2_set), {}}};
  in.rdma = 6.0;
  in.species = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  in.mole = "CUTM 3.0\nNNCU\nC_ O_ 1.4\nENDS\nMOLX 1\nX LINE C_F1_1____ O_F1_1____ 1\n"
            "Y PLAN C_F1_1____ O_F1_1____ 1 O_F2_1____ 1\nENDS\n";
  in.after_polz = dind(2, beta);
  return in;
}

// Two linear triatomic molecules (the centre and two different ends on a line) in a triclinic
// cell, turned differently, the species shared by both (so that the dipoles induced on them are
// shared along their lines), axial moments to the hexadecapole and polarisabilities with a
// larger axial component on the centre.
Input linear_triatomics(double beta) {
  Input in;
  in.unit = 1.0;
  in.cutoff = 5.35;
  in.cell = {{{5.9, 0.0, 0.0}, {0.6, 5.7, 0.0}, {-0.4, 0.8, 6.2}}};
  const V3 c1{0.9, 1.2, 1.4}, c2{3.6, 3.9, 3.3};
  const V3 u1{0.62, 0.55, 0.559464}, u2{-0.48, 0.71, 0.515};  // roughly unit axes
  auto along = [](const V3& c, const V3& u, double t) { return V3{c[0] + t * u[0], c[1] + t * u[1], c[2] + t * u[2]}; };
  // Axial components only: Q00, Q10, Q20, Q30, Q40 (positions 1, 2, 5, 10, 17).
  auto axial = [](double q0, double q1, double q2, double q3, double q4) {
    std::vector<double> s(25, 0.0);
    s[0] = q0, s[1] = q1, s[4] = q2, s[9] = q3, s[16] = q4;
    return s;
  };
  in.atoms = {{"C_F1_1____", c1, 1, axial(0.61, 0.05, -0.35, 0.08, 0.21), {15.0, 0.0, 9.0, 0.0, 0.0, 9.0}},
              {"C_F1_1____", c2, 2, {}, {}},
              {"O_F1_1____", along(c1, u1, 1.16), 1, axial(-0.34, -0.12, 0.25, -0.1, 0.06), {6.0, 0.0, 6.0, 0.0, 0.0, 6.0}},
              {"O_F1_1____", along(c2, u2, 1.16), 2, {}, {}},
              {"O_F2_1____", along(c1, u1, -1.16), 1, axial(-0.27, 0.12, 0.25, 0.1, 0.06), {5.0, 0.0, 5.0, 0.0, 0.0, 5.0}},
              {"O_F2_1____", along(c2, u2, -1.16), 2, {}, {}}};
  in.rdma = 5.35;
  in.settings = "CHGC\n";
  in.species = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  in.mole = "CUTM 3.0\nNNCU\nC_ O_ 1.3\nENDS\nMOLX 1\nZ LINE O_F1_1____ C_F1_1____ 1\nLINE\nENDS\n";
  in.after_polz = dind(2, beta);
  return in;
}

// Two linear molecules C–O–O in a monoclinic cell, the second near the image of the first under
// the twofold screw along b, each with its own line and the axes across it made up from the
// first lattice vector (which the screw reverses, so that the made-up axes of the two molecules
// are not images of each other). LEVEL 0: charges only; LEVEL 4: axial moments to the
// hexadecapole. ALPHA: the axial and the transverse polarisability of every site (bohr³).
// SHARED: the two molecules' atoms share their species, as symmetry makes them, and their
// dipoles are shared along the lines only; otherwise each molecule has species of its own and
// keeps the dipoles induced across its line.
struct LinePair {
  int level = 0;
  double axial = 9.0, transverse = 9.0;
  bool shared = true;
  double beta = 0.0;
  std::string settings;
};
Input monoclinic_lines(const LinePair& o) {
  Input in;
  in.unit = 1.0;
  in.cutoff = 4.6;
  in.cell = {{{6.2, 0.0, 0.0}, {0.0, 5.6, 0.0}, {-1.3, 0.0, 6.0}}};
  const V3 c{1.2, 1.0, 1.5};
  const V3 u{0.6, 0.5, 0.624};  // the line, normalised below
  const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  auto along = [&](double t) { return V3{c[0] + t * u[0] / n, c[1] + t * u[1] / n, c[2] + t * u[2] / n}; };
  auto screw = [](const V3& r) { return V3{-r[0], r[1] + 2.8, -r[2]}; };
  // The second molecule a little off the image, its line tilted by some 0.06 rad.
  const V3 c2 = screw(c), u2{-u[0] / n + 0.05, u[1] / n - 0.04, -u[2] / n + 0.03};
  const double n2 = std::sqrt(u2[0] * u2[0] + u2[1] * u2[1] + u2[2] * u2[2]);
  auto image = [&](double t) { return V3{c2[0] + 0.06 + t * u2[0] / n2, c2[1] - 0.03 + t * u2[1] / n2, c2[2] + 0.05 + t * u2[2] / n2}; };
  // Axial components only: Q00, Q10, Q20, Q30, Q40 (positions 1, 2, 5, 10, 17).
  auto set = [&o](double q0, double q1, double q2, double q3, double q4) {
    if (o.level == 0) return std::vector<double>{q0};
    std::vector<double> s(25, 0.0);
    s[0] = q0, s[1] = q1, s[4] = q2, s[9] = q3, s[16] = q4;
    return s;
  };
  const std::array<double, 6> alpha{o.axial, 0.0, o.transverse, 0.0, 0.0, o.transverse};
  const std::vector<double> sets[3] = {set(0.5, 0.11, -0.3, 0.07, 0.15), set(-0.2, -0.09, 0.22, -0.05, 0.04),
                                       set(-0.3, 0.06, 0.18, 0.09, -0.06)};
  const V3 r[3] = {along(-1.2), along(0.0), along(1.2)};
  const V3 r2[3] = {image(-1.2), image(0.0), image(1.2)};
  const char* own[2][3] = {{"C_F1_1____", "O_F1_1____", "O_F2_1____"}, {"C_F1_2____", "O_F1_2____", "O_F2_2____"}};
  if (o.shared) {  // species by species
    for (int k = 0; k < 3; ++k) {
      in.atoms.push_back({own[0][k], r[k], 1, sets[k], alpha});
      in.atoms.push_back({own[0][k], r2[k], 2, {}, {}});
    }
  } else {
    for (int m = 0; m < 2; ++m) {
      for (int k = 0; k < 3; ++k) in.atoms.push_back({own[m][k], m == 0 ? r[k] : r2[k], m + 1, sets[k], alpha});
    }
  }
  in.rdma = 4.6;
  in.settings = o.settings;
  in.species = "C_ 0.0 12.011\nO_ 0.0 15.999\n";
  in.mole = std::string("CUTM 3.0\nNNCU\nC_ O_ 1.3\nO_ O_ 1.3\nENDS\n") + (o.shared ? "MOLX 1\n" : "MOLX 2\n") +
            "Z LINE C_F1_1____ O_F1_1____ 1\nLINE\n" + (o.shared ? "" : "Z LINE C_F1_2____ O_F1_2____ 1\nLINE\n") + "ENDS\n";
  in.after_polz = dind(2, o.beta);
  return in;
}

// The molecules of IN alone, as a cluster: their moments meet through the multipole pair sum,
// not the Ewald sums.
Input cluster(Input in) {
  in.cell = {{{40.0, 0.0, 0.0}, {0.0, 40.0, 0.0}, {0.0, 0.0, 40.0}}};
  in.cutoff = 20.0;
  in.rdma = 20.0;
  in.settings = "CLUS\n";
  return in;
}

// The P2₁/c crystal of two CO₂-like molecules related by the twofold screw (induction_input.hpp):
// charges only (LEVEL 0) or axial moments to the hexadecapole (LEVEL 4), the pair sum (and the
// damping) reaching 4.6 Å, polarisabilities AXIAL along the lines and TRANSVERSE across them, one
// label set (SHARED) or labels of each molecule's own, damping BETA.
Input co2(int level, double axial, double transverse, bool shared, double beta) {
  inductiontest::Co2 o;
  o.level = level;
  o.rdma = 4.6;
  o.axial = axial;
  o.transverse = transverse;
  o.shared = shared;
  Input in = inductiontest::co2_crystal(o);
  in.after_polz = dind(2, beta);
  return in;
}

// The two bent molecules alone: their charges and dipoles.
Input triatomics_cluster(int level, double beta) { return cluster(triatomics(level, beta)); }

// The two linear molecules alone: their axial moments and the dipoles induced on them.
Input linear_triatomics_cluster(double beta) { return cluster(linear_triatomics(beta)); }

// The two monoclinic linear molecules with species of their own alone: the dipoles induced
// across their lines and the axial moments.
Input monoclinic_lines_cluster(const LinePair& o) { return cluster(monoclinic_lines(o)); }

// ---------------------------------------------------------------------------------------------

struct Case {
  const char* name;
  Input input;
  bool free_ions;  // every site a free ion: its printed site force is its molecule's force
  // Pairs must keep clear of the cut-offs (the steps' moves would carry them across). In the
  // rock-salt cell lattice vectors are as long as the cut-off, but what is cut there (the
  // Buckingham term and the damping at 11.28 Å) is some seven orders below the differences.
  bool cutoffs_matter = true;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InducedGradient : public energytest::EnergyTest, public ::testing::WithParamInterface<Case> {
 protected:
  // Reads the crystal, and its molecules' axes; with RUN (directives before STOP, such as a
  // relaxation) the MOLE section goes before it in the directives and RUN runs on the crystal.
  void load_input(const Input& in, const std::string& run = "") {
    input_ = in;
    replace_energy_evaluation(testsupport::stage(), nullptr);
    const bool mole_first = !run.empty() && !in.mole.empty();
    run_ = testsupport::run_directives(inductiontest::directives(in) + (mole_first ? "MOLE\n" + in.mole : "") +
                                       run + "STOP\n");
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run_.output;
    if (!in.mole.empty() && !mole_first) {
      const auto mole = testsupport::capture(in.mole + "ENDS\n", [] { kalmort::mole_directive(testsupport::run_context()); });
      ASSERT_FALSE(mole.stopped) << mole.output;
    }
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    if (ltrue(testsupport::model().mole_read) && testsupport::model().two_body_records > 0) list2 = testsupport::bonded_lists().twobody;
    replace_energy_evaluation(testsupport::stage(), nullptr);
  }

  // What the program makes of the structure as it stands with induction: the induction
  // iteration's gradient (molecular and the total site derivatives), the printed total (the
  // lattice energy of the permanent moments plus the induction energy) and the stationary
  // total E of the file's comment, both in the energy unit of the totals.
  struct Point {
    std::vector<double> grad, site;
    double printed = 0.0, stationary = 0.0, induction = 0.0;
  };
  Point evaluate_here() {
    Point p;
    const double permanent = evaluate(0, 2, kAllTerms);
    EnergyOutputs out = outputs();
    FArray<double, 2> d1(1, 1), d2(1, 1);
    out.fcs = d1.view();
    out.fcm = d2.view();
    iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request(1, 2, kAllTerms), out, 0);
    p.induction = out.etot;
    p.printed = permanent + out.etot;
    p.grad.assign(grad.data(), grad.data() + nvar);
    p.site.assign(drec.data(), drec.data() + lsite);
    // The lattice energy with the converged dipoles of the atoms in place, and their
    // self-energy.
    const AtomDipoles& dipoles = testsupport::stage().induced_moments.dipoles;
    double self = 0.0;
    const double f = input_.unit / kBohrA;
    for (int s = 1; s <= testsupport::model().basis_species_count; ++s) {
      const int first = testsupport::model().species_atoms(1, s);
      const int last = testsupport::model().species_atoms(2, s);
      const Atom& a = input_.atoms[static_cast<std::size_t>(first - 1)];
      if (!inductiontest::polarisable(a)) continue;
      // α in the multipole order (z, x, y) of the dipole, lattice units.
      const auto& q = a.alpha;  // zz, xz, xx, yz, yx, yy
      const double c = 1.0 / (f * f * f);
      const M3 alpha{V3{q[0] * c, q[1] * c, q[3] * c}, V3{q[1] * c, q[2] * c, q[4] * c}, V3{q[3] * c, q[4] * c, q[5] * c}};
      const M3 ai = inverse(alpha);
      for (int atom = first; atom <= last; ++atom) {
        const V3 mu{dipoles(1, atom), dipoles(2, atom), dipoles(3, atom)};
        // ½ μᵀα⁻¹μ in physical units; the totals' unit counts energies twice.
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j) self += mu[i] * ai[i][j] * mu[j];
      }
    }
    EnergyRequest r = request(0, 2, kAllTerms);
    r.moments = SpeciesMomentSets{nullptr, &dipoles};
    EnergyOutputs whole = outputs();
    frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), r, whole);
    p.stationary = whole.etot + self;
    return p;
  }

  // The smallest distance between a site pair and one of the cut-offs RADII (lattice units):
  // differences that carried a pair across one would see the step of the cut-off.
  double clearance(const std::vector<double>& radii) const {
    double best = 1e30;
    const int nbas = testsupport::model().basis_atoms;
    for (int i = 1; i <= nbas; ++i) {
      for (int j = 1; j <= nbas; ++j) {
        for (int t1 = -6; t1 <= 6; ++t1)
          for (int t2 = -6; t2 <= 6; ++t2)
            for (int t3 = -6; t3 <= 6; ++t3) {
              double d2 = 0.0;
              for (int c = 1; c <= 3; ++c) {
                const double d = testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)] -
                                 testsupport::model().atom_records(i).position[static_cast<std::size_t>(c - 1)] + t1 * testsupport::model().lattice.vectors(c, 1) +
                                 t2 * testsupport::model().lattice.vectors(c, 2) + t3 * testsupport::model().lattice.vectors(c, 3);
                d2 += d * d;
              }
              for (double r : radii) best = std::min(best, std::fabs(std::sqrt(d2) - r));
            }
      }
    }
    return best;
  }

  // The line of molecule M in the crystal frame (the axis its first MOLX line defines) when the
  // molecule is linear; zero otherwise.
  static V3 line_of(int m) {
    const auto& model = testsupport::model();
    if (m > model.molecule_frames.highest_explicit || (model.molecule_frames.axis_type(m) & 1) == 0) return V3{};
    for (int ax = 1; ax <= 3; ++ax) {
      if (model.molecule_axes.axis(m, 1, ax) == 1) {
        return V3{model.molecule_frames.rotation(1, ax, m), model.molecule_frames.rotation(2, ax, m), model.molecule_frames.rotation(3, ax, m)};
      }
    }
    return V3{};
  }

  // ∂²E/∂xᵢ∂xⱼ of the stationary total E (its unit) at the structure kept in REFERENCE, by the
  // fourth-order mixed difference [16 D(h) − D(2h)] / (48 h²), D(d) = E(+d,+d) − E(+d,−d) −
  // E(−d,+d) + E(−d,−d) (for i = j the five-point second difference with step 2h). The
  // structure is left displaced.
  double second_difference(LineReference& reference, int i, int j, double h) {
    FArray<double, 1> x(nvar);
    auto energy = [&](double di, double dj) {
      x.fill(0.0);
      x(i) += di;
      x(j) += dj;
      place_from(testsupport::model(), testsupport::settings(), reference, x.view(), 1.0, 0, 2, testsupport::coanis());
      return evaluate_here().stationary;
    };
    auto d = [&](double k) { return energy(k * h, k * h) - energy(k * h, -k * h) - energy(-k * h, k * h) + energy(-k * h, -k * h); };
    return (16.0 * d(1.0) - d(2.0)) / (48.0 * h * h);
  }

  Input input_;
};

TEST_P(InducedGradient, EveryDerivativeIsTheDifferenceOfTheEnergyWithInduction) {
  const Case& c = GetParam();
  load_input(c.input);
  if (c.cutoffs_matter) {
    ASSERT_GT(clearance({c.input.rdma, c.input.cutoff}), 0.02);
  }
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  FArray<double, 1> x(nvar);
  auto at = [&](int v, double d) {
    x.fill(0.0);
    if (v > 0) x(v) = d;
    place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 0, 2, testsupport::coanis());
    return evaluate_here();
  };
  at(0, 0.0);  // the dipoles of this structure start every later iteration
  const Point here = at(0, 0.0);
  ASSERT_LT(here.induction, 0.0);
  double scale = 0.0;
  for (double g : here.grad) scale = std::max(scale, std::fabs(g));
  ASSERT_GT(scale, 0.0);
  // Where the printed total meets the stationary one: the printed energy, the permanent field
  // against the dipoles, is off by the dipoles' remaining error (1e-10 of their size) to first
  // order, where the stationary form is off to second order.
  auto printed_tolerance = [&](const Point& p) { return 1e-12 + 1e-8 * std::fabs(p.induction); };
  EXPECT_NEAR(here.printed, here.stationary, printed_tolerance(here));
  // A linear molecule does not change when it spins about its own line: no torque about it.
  for (int m = 1; m <= testsupport::model().molecule_counts.molecules - testsupport::model().molecule_counts.free_ions; ++m) {
    const V3 u = line_of(m);
    if (u == V3{}) continue;
    double spin = 0.0;
    for (int k = 1; k <= 3; ++k) spin += here.grad[static_cast<std::size_t>(3 * testsupport::model().molecule_counts.molecules + 3 * (m - 1) + k - 1)] * u[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(spin, 0.0, 1e-6 * scale) << "molecule " << m;
  }
  const int molecular_variables = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions;
  for (int v = 1; v <= nvar; ++v) {
    const double h = v > molecular_variables ? 1e-3 : 2e-3;  // strains; translations (lattice units) and turns (radians)
    std::array<double, 4> e{};
    const double steps[4] = {h, -h, 2 * h, -2 * h};
    for (int k = 0; k < 4; ++k) {
      const Point p = at(v, steps[k]);
      EXPECT_NEAR(p.printed, p.stationary, printed_tolerance(p)) << "variable " << v << " step " << steps[k];
      e[static_cast<std::size_t>(k)] = p.printed;
    }
    // Five-point central difference; the gradient is half the derivative of the totals.
    const double fd = (8.0 * (e[0] - e[1]) - (e[2] - e[3])) / (12.0 * h);
    EXPECT_NEAR(here.grad[static_cast<std::size_t>(v - 1)], 0.5 * fd, 1e-6 * scale) << "variable " << v;
  }
  // A free ion's printed site force is its own molecule's force, the same difference.
  if (c.free_ions) {
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
      const int m = testsupport::model().atom_records(a).molecule;
      for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(here.site[static_cast<std::size_t>(3 * (a - 1) + k - 1)], here.grad[static_cast<std::size_t>(3 * (m - 1) + k - 1)],
                    1e-12 * scale)
            << "atom " << a << " component " << k;
      }
    }
  }
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InducedGradient,
    ::testing::Values(Case{"rock_salt_undamped", rock_salt(0.0), true, false},
                      Case{"rock_salt_damped_1_5", rock_salt(1.5), true, false},
                      Case{"rock_salt_damped_1_0", rock_salt(1.0), true, false}, Case{"four_ions_undamped", four_ions(0.0), true},
                      Case{"four_ions_damped", four_ions(1.3), true},
                      Case{"triatomics_charges_undamped", triatomics(0, 0.0), false},
                      Case{"triatomics_charges_damped", triatomics(0, 1.4), false},
                      Case{"triatomics_dipoles_undamped", triatomics(1, 0.0), false},
                      Case{"triatomics_dipoles_damped", triatomics(1, 1.4), false},
                      Case{"triatomics_quadrupoles_undamped", triatomics(2, 0.0), false},
                      Case{"triatomics_quadrupoles_damped", triatomics(2, 1.4), false},
                      Case{"triatomics_hexadecapoles_undamped", triatomics(4, 0.0), false},
                      Case{"triatomics_hexadecapoles_damped", triatomics(4, 1.4), false},
                      Case{"linear_triatomics_undamped", linear_triatomics(0.0), false},
                      Case{"linear_triatomics_damped", linear_triatomics(1.4), false},
                      Case{"triatomics_cluster_dipoles_undamped", triatomics_cluster(1, 0.0), false},
                      Case{"triatomics_cluster_dipoles_damped", triatomics_cluster(1, 1.4), false},
                      Case{"linear_triatomics_cluster_undamped", linear_triatomics_cluster(0.0), false},
                      Case{"linear_triatomics_cluster_damped", linear_triatomics_cluster(1.4), false},
                      Case{"linear_monoclinic_charges", monoclinic_lines({0, 9.0, 9.0, true, 0.0, "SPLI 2.0 4.0\n"}), false},
                      Case{"linear_monoclinic_charges_damped", monoclinic_lines({0, 9.0, 9.0, true, 1.4, ""}), false},
                      Case{"linear_monoclinic_hexadecapoles_anisotropic", monoclinic_lines({4, 14.0, 8.0, true, 0.0, ""}), false},
                      Case{"linear_monoclinic_hexadecapoles_anisotropic_damped",
                           monoclinic_lines({4, 14.0, 8.0, true, 1.4, "SPLI 2.0 4.0\n"}), false},
                      Case{"linear_monoclinic_own_species_charges", monoclinic_lines({0, 9.0, 9.0, false, 0.0, "SPLI 2.0 4.0\n"}), false},
                      Case{"linear_monoclinic_own_species_hexadecapoles_anisotropic_damped",
                           monoclinic_lines({4, 14.0, 8.0, false, 1.4, ""}), false},
                      Case{"linear_cluster_own_species_hexadecapoles_anisotropic",
                           monoclinic_lines_cluster({4, 14.0, 8.0, false, 0.0, ""}), false},
                      Case{"co2_p21c_shared_charges", co2(0, 9.0, 9.0, true, 0.0), false},
                      Case{"co2_p21c_own_labels_charges_damped", co2(0, 9.0, 9.0, false, 1.4), false},
                      Case{"co2_p21c_shared_charges_axial_damped", co2(0, 14.0, 8.0, true, 1.4), false},
                      Case{"co2_p21c_shared_hexadecapoles_axial", co2(4, 14.0, 8.0, true, 0.0), false},
                      Case{"co2_p21c_shared_hexadecapoles_axial_damped", co2(4, 14.0, 8.0, true, 1.4), false}),
    [](const ::testing::TestParamInfo<Case>& case_info) { return std::string(case_info.param.name); });

// The axes across a linear molecule's line are made up (from the first lattice vector as the
// crystal is read, then carried along as the molecule turns); the energy with induction is that
// of the structure whatever they are: the same crystal read with its lattice vectors in another
// order (b, c, a: the axes are then made up from b, which the screw keeps, where a is reversed),
// and with the first molecule spun about its own line by 0.4 rad, has the same lattice energy
// and the same induction energy. Every atom keeps the dipole induced across its line, whether
// the two molecules share their labels or not, and the crystal has one energy either way.
class LineAxesMadeUp : public InducedGradient {};

TEST_F(LineAxesMadeUp, LeaveTheEnergyWithInductionAsItIs) {
  struct Row {
    LinePair crystal;
    bool as_before;  // the crystal of the row before, with labels of each molecule's own
  } rows[] = {{{0, 9.0, 9.0, true, 0.0, ""}, false},
              {{0, 9.0, 9.0, false, 0.0, ""}, true},
              {{4, 14.0, 8.0, true, 1.4, ""}, false},
              {{4, 14.0, 8.0, false, 1.4, ""}, true},
              {{4, 14.0, 8.0, false, 0.0, ""}, false}};
  Point before;
  for (const Row& r : rows) {
    const LinePair& row = r.crystal;
    SCOPED_TRACE(std::to_string(row.level) + (row.shared ? " shared" : " own species") + " beta " + num(row.beta));
    const Input abc = monoclinic_lines(row);
    Input bca = abc;
    bca.cell = {abc.cell[1], abc.cell[2], abc.cell[0]};
    load_input(abc);
    evaluate_here();  // the dipoles of this structure start the next iteration
    const Point first = evaluate_here();
    ASSERT_LT(first.induction, -1e-4);
    // Every atom's dipole has its part across the line (Q11c, Q11s in its molecule's axes).
    double along = 0.0, across = 0.0;
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
      const auto& d = testsupport::stage().induced_moments.dipoles;
      along = std::max(along, std::fabs(d(1, a)));
      across = std::max(across, std::hypot(d(2, a), d(3, a)));
    }
    EXPECT_GT(along, 0.0);
    EXPECT_GT(across, 0.05 * along);
    // The same crystal with one label set and with labels of each molecule's own: one energy.
    if (r.as_before) {
      EXPECT_NEAR(first.printed, before.printed, 1e-10 * std::fabs(before.printed));
      EXPECT_NEAR(first.induction, before.induction, 1e-9 * std::fabs(before.induction));
    }
    before = first;
    // Spun about its line, the first molecule's sites stay where they are.
    const V3 u = line_of(1);
    ASSERT_NE(u, V3{});
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    FArray<double, 1> x(nvar);
    x.fill(0.0);
    for (int k = 1; k <= 3; ++k) x(3 * testsupport::model().molecule_counts.molecules + k) = 0.4 * u[static_cast<std::size_t>(k - 1)];
    place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 0, 2, testsupport::coanis());
    evaluate_here();
    const Point spun = evaluate_here();
    load_input(bca);
    evaluate_here();
    const Point other = evaluate_here();
    for (const Point* p : {&spun, &other}) {
      EXPECT_NEAR(p->printed - p->induction, first.printed - first.induction, 1e-9 * std::fabs(first.printed));
      EXPECT_NEAR(p->stationary, first.stationary, 1e-9 * std::fabs(first.stationary));
      EXPECT_NEAR(p->induction, first.induction, 1e-9 * std::fabs(first.induction));
    }
  }
}

// Zone-centre phonons of polarisable ions are those of the total energy (lattice plus
// induction): the rock-salt cell with the chloride off its site, undamped and damped. The
// force-constant matrix of the ion translations is formed here from fourth-order second
// differences of the stationary total energy, each structure with its own converged induction
// iteration, weighted by the ions' masses (22.99 and 35.453 amu) and diagonalised; its
// eigenvalues, turned into THz² (ν² = k/m/4π², k in eV/Å²), are the squares of the frequencies
// phondif prints. The program's energy and frequency constants differ from CODATA's by a few
// parts in a million, far below the tolerance. Leaving the induced dipoles out more than doubles
// the squared optical frequencies here; letting them lag behind the displacements (an iteration
// stopped by its energy limit after one cycle) moves them by some 0.1 to 0.5 %.
class InducedPhonons : public InducedGradient {};

TEST_P(InducedPhonons, FrequenciesAreThoseOfTheEnergyWithInduction) {
  const Case& c = GetParam();
  testsupport::ScratchDir dir("induced_phonons");
  load_input(c.input);
  ASSERT_EQ(testsupport::model().molecule_counts.molecules, 2);
  ASSERT_EQ(testsupport::model().molecule_counts.free_ions, 2);
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
  evaluate_here();  // the dipoles of this structure start every later iteration
  const double h = 2e-3;
  const int n = 6;
  // The ions' masses by their species.
  std::vector<double> mass(static_cast<std::size_t>(n));
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    const double m = testsupport::model().atom_records(a).label.substr(0, 2) == "NA" ? 22.99 : 35.453;
    const int mol = testsupport::model().atom_records(a).molecule;
    for (int k = 0; k < 3; ++k) mass[static_cast<std::size_t>(3 * (mol - 1) + k)] = m;
  }
  // E is in units of 7.1998792 eV / L (L the lattice unit in Å), the coordinates in units of L.
  const double unit = c.input.unit;
  const double to_ev_per_a2 = 7.1998792 / unit / (unit * unit);
  const double kPi = 3.14159265358979323846;
  const double to_thz2 = 1.602176634e-19 * 1e20 / 1.66053906660e-27 / (4.0 * kPi * kPi) / 1e24;
  std::vector<double> d(static_cast<std::size_t>(n * n));
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      const double k = second_difference(*reference, i, j, h) * to_ev_per_a2;
      const double w = k / std::sqrt(mass[static_cast<std::size_t>(i - 1)] * mass[static_cast<std::size_t>(j - 1)]) * to_thz2;
      d[static_cast<std::size_t>((j - 1) * n + i - 1)] = w;
      d[static_cast<std::size_t>((i - 1) * n + j - 1)] = w;
    }
  }
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
  std::vector<double> nu2(static_cast<std::size_t>(n));
  {
    int lwork = -1, info = 0, order = n;
    double query = 0.0;
    dsyev_("N", "L", &order, d.data(), &order, nu2.data(), &query, &lwork, &info);
    lwork = static_cast<int>(query);
    std::vector<double> work(static_cast<std::size_t>(lwork));
    dsyev_("N", "L", &order, d.data(), &order, nu2.data(), work.data(), &lwork, &info);
    ASSERT_EQ(info, 0);
  }
  const double largest = std::max(std::fabs(nu2.front()), std::fabs(nu2.back()));
  ASSERT_GT(largest, 1.0);  // THz²

  // The phonons as the property stage asks for them at the final evaluation.
  const Point here = evaluate_here();
  const int nph = nvar - 6;
  ASSERT_EQ(nph, n);
  FArray<double, 1> gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite), freq(nph);
  FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 2), dyn(nph, nph), evec(nph, nph);
  testsupport::stage().itcntl.order = 3;
  bool computed = false;
  const auto run = testsupport::capture("", [&] {
    computed = phondif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
        wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, PhononModes{dyn.view(), evec.view(), freq.view(),
        nph}, request(3, 2, kAllTerms, shared::kTrue, shared::kTrue), testsupport::coanis());
  });
  ASSERT_FALSE(run.stopped) << run.output;
  ASSERT_TRUE(computed);
  for (int i = 1; i <= n; ++i) {
    const double f = freq(i);
    EXPECT_NEAR(f * std::fabs(f), nu2[static_cast<std::size_t>(i - 1)], 1e-5 * largest) << "mode " << i;
  }
  // The dipoles left behind are those of the structure as it stands: its induction energy again.
  EXPECT_NEAR(testsupport::stage().induced_moments.eeind, here.induction, 1e-6 * std::fabs(here.induction));
}

INSTANTIATE_TEST_SUITE_P(Cases, InducedPhonons,
                         ::testing::Values(Case{"rock_salt_undamped", rock_salt(0.0), true, false},
                                           Case{"rock_salt_damped_1_5", rock_salt(1.5), true, false}),
                         [](const ::testing::TestParamInfo<Case>& case_info) { return std::string(case_info.param.name); });

// The numerical second derivatives with induction (the final properties' matrix) against the
// curvature of the stationary total energy, by fourth-order mixed differences of it, at a
// structure that is not relaxed and carries a stress: the strains among themselves, and the
// translations and turns among themselves. (Where a strain meets a translation or turn the
// differences of the gradients also hold the force on it, which vanishes where the final
// properties are taken.)
class InducedCurvature : public InducedGradient {};

TEST_P(InducedCurvature, DifferencesOfTheGradientsAreTheCurvatureOfTheEnergyWithInduction) {
  const Case& c = GetParam();
  testsupport::ScratchDir dir("induced_curvature");
  load_input(c.input);
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
  evaluate_here();  // the dipoles of this structure start every later iteration
  const Point here = evaluate_here();
  ASSERT_LT(here.induction, 0.0);
  const int body = nvar - 6;
  double stress = 0.0;
  for (int v = body + 1; v <= nvar; ++v) stress = std::max(stress, std::fabs(here.grad[static_cast<std::size_t>(v - 1)]));

  FArray<double, 1> gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
  FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
  testsupport::stage().itcntl.order = 3;
  const auto run = testsupport::capture("", [&] {
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(), list3.view(),
        list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(), wkn3.view(),
        gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2, kAllTerms, shared::kTrue, shared::kTrue),
        testsupport::coanis());
  });
  ASSERT_FALSE(run.stopped) << run.output;

  // ½ ∂²E/∂xᵢ∂xⱼ: the matrix counts energies once, the totals twice.
  auto curvature = [&](int i, int j) { return 0.5 * second_difference(*reference, i, j, i > body ? 1e-3 : 2e-3); };
  // Every pair of the block FIRST .. LAST, or (WHOLE false) its diagonal and the pairs with
  // its first and last rows, which meet every other row.
  auto compare = [&](int first, int last, bool whole, const char* block) {
    double scale = 0.0;
    for (int i = first; i <= last; ++i) scale = std::max(scale, std::fabs(hmol(i, i)));
    ASSERT_GT(scale, 0.0);
    for (int i = first; i <= last; ++i) {
      for (int j = first; j <= i; ++j) {
        if (!whole && j != i && j != first && i != last) continue;
        // The first molecule's translations carry the hold of the free translation.
        if (i == j && i <= 3) continue;
        EXPECT_NEAR(hmol(i, j), curvature(i, j), 2e-5 * scale) << block << " " << i << " " << j;
      }
    }
  };
  // The stress is far above what the comparison can tell apart.
  ASSERT_GT(stress, 1e-3 * std::fabs(hmol(nvar, nvar)));
  compare(body + 1, nvar, true, "strains");
  compare(1, body, false, "translations and turns");
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
}

INSTANTIATE_TEST_SUITE_P(Cases, InducedCurvature,
                         ::testing::Values(Case{"four_ions_damped", four_ions(1.3), true},
                                           Case{"triatomics_dipoles_damped", triatomics(1, 1.4), false},
                                           Case{"triatomics_quadrupoles_undamped", triatomics(2, 0.0), false}),
                         [](const ::testing::TestParamInfo<Case>& case_info) { return std::string(case_info.param.name); });

// A relaxation at constant volume of four polarisable ions in their triclinic cell, damped:
// the minimiser is handed the gradient with the converged induced dipoles in place, and where
// it stops the central differences of the total energy (lattice plus induction) by every ion
// position vanish, against the size of the same differences at the start. A gradient that
// missed part of the induction would stop the ions where the differences are still of that
// part's size. The cations carry +1 and +0.6 and the anions −0.8 each, so that the fields at
// the relaxed sites do not vanish by symmetry (the relaxed crystal keeps an induction energy);
// the anions are half as polarisable as in the gradient table: point ions polarisable at full
// strength, each with the dipole of its own field, pull together without bound (the
// polarisation catastrophe of point polarisabilities) before the repulsion holds them.
Input relaxing_four_ions(double beta) {
  Input in = four_ions(beta);
  in.atoms[1].set = {0.6};
  for (std::size_t k : {2u, 3u}) in.atoms[k].set = {-0.8};
  for (double& a : in.atoms[2].alpha) a *= 0.5;
  return in;
}

class InducedRelaxation : public InducedGradient {
 protected:
  // Half the five-point central difference of the stationary total along variable V at the
  // structure REFERENCE: the gradient's scale. The crystal is put back at REFERENCE.
  double difference(LineReference& reference, int v) {
    FArray<double, 1> x(nvar);
    auto energy = [&](double d) {
      x.fill(0.0);
      x(v) = d;
      place_from(testsupport::model(), testsupport::settings(), reference, x.view(), 1.0, 0, 2, testsupport::coanis());
      return evaluate_here().stationary;
    };
    const double h = 2e-3;
    const double fd = (8.0 * (energy(h) - energy(-h)) - (energy(2 * h) - energy(-2 * h))) / (12.0 * h);
    place_from(testsupport::model(), testsupport::settings(), reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
    return 0.5 * fd;
  }
};

TEST_F(InducedRelaxation, StopsWhereTheDifferencesOfTheEnergyWithInductionVanish) {
  const Input in = relaxing_four_ions(1.3);
  // The size of the differences at the start.
  load_input(in);
  const int molecular_variables = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions;
  double start = 0.0;
  {
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    evaluate_here();
    for (int v = 1; v <= molecular_variables; ++v) start = std::max(start, std::fabs(difference(*reference, v)));
  }
  ASSERT_GT(start, 1e-4);

  load_input(in, "STAR VARN\nCONV\nMAXI 300\nENGO 1\nNOPR\nSTAR\n");
  ASSERT_EQ(run_.status, 0) << run_.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << run_.output;
  ASSERT_NE(run_.output.find("Induction energy converged to "), std::string::npos);
  // The relaxed pairs keep clear of the cut-offs by more than the differences' largest move.
  ASSERT_GT(clearance({in.rdma, in.cutoff}), 0.005);
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  ASSERT_LT(evaluate_here().induction, -1e-4);  // the relaxed ions are polarised
  for (int v = 1; v <= molecular_variables; ++v) {
    EXPECT_LT(std::fabs(difference(*reference, v)), 1e-4 * start) << "variable " << v;
  }
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
}

// The same relaxation with the second anion held fixed (FIX, label character 5 "F", a
// polarisable species of its own) at constant volume. The held anion stays part of the crystal:
// its pairs, the field at it and its induced dipole, which answers the free ions as every
// other dipole does. The relaxation ends at the minimum of the crystal with that anion in
// place: the central differences of the whole crystal's total energy (every ion polarised,
// lattice plus induction) by every free ion's position vanish against their size at the start,
// and the held anion has not moved. Leaving the held anion's sites out of the layout (its dipole
// unpolarised) stopped the free ions where the dipole it would have carried still pulls them.
TEST_F(InducedRelaxation, UnderFixAtConstantVolumeStopsAtTheConstrainedMinimum) {
  Input in = relaxing_four_ions(1.3);
  in.atoms[3].label = "CL_1F";
  in.atoms[3].alpha = in.atoms[2].alpha;
  load_input(in);
  const RelaxationVariables variables = relaxation_variables(testsupport::model(), true, false);
  ASSERT_TRUE(variables.any_held);
  int held_atom = 0;
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    if (testsupport::model().atom_records(a).label.substr(0, 5) == "CL_1F") held_atom = a;
  }
  ASSERT_GT(held_atom, 0);
  const auto held_at = testsupport::model().atom_records(held_atom).position;
  double start = 0.0;
  {
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    evaluate_here();
    for (int v = 1; v <= variables.body; ++v) {
      if (!variables.is_held(v)) start = std::max(start, std::fabs(difference(*reference, v)));
    }
  }
  ASSERT_GT(start, 1e-4);

  load_input(in, "STAR VARN\nCONV\nFIX\nMAXI 300\nENGO 1\nNOPR\nSTAR\n");
  ASSERT_EQ(run_.status, 0) << run_.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << run_.output;
  ASSERT_GT(clearance({in.rdma, in.cutoff}), 0.005);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(testsupport::model().atom_records(held_atom).position[static_cast<std::size_t>(c)], held_at[static_cast<std::size_t>(c)], 1e-12);
  }
  auto reference = std::make_unique<LineReference>();
  keep_structure(testsupport::model(), *reference, testsupport::coanis());
  evaluate_here();
  for (int v = 1; v <= variables.body; ++v) {
    if (variables.is_held(v)) continue;
    EXPECT_LT(std::fabs(difference(*reference, v)), 1e-4 * start) << "variable " << v;
  }
  place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
}

// A run whose induction diverges ends with the error of a polarisation catastrophe and status
// 1, and nothing is reported as converged: the rock-salt cell with the chloride's
// polarisability raised from 20 to 80 bohr³ (α/r³ near one for the chloride's neighbours, the
// dipoles feed each other without bound; the iteration once ran its 350 cycles and reported the
// run as converged to an energy beyond its print field). The curvature of the energy in the
// dipoles, checked as the stage starts, finds it before the iteration does. At 20 bohr³ the
// same run converges to a negative energy and ends normally.
TEST(InducedDivergence, PolarisationCatastropheInACrystalIsAnError) {
  struct Row {
    double alpha;
    bool diverges;
  } rows[] = {{20.0, false}, {80.0, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.alpha);
    const auto run = testsupport::run_directives(inductiontest::directives(rock_salt(1.5, r.alpha)) +
                                                 "STAR VARN\nCONV\nMAXI 0\nNOPR\nSTAR\nSTOP\n");
    const std::string& out = run.output;
    if (r.diverges) {
      EXPECT_TRUE(run.stopped);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(out.find("\n ERROR - polarisation catastrophe: the energy has no minimum in the induced dipoles."), std::string::npos)
          << out;
      EXPECT_EQ(out.find("converged to"), std::string::npos) << out;
      EXPECT_EQ(out.find("Intermolecular induction energy"), std::string::npos) << out;
    } else {
      EXPECT_FALSE(run.stopped) << out;
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      const std::size_t p = out.find("Induction energy converged to ");
      ASSERT_NE(p, std::string::npos) << out;
      EXPECT_LT(std::stod(out.substr(p + 30, 12)), 0.0);
    }
  }
  testsupport::reset_kalmort();
}

// The dipoles of one structure start the iteration at the next, and their first cycle there
// may give a positive energy: no catastrophe, as long as the iteration converges to a negative
// one. Rock salt with the chloride on its site, polarisable and damped, relaxed at constant
// pressure (the numerical second derivatives start each displaced structure from the dipoles of
// the one before; such a run once ended with the error of a polarisation catastrophe), and the
// same with its phonons. On the site no field polarises the chloride, so the relaxed crystal
// keeps its cubic symmetry: three acoustic zeros and a threefold optical frequency.
TEST(InducedDivergence, DipolesOfAnotherStructureStartingTheIterationAreNoCatastrophe) {
  testsupport::ScratchDir dir("induced_no_catastrophe");
  Input in = rock_salt(1.5);
  in.atoms[1].r = {0.5, 0.0, 0.0};
  for (const std::string route : {"VARN", "PROP"}) {
    SCOPED_TRACE(route);
    const auto run = testsupport::run_directives(inductiontest::directives(in) + "STAR " + route +
                                                 "\nCONP\nMAXI 30\nSTAR\nSTOP\n");
    const std::string& out = run.output;
    EXPECT_FALSE(run.stopped) << out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("Induction energy converged to "), std::string::npos) << out;
    if (std::string(route) == "PROP") {
      const std::string table = " Zone Centre Phonon Frequencies \n    THz               cm-1\n  --------          --------  \n";
      const std::size_t p = out.find(table);
      ASSERT_NE(p, std::string::npos) << out;
      std::istringstream rows(out.substr(p + table.size()));
      std::vector<double> thz;
      for (int i = 0; i < 6; ++i) {
        double f = 0.0, cm = 0.0;
        rows >> f >> cm;
        thz.push_back(f);
      }
      for (int i = 0; i < 3; ++i) EXPECT_EQ(thz[static_cast<std::size_t>(i)], 0.0) << i;
      EXPECT_GT(thz[3], 1.0);
      EXPECT_NEAR(thz[4], thz[3], 2e-4);
      EXPECT_NEAR(thz[5], thz[3], 2e-4);
    }
  }
  testsupport::reset_kalmort();
}

}  // namespace
