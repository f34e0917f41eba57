// The Insert page's renders in the real main window over a generated clip with a tracked
// plane and a checkerboard insert: the clips a render registers and shows, where the insert
// lands, the frames a run covers and marks, taking renders back, the clip names, the render
// that follows an edit (also one made while a render runs), and the options the engine
// refuses to render.
#include "pages/DerivedClipNames.h"
#include "InsertPageFixture.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/TestHooks.h"
#include "velmor/layers.h"
#include "velmor/layerproperties.h"
#include "widgets/CWKSlider.h"
#include "widgets/MurnSetter.h"

#include <QAction>
#include <QFile>
#include <QCheckBox>
#include <QImageReader>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <cmath>
#include <functional>

namespace {

using insertpage::kiFrames;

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

    // A run reads the next frame's background while it renders one; when that frame's file
    // changes meanwhile, the frame is rendered over the new file, not over what was read ahead.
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

    // A run makes its next frame while it writes this one: Render Forwards writes the same
    // composite and layer files frame by frame as a run that does not.
    void workAheadWritesTheSameFrames()
    {
        const auto run = [&](bool ahead) {
            standin::testing::vSetWorkAhead(ahead);
            std::vector<QImage> frames;
            m_w.vGoTo(0);
            if (!m_w.bRun(pButton("btnRenderForwards")))
                return frames;
            const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
            const CW_CLIP_ID layer = pParameters()->pLayerClip->valueAt(0.0f);
            for (int f = 0; f < kiFrames; ++f)
                for (CW_CLIP_ID clip : {output, layer}) {
                    const QString path = standin::qstrClipFramePath(project(), clip, unsigned(f));
                    frames.push_back(QImage(path));
                    QFile::remove(path);
                }
            return frames;
        };
        const std::vector<QImage> plain = run(false);
        const std::vector<QImage> ahead = run(true);
        standin::testing::vSetWorkAhead(true);
        QCOMPARE(plain.size(), std::size_t(2 * kiFrames));
        QCOMPARE(ahead.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            QVERIFY2(!plain[i].isNull(), qPrintable(QStringLiteral("frame %1").arg(i / 2)));
            QVERIFY2(ahead[i] == plain[i], qPrintable(QStringLiteral("frame %1, file %2").arg(i / 2).arg(i % 2)));
        }
    }

    void workAheadFollowsChangesBetweenSteps_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("the insert's gain") << "gain";
        QTest::newRow("the layer's surface") << "surface";
        QTest::newRow("the insert clip's file") << "insert";
    }
    // What changes between two steps of a run reaches the frame made ahead of the second: it
    // is the frame a render without work ahead writes.
    void workAheadFollowsChangesBetweenSteps()
    {
        QFETCH(QString, change);
        // The checkerboard's files serve every test.
        std::function<void()> restore;
        const auto restored = qScopeGuard([&] {
            if (restore)
                restore();
        });
        m_w.vGoTo(2);
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        const CW_CLIP_ID layer = pParameters()->pLayerClip->valueAt(0.0f);
        QVERIFY(bMakeFrameCurrent(project(), 3));
        QVERIFY(bRenderSurfaceNextFrame(project()));
        QVERIFY(bMakeFrameCurrent(project(), 4));
        if (change == QLatin1String("gain")) {
            pParameters()->pIntensityAll->setStaticValue(0.5f);
        } else if (change == QLatin1String("surface")) {
            standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_w.iLayer);
            for (QPointF& corner : geometry.mapSurfaceKeys[5u])
                corner += QPointF(4.0, -3.0);
            standin::testing::vSetLayerGeometry(project(), m_w.iLayer, geometry);
        } else if (change == QLatin1String("insert")) {
            // Long enough for the work ahead to have read the old file.
            QTest::qWait(300);
            const QString insert = standin::qstrClipFramePath(project(), m_eChecker, 5);
            QFile file(insert);
            QVERIFY(file.open(QIODevice::ReadOnly));
            restore = [insert, kept = file.readAll()] {
                QFile back(insert);
                if (back.open(QIODevice::WriteOnly))
                    back.write(kept);
            };
            QImage blue(QImageReader(insert).size(), QImage::Format_RGB32);
            blue.fill(qRgb(10, 10, 250));
            QVERIFY(blue.save(insert));
        }
        QVERIFY(bRenderSurfaceNextFrame(project()));
        const QImage made[2] = {standin::imgReadClipFrame(project(), output, 5), standin::imgReadClipFrame(project(), layer, 5)};
        standin::testing::vSetWorkAhead(false);
        QVERIFY(bMakeFrameCurrent(project(), 5));
        QVERIFY(bRenderSurfaceCurrentFrame(project()));
        standin::testing::vSetWorkAhead(true);
        const QImage expected[2] = {standin::imgReadClipFrame(project(), output, 5), standin::imgReadClipFrame(project(), layer, 5)};
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!expected[i].isNull());
            QVERIFY2(made[i] == expected[i], i == 0 ? "composite" : "layer");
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

    void refusedOptions_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("named");
        QTest::newRow("luminance effects") << 0 << "Luminance effects";
        QTest::newRow("3D depth") << 1 << "3D depth";
        QTest::newRow("motion blur") << 2 << "Motion blur";
        QTest::newRow("render matte clip") << 3 << "Render Matte Clip";
    }

    // An option the engine cannot render fails the render with a message naming it, and
    // no frame is written.
    void refusedOptions()
    {
        QFETCH(int, option);
        QFETCH(QString, named);
        CW_InsertParameterSet* p = pParameters();
        Murn::NumericParameter<bool>* switches[] = {
            p->pLuminanceEffects, p->pApply3DSurfaceDepthEffect, p->pMotionBlur, p->pGenerateRenderMatteClip};
        switches[option]->setStaticValue(true);
        m_w.vGoTo(5);
        testenv::ModalAnswerer answerer;
        QVERIFY(m_w.bRun(pButton("btnRenderThis")));
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QVERIFY2(answerer.boxes().first().qstrText.contains(named), qPrintable(answerer.boxes().first().qstrText));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastInsertMessage(project())).contains(named));
        QVERIFY(vecFramesOnDisk(pParameters()->pOutputClip->valueAt(5.0f)).empty());
    }
};

PLINTRA_TEST_MAIN(TstInsertRender)
#include "tst_insertrender.moc"
