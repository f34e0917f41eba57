/*
 * Runs the page that edits a layer's 17 by 17 warp mesh, its clips and its options. Control
 * signals reach slots that look up the current layer's parameter sets, which can be null, and
 * write to them through commands. In the other direction sltSetWidgetsState restores the controls
 * from the project, switches everything off and then enables what is allowed. That order matters,
 * because the enable rules read the check boxes the restore has just set. A render asked for
 * during a run waits in m_bRenderPending until the state returns to 2.
 */
#include "frmWarperPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QTimer>
#include <cfloat>

namespace {

// The engine's events of the Warper module.
constexpr int kiWpEventWarper = 95;
// These four ids are asked through bIsEventAllowed one by one, so each render or undo action can
// be refused separately while the page itself stays usable.
constexpr int kiWpEventRenderForwards = 97;
constexpr int kiWpEventRenderBackwards = 98;
constexpr int kiWpEventRenderThis = 99;
constexpr int kiWpEventUndoRenderThis = 100;
constexpr int kiWpEventUndoRenderAll = 101;
// Coefficients closer than this are one value: a user's spelling of it stands, and a
// coefficient this near 0 is the rounding of the mesh's float weights, not a setting.
constexpr double kdWpSameCoefficient = 1e-6;

// Gives the text for a coefficient field: 4e-7 becomes "0" and not "4e-07", and 0.1234567 becomes
// "0.123457", six significant digits.
QString qstrWpCoefficient(double value)
{
    return std::fabs(value) < kdWpSameCoefficient ? QStringLiteral("0") : QString::number(value, 'g', 6);
}

CW_Instance pWpProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// A value written straight into the parameter: a key when it is animated, else its static
// value; outside the undo history.
void vWpWriteNow(Murn::NumericParameter<unsigned int>* parameter, unsigned int value, float frame)
{
    if (parameter->isAnimated())
        parameter->setValueAt(value, frame);
    else
        parameter->setStaticValue(value);
}

} // namespace

// setupUi has to come first, since vInitialize dereferences the ui pointers. A virtual call from a
// constructor runs this class's version, not an override in a derived class.
frmWarperPage::frmWarperPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmWarperPage::eGetModule() const
{
    return CW_MODULE_WARPER;
}

bool frmWarperPage::bSupportsLayerDisplay()
{
    return true;
}

// The set belongs to the layer selected at the time of the call, so a pointer kept across a
// selection change may describe another layer. Callers must check for null.
CW_WarperParameterSet* frmWarperPage::pGetParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetWarperParameters(project, iGetCurrentSelectionID(project));
}

// Same lookup and same null rule as pGetParameters. The page needs this second set because the
// clip to be warped, pInsertClip, is stored there and not with the warper values.
CW_InsertParameterSet* frmWarperPage::pGetInsertSet(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return nullptr;
    return pGetInsertParameters(project, iGetCurrentSelectionID(project));
}

// The one table that ties a coefficient field to its term. The pairing cannot be derived from the
// field names: the Left Y field holds kiXLA while the Bottom X field holds kiYLA.
// sltRestoreParameters walks this table, so a wrong pair would show one coefficient in another's
// field.
std::array<frmWarperPage::CoefficientEdit, 12> frmWarperPage::arrCoefficientEdits() const
{
    return {{{ui.dedtWarpLeftY, kiXLA}, {ui.dedtWarpLeftX, kiXLP}, {ui.dedtWarpRightY, kiXHA},
        {ui.dedtWarpRightX, kiXHP}, {ui.dedtWarpBottomX, kiYLA}, {ui.dedtWarpBottomY, kiYLP}, {ui.dedtWarpTopX, kiYHA},
        {ui.dedtWarpTopY, kiYHP}, {ui.dedtWarpSqueezeX, kiAXX}, {ui.dedtWarpTwistX, kiAXY}, {ui.dedtWarpTwistY, kiAYX},
        {ui.dedtWarpSqueezeY, kiAYY}}};
}

void frmWarperPage::vInitialize()
{
    // "p" would click the Lock Points box, which is always hidden: the key is left out.
    vMapKey(QStringLiteral("S"), QStringLiteral("Apply Matte in Source Image"), ui.chkbxApplyMatteToSource);
    vMapKey(QStringLiteral("P"), QStringLiteral("Apply Matte in Destination Image"), ui.chkbxApplyMatteToDestination);
    vMapKey(QStringLiteral("R"), QStringLiteral("Use Alpha of Input Clip"), ui.chkbxUseAlphaOfInputClip);
    vMapKey(QStringLiteral("u"), QStringLiteral("Use Alpha of Warp Clip"), ui.chkbxUseAlphaOfWarpClip);
    vMapKey(QStringLiteral("l"), QStringLiteral("Apply Edge Lock"), ui.chkbxApplyEdgeLock);
    vMapKey(QStringLiteral("T"), QStringLiteral("Nudge Upwards"), ui.btnNudgeUp);
    vMapKey(QStringLiteral("b"), QStringLiteral("Nudge Downwards"), ui.btnNudgeDown);
    vMapKey(QStringLiteral("f"), QStringLiteral("Nudge Left"), ui.btnNudgeLeft);
    vMapKey(QStringLiteral("h"), QStringLiteral("Nudge Right"), ui.btnNudgeRight);

    // Qt::UniqueConnection refuses a second identical connection, so running vInitialize again
    // does not make one click call a slot twice.
    const auto clicked = [this](QAbstractButton* button, void (frmWarperPage::*slot)()) {
        connect(button, &QAbstractButton::clicked, this, slot, Qt::UniqueConnection);
    };
    clicked(ui.btnNudgeUp, &frmWarperPage::btnNudgeUp_clicked);
    clicked(ui.btnNudgeDown, &frmWarperPage::btnNudgeDown_clicked);
    clicked(ui.btnNudgeLeft, &frmWarperPage::btnNudgeLeft_clicked);
    clicked(ui.btnNudgeRight, &frmWarperPage::btnNudgeRight_clicked);
    clicked(ui.btnNewOutputClip, &frmWarperPage::btnNewOutputClip_clicked);
    clicked(ui.btnResetWarp, &frmWarperPage::btnResetWarp_clicked);
    clicked(ui.btnResetTwist, &frmWarperPage::btnResetTwist_clicked);
    clicked(ui.btnResetSelectedMeshPoints, &frmWarperPage::btnResetSelectedMeshPoints_clicked);
    clicked(ui.btnResetWholeMesh, &frmWarperPage::btnResetWholeMesh_clicked);
    clicked(ui.chkbxWarpInputClip, &frmWarperPage::chkbxWarpInputClip_clicked);
    clicked(ui.chkbxApplyMatteToSource, &frmWarperPage::chkbxApplyMatteToSource_clicked);
    clicked(ui.chkbxApplyMatteToDestination, &frmWarperPage::chkbxApplyMatteToDestination_clicked);
    clicked(ui.chkbxUseAlphaOfInputClip, &frmWarperPage::chkbxUseAlphaOfInputClip_clicked);
    clicked(ui.chkbxUseAlphaOfWarpClip, &frmWarperPage::chkbxUseAlphaOfWarpClip_clicked);
    clicked(ui.chkbxApplyEdgeLock, &frmWarperPage::chkbxApplyEdgeLock_clicked);
    clicked(ui.chkbxLockUnselectedPoints, &frmWarperPage::chkbxLockUnselectedPoints_clicked);
    // qOverload picks the signal that carries the row index. The activated signal fires only for a
    // user's choice, so selecting a clip from code during a restore does not come back here as an
    // edit.
    connect(ui.iccboxInputClip, qOverload<int>(&QComboBox::activated), this, &frmWarperPage::iccboxInputClip_activated,
        Qt::UniqueConnection);
    connect(ui.iccboxOutputClip, qOverload<int>(&QComboBox::activated), this,
        &frmWarperPage::iccboxOutputClip_activated, Qt::UniqueConnection);
    // Qt calls slots in the order they were connected, so this second slot runs after the box's
    // own slot has handled the choice.
    for (QComboBox* combo : {static_cast<QComboBox*>(ui.iccboxInputClip), static_cast<QComboBox*>(ui.iccboxOutputClip)})
        connect(combo, qOverload<int>(&QComboBox::activated), this, &frmWarperPage::sltStoreGlobalParameters,
            Qt::UniqueConnection);

    const std::pair<CWKLineEditDouble*, void (frmWarperPage::*)()> edits[] = {
        {ui.dedtWarpTopX, &frmWarperPage::dedtWarpTopX_changed},
        {ui.dedtWarpTopY, &frmWarperPage::dedtWarpTopY_changed},
        {ui.dedtWarpBottomX, &frmWarperPage::dedtWarpBottomX_changed},
        {ui.dedtWarpBottomY, &frmWarperPage::dedtWarpBottomY_changed},
        {ui.dedtWarpRightX, &frmWarperPage::dedtWarpRightX_changed},
        {ui.dedtWarpRightY, &frmWarperPage::dedtWarpRightY_changed},
        {ui.dedtWarpLeftX, &frmWarperPage::dedtWarpLeftX_changed},
        {ui.dedtWarpLeftY, &frmWarperPage::dedtWarpLeftY_changed},
        {ui.dedtWarpSqueezeX, &frmWarperPage::dedtWarpSqueezeX_changed},
        {ui.dedtWarpSqueezeY, &frmWarperPage::dedtWarpSqueezeY_changed},
        {ui.dedtWarpTwistX, &frmWarperPage::dedtWarpTwistX_changed},
        {ui.dedtWarpTwistY, &frmWarperPage::dedtWarpTwistY_changed},
        {ui.dedtSelectedPointX, &frmWarperPage::dedtSelectedPointX_changed},
        {ui.dedtSelectedPointY, &frmWarperPage::dedtSelectedPointY_changed},
    };
    // All fourteen fields first get the coefficient range of -1 to 1. The event filter lets this
    // page see their events before they do.
    for (const auto& [edit, slot] : edits) {
        connect(edit, &CWKLineEditDouble::valueChanged, this, slot, Qt::UniqueConnection);
        edit->vSetRange(-1.0, 1.0, 2);
        edit->vSetEmitWhileDragging(true);
        edit->installEventFilter(this);
    }
    // The two point fields are part of the loop above, so their wider range must be set after it
    // or it would be overwritten by -1 to 1.
    ui.dedtSelectedPointX->vSetRange(-10.0, 10.0, 2);
    ui.dedtSelectedPointY->vSetRange(-10.0, 10.0, 2);
    ui.tabWidget5->setCurrentIndex(0);
    ui.tabWidget9->setCurrentIndex(0);

    sltSetWidgetsState(0);
    // Until the page is current the state above leaves it alone.
    vDisableControls();
    vRegisterKeyMappings();
    m_abLabels = {false, false, false};
    ui.chkbxLockUnselectedPoints->hide();
    vConnectRenderButtons();
}

void frmWarperPage::sltStoreParameters()
{
}

void frmWarperPage::sltStoreGlobalParameters()
{
    // Nothing is gathered here, as sltStoreParameters is empty: the combo and check box slots
    // write their own parameters when they fire.
    sltStoreParameters();
}

void frmWarperPage::sltControlFormChanged(int index)
{
    // The index names whichever tab has become current, so the slot goes on only when that tab is
    // this page. During start-up the main window or its tab widget may not exist yet.
    if (!g_pMainWindow || !g_pMainWindow->pGetModuleTabWidget()
        || g_pMainWindow->pGetModuleTabWidget()->indexOf(this) != index)
        return;
    ViewOptionsManager* view = pGetViewOptionsManager();
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltControlFormChanged");
        // Both flags must be on for the call to be skipped. With the surface on but overlays off,
        // setShowSurface is still called.
        if (!(view->showOverlays && view->showSurface))
            view->setShowSurface(true);
        // The mesh is what this page edits in the viewer.
        view->setShowingWarperMesh(true);
    });
}

// ---- Widget state.

void frmWarperPage::vDisableControls()
{
    // vApplyEnableRules mostly switches controls on and relies on this list having switched them
    // off. A control added to the page but not here would stay enabled after its condition has
    // gone.
    const QList<QWidget*> controls = {ui.iccboxInputClip, ui.iccboxOutputClip, ui.dedtWarpTopX, ui.dedtWarpTopY,
        ui.dedtWarpBottomX, ui.dedtWarpBottomY, ui.dedtWarpLeftX, ui.dedtWarpLeftY, ui.dedtWarpRightX,
        ui.dedtWarpRightY, ui.dedtWarpSqueezeX, ui.dedtWarpSqueezeY, ui.dedtWarpTwistX, ui.dedtWarpTwistY,
        ui.dedtSelectedPointX, ui.dedtSelectedPointY, ui.btnResetWarp, ui.btnResetTwist, ui.btnResetWholeMesh,
        ui.btnResetSelectedMeshPoints, ui.btnNudgeUp, ui.btnNudgeDown, ui.btnNudgeLeft, ui.btnNudgeRight,
        ui.btnNewOutputClip, ui.chkbxWarpInputClip, ui.chkbxApplyMatteToSource, ui.chkbxApplyMatteToDestination,
        ui.chkbxUseAlphaOfInputClip, ui.chkbxUseAlphaOfWarpClip, ui.chkbxApplyEdgeLock, ui.chkbxLockUnselectedPoints};
    for (QWidget* control : controls)
        control->setEnabled(false);
}

// State 2 is the editable one and 3 is a run in progress, which gets only the run controls. Any
// other value leaves the page's controls off, as does state 2 without a valid project.
void frmWarperPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // A render an edit asked for while a run went is made now that the run has ended.
    if (state == 2 && m_bRenderPending) {
        // Cleared before the render is queued, so one request gives one render. This block stands
        // ahead of the tab test so that a pending render is made even when another page is
        // current. The zero timer delays it until control is back in the event loop, after this
        // method has finished.
        m_bRenderPending = false;
        QTimer::singleShot(0, this, &frmWarperPage::sltReRenderCurrentFrame);
    }
    if (qstrGetCurrentTabText() != QLatin1String("Warp"))
        return;
    // Disabling a widget makes Qt take the keyboard focus from it. The holder is remembered here
    // and given the focus back at the end, otherwise a user typing in a field would lose it at
    // each state change.
    QWidget* focus = QApplication::focusWidget();
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetsState");
        const CW_Instance project = pWpProject();
        const bool valid = bIsValidInstance(project);
        // Must run before the enable rules below, because they read the Warp Input Clip and Apply
        // Edge Lock boxes. Restoring later would enable controls by the previous layer's settings.
        if (state == 2 && valid && bIsEventAllowed(project, kiWpEventWarper))
            sltRestoreParameters(project);

        // Everything goes off before the state is looked at, so each early return below leaves a
        // fully disabled page and not a mix of old and new.
        vDisableRenderControls();
        vDisableControls();
        if (state > 4) {
            qDebug() << "Unhandled enum value";
            return;
        }
        if (state == 3) {
            vShowRunControls();
            return;
        }
        if (state != 2 || !valid)
            return;
        CW_WarperParameterSet* w = pGetParameters(project);
        CW_InsertParameterSet* insert = pGetInsertSet(project);
        // Without both sets, or with the current layer hidden, the restored values stay readable
        // but nothing can be edited.
        if (w && insert && bCurrentLayerVisible(project))
            vApplyEnableRules(project, w, insert);
    });
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

void frmWarperPage::vRefreshFrameMarks(CW_Instance project)
{
    CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
    // Clip 1 sets the length: the slider gets one mark for each of its frames, whatever the length
    // of the output clip.
    const CW_BaseClipInfo* main = pcstctGetBaseClipInfo(project, 1);
    CW_WarperParameterSet* w = pGetParameters(project);
    if (!slider || !main || main->uiCount == 0)
        return;
    const unsigned int count = main->uiCount;
    std::vector<char> exists(count, 0);
    const CW_CLIP_ID output = w ? w->pOutputClip->valueAt(float(uiGetFrameNumber(project))) : 0u;
    // Asked only for frames the buffer holds: the slider's range may reach past the clip.
    const int first = std::max(0, slider->minimum());
    // Example: with 100 frames and a slider from 0 to 120, last becomes 99, the final element of
    // the buffer. If the slider starts at 120, first is greater than last and the query is
    // skipped.
    const int last = std::min(int(count) - 1, slider->maximum());
    if (output != 0 && last >= first)
        vGetFrameExists(project, output, exists.data(), unsigned(first), unsigned(last));
    // Reached without an output clip too. The buffer is then all zeros, which replaces marks from
    // an earlier clip.
    slider->setFrameMarks(exists.data(), 1, count);
    slider->update();
}

// Expects vDisableControls and vDisableRenderControls to have run just before, since conditions
// that fail here mostly leave a control as it is. The caller has checked both sets for null.
void frmWarperPage::vApplyEnableRules(CW_Instance project, CW_WarperParameterSet* w, CW_InsertParameterSet* insert)
{
    const float f = float(uiGetFrameNumber(project));
    const bool allowed = bIsEventAllowed(project, kiWpEventWarper);
    // There must be something to warp: either the input clip itself, or an insert clip at the
    // current frame. With the box off and insert clip 0, the render controls stay disabled
    // although the mesh can still be edited.
    const bool renderable = allowed && (w->pWarpInputClip->valueAt(0.0f) || insert->pInsertClip->valueAt(f) != 0);
    if (w->pOutputClip->valueAt(f) != 0) {
        vRefreshFrameMarks(project);
        if (g_pMainWindow) {
            g_pMainWindow->sldrFrameNumber->setRowAttribute(allowed, 0);
            g_pMainWindow->sldrFrameNumber->setRowAttributes(false, 0, 0);
        }
    }
    if (renderable) {
        const bool renderThis = bIsEventAllowed(project, kiWpEventRenderThis);
        if (g_pMainWindow)
            g_pMainWindow->actRenderThis->setEnabled(renderThis);
        vEnableRenderThis(renderThis);
        vEnableRenderBackwards(bIsEventAllowed(project, kiWpEventRenderBackwards));
        vEnableRenderForwards(bIsEventAllowed(project, kiWpEventRenderForwards));
        if (g_pMainWindow) {
            g_pMainWindow->actUndoRenderThis->setEnabled(bIsEventAllowed(project, kiWpEventUndoRenderThis));
            g_pMainWindow->actUndoRenderAll->setEnabled(bIsEventAllowed(project, kiWpEventUndoRenderAll));
        }
    }
    if (!allowed)
        return;
    ui.chkbxWarpInputClip->setEnabled(true);
    // The source matte can be chosen only while the input clip is what gets warped.
    ui.chkbxApplyMatteToSource->setEnabled(ui.chkbxWarpInputClip->isChecked());
    ui.chkbxApplyMatteToDestination->setEnabled(true);
    ui.chkbxUseAlphaOfInputClip->setEnabled(true);
    ui.chkbxUseAlphaOfWarpClip->setEnabled(true);
    ui.chkbxApplyEdgeLock->setEnabled(true);
    // Edge lock and point lock exclude each other: checking the first disables the second.
    ui.chkbxLockUnselectedPoints->setEnabled(!ui.chkbxApplyEdgeLock->isChecked());
    ui.btnNewOutputClip->setEnabled(true);
    vConfigureClipCombos(project, w);
    ui.iccboxInputClip->setEnabled(true);
    ui.iccboxOutputClip->setEnabled(true);
    for (QWidget* edge : {ui.dedtWarpTopX, ui.dedtWarpTopY, ui.dedtWarpBottomX, ui.dedtWarpBottomY, ui.dedtWarpLeftX,
             ui.dedtWarpLeftY, ui.dedtWarpRightX, ui.dedtWarpRightY})
        edge->setEnabled(true);
    ui.btnResetWarp->setEnabled(true);
    // With the edges locked, the squeeze and twist fields and their reset stay off, while the
    // eight edge fields above remain usable.
    if (!ui.chkbxApplyEdgeLock->isChecked()) {
        for (QWidget* twist : {ui.dedtWarpSqueezeX, ui.dedtWarpSqueezeY, ui.dedtWarpTwistX, ui.dedtWarpTwistY})
            twist->setEnabled(true);
        ui.btnResetTwist->setEnabled(true);
    }
    ui.btnResetWholeMesh->setEnabled(true);
    float x = 0.0f;
    float y = 0.0f;
    // Only the returned bool counts, as x and y are not used afterwards. Without a mesh point from
    // the tool, the point fields, the nudge buttons and the point reset have nothing to act on and
    // stay disabled.
    if (bGetToolMeshPointPosition(project, x, y)) {
        for (QWidget* point : {static_cast<QWidget*>(ui.dedtSelectedPointX),
                 static_cast<QWidget*>(ui.dedtSelectedPointY), static_cast<QWidget*>(ui.btnResetSelectedMeshPoints),
                 static_cast<QWidget*>(ui.btnNudgeUp), static_cast<QWidget*>(ui.btnNudgeDown),
                 static_cast<QWidget*>(ui.btnNudgeLeft), static_cast<QWidget*>(ui.btnNudgeRight)})
            point->setEnabled(true);
    }
}

void frmWarperPage::vConfigureClipCombos(CW_Instance project, CW_WarperParameterSet* w)
{
    // Both boxes show the clip valid at the current frame, as the clip parameters may be animated.
    // Each box is configured before its clip is selected.
    const float f = float(uiGetFrameNumber(project));
    ui.iccboxInputClip->vConfigure(1, false, false, false, false, true, false, 3);
    ui.iccboxInputClip->vSetCurrentClipID(int(w->pInputClip->valueAt(f)));
    // Derived clips are listed too: the output the page makes is one.
    ui.iccboxOutputClip->vConfigure(1, false, false, true, false, false, false, 3);
    ui.iccboxOutputClip->vSetCurrentClipID(int(w->pOutputClip->valueAt(f)));
}

// ---- Restore.

void frmWarperPage::sltRestoreParameters(CW_Instance project)
{
    CW_WarperParameterSet* w = pGetParameters(project);
    CW_InsertParameterSet* insert = pGetInsertSet(project);
    // The two point fields and the twelve coefficient fields, gathered so that a missing set can
    // zero them in one pass.
    QList<QLineEdit*> all = {ui.dedtSelectedPointX, ui.dedtSelectedPointY};
    for (const CoefficientEdit& edit : arrCoefficientEdits())
        all.append(edit.pEdit);
    // Signals are blocked while text is set, so that a restore cannot come back through the
    // fields' change slots as an edit by the user.
    const auto setText = [](QLineEdit* edit, const QString& text) {
        const QSignalBlocker block(edit);
        edit->setText(text);
    };
    // With no layer to read from, the fields are zeroed so they do not go on showing the previous
    // layer's values.
    if (!w || !insert) {
        for (QLineEdit* edit : all)
            setText(edit, QStringLiteral("0"));
        for (QCheckBox* box : {ui.chkbxApplyMatteToSource, ui.chkbxApplyMatteToDestination, ui.chkbxUseAlphaOfInputClip,
                 ui.chkbxUseAlphaOfWarpClip, ui.chkbxApplyEdgeLock, ui.chkbxLockUnselectedPoints})
            box->setChecked(false);
        return;
    }
    const unsigned int frame = uiGetFrameNumber(project);
    const float f = float(frame);
    // Clips that went away are replaced, outside the undo history.
    if (!bIsClipRegistered(project, w->pInputClip->valueAt(0.0f)))
        vWpWriteNow(w->pInputClip, 1u, 0.0f);
    if (!w->pWarpInputClip->valueAt(0.0f) && !bIsClipRegistered(project, insert->pInsertClip->valueAt(0.0f)))
        vWpWriteNow(insert->pInsertClip, 0u, 0.0f);
    // An output of 0 means no clip is chosen, which is a valid setting and needs no replacement.
    // Only a nonzero id that is no longer registered is set back to 0.
    if (const CW_CLIP_ID output = w->pOutputClip->valueAt(0.0f); output != 0 && !bIsClipRegistered(project, output))
        vWpWriteNow(w->pOutputClip, 0u, 0.0f);
    // Comes after the replacements, so that the boxes are not asked to select a clip that has
    // gone.
    vConfigureClipCombos(project, w);

    // The flat parameter list is folded into rows of 17: k = 40 lands in row 2, column 6. The
    // array holds 289 points, so kiMeshPoints must not exceed that.
    Tam_Vector2_f mesh[17][17];
    for (int k = 0; k < CW_WarperParameterSet::kiMeshPoints; ++k) {
        mesh[k / 17][k % 17].x = w->apMeshX[std::size_t(k)]->valueAt(f);
        mesh[k / 17][k % 17].y = w->apMeshY[std::size_t(k)]->valueAt(f);
    }
    const auto twist = aagvec2fGetWarperMeshTwistAdjustment(project);
    for (const CoefficientEdit& edit : arrCoefficientEdits()) {
        const double value = dCoefficient(edit.iTerm, mesh, twist);
        // Relies on the order of the term constants: the edge terms must come up to kiYHP and the
        // squeeze and twist terms after it.
        const bool edge = edit.iTerm <= kiYHP;
        // The user's own spelling of the value survives a restore.
        bool ok = false;
        // Example: "0.50" typed for an edge stays when the mesh gives 0.5, where a rewrite would
        // turn it into "0.5". If the mesh gives 0.3, the difference exceeds the tolerance and the
        // text becomes "0.3". Empty or unreadable text is replaced, and squeeze and twist fields
        // are rewritten each time.
        const double shown = edit.pEdit->text().toDouble(&ok);
        if (!edge || edit.pEdit->text().isEmpty() || !ok || std::fabs(shown - value) > kdWpSameCoefficient)
            setText(edit.pEdit, qstrWpCoefficient(value));
    }
    const float x = fGetWarpSelectedPointX(project, true);
    const float y = fGetWarpSelectedPointY(project, true);
    // A huge x, about half the largest float or more, is taken as no selected point. The test on x
    // decides for y as well, and both fields then show 0.
    const bool selected = x < 1.7014117e38f;
    setText(ui.dedtSelectedPointX, selected ? QString::number(x, 'g', 6) : QStringLiteral("0"));
    setText(ui.dedtSelectedPointY, selected ? QString::number(y, 'g', 6) : QStringLiteral("0"));

    // setChecked does not emit clicked, the signal the option slots are connected to, so no
    // parameter is written here. This option is read at frame 0, the ones below at the current
    // frame.
    ui.chkbxWarpInputClip->setChecked(w->pWarpInputClip->valueAt(0.0f));
    ui.chkbxApplyMatteToSource->setChecked(w->pApplyMatteToSource->valueAt(f));
    ui.chkbxApplyMatteToDestination->setChecked(w->pApplyMatteToDestination->valueAt(f));
    ui.chkbxUseAlphaOfInputClip->setChecked(w->pUseAlphaOfInputClip->valueAt(f));
    ui.chkbxUseAlphaOfWarpClip->setChecked(w->pUseAlphaOfWarpClip->valueAt(f));
    ui.chkbxApplyEdgeLock->setChecked(w->pApplyEdgeLock->valueAt(f));
    ui.chkbxLockUnselectedPoints->setChecked(w->pLockUnselectedPoints->valueAt(f));
}

// ---- Clips and options.

void frmWarperPage::iccboxInputClip_activated(int index)
{
    bCallReported(this, [&] {
        const CW_Instance project = pWpProject();
        CW_WarperParameterSet* w = pGetParameters(project);
        if (!w)
            return;
        // Row 0 is not a clip but the entry that imports one. If the dialog returns false, the
        // parameter keeps its value.
        if (index == 0) {
            if (!bRunNewProjectDialog(0, false))
                return;
            // The engine lock is taken only after the dialog has closed, so it is not held while
            // the user is choosing.
            CW_AutoLock(&g_mtxEngine, "btnImportInputClip_clicked");
            bSetParameterValueCmd<unsigned int>(w->pInputClip, eGetLastClipID(project), project);
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateGUI();
            return;
        }
        // An id of 0 or below is no clip and is dropped, so the input parameter is never emptied
        // from here.
        const int clip = ui.iccboxInputClip->eGetCurrentClipID();
        if (clip > 0)
            bSetParameterValueCmd<unsigned int>(w->pInputClip, CW_CLIP_ID(clip), project);
    });
}

void frmWarperPage::iccboxOutputClip_activated(int)
{
    bCallReported(this, [&] {
        const CW_Instance project = pWpProject();
        // Here 0 is a legal value: a negative id is raised to 0, which the rest of the page reads
        // as no output clip. Choosing an empty row therefore clears the output.
        if (CW_WarperParameterSet* w = pGetParameters(project))
            bSetParameterValueCmd<unsigned int>(
                w->pOutputClip, CW_CLIP_ID(std::max(0, ui.iccboxOutputClip->eGetCurrentClipID())), project);
    });
}

// Common path of the check box slots. The member pointer names the parameter and the set is looked
// up at the click, so the value goes to the layer selected then. Qt toggles a box before it emits
// clicked, so isChecked already gives the new value.
void frmWarperPage::vSetOption(Murn::NumericParameter<bool>* const CW_WarperParameterSet::*member, QCheckBox* box)
{
    bool made = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "SET_LAYER_PARAMETER");
        const CW_Instance project = pWpProject();
        if (CW_WarperParameterSet* w = pGetParameters(project))
            made = bSetParameterValueCmd<bool>(w->*member, box->isChecked(), project);
    });
    if (!g_pMainWindow)
        return;
    // The picture is refreshed after any click, but the whole interface only if the command
    // reported success. With no parameter set, made stays false.
    g_pMainWindow->sltUpdateGL();
    if (made)
        g_pMainWindow->sltUpdateGUI();
}

void frmWarperPage::chkbxWarpInputClip_clicked()
{
    // This option also feeds the enable rules: it frees the source matte box and allows rendering
    // without an insert clip.
    vSetOption(&CW_WarperParameterSet::pWarpInputClip, ui.chkbxWarpInputClip);
}

void frmWarperPage::chkbxApplyMatteToSource_clicked()
{
    vSetOption(&CW_WarperParameterSet::pApplyMatteToSource, ui.chkbxApplyMatteToSource);
}

void frmWarperPage::chkbxApplyMatteToDestination_clicked()
{
    vSetOption(&CW_WarperParameterSet::pApplyMatteToDestination, ui.chkbxApplyMatteToDestination);
}

void frmWarperPage::chkbxUseAlphaOfInputClip_clicked()
{
    vSetOption(&CW_WarperParameterSet::pUseAlphaOfInputClip, ui.chkbxUseAlphaOfInputClip);
}

void frmWarperPage::chkbxUseAlphaOfWarpClip_clicked()
{
    vSetOption(&CW_WarperParameterSet::pUseAlphaOfWarpClip, ui.chkbxUseAlphaOfWarpClip);
}

void frmWarperPage::chkbxApplyEdgeLock_clicked()
{
    // While this is on, vApplyEnableRules keeps the squeeze and twist controls disabled.
    vSetOption(&CW_WarperParameterSet::pApplyEdgeLock, ui.chkbxApplyEdgeLock);
}

void frmWarperPage::chkbxLockUnselectedPoints_clicked()
{
    vSetOption(&CW_WarperParameterSet::pLockUnselectedPoints, ui.chkbxLockUnselectedPoints);
}

// ---- Keys.

void frmWarperPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "keyPressEvent");
        const CW_Instance project = pWpProject();
        // The validity test comes first, so the event query is not made for an invalid project.
        const bool allowed = bIsValidInstance(project) && bIsEventAllowed(project, kiWpEventWarper);
        // Key events arrive accepted. Ignoring this one at the start lets a key nobody handles
        // here travel on to the parent widget.
        e->ignore();
        if (bClickMappedKey(e))
            return;
        QAbstractButton* nudge = nullptr;
        switch (e->key()) {
        case Qt::Key_Up:
            nudge = ui.btnNudgeUp;
            break;
        case Qt::Key_Down:
            nudge = ui.btnNudgeDown;
            break;
        case Qt::Key_Left:
            nudge = ui.btnNudgeLeft;
            break;
        case Qt::Key_Right:
            nudge = ui.btnNudgeRight;
            break;
        default:
            break;
        }
        if (nudge) {
            // The arrows go through the buttons, so the enable rules hold for them too: Qt ignores
            // animateClick on a disabled button. The key is accepted even then and does not reach
            // the parent.
            nudge->animateClick();
            e->accept();
            return;
        }
        CW_WarperParameterSet* w = pGetParameters(project);
        const float f = bIsValidInstance(project) ? float(uiGetFrameNumber(project)) : 0.0f;
        // F2 needs only a parameter set, while F3 and F5 also require the Warper event to be
        // allowed.
        if (e->key() == Qt::Key_F2 && w) {
            vShowClipPlain(w->pInputClip->valueAt(f));
            e->accept();
        } else if (e->key() == Qt::Key_F3 && allowed) {
            // With no insert clip at this frame the view is left alone, but F3 still counts as
            // handled.
            CW_InsertParameterSet* insert = pGetInsertSet(project);
            if (insert && insert->pInsertClip->valueAt(f) != 0)
                vShowClipPlain(insert->pInsertClip->valueAt(f));
            e->accept();
        } else if (e->key() == Qt::Key_F5 && allowed && w) {
            vShowClipPlain(w->pOutputClip->valueAt(f));
            e->accept();
        }
    });
}

void frmWarperPage::sltZoomWindowsActive(CW_Instance project, bool& first, bool& second, bool& third)
{
    // The stored label flags take precedence. Only when all three are false does the tool position
    // decide, overwriting the values just set through the same references.
    first = m_abLabels[0];
    second = m_abLabels[1];
    third = m_abLabels[2];
    if (!first && !second && !third)
        vZoomWindowsFromToolPosition(project, first, second, third);
}
