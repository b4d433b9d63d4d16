// The THBO and TORS sections: searches against brute-force enumeration over a wider window,
// explicit ANGL entries against the search, the listings, the edge cases and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bonded/bonded_sections.hpp"
#include "crystal/basis_blocks.hpp"
#include "crystal/bond_tables.hpp"
#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/multipole_blocks.hpp"
#include "crystal/polarisability_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "farray.hpp"
#include "input/bonded_lists.hpp"
#include "input/input_blocks.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/cutoffs.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;
using shared::ltrue;
using Offset = std::array<int, 3>;
using P3 = std::array<double, 3>;

// One basis atom for crystal_text: the label is padded to 16 columns there, and x, y, z follow it
// on the same line.
struct Site {
  std::string label;
  double x, y, z;
};

// Shortest decimal with a point: the word reader then holds such positions exactly where it can.
std::string num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.10g", v);
  std::string t = b;
  // "%.10g" writes whole numbers without a point. For example, 2.0 prints as "2" and becomes
  // "2.0", while 2.6 stays "2.6".
  if (t.find('.') == std::string::npos) t += ".0";
  return t;
}

// A crystal with the lattice unit 1 Å (limits in Å are then lattice units), its POTE section
// holding the bonded constants, and STOP.
std::string crystal_text(const std::array<P3, 3>& cell, const std::vector<Site>& sites, const std::string& constants,
                         const std::string& cuto = "CUTO 1.0 2.0 30.0\n") {
  // The text always runs in this order: the CUTO line, the LATT block with one row per cell
  // vector, BASI with every site, then POTE with SPEC and the caller's constants, and STOP.
  std::string s = cuto + "LATT\n";
  for (const P3& v : cell) {
    s += num(v[0]) + " " + num(v[1]) + " " + num(v[2]) + "\n";
  }
  s += "BASI\n";
  std::vector<std::string> seen;
  for (const Site& a : sites) {
    std::string f = a.label;
    // Padding the label to 16 characters puts every coordinate triple at the same column, whatever
    // the label's length.
    f.resize(16, ' ');
    s += f + num(a.x) + " " + num(a.y) + " " + num(a.z);
    // A species is identified by the first 10 characters of the padded label. The first site of a
    // species gets a LEVEL 0 block with one value; every later site with the same 10 characters
    // gets DUPL. For example, the second "SI_1" is DUPL, while "OX1_a" and "OX2_a" each get LEVEL.
    const std::string species = f.substr(0, 10);
    const bool repeat = std::find(seen.begin(), seen.end(), species) != seen.end();
    s += repeat ? "\nDUPL\n" : "\nLEVEL 0\n 0.0\n";
    seen.push_back(species);
  }
  // SPEC declares SI, O_ and OX with two numbers each. The first ENDS closes SPEC, and the one
  // after the constants closes POTE.
  s += "ENDS\nPOTE\nSPEC\nSI 0.0 28.0855\nO_ 0.0 15.9994\nOX 0.0 16.0\nENDS\n" + constants + "ENDS\nSTOP\n";
  return s;
}

// resize both pads and truncates, so the result is always exactly the 10-character width used in
// the ANGA and TORA label fields and in the label comparisons below.
std::string field(const std::string& label) {
  std::string f = label;
  f.resize(10, ' ');
  return f;
}

// Cartesian position of basis atom a (1-based) shifted by the cell translation t. vectors(c + 1,
// n) is used as component c of lattice vector n. For example, t = {0, 0, -1} subtracts the third
// cell vector.
P3 image(int a, const Offset& t) {
  P3 p{};
  for (int c = 0; c < 3; ++c) {
    p[static_cast<std::size_t>(c)] = testsupport::model().atom_records(a).position[static_cast<std::size_t>(c)] + t[0] * testsupport::model().lattice.vectors(c + 1, 1) +
                                     t[1] * testsupport::model().lattice.vectors(c + 1, 2) + t[2] * testsupport::model().lattice.vectors(c + 1, 3);
  }
  return p;
}
// A squared distance: every limit below is squared before comparing, so no square root is taken.
double d2(const P3& a, const P3& b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}
// Basis atoms, in index order, whose label's first 10 characters equal the padded label f.
// Different sites sharing a species label all match.
std::vector<int> labelled(const std::string& f) {
  std::vector<int> v;
  for (int a = 1; a <= testsupport::model().basis_atoms; ++a) {
    if (testsupport::model().atom_records(a).label.substr(0, 10) == field(f)) v.push_back(a);
  }
  return v;
}
// 9 × 9 × 9 = 729 translations, −4 to 4 along each cell vector. The reference enumerations rely on
// this range holding every image within the limits the tests pass.
std::vector<Offset> wide_window() {
  std::vector<Offset> w;
  for (int i = -4; i <= 4; ++i) {
    for (int j = -4; j <= 4; ++j) {
      for (int k = -4; k <= 4; ++k) w.push_back({i, j, k});
    }
  }
  return w;
}
bool zero(const Offset& t) { return t == Offset{0, 0, 0}; }
// A strict order on (atom, translation): a larger atom index comes later, and for the same atom
// the translations are compared lexicographically. For example, after(3, {0,0,0}, 3, {0,0,-1}) is
// true. Keeping only pairs where this holds counts each unordered pair once and drops a pair of
// identical images.
bool after(int a, const Offset& t, int b, const Offset& u) { return a != b ? a > b : t > u; }

// The network of the searches: two SI, three O and two OX ions whose labels differ only in
// characters 3 and 4.
const std::array<P3, 3> kCell = {P3{2.6, 0.0, 0.0}, P3{0.5, 2.4, 0.0}, P3{0.3, 0.4, 2.8}};
// With the lattice unit 1 Å these coordinates are Cartesian Å. The repeated SI_1 and O_1 sites
// become DUPL entries of one species each.
const std::vector<Site> kSites = {{"SI_1", 0.1, 0.2, 0.3}, {"SI_1", 1.4, 1.3, 1.5}, {"O_1", 0.8, 0.3, 0.9},
                                  {"O_1", 1.9, 1.0, 0.6},  {"O_1", 0.6, 1.6, 2.0},  {"OX1_a", 2.0, 2.0, 2.2},
                                  {"OX2_a", 1.2, 0.6, 2.1}};
// BOHA indices 1 and 2, TRID index 3, and THRH index 4, which the refusal test expects to have no
// three-body form. TOHA 1 and 3 share their last numbers, so their blocks group together. TOHA 4
// ends in 0, which the refusal test reports as periodicity 0. No index 9 is defined.
const std::string kConstants = "BOHA 1 1.0 109.47\nBOHA 2 0.5 140.0\nTRID 3 1.0 0.0\nTHRH 4\n"
                               "TOHA 1 0.1 1 3\nTOHA 2 0.2 -1 2\nTOHA 3 0.3 1 3\nTOHA 4 0.1 1 0\n";

// Every reader works on the shared model, settings and bonded lists, so each case must reset them.
// Tests that loop over cases reset after each one, and TearDown covers the last.
class BondedSectionReaders : public ::testing::Test {
 protected:
  void TearDown() override { testsupport::reset_kalmort(); }

  // The angle tolerance of 180 degrees accepts every initial angle.
  void load(const std::string& constants = kConstants, const std::string& cuto = "CUTO 1.0 2.0 180.0\n",
            const std::vector<Site>& sites = kSites) {
    // A failed ASSERT here returns from load only, but gtest still records the failure, so the
    // test is marked failed.
    auto run = testsupport::run_directives(crystal_text(kCell, sites, constants, cuto));
    ASSERT_FALSE(run.stopped) << run.output;
    ASSERT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
  }
  // The section text is fed to thbo_section as its input while the output is captured. tors below
  // does the same for tors_section.
  testsupport::Run thbo(const std::string& text) {
    return testsupport::capture(text, [] { thbo_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
  }
  testsupport::Run tors(const std::string& text) {
    return testsupport::capture(text, [] { tors_section(testsupport::model(), testsupport::settings(), testsupport::bonded_lists()); });
  }

  // The bond-angle list as (centre, nine words) records, checking that each centre's entries
  // are one contiguous range.
  std::vector<std::array<int, 10>> angle_list() {
    // next is the record number the following centre's range must begin at. A gap or overlap
    // between two centres' ranges fails the EXPECT on ifirst.
    std::vector<std::array<int, 10>> out;
    int next = 1;
    for (int i = 1; i <= testsupport::model().basis_atoms; ++i) {
      // A centre with no angles has ifirst 0, and its ilast must be 0 as well.
      if (testsupport::model().bond_angle_constants.ifirst(i) == 0) {
        EXPECT_EQ(testsupport::model().bond_angle_constants.ilast(i), 0);
        continue;
      }
      EXPECT_EQ(testsupport::model().bond_angle_constants.ifirst(i), next);
      for (int r = testsupport::model().bond_angle_constants.ifirst(i); r <= testsupport::model().bond_angle_constants.ilast(i); ++r) {
        std::array<int, 10> e{i};
        // The record is the centre followed by words 1–9 of the three-body list. Equality with
        // brute_angles implies the words are J, K, the index, J's translation and K's translation.
        for (int w = 1; w <= 9; ++w) e[static_cast<std::size_t>(w)] = testsupport::bonded_lists().threebody(w, r);
        out.push_back(e);
      }
      next = testsupport::model().bond_angle_constants.ilast(i) + 1;
    }
    // After the last centre, next − 1 is the number of records read, which must equal
    // three_body_records, so no record lies outside every range.
    EXPECT_EQ(next - 1, testsupport::model().three_body_records);
    return out;
  }
  // Walks the 50 slots that ifirst and ilast are kept for, with the same contiguity and total
  // checks as angle_list.
  std::vector<std::array<int, 14>> torsion_list() {
    std::vector<std::array<int, 14>> out;
    int next = 1;
    for (int n = 1; n <= 50; ++n) {
      if (testsupport::model().torsion_constants.ifirst(n) == 0) continue;
      EXPECT_EQ(testsupport::model().torsion_constants.ifirst(n), next);
      for (int r = testsupport::model().torsion_constants.ifirst(n); r <= testsupport::model().torsion_constants.ilast(n); ++r) {
        std::array<int, 14> e{};
        // Copies all 14 words of record r. Word 14 is the index, matching the last element of
        // brute_torsions' records.
        for (int w = 1; w <= 14; ++w) e[static_cast<std::size_t>(w - 1)] = testsupport::bonded_lists().torsion(w, r);
        // The record's index, mapped through torsion_constants.n, must name the slot it was stored
        // under. Indices 1 and 3 of kConstants are expected to share one slot.
        EXPECT_EQ(testsupport::model().torsion_constants.n(e[13]), n);
        out.push_back(e);
      }
      next = testsupport::model().torsion_constants.ilast(n) + 1;
    }
    EXPECT_EQ(next - 1, testsupport::model().torsion_records);
    return out;
  }
};

// Sorting a copy lets the lists be compared whatever order the reader finds the terms in.
template <typename T>
std::vector<T> sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every triple of the labels within the limits (all inclusive; J–K at least the coordinate
// accuracy apart), outer atoms of one kind counted once per unordered pair.
std::vector<std::array<int, 10>> brute_angles(int index, const std::string& li, const std::string& lj,
                                              const std::string& lk, const double lim[6]) {
  // lim holds the maxima RIJ, RIK, RJK followed by the minima RIJ, RIK, RJK, in the order the ANGA
  // limit line gives them.
  std::vector<std::array<int, 10>> out;
  // J and K count as one kind when their padded labels agree in characters 1–2 and 5–6, so
  // characters 3 and 4 are ignored. For example, "OX1_a" and "OX2_a" agree in "OX" and "a ", so
  // they are unordered.
  const bool unordered = field(lj).substr(0, 2) == field(lk).substr(0, 2) && field(lj).substr(4, 2) == field(lk).substr(4, 2);
  const auto w = wide_window();
  for (int i : labelled(li)) {
    const P3 pi = image(i, {0, 0, 0});
    for (int j : labelled(lj)) {
      for (const Offset& t : w) {
        // J may be an image of the centre, but not the centre itself.
        if (j == i && zero(t)) continue;
        const P3 pj = image(j, t);
        const double dij = d2(pi, pj);
        // Both bounds are inclusive: a separation exactly at the minimum or maximum is kept.
        if (dij < lim[3] * lim[3] || dij > lim[0] * lim[0]) continue;
        for (int k : labelled(lk)) {
          for (const Offset& u : w) {
            if (k == i && zero(u)) continue;
            // For one kind of outer atom, only the ordering with K after J is kept, so each pair
            // is listed once.
            if (unordered && !after(k, u, j, t)) continue;
            const P3 pk = image(k, u);
            const double dik = d2(pi, pk), djk = d2(pj, pk);
            if (dik < lim[4] * lim[4] || dik > lim[1] * lim[1]) continue;
            // lattice.accuracy is compared with the squared J–K distance as it stands. With every
            // minimum 0 this still rejects a K that falls on J.
            if (djk < std::max(lim[5] * lim[5], testsupport::model().lattice.accuracy) || djk > lim[2] * lim[2]) continue;
            // Same layout as angle_list's records: centre, J, K, index, J translation, K
            // translation.
            out.push_back({i, j, k, index, t[0], t[1], t[2], u[0], u[1], u[2]});
          }
        }
      }
    }
  }
  return out;
}

TEST_F(BondedSectionReaders, AngleSearchesMatchBruteForce) {
  // One ANGA search: the three labels, the six limits in brute_angles' order, and whether the
  // limit line gives the minima.
  struct Case {
    const char* name;
    std::string li, lj, lk;
    double lim[6];
    bool minima;
  } cases[] = {
      {"different outer labels", "SI_1", "O_1", "OX1_a", {2.0, 2.4, 3.5, 0.0, 0.0, 0.0}, false},
      {"like outer labels", "SI_1", "O_1", "O_1", {1.9, 1.9, 3.2, 0.0, 0.0, 0.0}, false},
      {"labels alike in characters 1-2 and 5-6", "O_1", "OX1_a", "OX2_a", {2.2, 2.2, 3.0, 0.0, 0.0, 0.0}, false},
      {"with minima", "O_1", "O_1", "SI_1", {2.55, 2.2, 3.0, 1.0, 0.9, 1.3}, true},
      {"outer atoms images of the centre", "SI_1", "SI_1", "SI_1", {2.7, 2.7, 4.0, 0.0, 0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reloads the crystal because the previous case ended with a reset.
    load();
    char line[200];
    if (c.minima) {
      // "%.3f" rounds every limit to three decimals. The case values need no more, so the reader
      // and brute_angles see the same numbers.
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f %.3f %.3f\n", c.lim[0], c.lim[1], c.lim[2], c.lim[3], c.lim[4], c.lim[5]);
    } else {
      // An integer where RIJMIN belongs: the minima stay 0.
      std::snprintf(line, sizeof line, "%.3f %.3f %.3f 1 1 1\n", c.lim[0], c.lim[1], c.lim[2]);
    }
    // Index 3 is a TRID form, which takes straight angles.
    auto run = thbo("ANGA 3 " + field(c.li) + field(c.lj) + field(c.lk) + "\n" + line + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    const auto expected = brute_angles(3, c.li, c.lj, c.lk, c.lim);
    // A non-empty reference keeps the comparison from passing on two empty lists.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sorted(angle_list()), sorted(expected));
    testsupport::reset_kalmort();
  }
}

// ANGL lines for every triple the search found (the centre of every second one given in another
// cell) make the same list; the moved centres are reported.
TEST_F(BondedSectionReaders, ExplicitAnglesGiveTheSearchedList) {
  // The searched list comes first and serves as the reference for the explicit entries.
  load();
  auto run = thbo("ANGA 3 " + field("SI_1") + field("O_1") + field("O_1") + "\n1.9 1.9 3.2\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  const auto searched = angle_list();
  // More than four entries ensures several of them are written with a shifted centre.
  ASSERT_GT(searched.size(), 4u);
  std::string text;
  int moved = 0;
  for (std::size_t n = 0; n < searched.size(); ++n) {
    const auto& e = searched[n];
    // Odd-numbered entries shift all three atoms by the same whole-cell translation. The geometry
    // of the angle is unchanged, but the centre leaves the home cell.
    const Offset shift = n % 2 == 1 ? Offset{1, -2, 1} : Offset{0, 0, 0};
    const int atoms[3] = {e[0], e[1], e[2]};
    const Offset offs[3] = {{0, 0, 0}, {e[4], e[5], e[6]}, {e[7], e[8], e[9]}};
    text += "ANGL 3\n";
    for (int q = 0; q < 3; ++q) {
      const Offset t = {offs[q][0] + shift[0], offs[q][1] + shift[1], offs[q][2] + shift[2]};
      const P3 p = image(atoms[q], t);
      char b[120];
      // Ten decimals keep each written position close enough to an image of its basis atom for the
      // reader to place it.
      std::snprintf(b, sizeof b, " %.10f %.10f %.10f\n", p[0], p[1], p[2]);
      text += field(testsupport::model().atom_records(atoms[q]).label) + b;
    }
    moved += static_cast<int>(n % 2);
  }
  testsupport::reset_kalmort();
  // Reloading clears the searched list, so the second list comes only from the ANGL entries.
  load();
  run = thbo(text + "ENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  // Compared without sorting: entries given in the searched order are expected back in that order,
  // with the shifted centres brought home.
  EXPECT_EQ(angle_list(), searched);
  std::size_t warnings = 0;
  // The loop starts at the full warning text and then steps over each later occurrence of its
  // prefix, counting one per moved centre.
  for (std::size_t p = run.output.find("WARNING - BOND HAS CENTRE ATOM OUTSIDE UNIT CELL - COORDINATES RESET");
       p != std::string::npos; p = run.output.find("WARNING - BOND HAS CENTRE", p + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, static_cast<std::size_t>(moved));
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
}

// Every torsion of the labels within the windows (RIJ inclusive, the others strict), with the
// rules for like central labels (each bond once; a bond to an own image over the half space of
// translations) and like end labels (the exchanged assignment, each unordered pair once).
std::vector<std::array<int, 14>> brute_torsions(int index, const std::array<std::string, 4>& lab,
                                                const double mn[6], const double mx[6]) {
  // Positions in mn and mx, in the order of tora's RIJ, RIK, RJL, RJK, RIL, RKL keys.
  enum { IJ, IK, JL, JK, IL, KL };
  std::vector<std::array<int, 14>> out;
  const bool same_ij = field(lab[0]) == field(lab[1]);
  const bool same_kl = field(lab[2]) == field(lab[3]);
  const bool exchange = same_ij || same_kl;
  // Strict at both ends on squared distances. Only RIJ, tested separately below, is inclusive.
  auto in = [&](double d, int s) { return mn[s] * mn[s] < d && d < mx[s] * mx[s]; };
  const auto w = wide_window();
  for (int i : labelled(lab[0])) {
    const P3 pi = image(i, {0, 0, 0});
    for (int j : labelled(lab[1])) {
      // With like central labels, each I–J pair of distinct atoms is taken once, with J's index at
      // least I's.
      if (same_ij && j < i) continue;
      for (const Offset& t : w) {
        if (j == i && zero(t)) continue;
        if (same_ij && j == i && !(t > Offset{0, 0, 0})) continue;
        const P3 pj = image(j, t);
        const double dij = d2(pi, pj);
        if (dij < mn[IJ] * mn[IJ] || dij > mx[IJ] * mx[IJ]) continue;
        for (int k : labelled(lab[2])) {
          for (const Offset& u : w) {
            if ((k == i && zero(u)) || (k == j && u == t)) continue;
            const P3 pk = image(k, u);
            const double dik = d2(pi, pk), djk = d2(pj, pk);
            const bool normal = in(dik, IK) && in(djk, JK);
            const bool swapped = exchange && in(dik, JK) && in(djk, IK);
            if (!normal && !swapped) continue;
            for (int l : labelled(lab[3])) {
              for (const Offset& v : w) {
                if ((l == i && zero(v)) || (l == j && v == t)) continue;
                // With like end labels, K and L form an unordered pair counted once.
                if (same_kl && !after(l, v, k, u)) continue;
                const P3 pl = image(l, v);
                const double dil = d2(pi, pl), djl = d2(pj, pl), dkl = d2(pk, pl);
                if (!in(dkl, KL)) continue;
                // L must satisfy the same assignment that admitted K: the normal windows with
                // normal, the exchanged ones with swapped.
                const bool ln = normal && in(djl, JL) && in(dil, IL);
                const bool ls = swapped && in(djl, IL) && in(dil, JL);
                if (!ln && !ls) continue;
                // Record layout: I, J, K, L, the translations of J, K and L, then the index,
                // matching torsion_list's 14 words.
                out.push_back({i, j, k, l, t[0], t[1], t[2], u[0], u[1], u[2], v[0], v[1], v[2], index});
              }
            }
          }
        }
      }
    }
  }
  return out;
}

// Builds a TORA header followed by a MIN and a MAX line for each of the six separations. num
// always prints a decimal point, so 0 is written "0.0".
std::string tora(int index, const std::array<std::string, 4>& lab, const double mn[6], const double mx[6]) {
  static const char* keys[6] = {"RIJ", "RIK", "RJL", "RJK", "RIL", "RKL"};
  std::string s = "TORA " + std::to_string(index) + " " + field(lab[0]) + field(lab[1]) + field(lab[2]) + field(lab[3]) + "\n";
  for (int k = 0; k < 6; ++k) {
    s += std::string(keys[k]) + " MIN " + num(mn[k]) + "\n" + keys[k] + " MAX " + num(mx[k]) + "\n";
  }
  return s;
}

TEST_F(BondedSectionReaders, TorsionSearchesMatchBruteForce) {
  struct Case {
    const char* name;
    std::array<std::string, 4> lab;
    double mn[6], mx[6];
  } cases[] = {
      {"four labels", {"SI_1", "O_1", "O_1", "SI_1"}, {0, 0, 0, 0, 0, 0}, {1.9, 2.0, 2.0, 3.2, 3.4, 4.5}},
      {"like central labels", {"O_1", "O_1", "SI_1", "SI_1"}, {0, 0.5, 0, 0, 0, 0.2}, {2.7, 2.0, 2.0, 3.0, 3.0, 4.0}},
      {"like end labels", {"SI_1", "OX1_a", "O_1", "O_1"}, {0, 0, 0, 0, 0, 0}, {2.5, 2.1, 2.1, 3.5, 3.5, 3.6}},
      {"own images", {"SI_1", "SI_1", "O_1", "O_1"}, {0, 0, 0, 0, 0, 0}, {2.7, 2.2, 2.2, 3.5, 3.5, 4.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    // Each case is one TORA 1 block, searched and compared with the brute-force torsions under the
    // same windows.
    auto run = tors(tora(1, c.lab, c.mn, c.mx) + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    const auto expected = brute_torsions(1, c.lab, c.mn, c.mx);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(sorted(torsion_list()), sorted(expected));
    testsupport::reset_kalmort();
  }
}

// A bond from an ion to its own image along a − b (translation (1, −1, 0), mixed signs) is
// found once, about the half space of translations.
TEST_F(BondedSectionReaders, OwnImageBondWithMixedSignsIsFoundOnce) {
  const std::vector<Site> sites = {{"SI_1", 0.0, 0.0, 0.0}, {"O_1", -0.8, 0.6, 0.5}, {"O_1", 1.1, -2.2, -0.4}};
  const std::array<P3, 3> cell = {P3{2.4, 0.0, 0.0}, P3{2.1, 1.6, 0.0}, P3{0.0, 0.0, 3.5}};
  // The default CUTO line of crystal_text is used here, not load's 180-degree tolerance.
  auto run = testsupport::run_directives(crystal_text(cell, sites, kConstants));
  ASSERT_FALSE(run.stopped) << run.output;
  // a − b = (0.3, −1.6, 0): 1.63 Å; every other SI–SI translation is longer than 1.7 Å.
  const double mn[6] = {0, 0, 0, 0, 0, 0};
  const double mx[6] = {1.7, 1.3, 1.3, 3.5, 3.5, 5.0};
  run = tors(tora(1, {"SI_1", "SI_1", "O_1", "O_1"}, mn, mx) + "ENDS\n");
  const auto list = torsion_list();
  ASSERT_FALSE(list.empty());
  for (const auto& e : list) {
    EXPECT_EQ(e[0], 1);
    EXPECT_EQ(e[1], 1);
    EXPECT_EQ((Offset{e[4], e[5], e[6]}), (Offset{1, -1, 0}));
  }
  // The brute-force list gives the same terms under the same half-space rule.
  EXPECT_EQ(sorted(list), sorted(brute_torsions(1, {"SI_1", "SI_1", "O_1", "O_1"}, mn, mx)));
}

// Window limits: RIJ inclusive, every other limit strict. With the lattice unit 1 Å and these
// positions the squared separations are exact.
TEST_F(BondedSectionReaders, WindowLimitsInclusiveOnlyForRij) {
  // The 9 Å cell keeps every other image far beyond the windows, so only these four atoms take
  // part.
  const std::vector<Site> sites = {{"SI_1", 0.0, 0.0, 0.0}, {"SI_1", 1.5, 2.0, 0.0}, {"O_1", -1.5, 2.0, 0.0},
                                   {"O_1", 3.0, 0.0, 1.0}};
  const std::array<P3, 3> cell = {P3{9.0, 0.0, 0.0}, P3{0.0, 9.0, 0.0}, P3{0.0, 0.0, 9.0}};
  // RIJ = 2.5 and RIK = 2.5 exactly, RJL = sqrt(7.25), the others below 8.
  struct Case {
    double rij_max, rik_max;
    std::size_t found;
  } cases[] = {{2.5, 2.6, 1}, {2.4999, 2.6, 0}, {2.5, 2.5, 0}};
  // I = SI at the origin and J = SI at (1.5, 2, 0) give RIJ = 2.5. K = O at (−1.5, 2, 0) gives RIK
  // = 2.5. L = O at (3, 0, 1) gives RJL² = 1.5² + 2² + 1² = 7.25, about 2.69, below 2.7. Hence RIJ
  // max 2.5 keeps the term, 2.4999 loses it, and RIK max 2.5 loses it because RIK is strict.
  for (const Case& c : cases) {
    auto run = testsupport::run_directives(crystal_text(cell, sites, kConstants));
    ASSERT_FALSE(run.stopped) << run.output;
    const double mn[6] = {0, 0, 0, 0, 0, 0};
    const double mx[6] = {c.rij_max, c.rik_max, 2.7, 8.0, 8.0, 8.0};
    run = tors(tora(1, {"SI_1", "SI_1", "O_1", "O_1"}, mn, mx) + "ENDS\n");
    EXPECT_EQ(torsion_list().size(), c.found) << c.rij_max << " " << c.rik_max;
    testsupport::reset_kalmort();
  }
}

// Defaults, shared groups, duplicates across indices, inherited windows, refused blocks.
TEST_F(BondedSectionReaders, TorsionBlocksAndGroups) {
  load();
  const std::array<std::string, 4> lab = {"SI_1", "O_1", "O_1", "SI_1"};
  const double mn[6] = {0, 0, 0, 0, 0, 0};
  const double mx[6] = {1.9, 2.0, 2.0, 3.2, 3.4, 4.5};
  // Index 3 has the periodicity of index 1: both blocks fall in one group and the second
  // finds the same atoms, so all its entries are duplicates.
  auto run = tors(tora(1, lab, mn, mx) + tora(3, lab, mn, mx) + "ENDS\n");
  // The reference is the torsion list of index 1 alone, which the two blocks together must match.
  const auto one = brute_torsions(1, lab, mn, mx);
  EXPECT_EQ(sorted(torsion_list()), sorted(one));
  std::size_t dups = 0;
  // The count walks every occurrence of the duplicate message in the captured output.
  for (std::size_t p = run.output.find(" DUPLICATED FOUR BODY INTERACTION IGNORED\n"); p != std::string::npos;
       p = run.output.find(" DUPLICATED FOUR BODY INTERACTION IGNORED\n", p + 1)) {
    ++dups;
  }
  // One duplicate message is expected for each term the first block found.
  EXPECT_EQ(dups, one.size());
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
  testsupport::reset_kalmort();

  // A second block of index 1 without window lines keeps the limits of the first (in Å, not
  // converted twice): it finds the same terms, all duplicates.
  load();
  // The second header has no window lines, so it reuses the limits of the first TORA 1 block.
  run = tors(tora(1, lab, mn, mx) + "TORA 1 " + field("SI_1") + field("O_1") + field("O_1") + field("SI_1") + "\nENDS\n");
  EXPECT_EQ(sorted(torsion_list()), sorted(one));
  testsupport::reset_kalmort();

  // A block without window lines: minima 0, maxima three repulsion–dispersion cut-offs (here
  // 3 × 0.9 Å).
  load(kConstants, "CUTO 1.0 0.9 30.0\n");
  run = tors("TORA 2 " + field("SI_1") + field("O_1") + field("O_1") + field("SI_1") + "\nENDS\n");
  const double dmn[6] = {0, 0, 0, 0, 0, 0};
  const double dmx[6] = {2.7, 2.7, 2.7, 2.7, 2.7, 2.7};
  // Six maxima of 3 × 0.9 = 2.7 Å and zero minima, as the block without window lines is expected
  // to use.
  const auto defaults = brute_torsions(2, lab, dmn, dmx);
  EXPECT_EQ(sorted(torsion_list()), sorted(defaults));
  // Slot 2 holds records 1 onward only if the defaults found anything. Otherwise its ifirst stays
  // 0.
  EXPECT_EQ(testsupport::model().torsion_constants.ifirst(2), defaults.empty() ? 0 : 1);
  testsupport::reset_kalmort();
}

TEST_F(BondedSectionReaders, TorsionRefusals) {
  const std::string labels = field("SI_1") + field("O_1") + field("O_1") + field("SI_1");
  // A good block after the faulty line (windows keep its search small).
  const std::string good = "TORA 1 " + labels + "\nRIJ MAX 1.9\nRIK MAX 2.0\nRJL MAX 2.0\nRJK MAX 3.2\nRIL MAX 3.4\nRKL MAX 4.5\n";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    // When false, the faulty line ends the reading before the good block is searched, and no
    // torsion records exist.
    bool searched;  // the good block is still searched
  } cases[] = {
      {"first line", "RIJ MAX 2.0\n" + good + "ENDS\n", " INVALID DIRECTIVE IN FOUR BODY FORCE INPUT\n", false},
      {"index above 50", "TORA 51 " + labels + "\n" + good + "ENDS\n",
       "\n ERROR - FOUR BODY INDEX     51 LIES OUTSIDE 1 TO 50 - BLOCK IGNORED\n", true},
      {"index without TOHA", "TORA 9 " + labels + "\nRIJ MAX 1.9\n" + good + "ENDS\n",
       "\n ERROR - FOUR BODY INDEX    9 HAS NO TOHA CONSTANTS IN THE POTENTIALS - BLOCK IGNORED\n", true},
      {"periodicity 0", "TORA 4 " + labels + "\n" + good + "ENDS\n",
       "\n ERROR - FOUR BODY INDEX    4 HAS PERIODICITY      0 OUTSIDE 1 TO 50 - BLOCK IGNORED\n", true},
      {"bound keyword", good + "RIJ MOST 1.9\nENDS\n",
       " ERROR - A FOUR BODY BOND CUTOFF HAS BEEN GIVEN WITH AN INVALID KEYWORDMOST\n USE KEYWORDS MIN OR MAX\n", true},
      {"unknown line", good + "RIX MAX 1.9\nENDS\n",
       " ERROR - AN INVALID DIRECTIVE HAS BEEN READ IN.INPUT LINE IS\n RIX MAX 1.9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    auto run = tors(c.text);
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    // Every refusal sets the input error flag, whether or not the rest of the section is still
    // read.
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    // The first 3000 characters of the output are printed on failure to show what the reader did.
    EXPECT_EQ(testsupport::model().torsion_records > 0, c.searched) << run.output.substr(0, 3000);
    testsupport::reset_kalmort();
  }
}

TEST_F(BondedSectionReaders, TooManyTermsForTheWorkList) {
  load();
  // Three explicit entries for a work list of two.
  std::string text;
  // Three ANGL 1 entries with atom 1 at the centre, each moved n cells along c. The third uses
  // atom 5 in place of atom 4.
  for (int n = 0; n < 3; ++n) {
    text += "ANGL 1\n";
    for (int a : {1, 3, 4 + (n == 2 ? 1 : 0)}) {
      const P3 p = image(a, {0, 0, n});
      char b[100];
      std::snprintf(b, sizeof b, " %.8f %.8f %.8f\n", p[0], p[1], p[2]);
      text += field(testsupport::model().atom_records(a).label) + b;
    }
  }
  // Empty arrays are passed directly to thboin1 with a capacity of 2, bypassing thbo_section.
  FArray<int, 2> list, work;
  auto run = testsupport::capture(text + "ENDS\n", [&] { thboin1(testsupport::model(), testsupport::settings(), list, work, 2); });
  EXPECT_NE(run.output.find("\n TOO MANY BONDS READ IN\n"), std::string::npos);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  // The flag is cleared so the next check can only pass if the search sets it again.
  testsupport::settings().directive_state.input_error = shared::kFalse;
  // A search that finds more than the capacity.
  run = testsupport::capture("ANGA 1 " + field("SI_1") + field("O_1") + field("O_1") + "\n3.0 3.0 5.0\nENDS\n",
                             [&] { thboin1(testsupport::model(), testsupport::settings(), list, work, 2); });
  EXPECT_NE(run.output.find("\n TOO MANY BONDS READ IN\n"), std::string::npos);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  testsupport::settings().directive_state.input_error = shared::kFalse;
  // Fresh arrays are used for the torsion reader, again with a capacity of 2.
  FArray<int, 2> tlist, twork;
  const double mn[6] = {0, 0, 0, 0, 0, 0};
  const double mx[6] = {1.9, 2.0, 2.0, 3.2, 3.4, 4.5};
  run = testsupport::capture(tora(1, {"SI_1", "O_1", "O_1", "SI_1"}, mn, mx) + "ENDS\n",
                             [&] { torsin1(testsupport::model(), testsupport::settings(), tlist, twork, 2); });
  EXPECT_NE(run.output.find("\n TOO MANY FOUR BODY INTERACTIONS READ IN\n"), std::string::npos);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
}

// Searches finding many more terms than the work tables' first room: every term is kept (the
// tables grow as the search goes), and the tables end up sized by the terms found, not by the
// section's capacity.
TEST_F(BondedSectionReaders, WorkTablesGrowWithTheTermsFound) {
  // The list holds the FOUND terms; the work table at least those and at most half as many
  // again (its last growth step).
  auto sized_by = [](const testsupport::Run& run, const FArray<int, 2>& list, const FArray<int, 2>& work, long found) {
    // found is the brute-force count. Each check below runs in both the angle and torsion parts of
    // the test.
    EXPECT_FALSE(run.stopped) << run.output;
    EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error)) << run.output;
    // More than 1000 terms ensures the tables must grow past their first room.
    EXPECT_GT(found, 1000);
    EXPECT_EQ(list.extent(2), found);
    EXPECT_GE(work.extent(2), found);
    // The upper bound follows from the last growth step adding at most half the current size. For
    // example, 2000 terms allow at most 3001 columns.
    EXPECT_LE(work.extent(2), found + found / 2 + 1);
  };
  load();
  // Maxima 4.2, 4.2 and 8.4 with zero minima, matching the ANGA line below.
  const double lim[6] = {4.2, 4.2, 8.4, 0.0, 0.0, 0.0};
  FArray<int, 2> list, work;
  auto run = testsupport::capture("ANGA 3 " + field("SI_1") + field("O_1") + field("O_1") + "\n4.2 4.2 8.4\nENDS\n",
                                  [&] { thboin1(testsupport::model(), testsupport::settings(), list, work, kThreeBodyCapacity); });
  const auto expected = brute_angles(3, "SI_1", "O_1", "O_1", lim);
  sized_by(run, list, work, static_cast<long>(expected.size()));
  // The list is installed in the shared bonded lists, because angle_list reads the three-body
  // words from there.
  testsupport::bonded_lists().threebody = list;
  EXPECT_EQ(sorted(angle_list()), sorted(expected));

  const double mn[6] = {0, 0, 0, 0, 0, 0};
  const double mx[6] = {2.6, 2.6, 2.6, 3.9, 3.9, 5.2};
  FArray<int, 2> tlist, twork;
  run = testsupport::capture(tora(1, {"SI_1", "O_1", "O_1", "SI_1"}, mn, mx) + "ENDS\n",
                             [&] { torsin1(testsupport::model(), testsupport::settings(), tlist, twork, kTorsionCapacity); });
  const auto torsions = brute_torsions(1, {"SI_1", "O_1", "O_1", "SI_1"}, mn, mx);
  sized_by(run, tlist, twork, static_cast<long>(torsions.size()));
  // As for the angles, the torsion list is installed before torsion_list reads it.
  testsupport::bonded_lists().torsion = tlist;
  EXPECT_EQ(sorted(torsion_list()), sorted(torsions));
}

TEST_F(BondedSectionReaders, AngleRefusalsAndEdgeCases) {
  // Writes an ANGL entry with each atom's label and the position of the given image, to eight
  // decimals.
  auto entry = [](int index, const std::vector<std::pair<int, Offset>>& atoms) {
    std::string s = "ANGL " + std::to_string(index) + "\n";
    for (const auto& [a, t] : atoms) {
      const P3 p = image(a, t);
      char b[100];
      std::snprintf(b, sizeof b, " %.8f %.8f %.8f\n", p[0], p[1], p[2]);
      s += field(testsupport::model().atom_records(a).label) + b;
    }
    return s;
  };
  struct Case {
    const char* name;
    int index;
    std::string message;
  } refused[] = {
      {"index above 50", 60, "\n ERROR - THREE BODY INDEX     60 LIES OUTSIDE 1 TO 50 - ENTRY IGNORED\n"},
      {"index never given", 7, "\n ERROR - THREE BODY INDEX    7 HAS NO THREE BODY FORM IN THE POTENTIALS - ENTRY IGNORED\n"},
      {"index of a THRH line", 4, "\n ERROR - THREE BODY INDEX    4 HAS NO THREE BODY FORM IN THE POTENTIALS - ENTRY IGNORED\n"},
  };
  // Each refused entry is followed by a valid index 1 entry, which must still be read and kept.
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    load();
    // SI 1 at the centre with O 3 and O 4, all in the home cell.
    const std::vector<std::pair<int, Offset>> atoms = {{1, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}};
    auto run = thbo(entry(c.index, atoms) + entry(1, atoms) + "ENDS\n");
    ASSERT_FALSE(run.stopped) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
    EXPECT_EQ(testsupport::model().three_body_records, 1);  // the good entry after it is kept
    testsupport::reset_kalmort();
  }

  // An atom line that names no basis atom: reported with its place in the entry, the entry
  // dropped, the following entries read.
  load();
  // The second atom is written at x = 0.55, away from O 3's 0.8, so it lies on no basis atom. The
  // error message reports atom number 2 with those coordinates.
  auto run = thbo("ANGL 1\n" + field("SI_1") + " 0.1 0.2 0.3\n" + field("O_1") + " 0.55 0.3 0.9\n" + field("O_1") +
                  " 1.9 1.0 0.6\n" + entry(1, {{1, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}}) + "ENDS\n");
  EXPECT_NE(run.output.find("\n ERROR - ATOM OF BOND FOUND NOT LYING ON ANY BASIS ATOM\n ATOM NUMBER =     2\n"
                            " COORDINATES    0.55000   0.30000   0.90000\n"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  // The only record left is the valid entry that follows the rejected one.
  EXPECT_EQ(testsupport::model().three_body_records, 1);
  testsupport::reset_kalmort();

  // The same entry twice: one kept, one message.
  load();
  const std::string one = entry(1, {{1, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {0, 0, 0}}});
  run = thbo(one + one + "ENDS\n");
  EXPECT_EQ(testsupport::model().three_body_records, 1);
  // find equal to rfind, with the next check that it was found, means the message appears exactly
  // once.
  EXPECT_EQ(run.output.find(" DUPLICATED BOND ANGLE IGNORED\n"), run.output.rfind(" DUPLICATED BOND ANGLE IGNORED\n"));
  EXPECT_NE(run.output.find(" DUPLICATED BOND ANGLE IGNORED\n"), std::string::npos);
  // A duplicate is reported but does not count as an input error.
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
  testsupport::reset_kalmort();

  // An unknown keyword ends the reading at once.
  load();
  run = thbo("ANGX 1\nENDS\n");
  // Position 0 means the message is the first output, so nothing is read before it.
  EXPECT_EQ(run.output.find("\n INVALID DIRECTIVE IN THREE BODY FORCE INPUT\n\n"), 0u);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  testsupport::reset_kalmort();

  // Without an angle tolerance on CUTO every entry is refused by the initial-angle check.
  load(kConstants, "CUTO 1.0 2.0\n");
  // The entry is the same SI 1, O 3, O 4 angle accepted in the cases above.
  run = thbo(one + "ENDS\n");
  EXPECT_NE(run.output.find("\n INITIAL BOND ANGLE DEVIATES FROM EQUILIBRIUM BY MORE THAN PERMITTED TOLERANCE\n\n"),
            std::string::npos);
  EXPECT_TRUE(ltrue(testsupport::settings().directive_state.input_error));
  testsupport::reset_kalmort();

  // A straight bond angle of a BOHA index stops the run.
  load(kConstants, "CUTO 1.0 2.0 180.0\n",
       {{"SI_1", 0.1, 0.2, 0.3}, {"O_1", 1.1, 0.2, 0.3}, {"O_1", -0.9, 0.2, 0.3}});
  run = thbo(entry(1, {{1, {0, 0, 0}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}}) + "ENDS\n");
  EXPECT_TRUE(run.stopped);
  // The run is expected to stop with status 1, not just set the input error flag.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("\n ERROR - A THREE BODY BOND HAS BEEN INPUT WHICH IS LINEAR.\n"), std::string::npos);
}

// A section with only ENDS: an empty list, and the species summary all the same.
TEST_F(BondedSectionReaders, EmptySectionStillSummarisesTheSpecies) {
  load();
  // Blank and space-only lines before ENDS add no entries.
  auto run = thbo("\n  \nENDS\n");
  EXPECT_EQ(testsupport::model().three_body_records, 0);
  for (int i = 1; i <= testsupport::model().basis_atoms; ++i) EXPECT_EQ(testsupport::model().bond_angle_constants.ifirst(i), 0);
  // The summary counts the basis sites of each species: 2 for SI_1 and 3 for O_1, with the label
  // padded to 10 characters.
  EXPECT_NE(run.output.find("\n\n\n      THERE ARE     2 SPECIES OF THE TYPE SI_1      \n      OF WHICH:\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("      THERE ARE     3 SPECIES OF THE TYPE O_1       \n"), std::string::npos);
  EXPECT_FALSE(ltrue(testsupport::settings().directive_state.input_error));
}

// The listings at BOND 1 and TORS 2 (and the dumps at level 4), checked field by field against
// the geometry.
TEST_F(BondedSectionReaders, ListingsShowTheInitialAngles) {
  // Only BOHA 1 and TOHA 1 are defined. PRIN asks for level 4 of both the bond and torsion
  // listings.
  load("BOHA 1 1.0 109.47\nTOHA 1 0.1 1 3\n", "CUTO 1.0 2.0 180.0\nPRIN BOND 4 TORS 4\n");
  // Centre SI 1, outer O 3 and O 4 (the latter one cell along −c).
  auto run = thbo("ANGL 1\n" + field("SI_1") + " 0.1 0.2 0.3\n" + field("O_1") + " 0.8 0.3 0.9\n" + field("O_1") +
                  " 1.6 0.6 -2.2\nENDS\n");
  ASSERT_FALSE(run.stopped) << run.output;
  // The third position is O 4 at (1.9, 1.0, 0.6) minus the third cell vector (0.3, 0.4, 2.8),
  // giving (1.6, 0.6, −2.2).
  const P3 i = {0.1, 0.2, 0.3}, j = {0.8, 0.3, 0.9}, k = {1.6, 0.6, -2.2};
  const double rij = std::sqrt(d2(i, j)), rik = std::sqrt(d2(i, k)), rjk = std::sqrt(d2(j, k));
  const double theta = std::acos(((j[0] - i[0]) * (k[0] - i[0]) + (j[1] - i[1]) * (k[1] - i[1]) + (j[2] - i[2]) * (k[2] - i[2])) / (rij * rik));
  char row[300];
  // The expected row shows the index, three positions, three separations, then the initial and
  // equilibrium angles.
  std::snprintf(row, sizeof row,
                "    1 %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %16.8f %16.8f\n",
                i[0], i[1], i[2], j[0], j[1], j[2], k[0], k[1], k[2], rij, rik, rjk, theta * 180 / M_PI, 109.47);
  auto sp = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  const std::string xyz = "X" + sp(7) + "Y" + sp(7) + "Z";
  // The header is built with explicit runs of spaces so that every column must match exactly.
  const std::string header = "\n LIST OF BONDS\n INDEX" + sp(11) + "I" + sp(24) + "J" + sp(24) + "K\n" + sp(9) + xyz +
                             sp(8) + xyz + sp(8) + xyz + sp(7) + "RIJ" + sp(5) + "RIK" + sp(5) + "RJK" + sp(5) +
                             "THETA" + sp(3) + "THETA0\n\n";
  EXPECT_NE(run.output.find(header + row), std::string::npos) << run.output;
  // Level-4 dump of the record: I = 1, J = 3, K = 4, index 1, J in the home cell, K one cell along
  // −c.
  EXPECT_NE(run.output.find("       1       3       4       1       0       0       0       0       0      -1\n"), std::string::npos)
      << run.output;
  // One bond over the two SI_1 sites gives 1 / 2 = 0.500 per site.
  EXPECT_NE(run.output.find("          1 BONDS FOUND FOR LABEL     1 I.E.      0.500 EACH\n"), std::string::npos);

  const double mn[6] = {0, 0, 0, 0, 0, 0};
  const double mx[6] = {1.9, 2.0, 2.0, 3.2, 3.4, 4.5};
  run = tors(tora(1, {"SI_1", "O_1", "O_1", "SI_1"}, mn, mx) + "ENDS\n");
  ASSERT_GT(testsupport::model().torsion_records, 0);
  // The block summary echoes the four labels and the windows in Å, starting with RIJ's 0 and 1.9.
  EXPECT_NE(run.output.find("\n BONDS WITH 4 BODY INDEX    1 ARE CALCULATED BETWEEN  SI_1       O_1        O_1        SI_1      \n"
                            " CUTOFFS ARE (IN ANGSTROMS)\n RIJ    0.00000000E+00   0.19000000E+01 RIK "),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\n LIST OF FOUR BODY INTERACTIONS\n INDEX" + sp(11) + "I,J" + sp(22) + "K,L" + sp(13) + "RIJ" +
                            sp(5) + "RIK" + sp(5) + "RJL" + sp(4) + "TORSION\n" + sp(9) + xyz + sp(8) + xyz + sp(7) +
                            "RJK" + sp(5) + "RIL" + sp(5) + "RKL" + sp(4) + "ANGLE\n\n"),
            std::string::npos);
  // The first entry's two lines and its dump.
  const FArray<int, 2> l = testsupport::bonded_lists().torsion;  // kept past the reset below
  // Positions of I, J, K and L rebuilt from record words 1–4 and the translations in words 5–13.
  const P3 pi = image(l(1, 1), {0, 0, 0}), pj = image(l(2, 1), {l(5, 1), l(6, 1), l(7, 1)}),
           pk = image(l(3, 1), {l(8, 1), l(9, 1), l(10, 1)}), pl = image(l(4, 1), {l(11, 1), l(12, 1), l(13, 1)});
  auto crossp = [](const P3& a, const P3& b) {
    return P3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  };
  auto diff = [](const P3& a, const P3& b) { return P3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
  // n1 and n2 are the normals of the two planes around the I–J bond.
  const P3 n1 = crossp(diff(pi, pk), diff(pj, pi)), n2 = crossp(diff(pj, pi), diff(pl, pj));
  // atan2 of the cross product's length and the dot product gives the angle between the normals,
  // from 0 to 180 degrees.
  const double phi = std::atan2(std::sqrt(d2(crossp(n1, n2), {0, 0, 0})), n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]);
  std::snprintf(row, sizeof row,
                "    1 %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %16.8f\n"
                "      %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f  %7.4f %7.4f %7.4f\n",
                pi[0], pi[1], pi[2], pk[0], pk[1], pk[2], std::sqrt(d2(pi, pj)), std::sqrt(d2(pi, pk)),
                std::sqrt(d2(pj, pl)), phi * 180 / M_PI, pj[0], pj[1], pj[2], pl[0], pl[1], pl[2],
                std::sqrt(d2(pj, pk)), std::sqrt(d2(pi, pl)), std::sqrt(d2(pk, pl)));
  EXPECT_NE(run.output.find(row), std::string::npos) << row << run.output;
  // At TORS level 1 the rows come without the header.
  testsupport::reset_kalmort();
  // The reload at TORS level 1 searches the same block again.
  load("BOHA 1 1.0 109.47\nTOHA 1 0.1 1 3\n", "CUTO 1.0 2.0 180.0\nPRIN TORS 1\n");
  auto level1 = tors(tora(1, {"SI_1", "O_1", "O_1", "SI_1"}, mn, mx) + "ENDS\n");
  // At level 1 the rows are printed without the listing header.
  EXPECT_EQ(level1.output.find("LIST OF FOUR BODY INTERACTIONS"), std::string::npos);
  // The same row is expected because the search finds the same first term.
  EXPECT_NE(level1.output.find(row), std::string::npos) << level1.output;
  char dump[200];
  // The 14 record words, eight columns each. They are checked against the output of the level-4
  // run, not the level-1 run.
  std::snprintf(dump, sizeof dump, "%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d%8d\n", l(1, 1), l(2, 1), l(3, 1), l(4, 1),
                l(5, 1), l(6, 1), l(7, 1), l(8, 1), l(9, 1), l(10, 1), l(11, 1), l(12, 1), l(13, 1), l(14, 1));
  EXPECT_NE(run.output.find(dump), std::string::npos);
}

}  // namespace
