// The names of the output clips the pages derive from an input clip, and the choice between
// a free name and a clip the page may take over.
#include "TestEnvironment.h"

#include "pages/DerivedClipNames.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QSet>

// Checks how an output clip's name is built from a kind, a number and the input clip's name, and
// how the first usable name is chosen in a project. Both tests are data-driven: Qt Test runs the
// matching _data slot first, then the test once for each row. The naming test needs no project,
// while the choice test registers a row's clips in a new one and answers the chooser's callback
// from the row's list of reusable names.
class TstDerivedClipNames : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, so clips registered for one row don't take names in
    // the next.
    void cleanup() { standin::testing::vReset(); }

    void names_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        // Number 1 is left out of the name, and an input ending in a digit gets a closing
        // underscore; "plate" below gets none.
        QTest::newRow("first, name ends in a digit") << "Stabilize" << 1 << "shot_01" << "Stabilize_shot_01_";
        QTest::newRow("second, name ends in a digit") << "Stabilize" << 2 << "shot_01" << "Stabilize2_shot_01_";
        QTest::newRow("plain name") << "Stabilize" << 1 << "plate" << "Stabilize_plate";
        QTest::newRow("another kind, third") << "Undistort" << 3 << "plate" << "Undistort3_plate";
        QTest::newRow("tenth: the number is whole") << "Warped" << 10 << "plate" << "Warped10_plate";
    }
    void names()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        QFETCH(QString, input);
        QFETCH(QString, name);
        QCOMPARE(qstrDerivedClipName(kind, number, input), name);
    }

    void choice_data()
    {
        // The clips the project has (by name) and those of them the page may take over.
        QTest::addColumn<QStringList>("existing");
        // An empty list makes the callback refuse every clip, so the choice must land on a free
        // name.
        QTest::addColumn<QStringList>("reusable");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reused");
        QTest::newRow("no clip yet") << QStringList {"plate"} << QStringList {} << "plate" << "Stabilize_plate" << false;
        QTest::newRow("taken over")
            << QStringList {"plate", "Stabilize_plate"} << QStringList {"Stabilize_plate"} << "plate"
            << "Stabilize_plate" << true;
        QTest::newRow("kept: the next number is free")
            << QStringList {"plate", "Stabilize_plate"} << QStringList {} << "plate" << "Stabilize2_plate" << false;
        QTest::newRow("two kept, the third taken over")
            << QStringList {"plate", "Stabilize_plate", "Stabilize2_plate", "Stabilize3_plate"}
            << QStringList {"Stabilize3_plate"} << "plate" << "Stabilize3_plate" << true;
        // Number 1 exists and is refused, number 2 is free, so the search ends there although
        // number 3 could be taken over.
        QTest::newRow("a gap is filled first")
            << QStringList {"plate", "Stabilize_plate", "Stabilize3_plate"} << QStringList {"Stabilize3_plate"}
            << "plate" << "Stabilize2_plate" << false;
        QTest::newRow("digit at the end")
            << QStringList {"shot_01", "Stabilize_shot_01_"} << QStringList {} << "shot_01" << "Stabilize2_shot_01_"
            << false;
        QTest::newRow("another kind's clip is no clash")
            << QStringList {"plate", "Undistort_plate"} << QStringList {} << "plate" << "Stabilize_plate" << false;
    }
    void choice()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, reusable);
        QFETCH(QString, input);
        QFETCH(QString, name);
        QFETCH(bool, reused);
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo base;
        base.uiCount = 4;
        CW_ClipInfo files;
        files.bSourceClip = false;
        for (const QString& clip : existing)
            eRegisterBaseClip(project, clip, base, files);
        // Records each clip the callback is asked about, since the returned choice alone would not
        // show that a foreign clip such as "Undistort_plate" had been offered.
        QSet<CW_CLIP_ID> asked;
        const DerivedClipChoice choice
            = stctChooseDerivedClip(project, QStringLiteral("Stabilize"), input, [&](CW_CLIP_ID clip) {
                  asked.insert(clip);
                  return reusable.contains(qstrGetClipName(project, clip));
              });
        QCOMPARE(choice.qstrName, name);
        // A free name has no clip yet, so the expected id is 0; a clip taken over must come back
        // with its own id.
        QCOMPARE(choice.eClip, reused ? eGetClipID(project, name) : 0u);
        // Only clips of the kind's names are offered for taking over.
        for (CW_CLIP_ID clip : asked)
            QVERIFY2(qstrGetClipName(project, clip).startsWith(QStringLiteral("Stabilize")),
                qPrintable(qstrGetClipName(project, clip)));
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file.
PLINTRA_TEST_MAIN(TstDerivedClipNames)
#include "tst_derivedclipnames.moc"
