// The model's test controls, and the hooks its workers' frame operations call (counted,
// held or failed on purpose by a test). Each room declares the controls it implements beside
// the state they reach, so that no room needs the test API; testing/testing.h gathers them.
#pragma once

#include "cwbase.h"
#include "media/TestHooks.h"
#include "model/ProjectModel.h"

#include <QString>
#include <functional>
#include <string>
#include <vector>

namespace standin::testing {

// Registers a clip on a project; clip 1 gives the project its frame range.
void vRegisterClip(CW_Instance project, CW_CLIP_ID clip, const CW_BaseClipInfo& info);
// The frame operations the project ran, in order, with the frame each ran on.
std::vector<LoggedStep> vecGetStepLog(CW_Instance project);
void vSetEventAllowed(CW_Instance project, CW_MODULE module, int event, bool allowed);
// Makes an operation (by its function name) return false, or throw CW_Exception, when it
// runs on the given frame. One planted fault per operation.
enum class StepFault { ReturnFalse, Throw };
void vSetStepFault(const std::string& operation, unsigned int frame, StepFault kind);
// How often an operation ran since the last reset.
unsigned int uiGetCallCount(const std::string& operation);
// Runs the hook each time a frame operation of worker runs begins (the track steps,
// bMakeFrameCurrent, bBackupBuffers, bFreeTemporaryMemoryBuffers), or the tracking-data
// import starts to read its file (vImportTrackingData, on the thread that reads it), on the calling thread
// and outside the stand-in's locks, with the operation's call number since the last reset;
// so a test can hold a worker at a known point. An empty function removes it.
void vSetCallHook(const std::string& operation, std::function<void(unsigned int call)> hook);
// Makes the track steps of a project record their frame and succeed without tracking, for
// tests of the runs rather than of tracking.
void vSetTrackStepsRecordOnly(CW_Instance project, bool recordOnly);
// Why the last track step of the project failed; empty when it did not.
std::string strGetLastTrackMessage(CW_Instance project);
// Forgets planted faults, hooks and call counts.
void vResetFrameSteps();
// The project's cache settings: the clip the engine keeps first and whether it recycles.
struct CacheSettings {
    CW_CLIP_ID ePriorityClip = 0;
    bool bRecycle = true;
};
CacheSettings stctGetCacheSettings(CW_Instance project);
// Clip listing: the clip's name, description, base clip (0: its own base) and whether it
// is a garbage matte; registers the clip when needed and announces the change.
void vSetClipListing(CW_Instance project, CW_CLIP_ID clip, const QString& name, const CW_ClipInfo& info,
    CW_CLIP_ID baseClip = 0, bool garbageMatte = false);
// Forgets a clip and announces the change.
void vUnregisterClip(CW_Instance project, CW_CLIP_ID clip);
// Adds a layer with an empty parameter set; the new layer's ID, -1 for an invalid handle.
int iAddLayer(CW_Instance project, const QString& name);
// Removes a layer; its parameters send their removal notices.
void vRemoveLayer(CW_Instance project, int layer);
// Shows frames as time codes (true) or frame numbers.
void vSetUseTimeCode(CW_Instance project, bool useTimeCode);
// What the user settings pushed into a project, read back.
struct PushedSettings {
    std::string strDefaultExtension;
    std::string strCacheReadFormats;
    std::string strCacheWriteFormats;
    int iOriginalCacheRun = 0;
    // Component order: point, selected, unselected, rendered, switched-off point.
    CW_Color aSelectionColours[5];
    double dXSplineDefaultWeight = 0.0;
    double dBezierDefaultLength = 0.0;
    unsigned int uiForceAllocThreshold = 0;
    unsigned int uiMaximumHistorySize = 0;
};
PushedSettings stctGetPushedSettings(CW_Instance project);
// Program-wide pushes: the error-detection level and video-hardware releases; the file
// cache folder and the video board's flag are read through the I/O library itself.
bool bGetFullErrorDetection();
unsigned int uiGetHardwareControllerReleases();
void vResetProgramSettings();
// The undo history: commits a step (the oldest beyond the bound go) and lists the steps.
void vCommitUndoStep(CW_Instance project, const std::string& label);
std::vector<std::string> vecGetUndoSteps(CW_Instance project);
// How the user interface last asked the project's edits to key.
struct KeyingSwitches {
    bool bAutoKey = true;
    bool bUberKey = false;
    bool bUnifiedSpline = true;
};
KeyingSwitches stctGetKeyingSwitches(CW_Instance project);
// Makes the shape's and the modules' keyframeable questions answer as given.
void vPlantKeyframeable(CW_Instance project, bool canAdd, bool canDelete);

// Every change notice of every parameter since the program started: an edit that writes
// nothing leaves it as it was.
unsigned long long uiGetParameterChangeCount();

} // namespace standin::testing

namespace standin {

// A frame operation of worker runs begins at a frame: counted, the test's hook for it run
// (outside the stand-in's locks), then true when a test planted a false result there (a
// planted throw throws).
bool bEnterFrameOperation(const char* operation, unsigned int frame);

} // namespace standin
