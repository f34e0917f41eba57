// The engine calls of the Colour page that belong to no other module: the frame-warp switches
// an insert-clip import sets, and the video output's answer whether it draws the frames.
#include "model/ProjectModel.h"
#include "brandor.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <atomic>

using standin::withProject;

namespace {

std::atomic<int> g_iVideoOutputDrawsFrames {0};

} // namespace

void vSetFrameWarpUsingSurface(CW_Instance project, bool warpFrame, bool insertOnly)
{
    withProject(project, "vSetFrameWarpUsingSurface", [&](CW_ProjectRecord& r) {
        r.bFrameWarpUsingSurface = warpFrame;
        r.bFrameWarpInsertOnly = insertOnly;
    });
}

namespace standin {

// No board is installed here, so nothing draws the frames but the viewer unless a test says so.
int iVideoOutputDrawsFrames(int)
{
    return g_iVideoOutputDrawsFrames.load();
}

} // namespace standin

namespace standin::testing {

void vSetVideoOutputDrawsFrames(int answer)
{
    g_iVideoOutputDrawsFrames.store(answer);
}

std::pair<bool, bool> pairGetFrameWarpUsingSurface(CW_Instance project)
{
    return withProject(project, "pairGetFrameWarpUsingSurface",
        [](CW_ProjectRecord& r) { return std::make_pair(r.bFrameWarpUsingSurface, r.bFrameWarpInsertOnly); });
}

} // namespace standin::testing
