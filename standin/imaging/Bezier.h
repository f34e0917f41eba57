// Cubic Bezier spans of keyframe curves: points, the direction of time along a span, and
// the value at a time.
#pragma once

namespace standin::imaging {

struct BezierPoint {
    double x = 0.0;
    double y = 0.0;
};

// A span from p0 to p3 with control points p1 and p2; x is time.
struct BezierSpan {
    BezierPoint p0, p1, p2, p3;
};

// The point at parameter t (0 to 1), by de Casteljau.
BezierPoint ptBezierPoint(const BezierSpan& span, double t);
// Whether x decreases anywhere on the span (its derivative, a quadratic, is negative at an
// end or at its vertex).
bool bBezierRunsBackwards(const BezierSpan& span);
// The span with its control points' x kept within the ends' x, so that x never decreases.
BezierSpan spanWithForwardTime(const BezierSpan& span);
// y where the span's x equals x (clamped to the ends). A span that runs backwards is
// evaluated as spanWithForwardTime gives it.
double dBezierValueAtX(const BezierSpan& span, double x);

} // namespace standin::imaging
