// minimiser/multipoles/quadrupole_quadrupole.cpp — the quadrupole–quadrupole kernel (class 11
// "QUAD-QUAD"): prepares a batch of site pairs and lets the six blocks add the 25 quadrupole
// component pairs, then books the tapered energies.
#include "multipoles/multipole_kernels.hpp"
#include "multipoles/quadrupole_blocks.hpp"
#include "multipoles/term_engine.hpp"

namespace kalmort {

double qudqud(const KernelPairs& pairs, const KernelSites& sites, const KernelOutputs& out,
              int order) {
  using namespace term_engine;
  const int n = pairs.n;
  if (n < 1) return 0.0;
  KernelScratch columns;
  const KernelArgs a = with_scratch(contract_args(pairs, sites, out, order), columns);
  // Both sets of projections whatever the levels: the caller decided that the pair has
  // quadrupoles on both sites.
  prepare_batch(a, true, true);
  // The blocks run on the batch as prepared, whatever the levels, and gather the untapered
  // energy of each pair in column 10.
  KernelArgs blocks = a;
  blocks.la = 4;
  blocks.lb = 4;
  blocks.block_energy = scratch(a, 10);
  for (int l = 0; l < n; ++l) blocks.block_energy[l] = 0.0;
  for (auto* block : {qudqud1, qudqud2, qudqud3, qudqud4, qudqud5, qudqud6}) block(blocks);
  const double* energy = blocks.block_energy;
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
