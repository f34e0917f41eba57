// Movie speed: a generated clip written as a QuickTime movie by the render's writer (PNG in
// the movie, lossless), then every frame read back in order on one thread, and again spread
// over every core with a decoder each, as the viewer's decode-ahead reads a movie. Then the
// same clip at 16 bits (a fine ramp across its top rows) written as 10-bit ProRes 422 HQ and
// read back in order at 16 bits, with the levels of its first channel and its peak signal to
// noise against the frame written.
//
//   moviebench [--frames N] [--size WxH] [--keep DIR] [--tiny]
//
// --keep DIR: both movies are copied into DIR (made if missing) to be looked at.
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchSequence.h"
#include "common/CardClip.h"
#include "standin/media/MovieReader.h"
#include "standin/media/MovieWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
        std::fprintf(stderr, "usage: moviebench [--frames N] [--size WxH] [--keep DIR] [--tiny]\n");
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

    // 10-bit ProRes: deep frames in, 16-bit frames out.
    const QString prores = dir.filePath(QStringLiteral("bench-prores.mov"));
    std::vector<QImage> deepFrames;
    for (const QImage& frame : frames) {
        QImage deep = frame.convertToFormat(QImage::Format_RGBX64);
        for (int y = 0; y < std::max(1, deep.height() / 8); ++y) {
            auto* row = reinterpret_cast<QRgba64*>(deep.scanLine(y));
            for (int x = 0; x < deep.width(); ++x) {
                const quint16 level = quint16(qint64(x) * 65535 / std::max(1, deep.width() - 1));
                row[x] = qRgba64(level, level, level, 65535);
            }
        }
        deepFrames.push_back(deep);
    }
    const int proresWidth = o.iWidth - o.iWidth % 2;
    start = std::chrono::steady_clock::now();
    {
        standin::movies::MovieWriter writer;
        bool ok = writer.bOpen(
            prores, proresWidth, o.iHeight, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ);
        for (int k = 0; ok && k < o.iFrames; ++k)
            ok = writer.bAppend(deepFrames[std::size_t(k) % deepFrames.size()].copy(0, 0, proresWidth, o.iHeight),
                error);
        if (!ok || !writer.bFinish(error)) {
            std::fprintf(stderr, "moviebench: %s\n", error.c_str());
            return 1;
        }
    }
    const double proresEncodeFps = o.iFrames / std::max(dSeconds(start), 1e-9);
    std::printf("encode: %d frames as ProRes 422 HQ (%.1f MB) at %.2f frames per second\n", o.iFrames,
        double(QFileInfo(prores).size()) / (1 << 20), proresEncodeFps);
    if (!standin::movies::bProbeMovie(prores, info, error) || int(info.uiFrames) != o.iFrames) {
        std::fprintf(stderr, "moviebench: the ProRes movie does not read back: %s\n", error.c_str());
        return 1;
    }
    int levels = 0;
    double psnr = 0.0;
    start = std::chrono::steady_clock::now();
    for (int k = 0; k < o.iFrames; ++k) {
        const QImage frame = standin::movies::imgReadMovieFrame(prores, unsigned(k), &error);
        if (frame.isNull()) {
            std::fprintf(stderr, "moviebench: ProRes frame %d: %s\n", k, error.c_str());
            return 1;
        }
        if (k == 0) {
            const QImage deep = frame.convertToFormat(QImage::Format_RGBA64);
            // Against the frame written: what 4:2:2 at 10 bits and the colour matrices keep.
            const QImage written
                = deepFrames[0].copy(0, 0, proresWidth, o.iHeight).convertToFormat(QImage::Format_RGBA64);
            double sum = 0.0;
            for (int y = 0; y < deep.height(); ++y) {
                const auto* got = reinterpret_cast<const QRgba64*>(deep.constScanLine(y));
                const auto* want = reinterpret_cast<const QRgba64*>(written.constScanLine(y));
                for (int x = 0; x < deep.width(); ++x)
                    for (const double d : {double(got[x].red()) - want[x].red(),
                             double(got[x].green()) - want[x].green(), double(got[x].blue()) - want[x].blue()})
                        sum += d * d;
            }
            const double mean = sum / (3.0 * double(deep.width()) * deep.height());
            psnr = 10.0 * std::log10(65535.0 * 65535.0 / std::max(mean, 1e-9));
            std::vector<bool> seen(65536, false);
            for (int y = 0; y < deep.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgba64*>(deep.constScanLine(y));
                for (int x = 0; x < deep.width(); ++x)
                    if (!seen[row[x].red()]) {
                        seen[row[x].red()] = true;
                        ++levels;
                    }
            }
        }
    }
    const double proresDecodeFps = o.iFrames / std::max(dSeconds(start), 1e-9);
    std::printf("decode: %d-bit ProRes in order on one thread at %.2f frames per second, %d levels, %.1f dB\n",
        info.iBitsPerComponent, proresDecodeFps, levels, psnr);
    standin::movies::vCloseMovieDecoders();
    if (!benchsequence::bBenchKeep({dir.path()}, o.qstrKeep)) {
        std::fprintf(stderr, "moviebench: the movies cannot be kept in %s\n", qPrintable(o.qstrKeep));
        return 1;
    }
    if (!o.qstrKeep.isEmpty())
        std::printf("kept: %s and %s in %s\n", qPrintable(QFileInfo(path).fileName()),
            qPrintable(QFileInfo(prores).fileName()), qPrintable(o.qstrKeep));
    std::printf("frames=%d width=%d height=%d codec=%s encode_fps=%.2f decode_fps=%.2f decode_cores_fps=%.2f "
                "prores_encode_fps=%.2f prores_decode_fps=%.2f prores_bits=%d prores_levels=%d prores_psnr_db=%.2f\n",
        o.iFrames, o.iWidth, o.iHeight, standin::movies::MovieWriter::pszCodecName(), encodeFps, decodeFps, parallelFps,
        proresEncodeFps, proresDecodeFps, info.iBitsPerComponent, levels, psnr);
    return 0;
}
