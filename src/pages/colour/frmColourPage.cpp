/*
 * Runs the Colour page's widgets and passes viewer input on to the engine. The constructor builds
 * the form and hands over to vInitialize, which wires the edits, combos and reset buttons and then
 * makes the four wheels. Pointer events pass through lambdas that fetch the current project, leave
 * early without a valid one, and carry the same view options for press, move and release. The
 * settings stay in the widgets, while the insert clip, picked in its combo or imported, is written
 * into the current layer's parameters. Releasing the pointer emits ColourChanged, the signal the
 * wheels connect to.
 */
#include "frmColourPage.h"

#include "GrainPageServices.h"
#include "app/MessageBoxes.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "curves/KeyframeManager.h"
#include "frmColourWheelWidget.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"

#include <QAction>
#include <QKeyEvent>
#include <QMessageBox>
#include <QVBoxLayout>

frmColourPage::frmColourPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // Has to come first: vInitialize dereferences the widget pointers that setupUi fills in.
    ui.setupUi(this);
    // Inside a constructor the virtual call resolves to this class's own version, so an override
    // in a derived class would not run here.
    vInitialize();
}

CW_MODULE frmColourPage::eGetModule() const
{
    return CW_MODULE_COLOUR;
}

// Gives null for an index outside 0 to 3, and also for a valid index while vInitialize has not yet
// made the wheels.
frmColourWheelWidget* frmColourPage::pGetWheel(int index) const
{
    return index >= 0 && index < 4 ? m_apWheels[index] : nullptr;
}

// Meant to run once, from the constructor: a second call would connect the signals again, so a
// click would run its slot twice, and would make another set of wheels in the same frames.
void frmColourPage::vInitialize()
{
    connect(ui.btnNewClip, &QPushButton::clicked, this, &frmColourPage::btnNewClip_clicked);
    connect(ui.btnResetMaster, &QPushButton::clicked, this, &frmColourPage::btnResetMaster_clicked);
    connect(ui.btnResetShadows, &QPushButton::clicked, this, &frmColourPage::btnResetShadows_clicked);
    connect(ui.btnResetMidtones, &QPushButton::clicked, this, &frmColourPage::btnResetMidtones_clicked);
    connect(ui.btnResetHighlights, &QPushButton::clicked, this, &frmColourPage::btnResetHighlights_clicked);
    // One table row joins an edit to its upper limit and its change slot, so the loop below can
    // set up the 24 edits (four ranges of six settings) alike. A new setting needs a row here as
    // well as its slot.
    struct Edit {
        CWKLineEditDouble* pEdit;
        double dTop;
        void (frmColourPage::*pSlot)();
    };
    const Edit edits[] = {
        {ui.dedtSaturationMaster, 5.0, &frmColourPage::dedtSaturationMaster_changed},
        {ui.dedtGainBalanceMaster, 1.0, &frmColourPage::dedtGainBalanceMaster_changed},
        {ui.dedtHueMaster, 6.3, &frmColourPage::dedtHueMaster_changed},
        {ui.dedtTintBalanceMaster, 6.3, &frmColourPage::dedtTintBalanceMaster_changed},
        {ui.dedtBrightnessMaster, 5.0, &frmColourPage::dedtBrightnessMaster_changed},
        {ui.dedtContrastMaster, 5.0, &frmColourPage::dedtContrastMaster_changed},
        {ui.dedtSaturationShadows, 5.0, &frmColourPage::dedtSaturationShadows_changed},
        {ui.dedtGainBalanceShadows, 1.0, &frmColourPage::dedtGainBalanceShadows_changed},
        {ui.dedtHueShadows, 6.3, &frmColourPage::dedtHueShadows_changed},
        {ui.dedtTintBalanceShadows, 6.3, &frmColourPage::dedtTintBalanceShadows_changed},
        {ui.dedtBrightnessShadows, 5.0, &frmColourPage::dedtBrightnessShadows_changed},
        {ui.dedtContrastShadows, 5.0, &frmColourPage::dedtContrastShadows_changed},
        {ui.dedtSaturationMidtones, 5.0, &frmColourPage::dedtSaturationMidtones_changed},
        {ui.dedtGainBalanceMidtones, 1.0, &frmColourPage::dedtGainBalanceMidtones_changed},
        {ui.dedtHueMidtones, 6.3, &frmColourPage::dedtHueMidtones_changed},
        {ui.dedtTintBalanceMidtones, 6.3, &frmColourPage::dedtTintBalanceMidtones_changed},
        {ui.dedtBrightnessMidtones, 5.0, &frmColourPage::dedtBrightnessMidtones_changed},
        {ui.dedtContrastMidtones, 5.0, &frmColourPage::dedtContrastMidtones_changed},
        {ui.dedtSaturationHighlights, 5.0, &frmColourPage::dedtSaturationHighlights_changed},
        {ui.dedtGainBalanceHighlights, 1.0, &frmColourPage::dedtGainBalanceHighlights_changed},
        {ui.dedtHueHighlights, 6.3, &frmColourPage::dedtHueHighlights_changed},
        {ui.dedtTintBalanceHighlights, 6.3, &frmColourPage::dedtTintBalanceHighlights_changed},
        {ui.dedtBrightnessHighlights, 5.0, &frmColourPage::dedtBrightnessHighlights_changed},
        {ui.dedtContrastHighlights, 5.0, &frmColourPage::dedtContrastHighlights_changed},
    };
    for (const Edit& edit : edits) {
        connect(edit.pEdit, &CWKLineEditDouble::valueChanged, this, edit.pSlot);
        // The lower limit is 0 in each case; the upper one comes from the row.
        edit.pEdit->vSetRange(0.0, edit.dTop, 0);
        edit.pEdit->vSetEmitWhileDragging(true);
    }

    // Runs before the wheels exist, which is why that method tests each wheel pointer. State 0
    // also skips its project part, which needs state 2.
    sltSetWidgetsState(0);
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmColourPage::iccboxInputClip_activated);
    connect(
        ui.iccboxInsertClip, qOverload<int>(&QComboBox::activated), this, &frmColourPage::iccboxInsertClip_activated);
    connect(
        ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this, &frmColourPage::iccboxOutputClip_activated);
    vRegisterKeyMappings();

    // Same order as m_apWheels: Master, Shadows, Midtones, Highlights. The arrays of this method
    // are matched by index, so they must be reordered together.
    QFrame* frames[4]
        = {ui.fmeColourWheelMaster, ui.fmeColourWheelShadows, ui.fmeColourWheelMidtones, ui.fmeColourWheelHighlights};
    // The number a wheel gets is not its index: Master at index 0 gets 3, while Shadows, Midtones
    // and Highlights at 1, 2 and 3 get 0, 1 and 2.
    const int tonalRanges[4] = {3, 0, 1, 2};
    QWidget* viewer = g_pMainWindow ? g_pMainWindow->pGetGLWidget() : nullptr;
    // Equal minimum and maximum fix the frames at 100 by 100. The wheel's drawing and its mouse
    // arithmetic both count on a square widget.
    for (int i = 0; i < 4; ++i) {
        frames[i]->setMinimumSize(100, 100);
        frames[i]->setMaximumSize(100, 100);
    }
    for (int i = 0; i < 4; ++i) {
        // The frame becomes the wheel's parent and so its owner. The page is passed separately,
        // because the wheel later connects to the page's ColourChanged.
        m_apWheels[i] = new frmColourWheelWidget(frames[i], viewer, this, tonalRanges[i]);
        connect(m_apWheels[i], &frmColourWheelWidget::ChangedValue, this, &frmColourPage::sltUpdateButton);
        auto* layout = new QVBoxLayout(frames[i]);
        // Without margins the wheel fills the frame's contents area and keeps the square shape.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(m_apWheels[i], 1);
    }
    // A reset button has two receivers: the page's own slot, connected at the top, and the wheel's
    // ResetPosition. This part must follow the loop that makes the wheels, since connecting to a
    // null receiver fails.
    QPushButton* resets[4] = {ui.btnResetMaster, ui.btnResetShadows, ui.btnResetMidtones, ui.btnResetHighlights};
    for (int i = 0; i < 4; ++i)
        connect(resets[i], &QPushButton::clicked, m_apWheels[i], &frmColourWheelWidget::ResetPosition);

    m_eInputClip = 1;
    vConnectRenderButtons();
}

// Applies only while the Colour tab is current. Whatever the state, the render actions, resets and
// new clip button end up disabled and the clip combos enabled; state 2 with a valid project also
// checks the input clip and restores the parameters.
void frmColourPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // Compares the visible tab caption, so the caption and this literal must change together.
    if (qstrGetCurrentTabText() != QLatin1String("Colour"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(0);
    // A return inside the lambda leaves only the lambda; the widget updates after it still run.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (state == 2 && bIsValidInstance(project)) {
            // A stored clip that is no longer registered falls back to clip 1, before
            // sltRestoreParameters runs.
            if (!bIsClipRegistered(project, m_eInputClip))
                m_eInputClip = 1;
            sltRestoreParameters(project);
        }
    });
    if (g_pMainWindow) {
        for (QAction* action : {g_pMainWindow->actRenderBackwards, g_pMainWindow->actRenderForwards,
                 g_pMainWindow->actRenderThis, g_pMainWindow->actPlayStop})
            action->setEnabled(false);
    }
    for (QPushButton* reset : {ui.btnResetMaster, ui.btnResetShadows, ui.btnResetMidtones, ui.btnResetHighlights})
        reset->setEnabled(false);
    for (QWidget* combo :
        std::initializer_list<QWidget*> {ui.iccboxInputClip, ui.iccboxInsertClip, ui.iccboxOutputClip})
        combo->setEnabled(true);
    // The test covers the first call from vInitialize, when the four pointers are still null.
    for (int i : {1, 2, 3, 0}) {
        if (m_apWheels[i])
            m_apWheels[i]->vSetMarkerVisible(false);
    }
    ui.btnNewClip->setEnabled(false);
    vDisableRenderControls();
}

void frmColourPage::sltControlFormChanged(int)
{
}

void frmColourPage::sltStoreParameters()
{
}

void frmColourPage::sltStoreGlobalParameters()
{
    // Goes through the virtual method, so a derived page that overrides sltStoreParameters changes
    // this path too.
    sltStoreParameters();
}

void frmColourPage::sltRestoreParameters(CW_Instance)
{
}

void frmColourPage::vUpdateOutputClipRange(CW_Instance)
{
}

// Gives 0 while traces are hidden. Press, move and release all take the value from here, so they
// agree on it.
unsigned int frmColourPage::uiTraceArgument()
{
    return pGetViewOptionsManager()->showTrace ? unsigned(frmViewerPreferences::iGetViewerTrace()) : 0u;
}

// The showMenu parameter is unnamed and stays as the caller set it; redraw and menuItems go to
// vButtonDown. Without a valid project none of them is touched.
void frmColourPage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mousePress");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // The arguments are matched by position, and many neighbours are plain bools that the
        // compiler cannot tell apart. Keep the view options in step with the calls in mouseMove
        // and mouseRelease.
        vButtonDown(project, flags, redraw, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y,
            view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
            view->bShowLayerExtras(), view->bShowSurface(), false, false, false, false, false, uiTraceArgument(), false,
            false, 0, false, false, false, false, false);
    });
}

void frmColourPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // Recorded before the project test, so the last position is kept even when there is no
        // valid project.
        lastPointerX = x;
        lastPointerY = y;
        if (!bIsValidInstance(project))
            return;
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, m_eInputClip);
        // For a clip with separate fields the recorded height is halved: y = 200 is stored as 100,
        // while x is kept. The eMove call below still gets the full y. Without clip information
        // the height stays unhalved.
        if (base && (base->iFieldMode == CW_UPPER_FIELD_FIRST || base->iFieldMode == CW_LOWER_FIELD_FIRST))
            lastPointerY = y * 0.5f;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // The cursor is assigned only here, so the caller's value stands when the project is not
        // valid.
        cursor = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
            view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
            view->bShowSurface(), false, false, false, false, false, uiTraceArgument(), false, false, 0, false, false,
            false, false, false);
        // The zoom window follows the pointer, so the view is drawn again while it shows.
        if (view->showZoomWindows)
            redraw = true;
    });
}

void frmColourPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseRelease");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        const ViewOptionsManager* view = pGetViewOptionsManager();
        // The main window's tool takes precedence; the engine is asked only when there is no main
        // window.
        const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : eGetCurrentToolType(project);
        const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
        vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, toolState,
            view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
            view->bShowLayerExtras(), view->bShowSurface(), false, false, false, false, false, uiTraceArgument(), false,
            false, 0, false, false, false, false, false);
    });
    // Outside the lambda on purpose of order: the interface update and the signal follow the
    // engine call, and they happen even when the project was not valid.
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
    emit ColourChanged();
}

// A key that a wheel ignores climbs the parent chain and can arrive here; accepting it keeps it
// from going on to the page's own parent.
void frmColourPage::keyPressEvent(QKeyEvent* e)
{
    // Every key stops here.
    e->accept();
}

void frmColourPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (bIsValidInstance(project))
            vSetWarpedFrameDisplay(project, false);
    });
}

void frmColourPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    vZoomWindowsFromToolPosition(project, first, second, third);
}

void frmColourPage::sltReRenderCurrentFrame()
{
    CW_AutoLock(&g_mtxEngine, "sltRerenderCurrentFrame");
    ProjectManagerInstance::instance()->getInstance();
}

CW_CLIP_ID frmColourPage::eGetReadbackClipID()
{
    return 0;
}

// True when there is no callback structure, when it has no such function, or when the function
// answers 0. The order of the tests matters, as each one guards the pointer used by the next.
bool frmColourPage::bUseRenderCurrentFrame()
{
    const CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
    return !io || !io->pfnVideoOutputDrawsFrames || io->pfnVideoOutputDrawsFrames(0) == 0;
}

bool frmColourPage::bSupportsKeyframeableParameters()
{
    return true;
}

void frmColourPage::btnRenderThis_clicked()
{
    sltStoreParameters();
}

void frmColourPage::btnRenderForwards_clicked()
{
    // The flag is the only difference between the two directions: true for forwards here, false in
    // btnRenderBackwards_clicked.
    grainpages::vQueryRenderRange(this, true);
}

void frmColourPage::btnRenderBackwards_clicked()
{
    grainpages::vQueryRenderRange(this, false);
}

void frmColourPage::btnPreview_toggled()
{
}

void frmColourPage::sltUpdateButton()
{
}

// Moving the marker back is not done here: vInitialize connects the same button directly to the
// wheel's ResetPosition.
void frmColourPage::btnResetMaster_clicked()
{
}

void frmColourPage::btnResetShadows_clicked()
{
}

void frmColourPage::btnResetMidtones_clicked()
{
}

void frmColourPage::btnResetHighlights_clicked()
{
}

void frmColourPage::iccboxInputClip_activated(int)
{
}

void frmColourPage::iccboxOutputClip_activated(int)
{
}

void frmColourPage::UpdateButtonReset()
{
}

void frmColourPage::btnNewClip_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnNewClip_clicked");
}

void frmColourPage::btnReadback_clicked()
{
}

// Row 0 is a command, not a clip: it starts the import. Other rows write the selected clip into
// the current layer's insert parameters.
void frmColourPage::iccboxInsertClip_activated(int index)
{
    if (index == 0) {
        vImportInsertClip();
        return;
    }
    bCallReported(this, [&] {
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        // The result can be null, and then the choice changes nothing in the project. Otherwise
        // the clip id is set at the current frame number rather than for the whole layer at once.
        if (CW_InsertParameterSet* insert = pGetInsertParameters(project, iGetCurrentSelectionID(project)))
            insert->pInsertClip->setValueAt(
                unsigned(ui.iccboxInsertClip->eGetCurrentClipID()), float(uiGetFrameNumber(project)));
    });
}

// Works in three steps: the import dialog, the engine work in the lambda, then the message or the
// display change. The locals below carry the outcome from the second step to the third.
void frmColourPage::vImportInsertClip()
{
    // Leaving here on false skips the closing interface update as well.
    if (!bRunNewProjectDialog(0, false))
        return;
    bool outOfRange = false;
    bool show = false;
    CW_CLIP_ID clip = 0;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnImportInsertClip_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        CW_InsertParameterSet* insert = pGetInsertParameters(project, iGetCurrentSelectionID(project));
        // Takes the clip with the last id as the one just imported, so it must be read straight
        // after the dialog.
        clip = eGetLastClipID(project);
        // Set before the insert test, so the new clip is displayed even if the current layer has
        // no insert parameters.
        show = true;
        if (!insert)
            return;
        insert->pInsertClip->setValueAt(clip, float(uiGetFrameNumber(project)));
        vSetFrameWarpUsingSurface(project, false, false);
        // The engine answers unsigned(-1), which is 4294967295, for a frame the clip does not
        // cover. The insert value set above stays in place in that case; only the display is left
        // alone.
        outOfRange = uiGetFrameNumberWithinClip(project, clip) == unsigned(-1);
    });
    // Kept out of the lambda, because the message box blocks until the user answers. If the
    // project was not valid, both flags are still false and neither branch runs.
    if (outOfRange) {
        QMessageBox::information(this, qstrGetProductName(qstrGetProduct()),
            QStringLiteral("Current frame out of range of new clip.\nReverting display to previously displayed clip."),
            QMessageBox::Ok);
    } else if (show) {
        pGetViewOptionsManager()->setClipToDisplay(clip, true);
    }
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

// The colour settings stay in their widgets: a change only asks for the frame again.
void frmColourPage::dedtSaturationMaster_changed()
{
    // The slots from here down make the same call and pass no value on.
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtGainBalanceMaster_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtHueMaster_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtTintBalanceMaster_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtBrightnessMaster_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtContrastMaster_changed()
{
    sltReRenderCurrentFrame();
}

// One slot per edit, even with equal bodies, because the table in vInitialize names them one by
// one through member pointers.
void frmColourPage::dedtSaturationShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtGainBalanceShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtHueShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtTintBalanceShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtBrightnessShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtContrastShadows_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtSaturationMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtGainBalanceMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtHueMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtTintBalanceMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtBrightnessMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtContrastMidtones_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtSaturationHighlights_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtGainBalanceHighlights_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtHueHighlights_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtTintBalanceHighlights_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtBrightnessHighlights_changed()
{
    sltReRenderCurrentFrame();
}

void frmColourPage::dedtContrastHighlights_changed()
{
    sltReRenderCurrentFrame();
}
