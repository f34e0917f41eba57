// The Roto page in the real main window over a generated clip numbered from 1001: a shape
// drawn with clicks in the viewer becomes a layer, a forwards render writes its matte into the
// layer's matte output clip and the viewer turns to that clip's alpha, Stop ends a run, and
// the page's matte controls change nothing.
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "ViewerGrabs.h"

#include "app/ShellAccessors.h"
#include "pages/removal/frmSplineMattePage.h"
#include "standin/files/ClipFrames.h"
#include "velmor/history.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "velmor/matte.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QDir>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTabBar>
#include <QToolBar>
#include <atomic>
#include <cmath>

namespace {

constexpr int kiW = 96;
constexpr int kiH = 72;
constexpr int kiFrames = 12;

double dArea(const std::vector<standin::ShapePoint>& polygon)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const standin::ShapePoint& a = polygon[i];
        const standin::ShapePoint& b = polygon[(i + 1) % polygon.size()];
        twice += a.dX * b.dY - b.dX * a.dY;
    }
    return std::abs(twice) / 2.0;
}

double dCoverage(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0.0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            sum += qAlpha(argb.pixel(x, y)) / 255.0;
    return sum;
}

} // namespace

class TstRotoPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmSplineMattePage* m_pPage = nullptr;

    CW_Instance project() const { return m_w.pProject; }
    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    void vOpen()
    {
        m_w.pOpenShot(m_qstrClip, QStringLiteral("shot"), m_dir.path());
        // Corners, not curves, between the clicked points.
        vSetContourModelDefaults(project(), 0.0, 0.2);
        m_w.vShowTab(QStringLiteral("Roto"));
        m_w.vRefresh();
    }

    // A click on a module tab, as the user makes it.
    bool bClickTab(const QString& caption)
    {
        QTabWidget* tabs = m_w.pWindow->pGetModuleTabWidget();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == caption)
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
        QCoreApplication::processEvents();
        return qstrGetCurrentTabText() == caption;
    }

    QPoint ptAt(const QPointF& image) { return testenv::ptViewerDisplay(project(), image); }

    // The view at zoom 4 from the image's corner.
    void vZoomIn()
    {
        vResizeWindow(project(), m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project(), 4.0f);
        vSetOrigin(project(), 0.0f, 0.0f);
    }

    // The X-spline layer tool picked on the tool bar (which turns to the first page that
    // shows layers), the points clicked in the viewer, the first one clicked again to close
    // the shape, and the Roto tab clicked; the new layer.
    int iDrawShape(const std::vector<QPointF>& points)
    {
        QWidget* button = m_w.pWindow->tbarTools->widgetForAction(m_w.pWindow->actAddXSplineLayerTool);
        if (!button)
            return 0;
        QTest::mouseClick(button, Qt::LeftButton);
        vZoomIn();
        for (const QPointF& p : points)
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptAt(p));
        QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptAt(points[0]));
        QCoreApplication::processEvents();
        if (!bClickTab(QStringLiteral("Roto")))
            return 0;
        return iGetCurrentSelectionID(project());
    }

    // A drag with the pointer tool in the viewer, the Roto page current.
    void vDragPoint(const QPointF& from, const QPointF& to)
    {
        QTest::mouseClick(m_w.pWindow->tbarTools->widgetForAction(m_w.pWindow->actPointerTool), Qt::LeftButton);
        vZoomIn();
        const QPoint a = ptAt(from);
        const QPoint b = ptAt(to);
        QTest::mousePress(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, a);
        for (int step = 1; step <= 4; ++step) {
            const QPoint at = a + (b - a) * step / 4;
            QMouseEvent move(QEvent::MouseMove, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
                Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_w.pViewer, &move);
        }
        QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, b);
        QCoreApplication::processEvents();
    }

    QList<int> lstRendered() const { return m_w.lstRendered("bMatteSelection"); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QDir().mkpath(folder);
        for (int k = 0; k < kiFrames; ++k) {
            QImage image(kiW, kiH, QImage::Format_RGB32);
            for (int y = 0; y < kiH; ++y)
                for (int x = 0; x < kiW; ++x)
                    image.setPixel(x, y, qRgb((x * 9 + k) % 256, (y * 7) % 256, 120));
            QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        }
        m_qstrClip = QDir(folder).filePath(QStringLiteral("shot.1001.png"));
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmSplineMattePage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // A drawn shape becomes the current layer; rendering forwards from frame 1003 writes its
    // matte, covering the shape's area, into "Matte_shot" up to the layer's last frame, and
    // the viewer shows that clip's alpha from the first frame on.
    void drawnShapeRendersItsMatte()
    {
        vOpen();
        m_w.vGoTo(2);
        const std::vector<QPointF> clicked = {{20, 14}, {70, 20}, {62, 58}, {24, 50}};
        const int layer = iDrawShape(clicked);
        QVERIFY(layer > 0);
        const standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), layer);
        QCOMPARE(geometry.mapShapeKeys.size(), std::size_t(1));
        QCOMPARE(geometry.mapShapeKeys.begin()->second.size(), clicked.size());
        // A corner dragged on the Roto page goes to the engine's tools there.
        vDragPoint(clicked[1], {80, 10});
        const std::vector<QPointF> corners = {clicked[0], {80, 10}, clicked[2], clicked[3]};
        const std::vector<standin::ShapePoint> shape
            = standin::testing::stctGetLayerGeometry(project(), layer).mapShapeKeys.at(2);
        QCOMPARE(shape.size(), corners.size());
        for (std::size_t i = 0; i < shape.size(); ++i)
            QVERIFY2(std::hypot(shape[i].dX - corners[i].x(), shape[i].dY - corners[i].y()) < 0.5,
                qPrintable(QStringLiteral("point %1 at %2, %3").arg(i).arg(shape[i].dX).arg(shape[i].dY)));
        m_w.vSetLayerRange(layer, 0, 6);
        QCOMPARE(eGetClipID(project(), QStringLiteral("Matte_shot")), 0u);
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        m_w.vRefresh();

        standin::testing::vResetFrameSteps();
        testenv::DialogDriver driver;
        QVERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        QCOMPARE(lstRendered(), QList<int>({2, 3, 4, 5, 6}));
        // The first frame is the current one, rendered by the current-frame step.
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bMatteSelection"))) {
                QCOMPARE(step.strOperation, std::string("bMatteSelectionCurrentFrame"));
                break;
            }

        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Matte_shot"));
        QVERIFY(output != 0);
        QCOMPARE(pGetMatteParameters(project(), layer)->pOutputClip->valueAt(0.0f), output);
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        QVERIFY(pGetViewOptionsManager()->showAlpha);
        const double area = dArea(shape);
        for (int k = 2; k <= 6; ++k) {
            const QImage matte = standin::imgReadClipFrame(project(), output, unsigned(k));
            QVERIFY(!matte.isNull());
            const double coverage = dCoverage(matte);
            QVERIFY2(std::abs(coverage - area) <= 0.01 * area,
                qPrintable(QStringLiteral("frame %1: %2 of %3").arg(1001 + k).arg(coverage).arg(area)));
        }
        QVERIFY(standin::imgReadClipFrame(project(), output, 7).isNull());
    }

    // Forwards and backwards stop at the layer's end, or at the play range's point when it
    // lies between; a run of one frame renders the current one; past the end nothing starts.
    void runRanges_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<QList<int>>("rendered");
        QTest::newRow("forwards to the out point") << true << 3 << 0 << 5 << QList<int>({3, 4, 5});
        QTest::newRow("forwards, out point past the end") << true << 6 << 0 << 10 << QList<int>({6, 7, 8});
        QTest::newRow("forwards, out point at the current frame") << true << 7 << 0 << 7 << QList<int>({7, 8});
        QTest::newRow("forwards from the last frame") << true << 8 << 0 << 10 << QList<int>({8});
        QTest::newRow("forwards from past the end") << true << 10 << 0 << 11 << QList<int>();
        QTest::newRow("backwards to the in point") << false << 6 << 4 << 11 << QList<int>({4, 5, 6});
        QTest::newRow("backwards from the first frame") << false << 2 << 0 << 11 << QList<int>({2});
        QTest::newRow("backwards from before the start") << false << 1 << 0 << 11 << QList<int>();
    }
    void runRanges()
    {
        QFETCH(bool, forwards);
        QFETCH(int, current);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(QList<int>, rendered);
        vOpen();
        m_w.vGoTo(current);
        const int layer = iDrawShape({{10, 10}, {40, 10}, {40, 40}});
        QVERIFY(layer > 0);
        m_w.vSetLayerRange(layer, 2, 8);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(in, out);
        m_w.vRefresh();
        testenv::DialogDriver driver;
        QAbstractButton* button = forwards ? m_w.pWindow->btnRenderForwards : m_w.pWindow->btnRenderBackwards;
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        // Frames made ahead past where the run stopped are never taken: its end gives their
        // frame memory back.
        QTRY_COMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        QList<int> frames = lstRendered();
        std::sort(frames.begin(), frames.end());
        QCOMPARE(frames, rendered);
        // The first frame is the current one, rendered by the current-frame step.
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bMatteSelection"))) {
                QCOMPARE(step.strOperation, std::string("bMatteSelectionCurrentFrame"));
                QCOMPARE(int(step.uiFrame), current);
                break;
            }
    }

    // While a run goes the stop controls are available and the page's are not; Stop ends it
    // before the selection's end.
    void stopEndsTheRun()
    {
        vOpen();
        m_w.vGoTo(0);
        const int layer = iDrawShape({{10, 10}, {40, 10}, {40, 40}});
        QVERIFY(layer > 0);
        m_w.vSetLayerRange(layer, 0, kiFrames - 1);
        m_w.vRefresh();
        standin::testing::vResetFrameSteps();
        QSemaphore release;
        std::atomic<bool> held {false};
        standin::testing::vSetCallHook("bMakeFrameCurrent", [&](unsigned int) {
            if (QThread::currentThread() == qApp->thread() || held.exchange(true))
                return;
            release.tryAcquire(1, 20000);
        });
        testenv::DialogDriver driver;
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(held.load(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_w.pWindow->btnStopRendering->isVisible(), 5000);
        QVERIFY(m_w.pWindow->actStopRendering->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderForwards->isEnabled());
        QVERIFY(!pChild<QWidget>("iedtEdgeWidth")->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnStopRendering, Qt::LeftButton);
        release.release();
        QVERIFY(m_w.bWaitIdle());
        standin::testing::vSetCallHook("bMakeFrameCurrent", {});
        QVERIFY2(lstRendered().size() < kiFrames, qPrintable(QString::number(lstRendered().size())));
        m_w.vRefresh();
        QVERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
    }

    // The page's matte controls, its own render buttons and the window's undo actions change
    // nothing in the project.
    void controlsChangeNothing()
    {
        vOpen();
        const int layer = iDrawShape({{10, 10}, {40, 10}, {40, 40}});
        QVERIFY(layer > 0);
        m_w.vRefresh();
        QVERIFY(m_w.pWindow->btnRenderThis->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderThis, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        const CW_CLIP_ID output = eGetMatteOutputClipID(project());
        QVERIFY(!standin::imgReadClipFrame(project(), output, 0).isNull());
        m_w.vRefresh();
        const unsigned long long position = uiGetUndoHistoryPosition(project());
        const CW_CLIP_ID last = eGetLastClipID(project());
        const QList<int> rendered = lstRendered();

        for (const char* name : {"iedtEdgeWidth", "iedtShrinkExpand", "iedtFilterHole", "dedtColorThresholdInner"}) {
            auto* edit = pChild<QLineEdit>(name);
            QVERIFY2(edit->isEnabled(), name);
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("1"));
            QTest::keyClick(edit, Qt::Key_Return);
        }
        auto* foreground = pChild<QAbstractButton>("rbtnForeground");
        // On the indicator: the button is wider than its label.
        const QPoint indicator(8, foreground->height() / 2);
        QTest::mouseClick(foreground, Qt::LeftButton, {}, indicator);
        QVERIFY(foreground->isChecked());
        auto* automatic = pChild<QAbstractButton>("chkbxColorThresholdAuto");
        QTest::mouseClick(automatic, Qt::LeftButton, {}, indicator);
        QVERIFY(automatic->isChecked());
        QVERIFY(!pChild<QWidget>("dedtColorThresholdInner")->isEnabled());
        for (const char* name : {"btnMatteRenderThis", "btnMatteRenderForwards", "btnAutoUpdate"})
            QTest::mouseClick(pChild<QAbstractButton>(name), Qt::LeftButton);
        m_w.pWindow->actUndoRenderAll->trigger();
        m_w.pWindow->actUndoRenderThis->trigger();
        QVERIFY(m_w.bWaitIdle());

        QCOMPARE(uiGetUndoHistoryPosition(project()), position);
        QCOMPARE(eGetLastClipID(project()), last);
        QCOMPARE(lstRendered(), rendered);
        QVERIFY(!standin::imgReadClipFrame(project(), output, 0).isNull());
        QTest::mouseClick(automatic, Qt::LeftButton, {}, indicator);
        QTest::mouseClick(pChild<QAbstractButton>("rbtnOriginal"), Qt::LeftButton, {}, indicator);
    }

    // The Render menu clicks the window's render buttons while this page is current.
    void renderMenuReachesThePage()
    {
        vOpen();
        const int layer = iDrawShape({{10, 10}, {40, 10}, {40, 40}});
        QVERIFY(layer > 0);
        m_w.vSetLayerRange(layer, 0, 4);
        m_w.vRefresh();
        QVERIFY(m_w.pWindow->actRenderThis->isEnabled());
        m_w.pWindow->actRenderThis->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(lstRendered(), QList<int>({0}), 5000);
        QVERIFY(m_w.bWaitIdle());
        m_w.vRefresh();
        QVERIFY(m_w.pWindow->actRenderForwards->isEnabled());
        m_w.pWindow->actRenderForwards->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(lstRendered(), QList<int>({0, 0, 1, 2, 3, 4}), 10000);
        QVERIFY(m_w.bWaitIdle());
    }

    // Without a layer there is no output clip: the render says so and the viewer stays.
    void noLayerNoRun()
    {
        vOpen();
        m_w.vRefresh();
        standin::testing::vResetFrameSteps();
        testenv::DialogDriver driver;
        QVERIFY(m_w.pWindow->btnRenderThis->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderThis, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(driver.qslMessages().size(), 1, 5000);
        QVERIFY(lstRendered().isEmpty());
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
    }
};

PLINTRA_TEST_MAIN(TstRotoPage)
#include "tst_rotopage.moc"
