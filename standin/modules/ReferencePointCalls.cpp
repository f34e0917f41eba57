// The engine's reference-point calls on the current layer, and the macro bracket of user
// actions.
#include "model/CurveSets.h"
#include "model/LayerGeometry.h"
#include "files/RenderedFrames.h"
#include "model/ReferencePoints.h"
#include "Vosk.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

using standin::withProject;

namespace {

using standin::LayerRecord;
using standin::ReferencePoints;

// The current layer's points; null without a current layer.
ReferencePoints* pRpPoints(CW_ProjectRecord& r)
{
    // The layer pointer is tested before pAdjustTrackSet dereferences it, so callers need only one
    // null test for both a missing layer and its points.
    LayerRecord* layer = standin::pCurrentLayer(r);
    return layer ? &standin::pAdjustTrackSet(*layer)->points() : nullptr;
}

// The strict counterpart of pRpPoints, used by calls that change something. It throws instead of
// returning null, so the reference it returns always names a layer, and the operation name goes
// into the exception's detail text.
LayerRecord& stctRpLayer(CW_ProjectRecord& r, const char* operation)
{
    LayerRecord* layer = standin::pCurrentLayer(r);
    if (!layer)
        throw CW_Exception("No layer is selected.", std::string(operation) + ": no current layer");
    return *layer;
}

// Callers index aCorners with corner and offset without further range tests once this returns, so
// it has to run before that indexing. It throws for a pair that bHasPoint rejects and changes
// nothing.
void vRpCheckPoint(const ReferencePoints& points, int corner, int offset, const char* operation)
{
    if (!points.bHasPoint(corner, offset))
        throw CW_Exception("There is no such reference point.", std::string(operation) + ": corner "
                + std::to_string(corner) + " offset " + std::to_string(offset));
}

unsigned int uiRpClipFrames(const CW_ProjectRecord& r)
{
    // The count comes from clip 1 whichever clip the layer tracks. Without that clip the count is
    // 0, so setReferencePointFrame refuses every frame from 0 up and the key flag array gets no
    // entries.
    const auto it = r.mapClips.find(1);
    return it == r.mapClips.end() ? 0u : it->second.uiCount;
}

// The master frame at a frame where the point has a position: keyed there, its plane place
// taken from the surface there.
void vRpSetMaster(LayerRecord& layer, ReferencePoints& points, int corner, int offset, unsigned int frame)
{
    // The position is worked out before the point is touched. Where the point has none at this
    // frame, the old master frame, keys and plane place all stay as they were.
    const auto position = standin::optPointPosition(layer.geometry, points, corner, offset, frame);
    if (!position)
        return;
    standin::ReferencePoint& point = points.aCorners[std::size_t(corner)][std::size_t(offset)];
    point.iMasterFrame = int(frame);
    // The key pins the point at its present place in the master frame, so later keys elsewhere
    // cannot shift it there by interpolation.
    point.mapKeys[frame] = *position;
    // Without a surface at this frame the plane place keeps its former value, although the master
    // frame and key have already been set.
    if (const auto plane = standin::optPlanePosition(layer.geometry, frame, *position))
        point.ptPlane = *plane;
}

unsigned int uiRpSetting(const Murn::NumericParameter<unsigned int>& parameter, unsigned int frame)
{
    // Stored values above the limit are cut to kuiMaximumSearchSetting, the same ceiling
    // autoNudgePoint puts on the settings passed to it.
    return std::min(parameter.valueAt(float(frame)), standin::kuiMaximumSearchSetting);
}

} // namespace

// ---- the set and the current point -----------------------------------------------------

CW_AdjustTrackParameterSet* pGetAdjustTrackParameters(CW_Instance project, int layer)
{
    // This call takes the registry mutex itself and answers null for a project that is not live or
    // a layer that is not found. The liveness test has to come before the handle is dereferenced
    // below.
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    CW_AdjustTrackParameterSet* set = standin::pAdjustTrackSet(*record);
    // A set made on first use joins the curve editor's tree.
    standin::vSyncCurveSets(*project);
    return set;
}

// Lets code that asks for a parameter set by type reach the same lookup, with its locking and
// first-use creation, as a direct call to pGetAdjustTrackParameters.
template <>
CW_AdjustTrackParameterSet* pGetLayerParameterSet<CW_AdjustTrackParameterSet>(CW_Instance project, int layer)
{
    return pGetAdjustTrackParameters(project, layer);
}

int getCurrentReferencePointID(CW_Instance project)
{
    // The stored pair is checked against the existing points on each call, so a current point that
    // has since been deleted reads as -1 here and in the offset and frame calls below.
    return withProject(project, "getCurrentReferencePointID", [](CW_ProjectRecord& r) {
        const ReferencePoints* points = pRpPoints(r);
        return points && points->bHasPoint(points->iCurrentCorner, points->iCurrentOffset) ? points->iCurrentCorner
                                                                                            : -1;
    });
}

int getCurrentReferencePointOffsetID(CW_Instance project)
{
    return withProject(project, "getCurrentReferencePointOffsetID", [](CW_ProjectRecord& r) {
        const ReferencePoints* points = pRpPoints(r);
        return points && points->bHasPoint(points->iCurrentCorner, points->iCurrentOffset) ? points->iCurrentOffset
                                                                                            : -1;
    });
}

int getCurrentReferencePointFrame(CW_Instance project)
{
    return withProject(project, "getCurrentReferencePointFrame", [](CW_ProjectRecord& r) {
        const ReferencePoints* points = pRpPoints(r);
        if (!points || !points->bHasPoint(points->iCurrentCorner, points->iCurrentOffset))
            return -1;
        // The result is -1 both when there is no current point and when the current point has no
        // master frame. Callers that must tell these apart should ask for the point's ID first.
        return points->aCorners[std::size_t(points->iCurrentCorner)][std::size_t(points->iCurrentOffset)]
            .iMasterFrame;
    });
}

void setCurrentReferencePoint(CW_Instance project, int corner, int offset, int)
{
    withProject(project, "setCurrentReferencePoint", [&](CW_ProjectRecord& r) {
        ReferencePoints& points = standin::pAdjustTrackSet(stctRpLayer(r, "setCurrentReferencePoint"))->points();
        // Only the pair -1, -1 means no current point and skips the check. A half-set pair such as
        // corner -1 with offset 0 goes through vRpCheckPoint like any other.
        if (corner != -1 || offset != -1)
            vRpCheckPoint(points, corner, offset, "setCurrentReferencePoint");
        // The selection is written directly and not through vRecordPointChange, so choosing a
        // point does not add an undo step of its own.
        points.iCurrentCorner = corner;
        points.iCurrentOffset = offset;
    });
}

// ---- active points and positions -------------------------------------------------------

int getActiveReferencePoint(CW_Instance project, unsigned int frame, int corner)
{
    return withProject(project, "getActiveReferencePoint", [&](CW_ProjectRecord& r) {
        const ReferencePoints* points = pRpPoints(r);
        return points ? points->iActiveAt(frame, corner) : -1;
    });
}

CW_BOOL bPickReferencePoint(CW_Instance project, float x, float y, int& corner, int& offset)
{
    // Both outputs are cleared first because the corner doubles as the found flag: the return
    // value is simply whether it is still -1 at the end.
    corner = -1;
    offset = -1;
    return withProject(project, "bPickReferencePoint", [&](CW_ProjectRecord& r) -> CW_BOOL {
        LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || !std::isfinite(x) || !std::isfinite(y))
            return false;
        const ReferencePoints& points = standin::pAdjustTrackSet(*layer)->points();
        const unsigned int frame = r.uiCurrentFrame;
        // The pick distance is the starting value of the nearest distance, so one comparison
        // serves as both the reach limit and the search for the closest point.
        double nearest = standin::dPickDistance(r);
        for (int c = 0; c < 4; ++c) {
            // Only the point active at the current frame can be picked in each corner, so at most
            // four candidates are measured. Inactive points are passed over even when the cursor
            // lies on them.
            const int active = points.iActiveAt(frame, c);
            if (!points.bHasPoint(c, active))
                continue;
            const auto at = standin::optPointPosition(layer->geometry, points, c, active, frame);
            if (!at)
                continue;
            const double apart = std::hypot(at->x() - x, at->y() - y);
            // Equality counts as a hit, so a point exactly at the limit can be picked and the
            // later corner wins a tie. With a reach of 10 and corners 0, 2 and 3 at distances 6, 4
            // and 4, the choice moves from 0 to 2 and ends at 3.
            if (apart <= nearest) {
                nearest = apart;
                corner = c;
                offset = active;
            }
        }
        return corner >= 0;
    });
}

void setActiveReferencePoint(CW_Instance project, unsigned int frame, int corner, int offset, CW_MacroCommand* macro)
{
    withProject(project, "setActiveReferencePoint", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "setActiveReferencePoint");
        ReferencePoints& points = standin::pAdjustTrackSet(layer)->points();
        // An offset of -1 is passed on without naming a point, so only the corner needs checking
        // then. The branch below borrows offset 0 merely to raise the usual exception for a corner
        // outside 0 to 3.
        if (offset != -1)
            vRpCheckPoint(points, corner, offset, "setActiveReferencePoint");
        else if (corner < 0 || corner >= 4)
            vRpCheckPoint(points, corner, 0, "setActiveReferencePoint");
        standin::vRecordPointChange(r, layer.iID, macro, "SetActiveReferencePoint",
            [&](LayerRecord&, ReferencePoints& p) { p.vSetActive(frame, corner, offset); });
    });
}

void getReferencePoint(CW_Instance project, int corner, int offset, unsigned int frame, float& x, float& y, bool& valid)
{
    // The outputs get their no-position values before anything can return or throw, so the early
    // returns below need no clean-up and valid turns true only together with real coordinates.
    x = CW_NO_POSITION;
    y = CW_NO_POSITION;
    valid = false;
    withProject(project, "getReferencePoint", [&](CW_ProjectRecord& r) {
        const LayerRecord* layer = standin::pCurrentLayer(r);
        const ReferencePoints* points = pRpPoints(r);
        if (!layer || !points)
            return;
        // Corner and offset are not checked here. A pair without a position at this frame gives
        // valid as false, not an exception.
        const auto position = standin::optPointPosition(layer->geometry, *points, corner, offset, frame);
        if (!position)
            return;
        x = float(position->x());
        y = float(position->y());
        valid = true;
    });
}

int getReferencePointFrame(CW_Instance project, int corner, int offset)
{
    // As with the current point's frame, -1 stands for both an unknown point and a point without a
    // master frame.
    return withProject(project, "getReferencePointFrame", [&](CW_ProjectRecord& r) {
        const ReferencePoints* points = pRpPoints(r);
        if (!points || !points->bHasPoint(corner, offset))
            return -1;
        return points->aCorners[std::size_t(corner)][std::size_t(offset)].iMasterFrame;
    });
}

void setReferencePointFrame(CW_Instance project, int corner, int offset, int frame, CW_MacroCommand* macro)
{
    withProject(project, "setReferencePointFrame", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "setReferencePointFrame");
        ReferencePoints& points = standin::pAdjustTrackSet(layer)->points();
        // The targets are settled as index pairs before the change is recorded. With corner and
        // offset both -1 they are the active points at the current frame, not at the frame being
        // set, and corners with no active point are left out.
        std::vector<std::pair<int, int>> targets;
        if (corner == -1 && offset == -1) {
            for (int c = 0; c < 4; ++c)
                if (const int active = points.iActiveAt(r.uiCurrentFrame, c); active >= 0)
                    targets.emplace_back(c, active);
        } else {
            vRpCheckPoint(points, corner, offset, "setReferencePointFrame");
            targets.emplace_back(corner, offset);
        }
        // The value -1 is allowed and clears the master frame. With a clip of 100 frames, 99 is
        // the last one accepted, while 100 and -2 both throw before any undo step is made.
        if (frame < -1 || (frame >= 0 && unsigned(frame) >= uiRpClipFrames(r)))
            throw CW_Exception("The frame lies outside the clip.", "setReferencePointFrame: " + std::to_string(frame));
        standin::vRecordPointChange(r, layer.iID, macro, "SetReferencePointFrame", [&](LayerRecord& l, ReferencePoints& p) {
            // All targets change inside one recorded step, so one undo restores them together.
            // Clearing touches only the master frame and leaves keys and plane place alone.
            // Setting goes through vRpSetMaster, which skips a target that has no position at the
            // frame.
            for (const auto& [c, o] : targets) {
                if (frame < 0)
                    p.aCorners[std::size_t(c)][std::size_t(o)].iMasterFrame = -1;
                else
                    vRpSetMaster(l, p, c, o, unsigned(frame));
            }
        });
    });
}

int newReferencePoint(CW_Instance project, int corner, float x, float y, bool forwards, CW_MacroCommand* macro)
{
    return withProject(project, "newReferencePoint", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "newReferencePoint");
        if (corner < 0 || corner >= 4)
            throw CW_Exception("There is no such corner.", "newReferencePoint: corner " + std::to_string(corner));
        // CW_NO_POSITION marks a missing coordinate, so it must not be stored as a real place.
        // Comparing with half of it also refuses values that come near the marker after arithmetic
        // or rounding.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) >= CW_NO_POSITION / 2
            || std::fabs(y) >= CW_NO_POSITION / 2)
            throw CW_Exception("A reference point needs a position in the image.", "newReferencePoint: no position");
        const unsigned int frame = r.uiCurrentFrame;
        // The plane place is found before the change is recorded, so a layer without a surface at
        // this frame throws without leaving an undo step behind.
        const auto plane = standin::optPlanePosition(layer.geometry, frame, QPointF(x, y));
        if (!plane)
            throw CW_Exception("The layer has no surface at this frame.", "newReferencePoint: no surface");
        // The index is assigned inside the recorded change and returned after it, which works
        // because the change has run by the time vRecordPointChange returns.
        int offset = -1;
        standin::vRecordPointChange(r, layer.iID, macro, "NewReferencePoint", [&](LayerRecord&, ReferencePoints& p) {
            standin::ReferencePoint point;
            point.mapKeys[frame] = QPointF(x, y);
            point.ptPlane = *plane;
            point.pSettings = std::make_shared<standin::ReferencePointSettings>();
            auto& list = p.aCorners[std::size_t(corner)];
            // The new point goes at the end of its corner's list, so existing offsets keep their
            // meaning. In a corner that holds two points, 0 and 1, the new one gets offset 2.
            offset = int(list.size());
            list.push_back(std::move(point));
            // Activation comes after the push because it refers to the point by its offset, which
            // does not exist in the list before then.
            p.vActivateFrom(frame, corner, offset, forwards);
        });
        return offset;
    });
}

void deleteReferencePoint(CW_Instance project, int corner, int offset, CW_MacroCommand* macro)
{
    withProject(project, "deleteReferencePoint", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "deleteReferencePoint");
        // The check stands outside the recorded change, so a bad pair throws with the points and
        // the undo history untouched.
        vRpCheckPoint(standin::pAdjustTrackSet(layer)->points(), corner, offset, "deleteReferencePoint");
        // The current frame is passed to vRemove along with the pair. Removal can leave later
        // offsets in the corner meaning other points, so callers should read offsets again and not
        // reuse old ones.
        const unsigned int frame = r.uiCurrentFrame;
        standin::vRecordPointChange(r, layer.iID, macro, "DeleteReferencePoint",
            [&](LayerRecord&, ReferencePoints& p) { p.vRemove(corner, offset, frame); });
    });
}

void deleteAllReferencePoints(CW_Instance project, CW_MacroCommand* macro)
{
    withProject(project, "deleteAllReferencePoints", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "deleteAllReferencePoints");
        // Replacing the whole object resets everything it holds, the current corner and offset
        // included, and not just the four lists of points.
        standin::vRecordPointChange(r, layer.iID, macro, "DeleteAllReferencePoints",
            [](LayerRecord&, ReferencePoints& p) { p = ReferencePoints(); });
    });
}

void moveReferencePoint(CW_Instance project, int, unsigned int frame, int corner, int offset, float dx, float dy,
    bool refit, CW_MacroCommand* macro)
{
    withProject(project, "moveReferencePoint", [&](CW_ProjectRecord& r) {
        LayerRecord& layer = stctRpLayer(r, "moveReferencePoint");
        const ReferencePoints& points = standin::pAdjustTrackSet(layer)->points();
        vRpCheckPoint(points, corner, offset, "moveReferencePoint");
        // The start position is taken before anything changes and is the base of the move, so the
        // keys written for other corners under unified keyframing cannot affect it.
        const auto position = standin::optPointPosition(layer.geometry, points, corner, offset, frame);
        if (!position)
            throw CW_Exception("The reference point is not in use at this frame.", "moveReferencePoint: no position");
        // Non-finite steps would poison the key and any surface refitted from it, so they are
        // refused along with steps of more than a million in either direction.
        if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) > 1e6f || std::fabs(dy) > 1e6f)
            throw CW_Exception("The reference point cannot be moved that far.", "moveReferencePoint: step");
        const bool unified = r.bUnifiedReferencePointKeyframing;
        standin::vRecordPointChange(r, layer.iID, macro, "MoveReferencePoint", [&](LayerRecord& l, ReferencePoints& p) {
            // The whole layer: the other active points are keyed where they are, first.
            for (int c = 0; unified && c < 4; ++c) {
                // Each other corner's active point gets a key at its present place, so a later
                // change to its neighbouring keys no longer moves it at this frame. The moved
                // corner is skipped because its key is written below, and corners without an
                // active point have nothing to hold.
                const int active = p.iActiveAt(frame, c);
                if (c == corner || active < 0)
                    continue;
                if (const auto at = standin::optPointPosition(l.geometry, p, c, active, frame))
                    p.aCorners[std::size_t(c)][std::size_t(active)].mapKeys[frame] = *at;
            }
            standin::ReferencePoint& point = p.aCorners[std::size_t(corner)][std::size_t(offset)];
            // The vertical step is subtracted because dy runs opposite to the stored y axis. A
            // point at (100, 50) moved by dx 2 and dy 3 is keyed at (102, 47).
            const QPointF moved = *position + QPointF(dx, -dy);
            point.mapKeys[frame] = moved;
            // At its master frame the point is where the user says the feature is.
            if (point.iMasterFrame == int(frame))
                if (const auto plane = standin::optPlanePosition(l.geometry, frame, moved))
                    point.ptPlane = *plane;
            // The refit comes last because it works from the points as they now stand, with the
            // moved key and any unified keys already written.
            if (refit)
                standin::bRefitSurface(l.geometry, p, frame);
        });
    });
}

CW_BOOL bInitialiseReferencePointFrames(CW_Instance project, CW_MacroCommand* macro)
{
    return withProject(project, "bInitialiseReferencePointFrames", [&](CW_ProjectRecord& r) -> CW_BOOL {
        // Having no layer or no points is an ordinary false here, not an exception, and no undo
        // step is made. True means the pass ran, even if every point already had a master frame.
        LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || standin::pAdjustTrackSet(*layer)->points().bEmpty())
            return false;
        standin::vRecordPointChange(
            r, layer->iID, macro, "InitialiseReferencePointFrames", [](LayerRecord& l, ReferencePoints& p) {
                for (int c = 0; c < 4; ++c)
                    for (std::size_t o = 0; o < p.aCorners[std::size_t(c)].size(); ++o) {
                        const standin::ReferencePoint& point = p.aCorners[std::size_t(c)][o];
                        // Only points without a master frame are filled in, so existing choices
                        // survive a repeated call. The map is ordered by frame, so a point keyed
                        // at 12 and 40 gets master frame 12, and a point without keys is left
                        // alone.
                        if (point.iMasterFrame < 0 && !point.mapKeys.empty())
                            vRpSetMaster(l, p, c, int(o), point.mapKeys.begin()->first);
                    }
            });
        return true;
    });
}

CW_BOOL autoNudgePoint(CW_Instance project, bool refit, bool, unsigned int frame, int corner, int offset,
    unsigned int searchX, unsigned int searchY, unsigned int maxMotionX, unsigned int maxMotionY,
    CW_MacroCommand* macro)
{
    // The mutex is held through a local locker because the search further down has to run with it
    // released. Everything the search needs is gathered into the job first, while the project
    // cannot change.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& r = standin::stctOpenProject(project, "autoNudgePoint");
    // Expected failures store their reason for strGetLastNudgeMessage and return false. A closed
    // project, a missing layer or an unknown point throws instead and leaves the stored message as
    // it was.
    auto fail = [&r](const std::string& reason) {
        r.strLastNudgeMessage = reason;
        return false;
    };
    LayerRecord& layer = stctRpLayer(r, "autoNudgePoint");
    // The ID is kept because the layer reference must not be relied on after the lock has been
    // released. The layer is looked up again by this ID once the search is over.
    const int layerID = layer.iID;
    const ReferencePoints& points = standin::pAdjustTrackSet(layer)->points();
    vRpCheckPoint(points, corner, offset, "autoNudgePoint");
    const standin::ReferencePoint& point = points.aCorners[std::size_t(corner)][std::size_t(offset)];
    standin::NudgeJob job;
    job.uiFrame = frame;
    if (point.iMasterFrame < 0)
        return fail("The reference point has no master frame to match it against.");
    job.uiMaster = unsigned(point.iMasterFrame);
    if (job.uiMaster == frame)
        return fail("This is the reference point's master frame: auto-nudge finds the point in other frames.");
    // The search needs two places: where the point is in the master frame, which supplies the
    // picture to match, and where it now stands in the target frame, which is the starting guess.
    const auto master = standin::optPointPosition(layer.geometry, points, corner, offset, job.uiMaster);
    const auto predicted = standin::optPointPosition(layer.geometry, points, corner, offset, frame);
    if (!master || !predicted)
        return fail("The reference point is not in use at this frame.");
    job.ptMaster = *master;
    job.ptPredicted = *predicted;
    // The tracked input clip is read at the target frame, and that same clip supplies the master
    // image too. A layer without tracking falls back to clip 1.
    const CW_CLIP_ID clip = layer.pTracking ? layer.pTracking->pInputClip->valueAt(float(frame)) : 1u;
    const auto files = r.mapClipFiles.find(clip);
    const auto base = r.mapClips.find(clip);
    if (files == r.mapClipFiles.end() || base == r.mapClips.end() || job.uiMaster >= base->second.uiCount
        || frame >= base->second.uiCount)
        return fail("The layer's input clip has no image at these frames.");
    job.files = files->second;
    job.iFieldMode = base->second.iFieldMode;
    job.picture = base->second;
    job.optMasterSurface = standin::optSurfaceAt(layer.geometry, job.uiMaster);
    // The plane's motion from the master frame, as the surface has it, moved so that the
    // point lands where it is now; the same at its nearest key.
    const auto from = job.optMasterSurface ? standin::optSurfaceHomography(*job.optMasterSurface) : std::nullopt;
    // A missing surface or one without a homography becomes a failed inverse, so motionTo has only
    // one condition to test before it multiplies.
    const auto fromInverse = from ? standin::imaging::homInverse(*from) : standin::imaging::Failure {"no surface"};
    // Builds the map from the master frame to another frame in two steps: the surface's motion,
    // then a shift that makes the point land exactly where asked. If the surface carries the point
    // to (110, 50) and it should be at (112, 49), the shift is (2, -1).
    const auto motionTo = [&](unsigned int at, const QPointF& lands) {
        const auto surface = standin::optSurfaceAt(layer.geometry, at);
        const auto to = surface ? standin::optSurfaceHomography(*surface) : std::nullopt;
        standin::imaging::Homography motion;
        // Without a usable surface at both frames the motion stays at its default, and only the
        // shift below brings the point to its place.
        if (to && fromInverse)
            motion = *to * *fromInverse;
        // A perspective map can send a point to infinity. The motion is tested on the master point
        // and replaced by the default if the result is not finite, since the shift could not be
        // computed from it.
        const auto carried = motion.apply({master->x(), master->y()});
        if (!std::isfinite(carried.x) || !std::isfinite(carried.y))
            motion = standin::imaging::Homography();
        // The point is mapped again because the motion may just have been replaced. The shift is
        // multiplied on the left so that it acts after the surface's motion.
        const auto landed = motion.apply({master->x(), master->y()});
        return standin::imaging::Homography::translation(lands.x() - landed.x, lands.y() - landed.y) * motion;
    };
    job.homMotion = motionTo(frame, *predicted);
    int before = -1;
    int after = -1;
    standin::vPreviousAndNextKey(point, frame, before, after);
    // Takes the nearer of the two neighbouring keys, the earlier one on a tie, or whichever
    // exists. With keys at 10 and 20, frame 15 uses 10 because 5 is not more than 5, while frame
    // 16 uses 20 because 6 is more than 4.
    const int keyed = before < 0 ? after : after < 0 ? before : (int(frame) - before <= after - int(frame) ? before : after);
    // When neither neighbour exists the value is still -1, and the job goes out without a keyed
    // position or keyed motion.
    if (keyed >= 0) {
        job.optKeyed = point.mapKeys.at(unsigned(keyed));
        job.homKeyedMotion = motionTo(unsigned(keyed), *job.optKeyed);
    }
    // The four settings are capped so that a very large request cannot make the search grow
    // without limit.
    job.uiSearchX = std::min(searchX, standin::kuiMaximumSearchSetting);
    job.uiSearchY = std::min(searchY, standin::kuiMaximumSearchSetting);
    job.uiMaxMotionX = std::min(maxMotionX, standin::kuiMaximumSearchSetting);
    job.uiMaxMotionY = std::min(maxMotionY, standin::kuiMaximumSearchSetting);

    // The pixels are matched without the lock; the point must still be there after.
    lock.unlock();
    QPointF found;
    std::string reason;
    const bool ok = standin::bFindNudgedPoint(job, found, reason);
    // The lock is taken again before the project is touched. The handle is then checked anew,
    // because the project may have been closed during the search, and this has to come before the
    // record is used even to store a failure message.
    lock.relock();
    standin::stctOpenProject(project, "autoNudgePoint", "project closed");
    if (!ok) {
        // Named the way the page's corner buttons and the point's number show it.
        static const char* const names[4] = {"lower left", "lower right", "upper left", "upper right"};
        // Offsets count from 0 but are shown from 1, so corner 0 with offset 0 reads as the lower
        // left reference point 1. The frame is likewise converted to the number the user sees.
        return fail("The " + std::string(names[corner]) + " reference point " + std::to_string(offset + 1)
            + " was not auto-nudged at frame " + std::to_string(standin::llShownFrameNumber(r, frame)) + ": "
            + reason);
    }
    // The earlier layer and point references are not used again after the search. The layer is
    // found by its ID and the pair is tested once more, so the index used in the recorded change
    // exists.
    LayerRecord* still = standin::pFindLayer(r, layerID);
    if (!still || !standin::pAdjustTrackSet(*still)->points().bHasPoint(corner, offset))
        return fail("The reference point was removed while it was being matched.");
    // An empty message goes with success, so a reason left by an earlier failed nudge does not
    // linger.
    r.strLastNudgeMessage.clear();
    standin::vRecordPointChange(r, layerID, macro, "AutoNudgePoint", [&](LayerRecord& l, ReferencePoints& p) {
        // The found place becomes an ordinary key at the target frame. The master frame and plane
        // place stay, so further frames are still matched against the same master picture.
        p.aCorners[std::size_t(corner)][std::size_t(offset)].mapKeys[frame] = found;
        if (refit)
            standin::bRefitSurface(l.geometry, p, frame);
    });
    return true;
}

std::string strGetLastNudgeMessage(CW_Instance project)
{
    // The text is the reason for the latest nudge that returned false, and it is empty after one
    // that succeeded.
    return withProject(project, "strGetLastNudgeMessage", [](CW_ProjectRecord& r) { return r.strLastNudgeMessage; });
}

void adjustSurfaceHomographies(CW_Instance project)
{
    withProject(project, "adjustSurfaceHomographies", [](CW_ProjectRecord& r) {
        LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return;
        standin::vRecordPointChange(
            r, layer->iID, nullptr, "AdjustSurfaceHomographies", [](LayerRecord& l, ReferencePoints& p) {
                // The set gathers the keyed frames of all points, active or not, without repeats
                // and in rising order. Keys at 5 and 10 on one point and 10 and 20 on another give
                // three refits, at 5, 10 and 20.
                std::set<unsigned int> frames;
                for (const auto& corner : p.aCorners)
                    for (const standin::ReferencePoint& point : corner)
                        for (const auto& key : point.mapKeys)
                            frames.insert(key.first);
                // All refits share one recorded change, so a single undo takes back the whole
                // adjustment.
                for (const unsigned int frame : frames)
                    standin::bRefitSurface(l.geometry, p, frame);
            });
    });
}

CW_BOOL getReferencePointSearchArea(CW_Instance project, int corner, int offset, unsigned int& maxMotionX,
    unsigned int& maxMotionY, unsigned int& searchRegionX, unsigned int& searchRegionY)
{
    return withProject(project, "getReferencePointSearchArea", [&](CW_ProjectRecord& r) -> CW_BOOL {
        // On false the four outputs are not written, unlike in getReferencePoint, so callers must
        // test the result before reading them.
        const ReferencePoints* points = pRpPoints(r);
        if (!points || !points->bHasPoint(corner, offset))
            return false;
        const auto& settings = points->aCorners[std::size_t(corner)][std::size_t(offset)].pSettings;
        if (!settings)
            return false;
        // Settings are read at the project's current frame, since each is a parameter whose value
        // may differ from frame to frame, and they are capped by uiRpSetting.
        maxMotionX = uiRpSetting(settings->maxMotionX, r.uiCurrentFrame);
        maxMotionY = uiRpSetting(settings->maxMotionY, r.uiCurrentFrame);
        searchRegionX = uiRpSetting(settings->searchX, r.uiCurrentFrame);
        searchRegionY = uiRpSetting(settings->searchY, r.uiCurrentFrame);
        return true;
    });
}

CW_BOOL unifiedReferencePointKeyframing(CW_Instance project)
{
    // This is one switch for the whole project, not one for each layer. moveReferencePoint reads
    // it at the time of each move, so changing it leaves existing keys alone.
    return withProject(project, "unifiedReferencePointKeyframing",
        [](CW_ProjectRecord& r) -> CW_BOOL { return r.bUnifiedReferencePointKeyframing; });
}

void setUnifiedReferencePointKeyframing(CW_Instance project, bool unified)
{
    withProject(project, "setUnifiedReferencePointKeyframing",
        [unified](CW_ProjectRecord& r) { r.bUnifiedReferencePointKeyframing = unified; });
}

void vInitialiseReferencePointsAndLayer(CW_Instance project, bool)
{
    withProject(project, "vInitialiseReferencePointsAndLayer", [](CW_ProjectRecord& r) {
        ReferencePoints* points = pRpPoints(r);
        // A stale selection is reset to the -1, -1 pair that setCurrentReferencePoint also uses
        // for none. A valid selection is kept, and no points are added or removed.
        if (points && !points->bHasPoint(points->iCurrentCorner, points->iCurrentOffset)) {
            points->iCurrentCorner = -1;
            points->iCurrentOffset = -1;
        }
    });
}

void vGetSurfacePosition(CW_Instance project, int corner, float& x, float& y, bool& failed)
{
    x = CW_NO_POSITION;
    y = CW_NO_POSITION;
    failed = true;
    withProject(project, "vGetSurfacePosition", [&](CW_ProjectRecord& r) {
        const LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer || corner < 0 || corner >= 4)
            return;
        // The flag reports only whether there is a layer and a valid corner. Where the layer has
        // no surface at the current frame, failed is false but x and y stay at CW_NO_POSITION, so
        // callers should check the coordinates as well.
        failed = false;
        if (const auto surface = standin::optSurfaceAt(layer->geometry, r.uiCurrentFrame)) {
            // Surface corners are stored in an order of their own, so the corner number has to
            // pass through iSurfaceIndex before it is used as an index.
            const QPointF& at = (*surface)[std::size_t(standin::iSurfaceIndex(corner))];
            x = float(at.x());
            y = float(at.y());
        }
    });
}

// ---- the current point's keys ---------------------------------------------------------

namespace {

// The current layer's current point; null when there is none.
const standin::ReferencePoint* pRpCurrentPoint(CW_ProjectRecord& r)
{
    // The returned pointer leads into the corner's list, so it is meant for use at once within the
    // same call. Adding or removing points may invalidate it.
    const ReferencePoints* points = pRpPoints(r);
    if (!points || !points->bHasPoint(points->iCurrentCorner, points->iCurrentOffset))
        return nullptr;
    return &points->aCorners[std::size_t(points->iCurrentCorner)][std::size_t(points->iCurrentOffset)];
}

// A change of the current point's keys at the current frame (the keys, and where the point
// is there, if anywhere), recorded as one undo step under the label.
void vRpEditCurrentKeys(CW_ProjectRecord& r, const char* label,
    const std::function<void(std::map<unsigned int, QPointF>&, const std::optional<QPointF>&)>& edit)
{
    LayerRecord* layer = standin::pCurrentLayer(r);
    // Testing for a current point first means that no undo step is recorded when there is nothing
    // to edit, and that the indexing inside the change is valid.
    if (!layer || !pRpCurrentPoint(r))
        return;
    const unsigned int frame = r.uiCurrentFrame;
    standin::vRecordPointChange(r, layer->iID, nullptr, label, [&](LayerRecord& l, ReferencePoints& p) {
        const int corner = p.iCurrentCorner;
        const int offset = p.iCurrentOffset;
        // The position is computed before the edit runs and handed over as a separate value, so an
        // edit can replace the whole key map and still use where the point was.
        const auto position = standin::optPointPosition(l.geometry, p, corner, offset, frame);
        edit(p.aCorners[std::size_t(corner)][std::size_t(offset)].mapKeys, position);
    });
}

} // namespace

void vAddLayerReferencePointKeyframe(CW_Instance project)
{
    withProject(project, "vAddLayerReferencePointKeyframe", [](CW_ProjectRecord& r) {
        const unsigned int frame = r.uiCurrentFrame;
        vRpEditCurrentKeys(r, "AddKeyframe", [frame](auto& keys, const auto& position) {
            // An existing key is left alone. A new one takes the place the point already has at
            // this frame, so adding it does not move the point there.
            if (position && !keys.count(frame))
                keys[frame] = *position;
        });
    });
}

void vDeleteLayerReferencePointKeyframe(CW_Instance project)
{
    withProject(project, "vDeleteLayerReferencePointKeyframe", [](CW_ProjectRecord& r) {
        const unsigned int frame = r.uiCurrentFrame;
        vRpEditCurrentKeys(r, "DeleteKeyframe", [frame](auto& keys, const auto&) {
            // The last key is where the point was placed; it stays.
            if (keys.size() > 1)
                keys.erase(frame);
        });
    });
}

void vDeleteAllLayerReferencePointKeyframes(CW_Instance project)
{
    withProject(project, "vDeleteAllLayerReferencePointKeyframes", [](CW_ProjectRecord& r) {
        const unsigned int frame = r.uiCurrentFrame;
        vRpEditCurrentKeys(r, "DeleteAllKeyframes", [frame](auto& keys, const auto& position) {
            // Where the user sees the point now is where it stays.
            if (position)
                keys = {{frame, *position}};
        });
    });
}

void vGetLayerReferencePointKeyframeArray(CW_Instance project, CW_KEYFRAME_TYPE* flags)
{
    withProject(project, "vGetLayerReferencePointKeyframeArray", [flags](CW_ProjectRecord& r) {
        // The caller owns the array and must give it at least as many entries as clip 1 has
        // frames, because all of those are cleared before any flag is set.
        if (!flags)
            return;
        const unsigned int count = uiRpClipFrames(r);
        std::fill(flags, flags + count, 0);
        if (const standin::ReferencePoint* point = pRpCurrentPoint(r))
            for (const unsigned int frame : standin::vecKeyTimes(*point))
                if (frame < count)
                    flags[frame] = 1;
    });
}

std::vector<float> getLayerReferencePointKeyframeArray(CW_Instance project)
{
    return withProject(project, "getLayerReferencePointKeyframeArray", [](CW_ProjectRecord& r) {
        // Unlike the flag array, this list is not limited to the clip's length, so it can hold key
        // times past the last frame. It is empty when there is no current point.
        std::vector<float> times;
        if (const standin::ReferencePoint* point = pRpCurrentPoint(r))
            for (const unsigned int frame : standin::vecKeyTimes(*point))
                times.push_back(float(frame));
        return times;
    });
}

void getLayerReferencePointPreviousAndNextKeyframes(CW_Instance project, int& previous, int& next)
{
    // Both start at -1, the value for no key on that side, so they are defined even when there is
    // no current point.
    previous = -1;
    next = -1;
    withProject(project, "getLayerReferencePointPreviousAndNextKeyframes", [&](CW_ProjectRecord& r) {
        if (const standin::ReferencePoint* point = pRpCurrentPoint(r))
            standin::vPreviousAndNextKey(*point, r.uiCurrentFrame, previous, next);
    });
}

void vGetLayerReferencePointKeyframeable(CW_Instance project, bool& canAdd, bool& canDelete)
{
    canAdd = false;
    canDelete = false;
    withProject(project, "vGetLayerReferencePointKeyframeable", [&](CW_ProjectRecord& r) {
        // A planted pair overrides the computed answer completely and applies even when there is
        // no layer or current point.
        if (r.optPlantedKeyframeable) {
            canAdd = r.optPlantedKeyframeable->first;
            canDelete = r.optPlantedKeyframeable->second;
            return;
        }
        const standin::ReferencePoint* point = pRpCurrentPoint(r);
        LayerRecord* layer = standin::pCurrentLayer(r);
        if (!point || !layer)
            return;
        const ReferencePoints& points = standin::pAdjustTrackSet(*layer)->points();
        const unsigned int frame = r.uiCurrentFrame;
        const bool here = point->mapKeys.count(frame) != 0;
        // Deleting needs a key here and at least one other, matching the rule in
        // vDeleteLayerReferencePointKeyframe that the last key stays.
        canDelete = here && point->mapKeys.size() > 1;
        // Adding needs a frame without a key where the point still has a position, so the two
        // flags are never both true here. On the frame of a point's only key both are false.
        canAdd = !here
            && standin::optPointPosition(layer->geometry, points, points.iCurrentCorner, points.iCurrentOffset, frame)
                   .has_value();
    });
}

namespace standin::testing {

ReferencePoints stctGetReferencePoints(CW_Instance project, int layer)
{
    // Returns the points by value, so a test can keep the result without reaching into the
    // project. It reads pAdjustTrack directly, so looking at a layer that has no set yet yields
    // empty points and does not create one.
    return withProject(project, "stctGetReferencePoints", [layer](CW_ProjectRecord& r) {
        LayerRecord* record = pFindLayer(r, layer);
        return record && record->pAdjustTrack ? record->pAdjustTrack->points() : ReferencePoints();
    });
}

} // namespace standin::testing
