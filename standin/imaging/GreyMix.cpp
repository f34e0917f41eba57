#include "GreyMix.h"

#include "Composite.h"
#include "LinearAlgebra.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <vector>

namespace standin::imaging {

namespace {

// A mix must show this much more detail against its grain than the fallback to be taken.
constexpr double kMinGain = 1.1;
// The grain of a channel is at least what rounding to 8 bits leaves (levels squared).
constexpr double kRounding = 1.0 / 12.0;

double dMedian(std::vector<float>& values)
{
    if (values.empty())
        return 0.0;
    auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

} // namespace

GreyMix stctGreyMixForRegion(
    const Image8& image, const std::vector<Point2>& polygon, const GreyWeights& fallback, double minGrain)
{
    GreyMix mix;
    mix.weights = fallback;
    if (image.empty() || image.channels() < 3 || polygon.size() < 3 || image.width() < 3 || image.height() < 3)
        return mix;
    // Every pixel read has its 3 x 3 neighbourhood inside the image.
    const Rect box = rectPolygonBounds(polygon).intersected(Rect {1, 1, image.width() - 2, image.height() - 2});
    if (box.empty())
        return mix;
    const ImageF inside = imgRasterisePolygonIn(polygon, box);
    const int ch = image.channels();
    // Per channel: the 3 x 3 kernel that cancels planes and slopes ([1 -2 1] across and down;
    // white noise of sigma comes out at 6 sigma), whose median magnitude measures the grain
    // where the detail is not; and the gradients' products between channels.
    std::array<std::vector<float>, 3> rough;
    double products[9] = {};
    long long count = 0;
    for (int y = 0; y < box.height; ++y) {
        const std::uint8_t* above = image.row(box.y + y - 1);
        const std::uint8_t* row = image.row(box.y + y);
        const std::uint8_t* below = image.row(box.y + y + 1);
        const float* matte = inside.row(y);
        for (int x = 0; x < box.width; ++x) {
            if (matte[x] < 0.5f)
                continue;
            const int at = (box.x + x) * ch;
            double g[3][2];
            for (int c = 0; c < 3; ++c) {
                auto v = [&](const std::uint8_t* r, int dx) { return double(r[at + dx * ch + c]); };
                const double laplace = v(above, -1) - 2 * v(above, 0) + v(above, 1) - 2 * v(row, -1) + 4 * v(row, 0)
                    - 2 * v(row, 1) + v(below, -1) - 2 * v(below, 0) + v(below, 1);
                rough[std::size_t(c)].push_back(float(std::fabs(laplace)));
                g[c][0] = 0.5 * (v(row, 1) - v(row, -1));
                g[c][1] = 0.5 * (v(below, 0) - v(above, 0));
            }
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    products[a * 3 + b] += g[a][0] * g[b][0] + g[a][1] * g[b][1];
            ++count;
        }
    }
    if (count < 64)
        return mix;
    double variance[3];
    for (int c = 0; c < 3; ++c) {
        mix.dGrain[c] = dMedian(rough[std::size_t(c)]) / (0.6745 * 6.0);
        variance[c] = std::max(mix.dGrain[c] * mix.dGrain[c], kRounding);
    }
    const double f[3] = {fallback.fRed, fallback.fGreen, fallback.fBlue};
    double fallbackGrain = 0.0;
    for (int c = 0; c < 3; ++c)
        fallbackGrain += f[c] * f[c] * variance[c];
    if (std::sqrt(fallbackGrain) < minGrain)
        return mix;
    // The detail's share of the gradients' products: independent grain adds its variance to
    // each channel's own (a central difference across and one down carry sigma^2 between them).
    double detail[9];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            detail[a * 3 + b] = products[a * 3 + b] / double(count) - (a == b ? variance[a] : 0.0);
    auto shown = [&](const double* w) {
        double signal = 0.0;
        double grain = 0.0;
        for (int a = 0; a < 3; ++a) {
            grain += w[a] * w[a] * variance[a];
            for (int b = 0; b < 3; ++b)
                signal += w[a] * w[b] * detail[a * 3 + b];
        }
        return grain > 0.0 ? signal / grain : 0.0;
    };
    // The most detail against grain: the leading eigenvector of the detail with each channel
    // scaled to unit grain, scaled back.
    double scaled[9];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            scaled[a * 3 + b] = detail[a * 3 + b] / std::sqrt(variance[a] * variance[b]);
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(3, scaled, values, vectors);
    double w[3];
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        w[c] = vectors[std::size_t(c * 3 + 2)] / std::sqrt(variance[c]);
        sum += w[c];
    }
    if (sum < 0.0)
        for (double& v : w)
            v = -v;
    sum = 0.0;
    for (double& v : w) {
        v = std::max(v, 0.0);
        sum += v;
    }
    if (!(sum > 0.0))
        return mix;
    for (double& v : w)
        v /= sum;
    const double own = shown(w);
    const double theirs = shown(f);
    if (!(theirs > 0.0) || !(own > kMinGain * theirs))
        return mix;
    mix.weights.fRed = float(w[0]);
    mix.weights.fGreen = float(w[1]);
    mix.weights.fBlue = float(w[2]);
    mix.bOwnMix = true;
    return mix;
}

} // namespace standin::imaging
