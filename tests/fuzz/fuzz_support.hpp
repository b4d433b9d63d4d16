// tests/fuzz/fuzz_support.hpp — what the fuzz harnesses of both programs share: a generator that
// gives the same cases on every platform, the mutations of text files, one program run in a
// directory of its own under a wall-clock and a memory limit, and the verdict on a run.
//
// A run fails when it ends in a way a script cannot trust:
//   - a sanitizer report (AddressSanitizer, UBSan, LeakSanitizer) or the memory limit,
//   - a signal, an exit status other than 0 and 1, or the time limit,
//   - exit status 0 with NaN, Inf or a field of asterisks in its report or in a file it wrote,
//   - exit status 0 after a line that begins with ERROR,
//   - exit status 1 without a message near the end of what it printed,
//   - an input file changed, removed or replaced by the run.
#pragma once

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
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fuzz {

namespace fs = std::filesystem;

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

// The generator of case `index` of seed `seed`: case k of seed S is always the same input.
inline Random case_random(std::uint64_t seed, long index) {
  return Random(seed * 1000003ULL + static_cast<std::uint64_t>(index) * 7919ULL + 17ULL);
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The words of a line that read as numbers: their start and length.
inline std::vector<std::pair<std::size_t, std::size_t>> number_words(const std::string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != ',') ++i;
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
inline const std::vector<std::string>& hostile_numbers() {
  static const std::vector<std::string> v = {
      "0", "0.0", "-0.0", "-1", "-1.0", "-0.001", "0.000000001", "99999999", "999999999",
      "1000000000", "99999999999999999999.0", "-99999999999999999999.0", "18001.0", "201.0",
      "1000000.0", "0.00000000000000000001", "123456789.123456789", "-5000", "5001", "1.0E6", ".", "-",
      "1d300", "100000.0", "10000000.0", "65536",
  };
  return v;
}

// One to three mutations of the lines of a text file: a line deleted, a line or a block
// duplicated, a number replaced by a hostile value, the file cut inside a line, a long line,
// tabs, a byte-order mark, CR LF line ends. Returns the new text; `what` says what was done.
inline std::string mutate_text(const std::string& text, Random& rng, std::ostringstream& what) {
  std::vector<std::string> lines = split_lines(text);
  bool crlf = false;
  bool bom = false;
  const std::size_t mutations = 1 + rng.below(3);
  for (std::size_t m = 0; m < mutations && !lines.empty(); ++m) {
    const std::size_t at = rng.below(lines.size());
    switch (rng.below(9)) {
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
        for (std::size_t tries = 0; tries < 20; ++tries) {
          const std::size_t k = rng.below(lines.size());
          const auto words = number_words(lines[k]);
          if (words.empty()) continue;
          const auto [start, len] = words[rng.below(words.size())];
          const std::string& v = hostile_numbers()[rng.below(hostile_numbers().size())];
          what << "line " << k + 1 << " number '" << lines[k].substr(start, len) << "' -> '" << v << "'; ";
          lines[k].replace(start, len, v);
          break;
        }
        break;
      }
      case 4: {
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
      case 7:
        what << "byte-order mark; ";
        bom = true;
        break;
      default:
        what << "CRLF; ";
        crlf = true;
        break;
    }
  }
  std::string out = bom ? "\xEF\xBB\xBF" : "";
  for (const auto& l : lines) out += l + (crlf ? "\r\n" : "\n");
  return out;
}

struct Limits {
  double seconds = 10.0;
  long memory_mb = 2048;
};

// What both harnesses are told about their cases: how many from which seed, the limits of one
// case, where failed cases are kept and whether every case is listed.
struct CaseOptions {
  long cases = 300;
  std::uint64_t seed = 1;
  long first = 0;
  Limits limits;
  std::string keep;
  bool verbose = false;
};

// Takes option A when it is one of CaseOptions', its value from VALUE(); false for any other.
template <typename Value>
bool case_option(const std::string& a, Value value, CaseOptions& o) {
  if (a == "--cases") o.cases = std::atol(value().c_str());
  else if (a == "--seed") o.seed = std::strtoull(value().c_str(), nullptr, 10);
  else if (a == "--first") o.first = std::atol(value().c_str());
  else if (a == "--time-limit") o.limits.seconds = std::atof(value().c_str());
  else if (a == "--memory-mb") o.limits.memory_mb = std::atol(value().c_str());
  else if (a == "--keep") o.keep = value();
  else if (a == "--verbose") o.verbose = true;
  else return false;
  return true;
}

struct Outcome {
  bool timed_out = false;
  bool signalled = false;
  int signal = 0;
  int status = -1;
  long max_rss_kb = 0;
  double seconds = 0.0;
};

inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Runs PROGRAM in DIR with the file STDIN_FILE of that directory on standard input, its output
// to report.txt and errors.txt there.
inline Outcome run_program(const std::string& program, const fs::path& dir, const std::string& stdin_file,
                           const Limits& limits) {
  Outcome out;
  std::cout.flush();  // the child must not write out the parent's buffered lines
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int in = open(stdin_file.c_str(), O_RDONLY);
    const int report = open("report.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errors = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || report < 0 || errors < 0 || dup2(in, 0) < 0 || dup2(report, 1) < 0 || dup2(errors, 2) < 0) {
      _exit(121);
    }
    const std::string mb = std::to_string(limits.memory_mb);
    if (sanitized()) {
      // The sanitizer reserves far more address space than it uses: its own limits apply.
      const std::string asan = "hard_rss_limit_mb=" + mb + ":max_allocation_size_mb=" + mb +
                               ":allocator_may_return_null=1:exitcode=86:detect_leaks=1";
      setenv("ASAN_OPTIONS", asan.c_str(), 1);
      setenv("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1:exitcode=87", 1);
    } else {
      const rlim_t bytes = static_cast<rlim_t>(limits.memory_mb) * 1024 * 1024;
      const struct rlimit as {bytes, bytes};
      setrlimit(RLIMIT_AS, &as);
    }
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(122);
  }
  int status = 0;
  struct rusage usage {};
  while (true) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (t > limits.seconds) {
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

inline bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// NaN or Inf written as a number: the whole words NaN, Inf, Infinity in any case.
inline bool holds_non_finite(const std::string& text) {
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

// A number written as asterisks: a run of three or more (the texts of the programs hold at most
// two together, as in C/r**6).
inline bool holds_asterisks(const std::string& text) { return text.find("***") != std::string::npos; }

// A line that begins with the word ERROR (after blanks, or after a slash as in "/ ERROR - ...").
inline bool holds_error_line(const std::string& text) {
  for (const std::string& line : split_lines(text)) {
    const std::size_t k = line.find_first_not_of(" /");
    if (k != std::string::npos && line.compare(k, 5, "ERROR") == 0) return true;
  }
  return false;
}

inline std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A failed run says why near its end: the last lines of one of its outputs hold an error or
// another message that ends a run.
inline bool ends_with_message(const std::vector<std::string>& outputs) {
  static const char* const kWords[] = {"error", "terminat", "not available", "exiting", "not known", "does not exist",
                                       "unreckognised", "too long", "too many", "refused", "cannot", "must",
                                       "inconsistent", "stopping"};
  for (const std::string& text : outputs) {
    const auto lines = split_lines(text);
    const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
    for (std::size_t k = from; k < lines.size(); ++k) {
      const std::string l = lower(lines[k]);
      for (const char* w : kWords) {
        if (l.find(w) != std::string::npos) return true;
      }
    }
  }
  return false;
}

// The files of a case directory before the run: name and contents.
using Snapshot = std::map<std::string, std::string>;

inline Snapshot snapshot(const fs::path& dir) {
  Snapshot s;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) s[e.path().filename().string()] = read_file(e.path());
  }
  return s;
}

// Empty when the run passes, else why it fails. INPUTS are the files given to the run; MESSAGES
// the names of the files (besides report.txt and errors.txt) where the program writes its
// messages.
inline std::string judge(const Outcome& out, const fs::path& dir, const Snapshot& inputs,
                         const std::vector<std::string>& messages, const Limits& limits) {
  const std::string report = read_file(dir / "report.txt");
  const std::string errors = read_file(dir / "errors.txt");
  if (errors.find("Sanitizer") != std::string::npos || errors.find("runtime error:") != std::string::npos) {
    if (errors.find("rss limit") != std::string::npos || errors.find("allocation-size-too-big") != std::string::npos ||
        errors.find("out of memory") != std::string::npos) {
      return "memory limit (" + std::to_string(limits.memory_mb) + " MB)";
    }
    return "sanitizer report";
  }
  if (out.timed_out) return "time limit (" + std::to_string(limits.seconds) + " s)";
  if (out.signalled) return "signal " + std::to_string(out.signal);
  if (!sanitized() && out.max_rss_kb > limits.memory_mb * 1024) return "memory limit";
  if (out.status != 0 && out.status != 1) return "exit status " + std::to_string(out.status);
  for (const auto& [name, text] : inputs) {
    if (!fs::is_regular_file(dir / name)) return "input " + name + " removed";
    if (read_file(dir / name) != text) return "input " + name + " changed";
  }
  std::vector<std::string> printed = {report, errors};
  for (const std::string& m : messages) printed.push_back(read_file(dir / m));
  if (out.status == 0) {
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (!e.is_regular_file() || inputs.count(name) > 0) continue;
      const std::string text = read_file(e.path());
      if (holds_non_finite(text)) return "exit 0 with NaN or Inf in " + name;
      if (holds_asterisks(text)) return "exit 0 with asterisks in " + name;
    }
    for (const std::string& text : printed) {
      if (holds_error_line(text)) return "exit 0 after an ERROR line";
    }
  }
  if (out.status == 1 && !ends_with_message(printed)) return "exit 1 without a message";
  return "";
}

// The end of one case: its line when asked for, and on a failure the report with the case's
// seed and index (what reproduces it) and a copy of its directory under KEEP when one is given.
// Returns whether the case failed.
inline bool report_case(const std::string& why, const Outcome& out, bool verbose, long index, std::uint64_t seed,
                        const std::string& from, const std::string& description, const std::string& keep,
                        const fs::path& dir) {
  if (verbose) {
    std::cout << "case " << index << " status " << out.status << " " << out.seconds << " s  " << from << ": "
              << description << "\n";
  }
  if (why.empty()) return false;
  std::cout << "FAIL case " << index << " (seed " << seed << "): " << why << "\n  from " << from << ": " << description
            << "\n";
  if (!keep.empty()) {
    const fs::path kept = fs::path(keep) / ("case_" + std::to_string(seed) + "_" + std::to_string(index));
    fs::create_directories(kept);
    fs::copy(dir, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  return true;
}

}  // namespace fuzz
