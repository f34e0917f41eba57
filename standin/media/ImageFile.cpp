#include "media/ImageFile.h"

#include "media/FrameFile.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QString>
#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <set>
#include <csignal>
#include <sys/stat.h>
#include <time.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace standin::imaging {

namespace {

constexpr char kszWritingMark[] = ".plintra-tmp-";
constexpr char kszStagedMark[] = ".plintra-staged-";
constexpr std::size_t kuiTemporaryDigits = 16;
// How long a temporary of each kind stays untouched before a sweep may take it.
constexpr time_t ktWritingAge = 60;
constexpr time_t ktStagedAge = 24 * 60 * 60;

int iChannelsOf(const QImage& image)
{
    if (image.hasAlphaChannel())
        return 4;
    return image.isGrayscale() ? 1 : 3;
}

Result<QImage> qimgRead(const std::string& path)
{
    QImageReader reader(QString::fromUtf8(path.c_str()));
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > 65535 || size.height() > 65535))
        return Failure {"the image is too large: " + path};
    std::string why;
    QImage image = imgReadFrame(QString::fromUtf8(path.c_str()), FrameImage::AsStored, &why);
    if (image.isNull())
        return Failure {"cannot read " + path + ": " + why};
    return image;
}

// Copies rows of a QImage in a format of `channels` channels of T into an image.
template <typename T> Image<T> imgCopyRows(const QImage& source, int channels)
{
    Image<T> out(source.width(), source.height(), channels);
    const std::size_t bytes = std::size_t(source.width()) * std::size_t(channels) * sizeof(T);
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), source.constScanLine(y), bytes);
    return out;
}

// Direct writes go in whole blocks from block-aligned memory.
constexpr std::size_t kuiDirectBlock = 4096;
constexpr std::size_t kuiDirectChunk = std::size_t(2) << 20;
constexpr std::size_t kuiDirectWriteFrom = std::size_t(1) << 20;

// Writes the whole blocks of the data from the file's start past the page cache, a chunk at a
// time through an aligned buffer; the file is left for ordinary writes after them. How many
// bytes went; 0 where the file system takes no direct writes.
Result<std::size_t> resWriteDirect(int fd, const char* data, std::size_t size)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return std::size_t(0);
    struct Aligned {
        void* p = nullptr;
        ~Aligned() { std::free(p); }
    } buffer;
    std::size_t done = 0;
    const std::size_t whole = size / kuiDirectBlock * kuiDirectBlock;
    if (::posix_memalign(&buffer.p, kuiDirectBlock, kuiDirectChunk) == 0) {
        while (done < whole) {
            const std::size_t chunk = std::min(kuiDirectChunk, whole - done);
            std::memcpy(buffer.p, data + done, chunk);
            const ssize_t written = ::write(fd, buffer.p, chunk);
            if (written < 0 && errno == EINTR)
                continue;
            // Refused for this file system or this file: the rest goes the ordinary way.
            if (written < 0 && errno == EINVAL)
                break;
            if (written < 0)
                return Failure {strSystemReason(errno)};
            if (written == 0)
                return Failure {strSystemReason(ENOSPC)};
            done += std::size_t(written);
            // A short write leaves the file off the block grid.
            if (std::size_t(written) != chunk)
                break;
        }
    }
    if (::fcntl(fd, F_SETFL, flags) != 0)
        return Failure {strSystemReason(errno)};
    return done;
}

} // namespace

Image8 imgFromQImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const int channels = iChannelsOf(image);
    const QImage::Format format
        = channels == 1 ? QImage::Format_Grayscale8 : (channels == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    return imgCopyRows<std::uint8_t>(image.convertToFormat(format), channels);
}

QImage qimgFromImage(const Image8& image)
{
    if (image.empty())
        return {};
    const int channels = image.channels();
    const QImage::Format format
        = channels == 1 ? QImage::Format_Grayscale8 : (channels == 3 ? QImage::Format_RGB888 : QImage::Format_RGBA8888);
    QImage out(image.width(), image.height(), format);
    if (out.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* src = image.row(y);
        uchar* dst = out.scanLine(y);
        if (channels == 2) {
            for (int x = 0; x < image.width(); ++x) {
                dst[4 * x] = dst[4 * x + 1] = dst[4 * x + 2] = src[2 * x];
                dst[4 * x + 3] = src[2 * x + 1];
            }
        } else {
            std::memcpy(dst, src, std::size_t(image.width()) * std::size_t(channels));
        }
    }
    return out;
}

Result<Image8> imgReadImage8(const std::string& path)
{
    const Result<QImage> image = qimgRead(path);
    if (!image)
        return Failure {image.error()};
    const Image8 out = imgFromQImage(*image);
    if (out.empty())
        return Failure {"the image is too large: " + path};
    return out;
}

Result<ImageF> imgReadImageF(const std::string& path)
{
    const Result<QImage> read = qimgRead(path);
    if (!read)
        return Failure {read.error()};
    const QImage& image = *read;
    if (!bIsDeepImage(image)) {
        const Image8 bytes = imgFromQImage(image);
        if (bytes.empty())
            return Failure {"the image is too large: " + path};
        return imgToFloat(bytes);
    }
    const int channels = iChannelsOf(image);
    const QImage deep = image.convertToFormat(channels == 1 ? QImage::Format_Grayscale16 : QImage::Format_RGBA64);
    ImageF out(deep.width(), deep.height(), channels);
    if (out.empty())
        return Failure {"the image is too large: " + path};
    const int stored = channels == 1 ? 1 : 4;
    for (int y = 0; y < out.height(); ++y) {
        const quint16* src = reinterpret_cast<const quint16*>(deep.constScanLine(y));
        float* dst = out.row(y);
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < channels; ++c)
                dst[x * channels + c] = float(src[x * stored + c]) * (1.0f / 65535.0f);
    }
    return out;
}

std::string strSystemReason(int error)
{
    // The words our messages use for a full disk.
    if (error == ENOSPC)
        return "No space left on the device";
    return std::system_category().message(error);
}

std::string strTemporaryName(const std::string& fileName, TemporaryKind kind)
{
    char digits[kuiTemporaryDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", (unsigned long long)QRandomGenerator::global()->generate64());
    // Short enough to be a name however long the file's own is.
    return "." + fileName.substr(0, 200) + (kind == TemporaryKind::Writing ? kszWritingMark : kszStagedMark) + digits;
}

bool bIsWriterTemporaryName(const std::string& name, TemporaryKind* kind)
{
    // "." NAME MARK then the digits, lower-case hex; NAME is never empty.
    if (name.size() <= kuiTemporaryDigits || name[0] != '.')
        return false;
    const std::size_t digitsAt = name.size() - kuiTemporaryDigits;
    for (std::size_t i = digitsAt; i < name.size(); ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    for (const TemporaryKind candidate : {TemporaryKind::Writing, TemporaryKind::Staged}) {
        const char* mark = candidate == TemporaryKind::Writing ? kszWritingMark : kszStagedMark;
        const std::size_t length = std::strlen(mark);
        if (digitsAt >= 1 + 1 + length && name.compare(digitsAt - length, length, mark) == 0) {
            if (kind)
                *kind = candidate;
            return true;
        }
    }
    return false;
}

Result<int> resCreateTemporary(const std::string& path, std::string& temporary)
{
    if (path.empty() || path.back() == '/')
        return Failure {"there is no file name"};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    for (int attempt = 0;; ++attempt) {
        temporary = folder + strTemporaryName(name);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt >= 8)
            return Failure {strSystemReason(errno)};
    }
}

namespace {

// A lease's holder is told by a signal when another process opens the file: sent as SIGURG,
// which a process ignores unless it handles it. Without that guarantee no lease is taken.
bool bLeaseBreakIgnored()
{
    struct sigaction current {};
    return ::sigaction(SIGURG, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
        && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN);
}

} // namespace

void vRemoveStaleTemporaries(const std::string& folder, bool onceAFolder)
{
    if (folder.empty())
        return;
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    if (onceAFolder) {
        static std::mutex mutex;
        static std::set<std::string> swept;
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(key).second)
            return;
    }
    if (!bLeaseBreakIgnored())
        return;
    DIR* dir = ::opendir(key.c_str());
    if (!dir)
        return;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    const int dirFd = ::dirfd(dir);
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        TemporaryKind kind = TemporaryKind::Writing;
        if (!bIsWriterTemporaryName(name, &kind))
            continue;
        // Non-blocking: a lease another process holds on the file makes the open fail at once.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {}, named {};
        const time_t age = kind == TemporaryKind::Writing ? ktWritingAge : ktStagedAge;
        // A write lease is granted only while no other descriptor in any process has the
        // file open: a write under way, a viewer reading it, our own writers alike.
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && opened.st_mtime < now - age && ::fcntl(fd, F_SETSIG, SIGURG) == 0
            && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
        if (stale) {
            if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino
                && named.st_dev == opened.st_dev)
                ::unlinkat(dirFd, name.c_str(), 0);
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        }
        ::close(fd);
    }
}

Status stWriteFileWhole(
    const std::string& path, const char* data, std::size_t size, const std::function<bool()>& beforeReplace)
{
    if (path.empty() || path.back() == '/')
        return Failure {"there is no file name"};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // What an earlier write stopped part-way left here goes, once this process first writes here.
    vRemoveStaleTemporaries(folder);
    std::string temporary;
    const Result<int> created = resCreateTemporary(path, temporary);
    if (!created)
        return Failure {created.error()};
    int fd = *created;
    // Open until the temporary has its name or is gone, so that no sweep takes it meanwhile.
    int held = -1;
    const auto abandon = [&](const std::string& reason) -> Status {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temporary.c_str());
        if (held >= 0)
            ::close(held);
        return Failure {reason};
    };
    std::size_t done = 0;
    // Large files go to the disk straight from memory, past the page cache: copying frames into
    // fresh cache pages costs more than making them. Where the file system refuses that, or
    // for the tail, the ordinary writes take over.
    if (size >= kuiDirectWriteFrom) {
        const Result<std::size_t> direct = resWriteDirect(fd, data, size);
        if (!direct)
            return abandon(direct.error());
        done = *direct;
    }
    for (; done < size;) {
        const ssize_t written = ::write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return abandon(strSystemReason(errno));
        if (written == 0)
            return abandon(strSystemReason(ENOSPC));
        done += std::size_t(written);
    }
    held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (held < 0)
        return abandon(strSystemReason(errno));
    // No flush: the rename keeps a failed write from leaving a partial file under the final
    // name, and a flush per frame cost more than making it. Some file systems (network ones)
    // tell a failed write only at the close.
    const int closed = ::close(fd);
    const int closeError = errno;
    fd = -1;
    if (closed != 0 && closeError != EINTR)
        return abandon(strSystemReason(closeError));
    if (beforeReplace && !beforeReplace())
        return abandon("the file was not put in place");
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon(strSystemReason(errno));
    ::close(held);
    return {};
}

QImage qimgDeepFromImage(const ImageF& image)
{
    if (image.empty())
        return {};
    const int channels = image.channels();
    QImage out(image.width(), image.height(),
        channels == 1 ? QImage::Format_Grayscale16 : (channels == 3 ? QImage::Format_RGBX64 : QImage::Format_RGBA64));
    if (out.isNull())
        return {};
    const int stored = channels == 1 ? 1 : 4;
    for (int y = 0; y < image.height(); ++y) {
        const float* src = image.row(y);
        quint16* dst = reinterpret_cast<quint16*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            if (channels == 2) {
                values[0] = values[1] = values[2] = src[2 * x];
                values[3] = src[2 * x + 1];
            } else {
                for (int c = 0; c < channels; ++c)
                    values[c] = src[x * channels + c];
            }
            for (int c = 0; c < stored; ++c) {
                const float v = values[c] * 65535.0f + 0.5f;
                dst[x * stored + c] = v >= 65535.0f ? 65535 : (v > 0.0f ? quint16(v) : 0);
            }
        }
    }
    return out;
}

QImage qimgFloatFromImage(const ImageF& image)
{
    if (image.empty())
        return {};
    const int channels = image.channels();
    const bool alpha = channels == 2 || channels == 4;
    QImage out(image.width(), image.height(), alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4);
    if (out.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y) {
        const float* src = image.row(y);
        float* dst = reinterpret_cast<float*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x, src += channels, dst += 4) {
            const bool grey = channels < 3;
            dst[0] = src[0];
            dst[1] = grey ? src[0] : src[1];
            dst[2] = grey ? src[0] : src[2];
            dst[3] = alpha ? src[channels - 1] : 1.0f;
        }
    }
    return out;
}

bool bIsDeepImage(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace standin::imaging
