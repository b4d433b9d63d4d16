// shared/fortio/units.cpp — the unit table behind every read and write of both programs.
#include "fortio/units.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

namespace fortio {
namespace {

enum class Direction { None, Reading, Writing };

struct Unit {
  std::string name;                 // file name; empty means fort.n
  std::unique_ptr<std::fstream> file;
  Direction direction = Direction::None;
  int records_read = 0;             // records read since the file was opened or rewound
};

// Standard input as unit 5: the records read so far (kept only while held) and the next one
// to hand out, so a rewind replays them before the stream is read further.
struct StandardInput {
  bool hold = false;
  bool closed = false;
  std::vector<std::string> records;
  std::size_t next = 0;
  int records_read = 0;  // records handed out since the start or the last rewind
};

struct UnitTable {
  std::map<int, Unit> units;
  std::istream* standard_in = nullptr;   // unit 5 when set
  std::ostream* standard_out = nullptr;  // unit 6 when set
  std::ostream* standard_err = nullptr;  // unit 0 when set
  StandardInput input;
  bool drop_cr = false;
};

UnitTable& table() {
  static UnitTable t;
  return t;
}

std::istream& stdin_stream() { return table().standard_in ? *table().standard_in : std::cin; }
std::ostream& stdout_stream() { return table().standard_out ? *table().standard_out : std::cout; }
std::ostream& stderr_stream() { return table().standard_err ? *table().standard_err : std::cerr; }

Unit& unit_entry(int unit) { return table().units[unit]; }

std::string file_name_of(int unit, const Unit& u) {
  return u.name.empty() ? "fort." + std::to_string(unit) : u.name;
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
    f->open(name, std::ios::out | std::ios::trunc);
  } else {
    f->open(name, std::ios::in);
  }
  if (!f->is_open()) return nullptr;
  u.file = std::move(f);
  u.direction = want;
  u.records_read = 0;
  return u.file.get();
}

int get_line(std::istream& in, std::string& record) {
  record.clear();
  if (!std::getline(in, record)) {
    if (in.eof() && !in.bad()) return kEndOfFile;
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
}

}  // namespace

void write_record(int unit, const std::string& record) {
  if (unit == 6) {
    stdout_stream() << record << '\n';
    return;
  }
  if (unit == 0) {
    stderr_stream() << record << '\n';
    return;
  }
  std::fstream* f = stream_for(unit, Direction::Writing);
  if (!f) {
    stdout_stream() << " Error - unable to open file " << unit_file_name(unit) << " for writing\n";
    return;
  }
  *f << record << '\n';
}

int read_record(int unit, std::string& record) {
  if (is_standard_input(unit)) return read_standard_input(record);
  std::fstream* in = stream_for(unit, Direction::Reading);
  if (!in) {
    record.clear();
    return kCannotOpen;
  }
  const int status = get_line(*in, record);
  if (status == 0) ++unit_entry(unit).records_read;
  return status;
}

int records_read(int unit) {
  if (is_standard_input(unit)) return table().input.records_read;
  auto it = table().units.find(unit);
  if (it == table().units.end() || it->second.direction != Direction::Reading) return 0;
  return it->second.records_read;
}

void open_unit(int unit, const std::string& file_name) {
  Unit& u = unit_entry(unit);
  if (u.file) {
    u.file->flush();
    u.file.reset();
  }
  u.name = file_name;
  u.direction = Direction::None;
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
  Unit& u = unit_entry(unit);
  if (u.file) {
    u.file->flush();
    u.file.reset();
  }
  u.direction = Direction::None;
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
  if (it->second.file) it->second.file->flush();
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
  stdout_stream().flush();
  stderr_stream().flush();
  for (auto& [n, u] : table().units) {
    if (u.file) u.file->flush();
  }
}

void redirect_standard_units(std::istream* in, std::ostream* out) {
  table().standard_in = in;
  table().standard_out = out;
  forget_standard_input();
}

void redirect_standard_error(std::ostream* err) { table().standard_err = err; }

void reset_units() {
  flush_all();
  table().units.clear();
  forget_standard_input();
}

}  // namespace fortio
