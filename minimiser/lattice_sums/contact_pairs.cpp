// minimiser/lattice_sums/contact_pairs.cpp — the contact pair-batch procedure.
//
// The list holds the C closest pairs sent, in the order (distance, arrival): a pair at the same
// distance as a listed one comes after it, and a full list takes a pair only when it is closer
// than the farthest listed one. That is the first C pairs of all the pairs sent, sorted stably
// by distance; the procedure gathers the candidates as they arrive and sorts them once the pass
// is over. While it gathers, whenever it holds 2C candidates it keeps the C first (in
// (distance, arrival) order): a later pair can then only enter if it is closer than the last
// of those, so everything else is passed by at once and each pair costs O(1) on average.
#include "lattice_sums/contact_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "evaluation/contacts.hpp"
#include "evaluation/energy_terms.hpp"
#include "lattice_sums/evaluation_workspace.hpp"
#include "lattice_sums/pair_search.hpp"
#include "lattice_sums/scatter.hpp"
#include "logical.hpp"
#include "potentials/pair_batch_workspace.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

// Keeps the LIMIT first candidates; a later pair must be closer than the last of them.
void keep_first(ContactGathering& gathering, int limit) {
  auto& h = gathering.held;
  if (static_cast<int>(h.size()) <= limit) return;
  std::nth_element(h.begin(), h.begin() + (limit - 1), h.end());
  h.resize(static_cast<std::size_t>(limit));
  gathering.bound = std::max_element(h.begin(), h.end())->r;
}

inline long long pair_key(int i, int j) {
  const int a = std::min(i, j), b = std::max(i, j);
  return (static_cast<long long>(a) << 32) | static_cast<long long>(b);
}

// The slots of LIST by site pair.
void index_list(ContactGathering& gathering, const ContactList& list, int pairs_kept) {
  gathering.slots.clear();
  gathering.farthest = -1.0;
  const int kept = std::min(pairs_kept, kMaxContacts);
  for (int l = 1; l <= kept; ++l) {
    const int a = list.link(l, 3);
    const int b = list.link(l, 4);
    if (a == 0 && b == 0) continue;
    gathering.slots[pair_key(a, b)].push_back(l);
    gathering.farthest = std::max(gathering.farthest, list.value(l, 1));
  }
  gathering.indexed = true;
}

}  // namespace

void start_contact_list(ContactGathering& gathering) {
  gathering.held.clear();
  gathering.arrivals = 0;
  gathering.bound = std::numeric_limits<double>::infinity();
  gathering.indexed = false;
}

void finish_contact_list(ContactGathering& gathering, ContactList& list, int pairs_kept) {
  const int limit = std::min(pairs_kept, kMaxContacts);
  keep_first(gathering, std::max(limit, 0));
  auto& h = gathering.held;
  if (limit < 1) h.clear();
  std::sort(h.begin(), h.end());
  const int n = static_cast<int>(h.size());
  for (int s = 1; s <= n; ++s) {
    const ContactCandidate& c = h[static_cast<std::size_t>(s - 1)];
    list.value(s, 1) = c.r;
    list.value(s, 7) = c.x;
    list.value(s, 8) = c.y;
    list.value(s, 9) = c.z;
    list.link(s, 3) = c.i;
    list.link(s, 4) = c.j;
    list.link(s, 1) = s < n ? s + 1 : 0;
  }
  list.count = n;
  list.head = n > 0 ? 1 : 0;
  h.clear();
  index_list(gathering, list, pairs_kept);
}

ContactSlots contact_slots(ContactGathering& gathering, const ContactList& list, int pairs_kept, int i, int j,
                           double r, double tolerance) {
  if (!gathering.indexed) index_list(gathering, list, pairs_kept);
  if (r >= gathering.farthest + tolerance) return {};
  const auto it = gathering.slots.find(pair_key(i, j));
  if (it == gathering.slots.end()) return {};
  return {it->second.data(), static_cast<int>(it->second.size())};
}

void setpbl(PairBatchWorkspace& batch, const PairBatchTargets& /*targets*/, PairBatchSpecies& species,
            const PairBatchRows& rows, const EnergyRequest& request) {
  if (rows.pass == 1 || ltrue(rows.take_all)) return;
  const int count = rows.count;
  const double c = selection_cutoff(settings_of(request), ltrue(species.short_range), terms_of(request.terms));
  PairBatchDistances& cdist = batch.cdist;
  auto r = batch_column(cdist.column, 7);
  auto cmap = FView<int, 1>(batch.cins.list.data() + 13L * kBatch, {kBatch});
  int m = 0;
  vcmile(batch_column(cdist.column, 4), 1, r, 1, cmap, 1, count, c * c, m);
  for (int k = 1; k <= m; ++k) r(k) = std::sqrt(r(k));
  const int limit = std::min(settings_of(request).contact_settings.pairs_kept, kMaxContacts);
  if (limit < 1) return;
  ContactGathering& gathering = workspace_of(request).real_space.contacts;
  for (int k = 1; k <= m; ++k) {
    const long arrival = gathering.arrivals++;
    if (r(k) >= gathering.bound) continue;
    const int q = cmap(k);
    gathering.held.push_back(
        {r(k), arrival, cdist.site(q, 1), cdist.site(q, 2), cdist.column(q, 1), cdist.column(q, 2), cdist.column(q, 3)});
    if (static_cast<int>(gathering.held.size()) >= 2 * limit) keep_first(gathering, limit);
  }
}

}  // namespace kalmort
