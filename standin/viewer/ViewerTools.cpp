// The viewer's tools as the main window drives them: selection, drags, keys, contours and
// the view's following of the selection and of the fields.
#include "model/LensCamera.h"
#include "model/ProjectModel.h"
#include "viewer/ViewMapping.h"
#include "files/ViewerFrames.h"
#include "model/WarperMesh.h"
#include "velmor.h"

using standin::withProject;

namespace {

// Appends one entry to the project's input log. The fields it has no parameter for (tool, tool
// state, trace) keep what LoggedInput gives them, so a caller that knows more must add it to the
// last entry afterwards, as eMove does with the trace.
void vVtLog(CW_ProjectRecord& r, const char* call, int flags, float x, float y, int index, bool autoKey)
{
    standin::LoggedInput input;
    input.strCall = call;
    input.iFlags = flags;
    input.fX = x;
    input.fY = y;
    input.iIndex = index;
    input.bAutoKey = autoKey;
    r.viewer.vecInputLog.push_back(input);
}

} // namespace

void vSelectTool(CW_Instance project, CW_TOOL tool, int state)
{
    withProject(project, "vSelectTool", [&](CW_ProjectRecord& r) {
        // Checked before anything is touched, so a refused tool leaves the running drag, the
        // pending points and the current tool as they were. The test relies on
        // CW_TOOL_ADD_XSPLINE_LAYER and CW_TOOL_SOFT_CONSTRAINT staying the lowest and highest
        // tool values.
        if (tool < CW_TOOL_ADD_XSPLINE_LAYER || tool > CW_TOOL_SOFT_CONSTRAINT)
            throw CW_Exception("There is no such tool.", "vSelectTool: tool " + std::to_string(int(tool)));
        // A new tool ends whatever drag the old one had going, and a shape left unclosed.
        r.viewer.bToolDragging = false;
        standin::bGeometryRelease(r);
        r.edit.vecPendingPoints.clear();
        r.viewer.eTool = tool;
        r.viewer.iToolState = state;
    });
}

int eGetCurrentToolState(CW_Instance project)
{
    return withProject(project, "eGetCurrentToolState", [](CW_ProjectRecord& r) { return r.viewer.iToolState; });
}

// The answer depends on the pending points alone: the state number given to vSelectTool plays no
// part. It turns true again once vSelectTool or vFinishContour has emptied the list.
CW_BOOL bGetCurrentToolInBaseState(CW_Instance project)
{
    return withProject(project, "bGetCurrentToolInBaseState",
        [](CW_ProjectRecord& r) -> CW_BOOL { return r.edit.vecPendingPoints.empty(); });
}

CW_BOOL bGetDisplayForeground(CW_Instance project)
{
    return withProject(
        project, "bGetDisplayForeground", [](CW_ProjectRecord& r) -> CW_BOOL { return r.viewer.bDisplayForeground; });
}

CW_BOOL bToolIsDragging(CW_Instance project)
{
    return withProject(
        project, "bToolIsDragging", [](CW_ProjectRecord& r) -> CW_BOOL { return r.viewer.bToolDragging; });
}

void vButtonUp(CW_Instance project, CW_INPUTDEVICEFLAGS flags, float x, float y)
{
    withProject(project, "vButtonUp", [&](CW_ProjectRecord& r) {
        r.viewer.bToolDragging = false;
        // A line being drawn has first claim on the release; the geometry drag is ended only when
        // there was none to take it.
        if (!standin::bLineDrawingRelease(r, x, y))
            standin::bGeometryRelease(r);
        vVtLog(r, "vButtonUp", flags, x, y, -1, false);
    });
}

// The long form offers the release to the mesh first, then to line drawing, then to the geometry,
// and stops at the first that takes it. The tool and its state are only logged here; they do not
// replace the ones vSelectTool stored. The unnamed switches are ignored.
void vButtonUp(CW_Instance project, CW_INPUTDEVICEFLAGS flags, CW_BOOL autoKey, float x, float y, CW_TOOL tool,
    int toolState, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL,
    unsigned int trace, CW_BOOL, CW_BOOL, int, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL)
{
    withProject(project, "vButtonUp", [&](CW_ProjectRecord& r) {
        r.viewer.bToolDragging = false;
        if (!standin::bMeshRelease(r) && !standin::bLineDrawingRelease(r, x, y))
            standin::bGeometryRelease(r);
        // Filled in by hand because vVtLog takes no tool, state or trace.
        standin::LoggedInput input;
        input.strCall = "vButtonUp";
        input.iFlags = flags;
        input.fX = x;
        input.fY = y;
        input.bAutoKey = autoKey;
        input.iTool = int(tool);
        input.iToolState = toolState;
        input.uiTrace = trace;
        r.viewer.vecInputLog.push_back(input);
    });
}

// Logs the move, carries on whatever drag is running and returns the number of the cursor to show.
// A mesh or geometry drag that takes the move wins over the tool's own cursor; otherwise the
// selected tool decides, and only panning changes the view.
CW_CURSOR eMove(CW_Instance project, CW_INPUTDEVICEFLAGS flags, CW_BOOL autoKey, float x, float y, CW_BOOL, CW_BOOL,
    CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, unsigned int trace, CW_BOOL,
    CW_BOOL mesh, int, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL)
{
    return withProject(project, "eMove", [&](CW_ProjectRecord& r) -> CW_CURSOR {
        vVtLog(r, "eMove", flags, x, y, -1, autoKey);
        // Must directly follow vVtLog, since back() is the entry it has just added.
        r.viewer.vecInputLog.back().uiTrace = trace;
        standin::ViewerState& v = r.viewer;
        if (mesh && v.bToolDragging && standin::bMeshMove(r, x, y))
            return 5;
        if (v.bToolDragging && standin::bGeometryMove(r, x, y))
            return 5;
        switch (v.eTool) {
        case CW_TOOL_PAN: {
            if (!v.bToolDragging)
                return 2;
            // The image point grabbed at the press stays under the pointer.
            const standin::ViewMapping view = standin::mapDisplayedView(r);
            // The anchor is not moved here, so each step is worked out from the press and not from
            // the previous move, and small errors do not add up over a long drag.
            const QPointF origin = view.ptOriginShowing(v.ptDragAnchor, view.ptToView(QPointF(x, y)));
            v.fOriginX = float(origin.x());
            v.fOriginY = float(origin.y());
            return 2;
        }
        case CW_TOOL_ZOOM:
            return 1;
        case CW_TOOL_ROTATE:
            return 3;
        case CW_TOOL_SCALE:
            return 4;
        case CW_TOOL_TRANSLATE:
            return 5;
        default:
            return 0;
        }
    });
}

void vKeyPress(CW_Instance project, char key, int modifiers, bool autoKey)
{
    withProject(project, "vKeyPress", [&](CW_ProjectRecord& r) {
        // The cast keeps the logged key from 0 to 255 even where char is signed: byte 0xFF is
        // logged as 255, not as -1, which the other calls here log when they have no index.
        vVtLog(r, "vKeyPress", modifiers, 0.0f, 0.0f, int(static_cast<unsigned char>(key)), autoKey);
        // Shift+D deletes the current layer's selected shape point; the model keeps no
        // per-point switch, so "d" and "o" alone change nothing.
        if (key == 'd' && (modifiers & 4) != 0 && standin::bDeleteSelectedShapePoint(r))
            r.viewer.bSelectionsChanged = true;
    });
}

void vFinishContour(CW_Instance project, bool autoKey, bool closed)
{
    withProject(project, "vFinishContour", [&](CW_ProjectRecord& r) {
        vVtLog(r, "vFinishContour", closed ? 1 : 0, 0.0f, 0.0f, -1, autoKey);
        ++r.viewer.uiFinishedContours;
        // Only the two tools that add a layer close a drawn shape here. This runs before the
        // pending points are cleared and before the tool falls back to the pointer, as the test
        // needs the tool that was drawing.
        if (closed && (r.viewer.eTool == CW_TOOL_ADD_XSPLINE_LAYER || r.viewer.eTool == CW_TOOL_ADD_BEZIER_LAYER))
            standin::bCloseDrawnShape(r);
        r.edit.vecPendingPoints.clear();
        // The lookup comes first because operator[] would otherwise create an empty outline for a
        // layer that has none, and other methods take an entry's presence as proof of an outline.
        if (r.viewer.mapLayerOutlines.count(r.viewer.iCurrentLayer) != 0)
            r.viewer.mapLayerOutlines[r.viewer.iCurrentLayer].bClosed = closed;
        // Relies on the adding tools being consecutive in the enum; a tool outside that range
        // stays selected.
        if (r.viewer.eTool >= CW_TOOL_ADD_XSPLINE_LAYER && r.viewer.eTool <= CW_TOOL_ADD_BEZIER_CONTOUR)
            r.viewer.eTool = CW_TOOL_POINTER;
    });
}

CW_BOOL bSelectAllControlPoints(CW_Instance project)
{
    return withProject(project, "bSelectAllControlPoints", [](CW_ProjectRecord& r) -> CW_BOOL {
        vVtLog(r, "bSelectAllControlPoints", 0, 0.0f, 0.0f, -1, false);
        // Without an outline for the current layer the call is still logged, but the selection is
        // not reported as changed.
        if (r.viewer.mapLayerOutlines.count(r.viewer.iCurrentLayer) == 0)
            return false;
        r.viewer.bSelectionsChanged = true;
        return true;
    });
}

void vSetPointSelectionMode(CW_Instance project, CW_POINT_MODE mode)
{
    withProject(project, "vSetPointSelectionMode", [mode](CW_ProjectRecord& r) {
        // Modes 0 to 3 are accepted; -1 or 4 throws and the previous mode stays.
        if (mode < 0 || mode > 3)
            throw CW_Exception("There is no such point mode.", "vSetPointSelectionMode: " + std::to_string(mode));
        r.viewer.ePointMode = mode;
    });
}

CW_BOOL bShiftViewToLockOntoSelection(CW_Instance project, unsigned int from, unsigned int to, float x, float y)
{
    return withProject(project, "bShiftViewToLockOntoSelection", [&](CW_ProjectRecord& r) -> CW_BOOL {
        // Layer outlines do not move between frames here, so a locked view keeps its place;
        // without a current layer there is nothing to lock onto.
        vVtLog(r, "bShiftViewToLockOntoSelection", int(to) - int(from), x, y, -1, false);
        return r.viewer.mapLayerOutlines.count(r.viewer.iCurrentLayer) != 0;
    });
}

CW_BOOL bAdjustViewForNewField(CW_Instance project, unsigned int from, unsigned int to)
{
    return withProject(project, "bAdjustViewForNewField", [&](CW_ProjectRecord& r) -> CW_BOOL {
        auto it = r.mapClips.find(r.viewer.eDisplayedClip);
        // A missing clip, or one whose fields are not separated, leaves the view unmoved and
        // nothing logged.
        if (it == r.mapClips.end() || !standin::bSeparatedFields(it->second.iFieldMode))
            return false;
        // Each field is drawn in its own rows; the lower field's lie one frame row (a zoomed
        // pixel) below the upper's, so a thing standing still in the frame stays put.
        const int rows = standin::stctFramePlace(it->second.iFieldMode, to).iFirstRow
            - standin::stctFramePlace(it->second.iFieldMode, from).iFirstRow;
        // Rows are scaled by the zoom because the origin is in view pixels. Going from the upper
        // to the lower field gives rows = 1, so at zoom 2 the origin moves by 2; going back gives
        // -1 and undoes it, and two frames of the same field give 0.
        r.viewer.fOriginY += float(rows) * r.viewer.fZoom;
        vVtLog(r, "bAdjustViewForNewField", rows, 0.0f, 0.0f, -1, false);
        return true;
    });
}
