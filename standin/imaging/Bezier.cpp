#include "Bezier.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

namespace {
BezierPoint ptBzLerp(const BezierPoint& a, const BezierPoint& b, double t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}
} // namespace

BezierPoint ptBezierPoint(const BezierSpan& span, double t)
{
    const BezierPoint a = ptBzLerp(span.p0, span.p1, t);
    const BezierPoint b = ptBzLerp(span.p1, span.p2, t);
    const BezierPoint c = ptBzLerp(span.p2, span.p3, t);
    const BezierPoint d = ptBzLerp(a, b, t);
    const BezierPoint e = ptBzLerp(b, c, t);
    return ptBzLerp(d, e, t);
}

bool bBezierRunsBackwards(const BezierSpan& span)
{
    // x'(t) / 3 = a (1-t)^2 + 2 b t (1-t) + c t^2.
    const double a = span.p1.x - span.p0.x;
    const double b = span.p2.x - span.p1.x;
    const double c = span.p3.x - span.p2.x;
    if (a < 0.0 || c < 0.0)
        return true;
    // As a power series: (a - 2b + c) t^2 + 2 (b - a) t + a.
    const double q = a - 2.0 * b + c;
    if (q <= 0.0)
        return false; // concave or straight: its minimum is at an end
    const double vertex = (a - b) / q;
    if (vertex <= 0.0 || vertex >= 1.0)
        return false;
    const double minimum = a - (b - a) * (b - a) / q;
    // Rounding of a derivative that only touches zero is not running backwards.
    return minimum < -1e-12 * (std::abs(a) + std::abs(b) + std::abs(c));
}

BezierSpan spanWithForwardTime(const BezierSpan& span)
{
    BezierSpan forward = span;
    const double lo = std::min(span.p0.x, span.p3.x);
    const double hi = std::max(span.p0.x, span.p3.x);
    forward.p1.x = std::clamp(span.p1.x, lo, hi);
    forward.p2.x = std::clamp(span.p2.x, lo, hi);
    return forward;
}

double dBezierValueAtX(const BezierSpan& given, double x)
{
    const BezierSpan span = bBezierRunsBackwards(given) ? spanWithForwardTime(given) : given;
    if (x <= span.p0.x)
        return span.p0.y;
    if (x >= span.p3.x)
        return span.p3.y;
    // x never decreases along the span, so the parameter is found by bisection.
    double lo = 0.0;
    double hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (ptBezierPoint(span, mid).x < x)
            lo = mid;
        else
            hi = mid;
    }
    return ptBezierPoint(span, 0.5 * (lo + hi)).y;
}

} // namespace standin::imaging
