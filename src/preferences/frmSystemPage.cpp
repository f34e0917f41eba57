/*
 * Fills and enables the cache controls by a numeric GUI state and hands viewer mouse input on with
 * a fixed set of switches. The constructor builds the widgets and runs vInitialize, which wires
 * the display-cache box and applies state 0; later states come in through sltSetWidgetsState,
 * which acts only while the System tab is current. The values it shows are read from
 * frmPreferences, and the store and restore slots keep nothing.
 */
#include "frmSystemPage.h"

#include "app/OutputFolders.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "platform/DefaultFolders.h"
#include "preferences/frmPreferences.h"
#include "velmor.h"
#include "velmor/viewer.h"
#include "widgets/CWKLineEditInt.h"
#include "widgets/CWKSlider.h"
#include "app/MessageBoxes.h"

#include <QDebug>
#include <QKeyEvent>
#include <QSettings>

frmSystemPage::frmSystemPage(QWidget* parent, Qt::WindowFlags flags) : CWKControlForm(parent, flags)
{
    // The widgets must exist before vInitialize connects them. Called from a constructor, the
    // virtual vInitialize runs this class's version even while a derived object is being built.
    setupUi(this);
    vInitialize();
}

CW_MODULE frmSystemPage::eGetModule() const
{
    return CW_MODULE_SYSTEM;
}

void frmSystemPage::vInitialize()
{
    // toggled fires only when the box changes, so these connections do not set the starting state;
    // the call with state 0 below does that.
    connect(chkbxSystemUseDisplayCache, &QCheckBox::toggled, iedtSystemMaxDisplayCacheSize, &QWidget::setEnabled);
    connect(chkbxSystemUseDisplayCache, &QCheckBox::toggled, edtSystemDisplayCachePercentageUsed,
            &QWidget::setEnabled);
    sltSetWidgetsState(0);
    // The whole range of the frame-memory setting, in MB.
    iedtSystemMaxDisplayCacheSize->vSetRange(0, 16384);
    vRegisterKeyMappings();
    vConnectRenderButtons();
}

void frmSystemPage::sltSetWidgetsState(CWKGUI_STATE eState)
{
    // The match is on the tab's text, so renaming the tab would turn this slot into a no-op.
    // Returning before vSetViewerMode keeps the page from changing the viewer mode while another
    // tab is current.
    if (qstrGetCurrentTabText() != QLatin1String("System"))
        return;
    if (g_pMainWindow)
        g_pMainWindow->vSetViewerMode(0);
    QWidget* const controls[] = {edtSystemDiskSpaceAvailable,    edtSystemPercentageDiskSpaceUsed,
                                 edtSystemFileCacheFolder,       btnSystemSpecifyFileCacheFolder,
                                 chkbxSystemCacheOriginalClip,   chkbxSystemUseDisplayCache,
                                 iedtSystemMaxDisplayCacheSize, edtSystemDisplayCachePercentageUsed};
    // Everything is switched off first, so a state below only names what it turns on, and an
    // unhandled state such as 5 leaves all eight controls disabled.
    for (QWidget* control : controls)
        control->setEnabled(false);

    switch (eState) {
    case 0:
    case 1: {
        // The same default folder as the preferences and the memory manager use.
        const QString folder = frmPreferences::qstrGetFileCacheFolder();
        edtSystemFileCacheFolder->setText(folder);
        chkbxSystemCacheOriginalClip->setChecked(frmPreferences::bGetCacheOriginalClip());
        chkbxSystemUseDisplayCache->setChecked(frmPreferences::bGetUseDisplayCache());
        edtSystemDiskSpaceAvailable->setText(qstrGetFreeDiskSpaceMB(folder));
        // If setChecked above changes the box to checked, its toggled signal enables both of these
        // fields. Switching them off again must therefore come after it; states 0 and 1 leave the
        // whole list disabled.
        iedtSystemMaxDisplayCacheSize->setEnabled(false);
        edtSystemDisplayCachePercentageUsed->setEnabled(false);
        break;
    }
    case 2:
        if (g_pMainWindow)
            g_pMainWindow->sldrFrameNumber->setRowAttribute(false, 0);
        for (QWidget* control : controls)
            control->setEnabled(true);
        break;
    case 3:
    // The folder, its button, both checkboxes and the maximum size stay off from the loop above.
    case 4:
        edtSystemDiskSpaceAvailable->setEnabled(true);
        edtSystemPercentageDiskSpaceUsed->setEnabled(true);
        edtSystemDisplayCachePercentageUsed->setEnabled(true);
        break;
    default:
        qDebug() << "Unhandled enum value";
        break;
    }
}

void frmSystemPage::sltStoreParameters()
{
}

void frmSystemPage::sltStoreGlobalParameters()
{
}

void frmSystemPage::sltRestoreParameters(CW_Instance)
{
}

void frmSystemPage::mousePress(float fImageX, float fImageY, CW_INPUTDEVICEFLAGS eFlags, bool&, bool& popupMenu,
                               bool* activeMenuItem)
{
    // The project and the autokey setting are read after the mutex is taken. The unnamed bool is
    // not touched, so the caller's value stands.
    CW_AutoLock(&g_mtxEngine, "mousePress");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const CW_BOOL autoKey = KeyframeManager::instance()->bGetAutokey();
    vButtonDown(project, eFlags, popupMenu, activeMenuItem, autoKey, fImageX, fImageY, true, true, true, true, true,
                true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
}

void frmSystemPage::mouseMove(float fImageX, float fImageY, CW_INPUTDEVICEFLAGS eFlags, bool&, CW_CURSOR& eCursor)
{
    CW_AutoLock(&g_mtxEngine, "mouseMove");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const CW_BOOL autoKey = KeyframeManager::instance()->bGetAutokey();
    // The constants from the first true onward are the same run as in mousePress and mouseRelease.
    // They are told apart by position alone, so compare all three calls when changing one.
    eCursor = eMove(project, eFlags, autoKey, fImageX, fImageY, true, true, true, true, true, true, false, false, false,
        false, false, 0u, false, false, 0, false, false, false, false, false);
}

void frmSystemPage::mouseRelease(float fImageX, float fImageY, CW_INPUTDEVICEFLAGS eFlags, bool&)
{
    CW_AutoLock(&g_mtxEngine, "mouseRelease");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const CW_BOOL autoKey = KeyframeManager::instance()->bGetAutokey();
    // Without a main window the release is still handed on, with tool 13 and the largest 32-bit
    // int as the tool state.
    const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : CW_TOOL(13);
    const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
    vButtonUp(project, eFlags, autoKey, fImageX, fImageY, tool, toolState, true, true, true, true, true, true, false,
        false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
}

void frmSystemPage::keyPressEvent(QKeyEvent* e)
{
    bCallReported(this, [&] { bClickMappedKey(e); });
}

void frmSystemPage::sltAddKeyframe()
{
    // Like the three slots after it, this one changes no keyframe or parameter itself: it takes
    // the mutex and refreshes the main window if there is one.
    CW_AutoLock(&g_mtxEngine, "sltAddKeyframe");
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmSystemPage::sltDeleteKeyframe()
{
    CW_AutoLock(&g_mtxEngine, "sltDeleteKeyframe");
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmSystemPage::sltDeleteAllKeyframes()
{
    CW_AutoLock(&g_mtxEngine, "sltDeleteAllKeyframes");
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmSystemPage::sltResetParameters()
{
    CW_AutoLock(&g_mtxEngine, "sltResetParameters");
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI();
}

void frmSystemPage::sltZoomWindowsActive(CW_Instance pInstance, bool& bWindow1, bool& bWindow2, bool& bWindow3)
{
    vZoomWindowsFromToolPosition(pInstance, bWindow1, bWindow2, bWindow3);
}

bool frmSystemPage::bSupportsMesh()
{
    return false;
}

bool frmSystemPage::bSupportsPreview()
{
    return false;
}

bool frmSystemPage::bSupportsTrace()
{
    return false;
}

bool frmSystemPage::bSupportsLayerDisplay()
{
    return false;
}

bool frmSystemPage::bWillHandleTransformationTools()
{
    return false;
}

bool frmSystemPage::showInternalKeyframes()
{
    return false;
}

bool frmSystemPage::bSupportsKeyframeableParameters()
{
    return true;
}

bool frmSystemPage::bUseRenderCurrentFrame()
{
    return true;
}
