// The AdjustTrack page: form, key map, widget state, parameter binding and restore, and the
// creation of the first reference points when the page is entered.
#include "frmAdjustTrackPage.h"

#include "TrackingPageServices.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "widgets/MurnSetter.h"

#include <QDebug>
#include <QKeyEvent>
#include <QTabWidget>
#include <algorithm>

namespace {

// Event numbers put to bIsEventAllowed. The first gates both the making of the first points and
// the enabling of the controls, the second the restore during a widget refresh, and the third the
// smoothing button alone.
constexpr int kiAtEventEdit = 58;
constexpr int kiAtEventRestore = 86;
constexpr int kiAtEventSmooth = 143;

} // namespace

frmAdjustTrackPage::frmAdjustTrackPage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    // The widgets must exist before vInitialize, which maps keys to them and connects them. Called
    // from a constructor, vInitialize runs this class's version, whatever a further subclass
    // overrides.
    ui.setupUi(this);
    vInitialize();
}

frmAdjustTrackPage::~frmAdjustTrackPage() = default;

CW_MODULE frmAdjustTrackPage::eGetModule() const
{
    return CW_MODULE_ADJUSTTRACK;
}

bool frmAdjustTrackPage::bSupportsLayerDisplay()
{
    return true;
}

bool frmAdjustTrackPage::bSupportsPreview()
{
    return true;
}

bool frmAdjustTrackPage::bSupportsTrace()
{
    return true;
}

bool frmAdjustTrackPage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmAdjustTrackPage::bUseRenderCurrentFrame()
{
    return true;
}

bool frmAdjustTrackPage::bSupportsMesh()
{
    return false;
}

bool frmAdjustTrackPage::bWillHandleTransformationTools()
{
    return false;
}

bool frmAdjustTrackPage::showInternalKeyframes()
{
    return false;
}

// Builds the page's fixed setup in one pass: keys and slots from a table, then the controls
// outside it, their starting values and the connections that redraw the viewer. It must run once
// only, since a second run would connect each slot again and one click would act twice.
void frmAdjustTrackPage::vInitialize()
{
    struct Row {
        const char* key;
        const char* caption;
        QAbstractButton* button;
        void (frmAdjustTrackPage::*slot)();
    };
    // A key given twice keeps its later row: "j" makes a new point, and the import has none.
    const Row rows[] = {
        {"j", "Import Tracking Data", ui.btnImportTrackingData, &frmAdjustTrackPage::btnImportTrackingData_clicked},
        {"O", "Export Tracking Data", ui.btnExportTrackingData, &frmAdjustTrackPage::btnExportTrackingData_clicked},
        {"j", "New Reference Point Forwards", ui.btnNewReferencePointForwards,
            &frmAdjustTrackPage::btnNewReferencePointForwards_clicked},
        {"l", "New Reference Point Backwards", ui.btnNewReferencePointBackwards,
            &frmAdjustTrackPage::btnNewReferencePointBackwards_clicked},
        {"n", "Next Reference Point", ui.btnNextReferencePoint, &frmAdjustTrackPage::btnNextReferencePoint_clicked},
        {"d", "Delete Reference Point", ui.btnDeleteReferencePoint,
            &frmAdjustTrackPage::btnDeleteReferencePoint_clicked},
        {"R", "Reset Reference Points", ui.btnResetReferencePoints,
            &frmAdjustTrackPage::btnResetReferencePoints_clicked},
        {"m", "Set Master Frame", ui.btnSetMaster, &frmAdjustTrackPage::btnSetMaster_clicked},
        {"M", "Set Master Frame for All Points", ui.btnSetMasterAll, &frmAdjustTrackPage::btnSetMasterAll_clicked},
        {"t", "Nudge Upwards", ui.btnNudgeUp, &frmAdjustTrackPage::btnNudgeUp_clicked},
        {"b", "Nudge Downwards", ui.btnNudgeDown, &frmAdjustTrackPage::btnNudgeDown_clicked},
        {"f", "Nudge Left", ui.btnNudgeLeft, &frmAdjustTrackPage::btnNudgeLeft_clicked},
        {"h", "Nudge Right", ui.btnNudgeRight, &frmAdjustTrackPage::btnNudgeRight_clicked},
        {"g", "AutoNudge", ui.btnOptimizePosition, &frmAdjustTrackPage::btnOptimizePosition_clicked},
        {"P", "View Inactive Traces On/Off", ui.chkbxViewInactiveTraces, nullptr},
        {"u", "View Unselected Traces On/Off", ui.chkbxViewUnselectedTraces, nullptr},
        {"a", "View AutoNudge Window On/Off", ui.chkbxViewAutoNudgeWindow, nullptr},
    };
    for (const Row& row : rows) {
        vMapKey(QString::fromLatin1(row.key), QString::fromLatin1(row.caption), row.button);
        // The three check boxes have no slot: their key only clicks the box, and the redraw is
        // connected further down.
        if (row.slot)
            connect(row.button, &QAbstractButton::clicked, this, row.slot);
    }
    connect(ui.btnUpperLeftReferencePoint, &QAbstractButton::clicked, this,
        &frmAdjustTrackPage::btnUpperLeftReferencePoint_clicked);
    connect(ui.btnUpperRightReferencePoint, &QAbstractButton::clicked, this,
        &frmAdjustTrackPage::btnUpperRightReferencePoint_clicked);
    connect(ui.btnLowerLeftReferencePoint, &QAbstractButton::clicked, this,
        &frmAdjustTrackPage::btnLowerLeftReferencePoint_clicked);
    connect(ui.btnLowerRightReferencePoint, &QAbstractButton::clicked, this,
        &frmAdjustTrackPage::btnLowerRightReferencePoint_clicked);
    connect(ui.btnSmoothSelectedFrames, &QAbstractButton::clicked, this,
        &frmAdjustTrackPage::btnSmoothSelectedFrames_clicked);
    // The activated signal comes from a user's choice only. sltRestoreParameters can therefore set
    // the index without the value being written back to the engine.
    connect(ui.iccboxKeyframeOptions, qOverload<int>(&QComboBox::activated), this,
        &frmAdjustTrackPage::iccboxKeyframeOptions_activated);

    ui.btnUpperLeftReferencePoint->setIcon(qicnGetResourceIconSet(QStringLiteral("UpperLeftCorner.png")));
    ui.btnUpperRightReferencePoint->setIcon(qicnGetResourceIconSet(QStringLiteral("UpperRightCorner.png")));
    ui.btnLowerLeftReferencePoint->setIcon(qicnGetResourceIconSet(QStringLiteral("LowerLeftCorner.png")));
    ui.btnLowerRightReferencePoint->setIcon(qicnGetResourceIconSet(QStringLiteral("LowerRightCorner.png")));

    // The order of the entries carries meaning: index 0 keyframes the whole layer and index 1
    // single points. The activated slot and sltRestoreParameters both rely on it, so entries
    // cannot be reordered here alone.
    ui.iccboxKeyframeOptions->clear();
    ui.iccboxKeyframeOptions->addItem(QStringLiteral("Corner Pin"));
    ui.iccboxKeyframeOptions->addItem(QStringLiteral("Points"));
    ui.iccboxKeyframeOptions->setCurrentIndex(1);

    // Checkable because a checked corner marks the current reference point. sltRestoreParameters
    // clears all four and then checks at most one.
    for (QAbstractButton* corner : {static_cast<QAbstractButton*>(ui.btnUpperLeftReferencePoint),
             static_cast<QAbstractButton*>(ui.btnUpperRightReferencePoint),
             static_cast<QAbstractButton*>(ui.btnLowerLeftReferencePoint),
             static_cast<QAbstractButton*>(ui.btnLowerRightReferencePoint)})
        corner->setCheckable(true);
    for (QCheckBox* box : {ui.chkbxViewInactiveTraces, ui.chkbxViewUnselectedTraces, ui.chkbxViewAutoNudgeWindow})
        box->setChecked(true);

    // The same limits hold for all four fields, 0 to 500. The texts set after the loop are only
    // starting values, which sltRestoreParameters replaces with those of the current point.
    for (CWKLineEditInt* edit : {ui.iedtMaxMotionX, ui.iedtMaxMotionY, ui.iedtSearchRegionX, ui.iedtSearchRegionY}) {
        edit->vSetEmitWhileDragging(true);
        edit->vSetRange(0, 500);
    }
    ui.iedtSearchRegionX->setText(QStringLiteral("15"));
    ui.iedtSearchRegionY->setText(QStringLiteral("15"));

    for (QCheckBox* box : {ui.chkbxViewInactiveTraces, ui.chkbxViewUnselectedTraces, ui.chkbxViewAutoNudgeWindow})
        connect(box, &QAbstractButton::clicked, this, [] {
            if (g_pMainWindow)
                g_pMainWindow->sltUpdateGL();
        });
    // This box is kept out of the loop above because its state is a viewer option shared with
    // another page, so a click must store the option as well as redraw.
    vConnectWarpedOverlayBox(ui.chkbxViewWarpedReference);

    sltSetWidgetsState(0);
    vRegisterKeyMappings();
    std::fill(std::begin(m_abZoomWindows), std::end(m_abZoomWindows), false);
    vConnectRenderButtons();

    // The keyframing choice is the Keyframe Controls' one; the smoothing group stays, for the
    // trace points selected in the viewer.
    ui.grpbxKeyframing->hide();
}

// Makes the first reference points when this page's tab is entered. Nothing is made unless the
// project is valid, editing is allowed and the current layer is visible and has parameters for
// this page.
void frmAdjustTrackPage::sltControlFormChanged(int index)
{
    QTabWidget* tabs = g_pMainWindow ? g_pMainWindow->pGetModuleTabWidget() : nullptr;
    // An index outside the tabs gives a null widget, which differs from this page and so ends here
    // too.
    if (!tabs || tabs->widget(index) != this)
        return;
    // Carries the result out of the guarded work, so that the panels and the viewer are refreshed
    // after that block has ended, and only if points were made.
    bool created = false;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltControlFormChanged");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project) || !bIsEventAllowed(project, kiAtEventEdit) || !bCurrentLayerVisible(project))
            return;
        const CW_AdjustTrackParameterSet* set = pGetAdjustTrackParameters(project, iGetCurrentSelectionID(project));
        if (!set)
            return;
        // Once per layer: points the user deleted are not made again behind their back.
        for (int corner = 0; corner < 4; ++corner)
            if (set->iGetPointCount(corner) > 0)
                return;
        vCreateInitialReferencePoints(project, nullptr);
        created = true;
    });
    if (created && g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}

// Brings the page in line with the project and the given state. The values are restored first,
// then every control is disabled, and only state 2 with a valid project goes on to enable some.
// Each early return after the disabling therefore leaves the page inactive, so a new control has
// to be added to a disabling list as well as to an enabling one.
void frmAdjustTrackPage::sltSetWidgetsState(CWKGUI_STATE state)
{
    // A page whose tab is not the current one must not touch the viewer mode, which belongs to the
    // whole window.
    if (qstrGetCurrentTabText() != QLatin1String("AdjustTrack"))
        return;
    bCallReported(this, [&] {
        if (g_pMainWindow)
            g_pMainWindow->vSetViewerMode(0);
        CW_AutoLock(&g_mtxEngine, "sltSetWidgetState");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        const bool valid = bIsValidInstance(project);
        // Done whatever the state is, so that the fields show the current point's values even
        // while they are disabled.
        if (valid && bIsEventAllowed(project, kiAtEventRestore))
            sltRestoreParameters(project);

        // Ordered by the engine's corner number: 0 lower left, 1 lower right, 2 upper left, 3
        // upper right. The point counts below are read with the same index, and
        // sltRestoreParameters uses the same order.
        QAbstractButton* const corners[4] = {ui.btnLowerLeftReferencePoint, ui.btnLowerRightReferencePoint,
            ui.btnUpperLeftReferencePoint, ui.btnUpperRightReferencePoint};
        // The controls that act on the current point. They are switched as a group and are of use
        // only when that point has parameters.
        const std::initializer_list<QWidget*> pointControls {ui.btnSetMaster, ui.btnNewReferencePointBackwards,
            ui.btnNewReferencePointForwards, ui.btnDeleteReferencePoint, ui.btnNudgeUp, ui.btnNudgeDown,
            ui.btnNudgeLeft, ui.btnNudgeRight, ui.btnOptimizePosition, ui.iedtMaxMotionX, ui.iedtMaxMotionY,
            ui.iedtSearchRegionX, ui.iedtSearchRegionY};
        for (QWidget* widget : std::initializer_list<QWidget*> {ui.btnImportTrackingData, ui.btnExportTrackingData,
                 ui.btnNextReferencePoint, ui.btnResetReferencePoints, ui.btnSetMasterAll, ui.chkbxViewInactiveTraces,
                 ui.chkbxViewUnselectedTraces, ui.chkbxViewAutoNudgeWindow, ui.chkbxViewWarpedReference,
                 ui.iccboxKeyframeOptions, ui.btnSmoothSelectedFrames})
            widget->setEnabled(false);
        vShowWarpedOverlayOption(ui.chkbxViewWarpedReference);
        for (QWidget* widget : pointControls)
            widget->setEnabled(false);
        for (QAbstractButton* corner : corners)
            corner->setEnabled(false);
        vDisableRenderControls();
        // Hidden on each refresh, so enabling the button further down does not bring it into view.
        ui.btnImportTrackingData->hide();

        if (state > 4)
            qDebug() << "Unhandled enum value";
        // In these two states the fields let go of the point's parameters. State 2 instead
        // replaces the updaters or releases them, depending on whether a current point is found.
        if (state == 0 || state == 1)
            vReleaseUpdaters();
        if (state != 2 || !valid)
            return;

        CW_AutoLock(&g_mtxEngine, "iedtAdjustTrack_changed");
        const CW_AdjustTrackParameterSet* set = pGetAdjustTrackParameters(project, iGetCurrentSelectionID(project));
        const int current = getCurrentReferencePointID(project);
        const int offset = getCurrentReferencePointOffsetID(project);
        // Both numbers must be zero or more, since a negative one means that no point is current.
        // The null result then decides two things below: the updaters are released and the point
        // controls stay disabled.
        const CW_ReferencePointParameters* parameters
            = set && current >= 0 && offset >= 0 ? set->pGetPointParameters(current, offset) : nullptr;
        if (parameters) {
            // Made anew at each refresh, because the current point may have changed since the last
            // one and the old updaters would still refer to the previous point.
            m_pSearchRegionXUpdater
                = makeMurnUpdater<unsigned int>(ui.iedtSearchRegionX, parameters->pSearchRegionX, false);
            m_pSearchRegionYUpdater
                = makeMurnUpdater<unsigned int>(ui.iedtSearchRegionY, parameters->pSearchRegionY, false);
            m_pMaxMotionXUpdater = makeMurnUpdater<unsigned int>(ui.iedtMaxMotionX, parameters->pMaxMotionX, false);
            m_pMaxMotionYUpdater = makeMurnUpdater<unsigned int>(ui.iedtMaxMotionY, parameters->pMaxMotionY, false);
        } else {
            // The edits must not write into a point that is gone.
            vReleaseUpdaters();
        }

        if (!set || !bIsEventAllowed(project, kiAtEventEdit) || !bCurrentLayerVisible(project))
            return;
        // A corner button is enabled only if its corner holds a point. With counts 1, 0, 0, 0 only
        // the lower-left button is, and anyPoints then allows stepping to the next point and
        // setting the master for all.
        bool anyPoints = false;
        for (int corner = 0; corner < 4; ++corner) {
            const bool has = set->iGetPointCount(corner) > 0;
            corners[corner]->setEnabled(has);
            anyPoints = anyPoints || has;
        }
        ui.btnImportTrackingData->setEnabled(true);
        ui.btnExportTrackingData->setEnabled(true);
        ui.btnNextReferencePoint->setEnabled(anyPoints);
        for (QWidget* box : std::initializer_list<QWidget*> {ui.chkbxViewInactiveTraces, ui.chkbxViewUnselectedTraces,
                 ui.chkbxViewAutoNudgeWindow, ui.chkbxViewWarpedReference})
            box->setEnabled(true);
        ui.iccboxKeyframeOptions->setEnabled(true);
        // Smoothing needs its own permission on top of the editing one checked above.
        ui.btnSmoothSelectedFrames->setEnabled(bIsEventAllowed(project, kiAtEventSmooth));
        // Missing points are made only by entering the page or by Reset, never by a refresh:
        // a refresh that made them would undo the user's Undo and Delete.
        for (QWidget* widget : pointControls)
            widget->setEnabled(parameters != nullptr);
        ui.btnSetMasterAll->setEnabled(anyPoints);
        // Enabled without regard to anyPoints, because a reset is also the way to get points back
        // on a layer that has none.
        ui.btnResetReferencePoints->setEnabled(true);
        vInitialiseReferencePointsAndLayer(project, false);
    });
}

// Drops the page's hold on all four updaters. Resetting an empty pointer does nothing, so calls
// may be repeated.
void frmAdjustTrackPage::vReleaseUpdaters()
{
    for (std::shared_ptr<MurnUpdater>* updater :
        {&m_pSearchRegionXUpdater, &m_pSearchRegionYUpdater, &m_pMaxMotionXUpdater, &m_pMaxMotionYUpdater})
        updater->reset();
}

// The fields are tied to the project in two ways, by the updaters and by the parameter set on each
// edit. Both must go, or a field would go on referring to a parameter of the released project.
void frmAdjustTrackPage::vReleaseProject()
{
    vReleaseUpdaters();
    sltUnbindParameters();
}

// Empty because the fields write through their updaters and bindings as they are edited, which
// leaves nothing to collect here.
void frmAdjustTrackPage::sltStoreParameters()
{
}

void frmAdjustTrackPage::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

// Ties the four fields to the current point's parameters. Layer 0, a layer without parameters for
// this page or a corner outside 0 to 3 gives null for all four, which also removes an earlier
// point's parameters.
void frmAdjustTrackPage::vBindParameters(CW_Instance project, int layer)
{
    const CW_AdjustTrackParameterSet* set = layer != 0 ? pGetAdjustTrackParameters(project, layer) : nullptr;
    const int corner = set ? getCurrentReferencePointID(project) : -1;
    const int offset = set ? getCurrentReferencePointOffsetID(project) : -1;
    const CW_ReferencePointParameters* p
        = set && corner >= 0 && corner < 4 && offset < set->iGetPointCount(corner) ? set->pGetPointParameters(corner, offset)
                                                                                  : nullptr;
    ui.iedtMaxMotionX->vSetParameter(p ? p->pMaxMotionX : nullptr);
    ui.iedtMaxMotionY->vSetParameter(p ? p->pMaxMotionY : nullptr);
    ui.iedtSearchRegionX->vSetParameter(p ? p->pSearchRegionX : nullptr);
    ui.iedtSearchRegionY->vSetParameter(p ? p->pSearchRegionY : nullptr);
}

// Must cover the same four edits as vBindParameters, or one would keep its parameter after the
// others are unbound.
void frmAdjustTrackPage::sltUnbindParameters()
{
    for (CWKLineEditInt* edit : {ui.iedtMaxMotionX, ui.iedtMaxMotionY, ui.iedtSearchRegionX, ui.iedtSearchRegionY})
        edit->vSetParameter(nullptr);
}

void frmAdjustTrackPage::sltRestoreParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const int layer = iGetCurrentSelectionID(project);
    // Bound before the test for the layer's parameters, so that changing to a layer without them
    // unbinds the fields instead of leaving them on the previous layer's point.
    vBindParameters(project, layer);
    if (!pGetAdjustTrackParameters(project, layer))
        return;
    // All are cleared first, so no corner stays marked when there is no current point.
    for (QAbstractButton* corner : {static_cast<QAbstractButton*>(ui.btnLowerLeftReferencePoint),
             static_cast<QAbstractButton*>(ui.btnLowerRightReferencePoint),
             static_cast<QAbstractButton*>(ui.btnUpperLeftReferencePoint),
             static_cast<QAbstractButton*>(ui.btnUpperRightReferencePoint)})
        corner->setChecked(false);
    const int corner = getCurrentReferencePointID(project);
    const int offset = getCurrentReferencePointOffsetID(project);
    unsigned int maxX = 0;
    unsigned int maxY = 0;
    unsigned int searchX = 0;
    unsigned int searchY = 0;
    // The four numbers are filled in by the last call of the condition, which runs only for a
    // point that is current. If it fails, the fields keep their texts and no corner is checked.
    if (corner >= 0 && offset >= 0 && getReferencePointSearchArea(project, corner, offset, maxX, maxY, searchX, searchY)) {
        ui.iedtMaxMotionX->setText(QString::number(maxX));
        ui.iedtMaxMotionY->setText(QString::number(maxY));
        ui.iedtSearchRegionX->setText(QString::number(searchX));
        ui.iedtSearchRegionY->setText(QString::number(searchY));
        QAbstractButton* const buttons[4] = {ui.btnLowerLeftReferencePoint, ui.btnLowerRightReferencePoint,
            ui.btnUpperLeftReferencePoint, ui.btnUpperRightReferencePoint};
        // Corner 2, for example, marks the upper-left button.
        buttons[corner]->setChecked(true);
    }
    ui.iccboxKeyframeOptions->setCurrentIndex(unifiedReferencePointKeyframing(project) ? 0 : 1);
}

// Index 0 turns keyframing of the whole layer on and index 1 turns it off. Any other index is
// ignored, so it cannot be taken for "Points".
void frmAdjustTrackPage::iccboxKeyframeOptions_activated(int index)
{
    if (index != 0 && index != 1)
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "frmAdjustTrackPage::sltUpdateGUI");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        m_bKeyframeWholeLayer = index == 0;
        // Without a project the choice is kept for the page only.
        if (bIsValidInstance(project))
            setUnifiedReferencePointKeyframing(project, m_bKeyframeWholeLayer);
    });
}

// Answers for the first two windows only. The third flag is left as the caller set it.
void frmAdjustTrackPage::sltZoomWindowsActive(CW_Instance, bool& first, bool& second, bool&)
{
    first = m_abZoomWindows[0];
    second = m_abZoomWindows[1];
}

// Both the corner and the offset within it must be zero or more. The deletion by key asks this
// first, so that the key does nothing when no point is current.
bool frmAdjustTrackPage::bHasCurrentPoint()
{
    CW_AutoLock(&g_mtxEngine, "btnDeleteReferencePoint_clicked");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    return bIsValidInstance(project) && getCurrentReferencePointID(project) >= 0
        && getCurrentReferencePointOffsetID(project) >= 0;
}

void frmAdjustTrackPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] {
        // Mapped keys come first, so a mapping for one of the keys below would take precedence
        // over its handling here.
        if (bClickMappedKey(e))
            return;
        if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
            // The test takes the lock within its own call, which has returned before the deletion
            // slot starts.
            if (bHasCurrentPoint()) {
                btnDeleteReferencePoint_clicked();
                e->accept();
            }
            return;
        }
        if (e->key() == Qt::Key_F2) {
            vShowFirstClipPlain();
            e->accept();
        }
    });
}

void frmAdjustTrackPage::btnImportTrackingData_clicked()
{
    // The page is passed along as the parent of the file dialog and for the reporting of a
    // failure.
    vImportTrackingDataFromPage(this);
}

void frmAdjustTrackPage::btnExportTrackingData_clicked()
{
    // The export is the main window's own save action, so button and menu share one path. Without
    // a main window the click does nothing.
    if (g_pMainWindow)
        g_pMainWindow->actSaveTrackingData_activated();
}
