// The render runs of the Insert and Warper pages: Render This, Render Forwards and Render
// Backwards from the current frame, the current frame rendered again after an edit, and the
// derived output clips they render into. Each page names its module's engine steps.
#pragma once

#include "cwbase.h"

#include <QString>

namespace compositingruns {

struct Steps {
    CW_BOOL (*pfnCurrent)(CW_Instance);
    CW_BOOL (*pfnNext)(CW_Instance);
    CW_BOOL (*pfnPrevious)(CW_Instance);
};

// The frames a run in the direction covers: the current frame alone (0), or from it to the
// current layer's last (1) or first (-1) frame, stopping at the frame slider's out (in) point
// when it lies between; 0 when the current frame lies beyond the layer's frames.
unsigned int uiRunFrameCount(CW_Instance project, int direction);
// Starts a run of count frames (none for 0): one frame is the current one whichever way the
// run goes. A run over frames first clears the buffers around the current frame and recycles
// the cache, and ends with the engine's clean-up of its temporary buffers. The viewer is sent
// to the clip shown unless it shows it.
void vStartRun(CW_Instance project, const Steps& steps, int direction, unsigned int count, CW_CLIP_ID shown);
// Renders the current frame again, the viewer sent to the clip shown unless it shows it;
// true when a run going refused it (the page makes it when the run ends).
bool bReRenderRefused(CW_Instance project, const Steps& steps, CW_CLIP_ID shown);
// The page's output clip of the kind for the input clip: a clip of the kind's name derived
// from the same base clip is taken over, else one is registered from the description under
// the first free name, as a result of the project with files of its own name.
CW_CLIP_ID eDerivedClip(CW_Instance project, const QString& kind, CW_CLIP_ID input, const CW_ClipInfo& description);

} // namespace compositingruns
