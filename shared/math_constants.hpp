// shared/math_constants.hpp — mathematical constants, fixed at compile time.
#pragma once

namespace shared {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
inline constexpr double kSqrtPi = 1.77245385090551602730;

}  // namespace shared
