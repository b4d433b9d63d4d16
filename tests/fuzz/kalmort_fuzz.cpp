// tests/fuzz/kalmort_fuzz.cpp — runs kalmort on mutated directive files and checks that every run
// ends in a way a script can trust.
//
// Each case takes one seed file (the shipped examples and the hostile-input fixtures, with the
// fort.* files beside it that it reads), applies one to three mutations (line deletion,
// duplication of a line or a block, two lines swapped, a whole section moved or repeated, a
// number replaced by a huge, negative or zero value or changed in one digit, truncation, a long
// line, binary bytes, tabs, a byte-order mark, CR LF line ends) to the directive file or, for a
// seed that reads an interface file fort.20, to that file half the time, and runs kalmort on it
// in a fresh working directory with a wall-clock and a memory limit, on the thread count given
// (one by default). A case fails as tests/fuzz/fuzz_support.hpp says: a sanitizer report or the
// memory limit, a signal, an exit status other than 0 and 1, the time limit, exit status 0 with
// NaN, Inf or asterisks in the report or in a file the run wrote, exit status 0 after an ERROR
// line, exit status 1 without a message near the end of the report, an input file changed, or
// exit status 0 with an answer (the final energy, cell, volume and density) other than the
// undamaged seed's on the same thread count where the damage leaves the input's meaning in place
// (any damage of an interface file outside its cell record; tabs, a byte-order mark or CR LF in
// a directive file).
// Case k of seed S is always the same input, so a failure can be run again alone.
//
//   kalmort_fuzz --kalmort BIN --corpus DIR|FILE [--corpus DIR|FILE ...] [--cases N] [--seed S]
//                [--first K] [--threads N] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]
//
// The test build runs a few hundred cases; run it longer by hand with a large --cases and other
// seeds, and --keep to collect the inputs of failing cases.
#include "fuzz/fuzz_support.hpp"

namespace fs = std::filesystem;

namespace {

struct Options : fuzz::CaseOptions {
  std::string kalmort;
  std::vector<std::string> corpus;
  int threads = 1;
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
  std::size_t seed_index = 0;
  std::string seed_name;
  std::string text;
  std::string description;
  std::vector<fs::path> companions;
  std::string interface_text;  // the damaged fort.20, when the damage went there
  fuzz::Judgement judgement = fuzz::Judgement::kUnjudged;
};

Case make_case(const std::vector<Seed>& seeds, std::uint64_t seed, long index) {
  fuzz::Random rng = fuzz::case_random(seed, index);
  const std::size_t k = rng.below(seeds.size());
  const Seed& s = seeds[k];
  Case c{k, s.name, s.text, "", s.companions, "", fuzz::Judgement::kUnjudged};
  std::ostringstream what;
  const auto interface = std::find_if(s.companions.begin(), s.companions.end(),
                                      [](const fs::path& p) { return p.filename() == "fort.20"; });
  if (interface != s.companions.end() && rng.below(2) == 0) {
    what << "fort.20: ";
    c.interface_text = fuzz::mutate_text(fuzz::read_file(*interface), rng, what, {true}, c.judgement);
  } else {
    c.text = fuzz::mutate_text(s.text, rng, what, {false}, c.judgement);
  }
  c.description = what.str();
  return c;
}

// Runs TEXT (with the seed's companions, and FORT20 in place of its fort.20 when not empty) in
// the directory DIR; leaves the directory for the caller to judge and remove.
fuzz::Outcome run_case(const Options& o, const fs::path& dir, const std::string& text, const std::vector<fs::path>& companions,
                       const std::string& fort20, fuzz::Snapshot& inputs) {
  fs::create_directories(dir);
  fuzz::write_file(dir / "input.dmain", text);
  for (const auto& f : companions) fs::copy_file(f, dir / f.filename());
  if (!fort20.empty()) fuzz::write_file(dir / "fort.20", fort20);
  inputs = fuzz::snapshot(dir);
  return fuzz::run_program(o.kalmort, dir, "input.dmain", o.limits, o.threads);
}

// The undamaged seed's answer, run once per seed when a case first needs it (none when the seed
// itself ends in failure: a hostile fixture).
struct Reference {
  bool run = false;
  bool accepted = false;
  fuzz::Answer answer;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--kalmort") o.kalmort = value();
    else if (a == "--corpus") o.corpus.push_back(value());
    else if (a == "--threads") o.threads = std::atoi(value().c_str());
    else if (!fuzz::case_option(a, value, o)) return false;
  }
  if (o.kalmort.empty() || o.corpus.empty() || o.cases <= 0 || o.threads <= 0) return false;
  o.kalmort = fs::absolute(o.kalmort).string();  // each case runs in its own directory
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: kalmort_fuzz --kalmort BIN --corpus DIR|FILE [--corpus DIR|FILE ...] [--cases N] [--seed S]\n"
                 "                    [--first K] [--threads N] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]\n";
    return 2;
  }
  const std::vector<Seed> seeds = load_corpus(o.corpus);
  if (seeds.empty()) {
    std::cerr << "no .dmain files in the corpus\n";
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("kalmort_fuzz_" + std::to_string(getpid()));
  fs::create_directories(root);
  long failures = 0, judged = 0, accepted = 0;
  double slowest = 0.0;
  std::vector<Reference> references(seeds.size());
  for (long k = o.first; k < o.first + o.cases; ++k) {
    const Case c = make_case(seeds, o.seed, k);
    const fs::path dir = root / ("case_" + std::to_string(k));
    fuzz::Snapshot inputs;
    const fuzz::Outcome out = run_case(o, dir, c.text, c.companions, c.interface_text, inputs);
    slowest = std::max(slowest, out.seconds);
    std::string why = fuzz::judge(out, dir, inputs, {}, o.limits);
    if (why.empty() && out.status == 0) ++accepted;
    if (why.empty() && out.status == 0 && c.judgement == fuzz::Judgement::kSameAnswer) {
      Reference& ref = references[c.seed_index];
      if (!ref.run) {
        const fs::path clean = root / "undamaged";
        fuzz::Snapshot unused;
        const fuzz::Outcome r = run_case(o, clean, seeds[c.seed_index].text, c.companions, "", unused);
        ref = {true, r.status == 0 && !r.timed_out && !r.signalled, fuzz::kalmort_answer(fuzz::read_file(clean / "report.txt"))};
        fs::remove_all(clean);
      }
      if (ref.accepted) {
        ++judged;
        why = fuzz::compare_answers(fuzz::kalmort_answer(fuzz::read_file(dir / "report.txt")), ref.answer);
      }
    }
    if (fuzz::report_case(why, out, o.verbose, k, o.seed, c.seed_name, c.description, o.keep, dir)) ++failures;
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  std::cout << o.cases << " cases from " << seeds.size() << " seed files, seed " << o.seed << ", " << o.threads
            << " thread(s): " << accepted << " accepted, " << judged << " of them against the undamaged answer; "
            << failures << " failed; slowest case " << slowest << " s\n";
  return failures == 0 ? 0 : 1;
}
