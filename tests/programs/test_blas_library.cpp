// Which BLAS and LAPACK the programs load, as the dynamic loader resolves them (ldd).
//
// Debian installs each build of OpenBLAS in a directory of its own and points the generic names
// (libblas.so.3, liblapack.so.3, libopenblas.so.0) at the POSIX-threads build whenever that is
// installed. Only the OpenMP build shares KALMORT's threads; every other BLAS is held to one
// thread, so a program that reached OpenBLAS through those names ran its large products and
// factorisations serially. Where the OpenMP build is installed, the programs of the build tree
// and the programs installed from it must load that build and no other BLAS or LAPACK.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process_run.hpp"

namespace {

namespace fs = std::filesystem;

struct LoadedLibrary {
  std::string name;  // as the program names it, libopenblas.so.0
  std::string path;  // where the loader found it, or "not found"
};

// The shared libraries the loader resolves for PROGRAM, from ldd's lines "name => path (address)".
std::vector<LoadedLibrary> loaded_libraries(const std::string& program) {
  std::string listing;
  EXPECT_EQ(testsupport::run_command("ldd '" + program + "' 2>&1", listing), 0) << listing;
  std::vector<LoadedLibrary> libraries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const auto arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    LoadedLibrary library;
    std::istringstream(line.substr(0, arrow)) >> library.name;
    const std::string target = line.substr(arrow + 4);
    library.path = target.rfind("not found", 0) == 0 ? "not found" : target.substr(0, target.find(" ("));
    libraries.push_back(library);
  }
  return libraries;
}

bool is_linear_algebra(const std::string& name) {
  return name.find("blas") != std::string::npos || name.find("lapack") != std::string::npos;
}

// The directory of OpenBLAS's OpenMP build where it is installed for building against
// (/usr/lib/<multiarch>/openblas-openmp with its libopenblas.so).
std::optional<fs::path> openmp_openblas_dir() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib", error)) {
    const fs::path dir = entry.path() / "openblas-openmp";
    if (fs::exists(dir / "libopenblas.so", error)) return dir;
  }
  return std::nullopt;
}

// Every library of PROGRAM is found, at least one BLAS is among them, and where the OpenMP
// build is installed every BLAS and LAPACK the program loads is a file of that build's directory.
void expect_openmp_build_loaded(const std::string& program) {
  SCOPED_TRACE(program);
  const auto libraries = loaded_libraries(program);
  ASSERT_FALSE(libraries.empty());
  for (const auto& library : libraries) EXPECT_NE(library.path, "not found") << library.name;
  const bool has_blas = std::any_of(libraries.begin(), libraries.end(),
                                    [](const LoadedLibrary& library) { return is_linear_algebra(library.name); });
  ASSERT_TRUE(has_blas) << "no BLAS or LAPACK library among the program's libraries";
  const auto dir = openmp_openblas_dir();
  if (!dir) GTEST_SKIP() << "OpenBLAS's OpenMP build is not installed";
  for (const auto& library : libraries) {
    if (!is_linear_algebra(library.name)) continue;
    EXPECT_EQ(fs::weakly_canonical(fs::path(library.path).parent_path()), fs::weakly_canonical(*dir))
        << library.name << " => " << library.path;
  }
}

TEST(BlasLibrary, ProgramsOfTheBuildTreeLoadTheOpenMPBuild) {
  for (const std::string program : {KALMORT_BIN, VESTROMAL_BIN}) expect_openmp_build_loaded(program);
}

TEST(BlasLibrary, InstalledProgramsLoadTheOpenMPBuild) {
  // Installing rewrites a program's run path: the installed copies must find the same library.
  const fs::path prefix = fs::temp_directory_path() / ("kalmort_blas_install_" + std::to_string(getpid()));
  fs::remove_all(prefix);
  std::string log;
  ASSERT_EQ(testsupport::run_command(std::string("'") + CMAKE_COMMAND_PATH + "' --install '" + BUILD_DIR +
                                         "' --prefix '" + prefix.string() + "' 2>&1",
                                     log),
            0)
      << log;
  for (const char* program : {"kalmort", "vestromal"}) {
    const fs::path installed = prefix / "bin" / program;
    ASSERT_TRUE(fs::exists(installed)) << log;
    expect_openmp_build_loaded(installed.string());
  }
  fs::remove_all(prefix);
}

}  // namespace
