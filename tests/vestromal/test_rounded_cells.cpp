// Published cell constants are rounded: a hexagonal cell may come with a ≠ b in the last digit,
// or γ = 120.01°, a cubic one with α = 90.01°. VESTROMAL makes such a cell agree with the
// operators of the structure file, says which constants it changed and by how much, and writes
// a fort.20 that KALMORT accepts and relaxes from; a cell that misses its operators by more
// than a rounding is refused, naming the constants. S6 (R-3, hexagonal axes) and rock salt
// (Fm-3m) from their structure files through both programs, the cell line edited.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vestromal_process.hpp"

namespace {

namespace fs = std::filesystem;

struct Structure {
  std::string root;
  std::vector<std::string> files;
  std::string cell;  // the CELL line of the structure file as shipped
};

const Structure kS6{"s6_hexagonal",
                    {"s6_hexagonal.res", "s6_hexagonal.cutoff", "s6_hexagonal.mols", "pote.dat"},
                    "CELL 0.71073 10.8180 10.8180 4.2800 90.0000 90.0000 120.0000"};
const Structure kRockSalt{"rocksalt",
                          {"rocksalt.res", "rocksalt.cutoff", "rocksalt.mols", "rocksalt.dma", "rocksalt.pote"},
                          "CELL 0.71073 5.6402 5.6402 5.6402 90.0000 90.0000 90.0000"};

struct Chain {
  vprocess::ProgramRun vestromal;
  vprocess::ProgramRun kalmort;  // not run (status -1) when VESTROMAL failed
  fs::path dir;
};

// VESTROMAL on the structure with CELL line `cell`, then KALMORT on what it wrote.
Chain run_chain(const Structure& s, const std::string& tag, const std::string& cell) {
  Chain c;
  c.dir = vprocess::directory_with("rounded_" + tag, s.files);
  std::string res = vprocess::structure_file(s.root + ".res");
  const std::size_t at = res.find(s.cell);
  EXPECT_NE(at, std::string::npos);
  res.replace(at, s.cell.size(), cell);
  std::ofstream(c.dir / (s.root + ".res")) << res;
  std::ofstream(c.dir / "fort.22") << vprocess::structure_file(s.root + ".fort22");
  c.vestromal = vprocess::run_vestromal(c.dir, "x\n");
  if (c.vestromal.status == 0) c.kalmort = vprocess::run_in(c.dir, KALMORT_BIN, s.root + ".dmain");
  return c;
}

// The constants of the note "a  10.818100 becomes  10.818050 Angstrom (change ...)": name →
// (as read, as made).
std::map<std::string, std::pair<double, double>> changes(const std::string& text) {
  std::map<std::string, std::pair<double, double>> out;
  const std::size_t note = text.find(" Note - the cell constants are made to agree with the symmetry operators");
  if (note == std::string::npos) return out;
  std::istringstream in(text.substr(note));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  while (std::getline(in, line) && line.find(" becomes ") != std::string::npos) {
    std::istringstream w(line);
    std::string name, becomes;
    double before = 0.0, after = 0.0;
    w >> name >> before >> becomes >> after;
    out[name] = {before, after};
  }
  return out;
}

TEST(RoundedCell, IsMadeToAgreeWithItsOperatorsAndKalmortRelaxesFromIt) {
  // Expected constants from the average of the metric over the point group, worked by hand:
  // a cubic group averages the three squared edges, a(cubic)² = (a² + b² + c²)/3 (the right
  // angles stay); the threefold axis of R-3 takes the edges a, b to b, −a−b, so with γ = 120°,
  // a(hex)² = (a² + b² + |a + b|²)/3 = (2a² + 2b² − ab)/3, and γ becomes 120° again.
  const double hexagonal = std::sqrt((2 * 10.8181 * 10.8181 + 2 * 10.8180 * 10.8180 - 10.8181 * 10.8180) / 3.0);
  const double cubic = std::sqrt((5.6403 * 5.6403 + 2 * 5.6402 * 5.6402) / 3.0);
  struct Case {
    const char* tag;
    const Structure* structure;
    std::string cell;
    std::map<std::string, double> made;  // constants the note must show, as made
  };
  const std::vector<Case> cases = {
      {"s6_edge", &kS6, "CELL 0.71073 10.8181 10.8180 4.2800 90.0000 90.0000 120.0000", {{"a", hexagonal}, {"b", hexagonal}}},
      {"s6_gamma", &kS6, "CELL 0.71073 10.8180 10.8180 4.2800 90.0000 90.0000 120.0100", {{"gamma", 120.0}}},
      {"rocksalt_edge", &kRockSalt, "CELL 0.71073 5.6403 5.6402 5.6402 90.0000 90.0000 90.0000",
       {{"a", cubic}, {"b", cubic}, {"c", cubic}}},
      {"rocksalt_alpha", &kRockSalt, "CELL 0.71073 5.6402 5.6402 5.6402 90.0100 90.0000 90.0000", {{"alpha", 90.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Chain r = run_chain(*c.structure, c.tag, c.cell);
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    // On the screen and in the listing alike.
    for (const std::string& text : {r.vestromal.output, r.vestromal.file("fort.21")}) {
      const auto shown = changes(text);
      for (const auto& [name, value] : c.made) {
        ASSERT_EQ(shown.count(name), 1u) << name << "\n" << text;
        EXPECT_NEAR(shown.at(name).second, value, 1e-6) << name;
      }
    }
    // KALMORT takes the interface file and relaxes in its symmetry-adapted coordinates.
    EXPECT_EQ(r.kalmort.status, 0) << vprocess::tail_of(r.kalmort.output);
    EXPECT_EQ(r.kalmort.output.find("ERROR"), std::string::npos) << vprocess::tail_of(r.kalmort.output);
    EXPECT_NE(r.kalmort.output.find("VALID MINIMISATION"), std::string::npos);
    fs::remove_all(r.dir);
  }
}

TEST(RoundedCell, ACellAsShippedIsLeftAsItIs) {
  for (const Structure* s : {&kS6, &kRockSalt}) {
    SCOPED_TRACE(s->root);
    const Chain r = run_chain(*s, "as_shipped", s->cell);
    ASSERT_EQ(r.vestromal.status, 0) << r.vestromal.output;
    EXPECT_TRUE(changes(r.vestromal.file("fort.21")).empty());
    EXPECT_EQ(r.vestromal.output.find("Note - the cell constants"), std::string::npos);
    EXPECT_EQ(r.kalmort.status, 0) << vprocess::tail_of(r.kalmort.output);
    fs::remove_all(r.dir);
  }
}

TEST(RoundedCell, ACellOffByMoreThanARoundingIsRefusedNamingTheConstants) {
  struct Case {
    const char* tag;
    const Structure* structure;
    std::string cell;
    std::vector<std::string> named;
  };
  // b 5 % longer than a: the threefold axis asks for a = b, both some 2.5 % away. One cubic edge
  // 5 % longer than the others.
  const std::vector<Case> cases = {
      {"s6_five_percent", &kS6, "CELL 0.71073 10.8180 11.3589 4.2800 90.0000 90.0000 120.0000", {"a", "b"}},
      {"rocksalt_five_percent", &kRockSalt, "CELL 0.71073 5.9222 5.6402 5.6402 90.0000 90.0000 90.0000", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const Chain r = run_chain(*c.structure, c.tag, c.cell);
    EXPECT_EQ(r.vestromal.status, 1);
    const std::string& out = r.vestromal.output;
    EXPECT_NE(out.find(" ERROR - the cell constants of the structure file disagree with its symmetry operators by more"),
              std::string::npos)
        << out;
    // Each named constant on a line of its own, right-justified in five columns.
    for (const std::string& name : c.named) {
      EXPECT_NE(out.find("\n         " + std::string(5 - name.size(), ' ') + name + "  "), std::string::npos) << name;
    }
    EXPECT_FALSE(fs::exists(r.dir / (c.structure->root + ".dmain")));
    EXPECT_FALSE(fs::exists(r.dir / "fort.20"));
    fs::remove_all(r.dir);
  }
}

}  // namespace
