// The Lens page: form, keys, the four clip choosers and the lens-data export. Camera
// parameters and widget state are in frmLensPageParameters.cpp, the runs in
// frmLensPageRuns.cpp, the viewer's mouse and overlay in frmLensPageViewer.cpp.
#include "frmLensPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportLensData.h"
#include "clips/frmNewClip.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/MurnSetter.h"

#include <QKeyEvent>
#include <algorithm>

namespace {

// The engine's events that let the page act on the camera and on its clips.
constexpr int kiEventClipKeys = 84;

// Asked for anew on each use and not stored, so a slot works on the project that is open at that
// moment. The result can be invalid; pGetCameraSet tests for that and returns null.
CW_Instance pLpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

// setupUi has to come first, because vInitialize connects and fills the widgets it creates. Called
// from a constructor, the virtual vInitialize resolves to this class's own version.
frmLensPage::frmLensPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

// Each reset gives up this page's share of an updater; the updater itself goes when its last
// shared_ptr does.
frmLensPage::~frmLensPage()
{
    // Last first, as they were made.
    for (std::shared_ptr<MurnUpdater>* updater : {&m_pCyyUpdater, &m_pCxyUpdater, &m_pCentreYUpdater,
             &m_pCentreXUpdater, &m_pK2Updater, &m_pK1Updater, &m_pFocalUpdater, &m_pLineLengthUpdater})
        updater->reset();
}

CW_MODULE frmLensPage::eGetModule() const
{
    return CW_MODULE_LENS;
}


void frmLensPage::vInitialize()
{
    vMapKey(QStringLiteral("l"), QStringLiteral("Locate Lines"), ui.btnLocateLines);
    vMapKey(QStringLiteral("n"), QStringLiteral("New Line"), ui.btnNewLine);
    vMapKey(QStringLiteral("Y"), QStringLiteral("Equidistant Lines"), ui.chkbxEquidistantLines);
    connect(ui.chkbxEquidistantLines, &QAbstractButton::clicked, this, &frmLensPage::chkbxEquidistantLines_clicked);
    vMapKey(QStringLiteral("m"), QStringLiteral("Calibrate"), ui.btnCalibrate);
    vMapKey(QStringLiteral("d"), QStringLiteral("Enable Distortion"), ui.chkbxEnable);
    connect(ui.chkbxEnable, &QAbstractButton::clicked, this, &frmLensPage::chkbxEnable_clicked);
    vMapKey(QStringLiteral("P"), QStringLiteral("Import Lens Data"), ui.btnImportLensData);
    vMapKey(QStringLiteral("O"), QStringLiteral("Export Lens Data"), ui.btnExportLensData);
    vMapKey(QStringLiteral("v"), QStringLiteral("Calibrate Image Centre"), ui.chkbxCalibrateCentre);
    connect(ui.chkbxCalibrateCentre, &QAbstractButton::clicked, this, &frmLensPage::chkbxCalibrateCentre_clicked);

    connect(ui.btnNewUndistortedClip, &QAbstractButton::clicked, this, &frmLensPage::btnNewUndistortedClip_clicked);
    connect(ui.btnNewDistortedClip, &QAbstractButton::clicked, this, &frmLensPage::btnNewDistortedClip_clicked);
    connect(ui.btnCalibrate, &QAbstractButton::clicked, this, &frmLensPage::btnCalibrate_clicked);
    connect(ui.btnExportLensData, &QAbstractButton::clicked, this, &frmLensPage::btnExportLensData_clicked);
    connect(ui.btnLocateLines, &QAbstractButton::clicked, this, &frmLensPage::btnLocateLines_clicked);
    connect(ui.btnNewLine, &QAbstractButton::clicked, this, &frmLensPage::btnNewLine_clicked);

    for (const char* model : {"No Distortion", "1-Parameter", "2-Parameter", "1-Parameter Inv", "Anamorphic"})
        ui.cboxCameraModel->addItem(QString::fromLatin1(model));
    for (CWKNumericLineEdit* edit : std::initializer_list<CWKNumericLineEdit*> {ui.dedtCameraPrincipalPointPercentageX,
             ui.dedtCameraPrincipalPointPercentageY, ui.dedtCameraFocalLength, ui.dedtCameraDistortionK1,
             ui.dedtCameraDistortionK2, ui.dedtXCurvature, ui.dedtYCurvature, ui.iedtLineLengthThreshold})
        edit->vSetEmitWhileDragging(true);
    ui.dedtCameraPrincipalPointPercentageX->vSetRange(-100.0, 200.0, 2);
    ui.dedtCameraPrincipalPointPercentageY->vSetRange(-100.0, 200.0, 2);
    for (CWKLineEditDouble* edit : {ui.dedtCameraDistortionK1, ui.dedtCameraDistortionK2, ui.dedtXCurvature,
             ui.dedtYCurvature})
        edit->vSetRange(-10.0, 10.0, 3);
    ui.dedtCameraFocalLength->vSetRange(1.0, 1000.0, 5);
    ui.iedtLineLengthThreshold->vSetRange(0, 1000);

    // Qt emits activated only for a choice the user makes, not when code sets the current entry.
    // Restoring the choosers therefore does not write clips back or add undo steps.
    connect(ui.cboxCameraModel, qOverload<int>(&QComboBox::activated), this, &frmLensPage::cboxCameraModel_activated);
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmLensPage::iccboxInputClip_activated);
    connect(ui.iccboxCalibrationClip, qOverload<int>(&QComboBox::activated), this,
        &frmLensPage::iccboxCalibrationClip_activated);
    connect(ui.iccboxOutputClipUndistorted, qOverload<int>(&QComboBox::activated), this,
        &frmLensPage::iccboxUndistortedClip_activated);
    connect(ui.iccboxOutputClipDistorted, qOverload<int>(&QComboBox::activated), this,
        &frmLensPage::iccboxDistortedClip_activated);
    connect(ui.rbtnDistort, &QAbstractButton::clicked, this, &frmLensPage::rbtnDistort_clicked);
    connect(ui.rbtnUndistort, &QAbstractButton::clicked, this, &frmLensPage::rbtnUndistort_clicked);

    sltSetWidgetsState(0);
    // setChecked does not emit clicked, so this picks the starting direction without running
    // rbtnUndistort_clicked.
    ui.rbtnUndistort->setChecked(true);
    vRegisterKeyMappings();
    // The same start values as the member initialisers: clip 1, no picked line, and INT_MAX for
    // "no segment under the pointer".
    m_eCameraClipID = 1;
    m_bLineSelected = false;
    m_iHighlightedSegment = INT_MAX;
    vConnectRenderButtons();
}

// ---- Keys.

void frmLensPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] {
        // Mapped keys go first; only a key that clicked no button can choose a clip to show.
        if (bClickMappedKey(e))
            return;
        const int key = e->key();
        if (key != Qt::Key_F2 && key != Qt::Key_F3 && key != Qt::Key_F5 && key != Qt::Key_F6)
            return;
        // Locked only once the key is known to matter, so other keys do not wait for the engine.
        // The camera set is looked up and read under the lock.
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        const CW_Instance project = pLpProject();
        if (!bIsValidInstance(project) || !bIsEventAllowed(project, kiEventClipKeys))
            return;
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        const bool undistort = ui.rbtnUndistort->isChecked();
        // F2 keeps this default, the input clip. F5 is the output of the chosen direction and F6
        // that of the other: with Undistort checked F5 shows the undistorted clip and F6 the
        // distorted one, with Distort the reverse.
        Murn::NumericParameter<unsigned int>* shown = set->pInputClip;
        if (key == Qt::Key_F3)
            shown = set->pCalibrationClip;
        else if (key == Qt::Key_F5)
            shown = undistort ? set->pUndistortedClip : set->pDistortedClip;
        else if (key == Qt::Key_F6)
            shown = undistort ? set->pDistortedClip : set->pUndistortedClip;
        // The clip parameters are read at frame 0 throughout the page, the same place where they
        // are written when they have keys.
        const CW_CLIP_ID clip = shown->valueAt(0.0f);
        // A clip not made yet has nothing to show.
        if (clip != 0 && bIsClipRegistered(project, clip))
            vShowClipPlain(clip);
        e->accept();
    });
}

// ---- Clip choosers.

CW_CameraParameterSet* frmLensPage::pGetCameraSet(CW_Instance project) const
{
    if (!bIsValidInstance(project) || m_eCameraClipID == 0)
        return nullptr;
    return pGetClipParameterSet<CW_CameraParameterSet>(project, m_eCameraClipID);
}

void frmLensPage::vSettleCameraClip(CW_Instance project)
{
    if (m_eCameraClipID == 0) {
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        m_eCameraClipID = shown != 0 ? shown : 1;
    }
    // Tested after the zero case, so a displayed clip that was just taken over is checked as well.
    if (!bIsClipRegistered(project, m_eCameraClipID))
        m_eCameraClipID = 1;
}

void frmLensPage::sltRestoreGlobalParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    // Must run before pGetCameraSet, which returns null for clip 0 and looks up the set by
    // m_eCameraClipID.
    vSettleCameraClip(project);
    CW_CameraParameterSet* set = pGetCameraSet(project);
    if (!set)
        return;
    // Clips that are gone: the inputs fall back to the page's clip, the outputs to none.
    for (auto* parameter : {set->pInputClip, set->pCalibrationClip}) {
        const unsigned int clip = parameter->valueAt(0.0f);
        // 0 counts as missing here, because the page cannot work without an input and a
        // calibration clip.
        if (clip == 0 || !bIsClipRegistered(project, clip))
            vSetClipValue(parameter, m_eCameraClipID);
    }
    for (auto* parameter : {set->pUndistortedClip, set->pDistortedClip}) {
        const unsigned int clip = parameter->valueAt(0.0f);
        // For an output, 0 is a proper value meaning "none" and is left alone; only an ID that is
        // no longer registered is cleared.
        if (clip != 0 && !bIsClipRegistered(project, clip))
            vSetClipValue(parameter, 0u);
    }
    ui.iccboxInputClip->vConfigure(0, false, false, false, false, true, false, 3);
    ui.iccboxCalibrationClip->vConfigure(0, false, false, false, false, true, false, 3);
    ui.iccboxOutputClipUndistorted->vConfigure(0, false, false, true, false, false, false, 3);
    ui.iccboxOutputClipDistorted->vConfigure(0, false, false, true, false, false, false, 3);
    // Read after the repairs above and after the lists are configured, so the choosers get the
    // corrected clips. For example, an input of 5 whose clip is gone shows the page's clip
    // instead.
    ui.iccboxInputClip->vSetCurrentClipID(int(set->pInputClip->valueAt(0.0f)));
    ui.iccboxCalibrationClip->vSetCurrentClipID(int(set->pCalibrationClip->valueAt(0.0f)));
    ui.iccboxOutputClipUndistorted->vSetCurrentClipID(int(set->pUndistortedClip->valueAt(0.0f)));
    ui.iccboxOutputClipDistorted->vSetCurrentClipID(int(set->pDistortedClip->valueAt(0.0f)));
}

void frmLensPage::vSetClipValue(Murn::NumericParameter<unsigned int>* parameter, unsigned int clip)
{
    // With keys, the key at frame 0 is the one that counts, since the page reads its clips with
    // valueAt(0.0f). No command is passed, so a repair made while restoring does not turn up as
    // something to undo.
    if (parameter->isAnimated())
        parameter->setValueAt(clip, 0.0f);
    else
        parameter->setStaticValue(clip);
}

void frmLensPage::vWriteClipParameter(Murn::NumericParameter<unsigned int>* parameter, unsigned int value)
{
    // Collects the change so that bMakeParameterChange can handle it as one step. Use this for
    // choices the user makes, and vSetClipValue for silent corrections.
    Vosk::CompositeCommand command;
    if (parameter->isAnimated())
        parameter->setValueAt(value, 0.0f, &command);
    else
        parameter->setStaticValue(value, &command);
    bMakeParameterChange(pLpProject(), command, nullptr, 1.0f, true);
}

void frmLensPage::vChooseClip(int index, bool input)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, input ? "iccboxInputClip_activated" : "iccboxCalibrationClip_activated");
        const CW_Instance project = pLpProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        if (!set)
            return;
        CWKClipComboBox* combo = input ? ui.iccboxInputClip : ui.iccboxCalibrationClip;
        Murn::NumericParameter<unsigned int>* parameter = input ? set->pInputClip : set->pCalibrationClip;
        const std::vector<int>& ids = combo->vecGetClipIDs();
        // An index outside the list becomes 0, which neither branch below takes. With the IDs {-1,
        // 3, 5}, index 0 starts an import, index 1 chooses clip 3 and index 7 does nothing.
        const int chosen = index >= 0 && std::size_t(index) < ids.size() ? ids[std::size_t(index)] : 0;
        if (chosen == -1) {
            // The clip the import registers is the one the list did not have before.
            const std::vector<CW_CLIP_ID> before = pglGetClipList(project);
            if (bRunNewProjectDialog(input ? 0 : 1, true)) {
                CW_AutoLock(&g_mtxEngine, input ? "btnImportInputClip_clicked" : "btnImportCalibrationClip_clicked");
                CW_CLIP_ID imported = 0;
                // If the import registered several clips, the highest ID wins: with {1, 2} before
                // and {1, 2, 4, 5} after, clip 5 is taken. 0 means nothing new was found.
                for (CW_CLIP_ID clip : pglGetClipList(project))
                    if (std::find(before.begin(), before.end(), clip) == before.end())
                        imported = std::max(imported, clip);
                // The dialog may have changed the project, so the set is looked up again and only
                // compared. parameter belongs to the old set and may be used only if that set is
                // still the camera's.
                if (imported != 0 && pGetCameraSet(project) == set)
                    vWriteClipParameter(parameter, imported);
                // Runs even when no new clip was found, so the combo does not stay on its import
                // entry.
                sltRestoreParameters(project);
            } else {
                // Nothing changes: the combo shows the clip it showed.
                combo->vSetCurrentClipID(int(parameter->valueAt(0.0f)));
            }
        } else if (chosen > 0) {
            const CW_CLIP_ID clip = CW_CLIP_ID(chosen);
            // A clip with the same base clip as the page's is simply another input or calibration
            // clip for this camera. Any other clip moves the page to that clip's camera, and the
            // old camera's parameters stay as they are.
            if (eGetBaseClipID(project, clip) == eGetBaseClipID(project, m_eCameraClipID)) {
                // The comparison needs the old value, so it has to come before the write below.
                // Choosing the same input again, or another calibration clip, leaves the output
                // alone.
                if (input && clip != parameter->valueAt(0.0f)) {
                    // The output of the current direction no longer shows this input.
                    const bool distort = set->pDistort->valueAt(0.0f);
                    // The direction comes from the stored parameter, not from the radio buttons.
                    const CW_CLIP_ID output = (distort ? set->pDistortedClip : set->pUndistortedClip)->valueAt(0.0f);
                    CWKClipComboBox* outputs = distort ? ui.iccboxOutputClipDistorted : ui.iccboxOutputClipUndistorted;
                    // Acts only when the parameter and its chooser name the same output; 0 means
                    // there is no output to unload.
                    if (output != 0 && int(output) == outputs->eGetCurrentClipID()) {
                        vUnloadClip(project, output, nullptr);
                        vSetClipHasChanged(project, output);
                    }
                }
                vWriteClipParameter(parameter, clip);
            } else {
                // Changed first, because pGetCameraSet finds the camera through this ID and the
                // restore has to show the new clip's values.
                m_eCameraClipID = clip;
                sltRestoreParameters(project);
                vShowClipPlain(clip);
            }
        }
        // Reached after an import, a cancelled import and a plain choice alike, but not when there
        // was no camera set. The main window may not exist, hence the test.
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmLensPage::iccboxInputClip_activated(int index)
{
    vChooseClip(index, true);
}

void frmLensPage::iccboxCalibrationClip_activated(int index)
{
    vChooseClip(index, false);
}

void frmLensPage::iccboxUndistortedClip_activated(int)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "iccboxUndistortedClip_activated");
        // The combo is asked for its clip, so the index is not needed. IDs below 0 are entries
        // that are not clips and are stored as 0, "no output": -1 becomes 0, while 7 stays 7.
        if (CW_CameraParameterSet* set = pGetCameraSet(pLpProject()))
            vWriteClipParameter(set->pUndistortedClip, unsigned(std::max(0, ui.iccboxOutputClipUndistorted->eGetCurrentClipID())));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmLensPage::iccboxDistortedClip_activated(int)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "iccboxDistortedClip_activated");
        // The same rule as for the undistorted output: a negative ID is stored as 0.
        if (CW_CameraParameterSet* set = pGetCameraSet(pLpProject()))
            vWriteClipParameter(set->pDistortedClip, unsigned(std::max(0, ui.iccboxOutputClipDistorted->eGetCurrentClipID())));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmLensPage::vNewOutputClip(bool distort)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, distort ? "btnNewDistortedClip_clicked" : "btnNewUndistortedClip_clicked");
        const CW_Instance project = pLpProject();
        CW_CameraParameterSet* set = pGetCameraSet(project);
        // Without an input clip there is nothing to render into an output, so the dialog is not
        // opened.
        if (!set || set->pInputClip->valueAt(0.0f) == 0)
            return;
        // A clip of its own after the page's clip: no parent, and nothing copied into it.
        std::unique_ptr<frmNewClip> dialog(new frmNewClip(g_pMainWindow, {}));
        // The parent is set to none and locked, and copying is disabled, so the user cannot turn
        // the output into a dependent clip in the dialog.
        dialog->iccboxParentClip->vConfigure(0, false, false, true, false, false, false, 3);
        dialog->iccboxParentClip->vSetCurrentClipID(0);
        dialog->iccboxParentClip->setEnabled(false);
        dialog->chkbxCopyContent->setEnabled(false);
        // The template is the base clip of the page's clip, even when the page shows the camera of
        // a clip derived from it.
        dialog->vSetTemplateClip(eGetBaseClipID(project, m_eCameraClipID));
        // Starts from the name the dialog proposes and makes it unique in the project; the user
        // can still edit it.
        dialog->edtNewName->setText(qstrGenerateUniqueClipName(project, dialog->edtNewName->text()));
        // The last clip ID before and after the dialog tells whether a clip was made, so the
        // dialog's result code is not needed: 6 before and 7 after means clip 7 is new, while a
        // cancelled dialog leaves both at 6.
        const CW_CLIP_ID before = eGetLastClipID(project);
        dialog->exec();
        const CW_CLIP_ID made = eGetLastClipID(project);
        // The camera may have gone while the dialog was open.
        if (made == before || pGetCameraSet(project) != set)
            return;
        // The set was found unchanged just above, so its parameters can still be used. The choice
        // of output is an undo step of its own, written after the dialog has closed.
        vWriteClipParameter(distort ? set->pDistortedClip : set->pUndistortedClip, made);
        // Brings the choosers up to date, as the new clip was not in their lists when the dialog
        // opened.
        sltRestoreParameters(project);
    });
}

void frmLensPage::btnNewUndistortedClip_clicked()
{
    vNewOutputClip(false);
}

void frmLensPage::btnNewDistortedClip_clicked()
{
    vNewOutputClip(true);
}

void frmLensPage::btnExportLensData_clicked()
{
    bCallReported(this, [&] {
        // The calibration is the page's clip's, whatever the viewer shows (after a render, the
        // output clip with a camera of its own).
        std::unique_ptr<frmExportLensData> dialog(new frmExportLensData(g_pMainWindow, {}, m_eCameraClipID));
        dialog->exec();
    });
}

void frmLensPage::btnImportLensData_clicked()
{
}

void frmLensPage::btnCloseLine_clicked()
{
}

void frmLensPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    // The windows follow the tool's position alone. This page keeps no window flags of its own,
    // unlike the AdjustTrack page, which records them while drawing.
    vZoomWindowsFromToolPosition(project, first, second, third);
}
