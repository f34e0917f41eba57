// Smoothing of a path sampled once a frame (one coordinate of a tracked corner or point),
// with its first and last samples held where they are.
#pragma once

#include <vector>

namespace standin::imaging {

// The widest smoothing asked of vecSmoothPath, in frames; wider asks are taken as this.
constexpr double kdMaximumPathSmoothingWidth = 50.0;

// The path s closest to the samples p that bends least: s minimises
//   sum (s[i] - p[i])^2 + lambda * sum (third difference of s)^2,
// after which its first and last samples are p's again, exactly. lambda follows the width (in
// frames, about the standard deviation of a Gaussian that lets the same slow motion through;
// at least 1, at most kdMaximumPathSmoothingWidth). Straight and evenly curving (quadratic)
// paths come back as they are; jitter is taken out. Fewer than three samples, or a width or
// sample that is not a number, give the path back unchanged.
std::vector<double> vecSmoothPath(const std::vector<double>& path, double width);

} // namespace standin::imaging
