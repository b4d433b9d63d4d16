// With the cut-off taper on (SPLI) the energy of a pair is S(r)·V(r), and the analytic second
// derivatives must be those of that product, as the gradients are. At relaxed crystals (no
// forces, torques or stress) every block of the molecular matrix (translations, rotations,
// strains and their couplings) equals the central differences of the analytic gradient; the
// relaxed-ion elastic constants from the matrix equal the second differences of the energies of
// crystals relaxed at strained cells. A molecular crystal with charges, dipoles, quadrupoles,
// Buckingham sites and an anisotropic repulsion (the Ewald sum, and the multipole pair sum and
// short-range terms with pairs inside their taper windows), rock salt with Buckingham ions
// whose third neighbours lie inside the window, and a molecular crystal with moments up to the
// hexadecapole (every kernel of the pair sum up to a rank sum of 4), tapered and cut off plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "energy_fixture.hpp"
#include "input/bonded_lists.hpp"
#include "input/mole_section.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/properties.hpp"
#include "relaxation/stage_blocks.hpp"
#include "relaxation/step.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"
#include "support/polar_turn.hpp"
#include "site_distances.hpp"
#include "program/directive_loop.hpp"

namespace {

using namespace energytest;
using energytest::Crystal;  // the test description of a crystal, not the evaluated value
using Vec = std::array<double, 3>;

constexpr int kAllTerms = 63;
// The differences of the gradient move the crystal by up to twice 0.001 (Å, radians, strain),
// which moves a pair distance of 6 Å by at most 0.012 Å: no pair may lie closer than this to a
// taper window's end, where the curvature of the taper jumps.
constexpr double kClearance = 0.015;
// The stage's relaxation at constant pressure, to steps of 1e-9.
const char* const kTightly = "CONP\nLIMI 0.000000001\n";
// e²/4πε₀ (eV·Å) times the GPa in one eV/Å³ (the elementary charge in coulombs, exact, times
// 1e21): a strain second derivative in GPa.
constexpr double kGpaCoulomb = 14.3997584 * 160.2176634;

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.14f", v);
  return b;
}

// A crystal as the tests describe it, lattice unit 1 Å: the cell, the sites (species label,
// position, molecule number, 0 for a free ion), and what the directive file says besides.
struct Atom {
  std::string label;
  Vec r;
  int molecule = 0;
};
struct Model {
  std::array<Vec, 3> cell;
  std::vector<Atom> atoms;           // grouped by species, in the order KALMORT keeps them
  std::map<std::string, std::string> moments;  // species → its LEVEL block
  double cutoff = 0.0;               // repulsion–dispersion cut-off
  std::string accuracy = "ACCM 100000000000000.0\n";  // before BASI: cut-off terms far below the
                                                       // noise of the differences
  std::string settings;              // directives between BASI and POTE
  std::string pote;                  // the POTE section's body
  std::string mole;                  // the MOLE section's body, or empty
};

// The directive file up to the MOLE section.
std::string directives(const Model& m) {
  std::string s = "CUTO 1.0 " + number(m.cutoff) + "\n" + m.accuracy + "LATT\n";
  for (const Vec& v : m.cell) s += " " + number(v[0]) + " " + number(v[1]) + " " + number(v[2]) + "\n";
  s += "BASI\n";
  std::vector<std::string> seen;
  for (const Atom& a : m.atoms) {
    std::string f = a.label;
    f.resize(16, ' ');
    s += f + number(a.r[0]) + " " + number(a.r[1]) + " " + number(a.r[2]);
    if (a.molecule > 0) s += " " + std::to_string(a.molecule);
    const bool repeat = std::find(seen.begin(), seen.end(), a.label) != seen.end();
    s += repeat ? "\nDUPL\n" : "\n" + m.moments.at(a.label);
    seen.push_back(a.label);
  }
  return s + "ENDS\n" + m.settings + "POTE\n" + m.pote + "ENDS\n";
}
std::string mole_section(const Model& m) { return m.mole.empty() ? "" : "MOLE\n" + m.mole + "ENDS\n"; }

// A relaxation of the model (whole directive file).
std::string relaxation(const Model& m, const std::string& settings) {
  return directives(m) + mole_section(m) + "STAR VARN\n" + settings + "MAXI 400\nNOPR\nLIMG 0.0\nSTAR\nSTOP\n";
}

// The model with the cell and the sites as the program now holds them.
Model as_it_stands(const Model& m) {
  Model r = m;
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) r.cell[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)] = testsupport::model().lattice.vectors(c + 1, k + 1) * testsupport::model().lattice.unit;
  }
  EXPECT_EQ(testsupport::model().basis_atoms, static_cast<int>(m.atoms.size()));
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    Atom& x = r.atoms[static_cast<std::size_t>(a - 1)];
    EXPECT_EQ(testsupport::model().atom_records(a).label.substr(0, x.label.size()), x.label) << a;
    for (int c = 0; c < 3; ++c) x.r[static_cast<std::size_t>(c)] = testsupport::model().atom_records(a).position[static_cast<std::size_t>(c)] * testsupport::model().lattice.unit;
  }
  return r;
}

class TaperedMatrix : public EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("tapered_matrix"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }

  // Relaxes the model with the stage's SETTINGS and returns it as relaxed. With REPORTED, the
  // stage also forms the final properties, and the relaxed-ion stiffness it reports goes there.
  Model relax(const Model& m, const std::string& settings, FTable<double, 6, 6>* reported = nullptr) {
    std::string text = relaxation(m, settings);
    if (reported) text.erase(text.find("NOPR\n"), 5);
    const auto run = testsupport::run_directives(text);
    EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
    EXPECT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << testsupport::stage().cexit.outcome;
    if (reported) {
      EXPECT_TRUE(shared::ltrue(testsupport::stage().prop.stiffness_valid));
      // The stage gives the constants in the crystal's own frame, the rigid turn of the relaxed
      // cell taken back; the differences strain the relaxed cell as it stands, in its frame.
      const testsupport::Mat3 turn = testsupport::polar_rotation(testsupport::columns_of(testsupport::stage().start.vectors),
                                                                 testsupport::columns_of(testsupport::model().lattice.vectors));
      *reported = testsupport::stiffness_in_axes(testsupport::stage().prop.stiffness, testsupport::transposed(turn));
    }
    Model r = as_it_stands(m);
    testsupport::reset_kalmort();
    return r;
  }

  // Reads the model (its MOLE section apart, so that the energy driver receives the two-body
  // list the section builds) and prepares an evaluation.
  void read(const Model& m) {
    run_ = testsupport::run_directives(directives(m) + "STOP\n");
    ASSERT_FALSE(run_.stopped) << run_.output;
    ASSERT_EQ(run_.output.find("ERROR"), std::string::npos) << run_.output.substr(0, 4000);
    if (!m.mole.empty()) {
      const auto mole = testsupport::capture(m.mole + "ENDS\n", [] { kalmort::mole_directive(testsupport::run_context()); });
      ASSERT_FALSE(mole.stopped) << mole.output;
    }
    testsupport::stage().itcntl.mode = 2;
    testsupport::stage().itcntl.cycle = 1;
    prepare_calculation(testsupport::stage());
    size_arrays();
    if (shared::ltrue(testsupport::model().mole_read) && testsupport::model().two_body_records > 0) list2 = testsupport::bonded_lists().twobody;
  }

  // No pair lies within MARGIN of a taper window's ends (where the curvature of the taper jumps
  // and differences would straddle it), and some pairs lie inside the windows of the short-range
  // terms and (with MULTIPOLES) of the multipole pair sum, so that the taper and its derivatives
  // enter the sums.
  void expect_pairs_inside_and_clear_of_the_ends(double margin, bool multipoles) const {
    // (The screened Ewald terms have decayed to the accuracy asked for where their window
    // starts, 1e-14 here: their taper moves nothing that differences could see.)
    const double u = testsupport::model().lattice.unit;
    const std::array<std::array<double, 2>, 2> windows = {{{testsupport::settings().cutoffs.rd_taper_start * u, testsupport::settings().cutoffs.rd_taper_end * u},
                                                           {testsupport::model().molecule_pairs.taper_start * u, testsupport::model().molecule_pairs.taper_end * u}}};
    std::vector<double> d = site_pair_distances((std::max(windows[0][1], windows[1][1]) + 1.0) / u);
    for (double& r : d) r *= u;
    for (std::size_t w = 0; w < windows.size(); ++w) {
      const auto& win = windows[w];
      if (w == 1 && !multipoles) continue;
      int inside = 0;
      for (double r : d) {
        EXPECT_GT(std::min(std::fabs(r - win[0]), std::fabs(r - win[1])), margin) << "window " << w << " pair at " << r;
        if (r > win[0] && r < win[1]) ++inside;
      }
      EXPECT_GT(inside, 0) << "window " << w;
    }
  }

  // Without the taper: no pair lies within MARGIN·r of a plain cut-off r, where a pair that the
  // differences carry across would put its jump into them (a strain step of 0.001 moves a pair at
  // r by 0.001·r). The cut-offs: the repulsion–dispersion cut-off between sites; the multipole
  // radius between the centres of two molecules, which admits the pair of molecules into the
  // pair sum; and the reach of the pair sum between the sites of an admitted pair.
  void expect_pairs_clear_of_the_cutoffs(double margin) const {
    const double u = testsupport::model().lattice.unit;
    const double rd = testsupport::settings().cutoffs.rd_cutoff, centres = testsupport::model().molecule_pairs.multipole_cutoff, reach = testsupport::model().molecule_pairs.taper_end;
    const double rmax = std::max(rd, reach) + 0.5;
    const int nbas = testsupport::model().basis_atoms;
    const int n = 3;
    int admitted = 0;
    for (int i = 1; i <= nbas; ++i) {
      const int mi = testsupport::model().atom_records(i).molecule;
      for (int j = 1; j <= nbas; ++j) {
        const int mj = testsupport::model().atom_records(j).molecule;
        for (int t1 = -n; t1 <= n; ++t1) {
          for (int t2 = -n; t2 <= n; ++t2) {
            for (int t3 = -n; t3 <= n; ++t3) {
              if (mi == mj && t1 == 0 && t2 == 0 && t3 == 0) continue;  // one molecule
              double r2 = 0.0, c2 = 0.0;
              for (int c = 1; c <= 3; ++c) {
                const double t = t1 * testsupport::model().lattice.vectors(c, 1) + t2 * testsupport::model().lattice.vectors(c, 2) + t3 * testsupport::model().lattice.vectors(c, 3);
                const double x = testsupport::model().atom_records(j).position[static_cast<std::size_t>(c - 1)] -
                                 testsupport::model().atom_records(i).position[static_cast<std::size_t>(c - 1)] + t;
                const double y = testsupport::model().molecule_pairs.centre(c, mj) - testsupport::model().molecule_pairs.centre(c, mi) + t;
                r2 += x * x;
                c2 += y * y;
              }
              const double r = std::sqrt(r2), rc = std::sqrt(c2);
              if (r > rmax) continue;
              EXPECT_GT(std::fabs(r - rd), margin * rd) << "repulsion–dispersion cut-off, pair at " << r * u << " Å";
              EXPECT_GT(std::fabs(rc - centres), margin * centres) << "multipole radius, centres at " << rc * u << " Å";
              if (rc > centres) continue;
              ++admitted;
              EXPECT_GT(std::fabs(r - reach), margin * reach) << "pair-sum reach, pair at " << r * u << " Å";
            }
          }
        }
      }
    }
    EXPECT_GT(admitted, 0);
  }

  // The analytic matrix and central differences of the analytic gradient, block by block: each
  // entry within TOL of the largest entry of its block (of the whole matrix for a block that
  // vanishes by symmetry). The spring that holds the crystal's free translation on the first
  // molecule's three translations sits on both diagonals; those three entries are left out.
  void expect_blocks_match_differences(double tol) {
    evaluate(2, 2, kAllTerms);
    const FArray<double, 2> analytic = fcm;
    FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
    FArray<double, 2> hmol(nvar, nvar), gdiff(nvar, 9), symms(nvar, 1);
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), hmol.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
        wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2, kAllTerms, shared::kFalse,
        shared::kTrue), testsupport::coanis());
    const int nt = 3 * nmol;
    struct Range {
      const char* name;
      int first, last;
    };
    const Range ranges[] = {{"translation", 1, nt}, {"rotation", nt + 1, nm}, {"strain", nm + 1, nvar}};
    auto pinned = [](int i, int j) { return i == j && i <= 3; };
    double whole = 0.0;
    for (int j = 1; j <= nvar; ++j) {
      for (int i = 1; i <= nvar; ++i) {
        if (!pinned(i, j)) whole = std::max(whole, std::fabs(analytic(i, j)));
      }
    }
    ASSERT_GT(whole, 0.0);
    for (const Range& a : ranges) {
      for (const Range& b : ranges) {
        if (a.first > a.last || b.first > b.last || b.first < a.first) continue;
        double scale = 0.0;
        for (int i = a.first; i <= a.last; ++i) {
          for (int j = b.first; j <= b.last; ++j) {
            if (!pinned(i, j)) scale = std::max(scale, std::fabs(analytic(i, j)));
          }
        }
        SCOPED_TRACE(testing::Message() << a.name << "–" << b.name << " block, largest entry " << scale);
        scale = std::max(scale, 1e-3 * whole);
        for (int i = a.first; i <= a.last; ++i) {
          for (int j = b.first; j <= b.last; ++j) {
            if (pinned(i, j)) continue;
            EXPECT_NEAR(analytic(i, j), hmol(i, j), tol * scale) << i << " " << j;
          }
        }
      }
    }
  }

  // The energy (e²/4πε₀ per Å, counted as the energy driver counts it) of the crystal held in
  // BASE strained by E and relaxed in that cell: Newton steps on the translations and rotations
  // of the molecules, each placed by the stage's own step from the structure it starts from,
  // until the step is below 1e-12 (the relaxed energy then lies within 1e-20 of its minimum).
  double relaxed_energy(LineReference& base, const std::array<double, 6>& e) {
    FArray<double, 1> x(nvar);
    for (int k = 1; k <= 6; ++k) x(nm + k) = e[static_cast<std::size_t>(k - 1)];
    place_from(testsupport::model(), testsupport::settings(), base, x.view(), 1.0, 0, 2, testsupport::coanis());
    auto from = std::make_unique<LineReference>();
    for (int iteration = 0; iteration < 40; ++iteration) {
      evaluate(2, 2, kAllTerms);
      std::vector<double> h(static_cast<std::size_t>(nm * nm)), dx(static_cast<std::size_t>(nm));
      for (int i = 1; i <= nm; ++i) {
        dx[static_cast<std::size_t>(i - 1)] = -grad(i);
        for (int j = 1; j <= nm; ++j) h[static_cast<std::size_t>((i - 1) * nm + j - 1)] = fcm(i, j);
      }
      solve(h, dx, nm);
      double step = 0.0;
      for (double d : dx) step = std::max(step, std::fabs(d));
      if (step < 1e-12) break;
      x.fill(0.0);
      for (int i = 1; i <= nm; ++i) x(i) = dx[static_cast<std::size_t>(i - 1)];
      keep_structure(testsupport::model(), *from, testsupport::coanis());
      place_from(testsupport::model(), testsupport::settings(), *from, x.view(), 1.0, 0, 2, testsupport::coanis());
    }
    double force = 0.0;
    for (int i = 1; i <= nm; ++i) force = std::max(force, std::fabs(grad(i)));
    EXPECT_LT(force, 1e-10);
    return evaluate(0, 2, kAllTerms);
  }

  // C (GPa) of the crystal read in against C_ij = (1/V) ∂²E/∂e_i∂e_j of the energy relaxed at
  // every strain: second differences of relaxed energies at ±δ on the diagonal, and for the
  // COUPLINGS from the energies along the diagonal e_i = e_j, E(δ,δ) + E(−δ,−δ) − E(±δ,0) −
  // E(0,±δ) + 2E₀ = 2 δ² ∂²E/∂e_i∂e_j + O(δ⁴); each within TOL of the largest constant.
  void expect_stiffness_of_relaxed_energies(const FTable<double, 6, 6>& c, const std::vector<std::array<int, 2>>& couplings,
                                            double tol) {
    // The matrix counts each pair once, the energy twice.
    const double fc = 0.5 * kGpaCoulomb / (testsupport::model().lattice.volume * std::pow(testsupport::model().lattice.unit, 4));
    double largest = 0.0;
    for (int i = 1; i <= 6; ++i) {
      for (int j = 1; j <= 6; ++j) largest = std::max(largest, std::fabs(c(i, j)));
    }
    ASSERT_GT(largest, 0.0);
    auto base = std::make_unique<LineReference>();
    keep_structure(testsupport::model(), *base, testsupport::coanis());
    // Differences at δ = 5e-4 are off by δ²/12 of the fourth derivative, below 1e-5 of the
    // largest constant here (twice the step gives four times the error).
    const double delta = 5e-4;
    const double e0 = relaxed_energy(*base, {});
    std::array<std::array<double, 2>, 6> along{};  // E(+δ e_i), E(−δ e_i)
    for (int i = 1; i <= 6; ++i) {
      for (int side = 0; side < 2; ++side) {
        std::array<double, 6> e{};
        e[static_cast<std::size_t>(i - 1)] = side == 0 ? delta : -delta;
        along[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(side)] = relaxed_energy(*base, e);
      }
      const auto& a = along[static_cast<std::size_t>(i - 1)];
      const double d2 = (a[0] - 2.0 * e0 + a[1]) / (delta * delta);
      EXPECT_NEAR(c(i, i), fc * d2, tol * largest) << "C" << i << i;
    }
    for (const auto& p : couplings) {
      const int i = p[0], j = p[1];
      std::array<double, 6> up{}, down{};
      up[static_cast<std::size_t>(i - 1)] = up[static_cast<std::size_t>(j - 1)] = delta;
      down[static_cast<std::size_t>(i - 1)] = down[static_cast<std::size_t>(j - 1)] = -delta;
      const auto& ai = along[static_cast<std::size_t>(i - 1)];
      const auto& aj = along[static_cast<std::size_t>(j - 1)];
      const double d2 = (relaxed_energy(*base, up) + relaxed_energy(*base, down) - ai[0] - ai[1] - aj[0] - aj[1] +
                         2.0 * e0) /
                        (2.0 * delta * delta);
      EXPECT_NEAR(c(i, j), fc * d2, tol * largest) << "C" << i << j;
    }
  }

  // A x = b by Gaussian elimination with partial pivoting; A (N × N, row by row) is overwritten,
  // B becomes x.
  static void solve(std::vector<double>& a, std::vector<double>& b, int n) {
    auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(i * n + j)]; };
    for (int c = 0; c < n; ++c) {
      int p = c;
      for (int r = c + 1; r < n; ++r) {
        if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
      }
      for (int j = 0; j < n; ++j) std::swap(at(c, j), at(p, j));
      std::swap(b[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(p)]);
      for (int r = c + 1; r < n; ++r) {
        const double f = at(r, c) / at(c, c);
        for (int j = c; j < n; ++j) at(r, j) -= f * at(c, j);
        b[static_cast<std::size_t>(r)] -= f * b[static_cast<std::size_t>(c)];
      }
    }
    for (int r = n - 1; r >= 0; --r) {
      double v = b[static_cast<std::size_t>(r)];
      for (int j = r + 1; j < n; ++j) v -= at(r, j) * b[static_cast<std::size_t>(j)];
      b[static_cast<std::size_t>(r)] = v / at(r, r);
    }
  }

  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// ---------------------------------------------------------------------------------------------
// The crystals.

// Two bent XY₂ molecules in a triclinic cell without symmetry: charges, dipoles and
// quadrupoles on the sites (local axes: x along X→Y1, y in the molecular plane), Buckingham
// terms between all sites, and an anisotropic repulsion between X and Y1 that follows the axis
// frame of X. Multipoles of rank 2 take the pair sum up to 4.72 Å, the short-range terms reach
// 4.72 Å; SPLI 1.0 2.0 tapers both from there to 5.72 Å (and the screened Ewald terms from the
// real-space cut-off on). The geometry starts near the relaxed one; the radius 4.72 Å leaves
// every pair distance of the relaxed crystal at least 0.039 Å from the window's ends.
Model molecular_crystal() {
  Model m;
  m.cell = {{{4.8996, -0.7955, 0.1835}, {-0.3515, 5.1551, -0.4284}, {-0.2546, 0.1841, 6.0604}}};
  m.atoms = {{"XA_1", {1.10856, 1.02851, 1.61026}, 1},  {"XA_1", {3.48038, 3.25918, 4.20608}, 2},
             {"YA_1", {1.29059, 2.72008, 1.35441}, 1},  {"YA_1", {3.34983, 1.57168, 4.51474}, 2},
             {"YA_2", {-0.54297, 0.60411, 1.38150}, 1}, {"YA_2", {5.11806, 3.74068, 4.42095}, 2}};
  m.moments = {{"XA_1", "LEVEL 2\n 0.3\n 0.10 0.02 -0.03\n 0.30 -0.05 0.04 0.20 0.06\n"},
               {"YA_1", "LEVEL 2\n -0.15\n -0.03 0.05 0.01\n -0.2 0.03 0.01 0.1 -0.04\n"},
               {"YA_2", "LEVEL 1\n -0.15\n 0.02 -0.04 0.03\n"}};
  m.cutoff = 4.72;
  m.settings = "RDMA 4.72\nSPLI 1.0 2.0\nZVAL 2\n";
  m.pote = "SPEC\nXA 0.0 32.0\nYA 0.0 35.0\nENDS\n"
           "BUCK XA_1 XA_1\n 3000.0 0.30 60.0 9.0\nENDS\n"
           "BUCK XA_1 YA_1\n 2700.0 0.30 52.0 9.0\nANIS XA_1 YA_1\n 0 0 1 0 1 0.08\n 0 0 2 0 2 -0.05\nENDS\n"
           "BUCK XA_1 YA_2\n 2700.0 0.30 52.0 9.0\nENDS\n"
           "BUCK YA_1 YA_1\n 2500.0 0.30 45.0 9.0\nENDS\n"
           "BUCK YA_1 YA_2\n 2500.0 0.30 45.0 9.0\nENDS\n"
           "BUCK YA_2 YA_2\n 2500.0 0.30 45.0 9.0\nENDS\n";
  m.mole = "CUTM 2.5\nNNCU\nXA YA 2.0\nENDS\nMOLX 1\nX LINE XA_1       YA_1       1\n"
           "Y PLANE XA_1       YA_1       1 YA_2       1\nANIS\nXA_1\nZ LINE XA_1       YA_1       1\n"
           "X PLAN XA_1       YA_1       1 YA_2       1\nENDS\n";
  return m;
}

// Rock salt of ±1 ions with Buckingham terms, the short-range terms tapered from 4.5 Å to 5.5 Å
// (the third neighbours inside the window).
Model ionic_crystal() {
  Model m;
  const double h = 2.82;
  m.cell = {{{0.0, h, h}, {h, 0.0, h}, {h, h, 0.0}}};
  m.atoms = {{"NA_core", {0.0, 0.0, 0.0}, 0}, {"CL_core", {h, 0.0, 0.0}, 0}};
  m.moments = {{"NA_core", "LEVEL 0\n 1.0\n"}, {"CL_core", "LEVEL 0\n -1.0\n"}};
  m.cutoff = 4.5;
  m.settings = "SPLI 1.0 2.0\nZVAL 1\n";
  m.pote = "SPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\nBUCK NA_c CL_c\n 1254.0 0.3078 60.0 9.0\nENDS\n"
           "BUCK CL_c CL_c\n 3488.0 0.3078 80.0 9.0\nENDS\nBUCK NA_c NA_c\n 3488.0 0.3078 10.0 9.0\nENDS\n";
  return m;
}

// The bent molecules of molecular_crystal with moments up to rank 4 on X and Y1 and up to rank
// 3 on Y2 (local axes), so that the pair sum meets every kernel up to a rank sum of 4: charge–
// hexadecapole, dipole–octupole and quadrupole–quadrupole beside the lower ones. Tapered
// (SPLI 1.0 2.0) from 4.60 Å, where the relaxed crystal has no pair within 0.03 Å of either end
// of the window; or cut off plainly at 6.5 Å, the pair sum then reaching 6.5 Å and the longest
// molecule further, both clear of the relaxed crystal's pairs.
Model rank4_crystal(bool taper) {
  Model m = molecular_crystal();
  m.moments = {{"XA_1", "LEVEL 4\n 0.3\n 0.10 0.02 -0.03\n 0.30 -0.05 0.04 0.20 0.06\n"
                        " 0.2 -0.1 0.05 0.12 -0.07 0.03 0.09\n 0.4 0.1 -0.2 0.15 0.05 -0.1 0.08\n 0.12 -0.06\n"},
               {"YA_1", "LEVEL 4\n -0.15\n -0.03 0.05 0.01\n -0.2 0.03 0.01 0.1 -0.04\n"
                        " -0.1 0.05 0.02 -0.06 0.04 0.01 -0.03\n 0.25 -0.05 0.1 0.07 -0.02 0.06 -0.04\n 0.03 0.05\n"},
               {"YA_2", "LEVEL 3\n -0.15\n 0.02 -0.04 0.03\n 0.1 0.02 -0.03 0.05 0.01\n"
                        " 0.05 0.02 -0.01 0.03 0.0 0.01 0.02\n"}};
  m.cutoff = taper ? 4.60 : 6.5;
  m.settings = "RDMA " + number(m.cutoff) + "\n" + (taper ? "SPLI 1.0 2.0\n" : "") + "ZVAL 2\n";
  return m;
}

// ---------------------------------------------------------------------------------------------

TEST_F(TaperedMatrix, MolecularCrystalBlocksEqualDifferencesOfTheGradient) {
  const Model relaxed = relax(molecular_crystal(), kTightly);
  read(relaxed);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(nrot, 2);
  expect_pairs_inside_and_clear_of_the_ends(kClearance, true);
  expect_blocks_match_differences(1e-5);
}

TEST_F(TaperedMatrix, IonicCrystalBlocksEqualDifferencesOfTheGradient) {
  const Model relaxed = relax(ionic_crystal(), kTightly);
  read(relaxed);
  ASSERT_FALSE(HasFatalFailure());
  expect_pairs_inside_and_clear_of_the_ends(kClearance, false);
  expect_blocks_match_differences(1e-5);
}

// Moments up to the hexadecapole: every block of the relaxed crystal's matrix, the strain–strain
// and strain–translation and strain–rotation couplings of the higher-multipole sum among them,
// equals the differences of the gradient, with the pair sum and the short-range terms tapered
// and cut off plainly.
TEST_F(TaperedMatrix, HexadecapoleCrystalBlocksEqualDifferencesOfTheGradient) {
  for (bool taper : {true, false}) {
    SCOPED_TRACE(taper ? "tapered" : "plain cut-offs");
    const Model relaxed = relax(rank4_crystal(taper), kTightly);
    read(relaxed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(nrot, 2);
    int highest = 0;
    for (int k = 1; k <= testsupport::model().basis_species_count; ++k) highest = std::max(highest, testsupport::model().species_multipoles.level(k));
    ASSERT_EQ(highest, 4);
    if (taper) {
      expect_pairs_inside_and_clear_of_the_ends(kClearance, true);
    } else {
      expect_pairs_clear_of_the_cutoffs(2.5e-3);
    }
    expect_blocks_match_differences(1e-6);
    testsupport::reset_kalmort();
  }
}

// C_ij = (1/V) ∂²E/∂e_i∂e_j of the energy relaxed at every strain: the stiffness of the relaxed
// molecular crystal from its matrix (the strain block less what the molecules relax away)
// against second differences of relaxed energies at ±δ, on the diagonal, and for two couplings
// from the energies along the diagonal e_i = e_j, E(δ,δ) + E(−δ,−δ) − E(±δ,0) − E(0,±δ) + 2E₀
// = 2 δ² ∂²E/∂e_i∂e_j + O(δ⁴).
TEST_F(TaperedMatrix, RelaxedIonElasticConstantsEqualSecondDifferencesOfRelaxedEnergies) {
  const Model relaxed = relax(molecular_crystal(), kTightly);
  read(relaxed);
  ASSERT_FALSE(HasFatalFailure());
  evaluate(2, 2, kAllTerms);
  FTable<double, 6, 6> c;
  RelaxationCorrection correction;  // the internal-relaxation part, not checked here
  relaxed_stiffness(testsupport::model(), fcm.view(), nvar, true, c, correction);
  // The matrix counts each pair once, the energy twice.
  const double fc = 0.5 * kGpaCoulomb / (testsupport::model().lattice.volume * std::pow(testsupport::model().lattice.unit, 4));
  double largest = 0.0, relaxation = 0.0;
  for (int i = 1; i <= 6; ++i) {
    relaxation = std::max(relaxation, std::fabs(c(i, i) - fc * 2.0 * fcm(nm + i, nm + i)));
    for (int j = 1; j <= 6; ++j) largest = std::max(largest, std::fabs(c(i, j)));
  }
  // The molecules' relaxation takes a real part of the clamped strain block away.
  EXPECT_GT(relaxation, 0.05 * largest);
  expect_stiffness_of_relaxed_energies(c, {{1, 2}, {3, 5}}, 3e-5);
}

// The same for the moments up to the hexadecapole, tapered and cut off plainly, with the Ewald
// sum converged far below the differences: here the stiffness is the one the stage reports at
// the end of its relaxation, from its final second derivatives, so the strain second
// derivatives of the higher-multipole pair sum (strain–strain and the strain couplings of the
// translations and rotations that the relaxation takes away) are checked against energies
// alone. C24 and C16, small beside the largest constant, are among the couplings.
TEST_F(TaperedMatrix, HexadecapoleCrystalReportsTheStiffnessOfRelaxedEnergies) {
  for (bool taper : {true, false}) {
    SCOPED_TRACE(taper ? "tapered" : "plain cut-offs");
    FTable<double, 6, 6> reported;
    const Model relaxed = relax(rank4_crystal(taper), kTightly, &reported);
    read(relaxed);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(nrot, 2);
    if (taper) {
      expect_pairs_inside_and_clear_of_the_ends(kClearance, true);
    } else {
      expect_pairs_clear_of_the_cutoffs(2.5e-3);
    }
    expect_stiffness_of_relaxed_energies(reported, {{1, 2}, {2, 4}, {3, 5}, {1, 6}}, 3e-5);
    testsupport::reset_kalmort();
  }
}

}  // namespace
