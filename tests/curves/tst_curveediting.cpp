/*
 * Tests key editing on curves: copy and paste, delete, the K toggle, nudging, smoothing and the
 * selection shortcuts. A fixture gives a project's layer two keyed parameters, wraps each in a
 * curve on one shared model and shows that model in a window. Edits enter as key presses on the
 * window's viewport or as direct calls on the model, and key times and values are read back from
 * the parameters themselves. Undo steps are counted by undoing them, so comparisons after a count
 * see the restored keys.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "curves/Curve.h"
#include "curves/CurveModel.h"
#include "curves/CurveNode.h"
#include "curves/CurveWindow.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QSignalSpy>
#include <memory>

namespace {
// Two keyed parameters of a project's layer as curves on a shown editor scene, one scene
// unit a pixel: a frame is 40 pixels wide.
struct TstEditing {
    // Members initialise in the order they are declared: the layer needs the project, pSet needs
    // both, and the keyed parameters further down need pSet.
    CW_Instance project = standin::testing::pCreateProject();
    int iLayer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
    CW_LayerParameterSet* pSet = pGetLayerParameters(project, iLayer);
    CurveModel model;
    std::unique_ptr<CurveWindow> pWindow;
    Murn::NumericParameter<double>* pOpacity = pKeyed(QStringLiteral("Opacity"), {{10, 1}, {12, 2}, {15, 1}});
    Murn::NumericParameter<double>* pGain = pKeyed(QStringLiteral("Gain"), {{3, 4}, {6, 5}});
    std::unique_ptr<Curve> pOpacityCurve;
    std::unique_ptr<Curve> pGainCurve;

    TstEditing()
    {
        model.setRangeStart(0);
        model.setRangeEnd(100);
        pOpacityCurve = std::make_unique<Curve>(&model, pOpacity);
        pGainCurve = std::make_unique<Curve>(&model, pGain);
        pWindow = std::make_unique<CurveWindow>(&model, false);
        pWindow->resize(640, 400);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        // Frame 10 (400 / 40) and value 1.5 (60 / 40, negative because scene y grows downwards),
        // close to Opacity's keys.
        pWindow->centerOn(QPointF(400, -60));
        model.updateAllPaths();
    }
    // Lets go of the curves while the window and the model still exist. The members then go in
    // reverse order, the window before the model.
    ~TstEditing()
    {
        pOpacityCurve.reset();
        pGainCurve.reset();
    }
    // Points hold time in x and value in y, while setValueAt takes the value first. This runs from
    // the member initialisers, before the constructor body, so it may use only members declared
    // above the parameters.
    Murn::NumericParameter<double>* pKeyed(const QString& name, const QList<QPointF>& keys)
    {
        auto* parameter = pSet->pAddNumeric<double>(name, 0.0, -20.0, 20.0);
        for (const QPointF& key : keys)
            parameter->setValueAt(key.y(), float(key.x()));
        return parameter;
    }
    // Only adds to the selection: nodes selected by an earlier call stay selected. Indices follow
    // key time, so 1 on Opacity is the key at 12.
    void vSelect(Curve* curve, const QList<unsigned int>& indices)
    {
        curve->setActive(true);
        for (unsigned int i : indices)
            curve->nodeAt(i)->setSelected(true);
    }
    void vKey(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(pWindow->viewport(), Qt::Key(key), modifiers);
    }
    // Counts the steps by taking them back, so afterwards the edits are gone and a second call
    // counts only what was done since. The limit of 20 ends the loop even if undo kept reporting
    // success.
    int iUndoSteps()
    {
        int steps = 0;
        bool reRender = false;
        while (steps < 20 && bUndo(project, reRender))
            ++steps;
        return steps;
    }
    static QList<QPointF> keys(const Murn::NumericParameterWithoutType* parameter)
    {
        QList<QPointF> all;
        for (unsigned int i = 0; i < parameter->uiGetKeyCount(); ++i)
            all.append(QPointF(parameter->fGetKeyTime(i), parameter->dGetKeyValue(i)));
        return all;
    }
};
} // namespace

class TstCurveEditing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { }
    void cleanup() { standin::testing::vReset(); }

    void copyMovePastePastesRelativeToThePlayHeadAsOneStep()
    {
        TstEditing editor;
        editor.vSelect(editor.pOpacityCurve.get(), {0, 1, 2});
        editor.vSelect(editor.pGainCurve.get(), {1});
        editor.vKey(Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(editor.model.clipboardSize(), 4);
        editor.model.setPlayPosition(40);
        editor.vKey(Qt::Key_V, Qt::ControlModifier);
        // The earliest copied key (Gain's at 6) lands on the play head; the rest keep their spacing.
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {6, 5}, {40, 5}}));
        // Both curves shift by 40 - 6 = 34, so 10, 12 and 15 become 44, 46 and 49 beside the
        // originals.
        QCOMPARE(
            TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 2}, {15, 1}, {44, 1}, {46, 2}, {49, 1}}));
        QCOMPARE(editor.pOpacityCurve->nodeCount(), 6u);
        // Node 4 is the pasted key at 46 with value 2; a higher value means a smaller y.
        QCOMPARE(editor.pOpacityCurve->nodeAt(4)->pos(), QPointF(46 * 40, -2 * 40));
        QCOMPARE(editor.iUndoSteps(), 1);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 2}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {6, 5}}));
    }

    void pasteDoesNothingWithoutKeysOrWithAGoneParameter()
    {
        TstEditing editor;
        editor.vKey(Qt::Key_V, Qt::ControlModifier);
        // Zero also shows that the fixture's own keys leave no undo step, so other counts belong
        // to the edits alone.
        QCOMPARE(editor.iUndoSteps(), 0);
        // Copying nothing empties the clipboard.
        editor.vKey(Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!editor.model.hasClipboard());

        editor.vSelect(editor.pGainCurve.get(), {0});
        editor.model.copySelectedKeys();
        QVERIFY(editor.model.hasClipboard());
        // The clipboard held only this parameter's key, so it is empty once the parameter has been
        // removed.
        QVERIFY(editor.pSet->bRemove(QStringLiteral("Gain")));
        QVERIFY(!editor.model.hasClipboard());
        editor.model.setPlayPosition(30);
        editor.model.pasteKeys();
        QCOMPARE(editor.iUndoSteps(), 0);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 2}, {15, 1}}));

        editor.vSelect(editor.pOpacityCurve.get(), {0});
        editor.model.copySelectedKeys();
        editor.model.clearClipboard();
        editor.model.pasteKeys();
        QCOMPARE(editor.iUndoSteps(), 0);
    }

    void deleteRemovesTheSelectedKeysOfEveryCurveInOneStep()
    {
        TstEditing editor;
        editor.vSelect(editor.pOpacityCurve.get(), {0, 2});
        editor.vSelect(editor.pGainCurve.get(), {1});
        QSignalSpy updates(&editor.model, &CurveModel::forceUpdateAllSignal);
        editor.vKey(Qt::Key_Delete);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{12, 2}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}}));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(editor.iUndoSteps(), 1);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 2}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {6, 5}}));
        // Nothing selected: nothing happens.
        editor.vKey(Qt::Key_Delete);
        // The count above used up the first delete's step, and undo brought the keys back
        // unselected, so zero means this press did nothing.
        QCOMPARE(editor.iUndoSteps(), 0);
    }

    void kTogglesTheKeyAtThePlayHeadOfTheOneSelectedNodesCurve()
    {
        TstEditing editor;
        // The selected node at 10 only picks the curve; the time to key comes from the play head.
        editor.vSelect(editor.pOpacityCurve.get(), {0});
        editor.model.setPlayPosition(20);
        editor.vKey(Qt::Key_K);
        QVERIFY(editor.pOpacity->bHasKeyAt(20.0f));
        // At 20 there was no key, so K added one; at 12 there is one, so K removes it.
        editor.model.setPlayPosition(12);
        editor.vKey(Qt::Key_K);
        QVERIFY(!editor.pOpacity->bHasKeyAt(12.0f));
        QCOMPARE(editor.iUndoSteps(), 2);
        // Two nodes selected: K does nothing.
        editor.vSelect(editor.pOpacityCurve.get(), {0, 1});
        editor.model.setPlayPosition(30);
        editor.vKey(Qt::Key_K);
        QVERIFY(!editor.pOpacity->bHasKeyAt(30.0f));
    }

    void upAndDownNudgeTheValuesInOneStep()
    {
        TstEditing editor;
        editor.vSelect(editor.pOpacityCurve.get(), {1});
        editor.vSelect(editor.pGainCurve.get(), {0});
        editor.vKey(Qt::Key_Up);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 3}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 5}, {6, 5}}));
        QCOMPARE(editor.pOpacityCurve->nodeAt(1)->pos(), QPointF(12 * 40, -3 * 40));
        editor.model.nudgeValue(-0.25);
        QCOMPARE(editor.pGain->dGetKeyValue(0), 4.75);
        QCOMPARE(editor.iUndoSteps(), 2);
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {6, 5}}));
    }

    void arrowsNudgeTimeOneStepPerCurveAndStopAtUnselectedKeys()
    {
        TstEditing editor;
        editor.vSelect(editor.pOpacityCurve.get(), {0, 1});
        editor.vSelect(editor.pGainCurve.get(), {1});
        editor.vKey(Qt::Key_Right);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{11, 1}, {13, 2}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {7, 5}}));
        // The selection has to follow the keys to their new times, because the next nudge acts on
        // it.
        QVERIFY(editor.pOpacityCurve->nodeAt(0)->isSelected());
        QVERIFY(editor.pOpacityCurve->nodeAt(1)->isSelected());
        QVERIFY(!editor.pOpacityCurve->nodeAt(2)->isSelected());
        // The tool strip's amount: two frames more would put Opacity's key onto its key at 15.
        editor.model.nudgeTime(2);
        // 13 + 2 = 15 is taken by an unselected key, so the whole curve stays, even its key at 11.
        // Gain has nothing in its way and goes from 7 to 9.
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{11, 1}, {13, 2}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {9, 5}}));
        // Time nudges make one step for each curve moved: two for Right, then one for the second
        // nudge, which moved only Gain.
        QCOMPARE(editor.iUndoSteps(), 3);
        QCOMPARE(TstEditing::keys(editor.pOpacity), (QList<QPointF> {{10, 1}, {12, 2}, {15, 1}}));
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {6, 5}}));
    }

    void anInterlacedNudgeMovesWholeFrames()
    {
        TstEditing editor;
        // Left now moves by two time units, so 6 becomes 4, still clear of the key at 3.
        editor.model.setInterlaced(true);
        editor.vSelect(editor.pGainCurve.get(), {1});
        editor.vKey(Qt::Key_Left);
        // Times count fields: a frame is two.
        QCOMPARE(TstEditing::keys(editor.pGain), (QList<QPointF> {{3, 4}, {4, 5}}));
    }

    void smoothingMakesTruncThirtyTimesStrengthPassesInOneStep_data()
    {
        // Each row fills the columns in this order. However many passes run, they make one undo
        // step; no pass makes none.
        QTest::addColumn<double>("strength");
        QTest::addColumn<int>("passes");
        QTest::addColumn<double>("middle");
        QTest::addColumn<double>("first");
        QTest::addColumn<int>("steps");
        // Opacity 1, 2, 1 with the middle key selected, the outer ones taking part unchanged:
        // each pass gives 0.95 v + 0.025 (1 + 1).
        QTest::newRow("0.03 does nothing") << 0.03 << 0 << 2.0 << 1.0 << 0;
        // Passes are 30 x strength with the fraction cut off: 0.9 gives 0, 3 gives 3 and 1.5 gives
        // 1. Three passes take 2 to 1.95, 1.9025 and 1.857375.
        QTest::newRow("0.1 makes 3 passes") << 0.1 << 3 << 1.857375 << 1.0 << 1;
        QTest::newRow("0.05 makes 1 pass") << 0.05 << 1 << 1.95 << 1.0 << 1;
    }
    void smoothingMakesTruncThirtyTimesStrengthPassesInOneStep()
    {
        QFETCH(double, strength);
        QFETCH(int, passes);
        QFETCH(double, middle);
        QFETCH(double, first);
        QFETCH(int, steps);
        TstEditing editor;
        editor.vSelect(editor.pOpacityCurve.get(), {1});
        editor.model.smoothSelected(strength);
        QCOMPARE(editor.model.lastSmoothingPasses(), passes);
        // Compared as float, since repeated products in double need not match the decimal figure
        // to its last digit.
        QCOMPARE(float(editor.pOpacity->dGetKeyValue(1)), float(middle));
        QCOMPARE(editor.pOpacity->dGetKeyValue(0), first);
        QCOMPARE(editor.iUndoSteps(), steps);
        QCOMPARE(editor.pOpacity->dGetKeyValue(1), 2.0);
    }

    void smoothingAFirstAndLastKeyPullsTowardsTheirOneNeighbour()
    {
        TstEditing editor;
        editor.vSelect(editor.pGainCurve.get(), {0, 1});
        editor.model.smoothSelected(0.05);
        // 0.95 x 4 + 0.05 x 5 and 0.95 x 5 + 0.05 x 4, from the values before the pass.
        QCOMPARE(float(editor.pGain->dGetKeyValue(0)), 4.05f);
        // Had the first key's new value been used here, the result would be 4.75 + 0.05 x 4.05 =
        // 4.9525.
        QCOMPARE(float(editor.pGain->dGetKeyValue(1)), 4.95f);
    }

    void ctrlAActivatesThenSelectsAndCtrlShiftAReleases()
    {
        TstEditing editor;
        editor.pGainCurve->setLocked(true);
        editor.vKey(Qt::Key_A, Qt::ControlModifier);
        QVERIFY(editor.pOpacityCurve->isActive());
        QVERIFY(!editor.pGainCurve->isActive());
        QVERIFY(!editor.pOpacityCurve->nodeAt(0)->isSelected());
        editor.vKey(Qt::Key_A, Qt::ControlModifier);
        for (unsigned int i = 0; i < 3; ++i)
            QVERIFY(editor.pOpacityCurve->nodeAt(i)->isSelected());
        // Alt releases the nodes but leaves the curve active; Shift, further down, makes the curve
        // itself inactive.
        editor.vKey(Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!editor.pOpacityCurve->nodeAt(0)->isSelected());
        QVERIFY(editor.pOpacityCurve->isActive());
        editor.vKey(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!editor.pOpacityCurve->isActive());
        // The curve was just released, so it is activated again before H, which then hides it.
        editor.vKey(Qt::Key_A, Qt::ControlModifier);
        editor.vKey(Qt::Key_H);
        QVERIFY(!editor.pOpacityCurve->isVisible());
    }
};

PLINTRA_TEST_MAIN(TstCurveEditing)
#include "tst_curveediting.moc"
