/*
 * Gives code outside the window classes plain functions to query and drive the main window, the
 * curve editor, dialogs and preferences. Where a function calls into the main window, the curve
 * editor or the update dialog through a global pointer, it tests the pointer first and does
 * nothing, or returns an empty value, while it is null. The functions given a frmMain* to act on
 * use it unchecked, so the caller must pass a live window. Dialogs run modally and are gone when
 * their function returns. A few functions do work of their own: frame and time code arithmetic,
 * the zoom to fit and the context menu.
 */
#include "ShellAccessors.h"

#include "ChoiceTables.h"
#include "ProgramState.h"
#include "ProjectManagerInstance.h"
#include "Vosk.h"
#include "clips/NewProjectDialog.h"
#include "clips/RelinkClipDialog.h"
#include "clips/RenderDialog.h"
#include "clips/frmChangeDefaultOutputDirectory.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmCloseProject.h"
#include "mainwindow/frmMain.h"
#include "preferences/ApplicationInfo.h"
#include "preferences/frmPreferences.h"
#include "preferences/frmSoftwareUpdate.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmEdgeProperties.h"
#include "viewer/frmLayerProperties.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKControlForm.h"

#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <memory>

double dGetCurrentFrame()
{
    // The lock is held until the function returns, so the instance is fetched, checked and read as
    // one step for any other code that takes g_mtxEngine.
    CW_AutoLock(&g_mtxEngine, "OpenProject");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return 0.0;
    return double(uiGetFrameNumber(project));
}

void pfnWidgetPressed(void* widget)
{
    // A press gives the keyframe focus even where the widget takes no keyboard focus.
    if (g_pMainWindow && widget)
        g_pMainWindow->onFocusedWidgetChanged(nullptr, static_cast<QWidget*>(widget));
}

CWKControlForm* pGetCurrentControlForm()
{
    QTabWidget* tabs = g_pMainWindow ? g_pMainWindow->pGetModuleTabWidget() : nullptr;
    if (!tabs)
        return nullptr;
    // The cast gives null both for a tab area with no current widget and for a widget of another
    // class. The curve editor passes the cast, being a control form too, so it has to be ruled out
    // by its module.
    auto* page = qobject_cast<CWKControlForm*>(tabs->currentWidget());
    if (!page || page->eGetModule() == CW_MODULE_CURVEEDITOR)
        return nullptr;
    return page;
}

bool bIsEventAllowed(CW_Instance project, int event)
{
    CWKControlForm* page = pGetCurrentControlForm();
    return page && bEventAllowed(project, event, page->eGetModule());
}

QString qstrGetCurrentTabText()
{
    QTabWidget* tabs = g_pMainWindow ? g_pMainWindow->pGetModuleTabWidget() : nullptr;
    // With no current tab the index is -1, for which tabText() returns an empty string.
    return tabs ? tabs->tabText(tabs->currentIndex()) : QString();
}

ViewOptionsManager* pGetViewOptionsManager()
{
    // Never deleted, so the pointer handed out stays valid even while static objects are being
    // destroyed at exit.
    static ViewOptionsManager* s_pManager = new ViewOptionsManager();
    return s_pManager;
}

bool bRunNewProjectDialog(CW_CLIP_ID clip, bool enableClipChoice)
{
    // The unique_ptr destroys the dialog on return. Left to its parent alone, each run would leave
    // another hidden dialog behind until the main window goes.
    auto dialog = std::make_unique<NewProjectDialog>(g_pMainWindow, 1);
    dialog->vSetCurrentClipID(clip);
    // For clip 0 the flag is ignored and the combo box keeps the state the dialog gave it.
    if (clip != 0)
        dialog->vSetClipComboEnabled(enableClipChoice);
    return dialog->exec() == QDialog::Accepted;
}

QString qstrGetFrameDisplayString(int frame, float frameRate, bool timecode, bool interlaced, bool lowerFieldFirst,
                                  bool fieldLetter, int frameOffset)
{
    if (timecode) {
        QString text;
        Vosk::Timecode(frameRate, interlaced, lowerFieldFirst).populateTimecodeString(text, frame, fieldLetter);
        return text;
    }
    // Widened before the addition, so a large frame index plus its offset cannot overflow an int.
    const long long n = static_cast<long long>(frame) + frameOffset;
    if (!interlaced)
        return QString::number(n);
    if (!fieldLetter)
        return QString::number(n);
    // Holds for negative counts as well: -3 % 2 is -1, which is not 0, so -3 counts as odd.
    const bool even = n % 2 == 0;
    // The first field of a frame has the even count. Count 6 is "3:U" and 7 is "3:L" with the
    // upper field first; with the lower field first they become "3:L" and "3:U".
    const QString letter = (even != lowerFieldFirst) ? QStringLiteral("U") : QStringLiteral("L");
    // Rounded down, also for a negative field count.
    const long long whole = n >= 0 ? n / 2 : -((-n + 1) / 2);
    // Counts -4 and -3 both give -2 here, as -(5 / 2) and -(4 / 2), so the two fields of a frame
    // share a number below zero too. Plain division would turn -3 into -1.
    return QString::number(whole) + QLatin1Char(':') + letter;
}

int iTimecodeToFrame(const int parts[4], float frameRate)
{
    // The rate is rounded to whole frames per second and no frame numbers are skipped, as a
    // drop-frame count would do. Parts {5, 10, 1, 0} at 25 give 25 * (10 + 60) + 5 = 1755; at
    // 29.97 the factor is 30.
    return iRoundAbs(frameRate) * (parts[1] + 60 * parts[2] + 3600 * parts[3]) + parts[0];
}

int iRoundAbs(float value)
{
    return int(std::lround(std::fabs(value)));
}

// Fits the displayed size into the view less 10 pixels each way and takes the tighter ratio. A
// progressive 1000 x 500 clip with pixel aspect 2 in an 810 x 610 view is 2000 wide, so the ratios
// are 800 / 2000 = 0.4 and 600 / 500 = 1.2, and the zoom is 0.4.
float fGetFitZoomFactor(const CW_BaseClipInfo& clipInfo, int viewWidth, int viewHeight, int clipWidth, int clipHeight,
                        bool excludeBorders)
{
    double height = clipHeight;
    // In the two field modes clipHeight is taken as the lines of one field, so 288 stands for a
    // picture 576 lines high.
    if (clipInfo.iFieldMode == CW_UPPER_FIELD_FIRST || clipInfo.iFieldMode == CW_LOWER_FIELD_FIRST)
        height *= 2.0;
    // The real ratio: whole numbers only would leave 1.5 at 1 and 0.9 at 0.
    const double pixelAspect = clipInfo.dPixelAspectRatio > 0.0 ? clipInfo.dPixelAspectRatio : 1.0;
    double width = clipWidth * pixelAspect;
    if (excludeBorders) {
        // Each border becomes a double before the sum, so unsigned values cannot wrap. Borders
        // larger than the picture leave a size of zero or less, which the tests below sort out.
        width -= double(clipInfo.uiBorderLeft) + double(clipInfo.uiBorderRight);
        height -= double(clipInfo.uiBorderTop) + double(clipInfo.uiBorderBottom);
    }
    // A view narrower than its margin still has one pixel to fit into.
    const double availableWidth = std::max(1, viewWidth - 10);
    const double availableHeight = std::max(1, viewHeight - 10);
    // Both ratios are computed whatever the sizes are, and these flags decide which may be used. A
    // size of zero would give an infinite ratio and a negative size a negative one; neither is
    // returned.
    const bool useWidth = width > 0.0;
    const bool useHeight = height > 0.0;
    const float widthRatio = float(availableWidth / width);
    const float heightRatio = float(availableHeight / height);
    if (useWidth && useHeight)
        return std::min(widthRatio, heightRatio);
    if (useWidth)
        return widthRatio;
    if (useHeight)
        return heightRatio;
    // Neither dimension is usable, so the clip is shown unscaled.
    return 1.0f;
}

QMenu* pCreateSelectionModeMenu(const bool show[27])
{
    static const char* const kGroupTitles[] = {"Point", "Selection", "Layer", "Spline", "Multi-Layer"};
    const ChoiceTables& tables = stctGetChoiceTables();
    // The sub-menus have no parent yet, so the array owns them; those that stay empty are
    // destroyed with it on return.
    std::unique_ptr<QMenu> groups[5];
    for (int group = 0; group < 5; ++group)
        groups[group] = std::make_unique<QMenu>(QString::fromLatin1(kGroupTitles[group]));

    // The shortest of the flag array and the two tables sets the limit, so a table with fewer
    // entries is not read past its end.
    const int count =
        std::min<int>(27, std::min(tables.qslContextMenuActions.size(), tables.qlContextMenuGroups.size()));
    for (int index = 0; index < count; ++index) {
        const int group = tables.qlContextMenuGroups.at(index);
        // An action whose group number lies outside 0 to 4 is left out, even if its flag is set.
        if (show[index] && group >= 0 && group < 5)
            groups[group]->addAction(tables.qslContextMenuActions.at(index));
    }

    auto* menu = new QMenu();
    for (auto& group : groups) {
        if (group->actions().isEmpty())
            continue;
        // addMenu() does not take ownership of a menu, so the sub-menu is released to the returned
        // menu as its parent and is deleted with it. Passing the window flags along matters:
        // setParent() without them would clear the popup type.
        QMenu* subMenu = group.release();
        subMenu->setParent(menu, subMenu->windowFlags());
        menu->addMenu(subMenu);
    }
    return menu;
}

QWidget* pGetMainWindowWidget()
{
    return g_pMainWindow;
}

QWidget* pGetWindowWidget(frmMain* window)
{
    // The conversion needs the full class definition, so callers that know frmMain only by a
    // forward declaration have to come through here.
    return window;
}

void vUpdateMainWindowWidgets(int state)
{
    if (g_pMainWindow)
        g_pMainWindow->sltUpdateGUI(state);
}

QStatusBar* pGetMainWindowStatusBar()
{
    return g_pMainWindow ? g_pMainWindow->pGetStatusBar() : nullptr;
}

QStatusBar* pGetMainWindowBottomStatusBar()
{
    return g_pMainWindow ? g_pMainWindow->statusBar() : nullptr;
}

void vRedrawViewer()
{
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->glDraw();
}

void vReleaseViewerMouse()
{
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget())
        g_pMainWindow->pGetGLWidget()->vSetHeldMouseButton(0);
}

void vActivateCurveEditor(Murn::ParameterSet* parentSet, Murn::ParameterSet* set)
{
    if (g_pCurveEditor)
        g_pCurveEditor->vSetActive(parentSet, set);
}

void vUndoInCurveEditor(Murn::ParameterSet* set)
{
    if (g_pCurveEditor)
        g_pCurveEditor->vUndo(set);
}

void vRemoveParameterFromCurveEditor(Murn::ParameterWithoutType* parameter)
{
    if (g_pCurveEditor)
        g_pCurveEditor->vRemoveParameter(parameter);
}

void vSelectParameterInCurveEditor(Murn::ParameterWithoutType* parameter)
{
    if (g_pCurveEditor)
        g_pCurveEditor->vSetSelectedParameter(parameter);
}

bool bRunCloseProjectDialog()
{
    frmCloseProject dialog(g_pMainWindow);
    dialog.vInitSelectClips();
    return dialog.exec() == QDialog::Accepted;
}

void vUpdateMainWindowTitle(CW_Instance project, bool force)
{
    if (g_pMainWindow)
        g_pMainWindow->vUpdateWindowTitle(project, force);
}

void vReleaseProjectFromPages()
{
    QTabWidget* tabs = g_pMainWindow ? g_pMainWindow->pGetModuleTabWidget() : nullptr;
    if (!tabs)
        return;
    // Goes through the tabs in the background too, and does not skip the curve editor as
    // pGetCurrentControlForm() does. Tabs that hold no control form are passed over.
    for (int index = 0; index < tabs->count(); ++index) {
        if (auto* page = qobject_cast<CWKControlForm*>(tabs->widget(index)))
            page->vReleaseProject();
    }
}

void vReleasePropertyPanelParameters()
{
    if (!g_pMainWindow)
        return;
    // findChild() searches the whole tree below the window, so the panel is found however deeply
    // it is nested. Either panel may be absent without affecting the other.
    if (auto* layer = g_pMainWindow->findChild<frmLayerProperties*>())
        layer->vClearParameterMapping();
    if (auto* edge = g_pMainWindow->findChild<frmEdgeProperties*>())
        edge->vClearParameterMapping();
}

bool bIsAutoSaveFile(const QString& path)
{
    // A path without the auto-save suffix comes back from the stripping unchanged, so any
    // difference marks an auto-save.
    return frmMain::qstrStripAutoSaveSuffix(path) != path;
}

QString qstrGetAutoSaveName(const QString& projectFile, const QString& extension)
{
    return frmMain::qstrAutoSaveName(frmMain::qstrAutoSaveBaseName(projectFile), extension);
}

QString qstrGetAutoSaveBackupName(const QString& projectFile, const QString& extension)
{
    // Starts from the same base name as qstrGetAutoSaveName(), so a project's auto-save and its
    // backup stay matched; change both together.
    return frmMain::qstrAutoSaveBackupName(frmMain::qstrAutoSaveBaseName(projectFile), extension);
}

void vGetPreferredOverlayColours(CW_Color out[5])
{
    frmPreferences::vGetOverlayColours(out);
}

int iGetPreferredHistorySize()
{
    return frmPreferences::iGetMaximumHistorySize();
}

unsigned int uiGetPreferredForceAllocThreshold()
{
    return frmPreferences::uiGetForceAllocThreshold();
}

QString qstrGetPreferredResultClipExtension()
{
    return frmPreferences::qstrGetResultClipFileExtension();
}

int iGetViewProxyScale()
{
    return pGetViewOptionsManager()->proxyScale();
}

void vRunChangeOutputDirectoryDialog(bool absolute, const QString& directory, const char* clipFolderUtf8)
{
    auto dialog = std::make_unique<frmChangeDefaultOutputDirectory>(g_pMainWindow);
    dialog->vReset(absolute, directory, clipFolderUtf8, false);
    // The answer is dropped, so a caller cannot tell from this function whether the user confirmed
    // or cancelled.
    dialog->exec();
}

bool bRunRelinkClipDialog(
    const QString& titleSuffix, const CW_BaseClipInfo& base, const CW_ClipInfo& clip, const QByteArray& projectData)
{
    auto dialog = std::make_unique<RelinkClipDialog>(g_pMainWindow, titleSuffix, true, Qt::WindowFlags());
    // The clip and project data go in before exec(), which blocks until the dialog is closed.
    dialog->setClipInfo(base, clip);
    dialog->setProjectData(projectData);
    return dialog->exec() == QDialog::Accepted;
}

frmMain* pCreateMainWindow()
{
    auto* window = new frmMain(nullptr, {});
    // Any frmMain* still held after the window has closed is dangling, and nobody else may delete
    // the window while it can still close itself.
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

frmMain* pAsMainWindow(QWidget* widget)
{
    // A null widget gives null as well, so callers may pass parentWidget() unchecked.
    return qobject_cast<frmMain*>(widget);
}

void vPrepareMainWindow(frmMain* window)
{
    window->sltConfigureGUI();
    // State 1 goes with the null instance given to the title below: both describe a window without
    // a project.
    window->sltUpdateGUI(1);
    window->vUpdateWindowTitle(nullptr, true);
}

void vOpenProjectInMainWindow(frmMain* window, const QString& path)
{
    window->sltFileOpenProject(path);
}

void vNewProjectInMainWindow(frmMain* window, const QString& clipPath)
{
    window->sltFileNewProject(clipPath);
}

void vAutoRecoverProjectInMainWindow(frmMain* window, const QString& path)
{
    window->sltAutoRecoverProject(path);
}

QStringList qslGetAutoSaveCopies(CW_Instance project)
{
    return frmMain::qslAutoSaveCopies(project);
}

void vPassCloseEventToMainWindow(frmMain* window, QCloseEvent* event)
{
    // The handler is called directly, not through the event queue, so the event's accepted flag
    // can be read as soon as this returns.
    window->closeEvent(event);
}

void vOpenHelpFromMainWindow(frmMain* window)
{
    window->actHelp_activated();
}

void vStoreMainWindowSettingsAtQuit(QCoreApplication* application, frmMain* window)
{
    // With the window as receiver, Qt drops the connection when the window is destroyed, so a quit
    // that comes after the window has gone does not call into it.
    QObject::connect(application, &QCoreApplication::aboutToQuit, window, &frmMain::sltStoreSettings);
}

bool bGetPreferredHardwareRendering()
{
    return frmPreferences::bGetUseHardwareRendering();
}

double dGetPreferredUIBrightness()
{
    return frmPreferences::dGetUIBrightness();
}

QString qstrGetPreferredWebBrowser()
{
    return frmPreferences::qstrGetWebBrowser();
}

QString qstrGetPreferredPdfReader()
{
    return frmPreferences::qstrGetPdfReader();
}

unsigned int uiGetBuildNumber()
{
    return pGetApplicationInfo()->uiBuildNumber;
}

void vSetExportClipPath(const QString& path, const QString& extension)
{
    g_exportClipInfo.setClipPath(path);
    g_exportClipInfo.setClipExtension(extension);
}

void vCreateSoftwareUpdate(frmMain* parent)
{
    // Has to run before vSendSoftwareUpdateCheck(), which does nothing while the pointer is null.
    g_pSoftwareUpdate = new frmSoftwareUpdate(parent);
}

void vSendSoftwareUpdateCheck()
{
    if (g_pSoftwareUpdate)
        g_pSoftwareUpdate->vSendUpdateCheck();
}

bool bIsSoftwareUpdateAvailable()
{
    // A static query, so it can be asked whether or not the dialog has been made.
    return frmSoftwareUpdate::bIsUpdateAvailable();
}
