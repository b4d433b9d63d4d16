// minimiser/multipoles/kernel_placeholders.cpp — the kernels and chain rules of the multipole
// pair sum that are not in the program yet, with their final argument lists. An empty batch
// changes nothing (a kernel returns 0); any other call stops the run, so that no calculation
// prints energies or derivatives with terms missing.
#include "multipoles/multipole_kernels.hpp"
#include "input/pending_actions.hpp"

namespace kalmort {

void direcdamp(FView<double, 1>, FView<double, 2>, FView<double, 2>, FView<double, 1>,
               FView<double, 1>, int, int, FView<int, 2>, int, int, FView<double, 1>,
               FView<double, 1>, FView<double, 3>, FView<double, 2>, FView<double, 2>, int n,
               FView<double, 2>, FView<double, 4>, int, int) {
  if (n > 0) not_available("the damped induction fields of the multipole pair sum");
}

void anisr(FView<double, 1>, FView<double, 1>, FView<double, 2>, FView<double, 2>,
           FView<double, 2>, FView<double, 2>, int n, FView<double, 2>, FView<double, 4>, int,
           FView<double, 1>, FView<double, 1>, FView<double, 1>, int, int) {
  if (n > 0) not_available("the anisotropic repulsion kernel");
}

void essg(FView<double, 1>, FView<double, 1>, FView<double, 1>, FView<double, 3>,
          FView<double, 2>, FView<double, 1>, FView<double, 2>, FView<double, 2>,
          FView<double, 2>, FView<double, 4>, FView<double, 4>, FView<double, 1>, FView<int, 2>,
          int n, int, int, int, int, int, int, int) {
  if (n > 0) not_available("the first-derivative chain rule of the multipole pair sum");
}

void essw(FView<double, 2>, FView<double, 2>, FView<double, 2>, FView<double, 2>, int, int,
          FView<double, 1>, FView<double, 2>, FView<double, 4>, FView<double, 2>,
          FView<double, 2>, FView<double, 4>, FView<int, 2>, int n, int, int, int, int, int, int,
          int) {
  if (n > 0) not_available("the second-derivative chain rule of the multipole pair sum");
}

}  // namespace kalmort
