// tests/vestromal/test_local_axes.cpp — the molecular definition file, the local axis frames,
// the local positions, pasting, the anisotropic sites and the errors of the definitions.
#include <fstream>
#include <map>

#include "crystal_fixture.hpp"
#include "fortio/format.hpp"
#include "fortio/units.hpp"
#include "structure/definition_files.hpp"
#include "structure/local_axes.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace xtal;

// Acetic acid as Cartesian points. CA1 is the methyl carbon at the origin, with HA2 to HA4 around
// it. CA2 is the carboxyl carbon 1.50 along x. HA1 sits about 0.95 from OA2.
const std::vector<MoleculeAtom> kAcid = {
    {"CA1", "C_", {0, 0, 0}},           {"CA2", "C_", {1.50, 0, 0}},        {"OA1", "O_", {2.10, 1.05, 0.05}},
    {"OA2", "O_", {2.15, -1.15, -0.03}}, {"HA1", "H_", {3.10, -1.10, 0}},    {"HA2", "H_", {-0.36, -1.03, 0}},
    {"HA3", "H_", {-0.36, 0.51, 0.89}},  {"HA4", "H_", {-0.36, 0.51, -0.89}}};

// One molecule type. X runs along the carbon–carbon line, and Y lies in the plane of the second
// carbon and both oxygens. The error cases below show that each trailing integer is the bond count
// that the path check expects between the named atoms.
const char* kAcidMols = "MOLS 1\nX LINE C_W4_1____ C_W3_2____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nENDS\n";

// Bundles what one definition run leaves behind. Frames, local positions and tables stay in the
// shared test_run() state after the call.
struct AxesRun {
  symtest::Outcome out;
  // Logical result of getax, tested with shared::ltrue; false when no definition file was read.
  int axes_flag = 0;
  // Number of molecule types that getax read from the definition file.
  int ndefinitions = 0;
};

// Acetic acid in P2₁/c typed, then the definition (and paste) files found by the default
// answers in the scratch directory.
AxesRun run_axes(const std::string& mols, const std::string& paste = "", bool foreshorten = false,
                 const std::vector<MoleculeAtom>& molecule = kAcid, const std::vector<std::string>& ops = kP21c) {
  // Clears the shared crystal state, so a run never sees tables left by the previous test.
  reset_crystal();
  AxesRun r;
  r.out = symtest::run_in_scratch("axes_run", [&] {
    testsupport::ScratchDir* none = nullptr;
    (void)none;
    // An empty string writes no file at all, which is the case the test without a definition file
    // relies on.
    if (!mols.empty()) {
      std::ofstream("acid.mols") << mols;
    }
    if (!paste.empty()) std::ofstream("acid.paste") << paste;
    // Monoclinic cell with beta 97°; ops defaults to P2₁/c, which yields four molecules in the
    // cell.
    set_group({9.0, 10.0, 11.0, 90, 97, 90}, 'P', ops);
    set_sites(molecule_sites(molecule, {0.95, 0.22, 0.3}));
    run(test_run());
    set_bond_table(kOrganicBonds);
    // The third flag is the foreshortening switch that getax also receives, so both see the same
    // hydrogen treatment.
    run_pipeline({false, true, foreshorten, false});
    keep_unreduced_cell();
    // With default answers true, every question gets its yes answer without reading input.
    test_run().cact.default_answers = shared::kTrue;
    test_run().cact.prompt_unit = 23;
    NeighTables& n = test_run().neigh_tables;
    // The third cell entry is passed as a scale. Local positions slj come out in its units, which
    // is why the paste test multiplies them by it.
    getax(test_run(), "acid", 4, r.axes_flag, n.nnghb, n.mndx, n.nmol, r.ndefinitions, test_run().lattis.cell[2], shared::lword(foreshorten),
          shared::kFalse, "");
  });
  return r;
}

// Axis j of molecule m as a vector: edm(i, j, m) is component i of that axis, with all indices
// 1-based.
Vec3 column(const FTable<double, 3, 3, kMaxAxisMolecules>& e, int j, int m) { return {e(1, j, m), e(2, j, m), e(3, j, m)}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Prefix match on the input label; the first atom of the molecule that matches wins, and 0 means
// none matched.
int atom_named(int molecule, const std::string& name) {
  for (int a : molecule_atoms(molecule))
    if (test_run().system.atoms(a).input_label.substr(0, name.size()) == name) return a;
  return 0;
}

TEST(LocalAxes, FramesOrthonormalRightHandedAlongTheDefinition) {
  const AxesRun r = run_axes(kAcidMols);
  ASSERT_FALSE(r.out.stopped) << r.out.listing;
  EXPECT_TRUE(shared::ltrue(r.axes_flag));
  EXPECT_EQ(r.ndefinitions, 1);
  // Four general positions of P2₁/c, so four symmetry-related copies of the one molecule.
  ASSERT_EQ(test_run().neigh_tables.nmol, 4);
  for (int m = 1; m <= 4; ++m) {
    SCOPED_TRACE(m);
    const Vec3 x = column(test_run().molx.edm, 1, m), y = column(test_run().molx.edm, 2, m), z = column(test_run().molx.edm, 3, m);
    EXPECT_NEAR(dot(x, x), 1.0, 1e-12);
    EXPECT_NEAR(dot(y, y), 1.0, 1e-12);
    EXPECT_NEAR(dot(x, y), 0.0, 1e-12);
    // A triple product of +1 means the frame is right-handed and z is a unit vector.
    EXPECT_NEAR(dot(cross(x, y), z), 1.0, 1e-12);
    // x along C1 -> C2; y in the plane of C2, O1, O2, on the side of the normal's cross product.
    const Vec3 c1 = test_run().system.atoms(atom_named(m, "CA1")).position, c2 = test_run().system.atoms(atom_named(m, "CA2")).position;
    const Vec3 o1 = test_run().system.atoms(atom_named(m, "OA1")).position, o2 = test_run().system.atoms(atom_named(m, "OA2")).position;
    const Vec3 line = minus(c2, c1);
    EXPECT_NEAR(dot(x, line) / norm(line), 1.0, 1e-12);
    // Normal of the PLAN plane; y must be perpendicular to it.
    const Vec3 n = cross(minus(o1, c2), minus(o2, c2));
    EXPECT_NEAR(dot(y, n), 0.0, 1e-12);
    // x × n lies in the plane and is perpendicular to x, which fixes the sign of y, not just its
    // line.
    const Vec3 expected_y = cross(x, n);
    EXPECT_NEAR(dot(y, expected_y) / norm(expected_y), 1.0, 1e-12);
  }
  EXPECT_NE(r.out.listing.find(" Local axes from input dataset"), std::string::npos);
  EXPECT_NE(r.out.listing.find("Local axis set for molecule:    1\n x=> "), std::string::npos);
  EXPECT_NE(r.out.listing.find(" Atom positions in local axis system for molecule    1"), std::string::npos);
  EXPECT_NE(r.out.listing.find("basis No.  Species         x y z (AU)       Mass"), std::string::npos);
  // Both the direct and the inverted molecules are one distinct entry each.
  EXPECT_EQ(test_run().molx.njspeca, 2);
}

// Molecules related by an operator R: E' = R E, with the remaining axis times det R.
TEST(LocalAxes, FramesOfRelatedMoleculesFollowTheOperator) {
  const AxesRun r = run_axes(kAcidMols);
  ASSERT_FALSE(r.out.stopped) << r.out.listing;
  int checked = 0;
  for (int m = 2; m <= 4; ++m) {
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      // Selects the operator that carries molecule 1's centre of mass onto molecule m, up to
      // lattice translations.
      if (periodic_distance(image_under(k, test_run().system.centres_of_mass(1).position), test_run().system.centres_of_mass(m).position) > 1e-6) continue;
      const double det = test_run().symmf.det_sign(k);
      for (int j = 1; j <= 3; ++j) {
        const Vec3 e = column(test_run().molx.edm, j, 1);
        Vec3 re{};
        for (int i = 1; i <= 3; ++i)
          re[static_cast<std::size_t>(i - 1)] = test_run().symmf.sym_op(i, 1, k) * e[0] + test_run().symmf.sym_op(i, 2, k) * e[1] + test_run().symmf.sym_op(i, 3, k) * e[2];
        const double sign = j == 3 ? det : 1.0;
        const Vec3 got = column(test_run().molx.edm, j, m);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[static_cast<std::size_t>(i)], sign * re[static_cast<std::size_t>(i)], 1e-10) << m << " axis " << j;
      }
      ++checked;
    }
  }
  // One operator per molecule is expected; if two operators matched the same centre, the count
  // would exceed three.
  EXPECT_EQ(checked, 3);
}

// Local positions keep every distance, and their mass-weighted sum is zero.
TEST(LocalAxes, LocalPositionsKeepDistancesAboutTheCentreOfMass) {
  const AxesRun r = run_axes(kAcidMols);
  ASSERT_FALSE(r.out.stopped) << r.out.listing;
  for (int m = 1; m <= 4; ++m) {
    const auto atoms = molecule_atoms(m);
    Vec3 sum{};
    for (int a : atoms) {
      const double mass = shared::atom_library::elem_libr(test_run().system.atoms(a).element).mass;
      // Mass-weighted sum of local coordinates; zero means the local origin is the centre of mass.
      for (int j = 1; j <= 3; ++j) sum[static_cast<std::size_t>(j - 1)] += mass * test_run().molx.slj(j, a);
      for (int b : atoms) {
        const Vec3 la = {test_run().molx.slj(1, a), test_run().molx.slj(2, a), test_run().molx.slj(3, a)};
        const Vec3 lb = {test_run().molx.slj(1, b), test_run().molx.slj(2, b), test_run().molx.slj(3, b)};
        // Every pairwise distance matches, so local positions are the real ones after a rotation
        // and a shift only.
        EXPECT_NEAR(distance(la, lb), distance(test_run().system.atoms(a).position, test_run().system.atoms(b).position), 1e-12);
      }
    }
    for (double s : sum) EXPECT_NEAR(s, 0.0, 1e-12);
  }
}

// The printed local positions pasted back reproduce the positions.
TEST(LocalAxes, PastingThePrintedLocalPositionsReproducesThePositions) {
  AxesRun first = run_axes(kAcidMols);
  ASSERT_FALSE(first.out.stopped);
  std::vector<Vec3> before;
  // Positions before pasting, indexed a − 1, for comparison after the second run.
  for (int a = 1; a <= test_run().system.natoms; ++a) before.push_back(test_run().system.atoms(a).position);
  const double c = test_run().lattis.cell[2];
  // One pasted molecule: molecule 1 in its frame, in bohr, as the listing prints it.
  std::string paste = "acetic acid\n1 8\n\n\n\n\n\n";
  for (int a : molecule_atoms(1)) {
    // Fortran edit descriptor: atom index, ten-character label, then three coordinates with six
    // decimals. Dividing the scaled local position by kBohr gives bohr, as printed.
    paste += fortio::format("I4,1X,A10,3F13.6", a, label10(a), test_run().molx.slj(1, a) * c / kBohr, test_run().molx.slj(2, a) * c / kBohr,
                            test_run().molx.slj(3, a) * c / kBohr)[0] + "\n";
  }
  const AxesRun second = run_axes(kAcidMols, paste);
  ASSERT_FALSE(second.out.stopped) << second.out.listing;
  EXPECT_NE(second.out.listing.find(" Local axes from pasted coordinates"), std::string::npos);
  EXPECT_EQ(second.out.listing.find("Paste file labels incorrect"), std::string::npos);
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    // The tolerance of 1e-6 bohr matches the six decimals written into the paste file.
    EXPECT_LT(distance(test_run().system.atoms(a).position, before[static_cast<std::size_t>(a - 1)]) * c / kBohr, 1e-6) << a;
  }
}

TEST(LocalAxes, PasteFileWhoseFirstAtomIsMissingStopsTheRun) {
  // Names two atoms of molecule 1, but not its first atom, C_W4_1____, which is the condition the
  // message reports.
  const std::string paste = "broken\n1 2\n\n\n\n\n\n   1 H_W1_2____     0.000000     0.000000     0.000000\n"
                            "   2 C_W3_2____     1.000000     0.000000     0.000000\n";
  const AxesRun r = run_axes(kAcidMols, paste);
  ASSERT_TRUE(r.out.stopped);
  EXPECT_EQ(r.out.status, 1);
  EXPECT_NE(r.out.listing.find(" Error - Paste file labels incorrect\n First atom in molecule has no paste atom but another atom does"),
            std::string::npos);
}

// The frame builder on five points: LINE along x with PLAN along y is right-handed as built;
// LINE x with PLAN z completes left-handed, so z is reversed.
TEST(LocalAxes, LocaxisCompletionAndHandedness) {
  FTable<int, 3, kMaxAxisTypes> iaxis;
  // Five points fed to locaxis. The line runs along (1,0,0), and the plane holds (1,0,0) and
  // (0.3,1,0).
  const std::array<Vec3, 5> p = {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0.3, 1, 0}};
  struct Case {
    int a1, a2;
    Vec3 x, y, z;
  };
  // N = (1,0,0) × (0.3,1,0) = (0,0,1); PLAN axis = LINE × N.
  const Case cases[] = {{1, 2, {1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {1, 3, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};  // z = x × N = (0,-1,0) reversed
  for (const auto& c : cases) {
    iaxis(1, 1) = c.a1;
    iaxis(2, 1) = c.a2;
    // The third axis index is 6 − a1 − a2, since 1 + 2 + 3 = 6; for example, 1 and 3 give 2.
    iaxis(3, 1) = 6 - c.a1 - c.a2;
    locaxis(test_run(), p, test_run().molx.edm, 1, iaxis, 1);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(test_run().molx.edm(i + 1, 1, 1), c.x[static_cast<std::size_t>(i)], 1e-15);
      EXPECT_NEAR(test_run().molx.edm(i + 1, 2, 1), c.y[static_cast<std::size_t>(i)], 1e-15);
      EXPECT_NEAR(test_run().molx.edm(i + 1, 3, 1), c.z[static_cast<std::size_t>(i)], 1e-15);
    }
  }
}

// nbchk on a six-membered ring: the shortest path counts, either way round.
TEST(LocalAxes, BondPathCheckOnARing) {
  NeighTables& n = test_run().neigh_tables;
  // Clears the neighbour tables first, so only the ring built below is seen.
  n.nnghb.fill(0);
  n.mndx.fill(0);
  test_run().system.natoms = 6;
  for (int a = 1; a <= 6; ++a) {
    n.nnghb(a) = 2;
    // Each atom's two neighbours are the next and previous ring atoms. Atom 1 gets 2 and 6; atom 6
    // gets 1 and 5.
    n.mndx(a, 1) = a % 6 + 1;
    n.mndx(a, 2) = (a + 4) % 6 + 1;
  }
  struct Case {
    int start, target, n;
    bool ok;
  };
  // Atom 4 is three bonds from atom 1 both ways round, so expecting 2 fails with "found 3".
  const Case cases[] = {{1, 2, 1, true}, {1, 3, 2, true}, {1, 4, 3, true}, {1, 6, 1, true}, {1, 5, 2, true}, {1, 4, 2, false}};
  for (const auto& c : cases) {
    // Each case runs in its own scratch run because a failed check stops the run.
    const auto out = symtest::run_in_scratch("axes_ring", [&] { nbchk(test_run(), n.nnghb, n.mndx, c.start, c.target, c.n); });
    EXPECT_EQ(out.stopped, !c.ok) << c.start << "-" << c.target;
    if (!c.ok) {
      EXPECT_NE(out.listing.find(" Error - axes input are not consistent with structure\n Found neighbour        3 expected        2"),
                std::string::npos);
    }
  }
}

TEST(LocalAxes, DefinitionErrorsStopTheRun) {
  struct Case {
    const char* mols;
    const char* message;
  };
  const Case cases[] = {
      // C1-O1 are two bonds apart.
      {"MOLS 1\nX LINE C_W4_1____ O_W1_1____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nENDS\n",
       " Found neighbour        2 expected        1"},
      // A PLAN line that names one atom twice spans no plane.
      {"MOLS 1\nX LINE C_W3_2____ O_W1_1____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W1_1____ 1\nENDS\n",
       " Error - molecule type   1 of the molecular definition file: the three atoms of its PLAN line,\n"
       " C_W3_2____, O_W1_1____ and O_W1_1____ of molecule   1, are collinear (one atom is named twice):\n"
       " they span no plane, so the PLAN line defines no axis."},
      {"MOLS 1\nX LINE C_W4_1____ C_W3_2____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\n",
       "ERROR: Unidentified keyword whilst processing molecular axes. Keyword read: Y   \n\n Program Terminating"},
      {"MOLS 1\nX LINE C_W4_1____ C_W3_2____ 1\nY FLAT C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nENDS\n",
       "ERROR: Unidentified keyword whilst processing molecular axes. Keyword read: FLAT"},
      {"MOLS 1\nX LINE C_W4_1____ C_W3_2____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nDUMP 1.0\nENDS\n",
       "ERROR: Unidentified damping keyword whilst processing molecular axes. Keyword read: DUMP"},
      {"MOLS 2\nX LINE C_W4_1____ C_W3_2____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\n",
       " Error in axes file, read        1 axes, expected to read        2"},
      {"MOLS 41\n", " Error - molecular definition file holds more molecule types than VESTROMAL takes (   40)"},
  };
  for (const auto& c : cases) {
    const AxesRun r = run_axes(c.mols);
    ASSERT_TRUE(r.out.stopped) << c.message;
    EXPECT_EQ(r.out.status, 1);
    // On failure, prints the last 600 characters of the listing, or all of it if shorter.
    EXPECT_NE(r.out.listing.find(c.message), std::string::npos) << c.message << "\n" << r.out.listing.substr(r.out.listing.size() > 600 ? r.out.listing.size() - 600 : 0);
  }
}

// Lines without words are passed over wherever they stand in the definition file, before its
// first record too: the frames are those of the file without them. A file of blank lines alone
// holds no first record.
TEST(LocalAxes, LinesWithoutWordsInTheDefinitionFileArePassedOver) {
  // Baseline frames from the file without blank lines, flattened in the order i, j, m.
  const AxesRun plain = run_axes(kAcidMols);
  ASSERT_FALSE(plain.out.stopped) << plain.out.listing;
  std::vector<double> frames;
  for (int m = 1; m <= 4; ++m) {
    for (int j = 1; j <= 3; ++j) {
      for (int i = 1; i <= 3; ++i) frames.push_back(test_run().molx.edm(i, j, m));
    }
  }
  // An empty line, a spaces-only line, and several lines mixing spaces and a tab.
  for (const std::string blank : {"\n", "   \n", "\n \t \n\n"}) {
    SCOPED_TRACE(blank);
    std::string mols;
    for (char ch : std::string(kAcidMols)) {
      // Inserts the blank text before every line, including the first, since mols starts empty.
      // Nothing is added after the final newline.
      if (mols.empty() || mols.back() == '\n') mols += blank;
      mols += ch;
    }
    const AxesRun r = run_axes(mols);
    ASSERT_FALSE(r.out.stopped) << r.out.listing;
    EXPECT_EQ(r.ndefinitions, 1);
    std::size_t k = 0;
    for (int m = 1; m <= 4; ++m) {
      for (int j = 1; j <= 3; ++j) {
        // Exact equality: blank lines must leave the frames bit-for-bit unchanged.
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(test_run().molx.edm(i, j, m), frames[k++]) << m << " " << j << " " << i;
      }
    }
  }
  // With only blank lines, no record is ever found, and reading ends at end of file.
  const AxesRun blank_only = run_axes("\n   \n\n");
  EXPECT_TRUE(blank_only.out.stopped);
  EXPECT_EQ(blank_only.out.status, 1);
  EXPECT_NE(blank_only.out.listing.find(" end of file reading molecular axes file, program terminating"),
            std::string::npos)
      << blank_only.out.listing;
}

TEST(LocalAxes, TwoTypesDampingAndAnisotropicSites) {
  // Type 2 puts its PLAN axis on Z. DIND sets a damping value after type 1. The ANIS section holds
  // two sites, the second labelled with no matching basis atom and using the keyword BIIN.
  const std::string mols =
      "MOLS 2\nX LINE C_W4_1____ C_W3_2____ 1\nY PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nDIND 2.5\n"
      "X LINE C_W4_1____ C_W3_2____ 1\nZ PLAN C_W3_2____ O_W1_1____ 1 O_W2_2____ 1\nANIS\n"
      "O_W1_1____\nZ LINE O_W1_1____ C_W3_2____ 1\nX PLAN O_W1_1____ C_W3_2____ 1 O_W2_2____ 2\n"
      "Xx_01_1___\nZ LINE O_W1_1____ C_W3_2____ 3\nX BIIN O_W1_1____ C_W3_2____ 4 O_W2_2____ 5\nENDS\n";
  const AxesRun r = run_axes(mols);
  ASSERT_FALSE(r.out.stopped) << r.out.listing;
  const AxisDefinitions& d = test_run().axis_definitions;
  // Columns read LINE axis, PLAN axis, remaining axis: X,Y gives 1,2,3; X,Z gives 1,3,2.
  EXPECT_EQ((std::array<int, 3>{d.iaxis(1, 1), d.iaxis(2, 1), d.iaxis(3, 1)}), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ((std::array<int, 3>{d.iaxis(1, 2), d.iaxis(2, 2), d.iaxis(3, 2)}), (std::array<int, 3>{1, 3, 2}));
  EXPECT_TRUE(shared::ltrue(test_run().polarizabilities.isdind));
  // DIND follows type 1's axis lines, and the value is stored for type 1.
  EXPECT_EQ(test_run().polarizabilities.mol_fdamp(1), 2.5);
  const AnisotropicSites& a = test_run().anisotropic_sites;
  EXPECT_TRUE(shared::ltrue(a.given));
  EXPECT_EQ(a.nsites, 2);
  // Each axis line keeps its own integers.
  EXPECT_EQ(a.axani(1, 1, 1), 1);
  EXPECT_EQ(a.axani(1, 2, 1), 1);
  EXPECT_EQ(a.axani(2, 2, 1), 2);
  EXPECT_EQ(a.axani(1, 1, 2), 3);
  EXPECT_EQ(a.axani(1, 2, 2), 4);
  EXPECT_EQ(a.axani(2, 2, 2), 5);
  // Stored blank-padded to ten characters. Unlike FLAT in a type definition, BIIN in the ANIS
  // section does not stop the run.
  EXPECT_EQ(a.caxani(6, 2, 2), "BIIN      ");
  // An unmatched anisotropic site only draws a warning; it is still counted in nsites.
  EXPECT_NE(r.out.listing.find(" Warning - Anisotropic short range axes input which do not mach any basis atomXx_01_1___"),
            std::string::npos);
}

TEST(LocalAxes, WithoutADefinitionFileNoAxesAndNoPasteQuestion) {
  // An empty string writes no acid.mols, so getax finds no file and prints no local-axes section.
  const AxesRun r = run_axes("");
  ASSERT_FALSE(r.out.stopped);
  EXPECT_FALSE(shared::ltrue(r.axes_flag));
  EXPECT_EQ(r.out.listing.find("Local axes"), std::string::npos);
}

TEST(LocalAxes, ForeshortenedFramesPrinted) {
  // Foreshortening on, for both the pipeline and getax; the listing then shows both position sets.
  const AxesRun r = run_axes(kAcidMols, "", true);
  ASSERT_FALSE(r.out.stopped) << r.out.listing;
  EXPECT_NE(r.out.listing.find(" Hydrogen positions have been foreshortened.\n Positions of all atoms (with hydrogens not foreshortened)"),
            std::string::npos);
  EXPECT_NE(r.out.listing.find(" Foreshortened hydrogen atom positions in the same\n local axis system"), std::string::npos);
}

TEST(LocalAxes, MassOfAnUnknownSymbolIsOneWithAWarning) {
  reset_crystal();
  double mass = 0.0;
  const auto out = symtest::run_in_scratch("axes_lokmas", [&] {
    set_group({9, 9, 9, 90, 90, 90}, 'P', kP1);
    set_sites({{"O1", "O_", {0.1, 0.1, 0.1}}});
    run(test_run());
    // The library mass for oxygen is 15.9994.
    lokmas(test_run(), "O_", mass);
    EXPECT_EQ(mass, 15.9994);
    // An unknown symbol sets the mass to 1 and writes a warning to the listing, which is checked
    // after the run.
    lokmas(test_run(), "Xq", mass);
  });
  EXPECT_EQ(mass, 1.0);
  EXPECT_NE(out.listing.find(" Warning - unreckognised atom type - mass set to 1"), std::string::npos);
}

}  // namespace

namespace {

// Asked interactively: an answer other than yes or no asks again, a missing file offers to
// finish or try again (any other answer asks that again), and the paste question follows.
TEST(LocalAxes, DefinitionFileDialogueAsksAgain) {
  reset_crystal();
  int axes_flag = 0, ndefinitions = 0;
  testsupport::Run answers;
  const auto out = symtest::run_in_scratch("axes_dialogue", [&] {
    std::ofstream("acid.mols") << kAcidMols;
    set_group({9.0, 10.0, 11.0, 90, 97, 90}, 'P', kP21c);
    set_sites(molecule_sites(kAcid, {0.95, 0.22, 0.3}));
    run(test_run());
    set_bond_table(kOrganicBonds);
    run_pipeline();
    keep_unreduced_cell();
    // Interactive mode: prompts go out, and answers are read from the text that capture supplies.
    test_run().cact.answer_unit = 5;
    test_run().cact.prompt_unit = 6;
    test_run().cact.journal_unit = 22;
    test_run().cact.interactive = shared::kTrue;
    NeighTables& n = test_run().neigh_tables;
    // The answers in order: "x" is neither yes nor no and asks again; "y" asks for a filename. The
    // missing file offers finish or retry, and "q" asks that again. "r" retries with acid.mols,
    // and "n" declines the paste.
    answers = testsupport::capture("x\ny\nnope.mols\nq\nr\nacid.mols\nn\n", [&] {
      getax(test_run(), "acid", 4, axes_flag, n.nnghb, n.mndx, n.nmol, ndefinitions, test_run().lattis.cell[2], shared::kFalse, shared::kFalse, "");
    });
    fortio::flush_all();
  });
  ASSERT_FALSE(answers.stopped) << answers.output;
  // One prompt per answer, eight in all, in the order of the walk above.
  EXPECT_EQ(answers.lines(), (std::vector<std::string>{"Do you have a molecular definition file?",
                                                   "Do you have a molecular definition file?",
                                                   "Enter filename for molecular definition file.",
                                                   "This file does not exist",
                                                   "Do you want to finish or try again (f/r)?",
                                                   "Do you want to finish or try again (f/r)?",
                                                   "Enter filename for molecular definition file.",
                                                   "Do you want to paste in a new molecular structure?"}));
  // The retried file gives frames and one definition, as in batch mode.
  EXPECT_TRUE(shared::ltrue(axes_flag));
  EXPECT_EQ(ndefinitions, 1);
  (void)out;
}

}  // namespace
