// The generated HD sequence the benchmarks play: numbered PNG files of a moving disc on a
// gradient, and a way to drop them from the kernel's cache so a pass reads the disk.
#pragma once

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "standin/media/FrameFile.h"

namespace benchsequence {

inline QString qstrBenchFrame(const QString& folder, int index, const QString& suffix = QStringLiteral(".png"))
{
    return QDir(folder).filePath(QStringLiteral("bench%1").arg(index + 1, 4, 10, QLatin1Char('0')) + suffix);
}

// The suffix of a plate of the depth ("8", "10", "16", "half", "float"): DPX for 10 bits,
// OpenEXR for half and float, PNG for 8 and 16.
inline QString qstrBenchSuffix(const QString& depth)
{
    if (depth == QLatin1String("10"))
        return QStringLiteral(".dpx");
    if (depth == QLatin1String("half") || depth == QLatin1String("float"))
        return QStringLiteral(".exr");
    return QStringLiteral(".png");
}

// With deep set, 16 bits a channel, with a faint grain in the low bits as a scan has.
inline bool bBenchWriteSequence(const QString& folder, int frames, int width, int height, bool deep = false)
{
    QImage image(width, height, deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    for (int k = 0; k < frames; ++k) {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0.0, QColor::fromHsv((k * 3) % 360, 200, 220));
        gradient.setColorAt(1.0, QColor::fromHsv((k * 3 + 180) % 360, 200, 60));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(width * k / frames, height / 2), height / 6, height / 6);
        painter.end();
        if (deep) {
            quint32 seed = 2463534242u + quint32(k);
            for (int y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
                for (int x = 0; x < width * 4; ++x) {
                    if (x % 4 == 3)
                        continue;
                    seed ^= seed << 13;
                    seed ^= seed >> 17;
                    seed ^= seed << 5;
                    const int value = int(row[x]) + int(seed % 257u) - 128;
                    row[x] = quint16(std::clamp(value, 0, 65535));
                }
            }
        }
        if (!image.save(qstrBenchFrame(folder, k), "PNG"))
            return false;
    }
    return true;
}

// A frame file again at a depth ("10": 10-bit DPX; "16": 16-bit PNG; "half", "float":
// OpenEXR with the values times 4, reaching 4.0), beside it under the same name with the
// depth's suffix; the PNG itself is removed. The new path, empty when it cannot be made.
inline QString qstrBenchDeepen(const QString& path, const QString& depth)
{
    using namespace standin::imaging;
    const SampleDepth to = depthFromName(depth.toStdString());
    Result<Frame> read = frReadFrame(path.toStdString());
    if (!read || !to.deep())
        return QString();
    Frame frame(read->toImageF().clone(), to);
    const float scale = to.floating() ? 4.0f : 1.0f;
    for (int y = 0; y < frame.height(); ++y)
        for (int i = 0; i < frame.width() * frame.channels(); ++i)
            frame.imageF().row(y)[i] *= scale;
    vQuantiseToDepth(frame.imageF(), to);
    // A 16-bit PNG takes the 8-bit one's place.
    const QString target = path.chopped(4) + qstrBenchSuffix(depth);
    if (!stWriteFrame(target.toStdString(), frame).ok())
        return QString();
    if (target != path)
        QFile::remove(path);
    return target;
}

// The sequence at a depth, the same grainy 16-bit scan at every depth so that depths compare
// on one picture: 16 as bBenchWriteSequence writes it; 8 rounded from it (the grain that
// survives rounding stays, as in a scan kept at 8 bits); 10, half and float from it with
// qstrBenchDeepen.
inline bool bBenchWriteDeepSequence(const QString& folder, int frames, int width, int height, const QString& depth)
{
    if (!bBenchWriteSequence(folder, frames, width, height, true))
        return false;
    if (depth == QLatin1String("16"))
        return true;
    for (int k = 0; k < frames; ++k) {
        const QString path = qstrBenchFrame(folder, k);
        if (depth == QLatin1String("8")) {
            const QImage rounded = QImage(path).convertToFormat(QImage::Format_RGB32);
            if (rounded.isNull() || !rounded.save(path, "PNG"))
                return false;
        } else if (qstrBenchDeepen(path, depth).isEmpty()) {
            return false;
        }
    }
    return true;
}

// Copies the files of the folders into keep (made when missing), for inspection.
inline bool bBenchKeep(const QStringList& folders, const QString& keep)
{
    if (keep.isEmpty())
        return true;
    if (!QDir().mkpath(keep))
        return false;
    for (const QString& folder : folders)
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            const QString target = QDir(keep).filePath(name);
            QFile::remove(target);
            if (!QFile::copy(QDir(folder).filePath(name), target))
                return false;
        }
    return true;
}

// Writes the sequence into the temporary folder, saying so first; a failure is told on the
// error output.
inline bool bBenchWriteAnnounced(const QTemporaryDir& folder, int frames, int width, int height)
{
    std::printf("writing %d frames of %dx%d to %s ...\n", frames, width, height, qPrintable(folder.path()));
    std::fflush(stdout);
    if (folder.isValid() && bBenchWriteSequence(folder.path(), frames, width, height))
        return true;
    std::fprintf(stderr, "cannot write the sequence\n");
    return false;
}

// Asks the kernel to drop the files from its cache, so the first pass reads the disk.
inline void vBenchEvictFiles(const QString& folder, int frames)
{
    for (int k = 0; k < frames; ++k) {
        const QByteArray path = QFile::encodeName(qstrBenchFrame(folder, k));
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

} // namespace benchsequence
