// Times one repaint of the Lens page's overlay with 25 calibration lines, each fitted in the
// lens's undistorted plane and drawn back through the camera in steps of 0.01 over its whole
// length, in the real main window with the page current. Prints the overlay alone (the
// page's drawing, the GL waited for) and the whole viewer repaint (frame and overlay).
//
// Usage: lensbench [--tiny] [repaints] [width] [height]   (run under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1920x1200x24" taskset -c 0,1 lensbench)
// The last line is the summary: lines, points (fitted-line vertices a repaint maps),
// overlay_ms and repaint_ms (means over the repaints).
#include "app/ProjectManagerInstance.h"
#include "mainwindow/frmMain.h"
#include "pages/tracking/frmLensPage.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"

#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <GL/gl.h>
#include <cmath>
#include <cstdio>

#include "common/BenchProject.h"
#include "common/BenchScreen.h"

namespace {

constexpr int kiLbLines = 25;
constexpr int kiLbSegments = 4;

// A segment of a line straight in the scene, seen through the camera: its ends are the
// camera's images of two plane points.
bool bLbSegment(const Tam_Camera& camera, double x0, double y0, double x1, double y1, int line, CW_LineSegment& out)
{
    const double a[3] = {x0, y0, 1.0};
    const double b[3] = {x1, y1, 1.0};
    double pa[3];
    double pb[3];
    if (!tam_camera_plane_to_image(&camera, a, pa) || !tam_camera_plane_to_image(&camera, b, pb))
        return false;
    out.fStartX = float(pa[0]);
    out.fStartY = float(pa[1]);
    out.fEndX = float(pb[0]);
    out.fEndY = float(pb[1]);
    const double dx = pb[0] - pa[0];
    const double dy = pb[1] - pa[1];
    const double length = std::hypot(dx, dy);
    out.fA = float(-dy / length);
    out.fB = float(dx / length);
    out.fC = float(-(out.fA * pa[0] + out.fB * pa[1]));
    out.iLine = line;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchscreen::BenchHome home;
    benchscreen::BenchApplication app(argc, argv);
    benchscreen::vNameBench(QStringLiteral("lensbench"));
    QStringList args = app.arguments();
    const bool tiny = args.removeAll(QStringLiteral("--tiny")) > 0;
    const int repaints = args.size() > 1 ? args.at(1).toInt() : tiny ? 3 : 50;
    const int width = args.size() > 2 ? args.at(2).toInt() : tiny ? 320 : 1920;
    const int height = args.size() > 3 ? args.at(3).toInt() : tiny ? 180 : 1080;
    if (repaints <= 0 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "usage: lensbench [--tiny] [repaints] [width] [height]\n");
        return 2;
    }
    QTemporaryDir folder;
    if (!folder.isValid() || !benchsequence::bBenchWriteSequence(folder.path(), 1, width, height)) {
        std::fprintf(stderr, "lensbench: cannot write the frame\n");
        return 1;
    }

    frmMain window;
    window.sltConfigureGUI();
    window.resize(1600, 1100);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, benchscreen::kExposeTimeoutMs)) {
        std::fprintf(stderr, "lensbench: the window was not shown\n");
        return 1;
    }
    QTabWidget* tabs = window.pGetModuleTabWidget();
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QLatin1String("Lens"))
            tabs->setCurrentIndex(i);
    auto* page = window.findChild<frmLensPage*>();
    frmMainGLWidget* viewer = window.pGetGLWidget();
    CW_Instance project = benchsequence::pBenchProject(folder.path(), 1, width, height);
    ProjectManagerInstance::instance()->setInstance(project);
    window.sltUpdateGUI(2);
    vResizeWindow(project, viewer->width(), viewer->height());
    window.vFitViewerToClip(project);

    // A 2-parameter lens, and 25 lines across the frame in both directions.
    CW_CameraParameterSet* camera = pGetClipCameraParameters(project, 1);
    camera->pCameraModel->setStaticValue(2);
    camera->pFocalLength->setStaticValue(std::min(1000.0f, float(width)));
    camera->pK1->setStaticValue(-0.15f);
    camera->pK2->setStaticValue(0.02f);
    Tam_Camera lens;
    getCamera(project, 1, 0, lens);
    const double halfX = 0.45 * width / lens.dFocalX;
    const double halfY = 0.45 * height / lens.dFocalY;
    std::vector<CW_LineSegment> segments;
    for (int line = 0; line < kiLbLines; ++line) {
        const bool vertical = line % 2 == 0;
        const double across = (double(line / 2) / (kiLbLines / 2) * 2.0 - 1.0) * (vertical ? halfX : halfY);
        for (int k = 0; k < kiLbSegments; ++k) {
            const double from = (double(k) / kiLbSegments * 2.0 - 1.0) * (vertical ? halfY : halfX);
            const double to = from + 0.8 * 2.0 / kiLbSegments * (vertical ? halfY : halfX);
            CW_LineSegment segment;
            if (vertical ? bLbSegment(lens, across, from, across, to, line, segment)
                         : bLbSegment(lens, from, across, to, across, line, segment))
                segments.push_back(segment);
        }
    }
    CW_LineParameters* lines = camera->getLineParameters(0.0f, true);
    lines->vSetSegments(segments);
    lines->vSetCurrentLine(kiLbLines - 1);
    window.sltUpdateGUI(2);

    // The fitted lines' extent in the plane: the vertices a repaint maps.
    double points = 0.0;
    for (int line = 0; line < kiLbLines; ++line)
        points += 2.0 * (line % 2 == 0 ? halfY : halfX) / 0.01 + 21.0;

    viewer->grabFramebuffer();
    viewer->makeCurrent();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < repaints; ++i)
        page->sltRenderOverlay(false);
    glFinish();
    const double overlayMs = double(timer.nsecsElapsed()) / 1e6 / repaints;
    viewer->doneCurrent();
    timer.restart();
    for (int i = 0; i < repaints; ++i)
        viewer->grabFramebuffer();
    const double repaintMs = double(timer.nsecsElapsed()) / 1e6 / repaints;

    std::printf("Lens overlay, %dx%d, %d lines of %d segments, %d repaints\n", width, height, kiLbLines,
        kiLbSegments, repaints);
    std::printf("  overlay alone:  %.2f ms a repaint (%.0f fitted-line points mapped)\n", overlayMs, points);
    std::printf("  whole repaint:  %.2f ms (frame and overlay)\n", repaintMs);
    std::printf("lines=%d points=%.0f overlay_ms=%.3f repaint_ms=%.3f\n", kiLbLines, points, overlayMs, repaintMs);
    ProjectManagerInstance::instance()->setInstance(nullptr);
    window.sltUpdateGUI(1);
    // Closed so that a sanitizer run finds nothing left behind.
    vCloseProject(project);
    return 0;
}
