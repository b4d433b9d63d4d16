// shared/logical.hpp — logical words as the global blocks hold them: -1 true, 0 false, and a
// value counts as true when its lowest bit is set.
#pragma once

namespace shared {

inline constexpr int kTrue = -1;
inline constexpr int kFalse = 0;

// Truth of a stored logical word (lowest bit, so any odd value is true).
constexpr bool ltrue(int word) { return (word & 1) != 0; }
// The stored form of a truth value.
constexpr int lword(bool value) { return value ? kTrue : kFalse; }

}  // namespace shared
