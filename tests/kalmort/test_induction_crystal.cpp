// Induction in periodic crystals with the program's own lattice sums: the induced dipoles and
// the induction energy of small crystals (charge-only free ions, a charge-only molecule built by
// a MOLE section, single-site molecules with multipoles up to the hexadecapole) against a
// self-consistent calculation written here with its own Ewald fields; the field the sums leave
// at every site against differences of the lattice energy by the dipoles (the field is that of
// the energy, with the SPLI taper on); induction damping as a short-range correction that never
// strengthens the field; the gradient handed to the minimiser against differences of the lattice
// energy plus the induction energy; the molecule-pair table after a large step; the note printed
// for a polarisable free ion.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "energy_fixture.hpp"
#include "induction_input.hpp"
#include "input/bonded_lists.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "input/molecule_geometry.hpp"
#include "relaxation/calculation_setup.hpp"
#include "molecule_fixture.hpp"
#include "multipole_oracle.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "support/side_by_side.hpp"
#include "program/directive_loop.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;

using V3 = std::array<double, 3>;
using M3 = std::array<V3, 3>;  // m[i][j]: row i, column j

constexpr double kPi = 3.14159265358979323846;
constexpr double kBohrA = 0.529177;           // Å per bohr in the polarisability conversion
constexpr double kBohrDamp = 0.5291772484779358;  // Å per bohr in the damping argument
constexpr int kAllTerms = 63;

using moltest::add;
using moltest::cross;
using moltest::dot;
using moltest::norm;
using moltest::sub;
V3 mul(const V3& a, double s) { return moltest::scale(a, s); }
V3 times(const M3& m, const V3& v) { return moltest::apply(m, v); }
M3 product(const M3& a, const M3& b) { return moltest::multiply(a, b); }
M3 transpose(const M3& m) {
  return {V3{m[0][0], m[1][0], m[2][0]}, V3{m[0][1], m[1][1], m[2][1]}, V3{m[0][2], m[1][2], m[2][2]}};
}
const M3 kIdentity{V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};

using inductiontest::Atom;
using inductiontest::Co2;
using inductiontest::co2_crystal;
using inductiontest::co2_sites;
using inductiontest::Input;
using inductiontest::directives;
using inductiontest::num;
using inductiontest::polarisable;

// Three free ions in a triclinic cell: a cation, a polarisable anion (anisotropic) and a
// polarisable neutral atom; each species one atom.
Input free_ions() {
  Input in;
  in.cell = {{{3.9, 0.0, 0.0}, {0.6, 3.7, 0.0}, {-0.4, 0.5, 4.1}}};
  in.atoms = {{"NA_1", {0.2, 0.3, 0.1}, 0, {1.0}, {}},
              {"CL_1", {2.1, 1.9, 2.2}, 0, {-1.0}, {22.0, 1.5, 18.0, -2.0, 0.8, 20.0}},
              {"AR_1", {1.1, 2.9, 3.3}, 0, {0.0}, {11.0, 0.0, 11.0, 0.0, 0.0, 11.0}}};
  in.rdma = 8.43;  // no site pair within 0.04 of it
  in.species = "NA 0.0 22.99\nCL 0.0 35.453\nAR 0.0 39.948\n";
  return in;
}

// One water-like molecule of point charges per triclinic cell, its axes from a MOLE section;
// every site its own species, all polarisable, the oxygen anisotropically.
Input charged_molecule() {
  Input in;
  in.unit = 1.0;
  in.cell = {{{4.6, 0.0, 0.0}, {0.7, 4.4, 0.0}, {-0.5, 0.6, 4.9}}};
  const V3 o{1.9, 2.1, 2.3};
  const V3 h1 = add(o, {0.757, 0.586, 0.0});
  const V3 h2 = add(o, {-0.757, 0.4, 0.38});
  in.atoms = {{"O_1", o, 1, {-0.8}, {9.0, 0.7, 7.0, -0.4, 0.3, 8.0}},
              {"H_1", h1, 1, {0.4}, {2.5, 0.0, 2.5, 0.0, 0.0, 2.5}},
              {"H_2", h2, 1, {0.4}, {3.0, 0.0, 3.0, 0.0, 0.0, 3.0}}};
  in.species = "O_ 0.0 15.999\nH_ 0.0 1.008\n";
  in.mole = "CUTM 3.0\nNNCU\nO_ H_ 1.1\nENDS\nMOLX 1\nX LINE O_1        H_1        1\nY PLAN O_1        H_1        1 H_2        1\nENDS\n";
  return in;
}

// Two single-site molecules with multipoles to the hexadecapole and to the octupole (local axes
// the crystal axes), and a polarisable free ion, in a triclinic cell; the multipole pair sum
// reaches two cell lengths.
Input multipolar_sites() {
  Input in;
  in.unit = 1.1;
  in.cell = {{{4.2, 0.0, 0.0}, {0.5, 4.0, 0.0}, {0.3, -0.6, 4.5}}};
  in.atoms = {{"OX_1", {0.4, 0.6, 0.3}, 1,
               {-0.3, 0.12, -0.07, 0.05, 0.35, -0.2, 0.15, 0.28, -0.11, 0.4, -0.3, 0.22, 0.1, -0.25, 0.18, 0.07,
                0.6, -0.35, 0.25, 0.3, -0.2, 0.15, -0.4, 0.1, 0.22},
               {14.0, 1.0, 12.0, -0.5, 0.9, 13.0}},
              {"OY_1", {2.3, 2.2, 2.6}, 2,
               {0.5, -0.09, 0.11, 0.06, -0.3, 0.25, -0.1, 0.2, 0.17, -0.35, 0.2, -0.15, 0.12, 0.3, -0.22, 0.1},
               {10.0, 0.0, 10.0, 0.0, 0.0, 10.0}},
              {"NA_1", {1.5, 3.4, 1.2}, 0, {-0.2}, {6.0, 0.0, 6.0, 0.0, 0.0, 6.0}}};
  in.rdma = 8.23;  // no site pair within 0.06 of it
  in.species = "OX 0.0 15.999\nOY 0.0 15.999\nNA 0.0 22.99\n";
  return in;
}

// ---------------------------------------------------------------------------------------------
// The independent calculation: sites with charges, crystal-frame dipoles and (for the pair sum)
// their rank-2 and rank-3 multipoles in the crystal axes; the gradient u = ∂E/∂μ of the
// electrostatic energy at every site (minus the field), by an Ewald sum converged far beyond the
// program's and a direct sum of the higher multipoles.

struct Source {
  V3 r;
  double q = 0.0;
  V3 mu{};
  std::vector<double> set;  // the full multipole set (for ranks 2 and 3), crystal-frame axes
};

// The potential of the rank-L components of SET at offset D, its axes the crystal axes: the real
// Racah-normalised solid harmonics of the kernel tests' oracle (multipole_oracle.hpp).
double rank_potential(const std::vector<double>& set, int l, const V3& d) {
  auto q = [&](int p) { return p <= static_cast<int>(set.size()) ? set[static_cast<std::size_t>(p - 1)] : 0.0; };
  return kalmort_test::rank_potential(q, l, kalmort_test::kIdentity, d);
}

// ∇ of the rank-2 and rank-3 potential of SET at D, by sixth-order central differences.
V3 higher_gradient(const std::vector<double>& set, const V3& d) {
  auto phi = [&](const V3& x) { return rank_potential(set, 2, x) + rank_potential(set, 3, x); };
  const double h = 2e-3 * norm(d);
  V3 g{};
  for (int a = 0; a < 3; ++a) {
    auto at = [&](double s) {
      V3 p = d;
      p[static_cast<std::size_t>(a)] += s * h;
      return phi(p);
    };
    g[static_cast<std::size_t>(a)] =
        (45.0 * (at(1) - at(-1)) - 9.0 * (at(2) - at(-2)) + (at(3) - at(-3))) / (60.0 * h);
  }
  return g;
}

using kalmort_test::tang_toennies;

struct Oracle {
  std::array<V3, 3> cell;
  std::vector<Source> sites;
  std::function<bool(int, int)> bonded;  // the pair (i, j) of one molecule at the zero translation
  double rdma = 0.0;                     // reach of the higher multipoles and the damping
  double damping = 0.0;                  // β of every pair (bohr⁻¹), 0: undamped
  double unit = 1.0;                     // lattice unit, Å

  double volume() const { return std::fabs(dot(cell[0], cross(cell[1], cell[2]))); }

  // Reciprocal vectors with the 2π.
  std::array<V3, 3> reciprocal() const {
    std::array<V3, 3> b;
    for (int k = 0; k < 3; ++k) b[static_cast<std::size_t>(k)] = mul(cross(cell[(k + 1) % 3], cell[(k + 2) % 3]), 2.0 * kPi / volume());
    return b;
  }
  // Translations along lattice vector k that reach REACH: the plane spacing is 2π/|b_k|.
  static int extent(double reach, const V3& v) { return static_cast<int>(reach * norm(v) / (2.0 * kPi)) + 2; }

  // VISIT(i, j, d, r, zero translation) for every site i, site j and translation T with
  // 0 < r = |d| <= REACH, d = r_i − r_j − T.
  template <typename Visit>
  void pairs_within(double reach, Visit&& visit) const {
    const auto b = reciprocal();
    const int k1 = extent(reach, b[0]), k2 = extent(reach, b[1]), k3 = extent(reach, b[2]);
    for (std::size_t i = 0; i < sites.size(); ++i)
      for (std::size_t j = 0; j < sites.size(); ++j)
        for (int t1 = -k1; t1 <= k1; ++t1)
          for (int t2 = -k2; t2 <= k2; ++t2)
            for (int t3 = -k3; t3 <= k3; ++t3) {
              V3 d = sub(sites[i].r, sites[j].r);
              for (int c = 0; c < 3; ++c) d[c] -= t1 * cell[0][c] + t2 * cell[1][c] + t3 * cell[2][c];
              const double r = norm(d);
              if (r < 1e-10 || r > reach) continue;
              visit(i, j, d, r, t1 == 0 && t2 == 0 && t3 == 0);
            }
  }

  // u at every site for the dipoles MU (crystal frame) added to the permanent ones.
  std::vector<V3> gradients(const std::vector<V3>& induced) const {
    const std::size_t n = sites.size();
    std::vector<V3> mu(n);
    for (std::size_t i = 0; i < n; ++i) mu[i] = add(sites[i].mu, induced[i]);
    std::vector<V3> u(n, V3{0, 0, 0});
    const double vol = volume();
    const double eta = std::sqrt(kPi) / std::cbrt(vol);
    const double rcut = 6.6 / eta, gcut = 13.2 * eta;
    const double c0 = 2.0 * eta / std::sqrt(kPi);
    const std::array<V3, 3> b = reciprocal();
    pairs_within(rcut, [&](std::size_t i, std::size_t j, const V3& d, double r, bool) {
      const double x = eta * r;
      const double e = std::erfc(x), g = c0 * std::exp(-x * x);
      const double b1 = -(e / r + g) / (r * r);
      const double b2 = (3.0 * e / r + g * (3.0 + 2.0 * x * x)) / (r * r * r * r);
      // ∇ of q B0 and of −B1 μ·d at the field point.
      u[i] = add(u[i], add(mul(d, sites[j].q * b1 - b2 * dot(mu[j], d)), mul(mu[j], -b1)));
    });
    const int m1 = extent(gcut, cell[0]), m2 = extent(gcut, cell[1]), m3 = extent(gcut, cell[2]);
    for (int h = -m1; h <= m1; ++h) {
      for (int k = -m2; k <= m2; ++k) {
        for (int l = -m3; l <= m3; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          V3 g{};
          for (int c = 0; c < 3; ++c) g[c] = h * b[0][c] + k * b[1][c] + l * b[2][c];
          const double g2 = dot(g, g);
          if (g2 > gcut * gcut) continue;
          double cs = 0.0, sn = 0.0;
          for (std::size_t j = 0; j < n; ++j) {
            const double ph = dot(g, sites[j].r), p = dot(g, mu[j]);
            cs += sites[j].q * std::cos(ph) - p * std::sin(ph);
            sn += sites[j].q * std::sin(ph) + p * std::cos(ph);
          }
          const double w = 4.0 * kPi / vol * std::exp(-g2 / (4.0 * eta * eta)) / g2;
          for (std::size_t i = 0; i < n; ++i) {
            const double ph = dot(g, sites[i].r);
            u[i] = add(u[i], mul(g, w * (sn * std::cos(ph) - cs * std::sin(ph))));
          }
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) u[i] = add(u[i], mul(mu[i], -4.0 * eta * eta * eta / (3.0 * std::sqrt(kPi))));
    // A molecule's own bonded pairs are no part of the energy: their bare fields come off.
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        if (i == j || !bonded(static_cast<int>(i), static_cast<int>(j))) continue;
        const V3 d = sub(sites[i].r, sites[j].r);
        const double r = norm(d);
        const V3 bare = add(mul(d, -sites[j].q / (r * r * r) - 3.0 * dot(mu[j], d) / std::pow(r, 5)), mul(mu[j], 1.0 / (r * r * r)));
        u[i] = sub(u[i], bare);
      }
    }
    // The pair sum's reach: the quadrupoles and octupoles, and the damping of the charges' and
    // dipoles' fields (f2 and f3 of the pair times their bare fields).
    if (rdma > 0.0) {
      pairs_within(rdma, [&](std::size_t i, std::size_t j, const V3& d, double r, bool zero_translation) {
        if (zero_translation && bonded(static_cast<int>(i), static_cast<int>(j))) return;
        if (sites[j].set.size() >= 9) u[i] = add(u[i], higher_gradient(sites[j].set, d));
        if (damping > 0.0) {
          const double t = damping * r * unit / kBohrDamp;
          const double w2 = tang_toennies(2, t) - 1.0, w3 = tang_toennies(3, t) - 1.0;
          const V3 charge = mul(d, -sites[j].q / (r * r * r));
          const V3 dipole = add(mul(mu[j], 1.0 / (r * r * r)), mul(d, -3.0 * dot(mu[j], d) / std::pow(r, 5)));
          u[i] = add(u[i], add(mul(charge, w2), mul(dipole, w3)));
        }
      });
    }
    return u;
  }

  // The smallest distance between a site pair and the pair sum's reach: differences of the energy
  // that carry a pair across it would see the step of the cut-off.
  double clearance() const {
    double best = 1e30;
    pairs_within(rdma + 1.0, [&](std::size_t, std::size_t, const V3&, double r, bool) { best = std::min(best, std::fabs(r - rdma)); });
    return best;
  }

  // The self-consistent induced dipoles by an exact linear solve: the field u(μ) = u0 + T μ is
  // linear in the induced dipoles, so T follows column by column from the fields of unit dipoles,
  // and μ = −α (u0 + T μ) is (I + α T) μ = −α u0, solved by Gaussian elimination with partial
  // pivoting. ALPHA: the crystal-frame polarisabilities (zero: not polarisable). Returns the
  // induction energy Σ u0·μ (u0 the permanent field) and the dipoles in INDUCED.
  double exact_solve(const std::vector<M3>& alpha, std::vector<V3>& induced) const {
    const std::size_t n = sites.size(), m = 3 * n;
    const std::vector<V3> zero(n, V3{0, 0, 0});
    const std::vector<V3> u0 = gradients(zero);
    // A = I + α T, b = −α u0, row 3i + a.
    std::vector<double> a(m * m, 0.0), b(m, 0.0);
    auto at = [&](std::size_t r, std::size_t c) -> double& { return a[r * m + c]; };
    for (std::size_t r = 0; r < m; ++r) at(r, r) = 1.0;
    for (std::size_t j = 0; j < n; ++j) {
      for (std::size_t c = 0; c < 3; ++c) {
        std::vector<V3> one = zero;
        one[j][c] = 1.0;
        const std::vector<V3> u = gradients(one);
        for (std::size_t i = 0; i < n; ++i) {
          const V3 column = sub(u[i], u0[i]);  // T(i·, jc)
          const V3 at_i = times(alpha[i], column);
          for (std::size_t r = 0; r < 3; ++r) at(3 * i + r, 3 * j + c) += at_i[r];
        }
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      const V3 rhs = times(alpha[i], u0[i]);
      for (std::size_t r = 0; r < 3; ++r) b[3 * i + r] = -rhs[r];
    }
    for (std::size_t k = 0; k < m; ++k) {
      std::size_t p = k;
      for (std::size_t r = k + 1; r < m; ++r) {
        if (std::fabs(at(r, k)) > std::fabs(at(p, k))) p = r;
      }
      for (std::size_t c = 0; c < m; ++c) std::swap(at(k, c), at(p, c));
      std::swap(b[k], b[p]);
      for (std::size_t r = k + 1; r < m; ++r) {
        const double f = at(r, k) / at(k, k);
        for (std::size_t c = k; c < m; ++c) at(r, c) -= f * at(k, c);
        b[r] -= f * b[k];
      }
    }
    std::vector<double> x(m, 0.0);
    for (std::size_t k = m; k-- > 0;) {
      double v = b[k];
      for (std::size_t c = k + 1; c < m; ++c) v -= at(k, c) * x[c];
      x[k] = v / at(k, k);
    }
    induced.assign(n, V3{0, 0, 0});
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t r = 0; r < 3; ++r) induced[i][r] = x[3 * i + r];
      s += dot(u0[i], induced[i]);
    }
    return s;
  }

  // The induction energies of the first two cycles of the iteration from no dipoles (Jacobi):
  // μ1 = −α u0 and μ2 = −α u(μ1), each against the permanent field u0.
  std::array<double, 2> first_two_cycles(const std::vector<M3>& alpha) const {
    const std::size_t n = sites.size();
    const std::vector<V3> u0 = gradients(std::vector<V3>(n, V3{0, 0, 0}));
    std::vector<V3> mu1(n);
    double s1 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      mu1[i] = mul(times(alpha[i], u0[i]), -1.0);
      s1 += dot(u0[i], mu1[i]);
    }
    const std::vector<V3> u1 = gradients(mu1);
    double s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) s2 -= dot(u0[i], times(alpha[i], u1[i]));
    return {s1, s2};
  }

  // The self-consistent induced dipoles μ_i = −α_i u_i for the crystal-frame polarisabilities
  // ALPHA (zero: not polarisable), and the induction energy Σ u0·μ (u0 the permanent field).
  double solve(const std::vector<M3>& alpha, std::vector<V3>& induced) const {
    const std::size_t n = sites.size();
    induced.assign(n, V3{0, 0, 0});
    const std::vector<V3> u0 = gradients(induced);
    for (int it = 0; it < 500; ++it) {
      const std::vector<V3> u = gradients(induced);
      double change = 0.0, size = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        const V3 next = mul(times(alpha[i], u[i]), -1.0);
        change = std::max(change, norm(sub(next, induced[i])));
        size = std::max(size, norm(next));
        induced[i] = next;
      }
      if (change <= 1e-15 * size) break;
    }
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) s += dot(u0[i], induced[i]);
    return s;
  }
};

// The local polarisability of an input atom in lattice units, rows and columns x, y, z.
M3 local_alpha(const Atom& a, double unit) {
  const double f = unit / kBohrA;
  const double c = 1.0 / (f * f * f);
  const auto& p = a.alpha;  // zz, xz, xx, yz, yx, yy
  return {V3{p[2] * c, p[4] * c, p[1] * c}, V3{p[4] * c, p[5] * c, p[3] * c}, V3{p[1] * c, p[3] * c, p[0] * c}};
}

// The axes of atom a's molecule as the program built them (columns = local axes), or the crystal
// axes for an atom without them.
M3 frame_of(int atom) {
  const int m = testsupport::model().atom_records(atom).molecule;
  if (ltrue(testsupport::model().atom_flags.free_ion(atom)) || m < 1 || m > testsupport::model().molecule_frames.highest_explicit) return kIdentity;
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = testsupport::model().molecule_frames.rotation(i + 1, j + 1, m);
  return r;
}

// The crystal-frame polarisability of every atom of IN, the CO₂ crystal O, from its geometry
// alone: α⊥ I + (α∥ − α⊥) ẑ ẑᵀ with ẑ the unit vector from the carbon of the atom's molecule to
// its first oxygen (the line, or the local z axis of a bent molecule), in lattice units (1 Å;
// the bohr of the POLZ conversion).
std::vector<M3> co2_alphas(const Co2& o, const Input& in) {
  std::array<V3, 3> cell;
  const std::array<V3, 6> r = co2_sites(o, cell);
  const double c = std::pow(kBohrA, 3);
  std::vector<M3> out;
  for (const Atom& atom : in.atoms) {
    const std::size_t m = static_cast<std::size_t>(atom.molecule - 1);
    const V3 z = mul(sub(r[3 * m + 1], r[3 * m]), 1.0 / norm(sub(r[3 * m + 1], r[3 * m])));
    M3 a{};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) a[i][j] = c * ((i == j ? o.transverse : 0.0) + (o.axial - o.transverse) * z[i] * z[j]);
    }
    out.push_back(a);
  }
  return out;
}

// The independent calculation of a crystal of point charges IN (each atom the charge of the first
// atom of its species), a molecule's own pairs left out: no program state is read.
Oracle charge_oracle(const Input& in) {
  Oracle o;
  o.cell = in.cell;
  for (const Atom& a : in.atoms) {
    Source s;
    s.r = a.r;
    for (const Atom& b : in.atoms) {
      if (b.label.substr(0, 10) == a.label.substr(0, 10)) {
        s.q = b.set.at(0);
        break;
      }
    }
    s.set = {s.q};
    o.sites.push_back(s);
  }
  std::vector<int> molecule;
  for (const Atom& a : in.atoms) molecule.push_back(a.molecule);
  o.bonded = [molecule](int i, int j) {
    return molecule[static_cast<std::size_t>(i)] > 0 && molecule[static_cast<std::size_t>(i)] == molecule[static_cast<std::size_t>(j)];
  };
  o.rdma = in.rdma;
  o.unit = in.unit;
  return o;
}

// ---------------------------------------------------------------------------------------------

class InductionCrystal : public energytest::EnergyTest {
 protected:
  void load_input(const Input& in, int relaxation_mode = 2) {
    input_ = in;
    run_ = testsupport::run_directives(directives(in) + "STOP\n");
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run_.output;
    if (!in.mole.empty()) {
      const auto mole = testsupport::capture(in.mole + "ENDS\n", [] { kalmort::mole_directive(testsupport::run_context()); });
      ASSERT_FALSE(mole.stopped) << mole.output;
    }
    testsupport::stage().itcntl.mode = relaxation_mode;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    if (ltrue(testsupport::model().mole_read) && testsupport::model().two_body_records > 0) list2 = testsupport::bonded_lists().twobody;
    replace_energy_evaluation(testsupport::stage(), nullptr);
  }

  // The induction iteration at the structure as it stands, with the program's sums; returns S.
  // GRAD holds the gradient of its last evaluation.
  double induce(int mode = 2) {
    EnergyOutputs out = outputs();
    FArray<double, 2> d1(1, 1), d2(1, 1);
    out.fcs = d1.view();
    out.fcm = d2.view();
    iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request(1, mode, kAllTerms), out, 0);
    return out.etot;
  }

  // The independent calculation of the crystal as loaded: sites by atom number, the permanent
  // dipoles turned by the program's axes, the bonded pairs those of one molecule.
  Oracle oracle() const {
    Oracle o;
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) o.cell[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = input_.cell[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
    const auto sets = species_sets();
    for (std::size_t i = 0; i < input_.atoms.size(); ++i) {
      const Atom& a = input_.atoms[i];
      Source s;
      s.r = a.r;
      s.set = sets[i];
      s.q = s.set[0];
      if (s.set.size() >= 4) s.mu = times(frame_of(static_cast<int>(i) + 1), {s.set[2], s.set[3], s.set[1]});
      o.sites.push_back(s);
    }
    std::vector<int> molecule;
    for (const Atom& a : input_.atoms) molecule.push_back(a.molecule);
    const bool mole = !input_.mole.empty();
    o.bonded = [molecule, mole](int i, int j) {
      return mole && molecule[static_cast<std::size_t>(i)] > 0 && molecule[static_cast<std::size_t>(i)] == molecule[static_cast<std::size_t>(j)];
    };
    o.rdma = input_.rdma;
    o.unit = input_.unit;
    return o;
  }

  // Each atom's multipole set in lattice units (a later atom of a species repeats the first):
  // the input gives rank l in e·bohr^l.
  std::vector<std::vector<double>> species_sets() const {
    std::vector<std::vector<double>> sets;
    const double per_bohr = input_.unit / kBohrA;
    for (const Atom& a : input_.atoms) {
      std::vector<double> s = a.set;
      for (const Atom& b : input_.atoms) {
        if (b.label.substr(0, 10) == a.label.substr(0, 10)) {
          s = b.set;
          break;
        }
      }
      for (std::size_t c = 1; c < s.size(); ++c) {
        const int l = static_cast<int>(std::sqrt(static_cast<double>(c)));  // component c + 1 has rank l
        s[c] /= std::pow(per_bohr, l);
      }
      sets.push_back(s);
    }
    return sets;
  }

  // The crystal-frame polarisabilities of the atoms (zero for those without).
  std::vector<M3> alphas() const {
    std::vector<M3> out;
    for (std::size_t i = 0; i < input_.atoms.size(); ++i) {
      const Atom& a = input_.atoms[i];
      M3 p{};
      if (polarisable(a)) {
        const M3 r = frame_of(static_cast<int>(i) + 1);
        p = product(product(r, local_alpha(a, input_.unit)), transpose(r));
      }
      out.push_back(p);
    }
    return out;
  }

  // The program's induced dipole of atom a in the crystal frame.
  V3 program_dipole(int atom) const {
    const auto& d = testsupport::stage().induced_moments.dipoles;
    const V3 loc{d(2, atom), d(3, atom), d(1, atom)};  // (Q11c, Q11s, Q10): x, y, z
    return times(frame_of(atom), loc);
  }

  Input input_;
};

// ---------------------------------------------------------------------------------------------

// The induced dipoles and the induction energy of three crystals against the self-consistent
// calculation with Ewald fields: every site polarised by the whole crystal (charges and dipoles
// of every other site and of its own images, a molecule's own pairs left out, the quadrupoles
// and octupoles of the pair sum), mutual induction included. The dipoles differ from the
// first-order ones, so the iteration that stops after the permanent field fails here.
TEST_F(InductionCrystal, InducedDipolesAndEnergyMatchASelfConsistentEwaldCalculation) {
  struct Case {
    const char* name;
    Input input;
  } cases[] = {{"charge-only free ions", free_ions()},
               {"a charge-only molecule of a MOLE section", charged_molecule()},
               {"single-site molecules with multipoles to rank 4", multipolar_sites()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_input(c.input);
    const Oracle o = oracle();
    std::vector<V3> induced;
    const double expected = o.solve(alphas(), induced);
    std::vector<V3> first;
    std::vector<V3> zero(induced.size(), V3{0, 0, 0});
    const std::vector<V3> u0 = o.gradients(zero);
    const auto a = alphas();
    double size = 0.0, mutual = 0.0;
    for (std::size_t i = 0; i < induced.size(); ++i) {
      size = std::max(size, norm(induced[i]));
      mutual = std::max(mutual, norm(add(induced[i], times(a[i], u0[i]))));
    }
    ASSERT_GT(size, 1e-3);
    ASSERT_GT(mutual, 1e-3 * size);  // mutual induction matters at this tolerance
    double s = induce();
    s = induce();  // a second call starts from the dipoles of the first and takes only the tight limit
    EXPECT_NEAR(s, expected, 1e-6 * std::fabs(expected));
    EXPECT_EQ(testsupport::stage().induced_moments.eeind, s);
    for (std::size_t i = 0; i < induced.size(); ++i) {
      if (!polarisable(c.input.atoms[i])) continue;
      const V3 mu = program_dipole(static_cast<int>(i) + 1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mu[static_cast<std::size_t>(k)], induced[i][static_cast<std::size_t>(k)], 1e-6 * size) << "atom " << i + 1;
    }
    testsupport::reset_kalmort();
  }
}

// Crystals of polarisable linear molecules whose symmetry-equivalent atoms share their labels, as
// VESTROMAL writes them: every atom carries the dipole induced by the field at its own site,
// across its molecule's line as well as along it, whatever the axes made up across the line. The
// P2₁/c crystal of two CO₂-like molecules related by the screw, with isotropic and with axially
// symmetric polarisabilities: one label set and per-molecule labels give one induction energy,
// that of the self-consistent calculation (exact linear solve) with the Ewald fields written
// here, whose dipoles the program's are; those dipoles have large components across the lines.
// Bent by 1e-3 rad (molecules no longer linear, their axes from a plane), the crystal's energy is
// again the independent one and differs from the straight crystal's by the little that bend
// makes.
TEST_F(InductionCrystal, AtomsOfLinearMoleculesKeepTheDipolesInducedAcrossTheirLines) {
  struct Row {
    const char* name;
    double axial, transverse;
  } rows[] = {{"isotropic", 9.0, 9.0}, {"axially symmetric", 14.0, 8.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    double energy[2] = {0.0, 0.0};
    for (int shared = 1; shared >= 0; --shared) {
      SCOPED_TRACE(shared == 1 ? "one label set" : "per-molecule labels");
      Co2 o;
      o.shared = shared == 1;
      o.axial = row.axial;
      o.transverse = row.transverse;
      const Input in = co2_crystal(o);
      load_input(in);
      std::vector<V3> induced;
      const double exact = oracle().exact_solve(co2_alphas(o, in), induced);
      induce();  // a single point, then from the dipoles it left
      energy[shared] = induce();
      EXPECT_NEAR(energy[shared], exact, 1e-9 * std::fabs(exact));
      double size = 0.0, along = 0.0, across = 0.0;
      for (const V3& m : induced) size = std::max(size, norm(m));
      for (std::size_t i = 0; i < induced.size(); ++i) {
        const int atom = static_cast<int>(i) + 1;
        const V3 mu = program_dipole(atom);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mu[static_cast<std::size_t>(k)], induced[i][static_cast<std::size_t>(k)], 1e-9 * size) << "atom " << atom;
        const V3 z = times(frame_of(atom), V3{0.0, 0.0, 1.0});  // the line
        along = std::max(along, std::fabs(dot(induced[i], z)));
        across = std::max(across, norm(sub(induced[i], mul(z, dot(induced[i], z)))));
      }
      EXPECT_GT(across, 0.5 * along);  // the field across the lines matters here
      testsupport::reset_kalmort();
    }
    EXPECT_NEAR(energy[1], energy[0], 1e-11 * std::fabs(energy[0]));

    Co2 bent;
    bent.axial = row.axial;
    bent.transverse = row.transverse;
    bent.bend = 1e-3;
    const Input in = co2_crystal(bent);
    load_input(in);
    std::vector<V3> induced;
    const double exact = oracle().exact_solve(co2_alphas(bent, in), induced);
    induce();
    const double s = induce();
    EXPECT_NEAR(s, exact, 1e-9 * std::fabs(exact));
    EXPECT_NEAR(s, energy[1], 2e-3 * std::fabs(energy[1]));
    EXPECT_NE(s, energy[1]);
    testsupport::reset_kalmort();
  }
}

// The axes across a linear molecule's line are made up, so its atoms take the part of their
// polarisability that is axially symmetric about the line: zz along it and the mean of xx and yy
// across it. The CO₂ crystal given polarisabilities with xx ≠ yy and off-diagonal components
// has the induction energy of the crystal given only that part (and the independent
// calculation's with it), and STAR says so for every such species; given the axial part alone it
// says nothing.
TEST_F(InductionCrystal, LinearMoleculeAtomsTakeThePolarisabilityAxialAboutTheLine) {
  Co2 o;
  o.axial = 14.0;
  o.transverse = 8.0;
  const Input axial = co2_crystal(o);
  Input skewed = axial;
  for (Atom& a : skewed.atoms) {
    if (inductiontest::polarisable(a)) a.alpha = {14.0, 0.7, 10.0, -0.4, 0.9, 6.0};  // zz, xz, xx, yz, yx, yy
  }
  const std::string note = " of a linear molecule: its polarisability is taken axially symmetric about the line\n"
                           "        (zz along it, the mean of xx and yy across it; the other components are left out)\n";
  double energy[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    load_input(k == 0 ? axial : skewed);
    const auto setup = testsupport::capture("", [] { check_molecules(testsupport::model(), testsupport::settings()); });
    for (const char* species : {"C_F1_1____", "O_F1_1____", "O_F2_1____"}) {
      const bool told = setup.output.find(std::string(" Note - species ") + species + note) != std::string::npos;
      EXPECT_EQ(told, k == 1) << species << "\n" << setup.output;
    }
    induce();
    energy[k] = induce();
    testsupport::reset_kalmort();
  }
  load_input(axial);
  std::vector<V3> induced;
  const double exact = oracle().exact_solve(co2_alphas(o, axial), induced);
  testsupport::reset_kalmort();
  EXPECT_NEAR(energy[0], exact, 1e-9 * std::fabs(exact));
  EXPECT_NEAR(energy[1], energy[0], 1e-12 * std::fabs(energy[0]));
}

// The iteration stops when the dipoles have converged. From no dipoles, its second cycle changes
// the energy by the interaction of the first-order dipoles, (α u0)ᵀ T (α u0): terms of both signs
// that cancel for some orientations while the dipoles are far from converged. The CO₂ crystal
// with per-molecule labels, molecule 1 turned about an axis to the angle where the independent
// calculation's first two cycles give one energy (found here by bisection): an iteration that
// stopped on the energy change alone would report the second cycle's energy, off by far more
// than the digits printed. The program's single point there is the exact solution's to 1e-9,
// after more than two cycles; so is every single point across a band of ±1e-4 rad about that
// angle and 2e-3 rad to either side (no jump where the change happens to vanish); and a second
// call, started from the dipoles of the first, again.
TEST_F(InductionCrystal, IterationStopsWhenTheDipolesHaveConverged) {
  const V3 axes[] = {V3{0.2, 1.0, 0.3}, V3{1.0, 0.0, 0.0}};
  for (const V3& axis : axes) {
    SCOPED_TRACE("turn about " + num(axis[0]) + " " + num(axis[1]) + " " + num(axis[2]));
    auto turned = [&](double angle) {
      Co2 o;
      o.shared = false;
      o.turn = angle;
      o.axis = axis;
      return o;
    };
    auto cycles_apart = [&](double angle) {
      const Co2 o = turned(angle);
      const Input in = co2_crystal(o);
      const std::array<double, 2> s = charge_oracle(in).first_two_cycles(co2_alphas(o, in));
      return s[1] - s[0];
    };
    // The first pair of angles 0.05 rad apart, going out from zero either way, across which the
    // change of the second cycle changes sign; then the angle between them where it vanishes.
    double lo = 0.0, hi = 0.0, at_lo = cycles_apart(0.0);
    bool found = false;
    for (int k = 1; k <= 31 && !found; ++k) {
      for (const double side : {1.0, -1.0}) {
        const double inner = side * 0.05 * (k - 1), outer = side * 0.05 * k;
        const double at_inner = cycles_apart(inner), at_outer = cycles_apart(outer);
        if ((at_inner < 0.0) != (at_outer < 0.0)) {
          lo = inner;
          hi = outer;
          at_lo = at_inner;
          found = true;
          break;
        }
      }
    }
    ASSERT_TRUE(found) << "no orientation where the second cycle leaves the energy as it is";
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      const double at = cycles_apart(mid);
      if ((at < 0.0) == (at_lo < 0.0)) {
        lo = mid;
        at_lo = at;
      } else {
        hi = mid;
      }
    }
    const double trap = 0.5 * (lo + hi);
    {
      const Co2 o = turned(trap);
      const Input in = co2_crystal(o);
      const Oracle oracle = charge_oracle(in);
      const std::array<double, 2> s = oracle.first_two_cycles(co2_alphas(o, in));
      std::vector<V3> induced;
      const double exact = oracle.exact_solve(co2_alphas(o, in), induced);
      ASSERT_NEAR(s[1], s[0], 1e-13);
      ASSERT_GT(std::fabs(s[1] - exact), 1e-3 * std::fabs(exact));  // stopping there is wrong
    }
    std::vector<double> angles;
    for (int k = -5; k <= 5; ++k) angles.push_back(trap + 2e-5 * k);
    angles.push_back(trap - 2e-3);
    angles.push_back(trap + 2e-3);
    for (const double angle : angles) {
      SCOPED_TRACE("angle " + num(angle));
      const Co2 o = turned(angle);
      const Input in = co2_crystal(o);
      std::vector<V3> induced;
      const double exact = charge_oracle(in).exact_solve(co2_alphas(o, in), induced);
      load_input(in);
      EnergyRequest printing = request(1, 2, kAllTerms);
      printing.print_ranges = true;
      double s = 0.0;
      const auto run = testsupport::capture("", [&] {
        EnergyOutputs out = outputs();
        FArray<double, 2> d1(1, 1), d2(1, 1);
        out.fcs = d1.view();
        out.fcm = d2.view();
        iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()),
                list2.view(), list3.view(), list4.view(), printing, out, 0);
        s = out.etot;
      });
      ASSERT_FALSE(run.stopped) << run.output;
      EXPECT_NEAR(s, exact, 1e-9 * std::fabs(exact));
      const std::size_t p = run.output.find(" kJ/mol with ");
      ASSERT_NE(p, std::string::npos) << run.output;
      EXPECT_GT(std::stoi(run.output.substr(p + 13, 3)), 2) << run.output;
      EXPECT_NEAR(induce(), exact, 1e-9 * std::fabs(exact));
      testsupport::reset_kalmort();
    }
  }
}

// The field the sums leave at every site (FSITE) is ∂E/∂μ of the lattice energy the driver sums:
// differences of the energy by each dipole component of a species (one atom each) against it,
// with the SPLI taper of the real-space and multipole sums on and every site carrying a dipole
// (the free ion's in the crystal axes). Charges and dipoles through the Ewald sum, quadrupoles and
// octupoles through the pair sum; a hexadecapole field would have no energy behind it.
TEST_F(InductionCrystal, FieldIsTheDerivativeOfTheEnergyByTheDipoles) {
  Input in = multipolar_sites();
  in.settings = "SPLI 1.5 2.0\n";
  load_input(in);
  ASSERT_TRUE(ltrue(testsupport::settings().cutoffs.taper));
  // Dipoles on every species, the free ion's among them.
  const double extra[3][3] = {{0.05, -0.03, 0.02}, {-0.04, 0.06, 0.01}, {0.03, 0.02, -0.05}};
  for (int s = 1; s <= 3; ++s)
    for (int k = 0; k < 3; ++k) testsupport::model().species_multipoles.components(2 + k, s) += extra[s - 1][k];
  evaluate(1, 2, kAllTerms);
  const FArray<double, 1> field = daux;
  const double h = 1e-4;
  double scale = 0.0;
  for (int k = 1; k <= 9; ++k) scale = std::max(scale, std::fabs(field(k)));
  ASSERT_GT(scale, 1e-2);
  for (int s = 1; s <= 3; ++s) {
    const int atom = testsupport::model().species_atoms(1, s);
    const M3 r = frame_of(atom);
    const V3 u{field(3 * atom - 2), field(3 * atom - 1), field(3 * atom)};
    const V3 local = times(transpose(r), u);  // x, y, z
    const int position[3] = {3, 4, 2};        // Q11c, Q11s, Q10
    for (int k = 0; k < 3; ++k) {
      auto energy = [&](double d) {
        testsupport::model().species_multipoles.components(position[k], s) += d;
        const double e = evaluate(0, 2, kAllTerms);
        testsupport::model().species_multipoles.components(position[k], s) -= d;
        return e;
      };
      // The energy is quadratic in the dipoles: the central difference is exact.
      const double derivative = (energy(h) - energy(-h)) / (2.0 * h);
      EXPECT_NEAR(2.0 * local[static_cast<std::size_t>(k)], derivative, 1e-7 * scale) << "species " << s << " component " << k;
    }
  }
}

// Induction damping weakens the charges' and dipoles' fields at short range only: the damped
// dipoles and energy match the independent calculation whose pair fields within the pair sum's
// reach carry the Tang–Toennies factors (order 2 for charges, 3 for dipoles); the induction
// energy is never larger in magnitude than without damping, and a damping so strong that every
// factor is 1 at the crystal's distances changes nothing.
TEST_F(InductionCrystal, DampingWeakensTheShortRangeFieldOnly) {
  auto run = [&](double beta, double& expected) {
    Input in = free_ions();
    if (beta > 0.0) {
      for (int m = 1; m <= 3; ++m) in.after_polz += "DIND " + std::to_string(m) + " " + num(beta) + "\n";
    }
    load_input(in);
    Oracle o = oracle();
    o.damping = beta;
    std::vector<V3> induced;
    expected = o.solve(alphas(), induced);
    induce();
    const double s = induce();
    double size = 0.0;
    for (const V3& m : induced) size = std::max(size, norm(m));
    for (std::size_t i = 0; i < induced.size(); ++i) {
      if (!polarisable(in.atoms[i])) continue;
      const V3 mu = program_dipole(static_cast<int>(i) + 1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mu[static_cast<std::size_t>(k)], induced[i][static_cast<std::size_t>(k)], 1e-6 * size);
    }
    testsupport::reset_kalmort();
    return s;
  };
  double e_plain = 0.0, e_damped = 0.0, e_stiff = 0.0;
  const double plain = run(0.0, e_plain);
  const double damped = run(1.3, e_damped);
  const double stiff = run(60.0, e_stiff);
  EXPECT_NEAR(damped, e_damped, 1e-6 * std::fabs(e_damped));
  EXPECT_LT(plain, 0.0);
  EXPECT_LT(damped, 0.0);
  EXPECT_LT(std::fabs(damped), std::fabs(plain));
  EXPECT_GT(std::fabs(plain - damped), 1e-3 * std::fabs(plain));  // the damping acts at this β
  EXPECT_NEAR(stiff, plain, 1e-6 * std::fabs(plain));
}

// The iteration adds its induced dipoles to sets of its own. An evaluation of the same crystal
// running at the same time on another thread, with the run's multipole sets, gets the energy and
// gradient of the permanent moments to the last bit, round after round; the iteration gets the
// induction energy it gets alone; and the run's sets are the same afterwards. An iteration that
// wrote its dipoles into the run's sets, even for a moment, would hand them to the other
// evaluation. With damping, the iteration's evaluations take the permanent sets as well.
TEST_F(InductionCrystal, EvaluationBesideTheIterationSeesOnlyThePermanentMoments) {
  struct Case {
    const char* name;
    Input input;
  } cases[] = {{"free ions, damped", free_ions()}, {"multipolar sites", multipolar_sites()}};
  cases[0].input.after_polz = "DIND 1 1.3\nDIND 2 1.3\nDIND 3 1.3\n";
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_input(c.input);
    const kalmort::Crystal crystal = run_crystal(testsupport::model(), testsupport::coanis());
    const auto before = std::make_unique<SpeciesComponents>(testsupport::model().species_multipoles.components);
    // Each iteration starts from no dipoles, so that every one makes the same evaluations.
    auto iteration = [&] {
      testsupport::stage().induced_moments.lindguess = shared::kFalse;
      for (int s = 1; s <= testsupport::model().basis_species_count; ++s)
        for (int k = 1; k <= 25; ++k) testsupport::stage().induced_moments.qind(k, s) = 0.0;
      EnergyOutputs out = outputs();
      FArray<double, 2> d1(1, 1), d2(1, 1);
      out.fcs = d1.view();
      out.fcm = d2.view();
      iterate(testsupport::stage().induced_moments, testsupport::settings(), crystal, list2.view(), list3.view(), list4.view(), request(1, 2, kAllTerms), out, 0);
      return out.etot;
    };
    // The other evaluation: a workspace and arrays of its own, the run's sets.
    auto workspace = std::make_unique<EvaluationWorkspace>();
    FArray<double, 2> fcs_b(1, 1), fcm_b(1, 1);
    FArray<double, 1> drec_b(lsite), grad_b(nvar), dsite_b(lsite), dpair_b(lsite), dextra_b(lsite), dsix_b(lsix),
        daux_b(lsite);
    EnergyRequest r = request(1, 2, kAllTerms);
    use_workspace(r, *workspace);
    r.settings = &testsupport::settings();
    ASSERT_FALSE(r.moments.induced());
    auto permanent = [&](std::vector<double>& gradient) {
      EnergyOutputs out{fcs_b.view(),    fcm_b.view(),  drec_b.view(), grad_b.view(), dsite_b.view(), dpair_b.view(),
                        dextra_b.view(), dsix_b.view(), daux_b.view(), lsite,          nvar,           lsix};
      frcnst(crystal, list2.view(), list3.view(), list4.view(), r, out);
      gradient.assign(dsite_b.data(), dsite_b.data() + lsite);
      return out.etot;
    };
    std::vector<double> gradient_alone;
    const double e_alone = permanent(gradient_alone);
    const double s_alone = iteration();
    ASSERT_LT(s_alone, 0.0);
    EXPECT_EQ(permanent(gradient_alone), e_alone);  // the iteration left the run's sets as they were

    struct Side {
      bool iterates = false;
      int rounds = 0, wrong = 0;
    } sides[2];
    sides[0].iterates = true;
    std::atomic<bool> iterating{true};
    auto work = [&](Side& side) {
      if (side.iterates) {
        for (; side.rounds < 3; ++side.rounds) {
          if (iteration() != s_alone) ++side.wrong;
        }
        iterating = false;
        return;
      }
      std::vector<double> gradient;
      // At least two rounds, and on until the iterations are done.
      while (side.rounds < 2 || iterating) {
        if (permanent(gradient) != e_alone || gradient != gradient_alone) ++side.wrong;
        ++side.rounds;
      }
    };
    testsupport::on_two_threads(work, sides[0], sides[1]);
    EXPECT_EQ(sides[0].wrong, 0);
    EXPECT_EQ(sides[1].wrong, 0) << "of " << sides[1].rounds << " rounds";
    for (int s = 1; s <= testsupport::model().basis_species_count; ++s)
      for (int k = 1; k <= 25; ++k) EXPECT_EQ(testsupport::model().species_multipoles.components(k, s), (*before)(k, s)) << s << " " << k;
    testsupport::reset_kalmort();
  }
}

// The gradient handed to the minimiser (the iteration's last evaluation, the converged dipoles in
// place) is half the derivative of the lattice energy plus the induction energy, each structure
// with its own converged iteration: translations, rotations and strains of the free-ion crystal
// (undamped and damped), the charged molecule and the multipolar sites; the crystal moved by the
// relaxation step. The iteration stops when the dipoles have settled to 1e-10 of their size:
// each induction energy may be off by some 1e-9 of itself, which the five-point weights carry
// into the difference.
TEST_F(InductionCrystal, InducedGradientIsTheDerivativeOfTheEnergyWithInduction) {
  struct Case {
    const char* name;
    Input input;
    double beta;
  } cases[] = {{"free ions", free_ions(), 0.0},
               {"free ions, damped", free_ions(), 1.3},
               {"charged molecule", charged_molecule(), 0.0},
               {"multipolar sites", multipolar_sites(), 0.0}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.beta > 0.0) {
      for (int m = 1; m <= 3; ++m) c.input.after_polz += "DIND " + std::to_string(m) + " " + num(c.beta) + "\n";
    }
    load_input(c.input);
    if (c.input.rdma > 0.0) {
      ASSERT_GT(oracle().clearance(), 0.03);  // no step carries a pair across it
    }
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    FArray<double, 1> x(nvar);
    auto total_at = [&](int v, double d, std::vector<double>* g) {
      x.fill(0.0);
      x(v) = d;
      place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, 0, 2, testsupport::coanis());
      const double s = induce();
      if (g) g->assign(grad.data(), grad.data() + nvar);
      return evaluate(0, 2, kAllTerms) + s;
    };
    std::vector<double> g;
    total_at(1, 0.0, nullptr);
    total_at(1, 0.0, &g);
    const double s_ref = std::fabs(testsupport::stage().induced_moments.eeind);
    double gscale = 0.0;
    for (double v : g) gscale = std::max(gscale, std::fabs(v));
    for (int v = 1; v <= nvar; ++v) {
      const double h = v > nm ? 1e-3 : 5e-3;
      const double fd = (8.0 * (total_at(v, h, nullptr) - total_at(v, -h, nullptr)) -
                         (total_at(v, 2 * h, nullptr) - total_at(v, -2 * h, nullptr))) /
                        (12.0 * h);
      const double noise = 18.0 * 1e-9 * s_ref / (12.0 * h);
      EXPECT_NEAR(g[static_cast<std::size_t>(v - 1)], 0.5 * fd, 1e-6 * gscale + noise) << "variable " << v;
    }
    place_from(testsupport::model(), testsupport::settings(), *reference, FArray<double, 1>(nvar).view(), 1.0, 0, 2, testsupport::coanis());
    testsupport::reset_kalmort();
  }
}

// ---------------------------------------------------------------------------------------------
// The molecule-pair table of the multipole pair sum follows the structure: after a step that
// moves molecules across the cut-off it is the table a fresh build gives, wherever the pair sum
// runs (induction, a cluster of charges and dipoles, higher multipoles in a line-search state).

struct PairTable {
  std::vector<int> first, last, translations;
  bool operator==(const PairTable&) const = default;
};

PairTable pair_table() {
  PairTable t;
  const int n = testsupport::model().molecule_counts.molecules;
  for (int a = 1; a <= n; ++a) {
    for (int b = 1; b <= n; ++b) {
      t.first.push_back(testsupport::model().molecule_pairs.first(a, b));
      t.last.push_back(testsupport::model().molecule_pairs.last(a, b));
      for (int e = testsupport::model().molecule_pairs.first(a, b); e <= testsupport::model().molecule_pairs.last(a, b); ++e)
        for (int k = 1; k <= 3; ++k) t.translations.push_back(testsupport::model().molecule_pairs.translation(k, e));
    }
  }
  return t;
}

TEST_F(InductionCrystal, MoleculePairTableFollowsALargeStep) {
  struct Case {
    const char* name;
    std::function<Input()> input;
    int state;
  } cases[] = {
      {"induction", [] { return free_ions(); }, 0},
      {"cluster of charges and dipoles, no induction",
       [] {
         Input in = free_ions();
         for (Atom& a : in.atoms) a.alpha = {};
         in.settings = "CLUS\n";
         return in;
       },
       0},
      {"higher multipoles, no induction, a line-search state",
       [] {
         Input in = multipolar_sites();
         for (Atom& a : in.atoms) a.alpha = {};
         return in;
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_input(c.input());
    const PairTable before = pair_table();
    auto reference = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *reference, testsupport::coanis());
    FArray<double, 1> x(nvar);
    x(4) = 0.9;  // the second molecule or ion moves by most of a lattice unit
    x(5) = -0.7;
    x(nm + 1) = 0.06;  // and the cell stretches
    x(nm + 6) = -0.05;
    place_from(testsupport::model(), testsupport::settings(), *reference, x.view(), 1.0, c.state, 2, testsupport::coanis());
    const PairTable after = pair_table();
    tblcnt(testsupport::model(), testsupport::settings());
    const PairTable fresh = pair_table();
    EXPECT_EQ(after, fresh);
    EXPECT_NE(before, fresh);  // the step changed which translations are within the cut-off
    testsupport::reset_kalmort();
  }
}

// A polarisable free ion is told what is used of it: its charge and its induced dipole; a species
// with multipoles above the charge and no molecule is still told that only its charge is used.
TEST_F(InductionCrystal, PolarisableFreeIonIsToldItsInducedDipoleIsUsed) {
  load_input(free_ions());
  const auto out = testsupport::capture("", [] { check_molecules(testsupport::model(), testsupport::settings()); });
  EXPECT_NE(out.output.find(" Note - species CL_1 is a polarisable free ion: its charge and the dipole induced on it (in the crystal axes) are used\n"),
            std::string::npos)
      << out.output;
  EXPECT_NE(out.output.find(" Note - species AR_1 is a polarisable free ion"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("only its charge is used"), std::string::npos) << out.output;
  EXPECT_EQ(out.output.find("NA_1"), std::string::npos) << out.output;
  testsupport::reset_kalmort();
  Input in = free_ions();
  for (Atom& a : in.atoms) a.alpha = {};
  in.atoms[2].set = {0.0, 0.1, 0.0, 0.0};  // an automatically numbered atom with a dipole
  load_input(in);
  const auto plain = testsupport::capture("", [] { check_molecules(testsupport::model(), testsupport::settings()); });
  EXPECT_NE(plain.output.find(" Warning - species AR_1 has multipoles above the charge but belongs to no molecule: only its charge is used\n"),
            std::string::npos)
      << plain.output;
}

}  // namespace

namespace {

// The number after TEXT on the line of OUTPUT that starts with it; NaN when there is none or it
// does not read as a number (a field of asterisks).
double printed_after(const std::string& output, const std::string& text) {
  const std::size_t at = output.find("\n" + text);
  if (at == std::string::npos) return std::nan("");
  const std::string rest = output.substr(at + 1 + text.size());
  char* end = nullptr;
  const double v = std::strtod(rest.c_str(), &end);
  return end == rest.c_str() ? std::nan("") : v;
}

// Ions of charges +2, -2, +1 and -1, every one polarisable (the chloride anisotropically), in a
// triclinic cell with a lattice unit of 1 Å: an induction energy far beyond -100 kJ/mol per
// formula unit. Both printed energies (first order and converged) are the self-consistent
// calculation's to the eight printed decimals, in kJ/mol, and no field of the lines is lost.
TEST_F(InductionCrystal, InductionEnergiesBeyondAHundredKilojoulesArePrintedInFull) {
  Input in;
  in.unit = 1.0;
  in.cell = {{{4.6, 0.0, 0.0}, {0.5, 4.4, 0.0}, {-0.3, 0.6, 4.8}}};
  in.atoms = {{"MG_1", {0.1, 0.2, 0.1}, 0, {2.0}, {1.0, 0.0, 1.0, 0.0, 0.0, 1.0}},
              {"O__1", {2.3, 2.1, 2.5}, 0, {-2.0}, {12.0, 0.0, 12.0, 0.0, 0.0, 12.0}},
              {"NA_1", {2.4, 0.3, 2.6}, 0, {1.0}, {1.0, 0.0, 1.0, 0.0, 0.0, 1.0}},
              {"CL_1", {0.4, 2.5, 0.2}, 0, {-1.0}, {18.0, 1.0, 16.0, 0.0, -1.0, 17.0}}};
  in.species = "MG 0.0 24.305\nO_ 0.0 15.999\nNA 0.0 22.99\nCL 0.0 35.453\n";
  load_input(in);
  const Oracle o = oracle();
  std::vector<V3> induced;
  const double converged = o.solve(alphas(), induced);
  // First order: the dipoles -P u0 of the permanent field against that field.
  const std::vector<V3> u0 = o.gradients(std::vector<V3>(in.atoms.size(), V3{0, 0, 0}));
  const auto a = alphas();
  double first = 0.0;
  for (std::size_t i = 0; i < u0.size(); ++i) first -= dot(u0[i], times(a[i], u0[i]));
  const double kj = 7.1998792 / in.unit * 96.484552;  // Z = 1
  ASSERT_LT(converged * kj, -100.0);
  ASSERT_LT(first * kj, -100.0);

  EnergyRequest printing = request(1, 2, kAllTerms);
  printing.print_ranges = true;
  const auto run = testsupport::capture("", [&] {
    EnergyOutputs out = outputs();
    FArray<double, 2> d1(1, 1), d2(1, 1);
    out.fcs = d1.view();
    out.fcm = d2.view();
    iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), printing, out, 0);
  });
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(run.output.find('*'), std::string::npos) << run.output;
  // Right to the last printed digit (half a unit of the eighth decimal), beyond a margin for the
  // sums' accuracy.
  EXPECT_NEAR(printed_after(run.output, "First-order induction energy "), first * kj, 1e-9 * std::fabs(first * kj) + 5e-9)
      << run.output;
  EXPECT_NEAR(printed_after(run.output, "Induction energy converged to "), converged * kj,
              1e-9 * std::fabs(converged * kj) + 5e-9)
      << run.output;
}

}  // namespace
