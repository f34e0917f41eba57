// frmMain: the frame slider and every way of moving through the clip, the time display,
// the in and out points, the play-bar zoom and playback.
#include "frmMain.h"

#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ResourceLoading.h"
#include "app/ShellAccessors.h"
#include "brandor.h"
#include "curves/frmCurveEditor.h"
#include "tolvane.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "widgets/CWKFrameTextRule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace {

// What happens at the end of the range. It belongs to the program and not to a window, so it
// outlives any one frmMain. btnPlayMode_clicked changes it and vPlaybackStep reads it when an end
// is reached.
frmMain::CWKGUI_PLAYMODE g_ePlayMode = frmMain::PingPong;

// A null clip counts as not interlaced, so callers can pass on what pcstctGetBaseClipInfo returns
// without a test of their own.
bool bTrInterlaced(const CW_BaseClipInfo* clip)
{
    return clip && (clip->iFieldMode == CW_UPPER_FIELD_FIRST || clip->iFieldMode == CW_LOWER_FIELD_FIRST);
}

// For the length of a frame change the window composes nothing: the slider, the time
// display and the new frame reach the screen together.
class TrCompositionHold {
public:
    explicit TrCompositionHold(frmMainGLWidget* viewer)
        : m_pViewer(viewer)
    {
        if (m_pViewer)
            m_pViewer->vHoldComposition(true);
    }
    ~TrCompositionHold()
    {
        if (m_pViewer)
            m_pViewer->vHoldComposition(false);
    }
    // A copy would release the hold a second time when it is destroyed, while the first object
    // still needs it.
    TrCompositionHold(const TrCompositionHold&) = delete;
    TrCompositionHold& operator=(const TrCompositionHold&) = delete;

private:
    // A QPointer turns null if the viewer is deleted during the frame change, which handles events
    // along the way, so the destructor does not call into a dead widget.
    QPointer<frmMainGLWidget> m_pViewer;
};

} // namespace

// Buttons and menu actions lead to the same slots. Call it once per window, or each click would
// act twice. The slider has two valueChanged signals, one for the frame and one for the ends of
// its ranges, and qOverload picks the matching slot for each.
void frmMain::vConnectTransport()
{
    connect(sldrFrameNumber, qOverload<int>(&QSlider::valueChanged), this,
        qOverload<int>(&frmMain::sldrFrameNumber_valueChanged));
    connect(sldrFrameNumber, qOverload<int, bool, int>(&CWKSlider::valueChanged), this,
        qOverload<int, bool, int>(&frmMain::sldrFrameNumber_valueChanged));
    connect(sldrFrameNumber, &QSlider::rangeChanged, this, &frmMain::onPlaybarRangeChanged);
    connect(btnNextFrame, &QPushButton::clicked, this, &frmMain::btnNextFrame_clicked);
    connect(btnPreviousFrame, &QPushButton::clicked, this, &frmMain::btnPreviousFrame_clicked);
    connect(btnClipStart, &QPushButton::clicked, this, &frmMain::btnClipStart_clicked);
    connect(btnClipEnd, &QPushButton::clicked, this, &frmMain::btnClipEnd_clicked);
    connect(btnPlayForwards, &QPushButton::clicked, this, &frmMain::btnPlayForwards_clicked);
    connect(btnPlayBackwards, &QPushButton::clicked, this, &frmMain::btnPlayBackwards_clicked);
    // On pressed and not on clicked, so playback stops as the mouse goes down and does not run on
    // until the release.
    connect(btnStopPlayback, &QPushButton::pressed, this, &frmMain::btnStopPlayback_pressed);
    connect(btnPlayMode, &QPushButton::clicked, this, &frmMain::btnPlayMode_clicked);
    connect(btnSetInPoint, &QPushButton::clicked, this, &frmMain::btnSetInPoint_clicked);
    connect(btnSetOutPoint, &QPushButton::clicked, this, &frmMain::btnSetOutPoint_clicked);
    connect(btnResetInPoint, &QPushButton::clicked, this, &frmMain::btnResetInPoint_clicked);
    connect(btnResetOutPoint, &QPushButton::clicked, this, &frmMain::btnResetOutPoint_clicked);
    connect(btnZoomToInOutPoints, &QPushButton::clicked, this, &frmMain::btnZoomToInOutPoints_clicked);
    connect(btnZoomToFullFrameRange, &QPushButton::clicked, this, &frmMain::zoomToFullFrameRange);
    connect(actNextFrame, &QAction::triggered, this, &frmMain::btnNextFrame_clicked);
    connect(actPreviousFrame, &QAction::triggered, this, &frmMain::btnPreviousFrame_clicked);
    connect(actFirstFrame, &QAction::triggered, this, &frmMain::btnClipStart_clicked);
    connect(actLastFrame, &QAction::triggered, this, &frmMain::btnClipEnd_clicked);
    connect(actPlayForwards, &QAction::triggered, this, &frmMain::btnPlayForwards_clicked);
    connect(actPlayBackwards, &QAction::triggered, this, &frmMain::btnPlayBackwards_clicked);
    connect(actPlayStop, &QAction::triggered, this, &frmMain::btnStopPlayback_pressed);
    connect(actSetInPoint, &QAction::triggered, this, &frmMain::btnSetInPoint_clicked);
    connect(actSetOutPoint, &QAction::triggered, this, &frmMain::btnSetOutPoint_clicked);
    connect(actResetInPoint, &QAction::triggered, this, &frmMain::btnResetInPoint_clicked);
    connect(actResetOutPoint, &QAction::triggered, this, &frmMain::btnResetOutPoint_clicked);
    connect(actZoomToInOutPoints, &QAction::triggered, this, &frmMain::btnZoomToInOutPoints_clicked);
    connect(actZoomToFullFrameRange, &QAction::triggered, this, &frmMain::zoomToFullFrameRange);
    connect(tcedtCurrentFrame, &CWKLineEditTimeCode::valueChanged, this, &frmMain::iedtCurrentFrame_valueChanged);
    connect(tcedtInPointFrameFrame, &CWKLineEditTimeCode::valueChanged, this,
        &frmMain::iedtInPointFrameFrame_valueChanged);
    connect(tcedtOutPointFrameFrame, &CWKLineEditTimeCode::valueChanged, this,
        &frmMain::iedtOutPointFrameFrame_valueChanged);
    connect(ProjectManagerInstance::instance(), &ProjectManagerInstance::projectManagerChanged, this,
        &frmMain::onProjectManagerChanged);
}

frmMain::CWKGUI_PLAYMODE frmMain::eGetPlayMode() const
{
    return g_ePlayMode;
}

// Steps, playback, keyframe jumps and typed frames set the slider and arrive here. The work has
// three parts: the engine's frame change, the repair of slider and playback if that fails, and the
// redraw, which runs either way.
void frmMain::sldrFrameNumber_valueChanged(int frame)
{
    CW_AutoLock(&g_mtxEngine, "sldrFrameNumber_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    const TrCompositionHold hold(m_pGLWidget);
    // The event handling below can deliver the playback timer in the middle of a change.
    // vPlaybackStep sees this flag and tries again shortly instead of starting a second change
    // inside the first.
    m_bInFrameChange = true;
    const bool changed = bCallReported(this, [&] {
        // A frame the engine already shows is skipped, so setting the slider to the engine's own
        // number costs a redraw and no frame change. The frame is tested for being negative before
        // it is converted to unsigned.
        if (bIsValidInstance(project) && m_iWidgetsState != 3 && frame >= 0
            && unsigned(frame) != uiGetFrameNumber(project)) {
            QCoreApplication::processEvents();
            float imageX = 0.0f;
            float imageY = 0.0f;
            vGetViewerAnchor(project, imageX, imageY);
            // A drag of a point or a new shape must not carry over into another frame.
            const CW_TOOL tool = eGetCurrentToolType(project);
            const bool drawing = tool == CW_TOOL_ADD_XSPLINE_LAYER || tool == CW_TOOL_ADD_BEZIER_LAYER;
            if (bToolIsDragging(project) && (tool == CW_TOOL_POINTER || drawing))
                vButtonUp(project, drawing ? 0xA0 : 0, imageX, imageY);
            // Read again here, since the events handled above may have changed the frame.
            const unsigned int current = uiGetFrameNumber(project);
            ViewOptionsManager* view = pGetViewOptionsManager();
            // The view is shifted before the new frame is made current, while both the old and the
            // new number are at hand. If the view cannot follow the selection, the lock is
            // dropped. The adjustment for interlaced clips is made only without a lock.
            if (view->lockView) {
                if (!bShiftViewToLockOntoSelection(project, current, unsigned(frame), imageX, imageY))
                    view->lockView = false;
            } else if (bTrInterlaced(pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project)))) {
                bAdjustViewForNewField(project, current, unsigned(frame));
            }
            // The keyboard focus stays where the user put it: a text field keeps its typing,
            // and the keys go on where they went before the step.
            if (!bMakeFrameCurrent(project, unsigned(frame))) {
                // The slider goes back to the frame the engine shows, and playback ends whole.
                const QSignalBlocker block(sldrFrameNumber);
                sldrFrameNumber->setValue(int(uiGetFrameNumber(project)));
                if (m_pPlaybackTimer)
                    vEndPlayback();
            }
        }
    });
    // Cleared outside the callable, so a change that threw does not leave playback waiting on the
    // flag for good.
    m_bInFrameChange = false;
    if (!changed) {
        // A frame the engine threw on ends playback the same way as one it refused.
        bCallReported(this, [&] {
            if (bIsValidInstance(project)) {
                const QSignalBlocker block(sldrFrameNumber);
                sldrFrameNumber->setValue(int(uiGetFrameNumber(project)));
            }
        });
        if (m_pPlaybackTimer)
            vEndPlayback();
    }
    bCallReported(this, [&] {
        CWKControlForm* page = pGetCurrentControlForm();
        // Rendering on a change is left out during playback. The enabled state of btnRenderThis
        // serves as the test for whether the page can render now.
        if (!m_pPlaybackTimer && pGetViewOptionsManager()->renderOnParameterChange && page && btnRenderThis
            && btnRenderThis->isEnabled())
            page->sltReRenderCurrentFrame();
        if (m_pGLWidget) {
            if (bIsExecutingThreaded())
                m_pGLWidget->glDraw();
            else
                m_pGLWidget->updateGL();
        }
        // Shows the engine's frame and not the requested one, so the display is right after a
        // refused change too.
        vUpdateCurrentTime(project);
    });
}

// Runs when an end of one of the slider's ranges moves. Ranges other than the primary one, which
// holds the in and out points, are passed over. The new point goes into its text field and then,
// through vStoreInOutPoint, into the engine.
void frmMain::sldrFrameNumber_valueChanged(int kind, bool inPoint, int frame)
{
    if (kind != CWKSlider::kiPrimaryRangeId)
        return;
    CW_AutoLock(&g_mtxEngine, "sldrFrameNumber_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (!bIsValidInstance(project))
            return;
        (inPoint ? tcedtInPointFrameFrame : tcedtOutPointFrameFrame)->setText(qstrFrameText(project, frame));
        vStoreInOutPoint(project, inPoint, frame);
    });
}

void frmMain::sltSetFrame(int frame)
{
    sldrFrameNumber->setValue(frame);
}

// Stops at the in or out point and at the ends of the play bar. The tests are for equality, so a
// frame outside the points can still move: with the out point at 50 and the maximum at 100,
// stepping on from 50 does nothing, while 60 goes on to 61.
void frmMain::vStepFrame(bool next)
{
    const int value = sldrFrameNumber->value();
    if (next) {
        if (value == sldrFrameNumber->primaryEnd() || value == sldrFrameNumber->maximum())
            return;
        sldrFrameNumber->setValue(value + 1);
    } else {
        if (value == sldrFrameNumber->primaryStart() || value == sldrFrameNumber->minimum())
            return;
        sldrFrameNumber->setValue(value - 1);
    }
    sltUpdateGUI();
}

void frmMain::sltNextFrame()
{
    vStepFrame(true);
}

void frmMain::sltPreviousFrame()
{
    vStepFrame(false);
}

void frmMain::btnNextFrame_clicked()
{
    bCallReported(this, [this] { vStepFrame(true); });
}

void frmMain::btnPreviousFrame_clicked()
{
    bCallReported(this, [this] { vStepFrame(false); });
}

// Goes to the in point and not to frame 0; btnClipEnd_clicked goes to the out point in the same
// way.
void frmMain::btnClipStart_clicked()
{
    bCallReported(this, [this] {
        sldrFrameNumber->setValue(sldrFrameNumber->primaryStart());
        sltUpdateGUI();
    });
}

void frmMain::btnClipEnd_clicked()
{
    bCallReported(this, [this] {
        sldrFrameNumber->setValue(sldrFrameNumber->primaryEnd());
        sltUpdateGUI();
    });
}

// Starts playback, or starts it over in the given direction. vPlaybackStep calls it again at an
// end of the range, so everything that belongs to one run (timer, run number, schedule, latency)
// is set up anew here.
void frmMain::playClip(bool forwards)
{
    CW_AutoLock(&g_mtxEngine, "void __thiscall frmMain::playClip<const char*>(const char *)");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (!bIsValidInstance(project))
        return;
    CW_CLIP_ID clip = pGetViewOptionsManager()->clipToDisplay;
    if (clip == 0 || !bIsClipRegistered(project, clip))
        clip = 1;
    if (m_pPlaybackTimer) {
        m_pPlaybackTimer->stop();
        delete m_pPlaybackTimer;
        m_pPlaybackTimer = nullptr;
    }
    m_pPlaybackTimer = new QTimer(this);
    // The clip's rate is the point of playback; a coarse timer drifts by whole frames. Each
    // step arms the next one for its place in the schedule (see vArmNextPlaybackStep).
    m_pPlaybackTimer->setTimerType(Qt::PreciseTimer);
    m_pPlaybackTimer->setSingleShot(true);
    // Tells vPlaybackStep that a new run began during its step, so that it does not arm the new
    // timer over again.
    ++m_uiPlaybackRun;
    pGetImageIORouter()->vSetParentWindow(this, m_pPlaybackTimer);
    connect(m_pPlaybackTimer, &QTimer::timeout, this, forwards ? &frmMain::sltPlayNextFrame : &frmMain::sltPlayPreviousFrame);
    // The timer is the context of the connection below, so the connection goes when the timer does
    // and repeated runs do not pile up measurements.
    if (m_pGLWidget) {
        // The time from a step to the screen, for the schedule to aim at the screen.
        connect(m_pGLWidget, &frmMainGLWidget::frameSwapped, m_pPlaybackTimer, [this]() {
            // A negative time means that no step is waiting for the screen. Swaps with another
            // cause, such as a repaint under the mouse, are therefore not measured.
            if (m_iPlaybackStepNs < 0)
                return;
            const double latency = double(iPlaybackClockNs() - m_iPlaybackStepNs) / 1.0e6;
            m_iPlaybackStepNs = -1;
            // The first measurement is taken as it is; later ones are smoothed, so one slow frame
            // moves the schedule just a little: 10 ms so far and a new 20 ms give 12 ms.
            if (latency >= 0.0)
                m_dPlaybackLatencyMs = m_dPlaybackLatencyMs > 0.0 ? 0.8 * m_dPlaybackLatencyMs + 0.2 * latency : latency;
        });
        m_pGLWidget->vSetPlaying(true);
        m_pGLWidget->setMouseTracking(true);
    }
    vSetClipIDToPrioritizeInCache(project, clip);
    bSetCacheStrategyRecycle(project, false);
    const CW_BaseClipInfo* info = pcstctGetBaseClipInfo(project, clip);
    // A clip without a usable rate plays at 25. An interlaced clip steps by fields, twice per
    // frame: 25 becomes 50 steps a second, an interval of 20 ms.
    float rate = info && info->fFrameRate > 0.0f ? info->fFrameRate : 25.0f;
    if (bTrInterlaced(info))
        rate *= 2.0f;
    m_dPlaybackIntervalMs = 1000.0 / double(rate);
    // The schedule counts steps from this start time. Both have to be reset together, since
    // vArmNextPlaybackStep works out each due time from the pair.
    m_iPlaybackSteps = 0;
    m_iPlaybackStartNs = iPlaybackClockNs();
    m_iPlaybackStepNs = -1;
    // Each run measures its own way to the screen: the clip and the view may differ.
    m_dPlaybackLatencyMs = 0.0;
    m_pPlaybackTimer->start(int(1000.0f / rate));
    // Set before the two refreshes so that they already find the playing state; vEndPlayback
    // changes it to 2.
    m_iWidgetsState = 4;
    sltTimeoutUpdateGUI();
    vUpdateTransportControls(project);
}

void frmMain::sltPlayForwards()
{
    playClip(true);
}

void frmMain::sltPlayBackwards()
{
    playClip(false);
}

void frmMain::btnPlayForwards_clicked()
{
    bCallReported(this, [this] { playClip(true); });
}

void frmMain::btnPlayBackwards_clicked()
{
    bCallReported(this, [this] { playClip(false); });
}

// Can run inside the timer's own timeout, by way of vPlaybackStep, so the timer is stopped and
// left to the event loop to delete. The pointer is cleared at once, because null is what the other
// methods take as not playing. Without a timer it still resets the viewer and the widget state.
void frmMain::vEndPlayback()
{
    if (m_pPlaybackTimer) {
        m_pPlaybackTimer->stop();
        m_pPlaybackTimer->deleteLater();
        m_pPlaybackTimer = nullptr;
        pGetImageIORouter()->vSetParentWindow(this, nullptr);
    }
    if (m_pGLWidget) {
        m_pGLWidget->vSetPlaying(false);
        m_pGLWidget->setMouseTracking(true);
    }
    m_iWidgetsState = 2;
    sltTimeoutUpdateGUI();
}

// A clock function set in m_fnPlaybackClockNs takes precedence over the built-in timer. That timer
// starts at the first call, so a reading means something only as a difference from another one.
qint64 frmMain::iPlaybackClockNs() const
{
    if (m_fnPlaybackClockNs)
        return m_fnPlaybackClockNs();
    static QElapsedTimer s_clock;
    if (!s_clock.isValid())
        s_clock.start();
    return s_clock.nsecsElapsed();
}

// Due times are counted from the start of the run and not from the last step, so rounding and
// small delays do not add up. A null timer means the step ended playback, and nothing is armed.
void frmMain::vArmNextPlaybackStep(bool stepTaken)
{
    if (!m_pPlaybackTimer)
        return;
    if (!stepTaken) {
        // The viewer or a frame change is still busy: try again shortly, off the schedule.
        m_pPlaybackTimer->start(1);
        return;
    }
    ++m_iPlaybackSteps;
    const qint64 now = iPlaybackClockNs();
    const double elapsed = double(now - m_iPlaybackStartNs) / 1.0e6;
    // Each frame is due on the screen: its step comes as much earlier as a frame takes to
    // get there, but never more than half an interval.
    const double lead = std::min(m_dPlaybackLatencyMs, m_dPlaybackIntervalMs / 2);
    // With an interval of 40 ms and a latency of 10 ms, the step after the first is due at 2 * 40
    // - 10 = 70 ms. A latency of 30 ms would be capped at a lead of 20 ms.
    double due = double(m_iPlaybackSteps + 1) * m_dPlaybackIntervalMs - lead;
    // A step that overran by less than an interval is made up on the next one; after a longer
    // stall the schedule starts again from now rather than racing through frames.
    if (elapsed - due > m_dPlaybackIntervalMs) {
        // In the same example, an elapsed time of 130 ms is 60 ms late, more than one interval.
        // Start time and step count begin again, and the next step comes in 40 ms.
        m_iPlaybackStartNs = now;
        m_iPlaybackSteps = 0;
        due = m_dPlaybackIntervalMs;
        m_pPlaybackTimer->start(int(due + 0.5));
        return;
    }
    // On time, at 45 ms elapsed, the wait is 70 - 45 = 25 ms. At 100 ms the step is 30 ms late,
    // and the lower limit of 0 makes it run as soon as the event loop is free.
    m_pPlaybackTimer->start(std::max(0, int(due - elapsed + 0.5)));
}

// One tick of the timer, which is single-shot: each way out must either arm the next step or have
// ended or restarted playback, or the clip would stand still.
void frmMain::vPlaybackStep(bool forwards)
{
    if (m_bInFrameChange || (m_pGLWidget && m_pGLWidget->bIsPainting())) {
        vArmNextPlaybackStep(false);
        return;
    }
    // Kept from before the step, because playClip raises the number when it starts a new run.
    const unsigned int run = m_uiPlaybackRun;
    bCallReported(this, [this, forwards] {
        const int value = sldrFrameNumber->value();
        const bool atEnd = forwards ? (value == sldrFrameNumber->primaryEnd() || value == sldrFrameNumber->maximum())
                                    : (value == sldrFrameNumber->primaryStart() || value == sldrFrameNumber->minimum());
        if (!atEnd) {
            // Taken before the slider is set, since the frame change and its drawing happen inside
            // setValue. The next frameSwapped measures from here.
            m_iPlaybackStepNs = iPlaybackClockNs();
            sldrFrameNumber->setValue(forwards ? value + 1 : value - 1);
            return;
        }
        // At an end, this tick takes no ordinary step. PingPong starts a run the other way, whose
        // first step moves off the end one interval later. Loop jumps to the far end first and
        // then starts the run, so the jump does not count against the new schedule. UniDirection
        // leaves no timer, and the arming below does nothing.
        switch (g_ePlayMode) {
        case UniDirection: {
            CW_AutoLock(&g_mtxEngine, forwards ? "sltPlayNextFrame" : "sltPlayPreviousFrame");
            vEndPlayback();
            break;
        }
        case PingPong:
            playClip(!forwards);
            break;
        case Loop:
            sldrFrameNumber->setValue(forwards ? sldrFrameNumber->primaryStart() : sldrFrameNumber->primaryEnd());
            playClip(forwards);
            break;
        }
    });
    // Ended, restarted the other way or from the other end: that run keeps its own schedule.
    if (run == m_uiPlaybackRun)
        vArmNextPlaybackStep(true);
}

void frmMain::sltPlayNextFrame()
{
    vPlaybackStep(true);
}

void frmMain::sltPlayPreviousFrame()
{
    vPlaybackStep(false);
}

// Also fine without playback, when it just resets the viewer and the widget state. In widget state
// 3 it does nothing. For an interlaced clip the frame playback stopped on is sent to the video
// output once more.
void frmMain::sltStopPlayback()
{
    if (m_iWidgetsState == 3)
        return;
    vEndPlayback();
    CW_AutoLock(&g_mtxEngine, "sltStopPlayback");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    if (bIsValidInstance(project) && bTrInterlaced(pcstctGetBaseClipInfo(project, eGetClipIDToDisplay(project)))) {
        std::string error;
        bRenderCurrentFrameToVideoIO(project, error);
    }
}

void frmMain::btnStopPlayback_pressed()
{
    bCallReported(this, [this] { sltStopPlayback(); });
}

// Goes round from UniDirection to PingPong to Loop and back. The icon starts out as the one for
// UniDirection, so the Loop case does not set it. During playback the new mode counts from the
// next time an end is reached.
void frmMain::btnPlayMode_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnPlayMode_clicked");
    bCallReported(this, [this] {
        const char* icon = "Play_UniDirection.png";
        switch (g_ePlayMode) {
        case UniDirection:
            g_ePlayMode = PingPong;
            icon = "Play_PingPong.png";
            break;
        case PingPong:
            g_ePlayMode = Loop;
            icon = "Play_Loop.png";
            break;
        case Loop:
            g_ePlayMode = UniDirection;
            break;
        }
        btnPlayMode->setIcon(qicnGetResourceIconSet(QLatin1String(icon)));
        vUpdateTransportControls(ProjectManagerInstance::instance()->getInstance());
    });
}

// Turns a frame into text by the project's rule, and iParseFrameEdit uses the same rule to read it
// back, so the two must stay a pair. Without a valid rule this gives the plain number, while the
// parser gives 0.
QString frmMain::qstrFrameText(CW_Instance project, int frame) const
{
    const CWKFrameTextRule rule = stctGetFrameTextRule(project);
    return rule.bValid ? rule.qstrGetText(frame) : QString::number(frame);
}

int frmMain::iParseFrameEdit(QLineEdit* edit, CW_Instance project) const
{
    const CWKFrameTextRule rule = stctGetFrameTextRule(project);
    return rule.bValid ? rule.iClampIndex(rule.llGetIndex(edit->text())) : 0;
}

// The in and out points are held by the engine and by the slider, and both are written here so
// that they agree. The frame is taken as given: the order of the two points is up to the callers,
// and the typed fields check it first.
void frmMain::vStoreInOutPoint(CW_Instance project, bool inPoint, int frame)
{
    if (inPoint) {
        vSetPlaybackInPoint(project, unsigned(frame));
        sldrFrameNumber->setPrimaryStart(frame);
    } else {
        vSetPlaybackOutPoint(project, unsigned(frame));
        sldrFrameNumber->setPrimaryEnd(frame);
    }
    sldrFrameNumber->update();
    sltUpdateGUI();
}

void frmMain::iedtCurrentFrame_valueChanged()
{
    CW_AutoLock(&g_mtxEngine, "iedtCurrentFrame_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (!bIsValidInstance(project))
            return;
        const int frame = iParseFrameEdit(tcedtCurrentFrame, project);
        // The slider says nothing when it is already there; the engine is asked all the same,
        // so that a frame typed in is the frame shown.
        if (frame == sldrFrameNumber->value())
            sldrFrameNumber_valueChanged(frame);
        else
            sldrFrameNumber->setValue(frame);
    });
}

void frmMain::vShowProjectFrame(CW_Instance project)
{
    // The frame the project was saved at, as far as the slider reaches; slider, engine and
    // time display all take it.
    const int frame = std::clamp(int(std::min<unsigned>(uiGetFrameNumber(project), unsigned(INT_MAX))),
        sldrFrameNumber->minimum(), sldrFrameNumber->maximum());
    {
        // The signal is blocked and the engine called directly below, because a slider that
        // already stands on the frame would send no signal and the engine would not be asked. A
        // project saved at frame 250 with a slider from 0 to 99 opens at 99.
        const QSignalBlocker block(sldrFrameNumber);
        sldrFrameNumber->setValue(frame);
    }
    bMakeFrameCurrent(project, unsigned(frame));
    vUpdateCurrentTime(project);
}

// An in point beyond the out point is pulled back to it: with the out point at 50, typing 80
// stores 50. The text is replaced first and then parsed again, so field and stored point agree.
void frmMain::iedtInPointFrameFrame_valueChanged()
{
    CW_AutoLock(&g_mtxEngine, "iedtInPointFrameFrame_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (!bIsValidInstance(project))
            return;
        if (iParseFrameEdit(tcedtOutPointFrameFrame, project) < iParseFrameEdit(tcedtInPointFrameFrame, project))
            tcedtInPointFrameFrame->setText(tcedtOutPointFrameFrame->text());
        vStoreInOutPoint(project, true, iParseFrameEdit(tcedtInPointFrameFrame, project));
    });
}

// The mirror of the in point: an out point before the in point is moved up to it, so with the in
// point at 20, typing 10 stores 20. The other point is not moved.
void frmMain::iedtOutPointFrameFrame_valueChanged()
{
    CW_AutoLock(&g_mtxEngine, "iedtOutPointFrameFrame_valueChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (!bIsValidInstance(project))
            return;
        if (iParseFrameEdit(tcedtOutPointFrameFrame, project) < iParseFrameEdit(tcedtInPointFrameFrame, project))
            tcedtOutPointFrameFrame->setText(tcedtInPointFrameFrame->text());
        vStoreInOutPoint(project, false, iParseFrameEdit(tcedtOutPointFrameFrame, project));
    });
}

// Copies the text and calls the field's handler itself, so the current frame passes the same check
// as a typed one. If it lies beyond the out point, the in point lands on the out point.
void frmMain::btnSetInPoint_clicked()
{
    tcedtInPointFrameFrame->setText(tcedtCurrentFrame->text());
    iedtInPointFrameFrame_valueChanged();
}

void frmMain::btnSetOutPoint_clicked()
{
    tcedtOutPointFrameFrame->setText(tcedtCurrentFrame->text());
    iedtOutPointFrameFrame_valueChanged();
}

void frmMain::btnResetInPoint_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnResetInPoint_clicked");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        if (!bIsValidInstance(project))
            return;
        tcedtInPointFrameFrame->setText(qstrFrameText(project, 0));
        vStoreInOutPoint(project, true, 0);
    });
}

void frmMain::btnResetOutPoint_clicked()
{
    CW_AutoLock(&g_mtxEngine, "btnResetOutPoint_clicked");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        // The length comes from clip 1, whichever clip is on display. An invalid project and a
        // missing or empty clip all end at the test below, before the subtraction: 100 frames give
        // 99 as the last.
        const CW_BaseClipInfo* clip = bIsValidInstance(project) ? pcstctGetBaseClipInfo(project, 1) : nullptr;
        if (!clip || clip->uiCount == 0)
            return;
        const int last = int(clip->uiCount) - 1;
        tcedtOutPointFrameFrame->setText(qstrFrameText(project, last));
        vStoreInOutPoint(project, false, last);
    });
}

void frmMain::btnZoomToInOutPoints_clicked()
{
    sldrFrameNumber->clampRange();
}

void frmMain::zoomToFullFrameRange()
{
    // 100 frames give the range 0 to 99; with no frames the upper end is held at 0 instead of -1.
    sldrFrameNumber->setFrameRange(0, std::max(0, sldrFrameNumber->fullLength() - 1));
}

// Passes the play bar's visible range to the project's properties, the two values
// onProjectManagerChanged reads when a project comes in.
void frmMain::onPlaybarRangeChanged(int first, int last)
{
    CW_AutoLock(&g_mtxEngine, "onPlaybarRangeChanged");
    const CW_Instance project = ProjectManagerInstance::instance()->getInstance();
    bCallReported(this, [&] {
        TOLV_ProjectManager* manager = bIsValidInstance(project) ? pGetProjectManager(project) : nullptr;
        if (!manager)
            return;
        ProjectProperties properties = manager->getProjectProperties();
        properties.setPlaybarFirst(first);
        properties.setPlaybarLast(last);
    });
}

// Fits the slider, the time fields and the stored play-bar range to a new current project. Without
// clip 1 everything stays as it was.
void frmMain::onProjectManagerChanged(CW_Instance project)
{
    CW_AutoLock(&g_mtxEngine, "onProjectManagerChanged");
    bCallReported(this, [&] {
        const CW_BaseClipInfo* clip = bIsValidInstance(project) ? pcstctGetBaseClipInfo(project, 1) : nullptr;
        if (!clip)
            return;
        const int last = std::max(0, int(clip->uiCount) - 1);
        // -1 stands for unset, so a project without a manager keeps the full range.
        int first = -1;
        int shownLast = -1;
        if (TOLV_ProjectManager* manager = pGetProjectManager(project)) {
            first = manager->getProjectProperties().getPlaybarFirst();
            shownLast = manager->getProjectProperties().getPlaybarLast();
        }
        {
            // Without the block, setting the full range would run onPlaybarRangeChanged and write
            // it over the stored play-bar range, and setting the value would start a frame change.
            // Painting is off as well, so the steps in between do not show.
            const QSignalBlocker block(sldrFrameNumber);
            sldrFrameNumber->setUpdatesEnabled(false);
            // The full range comes first, so that the points and the current frame are set inside
            // it. The stored range narrows it at the end.
            sldrFrameNumber->setFrameRange(0, last);
            sldrFrameNumber->initFrameMarks(bTrInterlaced(clip));
            // Points beyond the clip are held at its last frame: an out point of 500 in a clip of
            // 100 frames becomes 99.
            sldrFrameNumber->setPrimaryRange(
                int(std::min<unsigned>(uiGetPlaybackInPoint(project), unsigned(last))),
                int(std::min<unsigned>(uiGetPlaybackOutPoint(project), unsigned(last))));
            sldrFrameNumber->setValue(int(uiGetFrameNumber(project)));
            // The stored play-bar range, unless either end is unset or lies outside the clip.
            if (first >= 0 && shownLast >= first && shownLast <= last)
                sldrFrameNumber->setFrameRange(first, shownLast);
            sldrFrameNumber->setUpdatesEnabled(true);
        }
        // The slider's own range signal was blocked above, so its range slot is called by hand
        // with the final ends.
        sldrFrameNumber->sltRangeChanged(sldrFrameNumber->minimum(), sldrFrameNumber->maximum());
        sldrFrameNumber->update();
        // Reads the in and out points from the slider, so it has to come after setPrimaryRange.
        vUpdateClipLength(project);
        vUpdateCurrentTime(project);
    });
}

// Takes the frame from the engine and not from the slider, and passes it to the curve editor if
// there is one. With an invalid project the field keeps its text.
void frmMain::vUpdateCurrentTime(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    const unsigned int frame = uiGetFrameNumber(project);
    tcedtCurrentFrame->setText(qstrFrameText(project, int(frame)));
    if (g_pCurveEditor)
        g_pCurveEditor->vForward6(float(frame));
}

void frmMain::vUpdateClipLength(CW_Instance project)
{
    if (!bIsValidInstance(project))
        return;
    // The fields' expressions are renewed for the project before text in its format goes in. The
    // current frame's text is left to vUpdateCurrentTime.
    for (CWKLineEditTimeCode* edit : {tcedtInPointFrameFrame, tcedtOutPointFrameFrame, tcedtCurrentFrame})
        edit->vUpdateRegExp(project);
    tcedtInPointFrameFrame->setText(qstrFrameText(project, sldrFrameNumber->primaryStart()));
    tcedtOutPointFrameFrame->setText(qstrFrameText(project, sldrFrameNumber->primaryEnd()));
}

// The slot form for callers without a project at hand: it takes the current one, and the method it
// calls does the validity test. sltUpdateClipLength works the same way.
void frmMain::sltUpdateCurrentTime()
{
    CW_AutoLock(&g_mtxEngine, "sltUpdateCurrentTime");
    vUpdateCurrentTime(ProjectManagerInstance::instance()->getInstance());
}

void frmMain::sltUpdateClipLength()
{
    CW_AutoLock(&g_mtxEngine, "sltUpdateClipLength");
    vUpdateClipLength(ProjectManagerInstance::instance()->getInstance());
}
