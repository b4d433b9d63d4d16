// minimiser/potentials/joined_buckingham.hpp — the four-range Buckingham forms BUC4 and BUC7:
// A·e^(−r/ρ) up to r1, a joining polynomial up to r2, a second polynomial with zero slope at r2
// up to r3, and −C/r⁶ beyond, the joins smooth to the second (BUC4) or third (BUC7) derivative.
#pragma once

#include "farray.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

struct PoteReaderState;  // the POTE reader's state (potentials/potential_blocks.hpp)

// Join set-up of a BUC4 line, called by the POTE reader right after it stored A, ρ, C in P1..P3
// of range j0 and r1, r2, r3 and the outer limit in RANGE(j0..j0+3) of potential number POT
// (j0 = IRCUR, POT = IPCUR of `potin`), in input units (eV, Å). Writes the quintic of range 2
// (A5..D5 in P1..P4 of j0+1, E5, F5 in P1, P2 of j0+3) and the cubic of range 3 (A3..D3 in
// P1..P4 of j0+2), coefficients of powers of absolute r.
void setbc4(PoteReaderState& potin);

// Join set-up of a BUC7 line, as setbc4: the septic of range 2 (A7..H7 in P1..P8 of j0+1) and
// the quartic of range 3 (A4..E4 in P1..P5 of j0+2). With output on it prints the septic's value
// and first three derivatives at r1 and r2 and a table of the septic over [r1, r2].
void setbc7(PoteReaderState& potin);

// Evaluators of the two forms on the pairs of range bin BIN of potential number POT (batch
// contract of analytic_forms.hpp). The segment follows from how many of the ranges after BIN
// still belong to the form. No taper and no dispersion or repulsion parts.
void buc4(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);
void buc7(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, int n, int level,
          int bin, int pot);

}  // namespace kalmort
