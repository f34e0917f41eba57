// 3 x 3 matrices of the numerical library: homographies between planes.
#pragma once

// Row by row; the identity by default.
struct Tam_Mat33 {
    double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
};

// out = matrix x v for a homogeneous point v; out may not be v.
void tam_mat33_multv3_s(const Tam_Mat33* matrix, const double v[3], double out[3]);
