/*
 * Turns a layer's animated shape into a matte image. For one frame the shape is taken from its
 * keys, carried along by a linked layer's surface if there is one, and sampled at several times
 * while the shutter is open. The result is stacked with the subtracting layers in front of it, and
 * the stack is converted to polygons with edge widths for the imaging code to combine. Settings
 * are looked up by parameter name, with a fallback where a parameter is missing. The functions
 * that take records do no locking; the edge width command at the end locks the registry itself and
 * writes the widths that the matte code reads.
 */
#include "model/LayerMattes.h"

#include "model/LayerGeometry.h"
#include "model/LayerSwitches.h"
#include "imaging/EdgeMatte.h"
#include "imaging/Geometry.h"
#include "velmor.h"
#include "velmor/layerproperties.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

namespace {

// Gives null when the layer has no parameters, the name is unknown or the parameter holds another
// type. T must therefore match the stored type exactly: asking for an int where a float is stored
// looks the same as a missing parameter.
template <typename T> const Murn::NumericParameter<T>* pLmFind(const standin::LayerRecord& layer, const QString& name)
{
    return layer.pParameters ? dynamic_cast<const Murn::NumericParameter<T>*>(layer.pParameters->pFind(name)) : nullptr;
}

// Point numbers start at 0. Reading and writing both go through this name, so changing it would
// cut existing widths off from their points.
QString qstrLmPointWidthName(std::size_t point)
{
    return QStringLiteral("Point Edge Width %1").arg(point);
}

} // namespace

namespace standin {

// Both ends are inclusive and a negative or missing point leaves that side open: with an in point
// of 10 and an out point of -1 the layer is active from frame 10 on.
bool bLayerActiveAt(const LayerRecord& layer, unsigned int frame)
{
    const auto* in = pLmFind<int>(layer, QStringLiteral("In Point"));
    const auto* out = pLmFind<int>(layer, QStringLiteral("Out Point"));
    const int first = in ? in->valueAt(float(frame)) : -1;
    const int last = out ? out->valueAt(float(frame)) : -1;
    return (first < 0 || int(frame) >= first) && (last < 0 || int(frame) <= last);
}

// Follows the leader by comparing its surface at two frames and applying that motion to the
// layer's own shape. Where the link can't be used, the function falls back to the layer's own
// shape without failing.
std::optional<std::vector<ShapePoint>> optLinkedShapeAt(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame)
{
    const auto* linked = pLmFind<bool>(layer, QStringLiteral("Linked To Track"));
    const auto* target = pLmFind<int>(layer, QStringLiteral("Linked Layer"));
    if (!linked || !target || !linked->valueAt(float(frame)) || layer.geometry.mapShapeKeys.empty())
        return optShapeAt(layer.geometry, frame);
    const int id = target->valueAt(float(frame));
    const LayerRecord* leader = nullptr;
    // The layer's own ID is passed over, so a layer linked to itself counts as unlinked.
    for (const LayerRecord& other : record.vecLayers)
        if (other.iID == id && other.iID != layer.iID)
            leader = &other;
    if (!leader)
        return optShapeAt(layer.geometry, frame);
    // The shape key nearest the frame, carried by the leader's surface from there.
    auto key = layer.geometry.mapShapeKeys.lower_bound(frame);
    // Steps back to the last key at or before the frame, or stays on the first key when the frame
    // precedes them all. With keys at 10 and 30, frame 29 starts from 10. The map isn't empty
    // here, so std::prev is valid.
    if (key == layer.geometry.mapShapeKeys.end() || (key != layer.geometry.mapShapeKeys.begin() && key->first != frame))
        key = std::prev(key);
    // A key of single points holds the others' values only as they were when it was set.
    const std::vector<ShapePoint> shape = optShapeAt(layer.geometry, key->first).value_or(key->second);
    const auto from = optSurfaceAt(leader->geometry, key->first);
    const auto to = optSurfaceAt(leader->geometry, frame);
    // Without surface keys the leader gives no motion, and the shape stays as it was at its key.
    if (!from || !to)
        return shape;
    std::vector<imaging::Point2> a;
    std::vector<imaging::Point2> b;
    for (std::size_t i = 0; i < 4; ++i) {
        a.push_back({(*from)[i].x(), (*from)[i].y()});
        b.push_back({(*to)[i].x(), (*to)[i].y()});
    }
    // Four corner pairs are just enough to fix a perspective mapping. Where no fit is found, the
    // shape stays where it was.
    const auto motion = imaging::homFitDlt(a, b);
    if (!motion)
        return shape;
    std::vector<ShapePoint> moved = shape;
    for (ShapePoint& point : moved) {
        // Handles are offsets, and a perspective mapping can't be applied to an offset. Their end
        // points are mapped instead and the mapped point is subtracted again. For a plain shift by
        // 5, a point at x = 10 with a handle of 3 gives 15 and 18, so the handle stays 3.
        const imaging::Point2 p = motion->apply({point.dX, point.dY});
        const imaging::Point2 in = motion->apply({point.dX + point.dInX, point.dY + point.dInY});
        const imaging::Point2 out = motion->apply({point.dX + point.dOutX, point.dY + point.dOutY});
        // The loop works on a copy, so giving up here returns the whole shape unmoved, not one
        // with some points moved.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return shape;
        point.dX = p.x;
        point.dY = p.y;
        point.dInX = in.x - p.x;
        point.dInY = in.y - p.y;
        point.dOutX = out.x - p.x;
        point.dOutY = out.y - p.y;
    }
    return moved;
}

// Has exactly count entries, with 0 for a point that never got a width. imgLayerMattesIn relies on
// one width per point.
std::vector<double> vecPointEdgeWidths(const LayerRecord& layer, unsigned int frame, std::size_t count)
{
    std::vector<double> widths(count, 0.0);
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* width = pLmFind<float>(layer, qstrLmPointWidthName(i)))
            widths[i] = width->valueAt(float(frame));
    return widths;
}

// An empty result means no blur. The switch is checked here and not in vecShutterTimes, which lets
// forced blur skip it.
std::vector<double> vecShutterSamples(const LayerRecord& layer, unsigned int frame, double scale)
{
    const auto* on = pLmFind<unsigned char>(layer, QStringLiteral("Motion Blur"));
    // The switch is on until the user turns it off.
    if (on && on->valueAt(float(frame)) == 0)
        return {};
    return vecShutterTimes(layer, frame, scale);
}

// Times are in frames and may be fractional. The open time is angle / 360 * scale, and the phase
// moves its start by a fraction of that open time. An angle of 180 at scale 1 keeps the shutter
// open for half a frame.
std::vector<double> vecShutterTimes(const LayerRecord& layer, unsigned int frame, double scale)
{
    const float f = float(frame);
    const auto* angle = pLmFind<float>(layer, QStringLiteral("Shutter Angle"));
    const auto* phase = pLmFind<float>(layer, QStringLiteral("Shutter Phase"));
    const auto* samples = pLmFind<float>(layer, QStringLiteral("Motion Blur Samples"));
    const double open
        = std::clamp(double(angle ? angle->valueAt(f) : 180.0f), 0.0, 360.0) / 360.0 * std::clamp(scale, 0.0, 10.0);
    const double start = double(frame)
        + open
            * std::clamp(double(phase ? phase->valueAt(f) : CW_LayerParameterSet::SHUTTER_PHASE_DEFAULT),
                double(CW_LayerParameterSet::SHUTTER_PHASE_MIN), double(CW_LayerParameterSet::SHUTTER_PHASE_MAX));
    const int count = int(std::lround(std::clamp(
        double(samples ? samples->valueAt(f) : CW_LayerParameterSet::MOTION_BLUR_SAMPLES_DEFAULT),
        double(CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MIN), double(CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MAX))));
    // A closed shutter has no times to sample, and callers then draw the shape at the frame
    // itself.
    if (open <= 0.0 || count < 1)
        return {};
    std::vector<double> times;
    // Samples sit in the middle of equal slices. With frame 10, open 0.5, phase 0 and 4 samples,
    // the times are 10.0625, 10.1875, 10.3125 and 10.4375.
    for (int i = 0; i < count; ++i)
        times.push_back(start + open * (i + 0.5) / count);
    return times;
}

// Mixes the surfaces of the two whole frames around the time: 10.25 takes three quarters of frame
// 10 and one quarter of frame 11. count is the number of frames, so times are held within 0 and
// count - 1.
std::optional<SurfaceCorners> optSurfaceAtTime(const LayerGeometry& geometry, double time, unsigned int count)
{
    const double last = count > 0 ? double(count - 1) : 0.0;
    // Clamping comes before the conversion to unsigned, which a negative time would not survive.
    // At the last frame share becomes 0, so the frame after it isn't asked for.
    const double t = std::clamp(time, 0.0, last);
    const unsigned int before = unsigned(std::floor(t));
    const double share = t - before;
    const auto a = optSurfaceAt(geometry, before);
    if (!a || share <= 0.0)
        return a;
    const auto b = optSurfaceAt(geometry, before + 1);
    if (!b)
        return a;
    SurfaceCorners corners;
    for (std::size_t i = 0; i < 4; ++i)
        corners[i] = (*a)[i] * (1.0 - share) + (*b)[i] * share;
    return corners;
}

// Gathers what is needed to draw one layer at one frame. Empty when the layer isn't active there
// or has no shape. Edge widths, inversion and blend mode are read at the frame itself, not at the
// blur times.
std::optional<LayerMatteShape> optLayerMatteShape(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame, MatteBlur blur, double scale)
{
    if (!bLayerActiveAt(layer, frame))
        return std::nullopt;
    auto shape = optLinkedShapeAt(record, layer, frame);
    if (!shape)
        return std::nullopt;
    LayerMatteShape made;
    made.iShapeKind = layer.geometry.iShapeKind;
    made.vecEdgeWidths = vecPointEdgeWidths(layer, frame, shape->size());
    const float f = float(frame);
    const auto* invert = pLmFind<bool>(layer, QStringLiteral("Invert Matte"));
    const auto* mode = pLmFind<int>(layer, QStringLiteral("Blend Mode"));
    made.bInvert = invert && invert->valueAt(f);
    // Blend mode 1 is "Subtract".
    made.bSubtract = mode && mode->valueAt(f) == 1;
    // Forced blur ignores the layer's Motion Blur switch; the remaining mode obeys it.
    const std::vector<double> times = blur == MatteBlur::None ? std::vector<double>()
        : blur == MatteBlur::Forced                           ? vecShutterTimes(layer, frame, scale)
                                                              : vecShutterSamples(layer, frame, scale);
    if (!times.empty()) {
        // The shape between two frames: its points moved linearly, when both frames have
        // the same points.
        std::map<unsigned int, std::optional<std::vector<ShapePoint>>> known;
        // Neighbouring samples mostly fall between the same two frames, so each frame's shape is
        // worked out once and kept. References into a std::map stay valid when more frames are
        // added.
        const auto at = [&](unsigned int k) -> const std::optional<std::vector<ShapePoint>>& {
            auto found = known.find(k);
            if (found == known.end())
                found = known.emplace(k, k == frame ? shape : optLinkedShapeAt(record, layer, k)).first;
            return found->second;
        };
        const auto clip = record.mapClips.find(1);
        // Without a main clip the end is the frame itself, so later samples fall back onto it.
        const double last = clip == record.mapClips.end() || clip->second.uiCount == 0
            ? double(frame)
            : double(clip->second.uiCount - 1);
        bool moves = false;
        for (double time : times) {
            // The upper limit is never below the frame, even when the frame lies past the clip's
            // end.
            const double t = std::clamp(time, 0.0, std::max(last, double(frame)));
            const unsigned int before = unsigned(std::floor(t));
            const double share = t - before;
            std::vector<ShapePoint> sample = at(before).value_or(*shape);
            if (share > 0.0) {
                const auto& after = at(before + 1);
                if (after && after->size() == sample.size())
                    for (std::size_t i = 0; i < sample.size(); ++i) {
                        const ShapePoint& b = (*after)[i];
                        ShapePoint& p = sample[i];
                        p.dX += share * (b.dX - p.dX);
                        p.dY += share * (b.dY - p.dY);
                        p.dInX += share * (b.dInX - p.dInX);
                        p.dInY += share * (b.dInY - p.dInY);
                        p.dOutX += share * (b.dOutX - p.dOutX);
                        p.dOutY += share * (b.dOutY - p.dOutY);
                    }
            }
            // Edge widths are matched to points by count, so a sample with another number of
            // points is replaced by the shape at the frame.
            if (sample.size() != shape->size())
                sample = *shape;
            moves = moves || !(sample == *shape);
            made.vecBlurShapes.push_back(std::move(sample));
        }
        // A shape that stands still is drawn once.
        if (!moves)
            made.vecBlurShapes.clear();
    }
    // Moved out last, because the sampling above reads shape until its end.
    made.vecShape = std::move(*shape);
    return made;
}

// The layer's own matte comes first, followed by the subtracting layers in front of it in
// vecLayers order. If that layer has no matte at the frame, the stack is empty, whatever lies in
// front.
std::vector<LayerMatteShape> vecLayerMatteStack(
    const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame, MatteBlur blur, double scale)
{
    std::vector<LayerMatteShape> stack;
    auto own = optLayerMatteShape(record, layer, frame, blur, scale);
    if (!own)
        return stack;
    // The first entry is what the others cut into, so its own blend mode is ignored.
    own->bSubtract = false;
    stack.push_back(std::move(*own));
    bool inFront = false;
    for (const LayerRecord& other : record.vecLayers) {
        // A later place in vecLayers means further in front. For layers A, B and C, a stack for B
        // leaves out A and takes C if it subtracts and isn't hidden.
        if (other.iID == layer.iID) {
            inFront = true;
            continue;
        }
        if (!inFront || bLayerHiddenAt(other, frame))
            continue;
        if (auto shape = optLayerMatteShape(record, other, frame); shape && shape->bSubtract)
            stack.push_back(std::move(*shape));
    }
    return stack;
}

imaging::ImageF imgLayerMattes(const std::vector<LayerMatteShape>& shapes, int width, int height)
{
    return imgLayerMattesIn(shapes, imaging::Rect {0, 0, width, height});
}

// Converts the shapes to polygons and combines them within the window, which is in the same image
// coordinates as the shapes.
imaging::ImageF imgLayerMattesIn(const std::vector<LayerMatteShape>& shapes, const imaging::Rect& window)
{
    std::vector<imaging::LayerMatte> layers;
    for (const LayerMatteShape& layer : shapes) {
        imaging::LayerMatte made;
        made.bInvert = layer.bInvert;
        made.bSubtract = layer.bSubtract;
        // Adds one polygon and its widths to two lists that must stay in step: entry k of one
        // belongs to entry k of the other.
        const auto outline = [&](const std::vector<ShapePoint>& points) {
            std::vector<imaging::Point2> polygon;
            for (const QPointF& p : vecShapeOutline(layer.iShapeKind, points))
                polygon.push_back({p.x(), p.y()});
            // Every outline vertex takes the edge width of the nearest point.
            std::vector<double> widths(polygon.size(), 0.0);
            // If widths and points don't match in number, the zeros set above stand.
            if (!points.empty() && layer.vecEdgeWidths.size() == points.size()) {
                for (std::size_t v = 0; v < polygon.size(); ++v) {
                    double nearest = 1e300;
                    for (std::size_t p = 0; p < points.size(); ++p) {
                        const double dx = points[p].dX - polygon[v].x;
                        const double dy = points[p].dY - polygon[v].y;
                        // Squared distances are enough for comparing. The strict test lets the
                        // lower point number win when two are equally near.
                        if (dx * dx + dy * dy < nearest) {
                            nearest = dx * dx + dy * dy;
                            widths[v] = layer.vecEdgeWidths[p];
                        }
                    }
                }
            }
            made.vecOutlines.push_back(std::move(polygon));
            made.vecWidths.push_back(std::move(widths));
        };
        if (layer.vecBlurShapes.empty())
            outline(layer.vecShape);
        for (const std::vector<ShapePoint>& sample : layer.vecBlurShapes)
            outline(sample);
        layers.push_back(std::move(made));
    }
    return imaging::imgCombineLayerMattesIn(layers, window, 4);
}

} // namespace standin

// Sets or adds to the edge width of the selected point, or of all points when none is validly
// selected, as a single undo step at the current frame.
void vApplyEdgeWidthToSelectedControlPoints(CW_Instance project, float width, bool add, bool autoKey, int linkMode)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vApplyEdgeWidthToSelectedControlPoints");
    // Recorded before the early returns, so a call that changes nothing is listed too.
    record.vecEdgeWidthCalls.push_back({width, add, autoKey, linkMode});
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer || !layer->pParameters)
        return;
    const unsigned int frame = record.uiCurrentFrame;
    // Just the number of points matters here; their positions aren't used.
    const auto shape = standin::optShapeAt(layer->geometry, frame);
    if (!shape || shape->empty())
        return;
    std::vector<std::size_t> points;
    if (record.iSelectedShapePoint >= 0 && std::size_t(record.iSelectedShapePoint) < shape->size())
        points.push_back(std::size_t(record.iSelectedShapePoint));
    else
        for (std::size_t i = 0; i < shape->size(); ++i)
            points.push_back(i);
    Vosk::CompositeCommand command;
    for (std::size_t point : points) {
        auto* parameter = dynamic_cast<Murn::NumericParameter<float>*>(layer->pParameters->pFind(qstrLmPointWidthName(point)));
        // Starts at 0, the width vecPointEdgeWidths reports for a missing parameter, so creating
        // it doesn't alter the matte by itself.
        if (!parameter)
            parameter = layer->pParameters->pAddNumeric<float>(qstrLmPointWidthName(point), 0.0f, -1000.0f, 1000.0f);
        const float before = parameter->valueAt(float(frame));
        const float value = add ? before + width : width;
        // Keeps the shape of the animation. If the keys are 2 and 6, the value at the frame is 4
        // and the new width is 7, the change is 3 and the keys become 5 and 9. This case comes
        // before autoKey, so no key is added at the frame.
        if (linkMode == 2 && parameter->isAnimated()) {
            // Every key moves by the same change.
            for (const auto& key : parameter->vecGetKeys())
                parameter->setValueAt(key.value + (value - before), key.fTime, &command);
        } else if (autoKey || parameter->isAnimated()) {
            // An animated width gets a key at the frame even without autoKey; the static value is
            // set just for widths that have no animation.
            parameter->setValueAt(value, float(frame), &command);
        } else {
            parameter->setStaticValue(value, &command);
        }
    }
    command.do_it(nullptr);
    // The local command is copied into shared ownership because the undo step outlives this call.
    standin::vPushUndoStep(record, {std::make_shared<Vosk::CompositeCommand>(command), frame,
                                      "vApplyEdgeWidthToSelectedControlPoints"});
}
