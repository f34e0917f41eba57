// The stand-in's smoothing over selected trace points, through the engine calls: a shape keyed
// at a few frames only keeps its motion outside the range while it follows the smoothed
// surface inside; a path with nothing to smooth is left as it is, with no undo step; a range
// too short to smooth does nothing and says so.
#include "TestEnvironment.h"

#include "standin/model/LayerGeometry.h"
#include "standin/model/ReferencePoints.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <cmath>
#include <random>

namespace {

namespace sit = standin::testing;

constexpr unsigned int kuiTsFrames = 41;
constexpr unsigned int kuiTsCurrent = 20;
// Zoom of the view: the pointer picks within 8 screen pixels, a fraction of one here.
constexpr float kfTsZoom = 40.0f;

standin::SurfaceCorners stctTsCorners(unsigned int k, double jitter)
{
    const QPointF centre(80.0 + 2.0 * k, 60.0 + 0.5 * k);
    standin::SurfaceCorners corners {
        centre + QPointF(-30, -20), centre + QPointF(30, -20), centre + QPointF(30, 20), centre + QPointF(-30, 20)};
    // A fixed pattern of jitter, different at each corner and frame.
    for (std::size_t c = 0; c < 4; ++c)
        corners[c] += jitter * QPointF(std::sin(1.7 * k + 2.3 * c), std::cos(2.9 * k + 0.7 * c));
    return corners;
}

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

// A project of 41 frames whose layer's surface is keyed at every frame on the corners, with
// the shape keyed at the frames given; the middle frame current.
struct TsProject {
    CW_Instance pProject = nullptr;
    int iLayer = 0;

    TsProject(double jitter, const std::vector<unsigned int>& shapeFrames)
    {
        pProject = sit::pCreateProject();
        CW_BaseClipInfo info;
        info.uiWidth = 320;
        info.uiHeight = 240;
        info.uiCount = kuiTsFrames;
        info.iFrameOffset = 1001;
        sit::vRegisterClip(pProject, 1, info);
        iLayer = sit::iAddLayer(pProject, QStringLiteral("plane"));
        standin::LayerGeometry g;
        g.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (unsigned int k = 0; k < kuiTsFrames; ++k)
            g.mapSurfaceKeys[k] = stctTsCorners(k, jitter);
        for (unsigned int k : shapeFrames) {
            std::vector<standin::ShapePoint> shape(4);
            for (std::size_t c = 0; c < 4; ++c) {
                shape[c].dX = g.mapSurfaceKeys[k][c].x() + 3.0;
                shape[c].dY = g.mapSurfaceKeys[k][c].y() - 2.0;
            }
            g.mapShapeKeys[k] = shape;
        }
        sit::vSetLayerGeometry(pProject, iLayer, g);
        bSetCurrentSelection(pProject, iLayer, false);
        bMakeFrameCurrent(pProject, kuiTsCurrent);
        vSetZoom(pProject, kfTsZoom);
        pGetTrackingParameters(pProject, iLayer)->pSmoothingLevel->setStaticValue(6.0f);
    }

    // A click on the upper-left corner's trace point at the frame, as the Track page passes
    // it on; with extend it joins the selection.
    void vClick(unsigned int frame, bool extend)
    {
        const QPointF at = sit::stctGetLayerGeometry(pProject, iLayer).mapSurfaceKeys.at(frame)[0];
        vBeginTraceSelection(pProject, CW_MODULE_TRACK, float(at.x()), float(at.y()), 30, false, extend);
        QVERIFY(bEndTraceSelection(pProject, float(at.x()), float(at.y())));
    }
};

} // namespace

class TstTraceSmoothing : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { sit::vReset(); }

    // The shape keyed at 0, 20 and 40 only: inside the range it gets keys that keep its place
    // on the smoothed surface; outside, where it moved between its keys at 0 and 20 and at 20 and 40,
    // it moves as before.
    void shapeKeyedAtFewFramesKeepsItsMotionOutside()
    {
        TsProject p(1.0, {0, 20, 40});
        const standin::LayerGeometry before = sit::stctGetLayerGeometry(p.pProject, p.iLayer);
        p.vClick(8, false);
        p.vClick(32, true);
        QCOMPARE(sit::mapGetTraceSelection(p.pProject).at({-1, -1}), std::set<unsigned int>({8, 32}));
        QVERIFY(bSmoothOverSelectedFrames(p.pProject));
        const standin::LayerGeometry after = sit::stctGetLayerGeometry(p.pProject, p.iLayer);
        for (unsigned int k = 0; k < kuiTsFrames; ++k) {
            const auto shapeBefore = *standin::optShapeAt(before, k);
            const auto shapeAfter = *standin::optShapeAt(after, k);
            if (k <= 8 || k >= 32) {
                QVERIFY2(
                    bTsSame(after.mapSurfaceKeys.at(k), before.mapSurfaceKeys.at(k)), qPrintable(QString::number(k)));
                for (std::size_t c = 0; c < 4; ++c)
                    QVERIFY2(std::fabs(shapeAfter[c].dX - shapeBefore[c].dX) < 1e-9
                            && std::fabs(shapeAfter[c].dY - shapeBefore[c].dY) < 1e-9,
                        qPrintable(QStringLiteral("frame %1 point %2").arg(k).arg(c)));
                continue;
            }
            QVERIFY(!bTsSame(after.mapSurfaceKeys.at(k), before.mapSurfaceKeys.at(k)));
            // The shape keeps its place on the plane.
            const auto planeBefore
                = standin::imaging::homInverse(*standin::optSurfaceHomography(before.mapSurfaceKeys.at(k)));
            const auto planeAfter
                = standin::imaging::homInverse(*standin::optSurfaceHomography(after.mapSurfaceKeys.at(k)));
            QVERIFY(planeBefore && planeAfter);
            for (std::size_t c = 0; c < 4; ++c) {
                const auto was = planeBefore->apply({shapeBefore[c].dX, shapeBefore[c].dY});
                const auto now = planeAfter->apply({shapeAfter[c].dX, shapeAfter[c].dY});
                QVERIFY2(std::hypot(now.x - was.x, now.y - was.y) < 1e-9,
                    qPrintable(QStringLiteral("frame %1 point %2").arg(k).arg(c)));
            }
        }
        QCOMPARE(sit::vecGetUndoSteps(p.pProject).back(), std::string("SmoothSelectedFrames"));
    }

    // A path without jitter has nothing to smooth: no key changes, not even by rounding, and
    // no undo step is made; smoothing still took place.
    void steadyPathStaysAsItIs()
    {
        TsProject p(0.0, {0, 20, 40});
        const standin::LayerGeometry before = sit::stctGetLayerGeometry(p.pProject, p.iLayer);
        p.vClick(2, false);
        p.vClick(38, true);
        const std::size_t steps = sit::vecGetUndoSteps(p.pProject).size();
        QVERIFY(bSmoothOverSelectedFrames(p.pProject));
        const standin::LayerGeometry after = sit::stctGetLayerGeometry(p.pProject, p.iLayer);
        QCOMPARE(after.mapSurfaceKeys.size(), before.mapSurfaceKeys.size());
        for (const auto& [frame, corners] : before.mapSurfaceKeys)
            QVERIFY2(bTsSame(after.mapSurfaceKeys.at(frame), corners), qPrintable(QString::number(frame)));
        QVERIFY(after.mapShapeKeys == before.mapShapeKeys);
        QCOMPARE(sit::vecGetUndoSteps(p.pProject).size(), steps);
    }

    // Frames next to each other leave nothing between them to smooth; without a selection
    // there is nothing either.
    void rangeTooShortDoesNothing()
    {
        TsProject p(1.0, {0});
        QVERIFY(!bSmoothOverSelectedFrames(p.pProject));
        p.vClick(10, false);
        p.vClick(11, true);
        QVERIFY(!bSmoothOverSelectedFrames(p.pProject));
        QVERIFY(sit::vecGetUndoSteps(p.pProject).empty());
        p.vClick(12, true);
        QVERIFY(bSmoothOverSelectedFrames(p.pProject));
        QCOMPARE(sit::vecGetUndoSteps(p.pProject).size(), std::size_t(1));
    }
};

PLINTRA_TEST_MAIN(TstTraceSmoothing)
#include "tst_tracesmoothing.moc"
