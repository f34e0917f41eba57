// Opening, saving and closing projects, and the clips and output folder they keep.
#include "media/ColourConversions.h"

#include "files/ClipFrames.h"
#include "files/ClipOutput.h"
#include "files/ProjectFile.h"
#include "files/ViewerFrames.h"
#include "media/ImageFile.h"
#include "media/ImageIO.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "brandor.h"
#include "files/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <algorithm>

using namespace standin;
using namespace standin::projectfile;

namespace {

// Guards the recorded clean-up calls, the switches and the write counters. It is separate from the
// registry's mutex, so tests can read the counters while a project is locked.
QMutex g_pfsTestMutex;
std::vector<testing::CleanUpCall> g_pfsCleanUps;
bool g_bPfsRefuseCleanUp = false;
bool g_bPfsCacheOriginal = false;
// Held for the whole of a save or auto-save and always taken before the registry's mutex; taking
// the two the other way round could deadlock. There is one for the process, so writes of different
// projects wait for each other as well.
QMutex g_pfsWriteMutex;
// Counts the callers inside vPfsNoteWrite, which saves pass through just before the file itself is
// written.
int g_iPfsWritesUnderWay = 0;
int g_iPfsMostWritesAtOnce = 0;
int g_iPfsWriteDelayMs = 0;

// Makes the manager on first need. The record owns it and it points back at the record, so it goes
// when the record does. Callers hold the registry's mutex, otherwise two threads could each make
// one.
void vPfsEnsureManager(CW_ProjectRecord& record)
{
    if (!record.pManager)
        record.pManager = std::make_unique<TOLV_ProjectManager>(&record);
}

// A new live project filled from file bytes; nothing stays registered when it fails.
CW_Instance pPfsOpenFromBytes(const QByteArray& bytes, const QString& sourceName)
{
    ParsedFile parsed;
    QString error;
    // Parsing comes before the registry is touched, so bytes that are no project leave nothing to
    // undo.
    if (!bParse(bytes, parsed, error))
        throw CW_BadFile(__FILE__, __LINE__, "pOpenProject: " + error.toStdString(),
            ("The file " + sourceName + " is not a project file.").toStdString());
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_Instance project = registry.pCreate();
    QStringList notes;
    try {
        // Applying the file can throw with the record half filled. The project is already
        // registered by then, so the handler closes it before passing the error on.
        vApplyToRecord(parsed, *project, &notes);
        vPfsEnsureManager(*project);
    } catch (...) {
        registry.vClose(project);
        throw;
    }
    // Notes do not stop the open; each becomes one line in the log.
    for (const QString& note : notes)
        Vosk::Logger::instance()->Log(("Project " + sourceName + ": " + note + ".").toStdString());
    return project;
}

// Closes the project before throwing, so the caller's handle is dead once this fails.
void vPfsRequireMedia(CW_Instance project, const CW_ClipInfo& clip)
{
    if (!bClipMediaReadable(clip)) {
        // The path is put together before the close because clip may be part of the very record
        // that vClose removes.
        const QString path = qstrClipFilePath(clip, clip.iFirstFileNumber);
        ProjectRegistry::instance().vClose(project);
        throw CW_Exception(("The clip " + path + " cannot be read.").toStdString(), "main clip unreadable");
    }
}

// Whether a clip's files are where the project says: a source clip's first file can be
// read; a rendered clip's folder is there (its frames may not all be rendered yet).
bool bPfsFilesThere(const CW_ClipInfo& clip)
{
    return clip.bSourceClip ? bClipMediaReadable(clip) : QFileInfo(clip.qstrFolder).isDir();
}

// The clips that moved with a relinked clip. Its folder went from one place to another;
// what is left of the two paths once their common trailing folders are taken off is the
// folder that moved (a shot's folder moved to another disk). A clip whose files are gone,
// and an absolute output folder that is gone, are looked for at the same place under the
// new folder and taken from there when found.
void vPfsFindMovedClips(CW_ProjectRecord& record, CW_CLIP_ID relinked, const QString& from, const QString& to)
{
    // Without both places there is no telling which folder moved.
    if (from.isEmpty() || to.isEmpty())
        return;
    QStringList before = QDir::cleanPath(QFileInfo(from).absoluteFilePath()).split(QLatin1Char('/'));
    QStringList after = QDir::cleanPath(QFileInfo(to).absoluteFilePath()).split(QLatin1Char('/'));
    // From /mnt/a/job/plates to /mnt/b/job/plates the loop drops plates and job, leaving /mnt/a
    // and /mnt/b. At least one part is kept on each side; for an absolute path that is the empty
    // part before the first slash.
    while (before.size() > 1 && after.size() > 1 && before.last() == after.last()) {
        before.removeLast();
        after.removeLast();
    }
    // The relinked files lie in the same folder as before, so no other clip can have moved with
    // them.
    if (before == after)
        return;
    // Either root may be empty, which stands for the top folder. From /x to /job/x the old root is
    // empty and the new one is /job, so /y is looked for at /job/y.
    const QString oldRoot = before.join(QLatin1Char('/'));
    const QString newRoot = after.join(QLatin1Char('/'));
    const auto moved = [&](const QString& folder) -> QString {
        const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        // The old root itself needs its own case: the prefix test below asks for a slash after it.
        // An empty new root is spelled out as "/" because an empty result means that the folder
        // did not move.
        if (clean == oldRoot)
            return newRoot.isEmpty() ? QStringLiteral("/") : newRoot;
        // The added slash keeps /mnt/ab from passing as a folder inside /mnt/a.
        if (!clean.startsWith(oldRoot + QLatin1Char('/')))
            return QString();
        // The remainder keeps its leading slash, so /mnt/a/mattes becomes /mnt/b/mattes.
        return newRoot + clean.mid(oldRoot.size());
    };
    for (auto& [id, files] : record.mapClipFiles) {
        // The relinked clip already has its new place, and a clip whose files are still there must
        // not be pulled away from them. The disk is asked last, after the tests that cost nothing.
        if (id == relinked || files.bSparse || files.qstrFolder.isEmpty()
            || bIsResourceClip(files) || bPfsFilesThere(files))
            continue;
        // The new folder is tried on a copy, so a clip whose files are not found there keeps its
        // recorded folder.
        CW_ClipInfo there = files;
        there.qstrFolder = moved(files.qstrFolder);
        if (there.qstrFolder.isEmpty())
            continue;
        // cleanPath drops a closing slash, so one that the recorded folder had is put back.
        if (files.qstrFolder.endsWith(QLatin1Char('/')) && !there.qstrFolder.endsWith(QLatin1Char('/')))
            there.qstrFolder += QLatin1Char('/');
        if (bPfsFilesThere(there)) {
            files.qstrFolder = there.qstrFolder;
            record.bChanged = true;
        }
    }
    // Only an absolute folder is looked for. A relative one is taken from the main clip's folder
    // and so follows that clip without help.
    if (record.bOutputAbsolute && !QFileInfo(record.qstrOutputDirectory).isDir()) {
        const QString folder = moved(record.qstrOutputDirectory);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            record.qstrOutputDirectory = folder;
            record.bChanged = true;
        }
    }
}

// A new project renders into the folder its file was made in: relative to the main clip's
// folder when it lies inside it, so that the two move together; never the source frames'
// own folder, where renders would pass for source media.
void vPfsSetOutputFromLocation(CW_ProjectRecord& record, const QString& location)
{
    // Clip 1 is the main clip and must be in the record already; the subscript would otherwise add
    // an empty one.
    const QString clipFolder = QDir::cleanPath(QFileInfo(record.mapClipFiles[1].qstrFolder).absoluteFilePath());
    const QString folder = QDir::cleanPath(QFileInfo(location).absoluteFilePath());
    // With the clip in /shots/a, the location /shots/a gives ".", /shots/a/work gives "work" and
    // /shots/b gives "../b". On Windows a location on another drive comes back absolute, which is
    // why the second case tests for that as well.
    const QString relative = QDir(clipFolder).relativeFilePath(folder);
    // The file was made right beside the source frames, so renders go to a subfolder of that
    // folder.
    if (relative == QLatin1String(".")) {
        record.bOutputAbsolute = false;
        record.qstrOutputDirectory = QStringLiteral("Results");
    } else if (!relative.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(relative)) {
        record.bOutputAbsolute = false;
        record.qstrOutputDirectory = relative;
    } else {
        // The location lies outside the main clip's folder, so the full path is kept and does not
        // follow the clip when it moves.
        record.bOutputAbsolute = true;
        record.qstrOutputDirectory = folder;
    }
}

} // namespace

namespace standin::testing {
// Counts writes under way, so a test sees whether two ever overlapped.
void vPfsNoteWrite(const QString&)
{
    // The delay is copied under the mutex and slept without it. Holding the mutex through the
    // sleep would keep a second caller out, and the highest count could then never pass 1.
    int delay = 0;
    {
        QMutexLocker lock(&g_pfsTestMutex);
        ++g_iPfsWritesUnderWay;
        g_iPfsMostWritesAtOnce = std::max(g_iPfsMostWritesAtOnce, g_iPfsWritesUnderWay);
        delay = g_iPfsWriteDelayMs;
    }
    if (delay > 0)
        QThread::msleep(static_cast<unsigned long>(delay));
    // The count goes down only after the delay, so two callers whose stays overlap are seen as 2.
    QMutexLocker lock(&g_pfsTestMutex);
    --g_iPfsWritesUnderWay;
}
} // namespace standin::testing

// ---- Project manager.

QString TOLV_ProjectManager::qstrGetProjectFilePath() const
{
    // The text is copied while the mutex is held, so the caller's copy is not affected by a later
    // change of path.
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return m_pProject->qstrFilePath;
}

// Takes the path exactly as given; vSetProjectFileName is the way in that makes it absolute.
void TOLV_ProjectManager::vSetProjectFilePath(const QString& path)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    m_pProject->qstrFilePath = path;
}

bool TOLV_ProjectManager::bGetPathConfirmed() const
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return m_pProject->bPathConfirmed;
}

void TOLV_ProjectManager::vSetPathConfirmed(bool confirmed)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    m_pProject->bPathConfirmed = confirmed;
}

void TOLV_ProjectManager::vCheckpointProject(QByteArray& buffer, bool)
{
    // The buffer receives the same form of the project that bSaveProject writes, but no file is
    // touched and the record still counts as changed if it did before.
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    buffer = baWrite(*m_pProject, kuiProjectFileVersion);
}

// ---- Project files.

CW_BOOL bReadProjectFileHeader(CW_CallbackStruct*, const char* pathUtf8, unsigned int& version, QString& product,
    unsigned int& clipCount, std::vector<CW_BaseClipInfo>& baseClips, std::vector<CW_CLIP_ID>& clipIds,
    std::vector<CW_ClipInfo>& clips, bool& absoluteOutput, QString& outputDirectory, QString& secondText)
{
    // The caller's variables are set only after the whole header has been read, so a false result
    // leaves them as they were.
    QByteArray bytes;
    if (!bReadFileBytes(QString::fromUtf8(pathUtf8), bytes))
        return false;
    HeaderContents header;
    if (!bReadHeader(bytes, header))
        return false;
    version = header.uiVersion;
    product = header.qstrProduct;
    baseClips = std::move(header.vecBases);
    clipIds = std::move(header.vecIds);
    clips = std::move(header.vecClips);
    // Counted from the caller's vector, because the header's own has just been moved from.
    clipCount = unsigned(clipIds.size());
    absoluteOutput = header.bAbsoluteOutput;
    outputDirectory = header.qstrOutputDirectory;
    secondText = header.qstrSecondText;
    return true;
}

// The path is that of a project file, not of a clip. The answer is true when its header can be
// read and the first clip listed there has readable media.
CW_BOOL bClipExists(CW_CallbackStruct* callbacks, const char* pathUtf8)
{
    unsigned int version = 0, count = 0;
    QString product, output, second;
    bool absolute = false;
    std::vector<CW_BaseClipInfo> bases;
    std::vector<CW_CLIP_ID> ids;
    std::vector<CW_ClipInfo> clips;
    if (!bReadProjectFileHeader(
            callbacks, pathUtf8, version, product, count, bases, ids, clips, absolute, output, second)
        || clips.empty())
        return false;
    return bClipMediaReadable(clips.front());
}

CW_Instance pOpenProject(CW_CallbackStruct*, const CW_BaseClipInfo* base, const CW_ClipInfo* clip, const QString&,
    void*, void*, const QString&, bool, const char* pathUtf8, int maximumHistorySize, const char*, QXmlErrorHandler&, QWidget*,
    const CW_Color overlayColours[5], ManagerSuite&, bool)
{
    const QString path = QString::fromUtf8(pathUtf8);
    QByteArray bytes;
    // Read before any project is made, so an unreadable file leaves nothing in the registry.
    if (!bReadFileBytes(path, bytes))
        throw CW_Exception(("The project file " + path + " cannot be read.").toStdString(), "pOpenProject: unreadable");
    CW_Instance project = pPfsOpenFromBytes(bytes, path);
    // The helper has released the mutex on return, so it is taken again here and held until the
    // record is complete.
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // Descriptions given by the caller replace the recorded ones of the main clip. This has to
    // happen before the media check, which must test the files that will really be used.
    if (base)
        project->mapClips[1] = *base;
    if (clip)
        project->mapClipFiles[1] = *clip;
    // Closes the project and throws when the main clip cannot be read, so nothing below runs on a
    // dead handle.
    vPfsRequireMedia(project, project->mapClipFiles[1]);
    project->qstrFilePath = QFileInfo(path).absoluteFilePath();
    // Remembers which clips the file lists. bCleanUpOnProjectClose spares the renders of these,
    // since opening the file again will want them.
    for (const auto& entry : project->mapClipFiles)
        project->setClipsInFile.insert(entry.first);
    // Comes after the replaced clip descriptions, so that opening alone does not make the project
    // count as changed.
    vMarkProjectRecordUnchanged(*project);
    // Zero or a negative size leaves the record's own size in place.
    if (maximumHistorySize > 0)
        project->uiMaximumHistorySize = static_cast<unsigned int>(maximumHistorySize);
    // The caller's array must hold five colours; the parameter is only a pointer, whatever its
    // declared length.
    if (overlayColours)
        std::copy(overlayColours, overlayColours + 5, project->aSelectionColours);
    // Only an open that succeeded shows its sets in the curve editor.
    vSyncCurveSets(*project);
    // What a write stopped part-way (a killed program) left beside the project or among its
    // results goes.
    const QStringList folders {QFileInfo(path).absolutePath(), qstrClipOutputFolder(*project)};
    // The output folder had to be worked out from the record under the mutex. Clearing the folders
    // is disk work and needs nothing from the record, so other threads are let in first.
    lock.unlock();
    for (const QString& folder : folders)
        imaging::vRemoveStaleTemporaries(QFile::encodeName(folder).toStdString(), false);
    return project;
}

CW_Instance pOpenProjectFromBuffer(CW_CallbackStruct*, const CW_BaseClipInfo& base, const CW_ClipInfo& clip,
    const QString& clipName, const CW_BaseClipInfo&, const CW_ClipInfo& initialClip, const QString&, bool,
    int maximumHistorySize, const QByteArray& buffer, const char*, QXmlErrorHandler&, QWidget*,
    const CW_Color overlayColours[5])
{
    CW_Instance project = pPfsOpenFromBytes(buffer, QStringLiteral("in memory"));
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // The relinked clip is the one recorded with the initial description.
    CW_CLIP_ID relinked = 0;
    // The clip is recognised by its folder and both parts of its file name, all of which must
    // match the initial description exactly. Id 0 is left to mean that none did.
    for (const auto& [id, recorded] : project->mapClipFiles) {
        if (recorded.qstrFolder == initialClip.qstrFolder && recorded.qstrFileName == initialClip.qstrFileName
            && recorded.qstrThirdPart == initialClip.qstrThirdPart) {
            relinked = id;
            break;
        }
    }
    if (relinked == 0) {
        // The project is registered by now, so it is closed before the error leaves.
        ProjectRegistry::instance().vClose(project);
        throw CW_Exception("The clip to relink is not part of the project.", "pOpenProjectFromBuffer: no clip");
    }
    project->mapClips[relinked] = base;
    project->mapClipFiles[relinked] = clip;
    // New media do not rename the clip: pages, layers and exports know it by its name.
    QString& name = project->mapClipNames[relinked];
    if (name.isEmpty())
        name = clipName;
    // Checked before other clips are looked for, so a relink to unreadable media moves nothing.
    vPfsRequireMedia(project, clip);
    vPfsFindMovedClips(*project, relinked, initialClip.qstrFolder, clip.qstrFolder);
    // The record now differs from the bytes it came from, so unlike a plain open this one leaves
    // something to save.
    project->bChanged = true;
    if (maximumHistorySize > 0)
        project->uiMaximumHistorySize = static_cast<unsigned int>(maximumHistorySize);
    if (overlayColours)
        std::copy(overlayColours, overlayColours + 5, project->aSelectionColours);
    vSyncCurveSets(*project);
    return project;
}

// Works in three steps: the record is turned into bytes under the registry's mutex, the file is
// written without it, and the result is noted under it again. Editing can go on during the slow
// part. False means that the project has no path; a failed write throws.
CW_BOOL bSaveProject(CW_Instance project)
{
    // Writes of one project follow each other: an older copy never lands after a newer one.
    QMutexLocker writeLock(&g_pfsWriteMutex);
    QByteArray bytes;
    QString path;
    std::uint64_t position = 0;
    std::set<CW_CLIP_ID> written;
    {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = standin::stctOpenProject(project, "bSaveProject");
        if (record.qstrFilePath.isEmpty())
            return false;
        bytes = baWrite(record, kuiProjectFileVersion);
        path = record.qstrFilePath;
        // The ids are taken together with the bytes. A clip registered while the file is being
        // written is not in it and must not be counted as listed.
        for (const auto& entry : record.mapClipFiles)
            written.insert(entry.first);
        // A change made while the copy is written is not in the file: it sets bChanged again.
        position = uiHistoryPosition(record);
        // The flag is set aside so that both outcomes come out right. If an edit arrives during
        // the write, bChanged is true again and survives a good write. If the write fails, the old
        // flag is joined back in, so a project with unsaved work never ends up looking saved.
        record.bChangedBeforeWrite = record.bChanged;
        record.bChanged = false;
    }
    // Called with the write mutex held, so a test sees the highest count stay at 1 for saves and
    // auto-saves.
    testing::vPfsNoteWrite(path);
    try {
        vWriteFileAtomically(path, bytes);
    } catch (...) {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        // The project may have been closed while the mutex was free, so the handle is checked
        // before it is used.
        if (ProjectRegistry::instance().bIsLive(project)) {
            project->bChanged = project->bChanged || project->bChangedBeforeWrite;
            project->bChangedBeforeWrite = false;
        }
        throw;
    }
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    if (ProjectRegistry::instance().bIsLive(project)) {
        project->bChangedBeforeWrite = false;
        // This is the position from when the bytes were made, not the present one, because undo
        // steps added during the write are not in the file.
        project->uiSavedSerial = position;
        project->setClipsInFile = std::move(written);
    }
    return true;
}

// Makes the project in memory only; the path is set but no file is written until the first save.
CW_Instance pNewProject(CW_CallbackStruct*, const CW_BaseClipInfo* base, const QString& clipName, CW_ClipInfo* clip,
    const QString&, bool, const QString& projectName, bool, const QString& location, int maximumHistorySize,
    const char*, QXmlErrorHandler&, QObject*, const CW_Color overlayColours[5])
{
    // Unusable input gives a null result instead of an exception, and it is tested before a
    // project is registered.
    if (!base || !clip || !bClipMediaReadable(*clip) || projectName.isEmpty())
        return nullptr;
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_Instance project = registry.pCreate();
    CW_BaseClipInfo stored = *base;
    // The engine keeps the frame count and aspect consistent with what it was given.
    const unsigned int files = unsigned(std::max(0, clip->iLastFileNumber - clip->iFirstFileNumber + 1));
    stored.setNumImageFilesInClip(files);
    stored.iFirstIndex = clip->iFirstFileNumber;
    stored.uiCount = stored.uiGetNumberOfFrames(files);
    // 1920 by 1080 gives about 1.778; a height of 0 gives 0 and avoids the division.
    stored.dFrameAspectRatio = stored.uiHeight ? double(stored.uiWidth) / stored.uiHeight : 0.0;
    project->mapClips[1] = stored;
    project->mapClipFiles[1] = *clip;
    project->mapClipNames[1] = clipName;
    project->qstrFilePath =
        QDir(location).absoluteFilePath(projectName + qstrGetFileExtension(qstrGetProduct()));
    // Reads the folder of clip 1, so it must follow the lines that store the clip.
    vPfsSetOutputFromLocation(*project, location);
    if (maximumHistorySize > 0)
        project->uiMaximumHistorySize = static_cast<unsigned int>(maximumHistorySize);
    // As an opened project takes them: the same project looks the same either way.
    if (overlayColours)
        std::copy(overlayColours, overlayColours + 5, project->aSelectionColours);
    // Marked after the clip, path and output folder are in place, so a new project starts out with
    // nothing to save.
    vMarkProjectRecordUnchanged(*project);
    vPfsEnsureManager(*project);
    vSyncCurveSets(*project);
    return project;
}

CW_BOOL bProjectFileExists(CW_Instance project)
{
    QString path;
    {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        // Only the copy of the path needs the mutex; the disk is asked after it has been released.
        path = standin::stctOpenProject(project, "bProjectFileExists").qstrFilePath;
    }
    return !path.isEmpty() && QFileInfo::exists(path);
}

void vSetProjectFileName(CW_Instance project, const QString& path)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // A relative path is fixed against the current folder now, so a later change of that folder
    // does not move the project. An empty path stays empty, and bSaveProject then returns false.
    standin::stctOpenProject(project, "vSetProjectFileName").qstrFilePath
        = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

void vSetUseTimeCode(CW_Instance project, bool useTimeCode)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "vSetUseTimeCode").bUseTimeCode = useTimeCode;
}

// Finds a free name but does not reserve it: until a clip is registered under it, a second call
// gives the same answer.
QString qstrGenerateUniqueClipName(CW_Instance project, const QString& wanted)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    const CW_ProjectRecord& record = standin::stctOpenProject(project, "qstrGenerateUniqueClipName");
    auto taken = [&](const QString& name) {
        for (const auto& entry : record.mapClipNames) {
            if (entry.second == name)
                return true;
        }
        return false;
    };
    if (!taken(wanted))
        return wanted;
    // The number is put straight behind the wanted name: with plate and plate1 taken the result is
    // plate2. The names are finite, so a free one is always reached.
    for (int number = 1;; ++number) {
        const QString name = wanted + QString::number(number);
        if (!taken(name))
            return name;
    }
}

QString qstrGetProjectAutoSaveName(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return standin::stctOpenProject(project, "qstrGetProjectAutoSaveName").qstrAutoSaveName;
}

// An empty auto-save name switches auto-saving off, as bAutoSaveProject then returns false without
// writing.
void vSetProjectAutoSaveFileName(CW_Instance project, const QString& autoSaveName, const QString& backupName)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetProjectAutoSaveFileName");
    record.qstrAutoSaveName = autoSaveName;
    record.qstrAutoSaveBackupName = backupName;
}

// Writes a copy beside the real save and leaves the changed flag, the saved position and the list
// of clips in the file alone, so the project still counts as unsaved afterwards.
CW_BOOL bAutoSaveProject(CW_Instance project)
{
    // The same mutex as in bSaveProject, so an auto-save and a save never write at the same time.
    QMutexLocker writeLock(&g_pfsWriteMutex);
    QByteArray bytes;
    QString path;
    {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        const CW_ProjectRecord& record = standin::stctOpenProject(project, "bAutoSaveProject");
        if (record.qstrAutoSaveName.isEmpty())
            return false;
        bytes = baWrite(record, kuiProjectFileVersion);
        path = record.qstrAutoSaveName;
    }
    testing::vPfsNoteWrite(path);
    // A failure goes straight to the caller; nothing in the record was altered, so nothing has to
    // be put back.
    vWriteFileAtomically(path, bytes);
    return true;
}

TOLV_ProjectManager* pGetProjectManager(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // A handle that is no longer live gives null here. The manager returned belongs to the record
    // and must not be used after the project is closed.
    if (!ProjectRegistry::instance().bIsLive(project))
        return nullptr;
    vPfsEnsureManager(*project);
    return project->pManager.get();
}

QString qstrGetProjectName(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // The answer is the whole file path, not a bare name.
    return standin::stctOpenProject(project, "qstrGetProjectName").qstrFilePath;
}

CW_BOOL bProjectHasChanged(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // Asks the model's own test instead of reading bChanged alone.
    return bProjectRecordChanged(standin::stctOpenProject(project, "bProjectHasChanged"));
}

void vSetProjectHasChanged(CW_Instance project, bool changed)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetProjectHasChanged");
    // Setting only raises the flag. Clearing goes through the same call that opening uses, so that
    // everything it resets agrees.
    if (changed)
        record.bChanged = true;
    else
        vMarkProjectRecordUnchanged(record);
}

// ---- Clips.

CW_CLIP_ID eGetClipID(CW_Instance project, const QString& name)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // The first clip found with the name wins. Ids are given out from 1, so 0 is free to mean that
    // there is no such clip.
    for (const auto& [id, clipName] : standin::stctOpenProject(project, "eGetClipID").mapClipNames) {
        if (clipName == name)
            return id;
    }
    return 0;
}

CW_CLIP_ID eRegisterBaseClip(
    CW_Instance project, const QString& name, const CW_BaseClipInfo& base, const CW_ClipInfo& clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "eRegisterBaseClip");
    // One above the highest id in use, starting at 1: with clips 1, 2 and 5 the next is 6. Gaps
    // are not filled, but the id of a deleted highest clip is given out again.
    CW_CLIP_ID id = record.mapClips.empty() ? 1 : record.mapClips.rbegin()->first + 1;
    record.mapClips[id] = base;
    record.mapClipFiles[id] = clip;
    record.mapClipNames[id] = name;
    // Runs on the stored copy, so the clip and its name must be in the maps before this line.
    standin::vPlaceNewClipFiles(record, id);
    standin::vSetClipConversion(record.mapClipFiles[id]);
    // Directly connected slots run inside the emit and may call functions that take this mutex, so
    // it is released first.
    lock.unlock();
    emit record.pParameterManager->availableClipsChanged();
    return id;
}

CW_CLIP_ID eRegisterDerivedClip(
    CW_Instance project, CW_CLIP_ID baseClip, const CW_ClipInfo* clip, const QString& name, CW_BOOL)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "eRegisterDerivedClip");
    auto base = record.mapClips.find(baseClip);
    // Also guarantees that there is at least one clip, which the use of rbegin below depends on.
    if (base == record.mapClips.end() || !clip)
        throw CW_Exception("The parent clip is not part of the project.", "eRegisterDerivedClip: no base clip");
    // The derived clip starts with its parent's description and differs only in naming that
    // parent. The parent is also noted in mapBaseClips, which bDeleteClip consults.
    CW_BaseClipInfo derived = base->second;
    derived.eParentClip = baseClip;
    const CW_CLIP_ID id = record.mapClips.rbegin()->first + 1;
    record.mapClips[id] = derived;
    record.mapClipFiles[id] = *clip;
    record.mapClipFiles[id].bDerived = true;
    record.mapClipNames[id] = name;
    record.mapBaseClips[id] = baseClip;
    record.bChanged = true;
    standin::vPlaceNewClipFiles(record, id);
    lock.unlock();
    emit record.pParameterManager->availableClipsChanged();
    return id;
}

CW_BOOL bDeleteClip(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bDeleteClip");
    // Clip 1 is the main clip, which the rest of the record assumes to be there, so it can never
    // be deleted.
    if (clip == 1 || !record.mapClips.count(clip))
        return false;
    // A clip that others derive from stays until those are gone. An entry that names the clip as
    // its own base does not count.
    for (const auto& [derived, base] : record.mapBaseClips)
        if (base == clip && derived != clip)
            return false;
    record.mapClips.erase(clip);
    record.mapClipFiles.erase(clip);
    record.mapClipNames.erase(clip);
    record.mapBaseClips.erase(clip);
    record.setGarbageMatteClips.erase(clip);
    // Whatever still refers to the clip is turned away from it: the proxies to 0, meaning none,
    // and the viewer to the main clip. A leftover id could later belong to another clip, since ids
    // can be given out again.
    if (record.eProxyHalfRes == clip)
        record.eProxyHalfRes = 0;
    if (record.eProxyQuarterRes == clip)
        record.eProxyQuarterRes = 0;
    if (record.viewer.eDisplayedClip == clip)
        record.viewer.eDisplayedClip = 1;
    record.bChanged = true;
    lock.unlock();
    emit record.pParameterManager->availableClipsChanged();
    return true;
}

const CW_ClipInfo* pcstctGetClipInfo(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    if (!ProjectRegistry::instance().bIsLive(project) || !project->mapClips.count(clip))
        return nullptr;
    // The caller reads through this pointer after the mutex is released. It points at the entry in
    // the record, so vSetClipInfo changes what it shows, and deleting the clip or closing the
    // project ends its life.
    return &project->mapClipFiles[clip];
}

void vSetBaseClipInfo(CW_Instance project, CW_CLIP_ID clip, const CW_BaseClipInfo& base)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetBaseClipInfo");
    if (!record.mapClips.count(clip))
        throw CW_Exception("The clip is not part of the project.", "vSetBaseClipInfo: unknown clip");
    // The clip is compared in the form the project file gives it, before and after, so a change in
    // something the file does not hold leaves the project unchanged.
    const QString before = standin::projectfile::qstrClipAsWritten(record, clip);
    record.mapClips[clip] = base;
    // A description the project file would hold otherwise is a change to save.
    if (standin::projectfile::qstrClipAsWritten(record, clip) != before)
        record.bChanged = true;
}

// Replaces the description of a clip. When the clip becomes a grey matte, new files are written
// first and the description is pointed at those instead of the ones passed in.
void vSetClipInfo(CW_Instance project, CW_CLIP_ID clip, const CW_ClipInfo& info, void* macroCommand)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord* record = &standin::stctOpenProject(project, "vSetClipInfo");
    if (!record->mapClips.count(clip))
        throw CW_Exception("The clip is not part of the project.", "vSetClipInfo: unknown clip");
    // A clip made a grey matte is read from grey files of its own, written without the lock;
    // the files it was read from are the user's and stay as they are.
    CW_ClipInfo applied = info;
    // Planned under the mutex from the present record; an empty plan means that the description is
    // applied as it was given.
    const std::optional<standin::MatteFiles> matte = standin::optPlanMatteFiles(*record, clip, info);
    if (matte) {
        lock.unlock();
        standin::vWriteMatteFiles(*matte);
        lock.relock();
        // While the files were being written the project could have been closed or the clip
        // deleted, so the record is looked up and the clip tested afresh. The earlier pointer must
        // not be trusted after the gap.
        record = &standin::stctOpenProject(project, "vSetClipInfo");
        if (!record->mapClips.count(clip))
            throw CW_Exception("The clip is not part of the project.", "vSetClipInfo: clip gone");
        applied = matte->target;
        record->bChanged = true;
    }
    // Within a macro command the change is one of its steps, undone with it; undoing points a
    // matte back at its old files, and the grey ones stay for a redo.
    if (auto* macro = static_cast<CW_MacroCommand*>(macroCommand)) {
        CW_ProjectRecord* target = record;
        // Taken before the new description goes in, since this is what undo puts back.
        const CW_ClipInfo before = record->mapClipFiles[clip];
        // The steps hold copies of both descriptions but a bare pointer to the record, so the
        // command must not run after the project is gone.
        macro->vAddStep([target, clip, applied] { target->mapClipFiles[clip] = applied; },
            [target, clip, before] { target->mapClipFiles[clip] = before; });
    }
    // Has to precede the assignment below, because it compares the old description, still in the
    // map, with the new one.
    if (!matte)
        standin::vNoteClipNamingChange(*record, clip, record->mapClipFiles[clip], applied);
    const QString before = standin::projectfile::qstrClipAsWritten(*record, clip);
    record->mapClipFiles[clip] = applied;
    if (standin::projectfile::qstrClipAsWritten(*record, clip) != before)
        record->bChanged = true;
    standin::vSetClipConversion(applied);
    // The clip now reads from other files, so images decoded from the earlier ones would be out of
    // date.
    if (matte)
        standin::vForgetDecodedFrames();
}

QString qstrGetClipName(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    const auto& names = standin::stctOpenProject(project, "qstrGetClipName").mapClipNames;
    auto it = names.find(clip);
    // An unknown clip gives an empty name, not an error.
    return it == names.end() ? QString() : it->second;
}

void vSetClipName(CW_Instance project, CW_CLIP_ID clip, const QString& name)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetClipName");
    if (!record.mapClips.count(clip))
        throw CW_Exception("The clip is not part of the project.", "vSetClipName: unknown clip");
    const auto it = record.mapClipNames.find(clip);
    // Giving a clip the name it already has leaves nothing to save.
    if (it == record.mapClipNames.end() || it->second != name)
        record.bChanged = true;
    record.mapClipNames[clip] = name;
}

std::vector<CW_CLIP_ID> pglGetClipList(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // The ids are copied out in the order of the map, so the caller can go through them without
    // the mutex, though clips may come and go meanwhile.
    std::vector<CW_CLIP_ID> ids;
    for (const auto& entry : standin::stctOpenProject(project, "pglGetClipList").mapClips)
        ids.push_back(entry.first);
    return ids;
}

CW_BOOL bGetOriginalClipCached(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "bGetOriginalClipCached");
    // Original images are read from disk on demand; nothing is held in a cache.
    return false;
}

void vSetProxyScale(CW_Instance project, int scale)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "vSetProxyScale").iProxyScale = scale;
}

void vSetForceAllocThreshold(CW_Instance project, unsigned int threshold)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "vSetForceAllocThreshold").uiForceAllocThreshold = threshold;
}

void vSetMaximumHistorySize(CW_Instance project, unsigned int size)
{
    // Refused before the project is looked up, so the size in the record is never set to 0 from
    // here.
    if (size == 0)
        throw CW_Exception("The undo history must keep at least one step.", "vSetMaximumHistorySize: 0");
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetMaximumHistorySize");
    record.uiMaximumHistorySize = size;
    // Trimming at once makes a smaller size take effect immediately: going from 50 steps to 10
    // does not wait for the next edit.
    vTrimUndoHistory(record);
}

unsigned int uiGetMaximumHistorySize(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return standin::stctOpenProject(project, "uiGetMaximumHistorySize").uiMaximumHistorySize;
}

// ---- Output folder.

QString qstrGetOutputDirectory(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // The text is returned as stored and may be relative; bGetOutputDirectoryAbsolute tells which,
    // so the two have to be read together.
    return standin::stctOpenProject(project, "qstrGetOutputDirectory").qstrOutputDirectory;
}

CW_BOOL bGetOutputDirectoryAbsolute(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return standin::stctOpenProject(project, "bGetOutputDirectoryAbsolute").bOutputAbsolute;
}

void vSetOutputDirectory(CW_Instance project, bool absolute, const QString& directory)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetOutputDirectory");
    // Compared before the assignment, so setting the same folder again does not mark the project
    // as changed.
    if (record.bOutputAbsolute != absolute || record.qstrOutputDirectory != directory)
        record.bChanged = true;
    record.bOutputAbsolute = absolute;
    record.qstrOutputDirectory = directory;
}

// ---- Close.

CW_BOOL bCleanUpOnProjectClose(CW_Instance project, int save, bool retain, const std::vector<CW_CLIP_ID>& clips)
{
    {
        // The call is recorded even when it is then refused. The braces matter: bSaveProject below
        // reaches vPfsNoteWrite, which takes this same mutex and would wait forever if it were
        // still held.
        QMutexLocker testLock(&g_pfsTestMutex);
        g_pfsCleanUps.push_back({save, retain, clips});
        if (g_bPfsRefuseCleanUp)
            return false;
    }
    // Only the value 1 saves; any other goes straight on to the clean-up.
    if (save == 1) {
        QString path;
        {
            QMutexLocker lock(&ProjectRegistry::instance().mutex());
            path = standin::stctOpenProject(project, "bCleanUpOnProjectClose").qstrFilePath;
        }
        // Without this test bSaveProject would merely return false, and the renders would be
        // deleted although nothing had been saved.
        if (path.isEmpty())
            throw CW_Exception("The project has never been saved, so it has no file to save into. Use Save As first.",
                "bCleanUpOnProjectClose: no file name");
        // Saving comes before the deletion for two reasons: a failed write throws and so keeps the
        // renders, and a good one refreshes setClipsInFile, so clips just saved for the first time
        // are spared below.
        bSaveProject(project);
    }
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bCleanUpOnProjectClose");
    // The cached renders of a clip are its rendered image files; source media are never
    // deleted, nor the renders of a clip the project file lists: reopening it shows them.
    for (CW_CLIP_ID id : clips) {
        auto it = record.mapClipFiles.find(id);
        if (it == record.mapClipFiles.end() || it->second.bSourceClip || record.setClipsInFile.count(id)
            || bIsResourceClip(it->second))
            continue;
        // Both ends are included: 1001 to 1003 removes three files. A frame that was never
        // rendered has no file, and the failed removal is ignored.
        for (int number = it->second.iFirstFileNumber; number <= it->second.iLastFileNumber; ++number)
            QFile::remove(qstrClipFilePath(it->second, number));
    }
    return true;
}

// ---- Memory manager.

void BRD_MemoryManager::vSetCacheOriginalClip(bool cache)
{
    // One setting for the whole process, not for each project.
    QMutexLocker lock(&g_pfsTestMutex);
    g_bPfsCacheOriginal = cache;
}

bool BRD_MemoryManager::bGetCacheOriginalClip() const
{
    QMutexLocker lock(&g_pfsTestMutex);
    return g_bPfsCacheOriginal;
}

BRD_MemoryManager* pGetMemoryManager(int)
{
    // Made on the first call and shared by all callers, whatever number they pass. The caller does
    // not own it.
    static BRD_MemoryManager s_manager;
    return &s_manager;
}

// ---- Test controls.

namespace standin::testing {

// Builds a project from one image path by asking the image router for the sequence around it, then
// registering the result as a clip.
CW_Instance pCreateProjectFromClip(const QString& imagePath, const QString& name)
{
    BRD_ImageIO_Router* router = pGetImageIORouter();
    const QByteArray pathUtf8 = imagePath.toUtf8();
    CW_OpenMovieStruct movie {imagePath, {}};
    router->vOpenMovie(movie);
    std::string folder, prefix, postfix, header;
    int first = 0, last = 0, digits = 0, interlace = 0;
    float rate = 0.0f;
    CW_BaseClipInfo base;
    CW_ClipInfo clip;
    // The image is examined only when the path is a valid clip, as the second call is skipped once
    // the first fails.
    const bool valid = router->bIsValidClip(pathUtf8.constData(), 0, clip.colourspace, folder, prefix, postfix, first,
                           last, digits, interlace, rate)
        && router->bGetImageInfo(pathUtf8.constData(), 0, base.uiWidth, base.uiHeight, clip.iImageFormat,
            clip.iImageType, clip.iFileFormat, header);
    // Closed before the result is tested, so the exception below does not leave the movie open.
    router->vCloseMovie(pathUtf8.constData());
    if (!valid)
        throw CW_Exception("The clip " + imagePath.toStdString() + " cannot be read.", "pCreateProjectFromClip");
    clip.qstrFolder = QString::fromStdString(folder);
    clip.qstrFileName = QString::fromStdString(prefix);
    clip.qstrThirdPart = QString::fromStdString(postfix);
    clip.iFirstFileNumber = first;
    clip.iLastFileNumber = last;
    clip.iThirdNumber = digits;
    clip.qstrHeaderInfo = QString::fromStdString(header);
    clip.bMovie = router->bIsMovie(pathUtf8.constData());
    base.uiCount = unsigned(last - first + 1);
    // A rate of 0 means that none was reported, and the default of the new description stays.
    if (rate != 0.0f)
        base.fFrameRate = rate;
    base.iFirstIndex = first;
    base.setNumImageFilesInClip(base.uiCount);
    base.dFrameAspectRatio = base.uiHeight ? double(base.uiWidth) / base.uiHeight : 0.0;
    base.filmType = CW_FilmTypeFactory::byName("Custom");

    CW_Instance project = ProjectRegistry::instance().pCreate();
    // Called without the registry's mutex because this function takes it itself. In a project
    // without clips the new one gets id 1 and so becomes the main clip.
    eRegisterBaseClip(project, name, base, clip);
    return project;
}

// Writes any version the test asks for, where the ordinary save uses the current one only. The
// project takes the new path once the write has succeeded, and its changed flag is left alone.
void vWriteProjectFile(CW_Instance project, const QString& path, unsigned int version)
{
    QByteArray bytes;
    {
        QMutexLocker lock(&ProjectRegistry::instance().mutex());
        bytes = baWrite(standin::stctOpenProject(project, "vWriteProjectFile"), version);
    }
    vWriteFileAtomically(path, bytes);
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    project->qstrFilePath = QFileInfo(path).absoluteFilePath();
}

void vSetProjectFilePath(CW_Instance project, const QString& path)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // Stored word for word, so a test can also set a relative or an empty path.
    standin::stctOpenProject(project, "vSetProjectFilePath").qstrFilePath = path;
}

std::vector<CleanUpCall> vecGetCleanUpCalls()
{
    QMutexLocker lock(&g_pfsTestMutex);
    // A copy, so the caller can go through the calls while further ones are being recorded.
    return g_pfsCleanUps;
}

void vSetCleanUpRefused(bool refused)
{
    QMutexLocker lock(&g_pfsTestMutex);
    // While this is set, bCleanUpOnProjectClose records the call and returns false before it saves
    // or deletes anything.
    g_bPfsRefuseCleanUp = refused;
}

void vSetProjectWriteDelay(int milliseconds)
{
    QMutexLocker lock(&g_pfsTestMutex);
    // Stretches each stay in vPfsNoteWrite so that overlapping writes would be noticed; zero or
    // less means no wait.
    g_iPfsWriteDelayMs = milliseconds;
}

int iGetMostProjectWritesAtOnce()
{
    QMutexLocker lock(&g_pfsTestMutex);
    // The highest count since the last reset; more than 1 means that two writes overlapped.
    return g_iPfsMostWritesAtOnce;
}

int iGetProjectWritesUnderWay()
{
    QMutexLocker lock(&g_pfsTestMutex);
    // Lets a test wait until a write has begun before it edits or closes the project.
    return g_iPfsWritesUnderWay;
}

void vResetProjectFiles()
{
    QMutexLocker lock(&g_pfsTestMutex);
    // The count of writes under way is left out on purpose of the reset: a caller still in
    // vPfsNoteWrite will take its 1 off later, and from 0 that would give -1.
    g_iPfsMostWritesAtOnce = 0;
    g_iPfsWriteDelayMs = 0;
    g_pfsCleanUps.clear();
    g_bPfsRefuseCleanUp = false;
    g_bPfsCacheOriginal = false;
    vSetProjectWriteHook({});
}

} // namespace standin::testing
