// Frames of a project: the main clip's range, the current frame and the per-frame
// operations that worker runs call, with the test controls that steer them.
#include "model/ProjectModel.h"
#include "model/TestHooks.h"
#include "velmor.h"

#include <QMutex>
#include <functional>
#include <map>

namespace {

// Stored per operation name, so an operation has one planted fault at a time and planting another
// replaces it.
struct FsFault {
    unsigned int uiFrame = 0;
    standin::testing::StepFault eKind = standin::testing::StepFault::ReturnFalse;
};

// Guards the three maps below. It is taken while the registry lock is held, as in bFsTrack, so
// code holding it must not take the registry lock or the two could deadlock.
QMutex g_fsMutex;
std::map<std::string, unsigned int> g_fsCallCounts;
std::map<std::string, FsFault> g_fsFaults;
std::map<std::string, std::function<void(unsigned int)>> g_fsHooks;

unsigned int uiFsCount(const char* operation)
{
    QMutexLocker lock(&g_fsMutex);
    // A missing entry starts at zero, so the first call returns 1.
    return ++g_fsCallCounts[operation];
}

// A frame operation begins: counted, then the test's hook runs on the calling thread,
// outside every lock of the stand-in, so that it may hold a worker there.
void vFsEnter(const char* operation)
{
    const unsigned int call = uiFsCount(operation);
    // The hook is copied so that it can run after the mutex is released. It may then block, or
    // call vSetCallHook itself, without deadlocking on g_fsMutex.
    std::function<void(unsigned int)> hook;
    {
        QMutexLocker lock(&g_fsMutex);
        auto it = g_fsHooks.find(operation);
        if (it != g_fsHooks.end())
            hook = it->second;
    }
    if (hook)
        hook(call);
}

unsigned int uiFsFrameCount(const CW_ProjectRecord& record)
{
    auto it = record.mapClips.find(1);
    // Clip 1 alone sets the project's range. Until it is registered the count is 0, so
    // bMakeFrameCurrent refuses every frame.
    return it == record.mapClips.end() ? 0 : it->second.uiCount;
}

// A fault a test planted for this operation at this frame: false to return, or a throw.
bool bFsPlantedFault(const char* operation, unsigned int frame)
{
    FsFault fault;
    {
        QMutexLocker lock(&g_fsMutex);
        auto it = g_fsFaults.find(operation);
        if (it == g_fsFaults.end() || it->second.uiFrame != frame)
            return false;
        // The fault is copied, not removed, so it fires each time the operation reaches that frame
        // until it is replaced or reset.
        fault = it->second;
    }
    if (fault.eKind == standin::testing::StepFault::Throw)
        throw CW_Exception("The operation failed at frame " + std::to_string(frame) + ".",
                           std::string(operation) + ": planted fault");
    return true;
}

// Shared body of both tracking directions. Counting and the hook come before the registry lock, so
// a hook that holds this worker does not block other users of the registry. A planted fault is
// checked before the range, so it can also fire on the first or last frame.
CW_BOOL bFsTrack(CW_Instance project, const char* operation, bool forwards)
{
    vFsEnter(operation);
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    const unsigned int frame = record.uiCurrentFrame;
    if (bFsPlantedFault(operation, frame))
        return false;
    // With 10 frames, frame 8 may track on to 9, but at frame 9 the test is 10 >= 10 and throws.
    // Adding to the frame, not subtracting from the count, keeps an empty range from wrapping
    // round.
    if (forwards && frame + 1 >= uiFsFrameCount(record))
        throw CW_Exception("There is no next frame to track to.", std::string(operation) + ": last frame");
    if (!forwards && frame == 0)
        throw CW_Exception("There is no previous frame to track to.", std::string(operation) + ": first frame");
    // Logs the frame tracked from, before tracking starts, so the entry stays even if tracking
    // then fails.
    record.vecStepLog.push_back({operation, frame});
    if (record.bTrackStepsRecordOnly)
        return true;
    return standin::bTrackCurrentLayer(record, forwards, lock);
}

} // namespace

const CW_BaseClipInfo* pcstctGetBaseClipInfo(CW_Instance project, CW_CLIP_ID clip)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    auto it = project->mapClips.find(clip);
    // The pointer leads into the project's own map and outlives the lock, so it is good only while
    // the project and this clip's entry exist. Registering the clip again changes the data behind
    // it.
    return it == project->mapClips.end() ? nullptr : &it->second;
}

CW_BOOL bIsClipRegistered(CW_Instance project, CW_CLIP_ID clip)
{
    return pcstctGetBaseClipInfo(project, clip) != nullptr;
}

// A true result means that a planted fault tells the caller to fail, not that the frame was
// entered; a fault of the throwing kind leaves as a CW_Exception.
bool standin::bEnterFrameOperation(const char* operation, unsigned int frame)
{
    vFsEnter(operation);
    return bFsPlantedFault(operation, frame);
}

bool standin::bPlantedFault(const char* operation, unsigned int frame)
{
    // Counts the call but runs no hook, unlike bEnterFrameOperation, so a test cannot hold the
    // caller here.
    uiFsCount(operation);
    return bFsPlantedFault(operation, frame);
}

CW_BOOL bMakeFrameCurrent(CW_Instance project, unsigned int frame)
{
    vFsEnter("bMakeFrameCurrent");
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bMakeFrameCurrent");
    // Refused before the fault check, so a fault planted past the end of the range does not fire.
    if (frame >= uiFsFrameCount(record))
        return false;
    if (bFsPlantedFault("bMakeFrameCurrent", frame))
        return false;
    // Making the current frame current again succeeds and is logged, but sends no signal.
    const bool moved = record.uiCurrentFrame != frame;
    record.uiCurrentFrame = frame;
    record.vecStepLog.push_back({"bMakeFrameCurrent", frame});
    // Told outside the lock: a receiver on this thread reads the project again.
    const std::shared_ptr<TOLV_FrameManager> manager = record.pFrameManager;
    // The shared pointer copied above keeps the manager alive from here on, even if the project
    // closes meanwhile. The record must not be touched after this line.
    lock.unlock();
    if (moved && manager)
        emit manager->currentFrameChanged(float(frame));
    return true;
}

CW_BOOL bEventAllowed(CW_Instance project, int event, CW_MODULE module)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project) || module == CW_MODULE_NONE)
        return false;
    // A refusal set through vSetEventAllowed comes before the page rules below; an event that
    // neither refuses is allowed.
    if (project->setRefusedEvents.count({int(module), event}) != 0)
        return false;
    // The Track page's own actions need a current layer with tracking parameters.
    if (module == CW_MODULE_TRACK && (event == 58 || event == 61 || event == 62 || event == 143)) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(*project);
        return layer && layer->pTracking;
    }
    // So do the AdjustTrack page's: editing, restoring and smoothing.
    if (module == CW_MODULE_ADJUSTTRACK && (event == 58 || event == 86 || event == 143)) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(*project);
        return layer && layer->pTracking;
    }
    // The Stabilize page shows its parameters (63) and renders this frame (67), forwards
    // (65) and backwards (66) only with a current layer.
    if (module == CW_MODULE_STABILIZE && event >= 63 && event <= 67)
        return standin::pCurrentLayer(*project) != nullptr;
    return true;
}

CW_BOOL bBackupBuffers(CW_Instance project, bool, bool)
{
    vFsEnter("bBackupBuffers");
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bBackupBuffers");
    // Checked before logging, so a backup that fails by a planted fault leaves no entry in the
    // step log.
    if (bFsPlantedFault("bBackupBuffers", record.uiCurrentFrame))
        return false;
    // The stand-in keeps no image buffers yet, so there is nothing to copy.
    record.vecStepLog.push_back({"bBackupBuffers", record.uiCurrentFrame});
    return true;
}

CW_BOOL bFreeTemporaryMemoryBuffers(CW_Instance project)
{
    vFsEnter("bFreeTemporaryMemoryBuffers");
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bFreeTemporaryMemoryBuffers");
    // Succeeds unless a fault is planted at the current frame. Unlike the other operations here it
    // adds nothing to the step log.
    return !bFsPlantedFault("bFreeTemporaryMemoryBuffers", record.uiCurrentFrame);
}

CW_BOOL bTrackSelectionToNextFrame(CW_Instance project)
{
    return bFsTrack(project, "bTrackSelectionToNextFrame", true);
}

CW_BOOL bTrackSelectionToPreviousFrame(CW_Instance project)
{
    // bFsTrack reads the current frame but does not set it; bMakeFrameCurrent is what moves it.
    return bFsTrack(project, "bTrackSelectionToPreviousFrame", false);
}

namespace standin::testing {

void vRegisterClip(CW_Instance project, CW_CLIP_ID clip, const CW_BaseClipInfo& info)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (registry.bIsLive(project))
        project->mapClips[clip] = info;
}

std::vector<LoggedStep> vecGetStepLog(CW_Instance project)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // Returned as a copy made under the lock, so a test can read it while workers go on adding
    // steps.
    return registry.bIsLive(project) ? project->vecStepLog : std::vector<LoggedStep>();
}

void vSetEventAllowed(CW_Instance project, CW_MODULE module, int event, bool allowed)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return;
    // Allowing only withdraws an earlier refusal; an event that needs a current layer is still
    // refused without one.
    if (allowed)
        project->setRefusedEvents.erase({int(module), event});
    else
        project->setRefusedEvents.insert({int(module), event});
}

void vSetStepFault(const std::string& operation, unsigned int frame, StepFault kind)
{
    QMutexLocker lock(&g_fsMutex);
    g_fsFaults[operation] = FsFault{frame, kind};
}

unsigned int uiGetCallCount(const std::string& operation)
{
    QMutexLocker lock(&g_fsMutex);
    auto it = g_fsCallCounts.find(operation);
    // Looked up with find, so asking about an operation that was never called gives 0 and adds no
    // entry.
    return it == g_fsCallCounts.end() ? 0 : it->second;
}

void vSetCallHook(const std::string& operation, std::function<void(unsigned int)> hook)
{
    QMutexLocker lock(&g_fsMutex);
    // An empty function removes the hook. A call that has already copied the old one in vFsEnter
    // still runs it.
    if (hook)
        g_fsHooks[operation] = std::move(hook);
    else
        g_fsHooks.erase(operation);
}

void vSetTrackStepsRecordOnly(CW_Instance project, bool recordOnly)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // While this is set, tracking still counts, runs hooks, checks faults and range, and logs,
    // then returns true without tracking the layer.
    if (registry.bIsLive(project))
        project->bTrackStepsRecordOnly = recordOnly;
}

std::string strGetLastTrackMessage(CW_Instance project)
{
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    return registry.bIsLive(project) ? project->strLastTrackMessage : std::string();
}

void vResetFrameSteps()
{
    // Clears what is kept per operation name for all projects at once. Step logs, refused events
    // and the record-only flag live in each project and stay.
    QMutexLocker lock(&g_fsMutex);
    g_fsCallCounts.clear();
    g_fsFaults.clear();
    g_fsHooks.clear();
}

} // namespace standin::testing
