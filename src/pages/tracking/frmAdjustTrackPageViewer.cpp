// The AdjustTrack page in the viewer: mouse input to the engine's tools, and the overlay of
// layers, reference points, the master frame and the zoom windows around the current point.
#include "frmAdjustTrackPage.h"

#include "TrackingPageServices.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmViewerPreferences.h"

#include <algorithm>

// Routes the viewer's mouse events either to a drag of a reference point or to the engine's tool
// and the trace selection, and draws the page's overlay. A press that picks a point fills m_drag;
// while m_drag.pMacro is set, moves and the release go to vDragPointTo instead of the tool. The
// release logs that macro as one command and then clears m_drag. The overlay pass clears
// m_abZoomWindows and sets an entry for each zoom window it manages to draw, using the pointer
// position that mouseMove stored last.
void frmAdjustTrackPage::mousePress(
    float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems)
{
    vWithTrackingProject(this, "mousePress", [&](CW_Instance project) {
        // A drag takes the whole press: the tool and the trace selection do not see it, just as
        // they are left out of the moves and the release that follow.
        if (bStartPointDrag(project, x, y, flags)) {
            redraw = true;
            return;
        }
        // Read before the tool gets the press, so vPressTraceSelection receives the layer that was
        // selected when the button went down, even if the tool changes the selection.
        const int layer = iGetCurrentSelectionID(project);
        vPressTrackingTool(project, x, y, flags, redraw, showMenu, menuItems, stctPageToolValues());
        vPressTraceSelection(
            project, CW_MODULE_ADJUSTTRACK, x, y, flags, layer, ui.chkbxViewUnselectedTraces->isChecked());
    });
}

void frmAdjustTrackPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    // Stored outside the callback, so the zoom windows have the latest position whether or not the
    // project part runs.
    lastPointerX = x;
    lastPointerY = y;
    redraw = true;
    vWithTrackingProject(this, "mouseMove", [&](CW_Instance project) {
        // The point records are kept per field on interlaced clips.
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        // Without a displayed clip, clip 1 decides. Only the stored position is halved (y = 301 is
        // kept as 150.5); the drag and the tool below still get the full y.
        if (bTrackingClipInterlaced(pcstctGetBaseClipInfo(project, shown != 0 ? shown : 1)))
            lastPointerY = y / 2.0f;
        if (m_drag.pMacro) {
            vDragPointTo(project, x, y);
            // The cursor the engine shows while it drags a point of a layer.
            cursor = 5;
            return;
        }
        bMoveTraceSelection(project, x, y);
        cursor = eMoveTrackingTool(project, x, y, flags, stctPageToolValues());
    });
}

void frmAdjustTrackPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw)
{
    // Read once, so the last step, the logging and the reset below all act on the same answer.
    const bool dragging = m_drag.pMacro != nullptr;
    vWithTrackingProject(this, "mouseRelease", [&](CW_Instance project) {
        if (dragging) {
            // The release position is applied too, so a drag ends where the button came up even if
            // no move event arrived there. If the point is already there, the call changes
            // nothing.
            vDragPointTo(project, x, y);
            return;
        }
        vReleaseTrackingTool(project, x, y, flags, stctPageToolValues());
        // The call stands left of the || so that it runs even when a redraw is already wanted, and
        // an earlier true is not lost.
        redraw = bReleaseTraceSelection(project, x, y) || redraw;
    });
    if (!dragging)
        return;
    // What the drag moved is one undo step, whatever its last step met.
    vWithTrackingProject(this, "mouseRelease", [&](CW_Instance project) {
        // m_drag still holds the macro here and lets go of it in the reset below, so the logging
        // has to come first. The post-event state closes the pair that bStartPointDrag opened with
        // vStorePreEventTooState.
        vLogCommand(project, m_drag.pMacro.get());
        vStorePostEventTooState(project);
    });
    m_drag = PointDrag();
    // The viewer refreshes the window after every release.
    redraw = true;
}

bool frmAdjustTrackPage::bStartPointDrag(CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags)
{
    // Cleared before any test, so a press that starts no drag leaves pMacro null, which mouseMove
    // and mouseRelease take as "no drag".
    m_drag = PointDrag();
    // Only where the page lets the points be moved by its buttons.
    if (!(flags & 0x20) || eGetCurrentToolType(project) != CW_TOOL_POINTER || !bIsEventAllowed(project, 58)
        || !bCurrentLayerVisible(project))
        return false;
    int corner = -1;
    int offset = -1;
    if (!bPickReferencePoint(project, x, y, corner, offset))
        return false;
    const unsigned int frame = uiGetFrameNumber(project);
    float px = 0.0f;
    float py = 0.0f;
    bool valid = false;
    // The drag is anchored at the point's own position on this frame, not at the pointer; without
    // a valid position there is nothing to anchor to and the press goes to the tool.
    getReferencePoint(project, corner, offset, frame, px, py, valid);
    if (!valid)
        return false;
    // The picked point becomes the current one before the pre-event state is stored, so that state
    // is taken with the new selection in place.
    setCurrentReferencePoint(project, corner, offset, int(frame));
    vStorePreEventTooState(project);
    m_drag.iCorner = corner;
    m_drag.iOffset = offset;
    // The frame is fixed at the press; later steps read and move the point on this frame even if
    // the viewer has gone to another.
    m_drag.uiFrame = frame;
    m_drag.ptFrom = QPointF(px, py);
    m_drag.ptPress = QPointF(x, y);
    // Set only after every early return, because a non-null macro is what marks the drag as
    // running. All steps of the drag are collected in it.
    m_drag.pMacro = std::make_unique<CW_MacroCommand>(QStringLiteral("SetParameter"));
    return true;
}

void frmAdjustTrackPage::vDragPointTo(CW_Instance project, float x, float y)
{
    // The point keeps its offset from the pointer that the press found.
    const QPointF target = m_drag.ptFrom + (QPointF(x, y) - m_drag.ptPress);
    float px = 0.0f;
    float py = 0.0f;
    bool valid = false;
    // Each step measures from where the point is now to where it should be, so steps do not add up
    // errors. With the point at (100, 50), the press at (103, 52) and the pointer at (110, 60),
    // the target is (107, 58); if the point has already reached (105, 55), the step is (2, 3) and
    // goes to the engine as (2, -3).
    getReferencePoint(project, m_drag.iCorner, m_drag.iOffset, m_drag.uiFrame, px, py, valid);
    if (!valid)
        return;
    const float dx = float(target.x()) - px;
    const float dy = float(target.y()) - py;
    // Leaving here also keeps a press without movement from setting up master frames.
    if (dx == 0.0f && dy == 0.0f)
        return;
    // As the nudges: points without a master frame get one before the first move.
    if (!m_drag.bMoved)
        bInitialiseReferencePointFrames(project, m_drag.pMacro.get());
    // Set at the first real step, so the master frame setup runs once per drag. It goes into the
    // same macro as the moves and is therefore undone with them.
    m_drag.bMoved = true;
    // The engine counts the vertical step upwards.
    moveReferencePoint(project, 0, m_drag.uiFrame, m_drag.iCorner, m_drag.iOffset, dx, -dy, true, m_drag.pMacro.get());
}

std::array<bool, 3> frmAdjustTrackPage::stctPageToolValues() const
{
    return {ui.chkbxViewUnselectedTraces->isChecked(), ui.chkbxViewInactiveTraces->isChecked(),
        pGetViewOptionsManager()->bShowWarperMesh()};
}

void frmAdjustTrackPage::sltRenderOverlay(bool)
{
    vWithTrackingProject(this, "sltRenderOverlay", [&](CW_Instance project) {
        ViewOptionsManager* view = pGetViewOptionsManager();
        const int corner = getCurrentReferencePointID(project);
        const int offset = getCurrentReferencePointOffsetID(project);
        const unsigned int frame = uiGetFrameNumber(project);
        const unsigned int reference = uiGetCurrentSelectionFrameNumber(project);
        // unsigned(-1) means there is no reference frame. The flag is false as well when the
        // reference is the frame already on screen.
        vDrawTrackingReference(project, reference != unsigned(-1) && reference != frame, reference);
        std::string error;
        // Cleared before any of the returns below, so a window drawn in an earlier pass is not
        // still marked when this pass draws none.
        std::fill(std::begin(m_abZoomWindows), std::end(m_abZoomWindows), false);
        float toolX = 0.0f;
        float toolY = 0.0f;
        const bool hasTool = bGetToolPosition(project, toolX, toolY);

        const CW_Color background = stctViewerBackground();
        const bool hidden = bGetHideOverlays(project);
        if (!hidden && view->showWarpedOverlay && corner >= 0 && offset >= 0) {
            const int master = getCurrentReferencePointFrame(project);
            float x = 0.0f;
            float y = 0.0f;
            bool valid = false;
            if (master != -1)
                getReferencePoint(project, corner, offset, unsigned(master), x, y, valid);
            // On the master frame itself there is nothing to lay over. A point without a master
            // frame keeps valid false and is skipped too.
            if (valid && x < CW_NO_POSITION && unsigned(master) != frame) {
                error.clear();
                vShowTrackingDrawError(
                    project, bRenderOverlayFrame(project, 1, unsigned(master), nullptr, nullptr, error), error);
            }
        }
        const int trace = view->showTrace ? frmViewerPreferences::iGetViewerTrace() : 0;
        error.clear();
        // Hiding the overlays switches off the inactive and unselected traces, the auto nudge
        // window and the viewer trace here; the layer, surface and grid options are passed on
        // unchanged.
        vShowTrackingDrawError(project,
            bRenderSelections(project, CW_MODULE_ADJUSTTRACK, false, view->colourise, view->colouriseOpacity,
                background, error, hasTool, toolX, toolY, 0.0f, view->bShowLayers(), view->bShowAllLayers(),
                view->showOverlays && view->showLayers && view->showSplines, view->bShowTangents(),
                view->bShowAllTangents(), view->bShowLayerExtras(), false, view->bShowSurface(),
                !hidden && ui.chkbxViewInactiveTraces->isChecked(),
                !hidden && ui.chkbxViewUnselectedTraces->isChecked(),
                !hidden && ui.chkbxViewAutoNudgeWindow->isChecked(), view->bShowGrid(),
                frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(), false, false, false,
                true, true, unsigned(-1), false, hidden ? 0 : trace, false, false, false, false, false),
            error);
        if (hidden || eGetClipIDToDisplay(project) == 0 || !view->showZoomWindows)
            return;
        // A selected point's windows follow the point through its shape keys.
        if (bGetControlPointSelected(project)) {
            // Takes the call's last flag, which is not kept; only the first two entries of
            // m_abZoomWindows are filled.
            bool third = false;
            if (hasTool)
                vRenderKeyframeMarkers(project, eGetClipIDToDisplay(project), frame, toolX, toolY, m_abZoomWindows[0],
                    m_abZoomWindows[1], third);
        } else if (corner >= 0 && offset >= 0) {
            vDrawZoomWindows(project, corner, offset, reference);
        }
    });
}

void frmAdjustTrackPage::vDrawZoomWindows(CW_Instance project, int corner, int offset, unsigned int reference)
{
    unsigned int maxX = 0;
    unsigned int maxY = 0;
    unsigned int searchX = 0;
    unsigned int searchY = 0;
    // The sizes are not used further on; the call serves as the test whether this point gets zoom
    // windows at all.
    if (!getReferencePointSearchArea(project, corner, offset, maxX, maxY, searchX, searchY))
        return;
    const unsigned int frame = uiGetFrameNumber(project);
    float x = 0.0f;
    float y = 0.0f;
    bool valid = false;
    getReferencePoint(project, corner, offset, frame, x, y, valid);
    if (!valid)
        return;
    auto draw = [&](int window, unsigned int at, float px, float py, const QString& caption) {
        // A window is marked only if the drawing succeeded, and the choice of window for the
        // current frame below depends on that.
        if (bDrawTrackingZoomWindow(project, window, at, px, py, caption, false, lastPointerX, lastPointerY))
            m_abZoomWindows[window] = true;
    };
    // The point where it is trusted beside where it is now; else the layer's reference
    // frame, the point carried there with the surface.
    const int master = getCurrentReferencePointFrame(project);
    float masterX = 0.0f;
    float masterY = 0.0f;
    bool masterValid = false;
    // If the current frame is the master frame, masterValid stays false and the reference frame
    // gets its turn.
    if (master >= 0 && unsigned(master) != frame)
        getReferencePoint(project, corner, offset, unsigned(master), masterX, masterY, masterValid);
    if (masterValid) {
        draw(0, unsigned(master), masterX, masterY, QStringLiteral("Master Frame"));
    } else if (reference != unsigned(-1) && reference != frame) {
        // The warp changes the coordinates in place, so it works on copies; x and y are still
        // needed for the current frame's window.
        float referenceX = x;
        float referenceY = y;
        vApplyFrameWarpToPoint(project, frame, reference, referenceX, referenceY);
        draw(0, reference, referenceX, referenceY, qstrOtherFrameCaption(project, reference));
    }
    // The current frame takes window 1 beside another frame, but window 0 if no other frame was
    // wanted or its drawing failed.
    draw(m_abZoomWindows[0] ? 1 : 0, frame, x, y, QStringLiteral("Current Frame"));
}
