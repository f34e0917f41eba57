// Steps forwards through a generated image sequence with the main window's next-frame button
// under the frame memory the preferences set (the display cache's size, 256 MB unless
// --budget MB is given), the way a user steps a clip, and prints the process's memory beside
// what the frame stores hold. First the program's own size with the clip open and no frame
// held but the one on screen (idle: decoding ahead stopped, the decoded frames forgotten,
// the display cache off, the freed blocks gone and the heap trimmed, VmRSS of
// /proc/self/status); then the peak while stepping (VmHWM, reset after the idle figure) and
// the stores when the process was at its largest after a step. The last line:
//   budget_mb=<setting> stores_mb=<most the stores held> decoded_mb= textures_mb= kept_mb=
//   (each store at the largest process) base_mb=<window, no clip> idle_mb= open_mb=<clip
//   shown, frames ahead> peak_mb= rest_mb=<peak less the stores at their most>
//   over_mb=<peak less the setting and the idle size>
//
// Usage: memorybench [--tiny] [--budget MB] [--frames N] [--render] [frames] [width] [height]
//   xvfb-run -a -s "-screen 0 1920x1200x24" taskset -c 2-7 memorybench
//   --tiny: 8 frames of 320x180.
// --render: an Insert render run forwards over a half-float OpenEXR clip (24 frames unless
// given) through the engine calls the page's run makes, writing OpenEXR, with no window: the
// stores are the decoded frames and the renders' read-ahead, within the frame memory (all of
// it, no textures) and a step's own frames while it makes them. Its idle size is taken with
// the project set up and no frame held; its last line has ahead_mb=<the read-ahead at its
// most> and steps_mb=<the step's own> in place of textures_mb, and no open_mb.
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "brandor/gl.h"
#include "standin/imaging/FrameMemory.h"
#include "common/BenchOptions.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "velmor/layers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "common/BenchProject.h"
#include "common/BenchScreen.h"

namespace {

using namespace benchsequence;
using benchscreen::pBenchApp;

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
long iMbStatusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong() / 1024;
    }
    return -1;
}

void vMbSettle(int milliseconds)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The peak of resident memory starts again from what the process holds now.
bool bMbResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// What each store holds now, in bytes: the decoded frames (those in hand too), the textures,
// the renders' read-ahead, a render step's own frames while it makes them, and the freed
// blocks kept for reuse.
struct MbStores {
    long long decoded = 0;
    long long textures = 0;
    long long ahead = 0;
    long long steps = 0;
    long long kept = 0;
    long long total() const { return decoded + textures + ahead + steps + kept; }
};

MbStores stctMbStores()
{
    MbStores stores;
    stores.decoded = (long long)standin::testing::uiGetDecodedFrameBytes();
    stores.textures = (long long)standin::testing::uiGetFrameTextureBytes();
    stores.ahead = (long long)standin::testing::uiGetRenderAheadBytes();
    stores.steps = (long long)standin::testing::uiGetFrameStoreBytes(standin::imaging::FrameStore::Steps);
    stores.kept = (long long)standin::testing::uiGetKeptFrameMemoryBytes();
    return stores;
}

// The stores' most, and the stores when the process was at its largest, over the samples.
struct MbWatch {
    long long most = 0;
    long rss = -1;
    MbStores atLargest;
    // The heap's blocks in use and free (held by the process all the same) then.
    long long heapUsed = 0;
    long long heapFree = 0;
    void sample()
    {
        const MbStores now = stctMbStores();
        most = std::max(most, now.total());
        const long resident = iMbStatusMiB("VmRSS");
        if (resident >= rss) {
            rss = resident;
            atLargest = now;
#ifdef __GLIBC__
            const struct mallinfo2 heap = mallinfo2();
            heapUsed = (long long)heap.uordblks;
            heapFree = (long long)heap.fordblks;
#endif
        }
    }
};

// The process with no frame held: what was freed goes back to the system first (kept blocks
// after their second, the heap's free pages now), so that the figure is what it needs.
long iMbIdleMiB()
{
    vMbSettle(1200);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return iMbStatusMiB("VmRSS");
}

bool bMbWaitShown(int frame)
{
    QElapsedTimer wait;
    wait.start();
    while (pBenchApp()->m_iShownFrame != frame) {
        if (wait.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}


// An Insert render over a deep clip: a checkerboard onto a still quad in the frame's middle.
int iMbRender(int frames, int width, int height, int budget)
{
    QTemporaryDir folder;
    std::printf("writing %d half-float OpenEXR frames of %dx%d\n", frames, width, height);
    std::fflush(stdout);
    if (!folder.isValid() || !bBenchWriteDeepSequence(folder.path(), frames, width, height, QStringLiteral("half"))) {
        std::fprintf(stderr, "the clip cannot be written\n");
        return 1;
    }
    const long base = iMbStatusMiB("VmRSS");
    // As the preferences set it; with no viewer there are no textures.
    vBRD_GLResizeCacheMBytes(unsigned(budget));
    CW_Instance project
        = pBenchProject(folder.path(), frames, width, height, 25.0f, qstrBenchSuffix(QStringLiteral("half")));
    vSetDefaultFileExtension(project, "exr");
    const int iw = std::max(16, width / 4), ih = std::max(12, height / 4);
    QImage checker(iw, ih, QImage::Format_RGB32);
    for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x)
            checker.setPixel(x, y, ((x * 8 / iw + y * 6 / ih) % 2) ? qRgb(20, 40, 200) : qRgb(250, 240, 30));
    if (!checker.save(QDir(folder.path()).filePath(QStringLiteral("checker.0001.png"))))
        return 1;
    CW_BaseClipInfo base8;
    base8.uiWidth = unsigned(iw);
    base8.uiHeight = unsigned(ih);
    base8.uiCount = 1;
    CW_ClipInfo files;
    files.qstrFolder = folder.path();
    files.qstrFileName = QStringLiteral("checker.");
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = 1;
    files.iLastFileNumber = 1;
    files.iThirdNumber = 4;
    files.iImageFormat = 2;
    files.iImageType = 1;
    const CW_CLIP_ID insert = eRegisterBaseClip(project, QStringLiteral("checker"), base8, files);
    const int layer = standin::testing::iAddLayer(project, QStringLiteral("Sign"));
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    const standin::SurfaceCorners surface {QPointF(width * 0.3, height * 0.3), QPointF(width * 0.7, height * 0.32),
        QPointF(width * 0.68, height * 0.7), QPointF(width * 0.32, height * 0.68)};
    for (int k = 0; k < frames; ++k) {
        std::vector<standin::ShapePoint> shape(4);
        for (std::size_t i = 0; i < 4; ++i) {
            shape[i].dX = (surface[i].x() - width * 0.5) * 1.1 + width * 0.5;
            shape[i].dY = (surface[i].y() - height * 0.5) * 1.1 + height * 0.5;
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
    const auto output = [&](const QString& name, int format) {
        CW_ClipInfo info;
        info.qstrFileName = name;
        info.bSourceClip = false;
        info.iImageFormat = format;
        info.iImageType = 1;
        return eRegisterDerivedClip(project, 1, &info, name, false);
    };
    p->pOutputClip->setStaticValue(output(QStringLiteral("Composite_bench"), 2));
    p->pLayerClip->setStaticValue(output(QStringLiteral("Layer_bench"), 3));

    standin::vForgetDecodedFrames();
    const long idle = iMbIdleMiB();
    const bool reset = bMbResetPeak();
    standin::testing::vResetMostRenderAheadBytes();
    MbWatch watch;
    watch.sample();
    bool ok = bMakeFrameCurrent(project, 0) && bRenderSurfaceCurrentFrame(project);
    watch.sample();
    for (int k = 1; ok && k < frames; ++k) {
        ok = bRenderSurfaceNextFrame(project) && bMakeFrameCurrent(project, unsigned(k));
        watch.sample();
    }
    const long long ahead = (long long)standin::testing::uiGetMostRenderAheadBytes();
    const long peak = iMbStatusMiB("VmHWM");
    if (!ok)
        std::fprintf(stderr, "the render stopped: %s\n", standin::testing::strGetLastInsertMessage(project).c_str());
    vCloseProject(project);
    const long storesMb = long(std::max(watch.most, ahead) >> 20);
    std::printf("Insert render of %d half-float frames of %dx%d; frame memory %d MB%s\n", frames, width, height, budget,
        reset ? "" : "; the peak could not be reset: it covers the clip's writing too");
    const MbStores& largest = watch.atLargest;
    std::printf("at the largest process (%ld MB): decoded %lld MB, read-ahead %lld MB, the step's own %lld MB, kept %lld "
                "MB; the heap %lld MB in use, %lld MB free\n",
        watch.rss, largest.decoded >> 20, largest.ahead >> 20, largest.steps >> 20, largest.kept >> 20,
        watch.heapUsed >> 20, watch.heapFree >> 20);
    std::printf("budget_mb=%d stores_mb=%ld decoded_mb=%lld ahead_mb=%lld steps_mb=%lld kept_mb=%lld base_mb=%ld "
                "idle_mb=%ld peak_mb=%ld rest_mb=%ld over_mb=%ld\n",
        budget, storesMb, largest.decoded >> 20, ahead >> 20, largest.steps >> 20, largest.kept >> 20, base, idle, peak,
        peak - storesMb, peak - idle - budget);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    benchscreen::BenchHome home;
    benchscreen::BenchApplication app(argc, argv);
    benchscreen::vNameBench(QStringLiteral("memorybench"));

    QStringList arguments = app.arguments();
    int budget = 256;
    const int at = int(arguments.indexOf(QStringLiteral("--budget")));
    if (at > 0 && at + 1 < arguments.size()) {
        budget = arguments.at(at + 1).toInt();
        arguments.remove(at, 2);
    }
    const bool render = arguments.removeAll(QStringLiteral("--render")) > 0;
    const benchoptions::ScreenBenchArgs args = benchoptions::stctParseScreenBenchArgs(arguments);
    const bool tiny = args.bTiny;
    const int frames = args.iFramesOption > 0 ? args.iFramesOption
        : !args.numbers.isEmpty()             ? args.numbers.at(0).toInt()
        : tiny                                ? 8
        : render                              ? 24
                                              : 300;
    const int width = args.numbers.size() > 1 ? args.numbers.at(1).toInt() : tiny ? 320 : 1920;
    const int height = args.numbers.size() > 2 ? args.numbers.at(2).toInt() : tiny ? 180 : 1080;
    if (frames < 2 || frames > 100000 || width <= 0 || height <= 0 || width > 16384 || height > 16384 || budget < 1
        || budget > 16384) {
        std::fprintf(
            stderr, "usage: memorybench [--tiny] [--budget MB] [--frames N] [--render] [frames] [width] [height]\n");
        return 2;
    }
    if (render)
        return iMbRender(frames, width, height, budget);

    QTemporaryDir folder;
    if (!bBenchWriteAnnounced(folder, frames, width, height))
        return 1;

    frmMain window;
    window.sltConfigureGUI();
    window.resize(1400, 900);
    window.move(0, 0);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    vMbSettle(200);
    const long base = iMbStatusMiB("VmRSS");

    pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), true);
    pGetUserSettings()->setValue(QStringLiteral("MaxDisplayCacheSize"), budget);
    CW_Instance project = pBenchProject(folder.path(), frames, width, height);
    ProjectManagerInstance::instance()->setInstance(project);
    window.sltUpdateGUI(2);
    window.sltApplyDisplayCache();
    frmMainGLWidget* viewer = window.pGetGLWidget();
    if (!viewer) {
        std::fprintf(stderr, "the window has no viewer\n");
        return 1;
    }
    vResizeWindow(project, viewer->width(), viewer->height());
    viewer->vFitToClip(project);
    pBenchApp()->vWatch(&window, viewer);
    bMakeFrameCurrent(project, 0);
    window.sldrFrameNumber->setValue(0);
    window.sltUpdateGUI();
    viewer->updateGL();
    bool ok = bMbWaitShown(0);
    vMbSettle(300);
    const long open = iMbStatusMiB("VmRSS");

    // Idle: the display cache off (its textures go at once), decoding ahead stopped and the
    // decoded frames forgotten; the frame on screen keeps its one texture.
    pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), false);
    window.sltApplyDisplayCache();
    vMbSettle(100);
    standin::vStopDecodeAhead();
    standin::vForgetDecodedFrames();
    const long idle = iMbIdleMiB();
    const MbStores idleStores = stctMbStores();
    pGetUserSettings()->setValue(QStringLiteral("UseDisplayCache"), true);
    window.sltApplyDisplayCache();
    const bool reset = bMbResetPeak();

    MbWatch watch;
    watch.sample();
    for (int k = 1; k < frames && ok; ++k) {
        window.btnNextFrame->click();
        if (!bMbWaitShown(k)) {
            std::fprintf(stderr, "frame %d never reached the screen\n", k);
            ok = false;
        }
        watch.sample();
    }
    vMbSettle(300);
    watch.sample();
    const long peak = iMbStatusMiB("VmHWM");
    const long storesMb = long(watch.most >> 20);
    std::printf("at the largest process (%ld MB): decoded %lld MB, textures %lld MB, kept %lld MB; the heap %lld MB in "
                "use, %lld MB free\n",
        watch.rss, watch.atLargest.decoded >> 20, watch.atLargest.textures >> 20, watch.atLargest.kept >> 20,
        watch.heapUsed >> 20, watch.heapFree >> 20);
    std::printf("%d frames of %dx%d stepped forwards; display cache %d MB, %u textures; idle with %lld kB of frames "
                "held%s\n",
        frames, width, height, budget, standin::testing::uiGetDisplayCacheCount(), idleStores.total() >> 10,
        reset ? "" : "; the peak could not be reset: it covers the clip's opening too");
    const MbStores& largest = watch.atLargest;
    std::printf("budget_mb=%d stores_mb=%ld decoded_mb=%lld textures_mb=%lld kept_mb=%lld base_mb=%ld idle_mb=%ld "
                "open_mb=%ld peak_mb=%ld rest_mb=%ld over_mb=%ld\n",
        budget, storesMb, largest.decoded >> 20, largest.textures >> 20, largest.kept >> 20, base, idle, open, peak, peak - storesMb,
        peak - idle - budget);
    std::fflush(stdout);

    ProjectManagerInstance::instance()->setInstance(nullptr);
    window.sltUpdateGUI(1);
    vCloseProject(project);
    return ok ? 0 : 1;
}
