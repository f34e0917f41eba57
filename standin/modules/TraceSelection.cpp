// Selecting points of the tracking pages' traces with the pointer, and smoothing a track
// over the frames selected: the surface's corners (with the shape) or a reference point's
// positions, each as one undo step.
#include "model/LayerGeometry.h"
#include "model/ReferencePoints.h"
#include "model/Traces.h"
#include "Vosk.h"
#include "imaging/PathSmoothing.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <QRectF>
#include <algorithm>
#include <cmath>

using standin::withProject;

namespace {

using standin::LayerGeometry;
using standin::LayerRecord;
using standin::ReferencePoints;
using standin::ShapePoint;
using standin::SurfaceCorners;
using TsTrace = std::pair<int, int>;

// Moves smaller than this (pixels) are rounding, not smoothing: the key stays as it was.
constexpr double kdTsUnchanged = 1e-9;

// Either axis alone is enough to count as moved. A NaN difference compares false, so such a
// coordinate does not count as movement.
bool bTsMoved(const QPointF& a, const QPointF& b)
{
    return std::fabs(a.x() - b.x()) > kdTsUnchanged || std::fabs(a.y() - b.y()) > kdTsUnchanged;
}

// The points' x and y, each smoothed along the path.
std::vector<QPointF> vecTsSmoothed(const std::vector<QPointF>& path, double width)
{
    // The smoother takes one series of numbers, so x and y are smoothed apart and paired again by
    // index; it must give back as many values as it got.
    std::vector<double> xs;
    std::vector<double> ys;
    for (const QPointF& p : path) {
        xs.push_back(p.x());
        ys.push_back(p.y());
    }
    xs = standin::imaging::vecSmoothPath(xs, width);
    ys = standin::imaging::vecSmoothPath(ys, width);
    std::vector<QPointF> smoothed;
    for (std::size_t i = 0; i < path.size(); ++i)
        smoothed.emplace_back(xs[i], ys[i]);
    return smoothed;
}

// A shape carried by a homography, its tangent handles with it.
std::optional<std::vector<ShapePoint>> optTsCarried(
    const std::vector<ShapePoint>& shape, const standin::imaging::Homography& motion)
{
    // Starting from a copy keeps the fields that the motion does not touch, such as the weight and
    // the keyed flag.
    std::vector<ShapePoint> out = shape;
    for (ShapePoint& p : out) {
        // Handles are stored as offsets from their point, and a homography does not map offsets
        // directly. So the handle's end is carried as a place and the carried point is subtracted
        // again. Under a doubling of scale, a point at (10, 0) with handle (-2, 0) goes to (20,
        // 0), its handle's end from (8, 0) to (16, 0), and the new offset is (-4, 0).
        const auto at = motion.apply({p.dX, p.dY});
        const auto in = motion.apply({p.dX + p.dInX, p.dY + p.dInY});
        const auto to = motion.apply({p.dX + p.dOutX, p.dY + p.dOutY});
        // A homography can send a point to infinity. One such value gives up the whole shape, so a
        // half-carried shape never becomes a key.
        for (const double v : {at.x, at.y, in.x, in.y, to.x, to.y})
            if (!std::isfinite(v))
                return std::nullopt;
        p.dX = at.x;
        p.dY = at.y;
        p.dInX = in.x - at.x;
        p.dInY = in.y - at.y;
        p.dOutX = to.x - at.x;
        p.dOutY = to.y - at.y;
    }
    return out;
}

// The surface's four corners smoothed over [first, last]. The shape goes with the surface at
// every frame moved; both get keys at the two ends where they had none (or, for the shape,
// keyed only some points there), at the values they have, so that outside the range they
// move between the same values as before. True when the range could be smoothed.
bool bTsSmoothSurface(LayerGeometry& geometry, unsigned int first, unsigned int last, double width)
{
    // Everything is read before the first key is written, because a new key can change what the
    // frames around it read. In both lists, index i stands for frame first + i.
    std::vector<SurfaceCorners> before;
    std::vector<std::optional<std::vector<ShapePoint>>> shapes;
    for (unsigned int k = first; k <= last; ++k) {
        // A single frame without a surface refuses the range while the geometry is still
        // untouched.
        const auto surface = standin::optSurfaceAt(geometry, k);
        if (!surface)
            return false;
        before.push_back(*surface);
        // A missing shape is kept as an empty entry: the surface can still be smoothed at that
        // frame, and the list stays in step with the frames.
        shapes.push_back(standin::optShapeAt(geometry, k));
    }
    std::vector<SurfaceCorners> after = before;
    // Each corner is a path of its own through the frames, smoothed independently of the other
    // three.
    for (std::size_t c = 0; c < 4; ++c) {
        std::vector<QPointF> path;
        for (const SurfaceCorners& s : before)
            path.push_back(s[c]);
        const std::vector<QPointF> smoothed = vecTsSmoothed(path, width);
        for (std::size_t i = 0; i < after.size(); ++i)
            after[i][c] = smoothed[i];
    }
    bool moved = false;
    // The first and last frames are left out, so they hold the places that join the smoothed part
    // to the rest of the track. For frames 10 to 14 this visits 11, 12 and 13. Writing the test as
    // i + 1 < size also keeps a short list from wrapping below zero.
    for (std::size_t i = 1; i + 1 < after.size(); ++i) {
        const unsigned int k = first + unsigned(i);
        // A surface key holds all four corners, so one moved corner is enough to write the key.
        // Where none moved, the frame gets no new key.
        bool cornerMoved = false;
        for (std::size_t c = 0; c < 4; ++c)
            cornerMoved = cornerMoved || bTsMoved(after[i][c], before[i][c]);
        if (!cornerMoved)
            continue;
        moved = true;
        geometry.mapSurfaceKeys[k] = after[i];
        // The shape keeps its place on the plane.
        const auto from = standin::optSurfaceHomography(before[i]);
        // The carrying motion goes from the old corners back to the plane and from there out to
        // the smoothed corners. If either surface gives no homography, or the shape cannot be
        // carried, the surface key stays and the shape's keys are left alone at this frame.
        const auto to = standin::optSurfaceHomography(after[i]);
        const auto back = from ? standin::imaging::homInverse(*from) : standin::imaging::Failure {"no surface"};
        if (shapes[i] && to && back)
            if (const auto carried = optTsCarried(*shapes[i], *to * *back))
                geometry.mapShapeKeys[k] = *carried;
    }
    // Smoothing that moves nothing is still a success. Leaving here avoids adding keys at the
    // ends, so vTsRecord sees no change and makes no undo step.
    if (!moved)
        return true;
    for (const std::size_t i : {std::size_t(0), after.size() - 1}) {
        const unsigned int k = first + unsigned(i);
        // emplace leaves a surface key that is already there and only fills a gap.
        geometry.mapSurfaceKeys.emplace(k, before[i]);
        auto key = geometry.mapShapeKeys.find(k);
        // A shape key counts as whole only when each of its points is keyed. A partial one is
        // replaced below by the full shape read before any key was written.
        const bool whole = key != geometry.mapShapeKeys.end()
            && std::all_of(key->second.begin(), key->second.end(), [](const ShapePoint& p) { return p.bKeyed; });
        if (shapes[i] && !whole)
            geometry.mapShapeKeys[k] = *shapes[i];
    }
    return true;
}

// A reference point's positions smoothed over [first, last], frames without a position
// splitting the range; each moved position becomes a key there, and the surface follows it.
// True when some part of the range could be smoothed.
bool bTsSmoothPoint(LayerGeometry& geometry, ReferencePoints& points, int corner, int offset, unsigned int first,
    unsigned int last, double width)
{
    // Positions are collected first because the loop below changes both the points and the
    // geometry they are read from.
    std::vector<std::optional<QPointF>> positions;
    for (unsigned int k = first; k <= last; ++k)
        positions.push_back(standin::optPointPosition(geometry, points, corner, offset, k));
    bool smoothed = false;
    std::size_t start = 0;
    while (start < positions.size()) {
        std::size_t end = start;
        // Finds the end of an unbroken run, one past its last frame. With first = 10, positions at
        // 10 to 14 and at 16 and 17, the runs are indices 0 to 4 and 6 to 7. The first is
        // smoothed; the second has only two frames and is passed over.
        while (end < positions.size() && positions[end])
            ++end;
        // A run's two ends stay where they are, so it takes three frames to have one that can
        // move.
        if (end - start >= 3) {
            std::vector<QPointF> path;
            for (std::size_t i = start; i < end; ++i)
                path.push_back(*positions[i]);
            const std::vector<QPointF> after = vecTsSmoothed(path, width);
            // The indices are used unchecked here; the caller has already made sure that the point
            // exists.
            standin::ReferencePoint& point = points.aCorners[std::size_t(corner)][std::size_t(offset)];
            for (std::size_t i = 1; i + 1 < path.size(); ++i) {
                if (!bTsMoved(after[i], path[i]))
                    continue;
                // The index within the run is turned back into a frame: first = 10, start = 6 and
                // i = 1 give frame 17.
                const unsigned int k = first + unsigned(start + i);
                // The key must be stored before the refit, which is handed the points to fit the
                // surface to at this frame.
                point.mapKeys[k] = after[i];
                standin::bRefitSurface(geometry, points, k);
            }
            // Set even when no position moved, as it reports that a run was long enough and not
            // that something changed.
            smoothed = true;
        }
        // On a frame without a position end equals start, so the step of at least one keeps the
        // loop from standing still.
        start = std::max(end, start + 1);
    }
    return smoothed;
}

// The keys of a map that differ between two states, each with its value before and after.
template <typename V> struct TsKeyChange {
    unsigned int uiFrame = 0;
    // An empty value before means the key was added, and an empty value after means it was
    // removed.
    std::optional<V> optBefore;
    std::optional<V> optAfter;
};

template <typename V>
std::vector<TsKeyChange<V>> vecTsChanges(
    const std::map<unsigned int, V>& before, const std::map<unsigned int, V>& after)
{
    // The first pass finds removed and changed keys, the second finds added ones. From {1: a, 2:
    // b} to {2: c, 3: d} it lists 1 (a, none), 2 (b, c) and 3 (none, d).
    std::vector<TsKeyChange<V>> changes;
    for (const auto& [frame, value] : before) {
        auto it = after.find(frame);
        if (it == after.end())
            changes.push_back({frame, value, std::nullopt});
        else if (!(it->second == value))
            changes.push_back({frame, value, it->second});
    }
    for (const auto& [frame, value] : after)
        if (before.count(frame) == 0)
            changes.push_back({frame, std::nullopt, value});
    return changes;
}

template <typename V>
void vTsApply(std::map<unsigned int, V>& keys, const std::vector<TsKeyChange<V>>& changes, bool after)
{
    // One list serves both directions. Only the listed frames are written or erased, and the map's
    // other keys stay as they are.
    for (const TsKeyChange<V>& change : changes) {
        const std::optional<V>& value = after ? change.optAfter : change.optBefore;
        if (value)
            keys[change.uiFrame] = *value;
        else
            keys.erase(change.uiFrame);
    }
}

// Runs a change of the layer's geometry and reference points and, when it changed anything,
// commits it as one undo step; the step finds the layer by its ID.
void vTsRecord(CW_ProjectRecord& record, LayerRecord& layer, const std::function<void()>& change)
{
    // The change edits the layer in place, so copies taken now are the only record of the state to
    // go back to.
    const LayerGeometry geometryBefore = layer.geometry;
    const std::optional<ReferencePoints> pointsBefore
        = layer.pAdjustTrack ? std::optional<ReferencePoints>(layer.pAdjustTrack->points()) : std::nullopt;
    change();
    const auto surfaces = vecTsChanges(geometryBefore.mapSurfaceKeys, layer.geometry.mapSurfaceKeys);
    const auto shapes = vecTsChanges(geometryBefore.mapShapeKeys, layer.geometry.mapShapeKeys);
    const std::optional<ReferencePoints> pointsAfter
        = layer.pAdjustTrack ? std::optional<ReferencePoints>(layer.pAdjustTrack->points()) : std::nullopt;
    // A change of points is recorded only when the layer had them both before and after.
    const bool pointsChanged = pointsBefore && pointsAfter && !(*pointsBefore == *pointsAfter);
    if (surfaces.empty() && shapes.empty() && !pointsChanged)
        return;
    // The steps keep a bare pointer to the project's record, so they may run only while that
    // record lives. The layer is looked up afresh each time and a layer no longer there is
    // skipped.
    CW_ProjectRecord* project = &record;
    const int id = layer.iID;
    auto apply
        = [project, id, surfaces, shapes, pointsChanged](const std::optional<ReferencePoints>& points, bool after) {
              LayerRecord* l = standin::pFindLayer(*project, id);
              if (!l)
                  return;
              // Keys are put back by their differences, but the reference points are replaced as a
              // whole set.
              vTsApply(l->geometry.mapSurfaceKeys, surfaces, after);
              vTsApply(l->geometry.mapShapeKeys, shapes, after);
              if (pointsChanged && points)
                  standin::pAdjustTrackSet(*l)->points() = *points;
              project->viewer.bSelectionsChanged = true;
          };
    auto command = std::make_shared<Vosk::CompositeCommand>();
    // The change has already been made by now. Both steps write final values and not increments,
    // so running the forward step on the changed layer gives the same result.
    command->vAddStep(
        [apply, pointsAfter] { apply(pointsAfter, true); }, [apply, pointsBefore] { apply(pointsBefore, false); });
    standin::vPushUndoStep(record, {command, record.uiCurrentFrame, "SmoothSelectedFrames"});
}

// The selection the finished drag makes, from the trace points the press's page shows.
void vTsSelect(CW_ProjectRecord& record)
{
    standin::TraceSelection& selection = record.traceSelection;
    const LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer) {
        selection.iLayer = 0;
        selection.mapFrames.clear();
        return;
    }
    // Selected frames belong to one layer, so a change of layer drops them even when the drag was
    // meant to extend the selection.
    if (selection.iLayer != layer->iID) {
        selection.iLayer = layer->iID;
        selection.mapFrames.clear();
    }
    // The page, trace length and switch are those stored at the press, so the points tested do not
    // depend on later settings.
    const std::vector<standin::TracePath> traces
        = standin::vecVisibleTraces(record, selection.iModule, selection.iTraceLength, selection.bUnselectedTraces);
    const double pick = standin::dPickDistance(record);
    // A drag up or to the left gives a negative size, which normalized() turns round.
    const QRectF band = QRectF(selection.ptFrom, selection.ptTo).normalized();
    // Both sides must be small for a click. With a pick distance of 5, a drag of 3 by 4 is a click
    // and one of 3 by 40 is a band.
    if (band.width() <= pick && band.height() <= pick) {
        // A click: the nearest point near enough.
        double nearest = pick;
        std::optional<std::pair<TsTrace, unsigned int>> hit;
        for (const standin::TracePath& path : traces)
            for (const auto& [frame, at] : path.vecPoints) {
                const double d = std::hypot(at.x() - selection.ptTo.x(), at.y() - selection.ptTo.y());
                // Distances are measured from where the button was released. A point exactly at
                // the pick distance still counts, and of equally near points the last one visited
                // wins.
                if (d <= nearest) {
                    nearest = d;
                    hit = std::make_pair(path.trace, frame);
                }
            }
        // A click on nothing clears the selection, but an extending click that misses leaves it as
        // it was.
        if (!hit) {
            if (!selection.bExtend)
                selection.mapFrames.clear();
            return;
        }
        if (!selection.bExtend) {
            selection.mapFrames = {{hit->first, {hit->second}}};
            return;
        }
        std::set<unsigned int>& frames = selection.mapFrames[hit->first];
        // An extending click toggles: insert fails when the frame was already selected, and the
        // frame is then taken out. A trace left without frames loses its entry too.
        if (!frames.insert(hit->second).second) {
            frames.erase(hit->second);
            if (frames.empty())
                selection.mapFrames.erase(hit->first);
        }
        return;
    }
    if (!selection.bExtend)
        selection.mapFrames.clear();
    // Unlike an extending click, a band only adds frames; those already selected stay selected.
    for (const standin::TracePath& path : traces)
        for (const auto& [frame, at] : path.vecPoints)
            if (band.contains(at))
                selection.mapFrames[path.trace].insert(frame);
}

} // namespace

namespace standin {

std::vector<TracePath> vecVisibleTraces(
    const CW_ProjectRecord& record, int module, int traceLength, bool unselectedTraces)
{
    std::vector<TracePath> traces;
    const LayerRecord* layer = nullptr;
    for (const LayerRecord& entry : record.vecLayers)
        if (entry.iID == record.viewer.iCurrentLayer)
            layer = &entry;
    const int length = std::clamp(traceLength, 0, kiMaximumTraceLength);
    if (!layer || length == 0)
        return traces;
    const unsigned int frame = record.uiCurrentFrame;
    // Frames are unsigned, so the start is held at 0 instead of wrapping. A length of 5 shows 0 to
    // 8 at frame 3, and 15 to 25 at frame 20.
    const unsigned int from = frame > unsigned(length) ? frame - unsigned(length) : 0u;
    const unsigned int to = frame + unsigned(length);
    if (module != CW_MODULE_ADJUSTTRACK) {
        // The four corner paths keep the same default trace value, so they share one entry in the
        // selection: picking a frame on one corner picks it for the whole surface. Only keyed
        // frames give points here.
        traces.resize(4);
        for (auto key = layer->geometry.mapSurfaceKeys.lower_bound(from);
             key != layer->geometry.mapSurfaceKeys.end() && key->first <= to; ++key)
            for (std::size_t c = 0; c < 4; ++c)
                traces[c].vecPoints.emplace_back(key->first, key->second[c]);
        return traces;
    }
    if (!layer->pAdjustTrack)
        return traces;
    const ReferencePoints& points = layer->pAdjustTrack->points();
    for (int corner = 0; corner < 4; ++corner) {
        const int active = points.iActiveAt(frame, corner);
        const bool current = corner == points.iCurrentCorner && active == points.iCurrentOffset;
        // A corner without an active point shows nothing, and points other than the current one
        // show only when unselected traces are asked for.
        if (active < 0 || (!current && !unselectedTraces))
            continue;
        TracePath path;
        path.trace = {corner, active};
        // A reference point's trace has a point at each frame where a position is found, keyed or
        // not, unlike the surface's.
        for (unsigned int k = from; k <= to; ++k)
            if (const auto at = optPointPosition(layer->geometry, points, corner, active, k))
                path.vecPoints.emplace_back(k, *at);
        traces.push_back(std::move(path));
    }
    return traces;
}

} // namespace standin

void vBeginTraceSelection(
    CW_Instance project, CW_MODULE module, float x, float y, int traceLength, CW_BOOL unselectedTraces, CW_BOOL extend)
{
    withProject(project, "vBeginTraceSelection", [&](CW_ProjectRecord& r) {
        standin::TraceSelection& selection = r.traceSelection;
        // The press only stores the drag and its settings; the frames selected so far stay until
        // the release decides what becomes of them.
        selection.bDragging = true;
        selection.iModule = module;
        selection.ptFrom = QPointF(x, y);
        selection.ptTo = selection.ptFrom;
        selection.iTraceLength = std::clamp(traceLength, 0, standin::kiMaximumTraceLength);
        selection.bUnselectedTraces = unselectedTraces;
        selection.bExtend = extend;
    });
}

void vDragTraceSelection(CW_Instance project, float x, float y)
{
    withProject(project, "vDragTraceSelection", [&](CW_ProjectRecord& r) {
        // Moves without a press before them are ignored, so a stray call cannot shift the band.
        if (!r.traceSelection.bDragging)
            return;
        r.traceSelection.ptTo = QPointF(x, y);
        r.viewer.bSelectionsChanged = true;
    });
}

CW_BOOL bEndTraceSelection(CW_Instance project, float x, float y)
{
    return withProject(project, "bEndTraceSelection", [&](CW_ProjectRecord& r) -> CW_BOOL {
        if (!r.traceSelection.bDragging)
            return false;
        // The release point must be stored before vTsSelect, which takes the band and the click's
        // place from it.
        r.traceSelection.ptTo = QPointF(x, y);
        r.traceSelection.bDragging = false;
        vTsSelect(r);
        r.viewer.bSelectionsChanged = true;
        return true;
    });
}

CW_BOOL bTraceSelectionUnderWay(CW_Instance project)
{
    return withProject(
        project, "bTraceSelectionUnderWay", [](CW_ProjectRecord& r) -> CW_BOOL { return r.traceSelection.bDragging; });
}

CW_BOOL bSmoothOverSelectedFrames(CW_Instance project)
{
    return withProject(project, "bSmoothOverSelectedFrames", [](CW_ProjectRecord& r) -> CW_BOOL {
        LayerRecord* layer = standin::pCurrentLayer(r);
        const standin::TraceSelection& selection = r.traceSelection;
        // A selection made on another layer must not smooth this one.
        if (!layer || selection.iLayer != layer->iID)
            return false;
        std::vector<std::pair<TsTrace, std::pair<unsigned int, unsigned int>>> ranges;
        // Only the outermost selected frames count, and the frames between them are smoothed
        // whether selected or not. Frames 10 and 14 give the range 10 to 14, while 10 and 11 have
        // nothing between them and are dropped.
        for (const auto& [trace, frames] : selection.mapFrames)
            if (!frames.empty() && *frames.rbegin() - *frames.begin() >= 2)
                ranges.push_back({trace, {*frames.begin(), *frames.rbegin()}});
        if (ranges.empty())
            return false;
        // One width, read at the current frame, serves all the ranges; a layer without tracking
        // parameters uses 0.
        const double width
            = layer->pTracking ? double(layer->pTracking->pSmoothingLevel->valueAt(float(r.uiCurrentFrame))) : 0.0;
        bool smoothed = false;
        // All ranges run inside one recorded change, so a single undo takes back the whole
        // smoothing.
        vTsRecord(r, *layer, [&] {
            for (const auto& [trace, range] : ranges) {
                if (trace == standin::kSurfaceTrace) {
                    // The call stands before the || so that an earlier success does not skip it.
                    smoothed = bTsSmoothSurface(layer->geometry, range.first, range.second, width) || smoothed;
                    continue;
                }
                // The point may have been removed since its trace was selected; its range is then
                // passed over.
                if (!layer->pAdjustTrack || !layer->pAdjustTrack->points().bHasPoint(trace.first, trace.second))
                    continue;
                smoothed = bTsSmoothPoint(layer->geometry, layer->pAdjustTrack->points(), trace.first, trace.second,
                               range.first, range.second, width)
                    || smoothed;
            }
        });
        return smoothed;
    });
}

namespace standin::testing {

std::map<std::pair<int, int>, std::set<unsigned int>> mapGetTraceSelection(CW_Instance project)
{
    return withProject(project, "mapGetTraceSelection", [](CW_ProjectRecord& r) {
        const LayerRecord* layer = pCurrentLayer(r);
        // Frames kept for another layer are not reported, although they stay stored until the next
        // selection is made.
        return layer && layer->iID == r.traceSelection.iLayer ? r.traceSelection.mapFrames
                                                              : std::map<std::pair<int, int>, std::set<unsigned int>>();
    });
}

} // namespace standin::testing
