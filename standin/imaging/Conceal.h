// Hiding what a region of a frame shows: smoothing, noise, pixellation into squares or
// basalt-like cells, and a colour laid over it, inside a polygon only.
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <vector>

namespace standin::imaging {

enum class Pixellation { None, Square, Basalt };

struct ConcealOptions {
    // A Gaussian of this standard deviation (pixels).
    bool bSmooth = false;
    double dSmoothSize = 4.0;
    // Pixellation cells about this many pixels across.
    Pixellation ePixellation = Pixellation::None;
    int iBoxSize = 9;
    // Noise of this standard deviation in tenths of the full range (0..5); the seed fixes it.
    bool bNoise = false;
    double dNoiseLevel = 1.0;
    unsigned int uiSeed = 0;
    // A colour (0..1, red, green, blue) over the region at the opacity.
    bool bColour = false;
    float afColour[3] = {0.0f, 0.0f, 0.0f};
    float fOpacity = 1.0f;
};

// The frame (8-bit BGRA or grey) with the polygon's inside treated in this order: smoothed,
// pixellated, noise added, coloured. Square cells are aligned on the frame's grid; each cell
// (of either kind) takes the mean of its pixels inside the polygon. Pixels outside stay.
Result<Image8> imgConcealRegion(
    const Image8& frame, const std::vector<Point2>& region, const ConcealOptions& options, int threads = 0);
// The same for a deep frame of RGB(A) rows: values beyond 0..1 are kept, outside and inside.
Result<ImageF> imgConcealRegion(
    const ImageF& frame, const std::vector<Point2>& region, const ConcealOptions& options, int threads = 0);

} // namespace standin::imaging
