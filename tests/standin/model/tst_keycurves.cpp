/*
 * Checks keyed curves at two levels: the bare Bezier functions that work on a curve struct, and
 * the numeric parameters that hold keys, interpolation, tangents and extrapolation. Expected
 * values are worked out by hand or taken from a second Bezier evaluator, so a parameter is not
 * merely compared with itself. Edits go either straight to a parameter or through a composite
 * command, which the tests then do and undo. Observers are attached after the initial keys are
 * set, so that what they record comes from the edit under test. The setters take the value first
 * and the time second, which is easy to misread where both are plain numbers.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "morvel.h"
#include "standin/imaging/Bezier.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <array>
#include <cmath>

namespace {
// Keeps its own record of each change it hears, so a test can look at type, index and indices
// after the edit has returned. It is a QObject so that it can be attached as an observer with a
// member function.
class TstHeard : public QObject {
public:
    struct Entry {
        int iType;
        int iIndex;
        std::vector<int> indices;
    };
    void vHear(Vosk::Change& change)
    {
        m_heard.push_back({change.getType(), change.getAffectedIndex(), change.getAffectedIndices()});
    }
    std::vector<Entry> m_heard;
};

using standin::imaging::BezierSpan;

// A span of keys (0, 0) and (10, 10) with its tangents, in parameter units.
Murn::NumericParameter<double>* pTkBezierParameter(Murn::ParameterSet& set)
{
    // The set hands out a raw pointer that no caller here deletes; callers keep the set in a local
    // for as long as they use the parameter.
    auto* parameter = set.pAddNumeric<double>(QStringLiteral("Curve"), 0.0, -1000.0, 1000.0);
    parameter->setValueAt(0.0, 0.0f);
    parameter->setValueAt(10.0, 10.0f);
    // Both keys have to be there before this, and the explicit tangents follow it, because turning
    // a span Bezier gives it handles of its own on the chord.
    parameter->setInterpolationAt(Murn::Interpolation::Bezier, 0.0f);
    // The arguments after the time are in-time, in-value, out-time, out-value, as offsets from the
    // key. The out-handle therefore lies at (3, 6), and the next call's in-handle at (10 - 3, 10 +
    // 0) = (7, 10).
    parameter->setKeyTangentsAt(0.0f, 0, 0, 3.0, 6.0);
    parameter->setKeyTangentsAt(10.0f, -3.0, 0.0, 0, 0);
    return parameter;
}
} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. As the class uses Q_OBJECT inside a .cpp file, the moc output has to be
// included after it.
class TstKeyCurves : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, so a project made by one test does not
    // reach the next.
    void cleanup() { standin::testing::vReset(); }

    void bezierPointsByDeCasteljau_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        // P0 (0,0) P1 (1,3) P2 (3,3) P3 (4,0): x = 3t + 3t^2 - 2t^3... computed by hand.
        QTest::newRow("start") << 0.0 << 0.0 << 0.0;
        // At t = 0.25 the weights of P1, P2 and P3 are 0.421875, 0.140625 and 0.015625: x =
        // 0.421875 + 3 * 0.140625 + 4 * 0.015625 = 0.90625, and y = 3 * (0.421875 + 0.140625) =
        // 1.6875.
        QTest::newRow("quarter") << 0.25 << 0.90625 << 1.6875;
        QTest::newRow("half") << 0.5 << 2.0 << 2.25;
        QTest::newRow("end") << 1.0 << 4.0 << 0.0;
    }
    void bezierPointsByDeCasteljau()
    {
        QFETCH(double, t);
        QFETCH(double, x);
        QFETCH(double, y);
        Mor_BezierCurve* curve = pBezierCurveAlloc(1);
        QVERIFY(curve);
        // Start point and end y are not set, so the expected points rely on the allocation leaving
        // them at zero. Offsets are relative to their own end of the span: P2 is (4 - 1, 0 + 3) =
        // (3, 3).
        curve->dEndX = 4;
        curve->dStartOffsetX = 1;
        curve->dStartOffsetY = 3;
        curve->dEndOffsetX = -1;
        curve->dEndOffsetY = 3;
        Mor_Vertex vertex;
        // The last argument is the zero-based span index; with one span allocated, 0 is the only
        // one that exists.
        QVERIFY(bBezierCurveComputeVertex(curve, t, &vertex, 0));
        QCOMPARE(vertex.x, x);
        QCOMPARE(vertex.y, y);
        // Outside the curve's spans or its parameter range there is no point.
        QVERIFY(!bBezierCurveComputeVertex(curve, t, &vertex, 1));
        QVERIFY(!bBezierCurveComputeVertex(curve, 1.5, &vertex, 0));
        vBezierCurveFree(curve);
        QVERIFY(!bBezierCurveComputeVertex(nullptr, t, &vertex, 0));
    }

    void aSpanComputesBackwardsWhenTimeTurnsBack_data()
    {
        QTest::addColumn<double>("outX");
        QTest::addColumn<double>("inX");
        QTest::addColumn<bool>("backwards");
        // Span from x 0 to 10.
        QTest::newRow("thirds") << 3.0 << -3.0 << false;
        // The control x values are 0, 0, 10, 10: time stands still at both ends but never turns
        // back, which does not count as backwards.
        QTest::newRow("flat handles at the keys") << 0.0 << 0.0 << false;
        // P1 at 11 lies beyond P2 at 9, yet x'/3 = 16t^2 - 26t + 11 has a negative discriminant
        // (676 - 704), so it stays above zero. Comparing the handle positions alone would get this
        // row wrong.
        QTest::newRow("crossed but still forward") << 11.0 << -1.0 << false;
        // The limiting case: x'/3 = 10(2t - 1)^2 touches zero at t = 0.5 without going below it.
        QTest::newRow("both at the far key") << 10.0 << -10.0 << false;
        // x'/3 = (1 - t)(14 - 22t), which is negative once t passes 7/11.
        QTest::newRow("out-tangent past the end") << 14.0 << 0.0 << true;
        QTest::newRow("out-tangent backwards") << -1.0 << -3.0 << true;
        // The in-handle lies at 11, past the end key, so x falls back to 10 as the span ends.
        QTest::newRow("in-tangent forwards") << 3.0 << 1.0 << true;
        // Only the middle runs back: x' is negative at its vertex alone.
        QTest::newRow("loop in the middle") << 20.0 << -20.0 << true;
    }
    void aSpanComputesBackwardsWhenTimeTurnsBack()
    {
        QFETCH(double, outX);
        QFETCH(double, inX);
        QFETCH(bool, backwards);
        Mor_BezierCurve* curve = pBezierCurveAlloc(1);
        curve->dEndX = 10;
        curve->dStartOffsetX = outX;
        curve->dEndOffsetX = inX;
        // Only x offsets are set, since the answer depends on time alone.
        QCOMPARE(bBezierCurveSpanComputeBackwards(curve), backwards);
        vBezierCurveFree(curve);
    }

    void bezierValueAtSolvesForTheTime()
    {
        Murn::ParameterSet set(QStringLiteral("Set"));
        auto* parameter = pTkBezierParameter(set);
        const BezierSpan span {{0, 0}, {3, 6}, {7, 10}, {10, 10}};
        for (double t = 0.05; t < 1.0; t += 0.05) {
            // The evaluator takes the curve parameter, whereas the numeric parameter takes a time
            // and must first find the t that gives it. At t = 0.5 the point is (5, 7.25), where a
            // straight line would give 5. The tolerance leaves room for the time being narrowed to
            // float.
            const auto point = standin::imaging::ptBezierPoint(span, t);
            QVERIFY2(
                std::fabs(parameter->dGetValueAt(float(point.x)) - point.y) < 1e-4, qPrintable(QString::number(t)));
        }
        QCOMPARE(parameter->valueAt(0.0f), 0.0);
        QCOMPARE(parameter->valueAt(10.0f), 10.0);
        // Not the straight line between the keys.
        QVERIFY(parameter->valueAt(2.0f) > 3.0);
    }

    void extrapolationIsConstantOrContinuesTheEndSpans_data()
    {
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<int>("extrapolation");
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        // Keys (10, 1), (20, 3), (30, 3); asked at 0 and 40.
        QTest::newRow("constant") << 2 << 1 << 1.0 << 3.0;
        // The first span rises 2 over 10 units, so ten units earlier gives 1 - 10 * 0.2 = -1. The
        // last span is flat, so the value after it stays 3.
        QTest::newRow("linear spans") << 2 << 2 << -1.0 << 3.0;
        QTest::newRow("constant first span holds") << 1 << 2 << 1.0 << 3.0;
        // The first key's out-tangent (1, 1) gives slope 1.
        QTest::newRow("bezier first span follows its tangent") << 3 << 2 << -9.0 << 3.0;
    }
    void extrapolationIsConstantOrContinuesTheEndSpans()
    {
        QFETCH(int, firstKind);
        QFETCH(int, extrapolation);
        QFETCH(double, before);
        QFETCH(double, after);
        Murn::NumericParameter<double> parameter(QStringLiteral("Curve"), 0.0, -100.0, 100.0);
        parameter.setValueAt(1.0, 10.0f);
        parameter.setValueAt(3.0, 20.0f);
        parameter.setValueAt(3.0, 30.0f);
        // The kinds are 1 constant, 2 linear and 3 Bezier, and a key's kind governs the span that
        // starts at it.
        parameter.setInterpolationAt(Murn::Interpolation(firstKind), 10.0f);
        // Set for all rows, though just the Bezier row may use it: if the linear row followed this
        // tangent, it would give -9 instead of -1.
        parameter.setKeyTangentsAt(10.0f, 0, 0, 1.0, 1.0);
        Vosk::CompositeCommand command;
        parameter.setExtrapolationBefore(extrapolation, command);
        parameter.setExtrapolationAfter(extrapolation, command);
        command.do_it(nullptr);
        QCOMPARE(parameter.extrapolationBefore(), extrapolation);
        QCOMPARE(parameter.valueAt(0.0f), before);
        QCOMPARE(parameter.valueAt(40.0f), after);
        command.undo_it();
        // Undo returns to constant extrapolation, the state of a new parameter, so the value
        // before the first key is 1 in all rows again.
        QCOMPARE(parameter.extrapolationBefore(), 1);
        QCOMPARE(parameter.valueAt(0.0f), 1.0);
    }

    void integerCurvesStayWithinTheirLimits()
    {
        Murn::NumericParameter<int> parameter(QStringLiteral("Count"), 0, 0, 10);
        parameter.setValueAt(2, 0.0f);
        parameter.setValueAt(6, 4.0f);
        Vosk::CompositeCommand command;
        parameter.setExtrapolationAfter(2, command);
        command.do_it(nullptr);
        // The slope is (6 - 2) / 4 = 1, so one unit past the last key gives 7. At 100 the line
        // would reach 102, and the upper limit of 10 holds it.
        QCOMPARE(parameter.valueAt(5.0f), 7);
        QCOMPARE(parameter.valueAt(100.0f), 10);
        // The extrapolated value is far beyond the range of int, so the limit has to be applied
        // before the conversion to int.
        QCOMPARE(parameter.valueAt(1e30f), 10);
    }

    void moveKeyReturnsTheNewIndexAndTellsTheReorder()
    {
        Murn::NumericParameter<double> parameter(QStringLiteral("Curve"), 0.0, -100.0, 100.0);
        for (int i = 0; i < 4; ++i)
            parameter.setValueAt(i, float(i * 10));
        TstHeard heard;
        parameter.AttachObserver(&heard, &TstHeard::vHear);

        // The arguments are the new value, the old time and the new time. The key keeps index 1
        // because 12 still lies between 0 and 20; time and value both change, and the last notice
        // is the one for the time.
        QCOMPARE(parameter.moveKey(5.0, 10.0f, 12.0f), 1);
        QCOMPARE(heard.m_heard.back().iType, int(Vosk::Change::KEY_TIME_CHANGED));
        QCOMPARE(parameter.keyValue(1), 5.0);
        // Moving a key onto itself is not a clash with another key: it succeeds and returns the
        // index.
        QCOMPARE(parameter.moveKey(5.0, 12.0f, 12.0f), 1);
        QCOMPARE(parameter.moveKey(7.0, 12.0f, 12.0f), 1);
        QCOMPARE(heard.m_heard.back().iType, int(Vosk::Change::KEY_VALUE_CHANGED));
        // Past two others: from 1 to 3.
        QCOMPARE(parameter.moveKey(7.0, 12.0f, 35.0f), 3);
        QCOMPARE(heard.m_heard.back().iType, int(Vosk::Change::KEY_MOVED_PAST_OTHERS));
        // A reorder is told as the old index followed by the new one.
        QCOMPARE(heard.m_heard.back().indices, (std::vector<int> {1, 3}));
        QCOMPARE(parameter.fGetKeyTime(3), 35.0f);
        // No key at the old time, or another key at the new one.
        QCOMPARE(parameter.moveKey(1.0, 11.0f, 15.0f), -1);
        // The earlier move left keys at 0, 20, 30 and 35, so 20 is taken. A refused move neither
        // merges nor drops keys, as the count below shows.
        QCOMPARE(parameter.moveKey(1.0, 0.0f, 20.0f), -1);
        QCOMPARE(parameter.uiGetKeyCount(), 4u);
    }

    void undoAndRedoTellEachKeyChange()
    {
        Murn::NumericParameter<double> parameter(QStringLiteral("Curve"), 0.0, -100.0, 100.0);
        parameter.setValueAt(1.0, 0.0f);
        parameter.setValueAt(2.0, 10.0f);
        TstHeard heard;
        parameter.AttachObserver(&heard, &TstHeard::vHear);

        Vosk::CompositeCommand command;
        // The new key takes the curve's value at its time: halfway between 1 and 2, which is 1.5.
        parameter.addKey(5.0f, command);
        parameter.removeKey(10.0f, command);
        parameter.vSetInterpolationAt(3, 0.0f, command);
        command.do_it(nullptr);
        QCOMPARE(parameter.uiGetKeyCount(), 2u);
        QCOMPARE(parameter.keyValue(1), 1.5);
        // Drops the notices of the edits and of doing them, so that the counts below cover the
        // undo alone.
        heard.m_heard.clear();

        command.undo_it();
        QCOMPARE(parameter.uiGetKeyCount(), 2u);
        QCOMPARE(parameter.fGetKeyTime(1), 10.0f);
        QCOMPARE(parameter.interpolationOfKey(0), int(Murn::Interpolation::Linear));
        std::vector<int> types;
        for (const auto& entry : heard.m_heard) {
            types.push_back(entry.iType);
            QVERIFY(entry.iIndex >= 0);
        }
        // The key at 5 goes, the one at 10 comes back, and the first span is linear again.
        QVERIFY(std::count(types.begin(), types.end(), int(Vosk::Change::KEY_REMOVED)) == 1);
        QVERIFY(std::count(types.begin(), types.end(), int(Vosk::Change::KEY_ADDED)) == 1);
        QVERIFY(std::count(types.begin(), types.end(), int(Vosk::Change::INTERPOLATION_CHANGED)) == 1);
    }

    void aMoveInACommandIsMadeAtOnceAndUndone()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Layer 1"));
        auto* parameter
            = pGetLayerParameters(project, layer)->pAddNumeric<double>(QStringLiteral("Curve"), 0.0, -100.0, 100.0);
        parameter->setValueAt(1.0, 1.0f);
        parameter->setValueAt(2.0, 5.0f);

        Vosk::CompositeCommand command;
        // Unlike the command edits above, the tests expect this move to show without do_it, as
        // when a key is dragged; the command then carries it into the project's history.
        parameter->moveKeyInCommand(4.0, 1.0f, 3.0f, command);
        QCOMPARE(parameter->fGetKeyTime(0), 3.0f);
        QCOMPARE(parameter->keyValue(0), 4.0);
        QVERIFY(parameter->registerCompositeCommand(command, 3.0f));

        bool reRender = false;
        QVERIFY(bUndo(project, reRender));
        QCOMPARE(parameter->fGetKeyTime(0), 1.0f);
        QCOMPARE(parameter->keyValue(0), 1.0);
        QVERIFY(bRedo(project, reRender));
        QCOMPARE(parameter->fGetKeyTime(0), 3.0f);
        QCOMPARE(parameter->keyValue(0), 4.0);

        // A parameter no project holds has no history to join.
        Murn::NumericParameter<double> loose(QStringLiteral("Loose"), 0.0, 0.0, 1.0);
        Vosk::CompositeCommand other;
        // Gives the command some content, so that the refusal below comes from the missing project
        // and not from an empty command.
        loose.addKey(0.0f, other);
        QVERIFY(!loose.registerCompositeCommand(other, 0.0f));
        Vosk::CompositeCommand empty;
        QVERIFY(!parameter->registerCompositeCommand(empty, 0.0f));
    }

    void tangentsAreKeptForwardAndUndone()
    {
        Murn::ParameterSet set(QStringLiteral("Set"));
        auto* parameter = pTkBezierParameter(set);
        // Index 0 describes the span that starts at key 0: the out-tangent is that key's own, but
        // the in-tangent belongs to key 1.
        Murn::KeyTangents tangents = parameter->keyTangents(0);
        QCOMPARE(tangents.iKind, 3);
        QCOMPARE(tangents.dOutTime, 3.0);
        QCOMPARE(tangents.dInTime, -3.0);
        Vosk::CompositeCommand command;
        // The order is kind, out-time, out-value, in-time, in-value. An out-time of -2 and an
        // in-time of 4 would make time run back, so both become 0 while the values are kept.
        parameter->setKeyTangents({3, -2.0, 1.0, 4.0, 1.0}, 0, command);
        command.do_it(nullptr);
        tangents = parameter->keyTangents(0);
        QCOMPARE(tangents.dOutTime, 0.0);
        QCOMPARE(tangents.dOutValue, 1.0);
        QCOMPARE(tangents.dInTime, 0.0);
        command.undo_it();
        QCOMPARE(parameter->keyTangents(0).dOutTime, 3.0);
        QCOMPARE(parameter->keyTangents(0).dOutValue, 6.0);
    }

    // What a reader or a layer copy puts in at once: the same keys whether or not the
    // parameter is watched, and a watcher follows every key with the count it can read.
    void replacedKeysAreFittedAndToldOnlyToAWatcher()
    {
        using Key = Murn::NumericParameter<int>::Key;
        // After time, value and interpolation come in-time, in-value, out-time and out-value. The
        // second key breaks three rules at once: value above 100, in-tangent forwards and
        // out-tangent backwards.
        const std::vector<Key> keys {{1001.0f, 5, Murn::Interpolation::Bezier, 0.0, 0.0, 4.0, 2.0},
            {1005.0f, 250, Murn::Interpolation::Linear, 3.0, 1.0, -2.0, 0.5},
            {1010.0f, -7, Murn::Interpolation::Constant}};
        Murn::NumericParameter<int> watched(QStringLiteral("Watched"), 0, 0, 100);
        watched.setValueAt(1, 990.0f);
        watched.setValueAt(2, 995.0f);
        struct Heard {
            int iType;
            int iIndex;
            unsigned int uiCount;
        };
        std::vector<Heard> heard;
        QObject watcher;
        // Reads the count during the notice, which shows that the key list has already changed
        // when the watcher is told.
        watched.AttachObserver(&watcher, [&heard, &watched](Vosk::Change& change) {
            heard.push_back({change.getType(), change.getAffectedIndex(), watched.uiGetKeyCount()});
        });
        watched.vReplaceKeys(keys, Murn::Extrapolation::Constant, Murn::Extrapolation::Linear);

        // Rows hold type, index and count. Old keys go from the last to the first, so each index
        // is valid when it is told. Extrapolation concerns no key and reports -1; the one before
        // the keys was constant already and brings no notice.
        const std::vector<std::array<int, 3>> expected {{Vosk::Change::KEY_REMOVED, 1, 1},
            {Vosk::Change::KEY_REMOVED, 0, 0}, {Vosk::Change::KEY_ADDED, 0, 1}, {Vosk::Change::KEY_ADDED, 1, 2},
            {Vosk::Change::KEY_ADDED, 2, 3}, {Vosk::Change::EXTRAPOLATION_AFTER_CHANGED, -1, 3}};
        QCOMPARE(heard.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(heard[i].iType, expected[i][0]);
            QCOMPARE(heard[i].iIndex, expected[i][1]);
            QCOMPARE(int(heard[i].uiCount), expected[i][2]);
        }

        Murn::NumericParameter<int> unwatched(QStringLiteral("Unwatched"), 0, 0, 100);
        unwatched.vReplaceKeys(keys, Murn::Extrapolation::Constant, Murn::Extrapolation::Linear);
        for (const Murn::NumericParameter<int>* parameter : {&watched, &unwatched}) {
            const std::vector<Key> got = parameter->vecGetKeys();
            QCOMPARE(got.size(), keys.size());
            // Values within the limits; an in-tangent never points forwards, an out-tangent
            // never back; the rest as given.
            QCOMPARE(got[1].value, 100);
            QCOMPARE(got[2].value, 0);
            QCOMPARE(got[0].dOutTime, 4.0);
            QCOMPARE(got[0].dOutValue, 2.0);
            QCOMPARE(got[1].dInTime, 0.0);
            QCOMPARE(got[1].dInValue, 1.0);
            QCOMPARE(got[1].dOutTime, 0.0);
            QCOMPARE(got[1].dOutValue, 0.5);
            QCOMPARE(got[0].eInterpolation, Murn::Interpolation::Bezier);
            QCOMPARE(got[2].eInterpolation, Murn::Interpolation::Constant);
            QCOMPARE(parameter->extrapolationAfterKind(), Murn::Extrapolation::Linear);
            // Counts in the second pass, where the unwatched parameter must give the same value
            // inside the Bezier span as the watched one.
            QCOMPARE(parameter->valueAt(1003.0f), watched.valueAt(1003.0f));
        }
    }

    void aSpanTurnedBezierStaysStraightWithHandlesOnItsChord()
    {
        Murn::NumericParameter<float> parameter(QStringLiteral("Curve"), 0.0f, -100.0f, 100.0f);
        parameter.setValueAt(0.0f, 0.0f);
        parameter.setValueAt(6.0f, 3.0f);
        // The chord runs 3 in time and 6 in value, so handles at a third of it are (1, 2) and (-1,
        // -2). With these, time and value both advance evenly along the span, and halfway, at 1.5,
        // the value is 3.
        parameter.setInterpolationAt(Murn::Interpolation::Bezier, 0.0f);
        const Murn::KeyTangents tangents = parameter.keyTangents(0);
        QCOMPARE(tangents.dOutTime, 1.0);
        QCOMPARE(tangents.dOutValue, 2.0);
        QCOMPARE(tangents.dInTime, -1.0);
        QCOMPARE(tangents.dInValue, -2.0);
        QVERIFY(std::fabs(parameter.valueAt(1.5f) - 3.0f) < 1e-4f);
    }
};

PLINTRA_TEST_MAIN(TstKeyCurves)
#include "tst_keycurves.moc"
