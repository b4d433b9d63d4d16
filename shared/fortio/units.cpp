// shared/fortio/units.cpp — the unit table behind every read and write of both programs.
#include "fortio/units.hpp"

#include <fstream>
#include <iostream>
#include <map>
#include <memory>

namespace fortio {
namespace {

enum class Direction { None, Reading, Writing };

struct Unit {
  std::string name;                 // file name; empty means fort.n
  std::unique_ptr<std::fstream> file;
  Direction direction = Direction::None;
};

struct UnitTable {
  std::map<int, Unit> units;
  std::istream* standard_in = nullptr;   // unit 5 when set
  std::ostream* standard_out = nullptr;  // unit 6 when set
};

UnitTable& table() {
  static UnitTable t;
  return t;
}

std::istream& stdin_stream() { return table().standard_in ? *table().standard_in : std::cin; }
std::ostream& stdout_stream() { return table().standard_out ? *table().standard_out : std::cout; }

Unit& unit_entry(int unit) { return table().units[unit]; }

std::string file_name_of(int unit, const Unit& u) {
  return u.name.empty() ? "fort." + std::to_string(unit) : u.name;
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
  return u.file.get();
}

}  // namespace

void write_record(int unit, const std::string& record) {
  if (unit == 6) {
    stdout_stream() << record << '\n';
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
  std::istream* in = nullptr;
  if (unit == 5) {
    in = &stdin_stream();
  } else {
    in = stream_for(unit, Direction::Reading);
    if (!in) return kCannotOpen;
  }
  record.clear();
  if (!std::getline(*in, record)) {
    if (in->eof()) return kEndOfFile;
    return 1;
  }
  return 0;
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

void rewind_unit(int unit) {
  if (unit == 5 || unit == 6) return;
  Unit& u = unit_entry(unit);
  if (u.file) {
    u.file->flush();
    u.file.reset();
  }
  u.direction = Direction::None;
}

void close_unit(int unit) {
  if (unit == 5 || unit == 6) return;
  auto it = table().units.find(unit);
  if (it == table().units.end()) return;
  if (it->second.file) it->second.file->flush();
  table().units.erase(it);
}

bool unit_file_exists(int unit) {
  std::ifstream probe(unit_file_name(unit));
  return probe.good();
}

std::string unit_file_name(int unit) {
  auto it = table().units.find(unit);
  if (it == table().units.end()) return "fort." + std::to_string(unit);
  return file_name_of(unit, it->second);
}

void flush_all() {
  stdout_stream().flush();
  for (auto& [n, u] : table().units) {
    if (u.file) u.file->flush();
  }
}

void redirect_standard_units(std::istream* in, std::ostream* out) {
  table().standard_in = in;
  table().standard_out = out;
}

void reset_units() {
  flush_all();
  table().units.clear();
}

}  // namespace fortio
