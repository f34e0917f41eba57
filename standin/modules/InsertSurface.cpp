// The insert's place on the current layer's surface: the offset surface's corners, the
// homography from the insert's square onto it in the camera's plane, and the surface keyed
// by the Insert page's Fit Surface to ROI.
#include "Vosk.h"
#include "imaging/Geometry.h"
#include "imaging/Insert.h"
#include "model/InsertSurfaceOffset.h"
#include "model/LayerGeometry.h"
#include "model/ReferencePoints.h"
#include "velmor.h"

#include <cmath>
#include <optional>

using standin::withProject;

namespace {

using standin::imaging::Point2;
using standin::imaging::Quad;

// The current layer's offset surface at the current frame (top-left first, clockwise on the
// screen); none without a layer, insert parameters or surface, or when the offset has no quad.
std::optional<Quad> optIsOffsetSurface(CW_ProjectRecord& record)
{
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return std::nullopt;
    const auto surface = standin::optSurfaceAt(layer->geometry, record.uiCurrentFrame);
    CW_InsertParameterSet* p = pGetInsertParameters(&record, layer->iID);
    if (!surface || !p)
        return std::nullopt;
    Quad quad;
    for (std::size_t i = 0; i < 4; ++i)
        quad[i] = {(*surface)[i].x(), (*surface)[i].y()};
    const auto moved
        = standin::imaging::quadOffsetSurface(quad, standin::stctSurfaceOffsetAt(*p, float(record.uiCurrentFrame)));
    if (!moved)
        return std::nullopt;
    return *moved;
}

} // namespace

// Tells three cases apart: failed stays true without a current layer or with a corner outside 0 to
// 3; failed is false with CW_NO_POSITION in x and y when the layer is there but has no offset
// quad; otherwise x and y hold the corner.
void vGetOffsetSurfacePosition(CW_Instance project, int corner, float& x, float& y, bool& failed)
{
    x = CW_NO_POSITION;
    y = CW_NO_POSITION;
    failed = true;
    withProject(project, "vGetOffsetSurfacePosition", [&](CW_ProjectRecord& r) {
        if (!standin::pCurrentLayer(r) || corner < 0 || corner >= 4)
            return;
        failed = false;
        if (const auto quad = optIsOffsetSurface(r)) {
            // The caller's corner number is not the storage index; iSurfaceIndex converts it.
            // vSetSurfacePosition converts its corners the same way, so the two must stay in step.
            const Point2& at = (*quad)[std::size_t(standin::iSurfaceIndex(corner))];
            x = float(at.x);
            y = float(at.y);
        }
    });
}

// Keys the whole surface at the current frame: corners not kept are replaced, the others hold
// their place at that frame. Without a command the key is committed at once; with one, the change
// is made and its undo joins the caller's command. Throws when there is no surface or a replaced
// corner is not finite.
void vSetSurfacePosition(CW_Instance project, const float corners[4][2], const bool keep[4], CW_MacroCommand* command)
{
    withProject(project, "vSetSurfacePosition", [&](CW_ProjectRecord& r) {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        const unsigned int frame = r.uiCurrentFrame;
        const auto now = layer ? standin::optSurfaceAt(layer->geometry, frame) : std::nullopt;
        if (!now)
            throw CW_Exception("The layer has no surface to move.", "vSetSurfacePosition: no surface");
        standin::SurfaceCorners after = *now;
        for (int corner = 0; corner < 4; ++corner) {
            // A kept corner is skipped before the finite test, so its entry in corners may hold
            // anything.
            if (keep[corner])
                continue;
            if (!std::isfinite(corners[corner][0]) || !std::isfinite(corners[corner][1]))
                throw CW_Exception("A surface corner has no position.", "vSetSurfacePosition: corner not finite");
            after[std::size_t(standin::iSurfaceIndex(corner))] = QPointF(corners[corner][0], corners[corner][1]);
        }
        if (!command) {
            standin::vCommitGeometryKey(r, layer->iID, frame, std::nullopt, after, "SetParameter");
            return;
        }
        // Stays empty when the surface has no key at this frame; undo then erases the new key
        // instead of leaving one with the former corners.
        std::optional<standin::SurfaceCorners> before;
        if (const auto key = layer->geometry.mapSurfaceKeys.find(frame); key != layer->geometry.mapSurfaceKeys.end())
            before = key->second;
        CW_ProjectRecord* record = &r;
        const int id = layer->iID;
        // Undo and redo can call this after the function has returned, so it takes the registry's
        // lock itself and finds the layer again by id; if the layer is gone it does nothing.
        auto apply = [record, id, frame](const std::optional<standin::SurfaceCorners>& keys) {
            QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
            standin::LayerRecord* l = standin::pFindLayer(*record, id);
            if (!l)
                return;
            if (keys)
                l->geometry.mapSurfaceKeys[frame] = *keys;
            else
                l->geometry.mapSurfaceKeys.erase(frame);
        };
        apply(after);
        command->vAddStep([apply, after] { apply(after); }, [apply, before] { apply(before); });
    });
}

CW_BOOL bGetSurfaceHomographyAndWarpCamera(CW_Instance project, Tam_Mat33& homography, Tam_Camera& camera)
{
    std::optional<Quad> quad;
    CW_CLIP_ID background = 0;
    unsigned int frame = 0;
    withProject(project, "bGetSurfaceHomographyAndWarpCamera", [&](CW_ProjectRecord& r) {
        quad = optIsOffsetSurface(r);
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        CW_InsertParameterSet* p = layer ? pGetInsertParameters(&r, layer->iID) : nullptr;
        frame = r.uiCurrentFrame;
        background = p ? p->pBackgroundClip->valueAt(float(frame)) : 0u;
    });
    // From here on camera may be filled even though a later step returns false; homography is
    // written only on success.
    if (!quad || background == 0 || !getCamera(project, background, frame, camera))
        return false;
    // Side 1 around the origin, corners in the quad's order because the fit pairs them by index:
    // (-0.5, -0.5) goes with the top-left corner.
    static const Quad square {{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};
    std::vector<Point2> from;
    std::vector<Point2> to;
    for (std::size_t i = 0; i < 4; ++i) {
        const double image[3] = {(*quad)[i].x, (*quad)[i].y, 1.0};
        double plane[3] = {0.0, 0.0, 1.0};
        if (!tam_camera_image_to_plane(&camera, image, plane))
            return false;
        from.push_back(square[i]);
        to.push_back({plane[0], plane[1]});
    }
    const auto fitted = standin::imaging::homFitDlt(from, to);
    if (!fitted || !fitted->isFinite())
        return false;
    // The square's centre lies on the surface: its third coordinate is made positive, so
    // that only a surface folded behind the camera gives points with a negative one.
    const double sign = (*fitted)(2, 2) < 0.0 ? -1.0 : 1.0;
    // At the centre (0, 0) the third coordinate is the entry (2, 2) itself. If that is -0.8, all
    // nine entries change sign and it becomes 0.8; the mapped points stay the same, since a common
    // factor cancels in the division.
    for (int k = 0; k < 9; ++k)
        homography.m[k] = sign * fitted->values()[std::size_t(k)];
    return true;
}
