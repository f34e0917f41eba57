// The Warper module: a 17 x 17 mesh of weighted control points per layer that warps the
// layer's input clip (or, in insert-warp mode, the layer's insert clip onto the input clip),
// the mesh's selection in the viewer, and the warp renders.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"
#include "../morvel.h"
#include "listing.h"

#include <QString>
#include <array>

// The Warper module's parameters of a layer, kept among the layer's own parameters (so the
// project file holds them); every one keyed by frame (the frame as a float). The mesh's
// point k (row k / 17 from the bottom edge, column k % 17 from the left) has a weight in
// mesh cells, y upwards: the point's content is carried by weight x cell size.
class CW_WarperParameterSet : public Murn::ParameterSet {
public:
    CW_WarperParameterSet(const QString& name, CW_LayerParameterSet& layer);
    static constexpr int kiMeshPoints = 289;

    Murn::NumericParameter<unsigned int>* const pInputClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    // The warped insert alone, with its alpha (insert-warp mode).
    Murn::NumericParameter<unsigned int>* const pLayerClip;
    // Off: insert-warp mode, the layer's insert clip is warped onto the input clip.
    Murn::NumericParameter<bool>* const pWarpInputClip;
    Murn::NumericParameter<bool>* const pApplyMatteToSource;
    Murn::NumericParameter<bool>* const pApplyMatteToDestination;
    Murn::NumericParameter<bool>* const pUseAlphaOfInputClip;
    Murn::NumericParameter<bool>* const pUseAlphaOfWarpClip;
    // The mesh's outer ring stays where it is.
    Murn::NumericParameter<bool>* const pApplyEdgeLock;
    Murn::NumericParameter<bool>* const pLockUnselectedPoints;
    std::array<Murn::NumericParameter<float>*, kiMeshPoints> apMeshX;
    std::array<Murn::NumericParameter<float>*, kiMeshPoints> apMeshY;
};
// The layer's set; null for an unknown layer. Made on first use.
CW_WarperParameterSet* pGetWarperParameters(CW_Instance project, int layer);

// The bottom-edge and twist tables of the mesh's global controls (read only; the first
// component of each entry is the field's value at [row][column]).
const Tam_Vector2_f (*aagvec2fGetWarperMeshBottomAdjustment(CW_Instance project))[17];
const Tam_Vector2_f (*aagvec2fGetWarperMeshTwistAdjustment(CW_Instance project))[17];

// Renders the current layer's warp at the current, next or previous frame into its output
// clip: the input clip resampled through the mesh (bilinear over the mesh cells), or in
// insert-warp mode the insert clip so warped and composited onto the input clip, the warped
// insert alone going to the layer clip. False, with the reason told to the user, when the
// frame cannot be rendered.
CW_BOOL bWarpSelectionCurrentFrame(CW_Instance project);
CW_BOOL bWarpSelectionNextFrame(CW_Instance project);
CW_BOOL bWarpSelectionPreviousFrame(CW_Instance project);
CW_BOOL bInsertWarpSelectionCurrentFrame(CW_Instance project);
CW_BOOL bInsertWarpSelectionNextFrame(CW_Instance project);
CW_BOOL bInsertWarpSelectionPreviousFrame(CW_Instance project);
// Takes the rendered warp frames (output and, in insert-warp mode, layer clip) back; true
// when any was there.
CW_BOOL bUndoWarpSelectionCurrentFrame(CW_Instance project, bool insertWarp);
CW_BOOL bUndoWarpSelectionInRange(CW_Instance project, unsigned int first, unsigned int count, bool insertWarp);
// The current layer's warp output clip at the current frame; 0 without one.
CW_CLIP_ID eGetWarperOutputClipID(CW_Instance project);

// The mesh points selected in the viewer (current layer). The weight of the first selected
// point; false when none is selected.
CW_BOOL bGetSelectedMeshPointWeight(CW_Instance project, bool currentFrame, Tam_Vector2_f* weight);
// Every selected point's weight set at the current frame, as one undo step.
CW_BOOL bSetAllSelectedMeshPointWeights(CW_Instance project, bool currentFrame, const Tam_Vector2_f* weight);
// Every selected point's weight moved by (dx, dy) mesh cells at the current frame, as one
// undo step; false when none is selected.
CW_BOOL bMoveAllSelectedMeshPoints(CW_Instance project, bool insertWarp, float dx, float dy);
// Where the first selected mesh point is shown in the frame; false when none is selected.
CW_BOOL bGetToolMeshPointPosition(CW_Instance project, float& x, float& y);
// The first selected point's weight; 3.4028235e38 when none is selected.
float fGetWarpSelectedPointX(CW_Instance project, bool currentFrame);
float fGetWarpSelectedPointY(CW_Instance project, bool currentFrame);
// A control point of the warp under the tool: the mesh has none, so always false.
CW_BOOL bGetToolControlPointPosition(CW_Instance project, bool& isTarget, float& x, float& y, float& x2, float& y2);
