// The whole start-up and shutdown of the program, run once per case in a child process of
// this suite: what it opens, whether it checks for updates or asks for the welcome dialog,
// the style it installs, the translations it finds, and the order of the work at quit.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKStyle.h"
#include "app/ProgramState.h"
#include "app/Settings.h"
#include "app/Startup.h"
#include "mainwindow/frmMain.h"
#include "preferences/WebServicesTesting.h"
#include "standin/testing/testing.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace {

// Each base name serves twice: as the stem of a translation file and as the source text of the one
// message in it. The order matters, because the child records its lookups in this order and the
// test compares whole lists.
const char* const kpszTranslationBases[] = {"tolv_es", "gui_es", "velmor_es", "brandor_es"};
const char* const kpszContext = "StartupWiring";

// ---- The child: one run of the program, observed from inside.

struct ChildRecord {
    QStringList lstEvents;
    int iUpdateConnections = 0;
    QStringList lstModals;
    QString qstrStyle;
    bool bCwkStyle = false;
    bool bStylePointerSet = false;
    // Stays at -1.0 when the installed style is not a CWKStyle, since vRecordLook() then has no
    // brightness to read.
    double dBrightness = -1.0;
    QStringList lstTranslations;
    int iResourceReleases = 0;
    bool bDockStateStoredBeforeResources = false;
};
// Filled by StartupObserver while the program runs and saved by iRunChild() afterwards. It is
// global because the observer is a child object of the application and is deleted with it, while
// the record must outlast both. A child process runs one case, so nothing ever resets it.
ChildRecord g_record;

class StartupObserver : public QObject {
public:
    StartupObserver() : QObject(QCoreApplication::instance())
    {
        // A filter on the application object sees events for objects throughout the main thread,
        // which is why eventFilter() has to pick out the main window itself.
        QCoreApplication::instance()->installEventFilter(this);
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the queue is
            // emptied here. A socket is closed without an answer: the test needs the number of
            // checks, not their outcome.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++g_record.iUpdateConnections;
                socket->close();
                socket->deleteLater();
            }
        });
        // listen() was given no port, so the system picked a free one. The port is therefore known
        // only after listen(), and the program must learn it before it could start a check.
        webservicetesting::vSetUpdateHost(QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()));
        connect(&m_timer, &QTimer::timeout, this, [this] { vPoll(); });
        // A timer also fires inside the nested event loop of a modal dialog, which lets vPoll()
        // answer a dialog that would otherwise hold up the child until the parent's time limit.
        m_timer.start(50);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const int type = int(event->type());
        // Returning true keeps the window from ever handling these three events, so their numbers
        // are recorded without any of their effects. The cast is needed because other objects'
        // events pass through here too.
        if (type >= 5002 && type <= 5004 && qobject_cast<frmMain*>(watched)) {
            // First-run advice, welcome and update offer would each open a window.
            g_record.lstEvents << QString::number(type);
            return true;
        }
        return false;
    }

private:
    // One poll does one thing: it answers an open modal window, or waits for the main loop and a
    // visible main window, or records the look, or, after a quiet period, closes the window. The
    // modal check comes first so that dialogs raised during closing are answered as well.
    void vPoll()
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // A modal window means that start-up is still busy, so the quiet period begins again
            // from zero once the window is gone.
            m_settled.invalidate();
            QString text;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                // No is tried before Ok so that an offer, such as opening the last project, is
                // declined and the run stays on the path under test. A box with neither button is
                // rejected.
                QAbstractButton* button = box->button(QMessageBox::No);
                if (!button)
                    button = box->button(QMessageBox::Ok);
                if (button)
                    button->click();
                else
                    box->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            }
            // The text part is filled for message boxes only; another dialog leaves it empty, as
            // in "NewProjectDialog|title|". The test therefore compares the beginning of an entry.
            g_record.lstModals << QStringLiteral("%1|%2|%3").arg(
                QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), text);
            return;
        }
        // Start-up is over once only the main event loop runs.
        if (QThread::currentThread()->loopLevel() != 1 || !g_pMainWindow || !g_pMainWindow->isVisible())
            return;
        // The first quiet poll starts the clock and records the style and translations; later
        // polls only compare the elapsed time. With a connection seen, the window closes after 1
        // second, otherwise after 4.
        if (!m_settled.isValid()) {
            m_settled.start();
            vRecordLook();
            return;
        }
        // An update check connects at once; without one, give it time to show that it does not.
        if (m_settled.elapsed() < (g_record.iUpdateConnections > 0 ? 1000 : 4000) || m_bClosing)
            return;
        // The timer keeps firing while the window closes, so this flag prevents a second round of
        // clearing keys and calling close().
        m_bClosing = true;
        // Dock state stored earlier in the run would hide the order of the work at quit. With
        // those keys removed, one found later must have been written after this point.
        for (const QString& key : pGetUserSettings()->allKeys()) {
            if (key.startsWith(QLatin1String("DockState")))
                pGetUserSettings()->remove(key);
        }
        standin::testing::vOnResourcesDestroyed([] {
            // Released once, and before anything of the window is stored.
            g_record.iResourceReleases += 1;
            for (const QString& key : pGetUserSettings()->allKeys())
                g_record.bDockStateStoredBeforeResources |= key.startsWith(QLatin1String("DockState"));
        });
        g_pMainWindow->close();
    }

    void vRecordLook()
    {
        QStyle* style = QApplication::style();
        g_record.qstrStyle = QString::fromLatin1(style->metaObject()->className());
        g_record.bCwkStyle = qobject_cast<CWKStyle*>(style) != nullptr;
        g_record.bStylePointerSet = g_pStyle != nullptr;
        // The static_cast is valid only because the qobject_cast above has already proved the
        // type.
        if (g_record.bCwkStyle)
            g_record.dBrightness = double(static_cast<CWKStyle*>(style)->brightness());
        // translate() returns the source text when no installed translator knows it, so a file
        // that was not loaded shows up as "tolv_es" instead of "joined tolv_es".
        for (const char* base : kpszTranslationBases)
            g_record.lstTranslations << QCoreApplication::translate(kpszContext, base);
    }

    QTcpServer m_server;
    QTimer m_timer;
    QElapsedTimer m_settled;
    bool m_bClosing = false;
};

void vObserveStartup()
{
    // Qt runs this routine while the application object is being constructed, when instance() is
    // already set. The observer can so take the application as its parent, which owns and deletes
    // it, and is in place before the main window exists.
    new StartupObserver;
}

// argv: self --startup-child <settings folder> <result file> <program arguments...>
int iRunChild(int argc, char** argv)
{
    // main() has checked that argc is at least 4, so both paths are present. Arguments from index
    // 4 on belong to the program.
    const QString settingsFolder = QString::fromLocal8Bit(argv[2]);
    const QString resultFile = QString::fromLocal8Bit(argv[3]);
    QStandardPaths::setTestModeEnabled(true);
    // These paths affect only QSettings objects made later, so they are set before the program
    // starts. The user folder is the run folder that the parent has filled; the separate system
    // folder keeps the machine's own settings from showing through as fallback values.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder);
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settingsFolder + QStringLiteral("/system"));

    // The product identity comes from the executable's name.
    QByteArray program = QFile::encodeName(settingsFolder + QStringLiteral("/bin/plintra"));
    // The first entry points into the buffer of program, which must therefore stay alive and
    // unchanged until iRunApplication() returns.
    std::vector<char*> arguments {program.data()};
    for (int i = 4; i < argc; ++i)
        arguments.push_back(argv[i]);
    // Taken before the closing null pointer is added, since argc does not count it. With
    // "-platform xcb" as the only arguments, count is 3 and the vector ends up with 4 entries.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    // Must be registered before iRunApplication() creates the application object, or the observer
    // would miss the early part of start-up.
    qAddPreRoutine(&vObserveStartup);
    const int result = iRunApplication(count, arguments.data());

    // Written after the program has returned, so the record includes what happened at quit. The
    // program's own result is stored as "exit", while the process status, 0 or 3, tells whether
    // this file could be saved.
    QSettings out(resultFile, QSettings::IniFormat);
    out.setValue(QStringLiteral("exit"), result);
    out.setValue(QStringLiteral("events"), g_record.lstEvents.join(QLatin1Char(' ')));
    out.setValue(QStringLiteral("updateConnections"), g_record.iUpdateConnections);
    out.setValue(QStringLiteral("modals"), g_record.lstModals);
    out.setValue(QStringLiteral("style"), g_record.qstrStyle);
    out.setValue(QStringLiteral("cwkStyle"), g_record.bCwkStyle);
    out.setValue(QStringLiteral("stylePointer"), g_record.bStylePointerSet);
    out.setValue(QStringLiteral("brightness"), g_record.dBrightness);
    out.setValue(QStringLiteral("translations"), g_record.lstTranslations);
    out.setValue(QStringLiteral("resourceReleases"), g_record.iResourceReleases);
    out.setValue(QStringLiteral("dockStateStoredBeforeResources"), g_record.bDockStateStoredBeforeResources);
    out.sync();
    return out.status() == QSettings::NoError ? 0 : 3;
}

// ---- The suite.

QString qstrTsFile(const QString& base, const QString& translation)
{
    // The three values are filled in by a single arg() call, so a percent sign inside one of them
    // is not taken for another placeholder.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                          "<TS version=\"2.1\" language=\"en_GB\"><context><name>%1</name>"
                          "<message><source>%2</source><translation>%3</translation></message>"
                          "</context></TS>\n")
        .arg(QLatin1String(kpszContext), base, translation);
}

bool bWriteTranslation(const QString& folder, const QString& fileStem, const QString& base, const QString& translation)
{
    const QString ts = folder + QLatin1Char('/') + fileStem + QStringLiteral(".ts");
    QFile file(ts);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(qstrTsFile(base, translation).toUtf8());
    // The file is closed first so that its buffered text is on disk when lrelease reads it.
    file.close();
    QProcess lrelease;
    lrelease.start(QStringLiteral(PLINTRA_LRELEASE),
        {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), folder + QLatin1Char('/') + fileStem + QStringLiteral(".qm")});
    // Succeeds only if lrelease ended in time with code 0 and the source file could be removed,
    // which leaves just the compiled .qm file in the folder.
    return lrelease.waitForFinished(60000) && lrelease.exitCode() == 0 && QFile::remove(ts);
}

} // namespace

// initTestCase() builds one install folder and one set of clip files that the rows share. A row
// then writes its own settings, starts this same executable as a child, and checks the child's
// result file and the settings it left behind.
class TestStartupWiring : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_qstrInstall;
    QString m_qstrClip;
    QString m_qstrNotes;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrInstall = m_dir.filePath(QStringLiteral("install"));
        const QString lang = m_qstrInstall + QStringLiteral("/bin/lang");
        QVERIFY(QDir().mkpath(lang));
        for (const char* base : kpszTranslationBases) {
            const QString name = QLatin1String(base);
            // The locale follows the base name directly; a file named with a separator
            // between them is another file, and is not what start-up asks for.
            QVERIFY(bWriteTranslation(lang, name + QStringLiteral("en_GB"), name, QStringLiteral("joined ") + name));
            // For "tolv_es" this gives tolv_esen_GB.qm with "joined tolv_es" and tolv_es_en_GB.qm
            // with "separated tolv_es", so the text found by the child tells which of the two was
            // loaded.
            QVERIFY(bWriteTranslation(lang, name + QStringLiteral("_en_GB"), name, QStringLiteral("separated ") + name));
        }
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("plates"))));
        m_qstrClip = testenv::qstrWriteSequence(m_dir.filePath(QStringLiteral("plates")), QStringLiteral("plate_"), 2);
        QVERIFY(!m_qstrClip.isEmpty());
        m_qstrNotes = m_dir.filePath(QStringLiteral("plates/notes.txt"));
        // This file exists but holds no image, whereas the path behind {missing} is never created.
        // The two cases lead to different messages.
        QFile notes(m_qstrNotes);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not an image\n");
    }

    void startUpAndShutdown_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<bool>("pendingUpdate");
        // "" none, "present" an auto-save file that exists, "gone" one that does not.
        QTest::addColumn<QString>("autoRecover");
        // Below 0: none stored.
        QTest::addColumn<double>("storedBrightness");
        // In these rows a check is expected only when automatic updates are on, no update is
        // pending, and start-up has opened no project, clip or recovery offer. A message about an
        // unreadable clip does not prevent it.
        QTest::addColumn<int>("updateChecks");
        QTest::addColumn<QString>("events");
        // What start-up opened, as the first modal window it showed: class|title|text.
        QTest::addColumn<QString>("opened");
        // The modal window after that one, when there must be one.
        QTest::addColumn<QString>("thenOpened");
        QTest::addColumn<bool>("cwkStyle");
        QTest::addColumn<double>("styleBrightness");

        const QStringList none;
        const QString recoverOffer = QStringLiteral("QMessageBox|Auto recover project -- Plintra|Would you like to open your last project?");
        QTest::newRow("first run") << none << true << true << false << "" << -1.0 << 1 << "5002" << "" << "" << true << 1.1;
        QTest::newRow("first run, no automatic update") << none << true << false << false << "" << -1.0 << 0 << "5002" << "" << "" << true << 1.1;
        QTest::newRow("pending update") << none << false << true << true << "" << -1.0 << 0 << "5004" << "" << "" << true << 1.1;
        QTest::newRow("pending update, no automatic update") << none << false << false << true << "" << -1.0 << 0 << "5003" << "" << "" << true << 1.1;
        QTest::newRow("later run") << none << false << true << false << "" << -1.0 << 1 << "5003" << "" << "" << true << 1.1;
        // Names in braces are placeholders, since the run folder does not exist until the row
        // runs. The project file is never created, so the attempt to open it shows up as a message
        // box.
        QTest::newRow("project named") << QStringList {"{project}"} << false << true << false << "" << -1.0 << 0 << ""
                                       << "QMessageBox|Plintra|" << "" << true << 1.1;
        QTest::newRow("clip named") << QStringList {"{clip}"} << false << true << false << "" << -1.0 << 0 << ""
                                    << "NewProjectDialog|" << "" << true << 1.1;
        // The clip comes first on the command line and a recovery file exists too, yet the
        // project's message must be the first window.
        QTest::newRow("project before clip and recovery") << QStringList {"{clip}", "{project}"} << false << true << false
                                                          << "present" << -1.0 << 0 << "" << "QMessageBox|Plintra|" << "" << true << 1.1;
        QTest::newRow("recovery file") << none << false << true << false << "present" << -1.0 << 0 << "" << recoverOffer
                                       << "" << true << 1.1;
        QTest::newRow("recovery file gone") << none << false << true << false << "gone" << -1.0 << 1 << "5003" << "" << "" << true << 1.1;
        // A brightness is stored here, but without the program's style there is none to compare,
        // so the last column is ignored.
        QTest::newRow("no program style") << QStringList {"--no-cwk-style"} << false << false << false << "" << 0.8 << 0
                                          << "5003" << "" << "" << false << -1.0;
        // The brightness in use differs from the stored one: 0.3 is expected as 0.2, and 0.8 in
        // the next row as 0.9. Rows that store none expect 1.1.
        QTest::newRow("stored brightness, dark") << none << false << false << false << "" << 0.3 << 0 << "5003" << "" << "" << true << 0.2;
        QTest::newRow("stored brightness, light") << none << false << false << false << "" << 0.8 << 0 << "5003" << "" << "" << true << 0.9;
        // A clip named that cannot be read is reported with the new-project dialog's message,
        // and start-up goes on as if it had not been named.
        const QString unreadable = QStringLiteral("QMessageBox|Plintra|The file {notes} cannot be read as a clip. "
                                                  "The file \"notes.txt\" is neither a movie nor an image of a type "
                                                  "this program reads.");
        QTest::newRow("unreadable clip named") << QStringList {"{notes}"} << false << true << false << "" << -1.0 << 1
                                               << "5003" << unreadable << "" << true << 1.1;
        QTest::newRow("missing clip named") << QStringList {"{missing}"} << false << true << false << "" << -1.0 << 1
                                            << "5003" << QStringLiteral("QMessageBox|Plintra|The file {missing} cannot be read as a clip. The file \"shot.1001.png\" does not exist.")
                                            << "" << true << 1.1;
        // The observer dismisses the message about the first clip, and the second clip must then
        // still bring up the new-project dialog.
        QTest::newRow("unreadable clip before a readable one") << QStringList {"{notes}", "{clip}"} << false << true
                                                              << false << "" << -1.0 << 0 << "" << unreadable
                                                              << "NewProjectDialog|" << true << 1.1;
    }

    void startUpAndShutdown()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, firstRun);
        QFETCH(bool, autoUpdate);
        QFETCH(bool, pendingUpdate);
        QFETCH(QString, autoRecover);
        QFETCH(double, storedBrightness);
        QFETCH(int, updateChecks);
        QFETCH(QString, events);
        QFETCH(QString, opened);
        QFETCH(QString, thenOpened);
        QFETCH(bool, cwkStyle);
        QFETCH(double, styleBrightness);

        QTemporaryDir run(m_dir.filePath(QStringLiteral("run-XXXXXX")));
        QVERIFY(run.isValid());
        const QString settingsFile = run.filePath(QStringLiteral("Corvane Works Ltd/Plintra.conf"));
        const QString project = run.filePath(QStringLiteral("shot.pln"));
        const QString autoSave = run.filePath(QStringLiteral("shot.autosave.pln"));
        if (autoRecover == QLatin1String("present")) {
            QFile file(autoSave);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            // The inner scope matters: the QSettings destructor writes the file, and that has to
            // happen before the child starts.
            QSettings settings(settingsFile, QSettings::IniFormat);
            settings.setValue(QStringLiteral("InstallDir"), m_qstrInstall);
            settings.setValue(QStringLiteral("FirstRun"), firstRun);
            settings.setValue(QStringLiteral("update/auto"), autoUpdate);
            settings.setValue(QStringLiteral("ShowSplash"), true);
            if (pendingUpdate)
                settings.setValue(QStringLiteral("update/version"), QStringLiteral("9.9.9"));
            // For "gone" the path is stored although no file was created above, which is the case
            // of a recovery file that has disappeared.
            if (!autoRecover.isEmpty())
                settings.setValue(QStringLiteral("AutoRecoverFile"), autoSave);
            if (storedBrightness >= 0.0)
                settings.setValue(QStringLiteral("UIBrightness"), storedBrightness);
        }
        // The first three entries must match the positions iRunChild() reads; whatever follows is
        // passed on to the program.
        QStringList childArguments {QStringLiteral("--startup-child"), run.path(), run.filePath(QStringLiteral("result.ini")),
            QStringLiteral("-platform"), QStringLiteral("xcb")};
        // Takes its text by value because replace() edits the string in place.
        const auto resolve = [&](QString text) {
            return text.replace(QStringLiteral("{project}"), project)
                .replace(QStringLiteral("{clip}"), m_qstrClip)
                .replace(QStringLiteral("{notes}"), m_qstrNotes)
                .replace(QStringLiteral("{missing}"), m_dir.filePath(QStringLiteral("plates/shot.1001.png")));
        };
        for (const QString& argument : arguments)
            childArguments << resolve(argument);
        // Expected messages quote full paths, so they need the same replacement as the arguments.
        opened = resolve(opened);

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Under the sanitizer build the leak check at each child's exit once crashed inside the
        // sanitizer's own tracer; this suite's process still checks the same code for leaks.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                environment.value(QStringLiteral("ASAN_OPTIONS")).replace(QStringLiteral("detect_leaks=1"), QStringLiteral("detect_leaks=0")));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), childArguments);
        QVERIFY(child.waitForStarted(30000));
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(10000);
            QFAIL("the program did not end");
        }
        // The exit code means something only after a normal exit, so the status is checked first.
        // Code 0 then says that the result file was saved, and "exit" in it holds the program's
        // own result.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QSettings result(run.filePath(QStringLiteral("result.ini")), QSettings::IniFormat);
        QCOMPARE(result.value(QStringLiteral("exit")).toInt(), 0);
        QCOMPARE(result.value(QStringLiteral("events")).toString(), events);
        QCOMPARE(result.value(QStringLiteral("updateConnections")).toInt(), updateChecks);
        const QStringList modals = result.value(QStringLiteral("modals")).toStringList();
        if (opened.isEmpty()) {
            QVERIFY2(modals.isEmpty(), qPrintable(modals.join(QLatin1Char('\n'))));
        } else {
            QVERIFY2(!modals.isEmpty() && modals.first().startsWith(opened), qPrintable(modals.join(QLatin1Char('\n'))));
            // This selects the rows that name a project, whose expected text stops after the
            // title. The recovery offer has another title and the unreadable clips have their own
            // wording, so neither is required to mention the project path.
            if (opened.startsWith(QLatin1String("QMessageBox|Plintra|")) && thenOpened.isEmpty()
                && !opened.contains(QLatin1String("cannot be read")))
                QVERIFY2(modals.first().contains(project), qPrintable(modals.first()));
        }
        if (!thenOpened.isEmpty())
            QVERIFY2(modals.size() >= 2 && modals.at(1).startsWith(thenOpened), qPrintable(modals.join(QLatin1Char('\n'))));

        QCOMPARE(result.value(QStringLiteral("cwkStyle")).toBool(), cwkStyle);
        QCOMPARE(result.value(QStringLiteral("stylePointer")).toBool(), cwkStyle);
        if (cwkStyle)
            QVERIFY(qAbs(result.value(QStringLiteral("brightness")).toDouble() - styleBrightness) < 1e-6);
        else
            QVERIFY(!result.value(QStringLiteral("style")).toString().isEmpty());

        QStringList expectedTranslations;
        for (const char* base : kpszTranslationBases)
            expectedTranslations << QStringLiteral("joined ") + QLatin1String(base);
        QCOMPARE(result.value(QStringLiteral("translations")).toStringList(), expectedTranslations);

        // At quit the I/O library lets go of its resources before the window stores its
        // layout, and the settings are written after both.
        QCOMPARE(result.value(QStringLiteral("resourceReleases")).toInt(), 1);
        QVERIFY(!result.value(QStringLiteral("dockStateStoredBeforeResources")).toBool());
        // The setup wrote neither a DockState key nor LastRunBuildNumber, so finding them in the
        // file proves that the program stored them itself.
        QSettings written(settingsFile, QSettings::IniFormat);
        bool dockStateStored = false;
        for (const QString& key : written.allKeys())
            dockStateStored |= key.startsWith(QLatin1String("DockState"));
        QVERIFY(dockStateStored);
        QVERIFY(written.contains(QStringLiteral("LastRunBuildNumber")));
    }
};

int main(int argc, char** argv)
{
    // Must come before the suite creates its QApplication: a process can hold only one application
    // object, and in the child iRunApplication() has to create it.
    if (argc >= 4 && qstrcmp(argv[1], "--startup-child") == 0)
        return iRunChild(argc, argv);
    testenv::vPrepare();
    QApplication app(argc, argv);
    TestStartupWiring tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_startupwiring.moc"
