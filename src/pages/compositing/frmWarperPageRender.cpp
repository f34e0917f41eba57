// The Warper page's renders: plain and insert warps over frames, the render hub, taking
// renders back, the derived "Warped" and "Layer" clips, the new output clip, the viewer's
// mouse and the overlay.
#include "frmWarperPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "pages/NewOutputClip.h"
#include "pages/compositing/CompositingRenderRuns.h"
#include "pages/tracking/TrackingPageServices.h"
#include "tamsin.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/MurnSetter.h"

#include <cfloat>

namespace {

CW_Instance pWrpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// The engine steps of the plain warp or of the insert warp.
compositingruns::Steps stctWrpSteps(bool insertWarp)
{
    // The entries go by position: current frame, next, previous. Both lists must keep that order,
    // or a forward run would walk backwards.
    if (insertWarp)
        return {&bInsertWarpSelectionCurrentFrame, &bInsertWarpSelectionNextFrame, &bInsertWarpSelectionPreviousFrame};
    return {&bWarpSelectionCurrentFrame, &bWarpSelectionNextFrame, &bWarpSelectionPreviousFrame};
}

// Writes without a CompositeCommand, for clips the page fills in by itself. An animated parameter
// takes the value at frame 0, whatever the current frame is.
void vWrpWriteNow(Murn::NumericParameter<unsigned int>* parameter, unsigned int value)
{
    if (parameter->isAnimated())
        parameter->setValueAt(value, 0.0f);
    else
        parameter->setStaticValue(value);
}

// An empty text draws nothing, so callers can pass on whatever a failed engine call left in error.
void vWrpDrawError(CW_Instance project, const std::string& error)
{
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget() && !error.empty())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

} // namespace

// The mode is read at frame 0, so it does not vary over the clip. Without a parameter set the
// answer is false, and callers fall back on the plain warp.
bool frmWarperPage::bIsInsertWarp(CW_Instance project)
{
    CW_WarperParameterSet* w = pGetParameters(project);
    return w && !w->pWarpInputClip->valueAt(0.0f);
}

// Fills an output or layer slot only if it holds 0 at the current frame, so a clip chosen earlier
// stays. It has to run before the output clip is read, as in vReRenderIfWanted and vStartRender.
void frmWarperPage::vEnsureWarpClips(CW_Instance project)
{
    CW_WarperParameterSet* w = pGetParameters(project);
    CW_InsertParameterSet* insert = pGetInsertSet(project);
    if (!w || !insert)
        return;
    const float f = float(uiGetFrameNumber(project));
    const CW_CLIP_ID input = w->pInputClip->valueAt(f);
    const CW_CLIP_ID base = input != 0 ? eGetBaseClipID(project, input) : 0u;
    const CW_ClipInfo* info = input != 0 ? pcstctGetClipInfo(project, input) : nullptr;
    if (base == 0 || !info)
        return;
    // Copied by value, because the layer clip needs the image type after the output clip may have
    // been registered, and the pointer might not outlive a change to the clip list.
    const CW_ClipInfo header = *info;
    const QString inputName = qstrGetClipName(project, input);
    const bool insertWarp = !w->pWarpInputClip->valueAt(0.0f);
    const bool insertClip = insert->pInsertClip->valueAt(f) != 0;
    // The plain warp needs just the input clip; an insert warp gets no output clip from here until
    // an insert clip is set.
    if ((!insertWarp || insertClip) && w->pOutputClip->valueAt(f) == 0) {
        CW_ClipInfo description;
        description.copyHeaderInfo(header);
        vWrpWriteNow(
            w->pOutputClip, compositingruns::eDerivedClip(project, QStringLiteral("Warped"), input, description));
    }
    // Each clip of another family can take at most one candidate name.
    const int candidates = int(pglGetClipList(project).size()) + 1;
    if (insertWarp && insertClip && w->pLayerClip->valueAt(f) == 0) {
        // For an input named Shot the names tried are Layer_Shot, Layer2_Shot, Layer3_Shot and so
        // on. With 5 clips in the list up to 6 names are tried, so one of them is free or belongs
        // to this family.
        for (int n = 1; n <= candidates; ++n) {
            // The layer clip's name takes no trailing "_".
            const QString name
                = QStringLiteral("Layer") + (n > 1 ? QString::number(n) : QString()) + QLatin1Char('_') + inputName;
            const CW_CLIP_ID found = eGetClipID(project, name);
            if (found != 0 && eGetBaseClipID(project, found) != base)
                continue;
            // Stays 0 when the name is free; otherwise it is a clip of the same base, which is
            // reused.
            CW_CLIP_ID clip = found;
            if (clip == 0) {
                CW_ClipInfo description;
                // The format here and the one given to tam_initialise_image_header_info must
                // agree. Only the image type comes from the input, while the Warped clip starts
                // from the input's header.
                description.iImageFormat = 3;
                description.iImageType = header.iImageType;
                tam_initialise_image_header_info(description.qstrHeaderInfo, 3, header.iImageType);
                description.qstrFileName = name;
                description.bSourceClip = false;
                clip = eRegisterDerivedClip(project, base, &description, name, false);
            }
            vWrpWriteNow(w->pLayerClip, clip);
            break;
        }
    }
}

// The callers hold the engine lock. Nothing is rendered while the output clip is 0, for instance
// in insert-warp mode before an insert clip is set.
void frmWarperPage::vReRenderIfWanted(CW_Instance project)
{
    if (!pGetViewOptionsManager()->renderOnParameterChange)
        return;
    vEnsureWarpClips(project);
    CW_WarperParameterSet* w = pGetParameters(project);
    // Read after vEnsureWarpClips, which may just have filled it. Without a parameter set the
    // engine is asked instead.
    const CW_CLIP_ID output
        = w ? w->pOutputClip->valueAt(float(uiGetFrameNumber(project))) : eGetWarperOutputClipID(project);
    if (output == 0)
        return;
    // A run going refuses the render; it is made when the run ends, so that the viewer never
    // keeps a frame older than the mesh.
    if (compositingruns::bReRenderRefused(project, stctWrpSteps(bIsInsertWarp(project)), output))
        m_bRenderPending = true;
}

void frmWarperPage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        const CW_Instance project = pWrpProject();
        if (bIsValidInstance(project))
            vReRenderIfWanted(project);
    });
}

// direction is 0 for the current frame, 1 for forwards and -1 for backwards. The viewer's "render
// on parameter change" option plays no part here, and a check that fails before vStartRun leaves
// without a run.
void frmWarperPage::vStartRender(const char* tag, int direction)
{
    // Comes before the parameter set is read, so that the run works with what the page has stored.
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pWrpProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int count = compositingruns::uiRunFrameCount(project, direction);
        if (count == 0)
            return;
        vEnsureWarpClips(project);
        CW_WarperParameterSet* w = pGetParameters(project);
        const CW_CLIP_ID output
            = w ? w->pOutputClip->valueAt(float(uiGetFrameNumber(project))) : eGetWarperOutputClipID(project);
        if (output == 0)
            return;
        // Needs both clips, so it comes after vEnsureWarpClips. If the answer is no, clips just
        // registered stay and only the run is dropped.
        if (w
            && !bGoOnDespiteFormatLoss(this, project, w->pInputClip->valueAt(float(uiGetFrameNumber(project))), output))
            return;
        compositingruns::vStartRun(project, stctWrpSteps(bIsInsertWarp(project)), direction, count, output);
    });
}

void frmWarperPage::btnRenderThis_clicked()
{
    vStartRender("btnRenderThis_clicked", 0);
}

void frmWarperPage::btnRenderForwards_clicked()
{
    vStartRender("btnRenderForwards_clicked", 1);
}

void frmWarperPage::btnRenderBackwards_clicked()
{
    vStartRender("btnRenderBackwards_clicked", -1);
}

void frmWarperPage::btnUndoRenderAll_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderAll_clicked");
        const CW_Instance project = pWrpProject();
        if (!pGetParameters(project))
            return;
        const unsigned int first = uiGetFirstFrameSelectionOccurs(project);
        const unsigned int last = uiGetLastFrameSelectionOccurs(project);
        // Both ends count: frames 10 to 14 make 14 - 10 + 1 = 5. The test keeps the unsigned
        // difference from wrapping when last is below first; then no render is taken back.
        if (last >= first)
            bUndoWarpSelectionInRange(project, first, last - first + 1, bIsInsertWarp(project));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
        vRefreshFrameMarks(project);
    });
}

void frmWarperPage::btnUndoRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderThis_clicked");
        const CW_Instance project = pWrpProject();
        if (!pGetParameters(project))
            return;
        // No vReRenderIfWanted follows here or in btnUndoRenderAll_clicked, as it could render the
        // frame again at once.
        bUndoWarpSelectionCurrentFrame(project, bIsInsertWarp(project));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
        vRefreshFrameMarks(project);
    });
}

void frmWarperPage::btnNewOutputClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewOutputClip_clicked");
        const CW_Instance project = pWrpProject();
        CW_WarperParameterSet* w = pGetParameters(project);
        const CW_CLIP_ID input = w ? w->pInputClip->valueAt(float(uiGetFrameNumber(project))) : 0u;
        // Also covers a missing parameter set, so w can be used below.
        if (input == 0)
            return;
        if (const CW_CLIP_ID made = eRunNewOutputClipDialog(project, input, 0))
            bSetParameterValueCmd<unsigned int>(w->pOutputClip, made, project);
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// ---- Viewer input.

void frmWarperPage::mousePress(
    float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mousePress");
        const CW_Instance project = pWrpProject();
        if (!bIsValidInstance(project))
            return;
        ViewOptionsManager* v = pGetViewOptionsManager();
        CW_WarperParameterSet* w = pGetParameters(project);
        // Without a parameter set the page acts as in plain warp mode. This line and the flag list
        // below are repeated in mouseMove and mouseRelease; the three must agree, or press, drag
        // and release would work with different display options.
        const bool warpInput = !w || w->pWarpInputClip->valueAt(0.0f);
        showMenu = false;
        vButtonDown(project, flags, redraw, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y,
            v->bShowLayers(), v->bShowAllLayers(), v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(),
            v->bShowSurface(), false, false, false, false, false, 0, v->bShowSurface() && !warpInput,
            v->bShowWarperMesh(), v->meshResolutionLevel, v->bShowSurface(), bIsInsertWarp(project), false, false,
            false);
        // Taken after vButtonDown, which may change the tool's state, and compared in
        // mouseRelease. When no position is available, the release does not count as a move.
        m_bToolPositionValid = bGetToolPosition(project, m_fToolX, m_fToolY);
    });
}

void frmWarperPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        const CW_Instance project = pWrpProject();
        if (!bIsValidInstance(project))
            return;
        lastPointerX = x;
        const CW_BaseClipInfo* shown
            = pcstctGetBaseClipInfo(project, eGetBaseClipID(project, eGetClipIDToDisplay(project)));
        // In field modes 1 and 2 the kept pointer y is halved, 300 becoming 150, while eMove still
        // gets the full y. The overlay's zoom windows use the kept values.
        const bool fields = shown && (shown->iFieldMode == 1 || shown->iFieldMode == 2);
        lastPointerY = fields ? y / 2.0f : y;
        ViewOptionsManager* v = pGetViewOptionsManager();
        CW_WarperParameterSet* w = pGetParameters(project);
        const bool warpInput = !w || w->pWarpInputClip->valueAt(0.0f);
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, v->bShowLayers(),
            v->bShowAllLayers(), v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(), v->bShowSurface(),
            false, false, false, false, false, 0, v->bShowSurface() && !warpInput, v->bShowWarperMesh(),
            v->meshResolutionLevel, v->bShowSurface(), bIsInsertWarp(project), false, false, false);
    });
}

void frmWarperPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    bool moved = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseRelease");
        const CW_Instance project = pWrpProject();
        if (!bIsValidInstance(project))
            return;
        float nowX = 0.0f;
        float nowY = 0.0f;
        // Measured before vButtonUp handles the release. The comparison is exact, so a click that
        // leaves the tool in place causes no render, and neither does a drag that ends right where
        // it began.
        moved = m_bToolPositionValid && bGetToolPosition(project, nowX, nowY) && (nowX != m_fToolX || nowY != m_fToolY);
        ViewOptionsManager* v = pGetViewOptionsManager();
        CW_WarperParameterSet* w = pGetParameters(project);
        const bool warpInput = !w || w->pWarpInputClip->valueAt(0.0f);
        const CW_TOOL tool = eGetCurrentToolType(project);
        vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, eGetCurrentToolState(project),
            v->bShowLayers(), v->bShowAllLayers(), v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(),
            v->bShowSurface(), false, false, false, false, false, 0, v->bShowSurface() && !warpInput,
            v->bShowWarperMesh(), v->meshResolutionLevel, v->bShowSurface(), bIsInsertWarp(project), false, false,
            false);
        if (moved)
            vReRenderIfWanted(project);
    });
    if (moved && g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// ---- Overlay.

void frmWarperPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        const CW_Instance project = pWrpProject();
        if (!bIsValidInstance(project))
            return;
        ViewOptionsManager* v = pGetViewOptionsManager();
        vInitialiseReferencePointsAndLayer(project, false);
        std::string error;
        // The engine's switch is set in both branches, so turning the option off also ends the
        // warped display.
        if (v->showWarpedOverlay) {
            vSetWarpedFrameDisplay(project, true);
            if (!bRenderWarpedOverlayImage(project, false, false, true, error))
                vWrpDrawError(project, error);
        } else {
            vSetWarpedFrameDisplay(project, false);
        }
        bool isTarget = false;
        // FLT_MAX marks a coordinate that no call has set; the zoom code below tests for it.
        float x = FLT_MAX;
        float y = FLT_MAX;
        float x2 = 0.0f;
        float y2 = 0.0f;
        // The order of preference is control point, mesh point, then the tool's own position. The
        // first call that succeeds supplies x and y, and the later ones are not made.
        const bool controlPoint = bGetToolControlPointPosition(project, isTarget, x, y, x2, y2);
        const bool meshPoint = !controlPoint && bGetToolMeshPointPosition(project, x, y);
        const bool valid = controlPoint || meshPoint || bGetToolPosition(project, x, y);
        const bool insertWarp = bIsInsertWarp(project);
        // Keeps a message of the warped overlay from being drawn a second time.
        error.clear();
        if (!bRenderSelections(project, CW_MODULE_WARPER, false, v->colourise, v->colouriseOpacity,
                stctViewerBackground(), error, valid, x, y, 0.0f, v->bShowLayers(), v->bShowAllLayers(),
                v->bShowLayers() && v->showSplines, v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(),
                v->bShowLayers() && v->layerOverlayOptionB, v->bShowSurface(), false, v->bShowSurface() && insertWarp,
                false, v->bShowGrid(), frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(),
                false, false, false, true, true, unsigned(-1), v->bShowWarperMesh(), v->meshResolutionLevel,
                v->bShowSurface(), insertWarp, false, false, false))
            vWrpDrawError(project, error);

        // Cleared before the early return, so that arrDrawnLabels() reports nothing from an
        // earlier overlay when the zoom windows are off.
        m_abLabels = {false, false, false};
        if (!v->showZoomWindows)
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        // Draws one zoom window and tells whether it worked. An empty caption turns the caption
        // off, and a failure is drawn as a message in the viewer.
        const auto zoom
            = [&](int window, CW_CLIP_ID clip, unsigned int at, float px, float py, const QString& caption) {
                  std::string failure;
                  const bool drawn = bRenderMousePosition(project, window, clip, true, 0, false, at, px, py,
                      !caption.isEmpty(), caption.toStdString(), 0, 0, false, lastPointerX, lastPointerY, failure);
                  if (!drawn)
                      vWrpDrawError(project, failure);
                  return drawn;
              };
        CW_WarperParameterSet* w = pGetParameters(project);
        CW_InsertParameterSet* insert = pGetInsertSet(project);
        if (controlPoint && w && insert) {
            const float f = float(frame);
            // The bound is half of FLT_MAX, so a coordinate still at FLT_MAX gives way to the
            // pointer's, separately for x and y.
            const float ax = x < 1.7014117e38f ? x : lastPointerX;
            const float ay = y < 1.7014117e38f ? y : lastPointerY;
            const QString first = isTarget ? QStringLiteral("Target") : QStringLiteral("Source");
            const QString second = isTarget ? QStringLiteral("Source") : QStringLiteral("Target");
            // The second window is drawn only if the first one was. In insert-warp mode it shows
            // the insert clip, otherwise the input clip again, at the second position.
            if (zoom(0, w->pInputClip->valueAt(f), frame, ax, ay, first))
                zoom(
                    1, insertWarp ? insert->pInsertClip->valueAt(f) : w->pInputClip->valueAt(f), frame, x2, y2, second);
            return;
        }
        if (meshPoint) {
            int previous = -1;
            int next = -1;
            getInternalPreviousAndNextKeyframes(project, CW_MODULE_WARPER, previous, next);
            const int mode = KeyframeManager::instance()->bGetUberkey() ? 2 : 0;
            float px = x;
            float py = y;
            float nx = x;
            float ny = y;
            // The calls stand before && found, so the second is made even if the first fails. One
            // failure drops both neighbours, and only the current frame is shown.
            bool found = true;
            if (previous >= 0)
                found = bGetCorrespondingToolPosition(project, unsigned(previous), px, py, mode) && found;
            if (next >= 0)
                found = bGetCorrespondingToolPosition(project, unsigned(next), nx, ny, mode) && found;
            if (found && previous >= 0) {
                // With previous = 10, next = 50 and the current frame 30, windows 0, 1 and 2 show
                // frames 10, 30 and 50.
                m_abLabels[0] = zoom(0, shown, unsigned(previous), px, py, QStringLiteral("Prev. Keyframe"));
                m_abLabels[1] = zoom(1, shown, frame, x, y, QStringLiteral("Current Frame"));
                if (next >= 0)
                    m_abLabels[2] = zoom(2, shown, unsigned(next), nx, ny, QStringLiteral("Next Keyframe"));
            } else if (found && next >= 0) {
                // Without a previous key frame the windows move up by one, while m_abLabels stays
                // indexed by role: window 0 sets label 1.
                m_abLabels[1] = zoom(0, shown, frame, x, y, QStringLiteral("Current Frame"));
                m_abLabels[2] = zoom(1, shown, unsigned(next), nx, ny, QStringLiteral("Next Keyframe"));
            } else {
                // There is no neighbour to compare with, so the window has no caption and the
                // labels stay false.
                zoom(0, shown, frame, x, y, QString());
            }
            return;
        }
        // Reached for a plain tool position, and for a control point when one of the two parameter
        // sets is missing.
        if (valid)
            zoom(0, shown, frame, x, y, QString());
    });
}
