// tests/fuzz/vestromal_fuzz.cpp — runs vestromal on damaged inputs, and kalmort on damaged
// interface files, and checks that every run ends in a way a script can trust.
//
// A VESTROMAL case takes one structure set (a structure file with its batch command file
// fort.22, bond-length table, molecular definition file, multipole and potential files, as
// shipped in tests/data/structures, examples/sucrose and examples/aspirin) and damages one or two
// of its files, the structure file (SHELX or FDAT) half the time: the text mutations of the
// KALMORT harness (a line deleted, repeated or swapped with the next, a section moved or
// repeated, a number replaced by a huge, negative or zero value or changed in one digit, the file
// cut short, a long line, binary bytes, tabs, a byte-order mark, CR LF line ends), an answer of
// the command file replaced, or the structure file given the name of one of the files the run
// writes (fort.20, fort.21, fort.23, fort.8 or the directive file). The run is a batch run in a
// fresh directory under a wall-clock and a memory limit.
//
// An interface case takes an interface file beside the directive file that reads it under SYMM:
// examples/rocksalt_symm's, and those that vestromal writes, when the harness starts, for
// crystals of other groups (aspirin in P2₁/c, calcite in R-3c with its two-dimensional
// representations, a crystal in S6 whose complex representations are merged); it damages the
// interface file the same way (three times in four; else the directive file) and runs kalmort on
// the directive file, on the thread count given (one by default).
//
// A case fails as tests/fuzz/fuzz_support.hpp says: a sanitizer report or the memory limit, a
// signal, an exit status other than 0 and 1, the time limit, exit status 0 with NaN, Inf or
// asterisks in any output, exit status 0 after an ERROR line, exit status 1 without a message,
// any input file changed, or an interface case that exits 0 with an answer (final energy, cell,
// volume and density) other than its undamaged input's where the damage leaves the meaning in
// place (fuzz_support.hpp: Judgement). Case k of seed S is always the same input.
//
//   vestromal_fuzz --vestromal BIN --kalmort BIN --data DIR --examples DIR [--cases N] [--seed S]
//                  [--first K] [--threads N] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]
//
// The test build runs a few hundred cases; run it longer by hand with a large --cases and other
// seeds, and --keep to collect the inputs of failing cases.
#include "fuzz/fuzz_support.hpp"

namespace fs = std::filesystem;

namespace {

struct Options : fuzz::CaseOptions {
  std::string vestromal;
  std::string kalmort;
  fs::path data;
  fs::path examples;
  int threads = 1;
};

// The files of one run: name in the case directory and contents.
struct FileSet {
  std::string name;                                   // the seed, for the report
  std::vector<std::pair<std::string, std::string>> files;
  bool interface_case = false;                        // kalmort on a directive file and fort.20
  std::string directive;                              // the directive file of an interface case
};

std::string& file_of(FileSet& s, const std::string& name) {
  for (auto& [n, text] : s.files) {
    if (n == name) return text;
  }
  s.files.emplace_back(name, "");
  return s.files.back().second;
}

// A structure set: the batch command file and every file it names that exists beside it, and
// the potential file.
FileSet structure_set(const std::string& name, const fs::path& dir, const fs::path& commands) {
  FileSet s;
  s.name = name;
  const std::string answers = fuzz::read_file(commands);
  s.files.emplace_back("fort.22", answers);
  for (const std::string& line : fuzz::split_lines(answers)) {
    std::string word = line.substr(0, line.find(' '));
    if (word.empty() || word.size() < 3 || !fs::is_regular_file(dir / word)) continue;
    s.files.emplace_back(word, fuzz::read_file(dir / word));
  }
  // The multipole file of the structure, asked for by its own question.
  const std::string root = fuzz::split_lines(answers).front();
  const std::string dma = root.substr(0, root.rfind('.')) + ".dma";
  if (fs::is_regular_file(dir / dma)) s.files.emplace_back(dma, fuzz::read_file(dir / dma));
  return s;
}

// The directive file and the interface file that vestromal writes for a structure set in
// batch mode, as an interface case's set; an empty set when the run fails.
FileSet written_interface(const Options& o, const FileSet& structure, const fs::path& scratch) {
  FileSet s;
  const fs::path dir = scratch / "writing";
  fs::create_directories(dir);
  for (const auto& [name, text] : structure.files) fuzz::write_file(dir / name, text);
  fuzz::write_file(dir / "mode.txt", "x\n");
  fuzz::Limits limits = o.limits;
  limits.seconds = std::max(limits.seconds, 60.0);
  const fuzz::Outcome out = fuzz::run_program(o.vestromal, dir, "mode.txt", limits);
  if (out.status == 0 && fs::is_regular_file(dir / "fort.20")) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".dmain") continue;
      s.name = structure.name + " (interface file)";
      s.interface_case = true;
      s.directive = e.path().filename().string();
      s.files.emplace_back(s.directive, fuzz::read_file(e.path()));
      s.files.emplace_back("fort.20", fuzz::read_file(dir / "fort.20"));
      break;
    }
  }
  if (s.files.empty()) std::cerr << "note: vestromal wrote no interface file for " << structure.name << "\n";
  fs::remove_all(dir);
  return s;
}

std::vector<FileSet> load_sets(const Options& o, const fs::path& scratch) {
  std::vector<FileSet> sets;
  const fs::path structures = o.data / "structures";
  for (const char* stem : {"ags4", "sigi", "sucrose_p1", "thpp_one_component"}) {
    sets.push_back(structure_set(stem, structures, structures / (std::string(stem) + ".fort22")));
  }
  for (const char* example : {"sucrose", "aspirin"}) {
    sets.push_back(structure_set(std::string("examples/") + example, o.examples / example, o.examples / example / "fort.22"));
  }
  // Interface files of crystals of several groups, as vestromal writes them.
  std::vector<FileSet> written;
  written.push_back(sets.back());  // aspirin
  for (const char* stem : {"calcite", "s6_rhombohedral"}) {
    written.push_back(structure_set(stem, structures, structures / (std::string(stem) + ".fort22")));
  }
  for (const FileSet& w : written) {
    FileSet s = written_interface(o, w, scratch);
    if (!s.files.empty()) sets.push_back(s);
  }
  // Interface files beside directive files that read them under SYMM.
  FileSet rock;
  rock.name = "examples/rocksalt_symm";
  rock.interface_case = true;
  rock.directive = "rocksalt_symm.dmain";
  rock.files.emplace_back(rock.directive, fuzz::read_file(o.examples / "rocksalt_symm" / rock.directive));
  rock.files.emplace_back("fort.20", fuzz::read_file(o.examples / "rocksalt_symm" / "fort.20"));
  sets.push_back(rock);
  return sets;
}

// Answers that a command file might hold by mistake.
const std::vector<std::string>& odd_answers() {
  static const std::vector<std::string> v = {"", "Y", "N", "x", "0", "1", "2", "99", "-1", "99999", "1.0E6",
                                             "fort.20", "fort.21", "nosuchfile", "f", "r"};
  return v;
}

struct Case {
  std::size_t set_index = 0;
  FileSet set;
  std::string description;
  fuzz::Judgement judgement = fuzz::Judgement::kUnjudged;
};

// The structure file (the first answer) renamed to a file the run writes, and its answer with it.
void rename_structure(FileSet& s, fuzz::Random& rng, std::ostringstream& what) {
  std::string& answers = file_of(s, "fort.22");
  auto lines = fuzz::split_lines(answers);
  if (lines.empty()) return;
  const std::string old_name = lines.front();
  const std::string root = old_name.substr(0, old_name.rfind('.'));
  const std::vector<std::string> names = {"fort.20", "fort.21", "fort.23", "fort.8", root + ".dmain"};
  const std::string name = names[rng.below(names.size())];
  for (auto& [n, text] : s.files) {
    if (n == old_name) n = name;
  }
  lines.front() = name;
  answers.clear();
  for (const auto& l : lines) answers += l + "\n";
  what << "structure file named " << name << "; ";
}

Case make_case(const std::vector<FileSet>& sets, std::uint64_t seed, long index) {
  fuzz::Random rng = fuzz::case_random(seed, index);
  const std::size_t set = rng.below(sets.size());
  Case c{set, sets[set], "", fuzz::Judgement::kSameAnswer};
  std::ostringstream what;
  const std::size_t damages = 1 + rng.below(2);
  for (std::size_t d = 0; d < damages; ++d) {
    const std::size_t choice = rng.below(10);
    if (!c.set.interface_case && choice == 0) {
      rename_structure(c.set, rng, what);
      c.judgement = fuzz::Judgement::kUnjudged;
      continue;
    }
    if (!c.set.interface_case && choice <= 2) {
      // One answer of the command file replaced.
      std::string& answers = file_of(c.set, "fort.22");
      auto lines = fuzz::split_lines(answers);
      const std::size_t at = rng.below(lines.size());
      const std::string& v = odd_answers()[rng.below(odd_answers().size())];
      what << "answer " << at + 1 << " '" << lines[at] << "' -> '" << v << "'; ";
      c.judgement = fuzz::Judgement::kUnjudged;
      lines[at] = v;
      answers.clear();
      for (const auto& l : lines) answers += l + "\n";
      continue;
    }
    // A text mutation of one file: the interface file of an interface case, the structure file
    // of a structure set (named by the first answer), each most times.
    std::size_t k = rng.below(c.set.files.size());
    if (c.set.interface_case && rng.below(4) != 0) k = 1;
    if (!c.set.interface_case && rng.below(2) == 0) {
      const std::string structure = fuzz::split_lines(file_of(c.set, "fort.22")).front();
      for (std::size_t f = 0; f < c.set.files.size(); ++f) {
        if (c.set.files[f].first == structure) k = f;
      }
    }
    auto& [name, text] = c.set.files[k];
    what << name << ": ";
    fuzz::Judgement judgement = fuzz::Judgement::kUnjudged;
    const bool interface_file = name == "fort.20" && c.set.interface_case;
    text = fuzz::mutate_text(text, rng, what, {interface_file}, judgement);
    if (judgement == fuzz::Judgement::kUnjudged) c.judgement = judgement;
  }
  if (!c.set.interface_case) c.judgement = fuzz::Judgement::kUnjudged;
  c.description = what.str();
  return c;
}

// Whether NAME is one of the files a VESTROMAL run writes.
bool output_name(const std::string& name) {
  return name == "fort.20" || name == "fort.21" || name == "fort.23" || name == "fort.8" ||
         (name.size() > 6 && name.compare(name.size() - 6, 6, ".dmain") == 0);
}

// Whether a line of the command file names FILE (the first word of the line, as the program
// reads a file name).
bool named_by_answers(const std::string& answers, const std::string& file) {
  for (const std::string& line : fuzz::split_lines(answers)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    if (line.substr(first, line.find_first_of(" \t\r", first) - first) == file) return true;
  }
  return false;
}

bool parse(int argc, char** argv, Options& o) {
  o.limits.seconds = 20.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--vestromal") o.vestromal = value();
    else if (a == "--kalmort") o.kalmort = value();
    else if (a == "--data") o.data = value();
    else if (a == "--examples") o.examples = value();
    else if (a == "--threads") o.threads = std::atoi(value().c_str());
    else if (!fuzz::case_option(a, value, o)) return false;
  }
  if (o.vestromal.empty() || o.kalmort.empty() || o.data.empty() || o.examples.empty() || o.cases <= 0 || o.threads <= 0) {
    return false;
  }
  o.vestromal = fs::absolute(o.vestromal).string();  // each case runs in its own directory
  o.kalmort = fs::absolute(o.kalmort).string();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: vestromal_fuzz --vestromal BIN --kalmort BIN --data DIR --examples DIR [--cases N] [--seed S]\n"
                 "                      [--first K] [--threads N] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]\n";
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("vestromal_fuzz_" + std::to_string(getpid()));
  fs::create_directories(root);
  const std::vector<FileSet> sets = load_sets(o, root);
  long failures = 0, judged = 0;
  double slowest = 0.0;
  // The undamaged answer of each interface set, run once when a case first needs it.
  std::vector<std::pair<bool, fuzz::Answer>> references(sets.size());
  std::vector<bool> referenced(sets.size(), false);
  for (long k = o.first; k < o.first + o.cases; ++k) {
    const Case c = make_case(sets, o.seed, k);
    const fs::path dir = root / ("case_" + std::to_string(k));
    fs::create_directories(dir);
    for (const auto& [name, text] : c.set.files) fuzz::write_file(dir / name, text);
    if (!c.set.interface_case) fuzz::write_file(dir / "mode.txt", "x\n");  // batch: the answers from fort.22
    fuzz::Snapshot inputs = fuzz::snapshot(dir);
    if (!c.set.interface_case) {
      // A structure file under an output's name that a damaged command file no longer names is
      // a file of an earlier run, not an input: the run writes over it as it should.
      const std::string answers = fuzz::read_file(dir / "fort.22");
      std::erase_if(inputs, [&](const auto& entry) {
        return output_name(entry.first) && !named_by_answers(answers, entry.first);
      });
    }
    fuzz::Outcome out;
    std::vector<std::string> messages;
    if (c.set.interface_case) {
      out = fuzz::run_program(o.kalmort, dir, c.set.directive, o.limits, o.threads);
    } else {
      out = fuzz::run_program(o.vestromal, dir, "mode.txt", o.limits);
      messages = {"fort.21", "fort.23"};
    }
    slowest = std::max(slowest, out.seconds);
    std::string why = fuzz::judge(out, dir, inputs, messages, o.limits);
    if (why.empty() && out.status == 0 && c.judgement == fuzz::Judgement::kSameAnswer) {
      if (!referenced[c.set_index]) {
        const fs::path clean = root / "undamaged";
        fs::create_directories(clean);
        for (const auto& [name, text] : sets[c.set_index].files) fuzz::write_file(clean / name, text);
        const fuzz::Outcome r = fuzz::run_program(o.kalmort, clean, c.set.directive, o.limits, o.threads);
        references[c.set_index] = {r.status == 0 && !r.timed_out && !r.signalled,
                                   fuzz::kalmort_answer(fuzz::read_file(clean / "report.txt"))};
        referenced[c.set_index] = true;
        fs::remove_all(clean);
      }
      if (references[c.set_index].first) {
        ++judged;
        why = fuzz::compare_answers(fuzz::kalmort_answer(fuzz::read_file(dir / "report.txt")), references[c.set_index].second);
      }
    }
    if (fuzz::report_case(why, out, o.verbose, k, o.seed, c.set.name, c.description, o.keep, dir)) ++failures;
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  std::cout << o.cases << " cases from " << sets.size() << " seed sets, seed " << o.seed << ", " << o.threads
            << " thread(s): " << judged << " accepted interface cases against the undamaged answer; " << failures
            << " failed; slowest case " << slowest << " s\n";
  return failures == 0 ? 0 : 1;
}
