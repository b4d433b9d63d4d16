// minimiser/lattice_sums/reciprocal_vectors.hpp — the reciprocal-lattice vectors of the Ewald
// sum: every index triple of the half-space box in a fixed generation order, the vectors inside
// the reciprocal cut-off, and the index-row and layer tables that tell the phase recurrences
// which products they need.
//
// Generation order (G = h B1 + k B2 + l B3, B = 2π × the reciprocal vectors of the crystal's lattice):
//   (0,0,0); (h,0,0) for h = 1..nr1-1;
//   for k = 1..nr2-1: (0,k,0), then (h,k,0), (h,-k,0) for h = 1..nr1-1;
//   for l = 1..nr3-1: (0,0,l); (h,0,l), (h,0,-l) for every h; then for every k: (0,k,l), (0,k,-l)
//   and (h,k,l), (h,k,-l), (h,-k,l), (h,-k,-l) for every h.
// One member of every pair ±G is generated (h > 0, or h = 0 and k > 0, or h = k = 0 and l > 0).
//
// Index rows are the pairs (h, k) of layer l = 0 in that order (row 1 is (0, 0)); index layer L
// holds the vectors with |l| = L - 1. NROWS is one more than the number of rows.
#pragma once

#include "crystal/crystal.hpp"
#include "evaluation/summation_ranges.hpp"
#include "farray.hpp"

namespace kalmort {

// Number of index triples of the half-space box of ranges nr1, nr2, nr3 (the origin included).
long half_space_count(int nr1, int nr2, int nr3);

// Fills GVEC (MRECIP × 3: x, y, z columns) and IHKL (the triples, same layout) in generation
// order from the reciprocal cell of CRYSTAL over the index box of RANGES. W1 and W2
// ((nr1 - 1) × 3, at least one row) hold the sums h B1 + l B3 and h B1 - l B3 of one layer.
// N1 = nr1 - 1.
void gset(const Crystal& crystal, const SummationRanges& ranges, FView<double, 2> gvec, FView<int, 2> ihkl, FView<double, 2> w1,
          FView<double, 2> w2, int mrecip, int n1);

// Selects the vectors with 4π²·1e-8 < |G|² <= GCUT2 (the origin never passes): GSQ(i) = |G_i|²,
// NG kept vectors with their |G|² in GSQK and their generation positions in IPOS; IROW(r) = 1
// when index row r holds a kept vector in some layer; ILAY(r, L) = 1 (only +l kept), 2 (only -l
// kept) or 3 (both) for rows r >= 2 of layers L >= 2, 1 for a kept vector of layer 1 and for
// (0, 0, L-1) in row 1; ILAY(NROWS, L) counts the kept vectors of layer L. NHK = IROW(1) + 2 ×
// the other rows used: the number of row factors per atom. The layers are those of RANGES.
void gcut(const SummationRanges& ranges, FView<double, 2> gvec, FView<int, 2> ilay, FView<int, 1> irow, FView<double, 1> gsq,
          FView<double, 1> gsqk, FView<int, 1> ipos, int mrecip, int nrows, int& ng, int& nhk,
          double gcut2);

// Strided selection: for i = 1..n, when LO < X(i) <= HI the value and its position i go to the
// next slot of Y and IDX and COUNT grows; COUNT = 0 for n < 1. Strides count elements.
void vclip(FView<double, 1> x, int incx, FView<double, 1> y, int incy, FView<int, 1> idx, int incidx,
           int n, double lo, double hi, int& count);

// Gathers the kept vectors: row g of GCMP and IHKLC = row IPOS(g) of GVEC and IHKL, g = 1..NG.
void gcomp(FView<double, 2> gvec, FView<double, 2> gcmp, FView<int, 2> ihkl, FView<int, 2> ihklc,
           FView<int, 1> ipos, int mrecip, int ng);

}  // namespace kalmort
