/*
 * Tests the error report from the dialog to the web server: which part of the log is shown, what
 * is posted, and what the user is told. One main window lives through the whole run, while init()
 * makes settings, log file and server anew for each data row. iRunDialog opens the dialog modally,
 * edits it from a timer and presses a button; a submitted report goes on after it has closed. Its
 * outcome arrives as an event at the main window, caught by m_messages. Tests that submit wait for
 * it, so that it cannot reach the next test.
 */
#include "WebTestSupport.h"

#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "preferences/WebServices.h"
#include "preferences/frmReportError.h"

#include <QDir>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QSslConfiguration>

#include <sys/stat.h>

namespace {

const QByteArray kReportPath = "/servlet/servlet.WebToCase";

// Three runs of the program, the last with text beyond ASCII.
const QByteArray kLog = "Plintra: (Plintra) Commenced logging\n"
                        "Plintra: first run\n"
                        "Plintra: (Plintra) Commenced logging\n"
                        "Plintra: second run\n"
                        "Plintra: (Plintra) Commenced logging\n"
                        "Plintra: Gr\xc3\xbc\xc3\x9f"
                        "e \xe2\x80\x94 caf\xc3\xa9\n";

QString qstrLogPath()
{
    return QDir::homePath() + QStringLiteral("/report-test.log");
}

// QVERIFY needs a function that returns void; on failure it marks the test failed and leaves just
// this helper. Truncate drops a longer log from an earlier test, and the file is closed, and so
// flushed, before a dialog reads it.
void vWriteLog(const QByteArray& content)
{
    QFile log(qstrLogPath());
    QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
    log.write(content);
}

// An unknown key gives an invalid QVariant, by which a test can tell a value never stored from an
// empty one.
QVariant varContact(const char* key)
{
    return pGetUserSettings()->value(QLatin1String(key));
}

} // namespace

// Qt Test finds the private slots by name: x_data fills the table for x, which then runs once per
// row with init() and cleanup() around it. The data slots run before init(), when no server
// exists.
class TestReportError : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<frmMain> m_pWindow;
    std::unique_ptr<testenv::LoopbackHttpsServer> m_pServer;
    webtest::MessageCatcher m_messages;
    // Timeout read before a test changes it; cleanup() sets it again after tests that shorten it.
    int m_iBuildTimeout = 0;

    QString qstrData(const char* name) { return QStringLiteral(PLINTRA_TESTS_DIR "/web/data/") + QLatin1String(name); }

    // Delivers what is queued for the window at once, so the filter has seen it, then returns the
    // messages gathered since init(). Inside a QTRY macro this runs again at each poll.
    QList<webtest::PostedMessage> lstMessages()
    {
        QCoreApplication::sendPostedEvents(m_pWindow.get());
        return m_messages.lstMessages;
    }

    // Runs the dialog; the filler edits it while it is up, then it is submitted or cancelled.
    int iRunDialog(const std::function<void(frmReportError&)>& filler, bool submit)
    {
        frmReportError dialog(m_pWindow.get());
        bool handled = false;
        // The timer ticks on while the dialog is up, so handled keeps the filler to one run.
        // Declared after dialog, handler is destroyed first and cannot reach a dialog that is
        // gone.
        webtest::ModalHandler handler([&](QWidget* modal) {
            if (modal != &dialog || handled)
                return;
            handled = true;
            filler(dialog);
            (submit ? dialog.btnSubmit : dialog.btnCancel)->click();
        });
        // Blocks until the click above closes the dialog; the report itself may still be under way
        // when this returns.
        return dialog.exec();
    }

private slots:
    void initTestCase()
    {
        webtest::vUseLoopbackOnly(qstrData("test-ca.pem"));
        webservicetesting::vSetReportFormIds(
            QStringLiteral("00D000000000TST"), QStringLiteral("00N000000000PRD"), QStringLiteral("00N000000000VER"));
        m_pWindow = std::make_unique<frmMain>();
        m_pWindow->installEventFilter(&m_messages);
        m_iBuildTimeout = iGetTransferTimeoutMs();
    }

    void cleanupTestCase()
    {
        m_pWindow.reset();
        webservicetesting::vRestoreBuildValues();
    }

    void init()
    {
        // Resetting comes first, as it would wipe the log path set next.
        testenv::vResetSettings();
        pGetUserSettings()->setValue(QStringLiteral("ErrorLogFile"), qstrLogPath());
        vWriteLog(kLog);
        m_pServer = std::make_unique<testenv::LoopbackHttpsServer>(
            qstrData("loopback-server.pem"), qstrData("loopback-server.key"));
        QVERIFY(m_pServer->bListen());
        // The default response counts as success, so a test that wants a failure routes this path
        // again.
        m_pServer->vRoute(kReportPath, testenv::HttpResponse {});
        webservicetesting::vSetReportHost(m_pServer->qstrHost());
        // Drains events still queued from an earlier test before the list is cleared; cleared
        // first, they would turn up in this test.
        lstMessages();
        m_messages.lstMessages.clear();
    }

    void cleanup()
    {
        m_pServer.reset();
        webservicetesting::vSetTransferTimeout(m_iBuildTimeout);
    }

    void logChoiceSetsWhereTheLogStarts_data()
    {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("wholeLog");
        QTest::addColumn<QString>("expected");
        // lastIndexOf finds the third marker, so two lines are expected: the marker itself and the
        // one with the non-ASCII text.
        const QString lastRun = QString::fromUtf8(kLog.mid(kLog.lastIndexOf("Plintra: (Plintra)")));
        QTest::newRow("this session: from the last marker") << kLog << false << lastRun;
        QTest::newRow("whole log: from the top") << kLog << true << QString::fromUtf8(kLog);
        QTest::newRow("no marker: everything")
            << QByteArray("Plintra: one\nPlintra: two\n") << false << QStringLiteral("Plintra: one\nPlintra: two\n");
        // The words Commenced logging are not enough: without (Plintra) before them the line is no
        // marker, and the whole text is shown.
        QTest::newRow("marker of another product") << QByteArray("x (Other) Commenced logging\ny\n") << false
                                                   << QStringLiteral("x (Other) Commenced logging\ny\n");
    }

    void logChoiceSetsWhereTheLogStarts()
    {
        QFETCH(QByteArray, log);
        QFETCH(bool, wholeLog);
        QFETCH(QString, expected);
        vWriteLog(log);
        frmReportError dialog;
        QVERIFY(dialog.rbtnLastLog->isChecked());
        // Switching reloads from the file each time.
        QTest::mouseClick(wholeLog ? dialog.rbtnLastLog : dialog.rbtnFullLog, Qt::LeftButton);
        // With wholeLog false the clicks go to full and back, so the last session is loaded by a
        // real switch. With true the first click hits the button already checked and the second
        // one switches.
        QTest::mouseClick(wholeLog ? dialog.rbtnFullLog : dialog.rbtnLastLog, Qt::LeftButton);
        QCOMPARE(dialog.edtErrorLog->toPlainText(), expected);
    }

    void unreadableLogIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        // Reading a pipe would wait for a writer, and then for an end, for ever.
        QTest::newRow("a pipe") << "pipe";
    }

    void unreadableLogIsNamed()
    {
        QFETCH(QString, kind);
        const QString path = QDir::homePath() + QStringLiteral("/unreadable.log");
        // mkfifo fails when the path exists, so a leftover from an aborted run goes first.
        QFile::remove(path);
        // Also runs when a failing comparison returns early. Removing a pipe unlinks it without
        // opening it, so this cannot block.
        auto remove = qScopeGuard([&] { QFile::remove(path); });
        if (kind == QLatin1String("pipe"))
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        pGetUserSettings()->setValue(QStringLiteral("ErrorLogFile"), path);
        frmReportError dialog;
        dialog.readLog();
        QCOMPARE(dialog.edtErrorLog->toPlainText(), QStringLiteral("The error log could not be opened. Path: ") + path);
    }

    // However long the log has grown, a report shows and sends its last part only, from a
    // whole line: the lines of this session when they fit, else the latest lines.
    void longLogSendsItsEndOnly_data()
    {
        QTest::addColumn<bool>("wholeLog");
        QTest::addColumn<bool>("lateMarker");
        QTest::newRow("whole log") << true << false;
        // The one marker is at the very start, so this session is longer than a report takes and
        // is cut to the latest lines, just as the whole log is.
        QTest::newRow("this session, which began 3 MiB back") << false << false;
        QTest::newRow("this session, which began near the end") << false << true;
    }

    void longLogSendsItsEndOnly()
    {
        QFETCH(bool, wholeLog);
        QFETCH(bool, lateMarker);
        QByteArray log = "Plintra: (Plintra) Commenced logging\nPlintra: FIRST LINE\n";
        // Each line has 36 bytes, the number padded to seven digits, so 3 MiB take about 87,000
        // lines and a cut inside a line loses at most 35 bytes.
        for (int i = 0; log.size() < (3 << 20); ++i)
            log += "Plintra: line " + QByteArray::number(i).rightJustified(7, '0') + " of a long run\n";
        const QByteArray lastStart = "Plintra: (Plintra) Commenced logging\nPlintra: after the last start\n";
        if (lateMarker)
            log += lastStart;
        log += "Plintra: LAST LINE\n";
        vWriteLog(log);

        QString shown;
        QCOMPARE(iRunDialog(
                     [&](frmReportError& dialog) {
                         if (wholeLog)
                             dialog.rbtnFullLog->click();
                         shown = dialog.edtErrorLog->toPlainText();
                     },
                     true),
            int(QDialog::Accepted));

        QVERIFY(shown.endsWith(QStringLiteral("Plintra: LAST LINE\n")));
        QVERIFY(!shown.contains(QStringLiteral("FIRST LINE")));
        if (lateMarker) {
            // The session fits whole, so it starts at its marker and has no note about left-out
            // lines.
            QCOMPARE(shown, QString::fromUtf8(lastStart + "Plintra: LAST LINE\n"));
        } else {
            const QString note = QStringLiteral("[Earlier lines of the log are left out.]\n");
            QVERIFY(shown.startsWith(note + QStringLiteral("Plintra: line ")));
            QVERIFY(shown.size() <= note.size() + frmReportError::kiMaximumReportedLog);
            // The lower bound catches a cut that drops too much. Leaving out a partial line costs
            // at most 35 characters, well inside the 100 allowed.
            QVERIFY(shown.size() > frmReportError::kiMaximumReportedLog - 100);
        }

        QTRY_COMPARE_WITH_TIMEOUT(m_pServer->requests().size(), 1, 10000);
        const QByteArray body = m_pServer->requests().first().baBody;
        // Encoding makes three bytes of a colon, space or newline, so a 36-byte line grows to 52.
        // The 3 MiB log would break this bound even without encoding.
        QVERIFY2(body.size() < (2 << 20), qPrintable(QString::number(body.size())));
        QVERIFY(body.contains("Plintra%3A%20LAST%20LINE%0A"));
        QVERIFY(!body.contains("FIRST%20LINE"));
        // Its answer is this test's, not the next one's.
        QTRY_COMPARE_WITH_TIMEOUT(lstMessages().size(), 1, 10000);
        QCOMPARE(lstMessages().first().iCode, 10100);
    }

    // A server that takes the report and never answers: the user is told, in time.
    void silentServerTimesOutTheReport()
    {
        webservicetesting::vSetTransferTimeout(300);
        webtest::SilentServer silent;
        QVERIFY(silent.bListen());
        // bListen() comes first, as qstrHost() reads the port the system chose when asked for port
        // 0.
        webservicetesting::vSetReportHost(silent.qstrHost());
        QCOMPARE(iRunDialog([](frmReportError& dialog) { dialog.edtSubject->setText(QStringLiteral("s")); }, true),
            int(QDialog::Accepted));
        QTRY_COMPARE_WITH_TIMEOUT(lstMessages().size(), 1, 10000);
        QCOMPARE(lstMessages().first().iCode, 10000);
        QCOMPARE(lstMessages().first().qstrText,
            QStringLiteral("The error report could not be sent: the server did not answer in time."));
        QVERIFY(silent.iConnections >= 1);
    }

    void reportRequestAsksForTls12AndATimeout()
    {
        QCOMPARE(iRunDialog([](frmReportError& dialog) { dialog.edtSubject->setText(QStringLiteral("s")); }, true),
            int(QDialog::Accepted));
        QNetworkReply* sent = nullptr;
        // The dialog is gone by now, so the reply is looked for below the main window, where it
        // has to live on.
        for (QNetworkReply* reply : m_pWindow->findChildren<QNetworkReply*>()) {
            if (reply->url().path() == QLatin1String(kReportPath))
                sent = reply;
        }
        QVERIFY(sent);
        // Read before the wait below runs the event loop, since the reply may be deleted once its
        // answer is handled.
        QCOMPARE(sent->request().sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
        QCOMPARE(sent->request().sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
        QVERIFY(sent->request().transferTimeout() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(lstMessages().size(), 1, 10000);
        QCOMPARE(lstMessages().first().iCode, 10100);
    }

    void submitPostsWhatTheDialogShowed_data()
    {
        QTest::addColumn<bool>("wholeLog");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray lastRun = "Plintra%3A%20%28Plintra%29%20Commenced%20logging%0A"
                                   "Plintra%3A%20Gr%C3%BC%C3%9Fe%20%E2%80%94%20caf%C3%A9%0A";
        const QByteArray head = "orgid=00D000000000TST";
        const QByteArray middle = "&email=jo%40example.org";
        // The description joins comments and log with a blank line, the %0A%0A at the end. An & or
        // = inside a value goes out as %26 or %3D, or it would be taken for the start of a new
        // field or value.
        const QByteArray tail = "&company=Acme%20%26%20Sons&subject=Crash%20on%20render%3F"
                                "&description=It%20stopped%20%26%20a%3Db%0Athen%20quit%0A%0A";
        const QByteArray ending = "&type=Problem&00N000000000PRD=Plintra&00N000000000VER=.0";
        // The plus of the phone number is expected as %2B, because a bare + in a form body reads
        // as a space.
        QTest::newRow("this session, all fields")
            << false << QStringLiteral("J\u00fcrgen M\u00fcller") << QStringLiteral("+44 1234")
            << head + "&name=J%C3%BCrgen%20M%C3%BCller" + middle + "&phone=%2B44%201234" + tail + lastRun + ending;
        QTest::newRow("whole log, empty name and phone") << true << QString() << QString()
                                                         << head + "&name=" + middle + "&phone=" + tail
                + "Plintra%3A%20%28Plintra%29%20Commenced%20logging%0APlintra%3A%20first%20run%0A"
                  "Plintra%3A%20%28Plintra%29%20Commenced%20logging%0APlintra%3A%20second%20run%0A"
                + lastRun + ending;
    }

    void submitPostsWhatTheDialogShowed()
    {
        QFETCH(bool, wholeLog);
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QByteArray, expected);
        // The email is stored here and never typed, so finding it in the body shows that the
        // dialog fills it from the settings.
        pGetUserSettings()->setValue(QStringLiteral("ContactEmail"), QStringLiteral("jo@example.org"));
        QString shownLog;
        const int result = iRunDialog(
            [&](frmReportError& dialog) {
                // A failed comparison returns from the lambda alone; iRunDialog still clicks the
                // button, so exec() ends.
                QCOMPARE(dialog.edtEmail->text(), QStringLiteral("jo@example.org"));
                if (wholeLog)
                    dialog.rbtnFullLog->click();
                dialog.edtName->setText(name);
                dialog.edtPhone->setText(phone);
                dialog.edtCompany->setText(QStringLiteral("Acme & Sons"));
                dialog.edtSubject->setText(QStringLiteral("Crash on render?"));
                dialog.edtComments->setPlainText(QStringLiteral("It stopped & a=b\nthen quit"));
                shownLog = dialog.edtErrorLog->toPlainText();
            },
            true);
        QCOMPARE(result, int(QDialog::Accepted));

        QTRY_COMPARE_WITH_TIMEOUT(m_pServer->requests().size(), 1, 10000);
        const testenv::HttpRequest& request = m_pServer->requests().first();
        QCOMPARE(request.baMethod, QByteArray("POST"));
        QCOMPARE(request.baTarget, kReportPath + "?encoding=UTF-8");
        QCOMPARE(request.mapHeaders.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.baBody, expected);
        QVERIFY(request.baBody.contains(QUrl::toPercentEncoding(shownLog)));

        QTRY_COMPARE_WITH_TIMEOUT(lstMessages().size(), 1, 10000);
        QCOMPARE(lstMessages().first().iCode, 10100);
        QCOMPARE(lstMessages().first().qstrText, QStringLiteral("Your error report has been sent."));
        // Submitting stores the contact fields. The null QString of the second row compares equal
        // to an empty one, so either form in the settings passes.
        QCOMPARE(varContact("ContactName").toString(), name);
        QCOMPARE(varContact("ContactCompany").toString(), QStringLiteral("Acme & Sons"));
        QCOMPARE(varContact("ContactEmail").toString(), QStringLiteral("jo@example.org"));
        QCOMPARE(varContact("ContactPhone").toString(), phone);
    }

    void failedSendingIsShown_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("server error") << "500";
        QTest::newRow("untrusted certificate") << "untrusted";
        QTest::newRow("connection refused") << "refused";
    }

    void failedSendingIsShown()
    {
        QFETCH(QString, fault);
        if (fault == QLatin1String("500")) {
            m_pServer->vRoute(kReportPath, testenv::HttpResponse {500, {}, "down", false, -1});
        } else if (fault == QLatin1String("untrusted")) {
            // This server replaces the one init() made, so route and host have to be set again.
            m_pServer = std::make_unique<testenv::LoopbackHttpsServer>(
                qstrData("untrusted-server.pem"), qstrData("untrusted-server.key"));
            QVERIFY(m_pServer->bListen());
            m_pServer->vRoute(kReportPath, testenv::HttpResponse {});
            webservicetesting::vSetReportHost(m_pServer->qstrHost());
        } else {
            // The host still names the closed server's port, so connecting is refused.
            m_pServer->vClose();
        }
        QCOMPARE(iRunDialog([](frmReportError& dialog) { dialog.edtSubject->setText(QStringLiteral("s")); }, true),
            int(QDialog::Accepted));
        QTRY_COMPARE_WITH_TIMEOUT(lstMessages().size(), 1, 10000);
        QCOMPARE(lstMessages().first().iCode, 10000);
        QVERIFY2(lstMessages().first().qstrText.startsWith(QStringLiteral("The error report could not be sent: ")),
            qPrintable(lstMessages().first().qstrText));
        // A refused connection or a failed handshake lets no HTTP request through; for status 500
        // the server has to have received one.
        if (fault != QLatin1String("500"))
            QVERIFY(m_pServer->requests().isEmpty());
    }

    void cancelSendsAndStoresNothing()
    {
        pGetUserSettings()->setValue(QStringLiteral("ContactName"), QStringLiteral("Jo"));
        const int result = iRunDialog(
            [](frmReportError& dialog) {
                dialog.edtName->setText(QStringLiteral("Someone Else"));
                dialog.edtPhone->setText(QStringLiteral("555"));
            },
            false);
        QCOMPARE(result, int(QDialog::Rejected));
        // Gives a report sent by mistake time to arrive; right after the click an empty list would
        // prove nothing.
        QTest::qWait(200);
        QVERIFY(m_pServer->requests().isEmpty());
        QCOMPARE(varContact("ContactName").toString(), QStringLiteral("Jo"));
        // init() reset the settings, so an invalid value means that the typed 555 was not written.
        QVERIFY(!varContact("ContactPhone").isValid());
        QVERIFY(lstMessages().isEmpty());
    }

    void typedFieldsAreCutToTheirLimits()
    {
        frmReportError dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.edtName, QString(100, QLatin1Char('n')));
        QTest::keyClicks(dialog.edtPhone, QString(50, QLatin1Char('5')));
        // The limit holds for text set by code as well as for typed keys: 300 characters come down
        // to 255.
        dialog.edtSubject->setText(QString(300, QLatin1Char('s')));
        QCOMPARE(dialog.edtName->text().size(), 80);
        QCOMPARE(dialog.edtPhone->text().size(), 40);
        QCOMPARE(dialog.edtSubject->text().size(), 255);
    }

    void reportErrorCommandRunsTheDialog()
    {
        testenv::ModalAnswerer answerer;
        // The slot runs a modal dialog and would block here. Started from a timer, it opens inside
        // the wait below, where the answerer can deal with it.
        QTimer::singleShot(0, m_pWindow.get(), &frmMain::actReportError_activated);
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, 5000);
        QCOMPARE(answerer.boxes().first().qstrClass, QStringLiteral("frmReportError"));
        QCOMPARE(answerer.boxes().first().qstrTitle, QStringLiteral("Report Errors"));
        QTest::qWait(100);
        QVERIFY(m_pServer->requests().isEmpty());
    }
};

// The class with Q_OBJECT stands in this .cpp file, so the moc output is included after it, where
// the class is complete.
PLINTRA_TEST_MAIN(TestReportError)
#include "tst_reporterror.moc"
