// minimiser/input/intramolecular_pairs.cpp — intramolecular pair search, bond network and
// two-body list.
#include "input/intramolecular_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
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

namespace kalmort {
namespace {

using shared::ltrue;

bool listing_on() { return output_on() && prcntl.mole >= 1; }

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
int bond_species(int atom) { return std::abs(bascas.species(atom)); }

// Basis species of every atom, from the species ranges of the sorted atom table.
std::vector<int> basis_species_of_atoms(const RunModel& model) {
  std::vector<int> s(static_cast<std::size_t>(system_parameters::nbas) + 1, 0);
  for (int k = 1; k <= basis.species_count; ++k) {
    for (int a = model.species_atoms(1, k); a <= model.species_atoms(2, k); ++a) {
      if (a >= 1 && a <= system_parameters::nbas) s[static_cast<std::size_t>(a)] = k;
    }
  }
  return s;
}

// Supercell fractions: Fk(i, m) is atom i displaced by m − 1 cells along axis k, in units of
// the supercell.
void supercell_fractions(PairSearchTables& t) {
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(t.ranges, k);
    for (int i = 1; i <= system_parameters::nbas; ++i) {
      for (int m = 1; m <= ns; ++m) {
        t.frac[k](i, m) = bascry.frac(i, k + 1) / ns + static_cast<double>(m - 1) / ns;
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
Folded fold_candidate(const PairSearchTables& t, int i, int j, const int image[3]) {
  Folded f{};
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(t.ranges, k);
    const double d = t.frac[k](i, 1) - t.frac[k](j, image[k] + 1);
    const double w = std::trunc(2.0 * d);
    f.translation[k] = bascry.icell(i, k + 1) - bascry.icell(j, k + 1) + image[k] + static_cast<int>(w) * ns;
    f.cells[k] = (d - w) * ns;
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// Candidate lookup of the depth passes: (atom i, atom j, three images) → record number.

struct CandidateKey {
  int i, j, m1, m2, m3;
  bool operator==(const CandidateKey& o) const {
    return i == o.i && j == o.j && m1 == o.m1 && m2 == o.m2 && m3 == o.m3;
  }
};
// The pairs of the network by their two atoms and images, filed under their first atom: a
// lookup reads the few pairs of one atom (those of its molecule, a few dozen), which lie
// together in memory, where a hash of the whole network would miss the cache at every one of
// the hundreds of thousands of lookups of a crystal of a few thousand atoms.
class PairIndex {
 public:
  explicit PairIndex(int atoms) : by_atom_(static_cast<std::size_t>(atoms) + 1) {}
  // The pair's number, or −1.
  int find(const CandidateKey& k) const {
    for (const Entry& e : by_atom_[static_cast<std::size_t>(k.i)]) {
      if (e.j == k.j && e.m1 == k.m1 && e.m2 == k.m2 && e.m3 == k.m3) return e.value;
    }
    return -1;
  }
  // K must not be held yet.
  void insert(const CandidateKey& k, int value) {
    by_atom_[static_cast<std::size_t>(k.i)].push_back({k.j, k.m1, k.m2, k.m3, value});
  }

 private:
  struct Entry {
    int j, m1, m2, m3, value;
  };
  std::vector<std::vector<Entry>> by_atom_;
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

// Per-atom lists of candidate numbers (each list ascending), rebuilt for every pass.
struct AtomLists {
  std::vector<int> start;
  std::vector<int> entries;

  void build(FView<int, 2> c, const std::vector<int>& members, int nbas) {
    start.assign(static_cast<std::size_t>(nbas) + 2, 0);
    for (int s : members) {
      ++start[static_cast<std::size_t>(c(1, s)) + 1];
      if (c(5, s) != c(1, s)) ++start[static_cast<std::size_t>(c(5, s)) + 1];
    }
    for (std::size_t a = 1; a < start.size(); ++a) start[a] += start[a - 1];
    entries.assign(static_cast<std::size_t>(start.back()), 0);
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (int s : members) {  // members ascending, so every list is ascending
      entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(c(1, s))]++)] = s;
      if (c(5, s) != c(1, s)) entries[static_cast<std::size_t>(fill[static_cast<std::size_t>(c(5, s))]++)] = s;
    }
  }
  const int* begin(int a) const { return entries.data() + start[static_cast<std::size_t>(a)]; }
  const int* end(int a) const { return entries.data() + start[static_cast<std::size_t>(a) + 1]; }
};

// ---------------------------------------------------------------------------------------------
// MOLX axis atoms, recorded while the two-body list is written.

class AxisAtomRecorder {
 public:
  explicit AxisAtomRecorder(const MoleculeAxisDefinitions& defs) : defs_(defs) {}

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
    const int n = system::atoms(i).molecule;
    if (n < 1 || n > kMaxMolecules) return;
    for (int ax = 1; ax <= 3; ++ax) {
      const Choice& ch = choice_[ax - 1];
      if (!ch.recorded || bonds != defs_.jmolax(ch.vector, ax, type_)) continue;
      dmamol.axis_type(n) = defs_.linax(type_);
      rellnk.axis(n, 1, ax) = defs_.kmolax(1, ax, type_);
      rellnk.axis(n, 2, ax) = defs_.kmolax(2, ax, type_);
      rellnk.axis(n, 2 + ch.one, ax) = i;
      rellnk.axis(n, 2 + ch.two, ax) = j;
      for (int k = 0; k < 3; ++k) rellnk.axis(n, 3 + 3 * ch.vector + k, ax) = ch.sign * t[k];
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
    const int set = std::abs(beqlst.ispcas(a));
    return set >= 1 && set == defs_.imolax(s, ax, ty);
  }

  const MoleculeAxisDefinitions& defs_;
  bool row_[3][3] = {};
  int type_ = 0;
  Choice choice_[3];
};

}  // namespace

void PairSearchTables::size_supercell_tables() {
  const int nbas = system_parameters::nbas;
  for (int k = 0; k < 3; ++k) {
    const int ns = multiple(ranges, k);
    frac[k].resize(nbas, ns);
  }
}

namespace {

// The separation r(i) − r(j at images M) as the search forms it, and its square; false when
// the pair lies beyond CUT (the search keeps r² ≤ cut²).
bool within_search(const PairSearchTables& t, int i, int j, const int m[3], double cut, double s[3]) {
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = min_image_cells(t.frac[k](i, 1) - t.frac[k](j, m[k] + 1), multiple(t.ranges, k));
  const auto& v = lattis.vectors;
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

void write_candidates(PairSearchTables& t, const std::vector<NetworkPair>& pairs) {
  const int n = static_cast<int>(pairs.size());
  t.candidates.resize(6, n);
  t.separations.resize(3, n);
  for (int r = 1; r <= n; ++r) {
    const NetworkPair& q = pairs[static_cast<std::size_t>(r - 1)];
    t.candidates(1, r) = q.i;
    for (int k = 0; k < 3; ++k) t.candidates(2 + k, r) = q.m[k];
    t.candidates(5, r) = q.j;
    t.candidates(6, r) = q.bonds;
    for (int c = 0; c < 3; ++c) t.separations(c + 1, r) = q.s[c];
  }
}

}  // namespace

int search_intramolecular_pairs(const RunModel& model, PairSearchTables& t, double cut) {
  supercell_fractions(t);
  const int ns[3] = {multiple(t.ranges, 0), multiple(t.ranges, 1), multiple(t.ranges, 2)};
  const auto& v = lattis.vectors;
  const int nbas = system_parameters::nbas;
  const std::vector<int> species = basis_species_of_atoms(model);
  std::vector<NetworkPair>& pairs = t.network;
  pairs.clear();

  // The atoms of every molecule (molecule number not 0), in atom order.
  std::vector<std::pair<int, int>> by_molecule;
  for (int i = 1; i <= nbas; ++i) {
    if (system::atoms(i).molecule != 0) by_molecule.push_back({system::atoms(i).molecule, i});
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
        const int sa = bond_species(i), sb = bond_species(j);
        if (sa < 1 || sb < 1 || sa > kMaxSpecies || sb > kMaxSpecies) continue;
        const int c = twcut.pair(sa, sb);
        if (c == 0) continue;
        const double bond2 = twcut.value(c);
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

void bond_depths(const RunModel& model, PairSearchTables& t, int& count, int nbur) {
  std::vector<NetworkPair>& pairs = t.network;
  if (nbur < 1) {
    // Not even the bonds are joined: nothing is connected.
    pairs.clear();
    write_candidates(t, pairs);
    count = 0;
    return;
  }
  if (pairs.empty()) return;
  const double cut = twcut.search_cutoff;
  const std::vector<int> species = basis_species_of_atoms(model);
  // Pass 1: the bonds, the search's pairs, in the search's order.
  std::vector<int> bonded(pairs.size());
  for (std::size_t r = 0; r < pairs.size(); ++r) bonded[r] = static_cast<int>(r);

  // Room for every pair of every molecule (what a network of finite molecules grows to when
  // NBUR reaches across them), so that neither the pairs nor their index move while the
  // passes append.
  {
    std::vector<long> members;
    for (int i = 1; i <= system_parameters::nbas; ++i) {
      const int m = system::atoms(i).molecule;
      if (m < 1) continue;
      if (static_cast<std::size_t>(m) >= members.size()) members.resize(static_cast<std::size_t>(m) + 1, 0);
      ++members[static_cast<std::size_t>(m)];
    }
    long room = static_cast<long>(pairs.size());
    for (long n : members) room += n * (n + 1) / 2;
    room = std::min(room, static_cast<long>(t.capacity));
    pairs.reserve(static_cast<std::size_t>(std::max<long>(room, static_cast<long>(pairs.size()))));
  }
  PairIndex index(system_parameters::nbas);
  for (std::size_t r = 0; r < pairs.size(); ++r) {
    const NetworkPair& q = pairs[r];
    index.insert(CandidateKey{q.i, q.j, q.m[0], q.m[1], q.m[2]}, static_cast<int>(r));
  }
  // The pairs read through the candidate layout the joins work on (atom i, three images,
  // atom j), rebuilt as pairs join.
  FArray<int, 2> layout(5, static_cast<long>(pairs.size()));
  auto lay = [&](int r) {
    const NetworkPair& q = pairs[static_cast<std::size_t>(r)];
    layout(1, r + 1) = q.i;
    for (int k = 0; k < 3; ++k) layout(2 + k, r + 1) = q.m[k];
    layout(5, r + 1) = q.j;
  };
  for (std::size_t r = 0; r < pairs.size(); ++r) lay(static_cast<int>(r));
  long appended = 0;

  // Pass p joins every bond R with every path S of p − 1 bonds (both from before the pass)
  // that shares an atom with it, in the order R, then S (the order of the search, appended
  // pairs after it).
  auto before = [&](int x, int y) { return pairs[static_cast<std::size_t>(x)].order < pairs[static_cast<std::size_t>(y)].order; };
  std::vector<int> frontier = bonded;  // the pairs of bond count p − 1, in the search's order
  std::vector<int> reached;
  AtomLists paths;
  const int nbas = system_parameters::nbas;
  for (int p = 2; p <= nbur; ++p) {
    // The lists hold positions in the frontier, whose order is the search's.
    std::vector<int> positions(frontier.size());
    FArray<int, 2> ends(5, static_cast<long>(std::max<std::size_t>(frontier.size(), 1)));
    for (std::size_t k = 0; k < frontier.size(); ++k) {
      positions[k] = static_cast<int>(k) + 1;
      ends(1, static_cast<long>(k) + 1) = layout(1, frontier[k] + 1);
      ends(5, static_cast<long>(k) + 1) = layout(5, frontier[k] + 1);
    }
    paths.build(ends.view(), positions, nbas);
    reached.clear();
    FView<int, 2> c = layout.view();
    for (int r : bonded) {
      const int ir = pairs[static_cast<std::size_t>(r)].i, jr = pairs[static_cast<std::size_t>(r)].j;
      const int *a = paths.begin(ir), *ae = paths.end(ir);
      const int *b = paths.begin(jr), *be = paths.end(jr);
      if (ir == jr) b = be;
      while (a != ae || b != be) {
        int at;
        if (b == be || (a != ae && *a < *b)) {
          at = *a++;
        } else if (a == ae || *b < *a) {
          at = *b++;
        } else {
          at = *a++;
          ++b;
        }
        const int s = frontier[static_cast<std::size_t>(at - 1)];
        if (s == r) continue;
        CandidateKey joined[2];
        const int np = joined_pairs(t.ranges, c, r + 1, s + 1, joined);
        for (int e = 0; e < np; ++e) {
          const CandidateKey& k = joined[e];
          if (index.find(k) >= 0) continue;  // joined already: its count stands
          if (static_cast<int>(pairs.size()) + 1 > t.capacity) depth_capacity_exceeded(t.capacity);
          NetworkPair q;
          q.i = k.i;
          q.j = k.j;
          q.m[0] = k.m1;
          q.m[1] = k.m2;
          q.m[2] = k.m3;
          q.bonds = p;
          // A pair of the search (within its cut-off, two atoms) keeps the search's place;
          // any other is appended after the search's pairs.
          if (k.i != k.j && within_search(t, k.i, k.j, q.m, cut, q.s)) {
            q.order = {species[static_cast<std::size_t>(k.i)], species[static_cast<std::size_t>(k.j)], k.i, {k.m1, k.m2, k.m3}, k.j, -1};
          } else {
            for (double& x : q.s) x = 0.0;
            q.order.appended = appended++;
          }
          const int id = static_cast<int>(pairs.size());
          pairs.push_back(q);
          index.insert(k, id);
          layout.extend_last(static_cast<long>(pairs.size()));
          lay(id);
          c = layout.view();
          reached.push_back(id);
        }
      }
    }
    if (reached.empty()) break;  // nothing changed: every later pass would find nothing
    std::sort(reached.begin(), reached.end(), before);
    frontier.swap(reached);
  }
  std::sort(pairs.begin(), pairs.end(), [](const NetworkPair& x, const NetworkPair& y) { return x.order < y.order; });
  write_candidates(t, pairs);
  count = static_cast<int>(pairs.size());
}

TwoBodyListResult write_two_body_list(const RunModel& model, const PairSearchTables& t, int count, FArray<int, 2>& list,
                                      const MoleculeAxisDefinitions& defs) {
  const bool listing = listing_on();
  if (listing) {
    fortio::write(6, R"(/," LIST OF NEIGHBOURS",/,5X,"SPECIES NUMBERS AND TYPES",2X,"MOLECULE",1X,"LATTICE VECTORS",1X,"SPACING",1X,"DISTANCE",/)");
  }
  const int nbas = system_parameters::nbas;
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

  AxisAtomRecorder recorder(defs);
  const bool axes_given = ltrue(defs.lmolax);
  TwoBodyListResult result;
  int n = 0;
  long slot = 0;
  const int nspe = basis.species_count;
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
          const Folded f = fold_candidate(t, i, j, image);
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
            s[c - 1] = lattis.vectors(c, 1) * f.cells[0] + lattis.vectors(c, 2) * f.cells[1] +
                       lattis.vectors(c, 3) * f.cells[2];
          }
          const double distance = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) * lattis.unit;
          result.largest_distance = std::max(result.largest_distance, distance);
          if (listing) {
            fortio::write(6, "1X,I5,1X,I5,3X,A15,1X,A15,2X,I3,2X,I4,1X,I4,1X,I4,1X,I5,1X,F16.8", i, j,
                          system::atoms(i).label, system::atoms(j).label, system::atoms(i).molecule, f.translation[0],
                          f.translation[1], f.translation[2], bonds, distance);
          }
        }
        if (n >= run_start) list(6, run_start) = n - run_start + 1;
      }
      if (slot <= kSpeciesPairSlots) {
        twbod.first(slot) = n >= first ? first : 0;
        twbod.last(slot) = n >= first ? n : 0;
      }
    }
  }
  result.records = n;
  return result;
}

}  // namespace kalmort
