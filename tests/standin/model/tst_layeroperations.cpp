// Whole-layer operations of the engine stand-in on a project's model: selection, copies,
// deletion and its undo, spline deletion, surface alignment, locks, depth steps, renaming,
// the colours layers are drawn in, and the keyed switches that keep layers from the drawing.
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Vosk.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "velmor/viewer.h"

#include <QTest>
#include <algorithm>
#include <map>

namespace {

// Builds the triangle (x0, 10), (x0 + 20, 10), (x0 + 10, 30), so x0 = 70 gives corners at x 70, 90
// and 80. The same shape is keyed at frames 0 and 4, which lets tests tell a change to every key
// from a change to one. The surface is the enclosing square with a single key at frame 0, its
// corners running round from the one at (x0, 10), so index 2 is the one opposite index 0.
standin::LayerGeometry stctLoGeometry(double x0)
{
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    std::vector<standin::ShapePoint> shape(3);
    shape[0].dX = x0;
    shape[0].dY = 10;
    shape[1].dX = x0 + 20;
    shape[1].dY = 10;
    shape[2].dX = x0 + 10;
    shape[2].dY = 30;
    geometry.mapShapeKeys[0] = shape;
    geometry.mapShapeKeys[4] = shape;
    geometry.mapSurfaceKeys[0] = {QPointF(x0, 10), QPointF(x0 + 20, 10), QPointF(x0 + 20, 30), QPointF(x0, 30)};
    return geometry;
}

} // namespace

// Each test starts from the same three-layer project that init builds, so no test depends on what
// another left behind. Most operations are checked through the model's own queries afterwards, and
// many of them once more after an undo.
class TstLayerOperations : public QObject {
    Q_OBJECT

    CW_Instance m_pProject = nullptr;
    // Layer ids in order of creation: index 0 is Back, 1 is Middle, 2 is Front. The index does not
    // follow the depth once a test restacks the layers.
    int m_aLayers[3] = {};

    // Sorts by depth from high to low, as a larger depth lies nearer the front. Only the depth is
    // compared, so the order is well defined only while no two layers share one.
    std::vector<QString> vecNamesFrontFirst()
    {
        std::vector<std::pair<int, QString>> depths;
        for (int id : pglGetLayerIDList(m_pProject))
            depths.emplace_back(iGetLayerDepth(m_pProject, id), qstrGetLayerName(m_pProject, id));
        std::sort(depths.begin(), depths.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<QString> names;
        for (const auto& d : depths)
            names.push_back(d.second);
        return names;
    }

    // Undoes one step. The member hides the global function of the same name, so the call inside
    // needs the leading :: to reach it. The render flag that comes back is dropped, as these tests
    // look at the model only.
    bool bUndo()
    {
        bool reRender = false;
        return ::bUndo(m_pProject, reRender);
    }

    // A right press of the pointer as the viewer makes it: the popup's 27 items, set ones listed.
    std::vector<int> vecRightPress(float x, float y)
    {
        // Cleared for every press, so an index in the result was set by this very call.
        bool items[27] = {};
        bool changed = false;
        vButtonDown(m_pProject, 0x80, changed, items, false, x, y, true, true, false, false, false, true, false,
            false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        std::vector<int> set;
        for (int i = 0; i < 27; ++i)
            if (items[i])
                set.push_back(i);
        return set;
    }

    // Reads a layer's switch at frame 0. The parameter set is used without a null check, so the
    // layer must exist; callers that may have deleted it have to ask first.
    bool bSwitch(int layer, Murn::NumericParameter<bool>* (*getter)(CW_LayerParameterSet*))
    {
        return getter(pGetLayerParameters(m_pProject, layer))->valueAt(0.0f);
    }

private slots:
    // Qt Test runs this before every test function and again before every data row. The layers are
    // added back to front and stand 60 apart, at x 10, 70 and 130; being 20 wide they do not
    // overlap, so a point can lie inside one of them at most. The 320 by 240 size of clip 1 is
    // what the surface alignment test later expects as its far corner.
    void init()
    {
        m_pProject = standin::testing::pCreateProject();
        CW_BaseClipInfo base;
        base.uiWidth = 320;
        base.uiHeight = 240;
        base.uiCount = 10;
        standin::testing::vRegisterClip(m_pProject, 1, base);
        const char* names[3] = {"Back", "Middle", "Front"};
        for (int i = 0; i < 3; ++i) {
            m_aLayers[i] = standin::testing::iAddLayer(m_pProject, QString::fromLatin1(names[i]));
            standin::testing::vSetLayerGeometry(m_pProject, m_aLayers[i], stctLoGeometry(10.0 + 60.0 * i));
        }
    }

    // Runs after each test and each row, also when a check failed, and ends the life of the
    // project handle. One test resets by itself beforehand, so a second reset in a row has to be
    // harmless.
    void cleanup() { standin::testing::vReset(); }

    void selectionFollowsIds()
    {
        QVERIFY(bSetCurrentSelection(m_pProject, m_aLayers[1], false));
        QCOMPARE(iGetCurrentSelectionID(m_pProject), m_aLayers[1]);
        // 0 selects none; an unknown layer is refused and selects none.
        QVERIFY(bSetCurrentSelection(m_pProject, 0, false));
        // Reads the selection back after each call, because the return value alone does not tell
        // which layer is current: selecting 0 succeeds and selecting 999 fails, yet both end with
        // none.
        QCOMPARE(iGetCurrentSelectionID(m_pProject), 0);
        QVERIFY(!bSetCurrentSelection(m_pProject, 999, false));
        QCOMPARE(iGetCurrentSelectionID(m_pProject), 0);
    }

    void cloneCopiesKeysInFrontOfTheOriginal()
    {
        // Nothing has been selected since init, so there is nothing to copy and the call reports
        // false.
        QVERIFY(!bCloneCurrentSelection(m_pProject));
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        // Gives the original a keyed lock and a keyed motion model, one from the layer's
        // parameters and one from its tracking set, so that the copy can be checked for both.
        pGetLayerLocked(pGetLayerParameters(m_pProject, m_aLayers[0]))->setValueAt(true, 3.0f);
        pGetTrackingParameters(m_pProject, m_aLayers[0])->pMotionModel->setValueAt(CW_MOTION_PERSPECTIVE, 2.0f);
        QVERIFY(bCloneCurrentSelection(m_pProject));
        // Cloning makes the copy the current layer, which is how the test learns its id.
        const int copy = iGetCurrentSelectionID(m_pProject);
        QVERIFY(copy != m_aLayers[0]);
        QCOMPARE(qstrGetLayerName(m_pProject, copy), QStringLiteral("Back copy"));
        // The copy goes directly in front of its original and not to the top of the stack: Middle
        // and Front stay ahead of it.
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Front", "Middle", "Back copy", "Back"}));
        const standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_pProject, copy);
        QCOMPARE(geometry.mapShapeKeys.size(), std::size_t(2));
        // The key at frame 4 is compared as well as the key count, so a copy that took only the
        // first key's points would be noticed.
        QCOMPARE(geometry.mapShapeKeys.at(4)[0].dX, 10.0);
        QVERIFY(pGetLayerLocked(pGetLayerParameters(m_pProject, copy))->valueAt(3.0f));
        // The tracking set's own members carry the copy's values.
        QCOMPARE(pGetTrackingParameters(m_pProject, copy)->pMotionModel->valueAt(2.0f), int(CW_MOTION_PERSPECTIVE));
        // A second copy gets a name of its own; undo takes it out again.
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        // Back had to be selected again first; otherwise the copy, being current, would be the one
        // copied.
        QVERIFY(bCloneCurrentSelection(m_pProject));
        QCOMPARE(qstrGetLayerName(m_pProject, iGetCurrentSelectionID(m_pProject)), QStringLiteral("Back copy 2"));
        QVERIFY(bUndo());
        // Three layers and two copies make five, and one undo leaves four: each clone is an undo
        // step of its own.
        QCOMPARE(pglGetLayerIDList(m_pProject).size(), std::size_t(4));
    }

    void deleteInAllFramesAndUndoAtItsDepth()
    {
        bSetCurrentSelection(m_pProject, m_aLayers[1], false);
        deleteCurrentLayerInAllFrames(m_pProject);
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Front", "Back"}));
        // Deleting leaves no layer current; the selection does not move on to a neighbour.
        QCOMPARE(iGetCurrentSelectionID(m_pProject), 0);
        QVERIFY(bUndo());
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Front", "Middle", "Back"}));
        // The old id is used again here, so undo must bring the layer back under the same id, with
        // both shape keys, and not as a new layer.
        QCOMPARE(standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[1]).mapShapeKeys.size(), std::size_t(2));
        // Nothing current: nothing goes.
        bSetCurrentSelection(m_pProject, 0, false);
        // The selection was set to 0 explicitly, so this holds whatever the undo before it did to
        // the selection.
        deleteCurrentLayerInAllFrames(m_pProject);
        QCOMPARE(pglGetLayerIDList(m_pProject).size(), std::size_t(3));
    }

    void deleteSplineKeepsTheSurface()
    {
        bSetCurrentSelection(m_pProject, m_aLayers[2], false);
        deleteCurrentSplineInAllFrames(m_pProject);
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[2]);
        // Both shape keys, at frames 0 and 4, go in one call although only one frame is current,
        // while the one surface key remains. A single undo brings both shape keys back.
        QVERIFY(geometry.mapShapeKeys.empty());
        QCOMPARE(geometry.mapSurfaceKeys.size(), std::size_t(1));
        QVERIFY(bUndo());
        geometry = standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[2]);
        QCOMPARE(geometry.mapShapeKeys.size(), std::size_t(2));
    }

    void alignSurfaceKeysTheImageCorners()
    {
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        // The surface key is written at the current frame, so the frame has to be set before the
        // push. Frame 3 carries no key yet, which makes the new one easy to tell from the key at
        // 0.
        bMakeFrameCurrent(m_pProject, 3);
        vPushSurfaceToImageCorners(m_pProject);
        const standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[0]);
        // Checked before at(3) below: a failed check leaves the test here, whereas at would throw
        // on the absent key.
        QVERIFY(geometry.mapSurfaceKeys.count(3));
        const standin::SurfaceCorners& corners = geometry.mapSurfaceKeys.at(3);
        QCOMPARE(corners[0], QPointF(0, 0));
        // Index 2 is the corner opposite (0, 0), so it lands on the clip's full width and height.
        QCOMPARE(corners[2], QPointF(320, 240));
        // Frame 0's key stays.
        QCOMPARE(geometry.mapSurfaceKeys.at(0)[0], QPointF(10, 10));
    }

    void lockAllAndUnselected()
    {
        QCOMPARE(allLayersLocked(m_pProject, false, false), CW_BOOL(false));
        bSetCurrentSelection(m_pProject, m_aLayers[1], false);
        // The first flag leaves out the current layer, here Middle. Back and Front become locked,
        // so the query that also leaves out the current layer says yes, and the one over all three
        // says no.
        lockAllLayers(m_pProject, true, true, false);
        QCOMPARE(allLayersLocked(m_pProject, true, false), CW_BOOL(true));
        QCOMPARE(allLayersLocked(m_pProject, false, false), CW_BOOL(false));
        QVERIFY(!pGetLayerLocked(pGetLayerParameters(m_pProject, m_aLayers[1]))->valueAt(0.0f));
        lockAllLayers(m_pProject, false, true, false);
        QCOMPARE(allLayersLocked(m_pProject, false, false), CW_BOOL(true));
        // One undo step per call.
        QVERIFY(bUndo());
        // Undo takes back only the second call, which had added the lock on Middle. The locks on
        // Back and Front from the first call are still there.
        QCOMPARE(allLayersLocked(m_pProject, false, false), CW_BOOL(false));
        QCOMPARE(allLayersLocked(m_pProject, true, false), CW_BOOL(true));
    }

    void lockedLayerIsNotDragged()
    {
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        pGetLayerLocked(pGetLayerParameters(m_pProject, m_aLayers[0]))->setStaticValue(true);
        standin::testing::vEditViewerState(m_pProject, [](standin::ViewerState& v) { v.eTool = CW_TOOL_POINTER; });
        const standin::LayerGeometry before = standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[0]);
        // The drag starts exactly on Back's first surface corner, which is also its first shape
        // point, and goes 30 across and 40 down. A lock that was not heeded would show as a
        // changed corner 0.
        trackclip::vDrag(m_pProject, QPointF(10, 10), QPointF(40, 50));
        const standin::LayerGeometry after = standin::testing::stctGetLayerGeometry(m_pProject, m_aLayers[0]);
        QCOMPARE(after.mapSurfaceKeys.at(0)[0], before.mapSurfaceKeys.at(0)[0]);
    }

    // Each call moves a layer by one place. Back needs two steps to pass Middle and Front, and the
    // third is refused because it is already in front. Front then goes behind Middle in one step
    // and is refused at the bottom.
    void depthSteps()
    {
        QVERIFY(bBringLayerForwards(m_pProject, m_aLayers[0]));
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Front", "Back", "Middle"}));
        QVERIFY(bBringLayerForwards(m_pProject, m_aLayers[0]));
        QVERIFY(!bBringLayerForwards(m_pProject, m_aLayers[0]));
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Back", "Front", "Middle"}));
        QVERIFY(bSendLayerBackwards(m_pProject, m_aLayers[2]));
        QVERIFY(!bSendLayerBackwards(m_pProject, m_aLayers[2]));
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Back", "Middle", "Front"}));
        // An unknown layer has depth -1 and does not throw.
        QCOMPARE(iGetLayerDepth(m_pProject, 999), -1);
        QVERIFY(bUndo());
        // One undo reverts the last step that succeeded and puts Front ahead of Middle again. The
        // refused call after that step therefore left no undo step of its own.
        QCOMPARE(vecNamesFrontFirst(), (std::vector<QString> {"Back", "Front", "Middle"}));
    }

    // Blanks and tabs are cut from both ends while those inside the name stay. A name with nothing
    // left after trimming is refused, and the layer then keeps Middle.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "Sign"
                               << "Sign" << false;
        QTest::newRow("trimmed") << "  Sign board \t"
                                 << "Sign board" << false;
        QTest::newRow("empty") << ""
                               << "Middle" << true;
        QTest::newRow("blanks only") << "   "
                                     << "Middle" << true;
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, refused);
        bool threw = false;
        try {
            vSetSelectionName(m_pProject, typed, m_aLayers[1]);
        } catch (const CW_Exception&) {
            // The refusal arrives as an exception, so it is caught and compared with the row's
            // expectation; an accepted name must not throw either.
            threw = true;
        }
        QCOMPARE(threw, refused);
        QCOMPARE(qstrGetLayerName(m_pProject, m_aLayers[1]), kept);
        // Only an accepted name has made an undo step to take back.
        if (!refused) {
            QVERIFY(bUndo());
            QCOMPARE(qstrGetLayerName(m_pProject, m_aLayers[1]), QStringLiteral("Middle"));
        }
    }

    // The three states get pure red, green and blue, so a single component at 1 tells which
    // state's colour was handed out. Back is selected, Middle is being processed and Front is
    // neither. What a layer that is both selected and processed is drawn in is not settled here.
    void stateColourFollowsSelectionAndProcessing()
    {
        vSetSelectionColor(m_pProject, CW_SELECTION_SELECTED_LAYER, false, CW_Color {1.0f, 0.0f, 0.0f});
        vSetSelectionColor(m_pProject, CW_SELECTION_UNSELECTED_LAYER, false, CW_Color {0.0f, 1.0f, 0.0f});
        vSetSelectionColor(m_pProject, CW_SELECTION_RENDERED_LAYER, false, CW_Color {0.0f, 0.0f, 1.0f});
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        vSetRenderLayer(m_pProject, CW_MODULE_TRACK, m_aLayers[1], true, nullptr);
        CW_Color colour;
        QVERIFY(bGetSelectionCurrentStateColor(m_pProject, CW_MODULE_TRACK, m_aLayers[0], &colour));
        QCOMPARE(colour.r, 1.0f);
        QVERIFY(bGetSelectionCurrentStateColor(m_pProject, CW_MODULE_TRACK, m_aLayers[1], &colour));
        QCOMPARE(colour.b, 1.0f);
        QVERIFY(bGetSelectionCurrentStateColor(m_pProject, CW_MODULE_TRACK, m_aLayers[2], &colour));
        QCOMPARE(colour.g, 1.0f);
        // An unknown layer is reported by the return value, whereas an unknown kind of selection
        // throws.
        QVERIFY(!bGetSelectionCurrentStateColor(m_pProject, CW_MODULE_TRACK, 999, &colour));
        QCOMPARE(stctGetSelectionColor(m_pProject, CW_SELECTION_RENDERED_LAYER).b, 1.0f);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, stctGetSelectionColor(m_pProject, 5));
    }

    void switchesTakeTheLayerOutOfTheDrawnSet_data()
    {
        QTest::addColumn<int>("which"); // 0 hidden, 1 switched off
        QTest::newRow("hidden") << 0;
        QTest::newRow("switched off") << 1;
    }

    void switchesTakeTheLayerOutOfTheDrawnSet()
    {
        QFETCH(int, which);
        bSetCurrentSelection(m_pProject, m_aLayers[1], false);
        QVERIFY(bCurrentLayerVisible(m_pProject));
        CW_LayerParameterSet* parameters = pGetLayerParameterSet<CW_LayerParameterSet>(m_pProject, m_aLayers[1]);
        QVERIFY(parameters);
        // Keyed at frame 2 only: the layer is gone there and from there on, not before.
        Murn::NumericParameter<bool>* parameter
            = which == 0 ? pGetLayerHidden(parameters) : pGetLayerSwitchedOn(parameters);
        // The two switches have opposite senses: hidden takes a layer away when true, switched on
        // when false. For row 0 this keys true at frame 2 and false at 1, for row 1 false at 2 and
        // true at 1, so in both rows the layer shows at frame 1 and is gone at 2.
        parameter->setValueAt(which == 0, 2.0f);
        parameter->setValueAt(which != 0, 1.0f);
        // Visibility is asked for the current frame, so the frame is moved before each question.
        // Going from 2 back to 1 also shows that the answer is worked out anew and not kept.
        bMakeFrameCurrent(m_pProject, 2);
        QVERIFY(!bCurrentLayerVisible(m_pProject));
        bMakeFrameCurrent(m_pProject, 1);
        QVERIFY(bCurrentLayerVisible(m_pProject));
    }


    // A press that meets a layer offers the items for that layer plus those for all layers; one
    // that meets none offers only the latter. For a layer that is locked and hidden, 12 and 18
    // give way to 13 and 19, the opposite actions, and 26 joins the list.
    void popupOffersWhatAppliesToTheLayerUnderThePointer_data()
    {
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<int>("lockedHidden"); // index into m_aLayers of a locked, hidden layer; -1 none
        QTest::addColumn<int>("current");      // index into m_aLayers, the current layer after the press
        QTest::addColumn<std::vector<int>>("items");
        // Layers are triangles at x 10, 70 and 130; Back is current before the press.
        QTest::newRow("inside another layer") << QPointF(80, 15) << -1 << 1
                                              << std::vector<int> {12, 14, 18, 20, 21, 22, 23, 25};
        QTest::newRow("on the current layer's corner") << QPointF(11, 11) << -1 << 0
                                                       << std::vector<int> {12, 14, 18, 20, 21, 22, 23, 25};
        QTest::newRow("empty space: the layers only") << QPointF(300, 200) << -1 << 0 << std::vector<int> {23, 25};
        // The current layer is found hidden, so that it can be shown again.
        QTest::newRow("current layer locked and hidden")
            << QPointF(20, 15) << 0 << 0 << std::vector<int> {13, 14, 19, 20, 21, 22, 23, 25, 26};
        // Another hidden layer is not there to be pressed.
        QTest::newRow("other layer hidden") << QPointF(140, 15) << 2 << 0 << std::vector<int> {23, 24, 25, 26};
    }

    void popupOffersWhatAppliesToTheLayerUnderThePointer()
    {
        QFETCH(QPointF, press);
        QFETCH(int, lockedHidden);
        QFETCH(int, current);
        QFETCH(std::vector<int>, items);
        // Back is made current and the switches are set before the press, because the popup is
        // filled from the state at that moment. Static values are enough, as no switch is keyed
        // here.
        bSetCurrentSelection(m_pProject, m_aLayers[0], false);
        if (lockedHidden >= 0) {
            CW_LayerParameterSet* parameters = pGetLayerParameters(m_pProject, m_aLayers[lockedHidden]);
            pGetLayerLocked(parameters)->setStaticValue(true);
            pGetLayerHidden(parameters)->setStaticValue(true);
        }
        QCOMPARE(vecRightPress(float(press.x()), float(press.y())), items);
        // A press inside another layer also makes that layer current; a press on empty space or on
        // a hidden layer leaves Back current.
        QCOMPARE(iGetCurrentSelectionID(m_pProject), m_aLayers[current]);
        // Without an item array, or with another tool, a right press opens nothing.
        standin::testing::vEditViewerState(m_pProject, [](standin::ViewerState& v) { v.eTool = CW_TOOL_PAN; });
        QVERIFY(vecRightPress(float(press.x()), float(press.y())).empty());
    }

    void popupItemIsDoneAndUndone_data()
    {
        QTest::addColumn<int>("item");
        QTest::newRow("Hide Layer") << 18;
        QTest::newRow("Deactivate Layer") << 14;
        QTest::newRow("Lock Layer") << 12;
        QTest::newRow("Delete Layer") << 20;
        QTest::newRow("Delete Spline") << 21;
        QTest::newRow("Duplicate Layer") << 22;
        QTest::newRow("Lock Unselected Layers") << 23;
        QTest::newRow("Lock All Layers") << 25;
    }

    void popupItemIsDoneAndUndone()
    {
        QFETCH(int, item);
        const int middle = m_aLayers[1];
        // The press at (80, 15) falls inside Middle's triangle and makes it current. That order
        // matters, since implementMenuAction is given no layer and works on the current one.
        QVERIFY(!vecRightPress(80, 15).empty());
        QCOMPARE(iGetCurrentSelectionID(m_pProject), middle);
        // Gathers the layer count, Middle's hidden, switched on and locked values, Back's lock and
        // Middle's shape key count. When Middle is deleted its entries read -1, and the presence
        // test keeps bSwitch from using a null parameter set.
        const auto state = [this, middle] {
            const int count = int(pglGetLayerIDList(m_pProject).size());
            const bool present = pGetLayerParameters(m_pProject, middle) != nullptr;
            return std::vector<int> {count, present ? int(bSwitch(middle, &pGetLayerHidden)) : -1,
                present ? int(bSwitch(middle, &pGetLayerSwitchedOn)) : -1,
                present ? int(bSwitch(middle, &pGetLayerLocked)) : -1, int(bSwitch(m_aLayers[0], &pGetLayerLocked)),
                present ? int(standin::testing::stctGetLayerGeometry(m_pProject, middle).mapShapeKeys.size()) : -1};
        };
        // Read only after the item: reading a switch makes it, as the panels do.
        const std::vector<int> before {3, 0, 1, 0, 0, 2};
        QVERIFY(implementMenuAction(m_pProject, item));
        // Each row differs from the untouched state {3, 0, 1, 0, 0, 2} only where its item acts.
        // Item 23 locks Back but not the current Middle, 25 locks both, 22 raises the count to 4,
        // and 21 empties the shape keys while the layer stays.
        const std::map<int, std::vector<int>> expected {{18, {3, 1, 1, 0, 0, 2}}, {14, {3, 0, 0, 0, 0, 2}},
            {12, {3, 0, 1, 1, 0, 2}}, {20, {2, -1, -1, -1, 0, -1}}, {21, {3, 0, 1, 0, 0, 0}},
            {22, {4, 0, 1, 0, 0, 2}}, {23, {3, 0, 1, 0, 1, 2}}, {25, {3, 0, 1, 1, 1, 2}}};
        QCOMPARE(state(), expected.at(item));
        QVERIFY(bUndo());
        QCOMPARE(state(), before);
        // Items the model does not keep are left to the menu.
        QVERIFY(!implementMenuAction(m_pProject, 0));
        QVERIFY(!implementMenuAction(m_pProject, 99));
    }

    // A point goes only from an unlocked spline with more than three points, as three are the
    // fewest a shape keeps. The popup and the key have to follow the same rule, so each case comes
    // once for either way in.
    void selectedPointIsDeletedFromEveryKey_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("fromPopup");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("popup, four points") << 4 << false << true << true;
        QTest::newRow("Shift+D, four points") << 4 << false << false << true;
        QTest::newRow("popup, three points stay") << 3 << false << true << false;
        QTest::newRow("Shift+D, three points stay") << 3 << false << false << false;
        QTest::newRow("popup, locked layer") << 4 << true << true << false;
        QTest::newRow("Shift+D, locked layer") << 4 << true << false << false;
    }

    void selectedPointIsDeletedFromEveryKey()
    {
        QFETCH(int, points);
        QFETCH(bool, locked);
        QFETCH(bool, fromPopup);
        QFETCH(bool, deleted);
        const int middle = m_aLayers[1];
        // The same place Middle has from init, 10 + 60 * 1 = 70. The extra point at (100, 25) lies
        // outside the triangle, so in the rows with three points a press there meets nothing. It
        // is added to both keys, which keeps their point counts equal.
        standin::LayerGeometry geometry = stctLoGeometry(70);
        standin::ShapePoint extra;
        extra.dX = 100;
        extra.dY = 25;
        for (auto& key : geometry.mapShapeKeys)
            if (points == 4)
                key.second.push_back(extra);
        standin::testing::vSetLayerGeometry(m_pProject, middle, geometry);
        bSetCurrentSelection(m_pProject, middle, false);
        if (locked)
            pGetLayerLocked(pGetLayerParameters(m_pProject, middle))->setStaticValue(true);
        // The popup on the point selects it; the key deletes the point already selected.
        const std::vector<int> items = vecRightPress(float(extra.dX), float(extra.dY));
        // Item 5 is offered exactly when the deletion would go through, and this is checked in the
        // rows for the key as well.
        QCOMPARE(std::count(items.begin(), items.end(), 5) == 1, deleted);
        if (fromPopup) {
            QCOMPARE(implementMenuAction(m_pProject, 5), deleted);
        } else {
            // Selects the last point directly, index 3 of four or 2 of three. With three points
            // the press met no point, so without this the key would have none to refuse.
            standin::testing::vSetSelectedShapePoint(m_pProject, points - 1);
            vKeyPress(m_pProject, 'd', 4, false);
        }
        // Point count of each shape key in frame order; the two keys must always agree.
        const auto sizes = [this, middle] {
            std::vector<int> n;
            for (const auto& key : standin::testing::stctGetLayerGeometry(m_pProject, middle).mapShapeKeys)
                n.push_back(int(key.second.size()));
            return n;
        };
        QCOMPARE(sizes(), std::vector<int>(2, deleted ? points - 1 : points));
        if (deleted) {
            // The last point left is the triangle's own at 70 + 10 = 80, so it was the one at x
            // 100 that went and not some other.
            QCOMPARE(standin::testing::stctGetLayerGeometry(m_pProject, middle).mapShapeKeys.at(4).back().dX, 80.0);
            QVERIFY(bUndo());
            QCOMPARE(sizes(), std::vector<int>(2, points));
        }
    }

    void invalidHandleThrows()
    {
        // After the reset m_pProject still holds its old value but names no project any more.
        // Calls on it must throw. The multipliers passed here are ones a live project accepts, so
        // the exception comes from the handle and not from the values.
        standin::testing::vReset();
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bCloneCurrentSelection(m_pProject));
        QVERIFY_THROWS_EXCEPTION(CW_Exception, vSetRGBAMultipliers(m_pProject, 2, 2, 2, 1));
    }

    // Values above 1 are allowed, while negative ones and NaN throw. NaN needs its own row because
    // every ordered comparison with it is false, so a plain test for less than zero would let it
    // through. The last check shows that a refused call leaves the stored 2 alone.
    void multipliersAreBounded()
    {
        vSetRGBAMultipliers(m_pProject, 2.0f, 2.0f, 2.0f, 1.0f);
        QCOMPARE(standin::testing::stctGetViewerState(m_pProject).afRGBAMultipliers[0], 2.0f);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, vSetRGBAMultipliers(m_pProject, -1.0f, 1.0f, 1.0f, 1.0f));
        QVERIFY_THROWS_EXCEPTION(CW_Exception, vSetRGBAMultipliers(m_pProject, qQNaN(), 1.0f, 1.0f, 1.0f));
        QCOMPARE(standin::testing::stctGetViewerState(m_pProject).afRGBAMultipliers[0], 2.0f);
    }
};

// The class is declared in a source file and carries Q_OBJECT, so the moc output has to be
// included at the end of that same file.
PLINTRA_TEST_MAIN(TstLayerOperations)
#include "tst_layeroperations.moc"
