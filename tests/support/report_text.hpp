// tests/support/report_text.hpp — values and blocks read back from a report or summary file as a
// user reads them: the number printed after a label, the lines of a table from its heading.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace testsupport {

// The number printed after the first occurrence of KEY in TEXT (the next word, which may stand
// on the next line). A KEY the text does not hold fails the test and gives NaN.
inline double number_after(const std::string& text, const std::string& key) {
  const auto p = text.find(key);
  EXPECT_NE(p, std::string::npos) << key;
  if (p == std::string::npos) return std::nan("");
  std::istringstream in(text.substr(p + key.size()));
  double v = std::nan("");
  in >> v;
  return v;
}

// The COUNT lines of TEXT from the first line that starts with FROM, without the last line end
// ("" when no line starts with FROM; fewer lines where the text ends before).
inline std::string lines_from(const std::string& text, const std::string& from, int count) {
  const auto p = text.find("\n" + from);
  if (p == std::string::npos) return "";
  std::size_t end = p + 1;
  for (int k = 0; k < count && end != std::string::npos; ++k) end = text.find('\n', end + 1);
  return text.substr(p + 1, end - p - 1);
}

}  // namespace testsupport
