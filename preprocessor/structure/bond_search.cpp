// preprocessor/structure/bond_search.cpp — bonds between the atoms of the cell, and molecules
// made whole across the cell boundaries.
//
// The search tries, for a centre atom and every other unfinished atom, the 343 lattice images
// -3..3 cells along each primitive vector in a fixed order and takes the first within the bond
// table's maximum. Done literally that is natoms² × 343 distances per sweep. Here the atoms are
// binned once by their position in the cell; a centre looks only at the bins its largest bond
// length can reach, and for each atom found there only at the images that lie in reach. The
// images tried are computed and measured exactly as the literal search computes them, and the
// bonds, moves and counts follow the literal order (atoms by index, images by translation
// number), so the bond lists and positions come out the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fortio/format.hpp"
#include "structure/molecules.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

namespace {

using Vec3 = std::array<double, 3>;

constexpr int kReach = 3;  // images -3..3 along each primitive vector

int floor_div(long a, long b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

// Atoms binned by their fractional position along the primitive vectors. Each atom remembers
// the bin it was filed in, unwrapped, as wrapped bin plus whole cells; a move by a lattice
// translation only changes the whole cells.
class CellGrid {
 public:
  explicit CellGrid(const CrystalLattice& lattice, const SystemTables& tables) : lattis(lattice), system(tables) {}

  void build(int natoms, double reach) {
    reach_ = reach;
    for (int k = 0; k < 3; ++k) {
      const double len = std::sqrt(sq(lattis.reciprocal(1, k + 1)) + sq(lattis.reciprocal(2, k + 1)) +
                                   sq(lattis.reciprocal(3, k + 1)));
      span_[k] = reach * len;  // fractional extent of a sphere of radius `reach`
      double ideal = span_[k] > 0.0 ? std::floor(1.0 / span_[k]) : 1.0;
      nbins_[k] = static_cast<int>(std::clamp(ideal, 1.0, 1024.0));
    }
    // No more bins than a few per atom.
    while (static_cast<long>(nbins_[0]) * nbins_[1] * nbins_[2] > 8L * natoms + 64) {
      int* largest = std::max_element(nbins_.begin(), nbins_.end());
      *largest = std::max(1, *largest / 2);
    }
    const long total = static_cast<long>(nbins_[0]) * nbins_[1] * nbins_[2];
    start_.assign(static_cast<std::size_t>(total) + 1, 0);
    bin_of_.assign(static_cast<std::size_t>(natoms) + 1, 0);
    cells_.assign(static_cast<std::size_t>(natoms) + 1, {0, 0, 0});
    for (int j = 1; j <= natoms; ++j) {
      const Vec3 f = fractional(system.atoms(j).position);
      std::array<int, 3> w{};
      for (int k = 0; k < 3; ++k) {
        const double scaled = std::floor(f[k] * nbins_[k]);
        const long u = static_cast<long>(std::clamp(scaled, -1.0e9, 1.0e9));
        cells_[static_cast<std::size_t>(j)][k] = floor_div(u, nbins_[k]);
        w[k] = static_cast<int>(u - static_cast<long>(cells_[static_cast<std::size_t>(j)][k]) * nbins_[k]);
      }
      bin_of_[static_cast<std::size_t>(j)] = index(w);
      ++start_[static_cast<std::size_t>(bin_of_[static_cast<std::size_t>(j)]) + 1];
    }
    for (long b = 0; b < total; ++b) start_[static_cast<std::size_t>(b) + 1] += start_[static_cast<std::size_t>(b)];
    for (int k = 0; k < 3; ++k) {
      cell_low_[k] = cell_high_[k] = natoms > 0 ? cells_[1][k] : 0;
      for (int j = 2; j <= natoms; ++j) {
        cell_low_[k] = std::min(cell_low_[k], cells_[static_cast<std::size_t>(j)][k]);
        cell_high_[k] = std::max(cell_high_[k], cells_[static_cast<std::size_t>(j)][k]);
      }
    }
    atoms_.assign(static_cast<std::size_t>(natoms), 0);
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    for (int j = 1; j <= natoms; ++j) atoms_[static_cast<std::size_t>(fill[static_cast<std::size_t>(bin_of_[static_cast<std::size_t>(j)])]++)] = j;
  }

  // Atom j moved by the lattice translation n.
  void moved(int j, const std::array<int, 3>& n) {
    for (int k = 0; k < 3; ++k) {
      cells_[static_cast<std::size_t>(j)][k] += n[k];
      cell_low_[k] = std::min(cell_low_[k], cells_[static_cast<std::size_t>(j)][k]);
      cell_high_[k] = std::max(cell_high_[k], cells_[static_cast<std::size_t>(j)][k]);
    }
  }

  // Calls visit(j, n) for every atom j and translation n (relative to j's present position,
  // components within -3..3) whose image may lie within the reach of x.
  template <typename Visit>
  void around(const Vec3& x, Visit&& visit) const {
    const Vec3 f = fractional(x);
    constexpr double kMargin = 1.0e-9;  // covers rounding of the binned positions
    // Bins beyond the cells that the atoms' images -3..3 can occupy hold nothing to visit: the
    // scan stops there, however far the reach (a reach of many cells would otherwise scan bins
    // without end, or overflow the bin numbers).
    std::array<long, 3> lo{}, hi{};
    for (int k = 0; k < 3; ++k) {
      const double first = static_cast<double>(cell_low_[k] - kReach) * nbins_[k];
      const double last = static_cast<double>(cell_high_[k] + kReach + 1) * nbins_[k] - 1.0;
      lo[k] = static_cast<long>(std::clamp(std::floor((f[k] - span_[k] - kMargin) * nbins_[k]), first, last + 1.0));
      hi[k] = static_cast<long>(std::clamp(std::floor((f[k] + span_[k] + kMargin) * nbins_[k]), first - 1.0, last));
    }
    std::array<int, 3> w{}, m{};
    for (long u3 = lo[2]; u3 <= hi[2]; ++u3) {
      m[2] = floor_div(u3, nbins_[2]);
      w[2] = static_cast<int>(u3 - static_cast<long>(m[2]) * nbins_[2]);
      for (long u2 = lo[1]; u2 <= hi[1]; ++u2) {
        m[1] = floor_div(u2, nbins_[1]);
        w[1] = static_cast<int>(u2 - static_cast<long>(m[1]) * nbins_[1]);
        for (long u1 = lo[0]; u1 <= hi[0]; ++u1) {
          m[0] = floor_div(u1, nbins_[0]);
          w[0] = static_cast<int>(u1 - static_cast<long>(m[0]) * nbins_[0]);
          const int b = index(w);
          for (int p = start_[static_cast<std::size_t>(b)]; p < start_[static_cast<std::size_t>(b) + 1]; ++p) {
            const int j = atoms_[static_cast<std::size_t>(p)];
            const auto& cj = cells_[static_cast<std::size_t>(j)];
            const std::array<int, 3> n = {m[0] - cj[0], m[1] - cj[1], m[2] - cj[2]};
            if (std::abs(n[0]) > kReach || std::abs(n[1]) > kReach || std::abs(n[2]) > kReach) continue;
            visit(j, n);
          }
        }
      }
    }
  }

 private:
  const CrystalLattice& lattis;
  const SystemTables& system;
  static double sq(double v) { return v * v; }
  Vec3 fractional(const Vec3& x) const {
    Vec3 f{};
    for (int k = 1; k <= 3; ++k) {
      f[k - 1] = x[0] * lattis.reciprocal(1, k) + x[1] * lattis.reciprocal(2, k) + x[2] * lattis.reciprocal(3, k);
    }
    return f;
  }
  int index(const std::array<int, 3>& w) const { return w[0] + nbins_[0] * (w[1] + nbins_[1] * w[2]); }

  double reach_ = 0.0;
  std::array<double, 3> span_{};
  std::array<int, 3> nbins_{1, 1, 1};
  std::vector<int> start_;
  std::vector<int> atoms_;
  std::vector<int> bin_of_;
  std::vector<std::array<int, 3>> cells_;
  std::array<int, 3> cell_low_{}, cell_high_{};  // the range of the atoms' cells
};

// Set of atom indices 1..n iterated in increasing order while it grows.
class IndexSet {
 public:
  explicit IndexSet(int n) : words_(static_cast<std::size_t>(n / 64 + 1), 0) {}
  void insert(int i) { words_[static_cast<std::size_t>(i / 64)] |= bit(i); }
  bool contains(int i) const { return (words_[static_cast<std::size_t>(i / 64)] & bit(i)) != 0; }
  void clear() { std::fill(words_.begin(), words_.end(), 0); }
  // The smallest member >= i, or -1.
  int next(int i) const {
    std::size_t w = static_cast<std::size_t>(i / 64);
    if (w >= words_.size()) return -1;
    std::uint64_t word = words_[w] & (~std::uint64_t{0} << (i % 64));
    while (true) {
      if (word != 0) return static_cast<int>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(word)));
      if (++w >= words_.size()) return -1;
      word = words_[w];
    }
  }
  template <typename F>
  void for_each(F&& f) const {
    for (int i = next(0); i >= 0; i = next(i + 1)) f(i);
  }

 private:
  static std::uint64_t bit(int i) { return std::uint64_t{1} << (i % 64); }
  std::vector<std::uint64_t> words_;
};

struct Partner {
  int atom;         // j
  int translation;  // first image within reach, translation order
  std::array<int, 3> shift;  // its components
  Vec3 image;       // j's position moved by that translation
  double distance;
  int entry;        // bond-table entry
};

class BondSearch {
 public:
  BondSearch(VestromalRun& vestromal_run, double c, BondLengths& dbond, BondSlotLengths& dndx, BondSlotLengths& rlengt, BondCounts& nnghb,
             BondNeighbours& mndx, int nbond, BondSymbols& bonds)
      : vrun(vestromal_run), lattis(vestromal_run.lattis), system(vestromal_run.system), cact(vestromal_run.cact), c_(c), dbond_(dbond), dndx_(dndx), rlengt_(rlengt), nnghb_(nnghb), mndx_(mndx), n_(system.natoms),
        finished_(n_), placed_(n_), hopeless_(static_cast<std::size_t>(n_) + 1, false) {
    classify(nbond, bonds);
    grid_.build(n_, reach_);
  }

  void run() {
    int first_seed = 1;
    int cycle = 0;
    while (true) {
      ++cycle;
      placed_.for_each([&](int i) { finished_.insert(i); });
      placed_.clear();
      warned_ = false;
      int cycle_bonds = 0;
      // First sweep: the seed is the first unfinished atom with a partner, then every atom it
      // placed with a higher index.
      int seed = find_seed(first_seed);
      if (seed < 0) break;
      first_seed = seed + 1;
      int bonds = centre(seed, cycle);
      for (int i = placed_.next(seed + 1); i >= 0; i = placed_.next(i + 1)) bonds += centre(i, cycle);
      cycle_bonds += bonds;
      while (bonds > 0) {
        bonds = 0;
        for (int i = placed_.next(1); i >= 0; i = placed_.next(i + 1)) bonds += centre(i, cycle);
        cycle_bonds += bonds;
      }
      if (cycle_bonds == 0) break;
    }
    warn_of_own_images();
  }

 private:
  // Bond-table entry of every pair of element symbols present.
  void classify(int nbond, BondSymbols& bonds) {
    std::map<std::string, int> symbols;
    class_.assign(static_cast<std::size_t>(n_) + 1, 0);
    std::vector<std::string> names;
    for (int j = 1; j <= n_; ++j) {
      const std::string symbol = system.atoms(j).label.substr(0, 2);
      auto [it, added] = symbols.emplace(symbol, static_cast<int>(names.size()));
      if (added) names.push_back(symbol);
      class_[static_cast<std::size_t>(j)] = it->second;
    }
    nclass_ = static_cast<int>(names.size());
    entry_.assign(static_cast<std::size_t>(nclass_) * static_cast<std::size_t>(nclass_), 0);
    reach_ = 0.0;
    for (int a = 0; a < nclass_; ++a) {
      for (int b = 0; b < nclass_; ++b) {
        const int e = willbond(bonds, nbond, names[static_cast<std::size_t>(a)], names[static_cast<std::size_t>(b)]);
        entry_[static_cast<std::size_t>(a * nclass_ + b)] = e;
        if (e > 0) reach_ = std::max(reach_, dbond_(e));
      }
    }
    reach_ = reach_ * (1.0 + 1.0e-9) + 1.0e-12;
  }

  int entry(int j, int i) const {
    return entry_[static_cast<std::size_t>(class_[static_cast<std::size_t>(j)] * nclass_ +
                                           class_[static_cast<std::size_t>(i)])];
  }

  // The partners of centre i in index order, each with its first image within reach.
  void partners(int i) {
    found_.clear();
    if (reach_ <= 1.0e-12) return;
    const Vec3 xi = system.atoms(i).position;
    grid_.around(xi, [&](int j, const std::array<int, 3>& n) {
      if (j == i || finished_.contains(j)) return;
      const int e = entry(j, i);
      if (e == 0) return;
      const int k = translation_number(n[0], n[1], n[2]);
      Vec3 y = system.atoms(j).position;
      std::array<int, 3> shift{};
      translat(y.data(), k, lattis.vectors, shift);
      const double d = bond_distance(y, xi);
      if (d <= dbond_(e)) found_.push_back(Partner{j, k, shift, y, d, e});
    });
    std::sort(found_.begin(), found_.end(), [](const Partner& a, const Partner& b) {
      return a.atom != b.atom ? a.atom < b.atom : a.translation < b.translation;
    });
    // Keep the first image of every atom.
    found_.erase(std::unique(found_.begin(), found_.end(), [](const Partner& a, const Partner& b) { return a.atom == b.atom; }),
                 found_.end());
  }

  // The seed of a cycle. Atoms found without a partner here never gain one: while unplaced
  // they do not move, and the atoms they could bond to only become fewer.
  int find_seed(int from) {
    for (int i = from; i <= n_; ++i) {
      if (finished_.contains(i) || hopeless_[static_cast<std::size_t>(i)]) continue;
      partners(i);
      if (found_.empty()) {
        hopeless_[static_cast<std::size_t>(i)] = true;
        continue;
      }
      return i;
    }
    return -1;
  }

  void append(int i, int j, double dmax, double length) {
    // The lists gain slots when an atom needs more than they have: by half again at a time, so
    // that an atom with many bonds costs few copies of the lists. The three grow together, so
    // one extent stands for all.
    const long needed = std::max(nnghb_(i), nnghb_(j)) + 1;
    if (needed > mndx_.extent(2)) {
      const long slots = std::max(needed, mndx_.extent(2) + mndx_.extent(2) / 2);
      mndx_.extend_last(slots);
      dndx_.extend_last(slots);
      rlengt_.extend_last(slots);
    }
    for (auto [a, b] : {std::pair{i, j}, std::pair{j, i}}) {
      const int slot = ++nnghb_(a);
      mndx_(a, slot) = b;
      dndx_(a, slot) = dmax;
      rlengt_(a, slot) = length;
    }
  }

  // The partner loop of centre i; returns the number of new bonds.
  int centre(int i, int cycle) {
    partners(i);
    int bonds = 0;
    for (const Partner& p : found_) {
      const int j = p.atom;
      const double dmax = dbond_(p.entry);
      if (!placed_.contains(j)) {
        append(i, j, dmax, p.distance * c_);
        ++bonds;
      } else {
        bool listed = false;
        for (int s = 1; s <= nnghb_(j); ++s) listed = listed || mndx_(j, s) == i;
        if (!listed) append(i, j, dmax, p.distance * c_);
        if (p.translation != 0 && !warned_) {
          // A placed atom must move to bond again: the molecule reaches its own image.
          fortio::write(cact.listing_unit, R"(/," Warning - molecule",I5," is bonded to its own image",/)", cycle);
          warned_ = true;
          const auto number = static_cast<std::size_t>(cycle);
          if (warned_molecules_.size() <= number) warned_molecules_.resize(number + 1, false);
          warned_molecules_[number] = true;
        }
      }
      system.atoms(j).position = p.image;
      grid_.moved(j, p.shift);
      placed_.insert(i);
      placed_.insert(j);
    }
    return bonds;
  }

  // Once the molecules are whole, a molecule whose atoms lie in bonding reach of an image of one
  // of its own atoms other than the one it holds is bonded to its own image: a chain, layer or
  // network through the crystal, however few atoms the cell holds along it. The search does not
  // always notice: with one or two atoms per cell edge every partner is first found at
  // translation 0, and an atom alone in its cell has no partner at all. Each such molecule, and
  // each atom without bonds that reaches its own images, is named once.
  void warn_of_own_images() {
    std::vector<int> molecule(static_cast<std::size_t>(n_) + 1, 0);
    int count = 0;
    for (int seed = 1; seed <= n_; ++seed) {
      if (nnghb_(seed) == 0 || molecule[static_cast<std::size_t>(seed)] != 0) continue;
      // Numbered as the molecules are numbered afterwards: in the order of their first atom.
      molecule[static_cast<std::size_t>(seed)] = ++count;
      std::vector<int> queue{seed};
      for (std::size_t head = 0; head < queue.size(); ++head) {
        const int a = queue[head];
        for (int s = 1; s <= nnghb_(a); ++s) {
          const int b = mndx_(a, s);
          if (molecule[static_cast<std::size_t>(b)] == 0) {
            molecule[static_cast<std::size_t>(b)] = count;
            queue.push_back(b);
          }
        }
      }
    }
    warned_molecules_.resize(std::max(warned_molecules_.size(), static_cast<std::size_t>(count) + 1), false);
    if (reach_ <= 1.0e-12) return;
    std::vector<bool> molecule_reached(static_cast<std::size_t>(count) + 1, false);
    std::vector<int> lone_atoms;
    for (int i = 1; i <= n_; ++i) {
      const int m = molecule[static_cast<std::size_t>(i)];
      if (m != 0 && (warned_molecules_[static_cast<std::size_t>(m)] || molecule_reached[static_cast<std::size_t>(m)])) continue;
      const Vec3 xi = system.atoms(i).position;
      bool reached = false;
      grid_.around(xi, [&](int j, const std::array<int, 3>& n) {
        if (reached || (n[0] == 0 && n[1] == 0 && n[2] == 0)) return;
        // The atom's own images, and the images of the other atoms of its molecule.
        if (j != i && (m == 0 || molecule[static_cast<std::size_t>(j)] != m)) return;
        const int e = entry(j, i);
        if (e == 0) return;
        Vec3 y = system.atoms(j).position;
        std::array<int, 3> shift{};
        translat(y.data(), translation_number(n[0], n[1], n[2]), lattis.vectors, shift);
        reached = bond_distance(y, xi) <= dbond_(e);
      });
      if (!reached) continue;
      if (m != 0) {
        molecule_reached[static_cast<std::size_t>(m)] = true;
      } else {
        lone_atoms.push_back(i);
      }
    }
    for (int m = 1; m <= count; ++m) {
      if (!molecule_reached[static_cast<std::size_t>(m)]) continue;
      fortio::write(cact.listing_unit, R"(/," Warning - molecule",I5," is bonded to its own image",/)", m);
      warned_molecules_[static_cast<std::size_t>(m)] = true;
    }
    for (int i : lone_atoms) {
      // Named as the structure file names it; the cell number tells its symmetry copies apart.
      std::string name = system.atoms(i).input_label;
      name.erase(name.find_last_not_of(' ') + 1);
      fortio::write(cact.listing_unit, R"(/," Warning - atom ",A," (cell atom",I6,") is bonded to its own image",/)", name, i);
    }
  }

  VestromalRun& vrun;
  const CrystalLattice& lattis;
  SystemTables& system;
  const DialogueUnits& cact;
  double c_;
  BondLengths& dbond_;
  BondSlotLengths& dndx_;
  BondSlotLengths& rlengt_;
  BondCounts& nnghb_;
  BondNeighbours& mndx_;
  int n_;
  IndexSet finished_;
  IndexSet placed_;
  std::vector<bool> hopeless_;
  std::vector<int> class_;
  std::vector<int> entry_;
  int nclass_ = 0;
  double reach_ = 0.0;
  CellGrid grid_{lattis, system};
  std::vector<Partner> found_;
  bool warned_ = false;
  std::vector<bool> warned_molecules_;  // molecules already named as bonded to their own image
};

}  // namespace

void locbnd(VestromalRun& vrun, double c, BondLengths& dbond, BondSlotLengths& dndx, BondSlotLengths& rlengt, BondCounts& nnghb,
            BondNeighbours& mndx, int nbond, BondSymbols& bonds) {
  auto& system = vrun.system;
  mndx.fill(0);
  nnghb.fill(0);
  BondSearch search(vrun, c, dbond, dndx, rlengt, nnghb, mndx, nbond, bonds);
  search.run();
  for (int i = 1; i <= system.natoms; ++i) system.atoms(i).foreshortened = system.atoms(i).position;
}

}  // namespace vestromal
