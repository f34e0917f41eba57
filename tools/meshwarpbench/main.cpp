// Mesh warp render speed: a layer's mesh with a block of points moved and an edge bent, rendered
// forwards from the first frame through the engine calls the Warper page's run makes (the
// current frame, then each next frame made current in turn). Each frame reads the input,
// resamples it through the mesh and writes a TIFF file. It also measures, on a frame of its
// own, how far the moved point's content lands from where the mesh puts it (err, px).
//
//   meshwarpbench [--frames N] [--size WxH] [--tiny] [--keyed] [--plain] [--keep FOLDER]
//
// --keyed: the moved block is keyed at the first and the last frame, so the mesh changes at
// every frame (err is then measured on the first frame's mesh). --plain: the same work as a
// plain loop of the imaging core's public functions (read the PNG, the mesh's map made or
// updated, resample, write the TIFF), one frame after another, without the engine: where the
// engine's own time goes shows against it. --keep: the input frames are written into FOLDER
// and left there, for a pipeline outside the project to run on the same files.
//
// Ends with one line of name=value pairs.
#include "common/BenchOptions.h"
#include "common/BenchProject.h"
#include "standin/files/ClipFrames.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/imaging/MeshWarp.h"
#include "standin/imaging/Warp.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using benchoptions::BenchOptions;
using namespace standin::imaging;

// Where a small bright spot at the moved point's rest position lands after the warp (the
// centroid of its brightness), against the rest position plus the mesh's displacement there.
// The points around it move with it, so that the spot moves as a whole.
double dDisplacementError(const MeshWeights& mesh, int width, int height, int row, int column)
{
    double rx = 0.0;
    double ry = 0.0;
    vMeshRestPosition(width, height, row, column, rx, ry);
    const int w = width;
    const int h = height;
    ImageF spot(w, h, 1);
    for (int y = std::max(0, int(ry) - 12); y < std::min(h, int(ry) + 13); ++y)
        for (int x = std::max(0, int(rx) - 12); x < std::min(w, int(rx) + 13); ++x)
            spot.at(x, y) = float(std::exp(-((x - rx) * (x - rx) + (y - ry) * (y - ry)) / (2 * 1.5 * 1.5)));
    auto map = imgMeshWarpMap(mesh, w, h, w, h);
    if (!map)
        return 99.0;
    auto warped = imgRemap(spot, *map);
    if (!warped)
        return 99.0;
    double dx = 0.0;
    double dy = 0.0;
    vMeshDisplacement(mesh, w, h, rx, ry, dx, dy);
    const double ex = rx + dx;
    const double ey = ry + dy;
    double sum = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    for (int y = std::max(0, int(ey) - 10); y < std::min(h, int(ey) + 11); ++y)
        for (int x = std::max(0, int(ex) - 10); x < std::min(w, int(ex) + 11); ++x) {
            const double v = warped->at(x, y);
            sum += v;
            sx += v * x;
            sy += v * y;
        }
    return sum > 0.0 ? std::hypot(sx / sum - ex, sy / sum - ey) : 99.0;
}

// The block's weights at a frame of the keyed mesh: linear from the first frame's to twice
// them at the last.
float fKeyedWeight(float first, int frame, int frames)
{
    return frames > 1 ? first * (1.0f + float(frame) / float(frames - 1)) : first;
}

// The plain pipeline: per frame, the PNG read, the map made (updated from the last for a keyed
// mesh), the resampling and the TIFF written, each through the imaging core's public functions.
// Seconds of the plain pipeline's stages: read, map, resample, write.
struct PlainStages {
    double adSeconds[4] = {0.0, 0.0, 0.0, 0.0};
};

bool bPlainRun(const QString& folder, const QString& out, int frames, const MeshWeights& first,
    const std::vector<int>& block, bool keyed, int& written, PlainStages& stages)
{
    auto clock = std::chrono::steady_clock::now();
    const auto lap = [&clock, &stages](int stage) {
        const auto now = std::chrono::steady_clock::now();
        stages.adSeconds[stage] += std::chrono::duration<double>(now - clock).count();
        clock = now;
    };
    std::optional<MeshMap> map;
    for (int k = 0; k < frames; ++k) {
        Result<Image8> read = imgReadImage8(benchsequence::qstrBenchFrame(folder, k).toStdString());
        if (!read)
            return false;
        Image8 frame = *read;
        if (frame.channels() != 4) {
            Image8 rgba(frame.width(), frame.height(), 4);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x) {
                    for (int c = 0; c < 3; ++c)
                        rgba.at(x, y, c) = frame.at(x, y, std::min(c, frame.channels() - 1));
                    rgba.at(x, y, 3) = 255;
                }
            frame = rgba;
        }
        lap(0);
        MeshWeights mesh = first;
        if (keyed)
            for (int index : block) {
                mesh.afX[std::size_t(index)] = fKeyedWeight(first.afX[std::size_t(index)], k, frames);
                mesh.afY[std::size_t(index)] = fKeyedWeight(first.afY[std::size_t(index)], k, frames);
            }
        const int w = frame.width();
        const int h = frame.height();
        if (!map || !(map->mesh() == mesh)) {
            Result<MeshMap> made = map ? map->updated(mesh) : MeshMap::make(mesh, w, h, w, h);
            if (!made)
                return false;
            map = std::move(*made);
        }
        lap(1);
        Image8 warped(w, h, 4);
        if (!map->resample(frame, warped))
            return false;
        lap(2);
        const QString path = QDir(out).filePath(QStringLiteral("plain.%1.tif").arg(k + 1, 4, 10, QLatin1Char('0')));
        if (!stWriteFrame(path.toStdString(), Frame(warped)))
            return false;
        lap(3);
        ++written;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool keyed = arguments.removeAll(QStringLiteral("--keyed")) > 0;
    const bool plain = arguments.removeAll(QStringLiteral("--plain")) > 0;
    QString keep;
    const int keepAt = int(arguments.indexOf(QStringLiteral("--keep")));
    if (keepAt > 0 && keepAt + 1 < arguments.size()) {
        keep = arguments.at(keepAt + 1);
        arguments.remove(keepAt, 2);
    }
    BenchOptions o;
    if (keepAt > 0 && keep.isEmpty()) {
        std::fprintf(stderr, "meshwarpbench: --keep needs a folder\n");
        return 2;
    }
    if (!benchoptions::bParseBenchOptions(arguments, o, 64)) {
        std::fprintf(stderr, "usage: meshwarpbench [--frames N] [--size WxH] [--tiny] [--keyed] [--plain] [--keep FOLDER]\n");
        return 2;
    }
    QTemporaryDir temporary;
    const QString folder = keep.isEmpty() ? temporary.path() : keep;
    if (!QDir().mkpath(folder) || !benchsequence::bBenchWriteSequence(folder, o.iFrames, o.iWidth, o.iHeight))
        return 1;
    CW_Instance project = benchsequence::pBenchProject(folder, o.iFrames, o.iWidth, o.iHeight);
    // Closed on every way out, so that a sanitizer run finds nothing left behind.
    struct Closer {
        CW_Instance project;
        ~Closer() { vCloseProject(project); }
    } closer {project};
    vSetDefaultFileExtension(project, "tif");

    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Warp"));
    bSetCurrentSelection(project, layer, false);
    CW_WarperParameterSet* p = pGetWarperParameters(project, layer);
    if (!p)
        return 1;
    CW_ClipInfo info;
    info.qstrFileName = QStringLiteral("Warped_bench");
    info.bSourceClip = false;
    info.iImageFormat = 2;
    info.iImageType = 1;
    const CW_CLIP_ID output = eRegisterDerivedClip(project, 1, &info, QStringLiteral("Warped_bench"), false);
    p->pOutputClip->setStaticValue(output);
    // A block of points moved and the top edge bent.
    MeshWeights mesh;
    const int row = 9;
    const int column = 6;
    for (int i = row - 1; i <= row + 1; ++i)
        for (int j = column - 1; j <= column + 1; ++j) {
            mesh.afX[std::size_t(i * kiMeshSide + j)] = 0.35f;
            mesh.afY[std::size_t(i * kiMeshSide + j)] = -0.2f;
        }
    for (int j = 0; j < kiMeshSide; ++j)
        mesh.afY[std::size_t((kiMeshSide - 1) * kiMeshSide + j)] += float(0.3 * dMeshBottomTable(0, j));
    std::vector<int> block;
    for (int i = row - 1; i <= row + 1; ++i)
        for (int j = column - 1; j <= column + 1; ++j)
            block.push_back(i * kiMeshSide + j);
    for (int k = 0; k < kiMeshPoints; ++k) {
        p->apMeshX[std::size_t(k)]->setStaticValue(mesh.afX[std::size_t(k)]);
        p->apMeshY[std::size_t(k)]->setStaticValue(mesh.afY[std::size_t(k)]);
    }
    if (keyed)
        for (int index : block)
            for (int frame : {0, o.iFrames - 1}) {
                const auto at = std::size_t(index);
                p->apMeshX[at]->setValueAt(fKeyedWeight(mesh.afX[at], frame, o.iFrames), float(frame));
                p->apMeshY[at]->setValueAt(fKeyedWeight(mesh.afY[at], frame, o.iFrames), float(frame));
            }

    const std::uint64_t toolkitBefore = uiToolkitEncodes();
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    int written = 0;
    PlainStages stages;
    if (plain) {
        QTemporaryDir out;
        ok = out.isValid() && bPlainRun(folder, out.path(), o.iFrames, mesh, block, keyed, written, stages);
    } else {
        ok = bMakeFrameCurrent(project, 0) && bWarpSelectionCurrentFrame(project);
        for (int k = 1; ok && k < o.iFrames; ++k)
            ok = bWarpSelectionNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
        bCleanupTemporaryTolvaneBuffers(project);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t toolkitWrites = uiToolkitEncodes() - toolkitBefore;
    if (!ok) {
        std::fprintf(stderr, "meshwarpbench: the render stopped\n");
        return 1;
    }
    for (int k = 0; !plain && k < o.iFrames; ++k) {
        const QString path = standin::qstrClipFramePath(project, output, unsigned(k));
        written += QFile::exists(path) && path.endsWith(QLatin1String(".tif")) ? 1 : 0;
    }
    const double error = dDisplacementError(mesh, o.iWidth, o.iHeight, row, column);
    double load = 0.0;
    QFile average(QStringLiteral("/proc/loadavg"));
    if (average.open(QIODevice::ReadOnly))
        load = average.readAll().split(' ').value(0).toDouble();
    const double fps = o.iFrames / seconds;
    std::printf("Mesh warp render forwards into TIFF, %d frames of %dx%d, %s mesh, %s\n", o.iFrames, o.iWidth,
        o.iHeight, keyed ? "keyed" : "still", plain ? "plain pipeline of the imaging core" : "through the engine");
    std::printf("  %.2f s, %.1f ms a frame, %.2f frames per second\n", seconds, 1000.0 * seconds / o.iFrames, fps);
    std::printf("  frames written %d of %d; the moved point's content within %.3f px of its place\n", written,
        o.iFrames, error);
    std::printf("  machine load %.2f\n", load);
    if (plain)
        std::printf("  a frame's stages: read %.1f, map %.1f, resample %.1f, write %.1f ms\n",
            1000.0 * stages.adSeconds[0] / o.iFrames, 1000.0 * stages.adSeconds[1] / o.iFrames,
            1000.0 * stages.adSeconds[2] / o.iFrames, 1000.0 * stages.adSeconds[3] / o.iFrames);
    std::printf("  frames through the toolkit's writer: %llu\n", (unsigned long long)toolkitWrites);
    std::printf("mode=%s keyed=%d frames=%d width=%d height=%d seconds=%.3f written=%d toolkit_writes=%llu load=%.2f "
                "fps=%.3f err=%.4f\n",
        plain ? "plain" : "engine", keyed ? 1 : 0, o.iFrames, o.iWidth, o.iHeight, seconds, written,
        (unsigned long long)toolkitWrites, load, fps, error);
    return written == o.iFrames ? 0 : 1;
}
