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
