// The relink dialog's merge of new media into a clip and its reopen of the project, and
// the output-folder dialog's modes and OK.
#include "ClipServerFixtures.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/CWKCustomEvent.h"
#include "app/OutputFolders.h"
#include "app/ProgramState.h"
#include "clips/frmQXMLNetGetClipWizard.h"
#include "curves/CurveEditor.h"
#include "curves/CurveModel.h"
#include "curves/CurveWindow.h"
#include "curves/frmCurveEditor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"

#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "clips/RelinkClipDialog.h"
#include "clips/frmChangeDefaultOutputDirectory.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "tolvane.h"
#include "velmor.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QSettings>

class TstRelinkAndOutputDialogs : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and shared by all tests, so a test that shows it or changes its
    // mode has to put that back. It starts as null, which keeps the delete in cleanupTestCase
    // harmless if the setup never got that far.
    frmMain* m_pWindow = nullptr;
    // Replaced before each test. Assigning the new directory destroys the previous QTemporaryDir,
    // which removes its files, so tests can reuse short names such as "a" and "b".
    std::unique_ptr<QTemporaryDir> m_pDir;
    // Only joins the names and creates nothing, so a test can also name a folder that must not
    // exist. Nested names such as "a/Results" work, and a trailing slash is kept.
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // Relinks a clip description to the media folder by typing the folder.
    void vRelinkTo(RelinkClipDialog& dialog, const QString& folder)
    {
        // setText does not emit editingFinished, so the slot that reads the media is called by
        // hand. Tests that set the text and skip this helper leave the edit pending on purpose,
        // for OK to pick up.
        dialog.folderTextBox->setText(folder);
        dialog.on_clipTextBox_editingFinished();
    }

private slots:
    void initTestCase()
    {
        // Set before the window is constructed, so that both the constructor and sltConfigureGUI
        // already see it.
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
    }
    void cleanupTestCase() { delete m_pWindow; }
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // The reset drops the engine's projects, and the manager is cleared after it so that the
        // next test does not begin with the handle of a project that is gone.
        standin::testing::vReset();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        // outputDialogRelativeMode writes one of these keys, and
        // outputDialogAbsoluteModeWithoutSettings depends on finding none, so they are removed
        // whichever order the tests run in.
        pGetUserSettings()->remove("AbsoluteOutputDirectory");
        pGetUserSettings()->remove("RelativeOutputDirectory");
        // Undoes the delay of okWaitsForTheMoveBeforeTheCheckpoint, so that it cannot slow the
        // moves of later tests.
        standin::testing::vSetOperationDelay("bMoveAllClipsToNewDirectory", 0);
        // The list is returned by reference and outlives a test. relinkFromTheClipServer reads
        // entry 0, which would be a stale folder if an earlier entry stayed.
        qslGetReceivedClipFolders().clear();
    }

    void clipNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        // A prefix that is nothing but a separator gives no usable name and falls back to "New".
        // Otherwise only a trailing full stop is dropped: "take1." becomes "take1", while "shot_"
        // keeps its underscore even though a lone "_" does not count as a name.
        QTest::newRow("empty") << ""
                               << "New";
        QTest::newRow("full stop") << "."
                                   << "New";
        QTest::newRow("underscore") << "_"
                                    << "New";
        QTest::newRow("letter") << "a"
                                << "a";
        QTest::newRow("trailing full stop") << "take1."
                                            << "take1";
        QTest::newRow("underscore kept") << "shot_"
                                         << "shot_";
    }

    void clipNames()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QCOMPARE(clipNameFromPrefix(prefix), name);
    }

    void mergeScalesSizeAndMargins_data()
    {
        QTest::addColumn<int>("proxy");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<int>("oldWidth");
        QTest::addColumn<int>("oldHeight");
        QTest::addColumn<int>("mediaWidth");
        QTest::addColumn<int>("mediaHeight");
        QTest::addColumn<int>("newWidth");
        QTest::addColumn<int>("newHeight");
        QTest::addColumn<int>("newTop");
        // The media size is scaled back up by the proxy step: 480 x 270 at step 1 is doubled to
        // 960 x 540, and 240 x 135 at step 2 is taken four times to the same size. The height
        // equals the old one, so the top margin of 20 stays.
        QTest::newRow("half-resolution proxy") << 1 << 0 << 960 << 540 << 480 << 270 << 960 << 540 << 20;
        QTest::newRow("quarter-resolution proxy") << 2 << 0 << 960 << 540 << 240 << 135 << 960 << 540 << 20;
        // The clip counts lines per field, so the 720 lines of the progressive media become 360.
        // The margin follows the height: 20 * 360 / 243 is 29.6, which rounds to 30.
        QTest::newRow("interlaced, progressive media") << 0 << 1 << 720 << 243 << 720 << 720 << 720 << 360 << 30;
        // Without proxy or fields the media size is taken as it is. The height goes from 50 to
        // 100, so the margin doubles from 20 to 40.
        QTest::newRow("twice the size") << 0 << 0 << 100 << 50 << 200 << 100 << 200 << 100 << 40;
    }

    void mergeScalesSizeAndMargins()
    {
        QFETCH(int, proxy);
        QFETCH(int, fieldMode);
        QFETCH(int, oldWidth);
        QFETCH(int, oldHeight);
        QFETCH(int, mediaWidth);
        QFETCH(int, mediaHeight);
        QFETCH(int, newWidth);
        QFETCH(int, newHeight);
        QFETCH(int, newTop);
        const QString media = qstrPath("media");
        testenv::qstrWriteSequence(media, "shot_", 2, mediaWidth, mediaHeight);
        CW_BaseClipInfo base;
        base.uiWidth = unsigned(oldWidth);
        base.uiHeight = unsigned(oldHeight);
        base.iFieldMode = fieldMode;
        // The starting margin for every row; the newTop column is this value times new height over
        // old height.
        base.uiBorderTop = 20;
        base.dFrameAspectRatio = 16.0 / 9.0;
        CW_ClipInfo clip;
        clip.qstrFolder = qstrPath("old");
        clip.qstrFileName = "shot_";
        clip.qstrThirdPart = ".png";
        clip.iFirstFileNumber = 1;
        // Deliberately more than the two files written above, so that the later check can tell a
        // range read from the media from one kept from the old description.
        clip.iLastFileNumber = 9;
        clip.iThirdNumber = 4;
        clip.iProxyResolution = proxy;
        RelinkClipDialog dialog(nullptr, QString(), true, {});
        // The descriptions are handed over directly, so the merge is tested without any project in
        // the manager. The "old" folder was never created, and the clip text still comes from the
        // description alone.
        dialog.setClipInfo(base, clip);
        QCOMPARE(dialog.clipTextBox->text(), QStringLiteral("shot_[1...9].png"));
        vRelinkTo(dialog, media);
        // The sizes are unsigned in the description and int in the table; QCOMPARE needs both
        // sides to have the same type.
        QCOMPARE(int(dialog.workingBaseInfo().uiWidth), newWidth);
        QCOMPARE(int(dialog.workingBaseInfo().uiHeight), newHeight);
        QCOMPARE(int(dialog.workingBaseInfo().uiBorderTop), newTop);
        // A source clip takes its range from the files found, so 9 shrinks to 2, and the
        // last-frame box is limited to the same number. renderedClipKeepsItsRangeAndSize shows the
        // opposite case.
        QCOMPARE(dialog.workingClipInfo().iLastFileNumber, 2);
        QCOMPARE(dialog.lastFrameTextBox->maximum(), 2);
        QVERIFY(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    }

    void renderedClipKeepsItsRangeAndSize()
    {
        const QString media = qstrPath("media");
        testenv::qstrWriteSequence(media, "out_", 2, 30, 20);
        CW_BaseClipInfo base;
        base.uiWidth = 60;
        base.uiHeight = 40;
        CW_ClipInfo clip;
        clip.qstrFolder = qstrPath("old");
        clip.qstrFileName = "out_";
        clip.qstrThirdPart = ".png";
        clip.iFirstFileNumber = 1;
        clip.iLastFileNumber = 5;
        clip.iThirdNumber = 4;
        // This flag makes the difference. The media have two files of 30 x 20 against a
        // description of five frames of 60 x 40, and for a clip that is not a source only the
        // folder is taken over.
        clip.bSourceClip = false;
        RelinkClipDialog dialog(nullptr, QString(), true, {});
        dialog.setClipInfo(base, clip);
        vRelinkTo(dialog, media);
        // The folder is stored as an absolute path with a closing slash, whatever form was typed.
        QCOMPARE(dialog.workingClipInfo().qstrFolder, QDir(media).absolutePath() + "/");
        QCOMPARE(dialog.workingClipInfo().iLastFileNumber, 5);
        QCOMPARE(dialog.workingBaseInfo().uiWidth, 60u);
        // The range of a rendered clip is fixed, so its first frame cannot be edited either.
        QVERIFY(!dialog.firstFrameTextBox->isEnabled());
    }

    void unreadableFolderDisablesOkUntilMediaAreFound()
    {
        const QString media = qstrPath("media");
        testenv::qstrWriteSequence(media, "shot_", 2);
        CW_ClipInfo clip;
        clip.qstrFileName = "shot_";
        clip.qstrThirdPart = ".png";
        clip.iFirstFileNumber = 1;
        clip.iThirdNumber = 4;
        RelinkClipDialog dialog(nullptr, QString(), true, {});
        dialog.setClipInfo(CW_BaseClipInfo(), clip);
        // This folder was never created. The second relink below uses the same dialog, which shows
        // that the OK button is judged anew after each edit and does not stay disabled after one
        // failure.
        vRelinkTo(dialog, qstrPath("nowhere"));
        QVERIFY(!dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
        vRelinkTo(dialog, media);
        QVERIFY(dialog.buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    }

    void relinkingAClipOfTheOpenProjectReopensIt()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        // Only the path is set and no file is written. The reopen therefore cannot come from disk,
        // and the check below shows that the path is carried over to the new instance.
        standin::testing::vSetProjectFilePath(project, qstrPath("p.pln"));
        ProjectManagerInstance::instance()->setInstance(project);
        // Renaming after the project was created leaves its clip pointing at a folder that no
        // longer exists, while the same frames wait in b.
        QVERIFY(QDir().rename(qstrPath("a"), qstrPath("b")));

        testenv::DialogDriver driver;
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        // The editing slot is not called here: OK itself has to read the folder just typed before
        // it reopens the project.
        dialog.folderTextBox->setText(qstrPath("b"));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.qslMessages().join('|')));
        // The handle in project was closed by the reopen, so the new one is fetched from the
        // manager.
        CW_Instance reopened = ProjectManagerInstance::instance()->getInstance();
        QVERIFY(bIsValidInstance(reopened));
        // Both sides are compared as QDir, so a closing slash in the stored folder makes no
        // difference.
        QCOMPARE(QDir(pcstctGetClipInfo(reopened, 1)->qstrFolder), QDir(qstrPath("b")));
        QCOMPARE(pGetProjectManager(reopened)->qstrGetProjectFilePath(), qstrPath("p.pln"));
        // The new folder exists only in memory so far, so the project has to count as changed or
        // the user would not be asked to save it.
        QVERIFY(bProjectHasChanged(reopened));
        // The project was closed for the reopen without saving or deleting anything.
        const auto calls = standin::testing::vecGetCleanUpCalls();
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls.front().iSave, 0);
        QVERIFY(calls.front().vecClips.empty());
    }

    // A clip whose folder moved away comes back from the clip server: the wizard receives
    // it, the project reopens on the received frames and the viewer shows them.
    void relinkFromTheClipServer()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        ProjectManagerInstance::instance()->setInstance(project);
        QVERIFY(QDir().rename(qstrPath("a"), qstrPath("gone")));
        testenv::ClipServerRoot server(qstrPath("root"));
        // The clip on the server has the same name and length as the lost one, but its received
        // files are named and typed differently, which the checks on .tif and on "shot[1...3].tif"
        // use to prove that the description comes from the received files.
        server.qstrAddClip("studio", "shot", "shot_", 3, QSize(64, 48));
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));

        // A remembered folder: no hint box comes up inside the handler, which runs on the
        // driver's own timer and so could not answer it.
        pGetUserSettings()->setValue("LastQXMLNetSaveClipFolder", qstrPath("received"));
        testenv::DialogDriver driver;
        // Runs while the click on quantelButton is still waiting for the wizard. Returning false
        // leaves a widget unhandled; that happens for other widgets and when the server's list
        // does not arrive in time.
        driver.handler = [&](QWidget* widget) {
            auto* wizard = qobject_cast<frmQXMLNetGetClipWizard*>(widget);
            if (!wizard)
                return false;
            wizard->cboxServer->setCurrentText("studio");
            wizard->btnConnect->click();
            // Connecting fills the table later, from the event loop, so the row is awaited before
            // it is picked. Clicking the cell's slot directly avoids depending on where the row is
            // drawn.
            if (!QTest::qWaitFor([&] { return wizard->tblFiles->rowCount() == 1; }, 15000))
                return false;
            wizard->tblFiles_clicked(wizard->tblFiles->item(0, 0));
            wizard->button(QWizard::NextButton)->click();
            wizard->button(QWizard::NextButton)->click();
            // The second Next leads to the transfer, and Finish is enabled only once that is done.
            // If it never is, the wizard is rejected so that the click that opened it returns and
            // the test fails instead of hanging.
            if (QTest::qWaitFor([&] { return wizard->button(QWizard::FinishButton)->isEnabled(); }, 15000))
                wizard->button(QWizard::FinishButton)->click();
            else
                wizard->reject();
            return true;
        };
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        QVERIFY(dialog.quantelButton->isEnabled());
        QVERIFY(!dialog.quantelButton->icon().isNull());
        dialog.quantelButton->click();
        QVERIFY(g_pClipServerWizard);
        QCOMPARE(g_pClipServerWizard->result(), int(QDialog::Accepted));
        // value(0) gives an empty string when nothing was received, so the next check fails
        // cleanly where an index would assert.
        const QString received = qslGetReceivedClipFolders().value(0);
        QVERIFY(QFileInfo(received).isDir());
        QCOMPARE(QDir(dialog.workingClipInfo().qstrFolder), QDir(received));
        QCOMPARE(dialog.workingClipInfo().qstrThirdPart, QStringLiteral(".tif"));
        QCOMPARE(dialog.clipTextBox->text(), QStringLiteral("shot[1...3].tif"));

        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        CW_Instance reopened = ProjectManagerInstance::instance()->getInstance();
        QVERIFY(bIsValidInstance(reopened));
        QCOMPARE(QDir(pcstctGetClipInfo(reopened, 1)->qstrFolder), QDir(received));
        // The curve editor's time axis follows the reopened clip.
        QVERIFY(g_pCurveEditor);
        // Frames count from 0 here, so a clip of three frames ends at 2.
        QCOMPARE(g_pCurveEditor->model()->rangeEnd(), 2.0);
        QVERIFY(!g_pCurveEditor->model()->isInterlaced());
        QCOMPARE(g_pCurveEditor->editCurve->window()->frameRate(), pcstctGetBaseClipInfo(reopened, 1)->fFrameRate);

        QCoreApplication::processEvents();
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        // Fitting the clip into the viewer puts the middle of the widget inside the picture, which
        // the pixel test below relies on.
        m_pWindow->vFitViewerToClip(reopened);
        // The first and last frames are compared, so a viewer that stayed on one picture would be
        // noticed. Each channel may differ by up to 7 to allow for the way from file to screen.
        for (unsigned int frame : {0u, 2u}) {
            QVERIFY(bMakeFrameCurrent(reopened, frame));
            viewer->updateGL();
            QCoreApplication::processEvents();
            const QColor centre = viewer->grabFramebuffer().pixelColor(viewer->width() / 2, viewer->height() / 2);
            const QColor expected = testenv::qcolFrame(int(frame));
            QVERIFY2(std::abs(centre.red() - expected.red()) < 8 && std::abs(centre.green() - expected.green()) < 8
                    && std::abs(centre.blue() - expected.blue()) < 8,
                qPrintable(centre.name() + " " + expected.name()));
        }
        // The wizard object stays alive after it closes, which is what lets its result be read
        // above, so the test deletes it.
        delete g_pClipServerWizard.data();
        m_pWindow->hide();
    }

    // The typed folder holds no media of the clip: OK says so and the dialog stays, with the
    // project as it was.
    void okAfterAFolderEditWithoutMediaStays()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        ProjectManagerInstance::instance()->setInstance(project);
        // The folder exists but is empty, which is a different case from the missing folder in
        // unreadableFolderDisablesOkUntilMediaAreFound: here the path is good and only the media
        // are lacking.
        QDir().mkpath(qstrPath("empty"));
        testenv::DialogDriver driver;
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        dialog.folderTextBox->setText(qstrPath("empty"));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY(driver.qslMessages().first().contains(qstrPath("empty")));
        // The same handle and an empty list of clean-up calls together show that the project was
        // not closed and reopened, but left alone.
        QCOMPARE(ProjectManagerInstance::instance()->getInstance(), project);
        QCOMPARE(QDir(pcstctGetClipInfo(project, 1)->qstrFolder), QDir(qstrPath("a")));
        QVERIFY(standin::testing::vecGetCleanUpCalls().empty());
    }

    // The new media went away before OK: the reopen fails and the project comes back from
    // its checkpoint, unsaved layer included.
    void aFailedReopenKeepsTheProject()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        testenv::qstrWriteSequence(qstrPath("b"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        // The layer is in no file, so finding it again afterwards proves that the project was
        // restored from the checkpoint.
        standin::testing::iAddLayer(project, "unsaved");
        ProjectManagerInstance::instance()->setInstance(project);
        testenv::DialogDriver driver;
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        // The relink is read in while b still exists, so the dialog accepts it and enables OK. The
        // folder is deleted only then, which moves the failure into the reopen.
        vRelinkTo(dialog, qstrPath("b"));
        QVERIFY(QDir(qstrPath("b")).removeRecursively());
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(driver.qslMessages().size(), 1);
        QVERIFY2(driver.qslMessages().first().contains("It was reopened as it was before"),
            qPrintable(driver.qslMessages().first()));
        // Restoring also produces a new instance, so it is fetched again. It has to point at a,
        // since b was never taken over.
        CW_Instance restored = ProjectManagerInstance::instance()->getInstance();
        QVERIFY(bIsValidInstance(restored));
        QCOMPARE(QDir(pcstctGetClipInfo(restored, 1)->qstrFolder), QDir(qstrPath("a")));
        QCOMPARE(pglGetLayerIDList(restored).size(), size_t(1));
        QCOMPARE(qstrGetLayerName(restored, pglGetLayerIDList(restored).front()), QStringLiteral("unsaved"));
    }

    // Neither the new media nor the old can be read: the checkpoint is the project's only
    // copy, so Cancel does not drop it; once media are there again, OK reopens it.
    void cancelNeverDropsTheOnlyCopy()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        testenv::qstrWriteSequence(qstrPath("b"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        standin::testing::iAddLayer(project, "unsaved");
        ProjectManagerInstance::instance()->setInstance(project);
        // With a gone as well, the fallback that saves the project in aFailedReopenKeepsTheProject
        // has nothing to read.
        QVERIFY(QDir().rename(qstrPath("a"), qstrPath("gone")));
        testenv::DialogDriver driver;
        // The dialog under test is shown and driven by the test itself.
        driver.handler = [](QWidget* widget) { return qobject_cast<RelinkClipDialog*>(widget) != nullptr; };
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        vRelinkTo(dialog, qstrPath("b"));
        // Renamed, not deleted, because the same frames are brought back for the second OK.
        QVERIFY(QDir().rename(qstrPath("b"), qstrPath("away")));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        // Both reopens failed, so the manager holds no valid project and the dialog's checkpoint
        // is all that is left of it.
        QVERIFY(!bIsValidInstance(ProjectManagerInstance::instance()->getInstance()));
        QVERIFY(dialog.isVisible());
        dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(dialog.isVisible());
        dialog.reject();
        QVERIFY(dialog.isVisible());
        // One message each for the failed OK, the Cancel button and the direct reject, which must
        // be refused in the same way as the button.
        QCOMPARE(driver.qslMessages().size(), 3);
        QVERIFY(driver.qslMessages().last().contains("This dialog keeps it"));

        // The first OK checked the output folder, which made an empty b.
        QVERIFY(QDir(qstrPath("b")).removeRecursively());
        QVERIFY(QDir().rename(qstrPath("away"), qstrPath("b")));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        CW_Instance reopened = ProjectManagerInstance::instance()->getInstance();
        QVERIFY(bIsValidInstance(reopened));
        QCOMPARE(QDir(pcstctGetClipInfo(reopened, 1)->qstrFolder), QDir(qstrPath("b")));
        QCOMPARE(pglGetLayerIDList(reopened).size(), size_t(1));
    }

    // OK moves the rendered clips into the relinked clip's output folder on a worker, and the
    // project is checkpointed only after the move: the reopened project has them there.
    void okWaitsForTheMoveBeforeTheCheckpoint()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        testenv::qstrWriteSequence(qstrPath("b"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        // The folder is relative to the main clip's, so relinking that clip from a to b also moves
        // the output folder from a/Results to b/Results.
        vSetOutputDirectory(project, false, "Results");
        testenv::qstrWriteSequence(qstrPath("a/Results"), "out_", 2);
        // Copied from the main clip so that numbering and file type fit. Folder, name, length and
        // the source flag are then changed to describe the two rendered files.
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.qstrFolder = qstrPath("a/Results") + "/";
        rendered.qstrFileName = "out_";
        rendered.iLastFileNumber = 2;
        rendered.bSourceClip = false;
        const CW_CLIP_ID out = eRegisterBaseClip(project, "out", *pcstctGetBaseClipInfo(project, 1), rendered);
        ProjectManagerInstance::instance()->setInstance(project);
        // The move is slowed down so that a checkpoint taken without waiting would still hold the
        // old folder, and the check on the reopened clip's folder would fail.
        standin::testing::vSetOperationDelay("bMoveAllClipsToNewDirectory", 400);

        testenv::DialogDriver driver;
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        dialog.setClip(1);
        dialog.folderTextBox->setText(qstrPath("b"));
        dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        standin::testing::vSetOperationDelay("bMoveAllClipsToNewDirectory", 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.qslMessages().join('|')));
        CW_Instance reopened = ProjectManagerInstance::instance()->getInstance();
        QVERIFY(bIsValidInstance(reopened));
        QCOMPARE(QDir(pcstctGetClipInfo(reopened, out)->qstrFolder), QDir(qstrPath("b/Results")));
        // The file must be in the new folder and gone from the old one: the clips are moved, not
        // copied.
        QVERIFY(QFile::exists(qstrPath("b/Results/out_0002.png")));
        QVERIFY(!QFile::exists(qstrPath("a/Results/out_0002.png")));
    }

    // A shoot's folder holds the plates card_1001.png ... and, in Results, the project and
    // a clip rendered from them; the folder is moved. Opening the project asks for the
    // plates; once they are relinked the rendered clip is found where it moved with them,
    // and both keep their names through a save and another open.
    void relinkedMovedProjectFindsItsClipsAndKeepsTheirNames()
    {
        const QString shoot = qstrPath("shoot");
        const QString results = shoot + "/Results";
        QDir().mkpath(results);
        for (int number = 1001; number <= 1004; ++number) {
            QImage frame(40, 30, QImage::Format_RGB32);
            // The red value differs from frame to frame: 1001 % 256 is 233 and 1004 % 256 is 236.
            frame.fill(qRgb(number % 256, 90, 40));
            QVERIFY(frame.save(QStringLiteral("%1/card_%2.png").arg(shoot).arg(number)));
            // The rendered files begin with the same "card_" as the plates, so a search by prefix
            // that looked no further could mix up the two clips.
            QVERIFY(frame.save(QStringLiteral("%1/card_stab.%2.png").arg(results).arg(number)));
        }
        CW_Instance project = standin::testing::pCreateProjectFromClip(shoot + "/card_1001.png", "card");
        vSetOutputDirectory(project, false, "Results");
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        rendered.qstrFolder = results;
        rendered.qstrFileName = "card_stab.";
        rendered.bSourceClip = false;
        const CW_CLIP_ID stab = eRegisterBaseClip(project, "card_stab", *pcstctGetBaseClipInfo(project, 1), rendered);
        // The project file lies inside the folder that is renamed, so it moves along with the
        // plates and the rendered clip.
        const QString file = results + "/card.pln";
        standin::testing::vSetProjectFilePath(project, file);
        QVERIFY(bSaveProject(project));
        // The project is closed before the rename, so everything found later comes from the saved
        // file.
        standin::testing::vReset();
        QVERIFY(QDir().rename(shoot, qstrPath("moved")));
        const QString moved = qstrPath("moved");

        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* widget) {
            auto* dialog = qobject_cast<RelinkClipDialog*>(widget);
            if (!dialog)
                return false;
            // Postponed until the dialog's own event loop runs, when the driver's poll has
            // returned. Pointer and path are captured by value because the handler's locals are
            // gone by then, and using the dialog as context drops the call if it is destroyed
            // first.
            QTimer::singleShot(0, dialog, [dialog, moved] {
                dialog->folderTextBox->setText(moved);
                QTest::mouseClick(dialog->buttonBox->button(QDialogButtonBox::Ok), Qt::LeftButton);
            });
            return true;
        };
        m_pWindow->sltFileOpenProject(moved + "/Results/card.pln");
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(ProjectManagerInstance::instance()->getInstance()), 10000);
        // The first pass checks the relinked project, saves it and opens it again; the second
        // checks what came back from that save and repeats the round.
        for (int pass = 0; pass < 2; ++pass) {
            CW_Instance reopened = ProjectManagerInstance::instance()->getInstance();
            QCOMPARE(qstrGetClipName(reopened, 1), QStringLiteral("card"));
            QCOMPARE(qstrGetClipName(reopened, stab), QStringLiteral("card_stab"));
            QCOMPARE(QDir(pcstctGetClipInfo(reopened, 1)->qstrFolder), QDir(moved));
            QCOMPARE(QDir(pcstctGetClipInfo(reopened, stab)->qstrFolder), QDir(moved + "/Results"));
            // One flag for each of the frames 0 to 3, both ends included. All four must be set,
            // which shows that the rendered files were found and not just that the folder was
            // changed.
            std::vector<char> exists(4, 0);
            vGetFrameExists(reopened, stab, exists.data(), 0, 3);
            QCOMPARE(std::count(exists.begin(), exists.end(), 1), 4L);
            QCOMPARE(pGetProjectManager(reopened)->qstrGetProjectFilePath(), moved + "/Results/card.pln");
            QVERIFY(bSaveProject(reopened));
            standin::testing::vReset();
            // With the manager empty, the wait below can only be met by the project opened next.
            ProjectManagerInstance::instance()->setInstance(nullptr);
            // Saved as relinked: the second open finds every file without a question.
            m_pWindow->sltFileOpenProject(moved + "/Results/card.pln");
            QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(ProjectManagerInstance::instance()->getInstance()), 10000);
        }
        // The driver has recorded every dialog since the first open, so a single entry means that
        // neither later open asked anything.
        QStringList classes;
        for (const testenv::SeenDialog& seen : driver.seen)
            classes << seen.qstrClass;
        QCOMPARE(classes, QStringList {"RelinkClipDialog"});
    }

    // A rendered clip whose folder is gone is not one to render again: drawing it tells the
    // program once, which offers the relink, however often it is drawn.
    void drawingAClipWhoseFilesAreGoneOffersTheRelinkOnce()
    {
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        testenv::qstrWriteSequence(qstrPath("elsewhere"), "out_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        vSetOutputDirectory(project, false, "Results");
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        // This folder is outside the project's output folder, so it can vanish while plates and
        // project stay intact.
        rendered.qstrFolder = qstrPath("elsewhere");
        rendered.qstrFileName = "out_";
        rendered.bSourceClip = false;
        const CW_CLIP_ID out = eRegisterBaseClip(project, "out", *pcstctGetBaseClipInfo(project, 1), rendered);
        ProjectManagerInstance::instance()->setInstance(project);
        m_pWindow->sltUpdateGUI(2);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        QVERIFY(QDir(qstrPath("elsewhere")).removeRecursively());
        testenv::DialogDriver driver;
        // Answering No keeps the relink dialog closed, so any further entry in the driver's list
        // would be a repeated question.
        driver.messageButton = QMessageBox::No;
        pGetViewOptionsManager()->setClipToDisplay(out, true);
        // Each drawing is followed by a short wait so that a report it queued is handled before
        // the next. One more drawing follows after the answer, to show that No does not make the
        // question return.
        for (int pass = 0; pass < 3; ++pass) {
            m_pWindow->pGetGLWidget()->updateGL();
            QTest::qWait(50);
        }
        QTRY_COMPARE(
            driver.qslMessages(), QStringList {"File not found for clip out\nWould you like to relink the clip?"});
        m_pWindow->pGetGLWidget()->updateGL();
        QTest::qWait(100);
        QCOMPARE(driver.seen.size(), 1);
        m_pWindow->hide();
    }

    // The engine cannot find a clip's file: the main window asks, and Yes runs the dialog.
    void missingFileOffersTheRelink_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }

    void missingFileOffersTheRelink()
    {
        QFETCH(int, answer);
        const QString first = testenv::qstrWriteSequence(qstrPath("a"), "shot_", 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        ProjectManagerInstance::instance()->setInstance(project);
        testenv::DialogDriver driver;
        driver.messageButton = QMessageBox::StandardButton(answer);
        // postEvent takes ownership, so the events are created with new. Both are in the queue
        // before the window handles either, as when several frames report the same clip.
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(10300, 1));
        // Every frame of the clip reports it; one question is asked.
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(10300, 1));
        QTRY_VERIFY(!driver.seen.isEmpty());
        // Gives a second question time to appear; without the wait the comparison could pass
        // before it was asked.
        QTest::qWait(100);
        QCOMPARE(driver.qslMessages(), QStringList {"File not found for clip shot\nWould you like to relink the clip?"});
        QStringList classes;
        for (const testenv::SeenDialog& seen : driver.seen)
            classes << seen.qstrClass;
        // The driver records the dialogs opened by an answer as well, so the relink dialog is in
        // the list exactly when the answer was Yes.
        QCOMPARE(classes.contains("RelinkClipDialog"), answer == QMessageBox::Yes);
    }

    // In tutorial mode Choose starts in the installation folder's tutorials.
    void chooseStartsInTheTutorialsInTutorialMode()
    {
        pGetUserSettings()->setValue("InstallDir", qstrPath("install/"));
        pGetUserSettings()->setValue("LastRelinkClipFolder", qstrPath("last"));
        // Both folders are created, because a file dialog asked to start in a missing folder opens
        // somewhere else.
        QDir().mkpath(qstrPath("install/tutorials"));
        QDir().mkpath(qstrPath("last"));
        QStringList folders;
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* widget) {
            auto* files = qobject_cast<QFileDialog*>(widget);
            if (!files)
                return false;
            // The start folder is noted before the dialog is rejected, so no clip is chosen and
            // the remembered folder stays as set.
            folders << files->directory().absolutePath();
            files->reject();
            return true;
        };
        RelinkClipDialog dialog(m_pWindow, QString(), true, {});
        m_pWindow->vSetTutorialMode(true);
        dialog.chooseClipButton->click();
        // Switched off at once, both for the second click, which must start in the last folder
        // used, and because the window is shared with the other tests.
        m_pWindow->vSetTutorialMode(false);
        dialog.chooseClipButton->click();
        // Removed before the comparison, since a failing QCOMPARE leaves the function and the
        // settings would stay.
        pGetUserSettings()->remove("InstallDir");
        pGetUserSettings()->remove("LastRelinkClipFolder");
        QCOMPARE(folders, (QStringList {qstrPath("install/tutorials"), qstrPath("last")}));
    }

    void outputDialogRelativeMode()
    {
        pGetUserSettings()->setValue("AbsoluteOutputDirectory", "/offered");
        frmChangeDefaultOutputDirectory dialog;
        // The third argument is the project's folder: "/F/" and "Results" combine to the full path
        // shown. The folder button is disabled in this mode because the text is a name relative to
        // that folder.
        dialog.vReset(false, "Results", "/F/", false);
        QVERIFY(dialog.rbtnOutputDirectoryRelativePath->isChecked());
        QCOMPARE(dialog.edtOutputDirectory->text(), QStringLiteral("Results"));
        QCOMPARE(dialog.edtAbsoluteProjectPath->text(), QStringLiteral("/F/Results"));
        QVERIFY(!dialog.btnOutputDirectoryShowFileDialog->isEnabled());
        QVERIFY(dialog.btnOK->isEnabled());

        // Nothing has been typed for the absolute mode yet, so the first switch offers the folder
        // from the settings.
        dialog.rbtnOutputDirectoryAbsolutePath->click();
        QCOMPARE(dialog.edtOutputDirectory->text(), QStringLiteral("/offered"));
        QVERIFY(dialog.btnOutputDirectoryShowFileDialog->isEnabled());
        // Each mode keeps its own text. From here the test goes back and forth and expects
        // "/typed" and "Other" to return, not the values first offered.
        dialog.edtOutputDirectory->setText("/typed");
        dialog.rbtnOutputDirectoryRelativePath->click();
        QCOMPARE(dialog.edtOutputDirectory->text(), QStringLiteral("Results"));
        dialog.edtOutputDirectory->setText("Other");
        dialog.rbtnOutputDirectoryAbsolutePath->click();
        QCOMPARE(dialog.edtOutputDirectory->text(), QStringLiteral("/typed"));
        dialog.rbtnOutputDirectoryRelativePath->click();
        QCOMPARE(dialog.edtOutputDirectory->text(), QStringLiteral("Other"));
        QCOMPARE(dialog.edtAbsoluteProjectPath->text(), QStringLiteral("/F/Other"));
    }

    void outputDialogAbsoluteModeWithoutSettings()
    {
        frmChangeDefaultOutputDirectory dialog;
        dialog.vReset(true, "/abs", "/F/", false);
        QVERIFY(dialog.rbtnOutputDirectoryAbsolutePath->isChecked());
        QCOMPARE(dialog.edtAbsoluteProjectPath->text(), QStringLiteral("/abs"));
        QVERIFY(dialog.btnOutputDirectoryShowFileDialog->isEnabled());
        // The dialog was opened in absolute mode and the settings hold no relative folder, so
        // there is nothing to offer and the field is empty.
        dialog.rbtnOutputDirectoryRelativePath->click();
        QCOMPARE(dialog.edtOutputDirectory->text(), QString());
    }

    void outputDialogOkSetsTheFolderAndMovesWhenAsked_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("from the Clip page") << true;
        QTest::newRow("from the opener") << false;
    }

    void outputDialogOkSetsTheFolderAndMovesWhenAsked()
    {
        QFETCH(bool, move);
        const QString first = testenv::qstrWriteSequence(qstrPath("media"), "shot_", 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, "shot");
        const QString renderFirst = testenv::qstrWriteSequence(qstrPath("renders"), "out_", 2);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        // The rendered files start outside the media folder, so their presence in media/Results
        // later can only come from the move.
        rendered.qstrFolder = qstrPath("renders") + "/";
        rendered.qstrFileName = "out_";
        rendered.iLastFileNumber = 2;
        rendered.bSourceClip = false;
        eRegisterBaseClip(project, "out", *pcstctGetBaseClipInfo(project, 1), rendered);
        ProjectManagerInstance::instance()->setInstance(project);

        testenv::DialogDriver driver;
        frmChangeDefaultOutputDirectory dialog(m_pWindow);
        // The project folder has no closing slash here, unlike "/F/" above, and the dialog must
        // still arrive at media/Results.
        dialog.vReset(false, "Results", qstrPath("media").toUtf8().constData(), move);
        dialog.btnOK->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(driver.seen.isEmpty());
        QCOMPARE(qstrGetOutputDirectory(project), QStringLiteral("Results"));
        QVERIFY(!bGetOutputDirectoryAbsolute(project));
        QVERIFY(QFileInfo(qstrPath("media/Results")).isDir());
        // The two checks mirror each other: with move set, the files are in the new folder and
        // gone from the old one; without it, only the output folder changes. The source clip stays
        // in place either way.
        QCOMPARE(QFile::exists(qstrPath("media/Results/out_0002.png")), move);
        QCOMPARE(QFile::exists(renderFirst), !move);
        QVERIFY(QFile::exists(first));
    }

    void outputDialogStaysOpenOnAnUnusableFolder()
    {
        CW_Instance project = standin::testing::pCreateProject();
        ProjectManagerInstance::instance()->setInstance(project);
        testenv::DialogDriver driver;
        frmChangeDefaultOutputDirectory dialog;
        // The parent folder does not exist, so the output folder cannot be made. OK then shows one
        // message, stays open and leaves the project's setting untouched.
        dialog.vReset(true, "/nonexistent-parent/x", "", false);
        dialog.btnOK->click();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(qstrGetOutputDirectory(project), QString());
    }
};

// Supplies the program's main for this class. The moc file is included after it because a Q_OBJECT
// class defined in a .cpp needs its generated code in the same file.
PLINTRA_TEST_MAIN(TstRelinkAndOutputDialogs)
#include "tst_relinkandoutputdialogs.moc"
