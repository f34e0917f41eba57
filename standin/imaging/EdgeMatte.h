// A shape's matte with a soft edge outside it: each stretch of the outline carries its own
// edge width, over which the matte falls from 1 at the outline to 0.
#pragma once

#include "Geometry.h"
#include "Image.h"

#include <vector>

namespace standin::imaging {

// The polygon's matte (closed, even-odd rule, supersampled) widened by a linear ramp: a
// pixel outside at distance d from the nearest edge gets 1 - d / w, where w is the width
// of that edge (the mean of its two vertices' widths; 0 or less adds nothing). widths has
// one value per polygon vertex.
ImageF imgRasteriseWithEdge(const std::vector<Point2>& polygon, const std::vector<double>& widths, int width,
    int height, int supersampling = 4);

} // namespace standin::imaging
