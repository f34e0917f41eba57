// Layers as the Remove page takes an object out of a shot with them: a layer's remove
// parameters, the per-frame runs that fill the layer's region in its output clip, their undo,
// and the clean plates.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"

// A layer's remove parameters. Every member is keyed by frame (the frame as a float); the
// three clips are read at time 0. Frames are the engine's, counted from 0.
class CW_RemoveParameterSet : public Murn::ParameterSet {
public:
    explicit CW_RemoveParameterSet(const QString& name);

    // The clip the object is taken out of, the clean plates (0: none) and the clip the
    // results are written to (0: none yet).
    Murn::NumericParameter<unsigned int>* const pInputClip;
    Murn::NumericParameter<unsigned int>* const pCleanplateClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    // 0: clean plates together with the input clip; 1: no clean plate chosen; 2: clean
    // plates only. A clean-plate clip named while the use is 1 is used as with 0.
    Murn::NumericParameter<unsigned int>* const pCleanplateUse;
    // Usable pixels of several frames are averaged; otherwise each pixel takes one of them.
    Murn::NumericParameter<bool>* const pBlend;
    // Pixels over which the fill dissolves into the frame outside the region.
    Murn::NumericParameter<unsigned int>* const pDissolveWidth;
    // The frames filled from: within the search range, up to so many before and after the
    // rendered frame, every step-th.
    Murn::NumericParameter<unsigned int>* const pSearchFirstFrame;
    Murn::NumericParameter<unsigned int>* const pSearchLastFrame;
    Murn::NumericParameter<unsigned int>* const pFramesBefore;
    Murn::NumericParameter<unsigned int>* const pFramesAfter;
    Murn::NumericParameter<unsigned int>* const pStep;
    Murn::NumericParameter<bool>* const p3DCompensation;
    // Pixels no frame can give are inpainted from around them.
    Murn::NumericParameter<bool>* const pFloodFill;
    // 0 none, 1 one gain and offset (global), 2 a smooth gain map (local).
    Murn::NumericParameter<unsigned int>* const pIlluminationModel;
    Murn::NumericParameter<float>* const pInterpolatedSmoothingLevel;
    Murn::NumericParameter<float>* const pFloodFillSmoothingLevel;
};

// A layer's remove parameters; null for an unknown layer.
CW_RemoveParameterSet* pGetRemoveParameters(CW_Instance project, int layer);
template <> CW_RemoveParameterSet* pGetLayerParameterSet<CW_RemoveParameterSet>(CW_Instance project, int layer);

// Fills the current layer's region at the current frame, the frame after it or the frame
// before it from the layer's search range and clean plates, each aligned by the layer's
// surface, and writes the frame into the layer's output clip; the viewer's layer must be the
// one activated for removal. False, with the reason told to the user, when it cannot.
CW_BOOL bRemoveSelectionCurrentFrame(CW_Instance project);
CW_BOOL bRemoveSelectionNextFrame(CW_Instance project);
CW_BOOL bRemoveSelectionPreviousFrame(CW_Instance project);
// Deletes the current layer's rendered frames (count frames from first, or the current one)
// from its output clip; true when a frame went.
CW_BOOL bUndoRemoveSelectionInRange(CW_Instance project, unsigned int first, unsigned int count);
CW_BOOL bUndoRemoveSelectionCurrentFrame(CW_Instance project);
// The current layer's output clip; 0 without one.
CW_CLIP_ID eGetRemoveOutputClipID(CW_Instance project);
// Adds the frame the viewer shows to the clean plates: to the given sparse clip of clean
// plates, or to a new one (named "Cleanplate_" and the clip's name) when the clip is 0 or not
// a sparse clip. The clean-plate clip, or 0 when the viewer shows no frame of a clip.
CW_CLIP_ID createCleanplateClipFromCurrentFrame(CW_Instance project, CW_CLIP_ID cleanplateClip);
