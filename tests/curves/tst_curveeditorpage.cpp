/*
 * Tests the curve editor page as a whole: its parameter tree, the scene of curves, the tool strip
 * and the calls the main window makes on it. A fixture hangs a layer's parameter set under a root
 * set, shows the page on the second tab and makes that root active. Tests click tree cells, press
 * buttons or keys, or call the page, then look for the effect elsewhere: in curves, parameters,
 * the play position or the outgoing signal. Tree items link a parameter to its curve, so the
 * helpers look curves up through them.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "curves/Curve.h"
#include "curves/CurveController.h"
#include "curves/CurveEditor.h"
#include "curves/CurveModel.h"
#include "curves/CurveNode.h"
#include "curves/CurveTree.h"
#include "curves/CurveTreeItem.h"
#include "curves/CurveTreeModel.h"
#include "curves/CurveWindow.h"
#include "curves/frmCurveEditor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <memory>

namespace {
// The page as the main window holds it, the second tab, with a root set holding a layer's
// set of two keyed parameters.
struct TstPage {
    CW_Instance project = standin::testing::pCreateProject();
    int iLayer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
    // Belongs to the fixture, not to the project. Declared before tabs, it is destroyed after the
    // page that shows it.
    Murn::ParameterSet root {QStringLiteral("Project")};
    Murn::NumericParameter<double>* pOpacity = nullptr;
    Murn::NumericParameter<double>* pGain = nullptr;
    QTabWidget tabs;
    // Has no parent until addTab hands it to tabs, which then owns and deletes it.
    frmCurveEditor* pPage = new frmCurveEditor;

    TstPage()
    {
        // The project's own parameters carry the undo history.
        CW_LayerParameterSet* own = pGetLayerParameters(project, iLayer);
        pOpacity = own->pAddNumeric<double>(QStringLiteral("Test Opacity"), 0.5, -10, 10);
        pGain = own->pAddNumeric<double>(QStringLiteral("Test Gain"), 1.0, -10, 10);
        // The value comes first, then the time: 1 at 10, 2 at 12 and 1 at 15.
        pOpacity->setValueAt(1.0, 10.0f);
        pOpacity->setValueAt(2.0, 12.0f);
        pOpacity->setValueAt(1.0, 15.0f);
        root.vAddSubset(own);
        tabs.addTab(new QWidget, QStringLiteral("Parameters"));
        tabs.addTab(pPage, QStringLiteral("Curve Editor"));
        tabs.resize(900, 400);
        // The curve tab has to be in front, because the page selects no row for
        // vSetSelectedParameter while another tab is showing.
        tabs.setCurrentIndex(1);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        pPage->sltSetPlayRangeAndOffset(0, 100, 1001);
        // Null as the first argument makes the set the new root; a parent given there puts the
        // set's row below that parent's.
        pPage->vSetActive(nullptr, &root);
    }
    ~TstPage()
    {
        // The page lets go of the sets first. Then the layer's set, which comes from the project,
        // is taken out of root before root is destroyed.
        pPage->clear();
        for (Murn::ParameterSet* subset : root.vecGetSubsets())
            root.vRemoveSubset(subset);
    }
    CurveEditor* editor() const { return pPage->editCurve; }
    CurveModel* scene() const { return pPage->model(); }
    CurveTree* tree() const { return editor()->tree(); }
    CurveController* strip() const { return editor()->controller(); }
    CurveTreeModel* model() const { return tree()->curveTreeModel(); }
    // Goes from the parameter to its tree item to the index. Column 1 is the eye, 2 the lock and 3
    // the key.
    QModelIndex index(const Murn::ParameterWithoutType* parameter, int column = 0) const
    {
        return model()->indexOf(model()->findParameter(parameter), column);
    }
    QModelIndex setIndex(const Murn::ParameterSet* set, int column = 0) const
    {
        return model()->indexOf(model()->findSet(set), column);
    }
    // A real click on the cell, with its branch opened first.
    void vClick(const QModelIndex& index)
    {
        // A row in a closed branch has no valid rectangle, and one scrolled away lies outside the
        // viewport, so both calls must come before visualRect.
        tree()->expandAll();
        tree()->scrollTo(index);
        const QRect cell = tree()->visualRect(index);
        QVERIFY(cell.isValid());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(6, cell.height() / 2));
    }
    // Null when the tree has no row for the parameter. Tests that need a curve before any row was
    // clicked or selected ask the item for curve(true) instead.
    Curve* curve(const Murn::ParameterWithoutType* parameter) const
    {
        CurveTreeItem* item = model()->findParameter(parameter);
        return item ? item->curve(false) : nullptr;
    }
    // Undoes as it counts, so the edits are gone afterwards and the next call counts only newer
    // ones.
    int iUndoSteps()
    {
        int steps = 0;
        bool reRender = false;
        while (steps < 20 && bUndo(project, reRender))
            ++steps;
        return steps;
    }
};
} // namespace

class TstCurveEditorPage : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { standin::testing::vReset(); }

    void aRootSetLoadsAndASecondRootReplacesIt()
    {
        TstPage page;
        QVERIFY(page.pPage->bIsActive());
        QCOMPARE(page.model()->rowCount(), 1);
        Murn::ParameterSet added(QStringLiteral("Stabilise"));
        added.pAddNumeric<double>(QStringLiteral("Zoom"), 1.0, 0.5, 2.0);
        CW_LayerParameterSet* own = pGetLayerParameters(page.project, page.iLayer);
        own->vAddSubset(&added);
        page.pPage->vSetActive(own, &added);
        QVERIFY(page.setIndex(&added).isValid());
        QVERIFY(page.model()->findSet(&added)->parentItem() == page.model()->findSet(own));
        // A set that goes is taken out of the tree.
        page.pPage->vUndo(&added);
        QVERIFY(!page.model()->findSet(&added));

        page.model()->findParameter(page.pOpacity)->setShown(true);
        QCOMPARE(page.scene()->curves().size(), 1);
        Murn::ParameterSet other(QStringLiteral("Other"));
        page.pPage->vSetActive(nullptr, &other);
        QVERIFY(page.scene()->curves().isEmpty());
        QCOMPARE(page.model()->rootItem()->parameterSet(), &other);
        // added is destroyed before page and its project, so it has to leave the layer's set while
        // both still exist.
        own->vRemoveSubset(&added);
    }

    void theEyeLockAndKeyColumnsActAndPassDown()
    {
        TstPage page;
        CW_LayerParameterSet* own = pGetLayerParameters(page.project, page.iLayer);
        // The branch's eye shows every curve below it.
        page.vClick(page.setIndex(own, 1));
        Curve* opacity = page.curve(page.pOpacity);
        Curve* gain = page.curve(page.pGain);
        QVERIFY(opacity && gain);
        QVERIFY(opacity->isVisible() && gain->isVisible());
        page.vClick(page.setIndex(own, 2));
        QVERIFY(opacity->isLocked() && gain->isLocked());
        page.vClick(page.setIndex(own, 2));
        QVERIFY(!opacity->isLocked());

        // The key column keys the curve at the play head, then takes the key away again.
        page.pPage->vForward6(20);
        // Gain has no key at 20, so the first click adds one; the second finds it there and
        // removes it.
        page.vClick(page.index(page.pGain, 3));
        QVERIFY(page.pGain->bHasKeyAt(20.0f));
        page.vClick(page.index(page.pGain, 3));
        QVERIFY(!page.pGain->bHasKeyAt(20.0f));
        // Locked, it keys nothing.
        page.vClick(page.index(page.pGain, 2));
        QVERIFY(gain->isLocked());
        // There is no key at 20 at this point, so without the lock this click would add one.
        page.vClick(page.index(page.pGain, 3));
        QVERIFY(!page.pGain->bHasKeyAt(20.0f));

        // The leaf's eye hides its curve.
        page.vClick(page.index(page.pOpacity, 1));
        QVERIFY(!opacity->isVisible());
        // The branch is now mixed, with Opacity hidden and Gain shown. A click on its eye then
        // hides Gain, locked though it is.
        page.vClick(page.setIndex(own, 1));
        QVERIFY(!gain->isVisible());
    }

    void oneSelectedRowIsRememberedAndASecondActivatesBoth()
    {
        TstPage page;
        page.tree()->expandAll();
        page.tree()->setCurrentIndex(page.index(page.pOpacity));
        Curve* opacity = page.curve(page.pOpacity);
        QVERIFY(opacity);
        QCOMPARE(page.tree()->rememberedCurve(), opacity);
        QVERIFY(!opacity->isActive());
        // Select without Clear adds this row to the one already selected, and Rows takes in all
        // its columns. With two rows selected both curves are active and neither is remembered.
        page.tree()->selectionModel()->select(
            page.index(page.pGain), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QVERIFY(opacity->isActive() && opacity->isVisible());
        QVERIFY(page.curve(page.pGain)->isActive());
        QVERIFY(!page.tree()->rememberedCurve());
    }

    void revealingAParameterSelectsItsRowOnlyOnTheCurveTab()
    {
        TstPage page;
        page.tabs.setCurrentIndex(0);
        page.pPage->vSetSelectedParameter(page.pGain);
        QVERIFY(page.tree()->selectionModel()->selectedRows().isEmpty());
        page.tabs.setCurrentIndex(1);
        page.pPage->vSetSelectedParameter(page.pGain);
        QCOMPARE(page.tree()->selectionModel()->selectedRows(), QModelIndexList {page.index(page.pGain)});
        QVERIFY(page.curve(page.pGain)->isVisible());
        // One the tree does not list leaves the selection alone.
        Murn::ParameterSet elsewhere(QStringLiteral("Elsewhere"));
        // The page was never given this set, so there is no row to select and the earlier
        // selection must survive.
        auto* stray = elsewhere.pAddNumeric<double>(QStringLiteral("Stray"), 0, 0, 1);
        page.pPage->vSetSelectedParameter(stray);
        QCOMPARE(page.tree()->selectionModel()->selectedRows(), QModelIndexList {page.index(page.pGain)});
    }

    void aRenamedLayerRenamesItsRow()
    {
        TstPage page;
        CW_LayerParameterSet* own = pGetLayerParameters(page.project, page.iLayer);
        own->vSetName(QStringLiteral("Sky"));
        page.pPage->vForward4();
        QCOMPARE(page.setIndex(own).data().toString(), QStringLiteral("Sky"));
    }

    void thePlayHeadFollowsTheFrameWithoutAnEcho()
    {
        TstPage page;
        QSignalSpy moved(page.pPage, &frmCurveEditor::sigPlayPositionChanged);
        page.pPage->vForward6(40);
        QCOMPARE(page.scene()->playPosition(), 40.0);
        QCOMPARE(moved.count(), 0);
        // A drag to 12.5 lands on 13 and tells the main window once.
        page.scene()->setPlayPosition(12.5);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().first().toInt(), 13);
        QCOMPARE(page.scene()->playPosition(), 13.0);
        // Stands for the main window answering with the same frame, which must not set off another
        // signal.
        page.pPage->vForward6(13);
        QCOMPARE(moved.count(), 1);
        // Beyond the play range the head stops at its end.
        page.pPage->vForward6(400);
        QCOMPARE(page.scene()->playPosition(), 100.0);
    }

    void theTimeAxisFollowsTheProject()
    {
        TstPage page;
        QCOMPARE(page.scene()->frameOffset(), 1001);
        QCOMPARE(page.scene()->rangeEnd(), 100.0);
        page.pPage->sltSetDisplayTimecode(true, 25.0f);
        QVERIFY(page.editor()->window()->displayTimecode());
        QCOMPARE(page.scene()->frameOffset(), 0);
        // While timecode is displayed the offset stays 0, even though this call passes 1001.
        page.pPage->sltSetPlayRangeAndOffset(0, 50, 1001);
        QCOMPARE(page.scene()->frameOffset(), 0);
        page.pPage->sltSetDisplayTimecode(false, 25.0f);
        // The range is sent again once timecode is off, and now its offset takes effect.
        page.pPage->sltSetPlayRangeAndOffset(0, 50, 1001);
        QCOMPARE(page.scene()->frameOffset(), 1001);
        page.pPage->sltSetInterlaced(true, false);
        QVERIFY(page.scene()->isInterlaced());
        QCOMPARE(page.scene()->timeSpacing(), 2.0);
    }

    void aRunTakesTheInputAwayAndItsEndGivesItBack()
    {
        TstPage page;
        QVERIFY(page.editor()->window()->isInteractive());
        page.pPage->sltSetWidgetsState(2);
        QVERIFY(page.editor()->window()->isInteractive());
        page.pPage->sltSetWidgetsState(3);
        QVERIFY(!page.editor()->window()->isInteractive());
        // State 3 took the input away and only 2 gives it back here: 1 leaves the window as it
        // was, still not interactive.
        page.pPage->sltSetWidgetsState(1);
        QVERIFY(!page.editor()->window()->isInteractive());
        page.pPage->sltSetWidgetsState(2);
        QVERIFY(page.editor()->window()->isInteractive());
    }

    void theToolStripFollowsTheSelectionAndIgnoresNonNumbers()
    {
        TstPage page;
        CurveController* strip = page.strip();
        for (QPushButton* button : {strip->smoothButton(), strip->copyButton(), strip->pasteButton(),
                 strip->nudgeTimeButton(), strip->nudgeValueButton()})
            QVERIFY(!button->isEnabled());
        Curve* opacity = page.model()->findParameter(page.pOpacity)->curve(true);
        opacity->setShown(true);
        opacity->setActive(true);
        opacity->nodeAt(1)->setSelected(true);
        QVERIFY(strip->smoothButton()->isEnabled());
        QVERIFY(strip->copyButton()->isEnabled());
        // Paste depends on the clipboard, not on the selection.
        QVERIFY(!strip->pasteButton()->isEnabled());

        strip->smoothAmount()->setText(QStringLiteral("a lot"));
        // The button is enabled, so the click does go through; the edit stops at text that is not
        // a number, and the value stays 2.
        QTest::mouseClick(strip->smoothButton(), Qt::LeftButton);
        QCOMPARE(page.pOpacity->dGetKeyValue(1), 2.0);
        // Blanks around the number are accepted. 30 x 0.1 gives 3 passes, and with both neighbours
        // at 1 the value goes 2, 1.95, 1.9025, 1.857375.
        strip->smoothAmount()->setText(QStringLiteral(" 0.1 "));
        QTest::mouseClick(strip->smoothButton(), Qt::LeftButton);
        QCOMPARE(page.scene()->lastSmoothingPasses(), 3);
        QCOMPARE(float(page.pOpacity->dGetKeyValue(1)), 1.857375f);

        strip->nudgeValueAmount()->setText(QStringLiteral("0.5"));
        QTest::mouseClick(strip->nudgeValueButton(), Qt::LeftButton);
        QCOMPARE(float(page.pOpacity->dGetKeyValue(1)), 2.357375f);
        strip->nudgeTimeAmount()->setText(QStringLiteral("2"));
        QTest::mouseClick(strip->nudgeTimeButton(), Qt::LeftButton);
        // 12 + 2 = 14, still short of the unselected key at 15, so the move is allowed.
        QVERIFY(page.pOpacity->bHasKeyAt(14.0f));

        QTest::mouseClick(strip->copyButton(), Qt::LeftButton);
        QVERIFY(strip->pasteButton()->isEnabled());
        page.pPage->vForward6(40);
        QTest::mouseClick(strip->pasteButton(), Qt::LeftButton);
        QVERIFY(page.pOpacity->bHasKeyAt(40.0f));
        // Smoothing, value nudge, time nudge and paste make one step each; the click with
        // unreadable text made none.
        QCOMPARE(page.iUndoSteps(), 4);
    }

    void ctrlCMovePlayHeadCtrlVIsOneStepAndNothingAfterClosing()
    {
        TstPage page;
        Curve* opacity = page.model()->findParameter(page.pOpacity)->curve(true);
        opacity->setShown(true);
        opacity->setActive(true);
        opacity->selectAllNodes(true);
        QTest::keyClick(page.pPage, Qt::Key_C, Qt::ControlModifier);
        page.pPage->vForward6(40);
        QTest::keyClick(page.pPage, Qt::Key_V, Qt::ControlModifier);
        // The earliest copied key, at 10, lands on 40, a shift of 30 that takes 12 to 42 and 15 to
        // 45.
        QVERIFY(page.pOpacity->bHasKeyAt(40.0f));
        QVERIFY(page.pOpacity->bHasKeyAt(42.0f));
        QVERIFY(page.pOpacity->bHasKeyAt(45.0f));
        QCOMPARE(page.iUndoSteps(), 1);

        // Undo has removed the pasted keys, so this copies the three original ones and gives
        // clear() a full clipboard to empty.
        opacity->selectAllNodes(true);
        QTest::keyClick(page.pPage, Qt::Key_C, Qt::ControlModifier);
        page.pPage->clear();
        QVERIFY(!page.scene()->hasClipboard());
        QVERIFY(!page.strip()->pasteButton()->isEnabled());
        QTest::keyClick(page.pPage, Qt::Key_V, Qt::ControlModifier);
        // The parameter belongs to the project's layer and outlives the clearing of the page, so
        // its three keys can still be counted.
        QCOMPARE(page.pOpacity->uiGetKeyCount(), 3u);
        QCOMPARE(page.iUndoSteps(), 0);
    }
};

PLINTRA_TEST_MAIN(TstCurveEditorPage)
#include "tst_curveeditorpage.moc"
