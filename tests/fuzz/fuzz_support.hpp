// tests/fuzz/fuzz_support.hpp — what the fuzz harnesses of both programs share: a generator that
// gives the same cases on every platform, the mutations of text files, one program run in a
// directory of its own under a wall-clock and a memory limit, and the verdict on a run.
//
// A run fails when it ends in a way a script cannot trust:
//   - a sanitizer report (AddressSanitizer, UBSan, LeakSanitizer) or the memory limit,
//   - a signal, an exit status other than 0 and 1, or the time limit,
//   - exit status 0 with NaN, Inf or a field of asterisks in its report or in a file it wrote,
//   - exit status 0 after a line that begins with ERROR,
//   - exit status 1 without a message near the end of what it printed (the line a normal STOP
//     prints is no such message),
//   - an input file changed, removed or replaced by the run,
//   - exit status 0 with an answer other than the undamaged input's (see Judgement below).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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
      else if (c != '.' && c != '-' && c != '+' && !(k > start && std::strchr("EeDd", c) != nullptr)) other = true;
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

// Whether the answer of a damaged input that a program accepts can be held against the answer of
// the undamaged input. A damage that leaves what the input means in place (its layout: tabs, a
// byte-order mark, CR LF; or any damage of an interface file outside its cell record) must be
// refused or give the undamaged answer. A damage that may make another valid input (a line of a
// directive file deleted, repeated or moved, a number of a directive file replaced; the cell
// constants or Z of an interface file changed) cannot be judged that way.
enum class Judgement { kSameAnswer, kUnjudged };

// What a mutation may assume of the file: an interface file fort.20 (fixed columns, its second
// record the cell record) or a free-format text.
struct TextKind {
  bool interface_file = false;
};

// A number of a line changed mildly, keeping its width: one digit raised or lowered by one (a
// change of a few units in its last places as often as in its first ones), or its sign turned.
inline std::string mild_number(const std::string& word, Random& rng) {
  std::vector<std::size_t> digits;
  const std::size_t exponent = word.find_first_of("EeDd");
  for (std::size_t k = 0; k < std::min(word.size(), exponent); ++k) {
    if (std::isdigit(static_cast<unsigned char>(word[k]))) digits.push_back(k);
  }
  std::string out = word;
  if (digits.empty()) return out;
  if (rng.below(6) == 0 && (word[0] == '-' || word[0] == ' ')) {
    out[0] = word[0] == '-' ? ' ' : '-';
    return out;
  }
  // The last digits more often than the leading ones: small relative changes dominate.
  const std::size_t from_end = std::min(digits.size() - 1, rng.below(2) == 0 ? rng.below(3) : rng.below(digits.size()));
  const std::size_t k = digits[digits.size() - 1 - from_end];
  out[k] = out[k] == '9' ? '8' : static_cast<char>(out[k] + 1);
  return out;
}

// The sections of a text for whole-section moves: in an interface file the runs of records of
// one form (the fixed-column structure records, the integer tables, the real tables); in a
// directive file the stretches that end with an ENDS line.
inline std::vector<std::pair<std::size_t, std::size_t>> sections(const std::vector<std::string>& lines, const TextKind& kind) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  auto form = [](const std::string& l) {
    if (l.size() >= 20 && l.find("E+") != std::string::npos) return 2;
    if (!l.empty() && l.find_first_not_of(" -0123456789") == std::string::npos && l.size() % 8 == 0) return 1;
    return 0;
  };
  std::size_t start = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const bool last = k + 1 == lines.size();
    bool ends = false;
    if (kind.interface_file) {
      ends = last || form(lines[k + 1]) != form(lines[k]);
    } else {
      const std::size_t b = lines[k].find_first_not_of(' ');
      ends = last || (b != std::string::npos && lines[k].compare(b, 4, "ENDS") == 0);
    }
    if (ends) {
      out.emplace_back(start, k + 1);
      start = k + 1;
    }
  }
  return out;
}

// One to three mutations of the lines of a text file: a line deleted, a line or a block
// duplicated, two neighbouring lines swapped, a whole section moved or repeated, a number
// replaced by a hostile value or changed mildly, the file cut inside a line, a long line, binary
// bytes, tabs, a byte-order mark, CR LF line ends. Returns the new text; `what` says what was
// done and JUDGEMENT whether the answer of the result can be held against the undamaged one.
inline std::string mutate_text(const std::string& text, Random& rng, std::ostringstream& what, const TextKind& kind,
                               Judgement& judgement) {
  std::vector<std::string> lines = split_lines(text);
  bool crlf = false;
  bool bom = false;
  judgement = Judgement::kSameAnswer;
  // A change of the directive file's content, or of the interface file's cell record.
  auto content = [&judgement, &kind](std::size_t line) {
    if (!kind.interface_file || line == 1) judgement = Judgement::kUnjudged;
  };
  const std::size_t mutations = 1 + rng.below(3);
  for (std::size_t m = 0; m < mutations && !lines.empty(); ++m) {
    const std::size_t at = rng.below(lines.size());
    switch (rng.below(15)) {
      case 0:
        what << "delete line " << at + 1 << "; ";
        content(at);
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1: {
        const std::size_t n = std::min<std::size_t>(1 + rng.below(12), lines.size() - at);
        const std::size_t copies = 1 + rng.below(rng.below(4) == 0 ? 20 : 2);
        what << "duplicate lines " << at + 1 << "-" << at + n << " x" << copies << "; ";
        content(at);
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
          content(k);
          lines[k].replace(start, len, v);
          break;
        }
        break;
      }
      case 4: {
        const std::size_t cut = lines[at].empty() ? 0 : rng.below(lines[at].size());
        what << "truncate at line " << at + 1 << " column " << cut << "; ";
        content(at);
        lines.resize(at + 1);
        lines[at].resize(cut);
        break;
      }
      case 5: {
        const std::size_t n = 100 + rng.below(2000);
        what << "long line " << at + 1 << " (+" << n << "); ";
        content(at);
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
      case 8:
        what << "CRLF; ";
        crlf = true;
        break;
      case 9:
      case 10: {
        // A number changed mildly (most such changes pass the first check of its field).
        for (std::size_t tries = 0; tries < 20; ++tries) {
          const std::size_t k = rng.below(lines.size());
          const auto words = number_words(lines[k]);
          if (words.empty()) continue;
          auto [start, len] = words[rng.below(words.size())];
          if (start > 0 && lines[k][start - 1] == ' ' && lines[k][start] != '-') {
            --start;  // the blank before it may take a minus sign
            ++len;
          }
          const std::string before = lines[k].substr(start, len);
          const std::string after = mild_number(before, rng);
          what << "line " << k + 1 << " number '" << before << "' -> '" << after << "'; ";
          content(k);
          lines[k].replace(start, len, after);
          break;
        }
        break;
      }
      case 11:
        if (at + 1 < lines.size()) {
          what << "swap lines " << at + 1 << " and " << at + 2 << "; ";
          content(at);
          std::swap(lines[at], lines[at + 1]);
        }
        break;
      case 12: {
        // A whole section moved before another one, or repeated after itself.
        const auto parts = sections(lines, kind);
        if (parts.size() < 2) break;
        const auto [b, e] = parts[rng.below(parts.size())];
        std::vector<std::string> block(lines.begin() + static_cast<std::ptrdiff_t>(b), lines.begin() + static_cast<std::ptrdiff_t>(e));
        content(b);
        if (rng.below(2) == 0) {
          what << "repeat section of lines " << b + 1 << "-" << e << "; ";
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(e), block.begin(), block.end());
        } else {
          const auto [tb, te] = parts[rng.below(parts.size())];
          if (tb == b) break;
          what << "move section of lines " << b + 1 << "-" << e << " before line " << tb + 1 << "; ";
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(b), lines.begin() + static_cast<std::ptrdiff_t>(e));
          const std::size_t to = tb > b ? tb - (e - b) : tb;
          lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(to), block.begin(), block.end());
        }
        break;
      }
      default: {
        // Binary bytes inside a line: control characters, a NUL, bytes above 127.
        const std::size_t n = 1 + rng.below(4);
        std::string bytes;
        for (std::size_t k = 0; k < n; ++k) {
          const unsigned char pick[] = {0x00, 0x01, 0x07, 0x0B, 0x0C, 0x1A, 0x1B, 0x7F, 0x80, 0x9F, 0xC3, 0xFE, 0xFF};
          bytes += static_cast<char>(pick[rng.below(sizeof pick)]);
        }
        const std::size_t col = lines[at].empty() ? 0 : rng.below(lines[at].size() + 1);
        what << "binary bytes at line " << at + 1 << " column " << col << "; ";
        content(at);
        lines[at].insert(col, bytes);
        break;
      }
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
                           const Limits& limits, int threads = 1) {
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
    // Each case on the threads it was given (one unless it asks for more), so that a busy
    // machine runs as many cases at once as it has cores, not one per core each.
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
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
// another message that ends a run. The line of a normal end ("STOP directive encountered.
// execution terminating.") says nothing of a failure.
inline bool ends_with_message(const std::vector<std::string>& outputs) {
  static const char* const kWords[] = {"error", "terminat", "not available", "exiting", "not known", "does not exist",
                                       "unreckognised", "too long", "too many", "refused", "cannot", "must",
                                       "inconsistent", "stopping"};
  for (const std::string& text : outputs) {
    const auto lines = split_lines(text);
    const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
    for (std::size_t k = from; k < lines.size(); ++k) {
      const std::string l = lower(lines[k]);
      if (l.find("stop directive encountered") != std::string::npos) continue;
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

// ---------------------------------------------------------------------------------------------
// Judgement: the answer of a damaged input that was accepted against the undamaged input's.

// The answer of a KALMORT run as its report prints it: the numbers of its last lattice-energy
// line and of every line of final cell constants, volume and density ("Final =>"), each with the
// unit of its last printed digit.
struct Answer {
  std::vector<std::pair<double, double>> values;  // value, unit of the last printed digit
};

inline void numbers_of(const std::string& line, Answer& a) {
  std::size_t i = 0;
  while (i < line.size()) {
    const bool starts = (std::isdigit(static_cast<unsigned char>(line[i])) ||
                         ((line[i] == '-' || line[i] == '.') && i + 1 < line.size() &&
                          (std::isdigit(static_cast<unsigned char>(line[i + 1])) || line[i + 1] == '.'))) &&
                        (i == 0 || !(word_char(line[i - 1]) || line[i - 1] == '.'));
    if (!starts) {
      ++i;
      continue;
    }
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + i, &end);
    const std::size_t stop = static_cast<std::size_t>(end - line.c_str());
    if (stop == i) {
      ++i;
      continue;
    }
    const std::string word = line.substr(i, stop - i);
    const std::size_t dot = word.find('.');
    const std::size_t e = word.find_first_of("Ee");
    int decimals = 0;
    if (dot != std::string::npos) decimals = static_cast<int>((e == std::string::npos ? word.size() : e) - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(word.c_str() + e + 1);
    a.values.emplace_back(v, std::pow(10.0, exponent - decimals));
    i = stop;
  }
}

inline Answer kalmort_answer(const std::string& report) {
  Answer a;
  std::string energy;
  for (const std::string& line : split_lines(report)) {
    if (line.find("Total lattice energy") != std::string::npos) energy = line;
    if (line.find("Final") != std::string::npos && line.find("=>") != std::string::npos) numbers_of(line, a);
  }
  numbers_of(energy, a);
  return a;
}

// Empty when the two answers agree, else how they differ. Two printed numbers agree when they
// differ by at most one unit in the last printed place of each and a relative 1e-6: the
// tolerance for digits of the interface file beyond what its checks can see (a function value
// changed in its twelfth digit moves the relaxed structure by about as much) and for sums taken
// in another order on another thread count. A wrong answer (another cell, another energy)
// differs by far more.
inline std::string compare_answers(const Answer& damaged, const Answer& undamaged) {
  if (undamaged.values.empty()) return "";
  if (damaged.values.size() != undamaged.values.size()) {
    return "exit 0 with " + std::to_string(damaged.values.size()) + " answer values, the undamaged input gives " +
           std::to_string(undamaged.values.size());
  }
  for (std::size_t k = 0; k < damaged.values.size(); ++k) {
    const auto [a, ua] = damaged.values[k];
    const auto [b, ub] = undamaged.values[k];
    if (std::fabs(a - b) > ua + ub + 1e-6 * std::max(std::fabs(a), std::fabs(b))) {
      std::ostringstream why;
      why.precision(10);
      why << "exit 0 with another answer: value " << k + 1 << " is " << a << ", undamaged " << b;
      return why.str();
    }
  }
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
