// shared/cross.cpp — vector product with a parallel-vector flag.
#include "cross.hpp"

#include "logical.hpp"

namespace shared {

void cross(const double* a, const double* b, double* c, int& izero) {
  const double x = a[1] * b[2] - a[2] * b[1];
  const double y = a[2] * b[0] - a[0] * b[2];
  const double z = a[0] * b[1] - a[1] * b[0];
  c[0] = x;
  c[1] = y;
  c[2] = z;
  izero = lword(x * x + y * y + z * z < 1.0e-6);
}

}  // namespace shared
