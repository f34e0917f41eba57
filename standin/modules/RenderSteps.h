// What the renders share: the frame a step of a run renders, the frames a run makes ahead of
// its steps (Remove, Matte), and taking a rendered frame back.
#pragma once

#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "imaging/Result.h"
#include "model/ProjectModel.h"

#include <optional>
#include <string>
#include <vector>

namespace standin {

// How many frames the project's clip has; 0 for a clip it does not have.
unsigned int uiRenderClipFrames(const CW_ProjectRecord& record, CW_CLIP_ID clip);
// The frame a step renders: the current frame moved by step (0 renders the current one);
// none, with the reason, beyond the main clip. The caller holds the registry lock.
std::optional<unsigned int> optRenderStepFrame(const CW_ProjectRecord& record, int step, std::string& error);
// Removes a rendered frame's file; the files of a source clip or a sparse clip (clean
// plates, references) are never touched. True when a file went.
bool bRemoveRenderedFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame);

// A frame made for its file: the encoded bytes, or why it could not be made.
struct MadeFrame {
    std::string strError;
    imaging::Result<std::string> encoded {imaging::Failure {"the frame was not made"}};
};
using FrameWorkAhead = WorkAhead<MadeFrame>;

// Writes a made frame and drops its file's decode; false with the reason.
bool bWriteMadeFrame(const MadeFrame& made, const QString& path, unsigned int frame, long long shownFrame,
    std::string& error);

// A run's work ahead, one for each kind of job. The work reads through the decoded frames'
// store: made first, the store is destroyed last.
template <typename Job> FrameWorkAhead& stctRunWorkAhead()
{
    static const bool storeFirst = (vMakeDecodedFrameStore(), true);
    static FrameWorkAhead ahead([](const MadeFrame& made) { return made.encoded ? made.encoded->size() : 0; });
    (void)storeFirst;
    return ahead;
}

// A step's job and the jobs of the run's next frames, made on the other cores meanwhile.
template <typename Job> struct RunStepJob {
    Job job;
    std::vector<FrameWorkAhead::Piece> vecAhead;
};

} // namespace standin
