// The stand-in's keyframes: a layer's shape keys and the Track module's surface keys, a
// parameter's keys, the keyframe clipboard, and the project's change notices.
#include "TestEnvironment.h"

#include "standin/LayerGeometry.h"
#include "standin/testing.h"
#include "tolvane.h"
#include "velmor.h"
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
