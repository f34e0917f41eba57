// Fuzz target of the movie reader that clips of movies are read through: any bytes as a
// movie file, probed as the New Project dialog probes it, then its first, middle and last
// frames read as the viewer reads them. A movie the probe takes must give frames of the
// size it told, at the depth it told; a refused one must say why.
#include "standin/media/MovieReader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

QString g_path;

void vFail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // One file, written anew for every input, in a folder of this process's own.
    const QString folder = QDir::tempPath() + QStringLiteral("/plintra-fuzz-movie-%1").arg(::getpid());
    QDir().mkpath(folder);
    g_path = folder + QStringLiteral("/input.mov");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            vFail("The input could not be written to its file.");
    }
    // The file is new: decoders kept for the last input must not serve this one.
    standin::movies::vCloseMovieDecoders(g_path);
    standin::movies::MovieInfo info;
    std::string error;
    if (!standin::movies::bProbeMovie(g_path, info, error)) {
        if (error.empty())
            vFail("A movie was refused without a reason.");
        return 0;
    }
    if (info.iWidth <= 0 || info.iHeight <= 0 || info.iWidth > standin::movies::kiMaxMovieSide
        || info.iHeight > standin::movies::kiMaxMovieSide || info.uiFrames == 0
        || info.uiFrames > standin::movies::kuiMaxMovieFrames)
        vFail("The probe took a movie beyond its own bounds.");
    for (const unsigned int frame : {0u, info.uiFrames / 2, info.uiFrames - 1}) {
        error.clear();
        const QImage image = standin::movies::imgReadMovieFrame(g_path, frame, &error);
        if (image.isNull()) {
            if (error.empty())
                vFail("A frame was not read, and no reason given.");
            continue;
        }
        if (image.width() != info.iWidth || image.height() != info.iHeight)
            vFail("A frame came in another size than the probe told.");
        if ((image.depth() == 64) != (info.iBitsPerComponent > 8))
            vFail("A frame came at another depth than the probe told.");
    }
    standin::movies::vCloseMovieDecoders(g_path);
    return 0;
}
