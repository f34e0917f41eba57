/*
 * Runs the Remove module's settings and renders for the layer that is currently selected. The
 * slots write each edit straight into that layer's CW_RemoveParameterSet, and sltRestoreParameters
 * carries the stored values back into the widgets. A refresh goes through sltSetWidgetsState with
 * state 2: it restores, disables everything, rebuilds the updaters, activates the layer and then
 * enables what the engine allows, in that order. Renders go through vStartRun, which settles the
 * output clip before handing kRmSteps to regionruns. The vShared functions take the page as an
 * argument and keep no state of this class, so another page can use them for the same viewer input
 * and overlay.
 */
#include "frmRemovePage.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "curves/KeyframeManager.h"
#include "cwbase/MacroCommand.h"
#include "mainwindow/frmMain.h"
#include "pages/DerivedClipNames.h"
#include "pages/NewOutputClip.h"
#include "pages/removal/LayerSwitchWrite.h"
#include "pages/removal/RegionRenderRuns.h"
#include "tamsin.h"
#include "velmor/layers.h"
#include "velmor/remove.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QKeyEvent>
#include <QStatusBar>
#include <algorithm>

namespace {

// The engine's events of the Remove module: the page active, its three renders, its two undos.
constexpr int kiRmEventActive = 69;
constexpr int kiRmEventThis = 70;
constexpr int kiRmEventForwards = 71;
constexpr int kiRmEventBackwards = 72;
constexpr int kiRmEventUndoThis = 73;
constexpr int kiRmEventUndoAll = 74;

// Each slot asks for the project afresh instead of keeping the pointer. Callers either test it
// with bIsValidInstance or go through pGetParameters, which does that test itself.
CW_Instance pRmProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// A clip written straight into its member: the static value, or a key when it is animated;
// outside the undo history.
void vRmWriteClip(Murn::NumericParameter<unsigned int>* parameter, unsigned int clip, float time)
{
    // The time counts only for an animated parameter; a static one takes the clip for all frames
    // whatever time is passed.
    if (parameter->isAnimated())
        parameter->setValueAt(clip, time);
    else
        parameter->setStaticValue(clip);
}

// The Remove module's engine steps; the output clip is shown by event 3000.
const RegionRenderSteps kRmSteps {&bRemoveSelectionCurrentFrame, &bRemoveSelectionNextFrame,
    &bRemoveSelectionPreviousFrame, &bUndoRemoveSelectionInRange, &bUndoRemoveSelectionCurrentFrame, 3000};

CWKSlider* pRmSlider()
{
    // Null while there is no main window, so callers test the result before drawing on the slider.
    return g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
}

// Clip 1's first frame number and frame count.
void vRmMainClip(CW_Instance project, int& first, int& count)
{
    // A project without clip 1 yields 0 and 0. The unsigned count is capped at 2^30 before the
    // cast, so a count of 4294967295 becomes 1073741824 and not a negative int.
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    first = main ? main->iFrameOffset : 0;
    count = main ? int(std::min<unsigned int>(main->uiCount, 1u << 30)) : 0;
}

} // namespace

frmRemovePage::frmRemovePage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // setupUi has to come first, because vInitialize connects and configures the widgets it
    // creates.
    ui.setupUi(this);
    vInitialize();
}

frmRemovePage::~frmRemovePage()
{
    // The updaters go in the reverse of the order in which sltSetWidgetsState makes them, while
    // the edit fields they were made for still exist; Qt deletes the child widgets later, in the
    // base class destructor.
    m_pFloodFillSmoothing.reset();
    m_pInterpolatedSmoothing.reset();
    m_pStep.reset();
    m_pFramesAfter.reset();
    m_pFramesBefore.reset();
    m_pDissolveWidth.reset();
}

CW_MODULE frmRemovePage::eGetModule() const
{
    return CW_MODULE_REMOVE;
}

bool frmRemovePage::bSupportsLayerDisplay()
{
    return true;
}

QString frmRemovePage::qstrGetRenderCaption()
{
    return tr("Render");
}

// Returns null when the project is not valid or no layer is selected, so a null test on the result
// covers both cases. The pointer belongs to the layer selected at the time of the call and has to
// be fetched again after anything that can change the selection, such as a modal dialog.
CW_RemoveParameterSet* frmRemovePage::pGetParameters(CW_Instance project) const
{
    if (!bIsValidInstance(project))
        return nullptr;
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetRemoveParameters(project, layer) : nullptr;
}

// ---- Initialisation and widget state.

void frmRemovePage::vInitialize()
{
    struct Row {
        const char* key;
        const char* caption;
        QAbstractButton* button;
    };
    // The captions are only marked for translation in this table; the loop below translates them
    // with tr() when it maps each key to its button.
    const Row rows[] = {
        {"u", QT_TR_NOOP("Use Cleanplates Exclusively"), ui.chkbxUseCleanplatesExclusively},
        {"n", QT_TR_NOOP("No Illumination Modelling"), ui.btnRemoveIlluminationModelNone},
        {"i", QT_TR_NOOP("Global Illumination Modelling"), ui.btnRemoveIlluminationModelLinear},
        {"l", QT_TR_NOOP("Local Illumination Modelling"), ui.btnRemoveIlluminationModelInterpolate},
        {"b", QT_TR_NOOP("3D Compensation"), ui.chkbx3DCompensation},
        {"f", QT_TR_NOOP("Flood Fill"), ui.chkbxFloodFill},
    };
    for (const Row& row : rows)
        vMapKey(QString::fromLatin1(row.key), tr(row.caption), row.button);

    connect(ui.btnRemoveIlluminationModelNone, &QAbstractButton::clicked, this,
        &frmRemovePage::btnRemoveIlluminationModelNone_clicked);
    connect(ui.btnRemoveIlluminationModelLinear, &QAbstractButton::clicked, this,
        &frmRemovePage::btnRemoveIlluminationModelLinear_clicked);
    connect(ui.btnRemoveIlluminationModelInterpolate, &QAbstractButton::clicked, this,
        &frmRemovePage::btnRemoveIlluminationModelInterpolate_clicked);
    connect(ui.chkbx3DCompensation, &QAbstractButton::clicked, this, &frmRemovePage::chkbx3DCompensation_clicked);
    connect(ui.chkbxFloodFill, &QAbstractButton::clicked, this, &frmRemovePage::chkbxFloodFill_clicked);
    // These two use toggled, which Qt also emits when code changes the check mark. That is why
    // sltRestoreParameters blocks their signals, while the buttons connected to clicked need no
    // such guard against setChecked.
    connect(ui.rbtnRandomize, &QAbstractButton::toggled, this, &frmRemovePage::blendRandomiseModeChanged);
    connect(ui.rbtnBlend, &QAbstractButton::toggled, this, &frmRemovePage::blendRandomiseModeChanged);
    connect(ui.btnNewClip, &QAbstractButton::clicked, this, &frmRemovePage::btnNewClip_clicked);
    connect(ui.btnEditCleanPlates, &QAbstractButton::clicked, this, &frmRemovePage::btnEditCleanPlates_clicked);
    connect(ui.btnCreateCleanPlate, &QAbstractButton::clicked, this, &frmRemovePage::btnCreateCleanPlate_clicked);
    connect(ui.iedtInputRangeMin, &CWKLineEditInt::valueChanged, this, &frmRemovePage::iedtInputRangeMin_changed);
    connect(ui.iedtInputRangeMax, &CWKLineEditInt::valueChanged, this, &frmRemovePage::iedtInputRangeMax_changed);
    // QComboBox emits activated for a choice made by the user and not for an index set by code, so
    // filling the combos during a restore is not taken for a choice.
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmRemovePage::iccboxInputClip_activated);
    connect(ui.cleanplateClipCombo, qOverload<int>(&QComboBox::activated), this,
        &frmRemovePage::iccboxCleanplateClip_activated);
    connect(
        ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmRemovePage::iccboxOutputClip_activated);
    connect(ui.chkbxUseCleanplatesExclusively, &QAbstractButton::clicked, this,
        &frmRemovePage::chkbxUseCleanplatesExclusively_clicked);

    // Only the limits that do not depend on the footage are set here. The search range and the
    // before and after counts get theirs in sltRestoreParameters, from the length of clip 1.
    ui.iedtRemoveMixWidth->vSetRange(0, 50);
    ui.iedtInputRangeStep->vSetRange(1, 100);
    ui.dedtInterpolatedSmoothingLevel->vSetRange(0.0, 1.0, 2);
    ui.dedtFloodFillSmoothingLevel->vSetRange(0.0, 1.0, 2);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    vConnectRenderButtons();
}

// States 0 and 1 drop the updaters, state 2 is the full refresh for the current layer, state 3
// shows the controls of a run, and state 4 leaves the page disabled. A state outside 0 to 4 is
// logged and also leaves everything disabled.
void frmRemovePage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The method also changes the viewer mode and the undo actions of the main window, which do
    // not belong to this page alone, so it does nothing while another tab is in front.
    if (qstrGetCurrentTabText() != QLatin1String("Remove"))
        return;
    // Disabling a focused widget makes Qt move the focus away. The widget is remembered here and
    // gets the focus back at the end, so a refresh does not interrupt typing.
    QWidget* focus = QApplication::focusWidget();
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = pRmProject();
        const bool valid = bIsValidInstance(project);
        // The restore has to precede the enabling further down, which reads the check marks of the
        // illumination and flood fill buttons to decide on the two smoothing fields.
        if (state == 2 && valid && bIsEventAllowed(project, kiRmEventActive))
            sltRestoreParameters(project);

        // Everything is switched off first and state 2 switches on what applies. Each early break
        // below therefore leaves the page disabled without any further work. A control added to
        // this list has to be enabled again in state 2, or it stays grey.
        vDisableRenderControls();
        if (g_pMainWindow) {
            g_pMainWindow->actUndoRenderThis->setEnabled(false);
            g_pMainWindow->actUndoRenderAll->setEnabled(false);
        }
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.rbtnBlend, ui.rbtnRandomize, ui.iedtRemoveMixWidth,
                 ui.chkbx3DCompensation, ui.chkbxFloodFill, ui.btnRemoveIlluminationModelNone,
                 ui.btnRemoveIlluminationModelLinear, ui.btnRemoveIlluminationModelInterpolate, ui.iedtInputRangeMin,
                 ui.iedtInputRangeMax, ui.iedtInputRangeBefore, ui.iedtInputRangeAfter, ui.iedtInputRangeStep,
                 ui.dedtInterpolatedSmoothingLevel, ui.dedtFloodFillSmoothingLevel, ui.iccboxInputClip,
                 ui.cleanplateClipCombo, ui.iccboxOutputClip, ui.chkbxUseCleanplatesExclusively, ui.btnNewClip,
                 ui.btnEditCleanPlates, ui.btnCreateCleanPlate})
            widget->setEnabled(false);

        switch (state) {
        case 0:
        case 1:
            // Without a project or layer to edit, the updaters must not go on holding parameters
            // of the layer shown before.
            m_pFloodFillSmoothing.reset();
            m_pInterpolatedSmoothing.reset();
            m_pStep.reset();
            m_pFramesAfter.reset();
            m_pFramesBefore.reset();
            m_pDissolveWidth.reset();
            break;
        case 2: {
            if (!valid)
                break;
            CW_RemoveParameterSet* p = pGetParameters(project);
            if (p) {
                // Each updater ties one field to one parameter of the layer selected now. They are
                // replaced at every full refresh, since the selection may have moved to another
                // layer with another parameter set. With no layer selected the old ones are left
                // in place.
                m_pDissolveWidth = makeMurnUpdater<unsigned int>(ui.iedtRemoveMixWidth, p->pDissolveWidth, false);
                m_pFramesBefore = makeMurnUpdater<unsigned int>(ui.iedtInputRangeBefore, p->pFramesBefore, false);
                m_pFramesAfter = makeMurnUpdater<unsigned int>(ui.iedtInputRangeAfter, p->pFramesAfter, false);
                m_pStep = makeMurnUpdater<unsigned int>(ui.iedtInputRangeStep, p->pStep, false);
                m_pInterpolatedSmoothing
                    = makeMurnUpdater<float>(ui.dedtInterpolatedSmoothingLevel, p->pInterpolatedSmoothingLevel, false);
                m_pFloodFillSmoothing
                    = makeMurnUpdater<float>(ui.dedtFloodFillSmoothingLevel, p->pFloodFillSmoothingLevel, false);
            }
            // The layer is activated before the engine is asked which events it allows, because
            // Remove refuses a layer that is not active for it. The return value is not needed
            // here: when a new activation is logged, another refresh is already queued.
            onLayerSelected();
            vUpdateOutputClipRange(project);
            // With no layer, or with a hidden one, the controls stay disabled. The updaters, the
            // activation and the slider marks have been brought up to date by then.
            if (!bCurrentLayerVisible(project) || !p)
                break;
            // The clip choices are read at time 0 and not at the current frame, here as in the
            // render and dialog code.
            const CW_CLIP_ID input = p->pInputClip->valueAt(0.0f);
            const CW_CLIP_ID plates = p->pCleanplateClip->valueAt(0.0f);
            if (bIsEventAllowed(project, kiRmEventActive)) {
                const bool renderThis = bEventAllowed(project, kiRmEventThis, CW_MODULE_REMOVE);
                const bool forwards = bEventAllowed(project, kiRmEventForwards, CW_MODULE_REMOVE);
                const bool backwards = bEventAllowed(project, kiRmEventBackwards, CW_MODULE_REMOVE);
                vEnableRenderThis(renderThis);
                vEnableRenderForwards(forwards);
                vEnableRenderBackwards(backwards);
                if (g_pMainWindow) {
                    g_pMainWindow->actUndoRenderThis->setEnabled(bIsEventAllowed(project, kiRmEventUndoThis));
                    g_pMainWindow->actUndoRenderAll->setEnabled(bIsEventAllowed(project, kiRmEventUndoAll));
                }
                for (QWidget* widget : std::initializer_list<QWidget*> {ui.rbtnBlend, ui.rbtnRandomize,
                         ui.iedtRemoveMixWidth, ui.chkbx3DCompensation, ui.chkbxFloodFill,
                         ui.btnRemoveIlluminationModelNone, ui.btnRemoveIlluminationModelLinear,
                         ui.btnRemoveIlluminationModelInterpolate, ui.iedtInputRangeMin, ui.iedtInputRangeMax,
                         ui.iedtInputRangeBefore, ui.iedtInputRangeAfter, ui.iedtInputRangeStep, ui.btnNewClip,
                         ui.iccboxInputClip, ui.cleanplateClipCombo, ui.iccboxOutputClip})
                    widget->setEnabled(true);
                // Each smoothing field follows its mode: the first needs the interpolating
                // illumination model, the second needs flood fill. Both buttons carry the state
                // just restored for the current frame.
                ui.dedtInterpolatedSmoothingLevel->setEnabled(ui.btnRemoveIlluminationModelInterpolate->isChecked());
                ui.dedtFloodFillSmoothingLevel->setEnabled(ui.chkbxFloodFill->isChecked());
                vConfigureCombos(project, p);
                // Using clean plates exclusively makes sense only with a clean plate clip, and id
                // 0 means that none is chosen.
                ui.chkbxUseCleanplatesExclusively->setEnabled(plates != 0);
            }
            // The two clean plate buttons depend on the clips alone, so they are set outside the
            // event test above. Editing needs a sparse clip, which is the kind
            // btnEditCleanPlates_clicked accepts.
            const CW_ClipInfo* plateInfo = plates != 0 ? pcstctGetClipInfo(project, plates) : nullptr;
            ui.btnEditCleanPlates->setEnabled(plateInfo && plateInfo->bSparse);
            // A new plate is taken from the current frame, so the clip in the viewer has to share
            // its base clip with the layer's input; with another shot on display the button stays
            // off.
            ui.btnCreateCleanPlate->setEnabled(
                input != 0 && eGetBaseClipID(project, input) == eGetBaseClipID(project, eGetClipIDToDisplay(project)));
            break;
        }
        case 3:
            // The fields were disabled above and stay so for the length of the run, which keeps
            // the parameters from being edited through them while frames are rendered.
            vShowRunControls();
            break;
        case 4:
            break;
        default:
            qDebug() << "Unhandled enum value";
            break;
        }
    });
    // Handing the focus back comes after the enabling, since a disabled widget does not accept it.
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

// The widgets hold pointers into the layer's parameter set, so they have to let go of them before
// the project goes away.
void frmRemovePage::vReleaseProject()
{
    vDetachParameterWidgets();
}

void frmRemovePage::vDetachParameterWidgets()
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    vBindParameterWidgets(false);
}

// Without bind, or without a selected layer, p is null and every widget in the table is given a
// null parameter, so one loop serves both attaching and detaching.
void frmRemovePage::vBindParameterWidgets(bool bind)
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    CW_RemoveParameterSet* p = bind ? pGetParameters(pRmProject()) : nullptr;
    // Turns the differently typed parameters into the common base pointer so that they fit one
    // table, and yields null whenever there is no parameter set.
    auto to = [p](Murn::ParameterWithoutType* parameter) { return p ? parameter : nullptr; };
    // A group box and the buttons inside it are bound to the same parameter. A new widget that
    // edits a layer parameter needs a row here, or a layer change will not rebind it.
    const std::pair<Murn::CWKParameterWidgetCommon*, Murn::ParameterWithoutType*> bindings[] = {
        {ui.grpbxMixWidth, to(p ? p->pBlend : nullptr)},
        {ui.rbtnRandomize, to(p ? p->pBlend : nullptr)},
        {ui.rbtnBlend, to(p ? p->pBlend : nullptr)},
        {ui.chkbx3DCompensation, to(p ? p->p3DCompensation : nullptr)},
        {ui.chkbxFloodFill, to(p ? p->pFloodFill : nullptr)},
        {ui.grpbxIlluminationModel, to(p ? p->pIlluminationModel : nullptr)},
        {ui.btnRemoveIlluminationModelNone, to(p ? p->pIlluminationModel : nullptr)},
        {ui.btnRemoveIlluminationModelLinear, to(p ? p->pIlluminationModel : nullptr)},
        {ui.btnRemoveIlluminationModelInterpolate, to(p ? p->pIlluminationModel : nullptr)},
        {ui.iedtRemoveMixWidth, to(p ? p->pDissolveWidth : nullptr)},
        {ui.iedtInputRangeMin, to(p ? p->pSearchFirstFrame : nullptr)},
        {ui.iedtInputRangeMax, to(p ? p->pSearchLastFrame : nullptr)},
        {ui.iedtInputRangeBefore, to(p ? p->pFramesBefore : nullptr)},
        {ui.iedtInputRangeAfter, to(p ? p->pFramesAfter : nullptr)},
        {ui.iedtInputRangeStep, to(p ? p->pStep : nullptr)},
        {ui.dedtInterpolatedSmoothingLevel, to(p ? p->pInterpolatedSmoothingLevel : nullptr)},
        {ui.dedtFloodFillSmoothingLevel, to(p ? p->pFloodFillSmoothingLevel : nullptr)},
    };
    for (const auto& [widget, parameter] : bindings)
        widget->vSetParameter(parameter);
}

// ---- Restore.

void frmRemovePage::vConfigureCombos(CW_Instance, CW_RemoveParameterSet* p)
{
    // Each combo is configured before its clip is selected, and the selection comes from the
    // parameter, so whatever entry the user last left it on is replaced.
    ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pInputClip->valueAt(0.0f)));
    ui.cleanplateClipCombo->vConfigure(1, false, false, true, false, true, false, 3);
    ui.cleanplateClipCombo->vSetCurrentClipID(int(p->pCleanplateClip->valueAt(0.0f)));
    // Clips with frames of their own: the project's rendered results.
    ui.iccboxOutputClip->vSetRenderedOnly(true);
    ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(0.0f)));
}

// Empty because the slots write each edit into the parameters as it happens; the render slots
// still call it before they start a run.
void frmRemovePage::sltStoreParameters()
{
}

void frmRemovePage::sltRestoreParameters(CW_Instance project)
{
    // This also runs with no layer selected: the widgets are then unbound, and the return below
    // leaves their last texts standing.
    vBindParameterWidgets(iGetCurrentSelectionID(project) > 0);
    CW_RemoveParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    // The settings are read at the current frame, as they may be animated, while the clip choices
    // below are read at time 0.
    const float f = float(uiGetFrameNumber(project));
    int first = 0;
    int count = 0;
    vRmMainClip(project, first, count);
    // The last frame number that can be shown. With a first number of 1001 and 50 frames it is
    // 1050; an empty clip gives the first number itself, so the range never turns round.
    const int lastNumber = first + std::max(0, count - 1);

    // setChecked emits toggled, which blendRandomiseModeChanged answers by writing pBlend. Without
    // the blockers, merely showing a layer would write its value back as if the user had set it.
    const QSignalBlocker blockBlend(ui.rbtnBlend);
    const QSignalBlocker blockRandomize(ui.rbtnRandomize);
    if (p->pBlend->valueAt(f))
        ui.rbtnBlend->setChecked(true);
    else
        ui.rbtnRandomize->setChecked(true);
    ui.chkbx3DCompensation->setChecked(p->p3DCompensation->valueAt(f));
    ui.chkbxFloodFill->setChecked(p->pFloodFill->valueAt(f));
    // 0 selects none and 1 linear; any other value shows as interpolating, so one of the three
    // buttons gets checked whatever is stored.
    const unsigned int model = p->pIlluminationModel->valueAt(f);
    (model == 0          ? ui.btnRemoveIlluminationModelNone
            : model == 1 ? ui.btnRemoveIlluminationModelLinear
                         : ui.btnRemoveIlluminationModelInterpolate)
        ->setChecked(true);

    // The ranges follow the values written now, not the texts of the layer shown before.
    const long long searchFirst = std::min<long long>((long long)p->pSearchFirstFrame->valueAt(f) + first, lastNumber);
    // The parameters hold positions counted from 0 and the fields show frame numbers. With first
    // 1001 and 50 frames, a stored 10 shows as 1011, and a stored 4294967295 is capped to 1050;
    // the sum is made in long long so that it cannot wrap. A stored last position of 5 would be
    // 1006, before the start, and is raised to 1011.
    const long long searchLast = std::max<long long>(
        std::min<long long>((long long)p->pSearchLastFrame->valueAt(f) + first, lastNumber), searchFirst);
    // Each field is bounded by the other's value, so the start cannot be moved past the end nor
    // the end before the start.
    ui.iedtInputRangeMin->vSetRange(first, int(searchLast));
    ui.iedtInputRangeMax->vSetRange(int(searchFirst), lastNumber);
    ui.iedtRemoveMixWidth->setText(QString::number(p->pDissolveWidth->valueAt(f)));
    ui.iedtInputRangeMin->setText(QString::number(searchFirst));
    ui.iedtInputRangeMax->setText(QString::number(searchLast));
    // The two counts depend on the length of the footage. A stored count beyond it is capped for
    // display, so 500 shows as 50 in a clip of 50 frames, and the parameter keeps its 500.
    ui.iedtInputRangeBefore->vSetRange(0, count);
    ui.iedtInputRangeAfter->vSetRange(0, count);
    ui.iedtInputRangeBefore->setText(QString::number(std::min<long long>(p->pFramesBefore->valueAt(f), count)));
    ui.iedtInputRangeAfter->setText(QString::number(std::min<long long>(p->pFramesAfter->valueAt(f), count)));
    ui.iedtInputRangeStep->setText(QString::number(p->pStep->valueAt(f)));
    ui.dedtInterpolatedSmoothingLevel->setText(QString::number(p->pInterpolatedSmoothingLevel->valueAt(f), 'g', 6));
    ui.dedtFloodFillSmoothingLevel->setText(QString::number(p->pFloodFillSmoothingLevel->valueAt(f), 'g', 6));
    if (CWKSlider* slider = pRmSlider()) {
        // The slider row works in positions from 0, so the first frame number is taken off again:
        // 1011 and 1050 become 10 and 49.
        slider->setRowRange(0, int(searchFirst - first), int(searchLast - first));
        slider->update();
    }

    // Clips the engine no longer has.
    if (!bIsClipRegistered(project, p->pInputClip->valueAt(0.0f)))
        vRmWriteClip(p->pInputClip, 1, 0.0f);
    // Zero means no clip and is a valid choice here, so only an unknown id other than 0 is
    // cleared. The input clip above is treated differently: it falls back to clip 1, even from 0
    // if 0 is not registered.
    if (p->pCleanplateClip->valueAt(0.0f) != 0 && !bIsClipRegistered(project, p->pCleanplateClip->valueAt(0.0f)))
        vRmWriteClip(p->pCleanplateClip, 0, 0.0f);
    if (p->pOutputClip->valueAt(0.0f) != 0 && !bIsClipRegistered(project, p->pOutputClip->valueAt(0.0f)))
        vRmWriteClip(p->pOutputClip, 0, 0.0f);

    // The combos are filled after the repairs above, so they show the clip ids that are really
    // stored now.
    vConfigureCombos(project, p);
    // Both 1 and 2 show as checked. The value 1 is the one chkbxUseCleanplatesExclusively_clicked
    // writes when there is no clean plate clip.
    ui.chkbxUseCleanplatesExclusively->setChecked(p->pCleanplateUse->valueAt(f) != 0);
}

// ---- Layer activation.

bool frmRemovePage::onLayerSelected()
{
    // Makes the selected layer the one layer that Remove renders. Returns false only when a new
    // activation was put into the undo history; a repeated call, a layer that was active already
    // and an empty selection all return true.
    CW_Instance project = pRmProject();
    const int layer = bIsValidInstance(project) ? iGetCurrentSelectionID(project) : 0;
    if (layer <= 0) {
        // Forgetting the layer makes the next selection count as new, even if it is the same layer
        // again.
        m_iLastActivatedLayer = -1;
        return true;
    }
    // The project is compared as well as the id, because a layer of another project can carry the
    // same number.
    if (layer == m_iLastActivatedLayer && project == m_pActivatedIn) {
        // An undo took the activation back while the layer stayed current: it is given back
        // outside the history, so that Remove does not refuse the layer shown and the undone
        // step can still be redone.
        if (!bGetRenderLayer(project, CW_MODULE_REMOVE, layer)) {
            for (int other : pglGetLayerIDList(project))
                if (other != layer)
                    vSetRenderLayer(project, CW_MODULE_REMOVE, other, false, nullptr);
            vSetRenderLayer(project, CW_MODULE_REMOVE, layer, true, nullptr);
        }
        return true;
    }
    // Remembered before the test below, so that a layer already active is known too, and so that a
    // further refresh takes the branch above and does not log a second activation.
    m_iLastActivatedLayer = layer;
    m_pActivatedIn = project;
    // Nothing would change, so no empty step is added to the undo history.
    if (bGetRenderLayer(project, CW_MODULE_REMOVE, layer))
        return true;
    // All the switches are collected in one macro, so a single undo takes the whole change of
    // active layer back. Every other layer is turned off before the chosen one is turned on.
    CW_MacroCommand macro(tr("Activate layer for Remove"));
    for (int other : pglGetLayerIDList(project))
        if (other != layer)
            vSetRenderLayer(project, CW_MODULE_REMOVE, other, false, &macro);
    vSetRenderLayer(project, CW_MODULE_REMOVE, layer, true, &macro);
    // The two state calls enclose the logging: one stores the state before the event, the other
    // the state after it, so their order must be kept.
    vStorePreEventTooState(project);
    vLogCommand(project, &macro);
    vStorePostEventTooState(project);
    // Queued and not called directly, because this method itself runs in the middle of a refresh;
    // a direct call could enter sltSetWidgetsState again before the first pass has finished.
    if (g_pMainWindow)
        QMetaObject::invokeMethod(
            g_pMainWindow, [] { g_pMainWindow->sltUpdateGUI(); }, Qt::QueuedConnection);
    return false;
}

// ---- Output clip.

CW_CLIP_ID frmRemovePage::eEnsureOutputClip(CW_Instance project)
{
    // Returns the clip that the next render writes into, making one if necessary. The result is 0
    // when there is no layer or no input clip to derive it from.
    CW_RemoveParameterSet* p = pGetParameters(project);
    if (!p)
        return 0;
    const CW_CLIP_ID input = p->pInputClip->valueAt(0.0f);
    if (input == 0)
        return 0;
    // A clip already chosen is used as it is; the derived name matters only while no output is
    // set.
    if (p->pOutputClip->valueAt(0.0f) != 0)
        return p->pOutputClip->valueAt(0.0f);
    const CW_CLIP_ID base = eGetBaseClipID(project, input);
    // An existing clip may be reused only if it comes from the same base clip as the input and is
    // neither source footage nor sparse. Without these tests a clip that merely has the right name
    // could have renders written into it.
    const DerivedClipChoice choice
        = stctChooseDerivedClip(project, QStringLiteral("Remove"), qstrGetClipName(project, input), [&](CW_CLIP_ID id) {
              const CW_ClipInfo* info = pcstctGetClipInfo(project, id);
              return eGetBaseClipID(project, id) == base && info && !info->bSourceClip && !info->bSparse;
          });
    CW_CLIP_ID output = choice.eClip;
    // Zero means that no clip passed the test, so a new one is registered under the name proposed
    // by the choice.
    if (output == 0) {
        const CW_ClipInfo* inputInfo = pcstctGetClipInfo(project, input);
        CW_ClipInfo info;
        // The new clip takes its header from the input clip. The name and the source flag are set
        // after the copy so that the copied header cannot replace them.
        if (inputInfo)
            info.copyHeaderInfo(*inputInfo);
        // A result of the project, with files of its own.
        info.qstrFileName = choice.qstrName;
        info.bSourceClip = false;
        output = eRegisterDerivedClip(project, base, &info, choice.qstrName, false);
    }
    // Written for a reused clip as well as for a new one, so the next call finds it at time 0 and
    // returns early.
    vRmWriteClip(p->pOutputClip, output, 0.0f);
    return output;
}

void frmRemovePage::vUpdateOutputClipRange(CW_Instance project)
{
    CWKSlider* slider = pRmSlider();
    CW_RemoveParameterSet* p = pGetParameters(project);
    if (!slider || !p)
        return;
    // Shows which frames the output clip already holds. No clip is created here, so the id can
    // still be 0 before the first render.
    regionruns::vMarkRenderedFrames(project, p->pOutputClip->valueAt(0.0f));
    slider->setRowAttribute(true, 0);
    slider->setRowAttributes(false, 0, 0);
    slider->update();
}

// ---- Render runs.

unsigned int frmRemovePage::uiForwardsFrameCount(unsigned int current, unsigned int last, long long outPoint)
{
    return regionruns::uiForwardsFrameCount(current, last, outPoint);
}

unsigned int frmRemovePage::uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint)
{
    return regionruns::uiBackwardsFrameCount(current, first, inPoint);
}

void frmRemovePage::vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction)
{
    // Only a run over several frames clears the buffers and switches the cache to recycling;
    // rendering a single frame leaves the cache as it is.
    const bool run = direction != regionruns::Direction::This;
    if (run) {
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
    }
    // Settled before the parameters are read, because the run needs the id of the clip it writes
    // into.
    const CW_CLIP_ID output = eEnsureOutputClip(project);
    CW_RemoveParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    // A run reads the input clip frame after frame, so its frames are given priority in the cache.
    if (run)
        vSetClipIDToPrioritizeInCache(project, p->pInputClip->valueAt(0.0f));
    regionruns::vStartRun(this, project, kRmSteps, p->pInputClip->valueAt(0.0f), output, count, direction);
}

void frmRemovePage::btnRenderThis_clicked()
{
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
        CW_Instance project = pRmProject();
        // A single render uses the same path as a run, with a count of 1 and the direction This.
        if (bIsValidInstance(project))
            vStartRun(project, 1, regionruns::Direction::This);
    });
}

void frmRemovePage::btnRenderForwards_clicked()
{
    vRunThroughRange(true, "btnRenderForwards_clicked");
}

void frmRemovePage::btnRenderBackwards_clicked()
{
    vRunThroughRange(false, "btnRenderBackwards_clicked");
}

void frmRemovePage::vRunThroughRange(bool forwards, const char* tag)
{
    sltStoreParameters();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = pRmProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int current = uiGetFrameNumber(project);
        CWKSlider* slider = pRmSlider();
        // A run is bounded on one side by where the selection ends in that direction and by the
        // slider's in or out point. Without a slider the current frame takes the place of that
        // point.
        const unsigned int count = forwards ? uiForwardsFrameCount(current, uiGetLastFrameSelectionOccurs(project),
                                       slider ? slider->primaryEnd() : (long long)current)
                                            : uiBackwardsFrameCount(current, uiGetFirstFrameSelectionOccurs(project),
                                                slider ? slider->primaryStart() : (long long)current);
        // Past the selection's end there is nothing to render.
        if (count == 0)
            return;
        vStartRun(project, count, forwards ? regionruns::Direction::Forwards : regionruns::Direction::Backwards);
    });
}

void frmRemovePage::vRenderCurrentFrameOnChange(CW_Instance project)
{
    // The preference is tested before eEnsureOutputClip, so editing a parameter does not create an
    // output clip unless rendering on change is switched on.
    if (!pGetViewOptionsManager()->renderOnParameterChange || !pGetParameters(project))
        return;
    eEnsureOutputClip(project);
    regionruns::vReRenderCurrentFrame(this, kRmSteps, eGetRemoveOutputClipID(project));
}

void frmRemovePage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        CW_Instance project = pRmProject();
        if (bIsValidInstance(project))
            vRenderCurrentFrameOnChange(project);
    });
}

void frmRemovePage::btnUndoRenderAll_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderAll_clicked");
        CW_Instance project = pRmProject();
        // pGetParameters also rejects an invalid project, so no separate test is needed before the
        // engine is called.
        if (!pGetParameters(project))
            return;
        // With true the undo covers the rendered range, with false, as in
        // btnUndoRenderThis_clicked, the current frame. The slider marks are rebuilt afterwards,
        // as they would otherwise still show the deleted frames.
        regionruns::vUndoRendered(project, kRmSteps, true);
        vUpdateOutputClipRange(project);
    });
}

void frmRemovePage::btnUndoRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderThis_clicked");
        CW_Instance project = pRmProject();
        if (!pGetParameters(project))
            return;
        regionruns::vUndoRendered(project, kRmSteps, false);
        vUpdateOutputClipRange(project);
    });
}

// ---- Parameter writes.

bool frmRemovePage::bSetEnumParameterCmd(
    Murn::NumericParameter<unsigned int>* parameter, unsigned int value, CW_Instance project)
{
    // Both parameters written through here, the illumination model and the clean plate use, take
    // values from 0 to 2. Anything larger is cut to 2, so a 7 is stored as 2.
    return bSetParameterValueCmd<unsigned int>(parameter, std::min(value, 2u), project);
}

void frmRemovePage::vWriteIlluminationModel(unsigned int model)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = pRmProject();
        if (CW_RemoveParameterSet* p = pGetParameters(project))
            bSetEnumParameterCmd(p->pIlluminationModel, model, project);
        // The viewer and the widgets are refreshed even when no layer took the value, so the
        // button just clicked does not have to match a stored setting at this point.
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

void frmRemovePage::btnRemoveIlluminationModelNone_clicked()
{
    vWriteIlluminationModel(0);
}

void frmRemovePage::btnRemoveIlluminationModelLinear_clicked()
{
    vWriteIlluminationModel(1);
}

void frmRemovePage::btnRemoveIlluminationModelInterpolate_clicked()
{
    vWriteIlluminationModel(2);
}

void frmRemovePage::chkbx3DCompensation_clicked()
{
    // The pointer to member tells the shared helper which switch of the parameter set to write. Qt
    // changes the check mark before it emits clicked, so isChecked() is already the new state.
    vWriteLayerSwitch(this, &CW_RemoveParameterSet::p3DCompensation, ui.chkbx3DCompensation->isChecked());
}

void frmRemovePage::chkbxFloodFill_clicked()
{
    vWriteLayerSwitch(this, &CW_RemoveParameterSet::pFloodFill, ui.chkbxFloodFill->isChecked());
}

void frmRemovePage::blendRandomiseModeChanged(bool on)
{
    // Changing from one button to the other emits toggled twice, off for the old and on for the
    // new. Acting on the second alone gives one write for each change.
    if (!on)
        return;
    bCallReported(this, [&] {
        CW_Instance project = pRmProject();
        // Both buttons end up here, and the state of rbtnBlend alone decides: true after Blend was
        // chosen, false after Randomize.
        if (CW_RemoveParameterSet* p = pGetParameters(project))
            bSetParameterValueCmd<bool>(p->pBlend, ui.rbtnBlend->isChecked(), project);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

void frmRemovePage::chkbxUseCleanplatesExclusively_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "iedtInputRangeMin_changed");
        CW_Instance project = pRmProject();
        if (CW_RemoveParameterSet* p = pGetParameters(project)) {
            // Without a clean plate clip the value is 1 whatever the box says. With one, a checked
            // box gives 2 and an unchecked box 0. keyPressEvent relies on this, as F3 does nothing
            // while the value is 1.
            const unsigned int value = p->pCleanplateClip->valueAt(0.0f) == 0 ? 1u
                : ui.chkbxUseCleanplatesExclusively->isChecked()              ? 2u
                                                                              : 0u;
            CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
            bSetEnumParameterCmd(p->pCleanplateUse, value, project);
        }
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmRemovePage::vSearchRangeChanged(bool last, const char* tag)
{
    // Serves both ends of the search range. The typed text is a frame number, while the parameter
    // and the slider hold positions counted from 0.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = pRmProject();
        if (CW_RemoveParameterSet* p = pGetParameters(project)) {
            int first = 0;
            int count = 0;
            vRmMainClip(project, first, count);
            CWKLineEditInt* edit = last ? ui.iedtInputRangeMax : ui.iedtInputRangeMin;
            bool ok = false;
            const long long typed = edit->text().toLongLong(&ok);
            // The max() keeps this from falling below first when the clip is empty; std::clamp
            // below requires its lower bound not to exceed the upper one.
            const int lastNumber = first + std::max(0, count - 1);
            // With first 1001 and 50 frames, 2000 is cut to 1050 and stored as 49, while 12 is
            // raised to 1001 and stored as 0. The text is parsed as long long so that a number too
            // large for int is still clamped. Text that is not a number counts as the first frame.
            const int v = ok ? int(std::clamp<long long>(typed, first, lastNumber)) : first;
            CWKSlider* slider = pRmSlider();
            if (last) {
                // The limit of the opposite field moves with this value, which keeps start and end
                // in order. The slider row changes at this end only and keeps its other end.
                ui.iedtInputRangeMin->vSetRange(first, v);
                if (slider)
                    slider->setRowRange(0, slider->rowFirst(0), v - first);
            } else {
                ui.iedtInputRangeMax->vSetRange(v, lastNumber);
                if (slider)
                    slider->setRowRange(0, v - first, slider->rowLast(0));
            }
            if (slider)
                slider->update();
            CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
            // v is at least first, so the difference cannot be negative when it is converted to
            // unsigned.
            bSetParameterValueCmd<unsigned int>(
                last ? p->pSearchLastFrame : p->pSearchFirstFrame, unsigned(v - first), project);
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateThumbnail(0, v - first);
        }
        // Runs after the new range is stored, so the frame is rendered with it. Without a layer
        // this call returns at once.
        vRenderCurrentFrameOnChange(project);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmRemovePage::iedtInputRangeMin_changed()
{
    vSearchRangeChanged(false, "iedtInputRangeMin_changed");
}

void frmRemovePage::iedtInputRangeMax_changed()
{
    vSearchRangeChanged(true, "iedtInputRangeMax_changed");
}

// ---- Clips.

void frmRemovePage::iccboxInputClip_activated(int)
{
    bCallReported(this, [&] {
        CW_Instance project = pRmProject();
        // The id -1 marks the entry that imports footage. Cancelling the dialog returns without
        // touching the parameter.
        if (ui.iccboxInputClip->eGetCurrentClipID() == -1) {
            if (!bRunNewProjectDialog(0, false))
                return;
            CW_AutoLock(&g_mtxEngine, "iccboxInputClip_activated");
            // The project is fetched again because the dialog may have changed which one is
            // current. The imported footage is then taken to be the clip registered last.
            project = pRmProject();
            if (CW_RemoveParameterSet* p = pGetParameters(project))
                vRmWriteClip(p->pInputClip, eGetLastClipID(project), float(uiGetFrameNumber(project)));
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateGUI();
            return;
        }
        // The parameter is unsigned, so a negative id would turn into a huge clip number; max()
        // makes it 0, which means no clip.
        if (CW_RemoveParameterSet* p = pGetParameters(project))
            vRmWriteClip(p->pInputClip, CW_CLIP_ID(std::max(0, ui.iccboxInputClip->eGetCurrentClipID())),
                float(uiGetFrameNumber(project)));
    });
}

void frmRemovePage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        CW_Instance project = pRmProject();
        // This combo has no import branch: an id of -1 is stored as 0, like any other negative id.
        if (CW_RemoveParameterSet* p = pGetParameters(project))
            vRmWriteClip(p->pOutputClip, CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())),
                float(uiGetFrameNumber(project)));
    });
}

void frmRemovePage::btnNewClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
        CW_Instance project = pRmProject();
        CW_RemoveParameterSet* p = pGetParameters(project);
        // A new output clip is derived from the input clip, so without one there is nothing to
        // offer in the dialog.
        if (!p || p->pInputClip->valueAt(0.0f) == 0)
            return;
        const CW_CLIP_ID created = eRunNewOutputClipDialog(project, p->pInputClip->valueAt(0.0f), 0);
        // The dialog runs its own event loop, in which the selection can change, so the parameter
        // set is looked up again before it is written.
        p = pGetParameters(project);
        if (created == 0 || !p)
            return;
        vRmWriteClip(p->pOutputClip, created, float(uiGetFrameNumber(project)));
        // Fills the combos again so that the new clip is listed and selected.
        sltRestoreParameters(project);
    });
}

// ---- Clean plates.

frmSparseClip* frmRemovePage::pGetSparseClipDialog() const
{
    // Null until a clean plate action has opened the dialog for the first time.
    return m_pSparseClip;
}

frmSparseClip* frmRemovePage::pSparseClip()
{
    // Created on first use and then kept. Its Qt parent owns it: the main window if there is one,
    // otherwise this page.
    if (!m_pSparseClip)
        m_pSparseClip = new frmSparseClip(g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : this);
    m_pSparseClip->setWindowTitle(tr("Cleanplates"));
    return m_pSparseClip;
}

void frmRemovePage::iccboxCleanplateClip_activated(int)
{
    bCallReported(this, [&] {
        CW_Instance project = pRmProject();
        // An ordinary choice is written at once, and 0 clears the clean plate clip. Only the
        // import entry, -1, goes on to the dialog below.
        if (ui.cleanplateClipCombo->eGetCurrentClipID() != -1) {
            if (CW_RemoveParameterSet* p = pGetParameters(project))
                vRmWriteClip(p->pCleanplateClip, CW_CLIP_ID(std::max(0, ui.cleanplateClipCombo->eGetCurrentClipID())),
                    float(uiGetFrameNumber(project)));
            return;
        }
        CW_AutoLock(&g_mtxEngine, "btnImportCleanPlates_clicked");
        CW_RemoveParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // Kept from before the dialog opens, as the result is compared with it afterwards to
        // recognise an empty table.
        const CW_CLIP_ID input = p->pInputClip->valueAt(0.0f);
        frmSparseClip* dialog = pSparseClip();
        CW_AutoLock(&g_mtxEngine, "btnImportCleanPlates_clicked");
        dialog->vAddFramesToTable(project, nullptr, QStringLiteral("Clean Plate"), input);
        if (dialog->exec() == QDialog::Accepted) {
            // An empty table makes no clip: the dialog then names the input clip itself.
            const CW_CLIP_ID made = dialog->eGetResultClipID();
            // Looked up again after the modal dialog, since the selection may be a different one
            // by now.
            p = pGetParameters(project);
            if (p && made != 0 && made != input)
                vRmWriteClip(p->pCleanplateClip, made, 0.0f);
        }
        // Also reached after a cancel, when the combo still stands on its import entry although no
        // clip was written.
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGUI();
            g_pMainWindow->sltUpdateGL();
        }
    });
}

void frmRemovePage::btnCreateCleanPlate_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnEditCleanPlates_clicked");
        CW_Instance project = pRmProject();
        if (CW_RemoveParameterSet* p = pGetParameters(project)) {
            // The present clean plate clip is passed along, and 0 if there is none. When the same
            // id comes back, the parameter already names the right clip and is left alone.
            const CW_CLIP_ID plates = p->pCleanplateClip->valueAt(0.0f);
            const CW_CLIP_ID id = createCleanplateClipFromCurrentFrame(project, plates);
            if (id != 0 && id != plates)
                vRmWriteClip(p->pCleanplateClip, id, 0.0f);
        }
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

void frmRemovePage::btnEditCleanPlates_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnEditCleanPlates_clicked");
        CW_Instance project = pRmProject();
        CW_RemoveParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const CW_CLIP_ID plates = p->pCleanplateClip->valueAt(0.0f);
        const CW_ClipInfo* info = plates != 0 ? pcstctGetClipInfo(project, plates) : nullptr;
        // Only a sparse clip has a frame table to edit, and one kept out of the clip lists is not
        // opened. Id 0 ends here too, because its lookup is skipped and info stays null.
        if (!info || !info->bSparse || info->bExcludedFromLists)
            return;
        frmSparseClip* dialog = pSparseClip();
        // This method owns the list and frees it before the dialog runs, so the dialog must not
        // use it after vAddFramesToTable has returned.
        Tam_List* frames = frmSparseClip::pglNewFrameList(*info);
        dialog->vAddFramesToTable(project, frames, QString(), plates);
        frmSparseClip::vFreeFrameList(frames);
        dialog->exec();
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

// ---- Keys.

void frmRemovePage::vShowClip(CW_CLIP_ID clip)
{
    // Clip 0 is no clip to show.
    if (clip == 0)
        return;
    // The matte view and the alpha display are turned off so that the clip itself is seen;
    // applyChannelsToDisplay comes last because it puts the fields set before it into effect.
    ViewOptionsManager* view = pGetViewOptionsManager();
    view->setClipToDisplay(clip, true);
    view->setMatteViewState(0);
    view->showAlpha = false;
    view->applyChannelsToDisplay();
}

void frmRemovePage::keyPressEvent(QKeyEvent* e)
{
    // Ignored from the start, so a key that is not handled here goes on to the parent widget. The
    // event is accepted only after one of the three function keys has matched.
    e->ignore();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        // Mapped keys, such as those set up in vInitialize, come first; a key mapped to a button
        // does not reach the function keys below.
        if (bClickMappedKey(e))
            return;
        CW_Instance project = pRmProject();
        CW_RemoveParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const bool active = bIsEventAllowed(project, kiRmEventActive);
        const float f = float(uiGetFrameNumber(project));
        // F2 shows the input clip whenever a layer is selected. F3 and F5 also need the Remove
        // module to be active, and F3 is left out while the clean plate use is 1.
        if (e->key() == Qt::Key_F2) {
            vShowClip(p->pInputClip->valueAt(0.0f));
        } else if (e->key() == Qt::Key_F3 && active && p->pCleanplateUse->valueAt(f) != 1) {
            vShowClip(p->pCleanplateClip->valueAt(0.0f));
        } else if (e->key() == Qt::Key_F5 && active) {
            vShowClip(p->pOutputClip->valueAt(0.0f));
        } else {
            return;
        }
        // Reached as well when the clip id is 0 and vShowClip changed nothing, so the key still
        // counts as handled.
        e->accept();
    });
}

// ---- Viewer input and overlay.

void frmRemovePage::vSharedMousePress(
    QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool* menuItems)
{
    // The page is used only for reporting; project, view options and autokey all come from shared
    // objects, so the function does the same for whichever page calls it.
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "mousePress");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        vButtonDown(project, flags, redraw, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y,
            view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
            view->bShowLayerExtras(), view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0,
            false, false, false, false, false);
    });
}

void frmRemovePage::vSharedMouseRelease(QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseRelease");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // Tool and tool state come from the main window when it exists. Without one, the engine's
        // own current tool is used.
        const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : eGetCurrentToolType(project);
        const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
        vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, toolState,
            view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
            view->bShowLayerExtras(), view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0,
            false, false, false, false, false);
    });
}

void frmRemovePage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    vSharedMousePress(this, x, y, flags, redraw, menuItems);
}

void frmRemovePage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = pRmProject();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // The cursor is written only for a valid project; otherwise the caller's value stands.
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
            view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
            view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
        // Kept for vSharedRenderOverlay, which draws the pointer position in the zoom windows. The
        // redraw requested below makes that mark follow each move.
        lastPointerX = x;
        lastPointerY = y;
        redraw = true;
    });
}

void frmRemovePage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    vSharedMouseRelease(this, x, y, flags);
}

void frmRemovePage::sltRenderOverlay(bool)
{
    // Remove has no edge width to draw, so that callback is null and counts as 0. It also keeps
    // the raw pointer position instead of falling back to the tool's, and sends engine messages to
    // the status bar.
    vSharedRenderOverlay(this, {CW_MODULE_REMOVE, nullptr, false, [](CW_Instance, const std::string& message) {
                                    if (g_pMainWindow && g_pMainWindow->pGetStatusBar())
                                        g_pMainWindow->pGetStatusBar()->showMessage(QString::fromStdString(message));
                                }});
}

void frmRemovePage::vSharedRenderOverlay(CWKControlForm* page, const SharedOverlay& overlay)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        vSetWarpedFrameDisplay(project, false);
        vInitialiseReferencePointsAndLayer(project, false);
        float toolX = 0.0f;
        float toolY = 0.0f;
        // Without a tool position the coordinates stay at 0 and the layers are still drawn; only
        // the zoom window part further down is left out.
        const bool valid = bGetToolPosition(project, toolX, toolY);
        const ViewOptionsManager* view = pGetViewOptionsManager();
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        if (g_pMainWindow)
            g_pMainWindow->getViewerBackgroundColour(red, green, blue);
        float opacity = view->colouriseOpacity;
        bool colourise = view->colourise;
        bool mattes = view->selectedTrackMattes;
        // The splines and the extra layer overlay need both the general overlay switch and the
        // layer switch, besides their own.
        const bool layers = view->showOverlays && view->showLayers;
        const unsigned int frame = uiGetFrameNumber(project);
        const float edgeWidth = overlay.edgeWidth ? overlay.edgeWidth(project, frame) : 0.0f;
        std::string error;
        // A failure is passed to the page's report callback and drawing goes on, so an error in
        // the layers does not suppress the zoom window marks.
        if (!bRenderSelections(project, overlay.eModule, mattes, colourise, opacity, CW_Color {red, green, blue}, error,
                valid, toolX, toolY, edgeWidth, view->bShowLayers(), view->bShowAllLayers(),
                layers && view->showSplines, view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
                layers && view->layerOverlayOptionB, view->bShowSurface(), false, false, false, view->bShowGrid(),
                frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(), false, false, false,
                true, true, 4294967295u, false, 0, false, false, false, false, false))
            overlay.report(project, error);
        if (!view->showZoomWindows || !valid)
            return;
        const CW_CLIP_ID clip = eGetClipIDToDisplay(project);
        // While a control point is selected, the zoom windows show keyframe markers instead of the
        // pointer position. The three flags are needed for the call, but their results are not
        // used here.
        if (bGetControlPointSelected(project)) {
            bool first = false, second = false, third = false;
            page->vRenderKeyframeMarkers(project, clip, frame, toolX, toolY, first, second, third);
            return;
        }
        // No position yet is the largest finite float.
        const bool tool = overlay.bPointerFromTool;
        // Any value not below 1.7014117e38, about half the largest float, counts as no position,
        // so the comparison does not depend on an exact match. With bPointerFromTool set, a stored
        // 3.4e38 gives toolX, while 320 stays 320; a NaN also fails the comparison and gives
        // toolX. Each axis is tested separately.
        const float mouseX = tool && !(page->lastPointerX < 1.7014117e38f) ? toolX : page->lastPointerX;
        const float mouseY = tool && !(page->lastPointerY < 1.7014117e38f) ? toolY : page->lastPointerY;
        error.clear();
        if (!bRenderMousePosition(project, 0, clip, true, 0, false, frame, toolX, toolY, false, std::string(), 0, 0,
                true, mouseX, mouseY, error))
            overlay.report(project, error);
    });
}

void frmRemovePage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}
