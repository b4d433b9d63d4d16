// tests/support/process_run.hpp — one program run as a user runs it: in a directory of its own,
// a file of that directory on standard input, its standard output and exit status collected.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace testsupport {

// Runs the shell command `cmd`; appends its standard output to `output` and returns its exit
// status (-1 when it did not exit).
inline int run_command(const std::string& cmd, std::string& output) {
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Runs `program` in `dir` with the file `stdin_file` of that directory on standard input;
// appends its standard output to `output` and returns its exit status (-1 when it did not exit).
// With `stderr_file` its standard error goes to that file (a path of its own, not in `dir` unless
// the caller puts it there); otherwise to the test's.
inline int run_in(const std::filesystem::path& dir, const std::string& program, const std::string& stdin_file,
                  std::string& output, const std::filesystem::path& stderr_file = {}) {
  const std::string errors = stderr_file.empty() ? "" : " 2>'" + stderr_file.string() + "'";
  return run_command("cd '" + dir.string() + "' && '" + program + "'" + errors + " < '" + stdin_file + "'", output);
}

}  // namespace testsupport
