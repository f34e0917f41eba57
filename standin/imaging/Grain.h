// Grain reduction: each pixel the median of its value and the values of neighbouring frames
// carried onto it by the scene's motion, or without neighbours an edge-preserving filter of
// the frame alone.
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <vector>

namespace standin::imaging {

struct GrainNeighbour {
    // The frame's size and channels.
    Image8 image;
    // Its pixels to the frame's.
    Homography toTarget;
};

// Colour channels only; an alpha channel is carried. A neighbour sample outside its image
// does not count. Without neighbours each pixel is the mean of the pixels within two of it
// whose value lies within a threshold of its own (the threshold three times the frame's
// noise, estimated from its finest detail), so edges stay. Fails when a neighbour differs
// in size or channels or its motion cannot be inverted.
Result<Image8> imgReduceGrain(const Image8& frame, const std::vector<GrainNeighbour>& neighbours, int threads = 0);

} // namespace standin::imaging
