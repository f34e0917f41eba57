// Reference points: features on a tracked layer's plane with which the user corrects its
// track. Each corner of the layer's surface (CW_REFERENCE_CORNER) keeps a list of points;
// a point is named by its corner and its offset (its index in that list), -1 in either
// being no point. At any frame at most one point per corner is active; the surface is fitted
// through the four active points wherever one of them is keyed. Image coordinates are
// pixels, y down, as everywhere else; only the nudge's vertical step counts upwards.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"
#include "history.h"
#include "layerproperties.h"

#include <memory>

class QXmlErrorHandler;

enum CW_REFERENCE_CORNER {
    CW_CORNER_LOWER_LEFT = 0,
    CW_CORNER_LOWER_RIGHT = 1,
    CW_CORNER_UPPER_LEFT = 2,
    CW_CORNER_UPPER_RIGHT = 3
};

// The engine's coordinate of a position that does not exist.
constexpr float CW_NO_POSITION = 1.7014117e38f;

// A point's own settings, keyed by frame: the half sizes in pixels of the image patch that
// auto-nudge matches, and how far in pixels it looks for the patch around the point's
// present place.
struct CW_ReferencePointParameters {
    Murn::NumericParameter<unsigned int>* pSearchRegionX = nullptr;
    Murn::NumericParameter<unsigned int>* pSearchRegionY = nullptr;
    Murn::NumericParameter<unsigned int>* pMaxMotionX = nullptr;
    Murn::NumericParameter<unsigned int>* pMaxMotionY = nullptr;
};

// A layer's reference points and their parameters.
class CW_AdjustTrackParameterSet : public Murn::ParameterSet {
public:
    explicit CW_AdjustTrackParameterSet(const QString& name);
    ~CW_AdjustTrackParameterSet();

    // A point's parameters; null when the layer has no such point.
    const CW_ReferencePointParameters* pGetPointParameters(int corner, int offset) const;
    // How many points a corner has; 0 for a corner that does not exist.
    int iGetPointCount(int corner) const;

    // The engine's own record of the points.
    struct Points;
    Points& points() { return *m_pPoints; }
    const Points& points() const { return *m_pPoints; }

private:
    std::unique_ptr<Points> m_pPoints;
};

// The layer's set; null for an unknown layer.
CW_AdjustTrackParameterSet* pGetAdjustTrackParameters(CW_Instance project, int layer);
template <>
CW_AdjustTrackParameterSet* pGetLayerParameterSet<CW_AdjustTrackParameterSet>(CW_Instance project, int layer);

// The current layer's current point: its corner and offset (-1 when there is none), and its
// master frame (-1 when it has none or there is no current point).
int getCurrentReferencePointID(CW_Instance project);
int getCurrentReferencePointOffsetID(CW_Instance project);
int getCurrentReferencePointFrame(CW_Instance project);
// Makes a point current; -1 and -1 makes none current. The frame is the one it was chosen
// at (-1: any). Throws CW_Exception for a point that does not exist.
void setCurrentReferencePoint(CW_Instance project, int corner, int offset, int frame);

// The current layer's point, among those active at the current frame, nearest to an image
// position within the pointer's pick distance at the view's zoom; false, with -1 in both,
// when none is that near.
CW_BOOL bPickReferencePoint(CW_Instance project, float x, float y, int& corner, int& offset);

// The point of a corner active at a frame; -1 when none is.
int getActiveReferencePoint(CW_Instance project, unsigned int frame, int corner);
// Makes a point the corner's active one from the frame on, up to the next frame at which
// another one takes over.
void setActiveReferencePoint(CW_Instance project, unsigned int frame, int corner, int offset, CW_MacroCommand* macro);

// A point's position at a frame: its key there, or where the surface carries it at a frame
// where it is active. Not valid, and CW_NO_POSITION in both, elsewhere.
void getReferencePoint(CW_Instance project, int corner, int offset, unsigned int frame, float& x, float& y, bool& valid);
// The frame at which a point's position is trusted (its master frame); -1 when it has none.
int getReferencePointFrame(CW_Instance project, int corner, int offset);
// Sets a point's master frame (-1 clears it); with corner and offset -1, of each corner's
// point active at the current frame. The point is keyed where it is at the master frame.
void setReferencePointFrame(CW_Instance project, int corner, int offset, int frame, CW_MacroCommand* macro);
// Adds a point to a corner at an image position at the current frame, active from there on
// (forwards) or up to there (backwards); returns its offset. Throws CW_Exception without a
// current layer, a surface at the current frame or a valid corner and position.
int newReferencePoint(CW_Instance project, int corner, float x, float y, bool forwards, CW_MacroCommand* macro);
// Removes a point; the later points of its corner move down one offset. Without a macro the
// removal is an undo step of its own.
void deleteReferencePoint(CW_Instance project, int corner, int offset, CW_MacroCommand* macro);
void deleteAllReferencePoints(CW_Instance project, CW_MacroCommand* macro);
// Keys a point at a frame where it is now, moved by dx to the right and dy upwards; with
// refit the surface is fitted through the active points there. Throws CW_Exception when the
// point has no position at that frame. The mode is the engine's (0).
void moveReferencePoint(CW_Instance project, int mode, unsigned int frame, int corner, int offset, float dx, float dy,
    bool refit, CW_MacroCommand* macro);
// Gives every point without a master frame the first frame it is keyed at; false when the
// current layer has no points.
CW_BOOL bInitialiseReferencePointFrames(CW_Instance project, CW_MacroCommand* macro);
// Finds a point at a frame by matching the image around it at its master frame, a patch of
// searchX by searchY half sizes, within maxMotionX and maxMotionY of where it is now, and
// keys it there; with refit the surface follows. False, with nothing changed, when the point
// has no master frame, the frame is its master frame or the match fails; the reason is kept
// (strGetLastNudgeMessage).
CW_BOOL autoNudgePoint(CW_Instance project, bool refit, bool reserved, unsigned int frame, int corner, int offset,
    unsigned int searchX, unsigned int searchY, unsigned int maxMotionX, unsigned int maxMotionY,
    CW_MacroCommand* macro);
// Why the last auto-nudge of the project failed; empty when it did not.
std::string strGetLastNudgeMessage(CW_Instance project);
// Fits the current layer's surface through its active points at every frame where one of
// them is keyed. A change it makes is an undo step of its own.
void adjustSurfaceHomographies(CW_Instance project);
// A point's auto-nudge settings at the current frame; false when there is no such point.
CW_BOOL getReferencePointSearchArea(CW_Instance project, int corner, int offset, unsigned int& maxMotionX,
    unsigned int& maxMotionY, unsigned int& searchRegionX, unsigned int& searchRegionY);
// Whether a nudge keys the four active points together (the whole layer) or one point.
CW_BOOL unifiedReferencePointKeyframing(CW_Instance project);
void setUnifiedReferencePointKeyframing(CW_Instance project, bool unified);
// Checks that the current layer's current point still exists (and makes none current when
// it does not); the switch is the engine's.
void vInitialiseReferencePointsAndLayer(CW_Instance project, bool reserved);

// A corner of the current layer's surface at the current frame. failed: no current layer or
// no such corner; without a surface there, x and y are CW_NO_POSITION.
void vGetSurfacePosition(CW_Instance project, int corner, float& x, float& y, bool& failed);

// Reads the product's XML tracking data (as the tracking-data export writes it) into a new
// layer, as one undo step. What is wrong with the file goes to the handler (or, without
// one, is thrown as CW_Exception), and then nothing changes.
void vImportTrackingData(CW_Instance project, const char* fileNameUtf8, QXmlErrorHandler* handler);
