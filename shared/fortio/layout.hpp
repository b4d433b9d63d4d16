// shared/fortio/layout.hpp — the parsed form of a Fortran layout, shared by output and input.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fortio {

struct Node {
  enum class Type { Literal, Skip, Slash, Scale, Data, Group, Colon };
  Type type = Type::Literal;
  int repeat = 1;        // repeat count of a data descriptor, group or slash
  char code = 0;         // I F E D G A L for data descriptors
  int w = -1;            // field width; -1 when absent (A without width)
  int d = -1;            // decimals or significant digits; minimum digits (m) for I
  int e = -1;            // exponent digits (Ew.dEe); -1 when absent
  int count = 0;         // blanks of nX, the factor of nP
  std::string text;      // literal text
  std::vector<Node> children;  // the group's contents
};

struct Layout {
  std::vector<Node> nodes;
  int reversion = 0;     // index of the rightmost top-level group, 0 when none
  bool has_data = false; // the layout holds a data descriptor somewhere
};

// Parses a layout (without outer parentheses; a layout given with them is accepted too).
// Layouts are program constants: the parsed form is cached and lives for the whole run.
// A malformed layout is a programming error and aborts with the offending text.
const Layout& parsed_layout(std::string_view text);

}  // namespace fortio
