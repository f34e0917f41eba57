// Steadies a clip with the engine calls the Stabilize page's runs make: the current frame,
// then the next frame and the next frame made current, as the worker runs them, writing the
// output clip's files. The clip is a generated card moving in perspective (1920x1080, 100
// frames by default), the layer keyed on the card's true corners.
//
// Usage: stabilisebench [--size WxH] [--frames N] [--ext|--format tif|png|dpx|exr] [--fixed] [--zoom] [--fill]
//                       [--sharpen] [--matte] [--depth 8|10|16|half|float] [--cold] [--tiny] [--keep FOLDER]
//                       [--perf-control FIFO]
// --fixed steadies on frame 1 with all motion (else the track smoothed over 10 frames, with
// translation and rotation); --zoom, --fill, --sharpen and --matte turn on auto zoom, auto fill
// (search range 4), sharpening and the matte area. --tiny: 160x90, 4 frames.
// The input frames are decoded before the clock starts; the output files are written within it.
// --cold leaves the decoding to the render, within the clock: a deep plate's frames are read
// afresh by every render at their depth, so depths compare fairly only so.
// --format names the output files' type (--ext is the same). --depth is the input frames'
// (8: PNG; 10: DPX; 16: PNG; half, float: OpenEXR with values up to 4.0). --keep writes the
// input frames (card.0001.png ...) into FOLDER and leaves them there with the output frames,
// for a program to compare with. --perf-control names the control fifo of `perf record -D -1
// --control fifo:FIFO`: the profile is switched on at the clock's start and off at its end,
// so that it leaves out the making of the plates.
// The last line: frames=<n> width=<px> height=<px> seconds=<s> fps=<frames per second>.
// Run it on 2 cores with `taskset -c 0,1`.
#include "common/BenchSequence.h"
#include "common/CardClipFiles.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "Vosk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

struct Options {
    cardclip::CardClipOptions card;
    QString qstrExtension = QStringLiteral(".tif");
    bool bFixed = false;
    bool bZoom = false;
    bool bFill = false;
    bool bSharpen = false;
    bool bMatte = false;
    bool bCold = false;
    QString qstrKeep;
    QString qstrPerfControl;
    QString qstrDepth = QStringLiteral("8");
};

bool bParse(const QStringList& args, Options& o)
{
    o.card.iWidth = 1920;
    o.card.iHeight = 1080;
    o.card.iFrames = 100;
    for (int i = 1; i < args.size(); ++i) {
        const QString arg = args[i];
        const bool more = i + 1 < args.size();
        if (arg == QLatin1String("--size") && more) {
            if (std::sscanf(args[++i].toUtf8().constData(), "%dx%d", &o.card.iWidth, &o.card.iHeight) != 2
                || o.card.iWidth < 16 || o.card.iHeight < 16 || o.card.iWidth > 8192 || o.card.iHeight > 8192)
                return false;
        } else if (arg == QLatin1String("--frames") && more) {
            bool ok = false;
            o.card.iFrames = args[++i].toInt(&ok);
            if (!ok || o.card.iFrames < 2 || o.card.iFrames > 10000)
                return false;
        } else if ((arg == QLatin1String("--ext") || arg == QLatin1String("--format")) && more) {
            const QString ext = args[++i];
            if (!QStringList {"tif", "png", "dpx", "exr"}.contains(ext))
                return false;
            o.qstrExtension = QLatin1Char('.') + ext;
        } else if (arg == QLatin1String("--fixed")) {
            o.bFixed = true;
        } else if (arg == QLatin1String("--zoom")) {
            o.bZoom = true;
        } else if (arg == QLatin1String("--fill")) {
            o.bFill = true;
        } else if (arg == QLatin1String("--sharpen")) {
            o.bSharpen = true;
        } else if (arg == QLatin1String("--matte")) {
            o.bMatte = true;
        } else if (arg == QLatin1String("--cold")) {
            o.bCold = true;
        } else if (arg == QLatin1String("--depth") && more) {
            o.qstrDepth = args[++i];
            if (!QStringList {"8", "10", "16", "half", "float"}.contains(o.qstrDepth))
                return false;
        } else if (arg == QLatin1String("--keep") && more) {
            o.qstrKeep = args[++i];
        } else if (arg == QLatin1String("--perf-control") && more) {
            o.qstrPerfControl = args[++i];
        } else if (arg == QLatin1String("--tiny")) {
            o.card.iWidth = 160;
            o.card.iHeight = 90;
            o.card.iFrames = 4;
        } else {
            return false;
        }
    }
    return true;
}

// Tells a waiting profiler to start or stop recording.
void vPerfControl(const QString& fifo, const char* command)
{
    if (fifo.isEmpty())
        return;
    if (std::FILE* control = std::fopen(QFile::encodeName(fifo).constData(), "w")) {
        std::fprintf(control, "%s\n", command);
        std::fclose(control);
    }
}

template <typename T> void vSet(Murn::NumericParameter<T>* parameter, T value)
{
    parameter->setStaticValue(value);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (!bParse(app.arguments(), o)) {
        std::fprintf(stderr,
            "usage: stabilisebench [--size WxH] [--frames N] [--ext|--format tif|png|dpx|exr] [--fixed]\n"
            "                      [--zoom] [--fill] [--sharpen] [--matte] [--depth 8|10|16|half|float] [--cold]\n"
            "                      [--tiny] [--keep FOLDER] [--perf-control FIFO]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "stabilisebench: no temporary folder\n");
        return 1;
    }
    const cardclip::CardClip clip = cardclip::clipGenerate(o.card);
    QString failed;
    const QString clipFolder = o.qstrKeep.isEmpty() ? folder.path() : o.qstrKeep;
    if (!QDir().mkpath(clipFolder)) {
        std::fprintf(stderr, "stabilisebench: cannot make %s\n", qPrintable(clipFolder));
        return 1;
    }
    QString first = cardclip::qstrWriteCardClip(clip, clipFolder, failed);
    if (first.isEmpty()) {
        std::fprintf(stderr, "stabilisebench: cannot write %s\n", qPrintable(failed));
        return 1;
    }
    if (o.qstrDepth != QLatin1String("8")) {
        for (int k = 0; k < o.card.iFrames; ++k) {
            const QString png = QDir(clipFolder).filePath(QStringLiteral("card.%1.png").arg(k + 1, 4, 10, QLatin1Char('0')));
            const QString deep = benchsequence::qstrBenchDeepen(png, o.qstrDepth);
            if (deep.isEmpty()) {
                std::fprintf(stderr, "stabilisebench: cannot write %s at depth %s\n", qPrintable(png),
                    qPrintable(o.qstrDepth));
                return 1;
            }
            if (k == 0)
                first = deep;
        }
    }
    CW_Instance project = nullptr;
    try {
        project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
    } catch (const CW_Exception& e) {
        std::fprintf(stderr, "stabilisebench: %s\n", e.strUserMessage().c_str());
        return 1;
    }
    const unsigned int frames = pcstctGetBaseClipInfo(project, 1)->uiCount;

    // The layer: its shape and surface on the card's true corners at every frame.
    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Card"));
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    for (unsigned int k = 0; k < frames; ++k) {
        standin::SurfaceCorners corners;
        std::vector<standin::ShapePoint> shape;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& p = clip.vecTruth[k][i];
            corners[i] = QPointF(p.x, p.y);
            standin::ShapePoint point;
            point.dX = p.x;
            point.dY = p.y;
            shape.push_back(point);
        }
        geometry.mapSurfaceKeys[k] = corners;
        geometry.mapShapeKeys[k] = shape;
    }
    standin::testing::vSetLayerGeometry(project, layer, geometry);
    bSetCurrentSelection(project, layer, false);

    // The output clip's files take the result type and folder when it is registered.
    vSetOutputDirectory(project, true, folder.filePath(QStringLiteral("out")));
    vSetDefaultFileExtension(project, o.qstrExtension.toUtf8().constData());
    CW_ClipInfo result;
    result.bSourceClip = false;
    const CW_CLIP_ID output
        = eRegisterBaseClip(project, QStringLiteral("Stabilize_card"), *pcstctGetBaseClipInfo(project, 1), result);
    CW_StabilizeParameterSet* p = pGetStabilizeParameters(project, layer);
    vSet(p->pOutputClip, output);
    vSet(p->pAllMotion, o.bFixed);
    if (o.bFixed)
        p->pFixedFrames->setValueAt(true, 0.0f);
    vSet(p->pAutoZoom, o.bZoom);
    vSet(p->pAutoFill, o.bFill);
    vSet(p->pSearchRange, 4u);
    vSet(p->pSharpen, o.bSharpen);
    vSet(p->pWholeFrame, !o.bMatte);

    // Every input frame decoded before the clock starts, unless the run is cold.
    const CW_ClipInfo* files = pcstctGetClipInfo(project, 1);
    for (unsigned int k = 0; !o.bCold && k < frames; ++k)
        standin::imgGetDecodedFrame(standin::qstrFrameFilePath(*files, k));

    bMakeFrameCurrent(project, 0);
    vPerfControl(o.qstrPerfControl, "enable");
    const auto start = std::chrono::steady_clock::now();
    bool ok = bStabilizeSelectionCurrentFrame(project);
    for (unsigned int f = 0; ok && f + 1 < frames; ++f) {
        ok = bStabilizeSelectionNextFrame(project);
        bMakeFrameCurrent(project, f + 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    vPerfControl(o.qstrPerfControl, "disable");
    if (!ok) {
        std::printf("stabilising stopped at frame %u: %s\n", uiGetFrameNumber(project) + 1,
            standin::testing::strGetLastStabiliseMessage(project).c_str());
        return 1;
    }
    std::printf("steadied %u frames of %dx%d into %s files in %.3f s (%.1f ms a frame)\n", frames, o.card.iWidth,
        o.card.iHeight, qPrintable(o.qstrExtension), seconds, 1000.0 * seconds / frames);
    if (!o.qstrKeep.isEmpty()
        && !benchsequence::bBenchKeep(
            {QFileInfo(standin::qstrFrameFilePath(*pcstctGetClipInfo(project, output), 0)).absolutePath()},
            o.qstrKeep)) {
        std::fprintf(stderr, "stabilisebench: the output frames cannot be kept in %s\n", qPrintable(o.qstrKeep));
        return 1;
    }
    std::printf("frames=%u width=%d height=%d format=%s depth=%s cold=%d seconds=%.3f fps=%.2f\n", frames, o.card.iWidth,
        o.card.iHeight, qPrintable(o.qstrExtension.mid(1)), qPrintable(o.qstrDepth), int(o.bCold), seconds,
        frames / seconds);
    standin::testing::vReset();
    return 0;
}
