// Sampling for the aligner: box sums and masks over a level's grid, the cubic B-spline, a
// level's samples read from a frame, and the coarsest level's search.

#include "AlignPrivate.h"

namespace standin::imaging {

namespace aligndetail {

// Sums over (2 radius + 1) squares of a width x height grid, in place (zero outside). The
// running sums are doubles: in floats, large values leaving the window would leave a
// remainder below zero behind them.
void vBoxSum(std::vector<float>& grid, std::vector<float>& scratch, int width, int height, int radius, WorkerPool& pool)
{
    scratch.resize(grid.size());
    // Rows, each a running sum along it.
    vParallelFor(
        height, 0, 32,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const float* row = grid.data() + std::size_t(y) * std::size_t(width);
                float* out = scratch.data() + std::size_t(y) * std::size_t(width);
                double sum = 0.0;
                for (int x = 0; x < std::min(radius, width); ++x)
                    sum += row[x];
                for (int x = 0; x < width; ++x) {
                    if (x + radius < width)
                        sum += row[x + radius];
                    out[x] = float(std::max(sum, 0.0));
                    if (x - radius >= 0)
                        sum -= row[x - radius];
                }
            }
        },
        &pool);
    // Columns: a running sum of whole rows, in strips of columns.
    vParallelFor(
        width, 0, 64,
        [&](int begin, int end) {
            std::vector<double> sums(std::size_t(end - begin), 0.0);
            auto at = [&](int y) { return scratch.data() + std::size_t(y) * std::size_t(width) + std::size_t(begin); };
            for (int y = 0; y < std::min(radius, height); ++y)
                for (int x = 0; x < end - begin; ++x)
                    sums[std::size_t(x)] += at(y)[x];
            for (int y = 0; y < height; ++y) {
                if (y + radius < height) {
                    const float* add = at(y + radius);
                    for (int x = 0; x < end - begin; ++x)
                        sums[std::size_t(x)] += add[x];
                }
                float* row = grid.data() + std::size_t(y) * std::size_t(width) + std::size_t(begin);
                for (int x = 0; x < end - begin; ++x)
                    row[x] = float(std::max(sums[std::size_t(x)], 0.0));
                if (y - radius >= 0) {
                    const float* sub = at(y - radius);
                    for (int x = 0; x < end - begin; ++x)
                        sums[std::size_t(x)] -= sub[x];
                }
            }
        },
        &pool);
}

// The cells within `radius` cells (a square) of one marked in `mask`, into `out`; `grid`
// and `scratch` are work space.
void vGrowMask(const std::vector<std::uint8_t>& mask, int width, int height, int radius, std::vector<float>& grid,
    std::vector<float>& scratch, WorkerPool& pool, std::vector<std::uint8_t>& out)
{
    grid.assign(mask.begin(), mask.end());
    vBoxSum(grid, scratch, width, height, radius, pool);
    out.resize(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
        out[i] = grid[i] > 0.5f ? 1 : 0;
}

// Whether `mask` lies along the outline of the samples (cells with kFitSample in `state`) all
// round: over half of the outline cells in each of eight sectors around their centre.
bool bAllRound(const std::vector<std::uint8_t>& state, const std::vector<std::uint8_t>& mask, int width, int height)
{
    double cx = 0.0;
    double cy = 0.0;
    int inside = 0;
    for (std::size_t i = 0; i < state.size(); ++i)
        if (state[i] & kFitSample) {
            cx += double(i % std::size_t(width));
            cy += double(i / std::size_t(width));
            ++inside;
        }
    if (inside == 0)
        return false;
    cx /= inside;
    cy /= inside;
    constexpr int kSectors = 8;
    std::array<int, kSectors> outline {};
    std::array<int, kSectors> masked {};
    auto sample = [&](std::size_t i) { return (state[i] & kFitSample) != 0; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!sample(i))
                continue;
            if (x > 0 && y > 0 && x < width - 1 && y < height - 1 && sample(i - 1) && sample(i + 1)
                && sample(i - std::size_t(width)) && sample(i + std::size_t(width)))
                continue;
            const double angle = std::atan2(y - cy, x - cx);
            const std::size_t sector
                = std::size_t(std::clamp(int((angle + M_PI) / (2.0 * M_PI) * kSectors), 0, kSectors - 1));
            ++outline[sector];
            masked[sector] += mask[i] ? 1 : 0;
        }
    for (int k = 0; k < kSectors; ++k)
        if (outline[std::size_t(k)] == 0 || masked[std::size_t(k)] < 0.5 * outline[std::size_t(k)])
            return false;
    return true;
}

// The weights with those of samples within `radius` grid cells of the region's outline set to
// 0; unchanged when under a quarter of the samples lie further in.
std::vector<float> vecAwayFromOutline(const Level& level, const std::vector<float>& weights, int radius,
    std::vector<float>& scratch, WorkerPool& pool)
{
    const int width = level.iGridWidth;
    const int height = level.iGridHeight;
    std::vector<float> grid(std::size_t(width) * std::size_t(height), 0.0f);
    for (int index : level.vecIndex)
        grid[std::size_t(index)] = 1.0f;
    vBoxSum(grid, scratch, width, height, radius, pool);
    const float whole = float((2 * radius + 1) * (2 * radius + 1)) - 0.5f;
    std::vector<float> away = weights;
    int inside = 0;
    for (int k = 0; k < level.samples(); ++k) {
        if (grid[std::size_t(level.vecIndex[std::size_t(k)])] < whole)
            away[std::size_t(k)] = 0.0f;
        else
            ++inside;
    }
    return 4 * inside >= level.samples() ? away : weights;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define STANDIN_ALIGN_AVX2 1
// vSplineWeights in eight lanes, operation for operation.
__attribute__((target("avx2"))) inline void vSplineWeights8(__m256 t, __m256* w)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 s = _mm256_sub_ps(one, t);
    const __m256 t2 = _mm256_mul_ps(t, t);
    const __m256 t3 = _mm256_mul_ps(t2, t);
    w[0] = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(s, s), s), sixth);
    w[1] = _mm256_mul_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), t3),
                                           _mm256_mul_ps(_mm256_set1_ps(6.0f), t2)),
                             _mm256_set1_ps(4.0f)),
        sixth);
    w[2] = _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-3.0f), t3),
                                        _mm256_mul_ps(_mm256_set1_ps(3.0f), t2)),
                          _mm256_mul_ps(_mm256_set1_ps(3.0f), t)),
            one),
        sixth);
    w[3] = _mm256_mul_ps(t3, sixth);
}

// The batch's samples eight at a time into out; the rest one at a time.
__attribute__((target("avx2"))) void vCubicBatchAvx2(
    const float* base, std::ptrdiff_t stride, const CubicBatch& batch, float* out)
{
    const int n = batch.iCount;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256 wx[4];
        __m256 wy[4];
        vSplineWeights8(_mm256_loadu_ps(batch.vecFx.data() + k), wx);
        vSplineWeights8(_mm256_loadu_ps(batch.vecFy.data() + k), wy);
        __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.vecOffset.data() + k));
        const __m256i rowStep = _mm256_set1_epi32(int(stride));
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < 4; ++j) {
            const __m256 r0 = _mm256_i32gather_ps(base, offset, 4);
            const __m256 r1 = _mm256_i32gather_ps(base + 1, offset, 4);
            const __m256 r2 = _mm256_i32gather_ps(base + 2, offset, 4);
            const __m256 r3 = _mm256_i32gather_ps(base + 3, offset, 4);
            __m256 inner = _mm256_mul_ps(wx[0], r0);
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[1], r1));
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[2], r2));
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[3], r3));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(wy[j], inner));
            offset = _mm256_add_epi32(offset, rowStep);
        }
        alignas(32) float values[8];
        _mm256_store_ps(values, sum);
        for (int i = 0; i < 8; ++i)
            out[batch.vecAt[std::size_t(k + i)]] = values[i];
    }
    for (; k < n; ++k)
        out[batch.vecAt[std::size_t(k)]]
            = fCubicAt(base, stride, batch.vecOffset[std::size_t(k)], batch.vecFx[std::size_t(k)], batch.vecFy[std::size_t(k)]);
}

bool bHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void vCubicBatch(const float* base, std::ptrdiff_t stride, const CubicBatch& batch, float* out)
{
#ifdef STANDIN_ALIGN_AVX2
    if (bHasAvx2()) {
        vCubicBatchAvx2(base, stride, batch, out);
        return;
    }
#endif
    for (std::size_t k = 0; k < std::size_t(batch.iCount); ++k)
        out[batch.vecAt[k]] = fCubicAt(base, stride, batch.vecOffset[k], batch.vecFx[k], batch.vecFy[k]);
}

// out[gx] for gx in [start, stop) of grid row gy under q (grid to crop pixels).
void vWarpRow(const WarpSource& source, const Homography& q, int gy, int start, int stop, float* out, CubicBatch& batch)
{
    const ImageF& image = *source.pImage;
    const ImageF& spline = *source.pSpline;
    const int w = image.width();
    const int h = image.height();
    const double maxX = double(w - 1);
    const double maxY = double(h - 1);
    // Bilinear sampling smooths by an amount that changes with the sub-pixel phase, which
    // pulls the finest level's answer by thousandths of a pixel; cubic sampling there does not.
    const bool cubic = !spline.empty();
    const int splineX = source.iSplineX;
    const int splineY = source.iSplineY;
    const int splineRight = splineX + spline.width();
    const int splineBottom = splineY + spline.height();
    const std::size_t most = std::size_t(std::max(0, stop - start));
    batch.vecOffset.resize(most);
    batch.vecFx.resize(most);
    batch.vecFy.resize(most);
    batch.vecAt.resize(most);
    int* offset = batch.vecOffset.data();
    float* fxs = batch.vecFx.data();
    float* fys = batch.vecFy.data();
    int* at = batch.vecAt.data();
    int count = 0;
    double nx = q(0, 0) * start + q(0, 1) * gy + q(0, 2);
    double ny = q(1, 0) * start + q(1, 1) * gy + q(1, 2);
    double nw = q(2, 0) * start + q(2, 1) * gy + q(2, 2);
    for (int gx = start; gx < stop; ++gx, nx += q(0, 0), ny += q(1, 0), nw += q(2, 0)) {
        out[gx] = kNone;
        if (!(nw > 0.0))
            continue;
        const double x = nx / nw;
        const double y = ny / nw;
        if (!(x >= 0.0 && y >= 0.0 && x <= maxX && y <= maxY))
            continue;
        const int ix = std::min(int(x), w - 2);
        const int iy = std::min(int(y), h - 2);
        const float fx = float(x - ix);
        const float fy = float(y - iy);
        if (cubic && ix - 1 >= splineX && iy - 1 >= splineY && ix + 2 < splineRight && iy + 2 < splineBottom) {
            offset[count] = int((iy - 1 - splineY) * spline.stride() + (ix - 1 - splineX));
            fxs[count] = fx;
            fys[count] = fy;
            at[count++] = gx;
            continue;
        }
        const float* r0 = image.row(iy) + ix;
        const float* r1 = image.row(iy + 1) + ix;
        const float top = r0[0] + fx * (r0[1] - r0[0]);
        const float bottom = r1[0] + fx * (r1[1] - r1[0]);
        out[gx] = top + fy * (bottom - top);
    }
    batch.iCount = count;
    if (count > 0)
        vCubicBatch(spline.row(0), spline.stride(), batch, out);
}

// Cubic B-spline coefficients of an image (mirror boundaries), into out (its pixels used
// again when it has the size): with them the spline passes through every pixel. Rows each
// on their own, then columns in strips, a strip's rows at a time.
void vSplineCoefficients(const ImageF& image, ImageF& out, WorkerPool& pool)
{
    const int w = image.width();
    const int h = image.height();
    if (image.empty()) {
        out = ImageF();
        return;
    }
    if (out.width() != w || out.height() != h || out.channels() != 1)
        out = ImageF(w, h, 1);
    const float z = float(std::sqrt(3.0) - 2.0);
    const float gain = float((1.0 - z) * (1.0 - 1.0 / z));
    const float edge = z / (z * z - 1.0f);
    // The causal start is the mirrored sum, cut where z^k is below 1e-8.
    const int horizon = 14;
    vParallelFor(
        h, 0, 16,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                float* c = out.row(y);
                std::copy(image.row(y), image.row(y) + w, c);
                if (w < 2)
                    continue;
                float sum = 0.0f;
                float zk = 1.0f;
                for (int k = 0; k < std::min(w, horizon); ++k, zk *= z)
                    sum += zk * c[k];
                c[0] = gain * sum;
                for (int k = 1; k < w; ++k)
                    c[k] = gain * c[k] + z * c[k - 1];
                c[w - 1] = edge * (z * c[w - 2] + c[w - 1]);
                for (int k = w - 2; k >= 0; --k)
                    c[k] = z * (c[k + 1] - c[k]);
            }
        },
        &pool);
    if (h < 2)
        return;
    vParallelFor(
        w, 0, 64,
        [&](int from, int to) {
            {
                float* first = out.row(0);
                std::vector<float> sum(first + from, first + to);
                float zk = z;
                for (int k = 1; k < std::min(h, horizon); ++k, zk *= z) {
                    const float* r = out.row(k);
                    for (int x = from; x < to; ++x)
                        sum[std::size_t(x - from)] += zk * r[x];
                }
                for (int x = from; x < to; ++x)
                    first[x] = gain * sum[std::size_t(x - from)];
            }
            for (int y = 1; y < h; ++y) {
                float* c = out.row(y);
                const float* above = out.row(y - 1);
                for (int x = from; x < to; ++x)
                    c[x] = gain * c[x] + z * above[x];
            }
            {
                float* last = out.row(h - 1);
                const float* before = out.row(h - 2);
                for (int x = from; x < to; ++x)
                    last[x] = edge * (z * before[x] + last[x]);
            }
            for (int y = h - 2; y >= 0; --y) {
                float* c = out.row(y);
                const float* below = out.row(y + 1);
                for (int x = from; x < to; ++x)
                    c[x] = z * (below[x] - c[x]);
            }
        },
        &pool);
}

Rect rectAligned(const Rect& area, int unit, const Rect& frame)
{
    Rect inside = area.intersected(frame);
    if (inside.empty())
        return {};
    const int x = inside.x / unit * unit;
    const int y = inside.y / unit * unit;
    return Rect {x, y, inside.x + inside.width - x, inside.y + inside.height - y};
}

// The bounds (left, top, right, bottom) of the points as a homography maps them.
std::array<double, 4> adBoundsOf(const Homography& h, const std::vector<Point2>& points)
{
    std::array<double, 4> out {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (const Point2& c : points) {
        const Point2 p = h.apply(c);
        out[0] = std::min(out[0], p.x);
        out[1] = std::min(out[1], p.y);
        out[2] = std::max(out[2], p.x);
        out[3] = std::max(out[3], p.y);
    }
    return out;
}

// Andrew's monotone chain; counter-clockwise on screen (positive dSignedArea with y down),
// collinear points dropped.
std::vector<Point2> vecConvexHull(std::vector<Point2> points)
{
    std::sort(points.begin(), points.end(),
        [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3)
        return points;
    auto cross = [](const Point2& o, const Point2& a, const Point2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point2> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0.0)
            --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

} // namespace aligndetail

Homography PlanarAligner::Private::homGridToCrop(
    const Level& level, const Homography& motion, int cropX, int cropY) const
{
    const double scale = std::ldexp(1.0, level.iLevel);
    const Homography gridToFull({scale, 0, level.iGridX * scale, 0, scale, level.iGridY * scale, 0, 0, 1});
    const Homography fullToCrop({1.0 / scale, 0, -double(cropX), 0, 1.0 / scale, -double(cropY), 0, 0, 1});
    return fullToCrop * motion * homNorm * gridToFull;
}

// The frame sampled at the warped grid positions (NaN outside the frame): cubic on the
// finest level, bilinear on the others; with more than one map, the mean over them (NaN where
// any is outside). Rows go to the threads; each row's maps are summed in their order.
void PlanarAligner::Private::vWarp(const Level& level, const ImageF& image, const ImageF& spline, int splineX,
    int splineY, const std::vector<Homography>& maps)
{
    vecWarped.resize(std::size_t(level.iGridWidth) * std::size_t(level.iGridHeight));
    const WarpSource source {&image, &spline, splineX, splineY};
    const float share = 1.0f / float(maps.size());
    vParallelFor(
        level.iGridHeight, 0, 16,
        [&](int begin, int end) {
            CubicBatch batch;
            std::vector<float> tap;
            for (int gy = begin; gy < end; ++gy) {
                float* out = vecWarped.data() + std::size_t(gy) * std::size_t(level.iGridWidth);
                const int start = level.vecSpanStart[std::size_t(gy)];
                const int stop = std::max(start, level.vecSpanEnd[std::size_t(gy)]);
                std::fill(out, out + start, kNone);
                std::fill(out + stop, out + level.iGridWidth, kNone);
                if (maps.size() == 1) {
                    vWarpRow(source, maps.front(), gy, start, stop, out, batch);
                    continue;
                }
                tap.resize(std::size_t(level.iGridWidth));
                std::fill(out + start, out + stop, 0.0f);
                for (const Homography& q : maps) {
                    vWarpRow(source, q, gy, start, stop, tap.data(), batch);
                    for (int gx = start; gx < stop; ++gx)
                        out[gx] += tap[std::size_t(gx)];
                }
                for (int gx = start; gx < stop; ++gx)
                    out[gx] *= share;
            }
        },
        &pool);
}

// Whole-pixel translations of the coarsest level around the current motion, kept when their
// correlation beats the current one.
void PlanarAligner::Private::vSearch(
    const Level& level, const ImageF& image, const Homography& q, Homography& motion, int radius)
{
    // A whole-pixel shift keeps each sample's fraction: the bilinear weights are found once,
    // each shift only moves the four pixels read.
    const int n = level.samples();
    const int w = image.width();
    const int h = image.height();
    std::vector<int> cellX(static_cast<std::size_t>(n));
    std::vector<int> cellY(static_cast<std::size_t>(n));
    std::vector<float> fractionX(static_cast<std::size_t>(n));
    std::vector<float> fractionY(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::size_t s = std::size_t(k);
        const int index = level.vecIndex[s];
        const Point2 p = q.apply({double(index % level.iGridWidth), double(index / level.iGridWidth)});
        const bool usable = std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e7 && std::fabs(p.y) < 1e7;
        const double fx = usable ? std::floor(p.x) : -1e7;
        const double fy = usable ? std::floor(p.y) : -1e7;
        cellX[s] = int(fx);
        cellY[s] = int(fy);
        fractionX[s] = usable ? float(p.x - fx) : 0.0f;
        fractionY[s] = usable ? float(p.y - fy) : 0.0f;
    }
    double best = -2.0;
    int bestX = 0;
    int bestY = 0;
    std::vector<std::pair<int, int>> shifts {{0, 0}};
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= radius * radius)
                shifts.emplace_back(dx, dy);
    // Shifts that lose most of what the predicted place shows cannot win; a surface leaving
    // the frame shows less than half of itself there.
    double needed = 0.5 * n;
    for (const auto& [dx, dy] : shifts) {
        Moments m;
        for (int k = 0; k < n; ++k) {
            const std::size_t s = std::size_t(k);
            const int x = cellX[s] + dx;
            const int y = cellY[s] + dy;
            // The last row and column are read with a fraction of 0 only.
            if (x < 0 || y < 0 || x >= w || y >= h || (x == w - 1 && fractionX[s] > 0.0f)
                || (y == h - 1 && fractionY[s] > 0.0f))
                continue;
            const float* r0 = image.row(y) + x;
            const float* r1 = y + 1 < h ? image.row(y + 1) + x : r0;
            const int right = x + 1 < w ? 1 : 0;
            const float top = r0[0] + fractionX[s] * (r0[right] - r0[0]);
            const float bottom = r1[0] + fractionX[s] * (r1[right] - r1[0]);
            m.vAdd(1.0, top + fractionY[s] * (bottom - top), level.vecT[s]);
        }
        if (dx == 0 && dy == 0)
            needed = std::min(needed, 0.5 * m.w);
        const double score = m.w >= needed ? m.dCorrelation() : -2.0;
        if (score > best + 1e-9) {
            best = score;
            bestX = dx;
            bestY = dy;
        }
    }
    const double scale = std::ldexp(1.0, level.iLevel);
    motion = Homography::translation(bestX * scale, bestY * scale) * motion;
}

} // namespace standin::imaging
