// tests/vestromal/test_directive_file.cpp — the directive file of whole runs: two files checked
// by hand, the mirror rules of inversion images, the cell, cut-offs and masses it states, the
// counts of its records, and the side files of a reduced structure and of custom types.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "directive_crystals.hpp"
#include "reader_fixture.hpp"
#include "structure/atom_types.hpp"
#include "structure/axis_blocks.hpp"
#include "support/capture.hpp"
#include "symmetry/directive_file.hpp"
#include "symmetry/multipole_file.hpp"
#include "symmetry/subgroup_files.hpp"
#include "vestromal_process.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace dcrystals;

std::string data(const std::string& path) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A directory of its own for each run of the program.
struct Workspace {
  std::filesystem::path dir;
  explicit Workspace(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / ("vestromal_directive_" + name + "_" + std::to_string(getpid()))) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  ~Workspace() { std::filesystem::remove_all(dir); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  vprocess::ProgramRun run(const Crystal& c) const {
    for (const auto& [file, text] : c.files) write(file, text);
    return vprocess::run_vestromal(dir, c.input);
  }
};

TEST(DirectiveFile, WaterInP1WithPlaceholdersAsCheckedByHand) {
  Workspace w("golden_p1");
  Crystal c{"P1 water", "w", {}, "i\nw.res\n4.0\nN\nN\nW\nN\n0\nN\nY\nw.mols\nN\nN\n"};
  c.files["w.res"] = data("directive/p1_water.res");
  c.files["w.mols"] = data("directive/p1_water.mols");
  c.files["cutoff"] = "O_ H_ 1.2\n";
  const vprocess::ProgramRun r = w.run(c);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.file("w.dmain"), data("directive/p1_water.dmain"));
  EXPECT_FALSE(std::filesystem::exists(w.dir / "w.new.mols"));  // no reduction, no side file
}

TEST(DirectiveFile, ImageSitesOfCarbonMonoxideInPbar1AsCheckedByHand) {
  Workspace w("golden_pbar1");
  Crystal c{"P-1 carbon monoxide", "co", {}, "i\nco.res\n4.0\nN\nN\nW\nN\n0\ny\nco.dma\nN\nY\npote.dat\n"};
  c.files["co.res"] = data("interface/pbar1.res");
  c.files["co.dma"] = data("directive/pbar1_co.dma");
  c.files["pote.dat"] = data("directive/pbar1_co.pote");
  c.files["cutoff"] = "C_ O_ 1.6\n";
  const vprocess::ProgramRun r = w.run(c);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.file("co.dmain"), data("directive/pbar1_co.dmain"));
}

// (l, m) of the 25 components Q00; Q10 Q11c Q11s; ...; Q44s.
std::vector<std::pair<int, int>> components() {
  std::vector<std::pair<int, int>> lm;
  for (int l = 0; l <= 4; ++l) {
    lm.push_back({l, 0});
    for (int m = 1; m <= l; ++m) {
      lm.push_back({l, m});
      lm.push_back({l, m});
    }
  }
  return lm;
}

// The image of a site takes the site's moments reflected through the plane z = 0: (-1)^(l+m).
TEST(DirectiveFile, ImageMultipolesAreTheSiteMirrored) {
  Workspace w("mirror");
  std::string dma = "C_01_1____ 0 0 0 Rank 4\n";
  for (int q = 1; q <= 25; ++q) dma += " " + std::to_string(q) + ".5" + (q == 1 || q == 4 || q == 9 || q == 16 ? "\n" : "");
  dma += "\nO_W1_1____ 0 0 0 Rank 0\n -1.0\n";
  Crystal c{"P-1 carbon monoxide", "co", {}, "i\nco.res\n4.0\nN\nN\nW\nN\n0\ny\nco.dma\nN\nN\n"};
  c.files["co.res"] = data("interface/pbar1.res");
  c.files["co.dma"] = dma;
  c.files["cutoff"] = "C_ O_ 1.6\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto atoms = section_atoms(lines_of(r.file("co.dmain")), "BASI");
  ASSERT_EQ(atoms.size(), 4u);
  EXPECT_EQ(atoms[0].label, "C_01_1____1____");
  EXPECT_EQ(atoms[1].label, "C_01I3____3____");
  ASSERT_EQ(atoms[0].values.size(), 25u);
  ASSERT_EQ(atoms[1].values.size(), 25u);
  const auto lm = components();
  for (std::size_t q = 0; q < 25; ++q) {
    const double site = static_cast<double>(q) + 1.5;
    const int parity = (lm[q].first + lm[q].second) % 2 == 0 ? 1 : -1;
    EXPECT_EQ(atoms[0].values[q], site) << q;
    EXPECT_EQ(atoms[1].values[q], parity * site) << q;
    EXPECT_EQ(parity * atoms[1].values[q], atoms[0].values[q]) << q;  // mirrored twice: the site
  }
}

// A P-1 water crystal whose sites have the polarisabilities 1 ... 36 (rank 2; the diagonal ones
// raised by 300, so that the matrices are positive definite): the site itself
// is written with its dipole-quadrupole values negated, its inversion image with the products of
// the components' mirror parities.
TEST(DirectiveFile, PolarisabilitiesOfSitesAndImages) {
  Workspace w("polz_signs");
  Crystal c{"P-1 water", "w", {}, "i\nw.res\n4.0\nN\nN\nW\nN\n0\ny\nw.dma\nY\nw.mols\nN\nN\n"};
  c.files["w.res"] = "TITL water P-1\nCELL 0.71073 7.0 8.0 9.0 90 100 90\nZERR 2 0 0 0 0 0 0\nLATT 1\nSFAC O H\n"
                     "O1 1 0.2 0.2 0.2\nH1 2 0.3371 0.2 0.2\nH2 2 0.1658 0.3163 0.2\nEND\n";
  c.files["cutoff"] = "O_ H_ 1.2\n";
  std::string dma, pol;
  int k = 0;
  for (const char* label : {"O_W2_1____", "H_Wa_1____", "H_Wa_2____"}) {
    dma += std::string(label) + " 0 0 0 Rank 0\n 0.0\n";
    pol += "  " + std::to_string(++k) + "  " + label + "  0 0 0  Rank 2\n";
    for (int row = 1, v = 1; row <= 8; ++row) {
      for (int col = 1; col <= row; ++col, ++v) pol += " " + std::to_string(v + (col == row ? 300 : 0));
      pol += "\n";
    }
  }
  c.files["w.dma"] = dma;
  c.files["w.dma.pol"] = pol;
  c.files["w.mols"] = "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nDIND 3.0\nENDS\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.file("w.dmain"));
  const auto atoms = section_atoms(lines, "POLZ");
  ASSERT_EQ(atoms.size(), 6u);
  const int p[8] = {-1, 1, 1, 1, -1, -1, 1, 1};  // Q10 Q11c Q11s Q20 Q21c Q21s Q22c Q22s
  for (const AtomEntry& a : atoms) {
    SCOPED_TRACE(a.label);
    ASSERT_EQ(a.record, "LEVEL");
    ASSERT_EQ(a.rank, 2);
    ASSERT_EQ(a.values.size(), 36u);
    const bool image = a.label[4] == 'I';
    for (int i = 0, v = 0; i < 8; ++i) {
      for (int j = 0; j <= i; ++j, ++v) {
        const double read = v + 1 + (j == i ? 300 : 0);
        const double sign = image ? p[i] * p[j] : (i >= 3 && j < 3 ? -1 : 1);
        EXPECT_EQ(a.values[static_cast<std::size_t>(v)], sign * read) << i << " " << j;
      }
    }
  }
  // The damping value of the definition for both molecules.
  EXPECT_NE(r.file("w.dmain").find("\nDIND         1      3.000000\nDIND         2      3.000000\nSTAR VARN\n"),
            std::string::npos);
}

// Carbon monoxide in P-1 with a multipole file whose only site is an image label that no atom
// carries (the image of atom 1 is C_01I3): the site fits no atom, every atom would be left
// without moments, and the run is refused naming the site, before the directive file is
// written. (Atoms without a site of their own in a file that fits: ListingNamesTheAtomsWithoutASite.)
TEST(DirectiveFile, AMultipoleFileWithoutASiteForAnyAtomIsRefused) {
  Workspace w("no_site");
  Crystal c{"P-1 carbon monoxide", "co", {}, "i\nco.res\n4.0\nN\nN\nW\nN\n0\ny\nco.dma\nN\nN\n"};
  c.files["co.res"] = data("interface/pbar1.res");
  c.files["co.dma"] = "C_01I1____ 0 0 0 Rank 1\n -0.1\n 0.1 0.2 0.3\n";
  c.files["cutoff"] = "C_ O_ 1.6\n";
  const vprocess::ProgramRun r = w.run(c);
  EXPECT_EQ(r.status, 1);
  const std::string message = "\n Error -     1 sites of the multipole file co.dma match no atom of the crystal:\n"
                              "   C_01I1____\n";
  EXPECT_NE(r.file("fort.21").find(message), std::string::npos) << r.file("fort.21");
  EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  EXPECT_EQ(r.file("co.dmain"), "");
}

// A crystal of one element: its bonds start at atoms of the last (and only) species, and the
// bond cut-off line is written all the same.
TEST(DirectiveFile, BondCutOffOfACrystalOfOneSpecies) {
  Workspace w("one_species");
  Crystal c{"P1 nitrogen", "n", {}, "i\nn.res\n4.0\nN\nN\nW\nN\n0\nN\nN\nN\n"};
  c.files["n.res"] = "TITL nitrogen\nCELL 0.71073 5.0 5.0 5.0 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC N\n"
                     "N1 1 0.0 0.0 0.0\nN2 1 0.22 0.0 0.0\nEND\n";
  c.files["cutoff"] = "N_ N_ 1.2\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(between(lines_of(r.file("n.dmain")), "NNCU", "ENDS"), std::vector<std::string>{" N_  N_   1.200"});
}

// The ANIS block of the MOLE section: each axis line of an anisotropic site carries the two
// integers given on that line of the definition file, not those of the site's other line.
TEST(DirectiveFile, AnisotropicSiteAxisLinesKeepTheirOwnIntegers) {
  Workspace w("anis_lines");
  Crystal c{"P1 water", "w", {}, "i\nw.res\n4.0\nN\nN\nW\nN\n0\nN\nY\nw.mols\nN\nN\n"};
  c.files["w.res"] = data("directive/p1_water.res");
  c.files["cutoff"] = "O_ H_ 1.2\n";
  // The definition file with an anisotropic part in place of its closing ENDS.
  const std::string mols = data("directive/p1_water.mols");
  c.files["w.mols"] = mols.substr(0, mols.rfind("ENDS")) +
                      "ANIS\nH_Wa_1____\nZ LINE H_Wa_1____ O_W2_1____ 1\n"
                      "X PLAN H_Wa_1____ O_W2_1____ 2 H_Wa_2____ 3\nENDS\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.file("w.dmain"));
  const std::vector<std::string> expected = {"H_Wa_1____", "Z    LINE H_Wa_1____ O_W2_1____    1",
                                             "X    PLAN H_Wa_1____ O_W2_1____    2 H_Wa_2____    3"};
  EXPECT_EQ(between(lines, "ANIS", "ENDS"), expected);
}

// A polarisability file with fewer sites than the multipole file: the multipole sites past its
// end are not polarisable: rank 0 and no rows, and each of their atoms is named.
TEST(DirectiveFile, MultipoleSitesPastThePolarisabilityFileAreNotPolarisable) {
  Workspace w("fewer_pol");
  Crystal c{"P1 water", "w", {}, "i\nw.res\n4.0\nN\nN\nW\nN\n0\ny\nw.dma\nY\nw.mols\nN\nN\n"};
  c.files["w.res"] = data("directive/p1_water.res");
  c.files["cutoff"] = "O_ H_ 1.2\n";
  c.files["w.dma"] = "O_W2_1____ 0 0 0 Rank 0\n -0.66\nH_Wa_1____ 0 0 0 Rank 0\n 0.33\nH_Wa_2____ 0 0 0 Rank 0\n 0.33\n";
  c.files["w.dma.pol"] = "  1  O_W2_1____  0 0 0  Rank 1\n 5.0\n 0.1 5.2\n 0.2 0.3 5.4\n";
  c.files["w.mols"] = "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nDIND 3.0\nENDS\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.file("w.dmain"));
  EXPECT_EQ(between(lines, "POLZ", "ENDS").size(), 3u * 2u + 3u);  // three atom lines, three LEVEL lines, O's rows
  const auto atoms = section_atoms(lines, "POLZ");
  ASSERT_EQ(atoms.size(), 3u);
  EXPECT_EQ(atoms[0].rank, 1);
  EXPECT_EQ(atoms[0].values, (std::vector<double>{5.0, 0.1, 5.2, 0.2, 0.3, 5.4}));
  for (std::size_t k = 1; k < 3; ++k) {
    SCOPED_TRACE(atoms[k].label);
    EXPECT_EQ(atoms[k].record, "LEVEL");
    EXPECT_EQ(atoms[k].rank, 0);
    EXPECT_TRUE(atoms[k].values.empty());
  }
  // The atoms left without polarisabilities are named, on the screen and in the listing; their
  // multipole sites are there.
  for (const char* site : {"H_Wa_1____", "H_Wa_2____"}) {
    const std::string warning = std::string("\n Warning - no polarisability site for atom ") + site;
    EXPECT_NE(r.file("fort.21").find(warning), std::string::npos) << r.file("fort.21");
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
  }
  EXPECT_EQ(r.file("fort.21").find("Warning - no polarisability site for atom O_W2"), std::string::npos);
  EXPECT_EQ(r.file("fort.21").find("Warning - no multipole site"), std::string::npos);
}

double norm(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double angle(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::acos((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (norm(a) * norm(b))) * 180.0 / M_PI;
}

struct WaterRun {
  Workspace w{"water"};
  vprocess::ProgramRun run;
  std::vector<std::string> lines;
  WaterRun() {
    run = w.run(water_and_potassium());
    lines = lines_of(run.file("w.dmain"));
  }
};

// A default-answer run with every input file: every directive in its place, ending with one
// relaxation.
TEST(DirectiveFile, DefaultAnswerRunWritesEveryDirectiveInOrder) {
  const WaterRun r;
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  std::vector<std::string> heads;
  for (const std::string& l : r.lines) {
    if (!l.empty() && l[0] != ' ' && l.size() < 20) heads.push_back(l.substr(0, l.find(' ')));
  }
  const std::vector<std::string> expected_start = {"TITL", "ENDS", "SCAL", "EXTN", "ZVAL", "SYMM", "CHGC"};
  ASSERT_GE(heads.size(), expected_start.size());
  EXPECT_EQ(std::vector<std::string>(heads.begin(), heads.begin() + 7), expected_start);
  std::size_t at = 0;
  for (const char* line : {"SCAL 1.0", "EXTN 0.1", "ZVAL 4", "SYMM", "CHGC", "   PRIN BASI 0 VARN 12 MOLE 1 BOND 2 TORS 2 MINI 2 GEOM 1",
                           "LATT", "BASI", "POLZ", "SPLI 2.0 4.0", "POTE", "SPEC", "MOLE", "NFXP", "CUTM 20.0", "NBUR 20",
                           "NNCU", "MOLX   2", "ANIS", "DIND         4      2.000000", "DDMP         1      1.500000",
                           "STAR VARN", "CONP", "NOPR", "MAXI 1000", "MAXD 0.5", "STAR", "STOP"}) {
    const auto it = std::find(r.lines.begin() + static_cast<long>(at), r.lines.end(), line);
    ASSERT_NE(it, r.lines.end()) << line;
    at = static_cast<std::size_t>(it - r.lines.begin());
  }
  EXPECT_EQ(at, r.lines.size() - 1);  // STOP is the last line
  EXPECT_EQ(r.lines[1], " w.dmain water and potassium P21/c");
}

TEST(DirectiveFile, CellCutOffsAndMassesAreTheCrystals) {
  const WaterRun r;
  ASSERT_EQ(r.run.status, 0);
  const std::vector<std::string> latt = between(r.lines, "LATT", "BASI");
  ASSERT_EQ(latt.size(), 3u);
  std::array<std::array<double, 3>, 3> v{};
  for (int k = 0; k < 3; ++k) {
    const auto x = numbers(latt[static_cast<std::size_t>(k)]);
    ASSERT_EQ(x.size(), 3u);
    v[static_cast<std::size_t>(k)] = {x[0], x[1], x[2]};
  }
  std::vector<double> cuto, rdma;
  for (const std::string& l : r.lines) {
    if (l.rfind("CUTO ", 0) == 0) cuto = numbers(l.substr(5));
    if (l.rfind("RDMA ", 0) == 0) rdma = numbers(l.substr(5));
  }
  ASSERT_EQ(cuto.size(), 2u);
  ASSERT_EQ(rdma.size(), 1u);
  const double unit = cuto[0];
  // The lattice vectors in the lattice unit give back the cell of the structure file.
  EXPECT_NEAR(norm(v[0]) * unit, 7.0, 1e-11);
  EXPECT_NEAR(norm(v[1]) * unit, 8.0, 1e-11);
  EXPECT_NEAR(norm(v[2]) * unit, 9.0, 1e-11);
  EXPECT_NEAR(angle(v[1], v[2]), 90.0, 1e-10);
  EXPECT_NEAR(angle(v[0], v[2]), 100.0, 1e-10);
  EXPECT_NEAR(angle(v[0], v[1]), 90.0, 1e-10);
  // Both cut-offs are 15 Å, to the six decimals of the layout.
  EXPECT_NEAR(cuto[1] * unit, 15.0, 5e-7 * unit);
  EXPECT_NEAR(rdma[0] * unit, 15.0, 5e-7 * unit);
  // Every element present, with the library's mass.
  const std::vector<std::string> species_lines = between(r.lines, "SPEC", "ENDS");
  ASSERT_EQ(species_lines.size(), 3u);
  for (const std::string& l : species_lines) {
    const std::string symbol = l.substr(1, 2);
    EXPECT_NEAR(numbers(l.substr(3)).at(1), library_mass(symbol), 5e-7) << symbol;
  }
  EXPECT_EQ(species_lines[0].substr(1, 2), "O_");
  EXPECT_EQ(species_lines[2].substr(1, 2), "K_");
}

// Hydrogens carry their foreshortened positions (0.1 Å, as the typing keeps it, short of the
// standard O-H length of water, 1.0 Å) in both atom sections; the oxygen its position.
TEST(DirectiveFile, ForeshortenedHydrogensInBothSections) {
  const WaterRun r;
  ASSERT_EQ(r.run.status, 0);
  for (const char* section : {"BASI", "POLZ"}) {
    SCOPED_TRACE(section);
    const auto atoms = section_atoms(r.lines, section);
    const AtomEntry& o = atoms.at(0);
    const AtomEntry& h = *std::find_if(atoms.begin(), atoms.end(),
                                       [](const AtomEntry& a) { return a.label == "H_Wa_1____2____"; });
    ASSERT_EQ(o.label, "O_W2_1____1____");
    const std::array<double, 3> d = {h.position[0] - o.position[0], h.position[1] - o.position[1],
                                     h.position[2] - o.position[2]};
    EXPECT_NEAR(norm(d) * 9.0, 1.0 - vestromal::kForeshortening, 1e-11);
  }
}

TEST(DirectiveFile, CountsOfAtomsSiteTypesPairsAndBonds) {
  const WaterRun r;
  ASSERT_EQ(r.run.status, 0);
  const auto basis = section_atoms(r.lines, "BASI");
  // Four water molecules and four ions on general positions of P2₁/c.
  ASSERT_EQ(basis.size(), 16u);
  std::vector<std::string> keys, types;
  int levels = 0, dupl = 0;
  for (const AtomEntry& a : basis) {
    const bool new_key = std::find(keys.begin(), keys.end(), a.label.substr(0, 10)) == keys.end();
    if (new_key) keys.push_back(a.label.substr(0, 10));
    if (std::find(types.begin(), types.end(), a.label.substr(0, 4)) == types.end()) types.push_back(a.label.substr(0, 4));
    (a.record == "DUPL" ? dupl : levels) += 1;
    EXPECT_EQ(a.record != "DUPL", new_key) << a.label;
  }
  EXPECT_EQ(levels, static_cast<int>(keys.size()));
  EXPECT_EQ(levels + dupl, 16);
  // The missing second hydrogen site: the placeholder for it and for its image.
  int placeholders = 0;
  for (const AtomEntry& a : basis) placeholders += a.record == "placeholder";
  EXPECT_EQ(placeholders, 2);
  // The free ions are molecule 0, not polarisable.
  for (const AtomEntry& a : section_atoms(r.lines, "POLZ")) {
    if (a.label[0] != 'K') continue;
    EXPECT_TRUE(a.record == "LEVEL 0" || a.record == "DUPL");
    EXPECT_EQ(a.molecule, 0);
  }
  // The polarisability file gives the potassium site one: the screen and the listing say that
  // it is dropped, and why, once for each site type of potassium (the ion and its image).
  const std::string dropped =
      " is a free ion (bonded to nothing): the polarisability of its site in\n w.dma.pol is not written (LEVEL 0, not"
      " polarisable). The file gives polarisabilities in a\n molecule's local axes, which a free ion has none of;";
  EXPECT_NE(r.run.output.find("\n Warning - atom K_01_1____"), std::string::npos) << r.run.output;
  EXPECT_NE(r.run.output.find(dropped), std::string::npos) << r.run.output;
  const std::string listing = r.run.file("fort.21");
  std::size_t count = 0;
  for (auto at = listing.find(dropped); at != std::string::npos; at = listing.find(dropped, at + 1)) ++count;
  std::size_t potassium_types = 0;
  for (const AtomEntry& a : section_atoms(r.lines, "POLZ")) potassium_types += a.label[0] == 'K' && a.record != "DUPL";
  EXPECT_EQ(potassium_types, 2u);
  EXPECT_EQ(count, potassium_types);
  // One block per pair of potential types; the file's potentials of present pairs once each.
  const std::size_t t = types.size();
  const std::vector<std::string> pote = between(r.lines, "POTE", "MOLE");
  int blocks = 0;
  std::multiset<std::string> file_potentials;
  for (const std::string& l : pote) {
    if (l.rfind("BUCK  ", 0) == 0) {
      const std::string pair = l.substr(6, 4) + l.substr(14, 4);
      file_potentials.insert(pair);
    }
    if (l == "ENDS") ++blocks;
  }
  EXPECT_EQ(blocks, static_cast<int>(t * (t + 1) / 2) + 2);  // and the ENDS of SPEC and of POTE
  EXPECT_EQ(file_potentials.count("O_W2O_W2"), 1u);
  EXPECT_EQ(file_potentials.count("O_W2H_Wa"), 1u);
  EXPECT_EQ(file_potentials.count("K_01O_W2"), 1u);  // in the file's order
  EXPECT_EQ(file_potentials.count("N_01N_01"), 0u);  // no such atoms
  EXPECT_EQ(file_potentials.size(), t * (t + 1) / 2);
  // One bond cut-off: O-H, the only bonded element pair, oxygen first as KALMORT consults it
  // (every oxygen species comes before every hydrogen species).
  EXPECT_EQ(between(r.lines, "NNCU", "ENDS"), std::vector<std::string>{" O_  H_   1.200"});
  std::size_t last_o = 0, first_h = keys.size();
  for (std::size_t s = 0; s < keys.size(); ++s) {
    if (keys[s][0] == 'O') last_o = s;
    if (keys[s][0] == 'H') first_h = std::min(first_h, s);
  }
  EXPECT_LT(last_o, first_h);
}

// The second hydrogen of water has no site, nor has its inversion image: the listing names both
// in each atom pass; the free ions, not polarisable by nature, are not named.
TEST(DirectiveFile, ListingNamesTheAtomsWithoutASite) {
  const WaterRun r;
  ASSERT_EQ(r.run.status, 0);
  const std::string listing = r.run.file("fort.21");
  std::size_t at = 0;
  for (const char* warning : {"\n Warning - no multipole site for atom H_Wa_2____3____, zero multipoles written\n\n",
                              "\n Warning - no multipole site for atom H_WaI6____12___, zero multipoles written\n\n",
                              "\n Warning - no polarisability site for atom H_Wa_2____3____, not polarisable\n\n",
                              "\n Warning - no polarisability site for atom H_WaI6____12___, not polarisable\n\n"}) {
    const std::size_t k = listing.find(warning, at);
    ASSERT_NE(k, std::string::npos) << warning << listing;
    at = k;
  }
  std::size_t count = 0;
  for (const char* what : {"Warning - no multipole site", "Warning - no polarisability site"}) {
    for (std::size_t k = listing.find(what); k != std::string::npos; k = listing.find(what, k + 1)) ++count;
  }
  EXPECT_EQ(count, 4u);
}

const char* const kWaterP21c =
    "TITL water P21/c\nCELL 0.71073 7.0 8.0 9.0 90 100 90\nZERR 4 0 0 0 0 0 0\nLATT 1\n"
    "SYMM -X, 1/2+Y, 1/2-Z\nSFAC O H\nO1 1 0.2 0.2 0.2\nH1 2 0.3371 0.2 0.2\nH2 2 0.1658 0.3163 0.2\nEND\n";

// P2₁/c water reduced to Pc with a definition file: the relaxation searches the eigenvectors,
// and the definition file of the reduced structure holds the directive file's MOLX block.
TEST(DirectiveFile, DefinitionFileOfAReducedStructure) {
  Workspace w("reduced_mols");
  Crystal c{"Pc water", "w", {}, "i\nw.res\n4.0\nN\nY\nW\nY\n2\n0\nN\nY\nw.mols\nN\nN\n"};
  c.files["w.res"] = kWaterP21c;
  c.files["cutoff"] = "O_ H_ 1.2\n";
  c.files["w.mols"] = "MOLS 1\nX LINE O_W2_1____ H_Wa_1____ 1\nY PLAN O_W2_1____ H_Wa_1____ 1 H_Wa_2____ 1\nENDS\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.file("w.dmain"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SEIG 1"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "NOPR"), lines.end());
  std::vector<std::string> block;
  bool in = false;
  for (const std::string& l : lines) {
    if (l.rfind("MOLX", 0) == 0) in = true;
    if (in && l == "ENDS") break;
    if (in) block.push_back(l);
  }
  ASSERT_GE(block.size(), 3u);
  std::vector<std::string> new_mols = lines_of(r.file("w.new.mols"));
  ASSERT_FALSE(new_mols.empty());
  EXPECT_EQ(new_mols.back(), "ENDS");
  new_mols.pop_back();
  EXPECT_EQ(new_mols, block);
  // No multipole file: no subgroup multipole file, and nothing on a unit of its own.
  EXPECT_FALSE(std::filesystem::exists(w.dir / "w.new.dma"));
  EXPECT_FALSE(std::filesystem::exists(w.dir / "fort.39"));
}

// P2₁/c water reduced to Pc, with custom types (so labels hold a blank) and a multipole file:
// the subgroup multipole file in molecule order with its chains, read back by the multipole
// reader; the custom label file.
TEST(DirectiveFile, SideFilesOfAReducedStructure) {
  Workspace w("reduced");
  Crystal c{"Pc water", "w", {}, "i\nw.res\n4.0\nN\nY\nC\nw.types\nN\n2\n0\ny\nw.dma\nN\nN\n"};
  c.files["w.res"] = kWaterP21c;
  c.files["cutoff"] = "O_ H_ 1.2\n";
  c.files["w.types"] = "O1 A\nH1 B\nH2 B\n";
  // The second hydrogen has no site (a placeholder); the oxygen's charge keeps the molecule
  // neutral without it, as a run with sites missing must.
  c.files["w.dma"] = "'O_A _1____' 0 0 0 Rank 2\n -0.33\n 0.1 0.2 0.3\n 0.01 0.02 0.03 0.04 0.05\n"
                     "'H_B _1____' 0 0 0 Rank 0\n 0.33\n";
  const vprocess::ProgramRun r = w.run(c);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = lines_of(r.file("w.dmain"));

  // The site records: serials 1, 2, ...; within a molecule each points to the next, the last
  // to 0; labels and ranks as the BASI section wrote them (zero for atoms written as DUPL or
  // with the placeholder).
  const auto basis = section_atoms(lines, "BASI");
  std::map<std::string, const AtomEntry*> written;
  for (const AtomEntry& a : basis) {
    if (a.record != "DUPL" && !written.count(a.label.substr(0, 10))) written[a.label.substr(0, 10)] = &a;
  }
  const std::vector<std::string> side = lines_of(r.file("w.new.dma"));
  std::vector<std::string> records;
  for (const std::string& l : side) {
    if (l.find("Limit") != std::string::npos) records.push_back(l);
  }
  ASSERT_FALSE(records.empty());
  int chains_closed = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string& l = records[k];
    EXPECT_EQ(std::stoi(l.substr(0, 5)), static_cast<int>(k) + 1);
    const int next = std::stoi(l.substr(71, 3));
    if (next == 0) {
      ++chains_closed;
    } else {
      EXPECT_EQ(next, static_cast<int>(k) + 2);
    }
  }
  EXPECT_EQ(std::stoi(records.back().substr(71, 3)), 0);
  EXPECT_EQ(chains_closed, 2);  // Pc keeps two of the four molecules in its asymmetric unit

  // Read back as a multipole file: the same labels, ranks and values to six decimals.
  readers::ReaderSetup setup;
  setup.files["w.new.dma"] = r.file("w.new.dma");
  setup.default_answers = true;
  std::string pufile;
  const readers::ReaderRun back = readers::run_reader("read_back", setup, [&] { vestromal::getpun(test_run(), "w.new", 5, pufile); });
  ASSERT_FALSE(back.stopped) << back.output;
  ASSERT_EQ(test_run().punc.nsites, static_cast<int>(records.size()));
  bool blank_label = false;
  for (int i = 1; i <= test_run().punc.nsites; ++i) {
    const std::string label = test_run().punch.site_labels(i);
    SCOPED_TRACE(label);
    EXPECT_EQ(label, records[static_cast<std::size_t>(i - 1)].substr(9, 10));
    blank_label = blank_label || label.find(' ') != std::string::npos;
    ASSERT_TRUE(written.count(label));
    const AtomEntry& a = *written[label];
    const int rank = a.record == "LEVEL" ? a.rank : 0;
    EXPECT_EQ(test_run().punc.ranks(i), rank);
    for (std::size_t q = 0; a.record == "LEVEL" && q < a.values.size(); ++q) {
      EXPECT_NEAR(test_run().punc.components(static_cast<int>(q) + 1, i), a.values[q], 5e-7) << q;
    }
    if (a.record != "LEVEL") {
      EXPECT_EQ(test_run().punc.components(1, i), 0.0);
    }
  }
  EXPECT_TRUE(blank_label);

  // The custom label file: element and serial of each asymmetric-unit atom, and its type.
  const std::vector<std::string> custom = lines_of(r.file("w.new"));
  ASSERT_FALSE(custom.empty());
  for (const std::string& l : custom) {
    ASSERT_EQ(l.size(), 11u) << l;
    EXPECT_TRUE(l.substr(0, 1) == "O" ? l.substr(9, 2) == "A " : l.substr(9, 2) == "B ") << l;
    EXPECT_EQ(l.find('_'), std::string::npos);
  }
  EXPECT_EQ(custom.front(), "O1       A ");
}

// The custom label file by itself: the label is the element followed by the serial, each
// matching custom entry gives a record, the entries are those of the asymmetric unit as read.
TEST(DirectiveFile, CustomLabelsFromElementAndSerial) {
  using namespace vestromal;
  const testsupport::Run run = testsupport::capture("", [] {
    testsupport::ScratchDir dir("custom_labels");
    fortio::reset_units();
    test_run().system.n_inequiv_original = 3;
    test_run().system.n_inequiv = 3;
    const char* labels[3] = {"C_W4_12___7____", "O_A I30___9____", "Cl01_1____3____"};
    const char* inputs[3] = {"C12    ", "O3     ", "CL1    "};
    for (int i = 1; i <= 3; ++i) {
      test_run().system.inequiv_atoms_currinput(i).label = labels[i - 1];
      test_run().system.inequiv_atoms_currinput(i).input_label = inputs[i - 1];
    }
    CustomTypes table;
    table.resize(2, kMaxInequivalent);
    for (long k = 1; k <= table.size(); ++k) table.flat(k) = std::string(7, ' ');
    const char* entries[4][2] = {{"C12    ", "C4     "}, {"O3     ", "OX     "}, {"C12    ", "CA     "}, {"XX     ", "ZZ     "}};
    for (int j = 1; j <= 4; ++j) {
      table(1, j) = entries[j - 1][0];
      table(2, j) = entries[j - 1][1];
    }
    table(1, 4) = "CL1    ";  // an entry beyond the asymmetric unit as read is no entry
    write_custom_labels(test_run(), table);
    fortio::reset_units();
    EXPECT_EQ(dir.read_file("fort.35"), "C12      C4\nC12      CA\nO30      OX\n");
  });
  EXPECT_FALSE(run.stopped);
}

TEST(DirectiveFile, DampingForMoreThanFortyMoleculesIsRefusedBeforeAnyRecord) {
  using namespace vestromal;
  const testsupport::Run run = testsupport::capture("", [] {
    testsupport::ScratchDir dir("damping_limit");
    fortio::reset_units();
    test_run().cact.listing_unit = 21;
    test_run().polarizabilities.isdind = shared::kTrue;
    NeighTables& n = test_run().neigh_tables;
    CustomTypes table;
    try {
      thbip(test_run(), shared::kTrue, 1, test_run().lattis.vectors, n.dndx, 10.0, n.nnghb, n.mndx, 41, shared::kFalse, shared::kFalse, table);
    } catch (const fortio::ProgramStop& s) {
      test_run().polarizabilities.isdind = shared::kFalse;
      fortio::reset_units();
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(dir.read_file("fort.21"), "\n Error - DIND and DDMP take at most 40 molecules; this cell has    41\n\n");
      EXPECT_FALSE(std::filesystem::exists("fort.8"));
      return;
    }
    ADD_FAILURE() << "no stop";
  });
}

}  // namespace
