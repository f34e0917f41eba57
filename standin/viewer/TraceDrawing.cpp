// The tracking pages' traces in the overlay: the surface corners' paths, the trace points
// with the selected ones marked, and the rectangle of a selection being dragged.
#include <GL/gl.h>

#include "model/Traces.h"
#include "velmor.h"

#include <algorithm>
#include <iterator>

namespace standin {

namespace {

// A copy of what the overlay draws, made under the registry's lock and drawn without it.
struct TdScene {
    std::vector<TracePath> vecTraces;
    // The selected frames of each trace, under the same pair that a path carries as its trace.
    std::map<std::pair<int, int>, std::set<unsigned int>> mapSelected;
    bool bDragging = false;
    QPointF ptFrom;
    QPointF ptTo;
    CW_Color aColours[5];
};

TdScene stctTdScene(CW_Instance project, int module, int traceLength, bool unselectedTraces)
{
    TdScene scene;
    auto& registry = ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // Checked under the lock before the project is touched; a closed project draws as an empty
    // scene.
    if (!registry.bIsLive(project))
        return scene;
    std::copy(std::begin(project->aSelectionColours), std::end(project->aSelectionColours), scene.aColours);
    scene.vecTraces = vecVisibleTraces(*project, module, traceLength, unselectedTraces);
    const TraceSelection& selection = project->traceSelection;
    // The selection belongs to one layer. While another layer is current, its traces show no
    // selected points.
    if (selection.iLayer == project->viewer.iCurrentLayer)
        scene.mapSelected = selection.mapFrames;
    // The rectangle shows only on the page where the drag began; the two points are of use only
    // while this is true.
    scene.bDragging = selection.bDragging && selection.iModule == module;
    scene.ptFrom = selection.ptFrom;
    scene.ptTo = selection.ptTo;
    return scene;
}

void vTdColour(const CW_Color& c)
{
    glColor4f(c.r, c.g, c.b, 1.0f);
}

void vTdMarker(const QPointF& p, double half)
{
    glBegin(GL_QUADS);
    glVertex2d(p.x() - half, p.y() - half);
    glVertex2d(p.x() + half, p.y() - half);
    glVertex2d(p.x() + half, p.y() + half);
    glVertex2d(p.x() - half, p.y() + half);
    glEnd();
}

} // namespace

// Draws the paths first, then the markers over them, then the selection rectangle. It works in
// image coordinates, so the image matrices must be loaded already.
void vDrawTraces(CW_Instance project, int module, double markerSize, int traceLength, bool unselectedTraces)
{
    const TdScene scene = stctTdScene(project, module, traceLength, unselectedTraces);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(1.0f);
    const CW_Color& traceColour = scene.aColours[CW_SELECTION_SWITCHED_OFF_POINT];
    // On the AdjustTrack page the connecting lines are left out and only the markers are drawn.
    if (module != CW_MODULE_ADJUSTTRACK) {
        vTdColour(traceColour);
        for (const TracePath& path : scene.vecTraces) {
            if (path.vecPoints.size() < 2)
                continue;
            glBegin(GL_LINE_STRIP);
            for (const auto& point : path.vecPoints)
                glVertex2d(point.second.x(), point.second.y());
            glEnd();
        }
    }
    // The points a click or a drag can take; the selected ones stand out.
    for (const TracePath& path : scene.vecTraces) {
        // Looked up once for the whole path; a trace with nothing selected has no entry, and all
        // its points are drawn plain.
        const auto selected = scene.mapSelected.find(path.trace);
        for (const auto& [frame, at] : path.vecPoints) {
            const bool chosen = selected != scene.mapSelected.end() && selected->second.count(frame) != 0;
            vTdColour(chosen ? scene.aColours[CW_SELECTION_SELECTED_LAYER] : traceColour);
            // The size is half the square's side: with a marker size of 4 a selected point is 8
            // across and a plain one 4.
            vTdMarker(at, (chosen ? 1.0 : 0.5) * markerSize);
        }
    }
    if (scene.bDragging) {
        vTdColour(scene.aColours[CW_SELECTION_SELECTED_LAYER]);
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x0f0f);
        glBegin(GL_LINE_LOOP);
        // Two opposite corners give the rectangle, so the drag may run in either direction on both
        // axes.
        glVertex2d(scene.ptFrom.x(), scene.ptFrom.y());
        glVertex2d(scene.ptTo.x(), scene.ptFrom.y());
        glVertex2d(scene.ptTo.x(), scene.ptTo.y());
        glVertex2d(scene.ptFrom.x(), scene.ptTo.y());
        glEnd();
        glDisable(GL_LINE_STIPPLE);
    }
}

} // namespace standin
