// Self-consistent induced dipoles: a charge polarising one site (isotropic and anisotropic, the
// printed moments and energies), two coupled sites against their closed-form solution, the
// stopping rules of the iteration, atoms held fixed, a charge-only polarisable species, and the
// energy route of the numerical second derivatives. The lattice sums are replaced by an
// independent model: the bare Coulomb fields of the charges and dipoles the atoms' multipole
// sets hold, in a cell large enough that no image is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "energy_fixture.hpp"
#include "fortio/format.hpp"
#include "potentials/potential_blocks.hpp"
#include "program/directive_loop.hpp"
#include "relaxation/calculation_setup.hpp"
#include "relaxation/induction.hpp"
#include "relaxation/numerical_hessian.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;

constexpr double kUnitA = 2.0;           // lattice unit, Å
constexpr double kBohrA = 0.529177;      // Å per bohr in the program's conversions
constexpr double kCoulomb = 14.3997584;  // e²/(4πε0) in eV·Å
constexpr double kKjPerEv = 96.484552;
constexpr int kZ = 2;

// Cubic polarisability in cubic lattice units per bohr³ (the POLZ conversion).
double per_bohr3() {
  const double f = kUnitA / kBohrA;
  return 1.0 / (f * f * f);
}

struct Atom {
  std::string label;   // the species is the first 10 characters; character 5 "F" holds it fixed
  double x, y, z;      // lattice units
  int molecule;        // 0: a free ion
  std::string basi;    // multipole block, "DUPL\n" for a later atom of a species
  std::string polz;    // polarisability block, "DUPL\n" likewise
};

std::string field(const std::string& label) {
  std::string f = label;
  f.resize(16, ' ');
  return f;
}

std::string position(const Atom& a) {
  return energytest::fixed(a.x) + " " + energytest::fixed(a.y) + " " + energytest::fixed(a.z);
}

// A cube of 40 lattice units holding the atoms (in species order), read up to POLZ.
std::string directives(const std::vector<Atom>& atoms) {
  std::string s = "CUTO " + energytest::fixed(kUnitA) + " 3.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\nBASI\n";
  for (const Atom& a : atoms) {
    s += field(a.label) + position(a) + (a.molecule > 0 ? " " + std::to_string(a.molecule) : "") + "\n" + a.basi;
  }
  s += "ENDS\nCHGC\nZVAL " + std::to_string(kZ) + "\nPOTE\nSPEC\nNA 0.0 22.99\nAR 0.0 39.948\nKR 0.0 83.798\nENDS\nENDS\nPOLZ\n";
  for (const Atom& a : atoms) s += field(a.label) + position(a) + "\n" + a.polz;
  return s + "ENDS\nSTOP\n";
}

std::string charge(double q) { return "LEVEL 0\n " + energytest::fixed(q) + "\n"; }
std::string iso(double alpha) {
  const std::string a = energytest::fixed(alpha);
  return "LEVEL 1\n" + a + "\n0.0 " + a + "\n0.0 0.0 " + a + "\n";
}
const std::string kNone = "LEVEL 0\n";

// The multipole sets of the atoms as an evaluation sees them, copied from the species' sets it
// was handed (permanent plus induced moments while the iteration runs): column t is atom t.
// The tables are sized by the crystal (species and atoms), not by the basis capacity: the
// model runs at every evaluation of a relaxation.
FArray<double, 2> atom_sets(const SpeciesComponents& species) {
  const int nspecies = std::max(testsupport::model().basis_species_count, 1), natoms = std::max(testsupport::model().basis_atoms, 1);
  FArray<double, 2> source(25, nspecies), sets(25, natoms);
  for (int s = 1; s <= nspecies; ++s) {
    for (int c = 1; c <= 25; ++c) source(c, s) = species(c, s);
  }
  chset(testsupport::model(), source.view(), sets.view(), FView<int, 1>(testsupport::model().species_multipoles.level.data(), {nspecies}), shared::kFalse);
  return sets;
}
// The same with the dipoles the iteration induced on the atoms (by atom number) added.
FArray<double, 2> atom_sets(const EnergyRequest& r) {
  FArray<double, 2> sets = atom_sets(r.moments.components(kalmort::model_of(r).species_multipoles));
  if (r.moments.atom_dipoles == nullptr) return sets;
  const auto& model = testsupport::model();
  for (int a = 1; a <= model.basis_atoms; ++a) {
    for (int c = 1; c <= 3; ++c) sets(1 + c, a) += (*r.moments.atom_dipoles)(c, a);
  }
  return sets;
}

// The model of the lattice sums: at every site of the crystal evaluated the potential gradient
// (minus the field) of the charges and dipoles of every other atom, read from the atoms'
// multipole sets in the layout of the evaluation (every atom, held fixed or not, in its own
// slot and column); the dipoles turned from the local axes
// of their molecule (crystal axes for a free ion). Every field is scaled by 1 + drift × the
// evaluation count, to make an iteration that never settles.
struct CoulombModel {
  int evaluations = 0;
  int energy_only = 0;
  double etot = 0.37;
  double drift = 0.0;

  static bool has_axes(int a) {
    const int m = testsupport::model().atom_records(a).molecule;
    return m >= 1 && m <= testsupport::model().molecule_frames.highest_explicit && !ltrue(testsupport::model().atom_flags.free_ion(a));
  }
  void operator()(const kalmort::Crystal& crystal, const EnergyRequest& r, EnergyOutputs& out) {
    ++evaluations;
    out.etot = etot;
    if (r.order == 0) {
      ++energy_only;
      return;
    }
    const int nbas = testsupport::model().basis_atoms;
    const FArray<double, 2> sets = atom_sets(r);
    for (int k = 1; k <= out.lsite; ++k) out.daux(k) = 0.0;
    for (int b = 1; b <= nbas; ++b) {
      const int t = b;
      for (int a = 1; a <= nbas; ++a) {
        if (a == b) continue;
        const int c = a;
        double d[3], mu[3];
        const double loc[3] = {sets(3, c), sets(4, c), sets(2, c)};
        for (int i = 0; i < 3; ++i) {
          d[i] = crystal.position(i + 1, b) - crystal.position(i + 1, a);
          mu[i] = loc[i];
          if (has_axes(a)) {
            const int m = testsupport::model().atom_records(a).molecule;
            mu[i] = crystal.rotation(i + 1, 1, m) * loc[0] + crystal.rotation(i + 1, 2, m) * loc[1] +
                    crystal.rotation(i + 1, 3, m) * loc[2];
          }
        }
        const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double r1 = std::sqrt(r2);
        const double r3 = r2 * r1, r5 = r3 * r2;
        const double q = sets(1, c);
        const double mud = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
        for (int i = 0; i < 3; ++i) {
          // ∇(q/r) + ∇(μ·d/r³)
          const double g = -q * d[i] / r3 + mu[i] / r3 - 3.0 * mud * d[i] / r5;
          out.daux(3 * t - 2 + i) += g * (1.0 + drift * evaluations);
        }
      }
    }
    for (long k = 1; k <= out.grad.size(); ++k) out.grad(k) = evaluations;
  }
};

class Induction : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }

  void load(const std::vector<Atom>& atoms, int relaxation_mode = 2) {
    const auto run = testsupport::run_directives(directives(atoms));
    ASSERT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
    ASSERT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
    testsupport::stage().itcntl.mode = relaxation_mode;
    const int sites = testsupport::model().basis_atoms;  // every atom, held fixed or not
    lsite = 3 * sites + 6;
    nvar = 6 * testsupport::model().molecule_counts.molecules - 3 * testsupport::model().molecule_counts.free_ions + 6;
    for (auto* v : {&drec, &dsite, &dpair, &dextra, &daux}) v->resize(lsite);
    dsix.resize(6 * sites + 6);
    grad.resize(nvar);
    model = std::make_shared<CoulombModel>();
    auto m = model;
    replace_energy_evaluation(testsupport::stage(), [m](const kalmort::Crystal& crystal, FView<int, 2>, FView<int, 2>, FView<int, 2>,
                                  const EnergyRequest& r, EnergyOutputs& o) { (*m)(crystal, r, o); });
  }

  // One call of the iteration with its print switch on; returns the induction energy.
  testsupport::Run iterate_once(double& s, bool print = true, bool check_curvature = false) {
    EnergyRequest r;
    r.settings = &testsupport::settings();
    r.model = &testsupport::model();
    r.order = 3;
    r.mode = 2;
    r.replacement = &testsupport::stage().replacement_evaluation;
    r.held_atoms = testsupport::stage().itcntl.mode >= 3;
    r.print_ranges = print;
    FArray<double, 2> d1(1, 1), d2(1, 1);
    FArray<int, 2> lists(14, 1);
    EnergyOutputs out{d1.view(),     d2.view(),   drec.view(), grad.view(), dsite.view(), dpair.view(),
                      dextra.view(), dsix.view(), daux.view(), lsite,       nvar,         6};
    auto run = testsupport::capture("", [&] { iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()), lists.view(), lists.view(), lists.view(), r, out, 0, 0.0, check_curvature); });
    s = out.etot;
    return run;
  }

  // The dipole of species s as (Q10, Q11c, Q11s).
  static std::array<double, 3> dipole(int s) {
    return {testsupport::stage().induced_moments.qind(2, s), testsupport::stage().induced_moments.qind(3, s), testsupport::stage().induced_moments.qind(4, s)};
  }

  std::shared_ptr<CoulombModel> model;
  int lsite = 0, nvar = 0;
  FArray<double, 1> drec, dsite, dpair, dextra, daux, dsix, grad;
};

double kj_per_internal() { return 7.1998792 / kUnitA * kKjPerEv / kZ; }

// The dipole print scale: a dipole in e·(lattice unit) is printed in e·bohr, times the lattice
// unit in bohr.
double print_scale() { return kUnitA / kBohrA; }

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

double number_after(const std::string& text, const std::string& key) {
  const auto p = text.find(key);
  if (p == std::string::npos) return NAN;
  return std::stod(text.substr(p + key.size(), 12));
}

// A unit charge and one polarisable site 2.5 lattice units away: μ = α E with E = q/r² along
// the separation, S = −α q²/r⁴, i.e. −½ α q²/r⁴ in physical units; the dipole in the local
// axes of its molecule, (Q10, Q11c, Q11s) = (z, x, y). Converged in the second cycle.
TEST_F(Induction, ChargeAndOnePolarisableSiteHandValues) {
  struct Case {
    const char* name;
    int molecule;                // 0: free ion (charge only, its level raised), else a turned molecule
    double azz, axz, axx, ayz, ayx, ayy;  // POLZ lower triangle in (z, x, y) order, bohr³
  } cases[] = {{"isotropic free ion", 0, 10.0, 0.0, 10.0, 0.0, 0.0, 10.0},
               {"anisotropic, turned molecule", 1, 8.0, 1.0, 12.0, -2.0, 3.0, 10.0}};
  const double p[3] = {0.9, 1.2, 2.0};  // from the charge to the site, r = 2.5
  const double q = 1.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string polz = "LEVEL 1\n" + energytest::fixed(c.azz) + "\n" + energytest::fixed(c.axz) + " " +
                             energytest::fixed(c.axx) + "\n" + energytest::fixed(c.ayz) + " " +
                             energytest::fixed(c.ayx) + " " + energytest::fixed(c.ayy) + "\n";
    const std::string basi = c.molecule > 0 ? "LEVEL 1\n 0.0\n 0.0 0.0 0.0\n" : charge(0.0);
    load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(q), kNone}, {"AR_1", p[0], p[1], p[2], c.molecule, basi, polz}});
    const auto frame = energytest::rotation({0.3, -0.5, 0.8});
    if (c.molecule > 0) {
      for (int i = 1; i <= 3; ++i) {
        for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(i, k, 1) = frame[i - 1][k - 1];
      }
    }
    // Field E = q p / r³ (crystal axes), in the local axes e = Rᵀ E; α in local (x, y, z).
    const double r = 2.5;
    double e_crys[3], e_loc[3];
    for (int i = 0; i < 3; ++i) e_crys[i] = q * p[i] / (r * r * r);
    for (int k = 0; k < 3; ++k) {
      e_loc[k] = c.molecule > 0 ? frame[0][k] * e_crys[0] + frame[1][k] * e_crys[1] + frame[2][k] * e_crys[2] : e_crys[k];
    }
    const double a_xyz[3][3] = {{c.axx, c.ayx, c.axz}, {c.ayx, c.ayy, c.ayz}, {c.axz, c.ayz, c.azz}};
    double mu_loc[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) mu_loc[i] += a_xyz[i][k] * per_bohr3() * e_loc[k];
    }
    double s = 0.0;
    const auto run = iterate_once(s);
    ASSERT_FALSE(run.stopped) << run.output;
    const auto mu = dipole(2);
    EXPECT_NEAR(mu[0], mu_loc[2], 1e-13);
    EXPECT_NEAR(mu[1], mu_loc[0], 1e-13);
    EXPECT_NEAR(mu[2], mu_loc[1], 1e-13);
    // −½ E·α·E in eV with α in Å³ and E in e/Å², per formula unit.
    double eae = 0.0;
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) eae += e_loc[i] * a_xyz[i][k] * e_loc[k];
    }
    const double a3 = kBohrA * kBohrA * kBohrA;
    const double expected_kj = -0.5 * eae * a3 / std::pow(kUnitA, 4) * kCoulomb * kKjPerEv / kZ;
    EXPECT_NEAR(s * kj_per_internal(), expected_kj, 2e-7 * std::fabs(expected_kj));
    EXPECT_EQ(testsupport::stage().induced_moments.eeind, s);
    EXPECT_TRUE(ltrue(testsupport::stage().induced_moments.lindguess));
    EXPECT_EQ(model->evaluations, 2);
    EXPECT_EQ(grad(1), 2.0);  // the gradient of the last evaluation, made with the dipole in place
    // The printed moments are in atomic units, times A/0.529177 with the bohr of the
    // conversions, not a scale from a field unit of 51.422 V/Å (2e-5 apart: the printed digits
    // tell them apart).
    const std::string row = fortio::format("A15,3(1X,F12.9)", testsupport::model().atom_records(2).label, mu_loc[2] * print_scale(),
                                           mu_loc[0] * print_scale(), mu_loc[1] * print_scale())[0];
    const double field_unit = 51.422 * kUnitA * kUnitA / 14.3997584;
    const double other_scale = field_unit * field_unit / std::pow(kUnitA / kBohrA, 3);
    const std::string other = fortio::format("A15,3(1X,F12.9)", testsupport::model().atom_records(2).label, mu_loc[2] * other_scale,
                                             mu_loc[0] * other_scale, mu_loc[1] * other_scale)[0];
    ASSERT_NE(row, other);
    const std::string heading = "Atom Label        Q10          Q1c          Q1s\n";
    EXPECT_TRUE(contains(run.output, "First order induced moments (atomic units)\n" + heading + row + "\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "Converged induced moments (atomic units)\n" + heading)) << run.output;
    EXPECT_NEAR(number_after(run.output, "First-order induction energy "), expected_kj, 2e-7 * std::fabs(expected_kj) + 1e-8);
    EXPECT_TRUE(contains(run.output, fortio::format("F12.8", s * kj_per_internal())[0] + "  kJ/mol.\n"));
    EXPECT_TRUE(contains(run.output, "Induction energy converged to " + fortio::format("F12.8", s * kj_per_internal())[0] +
                                         " kJ/mol with   2 iterations.\n"))
        << run.output;
    // The run's permanent sets were never written.
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(testsupport::model().species_multipoles.components(k, 2), 0.0);
  }
}

// The iteration turns the fields into a molecule's frame with the axes of the crystal it is
// given (a trial structure), not with those the run's blocks hold: the dipole of an anisotropic
// site is α Rᵀ E with the trial's R, and the run's axes stay as they were.
TEST_F(Induction, FieldsTurnWithTheAxesOfTheCrystalGiven) {
  const double p[3] = {0.9, 1.2, 2.0};  // from the charge to the site, r = 2.5
  const double r = 2.5;
  const double a_xyz[3][3] = {{12.0, 3.0, 1.0}, {3.0, 10.0, -2.0}, {1.0, -2.0, 8.0}};  // bohr³, (x, y, z)
  const std::string polz = "LEVEL 1\n8.0\n1.0 12.0\n-2.0 3.0 10.0\n";  // the same, (z, x, y) lower triangle
  load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
        {"AR_1", p[0], p[1], p[2], 1, "LEVEL 1\n 0.0\n 0.0 0.0 0.0\n", polz}});
  const auto run_frame = energytest::rotation({0.3, -0.5, 0.8});
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 3; ++k) testsupport::model().molecule_frames.rotation(i, k, 1) = run_frame[i - 1][k - 1];
  }
  kalmort::Crystal trial = run_crystal(testsupport::model(), testsupport::coanis());
  const auto frame = energytest::rotation({-0.6, 0.2, 0.4});
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 3; ++k) trial.rotation(i, k, 1) = frame[i - 1][k - 1];
  }
  double e_loc[3], mu_loc[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) e_loc[k] = (frame[0][k] * p[0] + frame[1][k] * p[1] + frame[2][k] * p[2]) / (r * r * r);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) mu_loc[i] += a_xyz[i][k] * per_bohr3() * e_loc[k];
  }

  EnergyRequest request;
  request.settings = &testsupport::settings();
  request.model = &testsupport::model();
  request.order = 3;
  request.mode = 2;
  request.replacement = &testsupport::stage().replacement_evaluation;
  FArray<double, 2> d1(1, 1), d2(1, 1);
  FArray<int, 2> lists(14, 1);
  EnergyOutputs out{d1.view(),     d2.view(),   drec.view(), grad.view(), dsite.view(), dpair.view(),
                    dextra.view(), dsix.view(), daux.view(), lsite,       nvar,         6};
  const auto run = testsupport::capture("", [&] { iterate(testsupport::stage().induced_moments, testsupport::settings(), trial, lists.view(), lists.view(), lists.view(), request, out, 0); });
  ASSERT_FALSE(run.stopped) << run.output;
  const auto mu = dipole(2);
  EXPECT_NEAR(mu[0], mu_loc[2], 1e-13);
  EXPECT_NEAR(mu[1], mu_loc[0], 1e-13);
  EXPECT_NEAR(mu[2], mu_loc[1], 1e-13);
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(testsupport::model().molecule_frames.rotation(i, k, 1), run_frame[i - 1][k - 1]);
  }
}

// A charge and two polarisable sites on a line: each dipole feels the charge and the on-axis
// field 2μ/d³ of the other, μ1 = α1 (q/a² + 2μ2/d³), μ2 = α2 (q/b² + 2μ1/d³), solved in closed
// form; the energy is −(E0₁ μ1 + E0₂ μ2) with the charge's fields E0.
TEST_F(Induction, TwoCoupledSitesOnALineMeetTheClosedForm) {
  const double q = 1.0, a = 3.0, b = 4.5, d = b - a;
  const double alpha1 = 40.0, alpha2 = 60.0;
  load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(q), kNone},
        {"AR_1", a, 0.0, 0.0, 0, charge(0.0), iso(alpha1)},
        {"KR_1", b, 0.0, 0.0, 0, charge(0.0), iso(alpha2)}});
  const double a1 = alpha1 * per_bohr3(), a2 = alpha2 * per_bohr3();
  const double t1 = 2.0 * a1 / (d * d * d), t2 = 2.0 * a2 / (d * d * d);
  const double r1 = a1 * q / (a * a), r2 = a2 * q / (b * b);
  const double det = 1.0 - t1 * t2;
  const double mu1 = (r1 + t1 * r2) / det, mu2 = (r2 + t2 * r1) / det;
  double s = 0.0;
  const auto run = iterate_once(s, false);
  ASSERT_FALSE(run.stopped) << run.output;
  EXPECT_EQ(run.output, "");
  EXPECT_NEAR(dipole(2)[1], mu1, 1e-6 * mu1);
  EXPECT_NEAR(dipole(3)[1], mu2, 1e-6 * mu2);
  for (int sp : {2, 3}) {
    EXPECT_EQ(dipole(sp)[0], 0.0);
    EXPECT_EQ(dipole(sp)[2], 0.0);
  }
  const double expected = -(q / (a * a) * mu1 + q / (b * b) * mu2);
  EXPECT_NEAR(s, expected, 1e-6 * std::fabs(expected));
  // The coupling matters: the first-order dipoles alone are 10% off.
  EXPECT_GT(std::fabs(mu1 - r1), 0.1 * mu1);
}

// When the iteration stops: without polarisable species in the second cycle; never while the
// dipoles keep changing, in the run's first call or a later one. An iteration that does not
// settle is no induction: 350 cycles without convergence, dipoles whose changes grow from cycle to cycle (slowly or fast), or an
// induction energy above zero end the run with the error of a polarisation catastrophe, and
// nothing is reported as converged.
TEST_F(Induction, StoppingRules) {
  const std::string warning = "WARNING: Polarization did not converge after      351 iterations.\n";
  const std::string error = " ERROR - the induced moments diverge (polarisation catastrophe)\n";
  {
    SCOPED_TRACE("no polarisable species");
    load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone}, {"AR_1", 2.0, 0.0, 0.0, 0, charge(-1.0), kNone}});
    double s = 1.0;
    auto run = iterate_once(s);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(model->evaluations, 2);
    EXPECT_TRUE(contains(run.output, "Induction energy converged to   0.00000000 kJ/mol with   2 iterations.\n")) << run.output;
    // A later call starts from the previous dipoles: one evaluation more.
    run = iterate_once(s);
    EXPECT_EQ(model->evaluations, 5);
    EXPECT_TRUE(contains(run.output, " kJ/mol with   2 iterations.\n"));
  }
  {
    SCOPED_TRACE("dipoles and an energy that keep changing (the energy by about 1e-6)");
    load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone}, {"AR_1", 2.5, 0.0, 0.0, 0, charge(0.0), iso(10.0)}});
    // S ≈ −α E² (1 + drift n): a change of α E² drift per cycle, the same in every cycle, and
    // the dipole's by drift of itself.
    const double e = 1.0 / 6.25;
    model->drift = 1e-6 / (10.0 * per_bohr3() * e * e);
    // Neither the first call (from no dipoles) nor a later one (from the dipoles left) ever sees
    // the dipole settle: each makes its 350 cycles and ends with the error, the first with the
    // permanent field and one evaluation after each of cycles 1 to 350, a later one with the
    // evaluation at its starting dipoles as well.
    double s = 0.0;
    auto run = iterate_once(s);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.output, warning + error)) << run.output;
    EXPECT_FALSE(contains(run.output, "converged to")) << run.output;
    EXPECT_EQ(model->evaluations, 351);
    testsupport::stage().induced_moments.lindguess = shared::kTrue;
    const int before = model->evaluations;
    run = iterate_once(s);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.output, warning + error)) << run.output;
    EXPECT_FALSE(contains(run.output, "converged to")) << run.output;
    EXPECT_EQ(model->evaluations - before, 352);
  }
  // Two equal sites 1.5 apart on a line whose mutual field gains a factor g per cycle (2α/d³ =
  // g): the changes of the dipoles grow by about g² per cycle, slowly or fast, and are found
  // within a few cycles, long before the limit. Side by side across the charge's field
  // (α/d³ = g) the field of each dipole at the other opposes it: the dipoles swing with growing
  // size, and the energy of the second cycle is already above zero.
  struct Diverging {
    const char* name;
    double g;
    bool beside;
    const char* cycles;  // where the iteration stops, or empty: within a few cycles
  } pairs[] = {{"slow, on a line", 1.02, false, ""},
               {"fast, on a line", 30.0, false, ""},
               {"swinging, side by side", 1.3, true, "WARNING: Polarization did not converge after        2 iterations.\n"}};
  for (const Diverging& c : pairs) {
    SCOPED_TRACE(c.name);
    const double d = 1.5;
    const double alpha = c.g * d * d * d / (c.beside ? 1.0 : 2.0) / per_bohr3();
    if (c.beside) {
      load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
            {"AR_1", 3.0, -0.5 * d, 0.0, 0, charge(0.0), iso(alpha)},
            {"KR_1", 3.0, 0.5 * d, 0.0, 0, charge(0.0), iso(alpha)}});
    } else {
      load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
            {"AR_1", 3.0, 0.0, 0.0, 0, charge(0.0), iso(alpha)},
            {"KR_1", 3.0 + d, 0.0, 0.0, 0, charge(0.0), iso(alpha)}});
    }
    double s = 0.0;
    const auto run = iterate_once(s);
    EXPECT_TRUE(run.stopped);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.output, "WARNING: Polarization did not converge after ")) << run.output;
    EXPECT_TRUE(contains(run.output, c.cycles + error)) << run.output;
    EXPECT_FALSE(contains(run.output, "converged to")) << run.output;
    EXPECT_LT(model->evaluations, 30);
  }
  {
    SCOPED_TRACE("the closed-form pair just short of the catastrophe converges");
    const double d = 1.5, g = 0.9;
    const double alpha = g * d * d * d / 2.0 / per_bohr3();
    load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
          {"AR_1", 3.0, 0.0, 0.0, 0, charge(0.0), iso(alpha)},
          {"KR_1", 3.0 + d, 0.0, 0.0, 0, charge(0.0), iso(alpha)}});
    double s = 0.0;
    const auto run = iterate_once(s, false);
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_LT(s, 0.0);
  }
}

// Three equal isotropic sites on a line, d apart, the middle one carrying a unit charge: the
// charge polarises the outer sites in opposite senses, and that pattern (dipoles turned away
// from the middle) has K = α/(4d³) in the coupling K = α^½ T α^½ of the dipoles, so the
// iteration converges for α up to 4d³. The pattern of three dipoles along the line in one sense
// has the lowest eigenvalue of K, −2λα/d³ with λ the largest root of λ² − λ/8 − 2 = 0: past
// α = d³/(2λ) the energy has no minimum in the dipoles (the curvature I + K is not positive),
// although the charge's field, with no part along that pattern, lets the iteration converge to a
// saddle. The check of the curvature stops such a crystal whatever the iteration does, and lets
// the crystal just short of the catastrophe through.
TEST_F(Induction, CurvatureStopsACrystalPastTheCatastropheThatTheIterationWouldPass) {
  const double d = 1.5;
  const double lambda = (0.125 + std::sqrt(0.125 * 0.125 + 8.0)) / 2.0;
  const double critical = d * d * d / (2.0 * lambda) / per_bohr3();  // bohr³
  ASSERT_NEAR(critical, 61.6, 0.1);
  const std::string error = " ERROR - polarisation catastrophe: the energy has no minimum in the induced dipoles.";
  for (const double factor : {0.97, 1.03}) {
    SCOPED_TRACE(factor);
    const double alpha = factor * critical;
    auto line_of_three = [&] {
      load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), iso(alpha)},
            {"AR_1", -d, 0.0, 0.0, 0, charge(0.0), iso(alpha)},
            {"KR_1", d, 0.0, 0.0, 0, charge(0.0), iso(alpha)}});
    };
    line_of_three();
    // Without the check the iteration converges on either side, to dipoles turned away from the
    // middle: μ = αE/(1 + K) with E = 1/d² the charge's field at an outer site.
    double s = 0.0;
    auto run = iterate_once(s, false);
    ASSERT_FALSE(run.stopped) << run.output;
    const double a = alpha * per_bohr3();
    const double mu = a / (d * d) / (1.0 + a / (4.0 * d * d * d));
    EXPECT_NEAR(testsupport::stage().induced_moments.dipoles(2, 2), -mu, 1e-10 * mu);
    EXPECT_NEAR(testsupport::stage().induced_moments.dipoles(2, 3), mu, 1e-10 * mu);
    EXPECT_LT(s, 0.0);
    // With it the crystal past the catastrophe stops, the other converges as before.
    testsupport::reset_kalmort();
    line_of_three();
    run = iterate_once(s, false, true);
    if (factor > 1.0) {
      EXPECT_TRUE(run.stopped);
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(contains(run.output, error)) << run.output;
      EXPECT_FALSE(contains(run.output, "converged to")) << run.output;
    } else {
      ASSERT_FALSE(run.stopped) << run.output;
      EXPECT_EQ(run.output, "");
      EXPECT_NEAR(testsupport::stage().induced_moments.dipoles(2, 3), mu, 1e-10 * mu);
    }
    // The search is exact within the nine components of the dipoles.
    EXPECT_LE(model->evaluations, 2 + 9 + 30);
  }
}

// Under FIX the held atoms stay part of the crystal: every atom keeps its own site slot and
// multipole column, and a polarisable species held fixed takes its induced dipole as in the free
// crystal, so that the dipoles and the induction energy are those of the same atoms without FIX.
// The charge of the held cation polarises the free argon site and the held krypton site, whose
// dipoles polarise each other.
TEST_F(Induction, HeldAtomsArePolarisedAsInTheFreeCrystal) {
  const double r = 2.5, z = 6.0;
  struct Result {
    std::array<double, 3> held, free;
    double s;
  } results[2];
  for (int k = 0; k < 2; ++k) {
    const bool fix = k == 1;
    load({{fix ? "NA_1F" : "NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
          {fix ? "KR_1F" : "KR_1", 0.0, 0.0, z, 0, charge(0.0), iso(30.0)},
          {"AR_1", r, 0.0, 0.0, 0, charge(0.0), iso(10.0)}},
         fix ? 4 : 2);
    ASSERT_EQ(testsupport::model().free_atoms.free_atoms, fix ? 1 : 3);
    testsupport::stage().induced_moments.qind(3, 2) = 5.0;
    double s = 0.0;
    const auto run = iterate_once(s, false);
    ASSERT_FALSE(run.stopped) << run.output;
    results[k] = {dipole(2), dipole(3), s};
    // Every atom's set in its own column: the cation's charge in column 1.
    const FArray<double, 2> sets = atom_sets(testsupport::model().species_multipoles.components);
    EXPECT_EQ(sets(1, 1), 1.0);
    EXPECT_EQ(sets(1, 2), 0.0);
  }
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(results[1].held[static_cast<std::size_t>(c)], results[0].held[static_cast<std::size_t>(c)]) << c;
    EXPECT_EQ(results[1].free[static_cast<std::size_t>(c)], results[0].free[static_cast<std::size_t>(c)]) << c;
  }
  EXPECT_EQ(results[1].s, results[0].s);
  // The held krypton site carries a dipole: the cation's field along z (Q10) at least.
  EXPECT_GT(results[1].held[0], 0.9 * 30.0 * per_bohr3() / (z * z));
}

// A polarisable species that carries only a charge is raised to level 1 with a zero dipole, so
// its induced dipole acts on the other sites: the same dipoles and energy as the species given
// at level 1 with a zero dipole.
TEST_F(Induction, ChargeOnlyPolarisableSpeciesActsLikeLevelOne) {
  const std::string level1 = "LEVEL 1\n 0.0\n 0.0 0.0 0.0\n";
  std::array<double, 3> mu[2];
  double s[2];
  std::string out[2];
  for (int k = 0; k < 2; ++k) {
    load({{"NA_1", 0.0, 0.0, 0.0, 0, charge(1.0), kNone},
          {"AR_1", 3.0, 0.0, 0.0, 0, k == 0 ? charge(0.0) : level1, iso(40.0)},
          {"KR_1", 4.5, 0.0, 0.0, 0, k == 0 ? charge(0.0) : level1, iso(60.0)}});
    EXPECT_EQ(testsupport::model().species_multipoles.level(2), 1);
    EXPECT_EQ(testsupport::model().species_multipoles.level(3), 1);
    EXPECT_EQ(testsupport::model().species_multipoles.level(1), 0);
    EXPECT_TRUE(ltrue(testsupport::model().molecule_frames.has_multipoles));
    out[k] = iterate_once(s[k]).output;
    mu[k] = dipole(3);
  }
  EXPECT_EQ(mu[0], mu[1]);
  EXPECT_EQ(s[0], s[1]);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_GT(mu[0][1], 60.0 * per_bohr3() / (4.5 * 4.5) * 1.05);  // the neighbour's dipole adds its field
}

// ---------------------------------------------------------------------------------------------
// A cation and a polarisable anion relaxed by the stage. The electrostatics of the pair come
// from a model that stands in for the multipole pair sum: the Coulomb energy of the charges
// and of the charge–dipole term of the anion's induced dipole (held fixed), its gradient, and
// the fields; the Buckingham term is the program's own (no Ewald sum, NOIO).

constexpr double kBuckA = 1254.0, kBuckRho = 0.3078;  // eV, Å
constexpr double kPairAlpha = 20.0;                    // bohr³

std::string ion_pair(const std::string& settings) {
  return "CUTO 1.0 10.0\nLATT\n 30.0 0.0 0.0\n 0.0 30.0 0.0\n 0.0 0.0 30.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         2.6 0.3 -0.2\nLEVEL 0\n-1.0\nENDS\n"
         "NOIO\nZVAL 1\nPRIN VARN 1\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n " + energytest::fixed(kBuckA) + " " + energytest::fixed(kBuckRho) + " 0.0 10.0\nENDS\nENDS\n"
         "POLZ\nNA_core         0.0 0.0 0.0\nLEVEL 0\nCL_core         2.6 0.3 -0.2\n" + iso(kPairAlpha) + "ENDS\n" +
         settings;
}

// Adds to an evaluation of the short-range terms of CRYSTAL the pair's electrostatics (internal
// energy unit: twice e²/(4πε₀ r) in lattice units; gradient half the energy's derivatives).
void ion_pair_electrostatics(const kalmort::Crystal& crystal, const EnergyRequest& r, EnergyOutputs& out) {
  const FArray<double, 2> sets = atom_sets(r);
  const double qa = sets(1, 1), qb = sets(1, 2);
  const double mu[3] = {sets(3, 2), sets(4, 2), sets(2, 2)};  // free ion: crystal axes
  double d[3];
  for (int i = 0; i < 3; ++i) d[i] = crystal.position(i + 1, 2) - crystal.position(i + 1, 1);
  const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2], r1 = std::sqrt(r2), r3 = r2 * r1, r5 = r3 * r2;
  const double mud = mu[0] * d[0] + mu[1] * d[1] + mu[2] * d[2];
  // U = qa qb / r − qa μ·d / r³ with d from the cation to the anion.
  out.etot += 2.0 * (qa * qb / r1 - qa * mud / r3);
  if (r.order < 1) return;
  for (int i = 0; i < 3; ++i) {
    const double du = -qa * qb * d[i] / r3 - qa * (mu[i] / r3 - 3.0 * mud * d[i] / r5);  // ∂U/∂d
    out.grad(1 + i) -= du;                                                              // cation
    out.grad(4 + i) += du;                                                              // anion
    out.daux(3 + 1 + i) += -qa * d[i] / r3;  // potential gradient of the cation at the anion
    out.daux(1 + i) += qb * d[i] / r3;       // and of the anion's charge at the cation
  }
}

// The program's own lattice sums in the energy driver's place, without the multipole pair sum
// that induction asks for, and with the ion pair's electrostatics added when asked.
void use_lattice_sums_without_pair_sum(bool with_ion_pair) {
  replace_energy_evaluation(testsupport::stage(), [with_ion_pair](const kalmort::Crystal& crystal, FView<int, 2> a, FView<int, 2> b,
                                            FView<int, 2> c, const EnergyRequest& r, EnergyOutputs& out) {
    testsupport::model().polarisabilities.induce = shared::kFalse;
    frcnst(crystal, a, b, c, r, out);
    testsupport::model().polarisabilities.induce = shared::kTrue;
    if (with_ion_pair) ion_pair_electrostatics(crystal, r, out);
  });
}

class InductionStage : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("induction_stage"); }
  // Runs the directives from a clean state with the model in the pair sum's place.
  testsupport::Run run(const std::string& directives) {
    testsupport::reset_kalmort();
    use_lattice_sums_without_pair_sum(true);
    return testsupport::capture(directives, [] { cascad(testsupport::run_context()); });
  }
  void TearDown() override {
    dir_.reset();
    testsupport::reset_kalmort();
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

double separation() {
  double s = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = testsupport::model().atom_records(2).position[static_cast<std::size_t>(i)] - testsupport::model().atom_records(1).position[static_cast<std::size_t>(i)];
    s += d * d;
  }
  return std::sqrt(s);
}

// The relaxed separation is the minimum of −q²/r + BUCK(r) − ½ α q²/r⁴: the minimiser is handed
// the gradient with the converged induced dipole in place, which is the gradient of the lattice
// energy plus the induction energy (without it the pair would stop at the minimum of the first
// two terms, a quarter ångström further out). The first and final passes print the moments.
TEST_F(InductionStage, IonPairRelaxesToTheMinimumWithInduction) {
  const auto out = run(ion_pair("STAR VARN\nCONV\nMAXI 50\nSTAR\nSTOP\n"));
  ASSERT_EQ(out.status, 0) << out.output;
  ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2) << out.output;
  const double alpha = kPairAlpha * kBohrA * kBohrA * kBohrA;  // Å³
  auto dedr = [&](double r, bool induction) {
    return kCoulomb / (r * r) - kBuckA / kBuckRho * std::exp(-r / kBuckRho) +
           (induction ? 2.0 * alpha * kCoulomb / std::pow(r, 5) : 0.0);
  };
  auto root = [&](bool induction) {
    double lo = 1.5, hi = 4.0;
    for (int k = 0; k < 200; ++k) {
      const double mid = 0.5 * (lo + hi);
      (dedr(mid, induction) < 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
  };
  const double r0 = root(true);
  EXPECT_NEAR(separation(), r0, 1e-5);
  ASSERT_GT(root(false) - r0, 0.05);
  // Two passes print the iteration: the first and the final one.
  int first = 0, converged = 0;
  for (std::size_t p = 0; (p = out.output.find("First order induced moments (atomic units)\n", p)) != std::string::npos; ++p) ++first;
  for (std::size_t p = 0; (p = out.output.find(" kJ/mol with   2 iterations.\n", p)) != std::string::npos; ++p) ++converged;
  EXPECT_EQ(first, 2);
  EXPECT_EQ(converged, 2);
  EXPECT_TRUE(contains(out.output, "\nCL_core         -0.")) << out.output;
  // The induction energy at the relaxed separation, kJ/mol per pair.
  const double r = separation();
  EXPECT_NEAR(testsupport::stage().induced_moments.eeind * 7.1998792 * kKjPerEv, -0.5 * alpha * kCoulomb / std::pow(r, 4) * kKjPerEv, 1e-4);
}

// ---------------------------------------------------------------------------------------------
// The numerical second derivatives with induction.

class InductionHessian : public energytest::EnergyTest {
 protected:
  void SetUp() override { dir_ = std::make_unique<testsupport::ScratchDir>("induction_hessian"); }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }
  void run_frcdif(FArray<double, 2>& h, FArray<double, 2>& symms, int iterm = energytest::kShortRangeOnly) {
    FArray<double, 1> gmol(nvar), gsite(lsite), wk6n(6 * lsite), wkn1(lsite), wkn2(lsite), wkl(lsix), wkn3(lsite);
    FArray<double, 2> gdiff(nvar, 9);
    frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
        list3.view(), list4.view(), h.view(), gsite.view(), wk6n.view(), wkn1.view(), wkn2.view(), wkl.view(),
        wkn3.view(), gdiff.view(), symms.view(), lsite, nvar, lsix}, 3, request(3, 2, iterm, shared::kFalse,
        shared::kTrue), testsupport::coanis());
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// With induction the matrix is the five-point difference of the gradients that the induction
// iteration leaves at each displaced structure. On a degree-5 polynomial energy P of the
// displacements (GRAD = ½ ∂P, the driver's scale) the difference is exact: HMOL = ½ ∂²P to
// round-off. The iteration runs at five structures per variable (+h, +2h, −2h, −h and the
// reference), never once per pair of variables, and asks for no energy-only evaluation.
TEST_F(InductionHessian, ExactOnADegreeFivePolynomial) {
  load(energytest::fixture_crystal(false));
  testsupport::model().polarisabilities.induce = shared::kTrue;
  const int m = nvar;
  FArray<double, 2> symms(m, 1), h(m, m);
  // P(x) = Σ_i c_i x_i² + Σ_{i<j} b_ij x_i x_j + x_1³ x_2² + x_3⁴ x_m + x_2 x_m⁴ + 0.3.
  auto c = [](int i) { return 1.0 + 0.1 * i; };
  auto b = [](int i, int j) { return 0.01 * ((i * 7 + j * 3) % 11) - 0.05; };
  int energy_only = 0;
  int structures = 0;
  std::vector<double> last;
  replace_energy_evaluation(testsupport::stage(), [&](const kalmort::Crystal&, FView<int, 2>, FView<int, 2>, FView<int, 2>, const EnergyRequest& r,
                                EnergyOutputs& out) {
    std::vector<double> x(static_cast<std::size_t>(m) + 1, 0.0);
    for (int i = 1; i <= m; ++i) x[static_cast<std::size_t>(i)] = symms(i, 1);
    if (x != last) ++structures;
    last = x;
    auto at = [&](int i) { return x[static_cast<std::size_t>(i)]; };
    double p = 0.3 + std::pow(at(1), 3) * at(2) * at(2) + std::pow(at(3), 4) * at(m) + at(2) * std::pow(at(m), 4);
    std::vector<double> dp(static_cast<std::size_t>(m) + 1, 0.0);
    auto d = [&](int i) -> double& { return dp[static_cast<std::size_t>(i)]; };
    for (int i = 1; i <= m; ++i) {
      p += c(i) * at(i) * at(i);
      d(i) += 2.0 * c(i) * at(i);
      for (int j = i + 1; j <= m; ++j) {
        p += b(i, j) * at(i) * at(j);
        d(i) += b(i, j) * at(j);
        d(j) += b(i, j) * at(i);
      }
    }
    d(1) += 3.0 * at(1) * at(1) * at(2) * at(2);
    d(2) += 2.0 * std::pow(at(1), 3) * at(2) + std::pow(at(m), 4);
    d(3) += 4.0 * std::pow(at(3), 3) * at(m);
    d(m) += std::pow(at(3), 4) + 4.0 * at(2) * std::pow(at(m), 3);
    out.etot = p;
    if (r.order == 0) ++energy_only;
    if (r.order >= 1) {
      for (int k = 1; k <= out.lsite; ++k) out.daux(k) = 0.0;
      for (int i = 1; i <= m; ++i) out.grad(i) = 0.5 * d(i);
    }
  });
  run_frcdif(h, symms);
  EXPECT_EQ(energy_only, 0);
  EXPECT_EQ(structures, 5 * m);
  for (int i = 1; i <= m; ++i) {
    EXPECT_EQ(symms(i, 1), 0.0);
    for (int j = 1; j <= m; ++j) {
      const double expected = i == j ? c(i) : 0.5 * b(std::min(i, j), std::max(i, j));
      // The crystal's free translation is held like the driver's own matrix: the first ion's
      // translations are stiffened.
      if (i == j && i <= 3) continue;
      EXPECT_NEAR(h(i, j), expected, 1e-8) << i << " " << j;
      EXPECT_EQ(h(i, j), h(j, i));
    }
  }
}

// With POLZ but no polarisable species the route through the induction iteration gives the
// matrix of the plain gradients: ions and turned molecules at a structure that is not relaxed,
// strains included, and the whole matrix of a relaxed crystal.
TEST_F(InductionHessian, WithoutPolarisableSpeciesEqualsTheGradientMatrix) {
  auto compare = [&](int block, int iterm) {
    const int m = nvar;
    FArray<double, 2> symms(m, 1), plain(m, m), induced(m, m);
    run_frcdif(plain, symms, iterm);
    testsupport::model().polarisabilities.induce = shared::kTrue;
    use_lattice_sums_without_pair_sum(false);
    run_frcdif(induced, symms, iterm);
    replace_energy_evaluation(testsupport::stage(), nullptr);
    testsupport::model().polarisabilities.induce = shared::kFalse;
    double scale = 0.0;
    for (long k = 1; k <= plain.size(); ++k) scale = std::max(scale, std::fabs(plain.flat(k)));
    ASSERT_GT(scale, 0.0);
    for (int i = 1; i <= block; ++i) {
      for (int j = 1; j <= block; ++j) EXPECT_NEAR(induced(i, j), plain(i, j), 1e-6 * scale) << i << " " << j;
    }
  };
  {
    SCOPED_TRACE("ions");
    load(energytest::fixture_crystal(false));
    compare(nvar, energytest::kShortRangeOnly);
  }
  {
    SCOPED_TRACE("turned molecules");
    load(energytest::fixture_crystal(true));
    hand_set_frames();
    compare(nvar, energytest::kShortRangeOnly);
  }
  {
    SCOPED_TRACE("relaxed rock salt, strains included");
    auto run = testsupport::run_directives(energytest::relaxed_rock_salt_directives());
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_TRUE(testsupport::stage().cexit.outcome == 1 || testsupport::stage().cexit.outcome == 2);
    testsupport::stage().itcntl.mode = 2;
    size_arrays();
    compare(nvar, energytest::kAllButEwald);
  }
}

// The ion pair of the stage test, at a separation away from the minimum: the matrix the
// differences of the induced gradients give is the second derivative of the total energy with
// induction, E + EIND with the dipoles made self-consistent at every displaced structure, here
// by fourth-order mixed differences of that energy, within what the single-precision induction
// energy allows them.
TEST_F(InductionHessian, IonPairMatrixIsTheCurvatureOfTheTotalWithInduction) {
  testsupport::reset_kalmort();
  use_lattice_sums_without_pair_sum(true);
  const auto run = testsupport::capture(ion_pair("STOP\n"), [] { cascad(testsupport::run_context()); });
  ASSERT_FALSE(run.stopped) << run.output;
  prepare_first_cycle(2);
  const int m = nvar;
  FArray<double, 2> symms(m, 1), h(m, m);
  FArray<double, 1> gsite(lsite), gmol(m);
  FArray<double, 2> d1(1, 1), d2(1, 1);
  EnergyRequest r = request(3, 1, energytest::kAllButEwald);
  frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
      list3.view(), list4.view(), h.view(), gsite.view(), FArray<double, 1>(6 * lsite).view(),
      FArray<double, 1>(lsite).view(), FArray<double, 1>(lsite).view(), FArray<double, 1>(lsix).view(),
      FArray<double, 1>(lsite).view(), FArray<double, 2>(m, 9).view(), symms.view(), lsite, m, lsix}, 3, r,
      testsupport::coanis());
  // Half of E + EIND at reference + X (the driver's scale), the dipoles converged there.
  EnergyRequest energy_only = r;
  energy_only.order = 1;
  auto half_total = [&](const std::vector<double>& x) {
    place(x);
    EnergyOutputs out = outputs();
    out.fcs = d1.view();
    out.fcm = d2.view();
    const kalmort::Crystal crystal = kalmort::run_crystal(testsupport::model(), testsupport::coanis());
    iterate(testsupport::stage().induced_moments, testsupport::settings(), crystal, list2.view(), list3.view(),
            list4.view(), energy_only, out, 0, 1e-13);
    const double s = out.etot;
    kalmort::evaluate_structure(testsupport::settings(), crystal, list2.view(), list3.view(), list4.view(), energy_only, out);
    return 0.5 * (out.etot + s);
  };
  const double step = 1e-3;
  double scale = 0.0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) scale = std::max(scale, std::fabs(h(i, j)));
  }
  ASSERT_GT(scale, 0.0);
  // The induction energy is kept in single precision: each energy of the mixed formula may be
  // off by half a rounding of S, which the sum of the formula's 68 weights carries over 48 h²
  // into the curvature.
  const double tolerance = 68.0 * 0.5 * std::fabs(testsupport::stage().induced_moments.eeind) * std::ldexp(1.0, -24) / 4.8e-5 + 1e-5 * scale;
  ASSERT_LT(tolerance, 0.1 * scale);
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= i; ++j) {
      if (i == j && i <= 3) continue;  // the held free translation
      // [16 D(h) − D(2h)] / (48 h²), D(d) = E(+d,+d) − E(+d,−d) − E(−d,+d) + E(−d,−d); for j = i
      // the five-point second difference with step 2h.
      auto corner = [&](double a, double b) {
        auto x = zero();
        x[static_cast<std::size_t>(i - 1)] += a * step;
        x[static_cast<std::size_t>(j - 1)] += b * step;
        return half_total(x);
      };
      auto d = [&](double k) { return corner(k, k) - corner(k, -k) - corner(-k, k) + corner(-k, -k); };
      const double curvature = (16.0 * d(1.0) - d(2.0)) / (48.0 * step * step);
      EXPECT_NEAR(h(i, j), curvature, tolerance) << i << " " << j;
    }
  }
  place(zero());
}

// ---------------------------------------------------------------------------------------------
// The ion pair as a cluster with the program's own pair sum.

std::string cluster_ion_pair() {
  return "CUTO 1.0 10.0\nLATT\n 40.0 0.0 0.0\n 0.0 40.0 0.0\n 0.0 0.0 40.0\nBASI\n"
         "NA_core         0.0 0.0 0.0\nLEVEL 0\n 1.0\nCL_core         2.3 0.3 -0.2\nLEVEL 0\n-1.0\nENDS\n"
         "CLUS\nRDMA 10.0\nZVAL 1\nPRIN VARN 0\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n " + energytest::fixed(kBuckA) + " " + energytest::fixed(kBuckRho) + " 0.0 10.0\nENDS\nENDS\n"
         "POLZ\nNA_core         0.0 0.0 0.0\nLEVEL 0\nCL_core         2.3 0.3 -0.2\n" + iso(kPairAlpha) + "ENDS\nSTOP\n";
}

class ClusterInduction : public energytest::EnergyTest {
 protected:
  void SetUp() override {
    dir_ = std::make_unique<testsupport::ScratchDir>("cluster_induction");
    const auto run = testsupport::run_directives(cluster_ion_pair());
    ASSERT_FALSE(run.stopped) << run.output;
    prepare_first_cycle(2);
  }
  void TearDown() override {
    dir_.reset();
    EnergyTest::TearDown();
  }
  // The stage's view of the structure at reference + X: the gradient the minimiser is handed
  // (the induction iteration's last evaluation) and E + EIND.
  std::vector<double> induced_gradient(const std::vector<double>& x, double& total) {
    place(x);
    total = evaluate(1, 1, energytest::kAllButEwald);
    EnergyOutputs out = outputs();
    FArray<double, 2> d1(1, 1), d2(1, 1);
    out.fcs = d1.view();
    out.fcm = d2.view();
    iterate(testsupport::stage().induced_moments, testsupport::settings(), kalmort::run_crystal(testsupport::model(), testsupport::coanis()), list2.view(), list3.view(), list4.view(), request(1, 1, energytest::kAllButEwald), out, 0);
    total += out.etot;
    return std::vector<double>(grad.data(), grad.data() + nvar);
  }
  std::unique_ptr<testsupport::ScratchDir> dir_;
};

// Away from the minimum the gradient with the converged induced dipole in place is half the
// derivative of E + EIND (each value with its own converged iteration), to what the
// single-precision induction energy allows.
TEST_F(ClusterInduction, InducedGradientIsTheDerivativeOfTheTotalWithInduction) {
  double total = 0.0;
  const auto g = induced_gradient(zero(), total);
  const double h = 1e-2;
  const double s = std::fabs(testsupport::stage().induced_moments.eeind);
  // Five-point weights 18 over 12 h, each energy half a single-precision rounding of S off.
  const double noise = 18.0 * 0.5 * 0.5 * s * std::ldexp(1.0, -24) / (12.0 * h);
  for (int i = 1; i <= 6; ++i) {
    auto e = [&](double d) {
      auto x = zero();
      x[static_cast<std::size_t>(i - 1)] = d;
      double t = 0.0;
      induced_gradient(x, t);
      return 0.5 * t;
    };
    const double fd = (8.0 * (e(h) - e(-h)) - (e(2 * h) - e(-2 * h))) / (12.0 * h);
    EXPECT_NEAR(g[static_cast<std::size_t>(i - 1)], fd, 1e-6 * std::fabs(fd) + noise) << i;
  }
  // The induction share of the gradient is far above that margin: without the dipole the
  // gradient along the separation is another.
  place(zero());
  evaluate(1, 1, energytest::kAllButEwald);
  EXPECT_GT(std::fabs(grad(4) - g[3]), 1e3 * (1e-6 * std::fabs(g[3]) + noise));
}

// In a cluster too the matrix with induction is the five-point difference of those gradients.
TEST_F(ClusterInduction, MatrixIsTheDifferenceOfTheInducedGradients) {
  const int m = nvar;
  FArray<double, 2> symms(m, 1), hm(m, m);
  FArray<double, 1> gsite(lsite), gmol(m);
  frcdif(testsupport::stage().induced_moments, testsupport::settings(), DifferenceArrays{list2.view(),
      list3.view(), list4.view(), hm.view(), gsite.view(), FArray<double, 1>(6 * lsite).view(),
      FArray<double, 1>(lsite).view(), FArray<double, 1>(lsite).view(), FArray<double, 1>(lsix).view(),
      FArray<double, 1>(lsite).view(), FArray<double, 2>(m, 9).view(), symms.view(), lsite, m, lsix}, 3, request(3, 1,
      energytest::kAllButEwald), testsupport::coanis());
  double scale = 0.0;
  for (int i = 1; i <= 6; ++i) {
    for (int j = 1; j <= 6; ++j) scale = std::max(scale, std::fabs(hm(i, j)));
  }
  const double tolerance = 68.0 * 0.5 * std::fabs(testsupport::stage().induced_moments.eeind) * std::ldexp(1.0, -24) / 4.8e-5 + 1e-5 * scale;
  ASSERT_LT(tolerance, 0.1 * scale);
  const double step = 1e-3;
  for (int i = 1; i <= 6; ++i) {
    auto at = [&](double d) {
      auto x = zero();
      x[static_cast<std::size_t>(i - 1)] = d;
      double t = 0.0;
      return induced_gradient(x, t);
    };
    const auto p1 = at(step), p2 = at(2 * step), m1 = at(-step), m2 = at(-2 * step);
    for (int j = 1; j <= 6; ++j) {
      if (i == j && i <= 3) continue;  // the held free translation
      const std::size_t k = static_cast<std::size_t>(j - 1);
      EXPECT_NEAR(hm(i, j), (8.0 * (p1[k] - m1[k]) - (p2[k] - m2[k])) / (12.0 * step), tolerance) << i << " " << j;
    }
  }
}

}  // namespace
