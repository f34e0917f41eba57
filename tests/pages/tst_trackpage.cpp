// The Track page in the real main window: which frames a run covers and with which step,
// the run buttons and Stop, a run that cannot go on telling the user why, the page keys
// against the window's shortcuts, the key map's registration, and which controls the widget
// state enables.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "app/ProgramState.h"
#include "app/ShellAccessors.h"
#include "preferences/frmPreferences.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKSlider.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>

namespace {

// A page of its own title, to watch the registry across the page's lifetime.
class TpShortLivedPage : public CWKControlForm {
public:
    // The order matters: the registry is asked for this page by its title, and vMapKey takes the
    // button, so both are in place before vInitialize registers the map. Called from the
    // constructor, vInitialize is this class's own version.
    TpShortLivedPage()
    {
        setWindowTitle(QStringLiteral("Short Lived"));
        m_pButton = new QPushButton(this);
        vInitialize();
    }
    CW_MODULE eGetModule() const override { return CW_MODULE_TRACK; }
    // Fills the map first and then registers it. The one binding, "q", is enough for the registry
    // to have something to hold and later to give up.
    void vInitialize() override
    {
        vMapKey(QStringLiteral("q"), QStringLiteral("Quick"), m_pButton);
        vRegisterKeyMappings();
    }
    void sltSetWidgetsState(CWKGUI_STATE) override { }
    void sltRestoreParameters(CW_Instance) override { }
    void mousePress(float, float, CW_INPUTDEVICEFLAGS, bool&, bool&, bool*) override { }
    void mouseMove(float, float, CW_INPUTDEVICEFLAGS, bool&, CW_CURSOR&) override { }
    void mouseRelease(float, float, CW_INPUTDEVICEFLAGS, bool&) override { }
    // Hands each key to the base class's map lookup and drops its result, so a key that is not
    // mapped gets no other handling here.
    void keyPressEvent(QKeyEvent* e) override { bClickMappedKey(e); }
    void sltZoomWindowsActive(CW_Instance, bool&, bool&, bool&) override { }
    QPushButton* m_pButton;
};

// Picks the tracking steps of both directions out of the project's step log, in the order they
// were logged. A step is logged with the frame it starts from: a run from 6 back to 2 gives 6, 5,
// 4, 3, and the frame it ends on is not in the list.
std::vector<unsigned int> vecTpTrackedFrames(CW_Instance project)
{
    std::vector<unsigned int> frames;
    for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project))
        if (step.strOperation == "bTrackSelectionToNextFrame" || step.strOperation == "bTrackSelectionToPreviousFrame")
            frames.push_back(step.uiFrame);
    return frames;
}

} // namespace

// One main window serves all the tests, made in initTestCase and destroyed in cleanupTestCase;
// each test that needs a project opens its own, and cleanup closes it. The plan tests call the
// page's static planning functions with plain numbers, while the others work the real controls and
// read the outcome from the engine's step log, the layer's keys, the widgets or the dialogs the
// driver saw.
class TstTrackPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    // Holds the written clip for as long as the test object lives; the folder and its files go
    // with it.
    QTemporaryDir m_dir;
    // The first file of the shared 12-frame clip, written once and opened again by each test that
    // calls iOpenWithLayer.
    QString m_qstrClip;

    // Looks a control up by object name and type below the page and gives null when either does
    // not match. The run buttons and Stop are reached through the window instead.
    template <typename T> T* pChild(const char* name) { return m_w.pPage->findChild<T*>(QLatin1String(name)); }

    // A 12-frame clip with a layer around the plane, its steps only recorded.
    int iOpenWithLayer()
    {
        CW_Instance project = m_w.pOpen(m_qstrClip);
        // The outline is the plane's true position on frame 0, so the layer starts exactly on what
        // moves in the clip.
        const int layer = testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0));
        // Recorded steps show which frames a run asked for without the cost or the possible
        // failure of real tracking. A test about the tracking result must open its project itself,
        // as runThatCannotGoOnSaysWhy does.
        standin::testing::vSetTrackStepsRecordOnly(project, true);
        // The layer was drawn behind the window's back, so the widgets need this refresh to learn
        // of it. 2 is also the state the tests wait for after a run.
        m_w.pWindow->sltUpdateGUI(2);
        return layer;
    }

    // Moves through the window's own slot, so that the window and the engine go together, then
    // lets queued events be handled before the caller looks at either.
    void vGoTo(int frame)
    {
        m_w.pWindow->sltSetFrame(frame);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        // A check that fails in here makes Qt Test skip the tests, so none of them runs without a
        // clip or a window.
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, 12);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    // Runs after each data row as well as after each plain test, also when it failed, so a row
    // does not inherit the project of the one before.
    void cleanup() { m_w.vClose(); }

    void cleanupTestCase() { m_w.vDestroy(); }

    void runPlans_data()
    {
        QTest::addColumn<int>("run"); // 0 forwards, 1 backwards, 2 next, 3 previous
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("inPoint");
        QTest::addColumn<int>("outPoint");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<int>("jump");
        QTest::addColumn<bool>("start");
        // "frames" is the distance the run has to cover and "step" the stride, both counted in
        // frames: from 0 to 9 with stride 2 is still 9 frames, not 5 steps.
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("step");
        // Clips of 10 frames (0 to 9).
        QTest::newRow("forwards to the end") << 0 << 2 << 0 << 9 << false << false << 1 << true << 7 << 1;
        // Interlaced material goes two frames at a time unless its fields are tracked one by one,
        // as the next row shows with the same range and step 1.
        QTest::newRow("interlaced whole run steps 2") << 0 << 0 << 0 << 9 << true << false << 1 << true << 9 << 2;
        QTest::newRow("interlaced, every field steps 1") << 0 << 0 << 0 << 9 << true << true << 1 << true << 9 << 1;
        // From 8 to 9 there is one frame to cover; a step of 2 would land on 10, past the end, so
        // the step drops to 1.
        QTest::newRow("interlaced one-frame run steps 1") << 0 << 8 << 0 << 9 << true << false << 1 << true << 1 << 1;
        // The out point limits the run when it lies ahead: 6 - 2 = 4 frames. In the rows after
        // this one it is at or behind the current frame and is passed over, so the last frame
        // counts: 9 - 4 = 5 and 9 - 6 = 3.
        QTest::newRow("out point ahead ends the run") << 0 << 2 << 0 << 6 << false << false << 1 << true << 4 << 1;
        QTest::newRow("out point at the frame: to the end")
            << 0 << 4 << 0 << 4 << false << false << 1 << true << 5 << 1;
        QTest::newRow("out point behind: to the end") << 0 << 6 << 0 << 3 << false << false << 1 << true << 3 << 1;
        // The long runs differ here from Next: on the last frame Forwards still starts, with 0
        // frames, while Next does not start at all.
        QTest::newRow("forwards on the last frame: no frames")
            << 0 << 9 << 0 << 9 << false << false << 1 << true << 0 << 1;
        QTest::newRow("frame jump 0 steps 1, forwards") << 0 << 0 << 0 << 9 << false << false << 0 << true << 9 << 1;
        // The in point is the mirror of the out point: ahead of a backward run it ends it, 7 - 3 =
        // 4 frames, and at the current frame it is passed over, so that 5 leads to 0 in 5 frames.
        QTest::newRow("backwards to the in point") << 1 << 7 << 3 << 9 << false << false << 1 << true << 4 << 1;
        QTest::newRow("in point 0: to the start") << 1 << 7 << 0 << 9 << false << false << 1 << true << 7 << 1;
        QTest::newRow("in point at the frame: to the start")
            << 1 << 5 << 5 << 9 << false << false << 1 << true << 5 << 1;
        QTest::newRow("interlaced backwards steps 2") << 1 << 6 << 0 << 9 << true << false << 1 << true << 6 << 2;
        // Next and Previous make a single step, so the frames to cover equal the step in all of
        // their rows that start.
        QTest::newRow("next, interlaced, steps 2") << 2 << 3 << 0 << 9 << true << false << 1 << true << 2 << 2;
        QTest::newRow("next, step 2 one frame from the end")
            << 2 << 8 << 0 << 9 << true << false << 1 << true << 1 << 1;
        // The step is cut by the out point just as by the end of the clip: 5 - 4 leaves 1 frame of
        // the 2 wanted.
        QTest::newRow("next, step 2 one frame from the out point")
            << 2 << 4 << 0 << 5 << true << false << 1 << true << 1 << 1;
        // 9 - 7 = 2 frames are left, so a jump of 5 becomes one step of 2 that lands on the last
        // frame.
        QTest::newRow("next, jump 5 cut to the frames left")
            << 2 << 7 << 0 << 9 << false << false << 5 << true << 2 << 2;
        QTest::newRow("next, jump 4 cut at the out point") << 2 << 2 << 0 << 5 << false << false << 4 << true << 3 << 3;
        QTest::newRow("next, frame jump 0 steps 1") << 2 << 3 << 0 << 9 << false << false << 0 << true << 1 << 1;
        QTest::newRow("next on the last frame starts nothing")
            << 2 << 9 << 0 << 9 << false << false << 1 << false << 0 << 1;
        QTest::newRow("previous, interlaced, steps 2") << 3 << 5 << 0 << 9 << true << false << 1 << true << 2 << 2;
        // One frame lies before frame 1, so the step of 2 is cut to 1 and lands on frame 0.
        QTest::newRow("previous, step 2 next to the start") << 3 << 1 << 0 << 9 << true << false << 1 << true << 1 << 1;
        // 5 - 3 = 2 frames lie before the in point, so the jump of 4 becomes a step of 2.
        QTest::newRow("previous, jump 4 cut at the in point")
            << 3 << 5 << 3 << 9 << false << false << 4 << true << 2 << 2;
        QTest::newRow("previous, frame jump 0 steps 1") << 3 << 5 << 0 << 9 << false << false << 0 << true << 1 << 1;
        QTest::newRow("previous on frame 0 starts nothing")
            << 3 << 0 << 0 << 9 << false << false << 1 << false << 0 << 1;
    }

    void runPlans()
    {
        QFETCH(int, run);
        QFETCH(int, frame);
        QFETCH(int, inPoint);
        QFETCH(int, outPoint);
        QFETCH(bool, interlaced);
        QFETCH(bool, fields);
        QFETCH(int, jump);
        QFETCH(bool, start);
        QFETCH(int, frames);
        QFETCH(int, step);
        frmTrackPage::RunInputs in;
        in.uiFrame = unsigned(frame);
        // The columns are int so that the rows stay readable; the inputs are unsigned, and the
        // rows hold no negative frame or jump.
        in.uiClipFrames = 10;
        in.iInPoint = inPoint;
        in.iOutPoint = outPoint;
        in.bInterlaced = interlaced;
        in.bIndividualFields = fields;
        in.uiFrameJump = unsigned(jump);
        // The run column picks the planner; whatever is not 0, 1 or 2 falls to Previous.
        const frmTrackPage::RunPlan plan = run == 0 ? frmTrackPage::stctPlanForwards(in)
            : run == 1                              ? frmTrackPage::stctPlanBackwards(in)
            : run == 2                              ? frmTrackPage::stctPlanNext(in)
                                                    : frmTrackPage::stctPlanPrevious(in);
        QCOMPARE(plan.bStart, start);
        // A plan that does not start has no frames or step worth comparing, so the last two
        // columns of those rows go unchecked.
        if (!start)
            return;
        QCOMPARE(int(plan.uiFrames), frames);
        QCOMPARE(int(plan.uiStep), step);
    }

    void buttonsRunTheirFrames_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("inPoint");
        QTest::addColumn<int>("outPoint");
        QTest::addColumn<int>("jump");
        QTest::addColumn<int>("endFrame");
        // The frame each step starts from, as vecTpTrackedFrames returns it; endFrame is where the
        // last step arrives.
        QTest::addColumn<QList<int>>("tracked");
        // The clip has 12 frames, 0 to 11.
        QTest::newRow("forwards to the out point")
            << "btnRenderForwards" << 3 << 0 << 6 << 1 << 6 << QList<int> {3, 4, 5};
        // Four steps lead from 6 to the in point 2, and the last one starts from 3.
        QTest::newRow("backwards to the in point")
            << "btnRenderBackwards" << 6 << 2 << 11 << 1 << 2 << QList<int> {6, 5, 4, 3};
        QTest::newRow("next with frame jump 0") << "btnRenderNext" << 4 << 0 << 11 << 0 << 5 << QList<int> {4};
        // The jump of 5 is cut to 11 - 9 = 2, so a single step starts at 9 and ends on 11.
        QTest::newRow("next with jump 5 stops at the last frame")
            << "btnRenderNext" << 9 << 0 << 11 << 5 << 11 << QList<int> {9};
        QTest::newRow("previous with jump 5 stops at the first frame")
            << "btnRenderPrevious" << 2 << 0 << 11 << 5 << 0 << QList<int> {2};
    }

    // What the user's click on a run button makes of the engine: the frames tracked, and
    // the frame the run leaves current, never outside the range.
    void buttonsRunTheirFrames()
    {
        QFETCH(QString, button);
        QFETCH(int, frame);
        QFETCH(int, inPoint);
        QFETCH(int, outPoint);
        QFETCH(int, jump);
        QFETCH(int, endFrame);
        QFETCH(QList<int>, tracked);
        iOpenWithLayer();
        CW_Instance project = m_w.pProject;
        // The jump and the range must be set before the click, because the run is planned from
        // them when it starts.
        setTrackFrameJump(project, unsigned(jump));
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(inPoint, outPoint);
        vGoTo(frame);
        // Makes sure the run starts where the row says; otherwise a wrong list of frames could
        // come from the move and not from the run.
        QCOMPARE(int(uiGetFrameNumber(project)), frame);
        m_w.pWindow->sltUpdateGUI(2);
        auto* pushButton = m_w.pWindow->findChild<QPushButton*>(button);
        QVERIFY(pushButton && pushButton->isEnabled());
        QTest::mouseClick(pushButton, Qt::LeftButton);
        // The click returns before the run is over, so the log and the current frame are read
        // after the engine is idle. The widgets may follow a little later, which is why they are
        // checked with retries.
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
        QCOMPARE(int(uiGetFrameNumber(project)), endFrame);
        QTRY_COMPARE(m_w.pWindow->sldrFrameNumber->value(), endFrame);
        std::vector<unsigned int> expected;
        for (int f : tracked)
            expected.push_back(unsigned(f));
        // Compares order as well as content: a frame tracked twice, left out or taken in the wrong
        // direction fails.
        QCOMPARE(vecTpTrackedFrames(project), expected);
    }

    // Stop lets the frame being tracked finish and tracks no further frame.
    void stopEndsAfterTheCurrentFrame()
    {
        iOpenWithLayer();
        CW_Instance project = m_w.pProject;
        QSemaphore reached;
        QSemaphore go;
        // Holds the tracking inside its second step, the one from frame 1, so that Stop is pressed
        // at a known moment. The hook must run off the GUI thread, as this thread has to go on to
        // press the button while the step waits.
        standin::testing::vSetCallHook("bTrackSelectionToNextFrame", [&](unsigned int call) {
            if (call == 2) {
                reached.release();
                go.tryAcquire(1, 30000);
            }
        });
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        // From here on the second step is under way and waiting, which makes the click below fall
        // in the middle of a frame.
        QTRY_VERIFY_WITH_TIMEOUT(reached.available() == 1, 30000);
        QTRY_VERIFY(m_w.pWindow->btnStopRendering->isVisible());
        QTest::mouseClick(m_w.pWindow->btnStopRendering, Qt::LeftButton);
        // Comes after the click: let go earlier, the run could track further frames before Stop
        // was seen.
        go.release();
        QVERIFY(m_w.bWaitIdle());
        // The hook refers to the two semaphores of this function, so it has to be taken out before
        // they go.
        standin::testing::vSetCallHook("bTrackSelectionToNextFrame", {});
        // Frame 1 is in the list because its step was let finish; frame 2 would show that the run
        // went on. The extra parentheses keep the macro from splitting the list at its comma.
        QCOMPARE(vecTpTrackedFrames(project), (std::vector<unsigned int> {0, 1}));
        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
    }

    // Track Forwards over a plain card whose marks turn upside down at 1005 (another card of
    // the same shading): the run stops there and a warning tells the user which frame could
    // not be tracked and why; the frames before keep true keys, 1005 and later get none.
    void runThatCannotGoOnSaysWhy()
    {
        QTemporaryDir dir;
        // Seven frames, with the marks changed from index 4 on; with the offset of 1001 set below,
        // that is the frame the user sees as 1005.
        const QString first = trackclip::qstrWriteLowTextureClip(
            dir.path(), CW_MOTION_PERSPECTIVE, 7, 4, trackclip::MarkChange::UpsideDown);
        QVERIFY(!first.isEmpty());
        // Opened without iOpenWithLayer, since the steps must really track here for the run to
        // fail.
        CW_Instance project = m_w.pOpen(first);
        // Changes a copy of the clip's description and registers that, leaving everything but the
        // frame offset as it was.
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        standin::testing::vRegisterClip(project, 1, info);
        const int layer = testenv::iDrawTrackingLayer(project, testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, 0));
        QVERIFY(layer != 0);
        m_w.pWindow->sltUpdateGUI(2);
        // Has to stand ready before the click, because the warning is modal and needs an answer
        // while the run is ending.
        testenv::DialogDriver driver;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The icon is copied while the box is still open, since the test looks at it after the box
        // has gone.
        driver.handler = [&icon](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                icon = box->icon();
            return false;
        };
        QVERIFY(m_w.pWindow->btnRenderForwards->isEnabled());
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QTRY_COMPARE_WITH_TIMEOUT(driver.seen.size(), 1, 10000);
        QCOMPARE(icon, QMessageBox::Warning);
        // Checks the frame number as the user counts it, 1001 + 4, and leaves the wording of the
        // reason after the colon open.
        QVERIFY2(driver.seen.first().qstrText.startsWith(QStringLiteral("Frame 1005 cannot be tracked: ")),
            qPrintable(driver.seen.first().qstrText));
        QTRY_COMPARE(m_w.pWindow->iGetWidgetsState(), 2);
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        // Keys on the indexes 0 to 3, the frames 1001 to 1004: the drawn one and three tracked
        // ones. The last key being 3 rules out a gap with a later key behind it.
        QCOMPARE(geometry.mapSurfaceKeys.size(), std::size_t(4));
        QCOMPARE(geometry.mapSurfaceKeys.rbegin()->first, 3u);
        // Each key left is measured against the known motion of its own frame, so a run that
        // drifted before it stopped would fail too.
        for (const auto& [frame, corners] : geometry.mapSurfaceKeys)
            QVERIFY2(testenv::dWorstCornerError(
                         project, layer, frame, testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, int(frame)))
                    < 0.1,
                qPrintable(QStringLiteral("frame %1").arg(frame + 1001)));
        // Asked again after the checks above: no second box has followed the first.
        QCOMPARE(driver.seen.size(), 1);
    }

    void pageKeys_data()
    {
        QTest::addColumn<int>("key");
        // The text is given apart from the key because the map tells "T" from "t": Key_T clicks
        // Scale with the one and nothing with the other.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("m: Manual Track") << int(Qt::Key_M) << "m" << int(Qt::NoModifier) << "rbtnManualTrack";
        QTest::newRow("O: Export Shape Data")
            << int(Qt::Key_O) << "O" << int(Qt::ShiftModifier) << "btnExportShapeData";
        QTest::newRow("p: Perspective, not the window's Preview")
            << int(Qt::Key_P) << "p" << int(Qt::NoModifier) << "chkbxMotionModelPerspective";
        QTest::newRow("T: Scale") << int(Qt::Key_T) << "T" << int(Qt::ShiftModifier) << "chkbxMotionModelScale";
        QTest::newRow("t: nothing") << int(Qt::Key_T) << "t" << int(Qt::NoModifier) << "";
        // The text is still "m", which the map knows, so the modifier alone must hold the click
        // back.
        QTest::newRow("Ctrl+m: nothing") << int(Qt::Key_M) << "m" << int(Qt::ControlModifier) << "";
        QTest::newRow("Alt+b: nothing") << int(Qt::Key_B) << "b" << int(Qt::AltModifier) << "";
    }

    // Keys typed while the page has the focus click the page's controls, and only those
    // the map names; with Control or Alt held the page leaves the key alone.
    void pageKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(QString, clicked);
        iOpenWithLayer();
        // Without a window manager nothing gives the window back the X focus after an
        // earlier row's dialog closed.
        m_w.pWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_w.pWindow));
        // Any enabled control of the page will do as the start: a key the button does not use goes
        // on to its parents, and so reaches the page.
        auto* focus = pChild<QPushButton>("btnExportShapeData");
        QVERIFY(focus->isEnabled());
        focus->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), focus);
        QList<QAbstractButton*> buttons;
        // Runs parallel to buttons, one spy for each index. Spies cannot be copied, hence the
        // pointers.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& binding : m_w.pPage->mapGetKeyMappings()) {
            buttons << binding.pButton;
            spies.push_back(std::make_unique<QSignalSpy>(binding.pButton, &QAbstractButton::clicked));
        }
        // Three more controls that no row expects to be clicked, to catch a key that reaches the
        // wrong one.
        buttons << pChild<QAbstractButton>("btnExportTrackingData") << pChild<QAbstractButton>("rbtnLargeMotion")
                << pChild<QAbstractButton>("rbtnAutoChannel");
        // The mapped buttons already have their spies, so the loop starts behind them and keeps
        // both lists in step.
        for (int i = int(spies.size()); i < buttons.size(); ++i)
            spies.push_back(std::make_unique<QSignalSpy>(buttons[i], &QAbstractButton::clicked));
        QSignalSpy preview(m_w.pWindow->actPreview, &QAction::triggered);
        // "O" is Shift+O, the window's Set Out Point too: on the page it is the page's key only.
        QSignalSpy outPoint(m_w.pWindow->actSetOutPoint, &QAction::triggered);
        // The export's dialog is closed unused.
        testenv::DialogDriver driver;

        // Sends press and release straight to the focused button, with the row's text and
        // modifiers.
        QTest::sendKeyEvent(QTest::Click, focus, Qt::Key(key), text, Qt::KeyboardModifiers(modifiers));
        if (!clicked.isEmpty())
            QTRY_COMPARE(spies[std::size_t(buttons.indexOf(pChild<QAbstractButton>(qPrintable(clicked))))]->size(), 1);
        // Leaves time for a late second click or a window shortcut to show before everything is
        // counted.
        QTest::qWait(150);
        // The expected button has exactly one click and each other watched one none; with an empty
        // name no button is expected at all.
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(spies[std::size_t(i)]->size(), buttons[i]->objectName() == clicked ? 1 : 0);
        QCOMPARE(preview.size(), 0);
        QCOMPARE(outPoint.size(), 0);
        QCOMPARE(driver.seen.size(), clicked == QLatin1String("btnExportShapeData") ? 1 : 0);
    }

    // File > Export Tracking Data is there exactly when the page's own export button is: on
    // frames the layer was tracked on, and it opens the same export.
    void fileMenuExportFollowsThePage()
    {
        const int layer = iOpenWithLayer();
        Murn::NumericParameter<bool>* tracked = pGetLayerParameters(m_w.pProject, layer)->pGetTrackedFlag();
        // The flag is set by hand because recorded steps do not track: on at 2 and 3, off again
        // from 4.
        tracked->setValueAt(true, 2.0f);
        tracked->setValueAt(true, 3.0f);
        tracked->setValueAt(false, 4.0f);
        auto* button = pChild<QPushButton>("btnExportTrackingData");
        // Not in rising order, so the button and the menu entry have to follow jumps as well as
        // single steps, into the tracked frames and out of them.
        for (const int frame : {0, 2, 3, 4, 1}) {
            vGoTo(frame);
            m_w.pWindow->sltUpdateGUI(2);
            // The expected state is read from the flag itself, for the very frame shown, and both
            // the button and the menu entry must agree with it.
            const bool here = tracked->valueAt(float(frame));
            QCOMPARE(button->isEnabled(), here);
            QCOMPARE(m_w.pWindow->actSaveTrackingData->isEnabled(), here);
        }
        // The loop ends on frame 1; a disabled action does nothing when triggered, so the test
        // goes back to a tracked frame first.
        vGoTo(3);
        m_w.pWindow->sltUpdateGUI(2);
        testenv::DialogDriver driver;
        m_w.pWindow->actSaveTrackingData->trigger();
        QCOMPARE(driver.seen.size(), 1);
        QCOMPARE(driver.seen.first().qstrClass, QStringLiteral("frmExportTrackingData"));
    }

    // F2 brings back the plain first clip: clip 1, no matte view, no alpha.
    void f2ShowsTheFirstClipPlain()
    {
        iOpenWithLayer();
        CW_Instance project = m_w.pProject;
        CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        // The second clip shares the first one's description and files: it has to exist to be
        // shown, while its pictures do not matter.
        standin::testing::vRegisterClip(project, 2, *pcstctGetBaseClipInfo(project, 1));
        standin::testing::vSetClipListing(project, 2, QStringLiteral("copy"), files, 1);
        ViewOptionsManager* view = pGetViewOptionsManager();
        // All three settings are moved off their plain values first, so that each has something
        // for F2 to bring back.
        view->setClipToDisplay(2, true);
        view->setMatteViewState(1);
        view->showAlpha = true;
        QCOMPARE(eGetClipIDToDisplay(project), CW_CLIP_ID(2));
        auto* focus = pChild<QPushButton>("btnExportShapeData");
        focus->setFocus(Qt::OtherFocusReason);
        // Sent to a control of the page, as a user's key would arrive while working there.
        QTest::keyClick(focus, Qt::Key_F2);
        QCOMPARE(eGetClipIDToDisplay(project), CW_CLIP_ID(1));
        QCOMPARE(view->matteViewState, 0);
        QVERIFY(!view->showAlpha);
    }

    // The preferences show the page's own map under its title; a page that goes takes its
    // map out, so that the dialog never reaches a map that is gone.
    void keyMapLeavesTheRegistryWithItsPage()
    {
        QVERIFY(g_pPreferences);
        // Compares addresses, not contents: the registry points at the page's own map. That is why
        // the map must leave the registry before its page is destroyed.
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Track")), &m_w.pPage->mapGetKeyMappings());
        const CWKKeyMap& map = m_w.pPage->mapGetKeyMappings();
        // Capitals sort before small letters, and "O" and "o" are two separate keys.
        QCOMPARE(map.keys(), QStringList({"O", "R", "T", "b", "m", "o", "p", "v", "y"}));
        QCOMPARE(map.value("m").qstrDescription, QStringLiteral("Manual Track"));
        QCOMPARE(map.value("p").qstrDescription, QStringLiteral("Perspective Motion Model"));

        // Held by pointer so that the page can be destroyed in the middle of the test and the
        // registry asked again afterwards.
        auto page = std::make_unique<TpShortLivedPage>();
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Short Lived")), &page->mapGetKeyMappings());
        page.reset();
        QCOMPARE(g_pPreferences->pGetRegisteredKeyMap(QStringLiteral("Short Lived")), nullptr);
        // Saving the maps shown reads only live maps.
        auto* modules = g_pPreferences->findChild<QComboBox*>(QStringLiteral("cboxModules"));
        QVERIFY(modules);
        // findText gives -1 when the title is not listed, so the page has left the dialog's choice
        // as well as the lookup.
        QCOMPARE(modules->findText(QStringLiteral("Short Lived")), -1);
    }

    void widgetState_data()
    {
        QTest::addColumn<bool>("large");
        QTest::addColumn<bool>("manual");
        QTest::addColumn<bool>("autoHorizontal");
        QTest::addColumn<bool>("autoVertical");
        QTest::newRow("large, no Auto") << true << false << false << false;
        QTest::newRow("large, horizontal Auto") << true << false << true << false;
        QTest::newRow("large, vertical Auto") << true << false << false << true;
        QTest::newRow("small motion") << false << false << false << false;
        QTest::newRow("manual track") << false << true << false << false;
    }

    // The search edits are for Large Motion only, each unless its Auto box is on.
    void widgetState()
    {
        QFETCH(bool, large);
        QFETCH(bool, manual);
        QFETCH(bool, autoHorizontal);
        QFETCH(bool, autoVertical);
        const int layer = iOpenWithLayer();
        CW_TrackingParameterSet* p = pGetTrackingParameters(m_w.pProject, layer);
        // The values go straight into the layer's parameters, and the refresh below has to carry
        // them to the widgets; no click is involved.
        p->pLargeMotion->setStaticValue(large);
        p->pManualTrack->setStaticValue(manual);
        p->pAutoHorizontalSearch->setStaticValue(autoHorizontal);
        p->pAutoVerticalSearch->setStaticValue(autoVertical);
        m_w.pWindow->sltUpdateGUI(2);
        // Manual Track takes precedence over the motion choice when both are set.
        QCOMPARE(pChild<QRadioButton>("rbtnLargeMotion")->isChecked(), large && !manual);
        QCOMPARE(pChild<QRadioButton>("rbtnManualTrack")->isChecked(), manual);
        // Of the search edits, these two depend on their Auto boxes; rotation and zoom have none
        // and follow Large Motion alone.
        QCOMPARE(pChild<QLineEdit>("iedtMaxHorizontalMotion")->isEnabled(), large && !autoHorizontal);
        QCOMPARE(pChild<QLineEdit>("iedtMaxVerticalMotion")->isEnabled(), large && !autoVertical);
        QCOMPARE(pChild<QLineEdit>("iedtMaxRotationAngle")->isEnabled(), large);
        QCOMPARE(pChild<QLineEdit>("iedtMaxZoomPercentage")->isEnabled(), large);
        QCOMPARE(pChild<QCheckBox>("chkbxMaxMotionHorizontalAuto")->isEnabled(), large);
        QCOMPARE(pChild<QCheckBox>("chkbxMaxMotionVerticalAuto")->isEnabled(), large);
        QVERIFY(pChild<QRadioButton>("rbtnSmallMotion")->isEnabled());
        QVERIFY(pChild<QWidget>("iccboxInputClip")->isEnabled());
        // A progressive clip has no fields to track one by one.
        QVERIFY(!pChild<QCheckBox>("chkbxTrackIndividualFields")->isEnabled());
        // The Auto box is disabled in the other rows, so a click on it would do nothing.
        if (!large)
            return;
        // Ticking an Auto box takes its edit away at once.
        auto* box = pChild<QCheckBox>("chkbxMaxMotionHorizontalAuto");
        QTest::mouseClick(box, Qt::LeftButton);
        // Asks the box for its state after the click, which fits both beginnings: a row with Auto
        // off ticks it and loses the edit, a row with Auto on unticks it and gets the edit back.
        QCOMPARE(pChild<QLineEdit>("iedtMaxHorizontalMotion")->isEnabled(), !box->isChecked());
    }

    // Without a project the page is cleared; and while another tab is current, the Track
    // page is left as it is.
    void widgetStateWithoutProjectAndOnAnotherTab()
    {
        iOpenWithLayer();
        auto* horizontal = pChild<QLineEdit>("iedtMaxHorizontalMotion");
        // The edit must hold a text beforehand, or finding it empty at the end would prove
        // nothing.
        QVERIFY(!horizontal->text().isEmpty());
        m_w.vShowTab(QStringLiteral("Clip"));
        // State 1 stands for no project, although one is open. The same call is made twice, first
        // with another tab current and then on the page's own, so the tab is the one difference
        // between the two outcomes.
        m_w.pPage->sltSetWidgetsState(1);
        QVERIFY(!horizontal->text().isEmpty());
        m_w.vShowTab(QStringLiteral("Track"));
        m_w.pPage->sltSetWidgetsState(1);
        QVERIFY(horizontal->text().isEmpty());
        QVERIFY(!horizontal->isEnabled());
        // The run buttons belong to the window, yet the page's state reaches them too.
        QVERIFY(!m_w.pWindow->btnRenderForwards->isEnabled());
        QVERIFY(pChild<QCheckBox>("chkbxMotionModelPerspective")->isChecked());
        // The frame jump and the import stay hidden; the smoothing group shows, its button off.
        QVERIFY(pChild<QWidget>("grpbxSmooth")->isVisibleTo(m_w.pPage));
        QVERIFY(!pChild<QWidget>("btnSmoothSelectedFrames")->isEnabled());
        // isVisibleTo asks whether the control would show with the page, so the answer concerns
        // the control's own hiding and not whether the window is on the screen.
        QVERIFY(!pChild<QWidget>("iedtFrameJump")->isVisibleTo(m_w.pPage));
        QVERIFY(!pChild<QWidget>("btnImportTrackingData")->isVisibleTo(m_w.pPage));
    }
};

// The test class is declared in a source file and uses Q_OBJECT, so moc's output has to be
// included below it.
PLINTRA_TEST_MAIN(TstTrackPage)
#include "tst_trackpage.moc"
