// Two runs of the program in one process: the second starts from the same clean state as the
// first, whatever the first read. A run that inherited the first run's ANIS block would take
// site axes it was never given, and one that inherited its site flags would find every ANIS
// site of its own MOLE section defined twice; one that inherited the first run's open units would
// write its results into the first run's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/program_entry.hpp"
#include "support/kalmort_run.hpp"
#include "support/water_site_axes.hpp"

namespace {

// The water deck with its ANIS block, relaxed for a few cycles.
const std::string kWaterWithSiteAxes = testsupport::water_with_site_axes(4);

std::string data_file(const std::string& name) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProgramEnd {
  int status = -1;
  std::string report;
};

// One whole run of the program entry on DIRECTIVES as standard input, in the current directory.
ProgramEnd run_once(const std::string& directives) {
  ProgramEnd end;
  const testsupport::Run r = testsupport::capture(directives, [&] { end.status = kalmort::run_kalmort(); });
  end.report = r.output;
  return end;
}

// The report without what depends on the clock: the run date of the banner and the timing table.
std::string without_clock(const std::string& report) {
  std::istringstream in(report);
  std::string kept;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Timing information", 0) == 0) break;
    if (line.rfind(" Run on ", 0) == 0) continue;
    kept += line + "\n";
  }
  return kept;
}

// The files every relaxation writes, and the derivative file of its final second derivatives.
const std::vector<std::string> kRunFiles = {"fort.8", "fort.12", "fort.13", "fort.15", "fort.16", "fort.30"};

// What a run left in the current directory: the status, the report without the clock, and each
// of its files (none where the file is not there).
struct RunFiles {
  int status = -1;
  std::string report;
  std::map<std::string, std::optional<std::string>> files;
};

// The run files in the current directory.
std::map<std::string, std::optional<std::string>> files_here() {
  std::map<std::string, std::optional<std::string>> files;
  for (const std::string& name : kRunFiles) {
    if (!std::filesystem::is_regular_file(name)) {
      files[name] = std::nullopt;
      continue;
    }
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[name] = text.str();
  }
  return files;
}

RunFiles files_now(const ProgramEnd& end) { return RunFiles{end.status, without_clock(end.report), files_here()}; }

void expect_same_run(const RunFiles& run, const RunFiles& alone) {
  EXPECT_EQ(run.status, alone.status);
  EXPECT_EQ(run.report, alone.report);
  for (const std::string& name : kRunFiles) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run.files.at(name).has_value(), alone.files.at(name).has_value());
    if (alone.files.at(name)) {
      EXPECT_EQ(*run.files.at(name), *alone.files.at(name));
    }
  }
}

// Bonded quartz, then dry ice: each run's files are those of the same run alone, whether the two
// run in two directories or one after the other in one, with nothing reset between the runs. A
// second run that wrote through the units the first left open would add its structures to the
// first directory's files, or in one directory to files the second run had just removed.
TEST(TwoRunsInOneProcess, EachRunWritesItsOwnFilesInTwoDirectoriesOrInOne) {
  const std::string quartz = data_file("../../examples/bonded/quartz_bonded.dmain");
  const std::string dry_ice = data_file("../../examples/co2/co2_relax.dmain");
  // The working directories, all made first: between the runs only the working directory changes.
  const testsupport::ScratchDir quartz_alone_dir("two_runs_quartz_alone");
  const testsupport::ScratchDir dry_ice_alone_dir("two_runs_dry_ice_alone");
  const testsupport::ScratchDir first_dir("two_runs_first");
  const testsupport::ScratchDir second_dir("two_runs_second");
  const testsupport::ScratchDir shared_dir("two_runs_shared");
  auto run_in = [](const testsupport::ScratchDir& dir, const std::string& directives) {
    std::filesystem::current_path(dir.path());
    return files_now(run_once(directives));
  };

  const RunFiles quartz_alone = run_in(quartz_alone_dir, quartz);
  const RunFiles dry_ice_alone = run_in(dry_ice_alone_dir, dry_ice);
  ASSERT_EQ(quartz_alone.status, 0) << quartz_alone.report;
  ASSERT_EQ(dry_ice_alone.status, 0) << dry_ice_alone.report;
  for (const char* name : {"fort.12", "fort.16", "fort.30"}) {
    ASSERT_TRUE(quartz_alone.files.at(name).has_value()) << name;
    ASSERT_TRUE(dry_ice_alone.files.at(name).has_value()) << name;
    ASSERT_NE(*quartz_alone.files.at(name), *dry_ice_alone.files.at(name)) << name;
  }

  {
    SCOPED_TRACE("two directories");
    const RunFiles first = run_in(first_dir, quartz);
    const RunFiles second = run_in(second_dir, dry_ice);
    expect_same_run(first, quartz_alone);
    // The first directory after the second run: as the first run left it.
    std::filesystem::current_path(first_dir.path());
    expect_same_run(RunFiles{first.status, first.report, files_here()}, quartz_alone);
    expect_same_run(second, dry_ice_alone);
  }
  {
    SCOPED_TRACE("one directory");
    const RunFiles first = run_in(shared_dir, quartz);
    const RunFiles second = run_in(shared_dir, dry_ice);
    expect_same_run(first, quartz_alone);
    expect_same_run(second, dry_ice_alone);
  }
}

const std::string kNeedsSiteAxes = "ERROR - the anisotropic repulsion (ANIS) needs the site axes of an ANIS block";

TEST(TwoRunsInOneProcess, AnisotropyWithoutSiteAxesIsRefusedAfterARunThatHadThem) {
  testsupport::ScratchDir dir("two_runs_anis");
  const std::string refused_deck = data_file("hostile/anis_without_site_axes.dmain");
  const ProgramEnd water = run_once(kWaterWithSiteAxes);
  ASSERT_EQ(water.status, 0) << water.report;
  ASSERT_NE(water.report.find("Total anisotropic repulsion energy"), std::string::npos) << water.report;
  const ProgramEnd second = run_once(refused_deck);
  EXPECT_EQ(second.status, 1) << second.report;
  EXPECT_NE(second.report.find(kNeedsSiteAxes), std::string::npos) << second.report;
  EXPECT_EQ(second.report.find("VALID MINIMISATION"), std::string::npos) << second.report;
}

// A crystal of rigid molecules with axes (dry ice) and one of free ions (rock salt), one after the
// other and back: each run counts its own molecules and free ions and builds its own molecule
// frames, so the third run reports exactly what the first did. A run that kept the molecule
// counts or the axis matrices of the run before it would lay out its variables, or turn its
// molecules, by the other crystal's.
TEST(TwoRunsInOneProcess, MoleculesAndFreeIonsOfOneCrystalDoNotReachTheNext) {
  const std::string dry_ice = data_file("../../examples/co2/co2_relax.dmain");
  const std::string rock_salt = data_file("../../examples/rocksalt/rocksalt_relax.dmain");
  ASSERT_NE(dry_ice.find("MOLX"), std::string::npos);
  ASSERT_NE(rock_salt.find("BASI"), std::string::npos);
  const struct {
    const char* name;
    const std::string& first;
    const std::string& between;
  } orders[] = {{"dry ice around rock salt", dry_ice, rock_salt}, {"rock salt around dry ice", rock_salt, dry_ice}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    testsupport::ScratchDir dir("two_runs_crystals");
    const ProgramEnd first = run_once(order.first);
    ASSERT_EQ(first.status, 0) << first.report;
    ASSERT_NE(first.report.find("VALID MINIMISATION"), std::string::npos) << first.report;
    const ProgramEnd between = run_once(order.between);
    ASSERT_EQ(between.status, 0) << between.report;
    const ProgramEnd again = run_once(order.first);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(without_clock(again.report), without_clock(first.report));
  }
}

// The same deck twice: the second run reads its own MOLE section's ANIS sites afresh and reports
// what the first did.
TEST(TwoRunsInOneProcess, TheSameDeckTwiceGivesTheSameReport) {
  testsupport::ScratchDir dir("two_runs_same");
  const ProgramEnd first = run_once(kWaterWithSiteAxes);
  ASSERT_EQ(first.status, 0) << first.report;
  const ProgramEnd second = run_once(kWaterWithSiteAxes);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(without_clock(second.report), without_clock(first.report));
}

}  // namespace
