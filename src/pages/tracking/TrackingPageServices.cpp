/*
 * Carries out the work that tracking pages share, between the viewer's options, the main window
 * and the engine. Mouse input goes to the engine's tools together with the viewer's display
 * switches, and a trace selection runs through press, move and release in that order. Drawing
 * helpers pass a failed call's reason to vShowTrackingDrawError. The functions keep no state of
 * their own: it lives in the view options, the main window and the engine's project.
 */
#include "TrackingPageServices.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "app/XmlErrorHandler.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/CWKFrameTextRule.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

// Press, move and release hand the engine the same run of switches, page values and constants in
// the same order, so a change to one list has to be made in all three.
void vPressTrackingTool(CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw,
    bool& showMenu, bool* menuItems, const std::array<bool, 3>& pageValues)
{
    ViewOptionsManager* view = pGetViewOptionsManager();
    bool changed = false;
    vButtonDown(project, flags, changed, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y,
        view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
        view->bShowLayerExtras(), view->bShowSurface(), pageValues[0], pageValues[1], pageValues[2], false, false, 0u,
        false, false, 0, false, false, false, false, false);
    redraw = changed;
    // The caller's array must hold at least 27 entries. Without an array showMenu keeps the value
    // the caller gave it.
    if (menuItems)
        showMenu = std::any_of(menuItems, menuItems + 27, [](bool item) { return item; });
}

CW_CURSOR eMoveTrackingTool(
    CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, const std::array<bool, 3>& pageValues)
{
    ViewOptionsManager* view = pGetViewOptionsManager();
    return eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, view->bShowLayers(),
        view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(),
        view->bShowSurface(), pageValues[0], pageValues[1], pageValues[2], false, false, 0u, false, false, 0, false,
        false, false, false, false);
}

void vReleaseTrackingTool(
    CW_Instance project, float x, float y, CW_INPUTDEVICEFLAGS flags, const std::array<bool, 3>& pageValues)
{
    ViewOptionsManager* view = pGetViewOptionsManager();
    // The main window's tool is preferred. Without a window the tool comes from the engine and the
    // tool state is a fixed constant.
    const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : eGetCurrentToolType(project);
    const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
    vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, toolState,
        view->bShowLayers(), view->bShowAllLayers(), view->bShowTangents(), view->bShowAllTangents(),
        view->bShowLayerExtras(), view->bShowSurface(), pageValues[0], pageValues[1], pageValues[2], false, false, 0u,
        false, false, 0, false, false, false, false, false);
}

void vConnectWarpedOverlayBox(QAbstractButton* box)
{
    vShowWarpedOverlayOption(box);
    // The clicked signal comes from a user's click and not from setChecked, so showing the option
    // in the box does not set it again. The box is also the context object, which ends both
    // connections when it is destroyed.
    QObject::connect(box, &QAbstractButton::clicked, box, [](bool checked) {
        pGetViewOptionsManager()->showWarpedOverlay = checked;
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
    QObject::connect(
        pGetViewOptionsManager(), &ViewOptionsManager::reset, box, [box] { vShowWarpedOverlayOption(box); });
}

void vShowWarpedOverlayOption(QAbstractButton* box)
{
    box->setChecked(pGetViewOptionsManager()->showWarpedOverlay);
}

void vDrawTrackingReference(CW_Instance project, bool separateReference, unsigned int reference)
{
    // The other frame is only worth seeing where the View box asks for it: laid over every
    // frame it hides the one the user is on.
    const bool show = pGetViewOptionsManager()->showWarpedOverlay;
    // Set before the early return, so that turning the option off also switches the engine's
    // warped display off. With the option on and a separate reference it is off as well, and
    // bRenderOverlayFrame draws the other frame instead.
    vSetWarpedFrameDisplay(project, show && !separateReference);
    if (!show)
        return;
    std::string error;
    const CW_BOOL drawn = separateReference ? bRenderOverlayFrame(project, 1, reference, nullptr, nullptr, error)
                                            : bRenderWarpedOverlayImage(project, false, false, true, error);
    vShowTrackingDrawError(project, drawn, error);
}

void vPressTraceSelection(CW_Instance project, CW_MODULE module, float x, float y, CW_INPUTDEVICEFLAGS flags,
    int layerBeforePress, bool unselectedTraces)
{
    // layerBeforePress has to be read before the press reaches the engine's tools, since they may
    // change the current layer. With layer 3 before and 5 after, the press chose another layer and
    // no selection begins; 0 before means there was no layer to select in.
    if (!(flags & 0x20) || eGetCurrentToolType(project) != CW_TOOL_POINTER || bGetControlPointSelected(project)
        || layerBeforePress == 0 || iGetCurrentSelectionID(project) != layerBeforePress)
        return;
    const ViewOptionsManager* view = pGetViewOptionsManager();
    const int trace = view->showTrace ? frmViewerPreferences::iGetViewerTrace() : 0;
    vBeginTraceSelection(project, module, x, y, trace, unselectedTraces, (flags & 0x4) != 0);
}

bool bMoveTraceSelection(CW_Instance project, float x, float y)
{
    // False leaves the move untouched, so the caller can tell that it still has to be handled as
    // an ordinary one.
    if (!bTraceSelectionUnderWay(project))
        return false;
    vDragTraceSelection(project, x, y);
    return true;
}

bool bReleaseTraceSelection(CW_Instance project, float x, float y)
{
    return bEndTraceSelection(project, x, y);
}

void vShowTrackingDrawError(CW_Instance project, CW_BOOL drawn, const std::string& error)
{
    // Without a main window or its GL widget there is nowhere to write, and the reason is dropped.
    if (drawn || !g_pMainWindow || !g_pMainWindow->pGetGLWidget())
        return;
    g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

void vWithTrackingProject(QWidget* page, const char* tag, const std::function<void(CW_Instance)>& work)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        // The project is fetched and checked after the lock call, so work can rely on a valid
        // instance and need not repeat the test.
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (bIsValidInstance(project))
            work(project);
    });
}

CW_Color stctViewerBackground()
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    if (g_pMainWindow)
        g_pMainWindow->getViewerBackgroundColour(red, green, blue);
    return CW_Color {red, green, blue};
}

bool bTrackingClipInterlaced(const CW_BaseClipInfo* clip)
{
    // A null clip counts as not interlaced, so qstrOtherFrameCaption then says "Frame".
    return clip && (clip->iFieldMode == CW_UPPER_FIELD_FIRST || clip->iFieldMode == CW_LOWER_FIELD_FIRST);
}

QString qstrOtherFrameCaption(CW_Instance project, unsigned int frame)
{
    const QString kind = bTrackingClipInterlaced(pcstctGetBaseClipInfo(project, 1)) ? QStringLiteral("Field ")
                                                                                    : QStringLiteral("Frame ");
    // The number goes through the project's text rule, so the caption may differ from the raw
    // frame index.
    return kind + stctGetFrameTextRule(project).qstrGetText(int(frame));
}

bool bDrawTrackingZoomWindow(CW_Instance project, int window, unsigned int frame, float x, float y,
    const QString& caption, bool atMouse, float pointerX, float pointerY)
{
    std::string error;
    // An empty caption switches the caption flag off, while the window itself is still drawn.
    const CW_BOOL drawn = bRenderMousePosition(project, window, eGetClipIDToDisplay(project), true, 0, false, frame, x,
        y, !caption.isEmpty(), caption.toStdString(), 0, 0, atMouse, pointerX, pointerY, error);
    vShowTrackingDrawError(project, drawn, error);
    return drawn;
}

void vSmoothSelectedFramesFromPage(QWidget* page)
{
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "btnSmoothSelectedFrames_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        if (!bIsValidInstance(project))
            return;
        bSmoothOverSelectedFrames(project);
        // The redraw belongs to the guarded work, so it is skipped without a valid project. The
        // smoothing's result is not looked at, and the viewer is redrawn either way.
        if (g_pMainWindow)
            g_pMainWindow->sltUpdateGL();
    });
}

void vImportTrackingDataFromPage(QWidget* page)
{
    const QString key = QStringLiteral("LastReadTrackingDataFolder");
    const QString folder = qstrReadSetting(key, QString(), SettingText::AbsolutePath);
    const QString file = QFileDialog::getOpenFileName(page, QStringLiteral("Choose a tracking data file"), folder,
        QStringLiteral("Brindle XML Tracking Data File (*.xml);;All Files (*.* *)"));
    // A cancelled dialog returns an empty name, and leaving here keeps the remembered folder as it
    // was.
    if (file.isEmpty())
        return;
    pGetUserSettings()->setValue(key, QFileInfo(file).absolutePath() + QLatin1Char('/'));
    bCallReported(page, [&] {
        CW_AutoLock(&g_mtxEngine, "btnImportTrackingData_clicked");
        CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // This return leaves only the lambda. The refresh further down still runs, which costs a
        // redraw but changes no data.
        if (!bIsValidInstance(project))
            return;
        XmlErrorHandler handler;
        // The engine gets a pointer into a temporary UTF-8 copy of the name, which is valid until
        // the call returns.
        vImportTrackingData(project, file.toUtf8().constData(), &handler);
    });
    // The new layer is shown at once, not at the next refresh.
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGUI();
        g_pMainWindow->sltUpdateGL();
    }
}
