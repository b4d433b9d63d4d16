// minimiser/relaxation/minimiser.cpp — quasi-Newton minimiser with a line search on the
// directional derivative and DFP/BFGS updates of the inverse Hessian.
#include "relaxation/minimiser.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fortio/format.hpp"
#include "relaxation/stage_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::kFalse;
using shared::kTrue;
using shared::ltrue;
using shared::lword;

// W as a matrix: when the stage left the factor of the Hessian in its place, the inverse is
// formed from it now; a steepest-descent start held by its scale is written out (an update or a
// print-out needs every element). The stage hands a W of full size whenever it may be read so.
void explicit_w(shared::FactoredInverse& inverse_hessian, FView<double, 2> w) {
  if (inverse_hessian.kind == shared::FactoredInverse::Kind::ScaledIdentity ||
      (inverse_hessian.factored() && inverse_hessian.data == w.data())) {
    shared::form_inverse(w, inverse_hessian);
  }
}

// Messages of the MINI print level k and above.
bool mini(const RunSettings& settings, int k) { return output_on() && settings.print_levels.mini >= k; }

// A vector (or the leading n × n block of a matrix, column after column) under its header.
void dump_vector(const char* name, FView<double, 1> v, int n) {
  std::vector<double> values(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) values[static_cast<std::size_t>(i - 1)] = v(i);
  fortio::write(6, R"(/,' ',A4,/,(5D15.7))", name, values);
}
void dump_matrix(Stage& stage, const char* name, FView<double, 2> w, int n) {
  explicit_w(stage.inverse_hessian, w);
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) values.push_back(w(i, j));
  }
  fortio::write(6, R"(/,' ',A4,/,(5D15.7))", name, values);
}

void write_state_line(const LineSearchState& m, double alpha, double gd2) {
  fortio::write(6,
                R"(/,' ALPHA=',E12.4,' ALPHA2=',E12.4,' ALPHA3=',E12.4,' ALPHA4=',E12.4,/,)"
                R"('  GD1 =',E12.4,'   GD2 =',E12.4,'   GD3 =',E12.4,'   GD4 =',E12.4,/)",
                alpha, m.alpha2, m.alpha3, m.alpha4, m.gd1, gd2, m.gd3, m.gd4);
}

// The zero of the line through (xa, ya) and (xb, yb), the way a secant step finds where the
// directional derivative vanishes. A flat line (equal slopes) has no zero: while the slope
// is still negative the step is doubled (the minimum lies further on), once it is positive
// the interval is halved. Returns the new step length before any cap.
double secant_zero(const RunSettings& settings, double xa, double ya, double xb, double yb) {
  const double denom = yb - ya;
  if (denom != 0.0) {
    const double x = (xa * yb - xb * ya) / denom;
    if (std::isfinite(x)) return x;
  }
  if (mini(settings, 1)) fortio::write(6, R"(/,' EQUAL SLOPES - SAFE STEP USED',/)");
  return yb <= 0.0 ? 2.0 * xb : 0.5 * (xa + xb);
}

double clamp_to_cap(double x, double alpham) {
  if (std::fabs(x) > alpham) return x >= 0.0 ? std::fabs(alpham) : -std::fabs(alpham);
  return x;
}

void gradient_test_message() {
  if (output_on()) {
    fortio::write(6, R"(/,6X,'VALID MINIMISATION - GRADIENT TEST SATISFIED',/,)"
                     R"(' THIS PROBABLY INDICATES A MINIMUM WITH ZERO CURVATURE',/)");
  }
}

// Displacement or gradient convergence after a new direction; true when the relaxation ended.
bool converged_after_direction(Stage& stage, double delmax, bool delmax_line_first) {
  const ConvergenceLimits& acrlx = stage.settings.acrlx;
  RelaxationOutcome& cexit = stage.cexit;
  const LineSearchState& mstsav = stage.mstsav;
  // A null direction (DELMAX = 0) proposes no step at all, whatever LIMI says.
  if (delmax < acrlx.displacement_limit || delmax == 0.0) {
    cexit.outcome = kConvergedOnDisplacements;
    if (delmax_line_first && output_on()) fortio::write(6, R"('DELMAX= ',E16.8)", delmax);
    if (output_on()) fortio::write(6, R"(/,6X,'VALID MINIMISATION.')");
    if (!delmax_line_first && output_on()) fortio::write(6, R"('DELMAX= ',E16.8)", delmax);
    return true;
  }
  if (std::fabs(mstsav.gd1) < acrlx.gradient_limit) {
    cexit.outcome = kConvergedOnGradients;
    gradient_test_message();
    return true;
  }
  return false;
}

// The accepted point ends the line: W is updated from the step s and the gradient change y
// (secant condition W·y = s) and a new direction starts. Returns with IKIND −1 or 0 instead
// when a new Hessian is wanted.
void update_and_turn(Stage& stage, FView<double, 2> w, FView<double, 1> g1, FView<double, 1> g2,
                     FView<double, 1> del, FView<double, 1> work, double& alpha, int n, int& ikind,
                     int lda, int& update_flag, double gd2) {
  const RelaxationSettings& wupd = stage.settings.wupd;
  LineSearchState& m = stage.mstsav;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  explicit_w(stage.inverse_hessian, w);
  hessian_updates.request_wcal = lword((ltrue(wupd.wcal_gdpo) && ltrue(m.gd_positive)) ||
                            (ltrue(wupd.wcal_ngcv) && ltrue(m.negcurv)));
  if (ltrue(hessian_updates.request_wcal)) {
    if (ltrue(m.gd_positive) && output_on()) {
      fortio::write(6, R"(/,' HESSIAN RECALCULATED. - PREDICTED CHANGE IN ENERGY',' WAS GREATER THAN ZERO',/)");
    }
    if (ltrue(m.negcurv) && output_on()) {
      fortio::write(6, R"(/,' HESSIAN RECALCULATED. - NEGATIVE CURVATURE',/)");
    }
    m.negcurv = kFalse;
    ikind = -1;
    return;
  }
  hessian_updates.request_maxu = lword(hessian_updates.update_count >= wupd.maxu);
  m.negcurv = kFalse;
  if (ltrue(hessian_updates.request_maxu)) {
    if (output_on()) {
      fortio::write(6, R"(/,' HESSIAN RECALCULATED - NUMBER OF UPDATES IS',' EQUAL TO MAXIMUM PERMITTED',/)");
    }
    ikind = 0;
    return;
  }
  if (mini(stage.settings, 1)) fortio::write(6, R"(/,6X,'CHANGE DIRECTION')");
  if (mini(stage.settings, 3)) {
    dump_vector("  G1", g1, n);
    dump_vector("  G2", g2, n);
    dump_vector(" DEL", del, n);
  }
  if (mini(stage.settings, 4)) dump_matrix(stage, "   W", w, n);

  // s = ALPHA2·DEL (into DEL), y = G2 − G1 (into G1), h = W·y (into WORK).
  const double sy = m.alpha2 * (gd2 - m.gd1);
  for (int i = 1; i <= n; ++i) {
    del(i) *= m.alpha2;
    g1(i) = g2(i) - g1(i);
  }
  double ywy = 0.0;
  for (int i = 1; i <= n; ++i) {
    double h = 0.0;
    for (int j = 1; j <= n; ++j) h += w(i, j) * g1(j);
    work(i) = h;
  }
  for (int i = 1; i <= n; ++i) ywy += g1(i) * work(i);

  // DFP when s·y < y·W·y, else BFGS. Both keep W symmetric positive definite only while
  // s·y > 0: a step along which the slope did not rise carries no curvature information, so W
  // is kept as it is and the new direction comes from the old W.
  int formula = 0;
  const bool usable = sy > 0.0 && std::isfinite(sy) && std::isfinite(ywy);
  if (usable) {
    if (sy < ywy) {
      formula = 0;  // DFP: W += s sᵀ/(s·y) − h hᵀ/(y·W·y)
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
          w(i, j) += del(i) * del(j) / sy - work(i) * work(j) / ywy;
        }
      }
    } else {
      formula = 1;  // BFGS: W += (1 + y·W·y/s·y) s sᵀ/(s·y) − (h sᵀ + s hᵀ)/(s·y)
      const double c = (1.0 + ywy / sy) / sy;
      for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) {
          w(i, j) += c * del(i) * del(j) - (work(i) * del(j) + del(i) * work(j)) / sy;
        }
      }
    }
  } else if (mini(stage.settings, 1)) {
    fortio::write(6, R"(/,' S.Y NOT POSITIVE - INVERSE HESSIAN NOT UPDATED',/)");
  }

  // Roll: G1 = gradient of the accepted point, G2 = s, DEL cleared for the new direction.
  for (int i = 1; i <= n; ++i) {
    const double s = del(i);
    g1(i) = g2(i);
    g2(i) = s;
    del(i) = 0.0;
  }
  if (usable) {
    ++hessian_updates.update_count;
    update_flag = 1;
  }
  hessian_updates.negcurv_count = 0;

  double delmax = 0.0;
  int component = 0;
  delmas(stage, ikind, m.gd1, w, g1, del, n, lda, m.gd_positive, m.alpham, alpha, m.alpha2, m.interpolations,
         delmax, component);
  if (mini(stage.settings, 3)) dump_vector(" DEL", del, n);
  if (mini(stage.settings, 4)) dump_matrix(stage, "   W", w, n);
  if (mini(stage.settings, 1)) {
    fortio::write(6,
                  R"(/,1X,'HESSIAN UPDATE COMPLETE ... GD1=',E10.2,' GD2=',E10.2,' IKIND=',I2,)"
                  R"(' DELMAX=',E14.7,' IN COMPONENT ',I4)",
                  m.gd1, 0.0, formula, delmax, fortio::wide(component));
  }
  if (converged_after_direction(stage, delmax, true)) {
    ikind = 1;
    return;
  }
  ikind = 2;
}

}  // namespace

void delmas(Stage& stage, int& ikind, double& gd1, FView<double, 2> w, FView<double, 1> g1, FView<double, 1> del,
            int n, int /*lda*/, int& gd_positive, double& alpham, double& alpha, double& alpha2,
            int& interpolations, double& delmax, int& component) {
  const RelaxationSettings& wupd = stage.settings.wupd;
  const shared::FactoredInverse& inverse_hessian = stage.inverse_hessian;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  // Newton direction −W·G1: a solve with the Hessian's factor when the stage left that in W,
  // otherwise accumulated column by column.
  if (inverse_hessian.factored() && inverse_hessian.data == w.data() && inverse_hessian.n == n) {
    shared::apply_inverse(w, inverse_hessian, FView<const double, 1>(g1.data(), {n}), del);
    for (int i = 1; i <= n; ++i) del(i) = -del(i);
  } else if (inverse_hessian.kind == shared::FactoredInverse::Kind::ScaledIdentity && inverse_hessian.n == n) {
    // The diagonal term alone, subtracted from zero as the column sums below would (so even
    // the sign of a zero component is theirs).
    for (int i = 1; i <= n; ++i) del(i) = 0.0 - inverse_hessian.scale * g1(i);
  } else {
    for (int i = 1; i <= n; ++i) del(i) = 0.0;
    for (int j = 1; j <= n; ++j) {
      const double gj = g1(j);
      for (int i = 1; i <= n; ++i) del(i) -= w(i, j) * gj;
    }
  }
  delmax = 0.0;
  component = n >= 1 ? 1 : 0;
  double gd = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double d = std::fabs(del(i));
    if (d > delmax) {
      delmax = d;
      component = i;
    }
    gd += g1(i) * del(i);
  }
  hessian_updates.request_maxu = kFalse;
  hessian_updates.request_wcal = kFalse;

  // The step cap MAXD applies to the largest component, whatever its kind.
  auto cap_scale = [&] { return delmax > 0.0 ? std::min(1.0, wupd.maxd / delmax) : 1.0; };
  double factor = 1.0;
  if (gd < 0.0) {
    factor = cap_scale();
    gd_positive = kFalse;
  } else if (!ltrue(wupd.stdc)) {
    // Uphill (W not positive definite along G): go the other way along the same line.
    const double scale = cap_scale();
    if (gd > 0.0) {
      gd_positive = kTrue;
      factor = -scale;
    } else {
      gd_positive = kFalse;
      factor = scale;
    }
  } else {
    // Steepest descent.
    gd = 0.0;
    delmax = 0.0;
    for (int i = 1; i <= n; ++i) {
      del(i) = -g1(i);
      gd -= g1(i) * g1(i);
      delmax = std::max(delmax, std::fabs(g1(i)));
    }
    gd_positive = kTrue;
    if (mini(stage.settings, 1)) {
      fortio::write(6, R"(/,' GD1 POSITIVE, STEEPEST DESCENT USED',/)");
      fortio::write(6, R"(/,' GD1 =',E12.4,/)", gd);
    }
    factor = cap_scale();
  }
  const double scale = std::fabs(factor);
  delmax *= scale;
  gd1 = gd * factor;
  // Every step length up to ALPHAM keeps the largest component within MAXD.
  alpham = delmax > 0.0 ? wupd.maxd / delmax : 1.0;
  for (int i = 1; i <= n; ++i) del(i) *= factor;
  alpha = 1.0;
  alpha2 = 1.0;
  interpolations = 0;
  ikind = 2;
  if (mini(stage.settings, 1)) {
    fortio::write(6, R"(/,' GD1 =',E12.4,/)", gd1);
    fortio::write(6, R"(/,6X,'ALPHA=',F10.5,6X,'ALPHA2= ',F10.5,/)", 1.0, 1.0);
  }
}

void linsch(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double& alpham) {
  const double old2 = alpha2;
  double x = secant_zero(settings, alpha4, gd4, alpha2, gd2);
  alpha3 = old2;
  gd3 = gd2;
  x = clamp_to_cap(x, alpham);
  alpha2 = x;
  alpha = x - old2;
}

void quad(double x1, double y1, double x2, double y2, double x3, double y3, double& root1,
          double& root2, int& count) {
  // p(x) = A/2 x² + B x + C (times a common factor) passes through the three points.
  const double e = (x3 - x2) * y1;
  const double f = (x3 - x1) * y2;
  const double g = (x2 - x1) * y3;
  const double a = 2.0 * (e - f + g);
  const double b = -(x2 + x1) * g - (x3 + x2) * e + (x3 + x1) * f;
  const double c = (e * x3 + g * x1) * x2 - x3 * x1 * f;
  if (a == 0.0 || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) {
    // Collinear points (or two equal abscissae): no quadratic to solve.
    count = 0;
    root1 = root2 = 0.0;
    return;
  }
  const double d = b * b - 2.0 * a * c;
  if (d < 0.0) {
    count = 1;
    root1 = root2 = -b / a;
    return;
  }
  const double sd = std::sqrt(d);
  count = 2;
  root1 = (sd - b) / a;
  root2 = -(b + sd) / a;
}

void qinter(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double alpha2_entry) {
  double r1 = 0.0;
  double r2 = 0.0;
  int count = 0;
  quad(alpha2, gd2, alpha3, gd3, alpha4, gd4, r1, r2, count);
  if (mini(settings, 1)) fortio::write(6, R"(/,' QUADRATIC INTERPOLATION',/)");
  // Keep the bracket: the positive slope on the ALPHA3 side, the negative one on ALPHA4's.
  if (gd2 > 0.0) {
    alpha3 = alpha2;
    gd3 = gd2;
  } else {
    alpha4 = alpha2;
    gd4 = gd2;
  }
  const double lo = std::min(alpha4, alpha3);
  const double hi = std::max(alpha4, alpha3);
  auto inside = [&](double r) { return r > lo && r < hi; };
  double x = 0.0;
  if (count == 2 && inside(r1) && inside(r2)) {
    x = 0.5 * (r1 + r2);
  } else if (count == 2 && inside(r1)) {
    x = r1;
  } else if (count == 2 && inside(r2)) {
    x = r2;
  } else {
    // The fit gave no root inside the bracket (collinear points, no real root, or rounding
    // at a bracket end): halve the bracket, which always makes progress.
    if (mini(settings, 1)) fortio::write(6, R"(/,' QUADRATIC FIT FAILED - BISECTION USED',/)");
    x = 0.5 * (alpha4 + alpha3);
  }
  alpha2 = x;
  alpha = x - alpha2_entry;
}

void qextra(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double& alpham, int& ikind) {
  double r1 = 0.0;
  double r2 = 0.0;
  int count = 0;
  quad(alpha2, gd2, alpha3, gd3, alpha4, gd4, r1, r2, count);
  const double old2 = alpha2;
  double x = 0.0;
  bool linear = count == 0;
  if (count == 1) {
    if (mini(settings, 1)) fortio::write(6, R"(/,' UNABLE TO FIND GD=0',/)");
    if (r1 > alpham) {
      x = alpham;
    } else {
      x = r1;
      ikind = 6;  // the stationary point of the slope is taken as it stands
    }
  } else if (count == 2) {
    if (mini(settings, 1)) fortio::write(6, R"(/,' QUADRATIC EXTRAPOLATION',/)");
    const bool c1 = r1 > old2;
    const bool c2 = r2 > old2;
    if (c1 || c2) {
      const double cand = (c1 && c2) ? std::min(r1, r2) : (c1 ? r1 : r2);
      x = std::min(cand, alpham);
    } else {
      linear = true;
    }
  }
  if (linear) {
    // Both roots behind the current point, or a straight-line fit: the secant through the
    // last two points.
    if (mini(settings, 1)) fortio::write(6, R"(/,' LINEAR EXTRAPOLATION',/)");
    x = clamp_to_cap(secant_zero(settings, alpha3, gd3, alpha2, gd2), alpham);
  }
  alpha4 = alpha3;
  gd4 = gd3;
  alpha3 = old2;
  gd3 = gd2;
  alpha2 = x;
  alpha = x - old2;
}

void negcuv(Stage& stage, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd1, double& gd2,
            double& gd3, double& gd4, double& alpham, int& negcurv, int& ikind) {
  const ConvergenceLimits& acrlx = stage.settings.acrlx;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  RelaxationOutcome& cexit = stage.cexit;
  ++hessian_updates.negcurv_count;
  negcurv = kTrue;
  alpha4 = 0.0;
  gd4 = gd1;
  if (mini(stage.settings, 1)) fortio::write(6, R"(/,' NEGATIVE CURVATURE',/)");
  const bool at_cap = alpha2 - alpham > -acrlx.displacement_limit;
  if (hessian_updates.negcurv_count > 5 && at_cap) {
    cexit.outcome = kPersistentNegativeCurvature;
    ikind = 1;
    if (output_on()) fortio::write(6, R"(/,6X,'INVALID MINIMISATION - PERSISTENT NEGATIVE',1X,'CURVATURE')");
    return;
  }
  if (at_cap) alpham *= 2.0;
  const double old2 = alpha2;
  const double old_alpha = alpha;
  alpha3 = old2;
  gd3 = gd2;
  // The increment doubles at every event, up to the cap.
  if (old2 + 2.0 * old_alpha > alpham) {
    alpha2 = alpham;
    alpha = alpham - old2;
  } else {
    alpha2 = old2 + 2.0 * old_alpha;
    alpha = 2.0 * old_alpha;
  }
  ikind = 5;
}

void mstmin(Stage& stage, FView<double, 2> w, FView<double, 1> g1, FView<double, 1> g2, FView<double, 1> del,
            FView<double, 1> work, double& alpha, int n, int& ikind, int lda, int& update_flag) {
  const RelaxationSettings& wupd = stage.settings.wupd;
  const ConvergenceLimits& acrlx = stage.settings.acrlx;
  LineSearchState& m = stage.mstsav;
  HessianUpdates& hessian_updates = stage.hessian_updates;
  update_flag = 0;

  if (ikind <= 0) {
    // Set-up: a fresh (inverse) Hessian is in W, the gradient of the current structure in G1.
    hessian_updates.update_count = 0;
    if (ikind == 0) hessian_updates.negcurv_count = 0;
    double delmax = 0.0;
    int component = 0;
    delmas(stage, ikind, m.gd1, w, g1, del, n, lda, m.gd_positive, m.alpham, alpha, m.alpha2,
           m.interpolations, delmax, component);
    if (mini(stage.settings, 1)) {
      fortio::write(6, R"(/,6X,'MINIMISATION SET-UP.')");
      fortio::write(6, R"(/,' GD1 =',E12.4,/)", m.gd1);
    }
    if (mini(stage.settings, 3)) {
      dump_vector("  G1", g1, n);
      dump_vector(" DEL", del, n);
    }
    if (mini(stage.settings, 4)) dump_matrix(stage, "   W", w, n);
    if (converged_after_direction(stage, delmax, false)) {
      // Converged where it stands: the direction just formed is not a step to take. (Under the
      // gradient test it can be as long as MAXD; taking it would move a crystal that starts at
      // its minimum away from it, stage after stage.)
      for (int i = 1; i <= n; ++i) del(i) = 0.0;
      ikind = 1;
    }
    return;
  }
  if (ikind == 1) return;  // the relaxation has ended; nothing to continue

  // Continuing call: the slope along DEL at the trial point ALPHA2.
  double gd2 = 0.0;
  for (int i = 1; i <= n; ++i) gd2 += g2(i) * del(i);
  if (mini(stage.settings, 1)) fortio::write(6, R"(/,' GD1=',E12.4,' GD2=',E12.4,/)", m.gd1, gd2);

  bool accept = false;
  if (m.interpolations >= 8 && gd2 > m.gd1) {
    accept = true;
    if (mini(stage.settings, 1)) fortio::write(6, R"(/,' 8 INTERPOLATIONS ',/)");
  }
  // Acceptance: the slope has fallen to a quarter of its line-start value (UDTE favours long
  // steps). A line without a start slope (GD1 = 0) has nothing to reduce: accept the point.
  if (m.gd1 == 0.0) {
    accept = true;
  } else {
    const double t = (1.0 - std::fabs(gd2 / m.gd1)) * (1.0 + wupd.udte * m.alpha2 / m.alpham);
    if (t > 0.75) accept = true;
  }
  if (ikind == 6) accept = true;
  if (accept) {
    update_and_turn(stage, w, g1, g2, del, work, alpha, n, ikind, lda, update_flag, gd2);
    return;
  }

  const double alpha2_entry = m.alpha2;
  const double limi = acrlx.displacement_limit;
  switch (ikind) {
    case 2:
      if (gd2 < m.gd1) {
        negcuv(stage, alpha, m.alpha2, m.alpha3, m.alpha4, m.gd1, gd2, m.gd3, m.gd4, m.alpham, m.negcurv, ikind);
      } else if (gd2 > 0.0) {
        if (mini(stage.settings, 1)) fortio::write(6, R"(/,' LINEAR INTERPOLATION',/)");
        ++m.interpolations;
        m.alpha4 = 0.0;
        m.gd4 = m.gd1;
        linsch(stage.settings, alpha, m.alpha2, m.alpha3, m.alpha4, gd2, m.gd3, m.gd4, m.alpham);
        ikind = 3;
      } else {
        if (mini(stage.settings, 1)) fortio::write(6, R"(/,' LINEAR EXTRAPOLATION',/)");
        if (m.alpha2 - m.alpham > -limi) m.alpham += 1.0;
        m.alpha4 = 0.0;
        m.gd4 = m.gd1;
        linsch(stage.settings, alpha, m.alpha2, m.alpha3, m.alpha4, gd2, m.gd3, m.gd4, m.alpham);
        ikind = 4;
      }
      break;
    case 3:
      ++m.interpolations;
      qinter(stage.settings, alpha, m.alpha2, m.alpha3, m.alpha4, gd2, m.gd3, m.gd4, alpha2_entry);
      ikind = 3;
      break;
    case 4:
    case 5:
      if (gd2 < m.gd1) {
        negcuv(stage, alpha, m.alpha2, m.alpha3, m.alpha4, m.gd1, gd2, m.gd3, m.gd4, m.alpham, m.negcurv, ikind);
      } else if (gd2 > 0.0) {
        // The minimum has been passed: bracket it between the last two points.
        m.negcurv = kFalse;
        const double a3 = m.alpha3;
        const double g3 = m.gd3;
        m.alpha3 = m.alpha2;
        m.gd3 = gd2;
        m.alpha2 = a3;
        gd2 = g3;
        qinter(stage.settings, alpha, m.alpha2, m.alpha3, m.alpha4, gd2, m.gd3, m.gd4, alpha2_entry);
        ikind = 3;
      } else {
        m.negcurv = kFalse;
        if (m.alpha2 - m.alpham > -limi) m.alpham += 1.0;
        ikind = 4;
        qextra(stage.settings, alpha, m.alpha2, m.alpha3, m.alpha4, gd2, m.gd3, m.gd4, m.alpham, ikind);
      }
      break;
    default:
      break;
  }
  if (mini(stage.settings, 1)) write_state_line(m, alpha, gd2);
}

}  // namespace kalmort
