// Test controls of the file side: image I/O, decoded frames, project writes, sparse clips,
// and the hooks its writers call (read-only folders, delays).
#pragma once

#include "model/TestHooks.h"

#include <QImage>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace standin::testing {

// Replaces a layer's shape and surface keys.
void vSetLayerGeometry(CW_Instance project, int layer, const LayerGeometry& geometry);
// Marks a layer as used, or not, by a module's processing.
void vSetRenderLayer(CW_Instance project, CW_MODULE module, int layer, bool render);
// The memory the decoded frames may take, in place of their share of the frame memory until
// that is next set up (vBRD_GLResizeCacheMBytes, vBRD_GLInitialiseTextures), and how many
// are kept now.
void vSetDecodedFrameBudget(size_t bytes);
size_t uiGetDecodedFrameCount();
// Whether the file's decoded frame is kept now.
bool bHoldsDecodedFrame(const QString& path);
// The bytes the decoded frames hold now: those kept and the room held by those being decoded.
size_t uiGetDecodedFrameBytes();
// Nothing waits to be decoded ahead and no worker is decoding; whether workers exist.
bool bDecodeAheadIdle();
// Frames being decoded now, on the workers or the drawing thread, not yet kept.
size_t uiGetFramesBeingDecoded();
bool bDecodeAheadRunning();
// Every decode on a worker takes at least this long (0 by default), so that tests can see
// decodes overlap; the most workers that decoded at once, and the files the workers
// started on, in order, since the last reset.
void vSetDecodeAheadDelay(int milliseconds);
int iGetMostDecodesAtOnce();
std::vector<QString> vecGetDecodeAheadStarts();
void vResetDecodeAheadLog();
// Projects from real image files, and project files written on demand.
// Every project write sleeps this long once it has its copy (0 by default), so that tests
// can overlap writes; and the most writes that were ever under way at once.
void vSetProjectWriteDelay(int milliseconds);
int iGetMostProjectWritesAtOnce();
// Writes that have taken their copy of the project and not yet finished.
int iGetProjectWritesUnderWay();
void vPfsNoteWrite(const QString& path);
// Every project write (save, auto-save, the test writes) puts the new copy whole under a
// temporary name beside the file, then lets it replace the file. The hook is called on the
// writing thread at each step with the file's path: throwing stops the write there, and
// the files stay as that step left them; waiting pauses it. An empty function clears it.
enum class ProjectWriteStep { Started, NewCopyWritten, Replaced };
void vSetProjectWriteHook(std::function<void(ProjectWriteStep, const QString&)> hook);
// Whether renders work on a run's next frame while they write this one (on by default).
void vSetWorkAhead(bool ahead);
// What the renders' work ahead holds of the frame memory now, the way it is counted against
// the renders' share, and the most it held since the last reset.
size_t uiGetRenderAheadBytes();
size_t uiGetMostRenderAheadBytes();
void vResetMostRenderAheadBytes();
// The next count threads for work ahead fail to start, as when the system has none to give.
void vRefuseAheadThreads(int count);
// A project whose clip 1 is the image sequence the file belongs to; throws when unreadable.
CW_Instance pCreateProjectFromClip(const QString& imagePath, const QString& name);
// Writes the project file with the given format version and makes it the project's file.
void vWriteProjectFile(CW_Instance project, const QString& path, unsigned int version);
void vSetProjectFilePath(CW_Instance project, const QString& path);
// What the close-down handed to the engine's clean-up, call by call.
struct CleanUpCall {
    int iSave = 0;
    bool bRetain = false;
    std::vector<CW_CLIP_ID> vecClips;
};
std::vector<CleanUpCall> vecGetCleanUpCalls();
// Makes the clean-up refuse (return false).
void vSetCleanUpRefused(bool refused);
void vResetProjectFiles();
// Sparse clips: how often the program unloaded a clip, and whether it marked it changed.
unsigned int uiGetClipUnloadCount(CW_Instance project, CW_CLIP_ID clip);
bool bGetClipHasChanged(CW_Instance project, CW_CLIP_ID clip);
// Makes an operation (by its function name) wait this long before it starts; 0 clears it.
void vSetOperationDelay(const std::string& operation, int milliseconds);

// Makes file moves of clips (vMoveClipToNewDirectory, bMoveAllClipsToNewDirectory) fail
// once this many files of the call were moved; -1 lets them work again.
void vFailFileMovesAfter(int files);
// Makes the copy of a file moved to another file system fail at its first write with the
// error (as a full disk fails it) once this many files were copied; once only. Cleared by
// vFailFileMovesAfter.
void vFailFileCopyAfter(int files, int error);
// The image at a position of a clip as the engine reads it from its files: a field's rows
// for a clip of fields, a film frame for a pulldown clip, and by the start and end modes
// before and after the clip. Null for a black position.
QImage imgGetClipFrame(CW_Instance project, CW_CLIP_ID clip, long position);

} // namespace standin::testing

namespace standin {

// The wait a test set for the operation.
void vDelayForTest(const char* operation);

} // namespace standin
