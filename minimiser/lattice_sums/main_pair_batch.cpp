// minimiser/lattice_sums/main_pair_batch.cpp — the main pair-batch procedure.
#include "lattice_sums/main_pair_batch.hpp"

#include <algorithm>

#include <omp.h>

#include "crystal/basis_blocks.hpp"
#include "crystal/capacities.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "fortio/format.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/evaluation_record.hpp"
#include "lattice_sums/scatter.hpp"
#include "lattice_sums/screened_kernel.hpp"
#include "evaluation/sum_constants.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/pair_dispatch.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "run_settings/timing.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

constexpr int kAdd = 1;
constexpr int kSubtract = 2;

FView<int, 1> cins_list(PairBatchWorkspace& batch, int k) {
  return FView<int, 1>(batch.cins.list.data() + static_cast<long>(k - 1) * kBatch, {kBatch});
}

FView<double, 1> cdist_column(PairBatchWorkspace& batch, int c) { return batch_column(batch.cdist.column, c); }

// The rows 7 and 8 of cdist as the (512, 2) table of r² and 1/r.
FView<double, 2> kept_r2_inv(PairBatchWorkspace& batch) {
  return FView<double, 2>(&batch.cdist.column(1, 7), {kBatch, 2});
}

FView<int, 2> batch_sites(PairBatchWorkspace& batch) { return FView<int, 2>(batch.cdist.site.data(), {kBatch, 2}); }

// The time since the evaluation's last stamp joins WORD (a section time of TIMING), and the
// stamp moves to now. Batches sent from several threads at once are timed by the walk as a
// whole.
void lap(EvaluationTiming& timing, double& word) {
  if (omp_in_parallel()) return;
  timing.lap(word, cputim());
}

// The first pair of the batch closer than the smallest allowed separation, reported and flagged
// in the evaluation's record.
bool too_close(const RunModel& model, const RunSettings& settings, PairBatchWorkspace& batch, int m, EvaluationRecord& record) {
  const double limit = settings.cutoffs.min_separation * settings.cutoffs.min_separation;
  for (int k = 1; k <= m; ++k) {
    if (!(batch.cdist.column(k, 7) < limit)) continue;
    const int q = batch.cins.list(k, 14);
    const int i = batch.cdist.site(q, 1);
    const int j = batch.cdist.site(q, 2);
    // (one report at a time when batches are sent from several threads)
#pragma omp critical(kalmort_close_pair)
    {
      if (output_on()) {
        fortio::write(6,
                      R"L(/," ERROR -"," Basis species numbers ",I4," and ",I4," Labels ",A15,2X,A15,/,9X,"are separated by less than CUTSHL",/,"CUTSHL ( the minimum site separation)",1X,"is set in subroutine cascad",/," Check that you have not input two atoms in the same place",/)L",
                      i, j, model.atom_records(i).label, model.atom_records(j).label);
      }
      record.cerrfl = shared::kTrue;
    }
    return true;
  }
  return false;
}

// The species-pair data of the batch.
struct BatchPair {
  int flag_a, flag_b, distinct, pass, take_all, nocont;
  double qq;
};

// Step 1: the pairs within the cut-off of the terms in play (all of a bonded batch), their r²
// compressed into cdist column 7 and SEP made the view of their separations; returns their
// number.
int select_pairs(const RunSettings& settings, PairBatchWorkspace& batch, int count, bool all, bool short_on, bool ewald_on, FView<double, 2>& sep) {
  auto r2 = cdist_column(batch, 7);
  auto cmap = cins_list(batch, 14);
  if (all) {
    for (int k = 1; k <= count; ++k) {
      r2(k) = batch.cdist.column(k, 4);
      for (int c = 1; c <= 3; ++c) sep(k, c) = batch.cdist.column(k, c);
      cmap(k) = k;
    }
    return count;
  }
  double c = 0.0;
  if (short_on) c = settings.cutoffs.rd_cutoff;
  if (ewald_on) c = std::max(c, settings.cutoffs.ewald_cutoff);
  int m = 0;
  vcmile(cdist_column(batch, 4), 1, r2, 1, cmap, 1, count, c * c, m);
  // When every row is kept (the real-space loop sends only pairs within the cut-off) the kept
  // rows are the batch rows and their separations stay where they are.
  if (m == count) {
    sep = FView<double, 2>(batch.cdist.column.data(), {kBatch, 3});
  } else {
    getdts(FView<double, 2>(batch.cdist.column.data(), {kBatch, 3}), sep, cmap, m);
  }
  return m;
}

// Step 4: the screened electrostatics of charges and dipoles (the real-space half of the Ewald
// sum) of the m kept pairs, the long list by the upward recurrence and the short list from the
// table, ordinary pairs in the screened form and self terms and bonded pairs as the complement
// to be subtracted. Returns false when two sites are too close (the batch is abandoned).
bool ewald_part(PairBatchWorkspace& batch, int m, FView<double, 2> sep, const PairBatchTargets& t, const BatchPair& b,
                const EnergyRequest& request) {
  batch.record.current_type = kEwaldType;
  auto r2 = cdist_column(batch, 7);
  auto cmap = cins_list(batch, 14);
  const bool all = ltrue(b.take_all);
  const RunSettings& settings = settings_of(request);
  const double rc2 = settings.cutoffs.ewald_cutoff * settings.cutoffs.ewald_cutoff;
  const double table_end = std::min(rc2, settings.ewald_constants.table_r2);
  const double limit = settings.cutoffs.min_separation * settings.cutoffs.min_separation;
  int nlong = 0;
  int nshort = 0;
  bool close = false;
  for (int k = 1; k <= m; ++k) {
    const double v = r2(k);
    close = close || v < limit;
    if (v >= table_end) {
      if (v < rc2 || all) batch.tables.long_list(++nlong) = k;
    } else {
      batch.tables.short_list(++nshort) = k;
    }
  }
  if (close && b.pass != 1 && too_close(model_of(request), settings_of(request), batch, m, record_of(request))) return false;
  FView<int, 1> long_list(batch.tables.long_list.data(), {1000});
  FView<int, 1> short_list(batch.tables.short_list.data(), {1000});
  FView<double, 2> e3(batch_site_energies(batch, request), {kMaxBasis, 10});
  const bool complement = b.pass == 1 || all;
  const int sign = complement ? kSubtract : kAdd;
  auto kernel_list = [&](FView<int, 1> list, int nlist, bool upward) {
    if (nlist == 0) return;
    const ScreenedList pairs{sep, kept_r2_inv(batch), list, nlist, cmap, batch_sites(batch), b.qq, b.pass, b.take_all};
    screened_pairs(batch, pairs, ScreenedOutputs{t.dsix, t.dextra, t.fcs, t.fcm}, request, upward, !complement);
    if (batch.dipole_words.dipoles == 0) {
      charge_scatter(batch, list, nlist, sign, request.order, e3, batch_sites(batch), cmap, b.distinct);
      return;
    }
    vsct(batch, list, nlist, sign, 0, request.order);
    esct(batch, kept_r2_inv(batch), list, nlist, e3, 9, sign, batch_sites(batch), cmap, b.nocont, b.flag_a, b.flag_b,
         b.distinct, kBatch, shared::kFalse, request);
  };
  kernel_list(long_list, nlong, true);
  kernel_list(short_list, nshort, false);
  return true;
}

// Step 6: the short-range potentials of the m kept pairs, range bin by range bin of the
// species pair's potential group (the self term of a harmonic core–shell entry in pass 1).
void short_range_part(PairBatchWorkspace& batch, int m, const BatchPair& b, int group, int& nranges,
                      const EnergyRequest& request) {
  const int order = request.order;
  auto r2 = cdist_column(batch, 7);
  auto cmap = cins_list(batch, 14);
  for (int bin = 1; bin <= kMaxRanges; ++bin) batch.tables.bin_count(bin) = 0;
  if (b.pass == 1 && group < 0) {
    // The self term of a harmonic core–shell entry: the pair at r = 0.
    const CutoffRadii& cutoffs = settings_of(request).cutoffs;
    const double limit = cutoffs.min_separation * cutoffs.min_separation;
    auto list = cins_list(batch, 4);
    int nb = 0;
    for (int k = 1; k <= m; ++k) {
      if (r2(k) <= limit) list(++nb) = k;
    }
    batch.tables.bin_count(1) = nb;
    nranges = 1;
  } else if (b.pass != 1 && group >= 1 && group <= kMaxPotentials) {
    // Each pair inside the repulsion–dispersion cut-off goes to the first range whose end it
    // does not pass, and to the last range when it lies beyond all of them.
    const int nr = std::clamp(nranges, 1, kMaxRanges);
    const SquaredRangeEnds& ends = settings_of(request).squared_range_ends;
    for (int k = 1; k <= m; ++k) {
      const double v = r2(k);
      if (v > ends.rd_cutoff2) continue;
      int bin = 1;
      while (bin < nr && v > ends.range_end2(bin, group)) ++bin;
      batch.cins.list(++batch.tables.bin_count(bin), 3 + bin) = k;
    }
  }
  FView<int, 1> counts(batch.tables.bin_count.data(), {kMaxRanges});
  FView<double, 2> e10(batch_site_energies(batch, request) + 9L * kMaxBasis, {kMaxBasis, 1});
  for (int bin = 1; bin <= kMaxRanges; ++bin) {
    if (batch.tables.bin_count(bin) == 0) continue;
    auto list = cins_list(batch, 3 + bin);
    int1(batch, kept_r2_inv(batch), kBatch, cdist_column(batch, 6), list, batch_sites(batch), cmap, order, bin, group, counts,
         b.take_all);
    vsct(batch, list, batch.tables.bin_count(bin), kAdd, 3, order);
    esct(batch, kept_r2_inv(batch), list, batch.tables.bin_count(bin), e10, 1, kAdd, batch_sites(batch), cmap, b.nocont, b.flag_a,
         b.flag_b, b.distinct, kBatch, shared::kTrue, request);
  }
}

}  // namespace

void setpp(PairBatchWorkspace& batch, const PairBatchTargets& targets, PairBatchSpecies& species,
           const PairBatchRows& rows, const EnergyRequest& request) {
  const int order = request.order;
  EvaluationTiming& timing = record_of(request).timing;
  const int count = rows.count;
  const int pass = rows.pass;
  const int distinct = rows.distinct;
  const int flag_a = species.flag_a;
  const int flag_b = species.flag_b;
  const double qq = species.qq;
  const FView<double, 1> dsite = targets.dsite;
  const FView<double, 1> dextra = targets.dextra;
  const FView<double, 2> fcs = targets.fcs;
  const FView<double, 2> fcm = targets.fcm;
  const bool all = ltrue(rows.take_all);
  const TermSwitches partyp = terms_of(request.terms);
  const bool ewald_on = ltrue(partyp.ewald);
  const bool short_on = ltrue(species.short_range) && ltrue(partyp.short_range);
  const BatchPair pair{flag_a, flag_b, distinct, pass, rows.take_all, shared::lword(request.no_contacts), qq};
  FView<double, 2> sep(batch.tables.separation.data(), {kBatch, 3});
  // The scatters of the batch place its derivatives by the layout of the request's evaluation.
  const EvaluationRecord& record = record_of(request);
  batch.site_map = &record.site_map;
  batch.strain_positions = &record.strain_positions;
  batch.model = &model_of(request);
  batch.settings = &settings_of(request);

  // Ordinary pairs of charges with the screened electrostatics alone, to first derivatives:
  // one sweep from the batch rows to the sums (the steps below give the same values).
  if (ewald_on && !ltrue(settings_of(request).cluster) && !short_on && !all && pass != 1 && order <= 1 &&
      !ltrue(model_of(request).polarisabilities.ldamp)) {
    batch.record.current_type = kEwaldType;
    const ChargeSweep sweep{count, qq, ltrue(distinct), ltrue(flag_a), ltrue(flag_b), order, request.mode >= 2,
                            dsite, dextra, batch_site_energies(batch, request)};
    if (screened_charge_sweep(settings_of(request), batch, sweep)) {
      lap(timing, timing.real_space);
      lap(timing, timing.short_range);
      return;
    }
  }

  // 1. Selection.
  const int m = select_pairs(settings_of(request), batch, count, all, short_on, ewald_on, sep);

  // 2. Inverse distances; the self term at r = 0 gets 0.
  if (pass == 1) {
    vzsqrt(cdist_column(batch, 7), 1, cdist_column(batch, 8), 1, m);
  } else {
    vrsqrt(cdist_column(batch, 7), 1, cdist_column(batch, 8), 1, m);
  }

  // 3. The kept-row accumulators start from zero (columns 4, 7 and 10 hold nothing).
  for (int c : {5, 6, 8, 9, 11, 12}) {
    double* a = &batch.gwork.column(1, c);
    std::fill(a, a + m, 0.0);
  }
  if (ltrue(model_of(request).polarisabilities.ldamp)) {
    for (int c = 28; c <= 29; ++c) {
      double* a = &batch.gwork.column(1, c);
      std::fill(a, a + m, 0.0);
    }
  }

  // 4. Screened electrostatics (not in a cluster); a pair too close abandons the batch.
  if (ewald_on && !ltrue(settings_of(request).cluster) && !ewald_part(batch, m, sep, targets, pair, request)) return;

  // 5. Timing of the electrostatic part.
  lap(timing, timing.real_space);

  // 6. Short-range potentials (a bonded batch of rigid molecules has none: its pairs keep their
  //    separation).
  if (short_on && !(all && request.rigid_molecules)) short_range_part(batch, m, pair, species.group, species.nranges, request);

  // 7. Timing of the short-range part.
  lap(timing, timing.short_range);

  // 8. Derivatives of the batch into the site vectors and matrices, and the molecular mixed
  //    blocks into the molecular matrix.
  if (order > 0) {
    FView<const int, 1> slots(batch_site_map(batch).slot.data(), {kMaxBasis});
    persct(batch, dsite, dextra, fcs, batch_sites(batch), cins_list(batch, 14), m, flag_a, flag_b, distinct, order,
           request.mode, sep, slots, !request.one_matrix);
    molsct(batch, crystal_of(request), fcm, targets.n, batch_sites(batch), cins_list(batch, 14), m, flag_a, flag_b, distinct, order,
           request.mode, sep, !request.one_matrix);
  }
}

}  // namespace kalmort
