/*
 * Reduces grain in one of two ways, depending on whether neighbouring frames are given. With
 * neighbours, their motions are inverted up front, and each output value is the median of the
 * pixel's own value and the bilinear samples found where the pixel lands in each neighbour.
 * Without them, the frame's noise is estimated once and sets the threshold of a 5 x 5 selective
 * mean. Both paths read the source frames and write to a clone, so no result feeds into another.
 */
#include "Grain.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace standin::imaging {

namespace {

// The noise's standard deviation (0..255) from the median absolute difference of
// horizontal neighbours, which a smooth image keeps small.
double dNoiseEstimate(const Image8& frame, int channels)
{
    std::vector<int> differences;
    // Steps of two keep the pairs apart, so no value enters two differences.
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x + 1 < frame.width(); x += 2)
            for (int c = 0; c < channels; ++c)
                differences.push_back(std::abs(int(frame.at(x + 1, y, c)) - int(frame.at(x, y, c))));
    // A frame one pixel wide has no horizontal pairs.
    if (differences.empty())
        return 0.0;
    std::nth_element(differences.begin(), differences.begin() + differences.size() / 2, differences.end());
    // The difference of two noisy values has sqrt(2) sigma, its median absolute value 0.6745 of that.
    return differences[differences.size() / 2] / (0.6745 * std::sqrt(2.0));
}

} // namespace

Result<Image8> imgReduceGrain(const Image8& frame, const std::vector<GrainNeighbour>& neighbours, int threads)
{
    if (frame.empty())
        return Failure {"the frame to reduce the grain of is empty"};
    std::vector<Homography> back;
    for (const GrainNeighbour& n : neighbours) {
        if (!n.image.sameSize(frame) || n.image.channels() != frame.channels())
            return Failure {"a neighbouring frame differs from the frame in size or channels"};
        // The loop below runs over the frame's pixels and needs their place in the neighbour, the
        // opposite of toTarget.
        const Result<Homography> inverse = homInverse(n.toTarget);
        if (!inverse)
            return Failure {"a neighbouring frame's motion cannot be inverted"};
        back.push_back(*inverse);
    }
    const int w = frame.width();
    const int h = frame.height();
    const int channels = frame.channels();
    // With 2 or 4 channels the last is alpha, which the loops skip and the clone has already
    // copied.
    const int colour = channels == 2 || channels == 4 ? channels - 1 : channels;
    Image8 out = frame.clone();
    if (neighbours.empty()) {
        // A median difference of 2 gives sigma 2 / 0.954 = 2.1 and a threshold of about 6.3; a
        // flat frame gets the floor of 2.
        const double threshold = std::max(2.0, 3.0 * dNoiseEstimate(frame, colour));
        vParallelFor(h, threads, 16, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < colour; ++c) {
                        const int centre = frame.at(x, y, c);
                        int sum = 0;
                        int n = 0;
                        for (int j = std::max(0, y - 2); j <= std::min(h - 1, y + 2); ++j)
                            for (int i = std::max(0, x - 2); i <= std::min(w - 1, x + 2); ++i) {
                                const int v = frame.at(i, j, c);
                                // The centre differs from itself by 0 and so passes, which keeps n
                                // at least 1 for the division.
                                if (std::abs(v - centre) <= threshold) {
                                    sum += v;
                                    ++n;
                                }
                            }
                        // Adding n / 2 rounds to nearest: 302 over 3 gives 303 / 3 = 101.
                        out.at(x, y, c) = std::uint8_t((sum + n / 2) / n);
                    }
        });
        return out;
    }
    vParallelFor(h, threads, 8, [&](int y0, int y1) {
        std::vector<float> samples;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < colour; ++c) {
                    samples.clear();
                    // The pixel's own value keeps the list from being empty when no neighbour
                    // covers it.
                    samples.push_back(float(frame.at(x, y, c)));
                    for (std::size_t k = 0; k < neighbours.size(); ++k) {
                        const Point2 p = back[k].apply({double(x), double(y)});
                        // Written as a negated test so that a NaN coordinate is skipped too,
                        // before the casts to int.
                        if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= w - 1 && p.y <= h - 1))
                            continue;
                        const Image8& src = neighbours[k].image;
                        // On the last column x0 stays at w - 2 and fx becomes 1, so x1 is still
                        // inside; an image one pixel wide uses column 0 twice.
                        const int x0 = std::min(int(p.x), std::max(0, w - 2));
                        const int yy0 = std::min(int(p.y), std::max(0, h - 2));
                        const int x1 = std::min(x0 + 1, w - 1);
                        const int yy1 = std::min(yy0 + 1, h - 1);
                        const float fx = float(p.x - x0);
                        const float fy = float(p.y - yy0);
                        const float a = src.at(x0, yy0, c) + fx * (src.at(x1, yy0, c) - src.at(x0, yy0, c));
                        const float b = src.at(x0, yy1, c) + fx * (src.at(x1, yy1, c) - src.at(x0, yy1, c));
                        samples.push_back(a + fy * (b - a));
                    }
                    const std::size_t mid = samples.size() / 2;
                    std::nth_element(samples.begin(), samples.begin() + mid, samples.end());
                    float median = samples[mid];
                    // nth_element leaves nothing larger before mid, so the largest value there is
                    // the lower middle one. Samples 10, 12, 20, 90 give 20 and 12, hence 16.
                    if (samples.size() % 2 == 0) {
                        const float lower = *std::max_element(samples.begin(), samples.begin() + mid);
                        median = 0.5f * (median + lower);
                    }
                    out.at(x, y, c) = std::uint8_t(std::clamp(std::lround(median), 0L, 255L));
                }
    });
    return out;
}

} // namespace standin::imaging
