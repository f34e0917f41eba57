/*
 * Builds the main window while the application object is constructed, and later routes each
 * file-open event to it: a name with the running product's project extension is loaded as a
 * project, a readable clip starts a new project.
 */
#include "GUIApplication.h"

#include "ClipProbe.h"
#include "MessageBoxes.h"
#include "ProgramState.h"
#include "ShellAccessors.h"
#include "Vosk.h"
#include "velmor.h"

#include <QFileInfo>
#include <QFileOpenEvent>
#include <QThread>

GUIApplication::GUIApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    m_pMainWindow = pCreateMainWindow();
    // pGetMainWindow tests this guard, since the raw pointer would dangle once the window has
    // deleted itself.
    m_pMainWindowGuard = pGetWindowWidget(m_pMainWindow);
    g_pUserInterfaceThread = QThread::currentThread();
}

bool GUIApplication::event(QEvent* e)
{
    if (e->type() != QEvent::FileOpen)
        return QApplication::event(e);

    // A hand-over that arrives after the main window has gone has nowhere to go.
    frmMain* mainWindow = pGetMainWindow();
    if (!mainWindow)
        return true;
    vCloseSplashScreen(nullptr);
    const QString path = static_cast<QFileOpenEvent*>(e)->file();
    if (QFileInfo(path).fileName().endsWith(qstrGetFileExtension(qstrGetProduct()), Qt::CaseSensitive)) {
        vOpenProjectInMainWindow(mainWindow, path);
    } else if (bIsReadableClip(path)) {
        vNewProjectInMainWindow(mainWindow, path);
    }
    // The event counts as handled even when the file was neither kind.
    return true;
}

void GUIApplication::vHandleCloseEvent(QCloseEvent* e)
{
    if (frmMain* mainWindow = pGetMainWindow())
        vPassCloseEventToMainWindow(mainWindow, e);
}
