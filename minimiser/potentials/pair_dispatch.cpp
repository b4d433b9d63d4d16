// minimiser/potentials/pair_dispatch.cpp — the pair-potential dispatcher.
#include "potentials/pair_dispatch.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"
#include "potentials/analytic_forms.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "potentials/pair_forms.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"

namespace kalmort {

namespace {

using pairform::kBondedCode;
constexpr int kHarmonicOffset = 100000;

[[noreturn]] void stop_with(const char* layout) {
  if (output_on()) fortio::write(6, layout);
  fortio::stop(fortio::kFatal);
}

}  // namespace

void int1(PairBatchWorkspace& batch, FView<double, 2> rx, int ld, FView<double, 1> w, FView<int, 1> idx, FView<int, 2> sites,
          FView<int, 1> cmap, int level, int bin, int head, FView<int, 1> nb, int bonded) {
  const int n = nb(bin);
  // The bin's output columns start from zero; the entries of the chain add into them.
  auto energy = batch_column(batch.gwork.column, 1);
  auto first = batch_column(batch.gwork.column, 2);
  auto second = batch_column(batch.gwork.column, 3);
  auto disp = batch_column(batch.gwork.column, 21);
  auto rep = batch_column(batch.gwork.column, 22);
  for (long k = 1; k <= n; ++k) {
    energy(k) = 0.0;
    disp(k) = 0.0;
    rep(k) = 0.0;
  }
  if (level >= 1)
    for (long k = 1; k <= n; ++k) first(k) = 0.0;
  if (level >= 2)
    for (long k = 1; k <= n; ++k) second(k) = 0.0;

  if (head < 0) {
    int h = -head;
    if (h > kHarmonicOffset) h -= kHarmonicOffset;
    harm(batch, rx, ld, w, idx, n, level, h);
    return;
  }
  if (head == 0) return;

  const PairFormBin form_bin{batch, rx, ld, w, idx, sites, cmap, n, level, bin};
  const bool bonded_pairs = shared::ltrue(bonded);
  bool found_bonded = false;  // some entry of the chain is bonded in this range
  bool last_bonded = false;   // the last entry of the chain is bonded in this range
  for (int p = head; p > 0; p = batch.model->pair_potentials.next(p)) {
    int t = batch.model->pair_potentials.itype(bin, p);
    const bool entry_bonded = t > kBondedCode;
    last_bonded = entry_bonded;
    // Bonded pairs see only the entries labelled for them, other pairs only general entries.
    if (bonded_pairs) {
      if (!entry_bonded) continue;
      found_bonded = true;
      t /= kBondedCode;
    } else if (entry_bonded) {
      continue;
    }
    batch.record.current_type = t;
    if (t <= 0) continue;  // this chain member has no term in the range
    if (t > pairform::kLastType) {
      if (output_on())
        fortio::write(6, R"(/," ERROR - Bug in INT1. IIPOT = ",I5,/,"Report to programmers")", t);
      fortio::stop(fortio::kFatal);
    }
    // NONE, and BVCK, DBVC, BUAH, ANIS, add nothing here.
    if (const PairEvaluator evaluate = pair_form(t).evaluate) evaluate(form_bin, p);
  }

  if (bonded_pairs && !found_bonded)
    stop_with(R"(/," ERROR - A bonded pair of atoms is in a range which",/," does not have any bonded potentials, check displacements",/)");
  if (!bonded_pairs && last_bonded)
    stop_with(R"(/," ERROR - A non-bonded pair of atoms is in a range",/," which has only bonded potentials, check displacements",/)");
}

}  // namespace kalmort
