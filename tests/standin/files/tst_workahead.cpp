// A run's work ahead within the renders' share of the frame memory when its pieces turn out
// larger than those before them (frames that grow as the run goes on): each piece starts
// with room for the largest piece seen so far and counts what it reads as it reads it; the
// pieces that outgrow their room wait while the share is full, so that the share is exceeded
// by at most one piece, and every piece is still made.
#include "TestEnvironment.h"

#include "standin/files/TestHooks.h"
#include "standin/files/ViewerFrames.h"
#include "standin/files/WorkAhead.h"
#include "standin/testing/testing.h"

#include <QColor>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kuUnit = std::size_t(1) << 20;

// A piece that reads bytes in quarters of a unit, a little apart, and makes nothing it keeps.
std::size_t uiReadInQuarters(std::size_t bytes)
{
    for (std::size_t read = 0; read < bytes; read += kuUnit / 4) {
        standin::vCountAheadRead(kuUnit / 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return 0;
}

} // namespace

class TstWorkAhead : public QObject {
    Q_OBJECT

private slots:
    void growingPiecesExceedTheShareByOnePieceAtMost_data()
    {
        QTest::addColumn<int>("pieces");
        // What each piece ahead reads, in units; the run's first step read 2.
        QTest::addColumn<int>("grown");
        QTest::newRow("four pieces twice the size of the step before") << 4 << 4;
        QTest::newRow("three pieces three times the size") << 3 << 6;
    }

    void growingPiecesExceedTheShareByOnePieceAtMost()
    {
        QFETCH(int, pieces);
        QFETCH(int, grown);
        // Room for the pieces at the first step's size and for the step's own, and no more.
        const std::size_t share = std::size_t(pieces + 1) * 2 * kuUnit;
        standin::testing::vSetDecodedFrameBudget(share);
        const auto restore = qScopeGuard([] {
            standin::testing::vSetDecodedFrameBudget(standin::kuiDefaultFrameMemory);
        });
        standin::WorkAhead<std::size_t> ahead([](const std::size_t& made) { return made; });
        const auto key = [](int k) { return "frame " + std::to_string(k); };
        const auto next = [&](int step) {
            std::vector<standin::WorkAhead<std::size_t>::Piece> list;
            for (int k = step + 1; k <= step + pieces; ++k)
                list.push_back({key(k), {}, [grown] { return uiReadInQuarters(std::size_t(grown) * kuUnit); }});
            return list;
        };
        // The run's first step: nothing is known of a piece's size yet, so nothing starts; the
        // step's own frame reads 2 units.
        ahead.vStart(key(0), next(0));
        ahead.tMake([] { return uiReadInQuarters(2 * kuUnit); });
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        standin::testing::vResetMostRenderAheadBytes();
        // The second step starts the next frames with room for 2 units each.
        ahead.vStart(key(1), next(1));
        QTRY_VERIFY_WITH_TIMEOUT(ahead.bIdle(), 20000);
        for (int k = 2; k <= 1 + pieces; ++k)
            QVERIFY2(ahead.optTake(key(k)), key(k).c_str());
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        const std::size_t most = standin::testing::uiGetMostRenderAheadBytes();
        const std::size_t piece = std::size_t(grown) * kuUnit;
        QVERIFY2(most <= share + piece, qPrintable(QStringLiteral("%1 MB held, the share %2 MB and a piece %3 MB")
                                                      .arg(most / kuUnit)
                                                      .arg(share / kuUnit)
                                                      .arg(piece / kuUnit)));
        // The pieces did outgrow their room, and were counted at what they read.
        QVERIFY2(most > share, qPrintable(QString::number(most)));
    }

    void currentFrameBeginsTheRun_data()
    {
        QTest::addColumn<bool>("ownFirst");
        QTest::addColumn<bool>("started");
        // The Insert render's order: a step at the current frame makes its frame and starts
        // nothing; the run's next step starts the frames after it before it makes its own.
        QTest::newRow("own frame made before the start") << true << true;
        // The page renders' order: the frame made after a start belongs to the step before,
        // here to a run that has turned.
        QTest::newRow("own frame made after the start") << false << false;
    }
    // A step at the current frame (nothing ahead) begins the run that follows: the next step
    // starts its pieces sized by that frame before it makes its own, so both cores work from
    // the run's second frame on. A frame made after a start says nothing of a run that begins
    // at the next start.
    void currentFrameBeginsTheRun()
    {
        QFETCH(bool, ownFirst);
        QFETCH(bool, started);
        standin::WorkAhead<std::size_t> ahead([](const std::size_t& made) { return made; });
        const auto key = [](int k) { return "frame " + std::to_string(k); };
        const auto next = [&](int step, int delta) {
            std::vector<standin::WorkAhead<std::size_t>::Piece> list;
            for (int k = 1; k <= 2; ++k)
                list.push_back({key(step + k * delta), {}, [] { return uiReadInQuarters(kuUnit); }});
            return list;
        };
        if (ownFirst) {
            ahead.vStart(std::string(), {}, true);
            ahead.tMake([] { return uiReadInQuarters(kuUnit); });
            ahead.vStart(std::string(), {}, true);
            QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
            ahead.vStart(std::string(), next(1, 1), true);
        } else {
            // A run forwards, then one backwards from where it was: nothing the new run asks
            // for was asked before.
            ahead.vStart(key(1), next(1, 1));
            ahead.tMake([] { return uiReadInQuarters(kuUnit); });
            ahead.vStart(key(9), next(9, -1));
        }
        QCOMPARE(standin::testing::uiGetRenderAheadBytes() > 0, started);
        QTRY_VERIFY_WITH_TIMEOUT(ahead.bIdle(), 20000);
        ahead.vDrop();
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
    }

    void deepReadsCountToTheirPiece_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("deep");
        QTest::newRow("16-bit PNG") << "f.png" << int(QImage::Format_RGBA64) << true;
        QTest::newRow("16-bit TIFF") << "f.tif" << int(QImage::Format_RGBA64) << true;
        QTest::newRow("8-bit PNG") << "f.png" << int(QImage::Format_ARGB32) << false;
    }
    // A frame a piece ahead reads at its depth is held by the piece (not by the decoded
    // frames' store) and counts against the share at its size in memory.
    void deepReadsCountToTheirPiece()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(bool, deep);
        QTemporaryDir dir;
        QImage image(64, 32, QImage::Format(format));
        image.fill(QColor(200, 30, 90, 255));
        const QString path = dir.filePath(name);
        QVERIFY(image.save(path));
        std::shared_ptr<standin::AheadHold> hold = standin::pHoldAhead(1);
        QVERIFY(hold);
        const auto release = qScopeGuard([&] { standin::vReleaseAhead(*hold); });
        standin::imaging::Frame frame;
        {
            standin::AheadCounting counting(hold);
            QCOMPARE(standin::bReadDeepFrameFile(path, frame), deep);
        }
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), deep ? frame.bytes() : std::size_t(1));
        QVERIFY(!deep || frame.bytes() >= std::size_t(64 * 32 * 3 * 2));
    }

    // Where the system gives no thread for a piece ahead, the step goes on: nothing started
    // holds room, and each frame is made by its own step; once threads come back, pieces
    // start again.
    void piecesWithoutAThreadAreMadeByTheirStep()
    {
        standin::WorkAhead<std::size_t> ahead([](const std::size_t& made) { return made; });
        const auto key = [](int k) { return "frame " + std::to_string(k); };
        const auto next = [&](int step) {
            std::vector<standin::WorkAhead<std::size_t>::Piece> list;
            for (int k = step + 1; k <= step + 3; ++k)
                list.push_back({key(k), {}, [] { return uiReadInQuarters(kuUnit) + kuUnit; }});
            return list;
        };
        ahead.vStart(key(0), next(0));
        ahead.tMake([] { return uiReadInQuarters(kuUnit); });
        const auto restore = qScopeGuard([] { standin::testing::vRefuseAheadThreads(0); });
        // The second of the three pieces finds no thread.
        standin::testing::vRefuseAheadThreads(1);
        int made = 0;
        const auto make = [&] {
            ++made;
            return std::size_t(0);
        };
        ahead.vStart(key(1), next(1));
        ahead.tTake(key(1), make);
        standin::testing::vRefuseAheadThreads(1);
        ahead.vStart(key(2), next(2));
        QTRY_VERIFY_WITH_TIMEOUT(ahead.bIdle(), 20000);
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        for (int k = 2; k <= 4; ++k)
            ahead.tTake(key(k), make);
        QCOMPARE(made, 4);
        // Threads again: the next pieces are made ahead and hold their room until taken.
        ahead.vStart(key(5), next(5));
        QVERIFY(standin::testing::uiGetRenderAheadBytes() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(ahead.bIdle(), 20000);
        ahead.tTake(key(5), make);
        QCOMPARE(made, 5);
        for (int k = 6; k <= 8; ++k)
            QVERIFY2(ahead.optTake(key(k)), key(k).c_str());
        QCOMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
    }
};

PLINTRA_TEST_MAIN(TstWorkAhead)
#include "tst_workahead.moc"
