// The matte of drawn shapes through the engine calls the Roto page makes: over a generated
// textured clip, a layer's shapes are written into its matte output clip as the alpha of the
// shot's frames; with a background clip, the colour-difference matte's files equal the
// imaging core's matte of the same frames. The alpha is measured against the polygons' known areas and edges; the
// output clip is named and reused by the pages' rule; notes kept with layers and clips go
// into the project file and come back, within their bound.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/ProjectFile.h"
#include "standin/imaging/Matte.h"
#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "velmor/markup.h"
#include "velmor/matte.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kiW = 120;
constexpr int kiH = 90;
constexpr int kiFrames = 6;

QRgb rgbTexture(int x, int y, int k)
{
    return qRgb((x * 7 + k * 11) % 256, (y * 5 + 40) % 256, ((x + y) * 3 + k) % 256);
}

std::vector<QPointF> vecSquare(double x0, double y0, double side)
{
    return {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}};
}

double dArea(const std::vector<QPointF>& polygon)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2.0;
}

standin::LayerGeometry stctPolygon(const std::vector<QPointF>& polygon)
{
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    std::vector<standin::ShapePoint> shape;
    for (const QPointF& p : polygon)
        shape.push_back(standin::ShapePoint {p.x(), p.y(), 0.0, 0.0, 0.0, 0.0, 0.0});
    geometry.mapShapeKeys[0] = shape;
    return geometry;
}

// The alpha summed over the frame, in pixels fully covered.
double dCoverage(const QImage& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

} // namespace

class TstSplineMatte : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrShot;
    QString m_qstrPlate;
    CW_Instance m_pProject = nullptr;

    // The clip named as given, with a layer drawn as the polygon, current.
    int iOpen(const std::vector<QPointF>& polygon, const QString& clip = QStringLiteral("shot"))
    {
        standin::testing::vReset();
        m_pProject
            = standin::testing::pCreateProjectFromClip(clip == QLatin1String("shot") ? m_qstrShot : m_qstrPlate, clip);
        vSetOutputDirectory(
            m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(m_pProject))));
        return iAddPolygon(polygon, true);
    }

    int iAddPolygon(const std::vector<QPointF>& polygon, bool current)
    {
        const int layer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Roto%1").arg(quintptr(&polygon)));
        standin::testing::vSetLayerGeometry(m_pProject, layer, stctPolygon(polygon));
        if (current)
            bSetCurrentSelection(m_pProject, layer, false);
        return layer;
    }

    QImage imgMatte(unsigned int frame)
    {
        return standin::imgReadClipFrame(m_pProject, eGetMatteOutputClipID(m_pProject), frame)
            .convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString& name : {QStringLiteral("shot"), QStringLiteral("plate12")}) {
            const QString folder = QDir(m_dir.path()).filePath(name);
            QDir().mkpath(folder);
            for (int k = 0; k < kiFrames; ++k) {
                QImage image(kiW, kiH, QImage::Format_RGB32);
                for (int y = 0; y < kiH; ++y)
                    for (int x = 0; x < kiW; ++x)
                        image.setPixel(x, y, rgbTexture(x, y, k));
                QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("%1.%2.png").arg(name).arg(1001 + k))));
            }
        }
        // The shot's frames with a difference growing a level a pixel rightwards from x = 30,
        // as the background of a colour-difference matte; and a plate to composite onto.
        for (const QString& name : {QStringLiteral("backing"), QStringLiteral("onto")}) {
            const QString folder = QDir(m_dir.path()).filePath(name);
            QDir().mkpath(folder);
            for (int k = 0; k < kiFrames; ++k) {
                QImage image(kiW, kiH, QImage::Format_RGB32);
                for (int y = 0; y < kiH; ++y)
                    for (int x = 0; x < kiW; ++x) {
                        const QRgb c = rgbTexture(x, y, k);
                        const int d = std::clamp(x - 30, 0, 60);
                        image.setPixel(x, y,
                            name == QLatin1String("onto") ? qRgb(200 - x, 60 + y, 90)
                                                          : qRgb(qRed(c), (qGreen(c) + d) % 256, qBlue(c)));
                    }
                QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
            }
        }
        m_qstrShot = QDir(m_dir.path()).filePath(QStringLiteral("shot/shot.1001.png"));
        m_qstrPlate = QDir(m_dir.path()).filePath(QStringLiteral("plate12/plate12.1001.png"));
    }

    void cleanupTestCase() { standin::testing::vReset(); }

    // The layer's output clip is made on first asking, named after the foreground; a clip of
    // that name from the same shot is taken over, one from another shot is passed by.
    void outputClipNaming_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<bool>("takenFromTheShot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first") << "shot" << QString() << false << "Matte_shot";
        QTest::newRow("name ending in a digit") << "plate12" << QString() << false << "Matte_plate12_";
        QTest::newRow("name taken by another shot") << "shot"
                                                    << "Matte_shot" << false << "Matte2_shot";
        QTest::newRow("name taken by the shot's own clip") << "shot"
                                                           << "Matte_shot" << true << "Matte_shot";
    }
    void outputClipNaming()
    {
        QFETCH(QString, clip);
        QFETCH(QString, taken);
        QFETCH(bool, takenFromTheShot);
        QFETCH(QString, expected);
        const int layer = iOpen(vecSquare(10, 10, 20), clip);
        CW_CLIP_ID existing = 0;
        if (!taken.isEmpty()) {
            CW_ClipInfo files;
            files.bSourceClip = false;
            existing = takenFromTheShot
                ? eRegisterDerivedClip(m_pProject, 1, &files, taken, false)
                : eRegisterBaseClip(m_pProject, taken, *pcstctGetBaseClipInfo(m_pProject, 1), files);
        }
        const CW_CLIP_ID output = eGetMatteOutputClipID(m_pProject);
        QVERIFY(output != 0);
        QCOMPARE(qstrGetClipName(m_pProject, output), expected);
        QCOMPARE(output == existing, takenFromTheShot);
        QCOMPARE(eGetBaseClipID(m_pProject, output), eGetBaseClipID(m_pProject, 1));
        QCOMPARE(pGetMatteParameters(m_pProject, layer)->pOutputClip->valueAt(0.0f), output);
        // Asked again, the same clip.
        QCOMPARE(eGetMatteOutputClipID(m_pProject), output);
        QVERIFY(bSetCurrentSelection(m_pProject, 0, false));
        QCOMPARE(eGetMatteOutputClipID(m_pProject), 0u);
    }

    // Hard-edged shapes: the alpha covers the polygon's area within 1%, and the colour is the
    // shot's frame.
    void coverageIsThePolygonsArea_data()
    {
        QTest::addColumn<QList<QPointF>>("polygon");
        QTest::newRow("square") << QList<QPointF>(
            {QPointF(20.5, 15.5), QPointF(60.5, 15.5), QPointF(60.5, 55.5), QPointF(20.5, 55.5)});
        QTest::newRow("slanted triangle")
            << QList<QPointF>({QPointF(12.3, 70.1), QPointF(101.7, 20.4), QPointF(80.2, 84.9)});
        QTest::newRow("concave") << QList<QPointF>({QPointF(10, 10), QPointF(90, 10), QPointF(90, 80), QPointF(60, 80),
            QPointF(60, 35), QPointF(30, 35), QPointF(30, 80), QPointF(10, 80)});
    }
    void coverageIsThePolygonsArea()
    {
        QFETCH(QList<QPointF>, polygon);
        const std::vector<QPointF> points(polygon.begin(), polygon.end());
        iOpen(points);
        QVERIFY(bMakeFrameCurrent(m_pProject, 3u));
        QVERIFY2(
            bMatteSelectionCurrentFrame(m_pProject), standin::testing::strGetLastRemovalMessage(m_pProject).c_str());
        const QImage matte = imgMatte(3);
        QCOMPARE(matte.size(), QSize(kiW, kiH));
        const double area = dArea(points);
        const double coverage = dCoverage(matte);
        QVERIFY2(
            std::abs(coverage - area) <= 0.01 * area, qPrintable(QStringLiteral("%1 of %2").arg(coverage).arg(area)));
        for (const QPoint p : {QPoint(5, 5), QPoint(25, 20), QPoint(70, 60)})
            QCOMPARE(
                qRgb(qRed(matte.pixel(p)), qGreen(matte.pixel(p)), qBlue(matte.pixel(p))), rgbTexture(p.x(), p.y(), 3));
    }

    // The colour-difference matte's written frame is, byte for byte, the imaging core's matte
    // of the shot against the backing (a ramp of differences across the shape, so that alpha
    // runs from 0 through partial values to 1), alone or over a plate.
    void colourDifferenceFileIsTheCoresMatte_data()
    {
        QTest::addColumn<bool>("onto");
        QTest::newRow("alone") << false;
        QTest::newRow("composited onto a plate") << true;
    }
    void colourDifferenceFileIsTheCoresMatte()
    {
        QFETCH(bool, onto);
        constexpr int kFrame = 2;
        const std::vector<QPointF> polygon = vecSquare(20.5, 15.5, 70);
        iOpen(polygon);
        auto clip = [this](const QString& folder, const QString& name) {
            CW_ClipInfo info = *pcstctGetClipInfo(m_pProject, 1);
            info.qstrFolder = QDir(m_dir.path()).filePath(folder);
            return eRegisterDerivedClip(m_pProject, 1, &info, name, false);
        };
        CW_MatteParameterSet* p = pGetMatteParameters(m_pProject, iGetCurrentSelectionID(m_pProject));
        p->pBackgroundClip->setStaticValue(clip(QStringLiteral("backing"), QStringLiteral("backing")));
        if (onto)
            p->pCompositeBackgroundClip->setStaticValue(clip(QStringLiteral("onto"), QStringLiteral("onto")));
        QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(kFrame)));
        QVERIFY2(
            bMatteSelectionCurrentFrame(m_pProject), standin::testing::strGetLastRemovalMessage(m_pProject).c_str());
        const QImage written = imgMatte(kFrame);
        QVERIFY(!written.isNull());

        namespace imaging = standin::imaging;
        auto pixels = [](const QImage& image) {
            return imaging::Image8::wrap(const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4,
                std::ptrdiff_t(image.bytesPerLine()));
        };
        auto frame = [this](const QString& folder) {
            return QImage(QDir(m_dir.path()).filePath(QStringLiteral("%1/shot.%2.png").arg(folder).arg(1001 + kFrame)))
                .convertToFormat(QImage::Format_RGB32);
        };
        const QImage shot = frame(QStringLiteral("shot"));
        const QImage backing = frame(QStringLiteral("backing"));
        const QImage plate = onto ? frame(QStringLiteral("onto")) : QImage();
        std::vector<imaging::Point2> region;
        for (const QPointF& point : standin::vecShapeOutline(CW_TOOL_ADD_XSPLINE_LAYER, stctPolygon(polygon).mapShapeKeys[0]))
            region.push_back({point.x(), point.y()});
        imaging::MatteOptions options;
        options.dInner = p->pColorThresholdInner->valueAt(float(kFrame));
        options.dOuter = p->pColorThresholdOuter->valueAt(float(kFrame));
        const imaging::Result<imaging::MatteResult> matte = imaging::resPullMatte(pixels(shot),
            {imaging::MatteBackground {pixels(backing), {}}}, region, onto ? pixels(plate) : imaging::Image8(), options);
        QVERIFY(matte);
        const QImage expected(matte->image.data(), kiW, kiH, int(matte->image.stride()), QImage::Format_ARGB32);
        // Partial alpha is there to be compared.
        QVERIFY(qAlpha(expected.pixel(30, 40)) == 0 && qAlpha(expected.pixel(45, 40)) > 0
            && qAlpha(expected.pixel(45, 40)) < 255 && qAlpha(expected.pixel(80, 40)) == 255);
        QCOMPARE(written, expected);
    }

    // A soft edge falls from the outline to nothing over the edge width.
    void softEdge()
    {
        iOpen(vecSquare(30, 30, 40));
        vApplyEdgeWidthToSelectedControlPoints(m_pProject, 10.0f, false, false, 0);
        QVERIFY(bMatteSelectionCurrentFrame(m_pProject));
        const QImage matte = imgMatte(0);
        // Along the middle row, right of the edge at x = 70.
        for (const auto& [x, alpha] :
            std::vector<std::pair<int, double>> {{60, 1.0}, {73, 0.7}, {75, 0.5}, {78, 0.2}, {82, 0.0}})
            QVERIFY2(std::abs(qAlpha(matte.pixel(x, 50)) / 255.0 - alpha) < 0.06,
                qPrintable(QStringLiteral("x %1: %2").arg(x).arg(qAlpha(matte.pixel(x, 50)))));
    }

    // Other layers join the matte when they are visible and rendered on the Roto page.
    void layersOfTheRotoPage_data()
    {
        QTest::addColumn<bool>("rendered");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("joins");
        QTest::newRow("rendered and visible") << true << true << true;
        QTest::newRow("not rendered") << false << true << false;
        QTest::newRow("rendered, hidden") << true << false << false;
    }
    void layersOfTheRotoPage()
    {
        QFETCH(bool, rendered);
        QFETCH(bool, visible);
        QFETCH(bool, joins);
        iOpen(vecSquare(10, 10, 20));
        const int other = iAddPolygon(vecSquare(70, 40, 30), false);
        standin::testing::vSetLayerGeometry(m_pProject, other, stctPolygon(vecSquare(70, 40, 30)));
        pGetLayerHidden(pGetLayerParameters(m_pProject, other))->setStaticValue(!visible);
        standin::testing::vSetRenderLayer(m_pProject, CW_MODULE_SPLINEMATTE, other, rendered);
        QVERIFY(bMatteSelectionCurrentFrame(m_pProject));
        const QImage matte = imgMatte(0);
        QCOMPARE(qAlpha(matte.pixel(20, 20)), 255);
        QCOMPARE(qAlpha(matte.pixel(85, 55)), joins ? 255 : 0);
    }

    // The steps write the frame after and before the current one; frames past the clip are
    // refused with the reason; a layer with a background clip has the colour-difference matte,
    // which against the shot itself leaves nothing of the shape.
    void stepsAndRefusals()
    {
        iOpen(vecSquare(10, 10, 20));
        QVERIFY(bMakeFrameCurrent(m_pProject, 2u));
        QVERIFY(bMatteSelectionNextFrame(m_pProject));
        QVERIFY(bMatteSelectionPreviousFrame(m_pProject));
        const CW_CLIP_ID output = eGetMatteOutputClipID(m_pProject);
        QVERIFY(!standin::imgReadClipFrame(m_pProject, output, 3).isNull());
        QVERIFY(!standin::imgReadClipFrame(m_pProject, output, 1).isNull());
        QVERIFY(standin::imgReadClipFrame(m_pProject, output, 2).isNull());

        QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(kiFrames - 1)));
        QVERIFY(!bMatteSelectionNextFrame(m_pProject));
        QVERIFY(!standin::testing::strGetLastRemovalMessage(m_pProject).empty());

        CW_MatteParameterSet* p = pGetMatteParameters(m_pProject, iGetCurrentSelectionID(m_pProject));
        QVERIFY(bMatteSelectionCurrentFrame(m_pProject));
        QCOMPARE(qAlpha(imgMatte(unsigned(kiFrames - 1)).pixel(20, 20)), 255);
        p->pBackgroundClip->setStaticValue(1u);
        QVERIFY2(
            bMatteSelectionCurrentFrame(m_pProject), standin::testing::strGetLastRemovalMessage(m_pProject).c_str());
        QCOMPARE(qAlpha(imgMatte(unsigned(kiFrames - 1)).pixel(20, 20)), 0);
    }

    // Notes of layers and clips go into the project file and come back; notes past their
    // bound make the file damaged.
    void notesInTheProjectFile()
    {
        const int first = iOpen(vecSquare(10, 10, 20));
        const int second = iAddPolygon(vecSquare(50, 50, 20), false);
        const QString text = QStringLiteral("Paint out the boom\nframes 1001-1003 = \"soft\"");
        auto write = [this](CW_MarkUpParameterSet* set, const QString& value) {
            Vosk::CompositeCommand command;
            set->pNotes->setValueAt(value, 4.0f, &command);
            QVERIFY(bMakeParameterChange(m_pProject, command, nullptr, 1.0f, true));
        };
        write(pGetLayerMarkUpParameters(m_pProject, first), text);
        write(pGetClipMarkUpParameters(m_pProject, 1), QStringLiteral("Grade later"));
        QCOMPARE(pGetLayerMarkUpParameters(m_pProject, first)->pNotes->valueAt(0.0f), text);
        QCOMPARE(pGetClipMarkUpParameters(m_pProject, 77), nullptr);
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("notes.pln"));
        standin::testing::vSetProjectFilePath(m_pProject, path);
        QVERIFY(bSaveProject(m_pProject));
        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(reopened);
        QCOMPARE(pGetLayerMarkUpParameters(reopened, first)->pNotes->valueAt(30.0f), text);
        QCOMPARE(pGetLayerMarkUpParameters(reopened, second)->pNotes->valueAt(0.0f), QString());
        QCOMPARE(pGetClipMarkUpParameters(reopened, 1)->pNotes->valueAt(0.0f), QStringLiteral("Grade later"));

        write(pGetClipMarkUpParameters(m_pProject, 1), QString(standin::projectfile::kiMaximumNotesLength + 1, 'n'));
        const QString large = QDir(m_dir.path()).filePath(QStringLiteral("large.pln"));
        standin::testing::vSetProjectFilePath(m_pProject, large);
        QVERIFY(bSaveProject(m_pProject));
        QVERIFY_THROWS_EXCEPTION(CW_BadFile, testenv::pOpenProjectFile(large));
    }
};

PLINTRA_TEST_MAIN(TstSplineMatte)
#include "tst_splinematte.moc"
