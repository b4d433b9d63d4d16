// preprocessor/structure/fdat_store.hpp — the FDAT record store (`chicsd`, `cicsd`, `labcsd`):
// a structure held field for field as the FDAT layout writes it, so that the interface file can
// hand KALMORT the structure in the form the FDAT reader took it in. Filled by the FDAT reader,
// completed from SHELX data and brought up to date with the current structure by shxtfd.
#pragma once

#include <array>
#include <string>

#include "farray.hpp"

namespace vestromal {

// Capacities of the store (the FDAT layout and KALMORT's reader of it depend on them).
inline constexpr int kFdatTextLength = 1600;  // characters of free text
inline constexpr int kFdatElements = 20;      // element entries
inline constexpr int kFdatAtoms = 2500;       // atom entries (labels and coordinates)
inline constexpr int kFdatOperators = 48;     // symmetry operator records
inline constexpr int kFdatDistances = 20;     // reported distances
inline constexpr int kFdatConnectivity = 2500;

// Character positions of `chicsd` (1-based).
inline constexpr int kFdatMarker = 1;        // "#"
inline constexpr int kFdatRefcode = 2;       // 8 characters
inline constexpr int kFdatSpaceGroup = 10;   // 8 characters, the centring letter first
inline constexpr int kFdatText = 18;         // the free text
inline constexpr int kFdatSymbols = 1618;    // 2 characters per element entry
inline constexpr int kFdatLabels = 1658;     // 5 characters per atom
inline constexpr int kFdatChars = kFdatLabels + 5 * kFdatAtoms - 1;  // 14157

// Word positions of `cicsd` (1-based). Header integer k is word k (1..28).
inline constexpr int kFdatCell = 29;          // cell integers a, alpha, b, beta, c, gamma
inline constexpr int kFdatCellDecimals = 35;  // their numbers of decimals, same order
// The place in that store order of each cell constant taken in the order a, b, c, alpha, beta,
// gamma (the order of the cell everywhere else).
inline constexpr std::array<int, 6> kFdatCellOffset{0, 2, 4, 1, 3, 5};
inline constexpr int kFdatZ = 51;
inline constexpr int kFdatOperatorCodes = 52;  // 12 per operator: per row 3 codes, translation
inline constexpr int kFdatElementCounts = 628;
inline constexpr int kFdatCoordinates = 648;   // x, y, z per atom
inline constexpr int kFdatDistanceFirst = 8148;
inline constexpr int kFdatDistanceSecond = 8168;
inline constexpr int kFdatDistanceValue = 8188;  // hundredths of an Å
inline constexpr int kFdatConnectivityValues = 8208;
inline constexpr int kFdatWords = kFdatConnectivityValues + kFdatConnectivity - 1;  // 10707

struct FdatStore {
  std::string chicsd = std::string(kFdatChars, ' ');  // character k is chicsd[k - 1]
  FTable<int, kFdatWords> cicsd;                      // header, cell, operator, atom, list words
  std::string labcsd = std::string(8, ' ');           // copy of the space-group text

  int& header(int k) { return cicsd(k); }
  int header(int k) const { return cicsd(k); }
  // Character text of n characters from position k.
  std::string chars(int k, int n) const { return chicsd.substr(static_cast<std::size_t>(k - 1), static_cast<std::size_t>(n)); }
  void set_chars(int k, const std::string& text) { chicsd.replace(static_cast<std::size_t>(k - 1), text.size(), text); }
  // Sum of the four text-part lengths (header integers 6 to 9).
  int text_length() const { return cicsd(6) + cicsd(7) + cicsd(8) + cicsd(9); }
  void clear() { *this = FdatStore{}; }
};

}  // namespace vestromal
