// What the Remove, Conceal, Remove Grain, Matte and SplineMatte modules' frame steps share:
// the step's frame, telling the user why a step stops, the output clip's files, the layer's
// plane between two frames and the layer's region at a frame. The caller holds the registry lock unless a function says
// otherwise.
#pragma once

#include "imaging/Frame.h"
#include "imaging/Geometry.h"
#include "imaging/Image.h"
#include "imaging/Parallel.h"
#include "media/FrameFile.h"
#include "model/ProjectModel.h"
#include "modules/RenderSteps.h"

#include <QImage>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin::removal {

// The message as the last removal message, and to the user as a warning of the module.
void vTell(CW_ProjectRecord& record, const char* module, const std::string& message);

// A layer whose surface was never tracked (a key at one frame at most): other frames cannot
// be aligned with it. With shape, a shape keyed at one frame at most as well.
bool bNeverTracked(const LayerRecord& layer, bool shape);
// Tells the user, once per run, that the run's layer was never tracked and what the fill
// will be: a step at the current frame starts a run, a step next to the run's last frame in
// the run's direction continues it.
void vNoteUntracked(CW_ProjectRecord& record, const char* module, const LayerRecord& layer, long long frame, int delta,
    const std::string& fill);

// One frame step of a render run, at the current frame plus delta: under the registry lock
// the project is checked, the last message cleared and the planted faults asked; prepare
// (record, target frame, the held lock, the job to fill) says whether the step goes on,
// telling the user why not itself; the step is logged, render (job, error) runs without the
// lock, and its error is told as the module's unless the project closed meanwhile.
template <typename Job, typename Prepare, typename Render>
CW_BOOL bRunFrameStep(
    CW_Instance project, const char* operation, int delta, const char* module, Prepare&& prepare, Render&& render)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = stctOpenProject(project, operation);
    record.strLastRemovalMessage.clear();
    const long long target = (long long)record.uiCurrentFrame + delta;
    if (bPlantedFault(operation, unsigned(std::max(0LL, target))))
        return false;
    Job job;
    if (!prepare(record, target, lock, job))
        return false;
    record.vecStepLog.push_back({operation, unsigned(target)});
    lock.unlock();
    std::string error;
    const bool done = render(job, error);
    lock.relock();
    if (!registry.bIsLive(project))
        return false;
    if (!done) {
        vTell(record, module, error);
        return false;
    }
    return true;
}

// A step of a run whose frames are made ahead of it on the other cores (Remove, Matte,
// Conceal): begin (record, target frame, the held lock) runs first and says how many next
// frames may be made ahead, or -1 when the step stops there (having told the user why);
// prepare (record, frame, job, reason) fills a frame's job or says why not; key (job) is
// everything the frame is made from, reads (job) the files it reads, make (job, threads)
// makes it; the job's qstrOutputPath, uiFrame and llShown say where it is written. The next
// frames in the run's direction (iRunAheadFrames and no more than begin allows, up to the
// first that cannot be prepared) are started; the step takes its own frame when made ahead
// under its key and nothing read changed since, else makes it, and writes it before it
// returns. Once written, the decoded frames the step read and none of the next frames reads
// are dropped: the run has passed them, and their memory serves the frames it decodes next
// instead of fresh pages (a step that starts no next frames, at the current frame or with no
// room, drops nothing: the run's direction is not known).
template <typename Job, typename Begin, typename Prepare, typename Key, typename Reads, typename Make>
CW_BOOL bRunMadeFrameStep(CW_Instance project, const char* operation, int delta, const char* module, Begin&& begin,
    Prepare&& prepare, Key&& key, Reads&& reads, Make make)
{
    using Step = RunStepJob<Job>;
    return bRunFrameStep<Step>(
        project, operation, delta, module,
        [&](CW_ProjectRecord& record, long long target, auto& lock, Step& step) {
            const int allowed = begin(record, target, lock);
            if (allowed < 0)
                return false;
            if (target < 0) {
                vTell(record, module, "There is no frame before the first one.");
                return false;
            }
            std::string reason;
            if (!prepare(record, unsigned(target), step.job, reason)) {
                vTell(record, module, reason);
                return false;
            }
            const int depth = std::min(allowed, iRunAheadFrames(delta));
            for (int i = 1; i <= depth; ++i) {
                const long long next = target + (long long)delta * i;
                Job ahead;
                if (next < 0 || !prepare(record, unsigned(next), ahead, reason))
                    break;
                step.vecAhead.push_back(stctRunAheadPiece(ahead, key, reads, make));
            }
            if (!step.vecAhead.empty())
                step.vecPassed = vecFilesPassed(reads(step.job), step.vecAhead);
            return true;
        },
        [&](Step& step, std::string& error) {
            const bool written = bWriteRunStepFrame(step.job, std::move(step.vecAhead), key, make, error);
            for (const QString& file : step.vecPassed)
                vForgetDecodedFrame(file);
            return written;
        });
}

// The same for a run with nothing to do before its step.
template <typename Job, typename Prepare, typename Key, typename Reads, typename Make>
CW_BOOL bRunMadeFrameStep(CW_Instance project, const char* operation, int delta, const char* module,
    Prepare&& prepare, Key&& key, Reads&& reads, Make make)
{
    return bRunMadeFrameStep<Job>(
        project, operation, delta, module, [](CW_ProjectRecord&, long long, auto&) { return 4; },
        std::forward<Prepare>(prepare), std::forward<Key>(key), std::forward<Reads>(reads), make);
}

// A module's output clip of a layer (the layer's parameter set made on first use).
using OutputOfLayer = CW_CLIP_ID (*)(LayerRecord& layer);
// The current layer's output clip; 0 without a current layer.
CW_CLIP_ID eCurrentOutput(CW_Instance project, const char* operation, OutputOfLayer outputOf);
// Deletes the rendered frames from first on, count of them but never beyond the current
// layer's output clip; true when a file went. Without the lock.
bool bUndoRenderedRange(
    CW_Instance project, const char* operation, OutputOfLayer outputOf, unsigned int first, unsigned int count);
// The same for the current frame.
bool bUndoRenderedCurrentFrame(CW_Instance project, const char* operation, OutputOfLayer outputOf);

// The Matte module's frame step of the colour-difference matte (MattePageCalls.cpp): the
// current layer's matte at the current frame plus delta. Without the lock.
CW_BOOL bPullColourDifferenceMatte(CW_Instance project, const char* operation, int delta);

// The files the clip's frames are written to; false with the reason when it has none of its
// own or they cannot be written.
bool bOutputFiles(CW_ProjectRecord& record, CW_CLIP_ID output, CW_ClipInfo& files, std::string& error);
// The layer's plane from one frame to another: where a point of the plane at `from` lies at
// `to`; none without a surface or when the corners give no motion.
std::optional<imaging::Homography> optPlaneMotion(const LayerRecord& layer, unsigned int from, unsigned int to);
// The layer's shape at the frame as a polygon; empty without one.
std::vector<imaging::Point2> vecRegionAt(const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame);
// The frame of a clip as 8-bit BGRA pixels (the image keeps them alive); false when it
// cannot be read. Without the lock.
bool bReadFrame(const CW_ClipInfo& files, unsigned int frame, QImage& image, imaging::Image8& pixels);
// Writes the frame as the clip's frame, whole or not at all (a frame at its depth as
// imaging::depthWritten names), and forgets what was decoded of the file; false with the
// reason. Without the lock.
bool bWriteFrame(const QString& path, unsigned int frame, long long shownFrame, const imaging::FramePixels& pixels,
    std::string& error);
// The frame of a clip at its depth when its file is deeper than 8 bits (values in RGB(A)
// order, as imaging::frReadFrame gives them); false for 8-bit files and movies, which the
// 8-bit path reads. Without the lock.
bool bReadDeepFrame(const CW_ClipInfo& files, unsigned int frame, imaging::Frame& pixels);
// The image the pixels (8-bit BGRA rows of the image's size) stand for.
QImage imgFromPixels(const imaging::Image8& pixels);

} // namespace standin::removal
