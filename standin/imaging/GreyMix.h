// The grey a tracker matches: which mix of a colour frame's channels shows a region's detail
// best against its grain.
#pragma once

#include "Filters.h"
#include "Geometry.h"
#include "Image.h"

#include <vector>

namespace standin::imaging {

// What the mix found in the region: each channel's grain (standard deviation, 8-bit levels)
// and the weights chosen.
struct GreyMix {
    GreyWeights weights;
    double dGrain[3] = {0.0, 0.0, 0.0};
    // Whether the weights are the region's own mix rather than the fallback.
    bool bOwnMix = false;
};

// The weights (of channels 0, 1 and 2 as GreyWeights' red, green and blue) for the pixel
// centres inside the polygon. Grain that is the channels' own adds less to a mix than it
// adds to any one channel, while the detail of channels that share it adds up; so where the
// fallback's grey shows grain of at least minGrain levels, the mix with the most detail
// against its grain (no channel taken away from another) is chosen, when it shows 10% more
// of it than the fallback does. Otherwise, and on images of fewer than three channels, the
// fallback.
GreyMix stctGreyMixForRegion(
    const Image8& image, const std::vector<Point2>& polygon, const GreyWeights& fallback, double minGrain = 1.0);

} // namespace standin::imaging
