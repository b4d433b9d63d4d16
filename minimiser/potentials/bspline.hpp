// minimiser/potentials/bspline.hpp — the BSPL potential: a quintic smoothing B-spline through
// tabulated points. A potential number holds ten ranges, which cannot carry the knots of a
// quintic fit (a fit of N points needs N + 6 knots and at least 2·5 points), so every BSPL
// block ends the run in its set-up, as the messages below say.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Set-up of a complete BSPL potential, called by the POTE reader before the print-out. For
// POT = IPCUR of `potin` and its N = IRCUR points (energies in P1, eV; separations in RANGE, Å):
// P2(1..10) := 5 (the degree), P3(1..10) := 1 (the weights), P4(i) := energy in internal units,
// P5(i) := separation in lattice units. Then stops the run: with more than 4 points on the
// number of ranges, otherwise on the fitting routine's error code.
void bfix(PoteReaderState& potin);

// Smoothing-spline fit of degree K with smoothing factor S to the M points (X, Y) with weights
// W on [XB, XE]: knots to T, NC coefficients to C, IER 0 on success. Only its argument checks
// are provided: IER = 10 when K < 2 or M < 2K. A request that passes them asks for more knots
// than a potential number holds (see above) and is refused with the same code.
void smoot(FView<double, 1> x, FView<double, 1> y, FView<double, 1> w, int m, double xb, double xe,
           int k, double s, int& nest, FView<double, 1> t, int& nc, FView<double, 1> c, int& ier);

// Evaluator of a B-spline range (type code 15), batch contract of analytic_forms.hpp. No store
// can hold a quintic B-spline (ten knots of order 6 leave four coefficients, fewer than the six
// that one knot interval needs) and the set-up never completes, so it adds nothing.
void quint(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
           int bin, int pot);

}  // namespace kalmort
