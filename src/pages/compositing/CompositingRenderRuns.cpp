/*
 * Turns a direction and a frame count into one bExecuteThreaded call with the page's engine steps.
 * A page asks for the count first and passes it on, so the limits of layer and slider are settled
 * before any buffer is cleared. Nothing is kept between calls: the current frame and the displayed
 * clip are read afresh.
 */
#include "CompositingRenderRuns.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/ProgramState.h"
#include "mainwindow/frmMain.h"
#include "pages/DerivedClipNames.h"
#include "pages/removal/RegionRenderRuns.h"
#include "velmor.h"
#include "widgets/CWKSlider.h"

namespace compositingruns {

namespace {

constexpr int kiEventThis = 2000;
constexpr int kiEventForwards = 2001;
constexpr int kiEventBackwards = 2002;
// The custom event that sends the viewer to a clip.
constexpr int kiShowClipEvent = 3008;

QEvent* pShowEvent(CW_Instance project, CW_CLIP_ID shown)
{
    return shown != eGetClipIDToDisplay(project) ? new CWKCustomEvent(kiShowClipEvent, int(shown)) : nullptr;
}

} // namespace

unsigned int uiRunFrameCount(CW_Instance project, int direction)
{
    const unsigned int current = uiGetFrameNumber(project);
    // Without a main window or slider the current frame stands in for the slider's end point.
    CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
    if (direction > 0)
        return regionruns::uiForwardsFrameCount(
            current, uiGetLastFrameSelectionOccurs(project), slider ? slider->primaryEnd() : (long long)current);
    if (direction < 0)
        return regionruns::uiBackwardsFrameCount(
            current, uiGetFirstFrameSelectionOccurs(project), slider ? slider->primaryStart() : (long long)current);
    return 1;
}

void vStartRun(CW_Instance project, const Steps& steps, int direction, unsigned int count, CW_CLIP_ID shown)
{
    // Leaving here keeps the buffers and the cache strategy untouched when there is nothing to
    // render.
    if (count == 0)
        return;
    if (direction != 0) {
        bClearOutMemoryBuffersAroundCurrentFrame(project);
        bSetCacheStrategyRecycle(project, true);
        vSetClipIDToPrioritizeInCache(project, 0);
    }
    QEvent* show = pShowEvent(project, shown);
    // One frame is the current one whichever way the run goes: a step to the next frame
    // would render the frame after the layer's end.
    if (count == 1) {
        // A forwards run of one frame was still prepared above, so it still needs vCloseRenderRun
        // at its end; direction 0 prepared nothing and passes none.
        bExecuteThreaded(true, true, steps.pfnCurrent, kiEventThis, steps.pfnCurrent, show, 1,
            direction != 0 ? &vCloseRenderRun : nullptr, nullptr, false, true, 1, true);
        return;
    }
    bExecuteThreaded(true, true, direction > 0 ? steps.pfnNext : steps.pfnPrevious,
        direction > 0 ? kiEventForwards : kiEventBackwards, steps.pfnCurrent, show, count, &vCloseRenderRun, nullptr,
        false, true, 1, true);
}

bool bReRenderRefused(CW_Instance project, const Steps& steps, CW_CLIP_ID shown)
{
    // A failed start alone is not a refusal: only when another run is executing does the caller
    // get true and keep the render for later.
    return !bExecuteThreaded(true, true, steps.pfnCurrent, kiEventThis, steps.pfnCurrent, pShowEvent(project, shown), 1,
               nullptr, nullptr, false, true, 1, true)
        && bIsExecutingThreaded();
}

CW_CLIP_ID eDerivedClip(CW_Instance project, const QString& kind, CW_CLIP_ID input, const CW_ClipInfo& description)
{
    const CW_CLIP_ID base = eGetBaseClipID(project, input);
    const DerivedClipChoice choice = stctChooseDerivedClip(project, kind, qstrGetClipName(project, input),
        [&](CW_CLIP_ID clip) { return eGetBaseClipID(project, clip) == base; });
    if (choice.eClip != 0)
        return choice.eClip;
    // Work on a copy, since the name and the source flag change and the caller's description must
    // not.
    CW_ClipInfo made = description;
    made.qstrFileName = choice.qstrName;
    made.bSourceClip = false;
    return eRegisterDerivedClip(project, base, &made, choice.qstrName, false);
}

} // namespace compositingruns
