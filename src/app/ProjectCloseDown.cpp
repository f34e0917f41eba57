/*
 * Takes the current project from the close question to a cleared handle.
 * vCheckAutoRecoverClipFolder runs the dialog, bCloseProjectForGood wraps bDestroyProject and then
 * removes the auto-save copies, and last the transfer folders are offered for deletion. The
 * dialog's answers travel to bDestroyProject through the shared CloseProjectChoices object rather
 * than as arguments, so that object is reset before the dialog and read after it. A false result
 * at any stage stops the stages that follow.
 */
#include "ProjectCloseDown.h"

#include "CWKGUIThreadedProcess.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"
#include "ProgramState.h"
#include "ProjectManagerInstance.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "velmor.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

namespace {

// Asks about each folder; a folder leaves the list only when it is really gone.
void vCdOfferFolderDeletion(QStringList& folders, const char* question, const QString& keepFolder)
{
    // The index advances only past folders that stay, because removeAt moves the next entry into
    // the freed place: deleting A from A, B, C leaves B at index 0. The list is the caller's own,
    // so a folder that was removed is not offered again.
    for (int index = 0; index < folders.size();) {
        const QString folder = folders.at(index);
        if (!keepFolder.isNull() && QDir(folder) == QDir(keepFolder)) {
            ++index;
            continue;
        }
        const auto answer = eAskQuestion(pGetMainWindowWidget(),
            QCoreApplication::translate("ProjectCloseDown", question).arg(folder), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No);
        if (answer == QMessageBox::Yes && bRemoveDirectoryTree(QDir(folder)))
            folders.removeAt(index);
        else
            ++index;
    }
}

} // namespace

CloseProjectChoices& stctGetCloseProjectChoices()
{
    static CloseProjectChoices s_choices;
    return s_choices;
}

bool vCheckAutoRecoverClipFolder(bool destroy, const QString& keepFolder)
{
    CW_AutoLock(&g_mtxEngine, "OpenProject");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return true;
    // An unchanged project skips the dialog only when it is not being closed; with destroy set the
    // question is asked even if nothing changed.
    if (!destroy && !bProjectHasChanged(project))
        return true;

    stctGetCloseProjectChoices() = CloseProjectChoices();
    if (!bRunCloseProjectDialog())
        return false;
    vWaitForExecutingThreadedToFinish(false);
    if (!destroy) {
        // The project stays open here, so the answers just recorded are dropped and cannot steer a
        // later close.
        stctGetCloseProjectChoices() = CloseProjectChoices();
        return true;
    }
    if (!bCloseProjectForGood())
        return false;
    vOfferTransferFolderDeletion(keepFolder);

    CW_AutoLock(&g_mtxEngine, "OpenProject");
    ProjectManagerInstance::instance()->setInstance(nullptr);
    vUpdateMainWindowWidgets(1);
    vUpdateMainWindowTitle(nullptr, false);
    return true;
}

void vOfferTransferFolderDeletion(const QString& keepFolder)
{
    vCdOfferFolderDeletion(qslGetSentClipFolders(),
        QT_TRANSLATE_NOOP("ProjectCloseDown",
            "A clip was temporarily stored in the folder \n%1\nfor transfer to a "
            "remote system.\n\nWould you like to delete this clip now?"),
        QString());
    vCdOfferFolderDeletion(qslGetReceivedClipFolders(),
        QT_TRANSLATE_NOOP("ProjectCloseDown",
            "A clip was temporarily stored in the folder\n%1\nwhen transfered from a "
            "remote system.\n\nWould you like to delete this clip now?"),
        keepFolder);
}

bool bCloseProjectForGood()
{
    // The list is fetched before bDestroyProject, which sets the instance to null; the files
    // themselves are removed only after the close succeeded.
    const QStringList copies = qslGetAutoSaveCopies(ProjectManagerInstance::instance()->getInstance());
    if (!bDestroyProject(true))
        return false;
    for (const QString& copy : copies)
        QFile::remove(copy);
    pGetUserSettings()->remove(QStringLiteral("AutoRecoverFile"));
    pGetUserSettings()->sync();
    return true;
}

bool bDestroyProject(bool waitFlag)
{
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    // The choices are used once; whoever closes without the dialog keeps everything.
    const CloseProjectChoices choices = stctGetCloseProjectChoices();
    // Reset before the clean-up runs, so a refused or failed save leaves no old answers behind for
    // the next attempt.
    stctGetCloseProjectChoices() = CloseProjectChoices();
    // A save chosen in the close dialog that cannot be written is shown, and the project,
    // still changed, stays open: closing it would lose the work.
    bool cleanedUp = false;
    if (!bCallReported(pGetMainWindowWidget(), [&] {
            cleanedUp = bCleanUpOnProjectClose(project, choices.bRecorded ? choices.iSave : 0,
                choices.bRecorded ? choices.bRetain : true,
                choices.bRecorded ? choices.vecClips : std::vector<CW_CLIP_ID>());
        }))
        return false;
    if (!cleanedUp)
        return false;
    bWaitWhileExecutingThreaded(waitFlag);

    vReleaseProjectFromPages();
    // The property panels let go of the layer's parameters before they go with the project.
    vReleasePropertyPanelParameters();

    CW_AutoLock(&g_mtxEngine, "DestroyProject");
    vCloseProject(project);
    ProjectManagerInstance::instance()->setInstance(nullptr);
    return true;
}
