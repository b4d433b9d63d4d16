// tests/fuzz/kalmort_fuzz.cpp — runs kalmort on mutated directive files and checks that every run
// ends in a way a script can trust.
//
// Each case takes one seed file (the shipped examples and the hostile-input fixtures, with the
// fort.* files beside it that it reads), applies one to three mutations (line deletion,
// duplication of a line or a block, a number replaced by a huge, negative or zero value,
// truncation, a long line, tabs, a byte-order mark, CR LF line ends) and runs kalmort on it in a
// fresh working directory with a wall-clock and a memory limit. A case fails as
// tests/fuzz/fuzz_support.hpp says: a sanitizer report or the memory limit, a signal, an exit
// status other than 0 and 1, the time limit, exit status 0 with NaN, Inf or asterisks in the
// report or in a file the run wrote, exit status 0 after an ERROR line, exit status 1 without a
// message near the end of the report, or an input file changed.
// Case k of seed S is always the same input, so a failure can be run again alone.
//
//   kalmort_fuzz --kalmort BIN --corpus DIR|FILE [--corpus DIR|FILE ...] [--cases N] [--seed S]
//                [--first K] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]
//
// The test build runs a few hundred cases; run it longer by hand with a large --cases and other
// seeds, and --keep to collect the inputs of failing cases.
#include "fuzz/fuzz_support.hpp"

namespace fs = std::filesystem;

namespace {

struct Options : fuzz::CaseOptions {
  std::string kalmort;
  std::vector<std::string> corpus;
};

struct Seed {
  std::string name;
  std::string text;
  std::vector<fs::path> companions;  // files beside it that it reads (an interface file fort.20)
};

// Every .dmain file under each directory named, and each file named itself.
std::vector<Seed> load_corpus(const std::vector<std::string>& places) {
  std::vector<Seed> seeds;
  for (const auto& place : places) {
    std::vector<fs::path> files;
    if (fs::is_regular_file(place)) {
      files.push_back(place);
    } else {
      for (const auto& e : fs::recursive_directory_iterator(place)) {
        if (e.is_regular_file() && e.path().extension() == ".dmain") files.push_back(e.path());
      }
    }
    std::sort(files.begin(), files.end());  // the same order everywhere
    for (const auto& f : files) {
      Seed seed{f.string(), fuzz::read_file(f), {}};
      for (const auto& e : fs::directory_iterator(f.parent_path())) {
        if (e.is_regular_file() && e.path().filename().string().rfind("fort.", 0) == 0) seed.companions.push_back(e.path());
      }
      std::sort(seed.companions.begin(), seed.companions.end());
      seeds.push_back(seed);
    }
  }
  return seeds;
}

struct Case {
  std::string seed_name;
  std::string text;
  std::string description;
  std::vector<fs::path> companions;
};

Case make_case(const std::vector<Seed>& seeds, std::uint64_t seed, long index) {
  fuzz::Random rng = fuzz::case_random(seed, index);
  const Seed& s = seeds[rng.below(seeds.size())];
  std::ostringstream what;
  const std::string text = fuzz::mutate_text(s.text, rng, what);
  return {s.name, text, what.str(), s.companions};
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--kalmort") o.kalmort = value();
    else if (a == "--corpus") o.corpus.push_back(value());
    else if (!fuzz::case_option(a, value, o)) return false;
  }
  if (o.kalmort.empty() || o.corpus.empty() || o.cases <= 0) return false;
  o.kalmort = fs::absolute(o.kalmort).string();  // each case runs in its own directory
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: kalmort_fuzz --kalmort BIN --corpus DIR|FILE [--corpus DIR|FILE ...] [--cases N] [--seed S]\n"
                 "                    [--first K] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]\n";
    return 2;
  }
  const std::vector<Seed> seeds = load_corpus(o.corpus);
  if (seeds.empty()) {
    std::cerr << "no .dmain files in the corpus\n";
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("kalmort_fuzz_" + std::to_string(getpid()));
  fs::create_directories(root);
  long failures = 0;
  double slowest = 0.0;
  for (long k = o.first; k < o.first + o.cases; ++k) {
    const Case c = make_case(seeds, o.seed, k);
    const fs::path dir = root / ("case_" + std::to_string(k));
    fs::create_directories(dir);
    fuzz::write_file(dir / "input.dmain", c.text);
    for (const auto& f : c.companions) fs::copy_file(f, dir / f.filename());
    const fuzz::Snapshot inputs = fuzz::snapshot(dir);
    const fuzz::Outcome out = fuzz::run_program(o.kalmort, dir, "input.dmain", o.limits);
    slowest = std::max(slowest, out.seconds);
    const std::string why = fuzz::judge(out, dir, inputs, {}, o.limits);
    if (fuzz::report_case(why, out, o.verbose, k, o.seed, c.seed_name, c.description, o.keep, dir)) ++failures;
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  std::cout << o.cases << " cases from " << seeds.size() << " seed files, seed " << o.seed << ": " << failures
            << " failed; slowest case " << slowest << " s\n";
  return failures == 0 ? 0 : 1;
}
