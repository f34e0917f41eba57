// Finding and filling small areas of a frame: pixels beyond a brightness or colour threshold
// (tracking markers, specks) are found, grown, and filled from what surrounds them.
#pragma once

#include "Image.h"
#include "Result.h"

namespace standin::imaging {

// Which thresholds find pixels, on 0..1 values: grey level below the black threshold or
// above the white one; a colour channel above the larger of the other two by more than its
// threshold (a red, green or blue marker).
struct FillThresholds {
    bool bBlack = false;
    float fBlack = 0.1f;
    bool bWhite = false;
    float fWhite = 0.9f;
    bool bRed = false;
    float fRed = 0.5f;
    bool bGreen = false;
    float fGreen = 0.5f;
    bool bBlue = false;
    float fBlue = 0.5f;
};

// One channel: 1 where a pixel of the image (grey or colour, alpha unused) is beyond any of
// the chosen thresholds, else 0. Colour thresholds find nothing in a grey image.
ImageF imgThresholdMask(const ImageF& image, const FillThresholds& thresholds, int threads = 0);

enum class FillMethod {
    // The smoothest values that meet the pixels around: each filled pixel the mean of its
    // four neighbours (a linear ramp is filled exactly).
    Smooth,
    // Each area found is copied from the nearest place beside it (left, right, above,
    // below, then the diagonals) that is wholly unmasked, so that grain and noise stay; an
    // area with no such place is filled smoothly.
    Clone
};

// The image with the pixels where the mask is above 0.5 filled. Fails when the mask is not
// one channel of the image's size.
Result<ImageF> imgFill(const ImageF& image, const ImageF& mask, FillMethod method, int threads = 0);

} // namespace standin::imaging
