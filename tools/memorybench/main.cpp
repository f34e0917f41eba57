// Steps forwards through a generated image sequence with the main window's next-frame button
// under the frame memory the preferences set (the display cache's size, 256 MB unless
// --budget MB is given), the way a user steps a clip, and prints the process's memory
// (VmRSS and VmHWM of /proc/self/status) beside what the frame stores count against the
// budget (decoded frames kept and in hand, and the display cache's textures). The last line:
//   budget_mb=<setting> stores_mb=<most counted> base_mb=<before the clip> open_mb=<clip shown>
//   peak_mb=<VmHWM> rest_mb=<peak less the counted stores at their most>
//
// Usage: memorybench [--tiny] [--budget MB] [--frames N] [frames] [width] [height]
//   xvfb-run -a -s "-screen 0 1920x1200x24" taskset -c 2-7 memorybench
//   --tiny: 8 frames of 320x180.
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "common/BenchOptions.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"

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

// What the stores count against the budget now.
long long iMbCountedBytes()
{
    return (long long)(standin::testing::uiGetDecodedFrameBytes() + standin::testing::uiGetFrameTextureBytes());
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

void vMbSettle(int milliseconds)
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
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
    const benchoptions::ScreenBenchArgs args = benchoptions::stctParseScreenBenchArgs(arguments);
    const bool tiny = args.bTiny;
    const int frames = args.iFramesOption > 0 ? args.iFramesOption
        : !args.numbers.isEmpty()             ? args.numbers.at(0).toInt()
        : tiny                                ? 8
                                              : 300;
    const int width = args.numbers.size() > 1 ? args.numbers.at(1).toInt() : tiny ? 320 : 1920;
    const int height = args.numbers.size() > 2 ? args.numbers.at(2).toInt() : tiny ? 180 : 1080;
    if (frames < 2 || frames > 100000 || width <= 0 || height <= 0 || width > 16384 || height > 16384 || budget < 1
        || budget > 16384) {
        std::fprintf(stderr, "usage: memorybench [--tiny] [--budget MB] [--frames N] [frames] [width] [height]\n");
        return 2;
    }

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

    long long most = iMbCountedBytes();
    for (int k = 1; k < frames && ok; ++k) {
        window.btnNextFrame->click();
        if (!bMbWaitShown(k)) {
            std::fprintf(stderr, "frame %d never reached the screen\n", k);
            ok = false;
        }
        most = std::max(most, iMbCountedBytes());
    }
    vMbSettle(300);
    most = std::max(most, iMbCountedBytes());
    const long peak = iMbStatusMiB("VmHWM");
    const long storesMb = long(most >> 20);
    std::printf("%d frames of %dx%d stepped forwards; display cache %d MB, %u textures\n", frames, width, height,
        budget, standin::testing::uiGetDisplayCacheCount());
    std::printf("budget_mb=%d stores_mb=%ld base_mb=%ld open_mb=%ld peak_mb=%ld rest_mb=%ld\n", budget, storesMb, base,
        open, peak, peak - storesMb);
    std::fflush(stdout);

    ProjectManagerInstance::instance()->setInstance(nullptr);
    window.sltUpdateGUI(1);
    vCloseProject(project);
    return ok ? 0 : 1;
}
