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

// The times (frames, with fractions) at which the layer's shutter samples the frame: none when
// its motion blur is off. The shutter opens at frame + phase x angle / 360 and stays open for
// angle / 360 of a frame, times the scale; the samples sit at the middles of equal shares of it.
std::vector<double> vecShutterSamples(const LayerRecord& layer, unsigned int frame, double scale = 1.0);
// The same whether its motion blur is on or off.
std::vector<double> vecShutterTimes(const LayerRecord& layer, unsigned int frame, double scale = 1.0);
// The layer's surface at a time between frames: its corners moved linearly from the frame
// before to the frame after (held at the first and last frame of the clip of count frames).
std::optional<SurfaceCorners> optSurfaceAtTime(const LayerGeometry& geometry, double time, unsigned int count);

// What a layer's matte at a frame is drawn from: its shape there and the soft edge width of
// each of its points, whether it is inverted and subtracts from the layers behind, and its
// shape at each sample of the shutter when it is motion blurred (empty when not, or when the
// shape stands still).
struct LayerMatteShape {
    int iShapeKind = 0;
    std::vector<ShapePoint> vecShape;
    std::vector<double> vecEdgeWidths;
    bool bInvert = false;
    bool bSubtract = false;
    std::vector<std::vector<ShapePoint>> vecBlurShapes;
};
// How a matte shape is motion blurred: as the layer's motion blur switch says, not at all,
// or over the layer's shutter (times a scale) whatever its switch says.
enum class MatteBlur { Layer, None, Forced };
// The layer's matte shape at the frame; none outside its in and out points or without a
// shape. Its blend mode, matte inversion and motion blur come from the layer's properties.
// The caller holds the registry lock.
std::optional<LayerMatteShape> optLayerMatteShape(const CW_ProjectRecord& record, const LayerRecord& layer,
    unsigned int frame, MatteBlur blur = MatteBlur::Layer, double scale = 1.0);
// The matte shapes a render of the layer goes through, back to front: the layer's own (as
// an adding one, with the blur asked for), then those of the visible layers in front of it
// that subtract (each with its own motion blur). Empty without the layer's own.
std::vector<LayerMatteShape> vecLayerMatteStack(const CW_ProjectRecord& record, const LayerRecord& layer,
    unsigned int frame, MatteBlur blur = MatteBlur::Layer, double scale = 1.0);
// The mattes of the shapes made into one, back (first) to front, width x height, each with
// its soft edges (every outline vertex takes the edge width of the nearest point), inverted,
// subtracted and motion blurred as the shapes say.
imaging::ImageF imgLayerMattes(const std::vector<LayerMatteShape>& shapes, int width, int height);
// The same over a window of that image alone.
imaging::ImageF imgLayerMattesIn(const std::vector<LayerMatteShape>& shapes, const imaging::Rect& window);

} // namespace standin
