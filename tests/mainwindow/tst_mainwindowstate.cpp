#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "Murn.h"
#include "app/CWKCustomEvent.h"
#include "app/ChoiceTables.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmProjectNotes.h"
#include "standin/testing/testing.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "viewer/CWKLayerTable.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmLayerControls.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKLineEdit.h"
#include "widgets/CWKSlider.h"

#include <QMenuBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace {

// Posts one event from a thread of its own, the way a worker does, and waits (bounded) for
// the window to let it go.
class TstPoster {
public:
    // The factory runs on the posting thread, and the semaphore it may hand to the event lives on
    // that thread's stack. The thread therefore has to stay until the window releases it or the
    // wait gives up.
    explicit TstPoster(std::function<CWKCustomEvent*(QSemaphore*)> make)
    {
        // The lambda writes to this object, so the object must outlive the thread; the
        // destructor's wait sees to that. QThread::create does not start the thread, which leaves
        // time to store it first.
        m_thread.reset(QThread::create([this, make] {
            QSemaphore semaphore(0);
            CWKCustomEvent* event = make(&semaphore);
            // Asked before posting, because a posted event belongs to the receiver's queue and may
            // already be deleted when the post returns.
            const bool waits = event->bHasWaiter();
            bPostToMainWindow(event);
            // An event without a waiter counts as released at once. Otherwise the flag tells
            // whether the window released the semaphore within 20 seconds, so a stuck handler
            // gives false and not a hung test.
            m_bReleased = !waits || semaphore.tryAcquire(1, 20000);
        }));
        m_thread->start();
    }
    // The limit of 30 seconds is longer than the 20 the thread may spend on its semaphore, so a
    // thread whose event was never released has still ended before its QThread is destroyed.
    ~TstPoster() { m_thread->wait(30000); }
    QThread* thread() const { return m_thread.get(); }
    bool bFinished() const { return m_thread->isFinished(); }
    // Meaningful once bFinished() is true; until then false may just mean that the window has not
    // got to the event yet.
    bool bReleased() const { return m_bReleased; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_bReleased {false};
};

// Holds the engine mutex on another thread, as a worker run does, until released or a
// bounded time has passed.
class TstEngineHolder {
public:
    // Returns once the mutex is really held, so whatever the test does next meets a busy engine.
    // The thread starts in the initialiser list and uses both flags straight away.
    TstEngineHolder()
        : m_thread([this] {
            // Locked and unlocked on the same thread, as a mutex requires; the test thread just
            // sets a flag.
            g_mtxEngine.lock();
            m_bHolding = true;
            // 1000 sleeps of 10 ms give the lock up after about 10 seconds even if nobody asks, so
            // code that wrongly waits for the engine ends in a failed check and not in a deadlock.
            for (int i = 0; i < 1000 && !m_bRelease; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            g_mtxEngine.unlock();
        })
    {
        while (!m_bHolding)
            std::this_thread::yield();
    }
    // After the join the mutex is free again, so ending the holder's scope or resetting its
    // pointer is enough to make the engine available. The wait is about one 10 ms sleep.
    ~TstEngineHolder()
    {
        m_bRelease = true;
        m_thread.join();
    }

private:
    // Both flags are declared before the thread because members are initialised in that order;
    // with m_thread first, the lambda could touch flags that do not exist yet.
    std::atomic<bool> m_bHolding {false};
    std::atomic<bool> m_bRelease {false};
    std::thread m_thread;
};

// Gives one answer for menus, actions and plain widgets, so a table can name controls of different
// kinds. A null object or one of another kind counts as disabled.
bool bTstEnabled(QObject* control)
{
    // Tested before the widget case because a QMenu is a QWidget too; what greys its title in the
    // bar is the state of its menu action, not of the popup widget.
    if (auto* menu = qobject_cast<QMenu*>(control))
        return menu->menuAction()->isEnabled();
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isEnabled();
    auto* widget = qobject_cast<QWidget*>(control);
    return widget && widget->isEnabled();
}

} // namespace

// Holds the one window under test and the project the running test works on. Checks that need
// another clip replace the project and then use m_project as before.
class TstMainWindowState : public QObject {
    Q_OBJECT

    frmMain* m_pWindow = nullptr;
    // Set by init before each test; tests that build their own project store it here.
    CW_Instance m_project = nullptr;

    // Makes a 64 by 48 clip of 20 frames, registers it as clip 1 and makes its project the current
    // one. The window is not refreshed here, so a caller that looks at controls must call
    // sltUpdateGUI itself.
    CW_Instance pMakeProject(int fieldMode = CW_PROGRESSIVE, double pixelAspect = 1.0)
    {
        standin::testing::vReset();
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo clip;
        clip.uiWidth = 64;
        clip.uiHeight = 48;
        clip.uiCount = 20;
        clip.iFieldMode = fieldMode;
        clip.dPixelAspectRatio = pixelAspect;
        standin::testing::vRegisterClip(project, 1, clip);
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // A project over real frames: frame i of the clip filled with colours[i].
    CW_Instance pMakeProjectFromFrames(const QTemporaryDir& folder, const QList<QColor>& colours)
    {
        // Returns null when a frame cannot be written, so callers check the result before using
        // it. The folder belongs to the caller and must stay as long as the frames may be read.
        standin::testing::vReset();
        for (int i = 0; i < colours.size(); ++i) {
            QImage frame(64, 48, QImage::Format_RGB32);
            frame.fill(colours[i]);
            // File numbers start at 1 and frames at 0: colours[0] goes to shot0001.png and
            // colours[7] to shot0008.png.
            if (!frame.save(folder.filePath(QStringLiteral("shot%1.png").arg(i + 1, 4, 10, QLatin1Char('0')))))
                return nullptr;
        }
        CW_Instance project
            = standin::testing::pCreateProjectFromClip(folder.filePath(QStringLiteral("shot0001.png")), QStringLiteral("shot"));
        ProjectManagerInstance::instance()->setInstance(project);
        return project;
    }

    // Whether the slider shows a keyframe diamond at a frame: its column differs from an
    // unkeyed frame's column along the slider's middle row.
    bool bSliderColumnDiffers(int frame, int plainFrame) const
    {
        // Compares two pixels of one drawing, so the look of the slider itself cancels out. The
        // slider's current value should be away from both frames, or its own mark could make the
        // difference.
        CWKSlider* slider = m_pWindow->sldrFrameNumber;
        const QImage image = slider->grab().toImage();
        // Comes to half the height in whole numbers: a height of 25 gives row 12.
        const int y = (slider->height() - 1 + 1) / 2;
        return image.pixel(slider->iFrameColumn(frame), y) != image.pixel(slider->iFrameColumn(plainFrame), y);
    }

    // Looked up afresh on each call; null when the window has no layer panel, which a caller has
    // to check before reading rows.
    CWKLayerTable* pLayerTable() const
    {
        auto* panel = m_pWindow->findChild<frmLayerControls*>();
        return panel ? panel->pGetLayerTable() : nullptr;
    }

private slots:
    // The window is configured before it is shown, and exposed before any test runs, because later
    // tests grab its drawing, click on it and read the viewer's framebuffer.
    void initTestCase()
    {
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->resize(1000, 700);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }

    // Runs before each data row as well, so every row starts with a new project without layers,
    // frame 5 and the idle state.
    void init()
    {
        // Clears step faults first, so one set by an earlier test cannot strike while the slider
        // is being set up.
        standin::testing::vResetFrameSteps();
        m_project = pMakeProject();
        // Matches the 20 frames of the clip made above: the last valid frame is 19.
        m_pWindow->sldrFrameNumber->setFrameRange(0, 19);
        m_pWindow->sldrFrameNumber->setValue(5);
        // The refresh comes last so that the controls are worked out from the new project and not
        // from the empty window left by cleanup.
        m_pWindow->sltUpdateGUI(2);
    }

    // Qt Test calls this after a failed test too. The project goes before the refresh, so state 1
    // is shown with no project behind it, and events still queued are then handled before the next
    // test can receive them.
    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        standin::testing::vResetFrameSteps();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase() { delete m_pWindow; }

    // Turns 16 controls and 4 states into 64 rows, so a failure names both, as in "MenuEdit in
    // state 3".
    void controlsFollowTheWidgetState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("enabled");
        // The four flags stand for states 1 to 4 in order, so a state's flag is at index state -
        // 1.
        const struct {
            const char* control;
            bool on[4];
        } rows[] = {
            // no project, idle, run, playing
            {"MenuFile", {true, true, false, false}},
            {"MenuEdit", {false, true, false, false}},
            {"MenuRender", {false, true, true, false}},
            {"MenuView", {true, true, true, true}},
            {"MenuMovie", {false, true, true, true}},
            {"MenuTools", {false, true, false, false}},
            {"actZoom100", {false, true, true, true}},
            {"actZoomFit", {false, true, true, true}},
            {"actFileSave", {false, true, false, false}},
            {"actFileNewProject", {true, true, false, false}},
            {"actFileCloseProject", {false, true, true, false}},
            {"actPanTool", {false, true, false, true}},
            // Rotation edits the current layer: this project has none.
            {"actRotateTool", {false, false, false, false}},
            {"tcedtCurrentFrame", {false, true, false, false}},
            {"sldrFrameNumber", {false, true, false, true}},
            {"btnPlayMode", {false, true, false, true}},
        };
        // For MenuRender, states 1 to 4 read on[0] to on[3] and expect off, on, on, off.
        for (const auto& row : rows)
            for (int state = 1; state <= 4; ++state)
                QTest::addRow("%s in state %d", row.control, state)
                    << state << QString::fromLatin1(row.control) << row.on[state - 1];
    }

    void controlsFollowTheWidgetState()
    {
        QFETCH(int, state);
        QFETCH(QString, control);
        QFETCH(bool, enabled);
        // State 1 means that no project is open, so the one from init has to go first; the other
        // states keep it.
        if (state == 1)
            ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(state);
        QCOMPARE(m_pWindow->iGetWidgetsState(), state);
        // The lookup goes by object name, so the names in the table must match the object names
        // and not the captions.
        QObject* object = m_pWindow->findChild<QObject*>(control);
        QVERIFY2(object, qPrintable(control));
        QCOMPARE(bTstEnabled(object), enabled);
    }

    // A user sees a disabled menu as a greyed title; File stays as it was.
    void menuTitlesAreDrawnGreyedWithoutAProject()
    {
        QMenuBar* bar = m_pWindow->menuBar();
        // Both rectangles are taken once and used on both drawings, which works as long as the
        // titles keep their places when the project goes.
        const QRect editTitle = bar->actionGeometry(m_pWindow->MenuEdit->menuAction());
        const QRect fileTitle = bar->actionGeometry(m_pWindow->MenuFile->menuAction());
        QVERIFY(!editTitle.isEmpty());
        const QImage withProject = bar->grab().toImage();
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        const QImage without = bar->grab().toImage();
        QVERIFY(withProject.copy(editTitle) != without.copy(editTitle));
        // The File title serves as the control: if it changed as well, the difference in Edit
        // could come from a redraw of the whole bar.
        QCOMPARE(withProject.copy(fileTitle), without.copy(fileTitle));
    }

    // Five asks for a refresh in the state already held. Starting from 4, not from the 2 that init
    // leaves, shows that the state was kept and not set back to idle.
    void sltUpdateGUIWithFiveKeepsTheState()
    {
        m_pWindow->sltUpdateGUI(4);
        // Connected after the first refresh, so the count of 1 belongs to the call with 5 alone.
        QSignalSpy modules(m_pWindow, &frmMain::updateModuleUI);
        m_pWindow->sltUpdateGUI(5);
        QCOMPARE(m_pWindow->iGetWidgetsState(), 4);
        QCOMPARE(modules.size(), 1);
        // The pages are told the kept state, 4, and not the 5 that was passed in.
        QCOMPARE(modules.first().first().toInt(), 4);
    }

    // Each row gives an event code, the starting frame, the tool, whether the slider is on and
    // whether the engine is busy, then the frame expected in the slider and in the engine.
    void frameEventsFromAWorker_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("sliderEnabled");
        QTest::addColumn<bool>("engineBusy");
        QTest::addColumn<int>("expected");
        // The slider makes its frame current in the engine.
        QTest::addColumn<int>("engineFrame");

        QTest::newRow("next") << 2001 << 5 << int(CW_TOOL_POINTER) << true << false << 6 << 6;
        QTest::newRow("previous") << 2002 << 5 << int(CW_TOOL_POINTER) << true << false << 4 << 4;
        QTest::newRow("next, engine first") << 2003 << 5 << int(CW_TOOL_POINTER) << true << false << 6 << 6;
        QTest::newRow("previous, engine first") << 2004 << 5 << int(CW_TOOL_POINTER) << true << false << 4 << 4;
        // The range from init is 0 to 19, so a step past either end leaves the frame where it is.
        QTest::newRow("next on the last frame") << 2001 << 19 << int(CW_TOOL_POINTER) << true << false << 19 << 19;
        QTest::newRow("previous on frame 0") << 2002 << 0 << int(CW_TOOL_POINTER) << true << false << 0 << 0;
        // With the slider off, the tool decides: pan and the drawing tool stop the step at 5,
        // while the pointer row below still goes on to 6.
        QTest::newRow("pan tool, slider off") << 2001 << 5 << int(CW_TOOL_PAN) << false << false << 5 << 5;
        QTest::newRow("drawing tool, slider off")
            << 2001 << 5 << int(CW_TOOL_ADD_BEZIER_CONTOUR) << false << false << 5 << 5;
        QTest::newRow("pointer tool, slider off") << 2001 << 5 << int(CW_TOOL_POINTER) << false << false << 6 << 6;
        // A busy engine makes this code skip the step, but the worker must still be let go; the
        // test checks both.
        QTest::newRow("engine busy") << 2003 << 5 << int(CW_TOOL_POINTER) << true << true << 5 << 5;
        // A code that moves nothing must release its waiter all the same.
        QTest::newRow("unknown code") << 2011 << 5 << int(CW_TOOL_POINTER) << true << false << 5 << 5;
    }

    void frameEventsFromAWorker()
    {
        QFETCH(int, code);
        QFETCH(int, start);
        QFETCH(int, tool);
        QFETCH(bool, sliderEnabled);
        QFETCH(bool, engineBusy);
        QFETCH(int, expected);
        QFETCH(int, engineFrame);

        // The tool is set in the engine's own state, without the tool bar, so no toggled action
        // changes the controls on the way.
        standin::testing::vEditViewerState(m_project, [tool](standin::ViewerState& v) { v.eTool = CW_TOOL(tool); });
        m_pWindow->sldrFrameNumber->setValue(start);
        m_pWindow->sldrFrameNumber->setEnabled(sliderEnabled);
        // The frame change asked for a merged viewer repaint, which would wait for a busy engine.
        QTest::qWait(100);
        // Made before the poster, so the engine is already locked when the event reaches the
        // window.
        std::unique_ptr<TstEngineHolder> holder(engineBusy ? new TstEngineHolder : nullptr);
        TstPoster poster([code](QSemaphore* s) { return CWKCustomEvent::pWithWaiter(code, s); });
        // Waiting runs this thread's event loop, which is what lets the window handle the event.
        // The 25 seconds exceed the poster's 20, so an unreleased worker shows up as bReleased()
        // being false.
        QTRY_VERIFY_WITH_TIMEOUT(poster.bFinished(), 25000);
        QVERIFY(poster.bReleased());
        // The engine is freed before the checks below ask it for its frame.
        holder.reset();
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), expected);
        QCOMPARE(int(uiGetFrameNumber(m_project)), engineFrame);
    }

    // The view starts on clip 1 with alpha shown. Code 3002 moves to clip 2 and turns alpha off,
    // 3001 and 3007 move and leave it on, and 3003 changes nothing while the engine is busy.
    void moduleOutputEventsShowTheOutputClip_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("engineBusy");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("alphaAsMatte");
        QTest::newRow("output, plain view") << 3002 << false << 2 << false;
        QTest::newRow("matte output") << 3001 << false << 2 << true;
        QTest::newRow("output, view kept") << 3007 << false << 2 << true;
        QTest::newRow("output needing a project, engine busy") << 3003 << true << 1 << true;
    }

    void moduleOutputEventsShowTheOutputClip()
    {
        QFETCH(int, code);
        QFETCH(bool, engineBusy);
        QFETCH(int, shown);
        QFETCH(bool, alphaAsMatte);
        // A copy of clip 1's description, so the output clip has the same size and frame count.
        CW_BaseClipInfo output = *pcstctGetBaseClipInfo(m_project, 1);
        standin::testing::vRegisterClip(m_project, 2, output);
        ViewOptionsManager* view = pGetViewOptionsManager();
        // Starts from the clip and flag that the rows can tell apart: a handler that did nothing
        // would leave 1 and true.
        view->clipToDisplay = 1;
        view->showAlpha = true;
        QCOMPARE(eGetClipIDToDisplay(m_project), CW_CLIP_ID(1));

        // Busy, only the events that need no project pass the engine checkpoint, which
        // would wait for the holder: those are not posted busy here.
        std::unique_ptr<TstEngineHolder> holder(engineBusy ? new TstEngineHolder : nullptr);
        // The 2 is the clip to show. Sending the posted events at once handles this one inside the
        // call, while the holder still has the engine.
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(code, 2));
        QCoreApplication::sendPostedEvents(m_pWindow);
        holder.reset();
        QCOMPARE(eGetClipIDToDisplay(m_project), CW_CLIP_ID(shown));
        QCOMPARE(view->showAlpha, alphaAsMatte);
        // The view options are not part of the project and cleanup does not set this flag, so it
        // is put back for the tests that follow.
        view->showAlpha = false;
    }

    // The worker waiting on a frame event goes on before the event's error box shows, so
    // whatever waits for the worker meanwhile (a close) does not hang behind the box.
    void aThrowingFrameHandlerLetsTheWorkerGoBeforeItsBox()
    {
        // The slider stands at 5 and event 2003 asks for the next frame, so the fault waits at
        // frame 6. The vResetFrameSteps call in cleanup removes it.
        standin::testing::vSetStepFault("bMakeFrameCurrent", 6, standin::testing::StepFault::Throw);
        std::unique_ptr<TstPoster> poster;
        // Stays -1 if the box never appears, 0 means that the worker was still held at that moment
        // and 1 that it had ended.
        std::atomic<int> workerEndedBeforeAnswer {-1};
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget*) {
            // What a close does: wait for the worker, bounded.
            workerEndedBeforeAnswer = poster && poster->thread()->wait(5000) ? 1 : 0;
            return false;
        };
        // Created after the handler is in place, because the box may appear as soon as the event
        // loop runs.
        poster = std::make_unique<TstPoster>([](QSemaphore* s) { return CWKCustomEvent::pWithWaiter(2003, s); });
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 1, 25000);
        QTRY_VERIFY_WITH_TIMEOUT(poster->bFinished(), 25000);
        QCOMPARE(workerEndedBeforeAnswer.load(), 1);
        QVERIFY(poster->bReleased());
        QCOMPARE(driver.seen.first().qstrClass, QStringLiteral("QMessageBox"));
        QVERIFY(!driver.seen.first().qstrText.isEmpty());
        // The step that threw must not leave the slider on the frame it failed to reach.
        QCOMPARE(m_pWindow->sldrFrameNumber->value(), 5);
    }

    // The handler notes which thread it runs on, and so shows that a message posted by a worker
    // opens its box on the application's thread.
    void anEngineMessageFromAWorkerIsShownOnTheUserInterfaceThread()
    {
        QThread* boxThread = nullptr;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        testenv::DialogDriver driver;
        driver.handler = [&](QWidget* dialog) {
            boxThread = QThread::currentThread();
            if (auto* box = qobject_cast<QMessageBox*>(dialog))
                icon = box->icon();
            return false;
        };
        // The semaphore is ignored, so the worker does not wait for an answer. The event owns its
        // two strings, and the second one is the text checked below.
        TstPoster poster([](QSemaphore*) {
            return CWKCustomEvent::pWithOwned(10000,
                std::make_unique<QStringList>(QStringList {QStringLiteral("Engine"), QStringLiteral("Disk full")}));
        });
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 1, 25000);
        QCOMPARE(boxThread, qApp->thread());
        QVERIFY(poster.thread() != qApp->thread());
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(driver.seen.first().qstrText, QStringLiteral("Disk full"));
    }

    void zoomActionsReachTheEngine()
    {
        // Starts at 3, so that reading 1 afterwards can come from the action alone.
        vSetZoom(m_project, 3.0f);
        m_pWindow->actZoom100->trigger();
        QCOMPARE(fGetZoom(m_project), 1.0f);

        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        // The expected factor uses the viewer's present size, since the window's layout decides
        // how large the viewer is.
        const float fit
            = fGetFitZoomFactor(*pcstctGetBaseClipInfo(m_project, 1), viewer->width(), viewer->height(), 64, 48, false);
        m_pWindow->actZoomFit->trigger();
        QVERIFY(qAbs(fGetZoom(m_project) - fit) < 1e-4f);
        // The zoom was 1 before the fit action ran, so a fit factor near 1 would let an action
        // that does nothing pass.
        QVERIFY(qAbs(fit - 1.0f) > 0.01f);
    }

    // Interlaced fields and pixels twice as wide as high change how display and image coordinates
    // relate, so each gets a row beside the plain case.
    void zoomAboutAPointKeepsThatPointStill_data()
    {
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<double>("pixelAspect");
        QTest::newRow("progressive") << int(CW_PROGRESSIVE) << 1.0;
        QTest::newRow("interlaced") << int(CW_UPPER_FIELD_FIRST) << 1.0;
        QTest::newRow("wide pixels") << int(CW_PROGRESSIVE) << 2.0;
    }

    void zoomAboutAPointKeepsThatPointStill()
    {
        QFETCH(int, fieldMode);
        QFETCH(double, pixelAspect);
        // Replaces the project from init, since field mode and pixel aspect are given when the
        // clip is registered.
        m_project = pMakeProject(fieldMode, pixelAspect);
        // An uneven origin, so that a zoom which forgets the offset moves the point and is caught.
        vSetOrigin(m_project, 13.0f, -7.0f);
        float beforeX = 0.0f;
        float beforeY = 0.0f;
        // Notes which image point lies under display point (40, 30). After the zoom about that
        // same point the conversion must give it again, to within a thousandth.
        convertDisplayToImageCoordinates(m_project, 40, 30, beforeX, beforeY);
        m_pWindow->vZoomViewer(m_project, 2.5f, 40, 30);
        QCOMPARE(fGetZoom(m_project), 2.5f);
        float afterX = 0.0f;
        float afterY = 0.0f;
        convertDisplayToImageCoordinates(m_project, 40, 30, afterX, afterY);
        QVERIFY2(qAbs(afterX - beforeX) < 1e-3f && qAbs(afterY - beforeY) < 1e-3f,
            qPrintable(QStringLiteral("(%1, %2) moved to (%3, %4)").arg(beforeX).arg(beforeY).arg(afterX).arg(afterY)));
    }

    // The tools that change the current layer's shape are offered only while that layer is
    // shown and not locked; a layer hidden under a contour tool hands the tool to the pointer.
    void shapeToolsFollowTheCurrentLayersState_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("locked");
        QTest::newRow("shown and unlocked") << false << false;
        QTest::newRow("hidden") << true << false;
        QTest::newRow("locked") << false << true;
    }

    void shapeToolsFollowTheCurrentLayersState()
    {
        QFETCH(bool, hidden);
        QFETCH(bool, locked);
        const int layer = standin::testing::iAddLayer(m_project, QStringLiteral("card"));
        // The layer has to be the current one, because the shape tools go by the current layer's
        // state.
        QVERIFY(bSetCurrentSelection(m_project, layer, false));
        m_pWindow->sltUpdateGUI(2);
        // Chosen while the layer is still shown and unlocked, so there is a contour tool in use
        // for the hidden case to take away.
        m_pWindow->actAddBezierContourTool->setChecked(true);
        QVERIFY(m_pWindow->actAddBezierContourTool->isChecked());
        CW_LayerParameterSet* set = pGetLayerParameters(m_project, layer);
        pGetLayerHidden(set)->setStaticValue(hidden);
        pGetLayerLocked(set)->setStaticValue(locked);
        // The two parameters alone do not touch the tool bar; this refresh reads them and switches
        // the tools.
        m_pWindow->sltUpdateGUI(2);
        const bool editable = !hidden && !locked;
        for (QAction* tool : {m_pWindow->actAddXSplineContourTool, m_pWindow->actAddBezierContourTool,
                 m_pWindow->actSoftConstraintTool, m_pWindow->actRotateTool})
            QVERIFY2(tool->isEnabled() == editable, qPrintable(tool->objectName()));
        // Layer tools and the pointer stay whatever the layer's state.
        for (QAction* tool : {m_pWindow->actPointerTool, m_pWindow->actAddBezierLayerTool, m_pWindow->actPanTool})
            QVERIFY2(tool->isEnabled(), qPrintable(tool->objectName()));
        // Hiding moves the choice to the pointer. Locking disables the contour tool but leaves it
        // chosen, and the next check wants the engine to agree in both cases.
        QCOMPARE(m_pWindow->actPointerTool->isChecked(), hidden);
        QCOMPARE(eGetCurrentToolType(m_project), hidden ? CW_TOOL_POINTER : CW_TOOL_ADD_BEZIER_CONTOUR);
    }

    // A shape begun and not closed holds the frame: only stopping is offered until it is
    // closed or given up.
    void aHalfDrawnShapeHoldsTheFrame()
    {
        m_pWindow->actAddBezierLayerTool->setChecked(true);
        m_pWindow->sltUpdateGUI(2);
        // Shows that the frame controls are on with the drawing tool merely chosen, so it is the
        // placed point that switches them off later.
        QVERIFY(m_pWindow->btnNextFrame->isEnabled() && m_pWindow->sldrFrameNumber->isEnabled());
        QCOMPARE(eGetCurrentToolType(m_project), CW_TOOL_ADD_BEZIER_LAYER);
        // One point of the shape placed, as a left-button press in the viewer places it.
        bool changed = false;
        vButtonDown(m_project, CW_INPUTDEVICEFLAGS(0x20), changed, nullptr, true, 10.0f, 10.0f, false, false, false,
            false, false, false, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
            false);
        // The tool has left its base state: a shape is pending. The refresh below takes the held
        // frame from this.
        QVERIFY(!bGetCurrentToolInBaseState(m_project));
        m_pWindow->sltUpdateGUI(2);
        for (QWidget* control : std::initializer_list<QWidget*> {m_pWindow->btnNextFrame, m_pWindow->btnPreviousFrame,
                 m_pWindow->btnPlayForwards, m_pWindow->btnClipEnd, m_pWindow->sldrFrameNumber, m_pWindow->btnSetInPoint})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!m_pWindow->actNextFrame->isEnabled());
        // Stopping stays possible as the way to give the shape up.
        QVERIFY(m_pWindow->btnStopPlayback->isEnabled() && m_pWindow->actPlayStop->isEnabled());
        // Another tool gives the shape up, and the frame may move again.
        m_pWindow->actPointerTool->setChecked(true);
        m_pWindow->sltUpdateGUI(2);
        QVERIFY(bGetCurrentToolInBaseState(m_project));
        QVERIFY(m_pWindow->btnNextFrame->isEnabled() && m_pWindow->sldrFrameNumber->isEnabled());
        // With no shape pending there is nothing left to stop, so the stop button goes off again.
        QVERIFY(!m_pWindow->btnStopPlayback->isEnabled());
    }

    // While a menu of the bar is open its letters are the menu's: the one-key tools are off,
    // and on again once it closes, except those that were off before.
    void anOpenMenuTurnsTheOneKeyToolsOff()
    {
        m_pWindow->sltUpdateGUI(2);
        const QMap<QString, QAction*> tools = m_pWindow->mapGetOneKeyTools();
        QVERIFY(!tools.isEmpty());
        // The project has no layer, so the rotate tool is off already. It stands for the tools
        // that closing the menu must not switch on.
        QAction* offBefore = m_pWindow->actRotateTool;
        QVERIFY(!offBefore->isEnabled());
        QVERIFY(m_pWindow->actZoomTool->isEnabled());
        m_pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pWindow));
        QMenu* view = m_pWindow->MenuView;
        // popup() returns at once, unlike exec(), so the test can look at the tools while the menu
        // is open.
        view->popup(m_pWindow->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(view->isVisible());
        for (QAction* tool : tools)
            QVERIFY2(!tool->isEnabled(), qPrintable(tool->objectName()));
        view->hide();
        QTRY_VERIFY(!view->isVisible());
        // Checked without another refresh: closing the menu has to bring the tools back by itself.
        QVERIFY(m_pWindow->actZoomTool->isEnabled() && m_pWindow->actPanTool->isEnabled());
        QVERIFY(!offBefore->isEnabled());
    }

    // While a worker holds the engine the panels keep what they show: unsaved notes are not
    // wiped and the layer list does not go blank; the pages are still told.
    void aBusyRefreshKeepsWhatThePanelsShow()
    {
        standin::testing::iAddLayer(m_project, QStringLiteral("Roto 1"));
        // Fills the table while the engine is free, so there is a row that a busy refresh could
        // lose.
        m_pWindow->sltUpdateGUI();
        CWKLayerTable* layers = pLayerTable();
        QVERIFY(layers);
        QCOMPARE(layers->rowCount(), 1);
        QCOMPARE(layers->item(0, 3)->text(), QStringLiteral("Roto 1"));

        auto* notes = qobject_cast<QTextEdit*>(g_pProjectNotes->widget());
        QVERIFY(notes);
        // Changes the editor directly, which marks the notes as changed without storing them in
        // the project.
        notes->setPlainText(QStringLiteral("Unsaved words"));
        QVERIFY(g_pProjectNotes->bIsTextChanged());

        QSignalSpy modules(m_pWindow, &frmMain::updateModuleUI);
        {
            // The lock lasts for this block only; at its end the destructor has already freed the
            // engine.
            TstEngineHolder holder;
            // Must come back without the engine. A refresh that waited for the lock would stand
            // still until the holder's limit of about 10 seconds.
            m_pWindow->sltUpdateGUI();
            QCOMPARE(notes->toPlainText(), QStringLiteral("Unsaved words"));
            QVERIFY(g_pProjectNotes->bIsTextChanged());
            QCOMPARE(layers->rowCount(), 1);
        }
        // One signal for the busy refresh: the panels are skipped, but the pages are told.
        QCOMPARE(modules.size(), 1);

        // Free again, the panels follow the project.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->sltUpdateGUI(1);
        QCOMPARE(layers->rowCount(), 0);
    }

    void theViewerAsksForTheLayerTable()
    {
        standin::testing::iAddLayer(m_project, QStringLiteral("Track A"));
        // Emits the viewer's own signal and calls no refresh, so the new row can come only from
        // what the window connected to it.
        emit m_pWindow->pGetGLWidget()->layerTableRefreshRequested(m_project);
        QCOMPARE(pLayerTable()->rowCount(), 1);
        QCOMPARE(pLayerTable()->item(0, 3)->text(), QStringLiteral("Track A"));
    }

    // Without a current page nothing is allowed, even by a module the engine allows it for.
    void noCurrentPageIsNoModule()
    {
        QVERIFY(m_pWindow->eGetCurrentModule() != CW_MODULE_NONE);
        // Kept so that the shared window gets its pages back below.
        QTabWidget* tabs = m_pWindow->pGetModuleTabWidget();
        m_pWindow->vSetModuleTabWidget(nullptr);
        // The results are gathered first and checked after the pages are back, because a failing
        // check returns at once and would leave the later tests with a window without pages.
        const CW_MODULE none = m_pWindow->eGetCurrentModule();
        m_pWindow->sltUpdateGUI(2);
        const bool saveClip = m_pWindow->actFileSaveClip->isEnabled();
        m_pWindow->vSetModuleTabWidget(tabs);
        QCOMPARE(none, CW_MODULE_NONE);
        QVERIFY(none != CW_MODULE_REMOVEGRAIN);
        QVERIFY(!bEventAllowed(m_project, 4, none));
        // The same event is allowed for a real module, so the refusal above comes from having no
        // page and not from the project.
        QVERIFY(bEventAllowed(m_project, 4, CW_MODULE_REMOVEGRAIN));
        QVERIFY(!saveClip);
        m_pWindow->sltUpdateGUI(2);
        QVERIFY(m_pWindow->actFileSaveClip->isEnabled());
    }

    // A press on a bound widget gives its parameter the keyframe focus; the same parameter
    // twice attaches once; losing the parameter focus (10400) lets it go.
    void pressingAParameterWidgetRoutesTheKeyframeFocus()
    {
        // Declared before the two edits, so it is destroyed after them and they do not outlive the
        // parameter they are bound to.
        Murn::NumericParameter<float> parameter(QStringLiteral("Opacity"), 1, 0, 10);
        CWKLineEdit first;
        CWKLineEdit second;
        for (CWKLineEdit* edit : {&first, &second}) {
            edit->vSetHooks(&stctGetParameterWidgetHooks());
            edit->vSetParameter(&parameter);
            edit->resize(100, 24);
            edit->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(&second));

        QTest::mouseClick(&first, Qt::LeftButton);
        // Compared as the common base that the window stores; the cast makes both sides the same
        // pointer type.
        QCOMPARE(m_pWindow->pGetFocusedParameterWidget(), static_cast<Murn::CWKParameterWidgetCommon*>(&first));
        QVERIFY(first.bIsHighlighted());
        QVERIFY(parameter.bIsObservedBy(KeyframeManager::instance()));
        QCOMPARE(KeyframeManager::instance()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_PARAMETER);

        QTest::mouseClick(&second, Qt::LeftButton);
        // The second edit shows the same parameter, so the window keeps the first one as its
        // focused widget.
        QCOMPARE(m_pWindow->pGetFocusedParameterWidget(), static_cast<Murn::CWKParameterWidgetCommon*>(&first));

        // Posted, not sent, so it takes effect once the wait below runs the event loop. It also
        // ends the window's hold on a widget that is about to go out of scope.
        QCoreApplication::postEvent(m_pWindow, new CWKCustomEvent(10400));
        QTRY_VERIFY(!m_pWindow->pGetFocusedParameterWidget());
        QVERIFY(!first.bIsHighlighted());
        QVERIFY(!parameter.bIsObservedBy(KeyframeManager::instance()));
        QCOMPARE(KeyframeManager::instance()->eGetKeyframeFocus(), CWKGUI_KEYFRAME_FOCUS_NONE);
    }

    // The refresh gives the slider its frame-exists row from the files on disk and its
    // keyframe row from the focused parameter's keys, on a page whose fields are keyframe
    // targets.
    void theRefreshFillsTheSlidersFrameRows()
    {
        QTabWidget* tabs = m_pWindow->pGetModuleTabWidget();
        // The page is changed for this test, so its index is kept and set again at the end.
        const int shownPage = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == QLatin1String("Track"))
                tabs->setCurrentIndex(i);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        m_project = pMakeProjectFromFrames(folder, QList<QColor>(10, Qt::blue));
        QVERIFY(m_project);
        // File 4 is frame 3, since the files count from 1. It goes after the project is made and
        // before the refresh, so the gap must be found by looking at the disk.
        QVERIFY(QFile::remove(folder.filePath(QStringLiteral("shot0004.png"))));
        CWKSlider* slider = m_pWindow->sldrFrameNumber;
        slider->setFrameRange(0, 9);
        // Frame 0 keeps the slider's own position away from frames 6 and 8, whose columns are
        // compared.
        slider->setValue(0);
        m_pWindow->sltUpdateGUI(2);
        // Row 0 tells which frames exist: every one of the ten is marked except frame 3.
        for (int frame = 0; frame < 10; ++frame)
            QVERIFY2(slider->rowMarked(0, frame) == (frame != 3), qPrintable(QString::number(frame)));

        // Without a key the two columns look alike, so a later difference is due to the keyframe
        // mark.
        QVERIFY(!bSliderColumnDiffers(6, 8));
        Murn::NumericParameter<float> parameter(QStringLiteral("Opacity"), 1, 0, 10);
        // Sets the value 4 at frame 6, which makes the one key that the checks below look for.
        parameter.setValueAt(4.0f, 6.0f);
        CWKLineEdit edit;
        edit.vSetHooks(&stctGetParameterWidgetHooks());
        edit.vSetParameter(&parameter);
        edit.resize(100, 24);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QTest::mouseClick(&edit, Qt::LeftButton);
        QCOMPARE(m_pWindow->pGetFocusedParameterWidget(), static_cast<Murn::CWKParameterWidgetCommon*>(&edit));
        m_pWindow->sltUpdateGUI(2);
        QVERIFY(bSliderColumnDiffers(6, 8));
        // The flags go to the slider per frame: frame 6 only.
        std::vector<int> flags(10, 0);
        // Writes one flag per frame into the array, so its ten entries have to cover the slider's
        // range 0 to 9.
        KeyframeManager::instance()->getKeyframeFlags(m_project, flags.data());
        QCOMPARE(flags, std::vector<int>({0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
        // The window holds a pointer to the edit, which dies with this function, so it has to let
        // go first.
        m_pWindow->vDetachFocusedParameterWidget();
        tabs->setCurrentIndex(shownPage);
    }

    // Dragging a range mark shows that frame in the viewer's corner; letting go hides it
    // unless the zoom or pan tool is held.
    void aRangeMarkDragShowsItsFrameAsAThumbnail_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("staysAfterRelease");
        QTest::newRow("pointer") << QStringLiteral("actPointerTool") << false;
        QTest::newRow("zoom") << QStringLiteral("actZoomTool") << true;
        QTest::newRow("pan") << QStringLiteral("actPanTool") << true;
    }

    void aRangeMarkDragShowsItsFrameAsAThumbnail()
    {
        QFETCH(QString, tool);
        QFETCH(bool, staysAfterRelease);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QList<QColor> colours(10, Qt::blue);
        // Frame 7 is the only red one, so red in the corner proves which frame the thumbnail
        // shows.
        colours[7] = Qt::red;
        m_project = pMakeProjectFromFrames(folder, colours);
        QVERIFY(m_project);
        CWKSlider* slider = m_pWindow->sldrFrameNumber;
        slider->setFrameRange(0, 9);
        slider->setValue(0);
        m_pWindow->sltUpdateGUI(2);
        m_pWindow->vFitViewerToClip(m_project);
        m_pWindow->findChild<QAction*>(tool)->setChecked(true);
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        const QPoint corner = viewer->rectThumbnail().center();
        // Takes a new picture of the viewer on each call. The limits leave room for small colour
        // changes but keep red and blue apart.
        auto red = [&](const QPoint& at) {
            const QColor colour = viewer->grabFramebuffer().pixelColor(at);
            return colour.red() > 200 && colour.blue() < 60;
        };
        QVERIFY(!red(corner));

        // The slider's signals are emitted directly, as a drag of the mark would do, so no mouse
        // positions have to be worked out.
        emit slider->startDragging(CWKSlider::kiPrimaryRangeId, false);
        emit slider->valueChanged(CWKSlider::kiPrimaryRangeId, false, 7);
        QVERIFY(red(corner));
        // The middle stays blue: the drag shows a thumbnail and does not move the viewer to frame
        // 7.
        QVERIFY(!red(QPoint(viewer->width() / 2, viewer->height() / 2)));
        // Rows 0 and 1 are not range marks: the thumbnail keeps its frame.
        emit slider->valueChanged(0, false, 2);
        // The signal before named frame 2 on row 0. Still reading 7 shows that it was passed over.
        QCOMPARE(viewer->iGetThumbnailFrame(), 7);

        emit slider->endDragging(CWKSlider::kiPrimaryRangeId, false);
        QCOMPARE(red(corner), staysAfterRelease);
        // Puts the pointer back and ends the drag again. This shows that it is the held tool that
        // kept the thumbnail, and leaves none behind for later tests.
        m_pWindow->actPointerTool->setChecked(true);
        emit slider->endDragging(CWKSlider::kiPrimaryRangeId, false);
        QVERIFY(!red(corner));
    }

    // A zoom about a point inside one of the tested preview windows zooms that window only;
    // the second and third sit one window height and 6 pixels below the one before.
    void aZoomInsideThePreviewWindowZoomsOnlyThePreview_data()
    {
        // Measured up from the bottom edge, the first window spans 200 to 280 and is 80 high. Each
        // next one starts 86 lower, so the second spans 114 to 194 and the third 28 to 108. That
        // puts 240, 150 and 60 inside one window each, 197 in the gap and 300 above them all.
        QTest::addColumn<int>("above"); // the point's height above the viewer's bottom edge
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("second");
        QTest::addColumn<bool>("third");
        QTest::addColumn<bool>("previewZooms");
        QTest::newRow("first window, tested") << 240 << true << false << false << true;
        QTest::newRow("first window, untested") << 240 << false << true << true << false;
        QTest::newRow("second window, tested") << 150 << false << true << false << true;
        QTest::newRow("second window, only the first tested") << 150 << true << false << false << false;
        QTest::newRow("third window, tested") << 60 << false << false << true << true;
        QTest::newRow("above every window") << 300 << true << true << true << false;
        QTest::newRow("in the gap between windows") << 197 << true << true << true << false;
    }

    void aZoomInsideThePreviewWindowZoomsOnlyThePreview()
    {
        QFETCH(int, above);
        QFETCH(bool, first);
        QFETCH(bool, second);
        QFETCH(bool, third);
        QFETCH(bool, previewZooms);
        // Spans 10 to 110 across and 200 to 280 up, so the x of 50 used below is inside and the
        // height alone decides.
        standin::testing::vEditViewerState(m_project, [](standin::ViewerState& state) {
            state.stctPreviewWindow = CW_PreviewWindowDims {10.0f, 200.0f, 110.0f, 280.0f};
        });
        // Borrows the edit function to read: the callback copies the preview zoom out and changes
        // nothing.
        auto previewZoom = [this] {
            float zoom = 0.0f;
            standin::testing::vEditViewerState(m_project, [&](standin::ViewerState& state) { zoom = state.fPreviewZoom; });
            return zoom;
        };
        vSetZoom(m_project, 1.0f);
        // Display points count down from the top edge, so the height above the bottom is turned
        // round first.
        const int y = m_pWindow->pGetGLWidget()->height() - above;
        m_pWindow->vZoomViewer(m_project, 2.0f, 50, y, first, second, third);
        QCOMPARE(previewZoom(), previewZooms ? 2.0f : 1.0f);
        // Exactly one of the two zooms may become 2; the other has to stay at 1.
        QCOMPARE(fGetZoom(m_project), previewZooms ? 1.0f : 2.0f);
        // The viewer centre never counts as a point in a preview window.
        m_pWindow->vZoomViewer(m_project, 2.0f, frmMain::kiViewerCentre, 0, true, true, true);
        // The three windows are all tested in the call before, yet the preview zoom must be what
        // it was.
        QCOMPARE(previewZoom(), previewZooms ? 2.0f : 1.0f);
    }

    // A clip not yet in a project shows its first frame as a preview: read at the proxy
    // level's size, drawn fitted to the viewer, freed again.
    void aClipPreviewShowsItsFirstFrame_data()
    {
        // Each proxy level halves the width: 64, 32 and 16 for levels 0, 1 and 2. A number width
        // of -1 stands for a file without a number in its name.
        QTest::addColumn<int>("proxyLevel");
        QTest::addColumn<int>("numberWidth");
        QTest::addColumn<int>("expectedWidth");
        QTest::newRow("full size, numbered") << 0 << 4 << 64;
        QTest::newRow("half size") << 1 << 4 << 32;
        QTest::newRow("quarter size") << 2 << 4 << 16;
        QTest::newRow("single file") << 0 << -1 << 64;
    }

    void aClipPreviewShowsItsFirstFrame()
    {
        QFETCH(int, proxyLevel);
        QFETCH(int, numberWidth);
        QFETCH(int, expectedWidth);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QImage frame(64, 48, QImage::Format_RGB32);
        frame.fill(Qt::red);
        // Number 12 written with four digits gives plate0012.png; the single file has no digits.
        const QString name = numberWidth < 0 ? QStringLiteral("plate.png") : QStringLiteral("plate0012.png");
        QVERIFY(frame.save(folder.filePath(name)));
        // A frame of another colour where a wrongly numbered name would point.
        frame.fill(Qt::green);
        // Leaving out the padding would open this green file, and the red checks below would then
        // fail.
        QVERIFY(frame.save(folder.filePath(QStringLiteral("plate12.png"))));

        CW_BaseClipInfo base;
        base.uiWidth = 64;
        base.uiHeight = 48;
        base.iProxyLevel = proxyLevel;
        CW_ClipInfo clip;
        clip.qstrFolder = folder.path();
        clip.qstrFileName = QStringLiteral("plate");
        clip.qstrThirdPart = QStringLiteral(".png");
        clip.iFirstFileNumber = 12;
        clip.iLastFileNumber = 12;
        clip.iThirdNumber = numberWidth;
        clip.iImageType = TAM_UINT8;
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        m_pWindow->sltInitialisePreviewImage(&base, &clip);
        // The viewer hands its images out untyped, so the cast must name the type they really
        // have. The pointer is good until the images are deleted below.
        auto* first = static_cast<Tam_Image*>(viewer->pGetImageA());
        QVERIFY(first && viewer->pGetImageB());
        QCOMPARE(first->iWidth, expectedWidth);
        // Keeps the 4 to 3 shape of the frame: 64 by 48, 32 by 24 or 16 by 12.
        QCOMPARE(first->iHeight, expectedWidth * 3 / 4);
        const unsigned char* pixel = first->pucData;
        // The first three bytes are red, green and blue of one pixel, so a swapped channel order
        // is caught as well as a wrong file.
        QVERIFY2(pixel[0] > 200 && pixel[1] < 60 && pixel[2] < 60,
            qPrintable(QStringLiteral("%1 %2 %3").arg(pixel[0]).arg(pixel[1]).arg(pixel[2])));

        m_pWindow->sltUpdatePreviewImage(&base, &clip);
        const QImage drawn = viewer->grabFramebuffer();
        const QColor centre = drawn.pixelColor(viewer->width() / 2, viewer->height() / 2);
        QVERIFY2(centre.red() > 200 && centre.green() < 60, qPrintable(centre.name()));
        // Fitted: the image reaches across most of the viewer's shorter side.
        const float fit = fGetFitZoomFactor(base, viewer->width(), viewer->height(), first->iWidth, first->iHeight, false);
        // The scale is worked out from the size that was loaded, so a half-size proxy is enlarged
        // to fill the same area.
        QCOMPARE(viewer->fGetImageBScale(), fit);
        QVERIFY(first->iHeight * fit > viewer->height() * 0.5f || first->iWidth * fit > viewer->width() * 0.5f);

        // The viewer is shared, so the preview must not stay in it; both pointers have to be null
        // afterwards.
        m_pWindow->sltDeletePreviewImages();
        QVERIFY(!viewer->pGetImageA());
        QVERIFY(!viewer->pGetImageB());
    }

    void aClipPreviewIsShownThroughItsColourConversion_data()
    {
        QTest::addColumn<float>("gamma");
        QTest::addColumn<int>("shown");
        QTest::newRow("as stored") << 1.0f << 128;
        // The stored value is raised to the gamma: 128 / 255 is about 0.502, and to the power 2.2
        // about 0.22, which gives 56. With 0.5 it is the square root, about 0.708, which gives
        // 181.
        QTest::newRow("video gamma 2.2") << 2.2f << int(std::lround(255.0 * std::pow(128.0 / 255.0, 2.2)));
        QTest::newRow("video gamma 0.5") << 0.5f << int(std::lround(255.0 * std::sqrt(128.0 / 255.0)));
    }

    // A clip whose colour space needs converting is previewed converted, as the viewer draws
    // it.
    void aClipPreviewIsShownThroughItsColourConversion()
    {
        QFETCH(float, gamma);
        QFETCH(int, shown);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QImage frame(64, 48, QImage::Format_RGB32);
        // A middle grey, because black and white stay the same under any gamma and would hide a
        // missing conversion.
        frame.fill(QColor(128, 128, 128));
        QVERIFY(frame.save(folder.filePath(QStringLiteral("grey1001.png"))));
        CW_BaseClipInfo base;
        base.uiWidth = 64;
        base.uiHeight = 48;
        CW_ClipInfo clip;
        clip.qstrFolder = folder.path();
        clip.qstrFileName = QStringLiteral("grey");
        clip.qstrThirdPart = QStringLiteral(".png");
        clip.iFirstFileNumber = 1001;
        clip.iLastFileNumber = 1001;
        clip.iThirdNumber = 4;
        clip.iImageType = TAM_UINT8;
        clip.colourspace.fGamma = gamma;
        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        m_pWindow->sltInitialisePreviewImage(&base, &clip);
        m_pWindow->sltUpdatePreviewImage(&base, &clip);
        const QColor centre = viewer->grabFramebuffer().pixelColor(viewer->width() / 2, viewer->height() / 2);
        // All three channels are checked, since grey has to stay grey. A difference of 2 allows
        // for rounding on the way to 8 bits.
        for (int channel : {centre.red(), centre.green(), centre.blue()})
            QVERIFY2(std::abs(channel - shown) <= 2, qPrintable(QStringLiteral("%1, not %2").arg(centre.name()).arg(shown)));
        m_pWindow->sltDeletePreviewImages();
    }

    // The viewer's middle button sends X: the pan tool while it is held, then the tool before.
    void theViewersPanKeyPansOnlyWhileHeld()
    {
        // Sets a known tool first, so that the release has a definite one to go back to.
        m_pWindow->actPointerTool->setChecked(true);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QString(), false, 1);
        // Sent straight to the window and handled before the call returns, so the tool can be
        // checked at once.
        QCoreApplication::sendEvent(m_pWindow, &press);
        QVERIFY(m_pWindow->actPanTool->isChecked());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QString(), false, 1);
        QCoreApplication::sendEvent(m_pWindow, &release);
        QVERIFY(m_pWindow->actPointerTool->isChecked());
    }
};

// The class and its Q_OBJECT macro are in a source file, so the moc output has to be included
// after the class.
PLINTRA_TEST_MAIN(TstMainWindowState)
#include "tst_mainwindowstate.moc"
