/*
 * Edits the conceal parameters of the current layer and renders its region into an output clip
 * through regionruns. sltSetWidgetsState is the hub: state 2 loads the widgets, ties the number
 * edits to the layer's parameters and enables what the engine's events allow. A render slot stores
 * first, then takes g_mtxEngine, works out the frame count and calls vStartRun, which sees to the
 * output clip. Pixellation, colour and dragged tools end in vReRenderConcealFrame instead.
 * Parameter sets are fetched through pGetParameters when needed, since the current layer can
 * change between two calls.
 */
#include "frmConcealPage.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "cwbase/MacroCommand.h"
#include "mainwindow/frmMain.h"
#include "pages/DerivedClipNames.h"
#include "pages/NewOutputClip.h"
#include "pages/removal/LayerSwitchWrite.h"
#include "pages/removal/RegionRenderRuns.h"
#include "pages/removal/frmRemovePage.h"
#include "velmor/conceal.h"
#include "velmor/layerproperties.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QColorDialog>
#include <QDebug>
#include <QKeyEvent>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {

// The engine's events of the Conceal module: the page active, its three renders, its undos.
constexpr int kiCcEventActive = 102;
// These are the numbers put to bIsEventAllowed to decide which render and undo controls are
// enabled. They are separate from the frame events 2000 to 2002 that regionruns hands to the
// executor.
constexpr int kiCcEventThis = 104;
constexpr int kiCcEventForwards = 105;
constexpr int kiCcEventBackwards = 106;
constexpr int kiCcEventUndoThis = 107;
constexpr int kiCcEventUndoAll = 108;

// The Conceal module's engine steps; the output clip is shown by event 3010.
const RegionRenderSteps kCcSteps {&bConcealSelectionCurrentFrame, &bConcealSelectionNextFrame,
    &bConcealSelectionPreviousFrame, &bUndoConcealSelectionInRange, &bUndoConcealSelectionCurrentFrame, 3010};

CW_Instance pCcProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// A clip ID is a static value: renders read it at time 0, whatever the auto-key switch says.
void vCcWriteClip(Murn::NumericParameter<unsigned int>* parameter, unsigned int clip, CW_Instance project)
{
    // Keys go first: on a parameter still animated, a read at time 0 could give a key's value
    // instead of the static one written next.
    if (parameter->isAnimated())
        parameter->vClearKeys();
    Vosk::CompositeCommand command;
    parameter->setStaticValue(clip, &command);
    bMakeParameterChange(project, command, nullptr, float(uiGetFrameNumber(project)), true);
}

// Handed to the shared overlay drawing as its error callback, so a drawing failure appears as text
// in the viewer. Without a main window or a GL widget the message is dropped.
void vCcShowDrawError(CW_Instance project, const std::string& error)
{
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

} // namespace

frmConcealPage::frmConcealPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

// The body runs before the base class deletes the child widgets, so the updaters go while the
// edits they were made for still exist.
frmConcealPage::~frmConcealPage()
{
    m_pColourAlpha.reset();
    m_pBoxSize.reset();
    m_pNoiseLevel.reset();
    m_pSmoothSize.reset();
}

CW_MODULE frmConcealPage::eGetModule() const
{
    return CW_MODULE_CONCEAL;
}

bool frmConcealPage::bSupportsLayerDisplay()
{
    return true;
}

// Null stands for an invalid project, no current layer or a layer without a conceal set, so
// callers can test the pointer alone. The project is checked first because the selection is read
// from it.
CW_ConcealParameterSet* frmConcealPage::pGetParameters(CW_Instance project) const
{
    if (!bIsValidInstance(project))
        return nullptr;
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetConcealParameters(project, layer) : nullptr;
}

void frmConcealPage::vInitialize()
{
    struct Row {
        const char* key;
        const char* caption;
        QAbstractButton* button;
        void (frmConcealPage::*slot)();
    };
    // Ties key, caption, button and slot together in one row, so a new check box needs one entry
    // here. QT_TR_NOOP just marks the caption for translation; the tr call in the loop does the
    // translating.
    const Row rows[] = {
        {"s", QT_TR_NOOP("Apply Smoothing"), ui.chkbxApplySmoothing, &frmConcealPage::chkbxApplySmoothing_clicked},
        {"n", QT_TR_NOOP("Apply Noise Filter"), ui.chkbxApplyNoise, &frmConcealPage::chkbxApplyNoise_clicked},
        {"C", QT_TR_NOOP("Apply Colour Filter"), ui.chkbxApplyColour, &frmConcealPage::chkbxApplyColour_clicked},
        {"v", QT_TR_NOOP("Translational Motion Model"), ui.chkbxMotionModelTranslation,
            &frmConcealPage::chkbxMotionModelTranslation_clicked},
        {"T", QT_TR_NOOP("Rotation+Scale Motion Model"), ui.chkbxMotionModelRotationAndScale,
            &frmConcealPage::chkbxMotionModelRotationAndScale_clicked},
        {"o", QT_TR_NOOP("Shear Motion Model"), ui.chkbxMotionModelShear,
            &frmConcealPage::chkbxMotionModelShear_clicked},
        {"p", QT_TR_NOOP("Perspective Motion Model"), ui.chkbxMotionModelPerspective,
            &frmConcealPage::chkbxMotionModelPerspective_clicked},
    };
    for (const Row& row : rows) {
        vMapKey(QString::fromLatin1(row.key), tr(row.caption), row.button);
        // Qt sends clicked for the user's clicks and for click(), not for setChecked, so
        // sltRestoreParameters can fill the boxes without writing the values back.
        connect(row.button, &QAbstractButton::clicked, this, row.slot);
    }
    connect(ui.btnNewOutputClip, &QAbstractButton::clicked, this, &frmConcealPage::btnNewOutputClip_clicked);
    // The combos use activated for a similar reason: it follows a choice by the user, not a clip
    // selected from code in vConfigureCombos.
    connect(
        ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmConcealPage::iccboxInputClip_activated);
    connect(
        ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmConcealPage::iccboxOutputClip_activated);
    connect(ui.chkbxTrackOnRender, &QAbstractButton::clicked, this, &frmConcealPage::sltStoreGlobalParameters);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*> {
             ui.btnPixellationNone, ui.btnPixellationSquare, ui.btnPixellationBasalt})
        connect(button, &QAbstractButton::clicked, this, &frmConcealPage::btnPixellation_clicked);
    connect(ui.btnSelectColour, &QAbstractButton::clicked, this, &frmConcealPage::btnSelectColour_clicked);

    ui.dedtSmoothSize->vSetRange(0.0, 100.0, 2);
    ui.iedtBoxSize->vSetRange(3, 99);
    ui.dedtNoiseLevel->vSetRange(0.0, 5.0, 2);
    ui.dedtColourAlpha->vSetRange(0.0, 1.0, 2);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    ui.chkbxTrackOnRender->setChecked(bIsAlternateProduct(qstrGetProduct()));
    m_bSettingMotionModel = false;
    vConnectRenderButtons();
}

// Disables the page's controls and then enables them by state. States 0 and 1 also drop the
// updaters, 2 is the editing state, 3 shows the run controls, 4 leaves the page disabled and
// higher values are logged. In state 2 the render buttons follow the engine's events, while the
// parameter widgets also need a visible layer with a conceal set.
void frmConcealPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // The viewer mode and the undo actions changed below belong to the main window, so the page
    // leaves them alone while another tab is current.
    if (qstrGetCurrentTabText() != QLatin1String("Conceal"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(false);
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetsState");
        CW_Instance project = pCcProject();
        const bool valid = bIsValidInstance(project);
        // Loading comes before the enabling below, which reads the check boxes: with stale boxes
        // the size, level and opacity edits would be enabled for the wrong switches.
        if (state == 2 && valid && bIsEventAllowed(project, kiCcEventActive))
            sltRestoreParameters(project);
        vDisableRenderControls();
        // Disabled up front, so that the early returns below need no clean-up of their own.
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.chkbxApplySmoothing, ui.dedtSmoothSize,
                 ui.chkbxApplyNoise, ui.dedtNoiseLevel, ui.btnPixellationNone, ui.btnPixellationBasalt,
                 ui.btnPixellationSquare, ui.iedtBoxSize, ui.chkbxApplyColour, ui.btnSelectColour, ui.dedtColourAlpha,
                 ui.chkbxMotionModelTranslation, ui.chkbxMotionModelRotationAndScale, ui.chkbxMotionModelShear,
                 ui.chkbxMotionModelPerspective, ui.iccboxInputClip, ui.iccboxOutputClip, ui.chkbxTrackOnRender,
                 ui.btnNewOutputClip})
            widget->setEnabled(false);
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        if (state == 0 || state == 1) {
            m_pColourAlpha.reset();
            m_pBoxSize.reset();
            m_pNoiseLevel.reset();
            m_pSmoothSize.reset();
            return;
        }
        if (state == 3) {
            vShowRunControls();
            return;
        }
        if (state != 2 || !valid)
            return;
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (p) {
            // Assigning replaces the updater made for the layer shown before, so the edit follows
            // the current layer's parameter.
            m_pSmoothSize = makeMurnUpdater<float>(ui.dedtSmoothSize, p->pSmoothingSize, false);
            m_pNoiseLevel = makeMurnUpdater<float>(ui.dedtNoiseLevel, p->pNoiseLevel, false);
            m_pBoxSize = makeMurnUpdater<unsigned int>(ui.iedtBoxSize, p->pBoxSize, false);
            m_pColourAlpha = makeMurnUpdater<float>(ui.dedtColourAlpha, p->pOpacity, false);
        }
        // Enabled ahead of the layer tests, so tracking can be chosen even while the layer's own
        // parameters are locked.
        ui.chkbxTrackOnRender->setEnabled(true);
        bool active = bIsEventAllowed(project, kiCcEventActive);
        if (active) {
            if (bCurrentLayerVisible(project) && p) {
                // An output clip of 0 means nothing has been rendered for this layer yet, so there
                // are no marks to fetch.
                if (p->pOutputClip->valueAt(0.0f) != 0) {
                    vUpdateMarks(project);
                    if (CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr) {
                        slider->setRowAttribute(false, 0);
                        slider->setRowAttributes(false, 0, 0);
                    }
                }
            } else {
                // A hidden layer, or one without a conceal set, locks the parameter widgets
                // further down. The render and undo controls in between still follow their own
                // events.
                active = false;
            }
        }
        if (bIsEventAllowed(project, kiCcEventThis))
            vEnableRenderThis(true);
        if (bIsEventAllowed(project, kiCcEventBackwards))
            vEnableRenderBackwards(true);
        if (bIsEventAllowed(project, kiCcEventForwards))
            vEnableRenderForwards(true);
        if (g_pMainWindow) {
            g_pMainWindow->actUndoRenderThis->setEnabled(bIsEventAllowed(project, kiCcEventUndoThis));
            g_pMainWindow->actUndoRenderAll->setEnabled(bIsEventAllowed(project, kiCcEventUndoAll));
        }
        if (!active || !p)
            return;
        ui.chkbxApplySmoothing->setEnabled(true);
        // An edit is usable just while its switch is on; the noise level, the box size and the
        // colour controls follow the same rule.
        ui.dedtSmoothSize->setEnabled(ui.chkbxApplySmoothing->isChecked());
        ui.chkbxApplyNoise->setEnabled(true);
        ui.dedtNoiseLevel->setEnabled(ui.chkbxApplyNoise->isChecked());
        for (QWidget* widget :
            std::initializer_list<QWidget*> {ui.btnPixellationNone, ui.btnPixellationBasalt, ui.btnPixellationSquare})
            widget->setEnabled(true);
        // The box size has a meaning for the square and basalt patterns, not for none.
        ui.iedtBoxSize->setEnabled(ui.btnPixellationBasalt->isChecked() || ui.btnPixellationSquare->isChecked());
        ui.chkbxApplyColour->setEnabled(true);
        ui.btnSelectColour->setEnabled(ui.chkbxApplyColour->isChecked());
        ui.dedtColourAlpha->setEnabled(ui.chkbxApplyColour->isChecked());
        // The motion model is used by tracking, so its boxes follow the track switch and not the
        // stored model.
        const bool tracking = ui.chkbxTrackOnRender->isChecked();
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.chkbxMotionModelTranslation,
                 ui.chkbxMotionModelRotationAndScale, ui.chkbxMotionModelShear, ui.chkbxMotionModelPerspective})
            widget->setEnabled(tracking);
        ui.btnNewOutputClip->setEnabled(true);
        vConfigureCombos(p);
        ui.iccboxInputClip->setEnabled(true);
        ui.iccboxOutputClip->setEnabled(true);
    });
}

void frmConcealPage::vReleaseProject()
{
    vDetachParameterWidgets();
}

// Sets the parameter widgets to no parameter, so that none of them still refers to a project that
// is being released. The clip combos are not in the list because vConfigureCombos gives them clip
// IDs, not parameters.
void frmConcealPage::vDetachParameterWidgets()
{
    CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
    for (Murn::CWKParameterWidgetCommon* widget : std::initializer_list<Murn::CWKParameterWidgetCommon*> {
             ui.chkbxApplySmoothing, ui.dedtSmoothSize, ui.chkbxApplyNoise, ui.dedtNoiseLevel, ui.btnPixellationNone,
             ui.btnPixellationBasalt, ui.btnPixellationSquare, ui.iedtBoxSize, ui.chkbxApplyColour, ui.dedtColourAlpha,
             ui.chkbxMotionModelTranslation, ui.chkbxMotionModelRotationAndScale, ui.chkbxMotionModelShear,
             ui.chkbxMotionModelPerspective})
        widget->vSetParameter(nullptr);
}

// Needs a set that is not null; both callers test it first. The clip is selected after vConfigure,
// once the list has been set up, and the IDs are read at time 0 as they are static.
void frmConcealPage::vConfigureCombos(CW_ConcealParameterSet* p)
{
    ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(p->pInputClip->valueAt(0.0f)));
    // Clips with frames of their own: the project's rendered results.
    ui.iccboxOutputClip->vSetRenderedOnly(true);
    ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxOutputClip->vSetCurrentClipID(int(p->pOutputClip->valueAt(0.0f)));
}

// Loads the widgets with the values at the current frame, so an animated parameter shows what it
// is there. Both the conceal and the tracking set are needed; if one is missing, the widgets keep
// what they show. It also repairs clip IDs that the project no longer knows.
void frmConcealPage::sltRestoreParameters(CW_Instance project)
{
    CW_ConcealParameterSet* p = pGetParameters(project);
    const int layer = iGetCurrentSelectionID(project);
    CW_TrackingParameterSet* tracking = layer > 0 ? pGetTrackingParameters(project, layer) : nullptr;
    if (!p || !tracking)
        return;
    const float f = float(uiGetFrameNumber(project));
    ui.chkbxApplySmoothing->setChecked(p->pSmoothing->valueAt(f));
    ui.dedtSmoothSize->setText(QString::number(p->pSmoothingSize->valueAt(f), 'g', 6));
    ui.chkbxApplyNoise->setChecked(p->pNoise->valueAt(f));
    ui.dedtNoiseLevel->setText(QString::number(p->pNoiseLevel->valueAt(f), 'g', 6));
    // The stored codes are 0 for none, 1 for square and 2 for basalt; btnPixellation_clicked
    // writes the same ones, so the two places must change together.
    const unsigned int pixellation = p->pPixellation->valueAt(f);
    ui.btnPixellationNone->setChecked(pixellation == 0);
    ui.btnPixellationBasalt->setChecked(pixellation == 2);
    ui.btnPixellationSquare->setChecked(pixellation == 1);
    ui.iedtBoxSize->setText(QString::number(p->pBoxSize->valueAt(f)));
    ui.chkbxApplyColour->setChecked(p->pColour->valueAt(f));
    ui.dedtColourAlpha->setText(QString::number(p->pOpacity->valueAt(f), 'g', 6));
    QPixmap swatch(12, 12);
    // The conversion to int cuts off the fraction, so 0.5 is added to round: 0.5 becomes 127.5,
    // then 128, where plain cutting would give 127. A full 1.0 gives 255.5 and stays at 255.
    swatch.fill(QColor(int(p->pRed->valueAt(f) * 255.0f + 0.5f), int(p->pGreen->valueAt(f) * 255.0f + 0.5f),
        int(p->pBlue->valueAt(f) * 255.0f + 0.5f), 255));
    ui.btnSelectColour->setIcon(QIcon(swatch));
    // An input clip that is no longer registered falls back to clip 1. A lost output clip falls
    // back to 0, which lets bEnsureConcealOutputClip choose or register one at the next render.
    if (!bIsClipRegistered(project, p->pInputClip->valueAt(0.0f)))
        p->pInputClip->setStaticValue(1);
    if (p->pOutputClip->valueAt(0.0f) != 0 && !bIsClipRegistered(project, p->pOutputClip->valueAt(0.0f)))
        p->pOutputClip->setStaticValue(0);
    // Translation has no stored value of its own, so its box is shown checked for whatever model
    // is loaded.
    ui.chkbxMotionModelTranslation->setChecked(true);
    // While this is set, vApplyMotionModelRule returns at once, so showing a stored model cannot
    // write a changed one. It has to be cleared again below, or later clicks on the boxes would be
    // ignored.
    m_bSettingMotionModel = true;
    // The results come back in the order of the boxes listed here, which the indices 0 to 2 below
    // rely on.
    const std::vector<bool> boxes = vecMotionModelBoxesChecked(
        {kRotationAndScaleBox, kShearBox, kPerspectiveBox}, tracking->pMotionModel->valueAt(f));
    ui.chkbxMotionModelRotationAndScale->setChecked(boxes[0]);
    ui.chkbxMotionModelShear->setChecked(boxes[1]);
    ui.chkbxMotionModelPerspective->setChecked(boxes[2]);
    m_bSettingMotionModel = false;
    vConfigureCombos(p);
}

// ---- Output clip and runs.

void frmConcealPage::bEnsureConcealOutputClip(CW_Instance project)
{
    CW_ConcealParameterSet* p = pGetParameters(project);
    if (!p)
        return;
    const CW_CLIP_ID input = p->pInputClip->valueAt(0.0f);
    // An output clip already chosen is kept, so the call can be repeated before a run without
    // making a second clip. Without an input clip there is nothing to derive from.
    if (input == 0 || p->pOutputClip->valueAt(0.0f) != 0)
        return;
    const CW_CLIP_ID base = eGetBaseClipID(project, input);
    // A clip can be reused if it shares the input's base clip, is not a source clip and is not
    // sparse. The choice also brings the name to use when no clip fits.
    const DerivedClipChoice choice = stctChooseDerivedClip(
        project, QStringLiteral("Conceal"), qstrGetClipName(project, input), [&](CW_CLIP_ID id) {
            const CW_ClipInfo* info = pcstctGetClipInfo(project, id);
            return eGetBaseClipID(project, id) == base && info && !info->bSourceClip && !info->bSparse;
        });
    CW_CLIP_ID output = choice.eClip;
    // No clip to reuse, so a new one is registered under the input's base clip. Name and source
    // flag are set after the header copy, so that the copy cannot overwrite them.
    if (output == 0) {
        CW_ClipInfo info;
        if (const CW_ClipInfo* inputInfo = pcstctGetClipInfo(project, input))
            info.copyHeaderInfo(*inputInfo);
        info.qstrFileName = choice.qstrName;
        info.bSourceClip = false;
        output = eRegisterDerivedClip(project, base, &info, choice.qstrName, false);
    }
    p->pOutputClip->setStaticValue(output);
}

// With a current layer its own output parameter decides; without one the engine's conceal output
// clip is used. A result of 0 makes regionruns::vStartRun warn and start nothing.
CW_CLIP_ID frmConcealPage::eRunOutputClip(CW_Instance project)
{
    const int layer = iGetCurrentSelectionID(project);
    if (layer <= 0)
        return eGetConcealOutputClipID(project);
    CW_ConcealParameterSet* p = pGetParameters(project);
    return p ? p->pOutputClip->valueAt(0.0f) : 0u;
}

unsigned int frmConcealPage::uiForwardsFrameCount(
    unsigned int current, unsigned int last, long long outPoint, bool tracking, unsigned int clipFrames)
{
    // A tracking run is bounded by the clip's last frame.
    if (tracking) {
        // Tested first because 0 - 1 would wrap to the largest unsigned number.
        if (clipFrames == 0)
            return 0;
        // Replaces the selection's last frame. In a clip of 100 frames last becomes 99, so from
        // frame 90 the run has 10 frames, or 6 with the out point at 95.
        last = clipFrames - 1;
    }
    return regionruns::uiForwardsFrameCount(current, last, outPoint);
}

unsigned int frmConcealPage::uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint)
{
    return regionruns::uiBackwardsFrameCount(current, first, inPoint);
}

// The common end of the three render slots, which call it with the engine lock held and a valid
// project. The output clip is settled first, since the run needs its ID, and the track setting
// reaches the engine before the frames are rendered. A count or an output clip of 0 is left to
// regionruns::vStartRun to refuse.
void frmConcealPage::vStartRun(CW_Instance project, unsigned int count, regionruns::Direction direction)
{
    bEnsureConcealOutputClip(project);
    const CW_CLIP_ID output = eRunOutputClip(project);
    if (output != 0 && count != 0)
        vSetConcealTrackOnRender(project, ui.chkbxTrackOnRender->isChecked());
    const CW_ConcealParameterSet* p = pGetParameters(project);
    regionruns::vStartRun(this, project, kCcSteps, p ? p->pInputClip->valueAt(0.0f) : 0u, output, count, direction);
}

// The flag keeps sltStoreParameters from rendering the current frame just before the run does. It
// is set around this one call, so stores from other places still render.
void frmConcealPage::vStoreForRun()
{
    m_bStoringForRun = true;
    sltStoreParameters();
    m_bStoringForRun = false;
}

void frmConcealPage::btnRenderThis_clicked()
{
    vStoreForRun();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderThis_clicked");
        CW_Instance project = pCcProject();
        if (bIsValidInstance(project))
            vStartRun(project, 1, regionruns::Direction::This);
    });
}

void frmConcealPage::btnRenderForwards_clicked()
{
    vStoreForRun();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderForwards_clicked");
        CW_Instance project = pCcProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int current = uiGetFrameNumber(project);
        CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
        const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
        // Without a slider the out point passed is the current frame, which the count ignores
        // because it does not lie beyond it; the run then goes to the last frame. Without
        // information on clip 1 a tracking run gets 0 frames and is not started.
        const unsigned int count = uiForwardsFrameCount(current, uiGetLastFrameSelectionOccurs(project),
            slider ? slider->primaryEnd() : (long long)current, ui.chkbxTrackOnRender->isChecked(),
            main ? main->uiCount : 0u);
        if (count == 0)
            return;
        // The cache is cleared and switched to recycling after the count is known, so a click that
        // has nothing to render leaves it as it was.
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
        vSetClipIDToPrioritizeInCache(project, 0);
        vStartRun(project, count, regionruns::Direction::Forwards);
    });
}

void frmConcealPage::btnRenderBackwards_clicked()
{
    vStoreForRun();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnRenderBackwards_clicked");
        CW_Instance project = pCcProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int current = uiGetFrameNumber(project);
        CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
        // A tracking run may go back past the selection to frame 0. From frame 40 with the in
        // point at 30, both cases give 11 frames if the selection begins at 25; with the in point
        // at 0, tracking gives 41 and the selection 16.
        const unsigned int first = ui.chkbxTrackOnRender->isChecked() ? 0u : uiGetFirstFrameSelectionOccurs(project);
        const unsigned int count
            = uiBackwardsFrameCount(current, first, slider ? slider->primaryStart() : (long long)current);
        if (count == 0)
            return;
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
        vSetClipIDToPrioritizeInCache(project, 0);
        vStartRun(project, count, regionruns::Direction::Backwards);
    });
}

// Writes no parameter itself: it refreshes the main window and renders the current frame again. A
// layer without an output clip is left alone, so changing the track switch before the first render
// does not create a clip.
void frmConcealPage::sltStoreParameters()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltStoreParameters");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (!p || p->pOutputClip->valueAt(0.0f) == 0)
            return;
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
        // A render slot renders next itself: one run, not two.
        if (!m_bStoringForRun)
            vReRenderConcealFrame(project);
    });
}

void frmConcealPage::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

// Expects the engine lock to be held and a valid project. It does nothing unless the view option
// for rendering on a change is set; otherwise it settles the output clip, passes on the track
// setting and renders one frame. If there is still no output clip, regionruns shows the warning.
void frmConcealPage::vReRenderConcealFrame(CW_Instance project)
{
    if (!pGetViewOptionsManager()->renderOnParameterChange)
        return;
    bEnsureConcealOutputClip(project);
    const CW_CLIP_ID output = eGetConcealOutputClipID(project);
    if (output != 0)
        vSetConcealTrackOnRender(project, ui.chkbxTrackOnRender->isChecked());
    regionruns::vReRenderCurrentFrame(this, kCcSteps, output);
}

void frmConcealPage::sltReRenderCurrentFrame()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltReRenderCurrentFrame");
        CW_Instance project = pCcProject();
        if (bIsValidInstance(project))
            vReRenderConcealFrame(project);
    });
}

// Reads the marks of the layer's output clip anew. With an output of 0 the slider gets empty
// marks, and without a conceal set it keeps the ones it has.
void frmConcealPage::vUpdateMarks(CW_Instance project)
{
    if (CW_ConcealParameterSet* p = pGetParameters(project))
        regionruns::vMarkRenderedFrames(project, p->pOutputClip->valueAt(0.0f));
}

void frmConcealPage::btnUndoRenderAll_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderAll_clicked");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        // Without an output clip of this layer there are no frames to delete, so the engine's undo
        // is not called.
        if (!p || p->pOutputClip->valueAt(0.0f) == 0)
            return;
        regionruns::vUndoRendered(project, kCcSteps, true);
        // The marks are read again after the deletion, or the slider would still show the frames
        // just removed.
        vUpdateMarks(project);
    });
}

void frmConcealPage::btnUndoRenderThis_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnUndoRenderThis_clicked");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (!p || p->pOutputClip->valueAt(0.0f) == 0)
            return;
        regionruns::vUndoRendered(project, kCcSteps, false);
        vUpdateMarks(project);
    });
}

// ---- Parameter writes.

void frmConcealPage::chkbxApplySmoothing_clicked()
{
    // The member pointer tells the template which switch to look up in the set of the layer
    // current at that moment. The noise and colour switches take the same path.
    vWriteLayerSwitch(this, &CW_ConcealParameterSet::pSmoothing, ui.chkbxApplySmoothing->isChecked());
}

void frmConcealPage::chkbxApplyNoise_clicked()
{
    vWriteLayerSwitch(this, &CW_ConcealParameterSet::pNoise, ui.chkbxApplyNoise->isChecked());
}

void frmConcealPage::chkbxApplyColour_clicked()
{
    vWriteLayerSwitch(this, &CW_ConcealParameterSet::pColour, ui.chkbxApplyColour->isChecked());
}

void frmConcealPage::btnPixellation_clicked()
{
    // Square is tested first, then basalt; with neither checked the value is 0, for none.
    const unsigned int value = ui.btnPixellationSquare->isChecked() ? 1u
        : ui.btnPixellationBasalt->isChecked()                      ? 2u
                                                                    : 0u;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        CW_Instance project = pCcProject();
        if (CW_ConcealParameterSet* p = pGetParameters(project)) {
            // The parameter is written before the frame is rendered again, so that the new picture
            // uses the new pattern.
            frmRemovePage::bSetEnumParameterCmd(p->pPixellation, value, project);
            vReRenderConcealFrame(project);
        }
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmConcealPage::btnSelectColour_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnColorsSelectedContour_clicked");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        const float f = float(uiGetFrameNumber(project));
        const QColor start(int(p->pRed->valueAt(f) * 255.0f + 0.5f), int(p->pGreen->valueAt(f) * 255.0f + 0.5f),
            int(p->pBlue->valueAt(f) * 255.0f + 0.5f));
        const QColor chosen
            = QColorDialog::getColor(start, g_pMainWindow ? static_cast<QWidget*>(g_pMainWindow) : this);
        // A cancelled dialog returns an invalid colour, and the layer keeps its old one.
        if (!chosen.isValid())
            return;
        // The dialog runs its own event loop, during which the selection may change, so the layer
        // is read again instead of using p from before.
        const int layer = iGetCurrentSelectionID(project);
        // The channel is stored as a fraction of 255: 128 becomes about 0.502, which the rounding
        // above turns back into 128, so opening the dialog again shows the same colour.
        bSetParameterValueCmd<float>(
            pGetLayerParameterSet<CW_ConcealParameterSet>(project, layer)->pRed, chosen.red() / 255.0f, project);
        bSetParameterValueCmd<float>(
            pGetLayerParameterSet<CW_ConcealParameterSet>(project, layer)->pGreen, chosen.green() / 255.0f, project);
        bSetParameterValueCmd<float>(
            pGetLayerParameterSet<CW_ConcealParameterSet>(project, layer)->pBlue, chosen.blue() / 255.0f, project);
        // One render after the three channels are written; rendering in between would show mixed
        // colours.
        vReRenderConcealFrame(project);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

// Writes the model at the current frame and logs it as one command. vApplyMotionModelRule calls it
// with g_mtxEngine already held, so the same thread takes the lock twice and the mutex has to
// allow that.
void frmConcealPage::vWriteMotionModel(int model)
{
    CW_AutoLock(&g_mtxEngine, "SET_PARAMETER");
    CW_Instance project = pCcProject();
    const int layer = iGetCurrentSelectionID(project);
    CW_TrackingParameterSet* tracking = layer > 0 ? pGetTrackingParameters(project, layer) : nullptr;
    if (!tracking)
        return;
    const float f = float(uiGetFrameNumber(project));
    Vosk::CompositeCommand command;
    bSetParameterValueNow<int>(tracking->pMotionModel, model, project, &command);
    // The state before and the state after enclose both the change and its logging, so the order
    // of these calls matters: a change made ahead of this line would already be part of the
    // earlier state.
    vStorePreEventTooState(project);
    CW_MacroCommand macro(QStringLiteral("SetParameter"));
    bMakeParameterChange(project, command, &macro, f, true);
    vLogCommand(project, &macro);
    vStorePostEventTooState(project);
}

// No parameter is written here; sltRestoreParameters checks the box again when it next runs,
// whatever the click did.
void frmConcealPage::chkbxMotionModelTranslation_clicked()
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmConcealPage::chkbxMotionModelRotationAndScale_clicked()
{
    vApplyMotionModelRule(kRotationAndScaleBox, ui.chkbxMotionModelRotationAndScale->isChecked(),
        "chkbxMotionModelRotationAndScale_clicked");
}

void frmConcealPage::chkbxMotionModelShear_clicked()
{
    vApplyMotionModelRule(kShearBox, ui.chkbxMotionModelShear->isChecked(), "chkbxMotionModelShear_clicked");
}

void frmConcealPage::chkbxMotionModelPerspective_clicked()
{
    vApplyMotionModelRule(
        kPerspectiveBox, ui.chkbxMotionModelPerspective->isChecked(), "chkbxMotionModelPerspective_clicked");
}

// Turns a click on one box into a new motion model. The stored model at the current frame, the box
// and its new check state go to optMotionModelAfterClick, which decides on the value to write.
void frmConcealPage::vApplyMotionModelRule(const MotionModelBox& box, bool checked, const char* tag)
{
    if (m_bSettingMotionModel)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        CW_Instance project = pCcProject();
        const int layer = iGetCurrentSelectionID(project);
        CW_TrackingParameterSet* tracking = layer > 0 ? pGetTrackingParameters(project, layer) : nullptr;
        if (!tracking)
            return;
        const int model = tracking->pMotionModel->valueAt(float(uiGetFrameNumber(project)));
        // An empty result means that the stored model stays, and nothing is logged. The refresh
        // below runs in both cases.
        if (const std::optional<int> written = optMotionModelAfterClick(box, checked, model))
            vWriteMotionModel(*written);
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

// ---- Clips.

void frmConcealPage::iccboxInputClip_activated(int selection)
{
    bCallReported(this, [&] {
        // The first entry, or one with the ID -1, is no clip to select: it opens the new project
        // dialog and leaves the layer's input as it is.
        if (ui.iccboxInputClip->eGetCurrentClipID() == -1 || selection == 0) {
            if (bRunNewProjectDialog(0, false))
                CW_AutoLock(&g_mtxEngine, "btnImportImage_clicked");
            return;
        }
        CW_AutoLock(&g_mtxEngine, "iccboxInputClip_activated");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        // A negative ID becomes 0 before the cast, as it would otherwise turn into a huge unsigned
        // clip number; the test below then rejects the 0.
        const CW_CLIP_ID chosen = CW_CLIP_ID(std::max(0, ui.iccboxInputClip->eGetCurrentClipID()));
        if (p && chosen != 0 && chosen != p->pInputClip->valueAt(0.0f)) {
            // Worked out before the write, which replaces the old input clip it compares with.
            // Going from one clip to another of the same base clip leaves the viewer alone; a clip
            // of another base, or the first input chosen, is shown at once.
            const bool otherFamily = p->pInputClip->valueAt(0.0f) == 0
                || eGetBaseClipID(project, p->pInputClip->valueAt(0.0f)) != eGetBaseClipID(project, chosen);
            vCcWriteClip(p->pInputClip, chosen, project);
            if (otherFamily) {
                ViewOptionsManager* view = pGetViewOptionsManager();
                view->setClipToDisplay(chosen, true);
                view->setMatteViewState(0);
                view->showAlpha = false;
                view->applyChannelsToDisplay();
            }
        }
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGUI();
    });
}

void frmConcealPage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        CW_Instance project = pCcProject();
        // A negative ID is stored as 0, meaning no output clip, and the next render then settles
        // one through bEnsureConcealOutputClip.
        if (CW_ConcealParameterSet* p = pGetParameters(project))
            vCcWriteClip(p->pOutputClip, CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())), project);
    });
}

void frmConcealPage::btnNewOutputClip_clicked()
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNewOutputClip_clicked");
        CW_Instance project = pCcProject();
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (!p || p->pInputClip->valueAt(0.0f) == 0)
            return;
        const CW_CLIP_ID created = eRunNewOutputClipDialog(project, p->pInputClip->valueAt(0.0f), 0);
        // Fetched again because the set may have changed while the dialog was open; the pointer
        // from before must not be used for the write.
        p = pGetParameters(project);
        if (created == 0 || !p)
            return;
        vCcWriteClip(p->pOutputClip, created, project);
        // Loads the page again, so that the output combo is set up anew and shows the clip just
        // made.
        sltRestoreParameters(project);
    });
}

// ---- Keys, viewer input and overlay.

void frmConcealPage::keyPressEvent(QKeyEvent* e)
{
    // Ignored at the start, so that the returns below let the key travel on to the parent; showing
    // a clip accepts it at the end.
    e->ignore();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        // Mapped keys come before the project and event tests, so a shortcut is handled first and
        // cannot also switch the viewer's clip.
        if (bClickMappedKey(e))
            return;
        CW_Instance project = pCcProject();
        if (!bIsValidInstance(project) || !bIsEventAllowed(project, kiCcEventActive))
            return;
        if (e->key() != Qt::Key_F2 && e->key() != Qt::Key_F5)
            return;
        CW_ConcealParameterSet* p = pGetParameters(project);
        if (!p)
            return;
        // F2 shows the layer's input clip and F5 its output clip. A clip of 0 is not shown, and
        // the key stays ignored.
        const CW_CLIP_ID clip = (e->key() == Qt::Key_F2 ? p->pInputClip : p->pOutputClip)->valueAt(0.0f);
        if (clip == 0)
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->setClipToDisplay(clip, true);
        view->setMatteViewState(0);
        view->showAlpha = false;
        view->applyChannelsToDisplay();
        e->accept();
    });
}

void frmConcealPage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    frmRemovePage::vSharedMousePress(this, x, y, flags, redraw, menuItems);
    // The tool position is noted after the shared press handling, which may have changed the
    // selection, so that mouseRelease compares the same tool. If there is no position the flag is
    // false and the release counts as no move.
    bCallReported(this, [&] {
        CW_Instance project = pCcProject();
        m_bPressToolPosition = bIsValidInstance(project) && bGetToolPosition(project, m_fPressToolX, m_fPressToolY);
    });
}

void frmConcealPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = pCcProject();
        lastPointerX = x;
        lastPointerY = y;
        if (!bIsValidInstance(project))
            return;
        const CW_BaseClipInfo* shown = pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project));
        // With field-based video shown, the remembered pointer height is halved, so 300 becomes
        // 150. The engine's eMove below still gets the full y.
        if (shown && (shown->iFieldMode == CW_UPPER_FIELD_FIRST || shown->iFieldMode == CW_LOWER_FIELD_FIRST))
            lastPointerY = y / 2.0f;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
            view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
            view->bShowSurface(), false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
    });
}

void frmConcealPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    bool moved = false;
    bCallReported(this, [&] {
        CW_Instance project = pCcProject();
        float toolX = 0.0f;
        float toolY = 0.0f;
        // Compared before the shared release handling, which may change the tool state. An exact
        // comparison will do, since a tool left alone reports the same numbers.
        moved = m_bPressToolPosition && bIsValidInstance(project) && bGetToolPosition(project, toolX, toolY)
            && (toolX != m_fPressToolX || toolY != m_fPressToolY);
    });
    frmRemovePage::vSharedMouseRelease(this, x, y, flags);
    // A tool moved by the drag changed the region: the frame is rendered again.
    if (moved)
        bCallReported(this, [&] {
            CW_AutoLock(&g_mtxEngine, "mouseRelease");
            CW_Instance project = pCcProject();
            if (bIsValidInstance(project))
                vReRenderConcealFrame(project);
        });
}

void frmConcealPage::sltRenderOverlay(bool)
{
    // Drawing is shared with the Remove page; this call supplies the Conceal module and the
    // callback that puts errors into the viewer.
    frmRemovePage::vSharedRenderOverlay(this, {CW_MODULE_CONCEAL, nullptr, true, vCcShowDrawError});
}

void frmConcealPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}
