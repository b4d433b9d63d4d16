// Linear molecules on sites that keep their spin about their own line, as a user runs them:
// VESTROMAL in batch mode on a SHELX file, then KALMORT on the directive file it writes, with the
// symmetry tables (SYMM) and without. The spin moves no atom and costs nothing; where a threefold
// axis lies along the line it is a totally symmetric coordinate. Acetylene in Pa-3 (its molecules
// on the −3 sites along the cube's diagonals) relaxes to the same energy, the same structure and
// the same figure of merit by both routes; β-SrCN2's atoms with the operators of R-3 (NCN on a −3
// site), whose symmetric coordinates are two strains and that spin, relax with the tables to a
// valid end instead of stopping on a singular matrix. (Its generic charges do not hold the
// crystal: without the tables it leaves R-3.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::read_text_file;
using testsupport::replaced_everywhere;

// The input files of one structure, its name ROOT and its answers to VESTROMAL's questions.
struct Structure {
  std::string root;
  std::string res, cutoff, dma, mols, pote;
};

// Acetylene in Pa-3 (a = 6.094 Å, C at x = 0.0562, H at 0.1524 along the diagonals), generic
// charges of ±0.05 e and a Buckingham potential.
Structure acetylene() {
  return {"acetyl",
          "TITL acetylene, Pa-3\nCELL 0.71073 6.09400 6.09400 6.09400 90.00000 90.00000 90.00000\nLATT 1\n"
          "SYMM -X+1/2,-Y,Z+1/2\nSYMM -X,Y+1/2,-Z+1/2\nSYMM -X+1/2,Y+1/2,Z\nSYMM -Y,-Z,-X\nSYMM -Y+1/2,-Z,X+1/2\n"
          "SYMM -Y,Z+1/2,-X+1/2\nSYMM -Y+1/2,Z+1/2,X\nSYMM -Z,-X,-Y\nSYMM -Z+1/2,-X,Y+1/2\nSYMM -Z,X+1/2,-Y+1/2\n"
          "SYMM -Z+1/2,X+1/2,Y\nSFAC C H\nUNIT 8 8\nC1     1   0.056200   0.056200   0.056200  11.00000 0.05000\n"
          "H1     2   0.152400   0.152400   0.152400  11.00000 0.05000\nHKLF 4\nEND\n",
          "C_ C_ 1.70\nC_ H_ 1.20\n",
          "! rank-0 charges\nC_W2_1____  0.000000  0.000000  0.000000  Rank 0\n  -0.050000\n"
          "C_W2I3____  0.000000  0.000000  0.000000  Rank 0\n  -0.050000\n"
          "H_W1_1____  0.000000  0.000000  0.000000  Rank 0\n  0.050000\n"
          "H_W1I3____  0.000000  0.000000  0.000000  Rank 0\n  0.050000\n",
          "MOLS 1\nZ LINE C_W2_1____ C_W2I3____ 1\nLINE\nENDS\n",
          "BUCK C_W2 C_W2\n  3832.129347  0.27777778  25.286832  0.0  15.0\nENDS\n"
          "BUCK C_W2 H_W1\n  689.533538  0.27252914  5.978944  0.0  15.0\nENDS\n"
          "BUCK H_W1 H_W1\n  124.071099  0.26737968  1.413691  0.0  15.0\nENDS\n"};
}

// β-SrCN2 (COD 2204347) with the operators of R-3 only: NCN on a −3 site along c.
Structure strontium_cyanamide() {
  return {"srcn2r3",
          "TITL SrCN2 with the operators of R-3 only\nCELL 0.71073 3.97320 3.97320 15.02800 90.00000 90.00000 120.00000\n"
          "ZERR 3 0 0 0 0 0 0\nLATT 3\nSYMM -Y,X-Y,Z\nSYMM -X+Y,-X,Z\nSFAC Sr N C\nUNIT 3 6 3\n"
          "Sr     1   0.333333   0.666667   0.166667  11.00000 0.05000\n"
          "N      2   0.000000   0.000000   0.082000  11.00000 0.05000\n"
          "C      3   0.000000   0.000000   0.000000  11.00000 0.05000\nHKLF 4\nEND\n",
          "C_ C_ 1.70\nC_ N_ 1.60\nN_ N_ 1.50\n",
          "! rank-0 charges\nN_W1_1____  0.000000  0.000000  0.000000  Rank 0\n  -0.766667\n"
          "C_W2_1____  0.000000  0.000000  0.000000  Rank 0\n  -0.466667\n"
          "Sr01_1____  0.000000  0.000000  0.000000  Rank 0\n  2.000000\n",
          "MOLS 1\nZ LINE N_W1_1____ C_W2_1____ 1\nLINE\nENDS\n",
          "BUCK N_W1 N_W1\n  2638.016272  0.26455026  14.286158  0.0  15.0\nENDS\n"
          "BUCK N_W1 C_W2\n  3179.499893  0.27108335  19.006622  0.0  15.0\nENDS\n"
          "BUCK N_W1 Sr01\n  41339.561610  0.20470703  65.858185  0.0  15.0\nENDS\n"
          "BUCK C_W2 C_W2\n  3832.129347  0.27777778  25.286832  0.0  15.0\nENDS\n"
          "BUCK C_W2 Sr01\n  49824.989000  0.20976229  87.619191  0.0  15.0\nENDS\n"
          "BUCK Sr01 Sr01\n  647819.868373  0.15840079  0.000000  0.0  15.0\nENDS\n"};
}

// One KALMORT run: its exit status, its report and its summary file.
struct KalmortRun {
  int status = -1;
  std::string report, summary;
};

class SymmetricLinearMolecules : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // VESTROMAL on S in a directory of its own (the answers of the user's guide: cut-off file,
  // 4 Å, no symmetry reduction, the multipole, molecule and potential files); the directive file
  // it writes.
  std::string prepare(const Structure& s) {
    dir_ = fs::temp_directory_path() / ("kalmort_linear_" + s.root + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / (s.root + ".res")) << s.res;
    std::ofstream(dir_ / (s.root + ".cutoff")) << s.cutoff;
    std::ofstream(dir_ / (s.root + ".dma")) << s.dma;
    std::ofstream(dir_ / (s.root + ".mols")) << s.mols;
    std::ofstream(dir_ / "pote.dat") << s.pote;
    std::ofstream(dir_ / "fort.22") << s.root << ".res\n" << s.root << ".cutoff\n4.0000\nN\nY\nY\nY\n0\nY\n" << s.root
                                    << ".dma\nY\n" << s.root << ".mols\nN\nY\npote.dat\n";
    std::ofstream(dir_ / "batch.txt") << "x\n";
    std::string screen;
    EXPECT_EQ(testsupport::run_in(dir_, VESTROMAL_BIN, "batch.txt", screen), 0) << screen;
    return read_text_file(dir_ / (s.root + ".dmain"));
  }

  KalmortRun run(const std::string& directives, const std::string& name) {
    const testsupport::TablesRun r = testsupport::run_kalmort_beside_tables(dir_, name, directives);
    return KalmortRun{r.status, r.report, read_text_file(r.dir / "fort.12")};
  }

  fs::path dir_;
};

// The outcome line of a summary file.
std::string outcome_of(const std::string& summary) {
  for (const std::string& line : testsupport::lines_of(summary)) {
    if (line.find("inimisation") != std::string::npos) return line;
  }
  return "";
}

TEST_F(SymmetricLinearMolecules, AcetyleneRelaxesAsWithoutTheTables) {
  const std::string dmain = prepare(acetylene());
  ASSERT_NE(dmain.find("\nSYMM\n"), std::string::npos);
  const KalmortRun tables = run(dmain, "tables");
  const KalmortRun plain = run(replaced_everywhere(dmain, "\nSYMM\n", "\n"), "plain");
  ASSERT_EQ(tables.status, 0) << tables.report;
  ASSERT_EQ(plain.status, 0) << plain.report;
  EXPECT_EQ(outcome_of(tables.summary).rfind(" Valid minimisation", 0), 0u) << tables.summary;
  EXPECT_EQ(outcome_of(plain.summary).rfind(" Valid minimisation", 0), 0u) << plain.summary;
  // The same energy, the same cell and the same change of structure.
  EXPECT_EQ(testsupport::number_after(tables.summary, "Final Lattice Energy:"),
            testsupport::number_after(plain.summary, "Final Lattice Energy:"));
  EXPECT_EQ(testsupport::number_after(tables.summary, "Final =>"), testsupport::number_after(plain.summary, "Final =>"));
  EXPECT_EQ(testsupport::number_after(tables.summary, " F ="), testsupport::number_after(plain.summary, " F ="));
}

TEST_F(SymmetricLinearMolecules, CyanamideOnATrigonalCentreRelaxesWithTheTables) {
  const std::string dmain = prepare(strontium_cyanamide());
  ASSERT_NE(dmain.find("\nSYMM\n"), std::string::npos);
  const KalmortRun tables = run(dmain, "tables");
  EXPECT_EQ(tables.status, 0) << tables.report.substr(tables.report.size() > 3000 ? tables.report.size() - 3000 : 0);
  EXPECT_EQ(tables.report.find("Singular matrix"), std::string::npos);
  EXPECT_EQ(outcome_of(tables.summary).rfind(" Valid minimisation", 0), 0u) << tables.summary;
  // The full gradient is that of a stationary point of the tables' symmetry.
  EXPECT_EQ(tables.report.find("ERROR"), std::string::npos);
}

}  // namespace
