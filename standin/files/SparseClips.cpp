// Sparse clips: the discrete frames of a clip and the program's unload and changed marks.
// The project file's section that keeps the frames is in ProjectFileSparse.cpp.
#include "files/ProjectFile.h"
#include "model/ProjectModel.h"
#include "files/ViewerFrames.h"
#include "tamsin.h"
#include "files/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <map>
#include <thread>

namespace {

// An entry comes into being with the clip's first mark; a clip without one reads as never unloaded
// and unchanged. Nothing here lowers the count or clears the flag again.
struct ScClipMarks {
    unsigned int uiUnloads = 0;
    bool bChanged = false;
};

// Guarded by the registry's mutex. Closed projects keep their addresses, so a key never
// comes back for another project.
std::map<std::pair<CW_Instance, CW_CLIP_ID>, ScClipMarks> g_scMarks;

// Guards the delays alone, so that looking one up never has to wait for the registry's mutex.
QMutex g_scDelayMutex;
std::map<std::string, int> g_scDelays;

// Throws unless both maps hold the clip. The callers rely on this afterwards: at() would throw a
// less telling exception, and operator[] would quietly add an empty clip. Call it with the
// registry's mutex held.
void vScRequireClip(const CW_ProjectRecord& record, CW_CLIP_ID clip, const char* operation)
{
    if (!record.mapClips.count(clip) || !record.mapClipFiles.count(clip))
        throw CW_Exception("The clip is not part of the project.", std::string(operation) + ": unknown clip");
}

// The stored count wins; when it is zero, the range of file numbers decides, both ends included.
// Files 10 to 14 give 5, and a reversed range still gives 1.
unsigned int uiScFrameCount(const CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    const CW_BaseClipInfo& base = record.mapClips.at(clip);
    if (base.uiCount)
        return base.uiCount;
    const CW_ClipInfo& files = record.mapClipFiles.at(clip);
    return unsigned(std::max(1, files.iLastFileNumber - files.iFirstFileNumber + 1));
}

// The search stops at the end of the array, so a path without a terminator is refused before
// anything reads it as a string.
bool bScPathTerminated(const CW_DiscreteFrame& frame)
{
    return std::memchr(frame.acPath, 0, CW_DiscreteFrame::kuiPathBytes) != nullptr;
}

} // namespace

// Replaces the clip's whole list of chosen frames. Every record is checked into a local vector
// first, so a bad one throws with the clip and the project's changed flag untouched.
void vSetDiscreteFrames(CW_Instance project, CW_CLIP_ID clip, Tam_List* records, bool allFrames)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetDiscreteFrames");
    vScRequireClip(record, clip, "vSetDiscreteFrames");
    const unsigned int count = uiScFrameCount(record, clip);
    if (tam_list_size(records) > standin::projectfile::kiMaximumDiscreteFrames)
        throw CW_Exception("A clip cannot have that many chosen frames.", "vSetDiscreteFrames: too many records");
    std::vector<CW_DiscreteFrame> frames;
    for (Tam_ListElement* element = tam_list_head(records); element; element = tam_list_next(element)) {
        const auto* frame = static_cast<const CW_DiscreteFrame*>(tam_list_data(element));
        if (!frame || !bScPathTerminated(*frame) || frame->acPath[0] == 0)
            throw CW_Exception("A chosen frame has no file name.", "vSetDiscreteFrames: bad path");
        // Positions count from zero within the clip: with a count of 5, 0 to 4 pass and 5 throws.
        // Repeated positions are not filtered out.
        if (frame->iFrame < 0 || unsigned(frame->iFrame) >= count)
            throw CW_Exception("A chosen frame lies outside the clip.", "vSetDiscreteFrames: frame out of range");
        // The record is copied, so the clip keeps no pointer into the caller's list.
        frames.push_back(*frame);
    }
    CW_ClipInfo& files = record.mapClipFiles[clip];
    files.vecDiscreteFrames = std::move(frames);
    // The flag only holds along with chosen frames; an empty list clears it whatever the caller
    // passed.
    files.bAllFrames = allFrames && !files.vecDiscreteFrames.empty();
    record.bChanged = true;
}

void vUnloadClip(CW_Instance project, CW_CLIP_ID clip, void*)
{
    {
        // The lock covers only the check and the count; this block ends, releasing it, before the
        // decoded frames are forgotten.
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        CW_ProjectRecord& record = standin::stctOpenProject(project, "vUnloadClip");
        vScRequireClip(record, clip, "vUnloadClip");
        ++g_scMarks[{project, clip}].uiUnloads;
    }
    // Decoded images are kept by file, whoever reads them: the files may now be others.
    standin::vForgetDecodedFrames();
}

void vSetClipHasChanged(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetClipHasChanged");
    vScRequireClip(record, clip, "vSetClipHasChanged");
    g_scMarks[{project, clip}].bChanged = true;
    // The project is marked as well as the clip, unlike in vUnloadClip, which leaves the project's
    // flag alone.
    record.bChanged = true;
}

namespace standin {

void vDelayForTest(const char* operation)
{
    int milliseconds = 0;
    {
        // Only the lookup is locked. The sleep comes after the release, so a waiting operation
        // does not hold up other threads that read or set delays.
        QMutexLocker lock(&g_scDelayMutex);
        auto it = g_scDelays.find(operation);
        if (it != g_scDelays.end())
            milliseconds = it->second;
    }
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace standin

namespace standin::testing {

unsigned int uiGetClipUnloadCount(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // find() rather than operator[], so that asking leaves no entry behind. The project is not
    // checked for being open.
    auto it = g_scMarks.find({project, clip});
    return it == g_scMarks.end() ? 0 : it->second.uiUnloads;
}

bool bGetClipHasChanged(CW_Instance project, CW_CLIP_ID clip)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    auto it = g_scMarks.find({project, clip});
    return it != g_scMarks.end() && it->second.bChanged;
}

void vSetOperationDelay(const std::string& operation, int milliseconds)
{
    QMutexLocker lock(&g_scDelayMutex);
    if (milliseconds > 0)
        g_scDelays[operation] = milliseconds;
    else
        g_scDelays.erase(operation);
}

} // namespace standin::testing
