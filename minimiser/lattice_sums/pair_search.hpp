// minimiser/lattice_sums/pair_search.hpp — the candidate partners of every site for the
// real-space sum: the site pairs within the cut-off of their species pair plus a skin, found
// through bins of each species' sites over the lattice translations that can reach that
// distance, and kept from one evaluation to the next for as long as no pair can have come
// within its cut-off from outside the list (a Verlet list).
//
// The real-space loop meets a pair (i, j) at a supercell image: the second site shifted by
// (kx, ky, kz) cells, taken by its minimum image in the supercell of nsup1 × nsup2 × nsup3
// cells. The partners of site i are stored in the order in which that loop meets them: first
// i's own images, then the sites j > i of its own species, then every site of each later
// species, each group by image (kx outermost, kz innermost) and then by second site. The loop
// therefore sends the pairs within the cut-off in the same order as a walk over every image of
// every site pair would, and whatever depends on that order (the contact list, sums) is the same.
#pragma once

#include <cstdint>
#include <vector>

#include "farray.hpp"

namespace kalmort {

// One partner of a site: the second site and the image at which the loop meets the pair.
struct PairCandidate {
  int site = 0;                   // second site j
  std::uint16_t image[3] = {};    // kx, ky, kz: supercell image (0 .. nsup − 1)
  std::uint16_t bonded = 0;       // a record of the bonded two-body list: left to its own batches
};

// Species-pair slot of species a <= b over n species, numbered row by row from 1.
inline int species_pair_slot(int a, int b, int n) { return (a - 1) * n - (a - 1) * (a - 2) / 2 + (b - a + 1); }

// The image (0 .. nsup − 1 along a, b, c) at which the real-space loop meets the second site of
// bonded two-body record R (LIST2 words 2-4 the translation, read with the cells of both sites).
void bonded_record_image(FView<int, 2> list2, int r, const int nsup[3], int image[3]);

// The radius of the selection of a real-space batch procedure: the real-space Ewald cut-off when
// the electrostatic term is on, the repulsion–dispersion cut-off for a species pair with a
// short-range potential when that term is on, the larger of the two when both apply.
double selection_cutoff(bool short_range_pair);

// What the list was built for and how it fares; counters over the evaluations of the run.
struct PairSearchCounts {
  long builds = 0;          // times the list was built
  double build_seconds = 0.0;  // wall time of the latest build
  long candidates = 0;      // partners of the latest main pass the loop tested against the cut-off
  long kept = 0;            // of them within the cut-off of their species pair
};

class PairList {
 public:
  // Brings the list up to date for the crystal as it stands (positions, cell, supercell,
  // species) and the selection cut-off of every species-pair slot (CUT, indexed by slot − 1; a
  // negative value: the pair is not evaluated and gets no partners). LIST2 (with BONDS) is the
  // bonded two-body list whose records are marked. The list is rebuilt when anything it was
  // built from has changed, or when the cell and the sites have moved so far since the build
  // that a pair within its cut-off may lie outside the list; otherwise it is kept. Returns
  // true when it was rebuilt.
  bool refresh(const std::vector<double>& cut, FView<int, 2> list2, bool bonds);

  // Partners of site i (1-based): [begin(i), self_end(i)) its own images, [self_end(i), end(i))
  // the other sites.
  long begin(int i) const { return start_[static_cast<std::size_t>(i - 1)]; }
  long self_end(int i) const { return self_end_[static_cast<std::size_t>(i - 1)]; }
  long end(int i) const { return start_[static_cast<std::size_t>(i)]; }
  const PairCandidate& operator[](long k) const { return entries_[static_cast<std::size_t>(k)]; }

  // The skin: how much farther than its cut-off a pair may lie to be listed.
  double skin() const { return skin_; }
  // The next refresh rebuilds.
  void forget() { valid_ = false; }

 private:
  void build(const std::vector<double>& cut, FView<int, 2> list2, bool bonds);
  bool still_valid(const std::vector<double>& cut, FView<int, 2> list2, bool bonds) const;

  bool valid_ = false;
  std::vector<long> start_, self_end_;
  std::vector<PairCandidate> entries_;
  double skin_ = 0.0;
  double cut_max_ = 0.0;
  // What the list was built from.
  int nbas_ = 0, nspe_ = 0, nsup_[3] = {0, 0, 0};
  std::vector<int> species_first_, species_last_;
  std::vector<double> cut_;
  double cell_[9] = {};
  std::vector<double> frac_;   // fractional position + cell of every site (3 per site)
  std::vector<int> icell_;     // cell of every site (3 per site)
  std::vector<int> bond_words_;
  bool bonds_ = false;
};

// The list of the run and the counters of its use.
PairList& pair_list();
PairSearchCounts& pair_search_counts();

}  // namespace kalmort
