// The viewer shows an image point on the centre of the pixel it names: a point drawn at
// (i, j) lands on pixel (i, j) of the frame, a click on that pixel reaches the page and the
// engine as (i, j), a shape drawn with clicks has its points on the pixels clicked, and the
// zoom windows are centred on the pixel they magnify. At several zooms, with the view panned
// by fractions of a pixel, after a fit, with a half-size proxy drawn, over a clip of single
// fields (each position its field's rows of a frame) and over pixels that are not square.
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/ShellAccessors.h"
#include "viewer/ViewOptionsManager.h"

#include <limits>
#include <QAction>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The clip: four lone white pixels on a flat dark grey, at even positions so that each
// falls into one pixel of the half-size proxy.
constexpr int kiPcWidth = 64;
constexpr int kiPcHeight = 48;
constexpr int kiPcGround = 40;
const QPoint kaPcDots[4] = {{14, 10}, {46, 12}, {44, 34}, {16, 32}};

// How the test expects the view to show an image point: the origin offsets are where the
// picture's top-left corner shows, a pixel's centre lies half a zoomed pixel further in,
// x is stretched by the pixel aspect and a field's rows are twice as tall.
struct PcView {
    double dZoom = 1.0;
    double dOriginX = 0.0;
    double dOriginY = 0.0;
    double dAspect = 1.0;
    double dRowScale = 1.0;
    // Frame pixels per drawn pixel: 2 for the half-size proxy.
    double dTexel = 1.0;

    // How far from its centre a drawn dot, blurred by the texture's filtering, can reach.
    double dDotReach() const { return 2.0 * dTexel * dZoom * std::max(dAspect, dRowScale) + 4.0; }

    QPointF ptScreen(const QPointF& image) const
    {
        return {dAspect * (dOriginX + dZoom * (image.x() + 0.5)), dOriginY + dZoom * dRowScale * (image.y() + 0.5)};
    }
    // Image pixels per display pixel, across and down.
    QPointF ptImagePerScreen() const { return {1.0 / (dAspect * dZoom), 1.0 / (dZoom * dRowScale)}; }
};

bool bPcBlue(QRgb p)
{
    return qBlue(p) > 180 && qRed(p) < 90 && qGreen(p) < 90;
}

// Where the brightness above the ground is centred within radius of the point, in
// continuous widget units (pixel (c, r) covers [c, c + 1) x [r, r + 1)); null when there is none.
std::optional<QPointF> optPcBrightCentre(const QImage& grab, const QPointF& near, double radius)
{
    double sum = 0.0;
    QPointF weighted;
    for (int y = int(near.y() - radius); y <= int(near.y() + radius); ++y)
        for (int x = int(near.x() - radius); x <= int(near.x() + radius); ++x) {
            if (!grab.rect().contains(x, y))
                continue;
            const QRgb p = grab.pixel(x, y);
            // The markers and outlines are coloured; only grey is the picture.
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                continue;
            const double w = std::max(0, qGray(p) - kiPcGround);
            sum += w;
            weighted += w * QPointF(x + 0.5, y + 0.5);
        }
    if (sum <= 0.0)
        return std::nullopt;
    return weighted / sum;
}

// The centre of the point markers' pixels within radius of the point.
std::optional<QPointF> optPcMarkerCentre(const QImage& grab, const QPointF& near, double radius)
{
    int count = 0;
    QPointF sum;
    for (int y = int(near.y() - radius); y <= int(near.y() + radius); ++y)
        for (int x = int(near.x() - radius); x <= int(near.x() + radius); ++x)
            if (grab.rect().contains(x, y) && bPcBlue(grab.pixel(x, y))) {
                ++count;
                sum += QPointF(x + 0.5, y + 0.5);
            }
    if (count == 0)
        return std::nullopt;
    return sum / count;
}

// Anything drawn in whole display pixels (a marker; a picture pixel, however the renderer
// filters it) has its centre within half a display pixel of where it was put.
constexpr double kdPcWholePixels = 0.5 + 1e-6;

bool bPcWithin(const QPointF& a, const QPointF& b, double reach)
{
    return std::fabs(a.x() - b.x()) <= reach && std::fabs(a.y() - b.y()) <= reach;
}

QString qstrPc(const QPointF& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 3).arg(p.y(), 0, 'f', 3);
}

} // namespace

class TstPixelCentres : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrFirst;
    QString m_qstrProxyFolder;

    bool bWriteClip()
    {
        QImage full(kiPcWidth, kiPcHeight, QImage::Format_RGB32);
        full.fill(qRgb(kiPcGround, kiPcGround, kiPcGround));
        for (const QPoint& dot : kaPcDots)
            full.setPixel(dot, qRgb(255, 255, 255));
        // Each proxy pixel the mean of the four it covers.
        QImage half(kiPcWidth / 2, kiPcHeight / 2, QImage::Format_RGB32);
        for (int y = 0; y < half.height(); ++y)
            for (int x = 0; x < half.width(); ++x) {
                int sum = 0;
                for (int k = 0; k < 4; ++k)
                    sum += qGray(full.pixel(2 * x + k % 2, 2 * y + k / 2));
                const int grey = (sum + 2) / 4;
                half.setPixel(x, y, qRgb(grey, grey, grey));
            }
        const QDir folder(m_dir.path());
        m_qstrProxyFolder = folder.filePath(QStringLiteral("half"));
        if (!QDir().mkpath(m_qstrProxyFolder))
            return false;
        for (int n = 1001; n <= 1002; ++n) {
            const QString name = QStringLiteral("dots.%1.png").arg(n);
            if (!full.save(folder.filePath(name)) || !half.save(QDir(m_qstrProxyFolder).filePath(name)))
                return false;
        }
        m_qstrFirst = folder.filePath(QStringLiteral("dots.1001.png"));
        return true;
    }

    // The view's rows: zoom (0 fits the clip to the viewer), origin, and how the clip is
    // drawn.
    static void vAddViewColumns()
    {
        QTest::addColumn<float>("zoom");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<double>("aspect");
    }
    static void vAddRow(
        const char* name, float zoom, QPointF origin, bool proxy = false, bool fields = false, double aspect = 1.0)
    {
        QTest::newRow(name) << zoom << origin << proxy << fields << aspect;
    }

    // The project opened on the clip as the row describes, the view set, and what the test
    // expects of it.
    PcView vwOpen()
    {
        QFETCH(float, zoom);
        QFETCH(QPointF, origin);
        QFETCH(bool, proxy);
        QFETCH(bool, fields);
        QFETCH(double, aspect);
        m_w.pOpen(m_qstrFirst);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(m_w.pProject, 1);
        info.iFieldMode = fields ? CW_UPPER_FIELD_FIRST : CW_PROGRESSIVE;
        // Read as separated fields, a frame's file holds two fields of half its rows.
        if (fields)
            info.uiHeight = kiPcHeight / 2;
        info.dPixelAspectRatio = aspect;
        standin::testing::vRegisterClip(m_w.pProject, 1, info);
        if (proxy) {
            CW_ClipInfo half = *pcstctGetClipInfo(m_w.pProject, 1);
            half.qstrFolder = m_qstrProxyFolder;
            standin::testing::vEditViewerState(m_w.pProject, [&half](standin::ViewerState& v) {
                v.mapProxyFiles[{CW_CLIP_ID(1), 1}] = half;
            });
            pGetViewOptionsManager()->setProxyScale(1);
        }
        m_w.pWindow->sltUpdateGUI(2);
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        if (zoom > 0.0f) {
            vSetZoom(m_w.pProject, zoom);
            vSetOrigin(m_w.pProject, float(origin.x()), float(origin.y()));
        } else {
            m_w.pWindow->actZoomFit->trigger();
        }
        PcView view;
        view.dZoom = fGetZoom(m_w.pProject);
        view.dOriginX = fGetOriginOffsetX(m_w.pProject);
        view.dOriginY = fGetOriginOffsetY(m_w.pProject);
        view.dAspect = aspect;
        view.dRowScale = fields ? 2.0 : 1.0;
        view.dTexel = proxy ? 2.0 : 1.0;
        return view;
    }

    // Where the row's dots are in image pixels: a proxy pixel covers two of the frame's
    // each way, so its centre lies between them. Read as fields, the first position is the
    // upper field, whose row j is the frame's row 2j (the dots lie on even rows).
    std::vector<QPointF> vecDots()
    {
        QFETCH(bool, proxy);
        QFETCH(bool, fields);
        std::vector<QPointF> dots;
        for (const QPoint& dot : kaPcDots) {
            if (fields)
                dots.emplace_back(dot.x(), dot.y() / 2);
            else
                dots.push_back(proxy ? QPointF(2 * (dot.x() / 2) + 0.5, 2 * (dot.y() / 2) + 0.5) : QPointF(dot));
        }
        return dots;
    }

    // Where each dot's centre shows, once the grab has it there: the picture itself is
    // where it always was, its corner at the origin offsets. Empty when a dot is elsewhere.
    std::vector<QPointF> vecShownDots(const PcView& view)
    {
        const QImage grab = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        std::vector<QPointF> shown;
        for (const QPointF& dot : vecDots()) {
            const QPointF expected = view.ptScreen(dot);
            const auto centre = optPcBrightCentre(grab, expected, view.dDotReach());
            if (!centre || !bPcWithin(*centre, expected, kdPcWholePixels)) {
                qWarning("dot %s shows at %s, expected at %s", qPrintable(qstrPc(dot)),
                    qPrintable(centre ? qstrPc(*centre) : QStringLiteral("nowhere")), qPrintable(qstrPc(expected)));
                return {};
            }
            shown.push_back(expected);
        }
        return shown;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(bWriteClip());
        QVERIFY(m_w.bMake());
    }

    void init()
    {
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->showZoomWindows = false;
        // Tangent handles pass through their points in the points' colour.
        view->showTangents = false;
    }

    void cleanup()
    {
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->showZoomWindows = true;
        view->showTangents = true;
        view->setProxyScale(0);
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void pointsDrawnOnTheirPixels_data()
    {
        vAddViewColumns();
        vAddRow("zoom 1", 1.0f, {10, 20});
        vAddRow("zoom 2", 2.0f, {10, 20});
        vAddRow("zoom 4", 4.0f, {10, 20});
        vAddRow("zoom 8", 8.0f, {10, 20});
        vAddRow("zoom 3, panned by fractions", 3.0f, {11.4, 19.7});
        vAddRow("zoom 8, panned by fractions", 8.0f, {10.3, 20.8});
        vAddRow("fit", 0.0f, {});
        vAddRow("zoom 4, half-size proxy", 4.0f, {10, 20}, true);
        vAddRow("zoom 3, half-size proxy, panned by fractions", 3.0f, {11.4, 19.7}, true);
        vAddRow("zoom 2, fields", 2.0f, {10, 20}, false, true);
        vAddRow("zoom 2, pixels twice as wide", 2.0f, {10, 20}, false, false, 2.0);
    }

    // A layer's points put on the dots' image coordinates are drawn on the dots' centres.
    void pointsDrawnOnTheirPixels()
    {
        const PcView view = vwOpen();
        const std::vector<QPointF> shown = vecShownDots(view);
        QCOMPARE(shown.size(), std::size(kaPcDots));
        const std::vector<QPointF> dots = vecDots();
        const int layer = testenv::iDrawTrackingLayer(m_w.pProject, {dots[0], dots[1], dots[2], dots[3]});
        QVERIFY(layer != 0);
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        std::vector<standin::ShapePoint>& shape = geometry.mapShapeKeys.at(0);
        QCOMPARE(shape.size(), dots.size());
        for (std::size_t i = 0; i < dots.size(); ++i) {
            shape[i].dX = dots[i].x();
            shape[i].dY = dots[i].y();
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, layer, geometry);
        m_w.pWindow->sltUpdateGUI(2);
        const QImage grab = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const auto marker = optPcMarkerCentre(grab, shown[i], view.dDotReach());
            QVERIFY2(marker, qPrintable(QStringLiteral("no marker near %1").arg(qstrPc(shown[i]))));
            QVERIFY2(bPcWithin(*marker, shown[i], kdPcWholePixels),
                qPrintable(QStringLiteral("point %1 drawn at %2, its pixel at %3")
                               .arg(qstrPc(dots[i]), qstrPc(*marker), qstrPc(shown[i]))));
        }
    }

    void clickReachesThePixelsCoordinates_data()
    {
        vAddViewColumns();
        vAddRow("zoom 1", 1.0f, {10, 20});
        vAddRow("zoom 2", 2.0f, {10, 20});
        vAddRow("zoom 4", 4.0f, {10, 20});
        vAddRow("zoom 8", 8.0f, {10, 20});
        vAddRow("zoom 3, panned by fractions", 3.0f, {11.4, 19.7});
        vAddRow("zoom 8, panned by fractions", 8.0f, {10.3, 20.8});
        vAddRow("fit", 0.0f, {});
        vAddRow("zoom 4, half-size proxy", 4.0f, {10, 20}, true);
        vAddRow("zoom 2, fields", 2.0f, {10, 20}, false, true);
        vAddRow("zoom 2, pixels twice as wide", 2.0f, {10, 20}, false, false, 2.0);
    }

    // The pointer over a dot's centre, and a click there, reach the page and the engine as
    // the dot's image coordinates, to within the half display pixel a pointer position
    // can be off.
    void clickReachesThePixelsCoordinates()
    {
        const PcView view = vwOpen();
        const std::vector<QPointF> shown = vecShownDots(view);
        QCOMPARE(shown.size(), std::size(kaPcDots));
        const std::vector<QPointF> dots = vecDots();
        const QPointF reach = view.ptImagePerScreen() * 0.5 + QPointF(1e-4, 1e-4);
        m_w.pViewer->setMouseTracking(true);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            const QPoint at(int(std::floor(shown[i].x())), int(std::floor(shown[i].y())));
            // The pointer moved there with no button held, as tracking delivers it.
            QMouseEvent move(QEvent::MouseMove, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_w.pViewer, &move);
            QVERIFY2(std::fabs(m_w.pPage->lastPointerX - dots[i].x()) <= reach.x()
                    && std::fabs(m_w.pPage->lastPointerY - dots[i].y()) <= reach.y(),
                qPrintable(QStringLiteral("the pointer at %1 on %2 reached the page as %3")
                               .arg(qstrPc(at), qstrPc(dots[i]),
                                   qstrPc(QPointF(m_w.pPage->lastPointerX, m_w.pPage->lastPointerY)))));
            standin::testing::vEditViewerState(m_w.pProject, [](standin::ViewerState& v) { v.vecInputLog.clear(); });
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, at);
            const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecInputLog;
            const auto press = std::find_if(log.begin(), log.end(),
                [](const standin::LoggedInput& input) { return input.strCall == "vButtonDown"; });
            QVERIFY(press != log.end());
            QVERIFY2(std::fabs(press->fX - dots[i].x()) <= reach.x() && std::fabs(press->fY - dots[i].y()) <= reach.y(),
                qPrintable(QStringLiteral("a click at %1 on %2 reached the engine as %3")
                               .arg(qstrPc(at), qstrPc(dots[i]), qstrPc(QPointF(press->fX, press->fY)))));
        }
    }

    void shapeClickedOnPixelsHasItsPointsThere_data()
    {
        vAddViewColumns();
        vAddRow("zoom 1", 1.0f, {10, 20});
        vAddRow("zoom 4", 4.0f, {10, 20});
        vAddRow("zoom 8, panned by fractions", 8.0f, {10.3, 20.8});
        vAddRow("fit", 0.0f, {});
        vAddRow("zoom 4, half-size proxy", 4.0f, {10, 20}, true);
    }

    // Clicks of the Bezier layer tool on the four dots, closed on the first, make a layer
    // whose points are the dots' coordinates and are drawn on the dots.
    void shapeClickedOnPixelsHasItsPointsThere()
    {
        const PcView view = vwOpen();
        const std::vector<QPointF> shown = vecShownDots(view);
        QCOMPARE(shown.size(), std::size(kaPcDots));
        const std::vector<QPointF> dots = vecDots();
        m_w.pWindow->actAddBezierLayerTool->trigger();
        for (std::size_t i = 0; i <= dots.size(); ++i) {
            const QPointF& at = shown[i % dots.size()];
            QTest::mouseClick(
                m_w.pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(int(std::floor(at.x())), int(std::floor(at.y()))));
        }
        const int layer = iGetCurrentSelectionID(m_w.pProject);
        const auto geometry = standin::testing::stctGetLayerGeometry(m_w.pProject, layer);
        QVERIFY(geometry.mapShapeKeys.count(0));
        const std::vector<standin::ShapePoint> shape = geometry.mapShapeKeys.at(0);
        QCOMPARE(shape.size(), dots.size());
        const QPointF reach = view.ptImagePerScreen() * 0.5 + QPointF(1e-4, 1e-4);
        m_w.pWindow->sltUpdateGUI(2);
        const QImage grab = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            QVERIFY2(
                std::fabs(shape[i].dX - dots[i].x()) <= reach.x() && std::fabs(shape[i].dY - dots[i].y()) <= reach.y(),
                qPrintable(QStringLiteral("point %1 clicked on %2 is %3")
                               .arg(i)
                               .arg(qstrPc(dots[i]), qstrPc(QPointF(shape[i].dX, shape[i].dY)))));
            // Its marker: the point may be half a display pixel from the pixel's centre, and
            // the marker is whole display pixels.
            const auto marker = optPcMarkerCentre(grab, shown[i], view.dDotReach());
            QVERIFY(marker);
            QVERIFY2(bPcWithin(*marker, shown[i], 2.0 * kdPcWholePixels),
                qPrintable(QStringLiteral("point %1 drawn at %2, its pixel at %3")
                               .arg(i)
                               .arg(qstrPc(*marker), qstrPc(shown[i]))));
        }
    }

    void zoomWindowCentredOnItsPixel_data()
    {
        vAddViewColumns();
        vAddRow("zoom 1", 1.0f, {10, 20});
        vAddRow("zoom 2, panned by fractions", 2.0f, {11.4, 19.7});
        vAddRow("zoom 2, half-size proxy", 2.0f, {10, 20}, true);
        vAddRow("zoom 1, fields", 1.0f, {10, 20}, false, true);
        vAddRow("zoom 1, pixels twice as wide", 1.0f, {10, 20}, false, false, 2.0);
    }

    // Away from the layer's reference frame, the first zoom window shows that frame around
    // the tool's position: a dot there sits on the window's centre.
    void zoomWindowCentredOnItsPixel()
    {
        pGetViewOptionsManager()->showZoomWindows = true;
        const PcView view = vwOpen();
        const std::vector<QPointF> dots = vecDots();
        const int layer = testenv::iDrawTrackingLayer(m_w.pProject, {{4, 4}, {60, 4}, {60, 44}, {4, 44}});
        QVERIFY(layer != 0);
        bUpdateLayerFrameToCurrentFrame(m_w.pProject);
        m_w.pWindow->sltSetFrame(1);
        m_w.pWindow->sltUpdateGUI(2);
        const QPointF tool = dots[1];
        // No point selected (a selected point's windows follow its keys), and the pointer not
        // yet over the viewer: the window looks at the tool.
        standin::testing::vSetSelectedShapePoint(m_w.pProject, -1);
        QVERIFY(!bGetControlPointSelected(m_w.pProject));
        m_w.pPage->lastPointerX = std::numeric_limits<float>::max();
        m_w.pPage->lastPointerY = std::numeric_limits<float>::max();
        standin::testing::vEditViewerState(m_w.pProject, [tool](standin::ViewerState& v) {
            v.bHasToolPosition = true;
            v.fToolX = float(tool.x());
            v.fToolY = float(tool.y());
            v.vecZoomWindowLog.clear();
        });
        const QImage grab = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const auto log = standin::testing::stctGetViewerState(m_w.pProject).vecZoomWindowLog;
        QVERIFY(!log.empty());
        QCOMPARE(log.front().iWindow, 0);
        // The first window: a square in the viewer's top-left corner, 8 pixels in, a quarter
        // of the width or a third of the height across.
        const int side = std::max(16, std::min(grab.width() / 4, grab.height() / 3));
        const QPointF centre(8 + side / 2, 8 + side / 2);
        PcView window = view;
        window.dZoom *= 4.0;
        const auto dot = optPcBrightCentre(grab, centre, window.dDotReach());
        QVERIFY(dot);
        QVERIFY2(bPcWithin(*dot, centre, kdPcWholePixels),
            qPrintable(QStringLiteral("the window's dot at %1, its centre at %2").arg(qstrPc(*dot), qstrPc(centre))));
    }
};

PLINTRA_TEST_MAIN(TstPixelCentres)
#include "tst_pixelcentres.moc"
