/*
 * Builds soft-edged mattes from polygons and merges layers of them. Each outline of a layer goes
 * through the supersampled fill, then through a pass that reshapes pixels near the outline by the
 * nearest edge's width; the results are averaged, inverted if asked, and folded into the running
 * matte in layer order. Outlines stay in whole-image coordinates throughout, and the window only
 * decides which part is computed.
 */
#include "EdgeMatte.h"

#include "Composite.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

namespace {

// Distance from p to the segment a-b.
double dEmSegmentDistance(const Point2& p, const Point2& a, const Point2& b)
{
    // t is how far along the segment p projects, held to 0..1 so that past an end the end point
    // counts: from (0, 0) to (10, 0), the point (13, 4) has t 1 and distance 5. Coinciding ends
    // would divide by zero, so t is then 0.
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
    return imgRasteriseWithEdgeIn(polygon, widths, Rect {0, 0, width, height}, supersampling);
}

ImageF imgRasteriseWithEdgeIn(
    const std::vector<Point2>& polygon, const std::vector<double>& widths, const Rect& window, int supersampling)
{
    ImageF matte = imgRasterisePolygonIn(polygon, window, supersampling);
    const std::size_t n = polygon.size();
    if (n < 3 || widths.size() != n)
        return matte;
    // Starts at 0, so negative widths never shrink the box searched below: they act only inside
    // the outline, which it already holds.
    double widest = 0.0;
    bool inwards = false;
    for (double w : widths) {
        widest = std::max(widest, w);
        inwards = inwards || w < 0.0;
    }
    if (widest <= 0.0 && !inwards)
        return matte;
    double left = polygon[0].x, right = left, top = polygon[0].y, bottom = top;
    for (const Point2& p : polygon) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Columns and rows count in the whole image.
    const int x0 = std::max(window.x, int(std::floor(left - widest)));
    const int x1 = std::min(window.x + window.width - 1, int(std::ceil(right + widest)));
    const int y0 = std::max(window.y, int(std::floor(top - widest)));
    const int y1 = std::min(window.y + window.height - 1, int(std::ceil(bottom + widest)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            float& value = matte.at(x - window.x, y - window.y);
            // Inside pixels change only under an edge moved inwards.
            if (value >= 1.0f && !inwards)
                continue;
            // The ramp of the nearest edge; pixel centres at integer coordinates.
            const Point2 p {double(x), double(y)};
            double nearest = 1e300;
            double edgeWidth = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = (i + 1) % n;
                const double d = dEmSegmentDistance(p, polygon[i], polygon[j]);
                // On a tie, as at a shared vertex, the edge met first keeps its width.
                if (d < nearest) {
                    nearest = d;
                    edgeWidth = 0.5 * (widths[i] + widths[j]);
                }
            }
            // With a width of 4, a pixel 1 outside gets 0.75; with -4, one 1 inside gets at most
            // 0.25. Taking max and min against the fill means an outward ramp never lowers a
            // partly covered pixel and an inward one never raises it.
            if (edgeWidth > 0.0 && value < 1.0f && nearest < edgeWidth)
                value = std::max(value, float(1.0 - nearest / edgeWidth));
            // A negative width moves the full matte in: inside, it rises from 0 at the
            // outline to 1 at that distance.
            else if (edgeWidth < 0.0 && value > 0.0f && nearest < -edgeWidth)
                value = std::min(value, float(nearest / -edgeWidth));
        }
    }
    return matte;
}

ImageF imgCombineLayerMattes(const std::vector<LayerMatte>& layers, int width, int height, int supersampling)
{
    return imgCombineLayerMattesIn(layers, Rect {0, 0, width, height}, supersampling);
}

ImageF imgCombineLayerMattesIn(const std::vector<LayerMatte>& layers, const Rect& window, int supersampling)
{
    const int width = window.width;
    const int height = window.height;
    ImageF combined(width, height, 1);
    if (combined.empty())
        return combined;
    for (const LayerMatte& layer : layers) {
        if (layer.vecOutlines.empty() || layer.vecOutlines.size() != layer.vecWidths.size())
            continue;
        // Motion blur: the mean of the outline's mattes over the shutter's samples.
        ImageF own(width, height, 1);
        // Outlines with fewer than three points still count here: with one such among four
        // samples, the mean reaches at most 0.75.
        const float share = 1.0f / float(layer.vecOutlines.size());
        for (std::size_t s = 0; s < layer.vecOutlines.size(); ++s) {
            if (layer.vecOutlines[s].size() < 3)
                continue;
            const ImageF one = imgRasteriseWithEdgeIn(layer.vecOutlines[s], layer.vecWidths[s], window, supersampling);
            if (layer.vecOutlines.size() == 1) {
                own = one;
                break;
            }
            for (int y = 0; y < height; ++y) {
                const float* from = one.row(y);
                float* to = own.row(y);
                for (int x = 0; x < width; ++x)
                    to[x] += share * from[x];
            }
        }
        for (int y = 0; y < height; ++y) {
            const float* m = own.row(y);
            float* c = combined.row(y);
            for (int x = 0; x < width; ++x) {
                // The clamp catches means that round past 1. A layer whose only outline has too
                // few points has a matte of 0, so inverted it covers everything.
                const float value = std::clamp(layer.bInvert ? 1.0f - m[x] : m[x], 0.0f, 1.0f);
                // Layer order matters: over 0.8 behind, a value of 0.25 leaves 0.6 when
                // subtracting and 0.8 when adding, and a subtracting first layer has nothing to
                // cut.
                c[x] = layer.bSubtract ? c[x] * (1.0f - value) : std::max(c[x], value);
            }
        }
    }
    return combined;
}

} // namespace standin::imaging
