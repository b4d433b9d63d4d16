// minimiser/lattice_sums/main_pair_batch.cpp — the main pair-batch procedure.
#include "lattice_sums/main_pair_batch.hpp"

#include <algorithm>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "lattice_sums/scatter.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "lattice_sums/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/pair_batch.hpp"
#include "potentials/pair_dispatch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr int kAdd = 1;
constexpr int kSubtract = 2;
constexpr int kEwaldType = 17;  // real-space energy type of the screened electrostatics

// Tables of one batch, rebuilt for every batch.
struct BatchTables {
  FTable<double, kBatch, 3> separation;  // r(i) − r(j) of the kept pairs
  FTable<int, 1000> long_list;           // kept rows for the upward (asymptotic) recurrence
  FTable<int, 1000> short_list;          // kept rows for the tabulated downward recurrence
  FTable<int, kMaxRanges> bin_count;     // kept rows per range bin
};
BatchTables tables;

FView<int, 1> cins_list(int k) {
  return FView<int, 1>(cins.list.data() + static_cast<long>(k - 1) * kBatch, {kBatch});
}

FView<double, 1> cdist_column(int c) { return batch_column(cdist.column, c); }

// The rows 7 and 8 of cdist as the (512, 2) table of r² and 1/r.
FView<double, 2> kept_r2_inv() { return FView<double, 2>(&cdist.column(1, 7), {kBatch, 2}); }

FView<int, 2> batch_sites() { return FView<int, 2>(cdist.site.data(), {kBatch, 2}); }

void lap(double& word) {
  const double now = cputim();
  word += now - rmtime.interval_start;
  rmtime.interval_start = now;
}

// The first pair of the batch closer than the smallest allowed separation, reported.
bool too_close(int m) {
  const double limit = regcut.min_separation * regcut.min_separation;
  for (int k = 1; k <= m; ++k) {
    if (!(cdist.column(k, 7) < limit)) continue;
    const int q = cins.list(k, 14);
    const int i = cdist.site(q, 1);
    const int j = cdist.site(q, 2);
    if (ltrue(prcntl.output_on)) {
      fortio::write(6,
                    R"L(/," ERROR -"," Basis species numbers ",I4," and ",I4," Labels ",A15,2X,A15,/,9X,"are separated by less than CUTSHL",/,"CUTSHL ( the minimum site separation)",1X,"is set in subroutine cascad",/," Check that you have not input two atoms in the same place",/)L",
                    i, j, system::atoms(i).label, system::atoms(j).label);
    }
    cerrfl = shared::kTrue;
    return true;
  }
  return false;
}

}  // namespace

void setpp(FView<double, 1> auxr, FView<double, 1> daux, FView<double, 1> dsite,
           FView<double, 1> dextra, FView<double, 1> dsix, FView<double, 2> fcs, FView<double, 2> fcm,
           int l, int n, int flag_a, int flag_b, int distinct, int short_range, int count, int pass,
           const EnergyRequest& request, int group, int& nranges, double qq, int take_all) {
  const int order = request.order;
  const int mode = request.mode;
  const int nocont = shared::lword(request.no_contacts);
  const bool all = ltrue(take_all);
  const bool ewald_on = ltrue(partyp.ewald);
  const bool short_on = ltrue(short_range) && ltrue(partyp.short_range);
  auto r2 = cdist_column(7);
  auto inv = cdist_column(8);
  auto cmap = cins_list(14);
  FView<double, 2> sep(tables.separation.data(), {kBatch, 3});

  // 1. Selection: the pairs within the cut-off of the terms in play (all of a bonded batch).
  int m = 0;
  if (all) {
    for (int k = 1; k <= count; ++k) {
      r2(k) = cdist.column(k, 4);
      for (int c = 1; c <= 3; ++c) sep(k, c) = cdist.column(k, c);
      cmap(k) = k;
    }
    m = count;
  } else {
    double c = 0.0;
    if (short_on) c = regcut.rd_cutoff;
    if (ewald_on) c = std::max(c, regcut.ewald_cutoff);
    vcmile(cdist_column(4), 1, r2, 1, cmap, 1, count, c * c, m);
    getdts(FView<double, 2>(cdist.column.data(), {kBatch, 3}), sep, cmap, m);
  }

  // 2. Inverse distances; the self term at r = 0 gets 0.
  if (pass == 1) {
    vzsqrt(r2, 1, inv, 1, m);
  } else {
    vrsqrt(r2, 1, inv, 1, m);
  }

  // 3. The kept-row accumulators start from zero.
  for (int c = 4; c <= 12; ++c) {
    double* a = &gwork.column(1, c);
    std::fill(a, a + m, 0.0);
  }
  if (ltrue(polarizabilities::ldamp)) {
    for (int c = 28; c <= 29; ++c) {
      double* a = &gwork.column(1, c);
      std::fill(a, a + m, 0.0);
    }
  }

  // 4. Screened electrostatics of charges and dipoles (the real-space half of the Ewald sum).
  if (ewald_on && !ltrue(cluste)) {
    record.current_type = kEwaldType;
    const double rc2 = regcut.ewald_cutoff * regcut.ewald_cutoff;
    const double t = std::min(rc2, ewald.table_r2);
    int nlong = 0;
    int nshort = 0;
    for (int k = 1; k <= m; ++k) {
      const double v = r2(k);
      if (v >= t) {
        if (v < rc2 || all) tables.long_list(++nlong) = k;
      } else {
        tables.short_list(++nshort) = k;
      }
    }
    if (pass != 1 && too_close(m)) return;
    FView<int, 1> long_list(tables.long_list.data(), {1000});
    FView<int, 1> short_list(tables.short_list.data(), {1000});
    FView<double, 2> e3(engy.energy.data(), {kMaxBasis, 10});
    const bool complement = pass == 1 || all;
    const int sign = complement ? kSubtract : kAdd;
    if (nlong > 0) {
      if (complement) {
        hfnct1(sep, kept_r2_inv(), qq, dsix, daux, auxr, dextra, fcs, fcm, l, n, long_list, kBatch,
               nlong, cmap, batch_sites(), pass, take_all, request);
      } else {
        hfncc1(sep, kept_r2_inv(), qq, dsix, daux, auxr, dextra, fcs, fcm, l, n, long_list, kBatch,
               nlong, cmap, batch_sites(), pass, take_all, request);
      }
      vsct(long_list, nlong, sign, 0, order);
      esct(kept_r2_inv(), long_list, nlong, e3, 9, sign, batch_sites(), cmap, nocont, flag_a,
           flag_b, distinct, kBatch, shared::kFalse);
    }
    if (nshort > 0) {
      if (complement) {
        hfnct2(sep, kept_r2_inv(), qq, dsix, daux, auxr, dextra, fcs, fcm, l, n, short_list,
               kBatch, nshort, cmap, batch_sites(), pass, take_all, request);
      } else {
        hfncc2(sep, kept_r2_inv(), qq, dsix, daux, auxr, dextra, fcs, fcm, l, n, short_list,
               kBatch, nshort, cmap, batch_sites(), pass, take_all, request);
      }
      vsct(short_list, nshort, sign, 0, order);
      esct(kept_r2_inv(), short_list, nshort, e3, 9, sign, batch_sites(), cmap, nocont, flag_a,
           flag_b, distinct, kBatch, shared::kFalse);
    }
  }

  // 5. Timing of the electrostatic part.
  lap(rmtime.real_space);

  // 6. Short-range potentials, range bin by range bin (a bonded batch of rigid molecules has
  //    none: its pairs keep their separation).
  if (short_on && !(all && request.rigid_molecules)) {
    for (int b = 1; b <= kMaxRanges; ++b) tables.bin_count(b) = 0;
    if (pass == 1 && group < 0) {
      // The self term of a harmonic core–shell entry: the pair at r = 0.
      const double limit = regcut.min_separation * regcut.min_separation;
      auto bin = cins_list(4);
      int nb = 0;
      for (int k = 1; k <= m; ++k) {
        if (r2(k) <= limit) bin(++nb) = k;
      }
      tables.bin_count(1) = nb;
      nranges = 1;
    } else if (pass != 1 && group >= 1 && group <= kMaxPotentials) {
      // Each pair inside the repulsion–dispersion cut-off goes to the first range whose end it
      // does not pass, and to the last range when it lies beyond all of them.
      const int nr = std::clamp(nranges, 1, kMaxRanges);
      for (int k = 1; k <= m; ++k) {
        const double v = r2(k);
        if (v > fpscut.rd_cutoff2) continue;
        int b = 1;
        while (b < nr && v > fpscut.range_end2(b, group)) ++b;
        cins.list(++tables.bin_count(b), 3 + b) = k;
      }
    }
    FView<int, 1> nb(tables.bin_count.data(), {kMaxRanges});
    FView<double, 2> e10(&engy.energy(1, 10), {kMaxBasis, 1});
    for (int b = 1; b <= kMaxRanges; ++b) {
      if (tables.bin_count(b) == 0) continue;
      auto bin = cins_list(3 + b);
      int1(kept_r2_inv(), kBatch, cdist_column(6), bin, batch_sites(), cmap, order, b, group, nb,
           take_all);
      vsct(bin, tables.bin_count(b), kAdd, 3, order);
      esct(kept_r2_inv(), bin, tables.bin_count(b), e10, 1, kAdd, batch_sites(), cmap, nocont,
           flag_a, flag_b, distinct, kBatch, shared::kTrue);
    }
  }

  // 7. Timing of the short-range part.
  lap(rmtime.short_range);

  // 8. Derivatives of the batch into the site vectors and matrices, and the molecular mixed
  //    blocks into the molecular matrix.
  if (order > 0) {
    FView<int, 1> slots(sitmap.slot.data(), {kMaxBasis});
    persct(daux, auxr, dsite, dextra, fcs, l, batch_sites(), cmap, m, flag_a, flag_b, distinct,
           order, mode, sep, kBatch, slots);
    molsct(fcm, n, batch_sites(), cmap, m, flag_a, flag_b, distinct, order, mode, sep);
  }
}

}  // namespace kalmort
