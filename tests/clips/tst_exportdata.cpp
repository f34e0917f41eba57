// The data-export dialogs as the user drives them: the formats a product offers, the
// clipboard and its refusals, Save with its overwrite questions and extension, the invert
// box, and the settings each stores only when it should.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Vosk.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "clips/frmExportLayerData.h"
#include "clips/frmExportLensData.h"
#include "clips/frmExportShapeData.h"
#include "clips/frmExportTrackingData.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QSettings>

namespace {

// Runs the export dialogs modally inside a real main window and checks what each run leaves
// behind. A typical test builds a project, constructs a dialog, gives a DialogDriver a handler
// that answers the windows as they open, runs the dialog, and then compares the clipboard, the
// files on disk, the stored settings and the messages shown. The handler has to be in place before
// the dialog runs, because running it blocks until the dialog closes. The current project, the
// user settings and the clipboard are shared by the whole process, so each test sets up what it
// relies on, and cleanup() clears the project and the listed settings.
constexpr int kiEdFrames = 5;

// A file that cannot be opened gives a null string, which differs from "old" just as new content
// does. A caller that wants to know that a file was rewritten must therefore check that it exists
// as well.
QString qstrEdRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY returns from this helper only: the test is marked as failed, but its caller runs on. The
// bytes are flushed when the local QFile is destroyed, so the file is complete once the call
// returns.
void vEdWrite(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs the private slots: a slot ending in _data fills a table, and the slot of the same
// name without the suffix then runs once for each row. The helpers stand outside that section so
// that they are not taken for tests.
class TstExportData : public QObject {
    Q_OBJECT

private:
    // Created once for the whole run and used as the parent of the dialogs, so it has to outlive
    // them.
    frmMain* m_pWindow = nullptr;
    // Replaced by init() before each test and row, which also deletes the previous folder with its
    // files. qstrPath() may be called only after that.
    std::unique_ptr<QTemporaryDir> m_pDir;
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // A project of 5 frames from 1001 with a layer "Card" tracked on every frame, current;
    // its clip is the sequence of the given file, or frames without files.
    CW_Instance pProject(const QString& clipFile = QString())
    {
        CW_Instance project = nullptr;
        // Without a clip file the project gets a registered clip of five frames numbered from 1001
        // and nothing on disk. The Save-folder test passes a file instead, because it needs a clip
        // that has a folder.
        if (clipFile.isEmpty()) {
            project = standin::testing::pCreateProject();
            CW_BaseClipInfo base;
            base.uiWidth = 320;
            base.uiHeight = 240;
            base.uiCount = kiEdFrames;
            base.iFirstIndex = 1001;
            base.iFrameOffset = 1001;
            standin::testing::vRegisterClip(project, 1, base);
        } else {
            project = standin::testing::pCreateProjectFromClip(clipFile, QStringLiteral("plate"));
        }
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Card"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        // Keys count from 0 while the exports print clip frame numbers, so key 2 is frame 1003.
        // The card moves one pixel to the right per frame, which makes every frame's values
        // different: its left edge is at 100 on frame 1001 and at 102 on frame 1003.
        for (int k = 0; k < kiEdFrames; ++k) {
            geometry.mapSurfaceKeys[unsigned(k)]
                = {QPointF(100 + k, 80), QPointF(200 + k, 80), QPointF(200 + k, 160), QPointF(100 + k, 160)};
            geometry.mapShapeKeys[unsigned(k)]
                = {{110.0 + k, 90, 0, 0, 0, 0, 0}, {190.0 + k, 90, 0, 0, 0, 0, 0}, {150.0 + k, 150, 0, 0, 0, 0, 0}};
        }
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        // Makes the card the selected layer, which the copies and the selected-layer exports work
        // on. The test for a missing selection sets this back to 0.
        standin::testing::vEditViewerState(project, [layer](standin::ViewerState& v) { v.iCurrentLayer = layer; });
        // The dialogs are given only a parent window, so the project reaches them through this
        // shared instance.
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // The enabled check is needed because a click on a disabled button has no effect, and the test
    // would then fail later for a less obvious reason. The click is synchronous: it returns after
    // the button's slot has finished, including any message box that slot ran, so callers can look
    // at the dialog straight afterwards.
    static void vClick(QAbstractButton* button)
    {
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Picks a combo entry as the user does, with the keyboard, so that activated() is sent.
    static void vPick(QComboBox* combo, const QString& text)
    {
        // An entry that is not found gives -1, which the loop below could never reach with the
        // arrow keys; the check leaves the helper before that.
        const int target = combo->findText(text);
        QVERIFY(target >= 0);
        combo->setFocus();
        // Moves one entry per key press, so the dialog also reacts to the formats passed on the
        // way. If the entry is already current, no key is sent and activated() is not emitted.
        while (combo->currentIndex() != target)
            QTest::keyClick(combo, combo->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }

private slots:
    void initTestCase()
    {
        // Qt's own file dialog is a widget in this process, so the driver can find it and fill it
        // in; a native one would be out of its reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->show();
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    // Runs after every test and every data row, failed ones included, so a broken test does not
    // pass its state on to the next.
    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        // Undoes the product switch made by the rows of trackingFormatsFollowTheProduct().
        vSetProduct(QStringLiteral("plintra"));
        // Several tests check that a key is absent after a refused or failed save, which means
        // something only if no earlier test left it behind. A key that a dialog newly stores has
        // to be added here.
        for (const char* key : {"LastTrackingExportFormat", "LastSaveTrackingDataFolder", "LastShapeExportFormat",
                 "LastSaveShapeDataFolder", "LastLayerExportFormat", "LastLayerExportScope", "LastSaveLayerDataFolder",
                 "LastSaveLensDataFolder"})
            pGetUserSettings()->remove(QLatin1String(key));
    }

    void trackingFormatsFollowTheProduct_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QStringList>("formats");
        QTest::newRow("plintra") << "plintra"
                                 << QStringList {"Corner Pin Keyframe Text", "Corner Pin Node Script",
                                        "Per-Corner Track Files", "Tracking XML"};
        QTest::newRow("plug-in edition") << "plintra4ae" << QStringList {"Corner Pin Keyframe Text", "Tracking XML"};
    }

    void trackingFormatsFollowTheProduct()
    {
        QFETCH(QString, product);
        QFETCH(QStringList, formats);
        vSetProduct(product);
        // A stored format the product does not offer leaves the first entry current.
        pGetUserSettings()->setValue(
            QStringLiteral("LastTrackingExportFormat"), QStringLiteral("Corner Pin Node Script"));
        frmExportTrackingData dialog(m_pWindow);
        QStringList listed;
        for (int i = 0; i < dialog.cboxFormat->count(); ++i)
            listed << dialog.cboxFormat->itemText(i);
        QCOMPARE(listed, formats);
        // The stored node script is offered by "plintra" and becomes current there. "plintra4ae"
        // does not list it, so "Corner Pin Keyframe Text", its first entry, is current instead.
        QCOMPARE(dialog.cboxFormat->currentText(),
            formats.contains(QStringLiteral("Corner Pin Node Script")) ? QStringLiteral("Corner Pin Node Script")
                                                                       : formats.first());
        // A dialog that has only been constructed has no export mode; vExec() is what passes one
        // in. The "no export mode" row of trackingCopyRefusals() relies on this.
        QCOMPARE(dialog.eGetOption(), CW_NO_TRACKING_EXPORT);
    }

    // Copy puts the corner-pin text of the current layer on the clipboard, stores the format
    // and closes the dialog.
    void trackingCopyPutsTheCornerPinOnTheClipboard()
    {
        pProject();
        QGuiApplication::clipboard()->clear();
        testenv::DialogDriver driver;
        frmExportTrackingData dialog(m_pWindow);
        // The handler acts only on the dialog under test and only once it is active, and reports
        // whether it dealt with the window. Copy can be clicked directly here because a successful
        // copy closes the dialog without opening another window.
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            vClick(dialog.btnCopyToClipBoard);
            return true;
        };
        dialog.vExec(CW_TRACKING_DATA);
        // One window seen means that only the dialog itself opened, with no message box.
        QVERIFY(driver.seen.size() == 1);
        const QString text = QGuiApplication::clipboard()->text();
        QVERIFY2(text.startsWith(QStringLiteral("Corner Pin Keyframes")), qPrintable(text.left(80)));
        // Frame 1003 is key 2, where a corner lies at (102, 80). The exported text gives it as
        // 102.5 and 80.5, half a pixel more on each axis.
        QVERIFY(text.contains(QStringLiteral("\t1003\t102.5000\t80.5000")));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastTrackingExportFormat")).toString(),
            QStringLiteral("Corner Pin Keyframe Text"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void trackingCopyRefusals_data()
    {
        QTest::addColumn<QString>("lastFormat");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("message");
        // This format writes one file per corner, so there is no single text to copy. The next row
        // takes a format that can be copied but runs the dialog without an export mode, and so
        // reaches the other message.
        QTest::newRow("several files") << "Per-Corner Track Files" << int(CW_TRACKING_DATA)
                                       << "Unable to fetch export data.";
        QTest::newRow("no export mode") << "Corner Pin Keyframe Text" << int(CW_NO_TRACKING_EXPORT)
                                        << "Unable to copy data to the clipboard.";
    }

    // A refused copy says why and the dialog stays open; nothing reaches the clipboard.
    void trackingCopyRefusals()
    {
        QFETCH(QString, lastFormat);
        QFETCH(int, option);
        QFETCH(QString, message);
        pProject();
        pGetUserSettings()->setValue(QStringLiteral("LastTrackingExportFormat"), lastFormat);
        // A known text rather than an empty clipboard, so that both clearing and overwriting it
        // would show in the last check.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        testenv::DialogDriver driver;
        frmExportTrackingData dialog(m_pWindow);
        bool stayedOpen = false;
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            // Queued: the box that Copy opens is answered by the driver meanwhile.
            QTimer::singleShot(0, &dialog, [&] {
                vClick(dialog.btnCopyToClipBoard);
                // Read after the click has returned, when the message box is already answered, so
                // it tells whether the refusal itself closed the dialog. The reject() that follows
                // is what ends the modal run.
                stayedOpen = dialog.isVisible();
                dialog.reject();
            });
            return true;
        };
        // Plain exec() leaves the mode as the constructor set it, which is the case this row is
        // about; vExec() would set one.
        if (option == CW_NO_TRACKING_EXPORT)
            dialog.exec();
        else
            dialog.vExec(CW_TRACKING_OPTION(option));
        QVERIFY(stayedOpen);
        QCOMPARE(driver.qslMessages(), QStringList {message});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }

    void saveOverExistingFiles_data()
    {
        QTest::addColumn<bool>("shapes");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<bool>("yes");
        // The names the export makes from the chosen name "card": one file per corner here, one
        // per frame below. The rows let only two of them exist beforehand, so that the untouched
        // names show whether a partial set was written.
        const QStringList corners {"card_ll.trk", "card_lr.trk", "card_ul.trk", "card_ur.trk"};
        const QStringList frames {"card_1001.svg", "card_1002.svg", "card_1003.svg", "card_1004.svg", "card_1005.svg"};
        QTest::newRow("one tracking file kept")
            << false << "Corner Pin Keyframe Text" << QStringList {"card.txt"} << QStringList {"card.txt"} << false;
        QTest::newRow("corner files kept")
            << false << "Per-Corner Track Files" << corners << QStringList {"card_lr.trk", "card_ul.trk"} << false;
        QTest::newRow("corner files replaced")
            << false << "Per-Corner Track Files" << corners << QStringList {"card_lr.trk", "card_ul.trk"} << true;
        QTest::newRow("shape frames kept")
            << true << "SVG Paths per Frame" << frames << QStringList {"card_1002.svg", "card_1004.svg"} << false;
        QTest::newRow("shape frames replaced")
            << true << "SVG Paths per Frame" << frames << QStringList {"card_1002.svg", "card_1004.svg"} << true;
    }

    // Save over existing files asks once, naming them with their full paths, and writes the
    // whole set or none of it: No leaves every file as it was, is no failure and stores no
    // folder; Yes writes them all under the chosen name with the extension appended. A
    // several-file tracking format disables Copy.
    void saveOverExistingFiles()
    {
        QFETCH(bool, shapes);
        QFETCH(QString, format);
        QFETCH(QStringList, files);
        QFETCH(QStringList, existing);
        QFETCH(bool, yes);
        pProject();
        const QString folder = qstrPath(QStringLiteral("out"));
        QDir().mkpath(folder);
        for (const QString& name : existing)
            vEdWrite(folder + QLatin1Char('/') + name, "old");
        testenv::DialogDriver driver;
        // Both dialogs are constructed, but only the one chosen by the row is run; the pointers
        // below let one handler serve either.
        frmExportTrackingData tracking(m_pWindow);
        frmExportShapeData shape(m_pWindow);
        QDialog* dialog = shapes ? static_cast<QDialog*>(&shape) : &tracking;
        QComboBox* combo = shapes ? shape.cboxFormat : tracking.cboxFormat;
        QAbstractButton* save = shapes ? shape.buttonOk : tracking.buttonOk;
        QStringList questions;
        bool copyEnabled = true;
        // Three kinds of window arrive here: the overwrite question, the file dialog and the
        // export dialog itself. A message box with any other title is not answered as a question,
        // so it cannot be mistaken for one in the count below.
        driver.handler = [&](QWidget* modal) -> bool {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                if (box->windowTitle() != QStringLiteral("File exists"))
                    return false;
                questions << box->text();
                box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                return true;
            }
            if (testenv::fnAnswerFileDialog(folder + QStringLiteral("/card"))(modal))
                return true;
            if (modal != dialog || !QTest::qWaitForWindowActive(dialog))
                return false;
            vPick(combo, format);
            // Read after the format is picked and before Save closes the dialog. The value is
            // compared only in the tracking rows: one file leaves Copy enabled, the four corner
            // files disable it.
            copyEnabled = tracking.btnCopyToClipBoard->isEnabled();
            // Queued: the file dialog and the question Save opens are answered meanwhile.
            QTimer::singleShot(0, dialog, [&] { vClick(save); });
            return true;
        };
        if (shapes)
            shape.exec();
        else
            tracking.vExec(CW_TRACKING_DATA);
        if (!shapes)
            QCOMPARE(copyEnabled, files.size() == 1);
        QCOMPARE(questions.size(), 1);
        // The exact wording is checked for a single file only. For several, the loop below
        // requires each full path to appear in the one question.
        if (existing.size() == 1)
            QCOMPARE(questions[0], QStringLiteral("Overwrite existing file %1/%2?").arg(folder, existing[0]));
        for (const QString& name : existing)
            QVERIFY2(questions[0].contains(folder + QLatin1Char('/') + name), qPrintable(questions[0]));
        // The question has to be the only message, which shows that answering No brings up no
        // failure warning.
        QCOMPARE(driver.qslMessages(), questions);
        // With Yes every file of the set must exist with new content. With No the existing ones
        // must still read "old" and the others must not appear: in "corner files kept",
        // card_lr.trk and card_ul.trk are unchanged while card_ll.trk and card_ur.trk are absent.
        for (const QString& name : files) {
            const QString path = folder + QLatin1Char('/') + name;
            if (yes)
                QVERIFY2(QFile::exists(path) && qstrEdRead(path) != QStringLiteral("old"), qPrintable(name));
            else if (existing.contains(name))
                QCOMPARE(qstrEdRead(path), QStringLiteral("old"));
            else
                QVERIFY2(!QFile::exists(path), qPrintable(name));
        }
        const QString folderKey
            = shapes ? QStringLiteral("LastSaveShapeDataFolder") : QStringLiteral("LastSaveTrackingDataFolder");
        // The two dialogs store the folder differently: the shape export with a trailing slash,
        // the tracking export without one.
        if (yes)
            QCOMPARE(pGetUserSettings()->value(folderKey).toString(), shapes ? folder + QLatin1Char('/') : folder);
        else
            QVERIFY(!pGetUserSettings()->contains(folderKey));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
    }

    void saveStartsInTheProjectFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        // Four dialogs in three situations give twelve rows. The expected value is the name of a
        // folder below the test's temporary one.
        for (const char* kind : {"tracking", "shape", "layer", "lens"}) {
            QTest::addRow("%s, saved project", kind) << kind << "saved"
                                                     << "projects";
            QTest::addRow("%s, unsaved project", kind) << kind << "unsaved"
                                                       << "plates";
            QTest::addRow("%s, remembered folder", kind) << kind << "remembered"
                                                         << "earlier";
        }
    }

    // Each data export's Save dialog starts in the folder it saved to last; before it has
    // one, in the project file's folder, or the clip's while the project was never saved.
    void saveStartsInTheProjectFolder()
    {
        QFETCH(QString, kind);
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        // The clip's files go into "plates", so that folder is the one to expect as long as the
        // project has no file of its own and nothing is remembered.
        const QString clip
            = testenv::qstrWriteSequence(qstrPath(QStringLiteral("plates")), QStringLiteral("plate."), 3);
        CW_Instance project = pProject(clip);
        if (situation == QLatin1String("saved")) {
            QDir().mkpath(qstrPath(QStringLiteral("projects")));
            const QString file = qstrPath(QStringLiteral("projects/shot.pnp"));
            vEdWrite(file, "project");
            vSetProjectFileName(project, file);
        } else if (situation == QLatin1String("remembered")) {
            QDir().mkpath(qstrPath(QStringLiteral("earlier")));
            const QString key = kind == QLatin1String("tracking") ? QStringLiteral("LastSaveTrackingDataFolder")
                : kind == QLatin1String("shape")                  ? QStringLiteral("LastSaveShapeDataFolder")
                : kind == QLatin1String("layer")                  ? QStringLiteral("LastSaveLayerDataFolder")
                                                                  : QStringLiteral("LastSaveLensDataFolder");
            // As each dialog stores it: the tracking folder without its slash, the others with one.
            pGetUserSettings()->setValue(
                key, qstrPath(QStringLiteral("earlier")) + (kind == QLatin1String("tracking") ? "" : "/"));
        }
        testenv::DialogDriver driver;
        // Held by its base class so that the rest of the test is the same for every kind; each
        // branch keeps the concrete type just long enough to reach its Save button. The main
        // window is the parent too, but the pointer deletes the dialog first, and Qt then removes
        // it from its parent's children.
        std::unique_ptr<QDialog> dialog;
        QAbstractButton* save = nullptr;
        if (kind == QLatin1String("tracking")) {
            auto* d = new frmExportTrackingData(m_pWindow);
            save = d->buttonOk;
            dialog.reset(d);
        } else if (kind == QLatin1String("shape")) {
            auto* d = new frmExportShapeData(m_pWindow);
            save = d->buttonOk;
            dialog.reset(d);
        } else if (kind == QLatin1String("layer")) {
            auto* d = new frmExportLayerData(m_pWindow);
            save = d->buttonOk;
            dialog.reset(d);
        } else {
            auto* d = new frmExportLensData(m_pWindow);
            save = d->buttonOk;
            dialog.reset(d);
        }
        QString offered;
        driver.handler = [&](QWidget* modal) -> bool {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                // The folder is taken before the file dialog is answered, since answering closes
                // it.
                offered = files->directory().absolutePath();
                return testenv::fnAnswerFileDialog(QString())(modal);
            }
            if (modal != dialog.get() || !QTest::qWaitForWindowActive(dialog.get()))
                return false;
            QTimer::singleShot(0, dialog.get(), [&] {
                vClick(save);
                // A cancelled lens Save leaves its dialog open.
                if (dialog->isVisible())
                    dialog->reject();
            });
            return true;
        };
        // Only the tracking dialog needs an export mode to run, so it goes through vExec(); the
        // others use exec().
        if (auto* tracking = qobject_cast<frmExportTrackingData*>(dialog.get()))
            tracking->vExec(CW_TRACKING_DATA);
        else
            dialog->exec();
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('|')));
        QCOMPARE(offered, qstrPath(expected));
    }

    // The Stabilize page sets the flag and the reference frame directly: the box shows it,
    // and the copy is the identity at the reference frame.
    void trackingInvertShowsTheFlag()
    {
        pProject();
        frmExportTrackingData dialog(m_pWindow);
        // Set on the members, without touching the box, so that the test shows the dialog bringing
        // the box into line when it runs. Reference frame 2 counts from 0 and is frame 1003 of the
        // clip.
        dialog.m_bInvertData = true;
        dialog.m_optReferenceFrame = 2u;
        testenv::DialogDriver driver;
        bool shown = false;
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            shown = dialog.cboxInvert->isChecked();
            vClick(dialog.btnCopyToClipBoard);
            return true;
        };
        dialog.vExec(CW_STABILIZE_DATA);
        QVERIFY(shown);
        const QString text = QGuiApplication::clipboard()->text();
        // At the reference frame the inverted movement is zero on both axes. The line break in the
        // pattern ends the row there, and frame 1004, where the card has moved one pixel on, must
        // not read zero as well.
        QVERIFY2(text.contains(QStringLiteral("\t1003\t0.0000\t0.0000\n")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("\t1004\t0.0000\t0.0000\n")));
    }

    // The warning follows the format: the mask path cannot hold the X-spline layer, the SVG
    // can; a single-layer format forces the selected layer.
    void shapeWarningFollowsTheFormat()
    {
        pProject();
        testenv::DialogDriver driver;
        frmExportShapeData dialog(m_pWindow);
        QStringList warnings;
        bool forced = false;
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            warnings << dialog.warningLabel->text();
            vPick(dialog.cboxFormat, QStringLiteral("SVG Paths per Frame"));
            warnings << dialog.warningLabel->text();
            // Clicks near the left edge, where the radio button's indicator is, because the
            // default position is the widget's centre and that can lie beyond its label. All
            // layers has to be chosen first, or the later check could not tell that the mask
            // format switched the choice back to the selected layer.
            QTest::mouseClick(dialog.allLayersRadioButton, Qt::LeftButton, {}, QPoint(4, 8));
            vPick(dialog.cboxFormat, QStringLiteral("Mask Path Keyframe Text"));
            warnings << dialog.warningLabel->text();
            forced = dialog.selectedLayerRadioButton->isChecked() && !dialog.allLayersRadioButton->isEnabled();
            dialog.reject();
            return true;
        };
        dialog.exec();
        QCOMPARE(warnings.size(), 3);
        QVERIFY(warnings[0].isEmpty());
        QVERIFY(warnings[1].isEmpty());
        QVERIFY2(warnings[2].contains(QStringLiteral("X-spline")), qPrintable(warnings[2]));
        QVERIFY(forced);
    }

    // Copy with a format that has no clipboard text says so and keeps the dialog open; a
    // format with one copies it and stores the format.
    void shapeCopy()
    {
        pProject();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        testenv::DialogDriver driver;
        frmExportShapeData dialog(m_pWindow);
        bool stayedOpen = false;
        driver.handler = [&](QWidget* modal) {
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            vPick(dialog.cboxFormat, QStringLiteral("SVG Paths per Frame"));
            // Both attempts run in one queued call: the first click returns once its refusal has
            // been answered, and the second closes the dialog, so no reject() is needed.
            QTimer::singleShot(0, &dialog, [&] {
                vClick(dialog.btnCopyToClipBoard);
                stayedOpen = dialog.isVisible();
                vPick(dialog.cboxFormat, QStringLiteral("Mask Path Keyframe Text"));
                vClick(dialog.btnCopyToClipBoard);
            });
            return true;
        };
        dialog.exec();
        QVERIFY(stayedOpen);
        // One message in all: the refusal of the SVG copy. The mask copy that follows adds none.
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("Unable to copy data to the clipboard.")});
        QVERIFY(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Mask Path Keyframes")));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastShapeExportFormat")).toString(),
            QStringLiteral("Mask Path Keyframe Text"));
    }

    // Save in the selected-layer mode with no layer selected says so before any file dialog.
    void shapeSaveWithoutSelection()
    {
        CW_Instance project = pProject();
        // Removes the selection that pProject() made, before the dialog is constructed.
        standin::testing::vEditViewerState(project, [](standin::ViewerState& v) { v.iCurrentLayer = 0; });
        testenv::DialogDriver driver;
        frmExportShapeData dialog(m_pWindow);
        driver.handler = [&](QWidget* modal) -> bool {
            // No file dialog is expected, but one that did open would still be answered, so the
            // test would fail on the list of windows below rather than wait for an answer.
            if (qobject_cast<QFileDialog*>(modal))
                return testenv::fnAnswerFileDialog(QString())(modal);
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            QTimer::singleShot(0, &dialog, [&] { vClick(dialog.buttonOk); });
            return true;
        };
        dialog.exec();
        QStringList classes;
        for (const auto& seen : driver.seen)
            classes << seen.qstrClass;
        // The order counts: the message comes directly after the dialog, and a file dialog opened
        // in between would appear in this list.
        QCOMPARE(classes, (QStringList {QStringLiteral("frmExportShapeData"), QStringLiteral("QMessageBox")}));
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("A selection must be selected.")});
        QVERIFY(pGetUserSettings()->value(QStringLiteral("LastSaveShapeDataFolder")).toString().isEmpty());
    }

    void layerSave_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("writable folder") << false << false;
        QTest::newRow("read-only folder") << true << false;
        QTest::newRow("full disk") << false << true;
    }

    // Save writes the script that the layer import reads, and stores its settings; into a
    // read-only folder or onto a full disk it warns, leaves no file and stores nothing.
    void layerSave()
    {
        QFETCH(bool, readOnly);
        QFETCH(bool, fullDisk);
        pProject();
        const QString folder = qstrPath(QStringLiteral("layers"));
        QDir().mkpath(folder);
        if (readOnly)
            standin::testing::vSetReadOnlyFolder(folder);
        testenv::DialogDriver driver;
        frmExportLayerData dialog(m_pWindow);
        QString preview;
        driver.handler = [&](QWidget* modal) -> bool {
            if (testenv::fnAnswerFileDialog(folder + QStringLiteral("/card"))(modal))
                return true;
            if (modal != &dialog || !QTest::qWaitForWindowActive(&dialog))
                return false;
            preview = dialog.tedtData->toPlainText();
            QTimer::singleShot(0, &dialog, [&] {
                QTest::mouseClick(dialog.rbtnExportAll, Qt::LeftButton, {}, QPoint(4, 8));
                vClick(dialog.buttonOk);
            });
            return true;
        };
        {
            // The limit object lives only in this block, around the dialog's run, so the checks
            // below work without it. It is set in the full-disk row alone, to a size too small for
            // the script.
            testenv::FileSizeLimit limit;
            if (fullDisk)
                limit.vSet(64);
            dialog.vExec();
        }
        // Lifted before the first check, because a failing QVERIFY leaves the test at once.
        standin::testing::vSetReadOnlyFolder(QString());
        QVERIFY2(preview.startsWith(QStringLiteral("CORVANE LAYER SCRIPT")), qPrintable(preview.left(40)));
        const QString file = folder + QStringLiteral("/card.layer");
        if (readOnly || fullDisk) {
            // Hidden files are listed too, so a leftover temporary file with a leading dot would
            // also be found.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
            QVERIFY(!QFile::exists(file));
            QCOMPARE(driver.qslMessages().size(), 1);
            QVERIFY2(driver.qslMessages().first().contains(QStringLiteral("could not be written")),
                qPrintable(driver.qslMessages().first()));
            QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LastSaveLayerDataFolder")));
            QVERIFY(!pGetUserSettings()->contains(QStringLiteral("LastLayerExportScope")));
        } else {
            QVERIFY(driver.qslMessages().isEmpty());
            // The saved script is read into a new project, so the one layer counted there can only
            // have come from the file.
            CW_Instance reader = standin::testing::pCreateProject();
            QVERIFY(readLayerFile(reader, file.toUtf8().constData()));
            QCOMPARE(pglGetLayerIDList(reader).size(), std::size_t(1));
            QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastSaveLayerDataFolder")).toString(),
                folder + QLatin1Char('/'));
            // The value stored for the "all" button, which the handler clicked before saving.
            QCOMPARE(pGetUserSettings()->value(QStringLiteral("LastLayerExportScope")).toInt(), 2);
        }
    }

    // A layer file is read with the project's bounds: a layer of as many parameters as a
    // layer holds is imported, one more is refused before any is made.
    void layerFileWithinTheBoundsOfAProject_data()
    {
        QTest::addColumn<int>("parameters");
        QTest::addColumn<QString>("refusal");
        // The two rows stand on either side of the bound: 1000 parameters are accepted, 1001 are
        // refused.
        QTest::newRow("as many parameters as a layer holds") << 1000 << QString();
        QTest::newRow("one parameter more") << 1001 << QStringLiteral("layer 1 has more than 1000 parameters");
    }

    void layerFileWithinTheBoundsOfAProject()
    {
        QFETCH(int, parameters);
        QFETCH(QString, refusal);
        QByteArray text = "CORVANE LAYER SCRIPT\nversion 1\n[layer 1]\nname=Card\nparameter_set=Card\n";
        // Each parameter gets its own name, "Switch 0" to "Switch 999" in the first row, so that
        // the count is the only thing that differs between the rows.
        for (int i = 0; i < parameters; ++i)
            text += "[parameter 1]\nname=Switch " + QByteArray::number(i) + "\ntype=bool\nstatic=0\nlower=0\nupper=1\n";
        const QString file = qstrPath(QStringLiteral("many.layer"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
        // Closed before the import opens the same path, because bytes still in the buffer would be
        // missing from what it reads.
        out.close();
        CW_Instance reader = standin::testing::pCreateProject();
        // Stays empty unless the import throws, so the row that expects no refusal can check it
        // directly.
        QString message;
        try {
            QVERIFY(readLayerFile(reader, file.toUtf8().constData()));
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        if (refusal.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(pglGetLayerIDList(reader).size(), std::size_t(1));
            return;
        }
        QCOMPARE(
            message, QStringLiteral("The layer file \"%1\" is damaged and cannot be imported: %2.").arg(file, refusal));
        // The whole file is refused: the layer that holds the extra parameter is not left behind
        // in part.
        QVERIFY(pglGetLayerIDList(reader).empty());
    }
};

PLINTRA_TEST_MAIN(TstExportData)
#include "tst_exportdata.moc"
