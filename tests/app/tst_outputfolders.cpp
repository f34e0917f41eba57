// Output-folder checks, free disk space, and the transfer folders the close-down offers
// to delete.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/OutputFolders.h"
#include "app/ProjectCloseDown.h"
#include "app/ProjectManagerInstance.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

// Each test works in a temporary folder of its own. The project instance and the lists of transfer
// folders are global, so cleanup() clears them after each test, even a failed one.
class TstOutputFolders : public QObject {
    Q_OBJECT

private:
    // Owns the folder on disk, which is deleted along with the object: when init() puts a new one
    // in its place, or at the end of the run.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

private slots:
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        // The function returns a reference to the shared list, so clear() empties the list itself
        // and not a copy.
        qslGetSentClipFolders().clear();
        qslGetReceivedClipFolders().clear();
    }

    // "prepare" says what to put in place first: "dir:" or "file:" followed by a name, or nothing.
    // An empty message stands for a folder that is accepted without a box.
    void validation_data()
    {
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        QTest::newRow("created fresh") << "" << false << "Results" << true << "";
        QTest::newRow("existing") << "dir:Results" << false << "Results" << true << "";
        // Just the last level of the path is created. For "a/b" the missing parent "a" is not
        // made, so the call fails.
        QTest::newRow("parent missing") << "" << false << "a/b" << false << "Could not create the output directory.";
        QTest::newRow("a file in the way")
            << "file:Results" << false << "Results" << false << "Could not open the output directory for reading.";
        // /proc exists and can be read, but takes no new entries even from the superuser, so this
        // row works for whichever user runs the tests.
        QTest::newRow("cannot be written")
            << "" << true << "/proc" << false << "Couldn't write to the output directory.";
    }

    void validation()
    {
        QFETCH(QString, prepare);
        QFETCH(bool, absolute);
        QFETCH(QString, directory);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        // mid(4) drops the four characters of "dir:", leaving "Results"; the file case drops the
        // five of "file:".
        if (prepare.startsWith("dir:"))
            QVERIFY(QDir().mkpath(qstrPath(prepare.mid(4))));
        if (prepare.startsWith("file:")) {
            QFile file(qstrPath(prepare.mid(5)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Has to exist before the call, because a refusal opens a modal box that would otherwise
        // wait for a user.
        testenv::DialogDriver driver;
        QString result;
        QCOMPARE(bValidateOutputDirectory(nullptr, absolute, directory, m_pDir->path().toUtf8(), result), valid);
        const QString expected = absolute ? directory : m_pDir->path() + "/" + directory;
        // The full path is handed back on refusal too. An absolute folder comes back unchanged;
        // any other is put below the project folder.
        QCOMPARE(result, expected);
        if (message.isEmpty()) {
            QVERIFY(driver.seen.isEmpty());
            QVERIFY(QFileInfo(expected).isDir());
            // Writing is tested by creating an entry named WriteTest, which must be gone again
            // afterwards.
            QVERIFY(!QFileInfo::exists(expected + "/WriteTest"));
        } else {
            QCOMPARE(driver.seen.size(), 1);
            QVERIFY2(driver.seen.first().qstrText.startsWith(message), qPrintable(driver.seen.first().qstrText));
            QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Plintra"));
        }
    }

    // A folder is only ever tested and made at a full path: an "absolute" folder that is
    // relative, or a folder below no project folder, is refused, not looked for where the
    // program runs nor made at the root of the file system.
    void relativeFolderIsRefused_data()
    {
        // The last column says whether the folder already exists below the current folder. Those
        // rows matter most, because a check that follows the relative path would find a usable
        // folder there and accept it.
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QByteArray>("projectFolder");
        QTest::addColumn<bool>("presentWhereTheProgramRuns");
        // The process id keeps the name apart from that of another run, as the test also looks for
        // it at the root of the file system.
        const QString name = QStringLiteral("plintra-out-%1").arg(QCoreApplication::applicationPid());
        QTest::newRow("absolute, but relative; not there") << true << name << QByteArray("/tmp") << false;
        QTest::newRow("absolute, but relative; there where the program runs")
            << true << name << QByteArray("/tmp") << true;
        QTest::newRow("below no project folder") << false << name << QByteArray() << false;
        QTest::newRow("below a relative project folder") << false << name << QByteArray("project") << true;
    }

    void relativeFolderIsRefused()
    {
        QFETCH(bool, absolute);
        QFETCH(QString, directory);
        QFETCH(QByteArray, projectFolder);
        QFETCH(bool, presentWhereTheProgramRuns);
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_pDir->path()));
        // Runs on a failed check as well. It leaves the temporary folder and removes what a wrong
        // result would have made at the root, the inner entry first, since rmdir() removes only
        // empty folders.
        auto restore = qScopeGuard([&] {
            QDir::setCurrent(previous);
            QDir::root().rmdir(directory + QStringLiteral("/WriteTest"));
            QDir::root().rmdir(directory);
        });
        // The place a relative path would mean from the current folder: just the name for an
        // absolute or an empty project folder, and "project/" plus the name in the last row.
        const QString here = QString::fromUtf8(projectFolder.isEmpty() || absolute ? QByteArray() : projectFolder + "/")
            + directory;
        if (presentWhereTheProgramRuns)
            QVERIFY(QDir().mkpath(here));

        testenv::DialogDriver driver;
        QString result;
        QVERIFY(!bValidateOutputDirectory(nullptr, absolute, directory, projectFolder, result));
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY2(driver.seen.first().qstrText.startsWith(QStringLiteral("Could not create the output directory.")),
                 qPrintable(driver.seen.first().qstrText));
        // With an empty project folder, joining by a slash would give "/" plus the name, a folder
        // at the root.
        QVERIFY(!QFileInfo::exists(QDir::rootPath() + directory));
        // The refusal must leave the current folder as it was: nothing new is made there, and a
        // folder that was there stays, without a WriteTest in it.
        QCOMPARE(QFileInfo::exists(here), presentWhereTheProgramRuns);
        QVERIFY(!QFileInfo::exists(here + QStringLiteral("/WriteTest")));
    }

    // The project folder ends in a slash here, and the result must still have one slash before
    // "Out", not two.
    void relativeFolderJoinsWithOneSlash()
    {
        testenv::DialogDriver driver;
        QString result;
        QVERIFY(bValidateOutputDirectory(nullptr, false, "Out", (m_pDir->path() + "/").toUtf8(), result));
        QCOMPARE(result, m_pDir->path() + "/Out");
    }

    void permissionsAreReported_data()
    {
        QTest::addColumn<int>("permissions");
        QTest::addColumn<QString>("message");
        // Read and execute rights let the folder be listed and entered, so the check gets as far
        // as the write test. With no rights at all it already stops at reading.
        QTest::newRow("read-only") << int(QFile::ReadOwner | QFile::ExeOwner) << "Couldn't write";
        QTest::newRow("unreadable") << 0 << "Could not open the output directory for reading.";
    }

    // Permissions do not bind the superuser, so a suite run as one checks the folder as
    // an unprivileged user.
    void permissionsAreReported()
    {
        QFETCH(int, permissions);
        QFETCH(QString, message);
        const QString folder = qstrPath("locked");
        QVERIFY(QDir().mkpath(folder));
        testenv::DialogDriver driver;
        QString result;
        // Starts as true, so the check after the run holds only if the call inside the lambda
        // really set it to false.
        bool valid = true;
        QString why;
        const bool ran = testenv::bRunUnprivileged(
            folder,
            [&] {
                QFile::setPermissions(folder, QFile::Permissions(permissions));
                valid = bValidateOutputDirectory(nullptr, true, folder, QByteArray(), result);
                // Gives the owner full rights again, so that the folder does not stay locked when
                // the temporary folder is removed.
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            },
            why);
        // If the switch to an unprivileged user is not possible, the lambda's results mean
        // nothing, so the test is skipped with the reason given.
        if (!ran)
            QSKIP(qPrintable(why));
        QVERIFY(!valid);
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY2(driver.seen.first().qstrText.startsWith(message), qPrintable(driver.seen.first().qstrText));
    }

    void freeSpaceInMegabytes()
    {
        bool ok = false;
        // toLongLong() returns 0 for text that is no number, which would pass as a size. The flag
        // checked next tells a real 0 from "Not Available".
        QVERIFY(qstrGetFreeDiskSpaceMB(m_pDir->path()).toLongLong(&ok) >= 0);
        QVERIFY(ok);
        QCOMPARE(qstrGetFreeDiskSpaceMB(qstrPath("missing")), QStringLiteral("Not Available"));
        QCOMPARE(qstrGetFreeDiskSpaceMB(QString()), QStringLiteral("Not Available"));
    }

    // Files and folders on several levels go, and the named folder with them, but its parent must
    // stay.
    void folderTreeIsRemovedWhole()
    {
        QVERIFY(QDir().mkpath(qstrPath("clip/sub/deeper")));
        QVERIFY(testenv::bWriteImage(qstrPath("clip/sub/a.png"), 4, 4));
        QVERIFY(testenv::bWriteImage(qstrPath("clip/b.png"), 4, 4));
        vRemoveDirectoryTree(QDir(qstrPath("clip")));
        QVERIFY(!QFileInfo::exists(qstrPath("clip")));
        QVERIFY(QFileInfo::exists(m_pDir->path()));
    }

    void closeDownOffersTransferFolders_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("deleted") << true;
        QTest::newRow("kept") << false;
    }

    // Three folders are on the lists but only two questions are expected, because the received
    // folder named in the call is left out.
    void closeDownOffersTransferFolders()
    {
        QFETCH(bool, yes);
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "s_", 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "s");
        standin::testing::vSetProjectFilePath(project, qstrPath("p.pln"));
        ProjectManagerInstance::instance()->setInstance(project);
        for (const char* folder : {"sent/one/inner", "received/keep", "received/other"})
            QVERIFY(QDir().mkpath(qstrPath(folder)));
        // Writes into the shared lists through the returned references, as though the clips had
        // been transferred earlier.
        qslGetSentClipFolders() = QStringList {qstrPath("sent/one")};
        qslGetReceivedClipFolders() = QStringList {qstrPath("received/keep"), qstrPath("received/other")};

        testenv::DialogDriver driver;
        driver.messageButton = yes ? QMessageBox::Yes : QMessageBox::No;
        // The folder to keep is spelled with "./" and a closing slash, while the list holds the
        // plain path. It must still be recognised, so paths have to be compared in a normalised
        // form.
        QVERIFY(vCheckAutoRecoverClipFolder(true, qstrPath("received/./keep/")));
        // With true as the first argument the project is destroyed, and the manager must not hold
        // on to the dead instance.
        QVERIFY(!bIsValidInstance(project));
        QCOMPARE(ProjectManagerInstance::instance()->getInstance(), nullptr);

        const QStringList questions = driver.qslMessages();
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions.at(0),
            QStringLiteral("A clip was temporarily stored in the folder \n%1\nfor transfer to a "
                           "remote system.\n\nWould you like to delete this clip now?")
                .arg(qstrPath("sent/one")));
        QVERIFY(questions.at(1).contains(qstrPath("received/other")));
        // The answer decides for both folders. Yes deletes sent/one together with the folder
        // inside it; No leaves everything on disk.
        QCOMPARE(QFileInfo::exists(qstrPath("sent/one")), !yes);
        QCOMPARE(QFileInfo::exists(qstrPath("received/other")), !yes);
        QVERIFY(QFileInfo::exists(qstrPath("received/keep")));
        QCOMPARE(qslGetSentClipFolders().isEmpty(), yes);
        // A deleted folder also leaves its list, so Yes keeps one received entry, the folder that
        // was left out. No keeps both entries, so they can be offered again.
        QCOMPARE(qslGetReceivedClipFolders().size(), yes ? 1 : 2);
    }

    // If the project refuses its clean-up, the call returns false and changes nothing: the
    // instance stays valid and current. cleanup() lifts the refusal through vReset().
    void refusedCleanUpKeepsTheProject()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "s_", 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "s");
        ProjectManagerInstance::instance()->setInstance(project);
        standin::testing::vSetCleanUpRefused(true);
        testenv::DialogDriver driver;
        QVERIFY(!vCheckAutoRecoverClipFolder(true, QString()));
        QVERIFY(bIsValidInstance(project));
        QCOMPARE(ProjectManagerInstance::instance()->getInstance(), project);
    }

    // With false as the first argument and nothing to ask about, the call returns true without a
    // box and the project lives on.
    void unchangedProjectIsNotAskedWithoutDestroy()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "s_", 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "s");
        ProjectManagerInstance::instance()->setInstance(project);
        testenv::DialogDriver driver;
        QVERIFY(vCheckAutoRecoverClipFolder(false, QString()));
        QVERIFY(driver.seen.isEmpty());
        QVERIFY(bIsValidInstance(project));
    }
};

PLINTRA_TEST_MAIN(TstOutputFolders)
#include "tst_outputfolders.moc"
