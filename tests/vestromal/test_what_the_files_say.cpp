// VESTROMAL writes the crystal and the model the files give: Z as the composition allows it,
// deuterium as hydrogen, its files in the directory it runs in with the model files found by one
// rule, and a refusal or a warning, naming what is wrong, where a file cannot mean what it says
// (a Z its cell cannot hold, a structure without atoms, three collinear PLAN atoms, a structure
// of organic molecules without its hydrogens, molecules on top of each other).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;
using vprocess::ProgramRun;

const fs::path kStructures = fs::path(TEST_DATA_DIR) / "structures";

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// An empty directory for one case.
fs::path scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("files_say_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The line of a structure file that starts with `key`, replaced (or removed when `line` is empty).
std::string with_line(const std::string& text, const std::string& key, const std::string& line) {
  std::string out;
  for (const std::string& l : lines_of(text)) {
    if (l.rfind(key, 0) == 0) {
      if (!line.empty()) out += line + "\n";
    } else {
      out += l + "\n";
    }
  }
  return out;
}

// `text` with the first `from` replaced by `to` (unchanged when `from` is not there).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t k = text.find(from);
  if (k != std::string::npos) text.replace(k, from.size(), to);
  return text;
}

// The number after "ZVAL " in a directive file, 0 without one.
int zval_of(const std::string& dmain) {
  const std::size_t k = dmain.find("\nZVAL ");
  return k == std::string::npos ? 0 : std::stoi(dmain.substr(k + 6));
}

// Every line of `text` but those that start with `key`.
std::string without(const std::string& text, const std::string& key) { return with_line(text, key, ""); }

// ---------------------------------------------------------------------------------------------
// Z

// Without ZERR, Z is the largest number of identical formula units the cell holds, worked by
// hand from the composition (the rule KALMORT guesses by, the same function), and the directive
// file carries it for the primitive cell.
TEST(ZByComposition, CountedAsTheCompositionAllows) {
  struct Case {
    const char* name;
    fs::path structure;
    std::string file;       // the name it gets in the run
    std::string cutoff;     // the bond-length table
    int z;                  // formula units of the conventional cell
    int lattice_points;
  };
  const Case cases[] = {
      // 16 La, 16 Zr, 56 O ions: 8 La2Zr2O7 (the smallest count of one kind, 16, is none).
      {"pyrochlore", kStructures / "meaning" / "la2zr2o7.res", "la2zr2o7.res", "O_ O_ 1.00\n", 8, 4},
      // 12 Al, 18 O ions in the hexagonal cell: 6 Al2O3.
      {"corundum", kStructures / "meaning" / "corundum_hexagonal.res", "corundum.res", "O_ O_ 1.00\n", 6, 3},
      // A salt the smallest count gave right: 4 NaCl in the face-centred cell.
      {"rock salt", kStructures / "rocksalt.res", "rocksalt.res", "Na Cl 1.0\n", 4, 4},
      // A molecular crystal the smallest count gave right: 4 aspirin molecules.
      {"aspirin", kStructures / "corpus" / "aspirin.ins", "aspirin.ins", text_of(kStructures / "corpus" / "aspirin.cutoff"), 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch(std::string("z_") + c.file);
    put(dir / c.file, without(text_of(c.structure), "ZERR"));
    const std::string root = c.file.substr(0, c.file.rfind('.'));
    put(dir / (root + ".cutoff"), c.cutoff);
    const ProgramRun v = vprocess::run_vestromal(dir, "d\n" + c.file + "\n");
    ASSERT_EQ(v.status, 0) << v.output;
    char set[40];
    std::snprintf(set, sizeof set, " Value has been set to %8d\n", c.z);
    EXPECT_NE(v.file("fort.21").find(set), std::string::npos);
    EXPECT_EQ(zval_of(v.file(root + ".dmain")), c.z / c.lattice_points);
    EXPECT_EQ(v.output.find("Warning - the structure file gives Z"), std::string::npos) << v.output;
    fs::remove_all(dir);
  }
}

// A file's Z that its cell cannot have: chlorine in B m a b (two lattice points; 4 Cl2 in the
// cell) with ZERR 1, 3 or 5 (no multiple of 2) or 4.5 (no whole number) is named on the screen,
// and the counted Z is what the directive file carries: the same directive file as with the
// right ZERR 4. A right Z says nothing; a wrong Z the cell can hold (8) is used, with the causes
// of a count that differs named first.
TEST(ZByComposition, AZTheCellCannotHaveGivesWayToTheCount) {
  const fs::path corpus = kStructures / "corpus";
  const std::string published = text_of(corpus / "chlorine.res");
  struct Case {
    const char* zerr;
    const char* screen;  // the first line of the warning, "" for none
    int zval;
  };
  const Case cases[] = {
      {"4", "", 2},
      {"1", " Warning - the structure file gives Z =     1 formula units per cell, which its centred cell", 2},
      {"3", " Warning - the structure file gives Z =     3 formula units per cell, which its centred cell", 2},
      {"5", " Warning - the structure file gives Z =     5 formula units per cell, which its centred cell", 2},
      {"4.5", " Warning - the structure file's Z = 4.5 (ZERR, line 3 of chlorine.res)", 2},
      {"8", " Warning - the structure file gives Z =     8 formula units per cell;", 4},
  };
  std::string right;  // the directive file of ZERR 4
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zerr);
    const fs::path dir = scratch(std::string("zerr_") + c.zerr);
    for (const char* ext : {".cutoff", ".dma", ".dma.pol", ".mols", ".pote"}) {
      fs::copy_file(corpus / (std::string("chlorine") + ext), dir / (std::string("chlorine") + ext));
    }
    fs::copy_file(corpus / "chlorine.fort22", dir / "fort.22");
    put(dir / "chlorine.res", with_line(published, "ZERR", std::string("ZERR ") + c.zerr + " 0 0 0 0 0 0"));
    const ProgramRun v = vprocess::run_vestromal(dir, "x\n");
    ASSERT_EQ(v.status, 0) << v.output;
    const std::string dmain = v.file("chlorine.dmain");
    EXPECT_EQ(zval_of(dmain), c.zval);
    if (std::string(c.screen).empty()) {
      EXPECT_EQ(v.output.find("Warning - the structure file"), std::string::npos) << v.output;
      right = dmain;
    } else {
      EXPECT_NE(v.output.find(c.screen), std::string::npos) << v.output;
      // The listing keeps its own record of a Z the cell can hold but the count does not give.
      const std::string listed = std::string(c.zerr) == "8"
                                     ? " Warning - Z value (number of formula units per cell) read from file =        8\n"
                                     : std::string(c.screen);
      EXPECT_NE(v.file("fort.21").find(listed), std::string::npos);
    }
    if (c.zval == 2 && !right.empty()) {
      EXPECT_EQ(dmain, right);
    }
    if (std::string(c.zerr) == "8") {
      // The file's Z is used; the screen names the bond table and LATT/SYMM before the file.
      const std::size_t causes = v.output.find(" Check first the two common causes of such a count:\n"
                                               "  - the bond-length table lacks a pair a molecule needs");
      ASSERT_NE(causes, std::string::npos) << v.output;
      EXPECT_LT(causes, v.output.find("  - LATT or SYMM give a symmetry the crystal has not"));
      EXPECT_LT(v.output.find("  - LATT or SYMM"), v.output.find(" Only when neither is the case, correct Z"));
    } else if (!std::string(c.screen).empty()) {
      EXPECT_NE(v.output.find(" The counted Z =     4 is used (the molecules and ions found).\n"), std::string::npos);
    }
    fs::remove_all(dir);
  }
}

// ---------------------------------------------------------------------------------------------
// Deuterium

// Ba(OD)2 as the neutron structure gives it (SFAC D) and the same crystal with SFAC H: one
// directive file but for the title's file name and the mass of H_ in SPEC (2H against H). The
// deuterium atoms are typed (H_W2), bonded by the table's O_ H_ pair (or an O_ D_ line) and
// standardised and foreshortened as hydrogens, which the identical positions show.
TEST(Deuterium, IsHydrogenButForItsMass) {
  const std::string deuterated = text_of(kStructures / "meaning" / "baod2.res");
  const std::string hydrogen = replaced(deuterated, "SFAC Ba O D", "SFAC Ba O H");
  ASSERT_NE(hydrogen, deuterated);
  struct Case {
    const char* name;
    const std::string* structure;
    const char* cutoff;
  };
  const Case cases[] = {{"H", &hydrogen, "O_ H_ 1.20\n"}, {"D", &deuterated, "O_ H_ 1.20\n"}, {"D, O_ D_ table", &deuterated, "O_ D_ 1.20\n"}};
  std::vector<std::string> dmains;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch(std::string("deuterium_") + c.name[0] + std::to_string(dmains.size()));
    put(dir / "baod2.res", *c.structure);
    put(dir / "baod2.cutoff", c.cutoff);
    const ProgramRun v = vprocess::run_vestromal(dir, "d\nbaod2.res\n");
    ASSERT_EQ(v.status, 0) << v.output;
    dmains.push_back(v.file("baod2.dmain"));
    EXPECT_NE(dmains.back().find("\nH_W2_1____"), std::string::npos);
    EXPECT_EQ(dmains.back().find("D_"), std::string::npos);
    // The listing gives the atomic number of hydrogen, 1.
    EXPECT_NE(v.file("fort.21").find("       1  H_W2_1____"), std::string::npos);
    fs::remove_all(dir);
  }
  const std::vector<std::string> h = lines_of(dmains[0]);
  for (std::size_t k = 1; k < dmains.size(); ++k) {
    const std::vector<std::string> d = lines_of(dmains[k]);
    ASSERT_EQ(d.size(), h.size());
    std::vector<std::string> differ;
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (h[i] != d[i]) differ.push_back(h[i] + " | " + d[i]);
    }
    ASSERT_EQ(differ.size(), 1u) << ::testing::PrintToString(differ);
    // Atomic masses of 1H-rich hydrogen and of the nuclide 2H (u).
    EXPECT_EQ(differ[0], " H_  0.0    1.007940 |  H_  0.0    2.014102");
  }
}

// A hydroxide whose bond-length table bonds no deuterium stops as a lone hydrogen would, naming
// the atom as the structure file does.
TEST(Deuterium, ADeuteriumBondedToNothingIsRefusedAsAHydrogen) {
  const fs::path dir = scratch("deuterium_alone");
  fs::copy_file(kStructures / "meaning" / "baod2.res", dir / "baod2.res");
  put(dir / "baod2.cutoff", "O_ O_ 1.00\n");
  const ProgramRun v = vprocess::run_vestromal(dir, "d\nbaod2.res\n");
  EXPECT_EQ(v.status, 1);
  EXPECT_NE(v.output.find("set_atom_type: A hydrogen has no bonded neighbour."), std::string::npos) << v.output;
  EXPECT_NE(v.output.find(" The hydrogen is atom D1 of the structure file; the atom nearest to it is O1,"), std::string::npos);
  EXPECT_NE(v.output.find(" Add the pair O_ H_ with a length above that"), std::string::npos);
  fs::remove_all(dir);
}

// Hydrogen of two masses in one crystal: KALMORT takes masses by element code, so SPEC gives the
// code once, with the mass of the more numerous kind (12 D against 4 H), and the screen says so.
TEST(Deuterium, HydrogenOfTwoMassesGetsTheMoreNumerousOne) {
  const fs::path dir = scratch("deuterium_mixed");
  std::string mixed = replaced(text_of(kStructures / "meaning" / "baod2.res"), "SFAC Ba O D", "SFAC Ba O D H");
  ASSERT_NE(mixed.find("\nD1     3"), std::string::npos);
  mixed = replaced(mixed, "\nD1     3", "\nD1     4");
  put(dir / "baod2.res", mixed);
  put(dir / "baod2.cutoff", "O_ H_ 1.20\n");
  const ProgramRun v = vprocess::run_vestromal(dir, "d\nbaod2.res\n");
  ASSERT_EQ(v.status, 0) << v.output;
  const std::string dmain = v.file("baod2.dmain");
  const std::size_t from = dmain.find("\nSPEC\n") + 6;
  std::vector<std::string> species_lines = lines_of(dmain.substr(from, dmain.find("ENDS\n", from) - from));
  std::sort(species_lines.begin(), species_lines.end());
  EXPECT_EQ(species_lines, (std::vector<std::string>{" Ba  0.0  137.327000", " H_  0.0    2.014102", " O_  0.0   15.999400"}));
  EXPECT_NE(v.output.find(" Warning - the cell holds atoms of one element code, H_, with different masses (12 D, 4 H)."),
            std::string::npos)
      << v.output;
  // One mass, no warning, for a crystal of one kind.
  const fs::path plain = scratch("deuterium_one_kind");
  fs::copy_file(kStructures / "meaning" / "baod2.res", plain / "baod2.res");
  put(plain / "baod2.cutoff", "O_ H_ 1.20\n");
  const ProgramRun p = vprocess::run_vestromal(plain, "d\nbaod2.res\n");
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.output.find("different masses"), std::string::npos);
  // Nor for two kinds of one code and one mass: carbon monoxide with one more atom named as a
  // second kind of carbon (Cc).
  const fs::path carbons = scratch("two_kinds_of_carbon");
  std::string co = text_of(kStructures / "co.fdat");
  co = replaced(co, " 12  2  2  0  1  2102200000000", " 12  2  3  0  1  3102200000000");
  co = replaced(co, "O1      6610   6610   6610\n", "O1      6610   6610   6610 Cc1      0   5000      0\n");
  co = replaced(co, "\n 1 1\n", "\n 1 1 0\n");
  ASSERT_NE(co.find(" 12  2  3  0  1  3102200000000"), std::string::npos) << co;
  ASSERT_NE(co.find(" Cc1      0   5000      0\n  1  2 113\n 1 1 0\n"), std::string::npos) << co;
  put(carbons / "co.fdat", co);
  put(carbons / "co.cutoff", "C_ O_ 1.3\n");
  const ProgramRun c = vprocess::run_vestromal(carbons, "d\nco.fdat\n");
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_NE(c.file("co.dmain").find("\n C_  0.0   12.010700\n"), std::string::npos) << c.file("co.dmain");
  EXPECT_EQ(c.output.find("different masses"), std::string::npos) << c.output;
  fs::remove_all(dir);
  fs::remove_all(plain);
  fs::remove_all(carbons);
}

// ---------------------------------------------------------------------------------------------
// Where the files are

// A structure file named with a directory: the model files of their default names (bond table,
// multipoles, axes, potentials) come from beside it, the directive file and fort.20 go to the
// directory the run is in, and nothing is written beside the structure file. KALMORT relaxes
// the crystal there with the symmetry tables; started from another directory it says which file
// it misses and where it looks for it.
TEST(FilesWhereTheDocsSay, ModelFilesBesideTheStructureOutputsInTheRunDirectory) {
  const fs::path top = scratch("structure_path");
  const fs::path data = top / "data";
  const fs::path run = top / "run";
  fs::create_directories(data);
  fs::create_directories(run);
  for (const char* ext : {".res", ".cutoff", ".dma", ".mols"}) {
    fs::copy_file(kStructures / "meaning" / (std::string("nh4cl") + ext), data / (std::string("nh4cl") + ext));
  }
  fs::copy_file(kStructures / "meaning" / "nh4cl.pote", data / "pote.dat");
  std::vector<std::string> given;
  for (const auto& e : fs::directory_iterator(data)) given.push_back(e.path().filename().string());

  const ProgramRun v = vprocess::run_vestromal(run, "d\n../data/nh4cl.res\n");
  ASSERT_EQ(v.status, 0) << v.output;
  EXPECT_TRUE(fs::exists(run / "nh4cl.dmain"));
  EXPECT_TRUE(fs::exists(run / "fort.20"));
  std::vector<std::string> after;
  for (const auto& e : fs::directory_iterator(data)) after.push_back(e.path().filename().string());
  EXPECT_EQ(after.size(), given.size()) << ::testing::PrintToString(after);
  // Every default came from data/, the potentials too: no placeholder.
  for (const char* used : {"../data/nh4cl.cutoff", "../data/nh4cl.dma", "../data/nh4cl.mols", "../data/pote.dat"}) {
    EXPECT_NE(v.output.find(std::string(" Used \n") + used + "\n"), std::string::npos) << used << "\n" << v.output;
  }
  EXPECT_EQ(v.output.find("placeholder"), std::string::npos) << v.output;
  const std::string dmain = v.file("nh4cl.dmain");
  // The pair as pote.dat gives it (A = 2638.028521 eV), not a placeholder.
  EXPECT_NE(dmain.find("\nBUCK  N_W4    N_W4\n     2638.028521 "), std::string::npos);
  // The title names the directive file as written, in the run's directory.
  EXPECT_NE(dmain.find("nh4cl.dmain"), std::string::npos) << dmain.substr(0, 200);
  EXPECT_EQ(dmain.find("../data"), std::string::npos) << dmain.substr(0, 200);

  const ProgramRun k = vprocess::run_in(run, KALMORT_BIN, "nh4cl.dmain");
  EXPECT_EQ(k.status, 0) << vprocess::tail_of(k.output);
  EXPECT_NE(k.output.find("VALID MINIMISATION"), std::string::npos);

  const fs::path elsewhere = top / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(run / "nh4cl.dmain", elsewhere / "nh4cl.dmain");
  const ProgramRun lost = vprocess::run_in(elsewhere, KALMORT_BIN, "nh4cl.dmain");
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.output.find(" Error - unable to read file fort.20 : the file cannot be opened\n"
                             " fort.20 is VESTROMAL's interface file (the structure and its symmetry tables), which SYMM and FDAT\n"
                             " read from the directory KALMORT runs in."),
            std::string::npos)
      << vprocess::tail_of(lost.output);
  fs::remove_all(top);
}

// ---------------------------------------------------------------------------------------------
// Structures that are no crystal

// A SHELX file without atoms, and the form of a relaxed structure file that lost its atoms (an
// empty SFAC), are refused, naming the file; nothing is written for KALMORT.
TEST(StructureWithoutAtoms, IsRefusedNamingTheFile) {
  const std::string files[] = {
      "TITL s\nCELL 0.71073 5.0 6.0 7.0 90 90 90\nLATT 1\nSFAC C\nEND\n",
      "TITL halite.dmain halite\nCELL 1.0    3.9539    3.9539    3.9539   60.0000   60.0000   60.0000\n"
      "ZERR    1 0.0 0.0 0.0 0.0 0.0 0.0\nLATT  -1\nSFAC \nEND\n",
  };
  int n = 0;
  for (const std::string& text : files) {
    const fs::path dir = scratch("no_atoms_" + std::to_string(++n));
    put(dir / "empty.res", text);
    put(dir / "empty.cutoff", "C_ C_ 1.6\n");
    const ProgramRun v = vprocess::run_vestromal(dir, "d\nempty.res\n");
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.output.find(" Error - the structure file empty.res holds no atoms: there is no crystal to build.\n"),
              std::string::npos)
        << v.output;
    EXPECT_FALSE(fs::exists(dir / "empty.dmain"));
    EXPECT_FALSE(fs::exists(dir / "fort.20"));
    fs::remove_all(dir);
  }
}

// Three atoms of a PLAN line on one line span no plane: Ag2[Pd(NH3)2(SO3)2], whose Pd sits on an
// inversion centre between its two trans NH3 ligands, with the PLAN line Pd, N, N'. The message
// names the molecule type, the three atoms and the molecule; three atoms that do span a plane
// (Pd, N and S) give the frame.
TEST(CollinearPlanAtoms, AreNamedAsCollinear) {
  const fs::path dir = scratch("plan_collinear");
  for (const char* ext : {".res", ".cutoff", ".mols"}) {
    fs::copy_file(kStructures / "meaning" / (std::string("agpd") + ext), dir / (std::string("agpd") + ext));
  }
  const ProgramRun v = vprocess::run_vestromal(dir, "d\nagpd.res\n");
  EXPECT_EQ(v.status, 1);
  const std::string message =
      " Error - molecule type   1 of the molecular definition file: the three atoms of its PLAN line,\n"
      " Pd01_1____, N_W4I11___ and N_W4_1____ of molecule   1, are collinear (angle at Pd01_1____ 180.00 degrees):\n"
      " they span no plane, so the PLAN line defines no axis.";
  EXPECT_NE(v.output.find(message), std::string::npos) << v.output;
  EXPECT_EQ(v.output.find("is normal to the plane given"), std::string::npos);

  put(dir / "agpd.mols", replaced(text_of(dir / "agpd.mols"), "1 N_W4_1____ 1", "1 S_01_1____ 1"));
  const ProgramRun plane = vprocess::run_vestromal(dir, "d\nagpd.res\n");
  EXPECT_EQ(plane.status, 0) << plane.output;
  EXPECT_NE(plane.file("fort.21").find("Local axis set for molecule:    1"), std::string::npos);
  fs::remove_all(dir);
}

// ---------------------------------------------------------------------------------------------
// Warnings on the generated cell

// Aspirin without its hydrogen atoms: its carbons keep the bonds of the heavy atoms alone, and
// the screen names one that carries hydrogens. With its hydrogens, nothing is said; neither for
// crystals of carbon without hydrogen that need none (calcite's carbonate, carbon monoxide).
TEST(MissingHydrogen, IsNamedForOrganicMoleculesAlone) {
  const fs::path corpus = kStructures / "corpus";
  const std::string aspirin = text_of(corpus / "aspirin.ins");
  std::string stripped;
  for (const std::string& l : lines_of(aspirin)) {
    const bool hydrogen = l.size() > 1 && l[0] == 'H' && l[1] >= '0' && l[1] <= '9';
    if (!hydrogen) stripped += l + "\n";
  }
  ASSERT_LT(stripped.size(), aspirin.size());
  const char* kWarning = " Warning - the structure holds no hydrogen atom, but its molecules hold carbon atoms that carry\n";
  struct Case {
    const char* name;
    std::string structure;
    std::string cutoff;
    bool warned;
  };
  const Case cases[] = {
      {"aspirin without hydrogens", stripped, text_of(corpus / "aspirin.cutoff"), true},
      {"aspirin", aspirin, text_of(corpus / "aspirin.cutoff"), false},
      {"calcite", text_of(kStructures / "calcite.res"), text_of(kStructures / "calcite.cutoff"), false},
      {"carbon monoxide", text_of(kStructures / "co.res"), "C_ O_ 1.30\n", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch("missing_h_" + std::to_string(++n));
    put(dir / "s.res", c.structure);
    put(dir / "s.cutoff", c.cutoff);
    const ProgramRun v = vprocess::run_vestromal(dir, "d\ns.res\n");
    ASSERT_EQ(v.status, 0) << v.output;
    EXPECT_EQ(v.output.find(kWarning) != std::string::npos, c.warned) << v.output;
    if (c.warned) {
      const std::size_t carbon = v.output.find(" hydrogens: carbon C");
      ASSERT_NE(carbon, std::string::npos);
      EXPECT_NE(v.output.find(" is bonded to ", carbon), std::string::npos);
      EXPECT_NE(v.file("fort.21").find(kWarning), std::string::npos);
    }
    fs::remove_all(dir);
  }
}

// The closest hydrogens of two different molecules of solid ammonia given with the inversion at
// the origin added to P2(1)3: every H standardised to 1.009 Å from its N, the images of N and H
// under the 24 operators (x, y, z and their negatives), two hydrogens in different molecules
// when their operators put the nitrogen on different sites; lattice translations within one
// cell, the cubic cell a = 5.048 Å.
double closest_inverted_ammonia_hydrogens() {
  using V = std::array<double, 3>;
  const double a = 5.048;
  const V n = {0.2107, 0.2107, 0.2107};
  V h = {0.3689, 0.2671, 0.1159};
  double bond = 0.0;
  for (int i = 0; i < 3; ++i) bond += (h[i] - n[i]) * (h[i] - n[i]) * a * a;
  for (int i = 0; i < 3; ++i) h[i] = n[i] + (h[i] - n[i]) * 1.009 / std::sqrt(bond);
  const std::vector<V (*)(const V&)> ops = {
      [](const V& p) { return V{p[0], p[1], p[2]}; },
      [](const V& p) { return V{0.5 - p[0], -p[1], 0.5 + p[2]}; },
      [](const V& p) { return V{-p[0], 0.5 + p[1], 0.5 - p[2]}; },
      [](const V& p) { return V{0.5 + p[0], 0.5 - p[1], -p[2]}; },
      [](const V& p) { return V{p[2], p[0], p[1]}; },
      [](const V& p) { return V{0.5 + p[2], 0.5 - p[0], -p[1]}; },
      [](const V& p) { return V{-p[2], 0.5 + p[0], 0.5 - p[1]}; },
      [](const V& p) { return V{0.5 - p[2], -p[0], 0.5 + p[1]}; },
      [](const V& p) { return V{p[1], p[2], p[0]}; },
      [](const V& p) { return V{-p[1], 0.5 + p[2], 0.5 - p[0]}; },
      [](const V& p) { return V{0.5 - p[1], -p[2], 0.5 + p[0]}; },
      [](const V& p) { return V{0.5 + p[1], 0.5 - p[2], -p[0]}; },
  };
  auto image = [&](std::size_t g, const V& p) {
    const V q = ops[g % 12](p);
    return g < 12 ? q : V{-q[0], -q[1], -q[2]};  // the added inversion after the operator
  };
  auto distance = [&](const V& p, const V& q) {  // nearest lattice image, Å
    double best = 1e9;
    for (int i = -2; i <= 2; ++i) {
      for (int j = -2; j <= 2; ++j) {
        for (int k = -2; k <= 2; ++k) {
          const double dx = (p[0] - q[0] - std::round(p[0] - q[0]) + i) * a, dy = (p[1] - q[1] - std::round(p[1] - q[1]) + j) * a,
                       dz = (p[2] - q[2] - std::round(p[2] - q[2]) + k) * a;
          best = std::min(best, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
      }
    }
    return best;
  };
  double closest = 1e9;
  for (std::size_t g1 = 0; g1 < 24; ++g1) {
    for (std::size_t g2 = 0; g2 < 24; ++g2) {
      if (distance(image(g1, n), image(g2, n)) < 1e-6) continue;  // one molecule
      closest = std::min(closest, distance(image(g1, h), image(g2, h)));
    }
  }
  return closest;
}

// Solid ammonia (P2(1)3, no centre of symmetry; N on the threefold axis) given with LATT 1: the
// added inversion puts a second set of molecules among the first, hydrogens closer than any two
// molecules come, and Z counts 8 for the file's 4. The screen names the overlap, the pair at the
// distance an independent construction of the cell gives, and its likely cause; the Z warning
// names the bond table and LATT/SYMM first. With LATT -1 the cell is the crystal and nothing is
// said.
TEST(OverlappingMolecules, AreNamedWithTheirLikelyCause) {
  const std::string ammonia =
      "TITL ammonia\nCELL 0.71073 5.048 5.048 5.048 90.0 90.0 90.0\nZERR 4 0 0 0 0 0 0\nLATT 1\n"
      "SYMM 1/2-X,-Y,1/2+Z\nSYMM -X,1/2+Y,1/2-Z\nSYMM 1/2+X,1/2-Y,-Z\nSYMM Z,X,Y\nSYMM 1/2+Z,1/2-X,-Y\n"
      "SYMM -Z,1/2+X,1/2-Y\nSYMM 1/2-Z,-X,1/2+Y\nSYMM Y,Z,X\nSYMM -Y,1/2+Z,1/2-X\nSYMM 1/2-Y,-Z,1/2+X\n"
      "SYMM 1/2+Y,1/2-Z,-X\nSFAC N H\nN1 1 0.2107 0.2107 0.2107 11.0 0.02\nH1 2 0.3689 0.2671 0.1159 11.0 0.03\nEND\n";
  for (const char* latt : {"LATT 1", "LATT -1"}) {
    SCOPED_TRACE(latt);
    const bool wrong = std::string(latt) == "LATT 1";
    const fs::path dir = scratch(wrong ? "ammonia_centric" : "ammonia");
    put(dir / "nh3.res", with_line(ammonia, "LATT", latt));
    put(dir / "nh3.cutoff", "N_ H_ 1.20\n");
    const ProgramRun v = vprocess::run_vestromal(dir, "d\nnh3.res\n");
    ASSERT_EQ(v.status, 0) << v.output;
    const std::size_t overlap = v.output.find(" Warning - molecules of the cell overlap: atom H1 of molecule");
    const std::size_t z = v.output.find(" Warning - the structure file gives Z =     4 formula units per cell;\n"
                                        " the molecules and ions found make Z =     8.");
    if (!wrong) {
      EXPECT_EQ(overlap, std::string::npos) << v.output;
      EXPECT_EQ(v.output.find("Warning - the structure file gives Z"), std::string::npos) << v.output;
      fs::remove_all(dir);
      continue;
    }
    ASSERT_NE(overlap, std::string::npos) << v.output;
    const std::size_t are = v.output.find(" are ", overlap);
    ASSERT_NE(are, std::string::npos);
    const double printed = std::stod(v.output.substr(are + 5, 7));
    EXPECT_NEAR(printed, closest_inverted_ammonia_hydrogens(), 6e-4);
    EXPECT_LT(printed, 1.5);
    EXPECT_NE(v.output.find(" Angstrom apart, closer than atoms of two molecules come\n", overlap), std::string::npos) << v.output;
    EXPECT_NE(v.output.find(" The usual cause is a symmetry the crystal has not: a positive LATT (centrosymmetric)", overlap),
              std::string::npos);
    ASSERT_NE(z, std::string::npos) << v.output;
    EXPECT_NE(v.output.find("  - the bond-length table lacks a pair a molecule needs", z), std::string::npos);
    EXPECT_NE(v.output.find("  - LATT or SYMM give a symmetry the crystal has not", z), std::string::npos);
    fs::remove_all(dir);
  }
}

}  // namespace
