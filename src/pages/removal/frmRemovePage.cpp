#include "frmRemovePage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"

#include <QKeyEvent>

frmRemovePage::frmRemovePage(QWidget* parent, Qt::WindowFlags flags)
    : CWKControlForm(parent, flags)
{
    ui.setupUi(this);
    vInitialize();
}

CW_MODULE frmRemovePage::eGetModule() const
{
    return CW_MODULE_REMOVE;
}

bool frmRemovePage::bSupportsLayerDisplay()
{
    return true;
}

void frmRemovePage::vInitialize()
{
}

void frmRemovePage::sltSetWidgetsState(CWKGUI_STATE)
{
}

void frmRemovePage::sltRestoreParameters(CW_Instance)
{
}

void frmRemovePage::vSharedMousePress(
    QWidget* page, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool* menuItems)
{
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

void frmRemovePage::mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&)
{
}

void frmRemovePage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    vSharedMouseRelease(this, x, y, flags);
}

void frmRemovePage::keyPressEvent(QKeyEvent* e)
{
    // Keys the page does not use go to the main window, not to the dialog's Escape handling.
    e->ignore();
}

void frmRemovePage::sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&)
{
}
