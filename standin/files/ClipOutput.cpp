// Moving rendered clips' files and rewriting them under a changed naming.
#include "files/ClipOutput.h"

#include "files/ClipFrames.h"
#include "files/ProjectFile.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <utility>
#include <vector>

using standin::projectfile::qstrClipFilePath;

namespace {

QMutex g_coTestMutex;
// A test's planted failure: the move of the file after this many moved ones fails.
int g_iCoFailMoveAfter = -1;
int g_iCoFilesMoved = 0;

bool bCoResourceClip(const CW_ClipInfo& clip)
{
    return clip.qstrFolder == QLatin1String("CWK-Resource:Unique?");
}

bool bCoMoveFile(const QString& from, const QString& to)
{
    {
        QMutexLocker lock(&g_coTestMutex);
        if (g_iCoFailMoveAfter >= 0 && g_iCoFilesMoved >= g_iCoFailMoveAfter)
            return false;
        ++g_iCoFilesMoved;
    }
    if (QFile::exists(to) && !QFile::remove(to))
        return false;
    return QFile::rename(from, to) || (QFile::copy(from, to) && QFile::remove(from));
}

bool bCoSameNaming(const CW_ClipInfo& a, const CW_ClipInfo& b)
{
    return a.qstrFileName == b.qstrFileName && a.qstrThirdPart == b.qstrThirdPart && a.iThirdNumber == b.iThirdNumber;
}

CW_ProjectRecord& stctCoProject(CW_Instance project, const char* operation)
{
    if (!standin::ProjectRegistry::instance().bIsLive(project))
        throw CW_Exception("There is no open project.", std::string(operation) + ": invalid handle");
    return *project;
}

} // namespace

namespace standin {

bool bMoveClipFiles(CW_ProjectRecord& record, CW_CLIP_ID clip, const QString& folder, std::string& error)
{
    auto it = record.mapClipFiles.find(clip);
    if (it == record.mapClipFiles.end()) {
        error = "The clip is not part of the project.";
        return false;
    }
    CW_ClipInfo& info = it->second;
    if (bCoResourceClip(info) || QDir(info.qstrFolder) == QDir(folder))
        return true;
    if (!QDir().mkpath(folder)) {
        error = "The folder " + folder.toStdString() + " cannot be created.";
        return false;
    }
    std::vector<std::pair<QString, QString>> moved;
    for (int number = info.iFirstFileNumber; number <= info.iLastFileNumber; ++number) {
        const QString from = qstrClipFilePath(info, number);
        if (!QFile::exists(from))
            continue;
        const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
        if (!bCoMoveFile(from, to)) {
            for (auto back = moved.rbegin(); back != moved.rend(); ++back)
                QFile::rename(back->second, back->first);
            error = "The file " + from.toStdString() + " cannot be moved to " + folder.toStdString() + ".";
            return false;
        }
        moved.emplace_back(from, to);
    }
    info.qstrFolder = QDir(folder).absolutePath() + QLatin1Char('/');
    // Files still waiting for their conversion moved with the clip.
    auto pending = record.mapUnconvertedClips.find(clip);
    if (pending != record.mapUnconvertedClips.end())
        pending->second.qstrFolder = info.qstrFolder;
    record.bChanged = true;
    vForgetDecodedFrames();
    return true;
}

void vNoteClipNamingChange(
    CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& before, const CW_ClipInfo& after)
{
    if (after.bSourceClip || bCoResourceClip(after) || after.bSparse)
        return;
    auto pending = record.mapUnconvertedClips.find(clip);
    const CW_ClipInfo& onDisk = pending == record.mapUnconvertedClips.end() ? before : pending->second;
    if (bCoSameNaming(onDisk, after) && QDir(onDisk.qstrFolder) == QDir(after.qstrFolder)) {
        if (pending != record.mapUnconvertedClips.end())
            record.mapUnconvertedClips.erase(pending);
        return;
    }
    if (bCoSameNaming(onDisk, after))
        return;
    if (pending == record.mapUnconvertedClips.end())
        record.mapUnconvertedClips[clip] = before;
    record.eLastChangedClip = clip;
}

} // namespace standin

QString qstrGetAbsoluteOutputDirectory(CW_Instance project)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    return standin::qstrClipOutputFolder(stctCoProject(project, "qstrGetAbsoluteOutputDirectory"));
}

void vMoveClipToNewDirectory(CW_Instance project, CW_CLIP_ID clip, const char* folderUtf8)
{
    standin::vDelayForTest("vMoveClipToNewDirectory");
    {
        QMutexLocker lock(&g_coTestMutex);
        g_iCoFilesMoved = 0;
    }
    const QString folder = QString::fromUtf8(folderUtf8 ? folderUtf8 : "");
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = stctCoProject(project, "vMoveClipToNewDirectory");
    if (!record.mapClipFiles.count(clip))
        throw CW_Exception("The clip is not part of the project.", "vMoveClipToNewDirectory: unknown clip");
    if (folder.isEmpty())
        throw CW_Exception("No folder was given to move the clip to.", "vMoveClipToNewDirectory: empty folder");
    std::string error;
    if (!standin::bMoveClipFiles(record, clip, folder, error))
        throw CW_Exception(error, "vMoveClipToNewDirectory: " + error);
}

bool bMoveAllClipsToNewDirectory(CW_Instance project, const char* folderUtf8)
{
    standin::vDelayForTest("bMoveAllClipsToNewDirectory");
    {
        QMutexLocker lock(&g_coTestMutex);
        g_iCoFilesMoved = 0;
    }
    const QString folder = QString::fromUtf8(folderUtf8 ? folderUtf8 : "");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw CW_Exception(("The folder " + folder + " cannot be created.").toStdString(), "move: mkpath");
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = stctCoProject(project, "bMoveAllClipsToNewDirectory");
    bool allMoved = true;
    for (auto& [id, clip] : record.mapClipFiles) {
        // Only rendered results live in the output folder; source media stay where they are.
        if (clip.bSourceClip)
            continue;
        std::string error;
        if (!standin::bMoveClipFiles(record, id, folder, error))
            allMoved = false;
    }
    return allMoved;
}

CW_BOOL bConvertLastChangedClip(CW_Instance project)
{
    standin::vDelayForTest("bConvertLastChangedClip");
    CW_CLIP_ID clip = 0;
    CW_ClipInfo from;
    CW_ClipInfo to;
    long long shownFirst = 0;
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = stctCoProject(project, "bConvertLastChangedClip");
        shownFirst = standin::llShownFrameNumber(record, 0);
        clip = record.eLastChangedClip;
        auto pending = record.mapUnconvertedClips.find(clip);
        if (pending == record.mapUnconvertedClips.end() || !record.mapClipFiles.count(clip))
            return true;
        from = pending->second;
        to = record.mapClipFiles[clip];
    }
    // The suffix ends in the file type's extension ("_v2.tif").
    const int dot = to.qstrThirdPart.lastIndexOf(QLatin1Char('.'));
    const std::string unwritable = standin::strUnwritableFormat(dot < 0 ? QString() : to.qstrThirdPart.mid(dot));
    if (!unwritable.empty())
        throw CW_Exception(unwritable, "bConvertLastChangedClip: " + unwritable);
    // Every file is written under its new name before any old one goes, so a failure
    // leaves the clip as it was.
    std::vector<QString> written;
    std::vector<QString> replaced;
    const auto undo = [&] {
        for (const QString& path : written)
            QFile::remove(path);
    };
    for (int number = from.iFirstFileNumber; number <= from.iLastFileNumber; ++number) {
        const QString oldPath = qstrClipFilePath(from, number);
        const QString newPath = qstrClipFilePath(to, number);
        if (!QFile::exists(oldPath) || oldPath == newPath)
            continue;
        QImageReader reader(oldPath);
        const QImage image = reader.read();
        std::string error;
        if (image.isNull())
            error = "The file " + oldPath.toStdString() + " cannot be read: " + reader.errorString().toStdString();
        else if (standin::bWriteFrameFile(newPath, unsigned(number - from.iFirstFileNumber),
                     shownFirst + (number - from.iFirstFileNumber), image, error))
            written.push_back(newPath);
        if (!error.empty()) {
            undo();
            throw CW_Exception(error, "bConvertLastChangedClip: " + error);
        }
        replaced.push_back(oldPath);
    }
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = stctCoProject(project, "bConvertLastChangedClip");
        record.mapUnconvertedClips.erase(clip);
        record.bChanged = true;
    }
    for (const QString& path : replaced) {
        if (std::find(written.begin(), written.end(), path) == written.end())
            QFile::remove(path);
    }
    standin::vForgetDecodedFrames();
    return true;
}

namespace standin::testing {

void vFailFileMovesAfter(int files)
{
    QMutexLocker lock(&g_coTestMutex);
    g_iCoFailMoveAfter = files;
}

} // namespace standin::testing
