// tests/vestromal/test_space_group_table.cpp — the symmetry analysis on every space-group
// setting of the International Tables, against an independent table (operators from gemmi,
// point-group class sizes, irreducible dimensions, non-real characters and the
// representations in the linear, quadratic and rotation spaces from GAP; see
// tests/data/gen/space_group_table.py). Each setting runs three times, in a cell of its
// crystal system: from the full list of coset representatives, from its Hall generators
// only, and from the representatives shuffled, moved by lattice translations and followed by
// lattice-translated copies of some of their products. The basis functions and matrices are
// checked on each run, m-3m included.
#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "representation_checks.hpp"
#include "symmetry/space_group.hpp"
#include "symmetry_fixture.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using symtest::CrystalOp;

struct PointGroupFacts {
  int order = 0;
  std::vector<int> class_sizes;  // ascending
  std::vector<int> dims;         // ascending
  int nonreal = 0;
  // Linear, quadratic and rotation spaces: (dimension, multiplicity) of every real
  // irreducible representation, complex-conjugate pairs merged, ascending.
  std::array<symtest::Multiset, 3> spaces;
};

struct Setting {
  int serial = 0;
  int number = 0;
  std::string hall;
  std::string name;
  char centring = 'P';
  std::string system;
  char axis = '-';
  std::string point_group;
  std::vector<CrystalOp> ops;
  std::vector<CrystalOp> gens;
};

struct Table {
  std::map<std::string, PointGroupFacts> groups;
  std::vector<Setting> settings;
};

std::vector<CrystalOp> read_ops(std::istringstream& in) {
  int n = 0;
  in >> n;
  std::vector<CrystalOp> ops(static_cast<std::size_t>(n));
  for (auto& o : ops) {
    for (auto& row : o.rot)
      for (auto& v : row) in >> v;
    for (auto& t : o.tran) {
      int twentyfourths = 0;
      in >> twentyfourths;
      t = twentyfourths / 24.0;
    }
  }
  return ops;
}

const Table& table() {
  static const Table t = [] {
    Table out;
    std::ifstream file(TEST_DATA_DIR "/space_group_table.txt");
    for (std::string line; std::getline(file, line);) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind == "pointgroup") {
        std::string symbol;
        PointGroupFacts f;
        int nclass = 0;
        in >> symbol >> f.order >> nclass;
        f.class_sizes.resize(static_cast<std::size_t>(nclass));
        f.dims.resize(static_cast<std::size_t>(nclass));
        for (int& s : f.class_sizes) in >> s;
        for (int& d : f.dims) in >> d;
        in >> f.nonreal;
        out.groups[symbol] = f;
      } else if (kind == "spaces") {
        std::string symbol;
        in >> symbol;
        PointGroupFacts& f = out.groups.at(symbol);
        for (auto& space : f.spaces) {
          std::string space_name;
          int count = 0;
          in >> space_name >> count;
          space.resize(static_cast<std::size_t>(count));
          for (auto& [d, m] : space) in >> d >> m;
        }
      } else if (kind == "setting") {
        Setting s;
        in >> s.serial >> s.number >> s.hall >> s.name >> s.centring >> s.system >> s.axis >>
            s.point_group;
        s.ops = read_ops(in);
        s.gens = read_ops(in);
        out.settings.push_back(s);
      }
    }
    return out;
  }();
  return t;
}

// A cell of the setting's crystal system and unique axis, with no accidental equalities.
std::array<double, 6> cell_for(const Setting& s) {
  if (s.system == "triclinic") return {7.1, 8.3, 9.7, 81.0, 76.0, 69.0};
  if (s.system == "monoclinic") {
    if (s.axis == 'a') return {7.1, 8.3, 9.7, 104.5, 90.0, 90.0};
    if (s.axis == 'b') return {7.1, 8.3, 9.7, 90.0, 104.5, 90.0};
    return {7.1, 8.3, 9.7, 90.0, 90.0, 104.5};
  }
  if (s.system == "orthorhombic") return {7.1, 8.3, 9.7, 90.0, 90.0, 90.0};
  if (s.system == "tetragonal") return {7.1, 7.1, 9.7, 90.0, 90.0, 90.0};
  if (s.axis == 'R') return {6.5, 6.5, 6.5, 77.0, 77.0, 77.0};
  if (s.system == "trigonal" || s.system == "hexagonal") return {7.1, 7.1, 9.7, 90.0, 90.0, 120.0};
  return {7.1, 7.1, 7.1, 90.0, 90.0, 90.0};
}

CrystalOp product(const CrystalOp& a, const CrystalOp& b) {
  CrystalOp p;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      for (int l = 0; l < 3; ++l) p.rot[i][j] += a.rot[i][l] * b.rot[l][j];
    p.tran[i] = a.tran[i];
    for (int l = 0; l < 3; ++l) p.tran[i] += a.rot[i][l] * b.tran[l];
  }
  return p;
}

// Adds a lattice translation of the centred lattice: n_j times primitive vector j.
void translate(CrystalOp& o, char centring, std::mt19937& rng) {
  std::uniform_int_distribution<int> step(-1, 2);
  for (int j = 1; j <= 3; ++j) {
    const auto v = testsupport::centring_vector(centring, j);
    const int n = step(rng);
    for (int i = 0; i < 3; ++i) o.tran[static_cast<std::size_t>(i)] += n * v[static_cast<std::size_t>(i)];
  }
}

// The input of variant (c): identity first, the other representatives shuffled and
// translated, then lattice-translated products while the operator table has room.
std::vector<CrystalOp> scrambled(const Setting& s, std::mt19937& rng) {
  std::vector<CrystalOp> rest(s.ops.begin() + 1, s.ops.end());
  std::shuffle(rest.begin(), rest.end(), rng);
  for (auto& o : rest) translate(o, s.centring, rng);
  std::vector<CrystalOp> list = {s.ops.front()};
  list.insert(list.end(), rest.begin(), rest.end());
  std::uniform_int_distribution<std::size_t> pick(0, s.ops.size() - 1);
  while (list.size() < std::min<std::size_t>(vestromal::kMaxOperators, s.ops.size() + 4)) {
    CrystalOp p = product(s.ops[pick(rng)], s.ops[pick(rng)]);
    translate(p, s.centring, rng);
    list.push_back(p);
  }
  return list;
}

// The group holds -x, -y, -z itself (a rotation -I whose translation is a lattice vector of
// the centred lattice), or has no rotation part -I at all.
enum class InversionKind { AtOrigin, Absent, Elsewhere };
InversionKind inversion_kind(const Setting& s) {
  InversionKind kind = InversionKind::Absent;
  for (const auto& o : s.ops) {
    bool minus_identity = true;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) minus_identity &= o.rot[i][j] == (i == j ? -1.0 : 0.0);
    if (!minus_identity) continue;
    kind = InversionKind::Elsewhere;
    // Lattice vector: integer coordinates along the primitive vectors.
    std::array<std::array<double, 3>, 3> v{};
    for (int j = 1; j <= 3; ++j) v[static_cast<std::size_t>(j - 1)] = testsupport::centring_vector(s.centring, j);
    for (int n1 = -2; n1 <= 2; ++n1)
      for (int n2 = -2; n2 <= 2; ++n2)
        for (int n3 = -2; n3 <= 2; ++n3) {
          bool hit = true;
          for (int i = 0; i < 3; ++i) {
            const double t = n1 * v[0][static_cast<std::size_t>(i)] + n2 * v[1][static_cast<std::size_t>(i)] +
                             n3 * v[2][static_cast<std::size_t>(i)];
            hit &= std::abs(t - o.tran[static_cast<std::size_t>(i)]) < 1e-9;
          }
          if (hit) return InversionKind::AtOrigin;
        }
  }
  return kind;
}

void check_against_table(const Setting& s, const std::string& where) {
  SCOPED_TRACE(where);
  const PointGroupFacts& f = table().groups.at(s.point_group);
  ASSERT_EQ(test_run().symmi.nsym, f.order);
  ASSERT_EQ(test_run().symmi.nclass, static_cast<int>(f.class_sizes.size()));
  std::vector<int> sizes, dims;
  int complex_reps = 0;
  for (int c = 1; c <= test_run().symmi.nclass; ++c) {
    sizes.push_back(test_run().symmi.class_size(c));
    dims.push_back(test_run().symmi.rep_dim(c));
    if (test_run().symmi.rep_kind(c) == 2) ++complex_reps;
  }
  std::sort(sizes.begin(), sizes.end());
  std::sort(dims.begin(), dims.end());
  EXPECT_EQ(sizes, f.class_sizes);
  EXPECT_EQ(dims, f.dims);
  EXPECT_EQ(complex_reps, f.nonreal);
  switch (inversion_kind(s)) {
    case InversionKind::AtOrigin:
      EXPECT_TRUE(shared::ltrue(test_run().symmf.has_inversion));
      EXPECT_EQ(test_run().symmf.inversion_op, test_run().symmi.nsym / 2 + 1);
      break;
    case InversionKind::Absent:
      EXPECT_FALSE(shared::ltrue(test_run().symmf.has_inversion));
      EXPECT_EQ(test_run().symmf.inversion_op, 0);
      break;
    case InversionKind::Elsewhere: break;  // decided by where the centre lies
  }
  symtest::check_group_invariants(where);
}

class SpaceGroupTable : public testing::TestWithParam<std::string> {};

TEST_P(SpaceGroupTable, EverySettingOfThePointGroupInThreeForms) {
  std::mt19937 rng(20240601);
  int seen = 0;
  for (const Setting& s : table().settings) {
    if (s.point_group != GetParam()) continue;
    ++seen;
    const std::vector<std::pair<std::string, std::vector<CrystalOp>>> inputs = {
        {"full list", s.ops}, {"Hall generators", s.gens}, {"scrambled", scrambled(s, rng)}};
    for (const auto& [form, ops] : inputs) {
      const std::string where = s.name + " (" + s.hall + ", setting " + std::to_string(s.serial) + "), " + form;
      const auto out = symtest::run_in_scratch("sgtable", [&] {
        symtest::reset_symmetry_blocks();
        testsupport::set_vestromal_frame(cell_for(s), s.axis == 'R' ? 'P' : s.centring);
        testsupport::load_vestromal_operators(ops);
        vestromal::defsym(test_run());
      });
      ASSERT_FALSE(out.stopped) << where << "\n" << out.listing << out.errors;
      check_against_table(s, where);
      symtest::check_representations(where);
      const auto counts = symtest::realified_counts();
      const auto& facts = table().groups.at(s.point_group);
      EXPECT_EQ(counts[0], facts.spaces[0]) << where << ": linear";
      EXPECT_EQ(counts[1], facts.spaces[1]) << where << ": quadratic";
      EXPECT_EQ(counts[2], facts.spaces[2]) << where << ": rotation";
      if (testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(seen, 0);
}

std::vector<std::string> point_groups() {
  std::vector<std::string> names;
  for (const auto& [name, facts] : table().groups) names.push_back(name);
  return names;
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char c : info.param) out += c == '-' ? 'i' : c == '/' ? 'o' : c;
  return "pg_" + out;
}

INSTANTIATE_TEST_SUITE_P(AllPointGroups, SpaceGroupTable, testing::ValuesIn(point_groups()), test_name);

TEST(SpaceGroupTableFile, HoldsEverySettingAndPointGroup) {
  EXPECT_EQ(table().settings.size(), 530u);
  EXPECT_EQ(table().groups.size(), 32u);
  for (const auto& [name, facts] : table().groups) {
    int dims[3] = {};
    for (int s = 0; s < 3; ++s)
      for (const auto& [d, m] : facts.spaces[static_cast<std::size_t>(s)]) dims[s] += d * m;
    EXPECT_EQ(dims[0], 3) << name;
    EXPECT_EQ(dims[1], 6) << name;
    EXPECT_EQ(dims[2], 3) << name;
  }
  for (const auto& s : table().settings) {
    ASSERT_EQ(static_cast<int>(s.ops.size()), table().groups.at(s.point_group).order) << s.name;
  }
}

}  // namespace
