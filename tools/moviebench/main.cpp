// Movie speed: a generated clip written as a QuickTime movie by the render's writer (PNG in
// the movie, lossless), then every frame read back in order on one thread, and again spread
// over every core with a decoder each, as the viewer's decode-ahead reads a movie.
//
//   moviebench [--frames N] [--size WxH] [--tiny]
//
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/CardClip.h"
#include "standin/files/MovieReader.h"
#include "standin/files/MovieWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double dSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchoptions::BenchOptions o;
    if (!benchoptions::bParseBenchOptions(app.arguments(), o, 16)) {
        std::fprintf(stderr, "usage: moviebench [--frames N] [--size WxH] [--tiny]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString path = dir.filePath(QStringLiteral("bench.mov"));

    // A few distinct generated frames, repeated to the clip's length.
    cardclip::CardClipOptions card;
    card.iFrames = std::min(o.iFrames, 8);
    card.iWidth = o.iWidth;
    card.iHeight = o.iHeight;
    const cardclip::CardClip clip = cardclip::clipGenerate(card);
    std::vector<QImage> frames;
    for (const auto& frame : clip.vecFrames)
        frames.push_back(QImage(frame.data(), frame.width(), frame.height(), int(frame.stride()), QImage::Format_RGB888)
                             .convertToFormat(QImage::Format_RGB32));

    std::string error;
    auto start = std::chrono::steady_clock::now();
    {
        standin::movies::MovieWriter writer;
        bool ok = writer.bOpen(path, o.iWidth, o.iHeight, 24.0, false, error);
        for (int k = 0; ok && k < o.iFrames; ++k)
            ok = writer.bAppend(frames[std::size_t(k) % frames.size()], error);
        if (!ok || !writer.bFinish(error)) {
            std::fprintf(stderr, "moviebench: %s\n", error.c_str());
            return 1;
        }
    }
    const double encodeFps = o.iFrames / std::max(dSeconds(start), 1e-9);
    const double megabytes = double(QFileInfo(path).size()) / (1 << 20);
    std::printf("encode: %d frames of %dx%d (%s in QuickTime, %.1f MB) at %.2f frames per second\n", o.iFrames,
        o.iWidth, o.iHeight, standin::movies::MovieWriter::pszCodecName(), megabytes, encodeFps);

    standin::movies::MovieInfo info;
    if (!standin::movies::bProbeMovie(path, info, error) || int(info.uiFrames) != o.iFrames) {
        std::fprintf(stderr, "moviebench: the movie does not read back: %s\n", error.c_str());
        return 1;
    }
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < o.iFrames; ++k) {
        if (standin::movies::imgReadMovieFrame(path, unsigned(k), &error).isNull()) {
            std::fprintf(stderr, "moviebench: frame %d: %s\n", k, error.c_str());
            return 1;
        }
    }
    const double decodeFps = o.iFrames / std::max(dSeconds(start), 1e-9);
    std::printf("decode: in order on one thread at %.2f frames per second\n", decodeFps);

    const int threads = std::max(1, QThread::idealThreadCount());
    std::atomic<int> next {0};
    std::atomic<int> failed {0};
    start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int k = next++; k < o.iFrames; k = next++)
                if (standin::movies::imgReadMovieFrame(path, unsigned(k)).isNull())
                    ++failed;
        });
    for (std::thread& worker : workers)
        worker.join();
    const double parallelFps = o.iFrames / std::max(dSeconds(start), 1e-9);
    if (failed) {
        std::fprintf(stderr, "moviebench: %d frames did not decode on the workers\n", int(failed));
        return 1;
    }
    std::printf("decode: on %d threads at %.2f frames per second\n", threads, parallelFps);
    standin::movies::vCloseMovieDecoders();
    std::printf("frames=%d width=%d height=%d codec=%s encode_fps=%.2f decode_fps=%.2f decode_cores_fps=%.2f\n",
        o.iFrames, o.iWidth, o.iHeight, standin::movies::MovieWriter::pszCodecName(), encodeFps, decodeFps,
        parallelFps);
    return 0;
}
