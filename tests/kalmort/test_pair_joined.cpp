// Four-range Buckingham forms: the joins that the set-up builds are smooth to the order each
// form promises, the inner polynomial is stationary at r2, the outer segments are exactly the
// Buckingham repulsion and dispersion, and the segment of a range follows from the store.
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "potentials/joined_buckingham.hpp"
#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "test_pair_fixture.hpp"

namespace {

using namespace kalmort;
using namespace pairtest;

// One parameter line: A (eV), ρ (Å), C (eV·Å⁶), r1 < r2 < r3 < outer limit (Å).
struct Line {
  double a, rho, c, r1, r2, r3, rmax;
};
constexpr Line kLine{2000.0, 0.3, 30.0, 1.2, 1.8, 2.4, 10.0};

class PairJoined : public PairTest {
 protected:
  // Stores the line in ranges j0..j0+3 of potential 1 as the POTE reader does, runs the set-up
  // and brings the store to the evaluator's units. With a lattice unit of 1 Å and energies kept
  // in eV the conversion changes only ρ, which becomes 1/ρ.
  void set_up(int type, int j0, const Line& l = kLine) {
    testsupport::model().pair_potentials.p1(j0, 1) = l.a;
    testsupport::model().pair_potentials.p2(j0, 1) = l.rho;
    testsupport::model().pair_potentials.p3(j0, 1) = l.c;
    testsupport::model().pair_potentials.range(j0, 1) = l.r1;
    testsupport::model().pair_potentials.range(j0 + 1, 1) = l.r2;
    testsupport::model().pair_potentials.range(j0 + 2, 1) = l.r3;
    testsupport::model().pair_potentials.range(j0 + 3, 1) = l.rmax;
    potin.ipcur = 1;
    potin.ircur = j0;
    setup_output_ = testsupport::capture("", [this, type] { type == 5 ? setbc4(potin) : setbc7(potin); }).output;
    for (int s = j0; s <= j0 + 3; ++s) testsupport::model().pair_potentials.itype(s, 1) = type;
    testsupport::model().pair_potentials.p2(j0, 1) = 1.0 / l.rho;
  }

  // V, dV/dr and d²V/dr² of the segment that range `bin` evaluates, at r (any r: a segment's
  // formula is evaluated wherever the pair lies).
  std::array<double, 3> segment_at(int bin, double r) {
    batch.place({r}, bin);
    batch.run(2, bin, 1);
    const double g = out(1, 2);
    return {out(1, 1), g * r, out(1, 3) * r * r + g};
  }
  // d³V/dr³ of a segment by central differences of its second derivative.
  double third_derivative(int bin, double r) {
    const double d = 1e-4 * r;
    return (-segment_at(bin, r + 2 * d)[2] + 8 * segment_at(bin, r + d)[2] -
            8 * segment_at(bin, r - d)[2] + segment_at(bin, r - 2 * d)[2]) /
           (12 * d);
  }

  std::string setup_output_;
};

// Value and derivatives 0..3 of the Buckingham repulsion and dispersion.
std::array<double, 4> repulsion(double r) {
  const double e = kLine.a * std::exp(-r / kLine.rho);
  const double q = 1.0 / kLine.rho;
  return {e, -q * e, q * q * e, -q * q * q * e};
}
std::array<double, 4> dispersion(double r) {
  const double c = kLine.c;
  return {-c / std::pow(r, 6), 6 * c / std::pow(r, 7), -42 * c / std::pow(r, 8), 336 * c / std::pow(r, 9)};
}

TEST_F(PairJoined, JoinsAreSmoothAndTheMiddleIsStationary) {
  struct Case {
    int type;
    int j0;
    int smooth_order;  // highest derivative continuous at the joins
  };
  for (const Case& c : {Case{5, 1, 2}, Case{5, 4, 2}, Case{12, 1, 3}, Case{12, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " first range " << c.j0);
    set_up(c.type, c.j0);
    const double joins[3] = {kLine.r1, kLine.r2, kLine.r3};
    for (int j = 0; j < 3; ++j) {
      const double r = joins[j];
      SCOPED_TRACE(r);
      const auto below = segment_at(c.j0 + j, r);
      const auto above = segment_at(c.j0 + j + 1, r);
      // Measured against the size of the derivative over the whole form, since a polynomial
      // in powers of r loses about that much to rounding.
      for (int d = 0; d < 3; ++d) {
        const double scale = std::fabs(repulsion(kLine.r1)[d]) + std::fabs(dispersion(kLine.r3)[d]);
        EXPECT_NEAR(below[d], above[d], 1e-10 * scale) << "derivative " << d;
      }
      if (c.smooth_order >= 3) {
        const double t_below = third_derivative(c.j0 + j, r);
        const double t_above = third_derivative(c.j0 + j + 1, r);
        EXPECT_NEAR(t_below, t_above, 1e-6 * (std::fabs(t_below) + std::fabs(t_above))) << "third";
      }
    }
    // Outer segments are the Buckingham terms themselves, so the joins meet them exactly.
    const auto at_r1 = segment_at(c.j0, kLine.r1);
    const auto at_r3 = segment_at(c.j0 + 3, kLine.r3);
    for (int d = 0; d < 3; ++d) {
      EXPECT_NEAR(at_r1[d], repulsion(kLine.r1)[d], 1e-12 * std::fabs(repulsion(kLine.r1)[d]));
      EXPECT_NEAR(at_r3[d], dispersion(kLine.r3)[d], 1e-12 * std::fabs(dispersion(kLine.r3)[d]));
    }
    if (c.smooth_order >= 3) {
      EXPECT_NEAR(third_derivative(c.j0 + 1, kLine.r1), repulsion(kLine.r1)[3],
                  1e-6 * std::fabs(repulsion(kLine.r1)[3]));
      EXPECT_NEAR(third_derivative(c.j0 + 2, kLine.r3), dispersion(kLine.r3)[3],
                  1e-6 * std::fabs(dispersion(kLine.r3)[3]));
    }
    // Both polynomials are stationary at r2.
    EXPECT_NEAR(segment_at(c.j0 + 1, kLine.r2)[1], 0.0, 1e-9 * std::fabs(repulsion(kLine.r1)[1]));
    EXPECT_NEAR(segment_at(c.j0 + 2, kLine.r2)[1], 0.0, 1e-12 * std::fabs(dispersion(kLine.r3)[1]));
  }
}

TEST_F(PairJoined, EachSegmentReportsTheDerivativesOfItsEnergy) {
  // Inside each range, g and h against finite differences of the evaluator's own energy.
  for (int type : {5, 12}) {
    SCOPED_TRACE(type);
    set_up(type, 1);
    const double mid[4] = {1.0, 1.5, 2.1, 3.5};
    for (int bin = 1; bin <= 4; ++bin) {
      const Energy v = [&](long double r) { return segment_at(bin, static_cast<double>(r))[0]; };
      const double r = mid[bin - 1];
      // The evaluator's energy is a double and the polynomials cancel, so a wider five-point
      // step keeps rounding out of the check.
      const double d = 2e-3 * r;
      // The energy comes back as a long double holding the evaluator's double.
      auto energy = [&](double x) { return static_cast<double>(v(x)); };
      const double vp2 = energy(r + 2 * d), vp = energy(r + d), v0 = energy(r), vm = energy(r - d), vm2 = energy(r - 2 * d);
      const double d1 = (-vp2 + 8 * vp - 8 * vm + vm2) / (12 * d);
      const double d2 = (-vp2 + 16 * vp - 30 * v0 + 16 * vm - vm2) / (12 * d * d);
      batch.place({r}, bin);
      batch.run(2, bin, 1);
      EXPECT_NEAR(out(1, 2), d1 / r, 1e-7 * std::fabs(d1 / r) + 1e-10) << bin;
      EXPECT_NEAR(out(1, 3), (d2 - d1 / r) / (r * r), 1e-6 * std::fabs(d2 / (r * r)) + 1e-9) << bin;
    }
    // Beyond r3 the form is exactly −C/r⁶, with g = 6C/r⁸ and h = −48C/r¹⁰.
    batch.place({4.0}, 4);
    batch.run(2, 4, 1);
    EXPECT_NEAR(out(1, 1), -kLine.c / std::pow(4.0, 6), 1e-15);
    EXPECT_NEAR(out(1, 2), 6 * kLine.c / std::pow(4.0, 8), 1e-15);
    EXPECT_NEAR(out(1, 3), -48 * kLine.c / std::pow(4.0, 10), 1e-15);
  }
}

TEST_F(PairJoined, SegmentCountStopsAtTheFormsLastRange) {
  // A fifth range of another type does not extend the form: range 4 is still the dispersion.
  set_up(5, 1);
  term(1, 5, 1, {1.0, 1.0, 1.0});
  testsupport::model().pair_potentials.range(5, 1) = 20.0;
  EXPECT_NEAR(segment_at(4, 3.0)[0], -kLine.c / std::pow(3.0, 6), 1e-15);
  EXPECT_NEAR(segment_at(1, 1.0)[0], kLine.a * std::exp(-1.0 / kLine.rho), 1e-9);
  // A bond label on the fourth range (as BOND gives it) leaves the segments of the general
  // ranges where they are.
  testsupport::model().pair_potentials.itype(4, 1) = 5000 + 3;
  EXPECT_NEAR(segment_at(1, 1.0)[0], kLine.a * std::exp(-1.0 / kLine.rho), 1e-9);
  batch.place({3.0}, 4);
  batch.run(0, 4, 1, true);
  EXPECT_NEAR(out(1, 1), -kLine.c / std::pow(3.0, 6), 1e-15);
}

TEST_F(PairJoined, SepticSetUpPrintsItsJoinsAndTable) {
  set_up(12, 1);
  std::vector<std::string> lines;
  std::istringstream in(setup_output_);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 103u);
  auto field = [&](std::size_t line, int f) { return std::stod(lines[line].substr(16 * f, 16)); };
  ASSERT_EQ(lines[0].size(), 64u);
  // The septic's value and first three derivatives at r1 (the repulsion's) and at r2 (slope 0).
  for (int d = 0; d < 4; ++d)
    EXPECT_NEAR(field(0, d), repulsion(kLine.r1)[d], 1e-7 * std::fabs(repulsion(kLine.r1)[d]));
  const auto quartic_r2 = segment_at(3, kLine.r2);
  EXPECT_NEAR(field(1, 0), quartic_r2[0], 1e-7 * std::fabs(quartic_r2[0]));
  EXPECT_NEAR(field(1, 1), 0.0, 1e-9 * std::fabs(repulsion(kLine.r1)[1]));
  EXPECT_NEAR(field(1, 2), quartic_r2[2], 1e-7 * std::fabs(quartic_r2[2]));
  // 101 rows of r from r1 in steps of (r2 − r1)/100 and the septic there.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].size(), 32u);
    const double r = field(i, 0);
    EXPECT_NEAR(r, kLine.r1 + (kLine.r2 - kLine.r1) * 0.01 * static_cast<double>(i - 2), 1e-7);
    const double v = segment_at(2, r)[0];
    EXPECT_NEAR(field(i, 1), v, 1e-7 * std::fabs(v) + 1e-9);
  }
}

TEST_F(PairJoined, QuinticSetUpPrintsNothingAndOutputSwitchSilencesTheSeptic) {
  set_up(5, 1);
  EXPECT_EQ(setup_output_, "");
  shared::report_output().output_on = false;
  set_up(12, 1);
  EXPECT_EQ(setup_output_, "");
}

}  // namespace
