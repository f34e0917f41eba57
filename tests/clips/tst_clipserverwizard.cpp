// The clip-server wizard against a local clip server served by the staged XMLDir.exe and
// XMLGet.exe: listing, choosing a clip, the destination page, the transfer and its end,
// Cancel, and the settings it keeps.
#include "ClipServerFixtures.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/OutputFolders.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmQXMLNetGetClipWizard.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKIntValidator.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSettings>

// The listing and transfer programs are child processes: under the sanitizers, on a machine
// running many suites at once, one can take tens of seconds to start and end. Each wait ends as
// soon as its state is reached.
constexpr int kiProcessWait = 60000;

// Drives the wizard with real mouse and key events while separate programs list and transfer
// clips, then checks widgets, stored settings and files on disk. Before each test, init() builds a
// fresh folder and server tree with three clips, and cleanup() undoes the environment variables
// and global state. The helpers build on one another: vConnect() lists, vToDestinationPage() adds
// the choice of a clip, and vStartTransfer() adds the folder and the second Next. A failed check
// inside a helper returns from that helper alone, so tests that start a transfer ask
// currentTestFailed() before going on. Environment variables slow the programs down to hold open
// the states under test.
class TstClipServerWizard : public QObject {
    Q_OBJECT

private:
    // Declared before the server so that it is destroyed after it: the server's root lies inside
    // this folder.
    std::unique_ptr<QTemporaryDir> m_pDir;
    std::unique_ptr<testenv::ClipServerRoot> m_pServer;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // Sends a press and release to the middle of the widget, so the click takes the same event
    // path as a user's.
    static void vClick(QWidget* widget)
    {
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }
    // Checks first that the button can be used, because a click on a hidden or disabled button
    // would do nothing and the test would fail later, at a less telling place.
    static void vClickButton(frmQXMLNetGetClipWizard& wizard, QWizard::WizardButton which)
    {
        QAbstractButton* button = wizard.button(which);
        QVERIFY(button && button->isVisible() && button->isEnabled());
        vClick(button);
    }
    // Clicks go to the viewport, since visualItemRect() gives viewport coordinates. The scroll
    // must come first: the rectangle of a cell out of view lies outside the viewport and the click
    // would miss it.
    static void vClickCell(frmQXMLNetGetClipWizard& wizard, int row, int column)
    {
        QTableWidgetItem* item = wizard.tblFiles->item(row, column);
        QVERIFY(item);
        wizard.tblFiles->scrollToItem(item);
        QTest::mouseClick(wizard.tblFiles->viewport(), Qt::LeftButton, Qt::NoModifier,
            wizard.tblFiles->visualItemRect(item).center());
    }
    // Lists the server's clips and waits for the listing to end.
    static void vConnect(frmQXMLNetGetClipWizard& wizard, const QString& server)
    {
        wizard.cboxServer->setCurrentText(server);
        vClick(wizard.btnConnect);
        // A null process means that the listing is over, whether it succeeded, failed or timed
        // out. Callers therefore check the rows or the output text themselves.
        QVERIFY(QTest::qWaitFor([&] { return !wizard.pGetListingProcess(); }, kiProcessWait));
    }
    // Finds the row by the exact text of its first column, so tests need not rely on the order of
    // the listing. Returns -1 when no row has the name; callers check this before they click.
    static int iRowOf(frmQXMLNetGetClipWizard& wizard, const QString& name)
    {
        for (int row = 0; row < wizard.tblFiles->rowCount(); ++row) {
            if (wizard.tblFiles->item(row, 0) && wizard.tblFiles->item(row, 0)->text() == name)
                return row;
        }
        return -1;
    }
    // Connects, chooses the clip by a click and goes to the destination page.
    void vToDestinationPage(frmQXMLNetGetClipWizard& wizard, const QString& clip)
    {
        vConnect(wizard, QStringLiteral("studio"));
        const int row = iRowOf(wizard, clip);
        // A failure here leaves this helper but not the test that called it.
        QVERIFY(row >= 0);
        vClickCell(wizard, row, 0);
        vClickButton(wizard, QWizard::NextButton);
        QCOMPARE(wizard.currentPage(), wizard.pgSpecifyDestination);
    }
    // Shows the wizard and starts the transfer of a clip of "studio" into "received".
    void vStartTransfer(frmQXMLNetGetClipWizard& wizard, const QString& clip)
    {
        // The window has to be on screen before the clicks, as vClickButton() insists on visible
        // buttons.
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vToDestinationPage(wizard, clip);
        // init() does not make this folder; it comes into being when Next creates the dated folder
        // inside it.
        wizard.edtDestFolder->setText(qstrPath("received"));
        vClickButton(wizard, QWizard::NextButton);
    }
    QStringList qslTransferLines(frmQXMLNetGetClipWizard& wizard)
    {
        return wizard.tedtTransferInfo->toPlainText().split(QLatin1Char('\n'));
    }

private slots:
    // Qt Test runs this before each test function and before each row of a data-driven one, so no
    // test sees the clips or settings of another.
    void init()
    {
        testenv::vResetSettings();
        // The list outlives a single wizard, and several tests compare its size or its first
        // entry. Leftovers from an earlier test would upset those counts.
        qslGetReceivedClipFolders().clear();
        m_pDir = std::make_unique<QTemporaryDir>();
        m_pServer = std::make_unique<testenv::ClipServerRoot>(qstrPath("root"));
        // Ten frames numbered from 1001, so the last one is 1010. The space and ampersand in the
        // name test how it is passed to the program and turned into a file name; the length leaves
        // time to interrupt a transfer.
        m_pServer->qstrAddClip("studio", "Tom & Jerry", "tj_", 10, QSize(720, 576), 1001);
        m_pServer->qstrAddClip("studio", "shot_0010", "s", 3, QSize(32, 24));
        m_pServer->qstrAddClip("studio", "plate", "p", 2, QSize(32, 24));
    }
    // Runs after a failed test too, so a delay set by a test that returned early does not slow
    // down the next one.
    void cleanup()
    {
        // The server goes while its folder still exists; init() replaces the folder afterwards.
        m_pServer.reset();
        qunsetenv("PLINTRA_XMLGET_FRAME_DELAY_MS");
        qunsetenv("PLINTRA_XMLGET_IGNORE_TERM");
        standin::testing::vReset();
        // Drops the project that closingTheProjectOffersTheTransferFolder() installs.
        ProjectManagerInstance::instance()->setInstance(nullptr);
    }

    void connectListsTheClipsInSevenColumns()
    {
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // Before a listing, dpx is the one format on offer; a successful listing makes it two,
        // with tif selected, as checked further down.
        QCOMPARE(wizard.cboxDestFormat->count(), 1);
        QCOMPARE(wizard.cboxDestFormat->currentText(), QStringLiteral("dpx"));
        vConnect(wizard, QStringLiteral("studio"));
        QCOMPARE(wizard.tblFiles->rowCount(), 3);
        QCOMPARE(wizard.tblFiles->columnCount(), 7);
        QStringList headers;
        for (int column = 0; column < 7; ++column)
            headers << wizard.tblFiles->horizontalHeaderItem(column)->text();
        QCOMPARE(
            headers, (QStringList {"Name", "Duration", "Resolution", "StartTC", "Frame Rate", "Video/Audio", "Scan"}));
        QVERIFY(wizard.tblFiles->verticalHeader()->isHidden());
        const int row = iRowOf(wizard, QStringLiteral("Tom & Jerry"));
        QVERIFY(row >= 0);
        QStringList cells;
        for (int column = 1; column < 7; ++column)
            cells << wizard.tblFiles->item(row, column)->text();
        // The duration reads hours, minutes, seconds and frames: ten frames at 25 per second stay
        // below one second, hence 00:00:00:10.
        QCOMPARE(cells, (QStringList {"00:00:00:10", "720x576", "00:00:00:00", "25", "V", "Progressive"}));
        QCOMPARE(wizard.cboxDestFormat->count(), 2);
        QCOMPARE(wizard.cboxDestFormat->currentText(), QStringLiteral("tif"));
        // A server that could be listed joins the box's entries; typing its name alone is not
        // enough, as unknownServerSaysWhy() shows.
        QCOMPARE(wizard.cboxServer->findText(QStringLiteral("studio")), 0);
        // A listing selects nothing, so Next waits until a clip is chosen.
        QVERIFY(!wizard.button(QWizard::NextButton)->isEnabled());
    }

    // Each row gives the typed text, what the field then holds, and whether Next is enabled.
    void typeAheadCompletes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<bool>("next");
        QTest::newRow("name in another case") << "tOM"
                                              << "Tom & Jerry" << true;
        // The 7 matches the resolution 720x576, yet the field gets the clip's name from that row,
        // not the cell that matched. The other clips are 32x24, so the match is unambiguous.
        QTest::newRow("a cell of another column") << "7"
                                                  << "Tom & Jerry" << true;
        QTest::newRow("no cell") << "zz"
                                 << "zz" << false;
    }

    // Types into the name field key by key and checks the completed text, the cursor and the state
    // of Next, then that Next carries the completed name over to the second page.
    void typeAheadCompletes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, completed);
        QFETCH(bool, next);
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        // Going to the second page with no remembered folder brings up a hint message; the driver
        // is there to deal with it.
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vConnect(wizard, QStringLiteral("studio"));
        wizard.edtFileName->setFocus();
        QTest::keyClicks(wizard.edtFileName, typed);
        QCOMPARE(wizard.edtFileName->text(), completed);
        // The cursor stays behind the typed part so that typing can go on: after "tOM" it is at 3,
        // although the field holds the 11 characters of "Tom & Jerry".
        QCOMPARE(wizard.edtFileName->cursorPosition(), int(typed.size()));
        QCOMPARE(wizard.button(QWizard::NextButton)->isEnabled(), next);
        if (next) {
            vClickButton(wizard, QWizard::NextButton);
            QCOMPARE(wizard.edtSrcFileName->text(), completed);
        }
    }

    // A clicked row is the one Next takes, also when an earlier row has a cell starting with
    // its name (the scan "Progressive" of "plate" starts with "Prog").
    void nextTakesTheClickedRow()
    {
        // Its name is also the start of the scan cell "Progressive" in the other rows, which is
        // what a lookup by typed text would hit first.
        m_pServer->qstrAddClip("studio", "Prog", "x", 2, QSize(16, 16));
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vConnect(wizard, QStringLiteral("studio"));
        const int plate = iRowOf(wizard, QStringLiteral("plate"));
        const int prog = iRowOf(wizard, QStringLiteral("Prog"));
        // The order matters here: unless "plate" comes before "Prog", there is no earlier row to
        // be mistaken for the clicked one.
        QVERIFY(plate >= 0 && prog > plate);
        // Clicks the resolution column to show that a click on another cell of the row still
        // chooses the clip by its name.
        vClickCell(wizard, prog, 2);
        QCOMPARE(wizard.edtFileName->text(), QStringLiteral("Prog"));
        vClickButton(wizard, QWizard::NextButton);
        QCOMPARE(wizard.edtSrcFileName->text(), QStringLiteral("Prog"));
        // The resolution tells the rows apart even if the name was carried over correctly: "plate"
        // would show 32x24.
        QCOMPARE(wizard.edtSrcResolution->text(), QStringLiteral("16x16"));
    }

    // Pairs a clip name with the file name proposed for it. The ampersand becomes an underscore
    // and digits at the end are dropped, so "shot_0010" gives "shot_", to which frame numbers can
    // be added.
    void destinationPageFromTheRow_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("xSize");
        QTest::newRow("name without digits, ampersand") << "Tom & Jerry"
                                                        << "Tom _ Jerry"
                                                        << "720";
        QTest::newRow("trailing digits go") << "shot_0010"
                                            << "shot_"
                                            << "32";
    }

    // Checks that the second page is filled from the chosen row: the source fields repeat it,
    // while the proposed name and width are derived from it.
    void destinationPageFromTheRow()
    {
        QFETCH(QString, clip);
        QFETCH(QString, fileName);
        QFETCH(QString, xSize);
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vToDestinationPage(wizard, clip);
        QCOMPARE(wizard.edtSrcFileName->text(), clip);
        QCOMPARE(wizard.edtDestFileName->text(), fileName);
        QCOMPARE(wizard.iedtDestXSize->text(), xSize);
        QCOMPARE(wizard.edtSrcFrameRate->text(), QStringLiteral("25"));
        for (CWKLineEditInt* frames : {wizard.iedtStartFF, wizard.iedtLengthFF}) {
            QCOMPARE(frames->pGetValidator()->bottom(), 0);
            // At 25 frames per second the frame part of a timecode runs from 0 to 24, so the upper
            // limit is the clip's rate less one.
            QCOMPARE(frames->pGetValidator()->top(), 24);
        }
        for (QLineEdit* field : {wizard.edtSrcFileName, wizard.edtSrcScan})
            QVERIFY(!field->isEnabled() && field->isReadOnly());
        // With no folder remembered the destination hint comes up once the page shows.
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(driver.qslMessages().first().contains(QStringLiteral("Destination Netork Path")));
    }

    // Next makes <folder>/dd-MM-yyyy-hh-mm-ss, the frames arrive there with their pixels, the
    // progress counts them, and Finish hands back one of them.
    void transferReceivesTheClip()
    {
        // At 60 ms a frame the ten frames take over half a second, so Finish can still be seen
        // disabled just after Next.
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "60");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        // The checks in vStartTransfer() return from the helper alone; without this the test would
        // go on with a wizard on the wrong page.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(wizard.currentPage(), wizard.pgTransfer);
        QVERIFY(!wizard.button(QWizard::FinishButton)->isEnabled());

        // Next makes the folder before the click returns, so it can be read at once without
        // waiting for the program.
        const QStringList made = QDir(qstrPath("received")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        QVERIFY2(QRegularExpression("^\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d$").match(made.first()).hasMatch(),
            qPrintable(made.first()));
        const QString destination = QDir(qstrPath("received")).absoluteFilePath(made.first());
        // The list is what closing the project later reads to offer these folders for deletion.
        QCOMPARE(qslGetReceivedClipFolders(), QStringList {destination});

        // Numbering starts at 1001, so the third frame is 1003.
        const QString third = QDir(destination).filePath("Tom _ Jerry1003.tif");
        QVERIFY(QTest::qWaitFor(
            [&] {
                return wizard.tedtTransferInfo->toPlainText().contains(
                    QStringLiteral("Transferring %1 (3 of 10)").arg(third));
            },
            kiProcessWait));
        QVERIFY(QTest::qWaitFor([&] { return wizard.button(QWizard::FinishButton)->isEnabled(); }, kiProcessWait));
        const QStringList lines = qslTransferLines(wizard);
        // The log opens with the command line as run. The timecode fields were left empty, so
        // neither -ts nor -tl appears, and the line ends with a space.
        QCOMPARE(lines.first(),
            QStringLiteral(PLINTRA_STAGE_DIR "/bin/XMLGet.exe Tom & Jerry -fd %1 -fn Tom _ Jerry -fo tif -dx 720 "
                                             "-so studio ")
                .arg(destination));
        QCOMPARE(lines.mid(lines.size() - 3), (QStringList {"Transfer of 10 files completed.", " ", "DONE!"}));
        for (int k = 0; k < 10; ++k) {
            const QString file = QDir(destination).filePath(QStringLiteral("Tom _ Jerry%1.tif").arg(1001 + k));
            // Each frame has a colour of its own, so a file with the right name but the picture of
            // another frame is caught as well.
            QVERIFY2(testenv::bImageIsColour(file, testenv::qcolFrame(k)), qPrintable(file));
        }
        // Of the ten files the last one is handed back: 1001 + 9 = 1010.
        QCOMPARE(wizard.qstrGetNameOfOneFileTransferred(), QDir(destination).filePath("Tom _ Jerry1010.tif"));
        vClickButton(wizard, QWizard::FinishButton);
        QCOMPARE(wizard.result(), int(QDialog::Accepted));

        // The four settings were stored on leaving page 2 and come back in the next wizard.
        QSettings* settings = pGetUserSettings();
        // Each server is followed by a semicolon, the last one too.
        QCOMPARE(settings->value("QXMLNetClipServers").toString(), QStringLiteral("studio;"));
        QCOMPARE(settings->value("QXMLNetLastClipServer").toString(), QStringLiteral("studio"));
        QCOMPARE(settings->value("LastQXMLNetSaveClipFolder").toString(), qstrPath("received"));
        // The format is stored as its position in the box, not as text.
        QCOMPARE(settings->value("LastQXMLNetSaveClipFormat").toInt(), 0);
        // Built while the first wizard still exists, so what it shows must come from the stored
        // settings.
        frmQXMLNetGetClipWizard next(nullptr, nullptr, false, {});
        QCOMPARE(next.cboxServer->count(), 1);
        QCOMPARE(next.cboxServer->currentText(), QStringLiteral("studio"));
        QCOMPARE(next.edtDestFolder->text(), qstrPath("received"));
        // reset() listed the last server at once.
        QVERIFY(QTest::qWaitFor([&] { return !next.pGetListingProcess(); }, kiProcessWait));
        QCOMPARE(next.tblFiles->rowCount(), 3);
    }

    void serverListRoundTrip()
    {
        // The empty entry between the two semicolons must not become a blank line in the box,
        // hence the count of 2 below.
        pGetUserSettings()->setValue("QXMLNetClipServers", "alpha;;beta;");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        QCOMPARE(wizard.cboxServer->count(), 2);
        vToDestinationPage(wizard, QStringLiteral("plate"));
        wizard.edtDestFolder->setText(qstrPath("received"));
        vClickButton(wizard, QWizard::NextButton);
        // The server used in this run is added after the known ones, and the list is written back
        // without the empty entry.
        QCOMPARE(pGetUserSettings()->value("QXMLNetClipServers").toString(), QStringLiteral("alpha;beta;studio;"));
        frmQXMLNetGetClipWizard next(nullptr, nullptr, false, {});
        QStringList items;
        for (int i = 0; i < next.cboxServer->count(); ++i)
            items << next.cboxServer->itemText(i);
        QCOMPARE(items, (QStringList {"alpha", "beta", "studio"}));
    }

    // Start fields: empty ones get "00" when any is filled; none filled passes no -ts. A
    // start the clip does not have makes the program fail: a failure line and no Finish.
    void startCodeAndAFailingTransfer()
    {
        // One filled field is enough to make a start code: "1" in the hours gives 1:00:00:00, with
        // the hours passed on as typed and not padded. The two-frame clip has nothing there, so
        // the program fails.
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vToDestinationPage(wizard, QStringLiteral("plate"));
        wizard.edtDestFolder->setText(qstrPath("received"));
        wizard.iedtStartHH->setText("1");
        vClickButton(wizard, QWizard::NextButton);
        QCOMPARE(wizard.iedtStartMM->text(), QStringLiteral("00"));
        QCOMPARE(wizard.iedtStartFF->text(), QStringLiteral("00"));
        // The start and length fields are filled up as separate groups: a start code does not put
        // zeros into the length, so no -tl is passed.
        QVERIFY(wizard.iedtLengthHH->text().isEmpty());
        // Waits for the process to go, not for Finish, which stays disabled after a failure.
        QVERIFY(QTest::qWaitFor([&] { return !wizard.pGetTransferProcess(); }, kiProcessWait));
        const QStringList lines = qslTransferLines(wizard);
        QVERIFY2(lines.first().contains(" -ts 1:00:00:00 -fo tif "), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(" -tl "));
        QVERIFY2(lines.value(2).startsWith("ERROR: The clip has no frame at 1:00:00:00"), qPrintable(lines.value(2)));
        // The exit code marks a program that ended by itself; killedTransferFails() expects
        // different words for one that was stopped.
        QCOMPARE(lines.last(), QStringLiteral("Transfer failed: the program ended with exit code 1."));
        QVERIFY(!lines.contains(QStringLiteral("DONE!")));
        QVERIFY(!wizard.button(QWizard::FinishButton)->isEnabled());
    }

    void killedTransferFails()
    {
        // Ten frames at 300 ms make a transfer of about three seconds, which leaves time to kill
        // it halfway.
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "300");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        if (QTest::currentTestFailed())
            return;
        QProcess* transfer = wizard.pGetTransferProcess();
        QVERIFY(transfer);
        // The kill must hit a running program, otherwise the failure would be a different one from
        // the one tested.
        QVERIFY(transfer->waitForStarted(kiProcessWait));
        transfer->kill();
        // The wizard lets go of the process once it has dealt with its end, so the last line is in
        // the log by then.
        QVERIFY(QTest::qWaitFor([&] { return !wizard.pGetTransferProcess(); }, kiProcessWait));
        QCOMPARE(qslTransferLines(wizard).last(),
            QStringLiteral("Transfer failed: the program was stopped before it finished."));
        QVERIFY(!wizard.button(QWizard::FinishButton)->isEnabled());
    }

    void cancelTerminatesATransfer()
    {
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "300");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        if (QTest::currentTestFailed())
            return;
        // The wizard owns the process and may delete it at any time after Cancel; the guarded
        // pointer then turns null, which the wait below accepts as ended.
        QPointer<QProcess> transfer = wizard.pGetTransferProcess();
        QVERIFY(transfer && transfer->waitForStarted(kiProcessWait));
        QElapsedTimer clock;
        clock.start();
        vClickButton(wizard, QWizard::CancelButton);
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
        QVERIFY(QTest::qWaitFor([&] { return !transfer || transfer->state() == QProcess::NotRunning; }, kiProcessWait));
        // The terminate request ended it, long before the kill would have.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        const QStringList made = QDir(qstrPath("received")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        // Fewer than ten files show that the transfer was cut short and did not simply run to its
        // end.
        QVERIFY(QDir(qstrPath("received/" + made.first())).entryList(QDir::Files).size() < 10);
    }

    // A program that ignores the terminate request is killed 5000 ms after it.
    void cancelKillsAfterFiveSeconds()
    {
        // Ten frames at a second each: the transfer outlasts the kill.
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "1000");
        // With this set the terminate request has no effect, so the kill is what has to end the
        // program.
        qputenv("PLINTRA_XMLGET_IGNORE_TERM", "1");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        if (QTest::currentTestFailed())
            return;
        QPointer<QProcess> transfer = wizard.pGetTransferProcess();
        QVERIFY(transfer && transfer->waitForStarted(kiProcessWait));
        // The program sets its signal handling first thing; its first frame shows it runs.
        QVERIFY(QTest::qWaitFor([&] { return wizard.tedtTransferInfo->toPlainText().contains("(1 of 10)"); }, kiProcessWait));
        QElapsedTimer clock;
        clock.start();
        vClickButton(wizard, QWizard::CancelButton);
        QTest::qWait(2000);
        // Two seconds after Cancel the program still runs, which proves that the request was
        // ignored and that the kill did not come at once.
        QVERIFY(transfer && transfer->state() != QProcess::NotRunning);
        QVERIFY(QTest::qWaitFor([&] { return !transfer || transfer->state() == QProcess::NotRunning; }, kiProcessWait));
        // Together with the next check this puts the end between 4.9 and 8 seconds. The lower
        // limit lies 100 ms under the kill delay to allow for timer inaccuracy.
        QVERIFY2(clock.elapsed() >= kiKillDelayAtLeastMs, qPrintable(QString::number(clock.elapsed())));
        // Killed, well before its ten frames were through.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        const QStringList made = QDir(qstrPath("received")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(made.size(), 1);
        QVERIFY(QDir(qstrPath("received/" + made.first())).entryList(QDir::Files).size() < 10);
    }

    // A new use of the wizard ends the programs of the last one, and nothing they would still
    // print reaches it.
    void resetStopsTheOldPrograms()
    {
        // At 200 ms a frame the transfer lasts about two seconds, so it is still under way when
        // the reset comes after the first frame.
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "200");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        if (QTest::currentTestFailed())
            return;
        // Guarded, because the reset leads to the deletion of the process, and the test waits for
        // just that.
        QPointer<QProcess> transfer = wizard.pGetTransferProcess();
        QVERIFY(QTest::qWaitFor([&] { return wizard.tedtTransferInfo->toPlainText().contains("(1 of 10)"); }, kiProcessWait));
        wizard.reset();
        QCOMPARE(wizard.currentPage(), wizard.pgSpecifyClip);
        // The wizard forgets the process at once; the object itself may go a little later, hence
        // the wait on the next line.
        QVERIFY(!wizard.pGetTransferProcess());
        QVERIFY(QTest::qWaitFor([&] { return !transfer; }, 5000));
        const QString shown = wizard.tedtTransferInfo->toPlainText();
        // Longer than two frame delays, so a program still connected to the log would have added a
        // line by now.
        QTest::qWait(500);
        QCOMPARE(wizard.tedtTransferInfo->toPlainText(), shown);
        // The frame that had already arrived no longer counts: after a reset there is no
        // transferred file to hand back.
        QVERIFY(wizard.qstrGetNameOfOneFileTransferred().isEmpty());
        // The reset listed the last server again.
        QVERIFY(QTest::qWaitFor([&] { return !wizard.pGetListingProcess(); }, kiProcessWait));
        QCOMPARE(wizard.tblFiles->rowCount(), 3);
    }

    // Back from the transfer page and Next again: the first transfer is ended before the
    // second starts.
    void aNewTransferEndsThePreviousOne()
    {
        // Two seconds for the ten frames: long enough that the first transfer is still running
        // after the pause of 1.1 seconds below.
        qputenv("PLINTRA_XMLGET_FRAME_DELAY_MS", "200");
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("Tom & Jerry"));
        if (QTest::currentTestFailed())
            return;
        QPointer<QProcess> first = wizard.pGetTransferProcess();
        QVERIFY(first && first->waitForStarted(kiProcessWait));
        vClickButton(wizard, QWizard::BackButton);
        // A second folder needs a second of its own.
        QTest::qWait(1100);
        // A program takes its environment when it starts, so this speeds up the second transfer
        // while the first keeps its delay.
        qunsetenv("PLINTRA_XMLGET_FRAME_DELAY_MS");
        vClickButton(wizard, QWizard::NextButton);
        // The new process is in place as soon as the click returns; the old one may take a moment
        // to end.
        QVERIFY(wizard.pGetTransferProcess() && wizard.pGetTransferProcess() != first);
        QVERIFY(QTest::qWaitFor([&] { return !first || first->state() == QProcess::NotRunning; }, 3000));
        QVERIFY(QTest::qWaitFor([&] { return wizard.button(QWizard::FinishButton)->isEnabled(); }, kiProcessWait));
        QCOMPARE(qslTransferLines(wizard).last(), QStringLiteral("DONE!"));
        // The folder of the abandoned transfer stays in the list, so it is offered for deletion
        // like the other.
        QCOMPARE(qslGetReceivedClipFolders().size(), 2);
        // The first folder is incomplete and the second has all ten frames, so the second transfer
        // did not write into the first one's folder.
        QVERIFY(QDir(qslGetReceivedClipFolders().first()).entryList(QDir::Files).size() < 10);
        QCOMPARE(QDir(qslGetReceivedClipFolders().last()).entryList(QDir::Files).size(), 10);
    }

    void missingPrograms()
    {
        // Points the wizard to a folder that does not exist. The program path is this setting with
        // bin/XMLDir.exe added, so the slash at the end is needed.
        pGetUserSettings()->setValue(QStringLiteral("InstallDir"), qstrPath("install/"));
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        wizard.cboxServer->setCurrentText(QStringLiteral("studio"));
        vClick(wizard.btnConnect);
        // Retries for a while, as the message need not be there when the click returns.
        QTRY_COMPARE(driver.qslMessages().size(), 1);
        QCOMPARE(driver.qslMessages().first(),
            QStringLiteral("Could not execute %1. File not found.").arg(qstrPath("install/bin/XMLDir.exe")));
        QCOMPARE(wizard.tblFiles->rowCount(), 0);
    }

    void unknownServerSaysWhy()
    {
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // The program does start here and ends by itself, so the wait in vConnect() works as for a
        // good listing; the reason is in its output.
        vConnect(wizard, QStringLiteral("nowhere"));
        QCOMPARE(wizard.tblFiles->rowCount(), 0);
        const QString shown = wizard.tedtXMLOutput->toPlainText();
        QVERIFY2(
            shown.startsWith(QStringLiteral(PLINTRA_STAGE_DIR "/bin/XMLDir.exe * -so nowhere")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("There is no clip server named \"nowhere\".")), qPrintable(shown));
        // The output box must be tall enough to be read, as it carries the only explanation the
        // user gets here.
        QVERIFY(wizard.tedtXMLOutput->height() > 20);
        // A name that could not be listed is not kept among the servers.
        QCOMPARE(wizard.cboxServer->findText(QStringLiteral("nowhere")), -1);
    }

    void listingTimesOut()
    {
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        // The listing outlasts the wait by far, so the timer wins however loaded the machine.
        qputenv("PLINTRA_XMLDIR_DELAY_MS", "5000");
        // The program waits 5000 ms and the wizard gives up after 200. The delay has to be set
        // before connecting, because the program takes over the environment at its start.
        wizard.vSetListingTimeout(200);
        vConnect(wizard, QStringLiteral("studio"));
        // cleanup() does not clear this variable. A failed wait in vConnect() returns from the
        // helper alone, so this line is still reached.
        qunsetenv("PLINTRA_XMLDIR_DELAY_MS");
        QCOMPARE(wizard.tblFiles->rowCount(), 0);
        QVERIFY(wizard.tedtXMLOutput->toPlainText().contains(QStringLiteral("did not end within")));
    }

    void uncreatableDestinationStaysOnPageTwo()
    {
        // A plain file where the path needs a folder makes the creation fail without relying on
        // access rights.
        QFile blocker(qstrPath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        wizard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wizard));
        vToDestinationPage(wizard, QStringLiteral("plate"));
        // Drops the hint that came up with the page, so that the comparison below sees just the
        // message about the folder.
        driver.seen.clear();
        // A folder under a plain file cannot be made.
        wizard.edtDestFolder->setText(qstrPath("blocker/sub"));
        vClickButton(wizard, QWizard::NextButton);
        QCOMPARE(wizard.currentPage(), wizard.pgSpecifyDestination);
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Unable to create temporary folder %1/").arg(qstrPath("blocker/sub"))});
        // The settings are written before the folder is made, so the folder typed last is
        // remembered even though it could not be created.
        QCOMPARE(pGetUserSettings()->value("LastQXMLNetSaveClipFolder").toString(), qstrPath("blocker/sub"));
        // A folder that was never made must not be offered for deletion later.
        QVERIFY(qslGetReceivedClipFolders().isEmpty());
    }

    // The project's close offers the folder the wizard filled for deletion.
    void closingTheProjectOffersTheTransferFolder()
    {
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        testenv::DialogDriver driver;
        vStartTransfer(wizard, QStringLiteral("plate"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QTest::qWaitFor([&] { return wizard.button(QWizard::FinishButton)->isEnabled(); }, kiProcessWait));
        // With an empty list value(0) gives an empty string, and the next check fails instead of
        // the access going out of range.
        const QString folder = qslGetReceivedClipFolders().value(0);
        QVERIFY(QFileInfo(folder).isDir());

        // The project is made from a clip in another folder, so its own media is not what gets
        // deleted.
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "shot_", 2);
        ProjectManagerInstance::instance()->setInstance(standin::testing::pCreateProjectFromClip(first, "shot"));
        driver.seen.clear();
        // Yes agrees to the deletion; the checks below expect the folder gone from the disk and
        // from the list.
        driver.messageButton = QMessageBox::Yes;
        QVERIFY(vCheckAutoRecoverClipFolder(true, QString()));
        QVERIFY2(driver.qslMessages().join('|').contains(folder), qPrintable(driver.qslMessages().join('|')));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(qslGetReceivedClipFolders().isEmpty());
    }

    // The folder chooser fills the folder; the file-name chooser starts in that folder, keeps
    // only the name, and leaves the program's current folder as it was.
    void choosersFillTheDestinationFields()
    {
        QDir().mkpath(qstrPath("chosen"));
        frmQXMLNetGetClipWizard wizard(nullptr, nullptr, false, {});
        QStringList startFolders;
        testenv::DialogDriver driver;
        // Plays the user in both choosers. For a widget that is not a file dialog it returns
        // false, meaning not handled.
        driver.handler = [&](QWidget* widget) {
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (!files)
                return false;
            // Noted before the dialog is sent elsewhere, so this is the folder the wizard opened
            // it in.
            startFolders << files->directory().absolutePath();
            // The dialog's view fills itself on a thread; the line edit does not wait for it.
            files->setDirectory(qstrPath("chosen"));
            // "fileNameEdit" is the object name of the line edit inside Qt's own file dialog. It
            // stays empty when a folder is wanted, so the current directory is the choice;
            // otherwise it gets a name.
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(files->fileMode() == QFileDialog::Directory ? QString() : QStringLiteral("take_"));
            // The cast is needed because accept() is public in QDialog but protected in
            // QFileDialog.
            static_cast<QDialog*>(files)->accept();
            return true;
        };
        // The wizard is not shown in this test, so click() is called directly instead of sending
        // mouse events.
        wizard.btnChooseDestFolder->click();
        QCOMPARE(wizard.edtDestFolder->text(), qstrPath("chosen"));
        // Taken just before the file-name chooser, since a file dialog can change the program's
        // current folder.
        const QString current = QDir::currentPath();
        wizard.btnChooseDestFileName->click();
        QCOMPARE(wizard.edtDestFileName->text(), QStringLiteral("take_"));
        // Index 1 is the second dialog: it has to open in the folder that the first one put into
        // the field.
        QCOMPARE(startFolders.value(1), qstrPath("chosen"));
        QCOMPARE(QDir::currentPath(), current);
        QVERIFY(!wizard.btnChooseDestFolder->icon().isNull());
    }

private:
    // The kill comes 5000 ms after the terminate request; the clock starts just before it.
    static constexpr qint64 kiKillDelayAtLeastMs = frmQXMLNetGetClipWizard::kiKillDelayMs - 100;
};

// The class is declared in a .cpp file with Q_OBJECT, so the generated .moc file has to be
// included after it.
PLINTRA_TEST_MAIN(TstClipServerWizard)
#include "tst_clipserverwizard.moc"
