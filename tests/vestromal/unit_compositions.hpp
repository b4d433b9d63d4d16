// tests/vestromal/unit_compositions.hpp — cell atoms as the reference tables of published
// structures name them: element symbols, compositions of molecules, fractional distances
// modulo the lattice.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "element_library.hpp"
#include "structure/structure_blocks.hpp"
#include "support/vestromal_test_run.hpp"

namespace vtest {

// "C_" -> "C", "AG" or "Ag" -> "Ag".
inline std::string symbol_of(const vestromal::Atom& a) {
  std::string s(shared::atom_library::elem_libr(a.element).symbol);
  if (s[1] == '_' || s[1] == ' ') s.resize(1);
  if (s.size() == 2) s[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
  return s;
}

// A composition written as the generators write it: C first, then H, then the other elements
// alphabetically, each count after its symbol when above one.
inline std::string composition(const std::vector<std::string>& elements) {
  std::map<std::string, int> counts;
  for (const auto& e : elements) ++counts[e];
  std::vector<std::string> order;
  for (const auto& [e, n] : counts) order.push_back(e);
  std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
    auto rank = [](const std::string& s) { return s == "C" ? 0 : s == "H" ? 1 : 2; };
    return rank(a) < rank(b);
  });
  std::string out;
  for (const auto& e : order) out += e + (counts[e] > 1 ? std::to_string(counts[e]) : "");
  return out;
}

// Fractional coordinates (conventional cell) of cell atom i from its modelled position.
inline std::array<double, 3> fractional_of(int i) {
  const vestromal::Atom& a = test_run().system.atoms(i);
  std::array<double, 3> f{};
  for (int r = 1; r <= 3; ++r) {
    for (int k = 1; k <= 3; ++k) {
      f[static_cast<std::size_t>(r - 1)] += test_run().latice.to_fractional(r, k) * a.position[static_cast<std::size_t>(k - 1)];
    }
  }
  return f;
}

// The largest component of a − b, each taken to the nearest lattice translation.
inline double lattice_distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double m = 0.0;
  for (std::size_t k = 0; k < 3; ++k) m = std::max(m, std::abs(a[k] - b[k] - std::round(a[k] - b[k])));
  return m;
}

}  // namespace vtest
