// Smoothing a track over trace points selected in the viewer, in the real main window on a
// clip shown from frame 1001. On the Track page a layer's corners follow a known smooth path
// with jitter of a known size added; the user shows the trace, clicks its points at two frames
// and presses Smooth Selected Frames: inside the range most of the jitter is gone, the two
// end frames and every frame outside are as they were, the shape went with the surface, and
// one Undo gives every key back. The same for a reference point's positions on AdjustTrack.
// And the selection itself: a click, Shift, a dragged rectangle, and how selected points are
// drawn.
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "cwbase/MacroCommand.h"
#include "pages/tracking/frmAdjustTrackPage.h"
#include "standin/model/LayerGeometry.h"
#include "standin/model/ReferencePoints.h"
#include "viewer/ViewOptionsManager.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <cmath>
#include <random>

namespace {

namespace sit = standin::testing;

const std::pair<int, int> kSurface {-1, -1};

constexpr int kiTsFrames = 61;
constexpr int kiTsCurrent = 30;
constexpr float kfTsZoom = 3.0f;
constexpr float kfTsOriginX = 10.0f;
constexpr float kfTsOriginY = 20.0f;
// The jitter added to each coordinate: spread evenly over -1.5 .. 1.5 pixels.
constexpr double kdTsJitter = 1.5;
// The frames selected: the range's two ends.
constexpr unsigned int kuiTsFirst = 5;
constexpr unsigned int kuiTsLast = 55;

// The plane's corners at frame k (upper left, upper right, lower right, lower left): a pan that
// speeds up and sways, and a slow zoom.
standin::SurfaceCorners stctTsTruth(int k)
{
    const QPointF centre(100.0 + 1.0 * k + 0.004 * k * k, 90.0 + 0.4 * k + 8.0 * std::sin(0.05 * k));
    const double w = 40.0 + 0.05 * k;
    const double h = 30.0 + 0.04 * k;
    return {centre + QPointF(-w, -h), centre + QPointF(w, -h), centre + QPointF(w, h), centre + QPointF(-w, h)};
}

// Jitter for every frame, corner and axis, the same on every run.
std::vector<std::array<QPointF, 4>> vecTsJitter(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> spread(-kdTsJitter, kdTsJitter);
    std::vector<std::array<QPointF, 4>> jitter(kiTsFrames);
    for (auto& frame : jitter)
        for (QPointF& p : frame) {
            const double x = spread(random);
            p = QPointF(x, spread(random));
        }
    return jitter;
}

QPoint ptTsWidget(const QPointF& image)
{
    // The display pixel that covers the point: the origin is where the image's outer corner
    // shows, a pixel's centre half a zoomed pixel further in.
    return QPoint(int(std::floor((image.x() + 0.5) * kfTsZoom + kfTsOriginX)),
        int(std::floor((image.y() + 0.5) * kfTsZoom + kfTsOriginY)));
}

bool bTsYellowish(QRgb p)
{
    return qRed(p) > 180 && qGreen(p) > 180 && qBlue(p) < 90;
}

int iTsCount(const QImage& image, const QPoint& centre, int half, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = centre.y() - half; y <= centre.y() + half; ++y)
        for (int x = centre.x() - half; x <= centre.x() + half; ++x)
            count += image.rect().contains(x, y) && test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// Bit for bit: QPointF's own comparison allows rounding.
bool bTsSame(const QPointF& a, const QPointF& b)
{
    return a.x() == b.x() && a.y() == b.y();
}

bool bTsSame(const standin::SurfaceCorners& a, const standin::SurfaceCorners& b)
{
    for (std::size_t c = 0; c < 4; ++c)
        if (!bTsSame(a[c], b[c]))
            return false;
    return true;
}

bool bTsSame(
    const std::map<unsigned int, standin::SurfaceCorners>& a, const std::map<unsigned int, standin::SurfaceCorners>& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [frame, corners] : a)
        if (b.count(frame) == 0 || !bTsSame(corners, b.at(frame)))
            return false;
    return true;
}

// Root mean square of the distances, coordinate by coordinate.
struct TsRms {
    double dSum = 0.0;
    int iCount = 0;
    void vAdd(const QPointF& a, const QPointF& b)
    {
        dSum += (a.x() - b.x()) * (a.x() - b.x()) + (a.y() - b.y()) * (a.y() - b.y());
        iCount += 2;
    }
    double dValue() const { return iCount > 0 ? std::sqrt(dSum / iCount) : 0.0; }
};

} // namespace

class TstTraceSmoothing : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    int m_iLayer = 0;

    template <typename T> T* pChild(QWidget* page, const char* name)
    {
        return page->findChild<T*>(QLatin1String(name));
    }

    frmAdjustTrackPage* pAdjustPage() { return m_w.pWindow->findChild<frmAdjustTrackPage*>(); }

    // Frames of a flat grey picture: only the track matters here.
    QString qstrWriteClip()
    {
        QImage frame(320, 240, QImage::Format_RGB32);
        frame.fill(QColor(70, 70, 70));
        QString first;
        for (int k = 0; k < kiTsFrames; ++k) {
            const QString path = QDir(m_dir.path()).filePath(QStringLiteral("shot.%1.png").arg(1001 + k));
            if (!frame.save(path))
                return QString();
            if (k == 0)
                first = path;
        }
        return first;
    }

    // A project of the clip shown from 1001 with a layer whose surface and shape (a point on
    // each surface corner) are keyed at every frame on the corners given; the frame current.
    CW_Instance pOpenWithTrack(const std::vector<standin::SurfaceCorners>& corners, int frame)
    {
        m_w.vShowTab(QStringLiteral("Track"));
        CW_Instance project = m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        const standin::SurfaceCorners& start = corners.front();
        m_iLayer = testenv::iDrawTrackingLayer(project, {start.begin(), start.end()});
        standin::LayerGeometry g = sit::stctGetLayerGeometry(project, m_iLayer);
        g.mapShapeKeys.clear();
        g.mapSurfaceKeys.clear();
        for (int k = 0; k < kiTsFrames; ++k) {
            std::vector<standin::ShapePoint> shape(4);
            for (std::size_t c = 0; c < 4; ++c) {
                shape[c].dX = corners[std::size_t(k)][c].x();
                shape[c].dY = corners[std::size_t(k)][c].y();
            }
            g.mapShapeKeys[unsigned(k)] = shape;
            g.mapSurfaceKeys[unsigned(k)] = corners[std::size_t(k)];
        }
        sit::vSetLayerGeometry(project, m_iLayer, g);
        // A press beside the plane lets go of the corner the drawing dragged last.
        trackclip::vPress(project, QPointF(300, 230));
        trackclip::vRelease(project, QPointF(300, 230));
        vGoTo(frame);
        return project;
    }

    void vGoTo(int frame)
    {
        bMakeFrameCurrent(m_w.pProject, unsigned(frame));
        m_w.pWindow->sltSetFrame(frame);
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    // The view at the test's zoom and origin, and the trace shown 30 frames either side, as
    // the viewer's Trace button and its preferences leave it.
    void vShowTrace()
    {
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, kfTsZoom);
        vSetOrigin(m_w.pProject, kfTsOriginX, kfTsOriginY);
        pGetUserSettings()->setValue(QStringLiteral("ViewerTrace"), 30);
        auto* trace = m_w.pWindow->findChild<QAbstractButton*>(QStringLiteral("traceButton"));
        QVERIFY(trace && trace->isVisible() && trace->isEnabled());
        if (!trace->isChecked())
            QTest::mouseClick(trace, Qt::LeftButton);
        QVERIFY(pGetViewOptionsManager()->showTrace);
    }

    // Of the drawn trace points at a frame, the one farthest from every other trace point,
    // clicked; a click lands within a sixth of a pixel of it, and no other point is as near.
    void vClickIsolated(
        const std::vector<std::vector<QPointF>>& paths, unsigned int frame, Qt::KeyboardModifiers modifiers)
    {
        QPointF best;
        double bestApart = -1.0;
        for (const auto& path : paths) {
            const QPointF at = path[frame];
            double apart = 1e9;
            for (const auto& other : paths)
                for (int k = kiTsCurrent - 30; k <= kiTsCurrent + 30; ++k)
                    if (&other != &path || unsigned(k) != frame)
                        apart = std::min(apart, testenv::dApart(at, other[std::size_t(k)]));
            if (apart > bestApart) {
                bestApart = apart;
                best = at;
            }
        }
        QVERIFY2(bestApart > 0.4, qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(bestApart)));
        vClickAt(best, modifiers);
    }

    void vClickAt(const QPointF& image, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(m_w.pViewer, Qt::LeftButton, modifiers, ptTsWidget(image));
        QCoreApplication::processEvents();
    }

    void vMoveWithButton(const QPoint& at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), m_w.pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_w.pViewer, &move);
    }

    // The layer's smoothing level typed into the Track page's field, as one would.
    void vTypeSmoothingLevel(const QString& level)
    {
        auto* field = pChild<QLineEdit>(m_w.pPage, "dedtSmoothingLevel");
        QVERIFY(field && field->isVisible() && field->isEnabled());
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
        QTest::keyClicks(field, level);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
        QCOMPARE(double(pGetTrackingParameters(m_w.pProject, m_iLayer)->pSmoothingLevel->valueAt(float(kiTsCurrent))),
            level.toDouble());
    }

    void vClickSmooth(QWidget* page)
    {
        auto* button = pChild<QAbstractButton>(page, "btnSmoothSelectedFrames");
        QVERIFY(button && button->isVisible() && button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Smooth Selected Frames"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    std::vector<std::vector<QPointF>> vecSurfacePaths(const standin::LayerGeometry& g)
    {
        std::vector<std::vector<QPointF>> paths(4);
        for (const auto& [frame, corners] : g.mapSurfaceKeys)
            for (std::size_t c = 0; c < 4; ++c)
                paths[c].push_back(corners[c]);
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = qstrWriteClip();
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void init()
    {
        // The magnified windows would cover the top of the view, where traces run.
        pGetViewOptionsManager()->showZoomWindows = false;
    }

    void cleanup()
    {
        pGetViewOptionsManager()->showZoomWindows = true;
        pGetViewOptionsManager()->showTrace = false;
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.vClose();
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // The Track page: the corners' jitter mostly gone inside the range, the ends and the
    // frames outside untouched, the shape on the smoothed corners, one undo step.
    void trackSmoothedOverSelectedFrames()
    {
        const auto jitter = vecTsJitter(7);
        std::vector<standin::SurfaceCorners> corners;
        for (int k = 0; k < kiTsFrames; ++k) {
            standin::SurfaceCorners c = stctTsTruth(k);
            for (std::size_t i = 0; i < 4; ++i)
                c[i] += jitter[std::size_t(k)][i];
            corners.push_back(c);
        }
        CW_Instance project = pOpenWithTrack(corners, kiTsCurrent);
        vShowTrace();
        vTypeSmoothingLevel(QStringLiteral("8"));
        const standin::LayerGeometry before = sit::stctGetLayerGeometry(project, m_iLayer);
        const auto paths = vecSurfacePaths(before);
        vClickIsolated(paths, kuiTsFirst, Qt::NoModifier);
        vClickIsolated(paths, kuiTsLast, Qt::ShiftModifier);
        const auto selected = sit::mapGetTraceSelection(project);
        QCOMPARE(int(selected.size()), 1);
        QCOMPARE(selected.begin()->first, std::make_pair(-1, -1));
        QCOMPARE(selected.begin()->second, std::set<unsigned int>({kuiTsFirst, kuiTsLast}));
        const std::size_t steps = sit::vecGetUndoSteps(project).size();

        vClickSmooth(m_w.pPage);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("SmoothSelectedFrames"));
        const standin::LayerGeometry after = sit::stctGetLayerGeometry(project, m_iLayer);
        QCOMPARE(after.mapSurfaceKeys.size(), before.mapSurfaceKeys.size());
        TsRms added;
        TsRms left;
        for (unsigned int k = 0; k < unsigned(kiTsFrames); ++k) {
            const bool inside = k > kuiTsFirst && k < kuiTsLast;
            if (!inside) {
                QVERIFY2(
                    bTsSame(after.mapSurfaceKeys.at(k), before.mapSurfaceKeys.at(k)), qPrintable(QString::number(k)));
                QVERIFY2(after.mapShapeKeys.at(k) == before.mapShapeKeys.at(k), qPrintable(QString::number(k)));
                continue;
            }
            const standin::SurfaceCorners truth = stctTsTruth(int(k));
            for (std::size_t c = 0; c < 4; ++c) {
                added.vAdd(before.mapSurfaceKeys.at(k)[c], truth[c]);
                left.vAdd(after.mapSurfaceKeys.at(k)[c], truth[c]);
                // The shape's points sat on the corners and stay on them.
                const standin::ShapePoint& p = after.mapShapeKeys.at(k)[c];
                QVERIFY(testenv::dApart(QPointF(p.dX, p.dY), after.mapSurfaceKeys.at(k)[c]) < 1e-6);
            }
        }
        QVERIFY2(left.dValue() < added.dValue() / 3.0,
            qPrintable(QStringLiteral("%1 of %2 left").arg(left.dValue()).arg(added.dValue())));

        QVERIFY(m_w.pWindow->actEditUndo->isEnabled());
        m_w.pWindow->actEditUndo->trigger();
        QCoreApplication::processEvents();
        const standin::LayerGeometry undone = sit::stctGetLayerGeometry(project, m_iLayer);
        QVERIFY(bTsSame(undone.mapSurfaceKeys, before.mapSurfaceKeys));
        QVERIFY(undone.mapShapeKeys == before.mapShapeKeys);
    }

    // AdjustTrack: the four points nudged off their paths at every frame, the surface with
    // them; each point's trace selected at the same two frames and smoothed there, the surface
    // following the points; ends, outside and Undo as above.
    void referencePointsSmoothedOverSelectedFrames()
    {
        std::vector<standin::SurfaceCorners> corners;
        for (int k = 0; k < kiTsFrames; ++k)
            corners.push_back(stctTsTruth(k));
        CW_Instance project = pOpenWithTrack(corners, 0);
        vTypeSmoothingLevel(QStringLiteral("8"));
        m_w.vShowTab(QStringLiteral("AdjustTrack"));
        QCoreApplication::processEvents();
        frmAdjustTrackPage* page = pAdjustPage();
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));
        const auto jitter = vecTsJitter(12);
        // One step of the history for the whole nudging, which keeps far fewer.
        vStorePreEventTooState(project);
        CW_MacroCommand nudges(QStringLiteral("AddKeyframe"));
        for (int k = 0; k < kiTsFrames; ++k)
            for (int corner = 0; corner < 4; ++corner) {
                const QPointF j = jitter[std::size_t(k)][std::size_t(standin::iSurfaceIndex(corner))];
                // The engine's y points up.
                moveReferencePoint(project, 0, unsigned(k), corner, 0, float(j.x()), float(-j.y()), true, &nudges);
            }
        vLogCommand(project, &nudges);
        vStorePostEventTooState(project);
        vGoTo(kiTsCurrent);
        vShowTrace();
        QVERIFY(pChild<QAbstractButton>(page, "chkbxViewUnselectedTraces")->isChecked());
        const standin::ReferencePoints pointsBefore = sit::stctGetReferencePoints(project, m_iLayer);
        const standin::LayerGeometry before = sit::stctGetLayerGeometry(project, m_iLayer);
        std::vector<std::vector<QPointF>> traces;
        for (int corner = 0; corner < 4; ++corner) {
            const auto& keys = pointsBefore.aCorners[std::size_t(corner)][0].mapKeys;
            QCOMPARE(int(keys.size()), kiTsFrames);
            traces.emplace_back();
            for (const auto& key : keys)
                traces.back().push_back(key.second);
        }
        // Each trace's two frames, the others' points joining the first with Shift.
        std::map<std::pair<int, int>, std::set<unsigned int>> expected;
        for (int corner = 0; corner < 4; ++corner)
            for (const unsigned int frame : {kuiTsFirst, kuiTsLast}) {
                vClickIsolated(
                    {traces[std::size_t(corner)]}, frame, expected.empty() ? Qt::NoModifier : Qt::ShiftModifier);
                expected[{corner, 0}].insert(frame);
            }
        QCOMPARE(sit::mapGetTraceSelection(project), expected);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();

        vClickSmooth(page);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("SmoothSelectedFrames"));
        const standin::ReferencePoints pointsAfter = sit::stctGetReferencePoints(project, m_iLayer);
        const standin::LayerGeometry after = sit::stctGetLayerGeometry(project, m_iLayer);
        TsRms added;
        TsRms left;
        for (int corner = 0; corner < 4; ++corner) {
            const auto& keysBefore = pointsBefore.aCorners[std::size_t(corner)][0].mapKeys;
            const auto& keysAfter = pointsAfter.aCorners[std::size_t(corner)][0].mapKeys;
            const std::size_t index = std::size_t(standin::iSurfaceIndex(corner));
            QCOMPARE(keysAfter.size(), keysBefore.size());
            for (unsigned int k = 0; k < unsigned(kiTsFrames); ++k) {
                if (k <= kuiTsFirst || k >= kuiTsLast) {
                    QVERIFY2(bTsSame(keysAfter.at(k), keysBefore.at(k)), qPrintable(QString::number(k)));
                    QVERIFY2(bTsSame(after.mapSurfaceKeys.at(k), before.mapSurfaceKeys.at(k)),
                        qPrintable(QString::number(k)));
                    continue;
                }
                added.vAdd(keysBefore.at(k), stctTsTruth(int(k))[index]);
                left.vAdd(keysAfter.at(k), stctTsTruth(int(k))[index]);
                // The surface goes where the points went.
                QVERIFY(testenv::dApart(after.mapSurfaceKeys.at(k)[index], keysAfter.at(k)) < 1e-6);
            }
        }
        QVERIFY2(left.dValue() < added.dValue() / 3.0,
            qPrintable(QStringLiteral("%1 of %2 left").arg(left.dValue()).arg(added.dValue())));

        m_w.pWindow->actEditUndo->trigger();
        QCoreApplication::processEvents();
        QVERIFY(sit::stctGetReferencePoints(project, m_iLayer) == pointsBefore);
        const standin::LayerGeometry undone = sit::stctGetLayerGeometry(project, m_iLayer);
        QVERIFY(bTsSame(undone.mapSurfaceKeys, before.mapSurfaceKeys));
        QVERIFY(undone.mapShapeKeys == before.mapShapeKeys);
    }

    // A click takes a trace point and draws it in the selection colour; Shift adds one and a
    // Shift click on a selected point drops it; a dragged rectangle takes every point inside;
    // a click on nothing drops them all, and Smooth then changes nothing.
    void tracePointsSelectedWithThePointer()
    {
        std::vector<standin::SurfaceCorners> corners;
        for (int k = 0; k < kiTsFrames; ++k)
            corners.push_back(stctTsTruth(k));
        CW_Instance project = pOpenWithTrack(corners, kiTsCurrent);
        vShowTrace();
        const auto paths = vecSurfacePaths(sit::stctGetLayerGeometry(project, m_iLayer));
        const QPointF at10 = paths[0][10];
        const QPointF at20 = paths[0][20];
        const QImage plain = m_w.pViewer->grabFramebuffer();
        QCOMPARE(iTsCount(plain, ptTsWidget(at10), 2, &bTsYellowish), 0);

        vClickAt(at10);
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], std::set<unsigned int>({10}));
        const QImage one = m_w.pViewer->grabFramebuffer();
        QVERIFY(iTsCount(one, ptTsWidget(at10), 2, &bTsYellowish) >= 9);
        QCOMPARE(iTsCount(one, ptTsWidget(at20), 2, &bTsYellowish), 0);

        vClickAt(at20, Qt::ShiftModifier);
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], std::set<unsigned int>({10, 20}));
        vClickAt(at10, Qt::ShiftModifier);
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], std::set<unsigned int>({20}));
        // Without Shift a click starts again.
        vClickAt(paths[2][40]);
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], std::set<unsigned int>({40}));
        // A click on the surface's corner takes the corner, and leaves the trace's points be.
        vClickAt(paths[1][kiTsCurrent]);
        QVERIFY(bGetControlPointSelected(project));
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], std::set<unsigned int>({40}));

        // A rectangle around the upper-left corner's path from frame 10 to 40, begun away
        // from every point, takes those frames (the path moves right as the frames go on).
        double top = 1e9;
        double bottom = -1e9;
        for (int k = 10; k <= 40; ++k) {
            top = std::min(top, paths[0][std::size_t(k)].y());
            bottom = std::max(bottom, paths[0][std::size_t(k)].y());
        }
        const QPointF from((paths[0][9].x() + paths[0][10].x()) / 2.0, top - 3.0);
        const QPointF to((paths[0][40].x() + paths[0][41].x()) / 2.0, bottom + 3.0);
        QTest::mousePress(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTsWidget(from));
        vMoveWithButton(ptTsWidget((from + to) / 2.0));
        vMoveWithButton(ptTsWidget(to));
        // The rectangle is drawn while it is dragged: its dashed left edge.
        const QImage dragging = m_w.pViewer->grabFramebuffer();
        int edge = 0;
        for (int y = ptTsWidget(from).y() + 2; y < ptTsWidget(to).y() - 2; ++y)
            edge += iTsCount(dragging, QPoint(ptTsWidget(from).x() - 1, y), 0, &bTsYellowish) > 0
                    || iTsCount(dragging, QPoint(ptTsWidget(from).x(), y), 0, &bTsYellowish) > 0
                ? 1
                : 0;
        QVERIFY2(edge > (ptTsWidget(to).y() - ptTsWidget(from).y()) / 3, qPrintable(QString::number(edge)));
        QTest::mouseRelease(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTsWidget(to));
        std::set<unsigned int> expected;
        for (unsigned int k = 10; k <= 40; ++k)
            expected.insert(k);
        QCOMPARE(sit::mapGetTraceSelection(project)[kSurface], expected);

        vClickAt(QPointF(30, 30));
        QVERIFY(sit::mapGetTraceSelection(project).empty());
        const standin::LayerGeometry before = sit::stctGetLayerGeometry(project, m_iLayer);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        vClickSmooth(m_w.pPage);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
        QVERIFY(bTsSame(sit::stctGetLayerGeometry(project, m_iLayer).mapSurfaceKeys, before.mapSurfaceKeys));
    }
};

PLINTRA_TEST_MAIN(TstTraceSmoothing)
#include "tst_tracesmoothing.moc"
