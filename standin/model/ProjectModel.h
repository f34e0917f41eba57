// The stand-in's model of open projects. Handles are looked up in a registry, so a closed
// or unknown handle is simply invalid.
#pragma once

#include "model/ViewerModel.h"
#include "cwbase.h"
#include "tolvane.h"
#include "velmor/lens.h"
#include "velmor/keyframes.h"
#include "velmor/listing.h"
#include "velmor/tracking.h"
#include "velmor/adjusttrack.h"
#include "velmor/stabilize.h"

#include <QMutex>
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Vosk {
class CompositeCommand;
}
class CW_InsertParameterSet;
class CW_RemoveParameterSet;
class CW_ConcealParameterSet;
class CW_MatteParameterSet;
class CW_MarkUpParameterSet;
class CW_WarperParameterSet;
class TOLV_FrameManager;
namespace standin {
struct InsertState;
struct WarperState;
}

namespace standin {
// One committed step of the undo history and the frame it was made at.
struct HistoryStep {
    std::shared_ptr<Vosk::CompositeCommand> pCommand;
    unsigned int uiFrame = 0;
    std::string strLabel;
    // Unique within the project: names the history position right after this step.
    std::uint64_t uiSerial = 0;
};

// The undo step a track run adds its frames to while it goes on: the step's serial (0 when
// no run is open), the layer, the direction and the frame the last step reached.
struct TrackRunStep {
    std::uint64_t uiSerial = 0;
    int iLayer = 0;
    bool bForwards = true;
    unsigned int uiReached = 0;
};

// A fault a test planted for an operation at a frame: false, or CW_Exception thrown.
bool bPlantedFault(const char* operation, unsigned int frame);

// One frame operation as the project recorded it: what ran and on which frame.
struct LoggedStep {
    std::string strOperation;
    unsigned int uiFrame = 0;
};

// One control point of a layer's shape. A Bezier point carries its tangent handles as
// offsets from the point; an X-spline point its weight (0 a corner, 1 the smoothest).
// In a shape key, bKeyed says whether the point is keyed there: a key set for single points
// ("Points" keyframing) leaves the others unkeyed, and they take their values from their own
// keys either side; the values such a key holds for them are not used.
struct ShapePoint {
    double dX = 0.0;
    double dY = 0.0;
    double dInX = 0.0;
    double dInY = 0.0;
    double dOutX = 0.0;
    double dOutY = 0.0;
    double dWeight = 0.0;
    bool bKeyed = true;
    bool operator==(const ShapePoint& o) const
    {
        return dX == o.dX && dY == o.dY && dInX == o.dInX && dInY == o.dInY && dOutX == o.dOutX && dOutY == o.dOutY
            && dWeight == o.dWeight && bKeyed == o.bKeyed;
    }
};

// The four corners of a layer's planar surface, in the order the user gave them.
using SurfaceCorners = std::array<QPointF, 4>;

// A layer's geometry in image pixels (y down), keyed per frame: between keys the points
// move linearly, before the first and after the last they hold.
struct LayerGeometry {
    // CW_TOOL_ADD_XSPLINE_LAYER or CW_TOOL_ADD_BEZIER_LAYER.
    int iShapeKind = 0;
    std::map<unsigned int, std::vector<ShapePoint>> mapShapeKeys;
    std::map<unsigned int, SurfaceCorners> mapSurfaceKeys;
};

// A shape being drawn with a layer tool, and a point or surface corner being dragged with the
// pointer: what the frame's keys were before the drag, for its undo step.
struct GeometryEdit {
    std::vector<ShapePoint> vecPendingPoints;
    bool bDragging = false;
    int iLayer = 0;
    unsigned int uiFrame = 0;
    std::optional<std::vector<ShapePoint>> optShapeBefore;
    std::optional<SurfaceCorners> optSurfaceBefore;
};

// Points selected in the current layer's traces, frame by frame: the surface's trace under
// (-1, -1), a reference point's under its (corner, offset). And the rectangle a pointer drag
// is spanning to select them, with what the press asked for.
struct TraceSelection {
    int iLayer = 0;
    std::map<std::pair<int, int>, std::set<unsigned int>> mapFrames;
    bool bDragging = false;
    int iModule = 0;
    QPointF ptFrom;
    QPointF ptTo;
    int iTraceLength = 0;
    bool bUnselectedTraces = false;
    bool bExtend = false;
};

// What a layer's tracker keeps between the steps of a run (its reference); never saved.
struct TrackerCache;

// A layer: its ID, name and general parameters, its geometry and tracking.
struct LayerRecord {
    int iID = 0;
    QString qstrName;
    std::unique_ptr<CW_LayerParameterSet> pParameters;
    std::unique_ptr<CW_TrackingParameterSet> pTracking;
    LayerGeometry geometry;
    // The frame its track starts from; the largest value while unset.
    unsigned int uiReferenceFrame = 0xffffffffu;
    std::shared_ptr<TrackerCache> pTrackerCache;
    // The modules (CW_MODULE) whose processing uses the layer.
    std::set<int> setRenderModules;
    // Its reference points; made when first asked for.
    std::unique_ptr<CW_AdjustTrackParameterSet> pAdjustTrack;
    // Made when first asked for.
    std::unique_ptr<CW_StabilizeParameterSet> pStabilize;
    // The Insert module's view of the layer's parameters, made on first use.
    std::shared_ptr<CW_InsertParameterSet> pInsertParameters;
    // The Remove and Conceal modules' parameters, made on first use.
    std::shared_ptr<CW_RemoveParameterSet> pRemove;
    std::shared_ptr<CW_ConcealParameterSet> pConceal;
    // The Matte and Roto modules' parameters (made on first use with the Remove set, whose
    // clean-plate clip they share) and the layer's notes, made on first use.
    std::shared_ptr<CW_MatteParameterSet> pMatte;
    std::shared_ptr<CW_MarkUpParameterSet> pMarkUp;
    // The Warper module's view of the layer's parameters, made on first use.
    std::shared_ptr<CW_WarperParameterSet> pWarperParameters;
};

// What the stabilised preview keeps between repaints; never saved.
struct StabiliseCache;
// The tracking pages' last warped overlay, kept between repaints; never saved.
struct WarpedOverlayCache;
// A calibration segment drawn by hand: armed by a press that picked no segment, drawn from
// the next press at that point to the release.
struct LineDrawing {
    bool bArmed = false;
    bool bDrawing = false;
    CW_CLIP_ID eClip = 0;
    unsigned int uiFrame = 0;
    float fStartX = 0.0f;
    float fStartY = 0.0f;
};
} // namespace standin

struct CW_ProjectRecord {
    QString qstrFilePath;
    // Changed outside the undo history since the last write; changes inside it are told by
    // the history position (standin::bProjectRecordChanged).
    bool bChanged = false;
    unsigned int uiCurrentFrame = 0;
    // Registered clips; clip 1 is the main clip and gives the project its frame range.
    std::map<CW_CLIP_ID, CW_BaseClipInfo> mapClips;
    std::vector<standin::LoggedStep> vecStepLog;
    // (module, event) pairs the engine refuses; everything else is allowed.
    std::set<std::pair<int, int>> setRefusedEvents;

    // Project file, clip media and output folder (read and written by ProjectFile.cpp).
    std::map<CW_CLIP_ID, CW_ClipInfo> mapClipFiles;
    std::map<CW_CLIP_ID, QString> mapClipNames;
    // Clips the project file lists as last written or opened: a close never deletes their
    // rendered files, whatever it is told about cached renders.
    std::set<CW_CLIP_ID> setClipsInFile;
    QString qstrOutputDirectory;
    bool bOutputAbsolute = false;
    // Rendered clips whose naming or storage changed since their files were written, with
    // the description the files still have, and the clip changed last (bConvertLastChangedClip).
    std::map<CW_CLIP_ID, CW_ClipInfo> mapUnconvertedClips;
    CW_CLIP_ID eLastChangedClip = 0;
    QString qstrSecondText;
    bool bPathConfirmed = false;
    int iProxyScale = 0;
    unsigned int uiForceAllocThreshold = 0;
    // Bound of the undo history.
    unsigned int uiMaximumHistorySize = 100;
    // Pushed by the user settings: result-clip extension, overlay colours in component
    // order (point, selected, unselected, rendered, switched-off point), new-point defaults.
    std::string strDefaultExtension;
    // The image formats the window reads and writes (extensions separated by spaces): a
    // clip's frames are cached only from a file of a format read.
    std::string strCacheReadFormats;
    std::string strCacheWriteFormats;
    // How the original clip was last cached: 0 not yet, 1 as the memory manager's switch
    // allowed, 2 whatever it said.
    int iOriginalCacheRun = 0;
    CW_Color aSelectionColours[5] = {{0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f}, {0.0f, 0.8f, 1.0f},
                                     {165.0f / 255.0f, 82.0f / 255.0f, 1.0f}, {1.0f, 165.0f / 255.0f, 82.0f / 255.0f}};
    double dXSplineDefaultWeight = 0.25;
    double dBezierDefaultLength = 0.2;
    std::unique_ptr<TOLV_ProjectManager> pManager;
    // Clip listing, layers and their parameters.
    bool bUseTimeCode = false;
    // Derived clips and their base clip; a clip not listed here is its own base.
    std::map<CW_CLIP_ID, CW_CLIP_ID> mapBaseClips;
    std::set<CW_CLIP_ID> setGarbageMatteClips;
    std::vector<standin::LayerRecord> vecLayers;
    int iNextLayerID = 1;
    std::unique_ptr<TOLV_ParameterManager> pParameterManager = std::make_unique<TOLV_ParameterManager>();
    QString qstrProjectNotes;
    // The notes kept with clips, made on first use.
    std::map<CW_CLIP_ID, std::shared_ptr<CW_MarkUpParameterSet>> mapClipMarkUps;
    // Undo history, oldest first, and the steps undone since the last change.
    std::vector<standin::HistoryStep> vecUndo;
    std::vector<standin::HistoryStep> vecRedo;
    // History positions: the serial of the next step, of the newest step trimmed off the
    // oldest end, and where the history stood when the project was last written or opened.
    std::uint64_t uiNextStepSerial = 1;
    std::uint64_t uiTrimmedSerial = 0;
    std::uint64_t uiSavedSerial = 0;
    // bChanged as it was when the write under way took its copy; restored if the write fails.
    bool bChangedBeforeWrite = false;
    // Playback range; the out point at the largest value means the last frame.
    unsigned int uiPlaybackIn = 0;
    unsigned int uiPlaybackOut = 0xffffffffu;
    // The frames the play bar shows; negative: the whole clip.
    int iPlaybarFirst = -1;
    int iPlaybarLast = -1;
    CW_CLIP_ID eCachePriorityClip = 0;
    bool bCacheRecycle = true;
    // How the last ePrepareToSaveClip asked the clip save to write: the linear values the
    // clip holds, or (false) those values put back through the clip's colour conversion.
    bool bSaveClipLinear = true;
    // Undo or redo steps being replayed now (their parameter notices are the replay's).
    int iReplayingHistory = 0;
    // Auto-save copy and its backup, named by the program.
    QString qstrAutoSaveName;
    QString qstrAutoSaveBackupName;

    // The viewer: displayed clip, view, tools and input, clip files, layer outlines.
    standin::ViewerState viewer;
    // Clips whose missing files the viewer reported to the program, so that it asks once.
    std::set<CW_CLIP_ID> setMissingClipsReported;
    // Tracking settings: frames per track step, fields tracked one by one, and whether the
    // warped frame is shown over the view.
    unsigned int uiTrackFrameJump = 1;
    bool bTrackIndividualFields = false;
    bool bWarpedFrameDisplay = false;
    // The viewer's frame, and the insert alone, warped through the current layer's surface.
    bool bFrameWarpUsingSurface = false;
    bool bFrameWarpInsertOnly = false;
    // Why the last track step failed, as the user was told; and a test's switch that makes
    // the track steps only record themselves (for tests of the runs, not of tracking).
    std::string strLastTrackMessage;
    bool bTrackStepsRecordOnly = false;
    standin::TrackRunStep openTrackRun;
    standin::TraceSelection traceSelection;
    // The current layer is the viewer's; its selected point: a shape point, or a surface
    // corner (-1 none).
    int iSelectedShapePoint = -1;
    int iSelectedCorner = -1;
    standin::GeometryEdit edit;
    // Reference points: whether a nudge keys the four active points together, and why the
    // last auto-nudge failed.
    bool bUnifiedReferencePointKeyframing = false;
    std::string strLastNudgeMessage;
    // Announces the current layer; the layer last announced.
    std::unique_ptr<TOLV_ToolManager> pToolManager = std::make_unique<TOLV_ToolManager>();
    int iAnnouncedLayer = 0;
    // The warp (row-major) the stabilised preview last drew each layer's frame with, until
    // the rendering context clears it.
    std::map<int, std::array<double, 9>> mapOverlayFrameWarps;
    std::shared_ptr<standin::StabiliseCache> pStabiliseCache;
    std::shared_ptr<standin::WarpedOverlayCache> pWarpedOverlayCache;
    // Why the last stabilise step or preview failed, as the user was told.
    std::string strLastStabiliseMessage;
    // Why the last remove, conceal or grain step failed, as the user was told.
    std::string strLastRemovalMessage;
    // The last step of a remove or conceal run on a layer that was never tracked (module,
    // layer, frame): a step that continues it is not told again. And what the user was told.
    struct {
        std::string strModule;
        int iLayer = 0;
        long long llFrame = -1;
    } stctUntrackedRun;
    std::string strLastUntrackedNotice;
    // Lens: each clip's camera parameters (made on first use), the lens texts handed out
    // (kept until the next one for the clip), and a calibration segment being drawn.
    std::map<CW_CLIP_ID, std::unique_ptr<CW_CameraParameterSet>> mapCameraSets;
    std::map<CW_CLIP_ID, std::string> mapLensInfoTexts;
    standin::LineDrawing lineDrawing;
    // The clip whose camera the last render of a current frame used: the run's next frames
    // go on with it whatever the viewer shows by then.
    CW_CLIP_ID eLensRenderCamera = 0;
    // The proxies of the main clip (0: none) and the frame manager, made on first use.
    CW_CLIP_ID eProxyHalfRes = 0;
    CW_CLIP_ID eProxyQuarterRes = 0;
    std::shared_ptr<TOLV_FrameManager> pFrameManager;
    // The edge width calls the project received, in order: width, add, auto-key, link mode.
    struct EdgeWidthCall {
        float fWidth = 0.0f;
        bool bAdd = false;
        bool bAutoKey = false;
        int iLinkMode = 0;
    };
    std::vector<EdgeWidthCall> vecEdgeWidthCalls;
    // The colour samples of the Insert render's luminance effects, group by group, in image
    // coordinates; every group holds at least one sample. Kept in the project file.
    std::vector<std::vector<QPointF>> vecColourSampleGroups;
    // The project file held colour samples that could not be read: none were taken.
    bool bColourSamplesLeftOut = false;
    // The Insert module's own state (the last render's failure), made on first use.
    std::shared_ptr<standin::InsertState> pInsertState;
    // The Warper module's mesh selection and drag, made on first use.
    std::shared_ptr<standin::WarperState> pWarperState;
    // How the user interface asks edits to key (auto-key, uber-key, whole splines), and the
    // object that tells listeners of changes, made when first asked for.
    bool bAnimationState = true;
    bool bUberAnimationState = false;
    bool bUnifiedSplineKeyframing = true;
    std::unique_ptr<CW_ProjectObject> pProjectObject;
    // A test's answer (can add, can delete) to the keyframeable questions.
    std::optional<std::pair<bool, bool>> optPlantedKeyframeable;
    // The curve editor's root set: the layers' sets under it. Last, so that it goes first and
    // its subsets outlive it unlinked.
    std::unique_ptr<Murn::ParameterSet> pCurveRoot;
};

namespace standin {

class ProjectRegistry {
public:
    static ProjectRegistry& instance();

    CW_Instance pCreate();
    bool bIsLive(CW_Instance project) const;
    std::vector<CW_Instance> vecLive() const;
    void vClose(CW_Instance project);
    void vCloseAll();

    // The one lock that guards every project record against the user-interface thread
    // and a worker calling at the same time.
    QRecursiveMutex& mutex() { return m_mutex; }

private:
    struct RecordStorage {
        alignas(CW_ProjectRecord) unsigned char bytes[sizeof(CW_ProjectRecord)];
    };

    mutable QRecursiveMutex m_mutex;
    std::set<CW_Instance> m_projects;
    // Never freed: the addresses of closed projects stay taken.
    std::vector<std::unique_ptr<RecordStorage>> m_vecStorage;
};

// The record of an open project. A closed or unknown handle throws CW_Exception "There is no
// open project.", whose developer message names the operation and why ("invalid handle"
// unless told). It takes no lock: a caller that goes on to use the record holds the registry
// lock.
CW_ProjectRecord& stctOpenProject(CW_Instance project, const char* operation, const char* why = "invalid handle");

// fn run on the open project's record under the registry lock, giving fn's answer; a closed or
// unknown handle throws as stctOpenProject does.
template <class Fn> auto withProject(CW_Instance project, const char* operation, Fn&& fn)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return fn(stctOpenProject(project, operation));
}

} // namespace standin

namespace standin {
// Tracks the current layer from the current frame to the next step's frames (forwards or
// backwards), keying its shape and surface there. False, with the reason told to the user
// and kept as the last track message, when a frame cannot be tracked. The caller holds the
// registry lock; it is released while the pixels are worked on.
bool bTrackCurrentLayer(CW_ProjectRecord& record, bool forwards, QMutexLocker<QRecursiveMutex>& lock);
// What one track step found at a frame.
struct TrackedKey {
    unsigned int uiFrame = 0;
    std::vector<ShapePoint> vecShape;
    SurfaceCorners surface;
};
// Keys a layer's shape and surface at the frames a track step reached from a frame and marks
// them tracked, as undoable changes: the steps of one run (from where a run starts, frame
// after frame in one direction) join one undo step.
void vKeyTrackedFrames(
    CW_ProjectRecord& record, int layer, unsigned int from, bool forwards, const std::vector<TrackedKey>& keys);
// A run starts here: its first step opens an undo step of its own.
void vStartTrackRun(CW_ProjectRecord& record);
// The distance in image pixels within which the pointer picks a point at the view's zoom.
double dPickDistance(const CW_ProjectRecord& record);
// The layer tools and the pointer on layers' geometry, from the viewer's input: true when
// the input did something to a layer (the view then needs drawing again).
bool bGeometryPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, bool autoKey, float x, float y);
// The layer under the pointer: the current layer when the point is on one of its points or
// inside its shape, else the front-most drawn layer whose shape holds it; 0 for none.
int iLayerUnderPointer(const CW_ProjectRecord& record, float x, float y);
// The viewer's popup on layers: a right press makes the layer under it current and sets the
// items (27 flags, indexed as the popup's table) that apply to it and to the layers; false
// when the project has no layer.
bool bFillLayerMenu(CW_ProjectRecord& record, float x, float y, bool* items);
// Does a popup item to the current layer, or to the layers, as one undo step; false for an
// item the model does not keep.
bool bApplyLayerMenuItem(CW_ProjectRecord& record, int index);
// Deletes the current layer's selected shape point from each of its shape keys, as one undo
// step; false when no point is selected, the layer is locked or the shape would keep fewer
// than three points.
bool bDeleteSelectedShapePoint(CW_ProjectRecord& record);
bool bGeometryMove(CW_ProjectRecord& record, float x, float y);
bool bGeometryRelease(CW_ProjectRecord& record);
// Closes the shape being drawn into a new layer; false with fewer than three points.
bool bCloseDrawnShape(CW_ProjectRecord& record);
// A layer of the project by ID, and the current layer; null when there is none.
LayerRecord* pFindLayer(CW_ProjectRecord& record, int layer);
LayerRecord* pCurrentLayer(CW_ProjectRecord& record);
// The layer's matte parameters, made on first use with its Remove parameters, whose clean-plate
// clip they share.
CW_MatteParameterSet* pLayerMatteParameters(LayerRecord& layer);
// A layer's notes and a clip's notes, made on first use.
CW_MarkUpParameterSet* pMarkUpSetOf(LayerRecord& layer);
CW_MarkUpParameterSet* pClipMarkUpSetOf(CW_ProjectRecord& record, CW_CLIP_ID clip);
// Drops the oldest undo steps beyond the project's bound.
void vTrimUndoHistory(CW_ProjectRecord& record);
// Commits a step: it gets its serial, the redo list is dropped and the history trimmed.
void vPushUndoStep(CW_ProjectRecord& record, HistoryStep step);
// The serial naming the present state of the history (0 before any step).
std::uint64_t uiHistoryPosition(const CW_ProjectRecord& record);
// Whether the project differs from what was last written or opened.
bool bProjectRecordChanged(const CW_ProjectRecord& record);
// The present state becomes the written one.
void vMarkProjectRecordUnchanged(CW_ProjectRecord& record);
// Makes the layer current (-1 or 0: none) and tells the tool manager's listeners when that
// changed what is current.
void vSetCurrentLayer(CW_ProjectRecord& record, int layer);
} // namespace standin
