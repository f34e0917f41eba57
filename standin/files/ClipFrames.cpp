// Frames of derived clips as numbered files in the output folder, and the size test that
// tells a proxy of its base clip.
#include "files/ClipFrames.h"

#include "files/RenderedFrames.h"
#include "files/TestHooks.h"
#include "files/ViewerFrames.h"
#include "media/FrameFile.h"
#include "imaging/Parallel.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

bool bCfSameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// Whether a size is the full size divided by the factor, within a pixel of rounding.
bool bCfScaledBy(const QSize& size, unsigned int fullWidth, unsigned int fullHeight, int factor)
{
    return std::abs(size.width() * factor - int(fullWidth)) <= factor
        && std::abs(size.height() * factor - int(fullHeight)) <= factor;
}

// The clip's frame file; the caller holds the registry lock.
QString qstrCfFramePath(const CW_ProjectRecord& record, CW_CLIP_ID clip, unsigned int frame)
{
    const auto files = record.mapClipFiles.find(clip);
    const auto base = record.mapClips.find(clip);
    if (files == record.mapClipFiles.end() || base == record.mapClips.end())
        return QString();
    const int count = files->second.iThirdNumber < 0
        ? 1
        : files->second.iLastFileNumber - files->second.iFirstFileNumber + 1;
    if (int(frame) >= count)
        return QString();
    return standin::qstrFrameFilePath(files->second, frame);
}

} // namespace

namespace standin {

QString qstrClipOutputFolder(const CW_ProjectRecord& record)
{
    if (record.bOutputAbsolute && !record.qstrOutputDirectory.isEmpty())
        return QDir::cleanPath(record.qstrOutputDirectory);
    const auto main = record.mapClipFiles.find(1);
    const QString mainFolder = main == record.mapClipFiles.end() ? QDir::tempPath() : main->second.qstrFolder;
    return QDir::cleanPath(mainFolder + QLatin1Char('/') + record.qstrOutputDirectory);
}

std::string strReadyOutputFolder(const QString& folder, const char* noun, bool makeParents)
{
    const QString clean = QDir::cleanPath(folder);
    const std::string named = std::string(noun) + " \"" + QDir::toNativeSeparators(clean).toStdString() + "\"";
    if (folder.isEmpty())
        return std::string(noun) + " is not given.";
    QStringList missing;
    for (QString at = QDir(clean).absolutePath(); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    if (missing.size() > 1 && !makeParents)
        return named + " does not exist, nor does the folder \""
            + QDir::toNativeSeparators(QFileInfo(clean).path()).toStdString() + "\" it would be made in.";
    for (const QString& at : missing)
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0 && errno != EEXIST)
            return named + " cannot be made: " + std::error_code(errno, std::generic_category()).message() + ".";
    const QFileInfo info(clean);
    if (!info.isDir())
        return named + " is a file, not a folder.";
    if (!info.isWritable() || testing::bIsReadOnlyFolder(clean))
        return named + " cannot be written to.";
    return {};
}

void vPlaceNewClipFiles(CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    auto files = record.mapClipFiles.find(clip);
    auto base = record.mapClips.find(clip);
    if (files == record.mapClipFiles.end() || base == record.mapClips.end())
        return;
    CW_ClipInfo& info = files->second;
    if (info.qstrFolder.isEmpty() && !info.bSparse && !info.bSourceClip) {
        info.qstrFolder = qstrClipOutputFolder(record);
        // Without a file prefix the files are named after the clip, so that no two result
        // clips share them.
        const QString prefix = info.qstrFileName.isEmpty() ? record.mapClipNames[clip] : info.qstrFileName;
        info.qstrFileName = prefix + QLatin1Char('.');
        info.qstrThirdPart = qstrResultSuffix(record);
        info.iThirdNumber = 4;
        // A clip of fields keeps both fields of a frame in one file.
        const unsigned int frames
            = bSeparatedFields(base->second.iFieldMode) ? (base->second.uiCount + 1) / 2 : base->second.uiCount;
        info.iFirstFileNumber = base->second.iFirstIndex;
        info.iLastFileNumber = base->second.iFirstIndex + int(frames) - 1;
        info.bMovie = false;
        return;
    }
    // A base clip read from files takes its frame count and numbering from them, as the
    // project's main clip does.
    if (!record.mapBaseClips.count(clip) && !info.bSparse && base->second.uiCount == 0) {
        const unsigned int files = unsigned(std::max(0, info.iLastFileNumber - info.iFirstFileNumber + 1));
        const bool fields = bSeparatedFields(base->second.iFieldMode);
        base->second.setNumImageFilesInClip(files);
        base->second.iFirstIndex = info.iFirstFileNumber;
        base->second.uiCount = fields ? files * 2 : files;
    }
    const auto parent = record.mapClips.find(base->second.eParentClip);
    if (parent == record.mapClips.end() || info.bSparse)
        return;
    const QSize size = QImageReader(qstrFrameFilePath(info, 0)).size();
    if (!size.isValid())
        return;
    if (bCfScaledBy(size, parent->second.uiWidth, parent->second.uiHeight, 2))
        info.iProxyResolution = 1;
    else if (bCfScaledBy(size, parent->second.uiWidth, parent->second.uiHeight, 4))
        info.iProxyResolution = 2;
    else
        info.iProxyResolution = 0;
}

QString qstrClipFramePath(CW_Instance project, CW_CLIP_ID clip, unsigned int frame)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    return registry.bIsLive(project) ? qstrCfFramePath(*project, clip, frame) : QString();
}

// The file a frame of a clip is written to and its number as the user knows it, after the
// checks of bWriteClipFrame; false with the message.
bool bPrepareClipFrameWrite(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, bool noImage, QString& path,
    long long& shown, std::string& error)
{
    std::string reason;
    std::string refused;
    const auto fail = [&](const std::string& why) {
        error = refused + why;
        return false;
    };
    shown = frame;
    {
        auto& registry = ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return fail("There is no open project.");
        shown = llShownFrameNumber(*project, frame);
        refused = "Frame " + std::to_string(shown) + " of the clip \"" + project->mapClipNames[clip].toStdString()
            + "\" cannot be written. ";
        path = qstrCfFramePath(*project, clip, frame);
        if (path.isEmpty())
            return fail("The clip has no such frame.");
        const CW_ClipInfo& own = project->mapClipFiles[clip];
        // Inputs of the project are read, never written.
        if (own.bSourceClip)
            return fail("The clip is a source clip.");
        for (const auto& [id, other] : project->mapClipFiles) {
            if (id != clip && !other.bSparse && other.qstrFileName == own.qstrFileName
                && other.qstrThirdPart == own.qstrThirdPart && bCfSameFolder(other.qstrFolder, own.qstrFolder))
                return fail(
                    "The files of the clip are those of the clip \"" + project->mapClipNames[id].toStdString() + "\".");
        }
        if (!bReadyResultFormat(*project, clip, reason))
            return fail(reason);
        path = qstrCfFramePath(*project, clip, frame);
    }
    if (noImage || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail("The folder of \"" + path.toStdString() + "\" cannot be made.");
    return true;
}

bool bWriteClipFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, const QImage& image, std::string* error)
{
    return bWriteClipFrames(project, {{clip, frame, image}}, error);
}

bool bWriteClipFrames(CW_Instance project, const std::vector<ClipFrameWrite>& writes, std::string* error)
{
    std::string message;
    std::vector<QString> paths(writes.size());
    std::vector<long long> shown(writes.size());
    // Those before the first refused one are written, as one after the other would be.
    std::size_t ready = 0;
    bool refused = false;
    for (; ready < writes.size(); ++ready) {
        const ClipFrameWrite& w = writes[ready];
        if (!bPrepareClipFrameWrite(
                project, w.eClip, w.uiFrame, w.pixels.empty(), paths[ready], shown[ready],
                message)) {
            refused = true;
            break;
        }
    }
    std::vector<imaging::Result<std::string>> encoded(ready, imaging::Failure {"not encoded"});
    const auto encode = [&](std::size_t i) {
        encoded[i] = imaging::strEncodeFrame(paths[i].toStdString(), writes[i].pixels);
    };
    {
        // Frames without a thread of their own are encoded here, after the first.
        std::vector<std::thread> encoders;
        std::size_t started = 1;
        for (; started < ready; ++started)
            if (!imaging::bStartThread(encoders, [&encode, i = started] { encode(i); }))
                break;
        if (ready > 0)
            encode(0);
        for (std::size_t i = started; i < ready; ++i)
            encode(i);
        for (std::thread& encoder : encoders)
            encoder.join();
    }
    // The files go to the disk at once; each is put in place only after the one before it,
    // and not at all once one failed, so that the files replaced are those one after the
    // other would replace.
    std::vector<std::string> messages(ready);
    std::vector<int> outcomes(ready, -1);
    std::mutex mutex;
    std::condition_variable settled;
    const auto write = [&](std::size_t i) {
        const auto afterPrevious = [&] {
            if (i == 0)
                return true;
            std::unique_lock<std::mutex> lock(mutex);
            settled.wait(lock, [&] { return outcomes[i - 1] >= 0; });
            return outcomes[i - 1] == 1;
        };
        // The writer's message names the frame, the file and its folder.
        const bool ok
            = bWriteEncodedFrame(paths[i], writes[i].uiFrame, shown[i], encoded[i], messages[i], afterPrevious);
        {
            std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = ok ? 1 : 0;
        }
        settled.notify_all();
    };
    {
        // Each write waits only for the one before it, so those without a thread of their
        // own are done here in order, after the first.
        std::vector<std::thread> writers;
        std::size_t started = 1;
        for (; started < ready; ++started)
            if (!imaging::bStartThread(writers, [&write, i = started] { write(i); }))
                break;
        if (ready > 0)
            write(0);
        for (std::size_t i = started; i < ready; ++i)
            write(i);
        for (std::thread& writer : writers)
            writer.join();
    }
    bool written = !refused;
    for (std::size_t i = 0; i < ready; ++i)
        if (outcomes[i] != 1) {
            message = messages[i];
            written = false;
            break;
        }
    // The decoded copies of the files' previous contents must not be shown again.
    if (ready > 0)
        vForgetDecodedFrames();
    if (!written && error)
        *error = message;
    return written;
}

QImage imgReadClipFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame)
{
    const QString path = qstrClipFramePath(project, clip, frame);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QImage();
    const CW_ClipInfo* info = pcstctGetClipInfo(project, clip);
    return imgReadFrameFile(path, info ? std::optional<CW_ClipInfo>(*info) : std::nullopt);
}

QImage imgReadFrameFile(const QString& path, const std::optional<CW_ClipInfo>& info)
{
    return imgFrameAsDescribed(imaging::imgReadFrame(path), info);
}

QImage imgFrameAsDescribed(const QImage& image, const std::optional<CW_ClipInfo>& info)
{
    if (image.isNull() || !info || info->iImageFormat != 0 || info->iImageType != 1)
        return image;
    return imgGreyAsDescribed(*info, image).convertToFormat(QImage::Format_Grayscale8);
}

QImage imgGreyAsDescribed(const CW_ClipInfo& info, const QImage& image)
{
    if (image.isNull() || info.iSourceFormat < 0 || info.iImageFormat != 0 || info.iImageType != 1)
        return image;
    const bool wide = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        || image.format() == QImage::Format_ARGB32_Premultiplied;
    QImage grey = wide ? image.copy() : image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < grey.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < grey.width(); ++x) {
            const int luma = (299 * qRed(row[x]) + 587 * qGreen(row[x]) + 114 * qBlue(row[x]) + 500) / 1000;
            row[x] = qRgba(luma, luma, luma, qAlpha(row[x]));
        }
    }
    return grey;
}

} // namespace standin

CW_CLIP_ID eGetLastClipID(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project) || project->mapClips.empty())
        return 0;
    return project->mapClips.rbegin()->first;
}

CW_BOOL bCopyImageDataFromClipToClip(CW_Instance project, CW_CLIP_ID from, CW_CLIP_ID to)
{
    unsigned int frames = 0;
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        standin::stctOpenProject(project, "bCopyImageDataFromClipToClip");
        const auto source = project->mapClips.find(from);
        const auto target = project->mapClips.find(to);
        if (source == project->mapClips.end() || target == project->mapClips.end())
            throw CW_Exception("The clip to copy from or to is not part of the project.",
                "bCopyImageDataFromClipToClip: unknown clip");
        frames = std::min(source->second.uiCount, target->second.uiCount);
    }
    bool copied = true;
    for (unsigned int frame = 0; frame < frames; ++frame) {
        const QImage image = standin::imgReadClipFrame(project, from, frame);
        // A frame the source lacks stays missing in the copy.
        if (!image.isNull() && !standin::bWriteClipFrame(project, to, frame, image))
            copied = false;
    }
    return copied;
}
