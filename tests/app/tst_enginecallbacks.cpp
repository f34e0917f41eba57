/*
 * Checks how calls made through the callback record of pstctBRD_GetCallbackStruct reach the main
 * window and the curve editor. From a worker, calls such as the progress text or a message travel
 * as events, and the window acts on them once the event loop runs; on the user-interface thread,
 * progress and curve editor calls take effect at once. A recorder installed as event filter on the
 * window notes the event codes, which shows the way a call took. One window and one curve editor
 * serve the whole run, so init drains the queue and resets the stop flag and the progress state
 * before each test.
 */
#include "TestEnvironment.h"

#include "Murn.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ProductStrings.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "brandor.h"
#include "curves/frmCurveEditor.h"
#include "mainwindow/frmMain.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "viewer/frmMainGLWidget.h"

#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <thread>

using standin::testing::vCallFromOtherThread;

namespace {

class TstCallbackRecorder : public QObject {
public:
    QList<int> qlCodes;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // The bounds enclose the codes the tests compare against, from 2008 for progress up to
        // 11000 for a removed parameter. Ordinary Qt events such as paint and resize have lower
        // numbers and stay out of the list.
        if (e->type() >= QEvent::Type(1999) && e->type() <= QEvent::Type(11000))
            qlCodes << int(e->type());
        // False lets the event go on to the window. Returning true would swallow it, and the tests
        // could no longer see its effect.
        return false;
    }
};

// Turns a number into a pointer that serves only as an identity. There is no object behind it, so
// it may be compared but must not be dereferenced.
Murn::ParameterWithoutType* pTstParameter(quintptr value)
{
    return reinterpret_cast<Murn::ParameterWithoutType*>(value);
}

} // namespace

class TstEngineCallbacks : public QObject {
    Q_OBJECT

private:
    // The window and the editor are created in initTestCase and deleted by hand in
    // cleanupTestCase.
    frmMain* m_pWindow = nullptr;
    frmCurveEditor* m_pEditor = nullptr;
    TstCallbackRecorder m_recorder;
    // The sets are told apart by address: the tests compare pointers to them, not their names.
    Murn::ParameterSet m_root {QStringLiteral("Project")};
    Murn::ParameterSet m_layer {QStringLiteral("Layer 1")};
    Murn::ParameterSet m_other {QStringLiteral("Layer 2")};

    // Looked up afresh on each call, as the first QLabel below the status bar. Another label
    // placed ahead of it there would be found instead.
    QLabel* pProgressLabel() const { return m_pWindow->pGetStatusBar()->findChild<QLabel*>(); }
    QProgressBar* pProgressBar() const { return m_pWindow->pGetStatusBar()->findChild<QProgressBar*>(); }

private slots:
    void initTestCase()
    {
        m_pWindow = new frmMain();
        m_pWindow->sltConfigureGUI();
        m_pWindow->installEventFilter(&m_recorder);
        m_pWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pWindow));
        // The editor is separate from the window and is reached through the global pointer set
        // next, so both must exist before the first test runs.
        m_pEditor = new frmCurveEditor();
        g_pCurveEditor = m_pEditor;
    }

    void init()
    {
        // Events left over from the previous test have to be delivered before the list is cleared,
        // or they would be counted in the next test.
        QCoreApplication::processEvents();
        m_recorder.qlCodes.clear();
        vSetStopRequested(false);
        vSetProgressText(QString());
        vSetProgressValue(0);
        // Brings the label and the bar in line with the values just reset, so that no test starts
        // with the display of the one before.
        vRefreshProgressDisplay();
    }

    // Qt Test calls this after a failed test too, so a worker started by a test does not run on
    // into the next one.
    void cleanup() { vEndAllWorkers(); }

    void theWindowFillsTheCallbackRecord()
    {
        const CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        QCOMPARE(callbacks->pMainWindow, static_cast<QWidget*>(m_pWindow));
        QVERIFY(callbacks->pfnCriticalMessage && callbacks->pfnWarningMessage && callbacks->pfnInformationMessage);
        QVERIFY(callbacks->pfnMissingClip && callbacks->pfnParameterFocus);
        QVERIFY(callbacks->pfnCurveEditorActivate && callbacks->pfnCurveEditorSynchronous);
        QVERIFY(callbacks->pfnParameterRemoved && callbacks->pfnParameterSelected);
        QVERIFY(callbacks->pfnProgressText && callbacks->pfnProgressValue && callbacks->pfnProgressStart);
        QVERIFY(callbacks->pfnProgressEnd && callbacks->pfnStopQuery);
    }

    void progressFromAWorkerArrivesThroughEvent2008()
    {
        // The false at the end leaves the worker's events in the queue when the call returns. That
        // makes it possible to check the state between storing and showing.
        vCallFromOtherThread(
            [](CW_CallbackStruct& callbacks) {
                callbacks.pfnProgressText(nullptr, "Tracking frame 4");
                callbacks.pfnProgressValue(nullptr, 40);
            },
            false);
        // Stored at once, shown only when the window handles the event.
        QCOMPARE(qstrGetProgressText(), QStringLiteral("Tracking frame 4 (Esc to cancel)"));
        QCOMPARE(iGetProgressValue(), 40);
        QVERIFY(pProgressLabel()->isHidden());
        QCOMPARE(pProgressBar()->value(), 0);

        QCoreApplication::processEvents();
        // One event for the text and one for the value: the two calls are not merged into a single
        // 2008.
        QCOMPARE(m_recorder.qlCodes, QList<int>({2008, 2008}));
        QCOMPARE(pProgressLabel()->text(), QStringLiteral("Tracking frame 4 (Esc to cancel)"));
        QVERIFY(pProgressLabel()->isVisible());
        QCOMPARE(pProgressBar()->value(), 40);

        // Ending the progress hides the label and takes the bar from 40 back to 0, again only
        // after the events are processed.
        vCallFromOtherThread([](CW_CallbackStruct& callbacks) { callbacks.pfnProgressEnd(); }, false);
        QCoreApplication::processEvents();
        QVERIFY(pProgressLabel()->isHidden());
        QCOMPARE(pProgressBar()->value(), 0);
    }

    void progressOnTheUserInterfaceThreadShowsAtOnce()
    {
        pstctBRD_GetCallbackStruct()->pfnProgressText(nullptr, "Rendering");
        QCOMPARE(pProgressLabel()->text(), QStringLiteral("Rendering (Esc to cancel)"));
        QVERIFY(pProgressLabel()->isVisible());
        pstctBRD_GetCallbackStruct()->pfnProgressValue(nullptr, 70);
        QCOMPARE(pProgressBar()->value(), 70);
        // Processing the queue first proves that no 2008 event was posted at all, not merely that
        // it had not arrived yet.
        QCoreApplication::processEvents();
        QVERIFY(!m_recorder.qlCodes.contains(2008));
    }

    void progressTextWhileStoppingIsNotShown()
    {
        // With the stop flag set, the label has to show the stopping notice instead of the "Frame
        // 9" sent by the worker.
        vSetStopRequested(true);
        vCallFromOtherThread([](CW_CallbackStruct& callbacks) { callbacks.pfnProgressText(nullptr, "Frame 9"); });
        QCOMPARE(pProgressLabel()->text(), QStringLiteral("Stopping process..."));
        // Starts at -1, which is neither of the two expected answers, so a query that never ran
        // cannot pass for a 0 or a 1.
        int stopAnswer = -1;
        vCallFromOtherThread([&](CW_CallbackStruct& callbacks) { stopAnswer = callbacks.pfnStopQuery(); });
        QCOMPARE(stopAnswer, 1);
        vCallFromOtherThread([](CW_CallbackStruct& callbacks) { callbacks.pfnProgressEnd(); });
        QCOMPARE(qstrGetProgressText(), QString());
        vSetStopRequested(false);
        vCallFromOtherThread([&](CW_CallbackStruct& callbacks) { stopAnswer = callbacks.pfnStopQuery(); });
        QCOMPARE(stopAnswer, 0);
    }

    void synchronousCallFromAWorkerReturnsAfterTheWindowHandledIt()
    {
        Murn::ParameterSet* seenByWorker = nullptr;
        // The worker waits for the window here, so the window must be able to handle events
        // meanwhile; that is why no false is passed. The editor is read inside the worker,
        // straight after the callback. Had the callback only posted its event and returned, the
        // worker could still have seen an older set.
        vCallFromOtherThread([&](CW_CallbackStruct& callbacks) {
            callbacks.pfnCurveEditorSynchronous(nullptr, &m_layer);
            seenByWorker = m_pEditor->pGetLastUndoneSet();
        });
        QCOMPARE(seenByWorker, &m_layer);
        QCOMPARE(m_recorder.qlCodes, QList<int>({10600}));
    }

    void curveEditorCallsFromAWorkerGoThroughTheWindow()
    {
        // The editor is shared by the tests and may have counted undos already, so the later check
        // is against this value and not against 0.
        const int undosBefore = m_pEditor->iGetUndoCount();
        vCallFromOtherThread(
            [this](CW_CallbackStruct& callbacks) {
                callbacks.pfnCurveEditorActivate(nullptr, &m_root, &m_layer);
                callbacks.pfnParameterSelected(pTstParameter(0x1000));
                callbacks.pfnParameterRemoved(pTstParameter(0x2000));
                // A null parameter still posts an event, hence the second 11000 below, but it does
                // not replace 0x2000 as the last removed parameter.
                callbacks.pfnParameterRemoved(nullptr);
            },
            false);
        // Nothing reached the page from the worker itself.
        QCOMPARE(m_pEditor->pGetLastSet(), nullptr);
        QCOMPARE(m_pEditor->pGetSelectedParameter(), nullptr);

        QCoreApplication::processEvents();
        QCOMPARE(m_recorder.qlCodes, QList<int>({10500, 10900, 11000, 11000}));
        QCOMPARE(m_pEditor->pGetLastParentSet(), &m_root);
        QCOMPARE(m_pEditor->pGetLastSet(), &m_layer);
        QCOMPARE(m_pEditor->pGetSelectedParameter(), pTstParameter(0x1000));
        QCOMPARE(m_pEditor->pGetLastRemovedParameter(), pTstParameter(0x2000));
        // Activating, selecting and removing must not count as an undo.
        QCOMPARE(m_pEditor->iGetUndoCount(), undosBefore);

        // A notice without a set is not passed on.
        vCallFromOtherThread(
            [this](CW_CallbackStruct& callbacks) { callbacks.pfnCurveEditorActivate(nullptr, &m_other, nullptr); });
        QCoreApplication::processEvents();
        QCOMPARE(m_pEditor->pGetLastParentSet(), &m_root);

        // On the user-interface thread the page is told at once, without an event.
        m_recorder.qlCodes.clear();
        pstctBRD_GetCallbackStruct()->pfnCurveEditorSynchronous(nullptr, &m_other);
        // The parent set may be null: the editor still becomes active as long as the set itself is
        // given.
        pstctBRD_GetCallbackStruct()->pfnCurveEditorActivate(nullptr, nullptr, &m_root);
        QCOMPARE(m_pEditor->pGetLastUndoneSet(), &m_other);
        QVERIFY(m_pEditor->bIsActive());
        QCoreApplication::processEvents();
        QVERIFY(m_recorder.qlCodes.isEmpty());
    }

    // The third column says whether the viewer's held mouse button is released when the message is
    // shown. That holds for critical and information messages, not for warnings.
    void messageFromAWorkerIsShownByTheWindow_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("releasesMouse");
        QTest::newRow("critical") << 0 << 10000 << true;
        QTest::newRow("information") << 1 << 10100 << true;
        QTest::newRow("warning") << 2 << 10200 << false;
    }

    void messageFromAWorkerIsShownByTheWindow()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        QFETCH(bool, releasesMouse);

        frmMainGLWidget* viewer = m_pWindow->pGetGLWidget();
        QVERIFY(viewer);
        // A button marked as held gives the handler something to release; 1 must become 0 or stay
        // 1, depending on the row.
        viewer->vSetHeldMouseButton(1);
        testenv::ModalAnswerer answerer;
        vCallFromOtherThread(
            [kind](CW_CallbackStruct& callbacks) {
                auto message = kind == 0 ? callbacks.pfnCriticalMessage
                                         : kind == 1 ? callbacks.pfnInformationMessage : callbacks.pfnWarningMessage;
                // The title "Engine" does not reach the user: the box is expected to carry the
                // product's display name.
                message(nullptr, "Engine", "The cache is full");
            },
            false);
        // The worker left the viewer alone.
        QCOMPARE(viewer->iGetHeldMouseButton(), 1);
        QVERIFY(answerer.boxes().isEmpty());

        // The box opens only when the window handles the queued event, so the check runs the event
        // loop until it appears.
        QTRY_COMPARE(answerer.boxes().size(), 1);
        QCOMPARE(m_recorder.qlCodes, QList<int>({code}));
        QCOMPARE(answerer.boxes().first().qstrTitle, qstrGetProductDisplayName());
        QCOMPARE(answerer.boxes().first().qstrText, QStringLiteral("The cache is full"));
        QCOMPARE(viewer->iGetHeldMouseButton(), releasesMouse ? 0 : 1);
    }

    void criticalMessageDuringARunStopsIt()
    {
        standin::testing::vReset();
        CW_Instance project = standin::testing::pCreateProject();
        // The clip has 500 images, more than the 400 passed to the run, so the run is not cut
        // short by the end of the clip.
        CW_BaseClipInfo clip;
        clip.uiCount = 500;
        standin::testing::vRegisterClip(project, 1, clip);
        standin::testing::vSetTrackStepsRecordOnly(project, true);
        ProjectManagerInstance::instance()->setInstance(project);

        testenv::ModalAnswerer answerer;
        QVERIFY(bExecuteThreaded(true, false, &bTrackSelectionToNextFrame, 2001, nullptr, nullptr, 400, nullptr,
                                 nullptr, false, true, 1, true));
        // Waits until at least one step has been made, so that the message arrives in the middle
        // of the run and not before it.
        while (standin::testing::uiGetCallCount("bTrackSelectionToNextFrame") == 0)
            std::this_thread::yield();
        vCallFromOtherThread(
            [](CW_CallbackStruct& callbacks) { callbacks.pfnCriticalMessage(nullptr, "", "Disk full"); }, false);
        QTRY_VERIFY(!bIsExecutingThreaded());
        QTRY_COMPARE(answerer.boxes().size(), 1);
        // Fewer than 400 calls shows that the run was broken off and did not simply finish.
        QVERIFY(standin::testing::uiGetCallCount("bTrackSelectionToNextFrame") < 400u);
        // The window goes idle when it handles the run-ended event, which may still be queued.
        QTRY_COMPARE(m_pWindow->iGetWidgetsState(), 2);
    }

    void missingClipIsAnsweredAtOnce()
    {
        // Puts the window into another state first, so that the 2 at the end must come from
        // handling the event.
        m_pWindow->sltUpdateGUI(3);
        int answer = 0;
        // The worker gets its answer of 1 while the event is still queued, so the callback does
        // not wait for the window.
        vCallFromOtherThread([&](CW_CallbackStruct& callbacks) { answer = callbacks.pfnMissingClip(nullptr, 7); },
                             false);
        QCOMPARE(answer, 1);
        // The clip id travels as the payload; handling it must not take it for a semaphore.
        QCoreApplication::processEvents();
        QCOMPARE(m_recorder.qlCodes, QList<int>({10300}));
        QCOMPARE(m_pWindow->iGetWidgetsState(), 2);
    }

    void cleanupTestCase()
    {
        // Deleting the editor has to clear the global pointer set in initTestCase, and deleting
        // the window has to clear its entry in the callback record. Otherwise later calls would
        // use a dangling pointer.
        delete m_pEditor;
        QCOMPARE(g_pCurveEditor, nullptr);
        delete m_pWindow;
        QCOMPARE(pstctBRD_GetCallbackStruct()->pMainWindow, nullptr);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
PLINTRA_TEST_MAIN(TstEngineCallbacks)
#include "tst_enginecallbacks.moc"
