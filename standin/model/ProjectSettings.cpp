// What the user settings push into the engine: per-project values kept in the project
// record, and the program-wide error-detection level, file cache and video output board.
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "brandor.h"
#include "model/TestHooks.h"
#include "velmor.h"
#include "velmor/project.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>

using namespace standin;

namespace {

// Guards g_bPsFullErrorDetection and g_strPsCacheFolder, which belong to the program and not to a
// project. Project records are guarded by the registry mutex instead, and no function here holds
// both.
QMutex g_psMutex;
bool g_bPsFullErrorDetection = false;

// Drops steps from the front of vecUndo until the limit is met. With 12 steps and a maximum of 10,
// dropped is 2, the serial of vecUndo[1] is remembered and the first two steps go.
void vPsTrimHistory(CW_ProjectRecord& record)
{
    // A maximum of 0 counts as 1, so the last step in the list survives.
    const size_t limit = std::max<size_t>(1, record.uiMaximumHistorySize);
    if (record.vecUndo.size() <= limit)
        return;
    const std::ptrdiff_t dropped = std::ptrdiff_t(record.vecUndo.size() - limit);
    // The serial of the last dropped step has to be read before the erase, which moves another
    // step into that index.
    record.uiTrimmedSerial = record.vecUndo[size_t(dropped - 1)].uiSerial;
    record.vecUndo.erase(record.vecUndo.begin(), record.vecUndo.begin() + dropped);
}

std::string g_strPsCacheFolder;

// No video output board exists on this machine; the flag is only remembered.
class PsVideoIO : public BRD_VideoIO {
public:
    bool bGetInstalled(int) const override { return false; }
    bool bGetEnabled() const override { return m_bEnabled; }
    void vSetEnabled(bool enabled) override { m_bEnabled = enabled; }
    void vReset() { m_bEnabled = false; }

private:
    // Atomic because the flag is read and set without g_psMutex.
    std::atomic<bool> m_bEnabled {false};
};

// One object with static storage, so the pointer from pGetVideoIO stays valid while the program
// runs and must not be deleted by whoever receives it.
PsVideoIO g_psVideoIO;
std::atomic<unsigned int> g_uiPsHardwareReleases {0};

} // namespace

void vSetDefaultFileExtension(CW_Instance project, const char* extensionUtf8)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // A null pointer is stored as an empty string, since building a std::string from null is
    // undefined.
    standin::stctOpenProject(project, "vSetDefaultFileExtension").strDefaultExtension
        = extensionUtf8 ? extensionUtf8 : "";
}

// Both lengths are tested before either list is stored, so a refused call changes neither. A list
// of exactly 65536 bytes still passes.
void vSetSupportImageCachingFormats(CW_Instance project, const std::string& readFormats, const std::string& writeFormats)
{
    // Lists longer than any the window makes are refused whole.
    if (readFormats.size() > 65536 || writeFormats.size() > 65536)
        throw CW_Exception("The list of image formats is too long.", "vSetSupportImageCachingFormats: too long");
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetSupportImageCachingFormats");
    record.strCacheReadFormats = readFormats;
    record.strCacheWriteFormats = writeFormats;
}

void vSetSelectionColor(CW_Instance project, int component, CW_BOOL, const CW_Color& colour)
{
    // The component is used as an array index below, so this test is what keeps the write inside
    // aSelectionColours. The unnamed flag parameter has no effect.
    if (component < CW_SELECTION_POINT || component > CW_SELECTION_SWITCHED_OFF_POINT)
        throw CW_Exception("There is no such overlay colour.", "vSetSelectionColor: component out of range");
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, "vSetSelectionColor").aSelectionColours[component] = colour;
}

void vSetContourModelDefaults(CW_Instance project, double xSplineWeight, double bezierLength)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vSetContourModelDefaults");
    record.dXSplineDefaultWeight = xSplineWeight;
    record.dBezierDefaultLength = bezierLength;
}

// The callback argument is ignored: the level is one value for the whole program.
void vSetEnableFullErrorDetection(CW_CallbackStruct*, CW_BOOL comprehensive)
{
    QMutexLocker lock(&g_psMutex);
    g_bPsFullErrorDetection = comprehensive;
}

void BRD_MemoryManager::vSetCacheFolder(const char* folderUtf8)
{
    QMutexLocker lock(&g_psMutex);
    g_strPsCacheFolder = folderUtf8 ? folderUtf8 : "";
}

std::string BRD_MemoryManager::strGetCacheFolder() const
{
    QMutexLocker lock(&g_psMutex);
    // The copy is made before the lock is released, so a later vSetCacheFolder cannot change the
    // string the caller holds.
    return g_strPsCacheFolder;
}

BRD_VideoIO* pGetVideoIO()
{
    return &g_psVideoIO;
}

// Nothing is released here; the call is only counted, for uiGetHardwareControllerReleases to
// report.
void vDestroyHardwareController()
{
    ++g_uiPsHardwareReleases;
}

namespace standin {

// Makes the file-local trimming available to other code. It takes no lock, so the caller has to
// hold the one guarding the record.
void vTrimUndoHistory(CW_ProjectRecord& record)
{
    vPsTrimHistory(record);
}

} // namespace standin

namespace standin::testing {

// Copies the values under a single lock, so the snapshot cannot mix settings from before and after
// a concurrent change.
PushedSettings stctGetPushedSettings(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    const CW_ProjectRecord& record = standin::stctOpenProject(project, "stctGetPushedSettings");
    PushedSettings settings;
    settings.strDefaultExtension = record.strDefaultExtension;
    settings.strCacheReadFormats = record.strCacheReadFormats;
    settings.strCacheWriteFormats = record.strCacheWriteFormats;
    settings.iOriginalCacheRun = record.iOriginalCacheRun;
    for (int i = 0; i < 5; ++i)
        settings.aSelectionColours[i] = record.aSelectionColours[i];
    settings.dXSplineDefaultWeight = record.dXSplineDefaultWeight;
    settings.dBezierDefaultLength = record.dBezierDefaultLength;
    settings.uiForceAllocThreshold = record.uiForceAllocThreshold;
    settings.uiMaximumHistorySize = record.uiMaximumHistorySize;
    return settings;
}

bool bGetFullErrorDetection()
{
    QMutexLocker lock(&g_psMutex);
    return g_bPsFullErrorDetection;
}

unsigned int uiGetHardwareControllerReleases()
{
    return g_uiPsHardwareReleases;
}

// Resets program-wide state only; settings stored in project records keep their values. The inner
// block ends the lock before the two atomics, which do not need it.
void vResetProgramSettings()
{
    {
        QMutexLocker lock(&g_psMutex);
        g_bPsFullErrorDetection = false;
        g_strPsCacheFolder.clear();
    }
    g_psVideoIO.vReset();
    g_uiPsHardwareReleases = 0;
}

void vCommitUndoStep(CW_Instance project, const std::string& label)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "vCommitUndoStep");
    // The command is given no steps of its own, so this entry exists for its label, its frame and
    // its place in the history.
    standin::vPushUndoStep(record, {std::make_shared<Vosk::CompositeCommand>(), record.uiCurrentFrame, label});
}

std::vector<std::string> vecGetUndoSteps(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    const CW_ProjectRecord& record = standin::stctOpenProject(project, "vecGetUndoSteps");
    std::vector<std::string> labels;
    // Labels come in vecUndo order, so the first one returned is the first that trimming would
    // drop.
    for (const standin::HistoryStep& step : record.vecUndo)
        labels.push_back(step.strLabel);
    return labels;
}

} // namespace standin::testing
