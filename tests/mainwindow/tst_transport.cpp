/*
 * Drives one shared main window with simulated clicks and keys, and checks that its slider, frame
 * fields, playback timer, tools and curve editor stay in step with the engine's project. Before a
 * test function runs, and again for each of its data rows, a fresh project is built and handed to
 * the window; afterwards playback is stopped and the project is taken away. A test that needs
 * another clip builds its own project and stores it in the same member, which the helpers read.
 * Most input goes to an inactive window, and a test that depends on real keyboard focus activates
 * it first.
 */
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Murn.h"
#include "app/CWKCustomEvent.h"
#include "app/EngineCallbacks.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/Settings.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "curves/Curve.h"
#include "curves/CurveEditor.h"
#include "curves/CurveNode.h"
#include "curves/CurveWindow.h"
#include "curves/KeyframeManager.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/MurnSetter.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

class TstTransport : public QObject {
    Q_OBJECT

    frmMain* m_pWindow = nullptr;
    // The project the helpers iCountInputCalls and vCloseClipProject work on. A test that replaces
    // the project has to store the new handle here, or they would look at the old one.
    CW_Instance m_project = nullptr;
    std::unique_ptr<QWidget> m_pElsewhere;
    std::unique_ptr<QTemporaryDir> m_pClipDir;

    // Builds a project around one 64 x 48 clip and makes it the window's current one. It returns
    // the handle without touching m_project, so the caller assigns it. The count is in slider
    // steps: an interlaced clip of 48 has 48 fields, numbered 0 to 47.
    CW_Instance pMakeProject(
        int count = 20, int fieldMode = CW_PROGRESSIVE, float rate = 25.0f, int firstFile = 0, int offset = 0)
    {
        // The engine is reset first, so settings a previous project left, such as the time code
        // switch or logged input, do not reach this one.
        standin::testing::vReset();
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo clip;
        clip.uiWidth = 64;
        clip.uiHeight = 48;
        clip.uiCount = unsigned(count);
        clip.iFieldMode = fieldMode;
        clip.fFrameRate = rate;
        clip.iFirstIndex = firstFile;
        clip.iFrameOffset = offset;
        // The clip is registered before the project becomes current, because the GUI update below
        // takes the slider's range from it.
        standin::testing::vRegisterClip(project, 1, clip);
        ProjectManagerInstance::instance()->setInstance(project);
        // State 2 is the one the window is in with a project open and playback stopped; the tests
        // see 4 while it plays, and cleanup uses 1 once the project is gone.
        m_pWindow->sltUpdateGUI(2);
        // As an open or a creation does.
        m_pWindow->vGiveCurveEditorTimeAxis(project);
        return project;
    }

    // Steps the play mode button until the mode is the wanted one.
    void vSetPlayMode(frmMain::CWKGUI_PLAYMODE mode)
    {
        // The button can only step through the modes, so it is clicked until the right one comes
        // up. The limit of three ends the loop if that never happens, and the comparison below
        // then reports it.
        for (int i = 0; i < 3 && m_pWindow->eGetPlayMode() != mode; ++i)
            m_pWindow->btnPlayMode_clicked();
        QCOMPARE(m_pWindow->eGetPlayMode(), mode);
    }

    // Hands the event directly to the main window, whatever widget has the focus. sendEvent
    // returns after the event was handled, so the caller can check the effect at once and the
    // event may live on the stack.
    void vSendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text)
    {
        QKeyEvent event(type, key, modifiers, text);
        QCoreApplication::sendEvent(m_pWindow, &event);
    }

    // Tests that type as a user would make the window active; the others send their events
    // to an inactive window, where the window's shortcuts (Up is "Next Keyframe") stay quiet.
    void vActivateWindow()
    {
        // Activation is asynchronous on the desktop, so the helper waits for it. If it fails,
        // QVERIFY leaves this helper but not the calling test.
        m_pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
    }

    // Qt has no direct call to deactivate a window, so activation is moved to a small widget of
    // its own.
    void vDeactivateWindow()
    {
        // Nothing to do for tests that never activated the window, which saves them the wait
        // below.
        if (QApplication::activeWindow() != m_pWindow)
            return;
        // Created on first use and kept for the later tests; cleanupTestCase deletes it.
        if (!m_pElsewhere) {
            m_pElsewhere = std::make_unique<QWidget>();
            m_pElsewhere->setGeometry(0, 0, 40, 40);
        }
        m_pElsewhere->show();
        m_pElsewhere->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pElsewhere.get()));
    }

    // Clicks into a frame field, selects its text and types over it, as a user would; the
    // keys go wherever the keyboard focus is.
    void vClickAndType(QLineEdit* field, const QString& typed)
    {
        // The click lands in the middle of the field. A failed check in here returns to the caller
        // only, so callers ask QTest::currentTestFailed() before they go on.
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(field->width() / 2, field->height() / 2));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        // Ctrl+A makes the typed text replace the old one. Without it, typing 7 into a field
        // showing 11 would add a digit instead of giving 7.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field->selectedText(), field->text());
        QTest::keyClicks(QApplication::focusWidget(), typed);
    }

    // A project over a clip of 12 frames, shot.1001.png to shot.1012.png, opened in the window
    // as the File menu does; null when it did not open.
    CW_Instance pOpenClipProject()
    {
        // The folder has to live as long as the project that reads its images, hence a member and
        // not a local. Assigning a new one removes the folder of an earlier call from the disk.
        m_pClipDir = std::make_unique<QTemporaryDir>();
        const QDir folder(m_pClipDir->path());
        for (int k = 0; k < 12; ++k) {
            QImage image(64, 48, QImage::Format_RGB32);
            // Hues 0, 30, 60 up to 330, so the twelve frames all differ in colour.
            image.fill(QColor::fromHsv(k * 30, 200, 230));
            if (!image.save(folder.filePath(QStringLiteral("shot.%1.png").arg(1001 + k))))
                return nullptr;
        }
        // The project made by init is taken out first. Otherwise the wait below would find a valid
        // instance at once and return the old project instead of the opened one.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        pGetUserSettings()->setValue(QStringLiteral("FirstRun"), false);
        // Shown as the files are numbered.
        const QString file = testenv::qstrWriteProject(folder.filePath(QStringLiteral("keys.pln")),
            folder.filePath(QStringLiteral("shot.1001.png")), 2018, [](CW_Instance written) {
                // The base clip info is copied, changed in one field and written back, so the rest
                // stays as the project writer set it. With the offset 1001, frame 0 is shown as
                // 1001 and frame 11 as 1012.
                CW_BaseClipInfo base = *pcstctGetBaseClipInfo(written, 1);
                base.iFrameOffset = 1001;
                vSetBaseClipInfo(written, 1, base);
            });
        // Has to exist before the open starts, so that a dialog coming up during it is recorded in
        // seen.
        testenv::DialogDriver driver;
        m_pWindow->sltFileOpenProject(file);
        // Opening may finish after the slot has returned, so the event loop runs for up to ten
        // seconds until a valid instance appears. A timeout is caught by the check below.
        QTest::qWaitFor([] { return bIsValidInstance(ProjectManagerInstance::instance()->getInstance()); }, 10000);
        const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
        // A dialog counts as a failed open even if a project came out of it, since the files are
        // expected to open without a question or message.
        if (!bIsValidInstance(project) || !driver.seen.isEmpty())
            return nullptr;
        m_project = project;
        return project;
    }

    // Counterpart of pOpenClipProject: the project is closed first and the folder with its images
    // is removed after that.
    void vCloseClipProject()
    {
        testenv::DialogDriver driver;
        if (bIsValidInstance(m_project)) {
            // The tests change the project, for instance by adding a layer, and the flag is
            // cleared so that the close treats it as having nothing to save.
            vSetProjectHasChanged(m_project, false);
            m_pWindow->sltFileCloseProject();
        }
        m_pClipDir.reset();
    }

    // Counts the entries for one call in the viewer's input log of m_project. The log starts empty
    // with each new project, so a test can compare against absolute numbers.
    int iCountInputCalls(const char* call)
    {
        int count = 0;
        for (const standin::LoggedInput& input : standin::testing::stctGetViewerState(m_project).vecInputLog)
            count += input.strCall == call ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // One window serves all tests, so whatever a test changes in it beyond the project stays
        // for the next one unless cleanup or the test itself puts it back.
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->resize(1000, 700);
        m_pWindow->show();
        // Later tests click into the window and wait for its frames to reach the screen, which
        // needs it exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }

    // Qt Test calls this before each data row as well, so a row never sees the project of the row
    // before. The default is a progressive clip of 20 frames at 25 fps with offset 0.
    void init()
    {
        // Removes faults set for single frames, so the project is built and shown with frame steps
        // that succeed.
        standin::testing::vResetFrameSteps();
        m_project = pMakeProject();
    }

    // Runs after failed tests too, so it cannot assume that playback was stopped or that the
    // window is inactive.
    void cleanup()
    {
        // Playback ends before the project is taken away, so no timer step can come in with no
        // project to step.
        m_pWindow->sltStopPlayback();
        // The schedule test installs a clock that refers to one of its local variables. That
        // variable is gone by now, so the clock must be replaced before anything can ask it for
        // the time.
        m_pWindow->vSetPlaybackClock({});
        vDeactivateWindow();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        standin::testing::vResetFrameSteps();
        // Delivers events still waiting in the queue now, so they do not arrive in the middle of
        // the next test.
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        m_pElsewhere.reset();
        delete m_pWindow;
    }

    void sliderAndTimeDisplayFollowEachOther_data()
    {
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("typedFrame");

        QTest::newRow("frames") << false << int(CW_PROGRESSIVE) << 7 << QStringLiteral("12") << 12;
        // At 25 fps, 00:00:01:03 is 1 * 25 + 3 = frame 28.
        QTest::newRow("time code") << true << int(CW_PROGRESSIVE) << 30 << QStringLiteral("00:00:01:03") << 28;
        // With fields, each frame takes two slider steps. In an upper field first clip 6:L is the
        // second field of frame 6, so 6 * 2 + 1 = 13.
        QTest::newRow("fields") << false << int(CW_UPPER_FIELD_FIRST) << 9 << QStringLiteral("6:L") << 13;
    }

    void sliderAndTimeDisplayFollowEachOther()
    {
        QFETCH(bool, timecode);
        QFETCH(int, fieldMode);
        QFETCH(int, frame);
        QFETCH(QString, typed);
        QFETCH(int, typedFrame);

        // Sixty steps give the slider the range 0 to 59, which holds the largest frame of the
        // rows, 30.
        m_project = pMakeProject(60, fieldMode);
        standin::testing::vSetUseTimeCode(m_project, timecode);
        // pMakeProject has already updated the window, but before the time code switch was set, so
        // the fields need another update to show the new format.
        m_pWindow->sltUpdateGUI(2);
        QCOMPARE(m_pWindow->sldrFrameNumber->maximum(), 59);

        m_pWindow->sldrFrameNumber->setValue(frame);
        QCOMPARE(uiGetFrameNumber(m_project), unsigned(frame));
        const QString shown = qstrGetFrameDisplayString(
            frame, 25.0f, timecode, fieldMode != CW_PROGRESSIVE, false, true, 0);
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), shown);

        // Typed and committed with Return, the edit moves the slider and the engine.
        m_pWindow->tcedtCurrentFrame->setFocus();
        m_pWindow->tcedtCurrentFrame->selectAll();
        // The keys are sent to the field itself, so the typing does not depend on the window being
        // active or on the field keeping the focus.
        QTest::keyClicks(m_pWindow->tcedtCurrentFrame, typed);
        QTest::keyClick(m_pWindow->tcedtCurrentFrame, Qt::Key_Return);
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), typedFrame);
        QCOMPARE(uiGetFrameNumber(m_project), unsigned(typedFrame));
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(),
            qstrGetFrameDisplayString(typedFrame, 25.0f, timecode, fieldMode != CW_PROGRESSIVE, false, true, 0));
    }

    // The three frame fields show frames counted from 0 plus the frame offset (time code
    // without it), whatever the clip's first file number, and a typed frame lands there.
    void typedFramesLandOnTheFrameShown_data()
    {
        // A typed number has the offset subtracted and is limited to 0 to count - 1, and the field
        // then shows the frame it landed on. Time code is taken without the offset.
        QTest::addColumn<int>("field");
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<int>("firstFile");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("shown");
        // The numbers select the field from the list in the test and also the branch of its
        // switch, so all three have to keep the same order.
        const int current = 0, in = 1, out = 2;
        const int progressive = CW_PROGRESSIVE, upper = CW_UPPER_FIELD_FIRST, lower = CW_LOWER_FIELD_FIRST;

        QTest::newRow("files 1001-1024, offset 1")
            << current << false << progressive << 1001 << 1 << 24 << "5" << 4 << "5";
        // 0 - 1 = -1 lies before the clip, so frame 0 is taken and the field corrects itself to 1.
        QTest::newRow("below the first shown frame")
            << current << false << progressive << 1001 << 1 << 24 << "0" << 0 << "1";
        // 99 - 1 = 98 is limited to the last frame, 23, which is shown as 24.
        QTest::newRow("beyond the last shown frame")
            << current << false << progressive << 1001 << 1 << 24 << "99" << 23 << "24";
        QTest::newRow("time code, files from 1: the first frame")
            << current << true << progressive << 1 << 1 << 60 << "00:00:00:00" << 0 << "00:00:00:00";
        // 1 * 25 + 3 = 28. Neither the offset 1 nor the file number 1001 enters into it.
        QTest::newRow("time code, files from 1001")
            << current << true << progressive << 1001 << 1 << 60 << "00:00:01:03" << 28 << "00:00:01:03";
        // The offset counts fields here: 20:L is field 20 * 2 + 1 = 41, less 3 gives 38. As the
        // offset is odd, the even step 38 is shown as a lower field although the clip starts with
        // the upper one.
        QTest::newRow("fields, odd offset") << current << false << upper << 1001 << 3 << 48 << "20:L" << 38 << "20:L";
        // With the lower field first, U is the second field: 7 * 2 + 1 = 15, less the offset 2
        // gives 13.
        QTest::newRow("fields, lower first") << current << false << lower << 1001 << 2 << 48 << "7:U" << 13 << "7:U";
        QTest::newRow("in point, offset 1") << in << false << progressive << 1001 << 1 << 24 << "3" << 2 << "3";
        QTest::newRow("in point, time code from 1")
            << in << true << progressive << 1 << 1 << 60 << "00:00:00:00" << 0 << "00:00:00:00";
        // 4 * 2 + 1 = 9, less the offset 2 gives 7.
        QTest::newRow("in point, fields") << in << false << upper << 1001 << 2 << 48 << "4:L" << 7 << "4:L";
        QTest::newRow("out point, offset 1") << out << false << progressive << 1001 << 1 << 24 << "20" << 19 << "20";
        // 30 - 1 = 29 lies beyond the clip, so the out point becomes the last frame, 23, shown as
        // 24.
        QTest::newRow("out point beyond the last")
            << out << false << progressive << 1001 << 1 << 24 << "30" << 23 << "24";
    }

    void typedFramesLandOnTheFrameShown()
    {
        QFETCH(int, field);
        QFETCH(bool, timecode);
        QFETCH(int, fieldMode);
        QFETCH(int, firstFile);
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(QString, typed);
        QFETCH(int, frame);
        QFETCH(QString, shown);

        m_project = pMakeProject(count, fieldMode, 25.0f, firstFile, offset);
        standin::testing::vSetUseTimeCode(m_project, timecode);
        m_pWindow->sltUpdateGUI(2);
        // No row that types into the current-frame field expects 10, so a typed frame that is
        // ignored cannot pass.
        m_pWindow->sldrFrameNumber->setValue(10);
        vActivateWindow();
        CWKLineEditTimeCode* edit = QList<CWKLineEditTimeCode*> {m_pWindow->tcedtCurrentFrame,
            m_pWindow->tcedtInPointFrameFrame, m_pWindow->tcedtOutPointFrameFrame}
                                        .at(field);
        vClickAndType(edit, typed);
        // A failed check inside the helper ends only the helper. Without this the test would go on
        // and press Return in whatever widget has the focus.
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        // The text is compared after Return, so a number out of range must have been replaced by
        // the frame really taken.
        QCOMPARE(edit->text(), shown);
        switch (field) {
        case 0:
            QCOMPARE(m_pWindow->sldrFrameNumber->value(), frame);
            QCOMPARE(uiGetFrameNumber(m_project), unsigned(frame));
            break;
        case 1:
            QCOMPARE(m_pWindow->sldrFrameNumber->primaryStart(), frame);
            QCOMPARE(uiGetPlaybackInPoint(m_project), unsigned(frame));
            break;
        default:
            QCOMPARE(m_pWindow->sldrFrameNumber->primaryEnd(), frame);
            QCOMPARE(uiGetPlaybackOutPoint(m_project), unsigned(frame));
            break;
        }
    }

    // The engine on another frame than the slider shows (as a reopened project once left
    // it): typing the slider's frame makes it the engine's too.
    void aTypedFrameTheSliderShowsIsMadeCurrent()
    {
        m_project = pMakeProject(24, CW_PROGRESSIVE, 25.0f, 1001, 1);
        // With the offset 1 the field shows 12 for slider position 11.
        m_pWindow->sldrFrameNumber->setValue(11);
        // Moves the engine alone, behind the window's back: the slider stays at 11 while the
        // engine is on 0.
        QVERIFY(bMakeFrameCurrent(m_project, 0));
        vActivateWindow();
        vClickAndType(m_pWindow->tcedtCurrentFrame, QStringLiteral("12"));
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The slider was at 11 already, so setting it again emits no valueChanged. The engine can
        // reach 11 only if the commit passes the frame on regardless of that signal.
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 11);
        QCOMPARE(uiGetFrameNumber(m_project), 11u);
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), QStringLiteral("12"));
    }

    // A click on the current-frame field gives it the keyboard, from whatever had it: the
    // digits typed go into the field and are no window keys ("7" would jump to the in
    // point). A parameter being keyed keeps the keyframe focus meanwhile.
    void aClickedFrameFieldTakesTheKeys_data()
    {
        QTest::addColumn<bool>("fromParameter");
        QTest::newRow("from the viewer") << false;
        QTest::newRow("from a keyed parameter") << true;
    }

    void aClickedFrameFieldTakesTheKeys()
    {
        QFETCH(bool, fromParameter);
        m_project = pMakeProject(40, CW_PROGRESSIVE, 25.0f, 1001, 1);
        m_pWindow->sltUpdateGUI(2);
        // The in point 2 differs from the current frame 10, so a 7 taken as a window key would
        // show as a jump to 2.
        m_pWindow->sldrFrameNumber->setPrimaryRange(2, 30);
        m_pWindow->sldrFrameNumber->setValue(10);
        vActivateWindow();

        // Declared before the widget that refers to it, so it is destroyed after the widget at the
        // end of the test.
        Murn::NumericParameter<double> parameter(QStringLiteral("Gain"), 1.0, 0.0, 10.0);
        // The widget has a parent but is owned by the unique_ptr. It is deleted at the end of the
        // test, while the parent still exists, and a deleted QObject takes itself off its parent's
        // list, so it is not deleted twice.
        const auto keyedOwner = std::make_unique<CWKLineEditDouble>(m_pWindow->QMainWindow::centralWidget());
        CWKLineEditDouble* keyed = keyedOwner.get();
        keyed->vSetRange(0.0, 10.0, 2);
        keyed->vSetParameter(&parameter);
        keyed->setGeometry(0, 0, 120, 24);
        keyed->raise();
        keyed->show();
        QWidget* viewer = m_pWindow->pGetGLWidget();
        // The two rows differ in who has the keyboard before the click: the parameter widget,
        // which then also has the keyframe focus, or the viewer.
        if (fromParameter) {
            QTest::mouseClick(keyed, Qt::LeftButton);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(keyed));
            QCOMPARE(m_pWindow->pGetFocusedParameterWidget(), static_cast<Murn::CWKParameterWidgetCommon*>(keyed));
        } else {
            viewer->setFocus(Qt::OtherFocusReason);
            QCOMPARE(QApplication::focusWidget(), viewer);
        }

        CWKLineEditTimeCode* field = m_pWindow->tcedtCurrentFrame;
        vClickAndType(field, QStringLiteral("7"));
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(field->text(), QStringLiteral("7"));
        // Typing alone must not move anything; the frame changes with Return.
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 10);
        QCOMPARE(uiGetFrameNumber(m_project), 10u);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // 7 shown, less the offset 1, is frame 6.
        QCOMPARE(uiGetFrameNumber(m_project), 6u);
        QCOMPARE(field->text(), QStringLiteral("7"));
        if (fromParameter) {
            // The keyboard focus went to the frame field, yet the parameter is still the one being
            // keyed, still highlighted and still observed by the keyframe manager.
            QCOMPARE(m_pWindow->pGetFocusedParameterWidget(), static_cast<Murn::CWKParameterWidgetCommon*>(keyed));
            QVERIFY(keyed->bIsHighlighted());
            QCOMPARE(KeyframeManager::instance()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_PARAMETER);
            QVERIFY(parameter.bIsObservedBy(KeyframeManager::instance()));
        }

        // Focus only passed on to the field by the program goes back where it came from.
        viewer->setFocus(Qt::OtherFocusReason);
        field->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), viewer);
        // The window may still refer to the local parameter widget, so it has to let go before the
        // widget and its parameter are destroyed below.
        m_pWindow->vDetachFocusedParameterWidget();
    }

    // Playback keeps the clip's rate over many steps: each step arms the timer for the next
    // step's place in the schedule from the start, making up a late step and starting afresh
    // after a stall. The test takes each step itself, at clock times it sets.
    void playbackKeepsItsScheduleStepAfterStep_data()
    {
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<float>("rate");
        // The clock (ms from the start) at which each step is taken, and the time the timer
        // is then armed for.
        QTest::addColumn<QList<double>>("taken");
        QTest::addColumn<QList<double>>("due");
        const int progressive = CW_PROGRESSIVE, upper = CW_UPPER_FIELD_FIRST;
        // 29.97 stands for 30000 / 1001 frames per second, so a step lasts about 33.3667 ms.
        // Counting with the rounded rate or with whole milliseconds would drift away from this.
        const double ntsc = 1000.0 / (30000.0 / 1001.0);

        // A step lasts 1000 / 25 = 40 ms. The step taken at 40 arms the timer for 80, and so on.
        QTest::newRow("25 fps on time") << progressive << 25.0f << QList<double> {40, 80, 120, 160, 200}
                                        << QList<double> {80, 120, 160, 200, 240};
        // Playback steps by fields here, two to a frame, so a step lasts 20 ms.
        QTest::newRow("25 fps interlaced")
            << upper << 25.0f << QList<double> {20, 40, 60, 80} << QList<double> {40, 60, 80, 100};
        QTest::newRow("29.97 fps") << progressive << 29.97f
                                   << QList<double> {1 * ntsc, 2 * ntsc, 3 * ntsc, 4 * ntsc, 5 * ntsc}
                                   << QList<double> {2 * ntsc, 3 * ntsc, 4 * ntsc, 5 * ntsc, 6 * ntsc};
        // The step due at 40 is taken at 30, and the next is still due at 80, not at 30 + 40 = 70.
        // Early steps do not pull the schedule forward.
        QTest::newRow("steps taken early keep the schedule")
            << progressive << 25.0f << QList<double> {30, 71, 115} << QList<double> {80, 120, 160};
        // The step due at 80 comes at 95. The next stays due at 120, so the timer is armed for 25
        // ms instead of 40 and the delay is gone.
        QTest::newRow("a late step is made up")
            << progressive << 25.0f << QList<double> {40, 95, 120, 160} << QList<double> {80, 120, 160, 200};
        // The step due at 80 comes at 200, when the times 120, 160 and 200 have been reached too.
        // Instead of rushing through them, the schedule restarts at 200 and the next step is due
        // at 240.
        QTest::newRow("a stall starts the schedule afresh")
            << progressive << 25.0f << QList<double> {40, 200, 240, 280} << QList<double> {80, 240, 280, 320};
    }

    void playbackKeepsItsScheduleStepAfterStep()
    {
        QFETCH(int, fieldMode);
        QFETCH(float, rate);
        QFETCH(QList<double>, taken);
        QFETCH(QList<double>, due);

        // The clock counts nanoseconds and moves only when the test sets it. It is installed
        // before playback starts, so the schedule begins at 0.
        qint64 nowNs = 0;
        m_pWindow->vSetPlaybackClock([&nowNs] { return nowNs; });
        m_project = pMakeProject(200, fieldMode, rate);
        m_pWindow->sldrFrameNumber->setValue(5);
        m_pWindow->btnPlayForwards_clicked();
        QTimer* timer = m_pWindow->pGetPlaybackTimer();
        QVERIFY(timer);
        // Stopped so that the timer never takes a step of its own; the loop calls the slot itself.
        timer->stop();
        // The schedule aims a step ahead by the time its frame took to reach the screen, on
        // the same clock: each frame is let reach the screen before the clock moves on, as a
        // frame does between two steps, so a slow machine's late swap reads as no delay.
        QSignalSpy swaps(m_pWindow->pGetGLWidget(), &frmMainGLWidget::frameSwapped);
        for (int step = 0; step < taken.size(); ++step) {
            // The rows give milliseconds, the clock nanoseconds.
            nowNs = qint64(taken[step] * 1.0e6);
            m_pWindow->sltPlayNextFrame();
            // The step has to arm the same timer again. A new one would escape the stop() calls
            // here and take steps on its own.
            QCOMPARE(m_pWindow->pGetPlaybackTimer(), timer);
            QVERIFY(timer->isActive());
            // The timer counts whole milliseconds.
            const double armedFor = taken[step] + timer->interval();
            // Stopped before the wait below, which runs the event loop and would let the timer
            // fire an extra step.
            timer->stop();
            // Waits only if the frame has not been swapped already. A timeout is no failure by
            // itself, and a hidden viewer is not waited for.
            if (m_pWindow->pGetGLWidget()->isVisible() && swaps.isEmpty())
                swaps.wait(2000);
            // Cleared so that the next step waits for its own swap and is not satisfied by this
            // one.
            swaps.clear();
            // Rounding to whole milliseconds may miss the due time by half of one. For 29.97 fps
            // the first step is taken at 33.37 and armed for 33 ms, which gives 66.37 against
            // 66.73 and passes.
            QVERIFY2(std::abs(armedFor - due[step]) <= 0.5 + 1e-6,
                qPrintable(QStringLiteral("step %1 armed for %2 ms, due at %3 ms")
                               .arg(step + 1)
                               .arg(armedFor)
                               .arg(due[step])));
            QCOMPARE(m_pWindow->sldrFrameNumber->value(), 5 + step + 1);
        }
    }

    void playbackRunsAtTheClipsInterval_data()
    {
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("interval");

        QTest::newRow("progressive 25") << int(CW_PROGRESSIVE) << 25.0f << 40;
        // Two fields a frame make 50 steps a second, so 20 ms each.
        QTest::newRow("interlaced 25") << int(CW_UPPER_FIELD_FIRST) << 25.0f << 20;
        // 1000 / 30 = 33.3, and the timer holds the whole number 33.
        QTest::newRow("progressive 30") << int(CW_PROGRESSIVE) << 30.0f << 33;
    }

    void playbackRunsAtTheClipsInterval()
    {
        QFETCH(int, fieldMode);
        QFETCH(float, rate);
        QFETCH(int, interval);

        m_project = pMakeProject(20, fieldMode, rate);
        m_pWindow->btnPlayForwards_clicked();
        QVERIFY(m_pWindow->pGetPlaybackTimer());
        QCOMPARE(m_pWindow->pGetPlaybackTimer()->interval(), interval);
        // Checks the four things that have to change together when playback starts: timer, widget
        // state, the viewer's playing flag and the stop button.
        QCOMPARE(m_pWindow->iGetWidgetsState(), 4);
        QVERIFY(m_pWindow->pGetGLWidget()->bIsPlaying());
        QVERIFY(m_pWindow->btnStopPlayback->isEnabled());
        m_pWindow->btnStopPlayback_pressed();
        // A stopped playback has no timer at all, not just an inactive one. Other tests rely on
        // this when they wait for the pointer to become null.
        QVERIFY(!m_pWindow->pGetPlaybackTimer());
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
        QVERIFY(!m_pWindow->pGetGLWidget()->bIsPlaying());
    }

    void playModesAtTheEnds_data()
    {
        // All rows play in the range 4 to 14 and start a few frames before the end they are to
        // reach, so that playback at its real speed gets there quickly.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("start");
        // After the end is reached: still playing, and where the frame goes next.
        QTest::addColumn<bool>("keepsPlaying");
        QTest::addColumn<int>("reached");
        QTest::addColumn<int>("then");

        QTest::newRow("one way forwards stops at the out point")
            << int(frmMain::UniDirection) << true << 10 << false << 14 << 14;
        // Played backwards, the in point is the end that stops it.
        QTest::newRow("one way backwards stops at the in point")
            << int(frmMain::UniDirection) << false << 7 << false << 4 << 4;
        // The frames run 13, 14, 13: the end frame is shown once and not repeated at the turn.
        QTest::newRow("ping-pong turns at the out point") << int(frmMain::PingPong) << true << 12 << true << 14 << 13;
        QTest::newRow("ping-pong turns at the in point") << int(frmMain::PingPong) << false << 6 << true << 4 << 5;
        QTest::newRow("loop jumps to the in point") << int(frmMain::Loop) << true << 12 << true << 14 << 4;
        // Played backwards, the loop goes from 4 to 14 and on downwards from there.
        QTest::newRow("loop jumps to the out point") << int(frmMain::Loop) << false << 6 << true << 4 << 14;
    }

    void playModesAtTheEnds()
    {
        QFETCH(int, mode);
        QFETCH(bool, forwards);
        QFETCH(int, start);
        QFETCH(bool, keepsPlaying);
        QFETCH(int, reached);
        QFETCH(int, then);

        vSetPlayMode(frmMain::CWKGUI_PLAYMODE(mode));
        m_pWindow->sldrFrameNumber->setPrimaryRange(4, 14);
        m_pWindow->sldrFrameNumber->setValue(start);
        // Recording begins after the range and the start frame were set, so the list holds just
        // the frames playback moves to.
        QList<int> frames;
        QObject::connect(m_pWindow->sldrFrameNumber, &QSlider::valueChanged, this,
            [&frames](int frame) { frames.append(frame); });
        if (forwards)
            m_pWindow->btnPlayForwards_clicked();
        else
            m_pWindow->btnPlayBackwards_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(frames.contains(reached), 5000);
        if (keepsPlaying) {
            // The end was reached; one more entry is needed to see where the frame goes from
            // there.
            QTRY_VERIFY_WITH_TIMEOUT(frames.size() > frames.indexOf(reached) + 1, 5000);
            QCOMPARE(frames.at(frames.indexOf(reached) + 1), then);
            QCOMPARE(m_pWindow->iGetWidgetsState(), 4);
            QVERIFY(m_pWindow->pGetPlaybackTimer());
        } else {
            // The end frame is shown before playback is found to be over, so the stop is waited
            // for separately.
            QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->pGetPlaybackTimer(), 5000);
            QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
            QVERIFY(!m_pWindow->pGetGLWidget()->bIsPlaying());
            QCOMPARE(m_pWindow->sldrFrameNumber->value(), then);
        }
        // Every step moved one frame, at most, except a loop's jump.
        for (int i = 1; i < frames.size(); ++i)
            if (mode != frmMain::Loop)
                QVERIFY2(std::abs(frames[i] - frames[i - 1]) == 1, qPrintable(QString::number(i)));
        // The connection is tied to the test object, which outlives the list, so it has to end
        // here before the list goes out of scope.
        QObject::disconnect(m_pWindow->sldrFrameNumber, &QSlider::valueChanged, this, nullptr);
        // Holds for the loop as well: its jump may be long but must stay between the in point and
        // the out point.
        for (int frame : frames) {
            QVERIFY(frame >= 4);
            QVERIFY(frame <= 14);
        }
    }

    void aFrameTheEngineRefusesStopsPlaybackWhole()
    {
        // In a loop the end of the range does not stop playback, so a stop can only come from the
        // refused frame.
        vSetPlayMode(frmMain::Loop);
        m_pWindow->sldrFrameNumber->setValue(2);
        // From 2 the playback makes 3 and 4 current, and the engine then returns false for 5.
        standin::testing::vSetStepFault("bMakeFrameCurrent", 5, standin::testing::StepFault::ReturnFalse);
        m_pWindow->btnPlayForwards_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->pGetPlaybackTimer(), 5000);
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
        QVERIFY(!m_pWindow->pGetGLWidget()->bIsPlaying());
        // The slider shows the frame the engine has, not the one it refused.
        QCOMPARE(uiGetFrameNumber(m_project), 4u);
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 4);
        QVERIFY(m_pWindow->btnPlayForwards->isEnabled());
    }

    void anEngineExceptionDuringPlaybackIsShownAndStops()
    {
        // Created before playback starts, so that the message box is recorded and does not hold up
        // the test.
        testenv::DialogDriver driver;
        m_pWindow->sldrFrameNumber->setValue(2);
        // Frame 3 succeeds and frame 4 throws, so the message has to name frame 4 while the slider
        // ends on 3.
        standin::testing::vSetStepFault("bMakeFrameCurrent", 4, standin::testing::StepFault::Throw);
        m_pWindow->btnPlayForwards_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(driver.qslMessages().size() == 1, 5000);
        QVERIFY(driver.qslMessages().first().contains(QStringLiteral("frame 4")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_pWindow->pGetPlaybackTimer(), 5000);
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
        QVERIFY(!m_pWindow->pGetGLWidget()->bIsPlaying());
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 3);
        // Counted again once playback has stopped: steps after the first exception would have
        // brought up further messages.
        QCOMPARE(driver.qslMessages().size(), 1);
    }

    void inAndOutPointsAreClampedAgainstEachOther_data()
    {
        QTest::addColumn<bool>("typeIn");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");

        // 15 lies behind the out point 12, so the in point is put on 12. The out point does not
        // give way.
        QTest::newRow("in after out becomes the out point") << true << QStringLiteral("15") << 12 << 12;
        QTest::newRow("in before out stays") << true << QStringLiteral("6") << 6 << 12;
        // 1 lies before the in point 3, so the out point is put on 3, leaving a range of one
        // frame.
        QTest::newRow("out before in becomes the in point") << false << QStringLiteral("1") << 3 << 3;
    }

    void inAndOutPointsAreClampedAgainstEachOther()
    {
        QFETCH(bool, typeIn);
        QFETCH(QString, typed);
        QFETCH(int, in);
        QFETCH(int, out);

        // The project from init has the offset 0, so the typed numbers are the frames themselves.
        m_pWindow->sldrFrameNumber->setPrimaryRange(3, 12);
        m_pWindow->sltUpdateClipLength();
        CWKLineEditTimeCode* edit = typeIn ? m_pWindow->tcedtInPointFrameFrame : m_pWindow->tcedtOutPointFrameFrame;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(m_pWindow->sldrFrameNumber->primaryStart(), in);
        QCOMPARE(m_pWindow->sldrFrameNumber->primaryEnd(), out);
        QCOMPARE(typeIn ? uiGetPlaybackInPoint(m_project) : uiGetPlaybackOutPoint(m_project),
            unsigned(typeIn ? in : out));
    }

    void stepsStopAtTheRangeEnds()
    {
        m_pWindow->sldrFrameNumber->setPrimaryRange(3, 12);
        m_pWindow->sldrFrameNumber->setValue(12);
        m_pWindow->btnNextFrame_clicked();
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 12);
        m_pWindow->btnPreviousFrame_clicked();
        QCOMPARE(uiGetFrameNumber(m_project), 11u);
        // The clip start button goes to the in point, 3, and not to frame 0.
        m_pWindow->btnClipStart_clicked();
        QCOMPARE(uiGetFrameNumber(m_project), 3u);
        m_pWindow->btnPreviousFrame_clicked();
        QCOMPARE(uiGetFrameNumber(m_project), 3u);
        // The viewer's arrow keys post 2001 and take the same road.
        CWKCustomEvent nextFrame(2001, 0);
        // sendEvent handles the event before it returns, so the frame can be checked right away.
        QCoreApplication::sendEvent(m_pWindow, &nextFrame);
        QCOMPARE(uiGetFrameNumber(m_project), 4u);
    }

    void holdingAToolKeySwitchesBackOnRelease_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("beforeTool");

        QTest::newRow("zoom over add contour")
            << QStringLiteral("actAddXSplineContourTool") << int(Qt::Key_Z) << QStringLiteral("actZoomTool")
            << int(CW_TOOL_ADD_XSPLINE_CONTOUR);
        QTest::newRow("pan over the pointer") << QStringLiteral("actPointerTool") << int(Qt::Key_X)
                                              << QStringLiteral("actPanTool") << int(CW_TOOL_POINTER);
        QTest::newRow("rotate over the pointer") << QStringLiteral("actPointerTool") << int(Qt::Key_W)
                                                 << QStringLiteral("actRotateTool") << int(CW_TOOL_POINTER);
    }

    void holdingAToolKeySwitchesBackOnRelease()
    {
        QFETCH(QString, before);
        QFETCH(int, key);
        QFETCH(QString, held);
        QFETCH(int, beforeTool);

        // The actions are found by their object names, and checking one selects its tool in the
        // engine, as the comparison after setChecked shows.
        auto* beforeAction = m_pWindow->findChild<QAction*>(before);
        auto* heldAction = m_pWindow->findChild<QAction*>(held);
        QVERIFY(beforeAction && heldAction);
        // Contour and rotate tools need a current layer to edit.
        const int layer = standin::testing::iAddLayer(m_project, QStringLiteral("card"));
        QVERIFY(bSetCurrentSelection(m_project, layer, false));
        m_pWindow->sltUpdateGUI(2);
        beforeAction->setChecked(true);
        QCOMPARE(int(eGetCurrentToolType(m_project)), beforeTool);
        // Puts the tool into a state of its own, 7, so that the end of the test can tell a tool
        // restored with its state from one merely selected anew.
        vSelectTool(m_project, CW_TOOL(beforeTool), 7);
        // The letter keys have the code of their capital letter in Qt, so the key converts to its
        // character; an unshifted press carries the small one.
        const QString text = QString(QChar(key)).toLower();

        vSendKey(QEvent::KeyPress, key, Qt::NoModifier, text);
        QVERIFY(heldAction->isChecked());
        QVERIFY(int(eGetCurrentToolType(m_project)) != beforeTool);
        // Auto-repeat while held changes nothing and reaches no tool.
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QCoreApplication::sendEvent(m_pWindow, &repeat);
        QVERIFY(heldAction->isChecked());
        // The log counts the first press too, so neither it nor the repeat was passed on to a
        // tool.
        QCOMPARE(iCountInputCalls("vKeyPress"), 0);

        vSendKey(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QVERIFY(beforeAction->isChecked());
        QCOMPARE(int(eGetCurrentToolType(m_project)), beforeTool);
        QCOMPARE(eGetCurrentToolState(m_project), 7);
    }

    // A shape tool brings up the page shapes are drawn on (the first that shows layers) and
    // takes over the engine's foreground-alpha switch; other tools leave both alone.
    void aShapeToolShowsTheDrawingPage_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("shape");
        QTest::addColumn<bool>("alphaBefore");
        QTest::addColumn<bool>("foreground");

        // For a shape tool the alpha display ends up equal to the foreground flag, whatever it was
        // before: here it goes from off to on.
        QTest::newRow("X-spline layer, foreground shown") << "actAddXSplineLayerTool" << true << false << true;
        QTest::newRow("Bezier layer, foreground hidden") << "actAddBezierLayerTool" << true << true << false;
        QTest::newRow("X-spline contour, unchanged") << "actAddXSplineContourTool" << true << true << true;
        QTest::newRow("Bezier contour") << "actAddBezierContourTool" << true << false << true;
        // The foreground flag is on and alpha is off. Alpha staying off shows that the flag was
        // not looked at for this tool.
        QTest::newRow("soft constraint is no shape tool") << "actSoftConstraintTool" << false << false << true;
    }

    void aShapeToolShowsTheDrawingPage()
    {
        QFETCH(QString, action);
        QFETCH(bool, shape);
        QFETCH(bool, alphaBefore);
        QFETCH(bool, foreground);
        QTabWidget* pages = m_pWindow->pGetModuleTabWidget();
        CWKControlForm* drawingPage = m_pWindow->pGetFirstLayerPage();
        QVERIFY(drawingPage);
        // Starts on a page that is not the drawing page, and verifies that, so a page change can
        // be told from no change.
        pages->setCurrentIndex(0);
        QVERIFY(pages->currentWidget() != drawingPage);
        ViewOptionsManager* view = pGetViewOptionsManager();
        view->showAlpha = alphaBefore;
        view->applyChannelsToDisplay();
        // The flag is set in the engine's viewer state directly, as the tool change has to read it
        // from there.
        standin::testing::vEditViewerState(
            m_project, [foreground](standin::ViewerState& state) { state.bDisplayForeground = foreground; });

        auto* toolAction = m_pWindow->findChild<QAction*>(action);
        QVERIFY(toolAction);
        toolAction->setChecked(true);
        QCOMPARE(pages->currentWidget() == drawingPage, shape);
        const bool alpha = shape ? foreground : alphaBefore;
        QCOMPARE(view->showAlpha, alpha);
        // The view options and the engine each keep the switch, so both are checked.
        QCOMPARE(standin::testing::stctGetViewerState(m_project).bShowAlpha, alpha);

        // The tool and the view options are not part of what cleanup resets, so they are put back
        // here for the tests that follow.
        m_pWindow->actPointerTool->setChecked(true);
        view->showAlpha = false;
        view->applyChannelsToDisplay();
    }

    // The curve editor's play head follows the current frame without echoing it back, its own
    // play head moves the frame, and the zoom and pan tools switch its tool mode.
    void theCurveEditorFollowsTheFrameAndTheTools()
    {
        frmCurveEditor* editor = g_pCurveEditor;
        QVERIFY(editor);
        QSignalSpy moved(editor, &frmCurveEditor::sigPlayPositionChanged);
        // A frame change coming from the slider moves the play head silently. A signal here would
        // send the frame back to the slider it came from.
        m_pWindow->sldrFrameNumber->setValue(7);
        QCOMPARE(editor->fGetPlayPosition(), 7.0f);
        QCOMPARE(moved.size(), 0);

        // A play head dragged between two frames is rounded: 11.6 gives frame 12.
        editor->playPositionChanged(11.6);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.first().at(0).toInt(), 12);
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 12);
        QCOMPARE(uiGetFrameNumber(m_project), 12u);
        // The head itself snaps from 11.6 to 12 when the frame comes back from the window, and
        // that correction emits no second signal.
        QCOMPARE(editor->fGetPlayPosition(), 12.0f);
        QCOMPARE(moved.size(), 1);

        m_pWindow->actZoomTool->setChecked(true);
        QCOMPARE(editor->iGetToolMode(), 3);
        m_pWindow->actPanTool->setChecked(true);
        QCOMPARE(editor->iGetToolMode(), 2);
        m_pWindow->actPointerTool->setChecked(true);
        QCOMPARE(editor->iGetToolMode(), 0);
    }

    void keysWithoutTextArePassedOn_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");

        QTest::newRow("shift") << int(Qt::Key_Shift) << int(Qt::ShiftModifier);
        QTest::newRow("function key") << int(Qt::Key_F5) << int(Qt::NoModifier);
        QTest::newRow("arrow") << int(Qt::Key_Up) << int(Qt::NoModifier);
        QTest::newRow("page down") << int(Qt::Key_PageDown) << int(Qt::NoModifier);
    }

    void keysWithoutTextArePassedOn()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);

        // Built here and not through vSendKey, because the test has to look at the event
        // afterwards. A key event reaches the widget marked as accepted, so the window must refuse
        // it explicitly.
        QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString());
        QCoreApplication::sendEvent(m_pWindow, &event);
        QVERIFY(!event.isAccepted());
        QCOMPARE(iCountInputCalls("vKeyPress"), 0);
    }

    // Ctrl+Right and Ctrl+Left step the frame wherever the user last clicked, ten times in a
    // row and on to the clip's end, then back, and the steps leave the keyboard focus where the
    // click put it. Each place
    // had its own way of taking the keys: a button moves the focus on with the arrows, the
    // slider steps by itself (and the step gave the page the focus), a scroll area around the
    // pages or the view strip scrolls.
    void frameKeysStepWhereverTheUserClicked_data()
    {
        // The word viewer stands for the GL widget; the other places are object names that the
        // test looks up.
        QTest::addColumn<QString>("place");
        QTest::newRow("viewer") << QStringLiteral("viewer");
        QTest::newRow("frame slider") << QStringLiteral("sldrFrameNumber");
        QTest::newRow("page's button") << QStringLiteral("btnSmoothSelectedFrames");
        QTest::newRow("view strip combo box") << QStringLiteral("proxyScaleCombo");
        QTest::newRow("next frame button") << QStringLiteral("btnNextFrame");
    }

    void frameKeysStepWhereverTheUserClicked()
    {
        QFETCH(QString, place);
        const CW_Instance project = pOpenClipProject();
        QVERIFY(project);
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("card"));
        QVERIFY(bSetCurrentSelection(project, layer, false));
        QTabWidget* pages = m_pWindow->pGetModuleTabWidget();
        auto* trackPage = pages->findChild<CWKControlForm*>(QStringLiteral("frmTrackPage"));
        QVERIFY(trackPage);
        // The page has to be the visible one, since its widgets are clicked below.
        pages->setCurrentWidget(trackPage);
        m_pWindow->sltUpdateGUI(2);
        m_pWindow->sldrFrameNumber->setValue(0);
        vActivateWindow();
        testenv::DialogDriver driver;

        // The Track page's widget, where another page has one of the same name.
        QWidget* clicked
            = place == QLatin1String("viewer") ? m_pWindow->pGetGLWidget() : trackPage->findChild<QWidget*>(place);
        // Widgets outside the Track page, such as the slider and the next frame button, are found
        // by searching the whole window.
        if (!clicked)
            clicked = m_pWindow->findChild<QWidget*>(place);
        // A hidden or disabled widget would not take the click, and the test would then say
        // nothing about that place.
        QVERIFY(clicked && clicked->isVisible() && clicked->isEnabled());
        // The slider's left end is the first frame.
        const QPoint at
            = clicked == m_pWindow->sldrFrameNumber ? QPoint(3, clicked->height() / 2) : clicked->rect().center();
        QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, at);
        if (auto* combo = qobject_cast<QComboBox*>(clicked)) {
            // The list it opened is closed again as a user would, leaving the choice as it was.
            QTRY_VERIFY(QApplication::activePopupWidget());
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!QApplication::activePopupWidget());
            QCOMPARE(combo->currentIndex(), 0);
        }
        QCOMPARE(QApplication::focusWidget(), clicked);
        const int start = int(uiGetFrameNumber(project));
        // Clicking the next frame button already steps once, so that row starts on frame 1.
        QCOMPARE(start, clicked == m_pWindow->btnNextFrame ? 1 : 0);

        // Ten steps forwards, and two more that stop at the last frame; as many back, down to
        // the first.
        const int last = 11;
        for (int k = 1; k <= 12; ++k) {
            // The key goes to the window handle and not to a widget, so Qt routes it through
            // shortcuts and the focus widget, as it does for a real key press.
            QTest::keyClick(m_pWindow->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
            // Starting from 0, step 11 reaches frame 11 and step 12 stays there; starting from 1,
            // step 10 does and two steps stay.
            QCOMPARE(int(uiGetFrameNumber(project)), std::min(start + k, last));
            if (k == 10)
                QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), QString::number(1001 + start + 10));
        }
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), last);
        QCOMPARE(QApplication::focusWidget(), clicked);
        for (int k = 1; k <= 12; ++k) {
            QTest::keyClick(m_pWindow->windowHandle(), Qt::Key_Left, Qt::ControlModifier);
            QCOMPARE(int(uiGetFrameNumber(project)), std::max(last - k, 0));
        }
        // Twelve steps back from 11 end on frame 0, which the offset 1001 shows as 1001.
        QCOMPARE(m_pWindow->tcedtCurrentFrame->text(), QStringLiteral("1001"));
        // Checked after both directions, because a step that moved the focus would send the next
        // keys somewhere else.
        QCOMPARE(QApplication::focusWidget(), clicked);
        // value(0) yields a default entry for an empty list, so the message can be formed even
        // when no dialog was seen.
        QVERIFY2(driver.seen.isEmpty(), qPrintable(driver.seen.value(0).qstrText));
        vCloseClipProject();
    }

    // A text field being edited keeps Ctrl+Right and Ctrl+Left: the cursor moves by a word
    // and the frame stays.
    void aFieldBeingEditedKeepsTheFrameKeys()
    {
        const CW_Instance project = pOpenClipProject();
        QVERIFY(project);
        m_pWindow->sldrFrameNumber->setValue(4);
        vActivateWindow();
        CWKLineEditTimeCode* field = m_pWindow->tcedtCurrentFrame;
        // Frame 4 plus the offset 1001.
        QCOMPARE(field->text(), QStringLiteral("1005"));
        QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(4, field->height() / 2));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
        // The click may put the cursor anywhere in the text, so it is set to the start for a known
        // place to move from.
        field->setCursorPosition(0);
        QTest::keyClick(m_pWindow->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(uiGetFrameNumber(project), 4u);
        // The four digits are one word, so the cursor goes from 0 behind the last digit, to 4.
        QCOMPARE(field->cursorPosition(), 4);
        QTest::keyClick(m_pWindow->windowHandle(), Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(uiGetFrameNumber(project), 4u);
        QCOMPARE(field->cursorPosition(), 0);
        QCOMPARE(field->text(), QStringLiteral("1005"));
        vCloseClipProject();
    }

    // In the curve window Ctrl+Right nudges the selected keys a frame later, as its key map
    // says, and leaves the frame alone.
    void theCurveWindowKeepsCtrlArrowsForItsKeys()
    {
        const int layer = standin::testing::iAddLayer(m_project, QStringLiteral("Layer"));
        auto* gain
            = pGetLayerParameters(m_project, layer)->pAddNumeric<double>(QStringLiteral("gain"), 0.0, -20.0, 20.0);
        // The value comes first, then the time: a key of value 4 at frame 6.
        gain->setValueAt(4.0, 6.0f);
        // The current frame 9 is neither the key's old place nor its new one, so moving the wrong
        // thing would show.
        m_pWindow->sldrFrameNumber->setValue(9);
        QTabWidget* tabs = m_pWindow->pGetOuterTabWidget();
        tabs->setCurrentWidget(g_pCurveEditor);
        vActivateWindow();
        CurveWindow* curves = g_pCurveEditor->editCurve->window();
        QTRY_VERIFY(curves->isVisible());
        QTest::mouseClick(curves->viewport(), Qt::LeftButton, Qt::NoModifier, curves->viewport()->rect().center());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(curves));
        // Read after the click, so that only the effect of the key press is judged.
        const unsigned int frame = uiGetFrameNumber(m_project);

        auto curve = std::make_unique<Curve>(g_pCurveEditor->model(), gain);
        curve->setActive(true);
        // The key is selected after the click into the curve window, so the click cannot change
        // the selection the nudge works on.
        curve->nodeAt(0)->setSelected(true);
        QTest::keyClick(m_pWindow->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
        // From 6 to 7, one frame later.
        QCOMPARE(gain->fGetKeyTime(0), 7.0f);
        QCOMPARE(uiGetFrameNumber(m_project), frame);
        // The curve refers to the parameter, so it goes first, while the project that has the
        // parameter is still there.
        curve.reset();
        // The window is shared, so the first tab is brought back for the next test.
        tabs->setCurrentIndex(0);
    }

    void aPrintableKeyReachesTheToolAndCtrlZDoesNot()
    {
        vSendKey(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier, QStringLiteral("K"));
        QCOMPARE(iCountInputCalls("vKeyPress"), 1);
        const standin::LoggedInput input = standin::testing::stctGetViewerState(m_project).vecInputLog.back();
        QCOMPARE(input.iIndex, int('K'));
        // The log stores Shift as 4 and the character from the event's text as the index.
        QCOMPARE(input.iFlags, 4);
        // Ctrl+Z does carry a text, the control character 0x1a, so testing for an empty text is
        // not enough to keep it from the tool. The window accepts the event all the same.
        QKeyEvent undo(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
        QCoreApplication::sendEvent(m_pWindow, &undo);
        QVERIFY(undo.isAccepted());
        QCOMPARE(iCountInputCalls("vKeyPress"), 1);
    }

    void undoAndRedoFollowTheProjectsHistory()
    {
        const int layer = standin::testing::iAddLayer(m_project, QStringLiteral("Layer"));
        auto* parameter = pGetLayerParameters(m_project, layer)->pAddNumeric<float>(
            QStringLiteral("opacity"), 1.0f, 0.0f, 1.0f);
        m_pWindow->sltUpdateGUI(2);
        QVERIFY(!m_pWindow->actEditUndo->isEnabled());

        m_pWindow->sldrFrameNumber->setValue(6);
        bSetParameterValueCmd<float>(parameter, 0.25f, m_project);
        // Moves away from the frame of the change, so that coming back to 6 on undo is a visible
        // effect.
        m_pWindow->sldrFrameNumber->setValue(9);
        // The command was run without the window's help, so its undo and redo actions are brought
        // up to date here.
        m_pWindow->sltUpdateGUI(2);
        QVERIFY(m_pWindow->actEditUndo->isEnabled());
        QVERIFY(!m_pWindow->actEditRedo->isEnabled());

        m_pWindow->actEditUndo->trigger();
        QCOMPARE(parameter->valueAt(6.0f), 1.0f);
        // The change had set a key at frame 6. Undo removes the key itself and does not merely put
        // the old value into it.
        QCOMPARE(parameter->uiGetKeyCount(), 0u);
        // The frame of the change comes back with it.
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 6);
        QVERIFY(!m_pWindow->actEditUndo->isEnabled());
        QVERIFY(m_pWindow->actEditRedo->isEnabled());

        m_pWindow->actEditRedo->trigger();
        QCOMPARE(parameter->valueAt(6.0f), 0.25f);
        QVERIFY(m_pWindow->actEditUndo->isEnabled());
        QVERIFY(!m_pWindow->actEditRedo->isEnabled());
    }

    void parameterChangesFromAnEngineThreadArriveAsEvents_data()
    {
        QTest::addColumn<bool>("undoable");
        QTest::newRow("undoable") << true;
        QTest::newRow("not undoable") << false;
    }

    void parameterChangesFromAnEngineThreadArriveAsEvents()
    {
        QFETCH(bool, undoable);
        const int layer = standin::testing::iAddLayer(m_project, QStringLiteral("Layer"));
        auto* parameter = pGetLayerParameters(m_project, layer)->pAddNumeric<unsigned int>(
            QStringLiteral("passes"), 1u, 0u, 10u);
        standin::testing::vCallFromOtherThread([&](CW_CallbackStruct& callbacks) {
            // A failed check in here leaves only the lambda; the comparison with 4 below then
            // fails as well.
            QVERIFY(callbacks.pfnParameterChange);
            Vosk::CompositeCommand command;
            // The change is recorded in a command local to this lambda, which is what the callback
            // passes on.
            parameter->setStaticValue(4u, &command);
            callbacks.pfnParameterChange(command, 0.0f, undoable);
            // The engine's own command is gone before the event is handled.
        });
        // The event is handled in the main thread, so the event loop has to run before the value
        // can become 4.
        QTRY_COMPARE_WITH_TIMEOUT(parameter->staticValue(), 4u, 5000);
        // The change is made in both rows; the flag decides only whether it enters the project's
        // undo history.
        QCOMPARE(bool(bCanUndo(m_project)), undoable);
        if (undoable) {
            bool reRender = false;
            QVERIFY(bUndo(m_project, reRender));
            // Back to 1, the value the parameter was created with.
            QCOMPARE(parameter->staticValue(), 1u);
        }
    }
};

// Provides the program's entry point for the test class. The moc file is included after it because
// a class with Q_OBJECT defined in a source file needs its generated code in that same source
// file.
PLINTRA_TEST_MAIN(TstTransport)
#include "tst_transport.moc"
