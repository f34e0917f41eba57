/*
 * Turns clicks on a panel of buttons and signals from a layer table into changes on the current
 * project, and sets those controls from the project's state. Going in, a slot passes the engine
 * checkpoint, runs its engine call inside bCallReported, then asks for a redraw and a refresh.
 * Coming back, vUpdateLockIcons looks at the project, the worker and the current page, lets
 * sltRestoreParameters decide the buttons that depend on the selected layer, and fills or clears
 * the table. The two share m_pPendingEnables, set just while vUpdateLockIcons runs, so button
 * states gather there and take effect when it ends.
 */
#include "frmLayerControls.h"

#include <QScopeGuard>
#include <map>

#include "CWKLayerTable.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "widgets/CWKControlForm.h"
#include "widgets/MurnSetter.h"

#include "Vosk.h"

namespace {

// Looked up at each use and not kept in the panel, so an action works on the project that is
// current when it runs. The result may be invalid, hence the bIsValidInstance tests in the callers
// that read parameters.
CW_Instance pLcProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

} // namespace

frmLayerControls::frmLayerControls(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setupUi(this);
    setObjectName(QStringLiteral("frmLayerControls"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    btnDuplicateLayer->setIcon(qicnGetResourceIconSet(QStringLiteral("DuplicateLayer.png")));
    btnDeleteLayer->setIcon(qicnGetResourceIconSet(QStringLiteral("DeleteLayer.png")));
    btnDeleteContour->setIcon(qicnGetResourceIconSet(QStringLiteral("DeleteSpline.png")));
    // The icon shows what the next click will do, not the present state: a checked button, meaning
    // all locked, carries the unlock picture.
    btnLockAllLayers->setIcon(qicnGetResourceIconSet(
        btnLockAllLayers->isChecked() ? QStringLiteral("UnlockAll.png") : QStringLiteral("LockAll.png")));
    btnLockUnselectedLayers->setIcon(
        qicnGetResourceIconSet(btnLockUnselectedLayers->isChecked() ? QStringLiteral("UnlockUnselected.png")
                                                                    : QStringLiteral("LockUnselected.png")));
    // These two stay hidden but still take part: they remain connected, the refresh sets their
    // text and state, and sltStoreParameters reads the checked state of btnLockLayer.
    btnLockLayer->hide();
    btnDisableLayer->hide();

    CWKLayerTable* t = tblLayers;
    connect(t, &CWKLayerTable::layerSelectedForEdit, this, &frmLayerControls::tblLayers_layerSelectedForEdit);
    connect(t, &CWKLayerTable::layerSelectedForRender, this, &frmLayerControls::tblLayers_layerSelectedForRender);
    connect(t, &CWKLayerTable::layerNameChanged, this, &frmLayerControls::tblLayers_layerNameChanged);
    connect(t, &CWKLayerTable::layerDepthOrderingChanged, this, &frmLayerControls::tblLayers_layerDepthOrderingChanged);
    connect(t, &CWKLayerTable::deleteLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_deleteLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::duplicateLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_duplicateLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::alignSurfaceOfLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_alignSurfaceOfLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::lockLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_lockLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::hideLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_hideLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::switchOnOffLayerCurrentlySelectedForEdit, this,
        &frmLayerControls::tblLayers_switchOnOffLayerCurrentlySelectedForEdit);
    connect(t, &CWKLayerTable::updateGUI, this, &frmLayerControls::tblLayers_updateGUI);
    connect(t, &CWKLayerTable::updateMainGUI, this, &frmLayerControls::tblLayers_updateMainGUI);
    connect(btnDeleteLayer, &QPushButton::clicked, this, &frmLayerControls::btnDeleteLayer_clicked);
    connect(btnLockLayer, &QPushButton::clicked, this, &frmLayerControls::btnLockLayer_clicked);
    connect(btnLockAllLayers, &QPushButton::clicked, this, &frmLayerControls::btnLockAllLayers_clicked);
    connect(btnLockUnselectedLayers, &QPushButton::clicked, this, &frmLayerControls::btnLockUnselectedLayers_clicked);
    connect(btnDuplicateLayer, &QPushButton::clicked, this, &frmLayerControls::btnDuplicateLayer_clicked);
    connect(btnAlignSurface, &QPushButton::clicked, this, &frmLayerControls::btnAlignSurface_clicked);
    connect(btnDeleteContour, &QPushButton::clicked, this, &frmLayerControls::btnDeleteContour_clicked);
    connect(btnDisableLayer, &QPushButton::clicked, this, &frmLayerControls::btnDisableLayer_clicked);
}

void frmLayerControls::vRedraw()
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGL();
}

void frmLayerControls::vRefresh()
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmLayerControls::vPanelRefresh()
{
    bCallReported(this, [this] { vUpdateLockIcons(pLcProject()); });
}

void frmLayerControls::vUpdateLayerTable(CW_Instance project)
{
    tblLayers->vUpdate(project);
}

// Outside vUpdateLockIcons there is no list, so a direct call to sltRestoreParameters changes the
// buttons at once.
void frmLayerControls::vEnable(QWidget* widget, bool enabled)
{
    if (m_pPendingEnables)
        m_pPendingEnables->emplace_back(widget, enabled);
    else
        widget->setEnabled(enabled);
}

// The name of the last icon set is kept as a property on the button, so a refresh that changes
// nothing loads no icon. The constructor sets its icons without that property, so the first
// refresh sets them once more.
void frmLayerControls::vSetIconOnce(QPushButton* button, const QString& resource)
{
    static const char* const kpszIcon = "plintraIcon";
    if (button->property(kpszIcon).toString() == resource)
        return;
    button->setIcon(qicnGetResourceIconSet(resource));
    button->setProperty(kpszIcon, resource);
}

// Starts from everything off and switches on what the project allows. The order matters because a
// later entry for a button overrides an earlier one.
void frmLayerControls::vUpdateLockIcons(CW_Instance project)
{
    if (!isVisible() && parentWidget() && parentWidget()->isVisible())
        show();
    std::vector<std::pair<QWidget*, bool>> pending;
    m_pPendingEnables = &pending;
    // Declared after the list, so it runs before the list is destroyed, on an exception too. It
    // clears m_pPendingEnables first, or the member would be left pointing at a dead local. If
    // btnDeleteLayer was queued as false and then true, it gets a single setEnabled(true).
    const auto apply = qScopeGuard([this, &pending] {
        m_pPendingEnables = nullptr;
        // The last word on each button holds.
        std::map<QWidget*, bool> last;
        for (const auto& [widget, enabled] : pending)
            last[widget] = enabled;
        for (const auto& [widget, enabled] : last)
            widget->setEnabled(enabled);
    });
    CWKControlForm* page = pGetCurrentControlForm();
    const bool valid = bIsValidInstance(project);
    const bool layersShown = valid && page && page->bSupportsLayerDisplay();
    // The buttons need an idle worker, but the table below depends on layersShown alone, so it
    // keeps its rows while a threaded process runs.
    const bool live = layersShown && !bIsExecutingThreaded();
    if (live) {
        // Without a selected layer nothing switches these on again. btnDeleteContour relies on
        // this too, as sltRestoreParameters never switches it off.
        for (QPushButton* button :
            {btnDeleteLayer, btnLockLayer, btnDuplicateLayer, btnAlignSurface, btnDeleteContour, btnDisableLayer})
            vEnable(button, false);
        // Locking all layers needs no selection, so these two are decided here.
        // sltRestoreParameters comes later and can still switch them off.
        const bool lockAllowed = bIsEventAllowed(project, 55);
        vEnable(btnLockAllLayers, lockAllowed);
        vEnable(btnLockUnselectedLayers, lockAllowed);
        if (iGetCurrentSelectionID(project) > 0)
            sltRestoreParameters(project);
        // Any answer other than 1 counts as not all locked, so a mixed set offers locking.
        // setChecked does not emit clicked, so updating the button here does not run its slot.
        const bool allLocked = allLayersLocked(project, false, false) == 1;
        btnLockAllLayers->setChecked(allLocked);
        vSetIconOnce(btnLockAllLayers, allLocked ? QStringLiteral("UnlockAll.png") : QStringLiteral("LockAll.png"));
        const bool unselectedLocked = allLayersLocked(project, true, false) == 1;
        btnLockUnselectedLayers->setChecked(unselectedLocked);
        vSetIconOnce(btnLockUnselectedLayers,
            unselectedLocked ? QStringLiteral("UnlockUnselected.png") : QStringLiteral("LockUnselected.png"));
    } else {
        for (QPushButton* button : {btnDeleteLayer, btnLockLayer, btnDuplicateLayer, btnAlignSurface, btnDeleteContour,
                 btnDisableLayer, btnLockAllLayers, btnLockUnselectedLayers})
            vEnable(button, false);
    }
    // An empty caption leaves the table's present word alone, and renderNameChanged goes out only
    // when the word really changes, not at every refresh.
    const QString word = page ? page->qstrGetRenderCaption() : QString();
    if (!word.isEmpty() && word != tblLayers->qstrGetRenderWord()) {
        tblLayers->vSetRenderWord(word);
        emit tblLayers->renderNameChanged(word);
    }
    if (layersShown)
        tblLayers->vUpdate(project);
    else
        tblLayers->vClear();
}

// Sets the single-layer buttons from the selected layer's switches at the current frame. The
// switches are numeric parameters read by frame, so the same layer can give another answer at
// another frame.
void frmLayerControls::sltRestoreParameters(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    CW_LayerParameterSet* parameters
        = pGetLayerParameterSet<CW_LayerParameterSet>(project, iGetCurrentSelectionID(project));
    const int tool = eGetCurrentToolType(project);
    // Delete, duplicate, align and delete contour are not touched on this path: during a refresh
    // vUpdateLockIcons has already queued them as off.
    if (!parameters || tool == 2 || tool == 3) {
        for (QPushButton* button : {btnLockLayer, btnLockAllLayers, btnLockUnselectedLayers, btnDisableLayer})
            vEnable(button, false);
        return;
    }
    const float frame = float(uiGetFrameNumber(project));
    const bool locked = pGetLayerLocked(parameters)->valueAt(frame);
    const bool on = pGetLayerSwitchedOn(parameters)->valueAt(frame);
    btnLockLayer->setChecked(locked);
    btnLockLayer->setText(locked ? tr("Unlock") : tr("Lock"));
    btnDisableLayer->setText(on ? tr("Switch Off") : tr("Switch On"));
    vEnable(btnDeleteLayer, true);
    vEnable(btnDuplicateLayer, true);
    vEnable(btnDisableLayer, true);
    // A layer that is switched off can still be deleted, duplicated or switched on again, but not
    // aligned or locked from these buttons.
    vEnable(btnAlignSurface, on);
    vEnable(btnLockLayer, on);
    if (bIsEventAllowed(project, 43))
        vEnable(btnDeleteContour, true);
}

// Writes the button's checked state as it stands, ignoring the layer's present value, unlike
// vToggleSwitch. Without a valid project or layer nothing is written and no refresh is asked for.
void frmLayerControls::sltStoreParameters()
{
    const bool locked = btnLockLayer->isChecked();
    if (bWriteSwitch(
            "sltStoreParameters", &pGetLayerLocked, [locked](bool) { return locked; }, -1.0f)) {
        vRefresh();
        vRedraw();
    }
}

void frmLayerControls::sltStoreGlobalParameters()
{
    sltStoreParameters();
}

// The getter picks which switch is written, and value turns its present state at the current frame
// into the new one, so storing and toggling share this path.
bool frmLayerControls::bWriteSwitch(
    const char* tag, SwitchGetter getter, const std::function<bool(bool)>& value, float frameStep)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bool written = false;
    bCallReported(this, [&] {
        const CW_Instance project = pLcProject();
        if (!bIsValidInstance(project))
            return;
        CW_LayerParameterSet* parameters
            = pGetLayerParameterSet<CW_LayerParameterSet>(project, iGetCurrentSelectionID(project));
        if (!parameters)
            return;
        Murn::NumericParameter<bool>* parameter = getter(parameters);
        const bool current = parameter->valueAt(float(uiGetFrameNumber(project)));
        Vosk::CompositeCommand command;
        bSetParameterValueNow<bool>(parameter, value(current), project, &command);
        bMakeParameterChange(project, command, nullptr, frameStep, true);
        // Set last, so an early return or a failure in the steps above leaves it false. It does
        // not tell whether the value differed from before.
        written = true;
    });
    return written;
}

// Works from the project's value and not from a button's state: a layer locked at the current
// frame becomes unlocked whatever btnLockLayer shows. The result is dropped, so callers refresh
// even when there was no layer.
void frmLayerControls::vToggleSwitch(SwitchGetter getter)
{
    bWriteSwitch(
        "SET_LAYER_PARAMETER", getter, [](bool current) { return !current; }, 1.0f);
}

// The work reports nothing back, so the redraw and refresh are asked for whether or not it changed
// the project.
void frmLayerControls::vRunThenRedraw(const char* tag, const std::function<void(CW_Instance)>& work)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bCallReported(this, [&work] { work(pLcProject()); });
    vRedraw();
    vRefresh();
}

void frmLayerControls::btnDuplicateLayer_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnDuplicateLayer_clicked");
    bool cloned = false;
    // cloned stays false unless the engine call returns true, and then neither the viewer nor the
    // panels are asked to update.
    bCallReported(this, [&cloned] { cloned = bCloneCurrentSelection(pLcProject()); });
    if (cloned) {
        vRedraw();
        vRefresh();
    }
}

void frmLayerControls::btnDeleteLayer_clicked()
{
    vRunThenRedraw("btnDeleteLayer_clicked", &deleteCurrentLayerInAllFrames);
}

void frmLayerControls::btnDeleteContour_clicked()
{
    vRunThenRedraw("btnDeleteContour_clicked", &deleteCurrentSplineInAllFrames);
}

void frmLayerControls::btnAlignSurface_clicked()
{
    vRunThenRedraw("btnAlignSurface_clicked", &vPushSurfaceToImageCorners);
}

// Unlocks only when all the layers concerned are locked already, otherwise locks them: with 3 of 5
// locked, the first click locks all 5 and the second unlocks them. The engine is asked, because a
// click has already flipped a checkable button's own state; the next panel refresh brings the
// button back in line.
void frmLayerControls::vToggleLockAll(const char* tag, bool unselectedOnly)
{
    CW_AutoLock(&g_mtxEngine, tag);
    bCallReported(this, [unselectedOnly] {
        const CW_Instance project = pLcProject();
        lockAllLayers(project, unselectedOnly, allLayersLocked(project, unselectedOnly, false) != 1, false);
    });
    vRefresh();
    vRedraw();
}

void frmLayerControls::btnLockAllLayers_clicked()
{
    vToggleLockAll("btnLockAllLayers_clicked", false);
}

void frmLayerControls::btnLockUnselectedLayers_clicked()
{
    vToggleLockAll("btnLockUnselectedLayers_clicked", true);
}

void frmLayerControls::btnLockLayer_clicked()
{
    vToggleSwitch(&pGetLayerLocked);
    vRedraw();
    vRefresh();
}

void frmLayerControls::btnDisableLayer_clicked()
{
    vToggleSwitch(&pGetLayerSwitchedOn);
    vRedraw();
    vRefresh();
}

void frmLayerControls::tblLayers_layerSelectedForEdit(int layer, bool selected)
{
    // Deselecting a row selects layer 0, which the refresh treats as no selection, since it
    // restores parameters only for an ID above 0.
    vRunThenRedraw("frmLayerControls::tblLayers_layerSelectedForEdit",
        [=](CW_Instance project) { bSetCurrentSelection(project, selected ? layer : 0, true); });
}

void frmLayerControls::tblLayers_layerSelectedForRender(int layer, bool render)
{
    CW_AutoLock(&g_mtxEngine, "frmLayerControls::tblLayers_layerSelectedForRender");
    CWKControlForm* page = pGetCurrentControlForm();
    if (!page)
        return;
    // The render choice is stored for the module of the page now shown, so without a page there is
    // nothing to write it to.
    const CW_MODULE module = page->eGetModule();
    bCallReported(this, [=] { vSetRenderLayer(pLcProject(), module, layer, render, nullptr); });
    vRedraw();
    vRefresh();
}

void frmLayerControls::tblLayers_layerNameChanged(int layer, QString name)
{
    CW_AutoLock(&g_mtxEngine, "frmLayerControls::tblLayers_layerNameChanged");
    bCallReported(this, [&] {
        const CW_Instance project = pLcProject();
        if (bIsValidInstance(project))
            vSetSelectionName(project, name, layer);
    });
    vRedraw();
    vRefresh();
    // The curve editor may not exist. When it does, it is told after the main window's refresh,
    // whether or not the name was set.
    if (g_pCurveEditor)
        g_pCurveEditor->vForward4();
}

// Writes nothing to the project itself; it only brings the panel, the viewer and the main window
// up to date with the new order.
void frmLayerControls::tblLayers_layerDepthOrderingChanged()
{
    CW_AutoLock(&g_mtxEngine, "frmLayerControls::tblLayers_layerDepthOrderingChanged");
    vPanelRefresh();
    vRedraw();
    vRefresh();
}

// The table's menu does what the buttons do, then refreshes the panel.

void frmLayerControls::tblLayers_deleteLayerCurrentlySelectedForEdit()
{
    btnDeleteLayer_clicked();
    vPanelRefresh();
}

void frmLayerControls::tblLayers_duplicateLayerCurrentlySelectedForEdit()
{
    btnDuplicateLayer_clicked();
    vPanelRefresh();
}

void frmLayerControls::tblLayers_alignSurfaceOfLayerCurrentlySelectedForEdit()
{
    btnAlignSurface_clicked();
    vPanelRefresh();
}

// Toggles directly and not through btnLockLayer_clicked, so this slot asks for a refresh of this
// panel alone, not of the main window.
void frmLayerControls::tblLayers_lockLayerCurrentlySelectedForEdit()
{
    vToggleSwitch(&pGetLayerLocked);
    vPanelRefresh();
}

// Hiding has no button among those connected here; the table's signal is the way in.
void frmLayerControls::tblLayers_hideLayerCurrentlySelectedForEdit()
{
    vToggleSwitch(&pGetLayerHidden);
    vPanelRefresh();
}

void frmLayerControls::tblLayers_switchOnOffLayerCurrentlySelectedForEdit()
{
    vToggleSwitch(&pGetLayerSwitchedOn);
    vPanelRefresh();
}

void frmLayerControls::tblLayers_updateGUI()
{
    CW_AutoLock(&g_mtxEngine, "frmLayerControls::tblLayers_layerDepthOrderingChanged");
    vPanelRefresh();
}

void frmLayerControls::tblLayers_updateMainGUI()
{
    vRedraw();
    vRefresh();
}
