// Object removal speed and accuracy: a textured plane moves across the frame (known
// translations) while a disc crosses it otherwise; a layer's surface follows the plane and its
// shape the disc. The disc is removed forwards from the first frame through the engine calls
// the Remove page's run makes (the current frame, then each next frame made current in turn),
// filled from a clean plate of the first frame (which the disc has not reached yet) and the
// frames around, or with --search from the frames around alone. The error is the mean absolute
// difference (of 255) inside the disc's square against the frame without the disc.
//
//   removebench [--frames N] [--size WxH] [--tiny] [--format png|tif] [--search] [--plain] [--keep FOLDER]
//
// --format: what the rendered frames are written as (PNG unless told).
// --plain: the same work as a plain loop, one frame after another, without the engine: each
// file decoded once by the decoder the engine reads PNG with (the frames around kept while
// they are in reach), the region filled by the imaging core's fill from the same sources in
// the same order with the same options, the PNG encoded and written whole by the core. It
// prints the time of each stage; what the engine's run costs beyond it shows against it.
// --keep: the input frames (bench0001.png on) and the rendered ones (out/) are left in FOLDER,
// for a pipeline outside the project to run on the same files.
//
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchProject.h"
#include "common/BenchScene.h"
#include "standin/files/ClipFrames.h"
#include "standin/imaging/Geometry.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/imaging/Remove.h"
#include "standin/media/PngDecode.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/remove.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace {

using benchoptions::BenchOptions;

// The process's minor page faults so far: fresh pages touched (the run's share shows what it
// allocates anew rather than reuses).
long lMinorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Scene {
    int iWidth = 0;
    int iHeight = 0;
    int iFrames = 0;
    double dRadius = 0.0;
    QPointF shift(int k) const { return {0.9 * k * iWidth / 1920.0, 0.35 * k * iHeight / 1080.0}; }
    // Off the frame's left edge at the first frame, across it by the last.
    QPointF disc(int k) const
    {
        const double t = iFrames > 1 ? double(k) / (iFrames - 1) : 0.0;
        return {-1.5 * dRadius + t * (iWidth + 3.0 * dRadius) * 0.8, iHeight * (0.4 + 0.2 * t)};
    }
};

QImage imgFrame(const Scene& s, int k, bool clean)
{
    QImage image(s.iWidth, s.iHeight, QImage::Format_RGB32);
    const benchscene::TextureTables texture(s.iWidth, s.iHeight, s.shift(k));
    const QPointF d = s.disc(k);
    for (int y = 0; y < s.iHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < s.iWidth; ++x) {
            if (!clean && std::hypot(x - d.x(), y - d.y()) <= s.dRadius)
                row[x] = qRgb(230, 30, 200);
            else
                row[x] = qRgb(texture.iValue(x, y, 0), texture.iValue(x, y, 1), texture.iValue(x, y, 2));
        }
    }
    return image;
}

double dRegionError(const Scene& s, const QImage& image, int k)
{
    const benchscene::TextureTables truth(s.iWidth, s.iHeight, s.shift(k));
    const QPointF d = s.disc(k);
    double sum = 0.0;
    long n = 0;
    for (int y = std::max(0, int(d.y() - s.dRadius)); y <= std::min(s.iHeight - 1, int(d.y() + s.dRadius)); ++y)
        for (int x = std::max(0, int(d.x() - s.dRadius)); x <= std::min(s.iWidth - 1, int(d.x() + s.dRadius)); ++x) {
            const QRgb a = image.pixel(x, y);
            sum += std::abs(qRed(a) - truth.iValue(x, y, 0)) + std::abs(qGreen(a) - truth.iValue(x, y, 1))
                + std::abs(qBlue(a) - truth.iValue(x, y, 2));
            n += 3;
        }
    return n ? sum / double(n) : 0.0;
}

// The plain pipeline's inputs: the layer's region and surface corners at each frame, the
// search range and the fill's options, as the engine's run has them.
struct PlainWork {
    QString qstrFolder;
    QString qstrOut;
    QString qstrFormat;
    int iFrames = 0;
    bool bPlate = false;
    int iBefore = 0;
    int iAfter = 0;
    std::vector<std::vector<standin::imaging::Point2>> vecRegions;
    std::vector<std::vector<standin::imaging::Point2>> vecCorners;
    standin::imaging::RemovalOptions options;
};

// Seconds of the plain pipeline's stages: read, fill, write.
struct PlainStages {
    double adSeconds[3] = {0.0, 0.0, 0.0};
};

QString qstrInputFrame(const QString& folder, int k)
{
    return QDir(folder).filePath(QStringLiteral("bench%1.png").arg(k + 1, 4, 10, QLatin1Char('0')));
}

// A PNG file as 32-bit B, G, R, A rows, as the engine decodes it.
QImage imgDecodeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImage image = standin::imgDecodePng(file.readAll());
    if (image.isNull())
        image = QImage(path).convertToFormat(QImage::Format_RGB32);
    return image;
}

standin::imaging::Image8 imgBytes(QImage& image)
{
    return standin::imaging::Image8::wrap(
        image.bits(), image.width(), image.height(), 4, std::ptrdiff_t(image.bytesPerLine()));
}

bool bPlainRun(const PlainWork& w, std::vector<QString>& written, PlainStages& stages)
{
    namespace imaging = standin::imaging;
    auto clock = std::chrono::steady_clock::now();
    const auto lap = [&clock, &stages](int stage) {
        const auto now = std::chrono::steady_clock::now();
        stages.adSeconds[stage] += std::chrono::duration<double>(now - clock).count();
        clock = now;
    };
    const auto motion = [&w](int from, int to) {
        return imaging::homFitDlt(w.vecCorners[std::size_t(from)], w.vecCorners[std::size_t(to)]);
    };
    QImage plate;
    std::map<int, QImage> decoded;
    for (int k = 0; k < w.iFrames; ++k) {
        // Frames out of the search range's reach are dropped; the rest stay decoded.
        for (auto it = decoded.begin(); it != decoded.end();)
            it = it->first < k - w.iBefore ? decoded.erase(it) : std::next(it);
        const auto read = [&](int frame) -> QImage& {
            QImage& image = decoded[frame];
            if (image.isNull())
                image = imgDecodeFile(qstrInputFrame(w.qstrFolder, frame));
            return image;
        };
        if (w.bPlate && plate.isNull())
            plate = imgDecodeFile(qstrInputFrame(w.qstrFolder, 0));
        QImage frameImage = read(k).copy();
        if (frameImage.isNull() || (w.bPlate && plate.isNull()))
            return false;
        std::vector<imaging::RemovalSource> sources;
        if (w.bPlate) {
            const imaging::Result<imaging::Homography> h = motion(0, k);
            if (!h)
                return false;
            imaging::RemovalSource source;
            source.image = imgBytes(plate);
            source.toTarget = *h;
            sources.push_back(source);
        }
        for (int d = 1; d <= std::max(w.iBefore, w.iAfter); ++d)
            for (const int s : {k - d, k + d}) {
                if (s < 0 || s >= w.iFrames || (s < k && d > w.iBefore) || (s > k && d > w.iAfter))
                    continue;
                const imaging::Result<imaging::Homography> h = motion(s, k);
                QImage& image = read(s);
                if (!h || image.isNull())
                    return false;
                imaging::RemovalSource source;
                source.image = imgBytes(image);
                source.toTarget = *h;
                source.vecCovered = imaging::vecApply(*h, w.vecRegions[std::size_t(s)]);
                source.iTier = w.bPlate ? 1 : 0;
                sources.push_back(source);
            }
        lap(0);
        imaging::RemovalOptions options = w.options;
        options.uiSeed = unsigned(k);
        if (!imaging::resRemoveRegionInPlace(imgBytes(frameImage), w.vecRegions[std::size_t(k)], sources, options))
            return false;
        lap(1);
        const QString path = QDir(w.qstrOut).filePath(QStringLiteral("plain.%1.%2").arg(k + 1, 4, 10, QLatin1Char('0')).arg(w.qstrFormat));
        if (!imaging::stWriteFrame(path.toStdString(), frameImage))
            return false;
        written.push_back(path);
        lap(2);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool search = args.removeAll(QStringLiteral("--search")) > 0;
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    QString keep;
    const int keepAt = int(args.indexOf(QStringLiteral("--keep")));
    if (keepAt > 0 && keepAt + 1 < args.size()) {
        keep = args.at(keepAt + 1);
        args.remove(keepAt, 2);
    }
    BenchOptions o;
    if ((keepAt > 0 && keep.isEmpty()) || !benchoptions::bParseBenchOptions(args, o, 64)
        || !QStringList {"", "png", "tif"}.contains(o.qstrFormat)) {
        std::fprintf(stderr,
            "usage: removebench [--frames N] [--size WxH] [--tiny] [--format png|tif] [--search] [--plain] [--keep FOLDER]\n");
        return 2;
    }
    const QString format = o.qstrFormat.isEmpty() ? QStringLiteral("png") : o.qstrFormat;
    Scene s {o.iWidth, o.iHeight, o.iFrames, std::max(6.0, o.iHeight * 0.06)};
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    if (!QDir().mkpath(folder))
        return 1;
    for (int k = 0; k < o.iFrames; ++k) {
        QImageWriter writer(
            QDir(folder).filePath(QStringLiteral("bench%1.png").arg(k + 1, 4, 10, QLatin1Char('0'))));
        writer.setCompression(1);
        if (!writer.write(imgFrame(s, k, false)))
            return 1;
    }
    CW_Instance project = benchsequence::pBenchProject(folder, o.iFrames, o.iWidth, o.iHeight);
    struct Closer {
        CW_Instance project;
        ~Closer() { vCloseProject(project); }
    } closer {project};
    vSetOutputDirectory(project, true, QDir(folder).filePath(QStringLiteral("out")));
    vSetDefaultFileExtension(project, format.toUtf8().constData());

    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Disc"));
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    const double h = s.dRadius + 3.0;
    for (int k = 0; k < o.iFrames; ++k) {
        geometry.mapShapeKeys[unsigned(k)] = benchscene::vecBoxShape(s.disc(k), h, h);
        const QPointF t = s.shift(k);
        const double w = o.iWidth;
        const double ht = o.iHeight;
        geometry.mapSurfaceKeys[unsigned(k)] = {QPointF(0.2 * w, 0.2 * ht) + t, QPointF(0.8 * w, 0.2 * ht) + t,
            QPointF(0.8 * w, 0.8 * ht) + t, QPointF(0.2 * w, 0.8 * ht) + t};
    }
    standin::testing::vSetLayerGeometry(project, layer, geometry);
    bSetCurrentSelection(project, layer, false);
    vSetRenderLayer(project, CW_MODULE_REMOVE, layer, true, nullptr);
    CW_RemoveParameterSet* p = pGetRemoveParameters(project, layer);
    if (!p)
        return 1;
    CW_ClipInfo info;
    info.qstrFileName = QStringLiteral("Remove_bench");
    info.bSourceClip = false;
    info.iImageFormat = 2;
    info.iImageType = 1;
    const CW_CLIP_ID output = eRegisterDerivedClip(project, 1, &info, QStringLiteral("Remove_bench"), false);
    p->pOutputClip->setStaticValue(output);
    p->pFramesBefore->setStaticValue(3);
    p->pFramesAfter->setStaticValue(3);
    if (!search) {
        bMakeFrameCurrent(project, 0);
        vSetClipIDToDisplay(project, 1);
        const CW_CLIP_ID plates = createCleanplateClipFromCurrentFrame(project, 0);
        if (plates == 0)
            return 1;
        p->pCleanplateClip->setStaticValue(plates);
    }

    PlainWork work;
    if (plain) {
        work.qstrFolder = folder;
        work.qstrOut = QDir(folder).filePath(QStringLiteral("out"));
        work.qstrFormat = format;
        work.iFrames = o.iFrames;
        work.bPlate = !search;
        work.iBefore = int(p->pFramesBefore->valueAt(0.0f));
        work.iAfter = int(p->pFramesAfter->valueAt(0.0f));
        for (int k = 0; k < o.iFrames; ++k) {
            std::vector<standin::imaging::Point2> region;
            for (const QPointF& point : standin::vecShapeOutline(geometry.iShapeKind, geometry.mapShapeKeys[unsigned(k)]))
                region.push_back({point.x(), point.y()});
            work.vecRegions.push_back(region);
            std::vector<standin::imaging::Point2> corners;
            for (const QPointF& corner : geometry.mapSurfaceKeys[unsigned(k)])
                corners.push_back({corner.x(), corner.y()});
            work.vecCorners.push_back(corners);
        }
        standin::imaging::RemovalOptions& options = work.options;
        options.bBlend = p->pBlend->valueAt(0.0f);
        options.iDissolveWidth = int(p->pDissolveWidth->valueAt(0.0f));
        const unsigned int illumination = p->pIlluminationModel->valueAt(0.0f);
        options.eIllumination = illumination == 1 ? standin::imaging::IlluminationModel::Global
            : illumination == 2                   ? standin::imaging::IlluminationModel::Local
                                                  : standin::imaging::IlluminationModel::None;
        options.dLocalSmoothing = p->pInterpolatedSmoothingLevel->valueAt(0.0f);
        options.bFloodFill = p->pFloodFill->valueAt(0.0f);
        options.dFloodSmoothing = p->pFloodFillSmoothingLevel->valueAt(0.0f);
        if (!QDir().mkpath(work.qstrOut))
            return 1;
    }
    std::vector<QString> plainFiles;
    PlainStages stages;
    const std::uint64_t toolkitBefore = standin::imaging::uiToolkitEncodes();
    const long faultsBefore = lMinorFaults();
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (plain) {
        ok = bPlainRun(work, plainFiles, stages);
    } else {
        ok = bMakeFrameCurrent(project, 0) && bRemoveSelectionCurrentFrame(project);
        for (int k = 1; ok && k < o.iFrames; ++k)
            ok = bRemoveSelectionNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t toolkitWrites = standin::imaging::uiToolkitEncodes() - toolkitBefore;
    const long faults = lMinorFaults() - faultsBefore;
    if (!ok) {
        std::fprintf(stderr, "removebench: the render stopped: %s\n",
            plain ? "the plain pipeline failed" : standin::testing::strGetLastRemovalMessage(project).c_str());
        return 1;
    }
    double error = 0.0;
    int measured = 0;
    int written = 0;
    for (int k = 0; k < o.iFrames; ++k) {
        const QImage image = plain ? (std::size_t(k) < plainFiles.size() ? QImage(plainFiles[std::size_t(k)]) : QImage())
                                   : standin::imgReadClipFrame(project, output, unsigned(k));
        if (image.isNull())
            continue;
        ++written;
        const QPointF d = s.disc(k);
        // Frames where the disc lies within the frame.
        if (d.x() - s.dRadius < 0 || d.x() + s.dRadius >= o.iWidth)
            continue;
        error += dRegionError(s, image, k);
        ++measured;
    }
    error = measured ? error / measured : 0.0;
    double load = 0.0;
    QFile average(QStringLiteral("/proc/loadavg"));
    if (average.open(QIODevice::ReadOnly))
        load = average.readAll().split(' ').value(0).toDouble();
    const double fps = o.iFrames / seconds;
    std::printf("Remove forwards, %d frames of %dx%d into %s, %s, %s\n", o.iFrames, o.iWidth, o.iHeight,
        qPrintable(format), search ? "from the search range alone" : "with a clean plate",
        plain ? "plain pipeline of the imaging core" : "through the engine");
    std::printf("  %.2f s, %.1f ms a frame, %.2f frames per second\n", seconds, 1000.0 * seconds / o.iFrames, fps);
    std::printf("  frames written %d of %d; mean error inside the region %.2f of 255 over %d frames\n", written,
        o.iFrames, error, measured);
    std::printf("  machine load %.2f\n", load);
    if (plain)
        std::printf("  a frame's stages: read %.1f, fill %.1f, write %.1f ms\n", 1000.0 * stages.adSeconds[0] / o.iFrames,
            1000.0 * stages.adSeconds[1] / o.iFrames, 1000.0 * stages.adSeconds[2] / o.iFrames);
    std::printf("  frames through the toolkit's writer: %llu\n", (unsigned long long)toolkitWrites);
    std::printf("  fresh pages touched (minor faults): %ld, %.0f a frame\n", faults, double(faults) / o.iFrames);
    std::printf("mode=%s format=%s frames=%d width=%d height=%d seconds=%.3f written=%d toolkit_writes=%llu load=%.2f "
                "faults=%ld fps=%.3f err=%.3f\n",
        plain ? "plain" : "engine", qPrintable(format), o.iFrames, o.iWidth, o.iHeight, seconds, written,
        (unsigned long long)toolkitWrites, load, faults, fps, error);
    return written == o.iFrames ? 0 : 1;
}
