// The stand-in's keyframes: a layer's shape keys and the Track module's surface keys, a
// parameter's keys, the keyframe clipboard, and the project's change notices.
#include "TestEnvironment.h"

#include "standin/model/LayerGeometry.h"
#include "standin/model/LayerMattes.h"
#include "standin/testing/testing.h"
#include "tolvane.h"
#include "velmor.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"

#include <QSignalSpy>

namespace {

// A project of 10 frames with one layer whose shape and surface are keyed at the frames.
struct KsProject {
    CW_Instance pProject = nullptr;
    int iLayer = 0;

    KsProject(const std::vector<unsigned int>& frames)
    {
        pProject = standin::testing::pCreateProject();
        CW_BaseClipInfo info;
        info.uiWidth = 320;
        info.uiHeight = 240;
        info.uiCount = 10;
        info.iFrameOffset = 1001;
        standin::testing::vRegisterClip(pProject, 1, info);
        iLayer = standin::testing::iAddLayer(pProject, QStringLiteral("plane"));
        standin::LayerGeometry g;
        for (unsigned int k : frames) {
            std::vector<standin::ShapePoint> shape(3);
            for (size_t i = 0; i < shape.size(); ++i) {
                shape[i].dX = 10.0 * i + k;
                shape[i].dY = 20.0 + i;
            }
            g.mapShapeKeys[k] = shape;
            g.mapSurfaceKeys[k] = {QPointF(k, 0), QPointF(k + 50, 0), QPointF(k + 50, 40), QPointF(k, 40)};
        }
        standin::testing::vSetLayerGeometry(pProject, iLayer, g);
        bSetCurrentSelection(pProject, iLayer, false);
    }

    std::vector<unsigned int> vecShapeFrames() const
    {
        std::vector<unsigned int> frames;
        for (const auto& entry : standin::testing::stctGetLayerGeometry(pProject, iLayer).mapShapeKeys)
            frames.push_back(entry.first);
        return frames;
    }
};

} // namespace

class TstStandinKeyframes : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { standin::testing::vReset(); }

    // Add keys the shape where it lies, delete takes a key but never the last, delete all
    // leaves the current frame's shape as the one key; each is an undo step.
    void shapeKeys()
    {
        KsProject p({2, 6});
        bMakeFrameCurrent(p.pProject, 4);
        const auto between = standin::optShapeAt(standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer), 4);
        bool canAdd = false;
        bool canDelete = true;
        vGetLayerShapeKeyframeable(p.pProject, canAdd, canDelete);
        QVERIFY(canAdd && !canDelete);
        vAddLayerShapeKeyframe(p.pProject);
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({2, 4, 6}));
        QVERIFY(standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer).mapShapeKeys.at(4) == *between);
        int previous = 0;
        int next = 0;
        getLayerShapePreviousAndNextKeyframes(p.pProject, previous, next);
        QCOMPARE(previous, 2);
        QCOMPARE(next, 6);
        std::vector<CW_KEYFRAME_TYPE> flags(10, 9);
        vGetLayerShapeKeyframeArray(p.pProject, flags.data());
        QCOMPARE(flags, std::vector<CW_KEYFRAME_TYPE>({0, 0, 1, 0, 1, 0, 1, 0, 0, 0}));
        QCOMPARE(getLayerShapeKeyframeArray(p.pProject), std::vector<float>({2.0f, 4.0f, 6.0f}));

        vDeleteAllLayerShapeKeyframes(p.pProject);
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({4}));
        vGetLayerShapeKeyframeable(p.pProject, canAdd, canDelete);
        QVERIFY(!canAdd && !canDelete);
        vDeleteLayerShapeKeyframe(p.pProject);
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({4}));

        bool reRender = false;
        QVERIFY(bUndo(p.pProject, reRender));
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({2, 4, 6}));
        QVERIFY(bUndo(p.pProject, reRender));
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({2, 6}));
    }

    // A key of single points: each point moves between its own keys, a key that leaves it
    // unkeyed passed over (whatever that key holds for it).
    void pointsMoveBetweenTheirOwnKeys()
    {
        KsProject p({0, 8});
        standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer);
        std::vector<standin::ShapePoint> single = g.mapShapeKeys.at(0);
        for (standin::ShapePoint& point : single) {
            point.bKeyed = false;
            point.dX = 999.0;
        }
        single[1].bKeyed = true;
        single[1].dX = 50.0;
        g.mapShapeKeys[4] = single;
        standin::testing::vSetLayerGeometry(p.pProject, p.iLayer, g);
        const auto geometry = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer);
        // Point i lies at 10 i + k on the two whole keys (k = 0 and 8).
        for (unsigned int k : {0u, 2u, 4u, 6u, 8u, 9u}) {
            const auto shape = standin::optShapeAt(geometry, k);
            QVERIFY(shape && shape->size() == 3);
            QCOMPARE((*shape)[0].dX, double(std::min(k, 8u)));
            QCOMPARE((*shape)[2].dX, 20.0 + std::min(k, 8u));
            const double one = k <= 4 ? 10.0 + (50.0 - 10.0) * k / 4.0
                : k <= 8              ? 50.0 + (18.0 - 50.0) * (k - 4) / 4.0
                                      : 18.0;
            QCOMPARE((*shape)[1].dX, one);
            QVERIFY(std::all_of(shape->begin(), shape->end(), [](const auto& point) { return point.bKeyed; }));
        }
    }

    // A layer linked to another's track carries its shape key at or before the frame by the
    // other's surface: a key of single points gives its other points as their own keys do.
    void linkedLayerCarriesPointsAsKeyed()
    {
        KsProject p({0, 8});
        const int follower = standin::testing::iAddLayer(p.pProject, QStringLiteral("follower"));
        standin::LayerGeometry g = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer);
        g.mapSurfaceKeys.clear();
        std::vector<standin::ShapePoint> single = g.mapShapeKeys.at(0);
        for (standin::ShapePoint& point : single) {
            point.bKeyed = false;
            point.dX = 999.0;
        }
        single[1].bKeyed = true;
        single[1].dX = 50.0;
        g.mapShapeKeys[4] = single;
        standin::testing::vSetLayerGeometry(p.pProject, follower, g);
        CW_LayerParameterSet* parameters = pGetLayerParameters(p.pProject, follower);
        pGetLayerLinkedToTrack(parameters)->setStaticValue(true);
        pGetLayerLinkedLayer(parameters)->setStaticValue(p.iLayer);
        const standin::LayerRecord* layer = standin::pFindLayer(*p.pProject, follower);
        QVERIFY(layer);
        // The leader's surface moves 1 pixel right a frame: from the key at 4 to frame 6, 2.
        const auto shape = standin::optLinkedShapeAt(*p.pProject, *layer, 6);
        const auto keyed = *standin::optShapeAt(g, 4);
        QVERIFY(shape && shape->size() == 3);
        for (std::size_t i = 0; i < 3; ++i)
            QVERIFY2(
                std::fabs((*shape)[i].dX - (keyed[i].dX + 2.0)) < 1e-9, qPrintable(QString::number((*shape)[i].dX)));
        QCOMPARE((*shape)[1].dX, 52.0);
    }

    void keysOfTheSelectedPoint_data()
    {
        QTest::addColumn<bool>("points");
        QTest::newRow("points") << true;
        QTest::newRow("whole spline") << false;
    }

    // With "Points" the selected point alone is keyed and unkeyed, and add and delete are
    // offered for that point; with the whole spline a key of single points becomes whole.
    void keysOfTheSelectedPoint()
    {
        QFETCH(bool, points);
        KsProject p({2, 6});
        setUnifiedSplineKeyframing(p.pProject, !points);
        standin::testing::vSetSelectedShapePoint(p.pProject, 1);
        bMakeFrameCurrent(p.pProject, 4);
        const auto before = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer);
        const auto between = *standin::optShapeAt(before, 4);
        bool canAdd = false;
        bool canDelete = true;
        vGetLayerShapeKeyframeable(p.pProject, canAdd, canDelete);
        QVERIFY(canAdd && !canDelete);
        vAddLayerShapeKeyframe(p.pProject);
        auto keys = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer).mapShapeKeys;
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({2, 4, 6}));
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(keys.at(4)[i].bKeyed, !points || i == 1);
            QCOMPARE(keys.at(4)[i].dX, between[i].dX);
        }
        vGetLayerShapeKeyframeable(p.pProject, canAdd, canDelete);
        QVERIFY(!canAdd && canDelete);
        if (points) {
            // Another point is not keyed here: it may be, and its neighbours' keys stay.
            standin::testing::vSetSelectedShapePoint(p.pProject, 0);
            vGetLayerShapeKeyframeable(p.pProject, canAdd, canDelete);
            QVERIFY(canAdd && !canDelete);
            vDeleteLayerShapeKeyframe(p.pProject);
            QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({2, 4, 6}));
            // Keyed for the whole spline, every point holds its value there.
            setUnifiedSplineKeyframing(p.pProject, true);
            vAddLayerShapeKeyframe(p.pProject);
            keys = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer).mapShapeKeys;
            QVERIFY(keys.at(4) == between);
            setUnifiedSplineKeyframing(p.pProject, false);
            standin::testing::vSetSelectedShapePoint(p.pProject, 1);
            bool reRender = false;
            QVERIFY(bUndo(p.pProject, reRender));
        }
        // Deleting the point's key takes the frame's key with it when it keyed nothing else.
        vDeleteLayerShapeKeyframe(p.pProject);
        QVERIFY(standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer).mapShapeKeys == before.mapShapeKeys);
        // A key that keys other points too stays for them; the point's last key stays.
        bMakeFrameCurrent(p.pProject, 6);
        vDeleteLayerShapeKeyframe(p.pProject);
        bMakeFrameCurrent(p.pProject, 2);
        vDeleteLayerShapeKeyframe(p.pProject);
        keys = standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer).mapShapeKeys;
        QCOMPARE(p.vecShapeFrames(), points ? std::vector<unsigned int>({2, 6}) : std::vector<unsigned int>({2}));
        QVERIFY(keys.at(2) == before.mapShapeKeys.at(2));
        if (points) {
            QVERIFY(keys.at(6)[0].bKeyed && !keys.at(6)[1].bKeyed && keys.at(6)[2].bKeyed);
            // With no key of its own left there, the point holds its one key's value.
            QCOMPARE(standin::optShapeAt(standin::testing::stctGetLayerGeometry(p.pProject, p.iLayer), 6)->at(1).dX,
                before.mapShapeKeys.at(2)[1].dX);
        }
    }

    // The Track module's own keys are the surface's; a module that keeps none has none and
    // refuses to add any.
    void moduleKeys()
    {
        KsProject p({1, 8});
        bMakeFrameCurrent(p.pProject, 8);
        bool canAdd = true;
        bool canDelete = false;
        getInternalKeyframeable(p.pProject, CW_MODULE_TRACK, canAdd, canDelete);
        QVERIFY(!canAdd && canDelete);
        deleteInternalKeyframe(p.pProject, CW_MODULE_TRACK);
        QCOMPARE(getInternalKeyframeArray(p.pProject, CW_MODULE_TRACK), std::vector<float>({1.0f}));
        // The shape keeps its keys.
        QCOMPARE(p.vecShapeFrames(), std::vector<unsigned int>({1, 8}));
        int previous = 0;
        int next = 0;
        getInternalPreviousAndNextKeyframes(p.pProject, CW_MODULE_TRACK, previous, next);
        QCOMPARE(previous, 1);
        QCOMPARE(next, -1);

        getInternalKeyframeable(p.pProject, CW_MODULE_STABILIZE, canAdd, canDelete);
        QVERIFY(!canAdd && !canDelete);
        QVERIFY(getInternalKeyframeArray(p.pProject, CW_MODULE_STABILIZE).empty());
        QVERIFY_THROWS_EXCEPTION(CW_Exception, addInternalKeyframe(p.pProject, CW_MODULE_STABILIZE));
    }

    // A parameter's keys: added with the value there, deleted, and all deleted with the value
    // at the current frame kept as the static value; each an undo step.
    void parameterKeys()
    {
        KsProject p({0});
        Murn::NumericParameter<double> rotation(QStringLiteral("Max Rotation"), 1.0, 0.0, 50.0);
        rotation.setValueAt(4.0, 2.0f);
        rotation.setValueAt(8.0, 6.0f);
        bMakeFrameCurrent(p.pProject, 5);
        vAddKeyframe(p.pProject, &rotation, 4, nullptr);
        QCOMPARE(rotation.uiGetKeyCount(), 3u);
        QCOMPARE(rotation.valueAt(4.0f), 6.0);
        vDeleteKeyframe(p.pProject, &rotation, 2, nullptr);
        QCOMPARE(rotation.uiGetKeyCount(), 2u);
        vDeleteAllKeyframes(p.pProject, &rotation, nullptr);
        QCOMPARE(rotation.uiGetKeyCount(), 0u);
        QCOMPARE(rotation.valueAt(0.0f), 7.0);
        bool reRender = false;
        for (unsigned int keys : {2u, 3u, 2u}) {
            QVERIFY(bUndo(p.pProject, reRender));
            QCOMPARE(rotation.uiGetKeyCount(), keys);
        }
        QCOMPARE(rotation.staticValue(), 1.0);
    }

    // A pasted value keys a parameter of the same value type only.
    void clipboardKeepsItsType()
    {
        KsProject p({0});
        Vosk::AbstractData clipboard;
        Murn::NumericParameter<double> rotation(QStringLiteral("Max Rotation"), 1.0, 0.0, 50.0);
        Murn::NumericParameter<double> zoom(QStringLiteral("Max Zoom"), 0.0, 0.0, 100.0);
        Murn::NumericParameter<bool> large(QStringLiteral("Large Motion"), false, false, true);
        QVERIFY(!bPasteFromClipboard(p.pProject, &zoom, 3, &clipboard));
        rotation.setValueAt(12.5, 3.0f);
        QVERIFY(bCopyToClipboard(p.pProject, &rotation, 3, &clipboard));
        QVERIFY(!bPasteFromClipboard(p.pProject, &large, 7, &clipboard));
        QCOMPARE(large.uiGetKeyCount(), 0u);
        QVERIFY(bPasteFromClipboard(p.pProject, &zoom, 7, &clipboard));
        QVERIFY(zoom.bHasKeyAt(7.0f));
        QCOMPARE(zoom.valueAt(7.0f), 12.5);
    }

    // The manager and the project object both tell of each change: an undo step, an undo,
    // a new current layer, a keying switch.
    void changesAreAnnounced()
    {
        KsProject p({2, 6});
        QSignalSpy manager(pGetProjectManager(p.pProject), &TOLV_ProjectManager::projectChanged);
        QSignalSpy object(pGetProjectObject(p.pProject), &CW_ProjectObject::projectChanged);
        bMakeFrameCurrent(p.pProject, 4);
        vAddLayerShapeKeyframe(p.pProject);
        bool reRender = false;
        bUndo(p.pProject, reRender);
        bSetCurrentSelection(p.pProject, 0, false);
        setUberAnimationState(p.pProject, true);
        QCOMPARE(manager.count(), 4);
        QCOMPARE(object.count(), 4);
        QVERIFY(standin::testing::stctGetKeyingSwitches(p.pProject).bUberKey);
        QVERIFY(!pGetProjectObject(nullptr));
    }
};

PLINTRA_TEST_MAIN(TstStandinKeyframes)
#include "tst_keyframes.moc"
