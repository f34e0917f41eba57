// The sparse-clip dialog: rows of image and frame, the records it hands the engine, the new
// derived clip it registers and what the viewer then shows, preview and Delete; and the
// stand-in's sparse clips.
#include "ClipServerFixtures.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/OutputFolders.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "clips/frmQXMLNetGetClipWizard.h"
#include "clips/frmSparseClip.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "tamsin.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"

#include <QFileDialog>
#include <QSettings>
#include <cstring>

namespace {

// Plain copy of one discrete frame, with its path decoded from UTF-8, so that QCOMPARE can compare
// whole lists of expected and stored records.
struct SpRecord {
    QString qstrPath;
    int iFrame = 0;
    bool operator==(const SpRecord& other) const { return qstrPath == other.qstrPath && iFrame == other.iFrame; }
};

// Walks the list from its head and copies each record out. The list stays the caller's, who must
// still release it with vFreeFrameList.
QList<SpRecord> lstRecords(Tam_List* list)
{
    QList<SpRecord> records;
    for (Tam_ListElement* element = tam_list_head(list); element; element = tam_list_next(element)) {
        const auto* frame = static_cast<const CW_DiscreteFrame*>(tam_list_data(element));
        records.append({QString::fromUtf8(frame->acPath), frame->iFrame});
    }
    return records;
}

// Same conversion for the frames an engine clip holds, so that what the dialog sent and what the
// engine kept are compared in one form.
QList<SpRecord> lstRecords(const CW_ClipInfo& clip)
{
    QList<SpRecord> records;
    for (const CW_DiscreteFrame& frame : clip.vecDiscreteFrames)
        records.append({QString::fromUtf8(frame.acPath), frame.iFrame});
    return records;
}

// Goes through a temporary CW_ClipInfo and frmSparseClip::pglNewFrameList, so the tests hand over
// lists built the way the dialog class builds them. The caller releases the result with
// frmSparseClip::vFreeFrameList.
Tam_List* pglList(const QList<SpRecord>& records)
{
    CW_ClipInfo clip;
    for (const SpRecord& record : records) {
        CW_DiscreteFrame frame;
        const QByteArray path = record.qstrPath.toUtf8();
        // Copies the UTF-8 bytes alone, without a closing zero. The size is counted in bytes, not
        // characters, so a non-ASCII path takes more room than its length suggests.
        std::memcpy(frame.acPath, path.constData(), size_t(path.size()));
        frame.iFrame = record.iFrame;
        clip.vecDiscreteFrames.push_back(frame);
    }
    return frmSparseClip::pglNewFrameList(clip);
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, because the macro specialises a Qt
// template. It must also come before the qRegisterMetaType call that uses it.
Q_DECLARE_METATYPE(QList<SpRecord>)

class TstSparseClip : public QObject {
    Q_OBJECT

private:
    // One window serves all the tests, so whatever a test leaves in its viewer has to be taken
    // away again in cleanup().
    frmMain* m_pWindow = nullptr;
    // Replaced before each test, and the old directory is removed with its object. No path from an
    // earlier test stays valid.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // The same instance is also set in ProjectManagerInstance. A test that swaps projects has to
    // change both, clearing the shared one before it resets the engine.
    CW_Instance m_project = nullptr;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // A project whose clip 1, "plate", is numbered 100 to 200 (32 x 24) with a frame offset.
    CW_Instance pMakeProject(int first = 100, int last = 200, int frameOffset = 0, int fieldMode = 0)
    {
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo base;
        base.uiWidth = 32;
        base.uiHeight = 24;
        base.iFieldMode = fieldMode;
        base.iFrameOffset = frameOffset;
        // Both ends count: 100 to 200 is 101 files, which gives frame indices 0 to 100.
        const int files = last - first + 1;
        // Field modes 1 and 2 count two fields for each file, so 101 files become 202 and the
        // highest index rises from 100 to 201.
        base.uiCount = unsigned(fieldMode == 1 || fieldMode == 2 ? files * 2 : files);
        standin::testing::vRegisterClip(project, 1, base);
        CW_ClipInfo clip;
        clip.qstrFolder = qstrPath("plate");
        clip.qstrFileName = QStringLiteral("plate_");
        clip.qstrThirdPart = QStringLiteral(".png");
        clip.iFirstFileNumber = first;
        clip.iLastFileNumber = last;
        clip.iThirdNumber = 4;
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"), clip);
        // The program reads its current project from here, so the new one has to be published
        // before a dialog or the viewer works on it.
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }
    // The name may include a subfolder such as "plates/", which is created first. The single
    // colour lets a test tell from one pixel which image the viewer shows, and the size matches
    // the clip's 32 x 24.
    QString qstrImage(const QString& name, QColor colour)
    {
        const QString path = qstrPath(name);
        QDir().mkpath(QFileInfo(path).path());
        testenv::bWriteColouredImage(path, QSize(32, 24), colour);
        return path;
    }
    // Reads column 1, the frame as the user sees it: text with the clip's frame offset included,
    // or "All". Column 0, read by qslFiles, holds the path.
    QStringList qslFrames(frmSparseClip& dialog)
    {
        QStringList frames;
        for (int row = 0; row < dialog.tblFrames->rowCount(); ++row)
            frames << dialog.tblFrames->item(row, 1)->text();
        return frames;
    }
    QStringList qslFiles(frmSparseClip& dialog)
    {
        QStringList files;
        for (int row = 0; row < dialog.tblFrames->rowCount(); ++row)
            files << dialog.tblFrames->item(row, 0)->text();
        return files;
    }
    // The viewer's centre after it drew the clip at the frame.
    QColor colViewed(CW_CLIP_ID clip, unsigned int frame)
    {
        // The clip is chosen both in the view options and in the project, and the frame is made
        // current, before the fit and the redraw. The pixel read below therefore belongs to this
        // clip and frame.
        pGetViewOptionsManager()->setClipToDisplay(clip, true);
        vSetClipIDToDisplay(m_project, clip);
        bMakeFrameCurrent(m_project, frame);
        m_pWindow->vFitViewerToClip(m_project);
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        // Draws at once and then lets pending events run, so that the framebuffer is not read with
        // the previous picture in it.
        viewer->updateGL();
        QCoreApplication::processEvents();
        // The centre lies inside the fitted image even when the viewer has a different shape and
        // leaves borders around it.
        return viewer->grabFramebuffer().pixelColor(viewer->width() / 2, viewer->height() / 2);
    }
    // Allows each channel to differ by up to 7, so small colour changes on the way through the
    // viewer do not fail a test. Red 220 matches 213 but not 212.
    static bool bNear(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8
            && std::abs(a.blue() - b.blue()) < 8;
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<SpRecord>>();
        m_pWindow = new frmMain();
        // The window is configured and sized before it is shown, and the tests start only once it
        // is exposed, because many of them read pixels from its viewer.
        m_pWindow->sltConfigureGUI();
        m_pWindow->resize(1000, 700);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init()
    {
        // The directory comes first, since pMakeProject puts the clip's folder inside it.
        m_pDir = std::make_unique<QTemporaryDir>();
        m_project = pMakeProject();
        m_pWindow->sltUpdateGUI(2);
        // Matches the 101 frames of the default clip, so the preview test can move the slider to
        // 50 without being cut short by its range.
        m_pWindow->sldrFrameNumber->setFrameRange(0, 100);
    }
    // The preview goes while the project is still set, and the shared instance is cleared before
    // the engine is reset, so the program is not left pointing at a project that the reset has
    // dropped. Pending events run last, before the next test builds its own project.
    void cleanup()
    {
        m_pWindow->sltDeletePreviewImages();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        m_project = nullptr;
        QCoreApplication::processEvents();
    }

    // Numbers come from the file's name without its extension, within the clip's numbers;
    // others count the files this call added.
    void frameNumbersOfAddedFiles_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("frames");
        // The clip's first number is subtracted: 105 - 100 = 5 and 150 - 100 = 50.
        const QStringList withinClip {"/x/shot_0105.tif", "/x/shot_0150.tif"};
        QTest::newRow("within the clip") << 100 << 200 << 0 << withinClip << withinClip << QStringList {"5", "50"};
        // Files given as 150 then 109 come out as frames 9 and 50, so the rows follow the frame
        // and not the order of choosing.
        QTest::newRow("sorted by number")
            << 100 << 200 << 0 << QStringList {"/x/shot_0150.tif", "/x/shot_0109.tif"}
            << QStringList {"/x/shot_0109.tif", "/x/shot_0150.tif"} << QStringList {"9", "50"};
        // The offset is added to what the table shows: 105 - 100 + 1000 = 1005.
        QTest::newRow("with a frame offset")
            << 100 << 200 << 1000 << withinClip << withinClip << QStringList {"1005", "1050"};
        // 500 lies above 200 and 99 lies below 100, so neither number is used and the files count
        // 0, 1 in the order given.
        const QStringList outside {"/x/shot_0500.tif", "/x/shot_0099.tif"};
        QTest::newRow("outside the clip") << 100 << 200 << 0 << outside << outside << QStringList {"0", "1"};
        // The 2 of "jp2" lies within 1 to 50 and would give frame 1 if the extension were read.
        // The expected 0 shows that it is not.
        const QStringList extension {"/x/plate.jp2", "/x/other.tif"};
        QTest::newRow("digits of the extension") << 1 << 50 << 0 << extension << extension << QStringList {"0", "1"};
        // Reading the folders would give 7 - 1 = 6 and 9 - 1 = 8. The counted frames 0 and 1 show
        // that only the file name matters.
        const QStringList folder {"/x/take7/plate.tif", "/x/take9/b.tif"};
        QTest::newRow("digits of the folder") << 1 << 50 << 0 << folder << folder << QStringList {"0", "1"};
        // Takes 3 and 20, not the 12 before them: 3 - 1 = 2 and 20 - 1 = 19.
        const QStringList lastRun {"/x/shot12_v3.tif", "/x/shot12_v20.tif"};
        QTest::newRow("last run of digits") << 1 << 50 << 0 << lastRun << lastRun << QStringList {"2", "19"};
        // The number 105 would give frame 5, but a lone file added to an empty table stands for
        // the whole clip and reads "All".
        QTest::newRow("one file in an empty table") << 100 << 200 << 0 << QStringList {"/x/shot_0105.tif"}
                                                    << QStringList {"/x/shot_0105.tif"} << QStringList {"All"};
    }

    void frameNumbersOfAddedFiles()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(int, offset);
        QFETCH(QStringList, files);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, frames);
        // Swaps the project made by init() for one with this row's numbers. The shared instance is
        // cleared before the reset, in the same order as in cleanup().
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        m_project = pMakeProject(first, last, offset);
        frmSparseClip dialog(m_pWindow);
        // This overload with a null list adds no rows. It ties the dialog to clip 1 with an empty
        // prefix, and is called before files are added, since their frames depend on that clip's
        // numbers.
        dialog.vAddFramesToTable(m_project, nullptr, QString(), 1);
        dialog.vAddFramesToTable(m_project, files);
        QCOMPARE(qslFiles(dialog), rows);
        QCOMPARE(qslFrames(dialog), frames);
    }

    // A file whose name a row has already replaces that row's path, in every such row, and
    // adds no row; the table stays sorted by frame.
    void sameNameRelinksRows()
    {
        frmSparseClip dialog(m_pWindow);
        // Two rows share the name shot_0105.tif in different folders and at different frames, so
        // both have to be relinked. The records are given out of frame order to show the sorting.
        Tam_List* list = pglList({{"/a/shot_0105.tif", 5}, {"/b/shot_0105.tif", 9}, {"/a/shot_0120.tif", 2}});
        dialog.vAddFramesToTable(m_project, list, QString(), 1);
        frmSparseClip::vFreeFrameList(list);
        QCOMPARE(qslFrames(dialog), (QStringList {"2", "5", "9"}));
        dialog.vAddFramesToTable(m_project, QStringList {"/new/shot_0105.tif", "/new/shot_0190.tif"});
        // Names are compared without their folders. The relinked rows keep their own frames 5 and
        // 9, although the number 105 would give 5 for both; only shot_0190.tif becomes a new row,
        // at 190 - 100 = 90.
        QCOMPARE(qslFiles(dialog),
            (QStringList {"/a/shot_0120.tif", "/new/shot_0105.tif", "/new/shot_0105.tif", "/new/shot_0190.tif"}));
        QCOMPARE(qslFrames(dialog), (QStringList {"2", "5", "9", "90"}));
    }

    void recordsFromTheTable_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<bool>("allFrames");
        // The offset shown in the table is taken off again for the engine: 1005 - 1000 = 5 and
        // 1100 - 1000 = 100.
        QTest::newRow("with an offset") << 1000 << 0 << QStringList {"1005", "1100"} << QList<int> {5, 100} << false;
        // 999 would give -1 and "x7" is no number; both become frame 0 instead of being refused.
        QTest::newRow("below the offset or unreadable")
            << 1000 << 0 << QStringList {"999", "x7"} << QList<int> {0, 0} << false;
        // The clip has 101 frames, so 5000 is held to the last index, 100.
        QTest::newRow("beyond the clip") << 0 << 0 << QStringList {"5000"} << QList<int> {100} << false;
        // "All" sets the flag only when it is the sole row; its record then carries frame 0.
        QTest::newRow("one row reading All") << 0 << 0 << QStringList {"All"} << QList<int> {0} << true;
        // With a second row the flag stays off, and the "All" row is simply frame 0.
        QTest::newRow("All with two rows") << 0 << 0 << QStringList {"All", "7"} << QList<int> {0, 7} << false;
        // Field mode 1 has two indices for each table frame: 3 becomes 6 and 60 becomes 120,
        // within the 202 fields of the clip.
        QTest::newRow("fields count twice") << 0 << 1 << QStringList {"3", "60"} << QList<int> {6, 120} << false;
    }

    void recordsFromTheTable()
    {
        QFETCH(int, offset);
        QFETCH(int, fieldMode);
        QFETCH(QStringList, frames);
        QFETCH(QList<int>, indices);
        QFETCH(bool, allFrames);
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        m_project = pMakeProject(100, 200, offset, fieldMode);
        frmSparseClip dialog(m_pWindow);
        dialog.vAddFramesToTable(m_project, nullptr, QString(), 1);
        // The cells are filled directly, not through the file overload, so that text such as "x7"
        // or "5000", which file names would not produce, reaches vAddFramesToList.
        dialog.tblFrames->setRowCount(int(frames.size()));
        for (int row = 0; row < frames.size(); ++row) {
            dialog.tblFrames->setItem(row, 0, new QTableWidgetItem(QStringLiteral("/f/%1.tif").arg(row)));
            dialog.tblFrames->setItem(row, 1, new QTableWidgetItem(frames[row]));
        }
        Tam_List* list = tam_list_new(nullptr);
        // Starts as the opposite of the expected answer, so the comparison below fails if the call
        // leaves the flag untouched.
        bool all = !allFrames;
        dialog.vAddFramesToList(m_project, &list, &all);
        QList<int> read;
        for (const SpRecord& record : lstRecords(list))
            read << record.iFrame;
        QCOMPARE(read, indices);
        QCOMPARE(lstRecords(list).value(0).qstrPath, QStringLiteral("/f/0.tif"));
        QCOMPARE(all, allFrames);
        // Releases the records and sets the caller's pointer to null, as the next check confirms.
        frmSparseClip::vFreeFrameList(list);
        QVERIFY(!list);
    }

    // A path the record cannot hold is refused, never cut: adding says so, and OK with such
    // a row registers nothing.
    void overlongPathsAreRefused()
    {
        testenv::DialogDriver driver;
        frmSparseClip dialog(m_pWindow);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        // One slash and 998 letters make 999 bytes, the longest path that is still accepted.
        const QString longest = QLatin1Char('/') + QString(998, QLatin1Char('a'));
        // Also 999 characters, but the last one takes two bytes in UTF-8, which makes 1000 bytes.
        // The limit is therefore shown to count bytes and not characters.
        const QString tooLong = QLatin1Char('/') + QString(997, QLatin1Char('a')) + QStringLiteral("\u00e9");
        dialog.vAddFramesToTable(m_project, QStringList {longest, tooLong});
        QCOMPARE(qslFiles(dialog), QStringList {longest});
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(driver.qslMessages().first().contains(tooLong));

        // Writing into the cell goes round the check made when files are added, so OK has to find
        // the long path by itself.
        dialog.tblFrames->item(0, 0)->setText(tooLong);
        const size_t clips = pglGetClipList(m_project).size();
        dialog.buttonOk->click();
        QCOMPARE(driver.qslMessages().size(), 2);
        QVERIFY(driver.qslMessages().last().contains(QStringLiteral("longer than a sparse clip can hold")));
        QCOMPARE(pglGetClipList(m_project).size(), clips);
        // After the refusal the dialog has not been accepted, so the user can still correct the
        // row.
        QVERIFY(dialog.result() != QDialog::Accepted);
    }

    // OK with a prefix registers "prefix_source" (then "prefix2_source") from the source
    // clip, sparse, with the rows as its frames; the viewer then shows each frame's image.
    void okMakesANewSparseClipTheViewerShows()
    {
        const QString red = qstrImage("plates/shot_0105.tif", QColor(220, 30, 30));
        const QString blue = qstrImage("plates/shot_0150.tif", QColor(30, 40, 220));
        pGetUserSettings()->setValue(QStringLiteral("LastSparseClipImportFolder"), qstrPath("plates"));
        testenv::DialogDriver driver;
        QString startFolder;
        // Called with the dialogs that appear. True means the widget has been dealt with here,
        // false that it has not. The sparse dialog has to be recognised first, as this test shows
        // it and clicks it directly.
        driver.handler = [&](QWidget* widget) {
            // The dialog under test is driven by the test itself.
            if (qobject_cast<frmSparseClip*>(widget))
                return true;
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (!files)
                return false;
            // Read before the folder is changed below, because the test checks that the dialog
            // opened in the folder kept in the settings.
            startFolder = files->directory().absolutePath();
            files->setDirectory(qstrPath("plates"));
            // Several quoted names in the file name box are how QFileDialog takes a multiple
            // choice. They are typed in reverse, 150 before 105, so the rows have to be sorted
            // afterwards.
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("\"shot_0150.tif\" \"shot_0105.tif\""));
            // accept() is protected in QFileDialog but public in QDialog. It is virtual, so the
            // file dialog's own version still runs through the cast.
            static_cast<QDialog*>(files)->accept();
            return true;
        };
        frmSparseClip dialog(m_pWindow);
        dialog.setWindowTitle(QStringLiteral("Cleanplates"));
        dialog.btnPreview->setChecked(false);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.btnAddFramesFromDisk, Qt::LeftButton);
        QCOMPARE(startFolder, qstrPath("plates"));
        QCOMPARE(qslFiles(dialog), (QStringList {red, blue}));
        QCOMPARE(qslFrames(dialog), (QStringList {"5", "50"}));
        // What is stored after adding is the path of a file, although the value read at the start
        // was a folder. The setting has to work as a starting point in both forms.
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSparseClipImportFolder")).toString(), red);

        QTest::mouseClick(dialog.buttonOk, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('|')));
        const CW_CLIP_ID clip = eGetClipID(m_project, QStringLiteral("Clean Plate_plate"));
        QVERIFY(clip > 1);
        // The result names the new clip, while clip 1 remains its base. Callers can go on with the
        // result without searching by name.
        QCOMPARE(dialog.eGetResultClipID(), clip);
        QCOMPARE(eGetBaseClipID(m_project, clip), CW_CLIP_ID(1));
        const CW_ClipInfo* info = pcstctGetClipInfo(m_project, clip);
        QVERIFY(info->bSparse && info->bSparseDerived && !info->bAllFrames);
        QCOMPARE(lstRecords(*info), (QList<SpRecord> {{red, 5}, {blue, 50}}));
        // The new clip is unloaded exactly once and marked as changed, so images held for it are
        // not kept in use after its frames are set.
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_project, clip), 1u);
        QVERIFY(standin::testing::bGetClipHasChanged(m_project, clip));
        // The rows went to the derived clip only; the source clip must stay without discrete
        // frames.
        QVERIFY(pcstctGetClipInfo(m_project, 1)->vecDiscreteFrames.empty());

        QVERIFY2(bNear(colViewed(clip, 5), QColor(220, 30, 30)), qPrintable(colViewed(clip, 5).name()));
        QVERIFY2(bNear(colViewed(clip, 50), QColor(30, 40, 220)), qPrintable(colViewed(clip, 50).name()));

        frmSparseClip second(m_pWindow);
        // The same prefix again meets the name already registered. The 2 goes after the prefix,
        // not at the end of the whole name, and the clip gets a higher ID.
        second.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        second.vAddFramesToTable(m_project, QStringList {red, blue});
        second.buttonOk->click();
        QVERIFY(eGetClipID(m_project, QStringLiteral("Clean Plate2_plate")) > clip);
    }

    void oneRowAllShowsAtEveryFrame()
    {
        // A single file in an empty table becomes "All", which OK passes on as bAllFrames.
        const QString green = qstrImage("plates/clean.png", QColor(20, 200, 40));
        frmSparseClip dialog(m_pWindow);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Luma"), 1);
        dialog.vAddFramesToTable(m_project, QStringList {green});
        QCOMPARE(qslFrames(dialog), QStringList {"All"});
        dialog.buttonOk->click();
        const CW_CLIP_ID clip = eGetClipID(m_project, QStringLiteral("Luma_plate"));
        QVERIFY(clip > 1);
        QVERIFY(pcstctGetClipInfo(m_project, clip)->bAllFrames);
        // First, middle and last index of the clip: one image has to serve frames that have no
        // record of their own.
        for (unsigned int frame : {0u, 37u, 100u})
            QVERIFY2(bNear(colViewed(clip, frame), QColor(20, 200, 40)), qPrintable(QString::number(frame)));
    }

    // Edit mode gives the rows to the source clip; with a prefix and no rows nothing is
    // registered and the source clip keeps its frames.
    void emptyRowsAndEditMode()
    {
        const QString red = qstrImage("plates/shot_0105.tif", QColor(220, 30, 30));
        Tam_List* list = pglList({{red, 5}});
        // Gives the source clip a frame of its own, so that a dialog which wrongly passed on its
        // empty table would be noticed.
        vSetDiscreteFrames(m_project, 1, list, false);
        frmSparseClip::vFreeFrameList(list);
        const size_t clips = pglGetClipList(m_project).size();

        frmSparseClip dialog(m_pWindow);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        dialog.buttonOk->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(pglGetClipList(m_project).size(), clips);
        // With nothing registered the result falls back to the source clip, and the dialog is
        // still accepted.
        QCOMPARE(dialog.eGetResultClipID(), CW_CLIP_ID(1));
        QCOMPARE(lstRecords(*pcstctGetClipInfo(m_project, 1)), (QList<SpRecord> {{red, 5}}));
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_project, 1), 0u);

        frmSparseClip edit(m_pWindow);
        Tam_List* current = frmSparseClip::pglNewFrameList(*pcstctGetClipInfo(m_project, 1));
        // An empty prefix selects edit mode. The rows are copied from the list, so it can be
        // released right after the call.
        edit.vAddFramesToTable(m_project, current, QString(), 1);
        frmSparseClip::vFreeFrameList(current);
        // A single row loaded from a record keeps its frame. "All" is given to a lone file added
        // from disk, not to one row as such.
        QCOMPARE(qslFrames(edit), QStringList {"5"});
        // This image is never written: adding a row and pressing OK need only the path. Its frame
        // is 107 - 100 = 7.
        edit.vAddFramesToTable(m_project, QStringList {qstrPath("plates/shot_0107.tif")});
        edit.buttonOk->click();
        QCOMPARE(pglGetClipList(m_project).size(), clips);
        QCOMPARE(lstRecords(*pcstctGetClipInfo(m_project, 1)),
            (QList<SpRecord> {{red, 5}, {qstrPath("plates/shot_0107.tif"), 7}}));
        // The count was 0 after the empty dialog, so this one unload comes from the edit.
        QCOMPARE(standin::testing::uiGetClipUnloadCount(m_project, 1), 1u);
    }

    void deleteRemovesTheSelectedRows()
    {
        frmSparseClip dialog(m_pWindow);
        dialog.btnPreview->setChecked(false);
        Tam_List* list = pglList({{"/a/p1.tif", 1}, {"/a/p2.tif", 2}, {"/a/p3.tif", 3}, {"/a/p4.tif", 4}});
        dialog.vAddFramesToTable(m_project, list, QString(), 1);
        frmSparseClip::vFreeFrameList(list);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // With nothing selected, Delete must leave all four rows, and not fall back on the current
        // cell.
        dialog.tblFrames->clearSelection();
        QTest::keyClick(dialog.tblFrames, Qt::Key_Delete);
        QCOMPARE(dialog.tblFrames->rowCount(), 4);
        // In this mode each setSelected call adds to the selection, so two separate rows can be
        // chosen.
        dialog.tblFrames->setSelectionMode(QAbstractItemView::MultiSelection);
        dialog.tblFrames->item(0, 0)->setSelected(true);
        // Row 0 is picked by its path cell and row 2 by its frame cell; a cell in either column is
        // enough. Removing row 0 shifts the later ones up, so the check that p2 and p4 remain also
        // catches a deletion that uses stale row numbers.
        dialog.tblFrames->item(2, 1)->setSelected(true);
        QTest::keyClick(dialog.tblFrames, Qt::Key_Delete);
        QCOMPARE(qslFiles(dialog), (QStringList {"/a/p2.tif", "/a/p4.tif"}));
        // Delete was handled as a table command and did not close the dialog.
        QVERIFY(dialog.isVisible());
    }

    // With Preview on, pressing a row shows its image in the viewer and makes its frame
    // current; Cancel drops the preview.
    void previewShowsTheRowsImage()
    {
        const QString red = qstrImage("plates/shot_0105.tif", QColor(220, 30, 30));
        const QString blue = qstrImage("plates/shot_0150.tif", QColor(30, 40, 220));
        frmSparseClip dialog(m_pWindow);
        Tam_List* list = pglList({{red, 5}, {blue, 50}});
        dialog.vAddFramesToTable(m_project, list, QString(), 1);
        frmSparseClip::vFreeFrameList(list);
        dialog.move(m_pWindow->geometry().right() - 200, m_pWindow->geometry().top());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.btnPreview->isChecked());
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        const QRect blueCell = dialog.tblFrames->visualItemRect(dialog.tblFrames->item(1, 0));
        // Mouse events for cells go to the table's viewport, and visualItemRect gives its
        // rectangle in viewport coordinates.
        QTest::mouseClick(dialog.tblFrames->viewport(), Qt::LeftButton, Qt::NoModifier, blueCell.center());
        // The QTRY macros keep running the event loop until the condition holds, so the preview
        // may arrive some time after the click.
        QTRY_VERIFY(viewer->pGetImageA());
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 50);
        QCOMPARE(uiGetFrameNumber(m_project), 50u);
        const QPoint centre(viewer->width() / 2, viewer->height() / 2);
        QTRY_VERIFY2(bNear(viewer->grabFramebuffer().pixelColor(centre), QColor(30, 40, 220)),
            qPrintable(viewer->grabFramebuffer().pixelColor(centre).name()));
        // Presses the frame column this time, so both columns are shown to start a preview.
        const QRect redCell = dialog.tblFrames->visualItemRect(dialog.tblFrames->item(0, 1));
        QTest::mouseClick(dialog.tblFrames->viewport(), Qt::LeftButton, Qt::NoModifier, redCell.center());
        QTRY_VERIFY(bNear(viewer->grabFramebuffer().pixelColor(centre), QColor(220, 30, 30)));
        QCOMPARE(uiGetFrameNumber(m_project), 5u);

        // Switching Preview off removes the image at once, and switching it on brings it back
        // without another press on a row. Neither check waits for events.
        dialog.btnPreview->setChecked(false);
        QVERIFY(!viewer->pGetImageA());
        dialog.btnPreview->setChecked(true);
        QVERIFY(viewer->pGetImageA());
        QTest::mouseClick(dialog.buttonCancel, Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Both of the viewer's image slots have to be empty after Cancel, or the preview would
        // stay over the clip.
        QVERIFY(!viewer->pGetImageA() && !viewer->pGetImageB());
    }

    // The project file keeps a sparse clip's frames and flags.
    void sparseClipsSurviveTheProjectFile()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        // Here the project comes from a real sequence on disk instead of a listing made up in
        // memory, because it is written to a file and opened again.
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "plate_", 3, 32, 24);
        m_project = standin::testing::pCreateProjectFromClip(first, "plate");
        ProjectManagerInstance::instance()->setInstance(m_project);
        // The space in the name has to survive saving and loading. As the only row it reads "All",
        // so the stored record is frame 0 with bAllFrames set.
        const QString red = qstrImage("plates/clean 1.png", QColor(220, 30, 30));
        frmSparseClip dialog(m_pWindow);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        dialog.vAddFramesToTable(m_project, QStringList {red});
        dialog.buttonOk->click();
        const CW_CLIP_ID clip = eGetClipID(m_project, QStringLiteral("Clean Plate_plate"));
        QVERIFY(clip > 1);

        standin::testing::vWriteProjectFile(m_project, qstrPath("p.pln"), kuiProjectFileVersion);
        // Opens a second instance beside m_project. The test closes it itself, and the clip is
        // expected under the same ID as before saving.
        CW_Instance reopened = testenv::pOpenProjectFile(qstrPath("p.pln"));
        QVERIFY(bIsValidInstance(reopened));
        const CW_ClipInfo* info = pcstctGetClipInfo(reopened, clip);
        QVERIFY(info && info->bSparse && info->bSparseDerived && info->bAllFrames);
        QCOMPARE(lstRecords(*info), (QList<SpRecord> {{red, 0}}));
        vCloseProject(reopened);
    }

    // The hidden clip-server button reuses the program's wizard after a reset; the files
    // chosen from the received clip become rows.
    void clipServerButtonReusesTheWizard()
    {
        testenv::ClipServerRoot server(qstrPath("root"));
        // Two images numbered from 105, so the received files end in 0105 and 0106 and fall within
        // the project's clip 1.
        server.qstrAddClip("studio", "plate", "shot_", 2, QSize(32, 24), 105);
        pGetUserSettings()->setValue("QXMLNetLastClipServer", "studio");
        pGetUserSettings()->setValue("LastQXMLNetSaveClipFolder", qstrPath("received"));
        g_pClipServerWizard = new frmQXMLNetGetClipWizard(m_pWindow, nullptr, false, {});
        // Becomes null if the wizard is deleted, so the later comparison shows whether the button
        // kept this object or put another in its place.
        QPointer<frmQXMLNetGetClipWizard> wizard = g_pClipServerWizard;
        // Marks the wizard as used; the text has to be gone after the button's reset.
        wizard->edtFileName->setText("left over");
        QString startFolder;
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* widget) {
            if (auto* shown = qobject_cast<frmQXMLNetGetClipWizard*>(widget)) {
                // The listing arrives in its own time, so the handler waits up to 15 seconds for
                // the single row before it selects that row and steps on.
                if (!QTest::qWaitFor([&] { return shown->tblFiles->rowCount() == 1; }, 15000))
                    return false;
                shown->tblFiles_clicked(shown->tblFiles->item(0, 0));
                shown->button(QWizard::NextButton)->click();
                shown->button(QWizard::NextButton)->click();
                // Finish is enabled when the transfer is done. If that does not happen in time,
                // the wizard is rejected, so that the click which opened it can return and the
                // checks fail instead of hanging.
                if (QTest::qWaitFor([&] { return shown->button(QWizard::FinishButton)->isEnabled(); }, 15000))
                    shown->button(QWizard::FinishButton)->click();
                else
                    shown->reject();
                return true;
            }
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (!files)
                return false;
            startFolder = files->directory().absolutePath();
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText("\"plate0105.tif\" \"plate0106.tif\"");
            static_cast<QDialog*>(files)->accept();
            return true;
        };
        frmSparseClip dialog(m_pWindow);
        // The button is not offered to the user, but click() works on a hidden button, so its code
        // is still tested.
        QVERIFY(dialog.btnAddFramesFromqXMLNet->isHidden());
        dialog.btnPreview->setChecked(false);
        dialog.vAddFramesToTable(m_project, nullptr, QStringLiteral("Clean Plate"), 1);
        dialog.btnAddFramesFromqXMLNet->click();
        QCOMPARE(g_pClipServerWizard.data(), wizard.data());
        QVERIFY(wizard->edtFileName->text() != QStringLiteral("left over"));
        // The folder of the received clip is kept in a shared list, and the file dialog that
        // follows the wizard has to start there.
        const QString received = qslGetReceivedClipFolders().value(0);
        QCOMPARE(startFolder, received);
        QCOMPARE(qslFrames(dialog), (QStringList {"5", "6"}));
        QCOMPARE(qslFiles(dialog).value(0), QDir(received).filePath("plate0105.tif"));
        // The wizard and the folder list outlive this dialog, so both are cleared here to keep
        // them out of later tests.
        delete wizard.data();
        qslGetReceivedClipFolders().clear();
    }

    // The image library reports each file's format and pixel type when it opens it.
    void openingAnImageReportsItsFormat_data()
    {
        QTest::addColumn<int>("qtFormat");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << int(TAM_GREY) << int(TAM_UINT8);
        QTest::newRow("RGB") << int(QImage::Format_RGB32) << int(TAM_RGB) << int(TAM_UINT8);
        QTest::newRow("RGBA") << int(QImage::Format_ARGB32) << int(TAM_RGBA) << int(TAM_UINT8);
        // PNG can store 16 bits per channel, so the pixel type has to be reported as wider than in
        // the other rows.
        QTest::newRow("16-bit RGBA") << int(QImage::Format_RGBA64) << int(TAM_RGBA) << int(TAM_UINT16);
    }

    void openingAnImageReportsItsFormat()
    {
        QFETCH(int, qtFormat);
        QFETCH(int, format);
        QFETCH(int, type);
        QImage image(8, 8, QImage::Format(qtFormat));
        image.fill(QColor(10, 20, 30, 128));
        const QString path = qstrPath("image.png");
        QVERIFY(image.save(path));
        CW_OpenMovieStruct movie {path, {}};
        // Fills the format and type into the struct. They stay readable after the movie is closed,
        // so closing comes before the checks and a failed check leaves nothing open.
        pGetImageIORouter()->vOpenMovie(movie);
        pGetImageIORouter()->vCloseMovie(path.toUtf8().constData());
        QCOMPARE(movie.iImageFormat, format);
        QCOMPARE(movie.iImageType, type);
    }

    void engineRefusesBadRecords_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("terminated");
        // The clip's indices run from 0 to 100, so -1 and 101 are the nearest values outside on
        // either side.
        QTest::newRow("frame below the clip") << -1 << true;
        QTest::newRow("frame beyond the clip") << 101 << true;
        // Frame 3 is valid, so only the path can cause the refusal.
        QTest::newRow("path without its end") << 3 << false;
    }

    void engineRefusesBadRecords()
    {
        QFETCH(int, frame);
        QFETCH(bool, terminated);
        auto* record = new CW_DiscreteFrame;
        // Fills the whole array: with zeros, so the six bytes copied next are terminated, or with
        // letters, so no zero is found anywhere in it.
        std::memset(record->acPath, terminated ? 0 : 'a', sizeof(record->acPath));
        if (terminated)
            std::memcpy(record->acPath, "/p.tif", 6);
        record->iFrame = frame;
        Tam_List* list = tam_list_new(nullptr);
        tam_list_insert_next(list, nullptr, record);
        // The refusal is an exception, and the check after it makes sure that no record was stored
        // before it was thrown.
        QVERIFY_THROWS_EXCEPTION(CW_Exception, vSetDiscreteFrames(m_project, 1, list, false));
        QVERIFY(pcstctGetClipInfo(m_project, 1)->vecDiscreteFrames.empty());
        // The list still belongs to the caller after the refusal, and the record made with new is
        // released along with it.
        frmSparseClip::vFreeFrameList(list);
    }
};

PLINTRA_TEST_MAIN(TstSparseClip)
#include "tst_sparseclip.moc"
