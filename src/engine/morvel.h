// Warp and curve maths: warp coefficients, Bezier evaluation, histograms.
#pragma once

// A histogram of one channel: a bin array of floats and its bin count. The array stays
// null until the histogram is first filled.
struct Mor_Histogram {
    float* pfBins = nullptr;
    unsigned int uiBinCount = 0;
    double dBinWidth = 0.0;
    // 0 RGB, 1 red, 2 green, 3 blue, 4 luminance.
    int iChannel = 0;
};
Mor_Histogram* pHistogramAlloc(unsigned int bins, double binWidth, int channel);
void vHistogramFree(Mor_Histogram* histogram);

// A cubic Bezier curve of one or more spans. Each span runs from its start to its end point;
// its control points are the start plus the start offset and the end plus the end offset.
struct Mor_BezierCurve {
    double dStartX = 0.0;
    double dStartY = 0.0;
    double dEndX = 0.0;
    double dEndY = 0.0;
    double dStartOffsetX = 0.0;
    double dStartOffsetY = 0.0;
    double dEndOffsetX = 0.0;
    double dEndOffsetY = 0.0;
};
struct Mor_Vertex {
    double x = 0.0;
    double y = 0.0;
};
// Spans, all zero; null for none.
Mor_BezierCurve* pBezierCurveAlloc(unsigned int spans);
void vBezierCurveFree(Mor_BezierCurve* curve);
// The point at t (0 to 1) of the span with that index; false for a null curve or t outside.
bool bBezierCurveComputeVertex(const Mor_BezierCurve* curve, double t, Mor_Vertex* vertex, unsigned int span);
// Whether the curve's x (time) decreases anywhere along its first span.
bool bBezierCurveSpanComputeBackwards(const Mor_BezierCurve* curve);
