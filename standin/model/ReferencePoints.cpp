// The record of a layer's reference points: which point is active where, where a point is,
// fitting the surface through the active points, and recording changes as undo steps.
#include "model/ReferencePoints.h"

#include "model/LayerGeometry.h"
#include "Vosk.h"

#include <algorithm>
#include <cmath>

namespace {

using standin::ReferencePoints;
using standin::imaging::Point2;

// Drops entries that repeat the one before them, and a leading "none".
void vRpCompact(std::map<unsigned int, int>& active)
{
    // Starting at -1 is what removes a leading "none": iActiveAt already answers -1 before the
    // first entry. For example {0: -1, 5: 2, 9: 2, 12: -1} becomes {5: 2, 12: -1}, with the same
    // answer at every frame.
    int last = -1;
    for (auto it = active.begin(); it != active.end();) {
        if (it->second == last) {
            // Erasing invalidates the iterator, so the walk goes on from the one erase returns.
            it = active.erase(it);
            continue;
        }
        last = it->second;
        ++it;
    }
}

// Corners that move less than this are taken as unchanged: a fit through points that lie on
// the surface gives it back up to rounding.
constexpr double kdRpUnchanged = 1e-6;
// Image coordinates the surface may be fitted to.
constexpr double kdRpMaximumCoordinate = 1e7;

Point2 ptRp(const QPointF& p)
{
    return {p.x(), p.y()};
}

// A map's changed keys: before and after each, absent as empty.
template <typename V> struct RpKeyDiff {
    unsigned int uiFrame = 0;
    std::optional<V> optBefore;
    std::optional<V> optAfter;
};

// Walks both sorted maps side by side, always handling the smaller frame next. Before {1: a, 3: b}
// and after {3: c, 4: d} give 1 removed, 3 changed and 4 added; equal values at the same frame
// give nothing.
template <typename V>
std::vector<RpKeyDiff<V>> vecRpDiff(const std::map<unsigned int, V>& before, const std::map<unsigned int, V>& after)
{
    std::vector<RpKeyDiff<V>> diffs;
    auto a = before.begin();
    auto b = after.begin();
    while (a != before.end() || b != after.end()) {
        // The end tests come first in each condition, so an iterator at its end is never
        // dereferenced.
        if (b == after.end() || (a != before.end() && a->first < b->first)) {
            diffs.push_back({a->first, a->second, std::nullopt});
            ++a;
        } else if (a == before.end() || b->first < a->first) {
            diffs.push_back({b->first, std::nullopt, b->second});
            ++b;
        } else {
            if (!(a->second == b->second))
                diffs.push_back({a->first, a->second, b->second});
            ++a;
            ++b;
        }
    }
    return diffs;
}

// Puts the listed frames into their state after or before the change. An empty value means the key
// did not exist on that side, so it is erased. Frames outside the list are not touched.
template <typename V>
void vRpApply(std::map<unsigned int, V>& keys, const std::vector<RpKeyDiff<V>>& diffs, bool after)
{
    for (const RpKeyDiff<V>& diff : diffs) {
        const std::optional<V>& value = after ? diff.optAfter : diff.optBefore;
        if (value)
            keys[diff.uiFrame] = *value;
        else
            keys.erase(diff.uiFrame);
    }
}

} // namespace

namespace standin {

// The pointers member holds the addresses of this object's own parameters, so they are good only
// while this object lives. That is why points share it through a shared_ptr instead of holding
// their own copies.
ReferencePointSettings::ReferencePointSettings()
    : searchX(QStringLiteral("Search Region X"), kuiDefaultSearchRegion, 0u, kuiMaximumSearchSetting)
    , searchY(QStringLiteral("Search Region Y"), kuiDefaultSearchRegion, 0u, kuiMaximumSearchSetting)
    , maxMotionX(QStringLiteral("Maximum Motion X"), kuiDefaultMaxMotion, 0u, kuiMaximumSearchSetting)
    , maxMotionY(QStringLiteral("Maximum Motion Y"), kuiDefaultMaxMotion, 0u, kuiMaximumSearchSetting)
    , pointers {&searchX, &searchY, &maxMotionX, &maxMotionY}
{
}

std::vector<unsigned int> vecKeyTimes(const ReferencePoint& point)
{
    std::vector<unsigned int> times;
    for (const auto& key : point.mapKeys)
        times.push_back(key.first);
    return times;
}

// With keys at 10, 20 and 30, frame 20 gives 10 and 30, and frame 25 gives 20 and 30.
void vPreviousAndNextKey(const ReferencePoint& point, unsigned int frame, int& previous, int& next)
{
    previous = -1;
    next = -1;
    const auto after = point.mapKeys.upper_bound(frame);
    if (after != point.mapKeys.end())
        next = int(after->first);
    // lower_bound finds the first key at or after the frame, so the one before it is strictly
    // earlier and a key at the frame itself is skipped.
    auto before = point.mapKeys.lower_bound(frame);
    if (before != point.mapKeys.begin())
        previous = int((--before)->first);
}

// Corner ids run in a different order from the surface's corners: id 0 is the lower left, which
// the surface keeps at index 3. Any other id gives -1, which must not be used as an index.
int iSurfaceIndex(int corner)
{
    static const int indices[4] = {3, 2, 0, 1};
    return corner >= 0 && corner < 4 ? indices[corner] : -1;
}

// Has to agree with iSurfaceIndex: id 0 is (0, 1) here and index 3 there, both the lower left. An
// unknown id gives a default Point2, not an error.
imaging::Point2 ptUnitCorner(int corner)
{
    static const Point2 unit[4] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    return corner >= 0 && corner < 4 ? unit[corner] : Point2 {};
}

std::optional<imaging::Homography> optSurfaceHomography(const SurfaceCorners& corners)
{
    // Listed in the order of SurfaceCorners, because the fit pairs the two lists by index.
    const std::vector<Point2> unit {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<Point2> to;
    for (const QPointF& c : corners)
        to.push_back(ptRp(c));
    const auto fitted = imaging::homFitDlt(unit, to);
    if (!fitted)
        return std::nullopt;
    return *fitted;
}

// Creates the set on first use, named after the layer. The layer owns it, and the returned pointer
// is only borrowed.
CW_AdjustTrackParameterSet* pAdjustTrackSet(LayerRecord& layer)
{
    if (!layer.pAdjustTrack)
        layer.pAdjustTrack = std::make_unique<CW_AdjustTrackParameterSet>(layer.qstrName);
    return layer.pAdjustTrack.get();
}

// Tries the sources in order: a key at the frame wins, even where the point is not active;
// otherwise the point must be active there, and its plane coordinates are carried through the
// surface's homography.
std::optional<QPointF> optPointPosition(
    const LayerGeometry& geometry, const ReferencePoints& points, int corner, int offset, unsigned int frame)
{
    if (!points.bHasPoint(corner, offset))
        return std::nullopt;
    const ReferencePoint& point = points.aCorners[std::size_t(corner)][std::size_t(offset)];
    const auto key = point.mapKeys.find(frame);
    if (key != point.mapKeys.end())
        return key->second;
    if (points.iActiveAt(frame, corner) != offset)
        return std::nullopt;
    const auto surface = optSurfaceAt(geometry, frame);
    const auto plane = surface ? optSurfaceHomography(*surface) : std::nullopt;
    if (!plane)
        return std::nullopt;
    const Point2 p = plane->apply(ptRp(point.ptPlane));
    // A homography can send a point to infinity, so a result that is not finite counts as no
    // position.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return std::nullopt;
    return QPointF(p.x, p.y);
}

std::optional<QPointF> optPlanePosition(const LayerGeometry& geometry, unsigned int frame, const QPointF& image)
{
    const auto surface = optSurfaceAt(geometry, frame);
    const auto plane = surface ? optSurfaceHomography(*surface) : std::nullopt;
    // A missing surface, a degenerate one and one that cannot be inverted all become a failure
    // here and share the test below.
    const auto back = plane ? imaging::homInverse(*plane) : imaging::Failure {"no surface"};
    if (!back)
        return std::nullopt;
    const Point2 q = back->apply(ptRp(image));
    if (!std::isfinite(q.x) || !std::isfinite(q.y))
        return std::nullopt;
    return QPointF(q.x, q.y);
}

// Collects plane and image positions of the four active points, fits a homography through them and
// reads the new corners off it. The geometry is written only after every check has passed, so a
// false return leaves it as it was.
bool bRefitSurface(LayerGeometry& geometry, const ReferencePoints& points, unsigned int frame)
{
    const auto surface = optSurfaceAt(geometry, frame);
    if (!surface)
        return false;
    std::vector<Point2> from;
    std::vector<Point2> to;
    bool keyed = false;
    for (int corner = 0; corner < 4; ++corner) {
        const int active = points.iActiveAt(frame, corner);
        // The active offset may be -1. optPointPosition then returns empty and the function leaves
        // before the offset is used as an index.
        const auto position = optPointPosition(geometry, points, corner, active, frame);
        if (!position)
            return false;
        keyed = keyed || points.aCorners[std::size_t(corner)][std::size_t(active)].mapKeys.count(frame) != 0;
        from.push_back(ptRp(points.aCorners[std::size_t(corner)][std::size_t(active)].ptPlane));
        to.push_back(ptRp(*position));
    }
    // Without a key here the positions were all computed from this surface, so a fit could only
    // return it with rounding errors.
    if (!keyed)
        return false;
    const auto fitted = imaging::homFitDlt(from, to);
    const auto old = optSurfaceHomography(*surface);
    const auto oldInverse = old ? imaging::homInverse(*old) : imaging::Failure {"no surface"};
    if (!fitted || !oldInverse)
        return false;
    SurfaceCorners corners;
    double moved = 0.0;
    for (int corner = 0; corner < 4; ++corner) {
        const Point2 p = fitted->apply(ptUnitCorner(corner));
        // Refuses the whole fit when one corner is not finite or lies too far out, as happens when
        // the points are nearly in a line.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > kdRpMaximumCoordinate
            || std::fabs(p.y) > kdRpMaximumCoordinate)
            return false;
        const std::size_t index = std::size_t(iSurfaceIndex(corner));
        corners[index] = QPointF(p.x, p.y);
        moved = std::max(moved, std::hypot(p.x - (*surface)[index].x(), p.y - (*surface)[index].y()));
    }
    // Stopping here also avoids creating a surface key at a frame where nothing moved.
    if (moved <= kdRpUnchanged)
        return false;
    // The shape keyed here moves with the plane.
    const imaging::Homography correction = *fitted * *oldInverse;
    // The correction takes an image position back onto the plane through the old surface and out
    // again through the new one. Only a shape key at exactly this frame is moved.
    const auto shape = geometry.mapShapeKeys.find(frame);
    if (shape != geometry.mapShapeKeys.end()) {
        for (ShapePoint& point : shape->second) {
            // Tangents are stored as offsets from their point, but a homography has to be applied
            // to positions. Each tangent's end is mapped as a position and turned back into an
            // offset: a point at x 10 with dInX -2 maps 10 and 8, and if these land on 20 and 16
            // the new dInX is -4.
            const Point2 at = correction.apply({point.dX, point.dY});
            const Point2 in = correction.apply({point.dX + point.dInX, point.dY + point.dInY});
            const Point2 out = correction.apply({point.dX + point.dOutX, point.dY + point.dOutY});
            // A point with a result that is not finite keeps its old position and tangents, while
            // the rest of the shape still moves.
            if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(in.x) || !std::isfinite(in.y)
                || !std::isfinite(out.x) || !std::isfinite(out.y))
                continue;
            point.dX = at.x;
            point.dY = at.y;
            point.dInX = in.x - at.x;
            point.dInY = in.y - at.y;
            point.dOutX = out.x - at.x;
            point.dOutY = out.y - at.y;
        }
    }
    geometry.mapSurfaceKeys[frame] = corners;
    return true;
}

// Runs the change at once, then compares the layer with copies taken beforehand to build the redo
// and undo actions. Points are kept whole for both sides, geometry only as the frames that differ.
void vRecordPointChange(CW_ProjectRecord& record, int layer, CW_MacroCommand* macro, const std::string& label,
    const std::function<void(LayerRecord&, ReferencePoints&)>& change)
{
    LayerRecord* target = pFindLayer(record, layer);
    if (!target)
        return;
    ReferencePoints& points = pAdjustTrackSet(*target)->points();
    // The copy shares each point's pSettings, so a changed parameter value inside it is not seen
    // as a difference below.
    const ReferencePoints pointsBefore = points;
    const LayerGeometry geometryBefore = target->geometry;
    change(*target, points);
    // The change may have thrown: then nothing was recorded, and the change itself leaves the
    // record as it was.
    const auto surfaces = vecRpDiff(geometryBefore.mapSurfaceKeys, target->geometry.mapSurfaceKeys);
    const auto shapes = vecRpDiff(geometryBefore.mapShapeKeys, target->geometry.mapShapeKeys);
    if (surfaces.empty() && shapes.empty() && pointsBefore == points)
        return;
    CW_ProjectRecord* project = &record;
    // Captures the layer's number and looks the layer up on every run, because a pointer to it
    // could be stale by then; if the layer is gone, nothing is restored. The project record is
    // held by raw pointer and has to outlive the command.
    auto restore = [project, layer, surfaces, shapes](const ReferencePoints& state, bool after) {
        LayerRecord* l = pFindLayer(*project, layer);
        if (!l)
            return;
        pAdjustTrackSet(*l)->points() = state;
        vRpApply(l->geometry.mapSurfaceKeys, surfaces, after);
        vRpApply(l->geometry.mapShapeKeys, shapes, after);
    };
    const ReferencePoints pointsAfter = points;
    auto doIt = [restore, pointsAfter] { restore(pointsAfter, true); };
    auto undoIt = [restore, pointsBefore] { restore(pointsBefore, false); };
    if (macro) {
        macro->vAddStep(doIt, undoIt);
        return;
    }
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(doIt, undoIt);
    vPushUndoStep(record, {command, record.uiCurrentFrame, label});
}

} // namespace standin

// Looks only at the point lists; entries in aActive do not count.
bool CW_AdjustTrackParameterSet::Points::bEmpty() const
{
    return std::all_of(aCorners.begin(), aCorners.end(), [](const auto& corner) { return corner.empty(); });
}

// Takes the last entry at or before the frame. With {5: 0, 12: 1}, frame 4 gives -1, frames 5 to
// 11 give 0 and later ones give 1.
int CW_AdjustTrackParameterSet::Points::iActiveAt(unsigned int frame, int corner) const
{
    if (corner < 0 || corner >= 4)
        return -1;
    const auto& active = aActive[std::size_t(corner)];
    auto it = active.upper_bound(frame);
    if (it == active.begin())
        return -1;
    return (--it)->second;
}

// The corner must be 0 to 3, as it is not checked here. With {0: 0, 20: 1}, setting offset 2 at
// frame 10 makes it active for frames 10 to 19, and 1 still takes over at 20.
void CW_AdjustTrackParameterSet::Points::vSetActive(unsigned int frame, int corner, int offset)
{
    auto& active = aActive[std::size_t(corner)];
    active[frame] = offset;
    vRpCompact(active);
}

// Backwards, with {0: 0, 10: 1, 30: 2}, frame 15 and offset 3, the result is {0: 3, 16: 1, 30: 2}:
// frames up to 15 get the new point and later ones keep theirs.
void CW_AdjustTrackParameterSet::Points::vActivateFrom(unsigned int frame, int corner, int offset, bool forwards)
{
    auto& active = aActive[std::size_t(corner)];
    if (forwards) {
        active.erase(active.lower_bound(frame), active.end());
        active[frame] = offset;
    } else {
        // At the largest frame, frame + 1 would wrap to 0. No frame follows it, so the whole map
        // can be cleared.
        if (frame < 0xffffffffu) {
            // Has to be read before the erase, which may remove the entry that decides what is
            // active from frame + 1 on.
            const int after = iActiveAt(frame + 1, corner);
            active.erase(active.begin(), active.upper_bound(frame));
            active.emplace(frame + 1, after);
        } else {
            active.clear();
        }
        active[0] = offset;
    }
    vRpCompact(active);
}

// Removing offset 1 from {0: 1, 10: 0, 20: 1, 30: 2} gives {0: 0, 30: 1}: offset 0 takes over the
// first frames and those from 20, and old offset 2 becomes 1.
void CW_AdjustTrackParameterSet::Points::vRemove(int corner, int offset, unsigned int currentFrame)
{
    if (!bHasPoint(corner, offset))
        return;
    auto& active = aActive[std::size_t(corner)];
    std::map<unsigned int, int> kept;
    std::optional<unsigned int> firstGone;
    for (const auto& [frame, which] : active) {
        if (which == offset) {
            // The point before takes its frames on; before any other, the one after does.
            if (kept.empty() && !firstGone)
                firstGone = frame;
            continue;
        }
        // The first surviving entry is moved back to where the removed point began, so those first
        // frames do not end up without a point.
        if (firstGone && kept.empty()) {
            kept[*firstGone] = which;
            firstGone.reset();
            continue;
        }
        kept[frame] = which;
    }
    // Offsets are indices into the corner's list, so those above the removed one drop by one to
    // match the erase below.
    for (auto& entry : kept)
        if (entry.second > offset)
            --entry.second;
    // Dropped entries can leave neighbours with the same offset, which are merged here.
    vRpCompact(kept);
    active = std::move(kept);
    auto& list = aCorners[std::size_t(corner)];
    list.erase(list.begin() + offset);
    if (iCurrentCorner == corner) {
        if (iCurrentOffset == offset) {
            // Read after the active map was replaced, so the offset is already renumbered. When no
            // point is active at the current frame, both current fields end at -1.
            iCurrentOffset = iActiveAt(currentFrame, corner);
            if (iCurrentOffset < 0)
                iCurrentCorner = -1;
        } else if (iCurrentOffset > offset) {
            --iCurrentOffset;
        }
    }
}

CW_AdjustTrackParameterSet::CW_AdjustTrackParameterSet(const QString& name)
    : Murn::ParameterSet(name)
    , m_pPoints(std::make_unique<Points>())
{
}

// Defined here because destroying m_pPoints needs the full definition of Points.
CW_AdjustTrackParameterSet::~CW_AdjustTrackParameterSet() = default;

// Null when there is no such point or it has no settings. The result points into the settings
// object, so it stays valid only while some copy of the point, in the record or the undo history,
// still holds that object.
const CW_ReferencePointParameters* CW_AdjustTrackParameterSet::pGetPointParameters(int corner, int offset) const
{
    if (!m_pPoints->bHasPoint(corner, offset))
        return nullptr;
    const auto& settings = m_pPoints->aCorners[std::size_t(corner)][std::size_t(offset)].pSettings;
    return settings ? &settings->pointers : nullptr;
}

int CW_AdjustTrackParameterSet::iGetPointCount(int corner) const
{
    return corner >= 0 && corner < 4 ? int(m_pPoints->aCorners[std::size_t(corner)].size()) : 0;
}
