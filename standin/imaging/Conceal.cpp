/*
 * Repaints the pixels of a frame that lie inside a polygon, for 8-bit and float frames through one
 * template. The result starts as a clone of the frame; a float copy of the area round the polygon
 * passes through blur, cell means and noise in turn, and only the colour channels of its inside
 * pixels are written back, so alpha survives. Basalt cells and noise are drawn from hashes of
 * whole-frame coordinates, so the same input gives the same picture.
 */
#include "Conceal.h"

#include "Composite.h"
#include "Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <type_traits>

namespace standin::imaging {

namespace {

// Hashes three numbers into 32 mixed bits. Unsigned arithmetic wraps, so negative cell indices
// cast to unsigned are valid input, and equal arguments give equal results.
std::uint32_t uiMix(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    std::uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu ^ (c + 0x165667b1u) * 0xc2b2ae35u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

double dUnit(std::uint32_t h)
{
    return (h & 0xffffffu) / double(0x1000000);
}

// The cell of a pixel: its square, or for basalt the nearest of the jittered centres of the
// squares around it.
std::pair<int, int> pairCell(int x, int y, int box, Pixellation kind)
{
    const int cx = int(std::floor(double(x) / box));
    const int cy = int(std::floor(double(y) / box));
    if (kind == Pixellation::Square)
        return {cx, cy};
    double best = 1e300;
    std::pair<int, int> cell {cx, cy};
    for (int j = cy - 1; j <= cy + 1; ++j)
        for (int i = cx - 1; i <= cx + 1; ++i) {
            const std::uint32_t h = uiMix(std::uint32_t(i), std::uint32_t(j), 0x5eedu);
            // Each centre keeps to 0.15..0.85 of its square: with a box of 9, square 0 has its
            // centre between 1.35 and 7.65 pixels.
            const double px = (i + 0.15 + 0.7 * dUnit(h)) * box;
            const double py = (j + 0.15 + 0.7 * dUnit(h >> 8 ^ 0x2545f491u)) * box;
            const double d = (px - x) * (px - x) + (py - y) * (py - y);
            if (d < best) {
                best = d;
                cell = {i, j};
            }
        }
    return cell;
}

ImageF imgCcFloat(const Image8& image)
{
    return imgToFloat(image);
}

ImageF imgCcFloat(const ImageF& image)
{
    // A copy, because the later steps write into these values and a view shares its pixels with
    // the frame.
    return image.clone();
}

// 8-bit frames are BGRA rows, deep ones RGB(A); deep values are kept beyond 0..1.
template <typename T>
Result<Image<T>> imgCcConceal(
    const Image<T>& frame, const std::vector<Point2>& region, const ConcealOptions& options, int threads)
{
    constexpr bool deep = std::is_same_v<T, float>;
    if (frame.empty())
        return Failure {"the frame to conceal in is empty"};
    Image<T> out = frame.clone();
    if (region.size() < 3)
        return out;
    double left = region[0].x, right = left, top = region[0].y, bottom = top;
    for (const Point2& p : region) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // The blur needs real neighbours beyond the polygon, out to three standard deviations: size 4
    // gives a margin of 13 pixels.
    const int margin = options.bSmooth ? int(std::ceil(3.0 * std::max(0.0, options.dSmoothSize))) + 1 : 1;
    const Rect area = Rect {int(std::floor(left)) - margin, int(std::floor(top)) - margin,
        int(std::ceil(right) - std::floor(left)) + 1 + 2 * margin,
        int(std::ceil(bottom) - std::floor(top)) + 1 + 2 * margin}
                          .intersected(frame.rect());
    if (area.empty())
        return out;
    const int w = area.width;
    const int h = area.height;
    const int channels = frame.channels();
    const int colourChannels = channels == 2 || channels == 4 ? channels - 1 : channels;
    std::vector<Point2> shifted;
    for (const Point2& p : region)
        shifted.push_back({p.x - area.x, p.y - area.y});
    // One sample per pixel makes this matte 0 or 1, so the 0.5 tests below leave no pixel half
    // treated.
    const ImageF inside = imgRasterisePolygon(shifted, w, h, 1);
    ImageF values = imgCcFloat(frame.view(area));

    if (options.bSmooth && options.dSmoothSize > 0.0)
        values = imgGaussianBlur(values, options.dSmoothSize, threads);

    if (options.ePixellation != Pixellation::None) {
        const int box = std::max(1, options.iBoxSize);
        struct Sum {
            double v[4] = {0, 0, 0, 0};
            int n = 0;
        };
        // Two passes, because a mean is known only once its whole cell has been summed. The first
        // notes each pixel's cell, so the second needs no new search and finds only keys with n of
        // at least 1.
        std::map<std::pair<int, int>, Sum> cells;
        ImageF cellOf(w, h, 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (inside.at(x, y) < 0.5f)
                    continue;
                // Frame coordinates, not those of the area, keep the cells in place when the
                // polygon moves: with a box of 9, column 20 is in square 2, columns 18 to 26.
                const std::pair<int, int> cell = pairCell(x + area.x, y + area.y, box, options.ePixellation);
                cellOf.at(x, y, 0) = float(cell.first);
                cellOf.at(x, y, 1) = float(cell.second);
                Sum& sum = cells[cell];
                for (int c = 0; c < colourChannels; ++c)
                    sum.v[c] += values.at(x, y, c);
                ++sum.n;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (inside.at(x, y) < 0.5f)
                    continue;
                const Sum& sum = cells[{int(cellOf.at(x, y, 0)), int(cellOf.at(x, y, 1))}];
                for (int c = 0; c < colourChannels; ++c)
                    values.at(x, y, c) = float(sum.v[c] / sum.n);
            }
    }

    if (options.bNoise && options.dNoiseLevel > 0.0) {
        const double sigma = 0.1 * std::clamp(options.dNoiseLevel, 0.0, 5.0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (inside.at(x, y) < 0.5f)
                    continue;
                for (int c = 0; c < colourChannels; ++c) {
                    // Box-Muller from two hashed uniforms of the pixel, channel and seed.
                    const std::uint32_t a = uiMix(
                        std::uint32_t(x + area.x), std::uint32_t(y + area.y), options.uiSeed * 4u + std::uint32_t(c));
                    // Zero is kept out because its logarithm is infinite; the floor of 1e-9 bounds
                    // the noise at about 6.4 sigma.
                    const double u1 = std::max(1e-9, dUnit(a));
                    const double u2 = dUnit(uiMix(a, 0x68e31da4u, options.uiSeed));
                    values.at(x, y, c) += float(sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2));
                }
            }
    }

    // The colour in the frame's channel order: BGRA rows hold blue first.
    float colour[3] = {options.afColour[2], options.afColour[1], options.afColour[0]};
    if constexpr (deep)
        std::copy(options.afColour, options.afColour + 3, colour);
    // Grey frames get the colour's luminance, taken from afColour since the order in colour
    // depends on the frame's type: pure red gives 0.2126.
    if (colourChannels == 1)
        colour[0] = 0.2126f * options.afColour[0] + 0.7152f * options.afColour[1] + 0.0722f * options.afColour[2];
    const float opacity = std::clamp(options.fOpacity, 0.0f, 1.0f);
    // A view shares pixels with out, so writing to target fills the result.
    const Image<T> target = out.view(area);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (inside.at(x, y) < 0.5f)
                continue;
            for (int c = 0; c < colourChannels; ++c) {
                float v = values.at(x, y, c);
                if (options.bColour)
                    v += opacity * (colour[c] - v);
                // Deep values go out unclamped. 8-bit ones are rounded, then clamped while still
                // long, as noise can push them past the range: 1.2 becomes 306, then 255.
                if constexpr (deep)
                    target.at(x, y, c) = v;
                else
                    target.at(x, y, c) = std::uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
            }
        }
    return out;
}

} // namespace

Result<Image8> imgConcealRegion(
    const Image8& frame, const std::vector<Point2>& region, const ConcealOptions& options, int threads)
{
    return imgCcConceal(frame, region, options, threads);
}

Result<ImageF> imgConcealRegion(
    const ImageF& frame, const std::vector<Point2>& region, const ConcealOptions& options, int threads)
{
    return imgCcConceal(frame, region, options, threads);
}

} // namespace standin::imaging
