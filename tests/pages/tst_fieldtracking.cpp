// An interlaced clip tracked through the Track page: its fields are taken at different times
// and the plane moves between them, so each field has its own place. Track Forwards keys
// every field at its own time (the position that counts fields), in that field's rows,
// whether the run stops at each field or at each frame; Track Backwards brings the layer
// back the same way. The viewer shows each field at its own position, and the reference
// field carried by the track over the current one; auto-nudge matches in fields too.
#include "FieldClips.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "standin/model/LayerGeometry.h"

#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>

namespace {

constexpr int kiFrames = 6;
constexpr int kiFields = 2 * kiFrames;
// The tracker keys these fields within 0.031 px of the truth.
constexpr double kdFtNear = 0.05;
// Grey levels between the last field and the first carried onto it by a true track: 0.2
// here; a tenth of a field row off gives 0.9.
constexpr double kdFtSteady = 0.4;

// Auto-nudged corners lie within 0.13 px of the truth.
constexpr double kdFtNudged = 0.15;

using standin::imaging::Homography;

std::vector<unsigned int> vecFtTrackSteps(CW_Instance project)
{
    std::vector<unsigned int> frames;
    for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project))
        if (step.strOperation == "bTrackSelectionToNextFrame" || step.strOperation == "bTrackSelectionToPreviousFrame")
            frames.push_back(step.uiFrame);
    return frames;
}

// A field's rows to its frame's: y = 2 y' + the field's first row.
Homography homFtFieldRows(int firstRow)
{
    return Homography({1.0, 0.0, 0.0, 0.0, 2.0, double(firstRow), 0.0, 0.0, 1.0});
}

// Where the viewer shows a point of a field's rows: pixel centres on image points, the
// picture's corner at the origin offsets, each field row two display rows of the zoom tall.
QPointF ptFtView(CW_Instance project, const QPointF& field)
{
    const double zoom = fGetZoom(project);
    return {fGetOriginOffsetX(project) + zoom * (field.x() + 0.5),
        fGetOriginOffsetY(project) + 2.0 * zoom * (field.y() + 0.5)};
}

// Mean absolute difference of two viewer grabs, in grey levels, over the middle of a quad
// given in a field's rows (which the viewer stretches over two display rows each).
double dFtRegionDifference(CW_Instance project, const QImage& a, const QImage& b, const std::vector<QPointF>& quad)
{
    QPointF centre;
    for (const QPointF& p : quad)
        centre += p / 4.0;
    double sum = 0.0;
    int count = 0;
    for (double u = -0.5; u <= 0.5; u += 0.05)
        for (double v = -0.5; v <= 0.5; v += 0.05) {
            const QPointF p = centre + u * 0.6 * (quad[1] - quad[0]) + v * 0.6 * (quad[3] - quad[0]);
            const QPointF shown = ptFtView(project, p);
            const QPoint d(int(std::floor(shown.x())), int(std::floor(shown.y())));
            if (!a.rect().contains(d))
                continue;
            sum += std::abs(qGray(a.pixel(d)) - qGray(b.pixel(d)));
            ++count;
        }
    return count ? sum / count : 1e9;
}

} // namespace

class TstFieldTracking : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;

    QString qstrClip(bool upperFirst)
    {
        const QString folder
            = QDir(m_dir.path()).filePath(upperFirst ? QStringLiteral("upper") : QStringLiteral("lower"));
        const QString first = QDir(folder).filePath(QStringLiteral("shot.1001.png"));
        return QFileInfo::exists(first) ? first : fieldclip::qstrWriteClip(folder, kiFrames, upperFirst);
    }

    // The project current in the window, the Track page refreshed for it.
    CW_Instance pOpen(bool upperFirst)
    {
        m_w.vClose();
        m_w.pProject = fieldclip::pCreateProject(qstrClip(upperFirst),
            upperFirst ? CW_UPPER_FIELD_FIRST : CW_LOWER_FIELD_FIRST, QDir(m_dir.path()).filePath(QStringLiteral("p")));
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        m_w.pWindow->sltUpdateGUI(2);
        return m_w.pProject;
    }

    double dWorst(CW_Instance project, int layer, bool upperFirst, int field)
    {
        return testenv::dWorstCornerError(
            project, layer, unsigned(field), fieldclip::vecFieldCorners(upperFirst, field));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_w.bMake());
    }

    void cleanup()
    {
        pGetViewOptionsManager()->showZoomWindows = true;
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void viewerShowsEachField_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::newRow("upper first") << true;
        QTest::newRow("lower first") << false;
    }

    // Each frame's even rows are one colour and its odd rows another: at every position the
    // viewer shows that position's field alone, over the whole height of the frame.
    void viewerShowsEachField()
    {
        QFETCH(bool, upperFirst);
        const QColor even[3] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 220)};
        const QColor odd[3] = {QColor(230, 220, 40), QColor(40, 210, 220), QColor(210, 40, 200)};
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("rows"));
        QDir().mkpath(folder);
        for (int k = 0; k < 3; ++k) {
            QImage frame(64, 48, QImage::Format_RGB32);
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    frame.setPixel(x, y, (y % 2 ? odd[k] : even[k]).rgb());
            QVERIFY(frame.save(QDir(folder).filePath(QStringLiteral("rows.%1.png").arg(1001 + k))));
        }
        m_w.vClose();
        m_w.pProject = fieldclip::pCreateProject(QDir(folder).filePath(QStringLiteral("rows.1001.png")),
            upperFirst ? CW_UPPER_FIELD_FIRST : CW_LOWER_FIELD_FIRST, QDir(m_dir.path()).filePath(QStringLiteral("r")));
        QVERIFY(m_w.pProject);
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        m_w.pWindow->sltUpdateGUI(2);
        for (int position = 0; position < 6; ++position) {
            m_w.pWindow->sldrFrameNumber->setValue(position);
            QTRY_COMPARE(int(uiGetFrameNumber(m_w.pProject)), position);
            const QImage shown = m_w.pViewer->grabFramebuffer();
            const bool evenRows = (position % 2 == 0) == upperFirst;
            const QColor expected = evenRows ? even[position / 2] : odd[position / 2];
            // Display rows over the middle of the frame, a field's row stretched over two.
            const QPointF centre = ptFtView(m_w.pProject, QPointF(32, 12));
            const QPoint middle(int(std::floor(centre.x())), int(std::floor(centre.y())));
            for (int dy = -3; dy <= 3; ++dy) {
                const QColor seen = shown.pixelColor(middle + QPoint(0, dy));
                QVERIFY2(std::abs(seen.red() - expected.red()) <= 4 && std::abs(seen.green() - expected.green()) <= 4
                        && std::abs(seen.blue() - expected.blue()) <= 4,
                    qPrintable(QStringLiteral("position %1, row %2: %3 for %4")
                                   .arg(position)
                                   .arg(dy)
                                   .arg(seen.name(), expected.name())));
            }
        }
    }

    void fieldRowsShowWhereTheViewPutsThem_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("upper first, zoom 2") << true << 2.0f << QPointF(10, 20);
        QTest::newRow("lower first, zoom 2") << false << 2.0f << QPointF(10, 20);
        QTest::newRow("upper first, zoom 3, panned by fractions") << true << 3.0f << QPointF(11.4, 19.7);
        QTest::newRow("lower first, zoom 3, panned by fractions") << false << 3.0f << QPointF(11.4, 19.7);
    }

    // Each frame holds one bright row in each field, at different field rows. Stepped
    // through its positions with the slider, the view shows the bright row of that field
    // alone, on the frame row it lies on: the view keeps the frame's place while each
    // field's rows are drawn in their own place in it.
    void fieldRowsShowWhereTheViewPutsThem()
    {
        QFETCH(bool, upperFirst);
        QFETCH(float, zoom);
        QFETCH(QPointF, origin);
        pGetViewOptionsManager()->showZoomWindows = false;
        constexpr int kiGround = 40;
        // The bright field row of frame k: upper field row 5 + k, lower field row 15 + k.
        const auto brightRow = [](int k, bool upper) { return upper ? 5 + k : 15 + k; };
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("bands"));
        QDir().mkpath(folder);
        for (int k = 0; k < 2; ++k) {
            QImage frame(64, 48, QImage::Format_RGB32);
            frame.fill(qRgb(kiGround, kiGround, kiGround));
            for (int x = 20; x < 44; ++x) {
                frame.setPixel(x, 2 * brightRow(k, true), qRgb(255, 255, 255));
                frame.setPixel(x, 2 * brightRow(k, false) + 1, qRgb(255, 255, 255));
            }
            QVERIFY(frame.save(QDir(folder).filePath(QStringLiteral("bands.%1.png").arg(1001 + k))));
        }
        m_w.vClose();
        m_w.pProject = fieldclip::pCreateProject(QDir(folder).filePath(QStringLiteral("bands.1001.png")),
            upperFirst ? CW_UPPER_FIELD_FIRST : CW_LOWER_FIELD_FIRST, QDir(m_dir.path()).filePath(QStringLiteral("b")));
        QVERIFY(m_w.pProject);
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        m_w.pWindow->sltUpdateGUI(2);
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, zoom);
        vSetOrigin(m_w.pProject, float(origin.x()), float(origin.y()));
        // Where the top of frame row 0 shows: the first position's field row 0, stretched
        // over two display rows of the zoom, is centred on its frame row.
        const double frameTop = origin.y() + zoom * (0.5 - (upperFirst ? 0.0 : 1.0));
        for (int position = 0; position < 4; ++position) {
            m_w.pWindow->sldrFrameNumber->setValue(position);
            QTRY_COMPARE(int(uiGetFrameNumber(m_w.pProject)), position);
            const QImage grab = m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
            // The brightness above the ground, centred down the picture, over the middle of
            // the bright rows.
            const QPointF topLeft = ptFtView(m_w.pProject, QPointF(24, -0.5));
            const QPointF bottomRight = ptFtView(m_w.pProject, QPointF(40, 23.5));
            double sum = 0.0;
            double weighted = 0.0;
            for (int y = int(std::ceil(topLeft.y())); y < int(bottomRight.y()); ++y)
                for (int x = int(std::ceil(topLeft.x())); x < int(bottomRight.x()); ++x) {
                    const QRgb p = grab.pixel(x, y);
                    if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                        continue;
                    const double w = std::max(0, qGray(p) - kiGround);
                    sum += w;
                    weighted += w * (y + 0.5);
                }
            QVERIFY(sum > 0.0);
            const bool upper = (position % 2 == 0) == upperFirst;
            const int frameRow = 2 * brightRow(position / 2, upper) + (upper ? 0 : 1);
            const double expected = frameTop + zoom * (frameRow + 0.5);
            QVERIFY2(std::abs(weighted / sum - expected) <= 0.5,
                qPrintable(QStringLiteral("position %1: the bright row shows at %2, its frame row at %3")
                               .arg(position)
                               .arg(weighted / sum)
                               .arg(expected)));
        }
    }

    void warpedReferenceIsItsField_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::newRow("upper first") << true;
        QTest::newRow("lower first") << false;
    }

    // On the last field, the first field carried by a true track is that last field again:
    // inside the plane the view shows one steady image, though the two fields lie in the
    // other rows of their frames and 30 px apart.
    void warpedReferenceIsItsField()
    {
        QFETCH(bool, upperFirst);
        pGetViewOptionsManager()->showZoomWindows = false;
        CW_Instance project = pOpen(upperFirst);
        QVERIFY(project);
        vResizeWindow(project, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(project, 2.0f);
        vSetOrigin(project, 10.0f, 20.0f);
        const int last = kiFields - 1;
        m_w.pWindow->sltSetFrame(last);
        const QImage plain = m_w.pViewer->grabFramebuffer();
        m_w.pWindow->sltSetFrame(0);
        const QImage first = m_w.pViewer->grabFramebuffer();

        const int layer = testenv::iDrawTrackingLayer(project, fieldclip::vecFieldCorners(upperFirst, 0));
        QVERIFY(layer != 0);
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, layer);
        const std::vector<standin::ShapePoint> shape = geometry.mapShapeKeys.at(0);
        for (int field = 0; field < kiFields; ++field) {
            // From the first field's rows to this field's, through the frame.
            const Homography carry
                = *standin::imaging::homInverse(homFtFieldRows(fieldclip::iFirstRow(upperFirst, field)))
                * fieldclip::homMotion(field) * *standin::imaging::homInverse(fieldclip::homMotion(0))
                * homFtFieldRows(fieldclip::iFirstRow(upperFirst, 0));
            std::vector<standin::ShapePoint> moved = shape;
            for (standin::ShapePoint& p : moved) {
                const standin::imaging::Point2 q = carry.apply({p.dX, p.dY});
                p.dX = q.x;
                p.dY = q.y;
            }
            geometry.mapShapeKeys[unsigned(field)] = moved;
            const std::vector<QPointF> corners = fieldclip::vecFieldCorners(upperFirst, field);
            geometry.mapSurfaceKeys[unsigned(field)] = {corners[0], corners[1], corners[2], corners[3]};
        }
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        m_w.pWindow->sltUpdateGUI(2);
        auto* box = m_w.pPage->findChild<QCheckBox*>(QStringLiteral("chkbxViewWarpedReference"));
        QVERIFY(box && box->isChecked());
        m_w.pWindow->sltSetFrame(last);
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), 0u);
        const QImage over = m_w.pViewer->grabFramebuffer();
        const std::vector<QPointF> plane = fieldclip::vecFieldCorners(upperFirst, last);
        const double apart = dFtRegionDifference(project, first, plain, plane);
        const double steady = dFtRegionDifference(project, over, plain, plane);
        QVERIFY2(apart > 10.0, qPrintable(QString::number(apart)));
        QVERIFY2(steady < kdFtSteady, qPrintable(QString::number(steady)));
    }

    // AdjustTrack's auto-nudge on a clip of fields: with the masters on the first field, a
    // surface keyed 1.5 px off on the later fields is brought to where each field shows the
    // plane, on fields of both kinds.
    void autoNudgeMatchesEachField()
    {
        CW_Instance project = pOpen(true);
        QVERIFY(project);
        const int layer = testenv::iDrawTrackingLayer(project, fieldclip::vecFieldCorners(true, 0));
        QVERIFY(layer != 0);
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int field = 1; field < kiFields; ++field) {
            const std::vector<QPointF> corners = fieldclip::vecFieldCorners(true, field);
            for (std::size_t i = 0; i < 4; ++i)
                geometry.mapSurfaceKeys[unsigned(field)][i] = corners[i] + QPointF(1.5, -1.0);
        }
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        CW_MacroCommand points(QStringLiteral("CreateReferencePoints"));
        for (const int corner :
            {CW_CORNER_LOWER_LEFT, CW_CORNER_LOWER_RIGHT, CW_CORNER_UPPER_LEFT, CW_CORNER_UPPER_RIGHT}) {
            float x = 0.0f;
            float y = 0.0f;
            bool failed = true;
            vGetSurfacePosition(project, corner, x, y, failed);
            QVERIFY(!failed);
            setActiveReferencePoint(
                project, 0, corner, newReferencePoint(project, corner, x, y, true, &points), &points);
        }
        vLogCommand(project, &points);
        setReferencePointFrame(project, -1, -1, 0, nullptr);
        for (const unsigned int field : {1u, 2u, 7u}) {
            QVERIFY(bMakeFrameCurrent(project, field));
            for (const int corner :
                {CW_CORNER_LOWER_LEFT, CW_CORNER_LOWER_RIGHT, CW_CORNER_UPPER_LEFT, CW_CORNER_UPPER_RIGHT}) {
                CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
                QVERIFY2(autoNudgePoint(project, true, false, field, corner, 0, 30, 30, 10, 10, &macro),
                    strGetLastNudgeMessage(project).c_str());
                vLogCommand(project, &macro);
            }
            const double worst = dWorst(project, layer, true, int(field));
            QVERIFY2(worst < kdFtNudged, qPrintable(QStringLiteral("field %1 off by %2 px").arg(field).arg(worst)));
        }
    }

    void tracksEveryField_data()
    {
        QTest::addColumn<bool>("upperFirst");
        QTest::addColumn<bool>("eachField");
        QTest::newRow("upper first, stopping at each field") << true << true;
        QTest::newRow("upper first, stopping at each frame") << true << false;
        QTest::newRow("lower first, stopping at each field") << false << true;
        QTest::newRow("lower first, stopping at each frame") << false << false;
    }

    // The clip's twelve positions are its six frames' fields in time order; every one is
    // keyed within 0.05 px of where its field shows the plane. A frame's two
    // fields lie 3 px apart, so a track of whole frames misses every other field.
    void tracksEveryField()
    {
        QFETCH(bool, upperFirst);
        QFETCH(bool, eachField);
        // A step that fails tells the user in a message box.
        testenv::ModalAnswerer answerer;
        CW_Instance project = pOpen(upperFirst);
        QVERIFY(project);
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiCount, unsigned(kiFields));
        const int layer = testenv::iDrawTrackingLayer(project, fieldclip::vecFieldCorners(upperFirst, 0));
        QVERIFY(layer != 0);
        m_w.pWindow->sltUpdateGUI(2);
        auto* fields = m_w.pPage->findChild<QCheckBox*>(QStringLiteral("chkbxTrackIndividualFields"));
        QVERIFY(fields && fields->isEnabled());
        if (eachField != fields->isChecked())
            QTest::mouseClick(fields, Qt::LeftButton);
        QCOMPARE(bool(bGetTrackIndividualFields(project)), eachField);

        QVERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->sldrFrameNumber->value(), kiFields - 1);
        QVERIFY2(standin::testing::strGetLastTrackMessage(project).empty(),
            standin::testing::strGetLastTrackMessage(project).c_str());
        QVERIFY(answerer.boxes().isEmpty());
        // A step to each field, or to each frame, every field keyed on the way.
        std::vector<unsigned int> steps;
        for (unsigned int f = 0; f + 1 < unsigned(kiFields); f += eachField ? 1 : 2)
            steps.push_back(f);
        QCOMPARE(vecFtTrackSteps(project), steps);
        for (int field = 1; field < kiFields; ++field) {
            const double worst = dWorst(project, layer, upperFirst, field);
            QVERIFY2(worst < kdFtNear, qPrintable(QStringLiteral("field %1 off by %2 px").arg(field).arg(worst)));
        }

        // Back again from the last field, keyed anew from there.
        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
        QTest::mouseClick(m_w.pWindow->btnRenderBackwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->sldrFrameNumber->value(), 0);
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), unsigned(kiFields - 1));
        for (int field = 0; field + 1 < kiFields; ++field) {
            const double worst = dWorst(project, layer, upperFirst, field);
            QVERIFY2(
                worst < kdFtNear, qPrintable(QStringLiteral("back at field %1 off by %2 px").arg(field).arg(worst)));
        }
    }
};

PLINTRA_TEST_MAIN(TstFieldTracking)
#include "tst_fieldtracking.moc"
