/*
 * Checks which entries two combo boxes list, and which entry stays chosen when their contents
 * change: one box for a project's clips, one for its layers. The clip tests build a project from a
 * fixed table and put it in the shared ProjectManagerInstance, because the clip combo takes no
 * project argument; the layer combo is handed its project on each fill. Expected results are
 * mostly lists of IDs, so they depend on the flags and order of the table rows. The shared
 * instance outlives a single test, so it is cleared after each one.
 */
#include "TestEnvironment.h"

#include "app/ProjectManagerInstance.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKSelectionComboBox.h"

#include <QSignalSpy>

namespace {
// One row per clip. eBase ties a render to its source clip and decides the family, while eParent
// is a separate link that shows up in the icon; 0 in either means there is none. Rows must stay in
// ID order from 1 without gaps, because a test finds the row of clip n at index n - 1.
struct TstClip {
    CW_CLIP_ID eId;
    const char* pszName;
    CW_CLIP_ID eBase;
    bool bDerived;
    bool bExcluded;
    bool bSecondMark;
    bool bGarbageMatte;
    int iResolution;
    CW_CLIP_ID eParent;
};

// Clip 1 and its renders, a second source clip (5) with one render, and odd ones out.
const TstClip kTstClips[] = {
    {1, "Main", 0, false, false, false, false, 0, 0},
    {2, "Main_Render", 1, true, false, false, false, 0, 0},
    {3, "Main_Half", 1, true, false, false, false, 1, 0},
    {4, "Main_Matte", 1, true, false, false, true, 0, 0},
    {5, "Plate", 0, false, false, false, false, 0, 0},
    {6, "Plate_Render", 5, true, false, true, false, 0, 0},
    {7, "Hidden", 1, true, true, false, false, 0, 0},
    {8, "Orphan", 1, true, false, false, false, 0, 99},
    {9, "Child", 1, true, false, false, false, 0, 2},
};

// Registers each clip before setting its listing, and makes the project current only once the
// table is complete, so a combo configured afterwards sees all the clips.
CW_Instance pTstProjectWithClips()
{
    const CW_Instance project = standin::testing::pCreateProject();
    for (const TstClip& clip : kTstClips) {
        CW_BaseClipInfo base;
        base.uiCount = 10;
        base.eParentClip = clip.eParent;
        // Gives each clip its own red value, which the icon test reads back: clip 2 gets 40 and
        // clip 9 gets 180. IDs above 12 would overflow the unsigned char.
        base.aucDisplayColour[0] = static_cast<unsigned char>(20 * clip.eId);
        standin::testing::vRegisterClip(project, clip.eId, base);
        CW_ClipInfo info;
        info.bDerived = clip.bDerived;
        info.bExcludedFromLists = clip.bExcluded;
        info.bSecondListingMark = clip.bSecondMark;
        info.iProxyResolution = clip.iResolution;
        standin::testing::vSetClipListing(
            project, clip.eId, QString::fromLatin1(clip.pszName), info, clip.eBase, clip.bGarbageMatte);
    }
    ProjectManagerInstance::instance()->setInstance(project);
    return project;
}
} // namespace

class TstClipCombos : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and data row, including failed ones, so no
    // project carries over into the next case.
    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
    }

    void importAndNoneWithoutAProject_data()
    {
        QTest::addColumn<bool>("withNone");
        QTest::addColumn<bool>("withImport");
        QTest::addColumn<std::vector<int>>("ids");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("both") << true << true << std::vector<int> {-1, 0} << QStringList {"Import", "None"};
        QTest::newRow("none only") << true << false << std::vector<int> {0} << QStringList {"None"};
        QTest::newRow("neither") << false << false << std::vector<int> {} << QStringList {};
    }

    void importAndNoneWithoutAProject()
    {
        QFETCH(bool, withNone);
        QFETCH(bool, withImport);
        QFETCH(std::vector<int>, ids);
        QFETCH(QStringList, texts);
        CWKClipComboBox combo;
        combo.vConfigure(0, false, false, withNone, false, withImport, false, 3);
        QCOMPARE(combo.vecGetClipIDs(), ids);
        QStringList shown;
        for (int i = 0; i < combo.count(); ++i)
            shown << combo.itemText(i);
        QCOMPARE(shown, texts);
        // An empty combo reports 0, the same ID as the None entry; with both entries present the
        // first one, Import (-1), is current.
        QCOMPARE(combo.eGetCurrentClipID(), ids.empty() ? 0 : ids.front());
    }

    // Clips 7 and 8 appear in no row: 7 is excluded from lists, and 8 names a parent, 99, that is
    // not in the project. Resolution 3 lets clips of either resolution in the table through, while
    // 1 leaves just clip 3. ID 0 leads each list because the test always asks for None.
    void filtersChooseTheListedClips_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("excludeDerived");
        QTest::addColumn<bool>("excludeSecondMark");
        QTest::addColumn<bool>("onlyDerived");
        QTest::addColumn<bool>("excludeGarbageMattes");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<std::vector<int>>("ids");
        QTest::newRow("everything listable")
            << 0 << false << false << false << false << 3 << std::vector<int> {0, 1, 2, 3, 4, 5, 6, 9};
        QTest::newRow("clip 1's family") << 1 << false << false << false << false << 3
                                         << std::vector<int> {0, 1, 2, 3, 4, 9};
        // The family is given by clip 6, itself a render: its base, 5, selects the family, and
        // excluding derived clips then drops 6.
        QTest::newRow("sources of clip 5's family")
            << 6 << true << false << false << false << 3 << std::vector<int> {0, 5};
        QTest::newRow("derived only, no mattes")
            << 0 << false << false << true << true << 3 << std::vector<int> {0, 2, 3, 6, 9};
        QTest::newRow("second mark left out") << 5 << false << true << false << false << 3 << std::vector<int> {0, 5};
        QTest::newRow("half resolution") << 0 << false << false << false << false << 1 << std::vector<int> {0, 3};
    }

    void filtersChooseTheListedClips()
    {
        QFETCH(int, family);
        QFETCH(bool, excludeDerived);
        QFETCH(bool, excludeSecondMark);
        QFETCH(bool, onlyDerived);
        QFETCH(bool, excludeGarbageMattes);
        QFETCH(int, resolution);
        QFETCH(std::vector<int>, ids);
        pTstProjectWithClips();
        CWKClipComboBox combo;
        combo.vConfigure(
            family, excludeDerived, excludeSecondMark, true, onlyDerived, false, excludeGarbageMattes, resolution);
        QCOMPARE(combo.vecGetClipIDs(), ids);
        // Entry 0 is None, so entry 1 is the first real clip. For the half resolution row ids[1]
        // is 3, which picks table index 2, "Main_Half".
        QCOMPARE(combo.itemText(1), QString::fromLatin1(kTstClips[ids[1] - 1].pszName));
    }

    void iconsShowTheClipAndItsParent()
    {
        pTstProjectWithClips();
        CWKClipComboBox combo;
        combo.vConfigure(0, false, false, true, false, false, false, 3);
        auto pixmapOf = [&combo](int id) {
            const auto& ids = combo.vecGetClipIDs();
            // An ID that isn't listed gives an index past the last entry and so an empty image,
            // which the size checks catch before any pixel is read.
            const int index = int(std::find(ids.begin(), ids.end(), id) - ids.begin());
            return combo.itemIcon(index).pixmap(QSize(10, 10)).toImage();
        };
        const QImage source = pixmapOf(1);
        QCOMPARE(source.size(), QSize(10, 10));
        QCOMPARE(qRed(source.pixel(0, 0)), 20);
        const QImage child = pixmapOf(9);
        // QIcon doesn't scale a pixmap up, so asking for 10 by 10 and getting 6 by 6 shows that a
        // child's icon is drawn smaller. Its corner has the clip's own colour, and the pixel at
        // (3, 3) the parent's.
        QCOMPARE(child.size(), QSize(6, 6));
        QCOMPARE(qRed(child.pixel(0, 0)), 180);
        QCOMPARE(qRed(child.pixel(3, 3)), 40); // its parent, clip 2
    }

    void theChosenClipSurvivesRefills()
    {
        const CW_Instance project = pTstProjectWithClips();
        CWKClipComboBox combo;
        combo.vConfigure(1, false, false, true, false, true, false, 3);
        combo.vSetCurrentClipID(3);
        QCOMPARE(combo.eGetCurrentClipID(), 3);

        // Reconfiguring keeps a clip still listed, else falls back to the first entry.
        combo.vConfigure(1, false, false, true, false, true, false, 3);
        QCOMPARE(combo.eGetCurrentClipID(), 3);
        // Resolution 0 drops clip 3, whose resolution is 1, so the choice falls back to Import,
        // the first entry.
        combo.vConfigure(1, false, false, true, false, true, false, 0);
        QCOMPARE(combo.eGetCurrentClipID(), -1);

        // A clip added or removed elsewhere in the project keeps the choice while it is listed.
        combo.vConfigure(1, false, false, true, false, true, false, 3);
        combo.vSetCurrentClipID(2);
        // The spy starts after the choice is made, so it records just the index changes caused by
        // the listing change below.
        QSignalSpy indexes(&combo, &QComboBox::currentIndexChanged);
        standin::testing::vSetClipListing(project, 10, QStringLiteral("New_Render"), CW_ClipInfo(), 1);
        QCOMPARE(combo.eGetCurrentClipID(), 2);
        QCOMPARE(std::count(combo.vecGetClipIDs().begin(), combo.vecGetClipIDs().end(), 10), 1);
        // Each refill starts by emptying the combo: configured several times, it still refilled once.
        int refills = 0;
        for (const QList<QVariant>& arguments : indexes)
            refills += arguments.at(0).toInt() == -1 ? 1 : 0;
        // A count above 1 would mean that repeated vConfigure calls had stacked up their
        // connections to the project's changes.
        QCOMPARE(refills, 1);
        standin::testing::vUnregisterClip(project, 2);
        QCOMPARE(combo.eGetCurrentClipID(), -1);
    }

    void clipChangesFromAWorkerRefillOnTheUserInterfaceThread()
    {
        const CW_Instance project = pTstProjectWithClips();
        CWKClipComboBox combo;
        combo.vConfigure(0, false, false, true, false, false, false, 3);
        combo.vSetCurrentClipID(5);
        std::thread worker(
            [project] { standin::testing::vSetClipListing(project, 11, QStringLiteral("Late"), CW_ClipInfo()); });
        // Joining first matters: a failed check returns from the test, and destroying a
        // std::thread that is still joinable terminates the program.
        worker.join();
        // The wait runs the event loop, which lets a refill queued for this thread take place. New
        // clip 11 has the highest ID and is expected last.
        QTRY_VERIFY_WITH_TIMEOUT(combo.vecGetClipIDs().back() == 11, 5000);
        QCOMPARE(combo.eGetCurrentClipID(), 5);
    }

    void settingAnUnlistedClipLeavesNothingChosen()
    {
        pTstProjectWithClips();
        CWKClipComboBox combo;
        combo.vConfigure(0, false, false, true, false, false, false, 3);
        combo.vSetCurrentClipID(7);
        // The index has to be checked as well, since an ID of 0 alone could also mean that None is
        // chosen.
        QCOMPARE(combo.currentIndex(), -1);
        QCOMPARE(combo.eGetCurrentClipID(), 0);
    }

    void layerComboListsLayersAndKeepsTheChoice()
    {
        const CW_Instance project = standin::testing::pCreateProject();
        CWKSelectionComboBox combo;
        combo.fillWithLayers(project, true);
        // Without layers the combo stays empty, even though None was asked for.
        QCOMPARE(combo.count(), 0);
        QCOMPARE(combo.currentId(), -1);

        const int first = standin::testing::iAddLayer(project, QStringLiteral("Roto"));
        const int second = standin::testing::iAddLayer(project, QStringLiteral("Track"));
        combo.fillWithLayers(project, true);
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.itemText(0), QStringLiteral("None"));
        QCOMPARE(combo.itemText(2), QStringLiteral("Track"));
        QCOMPARE(combo.currentId(), -1);

        combo.setCurrentId(second);
        standin::testing::iAddLayer(project, QStringLiteral("Paint"));
        combo.fillWithLayers(project, false);
        // Three again, but now three layers without None.
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.currentId(), second);

        // An unknown ID leaves the choice alone here, whereas the clip combo ends up with nothing
        // chosen.
        combo.setCurrentId(12345);
        QCOMPARE(combo.currentId(), second);

        standin::testing::vRemoveLayer(project, second);
        combo.fillWithLayers(project, false);
        // The chosen layer is gone and there is no None entry, so the first remaining layer takes
        // over.
        QCOMPARE(combo.currentId(), first);

        combo.fillWithLayers(nullptr, true);
        QCOMPARE(combo.count(), 0);
        QCOMPARE(combo.currentId(), -1);
    }
};

// Q_OBJECT is used in a source file here, so the moc file has to be included after the class.
PLINTRA_TEST_MAIN(TstClipCombos)
#include "tst_clipcombos.moc"
