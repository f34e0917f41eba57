/*
 * Builds the Insert page's form and routes its input. Initialisation maps keys to controls,
 * connects controls to setter slots, sets the field ranges and leaves everything disabled until a
 * layer's state is applied. After that, a click runs a setter, a numeric edit queues a render of
 * the current frame, and a frame step while idle refreshes the widgets. Key presses go to the
 * mapped controls first, then to the nudges and sample deletion, and last to the clip keys, which
 * choose a clip from the layer's parameters at the current frame.
 */
#include "frmInsertPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportTrackingData.h"
#include "mainwindow/frmMain.h"
#include "tolvane.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/EnableChangesSettled.h"
#include "widgets/MurnSetter.h"

#include <QKeyEvent>

namespace {

// The engine's events for the Insert module.
constexpr int kiIpgEventInsert = 89;

} // namespace

// The widgets must exist before vInitialize runs, because it dereferences the form's members from
// its first line. Being called from the constructor, it is this class's vInitialize that runs, not
// one of a derived class.
frmInsertPage::frmInsertPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

// The observer and the bindings tie the page to a layer's parameters, so both are taken off in the
// destructor's body, while the widgets and member lists they refer to still exist.
frmInsertPage::~frmInsertPage()
{
    vDetachInsertClipObserver();
    vReleaseBindings();
}

CW_MODULE frmInsertPage::eGetModule() const
{
    return CW_MODULE_INSERT;
}

bool frmInsertPage::bSupportsLayerDisplay()
{
    return true;
}

// The instance is checked before the selection is asked for, so a closed project gives null. The
// result can be null for an open project too, when it has no current layer, and callers have to
// test it.
CW_InsertParameterSet* frmInsertPage::pGetParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetInsertParameters(project, iGetCurrentSelectionID(project));
}

void frmInsertPage::vInitialize()
{
    // The combined list is joined from the other two, so these must be filled first. Its order is
    // left, right, top, bottom.
    m_lstHorizontalEdges = {ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight};
    m_lstVerticalEdges = {ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom};
    m_lstAllEdges = m_lstHorizontalEdges + m_lstVerticalEdges;

    // "G" stays with Invert Garbage Matte and the colour map has no key: the luminance
    // effects are not switched on by a key whose tab is hidden. The
    // other keys of the hidden tabs click controls that stay disabled while those effects
    // are off.
    vMapKey(QStringLiteral("u"), QStringLiteral("Use Alpha of Insert"), ui.chkbxUseAlphaOfLayer);
    vMapKey(QStringLiteral("J"), QStringLiteral("Invert Alpha of Insert"), ui.chkbxInvertAlphaOfLayer);
    // Case tells keys apart: "u" is the insert's alpha and "U" the garbage matte, just as "J"
    // inverts the alpha and "j" switches focus blur. A new key has to be checked against both
    // cases.
    vMapKey(QStringLiteral("U"), QStringLiteral("Use Garbage Matte"), ui.chkbxUseGarbageMatteOfLayer);
    vMapKey(QStringLiteral("G"), QStringLiteral("Invert Garbage Matte"), ui.chkbxInvertGarbageMatte);
    vMapKey(QStringLiteral("R"), QStringLiteral("Use Alpha of Background Layers"), ui.chkbxUseAlphaOfBackground);
    vMapKey(QStringLiteral("o"), QStringLiteral("Invert Alpha of Background Layers"), ui.chkbxInvertAlphaOfBackground);
    vMapKey(QStringLiteral("j"), QStringLiteral("Apply Focus Blur"), ui.chkbxFocusBlur);
    vMapKey(QStringLiteral("m"), QStringLiteral("Apply Motion Blur"), ui.chkbxMotionBlur);
    vMapKey(QStringLiteral("E"), QStringLiteral("Apply Edge Enhancement"), ui.chkbxEdgeEnhancement);
    vMapKey(QStringLiteral("l"), QStringLiteral("Luminance Effects Off"), ui.rbtnLuminanceEffectsOff);
    vMapKey(QStringLiteral("B"), QStringLiteral("Build Luminance clips"), ui.chkbxGenerateLuminanceClips);
    vMapKey(QStringLiteral("h"), QStringLiteral("Reference homogeneous samples"), ui.chkbxShadowsFromSamples);
    vMapKey(QStringLiteral("v"), QStringLiteral("New colour"), ui.btnNewColourSampleGroup);
    vMapKey(QStringLiteral("n"), QStringLiteral("New sample"), ui.btnNewSample);
    vMapKey(QStringLiteral("d"), QStringLiteral("Delete sample"), ui.btnDeleteSample);
    vMapKey(QStringLiteral("f"), QStringLiteral("Reference filtered images"), ui.chkbxShadowsFromFilteredImages);
    vMapKey(QStringLiteral("V"), QStringLiteral("Build every filtered frame"), ui.chkbxBuildEveryFilteredFrame);
    vMapKey(QStringLiteral("L"), QStringLiteral("Add current frame to list of filtered frames"),
        ui.btnAddFilterReferenceFrame);
    vMapKey(QStringLiteral("M"), QStringLiteral("Remove current frame from list of filtered frames"),
        ui.btnRemoveReferenceFrame);
    vMapKey(QStringLiteral("y"), QStringLiteral("Linear Luminance Model"), ui.rbtnLinearLuminanceModel);
    vMapKey(QStringLiteral("g"), QStringLiteral("Quadratic Luminance Model"), ui.rbtnQuadraticLuminanceModel);
    vMapKey(QStringLiteral("A"), QStringLiteral("Apply Antialiasing"), ui.chkbxAntialiasing);
    vMapKey(QStringLiteral("W"), QStringLiteral("Build Surface Matte clip"), ui.chkbxGenerateRenderMatteClip);

    // This uses toggled rather than clicked, so the invert box also follows when a restore sets
    // the garbage matte box from code.
    connect(ui.chkbxUseGarbageMatteOfLayer, &QAbstractButton::toggled, ui.chkbxInvertGarbageMatte,
        &QWidget::setEnabled, Qt::UniqueConnection);
    // The clicked signal comes from the user or from a click made in code, but not from
    // setChecked, so showing a layer's values does not write them back as edits. The unique
    // connection lets vInitialize run again without a slot firing twice.
    const auto clicked = [this](QAbstractButton* button, void (frmInsertPage::*slot)()) {
        connect(button, &QAbstractButton::clicked, this, slot, Qt::UniqueConnection);
    };
    clicked(ui.btnResetEdgeWidth, &frmInsertPage::btnResetEdgeWidth_clicked);
    clicked(ui.btnResetROI, &frmInsertPage::btnResetROI_clicked);
    clicked(ui.btnFitROIToSurface, &frmInsertPage::btnFitROIToSurface_clicked);
    clicked(ui.btnNewClip, &frmInsertPage::btnNewClip_clicked);
    clicked(ui.btnEditLuminanceReferenceClip, &frmInsertPage::btnEditLuminanceReferenceClip_clicked);
    clicked(ui.btnFitSurfaceToROI, &frmInsertPage::btnFitSurfaceToROI_clicked);
    clicked(ui.btnResetOffset, &frmInsertPage::btnResetOffset_clicked);
    clicked(ui.btnAddFilterReferenceFrame, &frmInsertPage::btnAddFilterReferenceFrame_clicked);
    clicked(ui.btnRemoveReferenceFrame, &frmInsertPage::btnRemoveReferenceFrame_clicked);
    clicked(ui.btnNewColourSampleGroup, &frmInsertPage::btnNewColourSampleGroup_clicked);
    clicked(ui.btnNewSample, &frmInsertPage::btnNewSample_clicked);
    clicked(ui.btnDeleteSample, &frmInsertPage::btnDeleteSample_clicked);
    clicked(ui.btnExportOffsetTrackingData, &frmInsertPage::btnExportOffsetTrackingData_clicked);
    connect(ui.chkbxShowMesh, &QAbstractButton::toggled, pGetViewOptionsManager(),
        &ViewOptionsManager::setShowingWarperMesh, Qt::UniqueConnection);
    connect(ui.cboxMeshResolutionLevel, qOverload<int>(&QComboBox::currentIndexChanged), this,
        &frmInsertPage::cboxMeshResolutionLevel_currentIndexChanged, Qt::UniqueConnection);

    // These wide limits are only a start: the region is shown in insert-clip pixels, and vShowROI
    // sets the field ranges to suit the clip.
    for (auto* edit : {ui.dedtROILeft, ui.dedtROIRight, ui.dedtROITop, ui.dedtROIBottom})
        edit->vSetRange(-10000.0, 10000.0, 2);
    ui.dedtIntensityAlpha->vSetRange(0.0, 1.0, 2);
    ui.dedtIntensityAll->vSetRange(0.0, 10.0, 2);
    // The range starts above zero; having no focus blur is the check box's job, not a value of 0
    // here.
    ui.dedtFocusBlur->vSetRange(0.1, 100.0, 2);
    ui.dedtMotionBlur->vSetRange(0.0, 10.0, 2);
    ui.dedtAntialiasing->vSetRange(0.5, 3.0, 2);
    ui.dedtEdgeEnhancement->vSetRange(0.0, 10.0, 2);
    ui.dedtErodeAlpha->vSetRange(0.0, 100.0, 2);
    for (auto* edit : {ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight, ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom})
        edit->vSetRange(0.0, 1.0, 2);
    for (auto* edit : {ui.dedtOffsetTranslationX, ui.dedtOffsetTranslationY, ui.dedtOffsetShearX, ui.dedtOffsetShearY,
             ui.dedtOffsetElationX, ui.dedtOffsetElationY})
        edit->vSetRange(-10.0, 10.0, 2);
    ui.dedtOffsetRotationZ->vSetRange(-1000.0, 1000.0, 2);
    // Scale is a factor and its range starts at 0.01, whereas the translation, shear, elation and
    // rotation offsets around it may be zero or negative.
    ui.dedtOffsetScale->vSetRange(0.01, 100.0, 2);
    ui.dedtCornerDepth->vSetRange(-5.0, 5.0, 2);
    ui.dedtCornerAxisZ->vSetRange(-200.0, 200.0, 2);
    ui.dedtCornerTiltXY->vSetRange(-200.0, 200.0, 2);
    ui.dedtRefLuminanceLevel->vSetRange(0.0, 10.0, 2);
    ui.dedtLuminanceEffectOffset->vSetRange(0.0, 1.0, 2);
    ui.iedtMedianFilterSize->vSetRange(0, 51);
    ui.dedtScaleLuminanceAlpha->vSetRange(0.0, 10.0, 2);
    for (auto* edit : {ui.dedtBlackThreshold, ui.dedtWhiteThreshold, ui.dedtRedThreshold, ui.dedtGreenThreshold,
             ui.dedtBlueThreshold, ui.dedtBrightnessSmoothingLevel, ui.dedtColourSmoothingLevel})
        edit->vSetRange(0.0, 1.0, 2);
    ui.iedtBrightnessDilation->vSetRange(0, 20);
    ui.iedtColourDilation->vSetRange(0, 20);
    ui.iedtFilterWindowSizeFwd->vSetRange(0, 30);
    ui.iedtFilterWindowSizeBwd->vSetRange(0, 30);
    ui.iedtMedianFilterSizeFilterFrame->vSetRange(0, 51);
    for (auto* edit : {ui.dedtShadowIntensityAll, ui.dedtShadowIntensityRed, ui.dedtShadowIntensityGreen,
             ui.dedtShadowIntensityBlue, ui.dedtHighlightIntensityAll, ui.dedtHighlightIntensityRed,
             ui.dedtHighlightIntensityGreen, ui.dedtHighlightIntensityBlue})
        edit->vSetRange(0.0, 10.0, 2);
    ui.chkbxShowMesh->setChecked(false);
    {
        // The combo is already connected at this point, so clearing it, adding the first item and
        // choosing an entry could each call the slot and change the view option. The blocker ends
        // with this scope, and later choices get through.
        const QSignalBlocker block(ui.cboxMeshResolutionLevel);
        ui.cboxMeshResolutionLevel->clear();
        for (int level = 1; level <= 4; ++level)
            ui.cboxMeshResolutionLevel->addItem(QIcon(), QStringLiteral("Level %1").arg(level));
        // Index 3 is the entry "Level 4", the last of the four added above.
        ui.cboxMeshResolutionLevel->setCurrentIndex(3);
    }

    // Each row pairs a button with the slot that writes its parameter. A box missing from this
    // table would still toggle on screen but leave the layer unchanged, so a new parameter box
    // needs its row here.
    const std::pair<QAbstractButton*, void (frmInsertPage::*)()> setters[] = {
        {ui.chkbxUseAlphaOfLayer, &frmInsertPage::chkbxUseAlphaOfLayer_clicked},
        {ui.chkbxInvertAlphaOfLayer, &frmInsertPage::chkbxInvertAlphaOfLayer_clicked},
        {ui.chkbxUseGarbageMatteOfLayer, &frmInsertPage::chkbxUseGarbageMatteOfLayer_clicked},
        {ui.chkbxInvertGarbageMatte, &frmInsertPage::chkbxInvertGarbageMatte_clicked},
        {ui.chkbxUseAlphaOfBackground, &frmInsertPage::chkbxUseAlphaOfBackground_clicked},
        {ui.chkbxInvertAlphaOfBackground, &frmInsertPage::chkbxInvertAlphaOfBackground_clicked},
        {ui.chkbxRestrictFillToRenderedArea, &frmInsertPage::chkbxRestrictFillToRenderedArea_clicked},
        {ui.chkbxFocusBlur, &frmInsertPage::chkbxFocusBlur_clicked},
        {ui.chkbxMotionBlur, &frmInsertPage::chkbxMotionBlur_clicked},
        {ui.chkbxEdgeEnhancement, &frmInsertPage::chkbxEdgeEnhancement_clicked},
        {ui.chkbxAntialiasing, &frmInsertPage::chkbxAntialiasing_clicked},
        {ui.chkbxGenerateRenderMatteClip, &frmInsertPage::chkbxGenerateRenderMatteClip_clicked},
        {ui.chkbxGenerateLuminanceClips, &frmInsertPage::chkbxGenerateLuminanceClips_clicked},
        {ui.chkbxShadowsFromSamples, &frmInsertPage::chkbxShadowsFromSamples_clicked},
        {ui.chkbxShadowsFromFilteredImages, &frmInsertPage::chkbxShadowsFromFilteredImages_clicked},
        {ui.chkbxBuildEveryFilteredFrame, &frmInsertPage::chkbxBuildEveryFilteredFrame_clicked},
        {ui.chkbxApplyBlackFilter, &frmInsertPage::chkbxApplyBlackFilter_clicked},
        {ui.chkbxApplyWhiteFilter, &frmInsertPage::chkbxApplyWhiteFilter_clicked},
        {ui.chkbxApplyRedFilter, &frmInsertPage::chkbxApplyRedFilter_clicked},
        {ui.chkbxApplyGreenFilter, &frmInsertPage::chkbxApplyGreenFilter_clicked},
        {ui.chkbxApplyBlueFilter, &frmInsertPage::chkbxApplyBlueFilter_clicked},
        {ui.rbtnLuminanceEffectsOff, &frmInsertPage::rbtnLuminanceEffectsOff_clicked},
        {ui.rbtnLinearLuminanceModel, &frmInsertPage::rbtnLinearLuminanceModel_clicked},
        {ui.rbtnQuadraticLuminanceModel, &frmInsertPage::rbtnQuadraticLuminanceModel_clicked},
        {ui.rbtnBrightnessCloneFill, &frmInsertPage::rbtnBrightnessCloneFill_clicked},
        {ui.rbtnBrightnessSmoothFill, &frmInsertPage::rbtnBrightnessSmoothFill_clicked},
        {ui.rbtnColourCloneFill, &frmInsertPage::rbtnColourCloneFill_clicked},
        {ui.rbtnColourSmoothFill, &frmInsertPage::rbtnColourSmoothFill_clicked},
        {ui.rbtnGreyLevelLuminanceMap, &frmInsertPage::rbtnGreyLevelLuminanceMap_clicked},
        {ui.rbtnColourLuminanceMap, &frmInsertPage::rbtnColourLuminanceMap_clicked},
        {ui.chkbxApply3DSurfaceDepthEffect, &frmInsertPage::chkbxApply3DSurfaceDepthEffect_clicked},
        {ui.chkbxLockHorizontalEdgeWidths, &frmInsertPage::chkbxLockHorizontalEdgeWidths_clicked},
        {ui.chkbxLockVerticalEdgeWidths, &frmInsertPage::chkbxLockVerticalEdgeWidths_clicked},
        {ui.chkbxLockAllEdgeWidths, &frmInsertPage::chkbxLockAllEdgeWidths_clicked},
    };
    for (const auto& [button, slot] : setters)
        clicked(button, slot);
    const std::pair<QComboBox*, void (frmInsertPage::*)(int)> combos[] = {
        {ui.iccboxAlphaInputClip, &frmInsertPage::iccboxAlphaInputClip_activated},
        {ui.iccboxAlphaInsertClip, &frmInsertPage::iccboxAlphaInsertClip_activated},
        {ui.iccboxInputClip, &frmInsertPage::iccboxInputClip_activated},
        {ui.iccboxLayerClip, &frmInsertPage::iccboxLayerClip_activated},
        {ui.iccboxOutputClip, &frmInsertPage::iccboxOutputClip_activated},
    };
    // The activated signal is sent for a user's choice only, so the combos can be refilled and set
    // to a layer's clips without writing those clips back.
    for (const auto& [combo, slot] : combos)
        connect(combo, qOverload<int>(&QComboBox::activated), this, slot, Qt::UniqueConnection);
    // The typed list is taken when Return is pressed, not at each character, so a half-typed frame
    // number is not read.
    connect(ui.edtFilterReferenceFrameList, &QLineEdit::returnPressed, this,
        &frmInsertPage::edtFilterReferenceFrameList_returnPressed, Qt::UniqueConnection);
    // The region's edges have slots of their own instead of plain bindings, because the fields
    // show pixels while the region is stored as fractions and each value has to be converted.
    connect(ui.dedtROILeft, &CWKLineEditDouble::valueChanged, this, &frmInsertPage::dedtROILeft_changed,
        Qt::UniqueConnection);
    connect(ui.dedtROIRight, &CWKLineEditDouble::valueChanged, this, &frmInsertPage::dedtROIRight_changed,
        Qt::UniqueConnection);
    connect(ui.dedtROITop, &CWKLineEditDouble::valueChanged, this, &frmInsertPage::dedtROITop_changed,
        Qt::UniqueConnection);
    connect(ui.dedtROIBottom, &CWKLineEditDouble::valueChanged, this, &frmInsertPage::dedtROIBottom_changed,
        Qt::UniqueConnection);

    // These fields report values during a drag, so the region, the offsets and the edge widths can
    // be followed while the mouse moves. The blur strengths, thresholds and dilations are not
    // asked to do so here.
    for (CWKLineEditDouble* edit : {ui.dedtROILeft, ui.dedtROIRight, ui.dedtROITop, ui.dedtROIBottom,
             ui.dedtIntensityAll, ui.dedtIntensityAlpha, ui.dedtOffsetTranslationX, ui.dedtOffsetTranslationY,
             ui.dedtOffsetRotationZ, ui.dedtOffsetScale, ui.dedtOffsetShearX, ui.dedtOffsetShearY,
             ui.dedtOffsetElationX, ui.dedtOffsetElationY, ui.dedtCornerDepth, ui.dedtCornerAxisZ,
             ui.dedtCornerTiltXY, ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight, ui.dedtEdgeWidthTop,
             ui.dedtEdgeWidthBottom})
        edit->vSetEmitWhileDragging(true);
    vWatchNumericEdits();
    // The frame manager belongs to a project, so the link to its frame changes has to be made anew
    // whenever another project becomes the current one.
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &frmInsertPage::onProjectChanged, Qt::UniqueConnection);

    sltSetWidgetsState(0);
    // Until the page is current the state above leaves it alone.
    vDisableControls();
    vRegisterKeyMappings();
    // No flag set and both indices at -1 mean that nothing is held, so a mouse move before the
    // first press drags nothing.
    std::fill(std::begin(m_abDragFlags), std::end(m_abDragFlags), false);
    std::fill(std::begin(m_aiDragIndices), std::end(m_aiDragIndices), -1);
    // Only the tab widget is hidden: its controls exist, and are mapped and connected above like
    // the others.
    ui.tabLuminanceEffects->hide();
    vConnectRenderButtons();
}

// The region's four fields are left out because their own slots handle the edit. Adding a bound
// field to the page means adding it to this list as well, or its edits will not ask for a render.
void frmInsertPage::vWatchNumericEdits()
{
    // Every bound edit is a parameter edit: once its value is written, the current frame is
    // rendered again (when renders follow edits). Queued, so that the binding has written it.
    const QList<QLineEdit*> edits = {ui.dedtAntialiasing, ui.dedtBlackThreshold, ui.dedtWhiteThreshold,
        ui.dedtRedThreshold, ui.dedtGreenThreshold, ui.dedtBlueThreshold, ui.dedtBrightnessSmoothingLevel,
        ui.dedtColourSmoothingLevel, ui.dedtCornerDepth, ui.dedtCornerAxisZ, ui.dedtCornerTiltXY,
        ui.dedtEdgeEnhancement, ui.dedtFocusBlur, ui.dedtMotionBlur, ui.dedtErodeAlpha, ui.dedtIntensityAll,
        ui.dedtIntensityAlpha, ui.dedtOffsetTranslationX, ui.dedtOffsetTranslationY, ui.dedtOffsetRotationZ,
        ui.dedtOffsetScale, ui.dedtOffsetShearX, ui.dedtOffsetShearY, ui.dedtOffsetElationX, ui.dedtOffsetElationY,
        ui.dedtEdgeWidthLeft, ui.dedtEdgeWidthRight, ui.dedtEdgeWidthTop, ui.dedtEdgeWidthBottom,
        ui.iedtBrightnessDilation, ui.iedtColourDilation};
    // The list holds plain line edits because real and whole number fields are different classes,
    // each with its own valueChanged signal; the cast finds out which one to connect.
    for (QLineEdit* edit : edits) {
        if (auto* real = qobject_cast<CWKLineEditDouble*>(edit))
            connect(real, &CWKLineEditDouble::valueChanged, this, &frmInsertPage::sltReRenderCurrentFrame,
                Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
        else if (auto* whole = qobject_cast<CWKLineEditInt*>(edit))
            connect(whole, &CWKLineEditInt::valueChanged, this, &frmInsertPage::sltReRenderCurrentFrame,
                Qt::ConnectionType(Qt::UniqueConnection | Qt::QueuedConnection));
    }
}

// Each step may give null, and then no link is made. Because the connection is unique, going back
// to a project seen before does not make its frame changes arrive twice.
void frmInsertPage::onProjectChanged(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    if (TOLV_ProjectManager* manager = pGetProjectManager(project))
        if (TOLV_FrameManager* frames = manager->pGetFrameManager())
            connect(frames, &TOLV_FrameManager::currentFrameChanged, this, &frmInsertPage::onCurrentFrameChanged,
                Qt::UniqueConnection);
}

// The frame argument is ignored, since the widget state reads the current frame from the project.
// In any state but 2, or without a main window, the step is passed over.
void frmInsertPage::onCurrentFrameChanged(float)
{
    // A frame stepped to while idle shows that frame's values; a run's frames are shown when
    // it ends.
    if (g_pMainWindow && g_pMainWindow->iGetWidgetsState() == 2) {
        // Only the controls whose enabled state changed are repainted.
        const EnableChangesSettled settled(window());
        // The guard above is a local of this block and so covers the whole of this update.
        sltSetWidgetsState(2);
    }
}

// The signal carries the index of the tab that was chosen, so the page compares it with its own
// place in the tab widget and stays out of it when another page comes up.
void frmInsertPage::sltControlFormChanged(int index)
{
    if (!g_pMainWindow || !g_pMainWindow->pGetModuleTabWidget()
        || g_pMainWindow->pGetModuleTabWidget()->indexOf(this) != index)
        return;
    ViewOptionsManager* view = pGetViewOptionsManager();
    // Both options must be on for an early exit. With the surface on but the overlays off,
    // setShowSurface(true) is still called.
    if (view->showOverlays && view->showSurface)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltControlFormChanged");
        view->setShowSurface(true);
    });
}

// The view option counts levels from 1 and the combo from 0, so "Level 4" at index 3 is passed as
// 4. An emptied combo's index of -1 would be passed as 0, a level the list does not have.
void frmInsertPage::cboxMeshResolutionLevel_currentIndexChanged(int index)
{
    pGetViewOptionsManager()->setIntOption(index + 1);
}

// The local pointer owns the dialog and deletes it when the slot returns. The main window is its
// parent too, which does no harm, as a Qt child takes itself off its parent's list when deleted.
void frmInsertPage::btnExportOffsetTrackingData_clicked()
{
    auto dialog = std::make_unique<frmExportTrackingData>(g_pMainWindow);
    dialog->vExec(CW_OFFSET_TRACKING_DATA);
}

void frmInsertPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}

// ---- Keys.

CW_CLIP_ID frmInsertPage::eClipForKey(int key, CW_Instance project, CW_InsertParameterSet* p, bool& accepted)
{
    accepted = false;
    // The parameters can change over time, so the clips and switches below are read at the current
    // frame, and the same key may choose another clip on another frame.
    const float f = float(uiGetFrameNumber(project));
    switch (key) {
    case Qt::Key_F2:
        // F2 is left unaccepted when there is no background clip, whereas F3 is taken even when
        // the insert clip is 0.
        if (!p || p->pBackgroundClip->valueAt(f) == 0)
            return 0;
        accepted = true;
        return p->pBackgroundClip->valueAt(f);
    case Qt::Key_F3:
        accepted = true;
        return p ? p->pInsertClip->valueAt(f) : 0u;
    default:
        break;
    }
    // Without a layer there is nothing to choose from, but F5 is still taken; F6 and F7 are left
    // to others.
    if (!p) {
        accepted = key == Qt::Key_F5;
        return 0;
    }
    const bool insert = p->pInsertClip->valueAt(f) != 0;
    const bool filter = p->bAnyFillFilterAt(f);
    const bool effects = p->pLuminanceEffects->valueAt(f);
    const bool clips = p->pGenerateLuminanceClips->valueAt(f);
    // The luminance clips count only while the effects are on as well, so a build switch left set
    // does not bring them up by itself.
    const bool luminance = effects && clips;
    const bool filtered = p->pShadowsFromFilteredImages->valueAt(f);
    Murn::NumericParameter<unsigned int>* chosen = nullptr;
    // F5 takes the first result that applies: the output with an insert, then the filled clip, the
    // luminance clip and the filtered frames. F6 and F7 step down from there.
    if (key == Qt::Key_F5) {
        accepted = true;
        if (insert)
            chosen = p->pOutputClip;
        else if (filter)
            chosen = p->pFilledClip;
        else if (effects && clips)
            chosen = p->pLuminanceClip;
        else if (effects && filtered)
            chosen = p->pFilteredFramesClip;
    } else if (key == Qt::Key_F6) {
        // With an insert and a fill filter F5 gives the output and F6 the filled clip. With the
        // insert alone F6 gives the layer clip. With neither, F6 gives the highlight clip if
        // luminance clips are built, and otherwise nothing.
        if (insert)
            chosen = filter ? p->pFilledClip
                : luminance ? (filtered ? p->pFilteredFramesClip : p->pLuminanceClip)
                            : p->pLayerClip;
        else if (filter)
            chosen = !effects ? nullptr : clips ? p->pLuminanceClip : filtered ? p->pFilteredFramesClip : nullptr;
        else
            chosen = luminance ? p->pHighlightClip : nullptr;
    } else if (key == Qt::Key_F7 && luminance) {
        // With insert, filter and luminance clips all on, F5, F6 and F7 give output, filled and
        // luminance. With only luminance clips on and no filtered images, they give luminance,
        // highlight and shadow.
        if (insert)
            chosen = filter || filtered ? p->pLuminanceClip : p->pHighlightClip;
        else if (filter)
            chosen = filtered ? p->pFilteredFramesClip : p->pHighlightClip;
        else
            chosen = filtered ? p->pHighlightClip : p->pShadowClip;
    }
    const CW_CLIP_ID clip = chosen ? chosen->valueAt(f) : 0u;
    // F6 and F7 are taken only when they lead to a clip; F5 was accepted above whatever it found.
    if (key != Qt::Key_F5)
        accepted = clip != 0;
    return clip;
}

void frmInsertPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // The validity test comes first so that the engine is not asked about a project that is
        // not open. The answer holds back the clip keys only, further down.
        const bool allowed = bIsValidInstance(project) && bIsEventAllowed(project, kiIpgEventInsert);
        // Qt hands a key event over as accepted. Ignoring it first lets each path that returns
        // without accepting pass the key on to the parent widget.
        e->ignore();
        // Mapped keys come before the fixed ones below, so a mapping for an arrow or a function
        // key would hide its use here.
        if (bClickMappedKey(e))
            return;
        const int key = e->key();
        switch (key) {
        case Qt::Key_Up:
            btnNudgeUp_clicked();
            e->accept();
            return;
        case Qt::Key_Down:
            btnNudgeDown_clicked();
            e->accept();
            return;
        case Qt::Key_Left:
            btnNudgeLeft_clicked();
            e->accept();
            return;
        case Qt::Key_Right:
            btnNudgeRight_clicked();
            e->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace: {
            CW_AutoLock(&g_mtxEngine, "keyPressEvent");
            // Without a project nothing is deleted, yet the key is accepted below, so it does not
            // travel on to another widget.
            if (bIsValidInstance(project))
                vDeleteSelectedColourSample(project);
            e->accept();
            return;
        }
        case Qt::Key_F2:
        case Qt::Key_F3:
        case Qt::Key_F5:
        case Qt::Key_F6:
        case Qt::Key_F7:
            break;
        default:
            return;
        }
        // A refused clip key stays ignored and can still be used by the parent.
        if (!allowed)
            return;
        bool accepted = false;
        const CW_CLIP_ID clip = eClipForKey(key, project, pGetParameters(project), accepted);
        // Showing and accepting are separate: F5 on a layer without any result has clip 0 and is
        // accepted, so the viewer keeps its clip and the key ends here.
        if (clip != 0)
            vShowClipPlain(clip);
        if (accepted)
            e->accept();
    });
}

