/*
 * Drives one main window through opening, relinking, closing and quitting, and checks the current
 * project instance, the stored settings and the dialogs that came up. A test sets up its files and
 * settings, puts a DialogDriver in place, calls a slot or triggers a menu action, and then
 * compares what the driver saw with the state left behind. The window is shared by the whole run,
 * while the temporary folder, the current instance and the recorded clean-up calls start afresh
 * before each test function and data row. Qt Test runs the slots in the order they are declared,
 * which the last test relies on.
 */
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/RelinkClipDialog.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "tolvane.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

namespace {
// Asks the manager again on every call, so a handle kept from before a close or a second open can
// be compared with the one that is current now.
CW_Instance pCurrent()
{
    return ProjectManagerInstance::instance()->getInstance();
}
} // namespace

class TstProjectOpener : public QObject {
    Q_OBJECT

private:
    // Owned here: made in initTestCase and deleted in cleanupTestCase, so the tests may close it
    // but must not delete it.
    frmMain* m_pWindow = nullptr;
    // Empty until init has run. Replacing the pointer destroys the previous QTemporaryDir, which
    // also removes that test's files from disk.
    std::unique_ptr<QTemporaryDir> m_pDir;

    // Only joins the path and creates nothing; tests also use it for file names such as
    // "shot.autosave.pln".
    QString qstrFolder(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }
    // Puts the images in a folder and the project file beside that folder, not inside it: "gone"
    // gives gone/ and gone.pln. Tests can therefore delete or rename the media while the project
    // file stays where it was. The callback gets the instance so that a test can change what is
    // written.
    QString qstrProject(
        const QString& name, unsigned int version = 2018, const std::function<void(CW_Instance)>& set = {})
    {
        // The count of 3 is what tests later expect to read back as the clip's iLastFileNumber.
        const QString first = testenv::qstrWriteSequence(qstrFolder(name), QStringLiteral("shot_"), 3);
        return testenv::qstrWriteProject(qstrFolder(name + QStringLiteral(".pln")), first, version, set);
    }

private slots:
    void initTestCase()
    {
        // Stored before the window is constructed, so that code reading it during construction or
        // configuration already finds false.
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        // Kept hidden: a shown window titled like the program would be found by the
        // end-to-end suite that looks for the real program's window.
        m_pWindow->sltConfigureGUI();
    }

    // Runs before each data row as well as before each plain test. A test may end with a project
    // still open, so the current instance is cleared to let the next one begin without any, and
    // the reset keeps earlier clean-up calls out of the exact counts that are compared later.
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
    }

    void cleanupTestCase()
    {
        delete m_pWindow;
        standin::testing::vReset();
    }

    void currentFormatOpensWithBuiltInClips()
    {
        const QString path = qstrProject(QStringLiteral("a"));
        // The driver has to exist before the slot is called: a modal dialog runs its own event
        // loop, and with nothing to answer it the call would not return.
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.qslMessages().join('|')));
        CW_Instance project = pCurrent();
        QVERIFY(bIsValidInstance(project));
        QCOMPARE(qstrGetProjectName(project), QFileInfo(path).absoluteFilePath());
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiWidth, 64u);
        QCOMPARE(pcstctGetClipInfo(project, 1)->iLastFileNumber, 3);
        // Clip 1 is the project's own footage, so an id above 1 rules out both 0 and a mix-up with
        // that clip. The built-in clips share one fixed folder string instead of a path on disk.
        for (const char* name : {"Logo", "Grid8x8", "Grid16x16", "Grid32x32"}) {
            const CW_CLIP_ID id = eGetClipID(project, QString::fromLatin1(name));
            QVERIFY2(id > 1, name);
            QCOMPARE(pcstctGetClipInfo(project, id)->qstrFolder, QStringLiteral("CWK-Resource:Unique?"));
            QVERIFY(pcstctGetBaseClipInfo(project, id)->uiWidth > 0);
        }
        // Adding the built-in clips during the open must not count as an edit, or closing an
        // untouched project would ask about saving.
        QVERIFY(!bProjectHasChanged(project));
        // Despite its name, the setting holds the full path of the project file.
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastOpenProjectFolder")).toString(), path);
        // The opener's event takes the window out of the no-project state.
        QTRY_COMPARE_WITH_TIMEOUT(m_pWindow->iGetWidgetsState(), 2, 2000);
    }

    void cancelledOpenDialogChangesNothing()
    {
        // A marker value that differs from anything the dialog could store; finding it intact at
        // the end shows that cancelling wrote nothing.
        pGetUserSettings()->setValue(QStringLiteral("LastOpenProjectFolder"), QStringLiteral("/earlier/a.pln"));
        testenv::DialogDriver driver;
        // Through the File menu's action, as a user would.
        m_pWindow->actFileOpenProject->trigger();
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Choose a project file"));
        QVERIFY(!bIsValidInstance(pCurrent()));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastOpenProjectFolder")).toString(),
            QStringLiteral("/earlier/a.pln"));
    }

    // The helper writes version 2018 by default and that opens, so 2017 tests the nearest version
    // below it and 1999 one far away.
    void olderFormatsAreRefused_data()
    {
        QTest::addColumn<unsigned int>("version");
        // The u suffix matters: Qt Test requires a value to have exactly its column's type, and a
        // plain 2017 would be an int.
        QTest::newRow("2017") << 2017u;
        QTest::newRow("much older") << 1999u;
    }

    void olderFormatsAreRefused()
    {
        QFETCH(unsigned int, version);
        const QString path = qstrProject(QStringLiteral("old"), version);
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        // Comparing the whole list also shows that no second message followed the refusal.
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Project files from Brindle and Sorrel are not supported")});
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Plintra"));
        QVERIFY(!bIsValidInstance(pCurrent()));
    }

    void missingMediaLeadToTheRelinkDialog()
    {
        const QString path = qstrProject(QStringLiteral("gone"));
        // The project was written while its images existed; only they go now, and the project file
        // beside the folder remains readable.
        QVERIFY(QDir(qstrFolder(QStringLiteral("gone"))).removeRecursively());
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, QStringLiteral("RelinkClipDialog"));
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Relink clip - Media unavailable"));
        // The relink dialog was closed without a new folder, so the open is given up and no
        // half-loaded project stays current.
        QVERIFY(!bIsValidInstance(pCurrent()));
    }

    void relinkingFromDiskReopensTheProject()
    {
        const QString path = qstrProject(QStringLiteral("moved"));
        const QString newFolder = qstrFolder(QStringLiteral("found"));
        QVERIFY(QDir().rename(qstrFolder(QStringLiteral("moved")), newFolder));
        testenv::DialogDriver driver;
        // Handles the relink dialog alone. Returning false leaves any other dialog to the driver's
        // usual answer, while true reports that this one has been dealt with.
        driver.handler = [&](QWidget* dialog) {
            auto* relink = qobject_cast<RelinkClipDialog*>(dialog);
            if (!relink)
                return false;
            relink->folderTextBox->setText(newFolder);
            relink->buttonBox->button(QDialogButtonBox::Ok)->click();
            return true;
        };
        m_pWindow->sltFileOpenProject(path);
        // The relink dialog is not among these messages, so the list is empty unless a message box
        // came up as well.
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('|')));
        CW_Instance project = pCurrent();
        QVERIFY(bIsValidInstance(project));
        // Compared as QDir objects, so that a trailing separator in the clip's folder makes no
        // difference.
        QCOMPARE(QDir(pcstctGetClipInfo(project, 1)->qstrFolder), QDir(newFolder));
        QCOMPARE(pcstctGetClipInfo(project, 1)->iLastFileNumber, 3);
        // Relinking changes where the clip points, not where the project lives: the path is still
        // that of the file that was opened.
        QCOMPARE(pGetProjectManager(project)->qstrGetProjectFilePath(), path);
        QVERIFY(pGetProjectManager(project)->bGetPathConfirmed());
        // The built-in clips have to be there after a relink too, not just after a plain open.
        QVERIFY(eGetClipID(project, QStringLiteral("Logo")) != 0);
    }

    void cancelledRelinkGivesNoProjectTheNewPath()
    {
        const QString first = qstrProject(QStringLiteral("first"));
        const QString second = qstrProject(QStringLiteral("second"));
        // Only the second project loses its media, so the first opens normally and the second
        // stops at the relink dialog.
        QVERIFY(QDir(qstrFolder(QStringLiteral("second"))).removeRecursively());
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(first);
        CW_Instance project = pCurrent();
        QVERIFY(bIsValidInstance(project));
        m_pWindow->sltFileOpenProject(second);
        QCOMPARE(pCurrent(), project);
        // The abandoned open must not leave the second path on the project that stayed open, since
        // saving would then go to the wrong file.
        QCOMPARE(pGetProjectManager(project)->qstrGetProjectFilePath(), QFileInfo(first).absoluteFilePath());
        QVERIFY(!pGetProjectManager(project)->bGetPathConfirmed());
    }

    void unusableOutputFolderIsReportedAndOffered_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("message");
        // On Linux /proc exists but takes no new files, even from root. In the other row the
        // parent is missing, and the expected message means that creating the folder does not
        // create its parents too.
        QTest::newRow("not writable") << "/proc"
                                      << "Couldn't write to the output directory.";
        QTest::newRow("parent missing") << "/nonexistent-parent/Results"
                                        << "Could not create the output directory.";
    }

    void unusableOutputFolderIsReportedAndOffered()
    {
        QFETCH(QString, folder);
        QFETCH(QString, message);
        // The bad folder is stored in the project file as an absolute path, so the problem arrives
        // with the project and not from the user's settings.
        const QString path = qstrProject(
            QStringLiteral("out"), 2018, [&](CW_Instance project) { vSetOutputDirectory(project, true, folder); });
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        // The order counts: the message explains the problem first, then the dialog offers to
        // choose another folder. Only the start of the message is compared, as more text may
        // follow it.
        QCOMPARE(driver.seen.size(), 2);
        QVERIFY2(driver.seen.at(0).qstrText.startsWith(message), qPrintable(driver.seen.at(0).qstrText));
        QCOMPARE(driver.seen.at(1).qstrClass, QStringLiteral("frmChangeDefaultOutputDirectory"));
        // The open itself is done.
        QVERIFY(bIsValidInstance(pCurrent()));
    }

    void closingAsksAndCancelKeepsTheProject()
    {
        const QString path = qstrProject(QStringLiteral("close"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        CW_Instance project = pCurrent();
        QVERIFY(bIsValidInstance(project));
        // Written by hand to stand for a running project's recovery entry; a completed close has
        // to remove it.
        pGetUserSettings()->setValue(QStringLiteral("AutoRecoverFile"), path);
        // An unchanged one-clip project closes without asking; a changed one asks.
        vSetProjectHasChanged(project, true);

        // Decides how the driver answers the close dialog from here on; it is switched to Discard
        // below for the second half.
        driver.closeButton = QDialogButtonBox::Cancel;
        QVERIFY(!m_pWindow->sltFileCloseProject());
        QCOMPARE(driver.seen.last().qstrClass, QStringLiteral("frmCloseProject"));
        // The title and the question use the file's base name, so close.pln appears as "close",
        // without folder or extension.
        QCOMPARE(driver.seen.last().qstrTitle, QStringLiteral("close"));
        QCOMPARE(driver.seen.last().qstrText,
                 QStringLiteral("Do you want to save the changes you made in the project \"close\"?"));
        QCOMPARE(pCurrent(), project);
        QVERIFY(bIsValidInstance(project));
        // A cancelled close must stop before the engine is asked to clean anything up.
        QVERIFY(standin::testing::vecGetCleanUpCalls().empty());

        driver.closeButton = QDialogButtonBox::Discard;
        m_pWindow->actFileCloseProject->trigger();
        // Checks the old handle itself: the project has to be gone, not merely no longer current.
        QVERIFY(!bIsValidInstance(project));
        QCOMPARE(pCurrent(), nullptr);
        QCOMPARE(m_pWindow->iGetWidgetsState(), 1);
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("AutoRecoverFile")));
        QCOMPARE(standin::testing::vecGetCleanUpCalls().size(), size_t(1));
        // A value of 0 here goes with Discard: the clean-up ran without saving.
        QCOMPARE(standin::testing::vecGetCleanUpCalls().front().iSave, 0);
    }

    void openingOverAProjectClosesItFirst()
    {
        const QString first = qstrProject(QStringLiteral("one"));
        const QString second = qstrProject(QStringLiteral("two"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(first);
        CW_Instance project = pCurrent();

        // The first project has not been marked as changed, yet Cancel still has to keep it and
        // give up opening the second.
        driver.closeButton = QDialogButtonBox::Cancel;
        m_pWindow->sltFileOpenProject(second);
        QCOMPARE(pCurrent(), project);
        QVERIFY(bIsValidInstance(project));

        // The same driver now answers Discard. One clean-up call after both attempts shows that
        // the cancelled one made none.
        driver.closeButton = QDialogButtonBox::Discard;
        m_pWindow->sltFileOpenProject(second);
        // The engine may hand out the closed project's handle again, so names tell them apart.
        QCOMPARE(standin::testing::vecGetCleanUpCalls().size(), size_t(1));
        QVERIFY(bIsValidInstance(pCurrent()));
        QCOMPARE(qstrGetProjectName(pCurrent()), QFileInfo(second).absoluteFilePath());
    }

    void saveInTheCloseDialogWritesTheProject()
    {
        const QString path = qstrProject(QStringLiteral("saved"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        CW_Instance project = pCurrent();
        // This edit exists only in memory. It can be read back after the second open only if Save
        // in the dialog really wrote it to the file.
        vSetOutputDirectory(project, false, QStringLiteral("Renders"));
        driver.closeButton = QDialogButtonBox::Save;
        QVERIFY(m_pWindow->sltFileCloseProject());
        QVERIFY(!bIsValidInstance(pCurrent()));

        m_pWindow->sltFileOpenProject(path);
        QCOMPARE(qstrGetOutputDirectory(pCurrent()), QStringLiteral("Renders"));
    }

    void closeChoicesAreUsedOnce()
    {
        const QString path = qstrProject(QStringLiteral("once"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        CW_Instance project = pCurrent();
        // Copies are taken, so that the second clip can be described by altering them without
        // touching the engine's own records for clip 1.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        // Clearing this flag is what makes the added clip a render rather than footage.
        rendered.bSourceClip = false;
        const CW_CLIP_ID renderedId = eRegisterBaseClip(project, QStringLiteral("render"), base, rendered);
        vSetProjectHasChanged(project, true);

        // A question without closing: the dialog records its choice, nothing is closed.
        QVERIFY(vCheckAutoRecoverClipFolder(false, QString()));
        // Shows that the dialog did come up, so there is a recorded choice that the next close
        // could wrongly pick up.
        QCOMPARE(driver.seen.last().qstrClass, QStringLiteral("frmCloseProject"));
        QVERIFY(bIsValidInstance(project));

        // A close without a dialog of its own (as the relink's checkpoint does) must not
        // reuse that choice: nothing is saved or deleted.
        QVERIFY(bDestroyProject(true));
        const auto calls = standin::testing::vecGetCleanUpCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls.front().iSave, 0);
        // Retaining with an empty list means that the added render is not handed over for
        // deletion.
        QVERIFY(calls.front().bRetain);
        QVERIFY(calls.front().vecClips.empty());
        Q_UNUSED(renderedId);
    }

    void discardingHandsCachedRendersToTheEngine_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("retained");
        // The changed flag decides how the retain box starts out: unticked for an unchanged
        // project, ticked for a changed one. The test leaves the box alone and checks what reaches
        // the engine.
        QTest::newRow("unchanged: retain unticked") << false << false;
        QTest::newRow("changed: retain ticked") << true << true;
    }

    // Registers a render and a disposable scratch clip beside the footage. With retain unticked,
    // the list handed over holds both; with it ticked, the scratch clip alone. Clip 1, the
    // footage, must not be in it either way.
    void discardingHandsCachedRendersToTheEngine()
    {
        QFETCH(bool, changed);
        QFETCH(bool, retained);
        const QString path = qstrProject(QStringLiteral("renders"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        CW_Instance project = pCurrent();
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.bSourceClip = false;
        const CW_CLIP_ID renderedId = eRegisterBaseClip(project, QStringLiteral("render"), base, rendered);
        // Copied after bSourceClip was cleared, so the scratch clip differs from the render in the
        // disposable flag alone.
        CW_ClipInfo scratch = rendered;
        scratch.bDisposable = true;
        const CW_CLIP_ID scratchId = eRegisterBaseClip(project, QStringLiteral("scratch"), base, scratch);
        // Set last, so that registering the clips cannot alter the state the row asks for.
        vSetProjectHasChanged(project, changed);

        QVERIFY(m_pWindow->sltFileCloseProject());
        const auto calls = standin::testing::vecGetCleanUpCalls();
        QCOMPARE(calls.size(), size_t(1));
        const auto& clips = calls.front().vecClips;
        QCOMPARE(calls.front().bRetain, retained);
        // Comparing with exactly 1 also catches a clip that is listed twice.
        QVERIFY(std::count(clips.begin(), clips.end(), scratchId) == 1);
        QCOMPARE(std::count(clips.begin(), clips.end(), renderedId) == 1, !retained);
        QVERIFY(std::count(clips.begin(), clips.end(), 1u) == 0);
    }

    // An auto-save cut short by a crash of an earlier version left only its backup: that
    // backup, newer than the project file, is offered in its place, and taken on Yes.
    void backupStandsInForAMissingAutoSave()
    {
        const QString path = qstrProject(QStringLiteral("shot"));
        const QString backup = qstrFolder(QStringLiteral("shot.autosave-backup.pln"));
        // The backup refers to the same images as the project, so opening it needs no relink.
        const QString first = QDir(qstrFolder(QStringLiteral("shot"))).filePath(QStringLiteral("shot_0001.png"));
        // The clip name is the mark that tells the two files apart: the project itself was written
        // without it.
        testenv::qstrWriteProject(backup, first, 2018,
            [](CW_Instance project) { vSetClipName(project, 1, QStringLiteral("RecoveredFromTheBackup")); });
        // Makes sure of the starting point: with an auto-save present, the backup would not be the
        // file under test.
        QVERIFY(!QFileInfo::exists(qstrFolder(QStringLiteral("shot.autosave.pln"))));
        {
            // Both files were written moments apart, so the project's time is moved 60 seconds
            // before the backup's to make the order certain. setFileTime needs an open file, and
            // the block closes it before the window reads it.
            QFile project(path);
            QVERIFY(project.open(QIODevice::ReadWrite));
            QVERIFY(
                project.setFileTime(QFileInfo(backup).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
        }
        testenv::DialogDriver driver;
        driver.handler = [](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box)
                return false;
            // The offer is taken; the save under a new name that follows is declined.
            const bool offer = box->text().contains(QStringLiteral("autosaved copy that is newer"));
            box->button(offer ? QMessageBox::Yes : QMessageBox::No)->click();
            return true;
        };
        m_pWindow->sltFileOpenProject(path);
        QVERIFY(bIsValidInstance(pCurrent()));
        // Polled, since the name may settle only after the open returns. It must end as the
        // project's own path, not the backup's, although the content came from the backup.
        QTRY_COMPARE_WITH_TIMEOUT(qstrGetProjectName(pCurrent()), QFileInfo(path).absoluteFilePath(), 5000);
        const QStringList offers = driver.qslMessages().filter(QStringLiteral("autosaved copy that is newer"));
        QCOMPARE(offers.size(), 1);
        QVERIFY2(offers.first().contains(backup), qPrintable(offers.first()));
        QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("RecoveredFromTheBackup"));
    }

    // A project file larger than any project, beside a newer auto-save: the opener compares
    // the two only when the file can be a project, so it reads neither before it offers the
    // auto-save, and the engine refuses the file unread.
    void projectLargerThanAnyIsNotReadBesideItsAutoSave()
    {
        const QString path = qstrProject(QStringLiteral("big"));
        const QString autoSave = qstrFolder(QStringLiteral("big.autosave.pln"));
        // Copied before the project is enlarged, so the auto-save remains a normal, readable
        // project.
        QVERIFY(QFile::copy(path, autoSave));
        {
            QFile project(path);
            QVERIFY(project.open(QIODevice::ReadWrite));
            // 8LL << 30 is 8,589,934,592 bytes; the LL keeps the shift in 64 bits. A sparse file
            // of that length takes up almost no disk space.
            if (!project.resize(8LL << 30))
                QSKIP(qPrintable("the file system takes no sparse file of 8 GiB: " + project.errorString()));
            // Done after the resize, which itself renews the modification time and would make the
            // project the newer of the two.
            QVERIFY(project.setFileTime(
                QFileInfo(autoSave).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
        }
        // Taken right before the open, so the difference covers the open and not the writing of
        // the files. A negative count means it cannot be measured.
        const qint64 before = testenv::iBytesReadSoFar();
        if (before < 0)
            QSKIP("the process's count of bytes read is not available");
        testenv::DialogDriver driver;
        // Declines the auto-save, so that the opener goes on to the oversized file and the second
        // message can appear.
        driver.messageButton = QMessageBox::No;
        m_pWindow->sltFileOpenProject(path);
        const qint64 read = testenv::iBytesReadSoFar() - before;
        // Removed before the checks, because a failing check leaves the function at once.
        QFile::remove(path);
        QCOMPARE(driver.qslMessages().size(), 2);
        QVERIFY(driver.qslMessages().at(0).contains(QStringLiteral("autosaved copy that is newer")));
        QCOMPARE(driver.qslMessages().at(1),
            QStringLiteral("The project %1 cannot be opened: the file cannot be read or is not a project file.")
                .arg(path));
        QVERIFY(!bIsValidInstance(pCurrent()));
        // 16 << 20 is 16,777,216 bytes: room for unrelated reads, yet about a five-hundredth of
        // the file, so reading it through would be noticed.
        QVERIFY2(read < (16 << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    }

    // Last: it closes the window.
    void quittingAsksAndCancelKeepsTheWindow()
    {
        const QString path = qstrProject(QStringLiteral("quit"));
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(path);
        QVERIFY(bIsValidInstance(pCurrent()));
        vSetProjectHasChanged(pCurrent(), true);
        driver.closeButton = QDialogButtonBox::Cancel;
        // QWidget::close returns false when the close event is refused, which is how Cancel in the
        // project dialog keeps the window open.
        QVERIFY(!m_pWindow->close());
        QVERIFY(bIsValidInstance(pCurrent()));
        driver.closeButton = QDialogButtonBox::Discard;
        QVERIFY(m_pWindow->close());
        QVERIFY(!bIsValidInstance(pCurrent()));
    }
};

// The class is declared in a source file, so the generated .moc has to be included after it for
// its slots to be found.
PLINTRA_TEST_MAIN(TstProjectOpener)
#include "tst_projectopener.moc"
