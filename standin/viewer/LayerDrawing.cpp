// Drawing layers in the viewer: the X-spline and Bezier layer tools add points, a press on
// the first point closes the shape into a new layer; the pointer selects a layer and drags
// its shape points and surface corners, keyed at the current frame. Each finished edit is
// one step of the project's undo history.
#include "model/LayerGeometry.h"
#include "model/LayerSwitches.h"
#include "model/ProjectModel.h"
#include "Vosk.h"
#include "velmor.h"

#include <cmath>

namespace standin {

namespace {

// How near (in screen pixels) a press must be to a point to take it.
constexpr double kdLdPickPixels = 8.0;

// The pick radius in image pixels: 8 screen pixels divided by the zoom, so at zoom 2 a press takes
// points within 4 image pixels and at zoom 0.5 within 16. The floor of 0.001 keeps the division
// from blowing up at a zoom near zero.
double dLdPick(const CW_ProjectRecord& record)
{
    return kdLdPickPixels / std::max(1e-3, double(record.viewer.fZoom));
}

double dLdDistance(double x0, double y0, double x1, double y1)
{
    return std::hypot(x1 - x0, y1 - y0);
}

// Even-odd test: counts the polygon's edges crossed by a line running from the point towards
// larger x, and an odd number means inside. For the square (0,0) to (10,10) and the point (5,5),
// only the edge at x = 10 counts. An empty polygon gives false, since the loop ends before the
// wrapped index j is used.
bool bLdInside(const std::vector<QPointF>& polygon, double x, double y)
{
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[j];
        // One end must lie strictly below y in value or equal to it and the other above, so a
        // horizontal edge is skipped before the division by b.y - a.y, and a corner shared by two
        // edges is not counted twice.
        if ((a.y() > y) != (b.y() > y) && x < (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()) + a.x())
            inside = !inside;
    }
    return inside;
}

// Default tangents and weights of a new shape's points, from the user's defaults.
void vLdFinishPoints(const CW_ProjectRecord& record, int kind, std::vector<ShapePoint>& points)
{
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        ShapePoint& p = points[i];
        // The shape is closed, so the first and last points are neighbours. Adding n before
        // subtracting keeps the unsigned index from wrapping at i = 0.
        const ShapePoint& before = points[(i + n - 1) % n];
        const ShapePoint& after = points[(i + 1) % n];
        if (kind == CW_TOOL_ADD_BEZIER_LAYER) {
            // The tangents run parallel to the line between the two neighbours, as offsets from
            // the point. With neighbours at (0,0) and (10,4) and a default length of 0.25, the out
            // tangent is (2.5, 1) and the in tangent its mirror, so the curve passes smoothly
            // through the point.
            const double tx = (after.dX - before.dX) * record.dBezierDefaultLength;
            const double ty = (after.dY - before.dY) * record.dBezierDefaultLength;
            p.dOutX = tx;
            p.dOutY = ty;
            p.dInX = -tx;
            p.dInY = -ty;
        } else {
            p.dWeight = record.dXSplineDefaultWeight;
        }
    }
}

} // namespace

// Both halves of the step share one parked record: doing moves the layer from it into the project,
// undoing moves it back. The halves keep a plain pointer to the project, so the record must stay
// at its address for as long as the step can run.
void vAddLayerAsUndoStep(CW_ProjectRecord& record, std::shared_ptr<LayerRecord> layer, const std::string& label)
{
    // The new layer leaves the project on undo and comes back whole on redo.
    CW_ProjectRecord* project = &record;
    // Read before the next line moves the pointer away, which leaves it null.
    const int id = layer->iID;
    auto parked = std::move(layer);
    auto command = std::make_shared<Vosk::CompositeCommand>();
    command->vAddStep(
        [project, parked, id] {
            // A record without parameters is the empty one left behind once the layer has gone
            // into the project, so doing the step twice adds nothing.
            if (!parked->pParameters)
                return;
            project->vecLayers.push_back(std::move(*parked));
            *parked = LayerRecord();
            // Selected corners and points are indices into the current layer, so they are dropped
            // whenever that layer changes.
            standin::vSetCurrentLayer(*project, id);
            project->iSelectedCorner = -1;
            project->iSelectedShapePoint = -1;
        },
        [project, parked, id] {
            // Found by ID and not by position, because other layers may have come, gone or moved
            // since the step was done.
            auto& layers = project->vecLayers;
            for (auto it = layers.begin(); it != layers.end(); ++it)
                if (it->iID == id) {
                    *parked = std::move(*it);
                    layers.erase(it);
                    break;
                }
            // Another layer that has become current in the meantime stays so.
            if (project->viewer.iCurrentLayer == id)
                standin::vSetCurrentLayer(*project, -1);
            project->iSelectedCorner = -1;
            project->iSelectedShapePoint = -1;
        });
    // The first run goes through the same code as a later redo; the step is handed to the history
    // already done.
    command->do_it(nullptr);
    vPushUndoStep(record, {command, record.uiCurrentFrame, label});
}

// Turns the pending points into a layer keyed at the current frame. Fewer than three points make
// no shape: they are thrown away and the result is false, with the tool left as it was.
bool bCloseDrawnShape(CW_ProjectRecord& record)
{
    GeometryEdit& edit = record.edit;
    const int kind = record.viewer.eTool == CW_TOOL_ADD_BEZIER_LAYER ? CW_TOOL_ADD_BEZIER_LAYER
                                                                     : CW_TOOL_ADD_XSPLINE_LAYER;
    if (edit.vecPendingPoints.size() < 3) {
        edit.vecPendingPoints.clear();
        return false;
    }
    // A moved-from vector has no guaranteed content, so it is also cleared; otherwise the next
    // shape could start with leftovers.
    std::vector<ShapePoint> points = std::move(edit.vecPendingPoints);
    edit.vecPendingPoints.clear();
    vLdFinishPoints(record, kind, points);

    auto layer = std::make_shared<LayerRecord>();
    // The number is used up even if the layer is undone, so a later layer cannot take the ID that
    // a redo brings back.
    layer->iID = record.iNextLayerID++;
    layer->qstrName = QStringLiteral("Layer %1").arg(layer->iID);
    layer->pParameters = std::make_unique<CW_LayerParameterSet>(layer->qstrName);
    layer->pParameters->pAddNumeric<bool>(QStringLiteral("Tracked"), false, false, true);
    layer->pTracking = std::make_unique<CW_TrackingParameterSet>(layer->qstrName);
    layer->geometry.iShapeKind = kind;
    // Shape and surface are both keyed at the drawing frame; bGeometryMove moves nothing unless it
    // finds both.
    layer->geometry.mapShapeKeys[record.uiCurrentFrame] = points;
    layer->geometry.mapSurfaceKeys[record.uiCurrentFrame] = stctSurfaceAround(kind, points);
    layer->uiReferenceFrame = record.uiCurrentFrame;

    vAddLayerAsUndoStep(record, layer, "NewLayer");
    record.viewer.eTool = CW_TOOL_POINTER;
    record.viewer.bSelectionsChanged = true;
    return true;
}

double dPickDistance(const CW_ProjectRecord& record)
{
    return dLdPick(record);
}

// Returns true when the press was used: a point was added, a shape closed, a point picked or a
// layer made current. A picked point starts a drag only if its layer may change at this frame;
// bGeometryMove and bGeometryRelease then carry on from the state stored in the edit.
bool bGeometryPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, bool autoKey, float x, float y)
{
    if (!(flags & 0x20))
        return false;
    const CW_TOOL tool = record.viewer.eTool;
    const double pick = dLdPick(record);
    if (tool == CW_TOOL_ADD_XSPLINE_LAYER || tool == CW_TOOL_ADD_BEZIER_LAYER) {
        std::vector<ShapePoint>& pending = record.edit.vecPendingPoints;
        // Only from three points on does a press near the first one close the shape; before that
        // it adds another point there.
        if (pending.size() >= 3 && dLdDistance(pending.front().dX, pending.front().dY, x, y) <= pick)
            return bCloseDrawnShape(record);
        ShapePoint point;
        point.dX = x;
        point.dY = y;
        pending.push_back(point);
        return true;
    }
    if (tool != CW_TOOL_POINTER)
        return false;

    const unsigned int frame = record.uiCurrentFrame;
    // Points of the current layer first: surface corners, then shape points.
    LayerRecord* current = pCurrentLayer(record);
    // Cleared first, so that a press away from the points deselects, and because the searches
    // below take a negative corner to mean that nothing is found yet.
    record.iSelectedCorner = -1;
    record.iSelectedShapePoint = -1;
    if (current) {
        const auto surface = optSurfaceAt(current->geometry, frame);
        const auto shape = optShapeAt(current->geometry, frame);
        for (int c = 0; surface && c < 4 && record.iSelectedCorner < 0; ++c)
            if (dLdDistance((*surface)[c].x(), (*surface)[c].y(), x, y) <= pick)
                record.iSelectedCorner = c;
        for (std::size_t i = 0; shape && record.iSelectedCorner < 0 && i < shape->size(); ++i)
            if (dLdDistance((*shape)[i].dX, (*shape)[i].dY, x, y) <= pick) {
                record.iSelectedShapePoint = int(i);
                break;
            }
        // The shape points are searched only when no corner was hit, so a corner wins where both
        // lie under the pointer. A point of a layer that may not change is still selected, but no
        // drag begins.
        if (record.iSelectedCorner >= 0 || record.iSelectedShapePoint >= 0) {
            const bool keyHere = current->geometry.mapShapeKeys.count(frame) != 0
                || current->geometry.mapSurfaceKeys.count(frame) != 0;
            // Without auto-key a frame with no key of its own is not changed; a locked layer
            // is not changed at all.
            if ((!autoKey && !keyHere) || bLayerLockedAt(*current, frame))
                return true;
            // The frame's own keys are kept as they are before the drag, an empty value meaning
            // there was none. The release compares with them and puts them back. The layer is
            // noted by ID, to be looked up anew at each move.
            GeometryEdit& edit = record.edit;
            edit.bDragging = true;
            edit.iLayer = current->iID;
            edit.uiFrame = frame;
            edit.optShapeBefore.reset();
            edit.optSurfaceBefore.reset();
            if (auto it = current->geometry.mapShapeKeys.find(frame); it != current->geometry.mapShapeKeys.end())
                edit.optShapeBefore = it->second;
            if (auto it = current->geometry.mapSurfaceKeys.find(frame); it != current->geometry.mapSurfaceKeys.end())
                edit.optSurfaceBefore = it->second;
            record.viewer.bHasToolPosition = true;
            record.viewer.fToolX = x;
            record.viewer.fToolY = y;
            return true;
        }
    }
    // Otherwise the topmost layer whose shape holds the point becomes current.
    for (auto it = record.vecLayers.rbegin(); it != record.vecLayers.rend(); ++it) {
        const auto shape = optShapeAt(it->geometry, frame);
        if (bLayerDrawnAt(*it, record.uiCurrentFrame) && shape
            && bLdInside(vecShapeOutline(it->geometry.iShapeKind, *shape), x, y)) {
            standin::vSetCurrentLayer(record, it->iID);
            record.viewer.bSelectionsChanged = true;
            return true;
        }
    }
    return false;
}

// The current layer is tried first, by its corners, its points and its outline, so it wins even
// under another layer. The others count by outline alone, from the top down. Nothing is selected
// or changed, and 0 means no layer.
int iLayerUnderPointer(const CW_ProjectRecord& record, float x, float y)
{
    const unsigned int frame = record.uiCurrentFrame;
    const double pick = dLdPick(record);
    // The current layer is taken even hidden, so that it can be shown again from the popup.
    for (const LayerRecord& layer : record.vecLayers) {
        if (layer.iID != record.viewer.iCurrentLayer)
            continue;
        const auto surface = optSurfaceAt(layer.geometry, frame);
        const auto shape = optShapeAt(layer.geometry, frame);
        for (int c = 0; surface && c < 4; ++c)
            if (dLdDistance((*surface)[c].x(), (*surface)[c].y(), x, y) <= pick)
                return layer.iID;
        for (std::size_t i = 0; shape && i < shape->size(); ++i)
            if (dLdDistance((*shape)[i].dX, (*shape)[i].dY, x, y) <= pick)
                return layer.iID;
        if (shape && bLdInside(vecShapeOutline(layer.geometry.iShapeKind, *shape), x, y))
            return layer.iID;
    }
    for (auto it = record.vecLayers.rbegin(); it != record.vecLayers.rend(); ++it) {
        const auto shape = optShapeAt(it->geometry, frame);
        if (bLayerDrawnAt(*it, frame) && shape && bLdInside(vecShapeOutline(it->geometry.iShapeKind, *shape), x, y))
            return it->iID;
    }
    return 0;
}

// Puts the picked point exactly at the pointer and writes the result straight into the layer's
// keys, so that the drag shows at once. No undo step is made until bGeometryRelease.
bool bGeometryMove(CW_ProjectRecord& record, float x, float y)
{
    GeometryEdit& edit = record.edit;
    if (!edit.bDragging)
        return false;
    // The layer may have left the project during the drag, which then ends here.
    LayerRecord* layer = pFindLayer(record, edit.iLayer);
    if (!layer) {
        edit.bDragging = false;
        return false;
    }
    auto shape = optShapeAt(layer->geometry, edit.uiFrame);
    auto surface = optSurfaceAt(layer->geometry, edit.uiFrame);
    if (!shape || !surface)
        return false;
    // The index was taken at the press, so it is checked against the shape as it is now.
    const bool movesPoint = record.iSelectedCorner < 0 && record.iSelectedShapePoint >= 0
        && std::size_t(record.iSelectedShapePoint) < shape->size();
    if (record.iSelectedCorner >= 0)
        (*surface)[std::size_t(record.iSelectedCorner)] = QPointF(x, y);
    else if (movesPoint) {
        ShapePoint& p = (*shape)[std::size_t(record.iSelectedShapePoint)];
        p.dX = x;
        p.dY = y;
    }
    // The surface is keyed whichever point moves. The shape is keyed as well with unified
    // keyframing or when one of its own points moves; a corner dragged without unified keyframing
    // leaves the shape's keys alone.
    layer->geometry.mapSurfaceKeys[edit.uiFrame] = *surface;
    if (record.bUnifiedSplineKeyframing) {
        // Both are keyed, so the frame's shape and surface stay together.
        layer->geometry.mapShapeKeys[edit.uiFrame] = *shape;
    } else if (movesPoint) {
        // "Points" keyframing: the frame keys the moved point besides those it keyed already.
        const std::vector<ShapePoint>* before = edit.optShapeBefore ? &*edit.optShapeBefore : nullptr;
        // The flags are rebuilt from the keys before the drag: if points 0 and 2 were keyed and
        // point 1 moves, then 0, 1 and 2 are keyed. With no earlier key only the moved point is.
        for (std::size_t i = 0; i < shape->size(); ++i)
            (*shape)[i].bKeyed = before && i < before->size() && (*before)[i].bKeyed;
        (*shape)[std::size_t(record.iSelectedShapePoint)].bKeyed = true;
        layer->geometry.mapShapeKeys[edit.uiFrame] = *shape;
    }
    record.viewer.bHasToolPosition = true;
    record.viewer.fToolX = x;
    record.viewer.fToolY = y;
    return true;
}

// Ends the drag and turns what it did to the frame's keys into one undo step. False means there
// was no drag, the layer is gone or nothing changed.
bool bGeometryRelease(CW_ProjectRecord& record)
{
    GeometryEdit& edit = record.edit;
    if (!edit.bDragging)
        return false;
    edit.bDragging = false;
    LayerRecord* layer = pFindLayer(record, edit.iLayer);
    if (!layer)
        return false;
    std::optional<std::vector<ShapePoint>> shapeAfter;
    std::optional<SurfaceCorners> surfaceAfter;
    // Only keys lying on this very frame are read. If the drag made a key where there was none,
    // that counts as a change even when the point ends where it began.
    if (auto it = layer->geometry.mapShapeKeys.find(edit.uiFrame); it != layer->geometry.mapShapeKeys.end())
        shapeAfter = it->second;
    if (auto it = layer->geometry.mapSurfaceKeys.find(edit.uiFrame); it != layer->geometry.mapSurfaceKeys.end())
        surfaceAfter = it->second;
    // A press that moved nothing is no step.
    if (shapeAfter == edit.optShapeBefore && surfaceAfter == edit.optSurfaceBefore)
        return false;
    // The keys are back as before the drag; the step puts the new ones in.
    auto restore = [&](const std::optional<std::vector<ShapePoint>>& shape, const std::optional<SurfaceCorners>& surface) {
        // An empty value means the frame had no key, so the one made by the drag is removed and
        // not overwritten.
        if (shape)
            layer->geometry.mapShapeKeys[edit.uiFrame] = *shape;
        else
            layer->geometry.mapShapeKeys.erase(edit.uiFrame);
        if (surface)
            layer->geometry.mapSurfaceKeys[edit.uiFrame] = *surface;
        else
            layer->geometry.mapSurfaceKeys.erase(edit.uiFrame);
    };
    restore(edit.optShapeBefore, edit.optSurfaceBefore);
    vCommitGeometryKey(record, edit.iLayer, edit.uiFrame, shapeAfter, surfaceAfter,
        record.iSelectedCorner >= 0 ? "MoveSurfaceCorner" : "MoveShapePoint");
    return true;
}

} // namespace standin
