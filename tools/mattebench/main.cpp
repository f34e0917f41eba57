// Matte speed and accuracy: a coloured ellipse crosses a textured plate; a layer's shape keeps
// a box around it. The matte is pulled forwards from the first frame through the engine calls
// the Matte page's run makes (the current frame, then each next frame made current in turn),
// against the plate without the ellipse as the background clip. inside is the mean alpha over
// the ellipse's pixels (those at least 1.5 pixels within its edge), outside the mean alpha over
// the pixels at least 3 pixels outside it; both over every frame written.
//
// With --frames-either-side N each frame's matte joins the N frames either side, moved onto it
// by the layer's motion ("#Frames" N).
//
// With --soft-seed S the scene is a soft-edged object near the background's colour over a
// panning textured background, with grain in shot and plate (tools/common/SoftObjectScene.h,
// seed S); inside then counts the pixels 1.5 pixels within its soft edge, outside those 3
// pixels beyond it.
//
// With --auto the thresholds are the page's "Auto" ones, taken from each frame.
//
// With --plain the same work is a plain loop, one frame after another, without the engine:
// shot and plate frames decoded once each by the decoder the engine reads PNG with, the matte
// pulled by the imaging core over the same region with the same options (the frames either
// side moved by the fit of the shape's points), turned into the file's byte order and written
// as PNG by the core. It prints the time of each stage, against which the engine's run shows
// what it costs beyond the work.
//
// With --format tif the mattes are written as TIFF (PNG unless told).
//
// With --keep FOLDER the shot (shot/), the plate (plate/) and the mattes (out/) are left in
// FOLDER, for a pipeline outside the project to run on the same files.
//
//   mattebench [--frames N] [--size WxH] [--tiny] [--format png|tif] [--frames-either-side N] [--soft-seed S]
//              [--auto] [--plain] [--keep FOLDER]
//
// Run it on two cores (taskset -c 0,1). Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchProject.h"
#include "common/BenchScene.h"
#include "common/SoftObjectScene.h"
#include "standin/files/ClipFrames.h"
#include "standin/imaging/Geometry.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/imaging/Matte.h"
#include "standin/media/PngDecode.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/matte.h"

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
#include <ctime>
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
    double dRadiusX = 0.0;
    double dRadiusY = 0.0;
    QPointF centre(int k) const
    {
        const double t = iFrames > 1 ? double(k) / (iFrames - 1) : 0.0;
        return {iWidth * (0.25 + 0.5 * t), iHeight * (0.45 + 0.1 * std::sin(6.0 * t))};
    }
    // Distance from the ellipse's edge in pixels, roughly: negative inside.
    double edgeDistance(int k, double x, double y) const
    {
        const QPointF c = centre(k);
        const double u = (x - c.x()) / dRadiusX;
        const double v = (y - c.y()) / dRadiusY;
        return (std::sqrt(u * u + v * v) - 1.0) * std::min(dRadiusX, dRadiusY);
    }
};

// The plate stays where it is; only the ellipse moves.
QImage imgPlate(const Scene& s)
{
    QImage image(s.iWidth, s.iHeight, QImage::Format_RGB32);
    const benchscene::TextureTables texture(s.iWidth, s.iHeight);
    for (int y = 0; y < s.iHeight; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < s.iWidth; ++x)
            row[x] = qRgb(texture.iValue(x, y, 0), texture.iValue(x, y, 1), texture.iValue(x, y, 2));
    }
    return image;
}

QImage imgFrame(const Scene& s, const QImage& plate, int k)
{
    QImage image = plate.copy();
    const QPointF c = s.centre(k);
    const int top = std::max(0, int(c.y() - s.dRadiusY) - 1);
    const int bottom = std::min(s.iHeight - 1, int(c.y() + s.dRadiusY) + 1);
    for (int y = top; y <= bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < s.iWidth; ++x)
            if (s.edgeDistance(k, x, y) <= 0.0)
                row[x] = qRgb(230, 30, 200);
    }
    return image;
}

bool bWriteSoftClip(const QString& folder, const softscene::Scene& s, bool clean)
{
    QDir().mkpath(folder);
    for (int k = 0; k < s.iFrames; ++k) {
        const standin::imaging::Image8 frame = s.frame(k, clean);
        QImage image(frame.width(), frame.height(), QImage::Format_RGB32);
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(image.scanLine(y), frame.row(y), std::size_t(frame.width()) * 4);
        QImageWriter writer(QDir(folder).filePath(QStringLiteral("bench%1.png").arg(k + 1, 4, 10, QLatin1Char('0'))));
        writer.setCompression(1);
        if (!writer.write(image))
            return false;
    }
    return true;
}

bool bWriteClip(const QString& folder, const Scene& s, const QImage& plate, bool clean)
{
    QDir().mkpath(folder);
    for (int k = 0; k < s.iFrames; ++k) {
        QImageWriter writer(QDir(folder).filePath(QStringLiteral("bench%1.png").arg(k + 1, 4, 10, QLatin1Char('0'))));
        writer.setCompression(1);
        if (!writer.write(clean ? plate : imgFrame(s, plate, k)))
            return false;
    }
    return true;
}

// The plain pipeline's inputs: the shape's region at each frame and the matte's options, as
// the engine's run has them.
struct PlainWork {
    QString qstrShot;
    QString qstrPlate;
    QString qstrOut;
    QString qstrFormat;
    int iFrames = 0;
    int iEither = 0;
    std::vector<std::vector<standin::imaging::Point2>> vecRegions;
    standin::imaging::MatteOptions options;
};

// Seconds of the plain pipeline's stages: read, matte, write.
struct PlainStages {
    double adSeconds[3] = {0.0, 0.0, 0.0};
};

// A PNG file as 32-bit B, G, R, A rows, as the engine decodes it.
QImage imgDecodeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QImage image = standin::imgDecodePng(file.readAll());
    if (image.isNull())
        image = QImage(path);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

standin::imaging::Image8 imgBytes(const QImage& image)
{
    return standin::imaging::Image8::wrap(const_cast<std::uint8_t*>(image.constBits()), image.width(),
        image.height(), 4, std::ptrdiff_t(image.bytesPerLine()));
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
    const auto name = [](int k) { return QStringLiteral("bench%1.png").arg(k + 1, 4, 10, QLatin1Char('0')); };
    // Shot and plate of the frames in reach, decoded once each.
    std::map<int, std::pair<QImage, QImage>> decoded;
    for (int k = 0; k < w.iFrames; ++k) {
        for (auto it = decoded.begin(); it != decoded.end();)
            it = it->first < k - w.iEither ? decoded.erase(it) : std::next(it);
        const auto read = [&](int frame) -> const std::pair<QImage, QImage>& {
            std::pair<QImage, QImage>& images = decoded[frame];
            if (images.first.isNull()) {
                images.first = imgDecodeFile(QDir(w.qstrShot).filePath(name(frame)));
                images.second = imgDecodeFile(QDir(w.qstrPlate).filePath(name(frame)));
            }
            return images;
        };
        const std::pair<QImage, QImage>& own = read(k);
        if (own.first.isNull() || own.second.isNull())
            return false;
        std::vector<imaging::MatteNeighbour> neighbours;
        for (int g = std::max(0, k - w.iEither); g <= std::min(w.iFrames - 1, k + w.iEither); ++g) {
            if (g == k)
                continue;
            const std::pair<QImage, QImage>& images = read(g);
            const std::vector<imaging::Point2>& from = w.vecRegions[std::size_t(g)];
            const imaging::Result<imaging::Homography> motion = imaging::homFitMotion(
                from.size() >= 4 ? imaging::MotionModel::Perspective : imaging::MotionModel::Affine, from,
                w.vecRegions[std::size_t(k)]);
            if (images.first.isNull() || images.second.isNull() || !motion)
                return false;
            neighbours.push_back({imgBytes(images.first), {{imgBytes(images.second), {}}}, *motion});
        }
        lap(0);
        imaging::Result<imaging::MatteResult> matte = imaging::resPullMatte(imgBytes(own.first),
            {{imgBytes(own.second), {}}}, w.vecRegions[std::size_t(k)], imaging::Image8(), w.options, neighbours);
        if (!matte)
            return false;
        // In the file's byte order in place, as the engine's run turns it.
        imaging::Image8& pulled = matte.value().image;
        imaging::vMatteToRgba(pulled, pulled.row(0), pulled.stride(), w.options.iThreads);
        const QImage out(pulled.row(0), pulled.width(), pulled.height(), qsizetype(pulled.stride()), QImage::Format_RGBA8888);
        lap(1);
        const QString path = QDir(w.qstrOut).filePath(QStringLiteral("plain.%1.%2").arg(k + 1, 4, 10, QLatin1Char('0')).arg(w.qstrFormat));
        if (!imaging::stWriteFrame(path.toStdString(), out))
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
    // Motion compensation: the frames either side that join each frame's matte (0 to 3).
    int either = 0;
    const int at = args.indexOf(QStringLiteral("--frames-either-side"));
    bool eitherOk = true;
    if (at > 0) {
        either = at + 1 < args.size() ? args[at + 1].toInt(&eitherOk) : -1;
        args.remove(at, std::min<qsizetype>(2, args.size() - at));
    }
    const bool automatic = args.removeAll(QStringLiteral("--auto")) > 0;
    const bool plain = args.removeAll(QStringLiteral("--plain")) > 0;
    int softSeed = 0;
    const int soft = args.indexOf(QStringLiteral("--soft-seed"));
    bool softOk = true;
    if (soft > 0) {
        softSeed = soft + 1 < args.size() ? args[soft + 1].toInt(&softOk) : -1;
        args.remove(soft, std::min<qsizetype>(2, args.size() - soft));
    }
    QString keep;
    const int keepAt = int(args.indexOf(QStringLiteral("--keep")));
    if (keepAt > 0) {
        keep = keepAt + 1 < args.size() ? args.at(keepAt + 1) : QString();
        args.remove(keepAt, std::min<qsizetype>(2, args.size() - keepAt));
    }
    BenchOptions o;
    if ((keepAt > 0 && keep.isEmpty()) || !softOk || softSeed < 0 || softSeed > 1000000 || !eitherOk || either < 0 || either > 3 || !benchoptions::bParseBenchOptions(args, o, 64)
        || !QStringList {"", "png", "tif"}.contains(o.qstrFormat)) {
        std::fprintf(stderr, "usage: mattebench [--frames N] [--size WxH] [--tiny] [--format png|tif] [--frames-either-side 0..3] [--soft-seed S] [--auto] [--plain] [--keep FOLDER]\n");
        return 2;
    }
    const QString format = o.qstrFormat.isEmpty() ? QStringLiteral("png") : o.qstrFormat;
    Scene s {o.iWidth, o.iHeight, o.iFrames, o.iWidth * 0.09, o.iHeight * 0.14};
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    if (!QDir().mkpath(folder))
        return 1;
    const QString shot = QDir(folder).filePath(QStringLiteral("shot"));
    const QString plate = QDir(folder).filePath(QStringLiteral("plate"));
    const softscene::Scene softScene(o.iWidth, o.iHeight, o.iFrames, unsigned(std::max(1, softSeed)));
    if (softSeed > 0) {
        s.dRadiusX = softScene.dRadiusX + softScene.dSoftness / 2;
        s.dRadiusY = softScene.dRadiusY + softScene.dSoftness / 2;
    }
    const auto centre = [&](int k) {
        return softSeed > 0 ? QPointF(softScene.centreX(k), softScene.centreY(k)) : s.centre(k);
    };
    // Inside: at least 1.5 pixels within the opaque part; outside: 3 pixels beyond any cover.
    const auto distance = [&](int k, double x, double y) {
        return softSeed > 0 ? (softScene.edgeDistance(k, x, y) + softScene.dSoftness / 2 * (softScene.edgeDistance(k, x, y) < 0 ? 1 : -1))
                            : s.edgeDistance(k, x, y);
    };
    const QImage plateImage = softSeed > 0 ? QImage() : imgPlate(s);
    if (softSeed > 0 ? (!bWriteSoftClip(shot, softScene, false) || !bWriteSoftClip(plate, softScene, true))
                     : (!bWriteClip(shot, s, plateImage, false) || !bWriteClip(plate, s, plateImage, true))) {
        std::fprintf(stderr, "mattebench: the generated clips cannot be written\n");
        return 1;
    }
    CW_Instance project = benchsequence::pBenchProject(shot, o.iFrames, o.iWidth, o.iHeight);
    struct Closer {
        CW_Instance project;
        ~Closer() { vCloseProject(project); }
    } closer {project};
    vSetOutputDirectory(project, true, QDir(folder).filePath(QStringLiteral("out")));
    vSetDefaultFileExtension(project, format.toUtf8().constData());

    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Object"));
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    const double mx = s.dRadiusX + std::max(6.0, o.iWidth * 0.01);
    const double my = s.dRadiusY + std::max(6.0, o.iWidth * 0.01);
    for (int k = 0; k < o.iFrames; ++k) {
        geometry.mapShapeKeys[unsigned(k)] = benchscene::vecBoxShape(centre(k), mx, my);
    }
    standin::testing::vSetLayerGeometry(project, layer, geometry);
    bSetCurrentSelection(project, layer, false);
    CW_MatteParameterSet* p = pGetMatteParameters(project, layer);
    if (!p)
        return 1;
    CW_ClipInfo background = *pcstctGetClipInfo(project, 1);
    background.qstrFolder = plate;
    p->pBackgroundClip->setStaticValue(eRegisterDerivedClip(project, 1, &background, QStringLiteral("plate"), false));
    CW_ClipInfo info;
    info.qstrFileName = QStringLiteral("Matte_bench");
    info.bSourceClip = false;
    info.iImageFormat = 3;
    const CW_CLIP_ID output = eRegisterDerivedClip(project, 1, &info, QStringLiteral("Matte_bench"), false);
    p->pOutputClip->setStaticValue(output);
    p->pObjectRigidity->setStaticValue(unsigned(2 * either));
    p->pColorThresholdAuto->setStaticValue(automatic);

    auto cpuNow = [] {
        timespec t {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    PlainWork work;
    if (plain) {
        work.qstrShot = shot;
        work.qstrPlate = plate;
        work.qstrOut = QDir(folder).filePath(QStringLiteral("out"));
        work.qstrFormat = format;
        work.iFrames = o.iFrames;
        work.iEither = either;
        for (int k = 0; k < o.iFrames; ++k) {
            std::vector<standin::imaging::Point2> region;
            for (const QPointF& point : standin::vecShapeOutline(geometry.iShapeKind, geometry.mapShapeKeys[unsigned(k)]))
                region.push_back({point.x(), point.y()});
            work.vecRegions.push_back(region);
        }
        standin::imaging::MatteOptions& m = work.options;
        m.dInner = p->pColorThresholdInner->valueAt(0.0f);
        m.dOuter = p->pColorThresholdOuter->valueAt(0.0f);
        m.bAutoThresholds = p->pColorThresholdAuto->valueAt(0.0f);
        m.dSoftnessRGB = p->pSoftnessRGB->valueAt(0.0f);
        m.dSoftnessHueSat = p->pSoftnessHueSat->valueAt(0.0f);
        m.dSoftnessAlpha = p->pSoftnessAlpha->valueAt(0.0f);
        m.iBlur = int(std::min(10u, p->pSoftnessBlur->valueAt(0.0f)));
        m.iFilterHole = int(std::min(1000u, p->pFilterHole->valueAt(0.0f)));
        m.iFilterSnow = int(std::min(1000u, p->pFilterSnow->valueAt(0.0f)));
        m.iShrink = int(std::min(30u, p->pSpillDistance->valueAt(0.0f)));
        m.dSubtractInside = p->pColorSuppressionInner->valueAt(0.0f);
        m.dSubtractEdge = p->pColorSuppressionEdge->valueAt(0.0f);
        const unsigned int type = p->pMatteType->valueAt(0.0f);
        m.eKind = type == 1 ? standin::imaging::MatteKind::Inner
            : type == 3     ? standin::imaging::MatteKind::Edge
                            : standin::imaging::MatteKind::Normal;
        m.dEdgeWidth = p->pEdgeWidth->valueAt(0.0f);
        m.bEdgeMotion = p->pEdgeMotion->valueAt(0.0f);
        if (!QDir().mkpath(work.qstrOut))
            return 1;
    }
    std::vector<QString> plainFiles;
    PlainStages stages;
    const std::uint64_t toolkitBefore = standin::imaging::uiToolkitEncodes();
    const long faultsBefore = lMinorFaults();
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (plain) {
        ok = bPlainRun(work, plainFiles, stages);
    } else {
        ok = bMakeFrameCurrent(project, 0) && bMatteSelectionCurrentFrame(project);
        for (int k = 1; ok && k < o.iFrames; ++k)
            ok = bMatteSelectionNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuMs = 1000.0 * (cpuNow() - cpuStart) / o.iFrames;
    const std::uint64_t toolkitWrites = standin::imaging::uiToolkitEncodes() - toolkitBefore;
    const long faults = lMinorFaults() - faultsBefore;
    if (!ok) {
        std::fprintf(stderr, "mattebench: the render stopped: %s\n",
            plain ? "the plain pipeline failed" : standin::testing::strGetLastRemovalMessage(project).c_str());
        return 1;
    }
    double inside = 0.0;
    double outside = 0.0;
    long long nIn = 0;
    long long nOut = 0;
    int written = 0;
    for (int k = 0; k < o.iFrames; ++k) {
        const QImage image = plain ? (std::size_t(k) < plainFiles.size() ? QImage(plainFiles[std::size_t(k)]) : QImage())
                                   : standin::imgReadClipFrame(project, output, unsigned(k));
        if (image.isNull() || !image.hasAlphaChannel())
            continue;
        ++written;
        for (int y = 0; y < o.iHeight; ++y)
            for (int x = 0; x < o.iWidth; ++x) {
                const double d = distance(k, x, y);
                if (d <= -1.5) {
                    inside += qAlpha(image.pixel(x, y)) / 255.0;
                    ++nIn;
                } else if (d >= 3.0) {
                    outside += qAlpha(image.pixel(x, y)) / 255.0;
                    ++nOut;
                }
            }
    }
    inside = nIn ? inside / double(nIn) : 0.0;
    outside = nOut ? outside / double(nOut) : 1.0;
    double load = 0.0;
    QFile average(QStringLiteral("/proc/loadavg"));
    if (average.open(QIODevice::ReadOnly))
        load = average.readAll().split(' ').value(0).toDouble();
    const double fps = o.iFrames / seconds;
    std::printf("Matte forwards, %d frames of %dx%d against the plate, %d frames either side, %s\n", o.iFrames,
        o.iWidth, o.iHeight, either,
        softSeed > 0 ? qPrintable(QStringLiteral("soft object near the background's colour, seed %1").arg(softSeed))
                     : "hard-edged magenta ellipse");
    std::printf("  %s, into %s\n", plain ? "plain pipeline of the imaging core" : "through the engine", qPrintable(format));
    std::printf("  %.2f s, %.1f ms a frame, %.2f frames per second; %.1f ms of processor time a frame\n", seconds,
        1000.0 * seconds / o.iFrames, fps, cpuMs);
    std::printf("  frames written %d of %d; mean alpha inside %.4f, outside %.4f\n", written, o.iFrames, inside,
        outside);
    std::printf("  machine load %.2f\n", load);
    if (plain)
        std::printf("  a frame's stages: read %.1f, matte %.1f, write %.1f ms\n", 1000.0 * stages.adSeconds[0] / o.iFrames,
            1000.0 * stages.adSeconds[1] / o.iFrames, 1000.0 * stages.adSeconds[2] / o.iFrames);
    std::printf("  frames through the toolkit's writer: %llu\n", (unsigned long long)toolkitWrites);
    std::printf("  fresh pages touched (minor faults): %ld, %.0f a frame\n", faults, double(faults) / o.iFrames);
    std::printf("mode=%s format=%s auto=%d soft_seed=%d frames=%d width=%d height=%d either=%d seconds=%.3f written=%d "
                "toolkit_writes=%llu load=%.2f faults=%ld cpu_ms=%.1f fps=%.3f inside=%.4f outside=%.4f\n",
        plain ? "plain" : "engine", qPrintable(format), int(automatic), softSeed, o.iFrames, o.iWidth, o.iHeight, either,
        seconds, written, (unsigned long long)toolkitWrites, load, faults, cpuMs, fps, inside, outside);
    return written == o.iFrames ? 0 : 1;
}
