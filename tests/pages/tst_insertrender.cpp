// The Insert page's renders in the real main window over a generated clip with a tracked
// plane and a checkerboard insert: the clips a render registers and shows, where the insert
// lands, the frames a run covers and marks, taking renders back, the clip names, the render
// that follows an edit (also one made while a render runs), the 3D depth effect, motion
// blur, luminance effects with their reference clip, filtered images, colour samples and
// alpha, the render matte clip, a setting the render refuses, and a built-in grid inserted
// onto a card to check its track.
#include "pages/DerivedClipNames.h"
#include "InsertPageFixture.h"
#include "TestEnvironment.h"

#include "ProjectFixtures.h"
#include "app/ClipProbe.h"
#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/TestHooks.h"
#include "standin/modules/TestHooks.h"
#include "tamsin.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "velmor/sparse.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTabWidget>
#include <QTimer>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using insertpage::kiFrames;
using standin::imaging::Homography;

std::vector<unsigned int> vecIrRendered(CW_Instance project)
{
    std::vector<unsigned int> frames;
    for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project))
        if (step.strOperation.rfind("bRenderSurface", 0) == 0)
            frames.push_back(step.uiFrame);
    return frames;
}

double dAlphaAt(const QImage& image, double x, double y)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double ax = x - x0;
    const double ay = y - y0;
    const auto at = [&](int px, int py) {
        return px < 0 || py < 0 || px >= image.width() || py >= image.height() ? 0.0
                                                                              : qAlpha(image.pixel(px, py)) / 255.0;
    };
    return (1 - ax) * (1 - ay) * at(x0, y0) + ax * (1 - ay) * at(x0 + 1, y0) + (1 - ax) * ay * at(x0, y0 + 1)
        + ax * ay * at(x0 + 1, y0 + 1);
}

// The quad's corners as the layer's alpha shows them: each edge is the line through the
// points where alpha falls through one half across it, near where the edge is expected;
// each corner is where two edges meet.
std::vector<QPointF> vecMeasuredCorners(const QImage& layer, const std::vector<QPointF>& expected)
{
    struct Line {
        QPointF point;
        QPointF direction;
    };
    std::vector<Line> edges;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF a = expected[i];
        const QPointF b = expected[(i + 1) % 4];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        const QPointF d = (b - a) / length;
        // Outwards for corners clockwise on the screen.
        const QPointF n(d.y(), -d.x());
        std::vector<QPointF> crossings;
        for (double t = 0.15; t <= 0.85; t += 0.05) {
            const QPointF p = a + (b - a) * t;
            double previous = dAlphaAt(layer, p.x() - 4 * n.x(), p.y() - 4 * n.y());
            for (double s = -3.98; s <= 4.0; s += 0.02) {
                const double value = dAlphaAt(layer, p.x() + s * n.x(), p.y() + s * n.y());
                if (previous >= 0.5 && value < 0.5) {
                    const double at = s - 0.02 * (0.5 - value) / (previous - value);
                    crossings.push_back(p + n * at);
                    break;
                }
                previous = value;
            }
        }
        QPointF mean;
        for (const QPointF& c : crossings)
            mean += c;
        mean /= double(std::max<std::size_t>(1, crossings.size()));
        edges.push_back({crossings.size() > 5 ? mean : QPointF(1e9, 1e9), d});
    }
    std::vector<QPointF> corners;
    for (std::size_t i = 0; i < 4; ++i) {
        const Line& e1 = edges[(i + 3) % 4];
        const Line& e2 = edges[i];
        // e1.point + u e1.direction = e2.point + v e2.direction
        const double det = e1.direction.x() * (-e2.direction.y()) + e2.direction.x() * e1.direction.y();
        const QPointF r = e2.point - e1.point;
        const double u = (r.x() * (-e2.direction.y()) + e2.direction.x() * r.y()) / det;
        corners.push_back(e1.point + e1.direction * u);
    }
    return corners;
}

// The picture's colour at a point between pixel centres (at integer coordinates), each
// channel weighed between the four pixels around it.
std::array<double, 3> arrBilinear(const QImage& picture, const QPointF& at)
{
    const int x0 = int(std::floor(at.x()));
    const int y0 = int(std::floor(at.y()));
    const double ax = at.x() - x0;
    const double ay = at.y() - y0;
    std::array<double, 3> colour {};
    const std::pair<QPoint, double> taps[] = {{{x0, y0}, (1 - ax) * (1 - ay)}, {{x0 + 1, y0}, ax * (1 - ay)},
        {{x0, y0 + 1}, (1 - ax) * ay}, {{x0 + 1, y0 + 1}, ax * ay}};
    for (const auto& [pixel, weight] : taps) {
        const QRgb value = picture.pixel(
            std::clamp(pixel.x(), 0, picture.width() - 1), std::clamp(pixel.y(), 0, picture.height() - 1));
        colour[0] += weight * qRed(value);
        colour[1] += weight * qGreen(value);
        colour[2] += weight * qBlue(value);
    }
    return colour;
}

// Whether the point lies farther than the margin outside the polygon.
bool bOutside(const std::vector<QPointF>& polygon, const QPointF& p, double margin)
{
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % polygon.size()];
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        // Outwards of a polygon clockwise on the screen.
        const double side = ((p.x() - a.x()) * d.y() - (p.y() - a.y()) * d.x()) / length;
        if (side > margin)
            return true;
    }
    return false;
}

} // namespace

class TstInsertRender : public QObject {
    Q_OBJECT

private:
    InsertPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    CW_CLIP_ID m_eChecker = 0;
    int m_iPlate = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_InsertParameterSet* pParameters() const { return m_w.pParameters(); }
    QPushButton* pButton(const char* name) const { return m_w.pWindow->findChild<QPushButton*>(QLatin1String(name)); }

    // The tracked layer with the checkerboard chosen as its insert clip in the layer panel.
    void vOpen()
    {
        m_w.iOpenWithTrackedLayer(m_qstrClip);
        m_eChecker = insertpage::eRegisterFileClip(project(), m_dir.filePath(QStringLiteral("checker")),
            QStringLiteral("checker"), kiFrames);
        QVERIFY(m_eChecker != 0);
        QVERIFY(m_w.bChooseInsertClip(m_eChecker));
        m_w.pWindow->sltUpdateGUI(2);
    }

    QString qstrNameOf(const char* kind) const
    {
        return qstrDerivedClipName(QLatin1String(kind), 1, qstrGetClipName(project(), 1));
    }

    std::vector<unsigned int> vecFramesOnDisk(CW_CLIP_ID clip) const
    {
        std::vector<unsigned int> frames;
        for (unsigned int f = 0; f < unsigned(kiFrames); ++f)
            if (!standin::imgReadClipFrame(project(), clip, f).isNull())
                frames.push_back(f);
        return frames;
    }

    std::vector<unsigned int> vecMarked() const
    {
        std::vector<unsigned int> frames;
        for (int f = 0; f < kiFrames; ++f)
            if (m_w.pWindow->sldrFrameNumber->rowMarked(1, f))
                frames.push_back(unsigned(f));
        return frames;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(!insertpage::qstrWriteChecker(m_dir.filePath(QStringLiteral("checker")), QStringLiteral("checker"), kiFrames)
                     .isEmpty());
        QVERIFY(m_w.bMakeInsert());
    }

    void init()
    {
        // A plate of its own for each test: the clips a render makes are files beside it.
        m_qstrClip = testenv::qstrWriteTrackingClip(
            m_dir.filePath(QStringLiteral("plate%1").arg(++m_iPlate)), CW_MOTION_TRANSLATION, kiFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        vOpen();
    }

    void cleanup()
    {
        standin::testing::vSetCallHook("bRenderSurfaceCurrentFrame", {});
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Render This registers the composite and the layer clip under the background's name
    // and shows the composite; the checkerboard's corners land on the plane's within a pixel
    // and every pixel away from the layer's shape is the background's.
    void renderThisMakesTheComposite()
    {
        m_w.vGoTo(3);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID composite = eGetClipID(project(), qstrNameOf("Composite"));
        const CW_CLIP_ID layer = eGetClipID(project(), qstrNameOf("Layer"));
        QVERIFY(composite != 0 && layer != 0);
        QCOMPARE(pParameters()->pOutputClip->valueAt(3.0f), composite);
        QCOMPARE(pParameters()->pLayerClip->valueAt(3.0f), layer);
        QCOMPARE(eGetClipIDToDisplay(project()), composite);
        QCOMPARE(vecIrRendered(project()), std::vector<unsigned int> {3});

        const QImage alone = standin::imgReadClipFrame(project(), layer, 3);
        QVERIFY(alone.hasAlphaChannel());
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const std::vector<QPointF> measured = vecMeasuredCorners(alone, plane);
        for (std::size_t i = 0; i < 4; ++i)
            QVERIFY2(std::hypot(measured[i].x() - plane[i].x(), measured[i].y() - plane[i].y()) < 1.0,
                qPrintable(QString("corner %1 at %2,%3, the plane's at %4,%5")
                               .arg(i)
                               .arg(measured[i].x())
                               .arg(measured[i].y())
                               .arg(plane[i].x())
                               .arg(plane[i].y())));

        const QImage output = standin::imgReadClipFrame(project(), composite, 3).convertToFormat(QImage::Format_RGB32);
        const QImage background = standin::imgReadClipFrame(project(), 1, 3).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(output.size(), background.size());
        const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
        std::vector<QPointF> shape;
        for (const QPointF& corner : plane)
            shape.push_back(centre + (corner - centre) * 1.15);
        int outside = 0;
        for (int y = 0; y < output.height(); ++y)
            for (int x = 0; x < output.width(); ++x)
                if (bOutside(shape, QPointF(x, y), 1.5)) {
                    ++outside;
                    QCOMPARE(output.pixel(x, y), background.pixel(x, y));
                }
        QVERIFY(outside > 10000);
        // The checkerboard shows: its first square is white, the one beside it black.
        const QPointF white = plane[0] + (plane[1] - plane[0]) * (4.0 / 64) + (plane[3] - plane[0]) * (4.0 / 48);
        const QPointF black = plane[0] + (plane[1] - plane[0]) * (12.0 / 64) + (plane[3] - plane[0]) * (4.0 / 48);
        QVERIFY(qGray(output.pixel(white.toPoint())) > 240);
        QVERIFY(qGray(output.pixel(black.toPoint())) < 15);
    }

    // A grid inserted onto a tracked card is how a user checks a track: the built-in clip
    // "Grid16x16", chosen in the layer panel, rendered forwards over a shot numbered from
    // 1001 on a card that drifts in perspective, a little smaller than the grid. Its one frame serves
    // every frame of the run, as a still's does. In each frame's file the grid's own pixels
    // (its file in the sources) sit where the surface's homography carries them, lines and
    // cells, and no pixel outside the surface differs from the shot's.
    void builtInGridLandsOnTheTrackedCard()
    {
        constexpr int kiCardFrames = 4;
        // The generated card's texture, 4.2 times its size, tilted away on the right.
        const auto cardMotion = [](int k) {
            return Homography::translation(130.0 + 6.0 * k, 110.0 - 3.0 * k)
                * Homography({1, 0, 0, 0, 1, 0, 0.0003 + 0.00002 * k, -0.0002, 1}) * Homography::scaling(4.2, 4.2);
        };
        const auto card = [&cardMotion](int k) { return trackclip::vecCorners(cardMotion(k)); };
        const QString first = trackclip::qstrWriteClipOfSize(
            m_dir.filePath(QStringLiteral("card")), 720, 576, kiCardFrames, cardMotion);
        QVERIFY(first.endsWith(QLatin1String(".1001.png")));
        m_w.pOpenShot(first, QStringLiteral("card"), m_dir.path());
        // As the program does for every project it makes or opens.
        vRegisterResourceClips(project());
        m_w.iKeyLayerOnPlane(card, kiCardFrames);
        const CW_CLIP_ID grid = eGetClipID(project(), QStringLiteral("Grid16x16"));
        QVERIFY(grid != 0);
        QVERIFY(m_w.bChooseInsertClip(grid));
        m_w.vGoTo(0);
        testenv::DialogDriver driver;
        QVERIFY(m_w.bRun(pButton("btnRenderForwards")));
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join(QLatin1Char('|'))));
        QCOMPARE(vecIrRendered(project()), (std::vector<unsigned int> {0, 1, 2, 3}));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QVERIFY(output != 0);

        const QImage picture(QStringLiteral(PLINTRA_TESTS_DIR "/../src/resources/Resources/Grid16x16.png"));
        QCOMPARE(picture.size(), QSize(512, 512));
        // The outer corners of the grid's corner pixels go to the surface's corners.
        const QPolygonF gridCorners({{-0.5, -0.5}, {511.5, -0.5}, {511.5, 511.5}, {-0.5, 511.5}});
        for (int k = 0; k < kiCardFrames; ++k) {
            const QString path = standin::qstrClipFramePath(project(), output, unsigned(k));
            const QImage composite = QImage(path).convertToFormat(QImage::Format_RGB32);
            const QImage shot = QImage(standin::qstrClipFramePath(project(), 1, unsigned(k)));
            QVERIFY2(!composite.isNull(), qPrintable(path));
            QCOMPARE(composite.size(), QSize(720, 576));
            const std::vector<QPointF> surface = card(k);
            QTransform onCard;
            QVERIFY(QTransform::quadToQuad(
                gridCorners, QPolygonF({surface[0], surface[1], surface[2], surface[3]}), onCard));
            const QTransform fromCard = onCard.inverted();
            int outside = 0;
            int inside = 0;
            int onLines = 0;
            double worst = 0.0;
            for (int y = 0; y < composite.height(); ++y)
                for (int x = 0; x < composite.width(); ++x) {
                    const QPointF at(x, y);
                    if (bOutside(surface, at, 1.5)) {
                        ++outside;
                        QCOMPARE(composite.pixel(x, y), shot.pixel(x, y));
                        continue;
                    }
                    // Clear of the surface's edge, where the insert's alpha falls off.
                    if (bOutside(surface, at, -1.5))
                        continue;
                    ++inside;
                    const std::array<double, 3> expected = arrBilinear(picture, fromCard.map(at));
                    const QRgb got = composite.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(got) - expected[0]), std::abs(qGreen(got) - expected[1]),
                        std::abs(qBlue(got) - expected[2])});
                    // The grid's white lines stand out of its dark cells.
                    if (expected[0] > 120)
                        ++onLines;
                }
            // No more than the rounding to the file's 8 bits.
            QVERIFY2(
                worst <= 0.51, qPrintable(QStringLiteral("frame %1 differs from the grid by %2").arg(k).arg(worst)));
            QVERIFY(outside > 200000);
            QVERIFY(inside > 100000);
            QVERIFY2(onLines > 5000, qPrintable(QString::number(onLines)));
        }
    }

    void regionOfInterestCountsRowsUpwards_data()
    {
        QTest::addColumn<double>("bottom");
        QTest::addColumn<double>("top");
        QTest::addColumn<int>("firstSquareRow");
        QTest::addColumn<int>("squareRows");
        // Rows of squares counted down from the insert's top edge.
        QTest::newRow("lower half") << 0.0 << 0.5 << 3 << 3;
        QTest::newRow("upper half") << 0.5 << 1.0 << 0 << 3;
        QTest::newRow("lowest third") << 0.0 << 1.0 / 3 << 4 << 2;
    }

    // The region's bottom and top are shares of the insert's height counted upwards from its
    // bottom row: the rows of checkerboard squares in it are stretched over the plane, each
    // square's centre showing that square's colour.
    void regionOfInterestCountsRowsUpwards()
    {
        QFETCH(double, bottom);
        QFETCH(double, top);
        QFETCH(int, firstSquareRow);
        QFETCH(int, squareRows);
        CW_InsertParameterSet* p = pParameters();
        p->pRoiBottom->setStaticValue(float(bottom));
        p->pRoiTop->setStaticValue(float(top));
        m_w.vGoTo(3);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID composite = eGetClipID(project(), qstrNameOf("Composite"));
        QVERIFY(composite != 0);
        const QImage output = standin::imgReadClipFrame(project(), composite, 3).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!output.isNull());
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const int square = insertpage::kiSquare;
        const QRectF region(0, 0, insertpage::kiCheckerWidth, squareRows * square);
        QTransform onPlane;
        const QPolygonF corners({region.topLeft(), region.topRight(), region.bottomRight(), region.bottomLeft()});
        QVERIFY(QTransform::quadToQuad(corners, QPolygonF({plane[0], plane[1], plane[2], plane[3]}), onPlane));
        for (int row = 0; row < squareRows; ++row)
            for (int column = 0; column < 8; ++column) {
                const QPointF centre = onPlane.map(QPointF((column + 0.5) * square, (row + 0.5) * square));
                const int grey = qGray(output.pixel(centre.toPoint()));
                const bool white = (column + row + firstSquareRow) % 2 == 0;
                QVERIFY2(white ? grey > 200 : grey < 55,
                    qPrintable(QStringLiteral("square %1 of row %2 reads %3").arg(column).arg(row).arg(grey)));
            }
    }

    void runsCoverTheirFrames_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("layerIn");
        QTest::addColumn<int>("layerOut");
        QTest::addColumn<int>("sliderIn");
        QTest::addColumn<int>("sliderOut");
        QTest::addColumn<QList<int>>("rendered");
        QTest::addColumn<int>("endFrame");
        QTest::newRow("forwards to the layer's end")
            << "btnRenderForwards" << 5 << -1 << 8 << 0 << 11 << QList<int> {5, 6, 7, 8} << 8;
        QTest::newRow("forwards to the out point")
            << "btnRenderForwards" << 5 << -1 << -1 << 0 << 7 << QList<int> {5, 6, 7} << 7;
        QTest::newRow("an out point behind does not shorten it")
            << "btnRenderForwards" << 8 << -1 << 10 << 0 << 3 << QList<int> {8, 9, 10} << 10;
        QTest::newRow("forwards on the layer's last frame renders that frame")
            << "btnRenderForwards" << 8 << -1 << 8 << 0 << 11 << QList<int> {8} << 8;
        QTest::newRow("forwards two frames past the layer's end starts nothing")
            << "btnRenderForwards" << 10 << -1 << 8 << 0 << 11 << QList<int> {} << 10;
        QTest::newRow("backwards to the layer's start")
            << "btnRenderBackwards" << 6 << 3 << -1 << 0 << 11 << QList<int> {6, 5, 4, 3} << 3;
        QTest::newRow("backwards to the in point")
            << "btnRenderBackwards" << 6 << -1 << -1 << 4 << 11 << QList<int> {6, 5, 4} << 4;
        QTest::newRow("backwards before the layer's start starts nothing")
            << "btnRenderBackwards" << 1 << 3 << -1 << 0 << 11 << QList<int> {} << 1;
    }

    // The frames a run renders, the frame it leaves current, the frames its output clip has
    // on disk and the marks row 1 of the frame slider shows.
    void runsCoverTheirFrames()
    {
        QFETCH(QString, button);
        QFETCH(int, frame);
        QFETCH(int, layerIn);
        QFETCH(int, layerOut);
        QFETCH(int, sliderIn);
        QFETCH(int, sliderOut);
        QFETCH(QList<int>, rendered);
        QFETCH(int, endFrame);
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_w.iLayer);
        // As the layer panel writes them (a key at the current frame when autokey is on).
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project(), 1);
        bSetParameterValueNow<int>(pGetLayerInPoint(layer), layerIn < 0 ? 0 : layerIn, project(), nullptr);
        bSetParameterValueNow<int>(pGetLayerOutPoint(layer), layerOut < 0 ? int(base->uiCount) - 1 : layerOut,
            project(), nullptr);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(sliderIn, sliderOut);
        m_w.vGoTo(frame);
        m_w.pWindow->sltUpdateGUI(2);
        QPushButton* run = pButton(qPrintable(button));
        QVERIFY(run->isEnabled());
        QTest::mouseClick(run, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
        // Frames made ahead past where the run stopped are never taken: its end gives their
        // frame memory back.
        QTRY_COMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        std::vector<unsigned int> expected(rendered.begin(), rendered.end());
        QCOMPARE(vecIrRendered(project()), expected);
        QCOMPARE(int(uiGetFrameNumber(project())), endFrame);
        std::sort(expected.begin(), expected.end());
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        if (expected.empty())
            return;
        QCOMPARE(vecFramesOnDisk(output), expected);
        QCOMPARE(vecMarked(), expected);
        // The same run again, back to back, renders the same frames over the first ones.
        m_w.vGoTo(frame);
        QVERIFY(m_w.bRun(run));
        QCOMPARE(vecFramesOnDisk(output), expected);
    }

    // A run makes the next frame while it writes one; when that frame's background file
    // changes meanwhile, the frame is rendered over the new file, not over what was made ahead.
    void backgroundChangedDuringARunIsRenderedAsItIsNow()
    {
        m_w.vGoTo(2);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QVERIFY(bMakeFrameCurrent(project(), 3));
        QVERIFY(bRenderSurfaceNextFrame(project()));
        // Long enough for the read of frame 5 to be done, so that it is the old file's.
        QTest::qWait(300);
        const QString plate = standin::qstrClipFramePath(project(), 1, 5);
        QImage red(QImageReader(plate).size(), QImage::Format_RGB32);
        red.fill(qRgb(250, 10, 10));
        QVERIFY(red.save(plate));
        QVERIFY(bMakeFrameCurrent(project(), 4));
        QVERIFY(bRenderSurfaceNextFrame(project()));
        const QImage composite = standin::imgReadClipFrame(project(), output, 5);
        QVERIFY(!composite.isNull());
        QCOMPARE(composite.pixel(0, 0), qRgb(250, 10, 10));
        QCOMPARE(composite.pixel(composite.width() - 1, composite.height() - 1), qRgb(250, 10, 10));
    }

    // A run's first step after the current frame makes its own frame and starts the next
    // ones while it writes it (their room sized by its frame), not a step later.
    void runsFirstStepStartsTheNextFrames()
    {
        m_w.vGoTo(1);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QVERIFY(bRenderSurfaceNextFrame(project()));
        const std::size_t held = standin::testing::uiGetRenderAheadBytes();
        QVERIFY(bCleanupTemporaryTolvaneBuffers(project()));
        QVERIFY2(held > 0, "nothing made ahead after the run's first step");
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
    }

    // Every effect at once: the 3D depth effect, motion blur over a shutter of a few samples,
    // luminance effects against a reference clip with their clips, and the render matte clip.
    // Returns the reference clip.
    CW_CLIP_ID eEveryEffect()
    {
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_w.iLayer);
        pGetLayerShutterAngle(layer)->setStaticValue(180.0f);
        pGetLayerShutterPhase(layer)->setStaticValue(-0.5f);
        pGetLayerMotionBlurSamples(layer)->setStaticValue(4.0f);
        CW_InsertParameterSet* p = pParameters();
        p->pMotionBlur->setStaticValue(true);
        p->pApply3DSurfaceDepthEffect->setStaticValue(true);
        p->pCornerDepth->setStaticValue(1.0f);
        p->pCornerAxisZ->setStaticValue(30.0f);
        p->pCornerTiltXY->setStaticValue(-20.0f);
        const CW_CLIP_ID reference = eGreyClip(QStringLiteral("reference"), 96);
        p->pLuminanceEffects->setStaticValue(true);
        p->pGenerateLuminanceClips->setStaticValue(true);
        p->pLuminanceReferenceClip->setStaticValue(reference);
        p->pGenerateRenderMatteClip->setStaticValue(true);
        return reference;
    }

    // The clips a render writes into, as they stand.
    std::vector<CW_CLIP_ID> vecWrittenClips() const
    {
        CW_InsertParameterSet* p = pParameters();
        std::vector<CW_CLIP_ID> clips;
        for (CW_CLIP_ID clip :
            {p->pOutputClip->valueAt(0.0f), p->pLayerClip->valueAt(0.0f), p->pLuminanceClip->valueAt(0.0f),
                p->pShadowClip->valueAt(0.0f), p->pHighlightClip->valueAt(0.0f), p->pRenderMatteClip->valueAt(0.0f)})
            if (clip != 0)
                clips.push_back(clip);
        return clips;
    }

    // Render Forwards from the frame: every written clip's frames from there, frame by frame,
    // each file removed once read (none when the run did not start).
    std::vector<QImage> vecRenderForwards(int from)
    {
        std::vector<QImage> frames;
        m_w.vGoTo(from);
        if (!m_w.bRun(pButton("btnRenderForwards")))
            return frames;
        for (int f = from; f < kiFrames; ++f)
            for (CW_CLIP_ID clip : vecWrittenClips()) {
                const QString path = standin::qstrClipFramePath(project(), clip, unsigned(f));
                frames.push_back(QImage(path));
                QFile::remove(path);
            }
        return frames;
    }

    void workAheadWritesTheSameFrames_data()
    {
        QTest::addColumn<bool>("effects");
        QTest::newRow("the plain insert") << false;
        QTest::newRow("every effect") << true;
    }

    // A run makes its next frame while it writes this one: Render Forwards writes the same
    // files, every clip frame by frame, as a run that does not.
    void workAheadWritesTheSameFrames()
    {
        QFETCH(bool, effects);
        if (effects)
            QVERIFY(eEveryEffect() != 0);
        const auto ahead = qScopeGuard([] { standin::testing::vSetWorkAhead(true); });
        standin::testing::vSetWorkAhead(false);
        const std::vector<QImage> plain = vecRenderForwards(0);
        standin::testing::vSetWorkAhead(true);
        const std::vector<QImage> made = vecRenderForwards(0);
        const std::size_t clips = vecWrittenClips().size();
        // The luminance map and the render matte are among them.
        QCOMPARE(pParameters()->pLuminanceClip->valueAt(0.0f) != 0, effects);
        QCOMPARE(pParameters()->pRenderMatteClip->valueAt(0.0f) != 0, effects);
        QCOMPARE(plain.size(), clips * kiFrames);
        QCOMPARE(made.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            QVERIFY2(!plain[i].isNull(), qPrintable(QStringLiteral("frame %1, clip %2").arg(i / clips).arg(i % clips)));
            QVERIFY2(
                made[i] == plain[i], qPrintable(QStringLiteral("frame %1, clip %2").arg(i / clips).arg(i % clips)));
        }
    }

    void framesOnBytesMatchTheFloatFrames_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("the plain insert") << "plain";
        QTest::newRow("an alpha insert clip, inverted") << "alpha clip";
        QTest::newRow("soft edges within a region of interest") << "edges";
        QTest::newRow("gain and opacity") << "gain";
        QTest::newRow("focus blur and edge enhancement") << "blur";
        QTest::newRow("antialiasing and an eroded alpha") << "antialias";
        QTest::newRow("the depth effect") << "depth";
        QTest::newRow("the layer's matte clip, a ramp") << "matte clip";
        QTest::newRow("partly beyond the frame, with the render matte") << "beyond";
        QTest::newRow("wholly beyond the frame") << "gone";
    }

    // Frames whose insert is all that changes are made on their bytes, converting only where
    // the insert reaches: every clip's files are those the whole frame in floats gives.
    void framesOnBytesMatchTheFloatFrames()
    {
        QFETCH(QString, setting);
        CW_InsertParameterSet* p = pParameters();
        if (setting == QLatin1String("alpha clip")) {
            p->pAlphaInsertClip->setStaticValue(eGreyClip(QStringLiteral("alpha"), 96));
            p->pInvertAlphaOfLayer->setStaticValue(true);
        } else if (setting == QLatin1String("edges")) {
            p->pRoiLeft->setStaticValue(0.1f);
            p->pRoiTop->setStaticValue(0.8f);
            p->pEdgeWidthLeft->setStaticValue(0.2f);
            p->pEdgeWidthBottom->setStaticValue(0.3f);
        } else if (setting == QLatin1String("gain")) {
            p->pIntensityAll->setStaticValue(0.7f);
            p->pIntensityAlpha->setStaticValue(0.55f);
        } else if (setting == QLatin1String("blur")) {
            p->pFocusBlur->setStaticValue(true);
            p->pFocusBlurAmount->setStaticValue(3.0f);
            p->pEdgeEnhancement->setStaticValue(true);
            p->pEdgeEnhancementAmount->setStaticValue(0.8f);
        } else if (setting == QLatin1String("antialias")) {
            p->pAntialiasing->setStaticValue(true);
            p->pAntialiasingAmount->setStaticValue(2.0f);
            p->pErodeAlpha->setStaticValue(2.0f);
        } else if (setting == QLatin1String("depth")) {
            p->pApply3DSurfaceDepthEffect->setStaticValue(true);
            p->pCornerDepth->setStaticValue(1.0f);
            p->pCornerTiltXY->setStaticValue(-25.0f);
        } else if (setting == QLatin1String("matte clip")) {
            p->pUseGarbageMatteOfLayer->setStaticValue(true);
            setMatteClipIDForCurrentLayer(project(), eGreyClip(QStringLiteral("ramp"), 255, true), nullptr);
        } else if (setting == QLatin1String("beyond")) {
            p->pOffsetTranslationX->setStaticValue(-1.2);
            p->pGenerateRenderMatteClip->setStaticValue(true);
        } else if (setting == QLatin1String("gone")) {
            p->pOffsetTranslationY->setStaticValue(-9.0);
        }
        const auto bytes = qScopeGuard([] { standin::testing::vSetInsertBytesOutsideReach(true); });
        standin::testing::vSetInsertBytesOutsideReach(false);
        const std::vector<QImage> floats = vecRenderForwards(3);
        standin::testing::vSetInsertBytesOutsideReach(true);
        const std::vector<QImage> made = vecRenderForwards(3);
        const std::size_t clips = vecWrittenClips().size();
        QCOMPARE(clips, std::size_t(setting == QLatin1String("beyond") ? 3 : 2));
        QCOMPARE(floats.size(), clips * (kiFrames - 3));
        QCOMPARE(made.size(), floats.size());
        for (std::size_t i = 0; i < floats.size(); ++i) {
            const QString where = QStringLiteral("frame %1, clip %2").arg(3 + i / clips).arg(i % clips);
            QVERIFY2(!floats[i].isNull(), qPrintable(where));
            QVERIFY2(made[i] == floats[i], qPrintable(where));
        }
    }

    void workAheadFollowsChangesBetweenSteps_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("the insert's gain") << "gain";
        QTest::newRow("the depth effect's tilt") << "tilt";
        QTest::newRow("the layer's shutter") << "shutter";
        QTest::newRow("the luminance's shadow gain") << "shadow";
        QTest::newRow("the layer's surface") << "surface";
        QTest::newRow("the insert clip's file") << "insert";
        QTest::newRow("the luminance reference's file") << "reference";
        QTest::newRow("the luminance's alpha") << "alpha";
        QTest::newRow("the filtered images' window") << "filtered window";
        QTest::newRow("the filtered images' median") << "filtered median";
        QTest::newRow("the reference frames") << "filtered references";
        QTest::newRow("a filtered frame's file") << "filtered file";
        QTest::newRow("the colour samples") << "filtered samples";
        QTest::newRow("the quadratic model") << "filtered quadratic";
    }

    // What changes between two steps of a run reaches the frame made ahead of the second: it
    // is the frame a render without work ahead writes, in every clip.
    void workAheadFollowsChangesBetweenSteps()
    {
        QFETCH(QString, change);
        const CW_CLIP_ID reference = eEveryEffect();
        QVERIFY(reference != 0);
        CW_InsertParameterSet* p = pParameters();
        if (change.startsWith(QLatin1String("filtered"))) {
            // Shadows from the plate's filtered images, whose texture moves.
            p->pLuminanceReferenceClip->setStaticValue(0u);
            p->pShadowsFromFilteredImages->setStaticValue(true);
            p->pBuildEveryFilteredFrame->setStaticValue(true);
            p->pFilterReferenceFrames->setValueAt(true, 1.0f);
            p->pFilterReferenceFrames->setValueAt(true, 10.0f);
            if (change.endsWith(QLatin1String("samples")) || change.endsWith(QLatin1String("quadratic"))) {
                p->pShadowsFromSamples->setStaticValue(true);
                vAddColourSampleGroup(project(), 30.0f, 30.0f);
                vAddColourSample(project(), 120.0f, 90.0f);
                vAddColourSample(project(), 200.0f, 150.0f);
                vAddColourSample(project(), 60.0f, 140.0f);
            }
        }
        // The checkerboard's files serve every test.
        std::function<void()> restore;
        const auto restored = qScopeGuard([&] {
            standin::testing::vSetWorkAhead(true);
            if (restore)
                restore();
        });
        m_w.vGoTo(2);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const std::vector<CW_CLIP_ID> clips = vecWrittenClips();
        QVERIFY(pParameters()->pLuminanceClip->valueAt(0.0f) != 0);
        QVERIFY(pParameters()->pRenderMatteClip->valueAt(0.0f) != 0);
        QVERIFY(bMakeFrameCurrent(project(), 3));
        QVERIFY(bRenderSurfaceNextFrame(project()));
        QVERIFY(bMakeFrameCurrent(project(), 4));
        // Long enough for the work ahead to have read the files as they were.
        QTest::qWait(300);
        const auto rewrite = [](const QString& path, QRgb colour) {
            QImage image(QImageReader(path).size(), QImage::Format_RGB32);
            image.fill(colour);
            return image.save(path);
        };
        if (change == QLatin1String("gain")) {
            p->pIntensityAll->setStaticValue(0.5f);
        } else if (change == QLatin1String("tilt")) {
            p->pCornerTiltXY->setStaticValue(35.0f);
        } else if (change == QLatin1String("shutter")) {
            pGetLayerShutterAngle(pGetLayerParameters(project(), m_w.iLayer))->setStaticValue(360.0f);
        } else if (change == QLatin1String("shadow")) {
            p->pShadowIntensityAll->setStaticValue(0.25f);
        } else if (change == QLatin1String("surface")) {
            standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_w.iLayer);
            for (QPointF& corner : geometry.mapSurfaceKeys[5u])
                corner += QPointF(4.0, -3.0);
            standin::testing::vSetLayerGeometry(project(), m_w.iLayer, geometry);
        } else if (change == QLatin1String("insert")) {
            const QString insert = standin::qstrClipFramePath(project(), m_eChecker, 5);
            QFile file(insert);
            QVERIFY(file.open(QIODevice::ReadOnly));
            restore = [insert, kept = file.readAll()] {
                QFile back(insert);
                if (back.open(QIODevice::WriteOnly))
                    back.write(kept);
            };
            QVERIFY(rewrite(insert, qRgb(10, 10, 250)));
        } else if (change == QLatin1String("reference")) {
            QVERIFY(rewrite(standin::qstrClipFramePath(project(), reference, 5), qRgb(200, 200, 200)));
        } else if (change == QLatin1String("alpha")) {
            p->pScaleLuminanceAlpha->setStaticValue(0.5f);
        } else if (change == QLatin1String("filtered window")) {
            p->pFilterWindowSizeFwd->setStaticValue(1u);
        } else if (change == QLatin1String("filtered median")) {
            p->pMedianFilterSizeFilterFrame->setStaticValue(9u);
        } else if (change == QLatin1String("filtered references")) {
            p->pBuildEveryFilteredFrame->setStaticValue(false);
        } else if (change == QLatin1String("filtered file")) {
            // A frame of the plate in frame 1006's window only.
            QVERIFY(rewrite(standin::qstrClipFramePath(project(), 1, 10), qRgb(250, 250, 250)));
        } else if (change == QLatin1String("filtered samples")) {
            vAddColourSample(project(), 180.0f, 40.0f);
        } else if (change == QLatin1String("filtered quadratic")) {
            p->pQuadraticLuminanceModel->setStaticValue(true);
        }
        QVERIFY(bRenderSurfaceNextFrame(project()));
        std::vector<QImage> made;
        for (CW_CLIP_ID clip : clips)
            made.push_back(standin::imgReadClipFrame(project(), clip, 5));
        standin::testing::vSetWorkAhead(false);
        QVERIFY(bMakeFrameCurrent(project(), 5));
        QVERIFY(bRenderSurfaceCurrentFrame(project()));
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const QImage expected = standin::imgReadClipFrame(project(), clips[i], 5);
            QVERIFY(!expected.isNull());
            QVERIFY2(made[i] == expected, qPrintable(qstrGetClipName(project(), clips[i])));
        }
    }

    // Undo Render This takes back the current frame only; Undo All every frame of the
    // layer, also beyond the slider's in and out points; the marks follow.
    void undoTakesRendersBack()
    {
        m_w.vGoTo(2);
        QVERIFY(m_w.bRun(pButton("btnRenderForwards")));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        const CW_CLIP_ID layer = pParameters()->pLayerClip->valueAt(0.0f);
        QCOMPARE(vecFramesOnDisk(output).size(), std::size_t(kiFrames - 2));
        m_w.vGoTo(4);
        m_w.pWindow->sltUpdateGUI(2);
        QVERIFY(m_w.pWindow->actUndoRenderThis->isEnabled());
        m_w.pWindow->actUndoRenderThis->trigger();
        std::vector<unsigned int> left {2, 3, 5, 6, 7, 8, 9, 10, 11};
        QCOMPARE(vecFramesOnDisk(output), left);
        QCOMPARE(vecFramesOnDisk(layer), left);
        QCOMPARE(vecMarked(), left);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(5, 7);
        m_w.pWindow->actUndoRenderAll->trigger();
        QVERIFY(vecFramesOnDisk(output).empty());
        QVERIFY(vecFramesOnDisk(layer).empty());
        QVERIFY(vecMarked().empty());
        // The source clips keep every file.
        QCOMPARE(vecFramesOnDisk(1).size(), std::size_t(kiFrames));
    }

    // A value typed into the surface's depth or an intensity takes the current frame's render
    // back; the other edits leave it.
    void editsThatTakeTheRenderBack_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("takenBack");
        QTest::newRow("corner depth") << "dedtCornerDepth"
                                      << "0.5" << true;
        QTest::newRow("corner tilt") << "dedtCornerTiltXY"
                                     << "12" << true;
        QTest::newRow("intensity") << "dedtIntensityAll"
                                   << "0.5" << true;
        QTest::newRow("opacity") << "dedtIntensityAlpha"
                                 << "0.5" << true;
        QTest::newRow("focus blur") << "dedtFocusBlur"
                                    << "2" << false;
        QTest::newRow("offset") << "dedtOffsetTranslationX"
                                << "1.5" << false;
    }

    void editsThatTakeTheRenderBack()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(bool, takenBack);
        testenv::ModalAnswerer answerer;
        m_w.vGoTo(3);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QCOMPARE(vecFramesOnDisk(output), std::vector<unsigned int> {3});
        // The engine refuses to render these; their edits are open all the same.
        pParameters()->pApply3DSurfaceDepthEffect->setStaticValue(true);
        pParameters()->pFocusBlur->setStaticValue(true);
        m_w.pWindow->sltUpdateGUI(2);
        auto* field = m_w.pInsert->findChild<QLineEdit*>(edit);
        QVERIFY(field->isVisible() && field->isEnabled());
        insertpage::vTypeInto(field, typed);
        QCOMPARE(vecFramesOnDisk(output).empty(), takenBack);
        QVERIFY(answerer.boxes().isEmpty());
    }

    void clipNames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << "Composite" << 1 << "plate" << "Composite_plate";
        QTest::newRow("second") << "Composite" << 2 << "plate" << "Composite2_plate";
        QTest::newRow("ends in a digit") << "Composite" << 1 << "shot01" << "Composite_shot01_";
        QTest::newRow("third layer clip") << "Layer" << 3 << "A1" << "Layer3_A1_";
    }

    void clipNames()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(QString, background);
        QFETCH(QString, name);
        QCOMPARE(qstrDerivedClipName(kind, number, background), name);
    }

    void nameTakenBy_data()
    {
        QTest::addColumn<bool>("unrelated");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << false << "Composite_shot1_";
        QTest::newRow("taken by a clip of another base clip") << true << "Composite2_shot1_";
    }

    // A background named "shot1" gives Composite_shot1_, or Composite2_shot1_ when an
    // unrelated clip has that name.
    void nameTakenBy()
    {
        QFETCH(bool, unrelated);
        QFETCH(QString, expected);
        vSetClipName(project(), 1, QStringLiteral("shot1"));
        CW_CLIP_ID other = 0;
        if (unrelated) {
            QVERIFY(!insertpage::qstrWriteChecker(m_dir.filePath(QStringLiteral("other")), QStringLiteral("other"), 2)
                         .isEmpty());
            other = insertpage::eRegisterFileClip(
                project(), m_dir.filePath(QStringLiteral("other")), QStringLiteral("other"), 2);
            vSetClipName(project(), other, QStringLiteral("Composite_shot1_"));
        }
        m_w.vGoTo(1);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(1.0f);
        QVERIFY(output != 0 && output != other);
        QCOMPARE(qstrGetClipName(project(), output), expected);
        QCOMPARE(eGetBaseClipID(project(), output), CW_CLIP_ID(1));
        // A removed output is registered again by the next render, under the first free name.
        standin::testing::vUnregisterClip(project(), output);
        m_w.pWindow->sltUpdateGUI(2);
        QCOMPARE(pParameters()->pOutputClip->valueAt(1.0f), 0u);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QCOMPARE(qstrGetClipName(project(), pParameters()->pOutputClip->valueAt(1.0f)), expected);
    }

    void hubFollowsTheOption_data()
    {
        QTest::addColumn<bool>("renderOnChange");
        QTest::newRow("render on parameter change") << true;
        QTest::newRow("no render on parameter change") << false;
    }

    // A setter renders the current frame only when the viewer's option says so; the render
    // buttons render either way.
    void hubFollowsTheOption()
    {
        QFETCH(bool, renderOnChange);
        m_w.vGoTo(2);
        pGetViewOptionsManager()->setRenderOnParameterChange(renderOnChange);
        m_w.pWindow->sltUpdateGUI(2);
        auto* tabs = m_w.pInsert->findChild<QTabWidget*>(QStringLiteral("tabControls"));
        tabs->setCurrentIndex(1);
        auto* blur = m_w.pInsert->findChild<QCheckBox*>(QStringLiteral("chkbxFocusBlur"));
        QVERIFY(blur->isEnabled() && blur->isVisible());
        const std::size_t steps = standin::testing::vecGetUndoSteps(project()).size();
        QTest::mouseClick(blur, Qt::LeftButton, {}, QPoint(8, blur->height() / 2));
        QVERIFY(m_w.bWaitIdle());
        QVERIFY(pParameters()->pFocusBlur->valueAt(2.0f));
        QCOMPARE(standin::testing::vecGetUndoSteps(project()).size(), steps + 1);
        QCOMPARE(vecIrRendered(project()), renderOnChange ? std::vector<unsigned int> {2} : std::vector<unsigned int> {});
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QCOMPARE(vecIrRendered(project()).size(), renderOnChange ? std::size_t(2) : std::size_t(1));
    }

    // An edit made while the hub's render runs is rendered once that render ends: the
    // frame left in the output is the edited one.
    void editDuringARenderIsRenderedAfterIt()
    {
        m_w.vGoTo(4);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(4.0f);
        const QImage sharp = standin::imgReadClipFrame(project(), output, 4);
        QSemaphore reached;
        QSemaphore go;
        standin::testing::vSetCallHook("bRenderSurfaceCurrentFrame", [&](unsigned int) {
            reached.release();
            go.tryAcquire(1, 30000);
        });
        const unsigned int before = standin::testing::uiGetCallCount("bRenderSurfaceCurrentFrame");
        m_w.pInsert->sltReRenderCurrentFrame();
        QTRY_VERIFY_WITH_TIMEOUT(reached.available() == 1, 30000);
        // The edit while the render is held: focus blur on, which the held render has not seen.
        pParameters()->pFocusBlurAmount->setStaticValue(6.0f);
        auto* blur = m_w.pInsert->findChild<QCheckBox*>(QStringLiteral("chkbxFocusBlur"));
        blur->setChecked(true);
        m_w.pInsert->chkbxFocusBlur_clicked();
        standin::testing::vSetCallHook("bRenderSurfaceCurrentFrame", {});
        go.release();
        QTRY_COMPARE_WITH_TIMEOUT(standin::testing::uiGetCallCount("bRenderSurfaceCurrentFrame"), before + 2, 30000);
        QVERIFY(m_w.bWaitIdle());
        const QImage edited = standin::imgReadClipFrame(project(), output, 4);
        QVERIFY(edited != sharp);
        QVERIFY(bRenderSurfaceCurrentFrame(project()));
        QCOMPARE(standin::imgReadClipFrame(project(), output, 4), edited);
    }

    void layerShapesCutTheInsert_data()
    {
        QTest::addColumn<bool>("subtracting");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<bool>("centreCut");
        QTest::addColumn<bool>("cornerCut");
        QTest::newRow("the layer's own shape") << false << false << false << false;
        QTest::newRow("a subtracting layer in front") << true << false << true << false;
        QTest::newRow("the layer's matte inverted") << false << true << true << true;
    }

    // A layer in front whose blend mode is "Subtract" cuts its shape out of the insert; the
    // layer's inverted matte takes the insert away inside its shape.
    void layerShapesCutTheInsert()
    {
        QFETCH(bool, subtracting);
        QFETCH(bool, inverted);
        QFETCH(bool, centreCut);
        QFETCH(bool, cornerCut);
        m_w.vGoTo(3);
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
        if (subtracting) {
            std::vector<QPointF> small;
            for (const QPointF& corner : plane)
                small.push_back(centre + (corner - centre) * 0.3);
            const int front = testenv::iDrawTrackingLayer(project(), small);
            QVERIFY(front != 0 && front != m_w.iLayer);
            bSetParameterValueNow<int>(pGetLayerBlendMode(pGetLayerParameters(project(), front)), 1, project(), nullptr);
            QVERIFY(bSetCurrentSelection(project(), m_w.iLayer, false));
            m_w.pWindow->sltUpdateGUI(2);
        }
        if (inverted)
            bSetParameterValueNow<bool>(
                pGetLayerInvertMatte(pGetLayerParameters(project(), m_w.iLayer)), true, project(), nullptr);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const QImage output
            = standin::imgReadClipFrame(project(), pParameters()->pOutputClip->valueAt(3.0f), 3).convertToFormat(QImage::Format_RGB32);
        const QImage background = standin::imgReadClipFrame(project(), 1, 3).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!output.isNull());
        // Within the small shape: a black square of the checkerboard; near the plane's first
        // corner, outside the small shape: a white one.
        const auto onPlane = [&](double u, double v) {
            return (plane[0] + (plane[1] - plane[0]) * u + (plane[3] - plane[0]) * v).toPoint();
        };
        const QPoint inside = onPlane(28.0 / 64, 20.0 / 48);
        const QPoint corner = onPlane(4.0 / 64, 4.0 / 48);
        const auto isBackground = [&](QPoint at) {
            return std::abs(qGray(output.pixel(at)) - qGray(background.pixel(at))) <= 2;
        };
        QCOMPARE(isBackground(inside), centreCut);
        if (!centreCut)
            QVERIFY(qGray(output.pixel(inside)) < 15);
        QCOMPARE(isBackground(corner), cornerCut);
        if (!cornerCut)
            QVERIFY(qGray(output.pixel(corner)) > 240);
    }

    void clipMasksBoundTheInsert_data()
    {
        QTest::addColumn<bool>("backgroundMasked");
        QTest::newRow("the background's left half masked off") << true;
        QTest::newRow("the insert's upper left corner masked off") << false;
    }

    // The background clip's mask: nothing is written in its masked border, where the insert
    // would otherwise cover half the plane. The insert clip's mask: its masked border (the
    // checkerboard's first squares) is not carried onto the plane, the rest is.
    void clipMasksBoundTheInsert()
    {
        QFETCH(bool, backgroundMasked);
        m_w.vGoTo(3);
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
        const int left = int(centre.x());
        const CW_CLIP_ID masked = backgroundMasked ? 1 : m_eChecker;
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), masked);
        base.uiBorderLeft = backgroundMasked ? unsigned(left) : 16u;
        base.uiBorderTop = backgroundMasked ? 0u : 16u;
        vSetBaseClipInfo(project(), masked, base);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const QImage output = standin::imgReadClipFrame(project(), pParameters()->pOutputClip->valueAt(3.0f), 3)
                                  .convertToFormat(QImage::Format_RGB32);
        const QImage background = standin::imgReadClipFrame(project(), 1, 3).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!output.isNull() && output.size() == background.size());
        const auto onPlane = [&](double u, double v) {
            return (plane[0] + (plane[1] - plane[0]) * u + (plane[3] - plane[0]) * v).toPoint();
        };
        // A white square of the checkerboard near the plane's first corner, and one on its
        // right half.
        const QPoint corner = onPlane(4.0 / 64, 4.0 / 48);
        const QPoint right = onPlane(52.0 / 64, 20.0 / 48);
        QVERIFY(right.x() > left + 2 && corner.x() < left - 2);
        QVERIFY2(qGray(output.pixel(right)) > 240, qPrintable(QString::number(qGray(output.pixel(right)))));
        QVERIFY(std::abs(qGray(background.pixel(corner)) - 255) > 15);
        QCOMPARE(output.pixel(corner), background.pixel(corner));
        if (backgroundMasked) {
            int differing = 0;
            for (int y = 0; y < output.height(); ++y)
                for (int x = 0; x < left; ++x)
                    differing += output.pixel(x, y) != background.pixel(x, y);
            QCOMPARE(differing, 0);
        }
    }

    void refusedOptions_data()
    {
        QTest::addColumn<QString>("named");
        QTest::newRow("shadows from filtered images without a reference frame") << "filtered images";
    }

    // An option the render cannot carry out as it is set fails the render with a message
    // naming it, and no frame is written.
    void refusedOptions()
    {
        QFETCH(QString, named);
        CW_InsertParameterSet* p = pParameters();
        p->pLuminanceEffects->setStaticValue(true);
        p->pShadowsFromFilteredImages->setStaticValue(true);
        m_w.vGoTo(5);
        testenv::ModalAnswerer answerer;
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY2(answerer.boxes().first().qstrText.contains(named), qPrintable(answerer.boxes().first().qstrText));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastInsertMessage(project())).contains(named));
        QVERIFY(vecFramesOnDisk(pParameters()->pOutputClip->valueAt(5.0f)).empty());
    }

    void depthEffectMovesTheInsert_data()
    {
        QTest::addColumn<double>("depth");
        QTest::addColumn<double>("axis");
        QTest::addColumn<double>("tilt");
        QTest::newRow("pushed away") << 2.5 << 0.0 << 0.0;
        QTest::newRow("brought near") << -1.0 << 0.0 << 0.0;
        QTest::newRow("tilted about the horizontal") << 0.0 << 0.0 << 50.0;
        QTest::newRow("tilted about a slanted axis") << 1.0 << 30.0 << -40.0;
    }

    // With the 3D depth effect on, the insert's corners land where the plane's square, turned
    // about the axis and pushed back, is seen from ten surface sizes in front of it: each
    // corner split along and across the axis, the part across shortened by cos(tilt) and
    // brought nearer by sin(tilt), then carried onto the plane (a rectangle here).
    void depthEffectMovesTheInsert()
    {
        QFETCH(double, depth);
        QFETCH(double, axis);
        QFETCH(double, tilt);
        CW_InsertParameterSet* p = pParameters();
        p->pApply3DSurfaceDepthEffect->setStaticValue(true);
        p->pCornerDepth->setStaticValue(float(depth));
        p->pCornerAxisZ->setStaticValue(float(axis));
        p->pCornerTiltXY->setStaticValue(float(tilt));
        m_w.vGoTo(3);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const QImage alone = standin::imgReadClipFrame(project(), pParameters()->pLayerClip->valueAt(3.0f), 3);
        QVERIFY(!alone.isNull());
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const QPointF centre = (plane[0] + plane[1] + plane[2] + plane[3]) / 4.0;
        const double a = axis * M_PI / 180.0;
        const double t = tilt * M_PI / 180.0;
        const QPointF along(std::cos(a), std::sin(a));
        const QPointF right(-std::sin(a), std::cos(a));
        std::vector<QPointF> expected;
        for (const QPointF& corner : {QPointF(-0.5, -0.5), QPointF(0.5, -0.5), QPointF(0.5, 0.5), QPointF(-0.5, 0.5)}) {
            const double u = QPointF::dotProduct(corner, along);
            const double w = QPointF::dotProduct(corner, right);
            const QPointF seen = (along * u + right * (w * std::cos(t))) * (10.0 / (10.0 + depth - w * std::sin(t)));
            expected.push_back(centre + (plane[1] - plane[0]) * seen.x() + (plane[3] - plane[0]) * seen.y());
        }
        const std::vector<QPointF> measured = vecMeasuredCorners(alone, expected);
        for (std::size_t i = 0; i < 4; ++i)
            QVERIFY2(testenv::dApart(measured[i], expected[i]) < 1.0,
                qPrintable(QString("corner %1 at %2,%3, expected at %4,%5")
                               .arg(i)
                               .arg(measured[i].x())
                               .arg(measured[i].y())
                               .arg(expected[i].x())
                               .arg(expected[i].y())));
    }

    void motionBlurFollowsTheShutter_data()
    {
        QTest::addColumn<bool>("blur");
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("phase");
        QTest::addColumn<float>("amount");
        QTest::newRow("off") << false << 360.0f << -0.5f << 1.0f;
        QTest::newRow("full shutter about the frame") << true << 360.0f << -0.5f << 1.0f;
        QTest::newRow("half shutter after the frame") << true << 180.0f << 0.0f << 1.0f;
        QTest::newRow("amount doubles the shutter") << true << 180.0f << -1.0f << 2.0f;
    }

    // The insert is smeared over where the track is while the layer's shutter is open: across
    // the plane's left edge each pixel's alpha is the mean, over the shutter's samples, of the
    // insert's edge ramp then (the plane moves 3.2 pixels a frame to the right).
    void motionBlurFollowsTheShutter()
    {
        QFETCH(bool, blur);
        QFETCH(float, angle);
        QFETCH(float, phase);
        QFETCH(float, amount);
        constexpr int kSamples = 16;
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_w.iLayer);
        pGetLayerShutterAngle(layer)->setStaticValue(angle);
        pGetLayerShutterPhase(layer)->setStaticValue(phase);
        pGetLayerMotionBlurSamples(layer)->setStaticValue(float(kSamples));
        pParameters()->pMotionBlur->setStaticValue(blur);
        pParameters()->pMotionBlurAmount->setStaticValue(amount);
        m_w.vGoTo(5);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const QImage alone = standin::imgReadClipFrame(project(), pParameters()->pLayerClip->valueAt(5.0f), 5);
        QVERIFY(!alone.isNull());
        const double open = angle / 360.0 * amount;
        std::vector<double> lefts;
        for (int i = 0; i < (blur ? kSamples : 1); ++i) {
            const double time = blur ? 5.0 + open * phase + open * (i + 0.5) / kSamples : 5.0;
            const int before = int(std::floor(time));
            const double share = time - before;
            lefts.push_back(
                insertpage::vecPlane(before)[0].x() * (1 - share) + insertpage::vecPlane(before + 1)[0].x() * share);
        }
        const std::vector<QPointF> plane = insertpage::vecPlane(5);
        const int row = int(std::lround((plane[0].y() + plane[3].y()) / 2));
        double worst = 0.0;
        // The insert's pixels are this many wide on the plane: its alpha rises over one of them.
        const double pixel = (plane[1].x() - plane[0].x()) / insertpage::kiCheckerWidth;
        for (int x = int(plane[0].x()) - 6; x <= int(plane[0].x()) + 8; ++x) {
            double expected = 0.0;
            for (double left : lefts)
                expected += std::clamp((x - left) / pixel + 0.5, 0.0, 1.0) / double(lefts.size());
            worst = std::max(worst, std::abs(qAlpha(alone.pixel(x, row)) / 255.0 - expected));
        }
        // Within one level of the 8-bit frame.
        QVERIFY2(worst < 1.0 / 255.0, qPrintable(QString::number(worst)));
    }

    // A grey clip of the plate's size, frames name.1001.png ..., as a clip of its own: one grey
    // level, or a ramp from black on the left to that level on the right when asked.
    CW_CLIP_ID eGreyClip(const QString& name, int grey, bool ramp = false)
    {
        return eMadeClip(name, [grey, ramp](int, QImage& image) {
            image.fill(qRgb(grey, grey, grey));
            for (int x = 0; ramp && x < image.width(); ++x)
                for (int y = 0; y < image.height(); ++y) {
                    const int level = grey * x / (image.width() - 1);
                    image.setPixel(x, y, qRgb(level, level, level));
                }
        });
    }

    // A clip of the plate's size whose frames the painter makes, frame by frame.
    CW_CLIP_ID eMadeClip(const QString& name, const std::function<void(int, QImage&)>& paint)
    {
        const QString folder = m_dir.filePath(name + QString::number(m_iPlate));
        QDir().mkpath(folder);
        for (int k = 0; k < kiFrames; ++k) {
            QImage image(testenv::kiTrackingClipWidth, testenv::kiTrackingClipHeight, QImage::Format_RGB32);
            paint(k, image);
            if (!image.save(QDir(folder).filePath(QStringLiteral("%1.%2.png").arg(name).arg(1001 + k))))
                return 0;
        }
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        base.iFrameOffset = 1001;
        base.eParentClip = 0;
        CW_ClipInfo files;
        files.qstrFolder = folder;
        files.qstrFileName = name + QLatin1Char('.');
        files.qstrThirdPart = QStringLiteral(".png");
        files.iFirstFileNumber = 1001;
        files.iLastFileNumber = 1000 + kiFrames;
        files.iThirdNumber = 4;
        files.iImageFormat = 2;
        files.iImageType = 1;
        return eRegisterBaseClip(project(), name, base, files);
    }

    void luminanceFollowsTheBackground_data()
    {
        QTest::addColumn<int>("reference"); // grey of the reference clip; 0: none, the level
        QTest::addColumn<float>("level");
        QTest::addColumn<double>("factor");
        QTest::addColumn<float>("alpha"); // "Scale Alpha": how much of the effect the insert takes
        // The background is 64 grey everywhere.
        QTest::newRow("against the reference level") << 0 << 0.5f << 64.0 / 127.5 << 1.0f;
        QTest::newRow("against a lower level") << 0 << 0.3f << 64.0 / 255.0 / 0.3 << 1.0f;
        QTest::newRow("against a reference clip") << 96 << 0.5f << 64.0 / 96.0 << 1.0f;
        QTest::newRow("no alpha: untouched") << 0 << 0.5f << 1.0 << 0.0f;
        QTest::newRow("alpha one half") << 0 << 0.5f << 1.0 + 0.5 * (64.0 / 127.5 - 1.0) << 0.5f;
        QTest::newRow("alpha 1.5 carries it further") << 0 << 0.5f << 1.0 + 1.5 * (64.0 / 127.5 - 1.0) << 1.5f;
    }

    // Luminance effects darken the insert as the background is dark against the reference:
    // a white square of the checkerboard over a 64 grey background turns to 255 x 64 / 127.5
    // against the level 0.5; the "Luminance" clip shows the map with 1 as mid grey.
    void luminanceFollowsTheBackground()
    {
        QFETCH(int, reference);
        QFETCH(float, level);
        QFETCH(double, factor);
        QFETCH(float, alpha);
        const CW_CLIP_ID grey = eGreyClip(QStringLiteral("grey"), 64);
        QVERIFY(grey != 0);
        CW_InsertParameterSet* p = pParameters();
        p->pScaleLuminanceAlpha->setStaticValue(alpha);
        p->pBackgroundClip->setStaticValue(grey);
        p->pLuminanceEffects->setStaticValue(true);
        p->pGenerateLuminanceClips->setStaticValue(true);
        p->pRefLuminanceLevel->setStaticValue(level);
        if (reference != 0) {
            const CW_CLIP_ID clip = eGreyClip(QStringLiteral("reference"), reference);
            QVERIFY(clip != 0);
            p->pLuminanceReferenceClip->setStaticValue(clip);
        }
        m_w.vGoTo(3);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID luminance = p->pLuminanceClip->valueAt(3.0f);
        QVERIFY(luminance != 0);
        QCOMPARE(qstrGetClipName(project(), luminance),
            qstrDerivedClipName(QStringLiteral("Luminance"), 1, qstrGetClipName(project(), grey)));
        const QImage output = standin::imgReadClipFrame(project(), p->pOutputClip->valueAt(3.0f), 3);
        const QImage map = standin::imgReadClipFrame(project(), luminance, 3);
        QVERIFY(!output.isNull() && !map.isNull());
        const std::vector<QPointF> plane = insertpage::vecPlane(3);
        const auto onPlane = [&](double u, double v) {
            return (plane[0] + (plane[1] - plane[0]) * u + (plane[3] - plane[0]) * v).toPoint();
        };
        const QPoint white = onPlane(4.0 / 64, 4.0 / 48);
        const QPoint black = onPlane(12.0 / 64, 4.0 / 48);
        QVERIFY2(std::abs(qGray(output.pixel(white)) - std::min(255.0, 255.0 * factor)) <= 1.0,
            qPrintable(QString::number(qGray(output.pixel(white)))));
        QVERIFY(qGray(output.pixel(black)) <= 1);
        // The map is the light measured, whatever share of it the insert takes.
        const double measured = alpha == 1.0f ? factor : 64.0 / 255.0 / level;
        QVERIFY2(std::abs(qGray(map.pixel(white)) - std::min(255.0, 127.5 * measured)) <= 1.0,
            qPrintable(QString::number(qGray(map.pixel(white)))));
        // Away from the layer: the background untouched, and the map at mid grey.
        QCOMPARE(qGray(output.pixel(5, 5)), 64);
        QVERIFY(std::abs(qGray(map.pixel(5, 5)) - 128) <= 1);
    }

    // The white of the checkerboard's first square on the plane at a frame.
    static QPoint ptWhite(int frame)
    {
        const std::vector<QPointF> plane = insertpage::vecPlane(frame);
        return (plane[0] + (plane[1] - plane[0]) * (4.0 / 64) + (plane[3] - plane[0]) * (4.0 / 48)).toPoint();
    }

    // The middle value (the upper of two) of the levels of frames first .. last.
    static double dMiddle(const std::vector<int>& levels, int first, int last)
    {
        std::vector<int> window(levels.begin() + std::max(0, first), levels.begin() + std::min(kiFrames - 1, last) + 1);
        std::sort(window.begin(), window.end());
        return window[window.size() / 2];
    }

    void filteredImagesTakeOutWhatPasses_data()
    {
        QTest::addColumn<bool>("every");
        QTest::addColumn<QString>("references"); // reference frames, as the user numbers them
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("ahead");
        QTest::addColumn<bool>("referenceClip");
        QTest::addColumn<bool>("marks"); // black marks on every frame, with the black fill filter on
        QTest::addColumn<double>("expected"); // the reference level at frame 1005, 0..255; 0: refused
        // Grey levels of the background's frames 1001 .. 1012 and of a reference clip's.
        const std::vector<int> v {100, 120, 60, 140, 90, 200, 110, 130, 70, 150, 80, 160};
        const std::vector<int> u {180, 170, 160, 150, 190, 120, 200, 210, 130, 220, 140, 230};
        QTest::newRow("every frame, three before, one after")
            << true << "" << 3 << 1 << false << false << dMiddle(v, 1, 5);
        QTest::newRow("between two reference frames")
            << false << "1002,1008" << 1 << 1 << false << false << 0.5 * dMiddle(v, 0, 2) + 0.5 * dMiddle(v, 6, 8);
        QTest::newRow("nearer one reference frame")
            << false << "1004,1010" << 2 << 2 << false << false << (5.0 * dMiddle(v, 1, 5) + dMiddle(v, 7, 11)) / 6.0;
        QTest::newRow("one reference frame after") << false << "1009" << 2 << 2 << false << false << dMiddle(v, 6, 10);
        QTest::newRow("window cut at the first frame")
            << false << "1001" << 3 << 1 << false << false << dMiddle(v, 0, 1);
        QTest::newRow("from the luminance reference clip")
            << false << "" << 1 << 1 << true << false << dMiddle(u, 3, 5);
        QTest::newRow("no reference frame") << false << "" << 2 << 2 << false << false << 0.0;
        // The fill filter takes the marks out of each frame before the middle value is taken.
        QTest::newRow("marks filled first") << true << "" << 2 << 2 << false << true << dMiddle(v, 2, 6);
    }

    // Shadows from filtered images: the reference is the background's middle level over the
    // window around the reference frames (blended by distance between two), or around the
    // frame itself with "Build on Every Frame" or in the luminance reference clip; the insert
    // is darkened by the frame's level against it, and the "Filtered" clip shows the
    // reference. Without a reference frame the render is refused with a message.
    void filteredImagesTakeOutWhatPasses()
    {
        QFETCH(bool, every);
        QFETCH(QString, references);
        QFETCH(int, back);
        QFETCH(int, ahead);
        QFETCH(bool, referenceClip);
        QFETCH(bool, marks);
        QFETCH(double, expected);
        const std::vector<int> v {100, 120, 60, 140, 90, 200, 110, 130, 70, 150, 80, 160};
        const std::vector<int> u {180, 170, 160, 150, 190, 120, 200, 210, 130, 220, 140, 230};
        // A black square in a corner, away from the plane, wider than the median takes out.
        const QRect mark(200, 140, 9, 9);
        const auto levels = [marks, mark](const std::vector<int>& l) {
            return [l, marks, mark](int k, QImage& image) {
                image.fill(qRgb(l[std::size_t(k)], l[std::size_t(k)], l[std::size_t(k)]));
                if (marks)
                    for (int y = mark.top(); y <= mark.bottom(); ++y)
                        for (int x = mark.left(); x <= mark.right(); ++x)
                            image.setPixel(x, y, qRgb(0, 0, 0));
            };
        };
        const CW_CLIP_ID background = eMadeClip(QStringLiteral("passing"), levels(v));
        QVERIFY(background != 0);
        CW_InsertParameterSet* p = pParameters();
        p->pBackgroundClip->setStaticValue(background);
        p->pLuminanceEffects->setStaticValue(true);
        p->pShadowsFromFilteredImages->setStaticValue(true);
        p->pBuildEveryFilteredFrame->setStaticValue(every);
        p->pFilterWindowSizeBwd->setStaticValue(unsigned(back));
        p->pFilterWindowSizeFwd->setStaticValue(unsigned(ahead));
        p->pApplyBlackFilter->setStaticValue(marks);
        if (referenceClip) {
            const CW_CLIP_ID clip = eMadeClip(QStringLiteral("lit"), levels(u));
            QVERIFY(clip != 0);
            p->pLuminanceReferenceClip->setStaticValue(clip);
        }
        m_w.vGoTo(4);
        m_w.pWindow->sltUpdateGUI(2);
        // The frames typed as the user numbers them, the background's first being 1001.
        auto* list = m_w.pInsert->findChild<QLineEdit*>(QStringLiteral("edtFilterReferenceFrameList"));
        QVERIFY(list);
        list->setText(references);
        QMetaObject::invokeMethod(list, "returnPressed");
        testenv::ModalAnswerer answerer;
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = p->pOutputClip->valueAt(4.0f);
        if (expected == 0.0) {
            QTRY_COMPARE(answerer.boxes().size(), 1);
            QVERIFY2(answerer.boxes().first().qstrText.contains(QStringLiteral("reference frame")),
                qPrintable(answerer.boxes().first().qstrText));
            QVERIFY(vecFramesOnDisk(output).empty());
            return;
        }
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.boxes().value(0).qstrText));
        const CW_CLIP_ID filtered = p->pFilteredFramesClip->valueAt(4.0f);
        QVERIFY(filtered != 0);
        QCOMPARE(qstrGetClipName(project(), filtered),
            qstrDerivedClipName(QStringLiteral("Filtered"), 1, qstrGetClipName(project(), background)));
        const QImage reference = standin::imgReadClipFrame(project(), filtered, 4);
        QVERIFY(!reference.isNull());
        QVERIFY2(std::abs(qGray(reference.pixel(mark.center())) - expected) <= 1.0,
            qPrintable(QString::number(qGray(reference.pixel(mark.center())))));
        const QImage composite = standin::imgReadClipFrame(project(), output, 4);
        const double white = std::min(255.0, 255.0 * v[4] / expected);
        QVERIFY2(std::abs(qGray(composite.pixel(ptWhite(4))) - white) <= 1.0,
            qPrintable(QStringLiteral("%1 against %2").arg(qGray(composite.pixel(ptWhite(4)))).arg(white)));
    }

    void colourSamplesModelTheLevel_data()
    {
        QTest::addColumn<bool>("quadratic");
        QTest::addColumn<bool>("curved"); // the frame's levels: r x r / 400 rather than r / 2 + 10
        QTest::addColumn<int>("samples");
        QTest::newRow("linear model, levels on a line") << false << false << 5;
        QTest::newRow("quadratic model, levels on a curve") << true << true << 5;
        QTest::newRow("linear model, levels on a curve") << false << true << 5;
        QTest::newRow("quadratic model, three samples") << true << true << 3;
        QTest::newRow("quadratic model, two samples") << true << true << 2;
    }

    // Colour samples of the surface: bands of five greys r, lit otherwise at frame 1005 only;
    // the filtered reference keeps r, and the samples' pairs (r, level at 1005) fix the
    // model's level L(r); the insert is scaled by L(r) / r with r the reference under it
    // (least squares through the pairs for the line through curved levels). Too few samples
    // for the model refuse the render with a message.
    void colourSamplesModelTheLevel()
    {
        QFETCH(bool, quadratic);
        QFETCH(bool, curved);
        QFETCH(int, samples);
        const int bands[5] = {60, 100, 140, 180, 220};
        const int height = testenv::kiTrackingClipHeight;
        const auto band = [&](int y) { return bands[std::clamp(y * 5 / height, 0, 4)]; };
        const auto lit = [curved](double r) { return curved ? r * r / 400.0 : r / 2.0 + 10.0; };
        const CW_CLIP_ID background = eMadeClip(QStringLiteral("bands"), [&](int k, QImage& image) {
            for (int y = 0; y < image.height(); ++y) {
                const int level = k == 4 ? int(std::lround(lit(band(y)))) : band(y);
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(level, level, level));
            }
        });
        QVERIFY(background != 0);
        CW_InsertParameterSet* p = pParameters();
        p->pBackgroundClip->setStaticValue(background);
        p->pLuminanceEffects->setStaticValue(true);
        p->pShadowsFromFilteredImages->setStaticValue(true);
        p->pBuildEveryFilteredFrame->setStaticValue(true);
        p->pShadowsFromSamples->setStaticValue(true);
        p->pQuadraticLuminanceModel->setStaticValue(quadratic);
        // Two groups: the three darkest greys, then the rest.
        for (int i = 0; i < samples; ++i) {
            const float y = float((2 * i + 1) * height) / 10.0f;
            if (i == 0 || i == 3)
                vAddColourSampleGroup(project(), 40.0f + 20.0f * float(i), y);
            else
                vAddColourSample(project(), 40.0f + 20.0f * float(i), y);
        }
        m_w.vGoTo(4);
        testenv::ModalAnswerer answerer;
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = p->pOutputClip->valueAt(4.0f);
        if (samples < (quadratic ? 3 : 2)) {
            QTRY_COMPARE(answerer.boxes().size(), 1);
            QVERIFY2(answerer.boxes().first().qstrText.contains(QStringLiteral("quadratic")),
                qPrintable(answerer.boxes().first().qstrText));
            QVERIFY(vecFramesOnDisk(output).empty());
            return;
        }
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.boxes().value(0).qstrText));
        // The line through the five pairs by the textbook's sums.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int r : bands) {
            const double l = std::lround(lit(r));
            sx += r;
            sy += l;
            sxx += double(r) * r;
            sxy += r * l;
        }
        const double slope = (5 * sxy - sx * sy) / (5 * sxx - sx * sx);
        const double intercept = (sy - slope * sx) / 5;
        const auto model = [&](double r) { return quadratic || !curved ? lit(r) : intercept + slope * r; };
        const QImage composite = standin::imgReadClipFrame(project(), output, 4);
        QVERIFY(!composite.isNull());
        const std::vector<QPointF> plane = insertpage::vecPlane(4);
        int checked = 0;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 6; ++j) {
                if ((i + j) % 2 != 0)
                    continue;
                const QPoint at = (plane[0] + (plane[1] - plane[0]) * ((8.0 * i + 4) / 64)
                    + (plane[3] - plane[0]) * ((8.0 * j + 4) / 48))
                                      .toPoint();
                // Away from the bands' borders, where the medians mix two greys.
                if (band(at.y() - 3) != band(at.y() + 3))
                    continue;
                const double r = band(at.y());
                const double expected = std::min(255.0, 255.0 * model(r) / r);
                QVERIFY2(std::abs(qGray(composite.pixel(at)) - expected) <= 1.5,
                    qPrintable(QStringLiteral("(%1, %2): %3 against %4")
                                   .arg(at.x())
                                   .arg(at.y())
                                   .arg(qGray(composite.pixel(at)))
                                   .arg(expected)));
                ++checked;
            }
        QVERIFY(checked >= 4);
    }

    // Two groups of colour samples placed by the user mark the project changed, are saved
    // with it and come back from the saved file as they were; the reopened project renders
    // the same luminance frame from them.
    void colourSamplesSurviveSaveAndReopen()
    {
        const int height = testenv::kiTrackingClipHeight;
        const CW_CLIP_ID background = eMadeClip(QStringLiteral("ramp"), [&](int k, QImage& image) {
            for (int y = 0; y < image.height(); ++y) {
                const int r = 40 + 180 * y / height;
                const int level = k == 4 ? r * r / 300 : r;
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(level, level, level));
            }
        });
        QVERIFY(background != 0);
        CW_InsertParameterSet* p = pParameters();
        p->pBackgroundClip->setStaticValue(background);
        p->pLuminanceEffects->setStaticValue(true);
        p->pShadowsFromFilteredImages->setStaticValue(true);
        p->pBuildEveryFilteredFrame->setStaticValue(true);
        p->pShadowsFromSamples->setStaticValue(true);
        p->pQuadraticLuminanceModel->setStaticValue(true);
        const QString path = m_dir.filePath(QStringLiteral("samples%1.pln").arg(m_iPlate));
        standin::testing::vSetProjectFilePath(project(), path);
        QVERIFY(bSaveProject(project()));
        QVERIFY(!bProjectHasChanged(project()));
        vAddColourSampleGroup(project(), 30.0f, 0.15f * float(height));
        QVERIFY(bProjectHasChanged(project()));
        vAddColourSample(project(), 50.5f, 0.35f * float(height));
        vAddColourSampleGroup(project(), 70.0f, 0.65f * float(height));
        vAddColourSample(project(), 90.0f, 0.85f * float(height));
        const std::vector<std::vector<QPointF>> placed = standin::testing::vecGetColourSamples(project());
        QCOMPARE(placed.size(), std::size_t(2));
        m_w.vGoTo(4);
        testenv::ModalAnswerer answerer;
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QVERIFY2(answerer.boxes().isEmpty(), qPrintable(answerer.boxes().value(0).qstrText));
        const CW_CLIP_ID output = p->pOutputClip->valueAt(4.0f);
        const QImage rendered = standin::imgReadClipFrame(project(), output, 4);
        QVERIFY(!rendered.isNull());
        QVERIFY(bSaveProject(project()));
        m_w.vClose();

        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(reopened);
        const auto closeReopened = qScopeGuard([reopened] { vCloseProject(reopened); });
        QCOMPARE(standin::testing::vecGetColourSamples(reopened), placed);
        QVERIFY(bSetCurrentSelection(reopened, m_w.iLayer, false));
        QVERIFY(bMakeFrameCurrent(reopened, 4));
        QVERIFY(QFile::remove(standin::qstrClipFramePath(reopened, output, 4)));
        QVERIFY2(bRenderSurfaceCurrentFrame(reopened), standin::testing::strGetLastInsertMessage(reopened).c_str());
        const QImage again = standin::imgReadClipFrame(reopened, output, 4);
        QVERIFY(!again.isNull());
        QCOMPARE(again.convertToFormat(QImage::Format_RGB32), rendered.convertToFormat(QImage::Format_RGB32));
    }

    // The luminance reference clip's Edit button opens its chosen frames in the sparse-clip
    // dialog titled "Luminance Reference".
    void luminanceReferenceEdit()
    {
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString path = m_dir.filePath(QStringLiteral("reference_%1.png").arg(m_iPlate));
        QVERIFY(red.save(path));
        const CW_CLIP_ID clip = eGreyClip(QStringLiteral("sparse"), 80);
        QVERIFY(clip != 0);
        std::vector<CW_DiscreteFrame> records(2);
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::memcpy(records[i].acPath, path.toUtf8().constData(), std::size_t(path.toUtf8().size()));
            records[i].iFrame = int(2 + 3 * i);
        }
        Tam_List* list = tam_list_new(nullptr);
        for (const CW_DiscreteFrame& record : records)
            tam_list_insert_next(list, tam_list_tail(list), &record);
        vSetDiscreteFrames(project(), clip, list, false);
        tam_list_free(list);
        CW_InsertParameterSet* p = pParameters();
        p->pLuminanceEffects->setStaticValue(true);
        p->pLuminanceReferenceClip->setStaticValue(clip);
        m_w.pWindow->sltUpdateGUI(2);
        auto* tabs = m_w.pInsert->findChild<QTabWidget*>(QStringLiteral("tabLuminanceEffects"));
        tabs->show();
        tabs->setCurrentIndex(0);
        QPushButton* edit = pButton("btnEditLuminanceReferenceClip");
        QTRY_VERIFY(edit->isVisible());
        QVERIFY(edit->isEnabled());
        testenv::DialogDriver driver;
        QString title;
        int rows = -1;
        driver.handler = [&](QWidget* modal) {
            auto* dialog = qobject_cast<frmSparseClip*>(modal);
            if (!dialog)
                return false;
            title = dialog->windowTitle();
            rows = dialog->tblFrames->rowCount();
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
            return true;
        };
        QTest::mouseClick(edit, Qt::LeftButton);
        QTRY_VERIFY(rows != -1);
        QCOMPARE(title, QStringLiteral("Luminance Reference"));
        QCOMPARE(rows, 2);
        tabs->hide();
        // Without a reference clip there is nothing to edit.
        p->pLuminanceReferenceClip->setStaticValue(0u);
        m_w.pWindow->sltUpdateGUI(2);
        QVERIFY(!edit->isEnabled());
    }

    // "Render Matte Clip" registers a "Matte" clip beside the others and writes into it the
    // matte of the area the render covered: the layer's alpha.
    void renderMatteClip()
    {
        pParameters()->pGenerateRenderMatteClip->setStaticValue(true);
        m_w.vGoTo(4);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID matte = pParameters()->pRenderMatteClip->valueAt(4.0f);
        QVERIFY(matte != 0);
        QCOMPARE(qstrGetClipName(project(), matte), qstrNameOf("Matte"));
        const QImage written
            = standin::imgReadClipFrame(project(), matte, 4).convertToFormat(QImage::Format_Grayscale8);
        const QImage layer = standin::imgReadClipFrame(project(), pParameters()->pLayerClip->valueAt(4.0f), 4)
                                 .convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(written.size(), layer.size());
        int covered = 0;
        for (int y = 0; y < layer.height(); ++y)
            for (int x = 0; x < layer.width(); ++x) {
                QCOMPARE(int(written.constScanLine(y)[x]), qAlpha(layer.pixel(x, y)));
                covered += qAlpha(layer.pixel(x, y)) == 255 ? 1 : 0;
            }
        QVERIFY(covered > 110 * 80 - 400);
    }
};

PLINTRA_TEST_MAIN(TstInsertRender)
#include "tst_insertrender.moc"
