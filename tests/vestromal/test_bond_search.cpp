// tests/vestromal/test_bond_search.cpp — the bond search against a literal transcription of
// it (every centre, every other atom, 343 images in translation order), slot for slot and
// position for position; translations, the bond table look-up, whole molecules across cell
// faces, invariance under lattice shifts and input order, and atoms with many bonds.
#include <algorithm>
#include <random>
#include <set>

#include "crystal_fixture.hpp"
#include "structure/cell_reduction.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;

// The bond search exactly as written: natoms² × 343 distances per sweep.
struct Literal {
  std::vector<int> nnghb;
  std::vector<std::vector<int>> mndx;
  std::vector<std::vector<double>> dndx, rlengt;
  std::vector<Vec3> position;
};

Literal literal_bond_search(double c) {
  const NeighTables& t = test_run().neigh_tables;
  const int n = test_run().system.natoms;
  Literal r;
  r.nnghb.assign(static_cast<std::size_t>(n) + 1, 0);
  r.mndx.assign(static_cast<std::size_t>(n) + 1, {});
  r.dndx.assign(static_cast<std::size_t>(n) + 1, {});
  r.rlengt.assign(static_cast<std::size_t>(n) + 1, {});
  r.position.assign(static_cast<std::size_t>(n) + 1, {});
  for (int i = 1; i <= n; ++i) r.position[static_cast<std::size_t>(i)] = test_run().system.atoms(i).position;
  std::vector<bool> finished(static_cast<std::size_t>(n) + 1, false), placed(static_cast<std::size_t>(n) + 1, false);
  auto append = [&](int a, int b, double dmax, double len) {
    ++r.nnghb[static_cast<std::size_t>(a)];
    r.mndx[static_cast<std::size_t>(a)].push_back(b);
    r.dndx[static_cast<std::size_t>(a)].push_back(dmax);
    r.rlengt[static_cast<std::size_t>(a)].push_back(len);
  };
  while (true) {
    for (int i = 1; i <= n; ++i) {
      if (placed[static_cast<std::size_t>(i)]) finished[static_cast<std::size_t>(i)] = true;
      placed[static_cast<std::size_t>(i)] = false;
    }
    bool seed = true;
    int cycle_bonds = 0;
    while (true) {
      int bonds = 0;
      for (int i = 1; i <= n; ++i) {
        if (finished[static_cast<std::size_t>(i)] || !(seed || placed[static_cast<std::size_t>(i)])) continue;
        bool bonded = false;
        for (int j = 1; j <= n; ++j) {
          if (j == i || finished[static_cast<std::size_t>(j)]) continue;
          const int e = willbond(t.bonds, t.nbond, test_run().system.atoms(j).label, test_run().system.atoms(i).label);
          if (e == 0) continue;
          const double dmax = t.dbond(e);
          bool found = false;
          Vec3 y{};
          double d = 0.0;
          for (int k = 0; k <= 342 && !found; ++k) {
            y = r.position[static_cast<std::size_t>(j)];
            std::array<int, 3> nn{};
            translat(y.data(), k, test_run().lattis.vectors, nn);
            d = bond_distance(y, r.position[static_cast<std::size_t>(i)]);
            found = d <= dmax;
          }
          if (!found) continue;
          if (!placed[static_cast<std::size_t>(j)]) {
            append(i, j, dmax, d * c);
            append(j, i, dmax, d * c);
            ++bonds;
          } else {
            bool listed = false;
            for (int s = 0; s < r.nnghb[static_cast<std::size_t>(j)]; ++s)
              listed = listed || r.mndx[static_cast<std::size_t>(j)][static_cast<std::size_t>(s)] == i;
            if (!listed) {
              append(i, j, dmax, d * c);
              append(j, i, dmax, d * c);
            }
          }
          r.position[static_cast<std::size_t>(j)] = y;
          placed[static_cast<std::size_t>(i)] = placed[static_cast<std::size_t>(j)] = true;
          bonded = true;
        }
        if (bonded) seed = false;
      }
      cycle_bonds += bonds;
      if (bonds == 0) break;
    }
    if (cycle_bonds == 0) break;
  }
  return r;
}

// Atoms of the given symbols at the given fractional positions (primitive vectors), brought
// into the home cell.
void set_cell_atoms(const std::vector<std::pair<std::string, Vec3>>& atoms) {
  test_run().system.natoms = static_cast<int>(atoms.size());
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    Atom a;
    a.label = atoms[static_cast<std::size_t>(i - 1)].first + "  _1____" + "1____";
    a.element = element_index(atoms[static_cast<std::size_t>(i - 1)].first);
    a.position = from_primitive(atoms[static_cast<std::size_t>(i - 1)].second);
    cktr(test_run(), FView<double, 1>(a.position.data(), {3}));
    a.molecule = -1;
    test_run().system.atoms(i) = a;
  }
}

// Runs the program's search and the literal one on the same atoms and compares everything.
void expect_same_as_literal(const std::string& where, bool bonds_expected = true) {
  SCOPED_TRACE(where);
  const double c = test_run().lattis.cell[2];
  std::vector<Atom> saved(test_run().system.atoms.data(), test_run().system.atoms.data() + test_run().system.natoms);
  const Literal lit = literal_bond_search(c);
  NeighTables& t = test_run().neigh_tables;
  locbnd(test_run(), c, t.dbond, t.dndx, t.rlengt, t.nnghb, t.mndx, t.nbond, t.bonds);
  int total = 0;
  for (int i = 1; i <= test_run().system.natoms; ++i) {
    ASSERT_EQ(t.nnghb(i), lit.nnghb[static_cast<std::size_t>(i)]) << "atom " << i;
    total += t.nnghb(i);
    // The bonds slot by slot, then every slot left empty.
    for (int s = 1; s <= t.mndx.extent(2); ++s) {
      if (s > t.nnghb(i)) {
        EXPECT_EQ(t.mndx(i, s), 0) << i << "," << s;
        continue;
      }
      EXPECT_EQ(t.mndx(i, s), lit.mndx[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)]) << i << "," << s;
      EXPECT_EQ(t.dndx(i, s), lit.dndx[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)]);
      EXPECT_EQ(t.rlengt(i, s), lit.rlengt[static_cast<std::size_t>(i)][static_cast<std::size_t>(s - 1)]);
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(test_run().system.atoms(i).position[static_cast<std::size_t>(k)],
                lit.position[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]) << "atom " << i;
    }
    EXPECT_EQ(test_run().system.atoms(i).foreshortened, test_run().system.atoms(i).position);
  }
  EXPECT_EQ(total > 0, bonds_expected);
  for (int i = 1; i <= test_run().system.natoms; ++i) test_run().system.atoms(i) = saved[static_cast<std::size_t>(i - 1)];
}

TEST(BondSearch, TranslationOrderNearestCellsFirstFirstAxisFastest) {
  reset_crystal();
  testsupport::set_vestromal_frame({5.0, 6.0, 7.0, 80, 95, 105}, 'P');
  const int f[7] = {0, -1, 1, -2, 2, -3, 3};
  std::set<std::array<int, 3>> seen;
  for (int k = 0; k <= 342; ++k) {
    Vec3 x = {0.1, -0.2, 0.3};
    std::array<int, 3> n{};
    translat(x.data(), k, test_run().lattis.vectors, n);
    const std::array<int, 3> expected = {f[k % 7], f[(k / 7) % 7], f[k / 49]};
    EXPECT_EQ(n, expected) << k;
    EXPECT_EQ(translation_number(n[0], n[1], n[2]), k);
    seen.insert(n);
    for (int i = 1; i <= 3; ++i) {
      const double t = n[0] * test_run().lattis.vectors(i, 1) + n[1] * test_run().lattis.vectors(i, 2) + n[2] * test_run().lattis.vectors(i, 3);
      EXPECT_NEAR(x[static_cast<std::size_t>(i - 1)], (i == 1 ? 0.1 : i == 2 ? -0.2 : 0.3) + t, 1e-14);
    }
  }
  EXPECT_EQ(seen.size(), 343u);
}

TEST(BondSearch, TableLookUpEitherOrderLastEntryExactCharacters) {
  reset_crystal();
  testsupport::set_vestromal_frame({10, 10, 10, 90, 90, 90}, 'P');
  set_bond_table({{"C_", "H_", 1.1}, {"H_", "C_", 1.2}, {"c_", "O_", 1.5}, {"Cl", "C_", 1.8}, {"C", "N_", 1.5}});
  const NeighTables& t = test_run().neigh_tables;
  struct Case {
    std::string a, b;
    int entry;
  };
  const Case cases[] = {{"C_  _1", "H_  _2", 2}, {"H_W1_2", "C_W4_1", 2}, {"C_", "O_", 0}, {"c_", "O_", 3},
                        {"Cl", "C_", 4},         {"C_", "Cl", 4},         {"Cl", "Cl", 0}, {"C_", "N_", 0},
                        {"C ", "N_", 5}};
  for (const auto& c : cases) EXPECT_EQ(willbond(t.bonds, t.nbond, c.a, c.b), c.entry) << c.a << " " << c.b;
}

TEST(BondSearch, SameAsLiteralOnRandomMolecularCells) {
  std::mt19937 rng(2029);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::vector<std::string> symbols = {"C_", "C_", "O_", "H_", "N_"};
  int cases = 0;
  for (int trial = 0; trial < 40 && cases < 24; ++trial) {
    reset_crystal();
    const std::array<double, 6> cell = {4.0 + 6 * u(rng), 4.0 + 6 * u(rng), 4.0 + 6 * u(rng),
                                        75 + 30 * u(rng), 75 + 30 * u(rng), 75 + 30 * u(rng)};
    testsupport::set_vestromal_frame(cell, "PCI"[trial % 3]);
    set_bond_table({{"C_", "C_", 1.65}, {"C_", "H_", 1.2}, {"C_", "O_", 1.55}, {"O_", "H_", 1.1},
                    {"N_", "C_", 1.5}, {"N_", "H_", 1.1}, {"H_", "C_", 1.25}});
    // Random chains: a first atom anywhere, each next one a bond length away from the last.
    std::vector<std::pair<std::string, Vec3>> atoms;
    const int chains = 2 + trial % 4;
    for (int m = 0; m < chains; ++m) {
      Vec3 r = from_primitive({u(rng), u(rng), u(rng)});
      const int length = 2 + static_cast<int>(u(rng) * 6);
      for (int k = 0; k < length; ++k) {
        const std::string s = symbols[static_cast<std::size_t>(u(rng) * static_cast<double>(symbols.size()))];
        atoms.push_back({s, primitive_fractional(r)});
        const double th = std::acos(2 * u(rng) - 1), ph = 2 * M_PI * u(rng);
        const double step = 1.3 / test_run().lattis.cell[2];
        r = {r[0] + step * std::sin(th) * std::cos(ph), r[1] + step * std::sin(th) * std::sin(ph), r[2] + step * std::cos(th)};
      }
    }
    set_cell_atoms(atoms);
    const auto out = symtest::run_in_scratch("bonds_random", [&] { expect_same_as_literal("trial " + std::to_string(trial)); });
    ASSERT_FALSE(out.stopped) << out.listing;
    ++cases;
  }
  EXPECT_GE(cases, 20);
}

// A cell smaller than the bonds: many images of one atom in reach, the first in translation
// order wins; a chain through the cell is a polymer bonded to its own image.
TEST(BondSearch, SameAsLiteralInSmallCellsAndPolymers) {
  struct Case {
    std::array<double, 6> cell;
    std::vector<std::pair<std::string, Vec3>> atoms;
    double cc;
  };
  const Case cases[] = {
      {{1.4, 5.0, 5.0, 90, 90, 90}, {{"C_", {0.0, 0.1, 0.1}}}, 1.65},                          // own images only
      {{3.9, 5.0, 5.0, 90, 90, 90}, {{"C_", {0.0, 0.1, 0.1}}, {"C_", {1.0 / 3, 0.1, 0.1}}, {"C_", {2.0 / 3, 0.1, 0.1}}},
       1.65},  // a chain along a
      {{1.5, 1.5, 1.5, 90, 90, 90}, {{"C_", {0.0, 0.0, 0.0}}, {"C_", {0.5, 0.5, 0.5}}}, 2.6},  // several in reach
      {{2.2, 2.4, 2.6, 70, 80, 100}, {{"C_", {0.1, 0.2, 0.3}}, {"C_", {0.6, 0.5, 0.9}}, {"C_", {0.3, 0.8, 0.5}}}, 1.9},
      // A reach of a million and of 10^30 Å (the table's reader refuses them; the search stays
      // bounded all the same): only the images -3..3 are tried, as in the literal search, and
      // the scan of the cell's bins ends at the cells they can reach.
      {{2.0, 2.5, 3.0, 90, 90, 90}, {{"C_", {0.1, 0.2, 0.3}}, {"C_", {0.6, 0.5, 0.9}}}, 1.0e6},
      {{2.0, 2.5, 3.0, 90, 90, 90}, {{"C_", {0.1, 0.2, 0.3}}, {"C_", {0.6, 0.5, 0.9}}}, 1.0e30},
  };
  int k = 0;
  for (const auto& c : cases) {
    reset_crystal();
    testsupport::set_vestromal_frame(c.cell, 'P');
    set_bond_table({{"C_", "C_", c.cc}});
    set_cell_atoms(c.atoms);
    // An atom alone never bonds to its own images.
    const auto out = symtest::run_in_scratch("bonds_small", [&] { expect_same_as_literal("case " + std::to_string(k), k != 0); });
    ASSERT_FALSE(out.stopped) << out.listing;
    if (k == 1) {
      EXPECT_NE(out.listing.find(" Warning - molecule    1 is bonded to its own image"), std::string::npos);
    }
    ++k;
  }
}

// A molecule whose bonds reach an image of itself is a chain, layer or network through the
// crystal, and is named so whatever the number of atoms the cell holds along it; a molecule that
// stops short of its images by more than its bonds reach is not. Each case is a set of carbon
// atoms (Cartesian positions in Å in an orthorhombic cell) with C-C bonds up to 1.6 Å, and the
// warnings its geometry calls for: the simple-cubic net of spacing 1.5 Å with one to four atoms
// per cell edge, a layer and chains, a finite cube molecule whose faces are 1.55 or 1.65 Å from
// its images, and a finite dimer beside a chain.
TEST(BondSearch, AMoleculeBondedToItsOwnImageIsNamedWhateverTheAtomsPerEdge) {
  struct Case {
    const char* name;
    std::array<double, 3> edges;              // Å
    std::vector<Vec3> atoms;                  // Å
    std::vector<std::string> warnings;        // the warning lines, in order
  };
  // The simple-cubic net: n atoms per edge, spacing s, cell edge n s.
  auto net = [](int n, double s, int layers) {
    std::vector<Vec3> a;
    for (int k = 0; k < layers; ++k) {
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) a.push_back({i * s + 0.1, j * s + 0.1, k * s + 0.1});
      }
    }
    return a;
  };
  auto cube = [](double x0) {
    std::vector<Vec3> a;
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) a.push_back({x0 + 1.5 * i, x0 + 1.5 * j, x0 + 1.5 * k});
      }
    }
    return a;
  };
  const std::string molecule1 = "\n Warning - molecule    1 is bonded to its own image\n\n";
  const std::vector<Case> cases = {
      {"net, 1 per edge", {1.5, 1.5, 1.5}, net(1, 1.5, 1),
       {"\n Warning - atom C1 (cell atom     1) is bonded to its own image\n\n"}},
      {"net, 2 per edge", {3.0, 3.0, 3.0}, net(2, 1.5, 2), {molecule1}},
      {"net, 3 per edge", {4.5, 4.5, 4.5}, net(3, 1.5, 3), {molecule1}},
      {"net, 4 per edge", {6.0, 6.0, 6.0}, net(4, 1.5, 4), {molecule1}},
      {"net, 2 per edge, spacing 1.7", {3.4, 3.4, 3.4}, net(2, 1.7, 2), {}},
      {"layer, 2 per edge", {3.0, 3.0, 9.0}, net(2, 1.5, 1), {molecule1}},
      {"chain, 2 per edge", {3.0, 9.0, 9.0}, {{0.2, 1.0, 1.0}, {1.7, 1.0, 1.0}}, {molecule1}},
      {"cube 1.55 from its images", {3.05, 3.05, 3.05}, cube(0.5), {molecule1}},
      {"cube 1.65 from its images", {3.15, 3.15, 3.15}, cube(0.5), {}},
      {"dimer and chain", {3.0, 8.0, 8.0}, {{0.5, 4.0, 4.0}, {0.5, 5.4, 4.0}, {0.2, 0.5, 0.5}, {1.7, 0.5, 0.5}},
       {"\n Warning - molecule    2 is bonded to its own image\n\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_crystal();
    testsupport::set_vestromal_frame({c.edges[0], c.edges[1], c.edges[2], 90, 90, 90}, 'P');
    set_bond_table({{"C_", "C_", 1.6}});
    std::vector<std::pair<std::string, Vec3>> atoms;
    for (const Vec3& x : c.atoms) atoms.push_back({"C_", {x[0] / c.edges[0], x[1] / c.edges[1], x[2] / c.edges[2]}});
    set_cell_atoms(atoms);
    for (int i = 1; i <= test_run().system.natoms; ++i) test_run().system.atoms(i).input_label = "C" + std::to_string(i) + "     ";
    const auto out = symtest::run_in_scratch("bonds_own_image", [] {
      NeighTables& t = test_run().neigh_tables;
      locbnd(test_run(), test_run().lattis.cell[2], t.dbond, t.dndx, t.rlengt, t.nnghb, t.mndx, t.nbond, t.bonds);
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    std::string expected;
    for (const std::string& w : c.warnings) expected += w;
    EXPECT_EQ(out.listing, expected);
  }
}

// The same crystal made from a generated P2₁/c cell (the molecules cut by the cell faces).
TEST(BondSearch, SameAsLiteralOnAGeneratedCell) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("bonds_generated", [] {
    set_group({5.2, 6.1, 7.3, 90, 97, 90}, 'P', kP21c);
    // Ethanol-like chain near the origin, so its copies straddle faces.
    set_sites({{"C1", "C_", {0.02, 0.05, 0.95}}, {"C2", "C_", {0.18, 0.12, 0.08}}, {"O1", "O_", {0.25, 0.30, 0.05}},
               {"H1", "H_", {0.95, 0.95, 0.90}}, {"H2", "H_", {0.38, 0.33, 0.07}}});
    run(test_run());
    set_bond_table(kOrganicBonds);
    expect_same_as_literal("P21/c");
  });
  ASSERT_FALSE(out.stopped) << out.listing;
}

// Whole molecules: after the search every bond holds with no lattice translation.
TEST(BondSearch, DiatomicAcrossAFaceAndRingCutByTheBoundaryComeOutWhole) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("bonds_whole", [] {
    set_group({6.0, 7.0, 8.0, 90, 90, 90}, 'P', kP1);
    // O-O across the a face; a six-membered carbon ring centred on a corner of the cell.
    std::vector<Site> sites = {{"O1", "O_", {0.95, 0.5, 0.5}}, {"O2", "O_", {0.13, 0.5, 0.5}}};
    for (int k = 0; k < 6; ++k) {
      const double th = k * M_PI / 3;
      sites.push_back({"C" + std::to_string(k + 1), "C_", {1.4 * std::cos(th) / 6.0, 1.4 * std::sin(th) / 7.0, 0.0}});
    }
    set_sites(sites);
    run(test_run());
    set_bond_table(kOrganicBonds);
    NeighTables& t = test_run().neigh_tables;
    for (int i = 1; i <= test_run().system.natoms; ++i) test_run().system.atoms(i).molecule = -1;
    locbnd(test_run(), test_run().lattis.cell[2], t.dbond, t.dndx, t.rlengt, t.nnghb, t.mndx, t.nbond, t.bonds);
    int nmol = 0, nunit = 0;
    findmoles(test_run(), t.nnghb, t.mndx, nmol, nunit);
    EXPECT_EQ(nmol, 2);
    EXPECT_EQ(nunit, 2);
    for (int i = 1; i <= test_run().system.natoms; ++i) {
      const bool oxygen = test_run().system.atoms(i).label[0] == 'O';
      EXPECT_EQ(t.nnghb(i), oxygen ? 1 : 2) << i;
      for (int s = 1; s <= t.nnghb(i); ++s) {
        const double d = distance(test_run().system.atoms(i).position, test_run().system.atoms(t.mndx(i, s)).position);
        EXPECT_LE(d, t.dndx(i, s)) << i;
        EXPECT_NEAR(d * test_run().lattis.cell[2], t.rlengt(i, s), 1e-12);
      }
    }
    // Molecules numbered by their lowest atom.
    EXPECT_EQ(test_run().system.atoms(1).molecule, 1);
  });
  ASSERT_FALSE(out.stopped) << out.listing;
}

// Molecules, bonds and types do not depend on where the input puts the atoms: lattice shifts
// of single atoms and a reversed input order give the same molecules (as sets of input labels)
// and the same bonded pairs.
TEST(BondSearch, UnchangedByLatticeShiftsAndInputOrder) {
  std::set<std::set<std::string>> reference_molecules;
  std::set<std::pair<std::string, std::string>> reference_bonds;
  std::map<std::string, std::string> reference_types;
  for (int variant = 0; variant < 3; ++variant) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("bonds_invariance", [&] {
      set_group({9.0, 10.0, 11.0, 90, 97, 90}, 'P', kP21c);
      std::vector<Site> sites = molecule_sites(kEthanolFragment, {0.95, 0.22, 0.3});
      if (variant == 1) {
        sites[0].frac[0] += 2;
        sites[2].frac[1] -= 1;
        sites[4].frac[2] += 3;
      }
      if (variant == 2) std::reverse(sites.begin(), sites.end());
      set_sites(sites);
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    // Each atom named by its input label and its site modulo the lattice, so that symmetry
    // copies are told apart the same way in every variant.
    auto name = [](int a) {
      const Vec3 f = primitive_fractional(test_run().system.atoms(a).position);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s@%.4f,%.4f,%.4f", test_run().system.atoms(a).input_label.c_str(), f[0] - std::floor(f[0] + 1e-9),
                    f[1] - std::floor(f[1] + 1e-9), f[2] - std::floor(f[2] + 1e-9));
      return std::string(buf);
    };
    std::set<std::set<std::string>> molecules;
    std::set<std::pair<std::string, std::string>> bonds;
    std::map<std::string, std::string> types;
    for (int m = 1; m <= test_run().neigh_tables.nmol; ++m) {
      std::set<std::string> s;
      for (int a : molecule_atoms(m)) s.insert(name(a));
      molecules.insert(s);
    }
    for (int a = 1; a <= test_run().system.natoms; ++a) {
      types[name(a)] = test_run().system.atoms(a).label.substr(0, 4);
      for (int s = 1; s <= test_run().neigh_tables.nnghb(a); ++s) bonds.insert({name(a), name(test_run().neigh_tables.mndx(a, s))});
    }
    EXPECT_EQ(test_run().neigh_tables.nmol, 4);
    if (variant == 0) {
      reference_molecules = molecules;
      reference_bonds = bonds;
      reference_types = types;
    } else {
      EXPECT_EQ(molecules, reference_molecules) << variant;
      EXPECT_EQ(bonds, reference_bonds) << variant;
      EXPECT_EQ(types, reference_types) << variant;
    }
  }
}

// Atoms with more bonds than the lists first hold keep every one: a carbon in a ring of eight
// hydrogens, an iron between two eclipsed five-membered carbon rings (a sandwich complex: ten
// bonds) and a sodium at the centre of a cuboctahedron of oxygens (twelve). Each molecule sits
// on a corner of the cell, so the faces cut it and the search must make it whole through the
// extra slots as well. Every bond is checked against the distance computed here from the
// geometry, and the lists slot by slot against the literal search.
TEST(BondSearch, AtomsWithMoreThanSevenBondsKeepThemAll) {
  struct Case {
    const char* name;
    std::vector<BondEntry> table;
    std::vector<std::pair<std::string, Vec3>> atoms;  // the centre first; Cartesian, Å from it
    int centre_bonds;
    double centre_length;  // Å, every bond of the centre
    std::vector<int> other_bonds;  // of atoms 2, 3, ...
  };
  const double edge = 9.0;  // Å, cubic cell
  std::vector<std::pair<std::string, Vec3>> ring8 = {{"C_", {0, 0, 0}}};
  for (int k = 0; k < 8; ++k) ring8.push_back({"H_", {1.0 * std::cos(k * M_PI / 4), 1.0 * std::sin(k * M_PI / 4), 0.0}});
  // Regular pentagons of side 1.43 Å (circumradius R = 1.43 / (2 sin 36°)) 1.66 Å above and
  // below the iron: Fe-C = sqrt(1.66² + R²); carbons of one ring 1.43 Å (bonded) or 2.31 Å
  // apart, of the two rings at least 3.32 Å.
  const double radius = 1.43 / (2.0 * std::sin(M_PI / 5));
  std::vector<std::pair<std::string, Vec3>> sandwich = {{"Fe", {0, 0, 0}}};
  for (double z : {1.66, -1.66}) {
    for (int k = 0; k < 5; ++k) sandwich.push_back({"C_", {radius * std::cos(0.4 * M_PI * k), radius * std::sin(0.4 * M_PI * k), z}});
  }
  // The cuboctahedron: the twelve permutations of (±a, ±a, 0) with a = 2.5/√2, all 2.5 Å from
  // the centre and 2.5 Å from their nearest neighbours (no O-O entry).
  std::vector<std::pair<std::string, Vec3>> cage = {{"Na", {0, 0, 0}}};
  const double a = 2.5 / std::sqrt(2.0);
  for (int p = 0; p < 3; ++p) {
    for (double u : {a, -a}) {
      for (double v : {a, -a}) {
        Vec3 x{};
        x[static_cast<std::size_t>(p)] = u;
        x[static_cast<std::size_t>((p + 1) % 3)] = v;
        cage.push_back({"O_", x});
      }
    }
  }
  const std::vector<Case> cases = {
      {"carbon in a ring of eight hydrogens", {{"C_", "H_", 1.2}}, ring8, 8, 1.0, std::vector<int>(8, 1)},
      {"iron between two five-membered rings", {{"Fe", "C_", 2.2}, {"C_", "C_", 1.6}}, sandwich, 10,
       std::sqrt(1.66 * 1.66 + radius * radius), std::vector<int>(10, 3)},
      {"sodium in a cuboctahedron of oxygens", {{"Na", "O_", 2.7}}, cage, 12, 2.5, std::vector<int>(12, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_crystal();
    testsupport::set_vestromal_frame({edge, edge, edge, 90, 90, 90}, 'P');
    set_bond_table(c.table);
    std::vector<std::pair<std::string, Vec3>> atoms;
    const Vec3 corner = {0.02, 0.98, 0.01};  // fractional position of the centre
    for (const auto& [symbol, x] : c.atoms) {
      atoms.push_back({symbol, {corner[0] + x[0] / edge, corner[1] + x[1] / edge, corner[2] + x[2] / edge}});
    }
    set_cell_atoms(atoms);
    const auto out = symtest::run_in_scratch("bonds_many", [&] { expect_same_as_literal(c.name); });
    ASSERT_FALSE(out.stopped) << out.listing;

    NeighTables& t = test_run().neigh_tables;
    const auto run = symtest::run_in_scratch("bonds_many_whole", [&] {
      locbnd(test_run(), edge, t.dbond, t.dndx, t.rlengt, t.nnghb, t.mndx, t.nbond, t.bonds);
    });
    ASSERT_FALSE(run.stopped) << run.listing;
    EXPECT_EQ(t.nnghb(1), c.centre_bonds);
    std::set<int> partners;
    for (int s = 1; s <= t.nnghb(1); ++s) {
      partners.insert(t.mndx(1, s));
      EXPECT_NEAR(t.rlengt(1, s), c.centre_length, 1e-9) << s;
      // Whole: the bond holds between the positions as they now stand.
      EXPECT_NEAR(distance(test_run().system.atoms(1).position, test_run().system.atoms(t.mndx(1, s)).position) * edge,
                  c.centre_length, 1e-9) << s;
    }
    EXPECT_EQ(static_cast<int>(partners.size()), c.centre_bonds);  // each neighbour once
    for (std::size_t k = 0; k < c.other_bonds.size(); ++k) EXPECT_EQ(t.nnghb(static_cast<int>(k) + 2), c.other_bonds[k]) << k + 2;
  }
}

// No element pair of the table occurs: every atom is a free ion, the asymmetric unit is
// reordered and the pipeline runs twice.
TEST(BondSearch, NoBondsMakesEveryAtomAFreeIon) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("bonds_none", [] {
    set_group({5.0, 5.0, 5.0, 90, 90, 90}, 'P', kPm1);
    set_sites({{"NA1", "Na", {0.1, 0.2, 0.3}}, {"CL1", "Cl", {0.6, 0.7, 0.8}}});
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline();
  });
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().neigh_tables.nmol, 0);
  EXPECT_EQ(test_run().neigh_tables.nunit, test_run().system.natoms);
  EXPECT_EQ(test_run().system.natoms, 4);
  EXPECT_NE(out.listing.find(" SYSTEM HAS FREE IONS, THESE WILL BE REORDERED"), std::string::npos);
  // The cell was generated twice.
  std::size_t first = out.listing.find(" BASIS ATOMS. CORES");
  EXPECT_NE(out.listing.find(" BASIS ATOMS. CORES", first + 1), std::string::npos);
  for (int a = 1; a <= 4; ++a) EXPECT_EQ(test_run().system.atoms(a).molecule, 0);
}

// Molecules first, free ions last: after the second pass the free ions are the last atoms of
// the asymmetric unit and of the cell; a system without free ions runs once.
TEST(BondSearch, FreeIonsMovedToTheEndOfTheAsymmetricUnitAndTheCell) {
  for (bool ions : {true, false}) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("bonds_ions", [&] {
      set_group({6.0, 7.0, 8.0, 90, 100, 90}, 'P', kP21c);
      std::vector<Site> sites;
      if (ions) sites.push_back({"NA1", "Na", {0.1, 0.1, 0.1}});
      sites.push_back({"O1", "O_", {0.3, 0.3, 0.3}});
      sites.push_back({"H1", "H_", {0.3 + 0.96 / 6.0, 0.3, 0.3}});
      sites.push_back({"H2", "H_", {0.3, 0.3 + 0.96 / 7.0, 0.3}});
      set_sites(sites);
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    ASSERT_FALSE(out.stopped) << out.listing;
    EXPECT_EQ(out.listing.find(" SYSTEM HAS FREE IONS") != std::string::npos, ions);
    EXPECT_EQ(test_run().neigh_tables.nmol, 4);
    EXPECT_EQ(test_run().neigh_tables.nunit, ions ? 8 : 4);
    if (ions) {
      EXPECT_EQ(test_run().system.inequiv_atoms_currinput(test_run().system.n_inequiv).input_label, "NA1    ");
      for (int a = test_run().system.natoms - 3; a <= test_run().system.natoms; ++a) EXPECT_EQ(test_run().system.atoms(a).molecule, 0);
    }
  }
}

}  // namespace
