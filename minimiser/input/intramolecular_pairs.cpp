// minimiser/input/intramolecular_pairs.cpp — intramolecular pair search, bond network and
// two-body list.
#include "input/intramolecular_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_axes.hpp"
#include "crystal/molecule_blocks.hpp"
#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "logical.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/stage_settings.hpp"

namespace kalmort {
namespace {

using shared::ltrue;

bool listing_on(const RunSettings& settings) { return output_on() && settings.print_levels.mole >= 1; }

// The supercell multiple of RANGES along lattice axis k (0, 1, 2).
int multiple(const SummationRanges& ranges, int k) {
  return k == 0 ? ranges.nsup1 : (k == 1 ? ranges.nsup2 : ranges.nsup3);
}

// A fractional difference in supercell units brought into [−½, ½] of the supercell (twice the
// difference truncated toward zero is the number of supercells to remove) and expressed in
// cells of the unit cell.
inline double min_image_cells(double d, int nsup) { return (d - std::trunc(2.0 * d)) * nsup; }

// The species an atom belongs to for the bond cut-offs (0 when the potentials have not mapped
// it yet).
int bond_species(const RunModel& model, int atom) { return std::abs(model.atom_species.species(atom)); }

// Basis species of every atom, from the species ranges of the sorted atom table.
std::vector<int> basis_species_of_atoms(const RunModel& model) {
  std::vector<int> s(static_cast<std::size_t>(model.basis_atoms) + 1, 0);
  for (int k = 1; k <= model.basis_species_count; ++k) {
    for (int a = model.species_atoms(1, k); a <= model.species_atoms(2, k); ++a) {
      if (a >= 1 && a <= model.basis_atoms) s[static_cast<std::size_t>(a)] = k;
    }
  }
  return s;
}

// Supercell fractions: Fk(i, m) is atom i displaced by m − 1 cells along axis k, in units of
// the supercell.
void supercell_fractions(const RunModel& model, PairSearchTables& t) {
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(t.ranges, k);
    for (int i = 1; i <= model.basis_atoms; ++i) {
      for (int m = 1; m <= ns; ++m) {
        t.frac[k](i, m) = model.fractional_sites.frac(i, k + 1) / ns + static_cast<double>(m - 1) / ns;
      }
    }
  }
}

// Cell translation of candidate r along axis k and its separation component in cells: the fold
// of the search applied to the candidate's image.
struct Folded {
  int translation[3];
  double cells[3];
};
Folded fold_candidate(const RunModel& model, const PairSearchTables& t, int i, int j, const int image[3]) {
  Folded f{};
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(t.ranges, k);
    const double d = t.frac[k](i, 1) - t.frac[k](j, image[k] + 1);
    const double w = std::trunc(2.0 * d);
    const auto& icell = model.fractional_sites.icell;
    f.translation[k] = icell(i, k + 1) - icell(j, k + 1) + image[k] + static_cast<int>(w) * ns;
    f.cells[k] = (d - w) * ns;
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// A pair of the bond network by its two atoms and the images of the second (i ≤ j).

struct CandidateKey {
  int i, j, m1, m2, m3;
  bool operator==(const CandidateKey& o) const {
    return i == o.i && j == o.j && m1 == o.m1 && m2 == o.m2 && m3 == o.m3;
  }
};

// An image index brought back into 0..nsup − 1 (one supercell added or removed).
inline int wrap_image(int v, int ns) {
  if (v < 0) return v + ns;
  if (v >= ns) return v - ns;
  return v;
}

// The pairs of the two atoms of bond R and path S that are not shared, each with the image of
// its second atom relative to its first, the smaller atom first. A path that shares one atom
// with the bond gives one pair; one that shares both (the same two atoms at another image, or a
// path from an atom to its own image) runs through a polymer and gives a pair on either side.
// Returns the number of pairs (0 when nothing is shared).
int joined_pairs(const SummationRanges& ranges, FView<int, 2> c, int r, int s, CandidateKey out[2]) {
  const int ir = c(1, r), jr = c(5, r), is = c(1, s), js = c(5, s);
  int n = 0;
  // The pair (first, second) with images σ(sign_s·m_S + sign_r·m_R).
  auto add = [&](int first, int second, int sign_r, int sigma) {
    int m[3];
    for (int k = 0; k < 3; ++k) m[k] = wrap_image(sigma * (c(2 + k, s) + sign_r * c(2 + k, r)), multiple(ranges, k));
    out[n++] = {std::min(first, second), std::max(first, second), m[0], m[1], m[2]};
  };
  if (is == ir) add(jr, js, -1, js >= jr ? 1 : -1);
  if (js == ir) add(is, jr, 1, jr >= is ? 1 : -1);
  if (is == jr) add(ir, js, 1, js >= ir ? 1 : -1);
  if (js == jr) add(is, ir, -1, ir >= is ? 1 : -1);
  return n;
}

[[noreturn]] void depth_capacity_exceeded(int capacity) {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR, INSUFFICIENT MEMORY TO GENERATE"," NEIGHBOUR LIST, PROGRAM TERMINATING",/," MOBAR = ",I8,/)",
                  capacity);
  }
  fortio::stop(fortio::kFatal);
}

// ---------------------------------------------------------------------------------------------
// MOLX axis atoms, recorded while the two-body list is written.

class AxisAtomRecorder {
 public:
  AxisAtomRecorder(const RunModel& model, const MoleculeAxisDefinitions& defs, MoleculeAxisRecords& records,
                   MoleculeFrames& frames)
      : model_(model), defs_(defs), records_(records), frames_(frames) {}

  // Species a's row of slots begins: where it stands in the axis definitions, and its type.
  void start_row(int a) {
    type_ = 0;
    for (int s = 1; s <= 3; ++s) {
      for (int ax = 1; ax <= 3; ++ax) {
        row_[s - 1][ax - 1] = false;
        for (int ty = 1; ty <= defs_.nndma; ++ty) {
          if (stands(a, s, ax, ty)) {
            row_[s - 1][ax - 1] = true;
            type_ = ty;
          }
        }
      }
    }
  }

  // Slot (a, b): which axes a record of the slot defines, and how.
  void start_slot(int b) {
    bool col[3][3];
    for (int s = 1; s <= 3; ++s) {
      for (int ax = 1; ax <= 3; ++ax) {
        col[s - 1][ax - 1] = false;
        for (int ty = 1; ty <= defs_.nndma; ++ty) {
          if (stands(b, s, ax, ty)) col[s - 1][ax - 1] = true;
        }
      }
    }
    for (int ax = 0; ax < 3; ++ax) {
      Choice& ch = choice_[ax];
      if (row_[0][ax] && col[1][ax]) {
        ch = {true, 1, 2, 1, 1};
      } else if (row_[0][ax] && col[2][ax]) {
        ch = {true, 1, 3, 2, 1};
      } else if (col[0][ax] && row_[1][ax]) {
        ch = {true, 2, 1, 1, -1};
      } else if (col[0][ax] && row_[2][ax]) {
        ch = {true, 3, 1, 2, -1};
      } else {
        ch.recorded = false;
      }
    }
  }

  // Two-body record (i, j, T, bonds) of the current slot.
  void offer(int i, int j, const int t[3], int bonds) {
    if (type_ < 1) return;
    const int n = model_.atom_records(i).molecule;
    if (n < 1 || n > kMaxMolecules) return;
    for (int ax = 1; ax <= 3; ++ax) {
      const Choice& ch = choice_[ax - 1];
      if (!ch.recorded || bonds != defs_.jmolax(ch.vector, ax, type_)) continue;
      frames_.axis_type(n) = defs_.linax(type_);
      records_.axis(n, 1, ax) = defs_.kmolax(1, ax, type_);
      records_.axis(n, 2, ax) = defs_.kmolax(2, ax, type_);
      records_.axis(n, 2 + ch.one, ax) = i;
      records_.axis(n, 2 + ch.two, ax) = j;
      for (int k = 0; k < 3; ++k) records_.axis(n, 3 + 3 * ch.vector + k, ax) = ch.sign * t[k];
    }
  }

 private:
  struct Choice {
    bool recorded = false;
    int one = 0, two = 0, vector = 0, sign = 1;
  };
  // Species a stands in slot s of axis ax of type ty: its multipole species is the one named
  // there.
  bool stands(int a, int s, int ax, int ty) const {
    const int set = std::abs(model_.species_charges.ispcas(a));
    return set >= 1 && set == defs_.imolax(s, ax, ty);
  }

  const RunModel& model_;
  const MoleculeAxisDefinitions& defs_;
  MoleculeAxisRecords& records_;  // the run model's axis records, written
  MoleculeFrames& frames_;        // the run model's molecule frames: their axis types, written
  bool row_[3][3] = {};
  int type_ = 0;
  Choice choice_[3];
};

}  // namespace

void PairSearchTables::size_supercell_tables(const RunModel& model) {
  const int nbas = model.basis_atoms;
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(ranges, k);
    frac[k].resize(nbas, ns);
  }
}

namespace {

// The separation r(i) − r(j at images M) as the search forms it, and its square; false when
// the pair lies beyond CUT (the search keeps r² ≤ cut²).
bool within_search(const RunModel& model, const PairSearchTables& t, int i, int j, const int m[3], double cut, double s[3]) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = min_image_cells(t.frac[k](i, 1) - t.frac[k](j, m[k] + 1), multiple(t.ranges, k));
  const auto& v = model.lattice.vectors;
  double r2 = 0.0;
  for (int c = 1; c <= 3; ++c) {
    s[c - 1] = v(c, 1) * d[0] + v(c, 2) * d[1] + v(c, 3) * d[2];
    r2 += s[c - 1] * s[c - 1];
  }
  return r2 <= cut * cut;
}

void capacity_exceeded(const char* name, int capacity) {
  if (output_on()) {
    fortio::write(6, R"(/," ERROR, INSUFFICIENT MEMORY TO GENERATE NEIGHBOUR"," LIST, PROGRAM TERMINATING",/," ",A," = ",I8,/)",
                  name, capacity);
  }
  fortio::stop(fortio::kFatal);
}

// The candidate and separation tables sized for N records, every element to be written.
void size_records(PairSearchTables& t, int n) {
  t.candidates.resize_for_overwrite(6, n);
  t.separations.resize_for_overwrite(3, n);
}

// Record R of the candidate table: atom I, the images M of atom J, J and the bond count.
void write_record(PairSearchTables& t, int r, int i, const int m[3], int j, int bonds) {
  t.candidates(1, r) = i;
  for (int k = 0; k < 3; ++k) t.candidates(2 + k, r) = m[k];
  t.candidates(5, r) = j;
  t.candidates(6, r) = bonds;
}

void write_candidates(PairSearchTables& t, const std::vector<NetworkPair>& pairs) {
  const int n = static_cast<int>(pairs.size());
  size_records(t, n);
  for (int r = 1; r <= n; ++r) {
    const NetworkPair& q = pairs[static_cast<std::size_t>(r - 1)];
    write_record(t, r, q.i, q.m, q.j, q.bonds);
    for (int c = 0; c < 3; ++c) t.separations(c + 1, r) = q.s[c];
  }
}

}  // namespace

int search_intramolecular_pairs(const RunModel& model, PairSearchTables& t, double cut) {
  supercell_fractions(model, t);
  const int ns[3] = {multiple(t.ranges, 0), multiple(t.ranges, 1), multiple(t.ranges, 2)};
  const auto& v = model.lattice.vectors;
  const int nbas = model.basis_atoms;
  const std::vector<int> species = basis_species_of_atoms(model);
  std::vector<NetworkPair>& pairs = t.network;
  pairs.clear();

  // The atoms of every molecule (molecule number not 0), in atom order.
  std::vector<std::pair<int, int>> by_molecule;
  for (int i = 1; i <= nbas; ++i) {
    if (model.atom_records(i).molecule != 0) by_molecule.push_back({model.atom_records(i).molecule, i});
  }
  std::sort(by_molecule.begin(), by_molecule.end());

  // Every pair i < j of one molecule with a bond cut-off for its species, at every image of
  // the supercell: a bond where the separation lies within the search cut-off and within the
  // bond cut-off of the pair. The separations are those of the search over every pair within
  // the search cut-off, formed as it forms them; pairs that are no bond are not kept (the
  // network marks those it reaches as it meets them).
  std::vector<double> d[3];
  for (std::size_t first = 0; first < by_molecule.size();) {
    std::size_t last = first;
    while (last < by_molecule.size() && by_molecule[last].first == by_molecule[first].first) ++last;
    for (std::size_t p = first; p < last; ++p) {
      const int i = by_molecule[p].second;
      for (std::size_t q = p + 1; q < last; ++q) {
        const int j = by_molecule[q].second;
        const int sa = bond_species(model, i), sb = bond_species(model, j);
        if (sa < 1 || sb < 1 || sa > kMaxSpecies || sb > kMaxSpecies) continue;
        const int c = model.bond_cutoffs.pair(sa, sb);
        if (c == 0) continue;
        const double bond2 = model.bond_cutoffs.value(c);
        for (int k = 0; k < 3; ++k) {
          d[k].resize(static_cast<std::size_t>(ns[k]));
          const double fi = t.frac[k](i, 1);
          for (int m = 1; m <= ns[k]; ++m) d[k][static_cast<std::size_t>(m - 1)] = min_image_cells(fi - t.frac[k](j, m), ns[k]);
        }
        for (int ma = 0; ma < ns[0]; ++ma) {
          for (int mb = 0; mb < ns[1]; ++mb) {
            for (int mc = 0; mc < ns[2]; ++mc) {
              const double d1 = d[0][static_cast<std::size_t>(ma)], d2 = d[1][static_cast<std::size_t>(mb)],
                           d3 = d[2][static_cast<std::size_t>(mc)];
              double sep[3];
              double r2 = 0.0;
              for (int cc = 1; cc <= 3; ++cc) {
                sep[cc - 1] = v(cc, 1) * d1 + v(cc, 2) * d2 + v(cc, 3) * d3;
                r2 += sep[cc - 1] * sep[cc - 1];
              }
              if (!(r2 <= cut * cut)) continue;
              if (!(bond2 >= sep[0] * sep[0] + sep[1] * sep[1] + sep[2] * sep[2])) continue;
              if (static_cast<int>(pairs.size()) >= t.capacity) capacity_exceeded("MBAR", t.capacity);
              NetworkPair b;
              b.i = i;
              b.j = j;
              b.m[0] = ma;
              b.m[1] = mb;
              b.m[2] = mc;
              b.bonds = 1;
              for (int cc = 0; cc < 3; ++cc) b.s[cc] = sep[cc];
              b.order = {species[static_cast<std::size_t>(i)], species[static_cast<std::size_t>(j)], i, {ma, mb, mc}, j, -1};
              pairs.push_back(b);
            }
          }
        }
      }
    }
    first = last;
  }
  std::sort(pairs.begin(), pairs.end(), [](const NetworkPair& x, const NetworkPair& y) { return x.order < y.order; });
  write_candidates(t, pairs);
  return static_cast<int>(pairs.size());
}

namespace {

// The supercell images of the depth search: image (g1, g2, g3), 0 ≤ gk < nsup_k, numbered
// g1 + nsup1 (g2 + nsup2 g3).
struct Images {
  int ns[3];
  explicit Images(const SummationRanges& r) : ns{multiple(r, 0), multiple(r, 1), multiple(r, 2)} {}
  int count() const { return ns[0] * ns[1] * ns[2]; }
  int number(const int g[3]) const { return g[0] + ns[0] * (g[1] + ns[1] * g[2]); }
};

// The bond graph over atoms at supercell images: every bond (i, j at image m) read from either
// end, the bonds of each atom together (compressed rows: atom a's edges are
// edges[first[a] .. first[a + 1])).
struct BondGraph {
  struct Edge {
    int atom;      // the far end
    int shift[3];  // its image relative to the near end
    int bond;      // the bond's number in the search's order (0-based)
  };
  std::vector<int> first;
  std::vector<Edge> edges;

  BondGraph(const std::vector<NetworkPair>& bonds, int nbas, const Images& im) {
    first.assign(static_cast<std::size_t>(nbas) + 2, 0);
    for (const NetworkPair& b : bonds) {
      ++first[static_cast<std::size_t>(b.i) + 1];
      ++first[static_cast<std::size_t>(b.j) + 1];
    }
    for (std::size_t a = 1; a < first.size(); ++a) first[a] += first[a - 1];
    edges.resize(static_cast<std::size_t>(first.back()));
    std::vector<int> fill(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r < bonds.size(); ++r) {
      const NetworkPair& b = bonds[r];
      Edge& from_i = edges[static_cast<std::size_t>(fill[static_cast<std::size_t>(b.i)]++)];
      Edge& from_j = edges[static_cast<std::size_t>(fill[static_cast<std::size_t>(b.j)]++)];
      from_i.atom = b.j;
      from_j.atom = b.i;
      from_i.bond = from_j.bond = static_cast<int>(r);
      for (int k = 0; k < 3; ++k) {
        from_i.shift[k] = b.m[k];
        from_j.shift[k] = wrap_image(-b.m[k], im.ns[k]);
      }
    }
  }
  const Edge* begin(int a) const { return edges.data() + first[static_cast<std::size_t>(a)]; }
  const Edge* end(int a) const { return edges.data() + first[static_cast<std::size_t>(a) + 1]; }
};

// The pairs the network reaches beyond the bonds, atom by atom: a breadth-first search from
// atom i at image 0 over its molecule's atoms at every supercell image, NBUR bonds deep, gives
// every atom j ≥ i at image m with the number of bonds of the shortest path (the atom's own
// images at m ≠ 0 too). Each is handed to REACHED(i, j, m, bonds), source by source, nearest
// first.
template <typename Reached>
void breadth_first(const RunModel& model, const BondGraph& g, const Images& im, int nbur, Reached&& reached) {
  const int nbas = model.basis_atoms;
  // The atoms of every molecule, in atom order, and each atom's place among them.
  std::vector<std::pair<int, int>> by_molecule;
  for (int a = 1; a <= nbas; ++a) {
    if (model.atom_records(a).molecule != 0 && g.begin(a) != g.end(a)) by_molecule.push_back({model.atom_records(a).molecule, a});
  }
  std::sort(by_molecule.begin(), by_molecule.end());
  std::vector<int> local(static_cast<std::size_t>(nbas) + 1, -1);
  const int nimg = im.count();
  struct Node {
    int atom, g[3], bonds;
  };
  std::vector<int> seen;  // the source that last reached each (atom, image) of the molecule
  std::vector<Node> queue;
  for (std::size_t first = 0; first < by_molecule.size();) {
    std::size_t last = first;
    while (last < by_molecule.size() && by_molecule[last].first == by_molecule[first].first) ++last;
    for (std::size_t p = first; p < last; ++p) local[static_cast<std::size_t>(by_molecule[p].second)] = static_cast<int>(p - first);
    seen.assign((last - first) * static_cast<std::size_t>(nimg), 0);
    auto mark = [&](int atom, const int gi[3], int source) {
      int& s = seen[static_cast<std::size_t>(local[static_cast<std::size_t>(atom)]) * static_cast<std::size_t>(nimg) +
                    static_cast<std::size_t>(im.number(gi))];
      if (s == source) return false;
      s = source;
      return true;
    };
    for (std::size_t p = first; p < last; ++p) {
      const int i = by_molecule[p].second;
      queue.clear();
      queue.push_back({i, {0, 0, 0}, 0});
      mark(i, queue.back().g, i);
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const Node n = queue[q];
        if (n.bonds >= nbur) break;  // the queue holds the nodes nearest first
        for (const BondGraph::Edge* e = g.begin(n.atom); e != g.end(n.atom); ++e) {
          Node next{e->atom, {0, 0, 0}, n.bonds + 1};
          for (int k = 0; k < 3; ++k) next.g[k] = wrap_image(n.g[k] + e->shift[k], im.ns[k]);
          if (!mark(next.atom, next.g, i)) continue;
          queue.push_back(next);
          if (next.bonds == 1) continue;  // a bond: the search's own pair
          if (next.atom < i || (next.atom == i && im.number(next.g) == 0)) continue;
          reached(i, next.atom, next.g, next.bonds);
        }
      }
    }
    first = last;
  }
}

// A pair of the network as the depth search holds it: atom i, atom j ≥ i at images m, the
// number of bonds, the bond's place in the search's pairs (a bond; −1 for a pair the depth
// search joined) and, for a pair appended after the search's, its number (−1 for a pair of
// the search, which takes its place in the search's order).
struct Joined {
  int i, j, m[3], bonds, bond;
  long appended;
};

// The order in which the depth passes of the network meet the pairs they append (those beyond
// the search cut-off and those of an atom with its own image): pass p joins every bond R (in
// the search's order) with every pair S of p − 1 bonds that shares an atom with it (in the
// order of the pairs of p − 1 bonds: the search's, then the appended ones as numbered), and
// numbers each appended pair of p bonds when first met. A pair of p bonds is met by a bond at
// one of its ends joined to a pair of p − 1 bonds from the bond's other end; so each appended
// pair is numbered by the first of those joins, found from its ends. Sets `order.appended` of
// `appended` of every appended pair of PAIRS (the pairs of each bond count are numbered after those of
// fewer bonds). LEVELS[p] lists the pairs of p bonds.
template <typename Before>
void number_appended(const RunModel& model, const PairSearchTables& t, std::vector<Joined>& pairs,
                     const std::vector<std::vector<int>>& levels, const BondGraph& g, const Images& im,
                     Before&& before_pair) {
  const int nbas = model.basis_atoms;
  const int nimg = im.count();
  auto key_of = [&](const CandidateKey& k) {
    const int m[3] = {k.m1, k.m2, k.m3};
    return (static_cast<unsigned long long>(k.i) * static_cast<unsigned long long>(nbas + 1) + static_cast<unsigned long long>(k.j)) *
               static_cast<unsigned long long>(nimg) +
           static_cast<unsigned long long>(im.number(m));
  };
  auto key_of_pair = [&](const Joined& q) { return key_of({q.i, q.j, q.m[0], q.m[1], q.m[2]}); };
  std::unordered_map<unsigned long long, int> index;
  index.reserve(pairs.size());
  for (std::size_t id = 0; id < pairs.size(); ++id) index.emplace(key_of_pair(pairs[id]), static_cast<int>(id));
  auto find = [&](const CandidateKey& k) {
    const auto f = index.find(key_of(k));
    return f == index.end() ? -1 : f->second;
  };
  std::vector<int> level(pairs.size(), 0), position(pairs.size(), 0);
  for (std::size_t p = 1; p < levels.size(); ++p) {
    for (int id : levels[p]) level[static_cast<std::size_t>(id)] = static_cast<int>(p);
  }
  auto before = [&](int x, int y) { return before_pair(pairs[static_cast<std::size_t>(x)], pairs[static_cast<std::size_t>(y)]); };
  // The candidate layout of a bond R and a pair S, as the joins read it.
  FArray<int, 2> two(5, 2);
  auto lay = [&](int column, const Joined& q) {
    two(1, column) = q.i;
    for (int k = 0; k < 3; ++k) two(2 + k, column) = q.m[k];
    two(5, column) = q.j;
  };
  long appended = 0;
  struct Met {
    int bond = std::numeric_limits<int>::max(), position = 0, e = 0, reverse = 0;
    bool operator<(const Met& o) const {
      return std::tie(bond, position, e, reverse) < std::tie(o.bond, o.position, o.e, o.reverse);
    }
  };
  for (std::size_t p = 2; p < levels.size(); ++p) {
    // The pairs of p − 1 bonds in the order the pass reads them.
    std::vector<int> previous = levels[p - 1];
    std::sort(previous.begin(), previous.end(), before);
    for (std::size_t k = 0; k < previous.size(); ++k) position[static_cast<std::size_t>(previous[k])] = static_cast<int>(k);
    std::vector<std::pair<Met, int>> met;
    auto first_join = [&](int id) {
      const Joined& x = pairs[static_cast<std::size_t>(id)];
      const CandidateKey want{x.i, x.j, x.m[0], x.m[1], x.m[2]};
      const int ends[2] = {x.i, x.j};
      Met best;
      for (int end = 0; end < 2; ++end) {  // (an atom with its own image: its bonds at either image)
        for (const BondGraph::Edge* e = g.begin(ends[end]); e != g.end(ends[end]); ++e) {
          // The bond from this end of X (at image 0 for i, m for j) to its far end W; S joins W
          // to the other end of X.
          int w[3], other[3];
          for (int k = 0; k < 3; ++k) {
            const int at = end == 0 ? 0 : x.m[k];
            w[k] = wrap_image(at + e->shift[k], im.ns[k]);
            other[k] = end == 0 ? x.m[k] : 0;
          }
          const int wa = e->atom, oa = end == 0 ? x.j : x.i;
          CandidateKey tries[2];
          int nt = 0;
          auto image_from = [&](const int from[3], const int to[3], CandidateKey& k) {
            k.m1 = wrap_image(to[0] - from[0], im.ns[0]);
            k.m2 = wrap_image(to[1] - from[1], im.ns[1]);
            k.m3 = wrap_image(to[2] - from[2], im.ns[2]);
          };
          if (wa <= oa) {
            tries[nt] = {wa, oa, 0, 0, 0};
            image_from(w, other, tries[nt++]);
          }
          if (wa >= oa) {
            tries[nt] = {oa, wa, 0, 0, 0};
            image_from(other, w, tries[nt++]);
          }
          for (int n = 0; n < nt; ++n) {
            const int s = find(tries[n]);
            if (s < 0 || s == e->bond || level[static_cast<std::size_t>(s)] != static_cast<int>(p) - 1) continue;
            lay(1, pairs[static_cast<std::size_t>(e->bond)]);
            lay(2, pairs[static_cast<std::size_t>(s)]);
            CandidateKey joined[2];
            const int np = joined_pairs(t.ranges, two.view(), 1, 2, joined);
            for (int o = 0; o < np; ++o) {
              if (!(joined[o] == want)) continue;
              const Met m{e->bond, position[static_cast<std::size_t>(s)], o, 0};
              if (m < best) best = m;
            }
          }
        }
      }
      return best;
    };
    for (int id : levels[p]) {
      if (pairs[static_cast<std::size_t>(id)].appended < 0) continue;
      met.push_back({first_join(id), id});
    }
    // An atom with its own image at m and at −m is one pair of atoms read from either end; a
    // join may give only one of the two readings its shortest path (the other then comes from
    // a longer way round): the other is placed just after the one met.
    for (auto& [m, id] : met) {
      const Joined& x = pairs[static_cast<std::size_t>(id)];
      if (m.bond != std::numeric_limits<int>::max() || x.i != x.j) continue;
      const int r = find({x.i, x.j, wrap_image(-x.m[0], im.ns[0]), wrap_image(-x.m[1], im.ns[1]), wrap_image(-x.m[2], im.ns[2])});
      if (r < 0 || r == id) continue;
      m = first_join(r);
      m.reverse = 1;
    }
    std::sort(met.begin(), met.end(), [&](const std::pair<Met, int>& a, const std::pair<Met, int>& b) {
      if (a.first < b.first || b.first < a.first) return a.first < b.first;
      const Joined &x = pairs[static_cast<std::size_t>(a.second)], &y = pairs[static_cast<std::size_t>(b.second)];
      return std::tie(x.i, x.j, x.m[0], x.m[1], x.m[2]) < std::tie(y.i, y.j, y.m[0], y.m[1], y.m[2]);
    });
    for (const auto& [m, id] : met) pairs[static_cast<std::size_t>(id)].appended = appended++;
  }
}

}  // namespace

void bond_depths(const RunModel& model, PairSearchTables& t, int& count, int nbur) {
  std::vector<NetworkPair>& bonds = t.network;
  if (nbur < 1) {
    // Not even the bonds are joined: nothing is connected.
    bonds.clear();
    write_candidates(t, bonds);
    count = 0;
    return;
  }
  if (bonds.empty()) return;
  const double cut = model.bond_cutoffs.search_cutoff;
  const std::vector<int> species = basis_species_of_atoms(model);
  const Images im(t.ranges);
  // The bonds: the search's pairs, in the search's order.
  const BondGraph graph(bonds, model.basis_atoms, im);

  // Room for every pair of every molecule (what the network of finite molecules grows to when
  // NBUR reaches across them), so that the pairs are not moved while the search appends. The
  // pairs are held compactly: a crystal of a few thousand atoms has some hundred thousand, and
  // every byte of them is memory touched for the first time.
  std::vector<Joined> pairs;
  {
    std::vector<long> members;
    for (int i = 1; i <= model.basis_atoms; ++i) {
      const int m = model.atom_records(i).molecule;
      if (m < 1) continue;
      if (static_cast<std::size_t>(m) >= members.size()) members.resize(static_cast<std::size_t>(m) + 1, 0);
      ++members[static_cast<std::size_t>(m)];
    }
    long room = 0;
    for (long n : members) room += n * (n - 1) / 2;
    room = std::min(std::max(room, static_cast<long>(bonds.size())), static_cast<long>(t.capacity));
    pairs.reserve(static_cast<std::size_t>(room));
  }
  for (std::size_t r = 0; r < bonds.size(); ++r) {
    const NetworkPair& b = bonds[r];
    pairs.push_back({b.i, b.j, {b.m[0], b.m[1], b.m[2]}, 1, static_cast<int>(r), -1});
  }

  // Every pair of two or more bonds: a pair of the search (within its cut-off, two atoms) takes
  // its place in the search's order; any other follows them, in the order the passes met it.
  bool any_appended = false;
  double s[3];
  breadth_first(model, graph, im, nbur, [&](int i, int j, const int m[3], int n) {
    if (static_cast<int>(pairs.size()) + 1 > t.capacity) depth_capacity_exceeded(t.capacity);
    const bool searched = i != j && within_search(model, t, i, j, m, cut, s);
    pairs.push_back({i, j, {m[0], m[1], m[2]}, n, -1, searched ? -1L : 0L});
    any_appended = any_appended || !searched;
  });
  // The search's order (species pair, atom i, images, atom j), then the appended pairs.
  auto before = [&](const Joined& x, const Joined& y) {
    if ((x.appended >= 0) != (y.appended >= 0)) return x.appended < 0;
    if (x.appended >= 0) return x.appended < y.appended;
    return std::tie(species[static_cast<std::size_t>(x.i)], species[static_cast<std::size_t>(x.j)], x.i, x.m[0], x.m[1], x.m[2], x.j) <
           std::tie(species[static_cast<std::size_t>(y.i)], species[static_cast<std::size_t>(y.j)], y.i, y.m[0], y.m[1], y.m[2], y.j);
  };
  if (any_appended) {
    std::vector<std::vector<int>> levels(2);
    for (std::size_t r = 0; r < pairs.size(); ++r) {
      const std::size_t p = static_cast<std::size_t>(pairs[r].bonds);
      if (p >= levels.size()) levels.resize(p + 1);
      levels[p].push_back(static_cast<int>(r));
    }
    number_appended(model, t, pairs, levels, graph, im, before);
  }
  std::sort(pairs.begin(), pairs.end(), before);

  // The records, with the separations: a bond's from the search, a joined pair's of the search
  // formed as the search forms them, none for an appended pair.
  const int n = static_cast<int>(pairs.size());
  size_records(t, n);
  for (int r = 1; r <= n; ++r) {
    const Joined& q = pairs[static_cast<std::size_t>(r - 1)];
    write_record(t, r, q.i, q.m, q.j, q.bonds);
    s[0] = s[1] = s[2] = 0.0;
    if (q.bond >= 0) {
      for (int c = 0; c < 3; ++c) s[c] = bonds[static_cast<std::size_t>(q.bond)].s[c];
    } else if (q.appended < 0) {
      within_search(model, t, q.i, q.j, q.m, cut, s);
    }
    for (int c = 0; c < 3; ++c) t.separations(c + 1, r) = s[c];
  }
  count = n;
}

TwoBodyListResult write_two_body_list(RunModel& model, const RunSettings& settings, const PairSearchTables& t, int count, FArray<int, 2>& list,
                                      const MoleculeAxisDefinitions& defs) {
  const bool listing = listing_on(settings);
  if (listing) {
    fortio::write(6, R"(/," LIST OF NEIGHBOURS",/,5X,"SPECIES NUMBERS AND TYPES",2X,"MOLECULE",1X,"LATTICE VECTORS",1X,"SPACING",1X,"DISTANCE",/)");
  }
  const int nbas = model.basis_atoms;
  const std::vector<int> species = basis_species_of_atoms(model);
  auto species_of = [&](int atom) { return species[static_cast<std::size_t>(atom)]; };

  // The connected candidates grouped by first atom and, within, by the species of the second,
  // each group in candidate order.
  std::vector<int> order;
  for (int r = 1; r <= count; ++r) {
    if (t.candidates(6, r) > 0) order.push_back(r);
  }
  std::stable_sort(order.begin(), order.end(), [&](int p, int q) {
    const int ip = t.candidates(1, p), iq = t.candidates(1, q);
    if (ip != iq) return ip < iq;
    return species_of(t.candidates(5, p)) < species_of(t.candidates(5, q));
  });
  list.resize(7, order.empty() ? 1 : order.size());
  std::vector<std::size_t> cursor(static_cast<std::size_t>(nbas) + 2, order.size());
  for (std::size_t k = order.size(); k-- > 0;) cursor[static_cast<std::size_t>(t.candidates(1, order[k]))] = k;

  AxisAtomRecorder recorder(model, defs, model.molecule_axes, model.molecule_frames);
  const bool axes_given = ltrue(defs.lmolax);
  TwoBodyListResult result;
  int n = 0;
  long slot = 0;
  const int nspe = model.basis_species_count;
  for (int a = 1; a <= nspe; ++a) {
    if (axes_given) recorder.start_row(a);
    for (int b = a; b <= nspe; ++b) {
      ++slot;
      if (axes_given) recorder.start_slot(b);
      const int first = n + 1;
      for (int i = model.species_atoms(1, a); i <= model.species_atoms(2, a); ++i) {
        std::size_t& at = cursor[static_cast<std::size_t>(i)];
        const int run_start = n + 1;
        while (at < order.size() && t.candidates(1, order[at]) == i && species_of(t.candidates(5, order[at])) == b) {
          const int r = order[at++];
          const int j = t.candidates(5, r);
          const int image[3] = {t.candidates(2, r), t.candidates(3, r), t.candidates(4, r)};
          const Folded f = fold_candidate(model, t, i, j, image);
          const int bonds = t.candidates(6, r);
          ++n;
          list(1, n) = i;
          for (int k = 0; k < 3; ++k) list(2 + k, n) = f.translation[k];
          list(5, n) = j;
          list(6, n) = 0;
          list(7, n) = bonds;
          if (axes_given) recorder.offer(i, j, f.translation, bonds);
          double s[3];
          for (int c = 1; c <= 3; ++c) {
            s[c - 1] = model.lattice.vectors(c, 1) * f.cells[0] + model.lattice.vectors(c, 2) * f.cells[1] +
                       model.lattice.vectors(c, 3) * f.cells[2];
          }
          const double distance = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * model.lattice.unit;
          result.largest_distance = std::max(result.largest_distance, distance);
          if (listing) {
            fortio::write(6, "1X,I5,1X,I5,3X,A15,1X,A15,2X,I3,2X,I4,1X,I4,1X,I4,1X,I5,1X,F16.8", i, j,
                          model.atom_records(i).label, model.atom_records(j).label, model.atom_records(i).molecule, f.translation[0],
                          f.translation[1], f.translation[2], bonds, distance);
          }
        }
        if (n >= run_start) list(6, run_start) = n - run_start + 1;
      }
      if (slot <= kSpeciesPairSlots) {
        model.pair_record_ranges.first(slot) = n >= first ? first : 0;
        model.pair_record_ranges.last(slot) = n >= first ? n : 0;
      }
    }
  }
  result.records = n;
  return result;
}

}  // namespace kalmort
