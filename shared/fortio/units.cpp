// shared/fortio/units.cpp — the unit table behind every read and write of both programs.
#include "fortio/units.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "fortio/read.hpp"
#include "fortio/stop.hpp"

namespace fortio {
namespace {

enum class Direction { None, Reading, Writing };

// How many of the last records written to standard output are kept.
constexpr std::size_t kRecentRecords = 40;

struct Unit {
  std::string name;                 // file name; empty means fort.n
  std::unique_ptr<std::fstream> file;
  Direction direction = Direction::None;
  bool write_failed = false;        // the file could not be opened for writing: records are lost
  int records_read = 0;             // records read since the file was opened or rewound
  bool held_started = false;        // held output: this opening has written (and so emptied) its file
};

// A file's identity: the same device and inode is the same file under any name.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

bool identity_of(const std::string& name, FileId& id) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  id = FileId{st.st_dev, st.st_ino};
  return true;
}

// A file the run has read, with the unit that read it (5 for standard input).
struct InputFile {
  FileId id;
  std::string name;
  int unit = 0;
};

// Records held for one file until the run releases them.
struct HeldFile {
  std::string name;
  std::vector<std::string> records;
};

// Standard input as unit 5: the records read so far (kept only while held) and the next one
// to hand out, so a rewind replays them before the stream is read further.
struct StandardInput {
  bool hold = false;
  bool closed = false;
  std::vector<std::string> records;
  std::size_t next = 0;
  int records_read = 0;  // records handed out since the start or the last rewind
  bool stream_started = false;  // the stream's first record has been read
};

// The last kRecentRecords records written to standard output, in a ring of strings that keep
// their storage: a record is copied into the oldest, so that a report of tens of thousands of
// lines makes no allocation per line to remember the last few.
class RecentRecords {
 public:
  void add(const std::string& record) {
    slots_[next_].assign(record);
    next_ = (next_ + 1) % kRecentRecords;
    count_ = std::min(count_ + 1, kRecentRecords);
  }
  void clear() { next_ = count_ = 0; }
  // The records remembered, oldest first.
  std::vector<std::string> in_order() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (std::size_t k = 0; k < count_; ++k) out.push_back(slots_[(next_ + kRecentRecords - count_ + k) % kRecentRecords]);
    return out;
  }

 private:
  std::array<std::string, kRecentRecords> slots_;
  std::size_t next_ = 0;   // the slot the next record goes to
  std::size_t count_ = 0;  // records remembered
};

}  // namespace

struct UnitTable::State {
  std::map<int, Unit> units;
  StandardInput input;
  bool drop_cr = false;
  std::vector<std::string> lost_files;  // files whose output was lost (each reported once)
  RecentRecords recent_out;             // the last records written to standard output
  std::vector<InputFile> inputs;     // files read by the run
  bool holding = false;              // file output held back (hold_file_output)
  std::vector<HeldFile> held;        // in the order of their first records
  bool failure = false;              // a failure reported and passed over
  std::set<int> watched;             // units whose ERROR lines note a failure
  std::vector<std::string> overflowed;  // files that received asterisks for a number
  bool pending_overflow = false;        // a hand-edited field of asterisks not yet written
  long overflow_fields = 0;             // fields filled with asterisks so far (differences read)
  bool fatal_message_shown = false;     // a fatal message reached standard output
  int failure_copy_unit = 0;            // the unit file failures are copied to (0: none)
};

namespace {

// What belongs to the process rather than to one run: its standard streams (or the streams a
// test puts in their place), the table used outside any run, and the table in use.
struct ProcessUnits {
  std::istream* standard_in = nullptr;   // unit 5 when set
  std::ostream* standard_out = nullptr;  // unit 6 when set
  std::ostream* standard_err = nullptr;  // unit 0 when set
  UnitTable::State own;
  UnitTable::State* in_use = &own;
};

ProcessUnits& process() {
  static ProcessUnits p;
  return p;
}

// The table every read and write of the program reaches, from any depth: the running run's.
UnitTable::State& table() { return *process().in_use; }

std::istream& stdin_stream() { return process().standard_in ? *process().standard_in : std::cin; }
std::ostream& stdout_stream() { return process().standard_out ? *process().standard_out : std::cout; }
std::ostream& stderr_stream() { return process().standard_err ? *process().standard_err : std::cerr; }

Unit& unit_entry(int unit) { return table().units[unit]; }

// Reports the first loss of output to a file (the report itself goes to standard output, or for
// standard output to standard error) and remembers it, so that the run can end as a failure.
void report_lost_output(const std::string& name, bool opening) {
  auto& lost = table().lost_files;
  if (std::find(lost.begin(), lost.end(), name) != lost.end()) return;
  lost.push_back(name);
  std::ostream& report = name == "standard output" ? stderr_stream() : stdout_stream();
  report << (opening ? " Error - unable to open " : " Error - unable to write ") << name
         << (opening ? " for writing" : "") << ": its output is lost\n";
}

// A stream whose buffer could not be written out (a full disk) has lost output.
void check_written(const std::string& name, const std::ostream& out) {
  if (out.bad()) report_lost_output(name, false);
}

std::string file_name_of(int unit, const Unit& u) {
  return u.name.empty() ? "fort." + std::to_string(unit) : u.name;
}

void remember_input(int unit, const std::string& name) {
  FileId id;
  if (!identity_of(name, id)) return;
  for (const InputFile& f : table().inputs) {
    if (f.id == id && f.unit == unit) return;
  }
  table().inputs.push_back(InputFile{id, name, unit});
}

// The input of the run that NAME is, other than one read through UNIT itself; nullptr when the
// file does not exist or was not read.
const InputFile* input_that_is(const std::string& name, int unit) {
  FileId id;
  if (!identity_of(name, id)) return nullptr;
  for (const InputFile& f : table().inputs) {
    if (f.id == id && f.unit != unit) return &f;
  }
  return nullptr;
}

[[noreturn]] void refuse_overwriting(const std::string& output, const std::string& input) {
  // Nothing held is written after this: the refusal comes before any file is opened for writing.
  table().held.clear();
  table().holding = false;
  std::ostream& report = stdout_stream();
  report << " ERROR - " << output << " would be written over, but it is the input " << input
         << " of this run:\n the run stops and the input is kept\n";
  report.flush();
  note_fatal_message_shown();
  stop(kFatal);
}

HeldFile& held_file(const std::string& name) {
  for (HeldFile& h : table().held) {
    if (h.name == name) return h;
  }
  table().held.push_back(HeldFile{name, {}});
  return table().held.back();
}

// Unit 5 is standard input until it is closed or opened by name.
bool is_standard_input(int unit) {
  if (unit != 5 || table().input.closed) return false;
  auto it = table().units.find(5);
  return it == table().units.end() || it->second.name.empty();
}

// Opens the unit's file for the requested direction. Switching from writing to reading (or
// back) starts again at the beginning, as a rewind would.
std::fstream* stream_for(int unit, Direction want) {
  Unit& u = unit_entry(unit);
  if (u.file && u.direction == want) return u.file.get();
  if (u.file) {
    u.file->flush();
    u.file.reset();
  }
  const std::string name = file_name_of(unit, u);
  auto f = std::make_unique<std::fstream>();
  if (want == Direction::Writing) {
    if (const InputFile* in = input_that_is(name, unit)) refuse_overwriting(name, in->name);
    f->open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  } else {
    f->open(name, std::ios::in | std::ios::binary);
  }
  if (!f->is_open()) {
    if (want == Direction::Writing) u.write_failed = true;
    return nullptr;
  }
  if (want == Direction::Reading) {
    remember_input(unit, name);
    // A file read while output is held must not be one of the files held for writing.
    if (table().holding) {
      FileId id;
      identity_of(name, id);
      for (const HeldFile& h : table().held) {
        FileId out;
        if (identity_of(h.name, out) && out == id) refuse_overwriting(h.name, name);
      }
    }
  }
  u.file = std::move(f);
  u.direction = want;
  u.records_read = 0;
  return u.file.get();
}

// A UTF-8 byte-order mark at the start of a file's first record.
void drop_byte_order_mark(std::string& record) {
  if (record.size() >= 3 && record.compare(0, 3, "\xEF\xBB\xBF") == 0) record.erase(0, 3);
}

int get_line(std::istream& in, std::string& record) {
  record.clear();
  if (!std::getline(in, record)) {
    // The process's standard input reports a read error (a directory, say) only through the
    // C stream under it; the stream itself sees the end of the file.
    const bool c_stream_error = &in == &std::cin && std::ferror(stdin) != 0;
    if (in.eof() && !in.bad() && !c_stream_error) return kEndOfFile;
    return 1;
  }
  if (table().drop_cr && !record.empty() && record.back() == '\r') record.pop_back();
  return 0;
}

int read_standard_input(std::string& record) {
  StandardInput& s = table().input;
  if (s.next < s.records.size()) {
    record = s.records[s.next++];
    ++s.records_read;
    return 0;
  }
  const int status = get_line(stdin_stream(), record);
  if (status == 0 && !s.stream_started) drop_byte_order_mark(record);
  if (status == 0) s.stream_started = true;
  if (status == 0) ++s.records_read;
  if (status == 0 && s.hold) {
    s.records.push_back(record);
    s.next = s.records.size();
  }
  return status;
}

void forget_standard_input() {
  StandardInput& s = table().input;
  s.closed = false;
  s.records.clear();
  s.next = 0;
  s.records_read = 0;
  s.stream_started = false;
}

// What one run has gathered about its inputs and failures; a test that runs a routine after
// another starts from none.
void forget_run_state() {
  UnitTable::State& t = table();
  t.inputs.clear();
  t.holding = false;
  t.held.clear();
  t.failure = false;
  t.watched.clear();
  t.overflowed.clear();
  t.pending_overflow = false;
  t.recent_out.clear();
}

// A record written to a watched unit that begins with the word ERROR (after blanks, or after a
// slash as in "/ ERROR - ...") is an error the run reports.
void watch_record(int unit, const std::string& record) {
  if (table().failure || table().watched.count(unit) == 0) return;
  std::size_t k = record.find_first_not_of(" /");
  if (k != std::string::npos && record.compare(k, 5, "ERROR") == 0) table().failure = true;
}

}  // namespace

void write_record(int unit, const std::string& record) {
  watch_record(unit, record);
  if (unit == 6) {
    table().recent_out.add(record);
    // The record and its line end in one write: standard output goes through the C library's
    // stream, which takes its lock once per write.
    thread_local std::string line;
    line.assign(record).push_back('\n');
    stdout_stream().write(line.data(), static_cast<std::streamsize>(line.size()));
    check_written("standard output", stdout_stream());
    return;
  }
  if (unit == 0) {
    stderr_stream() << record << '\n';
    return;
  }
  if (table().holding) {
    // The first record of an opening empties the file, as writing it would.
    Unit& u = unit_entry(unit);
    HeldFile& h = held_file(file_name_of(unit, u));
    if (!u.held_started) h.records.clear();
    u.held_started = true;
    h.records.push_back(record);
    return;
  }
  // A file that could not be opened is not tried again for every record; a rewind or a new
  // name tries again.
  if (unit_entry(unit).write_failed) return;
  std::fstream* f = stream_for(unit, Direction::Writing);
  if (!f) {
    report_lost_output(unit_file_name(unit), true);
    return;
  }
  *f << record << '\n';
  check_written(unit_file_name(unit), *f);
}

int read_record(int unit, std::string& record) {
  if (is_standard_input(unit)) return read_standard_input(record);
  std::fstream* in = stream_for(unit, Direction::Reading);
  if (!in) {
    record.clear();
    return kCannotOpen;
  }
  Unit& u = unit_entry(unit);
  const int status = get_line(*in, record);
  if (status == 0 && u.records_read == 0) drop_byte_order_mark(record);  // the file's first record
  if (status == 0) ++u.records_read;
  return status;
}

int peek_record(int unit, std::string& record) {
  record.clear();
  if (is_standard_input(unit)) return kCannotOpen;
  std::fstream* in = stream_for(unit, Direction::Reading);
  if (!in) return kCannotOpen;
  const std::streampos here = in->tellg();
  const int status = get_line(*in, record);
  if (status == 0 && unit_entry(unit).records_read == 0) drop_byte_order_mark(record);
  in->clear();
  in->seekg(here);
  return status;
}

int records_read(int unit) {
  if (is_standard_input(unit)) return table().input.records_read;
  auto it = table().units.find(unit);
  if (it == table().units.end() || it->second.direction != Direction::Reading) return 0;
  return it->second.records_read;
}

void write_unformatted(int unit, const void* data, std::size_t bytes) {
  if (unit_entry(unit).write_failed) return;
  std::fstream* f = stream_for(unit, Direction::Writing);
  if (!f) {
    report_lost_output(unit_file_name(unit), true);
    return;
  }
  const std::int32_t length = static_cast<std::int32_t>(bytes);
  f->write(reinterpret_cast<const char*>(&length), sizeof length);
  f->write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
  f->write(reinterpret_cast<const char*>(&length), sizeof length);
  check_written(unit_file_name(unit), *f);
}

int read_unformatted(int unit, std::vector<char>& bytes) {
  bytes.clear();
  std::fstream* in = stream_for(unit, Direction::Reading);
  if (!in) return kCannotOpen;
  std::int32_t head = 0, tail = 0;
  if (!in->read(reinterpret_cast<char*>(&head), sizeof head)) return in->gcount() == 0 ? kEndOfFile : kDamagedRecord;
  if (head < 0) return kDamagedRecord;
  bytes.resize(static_cast<std::size_t>(head));
  if (!in->read(bytes.data(), head) || !in->read(reinterpret_cast<char*>(&tail), sizeof tail) || tail != head) {
    bytes.clear();
    return kDamagedRecord;
  }
  return 0;
}

namespace {

// Writes out what the unit's stream holds and drops the stream (the file stays as written).
void release_stream(int unit, Unit& u) {
  if (u.file) {
    u.file->flush();
    if (u.direction == Direction::Writing) check_written(file_name_of(unit, u), *u.file);
    u.file.reset();
  }
  u.direction = Direction::None;
  u.write_failed = false;
  u.held_started = false;
}

// Writes out and closes every unit of the table in use: the files of a run that ends, complete
// on disk (standard input and output are the process's, and stay).
void close_every_unit() {
  for (auto& [n, u] : table().units) release_stream(n, u);
  table().units.clear();
  stdout_stream().flush();
}

}  // namespace

void open_unit(int unit, const std::string& file_name) {
  Unit& u = unit_entry(unit);
  release_stream(unit, u);
  u.name = file_name;
}

bool file_exists(const std::string& file_name) {
  std::error_code ec;
  const auto st = std::filesystem::status(file_name, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

bool open_old(int unit, const std::string& file_name) {
  if (!file_exists(file_name)) return false;
  open_unit(unit, file_name);
  return true;
}

bool open_replace(int unit, const std::string& file_name) {
  open_unit(unit, file_name);
  return stream_for(unit, Direction::Writing) != nullptr;
}

void rewind_unit(int unit) {
  if (unit == 6 || unit == 0) return;
  if (is_standard_input(unit)) {
    if (table().input.hold) {
      table().input.next = 0;
      table().input.records_read = 0;
    }
    return;
  }
  release_stream(unit, unit_entry(unit));
}

void close_unit(int unit) {
  if (unit == 6 || unit == 0) return;
  if (is_standard_input(unit)) {
    StandardInput& s = table().input;
    s.closed = true;
    s.records.clear();
    s.next = 0;
    table().units.erase(5);
    return;
  }
  auto it = table().units.find(unit);
  if (it == table().units.end()) return;
  release_stream(unit, it->second);
  table().units.erase(it);
}

void hold_standard_input() { table().input.hold = true; }

void drop_carriage_returns(bool on) { table().drop_cr = on; }

bool unit_file_exists(int unit) {
  std::ifstream probe(unit_file_name(unit));
  return probe.good();
}

std::string unit_file_name(int unit) {
  if (is_standard_input(unit)) return "standard input";
  if (unit == 6) return "standard output";
  if (unit == 0) return "standard error";
  auto it = table().units.find(unit);
  if (it == table().units.end()) return "fort." + std::to_string(unit);
  return file_name_of(unit, it->second);
}

void flush_all() {
  for (auto& [n, u] : table().units) {
    if (!u.file) continue;
    u.file->flush();
    if (u.direction == Direction::Writing) check_written(file_name_of(n, u), *u.file);
  }
  stdout_stream().flush();
  check_written("standard output", stdout_stream());
  stderr_stream().flush();
}

bool output_lost() { return !table().lost_files.empty(); }

std::vector<std::string> lost_output_files() { return table().lost_files; }

FileStanding file_standing(const std::string& file_name) {
  struct stat st {};
  if (::stat(file_name.c_str(), &st) != 0) return FileStanding::Absent;
  if (S_ISDIR(st.st_mode)) return FileStanding::Directory;
  if (::access(file_name.c_str(), W_OK) != 0) return FileStanding::ReadOnly;
  return FileStanding::Writable;
}

std::string why_not_written(const std::string& file_name) {
  switch (file_standing(file_name)) {
    case FileStanding::Directory: return "a directory stands where the file is to be written";
    case FileStanding::ReadOnly: return "the file may not be written";
    case FileStanding::Writable: return "the device refused its records (a full disk?)";
    case FileStanding::Absent: break;
  }
  const std::filesystem::path parent = std::filesystem::path(file_name).parent_path();
  if (::access(parent.empty() ? "." : parent.c_str(), W_OK) != 0) return "its directory takes no new files";
  return "the file could not be made";
}

std::vector<std::string> recent_standard_output() {
  return table().recent_out.in_order();
}

bool standard_input_is_terminal() { return process().standard_in == nullptr && ::isatty(STDIN_FILENO) == 1; }

bool standard_error_is_standard_output() {
  const ProcessUnits& t = process();
  if (t.standard_out != nullptr || t.standard_err != nullptr) return t.standard_out == t.standard_err;
  struct stat out {}, err {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void protect_standard_input() {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return;
  table().inputs.push_back(InputFile{FileId{st.st_dev, st.st_ino}, "standard input", 5});
}

std::string standard_input_among(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    FileId id;
    if (!identity_of(name, id)) continue;
    for (const InputFile& f : table().inputs) {
      if (f.unit == 5 && f.name == "standard input" && f.id == id) return name;
    }
  }
  return "";
}

void hold_file_output() { table().holding = true; }

std::pair<std::string, std::string> held_output_conflict() {
  for (const HeldFile& h : table().held) {
    FileId id;
    if (!identity_of(h.name, id)) continue;
    for (const InputFile& f : table().inputs) {
      if (f.id == id) return {h.name, f.name};
    }
  }
  return {};
}

void discard_held_output() {
  table().held.clear();
  table().holding = false;
}

void discard_held_file(const std::string& file_name) {
  auto& held = table().held;
  held.erase(std::remove_if(held.begin(), held.end(), [&](const HeldFile& h) { return h.name == file_name; }),
             held.end());
}

bool output_held(const std::string& file_name) {
  const auto& held = table().held;
  return std::any_of(held.begin(), held.end(), [&](const HeldFile& h) { return h.name == file_name; });
}

std::vector<std::string> held_file_names() {
  std::vector<std::string> names;
  for (const HeldFile& h : table().held) {
    if (std::find(names.begin(), names.end(), h.name) == names.end()) names.push_back(h.name);
  }
  return names;
}

std::string held_text(const std::string& file_name) {
  std::string text;
  for (const HeldFile& h : table().held) {
    if (h.name != file_name) continue;
    for (const std::string& r : h.records) text += r + '\n';
  }
  return text;
}

void release_held_output() {
  std::vector<HeldFile> held = std::move(table().held);
  table().held.clear();
  table().holding = false;
  for (const HeldFile& h : held) {
    std::ofstream out(h.name, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!out.is_open()) {
      report_lost_output(h.name, true);
      continue;
    }
    for (const std::string& r : h.records) out << r << '\n';
    out.flush();
    check_written(h.name, out);
  }
  // The units start their files again if anything more is written.
  for (auto& [n, u] : table().units) {
    if (u.direction != Direction::Reading) u.held_started = false;
  }
}

void note_failure() { table().failure = true; }

bool failure_noted() { return table().failure; }

void watch_for_errors(int unit) { table().watched.insert(unit); }

void note_overflow(int unit) {
  const std::string name = unit_file_name(unit);
  auto& files = table().overflowed;
  if (std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
}

std::vector<std::string> overflowed_files() { return table().overflowed; }

void note_fatal_message_shown(bool shown) { table().fatal_message_shown = shown; }

bool fatal_message_was_shown() { return table().fatal_message_shown; }

void set_failure_copy_unit(int unit) { table().failure_copy_unit = unit; }

int failure_copy_unit() { return table().failure_copy_unit; }

void count_overflow_field() { ++table().overflow_fields; }

long overflow_fields() { return table().overflow_fields; }

void restore_overflow_fields(long count) { table().overflow_fields = count; }

void note_pending_overflow() { table().pending_overflow = true; }

bool take_pending_overflow() {
  const bool pending = table().pending_overflow;
  table().pending_overflow = false;
  return pending;
}

void redirect_standard_units(std::istream* in, std::ostream* out) {
  process().standard_in = in;
  process().standard_out = out;
  table().lost_files.clear();
  forget_run_state();
  forget_standard_input();
}

void redirect_standard_error(std::ostream* err) { process().standard_err = err; }

void reset_units() {
  close_every_unit();
  check_written("standard output", stdout_stream());
  stderr_stream().flush();
  table().lost_files.clear();
  forget_run_state();
  forget_standard_input();
}

UnitTable::UnitTable() : state_(std::make_unique<State>()) {}

UnitTable::~UnitTable() {
  // A table still in use would leave the process writing through a table that is gone.
  if (process().in_use == state_.get()) process().in_use = &process().own;
}

UnitTableInUse::UnitTableInUse(UnitTable& units) : previous_(process().in_use) {
  // A table handed to a run again starts afresh (its earlier run closed its files as it ended).
  *units.state_ = UnitTable::State{};
  process().in_use = units.state_.get();
}

UnitTableInUse::~UnitTableInUse() {
  close_every_unit();
  process().in_use = previous_;
}

}  // namespace fortio
