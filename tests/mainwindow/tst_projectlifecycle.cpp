// Creating a project from a clip, saving it, auto-saving it and recovering it, through the
// real main window and new-project dialog over real image files.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Murn.h"
#include "Vosk.h"
#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ClipProbe.h"
#include "app/CommandLine.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "brandor.h"
#include "clips/NewProjectDialog.h"
#include "curves/CurveModel.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKLineEditInt.h"
#include "widgets/CWKRecentFilesMenu.h"
#include "widgets/MurnSetter.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QScopeGuard>
#include <QTimer>
#include <memory>

namespace {

// A file that is missing or cannot be opened reads as empty, the same as an empty file. The
// polling waits rely on this: contains() stays false until the program has put the file in place,
// so no separate existence check is needed.
QByteArray baRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Asks the manager afresh on each call, because closing and reopening changes the current
// instance. After a close the result is not a valid instance, so callers test it with
// bIsValidInstance before they rely on it.
CW_Instance pCurrent()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// Every file directly in a folder, by name.
QMap<QString, QByteArray> mapFolderFiles(const QString& folder)
{
    // The whole contents are held in memory, so the map outlives any later change to the folder.
    // Hidden files are included, while subfolders and what lies in them are not.
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, baRead(QDir(folder).filePath(name)));
    return files;
}

// Answers by the box: the question whose text holds the key gets that button.
bool bAnswer(QWidget* widget, const QMap<QString, QMessageBox::StandardButton>& answers)
{
    // The cast gives null for a null pointer as well as for any other kind of widget. False then
    // tells the calling handler that nothing was clicked here.
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box)
        return false;
    // QMap goes through its keys in sorted order, so if a text held two of them the smaller key
    // would decide. Keys should therefore be phrases that occur in just one question. The button
    // named must be one the box has, since button() returns null for the rest.
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (box->text().contains(it.key())) {
            box->button(it.value())->click();
            return true;
        }
    }
    return false;
}

} // namespace

// A layer parameter at 1 that a line edit types into, as the parameter panels do.
struct TypedParameter {
    // Adds a layer to the project and gives it an unsigned parameter with value 1 and range 0 to
    // 10, so the numbers typed by the cases have to stay within that range. The text is set to "1"
    // before the updater is made, so field and parameter agree when the link between them begins.
    TypedParameter(QWidget* parent, CW_Instance project)
        : pParameter(pGetLayerParameters(project, standin::testing::iAddLayer(project, QStringLiteral("Layer")))
                         ->pAddNumeric<unsigned int>(QStringLiteral("passes"), 1u, 0u, 10u))
        , edit(std::make_unique<CWKLineEditInt>(parent))
    {
        edit->setText(QStringLiteral("1"));
        updater = makeMurnUpdater<unsigned int>(edit.get(), pParameter, false);
    }
    // Types as the user would: the text goes in, then valueChanged is invoked by name. Field and
    // caller share a thread, so the call is direct and the parameter has its new value by the time
    // this returns. Cases compare the window title straight afterwards without waiting.
    void vType(const char* text)
    {
        edit->setText(QLatin1String(text));
        QMetaObject::invokeMethod(edit.get(), "valueChanged");
    }
    // Belongs to the layer, not to this struct, and so is usable only while the project is open.
    Murn::NumericParameter<unsigned int>* pParameter;
    // Declared before the updater that watches it, so destroyed after it.
    std::unique_ptr<CWKLineEditInt> edit;
    std::shared_ptr<MurnUpdater> updater;
};

class TestProjectLifecycle : public QObject {
    Q_OBJECT
private:
    // One window serves all cases: initTestCase makes it and cleanupTestCase deletes it. Whatever
    // a case changes in it, such as a chosen tool or the auto-save switch, is still there for the
    // next one.
    frmMain* m_pWindow = nullptr;
    // Replaced in init() for each case and each data row. Assigning a new folder deletes the
    // previous one together with its files.
    std::unique_ptr<QTemporaryDir> m_pDir;

    // Creates a project over a fresh sequence through the dialog's OK; returns its file.
    QString qstrCreateProject(const QString& prefix = QStringLiteral("shot_"))
    {
        // Four frames, so the clip runs from frame 0 to frame 3. The path returned is known as
        // soon as OK has been handled, but the window finishes its preparation later through an
        // event. Callers therefore wait for the title to end with this path before they go on.
        const QString clip = testenv::qstrWriteSequence(m_pDir->path(), prefix, 4);
        NewProjectDialog* dialog = m_pWindow->pGetNewProjectDialog();
        dialog->setClipPath(clip);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        return dialog->qstrGetProjectFilePath();
    }

    // The program gone without saving, as a crash leaves the folder: the project is closed
    // without a question, and its auto-save files, which a clean close removes, are put back.
    void vCloseAsACrashWould()
    {
        // The copies have to be taken before the close, which deletes the files. They come back
        // with new modification times, so a case that depends on file age must set the times
        // afterwards. A QVERIFY that fails in here leaves this helper only; the calling case
        // carries on.
        QMap<QString, QByteArray> copies;
        const QMap<QString, QByteArray> files = mapFolderFiles(m_pDir->path());
        // The key matches both names in use, "shot.autosave.pln" and "shot.autosave-backup.pln",
        // but neither the project's own "shot.pln" nor the images of the clip.
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.key().contains(QLatin1String(".autosave")))
                copies.insert(it.key(), it.value());
        vSetProjectHasChanged(pCurrent(), false);
        QVERIFY(m_pWindow->sltFileCloseProject());
        for (auto it = copies.begin(); it != copies.end(); ++it) {
            QFile copy(m_pDir->filePath(it.key()));
            QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(it.value()) == it.value().size());
        }
    }

private slots:
    void initTestCase()
    {
        // Stored before the window is constructed, so that both the constructor and
        // sltConfigureGUI find the value already in the settings.
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
    }

    // Qt Test runs this before each case and again before each row of a data-driven one. The
    // settings outlive a case, so the ones these tests depend on are written afresh here, after
    // the manager has let go of any earlier instance.
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
        // Many cases take the appearance of this key as the sign that a save has been completed. A
        // value left from an earlier case could end such a wait before the save was done.
        pGetUserSettings()->remove(QStringLiteral("AutoRecoverFile"));
        pGetUserSettings()->setValue(QStringLiteral("AutosaveInterval"), 5);
        pGetUserSettings()->setValue(QStringLiteral("AutosaveEnabled"), true);
        // The preferences store "Results" as the relative output folder; these cases keep the
        // project beside its clip.
        pGetUserSettings()->setValue(QStringLiteral("RelativeOutputDirectory"), QString());
        pGetUserSettings()->setValue(QStringLiteral("OutputDirectoryAbsolutePath"), false);
    }

    // Runs after a failed case too, where an early return may have left a project open. Clearing
    // the changed flag avoids the close question, and the driver is there to answer any other box,
    // which would otherwise hold up the run.
    void cleanup()
    {
        // Leave no project behind for the next case, without any question.
        if (bIsValidInstance(pCurrent())) {
            testenv::DialogDriver driver;
            vSetProjectHasChanged(pCurrent(), false);
            m_pWindow->sltFileCloseProject();
        }
    }

    void cleanupTestCase()
    {
        // The window is deleted first, so it is gone before the engine's test state is reset.
        delete m_pWindow;
        standin::testing::vReset();
    }

    // The two names follow different rules. "shot_" loses its separator in both, giving "shot".
    // When a separator is all there is, the project keeps it, so "_" stays "_", but the clip
    // becomes "New". An empty base name gives "New" for both.
    void namesFromTheClipBaseName_data()
    {
        QTest::addColumn<QString>("baseName");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QString>("clipName");
        QTest::newRow("trailing underscore") << "shot_" << "shot" << "shot";
        QTest::newRow("two characters, full stop") << "a." << "a" << "a";
        QTest::newRow("one underscore") << "_" << "_" << "New";
        QTest::newRow("only a dash") << "-" << "-" << "New";
        QTest::newRow("empty") << "" << "New" << "New";
        QTest::newRow("one letter") << "x" << "x" << "x";
    }

    void namesFromTheClipBaseName()
    {
        QFETCH(QString, baseName);
        QFETCH(QString, projectName);
        QFETCH(QString, clipName);
        // Both functions are static, so the naming rules are tested without a dialog, a clip or a
        // project.
        QCOMPARE(NewProjectDialog::qstrDefaultProjectName(baseName), projectName);
        QCOMPARE(NewProjectDialog::qstrEngineClipName(baseName), clipName);
    }

    void createsTheProjectFromTheClip()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        NewProjectDialog* dialog = m_pWindow->pGetNewProjectDialog();
        // The files begin with "shot_", and the default project name drops the underscore. With
        // the relative output folder set empty in init(), the project file then lands beside the
        // images as "shot.pln".
        QCOMPARE(dialog->projectNameTextbox->text(), QStringLiteral("shot"));
        QCOMPARE(file, m_pDir->filePath(QStringLiteral("shot.pln")));
        QVERIFY(bIsValidInstance(pCurrent()));
        QVERIFY(QFile::exists(file));
        // Clip 1 is the one made from the chosen files. Its four images show that the whole
        // sequence was taken in, not just the file whose path was given.
        QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("shot"));
        QCOMPARE(pcstctGetBaseClipInfo(pCurrent(), 1)->uiGetNumImageFilesInClip(), 4u);
        // Event 4001 prepares the window: the project is named in the title, unchanged.
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // The failed-save case expects this same state after a close that did not go through, so
        // the value must hold for as long as a project is open.
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
        QVERIFY(m_pWindow->bGetAutoSaveEnabled());
        QVERIFY(m_pWindow->pGetAutoSaveTimer()->isActive());
        // The engine caches only the formats the window reads: the clip's among them.
        const auto pushed = standin::testing::stctGetPushedSettings(pCurrent());
        QCOMPARE(QString::fromStdString(pushed.strCacheReadFormats), qstrGetReadFileFilter(1, false));
        QCOMPARE(QString::fromStdString(pushed.strCacheWriteFormats), qstrGetWriteFileFilter(1, false));
        QVERIFY2(QString::fromStdString(pushed.strCacheReadFormats).contains(QStringLiteral("png"), Qt::CaseInsensitive),
            pushed.strCacheReadFormats.c_str());
        // The preview window: a quarter of the viewer's height less its frame, at the clip's
        // proportions, one pixel in from the corner.
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(pCurrent(), 1);
        const float viewer = float(m_pWindow->pGetGLWidget()->height());
        // With a viewer 498 high and a clip 48 high, the preview is (498 - 18) * 0.25 = 120 high,
        // which makes the zoom 120 / 48 = 2.5. Its bottom edge is at 497 and its top at 377, as
        // the vertical coordinate grows downwards.
        const float zoom = (viewer - 18.0f) * 0.25f / float(base->uiHeight);
        const CW_PreviewWindowDims dims = stctGetPreviewWindowDims(pCurrent());
        QCOMPARE(standin::testing::stctGetViewerState(pCurrent()).fPreviewZoom, zoom);
        QCOMPARE(dims.fLeft, 1.0f);
        QCOMPARE(dims.fBottom, viewer - 1.0f);
        // The height comes from subtracting two float edges, which loses some precision, so it is
        // checked against a small tolerance. The width below is treated likewise and also takes in
        // the pixel aspect ratio.
        QVERIFY(qAbs(dims.fBottom - dims.fTop - (viewer - 18.0f) * 0.25f) < 1e-3f);
        QVERIFY(qAbs(dims.fRight - 1.0f - float(base->uiWidth) * zoom * float(base->dPixelAspectRatio)) < 1e-3f);
        // The driver records the dialogs it meets, so an empty list shows that creating a project
        // over a new clip asks and reports nothing.
        QVERIFY(driver.seen.isEmpty());
    }

    // Three of the four combinations are enough: the box alone, neither, and the overwrite flag
    // alone. The last must read the clip although the box is unchecked.
    void cacheClipReadsTheClipIntoMemory_data()
    {
        QTest::addColumn<bool>("cache");
        QTest::addColumn<bool>("overwrite");
        QTest::newRow("Cache clip checked") << true << false;
        QTest::newRow("Cache clip unchecked") << false << false;
        // The files are to be written over: they are read first whatever the box says.
        QTest::newRow("unchecked, --overwrite-original") << false << true;
    }

    // With "Cache clip" checked, once the project is made every frame of its clip is read into
    // the frame memory on the worker, more than the viewer reads ahead; unchecked, the frames
    // are read only as they are shown (here, with the window hidden, not all of them).
    void cacheClipReadsTheClipIntoMemory()
    {
        QFETCH(bool, cache);
        QFETCH(bool, overwrite);
        // Has to be larger than the viewer's own read-ahead. With a short clip the unchecked row
        // could decode all frames merely by showing the first, and the two settings would look
        // alike.
        const int frames = 40;
        // The flag is global to the program. The guard clears it on any way out, including a
        // failed check that returns early, so later cases do not create their projects in
        // overwrite mode.
        g_bCommandLineOverwrite = overwrite;
        const auto restore = qScopeGuard([] { g_bCommandLineOverwrite = false; });
        testenv::DialogDriver driver;
        // The count is later compared with exactly 40, so frames decoded for earlier cases or rows
        // must not be part of it.
        standin::vForgetDecodedFrames();
        const QString clip = testenv::qstrWriteSequence(m_pDir->path(), QStringLiteral("plate_"), frames);
        NewProjectDialog* dialog = m_pWindow->pGetNewProjectDialog();
        dialog->setClipPath(clip);
        // A click toggles the box, so it is made only when the present state differs from the
        // wanted one. The check that follows confirms that the click reached the box.
        if (dialog->cacheClipCheckbox->isChecked() != cache)
            QTest::mouseClick(dialog->cacheClipCheckbox, Qt::LeftButton);
        QCOMPARE(dialog->cacheClipCheckbox->isChecked(), cache);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(dialog->qstrGetProjectFilePath()), 5000);
        if (cache || overwrite) {
            // The count is awaited before the worker is, because the worker may not have started
            // yet when the title appears. Waiting for it straight away could then return with
            // nothing read.
            QTRY_COMPARE_WITH_TIMEOUT(int(standin::testing::uiGetDecodedFrameCount()), frames, 20000);
            vWaitForExecutingThreadedToFinish(true);
            // The recorded value tells the two reasons apart: 1 when the check box asked for the
            // reading, 2 when the overwrite flag did. Comparing the frame count alone would not
            // show which path was taken.
            QCOMPARE(standin::testing::stctGetPushedSettings(pCurrent()).iOriginalCacheRun, overwrite ? 2 : 1);
        } else {
            vWaitForExecutingThreadedToFinish(true);
            // Frames that the viewer fetched for itself are allowed, so the test is for fewer than
            // 40 and not for none.
            QVERIFY(int(standin::testing::uiGetDecodedFrameCount()) < frames);
        }
        QVERIFY(driver.seen.isEmpty());
    }

    // The curve editor takes the main clip's frames on every creation and open, so its play
    // head follows the frame; a close empties it.
    void theCurveEditorFollowsEveryProjectOpened()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        CurveModel* scene = g_pCurveEditor->model();
        // The first pass looks at the project just created, the second at the same project opened
        // from its file. The same checks for both show that the two ways in set the curve editor
        // up alike.
        for (int pass = 0; pass < 2; ++pass) {
            // The clip has four frames counted from 0, so the range ends at 3.
            QCOMPARE(scene->rangeEnd(), 3.0);
            QCOMPARE(scene->frameOffset(), iGetClipFirstFrameOffset(pCurrent(), 1));
            m_pWindow->sltSetFrame(2);
            QCOMPARE(scene->playPosition(), 2.0);
            vSetProjectHasChanged(pCurrent(), false);
            QVERIFY(m_pWindow->sltFileCloseProject());
            QVERIFY(!g_pCurveEditor->bIsActive());
            // The model outlives the project. Its values are spoiled here, because otherwise the 3
            // and the 2 left from the first pass would satisfy the second one even if opening a
            // project did not set them.
            scene->setRangeEnd(0);
            scene->setPlayPosition(0);
            // Only the first pass opens the project again. The second ends with it closed, which
            // leaves nothing for cleanup() to do.
            if (pass == 0) {
                m_pWindow->sltFileOpenProject(file);
                QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
            }
        }
        QVERIFY(driver.seen.isEmpty());
    }

    // The overlay colours of the preferences, in the engine's component order, for a new
    // project as for the same project opened again.
    void newAndReopenedProjectsDrawInTheSameColours()
    {
        testenv::DialogDriver driver;
        // The position in this list is the component number handed to stctGetSelectionColor, from
        // 0 for the points to 4 for switched-off points. Changing the order would compare each
        // colour with the wrong component.
        const QList<QPair<const char*, QColor>> chosen = {{"PointColour", QColor(10, 200, 30)},
            {"SelectedLayerColour", QColor(240, 16, 128)}, {"UnselectedLayerColour", QColor(0, 90, 255)},
            {"RenderedLayerColour", QColor(255, 255, 0)}, {"SwitchedOffPointColour", QColor(64, 64, 64)}};
        for (const auto& [stem, colour] : chosen) {
            // Each colour is stored as three whole numbers under the stem plus the channel, for
            // example "PointColourGreen" = 200. They are written before the project is made, since
            // that is when they have to reach it.
            pGetUserSettings()->setValue(QLatin1String(stem) + QStringLiteral("Red"), colour.red());
            pGetUserSettings()->setValue(QLatin1String(stem) + QStringLiteral("Green"), colour.green());
            pGetUserSettings()->setValue(QLatin1String(stem) + QStringLiteral("Blue"), colour.blue());
        }
        // The engine holds channels as fractions from 0 to 1. A stored 200 becomes about 0.784,
        // and multiplying by 255 and rounding gives 200 again whatever the small float error.
        const auto check = [&chosen](CW_Instance project) {
            for (int component = 0; component < 5; ++component) {
                const CW_Color drawn = stctGetSelectionColor(project, component);
                const QColor wanted = chosen.at(component).second;
                QCOMPARE(QColor(qRound(drawn.r * 255.0f), qRound(drawn.g * 255.0f), qRound(drawn.b * 255.0f)), wanted);
            }
        };
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        check(pCurrent());
        // A QCOMPARE that fails inside the lambda returns from the lambda only. Without this test
        // the case would go on to close and reopen the project after the first mismatch.
        if (QTest::currentTestFailed())
            return;
        vSetProjectHasChanged(pCurrent(), false);
        QVERIFY(m_pWindow->sltFileCloseProject());
        m_pWindow->sltFileOpenProject(file);
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        check(pCurrent());
        QVERIFY(driver.seen.isEmpty());
    }

    void shapeDefaultsFromThePreferences_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("new project") << false;
        QTest::newRow("project opened") << true;
    }

    // The preferences' shape defaults reach every project made or opened, not only one
    // that was current when the preferences were last confirmed.
    void shapeDefaultsFromThePreferences()
    {
        QFETCH(bool, reopen);
        testenv::DialogDriver driver;
        pGetUserSettings()->setValue(QStringLiteral("DefaultXSplineWeight"), 0.6);
        pGetUserSettings()->setValue(QStringLiteral("DefaultBezierLength"), 0.6);
        // init() does not touch these two keys, so the guard removes them, even after a failed
        // check. Otherwise later cases would draw with the 0.6 set here.
        const auto restore = qScopeGuard([] {
            pGetUserSettings()->remove(QStringLiteral("DefaultXSplineWeight"));
            pGetUserSettings()->remove(QStringLiteral("DefaultBezierLength"));
        });
        // The frame is made 320 by 240 so that all the points clicked below, up to (280, 200),
        // fall inside it.
        const QString clip = testenv::qstrWriteSequence(m_pDir->path(), QStringLiteral("plate_"), 3, 320, 240);
        NewProjectDialog* dialog = m_pWindow->pGetNewProjectDialog();
        dialog->setClipPath(clip);
        dialog->buttonBox->button(QDialogButtonBox::Ok)->click();
        const QString file = dialog->qstrGetProjectFilePath();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        if (reopen) {
            vSetProjectHasChanged(pCurrent(), false);
            QVERIFY(m_pWindow->sltFileCloseProject());
            m_pWindow->sltFileOpenProject(file);
            QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        }
        // Taken after the optional reopening, because the instance from the creation is closed in
        // that row.
        CW_Instance project = pCurrent();
        const std::vector<QPointF> clicks = {{40, 30}, {260, 50}, {280, 200}, {60, 190}};
        // By way of the pointer: a tool action left checked by an earlier case stays checked.
        auto pick = [this](QAction* tool) {
            m_pWindow->actPointerTool->trigger();
            tool->trigger();
        };
        // Presses and releases at the four points, then at the first again, which closes the
        // shape. The points are read from the first shape key of the layer now selected. A shape
        // without a key gives an empty list, so the size check fails instead of reading past the
        // end.
        auto draw = [&] {
            for (const QPointF& p : clicks) {
                trackclip::vPress(project, p);
                trackclip::vRelease(project, p);
            }
            trackclip::vPress(project, clicks.front());
            trackclip::vRelease(project, clicks.front());
            const auto keys = standin::testing::stctGetLayerGeometry(project, iGetCurrentSelectionID(project)).mapShapeKeys;
            return keys.empty() ? std::vector<standin::ShapePoint>() : keys.begin()->second;
        };
        pick(m_pWindow->actAddBezierLayerTool);
        QCOMPARE(eGetCurrentToolType(project), CW_TOOL_ADD_BEZIER_LAYER);
        const auto bezier = draw();
        QCOMPARE(bezier.size(), clicks.size());
        // A point's tangent runs along the line between its neighbours, 0.6 of its length.
        for (std::size_t i = 0; i < clicks.size(); ++i) {
            // Adding size - 1 before the modulo keeps the unsigned index from dropping below zero
            // at the first point. There the neighbours are (260, 50) and (60, 190), so the line
            // between them is (200, -140) and the expected tangent is (120, -84).
            const QPointF along = clicks[(i + 1) % clicks.size()] - clicks[(i + clicks.size() - 1) % clicks.size()];
            QCOMPARE(bezier[i].dOutX, along.x() * 0.6);
            QCOMPARE(bezier[i].dOutY, along.y() * 0.6);
        }
        pick(m_pWindow->actAddXSplineLayerTool);
        QCOMPARE(eGetCurrentToolType(project), CW_TOOL_ADD_XSPLINE_LAYER);
        const auto xspline = draw();
        QCOMPARE(xspline.size(), clicks.size());
        for (const standin::ShapePoint& p : xspline)
            QCOMPARE(p.dWeight, 0.6);
        QVERIFY(driver.seen.isEmpty());
    }

    // The pulldown choice counts only when fields are separated. Upper or lower fields alone halve
    // the height from 48 to 24, while pulldown keeps the full 48 under a mode of its own. The
    // first row shows that a chosen pulldown changes nothing for progressive material.
    void interlaceModeFromTheCombos_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("pulldown");
        QTest::addColumn<int>("mode");
        QTest::addColumn<unsigned>("height");
        QTest::newRow("progressive ignores pulldown") << "Off" << "3:2 Pulldown" << 0 << 48u;
        QTest::newRow("upper fields") << "Upper field first" << "Off" << 1 << 24u;
        QTest::newRow("lower fields") << "Lower field first" << "Off" << 2 << 24u;
        QTest::newRow("upper with pulldown") << "Upper field first" << "3:2 Pulldown" << 7 << 48u;
        QTest::newRow("lower with pulldown") << "Lower field first" << "3:2 Pulldown" << 12 << 48u;
    }

    // Gathering twice, as a second OK after a failed creation does, must not halve a field
    // height twice.
    void interlaceModeFromTheCombos()
    {
        QFETCH(QString, fields);
        QFETCH(QString, pulldown);
        QFETCH(int, mode);
        QFETCH(unsigned, height);
        // A dialog of its own, without the window as parent, so choices made here do not stay
        // behind in the window's dialog. No project is created; only the gathered settings are
        // examined.
        NewProjectDialog dialog(nullptr, 0);
        dialog.setClipPath(testenv::qstrWriteSequence(m_pDir->path(), QStringLiteral("f_"), 2));
        // The field choice goes first because it decides whether the pulldown combo is enabled.
        // Its text still takes effect when the combo is disabled, which is the situation the
        // progressive row needs.
        dialog.separateFieldsCombo->setCurrentText(fields);
        dialog.pulldownCombo->setCurrentText(pulldown);
        QCOMPARE(dialog.pulldownCombo->isEnabled(), fields != QLatin1String("Off"));
        // For upper fields the first pass gives 48 / 2 = 24. The second must give 24 again and not
        // 12, so the height has to be worked out from the clip and not from the previous result.
        for (int pass = 0; pass < 2; ++pass) {
            dialog.vGatherSettings();
            QCOMPARE(dialog.stctGetBaseClipInfo().iFieldMode, mode);
            QCOMPARE(dialog.stctGetBaseClipInfo().uiHeight, height);
        }
    }

    // The overwrite question comes before the open project is closed: No keeps it open
    // and never shows the close-project question.
    void refusedOverwriteKeepsTheOpenProject()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // Kept so that the same instance can be recognised afterwards. The second OK uses the
        // dialog's unchanged name, so it meets the file that the first creation wrote.
        CW_Instance first = pCurrent();
        driver.messageButton = QMessageBox::No;
        m_pWindow->pGetNewProjectDialog()->buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(pCurrent(), first);
        QVERIFY(bIsValidInstance(first));
        // Exactly one dialog in the whole case: the overwrite question. A second entry would mean
        // that the program had also asked about closing the open project.
        QCOMPARE(driver.seen.size(), 1);
        QVERIFY(driver.seen.first().qstrText.contains(QStringLiteral("already exists. Overwrite?")));
    }

    void saveWritesTheFileAndClearsTheStar()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        CW_Instance project = pCurrent();
        // The name is changed through the engine and not through a control of the window, so the
        // case sets the changed flag and refreshes the title itself.
        vSetClipName(project, 1, QStringLiteral("edited"));
        vSetProjectHasChanged(project, true);
        m_pWindow->vUpdateWindowTitle(project, false);
        QVERIFY(m_pWindow->windowTitle().endsWith(QStringLiteral(" *")));
        m_pWindow->sltFileSaveProject();
        // The write finishes later, so the star is awaited. The file and the recovery setting are
        // read only after it has gone.
        QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->windowTitle().endsWith(QStringLiteral(" *")), 5000);
        QVERIFY(baRead(file).contains("edited"));
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), file);
        QVERIFY(driver.seen.isEmpty());
    }

    // Each row is one way an edit can reach the project: a window action, a typed value, an engine
    // callback from another thread, or a step through the undo history. All of them have to end in
    // the same title.
    void titleFollowsEdits_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("in point") << "in point";
        QTest::newRow("out point") << "out point";
        QTest::newRow("parameter typed") << "typed";
        QTest::newRow("parameter changed on an engine thread") << "engine thread";
        QTest::newRow("undo of a change made before the save") << "undo";
        QTest::newRow("redo of a change undone before the save") << "redo";
    }

    // Whatever edit the user makes, the title shows it at once; Save takes the " *" away.
    void titleFollowsEdits()
    {
        QFETCH(QString, edit);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        CW_Instance project = pCurrent();
        TypedParameter typed(m_pWindow, project);
        auto* parameter = typed.pParameter;
        auto type = [&typed](const char* text) { typed.vType(text); };
        // A change made and saved, for undo and redo to move away from what was written.
        type("2");
        if (edit == QLatin1String("redo"))
            m_pWindow->actEditUndo->trigger();
        m_pWindow->sltFileSaveProject();
        // The save is over once its completion is handled; only then comes the edit.
        QTRY_COMPARE_WITH_TIMEOUT(pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), file, 5000);
        QVERIFY(m_pWindow->windowTitle().endsWith(file));

        if (edit == QLatin1String("in point") || edit == QLatin1String("out point")) {
            // Frame 1 lies inside the clip's 0 to 3, so either point is moved away from the end
            // where it started and the action makes a real difference.
            m_pWindow->sldrFrameNumber->setValue(1);
            (edit == QLatin1String("in point") ? m_pWindow->actSetInPoint : m_pWindow->actSetOutPoint)->trigger();
        } else if (edit == QLatin1String("typed")) {
            type("3");
        } else if (edit == QLatin1String("engine thread")) {
            // The value is set and reported through the parameter callback away from the GUI
            // thread. The wait below keeps the event loop running so that the window can take the
            // report up.
            standin::testing::vCallFromOtherThread([&](CW_CallbackStruct& callbacks) {
                Vosk::CompositeCommand command;
                parameter->setStaticValue(4u, &command);
                callbacks.pfnParameterChange(command, 0.0f, true);
            });
        } else if (edit == QLatin1String("undo")) {
            m_pWindow->actEditUndo->trigger();
        } else if (edit == QLatin1String("redo")) {
            m_pWindow->actEditRedo->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file + QStringLiteral(" *")), 5000);

        // Goes through the menu action and not the slot, so the action also has to be enabled:
        // triggering a disabled one does nothing.
        m_pWindow->actFileSave->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        QVERIFY(!bProjectHasChanged(project));
        QVERIFY(driver.seen.isEmpty());
    }

    // Undo and redo back to what was written leave nothing to save; a change outside the
    // undo history keeps the " *" whatever is undone.
    void undoBackToTheSavedStateClearsTheStar()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        CW_Instance project = pCurrent();
        TypedParameter typed(m_pWindow, project);
        auto* parameter = typed.pParameter;
        // Taken once the layer and its parameter exist, so the comparisons below cover only the
        // typed change and what is done after it.
        const QString clean = m_pWindow->windowTitle();
        const QString changed = clean + QStringLiteral(" *");
        typed.vType("5");
        QCOMPARE(m_pWindow->windowTitle(), changed);
        m_pWindow->actEditUndo->trigger();
        // Both the value and the title are checked: the undo really brings back 1, and with that
        // the project equals what is on disk. The title is compared at once, with no wait, because
        // these steps run directly.
        QCOMPARE(parameter->staticValue(), 1u);
        QCOMPARE(m_pWindow->windowTitle(), clean);
        m_pWindow->actEditRedo->trigger();
        QCOMPARE(m_pWindow->windowTitle(), changed);

        m_pWindow->actFileSave->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_pWindow->windowTitle(), clean, 5000);
        // The save has moved the reference point from 1 to 5. Undo now leaves the saved state and
        // puts the star on, and redo returns to it, the reverse of the steps before the save.
        m_pWindow->actEditUndo->trigger();
        QCOMPARE(m_pWindow->windowTitle(), changed);
        m_pWindow->actEditRedo->trigger();
        QCOMPARE(m_pWindow->windowTitle(), clean);

        // The in point is not part of the undo history. Undo and redo bring the typed value back
        // to the saved 5, but the moved in point is still unsaved, so the star has to stay.
        m_pWindow->sldrFrameNumber->setValue(2);
        m_pWindow->actSetInPoint->trigger();
        QCOMPARE(m_pWindow->windowTitle(), changed);
        m_pWindow->actEditUndo->trigger();
        m_pWindow->actEditRedo->trigger();
        QCOMPARE(m_pWindow->windowTitle(), changed);
        QVERIFY(driver.seen.isEmpty());
    }

    void saveAsAppliesTheProductExtension()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // Given without an extension on purpose: the file expected on disk is "renamed.pln".
        const QString chosen = m_pDir->filePath(QStringLiteral("renamed"));
        // Has to be in place before the save-as slot runs, because the dialog is answered while
        // that slot is still waiting for it. For other widgets it returns false.
        driver.handler = [&](QWidget* widget) {
            auto* fileDialog = qobject_cast<QFileDialog*>(widget);
            if (!fileDialog)
                return false;
            // The name typed in full, as a user would: no wait on the folder model.
            auto* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!nameEdit)
                return false;
            nameEdit->setText(chosen);
            // done() rather than accept(): accept() checks the name against the folder model,
            // which may still be loading, and then leaves the dialog open.
            static_cast<QDialog*>(fileDialog)->done(QDialog::Accepted);
            return true;
        };
        m_pWindow->sltFileSaveProjectAs();
        const QString written = chosen + QStringLiteral(".pln");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(written), 5000);
        QCOMPARE(qstrGetProjectName(pCurrent()), written);
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(written), 5000);

        // Reopening the file restores the project.
        vSetProjectHasChanged(pCurrent(), false);
        // The project is closed and seen to be gone before the file is opened, so the clip name
        // checked below can have come only from the file.
        QVERIFY(m_pWindow->sltFileCloseProject());
        QVERIFY(!bIsValidInstance(pCurrent()));
        m_pWindow->sltFileOpenProject(written);
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 5000);
        QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("shot"));
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(written), 5000);
    }

    // A save into a read-only folder says so, leaves the file and "AutoRecoverFile" as they
    // were, and leaves no "Saving project..." behind.
    void failedSaveReportsAndLosesNothing()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        const QByteArray before = baRead(file);
        // A path that no save in this case could store. If it is still there afterwards, the
        // failed save did not record itself as something to recover.
        pGetUserSettings()->setValue(QStringLiteral("AutoRecoverFile"), QStringLiteral("/earlier/project.pln"));
        // Permission bits do not bind the superuser, so the engine's test hook is told about the
        // folder as well and the case does not rest on the bits alone.
        QFile::setPermissions(m_pDir->path(), QFile::ReadOwner | QFile::ExeOwner);
        standin::testing::vSetReadOnlyFolder(m_pDir->path());
        vSetClipName(pCurrent(), 1, QStringLiteral("unsaved"));
        vSetProjectHasChanged(pCurrent(), true);
        m_pWindow->sltFileSaveProject();
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 1, 5000);
        // Given back before the checks, any of which may return early, so that the temporary
        // folder can be removed.
        QFile::setPermissions(m_pDir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(driver.seen.first().qstrText.contains(QStringLiteral("could not be saved")));
        QCOMPARE(baRead(file), before);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(),
            QStringLiteral("/earlier/project.pln"));
        auto* status = m_pWindow->pGetStatusBar()->findChild<QLabel*>();
        QVERIFY(status);
        // Either outcome will do: the label is hidden, or it shows something other than the saving
        // message.
        QVERIFY(!status->isVisible() || !status->text().contains(QStringLiteral("Saving")));
        // After the failure the edit is still in memory and still counts as unsaved, so the user
        // can try again or save elsewhere.
        QVERIFY(bProjectHasChanged(pCurrent()));
        QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("unsaved"));
    }

    // Saves and auto-saves started while a slow write is under way wait for it.
    void writesOfTheProjectNeverOverlap()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // Each write is stretched to 300 ms. Without that a write could be over before the next
        // request came, and an overlap would go unseen.
        standin::testing::vSetProjectWriteDelay(300);
        vSetProjectHasChanged(pCurrent(), true);
        m_pWindow->sltFileSaveProject();
        // A posted event waits in the queue until the event loop runs, so the auto-save becomes
        // due among the two saves. Qt deletes the event after delivery, which is why it is created
        // with new.
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        m_pWindow->sltFileSaveProject();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_pDir->filePath(QStringLiteral("shot.autosave.pln"))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!bProjectHasChanged(pCurrent()), 10000);
        // Longer than two delayed writes, so one that was still queued would show in the highest
        // count of simultaneous writes.
        QTest::qWait(700);
        QCOMPARE(standin::testing::iGetMostProjectWritesAtOnce(), 1);
        QVERIFY(driver.seen.isEmpty());
    }

    void autoSaveWritesBesideTheProjectAndKeepsABackup_data()
    {
        QTest::addColumn<int>("writeDelayMs");
        QTest::addColumn<bool>("secondWhileFirstIsWritten");
        QTest::newRow("one after the other") << 0 << false;
        QTest::newRow("second falls due while the first is written") << 400 << true;
    }

    // Two auto-saves with an edit between them: the auto-save file holds the second edit, the
    // backup the first, and the project's own file is left alone. The markers are words no
    // project file holds otherwise.
    void autoSaveWritesBesideTheProjectAndKeepsABackup()
    {
        QFETCH(int, writeDelayMs);
        QFETCH(bool, secondWhileFirstIsWritten);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // Auto-saves have to go beside the project and leave it as it is, so the contents from
        // before the edits are compared with the file at the end.
        const QByteArray projectBefore = baRead(file);
        const QString autoSave = m_pDir->filePath(QStringLiteral("shot.autosave.pln"));
        const QString backup = m_pDir->filePath(QStringLiteral("shot.autosave-backup.pln"));
        // The user's own file, named as the backup's temporary copy once was.
        const QString usersFile = backup + QStringLiteral(".part");
        {
            // The inner block closes the file and so gets its 19 bytes to disk before an auto-save
            // can run. The inner name hides the project path only within the block.
            QFile file(usersFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("the user's own file"), qint64(19));
        }
        auto* status = m_pWindow->pGetStatusBar()->findChild<QLabel*>();
        QVERIFY(status);
        standin::testing::vSetProjectWriteDelay(writeDelayMs);
        // Stays invalid in the overlapping row, where the first auto-save may be replaced before
        // its time can be read. The check of the backup's time is then left out.
        QDateTime firstWritten;

        vSetClipName(pCurrent(), 1, QStringLiteral("EditAlphaQ7"));
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        if (secondWhileFirstIsWritten) {
            // The first write has taken its copy and is still under way.
            // On a loaded machine the write may be over before this looks; the case then
            // runs as the one above.
            QTRY_VERIFY_WITH_TIMEOUT(standin::testing::iGetProjectWritesUnderWay() == 1 || QFile::exists(autoSave), 5000);
        } else {
            // The recovery setting names the auto-save once the write has been dealt with, so the
            // file and its time can be read without racing against the writer.
            QTRY_COMPARE_WITH_TIMEOUT(
                pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), autoSave, 5000);
            QVERIFY(baRead(autoSave).contains("EditAlphaQ7"));
            firstWritten = QFileInfo(autoSave).lastModified();
        }
        // In the overlapping row the first write already has its own copy of the project. This
        // edit must therefore show up in the second file only, leaving the first marker whole for
        // the backup.
        vSetClipName(pCurrent(), 1, QStringLiteral("EditBetaZ9"));
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        QTRY_VERIFY_WITH_TIMEOUT(baRead(autoSave).contains("EditBetaZ9"), 10000);
        // The new contents can be on disk before the window has finished with the save. The hidden
        // status label marks the end, and only then are the backup and the settings examined.
        QTRY_VERIFY_WITH_TIMEOUT(status->isHidden(), 10000);
        QVERIFY(!baRead(autoSave).contains("EditAlphaQ7"));
        QVERIFY2(baRead(backup).contains("EditAlphaQ7"), "the backup does not hold the first auto-save");
        QCOMPARE(baRead(file), projectBefore);
        QCOMPARE(baRead(usersFile), QByteArray("the user's own file"));
        // The backup keeps the time its contents were written.
        if (firstWritten.isValid())
            QCOMPARE(QFileInfo(backup).lastModified(), firstWritten);
        QCOMPARE(pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), autoSave);
        QCOMPARE(standin::testing::iGetMostProjectWritesAtOnce(), 1);
        standin::testing::vSetProjectWriteDelay(0);

        // Switched off, a due save writes nothing.
        m_pWindow->vSetAutosave(false, 60000);
        // The earlier auto-save is removed first, so that a file with this name can appear only if
        // the switched-off auto-save writes one. The 300 ms gives the event time to be handled.
        QFile::remove(autoSave);
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(autoSave));
        // Reads the settings again, where auto-save is still enabled, and so undoes the switch
        // above. The window is shared, and later cases expect auto-save to be on.
        m_pWindow->sltAutoSaveSettingsChanged();
        QVERIFY(m_pWindow->bGetAutoSaveEnabled());
        QVERIFY(driver.seen.isEmpty());
    }

    // A crash stops the auto-save at any step of its write; what it leaves on disk is taken
    // on the writing thread at that step. The next start offers the newest complete
    // auto-save: the one before while the new one is not whole in place, else the new one.
    void autoSaveCutShortStillOffersTheNewestCompleteCopy_data()
    {
        // The first auto-save holds the Alpha edit and the interrupted one the Beta edit. Until
        // the new copy has replaced the old file, recovery must give Alpha; from that step on it
        // must give Beta.
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("recovered");
        QTest::newRow("before the new copy is written")
            << int(standin::testing::ProjectWriteStep::Started) << "EditAlphaQ7";
        QTest::newRow("new copy written, not yet in place")
            << int(standin::testing::ProjectWriteStep::NewCopyWritten) << "EditAlphaQ7";
        QTest::newRow("new copy in place") << int(standin::testing::ProjectWriteStep::Replaced) << "EditBetaZ9";
    }

    void autoSaveCutShortStillOffersTheNewestCompleteCopy()
    {
        QFETCH(int, step);
        QFETCH(QString, recovered);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        const QString autoSave = m_pDir->filePath(QStringLiteral("shot.autosave.pln"));
        vSetClipName(pCurrent(), 1, QStringLiteral("EditAlphaQ7"));
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        QTRY_COMPARE_WITH_TIMEOUT(
            pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), autoSave, 5000);
        // This is what the settings hold when the second write begins, and so what a crash during
        // that write would leave behind.
        const QString recoverFile = pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString();

        vSetClipName(pCurrent(), 1, QStringLiteral("EditBetaZ9"));
        QMutex mutex;
        QMap<QString, QByteArray> left;
        bool taken = false;
        // The hook runs on the writing thread while the test thread waits, hence the mutex around
        // the shared variables. It holds them by reference, so it has to be taken off before they
        // go out of scope.
        standin::testing::vSetProjectWriteHook([&](standin::testing::ProjectWriteStep at, const QString& path) {
            QMutexLocker lock(&mutex);
            // Only the write of the auto-save itself counts, and only its first arrival at the
            // chosen step. Other paths and later passes must not replace the snapshot.
            if (int(at) == step && path == autoSave && !taken) {
                left = mapFolderFiles(m_pDir->path());
                taken = true;
            }
        });
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        // The write is allowed to run to its end. The crash exists only in the snapshot, which is
        // put back into the folder below.
        QTRY_VERIFY_WITH_TIMEOUT(baRead(autoSave).contains("EditBetaZ9"), 10000);
        auto* status = m_pWindow->pGetStatusBar()->findChild<QLabel*>();
        QTRY_VERIFY_WITH_TIMEOUT(status->isHidden(), 10000);
        standin::testing::vSetProjectWriteHook({});
        // Shows that the chosen step was really reached. Otherwise the snapshot would be empty and
        // the rest would prove nothing.
        QVERIFY(taken);

        // The next start: the project went without a word, the folder holds what the crash
        // left, and the settings what was stored before it.
        vSetProjectHasChanged(pCurrent(), false);
        QVERIFY(m_pWindow->sltFileCloseProject());
        // All files go, including what the close left and the clip's images. The snapshot brings
        // the images back together with the project and whichever auto-save files existed at that
        // step.
        for (const QString& name : QDir(m_pDir->path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(m_pDir->filePath(name)));
        for (auto it = left.begin(); it != left.end(); ++it) {
            QFile restored(m_pDir->filePath(it.key()));
            QVERIFY(restored.open(QIODevice::WriteOnly) && restored.write(it.value()) == it.value().size());
        }
        // The close removed this setting, while a crash would have kept it. With an empty command
        // line it has to make the program choose recovery at the start.
        pGetUserSettings()->setValue(QStringLiteral("AutoRecoverFile"), recoverFile);
        QCOMPARE(eChooseStartupOpen(CommandLine(), recoverFile), StartupOpen::AutoRecover);
        driver.seen.clear();
        driver.handler = [](QWidget* widget) {
            return bAnswer(widget,
                {{QStringLiteral("Would you like to open your last project?"), QMessageBox::Yes},
                    {QStringLiteral("You have recovered"), QMessageBox::No}});
        };
        m_pWindow->sltAutoRecoverProject(recoverFile);
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 5000);
        QCOMPARE(qstrGetClipName(pCurrent(), 1), recovered);
        // The recovered project must carry the path of its own file, not that of the auto-save, so
        // that the next save goes to the right place. It also counts as changed, because that file
        // lacks the recovered edit.
        QTRY_COMPARE_WITH_TIMEOUT(qstrGetProjectName(pCurrent()), file, 5000);
        QVERIFY(bProjectHasChanged(pCurrent()));
    }

    // The roads are checked with an accepted offer, one of them with a refusal as well. In the
    // last row the file is the newer one, so no offer may come and the accept column has no
    // effect.
    void openingAProjectOffersItsNewerAutoSave_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("newer");
        QTest::newRow("command line") << "command line" << true << true;
        QTest::newRow("File / Open") << "File / Open" << true << true;
        QTest::newRow("recent files") << "recent files" << true << true;
        QTest::newRow("recent files, offer declined") << "recent files" << false << true;
        QTest::newRow("command line, file saved after the auto-save") << "command line" << true << false;
    }

    // The usual way back after a crash is to open the project again, by any road: an
    // auto-save newer than the file is offered first.
    void openingAProjectOffersItsNewerAutoSave()
    {
        QFETCH(QString, road);
        QFETCH(bool, accept);
        QFETCH(bool, newer);
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        const QString autoSave = m_pDir->filePath(QStringLiteral("shot.autosave.pln"));
        vSetClipName(pCurrent(), 1, QStringLiteral("RecoveredEditK3"));
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        QTRY_VERIFY_WITH_TIMEOUT(baRead(autoSave).contains("RecoveredEditK3"), 5000);
        // The text can reach the disk before the window has handled the end of the save. Waiting
        // for the setting too makes sure that the save is over before the crash is staged.
        QTRY_VERIFY_WITH_TIMEOUT(
            !pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString().isEmpty(), 5000);
        // The program went without saving; the project file is a minute older than its
        // auto-save, or a minute newer.
        vCloseAsACrashWould();
        {
            // ReadWrite opens the file without emptying it, and setFileTime needs it open. A full
            // minute in either direction leaves no doubt about which file is newer, even where
            // file times are coarse.
            QFile project(file);
            QVERIFY(project.open(QIODevice::ReadWrite));
            const QDateTime written = QFileInfo(autoSave).lastModified();
            QVERIFY(project.setFileTime(written.addSecs(newer ? -60 : 60), QFileDevice::FileModificationTime));
        }
        driver.seen.clear();
        // The file dialog appears only on the File / Open road and is filled in with the project's
        // path. The other boxes are answered by their text, the offer as the row says.
        driver.handler = [&](QWidget* widget) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!nameEdit)
                    return false;
                nameEdit->setText(file);
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
                return true;
            }
            return bAnswer(widget,
                {{QStringLiteral("autosaved copy that is newer"), accept ? QMessageBox::Yes : QMessageBox::No},
                    {QStringLiteral("You have recovered"), QMessageBox::No}});
        };

        if (road == QLatin1String("command line")) {
            // The program's own choice at startup is tested first: a project named on the command
            // line, with nothing stored to recover, has to lead to opening that project.
            CommandLine commandLine;
            commandLine.qstrProject = file;
            QCOMPARE(eChooseStartupOpen(commandLine, QString()), StartupOpen::Project);
            m_pWindow->sltFileOpenProject(commandLine.qstrProject);
        } else if (road == QLatin1String("File / Open")) {
            m_pWindow->actFileOpenProject->trigger();
        } else {
            QAction* recent = nullptr;
            // The entry is found by the path stored in its data and not by its text. Entries that
            // are not visible are passed over, since a user could not click them.
            for (QAction* action : m_pWindow->pGetRecentFilesMenu()->actions()) {
                if (action->isVisible() && action->data().toString() == file)
                    recent = action;
            }
            QVERIFY(recent);
            recent->trigger();
        }
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 5000);
        // Tests for the path anywhere in the title, not at its end, because an accepted recovery
        // is unsaved and adds " *" after it.
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().contains(file), 5000);
        // An accepted offer is followed by a second box about the recovered project. Only the
        // offers are collected, so that their number can be checked on its own.
        QList<testenv::SeenDialog> offers;
        for (const testenv::SeenDialog& seen : driver.seen) {
            if (seen.qstrText.contains(QStringLiteral("autosaved copy that is newer")))
                offers << seen;
        }
        if (!newer) {
            QVERIFY(offers.isEmpty());
            QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("shot"));
            return;
        }
        QCOMPARE(offers.size(), 1);
        QVERIFY(offers.first().qstrText.contains(autoSave));
        QCOMPARE(offers.first().qstrTitle, QStringLiteral("Auto recover project -- Plintra"));
        QTRY_COMPARE_WITH_TIMEOUT(qstrGetProjectName(pCurrent()), file, 5000);
        // Accepting gives the edit from the auto-save and marks the project as changed. Declining
        // gives the file as last saved, with the name "shot" and no star.
        QCOMPARE(qstrGetClipName(pCurrent(), 1), accept ? QStringLiteral("RecoveredEditK3") : QStringLiteral("shot"));
        QCOMPARE(m_pWindow->windowTitle().endsWith(QStringLiteral(" *")), accept);
    }

    // The suffix counts only in the last part of the path and only directly before the extension.
    // "/p/a.autosave.b.pln" therefore stays as it is, and so does "/p/.autosave.pln", where
    // nothing would be left of the name.
    void autoSaveSuffixIsStrippedOnlyFromTheFileName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("original");
        QTest::newRow("auto-save") << "/p/shot.autosave.pln" << "/p/shot.pln";
        QTest::newRow("backup") << "/p/shot.autosave-backup.pln" << "/p/shot.pln";
        QTest::newRow("folder named so") << "/p/x.autosave.pln/shot.pln" << "/p/x.autosave.pln/shot.pln";
        QTest::newRow("folder ending so") << "/p/old.autosave/shot.pln" << "/p/old.autosave/shot.pln";
        QTest::newRow("inside the name") << "/p/a.autosave.b.pln" << "/p/a.autosave.b.pln";
        QTest::newRow("only the suffix") << "/p/.autosave.pln" << "/p/.autosave.pln";
        QTest::newRow("plain") << "/p/shot.pln" << "/p/shot.pln";
    }

    void autoSaveSuffixIsStrippedOnlyFromTheFileName()
    {
        QFETCH(QString, path);
        QFETCH(QString, original);
        QCOMPARE(frmMain::qstrStripAutoSaveSuffix(path), original);
    }

    // Opening an auto-save file points the project back at its own file and asks.
    void openingAnAutoSaveRecoversTheProject()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        vSetClipName(pCurrent(), 1, QStringLiteral("recovered"));
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
        const QString autoSave = m_pDir->filePath(QStringLiteral("shot.autosave.pln"));
        QTRY_VERIFY_WITH_TIMEOUT(baRead(autoSave).contains("recovered"), 5000);
        vCloseAsACrashWould();

        // Answers each message box with No, so the recovered project is not written back by the
        // answer itself. The explicit save at the end has to do that.
        driver.messageButton = QMessageBox::No;
        m_pWindow->sltFileOpenProject(autoSave);
        QTRY_VERIFY_WITH_TIMEOUT(bIsValidInstance(pCurrent()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.seen.isEmpty(), 5000);
        QVERIFY(driver.seen.last().qstrText.contains(QStringLiteral("You have recovered an autosaved project")));
        QCOMPARE(qstrGetProjectName(pCurrent()), file);
        QCOMPARE(qstrGetClipName(pCurrent(), 1), QStringLiteral("recovered"));
        // The auto-save was the file opened, yet the save has to reach "shot.pln". Finding the
        // edit there shows that the path was really turned back to the project's own file.
        m_pWindow->sltFileSaveProject();
        QTRY_VERIFY_WITH_TIMEOUT(baRead(file).contains("recovered"), 5000);
    }

    void closeAsksOnlyWhenThereIsSomethingToLose()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        // The built-in clips every project holds are no change of the user's.
        QVERIFY(pglGetClipList(pCurrent()).size() > 1);
        QVERIFY(m_pWindow->sltFileCloseProject());
        QVERIFY(driver.seen.isEmpty());
        QVERIFY(!bIsValidInstance(pCurrent()));
        QVERIFY(!m_pWindow->windowTitle().contains(QStringLiteral(" - ")));
    }

    // Three ways of closing times two reasons for the save to fail gives six rows. In the first
    // kind the folder refuses the write, in the second the project has no path to write to.
    void failedSaveAtCloseKeepsTheProjectOpen_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("neverSaved");
        for (const char* road : {"quit", "File / Close", "File / New"}) {
            QTest::addRow("%s, folder not writable", road) << road << false;
            QTest::addRow("%s, never saved", road) << road << true;
        }
    }

    // Save chosen in the close question, and the save cannot be written: the error is
    // shown, and the program and the project stay, changed, with the edit in it. The folder
    // is made immutable, which binds the superuser too.
    void failedSaveAtCloseKeepsTheProjectOpen()
    {
        QFETCH(QString, road);
        QFETCH(bool, neverSaved);
        testenv::DialogDriver driver;
        driver.closeButton = QDialogButtonBox::Save;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        CW_Instance project = pCurrent();
        TypedParameter typed(m_pWindow, project);
        typed.vType("7");
        // Finishes the edit as leaving the field would, so the close meets a completed change and
        // not one still being typed.
        emit typed.edit->editingFinished();
        QCOMPARE(typed.pParameter->valueAt(0.0f), 7u);
        vSetPlaybackOutPoint(project, 2);
        const QByteArray before = baRead(file);
        std::unique_ptr<testenv::ImmutableFolder> locked;
        if (neverSaved) {
            // Blanks the path in the engine only. The file from the creation stays on disk, and
            // the later comparison shows that the failed close did not touch it.
            standin::testing::vSetProjectFilePath(project, QString());
        } else {
            locked = std::make_unique<testenv::ImmutableFolder>(m_pDir->path());
            // Not every system or account lets a folder be made immutable. The row is then skipped
            // with the reason, since the save would succeed and the case would test nothing.
            if (!locked->bSet())
                QSKIP(qPrintable(locked->qstrWhy()));
        }
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        // File / Close says whether it closed; the window's close and File / New go by it.
        auto close = [&] {
            if (road == QLatin1String("quit"))
                m_pWindow->actFileExit->trigger();
            else if (road == QLatin1String("File / New"))
                m_pWindow->actFileNewProject->trigger();
            else
                return m_pWindow->sltFileCloseProject();
            // Triggering an action returns nothing, so the outcome is read from the project
            // itself: it closed if the instance is no longer valid.
            return !bIsValidInstance(project);
        };
        driver.seen.clear();

        QVERIFY(!close());

        // The order matters: first the close question, answered with Save, then the message about
        // the failed write. A third dialog would mean that the program had gone on after the
        // failure.
        QCOMPARE(driver.seen.size(), 2);
        QCOMPARE(driver.seen.at(0).qstrClass, QStringLiteral("frmCloseProject"));
        QCOMPARE(driver.seen.at(1).qstrClass, QStringLiteral("QMessageBox"));
        QVERIFY2(driver.seen.at(1).qstrText.contains(
                     neverSaved ? QStringLiteral("never been saved") : QStringLiteral("could not be written")),
            qPrintable(driver.seen.at(1).qstrText));
        QVERIFY(m_pWindow->isVisible());
        QCOMPARE(pCurrent(), project);
        QVERIFY(bIsValidInstance(project));
        QVERIFY(bProjectHasChanged(project));
        QCOMPARE(typed.pParameter->valueAt(0.0f), 7u);
        QVERIFY(m_pWindow->windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
        QVERIFY(m_pWindow->bGetAutoSaveEnabled());
        QCOMPARE(baRead(file), before);

        // Once the folder can be written again, the same close saves the edit and goes.
        locked.reset();
        // The never-saved rows still have no path, so their second close would fail in the same
        // way. File / New does more than close, so it is left out as well.
        if (!neverSaved && road != QLatin1String("File / New")) {
            driver.seen.clear();
            QVERIFY(close());
            // The line breaks on both sides make this match the whole line, so a value such as 20
            // would not pass for 2. The out point was set to 2 before the first attempt and must
            // have survived it.
            QVERIFY(baRead(file).contains("\nout_point=2\n"));
            QCOMPARE(driver.seen.size(), 1);
        }
        m_pWindow->hide();
    }

    // Three situations for each road: copies this session wrote beside the project, copies found
    // there from before, and copies of a project without a path, which go to the temporary folder.
    void cleanCloseLeavesNoAutoSaveBehind_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("copies");
        for (const char* road : {"quit", "File / Close"}) {
            QTest::addRow("%s, auto-saved beside the project", road) << road << "beside";
            QTest::addRow("%s, an earlier run's copy beside it", road) << road << "earlier run";
            QTest::addRow("%s, never saved, auto-saved in the temporary folder", road) << road << "temporary";
        }
    }

    // A project closed as the user closes it, changes discarded, leaves neither its auto-save
    // nor its backup; another project's copies and the user's files in the folders stay.
    void cleanCloseLeavesNoAutoSaveBehind()
    {
        QFETCH(QString, road);
        QFETCH(QString, copies);
        testenv::DialogDriver driver;
        const QString temporary = m_pDir->filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(temporary));
        const QByteArray savedTmp = qgetenv("TMP");
        // Points the temporary folder into the case's own directory before any auto-save is made.
        // The "temporary" rows look for the copies there, and the guard puts the variable back at
        // the end.
        qputenv("TMP", QFile::encodeName(temporary));
        const auto restoreTmp = qScopeGuard([&] { qputenv("TMP", savedTmp); });
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        const QString folder = copies == "temporary" ? temporary : m_pDir->path();
        const QString autoSave = QDir(folder).filePath(QStringLiteral("shot.autosave.pln"));
        const QString backup = QDir(folder).filePath(QStringLiteral("shot.autosave-backup.pln"));
        // Not this project's: another one's auto-save and a file of the user's.
        const QStringList others {QDir(folder).filePath(QStringLiteral("other.autosave.pln")),
            QDir(folder).filePath(QStringLiteral("shot.autosave.txt"))};
        for (const QString& other : others) {
            QFile keep(other);
            QVERIFY(keep.open(QIODevice::WriteOnly));
            keep.write("not this project's");
        }
        if (copies == "temporary") {
            // Without a path the project has no file name of its own. The clip is named "shot" so
            // that the copies are expected under the same names as in the other rows.
            standin::testing::vSetProjectFilePath(pCurrent(), QString());
            vSetClipName(pCurrent(), 1, QStringLiteral("shot"));
        }
        if (copies == "earlier run") {
            // No auto-save has run in this session, so the close cannot go by a record of its own
            // writes and has to find the copies by name.
            for (const QString& copy : {autoSave, backup})
                QVERIFY(QFile::copy(file, copy));
        } else {
            // Two auto-saves, so that the first becomes the backup.
            for (int n = 0; n < 2; ++n) {
                vSetProjectHasChanged(pCurrent(), true);
                QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(4200, 0));
                QTRY_COMPARE_WITH_TIMEOUT(
                    pGetUserSettings()->value(QStringLiteral("AutoRecoverFile")).toString(), autoSave, 10000);
                // Removed after the first pass, so the second wait ends only when the second
                // auto-save has stored the setting again. The old value would satisfy it at once.
                if (n == 0)
                    pGetUserSettings()->remove(QStringLiteral("AutoRecoverFile"));
            }
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(backup), 10000);
        }
        QVERIFY(QFile::exists(autoSave));
        // Marks the project as changed so that the close asks. The removal has to work on the path
        // where the user answers the question by discarding.
        vSetProjectHasChanged(pCurrent(), true);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        if (road == QLatin1String("quit"))
            m_pWindow->actFileExit->trigger();
        else
            QVERIFY(m_pWindow->sltFileCloseProject());
        QVERIFY(!bIsValidInstance(pCurrent()));
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.at(0).qstrClass, QStringLiteral("frmCloseProject"));
        QVERIFY2(!QFile::exists(autoSave), qPrintable(autoSave));
        QVERIFY2(!QFile::exists(backup), qPrintable(backup));
        for (const QString& other : others)
            QCOMPARE(baRead(other), QByteArray("not this project's"));
        // With the setting gone as well as the files, the next start has nothing to offer for
        // recovery after this orderly close.
        QVERIFY(!pGetUserSettings()->contains(QStringLiteral("AutoRecoverFile")));
        if (copies != "temporary")
            QVERIFY(QFile::exists(file));
        m_pWindow->hide();
    }

    void autoSaveIsArmedAgainAfterACancelledClose()
    {
        testenv::DialogDriver driver;
        const QString file = qstrCreateProject();
        QTRY_VERIFY_WITH_TIMEOUT(m_pWindow->windowTitle().endsWith(file), 5000);
        vSetProjectHasChanged(pCurrent(), true);
        driver.closeButton = QDialogButtonBox::Cancel;
        // The close has to report that it did not happen. Auto-save must then be enabled with its
        // timer running, or the project would stay open unprotected after a mere Cancel.
        QVERIFY(!m_pWindow->sltFileCloseProject());
        QVERIFY(bIsValidInstance(pCurrent()));
        QVERIFY(m_pWindow->bGetAutoSaveEnabled());
        QVERIFY(m_pWindow->pGetAutoSaveTimer()->isActive());

        // Cancelling the close inside File / New keeps the project and its auto-save too.
        m_pWindow->sltFileNewProject();
        QVERIFY(bIsValidInstance(pCurrent()));
        QVERIFY(m_pWindow->bGetAutoSaveEnabled());
        driver.closeButton = QDialogButtonBox::Discard;
    }
};

PLINTRA_TEST_MAIN(TestProjectLifecycle)
#include "tst_projectlifecycle.moc"
