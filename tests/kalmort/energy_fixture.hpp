// tests/kalmort/energy_fixture.hpp — what the energy-driver tests share: small crystals read by
// the directive loop (up to, not including, STAR), the preparation of a calculation, one call
// of the energy driver at a chosen derivative order with the stage's procedures, a placement
// of the crystal from molecular variables (translations, rigid rotations, strains) for finite
// differences, and an independent brute-force lattice sum.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bonded/bonded_energy.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "farray.hpp"
#include "input/basis.hpp"
#include "input/lattice.hpp"
#include "relaxation/calculation_setup.hpp"
#include "lattice_sums/energy_driver.hpp"
#include "lattice_sums/reciprocal_sum.hpp"
#include "lattice_sums/scatter.hpp"
#include "potentials/potential_blocks.hpp"
#include "lattice_sums/site_matrix_completion.hpp"
#include "relaxation/stage.hpp"
#include "relaxation/stage_blocks.hpp"
#include "support/kalmort_run.hpp"

namespace energytest {

using namespace kalmort;

inline constexpr double kUnit = 1.5;            // lattice unit of the fixtures, Å
inline constexpr double kHalfCoulomb = 7.1998792;  // eV·Å: energy unit of the totals × L
inline constexpr int kShortRangeOnly = 2;       // term mask: repulsion–dispersion only
inline constexpr int kAllButEwald = 62;         // term mask of the non-ionic model

// ---------------------------------------------------------------------------------------------
// Crystals.

struct Site {
  std::string label;     // 15-character label field (species = first 10, potential = first 4)
  double x, y, z;        // Cartesian, lattice units
  int molecule = 0;      // 0: numbered automatically (a free ion)
};

struct Crystal {
  std::array<std::array<double, 3>, 3> cell;  // lattice vector k = cell[k], lattice units
  std::vector<Site> sites;
  double cutoff;          // repulsion–dispersion cut-off, lattice units (CUTO)
  std::string spli;       // an SPLI line, or empty
  std::string potentials; // the POTE blocks after SPEC
};

inline std::string fixed(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  if (std::string(b).find('.') == std::string::npos) return std::string(b) + ".0";
  return b;
}

inline std::string directives(const Crystal& c) {
  std::string s = "CUTO " + fixed(kUnit) + " " + fixed(c.cutoff) + "\nLATT\n";
  for (const auto& v : c.cell) s += fixed(v[0]) + " " + fixed(v[1]) + " " + fixed(v[2]) + "\n";
  s += "BASI\n";
  std::vector<std::string> seen;  // a species' later atoms repeat its multipoles (DUPL)
  for (const Site& a : c.sites) {
    std::string f = a.label;
    f.resize(16, ' ');
    s += f + fixed(a.x) + " " + fixed(a.y) + " " + fixed(a.z);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    const std::string species = f.substr(0, 10);
    bool repeat = false;
    for (const auto& k : seen) repeat = repeat || k == species;
    s += repeat ? "\nDUPL\n" : "\nLEVEL 0\n 0.0\n";
    seen.push_back(species);
  }
  s += "ENDS\n" + c.spli;
  s += "POTE\nSPEC\nAR 0.0 39.948\nKR 0.0 83.798\nNE 0.0 20.1797\nENDS\n" + c.potentials + "ENDS\nSTOP\n";
  return s;
}

// Potentials of the fixtures (eV and Å), as the POTE section and the brute-force sum see them.
struct Buck {
  double a, rho, c;
  double operator()(double r) const { return a * std::exp(-r / rho) - c / std::pow(r, 6); }
};
struct Lenn {
  double a, b;
  double operator()(double r) const { return a / std::pow(r, 12) - b / std::pow(r, 6); }
};

inline const Buck kArAr{1800.0, 0.30, 28.0};
inline const Buck kArArFar{1500.0, 0.31, 26.0};  // second range of the two-range form
inline const Lenn kArKr{1.2e5, 45.0};
inline const Buck kKrKr{2600.0, 0.33, 60.0};
inline const Lenn kNeAr{4.0e4, 20.0};
inline const Buck kNeNe{1000.0, 0.27, 8.0};
inline constexpr double kArArRangeEnd = 3.75;  // Å, end of the first AR–AR range

inline std::string buck_line(const Buck& p, double range) {
  return " " + fixed(p.a) + " " + fixed(p.rho) + " " + fixed(p.c) + " " + fixed(range) + "\n";
}
inline std::string lenn_line(const Lenn& p, double range) {
  return " " + fixed(p.a) + " " + fixed(p.b) + " " + fixed(range) + "\n";
}

// One range per species pair (NE–KR has no potential).
inline std::string single_range_potentials() {
  return "BUCK AR_1 AR_1\n" + buck_line(kArAr, 9.0) + "ENDS\n" + "LENN AR_1 KR_1 12 6\n" +
         lenn_line(kArKr, 9.0) + "ENDS\n" + "BUCK KR_1 KR_1\n" + buck_line(kKrKr, 9.0) + "ENDS\n" +
         "LENN NE_1 AR_1 12 6\n" + lenn_line(kNeAr, 9.0) + "ENDS\n" + "BUCK NE_1 NE_1\n" +
         buck_line(kNeNe, 9.0) + "ENDS\n";
}

// The same with AR–AR in two ranges, the second reaching the cut-off only through the stretch
// of the last range.
inline std::string two_range_potentials() {
  return "BUCK AR_1 AR_1\n" + buck_line(kArAr, kArArRangeEnd) + buck_line(kArArFar, 4.5) + "ENDS\n" +
         "LENN AR_1 KR_1 12 6\n" + lenn_line(kArKr, 9.0) + "ENDS\n" + "BUCK KR_1 KR_1\n" +
         buck_line(kKrKr, 9.0) + "ENDS\n" + "LENN NE_1 AR_1 12 6\n" + lenn_line(kNeAr, 9.0) +
         "ENDS\n" + "BUCK NE_1 NE_1\n" + buck_line(kNeNe, 9.0) + "ENDS\n";
}

// Taper window 3.19 .. 3.735 and cut-off 4.205 (lattice units): every pair distance of the
// fixture geometry stays at least 0.03 away from these radii, so finite differences never
// straddle a change of form.
inline constexpr double kCutoff = 3.19;
inline constexpr double kTaperEnd = 3.735;
inline constexpr double kTaperCutoff = 4.205;
inline std::string taper_line() {
  return "SPLI " + fixed((kTaperEnd - kCutoff) * kUnit) + " " + fixed((kTaperCutoff - kCutoff) * kUnit) + "\n";
}

// A triclinic cell with two AR–KR molecules and a NE ion (molecule numbers given), or the same
// five sites as free ions.
inline Crystal fixture_crystal(bool molecules, bool taper = true, bool two_ranges = false) {
  Crystal c;
  c.cell = {{{3.6, 0.0, 0.0}, {0.5, 3.4, 0.0}, {0.4, 0.7, 3.8}}};
  const int m1 = molecules ? 1 : 0;
  const int m2 = molecules ? 2 : 0;
  c.sites = {{"AR_1", 0.3, 0.4, 0.5, m1}, {"KR_1", 1.7, 1.2, 0.9, m1}, {"AR_1", 2.1, 2.3, 2.4, m2},
             {"KR_1", 0.9, 2.9, 3.1, m2}, {"NE_1", 2.6, 0.8, 2.0, 0}};
  c.cutoff = kCutoff;
  c.spli = taper ? taper_line() : "";
  c.potentials = two_ranges ? two_range_potentials() : single_range_potentials();
  return c;
}

// A neutral rock-salt crystal of Buckingham ions relaxed at constant pressure to a structure
// without forces or stress (the whole directive file, relaxation included).
inline std::string relaxed_rock_salt_directives() {
  return "CUTO 5.64 1.9\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 0.0\nCL_core         0.5 0.0 0.0\nLEVEL 0\n 0.0\nENDS\n"
         "NOIO\nZVAL 1\nDBAS 0\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 60.0 10.7\nENDS\nBUCK CL_c CL_c\n 3488.0 0.3078 80.0 10.7\nENDS\n"
         "BUCK NA_c NA_c\n 3488.0 0.3078 10.0 10.7\nENDS\nENDS\nSTAR VARN\nCONP\nMAXI 60\nNOPR\nSTAR\nSTOP\n";
}

// ---------------------------------------------------------------------------------------------
// Independent lattice sum: ½ Σ_i Σ_j Σ_T' V_ij(|r_j + T − r_i|) S(r) over every pair within the
// cut-off, in eV, from the crystal as the test describes it (not from the program's tables).

using PairPotential = std::function<double(const std::string&, const std::string&, double)>;

inline double taper_factor(double r, double start, double end) {
  if (r <= start) return 1.0;
  if (r >= end) return 0.0;
  const double t = (r - end) / (start - end);
  return 3.0 * t * t - 2.0 * t * t * t;
}

// Sites and cell in Å; cut-off and taper window in Å (no taper when end <= start).
inline double brute_force_energy(const std::array<std::array<double, 3>, 3>& cell,
                                 const std::vector<std::pair<std::string, std::array<double, 3>>>& sites,
                                 const PairPotential& v, double cutoff, double taper_start,
                                 double taper_end) {
  double e = 0.0;
  const int n = 6;  // translations up to ±6 cells along each axis reach far beyond the cut-off
  for (const auto& [li, pi] : sites) {
    for (const auto& [lj, pj] : sites) {
      for (int t1 = -n; t1 <= n; ++t1) {
        for (int t2 = -n; t2 <= n; ++t2) {
          for (int t3 = -n; t3 <= n; ++t3) {
            double d2 = 0.0;
            for (int k = 0; k < 3; ++k) {
              const double dk = pj[k] - pi[k] + t1 * cell[0][k] + t2 * cell[1][k] + t3 * cell[2][k];
              d2 += dk * dk;
            }
            if (d2 < 1e-12) continue;  // a site with itself
            const double r = std::sqrt(d2);
            if (r > cutoff) continue;
            const double s = taper_end > taper_start ? taper_factor(r, taper_start, taper_end) : 1.0;
            e += 0.5 * v(li, lj, r) * s;
          }
        }
      }
    }
  }
  return e;
}

// The fixture potentials by the first two label characters (NE–KR: none).
inline double fixture_pair(const std::string& a, const std::string& b, double r, bool two_ranges) {
  const std::string p = a.substr(0, 2) < b.substr(0, 2) ? a.substr(0, 2) + b.substr(0, 2) : b.substr(0, 2) + a.substr(0, 2);
  if (p == "ARAR") return two_ranges && r > kArArRangeEnd ? kArArFar(r) : kArAr(r);
  if (p == "ARKR") return kArKr(r);
  if (p == "KRKR") return kKrKr(r);
  if (p == "ARNE") return kNeAr(r);
  if (p == "NENE") return kNeNe(r);
  return 0.0;
}

// The place of least F in [LO, HI] (which must hold one minimum and no other), by golden
// sections until the interval is narrower than TOL.
inline double least_of(const std::function<double(double)>& f, double lo, double hi, double tol) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = f(x1), f2 = f(x2);
  while (hi - lo > tol) {
    if (f1 < f2) {
      hi = x2, x2 = x1, f2 = f1, x1 = hi - g * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2, x2 = lo + g * (hi - lo), f2 = f(x2);
    }
  }
  return 0.5 * (lo + hi);
}

// ∂²E/∂x_v∂x_w by central differences of ENERGY_AT(v, s_v, w, s_w), the energy with variable v
// moved by s_v and w by s_w: the five-point rule on the diagonal, the four-point cross rule off it.
inline double second_difference(const std::function<double(int, double, int, double)>& energy_at, int v, int w,
                                double hv, double hw) {
  if (v == w) {
    return (-energy_at(v, 2 * hv, v, 0) + 16 * energy_at(v, hv, v, 0) - 30 * energy_at(v, 0, v, 0) +
            16 * energy_at(v, -hv, v, 0) - energy_at(v, -2 * hv, v, 0)) /
           (12 * hv * hv);
  }
  return (energy_at(v, hv, w, hw) - energy_at(v, hv, w, -hw) - energy_at(v, -hv, w, hw) + energy_at(v, -hv, w, -hw)) /
         (4 * hv * hw);
}

// ---------------------------------------------------------------------------------------------
// Rotation by the vector θ (axis θ/|θ|, angle |θ|), the exponential map the stage uses.
inline std::array<std::array<double, 3>, 3> rotation(const std::array<double, 3>& th) {
  const double a = std::sqrt(th[0] * th[0] + th[1] * th[1] + th[2] * th[2]);
  std::array<std::array<double, 3>, 3> r{};
  const double c = std::cos(a);
  const double s = a > 0 ? std::sin(a) / a : 1.0;
  const double u = a > 1e-8 ? (1.0 - c) / (a * a) : 0.5;
  const double k[3][3] = {{0, -th[2], th[1]}, {th[2], 0, -th[0]}, {-th[1], th[0], 0}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double kk = 0.0;
      for (int l = 0; l < 3; ++l) kk += k[i][l] * k[l][j];
      r[i][j] = (i == j ? 1.0 : 0.0) + s * k[i][j] + u * kk;
    }
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// The fixture: a crystal read by the directive loop, the calculation prepared, and the arrays
// of one energy evaluation sized as the stage sizes them.

class EnergyTest : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }

  // Reads the crystal; relaxation mode 2 (cell varies) unless asked otherwise.
  void load(const Crystal& c, int relaxation_mode = 2) {
    crystal_ = c;
    run_ = testsupport::run_directives(directives(c));
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_EQ(run_.output.find("ERROR"), std::string::npos) << run_.output.substr(0, 1200);
    prepare_first_cycle(relaxation_mode);
  }

  // The stage as STAR leaves it for the first cycle of a calculation in RELAXATION_MODE (2: the
  // cell varies): the calculation prepared, the placements' reference taken and the arrays of
  // one evaluation sized.
  void prepare_first_cycle(int relaxation_mode) {
    testsupport::stage().itcntl.mode = relaxation_mode;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    remember_reference();
    size_arrays();
  }

  void size_arrays() {
    nsite = testsupport::model().basis_atoms;  // every site, held fixed or not
    nmol = testsupport::model().molecule_counts.molecules;
    nrot = testsupport::model().molecule_counts.molecules - testsupport::model().molecule_counts.free_ions;
    nm = 6 * nmol - 3 * testsupport::model().molecule_counts.free_ions;
    lsite = 3 * nsite + 6;
    nvar = nm + 6;
    lsix = 6 * nsite + 6;
    fcs.resize(lsite, lsite);
    fcm.resize(nvar, nvar);
    drec.resize(lsite);
    grad.resize(nvar);
    dsite.resize(lsite);
    dpair.resize(lsite);
    dextra.resize(lsite);
    dsix.resize(lsix);
    daux.resize(lsite);
    list2.resize(7, 1);
    list3.resize(9, 1);
    list4.resize(14, 1);
  }

  // The request of one evaluation with the stage's nine procedures; the atoms marked fixed held
  // under the FIX relaxation modes (itcntl word 3: 3 and 4).
  EnergyRequest request(int order, int mode, int iterm = kShortRangeOnly, int nocont = shared::kFalse,
                        int prtcyc = shared::kFalse) const {
    EnergyRequest r;
    r.order = order;
    r.mode = mode;
    r.terms = iterm;
    r.held_atoms = testsupport::stage().itcntl.mode >= 3;
    r.first_or_final = shared::ltrue(prtcyc);
    r.no_contacts = shared::ltrue(nocont);
    r.cycle = testsupport::stage().itcntl.cycle;
    r.matrix_print = testsupport::stage().varctl.varn_thousands;
    r.rigid_molecules = shared::ltrue(testsupport::stage().cstiff);
    r.replacement = &testsupport::stage().replacement_evaluation;
    r.model = &testsupport::model();  // the run's model, as the stage's requests carry it
    use_workspace(r, *testsupport::stage().workspace);
    r.settings = &testsupport::settings();
    return r;
  }

  // The record of the evaluations the fixture's requests hand down (the stage's workspace).
  EvaluationRecord& record() const { return testsupport::stage().workspace->record; }

  // The fixture's arrays as the outputs of an evaluation.
  EnergyOutputs outputs() {
    return EnergyOutputs{fcs.view(),    fcm.view(), drec.view(), grad.view(), dsite.view(), dpair.view(),
                         dextra.view(), dsix.view(), daux.view(), lsite,      nvar,         lsix};
  }

  // One call of the energy driver with the stage's nine procedures.
  double evaluate(int order, int mode, int iterm = kShortRangeOnly, int nocont = shared::kFalse,
                  int prtcyc = shared::kFalse) {
    EnergyOutputs out = outputs();
    frcnst(run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request(order, mode, iterm, nocont, prtcyc), out);
    return out.etot;
  }

  // Frames set by hand, as a MOLE section would leave them: each rotating molecule turns about
  // a point of its own (here its first site moved by a fixed offset, not its centre of mass),
  // with a turned local frame; the site offsets follow.
  void hand_set_frames() {
    const double offset[3] = {0.11, -0.23, 0.07};
    const auto frame = rotation({0.3, -0.5, 0.8});
    for (int m = 1; m <= nrot; ++m) {
      const int first = testsupport::model().molecule_lists.list(testsupport::model().molecule_lists.start(m) + 1);
      for (int c = 1; c <= 3; ++c) {
        testsupport::model().molecule_pairs.centre(c, m) = testsupport::model().atom_records(first).position[static_cast<std::size_t>(c - 1)] + offset[c - 1];
        for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(c, k, m) = frame[c - 1][k - 1];
      }
      for (int q = testsupport::model().molecule_lists.start(m) + 1; q <= testsupport::model().molecule_lists.start(m + 1); ++q) {
        const auto& p = testsupport::model().atom_records(testsupport::model().molecule_lists.list(q)).position;
        double rel[3];
        for (int c = 1; c <= 3; ++c) {
          rel[c - 1] = p[static_cast<std::size_t>(c - 1)] - testsupport::model().molecule_pairs.centre(c, m);
          testsupport::model().molecule_data.relative_position(c, q) = rel[c - 1];
        }
        for (int k = 1; k <= 3; ++k) {
          testsupport::model().molecule_data.local_position(k, q) = frame[0][k - 1] * rel[0] + frame[1][k - 1] * rel[1] + frame[2][k - 1] * rel[2];
        }
      }
    }
    remember_reference();
  }

  // The structure the placements start from.
  void remember_reference() {
    ref_cell_ = testsupport::model().lattice.vectors;
    ref_centre_.clear();
    for (int m = 1; m <= testsupport::model().molecule_counts.molecules; ++m) {
      ref_centre_.push_back({testsupport::model().molecule_pairs.centre(1, m), testsupport::model().molecule_pairs.centre(2, m), testsupport::model().molecule_pairs.centre(3, m)});
    }
    ref_rel_.clear();
    const int total = testsupport::model().molecule_lists.start(testsupport::model().molecule_counts.molecules + 1);
    for (int q = 1; q <= total; ++q) {
      ref_rel_.push_back({testsupport::model().molecule_data.relative_position(1, q), testsupport::model().molecule_data.relative_position(2, q),
                          testsupport::model().molecule_data.relative_position(3, q)});
    }
  }

  // Places the crystal at reference + X (molecular layout: translations of every molecule,
  // rotation vectors of the rotating ones, strains e1..e6) as the stage's step does: cell
  // vectors E·a_k, centres E·C + t, sites centre + R(θ)·ρ.
  void place(const std::vector<double>& x) {
    double e[3][3] = {{1.0 + x[nm], 0.5 * x[nm + 5], 0.5 * x[nm + 4]},
                      {0.5 * x[nm + 5], 1.0 + x[nm + 1], 0.5 * x[nm + 3]},
                      {0.5 * x[nm + 4], 0.5 * x[nm + 3], 1.0 + x[nm + 2]}};
    for (int k = 1; k <= 3; ++k) {
      for (int r = 1; r <= 3; ++r) {
        double v = 0.0;
        for (int c = 1; c <= 3; ++c) v += e[r - 1][c - 1] * ref_cell_(c, k);
        testsupport::model().lattice.vectors(r, k) = v;
      }
    }
    rcplat(testsupport::model(), testsupport::settings(), 0);
    for (int m = 1; m <= nmol; ++m) {
      std::array<double, 3> centre{};
      for (int r = 0; r < 3; ++r) {
        centre[r] = translations_follow_strain ? 0.0 : x[3 * (m - 1) + r];
        for (int c = 0; c < 3; ++c) {
          const double t = translations_follow_strain ? x[3 * (m - 1) + c] : 0.0;
          centre[r] += e[r][c] * (ref_centre_[m - 1][c] + t);
        }
        testsupport::model().molecule_pairs.centre(r + 1, m) = centre[r];
      }
      auto rot = rotation({0.0, 0.0, 0.0});
      if (m <= nrot) {
        const int b = 3 * nmol + 3 * (m - 1);
        rot = rotation({x[b], x[b + 1], x[b + 2]});
      }
      for (int q = testsupport::model().molecule_lists.start(m) + 1; q <= testsupport::model().molecule_lists.start(m + 1); ++q) {
        const auto& rho = ref_rel_[q - 1];
        auto& pos = testsupport::model().atom_records(testsupport::model().molecule_lists.list(q)).position;
        for (int r = 0; r < 3; ++r) {
          double v = 0.0;
          for (int c = 0; c < 3; ++c) v += rot[r][c] * rho[c];
          testsupport::model().molecule_data.relative_position(r + 1, q) = v;
          pos[r] = centre[r] + v;
        }
      }
    }
    catocr(testsupport::model());
  }

  // Energy of the crystal placed at reference + X (order 0).
  double energy_at(const std::vector<double>& x, int mode = 2, int iterm = kShortRangeOnly) {
    place(x);
    return evaluate(0, mode, iterm);
  }

  std::vector<double> zero() const { return std::vector<double>(static_cast<std::size_t>(nvar), 0.0); }

  // Step of variable v (1-based) for finite differences: strains are dimensionless and move
  // distant pairs most, so they get the smaller step.
  double step(int v) const { return v > nm ? 1e-4 : 3e-4; }

  // dE/dx_v by five-point central differences of the energy.
  double energy_derivative(int v, int mode = 2, int iterm = kShortRangeOnly) {
    const double h = step(v);
    auto at = [&](double s) {
      auto x = zero();
      x[static_cast<std::size_t>(v - 1)] = s;
      return energy_at(x, mode, iterm);
    };
    const double d = (-at(2 * h) + 8 * at(h) - 8 * at(-h) + at(-2 * h)) / (12 * h);
    place(zero());
    return d;
  }

  // d²E/dx_v dx_w by central differences of the energy.
  double energy_second_derivative(int v, int w, int mode = 2, int iterm = kShortRangeOnly) {
    const double hv = step(v);
    const double hw = step(w);
    auto at = [&](double sv, double sw) {
      auto x = zero();
      x[static_cast<std::size_t>(v - 1)] += sv;
      x[static_cast<std::size_t>(w - 1)] += sw;
      return energy_at(x, mode, iterm);
    };
    double d = 0.0;
    if (v == w) {
      d = (-at(2 * hv, 0) + 16 * at(hv, 0) - 30 * at(0, 0) + 16 * at(-hv, 0) - at(-2 * hv, 0)) / (12 * hv * hv);
    } else {
      d = (at(hv, hw) - at(hv, -hw) - at(-hv, hw) + at(-hv, -hw)) / (4 * hv * hw);
    }
    place(zero());
    return d;
  }

  // Crystal sites in Å with their labels, as the crystal now stands.
  std::vector<std::pair<std::string, std::array<double, 3>>> sites_in_angstrom() const {
    std::vector<std::pair<std::string, std::array<double, 3>>> s;
    for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
      const auto& p = testsupport::model().atom_records(a).position;
      s.push_back({testsupport::model().atom_records(a).label, {p[0] * kUnit, p[1] * kUnit, p[2] * kUnit}});
    }
    return s;
  }
  std::array<std::array<double, 3>, 3> cell_in_angstrom() const {
    std::array<std::array<double, 3>, 3> c{};
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) c[k][r] = testsupport::model().lattice.vectors(r + 1, k + 1) * kUnit;
    }
    return c;
  }

  // Translations taken in the strained frame (centre = E·(C + t)) instead of the stage's
  // centre = E·C + t: the convention of the site-layout site–strain entries.
  bool translations_follow_strain = false;

  Crystal crystal_;
  testsupport::Run run_;
  int nsite = 0, nmol = 0, nrot = 0, nm = 0, lsite = 0, nvar = 0, lsix = 0;
  FArray<double, 2> fcs, fcm;
  FArray<double, 1> drec, grad, dsite, dpair, dextra, dsix, daux;
  FArray<int, 2> list2, list3, list4;

 private:
  FTable<double, 3, 3> ref_cell_;
  std::vector<std::array<double, 3>> ref_centre_;
  std::vector<std::array<double, 3>> ref_rel_;
};

}  // namespace energytest
