/*
 * Triggers the main window's help, export and layer import actions and checks what each one
 * starts, shows or changes. External programs are replaced by a shell script that records its
 * arguments: a test stores the script's path in a setting, triggers the action and polls the
 * script's output file. Dialogs are met by a testenv::DialogDriver, which has to exist before the
 * action is triggered, since a modal dialog would otherwise hold the test. The tests share the
 * user settings, the current project instance and PATH, so init() and cleanup() renew the window
 * and clear this state around every data row.
 */
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "app/ExternalPrograms.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmExportTrackingData.h"
#include "mainwindow/frmMain.h"
#include "preferences/frmPreferences.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDate>
#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <memory>

namespace {

namespace sit = standin::testing;

// A program that writes its arguments, one a line, into a file beside it.
QString qstrWriteRecorder(const QString& folder)
{
    // The folder's path is written into the script itself, so the output lands beside the program
    // whatever directory it is started from, and each temporary folder has a record of its own.
    const QString program = folder + QStringLiteral("/recorder");
    QFile file(program);
    // An empty string tells the caller that no program was written.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // printf repeats its format for each argument, and the quoted "$@" keeps an argument with
    // spaces whole: the two arguments a and "b c" give the lines "a" and "b c". The doubled
    // backslash reaches the shell as \n inside single quotes, which printf turns into a line end.
    // arg() fills %1 and leaves %s alone. A second run overwrites the record of the first.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1/args.txt\"\n").arg(folder).toUtf8());
    // Closed before anyone starts it: the contents are flushed, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    return program;
}

// Gives an empty string while the file does not exist, so callers can poll it until the separately
// running program has written, or use it to show that nothing was run.
QString qstrRecorded(const QString& folder)
{
    QFile file(folder + QStringLiteral("/args.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Writes a setting; the programs and the log file are read from the preferences' fields,
// which an OK would have filled with the same value.
void vSetKey(const char* key, const QVariant& value)
{
    pGetUserSettings()->setValue(QLatin1String(key), value);
    // From the settings key to the object name of the line edit that shows it. A key that is not
    // listed here, such as InstallDir, goes to the settings alone.
    static const QMap<QString, QString> fields = {{QStringLiteral("WebBrowser"), QStringLiteral("edtWebBrowserExecutable")},
        {QStringLiteral("PDFReader"), QStringLiteral("edtAcrobatExecutable")},
        {QStringLiteral("ErrorLogFile"), QStringLiteral("edtPreferencesLogFile")}};
    // Without a preferences dialog, or without a field of that name in it, the stored setting is
    // all that changes.
    if (g_pPreferences && fields.contains(QLatin1String(key))) {
        if (auto* field = g_pPreferences->findChild<QLineEdit*>(fields.value(QLatin1String(key))))
            field->setText(value.toString());
    }
}

// The name has to be the object name of an action in the window: null comes back for any other,
// and the tests trigger the result directly.
QAction* pAction(frmMain& window, const QString& name)
{
    auto* action = window.findChild<QAction*>(name);
    // The widget state may have switched it off; what is tested here is what it runs.
    if (action)
        action->setEnabled(true);
    return action;
}


// Names come in the order of the ID list, duplicates included, so entry i belongs to ID i of
// pglGetLayerIDList().
QStringList qslLayerNames(CW_Instance project)
{
    QStringList names;
    for (const int id : pglGetLayerIDList(project))
        names << qstrGetLayerName(project, id);
    return names;
}

} // namespace

// Qt Test runs the private slots in order. A slot whose name ends in _data supplies the rows for
// the slot it is named after, and init() and cleanup() run around every single row, not only once
// per slot.
class TestHelpAndImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt's own dialogs are widgets inside this process, which the driver can find, fill in and
        // close; a native file dialog would be out of its reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        // No desktop opener can be found: nothing outside the test is ever started.
        QVERIFY(m_emptyBin.isValid());
        // Changes the environment of the test process, which the programs it starts inherit. The
        // recorders still run, being configured by absolute path with /bin/sh as their
        // interpreter.
        qputenv("PATH", QFile::encodeName(m_emptyBin.path()));
    }

    void init()
    {
        // Reset before the window is built, so that nothing an earlier row stored is seen by the
        // constructor or by sltConfigureGUI().
        testenv::vResetSettings();
        m_pWindow = std::make_unique<frmMain>();
        m_pWindow->sltConfigureGUI();
    }

    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow.reset();
        sit::vReset();
    }

    void documentsOpenInTheConfiguredPdfReader_data()
    {
        // The document is the file name expected under docs in the installation folder.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("document");
        QTest::newRow("offline help") << "actOfflineHelp"
                                      << "Quick Start.pdf";
        QTest::newRow("release notes") << "actReleaseNotes"
                                       << "Plintra Release Notes.pdf";
    }

    void documentsOpenInTheConfiguredPdfReader()
    {
        QFETCH(QString, action);
        QFETCH(QString, document);
        QTemporaryDir install;
        QTemporaryDir programs;
        QDir(install.path()).mkpath(QStringLiteral("docs"));
        const QString path = install.path() + QStringLiteral("/docs/") + document;
        // An empty file will do, as the recorder never opens its argument; the document only has
        // to exist.
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        vSetKey("InstallDir", install.path());
        vSetKey("PDFReader", qstrWriteRecorder(programs.path()));

        testenv::DialogDriver driver;
        pAction(*m_pWindow, action)->trigger();
        // The comparison is exact, so the path must arrive as one argument: "Quick Start.pdf"
        // split at its space would be recorded as two lines. The reader is a process of its own,
        // hence the polling.
        QTRY_COMPARE_WITH_TIMEOUT(qstrRecorded(programs.path()), path + QLatin1Char('\n'), 10000);
        QVERIFY(driver.seen.isEmpty());
    }

    void missingPdfReaderOrDocumentIsReported_data()
    {
        // A message with %1 in it gets the document's full path put in by the test, since the
        // temporary folder is not known when the rows are built.
        QTest::addColumn<QString>("reader");
        QTest::addColumn<bool>("documentInstalled");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("Failed to launch PDF Reader. Please make sure this external program is "
                                              "installed in the location specified in preferences.");
        QTest::newRow("reader missing") << "missing" << true << failed;
        // "unset" matches neither branch of the test, so PDFReader stays as the reset left it, and
        // the empty PATH offers no opener to fall back on.
        QTest::newRow("no reader set, no desktop opener") << "unset" << true << failed;
        // The reader works in this row, so the missing document alone can cause the message.
        QTest::newRow("document missing") << "recorder" << false << "The document %1 is not installed.";
    }

    void missingPdfReaderOrDocumentIsReported()
    {
        QFETCH(QString, reader);
        QFETCH(bool, documentInstalled);
        QFETCH(QString, message);
        QTemporaryDir install;
        QTemporaryDir programs;
        QDir(install.path()).mkpath(QStringLiteral("docs"));
        const QString path = install.path() + QStringLiteral("/docs/Quick Start.pdf");
        if (documentInstalled) {
            QFile pdf(path);
            QVERIFY(pdf.open(QIODevice::WriteOnly));
        }
        vSetKey("InstallDir", install.path());
        // This path lies in a fresh temporary folder where nothing is ever written, so the program
        // cannot exist.
        if (reader == QLatin1String("missing"))
            vSetKey("PDFReader", programs.filePath(QStringLiteral("reader")));
        else if (reader == QLatin1String("recorder"))
            vSetKey("PDFReader", qstrWriteRecorder(programs.path()));

        testenv::DialogDriver driver;
        pAction(*m_pWindow, QStringLiteral("actOfflineHelp"))->trigger();
        // Comparing the whole list also requires that there is just one message. arg() is called
        // only if there is a %1 to replace, as QString warns about a missing place marker.
        QCOMPARE(
            driver.qslMessages(), QStringList {message.contains(QLatin1String("%1")) ? message.arg(path) : message});
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Plintra"));
        // Time for a program started by mistake to write its record; without the wait, the empty
        // record below would prove little.
        QTest::qWait(200);
        QCOMPARE(qstrRecorded(programs.path()), QString());
    }

    void shippedDocumentsOpenFromTheInstalledLayout_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("relativePath");
        // The relative paths come from the program's own functions, so the test follows the layout
        // the program looks in.
        QTest::newRow("offline help") << "actOfflineHelp" << qstrGetQuickStartGuidePath(QStringLiteral("plintra"));
        QTest::newRow("release notes") << "actReleaseNotes" << qstrGetReleaseNotesPath(QStringLiteral("plintra"));
    }

    void shippedDocumentsOpenFromTheInstalledLayout()
    {
        QFETCH(QString, action);
        QFETCH(QString, relativePath);
        // The build's own installation, as `make run` starts it.
        const QString path = QDir::cleanPath(QStringLiteral(PLINTRA_STAGE_DIR "/") + relativePath);
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray pdf = file.readAll();
        // A PDF begins with its version header and ends with the %%EOF marker; trimmed() allows
        // for a line end after the marker.
        QVERIFY2(pdf.startsWith("%PDF-1.") && pdf.trimmed().endsWith("%%EOF"), qPrintable(path));
        // Several pages of text with their fonts, not a stub.
        QVERIFY2(pdf.size() > 16384, qPrintable(QString::number(pdf.size())));
        // [^>]* cannot pass a closing bracket, which keeps the /Count found close to the page
        // tree's own /Type entry.
        const QRegularExpressionMatch count
            = QRegularExpression(QStringLiteral("/Type /Pages\\s[^>]*/Count (\\d+)")).match(QString::fromLatin1(pdf));
        QVERIFY(count.hasMatch());
        const int pages = count.captured(1).toInt();
        QVERIFY(pages > 0);
        // The white space required after /Page leaves /Pages out of the count: a tree with /Count
        // 3 needs three page objects, and the tree itself is not a fourth.
        QCOMPARE(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type /Page\\s"))), pages);

        // No reader in the preferences: the desktop's opener gets the document.
        QTemporaryDir programs;
        const QString opener = qstrWriteRecorder(programs.path());
        // Renamed to the name the desktop opener is searched by. The script still writes to
        // args.txt in this folder, because that path is fixed in its text.
        QVERIFY(QFile::rename(opener, programs.filePath(QStringLiteral("xdg-open"))));
        // PATH holds this one folder, so the recorder is the only opener that can be found.
        qputenv("PATH", QFile::encodeName(programs.path()));
        vSetKey("InstallDir", QStringLiteral(PLINTRA_STAGE_DIR));
        vSetKey("PDFReader", QString());
        testenv::DialogDriver driver;
        pAction(*m_pWindow, action)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(qstrRecorded(programs.path()), path + QLatin1Char('\n'), 10000);
        // Waits until no QProcess is left under the application object, so that the program has
        // ended before PATH is changed back and its folder is removed.
        QTRY_VERIFY_WITH_TIMEOUT(qApp->findChildren<QProcess*>().isEmpty(), 10000);
        // Later rows and tests count on there being no opener.
        qputenv("PATH", QFile::encodeName(m_emptyBin.path()));
        QVERIFY(driver.seen.isEmpty());
    }

    void webPagesOpenInTheConfiguredBrowser_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("online help") << "actHelp";
        QTest::newRow("product web site") << "actGotoProductWebsite";
        QTest::newRow("forums") << "actLaunchForums";
        QTest::newRow("tutorials") << "actLaunchTutorials";
    }

    void webPagesOpenInTheConfiguredBrowser()
    {
        // The pages' addresses are not compared, only their form, so a page may move without a
        // change here.
        QFETCH(QString, action);
        QTemporaryDir programs;
        vSetKey("WebBrowser", qstrWriteRecorder(programs.path()));
        testenv::DialogDriver driver;
        pAction(*m_pWindow, action)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!qstrRecorded(programs.path()).isEmpty(), 10000);
        // The record ends in a line end, which would give an empty last part; skipping it leaves
        // one entry for one argument.
        const QStringList arguments = qstrRecorded(programs.path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(arguments.size(), 1);
        // Strict mode turns a malformed address into an invalid QUrl, where the default tolerant
        // mode would try to correct it.
        const QUrl address(arguments.first(), QUrl::StrictMode);
        QVERIFY2(address.isValid() && address.scheme() == QLatin1String("https") && !address.host().isEmpty(),
            qPrintable(arguments.first()));
        QVERIFY(driver.seen.isEmpty());
    }

    void missingBrowserIsReported()
    {
        vSetKey("WebBrowser", QStringLiteral("/nonexistent/browser"));
        testenv::DialogDriver driver;
        pAction(*m_pWindow, QStringLiteral("actHelp"))->trigger();
        QCOMPARE(driver.qslMessages(),
            QStringList {QStringLiteral("Failed to launch Web Browser. Please make sure this external program is "
                                        "installed in the location specified in preferences.")});
    }

    void viewLogPassesAFileAddress_data()
    {
        // A QVariant, because three cases have to be told apart: a path, an empty string, and no
        // value at all.
        QTest::addColumn<QVariant>("logFile");
        QTest::addColumn<QString>("argument");
        // The expected argument is "file:" followed directly by the path, with its space neither
        // encoded nor splitting the argument.
        QTest::newRow("set") << QVariant(QStringLiteral("/var/tmp/my log.txt")) << "file:/var/tmp/my log.txt";
        // No file is no log file: the default is.
        QTest::newRow("empty") << QVariant(QString()) << "file:" + QDir::homePath() + "/.corvane_log.txt";
        QTest::newRow("unset") << QVariant() << "file:" + QDir::homePath() + "/.corvane_log.txt";
    }

    void viewLogPassesAFileAddress()
    {
        QFETCH(QVariant, logFile);
        QFETCH(QString, argument);
        QTemporaryDir programs;
        vSetKey("WebBrowser", qstrWriteRecorder(programs.path()));
        // A QVariant holding an empty string is still valid, so the "empty" row does store its
        // value; only the "unset" row leaves the key alone.
        if (logFile.isValid())
            vSetKey("ErrorLogFile", logFile);
        testenv::DialogDriver driver;
        pAction(*m_pWindow, QStringLiteral("actViewLog"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(qstrRecorded(programs.path()), argument + QLatin1Char('\n'), 10000);
        QVERIFY(driver.seen.isEmpty());
    }

    void aboutBoxShowsVersionAndBuildDate()
    {
        testenv::DialogDriver driver;
        pAction(*m_pWindow, QStringLiteral("actAbout"))->trigger();
        // seen keeps its entry after the box has closed, so title and text can be checked once
        // trigger() has returned.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrTitle, qstrGetApplicationTitle());
        const QString text = driver.seen.first().qstrText;
        // The program's compile date, which a build across midnight puts a day before this
        // test's; in the compiler's form ("Dec 12 2026", "Jan  5 2027").
        const QRegularExpression head(
            QStringLiteral("^Version 2\\.0\nBuild Date ([A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4})\n\n"));
        // The pattern is tied to the start of the text but not to its end, so whatever follows the
        // blank line is left open.
        const QRegularExpressionMatch match = head.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // simplified() makes one space of the two before a single-digit day: "Jan  5" becomes "Jan
        // 5", which the single d of the format can read.
        const QDate built
            = QDate::fromString(match.captured(1).simplified(), QStringLiteral("MMM d yyyy"));
        // daysTo() counts from the build date to today: 0 for a build of today, positive for an
        // older one, negative for a date in the future.
        QVERIFY2(built.isValid() && built.daysTo(QDate::currentDate()) >= 0, qPrintable(text));
    }

    void welcomeScreenAndPreferencesRunOnce_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialogClass");
        QTest::newRow("welcome") << "actShowWelcomeScreen"
                                 << "frmSplash";
        QTest::newRow("preferences") << "actViewPreferences"
                                     << "frmPreferences";
    }

    void welcomeScreenAndPreferencesRunOnce()
    {
        QFETCH(QString, action);
        QFETCH(QString, dialogClass);
        testenv::DialogDriver driver;
        // The answerer's timer is already due when the dialog shows, as on a loaded machine:
        // a splash-type window's show() runs one pass of events itself, timers included.
        QTest::qSleep(100);
        pAction(*m_pWindow, action)->trigger();
        // A dialog opened a second time would be a second entry.
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, dialogClass);
    }

    void dialogLeftOpenEndsTheWaitAndSaysWhich()
    {
        testenv::DialogDriver driver;
        // Shorter than the sleep below, so the bound has already passed when the box appears.
        driver.iTimeoutMs = 500;
        // Giving up is the expected outcome here and must not count as a failure of the test.
        driver.bFailTestOnTimeout = false;
        // Seen but never closed: without the driver's bound exec() would wait for ever.
        driver.handler = [](QWidget*) { return true; };
        // Measures the whole wait, including the sleep; the limit checked below is far above both,
        // so it only catches a wait that does not end.
        QElapsedTimer clock;
        clock.start();
        // A slow machine: the box is still being built when the bound has passed. It is
        // answered first, and only then does the bound end its wait.
        QThread::msleep(700);
        pAction(*m_pWindow, QStringLiteral("actAbout"))->trigger();
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(driver.seen.size(), 1);
        // The report has to name the dialog by class and by the start of its title, so that a
        // stuck test can be traced to its dialog.
        QVERIFY2(driver.qstrGaveUp.contains(QStringLiteral("QMessageBox \"") + qstrGetApplicationTitle()),
            qPrintable(driver.qstrGaveUp));
        // The driver must also have closed the box, or it would block whatever test comes next.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exportActionsOpenTheirDialogs_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("dialogClass");
        // 0 stands for a dialog that is not frmExportTrackingData. Both tracking rows open the
        // same class, so the option alone tells them apart.
        QTest::addColumn<int>("trackingOption");
        QTest::newRow("tracking") << "actSaveTrackingData"
                                  << "frmExportTrackingData" << 1;
        QTest::newRow("offset tracking") << "actSaveOffsetTrackingData"
                                         << "frmExportTrackingData" << 2;
        QTest::newRow("shapes") << "actSaveShapeData"
                                << "frmExportShapeData" << 0;
        QTest::newRow("layers") << "actSaveLayerData"
                                << "frmExportLayerData" << 0;
        QTest::newRow("lens") << "actSaveLensData"
                              << "frmExportLensData" << 0;
        QTest::newRow("project") << "actExportProjectData"
                                 << "frmExportSorrelData" << 0;
    }

    void exportActionsOpenTheirDialogs()
    {
        QFETCH(QString, action);
        QFETCH(QString, dialogClass);
        QFETCH(int, trackingOption);
        testenv::DialogDriver driver;
        int option = 0;
        QWidget* parent = nullptr;
        // Parent and option are read here, while the dialog is open, because it is gone once
        // trigger() has returned. The result false leaves the closing to the driver.
        driver.handler = [&](QWidget* dialog) {
            parent = dialog->parentWidget();
            if (auto* tracking = qobject_cast<frmExportTrackingData*>(dialog))
                option = tracking->eGetOption();
            return false;
        };
        pAction(*m_pWindow, action)->trigger();
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, dialogClass);
        QCOMPARE(parent, m_pWindow.get());
        QCOMPARE(option, trackingOption);
        // The class name differs from the wording users see, so the title is checked for this
        // dialog as well.
        if (dialogClass == QLatin1String("frmExportSorrelData"))
            QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Export Project..."));
        // Closed, the dialog is gone: repeated exports leave nothing behind.
        for (QDialog* child : m_pWindow->findChildren<QDialog*>())
            QVERIFY(dialogClass != QLatin1String(child->metaObject()->className()));
    }

    void renderedExports_data()
    {
        QTest::addColumn<QString>("action");
        // 0 is no project, 1 a project with a source clip only, 2 one with a rendered clip as
        // well.
        QTest::addColumn<int>("project");
        // The title of the one dialog expected; empty means that no dialog may appear.
        QTest::addColumn<QString>("seen");
        QTest::newRow("clip, no project") << "actFileSaveClip" << 0 << "";
        QTest::newRow("shapes, no project") << "actExportRenderedShapes" << 0 << "";
        QTest::newRow("clip, only source clips") << "actFileSaveClip" << 1 << "Cannot export";
        QTest::newRow("shapes, only source clips") << "actExportRenderedShapes" << 1 << "Cannot export";
        QTest::newRow("clip, rendered clip") << "actFileSaveClip" << 2 << "Export Rendered Clip";
        QTest::newRow("shapes, rendered clip") << "actExportRenderedShapes" << 2 << "Export Rendered Shapes";
    }

    void renderedExports()
    {
        QFETCH(QString, action);
        QFETCH(int, project);
        QFETCH(QString, seen);
        if (project > 0) {
            CW_Instance handle = sit::pCreateProject();
            CW_ClipInfo source;
            sit::vSetClipListing(handle, 1, QStringLiteral("Shot"), source);
            if (project == 2) {
                CW_ClipInfo rendered;
                // This flag is what sets the second clip apart; the source clip above keeps the
                // defaults of CW_ClipInfo.
                rendered.bSourceClip = false;
                sit::vSetClipListing(handle, 2, QStringLiteral("Shot_track"), rendered, 1);
            }
            // Set only once the clips are listed, so the program never meets the project half
            // filled.
            ProjectManagerInstance::instance()->setInstance(handle);
        }
        testenv::DialogDriver driver;
        pAction(*m_pWindow, action)->trigger();
        // Lets a dialog that opens late still be counted, which matters most in the rows that
        // expect none.
        QTest::qWait(100);
        if (seen.isEmpty()) {
            QVERIFY(driver.seen.isEmpty());
        } else {
            QCOMPARE(driver.seen.size(), 1);
            QCOMPARE(driver.seen.first().qstrTitle, seen);
        }
        if (project == 1)
            QCOMPARE(driver.seen.first().qstrText, QStringLiteral("No rendered clips available for export."));
    }

    void layerImportReadsALayerFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("two layers.layer"));
        CW_Instance source = sit::pCreateProject();
        const int foreground = sit::iAddLayer(source, QStringLiteral("Foreground"));
        // A static value of 0.75 in the range 0 to 1. The two keys added next take the value first
        // and its time second: 0.5 at 10 and 0.25 at 20.
        auto* opacity
            = pGetLayerParameters(source, foreground)->pAddNumeric<float>(QStringLiteral("Opacity"), 0.75f, 0.0f, 1.0f);
        opacity->setValueAt(0.5f, 10.0f);
        opacity->setValueAt(0.25f, 20.0f);
        // Present in the project but not among the IDs handed to vSaveLayerInfo(), so it must not
        // turn up in the target.
        sit::iAddLayer(source, QStringLiteral("Left out"));
        // The equals sign and the brackets also mark keys and sections in a layer file; the name
        // has to come back unchanged all the same.
        const int sky = sit::iAddLayer(source, QStringLiteral("Sky = blue [1]"));
        pGetLayerParameters(source, sky)->pAddNumeric<int>(QStringLiteral("Feather"), 3, 0, 100);
        vSaveLayerInfo(
            source, CW_LAYER_DATA_SCRIPT, CW_LAYER_SCOPE_ALL, path.toUtf8().constData(), {uint(foreground), uint(sky)});
        QVERIFY(QFileInfo(path).size() > 0);

        CW_Instance target = sit::pCreateProject();
        // The same name as a layer in the file: the import must add a second "Foreground" and
        // neither replace this one nor merge into it.
        const int existing = sit::iAddLayer(target, QStringLiteral("Foreground"));
        ProjectManagerInstance::instance()->setInstance(target);
        testenv::DialogDriver driver;
        driver.handler = testenv::fnAnswerFileDialog(path);
        pAction(*m_pWindow, QStringLiteral("actImportLayers"))->trigger();

        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, QStringLiteral("QFileDialog"));
        QCOMPARE(driver.seen.first().qstrTitle, QStringLiteral("Choose a file"));
        QCOMPARE(qslLayerNames(target), (QStringList {"Foreground", "Foreground", "Sky = blue [1]"}));
        const std::vector<int> ids = pglGetLayerIDList(target);
        QCOMPARE(ids.front(), existing);
        // Together with the check above, this makes the three IDs differ from one another.
        QVERIFY(ids[1] != existing && ids[2] != ids[1] && ids[2] != existing);

        // Null if the parameter is missing or has come back as another type than float, so the
        // check below covers both.
        auto* imported = dynamic_cast<Murn::NumericParameter<float>*>(
            pGetLayerParameters(target, ids[1])->pFind(QStringLiteral("Opacity")));
        QVERIFY(imported);
        QCOMPARE(imported->staticValue(), 0.75f);
        QCOMPARE(imported->vecGetKeys().size(), size_t(2));
        // Read at the time of the second key, where its value holds whatever the interpolation
        // between keys.
        QCOMPARE(imported->valueAt(20.0f), 0.25f);
        QVERIFY(pGetLayerParameters(target, ids[2])->pFind(QStringLiteral("Feather")));
        // The layer that was there before has been given no parameter, so the file's Opacity went
        // to the new layer of the same name.
        QVERIFY(pGetLayerParameters(target, ids[0])->vecGetParameters().empty());

        // The layer dialog's filter is kept apart from the clip dialogs' one.
        QCOMPARE(pGetUserSettings()->value("OpenLayerFileFilter").toString(),
            QStringLiteral("Corvane layer files (*.layer)"));
        QVERIFY(!pGetUserSettings()->contains("OpenExistingFileFilter"));
    }

    void cancelledLayerImportDoesNothing()
    {
        CW_Instance target = sit::pCreateProject();
        sit::iAddLayer(target, QStringLiteral("Only"));
        ProjectManagerInstance::instance()->setInstance(target);
        testenv::DialogDriver driver;
        // An empty path makes the driver cancel the file dialog.
        driver.handler = testenv::fnAnswerFileDialog(QString());
        pAction(*m_pWindow, QStringLiteral("actImportLayers"))->trigger();
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(qslLayerNames(target), QStringList {"Only"});
        // Neither filter may be stored by a dialog that was cancelled.
        QVERIFY(!pGetUserSettings()->contains("OpenLayerFileFilter"));
        QVERIFY(!pGetUserSettings()->contains("OpenExistingFileFilter"));
    }

    void failedLayerImportSaysSo_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        // The first line is not that of a layer file, and the import reports this in the same
        // words as damage.
        QTest::newRow("not a layer file") << QByteArray("PLINTRA PROJECT FILE\nversion 2018\n") << "is damaged";
        // "much" is no number for a float parameter; the layer before it is well formed and must
        // still not be imported.
        QTest::newRow("damaged parameter")
            << QByteArray("CORVANE LAYER SCRIPT\nversion 1\n[layer 1]\nname=A\n[parameter 1]\nname=Opacity\n"
                          "type=float\nstatic=much\nlower=0\nupper=1\n")
            << "is damaged";
        // The number in a parameter's heading names its layer, and only layer 1 exists here.
        QTest::newRow("parameter of no layer")
            << QByteArray("CORVANE LAYER SCRIPT\nversion 1\n[layer 1]\nname=A\n[parameter 2]\nname=X\n")
            << "is damaged";
        // Header and version are in order, so this file is not damaged, only empty, and has a
        // message of its own.
        QTest::newRow("no layers") << QByteArray("CORVANE LAYER SCRIPT\nversion 1\n") << "No layers could be imported";
    }

    void failedLayerImportSaysSo()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.layer"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Flushes the contents to disk before the import opens the file by its path.
        file.close();
        CW_Instance target = sit::pCreateProject();
        sit::iAddLayer(target, QStringLiteral("Only"));
        ProjectManagerInstance::instance()->setInstance(target);

        testenv::DialogDriver driver;
        driver.handler = testenv::fnAnswerFileDialog(path);
        pAction(*m_pWindow, QStringLiteral("actImportLayers"))->trigger();
        // qslMessages() leaves out the file dialog, which the driver answers too, so the one entry
        // is the report of the failure.
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY2(driver.qslMessages().first().contains(message), qPrintable(driver.qslMessages().first()));
        QVERIFY(driver.qslMessages().first().contains(QStringLiteral("bad.layer")));
        // Nothing of a damaged file is taken in.
        QCOMPARE(qslLayerNames(target), QStringList {"Only"});
    }

private:
    // A member, so the folder exists, and stays empty, for the whole run; PATH points at it.
    QTemporaryDir m_emptyBin;
    // Made in init() and destroyed in cleanup(), so no row sees a window that another has used.
    std::unique_ptr<frmMain> m_pWindow;
};

PLINTRA_TEST_MAIN(TestHelpAndImport)
#include "tst_helpandimport.moc"
