// tests/vestromal/vestromal_process.hpp — the vestromal program run as a user runs it: the run
// mode and answers on standard input, in a working directory; its output, exit status and the
// files it leaves.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "support/shell_command.hpp"

namespace vprocess {

struct ProgramRun {
  std::string output;
  int status = -1;
  std::filesystem::path dir;
  std::string file(const std::string& name) const {
    std::ifstream in(dir / name);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

inline ProgramRun run_vestromal(const std::filesystem::path& dir, const std::string& input) {
  std::ofstream(dir / "input.txt") << input;
  const std::string cmd = "cd '" + dir.string() + "' && '" + VESTROMAL_BIN + "' < input.txt";
  ProgramRun r;
  r.dir = dir;
  testsupport::CommandResult c = testsupport::run_command(cmd);
  r.output = std::move(c.output);
  r.status = c.status;
  return r;
}

}  // namespace vprocess
