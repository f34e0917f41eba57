/*
 * Runs the tracking page: it shows the selected layer's tracking parameters, writes the user's
 * changes back, and starts or undoes tracking from the current frame. The parameters are looked up
 * again through the current project and selection on each use, so no pointer to them is kept in
 * the page itself. A click goes to its parameter and then to a refresh of the main window, which
 * brings the widgets back in line with the stored values. A run goes from the collected inputs
 * through a planner, which decides the frames and the step, to a threaded job. Drawing the overlay
 * records which zoom windows are up, and that record is what the viewer gets when it asks.
 * Restoring has to come before the enable rules, because those read the widgets' checked states.
 */
#include "frmTrackPage.h"

#include "TrackingPageServices.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ChoiceTables.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "brandor/gl.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QKeyEvent>
#include <algorithm>

namespace {

// Ids for bIsEventAllowed. The track id gates most of the parameter controls, manual tracking and
// the zoom windows; the other three each gate their own button.
constexpr int kiEventTrack = 58;
constexpr int kiEventForwards = 61;
constexpr int kiEventBackwards = 62;
constexpr int kiEventSmooth = 143;

// Whether the track keyed the layer anywhere: a set key of its tracked flag.
bool bTpTrackedAnywhere(const Murn::NumericParameter<bool>* tracked)
{
    // A layer without parameters has no flag to ask, which counts as not tracked. Keys holding
    // false are passed over below, so a flag with keys but no true one also gives false.
    if (!tracked)
        return false;
    const auto keys = tracked->vecGetKeys();
    return std::any_of(keys.begin(), keys.end(), [](const auto& key) { return key.value; });
}

// Fields are tracked as whole frames unless the user asks for each field: a step then
// covers both fields of a frame.
unsigned int uiTpStep(const frmTrackPage::RunInputs& in, bool doubled)
{
    // A jump of 0 would never move the frame.
    const unsigned int jump = std::max(in.uiFrameJump, 1u);
    // A jump of 3 gives 3, or 6 when doubled; a jump of 0 is raised to 1 first and gives 1 or 2.
    return jump * (doubled ? 2u : 1u);
}

} // namespace

// setupUi creates the widgets that vInitialize maps, connects and fills, so the two calls cannot
// change places.
frmTrackPage::frmTrackPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

frmTrackPage::~frmTrackPage() = default;

// ---- Run plans.

frmTrackPage::RunPlan frmTrackPage::stctPlanForwards(const RunInputs& in)
{
    RunPlan plan;
    plan.bStart = true;
    // Signed on purpose: a clip of 0 frames gives -1, which lies before any frame, so the plan
    // ends with 0 frames. In unsigned arithmetic the same subtraction would wrap to a huge range.
    long long last = (long long)in.uiClipFrames - 1;
    // An out point at or before the current frame is not a range end.
    if (in.iOutPoint > (long long)in.uiFrame && in.iOutPoint < last)
        last = in.iOutPoint;
    plan.uiFrames = last > (long long)in.uiFrame ? unsigned(last - in.uiFrame) : 0u;
    // A doubled step needs two frames to cover, so with one frame left the step is not doubled.
    plan.uiStep = uiTpStep(in, in.bInterlaced && !in.bIndividualFields && plan.uiFrames > 1);
    return plan;
}

// The mirror of the forward plan. At frame 10 an in point of 4 gives 6 frames; an in point of 0 or
// below, or at or after the current frame, leaves frame 0 as the start and gives 10. At frame 0
// the plan has 0 frames but is still marked to start.
frmTrackPage::RunPlan frmTrackPage::stctPlanBackwards(const RunInputs& in)
{
    RunPlan plan;
    plan.bStart = true;
    const unsigned int first
        = in.iInPoint > 0 && in.iInPoint < (long long)in.uiFrame ? unsigned(in.iInPoint) : 0u;
    plan.uiFrames = in.uiFrame > first ? in.uiFrame - first : 0u;
    plan.uiStep = uiTpStep(in, in.bInterlaced && !in.bIndividualFields && plan.uiFrames > 1);
    return plan;
}

// Plans one step forward. Its length goes into both uiFrames and uiStep, so the job covers that
// one step and stops.
frmTrackPage::RunPlan frmTrackPage::stctPlanNext(const RunInputs& in)
{
    RunPlan plan;
    long long last = (long long)in.uiClipFrames - 1;
    // On the last frame, or with an empty clip, nothing can be tracked: the plan goes back without
    // bStart being set, and vStartTrackRun then leaves without starting a single step.
    if ((long long)in.uiFrame >= last)
        return plan;
    unsigned int step = uiTpStep(in, in.bInterlaced && !in.bIndividualFields);
    if (in.iOutPoint > (long long)in.uiFrame && in.iOutPoint < last)
        last = in.iOutPoint;
    // From frame 10 with the range ending at 11 there is no room for a step of 2, so one frame is
    // tracked. The cap below handles the other sizes: a jump of 5 with the range ending at 13
    // becomes 3. The end always lies after the current frame here, so the step stays at least 1.
    if (step == 2 && last < (long long)in.uiFrame + 2)
        step = 1;
    // Any larger step would leave the range too.
    step = unsigned(std::min<long long>(step, last - in.uiFrame));
    plan.bStart = true;
    plan.uiFrames = step;
    plan.uiStep = step;
    return plan;
}

// Plans one step back. At frame 0 there is no earlier frame, and the plan is returned without
// bStart being set.
frmTrackPage::RunPlan frmTrackPage::stctPlanPrevious(const RunInputs& in)
{
    RunPlan plan;
    if (in.uiFrame == 0)
        return plan;
    unsigned int step = uiTpStep(in, in.bInterlaced && !in.bIndividualFields);
    const unsigned int first
        = in.iInPoint > 0 && in.iInPoint < (long long)in.uiFrame ? unsigned(in.iInPoint) : 0u;
    // At frame 5 with an in point of 4, a step of 2 would pass the in point, so it becomes 1.
    if (step == 2 && in.uiFrame < first + 2)
        step = 1;
    // The start is either 0, with the current frame known to be above 0, or an in point below the
    // current frame. The unsigned difference is therefore at least 1 and cannot wrap.
    step = std::min(step, in.uiFrame - first);
    plan.bStart = true;
    plan.uiFrames = step;
    plan.uiStep = step;
    return plan;
}

// ---- Capabilities.

CW_MODULE frmTrackPage::eGetModule() const
{
    return CW_MODULE_TRACK;
}

bool frmTrackPage::bSupportsLayerDisplay()
{
    return true;
}

bool frmTrackPage::bSupportsPreview()
{
    return true;
}

bool frmTrackPage::bSupportsTrace()
{
    return true;
}

bool frmTrackPage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmTrackPage::bHasKeyframedParameters()
{
    return true;
}

bool frmTrackPage::bUseRenderCurrentFrame()
{
    return true;
}

bool frmTrackPage::bSupportsMesh()
{
    return false;
}

bool frmTrackPage::bWillHandleTransformationTools()
{
    return false;
}

QString frmTrackPage::qstrGetRenderCaption()
{
    return tr("Track");
}

// True where the selected layer is tracked by hand at the current frame. Unlike
// bManualTrackAtCurrentFrame it does not ask whether tracking is allowed at the moment, so the two
// can differ.
bool frmTrackPage::showInternalKeyframes()
{
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return false;
    CW_TrackingParameterSet* parameters = pGetParameters(project);
    return parameters && parameters->pManualTrack->valueAt(float(uiGetFrameNumber(project)));
}

// Looks up the selected layer's parameters. An invalid project gives null, so callers can test the
// result alone and need no separate check of the project.
CW_TrackingParameterSet* frmTrackPage::pGetParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetTrackingParameters(project, iGetCurrentSelectionID(project));
}

// The viewer tools get this as their manual flag on each press, move and release. It is false
// whenever the track event is not allowed, even if the parameter is set.
bool frmTrackPage::bManualTrackAtCurrentFrame(CW_Instance project)
{
    if (!bIsEventAllowed(project, kiEventTrack))
        return false;
    CW_TrackingParameterSet* parameters = pGetParameters(project);
    return parameters && parameters->pManualTrack->valueAt(float(uiGetFrameNumber(project)));
}

// ---- Initialisation and widget state.

void frmTrackPage::vInitialize()
{
    vMapKey(QStringLiteral("O"), QStringLiteral("Export Tracking Data"), ui.btnExportTrackingData);
    vMapKey(QStringLiteral("O"), QStringLiteral("Export Shape Data"), ui.btnExportShapeData);
    vMapKey(QStringLiteral("p"), QStringLiteral("Track R,G or B"), ui.rbtnAutoChannel);
    vMapKey(QStringLiteral("y"), QStringLiteral("Track Luminance"), ui.rbtnTrackLuminance);
    vMapKey(QStringLiteral("v"), QStringLiteral("Translational Motion Model"), ui.chkbxMotionModelTranslation);
    vMapKey(QStringLiteral("T"), QStringLiteral("Scale Motion Model"), ui.chkbxMotionModelScale);
    vMapKey(QStringLiteral("R"), QStringLiteral("Rotation Motion Model"), ui.chkbxMotionModelRotation);
    vMapKey(QStringLiteral("o"), QStringLiteral("Shear Motion Model"), ui.chkbxMotionModelShear);
    vMapKey(QStringLiteral("p"), QStringLiteral("Perspective Motion Model"), ui.chkbxMotionModelPerspective);
    vMapKey(QStringLiteral("b"), QStringLiteral("Small Motion"), ui.rbtnSmallMotion);
    vMapKey(QStringLiteral("m"), QStringLiteral("Large Motion"), ui.rbtnLargeMotion);
    vMapKey(QStringLiteral("m"), QStringLiteral("Manual Track"), ui.rbtnManualTrack);

    // clicked is raised by a user's click and not by setChecked. The restore can therefore set
    // these buttons and boxes without their slots writing the values back as new edits.
    connect(ui.rbtnAutoChannel, &QAbstractButton::clicked, this, &frmTrackPage::rbtnAutoChannel_clicked);
    connect(ui.rbtnTrackLuminance, &QAbstractButton::clicked, this, &frmTrackPage::rbtnTrackLuminance_clicked);
    connect(ui.chkbxMotionModelTranslation, &QAbstractButton::clicked, this,
        &frmTrackPage::chkbxMotionModelTranslation_clicked);
    connect(ui.chkbxMotionModelScale, &QAbstractButton::clicked, this, &frmTrackPage::chkbxMotionModelScale_clicked);
    connect(
        ui.chkbxMotionModelRotation, &QAbstractButton::clicked, this, &frmTrackPage::chkbxMotionModelRotation_clicked);
    connect(ui.chkbxMotionModelShear, &QAbstractButton::clicked, this, &frmTrackPage::chkbxMotionModelShear_clicked);
    connect(ui.chkbxMotionModelPerspective, &QAbstractButton::clicked, this,
        &frmTrackPage::chkbxMotionModelPerspective_clicked);
    connect(ui.rbtnSmallMotion, &QAbstractButton::clicked, this, &frmTrackPage::rbtnSmallMotion_clicked);
    connect(ui.rbtnLargeMotion, &QAbstractButton::clicked, this, &frmTrackPage::rbtnLargeMotion_clicked);
    connect(ui.rbtnManualTrack, &QAbstractButton::clicked, this, &frmTrackPage::rbtnManualTrack_clicked);
    // activated is raised when the user picks an entry, not when code changes the current one, so
    // showing the stored clip during a restore does not store it again.
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmTrackPage::iccboxInputClip_activated);
    connect(ui.chkbxTrackIndividualFields, &QAbstractButton::clicked, this,
        &frmTrackPage::chkbxTrackIndividualFields_clicked);
    connect(ui.btnImportTrackingData, &QAbstractButton::clicked, this, &frmTrackPage::btnImportTrackingData_clicked);
    connect(ui.btnExportTrackingData, &QAbstractButton::clicked, this, &frmTrackPage::btnExportTrackingData_clicked);
    connect(ui.btnExportShapeData, &QAbstractButton::clicked, this, &frmTrackPage::btnExportShapeData_clicked);
    connect(
        ui.btnSmoothSelectedFrames, &QAbstractButton::clicked, this, &frmTrackPage::btnSmoothSelectedFrames_clicked);
    connect(ui.chkbxMaxMotionHorizontalAuto, &QAbstractButton::clicked, this,
        &frmTrackPage::chkbxMaxMotionHorizontalAuto_clicked);
    connect(ui.chkbxMaxMotionVerticalAuto, &QAbstractButton::clicked, this,
        &frmTrackPage::chkbxMaxMotionVerticalAuto_clicked);
    connect(ui.iedtFrameJump, &CWKLineEditInt::valueChanged, this, &frmTrackPage::iedtFrameJump_changed);
    // toggled, unlike clicked, is also raised by setChecked. A restore that changes an Auto box
    // therefore enables or disables the matching edit as well, which sltSetWidgetsState has to
    // allow for in its order of steps.
    connect(ui.chkbxMaxMotionHorizontalAuto, &QAbstractButton::toggled, ui.iedtMaxHorizontalMotion,
        &QWidget::setDisabled);
    connect(ui.chkbxMaxMotionVerticalAuto, &QAbstractButton::toggled, ui.iedtMaxVerticalMotion, &QWidget::setDisabled);
    vConnectWarpedOverlayBox(ui.chkbxViewWarpedReference);

    ui.iedtMaxHorizontalMotion->vSetRange(0, 500);
    ui.iedtMaxVerticalMotion->vSetRange(0, 500);
    ui.iedtMaxRotationAngle->vSetRange(0, 50);
    ui.iedtMaxZoomPercentage->vSetRange(0, 100);
    ui.iedtMinTrackingPoints->vSetRange(1, 100);
    ui.dedtSmoothingLevel->vSetRange(0.0, 100.0, 2);

    // One highlight per parameter: the boxes of the motion model, the motion sizes and the
    // channel choice each show one parameter.
    for (Murn::CWKParameterWidgetCommon* box :
        std::initializer_list<Murn::CWKParameterWidgetCommon*> {ui.chkbxMotionModelTranslation,
            ui.chkbxMotionModelScale, ui.chkbxMotionModelRotation, ui.chkbxMotionModelShear,
            ui.chkbxMotionModelPerspective})
        ui.groupMotionModel->vAddLinkedWidget(box);
    for (Murn::CWKParameterWidgetCommon* button : std::initializer_list<Murn::CWKParameterWidgetCommon*> {
             ui.rbtnSmallMotion, ui.rbtnLargeMotion, ui.rbtnManualTrack})
        ui.groupMotionSize->vAddLinkedWidget(button);
    for (Murn::CWKParameterWidgetCommon* button :
        std::initializer_list<Murn::CWKParameterWidgetCommon*> {ui.rbtnAutoChannel, ui.rbtnTrackLuminance})
        ui.groupColourChannel->vAddLinkedWidget(button);
    CWKParameterWidgetHooks* hooks = &stctGetParameterWidgetHooks();
    for (Murn::CWKParameterWidgetCommon* widget : std::initializer_list<Murn::CWKParameterWidgetCommon*> {
             ui.groupMotionModel, ui.chkbxMotionModelTranslation, ui.chkbxMotionModelScale,
             ui.chkbxMotionModelRotation, ui.chkbxMotionModelShear, ui.chkbxMotionModelPerspective})
        widget->vSetHooks(hooks);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    std::fill(std::begin(m_abZoomWindows), std::end(m_abZoomWindows), false);
    m_bRestoring = false;
    vConnectRenderButtons();

    // The smoothing group stays: its button smooths the trace points selected in the viewer.
    ui.iedtFrameJump->hide();
    ui.lblFrameJump->hide();
}

// Brings the whole page in line with a state. It restores the values where that applies, disables
// the controls and then enables what the state permits, so a branch that leaves early leaves its
// remaining controls disabled. It does nothing while another tab is current. A return inside the
// reported call leaves the lambda and not the slot.
void frmTrackPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    if (qstrGetCurrentTabText() != QLatin1String("Track"))
        return;
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        // The restore has to run before the controls are disabled. Unchecking an Auto box raises
        // toggled, which enables its edit; done later, that could leave a search-size edit enabled
        // although Large Motion is not chosen. The Large Motion test further down also needs the
        // restored button.
        if (valid && state == 2 && bIsEventAllowed(project, kiEventTrack))
            sltRestoreParameters(project);

        ui.btnImportTrackingData->hide();
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnImportTrackingData, ui.chkbxTrackIndividualFields,
                 ui.iedtFrameJump, ui.btnExportTrackingData, ui.btnExportShapeData, ui.rbtnLargeMotion,
                 ui.rbtnSmallMotion, ui.rbtnManualTrack, ui.chkbxMaxMotionHorizontalAuto, ui.chkbxMaxMotionVerticalAuto,
                 ui.dedtSmoothingLevel, ui.iedtMinTrackingPoints, ui.iedtMaxRotationAngle, ui.iedtMaxZoomPercentage,
                 ui.iedtMaxHorizontalMotion, ui.iedtMaxVerticalMotion, ui.rbtnAutoChannel, ui.rbtnTrackLuminance,
                 ui.btnSmoothSelectedFrames, ui.iccboxInputClip, ui.chkbxViewWarpedReference})
            widget->setEnabled(false);
        vShowWarpedOverlayOption(ui.chkbxViewWarpedReference);
        vDisableRenderControls();

        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        // State 2 is the one in which the page can be edited, and state 3 shows the controls of a
        // run. State 4 keeps everything disabled, and the remaining states clear the page.
        switch (state) {
        case 2: {
            if (!valid)
                return;
            // No run tracks the current frame alone, so Track Current Frame never has work.
            if (g_pMainWindow)
                g_pMainWindow->actRenderThis->setEnabled(false);
            CW_TrackingParameterSet* parameters = pGetParameters(project);
            // Released before the check for parameters, so that a layer without any leaves no
            // updater behind that still ties an edit to the parameters shown earlier.
            vReleaseUpdaters();
            if (parameters) {
                m_pHorizontalUpdater
                    = makeMurnUpdater<unsigned int>(ui.iedtMaxHorizontalMotion, parameters->pHorizontalSearchSize, false);
                m_pVerticalUpdater
                    = makeMurnUpdater<unsigned int>(ui.iedtMaxVerticalMotion, parameters->pVerticalSearchSize, false);
                m_pSmoothingUpdater = makeMurnUpdater<float>(ui.dedtSmoothingLevel, parameters->pSmoothingLevel, false);
                m_pMinPointsUpdater
                    = makeMurnUpdater<double>(ui.iedtMinTrackingPoints, parameters->pMinTrackingPoints, false);
                m_pRotationUpdater = makeMurnUpdater<double>(ui.iedtMaxRotationAngle, parameters->pMaxRotation, false);
                m_pZoomUpdater = makeMurnUpdater<double>(ui.iedtMaxZoomPercentage, parameters->pMaxZoom, false);
            }
            if (g_pMainWindow && g_pMainWindow->sldrFrameNumber)
                g_pMainWindow->sldrFrameNumber->update();
            if (bIsEventAllowed(project, kiEventBackwards))
                vEnableRenderBackwards(true);
            if (bIsEventAllowed(project, kiEventForwards))
                vEnableRenderForwards(true);
            if (bIsEventAllowed(project, kiEventTrack)) {
                for (QWidget* widget : std::initializer_list<QWidget*> {ui.rbtnLargeMotion, ui.rbtnSmallMotion,
                         ui.rbtnManualTrack, ui.btnImportTrackingData, ui.chkbxViewWarpedReference})
                    widget->setEnabled(true);
                const float frame = float(uiGetFrameNumber(project));
                CW_LayerParameterSet* layer = pGetLayerParameters(project, iGetCurrentSelectionID(project));
                Murn::NumericParameter<bool>* tracked = layer ? layer->pGetTrackedFlag() : nullptr;
                // Export asks for the flag's value at this frame. Undoing the current frame also
                // asks for a key exactly here, because the value at a frame without a key can come
                // from a key elsewhere. Undo All needs one true key on any frame.
                ui.btnExportTrackingData->setEnabled(tracked && tracked->valueAt(frame));
                if (g_pMainWindow) {
                    g_pMainWindow->actUndoRenderThis->setEnabled(
                        tracked && tracked->bHasKeyAt(frame) && tracked->valueAt(frame));
                    g_pMainWindow->actUndoRenderAll->setEnabled(bTpTrackedAnywhere(tracked));
                }
                ui.btnExportShapeData->setEnabled(true);
                ui.rbtnAutoChannel->setEnabled(true);
                ui.rbtnTrackLuminance->setEnabled(true);
                ui.btnSmoothSelectedFrames->setEnabled(bIsEventAllowed(project, kiEventSmooth));
                // The search limits belong to Large Motion, so with Small Motion or Manual Track
                // they stay disabled. An edit whose Auto box is checked stays disabled too.
                if (ui.rbtnLargeMotion->isChecked()) {
                    ui.iedtMaxRotationAngle->setEnabled(true);
                    ui.iedtMaxZoomPercentage->setEnabled(true);
                    ui.iedtMaxHorizontalMotion->setEnabled(!ui.chkbxMaxMotionHorizontalAuto->isChecked());
                    ui.iedtMaxVerticalMotion->setEnabled(!ui.chkbxMaxMotionVerticalAuto->isChecked());
                    ui.chkbxMaxMotionHorizontalAuto->setEnabled(true);
                    ui.chkbxMaxMotionVerticalAuto->setEnabled(true);
                }
                ui.dedtSmoothingLevel->setEnabled(true);
                ui.iedtMinTrackingPoints->setEnabled(true);
                // Without parameters there is no input clip to choose. This return also leaves the
                // field option and the frame jump disabled.
                if (!parameters)
                    return;
                ui.iccboxInputClip->setEnabled(true);
            }
            // Tracking each field on its own makes sense for interlaced material alone. Clip 1 is
            // asked, the same clip stctPrepareRun takes the run's field setting from.
            ui.chkbxTrackIndividualFields->setEnabled(bTrackingClipInterlaced(pcstctGetBaseClipInfo(project, 1)));
            ui.iedtFrameJump->setEnabled(true);
            break;
        }
        case 3:
            vShowRunControls();
            break;
        case 4:
            break;
        default:
            // The edits must not write into the parameters of a project that is gone.
            vReleaseUpdaters();
            ui.chkbxTrackIndividualFields->setChecked(false);
            ui.iedtFrameJump->setEnabled(false);
            for (QLineEdit* edit : std::initializer_list<QLineEdit*> {ui.iedtMaxHorizontalMotion,
                     ui.iedtMaxVerticalMotion, ui.dedtSmoothingLevel, ui.iedtMinTrackingPoints,
                     ui.iedtMaxRotationAngle, ui.iedtMaxZoomPercentage})
                edit->clear();
            // Checking the two Auto boxes raises toggled where they were unchecked, and that
            // disables their edits, in agreement with the cleared page. The motion model slots
            // listen to clicked and stay quiet.
            for (QAbstractButton* box : std::initializer_list<QAbstractButton*> {ui.chkbxMaxMotionHorizontalAuto,
                     ui.chkbxMaxMotionVerticalAuto, ui.chkbxMotionModelTranslation, ui.chkbxMotionModelScale,
                     ui.chkbxMotionModelRotation, ui.chkbxMotionModelShear, ui.chkbxMotionModelPerspective})
                box->setChecked(true);
            break;
        }
    });
}

void frmTrackPage::vReleaseUpdaters()
{
    for (std::shared_ptr<MurnUpdater>* updater : {&m_pHorizontalUpdater, &m_pVerticalUpdater, &m_pSmoothingUpdater,
             &m_pMinPointsUpdater, &m_pRotationUpdater, &m_pZoomUpdater})
        updater->reset();
}

// Points the widgets at the layer's parameters. Layer 0, or a layer that has none, gives each of
// them a null parameter instead, which is how sltUnbindParameters lets go of them.
void frmTrackPage::vBindParameters(CW_Instance project, int layer)
{
    CW_TrackingParameterSet* p = layer != 0 ? pGetTrackingParameters(project, layer) : nullptr;
    // The arguments below test p themselves, since they are evaluated before this lambda runs and
    // would otherwise read members through a null pointer.
    auto bind = [p](Murn::CWKParameterWidgetCommon* widget, Murn::ParameterWithoutType* parameter) {
        widget->vSetParameter(p ? parameter : nullptr);
    };
    bind(ui.iedtMaxHorizontalMotion, p ? p->pHorizontalSearchSize : nullptr);
    bind(ui.iedtMaxVerticalMotion, p ? p->pVerticalSearchSize : nullptr);
    bind(ui.chkbxMaxMotionHorizontalAuto, p ? p->pAutoHorizontalSearch : nullptr);
    bind(ui.chkbxMaxMotionVerticalAuto, p ? p->pAutoVerticalSearch : nullptr);
    bind(ui.iedtMaxRotationAngle, p ? p->pMaxRotation : nullptr);
    bind(ui.iedtMaxZoomPercentage, p ? p->pMaxZoom : nullptr);
    bind(ui.iccboxInputClip, p ? p->pInputClip : nullptr);
    bind(ui.iedtMinTrackingPoints, p ? p->pMinTrackingPoints : nullptr);
    for (Murn::CWKParameterWidgetCommon* widget : std::initializer_list<Murn::CWKParameterWidgetCommon*> {
             ui.groupColourChannel, ui.rbtnAutoChannel, ui.rbtnTrackLuminance})
        bind(widget, p ? p->pAutoChannel : nullptr);
    for (Murn::CWKParameterWidgetCommon* widget :
        std::initializer_list<Murn::CWKParameterWidgetCommon*> {ui.groupMotionModel, ui.chkbxMotionModelTranslation,
            ui.chkbxMotionModelScale, ui.chkbxMotionModelRotation, ui.chkbxMotionModelShear,
            ui.chkbxMotionModelPerspective})
        bind(widget, p ? p->pMotionModel : nullptr);
    // Small and Large Motion are the two values of one parameter, while Manual Track has its own.
    // The group follows the first of these, so its highlight does not stand for the manual flag.
    for (Murn::CWKParameterWidgetCommon* widget : std::initializer_list<Murn::CWKParameterWidgetCommon*> {
             ui.groupMotionSize, ui.rbtnSmallMotion, ui.rbtnLargeMotion})
        bind(widget, p ? p->pLargeMotion : nullptr);
    bind(ui.rbtnManualTrack, p ? p->pManualTrack : nullptr);
}

// Lets go of the parameters by binding layer 0. If the project is invalid or the selected layer
// has no parameters, it returns before touching the widgets.
void frmTrackPage::sltUnbindParameters()
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!pGetParameters(project))
        return;
    vBindParameters(project, 0);
}

// Shows the values the selected layer has at the current frame. Binding comes first, so that a
// layer without parameters still gets its widgets unbound before the return. The field option and
// the frame jump are read from the project and not from the layer.
void frmTrackPage::sltRestoreParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const int layer = iGetCurrentSelectionID(project);
    vBindParameters(project, layer);
    CW_TrackingParameterSet* p = pGetTrackingParameters(project, layer);
    if (!p)
        return;
    const float f = float(uiGetFrameNumber(project));

    ui.chkbxTrackIndividualFields->setChecked(bGetTrackIndividualFields(project));
    ui.iedtFrameJump->setText(QString::number(getTrackFrameJump(project)));

    // The manual flag wins over the motion size: with both set, Manual Track is shown. With
    // neither set it is Small Motion, the same pairing vResetMotionSize writes.
    if (p->pManualTrack->valueAt(f))
        ui.rbtnManualTrack->setChecked(true);
    else if (p->pLargeMotion->valueAt(f))
        ui.rbtnLargeMotion->setChecked(true);
    else
        ui.rbtnSmallMotion->setChecked(true);

    ui.iedtMaxHorizontalMotion->setText(QString::number(p->pHorizontalSearchSize->valueAt(f)));
    ui.iedtMaxVerticalMotion->setText(QString::number(p->pVerticalSearchSize->valueAt(f)));
    ui.iedtMaxRotationAngle->setText(QString::number(p->pMaxRotation->valueAt(f), 'g', 6));
    ui.iedtMaxZoomPercentage->setText(QString::number(p->pMaxZoom->valueAt(f), 'g', 6));
    ui.dedtSmoothingLevel->setText(QString::number(p->pSmoothingLevel->valueAt(f), 'g', 6));
    // The parameter is a double but is shown as a whole number, cut and not rounded: 12.7 appears
    // as 12.
    ui.iedtMinTrackingPoints->setText(QString::number(int(p->pMinTrackingPoints->valueAt(f))));
    ui.chkbxMaxMotionHorizontalAuto->setChecked(p->pAutoHorizontalSearch->valueAt(f));
    ui.chkbxMaxMotionVerticalAuto->setChecked(p->pAutoVerticalSearch->valueAt(f));

    // While this flag is set vApplyMotionModelRule returns at once, so a box changed from here
    // cannot write a model of its own. Without it, boxes set one after another could each be taken
    // for a user's choice. It has to be cleared again before the slot ends, or later clicks would
    // be ignored.
    m_bRestoring = true;
    // The boxes show the model as nested sets; any other value shows all five.
    const std::vector<bool> boxes = vecMotionModelBoxesChecked(
        {kScaleBox, kRotationBox, kShearBox, kPerspectiveBox}, p->pMotionModel->valueAt(f));
    // Translation is part of every model, so its box is checked whatever the value is, and the
    // helper is asked about the other four alone.
    ui.chkbxMotionModelTranslation->setChecked(true);
    ui.chkbxMotionModelScale->setChecked(boxes[0]);
    ui.chkbxMotionModelRotation->setChecked(boxes[1]);
    ui.chkbxMotionModelShear->setChecked(boxes[2]);
    ui.chkbxMotionModelPerspective->setChecked(boxes[3]);
    m_bRestoring = false;

    if (p->pAutoChannel->valueAt(f))
        ui.rbtnAutoChannel->setChecked(true);
    else
        ui.rbtnTrackLuminance->setChecked(true);

    const unsigned int clip = p->pInputClip->valueAt(f);
    // The input clip may have left the project since it was chosen. Clip 1 is then written at this
    // frame, so the restore can change a parameter here. The value is read again below, which
    // makes the list show the repaired clip.
    if (!bIsClipRegistered(project, clip))
        p->pInputClip->setValueAt(1u, f);
    // The list is filled before its current entry is set, because the clip has to be in the list
    // to be selected.
    ui.iccboxInputClip->vConfigure(0, false, false, false, false, false, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pInputClip->valueAt(f)));
}

// Empty, although vStartTrackRun calls it before a run: the slots of this page write their
// parameters at the moment of the click, so nothing waits here to be stored.
void frmTrackPage::sltStoreParameters()
{
}

void frmTrackPage::sltStoreGlobalParameters()
{
}

void frmTrackPage::sltResetParameters()
{
}

void frmTrackPage::sltReRenderCurrentFrame()
{
}

// Reports the windows drawn by the last overlay pass. The flags are cleared at initialisation and
// before each new decision in sltRenderOverlay, and are set in vDrawZoomWindows.
void frmTrackPage::sltZoomWindowsActive(CW_Instance, bool& first, bool& second, bool& third)
{
    first = m_abZoomWindows[0];
    second = m_abZoomWindows[1];
    third = m_abZoomWindows[2];
}

// ---- Keys.

bool frmTrackPage::bConsultKeyMap(Qt::KeyboardModifiers modifiers) const
{
    return !(modifiers & (Qt::ControlModifier | Qt::AltModifier));
}

// Mapped keys go first, and F2 is looked at when none of them took the event. Any other key is
// left as it came.
void frmTrackPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] {
        if (bClickMappedKey(e))
            return;
        if (e->key() == Qt::Key_F2) {
            CW_AutoLock(&g_mtxEngine, "keyPressEvent");
            vShowFirstClipPlain();
            e->accept();
        }
    });
}

// ---- Runs.

frmTrackPage::RunInputs frmTrackPage::stctPrepareRun(CW_Instance project)
{
    RunInputs in;
    in.uiFrame = uiGetFrameNumber(project);
    if (CW_TrackingParameterSet* parameters = pGetParameters(project))
        pGetViewOptionsManager()->setClipToDisplay(parameters->pInputClip->valueAt(float(in.uiFrame)), true);
    vSetHideOverlays(project, false);
    // The length and the interlacing come from clip 1, even where the layer tracks another clip.
    // Without clip information the count is 0, which the planners read as no frames ahead.
    const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, 1);
    in.uiClipFrames = clip ? clip->uiCount : 0u;
    in.bInterlaced = bTrackingClipInterlaced(clip);
    in.bIndividualFields = bGetTrackIndividualFields(project);
    in.uiFrameJump = getTrackFrameJump(project);
    // Without the main window's slider the in and out points keep the values RunInputs starts
    // with.
    if (g_pMainWindow && g_pMainWindow->sldrFrameNumber) {
        in.iInPoint = g_pMainWindow->sldrFrameNumber->primaryStart();
        in.iOutPoint = g_pMainWindow->sldrFrameNumber->primaryEnd();
    }
    return in;
}

// The shared path of the four run buttons. The planner and the step function have to go in the
// same direction, as the planner supplies the distance and the step function does the moving.
// wholeRun separates a run through the range from a single step.
void frmTrackPage::vStartTrackRun(
    const char* tag, RunPlan (*planner)(const RunInputs&), CW_BOOL (*step)(CW_Instance), int frameEvent, bool wholeRun)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const RunPlan plan = planner(stctPrepareRun(project));
        // The check concerns single steps. A run through the range goes on even with 0 frames, as
        // its planners set bStart in every case.
        if (!wholeRun && !plan.bStart)
            return;
        // A run through the range makes room in the caches first; a single step ends with
        // its own frame-step event.
        if (wholeRun) {
            bClearOutMemoryBuffersAroundCurrentFrame(project);
            bSetCacheStrategyRecycle(project, true);
        }
        // The layer is brought to the current frame before the job starts, because each step
        // tracks onward from there.
        bUpdateLayerFrameToCurrentFrame(project);
        sltStoreParameters();
        if (wholeRun)
            vBRD_GLResizeCacheSlots(5);
        // A single step passes the same event number twice, once directly and once inside the
        // custom event, while a whole run passes null for the latter. The distance and the step
        // come straight from the plan.
        bExecuteThreaded(true, true, step, frameEvent, nullptr, wholeRun ? nullptr : new CWKCustomEvent(frameEvent, 0),
            plan.uiFrames, nullptr, nullptr, false, true, plan.uiStep, true);
    });
}

void frmTrackPage::btnRenderForwards_clicked()
{
    vStartTrackRun("btnRenderForwards_clicked", &stctPlanForwards, &bTrackSelectionToNextFrame, 2001, true);
}

void frmTrackPage::btnRenderBackwards_clicked()
{
    vStartTrackRun("btnRenderBackwards_clicked", &stctPlanBackwards, &bTrackSelectionToPreviousFrame, 2002, true);
}

void frmTrackPage::btnRenderNext_clicked()
{
    vStartTrackRun("btnRenderNext_clicked", &stctPlanNext, &bTrackSelectionToNextFrame, 2001, false);
}

void frmTrackPage::btnRenderPrevious_clicked()
{
    vStartTrackRun("btnRenderPrevious_clicked", &stctPlanPrevious, &bTrackSelectionToPreviousFrame, 2002, false);
}

// Takes back the track of the selected layer, on the current frame or from 0 to the frame count of
// clip 1. Without clip information that range is 0 to 0. The result is carried out of the reported
// call, so the window is refreshed afterwards and not at all when nothing was undone.
void frmTrackPage::vUndoTrack(const char* tag, bool allFrames)
{
    bool changed = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!pGetParameters(project))
            return;
        const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, 1);
        changed = allFrames ? bUndoTrackSelectionInRange(project, 0, clip ? clip->uiCount : 0u)
                            : bUndoTrackSelectionCurrentFrame(project);
    });
    if (changed && g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

void frmTrackPage::btnUndoRenderThis_clicked()
{
    vUndoTrack("btnUndoRenderThis_clicked", false);
}

void frmTrackPage::btnUndoRenderAll_clicked()
{
    vUndoTrack("btnUndoRenderAll_clicked", true);
}

void frmTrackPage::btnSmoothSelectedFrames_clicked()
{
    vSmoothSelectedFramesFromPage(this);
}

// ---- Viewer input and overlay.

void frmTrackPage::mousePress(
    float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems)
{
    vWithTrackingProject(this, "mousePress", [&](CW_Instance project) {
        const int layer = iGetCurrentSelectionID(project);
        vPressTrackingTool(
            project, x, y, flags, redraw, showMenu, menuItems, {bManualTrackAtCurrentFrame(project), false, false});
        vPressTraceSelection(project, CW_MODULE_TRACK, x, y, flags, layer, false);
    });
}

void frmTrackPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    // The position is kept even when there is no project to work on, since the zoom windows read
    // it at the next drawing. A redraw is asked for on each move, so that a window following the
    // pointer keeps up.
    lastPointerX = x;
    lastPointerY = y;
    redraw = true;
    vWithTrackingProject(this, "mouseMove", [&](CW_Instance project) {
        bMoveTraceSelection(project, x, y);
        cursor = eMoveTrackingTool(project, x, y, flags, {bManualTrackAtCurrentFrame(project), false, false});
    });
}

void frmTrackPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw)
{
    vWithTrackingProject(this, "mouseRelease", [&](CW_Instance project) {
        vReleaseTrackingTool(project, x, y, flags, {bManualTrackAtCurrentFrame(project), false, false});
        // The release has to stand on the left of the ||. The other way round, a redraw already
        // asked for by the tool would skip the call and leave the trace selection unfinished.
        redraw = bReleaseTraceSelection(project, x, y) || redraw;
    });
}

// Draws the layers, tools and trace over the picture, then the zoom windows where they apply. The
// reference point is settled before anything is drawn, so that the tool position read after it
// belongs to the point now selected.
void frmTrackPage::sltRenderOverlay(bool)
{
    vWithTrackingProject(this, "sltRenderOverlay", [&](CW_Instance project) {
        ViewOptionsManager* view = pGetViewOptionsManager();
        const unsigned int frame = uiGetFrameNumber(project);
        CW_TrackingParameterSet* parameters = pGetParameters(project);
        const bool trackAllowed = bIsEventAllowed(project, kiEventTrack);
        const bool manual = trackAllowed && parameters && parameters->pManualTrack->valueAt(float(frame));

        const int corner = getCurrentReferencePointID(project);
        const int offset = getCurrentReferencePointOffsetID(project);
        if (corner >= 0 && offset >= 0) {
            const int master = getCurrentReferencePointFrame(project);
            const int active = getActiveReferencePoint(project, frame, corner);
            // The selected reference point may come from another frame while this frame has a
            // different active one. With offset 1 set on frame 10 and offset 3 active on the shown
            // frame 20, the selection moves to 3. A negative id from any of the lookups leaves it
            // alone.
            if (master != int(frame) && active >= 0 && active != offset)
                setCurrentReferencePoint(project, corner, active, -1);
        }

        float toolX = 0.0f;
        float toolY = 0.0f;
        const bool hasTool = bGetToolPosition(project, toolX, toolY);
        const unsigned int reference = uiGetCurrentSelectionFrameNumber(project);
        // unsigned(-1) means that the selection has no frame of its own. That, or a reference
        // equal to the shown frame, counts as no separate reference.
        const bool separateReference = reference != unsigned(-1) && reference != frame;

        vDrawTrackingReference(project, separateReference, reference);

        std::string error;
        const CW_Color background = stctViewerBackground();
        // With the trace switched off in the view a length of 0 is passed, whatever the
        // preferences say.
        const int trace = view->showTrace ? frmViewerPreferences::iGetViewerTrace() : 0;
        vShowTrackingDrawError(project,
            bRenderSelections(project, CW_MODULE_TRACK, false, view->colourise, view->colouriseOpacity, background,
                error, hasTool, toolX, toolY, 0.0f, view->bShowLayers(), view->bShowAllLayers(),
                view->showOverlays && view->showLayers && view->showSplines, view->bShowTangents(),
                view->bShowAllTangents(), view->bShowLayerExtras(), false, view->bShowSurface(), false, false, false,
                view->bShowGrid(), frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(),
                false, false, false, true, true, unsigned(-1), false, trace, manual, false, false, false, false),
            error);

        // Windows not drawn this time are not reported as shown.
        std::fill(std::begin(m_abZoomWindows), std::end(m_abZoomWindows), false);
        if (bGetHideOverlays(project) || !trackAllowed || !bCurrentLayerVisible(project) || !parameters)
            return;
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        const CW_CLIP_ID input = parameters->pInputClip->valueAt(float(frame));
        // The windows show the clip being tracked, so they are left out while the viewer displays
        // another one. Base clips are compared, so clips that share a base count as the same
        // picture.
        if (eGetBaseClipID(project, input) != eGetBaseClipID(project, shown))
            return;
        if (view->showZoomWindows && hasTool)
            vDrawZoomWindows(project, separateReference, reference, hasTool, toolX, toolY);
    });
}

// Chooses up to three windows from what surrounds the current frame. A separate reference takes
// precedence, then a selected control point, and after these the keyframes before and after the
// frame.
void frmTrackPage::vDrawZoomWindows(
    CW_Instance project, bool separateReference, unsigned int reference, bool, float toolX, float toolY)
{
    const unsigned int frame = uiGetFrameNumber(project);
    // A window is flagged when its drawing succeeded. One that could not be drawn keeps the false
    // set by sltRenderOverlay and is not reported as shown.
    auto draw = [&](int window, unsigned int at, float x, float y, const QString& caption, bool atMouse) {
        if (bDrawTrackingZoomWindow(project, window, at, x, y, caption, atMouse, lastPointerX, lastPointerY))
            m_abZoomWindows[window] = true;
    };

    if (separateReference) {
        draw(0, reference, toolX, toolY, qstrOtherFrameCaption(project, reference), false);
        // Copies, because the lookup changes the position it is given. If it finds no matching
        // position on the current frame, the reference window stands alone.
        float x = toolX;
        float y = toolY;
        if (bGetCorrespondingToolPosition(project, frame, x, y, 0))
            draw(1, frame, x, y, QStringLiteral("Current Frame"), false);
        return;
    }
    // A selected point's windows follow the point through its shape keys.
    if (bGetControlPointSelected(project)) {
        vRenderKeyframeMarkers(project, eGetClipIDToDisplay(project), frame, toolX, toolY, m_abZoomWindows[0],
            m_abZoomWindows[1], m_abZoomWindows[2]);
        return;
    }
    // -1 stands for no keyframe on that side. A keyframe on which the tool has no matching
    // position is set back to -1 as well, so the choice below needs to look at nothing else.
    int previous = -1;
    int next = -1;
    getInternalPreviousAndNextKeyframes(project, CW_MODULE_TRACK, previous, next);
    float previousX = toolX;
    float previousY = toolY;
    float nextX = toolX;
    float nextY = toolY;
    if (previous >= 0 && !bGetCorrespondingToolPosition(project, unsigned(previous), previousX, previousY, 0))
        previous = -1;
    if (next >= 0 && !bGetCorrespondingToolPosition(project, unsigned(next), nextX, nextY, 0))
        next = -1;
    // With keyframes at 10 and 30 and the current frame at 20, windows 0, 1 and 2 show 10, 20 and
    // 30. With the one at 30 alone, window 0 shows 20 and window 1 shows 30. With neither, a
    // single window without caption is drawn in the mode that uses the pointer's position.
    if (previous < 0 && next < 0) {
        draw(0, frame, toolX, toolY, QString(), true);
    } else if (previous < 0) {
        draw(0, frame, toolX, toolY, QStringLiteral("Current Frame"), false);
        draw(1, unsigned(next), nextX, nextY, QString(), false);
    } else {
        draw(0, unsigned(previous), previousX, previousY, QStringLiteral("Prev. Keyframe"), false);
        draw(1, frame, toolX, toolY, QString(), false);
        if (next >= 0)
            draw(2, unsigned(next), nextX, nextY, QStringLiteral("Next Keyframe"), false);
    }
}

// ---- Parameter edits: not yet; import and export.

void frmTrackPage::iccboxInputClip_activated(int)
{
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "iccboxInputClip_activated");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_TrackingParameterSet* parameters = pGetParameters(project);
        const int clip = ui.iccboxInputClip->eGetCurrentClipID();
        if (parameters && clip > 0)
            parameters->pInputClip->setValueAt(unsigned(clip), float(uiGetFrameNumber(project)));
    });
}

// Writes to the project and not to a layer, so the choice holds whichever layer is selected, and
// no tracking parameters are needed.
void frmTrackPage::chkbxTrackIndividualFields_clicked()
{
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "chkbxTrackIndividualFields_clicked");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (bIsValidInstance(project))
            vSetTrackIndividualFields(project, ui.chkbxTrackIndividualFields->isChecked());
    });
}

void frmTrackPage::iedtFrameJump_changed()
{
    bCallReported(this, [this] {
        CW_AutoLock(&g_mtxEngine, "iedtFrameJump_changed");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        bool number = false;
        // Blanks around the number are accepted: " 3 " is read as 3. An empty field, 0 and 2.5 are
        // all passed over, and the project keeps the jump it had.
        const unsigned int jump = ui.iedtFrameJump->text().trimmed().toUInt(&number, 10);
        // A jump of 0 would never move a run on: anything but a whole number from 1 is ignored.
        if (number && jump >= 1 && bIsValidInstance(project))
            setTrackFrameJump(project, jump);
    });
}

void frmTrackPage::rbtnLargeMotion_clicked()
{
    vResetMotionSize("rbtnLargeMotion_clicked", true, false);
}

void frmTrackPage::rbtnSmallMotion_clicked()
{
    vResetMotionSize("rbtnSmallMotion_clicked", false, false);
}

void frmTrackPage::rbtnManualTrack_clicked()
{
    vResetMotionSize("rbtnManualTrack_clicked", false, true);
}

void frmTrackPage::rbtnAutoChannel_clicked()
{
    // This button and the luminance one write the two values of the same parameter.
    vSetBoolParameter(&CW_TrackingParameterSet::pAutoChannel, true);
}

void frmTrackPage::rbtnTrackLuminance_clicked()
{
    vSetBoolParameter(&CW_TrackingParameterSet::pAutoChannel, false);
}

void frmTrackPage::chkbxMaxMotionHorizontalAuto_clicked()
{
    vSetBoolParameter(&CW_TrackingParameterSet::pAutoHorizontalSearch, ui.chkbxMaxMotionHorizontalAuto->isChecked());
}

void frmTrackPage::chkbxMaxMotionVerticalAuto_clicked()
{
    vSetBoolParameter(&CW_TrackingParameterSet::pAutoVerticalSearch, ui.chkbxMaxMotionVerticalAuto->isChecked());
}

void frmTrackPage::chkbxMotionModelTranslation_clicked()
{
    // Translation is in every model: the refresh checks the box again.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmTrackPage::chkbxMotionModelScale_clicked()
{
    vApplyMotionModelRule(kScaleBox, ui.chkbxMotionModelScale->isChecked());
}

void frmTrackPage::chkbxMotionModelRotation_clicked()
{
    vApplyMotionModelRule(kRotationBox, ui.chkbxMotionModelRotation->isChecked());
}

void frmTrackPage::chkbxMotionModelShear_clicked()
{
    vApplyMotionModelRule(kShearBox, ui.chkbxMotionModelShear->isChecked());
}

void frmTrackPage::chkbxMotionModelPerspective_clicked()
{
    vApplyMotionModelRule(kPerspectiveBox, ui.chkbxMotionModelPerspective->isChecked());
}

void frmTrackPage::btnImportTrackingData_clicked()
{
    vImportTrackingDataFromPage(this);
}

// The File menu's exports: the dialogs on the main window, run and gone.
void frmTrackPage::btnExportTrackingData_clicked()
{
    if (g_pMainWindow)
        g_pMainWindow->actSaveTrackingData_activated();
}

void frmTrackPage::btnExportShapeData_clicked()
{
    if (g_pMainWindow)
        g_pMainWindow->actSaveShapeData_activated();
}

void frmTrackPage::btnNewTraceGroup_clicked()
{
}

void frmTrackPage::btnDeleteTraceGroup_clicked()
{
}

// ---- Parameter edits.

void frmTrackPage::vResetMotionSize(const char* tag, bool large, bool manual)
{
    bool changed = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_TrackingParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // The state before the change has to be stored ahead of the first write and the state
        // after it once the command is logged, or undo would not return to the values from before
        // the click.
        vStorePreEventTooState(project);
        CW_MacroCommand macro(QStringLiteral("SetParameter"));
        Vosk::CompositeCommand command;
        bSetParameterValueNow<bool>(p->pLargeMotion, large, project, &command);
        bSetParameterValueNow<bool>(p->pManualTrack, manual, project, &command);
        if (!manual) {
            // The search covers a tenth of the tracked clip; a clip the project no longer
            // knows is read as clip 1, as the restore repairs it.
            const float frame = float(uiGetFrameNumber(project));
            const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, p->pInputClip->valueAt(frame));
            if (!clip)
                clip = pcstctGetBaseClipInfo(project, 1);
            // Whole-number tenths: a clip of 1920 by 1080 gets 192 and 108. If not even clip 1 can
            // be found the sizes become 0.
            bSetParameterValueNow<unsigned int>(
                p->pHorizontalSearchSize, clip ? clip->uiWidth / 10 : 0u, project, &command);
            bSetParameterValueNow<unsigned int>(
                p->pVerticalSearchSize, clip ? clip->uiHeight / 10 : 0u, project, &command);
            bSetParameterValueNow<double>(p->pMaxRotation, 0.0, project, &command);
            bSetParameterValueNow<double>(p->pMaxZoom, 0.0, project, &command);
        }
        // One user action, one undo step.
        bMakeParameterChange(project, command, &macro, -1.0f, true);
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
        changed = true;
    });
    if (!changed)
        return;
    // State 2 restores the widgets from the values just written and enables the search limits
    // according to the new choice. It waits until the reported call has ended, as the slot makes a
    // reported call of its own. Without parameters nothing was written and this is skipped.
    sltSetWidgetsState(2);
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

// Sets one flag, named by a pointer to member, on the selected layer at the current moment. The
// callers can so name a parameter without having the layer's parameters, which are looked up here
// and may be missing.
void frmTrackPage::vSetBoolParameter(
    Murn::NumericParameter<bool>* const CW_TrackingParameterSet::*parameter, bool value)
{
    bool changed = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_TrackingParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        bSetParameterValueCmd<bool>(p->*parameter, value, project);
        changed = true;
    });
    if (changed && g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

// Turns a click on one model box into a new model. The rule gets the box, its new state and the
// model at the current frame, and an empty answer means that nothing is to be written.
void frmTrackPage::vApplyMotionModelRule(const MotionModelBox& box, bool checked)
{
    if (m_bRestoring)
        return;
    bCallReported(this, [&] {
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_TrackingParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const int model = p->pMotionModel->valueAt(float(uiGetFrameNumber(project)));
        if (const std::optional<int> written = optMotionModelAfterClick(box, checked, model))
            vSetMotionModel(project, p->pMotionModel, *written);
    });
    // The boxes are drawn again from the model, changed or not.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// Writes a model either to the keys in the setter range or at the current frame, and hands the
// collected writes over as one change. The first way needs the uberkey mode and at least one key;
// a parameter without keys takes the second even in that mode.
void frmTrackPage::vSetMotionModel(CW_Instance project, Murn::NumericParameter<int>* parameter, int model)
{
    CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
    Vosk::CompositeCommand command;
    const unsigned int keys = parameter->uiGetKeyCount();
    if (KeyframeManager::instance()->bGetUberkey() && keys > 0) {
        // The models are kinds, not amounts: across the keys the chosen one is set, never
        // shifted by a difference.
        float start = 0.0f;
        float end = 0.0f;
        vGetSetterRange(start, end);
        for (unsigned int i = 0; i < keys; ++i) {
            const float time = parameter->fGetKeyTime(i);
            // Both ends of the range count. With keys at 5, 20 and 40 and a range of 20 to 40, the
            // last two get the model and the one at 5 keeps its own. Writing happens at the keys'
            // own times, so the current frame is not written unless it has one of them.
            if (time >= start && time <= end)
                parameter->setValueAt(model, time, &command);
        }
    } else {
        bSetParameterValueNow<int>(parameter, model, project, &command);
    }
    bMakeParameterChange(project, command, nullptr, 1.0f, true);
}
