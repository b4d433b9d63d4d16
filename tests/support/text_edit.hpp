// tests/support/text_edit.hpp — edits of a directive file or structure text as a user makes them
// by hand before a run: one occurrence of a text, or every one, put in place of another.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// TEXT with the first occurrence of FROM replaced by TO. A FROM the text does not hold fails the
// test (an edit that changes nothing would let a test pass on the unchanged input).
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "no \"" << from << "\" in the text";
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// TEXT with every occurrence of FROM replaced by TO; FROM must occur at least once.
inline std::string replaced_everywhere(std::string text, const std::string& from, const std::string& to) {
  EXPECT_NE(text.find(from), std::string::npos) << "no \"" << from << "\" in the text";
  if (from.empty()) return text;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace testsupport
