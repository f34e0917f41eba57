/*
 * Shows and edits the matte settings of the current layer and renders its foreground clip into an
 * RGBA output clip. sltSetWidgetsState is the hub: it restores the fields, binds them to the
 * layer's parameter set and enables what the project's state allows. The render slots go through
 * vStartRun, which sees to an output clip before it hands kMtSteps and the clip IDs to regionruns.
 * Settings are read at the current frame, clip IDs at time 0, where vMtWriteClip puts them.
 * pGetParameters gives null without a valid project and layer, so its result is tested before use.
 */
#include "frmMattePage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "pages/DerivedClipNames.h"
#include "pages/NewOutputClip.h"
#include "pages/removal/LayerSwitchWrite.h"
#include "pages/removal/frmRemovePage.h"
#include "tamsin.h"
#include "velmor/layers.h"
#include "velmor/matte.h"
#include "velmor/remove.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>

namespace {

// The engine's events of the Matte module: the page active, its three renders, its two undos.
constexpr int kiMtEventActive = 76;
constexpr int kiMtEventThis = 77;
constexpr int kiMtEventForwards = 78;
constexpr int kiMtEventBackwards = 79;
constexpr int kiMtEventUndoThis = 80;
constexpr int kiMtEventUndoAll = 81;
// The matte view's event: the viewer shows the clip's alpha.
constexpr int kiMtShowMatteEvent = 3001;
// The entries are matched by position: render this frame, the next, the previous, then undo a
// range and undo one frame. Two swapped entries of the same signature would still compile and run
// the wrong step.
const RegionRenderSteps kMtSteps {&bMatteSelectionCurrentFrame, &bMatteSelectionNextFrame,
    &bMatteSelectionPreviousFrame, &bUndoMatteSelectionInRange, &bUndoMatteSelectionCurrentFrame, kiMtShowMatteEvent,
    QT_TRANSLATE_NOOP("RegionRenderRuns", "There is no output clip to render into: choose a foreground clip first.")};
// The matte type's range.
constexpr unsigned int kuiMtLargestType = 3;

CW_Instance pMtProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

CWKSlider* pMtSlider()
{
    // Null when there is no main window, so callers check it and do without the slider.
    return g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
}

// A clip ID is a static value, outside the undo history: runs read it at time 0, whatever the
// auto-key switch says.
void vMtWriteClip(Murn::NumericParameter<unsigned int>* parameter, unsigned int clip)
{
    // Keys go first, so that the value read at time 0 is the static one written here and not a key
    // left from before.
    if (parameter->isAnimated())
        parameter->vClearKeys();
    parameter->setStaticValue(clip);
}

// The one sparse-clip dialog of the clean plates, created on first use.
QPointer<frmSparseClip> g_pMtSparseClip;

// Drawing failures are written into the viewer.
void vMtDrawMessage(CW_Instance project, const std::string& message)
{
    // Without a main window or a viewer widget the message is dropped.
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(message));
}

} // namespace

frmMattePage::frmMattePage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    // The tab and the matte type are set before vInitialize connects the buttons, so this first
    // choice runs none of the page's connections.
    ui.tabWidget6->setCurrentIndex(0);
    ui.rbtnNormalMatte->setChecked(true);
    vInitialize();
}

frmMattePage::~frmMattePage()
{
    // The updaters were made from the ui widgets, so they are dropped while those widgets still
    // exist.
    vReleaseBindings();
}

// Drops the updaters that sltSetWidgetsState makes for the number fields. The parameter pointers
// given to the widgets themselves are a separate binding, kept by vAttachParameterWidgets; a new
// updater member needs its reset here as well.
void frmMattePage::vReleaseBindings()
{
    m_pEdgeWidth.reset();
    m_pColorSuppressionEdge.reset();
    m_pColorSuppressionInner.reset();
    m_pSpillDistance.reset();
    m_pFilterSnow.reset();
    m_pFilterHole.reset();
    m_pSoftnessBlur.reset();
    m_pSoftnessAlpha.reset();
    m_pSoftnessHueSat.reset();
    m_pSoftnessRGB.reset();
    m_pColorThresholdOuter.reset();
    m_pColorThresholdInner.reset();
}

CW_MODULE frmMattePage::eGetModule() const
{
    return CW_MODULE_MATTE;
}

bool frmMattePage::bSupportsLayerDisplay()
{
    return true;
}

CW_MatteParameterSet* frmMattePage::pGetParameters(CW_Instance project) const
{
    if (!bIsValidInstance(project))
        return nullptr;
    // Layer IDs start at 1: the first layer binds like any other.
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetMatteParameters(project, layer) : nullptr;
}

// ---- Initialisation and widget state.

void frmMattePage::vInitialize()
{
    // One row gives a button its key, its caption and its click slot together. Case tells the keys
    // apart: "m" and "M", like "p" and "P", stand for different buttons.
    struct Row {
        const char* key;
        const char* caption;
        QAbstractButton* button;
        void (frmMattePage::*slot)();
    };
    const Row rows[] = {
        {"t", QT_TR_NOOP("Auto Color Threshold"), ui.chkbxColorThresholdAuto,
            &frmMattePage::chkbxColorThresholdAuto_clicked},
        {"P", QT_TR_NOOP("Edge Matte"), ui.rbtnEdgeMatte, &frmMattePage::rbtnEdgeMatte_clicked},
        {"R", QT_TR_NOOP("Inner Matte"), ui.rbtnInnerMatte, &frmMattePage::rbtnInnerMatte_clicked},
        {"N", QT_TR_NOOP("Normal Matte"), ui.rbtnNormalMatte, &frmMattePage::rbtnNormalMatte_clicked},
        {"m", QT_TR_NOOP("Use Edge Motion"), ui.chkbxCompEdgeMotion, &frmMattePage::chkbxCompEdgeMotion_clicked},
        {"M", QT_TR_NOOP("Auto Motion Compensation"), ui.chkbxRigidityAuto, &frmMattePage::chkbxRigidityAuto_clicked},
        {"p", QT_TR_NOOP("Use Clean Plates"), ui.chkbxUseCleanPlates, &frmMattePage::chkbxUseCleanPlates_clicked},
    };
    for (const Row& row : rows) {
        vMapKey(QString::fromLatin1(row.key), tr(row.caption), row.button);
        connect(row.button, &QAbstractButton::clicked, this, row.slot);
    }
    connect(ui.btnNewClip, &QAbstractButton::clicked, this, &frmMattePage::btnNewClip_clicked);
    connect(ui.btnEditCleanPlates, &QAbstractButton::clicked, this, &frmMattePage::btnEditCleanPlates_clicked);
    // The writing slots hang on clicked, which Qt emits for a user's click, while these
    // dependencies hang on toggled, which setChecked emits too. A restore therefore keeps the
    // dependent fields in step without writing anything to the project.
    connect(ui.chkbxColorThresholdAuto, &QAbstractButton::toggled, ui.dedtColorThresholdInner, &QWidget::setDisabled);
    connect(ui.chkbxColorThresholdAuto, &QAbstractButton::toggled, ui.dedtColorThresholdOuter, &QWidget::setDisabled);
    connect(ui.chkbxRigidityAuto, &QAbstractButton::toggled, ui.iedtObjectRigidity, &QWidget::setDisabled);
    connect(ui.chkbxCompEdgeMotion, &QAbstractButton::toggled, ui.dedtEdgeWidth, &QWidget::setEnabled);
    // The softness fields can be edited only with the Normal matte type, so they follow that one
    // radio button.
    for (QWidget* softness : std::initializer_list<QWidget*> {
             ui.dedtSoftnessRGB, ui.dedtSoftnessHueSat, ui.dedtSoftnessAlpha, ui.iedtSoftnessBlur})
        connect(ui.rbtnNormalMatte, &QAbstractButton::toggled, softness, &QWidget::setEnabled);
    connect(ui.iedtObjectRigidity, &CWKLineEditInt::valueChanged, this, &frmMattePage::iedtObjectRigidity_changed);
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmMattePage::iccboxInputClip_activated);
    connect(ui.iccboxBackgroundClip, qOverload<int>(&QComboBox::activated), this,
        &frmMattePage::iccboxBackgroundClip_activated);
    connect(ui.iccboxCompositeBackgroundClip, qOverload<int>(&QComboBox::activated), this,
        &frmMattePage::iccboxCompositeBackgroundClip_activated);
    connect(ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmMattePage::iccboxOutputClip_activated);

    ui.dedtColorThresholdInner->vSetRange(0.0, 1.0, 2);
    ui.dedtColorThresholdOuter->vSetRange(0.0, 1.0, 2);
    // The field runs from 0 to 3, but the parameter holds twice that, 0 to 6:
    // iedtObjectRigidity_changed doubles the number and sltRestoreParameters halves it.
    ui.iedtObjectRigidity->vSetRange(0, 3);
    ui.dedtEdgeWidth->vSetRange(1.0, 200.0, 1);
    ui.iedtFilterHole->vSetRange(0, 1000);
    ui.iedtSpillDistance->vSetRange(0, 30);
    ui.iedtFilterSnow->vSetRange(0, 1000);
    ui.dedtSoftnessRGB->vSetRange(0.01, 1.0, 2);
    ui.dedtSoftnessHueSat->vSetRange(0.1, 5.0, 2);
    ui.dedtSoftnessAlpha->vSetRange(0.01, 1.0, 2);
    ui.iedtSoftnessBlur->vSetRange(0, 10);
    ui.dedtColorSuppressionInner->vSetRange(0.0, 1.0, 2);
    ui.dedtColorSuppressionEdge->vSetRange(0.0, 1.0, 2);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    vConnectRenderButtons();
}

void frmMattePage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The code below changes main-window actions and the viewer mode, which other pages share, so
    // the page stays out of it while another tab is in front.
    if (qstrGetCurrentTabText() != QLatin1String("Matte"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = pMtProject();
        const bool valid = bIsValidInstance(project);
        // The restore comes before the disabling pass because its setChecked and setEnabled calls
        // can switch fields on. Run later, it could undo the disabling; run here, it also leaves
        // the check boxes right for the enabling rules further down.
        if (state == 2 && valid && bIsEventAllowed(project, kiMtEventActive))
            sltRestoreParameters(project);

        // All controls start disabled and each later step enables what it can vouch for, so an
        // early return leaves the page locked. A new control has to be added to this list and to
        // the enabling code for state 2.
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.dedtColorThresholdInner,
                 ui.dedtColorThresholdOuter, ui.chkbxColorThresholdAuto, ui.iedtObjectRigidity, ui.chkbxRigidityAuto,
                 ui.dedtEdgeWidth, ui.chkbxCompEdgeMotion, ui.iedtFilterHole, ui.iedtSpillDistance, ui.iedtFilterSnow,
                 ui.dedtSoftnessRGB, ui.dedtSoftnessHueSat, ui.dedtSoftnessAlpha, ui.iedtSoftnessBlur,
                 ui.dedtColorSuppressionInner, ui.dedtColorSuppressionEdge, ui.rbtnNormalMatte, ui.rbtnEdgeMatte,
                 ui.rbtnInnerMatte, ui.iccboxInputClip, ui.iccboxBackgroundClip, ui.iccboxCompositeBackgroundClip,
                 ui.iccboxOutputClip, ui.btnUndoRenderAll, ui.btnUndoRenderThis, ui.btnNewClip,
                 ui.chkbxUseCleanPlates, ui.btnEditCleanPlates})
            widget->setEnabled(false);
        vDisableRenderControls();

        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        // State 3 shows the run controls and nothing else; the settings stay disabled, so they
        // cannot be edited from the page meanwhile.
        if (state == 3) {
            vShowRunControls();
            return;
        }
        // States 0, 1 and 4 end here with the controls disabled, as does state 2 without a valid
        // project.
        if (state != 2 || !valid)
            return;
        // The old updaters go before the layer is looked up, so a project without a chosen layer
        // does not keep updaters made for the layer that was current before.
        vReleaseBindings();
        CW_MatteParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // The template type has to match the parameter: double for the decimal fields, unsigned
        // int for the whole numbers. Object rigidity gets no updater because its stored value
        // differs from the number shown; its own slot writes it.
        m_pColorThresholdInner = makeMurnUpdater<double>(ui.dedtColorThresholdInner, p->pColorThresholdInner, false);
        m_pColorThresholdOuter = makeMurnUpdater<double>(ui.dedtColorThresholdOuter, p->pColorThresholdOuter, false);
        m_pSoftnessRGB = makeMurnUpdater<double>(ui.dedtSoftnessRGB, p->pSoftnessRGB, false);
        m_pSoftnessHueSat = makeMurnUpdater<double>(ui.dedtSoftnessHueSat, p->pSoftnessHueSat, false);
        m_pSoftnessAlpha = makeMurnUpdater<double>(ui.dedtSoftnessAlpha, p->pSoftnessAlpha, false);
        m_pColorSuppressionInner
            = makeMurnUpdater<double>(ui.dedtColorSuppressionInner, p->pColorSuppressionInner, false);
        m_pColorSuppressionEdge = makeMurnUpdater<double>(ui.dedtColorSuppressionEdge, p->pColorSuppressionEdge, false);
        m_pEdgeWidth = makeMurnUpdater<double>(ui.dedtEdgeWidth, p->pEdgeWidth, false);
        m_pSoftnessBlur = makeMurnUpdater<unsigned int>(ui.iedtSoftnessBlur, p->pSoftnessBlur, false);
        m_pFilterHole = makeMurnUpdater<unsigned int>(ui.iedtFilterHole, p->pFilterHole, false);
        m_pFilterSnow = makeMurnUpdater<unsigned int>(ui.iedtFilterSnow, p->pFilterSnow, false);
        m_pSpillDistance = makeMurnUpdater<unsigned int>(ui.iedtSpillDistance, p->pSpillDistance, false);

        // The shot with the object removed, unless the user chose a background already.
        const int layer = iGetCurrentSelectionID(project);
        // Clip 0 means nothing is chosen. With background 0 and a Remove output of clip 7 the
        // background becomes 7; with background 5 it stays 5. The value matters beyond display,
        // since vRunThroughRange limits a run to the frames the background has images for.
        if (p->pBackgroundClip->valueAt(0.0f) == 0)
            if (CW_RemoveParameterSet* remove = pGetRemoveParameters(project, layer))
                if (const CW_CLIP_ID removed = remove->pOutputClip->valueAt(0.0f); removed != 0)
                    vMtWriteClip(p->pBackgroundClip, removed);

        // A hidden layer keeps its bindings and restored values, but the controls stay disabled.
        if (!bCurrentLayerVisible(project))
            return;
        const bool active = bIsEventAllowed(project, kiMtEventActive);
        vUpdateOutputClipRange(project);
        if (active) {
            if (g_pMainWindow) {
                // Each render has its own event, so one direction can be open while another is
                // closed. The main window's action and the page's button take the same answer and
                // cannot disagree.
                const bool renderThis = bIsEventAllowed(project, kiMtEventThis);
                const bool backwards = bIsEventAllowed(project, kiMtEventBackwards);
                const bool forwards = bIsEventAllowed(project, kiMtEventForwards);
                g_pMainWindow->actRenderThis->setEnabled(renderThis);
                g_pMainWindow->actRenderBackwards->setEnabled(backwards);
                g_pMainWindow->actRenderForwards->setEnabled(forwards);
                vEnableRenderThis(renderThis);
                vEnableRenderBackwards(backwards);
                vEnableRenderForwards(forwards);
            }
        }
        // The toggled connections fire only when a box changes, so after the disabling pass the
        // dependent fields have to be worked out again from the current checks. The rules are the
        // ones set up in vInitialize: softness needs the Normal type, the thresholds and rigidity
        // need their automatic box off, the edge width needs edge motion on.
        const bool normal = ui.rbtnNormalMatte->isChecked();
        for (QWidget* softness : std::initializer_list<QWidget*> {
                 ui.dedtSoftnessRGB, ui.dedtSoftnessHueSat, ui.dedtSoftnessAlpha, ui.iedtSoftnessBlur})
            softness->setEnabled(normal);
        ui.iedtObjectRigidity->setEnabled(!ui.chkbxRigidityAuto->isChecked());
        ui.iedtSpillDistance->setEnabled(true);
        ui.chkbxColorThresholdAuto->setEnabled(true);
        ui.dedtColorThresholdInner->setEnabled(!ui.chkbxColorThresholdAuto->isChecked());
        ui.dedtColorThresholdOuter->setEnabled(!ui.chkbxColorThresholdAuto->isChecked());
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.iedtFilterHole, ui.iedtFilterSnow,
                 ui.dedtColorSuppressionInner, ui.dedtColorSuppressionEdge, ui.rbtnNormalMatte, ui.rbtnEdgeMatte,
                 ui.rbtnInnerMatte, ui.chkbxCompEdgeMotion, ui.chkbxRigidityAuto, ui.btnNewClip,
                 ui.chkbxUseCleanPlates, ui.btnEditCleanPlates})
            widget->setEnabled(true);
        ui.dedtEdgeWidth->setEnabled(ui.chkbxCompEdgeMotion->isChecked());
        // sltRestoreParameters fills the same lists with false for the background's flag; this
        // later call with true is the one that stands in state 2.
        vConfigureCombos(p, true);
        for (QWidget* combo : std::initializer_list<QWidget*> {ui.iccboxInputClip, ui.iccboxBackgroundClip,
                 ui.iccboxCompositeBackgroundClip, ui.iccboxOutputClip})
            combo->setEnabled(true);
        const bool undoThis = bIsEventAllowed(project, kiMtEventUndoThis);
        const bool undoAll = bIsEventAllowed(project, kiMtEventUndoAll);
        ui.btnUndoRenderThis->setEnabled(undoThis);
        ui.btnUndoRenderAll->setEnabled(undoAll);
        // The main window's undo actions are the way to the page's undo.
        if (g_pMainWindow) {
            // The actions get the same two answers as the page's buttons, so both ways to undo
            // open and close together.
            g_pMainWindow->actUndoRenderThis->setEnabled(undoThis);
            g_pMainWindow->actUndoRenderAll->setEnabled(undoAll);
        }
    });
}

void frmMattePage::vReleaseProject()
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    // Passing false hands the listed widgets null parameters, so they hold no pointer into the
    // project that is being let go.
    vAttachParameterWidgets(false);
}

// One table serves both directions: with attach false, or without a current layer, p is null and
// each row passes null. That way a widget is never left with the previous layer's parameter, as
// long as any newly bound widget gets a row here.
void frmMattePage::vAttachParameterWidgets(bool attach)
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    CW_MatteParameterSet* p = attach ? pGetParameters(pMtProject()) : nullptr;
    const std::pair<Murn::CWKParameterWidgetCommon*, Murn::ParameterWithoutType*> bindings[] = {
        {ui.dedtColorThresholdInner, p ? p->pColorThresholdInner : nullptr},
        {ui.dedtColorThresholdOuter, p ? p->pColorThresholdOuter : nullptr},
        {ui.dedtSoftnessRGB, p ? p->pSoftnessRGB : nullptr},
        {ui.dedtSoftnessHueSat, p ? p->pSoftnessHueSat : nullptr},
        {ui.dedtSoftnessAlpha, p ? p->pSoftnessAlpha : nullptr},
        {ui.iedtSoftnessBlur, p ? p->pSoftnessBlur : nullptr},
        {ui.iedtFilterHole, p ? p->pFilterHole : nullptr},
        {ui.iedtFilterSnow, p ? p->pFilterSnow : nullptr},
        {ui.iedtSpillDistance, p ? p->pSpillDistance : nullptr},
        {ui.dedtColorSuppressionInner, p ? p->pColorSuppressionInner : nullptr},
        {ui.dedtColorSuppressionEdge, p ? p->pColorSuppressionEdge : nullptr},
        {ui.dedtEdgeWidth, p ? p->pEdgeWidth : nullptr},
        {ui.iedtObjectRigidity, p ? p->pObjectRigidity : nullptr},
        {ui.chkbxColorThresholdAuto, p ? p->pColorThresholdAuto : nullptr},
        {ui.chkbxRigidityAuto, p ? p->pRigidityAuto : nullptr},
        {ui.chkbxCompEdgeMotion, p ? p->pEdgeMotion : nullptr},
        {ui.btngrpMatteType, p ? p->pMatteType : nullptr},
        {ui.rbtnNormalMatte, p ? p->pMatteType : nullptr},
        {ui.rbtnInnerMatte, p ? p->pMatteType : nullptr},
        {ui.rbtnEdgeMatte, p ? p->pMatteType : nullptr},
    };
    for (const auto& [widget, parameter] : bindings)
        widget->vSetParameter(parameter);
}

// ---- Restore.

void frmMattePage::vConfigureCombos(CW_MatteParameterSet* p, bool backgroundWithNone)
{
    // Each list is configured before its clip is selected, so the ID is looked up among the
    // entries just built. The fourth argument differs: false for the foreground, the caller's
    // choice for the background, true for the other two. The caller must pass a parameter set that
    // is not null.
    ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pForegroundClip->valueAt(0.0f)));
    ui.iccboxBackgroundClip->vConfigure(1, false, false, backgroundWithNone, false, true, false, 3);
    ui.iccboxBackgroundClip->vSetCurrentClipID(int(p->pBackgroundClip->valueAt(0.0f)));
    ui.iccboxCompositeBackgroundClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxCompositeBackgroundClip->vSetCurrentClipID(int(p->pCompositeBackgroundClip->valueAt(0.0f)));
    // Clips with frames of their own: the project's rendered results.
    ui.iccboxOutputClip->vSetRenderedOnly(true);
    ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(0.0f)));
}

// Nothing is stored here, so the calls made before a run have no effect. Values reach the
// parameter set through the bound fields and the clicked and activated slots.
void frmMattePage::sltStoreParameters()
{
}

void frmMattePage::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

void frmMattePage::sltRestoreParameters(CW_Instance project)
{
    // This runs before the null check below, so that without a layer the widgets are detached and
    // not left on the parameters of the last one.
    vAttachParameterWidgets(bIsValidInstance(project) && iGetCurrentSelectionID(project) > 0);
    CW_MatteParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const float f = float(uiGetFrameNumber(project));
    // Six significant digits without trailing zeros: 0.5 shows as 0.5 and a third as 0.333333. The
    // text can therefore be slightly rounded against the stored value.
    auto number = [f](Murn::NumericParameter<double>* parameter) {
        return QString::number(parameter->valueAt(f), 'g', 6);
    };
    ui.dedtColorSuppressionEdge->setText(number(p->pColorSuppressionEdge));
    ui.dedtColorSuppressionInner->setText(number(p->pColorSuppressionInner));
    ui.dedtSoftnessAlpha->setText(number(p->pSoftnessAlpha));
    ui.dedtSoftnessHueSat->setText(number(p->pSoftnessHueSat));
    ui.dedtSoftnessRGB->setText(number(p->pSoftnessRGB));
    ui.dedtColorThresholdOuter->setText(number(p->pColorThresholdOuter));
    ui.dedtColorThresholdInner->setText(number(p->pColorThresholdInner));
    ui.iedtSpillDistance->setText(QString::number(p->pSpillDistance->valueAt(f)));
    ui.iedtSoftnessBlur->setText(QString::number(p->pSoftnessBlur->valueAt(f)));
    // The stored value is twice the number shown, and the whole-number division drops a half: 6
    // shows as 3, and 5 shows as 2.
    const unsigned int rigidity = p->pObjectRigidity->valueAt(f) / 2;
    ui.iedtObjectRigidity->setText(QString::number(rigidity));
    ui.iedtFilterHole->setText(QString::number(p->pFilterHole->valueAt(f)));
    ui.iedtFilterSnow->setText(QString::number(p->pFilterSnow->valueAt(f)));
    ui.dedtEdgeWidth->setText(number(p->pEdgeWidth));

    // setChecked emits toggled but not clicked, so the dependent fields follow while the slots
    // that write parameters stay quiet.
    ui.chkbxColorThresholdAuto->setChecked(p->pColorThresholdAuto->valueAt(f));
    ui.chkbxRigidityAuto->setChecked(p->pRigidityAuto->valueAt(f));
    // Set directly as well, because toggled does not fire when the box already had this state.
    ui.iedtObjectRigidity->setEnabled(!p->pRigidityAuto->valueAt(f));
    ui.chkbxCompEdgeMotion->setChecked(p->pEdgeMotion->valueAt(f));
    // Types 0 and 4 both show as Normal, 1 as Inner and 3 as Edge, the numbers the radio slots
    // write. A value outside these leaves the buttons as they were.
    const unsigned int type = p->pMatteType->valueAt(f);
    if (type == 0 || type == 4)
        ui.rbtnNormalMatte->setChecked(true);
    else if (type == 1)
        ui.rbtnInnerMatte->setChecked(true);
    else if (type == 3)
        ui.rbtnEdgeMatte->setChecked(true);
    // The limit of 1048576 keeps the conversion to int in range, and with it the sums with the
    // slider's position, however large the stored number is.
    vHighlightRigidity(int(std::min(rigidity, 1u << 20)));

    // Clips the engine no longer has.
    if (!bIsClipRegistered(project, p->pForegroundClip->valueAt(0.0f)))
        vMtWriteClip(p->pForegroundClip, 1);
    // The foreground falls back to clip 1 because a run needs an input; these three may be empty,
    // so a lost clip becomes 0. A value of 0 is skipped, as it already means no clip.
    for (Murn::NumericParameter<unsigned int>* clip :
        {p->pBackgroundClip, p->pCompositeBackgroundClip, p->pOutputClip})
        if (clip->valueAt(0.0f) != 0 && !bIsClipRegistered(project, clip->valueAt(0.0f)))
            vMtWriteClip(clip, 0);

    // The lists are filled after the lost clips are replaced, so they show the IDs that are now
    // stored.
    vConfigureCombos(p, false);
    ui.chkbxUseCleanPlates->setChecked(p->pUseCleanPlates->valueAt(f));
}

// Marks the frames around the current one that the rigidity covers. At frame 50 with 3 frames and
// a slider ending at 52, the highlight runs from 47 to 52: the upper end is cut at the maximum,
// the lower end is passed on as it is. Callers pass a count that is not negative.
void frmMattePage::vHighlightRigidity(int frames)
{
    CWKSlider* slider = pMtSlider();
    if (!slider)
        return;
    const int current = slider->value();
    // A lower end before the first frame is drawn from there.
    slider->setHighlightLower(current - frames);
    slider->update();
    slider->setHighlightUpper(current + frames < slider->maximum() ? current + frames : slider->maximum());
    slider->update();
}

// ---- Output clip and frame marks.

void frmMattePage::bEnsureMatteOutputClip(CW_Instance project)
{
    CW_MatteParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const CW_CLIP_ID foreground = p->pForegroundClip->valueAt(0.0f);
    if (foreground == 0 || p->pOutputClip->valueAt(0.0f) != 0)
        return;
    const CW_CLIP_ID base = eGetBaseClipID(project, foreground);
    // The test limits reuse to clips with the same base clip as the foreground, so an equally
    // named result of another shot is not picked up. A choice with clip 0 means none fits, and the
    // name in it goes to the new clip.
    const DerivedClipChoice choice = stctChooseDerivedClip(project, QStringLiteral("Matte"),
        qstrGetClipName(project, foreground), [&](CW_CLIP_ID id) { return eGetBaseClipID(project, id) == base; });
    CW_CLIP_ID output = choice.eClip;
    if (output == 0) {
        CW_ClipInfo info;
        // RGBA: the matte travels in the alpha channel.
        info.iImageFormat = 3;
        // The header is written for the same format, 3, as set just above; the two have to change
        // together.
        tam_initialise_image_header_info(info.qstrHeaderInfo, 3, info.iImageType);
        // A result of the project, with files of its own.
        info.qstrFileName = choice.qstrName;
        info.bSourceClip = false;
        output = eRegisterDerivedClip(project, base, &info, choice.qstrName, false);
    }
    // From here on the output is no longer 0, so the next call returns early and later runs render
    // into the same clip.
    vMtWriteClip(p->pOutputClip, output);
}

// Puts marks on the frame slider for the frames the output clip already has. It runs when the
// page's state is set and after an undo, because both can change which frames exist.
void frmMattePage::vUpdateOutputClipRange(CW_Instance project)
{
    CWKSlider* slider = pMtSlider();
    CW_MatteParameterSet* p = pGetParameters(project);
    if (!slider || !p)
        return;
    const CW_CLIP_ID output = p->pOutputClip->valueAt(0.0f);
    // Negative ends are raised to 0 and the last frame is never below the first, so the
    // conversions to unsigned hold and the buffer has at least one entry. A slider from 10 to 20
    // gives 21 flags, for frames 0 to 20.
    const int first = std::max(0, slider->minimum());
    const int last = std::max(first, slider->maximum());
    // One flag per frame up to the last one asked for: the buffer fits the range passed. A
    // layer without an output clip shows no marks of another's.
    std::vector<char> exists(std::size_t(last) + 1, 0);
    if (output != 0)
        vGetFrameExists(project, output, exists.data(), unsigned(first), unsigned(last));
    // With no output clip the flags are all zero and still passed on, which clears the marks of
    // the layer shown before.
    slider->setFrameMarks(exists.data(), 1, unsigned(exists.size()));
    slider->setRowAttributes(true, 0, 1);
    slider->update();
}

// ---- Render runs.

void frmMattePage::vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction)
{
    // The output clip is settled first because its ID is read in the call below; read earlier, it
    // could still be 0 on a layer's first run. The run receives the two clip IDs as they are at
    // this moment.
    bEnsureMatteOutputClip(project);
    if (CW_MatteParameterSet* p = pGetParameters(project))
        regionruns::vStartRun(this, project, kMtSteps, p->pForegroundClip->valueAt(0.0f), p->pOutputClip->valueAt(0.0f),
            count, direction);
}

void frmMattePage::btnRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
        CW_Instance project = pMtProject();
        if (!pGetParameters(project))
            return;
        sltStoreParameters();
        // A single frame needs none of the range limits: the count is fixed at 1, and the
        // background's images are not checked here.
        vStartRun(project, 1, regionruns::Direction::This);
    });
}

void frmMattePage::btnRenderForwards_clicked()
{
    vRunThroughRange(true, "btnRenderForwards_clicked");
}

void frmMattePage::btnRenderBackwards_clicked()
{
    vRunThroughRange(false, "btnRenderBackwards_clicked");
}

// Works out how many frames a run may cover, starting with the current one. Three limits apply:
// the frames where the layer exists, the frames a chosen background has images for, and the
// slider's primary range. The two directions mirror each other; tag names the calling slot.
void frmMattePage::vRunThroughRange(bool forwards, const char* tag)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = pMtProject();
        CW_MatteParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        sltStoreParameters();
        const unsigned int current = uiGetFrameNumber(project);
        CWKSlider* slider = pMtSlider();
        const CW_CLIP_ID background = p->pBackgroundClip->valueAt(0.0f);
        unsigned int count = 0;
        // Only a background that is chosen limits the run, to the frames it has images for.
        if (forwards) {
            // Signed 64-bit numbers are used because the background limit can be negative and
            // frame numbers are unsigned; compared as unsigned, -1 would look like a huge frame
            // and pass the test.
            long long last = uiGetLastFrameSelectionOccurs(project);
            if (background != 0) {
                const int limit = iGetLastFrameNumberWithAnImage(project, background);
                // A negative limit means the background has no image to offer. With the current
                // frame at 100, a limit of 80 is refused with the warning, while a limit of 150
                // cuts a layer that ends at 180 to 150.
                if (limit < 0 || limit < (long long)current) {
                    vShowWarning(this, tr("The background clip has no image from this frame on."));
                    return;
                }
                last = std::min<long long>(last, limit);
            }
            // A layer that ends before the current frame leaves the count at 0. Without a slider
            // the current frame stands in for the end of the range.
            if (last >= (long long)current)
                count = regionruns::uiForwardsFrameCount(
                    current, unsigned(last), slider ? slider->primaryEnd() : (long long)current);
        } else {
            long long first = uiGetFirstFrameSelectionOccurs(project);
            if (background != 0) {
                const int limit = iGetFirstFrameNumberWithAnImage(project, background);
                // The mirrored test: at frame 100, a background starting at 120 is refused, and
                // one starting at 60 raises a layer start of 20 to 60.
                if (limit < 0 || limit > (long long)current) {
                    vShowWarning(this, tr("The background clip has no image up to this frame."));
                    return;
                }
                first = std::max<long long>(first, limit);
            }
            if (first <= (long long)current)
                count = regionruns::uiBackwardsFrameCount(
                    current, unsigned(first), slider ? slider->primaryStart() : (long long)current);
        }
        // Past the selection's end there is nothing to render.
        if (count == 0)
            return;
        // The cache is changed only once the run is sure to start, so a refused or empty range
        // leaves it as it was.
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
        vSetClipIDToPrioritizeInCache(project, 0);
        vStartRun(project, count, forwards ? regionruns::Direction::Forwards : regionruns::Direction::Backwards);
    });
}

// The output clip is seen to first, as in a normal run. Without a current layer the clip passed on
// is 0, which regionruns receives as no output.
void frmMattePage::vReRenderMatteFrame(CW_Instance project)
{
    bEnsureMatteOutputClip(project);
    const CW_MatteParameterSet* p = pGetParameters(project);
    regionruns::vReRenderCurrentFrame(this, kMtSteps, p ? p->pOutputClip->valueAt(0.0f) : 0u);
}

void frmMattePage::sltReRenderCurrentFrame()
{
    // With the view option off, a changed parameter leaves the rendered frame as it is until the
    // user renders again.
    if (!pGetViewOptionsManager()->renderOnParameterChange)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        CW_Instance project = pMtProject();
        if (bIsValidInstance(project))
            vReRenderMatteFrame(project);
    });
}

void frmMattePage::btnUndoRenderAll_clicked()
{
    vUndoRendered(true, "btnUndoRenderAll_clicked");
}

void frmMattePage::btnUndoRenderThis_clicked()
{
    vUndoRendered(false, "btnUndoRenderThis_clicked");
}

// Takes back either the frames over the whole length of the layer or just the current one, then
// redraws the viewer and renews the slider marks so both show what is left.
void frmMattePage::vUndoRendered(bool all, const char* tag)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = pMtProject();
        if (!pGetParameters(project))
            return;
        if (all) {
            const unsigned int first = uiGetFirstFrameSelectionOccurs(project);
            const unsigned int last = uiGetLastFrameSelectionOccurs(project);
            // Both ends count: frames 10 to 20 make 11. The test guards the unsigned subtraction,
            // which would wrap to a huge count if the last frame came before the first.
            if (last >= first)
                bUndoMatteSelectionInRange(project, first, last - first + 1);
        } else {
            bUndoMatteSelectionCurrentFrame(project);
        }
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
        vUpdateOutputClipRange(project);
    });
}

// ---- Parameter writes.

bool frmMattePage::bSetMatteTypeValue(Murn::NumericParameter<unsigned int>* parameter, unsigned int value,
    float time, bool autoKey, bool uberKey, float inPoint, float outPoint, Vosk::CompositeCommand* command)
{
    const unsigned int keys = parameter->uiGetKeyCount();
    if (!uberKey || keys == 0) {
        if (uberKey || (!autoKey && keys == 0))
            parameter->setStaticValue(value, command);
        else if (autoKey || parameter->bHasKeyAt(time))
            parameter->setValueAt(value, time, command);
        return true;
    }
    // Uber-key moves keys by a difference and does not set them all to one value. Going from 3 to
    // 1 gives a step of -2: a key of 3 becomes 1, and a key of 1 would become -1 and is held at 0.
    // The numbers are signed because the step can be negative.
    const long long now = parameter->valueAt(time);
    const long long step = (long long)value - now;
    for (unsigned int i = 0; i < keys; ++i) {
        const float keyTime = parameter->fGetKeyTime(i);
        // Both ends belong to the range: a key exactly on the in or out point is shifted too.
        if (keyTime < inPoint || keyTime > outPoint)
            continue;
        const long long shifted = std::clamp<long long>((long long)parameter->keyValue(i) + step, 0, kuiMtLargestType);
        // The write goes to a time that already has a key, and the clamp above keeps the value
        // from 0 to 3, so the cast back to unsigned cannot wrap.
        parameter->setValueAt(unsigned(shifted), keyTime, command);
    }
    return true;
}

// Collects the current frame, the two key modes and the setter range for bSetMatteTypeValue. The
// in and out points matter only in the uber-key case there.
bool frmMattePage::bSetMatteTypeAtCurrentFrame(
    Murn::NumericParameter<unsigned int>* parameter, unsigned int value, Vosk::CompositeCommand* command)
{
    const KeyframeManager* keys = KeyframeManager::instance();
    float inPoint = 0.0f;
    float outPoint = 0.0f;
    vGetSetterRange(inPoint, outPoint);
    return bSetMatteTypeValue(parameter, value, float(uiGetFrameNumber(pMtProject())), keys->bGetAutokey(),
        keys->bGetUberkey(), inPoint, outPoint, command);
}

bool frmMattePage::bSetMatteTypeCmd(
    Murn::NumericParameter<unsigned int>* parameter, unsigned int value, CW_Instance project)
{
    // All writes are gathered in one command, so an uber-key shift of many keys reaches the engine
    // as a single change.
    Vosk::CompositeCommand command;
    bSetMatteTypeAtCurrentFrame(parameter, value, &command);
    return bMakeParameterChange(project, command, nullptr, 1.0f, true);
}

// The shared path of the three type buttons. The layer is looked up at the time of the click, and
// without one nothing is written; after a write both the viewer and the interface are refreshed.
void frmMattePage::vWriteMatteType(unsigned int value)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = pMtProject();
        const int layer = bIsValidInstance(project) ? iGetCurrentSelectionID(project) : 0;
        CW_MatteParameterSet* p = layer > 0 ? pGetLayerParameterSet<CW_MatteParameterSet>(project, layer) : nullptr;
        if (!p)
            return;
        bSetMatteTypeCmd(p->pMatteType, value, project);
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

// Qt changes a check box before it emits clicked, so isChecked already gives the new state. The
// same holds for the three slots that follow; they differ only in the parameter they name.
void frmMattePage::chkbxColorThresholdAuto_clicked()
{
    vWriteLayerSwitch(this, &CW_MatteParameterSet::pColorThresholdAuto, ui.chkbxColorThresholdAuto->isChecked());
}

void frmMattePage::chkbxCompEdgeMotion_clicked()
{
    vWriteLayerSwitch(this, &CW_MatteParameterSet::pEdgeMotion, ui.chkbxCompEdgeMotion->isChecked());
}

void frmMattePage::chkbxRigidityAuto_clicked()
{
    vWriteLayerSwitch(this, &CW_MatteParameterSet::pRigidityAuto, ui.chkbxRigidityAuto->isChecked());
}

void frmMattePage::chkbxUseCleanPlates_clicked()
{
    vWriteLayerSwitch(this, &CW_MatteParameterSet::pUseCleanPlates, ui.chkbxUseCleanPlates->isChecked());
}

// The numbers passed by this slot and the next two, 3, 1 and 0, must stay in line with the mapping
// in sltRestoreParameters, or a restored page would check another button than the one clicked.
void frmMattePage::rbtnEdgeMatte_clicked()
{
    vWriteMatteType(3);
}

void frmMattePage::rbtnInnerMatte_clicked()
{
    vWriteMatteType(1);
}

void frmMattePage::rbtnNormalMatte_clicked()
{
    vWriteMatteType(0);
}

void frmMattePage::iedtObjectRigidity_changed()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = pMtProject();
        const int layer = bIsValidInstance(project) ? iGetCurrentSelectionID(project) : 0;
        CW_MatteParameterSet* p = layer > 0 ? pGetLayerParameterSet<CW_MatteParameterSet>(project, layer) : nullptr;
        if (!p)
            return;
        // Text that is no plain number, such as an empty field or "-1", fails the conversion and
        // counts as 0, as does anything over 1000. This also keeps the doubling below from
        // overflowing.
        bool ok = false;
        const unsigned int typed = ui.iedtObjectRigidity->text().toUInt(&ok, 10);
        // The field's range keeps the number small; anything else reads as 0.
        const unsigned int frames = ok && typed <= 1000u ? typed : 0u;
        // Typing 3 stores 6, which sltRestoreParameters halves to 3 again. The slider highlight
        // takes the undoubled number, as it does on a restore.
        bSetParameterValueCmd<unsigned int>(p->pObjectRigidity, 2 * frames, project);
        vHighlightRigidity(int(frames));
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

// ---- Clips.

void frmMattePage::vImportClip(Murn::NumericParameter<unsigned int>* const(CW_MatteParameterSet::*member), const char* tag)
{
    // A cancelled dialog leaves the parameter untouched.
    if (!bRunNewProjectDialog(1, false))
        return;
    CW_AutoLock(&g_mtxEngine, tag);
    // Project and layer are looked up after the dialog has closed, so the clip goes to whatever is
    // current then. The imported clip is taken to be the project's last one, so nothing may
    // register another clip in between.
    CW_Instance project = pMtProject();
    if (CW_MatteParameterSet* p = pGetParameters(project))
        vMtWriteClip(p->*member, eGetLastClipID(project));
}

// The path shared by the foreground and background lists. Entry -1 asks for an import and ends
// there; any other choice is written straight to the parameter that member points to.
void frmMattePage::vChooseClip(const CWKClipComboBox* combo,
    Murn::NumericParameter<unsigned int>* const(CW_MatteParameterSet::*member), const char* importTag)
{
    bCallReported(this, [&] {
        if (combo->eGetCurrentClipID() == -1) {
            vImportClip(member, importTag);
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateGUI();
            return;
        }
        // Negative numbers are raised to 0, no clip, before the cast; as an unsigned ID they would
        // turn into a huge number.
        if (CW_MatteParameterSet* p = pGetParameters(pMtProject()))
            vMtWriteClip(p->*member, CW_CLIP_ID(std::max(0, combo->eGetCurrentClipID())));
    });
}

void frmMattePage::iccboxInputClip_activated(int)
{
    vChooseClip(ui.iccboxInputClip, &CW_MatteParameterSet::pForegroundClip, "iccboxInputClip_activated");
}

void frmMattePage::iccboxBackgroundClip_activated(int)
{
    vChooseClip(ui.iccboxBackgroundClip, &CW_MatteParameterSet::pBackgroundClip, "iccboxBackgroundClip_activated");
}

void frmMattePage::iccboxCompositeBackgroundClip_activated(int)
{
    bCallReported(this, [&] {
        // "None" is clip 0 and clears the plate; only "Import" (-1) opens the import dialog.
        const int chosen = ui.iccboxCompositeBackgroundClip->eGetCurrentClipID();
        if (chosen == -1) {
            vImportClip(&CW_MatteParameterSet::pCompositeBackgroundClip, "btnImportCompositeBackground_clicked");
            // The restore selects the imported clip in the list; after a cancelled import it moves
            // the list from its import entry back to the stored clip.
            sltRestoreParameters(pMtProject());
            return;
        }
        CW_AutoLock(&g_mtxEngine, "iccboxCompositeBackgroundClip_activated");
        if (CW_MatteParameterSet* p = pGetParameters(pMtProject()))
            vMtWriteClip(p->pCompositeBackgroundClip, CW_CLIP_ID(std::max(0, chosen)));
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

// This list has no import case: a negative entry is stored as 0, and with 0 the next render has
// bEnsureMatteOutputClip supply a clip.
void frmMattePage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        if (CW_MatteParameterSet* p = pGetParameters(pMtProject()))
            vMtWriteClip(p->pOutputClip, CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())));
    });
}

void frmMattePage::btnNewClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
        CW_Instance project = pMtProject();
        CW_MatteParameterSet* p = pGetParameters(project);
        // The new clip is derived from the foreground, so the dialog does not open without one.
        if (!p || p->pForegroundClip->valueAt(0.0f) == 0)
            return;
        const CW_CLIP_ID created = eRunNewOutputClipDialog(project, p->pForegroundClip->valueAt(0.0f), 0);
        // The parameter set is fetched again because the dialog ran in between and the pointer
        // from before may no longer be the current layer's.
        p = pGetParameters(project);
        if (created == 0 || !p)
            return;
        vMtWriteClip(p->pOutputClip, created);
        // Brings the list up to date, so that it contains and shows the clip just made.
        sltRestoreParameters(project);
    });
}

void frmMattePage::btnEditCleanPlates_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnEditCleanPlates_clicked");
        CW_Instance project = pMtProject();
        CW_MatteParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // The clean plate parameter itself may be null, unlike the other clip parameters, which
        // are read here without a test.
        const CW_CLIP_ID plates = p->pCleanplateClip ? p->pCleanplateClip->valueAt(0.0f) : 0u;
        const CW_ClipInfo* info = plates != 0 ? pcstctGetClipInfo(project, plates) : nullptr;
        // Only a sparse clip of clean plates that may be edited opens the dialog.
        if (!info || !info->bSparse || info->bExcludedFromLists)
            return;
        // The QPointer turns null when its dialog is destroyed, for instance along with its parent
        // window, and the next use then makes a new one.
        if (!g_pMtSparseClip)
            g_pMtSparseClip = new frmSparseClip(g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : this);
        g_pMtSparseClip->setWindowTitle(tr("Cleanplates"));
        CW_AutoLock(&g_mtxEngine, "btnEditCleanPlates_clicked");
        Tam_List* frames = frmSparseClip::pglNewFrameList(*info);
        g_pMtSparseClip->vAddFramesToTable(project, frames, QString(), plates);
        // The list belongs to this slot: it is made for this one call to fill the table and freed
        // before the dialog opens.
        frmSparseClip::vFreeFrameList(frames);
        // exec returns when the dialog is closed, so the redraw after it shows the edited plates.
        g_pMtSparseClip->exec();
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

// ---- Keys.

void frmMattePage::keyPressEvent(QKeyEvent* e)
{
    // The event starts out ignored, so a key the page does not use travels on to the parent
    // widget.
    e->ignore();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        if (bClickMappedKey(e))
            return;
        const int key = e->key();
        // Qt numbers the function keys in sequence, so two comparisons cover F2 to F7, and the
        // default case below can only be F7.
        if (key < Qt::Key_F2 || key > Qt::Key_F7)
            return;
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        CW_Instance project = pMtProject();
        CW_MatteParameterSet* p = pGetParameters(project);
        // Accepted before the layer is checked: these keys belong to the page even when there is
        // nothing to show, and are not passed on.
        e->accept();
        if (!p)
            return;
        const bool active = bIsEventAllowed(project, kiMtEventActive);
        // F6 works without the module being active, since it keeps the clip on show; the others
        // switch to a clip of the layer.
        if (key != Qt::Key_F6 && !active)
            return;
        CW_CLIP_ID clip = 0;
        bool alpha = false;
        switch (key) {
        case Qt::Key_F2:
            clip = p->pForegroundClip->valueAt(0.0f);
            break;
        case Qt::Key_F3:
            clip = p->pBackgroundClip->valueAt(0.0f);
            break;
        case Qt::Key_F4:
            clip = p->pCompositeBackgroundClip->valueAt(0.0f);
            break;
        case Qt::Key_F5:
            clip = p->pOutputClip->valueAt(0.0f);
            alpha = true;
            break;
        case Qt::Key_F6:
            // The clip on show stays; its alpha channel is shown.
            clip = eGetClipIDToDisplay(project);
            alpha = true;
            break;
        // F7 shows the same output clip as F5, but in colour and not as alpha.
        default:
            clip = p->pOutputClip->valueAt(0.0f);
            break;
        }
        // Clip 0 is no clip to show.
        if (clip == 0)
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(clip, true);
        view->setMatteViewState(0);
        // showAlpha is set before applyChannelsToDisplay is called, so the new value is the one
        // applied. It is written for each key, so F2 after F5 returns from alpha to colour.
        view->showAlpha = alpha;
        view->applyChannelsToDisplay();
    });
}

// ---- Viewer input and overlay.

void frmMattePage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    frmRemovePage::vSharedMousePress(this, x, y, flags, redraw, menuItems);
}

void frmMattePage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = pMtProject();
        if (!bIsValidInstance(project))
            return;
        const CW_BaseClipInfo* shown = pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project));
        // For a shown clip with field mode 1 or 2 the remembered height is halved: a pointer at
        // 301 is kept as 150.5. A clip without information counts as having no fields.
        const bool fields = shown && (shown->iFieldMode == 1 || shown->iFieldMode == 2);
        lastPointerX = x;
        lastPointerY = fields ? y / 2.0f : y;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
            view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
            view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
        float toolX = 0.0f;
        float toolY = 0.0f;
        // Only the answer whether there is a tool position is used, to decide on a redraw; the two
        // coordinates are discarded.
        redraw = bGetToolPosition(project, toolX, toolY);
    });
}

void frmMattePage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    frmRemovePage::vSharedMouseRelease(this, x, y, flags);
}

void frmMattePage::sltRenderOverlay(bool)
{
    frmRemovePage::vSharedRenderOverlay(this,
        {CW_MODULE_MATTE,
            [this](CW_Instance project, unsigned int frame) {
                // The function tells the shared overlay how wide to draw the edge at a frame: the
                // edge width there while edge motion is on, otherwise 0. Both values are read at
                // the frame passed in, so animated settings show as they are on that frame.
                const CW_MatteParameterSet* p = pGetParameters(project);
                return p && p->pEdgeMotion->valueAt(float(frame)) ? float(p->pEdgeWidth->valueAt(float(frame))) : 0.0f;
            },
            false, vMtDrawMessage});
}

void frmMattePage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
    // The shared helper may set all three, but this page keeps only its answer for the first
    // window; the clearing has to come after the call.
    second = false;
    third = false;
}
