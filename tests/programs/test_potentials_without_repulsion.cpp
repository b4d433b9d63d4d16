// A directive file whose pair potentials have no repulsion at all: the placeholder blocks that
// VESTROMAL writes (A = 0, C = 0) for every pair of potential types its potential file does not
// hold. Ammonium chloride as VESTROMAL writes it without a potential file: a relaxation of it has
// nothing to hold the ions apart and is refused before its first cycle, with the cause; the
// structure evaluated alone (MAXI 0) is warned about. A crystal that does collapse (one pair with
// a repulsion too short to matter) is named as collapsing when its cell can no longer be summed.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.hpp"
#include "support/text_edit.hpp"

namespace {

using testsupport::replaced;
using testsupport::run_program;

const std::string kPlaceholders = R"(TITL
 ammonium chloride, ordered phase, P-43m, as VESTROMAL writes it without a potential file
ENDS
SCAL 1.0
EXTN 0.1
ZVAL 1
CHGC
   PRIN BASI 0 VARN 12 MOLE 1 BOND 2 TORS 2 MINI 2 GEOM 1
CUTO    3.820000   3.926702
RDMA    3.926702
LATT
            1.0000000000000    0.0000000000000    0.0000000000000
            0.0000000000000    1.0000000000000    0.0000000000000
            0.0000000000000    0.0000000000000    1.0000000000000
BASI
N_W4_1____1____    0.0000000000000       0.0000000000000       0.0000000000000      1
 LEVEL  0
    -0.400000
H_W4_1____2____    0.1373851816317       0.1373851816317       0.1373851816317      1
 LEVEL  0
     0.350000
H_W4_101__4____    0.1373851816317      -0.1373851816317      -0.1373851816317      1
 LEVEL  0
     0.350000
H_W4_201__5____   -0.1373851816317       0.1373851816317      -0.1373851816317      1
 LEVEL  0
     0.350000
H_W4_301__6____   -0.1373851816317      -0.1373851816317       0.1373851816317      1
 LEVEL  0
     0.350000
Cl01_1____3____    0.5000000000000       0.5000000000000       0.5000000000000      0
 LEVEL  0
    -1.000000
ENDS
SPLI 2.0 4.0
POTE
SPEC
 N_  0.0   14.006740
 H_  0.0    1.007940
 Cl  0.0   35.452700
ENDS
BUCK  N_W4    N_W4
0.0  1.0  0.0   0.0  30.0
ENDS
BUCK  N_W4    H_W4
0.0  1.0  0.0   0.0  30.0
ENDS
BUCK  N_W4    Cl01
0.0  1.0  0.0   0.0  30.0
ENDS
BUCK  H_W4    H_W4
0.0  1.0  0.0   0.0  30.0
ENDS
BUCK  H_W4    Cl01
0.0  1.0  0.0   0.0  30.0
ENDS
BUCK  Cl01    Cl01
0.0  1.0  0.0   0.0  30.0
ENDS
ENDS
MOLE
NFXP
CUTM 20.0
NBUR 20
NNCU
 N_  H_   1.200
ENDS
MOLX   1
X LINE N_W4_1____ H_W4_1____    1
Y PLANE N_W4_1____ H_W4_1____    1 H_W4_101__    1
ENDS
STAR VARN
CONP
NOPR
MAXI 1000
MAXD 0.5
STAR
STOP
)";

TEST(PotentialsWithoutRepulsion, ARelaxationIsRefusedAndAnEvaluationWarned) {
  const std::string error = " ERROR - no pair potential has a repulsion: nothing holds the sites apart, and a relaxation";
  const std::string warning = " Warning - no pair potential has a repulsion: the lattice energy holds no repulsion between";
  const auto relaxed = run_program(kPlaceholders, {}, {}, "_relaxed");
  EXPECT_EQ(relaxed.status, 1) << relaxed.output;
  EXPECT_NE(relaxed.output.find(error), std::string::npos) << relaxed.output;
  EXPECT_NE(relaxed.errors.find(error), std::string::npos) << relaxed.errors;
  EXPECT_NE(relaxed.output.find(" The relaxation is not started."), std::string::npos);
  EXPECT_EQ(relaxed.output.find("Lattice energy ="), std::string::npos) << relaxed.output;

  const auto evaluated = run_program(replaced(kPlaceholders, "MAXI 1000\n", "MAXI 0\n"), {}, {}, "_evaluated");
  EXPECT_EQ(evaluated.status, 0) << evaluated.output;
  EXPECT_NE(evaluated.output.find(warning), std::string::npos) << evaluated.output;
  EXPECT_NE(evaluated.errors.find(warning), std::string::npos) << evaluated.errors;

  // One pair with a repulsion is a model the program cannot judge: it relaxes (here the Cl-Cl
  // repulsion holds the cell at a volume of its own).
  const auto one_pair = run_program(replaced(kPlaceholders, "BUCK  Cl01    Cl01\n0.0  1.0  0.0   0.0  30.0\n",
                                             "BUCK  Cl01    Cl01\n3488.0  0.3078  0.0   0.0  30.0\n"),
                                    {}, {"fort.12"}, "_one_pair");
  EXPECT_EQ(one_pair.status, 0) << one_pair.output;
  EXPECT_EQ(one_pair.output.find("no pair potential has a repulsion"), std::string::npos);
  EXPECT_NE(one_pair.files.at("fort.12").find(" Valid minimisation"), std::string::npos) << one_pair.files.at("fort.12");
}

// With a repulsion between the nitrogen atoms alone, and that one too short-ranged to hold
// anything (ρ = 0.01 Å), the charges pull the hydrogen atoms onto the chloride ions and the cell
// shrinks without bound, until the cut-off needs more images than can be held: the message says
// that the crystal collapsed, from the cell of the start (1 cubic lattice unit, the lattice
// unit being the edge) to the one reached.
TEST(PotentialsWithoutRepulsion, ACollapseIsNamed) {
  const std::string short_repulsion = replaced(kPlaceholders, "BUCK  N_W4    N_W4\n0.0  1.0  0.0   0.0  30.0\n",
                                               "BUCK  N_W4    N_W4\n1.0  0.01  0.0   0.0  30.0\n");
  const auto r = run_program(short_repulsion);
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string collapse = " ERROR - the crystal collapses: the relaxation has shrunk the cell from  1.0000E+00 to";
  EXPECT_NE(r.output.find(collapse), std::string::npos) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  EXPECT_NE(r.errors.find(collapse), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("now needs a supercell of"), std::string::npos) << r.errors;
  // A cell too thin for its cut-off from the start is no collapse: the plain message.
  const auto thin = run_program(replaced(short_repulsion, "CUTO    3.820000   3.926702\n", "CUTO    3.820000   300.0\n"), {}, {},
                                "_thin");
  EXPECT_EQ(thin.status, 1);
  EXPECT_EQ(thin.output.find("the crystal collapses"), std::string::npos) << thin.output;
}

}  // namespace
