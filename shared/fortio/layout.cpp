// shared/fortio/layout.cpp — parser and cache of Fortran layouts.
#include "fortio/layout.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace fortio {
namespace {

[[noreturn]] void bad_layout(std::string_view text, std::size_t pos, const char* why) {
  std::fprintf(stderr, "invalid layout (%s) at column %zu: %.*s\n", why, pos + 1,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

class Parser {
 public:
  explicit Parser(std::string_view t) : text_(t) {}

  std::vector<Node> parse_list(bool in_group) {
    std::vector<Node> out;
    while (true) {
      skip_blanks();
      if (at_end()) {
        if (in_group) bad_layout(text_, pos_, "unclosed group");
        return out;
      }
      char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        continue;
      }
      if (c == ')') {
        if (!in_group) bad_layout(text_, pos_, "unbalanced parenthesis");
        ++pos_;
        return out;
      }
      parse_item(out);
    }
  }

  bool at_end() const { return pos_ >= text_.size(); }

 private:
  void skip_blanks() {
    while (!at_end() && text_[pos_] == ' ') ++pos_;
  }

  bool read_number(int& value) {
    skip_blanks();
    std::size_t start = pos_;
    long v = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (pos_ == start) return false;
    value = static_cast<int>(v);
    return true;
  }

  void parse_item(std::vector<Node>& out) {
    // Optional signed count: a repeat count, or the factor of a scale descriptor.
    int sign = 1;
    bool has_sign = false;
    if (text_[pos_] == '-' || text_[pos_] == '+') {
      sign = text_[pos_] == '-' ? -1 : 1;
      has_sign = true;
      ++pos_;
    }
    int count = 1;
    const bool has_count = read_number(count);
    if (has_sign && !has_count) bad_layout(text_, pos_, "sign without number");
    skip_blanks();
    if (at_end()) bad_layout(text_, pos_, "count without descriptor");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_])));

    if (c == 'P') {
      if (!has_count) bad_layout(text_, pos_, "P without factor");
      ++pos_;
      Node n;
      n.type = Node::Type::Scale;
      n.count = sign * count;
      out.push_back(n);
      return;
    }
    if (has_sign) bad_layout(text_, pos_, "signed repeat count");
    if (c == '(') {
      ++pos_;
      Node n;
      n.type = Node::Type::Group;
      n.repeat = count;
      n.children = parse_list(true);
      out.push_back(std::move(n));
      return;
    }
    if (c == '"' || c == '\'') {
      if (has_count) bad_layout(text_, pos_, "repeat count before a literal");
      out.push_back(parse_literal(c));
      return;
    }
    if (c == 'X') {
      ++pos_;
      Node n;
      n.type = Node::Type::Skip;
      n.count = count;
      out.push_back(n);
      return;
    }
    if (c == '/') {
      ++pos_;
      Node n;
      n.type = Node::Type::Slash;
      n.repeat = count;
      out.push_back(n);
      return;
    }
    if (c == ':') {
      ++pos_;
      Node n;
      n.type = Node::Type::Colon;
      out.push_back(n);
      return;
    }
    if (c == 'H') {
      // Hollerith constant: count characters follow.
      ++pos_;
      if (!has_count || pos_ + count > text_.size()) bad_layout(text_, pos_, "bad Hollerith");
      Node n;
      n.type = Node::Type::Literal;
      n.text = std::string(text_.substr(pos_, count));
      pos_ += count;
      out.push_back(std::move(n));
      return;
    }
    if (c == 'I' || c == 'F' || c == 'E' || c == 'D' || c == 'G' || c == 'A' || c == 'L') {
      ++pos_;
      Node n;
      n.type = Node::Type::Data;
      n.code = c;
      n.repeat = count;
      int w = -1;
      if (read_number(w)) n.w = w;
      if (n.w < 0 && c != 'A') bad_layout(text_, pos_, "descriptor without width");
      skip_blanks();
      if (!at_end() && text_[pos_] == '.') {
        ++pos_;
        int d = 0;
        if (!read_number(d)) bad_layout(text_, pos_, "missing digits after '.'");
        n.d = d;
      }
      if ((c == 'F' || c == 'E' || c == 'D' || c == 'G') && n.d < 0) {
        bad_layout(text_, pos_, "real descriptor without decimals");
      }
      skip_blanks();
      if ((c == 'E' || c == 'G') && !at_end() &&
          (text_[pos_] == 'E' || text_[pos_] == 'e')) {
        ++pos_;
        int e = 0;
        if (!read_number(e)) bad_layout(text_, pos_, "missing exponent width");
        n.e = e;
      }
      out.push_back(std::move(n));
      return;
    }
    bad_layout(text_, pos_, "unknown descriptor");
  }

  Node parse_literal(char quote) {
    ++pos_;
    Node n;
    n.type = Node::Type::Literal;
    while (true) {
      if (at_end()) bad_layout(text_, pos_, "unterminated literal");
      char c = text_[pos_++];
      if (c == quote) {
        if (!at_end() && text_[pos_] == quote) {
          n.text.push_back(quote);
          ++pos_;
          continue;
        }
        break;
      }
      n.text.push_back(c);
    }
    return n;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool contains_data(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (n.type == Node::Type::Data) return true;
    if (n.type == Node::Type::Group && contains_data(n.children)) return true;
  }
  return false;
}

std::unique_ptr<Layout> parse(std::string_view text) {
  // Accept a layout given with its outer parentheses as well.
  std::string_view body = text;
  std::size_t first = body.find_first_not_of(' ');
  std::size_t last = body.find_last_not_of(' ');
  if (first != std::string_view::npos && body[first] == '(' && body[last] == ')') {
    // Only strip when the outer pair encloses everything.
    int depth = 0;
    bool encloses = true;
    char quote = 0;
    for (std::size_t i = first; i <= last; ++i) {
      char c = body[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') quote = c;
      else if (c == '(') ++depth;
      else if (c == ')') {
        --depth;
        if (depth == 0 && i != last) encloses = false;
      }
    }
    if (encloses) body = body.substr(first + 1, last - first - 1);
  }
  auto layout = std::make_unique<Layout>();
  Parser p(body);
  layout->nodes = p.parse_list(false);
  for (std::size_t i = 0; i < layout->nodes.size(); ++i) {
    if (layout->nodes[i].type == Node::Type::Group) layout->reversion = static_cast<int>(i);
  }
  layout->has_data = contains_data(layout->nodes);
  return layout;
}

}  // namespace

const Layout& parsed_layout(std::string_view text) {
  // The layouts parsed so far, for the whole process: a parsed layout depends on its text alone
  // (the layouts are the program's own constant strings), so a second run in one process finds
  // the same parses it would make again, and nothing of a run is kept here. A table of a large
  // crystal writes a few lines per site, each with its own layout: each thread remembers the
  // layouts it found last (their texts compared in full), and the table is looked up by the
  // text as given, without a copy of it. Entries are never removed, so what a thread remembers
  // stays valid.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Cache {
    std::mutex guard;  // the threads of a parallel loop may write at once
    std::unordered_map<std::string, std::unique_ptr<Layout>, TextHash, std::equal_to<>> layouts;
  };
  static Cache cache;
  struct Recent {
    const std::string* text = nullptr;
    const Layout* layout = nullptr;
  };
  constexpr std::size_t kRecent = 8;
  thread_local std::array<Recent, kRecent> recent{};
  thread_local std::size_t next = 0;  // the entry the next layout found in the table replaces
  for (const Recent& r : recent) {
    if (r.text != nullptr && *r.text == text) return *r.layout;
  }
  std::lock_guard<std::mutex> lock(cache.guard);
  auto it = cache.layouts.find(text);
  if (it == cache.layouts.end()) it = cache.layouts.emplace(std::string(text), parse(text)).first;
  recent[next] = Recent{&it->first, it->second.get()};
  next = (next + 1) % kRecent;
  return *it->second;
}

}  // namespace fortio
