// Moving rendered clips' files and rewriting them under a changed naming.
#include "files/ClipOutput.h"

#include "files/ClipFrames.h"
#include "files/ClipReading.h"
#include "media/ColourConversions.h"
#include "media/MovieReader.h"
#include "files/ProjectFile.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/TestHooks.h"
#include "imaging/Fields.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "media/ImageIO.h"
#include "imaging/Linearise.h"
#include "imaging/Parallel.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <system_error>
#include <mutex>
#include <utility>
#include <vector>

using standin::projectfile::qstrClipFilePath;

namespace {

QMutex g_coTestMutex;
// A test's planted failure: the move of the file after this many moved ones fails.
int g_iCoFailMoveAfter = -1;
int g_iCoFilesMoved = 0;

bool bCoExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

std::string strCoSystemReason(int error)
{
    return standin::imaging::strSystemReason(error);
}

// A test's planted failure of the copies across file systems: the copy after this many
// copied files fails at its first write with the error, once.
int g_iCoFailCopyAfter = -1;
int g_iCoFailCopyError = 0;

bool bCoPlantedCopyFailure(int& error)
{
    QMutexLocker lock(&g_coTestMutex);
    if (g_iCoFailCopyAfter < 0)
        return false;
    if (g_iCoFailCopyAfter > 0) {
        --g_iCoFailCopyAfter;
        return false;
    }
    g_iCoFailCopyAfter = -1;
    error = g_iCoFailCopyError;
    return true;
}

// Copies a file's bytes, permission bits and modification time to a new file (refused when
// the name is taken) and puts the copy and its name in the folder on the disk, so that the
// original may go: a power cut after that leaves the copy whole. A copy cut short goes.
// false with the system's error.
bool bCoCopyFile(const QByteArray& source, const QByteArray& target, int& error)
{
    const int from = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        error = errno;
        return false;
    }
    const auto closeFrom = qScopeGuard([from] { ::close(from); });
    struct stat status {};
    if (::fstat(from, &status) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
        return false;
    }
    int to = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        error = errno;
        return false;
    }
    const auto fail = [&](int why) {
        error = why;
        if (to >= 0)
            ::close(to);
        ::unlink(target.constData());
        return false;
    };
    if (bCoPlantedCopyFailure(error))
        return fail(error);
    // The kernel copies between the files where it can; plain reads and writes elsewhere.
    bool kernel = true;
    std::vector<char> buffer;
    for (off_t done = 0; done < status.st_size;) {
        const std::size_t chunk = std::size_t(std::min<off_t>(status.st_size - done, off_t(8) << 20));
        ssize_t copied = -1;
        if (kernel) {
            copied = ::sendfile(to, from, nullptr, chunk);
            if (copied < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) {
                kernel = false;
                continue;
            }
        } else {
            buffer.resize(std::min<std::size_t>(chunk, std::size_t(1) << 20));
            const ssize_t read = ::read(from, buffer.data(), buffer.size());
            if (read > 0) {
                copied = 0;
                while (copied < read) {
                    const ssize_t written = ::write(to, buffer.data() + copied, std::size_t(read - copied));
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0) {
                        if (written == 0)
                            errno = ENOSPC;
                        copied = -1;
                        break;
                    }
                    copied += written;
                }
            } else {
                copied = read;
            }
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0)
            return fail(errno);
        // The original shrank under the copy: it is not copied whole.
        if (copied == 0)
            return fail(EIO);
        done += copied;
    }
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    if (::fchmod(to, status.st_mode & 0777) != 0 || ::futimens(to, times) != 0 || ::fsync(to) != 0)
        return fail(errno);
    const int closed = ::close(to);
    to = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    const int slash = target.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return fail(errno);
    const int synced = ::fsync(directory);
    const int syncError = errno;
    ::close(directory);
    // Some file systems take no flush of a folder; their names are as safe as they make them.
    if (synced != 0 && syncError != EINVAL && syncError != EROFS)
        return fail(syncError);
    return true;
}

// Never over a file: rename and copy both refuse a name that is taken. A copy across file
// systems replaces the original only once it is whole on the disk. reason: the system's, on failure.
bool bCoRelocate(const QString& from, const QString& to, std::string* reason = nullptr)
{
    const auto fail = [&](const std::string& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (bCoExists(to))
        return fail("a file of that name is already there");
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int renamed = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // File systems without the no-replace rename: the name was free a moment ago.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS))
        renamed = ::rename(source.constData(), target.constData());
    if (renamed == 0)
        return true;
    if (errno != EXDEV)
        return fail(strCoSystemReason(errno));
    int copyError = 0;
    if (!bCoCopyFile(source, target, copyError))
        return fail("the folder is on another file system and the copy there failed: " + strCoSystemReason(copyError));
    if (::unlink(source.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(target.constData());
    return fail(strCoSystemReason(error));
}

bool bCoMoveFile(const QString& from, const QString& to, std::string* reason)
{
    {
        QMutexLocker lock(&g_coTestMutex);
        if (g_iCoFailMoveAfter >= 0 && g_iCoFilesMoved >= g_iCoFailMoveAfter)
            return false;
        ++g_iCoFilesMoved;
    }
    return bCoRelocate(from, to, reason);
}

// Makes the folder and those above it that are missing, each one made noted (the outermost
// first); false with the system's reason, the ones made removed again.
bool bCoMakeFolders(const QString& folder, QStringList& made, std::string& reason)
{
    QStringList missing;
    for (QString at = QDir::cleanPath(QDir(folder).absolutePath()); !bCoExists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& at : missing) {
        if (::mkdir(QFile::encodeName(at).constData(), 0777) == 0) {
            made << at;
            continue;
        }
        const int error = errno;
        if (error == EEXIST && QFileInfo(at).isDir())
            continue;
        reason = strCoSystemReason(error);
        for (auto it = made.crbegin(); it != made.crend(); ++it)
            ::rmdir(QFile::encodeName(*it).constData());
        made.clear();
        return false;
    }
    return true;
}

// Removes the folders a failed move made, innermost first; one that holds a file stays.
void vCoRemoveMadeFolders(const QStringList& made)
{
    for (auto it = made.crbegin(); it != made.crend(); ++it)
        ::rmdir(QFile::encodeName(*it).constData());
}

std::string strCoNative(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

bool bCoSameNaming(const CW_ClipInfo& a, const CW_ClipInfo& b)
{
    return a.qstrFileName == b.qstrFileName && a.qstrThirdPart == b.qstrThirdPart && a.iThirdNumber == b.iThirdNumber;
}

bool bCoLinearFiles(const CW_ClipInfo& clip)
{
    return clip.bStoreAsLinear && clip.colourspace.bConversionRequired();
}

// The naming and the way the frames are stored: a change of either rewrites the files.
bool bCoSameFiles(const CW_ClipInfo& a, const CW_ClipInfo& b)
{
    return bCoSameNaming(a, b) && bCoLinearFiles(a) == bCoLinearFiles(b) && a.bMaintainPulldown == b.bMaintainPulldown;
}

// How the files on the disk and the converted ones store their frames.
struct CoStorage {
    bool bLinearFrom = false;
    bool bLinearTo = false;
    // The values are linearised, or encoded again, on the way.
    bool bRecode = false;
    standin::imaging::LineariseParameters linearise;
    standin::imaging::LineariseParameters encode;
    // The base clip's 3:2 pulldown (its interlace mode; 0 for none), and whether the files on
    // the disk and the converted ones hold it rather than the film frames.
    int iPulldownMode = 0;
    bool bPulldownFrom = false;
    bool bPulldownTo = false;
};

CoStorage stctCoStorage(const CW_ClipInfo& from, const CW_ClipInfo& to, int fieldMode)
{
    CoStorage storage;
    storage.bLinearFrom = bCoLinearFiles(from);
    storage.bLinearTo = bCoLinearFiles(to);
    storage.bRecode = storage.bLinearFrom != storage.bLinearTo;
    storage.linearise = standin::stctLineariseParameters(from.colourspace);
    storage.encode = standin::stctLineariseParameters(to.colourspace);
    if (standin::imaging::bPulldownMode(fieldMode)) {
        storage.iPulldownMode = fieldMode;
        storage.bPulldownFrom = from.bMaintainPulldown;
        storage.bPulldownTo = to.bMaintainPulldown;
    }
    return storage;
}

// Which of the files on the disk (counted from the first) a converted file is made of: one
// file, or the upper field of one and the lower field of another (-1: that field's rows come
// from the other field, at the ends of the clip).
struct CoOutput {
    int iUpper = -1;
    int iLower = -1;
};

std::vector<CoOutput> vecCoOutputs(const CW_ClipInfo& from, const CoStorage& storage)
{
    const int files = from.iThirdNumber < 0 ? 1 : std::max(0, from.iLastFileNumber - from.iFirstFileNumber + 1);
    std::vector<CoOutput> outputs;
    if (storage.bPulldownTo && !storage.bPulldownFrom) {
        // Film frames put back into the cadence: as many files as the film frames' fields fill.
        for (unsigned int file = 0; file <= 2u * unsigned(files) + 2u; ++file) {
            standin::imaging::FileFilmFrames frames;
            if (!standin::imaging::bFileFilmFrames(storage.iPulldownMode, file, frames))
                break;
            const int upper = frames.upperFrame >= 0 && frames.upperFrame < files ? int(frames.upperFrame) : -1;
            const int lower = frames.lowerFrame >= 0 && frames.lowerFrame < files ? int(frames.lowerFrame) : -1;
            if (upper < 0 && lower < 0)
                break;
            outputs.push_back({upper, lower});
        }
        return outputs;
    }
    if (storage.bPulldownFrom && !storage.bPulldownTo) {
        const unsigned int frames = standin::imaging::uiFramesFromFiles(storage.iPulldownMode, unsigned(files));
        for (unsigned int frame = 0; frame < frames; ++frame) {
            standin::imaging::FilmFrameFiles fields;
            if (!standin::imaging::bFilmFrameFiles(storage.iPulldownMode, unsigned(files), frame, fields))
                break;
            outputs.push_back({fields.upperFile, fields.lowerFile});
        }
        return outputs;
    }
    for (int file = 0; file < files; ++file)
        outputs.push_back({file, file});
    return outputs;
}

// File types that hold 16 bits or half floats.
bool bCoDeepType(const QString& extension)
{
    static const QStringList kDeep = {".png", ".tif", ".tiff", ".dpx", ".exr"};
    return kDeep.contains(extension);
}

// The bits of a DPX file's first image element; 0 for any other file.
int iCoDpxBits(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    constexpr int kiBitSizeOffset = 803;
    const QByteArray head = file.read(kiBitSizeOffset + 1);
    if (head.size() <= kiBitSizeOffset || !(head.startsWith("SDPX") || head.startsWith("XPDS")))
        return 0;
    return int(quint8(head[kiBitSizeOffset]));
}

// The frame as the converted file stores it: linearised, or encoded again from linear
// light, as half floats for EXR and 16 bits for the other types (values past 0..1 clamped
// there); unchanged when the storage stays.
QImage imgCoRecode(QImage image, const QString& extension, const CoStorage& storage)
{
    if (!storage.bRecode || image.isNull())
        return image;
    const bool alpha = image.hasAlphaChannel();
    image.convertTo(alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4);
    if (image.isNull())
        return image;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<float*>(image.scanLine(y));
        if (storage.bLinearTo)
            standin::imaging::vLinearise(row, std::size_t(image.width()), 4, storage.linearise);
        else
            standin::imaging::vEncode(row, std::size_t(image.width()), 4, storage.encode);
    }
    if (extension == QLatin1String(".exr"))
        image.convertTo(alpha ? QImage::Format_RGBA16FPx4 : QImage::Format_RGBX16FPx4);
    else
        image.convertTo(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    return image;
}

// A DPX of a 10 or 12-bit source keeps its depth; an EXR of float values stays float.
standin::imaging::Result<std::string> resCoEncode(const QString& path, const QImage& image, int sourceBits)
{
    standin::imaging::FrameWriteOptions options;
    const bool dpx = QFileInfo(path).suffix().compare(QLatin1String("dpx"), Qt::CaseInsensitive) == 0;
    if (dpx && (sourceBits == 10 || sourceBits == 12))
        options.depth = standin::imaging::SampleDepth::u16(sourceBits);
    else if (!dpx)
        options.depth = standin::imaging::SampleDepth::f32();
    return standin::imaging::strEncodeFrame(path.toStdString(), image, options);
}

bool bCoGreyByte(const CW_ClipInfo& clip)
{
    return clip.iImageFormat == 0 && clip.iImageType == 1;
}

// Whether a file of the folder, or a clip of the project, has the stem and suffix.
bool bCoNamingTaken(const CW_ProjectRecord& record, const QString& folder, const QString& stem, const QString& suffix)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(stem) && name.endsWith(suffix))
            return true;
    for (const auto& [id, other] : record.mapClipFiles)
        if (!other.bSparse && other.qstrFileName == stem && other.qstrThirdPart == suffix
            && QDir::cleanPath(other.qstrFolder) == QDir::cleanPath(folder))
            return true;
    return false;
}

// A source frame of the clip as stored, a movie's decoded; null when it cannot be read.
QImage imgCoSourceFrame(const CW_ClipInfo& files, unsigned int frame, bool& missing)
{
    const QString path = standin::qstrFrameFilePath(files, frame);
    QString movie;
    unsigned int movieFrame = 0;
    missing = !standin::movies::bSplitMovieFrameAddress(path, movie, movieFrame) && !QFileInfo::exists(path);
    return missing ? QImage() : standin::imaging::imgReadFrame(path);
}

} // namespace

namespace standin {

std::optional<MatteFiles> optPlanMatteFiles(const CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& after)
{
    const auto files = record.mapClipFiles.find(clip);
    const auto base = record.mapClips.find(clip);
    if (files == record.mapClipFiles.end() || base == record.mapClips.end())
        return std::nullopt;
    const CW_ClipInfo& before = files->second;
    if (!bCoGreyByte(after) || after.iSourceFormat < 0 || bCoGreyByte(before) || before.bSparse || after.bSparse
        || standin::bIsResourceClip(before) || before.qstrFolder.isEmpty())
        return std::nullopt;
    MatteFiles plan;
    plan.source = before;
    // Files still waiting for a conversion of their naming are those on the disk.
    const auto pending = record.mapUnconvertedClips.find(clip);
    if (pending != record.mapUnconvertedClips.end())
        plan.source = pending->second;
    if (before.bMovie) {
        const unsigned int files = base->second.uiGetNumImageFilesInClip();
        plan.uiFrames = files > 0 ? files : base->second.uiCount;
    } else if (before.iThirdNumber < 0) {
        plan.uiFrames = 1;
    } else {
        plan.uiFrames = unsigned(std::max(0, before.iLastFileNumber - before.iFirstFileNumber + 1));
    }
    const QString folder = qstrClipOutputFolder(record);
    // A lossy result format would blur the matte's edges.
    QString suffix = qstrResultSuffix(record);
    if (suffix == QLatin1String(".jpg") || suffix == QLatin1String(".jpeg") || !strUnwritableFormat(suffix).empty())
        suffix = QStringLiteral(".png");
    QString name = record.mapClipNames.count(clip) ? record.mapClipNames.at(clip) : QString();
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    if (name.isEmpty())
        name = QStringLiteral("clip%1").arg(clip);
    // Never over files a project may list: a name no file of the folder and no clip has.
    QString stem;
    constexpr int kiMostNames = 1000;
    for (int n = 1; n <= kiMostNames && stem.isEmpty(); ++n) {
        const QString candidate = name + (n == 1 ? QStringLiteral("_matte.") : QStringLiteral("_matte%1.").arg(n));
        if (!bCoNamingTaken(record, folder, candidate, suffix))
            stem = candidate;
    }
    if (stem.isEmpty())
        throw CW_Exception("The grey-level files of the matte clip cannot be named: the folder "
                + QDir::toNativeSeparators(folder).toStdString() + " holds too many of them already.",
            "optPlanMatteFiles: no free name");
    plan.target = after;
    plan.target.qstrFolder = QDir(folder).absolutePath() + QLatin1Char('/');
    plan.target.qstrFileName = stem;
    plan.target.qstrThirdPart = suffix;
    plan.target.bMovie = false;
    if (before.bMovie) {
        plan.target.iFirstFileNumber = base->second.iFirstIndex;
        plan.target.iLastFileNumber = base->second.iFirstIndex + int(plan.uiFrames) - 1;
        plan.target.iThirdNumber = std::max(4, int(QString::number(plan.target.iLastFileNumber).size()));
    } else if (before.iThirdNumber < 0) {
        plan.target.iThirdNumber = -1;
        plan.target.qstrFileName = stem.chopped(1);
    }
    plan.llShownFirst = llShownFrameNumber(record, 0);
    return plan;
}

void vWriteMatteFiles(const MatteFiles& plan)
{
    if (!QDir().mkpath(plan.target.qstrFolder))
        throw CW_Exception("The folder " + QDir::toNativeSeparators(plan.target.qstrFolder).toStdString()
                + " cannot be created for the matte clip's grey-level files.",
            "vWriteMatteFiles: mkpath");
    std::mutex mutex;
    std::string failure;
    std::atomic<bool> failed {false};
    std::vector<QString> written;
    imaging::vParallelFor(int(plan.uiFrames), 0, 1, [&](int begin, int end) {
        for (int k = begin; k < end && !failed; ++k) {
            const unsigned int frame = unsigned(k);
            bool missing = false;
            const QImage image = imgCoSourceFrame(plan.source, frame, missing);
            // A frame the source lacks stays missing in the matte.
            if (missing)
                continue;
            std::string error;
            const QString path = qstrFrameFilePath(plan.target, frame);
            if (image.isNull()) {
                error = "Frame " + std::to_string(plan.llShownFirst + k) + " of the clip cannot be read from \""
                    + QDir::toNativeSeparators(qstrFrameFilePath(plan.source, frame)).toStdString() + "\".";
            } else {
                const QImage grey = imgGreyAsDescribed(plan.target, image).convertToFormat(QImage::Format_Grayscale8);
                if (bWriteEncodedFrame(
                        path, frame, plan.llShownFirst + k, imaging::strEncodeFrame(path.toStdString(), grey), error)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    written.push_back(path);
                    continue;
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (!failed.exchange(true))
                failure = error;
        }
    });
    if (!failed)
        return;
    for (const QString& path : written)
        QFile::remove(path);
    throw CW_Exception("The clip cannot be made a grey-level matte clip. " + failure, "vWriteMatteFiles: " + failure);
}

bool bMoveClipFiles(
    CW_ProjectRecord& record, const std::vector<CW_CLIP_ID>& clips, const QString& folder, std::string& error)
{
    struct FileMove {
        QString qstrFrom;
        QString qstrTo;
    };
    std::vector<FileMove> moves;
    std::vector<CW_CLIP_ID> moving;
    std::map<QString, QString> fromByTarget;
    QStringList taken;
    for (CW_CLIP_ID clip : clips) {
        const auto it = record.mapClipFiles.find(clip);
        if (it == record.mapClipFiles.end()) {
            error = "The clip is not part of the project.";
            return false;
        }
        const CW_ClipInfo& info = it->second;
        if (standin::bIsResourceClip(info) || QDir(info.qstrFolder) == QDir(folder))
            continue;
        moving.push_back(clip);
        // Files still waiting for the conversion of their naming lie under the old naming.
        const auto pending = record.mapUnconvertedClips.find(clip);
        const CW_ClipInfo& onDisk = pending == record.mapUnconvertedClips.end() ? info : pending->second;
        for (int number = onDisk.iFirstFileNumber; number <= onDisk.iLastFileNumber; ++number) {
            const QString from = qstrClipFilePath(onDisk, number);
            const QString to = QDir(folder).filePath(QFileInfo(from).fileName());
            const auto [known, added] = fromByTarget.emplace(to, from);
            if (!added) {
                // A movie's frames share its one file; two clips' files must not share a name.
                if (known->second != from && !taken.contains(to))
                    taken << to;
                continue;
            }
            // A frame not rendered yet would be rendered over the file of its name later.
            if (bCoExists(to))
                taken << to;
            else if (QFile::exists(from))
                moves.push_back({from, to});
        }
    }
    if (!taken.isEmpty()) {
        error = "The folder " + strCoNative(folder) + " already holds \"" + QFileInfo(taken.first()).fileName().toStdString()
            + "\"";
        if (taken.size() > 1)
            error += " and " + std::to_string(taken.size() - 1) + " more files";
        error += " named as the clips' files. No file was moved; move or rename "
            + std::string(taken.size() > 1 ? "those files" : "that file") + ", or choose another folder.";
        return false;
    }
    if (moving.empty())
        return true;
    QStringList made;
    std::string reason;
    if (!bCoMakeFolders(folder, made, reason)) {
        error = "The folder " + strCoNative(folder) + " cannot be created: " + reason + ". No file was moved.";
        return false;
    }
    for (size_t moved = 0; moved < moves.size(); ++moved) {
        reason.clear();
        if (bCoMoveFile(moves[moved].qstrFrom, moves[moved].qstrTo, &reason))
            continue;
        QStringList stranded;
        for (size_t back = moved; back-- > 0;)
            if (!bCoRelocate(moves[back].qstrTo, moves[back].qstrFrom))
                stranded << QFileInfo(moves[back].qstrTo).fileName();
        vCoRemoveMadeFolders(made);
        error = "The file " + strCoNative(moves[moved].qstrFrom) + " cannot be moved to " + strCoNative(folder)
            + (reason.empty() ? std::string() : ": " + reason) + ".";
        if (stranded.isEmpty())
            error += " No file was moved: the clips' files are all in their old folders.";
        else
            error += " " + std::to_string(stranded.size()) + " of the files moved before it could not be moved back and "
                + "are in " + strCoNative(folder) + ": " + stranded.join(QStringLiteral(", ")).toStdString()
                + ". The clips' other files are in their old folders, where the project still looks for them.";
        return false;
    }
    const QString target = QDir(folder).absolutePath() + QLatin1Char('/');
    for (CW_CLIP_ID clip : moving) {
        record.mapClipFiles[clip].qstrFolder = target;
        // Files still waiting for their conversion moved with the clip.
        auto pending = record.mapUnconvertedClips.find(clip);
        if (pending != record.mapUnconvertedClips.end())
            pending->second.qstrFolder = target;
    }
    record.bChanged = true;
    vForgetDecodedFrames();
    return true;
}

void vNoteClipNamingChange(
    CW_ProjectRecord& record, CW_CLIP_ID clip, const CW_ClipInfo& before, const CW_ClipInfo& after)
{
    if (after.bSourceClip || standin::bIsResourceClip(after) || after.bSparse)
        return;
    auto pending = record.mapUnconvertedClips.find(clip);
    const CW_ClipInfo& onDisk = pending == record.mapUnconvertedClips.end() ? before : pending->second;
    if (bCoSameFiles(onDisk, after) && QDir(onDisk.qstrFolder) == QDir(after.qstrFolder)) {
        if (pending != record.mapUnconvertedClips.end())
            record.mapUnconvertedClips.erase(pending);
        return;
    }
    if (bCoSameFiles(onDisk, after))
        return;
    if (pending == record.mapUnconvertedClips.end())
        record.mapUnconvertedClips[clip] = before;
    record.eLastChangedClip = clip;
}

} // namespace standin

QString qstrGetAbsoluteOutputDirectory(CW_Instance project)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    return standin::qstrClipOutputFolder(standin::stctOpenProject(project, "qstrGetAbsoluteOutputDirectory"));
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
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vMoveClipToNewDirectory");
    if (!record.mapClipFiles.count(clip))
        throw CW_Exception("The clip is not part of the project.", "vMoveClipToNewDirectory: unknown clip");
    if (folder.isEmpty())
        throw CW_Exception("No folder was given to move the clip to.", "vMoveClipToNewDirectory: empty folder");
    std::string error;
    if (!standin::bMoveClipFiles(record, {clip}, folder, error))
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
    if (folder.isEmpty())
        throw CW_Exception("No folder was given to move the clips to.", "move: empty folder");
    QStringList made;
    std::string reason;
    if (!bCoMakeFolders(folder, made, reason)) {
        const std::string error = "The folder " + strCoNative(folder) + " cannot be created: " + reason + ".";
        throw CW_Exception(error, "move: " + error);
    }
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bMoveAllClipsToNewDirectory");
    // Only rendered results live in the output folder; source media stay where they are.
    std::vector<CW_CLIP_ID> rendered;
    for (const auto& [id, clip] : record.mapClipFiles)
        if (!clip.bSourceClip)
            rendered.push_back(id);
    std::string error;
    if (!standin::bMoveClipFiles(record, rendered, folder, error)) {
        vCoRemoveMadeFolders(made);
        throw CW_Exception(error, "bMoveAllClipsToNewDirectory: " + error);
    }
    return true;
}

CW_BOOL bConvertLastChangedClip(CW_Instance project)
{
    standin::vDelayForTest("bConvertLastChangedClip");
    CW_CLIP_ID clip = 0;
    CW_ClipInfo from;
    CW_ClipInfo to;
    long long shownFirst = 0;
    int fieldMode = 0;
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = standin::stctOpenProject(project, "bConvertLastChangedClip");
        shownFirst = standin::llShownFrameNumber(record, 0);
        clip = record.eLastChangedClip;
        auto pending = record.mapUnconvertedClips.find(clip);
        if (pending == record.mapUnconvertedClips.end() || !record.mapClipFiles.count(clip))
            return true;
        from = pending->second;
        to = record.mapClipFiles[clip];
        const auto baseId = record.mapBaseClips.find(clip);
        const auto base = record.mapClips.find(baseId == record.mapBaseClips.end() ? clip : baseId->second);
        if (base != record.mapClips.end())
            fieldMode = base->second.iFieldMode;
    }
    // The suffix ends in the file type's extension ("_v2.tif").
    const int dot = to.qstrThirdPart.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : to.qstrThirdPart.mid(dot).toLower();
    const std::string unwritable = standin::strUnwritableFormat(extension);
    if (!unwritable.empty())
        throw CW_Exception(unwritable, "bConvertLastChangedClip: " + unwritable);
    const CoStorage storage = stctCoStorage(from, to, fieldMode);
    if (storage.bLinearTo && !storage.bLinearFrom && !bCoDeepType(extension)) {
        const std::string error = "Frames stored as linear need 16 bits or half floats, which files of type \""
            + extension.toStdString() + "\" do not hold. Choose EXR, DPX, TIFF or PNG.";
        throw CW_Exception(error, "bConvertLastChangedClip: " + error);
    }
    const std::vector<CoOutput> outputs = vecCoOutputs(from, storage);
    // A new name may take the place of one of the clip's own files, never of another file:
    // nothing is written while one stands in the way.
    std::set<QString> ownFiles;
    for (int number = from.iFirstFileNumber; number <= from.iLastFileNumber; ++number)
        ownFiles.insert(qstrClipFilePath(from, number));
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const QString newPath = qstrClipFilePath(to, to.iFirstFileNumber + int(k));
        if (!ownFiles.count(newPath) && QFileInfo(newPath).exists()) {
            const std::string error = "The file " + QDir::toNativeSeparators(newPath).toStdString()
                + " is not one of the clip's files, and the clip's new naming would take its name. No file was "
                  "changed; move or rename that file, or choose another name.";
            throw CW_Exception(error, "bConvertLastChangedClip: " + error);
        }
    }
    // Every file is written under a name of its own first; only once all are written do they
    // take their names and the old files go, so a failure leaves the clip as it was.
    std::vector<std::pair<QString, QString>> staged;
    const auto undo = [&] {
        for (const auto& [staging, target] : staged)
            QFile::remove(staging);
    };
    std::set<QString> targets;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const CoOutput& output = outputs[k];
        const QString upperPath = output.iUpper < 0 ? QString() : qstrClipFilePath(from, from.iFirstFileNumber + output.iUpper);
        const QString lowerPath = output.iLower < 0 ? QString() : qstrClipFilePath(from, from.iFirstFileNumber + output.iLower);
        const QString newPath = qstrClipFilePath(to, to.iFirstFileNumber + int(k));
        // A frame the clip has not rendered stays unrendered.
        if ((!upperPath.isEmpty() && !QFile::exists(upperPath)) || (!lowerPath.isEmpty() && !QFile::exists(lowerPath)))
            continue;
        targets.insert(newPath);
        const bool plain = !storage.bRecode && upperPath == lowerPath;
        if (plain && upperPath == newPath)
            continue;
        std::string error;
        const auto read = [&error](const QString& path) {
            if (path.isEmpty())
                return QImage();
            std::string why;
            QImage image = standin::imaging::imgReadFrame(path, standin::imaging::FrameImage::AsStored, &why);
            if (image.isNull() && error.empty())
                error = "The file " + path.toStdString() + " cannot be read: " + why;
            return image;
        };
        const QImage upper = read(upperPath);
        const QImage lower = lowerPath == upperPath ? upper : read(lowerPath);
        if (error.empty()) {
            QImage image = upperPath == lowerPath ? upper : standin::imgWeaveFilmFrame(upper, lower);
            image = imgCoRecode(image, extension, storage);
            const int bits = iCoDpxBits(upperPath.isEmpty() ? lowerPath : upperPath);
            const QString staging = QFileInfo(newPath).dir().filePath(QFile::decodeName(
                standin::imaging::strTemporaryName(QFile::encodeName(QFileInfo(newPath).fileName()).toStdString(),
                    standin::imaging::TemporaryKind::Staged)
                    .c_str()));
            if (image.isNull())
                error = "The frame of " + newPath.toStdString() + " cannot be made.";
            else if (standin::bWriteEncodedFrame(staging, unsigned(k), shownFirst + (long long)k,
                         resCoEncode(newPath, image, storage.bRecode ? 0 : bits), error))
                staged.emplace_back(staging, newPath);
        }
        if (!error.empty()) {
            undo();
            throw CW_Exception(error, "bConvertLastChangedClip: " + error);
        }
    }
    for (const auto& [staging, target] : staged) {
        // Over the clip's own file only; a file that came to another name meanwhile stays.
        const QByteArray stagingName = QFile::encodeName(staging);
        const QByteArray targetName = QFile::encodeName(target);
        int renamed = -1;
        if (!ownFiles.count(target)) {
            renamed = ::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE);
            if (renamed != 0 && (errno == EINVAL || errno == ENOSYS) && !bCoExists(target))
                renamed = ::rename(stagingName.constData(), targetName.constData());
        } else
            renamed = ::rename(stagingName.constData(), targetName.constData());
        if (renamed != 0) {
            const std::string error = "The file " + target.toStdString()
                + " cannot be written: " + standin::imaging::strSystemReason(errno);
            undo();
            throw CW_Exception(error, "bConvertLastChangedClip: " + error);
        }
    }
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = standin::stctOpenProject(project, "bConvertLastChangedClip");
        record.mapUnconvertedClips.erase(clip);
        // A pulldown kept or taken out changes how many files the clip has.
        if (record.mapClipFiles.count(clip) && to.iThirdNumber >= 0)
            record.mapClipFiles[clip].iLastFileNumber = to.iFirstFileNumber + int(outputs.size()) - 1;
        record.bChanged = true;
    }
    for (int number = from.iFirstFileNumber; number <= from.iLastFileNumber; ++number) {
        const QString path = qstrClipFilePath(from, number);
        if (!targets.count(path))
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
    g_iCoFailCopyAfter = -1;
}

void vFailFileCopyAfter(int files, int error)
{
    QMutexLocker lock(&g_coTestMutex);
    g_iCoFailCopyAfter = files;
    g_iCoFailCopyError = error;
}

} // namespace standin::testing
