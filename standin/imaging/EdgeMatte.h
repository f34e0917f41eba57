// A shape's matte with a soft edge: each stretch of the outline carries its own edge width,
// over which the matte falls from 1 to 0; and the mattes of several layers made into one.
#pragma once

#include "Geometry.h"
#include "Image.h"

#include <vector>

namespace standin::imaging {

// The polygon's matte (closed, even-odd rule, supersampled) with linear ramps: a pixel
// outside at distance d from the nearest edge gets 1 - d / w, where w is the width of that
// edge (the mean of its two vertices' widths); a negative width ramps inside instead, a pixel
// inside at distance d getting at most d / -w (the full matte moved in by -w, the outline
// itself at 0). 0 adds nothing. widths has one value per polygon vertex.
ImageF imgRasteriseWithEdge(const std::vector<Point2>& polygon, const std::vector<double>& widths, int width,
    int height, int supersampling = 4);
// The same over a window of that image alone (the window's size; its values those of the
// whole image there).
ImageF imgRasteriseWithEdgeIn(
    const std::vector<Point2>& polygon, const std::vector<double>& widths, const Rect& window, int supersampling = 4);

// One layer of a matte made of layers: its outline at each sample of the shutter (one when
// it is not motion blurred), the edge widths of each outline's vertices, whether its matte
// is inverted and whether it subtracts from the layers behind it rather than adds.
struct LayerMatte {
    std::vector<std::vector<Point2>> vecOutlines;
    std::vector<std::vector<double>> vecWidths;
    bool bInvert = false;
    bool bSubtract = false;
};

// The layers' mattes made into one, back (first) to front: a layer's matte is the mean of its
// outlines' mattes (motion blur), inverted when it says so; an adding layer keeps the larger
// of it and what lies behind, a subtracting one multiplies what lies behind by 1 - its matte.
ImageF imgCombineLayerMattes(const std::vector<LayerMatte>& layers, int width, int height, int supersampling = 4);
// The same over a window of that image alone.
ImageF imgCombineLayerMattesIn(const std::vector<LayerMatte>& layers, const Rect& window, int supersampling = 4);

} // namespace standin::imaging
