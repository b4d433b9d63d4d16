// The FDAT records VESTROMAL writes, read back by KALMORT's reader of the interface file: every
// field the reader keeps arrives as the preprocessor's record store holds it.
#include <gtest/gtest.h>

#include <string>

#include "crystal/molecule_blocks.hpp"
#include "input/input_blocks.hpp"
#include "input/interface_file.hpp"
#include "run_settings/print_control.hpp"
#include "run_settings/run_control.hpp"
#include "structure/fdat_records.hpp"
#include "structure/frame.hpp"
#include "structure/shelx_reader.hpp"
#include "structure_input_fixture.hpp"
#include "symmetry/space_group.hpp"
#include "support/kalmort_run.hpp"
#include "support/vestromal_test_run.hpp"

namespace {

using stest::Outcome;

constexpr int kKalmortConnectivityStart = 3708;  // KALMORT's store: the connectivity values

// A SHELX structure through the preprocessor's structure step and its FDAT records on fort.20.
Outcome write_interface_records(const testsupport::ScratchDir& dir, const std::string& shelx) {
  // Each case starts from reset structure blocks, and the lattice setting is fixed before the
  // stage runs, so nothing from the previous case's structure carries over.
  stest::reset_structure_blocks();
  test_run().prcntl.lattice = -2;
  // The steps run in this order inside one stage on test_run()'s shared state: read the SHELX
  // text, then the lattice, the orthogonalisation with the symmetry operators, the matrix step and
  // the pseudo cell, and only then the conversion to FDAT and the write on unit 20.
  return stest::run_stage(dir, shelx, [] {
    vestromal::getshx(test_run());
    vestromal::inlat(test_run());
    vestromal::orthog(test_run(), vestromal::sym_op_view(test_run().symmf));
    vestromal::matrix(test_run());
    stest::pseudo_cell();
    vestromal::shxtfd(test_run(), 2);
    vestromal::write_fdat_records(test_run(), 20);
  });
}

// Gives the reader fresh interface tables, a zero Z, default symmetry switches, output on and
// reset units, then captures interf's run with no input text.
testsupport::Run read_in_kalmort() {
  testsupport::new_run_context();  // fresh interface tables for the read
  testsupport::model().molecule_data.z = 0;
  testsupport::settings().symmetry_switches = kalmort::SymmetrySwitches{};
  shared::report_output().output_on = true;
  fortio::reset_units();
  return testsupport::capture("", [] { kalmort::interf(testsupport::model(), testsupport::settings(), testsupport::interface_tables()); });
}

TEST(FdatExchange, KalmortReadsTheRecordsFieldForField) {
  testsupport::ScratchDir dir("fdat_exchange");
  struct Case {
    std::string name;
    std::string shelx;
  };
  // Builds exactly 100 carbon atoms whose x is 0.(k mod 10); for example C13 sits at 0.3 0.2 0.3
  // and C10 at 0.0 0.2 0.3.
  std::string hundred = "TITL hundred atoms\nCELL 0.7 20 21 22 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT -1\nSFAC C\n";
  for (int k = 1; k <= 100; ++k) hundred += "C" + std::to_string(k) + " 1 0." + std::to_string(k % 10) + " 0.2 0.3\n";
  // One atom more than the 100-atom case, so the pair brackets the count at which no connectivity
  // record is written.
  std::string more = hundred + "C101 1 0.1 0.1 0.1\n";
  const Case cases[] = {
      {"co.res", stest::data_file("co.res")},
      {"sucrose_p1.res", stest::data_file("sucrose_p1.res")},
      {"C2/c", "TITL c\nCELL 0.7 10.123 12.5 15.25 90 100.25 90\nZERR 8 0 0 0 0 0 0\nLATT 7\nSYMM -X, Y, 1/2-Z\n"
               "SFAC C O\nC1 1 0.1 0.2 0.3\nO1 2 0.6 0.95 0.05\nEND\n"},
      {"I-4", "TITL i\nCELL 0.7 9 9 12 90 90 90\nLATT -2\nSYMM Y, -X, -Z\nSYMM -X, -Y, Z\nSYMM -Y, X, -Z\nSFAC N\n"
              "N1 1 -0.1 0.3 0.3\nEND\n"},
      {"100 atoms", hundred + "END\n"},
      {"101 atoms", more + "END\n"},
  };
  for (const Case& c : cases) {
    Outcome out = write_interface_records(dir, c.shelx);
    ASSERT_FALSE(out.stopped) << c.name << out.listing;
    const vestromal::FdatStore& v = test_run().fdat_store;

    const testsupport::Run run = read_in_kalmort();
    ASSERT_FALSE(run.stopped) << c.name << run.output;
    const kalmort::FdatFields& k = testsupport::interface_tables().fdat;
    EXPECT_EQ(k.chicsd.substr(0, 17), v.chars(1, 17)) << c.name;
    // The atom count is header word 12 plus word 13, the asymmetric-unit atoms plus their symmetry
    // copies; it sizes the label, coordinate and connectivity comparisons below.
    const int atoms = v.header(12) + v.header(13);
    for (int w = 1; w <= 51; ++w) {
      // With exactly 100 atoms no connectivity record is written, and KALMORT clears the count.
      const int expected = w == 15 && atoms == 100 ? 0 : v.cicsd(w);
      EXPECT_EQ(k.cicsd(w), expected) << c.name << " word " << w;
    }
    const int text = v.text_length();
    EXPECT_EQ(k.chicsd.substr(vestromal::kFdatText - 1, static_cast<std::size_t>(text)), v.chars(vestromal::kFdatText, text))
        << c.name;
    // Each operator takes 12 integers, and header word 10 gives the number of operators.
    for (int w = 0; w < 12 * v.header(10); ++w) {
      EXPECT_EQ(k.cicsd(vestromal::kFdatOperatorCodes + w), v.cicsd(vestromal::kFdatOperatorCodes + w)) << c.name;
    }
    // Each label takes five characters, so `atoms` labels cover `5 * atoms` characters.
    EXPECT_EQ(k.chicsd.substr(vestromal::kFdatLabels - 1, static_cast<std::size_t>(5 * atoms)),
              v.chars(vestromal::kFdatLabels, 5 * atoms))
        << c.name;
    for (int w = 0; w < 3 * atoms; ++w) {
      EXPECT_EQ(k.cicsd(vestromal::kFdatCoordinates + w), v.cicsd(vestromal::kFdatCoordinates + w)) << c.name;
    }
    // The connectivity values are compared only when a connectivity record exists; KALMORT keeps
    // them from its own start word, not at VESTROMAL's offset.
    if (atoms != 100) {
      for (int w = 0; w < v.header(15); ++w) {
        EXPECT_EQ(k.cicsd(kKalmortConnectivityStart + w), v.cicsd(vestromal::kFdatConnectivityValues + w)) << c.name;
      }
    }
  }
}

}  // namespace
