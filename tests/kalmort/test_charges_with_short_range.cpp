// Species pairs that carry both a charge product and a short-range potential (Buckingham or
// Lennard-Jones): the real-space walk sums the screened Coulomb term and the potential of each
// pair in one step. The energy and gradient must be those of the batch procedure, which sums
// the two terms separately (a second-derivative evaluation always goes that way), on one
// thread and on three; the short-range energy must be the direct lattice sum of the potentials
// over every pair within the cut-off; and the gradient must be the derivative of the energy.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "support/all_loops_threaded.hpp"
#include "test_ewald_sum_fixture.hpp"

namespace {

using namespace ewaldtest;

// Potentials of the crystals (eV, Å), as the POTE blocks give them to the program and the
// direct sum below sees them.
struct Term {
  const char* a;
  const char* b;
  bool lennard_jones;
  double p1, p2, p3;  // Buckingham A, ρ, C; Lennard-Jones A, B (powers 12 and 6)
  double value(double r) const {
    if (lennard_jones) return p1 / std::pow(r, 12) - p2 / std::pow(r, 6);
    return p1 * std::exp(-r / p2) - p3 / std::pow(r, 6);
  }
};

// The free ions of the triclinic ionic crystal: NA–CL, CL–CL Buckingham, MG–CL Lennard-Jones;
// NA–NA, NA–MG and MG–MG carry charges alone.
const Term kIonTerms[] = {
    {"NA_1", "CL_1", false, 1254.0, 0.3078, 6.0},
    {"CL_1", "CL_1", false, 3488.0, 0.3078, 40.0},
    {"MG_1", "CL_1", true, 2.0e4, 30.0, 0.0},
};
// The rigid molecules of charges with a free ion (the molecular crystal without dipoles).
const Term kMoleculeTerms[] = {
    {"OX_1", "OX_1", false, 1200.0, 0.30, 12.0},
    {"OX_1", "CL_1", false, 900.0, 0.32, 8.0},
    {"NI_1", "CL_1", false, 700.0, 0.31, 4.0},
    {"HY_1", "CL_1", false, 300.0, 0.25, 2.0},
};

template <std::size_t N>
std::string pote_blocks(const Term (&terms)[N], double range) {
  std::string s;
  char line[160];
  for (const Term& t : terms) {
    if (t.lennard_jones) {
      std::snprintf(line, sizeof line, "LENN %s %s 12 6\n %.6f %.6f %.6f\nENDS\n", t.a, t.b, t.p1, t.p2, range);
    } else {
      std::snprintf(line, sizeof line, "BUCK %s %s\n %.6f %.6f %.6f %.6f\nENDS\n", t.a, t.b, t.p1, t.p2, t.p3, range);
    }
    s += line;
  }
  return s;
}

// ½ Σ_i Σ_j Σ_T V_ij(|r_j + T − r_i|) over every pair within CUT (Å) of the crystal as the test
// describes it, in eV.
template <std::size_t N>
double direct_sum(const IonCrystal& c, const Term (&terms)[N], double cut) {
  double e = 0.0;
  const int n = 6;
  for (const Site& si : c.sites) {
    for (const Site& sj : c.sites) {
      const Term* term = nullptr;
      for (const Term& t : terms) {
        const std::string a = si.label.substr(0, 4), b = sj.label.substr(0, 4);
        if ((a == std::string(t.a).substr(0, 4) && b == std::string(t.b).substr(0, 4)) ||
            (b == std::string(t.a).substr(0, 4) && a == std::string(t.b).substr(0, 4))) {
          term = &t;
        }
      }
      if (term == nullptr) continue;
      for (int t1 = -n; t1 <= n; ++t1) {
        for (int t2 = -n; t2 <= n; ++t2) {
          for (int t3 = -n; t3 <= n; ++t3) {
            const double p[3] = {sj.x - si.x, sj.y - si.y, sj.z - si.z};
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) {
              const double d = (p[k] + t1 * c.cell[0][k] + t2 * c.cell[1][k] + t3 * c.cell[2][k]) * c.unit;
              d2 += d * d;
            }
            if (d2 < 1e-12) continue;
            const double r = std::sqrt(d2);
            if (r <= cut) e += 0.5 * term->value(r);
          }
        }
      }
    }
  }
  return e;
}

IonCrystal ions(double cutoff) {
  IonCrystal c = ionic_crystal(1e10);
  c.cutoff = cutoff;
  c.potentials = pote_blocks(kIonTerms, cutoff * c.unit);
  return c;
}

IonCrystal molecules(double cutoff) {
  IonCrystal c = molecular_crystal(1e10);
  for (Site& s : c.sites) s.mu = {0.0, 0.0, 0.0};
  c.cutoff = cutoff;
  c.potentials = pote_blocks(kMoleculeTerms, cutoff * c.unit);
  return c;
}

class ChargesWithShortRange : public EwaldTest {
 protected:
  struct Result {
    double energy;
    std::vector<double> grad;
  };
  Result run(int order) {
    const double e = evaluate(order, 2, kEwaldAndShort);
    return {e, std::vector<double>(grad.data(), grad.data() + nvar)};
  }
};

struct Case {
  const char* name;
  bool molecular;
  double cutoff;       // repulsion–dispersion cut-off, lattice units
  bool beyond_ewald;   // the cut-off lies beyond the Ewald sum's real-space cut-off
};
const Case kCases[] = {
    {"free ions, cut-off inside the Ewald cut-off", false, 1.6, false},
    {"free ions, cut-off beyond the Ewald cut-off", false, 7.5, true},
    {"rigid molecules, cut-off inside the Ewald cut-off", true, 1.7, false},
    {"rigid molecules, cut-off beyond the Ewald cut-off", true, 7.5, true},
};

// The energy and the gradient (forces, torques, strain derivatives) of the one pass equal those
// of the separate terms of the batch procedure, on one thread and on three.
TEST_F(ChargesWithShortRange, OnePassEqualsTheSeparateTerms) {
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    load_crystal(c.molecular ? molecules(c.cutoff) : ions(c.cutoff));
    ASSERT_EQ(testsupport::settings().cutoffs.rd_cutoff > testsupport::settings().cutoffs.ewald_cutoff, c.beyond_ewald)
        << testsupport::settings().cutoffs.rd_cutoff << " " << testsupport::settings().cutoffs.ewald_cutoff;
    // Not at rest: every component of the gradient has a size.
    omp_set_num_threads(1);
    const Result separate = run(2);
    double big = 0.0;
    for (double g : separate.grad) big = std::max(big, std::fabs(g));
    ASSERT_GT(big, 1e-3);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      const Result one = run(1);
      EXPECT_NEAR(one.energy, separate.energy, 1e-13 * std::fabs(separate.energy));
      for (std::size_t k = 0; k < one.grad.size(); ++k) {
        EXPECT_NEAR(one.grad[k], separate.grad[k], 1e-12 * big) << "variable " << k + 1;
      }
      EXPECT_NEAR(run(0).energy, separate.energy, 1e-13 * std::fabs(separate.energy));
    }
    omp_set_num_threads(before);
    testsupport::reset_kalmort();
  }
}

// The short-range part of the energy (all terms less the Ewald sum alone) is the direct lattice
// sum of the potentials over every pair within the cut-off.
TEST_F(ChargesWithShortRange, ShortRangeEnergyIsTheDirectLatticeSum) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const IonCrystal crystal = c.molecular ? molecules(c.cutoff) : ions(c.cutoff);
    load_crystal(crystal);
    const double both = evaluate(1, 2, kEwaldAndShort);
    const double ewald_only = evaluate(1, 2, kEwaldOnly);
    const double expected = c.molecular ? direct_sum(crystal, kMoleculeTerms, c.cutoff * crystal.unit)
                                        : direct_sum(crystal, kIonTerms, c.cutoff * crystal.unit);
    ASSERT_GT(std::fabs(expected), 1e-3);
    // The totals are in units of e²/(8πε₀ L).
    EXPECT_NEAR((both - ewald_only) * energytest::kHalfCoulomb / crystal.unit, expected,
                1e-10 * std::fabs(expected));
    testsupport::reset_kalmort();
  }
}

// The gradient of the one pass is the derivative of its energy (central differences over every
// molecular variable, strains included). The short cut-offs only: with the far ones, pairs at
// the cut-off enter and leave the sum within the steps of the differences.
TEST_F(ChargesWithShortRange, GradientIsTheDerivativeOfTheEnergy) {
  for (const Case& c : {kCases[0], kCases[2]}) {
    SCOPED_TRACE(c.name);
    load_crystal(c.molecular ? molecules(c.cutoff) : ions(c.cutoff));
    testsupport::settings().symmetry_switches.symm_run = shared::kTrue;  // no pinning of the first molecule
    const Result r = run(1);
    double big = 0.0;
    for (double g : r.grad) big = std::max(big, std::fabs(g));
    for (int v = 1; v <= nvar; ++v) {
      SCOPED_TRACE(v);
      EXPECT_NEAR(r.grad[static_cast<std::size_t>(v - 1)], 0.5 * first_difference(v, 2, kEwaldAndShort), 1e-7 * big);
    }
    testsupport::reset_kalmort();
  }
}

}  // namespace

namespace {

// Species pairs that do not go by the charge route (short-range terms without the Ewald sum,
// or any term under a taper) go by the batch procedure; at derivative order 0 and 1 their
// batches are sent from every thread, each with buffers, site vectors, per-atom energies and
// real-space totals of its own, added in the order of the threads.
class SharedBatches : public ChargesWithShortRange {
 protected:
  Result run_terms(int order, int terms) {
    const double e = evaluate(order, 2, terms);
    return {e, std::vector<double>(grad.data(), grad.data() + nvar)};
  }
};

struct SharedCase {
  const char* name;
  bool molecular;
  int terms;
  const char* spli;  // a taper (which the charge route does not take), or none
};
const SharedCase kSharedCases[] = {
    {"free ions, short-range terms alone", false, energytest::kShortRangeOnly, ""},
    {"rigid molecules, short-range terms alone", true, energytest::kShortRangeOnly, ""},
    {"free ions, charges and short-range terms under a taper", false, kEwaldAndShort, "SPLI 1.0 2.0\n"},
    {"rigid molecules, charges and short-range terms under a taper", true, kEwaldAndShort, "SPLI 1.0 2.0\n"},
};

// On one thread and on three, the energy and the gradient equal those of the second-derivative
// evaluation (whose batches always go from the calling thread) to rounding.
TEST_F(SharedBatches, ThreeThreadsGiveWhatOneThreadGives) {
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  for (const SharedCase& c : kSharedCases) {
    SCOPED_TRACE(c.name);
    IonCrystal crystal = c.molecular ? molecules(1.7) : ions(1.6);
    crystal.spli = c.spli;
    load_crystal(crystal);
    ASSERT_EQ(shared::ltrue(testsupport::settings().cutoffs.taper), c.spli[0] != '\0');
    omp_set_num_threads(1);
    const Result serial = run_terms(2, c.terms);
    double big = 0.0;
    for (double g : serial.grad) big = std::max(big, std::fabs(g));
    ASSERT_GT(big, 1e-3);
    for (int threads : {1, 3}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      const Result shared = run_terms(1, c.terms);
      EXPECT_NEAR(shared.energy, serial.energy, 1e-13 * std::fabs(serial.energy));
      for (std::size_t k = 0; k < shared.grad.size(); ++k) {
        EXPECT_NEAR(shared.grad[k], serial.grad[k], 1e-12 * big) << "variable " << k + 1;
      }
      EXPECT_NEAR(run_terms(0, c.terms).energy, serial.energy, 1e-13 * std::fabs(serial.energy));
    }
    omp_set_num_threads(before);
    testsupport::reset_kalmort();
  }
}

// The short-range energy summed on three threads is the direct lattice sum of the potentials
// over every pair within the cut-off, at either cut-off.
TEST_F(SharedBatches, ShortRangeEnergyOnThreeThreadsIsTheDirectLatticeSum) {
  const int before = omp_get_max_threads();
  const testsupport::AllLoopsThreaded threaded;
  omp_set_num_threads(3);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const IonCrystal crystal = c.molecular ? molecules(c.cutoff) : ions(c.cutoff);
    load_crystal(crystal);
    const double expected = c.molecular ? direct_sum(crystal, kMoleculeTerms, c.cutoff * crystal.unit)
                                        : direct_sum(crystal, kIonTerms, c.cutoff * crystal.unit);
    ASSERT_GT(std::fabs(expected), 1e-3);
    for (int order : {0, 1}) {
      SCOPED_TRACE(order);
      const double e = evaluate(order, 2, energytest::kShortRangeOnly);
      EXPECT_NEAR(e * energytest::kHalfCoulomb / crystal.unit, expected, 1e-10 * std::fabs(expected));
    }
    testsupport::reset_kalmort();
  }
  omp_set_num_threads(before);
}

}  // namespace
