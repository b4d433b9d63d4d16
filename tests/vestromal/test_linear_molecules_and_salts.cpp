// tests/vestromal/test_linear_molecules_and_salts.cpp — linear molecules given their one axis by
// the definition file (solid chlorine, alpha carbon monoxide) and relaxed by KALMORT; definition
// files that leave a frame incomplete; a salt whose sulfate oxygens split into more labels by
// symmetry (anhydrite): the listing names every label, and a multipole file that misses some
// while charging the cell is refused; and the screen messages in the user's names (Z, a crystal
// of free ions, coinciding atoms, an interface file of another crystal).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "directive_crystals.hpp"
#include "vestromal_process.hpp"

namespace {

using Files = std::map<std::string, std::string>;
using Vec = std::array<double, 3>;

// A scratch directory holding `files`; VESTROMAL runs there with default answers on `structure`.
struct ChainRun {
  std::filesystem::path dir;
  vprocess::ProgramRun vestromal;
  vprocess::ProgramRun kalmort;
  std::string root;
  bool dmain_written() const { return std::filesystem::exists(dir / (root + ".dmain")); }
};

ChainRun run_vestromal(const std::string& name, const std::string& structure, const Files& files) {
  ChainRun r;
  r.dir = vprocess::directory_with("linear_salts_" + name, {structure});
  for (const auto& [file, text] : files) std::ofstream(r.dir / file) << text;
  r.root = structure.substr(0, structure.rfind('.'));
  r.vestromal = vprocess::run_vestromal(r.dir, "d\n" + structure + "\n");
  return r;
}

ChainRun run_chain(const std::string& name, const std::string& structure, const Files& files) {
  ChainRun r = run_vestromal(name, structure, files);
  if (r.vestromal.status == 0) r.kalmort = vprocess::run_in(r.dir, KALMORT_BIN, r.root + ".dmain");
  return r;
}

// The three lines after "Local axis set for molecule:    m" (x, y, z as printed), from a
// KALMORT report or VESTROMAL's listing.
std::vector<std::string> frame_lines(const std::string& text, int m) {
  char heading[64];
  std::snprintf(heading, sizeof heading, "Local axis set for molecule: %4d\n", m);
  const std::size_t k = text.find(heading);
  if (k == std::string::npos) return {};
  std::vector<std::string> lines = dcrystals::lines_of(text.substr(k + std::string(heading).size()));
  lines.resize(3);
  return lines;
}

Vec frame_axis(const std::vector<std::string>& lines, int j) {
  const auto v = dcrystals::numbers(lines.at(static_cast<std::size_t>(j)).substr(5));
  return {v.at(0), v.at(1), v.at(2)};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// ---------------------------------------------------------------------------------------------
// Linear molecules

struct LinearCase {
  const char* name;
  const char* structure;
  Files files;
  const char* first;   // the LINE atoms' labels
  const char* second;
};

std::vector<LinearCase> linear_cases() {
  // Cl2 made by the inversion centre (the second atom takes the serial 101), with a quadrupole
  // along the bond; CO in P2(1)3 on the threefold axes, charges and dipoles along the bond.
  return {
      {"chlorine",
       "chlorine.res",
       {{"chlorine.cutoff", "Cl Cl 2.3\n"},
        {"chlorine.mols", "MOLS 1\nZ LINE Cl01_1____ Cl01_101__ 1\nLINE\nENDS\n"},
        {"chlorine.dma", "! Cl2\nCl01_1____ 0 0 0 Rank 2\n 0.0\n 0.0 0.0 0.0\n 0.6 0.0 0.0 0.0 0.0\n"
                         "Cl01_101__ 0 0 0 Rank 2\n 0.0\n 0.0 0.0 0.0\n 0.6 0.0 0.0 0.0 0.0\n"},
        {"pote.dat", "BUCK Cl01 Cl01\n  4500.0  0.30  80.0  0.0  15.0\nENDS\n"}},
       "Cl01_1____",
       "Cl01_101__"},
      {"carbon_monoxide",
       "co.res",
       {{"co.cutoff", "C_ O_ 1.30\n"},
        {"co.mols", "MOLS 1\nLINE\nZ LINE C_01_1____ O_W1_1____ 1\nENDS\n"},  // LINE may come first
        {"co.dma", "! CO\nC_01_1____ 0 0 0 Rank 1\n -0.10\n -0.05 0.0 0.0\nO_W1_1____ 0 0 0 Rank 1\n 0.10\n -0.02 0.0 0.0\n"},
        {"pote.dat", vprocess::structure_file("pote.dat")}},
       "C_01_1____",
       "O_W1_1____"},
  };
}

// The definition file gives each linear molecule its one axis; the directive file holds it as
// KALMORT reads a linear molecule (axis line, then LINE), and KALMORT relaxes the crystal. Both
// programs build the same frame, whose z axis runs along the bond from the first atom to the
// second (computed here from the directive file's positions).
TEST(LinearMolecules, ChlorineAndCarbonMonoxideRelaxWithTheirOneAxis) {
  for (const LinearCase& c : linear_cases()) {
    SCOPED_TRACE(c.name);
    const ChainRun r = run_chain(c.name, c.structure, c.files);
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    const std::vector<std::string> lines = dcrystals::lines_of(r.vestromal.file(r.root + ".dmain"));
    const auto molx = std::find(lines.begin(), lines.end(), "MOLX   1");
    ASSERT_NE(molx, lines.end());
    EXPECT_EQ(*(molx + 1), std::string("Z LINE ") + c.first + " " + c.second + "    1");
    EXPECT_EQ(*(molx + 2), "LINE");
    EXPECT_EQ(*(molx + 3), "ENDS");

    ASSERT_EQ(r.kalmort.status, 0) << vprocess::tail_of(r.kalmort.output);
    EXPECT_NE(r.kalmort.output.find("VALID MINIMISATION"), std::string::npos) << vprocess::tail_of(r.kalmort.output);
    EXPECT_EQ(r.kalmort.output.find("INVALID MINIMISATION"), std::string::npos);

    // Molecule 1's atoms in the directive file: the bond from the first label to the second.
    Vec a{}, b{};
    for (const auto& atom : dcrystals::section_atoms(lines, "BASI")) {
      if (atom.molecule != 1) continue;
      if (atom.label.compare(0, 10, c.first) == 0) a = atom.position;
      if (atom.label.compare(0, 10, c.second) == 0) b = atom.position;
    }
    Vec bond{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double length = std::sqrt(dot(bond, bond));
    ASSERT_GT(length, 0.0);
    const std::vector<std::string> kalmort_frame = frame_lines(r.kalmort.output, 1);
    ASSERT_EQ(kalmort_frame.size(), 3u);
    const std::vector<std::string> vestromal_frame = frame_lines(r.vestromal.file("fort.21"), 1);
    ASSERT_EQ(vestromal_frame.size(), 3u);
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(frame_axis(vestromal_frame, j)[static_cast<std::size_t>(i)],
                    frame_axis(kalmort_frame, j)[static_cast<std::size_t>(i)], 1e-6);
      }
    }
    const Vec x = frame_axis(kalmort_frame, 0), y = frame_axis(kalmort_frame, 1), z = frame_axis(kalmort_frame, 2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[static_cast<std::size_t>(i)], bond[static_cast<std::size_t>(i)] / length, 2e-6);
    EXPECT_NEAR(dot(x, z), 0.0, 2e-6);
    EXPECT_NEAR(dot(x, x), 1.0, 4e-6);
    const Vec xy = cross(x, y);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(xy[static_cast<std::size_t>(i)], z[static_cast<std::size_t>(i)], 4e-6);
  }
}

// A molecule type whose lines leave its frame incomplete, or a molecule no definition reaches,
// stops the run before the directive file is written, naming the type or the molecule and what
// is missing.
TEST(LinearMolecules, IncompleteAxisDefinitionsAreRefusedNamingWhatIsMissing) {
  const std::string plan = "Y PLAN S_01_1____ O_W1_1____ 1 O_W1_2____ 1\n";
  struct Case {
    const char* name;
    std::string structure;
    std::string mols;
    std::vector<std::string> said;  // on the screen, in order
  };
  const Case cases[] = {
      {"a LINE line alone", "anhydrite.res", "MOLS 1\nX LINE S_01_1____ O_W1_1____ 1\nENDS\n",
       {" Error - molecular definition file anhydrite.mols, molecule type   1:",
        " it has a LINE line (X LINE S_01_1____ O_W1_1____) but no PLAN line."}},
      {"a PLAN line alone", "anhydrite.res", "MOLS 1\n" + plan + "ENDS\n",
       {"molecule type   1:", " it has a PLAN line but no LINE line."}},
      {"two lines on one axis", "anhydrite.res", "MOLS 1\nY LINE S_01_1____ O_W1_1____ 1\n" + plan + "ENDS\n",
       {"molecule type   1:", " its LINE and PLAN lines both name the axis Y"}},
      {"a linear molecule with a PLAN line", "anhydrite.res", "MOLS 1\nLINE\n" + plan + "ENDS\n",
       {"molecule type   1:", " it is marked linear (the line LINE alone) but has a PLAN line"}},
      {"a linear molecule along x", "co.res", "MOLS 1\nX LINE C_01_1____ O_W1_1____ 1\nLINE\nENDS\n",
       {"molecule type   1:", " its axis is given as X LINE; the axis of a linear molecule is its local z axis"}},
      {"labels that reach no molecule", "co.res", "MOLS 1\nZ LINE C_01_2____ O_W1_2____ 1\nLINE\nENDS\n",
       {" Error - the molecular definition file co.mols gives no axes to    4 of the    4 molecules:",
        "   molecule    1, atoms C_01_1____ O_W1_1____"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = c.structure.substr(0, c.structure.find('.'));
    const Files files = {{root + ".cutoff", root == "co" ? "C_ O_ 1.30\n" : "S_ O_ 1.7\n"}, {root + ".mols", c.mols}};
    const ChainRun r = run_vestromal("incomplete", c.structure, files);
    EXPECT_EQ(r.vestromal.status, 1);
    EXPECT_FALSE(r.dmain_written());
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      const std::size_t k = r.vestromal.output.find(s, at);
      ASSERT_NE(k, std::string::npos) << s << "\n" << r.vestromal.output;
      at = k;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Anhydrite: each sulfate oxygen of the asymmetric unit has a mirror copy in its own ion, which
// takes a label of its own (serial raised by 100).

const char* const kAnhydriteSites =
    "! formal cation charge and a split sulfate: Ca +2, S +1.36, O -0.84\n"
    "Ca01_1____  0.0 0.0 0.0  Rank 0\n  2.000000\nS_01_1____  0.0 0.0 0.0  Rank 0\n  1.360000\n"
    "O_W1_1____  0.0 0.0 0.0  Rank 0\n  -0.840000\nO_W1_2____  0.0 0.0 0.0  Rank 0\n  -0.840000\n";
const char* const kAnhydriteCopies =
    "O_W1_101__  0.0 0.0 0.0  Rank 0\n  -0.840000\nO_W1_102__  0.0 0.0 0.0  Rank 0\n  -0.840000\n";

Files anhydrite_files(const std::string& sites) {
  std::string pote = vprocess::structure_file("collection/barite.pote");
  for (std::size_t k = pote.find("Ba01"); k != std::string::npos; k = pote.find("Ba01", k)) pote.replace(k, 4, "Ca01");
  return {{"anhydrite.cutoff", "S_ O_ 1.7\n"},
          {"anhydrite.dma", sites},
          {"anhydrite.mols", "MOLS 1\nX LINE S_01_1____ O_W1_1____ 1\nY PLAN S_01_1____ O_W1_1____ 1 O_W1_2____ 1\nENDS\n"},
          {"pote.dat", pote}};
}

// The listing names the two copies' labels right after the table of inequivalent atoms; a
// multipole file without them would leave each formula unit with 2 + 1.36 - 2(0.84) = 1.68 e,
// 3.36 e for the two units of the primitive cell, and is refused naming them. With their sites
// the cell is neutral and KALMORT relaxes it.
TEST(SplitSalts, AnhydriteListsEveryLabelAndRefusesSitesThatWouldChargeTheCell) {
  const ChainRun refused = run_chain("anhydrite_refused", "anhydrite.res", anhydrite_files(kAnhydriteSites));
  EXPECT_EQ(refused.vestromal.status, 1);
  EXPECT_FALSE(refused.dmain_written());
  EXPECT_FALSE(std::filesystem::exists(refused.dir / "fort.20"));
  const std::string& out = refused.vestromal.output;
  EXPECT_NE(out.find(" Error - the multipole file anhydrite.dma has no site for    2 labels of the crystal:\n"
                     "   O_W1_101__   O_W1_102__\n"
                     " Their atoms would get no charge and leave the cell with a charge of    3.360000 e.\n"),
            std::string::npos)
      << out;
  const std::string listing = refused.vestromal.file("fort.21");
  const std::size_t table = listing.find(" Inequivalent basis atoms");
  const std::size_t further = listing.find(" Further labels of the cell");
  const std::size_t equivalent = listing.find(" Equivalent basis atoms");
  ASSERT_NE(further, std::string::npos);
  EXPECT_LT(table, further);
  EXPECT_LT(further, equivalent);
  EXPECT_NE(listing.find("  O_W1_101__    O1          1\n  O_W1_102__    O2          1\n", further), std::string::npos)
      << listing.substr(further, 600);

  const ChainRun accepted = run_chain("anhydrite_accepted", "anhydrite.res",
                                 anhydrite_files(std::string(kAnhydriteSites) + kAnhydriteCopies));
  ASSERT_EQ(accepted.vestromal.status, 0) << accepted.vestromal.output;
  EXPECT_EQ(accepted.vestromal.file("fort.21").find("no multipole site"), std::string::npos);
  // Every centring of this orthorhombic A cell is as good as another: no warning about it.
  EXPECT_EQ(accepted.vestromal.file("fort.21").find("centering data"), std::string::npos);
  EXPECT_EQ(accepted.kalmort.status, 0);
  EXPECT_EQ(accepted.kalmort.output.find("not charge neutral"), std::string::npos);
  EXPECT_NE(accepted.kalmort.output.find("VALID MINIMISATION"), std::string::npos) << vprocess::tail_of(accepted.kalmort.output);
}

// The directive file an earlier VESTROMAL wrote for the four labels of the table alone: the two
// copies' species carry no charge (LEVEL 0 with a zero), which leaves 2 + 1.36 - 2(0.84) =
// 1.68 e on each of the two formula units of the primitive cell, 3.36 e in all. KALMORT allows
// the charged cell (the file gives CHGC) and relaxes it, but a charged crystal has no lattice
// energy: the run does not end as a valid minimisation, and its status is 1.
TEST(SplitSalts, AChargedAnhydriteCellNeverEndsAsAValidMinimisation) {
  ChainRun r = run_vestromal("anhydrite_charged", "anhydrite.res",
                             anhydrite_files(std::string(kAnhydriteSites) + kAnhydriteCopies));
  ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
  std::string dmain = r.vestromal.file("anhydrite.dmain");
  for (const char* copy : {"O_W1_101__", "O_W1_102__"}) {
    // The first atom of the copy's species holds its charge on the line after LEVEL; the
    // others are DUPL.
    const std::size_t atom = dmain.find(copy);
    ASSERT_NE(atom, std::string::npos) << copy;
    const std::size_t level = dmain.find('\n', atom) + 1;
    ASSERT_EQ(dmain.compare(level, 10, " LEVEL  0\n"), 0) << dmain.substr(atom, 80);
    const std::size_t charge = level + 10;
    ASSERT_EQ(dmain.compare(charge, 14, "    -0.840000\n"), 0) << dmain.substr(atom, 80);
    dmain.replace(charge, 13, "     0.000000");
  }
  std::ofstream(r.dir / "anhydrite.dmain") << dmain;
  r.kalmort = vprocess::run_in(r.dir, KALMORT_BIN, "anhydrite.dmain");
  EXPECT_EQ(r.kalmort.status, 1) << vprocess::tail_of(r.kalmort.output);
  EXPECT_NE(r.kalmort.output.find("Warning: Unit cell not charge neutral - total charge =     3.360000"), std::string::npos)
      << r.kalmort.output.substr(0, 20000);
  EXPECT_NE(r.kalmort.output.find(" ERROR - the unit cell carries a charge of    3.360000 e (  0.840000 e per molecule, allowed by CHGC):"),
            std::string::npos)
      << vprocess::tail_of(r.kalmort.output);
  // The advice names the two labels whose atoms carry no multipoles at all.
  const std::size_t advice = r.kalmort.output.find(" The atoms of these labels carry no multipoles at all");
  ASSERT_NE(advice, std::string::npos) << vprocess::tail_of(r.kalmort.output);
  const std::string named = r.kalmort.output.substr(advice, 300);
  EXPECT_NE(named.find("O_W1_101__"), std::string::npos) << named;
  EXPECT_NE(named.find("O_W1_102__"), std::string::npos) << named;
  const std::string summary = r.vestromal.file("fort.12");
  EXPECT_NE(summary.find(" Invalid minimisation - charged unit cell"), std::string::npos) << summary;
  EXPECT_EQ(summary.find(" Valid minimisation"), std::string::npos) << summary;
}

// ---------------------------------------------------------------------------------------------
// Centred cells

// Orthorhombic A-, B- and C-centred cells and a body-centred monoclinic cell (I2/a, the
// setting of C2/c with the shortest edges) are lattices of their own: each passes without a
// warning about its centring, on the screen or in the listing. The I2/a file is the one users
// met the warning with, with an empty bond table.
TEST(CentredCells, ValidCentringsPassWithoutAWarning) {
  struct Case {
    const char* name;
    std::string structure;
    Files files;
  };
  const Case cases[] = {
      {"I2/a", "i2.res",
       {{"i2.res", "TITL i2\nCELL 0.7 10.3 3.5 20.0 90 103 90\nZERR 4 0 0 0 0 0 0\nLATT 2\nSYMM 1/2-X,Y,-Z\nSFAC C\n"
                   "C1 1 0.1 0.2 0.3\nEND\n"},
        {"i2.cutoff", ""}}},
      {"Amma (anhydrite)", "anhydrite.res", {{"anhydrite.cutoff", "S_ O_ 1.7\n"}}},
      {"Bmab (chlorine)", "chlorine.res", {{"chlorine.cutoff", "Cl Cl 2.3\n"}}},
      {"C-centred orthorhombic", "c.res",
       {{"c.res", "TITL c\nCELL 0.7 5 6 7 90 90 90\nZERR 8 0 0 0 0 0 0\nLATT 7\nSYMM -X,-Y,Z\nSFAC C\nC1 1 0.1 0.2 0.3\nEND\n"},
        {"c.cutoff", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChainRun r = run_vestromal("centring", c.structure, c.files);
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    EXPECT_TRUE(r.dmain_written());
    const std::string listing = r.vestromal.file("fort.21");
    ASSERT_NE(listing.find(" LATTICE CENTRING TYPE"), std::string::npos) << listing.substr(0, 2000);
    for (const std::string& text : {r.vestromal.output, listing}) {
      EXPECT_EQ(text.find("INVALID CENTRING"), std::string::npos) << text.substr(0, 2000);
      EXPECT_EQ(text.find("centering data"), std::string::npos) << text.substr(0, 2000);
      EXPECT_EQ(text.find("axis is unique"), std::string::npos) << text.substr(0, 2000);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Messages on the screen

// alpha CO has four molecules per cell: a file's Z of 1 is named beside the count, and the
// screen says which one is used; a Z that agrees, or none at all, says nothing there.
TEST(ScreenMessages, AZThatDisagreesWithTheCountIsShownWithBoth) {
  const std::string co = vprocess::structure_file("co.res");
  struct Case {
    const char* zerr;
    bool told;
  };
  for (const Case c : {Case{"ZERR 1 ", true}, Case{"ZERR 4 ", false}, Case{"ZERR 0 ", false}}) {
    SCOPED_TRACE(c.zerr);
    std::string text = co;
    text.replace(text.find("ZERR 4 "), 7, c.zerr);
    const ChainRun r = run_vestromal("z", "co.res", {{"co.res", text}, {"co.cutoff", "C_ O_ 1.30\n"}});
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    const std::string said = "\n Warning - the structure file gives Z =     1 formula units per cell;\n"
                             " the molecules and ions found make Z =     4.\n"
                             " The file's Z =     1 is used: KALMORT divides every energy per mole by it.\n";
    EXPECT_EQ(r.vestromal.output.find(said) != std::string::npos, c.told) << r.vestromal.output;
    if (!c.told) {
      EXPECT_EQ(r.vestromal.output.find("Warning - the structure file gives Z"), std::string::npos);
    }
  }
}

// A bond table that bonds nothing turns every atom into a free ion: said on the screen (a
// sulfate then falls apart); a table that makes the ions is silent.
TEST(ScreenMessages, ACrystalOfFreeIonsOnlyIsTold) {
  for (const bool bonded : {false, true}) {
    SCOPED_TRACE(bonded);
    const ChainRun r = run_vestromal("free_ions", "anhydrite.res", {{"anhydrite.cutoff", bonded ? "S_ O_ 1.7\n" : "S_ O_ 1.0\n"}});
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    EXPECT_EQ(r.vestromal.output.find(" Note - the bond-length table bonds no two atoms of this crystal: every atom is a free") !=
                  std::string::npos,
              !bonded)
        << r.vestromal.output;
  }
}

// Two atoms of the structure file on one site are named as the file names them.
TEST(ScreenMessages, CoincidingAtomsAreNamedAsInTheStructureFile) {
  const ChainRun r = run_vestromal(
      "coincident", "s.res",
      {{"s.res", "TITL t\nCELL 0.7 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC C N\nC7 1 0.1 0.1 0.1\nN3 2 0.1 0.1 0.1\nEND\n"},
       {"s.cutoff", "C_ N_ 1.5\n"}});
  EXPECT_EQ(r.vestromal.status, 1);
  EXPECT_NE(r.vestromal.output.find(" These are atoms N3 and C7 of the structure file: the first lies on the second or on a "
                                    "symmetry copy of it.\n"),
            std::string::npos)
      << r.vestromal.output;
}

// KALMORT refuses an interface file written with another crystal's directive file, saying so,
// before it relaxes anything; the same directive file with its own interface file relaxes.
TEST(ScreenMessages, AnInterfaceFileOfAnotherCrystalIsRefusedAsSuch) {
  const std::vector<LinearCase> cases = linear_cases();
  const ChainRun chlorine = run_chain("foreign_chlorine", cases[0].structure, cases[0].files);
  const ChainRun co = run_chain("foreign_co", cases[1].structure, cases[1].files);
  ASSERT_EQ(chlorine.kalmort.status, 0);
  ASSERT_EQ(co.kalmort.status, 0);
  std::filesystem::copy_file(chlorine.dir / "fort.20", co.dir / "fort.20", std::filesystem::copy_options::overwrite_existing);
  const vprocess::ProgramRun foreign = vprocess::run_in(co.dir, KALMORT_BIN, "co.dmain");
  EXPECT_EQ(foreign.status, 1);
  // Chlorine's primitive cell holds two molecules of two atoms; CO's four of two.
  EXPECT_NE(foreign.output.find(" ERROR - fort.20 belongs to another crystal: its cell holds     4 atoms in    2 molecules "
                                "and free ions,\n the basis of this directive file     8 atoms in    4."),
            std::string::npos)
      << vprocess::tail_of(foreign.output);
  EXPECT_EQ(foreign.output.find("VALID MINIMISATION"), std::string::npos);
}

}  // namespace
