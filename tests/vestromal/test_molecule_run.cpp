// tests/vestromal/test_molecule_run.cpp — a whole run with default answers on a water crystal
// in P2₁/c: the structure put in place by a stand-in for the reader, then the real cell
// generation, molecule pipeline and local axes; the stages after them stay stand-ins.
#include <gtest/gtest.h>

#include "crystal_fixture.hpp"
#include "structure/definition_files.hpp"
#include "vestromal_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace vtest;

TEST(MoleculeRun, WaterInP21cFromStructureToLocalAxes) {
  Workdir dir("water_run");
  dir.write_file("cutoff", "O_ H_ 1.20\n");
  dir.write_file("s.mols", "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n");
  LaterStages& s = test_run().stages;
  s.getshx = [](VestromalRun& vrun) {
    stage_log().calls.push_back("getshx");
    xtal::set_group({7.0, 8.0, 9.0, 90, 100, 90}, 'P', xtal::kP21c);
    xtal::set_sites(xtal::molecule_sites(
        {{"O1", "O_", {0, 0, 0}}, {"H1", "H_", {0.96, 0, 0}}, {"H2", "H_", {-0.24, 0.93, 0}}}, {0.2, 0.2, 0.2}));
    vrun.fdat_store.cicsd(kFdatZ) = 4;
    vrun.system.ncentering = 1;
  };
  s.defsym = vestromal::defsym;
  s.run = vestromal::run;
  s.looprp = vestromal::looprp;
  s.cktr = vestromal::cktr;
  s.getax = vestromal::getax;
  Outcome result = run_program("d\ns.res\n");
  ASSERT_EQ(result.status, 0) << result.out;
  EXPECT_NE(result.out.find("CVECTOR      9.00000\n"), std::string::npos) << result.out;
  const std::string listing = dir.read_file("fort.21");
  for (const char* expected : {
           " BASIS ATOMS. CORES",
           " BASIS ATOM TYPE O_        1____",
           "      1         1             4",  // the oxygen: type 1, four members
           " POINTER FROM SYMMETRY MATRIX TO MEMBER IN CLASS ",
           " POINTER FROM MEMBER IN CLASS TO SYMMETRY MATRIX ",
           "Number of asymmetric units  in primitive cell   4\n",
           " Inequivalent basis atoms",
           "     1       8  O_W2_1____1____    O1          1       F\n",
           "  H_WaI4____8____    H1          3       T\n",
           " Equivalent basis atoms",
           "  H_WaI4____",
           " Local axes from input dataset",
           "Local axis set for molecule:    1\n x=> ",
           " y=> ",
           " z=> ",
           " Atom positions in local axis system for molecule    1",
       }) {
    EXPECT_NE(listing.find(expected), std::string::npos) << expected;
  }
  // Z agrees with the file: no message.
  EXPECT_EQ(listing.find("Z value"), std::string::npos);
  EXPECT_EQ(test_run().neigh_tables.nmol, 4);
  EXPECT_EQ(test_run().system.natoms, 12);
  // Every molecule whole and typed, images marked T.
  for (int a = 1; a <= test_run().system.natoms; ++a) {
    EXPECT_GE(test_run().system.atoms(a).molecule, 1);
    EXPECT_EQ(test_run().system.atoms(a).label.substr(2, 2), test_run().system.atoms(a).label[0] == 'O' ? "W2" : "Wa");
  }
}

}  // namespace
