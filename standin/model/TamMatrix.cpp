// The numerical library's 3 x 3 matrices.
#include "tamsin/matrix.h"

// Multiplies the row-major matrix by a column vector; out must not overlap v, which each row
// rereads.
void tam_mat33_multv3_s(const Tam_Mat33* matrix, const double v[3], double out[3])
{
    if (!matrix || !v || !out)
        return;
    for (int r = 0; r < 3; ++r)
        out[r] = matrix->m[r * 3] * v[0] + matrix->m[r * 3 + 1] * v[1] + matrix->m[r * 3 + 2] * v[2];
}
