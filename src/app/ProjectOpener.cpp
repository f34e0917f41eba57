/*
 * Turns a path, given or chosen by the user, into the current project. chooseAndOpenProject
 * settles m_qstrPath, possibly swapping in a newer auto-save, and then hands over to bOpenProject
 * or, when the clip is not found, to bRelinkAndOpenProject; both work from that member. Each reads
 * the header first, so an unreadable or old-format file is turned away before the current project
 * is touched. bOpenProject then closes the old project, opens the new one, publishes its handle
 * and applies the user's preferences to it.
 */
#include "ProjectOpener.h"

#include "CWKCustomEvent.h"
#include "ClipProbe.h"
#include "FileDialogs.h"
#include "MessageBoxes.h"
#include "OutputFolders.h"
#include "ProductStrings.h"
#include "ProgramState.h"
#include "ProjectCloseDown.h"
#include "ProjectManagerInstance.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "XmlErrorHandler.h"
#include "brandor.h"
#include "tolvane.h"
#include "velmor.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>

namespace {

// The largest file the opener reads for the relink dialog; the engine refuses larger ones
// as no project at all.
constexpr qint64 kiPoMaximumProjectBytes = 64LL * 1024 * 1024;

// The whole file, or an empty array when it cannot be read or is larger than a project can be.
QByteArray baPoReadBounded(const QString& path)
{
    // The size is tested twice: before reading, and again on the bytes read, in case the file grew
    // in between. Asking for one byte more than the limit makes an oversized file show itself,
    // since 67108865 bytes returned means more than the 67108864 allowed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kiPoMaximumProjectBytes)
        return QByteArray();
    const QByteArray bytes = file.read(kiPoMaximumProjectBytes + 1);
    return bytes.size() > kiPoMaximumProjectBytes ? QByteArray() : bytes;
}

} // namespace

ProjectOpener::ProjectOpener()
    : QObject(nullptr)
{
}

QString ProjectOpener::qstrNewerAutoSave(const QString& path)
{
    // A path that is no existing file, or is itself an auto-save, has no newer copy to offer,
    // which also keeps the question from being asked about an auto-save opened directly.
    const QFileInfo project(path);
    if (!project.isFile() || bIsAutoSaveFile(path))
        return QString();
    const QString extension = qstrGetFileExtension(qstrGetProduct());
    // The backup stands in only for an auto-save that is missing: a write cut short by a
    // crash in an earlier version of the program left it so.
    QString candidate = qstrGetAutoSaveName(project.absoluteFilePath(), extension);
    if (!QFileInfo(candidate).isFile())
        candidate = qstrGetAutoSaveBackupName(project.absoluteFilePath(), extension);
    const QFileInfo autoSave(candidate);
    // The copy must be strictly newer; equal modification times count as nothing to recover.
    if (!autoSave.isFile() || autoSave.lastModified() <= project.lastModified())
        return QString();
    // An auto-save of the project as it was saved holds nothing more.
    const QByteArray saved = baPoReadBounded(path);
    if (!saved.isEmpty() && saved == baPoReadBounded(candidate))
        return QString();
    return candidate;
}

bool ProjectOpener::chooseAndOpenProject(const QString& path)
{
    // Only a null path opens the file dialog. An empty but non-null path goes through the other
    // branch and ends in the false return below, just as a cancelled dialog does.
    if (path.isNull()) {
        static const QString s_caption = tr("Choose a project file");
        const QString lastFolder
            = pGetUserSettings()->value(QStringLiteral("LastOpenProjectFolder"), QString()).toString();
        m_qstrPath
            = QFileDialog::getOpenFileName(pGetMainWindowWidget(), s_caption, lastFolder, qstrGetProjectFileFilter());
    } else {
        m_qstrPath = path;
    }
    if (m_qstrPath.isEmpty())
        return false;
    // The value stored is the whole file path, not its folder; the Qt file dialog accepts that as
    // a start and preselects the file. It is written before the auto-save question, so it keeps
    // naming the project the user picked even if the auto-save is opened instead.
    pGetUserSettings()->setValue(QStringLiteral("LastOpenProjectFolder"), m_qstrPath);

    // Opening the project again is the way back after a crash: an auto-save newer than the
    // file holds work the file lacks, and is offered first, as at start-up.
    const QString newer = qstrNewerAutoSave(m_qstrPath);
    if (!newer.isEmpty()) {
        vCloseSplashScreen(nullptr);
        const auto answer = QMessageBox::question(pGetMainWindowWidget(),
            tr("Auto recover project -- ") + qstrGetProductName(qstrGetProduct()),
            tr("The project\n\n%1\n\nhas an autosaved copy that is newer than the project file:\n\n%2\n\n"
               "Would you like to open the autosaved copy?")
                .arg(m_qstrPath, newer),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // From here on the member names the auto-save, so the header check, the open and the
        // warnings all refer to that copy.
        if (answer == QMessageBox::Yes)
            m_qstrPath = newer;
    }

    if (bClipExists(pstctBRD_GetCallbackStruct(), m_qstrPath.toUtf8().constData()))
        return bOpenProject();
    return bRelinkAndOpenProject();
}

// Reads the lists into locals and hands out just the first base clip and first clip. On a false
// return base and clip are left as the caller had them, while the last three arguments go straight
// to the reader and may have been written.
bool ProjectOpener::bReadHeader(const QString& path, CW_BaseClipInfo& base, CW_ClipInfo& clip, bool& absoluteOutput,
    QString& outputDirectory, QString& secondText)
{
    unsigned int version = 0;
    QString product;
    unsigned int value = 0;
    std::vector<CW_BaseClipInfo> bases;
    std::vector<CW_CLIP_ID> ids;
    std::vector<CW_ClipInfo> clips;
    if (!bReadProjectFileHeader(pstctBRD_GetCallbackStruct(), path.toUtf8().constData(), version, product, value, bases,
            ids, clips, absoluteOutput, outputDirectory, secondText))
        return false;
    // Tested before the empty lists, so an old file is named as such even when it records no clip.
    // Version 2017 throws, 2018 goes on. The exception passes through the open methods, which do
    // not catch it.
    if (version < 2018)
        throw CW_BadFile("ProjectOpener", 120,
            QStringLiteral("Attempted to read old-format project: %1").arg(path).toStdString(),
            tr("Project files from Brindle and Sorrel are not supported").toStdString());
    if (bases.empty() || clips.empty())
        return false;
    base = bases.front();
    clip = clips.front();
    return true;
}

bool ProjectOpener::bReadHeader(const QString& path, CW_BaseClipInfo& base, CW_ClipInfo& clip)
{
    bool absolute = false;
    QString directory, second;
    return bReadHeader(path, base, clip, absolute, directory, second);
}

void ProjectOpener::vReportUnreadable() const
{
    vShowWarning(pGetMainWindowWidget(),
        tr("The project %1 cannot be opened: the file cannot be read or is not a project file.").arg(m_qstrPath));
}

bool ProjectOpener::bOpenProject()
{
    CW_AutoLock(&g_mtxEngine, "OpenProject1");
    const bool projectWasOpen = bIsValidInstance(ProjectManagerInstance::instance()->getInstance());

    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    bool absoluteOutput = false;
    QString outputDirectory, secondText;
    // Reading the header before the close below means that a bad file leaves the current project
    // open.
    if (!bReadHeader(m_qstrPath, base, clip, absoluteOutput, outputDirectory, secondText)) {
        vReportUnreadable();
        return false;
    }

    if (projectWasOpen) {
        // The new project's clip folder is passed as the one to keep: it may be among the received
        // transfer folders, and deleting it would take away the media about to be opened.
        if (!vCheckAutoRecoverClipFolder(true, clip.qstrFolder))
            return false;
        vUpdateMainWindowWidgets(1);
    }

    pGetMemoryManager(0)->vSetCacheOriginalClip(
        pGetUserSettings()->value(QStringLiteral("CacheOriginalClip"), false).toBool());

    CW_AutoLock(&g_mtxEngine, "OpenProject2");
    XmlErrorHandler errorHandler;
    CW_Color colours[5];
    vGetPreferredOverlayColours(colours);
    const QByteArray resources
        = (pGetUserSettings()->value(QStringLiteral("InstallDir"), QString()).toString() + QStringLiteral("resources"))
              .toUtf8();
    CW_Instance project = nullptr;
    {
        ManagerSuite managers;
        project = pOpenProject(pstctBRD_GetCallbackStruct(), &base, &clip, secondText, nullptr, nullptr,
            qstrGetProductNameAndVersion(qstrGetProduct()), bIsAlternateProduct(qstrGetProduct()),
            m_qstrPath.toUtf8().constData(), iGetPreferredHistorySize(), resources.constData(), errorHandler,
            pGetMainWindowWidget(), colours, managers, false);
    }
    // The previous project is already closed at this point. The result is still true, so a caller
    // that needs to know whether a project is open must check the instance.
    if (!bIsValidInstance(project)) {
        vShowWarning(pGetMainWindowWidget(), tr("The project %1 could not be opened.").arg(m_qstrPath));
        return true;
    }

    // Listeners are told of the new project here, before the field mode, proxy scale and other
    // preferences below have been applied to it.
    ProjectManagerInstance::instance()->setInstance(project);
    // Only the field mode from the file header is carried over; the other values stay as the
    // engine reports them after opening, hence the copy that is changed and written back.
    if (const CW_BaseClipInfo* current = pcstctGetBaseClipInfo(project, 1)) {
        CW_BaseClipInfo copy = *current;
        copy.iFieldMode = base.iFieldMode;
        vSetBaseClipInfo(project, 1, copy);
    }
    vSetProjectHasChanged(project, false);
    vSetProxyScale(project, iGetViewProxyScale());
    vSetForceAllocThreshold(project, uiGetPreferredForceAllocThreshold());
    vSetDefaultFileExtension(project, qstrGetPreferredResultClipExtension().toUtf8().constData());
    vRegisterResourceClips(project);

    QString outputPath;
    if (!bValidateOutputDirectory(
            pGetMainWindowWidget(), absoluteOutput, outputDirectory, clip.qstrFolder.toUtf8(), outputPath))
        vRunChangeOutputDirectoryDialog(absoluteOutput, outputDirectory, clip.qstrFolder.toUtf8().constData());
    if (g_pMainWindow)
        bPostToMainWindow(new CWKCustomEvent(4000));
    return true;
}

bool ProjectOpener::bRelinkAndOpenProject()
{
    // The header first: it refuses a file larger than a project can be before it is read.
    // The bytes are the file's as they are; the engine reads them so.
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    if (!bReadHeader(m_qstrPath, base, clip)) {
        vReportUnreadable();
        return false;
    }
    const QByteArray bytes = baPoReadBounded(m_qstrPath);
    if (bytes.isEmpty()) {
        vReportUnreadable();
        return false;
    }
    // Closing the current project is not done here. The result only decides whether the path is
    // stored; this method returns true even when the user leaves the dialog without relinking.
    const bool reopened = bRunRelinkClipDialog(tr("Media unavailable"), base, clip, bytes);

    // Only the project the dialog opened from this file takes its path.
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (reopened && bIsValidInstance(project)) {
        if (TOLV_ProjectManager* manager = pGetProjectManager(project)) {
            manager->vSetProjectFilePath(m_qstrPath);
            manager->vSetPathConfirmed(true);
        }
    }
    return true;
}
