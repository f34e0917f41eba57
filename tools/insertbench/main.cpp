// Insert render speed: a checkerboard rendered onto a layer's surface that moves and turns
// over a generated clip, forwards from the first frame, through the engine calls the Insert
// page's run makes (the current frame, then each next frame made current in turn). Each
// frame reads the background and the insert, warps and composites, and writes the composite
// and the layer alone as files. It also measures where the insert's corners land on the last
// frame against the surface's.
//
//   insertbench [--frames N] [--size WxH] [--format png|tif|dpx|exr] [--depth 8|10|16|half|float]
//               [--keep DIR] [--tiny]
//
// Ends with one line of name=value pairs: among them fps=, cpu_ms= (the process's processor
// time a frame over the timed run, every thread) and faults= (its minor page faults). Measure
// on two cores (taskset -c 0,1); --keep leaves the backgrounds (bench*.png) and the frames.
#include "common/BenchOptions.h"
#include "common/BenchProject.h"
#include "standin/files/ClipFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

using benchoptions::BenchOptions;

// The process's processor time (user and system, every thread) and minor page faults (fresh
// pages touched) so far.
struct Usage {
    double dCpuSeconds = 0.0;
    long lFaults = 0;
};

Usage stctUsage()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_minflt};
}

// The surface at frame k: a quad about a third of the frame, drifting and turning.
standin::SurfaceCorners stctSurface(const BenchOptions& o, int k)
{
    const double t = o.iFrames > 1 ? double(k) / (o.iFrames - 1) : 0.0;
    const QPointF centre(o.iWidth * (0.35 + 0.3 * t), o.iHeight * (0.45 + 0.1 * t));
    const double angle = 0.4 * t;
    const double w = o.iWidth * 0.18;
    const double h = o.iHeight * 0.2;
    const QPointF offsets[4] = {{-w, -h}, {w * 1.1, -h * 0.9}, {w, h}, {-w * 0.9, h * 1.05}};
    standin::SurfaceCorners corners;
    for (int i = 0; i < 4; ++i) {
        const QPointF& p = offsets[i];
        corners[std::size_t(i)] = centre
            + QPointF(p.x() * std::cos(angle) - p.y() * std::sin(angle), p.x() * std::sin(angle) + p.y() * std::cos(angle));
    }
    return corners;
}

CW_CLIP_ID eOutputClip(CW_Instance project, const QString& name, int format)
{
    CW_ClipInfo info;
    info.qstrFileName = name;
    info.bSourceClip = false;
    info.iImageFormat = format;
    info.iImageType = 1;
    return eRegisterDerivedClip(project, 1, &info, name, false);
}

// Where alpha falls through one half along the ray from the centre through the corner, near
// the corner: the corner's distance along that ray, against the expected one.
double dCornerError(const QImage& layer, const QPointF& centre, const QPointF& corner)
{
    const QPointF d = corner - centre;
    const double length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    double previous = 1.0;
    for (double s = length - 6.0; s <= length + 6.0; s += 0.05) {
        const QPointF p = centre + u * s;
        const int x = int(std::lround(p.x()));
        const int y = int(std::lround(p.y()));
        const double a = x < 0 || y < 0 || x >= layer.width() || y >= layer.height() ? 0.0 : qAlpha(layer.pixel(x, y)) / 255.0;
        if (previous >= 0.5 && a < 0.5)
            return std::fabs(s - length);
        previous = a;
    }
    return 99.0;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    BenchOptions o;
    if (!benchoptions::bParseBenchOptions(app.arguments(), o, 64)) {
        std::fprintf(stderr,
            "usage: insertbench [--frames N] [--size WxH] [--format png|tif|dpx|exr] "
            "[--depth 8|10|16|half|float] [--keep DIR] [--tiny]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid()
        || !benchsequence::bBenchWriteDeepSequence(dir.path(), o.iFrames, o.iWidth, o.iHeight, o.qstrDepth))
        return 1;
    CW_Instance project = benchsequence::pBenchProject(
        dir.path(), o.iFrames, o.iWidth, o.iHeight, 25.0f, benchsequence::qstrBenchSuffix(o.qstrDepth));
    const QString format = o.qstrFormat.isEmpty() ? QStringLiteral("png") : o.qstrFormat;
    vSetDefaultFileExtension(project, format.toUtf8().constData());
    // Closed on every way out, so that a sanitizer run finds nothing left behind.
    struct Closer {
        CW_Instance project;
        ~Closer() { vCloseProject(project); }
    } closer {project};

    // The insert: one checkerboard frame of its own.
    const int iw = std::max(16, o.iWidth / 4);
    const int ih = std::max(12, o.iHeight / 4);
    QImage checker(iw, ih, QImage::Format_RGB32);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x)
            checker.setPixel(x, y, ((x * 8 / iw + y * 6 / ih) % 2) ? qRgb(20, 40, 200) : qRgb(250, 240, 30));
    if (!checker.save(QDir(dir.path()).filePath(QStringLiteral("checker.0001.png"))))
        return 1;
    CW_BaseClipInfo base;
    base.uiWidth = unsigned(iw);
    base.uiHeight = unsigned(ih);
    base.uiCount = 1;
    CW_ClipInfo files;
    files.qstrFolder = dir.path();
    files.qstrFileName = QStringLiteral("checker.");
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = 1;
    files.iLastFileNumber = 1;
    files.iThirdNumber = 4;
    files.iImageFormat = 2;
    files.iImageType = 1;
    const CW_CLIP_ID insert = eRegisterBaseClip(project, QStringLiteral("checker"), base, files);

    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Sign"));
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    for (int k = 0; k < o.iFrames; ++k) {
        const standin::SurfaceCorners surface = stctSurface(o, k);
        const QPointF centre = (surface[0] + surface[1] + surface[2] + surface[3]) / 4.0;
        std::vector<standin::ShapePoint> shape(4);
        for (std::size_t i = 0; i < 4; ++i) {
            const QPointF outer = centre + (surface[i] - centre) * 1.1;
            shape[i].dX = outer.x();
            shape[i].dY = outer.y();
        }
        geometry.mapShapeKeys[unsigned(k)] = shape;
        geometry.mapSurfaceKeys[unsigned(k)] = surface;
    }
    standin::testing::vSetLayerGeometry(project, layer, geometry);
    bSetCurrentSelection(project, layer, false);
    CW_InsertParameterSet* p = pGetInsertParameters(project, layer);
    if (!p)
        return 1;
    p->pInsertClip->setStaticValue(insert);
    vSetDefaultFileExtension(project, format.toUtf8().constData());
    const CW_CLIP_ID output = eOutputClip(project, QStringLiteral("Composite_bench"), 2);
    const CW_CLIP_ID alone = eOutputClip(project, QStringLiteral("Layer_bench"), 3);
    p->pOutputClip->setStaticValue(output);
    p->pLayerClip->setStaticValue(alone);

    const Usage usageBefore = stctUsage();
    const auto start = std::chrono::steady_clock::now();
    bool ok = bMakeFrameCurrent(project, 0) && bRenderSurfaceCurrentFrame(project);
    for (int k = 1; ok && k < o.iFrames; ++k)
        ok = bRenderSurfaceNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
    bCleanupTemporaryTolvaneBuffers(project);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Usage usageAfter = stctUsage();
    const double cpuMs = 1000.0 * (usageAfter.dCpuSeconds - usageBefore.dCpuSeconds) / o.iFrames;
    const long faults = usageAfter.lFaults - usageBefore.lFaults;
    if (!ok) {
        std::fprintf(stderr, "insertbench: the render stopped: %s\n",
            standin::testing::strGetLastInsertMessage(project).c_str());
        return 1;
    }

    // Every frame written; the corners of the insert on the last one.
    int written = 0;
    for (int k = 0; k < o.iFrames; ++k)
        written += QFile::exists(standin::qstrClipFramePath(project, output, unsigned(k)));
    const QImage last = standin::imgReadClipFrame(project, alone, unsigned(o.iFrames - 1));
    const standin::SurfaceCorners surface = stctSurface(o, o.iFrames - 1);
    const QPointF centre = (surface[0] + surface[1] + surface[2] + surface[3]) / 4.0;
    double worst = 0.0;
    for (const QPointF& corner : surface)
        worst = std::max(worst, dCornerError(last, centre, corner));
    const QString results = QFileInfo(standin::qstrClipFramePath(project, output, 0)).absolutePath();
    if (!benchsequence::bBenchKeep({results}, o.qstrKeep)) {
        std::fprintf(stderr, "insertbench: the frames cannot be kept in %s\n", qPrintable(o.qstrKeep));
        return 1;
    }
    double load = 0.0;
    QFile average(QStringLiteral("/proc/loadavg"));
    if (average.open(QIODevice::ReadOnly))
        load = average.readAll().split(' ').value(0).toDouble();

    const double fps = o.iFrames / seconds;
    std::printf("Insert render forwards, %d frames of %dx%d into %s, insert %dx%d\n", o.iFrames, o.iWidth, o.iHeight,
        qPrintable(format), iw, ih);
    std::printf("  %.2f s, %.1f ms a frame, %.2f frames per second\n", seconds, 1000.0 * seconds / o.iFrames, fps);
    std::printf("  frames written %d of %d; insert corners within %.2f px of the surface's (last frame)\n", written,
        o.iFrames, worst);
    std::printf("  processor time %.1f ms a frame, fresh pages touched (minor faults) %ld\n", cpuMs, faults);
    std::printf("  machine load %.2f\n", load);
    std::printf("frames=%d width=%d height=%d format=%s depth=%s seconds=%.3f fps=%.3f written=%d corner_px=%.3f "
                "cpu_ms=%.1f faults=%ld load=%.2f\n",
        o.iFrames, o.iWidth, o.iHeight, qPrintable(format), qPrintable(o.qstrDepth), seconds, fps, written, worst,
        cpuMs, faults, load);
    return written == o.iFrames ? 0 : 1;
}
