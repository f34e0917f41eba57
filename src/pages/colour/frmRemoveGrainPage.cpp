/*
 * Connects the controls of the grain removal page, sets them for each program state and starts the
 * backward render run. The constructor builds the widgets and calls vInitialize, which makes the
 * connections and puts the input clip at 1, leaving the first pass through sltSetWidgetsState to a
 * later caller. That slot and the input combo box share m_eInputClip. Rendering backwards is
 * worked out here, from the current frame down to a first frame, and goes to bExecuteThreaded;
 * rendering forwards, previews, keys and clip imports are passed to the helpers in grainpages.
 */
#include "frmRemoveGrainPage.h"

#include "GrainPageServices.h"
#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "velmor/conceal.h"
#include "velmor/insert.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QDebug>
#include <QKeyEvent>

frmRemoveGrainPage::frmRemoveGrainPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // vInitialize uses the widgets through ui, so they are built first. As a virtual call from a
    // constructor it stays with this class's version.
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmRemoveGrainPage::eGetModule() const
{
    return CW_MODULE_REMOVEGRAIN;
}

bool frmRemoveGrainPage::bSupportsLayerDisplay()
{
    return false;
}

bool frmRemoveGrainPage::bSupportsKeyframeableParameters()
{
    return true;
}

void frmRemoveGrainPage::vInitialize()
{
    vMapKey(QStringLiteral("t"), tr("Temporal Filtering On/Off"), ui.chkbxTemporalFiltering);
    vMapKey(QStringLiteral("o"), tr("Auto Sampling On/Off"), ui.chkbxAutoSampleSelection);

    // activated is sent for a choice by the user, not for setCurrentIndex, so filling the list
    // from code does not run the slot. The int overload is named because the signal has had
    // several in Qt.
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this,
        &frmRemoveGrainPage::iccboxInputClip_activated);
    connect(ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this,
        &frmRemoveGrainPage::iccboxOutputClip_activated);
    connect(ui.btnNewClip, &QAbstractButton::clicked, this, &frmRemoveGrainPage::btnNewClip_clicked);
    connect(ui.btnExportXMLRenderFile, &QAbstractButton::clicked, this,
        &frmRemoveGrainPage::btnExportXMLRenderFile_clicked);
    for (CWKLineEditInt* edit : {ui.iedtSampleSize, ui.iedtNoSamples, ui.iedtNoPasses})
        connect(edit, &CWKLineEditInt::valueChanged, this, &frmRemoveGrainPage::sltStoreParameters);
    connect(ui.tcedtSourceFrame, &CWKLineEditTimeCode::valueChanged, this, &frmRemoveGrainPage::sltStoreParameters);
    for (CWKLineEditDouble* edit : {ui.dedtNoiseReduction, ui.dedtNoiseReductionRed, ui.dedtNoiseReductionGreen,
             ui.dedtNoiseReductionBlue, ui.dedtChromaSuppression, ui.dedtSmallNoiseReduction,
             ui.dedtLargeNoiseReduction, ui.dedtMediumNoiseReduction, ui.dedtCleanSolidAreas,
             ui.dedtTemporalFilteringAmount, ui.dedtMotionSensitivity})
        connect(edit, &CWKLineEditDouble::valueChanged, this, &frmRemoveGrainPage::sltStoreParameters);
    // A check box and other button types share only the QAbstractButton base, so the list's type
    // is given in full. clicked is used, which setChecked does not send.
    for (QAbstractButton* box : std::initializer_list<QAbstractButton*> {
             ui.chkbxAutoSampleSelection, ui.chkbxMultichannel, ui.chkbxTemporalFiltering})
        connect(box, &QAbstractButton::clicked, this, &frmRemoveGrainPage::sltStoreParameters);
    ui.iedtSampleSize->vSetEmitWhileDragging(true);
    ui.iedtNoSamples->vSetEmitWhileDragging(true);
    m_eInputClip = 1;
    vConnectRenderButtons();
}

void frmRemoveGrainPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The comparison is with the literal tab text, so a change to the tab's title must be made
    // here as well, or the page stops answering state changes.
    if (qstrGetCurrentTabText() != QLatin1String("Remove Grain"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // This comes before the controls are disabled and before the combo box is read. Both the
        // project and the event are tested first, so the clip lookup never runs on an invalid
        // project.
        if (state == 2 && bIsValidInstance(project) && bIsEventAllowed(project, grainpages::kiEventKeys)) {
            // A remembered clip that is no longer registered gives way to clip 1, so
            // sltRestoreParameters does not run with a stale ID. The branch for state 2 further
            // down then takes the ID from the combo box again.
            if (!bIsClipRegistered(project, m_eInputClip))
                m_eInputClip = 1;
            sltRestoreParameters(project);
        }
        // The listed controls go off in whatever state arrives, including one the check below
        // rejects.
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.chkbxMultichannel, ui.iedtNoPasses,
                 ui.dedtNoiseReduction, ui.dedtNoiseReductionGreen, ui.dedtNoiseReductionRed, ui.dedtNoiseReductionBlue,
                 ui.dedtChromaSuppression, ui.dedtSmallNoiseReduction, ui.dedtMediumNoiseReduction,
                 ui.dedtLargeNoiseReduction, ui.dedtCleanSolidAreas, ui.chkbxTemporalFiltering,
                 ui.dedtTemporalFilteringAmount, ui.dedtMotionSensitivity, ui.chkbxAutoSampleSelection,
                 ui.tcedtSourceFrame, ui.iedtSampleSize, ui.iedtNoSamples, ui.iccboxInputClip, ui.iccboxOutputClip,
                 ui.dedtTexture})
            widget->setEnabled(false);
        vDisableRenderControls();
        ui.btnExportXMLRenderFile->setEnabled(false);
        ui.btnNewClip->setEnabled(false);
        // States above 4 are logged and end the lambda with the controls already off. States 0, 1
        // and 4 go on but match no branch.
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        if (state == 2) {
            // A negative ID from the combo box is raised to 0, so -1 becomes 0, is stored as such
            // and skips the range update; an ID of 3 is kept and updates it.
            m_eInputClip = CW_CLIP_ID(std::max(0, ui.iccboxInputClip->eGetCurrentClipID()));
            if (m_eInputClip != 0)
                vUpdateOutputClipRange(project);
        } else if (state == 3) {
            vShowRunControls();
        }
    });
}

void frmRemoveGrainPage::sltControlFormChanged(int)
{
}

void frmRemoveGrainPage::sltStoreParameters()
{
}

void frmRemoveGrainPage::sltRestoreParameters(CW_Instance)
{
}

void frmRemoveGrainPage::btnRenderThis_clicked()
{
    sltStoreParameters();
    CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
    ProjectManagerInstance::instance()->getInstance();
}

// Unlike the backward slot, this one works out no range and does not call sltStoreParameters
// itself; both are left to the helper.
void frmRemoveGrainPage::btnRenderForwards_clicked()
{
    grainpages::vQueryRenderRange(this, true);
}

void frmRemoveGrainPage::btnRenderBackwards_clicked()
{
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderBackwards_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // Without a valid project there are no frames to count, so the return leaves the lambda
        // before any run is started.
        if (!bIsValidInstance(project))
            return;
        const unsigned int current = uiGetFrameNumber(project);
        unsigned int first = 0;
        // The lower end is the first selected frame when the event is allowed, otherwise the
        // minimum of the main window's frame slider. A negative minimum is raised to 0 before the
        // conversion, since -1 as unsigned would become the largest value. With neither source,
        // first stays 0.
        if (bIsEventAllowed(project, grainpages::kiEventRenderRange))
            first = uiGetFirstFrameSelectionOccurs(project);
        else if (g_pMainWindow)
            first = unsigned(std::max(0, g_pMainWindow->sldrFrameNumber->minimum()));
        // Before the first frame there is nothing to render.
        if (current < first)
            return;
        // Both ends count: from frame 10 down to frame 4 is 10 - 4 + 1 = 7 frames, and current
        // equal to first gives 1. The test above must come first, because the subtraction is
        // unsigned: with current 10 and first 12 the count would wrap to 4294967295.
        const unsigned int count = current - first + 1;
        // The viewer is sent to the clip the run writes, never to clip 0.
        const CW_CLIP_ID output = eGetRemoveGrainOutputClipID(project);
        // An output ID of 0 leaves the pointer null. Otherwise the event is made on the heap and
        // handed over with the run; this slot neither keeps nor deletes it.
        QEvent* show = output != 0 ? new CWKCustomEvent(3004, int(output)) : nullptr;
        // One frame is the current one, not the one before it.
        bExecuteThreaded(true, true, count == 1 ? &bRemoveGrainCurrentFrame : &bRemoveGrainPreviousFrame, 2002,
            &bRemoveGrainCurrentFrame, show, count, nullptr, nullptr, false, true, 1, true);
    });
}

void frmRemoveGrainPage::sltReRenderCurrentFrame()
{
    CW_AutoLock(&g_mtxEngine, "");
    ProjectManagerInstance::instance()->getInstance();
    // The option decides only whether the lock and project calls are made a second time; no render
    // function is called from this slot in either case.
    if (pGetViewOptionsManager()->renderOnParameterChange) {
        CW_AutoLock(&g_mtxEngine, "");
        ProjectManagerInstance::instance()->getInstance();
    }
}

void frmRemoveGrainPage::mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*)
{
    CW_AutoLock(&g_mtxEngine, "mousePress");
    ProjectManagerInstance::instance()->getInstance();
}

void frmRemoveGrainPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
    // The redraw flag and the cursor are references of the caller's and keep their values; the
    // move is only passed on.
    grainpages::vRecordPointer(this, 0, x, y);
}

void frmRemoveGrainPage::btnPreview_toggled()
{
    grainpages::vPreviewToggled(this);
}

void frmRemoveGrainPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmRemoveGrainPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // No tab text is compared here, so the warped frame display is switched off for any valid
        // project, whichever tab is current.
        if (bIsValidInstance(project))
            vSetWarpedFrameDisplay(project, false);
    });
}

void frmRemoveGrainPage::keyPressEvent(QKeyEvent* e)
{
    grainpages::vPageKey(this, e, false);
}

void frmRemoveGrainPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}

void frmRemoveGrainPage::btnNewClip_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
}

void frmRemoveGrainPage::iccboxInputClip_activated(int selection)
{
    // Entry 0 means import, not a clip. The slot returns at once after it, so vChooseInputClip is
    // not called with the import entry selected, and the result of the import is not used.
    if (selection == 0) {
        grainpages::bImportClip(this, "btnImportImage_clicked");
        return;
    }
    // The helper gets the combo box and the member, not the selection, because the number received
    // here is a position in the list and not a clip ID.
    grainpages::vChooseInputClip(this, ui.iccboxInputClip, m_eInputClip, "iccboxInputClip_activated");
}

void frmRemoveGrainPage::iccboxOutputClip_activated(int)
{
}

void frmRemoveGrainPage::btnExportXMLRenderFile_clicked()
{
}
