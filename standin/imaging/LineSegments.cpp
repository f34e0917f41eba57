#include "LineSegments.h"

#include "Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace standin::imaging {

double LineSegment::dLength() const
{
    return std::hypot(ptEnd.x - ptStart.x, ptEnd.y - ptStart.y);
}

LineSegment segThrough(const Point2& start, const Point2& end)
{
    LineSegment segment;
    segment.ptStart = start;
    segment.ptEnd = end;
    const double dx = end.x - start.x;
    const double dy = end.y - start.y;
    const double length = std::hypot(dx, dy);
    if (length > 0.0) {
        segment.dA = -dy / length;
        segment.dB = dx / length;
        segment.dC = -(segment.dA * start.x + segment.dB * start.y);
    }
    return segment;
}

namespace {

// Bins of the centre line at the ends of a run see the neighbouring edges' gradients, or
// an edge cut short (by a crossing line or the image's border): at least this many go, and
// then every end bin lighter than this share of the run's typical bin.
constexpr std::size_t kuiTrimmedBins = 2;
constexpr double kdLightBin = 0.75;
// A bin spread wider than this across the edge (standard deviation, pixels) holds more
// than one edge.
constexpr double kdMaxBinSpread = 1.0;
// Peaks lie at most sqrt(2) pixels apart along an edge.
constexpr double kdBinLength = 2.0;
// The image's outermost pixels have no gradient of their own.
constexpr int kiBorder = 2;

struct Gradient {
    std::vector<float> vecMagnitude;
    std::vector<float> vecAngle;
    int iWidth = 0;
    int iHeight = 0;
};

Gradient grdCompute(const ImageF& grey, double smoothing)
{
    const ImageF image = smoothing > 0.0 ? imgGaussianBlur(grey, smoothing) : grey;
    Gradient g;
    g.iWidth = image.width();
    g.iHeight = image.height();
    g.vecMagnitude.assign(std::size_t(g.iWidth) * std::size_t(g.iHeight), 0.0f);
    g.vecAngle.assign(g.vecMagnitude.size(), 0.0f);
    for (int y = kiBorder; y + kiBorder < g.iHeight; ++y) {
        const float* up = image.row(y - 1);
        const float* mid = image.row(y);
        const float* down = image.row(y + 1);
        for (int x = kiBorder; x + kiBorder < g.iWidth; ++x) {
            // Sobel, scaled to the change per pixel.
            const float gx = ((up[x + 1] - up[x - 1]) + 2.0f * (mid[x + 1] - mid[x - 1]) + (down[x + 1] - down[x - 1]))
                / 8.0f;
            const float gy = ((down[x - 1] - up[x - 1]) + 2.0f * (down[x] - up[x]) + (down[x + 1] - up[x + 1])) / 8.0f;
            const std::size_t i = std::size_t(y) * std::size_t(g.iWidth) + std::size_t(x);
            g.vecMagnitude[i] = std::hypot(gx, gy);
            g.vecAngle[i] = std::atan2(gy, gx);
        }
    }
    return g;
}

double dAngleBetween(double a, double b)
{
    return std::fabs(std::remainder(a - b, 2.0 * M_PI));
}

// A point of a region's centre line, in the region's frame: along (t) and across (s).
struct CentrePoint {
    double dT = 0.0;
    double dS = 0.0;
};

struct Frame {
    Point2 ptOrigin;
    Point2 ptAlong;
    Point2 toImage(const CentrePoint& p) const
    {
        return {ptOrigin.x + p.dT * ptAlong.x - p.dS * ptAlong.y, ptOrigin.y + p.dT * ptAlong.y + p.dS * ptAlong.x};
    }
};

double dChordDistance(const Point2& a, const Point2& b, const Point2& p)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    if (length == 0.0)
        return std::hypot(p.x - a.x, p.y - a.y);
    return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / length;
}

// Cuts a run of centre-line points where it leaves its chord by more than the allowed
// deviation, keeping the pieces long enough.
void vSplitRun(const std::vector<Point2>& run, std::size_t first, std::size_t last, const SegmentOptions& options,
    std::vector<LineSegment>& out)
{
    if (last <= first)
        return;
    double worst = 0.0;
    std::size_t at = first;
    for (std::size_t i = first + 1; i < last; ++i) {
        const double d = dChordDistance(run[first], run[last], run[i]);
        if (d > worst) {
            worst = d;
            at = i;
        }
    }
    if (worst > options.dMaxDeviation && at > first && at < last) {
        vSplitRun(run, first, at, options, out);
        vSplitRun(run, at, last, options, out);
        return;
    }
    const LineSegment segment = segThrough(run[first], run[last]);
    if (segment.dLength() >= options.dMinLength)
        out.push_back(segment);
}

void vRegionSegments(const Gradient& g, const std::vector<int>& region, const SegmentOptions& options,
    std::vector<LineSegment>& out)
{
    // The principal axis of the region, weighted by the gradient.
    double sw = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    for (int i : region) {
        const double w = g.vecMagnitude[std::size_t(i)];
        sw += w;
        cx += w * (i % g.iWidth);
        cy += w * (i / g.iWidth);
    }
    if (!(sw > 0.0))
        return;
    cx /= sw;
    cy /= sw;
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (int i : region) {
        const double w = g.vecMagnitude[std::size_t(i)];
        const double dx = (i % g.iWidth) - cx;
        const double dy = (i / g.iWidth) - cy;
        sxx += w * dx * dx;
        sxy += w * dx * dy;
        syy += w * dy * dy;
    }
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
    Frame frame {{cx, cy}, {std::cos(angle), std::sin(angle)}};

    // The edge itself: the region's pixels where the gradient peaks across the edge, each
    // moved to the peak of a parabola through the gradient there and one pixel either side.
    const Point2 normal {-frame.ptAlong.y, frame.ptAlong.x};
    auto magnitude = [&g](double x, double y) {
        const int x0 = int(std::floor(x));
        const int y0 = int(std::floor(y));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= g.iWidth || y0 + 1 >= g.iHeight)
            return 0.0;
        const double fx = x - x0;
        const double fy = y - y0;
        const float* m = g.vecMagnitude.data() + std::size_t(y0) * std::size_t(g.iWidth) + std::size_t(x0);
        return (1.0 - fy) * ((1.0 - fx) * m[0] + fx * m[1]) + fy * ((1.0 - fx) * m[g.iWidth] + fx * m[g.iWidth + 1]);
    };
    struct Peak {
        double dT;
        double dS;
        double dW;
    };
    std::vector<Peak> peaks;
    for (int i : region) {
        const double x = i % g.iWidth;
        const double y = i / g.iWidth;
        const double here = g.vecMagnitude[std::size_t(i)];
        const double before = magnitude(x - normal.x, y - normal.y);
        const double after = magnitude(x + normal.x, y + normal.y);
        if (!(here >= before && here > after))
            continue;
        const double curve = before - 2.0 * here + after;
        const double shift = curve < 0.0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
        const double px = x + shift * normal.x - cx;
        const double py = y + shift * normal.y - cy;
        peaks.push_back({px * frame.ptAlong.x + py * frame.ptAlong.y, px * normal.x + py * normal.y, here});
    }
    if (peaks.empty())
        return;

    // Bins along the axis, long enough to hold a peak whatever the edge's angle: the place of
    // the edge across it.
    double lowest = peaks.front().dT;
    double highest = lowest;
    for (const Peak& peak : peaks) {
        lowest = std::min(lowest, peak.dT);
        highest = std::max(highest, peak.dT);
    }
    const std::size_t bins = std::size_t(std::floor((highest - lowest) / kdBinLength)) + 1;
    struct Bin {
        double dW = 0.0;
        double dT = 0.0;
        double dS = 0.0;
        double dSS = 0.0;
    };
    std::vector<Bin> binned(bins);
    for (const Peak& peak : peaks) {
        Bin& bin = binned[std::min(bins - 1, std::size_t((peak.dT - lowest) / kdBinLength))];
        bin.dW += peak.dW;
        bin.dT += peak.dW * peak.dT;
        bin.dS += peak.dW * peak.dS;
        bin.dSS += peak.dW * peak.dS * peak.dS;
    }
    // Runs of bins that hold one edge each, trimmed at both ends, cut where they bend.
    std::vector<const Bin*> run;
    auto flush = [&]() {
        if (run.size() > 2 * kuiTrimmedBins + 1) {
            std::vector<double> weights;
            for (const Bin* bin : run)
                weights.push_back(bin->dW);
            std::nth_element(weights.begin(), weights.begin() + long(weights.size() / 2), weights.end());
            const double light = kdLightBin * weights[weights.size() / 2];
            std::size_t first = kuiTrimmedBins;
            std::size_t last = run.size() - 1 - kuiTrimmedBins;
            while (first < last && run[first]->dW < light)
                ++first;
            while (last > first && run[last]->dW < light)
                --last;
            std::vector<Point2> kept;
            for (std::size_t i = first; i <= last; ++i)
                kept.push_back(frame.toImage({run[i]->dT / run[i]->dW, run[i]->dS / run[i]->dW}));
            if (kept.size() >= 2)
                vSplitRun(kept, 0, kept.size() - 1, options, out);
        }
        run.clear();
    };
    for (const Bin& bin : binned) {
        const double mean = bin.dW > 0.0 ? bin.dS / bin.dW : 0.0;
        const double spread = bin.dW > 0.0 ? std::sqrt(std::max(0.0, bin.dSS / bin.dW - mean * mean)) : 0.0;
        if (!(bin.dW > 0.0) || spread > kdMaxBinSpread) {
            flush();
            continue;
        }
        run.push_back(&bin);
    }
    flush();
}

} // namespace

std::vector<LineSegment> vecDetectLineSegments(const ImageF& grey, const SegmentOptions& options)
{
    std::vector<LineSegment> out;
    if (grey.empty() || grey.channels() != 1 || grey.width() < 3 || grey.height() < 3)
        return out;
    const Gradient g = grdCompute(grey, options.dSmoothing);
    const double tolerance = options.dAngleTolerance * M_PI / 180.0;

    // Seeds from the strongest edge pixel down.
    std::vector<int> seeds;
    for (std::size_t i = 0; i < g.vecMagnitude.size(); ++i)
        if (g.vecMagnitude[i] > options.dMinGradient)
            seeds.push_back(int(i));
    std::stable_sort(seeds.begin(), seeds.end(),
        [&](int a, int b) { return g.vecMagnitude[std::size_t(a)] > g.vecMagnitude[std::size_t(b)]; });

    std::vector<std::uint8_t> used(g.vecMagnitude.size(), 0);
    std::vector<int> region;
    const std::size_t leastPixels = std::size_t(std::max(3.0, options.dMinLength));
    for (int seed : seeds) {
        if (used[std::size_t(seed)])
            continue;
        region.clear();
        region.push_back(seed);
        used[std::size_t(seed)] = 1;
        double sumCos = std::cos(g.vecAngle[std::size_t(seed)]);
        double sumSin = std::sin(g.vecAngle[std::size_t(seed)]);
        double regionAngle = g.vecAngle[std::size_t(seed)];
        for (std::size_t k = 0; k < region.size(); ++k) {
            const int x0 = region[k] % g.iWidth;
            const int y0 = region[k] / g.iWidth;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = x0 + dx;
                    const int y = y0 + dy;
                    if ((dx == 0 && dy == 0) || x < 0 || y < 0 || x >= g.iWidth || y >= g.iHeight)
                        continue;
                    const std::size_t n = std::size_t(y) * std::size_t(g.iWidth) + std::size_t(x);
                    if (used[n] || !(g.vecMagnitude[n] > options.dMinGradient)
                        || dAngleBetween(g.vecAngle[n], regionAngle) > tolerance)
                        continue;
                    used[n] = 1;
                    region.push_back(int(n));
                    sumCos += std::cos(g.vecAngle[n]);
                    sumSin += std::sin(g.vecAngle[n]);
                    regionAngle = std::atan2(sumSin, sumCos);
                }
        }
        if (region.size() >= leastPixels)
            vRegionSegments(g, region, options, out);
    }
    std::stable_sort(
        out.begin(), out.end(), [](const LineSegment& a, const LineSegment& b) { return a.dLength() > b.dLength(); });
    return out;
}

} // namespace standin::imaging
