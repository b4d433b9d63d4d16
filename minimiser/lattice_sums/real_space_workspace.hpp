// minimiser/lattice_sums/real_space_workspace.hpp — what the real-space sum keeps in the
// evaluation's workspace: the candidate list and its counters, the supercell coordinates of the
// walk, the pair batches of every thread that sends them with the real-space energies they add
// up, the sums of the charge route and the gathering of the contact pass.
#pragma once

#include <memory>
#include <vector>

#include "lattice_sums/charge_partner_sums.hpp"
#include "lattice_sums/contact_gathering.hpp"
#include "lattice_sums/pair_search.hpp"
#include "potentials/pair_batch_workspace.hpp"

namespace kalmort {

// Supercell fractional coordinates kept from one evaluation to the next: column k of axis a
// holds site s displaced by k cells, in units of the supercell (site-major per column).
struct SupercellCoordinates {
  std::vector<double> axis[3];
  std::vector<int> species_of;  // species of every site
  std::vector<int> cursor;      // next partner of each site in pass 3
  // Per image number: where the image's coordinates start along a, b and c (entries 3 code ..
  // 3 code + 2), so that the walk reaches a partner's coordinate by one load and an index.
  std::vector<const double*> image_base;
  // With a shifted list: the Cartesian position of every site (entries 4 (s − 1) .. + 2) and
  // the Cartesian vector of every lattice translation the list names (4 code .. + 2).
  bool shifted = false;
  std::vector<double> site_xyz, shift_xyz;
  std::vector<double> cut;      // selection cut-off of every species-pair slot, < 0 not evaluated
};

struct RealSpaceWorkspace {
  PairList list;            // the candidate partners, kept while they hold for the crystal summed
  PairSearchCounts counts;  // how the list fared
  SupercellCoordinates coords;
  // The batches of the calling thread; its `record` holds the real-space energies by type of
  // the latest evaluation (the other threads' added to it when the walk ends).
  PairBatchWorkspace batch;
  // The batches of the other threads of a walk shared over threads, made when first needed:
  // lane t (1 .. threads − 1) at t − 1.
  std::vector<std::unique_ptr<PairBatchWorkspace>> lanes;
  // The per-atom energies and site vectors lane t sums into while it sends batches of its own
  // (at t − 1), kept from one species pair to the next.
  std::vector<std::vector<double>> lane_sums;
  // The per-atom sums of the charge route, every lane's, and the Boys table it reads.
  ChargePartnerWorkspace charge_partners;
  // The closest pairs the contact pass gathers, and the index of its list.
  ContactGathering contacts;

  // The batches of lane T (0 the calling thread), for a walk on THREADS threads: make them
  // (before the threads start) with prepare_lanes.
  void prepare_lanes(int threads) {
    while (static_cast<int>(lanes.size()) < threads - 1) lanes.push_back(std::make_unique<PairBatchWorkspace>());
    if (static_cast<int>(lane_sums.size()) < threads - 1) lane_sums.resize(static_cast<std::size_t>(threads - 1));
  }
  PairBatchWorkspace& lane(int t) { return t == 0 ? batch : *lanes[static_cast<std::size_t>(t - 1)]; }
};

}  // namespace kalmort
