/*
 * Checks that the Curve Editor's tree follows the engine as projects are opened, changed, undone
 * and closed. TstProjectTree writes a project with two layers to a temporary directory and shows
 * the editor page with the engine's callbacks installed; a test then opens the file and waits for
 * the layers' rows. After that, changes made through the engine are looked for in the tree, and
 * clicks in the tree are looked for in the parameters.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "ProjectFixtures.h"
#include "app/EngineCallbacks.h"
#include "app/ProgramState.h"
#include "brandor.h"
#include "curves/Curve.h"
#include "curves/CurveEditor.h"
#include "curves/CurveModel.h"
#include "curves/CurveTree.h"
#include "curves/CurveTreeItem.h"
#include "curves/CurveTreeModel.h"
#include "curves/frmCurveEditor.h"
#include "standin/files/TestHooks.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/remove.h"

#include <QTabWidget>
#include <QTemporaryDir>

namespace {
// A project file with two layers, each with keyable numeric parameters of its own, and the
// Curve Editor page as the main window holds it, the engine's announcements reaching it.
struct TstProjectTree {
    // Declared first and so destroyed last: the directory with the project and its images is
    // removed after the page has gone.
    QTemporaryDir dir;
    QString qstrPath;
    // Set while the project file is written and used again on the project read back from it, so
    // the tests rely on layer ids surviving a save and a load.
    int iFore = 0;
    int iBack = 0;
    CW_Instance project = nullptr;
    QTabWidget tabs;
    // Handed to the tab widget by addTab, which then owns and deletes it.
    frmCurveEditor* pPage = new frmCurveEditor;

    TstProjectTree()
    {
        // The callbacks and the global page pointer are in place before any project is opened, so
        // the page does not miss the engine's first announcements.
        vInitDisplayCallbacks(pstctBRD_GetCallbackStruct());
        g_pCurveEditor = pPage;
        tabs.addTab(new QWidget, QStringLiteral("Parameters"));
        tabs.addTab(pPage, QStringLiteral("Curve Editor"));
        tabs.resize(900, 400);
        tabs.setCurrentIndex(1);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        pPage->sltSetPlayRangeAndOffset(0, 40, 1001);
        const QString first = testenv::qstrWriteSequence(dir.path(), QStringLiteral("plate"), 40);
        qstrPath
            = testenv::qstrWriteProject(dir.filePath(QStringLiteral("shot.plp")), first, 2018, [this](CW_Instance p) {
                  iFore = standin::testing::iAddLayer(p, QStringLiteral("Fore"));
                  iBack = standin::testing::iAddLayer(p, QStringLiteral("Back"));
                  // Both layers get parameters of the same names, so a test that mixed up the
                  // layers could not be right by name alone; the tests look rows up by pointer.
                  for (int layer : {iFore, iBack}) {
                      CW_LayerParameterSet* own = pGetLayerParameters(p, layer);
                      own->pAddNumeric<double>(QStringLiteral("Opacity"), 0.75, 0.0, 1.0);
                      own->pAddNumeric<float>(QStringLiteral("Feather"), 2.0f, 0.0f, 50.0f);
                  }
              });
        QVERIFY(!qstrPath.isEmpty());
    }
    // Closes the project while the page still exists and the global still points to it, as closing
    // is announced to the page. The global is cleared before the tabs delete the page. The
    // validity check covers tests that closed the project themselves.
    ~TstProjectTree()
    {
        if (project && bIsValidInstance(project))
            vCloseProject(project);
        g_pCurveEditor = nullptr;
    }
    // Can be called again once the project has been closed; the handle is then replaced by that of
    // the newly opened one.
    void vOpen()
    {
        project = testenv::pOpenProjectFile(qstrPath);
        QVERIFY(project);
    }
    CurveTree* tree() const { return pPage->editCurve->tree(); }
    CurveTreeModel* model() const { return tree()->curveTreeModel(); }
    // The root's rows by name, in order.
    QStringList qslLayerRows() const
    {
        QStringList names;
        CurveTreeItem* root = model() ? model()->rootItem() : nullptr;
        for (int row = 0; root && row < root->childCount(); ++row)
            names << model()->index(row, 0).data().toString();
        return names;
    }
    // Looks the parameter up afresh in the current project. The result is null when the layer has
    // no set or the name is not that of a numeric parameter.
    Murn::NumericParameterWithoutType* parameter(int layer, const QString& name) const
    {
        CW_LayerParameterSet* own = pGetLayerParameters(project, layer);
        return own ? dynamic_cast<Murn::NumericParameterWithoutType*>(own->pFind(name)) : nullptr;
    }
    void vClick(const QModelIndex& index)
    {
        // A row in a closed branch has no rectangle, and one scrolled out of sight cannot be
        // clicked, so the tree is opened and scrolled before the cell is measured.
        tree()->expandAll();
        tree()->scrollTo(index);
        const QRect cell = tree()->visualRect(index);
        QVERIFY(cell.isValid());
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, cell.topLeft() + QPoint(6, cell.height() / 2));
    }
};
} // namespace

class TstCurveSets : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { standin::testing::vReset(); }

    void anOpenedProjectListsEachLayerWithItsNumericParameters()
    {
        TstProjectTree page;
        page.vOpen();
        // The rows may arrive a little after the project is opened, so the tests wait for them
        // before touching the tree.
        QTRY_COMPARE_WITH_TIMEOUT(
            page.qslLayerRows(), (QStringList {QStringLiteral("Fore"), QStringLiteral("Back")}), 2000);
        for (int layer : {page.iFore, page.iBack}) {
            CurveTreeItem* set = page.model()->findSet(pGetLayerParameters(page.project, layer));
            QVERIFY(set);
            for (const QString& name : {QStringLiteral("Opacity"), QStringLiteral("Feather")}) {
                CurveTreeItem* row = page.model()->findParameter(page.parameter(layer, name));
                QVERIFY2(row, qPrintable(name));
                // Checks the parent by identity, as both layers have a row of each name.
                QCOMPARE(row->parentItem(), set);
                QCOMPARE(page.model()->indexOf(row, 0).data().toString(), name);
            }
        }
    }

    void aPageSetMadeOnFirstUseJoinsItsLayer()
    {
        TstProjectTree page;
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        // Asked for after the tree has been filled, so the new set has to be added to an existing
        // layer row. No wait follows: the branch is expected as soon as the call returns.
        CW_RemoveParameterSet* remove = pGetRemoveParameters(page.project, page.iFore);
        QVERIFY(remove);
        CurveTreeItem* branch = page.model()->findSet(remove);
        QVERIFY(branch);
        QCOMPARE(branch->parentItem(), page.model()->findSet(pGetLayerParameters(page.project, page.iFore)));
        QVERIFY(page.model()->findParameter(remove->pOutputClip));
    }

    void aRenamedLayerRenamesItsRow()
    {
        TstProjectTree page;
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        // Read back without waiting, as are the undo's effects below: the row has to be renamed
        // before the call returns.
        vSetSelectionName(page.project, QStringLiteral("Hero plate"), page.iBack);
        QCOMPARE(page.qslLayerRows(), (QStringList {QStringLiteral("Fore"), QStringLiteral("Hero plate")}));
        bool reRender = false;
        QVERIFY(bUndo(page.project, reRender));
        QCOMPARE(page.qslLayerRows(), (QStringList {QStringLiteral("Fore"), QStringLiteral("Back")}));
    }

    void aDeletedLayerTakesItsRowsAndUndoBringsThemBack()
    {
        TstProjectTree page;
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        // The same pointer is looked up before the delete, after it and after the undo. That works
        // because undo brings back the same parameter object and not a copy.
        Murn::NumericParameterWithoutType* opacity = page.parameter(page.iFore, QStringLiteral("Opacity"));
        QVERIFY(page.model()->findParameter(opacity));
        QVERIFY(bSetCurrentSelection(page.project, page.iFore, false));
        deleteCurrentLayerInAllFrames(page.project);
        QCOMPARE(page.qslLayerRows(), (QStringList {QStringLiteral("Back")}));
        QVERIFY(!page.model()->findParameter(opacity));
        bool reRender = false;
        QVERIFY(bUndo(page.project, reRender));
        // The restored layer's row comes after the remaining one, so the order differs from that
        // before the delete.
        QCOMPARE(page.qslLayerRows(), (QStringList {QStringLiteral("Back"), QStringLiteral("Fore")}));
        QVERIFY(page.model()->findParameter(opacity));
    }

    void closingTheProjectEmptiesTheTree()
    {
        TstProjectTree page;
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        vCloseProject(page.project);
        // The tree lets go of the root before it goes: nothing it held is read afterwards.
        QVERIFY(!page.model());
        // Calls into the page with no project open, to show that it copes without a model.
        page.pPage->vForward4();
        QVERIFY(page.qslLayerRows().isEmpty());
    }

    void aKeyFromTheKeyColumnIsSavedWithTheProject()
    {
        TstProjectTree page;
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        CW_LayerParameterSet* back = pGetLayerParameters(page.project, page.iBack);
        Murn::NumericParameterWithoutType* feather = page.parameter(page.iBack, QStringLiteral("Feather"));
        page.vClick(page.model()->indexOf(page.model()->findSet(back), 1));
        // Has to come before the click in column 3, which sets the key at this frame. The key's
        // time is 12, without the page's frame offset of 1001.
        page.pPage->vForward6(12);
        page.vClick(page.model()->indexOf(page.model()->findParameter(feather), 3));
        QVERIFY(feather->bHasKeyAt(12.0f));

        standin::testing::vWriteProjectFile(page.project, page.qstrPath, 2018);
        // From here on the old parameter pointer must not be used; the reopened project has
        // objects of its own, so Feather is looked up again.
        vCloseProject(page.project);
        page.vOpen();
        QTRY_COMPARE_WITH_TIMEOUT(page.qslLayerRows().size(), 2, 2000);
        Murn::NumericParameterWithoutType* reopened = page.parameter(page.iBack, QStringLiteral("Feather"));
        QVERIFY(reopened);
        // Exactly one key, so the click added no second one and saving did not double it.
        QCOMPARE(reopened->uiGetKeyCount(), 1u);
        QVERIFY(reopened->bHasKeyAt(12.0f));
        QVERIFY(page.model()->findParameter(reopened));
    }
};

PLINTRA_TEST_MAIN(TstCurveSets)
#include "tst_curvesets.moc"
