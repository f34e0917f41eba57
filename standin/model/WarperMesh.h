// The Warper module's mesh inside the stand-in: the current layer's weights at a frame, the
// points selected in the viewer and their drag, and where each point is shown.
#pragma once

#include "model/ProjectModel.h"
#include "imaging/MeshWarp.h"

#include <QPointF>
#include <set>
#include <vector>

namespace standin {

struct WarperState {
    // Selected mesh points of the current layer (parameter order).
    std::set<int> setSelected;
    int iSelectionLayer = 0;
    // A drag of the selection: the layer, frame, press point and the weights it started from.
    bool bDragging = false;
    bool bMoved = false;
    int iDragLayer = 0;
    unsigned int uiDragFrame = 0;
    QPointF ptAnchor;
    std::vector<std::pair<float, float>> vecStart;
};

WarperState& stctWarperState(CW_ProjectRecord& record);
// The layer's mesh at a frame; false (zero mesh) when the layer has no warper parameters.
bool bReadMesh(const LayerRecord& layer, float frame, imaging::MeshWeights& mesh);
// The frame the mesh spreads over: the main clip's.
void vMeshFrameSize(const CW_ProjectRecord& record, int& width, int& height);
// Where each point of the current layer's mesh is shown at the current frame (rest position
// moved by its weight); empty without a current layer.
std::vector<QPointF> vecShownMeshPoints(CW_ProjectRecord& record);
// The current layer's selected points (those of another layer are dropped).
std::set<int> setSelectedMeshPoints(CW_ProjectRecord& record);

// Viewer input with the mesh shown: a left press on a point selects it and starts its drag
// (the selection's weights follow the pointer); the release makes the drag one undo step.
// True when the mesh took the event.
bool bMeshPress(CW_ProjectRecord& record, CW_INPUTDEVICEFLAGS flags, float x, float y);
bool bMeshMove(CW_ProjectRecord& record, float x, float y);
bool bMeshRelease(CW_ProjectRecord& record);
// The current layer's mesh keys nearest before and after the current frame; -1 where none.
void vWarperPreviousAndNext(CW_ProjectRecord& record, int& previous, int& next);
// Where the first selected mesh point is shown at a frame; false without a selection.
bool bSelectedMeshPointAt(CW_ProjectRecord& record, unsigned int frame, float& x, float& y);

} // namespace standin
