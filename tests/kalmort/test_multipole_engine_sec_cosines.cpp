// The term engine on a table that leaves out the second derivatives of the cosine variables,
// against the same terms in a table with every second derivative.
#include <random>

#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {
namespace {

constexpr RandomKernel kNoCosineSec = random_kernel(3, 66, false);
constexpr KernelTable kTableNoCosineSec = kNoCosineSec.table;

// A table may leave out every second derivative of a cosine variable; the others are unchanged.
TEST_F(TermEngine, SecondDerivativesWithoutCosines) {
  const auto vars = random_vars(2, 77, 1.2, 2.5);
  KernelBatch b(2);
  b.la = b.lb = 2;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= 25; ++i) {
    b.qa(i) = u(rng);
    b.qb(i) = u(rng);
  }
  const Results r = evaluate(b, call_table<kTableNoCosineSec>, vars, 2);
  // The same terms with every SEC entry, from a table that differs only in the switch.
  static constexpr RandomKernel full = random_kernel(3, 66, true);
  static constexpr KernelTable full_table = full.table;
  const Results f = evaluate(b, call_table<full_table>, vars, 2);
  int compared = 0;
  for (int l = 0; l < 2; ++l)
    for (int u1 = 1; u1 <= 16; ++u1)
      for (int u2 = u1; u2 <= 16; ++u2) {
        const auto p = static_cast<std::size_t>(sec_index(u1, u2) - 1);
        if (u2 >= 8) {
          EXPECT_EQ(r.sec[static_cast<std::size_t>(l)][p], 0.0);
        } else {
          EXPECT_EQ(r.sec[static_cast<std::size_t>(l)][p], f.sec[static_cast<std::size_t>(l)][p]);
          compared += f.sec[static_cast<std::size_t>(l)][p] != 0.0;
        }
      }
  EXPECT_GT(compared, 10);
  EXPECT_EQ(r.grad, f.grad);
}

}  // namespace
}  // namespace kalmort_test::engine_test
