/*
 * Drives the numeric line edits the way a user would, with synthetic mouse, wheel and key events,
 * and checks the text, the drag state and the number of valueChanged signals that follow. The free
 * helpers build the events and grab pictures, while edtTstShow supplies a decimal edit of known
 * size, on which the pixel positions in the cases rest. The drag and wheel switches are static,
 * one set per edit class, so init puts them back before a case runs. The case that binds
 * parameters also needs a current project and frame, which cleanup takes down again.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "app/ChoiceTables.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKDoubleValidator.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/CWKLineEditInt.h"

#include <QSignalSpy>
#include <cmath>
#include <memory>

namespace {
// A move event has no button of its own, so the button is NoButton while the held set carries the
// left one; that set is what marks the move as part of a drag. sendEvent delivers at once, so the
// caller can check the text on its next line.
void vTstMoveHeld(QWidget& widget, QPointF point)
{
    QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// The delta goes into the vertical angle delta, with the pixel delta left null; 120 is one notch
// of an ordinary wheel. The event is aimed at the widget's middle, so no particular size is
// needed.
void vTstWheel(QWidget& widget, int delta)
{
    const QPointF point(widget.width() / 2.0, widget.height() / 2.0);
    QWheelEvent wheel(point, widget.mapToGlobal(point), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

// Turns the pointer around centre by the given angle (radians, clockwise on screen when
// positive) in small steps, starting at startAngle.
void vTstTurn(QWidget& widget, QPointF centre, double radius, double startAngle, double angle)
{
    // A full turn becomes moves 5 degrees apart. The change of angle between two moves can be read
    // without doubt just below half a turn, so a single big jump could not tell a full turn from
    // none.
    const int steps = 72;
    // Counting from 1 leaves out startAngle itself: the caller must already have moved the pointer
    // there, or the first step would be spent on setting the reference angle.
    for (int i = 1; i <= steps; ++i) {
        const double a = startAngle + angle * i / steps;
        vTstMoveHeld(widget, centre + QPointF(radius * std::cos(a), radius * std::sin(a)));
    }
}

QImage imgTstGrab(QWidget& widget)
{
    widget.repaint();
    return widget.grab().toImage();
}
} // namespace

// Qt Test runs initTestCase once, and init and cleanup around each test function, again for each
// row of its _data table. A switch changed in one row therefore does not reach the next.
class TstNumericEdits : public QObject {
    Q_OBJECT

private:
    // Owns the edit that edtTstShow hands out by reference. The reference ends with the next
    // edtTstShow call or with cleanup, so a case must not use it past either.
    std::unique_ptr<CWKLineEditDouble> m_pEdit;

    // A shown, focused decimal edit, 200 pixels wide, with the range and value given.
    CWKLineEditDouble& edtTstShow(double bottom, double top, const QString& value)
    {
        m_pEdit = std::make_unique<CWKLineEditDouble>();
        m_pEdit->vSetRange(bottom, top, 2);
        // QLineEdit::setText does not check the text against the validator, so a case can start
        // from text that breaks the range or the decimals, such as 1.2345 with two decimals.
        m_pEdit->setText(value);
        m_pEdit->setFixedSize(200, 28);
        m_pEdit->show();
        m_pEdit->activateWindow();
        // QVERIFY returns without a value when it fails, which a function returning a reference
        // cannot do; the lambda takes that return. The failure is recorded, but the edit is still
        // handed out and the case runs on.
        [&] { QVERIFY(QTest::qWaitForWindowActive(m_pEdit.get())); }();
        return *m_pEdit;
    }

private slots:
    // Bound fields ask this hook which frame to show, so it has to be in place before a parameter
    // is bound.
    void initTestCase() { stctGetParameterWidgetHooks().pfnCurrentFrame = &dGetCurrentFrame; }

    void init()
    {
        CWKLineEditDouble::vSetRotaryDrag(true);
        CWKLineEditDouble::vSetInvertScrollWheel(false);
        CWKLineEditInt::vSetRotaryDrag(true);
        CWKLineEditInt::vSetInvertScrollWheel(false);
    }

    void cleanup()
    {
        m_pEdit.reset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
    }

    void aBoundFieldShowsItsParameterAtTheCurrentFrame()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo clip;
        clip.uiCount = 100;
        standin::testing::vRegisterClip(project, 1, clip);
        ProjectManagerInstance::instance()->setInstance(project);
        // Frame 20 is halfway between the keys set below at frames 0 and 40, so the fields should
        // show half of the second key.
        QVERIFY(bMakeFrameCurrent(project, 20));
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer"));
        CW_LayerParameterSet* parameters = pGetLayerParameters(project, layer);
        auto* softness = parameters->pAddNumeric<float>(QStringLiteral("Softness"), 0, 0, 100);
        auto* size = parameters->pAddNumeric<unsigned int>(QStringLiteral("Size"), 3, 0, 100);

        CWKLineEditDouble decimal;
        CWKLineEditInt whole;
        decimal.vSetParameter(softness);
        whole.vSetParameter(size);
        softness->setValueAt(0.0f, 0.0f);
        // The value comes first, then the frame: 0 at frame 0 and 8 at frame 40 give 8 * 20 / 40 =
        // 4 at frame 20.
        softness->setValueAt(8.0f, 40.0f);
        QCOMPARE(decimal.text(), QStringLiteral("4"));
        // A change made elsewhere, at another frame, still shows the current frame's value.
        softness->setValueAt(10.0f, 40.0f);
        QCOMPARE(decimal.text(), QStringLiteral("5"));
        size->setStaticValue(42);
        QCOMPARE(whole.text(), QStringLiteral("42"));

        // A field of the other kind ignores the parameter.
        whole.vSetParameter(softness);
        softness->setStaticValue(1.5f);
        QCOMPARE(whole.text(), QStringLiteral("42"));

        // The layer takes its parameters with it, so softness and size must not be used from here
        // on. The fields drop their pointers, but the decimal one keeps its last text. That it
        // still reads 5 also shows that the static 1.5 did not displace the keyed value.
        standin::testing::vRemoveLayer(project, layer);
        QVERIFY(!decimal.pGetParameter());
        QVERIFY(!whole.pGetParameter());
        QCOMPARE(decimal.text(), QStringLiteral("5"));
    }

    // A full turn is worth 20 of the range of 100, counted from 50: 50 + 20 = 70 and 50 - 20 = 30,
    // while half a turn back gives 50 - 10 = 40.
    void aFullRotaryTurnMovesAFifthOfTheRange_data()
    {
        QTest::addColumn<double>("startAngle");
        QTest::addColumn<double>("turn");
        QTest::addColumn<QString>("expected");
        const double pi = 3.14159265358979323846;
        QTest::newRow("clockwise from the right") << 0.0 << 2 * pi << QStringLiteral("70");
        QTest::newRow("counter-clockwise from the right") << 0.0 << -2 * pi << QStringLiteral("30");
        // An angle taken with atan2 jumps from pi to -pi here, so the bare difference for the
        // first step would be about -355 degrees instead of 5.
        QTest::newRow("clockwise across the left, where the angle wraps") << pi << 2 * pi << QStringLiteral("70");
        QTest::newRow("half a turn counter-clockwise across the wrap") << pi * 0.75 << -pi << QStringLiteral("40");
    }

    void aFullRotaryTurnMovesAFifthOfTheRange()
    {
        QFETCH(double, startAngle);
        QFETCH(double, turn);
        QFETCH(QString, expected);
        CWKLineEditDouble& edit = edtTstShow(0, 100, QStringLiteral("50"));
        QSignalSpy changed(&edit, &CWKLineEditDouble::valueChanged);
        const QPointF centre(100, 14);
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QVERIFY(edit.bIsDragging());
        // The first move beyond the dead zone sets the angle that later moves are measured from
        // and leaves the value alone, hence still 50. It has to land on startAngle, where vTstTurn
        // takes over.
        vTstMoveHeld(edit, centre + QPointF(30 * std::cos(startAngle), 30 * std::sin(startAngle)));
        QCOMPARE(edit.text(), QStringLiteral("50"));
        vTstTurn(edit, centre, 30, startAngle, turn);
        QCOMPARE(edit.text(), expected);
        // Unless vSetEmitWhileDragging is on, a drag is announced once, at the release, however
        // many of its moves changed the text.
        QCOMPARE(changed.count(), 0);
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!edit.bIsDragging());
    }

    void rotaryDragWaitsOutTheDeadZoneAndTurnsBackAtOnceFromTheTop()
    {
        CWKLineEditDouble& edit = edtTstShow(0, 100, QStringLiteral("95"));
        const QPointF centre(100, 14);
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // Both points lie 15 pixels from the centre, inside the dead zone, so the quarter turn
        // between them counts for nothing. The move to 30 is the first one outside and just sets
        // the reference angle.
        vTstMoveHeld(edit, centre + QPointF(0, 15));
        vTstMoveHeld(edit, centre + QPointF(15, 0));
        QCOMPARE(edit.text(), QStringLiteral("95"));
        vTstMoveHeld(edit, centre + QPointF(30, 0));
        QCOMPARE(edit.text(), QStringLiteral("95"));
        const double pi = 3.14159265358979323846;
        // Half a turn is worth 10, so 95 + 10 is held at 100 and the extra 5 is dropped. The tenth
        // of a turn back is worth 2 and gives 98 at once; had the extra been kept, 105 - 2 would
        // still show 100.
        vTstTurn(edit, centre, 30, 0, pi);
        QCOMPARE(edit.text(), QStringLiteral("100"));
        vTstTurn(edit, centre, 30, pi, -pi / 5);
        QCOMPARE(edit.text(), QStringLiteral("98"));
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void aClickWithoutADragSelectsTheValue()
    {
        CWKLineEditDouble& edit = edtTstShow(0, 100, QStringLiteral("12.5"));
        QSignalSpy changed(&edit, &CWKLineEditDouble::valueChanged);
        // In rotary mode the press alone starts a drag, so the release must tell a drag without
        // movement from a real one: it selects the text and announces nothing.
        QTest::mouseClick(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(50, 14));
        QCOMPARE(edit.selectedText(), QStringLiteral("12.5"));
        QCOMPARE(changed.count(), 0);
    }

    void linearDragMovesThreeTenthsTowardsThePointer()
    {
        CWKLineEditDouble::vSetRotaryDrag(false);
        CWKLineEditDouble& edit = edtTstShow(0, 100, QStringLiteral("50"));
        // Far from the bar's end: no drag, the text cursor is placed.
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(20, 14));
        QVERIFY(!edit.bIsDragging());
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(20, 14));

        // At 50 of 100 the bar ends near x = 100 of the 200 pixels, so this press takes hold of
        // it.
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(100, 14));
        QVERIFY(edit.bIsDragging());
        // The first move after the press leaves the value alone and the same move again applies
        // it. x = 180 stands for 90, and 50 + 0.3 * (90 - 50) = 62.
        vTstMoveHeld(edit, QPointF(180, 14));
        QCOMPARE(edit.text(), QStringLiteral("50"));
        vTstMoveHeld(edit, QPointF(180, 14));
        QCOMPARE(edit.text(), QStringLiteral("62"));
        // Measured from 50, the value at the start of the drag, and not from the 62 now shown: 50
        // + 0.3 * (0 - 50) = 35, where 62 would have led to 43.4.
        vTstMoveHeld(edit, QPointF(0, 14));
        QCOMPARE(edit.text(), QStringLiteral("35"));
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(0, 14));
    }

    // One notch is worth a hundredth of the range: 0.01 for 1, 0.1 for 10 and 1 for 100. A
    // negative delta raises the value, and the invert switch turns that round.
    void wheelStepsFollowTheRangeAndTheInvertSwitch_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<QString>("expected");
        QTest::newRow("range 1, wheel down") << 1.0 << "0.5" << -120 << false << "0.51";
        QTest::newRow("range 10, wheel down") << 10.0 << "5" << -120 << false << "5.1";
        QTest::newRow("range 100, wheel down") << 100.0 << "50" << -120 << false << "51";
        QTest::newRow("range 100, wheel up") << 100.0 << "50" << 120 << false << "49";
        QTest::newRow("range 100, wheel down inverted") << 100.0 << "50" << -120 << true << "49";
        QTest::newRow("range 1, wheel up inverted") << 1.0 << "0.5" << 120 << true << "0.51";
        QTest::newRow("kept at the top") << 100.0 << "100" << -120 << false << "100";
        QTest::newRow("no delta") << 100.0 << "50" << 0 << false << "50";
    }

    void wheelStepsFollowTheRangeAndTheInvertSwitch()
    {
        QFETCH(double, top);
        QFETCH(QString, start);
        QFETCH(int, delta);
        QFETCH(bool, inverted);
        QFETCH(QString, expected);
        CWKLineEditDouble::vSetInvertScrollWheel(inverted);
        CWKLineEditDouble& edit = edtTstShow(0, top, start);
        vTstWheel(edit, delta);
        QCOMPARE(edit.text(), expected);
        // A nonzero delta leaves a change pending even where the value cannot move, as in the row
        // that starts at the top.
        QCOMPARE(edit.bHasPendingChange(), delta != 0);

        // The whole edit runs from 50 in 0 to 100 whatever the row's top and start say, so here
        // just delta and inverted matter. It need not be shown, as the event is delivered to it
        // directly.
        CWKLineEditInt::vSetInvertScrollWheel(inverted);
        CWKLineEditInt whole;
        whole.vSetRange(0, 100);
        whole.setText(QStringLiteral("50"));
        QSignalSpy changed(&whole, &CWKLineEditInt::valueChanged);
        // With this on, a wheel step is announced at once instead of staying pending, so the spy
        // can count it.
        whole.vSetEmitWhileDragging(true);
        vTstWheel(whole, delta);
        // The value rises when either the wheel goes down or the switch is inverted, but not both:
        // -120 gives 51 plain and 49 inverted.
        const int step = delta == 0 ? 0 : ((delta < 0) != inverted ? 1 : -1);
        QCOMPARE(whole.text(), QString::number(50 + step));
        QCOMPARE(changed.count(), delta == 0 ? 0 : 1);
    }

    void eachClassKeepsItsOwnSwitches()
    {
        // Only the decimal edits are switched: inverted wheel, linear drag.
        CWKLineEditDouble::vSetInvertScrollWheel(true);
        CWKLineEditDouble::vSetRotaryDrag(false);
        CWKLineEditDouble& decimal = edtTstShow(0, 100, QStringLiteral("50"));
        // The same notch lowers this edit from 50 to 49 and raises the whole one below from 50 to
        // 51; a switch shared by the two classes would send both the same way.
        vTstWheel(decimal, -120);
        QCOMPARE(decimal.text(), QStringLiteral("49"));

        CWKLineEditInt whole;
        whole.vSetRange(0, 100);
        whole.setText(QStringLiteral("50"));
        whole.setFixedSize(200, 28);
        whole.show();
        vTstWheel(whole, -120);
        QCOMPARE(whole.text(), QStringLiteral("51"));
        // Rotary: a press far from the bar's end still starts a drag.
        QTest::mousePress(&whole, Qt::LeftButton, Qt::NoModifier, QPoint(10, 14));
        QVERIFY(whole.bIsDragging());
        QTest::mouseRelease(&whole, Qt::LeftButton, Qt::NoModifier, QPoint(10, 14));
    }

    void anEmptyRangeHasNeitherBarNorDrag()
    {
        CWKLineEditDouble& edit = edtTstShow(5, 5, QStringLiteral("5"));
        // With top equal to bottom there is no width to divide by, so the position is defined as
        // 0.
        QCOMPARE(edit.dGetNormalisedPosition(), 0.0);
        const QImage withBar = imgTstGrab(edit);
        edit.vSetShowBar(false);
        // Equal pictures with the bar switched on and off mean that nothing was drawn for it.
        QCOMPARE(imgTstGrab(edit), withBar);
        edit.vSetShowBar(true);

        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(100, 14));
        QVERIFY(!edit.bIsDragging());
        vTstMoveHeld(edit, QPointF(190, 20));
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(190, 20));
        vTstWheel(edit, -120);
        QCOMPARE(edit.text(), QStringLiteral("5"));

        // Linear mode is tried at x = 0, where a position of 0 would put the bar's end, so the
        // press is refused for the empty range and not for its distance.
        CWKLineEditDouble::vSetRotaryDrag(false);
        QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(0, 14));
        QVERIFY(!edit.bIsDragging());
        QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(0, 14));
    }

    void theBarShowsWhereTheValueLies()
    {
        CWKLineEditDouble& edit = edtTstShow(0, 100, QStringLiteral("100"));
        edit.vSetShowBar(false);
        const QImage without = imgTstGrab(edit);
        edit.vSetShowBar(true);
        const QImage full = imgTstGrab(edit);
        const QRgb highlight = edit.palette().color(QPalette::Highlight).rgb();
        const QRect contents = edit.contentsRect();
        // The probe points sit one row above the last and a little in from either side, to keep
        // clear of the edges.
        const int row = contents.bottom() - 1;
        QVERIFY(without != full);
        QCOMPARE(full.pixel(contents.left() + 2, row), highlight);
        QCOMPARE(full.pixel(contents.right() - 3, row), highlight);

        edit.setText(QStringLiteral("25"));
        // At 25 the bar reaches about a quarter of the width, so the left probe keeps the
        // highlight colour and the right one loses it.
        const QImage quarter = imgTstGrab(edit);
        QCOMPARE(quarter.pixel(contents.left() + 2, row), highlight);
        QVERIFY(quarter.pixel(contents.right() - 3, row) != highlight);
    }

    void typedTextIsRepairedAndAnnouncedOnce()
    {
        CWKLineEditDouble& edit = edtTstShow(0, 10, QStringLiteral("1.2345"));
        QSignalSpy changed(&edit, &CWKLineEditDouble::valueChanged);
        QTest::keyClick(&edit, Qt::Key_End);
        // Return has the text repaired to two decimals and the change announced. Losing focus
        // afterwards finds nothing new to tell, so the count stays at 1.
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(edit.text(), QStringLiteral("1.23"));
        QCOMPARE(changed.count(), 1);
        edit.clearFocus();
        QCOMPARE(changed.count(), 1);

        CWKLineEditInt whole;
        whole.vSetRange(3, 9);
        whole.setText(QStringLiteral("7"));
        whole.show();
        whole.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&whole));
        QSignalSpy wholeChanged(&whole, &CWKLineEditInt::valueChanged);
        // End puts the cursor behind the 7 with nothing selected, so Backspace removes it. The
        // empty text stands while the field has focus and becomes the bottom, 3, once focus goes.
        QTest::keyClick(&whole, Qt::Key_End);
        QTest::keyClick(&whole, Qt::Key_Backspace);
        QCOMPARE(whole.text(), QString());
        whole.clearFocus();
        QCOMPARE(whole.text(), QStringLiteral("3"));
        QCOMPARE(wholeChanged.count(), 1);
    }

    // The decimal edit takes 0 to 10 with two decimals, the whole one 3 to 9. A number out of
    // range goes to the nearer bound and text that is no number to the bottom. To the whole edit a
    // fraction is no number, so 2.567 and 4.5 both give 3 and are not rounded.
    void validatorsRepairTextOutsideTheRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("whole");
        QTest::newRow("above") << "250"
                               << "10.00"
                               << "9";
        QTest::newRow("below") << "-4"
                               << "0.00"
                               << "3";
        QTest::newRow("too many decimals") << "2.567"
                                           << "2.57"
                                           << "3";
        QTest::newRow("not a number") << "x"
                                      << "0.00"
                                      << "3";
        // Text the decimal edit accepts stays as typed: 4.5 is not padded to 4.50, although
        // repaired values are written with two decimals.
        QTest::newRow("a fraction: kept, the whole edit's bottom") << "4.5"
                                                                   << "4.5"
                                                                   << "3";
        QTest::newRow("acceptable stays") << "5"
                                          << "5"
                                          << "5";
    }

    void validatorsRepairTextOutsideTheRange()
    {
        QFETCH(QString, text);
        QFETCH(QString, decimal);
        QFETCH(QString, whole);
        CWKLineEditDouble decimalEdit;
        decimalEdit.vSetRange(0, 10, 2);
        QString repaired = text;
        // fixup rewrites its argument in place, so the text is copied afresh for the second edit.
        // QLineEdit calls it for text that is not acceptable; calling it directly also checks that
        // good text comes through unchanged.
        decimalEdit.pGetValidator()->fixup(repaired);
        QCOMPARE(repaired, decimal);

        CWKLineEditInt wholeEdit;
        wholeEdit.vSetRange(3, 9);
        repaired = text;
        wholeEdit.validator()->fixup(repaired);
        QCOMPARE(repaired, whole);
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it,
// as done below.
PLINTRA_TEST_MAIN(TstNumericEdits)
#include "tst_numericedits.moc"
