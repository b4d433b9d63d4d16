// The energy tables of the report and of the summary file fort.12 add up to the lattice energy
// they print, whatever terms a run has (bond angles and torsions, induction on molecules with
// permanent moments, plain ions, multipoles, a pressure); with induction the electrostatic rows
// are those of the permanent moments, as in the same run without polarisabilities.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.hpp"

namespace {

constexpr double kKjPerEv = 96.484552;

// One row of a table: its label and its values (eV; kJ/mol per formula unit).
struct Row {
  std::string label;
  double ev = 0.0;
  double kj = 0.0;
};

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The labels of the rows that are parts of the lattice energy (the others split one of them:
// the Ewald summed charge-charge row into the intra- and inter-molecular ones, the sum of the
// charge-dipole and dipole-dipole rows into its two parts).
bool is_part(const std::string& label) {
  for (const char* part : {"Inter-molecular charge-charge energy", "Total charge-dipole+dipole-dipole energy",
                           "Higher multipole interaction energy", "Total isotropic repulsion-dispersion",
                           "Total anisotropic repulsion energy", "Intermolecular induction energy",
                           "Total three-body (bond-angle) energy", "Total torsion (four-body) energy", "PV energy"}) {
    if (label.rfind(part, 0) == 0) return true;
  }
  return false;
}

// A report table: the rows after the heading, up to and with the total. The values stand in
// the columns of A43,E16.8,'[',1X,E16.8 (the pressure row reaches the same columns).
struct ReportTable {
  std::vector<Row> rows;
  Row total;
};

std::vector<ReportTable> report_tables(const std::string& report) {
  std::vector<ReportTable> tables;
  const std::vector<std::string> lines = testsupport::lines_of(report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "Contributions to lattice energy (eV per unit cell [kJ/mol])") continue;
    ReportTable t;
    for (std::size_t k = i + 2; k < lines.size() && lines[k].size() >= 77; ++k) {
      Row r{trimmed(lines[k].substr(0, 43)), std::stod(lines[k].substr(43, 16)), std::stod(lines[k].substr(61, 16))};
      if (r.label.rfind("Total lattice energy", 0) == 0) {
        t.total = r;
        break;
      }
      t.rows.push_back(r);
    }
    tables.push_back(t);
  }
  return tables;
}

// The contributions of a summary file (A42,8X,F12.4,'[',9X,F12.4) and its final lattice energy
// (kJ/mol per formula unit).
struct SummaryTable {
  std::vector<Row> rows;
  double final_kj = NAN;
  int z = 0;
};

SummaryTable summary_table(const std::string& fort12) {
  SummaryTable t;
  const std::vector<std::string> lines = testsupport::lines_of(fort12);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Final Lattice Energy:", 0) == 0) t.final_kj = std::stod(lines[i].substr(24, 14));
    if (lines[i].rfind("Contributions to lattice energy", 0) != 0) continue;
    t.z = std::stoi(lines[i].substr(lines[i].find("( Z =") + 5));
    for (std::size_t k = i + 1; k < lines.size() && lines[k].find('[') != std::string::npos; ++k) {
      t.rows.push_back({trimmed(lines[k].substr(0, 42)), std::stod(lines[k].substr(50, 12)),
                        std::stod(lines[k].substr(72, 12))});
    }
  }
  return t;
}

// Half a unit of the last digit of v printed as E16.8 (0.dddddddd times a power of ten): the
// most its rounding can move it.
double half_digit(double v) {
  if (v == 0.0) return 0.0;
  return 0.5e-8 * std::pow(10.0, std::floor(std::log10(std::fabs(v))) + 1.0);
}

const Row* find_row(const std::vector<Row>& rows, const std::string& label) {
  for (const Row& r : rows) {
    if (r.label.rfind(label, 0) == 0) return &r;
  }
  return nullptr;
}

// The example's directive text with the section that starts at `from` removed up to `to`.
std::string without(std::string text, const std::string& from, const std::string& to) {
  const auto a = text.find(from);
  const auto b = text.find(to, a);
  if (a != std::string::npos && b != std::string::npos) text.erase(a, b - a);
  return text;
}

std::string with_setting(std::string text, const std::string& after, const std::string& line) {
  const auto at = text.find(after);
  if (at != std::string::npos) text.insert(at + after.size(), line);
  return text;
}

// Rock salt in its primitive cell with the chloride polarisable (20 bohr³) and the ions placed
// off their sites, so that the induced dipoles do not vanish by symmetry; `run` is the STAR
// block (and any settings before it).
std::string polarisable_rock_salt(const std::string& run) {
  return "CUTO 5.64 2.0\nLATT\n 0.0 0.5 0.5\n 0.5 0.0 0.5\n 0.5 0.5 0.0\nBASI\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n 1.0\n"
         "CL_core             0.526595744681 0.014184397163 -0.008865248227\nLEVEL 0\n-1.0\nENDS\n"
         "RDMA 2.0\nZVAL 1\nPOTE\nSPEC\nNA 0.0 22.99\nCL 0.0 35.453\nENDS\n"
         "BUCK NA_c CL_c\n 1254.0 0.3078 0.0 11.28\nENDS\nENDS\nPOLZ\n"
         "NA_core             0.000000    0.000000    0.000000\nLEVEL 0\n"
         "CL_core             0.526595744681 0.014184397163 -0.008865248227\nLEVEL 1\n 20.0\n 0.0 20.0\n"
         " 0.0 0.0 20.0\nENDS\n" +
         run + "STOP\n";
}

struct Case {
  const char* name;
  std::string directives;
  std::vector<const char*> rows_present;  // rows the table must carry
  bool pressure = false;                  // the PV row is not zero
};

TEST(EnergyTable, RowsOfReportAndSummaryAddUpToTheLatticeEnergy) {
  const std::string co2_basis = testsupport::example_text("co2_basis/co2_basis.dmain");
  const std::string quartz = testsupport::example_text("bonded/quartz_bonded.dmain");
  const std::vector<Case> cases = {
      {"bond angles and torsions", quartz,
       {"Total three-body (bond-angle) energy", "Total torsion (four-body) energy"}},
      {"bonded terms under pressure", with_setting(quartz, "STAR VARN\n", "PRES 2.0 GPa\n"),
       {"Total three-body (bond-angle) energy", "Total torsion (four-body) energy"}, true},
      {"induction on molecules with permanent moments", co2_basis, {"Intermolecular induction energy"}},
      {"multipoles without induction", without(co2_basis, "POLZ\n", "POTE\n"), {"Higher multipole interaction energy"}},
      {"induction of a relaxed ion pair", testsupport::example_text("induction/ion_pair_cluster.dmain"),
       {"Intermolecular induction energy"}},
      {"damped induction of free ions in a crystal",
       polarisable_rock_salt("DIND 1 1.5\nDIND 2 1.5\nSTAR VARN\nCONV\nMAXI 0\nNOPR\nSTAR\n"),
       {"Intermolecular induction energy"}},
      {"induction of free ions, relaxed at constant pressure",
       polarisable_rock_salt("STAR VARN\nMAXI 30\nSTAR\n"), {"Intermolecular induction energy"}},
      {"induction of free ions, the property route", polarisable_rock_salt("STAR PROP\nMAXI 0\nSTAR\n"),
       {"Intermolecular induction energy"}},
      {"plain ions, relaxed", testsupport::example_text("rocksalt/rocksalt_relax.dmain"), {}},
      {"point charges on molecules, relaxed", testsupport::example_text("co2/co2_relax.dmain"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testsupport::run_program(c.directives, {}, {"fort.12"}, std::to_string(&c - cases.data()));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<ReportTable> tables = report_tables(r.output);
    ASSERT_FALSE(tables.empty()) << r.output;
    for (const ReportTable& t : tables) {
      // Each value carries 8 significant digits: the sum may differ by half a unit of the
      // last digit of every row and of the total.
      double sum = 0.0, rounding = half_digit(t.total.ev);
      for (const Row& row : t.rows) {
        if (!is_part(row.label)) continue;
        sum += row.ev;
        rounding += half_digit(row.ev);
      }
      EXPECT_NEAR(sum, t.total.ev, rounding + 1e-15) << r.output;
      const Row* ewald = find_row(t.rows, "Ewald summed charge-charge energy");
      const Row* intra = find_row(t.rows, "Intra-molecular charge-charge energy");
      const Row* inter = find_row(t.rows, "Inter-molecular charge-charge energy");
      ASSERT_TRUE(ewald && intra && inter);
      EXPECT_NEAR(intra->ev + inter->ev, ewald->ev, half_digit(intra->ev) + half_digit(inter->ev) + half_digit(ewald->ev) + 1e-15);
      const Row* cd = find_row(t.rows, "Total charge-dipole energy");
      const Row* dd = find_row(t.rows, "Total dipole-dipole energy");
      const Row* both = find_row(t.rows, "Total charge-dipole+dipole-dipole energy");
      ASSERT_TRUE(cd && dd && both);
      EXPECT_NEAR(cd->ev + dd->ev, both->ev, half_digit(cd->ev) + half_digit(dd->ev) + half_digit(both->ev) + 1e-15);
      for (const char* label : c.rows_present) EXPECT_NE(find_row(t.rows, label), nullptr) << label;
      const Row* pv = find_row(t.rows, "PV energy");
      ASSERT_NE(pv, nullptr);
      if (c.pressure) {
        EXPECT_GT(std::fabs(pv->ev), 1e-3);
      }
    }

    // The summary: the rows in kJ/mol add up to the final lattice energy, those in eV to the
    // same energy per cell; they are the rows of the last table of the report.
    const SummaryTable s = summary_table(r.files.at("fort.12"));
    ASSERT_FALSE(s.rows.empty()) << r.files.at("fort.12");
    double kj = 0.0, ev = 0.0;
    for (const Row& row : s.rows) {
      EXPECT_TRUE(is_part(row.label)) << row.label;
      kj += row.kj;
      ev += row.ev;
    }
    const double n = static_cast<double>(s.rows.size());
    EXPECT_NEAR(kj, s.final_kj, 5e-5 * (n + 1)) << r.files.at("fort.12");
    EXPECT_NEAR(ev * kKjPerEv / s.z, s.final_kj, 5e-5 * n * kKjPerEv / s.z + 5e-5) << r.files.at("fort.12");
    const ReportTable& last = tables.back();
    EXPECT_NEAR(last.total.kj, s.final_kj, 5e-5 + half_digit(last.total.kj));
    for (const Row& row : s.rows) {
      const Row* in_report = find_row(last.rows, row.label.substr(0, 20));
      ASSERT_NE(in_report, nullptr) << row.label;
      EXPECT_NEAR(in_report->ev, row.ev, 5e-5 + half_digit(in_report->ev)) << row.label;
    }
    for (const char* label : c.rows_present) EXPECT_NE(find_row(s.rows, label), nullptr) << label;
  }
}

// The permanent moments of the carbon dioxide molecules polarise the sites; the induction
// energy has a row of its own, and the rows of the electrostatic and repulsion terms are those
// of the same crystal without polarisabilities, to the last digit: the lattice energy is the
// energy of the permanent moments plus the induction energy.
TEST(EnergyTable, InductionKeepsThePermanentTermsOfTheCrystalWithoutIt) {
  const std::string text = testsupport::example_text("co2_basis/co2_basis.dmain");
  auto with = testsupport::run_program(text, {}, {"fort.12"}, "with");
  auto plain = testsupport::run_program(without(text, "POLZ\n", "POTE\n"), {}, {"fort.12"}, "plain");
  ASSERT_EQ(with.status, 0) << with.output;
  ASSERT_EQ(plain.status, 0) << plain.output;
  const std::vector<ReportTable> a = report_tables(with.output);
  const std::vector<ReportTable> b = report_tables(plain.output);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t t = 0; t < a.size(); ++t) {
    ASSERT_EQ(a[t].rows.size(), b[t].rows.size());
    double induction = 0.0;
    for (std::size_t k = 0; k < a[t].rows.size(); ++k) {
      EXPECT_EQ(a[t].rows[k].label, b[t].rows[k].label);
      if (a[t].rows[k].label.rfind("Intermolecular induction energy", 0) == 0) {
        induction = a[t].rows[k].ev;
        EXPECT_LT(induction, 0.0);
        EXPECT_EQ(b[t].rows[k].ev, 0.0);
      } else {
        EXPECT_EQ(a[t].rows[k].ev, b[t].rows[k].ev) << a[t].rows[k].label;
      }
    }
    EXPECT_NEAR(a[t].total.ev, b[t].total.ev + induction,
                half_digit(a[t].total.ev) + half_digit(b[t].total.ev) + half_digit(induction));
  }
  const SummaryTable sa = summary_table(with.files.at("fort.12"));
  const SummaryTable sb = summary_table(plain.files.at("fort.12"));
  ASSERT_EQ(sa.rows.size(), sb.rows.size());
  for (std::size_t k = 0; k < sa.rows.size(); ++k) {
    if (sa.rows[k].label.rfind("Intermolecular induction energy", 0) == 0) continue;
    EXPECT_EQ(sa.rows[k].kj, sb.rows[k].kj) << sa.rows[k].label;
  }
}

}  // namespace
