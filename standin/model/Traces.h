// The traces the tracking pages draw and select from: the paths, around the current frame,
// of the current layer's surface corners (Track) and reference points (AdjustTrack).
#pragma once

#include "model/ProjectModel.h"

#include <QPointF>
#include <utility>
#include <vector>

namespace standin {

// The selection's name for the surface's trace: its four corners are selected frame by frame.
const std::pair<int, int> kSurfaceTrace {-1, -1};
// The longest trace drawn or searched either side of the current frame.
constexpr int kiMaximumTraceLength = 1000;

struct TracePath {
    // kSurfaceTrace, or a reference point's (corner, offset).
    std::pair<int, int> trace = kSurfaceTrace;
    // The path's points in frame order.
    std::vector<std::pair<unsigned int, QPointF>> vecPoints;
};

// The paths the module's overlay draws for the current layer within traceLength frames of the
// current frame: for AdjustTrack the current reference point's and, with unselectedTraces,
// the other active points'; for the other pages one path for each surface corner through the
// frames where the surface is keyed. The caller holds the registry lock.
std::vector<TracePath> vecVisibleTraces(
    const CW_ProjectRecord& record, int module, int traceLength, bool unselectedTraces);

// Draws the module's traces into the overlay (image coordinates already set up): the surface
// corners' paths (AdjustTrack draws its points' paths itself), a mark on every trace point,
// the selected ones larger in the selection colour, and the rectangle of a selection being
// dragged.
void vDrawTraces(CW_Instance project, int module, double markerSize, int traceLength, bool unselectedTraces);

} // namespace standin
