// minimiser/relaxation/minimiser.hpp — the quasi-Newton minimiser of the relaxation: new search
// directions from the inverse Hessian, the line search along them, and the DFP/BFGS updates.
//
// Reverse communication: the stage evaluates the energy and gradient at a trial structure and
// calls mstmin, which answers with a step length along DEL (the stage then places the crystal
// at line start + ALPHA2 × DEL), a request for a new Hessian (IKIND −1 or 0), or the end of the
// relaxation (IKIND 1, outcome in `cexit`). The line-search state lives in `mstsav`; both are blocks of
// the stage the caller passes.
#pragma once

#include "farray.hpp"
#include "relaxation/stage_blocks.hpp"

namespace kalmort {

// One minimiser call. W (N × N, leading dimension LDA) is the inverse Hessian; G1 the gradient
// at the line start (on a set-up call, IKIND ≤ 0, at the current structure); G2 the gradient
// at the current trial point; DEL the search direction; WORK N reals of scratch. ALPHA returns
// the change of the step length made by this call; UPDATE_FLAG 1 when W was updated.
void mstmin(Stage& stage, FView<double, 2> w, FView<double, 1> g1, FView<double, 1> g2, FView<double, 1> del,
            FView<double, 1> work, double& alpha, int n, int& ikind, int lda, int& update_flag);

// New direction DEL = −W·G1, reversed (or steepest descent under STDC) when uphill, scaled so
// that its largest component is at most MAXD. Returns DELMAX, the largest component of the
// scaled direction, and the first component of that size. Sets IKIND to 2.
void delmas(Stage& stage, int& ikind, double& gd1, FView<double, 2> w, FView<double, 1> g1, FView<double, 1> del,
            int n, int lda, int& gd_positive, double& alpham, double& alpha, double& alpha2,
            int& interpolations, double& delmax, int& component);

// Linear step: the zero of the line through (ALPHA4, GD4) and (ALPHA2, GD2), within ±ALPHAM.
void linsch(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double& alpham);

// Zeros of the quadratic through three points. COUNT 2: two real roots; 1: no real root, both
// roots the stationary point; 0: the points are collinear, there is no quadratic to solve.
void quad(double x1, double y1, double x2, double y2, double x3, double y3, double& root1,
          double& root2, int& count);

// Quadratic interpolation inside the bracket (ALPHA4, ALPHA3).
void qinter(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double alpha2_entry);

// Quadratic extrapolation beyond the current point.
void qextra(const RunSettings& settings, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd2, double& gd3,
            double& gd4, double& alpham, int& ikind);

// Step expansion under negative curvature; ends the relaxation on the sixth event at the cap.
void negcuv(Stage& stage, double& alpha, double& alpha2, double& alpha3, double& alpha4, double& gd1, double& gd2,
            double& gd3, double& gd4, double& alpham, int& negcurv, int& ikind);

}  // namespace kalmort
