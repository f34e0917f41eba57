// The generated card clip written as a numbered image sequence, for the benchmarks that open
// it as a project's clip.
#pragma once

#include "common/CardClip.h"

#include <QDir>
#include <QImage>
#include <QString>

namespace cardclip {

// Writes card.0001.png ... into the folder and returns the first file's path; empty, with
// the path that could not be written in failed, when a frame cannot be written.
inline QString qstrWriteCardClip(const CardClip& clip, const QString& folder, QString& failed)
{
    const QDir dir(folder);
    for (std::size_t k = 0; k < clip.vecFrames.size(); ++k) {
        const auto& frame = clip.vecFrames[k];
        const QImage image(frame.data(), frame.width(), frame.height(), int(frame.stride()), QImage::Format_RGB888);
        const QString path = dir.filePath(QStringLiteral("card.%1.png").arg(k + 1, 4, 10, QLatin1Char('0')));
        if (!image.save(path)) {
            failed = path;
            return QString();
        }
    }
    return dir.filePath(QStringLiteral("card.0001.png"));
}

} // namespace cardclip
