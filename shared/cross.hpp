// shared/cross.hpp — the vector product both programs use for axis frames and plane normals.
#pragma once

namespace shared {

// c := a × b for vectors of three components. izero becomes the logical word true (-1) when
// |c|² < 1e-6 (the two vectors are parallel for the purpose of building an axis), else false
// (0). c may be a or b.
void cross(const double* a, const double* b, double* c, int& izero);

}  // namespace shared
