/*
 * Edits the edge width and motion blur values of the currently selected layer. An edit looks that
 * layer up again, writes the widget's text or state as a parameter command and then has the main
 * window redraw and refresh. In the other direction, vUpdateGUI loads the layer's values at the
 * current frame through sltRestoreParameters, which also binds the widgets to the parameters, and
 * then decides which controls are enabled. With no layer selected, writes are skipped and the
 * fields show fixed defaults.
 */
#include "frmEdgeProperties.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "frmLayerProperties.h"
#include "mainwindow/frmMain.h"
#include "tolvane.h"
#include "velmor.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "widgets/CWKControlForm.h"
#include "widgets/MurnSetter.h"

namespace {

// Gives null for an invalid project or a selection ID of 0 or below, so callers must test the
// result before passing it to a parameter getter that they read or write through.
CW_LayerParameterSet* pEpSelectedParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    const int layer = iGetCurrentSelectionID(project);
    return layer > 0 ? pGetLayerParameters(project, layer) : nullptr;
}

} // namespace

frmEdgeProperties::frmEdgeProperties(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    vInitialize();
    // The frame manager is hooked up only when this signal arrives, as it belongs to a project
    // that may not exist yet when the dialog is built.
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &frmEdgeProperties::onProjectManagerChanged);
}

void frmEdgeProperties::vInitialize()
{
    // The write hangs on clicked, which Qt sends for user clicks but not for setChecked, so
    // loading a layer's state does not write it back. The panel below hangs on toggled, which
    // fires for both, so it follows loaded values too.
    connect(btnMotionBlurEdge, &QToolButton::clicked, this, &frmEdgeProperties::btnMotionBlurEdge_clicked);
    connect(btnMotionBlurEdge, &QToolButton::toggled, motionBlurWidget, &QWidget::setEnabled);
    connect(btnSetEdgeWidth, &QToolButton::clicked, this, &frmEdgeProperties::btnSetEdgeWidth_clicked);
    connect(btnAddToEdgeWidth, &QToolButton::clicked, this, &frmEdgeProperties::btnAddToEdgeWidth_clicked);
    shutterAngleEdit->vSetRange(0.0, 360.0, 2);
    shutterPhaseEdit->vSetRange(
        CW_LayerParameterSet::SHUTTER_PHASE_MIN, CW_LayerParameterSet::SHUTTER_PHASE_MAX, 2);
    motionBlurSamplesEdit->vSetRange(
        CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MIN, CW_LayerParameterSet::MOTION_BLUR_SAMPLES_MAX, 2);
    connect(shutterAngleEdit, &CWKLineEditDouble::valueChanged, this, &frmEdgeProperties::shutterAngleChanged);
    connect(shutterPhaseEdit, &CWKLineEditDouble::valueChanged, this, &frmEdgeProperties::shutterPhaseChanged);
    connect(motionBlurSamplesEdit, &CWKLineEditDouble::valueChanged, this,
        &frmEdgeProperties::motionBlurSamplesChanged);
    for (CWKLineEditDouble* edit : {shutterAngleEdit, shutterPhaseEdit, motionBlurSamplesEdit})
        edit->vSetEmitWhileDragging(true);
    m_bReport1 = false;
    m_bReport2 = false;
    m_bReport3 = false;
    // No layer has been loaded yet, so the edge width controls stay off until sltRestoreParameters
    // or vUpdateGUI enables them.
    for (QWidget* widget : {static_cast<QWidget*>(btnSetEdgeWidth), static_cast<QWidget*>(btnAddToEdgeWidth),
             static_cast<QWidget*>(textEdgeWidth), static_cast<QWidget*>(dedtDefaultEdgeWidth)})
        widget->setEnabled(false);
}

void frmEdgeProperties::onProjectManagerChanged()
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    // The signal can arrive more than once for the same frame manager; without the unique
    // connection, each arrival would add another call of the slot per frame change.
    if (TOLV_ProjectManager* manager = pGetProjectManager(project))
        if (TOLV_FrameManager* frames = manager->pGetFrameManager())
            connect(frames, &TOLV_FrameManager::currentFrameChanged, this, &frmEdgeProperties::onCurrentFrameChanged,
                Qt::UniqueConnection);
}

void frmEdgeProperties::onCurrentFrameChanged(float frame)
{
    // Only the motion blur button is updated on a frame change here; the number fields get their
    // text in sltRestoreParameters.
    btnMotionBlurEdge->setCheckedFromParameter(frame);
}

// The return value repeats the third flag, and the project argument plays no part.
bool frmEdgeProperties::sltZoomWindowsActive(CW_Instance, bool& first, bool& second, bool& third)
{
    first = m_bReport1;
    second = m_bReport2;
    third = m_bReport3;
    return third;
}

// The layer number serves only as a switch between binding and unbinding: the parameters come from
// the current selection. Called with 7 while layer 3 is selected, it binds layer 3.
void frmEdgeProperties::vSetParameterMapping(unsigned int layer)
{
    CW_AutoLock(&g_mtxEngine, "vSetParameterMapping");
    CW_LayerParameterSet* parameters = pEpSelectedParameters(ProjectManagerInstance::instance()->getInstance());
    if (!parameters)
        return;
    CW_LayerParameterSet* bound = layer != 0 ? parameters : nullptr;
    btnMotionBlurEdge->vSetParameter(pGetLayerMotionBlur(bound));
    dedtDefaultEdgeWidth->vSetParameter(pGetLayerEdgeWidth(bound));
    shutterAngleEdit->vSetParameter(pGetLayerShutterAngle(bound));
    shutterPhaseEdit->vSetParameter(pGetLayerShutterPhase(bound));
    motionBlurSamplesEdit->vSetParameter(pGetLayerMotionBlurSamples(bound));
    // The limits are read through the parameter itself, so this must be skipped when nothing is
    // bound.
    if (bound) {
        Murn::NumericParameter<float>* width = pGetLayerEdgeWidth(bound);
        dedtDefaultEdgeWidth->vSetRange(width->lowerLimit(), width->upperLimit(), 1);
    }
}

void frmEdgeProperties::vClearParameterMapping()
{
    vSetParameterMapping(0);
}

// Writes only the edge width, as the motion blur values are written by their own handlers. Text
// that is not a number becomes 0, since toFloat returns 0 on failure. The redraw runs whether or
// not a layer was selected.
void frmEdgeProperties::sltStoreParameters()
{
    CW_AutoLock(&g_mtxEngine, "sltStoreParameters");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pEpSelectedParameters(project))
            bSetParameterValueCmd<float>(pGetLayerEdgeWidth(parameters), dedtDefaultEdgeWidth->text().toFloat(), project);
    });
    vRedrawAndRefresh();
}

void frmEdgeProperties::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

void frmEdgeProperties::sltRestoreParameters(CW_Instance project)
{
    // Negative IDs are raised to 0 before the cast; otherwise -1 would turn into 4294967295 and
    // count as a layer to bind.
    vSetParameterMapping(unsigned(std::max(0, iGetCurrentSelectionID(project))));
    if (CW_LayerParameterSet* parameters = pEpSelectedParameters(project)) {
        const float frame = float(uiGetFrameNumber(project));
        btnMotionBlurEdge->setChecked(pGetLayerMotionBlur(parameters)->valueAt(frame) == 1);
        // Six significant digits are shown, so 12.345678 reads as 12.3457, and a later store takes
        // its value from that text.
        auto text = [frame](Murn::NumericParameter<float>* p) { return QString::number(p->valueAt(frame), 'g', 6); };
        shutterAngleEdit->setText(text(pGetLayerShutterAngle(parameters)));
        shutterPhaseEdit->setText(text(pGetLayerShutterPhase(parameters)));
        motionBlurSamplesEdit->setText(text(pGetLayerMotionBlurSamples(parameters)));
        dedtDefaultEdgeWidth->setText(text(pGetLayerEdgeWidth(parameters)));
        // A layer switched off at this frame gets its edge width controls disabled. When
        // vUpdateGUI is the caller, it sets these controls again afterwards, so its own tests
        // decide.
        const bool on = pGetLayerSwitchedOn(parameters)->valueAt(frame);
        for (QWidget* widget : {static_cast<QWidget*>(btnSetEdgeWidth), static_cast<QWidget*>(btnAddToEdgeWidth),
                 static_cast<QWidget*>(textEdgeWidth), static_cast<QWidget*>(dedtDefaultEdgeWidth)})
            widget->setEnabled(on);
        return;
    }
    // With no layer selected, phase and samples show their class defaults while angle and width
    // show 0.
    btnMotionBlurEdge->setChecked(false);
    shutterAngleEdit->setText(QStringLiteral("0"));
    shutterPhaseEdit->setText(QString::number(CW_LayerParameterSet::SHUTTER_PHASE_DEFAULT, 'g', 6));
    motionBlurSamplesEdit->setText(QString::number(CW_LayerParameterSet::MOTION_BLUR_SAMPLES_DEFAULT, 'g', 6));
    dedtDefaultEdgeWidth->setText(QStringLiteral("0"));
    dedtDefaultEdgeWidth->setEnabled(false);
}

// The order matters: values are loaded first, then all controls are switched off, and only then
// are those that pass the tests switched on again. Loading enables some controls itself, so doing
// it later would undo the tests.
void frmEdgeProperties::vUpdateGUI(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "vUpdateGUI");
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(0);
    const bool valid = bIsValidInstance(project);
    const bool allowed = valid && bIsEventAllowed(project, 54);
    if (allowed) {
        // The dialog opens itself only under a visible parent, so a hidden main page does not
        // cause it to pop up alone.
        if (!isVisible() && parentWidget() && parentWidget()->isVisible())
            show();
        sltRestoreParameters(project);
    }
    const QList<QWidget*> controls = {btnMotionBlurEdge, motionBlurWidget, btnSetEdgeWidth, btnAddToEdgeWidth,
        textEdgeWidth, dedtDefaultEdgeWidth};
    for (QWidget* control : controls)
        control->setEnabled(false);
    CWKControlForm* page = pGetCurrentControlForm();
    // Leaving here keeps everything disabled, which is the intended state for a page that does not
    // support layer display.
    if (!valid || !page || !page->bSupportsLayerDisplay())
        return;
    if (allowed && bCurrentLayerVisible(project)) {
        if (g_pMainWindow)
            g_pMainWindow->sldrFrameNumber->setRowAttribute(false, 0);
        btnMotionBlurEdge->setEnabled(true);
        // Set explicitly because toggled fires only when the checked state changes; a layer with
        // the same state as the previous one would otherwise leave the panel disabled by the loop
        // above.
        motionBlurWidget->setEnabled(btnMotionBlurEdge->isChecked());
        for (QWidget* control : {static_cast<QWidget*>(btnSetEdgeWidth), static_cast<QWidget*>(btnAddToEdgeWidth),
                 static_cast<QWidget*>(textEdgeWidth), static_cast<QWidget*>(dedtDefaultEdgeWidth)})
            control->setEnabled(true);
    }
    // A layer whose matte comes from a clip has no soft edge or motion blur of its own.
    auto* layerProperties = g_pMainWindow ? g_pMainWindow->findChild<frmLayerProperties*>() : nullptr;
    // Runs last so that it overrides the enabling above.
    if (layerProperties && layerProperties->eGetMatteClipID() != 0)
        for (QWidget* control : controls)
            control->setEnabled(false);
}

// Both edge width buttons end up here and differ only in the add flag and the lock tag.
void frmEdgeProperties::vApplyEdgeWidth(bool add, const char* tag)
{
    CW_AutoLock(&g_mtxEngine, tag);
    // Has to come before the width is read below: it puts the typed number into the layer's
    // parameter, and the control points then get the parameter's value at the current frame, not
    // the raw text.
    sltStoreParameters();
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(g_pMainWindow, [&] {
        CW_LayerParameterSet* parameters = pEpSelectedParameters(project);
        if (!parameters)
            return;
        const float width = pGetLayerEdgeWidth(parameters)->valueAt(float(uiGetFrameNumber(project)));
        KeyframeManager* keys = KeyframeManager::instance();
        vApplyEdgeWidthToSelectedControlPoints(project, width, add, keys->bGetAutokey(), keys->bGetUberkey() ? 2 : 0);
    });
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

void frmEdgeProperties::btnSetEdgeWidth_clicked()
{
    vApplyEdgeWidth(false, "btnSetEdgeWidth_clicked");
}

void frmEdgeProperties::btnAddToEdgeWidth_clicked()
{
    vApplyEdgeWidth(true, "btnAddToEdgeWidth_clicked");
}

void frmEdgeProperties::btnMotionBlurEdge_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnMotionBlurEdge_clicked");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // Stays false when no layer is selected, which spares a redraw for a click that changed
    // nothing.
    bool written = false;
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pEpSelectedParameters(project)) {
            // By the time clicked arrives, the button has already flipped, so isChecked gives the
            // new state: switching blur on writes 1, switching it off writes 0.
            bSetParameterValueCmd<unsigned char>(
                pGetLayerMotionBlur(parameters), btnMotionBlurEdge->isChecked() ? 1 : 0, project);
            written = true;
        }
    });
    if (written)
        vRedrawAndRefresh();
}

// Shared by the three motion blur fields. The getter picks the parameter and is called only once a
// selected layer has been found; with angle text "180", the angle parameter is given 180.0.
void frmEdgeProperties::vWriteFloat(
    CWKLineEditDouble* edit, Murn::NumericParameter<float>* (*getter)(CW_LayerParameterSet*))
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bool written = false;
    bCallReported(g_pMainWindow, [&] {
        if (CW_LayerParameterSet* parameters = pEpSelectedParameters(project)) {
            bSetParameterValueCmd<float>(getter(parameters), edit->text().toFloat(), project);
            written = true;
        }
    });
    if (written)
        vRedrawAndRefresh();
}

void frmEdgeProperties::shutterAngleChanged()
{
    vWriteFloat(shutterAngleEdit, &pGetLayerShutterAngle);
}

void frmEdgeProperties::shutterPhaseChanged()
{
    vWriteFloat(shutterPhaseEdit, &pGetLayerShutterPhase);
}

// The sample count goes through the same float path as the angle and phase, so nothing here rounds
// 4.5 to a whole number.
void frmEdgeProperties::motionBlurSamplesChanged()
{
    vWriteFloat(motionBlurSamplesEdit, &pGetLayerMotionBlurSamples);
}

void frmEdgeProperties::vRedrawAndRefresh()
{
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

void frmEdgeProperties::btnMotionBlurFromTrack_clicked()
{
    if (pEpSelectedParameters(ProjectManagerInstance::instance()->getInstance()))
        vRedrawAndRefresh();
}

void frmEdgeProperties::btnMotionBlurFromEdge_clicked()
{
    btnMotionBlurFromTrack_clicked();
}
