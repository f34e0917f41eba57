/*
 * Drives the page that renders a matte for the current layer, from widget set-up through mouse
 * input to the render runs. The window's state number decides which controls are usable, with the
 * engine asked which renders it allows at the moment. Presses, moves and releases in the viewer
 * are passed to the engine's tools together with the auto-key switch. The three render buttons all
 * end in one routine, which checks the output clip and hands a per-frame step function to the
 * threaded runner. Code that talks to the engine first takes the engine mutex and then checks the
 * project instance, and that order has to be kept in new handlers.
 */
#include "frmSplineMattePage.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "pages/removal/frmRemovePage.h"
#include "velmor/insert.h"
#include "velmor/matte.h"
#include "widgets/CWKSlider.h"
#include "widgets/GhostableButton.h"

#include <QDebug>
#include <QKeyEvent>

namespace {

// The engine's events of the matte modules: the page active and its three renders.
constexpr int kiSmEventActive = 76;
constexpr int kiSmEventThis = 77;
constexpr int kiSmEventForwards = 78;
constexpr int kiSmEventBackwards = 79;

// Looks the project up afresh on each call instead of caching it, so a handler sees the project
// that is current now. The result may be unusable, which is why the handlers test it with
// bIsValidInstance before passing it on.
CW_Instance pSmProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

frmSplineMattePage::frmSplineMattePage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // The widgets have to exist before vInitialize runs, because it connects them and sets their
    // ranges through ui.
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmSplineMattePage::eGetModule() const
{
    return CW_MODULE_SPLINEMATTE;
}

bool frmSplineMattePage::bSupportsLayerDisplay()
{
    return true;
}

bool frmSplineMattePage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmSplineMattePage::bUseRenderCurrentFrame()
{
    return true;
}

QString frmSplineMattePage::qstrGetRenderCaption()
{
    return tr("Render");
}

void frmSplineMattePage::vInitialize()
{
    // The two threshold fields follow toggled, which Qt also emits when code changes the check
    // box, so they stay in step with it however it is set. The store slot hangs on clicked
    // instead, which a setChecked call does not emit, so filling the page from code does not count
    // as an edit.
    connect(ui.chkbxColorThresholdAuto, &QAbstractButton::toggled, ui.dedtColorThresholdInner, &QWidget::setDisabled);
    connect(ui.chkbxColorThresholdAuto, &QAbstractButton::toggled, ui.dedtColorThresholdOuter, &QWidget::setDisabled);
    connect(ui.chkbxColorThresholdAuto, &QAbstractButton::clicked, this, &frmSplineMattePage::sltStoreParameters);
    for (CWKLineEditDouble* edit : {ui.dedtColorSuppressionInner, ui.dedtColorSuppressionEdge,
             ui.dedtColorThresholdInner, ui.dedtColorThresholdOuter})
        connect(edit, &CWKLineEditDouble::valueChanged, this, &frmSplineMattePage::sltStoreParameters);
    for (CWKLineEditInt* edit : {ui.iedtMinNumControlPoints, ui.iedtMaxNumControlPoints, ui.iedtShrinkExpand,
             ui.iedtEdgeWidth, ui.iedtFilterHole, ui.iedtFilterSnow})
        connect(edit, &CWKLineEditInt::valueChanged, this, &frmSplineMattePage::sltStoreParameters);
    // Qt emits released for the user's button action and not for setChecked, so here too only the
    // user's own choice reaches the store slot.
    connect(ui.rbtnOriginal, &QAbstractButton::released, this, &frmSplineMattePage::sltStoreParameters);
    connect(ui.rbtnForeground, &QAbstractButton::released, this, &frmSplineMattePage::sltStoreParameters);

    ui.dedtColorSuppressionInner->vSetRange(0.0, 1.0, 2);
    ui.dedtColorSuppressionEdge->vSetRange(0.0, 1.0, 2);
    ui.dedtColorThresholdInner->vSetRange(0.0, 1.0, 2);
    ui.dedtColorThresholdOuter->vSetRange(0.0, 1.0, 2);
    ui.iedtMinNumControlPoints->vSetRange(3, 100);
    ui.iedtMaxNumControlPoints->vSetRange(3, 100);
    ui.iedtShrinkExpand->vSetRange(-50, 50);
    ui.iedtEdgeWidth->vSetRange(0, 100);
    ui.iedtFilterHole->vSetRange(0, 1000);
    ui.iedtFilterSnow->vSetRange(0, 1000);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    vConnectRenderButtons();
}

// Works by switching everything off and then turning on what the given state permits. State 2 is
// the one in which parameters can be edited and renders started; state 3 leaves only play/stop and
// the run controls available. A control added to the page belongs in the list that is disabled
// and, if it should be usable, also in the state 2 branch.
void frmSplineMattePage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The window's render and play actions are shared between pages, so a page whose tab is not
    // showing must leave them as they are.
    if (qstrGetCurrentTabText() != QLatin1String("Roto"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        CW_Instance project = pSmProject();
        const bool valid = bIsValidInstance(project);
        // The short circuit keeps the engine from being asked about an instance that is not valid.
        const bool active = valid && bIsEventAllowed(project, kiSmEventActive);
        if (state == 2 && active)
            sltRestoreParameters(project);

        const std::initializer_list<QWidget*> controls = {ui.dedtColorSuppressionInner, ui.dedtColorSuppressionEdge,
            ui.iedtMinNumControlPoints, ui.iedtMaxNumControlPoints, ui.iedtShrinkExpand, ui.iedtEdgeWidth,
            ui.iedtFilterHole, ui.iedtFilterSnow, ui.dedtColorThresholdInner, ui.dedtColorThresholdOuter,
            ui.chkbxColorThresholdAuto, ui.rbtnOriginal, ui.rbtnForeground};
        // Disabling comes before the switch so that states 0, 1, 3 and 4, and state 2 on an
        // inactive page, need no code of their own to keep the parameters locked.
        for (QWidget* widget : controls)
            widget->setEnabled(false);
        // The window's render actions follow the shared render buttons, so those are switched too.
        vDisableRenderControls();
        frmMain* window = g_pMainWindow;
        if (window) {
            window->actRenderBackwards->setEnabled(false);
            window->actRenderForwards->setEnabled(false);
            window->actRenderThis->setEnabled(false);
        }

        switch (state) {
        case 0:
        case 1:
            if (window)
                window->actPlayStop->setEnabled(false);
            break;
        case 2:
            if (window) {
                window->sldrFrameNumber->setRowAttribute(false, 0);
                window->actPlayStop->setEnabled(false);
            }
            // Without a valid project, or with the page not allowed, the controls stay as disabled
            // above.
            if (!active)
                break;
            {
                // Each answer is fetched once and used for both the page's button and the window's
                // action, so the two cannot disagree.
                const bool renderThis = bIsEventAllowed(project, kiSmEventThis);
                const bool backwards = bIsEventAllowed(project, kiSmEventBackwards);
                const bool forwards = bIsEventAllowed(project, kiSmEventForwards);
                vEnableRenderThis(renderThis);
                vEnableRenderBackwards(backwards);
                vEnableRenderForwards(forwards);
                // The page renders no single next or previous frame.
                if (btnRenderNext)
                    btnRenderNext->setEnabled(false);
                if (btnRenderPrevious)
                    btnRenderPrevious->setEnabled(false);
                if (window) {
                    window->actRenderNext->setEnabled(false);
                    window->actRenderPrevious->setEnabled(false);
                    window->actRenderThis->setEnabled(renderThis);
                    window->actRenderBackwards->setEnabled(backwards);
                    window->actRenderForwards->setEnabled(forwards);
                }
            }
            // Colour suppression can be edited only while the foreground choice is checked; with
            // the original chosen both fields stay off.
            ui.dedtColorSuppressionInner->setEnabled(ui.rbtnForeground->isChecked());
            ui.dedtColorSuppressionEdge->setEnabled(ui.rbtnForeground->isChecked());
            for (QWidget* widget : {static_cast<QWidget*>(ui.iedtEdgeWidth), static_cast<QWidget*>(ui.iedtShrinkExpand),
                     static_cast<QWidget*>(ui.iedtMinNumControlPoints),
                     static_cast<QWidget*>(ui.iedtMaxNumControlPoints),
                     static_cast<QWidget*>(ui.chkbxColorThresholdAuto), static_cast<QWidget*>(ui.iedtFilterHole),
                     static_cast<QWidget*>(ui.iedtFilterSnow), static_cast<QWidget*>(ui.rbtnOriginal),
                     static_cast<QWidget*>(ui.rbtnForeground)})
                widget->setEnabled(true);
            // The blanket disabling above also hit these fields, so the rule from vInitialize is
            // applied again: automatic on keeps both off, automatic off opens both. Enabling them
            // with the rest would unlock them while automatic is on.
            ui.dedtColorThresholdInner->setEnabled(!ui.chkbxColorThresholdAuto->isChecked());
            ui.dedtColorThresholdOuter->setEnabled(!ui.chkbxColorThresholdAuto->isChecked());
            break;
        case 3:
            if (window)
                window->actPlayStop->setEnabled(true);
            // A run in progress can be stopped from here as from every other page.
            vShowRunControls();
            break;
        case 4:
            break;
        default:
            qDebug() << "Unhandled enum value";
            break;
        }
    });
}

void frmSplineMattePage::sltStoreParameters()
{
}

void frmSplineMattePage::sltStoreGlobalParameters()
{
}

void frmSplineMattePage::sltRestoreParameters(CW_Instance)
{
}

// The arguments after the point are constants, so the viewer's own display switches have no
// influence on a press here. With an invalid project the lambda returns early and redraw and
// menuItems keep the caller's values.
void frmSplineMattePage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        CW_Instance project = pSmProject();
        if (!bIsValidInstance(project))
            return;
        vButtonDown(project, flags, redraw, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y, true, true,
            true, true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
    });
}

void frmSplineMattePage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        CW_Instance project = pSmProject();
        if (!bIsValidInstance(project))
            return;
        // The window's idea of the current tool takes precedence; the engine's is used when there
        // is no main window, together with a fixed tool state.
        const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : eGetCurrentToolType(project);
        const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
        vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, toolState, true, true, true,
            true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
    });
}

// The engine chooses the cursor while it handles the move. With an invalid project the cursor
// stays as the caller set it.
void frmSplineMattePage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        CW_Instance project = pSmProject();
        if (!bIsValidInstance(project))
            return;
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, true, true, true, true, true,
            true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        // The coordinates are only there to receive the result; what counts is whether the engine
        // has a tool position at all. The flag is raised and never cleared, so a redraw already
        // requested by the caller survives.
        float toolX = 0.0f;
        float toolY = 0.0f;
        if (bGetToolPosition(project, toolX, toolY))
            redraw = true;
    });
}

void frmSplineMattePage::keyPressEvent(QKeyEvent* e)
{
    // Keys the page does not use go to the main window, not to the dialog's Escape handling.
    e->ignore();
}

void frmSplineMattePage::sltRenderOverlay(bool)
{
}

void frmSplineMattePage::sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&)
{
}

void frmSplineMattePage::vUpdateOutputClipRange(CW_Instance)
{
}

void frmSplineMattePage::sltReRenderCurrentFrame()
{
}

// Expects the caller to hold the engine mutex and to have checked the project, since neither is
// done here. The frame count includes the current frame, and step is the engine function that
// renders one frame of the run.
void frmSplineMattePage::vStartRun(unsigned int count, int frameEvent, CW_BOOL (*step)(CW_Instance))
{
    CW_Instance project = pSmProject();
    const CW_CLIP_ID output = eGetMatteOutputClipID(project);
    // The viewer is never sent to clip 0: without an output there is nothing to render into.
    if (output == 0) {
        vShowWarning(this, tr("There is no layer to render a matte for: draw or select one first."));
        return;
    }
    // Without a selected layer, or without matte parameters for it, p is null and the format
    // question is skipped. Otherwise the foreground clip is read at frame 0, whatever the current
    // frame is, and declining the question ends the run before it starts.
    const int layer = iGetCurrentSelectionID(project);
    const CW_MatteParameterSet* p = layer > 0 ? pGetMatteParameters(project, layer) : nullptr;
    if (p && !bGoOnDespiteFormatLoss(this, project, p->pForegroundClip->valueAt(0.0f), output))
        return;
    // One frame is the current one whichever way the run goes.
    if (count == 1) {
        // A forwards run started on the selection's last frame covers one frame: it arrives with
        // the next-frame step and event 2001, and leaves here with the current-frame step and
        // 2000. Without this the step would move on to a neighbouring frame.
        step = &bMatteSelectionCurrentFrame;
        frameEvent = 2000;
    }
    // The custom event carries the output clip's ID, which is why a zero ID had to be turned away
    // earlier.
    bExecuteThreaded(true, true, step, frameEvent, &bMatteSelectionCurrentFrame, new CWKCustomEvent(3001, int(output)),
        count, &vCloseRenderRun, nullptr, false, true, 1, true);
}

void frmSplineMattePage::btnRenderThis_clicked()
{
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        if (bIsValidInstance(pSmProject()))
            vStartRun(1, 2000, &bMatteSelectionCurrentFrame);
    });
}

void frmSplineMattePage::btnRenderForwards_clicked()
{
    vRunThroughRange(true);
}

void frmSplineMattePage::btnRenderBackwards_clicked()
{
    vRunThroughRange(false);
}

// Turns a direction into a frame count and a step. The count is limited by the frames in which the
// selection occurs and by the slider's play range, using the same helpers as the Remove page.
void frmSplineMattePage::vRunThroughRange(bool forwards)
{
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "");
        CW_Instance project = pSmProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int current = uiGetFrameNumber(project);
        const CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
        // Without a slider the current frame stands in for the out or in point. Forwards takes the
        // selection's last frame and the range's end, backwards its first frame and the range's
        // start; mixing the pairs would give a wrong count.
        const unsigned int count = forwards
            ? frmRemovePage::uiForwardsFrameCount(
                current, uiGetLastFrameSelectionOccurs(project), slider ? slider->primaryEnd() : (long long)current)
            : frmRemovePage::uiBackwardsFrameCount(
                current, uiGetFirstFrameSelectionOccurs(project), slider ? slider->primaryStart() : (long long)current);
        // Past the selection's end there is nothing to render.
        if (count == 0)
            return;
        // Events 2001 and 2002 accompany the run itself; they are separate from the kiSmEvent
        // numbers, which only ask the engine whether a button may be enabled.
        if (forwards)
            vStartRun(count, 2001, &bMatteSelectionNextFrame);
        else
            vStartRun(count, 2002, &bMatteSelectionPreviousFrame);
    });
}

void frmSplineMattePage::btnRenderNext_clicked()
{
}

void frmSplineMattePage::btnRenderPrevious_clicked()
{
}

void frmSplineMattePage::btnUndoRenderAll_clicked()
{
}

void frmSplineMattePage::btnUndoRenderThis_clicked()
{
}
