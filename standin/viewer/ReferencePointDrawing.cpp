// The AdjustTrack overlay's reference points, drawn in image coordinates after the layers.
#include <GL/gl.h>

#include "model/LayerGeometry.h"
#include "model/ReferencePoints.h"

#include <algorithm>
#include <cmath>

namespace standin {

namespace {

struct RdPoint {
    QPointF ptAt;
    bool bCurrent = false;
    std::vector<QPointF> vecTrace;
};

// What one drawing needs, copied out of the project under the registry's lock so that the OpenGL
// calls can run after it is released.
struct RdScene {
    std::vector<RdPoint> vecActive;
    std::vector<std::vector<QPointF>> vecInactiveTraces;
    // Set only when the current point is the active one of its corner, has a position and has
    // settings; the centre and sizes below mean something only then.
    bool bHasSearch = false;
    QPointF ptSearchCentre;
    double dSearchX = 0.0;
    double dSearchY = 0.0;
    double dMotionX = 0.0;
    double dMotionY = 0.0;
    CW_Color aColours[5];
};

// The point's positions over the frames either side, where it has one.
std::vector<QPointF> vecRdTrace(const LayerGeometry& geometry, const ReferencePoints& points, int corner, int offset,
    unsigned int frame, int length)
{
    std::vector<QPointF> trace;
    // Stops at frame 0, as the unsigned difference would wrap. Frame 3 with length 10 covers
    // frames 0 to 13, frame 20 with length 5 covers 15 to 25. Frames without a position are left
    // out, so the strip later runs straight across the gap.
    const unsigned int from = frame > unsigned(length) ? frame - unsigned(length) : 0u;
    for (unsigned int k = from; length > 0 && k <= frame + unsigned(length); ++k)
        if (const auto at = optPointPosition(geometry, points, corner, offset, k))
            trace.push_back(*at);
    return trace;
}

// Gathers the scene under the lock. A project that is no longer live gives an empty scene, and one
// whose current layer has no AdjustTrack data gives the colours alone.
RdScene stctRdScene(CW_Instance project, bool inactiveTraces, bool unselectedTraces, int traceLength)
{
    RdScene scene;
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // Asked under the lock and before the first use of the pointer, which may belong to a project
    // already closed.
    if (!registry.bIsLive(project))
        return scene;
    std::copy(std::begin(project->aSelectionColours), std::end(project->aSelectionColours), scene.aColours);
    LayerRecord* layer = pCurrentLayer(*project);
    if (!layer || !layer->pAdjustTrack)
        return scene;
    const ReferencePoints& points = layer->pAdjustTrack->points();
    const unsigned int frame = project->uiCurrentFrame;
    // A negative length becomes 0, which gives empty traces; the upper bound keeps a trace to at
    // most 2001 positions.
    const int length = std::clamp(traceLength, 0, 1000);
    for (int corner = 0; corner < 4; ++corner) {
        const int active = points.iActiveAt(frame, corner);
        for (int offset = 0; offset < int(points.aCorners[std::size_t(corner)].size()); ++offset) {
            const bool current = corner == points.iCurrentCorner && offset == points.iCurrentOffset;
            const auto at = optPointPosition(layer->geometry, points, corner, offset, frame);
            // Of each corner's points only the active one gets a marker; the others give at most a
            // trace, when asked for.
            if (offset != active) {
                if (inactiveTraces)
                    scene.vecInactiveTraces.push_back(
                        vecRdTrace(layer->geometry, points, corner, offset, frame, length));
                continue;
            }
            // An active point without a position at this frame is left out altogether, trace
            // included.
            if (!at)
                continue;
            RdPoint point;
            point.ptAt = *at;
            point.bCurrent = current;
            // The current point's trace is taken whatever the switch for unselected ones says.
            if (current || unselectedTraces)
                point.vecTrace = vecRdTrace(layer->geometry, points, corner, offset, frame, length);
            scene.vecActive.push_back(std::move(point));
            const auto& settings = points.aCorners[std::size_t(corner)][std::size_t(offset)].pSettings;
            if (current && settings) {
                scene.bHasSearch = true;
                scene.ptSearchCentre = *at;
                scene.dSearchX = settings->searchX.valueAt(float(frame));
                scene.dSearchY = settings->searchY.valueAt(float(frame));
                scene.dMotionX = settings->maxMotionX.valueAt(float(frame));
                scene.dMotionY = settings->maxMotionY.valueAt(float(frame));
            }
        }
    }
    return scene;
}

void vRdColour(const CW_Color& c)
{
    glColor4f(c.r, c.g, c.b, 1.0f);
}

void vRdStrip(const std::vector<QPointF>& points)
{
    if (points.size() < 2)
        return;
    glBegin(GL_LINE_STRIP);
    for (const QPointF& p : points)
        glVertex2d(p.x(), p.y());
    glEnd();
}

void vRdBox(const QPointF& centre, double halfX, double halfY)
{
    glBegin(GL_LINE_LOOP);
    glVertex2d(centre.x() - halfX, centre.y() - halfY);
    glVertex2d(centre.x() + halfX, centre.y() - halfY);
    glVertex2d(centre.x() + halfX, centre.y() + halfY);
    glVertex2d(centre.x() - halfX, centre.y() + halfY);
    glEnd();
}

} // namespace

// Copies the scene, then draws it in image coordinates, so the image matrices must be loaded
// before the call. Inactive traces come first and lie beneath the active points. Texturing and
// blending are left switched off for whatever is drawn next.
void vDrawReferencePoints(CW_Instance project, double markerSize, bool inactiveTraces, bool unselectedTraces,
    bool searchWindow, int traceLength)
{
    const RdScene scene = stctRdScene(project, inactiveTraces, unselectedTraces, traceLength);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(1.0f);
    vRdColour(scene.aColours[CW_SELECTION_SWITCHED_OFF_POINT]);
    for (const auto& trace : scene.vecInactiveTraces)
        vRdStrip(trace);
    for (const RdPoint& point : scene.vecActive) {
        vRdColour(scene.aColours[point.bCurrent ? CW_SELECTION_SELECTED_LAYER : CW_SELECTION_UNSELECTED_LAYER]);
        vRdStrip(point.vecTrace);
        // A cross on the point; the current one larger, in a box.
        const double arm = (point.bCurrent ? 5.0 : 3.0) * markerSize;
        // The arms are in image pixels: with a marker size of 1 the current point's reach 5 either
        // side and stick out of its box, which reaches 2; the other points' arms reach 3.
        glBegin(GL_LINES);
        glVertex2d(point.ptAt.x() - arm, point.ptAt.y());
        glVertex2d(point.ptAt.x() + arm, point.ptAt.y());
        glVertex2d(point.ptAt.x(), point.ptAt.y() - arm);
        glVertex2d(point.ptAt.x(), point.ptAt.y() + arm);
        glEnd();
        if (point.bCurrent)
            vRdBox(point.ptAt, 2.0 * markerSize, 2.0 * markerSize);
    }
    if (searchWindow && scene.bHasSearch) {
        // The patch auto-nudge matches, and how far around it it looks.
        vRdColour(scene.aColours[CW_SELECTION_SELECTED_LAYER]);
        // The sizes are taken as half widths. With a search of 10 and a motion of 4, the solid box
        // reaches 10 from the centre and the dashed one 14.
        vRdBox(scene.ptSearchCentre, scene.dSearchX, scene.dSearchY);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x0f0f);
        vRdBox(scene.ptSearchCentre, scene.dSearchX + scene.dMotionX, scene.dSearchY + scene.dMotionY);
        // Switched off again, or later lines in this context would be dashed too.
        glDisable(GL_LINE_STIPPLE);
    }
}

} // namespace standin
