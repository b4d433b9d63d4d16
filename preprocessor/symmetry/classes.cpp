// preprocessor/symmetry/classes.cpp — conjugacy classes of the factor group.
#include "symmetry/classes.hpp"

#include "fortio/format.hpp"
#include "fortio/stop.hpp"
#include "structure/screen.hpp"
#include "structure/structure_blocks.hpp"
#include "structure/symmetry_blocks.hpp"
#include "structure/vestromal_run.hpp"

namespace vestromal {

void class_(VestromalRun& vrun, FView<int, 2> mult) {
  auto& symmi = vrun.symmi;
  const int n = symmi.nsym;
  symmi.class_first.fill(0);
  symmi.class_next.fill(0);
  symmi.op_class.fill(0);
  symmi.nclass = 0;
  for (int k = 1; k <= n; ++k) {
    if (symmi.class_next(k) != 0) continue;  // already in a class
    ++symmi.nclass;
    if (symmi.nclass > kMaxClasses) {
      fatal(vrun.cact, R"(/," ERROR - MORE THAN 12 SYMMETRY CLASSES",/)");
      fortio::stop(fortio::kFatal);
    }
    const int c = symmi.nclass;
    symmi.class_first(c) = k;
    symmi.op_class(k) = c;
    symmi.class_next(k) = -1;
    int size = 1;
    int last = k;
    // Every conjugate l·k·l⁻¹ joins the class at the end of its list.
    for (int l = 1; l <= n; ++l) {
      const int conj = mult(mult(l, k), symmi.inverse_op(l));
      if (symmi.class_next(conj) != 0) continue;
      symmi.class_next(last) = conj;
      symmi.class_next(conj) = -1;
      symmi.op_class(conj) = c;
      last = conj;
      ++size;
    }
    symmi.class_size(c) = size;
  }
}

}  // namespace vestromal
