/*
 * Runs engine work on a worker thread and reports to the main window through posted events.
 * bExecuteThreaded puts a worker into the foreground or background slot and starts it; run() then
 * makes one background call or goes through the frame loop, where a multi-frame run blocks after
 * each frame event until the window lets it go. Closing events are held back and posted together
 * once the work is done. Since a worker can block on the window, the functions that wait for a run
 * keep an event loop turning meanwhile. The stop flag and the progress record are shared between
 * threads, each under its own mutex.
 */
#include "CWKGUIThreadedProcess.h"

#include "CWKCustomEvent.h"
#include "MessageBoxes.h"
#include "ProgramState.h"
#include "ProjectManagerInstance.h"
#include "Settings.h"
#include "ShellAccessors.h"
#include "velmor.h"
#include "velmor/insert.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QSemaphore>
#include <QSettings>
#include <QStatusBar>

namespace {

QMutex g_mtxRunner;
// Guards g_bStopRequested. vSetStopRequested takes g_mtxProgress while holding this one, so code
// that holds g_mtxProgress must not ask for this one, or the two threads could block each other.
QMutex g_mtxStop;
QMutex g_mtxProgress;

// A finished worker stays in its slot until the next start or wait deletes it, so a non-null slot
// does not mean that a run is going on; isRunning() has to be asked as well.
CWKGUIThreadedProcess* g_pForegroundWorker = nullptr;
CWKGUIThreadedProcess* g_pBackgroundWorker = nullptr;
bool g_bStopRequested = false;
QString g_qstrProgressText;
int g_iProgressValue = 0;
QPointer<QLabel> g_plblProgress;
QPointer<QProgressBar> g_pProgressBar;
unsigned int g_uiWorkerStackSize = 0;

// Doubles as a marker: vSetProgressText compares the current text with this one to decide whether
// it may be replaced, so both uses must take it from here.
const QString& qstrRunnerStopping()
{
    static const QString s_text = QStringLiteral("Stopping process...");
    return s_text;
}

bool bRunnerPost(QEvent* event)
{
    return bPostToMainWindow(event);
}

// Foreground runs are numbered so that a run-ended event still queued from one run cannot
// end the next. User-interface thread only.
quintptr g_uiForegroundRunNumber = 0;

// Handles events until the thread has ended: a worker may be waiting for the main window
// to handle one of its events, so a plain wait could never return.
void vRunnerWaitHandlingEvents(QThread* worker)
{
    // Events handled in the loop may delete the worker; the guard then turns null and the final
    // wait is skipped.
    QPointer<QThread> guarded(worker);
    QEventLoop loop;
    // Connected before isRunning() is asked, so a thread that ends between the two steps still
    // leaves a queued quit for the loop to find.
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    QObject::connect(worker, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (worker->isRunning())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The finished signal is sent from the ending thread itself, so a short wait is still needed
    // before the object may be deleted.
    if (guarded)
        guarded->wait();
}

} // namespace

CWKGUIThreadedProcess::CWKGUIThreadedProcess(bool bLockEngine, bool bBackupBuffers, CW_StepFunction pFunc,
                                             int iFrameEvent, CW_StepFunction pFirstFunc, QEvent* pFirstEvent,
                                             unsigned int uiFrames, CW_PostFunction pPostFunc, QEvent* pEndEvent,
                                             bool bBackground, bool bShowFailure, unsigned int uiStep,
                                             bool bPostRunEnded)
    : m_bLockEngine(bLockEngine), m_bBackupBuffers(bBackupBuffers), m_pFunc(pFunc), m_pFirstFunc(pFirstFunc),
      m_iFrameEvent(iFrameEvent), m_uiFrames(uiFrames), m_pFirstEvent(pFirstEvent), m_pPostFunc(pPostFunc),
      m_pEndEvent(pEndEvent), m_bBackground(bBackground), m_bShowFailure(bShowFailure), m_uiStep(uiStep),
      m_bPostRunEnded(bPostRunEnded),
      m_bSaveImagesAfterSingleFrames(
          !pGetUserSettings() ||
          pGetUserSettings()->value(QStringLiteral("SaveImagesAfterRenderingSingleFrames"), true).toBool())
{
}

// Frees only what was never handed over: posting or queueing an event sets its member to null, and
// vPostFinalEvents empties the list before it posts.
CWKGUIThreadedProcess::~CWKGUIThreadedProcess()
{
    delete m_pFirstEvent;
    delete m_pEndEvent;
    qDeleteAll(m_vecFinalEvents);
}

// Moves ownership from the member to the list. A null event is ignored, so callers need not check
// for one.
void CWKGUIThreadedProcess::vQueueFinalEvent(QEvent*& pEvent)
{
    if (pEvent)
        m_vecFinalEvents.push_back(pEvent);
    pEvent = nullptr;
}

void CWKGUIThreadedProcess::vPostOwnedEvent(QEvent*& pEvent)
{
    if (!pEvent)
        return;
    // The member is cleared before posting, since the event may be handled and deleted by the
    // other thread at once.
    QEvent* event = pEvent;
    pEvent = nullptr;
    bRunnerPost(event);
}

void CWKGUIThreadedProcess::vPostFrameEventAndWait(int iCode)
{
    // The single permit is taken straight away, so the second acquire blocks until the event
    // releases one. The semaphore can live on this stack because the event forgets its pointer
    // before it releases, and so cannot touch it a second time.
    QSemaphore semaphore(1);
    semaphore.acquire();
    // Dropped or handled, the event lets this thread go.
    bRunnerPost(CWKCustomEvent::pWithWaiter(iCode, &semaphore));
    semaphore.acquire();
}

// Called at the end of a normal run and again from the failure path, which empties the list first,
// so the window gets a single run-ended event either way.
void CWKGUIThreadedProcess::vQueueRunEnded()
{
    if (!m_bBackground && m_bPostRunEnded) {
        QEvent* event = new CWKCustomEvent(2006, m_uiRunNumber);
        vQueueFinalEvent(event);
    }
}

void CWKGUIThreadedProcess::vPostFinalEvents()
{
    // Whoever reacts to these (a save after its completion event, a run chained from the
    // end event) must find this worker done with its work.
    std::vector<QEvent*> events;
    events.swap(m_vecFinalEvents);
    // Set before the first post: a handler may start the next run while this thread is still in
    // the loop below, and bExecuteThreaded would refuse it if the flag were not up yet.
    m_bEverythingPosted = true;
    for (QEvent* event : events)
        bRunnerPost(event);
}

void CWKGUIThreadedProcess::run()
{
    // An exception that left run() would end the whole program, so it is turned into an event for
    // the window.
    try {
        if (m_bBackground)
            vRunBackground();
        else
            vRunForeground();
    } catch (...) {
        // Completion events already queued would report a success that did not happen; they are
        // dropped and the failure event takes their place.
        qDeleteAll(m_vecFinalEvents);
        m_vecFinalEvents.clear();
        m_vecFinalEvents.push_back(CWKCustomEvent::pWithOwned(
            kiWorkerFailedEvent, std::make_unique<QString>(qstrCurrentExceptionMessage())));
        vQueueRunEnded();
    }
    vPostFinalEvents();
}

void CWKGUIThreadedProcess::vRunBackground()
{
    CW_AutoLock(&g_mtxEngine, "CWKGUIThreadedProcess::run");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (bIsValidInstance(project) && m_pFirstFunc)
        m_pFirstFunc(project);
    // Queued even when there was no valid project or no function to call, so whoever waits for the
    // completion event still gets it.
    vQueueFinalEvent(m_pFirstEvent);
}

void CWKGUIThreadedProcess::vRunForeground()
{
    CW_AutoLock(&g_mtxEngine, "CWKGUIThreadedProcess::run");
    CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bool ready = bIsValidInstance(project);

    // A single frame skips this preparation when the user setting turns image saving off; longer
    // runs always do it.
    if (ready && (m_uiFrames > 1 || m_bSaveImagesAfterSingleFrames)) {
        CW_AutoLock(&g_mtxEngine, "CWKGUIThreadedProcess::run");
        const bool backedUp = !m_bBackupBuffers || bBackupBuffers(project, true, true);
        const bool freed = bFreeTemporaryMemoryBuffers(project);
        // Both calls above are made before the results are joined, so memory is freed even when
        // the backup failed. If either fails, no frame is run and the end event is deleted with
        // the worker instead of posted.
        ready = backedUp && freed;
    }

    if (ready) {
        unsigned int i = 0;
        while (i < m_uiFrames && !bIsStopRequested()) {
            // The first function stands for frame 0 of a longer run. The same pass then goes on
            // with frame 1, which exists because the count is at least 2 here. A single-frame run
            // never calls it.
            if (i == 0 && m_uiFrames != 1 && m_pFirstFunc) {
                if (m_bLockEngine)
                    CW_AutoLock(&g_mtxEngine, "m_pFirstFunc");
                if (!m_pFirstFunc(project))
                    break;
                vPostOwnedEvent(m_pFirstEvent);
                bRunnerPost(new CWKCustomEvent(2005));
                i = 1;
            }
            if (bIsStopRequested())
                break;

            // The last frame is handled even when it is not a multiple of the step.
            const bool last = i == m_uiFrames - 1;
            // With 7 frames and a step of 3, the indices 2, 5 and 6 are handled and the others
            // only counted.
            if (m_uiStep > 1 && (i + 1) % m_uiStep != 0 && !last) {
                ++i;
                continue;
            }

            if (m_pFunc) {
                if (m_bLockEngine)
                    CW_AutoLock(&g_mtxEngine, "m_pFunc");
                if (!m_pFunc(project))
                    break;
            }

            int code = m_iFrameEvent;
            // A stop that came in during the step function leaves the current frame where it is
            // and sends no frame event; the loop condition then ends the run.
            if (bIsStopRequested()) {
                ++i;
                continue;
            }
            if (code == 2001 || code == 2002) {
                CW_AutoLock(&g_mtxEngine, code == 2001 ? "NextFrame" : "PrevFrame");
                const long long frame = uiGetFrameNumber(project);
                // The moves add up to the frame count. For 7 frames and a step of 3 they are 3, 3
                // and (7 - 1) % 3 + 1 = 1; for 6 frames the last move is 5 % 3 + 1 = 3.
                long long move = m_uiStep;
                if (m_uiStep <= 1)
                    move = 1;
                else if (last)
                    move = (m_uiFrames - 1) % m_uiStep + 1;
                const long long target = code == 2001 ? frame + move : frame - move;
                // Before the first frame there is nothing to make current; the frame event
                // then goes out unchanged.
                if (target >= 0 && bMakeFrameCurrent(project, static_cast<unsigned int>(target)))
                    code = 2010;
            }

            // A single frame posts only its first event and does not wait for the window; the
            // frame code worked out above is not sent.
            if (m_uiFrames == 1) {
                vPostOwnedEvent(m_pFirstEvent);
                if (m_bBackupBuffers && m_bSaveImagesAfterSingleFrames) {
                    CW_AutoLock(&g_mtxEngine, "bBackupBuffers");
                    if (!bBackupBuffers(project, true, true))
                        break;
                }
            } else {
                if (m_bBackupBuffers) {
                    CW_AutoLock(&g_mtxEngine, "bBackupBuffers");
                    if (!bBackupBuffers(project, true, true))
                        break;
                }
                vPostFrameEventAndWait(code);
            }
            ++i;
        }

        // Reached after a stop or a failed step too, so clean-up in the post function and the end
        // event do not depend on the run having completed.
        if (m_pPostFunc) {
            if (m_bLockEngine)
                CW_AutoLock(&g_mtxEngine, "m_pPostFunc");
            m_pPostFunc(project);
        }
        vQueueFinalEvent(m_pEndEvent);
    }
    vQueueRunEnded();
}

bool bExecuteThreaded(bool bLockEngine, bool bBackupBuffers, CW_StepFunction pFunc, int iFrameEvent,
                      CW_StepFunction pFirstFunc, QEvent* pFirstEvent, unsigned int uiFrames, CW_PostFunction pPostFunc,
                      QEvent* pEndEvent, bool bBackground, bool bShowFailure, unsigned int uiStep, bool bPostRunEnded)
{
    CW_AutoLock(&g_mtxRunner, "bExecuteThreaded");
    CWKGUIThreadedProcess*& slot = bBackground ? g_pBackgroundWorker : g_pForegroundWorker;
    if (slot && slot->isRunning()) {
        // A worker that has posted its last event is only returning; anything else is
        // still working (or waiting for the main window) and must not be deleted.
        if (!slot->bHasPostedEverything()) {
            // The caller gave both events away, so a refusal has to delete them here.
            delete pFirstEvent;
            delete pEndEvent;
            return false;
        }
        // A plain wait will do, since this worker has no frame event left to wait for.
        slot->wait();
    }
    delete slot;
    slot = new CWKGUIThreadedProcess(bLockEngine, bBackupBuffers, pFunc, iFrameEvent, pFirstFunc, pFirstEvent,
                                     uiFrames, pPostFunc, pEndEvent, bBackground, bShowFailure, uiStep,
                                     bPostRunEnded);
    if (g_uiWorkerStackSize != 0)
        slot->setStackSize(g_uiWorkerStackSize);

    if (!bBackground) {
        // Run-ended events still queued from earlier runs now carry an older number and fail
        // bIsCurrentForegroundRun: one from run 4 is ignored once run 5 has started.
        slot->m_uiRunNumber = ++g_uiForegroundRunNumber;
        // A request left over from the previous run would otherwise end this one before its first
        // frame.
        vSetStopRequested(false);
        vUpdateMainWindowWidgets(3);
    }
    slot->start(QThread::InheritPriority);
    // A short run may be over already, so a finished thread counts as started.
    if (slot->isRunning() || slot->isFinished())
        return true;

    // A worker that never started would count as running for good.
    delete slot;
    slot = nullptr;
    // No run-ended event will come from a thread that never ran, so the change made before the
    // start is taken back here.
    if (!bBackground)
        vUpdateMainWindowWidgets(2);
    if (bShowFailure) {
        vCloseSplashScreen(nullptr);
        QMessageBox::information(pGetMainWindowWidget(), QStringLiteral("Error"),
            QStringLiteral("Threaded execution failed. Please either restart this application "
                           "or\nterminate other applications to free up threading resources."),
            QMessageBox::Ok);
    }
    return false;
}

bool bIsExecutingThreaded()
{
    CW_AutoLock(&g_mtxRunner, "bIsExecutingThreaded");
    return g_pForegroundWorker && g_pForegroundWorker->isRunning();
}

void vWaitForExecutingThreadedToFinish(bool bQuiet)
{
    CW_AutoLock(&g_mtxRunner, "vWaitForExecutingThreadedToFinish1");
    // A run chained from the end event of the one waited for is waited for as well.
    while (CWKGUIThreadedProcess* worker = g_pForegroundWorker) {
        if (worker->isRunning()) {
            QStatusBar* statusBar = !bQuiet ? pGetMainWindowStatusBar() : nullptr;
            if (statusBar)
                statusBar->showMessage(QStringLiteral("Waiting for previous process to finish..."));
            QPointer<CWKGUIThreadedProcess> guarded(worker);
            vRunnerWaitHandlingEvents(worker);
            if (statusBar)
                statusBar->clearMessage();
            // An event handled meanwhile may have waited for the same worker and deleted it.
            if (!guarded || g_pForegroundWorker != worker)
                continue;
        }
        CW_AutoLock(&g_mtxRunner, "vWaitForExecutingThreadedToFinish2");
        // The slot is emptied before the delete and before events are sent, so a handler that
        // starts the next run finds it free; the loop then picks up that new worker.
        g_pForegroundWorker = nullptr;
        delete worker;
        // What the worker posted last (its end event) may chain the next run.
        if (QWidget* mainWindow = pGetMainWindowWidget())
            QCoreApplication::sendPostedEvents(mainWindow);
    }
}

bool bIsCurrentForegroundRun(quintptr uiRunNumber)
{
    return uiRunNumber == g_uiForegroundRunNumber;
}

// Does nothing when no foreground worker runs. With bStop false, it clears any pending request and
// waits for the run to reach its own end.
void vStopExecutingThreaded(bool bStop)
{
    CW_AutoLock(&g_mtxRunner, "bIsExecutingThreaded");
    if (!g_pForegroundWorker || !g_pForegroundWorker->isRunning())
        return;
    vSetStopRequested(bStop);
    vWaitForExecutingThreadedToFinish(false);
    QCoreApplication::processEvents();
}

void vEndAllWorkers()
{
    if (g_pForegroundWorker && g_pForegroundWorker->isRunning())
        vSetStopRequested(true);
    vWaitForExecutingThreadedToFinish(true);
    // The background run has no frame loop that checks the stop flag, so it is simply waited for.
    if (g_pBackgroundWorker) {
        QPointer<CWKGUIThreadedProcess> guarded(g_pBackgroundWorker);
        vRunnerWaitHandlingEvents(g_pBackgroundWorker);
        if (guarded) {
            delete g_pBackgroundWorker;
            g_pBackgroundWorker = nullptr;
        }
    }
}

bool bIsStopRequested()
{
    QMutexLocker lock(&g_mtxStop);
    return g_bStopRequested;
}

void vSetStopRequested(bool bStop)
{
    {
        QMutexLocker lock(&g_mtxStop);
        if (bStop) {
            vSetProgressText(qstrRunnerStopping());
            vRefreshProgressDisplay();
        }
        g_bStopRequested = bStop;
    }
    // Called after the inner block has released g_mtxStop, so that code reached from here can ask
    // bIsStopRequested without blocking on itself.
    vRedrawViewer();
}

void vSetProgressText(const QString& text)
{
    QMutexLocker lock(&g_mtxProgress);
    // A worker finishing its frame may still report progress; that text is dropped so the stopping
    // message stays up until an empty text clears it.
    if (g_qstrProgressText == qstrRunnerStopping() && !text.isEmpty())
        return;
    g_qstrProgressText = text;
}

void vSetProgressValue(int value)
{
    QMutexLocker lock(&g_mtxProgress);
    g_iProgressValue = value;
}

QString qstrGetProgressText()
{
    QMutexLocker lock(&g_mtxProgress);
    return g_qstrProgressText;
}

int iGetProgressValue()
{
    QMutexLocker lock(&g_mtxProgress);
    return g_iProgressValue;
}

void vRegisterProgressDisplay(QLabel* label, QProgressBar* bar)
{
    g_plblProgress = label;
    g_pProgressBar = bar;
}

void vRefreshProgressDisplay()
{
    QMutexLocker lock(&g_mtxProgress);
    // The guarded pointers turn null when the widgets are destroyed, so a late refresh does
    // nothing.
    if (g_plblProgress) {
        g_plblProgress->setText(g_qstrProgressText);
        if (g_qstrProgressText.isEmpty()) {
            g_plblProgress->hide();
        } else {
            g_plblProgress->show();
            g_plblProgress->update();
        }
    }
    if (g_pProgressBar)
        g_pProgressBar->setValue(g_iProgressValue);
}

void vSetWorkerStackSize(unsigned int uiBytes)
{
    g_uiWorkerStackSize = uiBytes;
}

bool bWaitWhileExecutingThreaded(bool bQuiet)
{
    CW_AutoLock(&g_mtxRunner, "bWaitWhileExecutingThreaded");
    CWKGUIThreadedProcess* worker = g_pBackgroundWorker;
    if (!worker)
        return false;
    // Noted before the wait, because the worker may be gone afterwards. A worker that had already
    // finished is deleted below and gives false.
    const bool running = worker->isRunning();
    if (running) {
        QStatusBar* statusBar = !bQuiet ? pGetMainWindowBottomStatusBar() : nullptr;
        if (statusBar)
            statusBar->showMessage(QStringLiteral("Waiting for previous process to finish..."));
        QPointer<CWKGUIThreadedProcess> guarded(worker);
        vRunnerWaitHandlingEvents(worker);
        if (statusBar)
            statusBar->clearMessage();
        if (!guarded || g_pBackgroundWorker != worker)
            return running;
    }
    g_pBackgroundWorker = nullptr;
    delete worker;
    return running;
}

void vCloseRenderRun(CW_Instance project)
{
    bCleanupTemporaryTolvaneBuffers(project);
}
