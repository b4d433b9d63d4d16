// The auxiliary files: the upper triangle of a symmetric matrix saved and restored through the
// unformatted unit 14 (records as gfortran lays them out) or a packed array, and the archive
// frames of the structure in the file "graphic".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "crystal/lattice_block.hpp"
#include "crystal/molecule_blocks.hpp"
#include "crystal/species_blocks.hpp"
#include "farray.hpp"
#include "fortio/units.hpp"
#include "input/auxiliary_files.hpp"
#include "potentials/potential_blocks.hpp"
#include "run_settings/print_control.hpp"
#include "support/capture.hpp"
#include "support/kalmort_run.hpp"

namespace {

using namespace kalmort;

FArray<double, 2> symmetric(int n) {
  std::mt19937 rng(14);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  FArray<double, 2> a(n, n);
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= j; ++i) a(i, j) = a(j, i) = u(rng);
  }
  return a;
}

// Columns I1..I2 of A restored into a zero matrix, each with its mirror.
FArray<double, 2> expected_columns(const FArray<double, 2>& a, int n, int i1, int i2) {
  FArray<double, 2> e(n, n);
  for (int j = i1; j <= i2; ++j) {
    for (int i = 1; i <= j; ++i) e(i, j) = e(j, i) = a(i, j);
  }
  return e;
}

std::vector<char> file_bytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(MatrixCopies, ThroughUnit14) {
  testsupport::reset_kalmort();
  testsupport::ScratchDir dir("matrix_copies");
  const int n = 5;
  const FArray<double, 2> a = symmetric(n);
  FArray<double, 1> p(1);
  FArray<double, 2> copy = a;
  auto run = testsupport::capture("", [&] { wcopy(copy.view(), p.view(), n, 1); });
  ASSERT_FALSE(run.stopped) << run.output;
  fortio::flush_all();
  // Record j: its length (8j bytes), A(1..j, j), the length again.
  const std::vector<char> bytes = file_bytes("fort.14");
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(8 * n + 8 * (n * (n + 1) / 2)));
  std::size_t at = 0;
  for (int j = 1; j <= n; ++j) {
    std::int32_t head = 0, tail = 0;
    std::memcpy(&head, bytes.data() + at, 4);
    EXPECT_EQ(head, 8 * j);
    for (int i = 1; i <= j; ++i) {
      double v = 0.0;
      std::memcpy(&v, bytes.data() + at + 4 + 8 * (i - 1), 8);
      EXPECT_EQ(v, a(i, j));
    }
    std::memcpy(&tail, bytes.data() + at + 4 + 8 * j, 4);
    EXPECT_EQ(tail, 8 * j);
    at += static_cast<std::size_t>(8 + 8 * j);
  }

  for (int i1 : {1, 3}) {
    SCOPED_TRACE(i1);
    FArray<double, 2> b(n, n);
    run = testsupport::capture("", [&] { wread(b.view(), p.view(), i1, n, n, 1); });
    ASSERT_FALSE(run.stopped) << run.output;
    const FArray<double, 2> e = expected_columns(a, n, i1, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) EXPECT_EQ(b(i, j), e(i, j)) << i << " " << j;
  }

  // Output off: nothing is written, the unit is still rewound.
  std::remove("fort.14");
  shared::report_output().output_on = false;
  wcopy(copy.view(), p.view(), n, 1);
  fortio::flush_all();
  EXPECT_FALSE(fortio::file_exists("fort.14"));
  shared::report_output().output_on = true;

  // A file that is missing or short stops the run with a message.
  FArray<double, 2> b(n, n);
  run = testsupport::capture("", [&] { wread(b.view(), p.view(), 1, n, n, 1); });
  EXPECT_TRUE(run.stopped);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find(" ERROR - record       1 of the matrix file fort.14 is missing or short"), std::string::npos)
      << run.output;
  testsupport::reset_kalmort();
}

TEST(MatrixCopies, ThroughAPackedArray) {
  const int n = 6;
  const FArray<double, 2> a = symmetric(n);
  FArray<double, 2> copy = a;
  FArray<double, 1> p(n * (n + 1) / 2);
  wcopy(copy.view(), p.view(), n, 2);
  // Columns of the upper triangle one after the other.
  EXPECT_EQ(p(1), a(1, 1));
  EXPECT_EQ(p(2), a(1, 2));
  EXPECT_EQ(p(3), a(2, 2));
  EXPECT_EQ(p(4), a(1, 3));
  EXPECT_EQ(p(21), a(6, 6));
  for (int i1 : {1, 3}) {
    SCOPED_TRACE(i1);
    FArray<double, 2> b(n, n);
    wread(b.view(), p.view(), i1, n, n, 2);
    const FArray<double, 2> e = expected_columns(a, n, i1, n);
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) EXPECT_EQ(b(i, j), e(i, j)) << i << " " << j;
  }
}

// Two molecules: a hydrogen-named and a carbon-named site in the first, one site in the second.
TEST(ArchiveFrames, GoldenFileForTwoMolecules) {
  testsupport::reset_kalmort();
  testsupport::ScratchDir dir("archive_frames");
  testsupport::model().lattice.unit = 1.5;
  const double cell[3][3] = {{2.0, 0.0, 0.0}, {1.0, 3.0, 0.0}, {0.0, 0.0, 4.0}};
  for (int k = 1; k <= 3; ++k)
    for (int c = 1; c <= 3; ++c) testsupport::model().lattice.vectors(c, k) = cell[k - 1][c - 1];
  testsupport::model().molecule_counts.molecules = 2;
  testsupport::model().molecule_lists.start(1) = 0;
  testsupport::model().molecule_lists.start(2) = 2;
  testsupport::model().molecule_lists.start(3) = 3;
  testsupport::model().molecule_lists.list(1) = 1;
  testsupport::model().molecule_lists.list(2) = 2;
  testsupport::model().molecule_lists.list(3) = 3;
  testsupport::model().atom_species.species(1) = 1;
  testsupport::model().atom_species.species(2) = -2;  // held fixed: the sign plays no part
  testsupport::model().atom_species.species(3) = 2;
  testsupport::model().species_names.name[0] = "HX_1      ";
  testsupport::model().species_names.name[1] = "C_2       ";
  const double centres[2][3] = {{0.5, 0.5, 0.5}, {1.0, 2.0, 3.0}};
  const double offsets[3][3] = {{0.1, 0.0, 0.0}, {-0.1, 0.2, 0.0}, {0.0, 0.0, 0.0}};
  for (int c = 1; c <= 3; ++c) {
    for (int m = 1; m <= 2; ++m) testsupport::model().molecule_pairs.centre(c, m) = centres[m - 1][c - 1];
    for (int q = 1; q <= 3; ++q) testsupport::model().molecule_data.relative_position(c, q) = offsets[q - 1][c - 1];
  }
  video(testsupport::model(), 1);
  video(testsupport::model(), 2);  // does nothing
  video(testsupport::model(), 3);
  video(testsupport::model(), 2);
  fortio::flush_all();
  // The archive's axes are c, a, b: lengths 6, 3 and √10·1.5 Å; a to b 71.565°, b to c and c to a 90°.
  const std::string frame1 =
      "HX_1     0.900000000    0.750000000    0.750000000      FRAG  1 H     H 0.0000\n"
      "C_2      0.600000000    1.050000000    0.750000000      FRAG  1 C2    C 0.0000\n"
      "C_2      1.500000000    3.000000000    4.500000000      FRAG  1 C2    C 0.0000\n";
  std::string frame2 = frame1;
  for (std::size_t at = frame2.find("FRAG  1"); at != std::string::npos; at = frame2.find("FRAG  1", at + 1)) frame2[at + 6] = '0';
  EXPECT_EQ(dir.read_file("graphic"),
            "!archive 1\nPBC=ON\nTitle\ndate: 29-Jan-90 time: 07:10:33\n"
            "PBC      6.0000     3.0000     4.7434    71.5651    90.0000    90.0000   (P 1)\n" +
                frame1 + "end\n" + frame2 + "end\nend\n");
  testsupport::reset_kalmort();
}

}  // namespace
