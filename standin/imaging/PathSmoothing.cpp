// A Whittaker smoother (a banded linear system solved by Cholesky) with the path's ends held.
#include "PathSmoothing.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

namespace {

// Where a Gaussian of standard deviation sigma lets half of a frequency through: 1.1774 / sigma.
constexpr double kdPsHalfResponse = 1.1774100225154747;

} // namespace

std::vector<double> vecSmoothPath(const std::vector<double>& path, double width)
{
    const std::size_t n = path.size();
    if (n < 3 || !std::isfinite(width)
        || std::any_of(path.begin(), path.end(), [](double v) { return !std::isfinite(v); }))
        return path;
    const double w = std::clamp(width, 1.0, kdMaximumPathSmoothingWidth);
    // Third differences where there are enough samples for one; second ones for three samples.
    const std::size_t d = std::min<std::size_t>(3, n - 1);
    static const double kCoefficients[4][4] = {{}, {}, {1.0, -2.0, 1.0}, {-1.0, 3.0, -3.0, 1.0}};
    const double* c = kCoefficients[d];
    // Half response at w: lambda (2 sin(omega / 2))^(2d) = 1 where omega = 1.1774 / w.
    const double lambda = std::pow(2.0 * std::sin(kdPsHalfResponse / w / 2.0), -2.0 * double(d));

    // Smoothed is the chord between the ends plus the smoothed rest, which is 0 at both ends:
    // a straight path has nothing to smooth.
    const double first = path.front();
    const double last = path.back();
    const double span = double(n - 1);
    auto chord = [&](std::size_t i) { return first + (last - first) * (double(i) / span); };
    std::vector<double> rest(n);
    for (std::size_t i = 1; i + 1 < n; ++i)
        rest[i] = path[i] - chord(i);

    // band[i * (d + 1) + k] is row i, column i - k of I + lambda B'B, B the differences.
    std::vector<double> band(n * (d + 1), 0.0);
    for (std::size_t i = 0; i < n; ++i)
        band[i * (d + 1)] = 1.0;
    for (std::size_t row = 0; row + d < n; ++row)
        for (std::size_t t1 = 0; t1 <= d; ++t1)
            for (std::size_t t2 = 0; t2 <= t1; ++t2)
                band[(row + t1) * (d + 1) + (t1 - t2)] += lambda * c[t1] * c[t2];
    auto at = [&](std::size_t i, std::size_t k) -> double& { return band[i * (d + 1) + (i - k)]; };

    // In place: the lower band becomes L of L L'.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = i > d ? i - d : 0;
        for (std::size_t k = from; k <= i; ++k) {
            double sum = at(i, k);
            for (std::size_t l = from; l < k; ++l)
                sum -= at(i, l) * at(k, l);
            if (k == i)
                at(i, i) = std::sqrt(std::max(sum, 1e-300));
            else
                at(i, k) = sum / at(k, k);
        }
    }
    auto solve = [&](std::vector<double>& v) {
        for (std::size_t i = 0; i < n; ++i) {
            double sum = v[i];
            for (std::size_t l = i > d ? i - d : 0; l < i; ++l)
                sum -= at(i, l) * v[l];
            v[i] = sum / at(i, i);
        }
        for (std::size_t i = n; i-- > 0;) {
            double sum = v[i];
            for (std::size_t l = i + 1; l < n && l <= i + d; ++l)
                sum -= at(l, i) * v[l];
            v[i] = sum / at(i, i);
        }
    };
    // Solved for what the smoothing takes away, lambda B'B rest on the right: the differences
    // of a path with nothing to smooth vanish before lambda can magnify their rounding.
    std::vector<double> removed(n, 0.0);
    for (std::size_t row = 0; row + d < n; ++row) {
        double difference = 0.0;
        for (std::size_t t = 0; t <= d; ++t)
            difference += c[t] * rest[row + t];
        for (std::size_t t = 0; t <= d; ++t)
            removed[row + t] += lambda * c[t] * difference;
    }
    solve(removed);
    std::vector<double> fitted(n);
    for (std::size_t i = 0; i < n; ++i)
        fitted[i] = rest[i] - removed[i];

    // The fit is made with the ends free, where it reads them best; only the two samples held
    // are put back, so that their jitter is not handed along the path.
    std::vector<double> smoothed(n);
    for (std::size_t i = 1; i + 1 < n; ++i)
        smoothed[i] = chord(i) + fitted[i];
    smoothed.front() = first;
    smoothed.back() = last;
    return smoothed;
}

} // namespace standin::imaging
