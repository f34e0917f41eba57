// Layer shapes and surfaces over time.
#include "model/LayerGeometry.h"

#include "Vosk.h"
#include "velmor.h"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

// Works out the value at a frame from a map of keys. An exact key wins, a frame outside the keys
// gets the end key nearest to it, and between two keys blend is given the share t. With keys at 10
// and 20, frame 14 gives t = 4 / 10 = 0.4.
template <typename V, typename Blend>
std::optional<V> optLgAt(const std::map<unsigned int, V>& keys, unsigned int frame, Blend blend)
{
    // An empty map has to leave here: begin() and end() would be equal, and the begin() test below
    // would read an element that does not exist.
    if (keys.empty())
        return std::nullopt;
    auto after = keys.lower_bound(frame);
    if (after != keys.end() && after->first == frame)
        return after->second;
    if (after == keys.begin())
        return after->second;
    auto before = std::prev(after);
    if (after == keys.end())
        return before->second;
    // At this point before->first < frame < after->first, so neither unsigned subtraction wraps
    // and the divisor is at least 2.
    const double t = double(frame - before->first) / double(after->first - before->first);
    return blend(before->second, after->second, t);
}

// Cubic Bezier in Bernstein form: the four weights add up to 1, t = 0 gives p0 and t = 1 gives p3.
QPointF ptLgCubic(const QPointF& p0, const QPointF& p1, const QPointF& p2, const QPointF& p3, double t)
{
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

// Vertices made per span of the curve, so a shape of 4 points becomes a polygon of 64.
constexpr int kiLgSamplesPerSpan = 16;

} // namespace

// Blends point by point rather than key by key, since a key may store a point without keying it.
// For each point the search runs outwards from the frame to the closest keys that do key it.
std::optional<std::vector<ShapePoint>> optShapeAt(const LayerGeometry& geometry, unsigned int frame)
{
    const auto& keys = geometry.mapShapeKeys;
    if (keys.empty())
        return std::nullopt;
    // upper_bound puts a key exactly at the frame on the earlier side, where std::prev(after)
    // finds it.
    const auto after = keys.upper_bound(frame);
    // The key at or before the frame (else the first) gives the number of points.
    const auto base = after == keys.begin() ? after : std::prev(after);
    const std::size_t n = base->second.size();
    std::vector<ShapePoint> out(n);
    // Each point between its own keys: a key that leaves it unkeyed is passed over.
    for (std::size_t i = 0; i < n; ++i) {
        // The index is tested first because other keys may hold fewer points than the base key.
        auto keyed = [i](const auto& key) { return i < key.second.size() && key.second[i].bKeyed; };
        // before stays one past the key it stands for: after the loop std::prev(before) is the
        // closest earlier key of this point, and before == begin() means there is none.
        auto before = after;
        while (before != keys.begin() && !keyed(*std::prev(before)))
            --before;
        auto next = after;
        while (next != keys.end() && !keyed(*next))
            ++next;
        ShapePoint& p = out[i];
        // A key exactly at the frame is taken as it is, and the last key of a point holds for the
        // frames after it.
        if (before != keys.begin() && (std::prev(before)->first == frame || next == keys.end())) {
            p = std::prev(before)->second[i];
        } else if (before == keys.begin()) {
            // Before its first key a point takes that key's value. If no key keys it, the value
            // stored in base serves, and i is in range there because n is base's size.
            p = next != keys.end() ? next->second[i] : base->second[i];
        } else {
            const auto& a = *std::prev(before);
            if (a.second.size() != n || next->second.size() != n)
                return std::nullopt;
            const ShapePoint& pa = a.second[i];
            const ShapePoint& pb = next->second[i];
            // The share runs between the keys found for this point, even across keys in between.
            // If a point is keyed at 10 and 30 but not at 20, frame 20 gives t = 10 / 20 = 0.5.
            const double t = double(frame - a.first) / double(next->first - a.first);
            auto mix = [t](double x, double y) { return x + (y - x) * t; };
            p = {mix(pa.dX, pb.dX), mix(pa.dY, pb.dY), mix(pa.dInX, pb.dInX), mix(pa.dInY, pb.dInY),
                mix(pa.dOutX, pb.dOutX), mix(pa.dOutY, pb.dOutY), mix(pa.dWeight, pb.dWeight)};
        }
        p.bKeyed = true;
    }
    return out;
}

std::optional<SurfaceCorners> optSurfaceAt(const LayerGeometry& geometry, unsigned int frame)
{
    return optLgAt(geometry.mapSurfaceKeys, frame, [](const SurfaceCorners& a, const SurfaceCorners& b, double t) {
        SurfaceCorners out;
        for (std::size_t i = 0; i < 4; ++i)
            out[i] = a[i] + (b[i] - a[i]) * t;
        return out;
    });
}

// Builds one cubic per pair of neighbouring points, the last joined to the first. Fewer than three
// points enclose no area, so they come back unchanged with no curve through them.
std::vector<QPointF> vecShapeOutline(int shapeKind, const std::vector<ShapePoint>& points)
{
    std::vector<QPointF> outline;
    const std::size_t n = points.size();
    if (n < 3) {
        for (const ShapePoint& p : points)
            outline.emplace_back(p.dX, p.dY);
        return outline;
    }
    // The index wraps round so that the curve closes. Callers ask for i + n - 1 to get the
    // previous point, as i - 1 would wrap below zero at i = 0.
    auto at = [&points, n](std::size_t i) { return QPointF(points[i % n].dX, points[i % n].dY); };
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF p1 = at(i);
        const QPointF p2 = at(i + 1);
        QPointF c1;
        QPointF c2;
        // Bezier handles are stored as offsets from their point, so they are added to it to get
        // control points in image coordinates.
        if (shapeKind == CW_TOOL_ADD_BEZIER_LAYER) {
            c1 = p1 + QPointF(points[i].dOutX, points[i].dOutY);
            c2 = p2 + QPointF(points[(i + 1) % n].dInX, points[(i + 1) % n].dInY);
        } else {
            // X-spline: each point's weight pulls the curve's tangent there from a corner (0)
            // to the Catmull-Rom tangent (1).
            const QPointF p0 = at(i + n - 1);
            const QPointF p3 = at(i + 2);
            c1 = p1 + (p2 - p0) * (points[i].dWeight / 6.0 * 2.0);
            c2 = p2 - (p3 - p1) * (points[(i + 1) % n].dWeight / 6.0 * 2.0);
        }
        // s stops at 15 / 16 of the span: its end point is the first vertex of the next span and
        // would otherwise appear twice.
        for (int s = 0; s < kiLgSamplesPerSpan; ++s)
            outline.push_back(ptLgCubic(p1, c1, c2, p2, double(s) / kiLgSamplesPerSpan));
    }
    return outline;
}

// Measures the sampled curve, not the shape's points, so a bulge beyond the points widens the box.
// A shape without points gives four corners at (0, 0).
SurfaceCorners stctSurfaceAround(int shapeKind, const std::vector<ShapePoint>& points)
{
    const std::vector<QPointF> outline = vecShapeOutline(shapeKind, points);
    double left = outline.empty() ? 0.0 : outline.front().x();
    double right = left;
    double top = outline.empty() ? 0.0 : outline.front().y();
    double bottom = top;
    for (const QPointF& p : outline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)};
}

void vSetGeometryKey(
    LayerRecord& layer, unsigned int frame, const std::vector<ShapePoint>& shape, const SurfaceCorners& surface)
{
    layer.geometry.mapShapeKeys[frame] = shape;
    layer.geometry.mapSurfaceKeys[frame] = surface;
}

// Takes a snapshot of this frame's keys before and after the edit; doing and undoing then both
// mean writing one of the snapshots through apply.
void vCommitGeometryKey(CW_ProjectRecord& record, int layer, unsigned int frame,
    const std::optional<std::vector<ShapePoint>>& shape, const std::optional<SurfaceCorners>& surface,
    const std::string& label)
{
    LayerRecord* target = pFindLayer(record, layer);
    if (!target)
        throw CW_Exception("The layer no longer exists.", "vCommitGeometryKey: layer " + std::to_string(layer));
    // Only this frame's keys change, so undoing the edit leaves keys made since at other
    // frames (by a track) alone.
    struct Keys {
        std::optional<std::vector<ShapePoint>> shape;
        std::optional<SurfaceCorners> surface;
    };
    auto keysNow = [frame](const LayerGeometry& g) {
        Keys keys;
        if (auto it = g.mapShapeKeys.find(frame); it != g.mapShapeKeys.end())
            keys.shape = it->second;
        if (auto it = g.mapSurfaceKeys.find(frame); it != g.mapSurfaceKeys.end())
            keys.surface = it->second;
        return keys;
    };
    const Keys before = keysNow(target->geometry);
    // A value the caller left empty falls back to the existing key, so redo writes that key back
    // unchanged instead of erasing it.
    const Keys after {shape ? shape : before.shape, surface ? surface : before.surface};
    CW_ProjectRecord* project = &record;
    // Holds the layer's ID rather than its address and looks it up on each run, so a step whose
    // layer has gone does nothing.
    auto apply = [project, layer, frame](const Keys& keys) {
        LayerRecord* l = pFindLayer(*project, layer);
        if (!l)
            return;
        // An empty entry means that there was no key. Undoing the first shape key at frame 12
        // therefore erases it rather than leaving an empty shape behind.
        if (keys.shape)
            l->geometry.mapShapeKeys[frame] = *keys.shape;
        else
            l->geometry.mapShapeKeys.erase(frame);
        if (keys.surface)
            l->geometry.mapSurfaceKeys[frame] = *keys.surface;
        else
            l->geometry.mapSurfaceKeys.erase(frame);
    };
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep([apply, after] { apply(after); }, [apply, before] { apply(before); });
    // The edit runs before the step is pushed, and the same command object goes into the step.
    command->do_it(nullptr);
    vPushUndoStep(record, {command, frame, label});
}

} // namespace standin
