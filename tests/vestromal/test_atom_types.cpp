// tests/vestromal/test_atom_types.cpp — atom types from elements and bonded neighbours,
// standard hydrogen bond lengths, foreshortening, custom types and the lone-hydrogen stop.
#include <functional>
#include <map>

#include "crystal_fixture.hpp"
#include "structure/atom_types.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;

// Water, acetic acid, methanol, methylamine, hydrogen sulphide, well apart in a P1 cell.
std::vector<Site> small_molecules() {
  std::vector<Site> s;
  auto add = [&](const std::vector<MoleculeAtom>& m, const Vec3& origin) {
    for (const auto& a : molecule_sites(m, origin)) s.push_back(a);
  };
  add({{"OW", "O_", {0, 0, 0}}, {"HW1", "H_", {0.96, 0, 0}}, {"HW2", "H_", {-0.24, 0.93, 0}}}, {0.1, 0.1, 0.1});
  add({{"CA1", "C_", {0, 0, 0}},           {"CA2", "C_", {1.50, 0, 0}},         {"OA1", "O_", {2.10, 1.05, 0}},
       {"OA2", "O_", {2.15, -1.15, 0}},    {"HA1", "H_", {3.10, -1.10, 0}},     {"HA2", "H_", {-0.36, -1.03, 0}},
       {"HA3", "H_", {-0.36, 0.51, 0.89}}, {"HA4", "H_", {-0.36, 0.51, -0.89}}},
      {0.5, 0.1, 0.1});
  add({{"CM", "C_", {0, 0, 0}}, {"OM", "O_", {1.43, 0, 0}}, {"HM", "H_", {1.75, 0.90, 0}}}, {0.1, 0.5, 0.5});
  add({{"CN", "C_", {0, 0, 0}}, {"NN", "N_", {1.47, 0, 0}}, {"HN1", "H_", {1.80, 0.95, 0}},
       {"HN2", "H_", {1.80, -0.48, 0.82}}},
      {0.5, 0.5, 0.5});
  add({{"SS", "S_", {0, 0, 0}}, {"HS1", "H_", {1.34, 0, 0}}, {"HS2", "H_", {-0.05, 1.34, 0}}}, {0.1, 0.8, 0.8});
  return s;
}

struct Typed {
  // Each map is keyed by the input label with its trailing blanks removed, so "OW     " is found
  // as "OW"; labels are unique across the five molecules, so no key is written twice.
  std::map<std::string, std::string> suffix;  // input label -> characters 3-4
  std::map<std::string, int> atom;            // input label -> cell atom
};

// Each call starts a fresh run: a 20 x 21 x 22 Å P1 cell holding small_molecules(), expanded to
// cell atoms and then typed by run_pipeline under `sw`. The Typed maps and test_run() then
// describe that run, until the next call replaces it.
Typed type_molecules(const Switches& sw, const std::string& name, std::string* listing = nullptr,
                     const std::function<void()>& prepare = [] {}) {
  // The reset must come before `prepare`, because a prepare such as custom_table writes into the
  // fresh run's neighbour tables, and the reset would wipe them.
  reset_crystal();
  prepare();  // on the fresh run, before the crystal is built
  Typed t;
  const auto out = symtest::run_in_scratch(name, [&] {
    set_group({20, 21, 22, 90, 90, 90}, 'P', kP1);
    set_sites(small_molecules());
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline(sw);
  });
  // EXPECT rather than ASSERT: gtest's ASSERT macros return void and cannot be used in a function
  // returning Typed.
  EXPECT_FALSE(out.stopped) << out.listing;
  if (listing) *listing = out.listing;
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    std::string n = test_run().system.atoms(a).input_label;
    n.erase(n.find_last_not_of(' ') + 1);
    // Characters 3-4 of the type label: for a label beginning "O_Q2" this stores "Q2".
    t.suffix[n] = test_run().system.atoms(a).label.substr(2, 2);
    t.atom[n] = a;
  }
  return t;
}

// Positions are in units of the c edge, so the distance is scaled by cell[2] (22 Å here); a 1.0 Å
// bond is 1/22 ≈ 0.04545 lattice units.
double bond_length_angstrom(int h, int x) {
  return distance(test_run().system.atoms(h).position, test_run().system.atoms(x).position) * test_run().lattis.cell[2];
}

// The same atoms under the two schemes. The second switch is on for the Williams suffixes and off
// for the fit suffixes. "01" marks atoms such as CN and HS1, which both schemes leave with "01".
TEST(AtomTypes, WilliamsAndFitSuffixes) {
  struct Case {
    const char* atom;
    const char* williams;
    const char* fit;
  };
  const Case cases[] = {
      {"HW1", "Wa", "Wa"}, {"OW", "W2", "F1"},  {"HA1", "W3", "F2"}, {"OA1", "W1", "F1"}, {"OA2", "W2", "F1"},
      {"CA1", "W4", "F1"}, {"CA2", "W3", "F1"}, {"HA2", "W1", "F1"}, {"HM", "W2", "F2"},  {"OM", "W2", "F1"},
      {"HN1", "W4", "F2"}, {"NN", "W4", "F1"},  {"CN", "01", "01"},  {"HS1", "01", "01"}, {"SS", "01", "F1"},
  };
  // Two separate runs; each Typed keeps only labels, so the later call does not disturb the
  // earlier map.
  const Typed williams = type_molecules({false, true, false, false}, "types_williams");
  const Typed fit = type_molecules({false, false, false, false}, "types_fit");
  for (const auto& c : cases) {
    EXPECT_EQ(williams.suffix.at(c.atom), c.williams) << c.atom;
    EXPECT_EQ(fit.suffix.at(c.atom), c.fit) << c.atom;
  }
}

TEST(AtomTypes, TypeCodesOfTheTable) {
  type_molecules({false, true, false, false}, "types_codes");
  NeighTables& n = test_run().neigh_tables;
  std::map<std::string, int> codes;
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    int code = 3;  // custom scheme: the label is left alone
    const std::string before = test_run().system.atoms(a).label;
    // `code` goes in as 3 and comes back as the atom's type code; the label must not change.
    set_atom_type(test_run(), n.nnghb, n.mndx, a, code);
    EXPECT_EQ(test_run().system.atoms(a).label, before);
    std::string name = test_run().system.atoms(a).input_label;
    codes[name.substr(0, name.find(' '))] = code;
  }
  const std::map<std::string, int> expected = {{"HW1", 505}, {"OW", 532},  {"HA1", 503}, {"OA1", 531},
                                               {"OA2", 532}, {"CA1", 511}, {"CA2", 512}, {"HA2", 501},
                                               {"HM", 502},  {"HN1", 504}, {"NN", 524},  {"HS1", 0},
                                               {"SS", 542},  {"CN", 0}};  // a carbon with one neighbour
  for (const auto& [name, code] : expected) EXPECT_EQ(codes.at(name), code) << name;
}

// Standard lengths by the hydrogen's and its neighbour's type, exactly; a hydrogen on sulphur
// keeps its length.
TEST(AtomTypes, StandardHydrogenBondLengths) {
  // The first switch turns standardisation on; the second is the same as in the Williams run
  // above.
  const Typed t = type_molecules({true, true, false, false}, "types_standard");
  struct Case {
    const char* h;
    const char* x;
    double length;
  };
  // HS1's 1.34 is the length it was given in small_molecules, so a hydrogen on sulphur is left at
  // its input length.
  const Case cases[] = {{"HW1", "OW", 1.0},    {"HW2", "OW", 1.0},  {"HA1", "OA2", 1.015}, {"HA2", "CA1", 1.083},
                        {"HM", "OM", 0.976},   {"HN1", "NN", 1.009}, {"HS1", "SS", 1.34}};
  for (const auto& c : cases) {
    const int h = t.atom.at(c.h);
    EXPECT_NEAR(bond_length_angstrom(h, t.atom.at(c.x)), c.length, 1e-12) << c.h;
    // A hydrogen's bond is in its first neighbour slot, since a hydrogen with any other count of
    // neighbours ends the run.
    EXPECT_NEAR(test_run().neigh_tables.rlengt(h, 1), c.length, 1e-12) << c.h;
    // The other end of the bond holds the same length.
    const int x = t.atom.at(c.x);
    // The bond table holds each bond at both ends; this searches x's neighbours for h and checks
    // that the length recorded there agrees.
    for (int s = 1; s <= test_run().neigh_tables.nnghb(x); ++s) {
      if (test_run().neigh_tables.mndx(x, s) == h) {
        EXPECT_NEAR(test_run().neigh_tables.rlengt(x, s), c.length, 1e-12) << c.h;
      }
    }
  }
}

// Foreshortening: the foreshortened position lies 0.1 Å (in single precision) closer to the
// neighbour along the bond; the position stays where standardisation put it.
TEST(AtomTypes, ForeshorteningByASinglePrecisionTenthOfAnAngstrom) {
  // The constant is 0.1f widened to double. The 1e-12 tolerances below only hold against this
  // value, not against 0.1.
  EXPECT_EQ(kForeshortening, 0.100000001490116119384765625);
  for (bool standardise : {true, false}) {
    // The present lengths, before any standardisation.
    const Typed before = type_molecules({false, true, false, false}, "types_plain");
    std::map<std::string, double> present;
    // These are read now because the next type_molecules call resets the run.
    for (const char* h : {"HA2", "HM", "HN1", "HS1"}) present[h] = test_run().neigh_tables.rlengt(before.atom.at(h), 1);
    // The third switch turns foreshortening on.
    const Typed t = type_molecules({standardise, true, true, false}, "types_fore");
    struct Case {
      const char* h;
      const char* x;
      double standard;
    };
    const Case cases[] = {{"HA2", "CA1", 1.083}, {"HM", "OM", 0.976}, {"HN1", "NN", 1.009}};
    for (const auto& c : cases) {
      const int h = t.atom.at(c.h);
      const int x = t.atom.at(c.x);
      const double full = standardise ? c.standard : present.at(c.h);
      const double c_edge = test_run().lattis.cell[2];
      EXPECT_NEAR(bond_length_angstrom(h, x), full, 1e-12) << c.h;
      const double shortened = distance(test_run().system.atoms(h).foreshortened, test_run().system.atoms(x).position) * c_edge;
      EXPECT_NEAR(shortened, full - kForeshortening, 1e-12) << c.h;
      // The table holds the shortened length; for HA2 with standardisation that is 1.083 −
      // 0.1000000015 = 0.9829999985 Å.
      EXPECT_NEAR(test_run().neigh_tables.rlengt(h, 1), full - kForeshortening, 1e-12) << c.h;
      // Along the bond: the three points are collinear.
      Vec3 u{}, v{};
      for (int k = 0; k < 3; ++k) {
        u[static_cast<std::size_t>(k)] = test_run().system.atoms(h).position[static_cast<std::size_t>(k)] - test_run().system.atoms(x).position[static_cast<std::size_t>(k)];
        v[static_cast<std::size_t>(k)] = test_run().system.atoms(h).foreshortened[static_cast<std::size_t>(k)] - test_run().system.atoms(x).position[static_cast<std::size_t>(k)];
      }
      // This is the norm of u × v, which is zero only when the hydrogen, its foreshortened point
      // and its neighbour lie on one line.
      const double cross = std::hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]);
      EXPECT_LT(cross, 1e-14);
    }
    // Hydrogen on sulphur: neither standardised nor foreshortened.
    const int hs = t.atom.at("HS1");
    EXPECT_EQ(test_run().system.atoms(hs).foreshortened, test_run().system.atoms(hs).position);
    EXPECT_NEAR(test_run().neigh_tables.rlengt(hs, 1), present.at("HS1"), 1e-12);
  }
}

// Custom types: the last matching entry of the custom table wins; atoms that no entry names
// keep their characters 3-4.
TEST(AtomTypes, CustomTypesLastMatchWins) {
  // Passed as `prepare`, so it runs after the reset but before the crystal is built. Column k
  // holds an input label in row 1 and a suffix in row 2. OW is named twice, Q1 and then Q2, so Q2
  // must win.
  const auto custom_table = [] {
    NeighTables& n = test_run().neigh_tables;
    n.custom.resize(2, kMaxInequivalent);
    // Every slot is blank-filled first, so the unused columns match no seven-character input
    // label.
    for (long k = 1; k <= n.custom.size(); ++k) n.custom.flat(k) = std::string(7, ' ');
    n.custom(1, 1) = "OW     ";
    n.custom(2, 1) = "Q1     ";
    n.custom(1, 2) = "OW     ";
    n.custom(2, 2) = "Q2     ";
    n.custom(1, 3) = "HM     ";
    n.custom(2, 3) = "Z9     ";
  };
  // The fourth switch selects the custom types.
  const testsupport::Run run = testsupport::capture(
      "", [&] { type_molecules({false, false, false, true}, "types_custom", nullptr, custom_table); });
  EXPECT_NE(run.output.find(" Matching custom types..."), std::string::npos);
  int ow = 0, hm = 0, cm = 0;
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    if (test_run().system.atoms(a).input_label == "OW     ") ow = a;
    if (test_run().system.atoms(a).input_label == "HM     ") hm = a;
    if (test_run().system.atoms(a).input_label == "CM     ") cm = a;
  }
  EXPECT_EQ(test_run().system.atoms(ow).label.substr(0, 4), "O_Q2");
  EXPECT_EQ(test_run().system.atoms(hm).label.substr(0, 4), "H_Z9");
  // CM is named by no entry, so characters 3-4 stay blank.
  EXPECT_EQ(test_run().system.atoms(cm).label.substr(0, 4), "C_  ");  // as the cell generation left it
}

// Element symbols are compared exactly: "cL" is no chlorine.
TEST(AtomTypes, ChlorineWrittenCLowerLIsNotRecognised) {
  reset_crystal();
  const auto out = symtest::run_in_scratch("types_cl", [] {
    set_group({20, 21, 22, 90, 90, 90}, 'P', kP1);
    set_sites({{"CL1", "Cl", {0.1, 0.1, 0.1}}, {"CL2", "Cl", {0.5, 0.5, 0.5}}});
    run(test_run());
    // The label is changed after cell generation, so only the typing step sees "cL".
    test_run().system.atoms(2).label.replace(0, 2, "cL");
    NeighTables& n = test_run().neigh_tables;
    // With every neighbour count at zero, the code depends only on the element: 541 for Cl and 0
    // for the unrecognised "cL".
    n.nnghb.fill(0);
    for (int a : {1, 2}) {
      int code = 2;
      set_atom_type(test_run(), n.nnghb, n.mndx, a, code);
      EXPECT_EQ(code, a == 1 ? 541 : 0);
    }
    EXPECT_EQ(test_run().system.atoms(1).label.substr(0, 4), "Cl01");
    EXPECT_EQ(test_run().system.atoms(2).label.substr(0, 4), "cL01");
  });
  ASSERT_FALSE(out.stopped);
}

TEST(AtomTypes, HydrogenWithoutOneNeighbourEndsTheRun) {
  struct Case {
    std::vector<Site> sites;
    std::vector<std::string> lines;
  };
  // The first case is a lone hydrogen. In the second, H1 sits 0.05 × 20 Å = 1.0 Å from each carbon
  // along a, so it has two bonded neighbours.
  const Case cases[] = {
      {{{"H1", "H_", {0.1, 0.1, 0.1}}},
       {"set_atom_type: A hydrogen has no bonded neighbour. Exiting.", "Name:H_  _1____ Neighbours:       0"}},
      {{{"C1", "C_", {0.30, 0.3, 0.3}}, {"H1", "H_", {0.35, 0.3, 0.3}}, {"C2", "C_", {0.40, 0.3, 0.3}}},
       {"set_atom_type: A hydrogen cannot be connected to ", " more than one atom. Exiting.",
        "Name:H_  _1____ Neighbours:       2 Labels: C_01_1____ C_01_2____"}},
  };
  for (const auto& c : cases) {
    reset_crystal();
    const auto out = symtest::run_in_scratch("types_lone", [&] {
      set_group({20, 21, 22, 90, 90, 90}, 'P', kP1);
      set_sites(c.sites);
      run(test_run());
      set_bond_table(kOrganicBonds);
      run_pipeline();
    });
    ASSERT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    for (const auto& l : c.lines) EXPECT_NE(out.listing.find(l + "\n"), std::string::npos) << l << "\n" << out.listing;
    // The "Labels:" line is printed only when there are neighbours to name, which here is the
    // three-site case.
    EXPECT_EQ(out.listing.find("Labels:") == std::string::npos, c.sites.size() == 1);
  }
}

}  // namespace
