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

#include <QScopeGuard>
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
        // Room for the pieces at the first step's size, and no more.
        const std::size_t share = std::size_t(pieces) * 2 * kuUnit;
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
};

PLINTRA_TEST_MAIN(TstWorkAhead)
#include "tst_workahead.moc"
