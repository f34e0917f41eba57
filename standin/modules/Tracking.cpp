// Layers as planar surfaces: the current selection, tracking parameters and settings, and
// the answers the tracking pages ask of the engine between runs.
#include "model/Keyframes.h"
#include "model/LayerGeometry.h"
#include "model/LayerSwitches.h"
#include "model/ProjectModel.h"
#include "modules/TestHooks.h"
#include "imaging/Geometry.h"
#include "files/ViewerFrames.h"
#include "model/WarperMesh.h"
#include "brandor.h"
#include "velmor.h"

#include <atomic>
#include <cmath>
#include <limits>

using standin::withProject;

namespace {

// Answers questions about a project's current layer and stores tracking and viewer settings on the
// project record. Most entry points hand withProject a short callback that reads or writes the
// record, while the selection ID and tracking parameter lookups take the registry lock themselves
// and answer a dead handle with 0 or null. Point queries go through bTkCarry, which moves a point
// between frames with the plane motion of the current layer. The slot count below belongs to no
// project and is atomic because its setter takes no lock.
std::atomic<unsigned int> g_uiTkCacheSlots {0};

// Carries an image point from one frame to another with the current layer's surface
// (the plane's motion between them); false when the layer has no surface at either.
bool bTkCarry(CW_ProjectRecord& r, unsigned int from, unsigned int to, float& x, float& y)
{
    // x and y are written only at the very end, so on each false return the caller's point is
    // unchanged. Callers rely on this.
    const standin::LayerRecord* layer = standin::pCurrentLayer(r);
    if (!layer)
        return false;
    const auto a = standin::optSurfaceAt(layer->geometry, from);
    const auto b = standin::optSurfaceAt(layer->geometry, to);
    if (!a || !b)
        return false;
    // Corner i at one frame is paired with corner i at the other, so both surfaces must list their
    // corners in the same order. Four pairs are the fewest that fix a plane-to-plane mapping. If
    // every corner moves 5 to the right, the point (2, 3) comes out as (7, 3).
    std::vector<standin::imaging::Point2> pa;
    std::vector<standin::imaging::Point2> pb;
    for (std::size_t i = 0; i < 4; ++i) {
        pa.push_back({(*a)[i].x(), (*a)[i].y()});
        pb.push_back({(*b)[i].x(), (*b)[i].y()});
    }
    const auto motion = standin::imaging::homFitDlt(pa, pb);
    if (!motion)
        return false;
    const standin::imaging::Point2 p = motion->apply({x, y});
    // A perspective mapping divides by a term that can reach zero, which would give an infinite or
    // undefined point.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return false;
    x = float(p.x);
    y = float(p.y);
    return true;
}

} // namespace

int iGetCurrentSelectionID(CW_Instance project)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // A dead handle and an empty selection both give 0, so callers can't tell them apart.
    if (!registry.bIsLive(project))
        return 0;
    const standin::LayerRecord* layer = standin::pCurrentLayer(*project);
    return layer ? layer->iID : 0;
}

unsigned int uiGetCurrentSelectionFrameNumber(CW_Instance project)
{
    return withProject(project, "uiGetCurrentSelectionFrameNumber", [](CW_ProjectRecord& r) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        // The largest unsigned value stands for no layer, since 0 could be a real frame number.
        return layer ? layer->uiReferenceFrame : std::numeric_limits<unsigned int>::max();
    });
}

CW_BOOL bCurrentLayerVisible(CW_Instance project)
{
    return withProject(project, "bCurrentLayerVisible", [](CW_ProjectRecord& r) -> CW_BOOL {
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        return layer && standin::bLayerDrawnAt(*layer, r.uiCurrentFrame);
    });
}

CW_BOOL bCurrentLayerUnlocked(CW_Instance project)
{
    return withProject(project, "bCurrentLayerUnlocked", [](CW_ProjectRecord& r) -> CW_BOOL {
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        // False also covers having no current layer, so it doesn't by itself mean that the layer
        // is locked.
        return layer && !standin::bLayerLockedAt(*layer, r.uiCurrentFrame);
    });
}

CW_BOOL bUpdateLayerFrameToCurrentFrame(CW_Instance project)
{
    return withProject(project, "bUpdateLayerFrameToCurrentFrame", [](CW_ProjectRecord& r) -> CW_BOOL {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return false;
        // The project is marked changed only when the reference frame really moves: going from 12
        // to 12 leaves the flag alone, yet the run below is still started.
        if (layer->uiReferenceFrame != r.uiCurrentFrame) {
            layer->uiReferenceFrame = r.uiCurrentFrame;
            r.bChanged = true;
        }
        // Every run starts its track here.
        standin::vStartTrackRun(r);
        return true;
    });
}

CW_TrackingParameterSet* pGetTrackingParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    // The layer record keeps ownership and the lock ends with this call, so the pointer must not
    // be deleted or kept beyond the life of the layer's parameter set.
    return record ? record->pTracking.get() : nullptr;
}

template <> CW_TrackingParameterSet* pGetLayerParameterSet<CW_TrackingParameterSet>(CW_Instance project, int layer)
{
    return pGetTrackingParameters(project, layer);
}

unsigned int getTrackFrameJump(CW_Instance project)
{
    return withProject(project, "getTrackFrameJump", [](CW_ProjectRecord& r) { return r.uiTrackFrameJump; });
}

void setTrackFrameJump(CW_Instance project, unsigned int frames)
{
    withProject(project, "setTrackFrameJump", [frames](CW_ProjectRecord& r) { r.uiTrackFrameJump = frames; });
}

CW_BOOL bGetTrackIndividualFields(CW_Instance project)
{
    return withProject(
        project, "bGetTrackIndividualFields", [](CW_ProjectRecord& r) -> CW_BOOL { return r.bTrackIndividualFields; });
}

void vSetTrackIndividualFields(CW_Instance project, bool individual)
{
    withProject(project, "vSetTrackIndividualFields",
        [individual](CW_ProjectRecord& r) { r.bTrackIndividualFields = individual; });
}

void vSetHideOverlays(CW_Instance project, bool hide)
{
    withProject(project, "vSetHideOverlays", [hide](CW_ProjectRecord& r) { r.viewer.bHideOverlays = hide; });
}

CW_BOOL bClearOutMemoryBuffersAroundCurrentFrame(CW_Instance project)
{
    withProject(project, "bClearOutMemoryBuffersAroundCurrentFrame", [](CW_ProjectRecord&) {});
    standin::vForgetDecodedFrames();
    return true;
}

CW_BOOL bGetControlPointSelected(CW_Instance project)
{
    return withProject(project, "bGetControlPointSelected", [](CW_ProjectRecord& r) -> CW_BOOL {
        // Indices count from 0 and a negative one means nothing is selected, so corner 0 with
        // shape point -1 gives true. Without a current layer, leftover indices are ignored.
        return standin::pCurrentLayer(r) && (r.iSelectedShapePoint >= 0 || r.iSelectedCorner >= 0);
    });
}

CW_BOOL bGetCorrespondingToolPosition(CW_Instance project, unsigned int frame, float& x, float& y, int)
{
    return withProject(project, "bGetCorrespondingToolPosition", [&](CW_ProjectRecord& r) -> CW_BOOL {
        // This test comes first, so without a tool position even a selected mesh point gives
        // false.
        if (!r.viewer.bHasToolPosition)
            return false;
        // A selected mesh point is where its weights at that frame put it.
        if (standin::bSelectedMeshPointAt(r, frame, x, y))
            return true;
        // The tool position is taken as lying on the current frame and is carried from there in
        // local copies, leaving the stored position as it was.
        float px = r.viewer.fToolX;
        float py = r.viewer.fToolY;
        if (!bTkCarry(r, r.uiCurrentFrame, frame, px, py))
            return false;
        x = px;
        y = py;
        return true;
    });
}

void getInternalPreviousAndNextKeyframes(CW_Instance project, CW_MODULE module, int& previous, int& next)
{
    withProject(project, "getInternalPreviousAndNextKeyframes",
        [&](CW_ProjectRecord& r) { standin::vInternalPreviousAndNext(r, module, previous, next); });
}

void vApplyFrameWarpToPoint(CW_Instance project, unsigned int fromFrame, unsigned int toFrame, float& x, float& y)
{
    // The result of the carry is dropped: when no motion can be found, the point simply stays
    // where it was and the caller isn't told.
    withProject(project, "vApplyFrameWarpToPoint", [&](CW_ProjectRecord& r) { bTkCarry(r, fromFrame, toFrame, x, y); });
}

void vSetWarpedFrameDisplay(CW_Instance project, bool display)
{
    withProject(project, "vSetWarpedFrameDisplay", [display](CW_ProjectRecord& r) { r.bWarpedFrameDisplay = display; });
}

void vBRD_GLResizeCacheSlots(unsigned int count)
{
    // Frames of other clips are decoded on demand and not kept as textures, so the slots
    // are only remembered.
    g_uiTkCacheSlots = count;
}

namespace standin::testing {

void vSetDrawFault(CW_Instance project, const std::string& operation, const std::string& message)
{
    // An empty message removes the fault for that operation, and any other text sets or replaces
    // it, so a test clears a fault by passing the same operation with an empty message.
    withProject(project, "vSetDrawFault", [&](CW_ProjectRecord& r) {
        if (message.empty())
            r.viewer.mapDrawFaults.erase(operation);
        else
            r.viewer.mapDrawFaults[operation] = message;
    });
}

LayerGeometry stctGetLayerGeometry(CW_Instance project, int layer)
{
    return withProject(project, "stctGetLayerGeometry", [layer](CW_ProjectRecord& r) {
        const LayerRecord* record = pFindLayer(r, layer);
        // The caller gets its own copy, so changing it doesn't touch the layer. An unknown layer
        // ID yields a default-built geometry.
        return record ? record->geometry : LayerGeometry();
    });
}

} // namespace standin::testing
