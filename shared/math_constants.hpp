// shared/math_constants.hpp — mathematical constants, fixed at compile time.
#pragma once

namespace shared {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 6.28318530717958647692;
inline constexpr double kSqrtPi = 1.77245385090551602730;
// π/180: an angle in degrees times this is the angle in radians.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace shared
