/*
 * Connects the page's buttons, clip choosers and number fields to slots, and writes clip and
 * switch choices into the insert parameter set of the current selection. The slots that store
 * something share one path: fetch the current project, resolve its parameter set through
 * pGetParameters, and write inside bCallReported if the set exists. In the other direction
 * sltSetWidgetsState copies the stored clip IDs for the current frame back into the three
 * choosers. Set-up has an order: the widgets must be created before vInitialize runs, since it
 * dereferences them throughout.
 */
#include "frmPatchPage.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/MurnSetter.h"

#include <QKeyEvent>
#include <QMessageBox>

namespace {

// Callers fetch the instance anew for each operation instead of keeping it, so a project switched
// between two clicks is picked up. The result still has to pass bIsValidInstance before use,
// either directly or by way of pGetParameters.
CW_Instance pPpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

frmPatchPage::frmPatchPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // Has to come first: vInitialize uses the ui pointers, which are unset until setupUi has
    // created the widgets.
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmPatchPage::eGetModule() const
{
    return CW_MODULE_PATCH;
}

bool frmPatchPage::bWillHandleTransformationTools()
{
    return m_bHandlesTransformationTools;
}

// Resolves the selection at the moment of the call, so a pointer held across a selection change
// would refer to the earlier item. An invalid project gives nullptr, and callers treat nullptr as
// nothing to write.
CW_InsertParameterSet* frmPatchPage::pGetParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetInsertParameters(project, iGetCurrentSelectionID(project));
}

void frmPatchPage::vInitialize()
{
    // Key strings are case-sensitive pairs in several places: "y" is the linear luminance model
    // while "Y" is the garbage matte, and "l" and "L" pick different matching modes. Changing the
    // case of a letter here can therefore collide with another entry. The whole table is filled
    // before vRegisterKeyMappings is called below.
    vMapKey(QStringLiteral("v"), QStringLiteral("Create Patch"), ui.btnCreatePatch);
    vMapKey(QStringLiteral("b"), QStringLiteral("Finish Patch"), ui.btnFinishPatch);
    vMapKey(QStringLiteral("C"), QStringLiteral("Cancel Patch"), ui.btnCancelPatch);
    vMapKey(QStringLiteral("u"), QStringLiteral("Use Alpha of Texture"), ui.chkbxUseAlphaOfLayer);
    vMapKey(QStringLiteral("P"), QStringLiteral("Invert Alpha of Texture"), ui.chkbxInvertAlphaOfLayer);
    vMapKey(QStringLiteral("Y"), QStringLiteral("Use Garbage Matte"), ui.chkbxUseGarbageMatteOfLayer);
    vMapKey(QStringLiteral("V"), QStringLiteral("Invert Garbage Matte"), ui.chkbxInvertGarbageMatte);
    vMapKey(QStringLiteral("j"), QStringLiteral("Apply Focus Blur"), ui.chkbxFocusBlur);
    vMapKey(QStringLiteral("m"), QStringLiteral("Apply Motion Blur"), ui.chkbxMotionBlur);
    vMapKey(QStringLiteral("E"), QStringLiteral("Apply Edge Enhancement"), ui.chkbxEdgeEnhancement);
    vMapKey(QStringLiteral("A"), QStringLiteral("Apply Antialiasing"), ui.chkbxAntialiasing);
    vMapKey(QStringLiteral("l"), QStringLiteral("Luminance Matching"), ui.rbtnLuminanceMatching);
    vMapKey(QStringLiteral("L"), QStringLiteral("RGB Matching"), ui.rbtnRGBMatching);
    vMapKey(QStringLiteral("y"), QStringLiteral("Linear Luminance Model"), ui.rbtnLinearLuminanceModel);
    vMapKey(QStringLiteral("g"), QStringLiteral("Quadratic Luminance Model"), ui.rbtnQuadraticLuminanceModel);
    vMapKey(QStringLiteral("n"), QStringLiteral("New sample"), ui.btnNewSample);
    vMapKey(QStringLiteral("d"), QStringLiteral("Delete sample"), ui.btnDeleteSample);

    const std::pair<QAbstractButton*, void (frmPatchPage::*)()> buttons[] = {
        {ui.chkbxUseGarbageMatteOfLayer, &frmPatchPage::chkbxUseGarbageMatteOfLayer_clicked},
        {ui.chkbxFocusBlur, &frmPatchPage::chkbxFocusBlur_clicked},
        {ui.chkbxMotionBlur, &frmPatchPage::chkbxMotionBlur_clicked},
        {ui.chkbxEdgeEnhancement, &frmPatchPage::chkbxEdgeEnhancement_clicked},
        {ui.chkbxAntialiasing, &frmPatchPage::chkbxAntialiasing_clicked},
        {ui.rbtnLinearLuminanceModel, &frmPatchPage::rbtnLinearLuminanceModel_clicked},
        {ui.rbtnQuadraticLuminanceModel, &frmPatchPage::rbtnQuadraticLuminanceModel_clicked},
        {ui.btnNewClip, &frmPatchPage::btnNewClip_clicked},
        {ui.btnNewSample, &frmPatchPage::btnNewSample_clicked},
        {ui.btnDeleteSample, &frmPatchPage::btnDeleteSample_clicked},
        {ui.btnResetEdgeWidth, &frmPatchPage::btnResetEdgeWidth_clicked},
        {ui.chkbxLockAllEdgeWidths, &frmPatchPage::chkbxLockAllEdgeWidths_clicked},
        {ui.chkbxLockVerticalEdgeWidths, &frmPatchPage::chkbxLockVerticalEdgeWidths_clicked},
        {ui.chkbxLockHorizontalEdgeWidths, &frmPatchPage::chkbxLockHorizontalEdgeWidths_clicked},
        {ui.btnCreatePatch, &frmPatchPage::btnCreatePatch_clicked},
        {ui.btnFinishPatch, &frmPatchPage::btnFinishPatch_clicked},
        {ui.btnCancelPatch, &frmPatchPage::btnCancelPatch_clicked},
    };
    // The clicked signal comes from user clicks and not from setChecked, so code can update a
    // check box without triggering its slot. UniqueConnection refuses a second identical
    // connection, which would otherwise run the slot twice per click; it works here because the
    // slots are member function pointers, not lambdas.
    for (const auto& [button, slot] : buttons)
        connect(button, &QAbstractButton::clicked, this, slot, Qt::UniqueConnection);
    // The casts give the list a single element type; check boxes and radio buttons mixed as they
    // are would stop the compiler deducing it. These controls share one slot instead of having one
    // each.
    for (QAbstractButton* inert : {static_cast<QAbstractButton*>(ui.chkbxTrackOnRender), static_cast<QAbstractButton*>(ui.chkbxUseAlphaOfLayer),
             static_cast<QAbstractButton*>(ui.chkbxInvertAlphaOfLayer), static_cast<QAbstractButton*>(ui.chkbxInvertGarbageMatte),
             static_cast<QAbstractButton*>(ui.chkbxApplyColourMatching), static_cast<QAbstractButton*>(ui.rbtnLuminanceMatching),
             static_cast<QAbstractButton*>(ui.rbtnRGBMatching)})
        connect(inert, &QAbstractButton::clicked, this, &frmPatchPage::sltStoreGlobalParameters, Qt::UniqueConnection);
    const std::pair<QComboBox*, void (frmPatchPage::*)(int)> combos[] = {
        {ui.iccboxInputClip, &frmPatchPage::iccboxInputClip_activated},
        {ui.iccboxInsertClip, &frmPatchPage::iccboxInsertClip_activated},
        {ui.iccboxOutputClip, &frmPatchPage::iccboxOutputClip_activated},
    };
    // The activated signal fires on a user's choice, even when the same entry is picked again, and
    // not when code changes the index. Refreshing the choosers in sltSetWidgetsState therefore
    // does not write back to the parameters. qOverload selects the int version where the signal is
    // overloaded.
    for (const auto& [combo, slot] : combos)
        connect(combo, qOverload<int>(&QComboBox::activated), this, slot, Qt::UniqueConnection);
    const std::pair<CWKLineEditDouble*, void (frmPatchPage::*)()> edges[] = {
        {ui.dedtEdgeWidthTop, &frmPatchPage::dedtEdgeWidthTop_changed},
        {ui.dedtEdgeWidthBottom, &frmPatchPage::dedtEdgeWidthBottom_changed},
        {ui.dedtEdgeWidthLeft, &frmPatchPage::dedtEdgeWidthLeft_changed},
        {ui.dedtEdgeWidthRight, &frmPatchPage::dedtEdgeWidthRight_changed},
    };
    for (const auto& [edit, slot] : edges) {
        connect(edit, &CWKLineEditDouble::valueChanged, this, slot, Qt::UniqueConnection);
        edit->vSetRange(0.0, 1.0, 2);
    }
    for (CWKLineEditDouble* edit : {ui.dedtIntensityAll, ui.dedtIntensityRed, ui.dedtIntensityGreen,
             ui.dedtIntensityBlue, ui.dedtIntensityAlpha})
        edit->vSetRange(0.0, 10.0, 2);
    ui.dedtFocusBlur->vSetRange(0.1, 100.0, 2);
    ui.dedtMotionBlur->vSetRange(0.0, 10.0, 2);
    ui.dedtEdgeEnhancement->vSetRange(0.0, 10.0, 2);
    ui.dedtAntialiasing->vSetRange(0.5, 3.0, 2);
    // The amounts for focus blur, motion blur, edge enhancement and antialiasing are not in this
    // list and keep their default emission behaviour.
    for (CWKLineEditDouble* edit : {ui.dedtIntensityAll, ui.dedtIntensityRed, ui.dedtIntensityGreen,
             ui.dedtIntensityBlue, ui.dedtIntensityAlpha, ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom,
             ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight})
        edit->vSetEmitWhileDragging(true);
    // The state argument is unnamed and ignored by the slot, so the 0 carries no meaning. With no
    // valid project, or another tab in front, the call returns without touching the choosers.
    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    // Sets only the starting state, from the product in use. As setChecked emits no clicked
    // signal, sltStoreGlobalParameters is not run by this line.
    ui.chkbxTrackOnRender->setChecked(bIsAlternateProduct(qstrGetProduct()));
    vConnectRenderButtons();
}

void frmPatchPage::sltControlFormChanged(int index)
{
    // The index is that of the tab in question, which may be another page. With this page at
    // position 3, for example, an index of 2 returns here and leaves the view options alone.
    if (!g_pMainWindow || !g_pMainWindow->pGetModuleTabWidget()
        || g_pMainWindow->pGetModuleTabWidget()->indexOf(this) != index)
        return;
    ViewOptionsManager* view = pGetViewOptionsManager();
    // Entered when either flag is off; with both already on, the view options are left untouched.
    if (!(view->showOverlays && view->showSurface)) {
        bCallReported(this, [&] {
            CW_AutoLock(&g_mtxEngine, "sltControlFormChanged");
            view->setShowSurface(true);
        });
    }
    // Reset each time this page's tab is reported, so bWillHandleTransformationTools answers false
    // from then on.
    m_bHandlesTransformationTools = false;
}

void frmPatchPage::sltSetWidgetsState(CWKGUI_STATE)
{
    // The page's clip choosers list the project's clips, as the Insert page's do, so that
    // their slots can be reached.
    const CW_Instance project = pPpProject();
    // The tab is recognised by its literal text, so renaming or translating the "Patch" tab would
    // stop this refresh unless the string here changes with it.
    if (!bIsValidInstance(project) || qstrGetCurrentTabText() != QLatin1String("Patch"))
        return;
    bCallReported(this, [&] {
        CW_InsertParameterSet* p = pGetParameters(project);
        // Parameters are read and written at a float time. A float holds whole frame numbers
        // exactly up to 16,777,216, so the conversion loses nothing at ordinary frame counts.
        const float f = float(uiGetFrameNumber(project));
        ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
        ui.iccboxInsertClip->vConfigure(1, false, false, false, false, true, false, 3);
        ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
        // The choosers are configured even without a parameter set; only the step that selects the
        // stored clips is skipped.
        if (p) {
            ui.iccboxInputClip->vSetCurrentClipID(int(p->pBackgroundClip->valueAt(f)));
            ui.iccboxInsertClip->vSetCurrentClipID(int(p->pInsertClip->valueAt(f)));
            ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(f)));
        }
    });
}

void frmPatchPage::sltRestoreParameters(CW_Instance)
{
}

void frmPatchPage::mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*)
{
}

void frmPatchPage::mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
}

void frmPatchPage::mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&)
{
}

void frmPatchPage::keyPressEvent(QKeyEvent* e)
{
    // The keys are listed in the preferences but click nothing; they go on to the main window.
    e->ignore();
}

void frmPatchPage::sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&)
{
}

// ---- Clip choosers.

void frmPatchPage::iccboxInputClip_activated(int index)
{
    // Entry 0 opens the new project dialog instead of naming a clip. If the dialog reports
    // failure, nothing is written and no refresh is requested.
    if (index == 0) {
        if (!bRunNewProjectDialog(0, false))
            return;
        bCallReported(this, [&] {
            CW_AutoLock(&g_mtxEngine, "iccboxInputClip_activated");
            // Fetched after the dialog has returned, so that eGetLastClipID is asked about the
            // project as the dialog left it.
            const CW_Instance project = pPpProject();
            if (CW_InsertParameterSet* p = pGetParameters(project))
                p->pBackgroundClip->setValueAt(eGetLastClipID(project), float(uiGetFrameNumber(project)));
        });
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
        return;
    }
    bCallReported(this, [&] {
        const CW_Instance project = pPpProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        // The clip ID comes from the chooser, not from the index, which serves only to tell entry
        // 0 from the rest. An ID of zero or below is dropped and the stored clip stays as it was.
        const int clip = ui.iccboxInputClip->eGetCurrentClipID();
        if (p && clip > 0)
            p->pBackgroundClip->setValueAt(CW_CLIP_ID(clip), float(uiGetFrameNumber(project)));
    });
}

void frmPatchPage::iccboxInsertClip_activated(int index)
{
    if (index != 0) {
        bCallReported(this, [&] {
            const CW_Instance project = pPpProject();
            CW_InsertParameterSet* p = pGetParameters(project);
            const int clip = ui.iccboxInsertClip->eGetCurrentClipID();
            if (p && clip > 0)
                p->pInsertClip->setValueAt(CW_CLIP_ID(clip), float(uiGetFrameNumber(project)));
        });
        return;
    }
    if (!bRunNewProjectDialog(0, false))
        return;
    // Both results are declared outside the lambda so that the message box and the display switch
    // can run after the reported call has ended. If the project is invalid they keep these values,
    // neither branch below is taken, and only the GUI refresh follows.
    bool outOfRange = false;
    CW_CLIP_ID clip = 0;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "iccboxInsertClip_activated");
        const CW_Instance project = pPpProject();
        if (!bIsValidInstance(project))
            return;
        // Assigned before the parameter set is looked up, so a new clip can still be displayed
        // when there is no set to store it in.
        clip = eGetLastClipID(project);
        if (CW_InsertParameterSet* p = pGetParameters(project)) {
            p->pInsertClip->setValueAt(clip, float(uiGetFrameNumber(project)));
            vSetFrameWarpUsingSurface(project, false, false);
        }
        // A result of unsigned(-1), which is 4294967295 for a 32-bit unsigned, marks a current
        // frame that has no counterpart in the new clip. The parameter written above is kept in
        // that case; only the switch of the displayed clip is skipped.
        outOfRange = uiGetFrameNumberWithinClip(project, clip) == unsigned(-1);
    });
    if (outOfRange)
        QMessageBox::information(this, qstrGetProductName(qstrGetProduct()),
            QStringLiteral("Current frame out of range of new clip.\nReverting display to previously displayed clip."),
            QMessageBox::Ok);
    else if (clip != 0)
        pGetViewOptionsManager()->setClipToDisplay(clip, true);
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// Unlike the two choosers above, this one accepts "no clip": an ID of -1 is clamped to 0 and
// stored, while 5 is stored as 5. The index is ignored, so entry 0 has no dialog behind it here.
void frmPatchPage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        const CW_Instance project = pPpProject();
        if (CW_InsertParameterSet* p = pGetParameters(project))
            p->pOutputClip->setValueAt(
                CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())), float(uiGetFrameNumber(project)));
    });
}

// ---- Setters.

void frmPatchPage::vSetSwitch(Murn::NumericParameter<bool>* const CW_InsertParameterSet::*member, bool value)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        const CW_Instance project = pPpProject();
        if (CW_InsertParameterSet* p = pGetParameters(project))
            bSetParameterValueCmd<bool>(p->*member, value, project);
    });
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmPatchPage::chkbxFocusBlur_clicked()
{
    // Qt toggles the box before emitting clicked, so isChecked already gives the new state.
    vSetSwitch(&CW_InsertParameterSet::pFocusBlur, ui.chkbxFocusBlur->isChecked());
}

void frmPatchPage::chkbxMotionBlur_clicked()
{
    vSetSwitch(&CW_InsertParameterSet::pMotionBlur, ui.chkbxMotionBlur->isChecked());
}

void frmPatchPage::chkbxEdgeEnhancement_clicked()
{
    vSetSwitch(&CW_InsertParameterSet::pEdgeEnhancement, ui.chkbxEdgeEnhancement->isChecked());
}

void frmPatchPage::chkbxAntialiasing_clicked()
{
    vSetSwitch(&CW_InsertParameterSet::pAntialiasing, ui.chkbxAntialiasing->isChecked());
}

void frmPatchPage::rbtnLinearLuminanceModel_clicked()
{
    // Both luminance radio buttons write the same bool: false for linear, true for quadratic.
    // Constants are used because the button clicked decides the value, and clicking the selected
    // one again just stores it once more.
    vSetSwitch(&CW_InsertParameterSet::pQuadraticLuminanceModel, false);
}

void frmPatchPage::rbtnQuadraticLuminanceModel_clicked()
{
    vSetSwitch(&CW_InsertParameterSet::pQuadraticLuminanceModel, true);
}

// Does not go through vSetSwitch because the frame's rendered surface and its fill preview depend
// on further steps after the write, and because the GUI refresh here hinges on whether the setter
// reported a change.
void frmPatchPage::chkbxUseGarbageMatteOfLayer_clicked()
{
    bool changed = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        const CW_Instance project = pPpProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        changed = bSetParameterValueCmd<bool>(p->pUseGarbageMatteOfLayer, ui.chkbxUseGarbageMatteOfLayer->isChecked(), project);
        bUndoRenderSurfaceCurrentFrame(project, false);
        // Leaves only the lambda: the preview work is skipped when rendering on parameter change
        // is on, but the refresh decisions below still run.
        if (pGetViewOptionsManager()->renderOnParameterChange)
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        const float t = float(frame);
        // With a fill filter active at this frame the fill is previewed again. Without one, the
        // frame's image in the filled clip is unloaded, provided a filled clip is set; an ID of 0
        // means none and does nothing.
        if (p->bAnyFillFilterAt(t)) {
            vSetProgressText(tr("Previewing regions to fill"));
            std::string error;
            const bool done = bRenderFilledFrameColours(project, false, error);
            // Cleared before the result is examined, so the progress text goes away after a failed
            // preview too, and the error is drawn in the viewer instead.
            vSetProgressText(QString());
            if (!done && g_pMainWindow && g_pMainWindow->pGetGLWidget())
                g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
        } else if (const CW_CLIP_ID filled = p->pFilledClip->valueAt(t)) {
            vUnloadImage(project, filled, frame, nullptr);
        }
    });
    if (!g_pMainWindow)
        return;
    const ViewOptionsManager* view = pGetViewOptionsManager();
    // The viewer is redrawn according to what it shows, independently of whether the value
    // changed: the warped overlay alone is enough, while the surface counts only together with the
    // overlays.
    if (view->showWarpedOverlay || (view->showOverlays && view->showSurface))
        g_pMainWindow->sltUpdateGL();
    if (changed)
        g_pMainWindow->sltUpdateGUI();
}

// ---- Inert controls.

void frmPatchPage::btnNewClip_clicked()
{
}

void frmPatchPage::btnNewSample_clicked()
{
}

void frmPatchPage::btnDeleteSample_clicked()
{
}

void frmPatchPage::btnResetEdgeWidth_clicked()
{
}

void frmPatchPage::dedtEdgeWidthTop_changed()
{
}

void frmPatchPage::dedtEdgeWidthBottom_changed()
{
}

void frmPatchPage::dedtEdgeWidthLeft_changed()
{
}

void frmPatchPage::dedtEdgeWidthRight_changed()
{
}

void frmPatchPage::chkbxLockAllEdgeWidths_clicked()
{
}

void frmPatchPage::chkbxLockVerticalEdgeWidths_clicked()
{
}

void frmPatchPage::chkbxLockHorizontalEdgeWidths_clicked()
{
}

void frmPatchPage::btnCreatePatch_clicked()
{
}

void frmPatchPage::btnFinishPatch_clicked()
{
}

void frmPatchPage::btnCancelPatch_clicked()
{
}
