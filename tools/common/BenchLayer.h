// A layer drawn through the engine's tool calls as the Track page's user draws one, and its
// surface at a frame; shared by the benchmarks that track a quad.
#pragma once

#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QPointF>
#include <climits>
#include <vector>

namespace benchlayer {

using Quad = std::vector<QPointF>;

inline bool bPress(CW_Instance project, const QPointF& at)
{
    bool changed = false;
    vButtonDown(project, 0x20, changed, nullptr, true, float(at.x()), float(at.y()), true, true, true, true, true, true,
        false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
    return changed;
}

inline void vMove(CW_Instance project, const QPointF& to)
{
    eMove(project, 0x20, true, float(to.x()), float(to.y()), true, true, true, true, true, true, false, false, false,
        false, false, 0u, false, false, 0, false, false, false, false, false);
}

inline void vRelease(CW_Instance project, const QPointF& at)
{
    vButtonUp(project, 0x20, true, float(at.x()), float(at.y()), eGetCurrentToolType(project), INT_MAX, true, true,
        true, true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
        false);
}

// The layer drawn as the page's user would: the quad's corners pressed with the X-spline
// layer tool (corner points, weight 0), closed on the first, then each surface corner
// dragged from the box around the shape onto its corner of the quad.
inline int iDrawLayer(CW_Instance project, const Quad& quad)
{
    vSetContourModelDefaults(project, 0.0, 0.2);
    vSelectTool(project, CW_TOOL_ADD_XSPLINE_LAYER, INT_MAX);
    for (const QPointF& p : quad) {
        bPress(project, p);
        vRelease(project, p);
    }
    bPress(project, quad.front());
    vRelease(project, quad.front());
    const int layer = iGetCurrentSelectionID(project);
    if (layer == 0)
        return 0;
    const standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, layer);
    if (geometry.mapSurfaceKeys.empty())
        return 0;
    const standin::SurfaceCorners box = geometry.mapSurfaceKeys.begin()->second;
    for (std::size_t i = 0; i < 4; ++i) {
        bPress(project, box[i]);
        vMove(project, quad[i]);
        vRelease(project, quad[i]);
    }
    return layer;
}

inline Quad quadAt(CW_Instance project, int layer, unsigned int frame)
{
    const standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project, layer);
    auto it = geometry.mapSurfaceKeys.find(frame);
    if (it == geometry.mapSurfaceKeys.end())
        return {};
    return Quad(it->second.begin(), it->second.end());
}

} // namespace benchlayer
