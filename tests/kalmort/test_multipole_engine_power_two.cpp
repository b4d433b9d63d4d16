// The term engine on a table of random terms with base power 2 (and two other powers in
// classes 1 and 2): its energies follow from the terms evaluated here, its GRAD and SEC from
// differences, and its field blocks from differences of one site's potential.
#include "multipole_engine_support.hpp"

namespace kalmort_test::engine_test {

namespace {
constexpr RandomKernel kRandom2 = random_kernel(2, 22);
}  // namespace
extern constexpr KernelTable kTable2 = kRandom2.table;

namespace {

TEST_F(TermEngine, RandomMonomialsPowerTwo) { check_random_kernel(kRandom2, call_table<kTable2>, 200); }

}  // namespace
}  // namespace kalmort_test::engine_test
