/*
 * Tests the software update from the check for a new version to the start of the installer. A
 * check posts product, build and system; an offer of four fields split by ^ is stored under
 * update/ in the user settings, and btnInstall works from those stored values. The download is
 * saved to the installer folder, its signature fetched, and the user asked before the launcher
 * runs. Here the launcher merely records its argument, and filters catch messages and quit
 * requests. init() clears settings, folder and records, so a test that downloads must first store
 * an offer.
 */
#include "WebTestSupport.h"

#include "app/ProgramState.h"
#include "app/Settings.h"
#include "mainwindow/frmMain.h"
#include "preferences/WebServices.h"
#include "preferences/frmSoftwareUpdate.h"
#include "velmor.h"

#include <QDir>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

const QByteArray kCheckPath = "/register/update_software.php";

// Signs data with SHA-256 and the private key in a PEM file; the result is empty when the key
// cannot be read or a step fails. The dialog accepts signatures made with update-signing.key, as
// initTestCase() gives it the public key that goes with it.
QByteArray baSignWithKey(const QByteArray& data, const QString& keyPath)
{
    const QByteArray pem = webtest::baReadData(keyPath);
    // The BIO reads pem in place without a copy, so pem has to outlive it. The key is complete
    // once read, and the BIO can go.
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    QByteArray signature;
    size_t length = 0;
    // The steps must run in this order and stop at the first failure; a null key skips them. The
    // last call, with no buffer, asks just for the largest size the signature can have.
    if (key && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSignUpdate(context, data.constData(), size_t(data.size())) == 1
        && EVP_DigestSignFinal(context, nullptr, &length) == 1) {
        signature.resize(qsizetype(length));
        // This call writes the signature and sets length to its true size, which for some key
        // types is below the size asked for before, so the array is cut to it.
        if (EVP_DigestSignFinal(context, reinterpret_cast<unsigned char*>(signature.data()), &length) == 1)
            signature.resize(qsizetype(length));
        else
            signature.clear();
    }
    // Both free functions accept null, so this also serves the path where no key was read.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

QVariant varUpdateSetting(const char* key)
{
    return pGetUserSettings()->value(QLatin1String(key));
}

// Hidden and system entries count too, so a partial file under such a name would not be missed. A
// folder that does not exist gives an empty list.
QStringList qstrlFilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Looks through hidden top-level windows as well, so a result does not mean that the window is on
// the screen.
QProgressDialog* pFindProgressWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<QProgressDialog*>(widget))
            return progress;
    }
    return nullptr;
}

// A payload big enough to arrive in several pieces.
QByteArray baInstallerPayload()
{
    // The 40000 lines make 628890 bytes, far more than the 100000 after which some tests hold the
    // server back. Numbered lines differ from each other, so a lost or swapped piece shows.
    QByteArray payload;
    for (int i = 0; i < 40000; ++i)
        payload += "installer-" + QByteArray::number(i) + '\n';
    return payload;
}

} // namespace

class TestSoftwareUpdate : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<frmMain> m_pWindow;
    std::unique_ptr<testenv::LoopbackHttpsServer> m_pServer;
    std::unique_ptr<frmSoftwareUpdate> m_pDialog;
    webtest::MessageCatcher m_messages;
    webtest::QuitCatcher m_quits;
    // Paths given to the launcher, recorded even when it then reports failure.
    QStringList m_launched;
    bool m_bLaunchSucceeds = true;
    // "update/version" as the launcher saw it.
    QStringList m_pendingAtLaunch;
    // Both limits are read before a test changes them, and cleanup() sets them again.
    int m_iBuildTimeout = 0;
    qint64 m_iBuildMaximumInstaller = 0;

    QString qstrData(const char* name) { return QStringLiteral(PLINTRA_TESTS_DIR "/web/data/") + QLatin1String(name); }

    // Returns a server that already listens, or null when it cannot. After m_pServer is replaced
    // by a new one, the update host has to be set again to reach it.
    std::unique_ptr<testenv::LoopbackHttpsServer> pMakeServer(
        const char* certificate = "loopback-server.pem", const char* key = "loopback-server.key")
    {
        auto server = std::make_unique<testenv::LoopbackHttpsServer>(qstrData(certificate), qstrData(key));
        return server->bListen() ? std::move(server) : nullptr;
    }

    // Sets the answer to the checks that follow; routing the same path again replaces it.
    void vAnswerCheck(const QByteArray& body, int status = 200)
    {
        testenv::HttpResponse response;
        response.iStatus = status;
        response.baBody = body;
        m_pServer->vRoute(kCheckPath, response);
    }

    // Builds a valid answer: address, file name, description and version. The name goes into both
    // the address and the second field. The address comes from m_pServer, so a test calls this
    // after its server is in place.
    QByteArray baOffer(const QByteArray& version, const QByteArray& name = "setup.bin")
    {
        return m_pServer->baUrl("/dl/" + name) + '^' + name + "^<p>Better <b>tracking</b></p>^" + version;
    }

    // Serves the installer and its signature under /dl/.
    void vServeInstaller(const QByteArray& name, const QByteArray& payload, const QByteArray& signature,
        qint64 holdAfter = -1, bool chunked = false)
    {
        // A holdAfter of -1 sends the whole body; otherwise the server stops after that many bytes
        // until vRelease(). With chunked the size is not announced. The signature is not held back
        // in either case.
        testenv::HttpResponse installer;
        installer.baBody = payload;
        installer.iHoldAfter = holdAfter;
        installer.bChunked = chunked;
        m_pServer->vRoute("/dl/" + name, installer);
        testenv::HttpResponse signatureResponse;
        signatureResponse.baBody = signature;
        m_pServer->vRoute("/dl/" + name + ".sig", signatureResponse);
    }

    // Runs one check and tells whether it ended, not whether it found an offer. The spy is
    // connected before the check starts, and the count catches a signal sent during the call
    // itself, which wait() would not see.
    bool bCheck(frmSoftwareUpdate& dialog, bool manual = false, int waitMs = 10000)
    {
        QSignalSpy finished(&dialog, &frmSoftwareUpdate::updateCheckFinished);
        if (manual)
            dialog.vCheckNow();
        else
            dialog.vSendUpdateCheck();
        return finished.wait(waitMs) || finished.count() > 0;
    }

    void vDeliverMessages() { QCoreApplication::sendPostedEvents(m_pWindow.get()); }

    // Texts of the messages with this code since init(), in the order they came. Queued events are
    // delivered first, so one posted just before the call is included.
    QStringList qstrlMessages(int code)
    {
        vDeliverMessages();
        QStringList texts;
        for (const webtest::PostedMessage& message : m_messages.lstMessages) {
            if (message.iCode == code)
                texts << message.qstrText;
        }
        return texts;
    }

private slots:
    void initTestCase()
    {
        webtest::vUseLoopbackOnly(qstrData("test-ca.pem"));
        webservicetesting::vSetUpdatePublicKey(webtest::baReadData(qstrData("update-signing.pub")));
        // No installer is started: the launcher notes the path and the version still stored at
        // that moment, then returns what the test chose.
        webservicetesting::vSetInstallerLauncher([this](const QString& path) {
            m_launched << path;
            m_pendingAtLaunch << varUpdateSetting("update/version").toString();
            return m_bLaunchSucceeds;
        });
        m_pWindow = std::make_unique<frmMain>();
        m_pWindow->installEventFilter(&m_messages);
        // The filter sits on the application object because quit requests go there; one that got
        // through would end the test run.
        qApp->installEventFilter(&m_quits);
        m_iBuildTimeout = iGetTransferTimeoutMs();
        m_iBuildMaximumInstaller = iGetMaximumInstallerSize();
    }

    void cleanupTestCase()
    {
        qApp->removeEventFilter(&m_quits);
        m_pWindow.reset();
        webservicetesting::vRestoreBuildValues();
    }

    void init()
    {
        testenv::vResetSettings();
        // A setup.bin left by an earlier row would make the next download choose another name, so
        // the folder goes first.
        QDir(frmSoftwareUpdate::qstrGetInstallerFolder()).removeRecursively();
        m_pServer = pMakeServer();
        QVERIFY(m_pServer);
        webservicetesting::vSetUpdateHost(m_pServer->qstrHost());
        // Late messages of the row before are delivered and then cleared, in this order, so they
        // are not counted here.
        vDeliverMessages();
        m_messages.lstMessages.clear();
        m_quits.iQuitRequests = 0;
        m_launched.clear();
        m_pendingAtLaunch.clear();
        m_bLaunchSucceeds = true;
        m_pDialog = std::make_unique<frmSoftwareUpdate>();
    }

    void cleanup()
    {
        // The dialog owns the network manager, so requests still open end with it. With the server
        // closed first, they could fail and post messages.
        m_pDialog.reset();
        m_pServer.reset();
        webservicetesting::vSetTransferTimeout(m_iBuildTimeout);
        webservicetesting::vSetMaximumInstallerSize(m_iBuildMaximumInstaller);
        // The progress window may be deleted only once the event loop runs again, and a leftover
        // would be found by pFindProgressWindow() in the next test.
        QTRY_VERIFY_WITH_TIMEOUT(!pFindProgressWindow(), 5000);
    }

    void checkSendsTheFieldsPercentEncoded_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QByteArray>("expected");
        // Hyphen and underscore need no encoding, so on 64-bit Linux this gives &os=linux-x86_64.
        const QByteArray os = "&os="
            + QUrl::toPercentEncoding(QSysInfo::kernelType() + QLatin1Char('-') + QSysInfo::currentCpuArchitecture());
        QTest::newRow("plain name") << "plintra" << false << "&product=Plintra&build=4127" + os;
        QTest::newRow("space in the name") << "plintra4ae" << false << "&product=Plintra%204AE&build=4127" + os;
        QTest::newRow("forced build") << "plintra" << true << "&product=Plintra&build=0000" + os;
    }

    void checkSendsTheFieldsPercentEncoded()
    {
        QFETCH(QString, product);
        QFETCH(bool, force);
        QFETCH(QByteArray, expected);
        vSetProduct(product);
        pGetUserSettings()->setValue(QStringLiteral("update/force"), force);
        // One field without ^ is no offer, so the check ends without storing anything.
        vAnswerCheck("nothing new");
        const bool answered = bCheck(*m_pDialog);
        // Put back before the first QVERIFY that could return, or later tests would run as the
        // other product.
        vSetProduct(QStringLiteral("plintra"));
        QVERIFY(answered);

        QCOMPARE(m_pServer->requests().size(), 1);
        const testenv::HttpRequest& request = m_pServer->requests().first();
        QCOMPARE(request.baMethod, QByteArray("POST"));
        QCOMPARE(request.baTarget, kCheckPath);
        QCOMPARE(request.mapHeaders.value("host"), m_pServer->qstrHost().toLatin1());
        QCOMPARE(request.mapHeaders.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.baBody, expected);
    }

    void replyDecidesTheStoredUpdate_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("skipped");
        QTest::addColumn<bool>("stored");
        // The test swaps 4fields for a real offer of version 10: rows are built before init(),
        // when there is no server to give an address.
        QTest::newRow("four fields") << 200 << QByteArray("4fields") << QString() << true;
        QTest::newRow("three fields") << 200 << QByteArray("a^b^c") << QString() << false;
        QTest::newRow("five fields") << 200 << QByteArray("a^setup.bin^c^2.1^e") << QString() << false;
        QTest::newRow("status 500") << 500 << QByteArray("4fields") << QString() << false;
        // Compared as text, 10 would come before 9 and be held back; as numbers it is newer and is
        // stored.
        QTest::newRow("10 after 9 was skipped") << 200 << QByteArray("4fields") << QStringLiteral("9") << true;
        QTest::newRow("skipped version again") << 200 << QByteArray("4fields") << QStringLiteral("10") << false;
        // Version 10 is offered against a skipped 10.1. Its missing part counts as 0, so the offer
        // is older and is dropped.
        QTest::newRow("older than skipped") << 200 << QByteArray("4fields") << QStringLiteral("10.1") << false;
    }

    void replyDecidesTheStoredUpdate()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, skipped);
        QFETCH(bool, stored);
        if (reply == "4fields")
            reply = baOffer("10");
        if (!skipped.isEmpty())
            pGetUserSettings()->setValue(QStringLiteral("update/lastversionskipped"), skipped);
        vAnswerCheck(reply, status);
        QVERIFY(bCheck(*m_pDialog));

        QCOMPARE(frmSoftwareUpdate::bIsUpdateAvailable(), stored);
        if (stored) {
            QCOMPARE(varUpdateSetting("update/version").toString(), QStringLiteral("10"));
            QCOMPARE(varUpdateSetting("update/installerURL").toString(),
                QString::fromLatin1(m_pServer->baUrl("/dl/setup.bin")));
            // The stored value is a full path in the installer folder, not the bare name from the
            // answer.
            QCOMPARE(varUpdateSetting("update/installerfile").toString(),
                frmSoftwareUpdate::qstrGetInstallerFolder() + QStringLiteral("setup.bin"));
            QCOMPARE(
                varUpdateSetting("update/description").toString(), QStringLiteral("<p>Better <b>tracking</b></p>"));
            QCOMPARE(varUpdateSetting("update/downloaded").toBool(), false);
        } else {
            // An invalid value means the key was never written, so a refused answer leaves no part
            // of an offer behind.
            for (const char* key : {"update/version", "update/installerURL", "update/installerfile",
                     "update/description", "update/downloaded"})
                QVERIFY2(!varUpdateSetting(key).isValid(), key);
        }
        QCOMPARE(varUpdateSetting("update/lastversionskipped").toString(), skipped);
        // An automatic check tells the user nothing.
        QVERIFY(qstrlMessages(10000).isEmpty());
        QVERIFY(qstrlMessages(10100).isEmpty());
    }

    // A manual check opens the offer modally while bCheck waits. Skipping stores the version as
    // skipped and drops the offer, after which the user is told that there are no updates.
    void manualCheckShowsTheOfferAndSkipEndsInNoUpdates()
    {
        vAnswerCheck(baOffer("2.1"));
        QString shownDescription;
        bool skipped = false;
        webtest::ModalHandler handler([&](QWidget* modal) {
            auto* dialog = qobject_cast<frmSoftwareUpdate*>(modal);
            if (!dialog || skipped)
                return;
            // Read before the click closes the window. The description is rendered, so its tags
            // are gone from the plain text.
            shownDescription = dialog->tedtUpdateInfo->toPlainText();
            skipped = true;
            dialog->btnSkip->click();
        });
        QVERIFY(bCheck(*m_pDialog, true));

        QVERIFY(skipped);
        QCOMPARE(shownDescription, QStringLiteral("Better tracking"));
        QCOMPARE(varUpdateSetting("update/lastversionskipped").toString(), QStringLiteral("2.1"));
        QVERIFY(!frmSoftwareUpdate::bIsUpdateAvailable());
        QCOMPARE(qstrlMessages(10100), QStringList {QStringLiteral("No updates available.")});
        vDeliverMessages();
        QCOMPARE(m_messages.lstMessages.first().qstrTitle, QString());
    }

    void failedManualCheckSaysSoAndEndsTheManualCheck_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("status 500") << "500";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("untrusted certificate") << "untrusted";
        QTest::newRow("redirect to another server") << "redirect";
        QTest::newRow("installer on another server") << "foreign installer";
        QTest::newRow("installer over http") << "http installer";
        QTest::newRow("installer name with separators") << "../../x";
    }

    void failedManualCheckSaysSoAndEndsTheManualCheck()
    {
        QFETCH(QString, failure);
        // A second server with an accepted certificate and a full offer. Following the redirect to
        // it would succeed, so its empty request list shows that the check stayed with its own
        // server.
        std::unique_ptr<testenv::LoopbackHttpsServer> other = pMakeServer();
        QVERIFY(other);
        other->vRoute(kCheckPath, testenv::HttpResponse {200, {}, baOffer("3.0"), false, -1});
        if (failure == QLatin1String("500")) {
            vAnswerCheck("", 500);
        } else if (failure == QLatin1String("refused")) {
            // The host still names this server's port, where nothing listens now.
            m_pServer->vClose();
        } else if (failure == QLatin1String("untrusted")) {
            m_pServer = pMakeServer("untrusted-server.pem", "untrusted-server.key");
            QVERIFY(m_pServer);
            webservicetesting::vSetUpdateHost(m_pServer->qstrHost());
            vAnswerCheck(baOffer("3.0"));
        } else if (failure == QLatin1String("redirect")) {
            m_pServer->vRoute(
                kCheckPath, testenv::HttpResponse {302, {{"Location", other->baUrl(kCheckPath)}}, {}, false, -1});
        } else if (failure == QLatin1String("foreign installer")) {
            // Four proper fields, refused because the installer's address is not on the update
            // server.
            vAnswerCheck(other->baUrl("/dl/setup.bin") + "^setup.bin^text^3.0");
        } else if (failure == QLatin1String("http installer")) {
            // Here server and path are right, and the scheme alone is wrong.
            vAnswerCheck("http://" + m_pServer->qstrHost().toLatin1() + "/dl/setup.bin^setup.bin^text^3.0");
        } else {
            vAnswerCheck(baOffer("3.0", failure.toLatin1()));
        }
        testenv::ModalAnswerer answerer;
        QVERIFY(bCheck(*m_pDialog, true));

        const QStringList errors = qstrlMessages(10000);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("The check for software updates failed: ")),
            qPrintable(errors.first()));
        QVERIFY(qstrlMessages(10100).isEmpty());
        QVERIFY(!frmSoftwareUpdate::bIsUpdateAvailable());
        // A failed check opens no window; the one message is all the user gets.
        QVERIFY(answerer.boxes().isEmpty());
        QVERIFY(other->requests().isEmpty());

        // The manual check is over: a later automatic check with an offer stays silent.
        m_pServer = pMakeServer();
        // The same dialog object goes on with the new server, so a manual mark left standing from
        // the failed check would open the offer's window here.
        webservicetesting::vSetUpdateHost(m_pServer->qstrHost());
        vAnswerCheck(baOffer("3.0"));
        QVERIFY(bCheck(*m_pDialog));
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
        QVERIFY(answerer.boxes().isEmpty());
        // The list is not cleared in between, so one message in total means that the second check
        // added none.
        QCOMPARE(qstrlMessages(10000).size(), 1);
    }

    void checkNowWorksWithoutAStartUpDialog()
    {
        // m_pDialog exists already, yet the global pointer is null: a dialog made directly does
        // not register itself there.
        QCOMPARE(g_pSoftwareUpdate, nullptr);
        vAnswerCheck("a^b^c");
        // Creates the global dialog as a child of the main window. The three fields of the answer
        // are no offer, so no modal window comes up that would need closing.
        frmSoftwareUpdate::vStartManualCheck();
        QVERIFY(g_pSoftwareUpdate);
        QCOMPARE(g_pSoftwareUpdate->parentWidget(), m_pWindow.get());
        QTRY_COMPARE_WITH_TIMEOUT(qstrlMessages(10100), QStringList {QStringLiteral("No updates available.")}, 10000);
        QCOMPARE(m_pServer->requests().size(), 1);
        // Deleting the dialog has to clear the pointer, or the next manual check would use a dead
        // object.
        delete g_pSoftwareUpdate;
        QCOMPARE(g_pSoftwareUpdate, nullptr);
    }

    void withoutAnUpdateServerNothingIsSent()
    {
        webservicetesting::vSetUpdateHost(QString());
        // The automatic check stays silent and the manual one explains itself, hence one message
        // for two calls.
        m_pDialog->vSendUpdateCheck();
        m_pDialog->vCheckNow();
        QTest::qWait(100);
        QVERIFY(m_pServer->requests().isEmpty());
        QCOMPARE(qstrlMessages(10100),
            QStringList {QStringLiteral("This build of Plintra does not check for software updates.")});
    }

    void upgradeNowWithoutAnAddressStaysOpen()
    {
        m_pDialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pDialog.get()));
        // The settings are empty, so there is no installer address: the click must neither close
        // the dialog nor open a progress window.
        m_pDialog->btnInstall->click();
        QVERIFY(m_pDialog->isVisible());
        QTest::qWait(100);
        QVERIFY(m_pServer->requests().isEmpty());
        QVERIFY(!pFindProgressWindow());
    }

    void verifiedDownloadIsLaunchedOnceThenSettingsReset_data()
    {
        QTest::addColumn<bool>("fileAlreadyThere");
        QTest::newRow("fresh folder") << false;
        QTest::newRow("a file of that name exists") << true;
    }

    void verifiedDownloadIsLaunchedOnceThenSettingsReset()
    {
        QFETCH(bool, fileAlreadyThere);
        const QString folder = frmSoftwareUpdate::qstrGetInstallerFolder();
        if (fileAlreadyThere) {
            QVERIFY(QDir().mkpath(folder));
            // The file is closed, and so written out, at the end of this block, before the
            // download looks at the folder.
            QFile old(folder + QStringLiteral("setup.bin"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("keep me");
        }
        const QByteArray payload = baInstallerPayload();
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")));
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        testenv::ModalAnswerer answerer(QMessageBox::Yes);
        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        // The window exists as soon as click() returns, so its bar can be watched before the first
        // data arrives.
        QProgressDialog* progress = pFindProgressWindow();
        QVERIFY(progress);
        QCOMPARE(progress->labelText(), QStringLiteral("Downloading Software Update."));
        auto* bar = progress->findChild<QProgressBar*>();
        QVERIFY(bar);
        QSignalSpy values(bar, &QProgressBar::valueChanged);
        QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), 1, 10000);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.last().first().toInt(), 100);

        // An existing file is left alone, and the new name gets a number before its extension:
        // setup.bin becomes setup-1.bin.
        const QString expectedName = fileAlreadyThere ? QStringLiteral("setup-1.bin") : QStringLiteral("setup.bin");
        QCOMPARE(m_launched.first(), folder + expectedName);
        QCOMPARE(webtest::baReadData(m_launched.first()), payload);
        if (fileAlreadyThere)
            QCOMPARE(webtest::baReadData(folder + QStringLiteral("setup.bin")), QByteArray("keep me"));
        QCOMPARE(answerer.boxes().size(), 1);
        QVERIFY(answerer.boxes().first().qstrText.startsWith(
            QStringLiteral("The installer has been downloaded to ") + QDir::toNativeSeparators(folder + expectedName)));
        // Settings were still pending while the launcher ran, and reset only after it.
        QCOMPARE(m_pendingAtLaunch, QStringList {QStringLiteral("2.1")});
        QVERIFY(!frmSoftwareUpdate::bIsUpdateAvailable());
        QCOMPARE(varUpdateSetting("update/downloaded").toBool(), false);
        // After a successful start the program asks to quit; the filter counts the request and the
        // test goes on.
        QTRY_COMPARE_WITH_TIMEOUT(m_quits.iQuitRequests, 1, 5000);
        QVERIFY(qstrlMessages(10000).isEmpty());
        // Leaves time for a wrong second launch to show.
        QTest::qWait(50);
        QCOMPARE(m_launched.size(), 1);
    }

    void unverifiedDownloadIsDeletedAndNeverLaunched_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("tampered installer") << "tampered";
        QTest::newRow("signed by another key") << "other key";
        QTest::newRow("empty signature") << "empty";
        QTest::newRow("no signature on the server") << "missing";
    }

    void unverifiedDownloadIsDeletedAndNeverLaunched()
    {
        QFETCH(QString, fault);
        const QByteArray payload = baInstallerPayload();
        QByteArray served = payload;
        // Made over the untouched payload, so a change to served alone breaks the match.
        QByteArray signature = baSignWithKey(payload, qstrData("update-signing.key"));
        // Ten lines of 12 bytes and 67 lines of 13 take up 991 bytes, so offset 1000 is the hyphen
        // of installer-77. One byte of 628890 then differs from what was signed.
        if (fault == QLatin1String("tampered"))
            served[1000] = 'X';
        else if (fault == QLatin1String("other key"))
            signature = baSignWithKey(payload, qstrData("other-signing.key"));
        else if (fault == QLatin1String("empty"))
            signature.clear();
        vServeInstaller("setup.bin", served, signature);
        // Routed after vServeInstaller, so this answer takes the place of the signature.
        if (fault == QLatin1String("missing"))
            m_pServer->vRoute("/dl/setup.bin.sig", testenv::HttpResponse {404, {}, "no", false, -1});
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        testenv::ModalAnswerer answerer(QMessageBox::Yes);
        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), false);

        QVERIFY(qstrlFilesIn(frmSoftwareUpdate::qstrGetInstallerFolder()).isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(answerer.boxes().isEmpty());
        QCOMPARE(qstrlMessages(10000).size(), 1);
        // The window may be hidden but not yet deleted, so either state passes.
        QVERIFY(!pFindProgressWindow() || !pFindProgressWindow()->isVisible());
        // The update stays pending for another try.
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
        QCOMPARE(varUpdateSetting("update/downloaded").toBool(), false);
        QCOMPARE(m_quits.iQuitRequests, 0);
    }

    void failedDownloadClosesTheProgressAndSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("404") << "404";
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("redirect to another server") << "redirect";
    }

    void failedDownloadClosesTheProgressAndSaysWhy()
    {
        QFETCH(QString, fault);
        std::unique_ptr<testenv::LoopbackHttpsServer> other = pMakeServer();
        QVERIFY(other);
        const QByteArray payload = baInstallerPayload();
        // The other server has the whole installer, so a followed redirect would bring a file and
        // show up in its request list.
        other->vRoute("/dl/setup.bin", testenv::HttpResponse {200, {}, payload, false, -1});
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));
        // The check needed the server, so the fault comes after it. The 404 row changes nothing
        // here, as no test code routes /dl/setup.bin on m_pServer.
        if (fault == QLatin1String("refused"))
            m_pServer->vClose();
        else if (fault == QLatin1String("redirect"))
            m_pServer->vRoute("/dl/setup.bin",
                testenv::HttpResponse {302, {{"Location", other->baUrl("/dl/setup.bin")}}, {}, false, -1});

        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), false);

        const QStringList errors = qstrlMessages(10000);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("The software update could not be downloaded: ")),
            qPrintable(errors.first()));
        QTRY_VERIFY_WITH_TIMEOUT(!pFindProgressWindow(), 5000);
        QVERIFY(qstrlFilesIn(frmSoftwareUpdate::qstrGetInstallerFolder()).isEmpty());
        QVERIFY(other->requests().isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
    }

    void storedNameOutsideTheFolderWritesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("over a file two folders up") << "../../x" << true;
        // Nothing there, so only the name check stands between the download and the file.
        QTest::newRow("to a free name one folder up") << "../escaped.bin" << false;
    }

    void storedNameOutsideTheFolderWritesNothing()
    {
        QFETCH(QString, name);
        QFETCH(bool, fileThere);
        const QByteArray payload = baInstallerPayload();
        // Installer and signature match, so a download that did start would pass the signature
        // check; the name is the one thing wrong.
        vServeInstaller("x", payload, baSignWithKey(payload, qstrData("update-signing.key")));
        const QString folder = frmSoftwareUpdate::qstrGetInstallerFolder();
        // cleanPath resolves the dots: from a folder /a/b/c/ the name ../../x leads to /a/x.
        const QString outsidePath = QDir::cleanPath(folder + name);
        // The parent folder is created because a missing one would stop the write by itself, and
        // the test would pass for the wrong reason.
        QVERIFY(QDir().mkpath(QFileInfo(outsidePath).path()));
        QFile::remove(outsidePath);
        auto removeOutside = qScopeGuard([&] { QFile::remove(outsidePath); });
        if (fileThere) {
            QFile outside(outsidePath);
            QVERIFY(outside.open(QIODevice::WriteOnly));
            outside.write("outside");
        }
        // Written straight to the settings, since a check refuses such a name before storing it.
        // The install step has to test the stored path on its own.
        QSettings* settings = pGetUserSettings();
        settings->setValue(QStringLiteral("update/version"), QStringLiteral("2.1"));
        settings->setValue(QStringLiteral("update/installerURL"), QString::fromLatin1(m_pServer->baUrl("/dl/x")));
        settings->setValue(QStringLiteral("update/installerfile"), folder + name);

        testenv::ModalAnswerer answerer(QMessageBox::No);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(qstrlMessages(10000).size(), 1, 5000);
        QTest::qWait(200);
        // The path is refused before the first request, not after the download.
        QVERIFY(m_pServer->requests().isEmpty());
        QCOMPARE(webtest::baReadData(outsidePath), fileThere ? QByteArray("outside") : QByteArray());
        // baReadData gives an empty array for a missing file and for an empty one, so existence is
        // checked apart.
        QCOMPARE(QFileInfo::exists(outsidePath), fileThere);
        QVERIFY(qstrlFilesIn(folder).isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(answerer.boxes().isEmpty());
    }

    void bodyStreamsToDiskAndCancelRemovesIt()
    {
        const QByteArray payload = baInstallerPayload();
        // The server sends 100000 of the 628890 bytes and holds the rest, so the download is still
        // open when it is cancelled.
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")), 100000);
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        const QString partial = frmSoftwareUpdate::qstrGetInstallerFolder() + QStringLiteral("setup.bin");
        // A new QFileInfo at each poll reads the size afresh. Reaching 100000 means that the bytes
        // are written while the download runs, and under the final name.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(100000), 10000);
        QCOMPARE(finished.count(), 0);

        QProgressDialog* progress = pFindProgressWindow();
        QVERIFY(progress);
        auto* cancel = progress->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 5000);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!QFileInfo::exists(partial));
        // Cancelling is no failure: downloadFinished carries false, but no message is posted.
        QVERIFY(qstrlMessages(10000).isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
    }

    void unknownSizeLeavesTheProgressAlone()
    {
        const QByteArray payload = baInstallerPayload();
        // Sent in chunks, the answer carries no total size, so there is no share that the bar
        // could show.
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")), 100000, true);
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        testenv::ModalAnswerer answerer(QMessageBox::No);
        m_pDialog->btnInstall->click();
        QProgressDialog* progress = pFindProgressWindow();
        QVERIFY(progress);
        auto* bar = progress->findChild<QProgressBar*>();
        QSignalSpy values(bar, &QProgressBar::valueChanged);
        const QString partial = frmSoftwareUpdate::qstrGetInstallerFolder() + QStringLiteral("setup.bin");
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(partial).size(), qint64(100000), 10000);
        // The first 100000 bytes are on disk; this leaves time for a bar change made because of
        // them to be seen.
        QTest::qWait(100);
        QVERIFY(values.isEmpty());
        // Sends the part held back, so the download can end and the signature be checked.
        m_pServer->vRelease();
        QTRY_COMPARE_WITH_TIMEOUT(answerer.boxes().size(), 1, 10000);

        // Answered No: the verified installer stays, and nothing starts.
        QVERIFY(m_launched.isEmpty());
        // The file stays and is marked as downloaded, unlike after a successful launch, which
        // resets the settings.
        QCOMPARE(varUpdateSetting("update/downloaded").toBool(), true);
        QCOMPARE(webtest::baReadData(varUpdateSetting("update/installerfile").toString()), payload);
    }

    void failedStartIsReportedAndKeepsTheUpdate()
    {
        // The launcher still records the path and then returns false, so m_launched gets one entry
        // although the start failed.
        m_bLaunchSucceeds = false;
        const QByteArray payload = baInstallerPayload();
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")));
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        testenv::ModalAnswerer answerer(QMessageBox::Yes);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(qstrlMessages(10000),
            QStringList {QStringLiteral("Install Failed: The process failed to start. Either the "
                                        "invoked program is missing, or you may have insufficient "
                                        "permissions to invoke the program.")},
            5000);
        // The file passed its signature check, so the update stays stored as downloaded and the
        // program does not quit.
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
        QCOMPARE(varUpdateSetting("update/downloaded").toBool(), true);
        QTest::qWait(50);
        QCOMPARE(m_quits.iQuitRequests, 0);
    }

    void installerChangedBeforeLaunchIsDeleted()
    {
        const QByteArray payload = baInstallerPayload();
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")));
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        const QString path = frmSoftwareUpdate::qstrGetInstallerFolder() + QStringLiteral("setup.bin");
        bool answered = false;
        // The question comes after the first signature check and before the launch, and the
        // handler changes the file in that gap. The signature therefore has to be checked again
        // after the answer.
        webtest::ModalHandler handler([&](QWidget* modal) {
            auto* question = qobject_cast<QMessageBox*>(modal);
            if (!question || answered)
                return;
            answered = true;
            QFile file(path);
            // ReadWrite keeps the content: seven bytes from offset 10 on are overwritten and the
            // size stays the same, so comparing sizes would not show the change.
            if (file.open(QIODevice::ReadWrite)) {
                file.seek(10);
                file.write("swapped");
            }
            question->button(QMessageBox::Yes)->click();
        });
        m_pDialog->btnInstall->click();
        QTRY_VERIFY_WITH_TIMEOUT(answered, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(qstrlMessages(10000).size(), 1, 5000);
        QVERIFY(m_launched.isEmpty());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
        // The changed file is deleted and is not marked as downloaded, while the offer itself
        // stays for another try.
        QCOMPARE(varUpdateSetting("update/downloaded").toBool(), false);
        QCOMPARE(m_quits.iQuitRequests, 0);
    }

    // A server that takes the connection and never answers ends the check after the
    // transfer timeout; the user hears why, and Check Now asks again.
    void silentServerTimesOutAndCheckNowWorksAgain()
    {
        webservicetesting::vSetTransferTimeout(300);
        webtest::SilentServer silent;
        QVERIFY(silent.bListen());
        webservicetesting::vSetUpdateHost(silent.qstrHost());
        // One spy serves both checks: its count goes from 1 to 2, and the list of messages grows
        // likewise.
        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::updateCheckFinished);
        const QString timedOut
            = QStringLiteral("The check for software updates failed: the server did not answer in time.");

        m_pDialog->vCheckNow();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(qstrlMessages(10000), QStringList {timedOut});

        // This call would send nothing if the timed-out check were still taken to be running.
        m_pDialog->vCheckNow();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QVERIFY(silent.iConnections >= 1);
        QCOMPARE(qstrlMessages(10000), QStringList({timedOut, timedOut}));
        QVERIFY(qstrlMessages(10100).isEmpty());
        QVERIFY(!frmSoftwareUpdate::bIsUpdateAvailable());
    }

    void stalledDownloadTimesOut()
    {
        const QByteArray payload = baInstallerPayload();
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")), 100000);
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));
        // Set after the check, which keeps the normal time. The timeout runs while no bytes move,
        // so the server's stop after 100000 bytes ends the download.
        webservicetesting::vSetTransferTimeout(300);

        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(qstrlMessages(10000),
            QStringList {QStringLiteral(
                "The software update could not be downloaded: the server did not answer in time.")});
        QTRY_VERIFY_WITH_TIMEOUT(!pFindProgressWindow(), 5000);
        QVERIFY(qstrlFilesIn(frmSoftwareUpdate::qstrGetInstallerFolder()).isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
    }

    // The installer is taken up to the largest size allowed, whether its size is announced
    // or not; a larger one stops with a message and leaves no file.
    void installerSizeIsBounded_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("overTheMaximum");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qint64>("holdAfter");
        QTest::newRow("announced, one byte over") << false << 1 << false << qint64(-1);
        QTest::newRow("announced, far over") << false << 300000 << false << qint64(-1);
        // Refused on the announcement, before the rest (which never comes) would be waited for.
        QTest::newRow("announced over, then nothing more") << false << 300000 << false << qint64(0);
        // The limit itself is allowed: payload and maximum are both 628890 bytes.
        QTest::newRow("announced, exactly the maximum") << false << 0 << true << qint64(-1);
        // Without an announced size the excess shows only by counting: the limit is 628889, and
        // byte 628890 is the one too many.
        QTest::newRow("not announced, one byte over") << true << 1 << false << qint64(-1);
        QTest::newRow("not announced, far over") << true << 300000 << false << qint64(-1);
        QTest::newRow("not announced, exactly the maximum") << true << 0 << true << qint64(-1);
    }

    void installerSizeIsBounded()
    {
        QFETCH(bool, chunked);
        QFETCH(int, overTheMaximum);
        QFETCH(bool, taken);
        QFETCH(qint64, holdAfter);
        const QByteArray payload = baInstallerPayload();
        // The limit moves and the payload stays: one over gives 628889, and 300000 over gives
        // 328890.
        webservicetesting::vSetMaximumInstallerSize(payload.size() - overTheMaximum);
        vServeInstaller(
            "setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")), holdAfter, chunked);
        vAnswerCheck(baOffer("2.1"));
        QVERIFY(bCheck(*m_pDialog));

        testenv::ModalAnswerer answerer(QMessageBox::Yes);
        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.first().first().toBool(), taken);
        if (taken) {
            // downloadFinished can come before the launch, so the launch needs a wait of its own.
            QTRY_COMPARE_WITH_TIMEOUT(m_launched.size(), 1, 5000);
            QCOMPARE(webtest::baReadData(m_launched.first()), payload);
            return;
        }
        const QStringList errors = qstrlMessages(10000);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("The software update could not be downloaded: it is larger "
                                                          "than the ")),
            qPrintable(errors.first()));
        QVERIFY(qstrlFilesIn(frmSoftwareUpdate::qstrGetInstallerFolder()).isEmpty());
        QVERIFY(m_launched.isEmpty());
        QVERIFY(answerer.boxes().isEmpty());
        QVERIFY(frmSoftwareUpdate::bIsUpdateAvailable());
    }

    // A check's answer is four short fields: a larger one is refused before it is read.
    void oversizedCheckAnswerIsRefused_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<int>("descriptionSize");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("held");
        // 3 << 19 is 1572864 bytes, half as much again as 1 MiB.
        QTest::newRow("announced, 1.5 MiB") << false << (3 << 19) << true << false;
        QTest::newRow("not announced, 1.5 MiB") << true << (3 << 19) << true << false;
        // Refused as it grows, not only once it ends: this one never does.
        QTest::newRow("not announced, 3 MiB of which 2 MiB come") << true << (3 << 20) << true << true;
        QTest::newRow("announced 3 MiB of which nothing comes") << false << (3 << 20) << true << true;
        // Minus binds tighter than the stream operator, so the row holds 1048576 - 4096 = 1044480.
        // The 4096 leave room for the address, name, version and comment marks.
        QTest::newRow("announced, just under 1 MiB") << false << (1 << 20) - 4096 << false << false;
    }

    void oversizedCheckAnswerIsRefused()
    {
        QFETCH(bool, chunked);
        QFETCH(int, descriptionSize);
        QFETCH(bool, refused);
        QFETCH(bool, held);
        // The bulk in a comment: should the cap give way, the offer's window lays out nothing
        // of it (a word of megabytes would hold the window for minutes), and a held answer
        // ends at the transfer timeout. That timeout is far above what the refusal takes: under
        // the sanitizers on a loaded machine, the handshake and the first megabyte alone took
        // over two seconds.
        webservicetesting::vSetTransferTimeout(30000);
        const QByteArray description = "<!--" + QByteArray(descriptionSize, 'w') + "-->";
        testenv::HttpResponse response;
        response.baBody = m_pServer->baUrl("/dl/setup.bin") + "^setup.bin^" + description + "^2.1";
        response.bChunked = chunked;
        // A chunked answer stops after 2 MiB, past the limit. An announced one sends no body at
        // all, so its length in the header must be enough to refuse it.
        if (held)
            response.iHoldAfter = chunked ? 2 << 20 : 0;
        m_pServer->vRoute(kCheckPath, response);
        testenv::ModalAnswerer answerer;
        // A manual check tells why it refused; an answer taken is stored without a window.
        QVERIFY(bCheck(*m_pDialog, refused, 60000));

        QCOMPARE(frmSoftwareUpdate::bIsUpdateAvailable(), !refused);
        QVERIFY(answerer.boxes().isEmpty());
        const QStringList errors = qstrlMessages(10000);
        if (refused) {
            QCOMPARE(errors,
                QStringList {QStringLiteral(
                    "The check for software updates failed: the update server's answer is too large.")});
        } else {
            QVERIFY(errors.isEmpty());
            // An answer below the limit is stored whole: 1044480 letters and the 7 characters of
            // the comment marks around them.
            QCOMPARE(varUpdateSetting("update/description").toString().size(), description.size());
        }
    }

    // Every request of the update asks for TLS 1.2 or later and has a transfer timeout; the
    // installer and its signature are held by the network layer only a bounded part at a time.
    void everyRequestIsBoundedAndAsksForTls12()
    {
        const QByteArray payload = baInstallerPayload();
        vServeInstaller("setup.bin", payload, baSignWithKey(payload, qstrData("update-signing.key")));
        vAnswerCheck(baOffer("2.1"));
        // Called directly and not through bCheck, because the reply must be looked at while it is
        // open, before the event loop runs.
        m_pDialog->vSendUpdateCheck();
        auto* network = m_pDialog->findChild<QNetworkAccessManager*>();
        QVERIFY(network);
        struct Seen {
            QString qstrPath;
            QSsl::SslProtocol eProtocol;
            int iTimeout;
            qint64 iBuffer;
        };
        QList<Seen> seen;
        auto vNote = [&seen](QNetworkReply* reply) {
            seen << Seen {reply->url().path(), reply->request().sslConfiguration().protocol(),
                reply->request().transferTimeout(), reply->readBufferSize()};
        };
        // Replies are children of their manager, so the reply to the check is found here without a
        // signal.
        for (QNetworkReply* reply : network->findChildren<QNetworkReply*>())
            vNote(reply);
        QSignalSpy checked(m_pDialog.get(), &frmSoftwareUpdate::updateCheckFinished);
        QVERIFY(checked.wait(10000));
        // Connected once the check is over, so its reply is not noted twice. The replies of the
        // download are noted as they finish, while they still exist.
        connect(network, &QNetworkAccessManager::finished, this, vNote);

        testenv::ModalAnswerer answerer(QMessageBox::No);
        QSignalSpy finished(m_pDialog.get(), &frmSoftwareUpdate::downloadFinished);
        m_pDialog->btnInstall->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // vNote refers to the local list seen, so the connection must not outlive this function.
        disconnect(network, &QNetworkAccessManager::finished, this, nullptr);

        QStringList paths;
        for (const Seen& request : seen) {
            paths << request.qstrPath;
            QCOMPARE(request.eProtocol, QSsl::TlsV1_2OrLater);
            QVERIFY(request.iTimeout > 0);
            QCOMPARE(request.iTimeout, iGetTransferTimeoutMs());
            // In Qt a read buffer size of 0 means no limit, so the value has to be above 0 as well
            // as at most 1 MiB.
            if (request.qstrPath.startsWith(QLatin1String("/dl/")))
                QVERIFY2(request.iBuffer > 0 && request.iBuffer <= (1 << 20), qPrintable(request.qstrPath));
        }
        // Exactly three requests in this order; the signature comes after the installer.
        QCOMPARE(paths, QStringList({QString::fromLatin1(kCheckPath), QStringLiteral("/dl/setup.bin"),
                            QStringLiteral("/dl/setup.bin.sig")}));
    }

    void versionsCompareAsDottedNumbers_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        QTest::newRow("10 after 9") << "10"
                                    << "9" << 1;
        QTest::newRow("9 before 10") << "9"
                                     << "10" << -1;
        QTest::newRow("minor 10 after minor 9") << "2.10"
                                                << "2.9" << 1;
        // A missing part counts as 0, so 2.0 and 2 are equal. For the same reason 2.0.1 is newer
        // than 2.0, as its last part 1 stands against 0.
        QTest::newRow("missing part is 0") << "2.0"
                                           << "2" << 0;
        QTest::newRow("leading zeros") << "2.01"
                                       << "2.1" << 0;
        QTest::newRow("longer is newer") << "2.0.1"
                                         << "2.0" << 1;
        // Both numbers are beyond 64 bits, whose largest unsigned value is 18446744073709551615,
        // so a comparison by way of such integers would fail here.
        QTest::newRow("huge numbers") << "123456789012345678901"
                                      << "99999999999999999999" << 1;
    }

    void versionsCompareAsDottedNumbers()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(iCompareVersions(a, b), order);
        // Swapping the arguments must flip the sign. QCOMPARE tests for equality, so the function
        // has to return exactly -1, 0 or 1 and not just some negative or positive number.
        QCOMPARE(iCompareVersions(b, a), -order);
    }
};

PLINTRA_TEST_MAIN(TestSoftwareUpdate)
#include "tst_softwareupdate.moc"
