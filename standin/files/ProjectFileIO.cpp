// Reading and writing project files on disk, and finding a clip's image files.
#include "files/ProjectFile.h"

#include "media/ImageIO.h"
#include "media/MovieReader.h"
#include "files/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QSaveFile>

namespace {

// Guards the hook below, which may be set on one thread while a save runs on another.
QMutex g_pfioHookMutex;
std::function<void(standin::testing::ProjectWriteStep, const QString&)> g_pfioWriteHook;

void vPfioStep(standin::testing::ProjectWriteStep step, const QString& path)
{
    // The hook is copied under the lock and called after it is released, so a hook may itself call
    // vSetProjectWriteHook without a deadlock.
    std::function<void(standin::testing::ProjectWriteStep, const QString&)> hook;
    {
        QMutexLocker lock(&g_pfioHookMutex);
        hook = g_pfioWriteHook;
    }
    if (hook)
        hook(step, path);
}

} // namespace

namespace standin::testing {

void vSetProjectWriteHook(std::function<void(ProjectWriteStep, const QString&)> hook)
{
    QMutexLocker lock(&g_pfioHookMutex);
    g_pfioWriteHook = std::move(hook);
}

} // namespace standin::testing

namespace standin::projectfile {

bool bReadFileBytes(const QString& path, QByteArray& bytes)
{
    // The size is tested before the read, so an oversized file is refused without being loaded.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kiMaximumProjectFileSize)
        return false;
    // A file that grows while it is read is cut at the bound, not followed.
    bytes = file.read(kiMaximumProjectFileSize + 1);
    // One byte more than the bound was asked for, so a result of exactly the bound is a complete
    // file and one byte over means it grew. The caller's buffer has been overwritten even when
    // this returns false.
    return bytes.size() <= kiMaximumProjectFileSize && file.error() == QFileDevice::NoError;
}

void vWriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    // A file the reader refuses would look saved and never open again.
    if (bytes.size() > kiMaximumProjectFileSize)
        throw CW_Exception(QStringLiteral("The project cannot be saved to %1: it holds more than a project file can "
                                          "(%2 MB). Remove keys or layers it does not need and save again.")
                               .arg(path)
                               .arg(kiMaximumProjectFileSize >> 20)
                               .toStdString(),
            "vWriteFileAtomically: larger than a project file can be");
    if (testing::bIsReadOnlyFolder(QFileInfo(path).absolutePath()))
        throw CW_Exception(("The project could not be written to " + path + ": Permission denied").toStdString(),
            "vWriteFileAtomically: read-only folder");
    vPfioStep(testing::ProjectWriteStep::Started, path);
    // QSaveFile writes to a temporary file beside the target. A throw before commit() discards
    // that copy and leaves the existing project as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw CW_Exception(("The project could not be written to " + path + ": " + file.errorString()).toStdString(),
            "vWriteFileAtomically failed");
    vPfioStep(testing::ProjectWriteStep::NewCopyWritten, path);
    // Only here does the new copy take the target's name, so the Replaced step is reported after
    // this has succeeded.
    if (!file.commit())
        throw CW_Exception(("The project could not be written to " + path + ": " + file.errorString()).toStdString(),
            "vWriteFileAtomically failed");
    vPfioStep(testing::ProjectWriteStep::Replaced, path);
}

bool bClipMediaReadable(const CW_ClipInfo& clip)
{
    // Answered first, before a file path is asked for.
    if (bIsResourceClip(clip))
        return true;
    if (clip.bMovie) {
        movies::MovieInfo info;
        std::string error;
        return movies::bProbeMovie(qstrClipFilePath(clip, clip.iFirstFileNumber), info, error);
    }
    // canRead() looks at the start of the clip's first image without decoding it, and later images
    // of a sequence are not looked at.
    QImageReader reader(qstrClipFilePath(clip, clip.iFirstFileNumber));
    return reader.canRead();
}

} // namespace standin::projectfile
