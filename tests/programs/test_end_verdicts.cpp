// The verdicts a relaxation prints on the structure it ends at, on both routes (with and without
// the symmetry tables of SYMM): a saddle point is reported as one, with a route that leads to the
// structure below it (followed here to show that it does); the phonons of a structure the
// relaxation accepted carry no warning, those of a structure it did not accept do; constant
// volume without final properties forms no elastic constants; SEIG says when it has nothing to
// search. Each verdict is also run where it must stay silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/benzene_crystal.hpp"
#include "support/program_run.hpp"
#include "support/report_text.hpp"
#include "support/text_edit.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::example_text;
using testsupport::lines_of;
using testsupport::number_after;
using testsupport::read_text_file;
using testsupport::replaced;

// A working directory of the test's own, removed when the test ends.
struct WorkDir {
  fs::path path;
  explicit WorkDir(const std::string& name)
      : path(fs::temp_directory_path() / ("end_verdicts_" + name + "_" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~WorkDir() { fs::remove_all(path); }
};

struct Outcome {
  int status = -1;
  std::string report, screen, summary;
};

// KALMORT on the directive file TEXT in DIR (whatever else DIR holds, fort.20 among it).
Outcome kalmort_in(const fs::path& dir, const std::string& text) {
  std::ofstream(dir / "run.dmain") << text;
  fs::remove(dir / "fort.12");
  setenv("OMP_NUM_THREADS", "1", 1);
  Outcome o;
  o.status = testsupport::run_in(dir, KALMORT_BIN, "run.dmain", o.report, dir / "screen.txt");
  o.screen = read_text_file(dir / "screen.txt");
  o.summary = read_text_file(dir / "fort.12");
  return o;
}

std::string tail(const std::string& s) { return s.substr(s.size() > 3000 ? s.size() - 3000 : 0); }

double final_energy(const Outcome& o) { return number_after(o.summary, "Final Lattice Energy:"); }

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The zone-centre frequencies (cm⁻¹) the summary file of a STAR PROP run lists.
std::vector<double> frequencies_of(const std::string& summary) {
  std::vector<double> f;
  const auto at = summary.find(" Zone Centre Phonon Frequencies  (cm-1)\n");
  EXPECT_NE(at, std::string::npos) << summary;
  if (at == std::string::npos) return f;
  std::istringstream in(summary.substr(at + 40, summary.find("Elastic", at) - at - 40));
  for (double v; in >> v;) f.push_back(v);
  return f;
}

// VESTROMAL in batch mode on the benzene of charges ∓Q in DIR, removing the representations
// REMOVE at question 8 ("0": none); returns the directive file it wrote.
std::string vestromal_benzene(const fs::path& dir, double q, const std::string& remove) {
  testsupport::write_benzene_inputs(dir, q);
  std::ofstream(dir / "fort.22") << testsupport::benzene_answers(remove);
  std::ofstream(dir / "batch.txt") << "x\n";
  std::string screen;
  EXPECT_EQ(testsupport::run_in(dir, VESTROMAL_BIN, "batch.txt", screen), 0) << tail(screen);
  return read_text_file(dir / "benzene.dmain");
}

// The lowest eigenvalue the report gives for each representation at its last projection.
std::map<int, double> lowest_eigenvalues(const std::string& report) {
  std::map<int, double> lowest;
  const std::vector<std::string> lines = lines_of(report);
  const std::string key = " EIGENVALUES FOR REPRESENTATION";
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].rfind(key, 0) != 0) continue;
    const int r = std::stoi(lines[k].substr(key.size()));
    double low = INFINITY;
    for (std::size_t j = k + 1; j < lines.size(); ++j) {
      std::istringstream in(lines[j]);
      double v = 0.0;
      int n = 0;
      while (in >> v) {
        low = std::min(low, v);
        ++n;
      }
      if (n == 0 || lines[j].find("EIG") != std::string::npos) break;
    }
    lowest[r] = low;
  }
  return lowest;
}

// The directive file DMAIN with its LATT vectors and the coordinates of its BASI atom lines
// replaced by those the report REPORT gives for the start displaced along a soft direction
// (the last such listing), atom by atom; the labels must agree.
std::string displaced_start(const std::string& dmain, const std::string& report) {
  const auto at = report.rfind("\n The start displaced along the softest direction of the relaxed structure");
  EXPECT_NE(at, std::string::npos) << tail(report);
  if (at == std::string::npos) return dmain;
  std::vector<std::string> listing = lines_of(report.substr(at));
  std::vector<std::string> latt, basi;
  for (std::size_t k = 0; k < listing.size(); ++k) {
    if (listing[k] == "LATT") latt.assign(listing.begin() + static_cast<long>(k) + 1, listing.begin() + static_cast<long>(k) + 4);
    if (listing[k] == "BASI") {
      for (std::size_t j = k + 1; j < listing.size() && !listing[j].empty(); ++j) basi.push_back(listing[j]);
      break;
    }
  }
  std::vector<std::string> lines = lines_of(dmain);
  std::size_t next = 0;
  bool in_basi = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string& line = lines[k];
    if (line == "LATT") {
      for (int i = 0; i < 3; ++i) lines[k + 1 + static_cast<std::size_t>(i)] = latt[static_cast<std::size_t>(i)];
      continue;
    }
    if (line == "BASI") {
      in_basi = true;
      continue;
    }
    if (!in_basi) continue;
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string body = line.substr(first);
    if (body.rfind("ENDS", 0) == 0) break;
    if (!std::isalpha(static_cast<unsigned char>(body[0])) || body.rfind("LEVEL", 0) == 0 || body.rfind("DUPL", 0) == 0) continue;
    EXPECT_LT(next, basi.size());
    if (next >= basi.size()) break;
    const std::string& moved = basi[next++];
    EXPECT_EQ(body.substr(0, 15), moved.substr(0, 15));
    std::istringstream rest(body.substr(15));
    std::string x, y, z, tail_words, w;
    rest >> x >> y >> z;
    while (rest >> w) tail_words += " " + w;
    line = moved + tail_words;
  }
  EXPECT_EQ(next, basi.size());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The BASI coordinates (lattice units) and the LATT vectors of a directive file.
struct Structure {
  std::vector<std::array<double, 3>> sites;
  std::array<std::array<double, 3>, 3> cell{};
};
Structure structure_of(const std::string& dmain) {
  Structure s;
  const std::vector<std::string> lines = lines_of(dmain);
  bool in_basi = false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] == "LATT") {
      for (int i = 0; i < 3; ++i) {
        std::istringstream in(lines[k + 1 + static_cast<std::size_t>(i)]);
        in >> s.cell[static_cast<std::size_t>(i)][0] >> s.cell[static_cast<std::size_t>(i)][1] >> s.cell[static_cast<std::size_t>(i)][2];
      }
    }
    if (lines[k] == "BASI") in_basi = true;
    if (!in_basi || k + 1 >= lines.size()) continue;
    const std::string& line = lines[k + 1];
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    const std::string body = line.substr(first);
    if (body.rfind("ENDS", 0) == 0) break;
    if (!std::isalpha(static_cast<unsigned char>(body[0])) || body.rfind("LEVEL", 0) == 0 || body.rfind("DUPL", 0) == 0) continue;
    std::istringstream in(body.substr(15));
    std::array<double, 3> p{};
    in >> p[0] >> p[1] >> p[2];
    s.sites.push_back(p);
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Saddle points.

// Benzene with the worked example's charges (±0.10) relaxes, in Pbca, to a saddle point: the
// structure that the guide's reduction to a subgroup reaches (VESTROMAL's question 8) lies lower
// (docs/own_molecule.md). Both routes stop on the saddle from the symmetric start, and both say
// so, on the screen and in the summary; each names a route below it, which is followed here:
// - with SYMM: the representation whose block has negative curvature (the report's own
//   eigenvalues say which), removed at question 8, with the SEIG 1 VESTROMAL then writes; the
//   screen of that run is silent (the saddle it passes on the way is no verdict of its end);
// - without SYMM: the start displaced along the soft direction, whose LATT vectors and BASI
//   coordinates the report lists (no atom moved by more than 0.05 Å), relaxed with WCAL GDPO as
//   the warning says; the relaxation from there ends at the structure the reduced symmetric
//   route reached, silent too.
TEST(SaddleVerdicts, BenzeneSaddleIsReportedOnBothRoutesAndEachAdviceReachesTheStructureBelow) {
  WorkDir full("benzene_pbca");
  const std::string dmain = vestromal_benzene(full.path, 0.10, "0");
  ASSERT_TRUE(has(dmain, "\nSYMM\n") && has(dmain, "\nNOPR\n"));

  // With SYMM, as VESTROMAL writes the file.
  const Outcome symm = kalmort_in(full.path, dmain);
  ASSERT_EQ(symm.status, 0) << tail(symm.report);
  EXPECT_TRUE(has(symm.summary, " Valid minimisation")) << symm.summary;
  EXPECT_TRUE(has(symm.summary, " Warning - Non-zero eigenvalues found.\n A subgroup has a lower energy structure\n"));
  EXPECT_TRUE(has(symm.screen, " Warning - the relaxed structure is a stationary point of the symmetry-adapted coordinates"))
      << symm.screen;
  // The representation named is the one whose eigenvalues the report shows negative.
  int negative = 0;
  for (const auto& [r, low] : lowest_eigenvalues(symm.report)) {
    if (low < -1e-6) {
      EXPECT_EQ(negative, 0) << "a second representation with negative curvature: " << r;
      negative = r;
    }
  }
  ASSERT_GT(negative, 0) << tail(symm.report);
  const std::string named = "question 8\n           (remove a representation) with " + std::to_string(negative) + ";";
  EXPECT_TRUE(has(symm.screen, named)) << symm.screen;
  const double saddle = final_energy(symm);

  // Without SYMM the same saddle, reported as one.
  const std::string plain_dmain = replaced(dmain, "\nSYMM\n", "\n");
  const Outcome plain = kalmort_in(full.path, plain_dmain);
  ASSERT_EQ(plain.status, 0) << tail(plain.report);
  EXPECT_NEAR(final_energy(plain), saddle, 2e-4);
  EXPECT_TRUE(has(plain.summary, " Valid minimisation")) << plain.summary;
  EXPECT_TRUE(has(plain.summary, " Warning - Non-zero eigenvalues found.")) << plain.summary;
  EXPECT_TRUE(has(plain.screen, " Warning - the relaxed structure is not a minimum")) << plain.screen;

  // The SYMM advice followed: the representation removed, SEIG 1 from VESTROMAL.
  WorkDir reduced("benzene_reduced");
  const std::string sub_dmain = vestromal_benzene(reduced.path, 0.10, std::to_string(negative) + "\n0");
  ASSERT_TRUE(has(sub_dmain, "\nSEIG 1\n")) << sub_dmain.substr(sub_dmain.size() > 400 ? sub_dmain.size() - 400 : 0);
  const Outcome sub = kalmort_in(reduced.path, sub_dmain);
  ASSERT_EQ(sub.status, 0) << tail(sub.report);
  EXPECT_TRUE(has(sub.summary, " Valid minimisation")) << sub.summary;
  EXPECT_TRUE(has(sub.summary, " Minimum passed eigenvalue test")) << sub.summary;
  EXPECT_EQ(sub.screen, "");
  // The relaxation met the saddle in the subgroup first (its tables print the failed Born test
  // of that pass), and the search took it below.
  EXPECT_TRUE(has(sub.report, "WARNING: Born stability criteria not met."));
  EXPECT_TRUE(has(sub.report, " REPRESENTATION     EIGENVALUE    DISPLACEMENT"));
  EXPECT_GT(sub.report.rfind(" Born stability criteria satisfied."), sub.report.rfind("WARNING: Born stability criteria not met."));
  const double below = final_energy(sub);
  EXPECT_LT(below, saddle - 5e-3);

  // The plain advice followed: the displaced start, whose atoms and cell corners moved by at
  // most 0.05 Å from the start of the file.
  EXPECT_TRUE(has(plain.screen, "with WCAL GDPO among the settings"));
  const std::string start_dmain = replaced(displaced_start(plain_dmain, plain.report), "MAXD 0.5\n", "MAXD 0.5\nWCAL GDPO\n");
  const Structure before = structure_of(plain_dmain), after = structure_of(start_dmain);
  ASSERT_EQ(before.sites.size(), after.sites.size());
  ASSERT_EQ(before.sites.size(), 48u);
  const double unit = number_after(dmain, "\nCUTO");  // VESTROMAL's lattice unit, the cell edge c
  EXPECT_NEAR(unit, 6.81, 1e-9);
  double largest = 0.0;
  for (std::size_t a = 0; a < before.sites.size(); ++a) {
    // The smallest image of the move in the cell of the file (the molecules' own images may
    // be the listed ones).
    double best = INFINITY;
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        for (int k = -1; k <= 1; ++k) {
          double d2 = 0.0;
          for (int c = 0; c < 3; ++c) {
            const double d = after.sites[a][static_cast<std::size_t>(c)] - before.sites[a][static_cast<std::size_t>(c)] -
                             i * before.cell[0][static_cast<std::size_t>(c)] - j * before.cell[1][static_cast<std::size_t>(c)] -
                             k * before.cell[2][static_cast<std::size_t>(c)];
            d2 += d * d;
          }
          best = std::min(best, std::sqrt(d2));
        }
      }
    }
    largest = std::max(largest, best * unit);
  }
  EXPECT_NEAR(largest, 0.05, 5e-4);
  const Outcome followed = kalmort_in(full.path, start_dmain);
  ASSERT_EQ(followed.status, 0) << tail(followed.report);
  EXPECT_TRUE(has(followed.summary, " Valid minimisation")) << followed.summary;
  EXPECT_TRUE(has(followed.summary, " Minimum passed eigenvalue test")) << followed.summary;
  EXPECT_EQ(followed.screen, "");
  // The structure below, by either route.
  EXPECT_NEAR(final_energy(followed), below, 2e-4);
}

// The example of rock salt without electrostatics (NOIO) converges, at constant pressure, to the
// cell where the pressure vanishes; for these neutral sites, held by dispersion alone, that cubic
// arrangement is a saddle point (a shear lowers it: its Born test fails as well). The relaxation
// reports it, and the start the report lists, relaxed as the warning says and with cycles
// enough, ends at a lower structure that passes every test.
TEST(SaddleVerdicts, NeutralRockSaltExampleIsASaddleAndItsDisplacedStartRelaxesBelow) {
  const std::string example = example_text("rocksalt/rocksalt_neutral_relax.dmain");
  const auto saddle = testsupport::run_program(example, {}, {"fort.12"}, "saddle");
  ASSERT_EQ(saddle.status, 0) << tail(saddle.output);
  const std::string& summary = saddle.files.at("fort.12");
  EXPECT_TRUE(has(summary, " Valid minimisation")) << summary;
  EXPECT_TRUE(has(summary, " Warning - Non-zero eigenvalues found.")) << summary;
  EXPECT_TRUE(has(saddle.errors, " Warning - the relaxed structure is not a minimum")) << saddle.errors;
  EXPECT_TRUE(has(saddle.errors, " Warning - the elastic constants fail the Born stability criteria"));
  EXPECT_TRUE(has(saddle.errors, "The warning above says how to reach the structure below it."));
  const auto below = testsupport::run_program(replaced(displaced_start(example, saddle.output), "MAXI 50", "MAXI 1000\nWCAL GDPO"),
                                              {}, {"fort.12"}, "below");
  ASSERT_EQ(below.status, 0) << tail(below.output);
  const std::string& after = below.files.at("fort.12");
  EXPECT_TRUE(has(after, " Valid minimisation")) << after;
  EXPECT_TRUE(has(after, " Minimum passed eigenvalue test")) << after;
  EXPECT_EQ(below.errors, "");
  EXPECT_TRUE(has(below.output, " Born stability criteria satisfied."));
  EXPECT_LT(number_after(after, "Final Lattice Energy:"), number_after(summary, "Final Lattice Energy:") - 1.0);
}

// A published crystal of linear molecules, the corpus's iodine relaxed without its symmetry
// tables (as its corpus run is), converges to a saddle point of its model: the Born test fails and
// the final second derivatives have negative curvature. The start the report lists, relaxed with
// WCAL GDPO as the warning says, reaches a minimum below it (without GDPO the minimiser gives up
// on the way, on a persistent negative curvature near the saddle).
TEST(SaddleVerdicts, PublishedIodineWithoutSymmetryTablesIsLedBelowItsSaddlePoint) {
  WorkDir dir("iodine");
  std::string screen;
  ASSERT_EQ(testsupport::run_vestromal_on_corpus(dir.path, "iodine", screen), 0) << tail(screen);
  const std::string dmain = replaced(read_text_file(dir.path / "iodine.dmain"), "\nSYMM\n", "\n");
  const Outcome saddle = kalmort_in(dir.path, dmain);
  ASSERT_EQ(saddle.status, 0) << tail(saddle.report);
  EXPECT_TRUE(has(saddle.summary, " Valid minimisation")) << saddle.summary;
  EXPECT_TRUE(has(saddle.summary, " Warning - Non-zero eigenvalues found.")) << saddle.summary;
  EXPECT_TRUE(has(saddle.screen, " Warning - the relaxed structure is not a minimum")) << saddle.screen;
  const Outcome below = kalmort_in(dir.path, replaced(displaced_start(dmain, saddle.report), "MAXD 0.5\n", "MAXD 0.5\nWCAL GDPO\n"));
  ASSERT_EQ(below.status, 0) << tail(below.report);
  EXPECT_TRUE(has(below.summary, " Valid minimisation")) << below.summary;
  EXPECT_TRUE(has(below.summary, " Minimum passed eigenvalue test")) << below.summary;
  EXPECT_EQ(below.screen, "");
  EXPECT_LT(final_energy(below), final_energy(saddle) - 0.05);
}

// Where the model holds benzene (charges ±0.153, docs/own_molecule.md), the relaxed structure is a
// minimum: neither route reports a saddle, and both summaries pass the eigenvalue test.
TEST(SaddleVerdicts, BenzeneThatTheModelHoldsIsAMinimumOnBothRoutes) {
  WorkDir dir("benzene_held");
  const std::string dmain = replaced(vestromal_benzene(dir.path, 0.153, "0"), "NOPR\n", "");
  const Outcome symm = kalmort_in(dir.path, dmain);
  const Outcome plain = kalmort_in(dir.path, replaced(dmain, "\nSYMM\n", "\n"));
  for (const Outcome* o : {&symm, &plain}) {
    ASSERT_EQ(o->status, 0) << tail(o->report);
    EXPECT_TRUE(has(o->summary, " Valid minimisation")) << o->summary;
    EXPECT_TRUE(has(o->summary, " Minimum passed eigenvalue test")) << o->summary;
    EXPECT_EQ(o->screen, "");
    EXPECT_TRUE(has(o->report, " Born stability criteria satisfied."));
  }
  EXPECT_NEAR(final_energy(plain), final_energy(symm), 2e-4);
}

// SEIG says when it has nothing to search: at the benzene saddle, whose negative curvature lies
// outside the totally symmetric coordinates (the structure stays); at rock salt in P-1, whose
// blocks are all a minimum's (nothing to follow, nothing outside); without SYMM, which gives it no
// coordinates. A search that has something to search says nothing of the kind (the reduced run
// above), nor does a run without SEIG.
TEST(SaddleVerdicts, SeigSaysWhenItHasNothingToSearch) {
  WorkDir dir("seig");
  const std::string dmain = vestromal_benzene(dir.path, 0.10, "0");
  const Outcome nopr = kalmort_in(dir.path, dmain);
  const Outcome seig = kalmort_in(dir.path, replaced(dmain, "NOPR\n", "SEIG 1\n"));
  ASSERT_EQ(seig.status, 0) << tail(seig.report);
  const std::string nothing = " SEIG 1: the totally symmetric coordinates have no eigenvalue below -1E-06, so the search has";
  EXPECT_TRUE(has(seig.screen, nothing)) << seig.screen;
  EXPECT_TRUE(has(seig.screen, " The negative curvature of this structure lies outside those coordinates"));
  EXPECT_FALSE(has(seig.report, " REPRESENTATION     EIGENVALUE    DISPLACEMENT"));
  EXPECT_NEAR(final_energy(seig), final_energy(nopr), 2e-4);
  EXPECT_FALSE(has(nopr.screen, " SEIG 1:"));

  struct Case {
    const char* what;
    std::string directives;
    const char* note;  // nullptr: no note of SEIG
  };
  const std::string rocksalt = example_text("rocksalt_symm/rocksalt_symm.dmain");
  const std::string fort20 = example_text("rocksalt_symm/fort.20");
  const Case cases[] = {
      {"without SYMM", replaced(replaced(rocksalt, "SYMM\n", ""), "CONP\n", "CONP\nSEIG 1\n"),
       " Note - SEIG searches along the eigenvectors of the symmetry-adapted coordinates (SYMM):"},
      {"a minimum in P-1", replaced(rocksalt, "CONP\n", "CONP\nSEIG 1\n"), nothing.c_str()},
      {"no SEIG", rocksalt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = testsupport::run_program(c.directives, {{"fort.20", fort20}}, {}, std::to_string(&c - cases));
    ASSERT_EQ(r.status, 0) << tail(r.output);
    if (c.note == nullptr) {
      EXPECT_EQ(r.errors, "");
    } else {
      EXPECT_TRUE(has(r.errors, c.note)) << r.errors;
      EXPECT_TRUE(has(r.output, c.note));
      // Nothing lies outside the symmetric block of rock salt, and nothing else is said.
      EXPECT_FALSE(has(r.errors, "Warning"));
      EXPECT_FALSE(has(r.errors, "lies outside those coordinates"));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The phonons' stationary point.

// One bent triatomic molecule alone in a monoclinic cell (P1; charges and Buckingham terms of
// carbon dioxide), relaxed at constant pressure and its phonons taken, through VESTROMAL with
// SYMM and without it. The molecule's translation is the crystal's free translation: no force
// of it is a residual. Both routes end valid at one energy with one set of frequencies (three
// zeros, the free translation), and neither warns; nor does the same structure's phonons taken
// at once by a second stage (MAXI 0).
TEST(PhononVerdicts, ARelaxedCellOfOneMoleculeCarriesNoWarningOnEitherRoute) {
  WorkDir dir("one_molecule");
  std::ofstream(dir.path / "tri.res") << "TITL bent triatomic alone P1\n"
                                         "CELL 0.71073 5.400000 5.000000 5.869412 90.000000 98.820380 90.000000\n"
                                         "ZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC C O\n"
                                         "C1 1 0.079821 0.060000 0.034483\nO1 2 0.213142 0.132879 0.196517\n"
                                         "O2 2 0.087789 -0.022510 -0.148965\nEND\n";
  std::ofstream(dir.path / "tri.cutoff") << "C_ O_ 1.3\n";
  std::ofstream(dir.path / "tri.mols") << "MOLS 1\nX LINE C_W2_1____ O_W1_1____ 1\nY PLAN C_W2_1____ O_W1_1____ 1 O_W1_2____ 1\nENDS\n";
  std::ofstream(dir.path / "tri.dma") << "C_W2_1____  0.0 0.0 0.0  Rank 0\n 0.8972\nO_W1_1____  0.0 0.0 0.0  Rank 0\n -0.4486\n"
                                         "O_W1_2____  0.0 0.0 0.0  Rank 0\n -0.4486\n";
  std::ofstream(dir.path / "pote.dat") << "BUCK C_W2 C_W2\n  3832.1470  0.277778  25.28695  0.0  15.0\nENDS\n"
                                          "BUCK C_W2 O_W1\n  3022.8465  0.265151  17.14868  0.0  15.0\nENDS\n"
                                          "BUCK O_W1 O_W1\n  2384.4600  0.252525  11.62960  0.0  15.0\nENDS\n";
  std::ofstream(dir.path / "answers.txt") << "d\ntri.res\n";
  std::string screen;
  ASSERT_EQ(testsupport::run_in(dir.path, VESTROMAL_BIN, "answers.txt", screen), 0) << tail(screen);
  const std::string written = read_text_file(dir.path / "tri.dmain");
  const std::string relax_tail = "STAR VARN\nCONP\nNOPR\nMAXI 1000\nMAXD 0.5\nSTAR\n";
  ASSERT_TRUE(has(written, relax_tail)) << tail(written);
  const std::string phonons = replaced(written, relax_tail, "STAR PROP\nCONP\nMAXI 400\nMAXD 0.5\nSTAR\n");
  const std::string later = replaced(written, relax_tail, relax_tail + "STAR PROP\nCONP\nMAXI 0\nSTAR\n");
  std::vector<std::vector<double>> frequencies;
  std::vector<double> energies;
  for (const bool symm : {true, false}) {
    for (const std::string* text : {&phonons, &later}) {
      SCOPED_TRACE(std::string(symm ? "with SYMM" : "without SYMM") + (text == &later ? ", a second stage" : ""));
      const Outcome o = kalmort_in(dir.path, symm ? *text : replaced(*text, "\nSYMM\n", "\n"));
      ASSERT_EQ(o.status, 0) << tail(o.report);
      EXPECT_EQ(o.screen, "");
      EXPECT_FALSE(has(o.report, "not a stationary point"));
      EXPECT_TRUE(has(o.summary, " Valid minimisation")) << o.summary;
      EXPECT_TRUE(has(o.summary, " Minimum passed eigenvalue test")) << o.summary;
      frequencies.push_back(frequencies_of(o.summary));
      energies.push_back(final_energy(o));
    }
  }
  for (std::size_t k = 1; k < energies.size(); ++k) EXPECT_NEAR(energies[k], energies[0], 2e-4);
  ASSERT_EQ(frequencies[0].size(), 6u);
  EXPECT_EQ(std::count(frequencies[0].begin(), frequencies[0].end(), 0.0), 3);
  for (const auto& f : frequencies) {
    ASSERT_EQ(f.size(), frequencies[0].size());
    for (std::size_t k = 0; k < f.size(); ++k) EXPECT_NEAR(f[k], frequencies[0][k], 0.01);
  }
}

// The phonon example's rock salt with its chlorine moved off the centre of symmetry by 0.02
// lattice units along x (0.1128 Å): taken at once (MAXI 0) its phonons are those of a slope,
// and the warning gives the step that the relaxation's own test asks for, the way back to the
// centre, 0.1128 Å to the anharmonicity of the potential. One relaxation cycle from there (MAXI 1,
// ended "Invalid") leaves a residual that still moves the frequencies: still warned, with the
// advice for an invalid run. The relaxation to convergence is silent (ScreenMessages).
TEST(PhononVerdicts, PhononsAwayFromAStationaryPointAreFlaggedWithTheStepBackToIt) {
  std::string moved = example_text("rocksalt/rocksalt_phonons.dmain");
  moved = replaced(moved, "CL_core             0.500000    0.000000    0.000000", "CL_core             0.520000    0.000000    0.000000");
  const std::string warning = " Warning - the structure whose phonons are printed is not a stationary point";
  const auto at_once = testsupport::run_program(replaced(moved, "MAXI 50", "MAXI 0"), {}, {"fort.12"}, "at_once");
  ASSERT_EQ(at_once.status, 0) << tail(at_once.output);
  EXPECT_TRUE(has(at_once.errors, warning)) << at_once.errors;
  const double step = number_after(at_once.errors, "Its largest step would be");
  EXPECT_NEAR(std::fabs(step), 0.02 * 5.64, 0.1 * 0.02 * 5.64) << at_once.errors;
  EXPECT_TRUE(has(at_once.errors, "(the x translation\n           of molecule 2)") ||
              has(at_once.errors, "(the x translation\n           of molecule 1)"))
      << at_once.errors;
  EXPECT_TRUE(has(at_once.errors, "relax the structure first (STAR VARN with MAXI above 0)"));

  const auto one_cycle = testsupport::run_program(replaced(moved, "MAXI 50", "MAXI 1"), {}, {"fort.12"}, "one_cycle");
  ASSERT_EQ(one_cycle.status, 0) << tail(one_cycle.output);
  EXPECT_TRUE(has(one_cycle.files.at("fort.12"), " Invalid minimisation - too many iteration cycles"));
  EXPECT_TRUE(has(one_cycle.errors, warning)) << one_cycle.errors;
  EXPECT_TRUE(has(one_cycle.errors, "relax it until the minimisation is valid"));
}

// The collection's LiKSO4 (P6₃, two sulphate ions beside K and Li) relaxed with its phonons,
// as VESTROMAL writes it with NOPR taken out and STAR PROP, on both routes: both end valid at
// one minimum with the same 24 frequencies (to 0.01 cm⁻¹), and neither warns of the stationary
// point (the symmetric route's residual outside its coordinates is that of the published digits).
TEST(PhononVerdicts, PublishedCrystalRelaxedOnEitherRouteCarriesNoWarning) {
  WorkDir dir("likso4");
  std::string screen;
  ASSERT_EQ(testsupport::run_vestromal_on_corpus(dir.path, "likso4", screen, "collection"), 0) << tail(screen);
  const std::string dmain =
      replaced(replaced(read_text_file(dir.path / "likso4.dmain"), "STAR VARN\n", "STAR PROP\n"), "NOPR\n", "");
  std::vector<double> energies;
  std::vector<std::vector<double>> frequencies;
  for (const bool symm : {true, false}) {
    SCOPED_TRACE(symm ? "with SYMM" : "without SYMM");
    const Outcome o = kalmort_in(dir.path, symm ? dmain : replaced(dmain, "\nSYMM\n", "\n"));
    ASSERT_EQ(o.status, 0) << tail(o.report);
    EXPECT_TRUE(has(o.summary, " Valid minimisation")) << o.summary;
    EXPECT_EQ(o.screen, "");
    EXPECT_FALSE(has(o.report, "not a stationary point"));
    energies.push_back(final_energy(o));
    frequencies.push_back(frequencies_of(o.summary));
  }
  EXPECT_NEAR(energies[1], energies[0], 2e-4);
  ASSERT_EQ(frequencies[0].size(), 24u);
  ASSERT_EQ(frequencies[1].size(), 24u);
  for (std::size_t k = 0; k < 24; ++k) EXPECT_NEAR(frequencies[1][k], frequencies[0][k], 0.01);
}

// ---------------------------------------------------------------------------------------------
// Elastic constants.

// Rock salt relaxed at constant volume (CONV). The relaxation's own evaluations take no strain
// derivatives there; only the final properties add them (and, with SYMM, its final pass). Under
// NOPR without SYMM there are none: no constants, no Born verdict, one line that says why —
// never a table of zeros that fails the Born test. With the final properties, or with SYMM
// under NOPR, the constants are those of the relaxed crystal, the same on both routes, and pass.
TEST(ElasticConstantVerdicts, ConstantVolumeWithoutStrainDerivativesFormsNoConstants) {
  const std::string symm = replaced(example_text("rocksalt_symm/rocksalt_symm.dmain"), "CONP\n", "CONV\n");
  const std::string fort20 = example_text("rocksalt_symm/fort.20");
  const std::string plain = replaced(symm, "SYMM\n", "");
  struct Case {
    const char* what;
    std::string directives;
    bool constants;
  };
  const Case cases[] = {
      {"without SYMM, NOPR", replaced(plain, "CONV\n", "CONV\nNOPR\n"), false},
      {"without SYMM", plain, true},
      {"with SYMM, NOPR", replaced(symm, "CONV\n", "CONV\nNOPR\n"), true},
      {"with SYMM", symm, true},
  };
  std::vector<double> c11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = testsupport::run_program(c.directives, {{"fort.20", fort20}}, {"fort.12"}, std::to_string(&c - cases));
    ASSERT_EQ(r.status, 0) << tail(r.output);
    EXPECT_TRUE(has(r.files.at("fort.12"), " Valid minimisation")) << r.files.at("fort.12");
    EXPECT_EQ(r.errors, "");
    EXPECT_EQ(has(r.output, "Elastic stiffness tensor (Cij)"), c.constants);
    EXPECT_EQ(has(r.output, "Born stability criteria"), c.constants);
    EXPECT_EQ(has(r.output, " No elastic constants: at constant volume (CONV) with NOPR the second derivatives hold no"),
              !c.constants);
    if (c.constants) {
      EXPECT_TRUE(has(r.output, " Born stability criteria satisfied."));
      c11.push_back(number_after(r.output, "Elastic stiffness tensor (Cij): GPa (10**10 DYNE/CM**2)\n"));
    }
  }
  ASSERT_EQ(c11.size(), 3u);
  for (double v : c11) EXPECT_NEAR(v, c11[0], 1e-4);
  EXPECT_GT(c11[0], 10.0);
}

}  // namespace
