// What the renders share: the frame a step of a run renders, the frames a run makes ahead of
// its steps (Remove, Matte, Conceal, Lens), and taking a rendered frame back.
#pragma once

#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "imaging/Result.h"
#include "model/LayerMattes.h"
#include "model/ProjectModel.h"

#include <optional>
#include <string>
#include <vector>

namespace standin {

// How many frames the project's clip has; 0 for a clip it does not have.
unsigned int uiRenderClipFrames(const CW_ProjectRecord& record, CW_CLIP_ID clip);
// A clip's frame as a render reads it: the clip, its frame index, and the file with its clip's
// description once looked up (an empty path: no image there), so that it can be read away from
// the project (ahead of its step).
struct RenderFrame {
    CW_CLIP_ID eClip = 0;
    unsigned int uiFrame = 0;
    QString qstrPath;
    std::optional<CW_ClipInfo> optInfo;
};
// Looks up the frame's file and its clip's description; the caller holds the registry lock.
void vLookUpRenderFrame(CW_ProjectRecord& record, RenderFrame& frame);
// A looked-up frame as its file gives it; null when the clip has no image there.
QImage qimgReadRenderFrame(const RenderFrame& frame);
// A looked-up frame whose file is deeper than 8 bits, read at its depth; false for any other
// (or one its clip describes as grey, which the toolkit's path makes).
bool bReadDeepRenderFrame(const RenderFrame& frame, imaging::Frame& deep);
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

// A step's job and the jobs of the run's next frames, made on the other cores meanwhile, and
// the files the step reads that none of those next frames reads: the run has passed them.
template <typename Job> struct RunStepJob {
    Job job;
    std::vector<FrameWorkAhead::Piece> vecAhead;
    std::vector<QString> vecPassed;
};

// What starts the key of a frame made from one input frame: its number, the number shown, the
// file written and the file read (and whether that is a movie's).
void vAddFrameFiles(WorkDigest& digest, unsigned int frame, long long shown, const QString& output,
    const CW_ClipInfo& input);

// The files of own that none of the pieces reads.
std::vector<QString> vecFilesPassed(const std::vector<QString>& own, const std::vector<FrameWorkAhead::Piece>& ahead);

// Matte shapes into the key of a frame made from them: kinds, points, edge widths, how they
// combine and their motion-blur samples.
void vAddMatteShapes(WorkDigest& digest, const std::vector<LayerMatteShape>& shapes);

// How many of a run's next frames a step makes ahead: one for each core, at most four; none
// for a step at the current frame, which starts no run.
int iRunAheadFrames(int delta);
// Counts a step's frame taken made ahead, for the tests to see the runs use what was made.
void vNoteRunFrameTakenAhead();

// A next frame's piece of work: under its key (key(job), everything the frame is made from),
// reading the files reads(job) names, made by make(job, 1) on a thread of its own.
template <typename Job, typename Key, typename Reads, typename Make>
FrameWorkAhead::Piece stctRunAheadPiece(const Job& job, const Key& key, const Reads& reads, const Make& make)
{
    return {key(job), reads(job), [job, make] { return make(job, 1); }};
}

// A run step's own frame: taken when it was made ahead under its key and no file it read
// changed since, else made here by make(job, 0) on every core, the next frames' pieces started
// around it (WorkAhead::tTakeStartingNext); then written at the job's qstrOutputPath as its
// uiFrame (llShown to the user). False with the reason.
template <typename Job, typename Key, typename Make>
bool bWriteRunStepFrame(
    const Job& job, std::vector<FrameWorkAhead::Piece> ahead, const Key& key, const Make& make, std::string& error)
{
    bool taken = false;
    const MadeFrame made = stctRunWorkAhead<Job>().tTakeStartingNext(
        key(job), std::move(ahead), [&job, &make] { return make(job, 0); }, taken);
    if (taken)
        vNoteRunFrameTakenAhead();
    return bWriteMadeFrame(made, job.qstrOutputPath, job.uiFrame, job.llShown, error);
}

} // namespace standin
