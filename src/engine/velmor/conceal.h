// Layers as the Conceal page hides an object with them: a layer's conceal parameters and the
// per-frame runs that treat the layer's region into its output clip, and their undo.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"

// A layer's conceal parameters, keyed by frame (the frame as a float); the two clips are read
// at time 0.
class CW_ConcealParameterSet : public Murn::ParameterSet {
public:
    explicit CW_ConcealParameterSet(const QString& name);

    Murn::NumericParameter<unsigned int>* const pInputClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    // A Gaussian of this standard deviation (pixels).
    Murn::NumericParameter<bool>* const pSmoothing;
    Murn::NumericParameter<float>* const pSmoothingSize;
    // Noise of this strength (0..5, in tenths of the full range), the same for a frame each
    // time it is rendered.
    Murn::NumericParameter<bool>* const pNoise;
    Murn::NumericParameter<float>* const pNoiseLevel;
    // 0 none, 1 squares, 2 basalt-like cells, of the box size in pixels.
    Murn::NumericParameter<unsigned int>* const pPixellation;
    Murn::NumericParameter<unsigned int>* const pBoxSize;
    // A colour (0..1) laid over the region at the opacity.
    Murn::NumericParameter<bool>* const pColour;
    Murn::NumericParameter<float>* const pRed;
    Murn::NumericParameter<float>* const pGreen;
    Murn::NumericParameter<float>* const pBlue;
    Murn::NumericParameter<float>* const pOpacity;
};

// A layer's conceal parameters; null for an unknown layer.
CW_ConcealParameterSet* pGetConcealParameters(CW_Instance project, int layer);
template <> CW_ConcealParameterSet* pGetLayerParameterSet<CW_ConcealParameterSet>(CW_Instance project, int layer);

// Treats the current layer's region at the current frame, the frame after it or the frame
// before it and writes the frame into the layer's output clip. With tracking on, the layer is
// first tracked onto the next or previous frame (its shape and surface keyed there). False,
// with the reason told to the user, when it cannot (past the clip's ends among them).
CW_BOOL bConcealSelectionCurrentFrame(CW_Instance project);
CW_BOOL bConcealSelectionNextFrame(CW_Instance project);
CW_BOOL bConcealSelectionPreviousFrame(CW_Instance project);
// Whether the steps track the layer as they go.
void vSetConcealTrackOnRender(CW_Instance project, bool track);
// Deletes the current layer's treated frames from its output clip; true when a frame went.
CW_BOOL bUndoConcealSelectionInRange(CW_Instance project, unsigned int first, unsigned int count);
CW_BOOL bUndoConcealSelectionCurrentFrame(CW_Instance project);
// The current layer's output clip; 0 without one.
CW_CLIP_ID eGetConcealOutputClipID(CW_Instance project);

// Reduces the grain of the current frame, or of the frame before it, of the clip the viewer
// shows (its first clip when it shows a result): each pixel the median of it and its
// neighbouring frames aligned by the current layer's surface (an edge-preserving filter of
// the frame alone without a layer or neighbours), written into the stand-in's own clip
// "RemoveGrain_" and the clip's name. False, with the reason told, when it cannot.
CW_BOOL bRemoveGrainCurrentFrame(CW_Instance project);
CW_BOOL bRemoveGrainPreviousFrame(CW_Instance project);
// The clip the grain removal writes for the clip the viewer shows; made when needed, 0
// without a project.
CW_CLIP_ID eGetRemoveGrainOutputClipID(CW_Instance project);
