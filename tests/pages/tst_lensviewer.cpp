// The Lens page's road in the viewer, on a generated grid of straight lines seen through a
// known lens: Locate Lines, New Line and clicks on segments (or segments drawn by hand),
// Calibrate, Undistort This; what is drawn over the frame at each step, the calibrated
// camera against the truth, and the export after the render.
#include "LensPageFixture.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "clips/frmExportLensData.h"
#include "standin/imaging/Lens.h"
#include "viewer/ViewOptionsManager.h"

#include <QAction>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <map>

namespace st = standin::testing;
using standin::imaging::LensModel;
using standin::imaging::Point2;

namespace {

constexpr float kfLvZoom = 2.0f;
constexpr float kfLvOriginX = 10.0f;
constexpr float kfLvOriginY = 20.0f;
constexpr double kdLvK1 = -0.14;

// The widget pixel over an image point: the picture's corner shows at the origin, a pixel's
// centre half a zoomed pixel further in.
QPoint ptLvWidget(double x, double y)
{
    return QPoint(
        int(std::floor(kfLvOriginX + (x + 0.5) * kfLvZoom)), int(std::floor(kfLvOriginY + (y + 0.5) * kfLvZoom)));
}

// The image point a widget pixel shows at its centre.
Point2 ptLvImage(const QPoint& widget)
{
    return {(widget.x() + 0.5 - kfLvOriginX) / kfLvZoom - 0.5, (widget.y() + 0.5 - kfLvOriginY) / kfLvZoom - 0.5};
}

bool bLvRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
}

bool bLvGreen(QRgb p)
{
    return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60;
}

// The fitted lines' colour, (0, 0.6, 0).
bool bLvFitted(QRgb p)
{
    return qGreen(p) > 130 && qGreen(p) < 175 && qRed(p) < 40 && qBlue(p) < 40;
}

bool bLvYellow(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60;
}

int iLvCount(const QImage& image, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

bool bLvNear(const QImage& image, const QPoint& at, int radius, bool (*test)(QRgb))
{
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if (image.rect().contains(at + QPoint(dx, dy)) && test(image.pixel(at + QPoint(dx, dy))))
                return true;
    return false;
}

// A point of an edge of the grid seen through the lens, at the widget pixel nearest to it
// among those near the wanted place along the edge: the pixel's image point then lies
// within a few hundredths of a pixel of the edge.
QPoint ptLvOnEdge(const LensModel& truth, const lensclip::EdgeKey& edge, double along)
{
    const auto [vertical, line, side] = edge;
    const double across = lensclip::dGridLine(line) + side * lensclip::kdLineWidth / 2.0;
    QPoint best;
    double bestOff = 1e9;
    for (double t = along - 6.0; t <= along + 6.0; t += 0.05) {
        const Point2 u = vertical ? Point2 {across, t} : Point2 {t, across};
        const auto image = standin::imaging::ptPlaneToImage(
            truth, {(u.x - truth.ptCentre.x) / truth.dFocalX, (u.y - truth.ptCentre.y) / truth.dFocalY});
        const QPoint widget = ptLvWidget(image->x, image->y);
        const auto back = standin::imaging::ptImageToPlane(truth, ptLvImage(widget));
        const double off = std::fabs((vertical ? truth.ptCentre.x + truth.dFocalX * back->x
                                               : truth.ptCentre.y + truth.dFocalY * back->y)
            - across);
        if (off < bestOff) {
            bestOff = off;
            best = widget;
        }
    }
    return best;
}

} // namespace

class TstLensViewer : public QObject {
    Q_OBJECT

    LensPageWindow m_w;
    QTemporaryDir m_dir;

    template <typename T> T* pControl(const char* name) { return m_w.pLens->findChild<T*>(QLatin1String(name)); }

    void vClick(QAbstractButton* button)
    {
        QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    void vMoveTo(const QPoint& at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), Qt::NoButton, buttons,
            Qt::NoModifier);
        QCoreApplication::sendEvent(m_w.pViewer, &move);
    }

    void vFixView()
    {
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, kfLvZoom);
        vSetOrigin(m_w.pProject, kfLvOriginX, kfLvOriginY);
    }

    void vRefresh() { m_w.pWindow->sltUpdateGUI(2); }

    QImage imgView() { return m_w.pViewer->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    std::vector<CW_LineSegment> vecSegments()
    {
        auto segments = m_w.pCamera()->getLineParameters(float(uiGetFrameNumber(m_w.pProject)), true)->pGetSegments();
        return segments ? *segments : std::vector<CW_LineSegment>();
    }

    static void vType(QLineEdit* edit, const QString& text)
    {
        QVERIFY(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Two detected segments of the edge, the first and the last along it, picked with the
    // mouse: hovering turns each red with the cursor of a segment in no line, a click puts
    // it on the current line, and then it shows the cursor of a segment in a line.
    void vPickTwoSegments(const lensclip::EdgeKey& edge, const LensModel& truth, int line)
    {
        const std::vector<CW_LineSegment> segments = vecSegments();
        std::vector<int> onEdge;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const CW_LineSegment& s = segments[i];
            lensclip::EdgeKey key;
            double off = 0.0;
            // Long enough to count at the threshold of 10.
            if (s.iLine == INT_MAX && std::hypot(s.fEndX - s.fStartX, s.fEndY - s.fStartY) > 12.0
                && lensclip::bGridEdge(truth, {s.fStartX, s.fStartY}, {s.fEndX, s.fEndY}, 1.0, key, off) && key == edge)
                onEdge.push_back(int(i));
        }
        QVERIFY2(onEdge.size() >= 2, qPrintable(QString::number(onEdge.size())));
        auto along = [&](int i) {
            const CW_LineSegment& s = segments[std::size_t(i)];
            return std::get<0>(edge) ? s.fStartY + s.fEndY : s.fStartX + s.fEndX;
        };
        const auto [first, last] = std::minmax_element(
            onEdge.begin(), onEdge.end(), [&](int a, int b) { return along(a) < along(b); });
        for (int index : {*first, *last}) {
            const CW_LineSegment& s = segments[std::size_t(index)];
            const QPoint at = ptLvWidget((s.fStartX + s.fEndX) / 2.0, (s.fStartY + s.fEndY) / 2.0);
            vMoveTo(at);
            QCOMPARE(m_w.pLens->iGetHighlightedSegment(), index);
            QCOMPARE(m_w.pViewer->cursor().shape(), Qt::BitmapCursor);
            QVERIFY(bLvNear(imgView(), at, 1, &bLvRed));
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, {}, at);
            QCOMPARE(vecSegments()[std::size_t(index)].iLine, line);
            QVERIFY(!m_w.pLens->bGetLineSelected());
            vMoveTo(at);
            QCOMPARE(m_w.pLens->iGetHighlightedSegment(), index);
            QCOMPARE(m_w.pViewer->cursor().shape(), Qt::ArrowCursor);
        }
        vMoveTo(QPoint(2, 2));
    }

    // Two segments of the edge drawn by hand, each from one place on it to another.
    void vDrawTwoSegments(const lensclip::EdgeKey& edge, const LensModel& truth, int line)
    {
        const std::size_t before = vecSegments().size();
        const double lengthAlong = std::get<0>(edge) ? lensclip::kiHeight : lensclip::kiWidth;
        for (const auto& [from, to] : {std::pair<double, double> {0.1, 0.4}, std::pair<double, double> {0.6, 0.9}}) {
            const QPoint start = ptLvOnEdge(truth, edge, from * lengthAlong);
            const QPoint end = ptLvOnEdge(truth, edge, to * lengthAlong);
            vMoveTo(start);
            QTest::mousePress(m_w.pViewer, Qt::LeftButton, {}, start);
            vMoveTo((start + end) / 2, Qt::LeftButton);
            QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, {}, end);
            const CW_LineSegment drawn = vecSegments().back();
            QCOMPARE(drawn.iLine, line);
            QCOMPARE(drawn.fStartX, float(ptLvImage(start).x));
            QCOMPARE(drawn.fEndY, float(ptLvImage(end).y));
        }
        QCOMPARE(vecSegments().size(), before + 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QVERIFY(m_w.bMakeLens());
        QVERIFY2(m_w.pViewer->width() >= int(lensclip::kiWidth * kfLvZoom + kfLvOriginX)
                && m_w.pViewer->height() >= int(lensclip::kiHeight * kfLvZoom + kfLvOriginY),
            qPrintable(QStringLiteral("%1 x %2").arg(m_w.pViewer->width()).arg(m_w.pViewer->height())));
    }

    void cleanup() { m_w.vClose(); }

    void cleanupTestCase() { m_w.vDestroy(); }

    void calibrateAndUndistort_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("centre");
        QTest::newRow("segments picked") << false << false;
        QTest::newRow("segments picked, centre calibrated") << false << true;
        QTest::newRow("segments drawn by hand") << true << false;
    }
    // Locate Lines, three (six with the centre) bent lines of the grid made of two segments
    // each, Calibrate: the lens is the grid's within 5% (the centre within 1% of the width);
    // Undistort This shows the undistorted clip, whose lines are straight; the export still
    // holds the calibration.
    void calibrateAndUndistort()
    {
        QFETCH(bool, byHand);
        QFETCH(bool, centre);
        LensModel truth = lensclip::lensTruth(kdLvK1);
        if (centre)
            truth.ptCentre = {lensclip::kiWidth * 0.53, lensclip::kiHeight * 0.46};
        const QString folder = m_dir.filePath(centre ? QStringLiteral("off") : QStringLiteral("grid"));
        const QString clip = QFileInfo::exists(folder + QStringLiteral("/grid.1001.png"))
            ? folder + QStringLiteral("/grid.1001.png")
            : lensclip::qstrWriteClip(folder, truth, 2);
        QVERIFY(!clip.isEmpty());
        CW_Instance project = m_w.pOpen(clip);
        vSetOutputDirectory(project, true, m_dir.filePath(QStringLiteral("renders")));
        vFixView();
        QVERIFY(m_w.pWindow->actPointerTool->isChecked());
        vClick(pControl<QPushButton>("btnLocateLines"));
        QVERIFY(m_w.bWaitIdle());
        vRefresh();
        const std::size_t found = vecSegments().size();
        QVERIFY(found > 60);
        // Segments in no line are green; the centre cross is yellow.
        const QImage located = imgView();
        QVERIFY(iLvCount(located, &bLvGreen) > 2000);
        QVERIFY(bLvNear(located, ptLvWidget(lensclip::kiWidth * 0.5 + 4, lensclip::kiHeight * 0.5), 1, &bLvYellow));
        // Segments shorter than "Min Line length" are neither drawn nor picked.
        vType(pControl<QLineEdit>("iedtLineLengthThreshold"), QStringLiteral("45"));
        QCOMPARE(m_w.pCamera()->pLineLengthThreshold->valueAt(0.0f), 45u);
        QVERIFY(iLvCount(imgView(), &bLvGreen) < 50);
        if (!byHand)
            vType(pControl<QLineEdit>("iedtLineLengthThreshold"), QStringLiteral("10"));

        testenv::vChooseInList(pControl<QComboBox>("cboxCameraModel"), 1);
        QCOMPARE(m_w.pCamera()->pCameraModel->valueAt(0.0f), 1u);
        if (centre)
            vClick(pControl<QAbstractButton>("chkbxCalibrateCentre"));
        QVERIFY(!pControl<QPushButton>("btnCalibrate")->isEnabled());

        std::vector<lensclip::EdgeKey> edges {{true, 0, 1}, {true, 7, -1}, {false, 0, 1}};
        // The centre needs lines all round the frame.
        if (centre)
            edges.insert(edges.end(), {{false, 5, -1}, {true, 1, 1}, {false, 4, -1}});
        for (int line = 0; line < int(edges.size()); ++line) {
            vClick(pControl<QPushButton>("btnNewLine"));
            if (byHand)
                vDrawTwoSegments(edges[std::size_t(line)], truth, line);
            else
                vPickTwoSegments(edges[std::size_t(line)], truth, line);
        }
        // The lines are drawn in their colours, thick, and their fits through the lens.
        const QImage lined = imgView();
        QVERIFY(iLvCount(lined, &bLvFitted) > 500);

        vClick(pControl<QPushButton>("btnCalibrate"));
        QVERIFY(m_w.bWaitIdle());
        vRefresh();
        CW_CameraParameterSet* camera = m_w.pCamera();
        const double k1 = camera->pK1->valueAt(0.0f);
        QVERIFY2(std::fabs(k1 - kdLvK1) < 0.05 * std::fabs(kdLvK1), qPrintable(QString::number(k1)));
        QCOMPARE(pControl<QLineEdit>("dedtCameraDistortionK1")->text(), QString::number(k1, 'g', 6));
        Tam_Camera calibrated;
        QVERIFY(getCamera(project, 1, 0, calibrated));
        if (centre) {
            QVERIFY2(std::fabs(calibrated.dPrincipalX - truth.ptCentre.x) < 0.01 * lensclip::kiWidth,
                qPrintable(QString::number(calibrated.dPrincipalX)));
            QVERIFY2(std::fabs(calibrated.dPrincipalY - truth.ptCentre.y) < 0.01 * lensclip::kiWidth,
                qPrintable(QString::number(calibrated.dPrincipalY)));
        }
        // The calibrated camera maps the plane as the true lens does, within half a pixel over
        // the frame, and its two directions undo each other.
        double worstTruth = 0.0;
        double worstTrip = 0.0;
        for (int y = 0; y < lensclip::kiHeight; y += 8)
            for (int x = 0; x < lensclip::kiWidth; x += 8) {
                const double image[3] = {double(x), double(y), 1.0};
                double plane[3];
                double back[3];
                QVERIFY(tam_camera_image_to_plane(&calibrated, image, plane));
                QVERIFY(tam_camera_plane_to_image(&calibrated, plane, back));
                worstTrip = std::max(worstTrip, std::hypot(back[0] - x, back[1] - y));
                const auto q = standin::imaging::ptImageToPlane(truth, {double(x), double(y)});
                const Point2 u {truth.ptCentre.x + truth.dFocalX * q->x, truth.ptCentre.y + truth.dFocalY * q->y};
                const double undistorted[3] = {(u.x - calibrated.dPrincipalX) / calibrated.dFocalX,
                    (u.y - calibrated.dPrincipalY) / calibrated.dFocalY, 1.0};
                double seen[3];
                QVERIFY(tam_camera_plane_to_image(&calibrated, undistorted, seen));
                worstTruth = std::max(worstTruth, std::hypot(seen[0] - x, seen[1] - y));
            }
        QVERIFY2(worstTrip < 0.5, qPrintable(QString::number(worstTrip)));
        // Segments drawn by hand end where the mouse was, on the view's half-pixel grid; a
        // centre found from a few lines is a pixel or two off: within a pixel then.
        QVERIFY2(worstTruth < (byHand || centre ? 1.0 : 0.5), qPrintable(QString::number(worstTruth)));

        // Undistort This makes and shows the undistorted clip.
        vClick(m_w.pWindow->btnRenderThis);
        QVERIFY(m_w.bWaitIdle());
        vRefresh();
        const CW_CLIP_ID output = eGetClipIDToDisplay(project);
        QCOMPARE(qstrGetClipName(project, output), QStringLiteral("Undistort_plane"));
        QCOMPARE(eGetCameraUndistortedClipID(project, 1), output);
        const QImage straight(m_dir.filePath(QStringLiteral("renders/Undistort_plane.1001.png")));
        QVERIFY(!straight.isNull());
        const double worst
            = lensclip::dWorstBend([&](int x, int y) { return qGray(straight.pixel(x, y)) / 255.0; });
        QVERIFY2(worst < 0.5, qPrintable(QString::number(worst)));

        // The export from the page still holds the calibration.
        const QString document = qstrExportedLensDocument(pControl<QPushButton>("btnExportLensData"));
        QVERIFY2(document.contains(QStringLiteral("<K1>") + QString::number(double(float(k1)), 'g', 9)),
            qPrintable(document));
        QDir(m_dir.filePath(QStringLiteral("renders"))).removeRecursively();
    }

    // A line straight down through the centre of distortion is fitted too: its points all
    // have the same x in the plane, which leaves one row of the fit's equations empty.
    void lineThroughTheCentreIsFitted()
    {
        const QString folder = m_dir.filePath(QStringLiteral("grid"));
        const QString clip = QFileInfo::exists(folder + QStringLiteral("/grid.1001.png"))
            ? folder + QStringLiteral("/grid.1001.png")
            : lensclip::qstrWriteClip(folder, lensclip::lensTruth(kdLvK1), 2);
        m_w.pOpen(clip);
        vFixView();
        m_w.pCamera()->pCameraModel->setStaticValue(1);
        m_w.pCamera()->pK1->setStaticValue(float(kdLvK1));
        CW_LineParameters* lines = m_w.pCamera()->getLineParameters(0.0f, true);
        const float x = lensclip::kiWidth / 2.0f;
        std::vector<CW_LineSegment> segments(2);
        for (int i = 0; i < 2; ++i)
            segments[std::size_t(i)] = {x, 30.0f + 120.0f * i, x, 90.0f + 120.0f * i, -1.0f, 0.0f, x, 0};
        lines->vSetSegments(segments);
        lines->vSetCurrentLine(0);
        vRefresh();
        // Drawn over the gap between them (clear of the centre's cross) and beyond them.
        const QImage view = imgView();
        QVERIFY(bLvNear(view, ptLvWidget(x, 140.0), 2, &bLvFitted));
        QVERIFY(bLvNear(view, ptLvWidget(x, 20.0), 2, &bLvFitted));
    }

    // With the grid shown the segments and the cross are drawn but not the fits, and a press
    // picks nothing; a press that picked a line keeps the engine from the moves and the release.
    void gridAndPickedPress()
    {
        const QString folder = m_dir.filePath(QStringLiteral("grid"));
        const QString clip = QFileInfo::exists(folder + QStringLiteral("/grid.1001.png"))
            ? folder + QStringLiteral("/grid.1001.png")
            : lensclip::qstrWriteClip(folder, lensclip::lensTruth(kdLvK1), 2);
        CW_Instance project = m_w.pOpen(clip);
        vFixView();
        QVERIFY(bDetectCalibrationLinesCurrentFrame(project));
        CW_LineParameters* lines = m_w.pCamera()->getLineParameters(0.0f, true);
        lines->vSetCurrentLine(0);
        std::vector<CW_LineSegment> segments = vecSegments();
        segments[0].iLine = 0;
        segments[1].iLine = 0;
        lines->vSetSegments(segments);
        vRefresh();
        QVERIFY(iLvCount(imgView(), &bLvFitted) > 200);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->showGrid = true;
        const QImage gridded = imgView();
        QCOMPARE(iLvCount(gridded, &bLvFitted), 0);
        QVERIFY(iLvCount(gridded, &bLvGreen) > 2000);
        const CW_LineSegment& s = segments[5];
        const QPoint at = ptLvWidget((s.fStartX + s.fEndX) / 2.0, (s.fStartY + s.fEndY) / 2.0);
        QTest::mouseClick(m_w.pViewer, Qt::LeftButton, {}, at);
        QCOMPARE(vecSegments()[5].iLine, INT_MAX);
        view->showGrid = false;

        // A picking press: no engine release, no highlight while the button is down.
        const std::size_t inputs = st::stctGetViewerState(project).vecInputLog.size();
        QTest::mousePress(m_w.pViewer, Qt::LeftButton, {}, at);
        QVERIFY(m_w.pLens->bGetLineSelected());
        vMoveTo(at + QPoint(1, 0), Qt::LeftButton);
        QCOMPARE(m_w.pLens->iGetHighlightedSegment(), INT_MAX);
        QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, {}, at + QPoint(1, 0));
        QVERIFY(!m_w.pLens->bGetLineSelected());
        QCOMPARE(vecSegments()[5].iLine, 0);
        for (std::size_t i = inputs; i < st::stctGetViewerState(project).vecInputLog.size(); ++i)
            QVERIFY(st::stctGetViewerState(project).vecInputLog[i].strCall != "vButtonUp");
        view->showGrid = false;
    }
};

PLINTRA_TEST_MAIN(TstLensViewer)
#include "tst_lensviewer.moc"
