// preprocessor/symmetry/character_table.hpp — the irreducible characters of the factor group.
//
// The group is one of the 32 crystallographic point groups, so its normalised characters
// ψ = χ/χ(E) are found by testing trial vectors built from the few values such groups allow
// (±1, ±1/2, ±1/3, 0, cube, fourth and sixth roots of unity) against the class multiplication
// relations ψ_i ψ_j = Σ_k CLASM(i, j, k) ψ_k.
#pragma once

#include "farray.hpp"

namespace vestromal {

struct VestromalRun;

// The class multiplication coefficients of the group, with the non-zero terms of every class
// product listed apart so that a trial is tested on them alone.
struct ClassAlgebra {
  FArray<double, 3> clasm{12, 12, 12};  // CLASM(i, j, k)
  int term_count[12][12]{};             // non-zero coefficients of product (i, j)
  int term_class[12][12][12]{};         // their classes k, ascending
  double term_coef[12][12][12]{};       // and values
  int needs[12][12]{};                  // classes a relation (i, j) involves, bit k-1 for class k
};

// Finds the normalised characters into columns 1..nrep of chr/chi (class index first) with
// the multiplication table mult; sets `nrep`. Stops the run when fewer than `nclass` are found
// (the group is then not a crystallographic point group).
void dhar(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, FView<int, 2> mult);

// Tests a real (tchr) or complex (tchi) trial vector; a passing one becomes representation
// `nrep` + 1.
void tchr(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, const ClassAlgebra& algebra,
          FView<const double, 1> tryr);
void tchi(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi, const ClassAlgebra& algebra,
          FView<const double, 1> tryr, FView<const double, 1> tryi);

// The binomial coefficient n over k (1 when k <= 0, 0 when 0 <= n < k).
int icomb(int n, int k);

// sel(1..n) := 0, then the k positions of the combination of rank r (0-based, colexicographic
// order) among n positions := 1.
void icombp(int n, int k, int r, FView<int, 1> sel);

// Arrangement number m (0-based) of n labels over n·k slots, each label used k times:
// lab(1..n·k). Label g takes k of the slots left by labels 1..g-1, the combination of rank
// L_g among them, the ranks L_1 .. L_n being the mixed-radix digits of m.
void gencom(long m, int n, int k, FView<int, 1> lab);

// Every arrangement of gencom in the order of m (m = 0, 1, ...), built label by label: fills
// lab(1..n·k), calls visit(g, slot, placed) for each slot as it gets label g, and
// visit(g, 0, placed) once all slots of label g are placed (placed: bit s-1 set for every slot
// s labelled so far). Returning false from that call skips every arrangement that shares the
// labels placed so far; visit(n, 0, ...) marks a complete arrangement. Labels placed at a level
// stay while the levels below change, so a caller can keep per-slot values up to date instead
// of rebuilding them for every arrangement.
template <typename Visit>
void for_each_arrangement(int n, int k, FView<int, 1> lab, Visit&& visit);

// Dimensions and full characters (`rep_dim`, columns scaled), the totally symmetric
// representation moved to the last place (`rep_totsym`), and the character-table print-out.
void classn(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi);

// Complex-conjugate pairs made adjacent (`rep_kind`), `nrep` = `nclass`, and the print-out of
// the sorted table when there are complex representations.
void classi(VestromalRun& vrun, FView<double, 2> chr, FView<double, 2> chi);

namespace arrangement_detail {

// The combinations of k among `free` positions in rank order, as bit masks (bit i-1 for
// position i), through icombp.
struct Combinations {
  int count = 0;
  int mask[924]{};  // C(12, 6), the most any level of a 12-slot arrangement has
  void build(int free, int k) {
    count = icomb(free, k);
    int sel_store[12];
    FView<int, 1> sel(sel_store, {free});
    for (int r = 0; r < count; ++r) {
      icombp(free, k, r, sel);
      int m = 0;
      for (int i = 1; i <= free; ++i) {
        if (sel(i) != 0) m |= 1 << (i - 1);
      }
      mask[r] = m;
    }
  }
};

template <typename Visit>
void place(int g, int n, int k, const int* free_slots, int free, int placed,
           const Combinations* levels, FView<int, 1> lab, Visit& visit) {
  if (g == n) {  // the last label takes the k slots that are left (rank 0)
    for (int i = 0; i < free; ++i) {
      lab(free_slots[i]) = n;
      placed |= 1 << (free_slots[i] - 1);
      visit(n, free_slots[i], placed);
    }
    visit(n, 0, placed);
    return;
  }
  const Combinations& c = levels[g - 1];
  int rest[12];
  for (int r = 0; r < c.count; ++r) {
    int left = 0;
    int now = placed;
    for (int i = 0; i < free; ++i) {
      if ((c.mask[r] >> i) & 1) {
        lab(free_slots[i]) = g;
        now |= 1 << (free_slots[i] - 1);
        visit(g, free_slots[i], now);
      } else {
        rest[left++] = free_slots[i];
      }
    }
    if (!visit(g, 0, now)) continue;
    place(g + 1, n, k, rest, left, now, levels, lab, visit);
  }
}

}  // namespace arrangement_detail

template <typename Visit>
void for_each_arrangement(int n, int k, FView<int, 1> lab, Visit&& visit) {
  const int slots = n * k;
  arrangement_detail::Combinations levels[12];
  for (int g = 1; g < n; ++g) levels[g - 1].build(slots - (g - 1) * k, k);
  int all[12];
  for (int i = 0; i < slots; ++i) all[i] = i + 1;
  arrangement_detail::place(1, n, k, all, slots, 0, levels, lab, visit);
}

}  // namespace vestromal
