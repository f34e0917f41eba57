// The stand-in's record of a layer's reference points, and the geometry that ties them to
// the layer's surface.
//
// A point lies on the surface's plane: ptPlane are its coordinates in the unit square that
// the surface homography S(f) carries onto the surface's corners at frame f ((0, 0) upper
// left, (1, 1) lower right). Where the point is keyed its key is its position; at any other
// frame where it is active it is at S(f)(ptPlane). Fitting the surface through the four
// active points at a frame (q -> p for each corner's point) makes the surface follow them;
// at frames where none of them is keyed the fit would give the surface back unchanged.
#pragma once

#include "model/ProjectModel.h"
#include "imaging/Geometry.h"
#include "velmor.h"

#include <QPointF>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vosk {
class CompositeCommand;
}

namespace standin {

// Default auto-nudge settings of a new point (pixels).
constexpr unsigned int kuiDefaultSearchRegion = 15;
constexpr unsigned int kuiDefaultMaxMotion = 20;
constexpr unsigned int kuiMaximumSearchSetting = 500;

// A point's parameters; shared by the record and its copies in the undo history, so that a
// change of them made earlier can still be undone after the point was deleted and restored.
struct ReferencePointSettings {
    ReferencePointSettings();
    Murn::NumericParameter<unsigned int> searchX;
    Murn::NumericParameter<unsigned int> searchY;
    Murn::NumericParameter<unsigned int> maxMotionX;
    Murn::NumericParameter<unsigned int> maxMotionY;
    CW_ReferencePointParameters pointers;
};

struct ReferencePoint {
    // Positions keyed per frame, image pixels, y down.
    std::map<unsigned int, QPointF> mapKeys;
    int iMasterFrame = -1;
    QPointF ptPlane;
    std::shared_ptr<ReferencePointSettings> pSettings;

    bool operator==(const ReferencePoint& o) const
    {
        return mapKeys == o.mapKeys && iMasterFrame == o.iMasterFrame && ptPlane == o.ptPlane
            && pSettings == o.pSettings;
    }
};

// The frames a point is keyed at, in order; and the keys either side of a frame (-1 where
// there is none; a key at the frame itself is neither).
std::vector<unsigned int> vecKeyTimes(const ReferencePoint& point);
void vPreviousAndNextKey(const ReferencePoint& point, unsigned int frame, int& previous, int& next);

// Surface index (upper left, upper right, lower right, lower left) of a corner id
// (CW_REFERENCE_CORNER), and the unit-square corner the surface homography takes there.
int iSurfaceIndex(int corner);
imaging::Point2 ptUnitCorner(int corner);

// The homography from the unit square onto a surface; empty for a degenerate one.
std::optional<imaging::Homography> optSurfaceHomography(const SurfaceCorners& corners);

} // namespace standin

struct CW_AdjustTrackParameterSet::Points {
    std::array<std::vector<standin::ReferencePoint>, 4> aCorners;
    // Per corner: from each frame given on, that offset is active (-1: none), up to the next
    // frame given.
    std::array<std::map<unsigned int, int>, 4> aActive;
    int iCurrentCorner = -1;
    int iCurrentOffset = -1;

    bool operator==(const Points& o) const
    {
        return aCorners == o.aCorners && aActive == o.aActive && iCurrentCorner == o.iCurrentCorner
            && iCurrentOffset == o.iCurrentOffset;
    }
    bool bHasPoint(int corner, int offset) const
    {
        return corner >= 0 && corner < 4 && offset >= 0 && offset < int(aCorners[std::size_t(corner)].size());
    }
    bool bEmpty() const;
    int iActiveAt(unsigned int frame, int corner) const;
    // Makes the offset active from the frame on (up to the next entry) and drops entries that
    // repeat the one before.
    void vSetActive(unsigned int frame, int corner, int offset);
    // A point active over every frame from the frame on (forwards) or up to it.
    void vActivateFrom(unsigned int frame, int corner, int offset, bool forwards);
    // Removes a point: its frames go to the point active before them (or after, for the
    // first ones); later offsets move down; the current point follows.
    void vRemove(int corner, int offset, unsigned int currentFrame);
};

namespace standin {

using ReferencePoints = CW_AdjustTrackParameterSet::Points;

// The current layer's set, made when the layer has none yet; null without a current layer.
CW_AdjustTrackParameterSet* pAdjustTrackSet(LayerRecord& layer);

// A point's position at a frame: its key, or where the surface carries it where it is
// active; empty elsewhere.
std::optional<QPointF> optPointPosition(
    const LayerGeometry& geometry, const ReferencePoints& points, int corner, int offset, unsigned int frame);
// The point's plane coordinates for an image position at a frame; empty without a surface.
std::optional<QPointF> optPlanePosition(const LayerGeometry& geometry, unsigned int frame, const QPointF& image);

// Fits the surface at a frame through the four active points (when one of them is keyed
// there and every corner has one with a position); the shape key there, if any, moves with
// the plane. True when the surface changed.
bool bRefitSurface(LayerGeometry& geometry, const ReferencePoints& points, unsigned int frame);

// Runs a change of a layer's points and geometry and records it: into the macro when there
// is one, else as an undo step of its own under the label. Nothing is recorded when the
// change changed nothing. Returns what the change returned.
void vRecordPointChange(CW_ProjectRecord& record, int layer, CW_MacroCommand* macro, const std::string& label,
    const std::function<void(LayerRecord&, ReferencePoints&)>& change);

// Auto-nudge: where the patch around the point at its master frame lies at the frame.
// False with the reason when it cannot be found. Called without the registry lock.
struct NudgeJob {
    CW_ClipInfo files;
    // A clip of fields is matched in its fields' own rows.
    int iFieldMode = CW_PROGRESSIVE;
    unsigned int uiMaster = 0;
    unsigned int uiFrame = 0;
    QPointF ptMaster;
    QPointF ptPredicted;
    // The surface at the master frame (the patch is matched inside it) and the motion of the
    // plane from the master frame to the frame, as the surface has it.
    std::optional<SurfaceCorners> optMasterSurface;
    imaging::Homography homMotion;
    // Where the point was matched last: its key nearest the frame (the master's at least) and
    // the plane's motion there from the master frame, moved to land on that key. A track
    // that does not follow the plane (Manual Track) predicts nothing, while the frame before
    // holds the point within one frame's motion.
    std::optional<QPointF> optKeyed;
    imaging::Homography homKeyedMotion;
    unsigned int uiSearchX = kuiDefaultSearchRegion;
    unsigned int uiSearchY = kuiDefaultSearchRegion;
    unsigned int uiMaxMotionX = kuiDefaultMaxMotion;
    unsigned int uiMaxMotionY = kuiDefaultMaxMotion;
    // The input clip's description: its mask bounds the pixels matched and where the point
    // may be.
    CW_BaseClipInfo picture {};
};
bool bFindNudgedPoint(const NudgeJob& job, QPointF& found, std::string& reason);

// Draws the current layer's reference points into the overlay (image coordinates already
// set up): the active points, the current one larger, its search area, and the traces.
void vDrawReferencePoints(CW_Instance project, double markerSize, bool inactiveTraces, bool unselectedTraces,
    bool searchWindow, int traceLength);

} // namespace standin
