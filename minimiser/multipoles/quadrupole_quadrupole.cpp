// minimiser/multipoles/quadrupole_quadrupole.cpp — the quadrupole–quadrupole kernel (class 11
// "QUAD-QUAD"): prepares a batch of site pairs and lets the six blocks add the 25 quadrupole
// component pairs, then books the tapered energies.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

double qudqud(FView<double, 1> rr, FView<double, 2> x1r, FView<double, 2> x2r, FView<double, 3> xxx,
              FView<double, 1> qa, FView<double, 1> qb, int la, int lb, FView<int, 2> inc, int lina,
              int linb, FView<double, 1> contrb, FView<double, 1> v0, FView<double, 3> field,
              FView<double, 2> grad, FView<double, 2> sec, int n, FView<double, 2> er,
              FView<double, 4> vedm, int order, int ld) {
  using namespace term_engine;
  if (n < 1) return 0.0;
  KernelScratch columns;
  const KernelArgs a = with_scratch(contract_args(rr, x1r, x2r, xxx, qa, qb, la, lb, inc, lina, linb,
                                                  contrb, v0, field, grad, sec, n, er, vedm, order, ld),
                                    columns);
  // Both sets of projections whatever the levels: the caller decided that the pair has
  // quadrupoles on both sites.
  prepare_batch(a, true, true);
  // Column 10 gathers the untapered energy of each pair over the blocks.
  double* energy = scratch(a, 10);
  for (int l = 0; l < n; ++l) energy[l] = 0.0;
  FView<double, 2> work = columns.view();
  for (auto* block : {qudqud1, qudqud2, qudqud3, qudqud4, qudqud5, qudqud6})
    block(qa, qb, x1r, x2r, xxx, work, grad, sec, n, order, ld, kBatch, lina, linb);
  const double* s = scratch(a, kColS);
  double total = 0.0;
  for (int l = 0; l < n; ++l) {
    const double e = energy[l] * s[l];
    a.v0[l] += e;
    total += e;
  }
  a.contrb[10] += total;
  return total;
}

}  // namespace kalmort
