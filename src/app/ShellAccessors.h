// The one place where the shell (src/app/) reaches up into the main window and the pages.
// The shell sits below them, but the engine's call-backs land in it and its start-up and
// close-down drive the window, so those calls are gathered here, each behind a function
// named for what it does; scripts/check-app-upward keeps the rest of src/app/ from
// including a header of the window, pages, viewer, preferences, clips or curves.
// Pages, panels and widgets share the small accessors here too.
#pragma once

#include "cwbase.h"

#include <QString>
#include <QStringList>

class CWKControlForm;
class QByteArray;
class QCloseEvent;
class QCoreApplication;
class QMenu;
class QStatusBar;
class QWidget;
class ViewOptionsManager;
class frmMain;

namespace Murn {
class ParameterSet;
class ParameterWithoutType;
} // namespace Murn

// The current frame as a double; 0 without a project.
double dGetCurrentFrame();
// A bound widget was pressed: it becomes the focused parameter widget.
void pfnWidgetPressed(void* widget);

// The main window's current module page; null without a module tab widget, when the
// current tab is no page, or when it is the curve editor.
CWKControlForm* pGetCurrentControlForm();
// Whether the engine allows an action in the current page's module; false without a page.
bool bIsEventAllowed(CW_Instance project, int event);
// The current module tab's text; empty without a module tab widget.
QString qstrGetCurrentTabText();
// The one view-options object, made on first use and kept to the end.
ViewOptionsManager* pGetViewOptionsManager();
// Runs the new-project dialog in its import form on the main window with the clip
// preselected; for a clip other than 0 the clip choice is enabled by the flag. True when
// accepted.
bool bRunNewProjectDialog(CW_CLIP_ID clip, bool enableClipChoice);

// A frame index as the time display shows it: time code (the offset does not apply), a
// frame number, or for fields "n:U"/"n:L" (with field letters) or the field count.
// lowerFieldFirst swaps the letters.
QString qstrGetFrameDisplayString(int frame, float frameRate, bool timecode, bool interlaced, bool lowerFieldFirst,
                                  bool fieldLetter, int frameOffset);
// Time code parts in the order frames, seconds, minutes, hours.
int iTimecodeToFrame(const int parts[4], float frameRate);
// |value| rounded to the nearest integer, halves away from zero.
int iRoundAbs(float value);
// The zoom at which a clip fits the view, with the clip's pixel aspect ratio and field
// mode, and without its borders when asked.
float fGetFitZoomFactor(const CW_BaseClipInfo& clipInfo, int viewWidth, int viewHeight, int clipWidth, int clipHeight,
                        bool excludeBorders);

// The viewer's right-click menu: the context-menu actions whose flag is set, grouped in
// sub-menus. The caller owns the menu.
QMenu* pCreateSelectionModeMenu(const bool show[27]);

// The main window as a plain widget, for dialog parents and event receivers; null without
// a main window.
QWidget* pGetMainWindowWidget();
QWidget* pGetWindowWidget(frmMain* window);
// Stores the main window's widget state (1 without a project, 2 idle, 3 while a worker
// runs) and refreshes; nothing without a main window.
void vUpdateMainWindowWidgets(int state);
// The status bar in the main window's status tool bar; null without a main window.
QStatusBar* pGetMainWindowStatusBar();
// The main window's own bottom status bar, made on first use; null without a main window.
QStatusBar* pGetMainWindowBottomStatusBar();

// The viewer draws at once; nothing without a main window or viewer.
void vRedrawViewer();
// The viewer forgets a held mouse button, so it does not stay in a drag.
void vReleaseViewerMouse();

// The curve-editor page's answers to the engine; nothing while there is no curve editor.
void vActivateCurveEditor(Murn::ParameterSet* parentSet, Murn::ParameterSet* set);
void vUndoInCurveEditor(Murn::ParameterSet* set);
void vRemoveParameterFromCurveEditor(Murn::ParameterWithoutType* parameter);
void vSelectParameterInCurveEditor(Murn::ParameterWithoutType* parameter);

// The close-project question on the main window, with the project's clips; true when
// accepted.
bool bRunCloseProjectDialog();
// The main window's title for the project; nothing without a main window.
void vUpdateMainWindowTitle(CW_Instance project, bool force);
// Every page in the main window's module tabs lets go of the project.
void vReleaseProjectFromPages();
// The layer and edge property panels let go of the layer's parameters.
void vReleasePropertyPanelParameters();

// Auto-save names of project files: whether a path is an auto-save (or its backup) of a
// project file, and the auto-save and backup names of a project file.
bool bIsAutoSaveFile(const QString& path);
QString qstrGetAutoSaveName(const QString& projectFile, const QString& extension);
QString qstrGetAutoSaveBackupName(const QString& projectFile, const QString& extension);

// The preferences a project is opened with.
void vGetPreferredOverlayColours(CW_Color out[5]);
int iGetPreferredHistorySize();
unsigned int uiGetPreferredForceAllocThreshold();
QString qstrGetPreferredResultClipExtension();
// The view options' proxy scale.
int iGetViewProxyScale();

// The output-folder dialog on the main window, set to the project's folder, for the user to
// choose another.
void vRunChangeOutputDirectoryDialog(bool absolute, const QString& directory, const char* clipFolderUtf8);
// The relink dialog on the main window for a project whose media are missing; true when it
// reopened the project.
bool bRunRelinkClipDialog(
    const QString& titleSuffix, const CW_BaseClipInfo& base, const CW_ClipInfo& clip, const QByteArray& projectData);

// Start-up and the desktop's hand-over: the main window, made to delete itself on close,
// and what it is asked to do. The window functions take the window meant, which need not
// be the current main window.
frmMain* pCreateMainWindow();
// The widget as the main window; null when it is none.
frmMain* pAsMainWindow(QWidget* widget);
// Configures the window, with no project and its title forced.
void vPrepareMainWindow(frmMain* window);
void vOpenProjectInMainWindow(frmMain* window, const QString& path);
void vNewProjectInMainWindow(frmMain* window, const QString& clipPath);
void vAutoRecoverProjectInMainWindow(frmMain* window, const QString& path);
// The files the auto-save may have written for the project (frmMain::qslAutoSaveCopies).
QStringList qslGetAutoSaveCopies(CW_Instance project);
void vPassCloseEventToMainWindow(frmMain* window, QCloseEvent* event);
void vOpenHelpFromMainWindow(frmMain* window);
// The window stores its settings when the application is about to quit.
void vStoreMainWindowSettingsAtQuit(QCoreApplication* application, frmMain* window);

// The preferences start-up and the external programs read.
bool bGetPreferredHardwareRendering();
double dGetPreferredUIBrightness();
QString qstrGetPreferredWebBrowser();
QString qstrGetPreferredPdfReader();
// The build that runs.
unsigned int uiGetBuildNumber();

// The export record's clip, as the command line names it.
void vSetExportClipPath(const QString& path, const QString& extension);
// The software-update dialog start-up makes when it opens nothing (g_pSoftwareUpdate), its
// update check, and whether the last check found an update.
void vCreateSoftwareUpdate(frmMain* parent);
void vSendSoftwareUpdateCheck();
bool bIsSoftwareUpdateAvailable();
