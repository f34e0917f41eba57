// Project files that are damaged, cut short, of another version or not project files at
// all: each gives one clear message, and the program goes on with no project or the one
// it had.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

namespace {

// The verdict a data row asks for. The switch in badFileGivesOneClearMessage turns it into a check
// of the message: word for word for an unreadable file and for the two version cases, by its
// opening words for Damaged, since that text goes on with a detail that varies.
enum class Expect { Unreadable, Damaged, OldFormat, NewerFormat, Relink };

// Makes an edited project pass the checksum test, so that a row reaches the checks that come after
// it. Everything from the last "checksum=" on is cut off, and the SHA-1 of what is left is written
// behind it as hex with a newline. The body must therefore contain "checksum=". It is taken by
// value, so the caller's bytes stay as they were.
QByteArray baWithChecksum(QByteArray body)
{
    const int at = body.lastIndexOf("checksum=");
    body.truncate(at);
    return body + "checksum=" + QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex() + '\n';
}

} // namespace

// addColumn and QFETCH carry the value in a QVariant, which needs the type declared as a metatype.
// The macro has to stand at global scope, hence its place after the anonymous namespace.
Q_DECLARE_METATYPE(Expect)

class TstBadProjectFiles : public QObject {
    Q_OBJECT

private:
    // One window serves all tests, from initTestCase to cleanupTestCase. What a test leaves open
    // in it is still there for the next one, so each test that opens files first sets the project
    // instance to null.
    frmMain* m_pWindow = nullptr;
    QTemporaryDir m_dir;
    QString m_qstrGood;
    QString m_qstrPrevious;
    // The bytes of the good file, read once. The rows are edited copies of it, so a change in what
    // the fixture writes can move or remove the texts they search for.
    QByteArray m_baGood;

    // Returns the full path, or an empty string when the file cannot be opened or is written
    // short; the caller must check for that. The local QFile is closed on return, so the bytes are
    // on disk before the program opens the path.
    QString qstrWrite(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        // Kept hidden: a shown window titled like the program would be found by the
        // end-to-end suite that looks for the real program's window.
        m_pWindow->sltConfigureGUI();
        // The good file carries the built-in clips after the main clip, so a cut can fall
        // after the main clip's section.
        const QString first = testenv::qstrWriteSequence(QDir(m_dir.path()).filePath("media"), "shot_", 3);
        m_qstrGood = testenv::qstrWriteProject(QDir(m_dir.path()).filePath("good.pln"), first, 2018,
            [](CW_Instance project) { vRegisterResourceClips(project); });
        m_qstrPrevious = testenv::qstrWriteProject(QDir(m_dir.path()).filePath("previous.pln"), first);
        QFile file(m_qstrGood);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_baGood = file.readAll();
        // The rows search for "[clip 2]" and cut or edit there, so the further clip sections must
        // really exist: the main clip and four more. If the built-in set changes, this count has
        // to follow.
        QVERIFY(m_baGood.count("[clip ") == 5);
    }

    void cleanupTestCase()
    {
        delete m_pWindow;
        standin::testing::vReset();
    }

    // Qt Test calls this after initTestCase, so m_baGood is already filled. Each row changes one
    // thing in the good file or replaces it altogether.
    void badFileGivesOneClearMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<bool>("previousSurvives");

        const QByteArray good = m_baGood;
        const int secondClip = good.indexOf("[clip 2]");
        const int checksum = good.lastIndexOf("checksum=");
        QByteArray random(4096, '\0');
        // The fixed seed gives the same 4096 bytes on every run, so a failing random row can be
        // repeated.
        QRandomGenerator generator(20181);
        for (char& c : random)
            c = char(generator.bounded(256));
        QByteArray brokenValue = good;
        // The 7 is the length of "colour=". A value v in the second clip's section becomes "1 v",
        // one number too many at the front, while the rest of the section stays whole. The row
        // renews the checksum, so the value itself has to be refused.
        brokenValue.replace(brokenValue.indexOf("colour=", secondClip), 7, "colour=1 ");
        QByteArray unknownSection = good;
        // Inserted directly before the checksum line, so that baWithChecksum, which cuts at that
        // line, includes the new section in the hash.
        unknownSection.insert(checksum, "[future 1]\nthing=1\n");
        QByteArray altered = good;
        // Same length, other digit, and the checksum line is left alone, so it no longer matches
        // the body.
        altered.replace(altered.indexOf("count=3"), 7, "count=9");
        QByteArray old = good;
        // The version rows keep the old checksum although the text before it has changed, and
        // still expect a message about the version. So the version has to be judged before the
        // checksum; the other way round, these files would be reported as damaged.
        old.replace("version 2018", "version 2017");
        QByteArray newer = good;
        newer.replace("version 2018", "version 2999");
        QByteArray badVersion = good;
        badVersion.replace("version 2018", "version x018");

        // A file is read whole and checked before the open project is closed for it, so
        // the open project survives every one of these.
        struct Row {
            const char* name;
            QByteArray bytes;
            Expect expect;
        };
        // The cuts mark where the verdict changes: a file that ends before "product" is not taken
        // for a project at all, while one that ends just before "[clip 1]" is a damaged project.
        // Of the large numbers, 2147483647 still fits an int, so reading it without overflow is
        // not enough and its range must be checked; 4294967295 is beyond int. All but one of those
        // rows renew the checksum, so that the number is what gets refused.
        const Row rows[] = {
            {"empty", QByteArray(), Expect::Unreadable},
            {"cut inside the first line", good.left(9), Expect::Unreadable},
            {"cut after the first line", good.left(good.indexOf('\n') + 1), Expect::Unreadable},
            {"cut inside the header", good.left(good.indexOf("product")), Expect::Unreadable},
            {"cut before the main clip", good.left(good.indexOf("[clip 1]")), Expect::Damaged},
            {"cut inside the main clip", good.left(good.indexOf("folder=")), Expect::Damaged},
            {"cut after the main clip", good.left(secondClip), Expect::Damaged},
            {"cut before the checksum", good.left(checksum), Expect::Damaged},
            {"last byte missing", good.left(good.size() - 1), Expect::Damaged},
            {"random bytes", random, Expect::Unreadable},
            {"a picture", QByteArray("\x89PNG\r\n\x1a\n", 8) + random, Expect::Unreadable},
            {"version not a number", badVersion, Expect::Unreadable},
            {"version 2017", old, Expect::OldFormat},
            {"version from the future", newer, Expect::NewerFormat},
            {"valid header, body altered", altered, Expect::Damaged},
            {"valid header, broken value", baWithChecksum(brokenValue), Expect::Damaged},
            {"valid header, unknown section", baWithChecksum(unknownSection), Expect::Damaged},
            // One number that would hang the program or exhaust its memory.
            {"padding of a hundred million digits",
                baWithChecksum(QByteArray(good).replace("digits=4", "digits=100000000")), Expect::Damaged},
            {"padding of the largest int", baWithChecksum(QByteArray(good).replace("digits=4", "digits=2147483647")),
                Expect::Damaged},
            {"a hundred million digits, checksum not matching",
                QByteArray(good).replace("digits=4", "digits=100000000"), Expect::Damaged},
            {"frame count beyond the int range",
                baWithChecksum(QByteArray(good).replace("count=3", "count=4294967295")), Expect::Damaged},
        };
        // Each case runs twice, and the end of its name is more than a label: the test reads it to
        // decide whether to open a project first. "no project open" does not end in "a project
        // open", so the two cannot be confused.
        for (const Row& row : rows) {
            QTest::addRow("%s, no project open", row.name) << row.bytes << row.expect << true;
            QTest::addRow("%s, a project open", row.name) << row.bytes << row.expect << true;
        }
    }

    void badFileGivesOneClearMessage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Expect, expect);
        QFETCH(bool, previousSurvives);
        // Must match the text of the second addRow in the data function. If one is reworded alone,
        // every row silently runs without a previous project.
        const bool previousOpen = QString::fromLatin1(QTest::currentDataTag()).endsWith("a project open");

        standin::testing::vReset();
        // The row before ended with the good project open, so the instance is cleared to start
        // from none.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        testenv::DialogDriver driver;
        if (previousOpen) {
            m_pWindow->sltFileOpenProject(m_qstrPrevious);
            QVERIFY(bIsValidInstance(ProjectManagerInstance::instance()->getInstance()));
        }
        const QString path = qstrWrite(QStringLiteral("bad.pln"), bytes);
        QVERIFY(!path.isEmpty());
        // Forgets whatever opening the previous project showed, so that the count below covers the
        // bad file alone.
        driver.seen.clear();

        m_pWindow->sltFileOpenProject(path);

        const QStringList messages = driver.qslMessages();
        // Checked before the text, because a second message would be a failure even if the first
        // one is right.
        QCOMPARE(messages.size(), 1);
        const QString message = messages.first();
        switch (expect) {
        case Expect::Unreadable:
            QCOMPARE(message,
                QStringLiteral("The project %1 cannot be opened: the file cannot be read or is not a "
                               "project file.")
                    .arg(path));
            break;
        case Expect::Damaged:
            QVERIFY2(message.startsWith(QStringLiteral("The project file is damaged and cannot be opened: ")),
                qPrintable(message));
            break;
        case Expect::OldFormat:
            QCOMPARE(message, QStringLiteral("Project files from Brindle and Sorrel are not supported"));
            break;
        case Expect::NewerFormat:
            QCOMPARE(message,
                QStringLiteral("The project was written by a newer version of the program and cannot be "
                               "opened."));
            break;
        case Expect::Relink:
            break;
        }

        CW_Instance current = ProjectManagerInstance::instance()->getInstance();
        // A project's name is its absolute file path, so comparing names shows that it is the
        // previous project that is still open, not just some valid one.
        if (previousOpen && previousSurvives) {
            QVERIFY(bIsValidInstance(current));
            QCOMPARE(qstrGetProjectName(current), QFileInfo(m_qstrPrevious).absoluteFilePath());
        } else {
            QVERIFY(!bIsValidInstance(current));
        }
        // The program goes on: a good project still opens.
        driver.seen.clear();
        // Runs after every bad file, with or without a project open, and must show no message at
        // all: a refused file may leave nothing behind that hinders the next opening.
        m_pWindow->sltFileOpenProject(m_qstrGood);
        QVERIFY(bIsValidInstance(ProjectManagerInstance::instance()->getInstance()));
        QVERIFY(driver.qslMessages().isEmpty());
    }

    // A file larger than any project could be is refused before it is read, though it
    // begins as a good project: the opener looks for its media first, and the relink dialog
    // it would go to next takes the whole file. Sparse, it takes no room on the disk.
    void fileLargerThanAnyProjectIsRefusedUnread()
    {
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(m_qstrPrevious);
        QVERIFY(bIsValidInstance(ProjectManagerInstance::instance()->getInstance()));
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("huge.pln"));
        {
            // The block closes the file before the program opens it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_baGood) == m_baGood.size());
            // 64LL << 30 is 68719476736 bytes; without the LL the shift would overflow an int. A
            // file system that refuses the size skips the test instead of failing it.
            if (!file.resize(64LL << 30))
                QSKIP(qPrintable("the file system takes no sparse file of 64 GiB: " + file.errorString()));
        }
        driver.seen.clear();
        m_pWindow->sltFileOpenProject(path);
        // Removed before the comparisons, since a failing QCOMPARE leaves the function at once and
        // the huge file would stay until the folder goes.
        QFile::remove(path);
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("The project %1 cannot be opened: the file cannot be read or is not a "
                                        "project file.")
                             .arg(path)});
        QCOMPARE(qstrGetProjectName(ProjectManagerInstance::instance()->getInstance()),
            QFileInfo(m_qstrPrevious).absoluteFilePath());
    }

    void fileThatIsNoFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing file") << "nothing-here.pln";
        // The folder exists, because initTestCase wrote the good project's sequence into it. It
        // shows that a path that exists but is no file is refused as well.
        QTest::newRow("a folder") << "media";
    }

    void fileThatIsNoFile()
    {
        QFETCH(QString, name);
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        testenv::DialogDriver driver;
        const QString path = QDir(m_dir.path()).filePath(name);
        m_pWindow->sltFileOpenProject(path);
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(driver.qslMessages().first().contains(QStringLiteral("cannot be opened")));
        QVERIFY(!bIsValidInstance(ProjectManagerInstance::instance()->getInstance()));
    }

    void missingMediaOffersTheRelinkDialogAndKeepsThePreviousProject()
    {
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        const QString first = testenv::qstrWriteSequence(QDir(m_dir.path()).filePath("lost"), "lost_", 2);
        const QString path = testenv::qstrWriteProject(QDir(m_dir.path()).filePath("lost.pln"), first);
        // The project is written while its media exist and the folder is removed afterwards, so
        // the file itself is sound and just its media are gone.
        QVERIFY(QDir(QDir(m_dir.path()).filePath("lost")).removeRecursively());
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(m_qstrPrevious);
        driver.seen.clear();
        m_pWindow->sltFileOpenProject(path);
        // Counts every dialog, not only messages: the relink dialog must be the one thing shown.
        // As no media are supplied, the previous project has to stay open.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Relink clip - Media unavailable"));
        QCOMPARE(qstrGetProjectName(ProjectManagerInstance::instance()->getInstance()),
            QFileInfo(m_qstrPrevious).absoluteFilePath());
    }
};

PLINTRA_TEST_MAIN(TstBadProjectFiles)
#include "tst_badprojectfiles.moc"
