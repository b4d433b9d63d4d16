// The FDAT record store of the current structure: the header and cell of a SHELX structure,
// the operators of the group in the conventional cell with their centring copies, the atom
// entries, the record count; and the round trip of a structure through its FDAT records and the
// FDAT reader. The cell tables the cell generation will leave are set up by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kalmort/interface_file_fixture.hpp"
#include "structure/fdat_reader.hpp"
#include "structure/fdat_records.hpp"
#include "structure/frame.hpp"
#include "structure/shelx_reader.hpp"
#include "structure_input_fixture.hpp"
#include "symmetry/space_group.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using namespace stest;

// A SHELX structure read, its frame built, its group closed, and the cell tables set up.
Outcome shelx_structure(const testsupport::ScratchDir& dir, const std::string& text) {
  reset_structure_blocks();
  test_run().prcntl.lattice = -2;
  return run_stage(dir, text, [] {
    getshx(test_run());
    inlat(test_run());
    orthog(test_run(), sym_op_view(test_run().symmf));
    matrix(test_run());
    pseudo_cell();
  });
}

Outcome records_of(const testsupport::ScratchDir& dir, int choice) {
  return run_stage(dir, "", [choice] { shxtfd(test_run(), choice); });
}

// Operator slot k of the store: per row three rotation codes and a translation in twelfths.
std::array<int, 12> stored_operator(int k) {
  std::array<int, 12> o{};
  for (int i = 0; i < 12; ++i) o[static_cast<std::size_t>(i)] = test_run().fdat_store.cicsd(kFdatOperatorCodes + 12 * (k - 1) + i);
  return o;
}

TEST(FdatRecords, CellOfAShelxStructureAsFdatIntegers) {
  testsupport::ScratchDir dir("records_cell");
  Outcome out = shelx_structure(dir, "TITL cell\nCELL 0.7 12.5 9.9999996 0.0123456 90 100.5 120\nSFAC C\nC1 1 0 0 0\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  out = records_of(dir, 2);
  ASSERT_FALSE(out.stopped) << out.listing;
  // Words a, alpha, b, beta, c, gamma and their decimals: six significant digits each.
  const std::array<int, 6> value{125000, 900000, 100000, 100500, 123456, 120000};
  const std::array<int, 6> decimals{4, 4, 4, 3, 7, 3};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(test_run().fdat_store.cicsd(kFdatCell + k), value[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(test_run().fdat_store.cicsd(kFdatCellDecimals + k), decimals[static_cast<std::size_t>(k)]) << k;
  }
}

TEST(FdatRecords, CentrosymmetricTriclinicStructureWritesTheIdentityOnly) {
  testsupport::ScratchDir dir("records_p1bar");
  Outcome out = shelx_structure(dir, "TITL t\nCELL 0.7 5 6 7 90 100 90\nZERR 2 0 0 0 0 0 0\nSFAC C\nC1 1 0.1 0.2 0.3\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 2);
  out = records_of(dir, 2);
  ASSERT_FALSE(out.stopped) << out.listing;
  const FdatStore& f = test_run().fdat_store;
  EXPECT_EQ(f.chars(1, 17), "#UNKNOWN P1      ");
  EXPECT_EQ(f.cicsd(10), 1);
  EXPECT_EQ(f.cicsd(19), 1);
  EXPECT_EQ(stored_operator(1), (std::array<int, 12>{2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0}));
  std::array<int, 29> header{};
  header[2] = 3;
  header[5] = 6;  // header, cell, title, symmetry, atoms, connectivity
  header[7] = 1;
  header[10] = 1;
  header[12] = header[15] = 1;
  header[16] = 1;
  header[18] = 2;
  header[19] = 1;
  for (int k = 1; k <= 28; ++k) EXPECT_EQ(f.cicsd(k), header[static_cast<std::size_t>(k)]) << k;
  for (int k = 41; k <= 50; ++k) EXPECT_EQ(f.cicsd(k), 0) << k;
  EXPECT_EQ(f.cicsd(kFdatZ), 2);
  EXPECT_EQ(f.chars(kFdatLabels, 5), "C1   ");
  EXPECT_EQ(f.cicsd(kFdatCoordinates), 10000);
  EXPECT_EQ(f.cicsd(kFdatCoordinates + 1), 20000);
  EXPECT_EQ(f.cicsd(kFdatCoordinates + 2), 30000);
  EXPECT_EQ(out.listing, "");
}

TEST(FdatRecords, RecordCountOfATitledNoncentrosymmetricStructure) {
  testsupport::ScratchDir dir("records_count");
  std::string text = "TITL " + std::string(30, 't') + "\nCELL 0.7 5 6 7 90 100 90\nLATT -1\nSYMM -X, 1/2+Y, -Z\nSFAC C\n";
  for (int k = 1; k <= 10; ++k) text += "C" + std::to_string(k) + " 1 0." + std::to_string(k) + " 0.2 0.3\n";
  Outcome out = shelx_structure(dir, text + "END\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  out = records_of(dir, 2);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().fdat_store.header(10), 2);
  EXPECT_EQ(test_run().fdat_store.header(19), 2);
  EXPECT_EQ(test_run().fdat_store.header(5), 9);  // 2 + 1 text + 1 symmetry + 4 atoms + 1 connectivity

  // The count is the number of records the writer writes.
  write_fdat_records(test_run(), 30);
  fortio::flush_all();
  const std::string written = dir.read_file("fort.30");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 9);
}

TEST(FdatRecords, RecordCountFollowsEveryRecordKind) {
  struct Case {
    std::array<int, 29> header;
    int records;
  };
  auto header = [](int text, int operators, int elements, int nat, int distances, int connectivity, int form) {
    std::array<int, 29> h{};
    h[6] = text;
    h[10] = operators;
    h[11] = elements;
    h[12] = nat;
    h[14] = distances;
    h[15] = connectivity;
    h[18] = form;
    h[19] = 2;
    return h;
  };
  const Case cases[] = {
      {header(0, 0, 0, 0, 0, 0, 2), 2 + 1 + 1 + 1},  // empty symmetry, atom and connectivity records
      {header(81, 6, 17, 99, 9, 99, 2), 2 + 2 + 2 + 2 + 33 + 2 + 3},
      {header(160, 5, 16, 100, 8, 100, 2), 2 + 2 + 1 + 1 + 34 + 1},  // no connectivity record at 100
      {header(1, 1, 1, 101, 0, 101, 2), 2 + 1 + 1 + 1 + 34 + 4},
      {header(1, 1, 0, 101, 0, 101, 1), 2 + 1 + 1 + 26 + 4},  // four atoms per record
  };
  for (const Case& c : cases) {
    reset_structure_blocks();
    for (int k = 1; k <= 28; ++k) test_run().fdat_store.header(k) = c.header[static_cast<std::size_t>(k)];
    EXPECT_EQ(fdat_record_count(test_run()), c.records) << c.header[12];
  }
}

TEST(FdatRecords, CentredGroupsListEveryOperatorOncePerLatticePoint) {
  testsupport::ScratchDir dir("records_centred");
  struct Case {
    const char* name;
    std::string shelx;
    int written;                                    // operators before the centring copies
    std::vector<std::array<int, 3>> shifts;         // twelfths, in order
    int symmetry_flag;
  };
  const Case cases[] = {
      {"C2/c", "CELL 0.7 10 12 15 90 100 90\nLATT 7\nSYMM -X, Y, 1/2-Z\n", 2, {{6, 6, 0}}, 1},
      {"Fmmm", "CELL 0.7 10 12 15 90 90 90\nLATT 4\nSYMM -X, -Y, Z\nSYMM X, -Y, -Z\n", 4, {{0, 6, 6}, {6, 0, 6}, {6, 6, 0}}, 1},
      {"R3", "CELL 0.7 8 8 15 90 90 120\nLATT -3\nSYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\n", 3, {{8, 4, 4}, {4, 8, 8}}, 2},
      {"I-4", "CELL 0.7 9 9 12 90 90 90\nLATT -2\nSYMM Y, -X, -Z\nSYMM -X, -Y, Z\nSYMM -Y, X, -Z\n", 4, {{-6, 6, 6}}, 2},
  };
  for (const Case& c : cases) {
    Outcome out = shelx_structure(dir, std::string("TITL ") + c.name + "\n" + c.shelx + "SFAC C\nC1 1 0.1 0.2 0.3\nEND\n");
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    out = records_of(dir, 2);
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    const int n = c.written;
    ASSERT_EQ(test_run().fdat_store.header(10), n * static_cast<int>(c.shifts.size() + 1)) << c.name;
    EXPECT_EQ(test_run().fdat_store.header(19), c.symmetry_flag) << c.name;
    EXPECT_EQ(test_run().fdat_store.chars(kFdatSpaceGroup, 8), std::string(1, c.name[0]) + "1      ") << c.name;
    EXPECT_EQ(stored_operator(1), (std::array<int, 12>{2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0})) << c.name;
    // Of a centrosymmetric group no operator and its product with the inversion are both listed.
    for (int k = 1; k <= n; ++k) {
      const auto o = stored_operator(k);
      for (int l = k + 1; l <= n; ++l) {
        const auto p = stored_operator(l);
        bool opposite = true;
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j) opposite = opposite && o[4 * i + j] - 1 == -(p[4 * i + j] - 1);
        }
        EXPECT_FALSE(opposite) << c.name << " " << k << " " << l;
      }
    }
    // Each copy: the same rotation codes, the centring translation added.
    for (std::size_t s = 0; s < c.shifts.size(); ++s) {
      for (int k = 1; k <= n; ++k) {
        const auto o = stored_operator(k);
        const auto copy = stored_operator(n * static_cast<int>(s + 1) + k);
        for (std::size_t i = 0; i < 3; ++i) {
          for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(copy[4 * i + j], o[4 * i + j]) << c.name;
          EXPECT_EQ(copy[4 * i + 3], o[4 * i + 3] + c.shifts[s][i]) << c.name << " copy " << s + 1 << " of " << k;
        }
      }
    }
  }
}

// Fm-3m lists 24 operators; with the copies of its three centring translations they would
// take 96 records, twice the 48 the entry holds: the 24 are listed alone, as the first pass
// writes them, and the listing says so. (Each listed operator is one of a pair g, g·inversion:
// no two of them share a rotation up to sign.)
TEST(FdatRecords, CentredCubicGroupsListTheirOperatorsWithoutCentringCopies) {
  testsupport::ScratchDir dir("records_refusal");
  // Fm-3m: the 48 operators of m-3m (signed permutations), 24 listed, four lattice points.
  std::string symm;
  const char* axes = "XYZ";
  const int perms[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    for (int signs = 0; signs < 8; ++signs) {
      std::string text;
      for (int i = 0; i < 3; ++i) {
        text += std::string((signs >> i) & 1 ? "-" : "") + axes[p[i]];
        if (i < 2) text += ", ";
      }
      if (text != "X, Y, Z") symm += "SYMM " + text + "\n";
    }
  }
  Outcome out = shelx_structure(dir, "CELL 0.7 5 5 5 90 90 90\nLATT -4\n" + symm + "SFAC C\nC1 1 0 0 0\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  ASSERT_EQ(test_run().symmi.nsym, 48);
  out = records_of(dir, 2);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(out.listing, "\n Note - the FDAT entry lists the 24 operators without their centring copies: with them they "
                         "take  96 records, the entry holds 48\n\n");
  ASSERT_EQ(test_run().fdat_store.header(10), 24);
  EXPECT_EQ(test_run().fdat_store.header(19), 1);
  std::vector<std::array<int, 9>> rotations;
  for (int k = 1; k <= 24; ++k) {
    const auto o = stored_operator(k);
    std::array<int, 9> r{}, minus{};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(o[4 * i + 3], 0) << "operator " << k;  // Fm-3m has no glides or screws
      for (std::size_t j = 0; j < 3; ++j) {
        r[3 * i + j] = o[4 * i + j] - 1;
        minus[3 * i + j] = 1 - o[4 * i + j];
      }
    }
    for (const auto& seen : rotations) {
      EXPECT_NE(seen, r) << "operator " << k;
      EXPECT_NE(seen, minus) << "operator " << k;
    }
    rotations.push_back(r);
  }
  EXPECT_EQ(rotations.front(), (std::array<int, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(FdatRecords, AtomEntriesTakeSymbolSpeciesSerialAndHomeCellFractions) {
  testsupport::ScratchDir dir("records_atoms");
  // A body-centred cell: the home cell of the primitive vectors reaches below 0 along a.
  Outcome out = shelx_structure(dir,
                                "CELL 0.7 10 10 10 90 90 90\nLATT -2\nSFAC C CL H\n"
                                "C1 1 -0.1 0.3 0.3\nC2 1 0.123456 0.5 0.25\nCL1 2 1.5 0.25 0.25\nH1 3 0 0 0\nEND\n");
  ASSERT_FALSE(out.stopped) << out.listing;
  // Species serials as the cell generation and a renumbering may leave them.
  test_run().system.atoms(2).label.replace(5, 5, "12345");
  test_run().system.atoms(3).label.replace(5, 5, "12___");
  test_run().system.atoms(4).element = 110;  // a hydrogen typed Hp carries the symbol H_
  test_run().system.atoms(4).label.replace(5, 5, "3____");
  out = records_of(dir, 2);
  ASSERT_FALSE(out.stopped) << out.listing;
  EXPECT_EQ(test_run().fdat_store.chars(kFdatLabels, 20), "C1   C1234Cl12 H3   ");
  const std::array<int, 12> coordinates{-10000, 30000, 30000, 12346, 50000, 25000, 50000, 25000, 25000, 0, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(test_run().fdat_store.cicsd(kFdatCoordinates + k), coordinates[static_cast<std::size_t>(k)]) << k;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(test_run().fdat_store.cicsd(kFdatConnectivityValues + k), 0);
}

TEST(FdatRecords, AnFdatStructureKeepsItsFieldsAndIsWrittenThreeAtomsToARecord) {
  testsupport::ScratchDir dir("records_fdat");
  // P2(1)/c listed without its inversion, atoms four to a record in 1e-4.
  ifixture::FdatEntry e;
  e.refcode = "REFCODE1";
  e.space_group = "P2(1)/c ";
  e.cell = {100000, 120000, 150000, 90000, 100000, 90000};
  e.decimals = {4, 4, 4, 3, 3, 3};
  e.z = 4;
  e.text = "a structure in four-atom records";
  e.operators = {{2, 1, 1, 0, 1, 2, 1, 6, 1, 1, 2, 6}, {0, 1, 1, 0, 1, 2, 1, 6, 1, 1, 0, 6}};
  e.operators[0] = {2, 1, 1, 0, 1, 2, 1, 0, 1, 1, 2, 0};
  e.elements = {{"C ", 2}};
  e.atoms = {{"C1   ", 1000, 2000, 3000}, {"C2   ", 4000, 5000, 6000}};
  e.distances = {{1, 2, 154}};
  e.connectivity = {1, 1};
  e.header[2] = 3;
  e.header[16] = 1;
  e.header[18] = 1;
  e.header[19] = 1;
  e.count();
  const std::string fdat = ifixture::fdat_records(e);
  reset_structure_blocks();
  test_run().prcntl.lattice = -2;
  Outcome out = run_stage(dir, fdat, [] {
    getcsd(test_run());
    inlat(test_run());
    orthog(test_run(), sym_op_view(test_run().symmf));
    matrix(test_run());
    pseudo_cell();
  });
  ASSERT_FALSE(out.stopped) << out.listing << out.prompt;
  ASSERT_EQ(test_run().symmi.nsym, 4);
  out = records_of(dir, 1);
  ASSERT_FALSE(out.stopped) << out.listing;
  const FdatStore& f = test_run().fdat_store;
  EXPECT_EQ(f.chars(1, 17), "#REFCODE1P2(1)/c ");  // reference code and space group as read
  EXPECT_EQ(f.header(2), 3);
  EXPECT_EQ(f.header(6), 32);
  EXPECT_EQ(f.header(18), 2);
  EXPECT_EQ(f.header(11), 1);
  EXPECT_EQ(f.chars(kFdatSymbols, 2), "C ");
  // The reported distances name atoms by the file's order, which the entries no longer follow.
  EXPECT_EQ(f.header(14), 0);
  EXPECT_EQ(f.cicsd(kFdatCell + 3), 100000);  // beta as read
  EXPECT_EQ(f.cicsd(kFdatCoordinates + 3), 40000);
  EXPECT_EQ(f.cicsd(kFdatCoordinates + 5), 60000);
  // header, cell, text, symmetry, elements, atoms, connectivity
  EXPECT_EQ(f.header(5), 7);

  // After a symmetry reduction the space group is the centring letter and 1.
  out = records_of(dir, 3);
  EXPECT_EQ(f.chars(kFdatSpaceGroup, 8), "P1      ");
  EXPECT_EQ(f.chars(kFdatRefcode, 8), "REFCODE1");
}

// The operators of the table after the FDAT reader, and the centring translations of its letter.
std::vector<std::array<double, 3>> centring_shifts(char letter) {
  const std::vector<std::array<double, 3>> none;
  switch (letter) {
    case 'C': return {{0.5, 0.5, 0}};
    case 'I': return {{0.5, 0.5, 0.5}};
    case 'F': return {{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    case 'R': return {{2.0 / 3, 1.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3, 2.0 / 3}};
    default: return none;
  }
}

TEST(FdatRecords, RoundTripFromShelxThroughFdatRecordsAndTheFdatReader) {
  testsupport::ScratchDir dir("records_round_trip");
  struct Case {
    std::string name;
    std::string shelx;
  };
  const std::vector<Case> cases = {
      {"co.res", data_file("co.res")},
      {"sigi.ins", data_file("sigi.ins")},
      {"ags4.res", data_file("ags4.res")},
      {"C2/c", "TITL c\nCELL 0.7 10.123 12.5 15.25 90 100.25 90\nZERR 8 0 0 0 0 0 0\nLATT 7\nSYMM -X, Y, 1/2-Z\n"
               "SFAC C O\nC1 1 0.1 0.2 0.3\nO1 2 0.6 0.95 0.05\nEND\n"},
      {"R3", "TITL r\nCELL 0.7 8 8 15 90 90 120\nLATT -3\nSYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSFAC C\n"
             "C1 1 0.1 0.2 0.3\nC2 1 0.7 0.1 0.9\nEND\n"},
      {"I-4", "TITL i\nCELL 0.7 9 9 12 90 90 90\nLATT -2\nSYMM Y, -X, -Z\nSYMM -X, -Y, Z\nSYMM -Y, X, -Z\nSFAC N\n"
              "N1 1 -0.1 0.3 0.3\nEND\n"},
      {"Fmmm", "TITL f\nCELL 0.7 10 12 15 90 90 90\nLATT 4\nSYMM -X, -Y, Z\nSYMM X, -Y, -Z\nSFAC S\nS1 1 0.1 0.2 0.3\nEND\n"},
  };
  for (const Case& c : cases) {
    Outcome out = shelx_structure(dir, c.shelx);
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    const std::array<double, 6> cell = test_run().lattis.cell;
    const char letter = test_run().fdat_store.labcsd[0];
    std::vector<FracOp> group;  // the closed group in fractional form
    for (int k = 1; k <= test_run().symmi.nsym; ++k) {
      FracOp o;
      for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
          double s = 0.0;
          for (int l = 1; l <= 3; ++l) {
            for (int m = 1; m <= 3; ++m) s += test_run().latice.to_fractional(i, l) * test_run().symmf.sym_op(l, m, k) * test_run().latice.to_orthonormal(m, j);
          }
          o.r[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = std::round(s);
        }
        double t = 0.0;
        for (int l = 1; l <= 3; ++l) t += test_run().latice.to_fractional(i, l) * test_run().symmf.sym_op(l, 4, k);
        o.t[static_cast<std::size_t>(i - 1)] = t;
      }
      group.push_back(o);
    }
    const int n = test_run().system.n_inequiv;
    std::vector<Atom> atoms;
    for (int k = 1; k <= n; ++k) atoms.push_back(unit_atom(k));

    out = run_stage(dir, "", [] {
      shxtfd(test_run(), 2);
      write_fdat_records(test_run(), 30);
    });
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    const std::string records = dir.read_file("fort.30");
    EXPECT_EQ(std::count(records.begin(), records.end(), '\n'), test_run().fdat_store.header(5)) << c.name;

    reset_structure_blocks();
    out = run_stage(dir, records, [] { getcsd(test_run()); });
    ASSERT_FALSE(out.stopped) << c.name << out.listing << out.prompt;
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(test_run().lattis.cell[i], cell[i], 5e-6 * cell[i]) << c.name;
    EXPECT_EQ(test_run().fdat_store.labcsd[0], letter) << c.name;
    EXPECT_TRUE(same_operator_sets(table_ops(), group, centring_shifts(letter))) << c.name;
    ASSERT_EQ(test_run().system.n_inequiv, n) << c.name;
    const auto shifts = centring_shifts(letter);
    for (int k = 1; k <= n; ++k) {
      const Atom& a = atoms[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(unit_atom(k).element, a.element) << c.name;
      // The same position up to a lattice translation of the centred lattice, to the 1e-5 of
      // the records.
      FracOp p, q;
      p.t = unit_atom(k).fractional;
      q.t = a.fractional;
      const bool same = same_modulo(p, q, shifts, 1e-5);
      EXPECT_TRUE(same) << c.name << " atom " << k;
    }
  }
}

}  // namespace
