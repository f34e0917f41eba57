// The project-data export dialog as the user drives it: the destination it starts with, the
// format switch, the choosers, Save with its refusals (no location, a place that cannot be
// written, a run still going, a failed cache test) and the export it starts, the settings it
// keeps, and the cache test that leaves the user's files alone.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "clips/frmExportSorrelData.h"
#include "mainwindow/frmMain.h"
#include "standin/imaging/FrameFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QPushButton>
#include <QSettings>
#include <atomic>
#include <stdexcept>

namespace {

constexpr int kiEpFrames = 3;
constexpr int kiEpFirst = 1001;

QImage imgEpFrame(int k)
{
    QImage image(24, 17, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 9 + k * 50, y * 13, (x + y + k * 31) % 256));
    return image;
}

bool bEpSamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff))
                return false;
    return true;
}

// The three settings the dialog keeps, and the file cache folder it tests.
const char* const kEpKeys[]
    = {"LastExportDataFormat", "LastSaveSorrelDataFolder", "LastExportDataFile", "FileCacheFolder"};

} // namespace

class TstExportProject : public QObject {
    Q_OBJECT

private:
    frmMain* m_pWindow = nullptr;
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // Frame k as a 10-bit DPX: codes between the 8-bit levels.
    static standin::imaging::Frame frEpDeep(int k)
    {
        const QImage bytes = imgEpFrame(k);
        standin::imaging::Frame deep(bytes.width(), bytes.height(), 3, standin::imaging::SampleDepth::u16(10));
        for (int y = 0; y < bytes.height(); ++y)
            for (int x = 0; x < bytes.width(); ++x) {
                const QRgb p = bytes.pixel(x, y);
                const int v[3] = {qRed(p), qGreen(p), qBlue(p)};
                for (int c = 0; c < 3; ++c)
                    deep.imageF().at(x, y, c) = float(std::min(1023, v[c] * 4 + (x + y + c) % 4)) / 1023.0f;
            }
        return deep;
    }

    // A project of 3 frames from 1001 read from files the test wrote (PNG, or 10-bit DPX when
    // deep), with a tracked layer.
    CW_Instance pProject(bool deep = false)
    {
        QDir().mkpath(qstrPath("clip"));
        const QString suffix = deep ? QStringLiteral("dpx") : QStringLiteral("png");
        for (int k = 0; k < kiEpFrames; ++k) {
            const QString path = qstrPath(QStringLiteral("clip/plate.%1.%2").arg(kiEpFirst + k).arg(suffix));
            if (deep)
                // A file not written leaves the project without its clip, which the callers see.
                (void)standin::imaging::stWriteFrame(path.toStdString(), frEpDeep(k));
            else
                imgEpFrame(k).save(path);
        }
        CW_Instance project = standin::testing::pCreateProjectFromClip(
            qstrPath(QStringLiteral("clip/plate.1001.") + suffix), QStringLiteral("plate"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFrameOffset = kiEpFirst;
        vSetBaseClipInfo(project, 1, base);
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Card"));
        standin::LayerGeometry geometry;
        for (int k = 0; k < kiEpFrames; ++k)
            geometry.mapSurfaceKeys[unsigned(k)]
                = {QPointF(2 + k, 3), QPointF(20 + k, 3), QPointF(20, 14), QPointF(2, 14)};
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // Runs the dialog as the main window's action does; act runs once it is shown and ends
    // it (or leaves it to Save). Boxes are answered Ok, file dialogs with fileAnswer.
    void vRun(testenv::DialogDriver& driver, const std::function<void(frmExportSorrelData&)>& act,
        const QString& fileAnswer = QString(), QStringList* fileDialogs = nullptr)
    {
        driver.handler = [act, fileAnswer, fileDialogs](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (fileDialogs)
                    *fileDialogs << files->windowTitle();
                return testenv::fnAnswerFileDialog(fileAnswer)(modal);
            }
            auto* dialog = qobject_cast<frmExportSorrelData*>(modal);
            if (!dialog || !QTest::qWaitForWindowActive(dialog))
                return false;
            // Queued: the boxes and choosers it opens are answered meanwhile.
            QTimer::singleShot(0, dialog, [dialog, act] { act(*dialog); });
            return true;
        };
        m_pWindow->actExportProjectData->trigger();
    }

    static void vSave(frmExportSorrelData& dialog)
    {
        QVERIFY(dialog.buttonOk->isEnabled());
        QTest::mouseClick(dialog.buttonOk, Qt::LeftButton);
    }

    // Save, then whether the dialog stayed open; it is closed either way.
    static void vSaveAndClose(frmExportSorrelData& dialog, bool* stayedOpen)
    {
        vSave(dialog);
        *stayedOpen = dialog.isVisible();
        if (dialog.isVisible())
            dialog.reject();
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
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(qstrPath("cache"));
        pGetUserSettings()->setValue(QStringLiteral("FileCacheFolder"), qstrPath("cache"));
    }
    void cleanup()
    {
        vWaitForExecutingThreadedToFinish(true);
        standin::testing::vSetCallHook("bCommitFrameFile", {});
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        for (const char* key : kEpKeys)
            pGetUserSettings()->remove(QLatin1String(key));
    }

    void startsWithTheRememberedDestination_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shown");
        QTest::newRow("script, folder") << 2 << "/x/out"
                                        << "a.shk"
                                        << "/x/out/a.shk";
        QTest::newRow("script, folder with slash") << 2 << "/x/out/"
                                                   << "a.shk"
                                                   << "/x/out/a.shk";
        QTest::newRow("script, file") << 2 << "/x/out/old.shk"
                                      << "a.shk"
                                      << "/x/out/old.shk";
        QTest::newRow("script, no folder") << 2 << ""
                                           << "a.shk"
                                           << "a.shk";
        QTest::newRow("script, dotted folder") << 2 << "/x/v1.2/out"
                                               << "a.shk"
                                               << "/x/v1.2/out/a.shk";
        QTest::newRow("script, no file") << 2 << "/x/out"
                                         << ""
                                         << "/x/out";
        QTest::newRow("folder format") << 0 << "/x/out"
                                       << "a.shk"
                                       << "/x/out";
        QTest::newRow("network share") << 1 << "//server/share/out"
                                       << ""
                                       << "";
        QTest::newRow("network share, backslashes") << 2 << "\\\\server\\share"
                                                    << "a.shk"
                                                    << "a.shk";
        QTest::newRow("format out of range") << 7 << "/x/out"
                                             << "a.shk"
                                             << "/x/out";
    }

    // The destination shown at the start, the format chosen and the options each allows;
    // rerender starts unticked.
    void startsWithTheRememberedDestination()
    {
        QFETCH(int, format);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(QString, shown);
        pProject();
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), format);
        pGetUserSettings()->setValue(QStringLiteral("LastSaveSorrelDataFolder"), folder);
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFile"), file);
        testenv::DialogDriver driver;
        QString seen;
        int index = -1;
        bool ssf = false;
        bool rerender = false;
        bool ticked = true;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            seen = dialog.edtDirectory->text();
            index = dialog.cboxFormat->currentIndex();
            ssf = dialog.cboxSaveContoursAsSSF->isEnabled();
            rerender = dialog.cboxRenderAllFrames->isEnabled();
            ticked = dialog.cboxRenderAllFrames->isChecked();
            dialog.reject();
        });
        QCOMPARE(seen, shown);
        const int expected = format > 2 ? 0 : format;
        QCOMPARE(index, expected);
        QCOMPARE(ssf, expected == 2);
        QCOMPARE(rerender, expected != 2);
        QVERIFY(!ticked);
    }

    void formatSwitchCutsTheFileName_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("script to folder") << 2 << 0 << "/x/out/shot.shk"
                                          << "/x/out/";
        QTest::newRow("script to other folder format") << 2 << 1 << "/x/out/shot.shk"
                                                       << "/x/out/";
        QTest::newRow("script to folder, folder only") << 2 << 0 << "/x/out/"
                                                       << "/x/out/";
        QTest::newRow("script to folder, no slash") << 2 << 1 << "shot.shk"
                                                    << "shot.shk";
        QTest::newRow("folder to folder") << 0 << 1 << "/x/out/shot.shk"
                                          << "/x/out/shot.shk";
        QTest::newRow("folder to script") << 1 << 2 << "/x/out"
                                          << "/x/out";
    }

    // Chosen in the list with the mouse and keys; the options follow the new format.
    void formatSwitchCutsTheFileName()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, before);
        QFETCH(QString, after);
        pProject();
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), from);
        testenv::DialogDriver driver;
        QString seen;
        bool ssf = false;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(before);
            testenv::vChooseInList(dialog.cboxFormat, to);
            seen = dialog.edtDirectory->text();
            ssf = dialog.cboxSaveContoursAsSSF->isEnabled();
            dialog.reject();
        });
        QCOMPARE(seen, after);
        QCOMPARE(ssf, to == 2);
        QCOMPARE(frmExportSorrelData::iGetFormat(), to);
    }

    void choosers_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("folder") << 0 << "out"
                                << "Export Directory"
                                << "out";
        QTest::newRow("script, extension added") << 2 << "shot"
                                                 << "Save Sorrel data as Shake script..."
                                                 << "shot.shk";
        QTest::newRow("script, extension kept") << 2 << "shot.shk"
                                                << "Save Sorrel data as Shake script..."
                                                << "shot.shk";
        QTest::newRow("cancelled") << 2 << ""
                                   << "Save Sorrel data as Shake script..."
                                   << "before";
    }

    // The chooser's button asks for a folder or a script file and shows the answer.
    void choosers()
    {
        QFETCH(int, format);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(QString, shown);
        pProject();
        QDir().mkpath(qstrPath("out"));
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), format);
        pGetUserSettings()->setValue(QStringLiteral("LastSaveSorrelDataFolder"), m_pDir->path() + QLatin1Char('/'));
        testenv::DialogDriver driver;
        QStringList titles;
        QString seen;
        vRun(
            driver,
            [&](frmExportSorrelData& dialog) {
                dialog.edtDirectory->setText(qstrPath("before"));
                QTest::mouseClick(dialog.btnShowDirDialog, Qt::LeftButton);
                seen = dialog.edtDirectory->text();
                dialog.reject();
            },
            answer.isEmpty() ? QString() : qstrPath(answer), &titles);
        QCOMPARE(titles, QStringList {title});
        QCOMPARE(QDir::cleanPath(seen), QDir::cleanPath(qstrPath(shown)));
    }

    // Save with no location says so and opens the chooser; nothing starts.
    void emptyLocationIsRefused()
    {
        pProject();
        testenv::DialogDriver driver;
        QStringList titles;
        bool stayedOpen = false;
        vRun(
            driver,
            [&](frmExportSorrelData& dialog) {
                dialog.edtDirectory->clear();
                vSaveAndClose(dialog, &stayedOpen);
            },
            QString(), &titles);
        QVERIFY(stayedOpen);
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("A location to export must be selected.")});
        QCOMPARE(titles, QStringList {QStringLiteral("Export Directory")});
        QVERIFY(!bIsExecutingThreaded());
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LastExportDataFormat")));
    }

    void folderExportWritesTheFrames_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("tracking XML") << 0;
        QTest::newRow("corner pin text") << 1;
    }

    // Save starts the export on the worker; its frames equal the clip's, the description is
    // there, and the folder and format are remembered.
    void folderExportWritesTheFrames()
    {
        QFETCH(int, format);
        pProject();
        const QString out = qstrPath("out");
        QDir().mkpath(out);
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), format);
        testenv::DialogDriver driver;
        int result = -1;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(out);
            vSave(dialog);
            result = dialog.result();
        });
        vWaitForExecutingThreadedToFinish(true);
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(driver.qslMessages(), QStringList());
        for (int k = 0; k < kiEpFrames; ++k)
            QVERIFY(bEpSamePixels(
                QImage(QStringLiteral("%1/frames/frame.%2.png").arg(out).arg(kiEpFirst + k)), imgEpFrame(k)));
        QVERIFY(QFile::exists(out + QStringLiteral("/project.xml")));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveSorrelDataFolder")).toString(), out);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastExportDataFormat")).toInt(), format);
        // The cache test left nothing behind in the cache folder.
        QCOMPARE(
            QDir(qstrPath("cache")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    }

    // A 10-bit DPX plate's frames are exported as 16-bit PNG holding its codes (each within
    // half a 16-bit step), not the 256 levels of 8 bits.
    void deepPlateExportsSixteenBitFrames()
    {
        pProject(true);
        const QString out = qstrPath("out");
        QDir().mkpath(out);
        testenv::DialogDriver driver;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(out);
            vSave(dialog);
        });
        vWaitForExecutingThreadedToFinish(true);
        QCOMPARE(driver.qslMessages(), QStringList());
        for (int k = 0; k < kiEpFrames; ++k) {
            const auto made = standin::imaging::frReadFrame(
                QStringLiteral("%1/frames/frame.%2.png").arg(out).arg(kiEpFirst + k).toStdString());
            QVERIFY2(made.ok(), made.error().c_str());
            QVERIFY(made->depth() == standin::imaging::SampleDepth::u16(16));
            const standin::imaging::Frame plate = frEpDeep(k);
            QCOMPARE(made->width(), plate.width());
            QVERIFY(made->channels() >= 3);
            for (int y = 0; y < plate.height(); ++y)
                for (int x = 0; x < plate.width(); ++x)
                    for (int c = 0; c < 3; ++c)
                        QVERIFY2(std::abs(made->imageF().at(x, y, c) - plate.imageF().at(x, y, c)) <= 0.51f / 65535.0f,
                            qPrintable(QStringLiteral("frame %1 (%2, %3) channel %4: %5, the plate's %6")
                                           .arg(k)
                                           .arg(x)
                                           .arg(y)
                                           .arg(c)
                                           .arg(double(made->imageF().at(x, y, c)))
                                           .arg(double(plate.imageF().at(x, y, c)))));
        }
    }

    void unwritableDestinationIsRefusedBeforeTheStart_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("chooser");
        const QString folder = QStringLiteral(
            "The directory selected cannot be written. Please check file permissions and 'read-only' flag.");
        const QString script
            = QStringLiteral("The script file selected cannot be written. Please check file permissions and "
                             "'read-only' flag.");
        QTest::newRow("read-only folder") << 0 << "locked/" << folder << "Export Directory";
        QTest::newRow("folder that is not there") << 1 << "missing" << folder << "Export Directory";
        QTest::newRow("a file for a folder format") << 0 << "locked/../file.txt" << folder << "Export Directory";
        QTest::newRow("script in a read-only folder")
            << 2 << "locked/shot.shk" << script << "Save Sorrel data as Shake script...";
        QTest::newRow("script in a missing folder")
            << 2 << "missing/shot.shk" << script << "Save Sorrel data as Shake script...";
        QTest::newRow("script named by a folder") << 2 << "out" << script << "Save Sorrel data as Shake script...";
    }

    // A destination that cannot be written is refused before anything starts: the message,
    // the chooser again, the dialog open, no run, no file and no setting.
    void unwritableDestinationIsRefusedBeforeTheStart()
    {
        QFETCH(int, format);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        QFETCH(QString, chooser);
        pProject();
        QDir().mkpath(qstrPath("locked"));
        QDir().mkpath(qstrPath("out"));
        QFile file(qstrPath("file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        std::unique_ptr<testenv::ImmutableFolder> immutable;
        if (destination.startsWith(QLatin1String("locked/"))) {
            immutable = std::make_unique<testenv::ImmutableFolder>(qstrPath("locked"));
            if (!immutable->bSet())
                QSKIP(qPrintable(immutable->qstrWhy()));
        }
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), format);
        std::atomic<int> commits {0};
        standin::testing::vSetCallHook("bCommitFrameFile", [&](unsigned int) { ++commits; });
        testenv::DialogDriver driver;
        QStringList titles;
        bool stayedOpen = false;
        vRun(
            driver,
            [&](frmExportSorrelData& dialog) {
                dialog.edtDirectory->setText(qstrPath(destination));
                vSaveAndClose(dialog, &stayedOpen);
            },
            QString(), &titles);
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY(stayedOpen);
        QCOMPARE(driver.qslMessages(), QStringList {message});
        QCOMPARE(titles, QStringList {chooser});
        QCOMPARE(commits.load(), 0);
        QCOMPARE(QDir(qstrPath("locked")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LastSaveSorrelDataFolder")));
    }

    void scriptDestinationIsRemembered_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::newRow("existing script") << true << "out/"
                                         << "shot.shk";
        QTest::newRow("new script") << false << "out/shot.shk"
                                    << "";
    }

    // Script format: an existing file is remembered as its folder with a slash and its name,
    // a new one as the destination itself; either way the next opening shows it again.
    void scriptDestinationIsRemembered()
    {
        QFETCH(bool, existing);
        QFETCH(QString, folder);
        QFETCH(QString, file);
        pProject();
        QDir().mkpath(qstrPath("out"));
        const QString script = qstrPath("out/shot.shk");
        if (existing) {
            QFile old(script);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), 2);
        testenv::DialogDriver driver;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(script);
            vSave(dialog);
        });
        vWaitForExecutingThreadedToFinish(true);
        QCOMPARE(driver.qslMessages(), QStringList());
        QVERIFY(QFile::exists(qstrPath("out/shot_frames/frame.1003.png")));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveSorrelDataFolder")).toString(), qstrPath(folder));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastExportDataFile"), QString()).toString(), file);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastExportDataFormat")).toInt(), 2);
        QString shown;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            shown = dialog.edtDirectory->text();
            dialog.reject();
        });
        QCOMPARE(shown, script);
    }

    // A failed script export (splines as SSF) is told by the main window once the worker
    // ends, with the engine's reason.
    void failedScriptExportIsReported()
    {
        pProject();
        pGetUserSettings()->setValue(QStringLiteral("LastExportDataFormat"), 2);
        testenv::DialogDriver driver;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(qstrPath("shot.shk"));
            dialog.cboxSaveContoursAsSSF->setChecked(true);
            vSave(dialog);
        });
        vWaitForExecutingThreadedToFinish(true);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.qslMessages().isEmpty(), 10000);
        QVERIFY2(driver.qslMessages().first().contains(QStringLiteral("Splines cannot be saved as Shake v4 SSF")),
            qPrintable(driver.qslMessages().join('\n')));
        QVERIFY(!QFile::exists(qstrPath("shot.shk")));
    }

    // While an export runs, a second Save says so and starts nothing; the first one ends
    // whole.
    void secondStartIsRefusedWhileRunning()
    {
        pProject();
        QDir().mkpath(qstrPath("first"));
        QDir().mkpath(qstrPath("second"));
        std::atomic<bool> release {false};
        std::atomic<int> held {0};
        standin::testing::vSetCallHook("bCommitFrameFile", [&](unsigned int) {
            ++held;
            for (int i = 0; i < 2000 && !release; ++i)
                QThread::msleep(5);
        });
        testenv::DialogDriver driver;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(qstrPath("first"));
            vSave(dialog);
        });
        QTRY_VERIFY_WITH_TIMEOUT(held.load() > 0, 10000);
        bool stayedOpen = false;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(qstrPath("second"));
            vSaveAndClose(dialog, &stayedOpen);
        });
        release = true;
        vWaitForExecutingThreadedToFinish(true);
        QVERIFY(stayedOpen);
        QCOMPARE(driver.qslMessages(),
            QStringList {
                QStringLiteral("An export or another process is still running. Please wait until it has finished.")});
        QCOMPARE(QDir(qstrPath("second")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY(QFile::exists(qstrPath("first/frames/frame.1003.png")));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveSorrelDataFolder")).toString(), qstrPath("first"));
    }

    void cacheTest_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("user's file of that name") << ""
                                                  << "";
        QTest::newRow("cache folder missing") << "missing"
                                              << "Failed to create temporary file.";
        QTest::newRow("call-back throws") << "throw"
                                          << "disk on fire";
        QTest::newRow("call-back writes nothing") << "nothing"
                                                  << "Failed to create temporary file.";
    }

    // The cache test never writes over or removes a file of the user's that carries its name,
    // and removes the image it made. A cache test that fails says why, starts nothing and
    // keeps the dialog open.
    void cacheTest()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        pProject();
        const QString out = qstrPath("out");
        QDir().mkpath(out);
        const QString users = qstrPath("cache/Temp1001.png");
        QFile mine(users);
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own file");
        mine.close();
        if (fault == "missing")
            // Neither it nor the folder it would be made in is there (one whose parent is there is made).
            pGetUserSettings()->setValue(QStringLiteral("FileCacheFolder"), qstrPath("gone/deeper"));
        CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        const auto original = callbacks->pfnWriteTestImage;
        static QStringList s_qslAsked;
        static void (*s_pfnOriginal)(void*, const char*) = nullptr;
        s_qslAsked.clear();
        s_pfnOriginal = original;
        if (fault == "throw")
            callbacks->pfnWriteTestImage = [](void*, const char*) { throw std::runtime_error("disk on fire"); };
        else if (fault == "nothing")
            callbacks->pfnWriteTestImage = [](void*, const char*) {};
        else
            callbacks->pfnWriteTestImage = [](void* user, const char* path) {
                s_qslAsked << QString::fromUtf8(path);
                s_pfnOriginal(user, path);
            };
        testenv::DialogDriver driver;
        bool stayedOpen = false;
        vRun(driver, [&](frmExportSorrelData& dialog) {
            dialog.edtDirectory->setText(out);
            vSaveAndClose(dialog, &stayedOpen);
        });
        vWaitForExecutingThreadedToFinish(true);
        callbacks->pfnWriteTestImage = original;
        QFile after(users);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), QByteArray("the user's own file"));
        QCOMPARE(QDir(qstrPath("cache")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList {QStringLiteral("Temp1001.png")});
        if (message.isEmpty()) {
            // A fresh name beside the user's file, in the cache folder.
            QCOMPARE(s_qslAsked.size(), 1);
            QCOMPARE(QFileInfo(s_qslAsked[0]).absolutePath(), qstrPath("cache"));
            QVERIFY(QFileInfo(s_qslAsked[0]).fileName() != QStringLiteral("Temp1001.png"));
            QVERIFY(QFileInfo(s_qslAsked[0]).fileName().startsWith(QStringLiteral("Temp1001")));
            QVERIFY(!stayedOpen);
            QCOMPARE(driver.qslMessages(), QStringList());
            QVERIFY(QFile::exists(out + QStringLiteral("/frames/frame.1001.png")));
            return;
        }
        QVERIFY(stayedOpen);
        QVERIFY(!driver.qslMessages().isEmpty());
        QVERIFY2(driver.qslMessages().last().contains(message), qPrintable(driver.qslMessages().join('\n')));
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LastSaveSorrelDataFolder")));
    }
};

PLINTRA_TEST_MAIN(TstExportProject)
#include "tst_exportproject.moc"
