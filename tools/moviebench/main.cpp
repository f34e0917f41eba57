// Movie speed: a generated clip written as a QuickTime movie by the render's writer (PNG in
// the movie, lossless), then every frame read back in order on one thread, and again spread
// over every core with a decoder each, as the viewer's decode-ahead reads a movie. Then the
// same clip at 16 bits (a fine ramp across its top rows) written as 10-bit ProRes 422 HQ and
// read back in order at 16 bits, with the levels of its first channel and its peak signal to
// noise against the frame written. Last, chroma at saturated edges: a plate of saturated colour
// blocks with grain and a smooth plate of ramps, each written as one ProRes frame and read back,
// with the peak signal to noise and the worst error in 10-bit codes against the plate.
//
//   moviebench [--frames N] [--size WxH] [--keep DIR] [--tiny] [--ffmpeg PATH]
//
// --keep DIR: the movies are copied into DIR (made if missing) to be looked at.
// --ffmpeg PATH: the same plates also go through that ffmpeg program's own conversion and
// ProRes coder (its default filtered 4:2:2), and each side reads the other's movie.
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchSequence.h"
#include "common/CardClip.h"
#include "standin/media/MovieReader.h"
#include "standin/media/MovieWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

double dSeconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Grain of a pixel and channel: triangular, up to 10 codes of 10 bits either way, the same on
// every run.
double dGrain(int x, int y, int channel)
{
    std::uint32_t h = std::uint32_t(x) * 73856093u ^ std::uint32_t(y) * 19349663u ^ std::uint32_t(channel) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (double(h & 0xffff) + double(h >> 16) - 65535.0) / 65535.0 * 640.0;
}

// Blocks of saturated red, green, blue, cyan, magenta and yellow (90 % on 5 %), 37 x 29 pixels,
// so that the edges fall both between and inside the pixel pairs 4:2:2 shares chroma over;
// with grain.
QImage imgSaturatedBlocks(int width, int height)
{
    static const int kHues[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}};
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int* hue = kHues[(x / 37 + 2 * (y / 29)) % 6];
            quint16 c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = quint16(std::clamp(std::lround((hue[k] ? 0.9 : 0.05) * 65535.0 + dGrain(x, y, k)), 0L, 65535L));
            row[x] = qRgba64(c[0], c[1], c[2], 65535);
        }
    }
    return image;
}

// Smooth ramps of every hue: red across, green down, blue a slow sine.
QImage imgSmoothPlate(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgba64(quint16(qint64(x) * 65535 / (width - 1)), quint16(qint64(y) * 65535 / (height - 1)),
                quint16(32767.5 + 32767.5 * std::sin((x + y) / 40.0)), 65535);
    }
    return image;
}

struct Fidelity {
    double dPsnr = 0.0;
    int iWorstCodes = 0;
};

// Against the plate, over the colour channels: peak signal to noise, and the worst error in
// 10-bit codes.
Fidelity stctCompare(const QImage& decoded, const QImage& plate)
{
    const QImage a = decoded.convertToFormat(QImage::Format_RGBA64);
    double sum = 0.0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* got = reinterpret_cast<const QRgba64*>(a.constScanLine(y));
        const auto* want = reinterpret_cast<const QRgba64*>(plate.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (const int d : {int(got[x].red()) - int(want[x].red()), int(got[x].green()) - int(want[x].green()),
                     int(got[x].blue()) - int(want[x].blue())}) {
                sum += double(d) * d;
                worst = std::max(worst, int(std::lround(std::abs(d) * 1023.0 / 65535.0)));
            }
    }
    const double mean = sum / (3.0 * double(a.width()) * a.height());
    return {10.0 * std::log10(65535.0 * 65535.0 / std::max(mean, 1e-9)), worst};
}

// The ffmpeg program's run, its own messages on failure.
bool bRunFfmpeg(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, QStringList {"-nostdin", "-loglevel", "error", "-y"} + arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray said = process.readAllStandardError().trimmed();
        std::fprintf(stderr, "moviebench: %s failed: %s\n", qPrintable(program),
            said.isEmpty() ? qPrintable(process.errorString()) : said.constData());
        return false;
    }
    return true;
}

// The plate through ffmpeg's own conversion to 10-bit 4:2:2 (BT.709, limited range) and its
// ProRes 422 HQ coder.
bool bFfmpegWrite(const QString& program, const QImage& plate, const QString& movie, const QString& scratch)
{
    QFile raw(scratch);
    if (!raw.open(QIODevice::WriteOnly)
        || raw.write(reinterpret_cast<const char*>(plate.constBits()), plate.sizeInBytes()) != plate.sizeInBytes())
        return false;
    raw.close();
    return bRunFfmpeg(program,
        {"-f", "rawvideo", "-pix_fmt", "rgba64le", "-s", QStringLiteral("%1x%2").arg(plate.width()).arg(plate.height()),
            "-i", scratch, "-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "prores_ks", "-profile:v", "hq",
            "-pix_fmt", "yuv422p10le", "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
            "-color_range", "tv", movie});
}

// A movie's first frame through ffmpeg's own conversion back to 16-bit RGB.
QImage imgFfmpegRead(const QString& program, const QString& movie, int width, int height, const QString& scratch)
{
    if (!bRunFfmpeg(program,
            {"-i", movie, "-frames:v", "1", "-vf", "scale=in_color_matrix=bt709:in_range=tv", "-f", "rawvideo",
                "-pix_fmt", "rgba64le", scratch}))
        return QImage();
    QFile raw(scratch);
    QImage image(width, height, QImage::Format_RGBA64);
    if (!raw.open(QIODevice::ReadOnly) || raw.size() != image.sizeInBytes())
        return QImage();
    raw.read(reinterpret_cast<char*>(image.bits()), image.sizeInBytes());
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchoptions::BenchOptions o;
    QStringList arguments = app.arguments();
    QString ffmpeg;
    const qsizetype ffmpegAt = arguments.indexOf(QStringLiteral("--ffmpeg"));
    if (ffmpegAt > 0 && ffmpegAt + 1 < arguments.size()) {
        ffmpeg = arguments[ffmpegAt + 1];
        arguments.remove(ffmpegAt, 2);
    }
    if (!benchoptions::bParseBenchOptions(arguments, o, 16)) {
        std::fprintf(stderr, "usage: moviebench [--frames N] [--size WxH] [--keep DIR] [--tiny] [--ffmpeg PATH]\n");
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

    // Chroma: each plate written by us and, given the program, by ffmpeg; each movie read by
    // us and by ffmpeg.
    QTemporaryDir scratch;
    const bool anchor = !ffmpeg.isEmpty();
    Fidelity ours[2], theirs[2], oursReadByThem[2], theirsReadByUs[2];
    const char* const kPlates[2] = {"patches", "smooth"};
    for (int p = 0; p < 2; ++p) {
        const QImage plate
            = p == 0 ? imgSaturatedBlocks(proresWidth, o.iHeight) : imgSmoothPlate(proresWidth, o.iHeight);
        const QString movie = dir.filePath(QStringLiteral("bench-%1.mov").arg(QLatin1String(kPlates[p])));
        {
            standin::movies::MovieWriter writer;
            if (!writer.bOpen(
                    movie, proresWidth, o.iHeight, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ)
                || !writer.bAppend(plate, error) || !writer.bFinish(error)) {
                std::fprintf(stderr, "moviebench: %s\n", error.c_str());
                return 1;
            }
        }
        const QImage back = standin::movies::imgReadMovieFrame(movie, 0, &error);
        if (back.isNull()) {
            std::fprintf(stderr, "moviebench: the %s plate: %s\n", kPlates[p], error.c_str());
            return 1;
        }
        ours[p] = stctCompare(back, plate);
        std::printf("chroma: %s plate, our writer and reader: %.2f dB, worst %d codes of 10 bits\n", kPlates[p],
            ours[p].dPsnr, ours[p].iWorstCodes);
        if (!anchor)
            continue;
        const QString theirMovie = scratch.filePath(QStringLiteral("ffmpeg-%1.mov").arg(QLatin1String(kPlates[p])));
        const QString raw = scratch.filePath(QStringLiteral("frame.raw"));
        if (!scratch.isValid() || !bFfmpegWrite(ffmpeg, plate, theirMovie, raw)) {
            std::fprintf(stderr, "moviebench: the %s plate cannot be written through ffmpeg\n", kPlates[p]);
            return 1;
        }
        const QImage theirBack = imgFfmpegRead(ffmpeg, theirMovie, proresWidth, o.iHeight, raw);
        const QImage oursByThem = imgFfmpegRead(ffmpeg, movie, proresWidth, o.iHeight, raw);
        const QImage theirsByUs = standin::movies::imgReadMovieFrame(theirMovie, 0, &error);
        if (theirBack.isNull() || oursByThem.isNull() || theirsByUs.isNull()) {
            std::fprintf(stderr, "moviebench: the %s plate does not come back through ffmpeg\n", kPlates[p]);
            return 1;
        }
        theirs[p] = stctCompare(theirBack, plate);
        oursReadByThem[p] = stctCompare(oursByThem, plate);
        theirsReadByUs[p] = stctCompare(theirsByUs, plate);
        std::printf("chroma: %s plate, ffmpeg's writer and reader: %.2f dB, worst %d codes; ours read by ffmpeg: "
                    "%.2f dB, %d codes; ffmpeg's read by us: %.2f dB, %d codes\n",
            kPlates[p], theirs[p].dPsnr, theirs[p].iWorstCodes, oursReadByThem[p].dPsnr, oursReadByThem[p].iWorstCodes,
            theirsReadByUs[p].dPsnr, theirsReadByUs[p].iWorstCodes);
    }
    standin::movies::vCloseMovieDecoders();

    if (!benchsequence::bBenchKeep({dir.path()}, o.qstrKeep)) {
        std::fprintf(stderr, "moviebench: the movies cannot be kept in %s\n", qPrintable(o.qstrKeep));
        return 1;
    }
    if (!o.qstrKeep.isEmpty())
        std::printf("kept: %s in %s\n", qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))),
            qPrintable(o.qstrKeep));
    std::printf("frames=%d width=%d height=%d codec=%s encode_fps=%.2f decode_fps=%.2f decode_cores_fps=%.2f "
                "prores_encode_fps=%.2f prores_decode_fps=%.2f prores_bits=%d prores_levels=%d prores_psnr_db=%.2f "
                "patches_psnr_db=%.2f patches_worst_codes=%d smooth_psnr_db=%.2f smooth_worst_codes=%d",
        o.iFrames, o.iWidth, o.iHeight, standin::movies::MovieWriter::pszCodecName(), encodeFps, decodeFps, parallelFps,
        proresEncodeFps, proresDecodeFps, info.iBitsPerComponent, levels, psnr, ours[0].dPsnr, ours[0].iWorstCodes,
        ours[1].dPsnr, ours[1].iWorstCodes);
    if (anchor)
        std::printf(" ffmpeg_patches_psnr_db=%.2f ffmpeg_patches_worst_codes=%d ffmpeg_smooth_psnr_db=%.2f "
                    "ffmpeg_smooth_worst_codes=%d",
            theirs[0].dPsnr, theirs[0].iWorstCodes, theirs[1].dPsnr, theirs[1].iWorstCodes);
    std::printf("\n");
    return 0;
}
