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

#include "crystal/crystal.hpp"
#include "crystal/run_model.hpp"
#include "farray.hpp"
#include "huge_pages.hpp"
#include "unfilled_allocator.hpp"
#include "evaluation/energy_terms.hpp"
#include "evaluation/summation_ranges.hpp"

namespace kalmort {

struct RunSettings;

// One partner of a site in four bytes: the second site (15 bits, the basis holds at most 5000
// atoms), whether the pair is a record of the bonded two-body list (left to its own batches),
// and the supercell image at which the loop meets the pair, as its number
// (kx·nsup2 + ky)·nsup3 + kz (PairList::image gives kx, ky, kz).
// Made without a value (the list writes every partner it keeps in full, and sizing its blocks
// then touches no memory).
struct PairCandidate {
  std::uint16_t tag;   // bits 0-14 the second site, bit 15 bonded
  std::uint16_t code;  // the image
  int site() const { return tag & 0x7FFF; }
  bool bonded() const { return (tag & 0x8000) != 0; }
};

// The most supercell images a partner can name, and the most bytes the partners may take.
inline constexpr long kMaxImages = 65536;
inline constexpr double kMaxListBytes = 4.0e9;

// Stops the run when the supercell of RANGES (`ncut` for the cut-off CUT, lattice units) has
// more images than a partner can name: a cell far thinner than the cut-off along some
// direction. The energy driver asks right after the ranges are found, before any table of the
// evaluation is sized. VOLUME is the volume of the cell evaluated and START_VOLUME that of the
// cell its calculation started from (0 outside a calculation), both in cubic lattice units: a
// cell that has shrunk to less than half of it is a crystal that collapsed, and the message
// says so first.
void refuse_supercell(const SummationRanges& ranges, double cut, double volume = 0.0, double start_volume = 0.0);

// Species-pair slot of species a <= b over n species, numbered row by row from 1.
inline int species_pair_slot(int a, int b, int n) { return (a - 1) * n - (a - 1) * (a - 2) / 2 + (b - a + 1); }

// The image (0 .. nsup − 1 along a, b, c) at which the real-space loop meets the second site of
// bonded two-body record R (LIST2 words 2-4 the translation, read with the cells of both sites
// in CRYSTAL).
void bonded_record_image(const Crystal& crystal, FView<int, 2> list2, int r, const int nsup[3], int image[3]);

// The radius of the selection of a real-space batch procedure: the real-space Ewald cut-off when
// the electrostatic term is on, the repulsion–dispersion cut-off for a species pair with a
// short-range potential when that term is on, the larger of the two when both apply. PARTYP
// holds the terms of the evaluation, SETTINGS the run's cut-offs.
double selection_cutoff(const RunSettings& settings, bool short_range_pair, const TermSwitches& partyp);

// What the list was built for and how it fares; counters over the evaluations that share a list.
struct PairSearchCounts {
  long builds = 0;          // times the list was built
  double build_seconds = 0.0;  // wall time of the latest build
  long candidates = 0;      // partners of the latest main pass the loop tested against the cut-off
  long kept = 0;            // of them within the cut-off of their species pair
};

class PairList {
 public:
  // Brings the list up to date for CRYSTAL (positions, cell; the species as MODEL has them)
  // with the supercell of RANGES, and the selection cut-off of every species-pair slot (CUT, indexed by slot − 1; a
  // negative value: the pair is not evaluated and gets no partners). LIST2 (with BONDS) is the
  // bonded two-body list whose records are marked. The list is rebuilt when anything it was
  // built from has changed, or when the cell and the sites have moved so far since the build
  // that a pair within its cut-off may lie outside the list; otherwise it is kept. Returns
  // true when it was rebuilt (counted, with the time the build took, in COUNTS).
  bool refresh(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
               const std::vector<double>& cut, FView<int, 2> list2, bool bonds, PairSearchCounts& counts);

  // Partners of site i (1-based), contiguous: the first self_count(i) its own images, then the
  // other sites, count(i) in all.
  const PairCandidate* partners(int i) const { return site_[static_cast<std::size_t>(i - 1)].first; }
  int self_count(int i) const { return site_[static_cast<std::size_t>(i - 1)].self; }
  // The end of the partners of site i of species SB or an earlier one; −1 when the list does
  // not keep these ends (a great many sites and species).
  int species_end(int i, int sb) const {
    if (species_ends_.empty()) return -1;
    return species_ends_[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(nspe_) + static_cast<std::size_t>(sb - 1)];
  }
  int count(int i) const { return site_[static_cast<std::size_t>(i - 1)].count; }
  // kx, ky, kz (0 .. nsup − 1) of image CODE: entries 3 code .. 3 code + 2.
  const int* image(int code) const { return &images_[3 * static_cast<std::size_t>(code)]; }
  // When the supercell reaches well beyond the cut-off and the skin in every direction, a pair
  // within the cut-off can never change the minimum image at which the loop meets it while the
  // list holds: then every partner's code names instead the lattice translation n (in cells)
  // of that minimum image as it was at the build, and the separation is r(i) − r(j) − A n.
  bool shifted() const { return shifted_; }
  // n1, n2, n3 of translation CODE of a shifted list; shift_count() translations.
  const int* shift(int code) const { return &shifts_[3 * static_cast<std::size_t>(code)]; }
  int shift_count() const { return static_cast<int>(shifts_.size() / 3); }
  // Whether later builds may name translations (on by default); off, the loop takes the minimum
  // image at every evaluation, which the tests and the benchmarks compare against.
  void allow_shift(bool on) {
    shift_allowed_ = on;
    valid_ = false;
  }

  // Whether the structures evaluated next move away from the one a build sees (on by default):
  // a build then lists the pairs within a skin of a tenth of the smallest cut-off beyond their
  // cut-offs, so that the list serves the structures near it; off, it lists those within the
  // cut-offs alone (and a hair beyond, for the rounding of the separations), and any move
  // builds it again. The sums do not depend on the pairs listed beyond the cut-offs.
  void expect_moves(bool on) { moves_expected_ = on; }
  // The skin: how much farther than its cut-off a pair may lie to be listed.
  double skin() const { return skin_; }
  // The next refresh rebuilds.
  void forget() { valid_ = false; }

 private:
  void build(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
             const std::vector<double>& cut, FView<int, 2> list2, bool bonds);
  bool still_valid(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
                   const std::vector<double>& cut, FView<int, 2> list2, bool bonds) const;

  // Where the partners of a site lie.
  struct Span {
    const PairCandidate* first = nullptr;
    int self = 0, count = 0;
  };
  // Room for at most MOST partners of one site, contiguous in a block; the site's partners are
  // written there, and keep(n, most) then keeps the first n of them.
  PairCandidate* room(std::size_t most);
  void keep(std::size_t n, std::size_t most);

  bool valid_ = false;
  std::vector<Span> site_;
  // The partners live in blocks that are only added to, never moved (no copy of the whole
  // list as it grows); each site's partners lie in one block. The first block is sized by the
  // partners the build expects (first_block_).
  using Block = std::vector<PairCandidate, shared::UnfilledAllocator<PairCandidate, shared::HugePageAllocator>>;
  std::vector<Block> blocks_;
  std::size_t first_block_ = 0;
  std::size_t block_ = 0;  // the block being filled
  std::vector<int> images_;  // kx, ky, kz of every image number
  std::vector<int> species_ends_;  // by site and species (see species_end)
  bool shifted_ = false;
  bool shift_allowed_ = true;
  bool moves_expected_ = true;
  std::vector<int> shifts_;  // n1, n2, n3 of every translation number of a shifted list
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

}  // namespace kalmort
