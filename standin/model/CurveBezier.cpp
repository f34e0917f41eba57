// The maths library's Bezier curves over the imaging core's spans.
#include "imaging/Bezier.h"
#include "morvel.h"

#include <cmath>
#include <map>
#include <mutex>

namespace {
// The span count of each live curve, so an index past its end is refused.
std::mutex& mtxCbCurves()
{
    static std::mutex mutex;
    return mutex;
}
// Keyed by the address of the first span. An entry lasts from pBezierCurveAlloc to
// pBezierCurveFree, and access needs the mutex above.
std::map<const Mor_BezierCurve*, unsigned int>& mapCbCurves()
{
    static std::map<const Mor_BezierCurve*, unsigned int> curves;
    return curves;
}
bool bCbHasSpan(const Mor_BezierCurve* curve, unsigned int span)
{
    std::lock_guard<std::mutex> lock(mtxCbCurves());
    auto it = mapCbCurves().find(curve);
    // For a curve of 4 spans, indexes 0 to 3 pass; an unregistered pointer fails without being
    // dereferenced.
    return it != mapCbCurves().end() && span < it->second;
}

standin::imaging::BezierSpan spanCbOf(const Mor_BezierCurve& c)
{
    // Offsets are relative to their own end point: a start x of 10 with an offset of 5 puts the
    // first control point at 15.
    return {{c.dStartX, c.dStartY}, {c.dStartX + c.dStartOffsetX, c.dStartY + c.dStartOffsetY},
        {c.dEndX + c.dEndOffsetX, c.dEndY + c.dEndOffsetY}, {c.dEndX, c.dEndY}};
}
} // namespace

Mor_BezierCurve* pBezierCurveAlloc(unsigned int spans)
{
    if (spans == 0 || spans > 4096)
        return nullptr;
    auto* curve = new Mor_BezierCurve[spans]();
    std::lock_guard<std::mutex> lock(mtxCbCurves());
    mapCbCurves()[curve] = spans;
    return curve;
}

void vBezierCurveFree(Mor_BezierCurve* curve)
{
    if (!curve)
        return;
    {
        std::lock_guard<std::mutex> lock(mtxCbCurves());
        // Erasing under the lock decides who owns the deletion: of two frees of one pointer, only
        // the first gets past here to delete[].
        if (mapCbCurves().erase(curve) == 0)
            return; // not one of ours, or freed already
    }
    delete[] curve;
}

bool bBezierCurveComputeVertex(const Mor_BezierCurve* curve, double t, Mor_Vertex* vertex, unsigned int span)
{
    // NaN compares false with both bounds, so the range tests alone would let it through; hence
    // isfinite.
    if (!curve || !vertex || !std::isfinite(t) || t < 0.0 || t > 1.0 || !bCbHasSpan(curve, span))
        return false;
    const standin::imaging::BezierPoint point = standin::imaging::ptBezierPoint(spanCbOf(curve[span]), t);
    vertex->x = point.x;
    vertex->y = point.y;
    // The vertex has been written even when this returns false for a non-finite result.
    return std::isfinite(point.x) && std::isfinite(point.y);
}

bool bBezierCurveSpanComputeBackwards(const Mor_BezierCurve* curve)
{
    return curve && bCbHasSpan(curve, 0) && standin::imaging::bBezierRunsBackwards(spanCbOf(*curve));
}
