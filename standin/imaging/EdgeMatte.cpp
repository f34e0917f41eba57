#include "EdgeMatte.h"

#include "Composite.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

namespace {

// Distance from p to the segment a-b.
double dEmSegmentDistance(const Point2& p, const Point2& a, const Point2& b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x;
    const double ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

} // namespace

ImageF imgRasteriseWithEdge(
    const std::vector<Point2>& polygon, const std::vector<double>& widths, int width, int height, int supersampling)
{
    ImageF matte = imgRasterisePolygon(polygon, width, height, supersampling);
    const std::size_t n = polygon.size();
    if (n < 3 || widths.size() != n)
        return matte;
    double widest = 0.0;
    for (double w : widths)
        widest = std::max(widest, w);
    if (widest <= 0.0)
        return matte;
    double left = polygon[0].x, right = left, top = polygon[0].y, bottom = top;
    for (const Point2& p : polygon) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int x0 = std::max(0, int(std::floor(left - widest)));
    const int x1 = std::min(width - 1, int(std::ceil(right + widest)));
    const int y0 = std::max(0, int(std::floor(top - widest)));
    const int y1 = std::min(height - 1, int(std::ceil(bottom + widest)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float& value = matte.at(x, y);
            if (value >= 1.0f)
                continue;
            // The ramp of the nearest edge; pixel centres at integer coordinates.
            const Point2 p {double(x), double(y)};
            double nearest = 1e300;
            double edgeWidth = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = (i + 1) % n;
                const double d = dEmSegmentDistance(p, polygon[i], polygon[j]);
                if (d < nearest) {
                    nearest = d;
                    edgeWidth = 0.5 * (widths[i] + widths[j]);
                }
            }
            if (edgeWidth > 0.0 && nearest < edgeWidth)
                value = std::max(value, float(1.0 - nearest / edgeWidth));
        }
    }
    return matte;
}

} // namespace standin::imaging
