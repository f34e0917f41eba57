// What a layer's properties make of its shape: the frames it applies to, the shape carried
// by the track of the layer it links to, and the soft edge widths of its points.
#pragma once

#include "model/ProjectModel.h"
#include "imaging/Image.h"

#include <optional>
#include <vector>

namespace standin {

// Whether the frame lies within the layer's in and out points (an unset point, -1, does
// not bound it).
bool bLayerActiveAt(const LayerRecord& layer, unsigned int frame);
// The layer's shape at the frame; a layer linked to another layer's track has its shape
// (at its nearest shape key) carried by that layer's surface motion from the key to the
// frame.
std::optional<std::vector<ShapePoint>> optLinkedShapeAt(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame);
// The soft edge width of each of the layer's count points at the frame (0 where none).
std::vector<double> vecPointEdgeWidths(const LayerRecord& layer, unsigned int frame, std::size_t count);

// What a layer's matte at a frame is drawn from: its shape there and the soft edge width of
// each of its points.
struct LayerMatteShape {
    int iShapeKind = 0;
    std::vector<ShapePoint> vecShape;
    std::vector<double> vecEdgeWidths;
};
// The layer's matte shape at the frame; none outside its in and out points or without a
// shape. The caller holds the registry lock.
std::optional<LayerMatteShape> optLayerMatteShape(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame);
// The mattes of the shapes together (each pixel the largest of them), width x height, each
// with its soft edges: every outline vertex takes the edge width of the nearest point.
imaging::ImageF imgLayerMattes(const std::vector<LayerMatteShape>& shapes, int width, int height);

} // namespace standin
