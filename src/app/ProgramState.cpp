/*
 * Defines the program-wide pointers and settings, and guards the one path by which other threads
 * reach the main window. vSetMainWindow and bPostToMainWindow take the same mutex, so a post
 * either happens before the window is withdrawn or finds it gone.
 */
#include "ProgramState.h"

#include "ShellAccessors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

QRecursiveMutex g_mtxEngine;
QThread* g_pUserInterfaceThread = nullptr;
GUIApplication* g_pApplication = nullptr;
QSplashScreen* g_pSplashScreen = nullptr;
CWKStyle* g_pStyle = nullptr;
frmSoftwareUpdate* g_pSoftwareUpdate = nullptr;
frmSplash* g_pWelcomeDialog = nullptr;
frmMain* g_pMainWindow = nullptr;
frmCurveEditor* g_pCurveEditor = nullptr;
frmClipPage* g_pClipPage = nullptr;
float g_fCommandLineFrameRate = 0.0f;
bool g_bCommandLineOverwrite = false;

frmPreferences* g_pPreferences = nullptr;
QFrame* g_pParametersFrame = nullptr;
frmProjectNotes* g_pProjectNotes = nullptr;

namespace {
// Held across the check and the post, so the window cannot go in between.
QMutex g_mtxMainWindowPost;
QWidget* g_pMainWindowForPosts = nullptr;
} // namespace

void vSetMainWindow(frmMain* window)
{
    QMutexLocker lock(&g_mtxMainWindowPost);
    g_pMainWindowForPosts = pGetWindowWidget(window);
    g_pMainWindow = window;
}

bool bPostToMainWindow(QEvent* event)
{
    QMutexLocker lock(&g_mtxMainWindowPost);
    if (!g_pMainWindowForPosts) {
        // Released first, so the event's destructor does not run under this non-recursive mutex.
        lock.unlock();
        delete event;
        return false;
    }
    // Qt's event queue owns the event from here on, so the caller must not touch it again.
    QCoreApplication::postEvent(g_pMainWindowForPosts, event);
    return true;
}
