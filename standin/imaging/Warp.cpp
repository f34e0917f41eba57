#include "Warp.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace standin::imaging {

namespace {

// Bilinear sample of every channel into out (as float); returns the coverage, the share of
// the bilinear weight that falls on pixels of the image.
template <typename T> float fSampleAll(const Image<T>& image, double x, double y, Border border, float* out)
{
    const int ch = image.channels();
    const int w = image.width();
    const int h = image.height();
    for (int c = 0; c < ch; ++c)
        out[c] = 0.0f;
    float coverage = 1.0f;
    if (!(x >= 0.0 && y >= 0.0 && x <= double(w - 1) && y <= double(h - 1))) {
        // Partly or wholly outside: the weight inside, one axis at a time.
        auto inside = [](double v, int size) {
            if (v > -1.0 && v < 0.0)
                return float(v + 1.0);
            if (v > double(size - 1) && v < double(size))
                return float(double(size) - v);
            return (v >= 0.0 && v <= double(size - 1)) ? 1.0f : 0.0f;
        };
        coverage = inside(x, w) * inside(y, h);
        if (border == Border::Clamp) {
            x = std::clamp(x, 0.0, double(w - 1));
            y = std::clamp(y, 0.0, double(h - 1));
        } else if (coverage == 0.0f) {
            return 0.0f;
        }
    }
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int x0 = int(fx);
    const int y0 = int(fy);
    const float ax = float(x - fx);
    const float ay = float(y - fy);
    const float weights[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0.0f || xs[k] < 0 || ys[k] < 0 || xs[k] >= w || ys[k] >= h)
            continue;
        const T* p = image.row(ys[k]) + xs[k] * ch;
        for (int c = 0; c < ch; ++c)
            out[c] += weights[k] * float(p[c]);
    }
    return coverage;
}

template <typename T> T tStore(float v);
template <> float tStore<float>(float v)
{
    return v;
}
template <> std::uint8_t tStore<std::uint8_t>(float v)
{
    const float r = v + 0.5f;
    return r >= 255.0f ? 255 : (r > 0.0f ? std::uint8_t(r) : 0);
}

// Fills every destination pixel from sourcePosition(x, y, sx, sy), row by row.
template <typename T, typename Position>
Result<Image<T>> imgResample(const Image<T>& source, int width, int height, Border border, ImageF* pCoverage,
    int threads, const Position& sourcePosition)
{
    if (source.empty())
        return Failure {"the source image is empty"};
    Image<T> out(width, height, source.channels());
    if (out.empty())
        return Failure {"the destination size is not valid"};
    ImageF coverage;
    if (pCoverage)
        coverage = ImageF(width, height, 1);
    const int ch = source.channels();
    vParallelFor(height, threads, 8, [&](int begin, int end) {
        float values[4];
        for (int y = begin; y < end; ++y) {
            T* dst = out.row(y);
            float* cov = pCoverage ? coverage.row(y) : nullptr;
            for (int x = 0; x < width; ++x) {
                double sx = 0.0;
                double sy = 0.0;
                float covered = 0.0f;
                if (sourcePosition(x, y, sx, sy) && std::isfinite(sx) && std::isfinite(sy))
                    covered = fSampleAll(source, sx, sy, border, values);
                else
                    std::fill(values, values + ch, 0.0f);
                for (int c = 0; c < ch; ++c)
                    dst[x * ch + c] = tStore<T>(values[c]);
                if (cov)
                    cov[x] = covered;
            }
        }
    });
    if (pCoverage)
        *pCoverage = coverage;
    return out;
}

// The homography warp at pixel centres, fast: per destination row the source positions move
// along a line, so the pixels whose bilinear footprint can reach the source form one span,
// found from the row's coefficients; only that span is sampled. Pixels whose four neighbours
// all lie inside the source are blended with fixed weights (8-bit values: integer weights of
// 1/2048 pixel; floats: float weights), in loops of a fixed channel count the compiler
// unrolls; the rest go through the exact sampler. Rows are spread over the threads.
class FastHomographyWarp {
public:
    // b maps destination points to source points; side is the sign of w on the source's side
    // of the horizon. Destination pixel (x, y) of the output is point (originX + x, originY + y).
    FastHomographyWarp(const Homography& b, double side, Border border, int originX, int originY)
        : m_b(b)
        , m_dSide(side)
        , m_border(border)
        , m_iOriginX(originX)
        , m_iOriginY(originY)
    {
    }

    // Row y of the output into dst (zero-filled, width pixels of the source's channels).
    void vRowInto(const ImageF& source, float* dst, int width, int y) const
    {
        switch (source.channels()) {
        case 1:
            vRow<float, 1>(source, dst, width, nullptr, y);
            break;
        case 2:
            vRow<float, 2>(source, dst, width, nullptr, y);
            break;
        case 3:
            vRow<float, 3>(source, dst, width, nullptr, y);
            break;
        default:
            vRow<float, 4>(source, dst, width, nullptr, y);
            break;
        }
    }

    // Fills out (zero-filled, of the source's channels) and the coverage when given.
    template <typename T>
    void vRun(const Image<T>& source, const Image<T>& out, const ImageF* pCoverage, int threads) const
    {
        switch (source.channels()) {
        case 1:
            vRunChannels<T, 1>(source, out, pCoverage, threads);
            break;
        case 2:
            vRunChannels<T, 2>(source, out, pCoverage, threads);
            break;
        case 3:
            vRunChannels<T, 3>(source, out, pCoverage, threads);
            break;
        default:
            vRunChannels<T, 4>(source, out, pCoverage, threads);
            break;
        }
    }

private:
    static constexpr int kiBits = 11;
    static constexpr int kiOne = 1 << kiBits;
    // Pixels whose source positions are worked out together.
    static constexpr int kiBlock = 32;

    template <typename T, int CH>
    void vRunChannels(const Image<T>& source, const Image<T>& out, const ImageF* pCoverage, int threads) const
    {
        vParallelFor(out.height(), threads, 16, [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                vRow<T, CH>(source, out.row(y), out.width(), pCoverage ? pCoverage->row(y) : nullptr, y);
        });
    }

    // The destination columns [first, last) that can take anything from the source on row y:
    // every condition (w on the source's side; for a zero border, the position within one
    // pixel of the source) is linear in x along the row. A pixel's margin on each side
    // absorbs rounding.
    void vSpan(int width, double wa, double xa, double ya, int sw, int sh, int& first, int& last) const
    {
        double lo = -1e9;
        double hi = 1e9;
        bool empty = false;
        const auto keep = [&](double a, double k) {
            // a + k x > 0
            a *= m_dSide;
            k *= m_dSide;
            if (k > 0.0)
                lo = std::max(lo, -a / k);
            else if (k < 0.0)
                hi = std::min(hi, -a / k);
            else if (!(a > 0.0))
                empty = true;
        };
        const double wk = m_b(2, 0);
        keep(wa, wk);
        if (m_border == Border::Zero) {
            keep(xa + wa, m_b(0, 0) + wk);
            keep(double(sw) * wa - xa, double(sw) * wk - m_b(0, 0));
            keep(ya + wa, m_b(1, 0) + wk);
            keep(double(sh) * wa - ya, double(sh) * wk - m_b(1, 0));
        }
        if (empty || !(lo <= hi)) {
            first = last = 0;
            return;
        }
        first = int(std::clamp(std::floor(lo) - 1.0, 0.0, double(width)));
        last = int(std::clamp(std::ceil(hi) + 2.0, 0.0, double(width)));
    }

    template <typename T, int CH> void vRow(const Image<T>& source, T* dst, int width, float* cov, int y) const
    {
        const int sw = source.width();
        const int sh = source.height();
        const double px0 = m_iOriginX;
        const double py = m_iOriginY + y;
        const double wa = m_b(2, 0) * px0 + m_b(2, 1) * py + m_b(2, 2);
        const double xa = m_b(0, 0) * px0 + m_b(0, 1) * py + m_b(0, 2);
        const double ya = m_b(1, 0) * px0 + m_b(1, 1) * py + m_b(1, 2);
        int first = 0;
        int last = 0;
        vSpan(width, wa, xa, ya, sw, sh, first, last);
        const double maxX = double(sw - 1);
        const double maxY = double(sh - 1);
        const std::ptrdiff_t stride = source.stride();
        const double side = m_dSide;
        const double wk = m_b(2, 0);
        const double xk = m_b(0, 0);
        const double yk = m_b(1, 0);
        // The source positions of a block of pixels first, in a loop of a fixed count the
        // compiler vectorises (the two divisions a pixel are most of a pixel's time); the
        // same operations as one pixel at a time, so the same values.
        alignas(16) double ws[kiBlock];
        alignas(16) double sxs[kiBlock];
        alignas(16) double sys[kiBlock];
        for (int x0 = first; x0 < last; x0 += kiBlock) {
            const double base = double(x0);
            for (int i = 0; i < kiBlock; ++i) {
                const double xd = base + double(i);
                const double w = wa + wk * xd;
                ws[i] = w;
                sxs[i] = (xa + xk * xd) / w;
                sys[i] = (ya + yk * xd) / w;
            }
            const int n = std::min(kiBlock, last - x0);
            if constexpr (std::is_same_v<T, float>) {
                vFloatBlock<CH>(source, stride, ws, sxs, sys, n, dst + std::ptrdiff_t(x0) * CH, cov ? cov + x0 : nullptr);
            } else {
                for (int i = 0; i < n; ++i) {
                    if (!(ws[i] * side > 0.0))
                        continue;
                    const double sx = sxs[i];
                    const double sy = sys[i];
                    T* d = dst + std::ptrdiff_t(x0 + i) * CH;
                    if (sx >= 0.0 && sy >= 0.0 && sx < maxX && sy < maxY) {
                        vInterior<CH>(source, stride, sx, sy, d);
                        if (cov)
                            cov[x0 + i] = 1.0f;
                        continue;
                    }
                    vEdge<T, CH>(source, sx, sy, d, cov ? cov + x0 + i : nullptr);
                }
            }
        }
    }

    // A pixel not wholly inside the source, on its side of the horizon: the exact sampler.
    template <typename T, int CH>
    void vEdge(const Image<T>& source, double sx, double sy, T* d, float* cov) const
    {
        if (!std::isfinite(sx) || !std::isfinite(sy))
            return;
        float values[4];
        const float covered = fSampleAll(source, sx, sy, m_border, values);
        for (int c = 0; c < CH; ++c)
            d[c] = tStore<T>(values[c]);
        if (cov)
            *cov = covered;
    }

    // The float pixels of a block from their source positions, as vInterior and vEdge make
    // them one at a time: the cells and weights of the whole block first (vectorised), then
    // each pixel's blend with its loads ahead of its stores, so that nothing is checked for
    // overlap between the source and the row.
    template <int CH>
    void vFloatBlock(const ImageF& source, std::ptrdiff_t stride, const double* ws, const double* sxs,
        const double* sys, int n, float* dst, float* cov) const
    {
        const double side = m_dSide;
        const double maxX = double(source.width() - 1);
        const double maxY = double(source.height() - 1);
        // Three loops the compiler vectorises, each of one width of values: which pixels are
        // wholly inside, their positions (any cell in range for the others: their weights go
        // unused), then their cells and weights.
        alignas(16) double inside[kiBlock];
        alignas(16) double cxs[kiBlock];
        alignas(16) double cys[kiBlock];
        for (int i = 0; i < kiBlock; ++i) {
            const double sx = sxs[i];
            const double sy = sys[i];
            // & rather than &&: no branch.
            const bool in = (ws[i] * side > 0.0) & (sx >= 0.0) & (sy >= 0.0) & (sx < maxX) & (sy < maxY);
            inside[i] = in ? 1.0 : 0.0;
            cxs[i] = in ? sx : 0.0;
            cys[i] = in ? sy : 0.0;
        }
        alignas(16) int ixs[kiBlock];
        alignas(16) int iys[kiBlock];
        alignas(16) float w00s[kiBlock];
        alignas(16) float w01s[kiBlock];
        alignas(16) float w10s[kiBlock];
        alignas(16) float w11s[kiBlock];
        for (int i = 0; i < kiBlock; ++i) {
            const int ix = int(cxs[i]);
            const int iy = int(cys[i]);
            const float ax = float(cxs[i] - ix);
            const float ay = float(cys[i] - iy);
            ixs[i] = ix;
            iys[i] = iy;
            w00s[i] = (1 - ax) * (1 - ay);
            w01s[i] = ax * (1 - ay);
            w10s[i] = (1 - ax) * ay;
            w11s[i] = ax * ay;
        }
        const float* data = source.data();
        for (int i = 0; i < n; ++i) {
            float* d = dst + std::ptrdiff_t(i) * CH;
            if (inside[i] == 0.0) {
                if (ws[i] * side > 0.0)
                    vEdge<float, CH>(source, sxs[i], sys[i], d, cov ? cov + i : nullptr);
                continue;
            }
            const float* p = data + std::ptrdiff_t(iys[i]) * stride + std::ptrdiff_t(ixs[i]) * CH;
            const float* q = p + stride;
            const float w00 = w00s[i];
            const float w01 = w01s[i];
            const float w10 = w10s[i];
            const float w11 = w11s[i];
            float v[CH];
            for (int c = 0; c < CH; ++c)
                v[c] = w00 * p[c] + w01 * p[CH + c] + w10 * q[c] + w11 * q[CH + c];
            for (int c = 0; c < CH; ++c)
                d[c] = v[c];
            if (cov)
                cov[i] = 1.0f;
        }
    }

    // All four neighbours inside: 0 <= sx < width - 1, 0 <= sy < height - 1.
    template <int CH>
    static void vInterior(const Image8& source, std::ptrdiff_t stride, double sx, double sy, std::uint8_t* d)
    {
        const int qx = int(sx * kiOne + 0.5);
        const int qy = int(sy * kiOne + 0.5);
        const int ix = std::min(qx >> kiBits, source.width() - 2);
        const int iy = std::min(qy >> kiBits, source.height() - 2);
        const std::uint32_t ax = std::uint32_t(qx - (ix << kiBits));
        const std::uint32_t ay = std::uint32_t(qy - (iy << kiBits));
        const std::uint32_t w00 = (kiOne - ax) * (kiOne - ay);
        const std::uint32_t w01 = ax * (kiOne - ay);
        const std::uint32_t w10 = (kiOne - ax) * ay;
        const std::uint32_t w11 = ax * ay;
        const std::uint8_t* p = source.data() + std::ptrdiff_t(iy) * stride + std::ptrdiff_t(ix) * CH;
        const std::uint8_t* q = p + stride;
        for (int c = 0; c < CH; ++c) {
            const std::uint32_t v = w00 * p[c] + w01 * p[CH + c] + w10 * q[c] + w11 * q[CH + c];
            d[c] = std::uint8_t((v + (1u << (2 * kiBits - 1))) >> (2 * kiBits));
        }
    }

    Homography m_b;
    double m_dSide;
    Border m_border;
    int m_iOriginX;
    int m_iOriginY;
};

template <typename T>
Result<Image<T>> imgRemapOf(const Image<T>& source, const ImageF& map, Border border, ImageF* pCoverage, int threads)
{
    if (map.channels() != 2 || map.empty())
        return Failure {"the map is not a two-channel image"};
    return imgResample(
        source, map.width(), map.height(), border, pCoverage, threads, [&](int x, int y, double& sx, double& sy) {
            const float* p = map.row(y) + 2 * x;
            sx = p[0];
            sy = p[1];
            return true;
        });
}

template <typename T>
Result<Image<T>> imgWarpHomographyOf(
    const Image<T>& source, const Homography& h, int width, int height, Border border, ImageF* pCoverage, int threads)
{
    const Result<Homography> back = homInverse(h);
    if (!back)
        return Failure {back.error()};
    const Homography& b = *back;
    // The side of the horizon the source lies on: the sign of w at the image of its centre.
    // Destination points on the horizon or beyond it have no source.
    const Point2 centre = h.apply({0.5 * (source.width() - 1), 0.5 * (source.height() - 1)});
    const double side = b(2, 0) * centre.x + b(2, 1) * centre.y + b(2, 2) < 0.0 ? -1.0 : 1.0;
    if (source.empty())
        return Failure {"the source image is empty"};
    Image<T> out(width, height, source.channels());
    if (out.empty())
        return Failure {"the destination size is not valid"};
    ImageF coverage;
    if (pCoverage)
        coverage = ImageF(width, height, 1);
    FastHomographyWarp(b, side, border, 0, 0).vRun(source, out, pCoverage ? &coverage : nullptr, threads);
    if (pCoverage)
        *pCoverage = coverage;
    return out;
}

// The side of the horizon the source lies on: the sign of w at the image of its centre.
// Destination points on the horizon or beyond it have no source.
template <typename T> double dSourceSide(const Image<T>& source, const Homography& h, const Homography& b)
{
    const Point2 centre = h.apply({0.5 * (source.width() - 1), 0.5 * (source.height() - 1)});
    return b(2, 0) * centre.x + b(2, 1) * centre.y + b(2, 2) < 0.0 ? -1.0 : 1.0;
}

} // namespace

Result<HomographyRows> HomographyRows::make(const ImageF& source, const Homography& h, int width, int height)
{
    const Result<Homography> back = homInverse(h);
    if (!back)
        return Failure {back.error()};
    if (source.empty())
        return Failure {"the source image is empty"};
    if (width <= 0 || height <= 0)
        return Failure {"the destination size is not valid"};
    HomographyRows rows;
    rows.m_source = source;
    rows.m_back = *back;
    rows.m_dSide = dSourceSide(source, h, *back);
    rows.m_iWidth = width;
    rows.m_iHeight = height;
    return rows;
}

void HomographyRows::row(int y, float* dst) const
{
    std::fill(dst, dst + std::size_t(m_iWidth) * std::size_t(m_source.channels()), 0.0f);
    FastHomographyWarp(m_back, m_dSide, Border::Zero, 0, 0).vRowInto(m_source, dst, m_iWidth, y);
}

float fSampleBilinear(const ImageF& image, double x, double y, int channel, Border border)
{
    if (image.empty() || channel < 0 || channel >= image.channels())
        return 0.0f;
    float values[4];
    fSampleAll(image, x, y, border, values);
    return values[channel];
}

ImageF imgBuildMap(int width, int height, const PixelMapping& mapping, int threads)
{
    ImageF map(width, height, 2);
    vParallelFor(map.height(), threads, 8, [&](int begin, int end) {
        const float none = std::numeric_limits<float>::quiet_NaN();
        for (int y = begin; y < end; ++y) {
            float* p = map.row(y);
            for (int x = 0; x < width; ++x) {
                double sx = 0.0;
                double sy = 0.0;
                const bool found = mapping(x, y, sx, sy);
                p[2 * x] = found ? float(sx) : none;
                p[2 * x + 1] = found ? float(sy) : none;
            }
        }
    });
    return map;
}

Result<ImageF> imgRemap(const ImageF& source, const ImageF& map, Border border, ImageF* pCoverage, int threads)
{
    return imgRemapOf(source, map, border, pCoverage, threads);
}

Result<Image8> imgRemap(const Image8& source, const ImageF& map, Border border, ImageF* pCoverage, int threads)
{
    return imgRemapOf(source, map, border, pCoverage, threads);
}

Result<ImageF> imgWarp(const ImageF& source, const PixelMapping& mapping, int width, int height, Border border,
    ImageF* pCoverage, int threads)
{
    return imgResample(source, width, height, border, pCoverage, threads,
        [&](int x, int y, double& sx, double& sy) { return mapping(x, y, sx, sy); });
}

Result<Image8> imgWarp(const Image8& source, const PixelMapping& mapping, int width, int height, Border border,
    ImageF* pCoverage, int threads)
{
    return imgResample(source, width, height, border, pCoverage, threads,
        [&](int x, int y, double& sx, double& sy) { return mapping(x, y, sx, sy); });
}

Result<ImageF> imgWarpHomography(
    const ImageF& source, const Homography& h, int width, int height, Border border, ImageF* pCoverage, int threads)
{
    return imgWarpHomographyOf(source, h, width, height, border, pCoverage, threads);
}

Result<Image8> imgWarpHomography(
    const Image8& source, const Homography& h, int width, int height, Border border, ImageF* pCoverage, int threads)
{
    return imgWarpHomographyOf(source, h, width, height, border, pCoverage, threads);
}

Result<ImageF> imgWarpHomographyArea(
    const ImageF& source, const Homography& h, const Rect& area, int supersampling, Border border, int threads)
{
    if (source.empty())
        return Failure {"the source image is empty"};
    const Result<Homography> back = homInverse(h);
    if (!back)
        return Failure {back.error()};
    ImageF out(area.width, area.height, source.channels());
    if (out.empty())
        return Failure {"the destination area is not valid"};
    const Homography& b = *back;
    const Point2 centre = h.apply({0.5 * (source.width() - 1), 0.5 * (source.height() - 1)});
    const double side = b(2, 0) * centre.x + b(2, 1) * centre.y + b(2, 2) < 0.0 ? -1.0 : 1.0;
    const int s = std::clamp(supersampling, 1, 8);
    // One sample at each pixel's centre, where nothing outside the source counts: the fast warp.
    if (s == 1 && border == Border::Zero) {
        FastHomographyWarp(b, side, border, area.x, area.y).vRun(source, out, nullptr, threads);
        return out;
    }
    const int ch = source.channels();
    const float share = 1.0f / float(s * s);
    vParallelFor(area.height, threads, 8, [&](int begin, int end) {
        float values[4];
        float sum[4];
        for (int y = begin; y < end; ++y) {
            float* dst = out.row(y);
            for (int x = 0; x < area.width; ++x) {
                std::fill(sum, sum + ch, 0.0f);
                for (int j = 0; j < s; ++j) {
                    const double py = area.y + y - 0.5 + (j + 0.5) / s;
                    for (int i = 0; i < s; ++i) {
                        const double px = area.x + x - 0.5 + (i + 0.5) / s;
                        const double w = b(2, 0) * px + b(2, 1) * py + b(2, 2);
                        if (!(w * side > 0.0))
                            continue;
                        const double sx = (b(0, 0) * px + b(0, 1) * py + b(0, 2)) / w;
                        const double sy = (b(1, 0) * px + b(1, 1) * py + b(1, 2)) / w;
                        if (!std::isfinite(sx) || !std::isfinite(sy) || fSampleAll(source, sx, sy, border, values) == 0.0f)
                            continue;
                        for (int c = 0; c < ch; ++c)
                            sum[c] += values[c];
                    }
                }
                for (int c = 0; c < ch; ++c)
                    dst[x * ch + c] = sum[c] * share;
            }
        }
    });
    return out;
}

} // namespace standin::imaging
