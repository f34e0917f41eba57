/*
 * Decides where export files go and has them written behind an overwrite question.
 * eWriteExportFiles lists the files of the map that already exist, hands the engine's writer a
 * callback that asks the user, and turns the outcome into one of three results. The default folder
 * comes from tutorial mode, a remembered setting or the open project, in that order; the remaining
 * helpers trim a folder, complete a file name, test event 58 and show message boxes.
 */
#include "ExportWriter.h"

#include "Vosk.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "tolvane.h"
#include "velmor.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <optional>

namespace {
// Longer folder settings are not folders the program wrote.
constexpr int kiEwMaxFolderLength = 4096;
// A question naming more files than this lists the first ones only.
constexpr int kiEwListedFiles = 10;

// The map's files that exist now, in the writer's order.
QStringList qslEwExistingFiles(const CW_FileMap& map)
{
    QStringList existing;
    if (!map)
        return existing;
    // An empty key and the key __ERROR__ are skipped, as neither names a file to ask about.
    for (auto entry = map->constBegin(); entry != map->constEnd(); ++entry)
        if (!entry.key().isEmpty() && entry.key() != QLatin1String("__ERROR__") && QFileInfo::exists(entry.key()))
            existing << entry.key();
    return existing;
}

bool bEwConfirmOverwriteOfSet(const QStringList& existing)
{
    QString text = QStringLiteral("Overwrite %1 existing files?\n").arg(existing.size());
    for (int i = 0; i < existing.size() && i < kiEwListedFiles; ++i)
        text += QLatin1Char('\n') + existing[i];
    // With 12 existing files the text names the first 10 and ends in "(and 2 more)".
    if (existing.size() > kiEwListedFiles)
        text += QStringLiteral("\n(and %1 more)").arg(existing.size() - kiEwListedFiles);
    return QMessageBox::question(
               nullptr, QStringLiteral("File exists"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes;
}

// Where an export starts before one was saved: the project file's folder, or the main
// clip's while the project has no file; with a trailing "/", as the folder settings keep it.
QString qstrEwProjectFolder()
{
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return QString();
    QString folder;
    TOLV_ProjectManager* manager = pGetProjectManager(project);
    if (manager && bProjectFileExists(project))
        folder = QFileInfo(manager->qstrGetProjectFilePath()).absolutePath();
    const CW_ClipInfo* clip = pcstctGetClipInfo(project, 1);
    if (folder.isEmpty() && clip && !clip->qstrFolder.isEmpty() && QFileInfo(clip->qstrFolder).isDir())
        folder = QFileInfo(clip->qstrFolder).absoluteFilePath();
    if (folder.isEmpty())
        return folder;
    // cleanPath strips a trailing slash except at the root, so the slash is added back unless the
    // folder is / itself.
    folder = QDir::cleanPath(folder);
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}
} // namespace

bool bConfirmOverwrite(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    return QMessageBox::question(nullptr, QStringLiteral("File exists"),
               QStringLiteral("Overwrite existing file ") + path + QStringLiteral("?"),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes;
}

ExportWriteResult eWriteExportFiles(const CW_FileMap& map)
{
    // Taken before the writer runs, so files it creates on the way cannot change which question is
    // asked.
    const QStringList existing = qslEwExistingFiles(map);
    std::optional<bool> setAnswer;
    bool declined = false;
    auto confirm = [&](const QString& path) {
        bool yes = true;
        if (existing.size() > 1) {
            // One answer serves the whole set: setAnswer stays empty until the writer first asks,
            // and later paths get the stored reply.
            if (!setAnswer)
                setAnswer = bEwConfirmOverwriteOfSet(existing);
            yes = *setAnswer;
        } else {
            yes = bConfirmOverwrite(path);
        }
        // Once set, this stays set, so that a false from the writer can be told apart as a refusal
        // or a failure.
        declined = declined || !yes;
        return yes;
    };
    if (velmor::writeFileMap(map, confirm))
        return ExportWriteResult::Written;
    return declined ? ExportWriteResult::Declined : ExportWriteResult::Failed;
}

QString qstrDefaultExportFolder(const QString& lastFolderKey)
{
    if (g_pMainWindow && g_pMainWindow->bGetTutorialMode())
        return qstrGetInstallPath(QStringLiteral("tutorials"));
    const QString remembered = pGetUserSettings()->value(lastFolderKey).toString().left(kiEwMaxFolderLength);
    return remembered.isEmpty() ? qstrEwProjectFolder() : remembered;
}

QString qstrCutAfterLastSeparator(const QString& folder)
{
    int at = int(folder.lastIndexOf(QLatin1Char('/')));
    if (at < 0)
        at = int(folder.lastIndexOf(QLatin1Char('\\')));
    return at < 0 ? folder : folder.left(at + 1);
}

QString qstrWithExtension(const QString& fileName, const QString& extension)
{
    // The test looks anywhere in the name, so with extension .txt the name a.txt.old is left
    // alone.
    return fileName.contains(extension) ? fileName : fileName + extension;
}

bool bExportAllowed()
{
    return bIsEventAllowed(ProjectManagerInstance::instance()->getInstance(), 58);
}

void vExportInformation(QWidget* parent, const QString& text)
{
    QMessageBox::information(parent, qstrGetProductName(qstrGetProduct()), text, QMessageBox::Ok);
}

void vExportWarning(QWidget* parent, const QString& text)
{
    QMessageBox::warning(parent, qstrGetProductName(qstrGetProduct()), text, QMessageBox::Ok);
}
