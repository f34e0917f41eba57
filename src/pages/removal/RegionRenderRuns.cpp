/*
 * Counts the frames of a render run, starts the run on the threaded executor with a page's engine
 * steps, and turns the output clip's rendered frames into slider marks. A page first gets a count
 * from one of the two count functions and hands it to vStartRun, which checks count, output clip
 * and format before it builds the event that shows the clip. Nothing is kept between calls:
 * project, steps and clips come in as arguments.
 */
#include "RegionRenderRuns.h"

#include "app/CWKCustomEvent.h"
#include "app/CWKGUIThreadedProcess.h"
#include "app/MessageBoxes.h"
#include "mainwindow/frmMain.h"
#include "velmor/insert.h"
#include "velmor/viewer.h"
#include "widgets/CWKSlider.h"

#include <QCoreApplication>
#include <algorithm>
#include <vector>

namespace regionruns {

namespace {

constexpr int kiEventThis = 2000;
constexpr int kiEventForwards = 2001;
constexpr int kiEventBackwards = 2002;

void vRunNoOutputWarning(QWidget* page, const RegionRenderSteps& steps)
{
    vShowWarning(page,
        QCoreApplication::translate("RegionRenderRuns",
            steps.pszNoOutput ? steps.pszNoOutput
                              : "There is no output clip to render into: choose an input clip first."));
}

} // namespace

unsigned int uiForwardsFrameCount(unsigned int current, unsigned int last, long long outPoint)
{
    // Tested before the subtraction, so a current frame past the end gives 0 rather than a wrapped
    // count.
    if (current > last)
        return 0;
    // Both ends are rendered, hence the + 1: from 10 towards 50 with the out point at 30 gives 21
    // frames. An out point at 10 or at 60 is ignored and gives 41.
    const long long end = outPoint < (long long)last && outPoint > (long long)current ? outPoint : (long long)last;
    return unsigned(end - current + 1);
}

unsigned int uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint)
{
    if (current < first)
        return 0;
    // The mirror case: from 20 back towards 5 with the in point at 10 gives 11 frames, and with
    // the in point at 20 or later 16.
    const long long start = inPoint > (long long)first && inPoint < (long long)current ? inPoint : (long long)first;
    return unsigned((long long)current - start + 1);
}

void vStartRun(QWidget* page, CW_Instance project, const RegionRenderSteps& steps, CW_CLIP_ID input, CW_CLIP_ID output,
    unsigned int count, Direction direction)
{
    if (count == 0)
        return;
    // The viewer is never sent to clip 0.
    if (output == 0) {
        vRunNoOutputWarning(page, steps);
        return;
    }
    if (!bGoOnDespiteFormatLoss(page, project, input, output))
        return;
    CW_StepFunction step = direction == Direction::Forwards ? steps.pfnNext
        : direction == Direction::Backwards                 ? steps.pfnPrevious
                                                            : steps.pfnCurrent;
    int frameEvent = direction == Direction::Forwards ? kiEventForwards
        : direction == Direction::Backwards           ? kiEventBackwards
                                                      : kiEventThis;
    // One frame is the current one whichever way the run goes.
    if (count == 1) {
        step = steps.pfnCurrent;
        frameEvent = kiEventThis;
    }
    // Built after the last early return, so a refused run leaves no event behind.
    QEvent* show = output != eGetClipIDToDisplay(project) ? new CWKCustomEvent(steps.iShowEvent, int(output)) : nullptr;
    bExecuteThreaded(
        true, true, step, frameEvent, steps.pfnCurrent, show, count, &vCloseRenderRun, nullptr, false, true, 1, true);
}

void vReRenderCurrentFrame(QWidget* page, const RegionRenderSteps& steps, CW_CLIP_ID output)
{
    if (output == 0) {
        vRunNoOutputWarning(page, steps);
        return;
    }
    bExecuteThreaded(true, true, steps.pfnCurrent, kiEventThis, steps.pfnCurrent,
        new CWKCustomEvent(steps.iShowEvent, int(output)), 1, nullptr, nullptr, false, true, 1, true);
}

void vUndoRendered(CW_Instance project, const RegionRenderSteps& steps, bool all)
{
    if (all) {
        const unsigned int first = uiGetFirstFrameSelectionOccurs(project);
        const unsigned int last = uiGetLastFrameSelectionOccurs(project);
        // A last frame before the first means an empty selection; without the test the unsigned
        // length would wrap.
        if (last >= first)
            steps.pfnUndoInRange(project, first, last - first + 1);
    } else {
        steps.pfnUndoCurrent(project);
    }
    if (g_pMainWindow) {
        g_pMainWindow->sltUpdateGL();
        g_pMainWindow->sltUpdateGUI();
    }
}

void vMarkRenderedFrames(CW_Instance project, CW_CLIP_ID output)
{
    CWKSlider* slider = g_pMainWindow ? g_pMainWindow->sldrFrameNumber : nullptr;
    if (!slider)
        return;
    const int first = std::max(0, slider->minimum());
    const int last = std::max(first, slider->maximum());
    // One flag per frame up to the last one asked for: the buffer fits the range passed.
    std::vector<char> exists(std::size_t(last) + 1, 0);
    // Without an output clip the flags stay 0, which clears marks left from another clip.
    if (output != 0)
        vGetFrameExists(project, output, exists.data(), unsigned(first), unsigned(last));
    slider->setFrameMarks(exists.data(), 1, unsigned(exists.size()));
    slider->update();
}

} // namespace regionruns
