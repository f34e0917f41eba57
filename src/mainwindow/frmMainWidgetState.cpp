// frmMain: the refresh after every engine action, the widget state that enables each
// control of the window, and the transport controls.
#include "frmMain.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmProxyControls.h"
#include "frmProjectNotes.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmEdgeProperties.h"
#include "viewer/frmHistogramControls.h"
#include "viewer/frmLayerControls.h"
#include "viewer/frmLayerProperties.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmOverlayColours.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKRecentFilesMenu.h"
#include "widgets/EnableChangesSettled.h"

#include <QActionGroup>
#include <QDockWidget>
#include <QTimer>
#include <algorithm>
#include <initializer_list>
#include <vector>

namespace {

// Null entries are skipped, so optional items such as the recent files action can stand in a list.
// Callers name T explicitly because the lists mix classes, and the pointers have to convert to one
// common base.
template <typename T> void vEnableWidgetStateAll(std::initializer_list<T*> items, bool enable)
{
    for (T* item : items)
        if (item)
            item->setEnabled(enable);
}

} // namespace

// Refreshes with the state already stored in m_iWidgetsState; the overload that takes a state is
// the one that changes it.
void frmMain::sltUpdateGUI()
{
    bCallReported(this, [this] { sltTimeoutUpdateGUI(); });
}

void frmMain::sltUpdateGUI(int state)
{
    // State 5 means refresh without a change of state. With 2 stored, a call with 5 refreshes as 2
    // again, while a call with 3 stores 3 and later refreshes keep using it.
    if (state != 5)
        m_iWidgetsState = state;
    sltTimeoutUpdateGUI();
}

// Applies a state once without storing it: the next refresh goes back to m_iWidgetsState. Unlike
// that refresh it waits for the engine lock, and it leaves the panels and vApplyWindowState alone.
void frmMain::sltSetWidgetsState(int state)
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    vApplyWidgetsState(ProjectManagerInstance::instance()->getInstance(), state);
}

// Runs in a fixed order: the render and stop buttons, the controls that depend on the engine, the
// panels, the menus, and last the automatic save. When the engine lock is taken, the steps that
// read the project through it are left out, and the window keeps what it showed until a later
// refresh.
void frmMain::sltTimeoutUpdateGUI()
{
    // The panels disable their controls and enable those that apply at every refresh (each
    // frame step among them): only the controls whose state changed are repainted.
    std::optional<EnableChangesSettled> settled;
    // Has to exist before the first control is switched. It sits in an optional so that it can be
    // ended by hand further down, ahead of the automatic save, rather than at the end of the
    // method.
    settled.emplace(this);
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // The stop button takes render-this's place while a run goes, and only then; set before
    // the render actions below read which of the two shows.
    if (m_iWidgetsState >= 1 && m_iWidgetsState <= 4) {
        btnStopRendering->setVisible(m_iWidgetsState == 3);
        btnRenderThis->setVisible(m_iWidgetsState != 3);
    }
    // A worker holds the engine: the panels keep what they show rather than being handed
    // no project, which would wipe unsaved notes and blank the layer list.
    const bool engineFree = g_mtxEngine.tryLock();
    // Stays false when the lock was not obtained, which also keeps vApplyWindowState from reading
    // the project further down.
    bool projectValid = false;
    if (engineFree) {
        // Runs with the engine locked, as vApplyWidgetsState expects. The validity is read under
        // the same lock and kept for the steps that follow the unlock.
        vApplyWidgetsState(project, m_iWidgetsState);
        projectValid = bIsValidInstance(project);
        g_mtxEngine.unlock();
    }

    // No checkpoint while busy: the holder may be a worker waiting for this thread.
    if (engineFree) {
        CW_AutoLock(&g_mtxEngine, "sltTimeoutUpdateGUI");
        // States 2 to 4 hand the panels the project, so a render or playback does not empty them.
        // In state 1, or with an invalid project, they are given null instead. This differs from a
        // busy engine, where they are not called at all.
        const bool show = projectValid && m_iWidgetsState >= 2 && m_iWidgetsState <= 4;
        CW_Instance panelProject = show ? project : nullptr;
        pGetViewOptionsManager()->setProject(panelProject);
        // Both tests are needed: the dock pointer can be null, and qobject_cast gives null when
        // the dock holds a widget of another class. The same pattern guards each docked panel
        // below.
        if (m_pLayerControlsDock)
            if (auto* layers = qobject_cast<frmLayerControls*>(m_pLayerControlsDock->widget()))
                layers->vUpdateLockIcons(panelProject);
        if (m_pOverlayColoursDock)
            if (auto* colours = qobject_cast<frmOverlayColours*>(m_pOverlayColoursDock->widget()))
                colours->vUpdateGUI(panelProject);
        if (m_pHistogramControlsDock)
            if (auto* histogram = qobject_cast<frmHistogramControls*>(m_pHistogramControlsDock->widget()))
                histogram->vShow(panelProject);
        if (m_pProxyControlsDock)
            if (auto* proxies = qobject_cast<frmProxyControls*>(m_pProxyControlsDock->widget()))
                proxies->vUpdateGUI(panelProject);
        // The layer panel first: the edge panel reads its matte clip.
        if (m_pLayerPropertiesDock)
            if (auto* layer = qobject_cast<frmLayerProperties*>(m_pLayerPropertiesDock->widget()))
                layer->vUpdateGUI(panelProject);
        if (m_pEdgePropertiesDock)
            if (auto* edge = qobject_cast<frmEdgeProperties*>(m_pEdgePropertiesDock->widget()))
                edge->vUpdateGUI(panelProject);
        if (g_pProjectNotes)
            g_pProjectNotes->sltUpdateGUI(panelProject);
    }
    // Sent even when the engine was busy, so receivers learn of the state, but they cannot take it
    // as a sign that the engine is free.
    emit updateModuleUI(m_iWidgetsState);
    vApplyWindowState(projectValid, m_iWidgetsState);
    // Ends the guard once the last control has its state and before the save, which then runs
    // outside it.
    settled.reset();
    // A save that fell due while a worker ran or a clip played happens at the next refresh.
    if (engineFree)
        vAutoSaveProjectIfNecessary();
}

// Sets the menus and actions that follow from the state alone, so most of it works without the
// engine. State 1 is no project, 2 an idle project, 3 a run and 4 playback; other values change
// nothing. State 2 gets its menus from vApplyWidgetsState, because they depend on a valid project.
void frmMain::vApplyWindowState(bool projectValid, int state)
{
    if (state < 1 || state > 4)
        return;
    const bool noProject = state == 1;
    const bool run = state == 3;
    const bool playing = state == 4;
    // The viewer is busy in state 3 and not in state 4. Returning to state 2 clears the flag in
    // vApplyWidgetsState.
    if (m_pGLWidget && (run || playing))
        m_pGLWidget->vSetBusy(run);
    if (state != 2) {
        // File is open just without a project, Render just during a run so that the run can be
        // stopped, and Movie during a run or playback. Edit and Tools stay shut in all three
        // states.
        MenuFile->setEnabled(noProject);
        MenuEdit->setEnabled(false);
        MenuTools->setEnabled(false);
        MenuRender->setEnabled(run);
        MenuMovie->setEnabled(!noProject);
        vEnableWidgetStateAll<QWidget>({tcedtCurrentFrame, tcedtInPointFrameFrame, tcedtOutPointFrameFrame,
                                           btnZoomToInOutPoints, btnZoomToFullFrameRange},
            false);
        vEnableWidgetStateAll<QAction>(
            {actEditUndo, actEditRedo, actRenderThis, actRenderForwards, actRenderBackwards, actTangentsLockedMode},
            false);
        // A run or playback leaves these two actions as state 2 last set them; without a project
        // they are switched off here.
        if (noProject)
            vEnableWidgetStateAll<QAction>({actRenderNext, actRenderPrevious}, false);
        if (run) {
            // Stopping is offered when there is no current page or when that page is visible; a
            // hidden page turns it off.
            CWKControlForm* page = pGetCurrentControlForm();
            actStopRendering->setEnabled(!page || page->isVisible());
        } else {
            actStopRendering->setEnabled(false);
        }
    }
    MenuView->setEnabled(true);
    vEnableWidgetStateAll<QAction>({actZoom100, actZoomFit, actViewerPreferences}, !noProject);
    if (noProject && m_pViewerPreferences)
        m_pViewerPreferences->hide();

    // The rest asks the project for its frames and layers. projectValid is also false when a
    // worker held the engine, so this return covers that case as well.
    if (state != 2 || !projectValid)
        return;
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    vUpdateSliderFrameRows(project);
    // A tool that edits the current layer's shape gives way to the pointer once the layer is
    // hidden, so that a click does not edit what cannot be seen.
    const bool shapeTool = actAddXSplineContourTool->isChecked() || actAddBezierContourTool->isChecked()
        || actSoftConstraintTool->isChecked() || actRotateTool->isChecked();
    // Disabling an action does not uncheck it, so the tool has to be changed explicitly. A locked
    // layer that is still visible does not cause the change. The pointer must be enabled first,
    // since a disabled action should not become the current tool.
    if (shapeTool && actPointerTool->isEnabled() && !bCurrentLayerVisible(project))
        actPointerTool->setChecked(true);
}

// Both callers hold the engine lock while this runs, because many branches query the project. Each
// state sets the controls it cares about and leaves the others as the previous state left them, so
// a control switched off in state 3 has to be switched on again in state 2. Values outside 0 to 4
// change nothing.
void frmMain::vApplyWidgetsState(CW_Instance project, int state)
{
    // Null while there is no recent files menu; the helper skips it in the lists below.
    QAction* recentAction = m_pRecentFilesMenu ? m_pRecentFilesMenu->menuAction() : nullptr;
    // Switched off together in states 1, 3 and 4. State 2 does not use the list, since there the
    // actions depend on different events.
    const std::initializer_list<QAction*> exportActions = {actFileSaveClip, actExportRenderedShapes,
        actSaveTrackingData, actSaveOffsetTrackingData, actSaveShapeData, actSaveLayerData, actImportLayers};
    const std::initializer_list<QAction*> pointActions
        = {actFinishClosedContour, actFinishOpenContour, actSwitchPointsOff, actSwitchPointsOn, actDeletePoints};
    bCallReported(this, [&] {
        switch (state) {
        case 0:
            sltStoreRestoreSettings(false);
            vUpdateWindowTitle(project, false);
            break;
        case 1:
            vEnableWidgetStateAll<QAction>({actFileNewProject, actFileOpenProject, recentAction}, true);
            vEnableWidgetStateAll<QAction>({actFileSave, actFileSaveProjectAs, actFileCloseProject}, false);
            vEnableWidgetStateAll<QAction>(exportActions, false);
            // These two calls are safe to make without a project: they test it themselves and,
            // finding it invalid, leave their controls disabled.
            vUpdateEditActions(project);
            vUpdateTransportControls(project);
            actgrpTools->setEnabled(false);
            actgrpPointMode->setEnabled(false);
            actddowngrpInputAAlpha->setEnabled(false);
            vEnableWidgetStateAll<QAction>(pointActions, false);
            if (m_pGLWidget)
                m_pGLWidget->setMouseTracking(false);
            vUpdateWindowTitle(project, false);
            pGetViewOptionsManager()->resetToInitialState();
            break;
        case 2: {
            const bool valid = bIsValidInstance(project);
            auto allowed = [project](int event) { return bIsEventAllowed(project, event); };
            vEnableWidgetStateAll<QAction>({actFileNewProject, actFileOpenProject, recentAction, actFileSaveProjectAs,
                                               actFileCloseProject, actFileSave, actImportLayers},
                valid);
            vEnableWidgetStateAll<QAction>({actFileSaveClip, actExportRenderedShapes}, allowed(4));
            // As the Track page's own export button: the current layer was tracked at this frame.
            bool trackedHere = false;
            // The tests run from the cheapest guard inwards, and a missing layer or flag counts as
            // not tracked. The flag is read at the current frame: a layer tracked at frame 10 but
            // not at 11 enables both exports at 10, and the refresh after a step to 11 disables
            // them.
            if (valid && allowed(6)) {
                const CW_LayerParameterSet* layer = pGetLayerParameters(project, iGetCurrentSelectionID(project));
                const Murn::NumericParameter<bool>* tracked = layer ? layer->pGetTrackedFlag() : nullptr;
                trackedHere = tracked && tracked->valueAt(float(uiGetFrameNumber(project)));
            }
            vEnableWidgetStateAll<QAction>({actSaveTrackingData, actSaveOffsetTrackingData}, trackedHere);
            // Needs both events to be allowed; either one refused keeps the two exports off.
            vEnableWidgetStateAll<QAction>({actSaveShapeData, actSaveLayerData}, valid && allowed(7) && allowed(58));
            actEditUndo->setEnabled(valid && bCanUndo(project));
            actEditRedo->setEnabled(valid && bCanRedo(project));
            // Edits, undo and redo all end in this refresh, so the " *" follows the engine here.
            if (valid)
                vUpdateWindowTitle(project, false);
            // A page's render buttons are the bar's own, shared by every page.
            const bool page = pGetCurrentControlForm();
            // The menu actions copy the state of the buttons, so menu and button agree. Without a
            // current page both tests give false.
            auto pageButtonEnabled = [page](QAbstractButton* button) { return page && button->isEnabled(); };
            auto pageButtonVisible
                = [this, page](QAbstractButton* button) { return page && button->isVisibleTo(this); };
            // Visibility decides here rather than the enabled state, because render-this and stop
            // take turns in one place. In a refresh with state 2 the stop button has just been
            // hidden, so the stop action goes off while render-this follows its visible button.
            // The test isVisibleTo asks whether the button would show if the window did, so a
            // hidden window gives the same result.
            actRenderThis->setEnabled(valid && pageButtonVisible(btnRenderThis));
            actRenderForwards->setEnabled(valid && pageButtonEnabled(btnRenderForwards));
            actRenderBackwards->setEnabled(valid && pageButtonEnabled(btnRenderBackwards));
            actRenderNext->setEnabled(valid && pageButtonEnabled(btnRenderNext));
            actRenderPrevious->setEnabled(valid && pageButtonEnabled(btnRenderPrevious));
            actStopRendering->setEnabled(valid && pageButtonVisible(btnStopRendering));
            vUpdateEditActions(project);
            vUpdateTransportControls(project);
            // Groups are switched before the single actions below, so that the narrower conditions
            // have the last word.
            actgrpTools->setEnabled(valid);
            actgrpPointMode->setEnabled(valid && allowed(7));
            actddowngrpInputAAlpha->setEnabled(valid);
            if (m_pGLWidget)
                m_pGLWidget->vSetBusy(false);
            // Contours, soft constraints and rotation change the current layer's shape: not
            // while it is hidden or locked.
            const bool layerEditable = valid && bCurrentLayerVisible(project) && bCurrentLayerUnlocked(project);
            vEnableWidgetStateAll<QWidget>({MenuRender, MenuMovie, MenuTools}, valid);
            vEnableWidgetStateAll<QAction>(
                {actPointerTool, actPanTool, actZoomTool, actAddXSplineLayerTool, actAddBezierLayerTool}, valid);
            vEnableWidgetStateAll<QAction>({actPointModeBoth, actPointModeInner, actPointModeEdge, actPointModeAny,
                                               actInsertMode, actTangentsLockedMode, actScaleTool, actTranslateTool},
                valid && allowed(7));
            // Rotation belongs here and not with scale and translate above: those two need event
            // 7, while these four need the current layer to be visible and unlocked.
            vEnableWidgetStateAll<QAction>(
                {actAddXSplineContourTool, actAddBezierContourTool, actSoftConstraintTool, actRotateTool},
                layerEditable);
            MenuView->setEnabled(true);
            // Switches File and Edit back on after a run or playback, where vApplyWindowState shut
            // them.
            vEnableWidgetStateAll<QWidget>({MenuEdit, MenuFile, btnZoomToInOutPoints, btnZoomToFullFrameRange}, valid);
            const bool pointerOrInsert = actPointerTool->isChecked() || actInsertMode->isChecked();
            vEnableWidgetStateAll<QAction>(
                {actPointModeBoth, actPointModeInner, actPointModeEdge, actPointModeAny}, valid && pointerOrInsert);
            vEnableWidgetStateAll<QWidget>({tcedtCurrentFrame, tcedtInPointFrameFrame, tcedtOutPointFrameFrame}, valid);
            vEnableWidgetStateAll<QAction>({actFinishClosedContour, actFinishOpenContour}, allowed(40));
            vEnableWidgetStateAll<QAction>({actSwitchPointsOff, actSwitchPointsOn, actDeletePoints}, allowed(43));
            // With tracking on, the viewer receives mouse moves even when no button is pressed. It
            // is on in states 2 and 4, and off without a project and during a run.
            if (m_pGLWidget)
                m_pGLWidget->setMouseTracking(true);
            break;
        }
        case 3:
            vEnableWidgetStateAll<QAction>(
                {actViewInputAAlpha_None, actViewInputAAlpha_GarbageMatte, actViewInputAAlpha_Matte,
                    actHideAllSelections, actFinishClosedContour, actFinishOpenContour},
                false);
            // A run switches the whole transport row off by name. vUpdateTransportControls would
            // not do here: it judges by frame and range, and could leave some of these controls
            // enabled.
            vEnableWidgetStateAll<QWidget>(
                {sldrFrameNumber, btnStopPlayback, btnClipEnd, btnNextFrame, btnNextKeyframe, btnPlayForwards,
                    btnClipStart, btnPreviousFrame, btnPreviousKeyframe, btnPlayBackwards, btnPlayMode, btnSetInPoint,
                    btnSetOutPoint, btnResetInPoint, btnResetOutPoint},
                false);
            vEnableWidgetStateAll<QAction>(
                {actLastFrame, actNextFrame, actPlayForwards, actFirstFrame, actPreviousFrame, actNextKeyframe,
                    actPreviousKeyframe, actPlayBackwards, actPlayStop, actSetInPoint, actSetOutPoint, actResetInPoint,
                    actResetOutPoint, actZoomToInOutPoints, actZoomToFullFrameRange},
                false);
            actgrpTools->setEnabled(false);
            actgrpPointMode->setEnabled(false);
            actddowngrpInputAAlpha->setEnabled(false);
            vEnableWidgetStateAll<QAction>({actFileNewProject, actFileOpenProject, recentAction, actFileSave}, false);
            vEnableWidgetStateAll<QAction>(exportActions, false);
            if (m_pGLWidget)
                m_pGLWidget->setMouseTracking(false);
            break;
        case 4:
            vEnableWidgetStateAll<QAction>({actFinishClosedContour, actFinishOpenContour}, false);
            // Pointer, pan and zoom stay usable during playback; the group's other tools go off.
            // Each action is set by itself because the group can only be switched as a whole.
            for (QAction* tool : actgrpTools->actions())
                tool->setEnabled(tool == actPointerTool || tool == actPanTool || tool == actZoomTool);
            actgrpPointMode->setEnabled(false);
            actddowngrpInputAAlpha->setEnabled(false);
            vEnableWidgetStateAll<QAction>({actFileNewProject, actFileOpenProject, recentAction, actFileCloseProject,
                                               actFileSave, actFileSaveProjectAs},
                false);
            vEnableWidgetStateAll<QAction>(exportActions, false);
            if (m_pGLWidget)
                m_pGLWidget->setMouseTracking(true);
            // With an invalid project the edit and transport controls keep the state they had.
            if (bIsValidInstance(project)) {
                vUpdateEditActions(project);
                vUpdateTransportControls(project);
            }
            break;
        default:
            break;
        }
    });
}

// Works out four flags first, valid, playing, forwards and backwards, then gives each button and
// its matching action the same result. A control that must follow one of these flags has to join
// both the button list and the action list, or the two will disagree.
void frmMain::vUpdateTransportControls(CW_Instance project)
{
    const std::initializer_list<QWidget*> forwardButtons = {btnClipEnd, btnNextFrame, btnNextKeyframe, btnPlayForwards};
    const std::initializer_list<QAction*> forwardActions
        = {actLastFrame, actNextFrame, actNextKeyframe, actPlayForwards};
    const std::initializer_list<QWidget*> backwardButtons
        = {btnClipStart, btnPreviousFrame, btnPreviousKeyframe, btnPlayBackwards};
    const std::initializer_list<QAction*> backwardActions
        = {actFirstFrame, actPreviousFrame, actPreviousKeyframe, actPlayBackwards};
    const std::initializer_list<QWidget*> rangeButtons
        = {btnSetInPoint, btnSetOutPoint, btnResetInPoint, btnResetOutPoint};
    const std::initializer_list<QAction*> rangeActions = {actSetInPoint, actSetOutPoint, actResetInPoint,
        actResetOutPoint, actZoomToInOutPoints, actZoomToFullFrameRange};
    // Each control is set once to its final state: switching it off and on again would repaint
    // the whole transport row on every frame step.
    const bool valid = bIsValidInstance(project) && !bIsStopRequested();
    // Playing, or a shape half drawn: only stopping makes sense.
    bool playing = valid && m_pPlaybackTimer && m_pPlaybackTimer->isActive();
    // Runs when no playback is active, to catch the half-drawn shape: a drawing tool that has left
    // its base state sets the same flag as playback. That turns the stop control on and the
    // direction and range controls off.
    if (valid && !playing) {
        const CW_TOOL tool = eGetCurrentToolType(project);
        const bool drawingTool = tool == CW_TOOL_ADD_XSPLINE_LAYER || tool == CW_TOOL_ADD_BEZIER_LAYER
            || tool == CW_TOOL_ADD_XSPLINE_CONTOUR || tool == CW_TOOL_ADD_BEZIER_CONTOUR;
        playing = drawingTool && !bGetCurrentToolInBaseState(project);
    }
    bool forwards = false;
    bool backwards = false;
    if (valid && !playing) {
        // Without marked in and out points the whole clip is the range.
        int in = sldrFrameNumber->minimum();
        int out = sldrFrameNumber->maximum();
        // The marked range counts only when its end lies after its start. With both at frame 12,
        // for example, the whole clip is used.
        if (sldrFrameNumber->primaryEnd() > sldrFrameNumber->primaryStart()) {
            in = sldrFrameNumber->primaryStart();
            out = sldrFrameNumber->primaryEnd();
        }
        const int current = int(uiGetFrameNumber(project));
        const bool cycling = eGetPlayMode() != UniDirection;
        // Forwards needs a later frame in the range and backwards an earlier one. For a range of
        // 10 to 20, frame 10 gives forwards only, 20 backwards only, 15 both, and 25 neither. Any
        // play mode other than UniDirection enables both directions wherever the current frame is.
        forwards = (in <= current && current < out) || cycling;
        backwards = (in < current && current <= out) || cycling;
    }
    // Independent of the position, so in and out points can still be set when the current frame
    // lies outside the range.
    const bool range = valid && !playing;
    vEnableWidgetStateAll<QWidget>(forwardButtons, forwards);
    vEnableWidgetStateAll<QAction>(forwardActions, forwards);
    vEnableWidgetStateAll<QWidget>(backwardButtons, backwards);
    vEnableWidgetStateAll<QAction>(backwardActions, backwards);
    // The slider needs at least one direction. A clip of a single frame in UniDirection mode has
    // none, so the slider is disabled.
    sldrFrameNumber->setEnabled(forwards || backwards);
    vEnableWidgetStateAll<QWidget>(rangeButtons, range);
    vEnableWidgetStateAll<QAction>(rangeActions, range);
    btnStopPlayback->setEnabled(playing);
    actPlayStop->setEnabled(playing);
    // Stays available during playback, unlike the direction and range controls.
    btnPlayMode->setEnabled(valid);
    // A requested stop counts as not valid, so the time and length displays are then left as they
    // were and the project is not asked for them.
    if (!valid)
        return;
    vUpdateCurrentTime(project);
    vUpdateClipLength(project);
}

// Pairs each action with the number of the engine event it triggers a check for; a further action
// of this kind needs just one more pair.
void frmMain::vUpdateEditActions(CW_Instance project)
{
    const std::initializer_list<std::pair<QAction*, int>> actions = {{actHideAllSelections, 26},
        {actViewInputAAlpha_None, 31}, {actViewInputAAlpha_GarbageMatte, 32}, {actViewInputAAlpha_Matte, 33}};
    // Everything goes off first, so that an invalid project leaves the actions disabled after the
    // return below. These pointers are used without a null test, unlike those given to the helper.
    for (const auto& [action, event] : actions)
        action->setEnabled(false);
    if (!bIsValidInstance(project))
        return;
    for (const auto& [action, event] : actions)
        action->setEnabled(bIsEventAllowed(project, event));
}
