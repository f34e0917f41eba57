// The render runs of the pages that render a layer's region into an output clip (Remove,
// Conceal, Matte): a run from the current frame, the current frame rendered again on a change, the
// undo of rendered frames and their marks on the frame slider. Each page names its module's
// engine steps and the event that shows its output clip.
#pragma once

#include "cwbase.h"

class QWidget;

struct RegionRenderSteps {
    CW_BOOL (*pfnCurrent)(CW_Instance);
    CW_BOOL (*pfnNext)(CW_Instance);
    CW_BOOL (*pfnPrevious)(CW_Instance);
    CW_BOOL (*pfnUndoInRange)(CW_Instance, unsigned int, unsigned int);
    CW_BOOL (*pfnUndoCurrent)(CW_Instance);
    // The custom event that shows the output clip in the viewer.
    int iShowEvent;
    // The warning when there is no output clip (translated in the "RegionRenderRuns"
    // context); null: the one that asks for an input clip.
    const char* pszNoOutput = nullptr;
};

namespace regionruns {

enum class Direction { This, Forwards, Backwards };

// The frames a run covers from the current frame towards last (forwards) or first, stopping
// at the play range's out (in) point when it lies between; 0 when the current frame lies
// past that end.
unsigned int uiForwardsFrameCount(unsigned int current, unsigned int last, long long outPoint);
unsigned int uiBackwardsFrameCount(unsigned int current, unsigned int first, long long inPoint);

// Starts a run of count frames of the input clip into the output clip: one frame is the
// current one whichever way the run goes, and the viewer is sent to the output clip unless it
// shows it. Without an output clip nothing starts and the page says why; nor does a run of no
// frames, nor one the user stops when the output's files would lose part of the input's values.
void vStartRun(QWidget* page, CW_Instance project, const RegionRenderSteps& steps, CW_CLIP_ID input, CW_CLIP_ID output,
    unsigned int count, Direction direction);
// The current frame rendered again into the output clip after a change, the viewer sent to
// it; refused with a message on the page when there is no output clip.
void vReRenderCurrentFrame(QWidget* page, const RegionRenderSteps& steps, CW_CLIP_ID output);
// Deletes the rendered frames of the current layer's selection (all) or of the current frame,
// and redraws.
void vUndoRendered(CW_Instance project, const RegionRenderSteps& steps, bool all);
// The output clip's rendered frames as the frame slider's marks: one flag per frame up to the
// slider's last.
void vMarkRenderedFrames(CW_Instance project, CW_CLIP_ID output);

} // namespace regionruns
