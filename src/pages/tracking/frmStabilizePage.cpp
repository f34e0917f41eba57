/*
 * Drives the page that steadies a clip: it ties the selected layer's stabilise parameters to the
 * controls, writes edits back and starts the renders. A check box or clip combo writes its own
 * parameter when used, while vCommit gathers the range, fixed frames, smoothing length and clips
 * into one undoable step. sltSetWidgetsState restores the controls from the parameters first and
 * then enables what the state and the boxes allow. A run stores the controls, checks that both
 * clips are named, sees to an output clip of the right kind and passes an engine function to a
 * threaded call. The text fields show frame numbers with the clip's first-frame offset added,
 * whereas the parameters and the slider row hold them without it.
 */
#include "frmStabilizePage.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "clips/frmExportTrackingData.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "tolvane.h"
#include "pages/DerivedClipNames.h"
#include "pages/NewOutputClip.h"
#include "pages/removal/frmRemovePage.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <algorithm>
#include <limits>

namespace {

// Engine events of this page: show and edit the parameters, render forwards, backwards and
// this frame.
constexpr int kiSpEventParameters = 63;
constexpr int kiSpEventForwards = 65;
constexpr int kiSpEventBackwards = 66;
constexpr int kiSpEventThis = 67;
// The slider's mark row whose range shows the stabilise range: row 0's range follows the
// frames that exist, the secondary range the layer panel's selection.
constexpr int kiSpStabiliseMarkRow = 1;

using SpMember = Murn::NumericParameter<bool>* const CW_StabilizeParameterSet::*;
using SpClipMember = Murn::NumericParameter<unsigned int>* const CW_StabilizeParameterSet::*;

// A value at a frame into the command: as a key when the parameter is animated, else as its
// static value.
template <typename T>
void vSpWrite(Murn::NumericParameter<T>* parameter, T value, float frame, Vosk::CompositeCommand& command)
{
    // The frame counts only for an animated parameter: there the edit lands at that frame, even
    // when the value equals the one already in force. On a static parameter the frame is ignored
    // and the edit holds for the whole clip.
    if (parameter->isAnimated())
        parameter->setValueAt(value, frame, &command);
    else
        parameter->setStaticValue(value, &command);
}

// A value at a frame written at once (not undoable), by the same rule.
template <typename T> void vSpWriteNow(Murn::NumericParameter<T>* parameter, T value, float frame)
{
    if (parameter->isAnimated())
        parameter->setValueAt(value, frame);
    else
        parameter->setStaticValue(value);
}

// A text shown for a frame (frame plus offset) back to the frame; 0 below the first frame.
unsigned int uiSpFrameFromText(const QString& text, long long offset)
{
    // Text that is not a number reads as 0 and then takes the same path as a small number. With an
    // offset of 1001, "1010" becomes frame 9, while "5" or an empty field gives a negative result
    // and ends as frame 0.
    const long long frame = (long long)text.toUInt() - offset;
    // A negative offset can push the result above what an unsigned int holds, so it is worked out
    // in long long and capped before the narrowing.
    return frame < 0 ? 0u : unsigned(std::min<long long>(frame, std::numeric_limits<unsigned int>::max()));
}

// Null as long as there is no main window, so callers test the result before they touch a row.
CWKSlider* pSpSlider()
{
    return g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
}

// The error text has to stay a reference. Callers pass the draw call and the string it fills in
// one argument list, whose order of evaluation is not fixed; a copy could be taken before the draw
// has written its message.
void vSpShowDrawError(CW_Instance project, CW_BOOL drawn, const std::string& error)
{
    if (drawn || !g_pMainWindow || !g_pMainWindow->pGetGLWidget())
        return;
    g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

} // namespace

frmStabilizePage::frmStabilizePage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

frmStabilizePage::~frmStabilizePage()
{
    // In reverse order of their building.
    m_pSharpenUpdater.reset();
    m_pSmoothingUpdater.reset();
    m_pSearchRangeUpdater.reset();
}

// ---- Capabilities.

CW_MODULE frmStabilizePage::eGetModule() const
{
    return CW_MODULE_STABILIZE;
}

bool frmStabilizePage::bHasKeyframedParameters()
{
    return true;
}

bool frmStabilizePage::bSupportsLayerDisplay()
{
    return true;
}

bool frmStabilizePage::bSupportsPreview()
{
    return true;
}

bool frmStabilizePage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmStabilizePage::bUseRenderCurrentFrame()
{
    return true;
}

// The set is looked up from the current selection on each call, so a pointer kept across a change
// of layer would still address the former layer. Callers take null as "nothing to edit" and
// return.
CW_StabilizeParameterSet* frmStabilizePage::pGetParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetStabilizeParameters(project, iGetCurrentSelectionID(project));
}

// The number added to a parameter's frame to get the number shown, always taken from clip 1,
// whatever clip is the input. With an offset of 1001, frame 0 is shown as 1001, and
// uiSpFrameFromText takes the same amount off again.
long long frmStabilizePage::iFrameOffset(CW_Instance project)
{
    return iGetClipFirstFrameOffset(project, 1);
}

// ---- Initialisation.

void frmStabilizePage::vInitialize()
{
    // One row gives a button its key, its caption and its click slot. A null slot means that the
    // button is connected on its own further down, so a new row needs either a slot here or a
    // separate connect.
    struct Row {
        const char* key;
        const char* caption;
        QAbstractButton* button;
        void (frmStabilizePage::*slot)();
    };
    const Row rows[] = {
        {"O", "Export Tracking Data", ui.btnExportTrackingData, nullptr},
        {"T", "Stabilize X Translation On/Off", ui.chkbxXTranslation, &frmStabilizePage::chkbxXTranslation_clicked},
        {"y", "Stabilize Y Translation On/Off", ui.chkbxYTranslation, &frmStabilizePage::chkbxYTranslation_clicked},
        {"R", "Stabilize Rotation On/Off", ui.chkbxRotation, &frmStabilizePage::chkbxRotation_clicked},
        {"a", "Stabilize Zoom On/Off", ui.chkbxZoom, &frmStabilizePage::chkbxZoom_clicked},
        {"j", "Stabilize X Shearing On/Off", ui.chkbxXShear, &frmStabilizePage::chkbxXShear_clicked},
        {"J", "Stabilize Y Shearing On/Off", ui.chkbxYShear, &frmStabilizePage::chkbxYShear_clicked},
        {"p", "Stabilize X Perspective On/Off", ui.chkbxXPerspective, &frmStabilizePage::chkbxXPerspective_clicked},
        {"P", "Stabilize Y Perspective On/Off", ui.chkbxYPerspective, &frmStabilizePage::chkbxYPerspective_clicked},
        {"m", "Stabilize All Motion On/Off", ui.chkbxFullDamping, &frmStabilizePage::chkbxFullDamping_clicked},
        {"E", "Apply Edge Enhancement", ui.chkbxEdgeEnhancement, &frmStabilizePage::chkbxEdgeEnhancement_clicked},
        {"d", "Max Damping On/Off", ui.chkbxMaxDamping, &frmStabilizePage::chkbxMaxDamping_clicked},
        {"S", "Apply only in Layer Matte", ui.chkbxUseLayerMatte, &frmStabilizePage::chkbxUseLayerMatte_clicked},
        {"Y", "Apply Layer Matte in Composite", ui.chkbxApplyMatteInComposite,
            &frmStabilizePage::chkbxApplyMatteInComposite_clicked},
        {"B", "Apply Crop", ui.chkbxApplyCrop, &frmStabilizePage::chkbxApplyCrop_clicked},
        {"f", "Auto Fill On/Off", ui.chkbxAutoFill, &frmStabilizePage::chkbxAutoFill_clicked},
        {"V", "Auto Zoom On/Off", ui.chkbxAutoZoom, &frmStabilizePage::chkbxAutoZoom_clicked},
        {"C", "Auto Centre On/Off", ui.chkbxAutoShift, &frmStabilizePage::chkbxAutoShift_clicked},
        {"b", "Blend On/Off", ui.chkbxBlend, &frmStabilizePage::chkbxBlend_clicked},
        {"u", "Model Illumination Changes On/Off", ui.chkbxIllumination, &frmStabilizePage::chkbxIllumination_clicked},
        {"L", "Add current frame to list of fixed frames", ui.btnAddFixedFrame, nullptr},
        {"Y", "Remove current frame from list of fixed frames", ui.btnRemoveFixedFrame, nullptr},
    };
    // The rows connect clicked, which setChecked does not emit. The restore can therefore tick and
    // untick the boxes without each slot writing its parameter again.
    for (const Row& row : rows) {
        vMapKey(QString::fromLatin1(row.key), QString::fromLatin1(row.caption), row.button);
        if (row.slot)
            connect(row.button, &QAbstractButton::clicked, this, row.slot);
    }

    // The selected layer is reported by the tool manager of a project, so that connection can be
    // made only when a project arrives, in onProjectManagerChanged.
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &frmStabilizePage::onProjectManagerChanged);
    connect(ui.btnAddFixedFrame, &QAbstractButton::clicked, this, &frmStabilizePage::addCurrentFrameToFixedFrames);
    connect(
        ui.btnRemoveFixedFrame, &QAbstractButton::clicked, this, &frmStabilizePage::removeCurrentFrameFromFixedFrames);
    connect(ui.btnExportTrackingData, &QAbstractButton::clicked, this, &frmStabilizePage::btnExportTrackingData_clicked);
    connect(ui.btnNewClip, &QAbstractButton::clicked, this, &frmStabilizePage::btnNewClip_clicked);
    // Only the user's click writes the parameter: a restore that sets the box from the
    // parameter must not write it back.
    connect(ui.chkbxFillFromBackground, &QAbstractButton::clicked, this,
        &frmStabilizePage::chkbxFillFromBackground_clicked);
    // Either end of the range goes through updateParameters, which commits all that vCommit covers
    // and not just the field that changed.
    connect(ui.iedtFirstFrame, &CWKLineEditInt::valueChanged, this, &frmStabilizePage::updateParameters);
    connect(ui.iedtLastFrame, &CWKLineEditInt::valueChanged, this, &frmStabilizePage::updateParameters);
    // Typing alone commits nothing. The list is read on Return, or earlier when another edit or a
    // run commits, because each of these parses the field's current text.
    connect(ui.edtFixedFrames, &QLineEdit::returnPressed, this, &frmStabilizePage::updateParameters);
    // activated comes from the user's choice and is sent even when the same entry is picked again,
    // so choosing "Import" twice in a row opens the dialog twice. Setting the combo from code does
    // not send it.
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this,
        &frmStabilizePage::iccboxInputClip_activated);
    connect(ui.iccboxStabilizeClip, qOverload<int>(&QComboBox::activated), this,
        &frmStabilizePage::iccboxStabilizeClip_activated);
    connect(ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this,
        &frmStabilizePage::iccboxOutputClip_activated);

    ui.iedtSmoothingFrames->vSetRange(0, 100);
    ui.dedtEdgeEnhancement->vSetRange(0.0, 10.0, 2);
    ui.iedtAutoFillFrameRange->vSetRange(1, 100000000);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    vConnectRenderButtons();
}

// Called for each change of project manager, with null when there is none to follow.
void frmStabilizePage::onProjectManagerChanged(CW_Instance project)
{
    if (!project)
        return;
    TOLV_ProjectManager* manager = pGetProjectManager(project);
    TOLV_ToolManager* tools = manager ? manager->pGetToolManager() : nullptr;
    // The same tool manager can be announced more than once. The unique connection keeps
    // onSelectedLayerChanged from running several times for one change of layer.
    if (tools)
        connect(tools, &TOLV_ToolManager::selectedLayerChanged, this, &frmStabilizePage::onSelectedLayerChanged,
            Qt::UniqueConnection);
}

// Layer 0 stands for no selected layer, as in vBindParameters. Fixed frames are keys of a layer's
// parameter, so without a layer there is nothing to add to or remove from.
void frmStabilizePage::onSelectedLayerChanged(int layer)
{
    ui.btnAddFixedFrame->setEnabled(layer != 0);
    ui.btnRemoveFixedFrame->setEnabled(layer != 0);
}

// ---- Widget state.

void frmStabilizePage::sltSetWidgetsState(CWKGUI_STATE state)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetsState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        const unsigned int frame = valid ? uiGetFrameNumber(project) : 0u;
        const QString tab = qstrGetCurrentTabText();
        // The former tab is read before it is overwritten, since the branch below looks for the
        // step from "Stabilize" to another tab. On the next call the stored text is already the
        // other tab's, so the warps are cleared once per departure.
        const QString previous = m_qstrLastTabText;
        m_qstrLastTabText = tab;

        if (tab != QLatin1String("Stabilize")) {
            // The first call after the page was left clears the preview's warps, whatever
            // the state: a run may be going when the user changes tabs.
            if (previous == QLatin1String("Stabilize") && valid) {
                if (TOLV_ProjectManager* manager = pGetProjectManager(project)) {
                    TOLV_RenderingContext context = manager->getRenderingContext();
                    for (int selection : manager->getSelectionManager().getSelectionList())
                        context.clearOverlayFrameWarp(selection);
                }
            }
            return;
        }

        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        // The restore has to come before the controls are disabled and enabled again. It switches
        // some of them on by itself, which the loop below undoes, and the rules further down read
        // the check boxes it has just set.
        if (state == 2 && valid && bIsEventAllowed(project, kiSpEventParameters))
            sltRestoreParameters(project);

        ui.btnExportTrackingData->setEnabled(false);
        vDisableRenderControls();
        // Everything is switched off first and each state then switches on what it allows. An
        // early return below thus leaves the controls disabled, and a control added to the page
        // belongs in this list as well as in the branch that enables it.
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.iedtSmoothingFrames, ui.iedtFirstFrame,
                 ui.iedtLastFrame, ui.edtFixedFrames, ui.chkbxUseLayerMatte, ui.chkbxApplyMatteInComposite,
                 ui.chkbxApplyCrop, ui.chkbxAutoFill, ui.chkbxFillFromBackground, ui.iedtAutoFillFrameRange,
                 ui.chkbxAutoShift, ui.chkbxAutoZoom, ui.chkbxBlend, ui.chkbxFullDamping, ui.chkbxIllumination,
                 ui.chkbxXTranslation, ui.chkbxYTranslation, ui.chkbxRotation, ui.chkbxZoom, ui.chkbxXShear,
                 ui.chkbxYShear, ui.chkbxXPerspective, ui.chkbxYPerspective, ui.chkbxMaxDamping,
                 ui.chkbxEdgeEnhancement, ui.dedtEdgeEnhancement, ui.iccboxInputClip, ui.iccboxStabilizeClip,
                 ui.iccboxOutputClip, ui.btnNewClip})
            widget->setEnabled(false);

        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        switch (state) {
        case 2: {
            if (!valid)
                return;
            CW_StabilizeParameterSet* parameters = pGetParameters(project);
            if (parameters) {
                // The updaters are built from the parameter pointers of the layer selected now, so
                // each pass through this state replaces them; otherwise they would go on
                // addressing the layer selected before.
                m_pSearchRangeUpdater
                    = makeMurnUpdater<unsigned int>(ui.iedtAutoFillFrameRange, parameters->pSearchRange, false);
                m_pSmoothingUpdater = makeMurnUpdater<float>(ui.iedtSmoothingFrames, parameters->pSmoothingFrames, false);
                m_pSharpenUpdater = makeMurnUpdater<float>(ui.dedtEdgeEnhancement, parameters->pSharpenAmount, false);
            }
            // With the layer not visible at this frame the controls stay disabled, although the
            // restore above has already filled them in.
            if (!bCurrentLayerVisible(project))
                return;
            vUpdateOutputClipRange(project);
            if (!bIsEventAllowed(project, kiSpEventParameters))
                return;
            ui.btnExportTrackingData->setEnabled(true);
            // Each direction has its own engine event, so one render button can be available while
            // another is not, for example where there is nothing further to render that way.
            if (bIsEventAllowed(project, kiSpEventBackwards))
                vEnableRenderBackwards(true);
            if (bIsEventAllowed(project, kiSpEventForwards))
                vEnableRenderForwards(true);
            if (bIsEventAllowed(project, kiSpEventThis))
                vEnableRenderThis(true);
            for (QWidget* widget : std::initializer_list<QWidget*> {ui.iedtFirstFrame, ui.iedtLastFrame,
                     ui.edtFixedFrames, ui.chkbxApplyCrop, ui.chkbxUseLayerMatte, ui.chkbxApplyMatteInComposite,
                     ui.chkbxFullDamping, ui.chkbxMaxDamping, ui.chkbxEdgeEnhancement, ui.btnNewClip})
                widget->setEnabled(true);
            // The loop above enabled controls without regard to each other. The rules now take
            // back or add those that hang on a check box, so they have to run after it.
            vApplyEnableRules();
            // This is the same condition that vApplyEnableRules calls a region. Centring, zooming
            // and filling from the background are not covered by those rules, so they are enabled
            // here and stay off when the result is confined to the matte.
            if (!ui.chkbxUseLayerMatte->isChecked() && !ui.chkbxApplyMatteInComposite->isChecked()) {
                ui.chkbxAutoShift->setEnabled(true);
                ui.chkbxAutoZoom->setEnabled(true);
                ui.chkbxFillFromBackground->setEnabled(ui.chkbxAutoFill->isChecked());
            }
            ui.dedtEdgeEnhancement->setEnabled(ui.chkbxEdgeEnhancement->isChecked());
            // Without a parameter set there is no clip to show, so the combos stay disabled
            // instead of offering a choice that could not be stored.
            if (parameters) {
                vConfigureClipCombos(project, frame);
                for (QWidget* combo : std::initializer_list<QWidget*> {
                         ui.iccboxInputClip, ui.iccboxStabilizeClip, ui.iccboxOutputClip})
                    combo->setEnabled(true);
            }
            break;
        }
        // Everything else was disabled above, so in this state stopping is what the page still
        // offers.
        case 3:
            if (g_pMainWindow) {
                g_pMainWindow->actStopRendering->setEnabled(true);
                if (btnStopRendering)
                    btnStopRendering->show();
            }
            break;
        case 4:
            break;
        // Reached by the states below 2, such as the 0 that vInitialize passes. No layer is being
        // edited then, so the updaters are let go along with the two fixed-frame buttons.
        default:
            ui.btnAddFixedFrame->setEnabled(false);
            ui.btnRemoveFixedFrame->setEnabled(false);
            vReleaseUpdaters();
            break;
        }
    });
}

// The updaters hold on to the parameters of one layer. They are dropped in the reverse order of
// their building, as in the destructor, and the next pass through state 2 makes new ones.
void frmStabilizePage::vReleaseUpdaters()
{
    m_pSharpenUpdater.reset();
    m_pSmoothingUpdater.reset();
    m_pSearchRangeUpdater.reset();
}

// The components follow "All Motion", the smoothing length "Maximum smoothing", and the
// auto-fill controls the two region boxes and "Auto Fill".
void frmStabilizePage::vApplyEnableRules()
{
    // "All Motion" covers the eight components, so their boxes are greyed while it is ticked. They
    // keep their ticks, which count again once it is cleared.
    const bool components = !ui.chkbxFullDamping->isChecked();
    for (QWidget* box : std::initializer_list<QWidget*> {ui.chkbxXTranslation, ui.chkbxYTranslation, ui.chkbxRotation,
             ui.chkbxZoom, ui.chkbxXShear, ui.chkbxYShear, ui.chkbxXPerspective, ui.chkbxYPerspective})
        box->setEnabled(components);
    ui.iedtSmoothingFrames->setEnabled(!ui.chkbxMaxDamping->isChecked());
    // A matte is in play when the steadied pixels are limited to it or when it is applied in the
    // composite. Either one rules out auto fill and all that depends on it.
    const bool region = ui.chkbxUseLayerMatte->isChecked() || ui.chkbxApplyMatteInComposite->isChecked();
    ui.chkbxAutoFill->setEnabled(!region);
    // A ticked "Auto Fill" does not count while a region is in force. With both ticked, the box
    // itself and its search range, blend and illumination controls are all disabled, though the
    // tick remains.
    const bool fill = !region && ui.chkbxAutoFill->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*> {ui.iedtAutoFillFrameRange, ui.chkbxBlend, ui.chkbxIllumination})
        widget->setEnabled(fill);
}

// ---- Parameters: binding, restore, fixed frames and the commit.

void frmStabilizePage::vBindParameters(CW_Instance project, int layer)
{
    // Layer 0 leaves the set null, and then each widget in the table gets a null parameter. That
    // is how the page is unbound, and it also happens for a layer that has no stabilise set.
    CW_StabilizeParameterSet* p = layer != 0 ? pGetStabilizeParameters(project, layer) : nullptr;
    // A control that shows a parameter needs its row here. Without one it would stay tied to
    // whatever it was bound to before when the selection moves to another layer.
    const std::pair<Murn::CWKParameterWidgetCommon*, Murn::ParameterWithoutType*> bindings[] = {
        {ui.iccboxInputClip, p ? p->pInputClip : nullptr},
        {ui.iccboxStabilizeClip, p ? p->pStabilizeClip : nullptr},
        {ui.iccboxOutputClip, p ? p->pOutputClip : nullptr},
        {ui.chkbxUseLayerMatte, p ? p->pWholeFrame : nullptr},
        {ui.chkbxApplyMatteInComposite, p ? p->pApplyMatteInComposite : nullptr},
        {ui.chkbxApplyCrop, p ? p->pApplyCrop : nullptr},
        {ui.iedtFirstFrame, p ? p->pRangeStart : nullptr},
        {ui.iedtLastFrame, p ? p->pRangeEnd : nullptr},
        {ui.chkbxXTranslation, p ? p->pXTranslation : nullptr},
        {ui.chkbxYTranslation, p ? p->pYTranslation : nullptr},
        {ui.chkbxRotation, p ? p->pRotation : nullptr},
        {ui.chkbxZoom, p ? p->pZoom : nullptr},
        {ui.chkbxXShear, p ? p->pXShear : nullptr},
        {ui.chkbxYShear, p ? p->pYShear : nullptr},
        {ui.chkbxXPerspective, p ? p->pXPerspective : nullptr},
        {ui.chkbxYPerspective, p ? p->pYPerspective : nullptr},
        {ui.chkbxFullDamping, p ? p->pAllMotion : nullptr},
        {ui.chkbxMaxDamping, p ? p->pMaxSmoothing : nullptr},
        {ui.chkbxAutoFill, p ? p->pAutoFill : nullptr},
        {ui.chkbxFillFromBackground, p ? p->pFillFromBackground : nullptr},
        {ui.chkbxIllumination, p ? p->pModelIllumination : nullptr},
        {ui.chkbxBlend, p ? p->pDissolve : nullptr},
        {ui.chkbxAutoShift, p ? p->pAutoCentre : nullptr},
        {ui.chkbxAutoZoom, p ? p->pAutoZoom : nullptr},
        {ui.chkbxEdgeEnhancement, p ? p->pSharpen : nullptr},
        {ui.iedtSmoothingFrames, p ? p->pSmoothingFrames : nullptr},
        {ui.iedtAutoFillFrameRange, p ? p->pSearchRange : nullptr},
        {ui.dedtEdgeEnhancement, p ? p->pSharpenAmount : nullptr},
    };
    for (const auto& [widget, parameter] : bindings)
        widget->vSetParameter(parameter);
}

// Binding layer 0 cuts the widgets loose from the parameter set, which they would otherwise still
// point to after the layer or project has gone.
void frmStabilizePage::sltUnbindParameters()
{
    CW_AutoLock(&g_mtxEngine, "sltUnbindParameters");
    vBindParameters(ProjectManagerInstance::instance()->getInstance(), 0);
}

// The set is ordered and free of duplicates, so the list comes out ascending: 12, 3 and 7 become
// "3,7,12". An empty set gives an empty text.
QString frmStabilizePage::qstrFixedFramesText(const std::set<unsigned int>& frames)
{
    QStringList parts;
    for (unsigned int frame : frames)
        parts << QString::number(frame);
    return parts.join(QLatin1Char(','));
}

// The offset decides the numbering of the result. The page passes the clip's offset to get the
// numbers it shows; the export passes 0 and gets the frames as the parameters count them.
std::set<unsigned int> frmStabilizePage::setReadFixedFrames(const CW_StabilizeParameterSet& parameters, long long offset)
{
    std::set<unsigned int> frames;
    const Murn::NumericParameter<bool>& keys = *parameters.pFixedFrames;
    for (unsigned int i = 0; i < keys.uiGetKeyCount(); ++i) {
        // A fixed frame is a key that holds true. A key that holds false marks a frame that is not
        // fixed and is left out.
        if (!keys.keyValue(i))
            continue;
        // A negative offset can carry a key below zero, and a large one beyond the unsigned range.
        // Such a frame is dropped, since clamping it would name a different frame.
        const long long frame = (long long)keys.fGetKeyTime(i) + offset;
        if (frame >= 0 && frame <= (long long)std::numeric_limits<unsigned int>::max())
            frames.insert(unsigned(frame));
    }
    return frames;
}

// Both the frames and the range have to be in the same numbering. An empty set, or one with no
// frame inside the range, leads to the start of the range.
unsigned int frmStabilizePage::uiExportReferenceFrame(
    const std::set<unsigned int>& fixedFrames, unsigned int start, unsigned int end)
{
    const auto first = fixedFrames.lower_bound(start);
    // lower_bound finds the first fixed frame at or after the start. For frames 3, 12 and 40 and a
    // range of 10 to 30 that is 12; for a range of 13 to 30 it is 40, which lies past the end, so
    // 13 is returned.
    return first != fixedFrames.end() && *first <= end ? *first : start;
}

// Reads the field as it stands, so entries typed but not yet committed count too. The result is in
// shown numbers, and vCommit takes the offset off again.
std::set<unsigned int> frmStabilizePage::setParseFixedFrames(CW_Instance project)
{
    const long long offset = iFrameOffset(project);
    // The layer's first and last frames are moved into shown numbering, because that is what the
    // user types and what the entries are compared with.
    const long long first = (long long)uiGetFirstFrameSelectionOccurs(project) + offset;
    const long long last = (long long)uiGetLastFrameSelectionOccurs(project) + offset;
    QString text = ui.edtFixedFrames->text();
    static const QRegularExpression separators(QStringLiteral("[^0-9,]"));
    // Every character other than a digit or comma acts as a separator. "12; 15-18" therefore
    // yields 12, 15 and 18: a dash does not span a range, and a minus sign in front of a number is
    // lost.
    text.replace(separators, QStringLiteral(","));
    std::set<unsigned int> frames;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool read = false;
        const int value = part.toInt(&read, 10);
        // An entry too large for a frame number is no frame at all, not frame 0.
        if (read && value >= first && value <= last)
            frames.insert(unsigned(value));
    }
    return frames;
}

// Works at the current frame in three stages: it compares the controls with the old values,
// adjusts the slider, the loaded clips and the view to the differences, and sends the collected
// writes off as one change. The check boxes, the search range and the sharpen amount are not
// written here. The fixed frames arrive in shown numbers.
void frmStabilizePage::vCommit(CW_Instance project, const std::set<unsigned int>& fixedFrames)
{
    CW_StabilizeParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const unsigned int frame = uiGetFrameNumber(project);
    const float f = float(frame);
    const long long offset = iFrameOffset(project);
    Vosk::CompositeCommand command;

    // The old fixed frames go in the same step as the new ones come, so that undoing it gives
    // the previous list back.
    Murn::NumericParameter<bool>* fixed = p->pFixedFrames;
    fixed->vClearKeys(&command);
    for (unsigned int shown : fixedFrames) {
        // A key is stored without the offset. With an offset of 1001 the shown frame 1005 becomes
        // a key at 4, and a number below the offset has no frame to sit on and is skipped.
        const long long at = (long long)shown - offset;
        if (at >= 0)
            fixed->setValueAt(true, float(at), &command);
    }

    vSpWrite(p->pSmoothingFrames, ui.iedtSmoothingFrames->text().toFloat(), f, command);

    const unsigned int first = uiSpFrameFromText(ui.iedtFirstFrame->text(), offset);
    const unsigned int last = uiSpFrameFromText(ui.iedtLastFrame->text(), offset);
    // The slider row must be compared before the range is written below, while the parameters
    // still give the old values. Each end is set by itself and passes the row's other end through
    // unchanged. The row counts frames without the offset.
    if (CWKSlider* slider = pSpSlider()) {
        if (p->pRangeStart->valueAt(f) != first)
            slider->setRowRange(kiSpStabiliseMarkRow, int(first), slider->rowLast(kiSpStabiliseMarkRow));
        if (p->pRangeEnd->valueAt(f) != last)
            slider->setRowRange(kiSpStabiliseMarkRow, slider->rowFirst(kiSpStabiliseMarkRow), int(std::min<unsigned>(last, INT_MAX)));
    }
    vSpWrite(p->pRangeStart, first, f, command);
    vSpWrite(p->pRangeEnd, last, f, command);

    vApplyEnableRules();

    // The clips in force before this commit are kept, since unloading, the switch of the displayed
    // clip and the final writes all depend on what differs from them.
    const CW_CLIP_ID in = p->pInputClip->valueAt(f);
    const CW_CLIP_ID st = p->pStabilizeClip->valueAt(f);
    const CW_CLIP_ID out = p->pOutputClip->valueAt(f);
    // A combo that shows no clip (its "Import" entry, or a clip it does not list) leaves the
    // parameter's clip as it is.
    auto chosen = [](const CWKClipComboBox* combo, CW_CLIP_ID current) {
        // Clip 0 passes as a real choice and is stored, so that "no clip" can be set. A negative
        // ID or an empty selection means that the combo has nothing to say.
        const int id = combo->eGetCurrentClipID();
        return id < 0 || combo->currentIndex() < 0 ? current : CW_CLIP_ID(id);
    };
    const CW_CLIP_ID cIn = chosen(ui.iccboxInputClip, in);
    const CW_CLIP_ID cSt = chosen(ui.iccboxStabilizeClip, st);
    const CW_CLIP_ID cOut = chosen(ui.iccboxOutputClip, out);
    // The output's loaded frames were made from the former input, so they are unloaded when the
    // input changes. An output that is the input clip itself is left alone here.
    if (in != cIn && out != 0 && out != in)
        vUnloadClip(project, out, nullptr);
    ViewOptionsManager* view = pGetViewOptionsManager();
    const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
    // A viewer that shows one of the three clips moves along to its replacement. The tests also
    // ask whether that clip changed, which matters when two roles share a clip: with input and
    // stabilise clip both 1 and the input set to 3, the first test fails and the second shows 3.
    if (shown == st && cSt != 0 && cSt != st)
        view->setClipToDisplay(cSt, true);
    else if (shown == in && cIn != 0 && cIn != in)
        view->setClipToDisplay(cIn, true);
    else if (shown == out && cOut != 0 && cOut != out)
        view->setClipToDisplay(cOut, true);
    // The same output clip stays in use for a new input, so besides being unloaded it is marked as
    // changed. When another output was chosen, the former one needs no such mark.
    if (in != cIn && out != 0 && cOut == out) {
        vUnloadClip(project, out, nullptr);
        vSetClipHasChanged(project, out);
    }
    // The clips are written even when unchanged. On an animated parameter this puts the present
    // value down at the current frame.
    vSpWrite(p->pInputClip, cIn, f, command);
    vSpWrite(p->pStabilizeClip, cSt, f, command);
    vSpWrite(p->pOutputClip, cOut, f, command);

    // All the writes above go over as a single change, so one undo takes back the fixed frames,
    // smoothing, range and clips together. The refresh of the window follows it and so sees the
    // new values.
    bMakeParameterChange(project, command, nullptr, -1.0f, true);
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
    // vRun commits through this same path just before it starts its own render, and the flag keeps
    // that commit from starting a second one for the current frame.
    if (view->renderOnParameterChange && !m_bStoringForRun)
        vReRender(project);
    vApplyEnableRules();
}

// change is above 0 to add the current frame, below 0 to remove it and 0 to leave the list alone.
// All three cases commit the other fields as well, and updateParameters is simply the case with 0.
void frmStabilizePage::vEditFixedFrames(const char* tag, int change)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!pGetParameters(project))
            return;
        // Example with an offset of 1: the field holds "7, 3, 7" and the current frame is 4.
        // Adding it gives the set 3, 5, 7, the field then reads "3,5,7", and vCommit stores keys
        // at 2, 4 and 6. Removing a frame that is not listed changes nothing.
        std::set<unsigned int> frames = setParseFixedFrames(project);
        const long long current = (long long)uiGetFrameNumber(project) + iFrameOffset(project);
        if (change != 0 && current >= 0) {
            if (change > 0)
                frames.insert(unsigned(current));
            else
                frames.erase(unsigned(current));
        }
        // The field is rewritten before the commit, so it shows the sorted list without duplicates
        // and without entries outside the layer's frames.
        ui.edtFixedFrames->setText(qstrFixedFramesText(frames));
        vCommit(project, frames);
    });
}

void frmStabilizePage::updateParameters()
{
    vEditFixedFrames("updateParameters", 0);
}

void frmStabilizePage::addCurrentFrameToFixedFrames()
{
    vEditFixedFrames("addCurrentFrameToFixedFrames", 1);
}

void frmStabilizePage::removeCurrentFrameFromFixedFrames()
{
    vEditFixedFrames("removeCurrentFrameFromFixedFrames", -1);
}

// Commits what the controls show but leaves the text of the fixed-frames field as typed. vRun
// calls this so that a render uses edits that were not confirmed with Return.
void frmStabilizePage::sltStoreParameters()
{
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!pGetParameters(project))
            return;
        vCommit(project, setParseFixedFrames(project));
    });
}

// The reverse of vCommit: it reads the parameters at the current frame and sets the controls, then
// the limits of the range fields, then the combos. The one thing it may write is the repair of
// clips that are no longer registered.
void frmStabilizePage::sltRestoreParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const int layer = iGetCurrentSelectionID(project);
    // The binding comes before the test for a missing set. A selection without one thereby unbinds
    // the widgets, which would otherwise stay tied to the former layer.
    vBindParameters(project, layer);
    CW_StabilizeParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const unsigned int frame = uiGetFrameNumber(project);
    const float f = float(frame);
    const long long offset = iFrameOffset(project);

    // Setting the controls must not reach their slots: a restore writes no parameter.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* control : findChildren<QWidget*>())
        blockers.push_back(std::make_unique<QSignalBlocker>(control));

    ui.edtFixedFrames->setText(qstrFixedFramesText(setReadFixedFrames(*p, offset)));
    // A negative offset could bring the first frame below zero, which as an unsigned number would
    // be enormous, so it is held at 0.
    const unsigned long long firstShown = (unsigned long long)std::max<long long>(0, p->pRangeStart->valueAt(f) + offset);
    // The range may be open, with its end at the largest unsigned value. At 4294967295 and an
    // offset of 1 the sum no longer fits, so the shown end stays at 4294967295 until the clip's
    // length cuts it down below.
    const unsigned long long endSum = (unsigned long long)p->pRangeEnd->valueAt(f) + (unsigned long long)std::max(0LL, offset);
    unsigned long long lastShown = endSum > std::numeric_limits<unsigned int>::max()
        ? std::numeric_limits<unsigned int>::max()
        : (unsigned long long)std::max<long long>(0, (long long)p->pRangeEnd->valueAt(f) + offset);
    ui.iedtFirstFrame->setText(QString::number(firstShown));
    ui.iedtLastFrame->setText(QString::number(lastShown));

    // The matte box is not in this table because it shows the opposite of its parameter; it is set
    // on its own afterwards.
    const std::pair<QAbstractButton*, Murn::NumericParameter<bool>*> boxes[] = {{ui.chkbxApplyMatteInComposite,
        p->pApplyMatteInComposite}, {ui.chkbxApplyCrop, p->pApplyCrop}, {ui.chkbxXTranslation, p->pXTranslation},
        {ui.chkbxYTranslation, p->pYTranslation}, {ui.chkbxRotation, p->pRotation}, {ui.chkbxZoom, p->pZoom},
        {ui.chkbxXShear, p->pXShear}, {ui.chkbxYShear, p->pYShear}, {ui.chkbxXPerspective, p->pXPerspective},
        {ui.chkbxYPerspective, p->pYPerspective}, {ui.chkbxFullDamping, p->pAllMotion},
        {ui.chkbxMaxDamping, p->pMaxSmoothing}, {ui.chkbxAutoFill, p->pAutoFill},
        {ui.chkbxFillFromBackground, p->pFillFromBackground}, {ui.chkbxIllumination, p->pModelIllumination},
        {ui.chkbxBlend, p->pDissolve}, {ui.chkbxAutoShift, p->pAutoCentre}, {ui.chkbxAutoZoom, p->pAutoZoom},
        {ui.chkbxEdgeEnhancement, p->pSharpen}};
    for (const auto& [box, parameter] : boxes)
        box->setChecked(parameter->valueAt(f));
    ui.chkbxUseLayerMatte->setChecked(!p->pWholeFrame->valueAt(f));
    ui.iedtAutoFillFrameRange->setText(QString::number(p->pSearchRange->valueAt(f)));
    ui.iedtSmoothingFrames->setText(QString::number(p->pSmoothingFrames->valueAt(f), 'g', 6));
    ui.dedtEdgeEnhancement->setText(QString::number(p->pSharpenAmount->valueAt(f), 'g', 6));
    ui.dedtEdgeEnhancement->setEnabled(p->pSharpen->valueAt(f));

    // The slider takes the values without the offset, unlike the text fields. An open end is
    // larger than an int can hold and would turn negative, hence the cap.
    if (CWKSlider* slider = pSpSlider()) {
        slider->setRowRange(kiSpStabiliseMarkRow, int(std::min<unsigned>(p->pRangeStart->valueAt(f), INT_MAX)),
            int(std::min<unsigned>(p->pRangeEnd->valueAt(f), INT_MAX)));
        slider->update();
    }

    // The last shown number of the main clip is count plus offset minus 1: 100 frames with an
    // offset of 1 end at 100. A missing clip counts as having no frames.
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    const long long clipEnd = (long long)(main ? main->uiCount : 0u) + offset - 1;
    // This shortens just the text and the limits below. The parameter keeps its longer range until
    // a later commit writes back the number that is shown here.
    if (clipEnd < (long long)lastShown) {
        lastShown = (unsigned long long)std::max(0LL, clipEnd);
        ui.iedtLastFrame->setText(QString::number(lastShown));
    }
    auto clampInt = [](long long v) { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    // Each field is limited by the other one, so the first frame cannot pass the last. The limits
    // are ints, so larger values are clamped rather than wrapped.
    ui.iedtFirstFrame->vSetRange(clampInt(offset), clampInt((long long)lastShown));
    ui.iedtLastFrame->vSetRange(clampInt((long long)firstShown), clampInt(clipEnd));

    vApplyEnableRules();
    // The controls may signal again from here on. What follows either writes parameters on purpose
    // or blocks the combos by itself.
    blockers.clear();

    // A clip that is gone is repaired in one step: the input and the clip to stabilise fall
    // back to the main clip, the output to none. No clip (0) is left for a run to refuse.
    Vosk::CompositeCommand repair;
    for (Murn::NumericParameter<unsigned int>* clip : {p->pInputClip, p->pStabilizeClip}) {
        const CW_CLIP_ID named = clip->valueAt(f);
        if (named != 0 && !bIsClipRegistered(project, named))
            vSpWrite(clip, 1u, f, repair);
    }
    const CW_CLIP_ID output = p->pOutputClip->valueAt(f);
    if (output != 0 && !bIsClipRegistered(project, output))
        vSpWrite(p->pOutputClip, 0u, f, repair);
    // In the usual case no clip is gone, and then no change is made. This matters because a
    // restore runs on each refresh in state 2 and must not fill the undo list.
    if (!repair.bIsEmpty())
        bMakeParameterChange(project, repair, nullptr, -1.0f, true);

    // Comes after the repair, so the combos show the clips that replaced the missing ones.
    vConfigureClipCombos(project, frame);
}

void frmStabilizePage::vConfigureClipCombos(CW_Instance project, unsigned int frame)
{
    CW_StabilizeParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const float f = float(frame);
    // Setting up and preselecting the combos must not look like a choice to anything that listens
    // to them. The blocks end with this method.
    const QSignalBlocker blockInput(ui.iccboxInputClip);
    const QSignalBlocker blockStabilize(ui.iccboxStabilizeClip);
    const QSignalBlocker blockOutput(ui.iccboxOutputClip);
    ui.iccboxInputClip->vConfigure(true, false, false, false, false, true, false, 3);
    ui.iccboxStabilizeClip->vConfigure(true, false, false, false, false, true, false, 3);
    ui.iccboxOutputClip->vConfigure(false, true, false, true, false, false, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pInputClip->valueAt(f)));
    ui.iccboxStabilizeClip->vSetCurrentClipID(int(p->pStabilizeClip->valueAt(f)));
    ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(f)));
}

// ---- Check boxes.

void frmStabilizePage::vSetBoolParameter(SpMember member, bool value, bool checkpoint)
{
    // Writes one parameter at once, apart from vCommit, so ticking a box does not commit text that
    // is still being typed elsewhere. The member pointer lets all the boxes share this path and
    // picks the parameter from the layer selected at the time of the click.
    bCallReported(this, [&] {
        if (checkpoint)
            CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        auto* p = pGetLayerParameterSet<CW_StabilizeParameterSet>(project, iGetCurrentSelectionID(project));
        if (!p)
            return;
        bSetParameterValueCmd<bool>(p->*member, value, project);
        // Without the checkpoint the value is written but the viewer and the window are not
        // refreshed from here. Filling from the background is the one box that goes this way.
        if (checkpoint && g_pMainWindow) {
            g_pMainWindow->sltUpdateGL();
            g_pMainWindow->sltUpdateGUI();
        }
    });
}

void frmStabilizePage::vCheckBoxClicked(SpMember member, bool value)
{
    vSetBoolParameter(member, value, true);
}

void frmStabilizePage::chkbxXTranslation_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pXTranslation, ui.chkbxXTranslation->isChecked());
}

void frmStabilizePage::chkbxYTranslation_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pYTranslation, ui.chkbxYTranslation->isChecked());
}

void frmStabilizePage::chkbxRotation_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pRotation, ui.chkbxRotation->isChecked());
}

void frmStabilizePage::chkbxZoom_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pZoom, ui.chkbxZoom->isChecked());
}

void frmStabilizePage::chkbxXShear_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pXShear, ui.chkbxXShear->isChecked());
}

void frmStabilizePage::chkbxYShear_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pYShear, ui.chkbxYShear->isChecked());
}

void frmStabilizePage::chkbxXPerspective_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pXPerspective, ui.chkbxXPerspective->isChecked());
}

void frmStabilizePage::chkbxYPerspective_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pYPerspective, ui.chkbxYPerspective->isChecked());
}

void frmStabilizePage::chkbxFullDamping_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pAllMotion, ui.chkbxFullDamping->isChecked());
}

void frmStabilizePage::chkbxMaxDamping_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pMaxSmoothing, ui.chkbxMaxDamping->isChecked());
}

void frmStabilizePage::chkbxUseLayerMatte_clicked()
{
    // The box shows the whole-frame parameter inverted.
    vCheckBoxClicked(&CW_StabilizeParameterSet::pWholeFrame, !ui.chkbxUseLayerMatte->isChecked());
}

void frmStabilizePage::chkbxApplyMatteInComposite_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pApplyMatteInComposite, ui.chkbxApplyMatteInComposite->isChecked());
}

void frmStabilizePage::chkbxApplyCrop_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pApplyCrop, ui.chkbxApplyCrop->isChecked());
}

void frmStabilizePage::chkbxAutoFill_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pAutoFill, ui.chkbxAutoFill->isChecked());
}

void frmStabilizePage::chkbxBlend_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pDissolve, ui.chkbxBlend->isChecked());
}

void frmStabilizePage::chkbxIllumination_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pModelIllumination, ui.chkbxIllumination->isChecked());
}

void frmStabilizePage::chkbxAutoShift_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pAutoCentre, ui.chkbxAutoShift->isChecked());
}

void frmStabilizePage::chkbxAutoZoom_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pAutoZoom, ui.chkbxAutoZoom->isChecked());
}

void frmStabilizePage::chkbxEdgeEnhancement_clicked()
{
    vCheckBoxClicked(&CW_StabilizeParameterSet::pSharpen, ui.chkbxEdgeEnhancement->isChecked());
}

// Calls vSetBoolParameter directly with the checkpoint off, unlike the other boxes, which go
// through vCheckBoxClicked.
void frmStabilizePage::chkbxFillFromBackground_clicked()
{
    vSetBoolParameter(&CW_StabilizeParameterSet::pFillFromBackground, ui.chkbxFillFromBackground->isChecked(), false);
}

// ---- Clip combos.

void frmStabilizePage::vClipComboActivated(int index, SpClipMember member, const char* tag)
{
    // The three combo slots share this. It has to be reached from a slot, because the combo is
    // found through sender(); called from elsewhere it finds none and returns.
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_StabilizeParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        auto* combo = qobject_cast<CWKClipComboBox*>(sender());
        if (!combo)
            return;
        const float f = float(uiGetFrameNumber(project));
        // Entry 0 means "Import" in the input and stabilise combos but is an ordinary entry in the
        // output combo, so the member decides how it is read.
        if (index != 0 || member == &CW_StabilizeParameterSet::pOutputClip) {
            const int clip = combo->eGetCurrentClipID();
            // A negative ID means that the entry names no clip, and the parameter keeps its value.
            if (clip >= 0)
                vSpWriteNow(p->*member, CW_CLIP_ID(clip), f);
            return;
        }
        // The "Import" entry: the clip the dialog registers becomes the parameter's.
        const std::vector<CW_CLIP_ID> before = pglGetClipList(project);
        // The clip list is taken before the dialog opens, to tell afterwards what it added. The
        // engine lock is taken only once the dialog is closed, so it is not held here while the
        // user makes up their mind.
        if (!bRunNewProjectDialog(0, false))
            return;
        CW_AutoLock(&g_mtxEngine, tag);
        const std::vector<CW_CLIP_ID> after = pglGetClipList(project);
        const CW_CLIP_ID added = after.empty() ? 0 : after.back();
        // The newest clip is expected at the end of the list. Going from 1, 2 to 1, 2, 5 gives 5;
        // if nothing was added, the last one is 2, which was there before, and the parameter stays
        // as it is. Of several added clips the last one is taken.
        if (added != 0 && std::find(before.begin(), before.end(), added) == before.end())
            vSpWriteNow(p->*member, added, f);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmStabilizePage::iccboxInputClip_activated(int index)
{
    vClipComboActivated(index, &CW_StabilizeParameterSet::pInputClip, "iccboxInputClip_activated");
}

void frmStabilizePage::iccboxStabilizeClip_activated(int index)
{
    vClipComboActivated(index, &CW_StabilizeParameterSet::pStabilizeClip, "iccboxStabilizeClip_activated");
}

void frmStabilizePage::iccboxOutputClip_activated(int index)
{
    vClipComboActivated(index, &CW_StabilizeParameterSet::pOutputClip, "iccboxOutputClip_activated");
}

// A clip of the kind the next run takes as its output without making another: derived from
// the input's base clip when the steadied pixels go only into the matte area, else a base
// clip of its own after the input's.
void frmStabilizePage::btnNewClip_clicked()
{
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_StabilizeParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const float f = float(uiGetFrameNumber(project));
        const CW_CLIP_ID in = p->pInputClip->valueAt(f);
        if (in == 0)
            return;
        // This has to stay the same test as in vPrepareOutputClip. If the two drifted apart, the
        // next run would find the new clip to be of the wrong kind and make or pick another.
        const bool composite = !p->pWholeFrame->valueAt(f) || p->pApplyMatteInComposite->valueAt(f);
        // Exactly one of the two clip arguments is the input and the other is 0, which tells the
        // dialog whether to derive the clip or to place a base clip after the input. A result of 0
        // leaves the output parameter unchanged.
        const CW_CLIP_ID created = eRunNewOutputClipDialog(project, composite ? in : 0, composite ? 0 : in);
        if (created != 0) {
            CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
            vSpWriteNow(p->pOutputClip, created, f);
        }
        if (g_pMainWindow) {
            g_pMainWindow->sltUpdateGUI();
            g_pMainWindow->sltUpdateGL();
        }
    });
}

// ---- Output clip and runs.

void frmStabilizePage::vPrepareOutputClip(CW_Instance project)
{
    // Makes sure that the output parameter names a clip of the kind this run needs. A fitting clip
    // is kept, else one that may be reused is taken, else a new one is registered. Without an
    // input or a clip to stabilise it changes nothing.
    const unsigned int frame = bIsValidInstance(project) ? uiGetFrameNumber(project) : 0u;
    CW_StabilizeParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const float f = float(frame);
    const CW_CLIP_ID in = p->pInputClip->valueAt(f);
    const CW_CLIP_ID out = p->pOutputClip->valueAt(f);
    const CW_CLIP_ID st = p->pStabilizeClip->valueAt(f);
    // The steadied pixels go only into the matte area: the result is derived from the input's
    // base clip; otherwise it is a base clip of its own.
    const bool composite = !p->pWholeFrame->valueAt(f) || p->pApplyMatteInComposite->valueAt(f);
    const CW_CLIP_ID inBase = eGetBaseClipID(project, in);
    if (in == 0 || st == 0)
        return;
    if (out != 0 && bIsClipRegistered(project, out)) {
        // Example: the input is clip 4, a base clip, and the output is clip 7 with base 4, so it
        // is derived from the input. A matte run keeps it; a whole-frame run needs a base clip of
        // its own and goes on to find or make one.
        const bool derivedFromInput = eGetBaseClipID(project, out) == inBase;
        if (composite == derivedFromInput)
            return;
    }

    const CW_ClipInfo* inputFiles = pcstctGetClipInfo(project, in);
    const CW_BaseClipInfo* inputBase = pcstctGetBaseClipInfo(project, in);
    if (!inputFiles || !inputBase)
        return;
    // A result clip with the input's settings; the engine gives it its files.
    CW_ClipInfo info;
    info.iImageFormat = inputFiles->iImageFormat;
    info.iImageType = inputFiles->iImageType;
    info.iFileFormat = inputFiles->iFileFormat;
    info.colourspace = inputFiles->colourspace;
    info.iProxyResolution = inputFiles->iProxyResolution;
    info.bPulldown = inputFiles->bPulldown;
    // Marks the clip as made here and not brought in by the user. mayReuse below asks for this, so
    // without it a later run could not take the clip up again.
    info.bSourceClip = false;
    CW_BaseClipInfo base = *inputBase;
    // The new base clip is placed under the input's timeline clip; its other base settings are a
    // copy of the input's.
    base.eParentClip = eGetTimelineClipID(project, in);

    // A clip another layer renders into is never taken over, nor a clip the user brought in.
    const int layer = iGetCurrentSelectionID(project);
    auto othersOutput = [&](CW_CLIP_ID clip) {
        for (int other : pglGetLayerIDList(project)) {
            if (other == layer)
                continue;
            const CW_StabilizeParameterSet* theirs = pGetStabilizeParameters(project, other);
            if (!theirs)
                continue;
            const Murn::NumericParameter<unsigned int>& named = *theirs->pOutputClip;
            // The other layer's output may be animated. A clip named by any of its keys counts as
            // taken, even if that layer uses another clip at the current frame.
            if (named.staticValue() == clip)
                return true;
            for (unsigned int i = 0; i < named.uiGetKeyCount(); ++i)
                if (named.keyValue(i) == clip)
                    return true;
        }
        return false;
    };
    auto mayReuse = [&](CW_CLIP_ID clip) {
        const CW_ClipInfo* files = pcstctGetClipInfo(project, clip);
        if (!files || files->bSourceClip || othersOutput(clip))
            return false;
        const CW_CLIP_ID clipBase = eGetBaseClipID(project, clip);
        // Derived results must share the input's base without being that base; a result of its own
        // must be its own base and not the input's. The input's base clip is therefore never
        // picked in either case.
        return composite ? clipBase == inBase && clip != inBase : clipBase == clip && clipBase != inBase;
    };
    const DerivedClipChoice choice
        = stctChooseDerivedClip(project, QStringLiteral("Stabilize"), qstrGetClipName(project, in), mayReuse);
    // A clip of 0 means that nothing could be reused, and the chosen name then goes to a newly
    // registered clip.
    CW_CLIP_ID output = choice.eClip;
    if (output == 0) {
        output = composite ? eRegisterDerivedClip(project, inBase, &info, choice.qstrName, false)
                           : eRegisterBaseClip(project, choice.qstrName, base, info);
    } else if (!composite) {
        // A reused base clip may carry frames and settings from an earlier input, so it is
        // unloaded first and then given the current settings and name. A reused derived clip is
        // taken as it is.
        vUnloadClip(project, output, nullptr);
        vSetBaseClipInfo(project, output, base);
        vSetClipInfo(project, output, info, nullptr);
        vSetClipName(project, output, choice.qstrName);
    }
    // Written at once and not as part of an undoable step, so that the run that follows finds the
    // output. On an animated parameter it applies at the current frame.
    vSpWriteNow(p->pOutputClip, output, f);
}

// Returns an empty text when both clips are named, and also when there is no parameter set. With
// both missing the sentence reads "an input clip and a clip to stabilize".
QString frmStabilizePage::qstrMissingClips(CW_Instance project)
{
    CW_StabilizeParameterSet* p = pGetParameters(project);
    if (!p)
        return QString();
    const float f = float(uiGetFrameNumber(project));
    QStringList missing;
    if (p->pInputClip->valueAt(f) == 0)
        missing << tr("an input clip");
    if (p->pStabilizeClip->valueAt(f) == 0)
        missing << tr("a clip to stabilize");
    if (missing.isEmpty())
        return QString();
    return tr("Stabilizing needs %1: choose it on the \"Input\" tab.").arg(missing.join(tr(" and ")));
}

// The order matters: the store comes first, so that the checks see the latest choices; the output
// clip is prepared next; and the question about the format needs that clip. The step function does
// the frames of the run, and frameEvent says which kind of run it is.
void frmStabilizePage::vRun(CW_Instance project, unsigned int frames, int frameEvent, CW_BOOL (*step)(CW_Instance))
{
    // Set just around the store. Left on, it would keep later edits from rendering the current
    // frame by themselves.
    m_bStoringForRun = true;
    sltStoreParameters();
    m_bStoringForRun = false;
    // Without both clips there is no output clip to write to.
    const QString missing = qstrMissingClips(project);
    if (!missing.isEmpty()) {
        vShowWarning(this, missing);
        return;
    }
    bClearOutMemoryBuffersAroundCurrentFrame(project);
    bSetCacheStrategyRecycle(project, true);
    vSetClipIDToPrioritizeInCache(project, 0);
    vPrepareOutputClip(project);
    const CW_StabilizeParameterSet* p = pGetParameters(project);
    // Asked only now because it weighs the input against the output clip. If the user declines, no
    // render starts, but the output clip prepared above remains in place.
    if (p
        && !bGoOnDespiteFormatLoss(this, project, p->pInputClip->valueAt(float(uiGetFrameNumber(project))),
            eGetStabilizeOutputClipID(project)))
        return;
    // The current-frame function is passed besides the step itself, whichever direction is run.
    // The event carries the output clip's ID, which is why it is built after vPrepareOutputClip.
    bExecuteThreaded(true, true, step, frameEvent, &bStabilizeSelectionCurrentFrame,
        new CWKCustomEvent(3002, eGetStabilizeOutputClipID(project)), frames, nullptr, nullptr, false, true, 1, true);
}

// Renders the current frame again after a change, without storing the controls and without a
// warning. The option is tested here as well because sltReRenderCurrentFrame arrives without
// having looked at it.
void frmStabilizePage::vReRender(CW_Instance project)
{
    if (!pGetViewOptionsManager()->renderOnParameterChange || !pGetParameters(project))
        return;
    // With a clip missing this returns without making an output, and the test below then ends the
    // call quietly when there is none to write to.
    vPrepareOutputClip(project);
    if (eGetStabilizeOutputClipID(project) == 0)
        return;
    bExecuteThreaded(true, true, &bStabilizeSelectionCurrentFrame, 2000, &bStabilizeSelectionCurrentFrame,
        new CWKCustomEvent(3002, eGetStabilizeOutputClipID(project)), 1, nullptr, nullptr, false, true, 1, true);
}

void frmStabilizePage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (bIsValidInstance(project))
            vReRender(project);
    });
}

void frmStabilizePage::btnRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project) || !pGetParameters(project))
            return;
        CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
        vRun(project, 1, 2000, &bStabilizeSelectionCurrentFrame);
    });
}

void frmStabilizePage::btnRenderForwards_clicked()
{
    vRunThroughRange(true, "btnRenderForwards_clicked");
}

void frmStabilizePage::btnRenderBackwards_clicked()
{
    vRunThroughRange(false, "btnRenderBackwards_clicked");
}

void frmStabilizePage::vRunThroughRange(bool forwards, const char* tag)
{
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        // How far the run goes: the layer's last (first) frame, the play range's out (in)
        // point when it lies before that, and the stabilise range's end (start).
        const unsigned int current = uiGetFrameNumber(project);
        unsigned int limit = forwards ? uiGetLastFrameSelectionOccurs(project) : uiGetFirstFrameSelectionOccurs(project);
        // "Before" follows the direction of the run, so the steps below serve both ways: going
        // forwards 10 lies before 20, going backwards 20 lies before 10.
        auto before = [forwards](unsigned int a, unsigned int b) { return forwards ? a < b : a > b; };
        if (CWKSlider* slider = pSpSlider()) {
            const int mark = forwards ? slider->primaryEnd() : slider->primaryStart();
            // A mark counts only when it lies ahead of the current frame and short of the limit.
            // With the current frame at or past the out point, the run carries on towards the
            // layer's end.
            if (mark >= 0 && before(unsigned(mark), limit) && before(current, unsigned(mark)))
                limit = unsigned(mark);
        }
        CW_StabilizeParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const unsigned int range = (forwards ? p->pRangeEnd : p->pRangeStart)->valueAt(float(current));
        // Forwards from frame 10, with the layer ending at 99, the out point at 50 and the range
        // at 40, the limit goes from 99 to 50 to 40.
        if (before(range, limit))
            limit = range;
        // A limit already passed is pulled back to the current frame. From frame 60 with a limit
        // of 40 this leaves a single frame, and it keeps the unsigned subtraction below from
        // wrapping.
        if (before(limit, current))
            limit = current;
        CW_AutoLock(&g_mtxEngine, tag);
        // Both ends are counted: 10 to 40 is 31 frames, and going backwards from 10 to 4 is 7.
        const unsigned int frames = (forwards ? limit - current : current - limit) + 1;
        // A run of one frame is this frame, not the next.
        if (current == range || frames == 1)
            vRun(project, 1, 2000, &bStabilizeSelectionCurrentFrame);
        else
            vRun(project, frames, forwards ? 2001 : 2002,
                forwards ? &bStabilizeSelectionNextFrame : &bStabilizeSelectionPreviousFrame);
    });
}

void frmStabilizePage::sltInputClipRangeChanged(int, bool, int)
{
    if (qstrGetCurrentTabText() == QLatin1String("Stabilize"))
        CW_AutoLock(&g_mtxEngine, "sltInputClipRangeChanged");
}

// ---- Export.

void frmStabilizePage::btnExportTrackingData_clicked()
{
    bCallReported(this, [&] {
        frmExportTrackingData dialog(g_pMainWindow);
        // The stabilising data is the motion inverted against the reference frame.
        dialog.m_bInvertData = true;
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_StabilizeParameterSet* p = pGetParameters(project);
        if (!p || p->pInputClip->valueAt(0.0f) == 0) {
            QMessageBox::warning(this, tr("Warning"), tr("Couldn't get valid parameters."));
            return;
        }
        const float f = float(uiGetFrameNumber(project));
        // The offset is 0 here, so that the fixed frames are in the same numbering as the range
        // they are compared with; the shown numbers would pick the wrong frame whenever the clip
        // has an offset.
        dialog.m_optReferenceFrame = uiExportReferenceFrame(
            setReadFixedFrames(*p, 0), p->pRangeStart->valueAt(f), p->pRangeEnd->valueAt(f));
        dialog.vExec(CW_STABILIZE_DATA);
    });
}

// ---- Keys.

void frmStabilizePage::keyPressEvent(QKeyEvent* e)
{
    // Keys mapped to buttons come first. The function keys are looked at only when none of those
    // matched, and a key that shows no clip is not accepted here.
    bCallReported(this, [&] {
        if (bClickMappedKey(e))
            return;
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        CW_StabilizeParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        Murn::NumericParameter<unsigned int>* shown = e->key() == Qt::Key_F2 ? p->pInputClip
            : e->key() == Qt::Key_F3                                         ? p->pStabilizeClip
            : e->key() == Qt::Key_F5                                         ? p->pOutputClip
                                                                             : nullptr;
        if (!shown || !bIsEventAllowed(project, kiSpEventParameters))
            return;
        const CW_CLIP_ID clip = shown->valueAt(float(uiGetFrameNumber(project)));
        if (clip == 0)
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(clip, true);
        // The clip is to be seen as a plain picture, so the matte view and the alpha display are
        // turned off. The channels are applied last, after the flag they depend on.
        view->setMatteViewState(0);
        view->showAlpha = false;
        view->applyChannelsToDisplay();
        e->accept();
    });
}

// ---- Viewer input and overlay.

void frmStabilizePage::mousePress(
    float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    // Pointer presses and releases are handled by code shared with the removal page, so a change
    // there alters this page as well.
    frmRemovePage::vSharedMousePress(this, x, y, flags, redraw, menuItems);
}

void frmStabilizePage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    frmRemovePage::vSharedMouseRelease(this, x, y, flags);
}

void frmStabilizePage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // The position is stored before the project is tested. sltRenderOverlay uses it later to
        // place the zoom windows.
        lastPointerX = x;
        lastPointerY = y;
        if (!bIsValidInstance(project))
            return;
        // Field-based material: the stored y counts fields.
        const CW_BaseClipInfo* shown = pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project));
        // Only the stored y is halved: 200 is kept as 100 for such material, while eMove below
        // still receives the full 200.
        if (shown && (shown->iFieldMode == CW_UPPER_FIELD_FIRST || shown->iFieldMode == CW_LOWER_FIELD_FIRST))
            lastPointerY = y / 2.0f;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
            view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
            view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
        float toolX = 0.0f;
        float toolY = 0.0f;
        // Asks for a redraw while there is a tool position, so that what the overlay draws around
        // it keeps up with the pointer. The flag is never cleared here, because the caller may
        // have set it.
        if (bGetToolPosition(project, toolX, toolY))
            redraw = true;
    });
}

void frmStabilizePage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        vInitialiseReferencePointsAndLayer(project, false);
        std::string error;
        // The warped display is switched in both cases and before anything is drawn over it.
        // Otherwise the viewer would still show the warped frame after the preview is turned off.
        if (view->showPreview) {
            vSetWarpedFrameDisplay(project, true);
            vSpShowDrawError(project, bRenderStabilisedOverlayImage(project, error), error);
        } else {
            vSetWarpedFrameDisplay(project, false);
        }

        float toolX = 0.0f;
        float toolY = 0.0f;
        const bool hasTool = bGetToolPosition(project, toolX, toolY);
        // These stay black if there is no main window to ask.
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        if (g_pMainWindow)
            g_pMainWindow->getViewerBackgroundColour(red, green, blue);
        // One string serves several draws. It is emptied in between, so that a later failure does
        // not show an earlier message.
        error.clear();
        // Splines and the additional layer overlay need the overlays, the layers and their own
        // option all switched on.
        const bool layers = view->showOverlays && view->showLayers;
        vSpShowDrawError(project,
            bRenderSelections(project, CW_MODULE_STABILIZE, view->selectedTrackMattes, view->colourise,
                view->colouriseOpacity, CW_Color {red, green, blue}, error, hasTool, toolX, toolY, 0.0f,
                view->bShowLayers(), view->bShowAllLayers(), layers && view->showSplines, view->bShowTangents(),
                view->bShowAllTangents(), view->bShowLayerExtras(), layers && view->layerOverlayOptionB,
                view->bShowSurface(), false, false, false, view->bShowGrid(), frmViewerPreferences::iGetViewerGridX(),
                frmViewerPreferences::iGetViewerGridY(), false, false, false, true, true, 4294967295u, false, 0, false,
                false, false, false, false),
            error);

        // The zoom windows are centred on the tool, so without a tool position there is nothing to
        // draw.
        if (!view->showZoomWindows || !hasTool)
            return;
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        const unsigned int frame = uiGetFrameNumber(project);
        // A selected point's windows follow the point through its shape keys.
        if (bGetControlPointSelected(project)) {
            // The call fills in these three flags for callers that need them; here nothing reads
            // them afterwards.
            bool first = false, second = false, third = false;
            vRenderKeyframeMarkers(project, shown, frame, toolX, toolY, first, second, third);
            return;
        }
        // A stored coordinate at or above this bound counts as no pointer position, and the tool's
        // coordinate takes its place. Each axis is judged by itself.
        const float mouseX = lastPointerX < 1.7014117e38f ? lastPointerX : toolX;
        const float mouseY = lastPointerY < 1.7014117e38f ? lastPointerY : toolY;
        error.clear();
        vSpShowDrawError(project,
            bRenderMousePosition(project, 0, shown, true, 0, false, frame, toolX, toolY, false, std::string(), 0, 0,
                true, mouseX, mouseY, error),
            error);
    });
}

void frmStabilizePage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}
