// minimiser/lattice_sums/contact_pairs.cpp — the contact pair-batch procedure.
#include "lattice_sums/contact_pairs.hpp"

#include <algorithm>
#include <cmath>

#include "lattice_sums/contacts.hpp"
#include "lattice_sums/energy_terms.hpp"
#include "lattice_sums/scatter.hpp"
#include "logical.hpp"
#include "potentials/pair_batch.hpp"
#include "run_settings/cutoffs.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// Puts the pair of batch row q at distance r into slot s.
void fill_slot(int s, int q, double r) {
  ceprs.value(s, 1) = r;
  ceprs.value(s, 7) = cdist.column(q, 1);
  ceprs.value(s, 8) = cdist.column(q, 2);
  ceprs.value(s, 9) = cdist.column(q, 3);
  ceprs.link(s, 3) = cdist.site(q, 1);
  ceprs.link(s, 4) = cdist.site(q, 2);
}

// Inserts the pair of batch row q at distance r into the list of at most `limit` entries.
void insert(int q, double r, int limit) {
  if (limit < 1) return;
  // The entry after which the pair goes: the last one not farther than r (0: at the head).
  int prev = 0;
  int tail = 0;
  int before_tail = 0;
  for (int s = ceprs.head; s > 0; s = ceprs.link(s, 1)) {
    if (ceprs.value(s, 1) <= r) prev = s;
    before_tail = tail;
    tail = s;
  }
  int slot = 0;
  if (ceprs.count < limit) {
    slot = ++ceprs.count;
  } else {
    if (prev == tail) return;  // no entry is farther: the list of the closest pairs is full
    // The farthest entry gives up its slot.
    slot = tail;
    if (before_tail > 0) {
      ceprs.link(before_tail, 1) = 0;
    } else {
      ceprs.head = 0;
    }
  }
  fill_slot(slot, q, r);
  if (prev > 0) {
    ceprs.link(slot, 1) = ceprs.link(prev, 1);
    ceprs.link(prev, 1) = slot;
  } else {
    ceprs.link(slot, 1) = ceprs.head;
    ceprs.head = slot;
  }
}

}  // namespace

void setpbl(FView<double, 1>, FView<double, 1>, FView<double, 1>, FView<double, 1>,
            FView<double, 1>, FView<double, 2>, FView<double, 2>, int, int, int, int, int,
            int short_range, int count, int pass, const EnergyRequest&, int, int&, double, int take_all) {
  if (pass == 1 || ltrue(take_all)) return;
  double c = 0.0;
  if (ltrue(short_range) && ltrue(partyp.short_range)) c = regcut.rd_cutoff;
  if (ltrue(partyp.ewald)) c = std::max(c, regcut.ewald_cutoff);
  auto r = batch_column(cdist.column, 7);
  auto cmap = FView<int, 1>(cins.list.data() + 13L * kBatch, {kBatch});
  int m = 0;
  vcmile(batch_column(cdist.column, 4), 1, r, 1, cmap, 1, count, c * c, m);
  for (int k = 1; k <= m; ++k) r(k) = std::sqrt(r(k));
  const int limit = std::min(cctac.pairs_kept, kMaxContacts);
  for (int k = 1; k <= m; ++k) insert(cmap(k), r(k), limit);
}

}  // namespace kalmort
