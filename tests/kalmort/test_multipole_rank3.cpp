// The kernels of charges with quadrupoles and octupoles and of dipoles with quadrupoles, taken
// together: class energies against an independent model of point multipoles in real
// geometries, every derivative in the 16 pair variables against differences, the mirror class
// of each kernel from its first class by exchanging the sites, the cancellation over the shells
// of a simple-cubic lattice, the cosine slots, and the induction field blocks against the damped
// gradient of the independent potential.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "multipole_oracle.hpp"

namespace {

using namespace kalmort_test;

// One kernel: class FIRST has the higher moment on site A, class SECOND (its mirror) on site B.
struct Rank3 {
  const char* name;
  double (*call)(KernelBatch&, int);
  int first, second;
  int rank;        // rank of the higher moment: 2 quadrupole, 3 octupole
  bool dipole;     // its partner is the other site's dipole (else the other site's charge)
  int damping;     // Tang–Toennies order of its field terms, 0: it writes none
  int la_first, lb_first;    // levels at which class FIRST alone is evaluated
};

const Rank3 kKernels[] = {
    {"chquad", call_chquad, 5, 6, 2, false, 4, 2, 0},
    {"diquad", call_diquad, 7, 8, 2, true, 0, 2, 1},
    {"octch", call_octch, 9, 10, 3, false, 5, 3, 0},
};

const struct {
  int lina, linb;
} kLinearFlags[] = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};

Site random_site(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Site s;
  for (double& q : s.q) q = u(rng);
  s.axes = random_frame(rng);
  return s;
}

// Energies of the two classes by the model, site A at the origin and site B at D: a charge in
// the potential of the other site's multipole of the kernel's rank, or the dipole μ in it,
// U = μ · ∇φ. Site A sees site B's multipoles at −D.
std::array<double, 2> model_energies(const Rank3& k, const Site& a, const Site& b, const Vec& d) {
  const Vec minus_d = scaled(d, -1.0);
  if (!k.dipole) return {b.q[0] * potential(a, k.rank, d), a.q[0] * potential(b, k.rank, minus_d)};
  const Vec grad_a = gradient([&](const Vec& x) { return potential(a, 2, x); }, d);
  const Vec grad_b = gradient([&](const Vec& x) { return potential(b, 2, x); }, minus_d);
  return {dot(dipole(b), grad_a), dot(dipole(a), grad_b)};
}

// Full multipole sets to the hexadecapole at level 4 on both sites: the quadrupole kernels act
// as at level 2 and the octupole kernel as at level 3, reading none of the higher components.
// A linear molecule keeps the axial components of its own site only.
TEST(Rank3Kernels, ClassesAreTheInteractionsOfPointMultipoles) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Rank3& k : kKernels) {
    for (const auto& f : kLinearFlags) {
      SCOPED_TRACE(testing::Message() << k.name << " linear A " << f.lina << " linear B " << f.linb);
      const int n = 5;
      KernelBatch b(n);
      b.la = b.lb = 4;
      b.lina = f.lina;
      b.linb = f.linb;
      const Site a = random_site(rng), s = random_site(rng);
      set_multipoles(b, a, s);
      const Site ma = f.lina ? axial_only(a) : a, mb = f.linb ? axial_only(s) : s;
      std::array<double, 2> expect{};
      std::vector<double> pair_energy;
      for (int l = 1; l <= n; ++l) {
        const Vec ra{u(rng), u(rng), u(rng)}, rb{u(rng) + 3.5, u(rng), u(rng)};
        b.set_geometry(l, ra, rb, a.axes, s.axes);
        const auto e = model_energies(k, ma, mb, {rb[0] - ra[0], rb[1] - ra[1], rb[2] - ra[2]});
        expect[0] += e[0];
        expect[1] += e[1];
        pair_energy.push_back(e[0] + e[1]);
      }
      b.clear_results();
      const double total = k.call(b, 0);
      const double tol = k.dipole ? 1e-9 : 1e-13;  // the dipole's model takes differences
      EXPECT_NEAR(b.contrb(k.first), expect[0], tol);
      EXPECT_NEAR(b.contrb(k.second), expect[1], tol);
      EXPECT_NEAR(total, expect[0] + expect[1], tol);
      for (int l = 1; l <= n; ++l) EXPECT_NEAR(b.v0(l), pair_energy[static_cast<std::size_t>(l - 1)], tol);
      for (int c = 1; c <= kClasses; ++c)
        if (c != k.first && c != k.second) {
          EXPECT_EQ(b.contrb(c), 0.0) << "class " << c;
        }
    }
  }
}

// The derivatives are those of the forms as written, in the 16 pair variables taken as
// independent: every GRAD and SEC entry against central differences, general and linear forms,
// and GRAD with the taper inside its window.
TEST_F(KernelTest, Rank3KernelDerivativesInThePairVariables) {
  std::mt19937 rng(5);
  unsigned seed = 100;
  for (const Rank3& k : kKernels) {
    for (const auto& f : kLinearFlags) {
      SCOPED_TRACE(testing::Message() << k.name << " linear A " << f.lina << " linear B " << f.linb);
      KernelBatch b(4);
      b.la = b.lb = 4;
      b.lina = f.lina;
      b.linb = f.linb;
      set_multipoles(b, random_site(rng), random_site(rng));
      testsupport::settings().cutoffs.taper = shared::kFalse;
      check_derivatives(b, k.call, random_vars(4, ++seed), 2);
      taper_window(1.8, 3.0);
      check_derivatives(b, k.call, random_vars(4, ++seed, 2.0, 2.9), 1);
    }
  }
}

// Exchanging the sites of a pair: e → −e (z_a ↔ −z_b), the sets, the levels, the linear flags
// and the cosines transposed. The mirror class of the exchanged pair is the first class of the
// original, exactly as polynomials, and every derivative follows the exchange of the variables.
int mirror_variable(int u) {
  if (u == 1) return 1;
  if (u <= 4) return u + 3;
  if (u <= 7) return u - 3;
  const int i = (u - 8) / 3 + 1, j = (u - 8) % 3 + 1;
  return 7 + 3 * (j - 1) + i;
}
double mirror_sign(int u) { return u >= 2 && u <= 7 ? -1.0 : 1.0; }

TEST(Rank3Kernels, MirrorClassIsTheFirstClassWithTheSitesExchanged) {
  std::mt19937 rng(8);
  for (const Rank3& k : kKernels) {
    for (const auto& f : kLinearFlags) {
      SCOPED_TRACE(testing::Message() << k.name << " linear A " << f.lina << " linear B " << f.linb);
      const auto vars = random_vars(4, 61);
      std::vector<PairVars> swapped = vars;
      for (std::size_t l = 0; l < vars.size(); ++l)
        for (int u = 1; u <= 16; ++u)
          swapped[l][static_cast<std::size_t>(mirror_variable(u) - 1)] =
              mirror_sign(u) * vars[l][static_cast<std::size_t>(u - 1)];
      const Site a = random_site(rng), s = random_site(rng);
      KernelBatch one(4), two(4);
      one.la = 4;  // both classes, at unequal levels
      one.lb = k.rank;
      two.la = one.lb;
      two.lb = one.la;
      one.lina = two.linb = f.lina;
      one.linb = two.lina = f.linb;
      set_multipoles(one, a, s);
      set_multipoles(two, s, a);
      const Results r1 = evaluate(one, k.call, vars, 2);
      const Results r2 = evaluate(two, k.call, swapped, 2);
      auto near = [](double x, double y) { return std::fabs(x - y) <= 1e-12 * (1.0 + std::fabs(y)); };
      EXPECT_NE(one.contrb(k.first), 0.0);
      EXPECT_NE(one.contrb(k.second), 0.0);
      EXPECT_PRED2(near, two.contrb(k.second), one.contrb(k.first));
      EXPECT_PRED2(near, two.contrb(k.first), one.contrb(k.second));
      for (std::size_t l = 0; l < vars.size(); ++l) {
        EXPECT_PRED2(near, r2.v0[l], r1.v0[l]);
        for (int u = 1; u <= 16; ++u) {
          const auto mu = static_cast<std::size_t>(mirror_variable(u) - 1);
          EXPECT_PRED2(near, r2.grad[l][mu], mirror_sign(u) * r1.grad[l][static_cast<std::size_t>(u - 1)])
              << "GRAD(" << u << ")";
          for (int w = u; w <= 16; ++w)
            EXPECT_PRED2(near, r2.sec[l][static_cast<std::size_t>(sec_index(mirror_variable(u), mirror_variable(w)) - 1)],
                         mirror_sign(u) * mirror_sign(w) * r1.sec[l][static_cast<std::size_t>(sec_index(u, w) - 1)])
                << "SEC(" << u << "," << w << ")";
        }
        // A's potential at B becomes B's potential at A.
        for (int slot = 1; slot <= 7; ++slot) {
          const auto ms = static_cast<std::size_t>(mirror_variable(slot) - 1);
          const auto s0 = static_cast<std::size_t>(slot - 1);
          EXPECT_PRED2(near, r2.field2[l][ms], mirror_sign(slot) * r1.field1[l][s0]);
          EXPECT_PRED2(near, r2.field1[l][ms], mirror_sign(slot) * r1.field2[l][s0]);
        }
      }
    }
  }
}

// Summed over a complete shell of a simple-cubic lattice every class of these kernels cancels:
// the rank-2 harmonics average to zero over a shell of cubic symmetry and the odd ones cancel
// between n and −n. Each member of the shell contributes, the sum does not.
TEST(Rank3Kernels, CompleteCubicShellsCancel) {
  std::mt19937 rng(12);
  const Site a = random_site(rng), s = random_site(rng);
  for (const Rank3& k : kKernels) {
    for (int mirror = 0; mirror < 2; ++mirror) {
      for (int shell : {1, 2, 3, 5, 6, 9, 14}) {
        SCOPED_TRACE(testing::Message() << k.name << " class " << (mirror ? k.second : k.first)
                                        << " shell " << shell);
        std::vector<Vec> points;
        for (int x = -4; x <= 4; ++x)
          for (int y = -4; y <= 4; ++y)
            for (int z = -4; z <= 4; ++z)
              if (x * x + y * y + z * z == shell) points.push_back({double(x), double(y), double(z)});
        const int n = static_cast<int>(points.size());
        KernelBatch b(n);
        b.la = mirror ? k.lb_first : k.la_first;
        b.lb = mirror ? k.la_first : k.lb_first;
        set_multipoles(b, a, s);
        for (int l = 1; l <= n; ++l)
          b.set_geometry(l, {0, 0, 0}, points[static_cast<std::size_t>(l - 1)], a.axes, s.axes);
        b.clear_results();
        const double total = k.call(b, 0);
        double largest = 0.0, smallest = 1e300;
        for (int l = 1; l <= n; ++l) {
          largest = std::max(largest, std::fabs(b.v0(l)));
          smallest = std::min(smallest, std::fabs(b.v0(l)));
        }
        EXPECT_GT(smallest, 1e-4 * largest);
        EXPECT_NEAR(total, 0.0, 1e-14 * n * largest);
        EXPECT_NEAR(b.contrb(mirror ? k.second : k.first), 0.0, 1e-14 * n * largest);
      }
    }
  }
}

// The charge–multipole kernels have no cosine terms: their cosine slots are never touched. The
// dipole–quadrupole forms are linear in the cosines: no second derivative between two cosines.
TEST(Rank3Kernels, CosineSlots) {
  std::mt19937 rng(3);
  const double sentinel = 7.5;
  for (const Rank3& k : kKernels) {
    SCOPED_TRACE(k.name);
    KernelBatch b(3);
    b.la = b.lb = 4;
    set_multipoles(b, random_site(rng), random_site(rng));
    const auto vars = random_vars(3, 19);
    for (int l = 1; l <= 3; ++l) b.set_vars(l, vars[static_cast<std::size_t>(l - 1)]);
    b.clear_results();
    b.grad.fill(sentinel);
    b.sec.fill(sentinel);
    k.call(b, 2);
    for (int l = 1; l <= 3; ++l) {
      bool cosine_gradient = false;
      for (int u = 8; u <= 16; ++u) {
        if (!k.dipole) {
          EXPECT_EQ(b.grad(u, l), sentinel) << "GRAD(" << u << ")";
        }
        if (b.grad(u, l) != sentinel) cosine_gradient = true;
      }
      EXPECT_EQ(cosine_gradient, k.dipole);
      for (int u = 1; u <= 16; ++u)
        for (int w = std::max(u, 8); w <= 16; ++w) {
          const double x = b.sec(sec_index(u, w), l);
          // untouched: every cosine slot of the charge kernels, cosine pairs of diquad
          const bool untouched = !k.dipole || u >= 8;
          EXPECT_EQ(x == sentinel, untouched) << "SEC(" << u << "," << w << ")";
        }
    }
  }
}

// The field blocks, turned into vectors as the chain rule turns them (slot 1 along the
// separation, the projection slots along the site's axes), are f·S times the gradient of the
// potential of one site's moment of the kernel's rank, at the other site, whatever the partner's
// charge (a dipole there meets the potential in the energy S·μ·∇φ: the slope of S has no part);
// f the Tang–Toennies factor of the kernel's order at the distance in bohr.
// The dipole–quadrupole kernel writes no fields.
TEST_F(KernelTest, Rank3FieldsAreDampedGradientsOfOneSitesPotential) {
  induction_damping(1.1, 0.6, 0.8);
  const double r1 = 1.8, r2 = 3.0;
  taper_window(r1, r2);
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Rank3& k : kKernels) {
    SCOPED_TRACE(k.name);
    const int n = 6;
    Site a = random_site(rng), s = random_site(rng);
    std::vector<Vec> sep;
    KernelBatch b(n);
    b.la = b.lb = 4;
    for (int l = 1; l <= n; ++l) {
      const Vec d = scaled(normalised({u(rng), u(rng), u(rng)}), 1.25 + 0.3 * l);  // 1.55 .. 3.05
      sep.push_back(d);
      b.set_geometry(l, {0, 0, 0}, d, a.axes, s.axes);
    }
    std::array<std::vector<std::array<double, 14>>, 2> blocks;
    for (int charged = 0; charged < 2; ++charged) {
      a.q[0] = charged ? 0.7 : 0.0;
      s.q[0] = charged ? -0.9 : 0.0;
      set_multipoles(b, a, s);
      b.clear_results();
      b.field.fill(0.0);
      k.call(b, 1);
      for (int l = 1; l <= n; ++l) {
        std::array<double, 14> fl{};
        for (int slot = 1; slot <= 7; ++slot) {
          fl[static_cast<std::size_t>(slot - 1)] = b.field(slot, l, 1);
          fl[static_cast<std::size_t>(slot + 6)] = b.field(slot, l, 2);
        }
        blocks[static_cast<std::size_t>(charged)].push_back(fl);
      }
      if (!charged && !k.dipole) {  // no energy without the partner's charge
        EXPECT_EQ(b.contrb(k.first), 0.0);
        EXPECT_EQ(b.contrb(k.second), 0.0);
      }
    }
    EXPECT_EQ(blocks[0], blocks[1]);  // the fields do not depend on the partner's charge
    for (int l = 1; l <= n; ++l) {
      const auto& fl = blocks[1][static_cast<std::size_t>(l - 1)];
      const Vec& d = sep[static_cast<std::size_t>(l - 1)];
      const double r = std::sqrt(dot(d, d));
      Vec at_b{}, at_a{};  // the blocks as gradients in the crystal frame
      for (int m = 0; m < 3; ++m) {
        at_b[m] = fl[0] * d[m];
        at_a[m] = fl[7] * d[m];
        for (int j = 0; j < 3; ++j) {
          at_b[m] += fl[static_cast<std::size_t>(1 + j)] * a.axes[j][m];
          at_a[m] += fl[static_cast<std::size_t>(11 + j)] * s.axes[j][m];
        }
      }
      for (int slot : {5, 6, 7}) EXPECT_EQ(fl[static_cast<std::size_t>(slot - 1)], 0.0);
      for (int slot : {2, 3, 4}) EXPECT_EQ(fl[static_cast<std::size_t>(slot + 6)], 0.0);
      Vec expect_b{}, expect_a{};
      if (k.damping > 0) {
        const double f = tang_toennies(k.damping, std::sqrt(1.1 * 0.6) * r * 0.8 / 0.5291772484779358);
        auto bare = [&](const Site& site) {
          return [&site, &k](const Vec& x) { return potential(site, k.rank, x); };
        };
        const double sr = taper(r, r1, r2);
        expect_b = scaled(gradient(bare(a), d), f * sr);
        expect_a = scaled(gradient(bare(s), scaled(d, -1.0)), -f * sr);  // B's potential, seen at −d
      }
      for (int m = 0; m < 3; ++m) {
        EXPECT_NEAR(at_b[m], expect_b[m], 1e-8 * (1.0 + std::fabs(expect_b[m]))) << "pair " << l;
        EXPECT_NEAR(at_a[m], expect_a[m], 1e-8 * (1.0 + std::fabs(expect_a[m]))) << "pair " << l;
      }
    }
  }
}

}  // namespace
