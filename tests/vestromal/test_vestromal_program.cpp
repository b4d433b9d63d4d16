// The vestromal program run as a user runs it: the run mode and answers on standard input, in
// a working directory of its own; its output, exit status and the files it leaves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "vestromal_process.hpp"

namespace {

using vprocess::ProgramRun;

class VestromalProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("vestromal_program_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // One argon atom: a crystal of a single free ion (a structure file without atoms is refused).
    std::ofstream(dir_ / "s.res") << "TITL s\nCELL 0.71073 5.0 6.0 7.0 90 90 90\nSFAC Ar\nAr1 1 0.0 0.0 0.0\n";
    std::ofstream(dir_ / "cutoff") << "C_ C_ 1.6\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  ProgramRun run(const std::string& input) { return vprocess::run_vestromal(dir_, input); }

  std::filesystem::path dir_;
};

// Answers after the contact distance: no bond-centre sites, standardise, Williams types,
// foreshorten, no subgroup, no multipole file, no molecular definition file, no potential file.
const char* const kLaterAnswers = "N\nY\nW\nY\n0\nN\nN\nN\n";
const std::string kTypingQuestions =
    "Do you wish to insert any bond centre sites (Y/N) ?\n"
    "Do you want to standardise bond lengths to hydrogen?\n"
    "Do you want to use [W]illiams, [F]IT or [C]ustom types?\n"
    "Do you want to foreshorten hydrogen bond lengths for Williams potential?\n"
    "CVECTOR      7.00000\n";
const std::string kFileQuestions =
    "Input zero for no symmetry subgroup or n to remove representation n\n"
    "Do you have a dma file yet (y/n)\n"
    "KALMORT input file will be written to s.dmain\n"
    "Do you have a molecular definition file?\n"
    "Do you have an intermolecular potential input file?\n";
const std::string kLaterQuestions = kTypingQuestions + kFileQuestions;
// What the screen shows of the lone argon atom: a free ion, and its pair without a potential.
const std::string kFreeIonNote =
    "\n Note - the bond-length table bonds no two atoms of this crystal: every atom is a free ion,\n"
    " moving alone with the charge of its site alone. If the crystal holds molecules or molecular\n"
    " ions (sulfate, carbonate, ...), add their element pairs to the bond-length table and run again.\n\n";
const std::string kPlaceholderWarning =
    "\n Warning - no potential for    1 pairs of potential types: the directive file s.dmain\n"
    " holds placeholder blocks for them, with no repulsion and no dispersion:\n"
    "   Ar01 Ar01\n"
    " Fill them in (or give a potential file that has them) before relaxing the crystal\n\n";

// A run ends with the whole directive file: without axis definitions it ends after the MOLE
// section, whose NNCU block comes first, unless the crystal is made of single ions alone, which
// need no axes: then the relaxation follows.
void expect_directive_file(const std::string& text, const std::string& name, bool ions_alone = false) {
  EXPECT_EQ(text.substr(0, 5), "TITL\n") << name;
  EXPECT_NE(text.find("\nBASI\n"), std::string::npos) << name;
  EXPECT_NE(text.find("\nPOTE\nSPEC\n"), std::string::npos) << name;
  const std::string tail =
      ions_alone ? "\nENDS\nENDS\nSTAR VARN\nCONP\nNOPR\nMAXI 1000\nMAXD 0.5\nSTAR\nSTOP\n" : "\nENDS\nENDS\n";
  ASSERT_GE(text.size(), tail.size()) << name;
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << name;
}

TEST_F(VestromalProgram, InteractiveRunReadsTheShelxFileAndWritesTheDirectiveFile) {
  ProgramRun r = run(std::string("i\ns.res\n4.5\n") + kLaterAnswers);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            " TYPE I FOR INTERACTIVE MODE\n"
            "File name containing crystal structure ?\n"
            " Interactive mode - filenames will be read in\n"
            "\n Used \ncutoff\n as file with standard bond lengths \n"
            "Maximum required inter-molecular contact?\n" +
                kTypingQuestions + kFreeIonNote + kFileQuestions + kPlaceholderWarning);
  const std::string listing = r.file("fort.21");
  EXPECT_EQ(listing.rfind(" Symmetry Interface to KALMORT (VESTROMAL) Version 2.0.8", 0), 0u);
  EXPECT_NE(listing.find("\n Needed for KALMORT version 2.0.8       \n Run on "), std::string::npos);
  const std::size_t banner_end = listing.find("\n\n\n");
  ASSERT_NE(banner_end, std::string::npos);
  // s.res has a cell and no LATT: SHELX's default LATT 1 makes it P-1.
  const std::string note = "\n No LATT instruction: LATT 1 (centrosymmetric, lattice P) is used\n\n";
  EXPECT_EQ(listing.substr(banner_end + 3, note.size()), note);
  EXPECT_NE(listing.find(" LATTICE CENTRING TYPE    P\n"), std::string::npos);
  expect_directive_file(r.file("s.dmain"), "s.dmain", true);
  EXPECT_EQ(r.file("fort.22"), "s.res\ncutoff\n  4.5000\nN\nY\nW\nY\n           0\nN\nN\nN\n");
  EXPECT_EQ(r.file("fort.20").find("***"), std::string::npos) << r.file("fort.20");
}

TEST_F(VestromalProgram, BatchRunAsksInThePromptFileAndReadsTheCommandFile) {
  run(std::string("i\ns.res\n4.5\n") + kLaterAnswers);
  std::filesystem::remove(dir_ / "s.dmain");
  ProgramRun r = run("x\n");
  EXPECT_EQ(r.status, 0);
  // The questions go to the prompt file, the notes to the screen.
  EXPECT_EQ(r.output, " TYPE I FOR INTERACTIVE MODE\n" + kFreeIonNote + kPlaceholderWarning);
  EXPECT_EQ(r.file("fort.23"),
            "File name containing crystal structure ?\n"
            " Non-interactive mode, commands read from file fort.22\n"
            "File name with standard maximum covalent bond lengths ?\n"
            "Maximum required inter-molecular contact?\n" +
                kLaterQuestions);
  expect_directive_file(r.file("s.dmain"), "s.dmain", true);
}

TEST_F(VestromalProgram, EmptyNameStopsWithItsMessage) {
  ProgramRun r = run("i\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output,
            " TYPE I FOR INTERACTIVE MODE\n"
            "File name containing crystal structure ?\n"
            "\n Error - no input file name given\n\n");
}

std::string structure_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "structures" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The listing from the centring type on: what the frame and the group analysis print.
std::string from_centring(const std::string& listing) {
  const std::size_t k = listing.find(" LATTICE CENTRING TYPE");
  return k == std::string::npos ? std::string() : listing.substr(k);
}

TEST_F(VestromalProgram, FdatOnStandardInputIsReadWithItsOperatorsAndFrame) {
  std::ofstream(dir_ / "fort.22") << "co.fdat\ncutoff\n4.0\n" << kLaterAnswers;
  ProgramRun r = run(structure_file("co.fdat"));  // alpha-CO, P2(1)3, the answers in fort.22
  EXPECT_EQ(r.status, 0);
  const std::string listing = r.file("fort.21");
  EXPECT_NE(listing.find("\nnopr=      12\nNo of Symmetry operations:       12\n\n LATTICE CENTRING TYPE    P\n"),
            std::string::npos);
  EXPECT_NE(listing.find(" X IS PARALLEL TO A, Z IS PARALLEL TO C, Y IS ORTHOGONAL TO X AND Z\n"), std::string::npos);
  // Carbon and oxygen without a C-O entry in the bond table are single ions.
  expect_directive_file(r.file("co.dmain"), "co.dmain", true);
  // The twelve operators, each as three rows and an END.
  const std::string echo = r.file("fort.8");
  EXPECT_EQ(std::count(echo.begin(), echo.end(), '\n'), 48);
  EXPECT_EQ(echo.substr(0, 39 * 3 + 4),
            "  1.0000    0.0000    0.0000    0.0000\n"
            "  0.0000    1.0000    0.0000    0.0000\n"
            "  0.0000    0.0000    1.0000    0.0000\nEND\n");
  EXPECT_NE(echo.find("END\n"
                      "  0.0000    0.0000   -1.0000    0.5000\n"
                      " -1.0000    0.0000    0.0000    0.0000\n"
                      "  0.0000    1.0000    0.0000    0.5000\n"
                      "END\n"),
            std::string::npos);  // -z+1/2, -x, y+1/2
  std::size_t ends = 0;
  for (std::size_t p = echo.find("END\n"); p != std::string::npos; p = echo.find("END\n", p + 1)) ++ends;
  EXPECT_EQ(ends, 12u);
  EXPECT_EQ(echo.substr(echo.size() - 4), "END\n");
}

TEST_F(VestromalProgram, TheSameStructureAsShelxInstructionsPrintsTheSameFrameAndGroup) {
  std::ofstream(dir_ / "fort.22") << "co.fdat\ncutoff\n4.0\n" << kLaterAnswers;
  const std::string fdat = from_centring(run(structure_file("co.fdat")).file("fort.21"));
  std::ofstream(dir_ / "co.res") << structure_file("co.res");
  std::filesystem::remove(dir_ / "fort.22");
  ProgramRun r = run(std::string("i\nco.res\n4.0\n") + kLaterAnswers);
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(fdat.empty());
  EXPECT_EQ(from_centring(r.file("fort.21")), fdat);
}

TEST_F(VestromalProgram, PublishedShelxFilesAsTheyAre) {
  // Covalent bonds of the elements these files hold (silver is left a free ion).
  std::ofstream(dir_ / "cutoff") << "C_ C_ 1.7\nC_ H_ 1.2\nC_ N_ 1.6\nC_ O_ 1.6\nC_ S_ 1.9\nN_ H_ 1.2\n"
                                    "O_ H_ 1.2\nS_ S_ 2.2\nAs F_ 1.9\n";
  for (const char* name : {"sigi.ins", "ags4.res", "sucrose_p1.res"}) {
    std::ofstream(dir_ / name, std::ios::binary) << structure_file(name);
    ProgramRun r = run(std::string("i\n") + name + "\n4.0\n" + kLaterAnswers);
    EXPECT_EQ(r.status, 0) << name;
    const std::string root = std::string(name).substr(0, std::string(name).find('.'));
    expect_directive_file(r.file(root + ".dmain"), name);
  }
  // Two alternative positions of one atom (PART 1 and PART 2) do not fit a rigid-molecule model.
  std::ofstream(dir_ / "thpp.ins") << structure_file("thpp.ins");
  ProgramRun r = run("i\nthpp.ins\n4.0\n");
  EXPECT_EQ(r.status, 1);
  const std::string listing = r.file("fort.21");
  const std::size_t banner_end = listing.find("\n\n\n");
  EXPECT_EQ(listing.substr(banner_end + 3),
            "\n Error - disordered atoms (PART not 0):\n"
            " C7a     C7b    \n"
            " Keep one component of the disorder and run again\n\n");
}

std::string interface_file(const std::string& name) {
  std::ifstream in(std::filesystem::path(TEST_DATA_DIR) / "interface" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The interface files of one carbon monoxide molecule in P1 and of two in P-1, as checked by
// hand (see tests/data/interface/README.md).
TEST_F(VestromalProgram, InterfaceFilesOfTwoSmallCrystalsAsCheckedByHand) {
  std::ofstream(dir_ / "cutoff") << "C_ O_ 1.6\n";
  for (const std::string name : {"p1", "pbar1"}) {
    std::filesystem::remove(dir_ / "fort.20");
    std::ofstream(dir_ / (name + ".res")) << interface_file(name + ".res");
    ProgramRun r = run("i\n" + name + ".res\n4.0\n" + kLaterAnswers);
    EXPECT_EQ(r.status, 0) << name;
    expect_directive_file(r.file(name + ".dmain"), name);
    EXPECT_EQ(r.file("fort.20"), interface_file(name + ".fort20")) << name;
  }
}

// Four water molecules on general positions of P2₁/c.
const char* const kWaterP21c =
    "TITL water P21/c\nCELL 0.71073 7.0 8.0 9.0 90 100 90\nZERR 4 0 0 0 0 0 0\nLATT 1\nSYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC O H\nO1 1 0.2 0.2 0.2\nH1 2 0.3371 0.2 0.2\nH2 2 0.1658 0.3163 0.2\nEND\n";

TEST_F(VestromalProgram, MolecularCrystalInP21cGetsItsFunctionsCountsAndInterfaceFile) {
  std::ofstream(dir_ / "w.res") << kWaterP21c;
  std::ofstream(dir_ / "cutoff") << "O_ H_ 1.2\n";
  run("i\nw.res\n4.0\n" + std::string(kLaterAnswers));
  ProgramRun r = run("x\n");  // the same answers in batch mode from fort.22
  EXPECT_EQ(r.status, 0);
  const std::string listing = r.file("fort.21");
  std::size_t at = 0;
  for (const char* expected : {
           " LINEAR BASIS FUNCTIONS\n", "    0.00000    1.00000    0.00000   1\n",
           "    1.00000    0.00000    0.00000   2\n", "    0.00000    0.00000    1.00000   2\n",
           " QUADRATIC BASIS FUNCTIONS\n", " ROTATION BASIS FUNCTIONS\n", " BASIS SYMMETRY TYPE NUMBER     1\n",
           " TRANSLATION FUNCTIONS\n", " ROTATION FUNCTIONS\n", " Inequivalent basis atoms\n",
           " REPRESENTATIONS RENUMBERED, COMPLEX CONJUGATE REPRESENTATIONS DELETED \n",
           " REP       INDEX OF", "\n MAXIMUM PROJECTED ARRAY SIZE =      100\n"}) {
    const std::size_t k = listing.find(expected, at);
    ASSERT_NE(k, std::string::npos) << expected;
    at = k;
  }
  // The interface file carries the structure, then the four-operator group.
  const std::string file = r.file("fort.20");
  EXPECT_EQ(file.substr(0, 1), "#");
  EXPECT_NE(file.find("\n w.dmain water P21/c\n"), std::string::npos);
  EXPECT_NE(file.find("\n       4       4       4       1       2       3       4      -1      -1      -1\n"),
            std::string::npos);
}

TEST_F(VestromalProgram, RemovingRepresentationTwoOfP21cLeavesTheGlidePlane) {
  std::ofstream(dir_ / "w.res") << kWaterP21c;
  std::ofstream(dir_ / "cutoff") << "O_ H_ 1.2\n";
  ProgramRun r = run("i\nw.res\n4.0\nN\nY\nW\nY\n2\n0\nN\nN\nN\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(" Symmetry reduction for representation       2 complete\n"
                          " input zero to end symmetry reduction or n to remove new representation n\n"),
            std::string::npos);
  const std::string listing = r.file("fort.21");
  const std::size_t relabelled = listing.find(" BASIS ATOMS RELABELLED FOR REDUCED SYMMETRY");
  ASSERT_NE(relabelled, std::string::npos);
  // The second analysis: two operators, the identity and the c glide (y mirrored, moved by
  // half of b = 8/9 c and half of c).
  const std::size_t second = listing.rfind(" ROTATION MATRICES OF SPACE GROUP ARE", relabelled);
  ASSERT_NE(second, std::string::npos);
  const std::size_t table = listing.find(" GROUP MULTIPLICATION TABLE \n", second);
  ASSERT_NE(table, std::string::npos);
  const std::string operators = listing.substr(second, table - second);
  EXPECT_NE(operators.find("\n   0.000000  -1.000000   0.000000   0.444444        0.000000  -1.000000   0.000000   0.500000\n"),
            std::string::npos)
      << operators;
  EXPECT_EQ(operators.find("       3\n"), std::string::npos);
  const std::string product = " GROUP MULTIPLICATION TABLE \n           1   2\n   1       1   2\n   2       2   1\n";
  EXPECT_EQ(listing.substr(table, product.size()), product);
  // Pc: four molecules in two sets of two; every representation has 6 translations and
  // 6 rotations; the strains are 2A'' + 4A'.
  EXPECT_NE(listing.find("\n MAXIMUM PROJECTED ARRAY SIZE =      256\n"), std::string::npos);
  // After a reduction the relaxation would search the eigenvectors; without axis definitions
  // the file ends after the MOLE section all the same.
  expect_directive_file(r.file("w.dmain"), "w.dmain");
  EXPECT_EQ(r.file("fort.22"),
            "w.res\ncutoff\n  4.0000\nN\nY\nW\nY\n           2\n           0\nN\nN\nN\n");
}

}  // namespace
