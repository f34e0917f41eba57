/*
 * Drives curves on a shown CurveWindow with synthetic mouse input, and checks the keys of a
 * parameter against the nodes, segments and handles drawn for them. Each test builds a TstEditor,
 * adds a parameter to its set, puts a Curve for it on the editor's model, then changes one side
 * and reads the other. Changes come in through the parameter, the mouse, a popup menu or undo and
 * redo. Positions follow from the scale: x is 40 times the frame and y is minus 40 times the
 * value, as scene y grows downwards.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "curves/Curve.h"
#include "curves/CurveModel.h"
#include "curves/CurveNode.h"
#include "curves/CurveSegment.h"
#include "curves/CurveSegmentTangentHandle.h"
#include "curves/CurveWindow.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QMenu>
#include <QScrollBar>
#include <cmath>
#include <memory>

namespace {
// A project's layer with curves on the editor's scene, shown at one scene unit a pixel: a
// frame is 40 pixels wide and a value unit 40 pixels high.
struct TstEditor {
    // The order of these members matters: the layer is added to the project and the set is fetched
    // for that layer, each initialiser using the member above it.
    CW_Instance project = standin::testing::pCreateProject();
    int iLayer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
    CW_LayerParameterSet* pSet = pGetLayerParameters(project, iLayer);
    // Declared before the window, so the window, which holds a pointer to the model, is destroyed
    // first.
    CurveModel model;
    std::unique_ptr<CurveWindow> pWindow;

    TstEditor()
    {
        model.setRangeStart(0);
        model.setRangeEnd(100);
        pWindow = std::make_unique<CurveWindow>(&model, false);
        pWindow->resize(640, 400);
        pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
        // Frame 7 at value 1.5. A window of 640 by 400 then shows roughly frames -1 to 15 and
        // values -3.5 to 6.5, so the keys at 2, 5 and 8 and a stretch beyond both ends are in
        // view.
        vCentre(QPointF(280, -60));
    }
    // Scrolls first and rebuilds the paths after it, because the outer segments are drawn as far
    // as the visible rectangle reaches; paths built before the scroll would end at the old edges.
    void vCentre(const QPointF& at)
    {
        pWindow->centerOn(at);
        model.updateAllPaths();
    }
    // Keys at frames 2, 5 and 8 with values 1, 2 and 1.
    template <typename T> Murn::NumericParameter<T>* pKeyed(const QString& name, T lower, T upper)
    {
        // The default is 0, which differs from all three key values, so a key that failed to
        // arrive shows up as a wrong value. The parameter stays in pSet, which can remove it by
        // name.
        auto* parameter = pSet->pAddNumeric<T>(name, T(0), lower, upper);
        // The value comes first and the time second, here and in moveKey, where the value is
        // followed by the old and the new time.
        parameter->setValueAt(T(1), 2.0f);
        parameter->setValueAt(T(2), 5.0f);
        parameter->setValueAt(T(1), 8.0f);
        return parameter;
    }
    QPoint ptView(const QPointF& scenePoint) const { return pWindow->mapFromScene(scenePoint); }
    QWidget* viewport() const { return pWindow->viewport(); }
    // Moves with the button and the keys held, as the mouse reports them; steps moves on the way.
    void vDrag(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers = {}, int steps = 2)
    {
        // Both ends are scene points and become viewport pixels before the press. Scrolling or
        // zooming during the drag would therefore not shift its course.
        const QPoint a = ptView(from);
        const QPoint b = ptView(to);
        QTest::mousePress(viewport(), Qt::LeftButton, modifiers, a);
        for (int i = 1; i <= steps; ++i) {
            // The last move, with i equal to steps, lands exactly on b, so rounding on the way
            // cannot change where the drag ends. With steps at 1 there is a single jump from a to
            // b.
            const QPoint at = a + (b - a) * i / steps;
            // Built by hand because QTest::mouseMove takes no modifiers. A move names no button as
            // its cause but lists the left one as held, which is how a drag differs from hovering.
            QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport()->mapToGlobal(at)), Qt::NoButton,
                Qt::LeftButton, modifiers);
            QApplication::sendEvent(viewport(), &move);
        }
        QTest::mouseRelease(viewport(), Qt::LeftButton, modifiers, b);
    }
    // Returns whether there was a step to undo, which lets the tests count steps: a false result
    // means that the history is empty. The render flag is not looked at.
    bool bUndoStep()
    {
        bool reRender = false;
        return bUndo(project, reRender);
    }
    bool bRedoStep()
    {
        bool reRender = false;
        return bRedo(project, reRender);
    }
};

// Answers the next popup menu by taking the entry of that caption in its submenu.
void vTstChooseInMenu(const QString& submenu, const QString& entry)
{
    // Call this before the click that opens the menu, since that click may not return until the
    // menu is closed. The captions are captured by value because this function returns long before
    // the timer fires.
    QTimer::singleShot(50, [submenu, entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open nothing is chosen, and the caller notices when its timed comparison
        // runs out.
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() != submenu || !action->menu())
                continue;
            for (QAction* choice : action->menu()->actions()) {
                if (choice->text() == entry)
                    choice->trigger();
            }
        }
        // Closes the menu whether or not an entry matched, so a missing caption ends in a failed
        // comparison and not in a menu that stays open.
        menu->close();
    });
}

// Reads the top-level captions in order, without those in submenus, and closes the menu
// afterwards. The list is empty when no menu is open, which a caller can use to tell that nothing
// was read.
QStringList vTstMenuCaptions()
{
    QStringList captions;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* action : menu->actions())
            captions << action->text();
        menu->close();
    }
    return captions;
}
} // namespace

class TstCurveItems : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, when the function's local
    // editor and curves have already been destroyed.
    void cleanup() { standin::testing::vReset(); }

    void nodesMirrorTheKeysThroughEveryChange()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -100, 100);
        // Declared after the editor, so the curve is destroyed before the model it was made on.
        // The other tests with a local curve keep the same order.
        Curve curve(&editor.model, parameter);
        QCOMPARE(curve.nodeCount(), 3u);
        // There is one segment more than there are nodes: one before the first key, one after the
        // last and one for each span. Three keys give 1 + 2 + 1 = 4.
        QCOMPARE(curve.segments().size(), 4);
        QCOMPARE(curve.nodeAt(1)->pos(), QPointF(200, -80));
        QCOMPARE(curve.nodeAt(1)->frameTime(), 5.0);

        // Nothing is called on the curve here or below; it has to follow from the parameter's own
        // notice of the change.
        parameter->setValueAt(3.0, 10.0f);
        QCOMPARE(curve.nodeCount(), 4u);
        QCOMPARE(curve.segments().size(), 5);
        QVERIFY(curve.afterSegment()->leftNode() == curve.nodeAt(3));
        // Past two others: the nodes follow their keys.
        QCOMPARE(parameter->moveKey(0.5, 2.0f, 9.0f), 2);
        // Compares by index, so nodes that kept their old order after the move would fail in both
        // position and number.
        for (unsigned int i = 0; i < 4; ++i) {
            QCOMPARE(curve.nodeAt(i)->index(), i);
            QCOMPARE(curve.nodeAt(i)->pos().x(), 40.0 * parameter->fGetKeyTime(i));
            QCOMPARE(curve.nodeAt(i)->pos().y(), -40.0 * parameter->keyValue(i));
        }
        // The first key is now the one at 5, so the segment before the curve has to end at a
        // different node than it did before the move.
        QVERIFY(curve.beforeSegment()->rightNode() == curve.nodeAt(0));
        parameter->vClearKeys();
        QCOMPARE(curve.nodeCount(), 0u);
        // Without keys one segment is left, which spans the whole view at the parameter's constant
        // value.
        QCOMPARE(curve.segments().size(), 1);
    }

    void nodesStayElevenPixelsAndLinesOnePixelAtAnyZoom_data()
    {
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        QTest::newRow("1:1") << 1.0 << 1.0;
        QTest::newRow("stretched") << 3.0 << 0.5;
        QTest::newRow("close") << 6.0 << 6.0;
    }
    void nodesStayElevenPixelsAndLinesOnePixelAtAnyZoom()
    {
        QFETCH(double, sx);
        QFETCH(double, sy);
        TstEditor editor;
        auto* keyed = editor.pKeyed<double>(QStringLiteral("Opacity"), -100, 100);
        auto* flat = editor.pSet->pAddNumeric<double>(QStringLiteral("Flat"), 0.37, -10, 10);
        Curve curve(&editor.model, keyed);
        Curve line(&editor.model, flat);
        // The scale is set on the view directly, so the paths are rebuilt by vCentre and the node
        // is told by vViewChanged before anything is measured.
        editor.pWindow->setTransform(QTransform::fromScale(sx, sy));
        editor.vCentre(QPointF(200, -20));
        CurveNode* node = curve.nodeAt(1);
        node->vViewChanged();
        // Maps the bounding rectangle to the viewport's pixels. deviceTransform allows for items
        // that ignore the view's scaling, which a plain scene mapping would not.
        const QRectF shown = node->deviceTransform(editor.pWindow->viewportTransform()).mapRect(node->boundingRect());
        QCOMPARE(shown.width(), 11.0);
        QCOMPARE(shown.height(), 11.0);

        // The flat curve's line, as drawn, in a column away from the nodes: the ink across the
        // rows around it adds up to one pixel (antialiased over two rows at most).
        QTest::qWait(50);
        const QImage image = editor.viewport()->grab().toImage();
        const QPoint at = editor.ptView(QPointF(200, editor.model.valueToSceneY(0.37)));
        // At 1:1 the last node lies 120 pixels right of frame 5, so this column is 30 pixels past
        // it. At three and six times the width it falls between the middle and last nodes. In each
        // case the keyed curve is more than 20 pixels above the flat line, outside the rows summed
        // below.
        const int column = at.x() + 150;
        const QColor colour = line.segments().first()->colour();
        double ink = 0.0;
        // White counts as 0 and the line's full colour as 1, measured in the green channel. A line
        // spread over two rows at 0.4 and 0.6 still sums to 1, while a line two pixels wide would
        // give about 2.
        for (int y = at.y() - 5; y <= at.y() + 5; ++y)
            ink += (255.0 - QColor(image.pixel(column, y)).green()) / (255.0 - colour.green());
        QVERIFY2(ink > 0.7 && ink < 1.3, qPrintable(QString::number(ink)));
    }

    void aDragSnapsClampsTruncatesAndIsOneUndoStep_data()
    {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<QPointF>("by");
        // A float like the result of fGetKeyTime, as QCOMPARE wants both sides of one type.
        QTest::addColumn<float>("time");
        QTest::addColumn<double>("value");
        // The middle key (frame 5, value 2); pixels at 40 a frame and 40 a value unit.
        QTest::newRow("1.4 frames right") << false << QPointF(56, 0) << 6.0f << 2.0;
        // Frame 5.4 rounds to 5, so the key ends where it began; the test then expects no undo
        // step.
        QTest::newRow("0.4 frame stays") << false << QPointF(16, 0) << 5.0f << 2.0;
        QTest::newRow("up half a unit") << false << QPointF(0, -20) << 5.0f << 2.5;
        // 400 pixels are 10 value units, so the drag asks for 12 and the parameter's upper limit
        // of 4 holds it.
        QTest::newRow("past the upper limit") << false << QPointF(0, -400) << 5.0f << 4.0;
        QTest::newRow("integer 2.7 becomes 2") << true << QPointF(0, -28) << 5.0f << 2.0;
        // Right by one frame and up by 72 / 40 = 1.8 units. The value is cut to 3 where rounding
        // would give 4, while times in the rows above are rounded to the nearest frame.
        QTest::newRow("integer 3.8 becomes 3") << true << QPointF(40, -72) << 6.0f << 3.0;
    }
    void aDragSnapsClampsTruncatesAndIsOneUndoStep()
    {
        QFETCH(bool, integer);
        QFETCH(QPointF, by);
        QFETCH(float, time);
        QFETCH(double, value);
        TstEditor editor;
        // The two branches have unrelated pointer types, so one is cast to the common base for the
        // conditional to compile.
        Murn::NumericParameterWithoutType* parameter = integer
            ? static_cast<Murn::NumericParameterWithoutType*>(editor.pKeyed<int>(QStringLiteral("Count"), 0, 4))
            : editor.pKeyed<double>(QStringLiteral("Opacity"), -4, 4);
        Curve curve(&editor.model, parameter);
        // Each test that drags, clicks or opens a menu on a curve makes it active first.
        curve.setActive(true);
        const QPointF start = curve.nodeAt(1)->pos();
        editor.vDrag(start, start + by);
        QCOMPARE(parameter->fGetKeyTime(1), time);
        QCOMPARE(parameter->dGetKeyValue(1), value);
        QCOMPARE(curve.nodeAt(1)->pos(), QPointF(40.0 * time, -40.0 * value));

        // A drag that returns the key to frame 5 and value 2 must not leave an empty undo step.
        // That covers the 0.4 frame row and the 2.7 row.
        const bool moved = time != 5.0f || value != 2.0;
        QCOMPARE(editor.bUndoStep(), moved);
        QCOMPARE(parameter->fGetKeyTime(1), 5.0f);
        QCOMPARE(parameter->dGetKeyValue(1), 2.0);
        QCOMPARE(curve.nodeAt(1)->pos(), start);
        // One undo empties the history: the moves on the way were joined into one step, and the
        // keys set by pKeyed left none.
        QVERIFY(!editor.bUndoStep());
        if (moved) {
            QVERIFY(editor.bRedoStep());
            QCOMPARE(parameter->fGetKeyTime(1), time);
            QCOMPARE(curve.nodeAt(1)->pos(), QPointF(40.0 * time, -40.0 * value));
        }
    }

    void aDragAcrossAnUnselectedKeyIsRefused()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -10, 10);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        const QPointF start = curve.nodeAt(1)->pos();
        // Straight to frame 9, past the key at 8.
        editor.vDrag(start, start + QPointF(160, 0), Qt::NoModifier, 1);
        QCOMPARE(parameter->fGetKeyTime(1), 5.0f);
        QCOMPARE(parameter->fGetKeyTime(2), 8.0f);
        QCOMPARE(curve.nodeAt(1)->pos(), start);
        QVERIFY(!editor.bUndoStep());
    }

    void anInterlacedDragLandsOnAWholeFrame()
    {
        TstEditor editor;
        editor.model.setInterlaced(true);
        auto* parameter = editor.pSet->pAddNumeric<double>(QStringLiteral("Opacity"), 0, -10, 10);
        // Fields 3 and 6 are frames 1.5 and 3.
        parameter->setValueAt(1.0, 3.0f);
        parameter->setValueAt(2.0, 6.0f);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        // Key times are in fields and two fields make a frame, so a field is 20 units wide: field
        // 6 is at x 120, and frameTime reports it as frame 3.
        QCOMPARE(curve.nodeAt(1)->pos(), QPointF(120, -80));
        QCOMPARE(curve.nodeAt(1)->frameTime(), 3.0);
        // 1.3 frames to the right: frame 4.3 snaps to frame 4, field 8.
        editor.vDrag(curve.nodeAt(1)->pos(), curve.nodeAt(1)->pos() + QPointF(52, 0));
        // Frame 4.3 is field 8.6, which would round to 9 if the drag snapped to fields. Getting 8
        // shows that it snaps to whole frames.
        QCOMPARE(parameter->fGetKeyTime(1), 8.0f);
        QCOMPARE(curve.nodeAt(1)->pos(), QPointF(editor.model.timeToSceneX(8.0), -80));
        QCOMPARE(curve.nodeAt(1)->frameTime(), 4.0);
    }

    void theMenuSetsInterpolationAndExtrapolation()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -10, 10);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        CurveNode* first = curve.nodeAt(0);
        first->setSelected(true);
        // Armed before the right click, so the timer can answer the menu while it is open.
        vTstChooseInMenu(QStringLiteral("Interpolation"), QStringLiteral("Constant"));
        QTest::mouseClick(editor.viewport(), Qt::RightButton, {}, editor.ptView(first->pos()));
        QTRY_COMPARE_WITH_TIMEOUT(parameter->interpolationOfKey(0), 1, 2000);
        // The step is at the right key: flat from the first key, then up at frame 5.
        const QPainterPath& path = first->rightSegment()->path();
        // Three elements: the start at (80, -40), a flat line to x 200, and a vertical line up to
        // the next key's value.
        QCOMPARE(path.elementCount(), 3);
        QCOMPARE(QPointF(path.elementAt(1)), QPointF(200, -40));
        QCOMPARE(QPointF(path.elementAt(2)), QPointF(200, -80));
        // Just short of the right key the value is still that of the left one, as drawn.
        QCOMPARE(parameter->valueAt(4.9f), 1.0);
        QVERIFY(editor.bUndoStep());
        QCOMPARE(parameter->interpolationOfKey(0), 2);

        // Deselected so that the second menu choice has just the last node selected.
        first->setSelected(false);
        CurveNode* last = curve.nodeAt(2);
        last->setSelected(true);
        vTstChooseInMenu(QStringLiteral("Extrapolation After"), QStringLiteral("Linear"));
        QTest::mouseClick(editor.viewport(), Qt::RightButton, {}, editor.ptView(last->pos()));
        QTRY_COMPARE_WITH_TIMEOUT(parameter->extrapolationAfter(), 2, 2000);
        // The last span falls by 1 over 3 frames, and the curve goes on so to the view's edge.
        QCOMPARE(parameter->valueAt(11.0f), 0.0);
        const QPainterPath& after = curve.afterSegment()->path();
        const QPointF end = after.elementAt(after.elementCount() - 1);
        QVERIFY2(end.x() >= editor.model.visibleSceneRect().right() - 0.5,
            qPrintable(QStringLiteral("%1 %2 against %3")
                           .arg(end.x())
                           .arg(end.y())
                           .arg(editor.model.visibleSceneRect().right())));
        // The end point is also held against the value at its own time, so a line that reached the
        // edge at a wrong slope would fail.
        QVERIFY(std::fabs(end.y() - editor.model.valueToSceneY(parameter->valueAt(float(end.x() / 40.0)))) < 0.5);
    }

    void aLonelyKeysMenuOffersBothExtrapolationsOnly()
    {
        TstEditor editor;
        auto* parameter = editor.pSet->pAddNumeric<double>(QStringLiteral("Opacity"), 0, -10, 10);
        parameter->setValueAt(1.0, 5.0f);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        curve.nodeAt(0)->setSelected(true);
        QStringList captions;
        // The list is filled through a reference, so it has to outlive the timer; the timed check
        // below keeps the function running until the captions arrive.
        QTimer::singleShot(50, [&captions] { captions = vTstMenuCaptions(); });
        QTest::mouseClick(editor.viewport(), Qt::RightButton, {}, editor.ptView(curve.nodeAt(0)->pos()));
        QTRY_VERIFY_WITH_TIMEOUT(!captions.isEmpty(), 2000);
        QCOMPARE(
            captions, (QStringList {QStringLiteral("Extrapolation Before"), QStringLiteral("Extrapolation After")}));
    }

    void turningAHandleTurnsItsPartnerUnlessCtrlIsHeld_data()
    {
        QTest::addColumn<bool>("ctrl");
        QTest::newRow("linked") << false;
        QTest::newRow("Ctrl held") << true;
    }
    void turningAHandleTurnsItsPartnerUnlessCtrlIsHeld()
    {
        QFETCH(bool, ctrl);
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Bend"), -10, 10);
        parameter->setInterpolationAt(Murn::Interpolation::Bezier, 2.0f);
        // Both spans beside the middle key have to be Bezier, since its in-handle belongs to the
        // span from 2 to 5 and its out-handle to the span from 5 to 8.
        parameter->setInterpolationAt(Murn::Interpolation::Bezier, 5.0f);
        // The middle key's tangents level: in (-1, 0), out (1, 0).
        parameter->setKeyTangentsAt(5.0f, -1.0, 0.0, 1.0, 0.0);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        CurveSegmentTangentHandle* out = curve.nodeAt(1)->rightSegment()->leftHandle();
        CurveSegmentTangentHandle* in = curve.nodeAt(1)->leftSegment()->rightHandle();
        QVERIFY(out && in);
        QVERIFY(out->linkedHandle() == in);
        // A handle's position is relative to its node: one frame right and level with it is (40,
        // 0).
        QCOMPARE(out->pos(), QPointF(40, 0));
        // Up by 40 pixels: the out-tangent turns 45 degrees upwards.
        editor.vDrag(out->scenePos(), out->scenePos() + QPointF(0, -40), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QCOMPARE(parameter->keyTangents(1).dOutTime, 1.0);
        QCOMPARE(parameter->keyTangents(1).dOutValue, 1.0);
        // Tangents are stored by span under the index of its left key. The middle key's in-tangent
        // is therefore found at index 0, beside the first key's out-tangent, and its out-tangent
        // at index 1.
        const Murn::KeyTangents before = parameter->keyTangents(0);
        if (ctrl) {
            QCOMPARE(before.dInTime, -1.0);
            QCOMPARE(before.dInValue, 0.0);
        } else {
            // Turned with it, its length kept: the two stay in line.
            QVERIFY(std::fabs(before.dInTime + std::sqrt(0.5)) < 1e-9);
            QVERIFY(std::fabs(before.dInValue + std::sqrt(0.5)) < 1e-9);
        }
        // One undo step puts both back.
        QVERIFY(editor.bUndoStep());
        QCOMPARE(parameter->keyTangents(1).dOutValue, 0.0);
        QCOMPARE(parameter->keyTangents(0).dInTime, -1.0);
        QCOMPARE(out->pos(), QPointF(40, 0));
        QCOMPARE(in->pos(), QPointF(-40, 0));
    }

    void anOutTangentStopsAtItsKeysTime()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Bend"), -10, 10);
        parameter->setInterpolationAt(Murn::Interpolation::Bezier, 5.0f);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        CurveSegmentTangentHandle* out = curve.nodeAt(1)->rightSegment()->leftHandle();
        // The target is 60 pixels left of the node, a time of -1.5 frames. An out-tangent may not
        // point back before its key, so its time is held at 0.
        editor.vDrag(out->scenePos(), curve.nodeAt(1)->pos() + QPointF(-60, -20), Qt::ControlModifier);
        QCOMPARE(out->pos().x(), 0.0);
        QCOMPARE(parameter->keyTangents(1).dOutTime, 0.0);
    }

    void theDrawnPathMatchesTheValues()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Bend"), -10, 10);
        parameter->setInterpolationAt(Murn::Interpolation::Bezier, 2.0f);
        // The tangents come as in time, in value, out time and out value. The span from 2 to 5
        // thus leaves steeply over half a frame and arrives over 2.5 frames, an uneven bend that a
        // coarse path would miss.
        parameter->setKeyTangentsAt(2.0f, 0, 0, 0.5, 2.0);
        parameter->setKeyTangentsAt(5.0f, -2.5, 0.5, 0, 0);
        Vosk::CompositeCommand command;
        parameter->setExtrapolationBefore(2, command);
        parameter->setExtrapolationAfter(2, command);
        // The two extrapolation changes are gathered in the command and carried out together here.
        command.do_it(nullptr);
        Curve curve(&editor.model, parameter);
        editor.model.updateAllPaths();
        int checked = 0;
        for (const QPointer<CurveSegment>& segment : curve.segments()) {
            const QPainterPath& path = segment->path();
            for (int i = 0; i < path.elementCount(); ++i) {
                const QPointF point = path.elementAt(i);
                const double y = editor.model.valueToSceneY(parameter->dGetValueAt(float(point.x() / 40.0)));
                QVERIFY2(std::fabs(y - point.y()) < 0.5,
                    qPrintable(QStringLiteral("%1, %2 against %3").arg(point.x()).arg(point.y()).arg(y)));
                ++checked;
            }
        }
        // Keeps the loop from passing on empty or hardly divided paths; straight segments alone
        // would give just a few points.
        QVERIFY(checked > 40);
    }

    void theDrawnCurveIsTheEvaluatedOneAtEveryX_data()
    {
        QTest::addColumn<bool>("integer");
        QTest::addColumn<bool>("dragged");
        QTest::addColumn<bool>("linearEnds");
        QTest::newRow("middle key dragged past its handles") << false << true << false;
        QTest::newRow("whole-number parameter") << true << false << false;
        QTest::newRow("whole-number parameter, middle key dragged") << true << true << false;
        QTest::newRow("whole-number parameter, extrapolated linearly") << true << false << true;
    }

    // Keys at 2, 5 and 8, a Bezier span from 2 with long tangents. At every half pixel of the
    // view each drawn line is within half a pixel of the value the parameter gives there. A drag of the middle key to frame 3, past both handles,
    // leaves the span's tangents as they are evaluated, in one undo step with the move.
    void theDrawnCurveIsTheEvaluatedOneAtEveryX()
    {
        QFETCH(bool, integer);
        QFETCH(bool, dragged);
        QFETCH(bool, linearEnds);
        TstEditor editor;
        Murn::NumericParameterWithoutType* parameter = integer
            ? static_cast<Murn::NumericParameterWithoutType*>(editor.pKeyed<int>(QStringLiteral("Passes"), -10, 10))
            : editor.pKeyed<double>(QStringLiteral("Bend"), -10, 10);
        Vosk::CompositeCommand setUp;
        // The first span's tangents in stored order: out time, out value, in time, in value. At
        // 2.5 frames each they overlap inside the span of 3 frames but both still fit in it.
        parameter->setKeyTangents({int(Murn::Interpolation::Bezier), 2.5, 1.5, -2.5, 1.0}, 0, setUp);
        if (linearEnds) {
            parameter->setExtrapolationBefore(2, setUp);
            parameter->setExtrapolationAfter(2, setUp);
        }
        setUp.do_it(nullptr);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        editor.model.updateAllPaths();
        if (dragged) {
            // Two frames to the left leave a span of one frame, shorter than either tangent.
            editor.vDrag(curve.nodeAt(1)->pos(), curve.nodeAt(1)->pos() + QPointF(-80, 0));
            QCOMPARE(parameter->fGetKeyTime(1), 3.0f);
        }
        editor.model.updateAllPaths();
        const QRectF view = editor.model.visibleSceneRect();
        // The view has to reach past the first key at x 80 and the last at x 320, or the segments
        // outside the keys would not be tested.
        QVERIFY(view.left() < 80.0 && view.right() > 320.0);
        int checked = 0;
        // Starts and ends on whole units inside the view, so no sample falls beyond the ends of
        // the outer segments.
        for (double x = std::ceil(view.left()); x <= std::floor(view.right()); x += 0.5) {
            const double truth = editor.model.valueToSceneY(parameter->dGetValueAt(float(x / 40.0)));
            int drawn = 0;
            for (const QPointer<CurveSegment>& segment : curve.segments()) {
                const QPainterPath& path = segment->path();
                for (int i = 1; i < path.elementCount(); ++i) {
                    const QPointF a = path.elementAt(i - 1);
                    const QPointF b = path.elementAt(i);
                    // A vertical line is a step of whole numbers; it covers both values.
                    if (a.x() == b.x() || x < std::min(a.x(), b.x()) || x > std::max(a.x(), b.x()))
                        continue;
                    // The height of the straight line from a to b at x. The division is sound
                    // because vertical lines were skipped above.
                    const double y = a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
                    QVERIFY2(std::fabs(y - truth) <= 0.5,
                        qPrintable(QStringLiteral("x %1: drawn %2, evaluated %3").arg(x).arg(y).arg(truth)));
                    ++drawn;
                }
            }
            // Without this count a gap in the drawing would pass, as no line there could disagree
            // with the value.
            QVERIFY2(drawn > 0, qPrintable(QStringLiteral("nothing drawn at x %1").arg(x)));
            ++checked;
        }
        QVERIFY(checked >= 2 * 320);
        if (!dragged)
            return;
        // The handles where the evaluation has the control points: within the span.
        CurveSegment* span = curve.nodeAt(0)->rightSegment();
        // The tangent times are cut from 2.5 to the span's length of 1 and the values are kept:
        // (1, 1.5) gives (40, -60), and (-1, 1) gives (-40, -40) from the right node.
        QCOMPARE(span->leftHandle()->pos(), QPointF(40, -60));
        QCOMPARE(span->rightHandle()->pos(), QPointF(-40, -40));
        const Murn::KeyTangents kept = parameter->keyTangents(0);
        QCOMPARE(kept.dOutTime, 1.0);
        QCOMPARE(kept.dOutValue, 1.5);
        QCOMPARE(kept.dInTime, -1.0);
        QCOMPARE(kept.dInValue, 1.0);
        QVERIFY(editor.bUndoStep());
        QCOMPARE(parameter->fGetKeyTime(1), 5.0f);
        // The long tangents come back with the key's old time, so the cut belongs to the same undo
        // step as the move.
        QCOMPARE(parameter->keyTangents(0).dOutTime, 2.5);
        QCOMPARE(parameter->keyTangents(0).dInTime, -2.5);
        QCOMPARE(span->leftHandle()->pos(), QPointF(100, -60));
    }

    void aToolTipReadsTheFrameAndValueThere()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -10, 10);
        Curve curve(&editor.model, parameter);
        QCOMPARE(editor.model.toolTipTextAt(QPointF(200, -80)), QStringLiteral("Opacity\nFrame: 5\nValue: 2"));
        // A little beside the key: still its whole frame and the value there.
        QCOMPARE(editor.model.toolTipTextAt(QPointF(205, -78)), QStringLiteral("Opacity\nFrame: 5\nValue: 2"));
        // Value -1 at frame 5 is 120 pixels below the curve, so nothing is hit and the text is
        // empty.
        QCOMPARE(editor.model.toolTipTextAt(QPointF(200, 40)), QString());
        // The offset changes the frame shown, 5 + 1001 = 1006, but not where the key is drawn.
        editor.model.setFrameOffset(1001);
        QCOMPARE(editor.model.toolTipTextAt(QPointF(200, -80)), QStringLiteral("Opacity\nFrame: 1006\nValue: 2"));
    }

    void aHitTestReachesFivePixelsButNotSix()
    {
        TstEditor editor;
        auto* parameter = editor.pSet->pAddNumeric<double>(QStringLiteral("Flat"), 1.0, -10, 10);
        Curve curve(&editor.model, parameter);
        // The line lies at y -40 and a scene unit is a pixel, so these two points are 5 and 6
        // pixels below it.
        QVERIFY(curve.contains(QPointF(100, -40 + 5)));
        QVERIFY(!curve.contains(QPointF(100, -40 + 6)));
    }

    void altClicksAddAndRemoveKeys()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -10, 10);
        Curve curve(&editor.model, parameter);
        curve.setActive(true);
        // On the path between frames 5 and 8, at frame 6.4: a key at frame 6.
        const QPointF onPath(256, editor.model.valueToSceneY(parameter->valueAt(6.4f)));
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, editor.ptView(onPath));
        QCOMPARE(parameter->uiGetKeyCount(), 4u);
        // The new key sorts in between 5 and 8, so it has index 2, and the next click finds its
        // node there.
        QCOMPARE(parameter->fGetKeyTime(2), 6.0f);
        QCOMPARE(curve.nodeCount(), 4u);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::AltModifier, editor.ptView(curve.nodeAt(2)->pos()));
        QCOMPARE(parameter->uiGetKeyCount(), 3u);
        QVERIFY(editor.bUndoStep());
        QCOMPARE(curve.nodeCount(), 4u);
        editor.model.setPlayPosition(5);
        // Frame 5 already has a key, so the toggle removes it; together with the key at 6 brought
        // back by the undo, three remain.
        curve.toggleKeyAtPlayPosition();
        QCOMPARE(parameter->uiGetKeyCount(), 3u);
        QVERIFY(!parameter->bHasKeyAt(5.0f));
    }

    void aCurveLetsGoOfItsParameter()
    {
        TstEditor editor;
        auto* parameter = editor.pKeyed<double>(QStringLiteral("Opacity"), -10, 10);
        auto* curve = new Curve(&editor.model, parameter);
        QVERIFY(parameter->bIsObservedBy(curve));
        delete curve;
        // The parameter outlives its curve here. Had the curve not withdrawn as an observer, these
        // changes would call into a deleted object.
        parameter->setValueAt(4.0, 12.0f);
        parameter->vClearKeys();

        // The parameter goes first: the curve keeps no pointer to it.
        Curve kept(&editor.model, editor.pKeyed<double>(QStringLiteral("Gain"), -10, 10));
        QVERIFY(editor.pSet->bRemove(QStringLiteral("Gain")));
        QVERIFY(kept.parameter() == nullptr);
        QCOMPARE(kept.nodeCount(), 0u);
        editor.model.updateAllPaths();
        // With no parameter left, valueAt gives -1. The removed one would have given about 1.33 at
        // frame 3, so this cannot be a leftover value.
        QCOMPARE(kept.valueAt(3.0f), -1.0);
        QVERIFY(editor.viewport()->grab().width() > 0);
    }
};

// The generated moc code is included after the class because Q_OBJECT is used in a source file,
// where the class is not visible from any header.
PLINTRA_TEST_MAIN(TstCurveItems)
#include "tst_curveitems.moc"
