/*
 * Checks the arithmetic behind the curve window: mapping between time, frames and scene, snapping,
 * the play range, number texts, distances, grid steps and scroll limits. Most tests are table
 * driven: a function ending in _data fills the rows, and QFETCH reads them by column name in the
 * function of the same name, so names and types must agree in both. Models and windows are built
 * afresh for each row, the model before the window that points to it.
 */
#include "TestEnvironment.h"

#include "curves/CurveModel.h"
#include "curves/CurveWindow.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <climits>

class TstCurveWindow : public QObject {
    Q_OBJECT

private slots:
    void mappingFollowsScaleAndFields_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("sceneX");
        QTest::addColumn<double>("frame");
        // Scale 2.0: a frame is 40 scene units wide either way; a field time unit 20.
        QTest::newRow("progressive") << false << 3.0 << 120.0 << 3.0;
        QTest::newRow("progressive before 0") << false << -2.5 << -100.0 << -2.5;
        // Interlaced time counts fields: 3 fields at 20 units give x = 60, and 60 / 40 is frame
        // 1.5.
        QTest::newRow("interlaced field 3") << true << 3.0 << 60.0 << 1.5;
        QTest::newRow("interlaced frame 5") << true << 10.0 << 200.0 << 5.0;
    }
    void mappingFollowsScaleAndFields()
    {
        QFETCH(bool, interlaced);
        QFETCH(double, time);
        QFETCH(double, sceneX);
        QFETCH(double, frame);
        CurveModel model;
        CurveWindow window(&model, false);
        model.setInterlaced(interlaced);
        QCOMPARE(model.frameOffset(), 0);
        QCOMPARE(model.pixelsPerFrame(), 40.0);
        QCOMPARE(model.timeToSceneX(time), sceneX);
        QCOMPARE(model.sceneXToTime(sceneX), time);
        QCOMPARE(model.sceneXToFrame(sceneX), frame);
        QCOMPARE(model.frameToSceneX(frame), sceneX);
        QCOMPARE(model.timeToFrames(time), frame);
        // Scene y grows downwards, so a positive value maps to a negative y: 2.5 * 40 = 100,
        // negated.
        QCOMPARE(model.valueToSceneY(2.5), -100.0);
        QCOMPARE(model.sceneYToValue(-100.0), 2.5);
        // Frame numbers shown carry the clip's offset.
        model.setFrameOffset(1001);
        // The offset changes the frame number and not the position: x = 120 was frame 3 and now
        // reads 1004. The way back has to take the 1001 off again.
        QCOMPARE(model.sceneXToFrame(sceneX), frame + 1001);
        QCOMPARE(model.frameToSceneX(frame + 1001), sceneX);
    }

    // An exact half goes toward zero on both sides of 0, which differs from qRound and std::round
    // for 2.5.
    void snapTimeGoesToTheNearestWholeFrame_data()
    {
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("snapped");
        QTest::newRow("2.4") << false << 2.4 << 2.0;
        QTest::newRow("2.5 toward zero") << false << 2.5 << 2.0;
        QTest::newRow("2.6") << false << 2.6 << 3.0;
        QTest::newRow("-2.5 toward zero") << false << -2.5 << -2.0;
        QTest::newRow("-2.6") << false << -2.6 << -3.0;
        QTest::newRow("1001.4") << false << 1001.4 << 1001.0;
        // Interlaced times count fields: a whole frame is every second field.
        QTest::newRow("field 5 is frame 2.5") << true << 5.0 << 4.0;
        // Fields are halved, snapped and doubled: 5.2 / 2 = 2.6 goes to frame 3, which is field 6.
        // In the same way 8.9 gives 4.45, frame 4 and field 8.
        QTest::newRow("field 5.2") << true << 5.2 << 6.0;
        QTest::newRow("field 8.9") << true << 8.9 << 8.0;
        QTest::newRow("field -3.2") << true << -3.2 << -4.0;
    }
    void snapTimeGoesToTheNearestWholeFrame()
    {
        QFETCH(bool, interlaced);
        QFETCH(double, time);
        QFETCH(double, snapped);
        CurveModel model;
        model.setInterlaced(interlaced);
        QCOMPARE(model.snapTime(time), snapped);
    }

    void playPositionStaysInTheRange()
    {
        CurveModel model;
        model.setRangeStart(0);
        model.setRangeEnd(99);
        QSignalSpy moved(&model, &CurveModel::playPositionChanged);
        model.setPlayPosition(120);
        QCOMPARE(model.playPosition(), 99.0);
        // 200 is clamped to 99, where the position already is, so no second signal may come. The
        // moves to 0 and 42 then bring the count to 3.
        model.setPlayPosition(200);
        QCOMPARE(moved.count(), 1);
        model.setPlayPosition(-5);
        QCOMPARE(model.playPosition(), 0.0);
        model.setPlayPosition(42);
        QCOMPARE(model.playPosition(), 42.0);
        QCOMPARE(moved.count(), 3);
        QCOMPARE(moved.last().first().toDouble(), 42.0);
    }

    void intToText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("radix");
        QTest::addColumn<QString>("text");
        // The function returns how many digit pairs it swapped, which is half the number of digits
        // rounded down. The minus sign doesn't count: "1001" takes 2 swaps and "-45" takes 1.
        QTest::addColumn<int>("swaps");
        QTest::newRow("0") << 0 << 10 << "0" << 0;
        QTest::newRow("7") << 7 << 10 << "7" << 0;
        QTest::newRow("1001") << 1001 << 10 << "1001" << 2;
        QTest::newRow("-45") << -45 << 10 << "-45" << 1;
        QTest::newRow("255 hex") << 255 << 16 << "ff" << 1;
        QTest::newRow("5 binary") << 5 << 2 << "101" << 1;
        QTest::newRow("35 radix 36") << 35 << 36 << "z" << 0;
        QTest::newRow("int max") << INT_MAX << 10 << "2147483647" << 5;
        // The magnitude of INT_MIN doesn't fit an int, so plain negation would overflow; this row
        // guards that case.
        QTest::newRow("int min") << INT_MIN << 10 << "-2147483648" << 5;
    }
    void intToText()
    {
        QFETCH(int, value);
        QFETCH(int, radix);
        QFETCH(QString, text);
        QFETCH(int, swaps);
        // Base 2 needs the most room: 32 digits, a sign and the terminator make 34 characters.
        char buffer[40];
        QCOMPARE(vIntToText(value, buffer, radix), swaps);
        QCOMPARE(QString::fromLatin1(buffer), text);
    }

    void floatToFixedText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        // The multiplier must be 10 to the power of decimals; the two are passed separately and
        // have to match.
        QTest::addColumn<float>("multiplier");
        QTest::addColumn<QString>("text");
        // A whole part of zero is left out, so the text starts at the point.
        QTest::newRow("0.5") << 0.5 << 1 << 10.0f << ".5";
        QTest::newRow("0") << 0.0 << 1 << 10.0f << ".0";
        // -0.05 * 100 is -5: the fraction is padded to "05", and the sign has to survive although
        // the whole part is zero.
        QTest::newRow("-0.05") << -0.05 << 2 << 100.0f << "-.05";
        QTest::newRow("12.34") << 12.34 << 2 << 100.0f << "12.34";
        QTest::newRow("1001.5") << 1001.5 << 1 << 10.0f << "1001.5";
        // Far out in the scene at three decimals: the product is past the int range.
        QTest::newRow("1e8 at 3 decimals") << 1e8 << 3 << 1000.0f << "100000000.000";
        QTest::newRow("-2e8 at 3 decimals") << -2e8 << 3 << 1000.0f << "-200000000.000";
        // The scaled number is held at 9.2e18, within 64 bits; divided by 1000 again it reads
        // 9200000000000000.
        QTest::newRow("beyond 64 bits clamps") << 1e30 << 3 << 1000.0f << "9200000000000000.000";
    }
    void floatToFixedText()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(float, multiplier);
        QFETCH(QString, text);
        char buffer[80];
        vFloatToFixedText(value, decimals, multiplier, buffer, 10);
        QCOMPARE(QString::fromLatin1(buffer), text);
    }

    void pointToSegmentDistance_data()
    {
        QTest::addColumn<QPointF>("p");
        QTest::addColumn<QPointF>("a");
        QTest::addColumn<QPointF>("b");
        QTest::addColumn<QPointF>("scale");
        QTest::addColumn<double>("distance");
        QTest::newRow("above the middle") << QPointF(5, 3) << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 1) << 3.0;
        // Beyond an end the distance is taken to that end point and not to the endless line, which
        // would give 4 here. From (-3, 4) to (0, 0) it is 5.
        QTest::newRow("before the start") << QPointF(-3, 4) << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 1) << 5.0;
        QTest::newRow("past the end") << QPointF(13, -4) << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 1) << 5.0;
        // The scale is applied to each axis before measuring: 3 units up at a y scale of 2 make 6.
        QTest::newRow("scaled axes") << QPointF(5, 3) << QPointF(0, 0) << QPointF(10, 0) << QPointF(1, 2) << 6.0;
        // Both ends coincide, so the segment's length is zero and can't be divided by; the
        // distance to the point itself is expected.
        QTest::newRow("a point segment") << QPointF(3, 4) << QPointF(0, 0) << QPointF(0, 0) << QPointF(1, 1) << 5.0;
        QTest::newRow("diagonal") << QPointF(0, 2) << QPointF(0, 0) << QPointF(2, 2) << QPointF(1, 1) << std::sqrt(2.0);
    }
    void pointToSegmentDistance()
    {
        QFETCH(QPointF, p);
        QFETCH(QPointF, a);
        QFETCH(QPointF, b);
        QFETCH(QPointF, scale);
        QFETCH(double, distance);
        QCOMPARE(dPointToSegmentDistance(p, a, b, scale), distance);
    }

    void gridAndLabelsFollowTheZoom_data()
    {
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        QTest::addColumn<double>("stepX");
        QTest::addColumn<double>("stepY");
        QTest::addColumn<int>("frameDecimals");
        QTest::addColumn<int>("valueDecimals");
        // One unit a pixel: lines a value unit apart (yScale 40), a frame apart (40).
        QTest::newRow("1:1") << 1.0 << 1.0 << 40.0 << 40.0 << 0 << 0;
        // 0.3 units a pixel: half a value unit.
        QTest::newRow("zoomed in") << 1.0 / 0.3 << 1.0 / 0.3 << 20.0 << 20.0 << 1 << 1;
        // At 40 pixels a unit, a step of 2 units is 0.05 of a frame and needs two decimals.
        // Vertically 0.2 units is 0.005 of a value, hence three.
        QTest::newRow("far in") << 40.0 << 250.0 << 2.0 << 0.2 << 2 << 3;
        QTest::newRow("far out") << 0.01 << 0.1 << 4000.0 << 400.0 << 0 << 0;
    }
    void gridAndLabelsFollowTheZoom()
    {
        QFETCH(double, sx);
        QFETCH(double, sy);
        QFETCH(double, stepX);
        QFETCH(double, stepY);
        QFETCH(int, frameDecimals);
        QFETCH(int, valueDecimals);
        CurveModel model;
        CurveWindow window(&model, false);
        // The window derives steps and decimals from its current transform, so this has to come
        // before the checks.
        window.setTransform(QTransform::fromScale(sx, sy));
        QCOMPARE(window.dGridStepX(), stepX);
        QCOMPARE(window.dGridStepY(), stepY);
        QCOMPARE(window.iFrameDecimals(), frameDecimals);
        QCOMPARE(window.iValueDecimals(), valueDecimals);
        QCOMPARE(CurveWindow::qstrLabel(0.0, 0), QStringLiteral("0"));
        QCOMPARE(CurveWindow::qstrLabel(0.0, 1), QStringLiteral(".0"));
        // The label is rounded and not cut off, which would give -2.4.
        QCOMPARE(CurveWindow::qstrLabel(-2.46, 1), QStringLiteral("-2.5"));
    }

    void timeCodeLabelsZoomOut()
    {
        CurveModel model;
        CurveWindow window(&model, false);
        window.setDisplayTimecode(true, 25.0f);
        QVERIFY(window.displayTimecode());
        // At 20 scene units per unit of scale, a scale of 5 makes a frame 100 wide. Switching
        // timecode off brings the width back to 40.
        QCOMPARE(model.scale(), 5.0f);
        QCOMPARE(model.pixelsPerFrame(), 100.0);
        window.setDisplayTimecode(false, 25.0f);
        QCOMPARE(model.pixelsPerFrame(), 40.0);
    }

    void scrollRangesStayWideAndSafe()
    {
        CurveModel model;
        CurveWindow window(&model, false);
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QScrollBar* bar = window.horizontalScrollBar();
        QCOMPARE(bar->minimum(), CurveWindow::iScrollMinimum());
        QCOMPARE(bar->maximum(), CurveWindow::iScrollMaximum());
        // A graphics view normally works out its scroll range again when the transform changes;
        // the fixed limits must hold even at this zoom.
        window.setTransform(QTransform::fromScale(500, 500));
        QCOMPARE(bar->maximum(), CurveWindow::iScrollMaximum());
        // Paging past the end stays at the end instead of wrapping round.
        bar->setValue(bar->maximum());
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(bar->value(), bar->maximum());
        // The sum is formed in 64 bits so that the check can't overflow itself. Keeping a page
        // step of room below INT_MAX is what stops paging at the end from wrapping.
        QVERIFY(qint64(bar->maximum()) + bar->pageStep() <= INT_MAX);
        bar->setValue(bar->minimum());
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(qint64(bar->minimum()) - bar->pageStep() >= INT_MIN);
    }
};

PLINTRA_TEST_MAIN(TstCurveWindow)
#include "tst_curvewindow.moc"
