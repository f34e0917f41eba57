/*
 * Runs the curve tree model against a small parameter tree and a curve scene. Each test builds a
 * TstTree first and a CurveTreeModel on its scene and root second, so the model goes before the
 * sets and the scene it points at. Rows are reached by name with find or by parameter with
 * findParameter, and curves are counted in scene.curves(). Structural changes are passed on
 * through addParameterSet, removeParameterSet or refresh, while a renamed set or a removed
 * parameter reaches the model by itself.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "curves/Curve.h"
#include "curves/CurveModel.h"
#include "curves/CurveTree.h"
#include "curves/CurveTreeItem.h"
#include "curves/CurveTreeModel.h"
#include "curves/CurveWindow.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QPixmap>
#include <QSignalSpy>
#include <memory>

namespace {
// A project's root holding a layer's set (two numeric parameters and a tracking subset
// with one), and a hidden mesh set.
struct TstTree {
    // Members are initialised in the order they are declared: the layer needs the project, and
    // pLayer needs both, so these must stay in this order.
    CW_Instance project = standin::testing::pCreateProject();
    int iLayer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
    Murn::ParameterSet root {QStringLiteral("Project")};
    CW_LayerParameterSet* pLayer = pGetLayerParameters(project, iLayer);
    Murn::ParameterSet tracking {QStringLiteral("Tracking")};
    Murn::ParameterSet mesh {QStringLiteral("Warp Mesh")};
    Murn::NumericParameter<double>* pOpacity = nullptr;
    Murn::NumericParameter<double>* pGain = nullptr;
    Murn::NumericParameter<float>* pSmoothing = nullptr;
    CurveModel scene;

    TstTree()
    {
        // The layer's own parameters come first in its set: ours are found by name.
        pOpacity = pLayer->pAddNumeric<double>(QStringLiteral("Test Opacity"), 0.5, 0.0, 1.0);
        // This one key, value 0.25 at time 1, is what gives opacity the picture for having
        // keyframes. Gain must stay without a key to show the opposite case.
        pOpacity->setValueAt(0.25, 1.0f);
        pGain = pLayer->pAddNumeric<double>(QStringLiteral("Test Gain"), 1.0, 0.0, 4.0);
        pSmoothing = tracking.pAddNumeric<float>(QStringLiteral("Smoothing"), 0.0f, 0.0f, 1.0f);
        mesh.pAddNumeric<double>(QStringLiteral("Mesh Point"), 0.0, 0.0, 1.0);
        mesh.setHidden(true);
        root.vAddSubset(pLayer);
        root.vAddSubset(&mesh);
        // Tracking joins after the layer's parameters are in place, yet the first test expects it
        // at row 0 of the layer. The row order therefore can't come from the order of insertion.
        pLayer->vAddSubset(&tracking);
        scene.setRangeStart(0);
        scene.setRangeEnd(100);
    }
    ~TstTree()
    {
        // The layer's set outlives this fixture's sets in the stand-in: it lets go of them.
        pLayer->vRemoveSubset(&tracking);
        root.vRemoveSubset(pLayer);
    }
    static QString name(const QModelIndex& index) { return index.data(Qt::DisplayRole).toString(); }
    // Searches depth first and returns the first match, so a name looked up here should occur once
    // in the tree. "Smoothing" is reached through Layer 1 and then Tracking. An invalid index
    // means that no row has the name, which the tests for hidden sets rely on.
    static QModelIndex find(const CurveTreeModel& model, const QString& text, const QModelIndex& parent = {})
    {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            if (name(index) == text)
                return index;
            const QModelIndex below = find(model, text, index);
            if (below.isValid())
                return below;
        }
        return QModelIndex();
    }
    // Pictures are compared as images because QPixmap has no equality operator. A cell without a
    // pixmap gives a null image.
    static QImage image(const QModelIndex& index, int column)
    {
        return index.siblingAtColumn(column).data(Qt::DisplayRole).value<QPixmap>().toImage();
    }
};

QImage imgCtPixmap(const char* name)
{
    return QPixmap(QStringLiteral(":/images/") + QLatin1String(name) + QStringLiteral(".png")).toImage();
}
} // namespace

class TstCurveTree : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { standin::testing::vReset(); }

    void theTreeListsSetsBeforeParametersAndLeavesHiddenSetsOut()
    {
        TstTree fixture;
        CurveTreeModel model(&fixture.scene, &fixture.root);
        // Constructing the model is enough to register it with the scene; nothing else in the test
        // does so.
        QCOMPARE(fixture.scene.treeModel(), &model);
        // The root is no row of its own: its name appears as the header text below. With the mesh
        // set hidden, only the layer is left at the top.
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex layer = model.index(0, 0);
        QCOMPARE(TstTree::name(layer), QStringLiteral("Layer 1"));
        QCOMPARE(TstTree::name(model.index(0, 0, layer)), QStringLiteral("Tracking"));
        QVERIFY(!TstTree::find(model, QStringLiteral("Warp Mesh")).isValid());
        QVERIFY(!TstTree::find(model, QStringLiteral("Mesh Point")).isValid());
        QCOMPARE(model.columnCount(layer), 4);
        const QModelIndex opacity = TstTree::find(model, QStringLiteral("Test Opacity"));
        QVERIFY(opacity.isValid());
        QCOMPARE(opacity.parent(), layer);
        // Keys show without a curve; the gain has none.
        QCOMPARE(TstTree::image(opacity, 3), imgCtPixmap("CurveHasKeyframes"));
        QCOMPARE(
            TstTree::image(TstTree::find(model, QStringLiteral("Test Gain")), 3), imgCtPixmap("CurveHasNoKeyframes"));
        QCOMPARE(TstTree::image(opacity, 1), imgCtPixmap("CurveInvisible"));
        QVERIFY(TstTree::image(layer, 3).isNull());
        // Column 4 is one past the last of the four columns, so this takes the fallback text for
        // an unknown column.
        QCOMPARE(model.itemOf(opacity)->columnValue(4).toString(), QStringLiteral("Missing case"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Project"));
        QCOMPARE(model.flags(opacity), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    // The order of reads matters here. Role UserRole + 1 only reports whether a curve exists,
    // while UserRole creates it, so the "no curve yet" checks have to come first.
    void askingForTheCurveMakesItWithTheParentsStates()
    {
        TstTree fixture;
        CurveTreeModel model(&fixture.scene, &fixture.root);
        const QModelIndex opacity = TstTree::find(model, QStringLiteral("Test Opacity"));
        CurveTreeItem* layer = model.itemOf(opacity.parent());
        // The lock is set while the layer has no curves at all. The curve made later must still
        // come out locked, so the state has to be kept on the item.
        layer->setLocked(true);
        QVERIFY(!opacity.data(Qt::UserRole + 1).toBool());
        QVERIFY(fixture.scene.curves().isEmpty());
        auto* curve = opacity.data(Qt::UserRole).value<Curve*>();
        QVERIFY(curve);
        QVERIFY(opacity.data(Qt::UserRole + 1).toBool());
        QCOMPARE(fixture.scene.curves(), QList<Curve*> {curve});
        QVERIFY(curve->isLocked());
        QVERIFY(!curve->isVisible());
        QCOMPARE(opacity.data(Qt::UserRole + 2).value<Murn::NumericParameterWithoutType*>(),
            static_cast<Murn::NumericParameterWithoutType*>(fixture.pOpacity));
        QCOMPARE(opacity.parent().data(Qt::UserRole + 2).value<Murn::ParameterSet*>(),
            static_cast<Murn::ParameterSet*>(fixture.pLayer));
        // A set's row answers the curve role with null, even after a curve was made below it.
        QVERIFY(!opacity.parent().data(Qt::UserRole).value<Curve*>());
    }

    void showingABranchMakesItsCurvesButLockingDoesNot()
    {
        TstTree fixture;
        CurveTreeModel model(&fixture.scene, &fixture.root);
        CurveTreeItem* layer = model.itemOf(model.index(0, 0));
        layer->setLocked(true);
        QVERIFY(fixture.scene.curves().isEmpty());
        // Locking reaches the nested leaf without making its curve; findParameter only looks the
        // row up.
        QVERIFY(!model.findParameter(fixture.pSmoothing)->hasCurve());
        layer->setShown(true);
        // Every leaf below, the tracking set's too.
        QVERIFY(model.findParameter(fixture.pSmoothing)->hasCurve());
        for (Curve* curve : fixture.scene.curves()) {
            QVERIFY(curve->isVisible());
            QVERIFY(curve->isLocked());
        }
        const int made = int(fixture.scene.curves().size());
        // Opacity, gain and smoothing make three. The layer's own parameters may add more, so this
        // is a lower bound.
        QVERIFY(made >= 3);
        layer->toggleLocked();
        layer->toggleShown();
        for (Curve* curve : fixture.scene.curves()) {
            QVERIFY(!curve->isVisible());
            QVERIFY(!curve->isLocked());
        }
        // Hiding keeps the curves and only changes their state, so the count is the same as after
        // showing.
        QCOMPARE(int(fixture.scene.curves().size()), made);
        QCOMPARE(TstTree::image(model.index(0, 0), 1), imgCtPixmap("CurveInvisible"));
    }

    void addRemoveAndRefreshKeepPersistentIndexes()
    {
        TstTree fixture;
        CurveTreeModel model(&fixture.scene, &fixture.root);
        const QPersistentModelIndex opacity = TstTree::find(model, QStringLiteral("Test Opacity"));
        const QPersistentModelIndex smoothing = TstTree::find(model, QStringLiteral("Smoothing"));
        Murn::ParameterSet stabilise(QStringLiteral("Stabilise"));
        stabilise.pAddNumeric<double>(QStringLiteral("Zoom"), 1.0, 0.5, 2.0);
        fixture.pLayer->vAddSubset(&stabilise);
        // The set is attached to the layer first and the model told afterwards. The mesh set on
        // the next line is hidden and belongs to the root, not to this layer, and is refused.
        QVERIFY(model.addParameterSet(fixture.pLayer, &stabilise));
        QVERIFY(!model.addParameterSet(fixture.pLayer, &fixture.mesh));
        const QModelIndex layer = model.index(0, 0);
        // The new set lands at row 1, behind Tracking and ahead of the parameters. Opacity moves
        // down a row, and its persistent index has to move with it.
        QCOMPARE(TstTree::name(model.index(1, 0, layer)), QStringLiteral("Stabilise"));
        QCOMPARE(TstTree::name(opacity), QStringLiteral("Test Opacity"));

        // This drops the rows only. Tracking is still a subset of the layer, which is why refresh
        // brings it back further down.
        QVERIFY(model.removeParameterSet(&fixture.tracking));
        QVERIFY(!smoothing.isValid());
        QVERIFY(!model.findParameter(fixture.pSmoothing));
        QCOMPARE(TstTree::name(opacity), QStringLiteral("Test Opacity"));

        // A new parameter, the tracking set back in its place and a new name.
        fixture.pLayer->pAddNumeric<int>(QStringLiteral("Test Count"), 1, 0, 9);
        fixture.pLayer->vSetName(QStringLiteral("Sky"));
        model.refresh();
        QCOMPARE(TstTree::name(model.index(0, 0)), QStringLiteral("Sky"));
        QVERIFY(TstTree::find(model, QStringLiteral("Test Count")).isValid());
        QVERIFY(TstTree::find(model, QStringLiteral("Smoothing")).isValid());
        QCOMPARE(TstTree::name(opacity), QStringLiteral("Test Opacity"));
        // The local set is destroyed before the fixture, so the layer has to let go of it here.
        fixture.pLayer->vRemoveSubset(&stabilise);
    }

    void aRenamedSetTellsItsRow()
    {
        TstTree fixture;
        CurveTreeModel model(&fixture.scene, &fixture.root);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // No refresh follows: the rename alone must produce exactly one dataChanged, whose first
        // argument is the index of the renamed row.
        fixture.tracking.vSetName(QStringLiteral("Track"));
        QCOMPARE(changed.count(), 1);
        const QModelIndex row = changed.first().first().toModelIndex();
        QCOMPARE(TstTree::name(row), QStringLiteral("Track"));
    }

    void aDroppedRowTakesItsCurveOutOfTheSceneAndLetsGo()
    {
        TstTree fixture;
        // Held by pointer so that the model can be destroyed while the scene is still there to be
        // checked.
        auto model = std::make_unique<CurveTreeModel>(&fixture.scene, &fixture.root);
        CurveTreeItem* leaf = model->findParameter(fixture.pSmoothing);
        // Passing true makes the curve. The QPointers turn null once their objects are deleted,
        // which is how the test sees that row and curve are really gone.
        QPointer<Curve> curve = leaf->curve(true);
        QPointer<CurveTreeItem> item = leaf;
        QVERIFY(fixture.pSmoothing->bIsObservedBy(leaf));
        fixture.pLayer->vRemoveSubset(&fixture.tracking);
        model->refresh();
        QVERIFY(item.isNull());
        QVERIFY(curve.isNull());
        QVERIFY(!fixture.scene.curves().contains(curve.data()));
        // Nothing of the tree hears the parameter any more.
        fixture.pSmoothing->setValueAt(0.5f, 3.0f);
        fixture.pSmoothing->vClearKeys();

        // A parameter that goes takes its row and curve with it.
        CurveTreeItem* gain = model->findParameter(fixture.pGain);
        curve = gain->curve(true);
        item = gain;
        // Unlike the removed set above, a removed parameter needs no refresh: its row and curve
        // are gone as soon as the call returns.
        QVERIFY(fixture.pLayer->bRemove(QStringLiteral("Test Gain")));
        QVERIFY(item.isNull());
        QVERIFY(curve.isNull());
        model.reset();
        // Destroying the model also clears the scene's pointer to it.
        QCOMPARE(fixture.scene.treeModel(), nullptr);
        QVERIFY(fixture.scene.curves().isEmpty());
    }
};

PLINTRA_TEST_MAIN(TstCurveTree)
#include "tst_curvetree.moc"
