// tests/support/capture.cpp — scratch working directories for file-unit tests.
#include "capture.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace testsupport {

ScratchDir::ScratchDir(const std::string& name) {
  // The previous working directory is saved before any change, so the destructor can return to it.
  previous_ = std::filesystem::current_path().string();
  auto dir = std::filesystem::temp_directory_path() /
             ("kalmort_test_" + name + "_" + std::to_string(::getpid()));
  // The process id in the name keeps parallel test processes apart, and any leftover directory
  // from an earlier run with the same name and id is removed, so each test starts with an empty
  // directory.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  path_ = dir.string();
  std::filesystem::current_path(dir);
  fortio::reset_units();
}

ScratchDir::~ScratchDir() {
  // Units are reset before the directory is restored; removal takes an error_code so a failure
  // cannot throw from the destructor.
  fortio::reset_units();
  std::filesystem::current_path(previous_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::write_file(const std::string& name, const std::string& text) const {
  // The stream is a temporary, closed at the end of the statement, so a following read_file sees
  // the whole text.
  std::ofstream(std::filesystem::path(path_) / name) << text;
}

std::string ScratchDir::read_file(const std::string& name) const {
  // A file that is absent yields an empty string.
  std::ifstream in(std::filesystem::path(path_) / name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
