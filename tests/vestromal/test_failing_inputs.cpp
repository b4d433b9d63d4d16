// Every fatal message of VESTROMAL on a small failing input, byte for byte where it goes (the
// listing fort.21 or standard output), and the exit status 1 of each such run: one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

// One row of the failure table: the files laid out before the run, the answers given on standard
// input, and the lines the run must end with on the unit named by where. The loop in
// MessagesAndExitStatus turns each row into one call of run_program.
struct Case {
  const char* name;
  // Pairs of file name and full text, handed to Workdir::write_file in the order given before the
  // program starts.
  std::vector<std::pair<std::string, std::string>> files;  // written into the directory
  // Bare names passed to std::remove, so they act on the current directory. A name that is not
  // there makes std::remove return nonzero, and the loop ignores that.
  std::vector<std::string> removed;                         // removed from the directory
  // The whole of standard input for the run. The rows that run out of answers rely on it ending
  // just where the program next wants to read.
  std::string stdin_text;
  // When not empty, the file is read back with Workdir::read_file after the run, as "fort.21" or
  // "fort.23"; empty selects the captured screen.
  std::string where;                                        // "" standard output, else a file
  // Joined with a newline after each entry and compared with the end of the chosen text. A leading
  // "" asks for the message to begin a line and a trailing "" for a blank line after it: {"", "
  // Error - x", ""} must match the last bytes "\n Error - x\n\n".
  std::vector<std::string> tail;                            // the last lines written there
  // When true, the loop replaces test_run().stages with a default LaterStages before the run.
  bool whole_run = false;  // the program's own stages (else stand-ins after the dialogue)
};

// A cubic cell of 10 Å without symmetry (LATT -1), ready for SFAC and atom lines.
const std::string kP1 = "TITL t\nCELL 0.7 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\n";

// One water molecule: Williams types O_W2, H_Wa.
const std::string kWater = kP1 + "SFAC O H\nO1 1 0.2 0.2 0.2\nH1 2 0.296 0.2 0.2\nH2 2 0.176 0.293 0.2\nEND\n";
// O_ and H_ bond up to 1.2 Å. H1 lies 0.096 of the 10 Å edge (0.96 Å) from O1. H2 lies 0.24 Å back
// along x and 0.93 Å along y, about 0.96 Å away. Both bond, while the two hydrogens, about 1.52 Å
// apart, have no pair in the table.
const std::string kWaterBonds = "O_ H_ 1.2\n";
// The first seven characters are "MOLS 1\n", which substr(7) strips so a row can announce another
// number of molecule types, as MOLS 41 and MOLS 2 do. The trailing integers are the bond counts
// that the axis rows vary to 1x, 2 and 501.
const std::string kWaterAxes = "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\n";
// One site per atom at rank 0 with a single charge; −0.8 + 0.4 + 0.4 leaves the molecule neutral.
// The labels are the type names of kWaterAxes, which the polarisability rows check site by site.
const std::string kWaterSites =
    "O_W2_1____ 0.0 0.0 0.0 Rank 0\n -0.8\nH_Wa_1____ 0.0 0.0 0.0 Rank 0\n 0.4\nH_Wa_2____ 0.0 0.0 0.0 Rank 0\n 0.4\n";
const std::string kCarbonBonds = "C_ C_ 1.6\nC_ H_ 1.2\n";
// One Buckingham block for the O_W2 pair, without its ENDS, so a row can append ENDS, an ANIS
// block or a second kind of potential after it.
const std::string kBuck = "BUCK O_W2 O_W2\n 1000.0 0.3 10.0 0.0 15.0\n";

// 201 potentials, each for a pair of types of its own.
std::string two_hundred_and_one_pairs() {
  std::string s;
  for (int k = 100; k <= 300; ++k) s += "BUCK O_W2 X" + std::to_string(k) + "\n 1000.0 0.3 10.0 0.0 15.0\nENDS\n";
  return s;
}

// 10001 multipole sites, each of a label of its own.
std::string ten_thousand_and_one_sites() {
  std::string s;
  // Two lines per site, labelled X1 to X10001, one more than the 10000 sites quoted in the
  // expected message.
  for (int k = 1; k <= 10001; ++k) s += "X" + std::to_string(k) + " 0.0 0.0 0.0 Rank 0\n 0.0\n";
  return s;
}

// Answers of an interactive run that keeps the structure as read.
const std::string kAsRead = "i\ns.res\n4.0\nN\nN\nW\nN\n0\nN\nN\nN\n";

// Concatenates n copies of text; an n of zero or below gives the empty string.
std::string repeated(const std::string& text, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += text;
  return out;
}

// 2501 carbon atoms, one more than an asymmetric unit may hold.
std::string too_many_atoms() {
  std::string s = kP1 + "SFAC C\n";
  // The x coordinate k/3000, written by to_string with six decimals, steps by 0.000333 from
  // 0.000333 to 0.833667 at k = 2501. No two atoms share a site, so only the count, one above the
  // 2500 quoted, is at fault.
  for (int k = 1; k <= 2501; ++k) s += "C" + std::to_string(k) + " 1 " + std::to_string(k / 3000.0) + " 0.1 0.1\n";
  return s + "END\n";
}

// The identity and 48 distinct operators (translations along z by k/97).
std::string too_many_operators() {
  std::string s = kP1;
  // With denominator 97 and k below 97, the 48 translations stay distinct and none equals the
  // identity. The file therefore holds 49 operators against the 48 quoted.
  for (int k = 1; k <= 48; ++k) s += "SYMM X, Y, Z+" + std::to_string(k) + "/97\n";
  return s + "SFAC C\nC1 1 0.1 0.1 0.1\nEND\n";
}

// 1251 atoms on general positions of Pmmm: 10008 cell atoms.
std::string ten_thousand_and_eight() {
  // LATT 1 makes the lattice centrosymmetric and primitive in SHELX terms. The three SYMM records,
  // the identity and their inverses then give eight operators, and 1251 × 8 = 10008 cell atoms.
  std::string s = "TITL t\nCELL 0.7 100 100 100 90 90 90\nZERR 8 0 0 0 0 0 0\nLATT 1\n"
                  "SYMM -X, -Y, Z\nSYMM -X, Y, -Z\nSYMM X, -Y, -Z\nSFAC C\n";
  char line[100];
  for (int k = 0; k < 1251; ++k) {
    // Atoms sit on a 37 × 37 grid in x and y, from 0.01 to about 0.448. k/1369 is 0 for every k
    // below 1251, so z stays 0.01. No coordinate is 0 or 0.5, so each atom keeps eight distinct
    // images. For example, k = 40 gives x = 0.01 + 0.45·3/37 ≈ 0.04649 and y ≈ 0.02216.
    std::snprintf(line, sizeof line, "C%d 1 %.5f %.5f %.5f\n", k + 1, 0.01 + 0.45 * (k % 37) / 37.0,
                  0.01 + 0.45 * (k / 37 % 37) / 37.0, 0.01 + 0.45 * (k / 1369) / 2.0);
    s += line;
  }
  return s + "END\n";
}

// Alpha-CO as an FDAT entry (P2₁3), its space-group symbol starting with another letter.
std::string co_fdat_with_centring(char letter) {
  // Opened in binary mode, so the entry's bytes, line ends included, reach the row without newline
  // translation.
  std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "structures" / "co.fdat", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  // Only the first occurrence of "P2(1)3" is touched, and only its leading letter. 'P' returns the
  // entry as stored, 'Q' gives a centring letter the reader does not know, and 'I' one that
  // disagrees with the entry's operators. Without the symbol, the text comes back unchanged.
  const std::size_t k = s.find("P2(1)3");
  if (k != std::string::npos) s[k] = letter;
  return s;
}
// The same entry with the first field of its cell record (the edge a, five decimals) replaced.
std::string co_fdat_with_edge_a(const std::string& field) {
  // Starts from the entry as stored and overwrites the six characters that follow the first
  // newline.
  std::string s = co_fdat_with_centring('P');
  const std::size_t record = s.find('\n') + 1;
  // The field holds the edge with five implied decimals, so "-56400" reads as −0.56400 Å, printed
  // −0.5640 in the expected message, and "     0" as 0.0000. Any replacement other than six
  // characters long would shift the record's later columns.
  s.replace(record, 6, field);
  return s;
}
const std::string kCoAnswers = "co.fdat\ncutoff\n4.0\nN\nY\nW\nY\n0\nN\nN\nN\n";

// 41 water molecules in one cell of edge 40 Å.
std::string forty_one_waters() {
  // The cubic cell has a 40 Å edge and no symmetry, and ZERR gives Z = 41, one per molecule.
  std::string s = "TITL t\nCELL 0.7 40 40 40 90 90 90\nZERR 41 0 0 0 0 0 0\nLATT -1\nSFAC O H\n";
  char line[200];
  for (int k = 0; k < 41; ++k) {
    // Molecule k sits at x = 0.05 + 0.25·(k/12), y = 0.05 + 0.25·(k/3 mod 4), z = 0.05 + 0.3·(k
    // mod 3); for example, k = 40 gives (0.80, 0.30, 0.35). Any two molecules differ by at least
    // 10 Å along some axis, far beyond the 1.2 Å O–H bond.
    const double x = 0.05 + 0.25 * (k / 12), y = 0.05 + 0.25 * (k / 3 % 4), z = 0.05 + 0.3 * (k % 3);
    std::snprintf(line, sizeof line, "O%d 1 %.5f %.5f %.5f\nH%da 2 %.5f %.5f %.5f\nH%db 2 %.5f %.5f %.5f\n", k + 1, x, y, z,
                  k + 1, x + 0.024, y, z, k + 1, x - 0.006, y + 0.02325, z);
    s += line;
  }
  return s + "END\n";
}

// 59 chains of 17 carbon atoms: 1003 atoms in 59 molecules.
std::string thousand_atoms() {
  // The cubic cell has a 100 Å edge and no symmetry, and ZERR gives 59 formula units, one per
  // chain.
  std::string s = "TITL t\nCELL 0.7 100 100 100 90 90 90\nZERR 59 0 0 0 0 0 0\nLATT -1\nSFAC C\n";
  char line[100];
  int k = 0;
  for (int m = 0; m < 59; ++m) {
    for (int a = 0; a < 17; ++a) {
      // Atom a of chain m lies 0.015 of the edge, 1.5 Å, past atom a−1 along x, inside the 1.6 Å
      // C_ C_ bond of the row, so each chain is one molecule. A chain spans 24 Å and the next
      // begins 6 Å on. Rows in y are 20 Å apart, and in z (m/15, up to 3) 25 Å. That makes 59 × 17
      // = 1003 atoms, four above the 999 quoted.
      std::snprintf(line, sizeof line, "C%d 1 %.4f %.4f %.4f\n", ++k, 0.02 + 0.3 * (m % 3) + 0.015 * a,
                    0.05 + 0.2 * (m / 3 % 5), 0.05 + 0.25 * (m / 15));
      s += line;
    }
  }
  return s + "END\n";
}

// Each row runs the program once in a Workdir named "failing". The loop then checks the exit
// status, the tail of the named unit, that both screen and listing end with the message, and that
// no output files remain.
TEST(FailingInputs, MessagesAndExitStatus) {
  const std::string interactive = "i\ns.res\n";
  const Case cases[] = {
      {"no file name", {}, {}, "i\n\n", "", {"", " Error - no input file name given", ""}},
      {"name of blanks only", {}, {}, "i\n   \t \n", "", {"", " Error - no input file name given", ""}},
      {"structure file missing", {}, {}, "i\nnosuch.res\n", "", {"", " Error - input file", "nosuch.res",
                                                                  " does not exist", ""}},
      {"structure file empty", {{"e.res", ""}}, {}, "i\ne.res\n", "",
       {"", " Error - unable to read file e.res : end of file after 0 records", ""}},
      {"no default bond table", {}, {"cutoff"}, "d\ns.res\n", "",
       {" Error - file name with standard bond lengths must be", "s.cutoff", " or", "cutoff", ""}},
      {"bond table missing", {}, {"cutoff"}, interactive + "missing.cut\n", "",
       {"File name with standard maximum covalent bond lengths ?", " Error - input file for standard bond lengths",
        "missing.cut", " does not exist"}},
      {"batch bond table missing", {{"fort.22", "s.res\nmissing.cut\n"}}, {}, "x\n", "fort.23",
       {"File name with standard maximum covalent bond lengths ?", " Error - input file for standard bond lengths",
        "missing.cut", " does not exist"}},
      {"standard input empty", {}, {}, "", "", {" TYPE I FOR INTERACTIVE MODE", "",
                                                " Error - unable to read file standard input : end of file", ""}},
      {"standard input ends at the contact distance", {}, {}, interactive, "",
       {"Maximum required inter-molecular contact?", "",
        " Error - unable to read file standard input : end of file", ""}},
      {"command file missing", {}, {}, "x\n", "", {"", " Error - unable to read file fort.22 : the file cannot be opened", ""}},
      {"command file ends at the contact distance", {{"fort.22", "s.res\ncutoff\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"command file ends at a character answer", {{"fort.22", "s.res\ncutoff\n4.0\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"command file ends at the subgroup number", {{"fort.22", "s.res\ncutoff\n4.0\nN\nY\nY\nY\n\n"}}, {}, "x\n", "",
       {"", " Error - unable to read file fort.22 : end of file", ""}},
      {"integer answer not a number", {}, {}, interactive + "4\nN\ny\nw\ny\nabc\n", "",
       {"Input zero for no symmetry subgroup or n to remove representation n", "",
        " Error - unable to read file standard input : Bad integer for item 1 in list input, on line 8", ""}},
      {"bond-centre number not a number", {}, {}, interactive + "4\nY\n1.5\n", "",
       {"", " Error - unable to read file standard input : Bad integer for item 1 in list input, on line 5", ""}},
      // A number that cannot be read is named as typed, with where it stands.
      {"contact distance not a number", {}, {}, interactive + "x12\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read: x12",
        " In standard input, line 3: a number here is digits with an optional sign and at most one decimal point (no exponent)", ""}},
      {"bond length not a number", {{"cutoff", "C C 1.6\nC H abc\n"}}, {}, "d\ns.res\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read: abc", " In cutoff, line 2: a number here is digits with an optional sign and at most one decimal point (no exponent)", ""}},
      {"finish instead of another custom file name", {}, {}, interactive + "4\nN\ny\nc\nnope\nx\nf\n", "",
       {"File name for custom file", "This file does not exist", "Do you want to finish or try again (f/r)?",
        "Do you want to finish or try again (f/r)?"}},
      // The structure file.
      {"disordered atoms",
       {{"s.res", kP1 + "SFAC C\nC1 1 0.1 0.1 0.1\nPART 1\nC2a 1 0.3 0.3 0.3\nPART 2\nC2b 1 0.32 0.3 0.3\nPART 0\nEND\n"}},
       {}, kAsRead, "fort.21",
       {"", " Error - disordered atoms (PART not 0):", " C2a     C2b    ", " Keep one component of the disorder and run again", ""},
       true},
      {"Z below 0", {{"s.res", "TITL t\nCELL 0.7 10 10 10 90 90 90\nZERR -1 0 0 0 0 0 0\nLATT -1\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}},
       {}, kAsRead, "fort.21",
       {"", " Error - ZERR, line 3 of s.res, gives Z = -1 formula units per cell.",
        " Z must lie in 1 to 999, or be 0 where it is not known (VESTROMAL then counts it): correct it and run again.", ""},
       true},
      {"Z beyond the interface file's field",
       {{"s.res", "TITL t\n\nCELL 0.7 10 10 10 90 90 90\nZERR 1000.0 0 0 0 0 0 0\nLATT -1\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}},
       {}, kAsRead, "fort.21",
       {"", " Error - ZERR, line 4 of s.res, gives Z = 1000 formula units per cell.",
        " Z must lie in 1 to 999, or be 0 where it is not known (VESTROMAL then counts it): correct it and run again.", ""},
       true},
      {"SFAC number beyond the list", {{"s.res", kP1 + "SFAC C\nC1 3 0.1 0.1 0.1\nEND\n"}}, {}, kAsRead, "fort.21",
       {"", " Error - SFAC number    3 of atom C1      is not between 1 and   1", ""}, true},
      {"letter in a symmetry operator", {{"s.res", kP1 + "SYMM X, Y, Q\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}}, {}, kAsRead,
       "fort.21", {"", " Error - Invalid character on SHELX SYMM record"}, true},
      {"zero denominator in a symmetry operator", {{"s.res", kP1 + "SYMM X, Y, 1/0+Z\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}}, {},
       kAsRead, "fort.21", {"", " Error - Invalid SHELX SYMM record"}, true},
      {"continuation without a leading blank", {{"s.res", kP1 + "SFAC C\nC1 1 0.1 0.1 =\n0.1\nEND\n"}}, {}, kAsRead, "fort.21",
       {"", " SHELX data file format error", " Continuation lines must begin with space", ""}, true},
      {"two atoms of one name", {{"s.res", kP1 + "SFAC C\nC1 1 0.1 0.1 0.1\nC1 1 0.3 0.3 0.3\nEND\n"}}, {}, kAsRead, "fort.21",
       {"", " Error - two atoms of the structure file are named C1     ", ""}, true},
      {"unknown element", {{"s.res", kP1 + "SFAC Qq\nC1 1 0.1 0.1 0.1\nEND\n"}}, {}, kAsRead, "fort.21",
       {"       2        Qq", "ATOM_LIBRARY: Element name: ", "", "        Qq", "", " not known. Exiting."}, true},
      {"include file missing", {{"s.res", kP1 + "+nosuch.inc\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}}, {}, kAsRead, "fort.21",
       {"", "  Error opening file ", "nosuch.inc" + std::string(70, ' ')}, true},
      {"more atoms than an asymmetric unit holds", {{"s.res", too_many_atoms()}}, {}, kAsRead, "fort.21",
       {"", " Error - the SHELX file holds more atoms than VESTROMAL takes ( 2500)", ""}, true},
      {"more operators than a point group holds", {{"s.res", too_many_operators()}}, {}, kAsRead, "fort.21",
       {"", " Error - the SHELX file holds more symmetry operators than VESTROMAL takes (   48)", ""}, true},
      {"cell of no volume", {{"s.res", "TITL t\nCELL 0.7 10 10 10 90 90 0\nLATT -1\nSFAC C\nC1 1 0.1 0.1 0.1\nEND\n"}}, {},
       kAsRead, "fort.21",
       {"", " Error - s.res, line 2 (CELL): the cell angles alpha, beta, gamma = 90.0000 90.0000 0.0000 degrees",
        " make no cell: each lies between 0 and 180 degrees and is less than the sum of the other two,",
        " and the three sum to less than 360.",
        " Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.", ""},
       true},
      {"instruction longer than the record buffer",
       {{"s.res", kP1 + "SFAC C\nC1 1 0.1 0.1 0.1 " + repeated("11.0 =\n ", 400) + "11.0\nEND\n"}}, {}, kAsRead, "fort.21",
       {"", " Error - SHELX record plus continuation", " records too long", ""}, true},
      {"FDAT centring letter unknown", {{"fort.22", kCoAnswers}, {"cutoff", "C_ O_ 1.6\n"}}, {}, co_fdat_with_centring('Q'),
       "fort.21", {"", " unreckognised lattice centering type in FDAT file", ""}, true},
      {"FDAT cell edge of zero", {{"fort.22", kCoAnswers}, {"cutoff", "C_ O_ 1.6\n"}}, {}, co_fdat_with_edge_a("     0"),
       "fort.21",
       {"", " Error - standard input, line 2 (the cell record): the cell edge a is 0.0000 Angstrom; a cell edge is a positive"
        " length.",
        " Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.", ""},
       true},
      {"FDAT negative cell edge", {{"fort.22", kCoAnswers}, {"cutoff", "C_ O_ 1.6\n"}}, {}, co_fdat_with_edge_a("-56400"),
       "fort.21",
       {"", " Error - standard input, line 2 (the cell record): the cell edge a is -0.5640 Angstrom; a cell edge is a positive"
        " length.",
        " Give the cell constants a b c alpha beta gamma (Angstrom, degrees) of the structure.", ""},
       true},
      {"FDAT centring against its operators", {{"fort.22", kCoAnswers}, {"cutoff", "C_ O_ 1.6\n"}}, {},
       co_fdat_with_centring('I'), "fort.21", {"", " Error - inconsistent FDAT centering data", ""}, true},
      // The cell, bonds and types.
      {"two atoms on one site", {{"s.res", kP1 + "SFAC C N\nC1 1 0.1 0.1 0.1\nN1 2 0.1 0.1 0.1\nEND\n"}}, {}, kAsRead,
       "fort.21", {"", " EXECUTION TERMINATING BECAUSE OF ABOVE ERRORS", ""}, true},
      {"cell of more than 10000 atoms", {{"s.res", ten_thousand_and_eight()}, {"cutoff", kCarbonBonds}}, {}, kAsRead, "fort.21",
       {"", " ERROR - TO0 MANY BASIS ATOMS GENERATED", ""}, true},
      {"hydrogen without a neighbour",
       {{"s.res", kP1 + "SFAC C H\nC1 1 0.1 0.1 0.1\nH1 2 0.5 0.5 0.5\nEND\n"}, {"cutoff", "C_ C_ 1.6\n"}}, {}, kAsRead,
       "fort.21",
       {"set_atom_type: A hydrogen has no bonded neighbour. Exiting.", "Name:H_  _1____ Neighbours:       0",
        // In the structure file's names: C1 lies 0.4 of the 10 Å cube's diagonal away.
        " The hydrogen is atom H1 of the structure file; the atom nearest to it is C1,   6.9282 Angstrom away.",
        " Add the pair C_ H_ with a length above that to the bond-length table (or remove the hydrogen).", ""},
       true},
      {"hydrogen beyond the length the table gives its pair",
       {{"s.res", kP1 + "SFAC C H\nC1 1 0.1 0.1 0.1\nH1 2 0.23 0.1 0.1\nEND\n"}, {"cutoff", kCarbonBonds}}, {}, kAsRead,
       "fort.21",
       {"set_atom_type: A hydrogen has no bonded neighbour. Exiting.", "Name:H_  _1____ Neighbours:       0",
        // 0.13 of the 10 Å edge from C1, beyond the 1.2 Å of line 2 of the table.
        " The hydrogen is atom H1 of the structure file; the atom nearest to it is C1,   1.3000 Angstrom away.",
        " The bond-length table gives the pair C_ H_ (line 2) the length  1.2000 Angstrom: lengthen it above  1.3000"
        " (or remove the hydrogen).",
        ""},
       true},
      {"hydrogen between two carbons",
       {{"s.res", kP1 + "SFAC C H\nC1 1 0.1 0.1 0.1\nC2 1 0.3 0.1 0.1\nH1 2 0.2 0.1 0.1\nEND\n"}, {"cutoff", kCarbonBonds}},
       {}, kAsRead, "fort.21",
       {"set_atom_type: A hydrogen cannot be connected to ", " more than one atom. Exiting.",
        "Name:H_  _1____ Neighbours:       2 Labels: C_01_1____ C_01_2____",
        " The hydrogen is atom H1 of the structure file, bonded to C1 (C_) and C2 (C_).",
        " Shorten the bond-length table's lengths for these pairs until it bonds to one atom only.", ""},
       true},
      {"custom file shorter than the asymmetric unit", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"c.txt", "O1 Ow\nH1 Hw\n"}},
       {}, "i\ns.res\n4.0\nN\nN\nC\nc.txt\n", "fort.21",
       {"", " end of file reading custom potential file, expected to read        3", " number in file is        2", ""},
       true},
      {"more atoms than the interface file takes", {{"s.res", thousand_atoms()}, {"cutoff", "C_ C_ 1.6\n"}}, {}, "d\ns.res\n", "fort.21",
       {"", " Error - the interface file takes at most 999 inequivalent atoms; this structure has  1003", ""}, true},
      // The molecular definition and paste files.
      {"unknown keyword among the axes", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nQQQQ\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", "ERROR: Unidentified keyword whilst processing molecular axes. Keyword read: QQQQ", "", " Program Terminating", ""},
       true},
      {"axis bond count not an integer",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"s.mols", "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1x\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Error - Invalid format for I variable. Read: 1x", " In s.mols, line 2: an integer here is digits with an optional sign", ""}, true},
      {"more molecule types than the table holds",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", "MOLS 41\n" + kWaterAxes.substr(7) + "ENDS\n"}}, {}, "d\ns.res\n",
       "fort.21", {"", " Error - molecular definition file holds more molecule types than VESTROMAL takes (   40)", ""}, true},
      {"unknown damping keyword", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DAMX 1.0\nENDS\n"}}, {},
       "d\ns.res\n", "fort.21",
       {"", "ERROR: Unidentified damping keyword whilst processing molecular axes. Keyword read: DAMX", "",
        " Program Terminating", ""},
       true},
      {"fewer molecule types than announced", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", "MOLS 2\n" + kWaterAxes.substr(7)}},
       {}, "d\ns.res\n", "fort.21", {"", " Error in axes file, read        1 axes, expected to read        2", ""}, true},
      {"empty definition file", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", ""}}, {}, "d\ns.res\n", "fort.21",
       {"", " end of file reading molecular axes file, program terminating"}, true},
      {"unknown axis kind", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", "MOLS 1\nX LINX O_W2_1____ H_Wa_1____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", "ERROR: Unidentified keyword whilst processing molecular axes. Keyword read: LINX", "", " Program Terminating", ""},
       true},
      {"axis atoms further apart than stated",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"s.mols", "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 2\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Error - axes input are not consistent with structure", " Found neighbour        1 expected        2"}, true},
      {"axis bond count beyond the search",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"s.mols", "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 501\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21", {"", " Error - nth neighbour for axes too large", ""}, true},
      {"axis along the normal of the plane",
       {{"s.res", kP1 + "SFAC C H\nC1 1 0.5 0.5 0.5\nH1 2 0.5 0.5 0.6\nH2 2 0.5 0.5 0.4\nH3 2 0.6 0.5 0.5\n"
                        "H4 2 0.5 0.6 0.5\nEND\n"},
        {"cutoff", "C_ H_ 1.2\n"},
        {"s.mols", "MOLS 1\nX LINE C_W4_1____ H_W1_1____ 1\nY PLAN C_W4_1____ H_W1_3____ 1 H_W1_4____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"ERROR - The axis given, in MOLX directive, is normal to the plane given,", " so molecular axes cannot be defined."},
       true},
      {"anisotropic site given twice",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"s.mols", kWaterAxes + "ANIS\n" + repeated("O_W2_1____\n" + kWaterAxes.substr(7), 2) + "ENDS\n"}},
       {}, "d\ns.res\n", "fort.21", {"", " Error - Duplicate anisotropic short range axesO_W2_1____      ", ""}, true},
      {"unknown anisotropic axis letter",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"s.mols", kWaterAxes + "ANIS\nO_W2_1____\nQ LINE O_W2_1____ H_Wa_1____ 1\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", "ERROR: Unidentified keyword whilst processing anisotropic short range potentials. Keyword read: Q", "",
        " Program Terminating", ""},
       true},
      {"anisotropic site without its axis lines",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "ANIS\nO_W2_1____\n"}}, {}, "d\ns.res\n", "fort.21",
       {"", " end of file reading molecular axes file, program terminating"}, true},
      {"paste file ends before its atoms",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "ENDS\n"}, {"s.paste", "title\n1 3\na\nb\nc\nd\ne\n"}},
       {}, "d\ns.res\n", "", {"", " Error - unable to read file s.paste : end of file after 0 records", ""}, true},
      {"pasted atoms missing the first atom of a molecule",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "ENDS\n"},
        {"s.paste", "title\n1 1\na\nb\nc\nd\ne\n   1 H_Wa_1____     0.000000     0.000000     0.000000\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Error - Paste file labels incorrect", " First atom in molecule has no paste atom but another atom does", ""},
       true},
      // The multipole, polarisability and potential files.
      {"more multipole sites than the table holds",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.dma", ten_thousand_and_one_sites()}}, {},
       "d\ns.res\n", "fort.21", {"", " Error - multipole file holds more sites than VESTROMAL takes (10000)", ""}, true},
      {"polarisability file missing",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DIND 1.0\nENDS\n"}, {"s.dma", kWaterSites}}, {},
       "d\ns.res\n", "",
       {"", " Atomic Polarizabilities file must have same name as", " Charges file with .pol appended",
        " (the molecular definition file asks for induction damping, DIND): there is no file s.dma.pol", ""},
       true},
      {"polarisability label not the multipole label",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DIND 1.0\nENDS\n"}, {"s.dma", kWaterSites},
        {"s.dma.pol", "1 O_W2_1____ 0.0 0.0 0.0 Rank 0\n2 H_Wa_2____ 0.0 0.0 0.0 Rank 0\n"}},
       {}, "d\ns.res\n", "",
       {"Error: pol atom label        2 is not consistent with dma label.",
        " Polarisability file s.dma.pol, line 2: site 2 is H_Wa_2____, but site 2 of the multipole file s.dma is H_Wa_1____.",
        " The polarisability file gives the multipole file's sites, in the same order and with the same labels.", ""},
       true},
      {"polarisability value not a number",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DIND 1.0\nENDS\n"}, {"s.dma", kWaterSites},
        {"s.dma.pol", "1 O_W2_1____ 0.0 0.0 0.0 Rank 1\n 1.0 abc\n"}},
       {}, "d\ns.res\n", "",
       {"",
        " Error - polarisability file s.dma.pol, line 2 should hold values of the dipole block of site O_W2_1____ (rank 1),"
        " but holds a word that is no number (Bad real number in item 2 of list input):",
        "  1.0 abc", " A line of values holds numbers only.", ""},
       true},
      // A damping written as a point alone, no number (read as 0 it would switch the damping off).
      {"damping written as a point", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DIND .\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read: .",
        " In s.mols, line 4: a number here is digits with an optional sign and at most one decimal point (no exponent)", ""},
       true},
      {"damping for more than 40 molecules",
       {{"s.res", forty_one_waters()}, {"cutoff", kWaterBonds}, {"s.mols", kWaterAxes + "DIND 1.0\nENDS\n"}, {"s.dma", kWaterSites},
        {"s.dma.pol", "1 O_W2_1____ 0.0 0.0 0.0 Rank 0\n2 H_Wa_1____ 0.0 0.0 0.0 Rank 0\n3 H_Wa_2____ 0.0 0.0 0.0 Rank 0\n"}},
       {}, "d\ns.res\n", "fort.21", {"", " Error - DIND and DDMP take at most 40 molecules; this cell has    41", ""}, true},
      {"two kinds of potential",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"pote.dat", kBuck + "ENDS\nDBUC O_W2 H_Wa\n 1 2 3 4 5 6 7\nENDS\n"}}, {},
       "d\ns.res\n", "fort.21",
       {"", "ERROR: Cannot mix potential types", " pote.dat, line 4: DBUC after the BUCK blocks begun on line 1",
        " All blocks of a potential file are of one kind.", ""},
       true},
      {"potential of another form", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"pote.dat", "LENN O_W2 O_W2\n 1 2\nENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Potential input file format error", " pote.dat, line 1: expected BUCK or DBUC and two type labels, found \"LENN\"",
        " A block is: BUCK or DBUC (in capitals) and two type labels; a line of values; ENDS. \"!\" starts a comment.", ""},
       true},
      {"too many potentials", {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"pote.dat", two_hundred_and_one_pairs()}}, {},
       "d\ns.res\n", "fort.21",
       {"", " Error - too many potentials in input file", " pote.dat, line 601: potential 201; VESTROMAL takes 200", ""}, true},
      {"sixth anisotropic term",
       {{"s.res", kWater}, {"cutoff", kWaterBonds},
        {"pote.dat", kBuck + "ANIS O_W2 O_W2\n" + repeated(" 0 0 1 0 1 0.01\n", 6) + "ENDS\n"}},
       {}, "d\ns.res\n", "fort.21",
       {"", " Error - potential file holds more anisotropic terms per potential than VESTROMAL takes (    5)", ""}, true},
      // A letter typed where a number is expected and a disordered structure (and a CIF given as
      // the structure, below): each stopped with its message in fort.21 alone.
      {"letter typed for the contact distance", {}, {}, "i\ns.res\nabc\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read: abc", " In standard input, line 3: a number here is digits with an optional sign and at most one decimal point (no exponent)", ""}},
      {"a disordered structure", {{"s.res", kP1 + "SFAC C\nC1 1 0.1 0.1 0.1\nPART 1\nC2 1 0.2 0.2 0.2 21\nPART 2\n"
                                                "C3 1 0.2 0.25 0.2 -21\nPART 0\nEND\n"}},
       {}, kAsRead, "fort.21",
       {"", " Error - disordered atoms (PART not 0):", " C2      C3     ", " Keep one component of the disorder and run again", ""},
       true},
      {"potential value not a number",
       {{"s.res", kWater}, {"cutoff", kWaterBonds}, {"pote.dat", "BUCK O_W2 O_W2\n 1000.0 0.3 abc 0.0 15.0\nENDS\n"}}, {},
       "d\ns.res\n", "fort.21",
       {"", " Error - Invalid format for F variable. Read: abc", " In pote.dat, line 2: a number here is digits with an optional sign and at most one decimal point (no exponent)", ""}, true},
  };
  for (const Case& c : cases) {
    // Attaches the row's name to every failure reported in this iteration, so one failing row is
    // told apart from the others.
    SCOPED_TRACE(c.name);
    Workdir dir("failing");
    // Rows that exercise the program's own stages install a default LaterStages before writing
    // their files.
    if (c.whole_run) test_run().stages = LaterStages{};
    for (const auto& [file, text] : c.files) dir.write_file(file, text);
    for (const auto& file : c.removed) std::remove(file.c_str());
    // Runs the program on the row's answers; the exit status and the captured screen come back in
    // the Outcome.
    Outcome result = run_program(c.stdin_text);
    EXPECT_EQ(result.status, 1);
    // Picks the unit named by where: the captured screen when it is empty, else that file in the
    // work directory as the run left it.
    const std::string text = c.where.empty() ? result.out : dir.read_file(c.where);
    std::string tail;
    // For example, {"", " Error - no input file name given", ""} becomes "\n Error - no input file
    // name given\n\n".
    for (const std::string& line : c.tail) tail += line + "\n";
    // A case that fails reports and lets the remaining cases run (no ASSERT inside the loop).
    if (text.size() < tail.size()) {
      ADD_FAILURE() << "shorter than the expected message:\n" << text;
      continue;
    }
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Whatever unit the message belongs on, the screen (standard output) and the listing end
    // with it as well, in every run mode: nobody has to look into fort.21 to learn why a run
    // stopped, and the listing keeps the whole record. The question or banner before an error
    // stays on its own unit: from the error line on, the message is compared there.
    std::size_t first_message_line = c.tail.size();  // no error line: nothing to compare
    // Only "Error" and "ERROR" count, so rows whose tail says "error" in lower case or neither
    // word leave first_message_line at the end, and the check below compares an empty message.
    // Such rows include the continuation-line, potential-format, atom-library and hydrogen rows.
    // In the bond-table rows the question is entry 0 and the message starts at entry 1, so the
    // question need appear only on where's unit.
    for (std::size_t k = 0; k < c.tail.size(); ++k) {
      if (c.tail[k].find("Error") != std::string::npos || c.tail[k].find("ERROR") != std::string::npos) {
        first_message_line = k;
        break;
      }
    }
    std::string message;
    // Lines before the error line, whether blank or a question, are left out. The message thus
    // begins at the error text itself instead of demanding the newline in front of it.
    for (std::size_t k = first_message_line; k < c.tail.size(); ++k) message += c.tail[k] + "\n";
    // fort.21 is read for every row, including those whose where is the screen, so each row
    // expects the message at the end of both.
    for (const auto& [name, other] : {std::pair<const char*, std::string>{"screen", result.out},
                                      std::pair<const char*, std::string>{"listing", dir.read_file("fort.21")}}) {
      // The same guard against an unsigned wrap and a throwing substr as above, reported with the
      // unit's name.
      if (other.size() < message.size()) {
        ADD_FAILURE() << name << " shorter than the message:\n" << other;
        continue;
      }
      EXPECT_EQ(other.substr(other.size() - message.size()), message) << name;
    }
    // A run that failed leaves no directive file and no interface file, not even the part
    // written before the error (an error in the potential file comes when the directive file is
    // half written).
    EXPECT_FALSE(fortio::file_exists("s.dmain"));
    EXPECT_FALSE(fortio::file_exists("fort.20"));
  }
}

// A CIF given as the structure file: its first character "#" makes it an FDAT file, whose
// first record it cannot be. The reason reaches the screen and the listing.
TEST(FailingInputs, ACifGivenAsTheStructureIsRefusedOnTheScreen) {
  // Runs in a Workdir of its own, apart from the table's rows.
  Workdir dir("failing_cif");
  test_run().stages = LaterStages{};  // the real structure reader, not the fixture's stand-in
  // The first line begins with "#", and only two CIF items follow it.
  dir.write_file("c.cif", "#------------------------------------------------------------------------------\n"
                          "data_calcite\n_cell_length_a 4.9920\n");
  // The answers are the mode letter, the CIF's name and a contact distance.
  const Outcome result = run_program("i\nc.cif\n4.0\n");
  EXPECT_EQ(result.status, 1);
  // Found anywhere rather than at the end, because the test does not fix the text after "invalid
  // value ". The leading "\n" requires the error to start a line.
  const std::string message = "\n Error - unable to read file c.cif : invalid value ";
  EXPECT_NE(result.out.find(message), std::string::npos) << result.out;
  EXPECT_NE(dir.read_file("fort.21").find(message), std::string::npos);
  // c.dmain follows the structure name c.cif, as s.dmain follows s.res in the table.
  EXPECT_FALSE(fortio::file_exists("c.dmain"));
}

// The user answers c for a custom file, gives the name nope, which does not exist, and then f to
// finish. The journal fort.22 must hold the answers up to c, with neither the rejected name nor
// the f.
TEST(FailingInputs, RejectedCustomNamesAndAnswersAreNotJournalled) {
  Workdir dir("failing_journal");
  Outcome result = run_program("i\ns.res\n4\nN\ny\nc\nnope\nf\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.lines("fort.22"),
            (std::vector<std::string>{"s.res", "cutoff", "  4.0000", "N", "y", "c"}));
}

}  // namespace
