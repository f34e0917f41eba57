// The Insert page's widget state, its parameter bindings and the restore that shows the
// current layer's insert parameters, with the insert clip's widgets.
#include "frmInsertPage.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/MurnSetter.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>

namespace {

// These numbers go to bIsEventAllowed, which answers whether the project permits the step now. The
// first decides whether the layer's parameters are restored and their widgets enabled; the others
// gate the render and undo controls one by one.
constexpr int kiIstEventInsert = 89;
constexpr int kiIstEventRenderThis = 90;
constexpr int kiIstEventRenderForwards = 91;
constexpr int kiIstEventRenderBackwards = 92;
constexpr int kiIstEventUndoRenderThis = 93;
constexpr int kiIstEventUndoRenderAll = 94;

// A null clip counts as not interlaced, so a caller may pass a failed lookup straight in.
bool bIstInterlaced(const CW_BaseClipInfo* clip)
{
    return clip && (clip->iFieldMode == CW_UPPER_FIELD_FIRST || clip->iFieldMode == CW_LOWER_FIELD_FIRST);
}

// Six significant digits hide the noise of a float widened to double: 0.1f reads 0.1, not
// 0.10000000149. The text can therefore be coarser than the parameter: 1234.5678 reads 1234.57.
void vIstSetNumber(QLineEdit* edit, double value)
{
    edit->setText(QString::number(value, 'g', 6));
}

} // namespace

// ---- Widget state.

void frmInsertPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // A render an edit asked for while a run went is made now that the run has ended (the
    // worker may still be returning: the hub waits for it).
    if (state == 2 && m_bRenderPending) {
        // Cleared before the render is queued, so a second call with state 2 does not queue
        // another one.
        m_bRenderPending = false;
        // The zero timer runs the render from the event loop, after this slot has returned. This
        // stands ahead of the tab check because the pending render is due even when another tab is
        // in front.
        QTimer::singleShot(0, this, &frmInsertPage::sltReRenderCurrentFrame);
    }
    // The test is on the tab's text, so the literal here has to follow any change to that text.
    if (qstrGetCurrentTabText() != QLatin1String("Insert"))
        return;
    // Disabling the focused widget makes Qt take the focus away from it, and the code below
    // disables nearly every control. The widget is remembered here and given the focus back at the
    // end.
    QWidget* focus = QApplication::focusWidget();
    // A return inside this lambda leaves only the lambda, so the focus is still given back after
    // each early exit.
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        const bool allowed = valid && bIsEventAllowed(project, kiIstEventInsert);
        // The restore has to come before the controls are disabled: it sets the check marks that
        // vApplyEnableRules reads later, and the enabled states it also sets are replaced by the
        // steps below. It runs for every state, so the values are shown during a run too.
        if (allowed)
            sltRestoreParameters(project);

        // Everything is switched off first and the rest only switches on what applies. An early
        // return below therefore leaves the page's controls disabled rather than in a mix of old
        // and new states.
        vDisableControls();
        vDisableRenderControls();
        if (g_pMainWindow) {
            g_pMainWindow->actStopRendering->setEnabled(false);
            g_pMainWindow->btnStopRendering->hide();
        }

        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        // In this state the stop controls are the only ones brought back; the parameters stay
        // locked.
        if (state == 3) {
            if (g_pMainWindow) {
                g_pMainWindow->actStopRendering->setEnabled(true);
                g_pMainWindow->btnStopRendering->show();
            }
            return;
        }
        // From here on the state is 2 and the project is valid. States 0, 1 and 4 end here with
        // the controls disabled.
        if (state != 2 || !valid)
            return;

        // The updaters of the previous call are dropped before new ones are appended. Without this
        // each state change would add another updater to the same edit, and the old ones would
        // still refer to the layer shown before.
        vReleaseBindings();
        CW_InsertParameterSet* p = pGetParameters(project);
        if (p) {
            // The edge widths are bound by the lock boxes; the surface's depth and the
            // intensities take the rendered frame back when they change.
            const QList<QLineEdit*> undoRender = {ui.dedtCornerDepth, ui.dedtCornerAxisZ, ui.dedtCornerTiltXY,
                ui.dedtIntensityAll, ui.dedtIntensityAlpha};
            // vecFloatEdits also lists the four edge widths. They are skipped here so that they do
            // not get a second updater beside the one from vRebindEdgeWidths. The last argument is
            // true only for the edits in undoRender.
            for (const auto& [edit, parameter] : vecFloatEdits(p))
                if (!m_lstAllEdges.contains(edit))
                    m_vecBindings.push_back(makeMurnUpdater<float>(edit, parameter, undoRender.contains(edit)));
            for (const auto& [edit, parameter] : vecDoubleEdits(p))
                m_vecBindings.push_back(makeMurnUpdater<double>(edit, parameter, false));
            for (const auto& [edit, parameter] : vecWholeEdits(p))
                m_vecBindings.push_back(makeMurnUpdater<unsigned int>(edit, parameter, false));
            // These lists must be filled before vRebindEdgeWidths runs below. The combined list
            // has the order left, right, top, bottom.
            m_lstHorizontalEdgeParameters = {p->pEdgeWidthLeft, p->pEdgeWidthRight};
            m_lstVerticalEdgeParameters = {p->pEdgeWidthTop, p->pEdgeWidthBottom};
            m_lstAllEdgeParameters = m_lstHorizontalEdgeParameters + m_lstVerticalEdgeParameters;
        }
        // Called without a parameter set as well; the lists are then empty, since vReleaseBindings
        // has just cleared them.
        vRebindEdgeWidths();

        // Bindings are made even when inserting is not allowed, but the parameter widgets are
        // enabled only when it is and the current layer is visible.
        if (allowed) {
            vUpdateOutputClipRange(project);
            if (p && bCurrentLayerVisible(project)) {
                vAttachInsertClipObserver(p);
                vApplyEnableRules(project, p);
            }
        }

        const bool renderThis = bIsEventAllowed(project, kiIstEventRenderThis);
        if (g_pMainWindow)
            g_pMainWindow->actRenderThis->setEnabled(renderThis);
        vEnableRenderThis(renderThis);
        // Backwards and forwards are only switched on here. Their off state has to come from
        // vDisableRenderControls above, unlike the undo actions, which are given their state
        // either way.
        if (bIsEventAllowed(project, kiIstEventRenderBackwards)) {
            vEnableRenderBackwards(true);
        }
        if (bIsEventAllowed(project, kiIstEventRenderForwards)) {
            vEnableRenderForwards(true);
        }
        if (g_pMainWindow) {
            g_pMainWindow->actUndoRenderThis->setEnabled(bIsEventAllowed(project, kiIstEventUndoRenderThis));
            g_pMainWindow->actUndoRenderAll->setEnabled(bIsEventAllowed(project, kiIstEventUndoRenderAll));
        }

        // The mesh controls change the view and not the layer, so they are enabled for any valid
        // project in state 2, even with the layer hidden or inserting not allowed.
        ui.chkbxShowMesh->setEnabled(true);
        ui.cboxMeshResolutionLevel->setEnabled(true);
        ViewOptionsManager* view = pGetViewOptionsManager();
        {
            // Signals are blocked so that showing the stored option does not look like a click by
            // the user. The box is checked only when both flags are set, so it appears off while
            // overlays are hidden even if showWarperMesh is true.
            const QSignalBlocker block(ui.chkbxShowMesh);
            ui.chkbxShowMesh->setChecked(view->showOverlays && view->showWarperMesh);
        }
        {
            const QSignalBlocker block(ui.cboxMeshResolutionLevel);
            // The level counts from 1 and the combo from 0, so level 3 selects index 2. The clamp
            // keeps stray levels inside the four entries: 0 gives index 0 and 9 gives index 3.
            ui.cboxMeshResolutionLevel->setCurrentIndex(std::clamp(view->meshResolutionLevel - 1, 0, 3));
        }
    });
    // Qt ignores setFocus on a disabled widget, so the focus returns only if the widget was
    // enabled again above.
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// Switches widgets off without touching their values or check marks, which vApplyEnableRules
// relies on afterwards. A control added to the page has to be listed here as well as in the rules,
// or it stays usable while a run is going.
void frmInsertPage::vDisableControls()
{
    const QList<QWidget*> controls = {ui.btnNewClip, ui.chkbxFocusBlur, ui.dedtFocusBlur, ui.chkbxMotionBlur,
        ui.dedtMotionBlur, ui.chkbxEdgeEnhancement, ui.dedtEdgeEnhancement, ui.chkbxAntialiasing,
        ui.dedtAntialiasing, ui.dedtIntensityAll, ui.dedtIntensityAlpha, ui.chkbxUseAlphaOfLayer,
        ui.chkbxInvertAlphaOfLayer, ui.chkbxUseGarbageMatteOfLayer, ui.chkbxInvertGarbageMatte,
        ui.chkbxUseAlphaOfBackground, ui.chkbxInvertAlphaOfBackground, ui.dedtErodeAlpha,
        ui.chkbxRestrictFillToRenderedArea, ui.chkbxGenerateRenderMatteClip, ui.rbtnLuminanceEffectsOff,
        ui.rbtnGreyLevelLuminanceMap, ui.rbtnColourLuminanceMap, ui.chkbxGenerateLuminanceClips,
        ui.dedtRefLuminanceLevel, ui.dedtLuminanceEffectOffset, ui.iedtMedianFilterSize,
        ui.dedtScaleLuminanceAlpha, ui.chkbxApplyBlackFilter, ui.dedtBlackThreshold, ui.chkbxApplyWhiteFilter,
        ui.dedtWhiteThreshold, ui.rbtnBrightnessSmoothFill, ui.rbtnBrightnessCloneFill,
        ui.iedtBrightnessDilation, ui.dedtBrightnessSmoothingLevel, ui.chkbxApplyRedFilter,
        ui.dedtRedThreshold, ui.chkbxApplyGreenFilter, ui.dedtGreenThreshold, ui.chkbxApplyBlueFilter,
        ui.dedtBlueThreshold, ui.rbtnColourSmoothFill, ui.rbtnColourCloneFill, ui.iedtColourDilation,
        ui.dedtColourSmoothingLevel, ui.chkbxShadowsFromFilteredImages, ui.edtFilterReferenceFrameList,
        ui.btnAddFilterReferenceFrame, ui.btnRemoveReferenceFrame, ui.chkbxBuildEveryFilteredFrame,
        ui.iedtFilterWindowSizeFwd, ui.iedtFilterWindowSizeBwd, ui.iedtMedianFilterSizeFilterFrame,
        ui.chkbxShadowsFromSamples, ui.btnNewColourSampleGroup, ui.btnNewSample, ui.btnDeleteSample,
        ui.rbtnLinearLuminanceModel, ui.rbtnQuadraticLuminanceModel, ui.dedtShadowIntensityAll,
        ui.dedtShadowIntensityRed, ui.dedtShadowIntensityGreen, ui.dedtShadowIntensityBlue,
        ui.dedtHighlightIntensityAll, ui.dedtHighlightIntensityRed, ui.dedtHighlightIntensityGreen,
        ui.dedtHighlightIntensityBlue, ui.iccboxInputClip, ui.iccboxAlphaInsertClip, ui.iccboxAlphaInputClip,
        ui.iccboxLayerClip, ui.iccboxOutputClip};
    for (QWidget* widget : controls)
        widget->setEnabled(false);
    ui.btnEditLuminanceReferenceClip->setEnabled(false);
    vSetROIWidgetsEnabled(false);
    for (QWidget* widget : std::initializer_list<QWidget*> {ui.dedtOffsetTranslationX, ui.dedtOffsetTranslationY,
             ui.dedtOffsetRotationZ, ui.dedtOffsetScale, ui.dedtOffsetShearX, ui.dedtOffsetShearY,
             ui.dedtOffsetElationX, ui.dedtOffsetElationY, ui.btnResetOffset, ui.chkbxApply3DSurfaceDepthEffect,
             ui.dedtCornerDepth, ui.dedtCornerAxisZ, ui.dedtCornerTiltXY, ui.dedtEdgeWidthLeft,
             ui.dedtEdgeWidthRight, ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom, ui.chkbxLockHorizontalEdgeWidths,
             ui.chkbxLockVerticalEdgeWidths, ui.chkbxLockAllEdgeWidths, ui.btnResetEdgeWidth,
             ui.btnExportOffsetTrackingData, ui.chkbxShowMesh, ui.cboxMeshResolutionLevel})
        widget->setEnabled(false);
}

// Decides from the widgets' check marks, not from the parameters, what can be edited. It needs
// vRestoreWidgets to have set those marks and vDisableControls to have switched everything off,
// because many branches only enable: a group whose condition fails is simply left as it was.
void frmInsertPage::vApplyEnableRules(CW_Instance project, CW_InsertParameterSet* p)
{
    // Parameters can be animated, so the clip ids are read at the current frame and the rules can
    // differ from one frame to the next.
    const float f = float(uiGetFrameNumber(project));
    for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnNewClip, ui.dedtIntensityAll, ui.dedtIntensityAlpha,
             ui.dedtErodeAlpha, ui.chkbxGenerateRenderMatteClip, ui.rbtnLuminanceEffectsOff,
             ui.rbtnGreyLevelLuminanceMap, ui.rbtnColourLuminanceMap})
        widget->setEnabled(true);
    // A box with its amount, a filter with its threshold: the second only while the first is on.
    const auto pair = [](QAbstractButton* box, QWidget* amount) {
        box->setEnabled(true);
        amount->setEnabled(box->isChecked());
    };
    pair(ui.chkbxFocusBlur, ui.dedtFocusBlur);
    pair(ui.chkbxMotionBlur, ui.dedtMotionBlur);
    pair(ui.chkbxEdgeEnhancement, ui.dedtEdgeEnhancement);
    pair(ui.chkbxAntialiasing, ui.dedtAntialiasing);
    pair(ui.chkbxApplyBlackFilter, ui.dedtBlackThreshold);
    pair(ui.chkbxApplyWhiteFilter, ui.dedtWhiteThreshold);
    // Both brightness filters share one set of fill options, so either filter is enough to enable
    // them. With black on, white off and clone fill chosen, the dilation and both radio buttons
    // come on while the smoothing level stays off, as it applies to smooth fill only.
    if (ui.chkbxApplyBlackFilter->isChecked() || ui.chkbxApplyWhiteFilter->isChecked()) {
        ui.iedtBrightnessDilation->setEnabled(true);
        ui.rbtnBrightnessSmoothFill->setEnabled(true);
        ui.rbtnBrightnessCloneFill->setEnabled(true);
        ui.dedtBrightnessSmoothingLevel->setEnabled(ui.rbtnBrightnessSmoothFill->isChecked());
    }
    pair(ui.chkbxApplyRedFilter, ui.dedtRedThreshold);
    pair(ui.chkbxApplyGreenFilter, ui.dedtGreenThreshold);
    pair(ui.chkbxApplyBlueFilter, ui.dedtBlueThreshold);
    // The same rule for the three colour filters: one of them is enough for the shared fill
    // options.
    if (ui.chkbxApplyRedFilter->isChecked() || ui.chkbxApplyGreenFilter->isChecked()
        || ui.chkbxApplyBlueFilter->isChecked()) {
        ui.iedtColourDilation->setEnabled(true);
        ui.rbtnColourSmoothFill->setEnabled(true);
        ui.rbtnColourCloneFill->setEnabled(true);
        ui.dedtColourSmoothingLevel->setEnabled(ui.rbtnColourSmoothFill->isChecked());
    }
    if (!ui.rbtnLuminanceEffectsOff->isChecked()) {
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.chkbxGenerateLuminanceClips,
                 ui.dedtShadowIntensityAll, ui.dedtShadowIntensityRed, ui.dedtShadowIntensityGreen,
                 ui.dedtShadowIntensityBlue, ui.dedtHighlightIntensityAll, ui.dedtHighlightIntensityRed,
                 ui.dedtHighlightIntensityGreen, ui.dedtHighlightIntensityBlue, ui.dedtScaleLuminanceAlpha,
                 ui.chkbxShadowsFromFilteredImages, ui.dedtRefLuminanceLevel, ui.iedtMedianFilterSize,
                 ui.dedtLuminanceEffectOffset})
            widget->setEnabled(true);
        // A reference clip replaces the filtered frames built from the insert parameters: with one
        // set, its edit button comes on and the controls for building filtered frames stay off.
        // With id 0 it is the other way round.
        ui.btnEditLuminanceReferenceClip->setEnabled(p->pLuminanceReferenceClip->valueAt(f) != 0);
        if (p->pLuminanceReferenceClip->valueAt(f) == 0) {
            ui.chkbxBuildEveryFilteredFrame->setEnabled(true);
            // The frame list matters only when not every frame is built, so checking the box
            // leaves the list and its buttons disabled.
            if (!ui.chkbxBuildEveryFilteredFrame->isChecked()) {
                ui.edtFilterReferenceFrameList->setEnabled(true);
                // Just one of the two buttons comes on: remove when the current frame is already a
                // reference frame, otherwise add. The flag starts as false, so add is the default.
                bool reference = false;
                bIsCurrentFrameAReferenceFrame(project, reference);
                (reference ? ui.btnRemoveReferenceFrame : ui.btnAddFilterReferenceFrame)->setEnabled(true);
            }
            // The sample controls sit behind two boxes: filtered images must be on before the
            // samples box can be used, and the samples box before its own buttons.
            if (ui.chkbxShadowsFromFilteredImages->isChecked()) {
                ui.chkbxShadowsFromSamples->setEnabled(true);
                if (ui.chkbxShadowsFromSamples->isChecked())
                    for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnNewColourSampleGroup,
                             ui.btnNewSample, ui.btnDeleteSample, ui.rbtnLinearLuminanceModel,
                             ui.rbtnQuadraticLuminanceModel})
                        widget->setEnabled(true);
                ui.iedtMedianFilterSizeFilterFrame->setEnabled(true);
                ui.iedtFilterWindowSizeBwd->setEnabled(true);
                ui.iedtFilterWindowSizeFwd->setEnabled(true);
            }
        }
    }
    pair(ui.chkbxUseAlphaOfLayer, ui.chkbxInvertAlphaOfLayer);
    pair(ui.chkbxUseGarbageMatteOfLayer, ui.chkbxInvertGarbageMatte);
    pair(ui.chkbxUseAlphaOfBackground, ui.chkbxInvertAlphaOfBackground);
    // Restricting the fill needs at least one matte to restrict it by, so any one of the three
    // boxes enables it. Its check mark is left alone when it is disabled.
    ui.chkbxRestrictFillToRenderedArea->setEnabled(ui.chkbxUseAlphaOfLayer->isChecked()
        || ui.chkbxUseGarbageMatteOfLayer->isChecked() || ui.chkbxUseAlphaOfBackground->isChecked());

    vConfigureClipCombos(project, p);
    // The alpha combo of the insert clip is not in this list, because it has nothing to offer
    // without an insert clip. vRefreshInsertClipWidgets enables it just below when there is one.
    for (QWidget* combo : std::initializer_list<QWidget*> {
             ui.iccboxInputClip, ui.iccboxLayerClip, ui.iccboxOutputClip, ui.iccboxAlphaInputClip})
        combo->setEnabled(true);
    // With no insert clip the region widgets keep the disabled state from vDisableControls.
    if (p->pInsertClip->valueAt(f) != 0)
        vRefreshInsertClipWidgets();

    pair(ui.chkbxApply3DSurfaceDepthEffect, ui.dedtCornerDepth);
    ui.dedtCornerAxisZ->setEnabled(ui.chkbxApply3DSurfaceDepthEffect->isChecked());
    ui.dedtCornerTiltXY->setEnabled(ui.chkbxApply3DSurfaceDepthEffect->isChecked());
    // These edits depend on no check box, so a visible layer is all they need.
    for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnExportOffsetTrackingData, ui.dedtOffsetTranslationX,
             ui.dedtOffsetTranslationY, ui.dedtOffsetRotationZ, ui.dedtOffsetScale, ui.dedtOffsetShearX,
             ui.dedtOffsetShearY, ui.dedtOffsetElationX, ui.dedtOffsetElationY, ui.btnResetOffset,
             ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight, ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom,
             ui.chkbxLockHorizontalEdgeWidths, ui.chkbxLockVerticalEdgeWidths, ui.chkbxLockAllEdgeWidths,
             ui.btnResetEdgeWidth})
        widget->setEnabled(true);
}

// Each list is set up before its clip is selected. The first argument of vConfigure is a clip id:
// 1 here, the id vRepairClips also falls back to for the background, while the insert clip's alpha
// combo is configured elsewhere with the insert clip's own id.
void frmInsertPage::vConfigureClipCombos(CW_Instance project, CW_InsertParameterSet* p)
{
    const float f = float(uiGetFrameNumber(project));
    // The layer and output combos list derived clips too: the page's own outputs are derived.
    ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pBackgroundClip->valueAt(f)));
    ui.iccboxLayerClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxLayerClip->vSetCurrentClipID(int(p->pLayerClip->valueAt(f)));
    ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(f)));
    ui.iccboxAlphaInputClip->vConfigure(1, false, false, true, false, true, false, 3);
    ui.iccboxAlphaInputClip->vSetCurrentClipID(int(p->pAlphaBackgroundClip->valueAt(f)));
}

// Lets go of everything that points into a layer's parameter set. The parameter lists hold plain
// pointers, so clearing them deletes no parameter. It has to run before the bindings are rebuilt
// for another layer.
void frmInsertPage::vReleaseBindings()
{
    m_vecBindings.clear();
    m_vecEdgeBindings.clear();
    m_lstHorizontalEdgeParameters.clear();
    m_lstVerticalEdgeParameters.clear();
    m_lstAllEdgeParameters.clear();
}

// ---- The insert clip's observer and widgets.

void frmInsertPage::vAttachInsertClipObserver(CW_InsertParameterSet* p)
{
    // Detaching first keeps the page on one parameter at a time. sltSetWidgetsState attaches on
    // each pass through state 2, and without this the notifications would pile up.
    vDetachInsertClipObserver();
    p->pInsertClip->AttachObserver(this, &frmInsertPage::onInsertClipChanged);
    // The parameter is remembered because the current layer may be a different one by the time the
    // page detaches, and pGetParameters would then return the wrong set.
    m_pObservedInsertClip = p->pInsertClip;
    m_bObservingInsertClip = true;
}

void frmInsertPage::vDetachInsertClipObserver()
{
    // From the parameter it was attached to, which may be another layer's (or gone).
    if (m_bObservingInsertClip)
        Murn::ParameterWithoutType::DetachObserverIfAlive(m_pObservedInsertClip, this);
    // With the pointer and the flag reset, a second detach does nothing.
    m_pObservedInsertClip = nullptr;
    m_bObservingInsertClip = false;
}

// Runs when the observed insert clip parameter changes and keeps the region widgets in step
// without a full pass through sltSetWidgetsState.
void frmInsertPage::onInsertClipChanged(Vosk::Change& change)
{
    // The parameter is going: nothing to show from it any more.
    if (change.getType() == Vosk::Change::REMOVED) {
        // Returning here keeps the code below from reading a parameter that is being removed.
        if (m_bObservingInsertClip)
            vDetachInsertClipObserver();
        return;
    }
    bCallReported(this, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_InsertParameterSet* p = pGetParameters(project);
        // The current layer's set is looked up afresh rather than taken from the change. A hidden
        // layer, a missing set or insert clip 0 all lead to the region widgets being disabled.
        if (p && bCurrentLayerVisible(project) && p->pInsertClip->valueAt(float(uiGetFrameNumber(project))) != 0)
            vRefreshInsertClipWidgets();
        else
            vSetROIWidgetsEnabled(false);
    });
}

// These widgets are switched as one group because they all work against the insert clip's size and
// mean nothing without it.
void frmInsertPage::vSetROIWidgetsEnabled(bool enable)
{
    for (QWidget* widget : std::initializer_list<QWidget*> {ui.dedtROITop, ui.dedtROILeft, ui.dedtROIRight,
             ui.dedtROIBottom, ui.btnResetROI, ui.btnFitROIToSurface, ui.chkbxLockAspectRatio,
             ui.btnFitSurfaceToROI})
        widget->setEnabled(enable);
}

// The region is stored as fractions of the insert clip and shown in pixels. With a clip 1920 wide,
// a left value of 0.25 is shown as 480. If the clip's information is not found, the edits keep
// their earlier text and ranges.
void frmInsertPage::vShowROI(CW_Instance project, CW_InsertParameterSet* p)
{
    const float f = float(uiGetFrameNumber(project));
    const CW_BaseClipInfo* insert = pcstctGetBaseClipInfo(project, p->pInsertClip->valueAt(f));
    if (!insert)
        return;
    const double width = insert->uiWidth;
    // For an interlaced clip the stored height is taken as that of one field, so it is doubled to
    // the full frame: 540 becomes 1080, and a top value of 0.75 is shown as 810.
    const double height = bIstInterlaced(insert) ? 2.0 * insert->uiHeight : insert->uiHeight;
    // The range lets the region reach one whole clip size beyond either side: for a height of 1080
    // it runs from -1080 to 2160. It depends on the clip, so it is set again each time, before the
    // numbers are shown.
    ui.dedtROIBottom->vSetRange(-height, 2.0 * height, 2);
    ui.dedtROITop->vSetRange(-height, 2.0 * height, 2);
    ui.dedtROILeft->vSetRange(-width, 2.0 * width, 2);
    ui.dedtROIRight->vSetRange(-width, 2.0 * width, 2);
    vIstSetNumber(ui.dedtROILeft, p->pRoiLeft->valueAt(f) * width);
    vIstSetNumber(ui.dedtROIBottom, p->pRoiBottom->valueAt(f) * height);
    vIstSetNumber(ui.dedtROIRight, p->pRoiRight->valueAt(f) * width);
    vIstSetNumber(ui.dedtROITop, p->pRoiTop->valueAt(f) * height);
}

void frmInsertPage::vRefreshInsertClipWidgets()
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    CW_InsertParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const float f = float(uiGetFrameNumber(project));
    const CW_CLIP_ID insert = p->pInsertClip->valueAt(f);
    const CW_CLIP_ID alpha = p->pAlphaInsertClip->valueAt(f);
    // The list is built for the insert clip's id, so it has to be configured again whenever that
    // clip changes. Both callers check that the id is not 0 first.
    ui.iccboxAlphaInsertClip->vConfigure(int(insert), false, false, true, false, true, false, 3);
    // An alpha clip is shown only if it shares its base clip with the insert clip. If insert 5 and
    // alpha 7 both have base 5, the combo shows 7; an alpha whose base is 8 gives 0, meaning none.
    // The lookup is skipped when either id is 0.
    const bool family = insert != 0 && alpha != 0 && eGetBaseClipID(project, alpha) == eGetBaseClipID(project, insert);
    ui.iccboxAlphaInsertClip->vSetCurrentClipID(family ? int(alpha) : 0);
    ui.iccboxAlphaInsertClip->setEnabled(true);
    vSetROIWidgetsEnabled(true);
    vShowROI(project, p);
}

// ---- Restore and bindings.

void frmInsertPage::vBindWidgets(bool bind)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_InsertParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // Some radio buttons share one flag: smooth and clone fill both use the clone flag, linear
        // and quadratic both use the quadratic flag, grey and colour map both use the colour flag.
        // The region edits are listed here because their values need scaling to pixels, which
        // keeps them out of vecFloatEdits.
        const std::initializer_list<std::pair<Murn::CWKParameterWidgetCommon*, Murn::ParameterWithoutType*>> bound = {
            {ui.iccboxInputClip, p->pBackgroundClip}, {ui.iccboxAlphaInputClip, p->pAlphaBackgroundClip},
            {ui.iccboxAlphaInsertClip, p->pAlphaInsertClip}, {ui.iccboxLayerClip, p->pLayerClip},
            {ui.iccboxOutputClip, p->pOutputClip}, {ui.dedtROILeft, p->pRoiLeft}, {ui.dedtROIRight, p->pRoiRight},
            {ui.dedtROIBottom, p->pRoiBottom}, {ui.dedtROITop, p->pRoiTop}, {ui.chkbxFocusBlur, p->pFocusBlur},
            {ui.chkbxMotionBlur, p->pMotionBlur}, {ui.chkbxEdgeEnhancement, p->pEdgeEnhancement},
            {ui.chkbxAntialiasing, p->pAntialiasing}, {ui.chkbxApplyBlackFilter, p->pApplyBlackFilter},
            {ui.chkbxApplyWhiteFilter, p->pApplyWhiteFilter}, {ui.rbtnBrightnessCloneFill, p->pBrightnessCloneFill},
            {ui.rbtnBrightnessSmoothFill, p->pBrightnessCloneFill}, {ui.chkbxApplyRedFilter, p->pApplyRedFilter},
            {ui.chkbxApplyGreenFilter, p->pApplyGreenFilter}, {ui.chkbxApplyBlueFilter, p->pApplyBlueFilter},
            {ui.rbtnColourCloneFill, p->pColourCloneFill}, {ui.rbtnColourSmoothFill, p->pColourCloneFill},
            {ui.rbtnLuminanceEffectsOff, p->pLuminanceEffects}, {ui.rbtnGreyLevelLuminanceMap, p->pColourLuminanceMap},
            {ui.rbtnColourLuminanceMap, p->pColourLuminanceMap},
            {ui.chkbxGenerateLuminanceClips, p->pGenerateLuminanceClips},
            {ui.chkbxShadowsFromSamples, p->pShadowsFromSamples},
            {ui.chkbxShadowsFromFilteredImages, p->pShadowsFromFilteredImages},
            {ui.chkbxBuildEveryFilteredFrame, p->pBuildEveryFilteredFrame},
            {ui.chkbxGenerateRenderMatteClip, p->pGenerateRenderMatteClip},
            {ui.rbtnQuadraticLuminanceModel, p->pQuadraticLuminanceModel},
            {ui.rbtnLinearLuminanceModel, p->pQuadraticLuminanceModel},
            {ui.edtFilterReferenceFrameList, p->pFilterReferenceFrames}, {ui.chkbxUseAlphaOfLayer, p->pUseAlphaOfLayer},
            {ui.chkbxInvertAlphaOfLayer, p->pInvertAlphaOfLayer},
            {ui.chkbxUseGarbageMatteOfLayer, p->pUseGarbageMatteOfLayer},
            {ui.chkbxInvertGarbageMatte, p->pInvertGarbageMatte},
            {ui.chkbxUseAlphaOfBackground, p->pUseAlphaOfBackground},
            {ui.chkbxInvertAlphaOfBackground, p->pInvertAlphaOfBackground},
            {ui.chkbxApply3DSurfaceDepthEffect, p->pApply3DSurfaceDepthEffect}};
        for (const auto& [widget, parameter] : bound)
            widget->vSetParameter(bind ? parameter : nullptr);
        // The number edits come from the same three tables that vRestoreWidgets and the updaters
        // use, so a new edit needs one row there to be bound, restored and updated.
        for (const auto& [edit, parameter] : vecFloatEdits(p))
            edit->vSetParameter(bind ? parameter : nullptr);
        for (const auto& [edit, parameter] : vecDoubleEdits(p))
            edit->vSetParameter(bind ? parameter : nullptr);
        for (const auto& [edit, parameter] : vecWholeEdits(p))
            edit->vSetParameter(bind ? parameter : nullptr);
    });
}

// The order matters: values are shown first, then dead clip ids are repaired, and only then are
// the combos filled, so they select the repaired ids and not clips that have left the project.
void frmInsertPage::sltRestoreParameters(CW_Instance project)
{
    vBindWidgets(true);
    CW_InsertParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    vRestoreWidgets(project, p);
    vRepairClips(project, p);
    vConfigureClipCombos(project, p);
    const float f = float(uiGetFrameNumber(project));
    // Read after the repair, which may just have set the insert clip to 0. In that case the alpha
    // combo and the region edits are not filled.
    if (const CW_CLIP_ID insert = p->pInsertClip->valueAt(f)) {
        ui.iccboxAlphaInsertClip->vConfigure(int(insert), false, false, true, false, true, false, 3);
        ui.iccboxAlphaInsertClip->vSetCurrentClipID(int(p->pAlphaInsertClip->valueAt(f)));
        vShowROI(project, p);
    }
}

// Copies the layer's values at the current frame into the widgets. It also sets some enabled
// states; when sltSetWidgetsState is the caller these are soon replaced, and what lasts is the
// text and the check marks.
void frmInsertPage::vRestoreWidgets(CW_Instance project, CW_InsertParameterSet* p)
{
    const float f = float(uiGetFrameNumber(project));
    for (const auto& [edit, parameter] : vecFloatEdits(p))
        vIstSetNumber(edit, parameter->valueAt(f));
    for (const auto& [edit, parameter] : vecDoubleEdits(p))
        vIstSetNumber(edit, parameter->valueAt(f));
    for (const auto& [edit, parameter] : vecWholeEdits(p))
        vIstSetNumber(edit, parameter->valueAt(f));
    // A box and the amount it enables.
    const auto shown = [f](QAbstractButton* box, Murn::NumericParameter<bool>* flag, QLineEdit* amount) {
        box->setChecked(flag->valueAt(f));
        amount->setEnabled(flag->valueAt(f));
    };
    shown(ui.chkbxFocusBlur, p->pFocusBlur, ui.dedtFocusBlur);
    shown(ui.chkbxMotionBlur, p->pMotionBlur, ui.dedtMotionBlur);
    shown(ui.chkbxEdgeEnhancement, p->pEdgeEnhancement, ui.dedtEdgeEnhancement);
    shown(ui.chkbxAntialiasing, p->pAntialiasing, ui.dedtAntialiasing);

    shown(ui.chkbxApplyBlackFilter, p->pApplyBlackFilter, ui.dedtBlackThreshold);
    shown(ui.chkbxApplyWhiteFilter, p->pApplyWhiteFilter, ui.dedtWhiteThreshold);
    // The flags are read from the parameters here, while vApplyEnableRules reads the boxes. The
    // two conditions describe the same rule and have to be changed together.
    const bool brightness = p->pApplyBlackFilter->valueAt(f) || p->pApplyWhiteFilter->valueAt(f);
    // Only the chosen button is checked; the other goes off through Qt's exclusive grouping of
    // radio buttons. The same holds for the other radio choices below.
    const bool brightnessClone = p->pBrightnessCloneFill->valueAt(f);
    (brightnessClone ? ui.rbtnBrightnessCloneFill : ui.rbtnBrightnessSmoothFill)->setChecked(true);
    for (QWidget* widget :
        std::initializer_list<QWidget*> {ui.iedtBrightnessDilation, ui.rbtnBrightnessCloneFill, ui.rbtnBrightnessSmoothFill})
        widget->setEnabled(brightness);
    ui.dedtBrightnessSmoothingLevel->setEnabled(brightness && !brightnessClone);

    shown(ui.chkbxApplyRedFilter, p->pApplyRedFilter, ui.dedtRedThreshold);
    shown(ui.chkbxApplyGreenFilter, p->pApplyGreenFilter, ui.dedtGreenThreshold);
    shown(ui.chkbxApplyBlueFilter, p->pApplyBlueFilter, ui.dedtBlueThreshold);
    const bool colour
        = p->pApplyRedFilter->valueAt(f) || p->pApplyGreenFilter->valueAt(f) || p->pApplyBlueFilter->valueAt(f);
    const bool colourClone = p->pColourCloneFill->valueAt(f);
    (colourClone ? ui.rbtnColourCloneFill : ui.rbtnColourSmoothFill)->setChecked(true);
    for (QWidget* widget :
        std::initializer_list<QWidget*> {ui.iedtColourDilation, ui.rbtnColourCloneFill, ui.rbtnColourSmoothFill})
        widget->setEnabled(colour);
    ui.dedtColourSmoothingLevel->setEnabled(colour && !colourClone);

    // Two flags give three choices. With effects off the first button is chosen whatever the
    // colour flag says; with effects on, the flag picks the colour map when true and the grey map
    // when false.
    const bool effects = p->pLuminanceEffects->valueAt(f);
    const bool colourMap = p->pColourLuminanceMap->valueAt(f);
    (!effects ? ui.rbtnLuminanceEffectsOff : colourMap ? ui.rbtnColourLuminanceMap : ui.rbtnGreyLevelLuminanceMap)
        ->setChecked(true);
    ui.chkbxGenerateLuminanceClips->setChecked(p->pGenerateLuminanceClips->valueAt(f));
    ui.chkbxShadowsFromSamples->setChecked(p->pShadowsFromSamples->valueAt(f));
    ui.chkbxShadowsFromFilteredImages->setChecked(p->pShadowsFromFilteredImages->valueAt(f));
    ui.chkbxBuildEveryFilteredFrame->setChecked(p->pBuildEveryFilteredFrame->valueAt(f));
    ui.chkbxGenerateRenderMatteClip->setChecked(p->pGenerateRenderMatteClip->valueAt(f));
    (p->pQuadraticLuminanceModel->valueAt(f) ? ui.rbtnQuadraticLuminanceModel : ui.rbtnLinearLuminanceModel)
        ->setChecked(true);
    vSetFrameListText(project, p);

    // The invert box shows its stored value even while its partner is off and is only disabled, so
    // the user's choice is still there when the partner is checked again.
    const auto partner = [f](QAbstractButton* use, Murn::NumericParameter<bool>* useFlag, QAbstractButton* invert,
                             Murn::NumericParameter<bool>* invertFlag) {
        use->setChecked(useFlag->valueAt(f));
        invert->setChecked(invertFlag->valueAt(f));
        invert->setEnabled(useFlag->valueAt(f));
    };
    partner(ui.chkbxUseAlphaOfLayer, p->pUseAlphaOfLayer, ui.chkbxInvertAlphaOfLayer, p->pInvertAlphaOfLayer);
    partner(
        ui.chkbxUseGarbageMatteOfLayer, p->pUseGarbageMatteOfLayer, ui.chkbxInvertGarbageMatte, p->pInvertGarbageMatte);
    partner(ui.chkbxUseAlphaOfBackground, p->pUseAlphaOfBackground, ui.chkbxInvertAlphaOfBackground,
        p->pInvertAlphaOfBackground);
    ui.chkbxApply3DSurfaceDepthEffect->setChecked(p->pApply3DSurfaceDepthEffect->valueAt(f));
    // Only the check mark is set here; whether the box can be used is left to vApplyEnableRules,
    // since it depends on three other boxes.
    ui.chkbxRestrictFillToRenderedArea->setChecked(p->pRestrictFillToRenderedArea->valueAt(f));
}

// Pairs each edit with its float parameter in the given set. The pointers belong to that layer, so
// callers build the table when they need it and do not keep it. A row for an edge width is also
// picked up by the restore, although its updater comes from elsewhere.
frmInsertPage::EditRows<float> frmInsertPage::vecFloatEdits(CW_InsertParameterSet* p) const
{
    return {{ui.dedtIntensityAll, p->pIntensityAll}, {ui.dedtIntensityAlpha, p->pIntensityAlpha},
        {ui.dedtErodeAlpha, p->pErodeAlpha}, {ui.dedtFocusBlur, p->pFocusBlurAmount},
        {ui.dedtMotionBlur, p->pMotionBlurAmount}, {ui.dedtEdgeEnhancement, p->pEdgeEnhancementAmount},
        {ui.dedtAntialiasing, p->pAntialiasingAmount}, {ui.dedtBlackThreshold, p->pBlackThreshold},
        {ui.dedtWhiteThreshold, p->pWhiteThreshold}, {ui.dedtBrightnessSmoothingLevel, p->pBrightnessSmoothingLevel},
        {ui.dedtRedThreshold, p->pRedThreshold}, {ui.dedtGreenThreshold, p->pGreenThreshold},
        {ui.dedtBlueThreshold, p->pBlueThreshold}, {ui.dedtColourSmoothingLevel, p->pColourSmoothingLevel},
        {ui.dedtShadowIntensityAll, p->pShadowIntensityAll}, {ui.dedtShadowIntensityRed, p->pShadowIntensityRed},
        {ui.dedtShadowIntensityGreen, p->pShadowIntensityGreen}, {ui.dedtShadowIntensityBlue, p->pShadowIntensityBlue},
        {ui.dedtHighlightIntensityAll, p->pHighlightIntensityAll},
        {ui.dedtHighlightIntensityRed, p->pHighlightIntensityRed},
        {ui.dedtHighlightIntensityGreen, p->pHighlightIntensityGreen},
        {ui.dedtHighlightIntensityBlue, p->pHighlightIntensityBlue},
        {ui.dedtScaleLuminanceAlpha, p->pScaleLuminanceAlpha}, {ui.dedtRefLuminanceLevel, p->pRefLuminanceLevel},
        {ui.dedtLuminanceEffectOffset, p->pLuminanceEffectOffset}, {ui.dedtCornerDepth, p->pCornerDepth},
        {ui.dedtCornerAxisZ, p->pCornerAxisZ}, {ui.dedtCornerTiltXY, p->pCornerTiltXY},
        {ui.dedtEdgeWidthTop, p->pEdgeWidthTop}, {ui.dedtEdgeWidthLeft, p->pEdgeWidthLeft},
        {ui.dedtEdgeWidthRight, p->pEdgeWidthRight}, {ui.dedtEdgeWidthBottom, p->pEdgeWidthBottom}};
}

// Kept apart from the float rows because the updaters are made for one value type each. The
// offsets get no undo of the rendered frame when they change.
frmInsertPage::EditRows<double> frmInsertPage::vecDoubleEdits(CW_InsertParameterSet* p) const
{
    return {{ui.dedtOffsetTranslationX, p->pOffsetTranslationX}, {ui.dedtOffsetTranslationY, p->pOffsetTranslationY},
        {ui.dedtOffsetRotationZ, p->pOffsetRotationZ}, {ui.dedtOffsetScale, p->pOffsetScale},
        {ui.dedtOffsetShearX, p->pOffsetShearX}, {ui.dedtOffsetShearY, p->pOffsetShearY},
        {ui.dedtOffsetElationX, p->pOffsetElationX}, {ui.dedtOffsetElationY, p->pOffsetElationY}};
}

// Whole numbers go through vIstSetNumber as well, so they read as plain digits only up to six
// places: 999999 stays as it is, while 1000000 would read 1e+06.
frmInsertPage::EditRows<unsigned int> frmInsertPage::vecWholeEdits(CW_InsertParameterSet* p) const
{
    return {{ui.iedtBrightnessDilation, p->pBrightnessDilation}, {ui.iedtColourDilation, p->pColourDilation},
        {ui.iedtMedianFilterSize, p->pMedianFilterSize},
        {ui.iedtMedianFilterSizeFilterFrame, p->pMedianFilterSizeFilterFrame},
        {ui.iedtFilterWindowSizeBwd, p->pFilterWindowSizeBwd}, {ui.iedtFilterWindowSizeFwd, p->pFilterWindowSizeFwd}};
}

void frmInsertPage::vRepairClips(CW_Instance project, CW_InsertParameterSet* p)
{
    const float f = float(uiGetFrameNumber(project));
    // A clip taken out of the project leaves no dangling id: the background falls back to the
    // clip the project was made from, every other clip to none. Nothing else is written here.
    for (Murn::NumericParameter<unsigned int>* clip :
        {p->pBackgroundClip, p->pInsertClip, p->pOutputClip, p->pLayerClip, p->pLuminanceClip, p->pShadowClip,
            p->pHighlightClip, p->pFilteredFramesClip, p->pFilledClip, p->pLuminanceReferenceClip, p->pAlphaInsertClip,
            p->pAlphaBackgroundClip, p->pRenderMatteClip}) {
        const CW_CLIP_ID id = clip->valueAt(f);
        // Id 0 means no clip and needs no repair, and a registered id is left untouched, so a
        // project with all its clips present is not written to.
        if (id == 0 || bIsClipRegistered(project, id))
            continue;
        // The pointer tells which row is being repaired. A background with the unregistered id 7
        // becomes 1; an output clip with the unregistered id 9 becomes 0.
        const CW_CLIP_ID repaired = clip == p->pBackgroundClip ? 1u : 0u;
        // An animated parameter is written at the current frame only, so a dead id at another
        // frame is dealt with when the page is restored there. Writing a static value instead
        // would not respect the animation.
        if (clip->isAnimated())
            clip->setValueAt(repaired, f);
        else
            clip->setStaticValue(repaired);
    }
}
