// The project's undo history and its playback range.
#include "model/Keyframes.h"
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "model/TestHooks.h"
#include "velmor.h"

#include <algorithm>

using standin::withProject;

namespace {

// Keeps a project's undo and redo lists, tells whether the project differs from its last saved
// state, and holds the playback range and cache settings. New changes come in through
// bMakeParameterChange or bJoinParameterChange, which run the command before recording it; bUndo
// and bRedo then move steps between the two lists through bHsStep. The serial of the newest undo
// step is the history position, and the saved mark is compared with it. Playback points are
// clamped to the last frame of clip 1, taken as 0 when that clip is missing or has no frames.
unsigned int uiHsLastFrame(const CW_ProjectRecord& record)
{
    auto it = record.mapClips.find(1);
    return it == record.mapClips.end() || it->second.uiCount == 0 ? 0 : it->second.uiCount - 1;
}

// Moves one step from one list to the other, undoing or redoing it; the frame it was made
// at becomes current again so the user sees what changed.
CW_BOOL bHsStep(CW_Instance project, const char* operation, bool undo, bool& reRender)
{
    reRender = false;
    return withProject(project, operation, [&](CW_ProjectRecord& r) -> CW_BOOL {
        std::vector<standin::HistoryStep>& from = undo ? r.vecUndo : r.vecRedo;
        std::vector<standin::HistoryStep>& to = undo ? r.vecRedo : r.vecUndo;
        if (from.empty())
            return false;
        if (standin::bPlantedFault(operation, r.uiCurrentFrame))
            return false;
        standin::HistoryStep step = from.back();
        from.pop_back();
        // While this counter is above zero, ignoreParameterChangeNotifications answers true, so
        // listeners can tell a replay from a user's edit. It has to come down on the throwing path
        // too, or it would stay true for good.
        ++r.iReplayingHistory;
        try {
            if (undo)
                step.pCommand->undo_it();
            else
                step.pCommand->do_it(nullptr);
        } catch (...) {
            --r.iReplayingHistory;
            throw;
        }
        --r.iReplayingHistory;
        to.push_back(step);
        // A step made past the present end leaves the current frame alone: with 100 frames the
        // last is 99, so a step from frame 120 does not move it.
        if (step.uiFrame <= uiHsLastFrame(r))
            r.uiCurrentFrame = step.uiFrame;
        reRender = true;
        standin::vAnnounceProjectChange(r);
        return true;
    });
}

} // namespace

namespace standin {

void vPushUndoStep(CW_ProjectRecord& record, HistoryStep step)
{
    // Serials are not reused, so equal positions mean the same state. Saved at 5, undone to 4 and
    // then changed, the new step gets 6 and the project counts as changed; undoing and redoing
    // step 5 itself brings back the saved position.
    step.uiSerial = record.uiNextStepSerial++;
    record.vecUndo.push_back(std::move(step));
    // Undone steps were made on a state this change replaces, so they can no longer be redone.
    record.vecRedo.clear();
    vTrimUndoHistory(record);
    vAnnounceProjectChange(record);
}

std::uint64_t uiHistoryPosition(const CW_ProjectRecord& record)
{
    // Undoing past the trimmed steps is impossible, so the oldest kept state is theirs.
    return record.vecUndo.empty() ? record.uiTrimmedSerial : record.vecUndo.back().uiSerial;
}

bool bProjectRecordChanged(const CW_ProjectRecord& record)
{
    return record.bChanged || record.bChangedBeforeWrite || uiHistoryPosition(record) != record.uiSavedSerial;
}

void vMarkProjectRecordUnchanged(CW_ProjectRecord& record)
{
    record.bChanged = false;
    record.bChangedBeforeWrite = false;
    // Undoing away from this position and redoing back to it makes the project count as unchanged
    // again, as long as neither flag has been set meanwhile.
    record.uiSavedSerial = uiHistoryPosition(record);
    // What a run tracks after the write is a change of its own.
    record.openTrackRun = TrackRunStep();
}

} // namespace standin

CW_BOOL bMakeParameterChange(
    CW_Instance project, Vosk::CompositeCommand& command, Vosk::CompositeCommand* macro, float time, bool undoable)
{
    return withProject(project, "bMakeParameterChange", [&](CW_ProjectRecord& r) -> CW_BOOL {
        if (standin::bPlantedFault("bMakeParameterChange", r.uiCurrentFrame))
            return false;
        command.do_it(nullptr);
        // A change kept in the history is told by the history position; any other marks the
        // project changed until the next write.
        if (macro || !undoable || command.bIsEmpty()) {
            r.bChanged = true;
            // The macro takes in the steps and no undo step is pushed here; whoever holds the
            // macro has to commit it.
            if (macro)
                macro->vAppend(command);
            standin::vAnnounceProjectChange(r);
            return true;
        }
        // Only the sign of time matters: a negative time files the step under frame 0, and any
        // other under the current frame, not under time itself.
        const unsigned int frame = time >= 0.0f ? r.uiCurrentFrame : 0;
        standin::vPushUndoStep(r, {std::make_shared<Vosk::CompositeCommand>(command), frame, std::string()});
        return true;
    });
}

unsigned long long uiGetUndoHistoryPosition(CW_Instance project)
{
    return withProject(
        project, "uiGetUndoHistoryPosition", [](CW_ProjectRecord& r) { return standin::uiHistoryPosition(r); });
}

CW_BOOL bJoinParameterChange(CW_Instance project, Vosk::CompositeCommand& command, unsigned long long position)
{
    return withProject(project, "bJoinParameterChange", [&](CW_ProjectRecord& r) -> CW_BOOL {
        // Joining needs the very step the caller saw on top: nothing pushed or undone since, and
        // nothing waiting to be redone. On false the command has not been run.
        if (r.vecUndo.empty() || standin::uiHistoryPosition(r) != position || !r.vecRedo.empty())
            return false;
        command.do_it(nullptr);
        // The step keeps its serial: the history still stands where it stood, one change on.
        auto joined = std::make_shared<Vosk::CompositeCommand>(*r.vecUndo.back().pCommand);
        joined->vAppend(command);
        // The longer command is built as a copy and then swapped in, so anyone still holding the
        // old pointer keeps an unaltered command.
        r.vecUndo.back().pCommand = joined;
        // The project differs from what was saved even when that was this step.
        r.bChanged = true;
        standin::vAnnounceProjectChange(r);
        return true;
    });
}

CW_BOOL bUndo(CW_Instance project, bool& reRender)
{
    return bHsStep(project, "bUndo", true, reRender);
}

CW_BOOL bRedo(CW_Instance project, bool& reRender)
{
    return bHsStep(project, "bRedo", false, reRender);
}

CW_BOOL bCanUndo(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // The live test must come first: the project pointer is followed only once the registry knows
    // it.
    return registry.bIsLive(project) && !project->vecUndo.empty();
}

CW_BOOL ignoreParameterChangeNotifications(CW_Instance project)
{
    // The registry lock is re-entrant: a notice during the replay asks on the replaying thread.
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    return registry.bIsLive(project) && project->iReplayingHistory > 0;
}

CW_BOOL bCanRedo(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    return registry.bIsLive(project) && !project->vecRedo.empty();
}

unsigned int uiGetPlaybackInPoint(CW_Instance project)
{
    // Clamped on reading as well as on setting, because clip 1 may have become shorter since the
    // point was stored.
    return withProject(project, "uiGetPlaybackInPoint",
        [](CW_ProjectRecord& r) { return std::min(r.uiPlaybackIn, uiHsLastFrame(r)); });
}

unsigned int uiGetPlaybackOutPoint(CW_Instance project)
{
    return withProject(project, "uiGetPlaybackOutPoint", [](CW_ProjectRecord& r) {
        // The out point is never given before the in point: with last frame 99, in 40 and out 20,
        // this returns 40. The stored values stay as they were.
        return std::max(std::min(r.uiPlaybackOut, uiHsLastFrame(r)), std::min(r.uiPlaybackIn, uiHsLastFrame(r)));
    });
}

void vSetPlaybackInPoint(CW_Instance project, unsigned int frame)
{
    withProject(project, "vSetPlaybackInPoint", [frame](CW_ProjectRecord& r) {
        r.uiPlaybackIn = std::min(frame, uiHsLastFrame(r));
        r.bChanged = true;
    });
}

void vSetPlaybackOutPoint(CW_Instance project, unsigned int frame)
{
    withProject(project, "vSetPlaybackOutPoint", [frame](CW_ProjectRecord& r) {
        r.uiPlaybackOut = std::min(frame, uiHsLastFrame(r));
        r.bChanged = true;
    });
}

void vSetClipIDToPrioritizeInCache(CW_Instance project, CW_CLIP_ID clip)
{
    // A cache setting is not a project edit, so bChanged is left alone and no notice goes out.
    withProject(project, "vSetClipIDToPrioritizeInCache", [clip](CW_ProjectRecord& r) { r.eCachePriorityClip = clip; });
}

CW_BOOL bSetCacheStrategyRecycle(CW_Instance project, bool recycle)
{
    return withProject(project, "bSetCacheStrategyRecycle", [recycle](CW_ProjectRecord& r) -> CW_BOOL {
        r.bCacheRecycle = recycle;
        return true;
    });
}

namespace standin::testing {

CacheSettings stctGetCacheSettings(CW_Instance project)
{
    return withProject(project, "stctGetCacheSettings", [](CW_ProjectRecord& r) {
        return CacheSettings {r.eCachePriorityClip, r.bCacheRecycle};
    });
}

} // namespace standin::testing

void vDumpCacheInfo(CW_Instance project)
{
    withProject(project, "vDumpCacheInfo", [](CW_ProjectRecord& r) {
        Vosk::Logger::instance()->Log("cache: priority clip " + std::to_string(r.eCachePriorityClip) + ", recycle "
            + (r.bCacheRecycle ? "on" : "off"));
    });
}
