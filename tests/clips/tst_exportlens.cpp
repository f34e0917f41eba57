// The lens-data export: the document with the user's texts (escaped, UTF-8) and the
// engine's lens text, saved under the default name or copied, and every failed write told.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmExportLensData.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <csignal>
#include <map>
#include <sys/resource.h>

namespace {

// The text of each element of the document, by name (the last of a name wins).
std::map<QString, QString> mapElExport(const QByteArray& document, QString& root, QString& error)
{
    std::map<QString, QString> values;
    QXmlStreamReader xml(document);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty()) {
            root = xml.name().toString();
            continue;
        }
        const QString name = xml.name().toString();
        if (name != QLatin1String("Camera"))
            values[name] = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
    }
    error = xml.hasError() ? xml.errorString() : QString();
    return values;
}

} // namespace

class TstExportLens : public QObject {
    Q_OBJECT

    frmMain* m_pWindow = nullptr;
    std::unique_ptr<QTemporaryDir> m_pDir;

    QString qstrPath(const QString& name) const { return m_pDir->filePath(name); }

    CW_Instance pProject()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath(QStringLiteral("shot")), QStringLiteral("shot."), 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("shot"));
        CW_CameraParameterSet* camera = pGetClipCameraParameters(project, 1);
        camera->pCameraModel->setStaticValue(2);
        camera->pK1->setStaticValue(-0.125f);
        camera->pK2->setStaticValue(0.03125f);
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // Runs the dialog: the fields filled, then Return in one of them (Save being the default
    // button) answered with the file name; the path the file dialog offered comes back.
    QString qstrSave(frmExportLensData& dialog, const QStringList& fields, const QString& answer,
        testenv::DialogDriver& driver)
    {
        QString offered;
        driver.handler = [&](QWidget* modal) -> bool {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                offered = files->directory().absolutePath() + QLatin1Char('/')
                    + files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                return testenv::fnAnswerFileDialog(answer)(modal);
            }
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            QTimer::singleShot(0, &dialog, [&] {
                dialog.tedtManufacturer->setText(fields.value(0));
                dialog.tedtModel->setText(fields.value(1));
                dialog.txtedtNotes->setPlainText(fields.value(3));
                dialog.tedtSerialNumber->setText(fields.value(2));
                QTest::keyClick(dialog.tedtSerialNumber, Qt::Key_Return);
                // A cancelled file dialog leaves the export open: it is closed here.
                if (dialog.isVisible())
                    dialog.reject();
            });
            return true;
        };
        dialog.exec();
        return offered;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->show();
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        pGetUserSettings()->remove(QStringLiteral("LastSaveLensDataFolder"));
    }

    // Names with "&", "<" and letters beyond ASCII: the file is UTF-8, says so, parses, and
    // holds what was typed and the calibration; the folder is remembered.
    void savedDocumentParses()
    {
        CW_Instance project = pProject();
        frmExportLensData dialog(m_pWindow);
        const QStringList fields {QStringLiteral("Zeiss & Söhne <Jena>"), QStringLiteral("Ultra Prime \"32\""),
            QStringLiteral("№ 12'34"), QStringLiteral("first line\nsecond & last")};
        testenv::DialogDriver driver;
        const QString folder = qstrPath(QStringLiteral("lenses"));
        QDir().mkpath(folder);
        qstrSave(dialog, fields, folder + QStringLiteral("/prime"), driver);
        QVERIFY(driver.qslMessages().isEmpty());
        QFile file(folder + QStringLiteral("/prime.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LensInfoDoc>\n\t<Manufacturer>\n"));
        QVERIFY(bytes.endsWith("</LensInfoDoc>\n"));
        QVERIFY(bytes.contains(QStringLiteral("Söhne").toUtf8()));
        QString root;
        QString error;
        auto values = mapElExport(bytes, root, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(root, QStringLiteral("LensInfoDoc"));
        QCOMPARE(values["Manufacturer"], fields[0]);
        QCOMPARE(values["Model"], fields[1]);
        QCOMPARE(values["SerialNo"], fields[2]);
        QCOMPARE(values["Notes"], fields[3]);
        QCOMPARE(values["K1"].toFloat(), -0.125f);
        QCOMPARE(values["K2"].toFloat(), 0.03125f);
        QCOMPARE(values["CameraModel"], QStringLiteral("2"));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveLensDataFolder")).toString(), folder + '/');
        // The calibration is the displayed clip's when no clip is named.
        QCOMPARE(eGetClipIDToDisplay(project), CW_CLIP_ID(1));
    }

    // What the user types in the four fields, without Return in any of them, is what Save
    // writes; the document shows it as it is typed.
    void typedFieldsReachTheFile()
    {
        pProject();
        frmExportLensData dialog(m_pWindow);
        testenv::DialogDriver driver;
        const QString folder = qstrPath(QStringLiteral("lenses"));
        QDir().mkpath(folder);
        const QStringList typed {QStringLiteral("Cooke"), QStringLiteral("S4/i 32mm"), QStringLiteral("A-1207"),
            QStringLiteral("Checked at 1001 & 1010")};
        QString shown;
        driver.handler = [&](QWidget* modal) -> bool {
            if (qobject_cast<QFileDialog*>(modal))
                return testenv::fnAnswerFileDialog(folder + QStringLiteral("/typed"))(modal);
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            QTimer::singleShot(0, &dialog, [&] {
                const QList<QWidget*> fields {
                    dialog.tedtManufacturer, dialog.tedtModel, dialog.tedtSerialNumber, dialog.txtedtNotes};
                for (int i = 0; i < fields.size(); ++i) {
                    QTest::mouseClick(fields[i], Qt::LeftButton);
                    QTest::keyClicks(fields[i], typed[i]);
                }
                shown = dialog.tedtData->toPlainText();
                QTest::mouseClick(dialog.buttonOk, Qt::LeftButton);
                if (dialog.isVisible())
                    dialog.reject();
            });
            return true;
        };
        dialog.exec();
        QVERIFY(driver.qslMessages().isEmpty());
        QFile file(folder + QStringLiteral("/typed.xml"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QString root;
        QString error;
        auto values = mapElExport(bytes, root, error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(values["Manufacturer"], typed[0]);
        QCOMPARE(values["Model"], typed[1]);
        QCOMPARE(values["SerialNo"], typed[2]);
        QCOMPARE(values["Notes"], typed[3]);
        QCOMPARE(QString::fromUtf8(bytes), shown + QLatin1Char('\n'));
    }

    void defaultFileName_data()
    {
        QTest::addColumn<QString>("lastFolder");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three texts") << "lenses/old/" << QStringList {"Zeiss", "UP", "0042"} << "lenses/old/ZeissUP0042.xml";
        QTest::newRow("folder without its slash") << "lenses/old" << QStringList {"Cooke", "S4", ""}
                                                  << "lenses/CookeS4.xml";
        QTest::newRow("empty fields") << "lenses/old/" << QStringList {"", "", ""} << "lenses/old/.xml";
    }
    // The Save starts at the remembered folder (cut after its last "/") with the
    // manufacturer, model and serial number joined and ".xml"; cancelled, nothing is written.
    void defaultFileName()
    {
        QFETCH(QString, lastFolder);
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        pProject();
        QDir().mkpath(qstrPath(QStringLiteral("lenses/old")));
        pGetUserSettings()->setValue(QStringLiteral("LastSaveLensDataFolder"), qstrPath(lastFolder));
        frmExportLensData dialog(m_pWindow);
        testenv::DialogDriver driver;
        const QString offered = qstrSave(dialog, fields, QString(), driver);
        QCOMPARE(QDir::cleanPath(offered), QDir::cleanPath(qstrPath(expected)));
        QVERIFY(driver.qslMessages().isEmpty());
        QVERIFY(QDir(qstrPath(QStringLiteral("lenses/old"))).entryList(QDir::Files).isEmpty());
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveLensDataFolder")).toString(), qstrPath(lastFolder));
    }

    void failedWritesAreTold_data()
    {
        QTest::addColumn<bool>("openFails");
        QTest::newRow("the file cannot be made") << true;
        QTest::newRow("the file cannot be written whole") << false;
    }
    // A file that cannot be made, and one whose writing fails after it was made, are told
    // and leave no file; the folder is remembered and the dialog closes.
    void failedWritesAreTold()
    {
        QFETCH(bool, openFails);
        pProject();
        frmExportLensData dialog(m_pWindow);
        testenv::DialogDriver driver;
        // A folder where the file would go cannot be opened as a file.
        const QString target = qstrPath(QStringLiteral("lens"));
        if (openFails)
            QVERIFY(QDir().mkpath(target + QStringLiteral(".xml")));
        // Larger writes fail with "file too large" instead of stopping the process.
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        if (!openFails) {
            struct rlimit small = saved;
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        qstrSave(dialog, {QStringLiteral("Maker"), QStringLiteral("Model"), QStringLiteral("1")}, target, driver);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        QVERIFY2(driver.qslMessages()
                == QStringList {QStringLiteral("Unable to write to the file specified. Please check file permissions.")},
            qPrintable(driver.qslMessages().join('|')));
        QCOMPARE(QFileInfo(target + QStringLiteral(".xml")).isDir(), openFails);
        QCOMPARE(QFileInfo::exists(target + QStringLiteral(".xml")), openFails);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(pGetUserSettings()->value(QStringLiteral("LastSaveLensDataFolder")).toString().endsWith('/'));
    }

    // Copy puts the document, as edited, on the clipboard and closes the dialog.
    void copyPutsTheDocumentOnTheClipboard()
    {
        pProject();
        frmExportLensData dialog(m_pWindow);
        testenv::DialogDriver driver;
        QString shown;
        driver.handler = [&](QWidget* modal) -> bool {
            if (modal != &dialog)
                return false;
            QTimer::singleShot(0, &dialog, [&] {
                dialog.tedtData->append(QStringLiteral("<!-- checked -->"));
                shown = dialog.tedtData->toPlainText();
                QTest::mouseClick(dialog.btnCopyToClipBoard, Qt::LeftButton);
            });
            return true;
        };
        dialog.exec();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QGuiApplication::clipboard()->text(), shown);
        QVERIFY(shown.contains(QStringLiteral("<K1>-0.125</K1>")));
    }
};

PLINTRA_TEST_MAIN(TstExportLens)
#include "tst_exportlens.moc"
