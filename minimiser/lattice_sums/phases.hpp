// minimiser/lattice_sums/phases.hpp — structure-factor phases of the Ewald sum: cos(G·r) and
// sin(G·r) of every atom for every reciprocal vector inside the cut-off, built from the first
// powers e^{iθ} of the atom's three fractional phases by complex multiplication, never by one
// cosine and sine per atom and vector.
//
// Atoms are taken in packed order: all atoms species by species.
#pragma once

#include "crystal/capacities.hpp"
#include "crystal/crystal.hpp"
#include "crystal/run_model.hpp"
#include "evaluation/summation_ranges.hpp"
#include "farray.hpp"

namespace kalmort {

// Packed order of the phase tables of the current evaluation: row r of PHG (and of every
// per-atom table of the reciprocal sum) is atom atom(r); atom a sits in row row(a).
struct PhaseRows {
  FTable<int, kMaxBasis> atom;  // atom of each packed row
  FTable<int, kMaxBasis> row;   // packed row of each atom
};

// Fills PHASRW for the species of MODEL: their atoms species by species.
void pack_phase_rows(const RunModel& model, PhaseRows& phasrw);

// Row and layer factors: PHZ (nbas × at least 3 columns): column 1 = 1, columns 2l and 2l + 1 =
// cos lθ3, sin lθ3 (l = 1..nr3-1); PHHK (nbas × NHK, the atom first, so that every slot is a
// contiguous column over the atoms like the other phase tables): the row factors cos φ, sin φ,
// φ = hθ1 + kθ2, of every index row that holds a kept vector (one slot of 1 for row (0, 0)), in
// row order, a pair (h, k), (h, -k) both used taking four consecutive slots. θj = 2π × the
// fractional coordinate j of the atom in CRYSTAL; nr1..3 are those of RANGES. PHASRW receives
// the packed order.
void rcal1(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges, FView<int, 1> irow,
           FView<double, 2> phz, FView<double, 2> phhk, int nhk, int nrows, PhaseRows& phasrw);

// Phases of the kept vectors of the layers FIRST..LAST in generation order: PHG(a, 2g-1) =
// cos(G_g·r_a), PHG(a, 2g) = sin(G_g·r_a). NCOLS = the columns filled, NOFF = the kept vectors
// of the layers before FIRST.
void rcalm1(FView<double, 2> phz, FView<double, 2> phhk, FView<double, 2> phg, FView<int, 2> ilay,
            FView<int, 1> irow, int nrows, int first, int last, int nhk, int nbas, int& ncols,
            int& noff);

// Y(1 + (i-1)·INCY) = cos X(1 + (i-1)·INCX), i = 1..N; nothing for N <= 0.
void vcos(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n);
// The same with sin.
void vsin(FView<double, 1> x, int incx, FView<double, 1> y, int incy, int n);

}  // namespace kalmort
