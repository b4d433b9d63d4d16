// minimiser/lattice_sums/pair_search.cpp — the candidate list of the real-space sum.
//
// Building. The sites are put into bins, all species together: the cell cut into m1 × m2 × m3
// equal parallelepipeds (m_k chosen so that a bin holds a few sites). Bins repeat with the
// lattice, so the bins of all translations form one lattice of bins, bin β = b + m·n holding the
// sites of cell bin b shifted by the translation n. For site i a bin can hold a partner within R
// (the largest reach of i's species pairs) only when its centre lies within R + ρ of the site, ρ
// the distance from a bin's centre to its corners; the bins are enumerated row by row, each
// row's range of the third index solved from the quadratic |A (v − u)|² = (R + ρ)² (A the cell,
// u and v fractional positions), so only bins that can reach the sphere are opened, once per
// site whatever the number of species. Each site of an open bin is then tested against the
// reach of its own species pair. The partners found are marked in a bit table by (image, second
// site); reading the table back species by species, each by image and then site, gives the
// partners in the order of the real-space loop, and a pair reached at two translations of one
// supercell image (possible when R exceeds half the supercell) is listed once, the loop taking
// its minimum image. The bonded records of the site are marked in a second table of the same
// layout while its partners are read back, which gives each partner its bonded flag in one
// bit test.
//
// Keeping. With the cell A0 and the fractional positions f0 of the build, a pair of separation
// A (Δ) now had A0 (Δ − δi + δj) then, δ = f − f0 the fractional displacement of a site, so
//   |then| <= ||A0 A⁻¹|| |now| + |A0 δi| + |A0 δj|  <=  (1 + ||A0 A⁻¹ − I||) c + 2 max |A0 δ|.
// A pair within its cut-off c now was within c + skin at the build while
// ||A0 A⁻¹ − I|| c_max + 2 max |A0 δ| stays below the skin: the list holds every pair the sum
// needs, through cell steps as well as moves of the sites, and is rebuilt only past that point
// (or when the supercell, the species, the cut-offs, the bonded list or the cell of a site
// changes, for those change the images by which the loop meets the pairs).
#include "lattice_sums/pair_search.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/capacities.hpp"
#include "crystal/lattice_block.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "evaluation/energy_terms.hpp"
#include "logical.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

static_assert(kMaxBasis < 0x8000, "a partner's site number takes 15 bits");

// The skin, as a fraction of the smallest cut-off in use: the list holds about 1.1³ ≈ 1.33
// candidates per pair inside the cut-off.
constexpr double kSkinFraction = 0.1;
// The skin of a list for one structure alone: far above the rounding of a separation, far
// below any distance between sites.
constexpr double kStillSkinFraction = 1e-6;
// A list is shifted when half the supercell's plane spacing exceeds the largest cut-off by this
// many skins (the separations of pairs within the cut-off change by less than one skin while
// the list holds).
constexpr double kShiftMargin = 1.25;
// Sites per bin the bin size aims at: with all species in one set of bins, 8 tested fastest on a
// 4320-site molecular crystal (about 0.6 of the time at 2 or 4, the same at 16).
constexpr double kSitesPerBin = 8.0;

inline long floor_div(long a, long m) { return a >= 0 ? a / m : -((-a + m - 1) / m); }

// The bins of one species' sites.
// The bins of the sites that some evaluated species pair needs, all species together.
struct SiteBins {
  int m[3] = {1, 1, 1};       // bins along a, b, c
  double reach = 0.0;         // distance from a bin's centre to its farthest corner
  // Sites of species s in cell bin b: [start[k], start[k + 1]) of the arrays below, k = b·nspe +
  // s − 1. A bin holds its sites by species and each species' sites in ascending order, so the
  // partners the loop meets from a site (a later species, or its own from the site on) are the
  // end of every bin.
  std::vector<int> start;
  std::vector<int> site;
  std::vector<int> species;
  std::vector<double> px, py, pz;
};

// Image code of the loop order: kx outermost, kz innermost.
inline int image_code(const int k[3], const int ns[3]) { return (k[0] * ns[1] + k[1]) * ns[2] + k[2]; }

// A bonded record as the list leaves it out: the second site at an image, seen from the first.
struct Exclusion {
  int site = 0, code = 0;
};

struct Builder {
  int nbas = 0, nspe = 0;
  int ns[3] = {1, 1, 1};
  int ncodes = 1;
  double a[3][3];   // a[k][c]: component c of lattice vector k
  double g[3][3];   // metric a_k · a_l
  double blen[3];   // |b_k|, reciprocal vectors without 2π
  double volume = 0.0;
  std::vector<double> px, py, pz;  // Cartesian positions A f of every site (0-based)
  std::vector<int> species_of;     // species of every site (0-based)
  SiteBins bins;
  // The partners found for one site, a bit per (image, second site): row CODE holds
  // words_per_code words, bit j − 1 the site j. The bonded records of the site are marked in a
  // table of the same layout while its partners are read back.
  std::vector<std::uint64_t> bits, bonded_bits;
  int words_per_code = 1;
  // A shifted list: the translation number of every marked (image, site), its span along a,
  // b and c (2 nsup + 1 values from −nsup), and whether a marked translation fell outside it.
  bool shifted = false;
  int span[3] = {1, 1, 1};
  std::vector<std::uint16_t> shift_at;
  bool shift_overflow = false;
  // The bonded records by first site (0-based): exclusions [excluded_start[i],
  // excluded_start[i + 1]) of EXCLUDED.
  std::vector<int> excluded_start;
  std::vector<Exclusion> excluded;
  const FractionalSites* sites = nullptr;  // the fractional positions of the crystal searched
  // Partners marked since the count was last cleared: at least as many as the table holds (a
  // partner reached at two translations counts twice).
  std::size_t marks = 0;

  std::size_t column(int code, int j) const {
    return static_cast<std::size_t>(code) * 64 * static_cast<std::size_t>(words_per_code) + static_cast<std::size_t>(j - 1);
  }

  // Bins for the sites of the species marked in NEEDED (1-based species).
  void bin_sites(const std::vector<char>& needed) {
    const FractionalSites& fractional = *sites;
    SiteBins& b = bins;
    std::vector<int> binned;  // the sites of the needed species
    for (int j = 1; j <= nbas; ++j) {
      const int s = species_of[static_cast<std::size_t>(j - 1)];
      if (s >= 1 && needed[static_cast<std::size_t>(s)]) binned.push_back(j);
    }
    const int n = static_cast<int>(binned.size());
    // Bin edge for about kSitesPerBin sites, as a number of bins across each plane spacing.
    const double edge = std::cbrt(volume * kSitesPerBin / std::max(n, 1));
    for (int k = 0; k < 3; ++k) {
      const double spacing = 1.0 / blen[k];
      b.m[k] = std::max(1, static_cast<int>(spacing / edge));
    }
    // Largest half diagonal of a bin.
    b.reach = 0.0;
    for (int s1 = -1; s1 <= 1; s1 += 2) {
      for (int s2 = -1; s2 <= 1; s2 += 2) {
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
          const double v = a[0][c] / b.m[0] + s1 * a[1][c] / b.m[1] + s2 * a[2][c] / b.m[2];
          d2 += v * v;
        }
        b.reach = std::max(b.reach, 0.5 * std::sqrt(d2));
      }
    }
    const std::size_t nkeys = static_cast<std::size_t>(b.m[0]) * b.m[1] * b.m[2] * nspe;
    std::vector<int> bin_of(static_cast<std::size_t>(n));  // the (bin, species) key of each site
    b.start.assign(nkeys + 1, 0);
    for (int t = 0; t < n; ++t) {
      const int j = binned[static_cast<std::size_t>(t)];
      int idx[3];
      for (int k = 0; k < 3; ++k) idx[k] = std::clamp(static_cast<int>(fractional.frac(j, k + 1) * b.m[k]), 0, b.m[k] - 1);
      bin_of[static_cast<std::size_t>(t)] = ((idx[0] * b.m[1] + idx[1]) * b.m[2] + idx[2]) * nspe + species_of[static_cast<std::size_t>(j - 1)] - 1;
      ++b.start[static_cast<std::size_t>(bin_of[static_cast<std::size_t>(t)]) + 1];
    }
    for (std::size_t q = 0; q < nkeys; ++q) b.start[q + 1] += b.start[q];
    std::vector<int> fill(b.start.begin(), b.start.end() - 1);
    b.site.assign(static_cast<std::size_t>(n), 0);
    b.species.assign(static_cast<std::size_t>(n), 0);
    b.px.assign(static_cast<std::size_t>(n), 0.0);
    b.py.assign(static_cast<std::size_t>(n), 0.0);
    b.pz.assign(static_cast<std::size_t>(n), 0.0);
    for (int t = 0; t < n; ++t) {  // ascending sites, so each species' sites stay ascending
      const int j = binned[static_cast<std::size_t>(t)];
      const std::size_t q = static_cast<std::size_t>(fill[static_cast<std::size_t>(bin_of[static_cast<std::size_t>(t)])]++);
      b.site[q] = j;
      b.species[q] = species_of[static_cast<std::size_t>(j - 1)];
      b.px[q] = px[static_cast<std::size_t>(j - 1)];
      b.py[q] = py[static_cast<std::size_t>(j - 1)];
      b.pz[q] = pz[static_cast<std::size_t>(j - 1)];
    }
  }

  // Marks in the bit table every partner j of site i (of species SA) that the loop meets from
  // i: j of a later species, or of SA with j >= i, within the reach of its species pair,
  // R2(sb) = (cut-off + skin)² (index sb − 1; negative: the pair is not evaluated). R is the
  // largest of those reaches.
  void mark_partners(int i, int sa, const std::vector<double>& r2_of, double r) {
    const FractionalSites& fractional = *sites;
    const SiteBins& b = bins;
    const double u[3] = {fractional.frac(i, 1), fractional.frac(i, 2), fractional.frac(i, 3)};
    const double pix = px[static_cast<std::size_t>(i - 1)];
    const double piy = py[static_cast<std::size_t>(i - 1)];
    const double piz = pz[static_cast<std::size_t>(i - 1)];
    const double rb = (r + b.reach) * (1.0 + 1e-12) + 1e-12;
    const double rb2 = rb * rb;
    const double eps = 1e-9;
    // Rows of bins by the fractional offset t = v − u of their centres.
    const double e1 = rb * blen[0];
    const long lo1 = static_cast<long>(std::ceil(b.m[0] * (u[0] - e1) - 0.5 - eps));
    const long hi1 = static_cast<long>(std::floor(b.m[0] * (u[0] + e1) - 0.5 + eps));
    // The Δ2 extent of the ellipsoid at fixed Δ1 (minimised over Δ3), and the Δ3 extent at fixed Δ1, Δ2.
    const double a2 = g[1][1] - g[1][2] * g[1][2] / g[2][2];
    const double inv_a2 = 1.0 / a2;
    const double inv_g33 = 1.0 / g[2][2];
    const double b2f = g[0][1] - g[0][2] * g[1][2] / g[2][2];
    const double c2f = g[0][0] - g[0][2] * g[0][2] / g[2][2];
    const double inv_m[2] = {1.0 / b.m[0], 1.0 / b.m[1]};
    for (long b1 = lo1; b1 <= hi1; ++b1) {
      const double t1 = (static_cast<double>(b1) + 0.5) * inv_m[0] - u[0];
      const double bb = b2f * t1;
      const double disc = bb * bb - a2 * (c2f * t1 * t1 - rb2);
      if (disc < 0.0) continue;
      const double sq = std::sqrt(disc);
      const long lo2 = static_cast<long>(std::ceil(b.m[1] * (u[1] + (-bb - sq) * inv_a2) - 0.5 - eps));
      const long hi2 = static_cast<long>(std::floor(b.m[1] * (u[1] + (-bb + sq) * inv_a2) - 0.5 + eps));
      const long n1 = floor_div(b1, b.m[0]);
      const int c1 = static_cast<int>(b1 - n1 * b.m[0]);
      for (long b2 = lo2; b2 <= hi2; ++b2) {
        const double t2 = (static_cast<double>(b2) + 0.5) * inv_m[1] - u[1];
        const double bq = g[0][2] * t1 + g[1][2] * t2;
        const double cq = g[0][0] * t1 * t1 + 2.0 * g[0][1] * t1 * t2 + g[1][1] * t2 * t2 - rb2;
        const double d3 = bq * bq - g[2][2] * cq;
        if (d3 < 0.0) continue;
        const double s3 = std::sqrt(d3);
        const long lo3 = static_cast<long>(std::ceil(b.m[2] * (u[2] + (-bq - s3) * inv_g33) - 0.5 - eps));
        const long hi3 = static_cast<long>(std::floor(b.m[2] * (u[2] + (-bq + s3) * inv_g33) - 0.5 + eps));
        const long n2 = floor_div(b2, b.m[1]);
        const int c2 = static_cast<int>(b2 - n2 * b.m[1]);
        // Along the row the bin, its translation and its image advance one step at a time.
        long n3 = floor_div(lo3, b.m[2]);
        int c3 = static_cast<int>(lo3 - n3 * b.m[2]);
        const long n12[2] = {n1, n2};
        int k12[2];
        for (int c = 0; c < 2; ++c) k12[c] = static_cast<int>(n12[c] - floor_div(n12[c], ns[c]) * ns[c]);
        int k3 = static_cast<int>(n3 - floor_div(n3, ns[2]) * ns[2]);
        const double t12x = static_cast<double>(n1) * a[0][0] + static_cast<double>(n2) * a[1][0];
        const double t12y = static_cast<double>(n1) * a[0][1] + static_cast<double>(n2) * a[1][1];
        const double t12z = static_cast<double>(n1) * a[0][2] + static_cast<double>(n2) * a[1][2];
        const int code12 = (k12[0] * ns[1] + k12[1]) * ns[2];
        const int bin12 = (c1 * b.m[1] + c2) * b.m[2];
        const bool in12 = n1 >= -ns[0] && n1 <= ns[0] && n2 >= -ns[1] && n2 <= ns[1];
        const long shift12 = ((n1 + ns[0]) * span[1] + (n2 + ns[1])) * span[2] + ns[2];
        for (long b3 = lo3; b3 <= hi3; ++b3) {
          const std::size_t key = static_cast<std::size_t>(bin12 + c3) * nspe;
          int qbegin = b.start[key + static_cast<std::size_t>(sa) - 1];  // species SA on
          const int same_end = b.start[key + static_cast<std::size_t>(sa)];
          const int qend = b.start[key + static_cast<std::size_t>(nspe)];
          while (qbegin < same_end && b.site[static_cast<std::size_t>(qbegin)] < i) ++qbegin;
          if (qbegin < qend) {
            const double tx = t12x + static_cast<double>(n3) * a[2][0];
            const double ty = t12y + static_cast<double>(n3) * a[2][1];
            const double tz = t12z + static_cast<double>(n3) * a[2][2];
            const int code = code12 + k3;
            std::uint64_t* row = bits.data() + static_cast<std::size_t>(code) * words_per_code;
            for (int q = qbegin; q < qend; ++q) {
              const std::size_t qq = static_cast<std::size_t>(q);
              const int sb = b.species[qq];
              const int j = b.site[qq];
              const double dx = pix - b.px[qq] - tx;
              const double dy = piy - b.py[qq] - ty;
              const double dz = piz - b.pz[qq] - tz;
              if (dx * dx + dy * dy + dz * dz > r2_of[static_cast<std::size_t>(sb - 1)]) continue;
              // The loop never meets a site at its own zero image (the self term, and a
              // translation of the supercell when the cut-off passes half of it).
              if (j == i && code == 0) continue;
              const int t = j - 1;
              row[t >> 6] |= std::uint64_t{1} << (t & 63);
              ++marks;
              if (shifted) {
                // Under the shifted condition this is the one image of (image, site) that close.
                if (in12 && n3 >= -ns[2] && n3 <= ns[2]) {
                  shift_at[column(code, j)] = static_cast<std::uint16_t>(shift12 + n3);
                } else {
                  shift_overflow = true;
                }
              }
            }
          }
          if (++c3 == b.m[2]) {
            c3 = 0;
            ++n3;
            if (++k3 == ns[2]) k3 = 0;
          }
        }
      }
    }
  }

  // Marks (or, with ON false, clears) the bonded records of site i in their table.
  void mark_bonded(int i, bool on) {
    const std::size_t q = static_cast<std::size_t>(i - 1);
    for (int e = excluded_start[q]; e < excluded_start[q + 1]; ++e) {
      const Exclusion& x = excluded[static_cast<std::size_t>(e)];
      const int t = x.site - 1;
      std::uint64_t& word = bonded_bits[static_cast<std::size_t>(x.code) * words_per_code + static_cast<std::size_t>(t >> 6)];
      const std::uint64_t bit = std::uint64_t{1} << (t & 63);
      word = on ? (word | bit) : (word & ~bit);
    }
  }

  // Reads back the marked partners of sites FIRST..LAST in loop order (image, then site) into
  // OUT from entry N on, clearing them from the table; N ends past the last.
  void emit(int first, int last, PairCandidate* out, std::size_t& n) {
    const int w0 = (first - 1) >> 6;
    const int w1 = (last - 1) >> 6;
    const std::uint64_t head = ~std::uint64_t{0} << ((first - 1) & 63);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((last - 1) & 63));
    for (int code = 0; code < ncodes; ++code) {
      std::uint64_t* row = bits.data() + static_cast<std::size_t>(code) * words_per_code;
      const std::uint64_t* bonded_row = bonded_bits.data() + static_cast<std::size_t>(code) * words_per_code;
      PairCandidate c;
      c.code = static_cast<std::uint16_t>(code);
      for (int w = w0; w <= w1; ++w) {
        std::uint64_t mask = ~std::uint64_t{0};
        if (w == w0) mask &= head;
        if (w == w1) mask &= tail;
        std::uint64_t word = row[w] & mask;
        if (word == 0) continue;
        row[w] &= ~mask;
        const std::uint64_t bonded_word = bonded_row[w];
        while (word != 0) {
          const int t = std::countr_zero(word);
          word &= word - 1;
          const int j = 64 * w + t + 1;
          const bool bonded = (bonded_word >> t) & 1u;
          c.tag = static_cast<std::uint16_t>(j | (bonded ? 0x8000 : 0));
          if (shifted) c.code = shift_at[column(code, j)];
          out[n++] = c;
        }
      }
    }
  }
};

// Stops the run, before any table is sized, when the list would name more supercell images than
// a partner can hold (a cell far thinner than the cut-off along some direction) or when its
// partners, estimated from the density of the sites and the sphere of the largest cut-off and
// its skin, would take more than kMaxListBytes. Products in floating point: the multiples of a
// needle of a cell overflow an integer.
void refuse_images(const int ns[3], double cmax, double volume = 0.0, double start_volume = 0.0) {
  if (static_cast<double>(ns[0]) * ns[1] * ns[2] > static_cast<double>(kMaxImages)) {
    // A relaxation that has pulled its cell far below the one it started from has no minimum
    // ahead: nothing holds the sites apart (pairs without repulsion, or an attraction that
    // overwhelms it), and the cell shrinks until the real-space sum can no longer be made.
    if (start_volume > 0.0 && volume < 0.5 * start_volume) {
      fortio::write(6, R"(/," ERROR - the crystal collapses: the relaxation has shrunk the cell from",1P,E12.4," to",E12.4,/,)"
                       R"("         cubic lattice units (",0P,F8.4," % of its volume at the start). Nothing holds its sites",/,)"
                       R"("         apart: look for pairs of sites without repulsion (a potential with A = 0, or none) that",/,)"
                       R"("         opposite charges or the dispersion pull together. The run stops: the real-space cut-off",/,)"
                       R"("         of",1P,E12.4," lattice units now needs a supercell of",I11," x",I11," x",I11," cells,",/,)"
                       R"("         and at most",I6," images can be held",/)",
                    start_volume, volume, 100.0 * volume / start_volume, cmax, ns[0], ns[1], ns[2], static_cast<int>(kMaxImages));
      fortio::stop(fortio::kFatal);
    }
    fortio::write(6, R"(/," ERROR - a real-space cut-off of",1P,E12.4," lattice units needs a supercell of",I11," x",)"
                     R"(I11," x",I11," cells; at most",I6," images can be held",/)",
                  cmax, ns[0], ns[1], ns[2], static_cast<int>(kMaxImages));
    fortio::stop(fortio::kFatal);
  }
}

void refuse_oversized(const int ns[3], int nbas, double volume, const std::vector<double>& cut) {
  double cmax = 0.0, cmin = 0.0;
  for (double c : cut) {
    if (c > 0.0) cmin = cmin > 0.0 ? std::min(cmin, c) : c;
    cmax = std::max(cmax, c);
  }
  refuse_images(ns, cmax);
  if (!(volume > 0.0) || cmax <= 0.0) return;
  const double reach = cmax + kSkinFraction * cmin;
  const double pairs = 0.5 * nbas * (nbas / volume) * (4.0 / 3.0) * 3.141592653589793 * reach * reach * reach;
  const double bytes = pairs * static_cast<double>(sizeof(PairCandidate));
  if (bytes > kMaxListBytes) {
    fortio::write(6, R"(/," ERROR - a real-space cut-off of",1P,E12.4," lattice units over",I6," sites in a cell of",)"
                     R"(E12.4," cubic lattice units",/," would list about",E11.3," pairs (",E11.3," bytes); at most",)"
                     R"(E11.3," bytes",/)",
                  cmax, nbas, volume, pairs, bytes, kMaxListBytes);
    fortio::stop(fortio::kFatal);
  }
}

}  // namespace

void refuse_supercell(const SummationRanges& ranges, double cut, double volume, double start_volume) {
  const int ns[3] = {ranges.nsup1, ranges.nsup2, ranges.nsup3};
  refuse_images(ns, cut, volume, start_volume);
}

void bonded_record_image(const Crystal& crystal, FView<int, 2> list2, int r, const int nsup[3], int image[3]) {
  const FractionalSites& fractional = crystal.fractional_sites;
  const int s1 = list2(1, r);
  const int s2 = list2(5, r);
  for (int c = 0; c < 3; ++c) {
    const long v = static_cast<long>(list2(2 + c, r)) - fractional.icell(s1, c + 1) + fractional.icell(s2, c + 1);
    image[c] = static_cast<int>(v - floor_div(v, nsup[c]) * nsup[c]);
  }
}

double selection_cutoff(const RunSettings& settings, bool short_range_pair, const TermSwitches& partyp) {
  double c = 0.0;
  if (short_range_pair && shared::ltrue(partyp.short_range)) c = settings.cutoffs.rd_cutoff;
  if (shared::ltrue(partyp.ewald)) c = std::max(c, settings.cutoffs.ewald_cutoff);
  return c;
}

bool PairList::still_valid(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
                           const std::vector<double>& cut, FView<int, 2> list2, bool bonds) const {
  const CrystalLattice& lattice = crystal.lattice;
  const FractionalSites& fractional = crystal.fractional_sites;
  const int nbas = model.basis_atoms;
  const int nspe = model.basis_species_count;
  const int ns[3] = {ranges.nsup1, ranges.nsup2, ranges.nsup3};
  if (!valid_ || nbas != nbas_ || nspe != nspe_ || cut != cut_ || bonds != bonds_) return false;
  for (int k = 0; k < 3; ++k) {
    if (ns[k] != nsup_[k]) return false;
  }
  for (int s = 1; s <= nspe; ++s) {
    if (model.species_atoms(1, s) != species_first_[static_cast<std::size_t>(s - 1)] ||
        model.species_atoms(2, s) != species_last_[static_cast<std::size_t>(s - 1)]) {
      return false;
    }
  }
  for (int i = 1; i <= nbas; ++i) {
    for (int c = 1; c <= 3; ++c) {
      if (fractional.icell(i, c) != icell_[static_cast<std::size_t>(3 * (i - 1) + c - 1)]) return false;
    }
  }
  if (bonds) {
    std::size_t w = 0;
    if (bond_words_.size() != static_cast<std::size_t>(6) * model.two_body_records +
                                  static_cast<std::size_t>(nspe) * (nspe + 1)) {
      return false;
    }
    for (int r = 1; r <= model.two_body_records; ++r) {
      for (int k = 1; k <= 6; ++k) {
        if (list2(k, r) != bond_words_[w++]) return false;
      }
    }
    for (int s = 1; s <= nspe * (nspe + 1) / 2; ++s) {
      if (model.pair_record_ranges.first(s) != bond_words_[w++] ||
          model.pair_record_ranges.last(s) != bond_words_[w++]) {
        return false;
      }
    }
  }
  // How far the pairs can have moved: ||A0 A⁻¹ − I|| (Frobenius, an upper bound of the
  // spectral norm) from the cell, twice the largest displacement in the build's metric.
  double m[3][3];  // A0 A⁻¹ = A0 Bᵀ, the rows of A⁻¹ being the reciprocal vectors
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double v = 0.0;
      for (int k = 0; k < 3; ++k) v += cell_[3 * k + r] * lattice.reciprocal(c + 1, k + 1);
      m[r][c] = v - (r == c ? 1.0 : 0.0);
    }
  }
  double strain = 0.0;
  for (const auto& row : m) {
    for (double v : row) strain += v * v;
  }
  strain = std::sqrt(strain);
  double move2 = 0.0;
  for (int i = 1; i <= nbas; ++i) {
    double d[3];
    for (int c = 0; c < 3; ++c) {
      d[c] = fractional.frac(i, c + 1) + fractional.icell(i, c + 1) - frac_[static_cast<std::size_t>(3 * (i - 1) + c)];
    }
    double dd = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double v = cell_[c] * d[0] + cell_[3 + c] * d[1] + cell_[6 + c] * d[2];
      dd += v * v;
    }
    move2 = std::max(move2, dd);
  }
  return strain * cut_max_ + 2.0 * std::sqrt(move2) <= 0.999 * skin_;
}

bool PairList::refresh(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
                       const std::vector<double>& cut, FView<int, 2> list2, bool bonds, PairSearchCounts& counts) {
  if (still_valid(model, crystal, ranges, cut, list2, bonds)) return false;
  const auto t0 = std::chrono::steady_clock::now();
  build(model, crystal, ranges, cut, list2, bonds);
  ++counts.builds;
  counts.build_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return true;
}

void PairList::build(const RunModel& model, const Crystal& crystal, const SummationRanges& ranges,
                     const std::vector<double>& cut, FView<int, 2> list2, bool bonds) {
  const CrystalLattice& lattice = crystal.lattice;
  const FractionalSites& fractional = crystal.fractional_sites;
  Builder bd;
  bd.sites = &fractional;
  bd.nbas = model.basis_atoms;
  bd.nspe = model.basis_species_count;
  bd.ns[0] = ranges.nsup1;
  bd.ns[1] = ranges.nsup2;
  bd.ns[2] = ranges.nsup3;
  const int nbas = bd.nbas;
  const int nspe = bd.nspe;
  for (int k = 0; k < 3; ++k) {
    double b2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      bd.a[k][c] = lattice.vectors(c + 1, k + 1);
      b2 += lattice.reciprocal(c + 1, k + 1) * lattice.reciprocal(c + 1, k + 1);
    }
    bd.blen[k] = std::sqrt(b2);
  }
  bd.volume = std::fabs(bd.a[0][0] * (bd.a[1][1] * bd.a[2][2] - bd.a[1][2] * bd.a[2][1]) -
                        bd.a[0][1] * (bd.a[1][0] * bd.a[2][2] - bd.a[1][2] * bd.a[2][0]) +
                        bd.a[0][2] * (bd.a[1][0] * bd.a[2][1] - bd.a[1][1] * bd.a[2][0]));
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 3; ++l) bd.g[k][l] = bd.a[k][0] * bd.a[l][0] + bd.a[k][1] * bd.a[l][1] + bd.a[k][2] * bd.a[l][2];
  }
  refuse_oversized(bd.ns, nbas, bd.volume, cut);
  bd.ncodes = bd.ns[0] * bd.ns[1] * bd.ns[2];
  images_.resize(3 * static_cast<std::size_t>(bd.ncodes));
  for (int code = 0; code < bd.ncodes; ++code) {
    images_[3 * static_cast<std::size_t>(code)] = code / (bd.ns[1] * bd.ns[2]);
    images_[3 * static_cast<std::size_t>(code) + 1] = (code / bd.ns[2]) % bd.ns[1];
    images_[3 * static_cast<std::size_t>(code) + 2] = code % bd.ns[2];
  }

  // What the list is built from.
  nbas_ = nbas;
  nspe_ = nspe;
  for (int k = 0; k < 3; ++k) nsup_[k] = bd.ns[k];
  cut_ = cut;
  bonds_ = bonds;
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 3; ++c) cell_[3 * k + c] = bd.a[k][c];
  }
  species_first_.assign(static_cast<std::size_t>(nspe), 0);
  species_last_.assign(static_cast<std::size_t>(nspe), 0);
  for (int s = 1; s <= nspe; ++s) {
    species_first_[static_cast<std::size_t>(s - 1)] = model.species_atoms(1, s);
    species_last_[static_cast<std::size_t>(s - 1)] = model.species_atoms(2, s);
  }
  frac_.assign(static_cast<std::size_t>(3) * nbas, 0.0);
  icell_.assign(static_cast<std::size_t>(3) * nbas, 0);
  bd.px.assign(static_cast<std::size_t>(nbas), 0.0);
  bd.py.assign(static_cast<std::size_t>(nbas), 0.0);
  bd.pz.assign(static_cast<std::size_t>(nbas), 0.0);
  bd.species_of.assign(static_cast<std::size_t>(nbas), 0);
  for (int i = 1; i <= nbas; ++i) {
    const std::size_t q = static_cast<std::size_t>(i - 1);
    double f[3];
    for (int c = 0; c < 3; ++c) {
      f[c] = fractional.frac(i, c + 1);
      frac_[3 * q + static_cast<std::size_t>(c)] = f[c] + fractional.icell(i, c + 1);
      icell_[3 * q + static_cast<std::size_t>(c)] = fractional.icell(i, c + 1);
    }
    bd.px[q] = bd.a[0][0] * f[0] + bd.a[1][0] * f[1] + bd.a[2][0] * f[2];
    bd.py[q] = bd.a[0][1] * f[0] + bd.a[1][1] * f[1] + bd.a[2][1] * f[2];
    bd.pz[q] = bd.a[0][2] * f[0] + bd.a[1][2] * f[1] + bd.a[2][2] * f[2];
  }
  for (int s = 1; s <= nspe; ++s) {
    for (int i = model.species_atoms(1, s); i <= model.species_atoms(2, s); ++i) {
      if (i >= 1 && i <= nbas) bd.species_of[static_cast<std::size_t>(i - 1)] = s;
    }
  }

  // The skin: a tenth of the smallest cut-off in use, or a hair when the structure stays.
  double cmin = 0.0;
  cut_max_ = 0.0;
  for (double c : cut) {
    if (c > 0.0) cmin = cmin > 0.0 ? std::min(cmin, c) : c;
    cut_max_ = std::max(cut_max_, c);
  }
  const double moving_skin = kSkinFraction * cmin;
  skin_ = moves_expected_ ? moving_skin : kStillSkinFraction * cmin;

  // Bonded records: the (first site, second site, image) triples the loop leaves out, from the
  // species-pair slot of each record (a site with its own image at both signs of the translation).
  bond_words_.clear();
  std::vector<std::pair<int, Exclusion>> records;  // first site and what it leaves out
  if (bonds) {
    for (int r = 1; r <= model.two_body_records; ++r) {
      for (int k = 1; k <= 6; ++k) bond_words_.push_back(list2(k, r));
    }
    for (int s = 1; s <= nspe * (nspe + 1) / 2; ++s) {
      bond_words_.push_back(model.pair_record_ranges.first(s));
      bond_words_.push_back(model.pair_record_ranges.last(s));
    }
    for (int sa = 1; sa <= nspe; ++sa) {
      for (int sb = sa; sb <= nspe; ++sb) {
        const int slot = species_pair_slot(sa, sb, nspe);
        if (model.pair_record_ranges.first(slot) <= 0) continue;
        for (int r = model.pair_record_ranges.first(slot); r <= model.pair_record_ranges.last(slot); ++r) {
          const int s1 = list2(1, r);
          const int s2 = list2(5, r);
          if (s1 < 1 || s1 > nbas || s2 < 1 || s2 > nbas) continue;
          if (bd.species_of[static_cast<std::size_t>(s1 - 1)] != sa || bd.species_of[static_cast<std::size_t>(s2 - 1)] != sb) {
            continue;
          }
          int im[3];
          bonded_record_image(crystal, list2, r, bd.ns, im);
          records.push_back({s1, {s2, image_code(im, bd.ns)}});
          if (s1 == s2) {
            const int op[3] = {(bd.ns[0] - im[0]) % bd.ns[0], (bd.ns[1] - im[1]) % bd.ns[1], (bd.ns[2] - im[2]) % bd.ns[2]};
            records.push_back({s1, {s2, image_code(op, bd.ns)}});
          }
        }
      }
    }
  }
  // By first site (a counting sort).
  bd.excluded_start.assign(static_cast<std::size_t>(nbas) + 1, 0);
  for (const auto& rec : records) ++bd.excluded_start[static_cast<std::size_t>(rec.first)];
  for (int i = 1; i <= nbas; ++i) bd.excluded_start[static_cast<std::size_t>(i)] += bd.excluded_start[static_cast<std::size_t>(i) - 1];
  bd.excluded.resize(records.size());
  {
    std::vector<int> fill(bd.excluded_start.begin(), bd.excluded_start.end() - 1);
    for (const auto& rec : records) {
      bd.excluded[static_cast<std::size_t>(fill[static_cast<std::size_t>(rec.first) - 1]++)] = rec.second;
    }
  }

  // A shifted list when half the supercell's plane spacing exceeds the largest cut-off and its
  // skin (with a margin) in every direction: a pair within the cut-off at an evaluation lay
  // within the cut-off and the skin at the build, where every site pair has a single image that
  // close, the one the minimum image in the supercell picks (see shifted()). The skin of a
  // moving structure decides even when the list has a hair of one, so that a list for one
  // structure is shifted just when a list for its moves would be, and the sums are the same.
  int span[3];
  double shift_total = 1.0;
  shifted_ = shift_allowed_;
  for (int k = 0; k < 3; ++k) {
    span[k] = 2 * bd.ns[k] + 1;  // n from −nsup to nsup
    shift_total *= span[k];
    shifted_ = shifted_ && 0.5 * bd.ns[k] / bd.blen[k] > cut_max_ + kShiftMargin * moving_skin;
  }
  shifted_ = shifted_ && shift_total <= 65536.0;
  shifts_.clear();
  if (shifted_) {
    shifts_.resize(3 * static_cast<std::size_t>(shift_total));
    for (int t = 0; t < static_cast<int>(shift_total); ++t) {
      shifts_[3 * static_cast<std::size_t>(t)] = t / (span[1] * span[2]) - bd.ns[0];
      shifts_[3 * static_cast<std::size_t>(t) + 1] = (t / span[2]) % span[1] - bd.ns[1];
      shifts_[3 * static_cast<std::size_t>(t) + 2] = t % span[2] - bd.ns[2];
    }
  }
  // Bins of the sites of every species that some evaluated species pair needs.
  std::vector<char> needed(static_cast<std::size_t>(nspe) + 1, 0);
  for (int sb = 1; sb <= nspe; ++sb) {
    for (int sa = 1; sa <= sb && !needed[static_cast<std::size_t>(sb)]; ++sa) {
      needed[static_cast<std::size_t>(sb)] = cut[static_cast<std::size_t>(species_pair_slot(sa, sb, nspe) - 1)] >= 0.0;
    }
  }
  bd.bin_sites(needed);
  bd.words_per_code = (nbas + 63) / 64;
  bd.bits.assign(static_cast<std::size_t>(bd.ncodes) * bd.words_per_code, 0);
  bd.bonded_bits.assign(static_cast<std::size_t>(bd.ncodes) * bd.words_per_code, 0);
  bd.shifted = shifted_;
  for (int k = 0; k < 3; ++k) bd.span[k] = span[k];
  if (shifted_) bd.shift_at.assign(static_cast<std::size_t>(bd.ncodes) * 64 * bd.words_per_code, 0);

  // The partners of every site in loop order; about as many as the sphere of the largest reach
  // holds at the density of the sites, counted once per pair (the size of the first block).
  {
    const double reach = cut_max_ + skin_;
    const double expected = 0.5 * nbas * (nbas / std::max(bd.volume, 1e-300)) * (4.0 / 3.0) * 3.141592653589793 *
                            reach * reach * reach;
    first_block_ = static_cast<std::size_t>(std::min(1.1 * expected + nbas, 1.0e9));
  }
  site_.assign(static_cast<std::size_t>(nbas), Span{});
  for (auto& block : blocks_) block.clear();
  block_ = 0;
  std::vector<double> reach2(static_cast<std::size_t>(nspe), -1.0);  // by species sb: (cut-off + skin)²
  const bool ends = static_cast<double>(nbas) * nspe <= 4.0e6;
  species_ends_.assign(ends ? static_cast<std::size_t>(nbas) * static_cast<std::size_t>(nspe) : 0, 0);
  for (int i = 1; i <= nbas; ++i) {
    const int sa = bd.species_of[static_cast<std::size_t>(i - 1)];
    Span& where = site_[static_cast<std::size_t>(i - 1)];
    std::size_t n = 0;  // partners of site i written
    bd.marks = 0;
    if (sa >= 1) {
      double reach = -1.0;
      for (int sb = 1; sb <= nspe; ++sb) {
        double& r2 = reach2[static_cast<std::size_t>(sb - 1)];
        r2 = -1.0;
        if (sb < sa) continue;
        const double c = cut[static_cast<std::size_t>(species_pair_slot(sa, sb, nspe) - 1)];
        if (c < 0.0) continue;
        const double r = c + skin_;
        r2 = r * r;
        reach = std::max(reach, r);
      }
      if (reach >= 0.0) bd.mark_partners(i, sa, reach2, reach);
      bd.mark_bonded(i, true);
      // The partners are read back straight into the block that keeps them.
      PairCandidate* out = room(bd.marks);
      where.first = out;
      for (int sb = sa; sb <= nspe; ++sb) {
        const int first = model.species_atoms(1, sb);
        const int last = model.species_atoms(2, sb);
        if (reach2[static_cast<std::size_t>(sb - 1)] >= 0.0 && first >= 1 && last >= first) {
          if (sb == sa) {
            bd.emit(i, i, out, n);
            where.self = static_cast<int>(n);
          }
          bd.emit(first, last, out, n);
        }
        if (ends) species_ends_[static_cast<std::size_t>(i - 1) * nspe + static_cast<std::size_t>(sb - 1)] = static_cast<int>(n);
      }
      bd.mark_bonded(i, false);
      keep(n, bd.marks);
    } else {
      where.first = room(0);
    }
    where.count = static_cast<int>(n);
  }
  valid_ = true;
  if (bd.shift_overflow) {
    // A translation beyond the table (not expected under the condition): the list is built again
    // without translations.
    const bool allowed = shift_allowed_;
    shift_allowed_ = false;
    build(model, crystal, ranges, cut, list2, bonds);
    shift_allowed_ = allowed;
  }
}

PairCandidate* PairList::room(std::size_t most) {
  // The first block holds the partners the build expects (at least 2^17, 512 KB, at most 2^23,
  // 32 MB), each later one twice the last up to 2^23: a small crystal's list stays small, a large
  // one's lies in few blocks, those of 4 MB or more in 2 MB pages. Sizing a block to MOST more
  // entries touches no memory: the entries are made without a value.
  constexpr std::size_t kSmallestBlock = std::size_t{1} << 17;
  constexpr std::size_t kLargestBlock = std::size_t{1} << 23;
  if (block_ < blocks_.size() && blocks_[block_].capacity() - blocks_[block_].size() < most) ++block_;
  if (block_ == blocks_.size()) {
    const std::size_t size = blocks_.empty() ? std::clamp(first_block_, kSmallestBlock, kLargestBlock)
                                             : std::min(2 * blocks_.back().capacity(), kLargestBlock);
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(size, most));
  }
  Block& block = blocks_[block_];
  if (block.capacity() < most) block.reserve(most);  // an empty block reused for a longer site
  const std::size_t at = block.size();
  block.resize(at + most);
  return block.data() + at;
}

void PairList::keep(std::size_t n, std::size_t most) {
  if (n > most) {  // a site's partners are never more than the marks counted for them
    std::fprintf(stderr, "PairList::keep: %zu partners in room for %zu\n", n, most);
    std::abort();
  }
  Block& block = blocks_[block_];
  block.resize(block.size() - most + n);
}

}  // namespace kalmort
