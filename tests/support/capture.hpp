// tests/support/capture.hpp — runs a piece of the program with a given standard input and
// collects what it writes on unit 6 and how it ended.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fortio/stop.hpp"
#include "fortio/units.hpp"

namespace testsupport {

struct Run {
  std::string output;          // everything written on unit 6
  bool stopped = false;        // the program stop was reached
  int status = 0;              // its exit status
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
};

inline Run capture(const std::string& input, const std::function<void()>& body) {
  std::istringstream in(input);
  std::ostringstream out;
  fortio::redirect_standard_units(&in, &out);
  Run r;
  try {
    body();
  } catch (const fortio::ProgramStop& s) {
    r.stopped = true;
    r.status = s.status;
  }
  fortio::flush_all();
  fortio::redirect_standard_units(nullptr, nullptr);
  r.output = out.str();
  return r;
}

// A fresh empty working directory for tests that read or write fort.n files; the previous
// directory is restored when the object goes out of scope.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  const std::string& path() const { return path_; }
  void write_file(const std::string& name, const std::string& text) const;
  std::string read_file(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace testsupport
