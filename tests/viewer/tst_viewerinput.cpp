/*
 * Sends mouse, wheel and move events to the viewer inside a real main window and checks where each
 * one ends up. The viewer turns a widget position into image coordinates and flags, then hands the
 * input to the engine's zoom or pan or to the current page. A middle button also becomes an X key
 * press for the main window, and the wheel becomes custom events. The tests read the page's input
 * list, the engine's log, the event recorder and the cursor. They depend on init, which empties
 * these records and sets the zoom and origin behind the expected coordinates.
 */
#include "PopupChoice.h"
#include "TestEnvironment.h"
#include "ViewerTestFixture.h"

#include "app/CWKCustomEvent.h"
#include "app/ChoiceTables.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "mainwindow/frmMain.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"

#include "velmor/layers.h"

#include <QAction>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// What reaches the main window from the viewer: key presses and releases, custom events.
class VinRecorder : public QObject {
public:
    // Holds "X down", "X up" or the event type as text, in order of arrival, so that one list
    // comparison checks both content and order.
    QStringList m_events;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(e);
            // Auto-repeated presses are skipped, so a key held down counts once.
            if (!key->isAutoRepeat() && key->key() == Qt::Key_X)
                m_events << (e->type() == QEvent::KeyPress ? QStringLiteral("X down") : QStringLiteral("X up"));
        } else if (e->type() == QEvent::Type(2001) || e->type() == QEvent::Type(2002)) {
            m_events << QString::number(int(e->type()));
        }
        // The event is passed on, because the main window itself must still react to X by holding
        // the pan tool.
        return false;
    }
};

} // namespace

class TstViewerInput : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase and deleted in cleanupTestCase. The viewer belongs to it and is
    // not deleted separately.
    frmMain* m_pWindow = nullptr;
    frmMainGLWidget* m_pViewer = nullptr;
    ViewerTestPage* m_pPage = nullptr;
    VinRecorder m_recorder;
    QTemporaryDir m_dir;
    // Made anew by init for each test, so zoom, layers and the input log do not carry over.
    CW_Instance m_pProject = nullptr;

    // The main window's tool action of that name, made when the window has none yet.
    QAction* pToolAction(const char* name)
    {
        QAction* action = m_pWindow->findChild<QAction*>(QLatin1String(name));
        if (!action) {
            // With the window as parent, the new action is found by name the next time and is
            // deleted with the window.
            action = new QAction(m_pWindow);
            action->setObjectName(QLatin1String(name));
        }
        // Set on found actions too, since setChecked has no effect on an action that is not
        // checkable.
        action->setCheckable(true);
        return action;
    }

    // A move with no button held, as tracking delivers it.
    void vMoveTo(const QPoint& at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), m_pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers at once, so the cursor can be checked as soon as this returns.
        QCoreApplication::sendEvent(m_pViewer, &move);
    }

    // Besides the tools this clears the locked tangents mode, which would otherwise add to the
    // flags that later tests compare exactly.
    void vUncheckTools()
    {
        for (const char* name :
            {"actZoomTool", "actPanTool", "actRotateTool", "actScaleTool", "actTranslateTool", "actPointerTool",
                "actInsertMode", "actAddXSplineLayerTool", "actAddBezierLayerTool", "actAddXSplineContourTool",
                "actAddBezierContourTool", "actSoftConstraintTool", "actTangentsLockedMode"})
            pToolAction(name)->setChecked(false);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(bWriteViewerTestClip(m_dir.path(), 64, 48, 2));
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        auto* tabs = new QTabWidget(m_pWindow);
        // The tab widget takes over the page as its child, so the page goes away with the window.
        m_pPage = new ViewerTestPage();
        tabs->addTab(m_pPage, QStringLiteral("Track"));
        m_pWindow->vSetModuleTabWidget(tabs);
        m_pViewer = m_pWindow->pGetGLWidget();
        // An event filter sees events before the window does, so the recorder notes even those
        // that the window consumes.
        m_pWindow->installEventFilter(&m_recorder);
        m_pWindow->resize(900, 700);
        m_pWindow->show();
        // Some tests count repaints, and those only happen once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
    }

    void init()
    {
        // The engine is reset before the project is made; the other way round, the reset could
        // wipe the new project's state.
        standin::testing::vReset();
        m_pProject = pMakeViewerTestProject(m_dir.path(), 64, 48, 2);
        // Gives the engine the widget's real size, which its display mapping works with.
        vResizeWindow(m_pProject, m_pViewer->width(), m_pViewer->height());
        vUncheckTools();
        pToolAction("actPointerTool")->setChecked(true);
        // Choosing a tool refreshes the panels, which may fit a newly shown project.
        vSetZoom(m_pProject, 2.0f);
        vSetOrigin(m_pProject, 10.0f, 20.0f);
        // The records are emptied after the setup above, so whatever that setup triggered is not
        // counted in the test.
        m_pPage->m_inputs.clear();
        // With -1 the page asks for no menu, so a right press goes through as plain input.
        // popupMenuItemGoesToTheEngine sets an item instead.
        m_pPage->m_iMenuItem = -1;
        m_pPage->m_eCursor = 0;
        m_recorder.m_events.clear();
        // A static setting shared by all viewers, so a wheel test that inverts it must not affect
        // the next test.
        frmMainGLWidget::vSetInvertScrollWheel(false);
        // The main window turns tracking on while a project is open.
        m_pViewer->setMouseTracking(true);
    }

    void cleanupTestCase()
    {
        // The project is detached first, so the window is not torn down with one still set.
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pWindow->removeEventFilter(&m_recorder);
        delete m_pWindow;
    }

    // The rows show how the flags add up: 0x20 for the left button and 0x80 for the right, 0x8 for
    // Alt, and the point mode n as n * 0x100, except that mode 0 gives 0x700. The last row is thus
    // 0x8 + 0x20 + 0x300 = 0x328.
    void pressMoveReleaseReachThePage_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("pointMode");
        QTest::addColumn<int>("flags");

        QTest::newRow("left") << int(Qt::LeftButton) << int(Qt::NoModifier) << 0 << (0x20 | 0x700);
        QTest::newRow("right, point mode 2") << int(Qt::RightButton) << int(Qt::NoModifier) << 2 << (0x80 | 0x200);
        QTest::newRow("shift and control") << int(Qt::LeftButton) << int(Qt::ShiftModifier | Qt::ControlModifier) << 1
                                           << (0x2 | 0x4 | 0x2000 | 0x20 | 0x100);
        QTest::newRow("alt, point mode 3") << int(Qt::LeftButton) << int(Qt::AltModifier) << 3 << (0x8 | 0x20 | 0x300);
    }

    void pressMoveReleaseReachThePage()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(int, pointMode);
        QFETCH(int, flags);
        standin::testing::vEditViewerState(
            m_pProject, [pointMode](standin::ViewerState& state) { state.ePointMode = pointMode; });
        const auto mouseButton = Qt::MouseButton(button);
        const auto keys = Qt::KeyboardModifiers(modifiers);
        // Widget pixel (x, y), taken at its centre, is image ((x + 0.5 - 10) / 2 - 0.5,
        // (y + 0.5 - 20) / 2 - 0.5): the picture's corner shows at the origin, and its first
        // pixel's centre half a zoomed pixel further in. No point lies on the diagonal, so x
        // and y cannot stand in for each other.
        QTest::mousePress(m_pViewer, mouseButton, keys, QPoint(50, 90));
        // As in a real drag, the move names no button that caused it and lists the held one among
        // the pressed buttons. The viewer must find its button flag there.
        QMouseEvent move(QEvent::MouseMove, QPointF(70, 64), m_pViewer->mapToGlobal(QPointF(70, 64)), Qt::NoButton,
            mouseButton, keys);
        QCoreApplication::sendEvent(m_pViewer, &move);
        QTest::mouseRelease(m_pViewer, mouseButton, keys, QPoint(130, 100));

        // Exactly three calls: no input is dropped or delivered twice.
        QCOMPARE(int(m_pPage->m_inputs.size()), 3);
        const ViewerTestInput& press = m_pPage->m_inputs[0];
        const ViewerTestInput& moved = m_pPage->m_inputs[1];
        const ViewerTestInput& release = m_pPage->m_inputs[2];
        QCOMPARE(press.qstrCall, QStringLiteral("press"));
        // For x = 50: (50.5 - 10) / 2 - 0.5 = 19.75. For y = 90: (90.5 - 20) / 2 - 0.5 = 34.75.
        // These fractions are exact in a float, so equality can be tested.
        QCOMPARE(press.fX, 19.75f);
        QCOMPARE(press.fY, 34.75f);
        QCOMPARE(press.iFlags, flags);
        QCOMPARE(moved.qstrCall, QStringLiteral("move"));
        QCOMPARE(moved.fX, 29.75f);
        QCOMPARE(moved.fY, 21.75f);
        QCOMPARE(moved.iFlags, flags);
        QCOMPARE(release.qstrCall, QStringLiteral("release"));
        // For x = 130: (130.5 - 10) / 2 - 0.5 = 59.75, and for y = 100: (100.5 - 20) / 2 - 0.5 =
        // 39.75.
        QCOMPARE(release.fX, 59.75f);
        QCOMPARE(release.fY, 39.75f);
        QCOMPARE(release.iFlags, flags);
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), 0);
    }

    void toolsAndPlayingAddFlags()
    {
        pToolAction("actTangentsLockedMode")->setChecked(true);
        // The pointer tool is switched off by hand, so the test does not rely on the actions
        // excluding one another.
        pToolAction("actPointerTool")->setChecked(false);
        pToolAction("actAddBezierContourTool")->setChecked(true);
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QVERIFY(!m_pPage->m_inputs.empty());
        // A plain left press gives 0x720. The locked tangents and the contour tool together add
        // 0x8000 and 0x10000, which makes 0x18720.
        QCOMPARE(m_pPage->m_inputs[0].iFlags, 0x20 | 0x700 | 0x8000 | 0x10000);
    }

    void pressWithoutProjectDoesNothing()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        m_pPage->m_iOverlayCount = 0;
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // A repaint would only come through the event loop, so the test gives it 30 ms to show up
        // before checking that there was none.
        QTest::qWait(30);
        QVERIFY(m_pPage->m_inputs.empty());
        QCOMPARE(m_pPage->m_iOverlayCount, 0);
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), 0);
    }

    void middleButtonIsATemporaryPan_data()
    {
        QTest::addColumn<bool>("project");
        QTest::newRow("with a project") << true;
        QTest::newRow("without a project") << false;
    }

    void middleButtonIsATemporaryPan()
    {
        QFETCH(bool, project);
        if (!project)
            ProjectManagerInstance::instance()->setInstance(nullptr);
        QTest::mousePress(m_pViewer, Qt::MiddleButton, Qt::NoModifier, QPoint(50, 60));
        QTest::mouseRelease(m_pViewer, Qt::MiddleButton, Qt::NoModifier, QPoint(50, 60));
        // The X key is sent with or without a project; only what the engine receives depends on
        // one.
        QCOMPARE(m_recorder.m_events, QStringList({QStringLiteral("X down"), QStringLiteral("X up")}));
        if (project) {
            // The main window holds the pan tool while X is down, so the engine pans and the
            // tool before comes back on release.
            const auto log = standin::testing::stctGetViewerState(m_pProject).vecInputLog;
            QVERIFY(!log.empty());
            QCOMPARE(log.front().strCall, std::string("vButtonDown"));
            // The mask selects the two bits that together mark the middle button. A left press
            // sets only 0x20 of them and would fail.
            QCOMPARE(log.front().iFlags & 0x60, 0x60);
            QVERIFY(pToolAction("actPointerTool")->isChecked());
            QVERIFY(!pToolAction("actPanTool")->isChecked());
        }
    }

    // The press carries the page's second and third switch as windows 2 and 3. Both turn false
    // when the zoom windows option is off or the overlays are hidden, even though a value of 6 has
    // both switches on. The first switch has no counterpart in the logged press, so a value of 1
    // expects neither window.
    void engineToolPressCarriesAutoKeyAndZoomWindows_data()
    {
        QTest::addColumn<bool>("autoKey");
        QTest::addColumn<int>("pageWindows");
        QTest::addColumn<bool>("showZoomWindows");
        QTest::addColumn<bool>("hideOverlays");
        QTest::addColumn<bool>("window2");
        QTest::addColumn<bool>("window3");
        // pageWindows: the page's first, second and third switch as bits 1, 2, 4.
        QTest::newRow("auto-key, all windows shown") << true << 7 << true << false << true << true;
        QTest::newRow("no auto-key, second window") << false << 2 << true << false << true << false;
        QTest::newRow("third window") << true << 4 << true << false << false << true;
        QTest::newRow("first window alone") << false << 1 << true << false << false << false;
        QTest::newRow("zoom windows switched off") << true << 6 << false << false << false << false;
        QTest::newRow("overlays hidden") << false << 6 << true << true << false << false;
    }

    void engineToolPressCarriesAutoKeyAndZoomWindows()
    {
        QFETCH(bool, autoKey);
        QFETCH(int, pageWindows);
        QFETCH(bool, showZoomWindows);
        QFETCH(bool, hideOverlays);
        QFETCH(bool, window2);
        QFETCH(bool, window3);
        // The viewer asks this reader for the auto-key switch at the press. It is held statically,
        // hence the reset below.
        frmMainGLWidget::vSetKeyframeSwitchReaders([autoKey]() { return autoKey; }, nullptr);
        // Spreads the bits over the three switches: 4 is binary 100 and turns on the third one
        // alone.
        for (int i = 0; i < 3; ++i)
            m_pPage->m_abZoomWindows[i] = (pageWindows & (1 << i)) != 0;
        ViewOptionsManager* options = pGetViewOptionsManager();
        const bool showBefore = options->showZoomWindows;
        options->showZoomWindows = showZoomWindows;
        // The tool is set in the engine as well as through the window's action, so both agree that
        // a zoom is active.
        standin::testing::vEditViewerState(m_pProject, [hideOverlays](standin::ViewerState& state) {
            state.eTool = CW_TOOL_ZOOM;
            state.bHideOverlays = hideOverlays;
        });
        pToolAction("actPointerTool")->setChecked(false);
        pToolAction("actZoomTool")->setChecked(true);
        QTest::mousePress(m_pViewer, Qt::RightButton, Qt::NoModifier, QPoint(90, 50));
        QTest::mouseRelease(m_pViewer, Qt::RightButton, Qt::NoModifier, QPoint(90, 50));
        // Everything shared is put back before the checks, because a failing check leaves the
        // function at once and would pass the changed settings on to later tests.
        options->showZoomWindows = showBefore;
        frmMainGLWidget::vSetKeyframeSwitchReaders(nullptr, nullptr);
        for (bool& window : m_pPage->m_abZoomWindows)
            window = false;

        const standin::ViewerState state = standin::testing::stctGetViewerState(m_pProject);
        QVERIFY(!state.vecInputLog.empty());
        // The press is the log's first entry, since init started with a new project. The release
        // may add entries after it.
        const standin::LoggedInput& down = state.vecInputLog.front();
        QCOMPARE(QString::fromStdString(down.strCall), QStringLiteral("vButtonDown"));
        QCOMPARE(down.bAutoKey, autoKey);
        QCOMPARE(down.bZoomWindow2, window2);
        QCOMPARE(down.bZoomWindow3, window3);
        // From widget (90, 50): (90.5 - 10) / 2 - 0.5 = 39.75 and (50.5 - 20) / 2 - 0.5 = 14.75.
        QCOMPARE(down.fX, 39.75f);
        QCOMPARE(down.fY, 14.75f);
        QCOMPARE(down.iFlags, 0x80 | 0x700);
    }

    void middleButtonDragPansAndReachesThePage()
    {
        QAction* pan = pToolAction("actPanTool");
        QTest::mousePress(m_pViewer, Qt::MiddleButton, Qt::NoModifier, QPoint(50, 90));
        // While the button is held the main window holds the pan tool.
        QVERIFY(pan->isChecked());
        // The viewer remembers the real middle button during the drag, although the window was
        // told of a key.
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), int(Qt::MiddleButton));
        for (const QPoint& at : {QPoint(70, 64), QPoint(130, 100)}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(at), m_pViewer->mapToGlobal(QPointF(at)), Qt::NoButton,
                Qt::MiddleButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_pViewer, &move);
        }
        QTest::mouseRelease(m_pViewer, Qt::MiddleButton, Qt::NoModifier, QPoint(130, 100));

        QCOMPARE(m_recorder.m_events, QStringList({QStringLiteral("X down"), QStringLiteral("X up")}));
        // The press went to the engine's pan, at the pressed image point, with the middle
        // button's flags.
        const auto log = standin::testing::stctGetViewerState(m_pProject).vecInputLog;
        QVERIFY(!log.empty());
        QCOMPARE(log.front().strCall, std::string("vButtonDown"));
        // The wider mask also covers 0x80, so the middle button's 0x60 is told apart from both
        // left (0x20) and right (0x80).
        QCOMPARE(log.front().iFlags & 0xe0, 0x60);
        QCOMPARE(log.front().fX, 19.75f);
        QCOMPARE(log.front().fY, 34.75f);
        // Each move of the drag reached the page as a middle drag, where the mouse was.
        std::vector<ViewerTestInput> moves;
        // Only moves are collected, so the test does not depend on how a press or release is
        // passed on during a pan.
        for (const ViewerTestInput& input : m_pPage->m_inputs)
            if (input.qstrCall == QStringLiteral("move"))
                moves.push_back(input);
        QCOMPARE(int(moves.size()), 2);
        for (const ViewerTestInput& input : moves)
            QCOMPARE(input.iFlags & 0xe0, 0x60);
        float x = 0.0f;
        float y = 0.0f;
        // Panning shifts the origin, so the expected point comes from the engine's current mapping
        // and not from a fixed number. It matches only the last move, after which the view no
        // longer shifted.
        convertDisplayToImageCoordinates(m_pProject, 130, 100, x, y);
        QCOMPARE(moves.back().fX, x);
        QCOMPARE(moves.back().fY, y);
        // Were the two equal, a swap of x and y would go unnoticed.
        QVERIFY(x != y);
        // Released: the tool before comes back and nothing is held.
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), 0);
        QVERIFY(pToolAction("actPointerTool")->isChecked());
        QVERIFY(!pan->isChecked());
    }

    void busyViewerRefusesAllButPanAndZoom()
    {
        m_pViewer->vSetBusy(true);
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // The pointer tool is active here, so a busy viewer drops both the press and the release.
        QVERIFY(m_pPage->m_inputs.empty());
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), 0);
        // Pan is set in the engine only, while the window's pointer action stays checked. The busy
        // check must therefore go by the engine's tool.
        standin::testing::vEditViewerState(m_pProject, [](standin::ViewerState& state) { state.eTool = CW_TOOL_PAN; });
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // Busy is switched off before the check, so a failure does not leave the viewer blocked
        // for later tests.
        m_pViewer->vSetBusy(false);
        // Only the second click gets through, and its press and release make two entries.
        QCOMPARE(int(m_pPage->m_inputs.size()), 2);
    }

    void zoomToolGoesToTheEngine()
    {
        pToolAction("actPointerTool")->setChecked(false);
        pToolAction("actZoomTool")->setChecked(true);
        standin::testing::vEditViewerState(m_pProject, [](standin::ViewerState& state) { state.eTool = CW_TOOL_ZOOM; });
        m_pPage->m_iOverlayCount = 0;
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 90));
        // The state is read before the release, so the log holds just the press.
        const standin::ViewerState state = standin::testing::stctGetViewerState(m_pProject);
        QCOMPARE(int(state.vecInputLog.size()), 1);
        QCOMPARE(QString::fromStdString(state.vecInputLog[0].strCall), QStringLiteral("vButtonDown"));
        QCOMPARE(state.vecInputLog[0].fX, 19.75f);
        QCOMPARE(state.vecInputLog[0].fY, 34.75f);
        QCOMPARE(state.vecInputLog[0].iFlags, 0x20 | 0x700);
        // The press zoomed in around the pressed point, which stays under the mouse.
        QCOMPARE(state.fZoom, 4.0f);
        float x = 0.0f;
        float y = 0.0f;
        // At zoom 4 the point stays put only if the origin moves as well: by the same mapping x
        // becomes 50.5 - 4 * 20.25 = -30.5, and (50.5 + 30.5) / 4 - 0.5 is 19.75 again.
        convertDisplayToImageCoordinates(m_pProject, 50, 90, x, y);
        QCOMPARE(x, 19.75f);
        QCOMPARE(y, 34.75f);
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 90));
        // The press never reached the page, but the viewer still repainted.
        QCOMPARE(int(m_pPage->m_inputs.size()), 1);
        QCOMPARE(m_pPage->m_inputs[0].qstrCall, QStringLiteral("release"));
        QTRY_VERIFY(m_pPage->m_iOverlayCount > 0);
    }

    void releaseChecksTheEnginesTool()
    {
        QAction* pan = pToolAction("actPanTool");
        QVERIFY(!pan->isChecked());
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // Changes the engine's tool between press and release without telling the window, as an
        // engine that switches tools during a click would.
        standin::testing::vEditViewerState(m_pProject, [](standin::ViewerState& state) { state.eTool = CW_TOOL_PAN; });
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        // On release the viewer brings the window's action into line with the engine's tool.
        QVERIFY(pan->isChecked());
    }

    // Turning down posts 2001 and up posts 2002, inverting swaps the two, and a wheel event
    // without a vertical turn posts nothing.
    void wheelPostsFrameSteps_data()
    {
        QTest::addColumn<bool>("invert");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QStringList>("posted");
        QTest::newRow("down") << false << -120 << QStringList({"2001"});
        QTest::newRow("up") << false << 120 << QStringList({"2002"});
        QTest::newRow("down, inverted") << true << -120 << QStringList({"2002"});
        QTest::newRow("up, inverted") << true << 120 << QStringList({"2001"});
        QTest::newRow("no turn") << false << 0 << QStringList();
    }

    void wheelPostsFrameSteps()
    {
        QFETCH(bool, invert);
        QFETCH(int, delta);
        QFETCH(QStringList, posted);
        frmMainGLWidget::vSetInvertScrollWheel(invert);
        const QPointF at(50, 60);
        QWheelEvent wheel(at, m_pViewer->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_pViewer, &wheel);
        // The step events are posted, not sent, so they reach the window and the recorder only
        // when the queue is processed.
        QCoreApplication::processEvents();
        QCOMPARE(m_recorder.m_events, posted);
    }

    void cursorFollowsToolAndPage()
    {
        // The pointer tool with the page's move-point id.
        m_pPage->m_eCursor = 8;
        vMoveTo(QPoint(40, 40));
        QCOMPARE(m_pViewer->eGetCursorId(), CW_CURSOR(8));
        QCOMPARE(m_pViewer->cursor().shape(), Qt::BitmapCursor);
        // Kept to show below that the zoom tool brings a different picture and not merely another
        // bitmap cursor.
        const QImage movePoint = m_pViewer->cursor().bitmap().toImage();
        // The same id under the zoom tool keeps the cursor; a new id brings the zoom cursor.
        pToolAction("actPointerTool")->setChecked(false);
        pToolAction("actZoomTool")->setChecked(true);
        // The id has to change along with the tool, because the viewer sets a cursor only for a
        // new id.
        m_pPage->m_eCursor = 9;
        vMoveTo(QPoint(42, 42));
        QCOMPARE(m_pViewer->cursor().shape(), Qt::BitmapCursor);
        QVERIFY(m_pViewer->cursor().bitmap().toImage() != movePoint);
        // The cross cursor is a shape of its own.
        pToolAction("actZoomTool")->setChecked(false);
        pToolAction("actPointerTool")->setChecked(true);
        m_pPage->m_eCursor = 17;
        vMoveTo(QPoint(44, 44));
        QCOMPARE(m_pViewer->cursor().shape(), Qt::CrossCursor);
    }

    // The same id can mean different images: 6 gives one picture for the layer tools, another for
    // the contour tools and none for the pointer. The linkAll column matters only where a linked
    // variant exists.
    void eachToolShowsItsCursorForTheId_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("linkAll");
        // The resource image of the cursor; "" the arrow, "cross" the cross shape.
        QTest::addColumn<QString>("expected");
        const QString pointer = QStringLiteral("actPointerTool");
        const QString xLayer = QStringLiteral("actAddXSplineLayerTool");
        const QString bezierLayer = QStringLiteral("actAddBezierLayerTool");
        const QString xContour = QStringLiteral("actAddXSplineContourTool");
        const QString bezierContour = QStringLiteral("actAddBezierContourTool");
        const QString constraint = QStringLiteral("actSoftConstraintTool");
        QTest::newRow("pointer, hand") << pointer << 2 << false << "CursorHand.png";
        QTest::newRow("pointer, translate") << pointer << 5 << false << "CursorTranslate.png";
        QTest::newRow("pointer, add point has none") << pointer << 6 << false << "";
        QTest::newRow("pointer, insert") << pointer << 7 << false << "CursorInsertPoint.png";
        QTest::newRow("pointer, insert linked") << pointer << 7 << true << "CursorInsertPointLinkAll.png";
        // The counterpart is the layer row with id 8: there the plain image is expected although
        // linking is on.
        QTest::newRow("pointer, move linked") << pointer << 8 << true << "CursorMovePointLinkAll.png";
        QTest::newRow("pointer, select contour") << pointer << 9 << false << "CursorSelectContour.png";
        QTest::newRow("pointer, text") << pointer << 15 << false << "CursorMoveText.png";
        QTest::newRow("pointer, text linked") << pointer << 15 << true << "CursorMoveTextLinkAll.png";
        QTest::newRow("insert mode, sample") << "actInsertMode" << 16 << false << "CursorSample.png";
        QTest::newRow("pointer, break tangent") << pointer << 18 << false << "PointerTool_BreakTangentCursor.png";
        QTest::newRow("layer, add point") << xLayer << 6 << false << "CursorAddPointSelection.png";
        QTest::newRow("layer, insert linked") << bezierLayer << 7 << true << "CursorInsertPointLinkAll.png";
        QTest::newRow("layer, move is never linked") << xLayer << 8 << true << "CursorMovePoint.png";
        QTest::newRow("layer, close") << bezierLayer << 10 << false << "CursorCloseSelection.png";
        QTest::newRow("layer, finish open") << xLayer << 11 << false << "CursorFinishOpenSelection.png";
        QTest::newRow("layer, finish constraint") << xLayer << 13 << false << "CursorFinishConstraint.png";
        QTest::newRow("layer, cross") << bezierLayer << 17 << false << "cross";
        QTest::newRow("contour, add point") << xContour << 6 << false << "CursorAddPointContour.png";
        // Linking is on here to show that it does not give the contour tools an insert cursor they
        // lack.
        QTest::newRow("contour, insert has none") << xContour << 7 << true << "";
        QTest::newRow("contour, close") << bezierContour << 10 << false << "CursorCloseContour.png";
        QTest::newRow("contour, finish open") << bezierContour << 11 << false << "CursorFinishOpenContour.png";
        QTest::newRow("contour, finish constraint has none") << xContour << 13 << false << "";
        QTest::newRow("contour, break tangent") << bezierContour << 18 << false << "PointerTool_BreakTangentCursor.png";
        QTest::newRow("constraint, start") << constraint << 12 << false << "CursorStartConstraint.png";
        QTest::newRow("constraint, finish") << constraint << 13 << false << "CursorFinishConstraint.png";
        QTest::newRow("constraint, making") << constraint << 14 << false << "CursorMakingConstraint.png";
        QTest::newRow("constraint, sample") << constraint << 16 << false << "CursorSample.png";
        QTest::newRow("constraint, break tangent has none") << constraint << 18 << false << "";
        // The zoom tool ignores both the id and the link switch. The row uses id 8 with linking
        // on, which under the pointer would give the linked move cursor.
        QTest::newRow("zoom, whatever the id") << "actZoomTool" << 8 << true << "CursorZoom.png";
    }

    void eachToolShowsItsCursorForTheId()
    {
        QFETCH(QString, tool);
        QFETCH(int, id);
        QFETCH(bool, linkAll);
        QFETCH(QString, expected);
        // init left the pointer tool checked, and it must not compete with the tool under test.
        vUncheckTools();
        pToolAction(tool.toLatin1().constData())->setChecked(true);
        // The second reader supplies the link switch; the first, for auto-key, stays unset.
        frmMainGLWidget::vSetKeyframeSwitchReaders(nullptr, [linkAll]() { return linkAll; });
        // From another id first: the cursor is only set when the id changes.
        m_pPage->m_eCursor = 1;
        vMoveTo(QPoint(40, 40));
        m_pPage->m_eCursor = id;
        vMoveTo(QPoint(42, 42));
        // The reader is removed before the checks, which may leave the function early.
        frmMainGLWidget::vSetKeyframeSwitchReaders(nullptr, nullptr);
        const QCursor cursor = m_pViewer->cursor();
        if (expected.isEmpty()) {
            QCOMPARE(cursor.shape(), Qt::ArrowCursor);
        } else if (expected == QLatin1String("cross")) {
            QCOMPARE(cursor.shape(), Qt::CrossCursor);
        } else {
            QCOMPARE(cursor.shape(), Qt::BitmapCursor);
            // Compares the pictures pixel by pixel with the named resource, so a wrong image of
            // the same size is caught.
            QCOMPARE(cursor.bitmap().toImage(), qbmpGetResourceBitmap(expected, true).toImage());
        }
    }

    void dragKeepsTheMovePointCursor()
    {
        m_pPage->m_eCursor = 8;
        vMoveTo(QPoint(40, 40));
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        m_pPage->m_eCursor = 17;
        QMouseEvent move(QEvent::MouseMove, QPointF(60, 60), m_pViewer->mapToGlobal(QPointF(60, 60)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        // The cursor is updated during a drag too, so the page's new id takes effect on this move.
        QCoreApplication::sendEvent(m_pViewer, &move);
        // Id 17 has a cursor of its own: it applies even during a drag.
        QCOMPARE(m_pViewer->cursor().shape(), Qt::CrossCursor);
        m_pPage->m_eCursor = 12;
        QCoreApplication::sendEvent(m_pViewer, &move);
        // Id 12 has none: the drag keeps what it had.
        QCOMPARE(m_pViewer->eGetCursorId(), CW_CURSOR(17));
        QCOMPARE(m_pViewer->cursor().shape(), Qt::CrossCursor);
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    }

    void popupMenuItemGoesToTheEngine()
    {
        // The tables must be filled before the menu text is read from them below.
        vInitChoiceTables();
        const int layer = standin::testing::iAddLayer(m_pProject, QStringLiteral("Card"));
        // The layer is made the current selection so that the menu command has a layer to hide.
        QVERIFY(bSetCurrentSelection(m_pProject, layer, false));
        m_pPage->m_iMenuItem = 18;
        int refreshes = 0;
        connect(m_pViewer, &frmMainGLWidget::layerTableRefreshRequested, this, [&refreshes]() { ++refreshes; });
        // The text is looked up at the same index that the page reports, so the test follows the
        // table's wording.
        const QString hideText = stctGetChoiceTables().qslContextMenuActions.at(18);
        // Choose "Hide Layer" in the "Layer" submenu once the menu is up.
        testenv::PopupChoice choice;
        // Scheduled before the press, since the press does not return until the menu is closed.
        testenv::vChoosePopupItemSoon(this, QString(), hideText, &choice);
        QTest::mousePress(m_pViewer, Qt::RightButton, Qt::NoModifier, QPoint(50, 60));
        QVERIFY(choice.bChosen);
        const standin::ViewerState state = standin::testing::stctGetViewerState(m_pProject);
        // The command's effect is checked on the layer itself, through the value of its hidden
        // parameter at time 0.
        QVERIFY(pGetLayerHidden(pGetLayerParameters(m_pProject, layer))->valueAt(0.0f));
        // The engine handled the item exactly once.
        QCOMPARE(state.vecHandledMenuItems, std::vector<int>({18}));
        QCOMPARE(refreshes, 1);
        // Nothing is held even before the release below, so a press that opened a menu cannot turn
        // into a drag.
        QCOMPARE(m_pViewer->iGetHeldMouseButton(), 0);
        QTest::mouseRelease(m_pViewer, Qt::RightButton, Qt::NoModifier, QPoint(50, 60));
    }
    void busyPressDoesNotRepaint()
    {
        // Lets repaints left over from init finish, so that the count starts from a quiet viewer.
        QTest::qWait(30);
        m_pPage->m_iOverlayCount = 0;
        m_pViewer->vSetBusy(true);
        QTest::mousePress(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        QTest::qWait(30);
        QCOMPARE(m_pPage->m_iOverlayCount, 0);
        // The release is sent while the viewer is still busy, so it is refused like the press and
        // the page's list stays empty.
        QTest::mouseRelease(m_pViewer, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
        m_pViewer->vSetBusy(false);
        QVERIFY(m_pPage->m_inputs.empty());
    }
};

PLINTRA_TEST_MAIN(TstViewerInput)
#include "tst_viewerinput.moc"
