// tests/fuzz/kalmort_fuzz.cpp — runs kalmort on mutated directive files and checks that every run
// ends in a way a script can trust.
//
// Each case takes one seed file (the shipped examples and the hostile-input fixtures, with the
// fort.* files beside it that it reads), applies one to three mutations (line deletion,
// duplication of a line or a block, a number replaced by a huge, negative or zero value,
// truncation, a long line, tabs, CR LF line ends) and runs kalmort on it in a fresh working
// directory with a wall-clock and a memory limit. A case fails on:
//   - a sanitizer report (AddressSanitizer, UBSan, LeakSanitizer) or the memory limit,
//   - a signal, or an exit status other than 0 and 1,
//   - the time limit,
//   - exit status 0 with NaN or Inf in the report or in a file the run wrote,
//   - exit status 1 without a message near the end of the report.
// Case k of seed S is always the same input, so a failure can be run again alone.
//
//   kalmort_fuzz --kalmort BIN --corpus DIR|FILE [--corpus DIR|FILE ...] [--cases N] [--seed S]
//                [--first K] [--time-limit SEC] [--memory-mb MB] [--keep DIR] [--verbose]
//
// The test build runs a few hundred cases; run it longer by hand with a large --cases and other
// seeds, and --keep to collect the inputs of failing cases.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string kalmort;
  std::vector<std::string> corpus;
  long cases = 300;
  std::uint64_t seed = 1;
  long first = 0;
  double time_limit = 10.0;
  long memory_mb = 2048;
  std::string keep;
  bool verbose = false;
};

// A small deterministic generator (SplitMix64), the same on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (n > 0).
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

struct Seed {
  std::string name;
  std::vector<std::string> lines;
  std::vector<fs::path> companions;  // files beside it that it reads (an interface file fort.20)
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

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
      Seed seed{f.string(), split_lines(read_file(f)), {}};
      for (const auto& e : fs::directory_iterator(f.parent_path())) {
        if (e.is_regular_file() && e.path().filename().string().rfind("fort.", 0) == 0) seed.companions.push_back(e.path());
      }
      seeds.push_back(seed);
    }
  }
  return seeds;
}

// The words of a line that read as numbers: their start and length.
std::vector<std::pair<std::size_t, std::size_t>> number_words(const std::string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i == start) break;
    bool digit = false, other = false;
    for (std::size_t k = start; k < i; ++k) {
      const char c = line[k];
      if (std::isdigit(static_cast<unsigned char>(c))) digit = true;
      else if (c != '.' && c != '-' && c != '+') other = true;
    }
    if (digit && !other) words.emplace_back(start, i - start);
  }
  return words;
}

// Values that an input should never be trusted with.
const char* const kHostileNumbers[] = {
    "0", "0.0", "-0.0", "-1", "-1.0", "-0.001", "0.000000001", "99999999", "999999999",
    "1000000000", "99999999999999999999.0", "-99999999999999999999.0", "18001.0", "201.0",
    "1000000.0", "0.00000000000000000001", "123456789.123456789", "-5000", "5001", "1.0E6", ".", "-",
};

struct Case {
  std::string seed_name;
  std::string text;
  std::string description;
  std::vector<fs::path> companions;
};

Case make_case(const std::vector<Seed>& seeds, std::uint64_t seed, long index) {
  Random rng(seed * 1000003ULL + static_cast<std::uint64_t>(index) * 7919ULL + 17ULL);
  const Seed& s = seeds[rng.below(seeds.size())];
  std::vector<std::string> lines = s.lines;
  bool crlf = false;
  std::ostringstream what;
  const std::size_t mutations = 1 + rng.below(3);
  for (std::size_t m = 0; m < mutations && !lines.empty(); ++m) {
    const std::size_t at = rng.below(lines.size());
    switch (rng.below(8)) {
      case 0:
        what << "delete line " << at + 1 << "; ";
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1: {
        const std::size_t n = std::min<std::size_t>(1 + rng.below(12), lines.size() - at);
        const std::size_t copies = 1 + rng.below(rng.below(4) == 0 ? 20 : 2);
        what << "duplicate lines " << at + 1 << "-" << at + n << " x" << copies << "; ";
        std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(at),
                                       lines.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (std::size_t c = 0; c < copies; ++c) {
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at + n), block.begin(), block.end());
        }
        break;
      }
      case 2:
      case 3: {
        // A number on some line with numbers, replaced by a hostile value.
        for (std::size_t tries = 0; tries < 20; ++tries) {
          const std::size_t k = rng.below(lines.size());
          const auto words = number_words(lines[k]);
          if (words.empty()) continue;
          const auto [start, len] = words[rng.below(words.size())];
          const char* v = kHostileNumbers[rng.below(sizeof kHostileNumbers / sizeof *kHostileNumbers)];
          what << "line " << k + 1 << " number '" << lines[k].substr(start, len) << "' -> '" << v << "'; ";
          lines[k].replace(start, len, v);
          break;
        }
        break;
      }
      case 4: {
        // Truncation: the file ends somewhere inside line `at`.
        const std::size_t cut = lines[at].empty() ? 0 : rng.below(lines[at].size());
        what << "truncate at line " << at + 1 << " column " << cut << "; ";
        lines.resize(at + 1);
        lines[at].resize(cut);
        break;
      }
      case 5: {
        const std::size_t n = 100 + rng.below(2000);
        what << "long line " << at + 1 << " (+" << n << "); ";
        std::string extra;
        const char* piece = rng.below(2) == 0 ? " 1.5" : "X";
        while (extra.size() < n) extra += piece;
        lines[at] += extra;
        break;
      }
      case 6:
        what << "tabs; ";
        for (auto& l : lines) {
          for (auto& c : l) {
            if (c == ' ' && rng.below(3) == 0) c = '\t';
          }
        }
        break;
      default:
        what << "CRLF; ";
        crlf = true;
        break;
    }
  }
  std::string text;
  for (const auto& l : lines) text += l + (crlf ? "\r\n" : "\n");
  return {s.name, text, what.str(), s.companions};
}

struct Outcome {
  bool timed_out = false;
  bool signalled = false;
  int signal = 0;
  int status = -1;
  long max_rss_kb = 0;
  double seconds = 0.0;
};

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Runs kalmort in `dir` with input.dmain on standard input; report and errors to files there.
Outcome run_case(const Options& o, const fs::path& dir) {
  Outcome out;
  std::cout.flush();  // the child must not write out the parent's buffered lines
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int in = open("input.dmain", O_RDONLY);
    const int report = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || report < 0 || errors < 0 || dup2(in, 0) < 0 || dup2(report, 1) < 0 || dup2(errors, 2) < 0) {
      _exit(121);
    }
    const std::string mb = std::to_string(o.memory_mb);
    if (sanitized()) {
      // The sanitizer reserves far more address space than it uses: its own limits apply.
      const std::string asan = "hard_rss_limit_mb=" + mb + ":max_allocation_size_mb=" + mb +
                               ":allocator_may_return_null=1:exitcode=86:detect_leaks=1";
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
      setenv("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=87", 1);
    } else {
      const rlim_t bytes = static_cast<rlim_t>(o.memory_mb) * 1024 * 1024;
      const struct rlimit as {bytes, bytes};
      setrlimit(RLIMIT_AS, &as);
    }
    execl(o.kalmort.c_str(), o.kalmort.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  struct rusage usage {};
  while (true) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t > o.time_limit) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      out.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.max_rss_kb = usage.ru_maxrss;
  if (WIFSIGNALED(status)) {
    out.signalled = true;
    out.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    out.status = WEXITSTATUS(status);
  }
  return out;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// NaN or Inf written as a number: the whole words NaN, Inf, Infinity in any case.
bool holds_non_finite(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && word_char(text[i - 1])) continue;
    for (const char* w : {"nan", "infinity", "inf"}) {
      const std::size_t n = std::strlen(w);
      if (i + n > text.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < n && same; ++k) {
        same = std::tolower(static_cast<unsigned char>(text[i + k])) == w[k];
      }
      if (same && (i + n == text.size() || !word_char(text[i + n]))) return true;
    }
  }
  return false;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A failed run says why near its end: the last lines hold an error or a terminating message.
bool ends_with_message(const std::string& report, const std::string& errors) {
  const auto lines = split_lines(report + errors);
  const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
  for (std::size_t k = from; k < lines.size(); ++k) {
    const std::string l = lower(lines[k]);
    if (l.find("error") != std::string::npos || l.find("terminat") != std::string::npos ||
        l.find("not available") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Empty when the run passes, else why it fails.
std::string judge(const Options& o, const Outcome& out, const fs::path& dir) {
  const std::string report = read_file(dir / "report.txt");
  const std::string errors = read_file(dir / "errors.txt");
  if (errors.find("Sanitizer") != std::string::npos || errors.find("runtime error:") != std::string::npos) {
    if (errors.find("rss limit") != std::string::npos || errors.find("allocation-size-too-big") != std::string::npos ||
        errors.find("out of memory") != std::string::npos) {
      return "memory limit (" + std::to_string(o.memory_mb) + " MB)";
    }
    return "sanitizer report";
  }
  if (out.timed_out) return "time limit (" + std::to_string(o.time_limit) + " s)";
  if (out.signalled) return "signal " + std::to_string(out.signal);
  if (!sanitized() && out.max_rss_kb > o.memory_mb * 1024) return "memory limit";
  if (out.status != 0 && out.status != 1) return "exit status " + std::to_string(out.status);
  if (out.status == 0) {
    if (holds_non_finite(report)) return "exit 0 with NaN or Inf in the report";
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name == "input.dmain" || name == "report.txt" || name == "errors.txt" || !e.is_regular_file()) continue;
      if (name == "fort.20") continue;  // an input the case was given
      if (holds_non_finite(read_file(e.path()))) return "exit 0 with NaN or Inf in " + name;
    }
  }
  if (out.status == 1 && !ends_with_message(report, errors)) return "exit 1 without a message";
  return "";
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--kalmort") o.kalmort = value();
    else if (a == "--corpus") o.corpus.push_back(value());
    else if (a == "--cases") o.cases = std::atol(value().c_str());
    else if (a == "--seed") o.seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--first") o.first = std::atol(value().c_str());
    else if (a == "--time-limit") o.time_limit = std::atof(value().c_str());
    else if (a == "--memory-mb") o.memory_mb = std::atol(value().c_str());
    else if (a == "--keep") o.keep = value();
    else if (a == "--verbose") o.verbose = true;
    else return false;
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
    std::ofstream(dir / "input.dmain", std::ios::binary) << c.text;
    for (const auto& f : c.companions) fs::copy_file(f, dir / f.filename());
    const Outcome out = run_case(o, dir);
    slowest = std::max(slowest, out.seconds);
    const std::string why = judge(o, out, dir);
    if (o.verbose) {
      std::cout << "case " << k << " status " << out.status << " " << out.seconds << " s  " << c.seed_name << ": "
                << c.description << "\n";
    }
    if (!why.empty()) {
      ++failures;
      std::cout << "FAIL case " << k << " (seed " << o.seed << "): " << why << "\n  from " << c.seed_name
                << ": " << c.description << "\n";
      if (!o.keep.empty()) {
        const fs::path keep = fs::path(o.keep) / ("case_" + std::to_string(o.seed) + "_" + std::to_string(k));
        fs::create_directories(keep);
        fs::copy(dir, keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
      }
    }
    fs::remove_all(dir);
  }
  fs::remove_all(root);
  std::cout << o.cases << " cases from " << seeds.size() << " seed files, seed " << o.seed << ": " << failures
            << " failed; slowest case " << slowest << " s\n";
  return failures == 0 ? 0 : 1;
}
