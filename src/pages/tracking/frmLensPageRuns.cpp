// The Lens page's runs: lines located, a new line begun, the lens calibrated, and the input
// clip undistorted or distorted into the output clip of the direction, made or reused by
// name.
#include "pages/DerivedClipNames.h"
#include "frmLensPage.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"

#include <QMessageBox>
#include <algorithm>

namespace {

CW_Instance pLprProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

// The frame within the clip is the project's frame number unchanged, and it is written even when
// the result is false. True guarantees that the clip exists and holds the frame: a clip of 50
// frames accepts 0 to 49.
bool frmLensPage::bFrameInCameraClip(CW_Instance project, unsigned int& withinClip) const
{
    const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, m_eCameraClipID);
    withinClip = uiGetFrameNumber(project);
    return clip && withinClip < clip->uiCount;
}

// An output that is still registered is kept. Otherwise numbered names are tried until one is free
// or belongs to a clip that may be reused, and the id found is stored in the parameter of this
// direction. Callers have to read the output id after this call, not before.
void frmLensPage::vPrepareLensOutputClip(CW_Instance project, bool distort)
{
    CW_CameraParameterSet* set = pGetCameraSet(project);
    if (!set)
        return;
    const CW_CLIP_ID input = set->pInputClip->valueAt(0.0f);
    Murn::NumericParameter<unsigned int>* output = distort ? set->pDistortedClip : set->pUndistortedClip;
    const CW_CLIP_ID present = output->valueAt(0.0f);
    const CW_BaseClipInfo* inputBase = pcstctGetBaseClipInfo(project, input);
    const CW_ClipInfo* inputFiles = pcstctGetClipInfo(project, input);
    if (input == 0 || !inputBase || !inputFiles || (present != 0 && bIsClipRegistered(project, present)))
        return;

    // A rendered clip of the input's size and kind; the engine gives it its files.
    CW_BaseClipInfo base = *inputBase;
    base.eParentClip = eGetBaseClipID(project, input);
    CW_ClipInfo info;
    info.iImageFormat = inputFiles->iImageFormat;
    info.iImageType = inputFiles->iImageType;
    info.iFileFormat = inputFiles->iFileFormat;
    info.colourspace = inputFiles->colourspace;
    info.iProxyResolution = inputFiles->iProxyResolution;
    info.bPulldown = inputFiles->bPulldown;
    // This flag is also what lets a later search take the clip over, since the loop below refuses
    // clips that have it set.
    info.bSourceClip = false;

    const QString kind = distort ? QStringLiteral("Distort") : QStringLiteral("Undistort");
    const QString inputName = qstrGetClipName(project, input);
    const CW_CLIP_ID inputBaseClip = eGetBaseClipID(project, input);
    CW_CLIP_ID made = 0;
    // Each clip refuses at most one number, so a name is found within the clips' count.
    for (int number = 1; made == 0; ++number) {
        // Suppose the names for 1 and 2 are taken, the first by a clip the user brought in and the
        // second by a rendered clip that nothing names as output: 1 is refused, and 2 is unloaded
        // and reused.
        const QString name = qstrDerivedClipName(kind, number, inputName);
        const CW_CLIP_ID clip = eGetClipID(project, name);
        if (clip == 0) {
            made = eRegisterBaseClip(project, name, base, info);
            // Ends the search even if registering gave 0; the loop condition alone would then go
            // on to the next number.
            break;
        }
        // Only a rendered clip of its own that nothing renders into is taken over: never the
        // input's clip, a clip the user brought in, or another camera's or layer's output.
        const CW_ClipInfo* files = pcstctGetClipInfo(project, clip);
        if (eGetBaseClipID(project, clip) == clip && clip != inputBaseClip && files && !files->bSourceClip
            && !bIsClipNamedAsOutput(project, clip)) {
            // The clip is unloaded while its old description still applies; the new size and
            // format are set afterwards.
            vUnloadClip(project, clip, nullptr);
            vSetBaseClipInfo(project, clip, base);
            vSetClipInfo(project, clip, info, nullptr);
            made = clip;
        }
    }
    // The output a render made belongs with the camera, outside the undo history.
    vSetClipValue(output, made);
}

// Shows the input clip, makes sure of an output clip, then starts a threaded run of one frame.
// Without a camera set it does nothing.
void frmLensPage::vRenderCurrentFrame(CW_Instance project, bool asked)
{
    CW_CameraParameterSet* set = pGetCameraSet(project);
    if (!set)
        return;
    pGetViewOptionsManager()->setClipToDisplay(set->pInputClip->valueAt(0.0f), true);
    // If neither radio button is checked, the direction is distort.
    const bool distort = !ui.rbtnUndistort->isChecked();
    vPrepareLensOutputClip(project, distort);
    // Looked up after the preparation, which may just have stored a different clip in the
    // parameter.
    const CW_CLIP_ID output = distort ? eGetCameraDistortedClipID(project, m_eCameraClipID)
                                      : eGetCameraUndistortedClipID(project, m_eCameraClipID);
    // The question about losing format is put when asked is true, as btnRenderThis_clicked passes
    // it. A refusal ends here, before the run starts.
    if (asked && !bGoOnDespiteFormatLoss(this, project, set->pInputClip->valueAt(0.0f), output))
        return;
    CW_StepFunction render = distort ? &bDistortCurrentFrame : &bUndistortCurrentFrame;
    // With a count of 1 the same function serves as step and as per-frame function. The event
    // carries the output clip's id and a number telling the direction: 3006 for distorted, 3005
    // for undistorted.
    bExecuteThreaded(true, true, render, 2000, render, new CWKCustomEvent(distort ? 3006 : 3005, output), 1, nullptr,
        nullptr, false, true, 1, true);
}

void frmLensPage::sltStoreParameters()
{
    sltSetWidgetsState(2);
    // A render slot stores the parameters before its own run, which renders the frame.
    if (m_bRenderSlotRunning)
        return;
    sltReRenderCurrentFrame();
}

void frmLensPage::sltReRenderCurrentFrame()
{
    // Rendering after a parameter change is an option of the viewer; with it off, storing
    // parameters does no more than refresh the page.
    if (!pGetViewOptionsManager()->renderOnParameterChange)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        const CW_Instance project = pLprProject();
        if (bIsValidInstance(project))
            vRenderCurrentFrame(project);
    });
}

void frmLensPage::btnRenderThis_clicked()
{
    // The flag must be up for the whole of sltStoreParameters and down again after it. Without it,
    // and with rendering on parameter change switched on, the current frame would be rendered
    // there and then once more by the run below.
    m_bRenderSlotRunning = true;
    sltStoreParameters();
    m_bRenderSlotRunning = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
        const CW_Instance project = pLprProject();
        if (bIsValidInstance(project))
            vRenderCurrentFrame(project, true);
    });
}

void frmLensPage::vRenderRange(const char* tag, bool forwards)
{
    m_bRenderSlotRunning = true;
    sltStoreParameters();
    m_bRenderSlotRunning = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pLprProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
        // Without the frame slider the range is the whole main clip, 0 to its count less one. The
        // slider's primary start and end replace it when there is a main window.
        int first = 0;
        int last = main && main->uiCount > 0 ? int(main->uiCount) - 1 : 0;
        if (g_pMainWindow && g_pMainWindow->sldrFrameNumber) {
            first = g_pMainWindow->sldrFrameNumber->primaryStart();
            last = g_pMainWindow->sldrFrameNumber->primaryEnd();
        }
        pGetViewOptionsManager()->setClipToDisplay(set->pInputClip->valueAt(0.0f), true);
        unsigned int within = 0;
        if (!bFrameInCameraClip(project, within)) {
            vCloseSplashScreen(nullptr);
            QMessageBox::warning(this, QStringLiteral("Warning"),
                QStringLiteral("Attempt to render outside the range of the clip."));
            return;
        }
        // bFrameInCameraClip has just returned true, so the clip is not null and its count less
        // the current frame is at least 1.
        const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, m_eCameraClipID);
        // As unsigned numbers: a range end on the wrong side of the frame counts as no bound.
        const unsigned int count = forwards
            ? std::min(unsigned(last - int(frame) + 1), clip->uiCount - within)
            : std::min(within + 1, unsigned(int(frame) - first + 1));
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
        vSetClipIDToPrioritizeInCache(project, 0);
        const bool distort = !ui.rbtnUndistort->isChecked();
        vPrepareLensOutputClip(project, distort);
        const CW_CLIP_ID output = distort ? eGetCameraDistortedClipID(project, m_eCameraClipID)
                                          : eGetCameraUndistortedClipID(project, m_eCameraClipID);
        if (!bGoOnDespiteFormatLoss(this, project, set->pInputClip->valueAt(0.0f), output))
            return;
        CW_StepFunction current = distort ? &bDistortCurrentFrame : &bUndistortCurrentFrame;
        CW_StepFunction step = forwards ? (distort ? &bDistortNextFrame : &bUndistortNextFrame)
                                        : (distort ? &bDistortPreviousFrame : &bUndistortPreviousFrame);
        // A run of one frame calls only the per-frame function: that frame is the current one,
        // and the frame stays where it is.
        if (count == 1)
            step = current;
        // The step moves between frames and the next function works on the current one.
        // vCloseRenderRun is handed over unless the run is a single frame.
        bExecuteThreaded(true, true, step,
            count == 1     ? 2000
                : forwards ? 2001
                           : 2002,
            current, new CWKCustomEvent(distort ? 3006 : 3005, output), count, count == 1 ? nullptr : &vCloseRenderRun,
            nullptr, false, true, 1, true);
    });
}

void frmLensPage::btnRenderForwards_clicked()
{
    vRenderRange("btnRenderForwards_clicked", true);
}

void frmLensPage::btnRenderBackwards_clicked()
{
    vRenderRange("btnRenderBackwards_clicked", false);
}

void frmLensPage::btnCalibrate_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnCalibrate_clicked");
        const CW_Instance project = pLprProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        pGetViewOptionsManager()->setClipToDisplay(set->pCalibrationClip->valueAt(0.0f), true);
        // The run stands to the left of the && so that it starts even without a main window; the
        // window is refreshed if the call reports success.
        if (bExecuteThreaded(true, false, &bCalibrateLensCurrentFrame, 2000, &bCalibrateLensCurrentFrame,
                new CWKCustomEvent(2000), 1, nullptr, nullptr, false, true, 1, true)
            && g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmLensPage::btnLocateLines_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnLocateLines_clicked");
        const CW_Instance project = pLprProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(set->pCalibrationClip->valueAt(0.0f), true);
        bExecuteThreaded(true, false, &bDetectCalibrationLinesCurrentFrame, 2000,
            &bDetectCalibrationLinesCurrentFrame, new CWKCustomEvent(2000), 1, nullptr, nullptr, false, true, 1, true);
        // The lines are part of the overlay, and while the grid is shown the fitted lines are not
        // drawn and segments cannot be picked. Both view settings are therefore put right after
        // the run is started.
        if (!view->showOverlays)
            view->setShowOverlays(true);
        if (view->bShowGrid())
            view->setMatteViewState(0);
    });
}

void frmLensPage::btnNewLine_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewLine_clicked");
        const CW_Instance project = pLprProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        CW_LineParameters* lines = set->getLineParameters(float(uiGetFrameNumber(project)), true);
        // From -1, meaning no current line, this goes to 0. That is also what allows picking in
        // mousePress and enables the Calibrate button.
        lines->vSetCurrentLine(lines->iGetCurrentLine() + 1);
        // sltSetWidgetsState locks the engine mutex again while it is held here, so that mutex has
        // to allow a second lock by the same thread.
        sltSetWidgetsState(2);
    });
}
