// shared/compile_time_math.hpp — how a table of exponentials is made read-only data. GCC
// evaluates exp and exp2 in constant expressions, correctly rounded, so such a table is computed
// when the program is compiled; other compilers (clang) cannot, and build the same table once
// at start-up. The values are the library's either way, which the tables' tests check bit for
// bit.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#define KALMORT_EXP_TABLE constexpr
#else
#define KALMORT_EXP_TABLE const
#endif
