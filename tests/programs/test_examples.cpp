// The shipped examples run cleanly from their own directories.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
  std::string output;
  int status = -1;
};

Result run_example(const std::string& dir, const std::string& file) {
  const std::string cmd = "cd '" + std::string(EXAMPLES_DIR) + "/" + dir + "' && '" + KALMORT_BIN + "' < " + file;
  Result r;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Examples, RockSaltCrystalInput) {
  auto r = run_example("rocksalt", "rocksalt.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   2 basis species are as follows."), std::string::npos);
  EXPECT_NE(r.output.find(" Cut off value for direct lattice sum ="), std::string::npos);
  EXPECT_NE(r.output.find(" STOP directive encountered. execution terminating."), std::string::npos);
}

TEST(Examples, MolecularBasisWithMultipolesAndPolarisabilities) {
  auto r = run_example("co2_basis", "co2_basis.dmain");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" the   6 basis species are as follows."), std::string::npos);
}

}  // namespace
