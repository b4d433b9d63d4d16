// bench/scratch_main.hpp — the main program of a benchmark whose code writes the listing and
// other numbered files: they go to a scratch directory of its own, removed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

inline int run_benchmarks_in_scratch(const std::string& name, int argc, char** argv) {
  const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
