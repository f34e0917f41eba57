// Object removal speed and accuracy: a textured plane moves across the frame (known
// translations) while a disc crosses it otherwise; a layer's surface follows the plane and its
// shape the disc. The disc is removed forwards from the first frame through the engine calls
// the Remove page's run makes (the current frame, then each next frame made current in turn),
// filled from a clean plate of the first frame (which the disc has not reached yet) and the
// frames around, or with --search from the frames around alone. The error is the mean absolute
// difference (of 255) inside the disc's square against the frame without the disc.
//
//   removebench [--frames N] [--size WxH] [--tiny] [--search] [--keep FOLDER]
//
// --keep: the input frames (bench0001.png on) and the rendered ones (out/) are left in FOLDER,
// for a pipeline outside the project to run on the same files.
//
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchProject.h"
#include "common/BenchScene.h"
#include "standin/files/ClipFrames.h"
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
#include <vector>

namespace {

using benchoptions::BenchOptions;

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

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    const bool search = args.removeAll(QStringLiteral("--search")) > 0;
    QString keep;
    const int keepAt = int(args.indexOf(QStringLiteral("--keep")));
    if (keepAt > 0 && keepAt + 1 < args.size()) {
        keep = args.at(keepAt + 1);
        args.remove(keepAt, 2);
    }
    BenchOptions o;
    if ((keepAt > 0 && keep.isEmpty()) || !benchoptions::bParseBenchOptions(args, o, 64)) {
        std::fprintf(stderr, "usage: removebench [--frames N] [--size WxH] [--tiny] [--search] [--keep FOLDER]\n");
        return 2;
    }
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

    const auto start = std::chrono::steady_clock::now();
    bool ok = bMakeFrameCurrent(project, 0) && bRemoveSelectionCurrentFrame(project);
    for (int k = 1; ok && k < o.iFrames; ++k)
        ok = bRemoveSelectionNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
        std::fprintf(stderr, "removebench: the render stopped: %s\n",
            standin::testing::strGetLastRemovalMessage(project).c_str());
        return 1;
    }
    double error = 0.0;
    int measured = 0;
    int written = 0;
    for (int k = 0; k < o.iFrames; ++k) {
        const QImage image = standin::imgReadClipFrame(project, output, unsigned(k));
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
    std::printf("Remove forwards, %d frames of %dx%d, %s\n", o.iFrames, o.iWidth, o.iHeight,
        search ? "from the search range alone" : "with a clean plate");
    std::printf("  %.2f s, %.1f ms a frame, %.2f frames per second\n", seconds, 1000.0 * seconds / o.iFrames, fps);
    std::printf("  frames written %d of %d; mean error inside the region %.2f of 255 over %d frames\n", written,
        o.iFrames, error, measured);
    std::printf("  machine load %.2f\n", load);
    std::printf("frames=%d width=%d height=%d seconds=%.3f written=%d load=%.2f fps=%.3f err=%.3f\n", o.iFrames,
        o.iWidth, o.iHeight, seconds, written, load, fps, error);
    return written == o.iFrames ? 0 : 1;
}
