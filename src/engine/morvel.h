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

// A 2-D vector of the numerical library.
struct Tam_Vector2_f {
    float x = 0.0f;
    float y = 0.0f;
};

// The warp mesh's global coefficients: how much of each of its twelve basis fields the mesh
// (17 x 17 weights, [row][column], rows from the bottom) holds, by least squares over the six
// fields of each component. The edges (bottom table flipped or transposed): X/Y for the left
// (L) or right (H) side and the bottom (L) or top (H) edge; A and P the component. The
// squeezes and twists take the twist table.
float fGetWarpXLA(const Tam_Vector2_f mesh[17][17]);
float fGetWarpXLP(const Tam_Vector2_f mesh[17][17]);
float fGetWarpXHA(const Tam_Vector2_f mesh[17][17]);
float fGetWarpXHP(const Tam_Vector2_f mesh[17][17]);
float fGetWarpYLA(const Tam_Vector2_f mesh[17][17]);
float fGetWarpYLP(const Tam_Vector2_f mesh[17][17]);
float fGetWarpYHA(const Tam_Vector2_f mesh[17][17]);
float fGetWarpYHP(const Tam_Vector2_f mesh[17][17]);
float fGetWarpAXX(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17]);
float fGetWarpAXY(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17]);
float fGetWarpAYX(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17]);
float fGetWarpAYY(const Tam_Vector2_f mesh[17][17], const Tam_Vector2_f (*twist)[17]);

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
