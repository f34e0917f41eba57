// Layers as the Matte and Roto pages pull mattes with them: a layer's matte parameters, the
// per-frame runs that write the layer's matte into its output clip, that clip, their undo, and
// which frames of a clip have an image.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"

// A layer's matte parameters. Every member is keyed by frame (the frame as a float); the clips
// are read at time 0. Frames are the engine's, counted from 0.
class CW_MatteParameterSet : public Murn::ParameterSet {
public:
    // The clean-plate clip is the layer's Remove clean-plate clip, shared, not a parameter of
    // this set (null only for a set that stands for the defaults).
    explicit CW_MatteParameterSet(
        const QString& name, Murn::NumericParameter<unsigned int>* cleanplateClip = nullptr);

    // The shot with the object, the shot without it (0: none), the plate the matte is
    // composited onto (0: none) and the clip the results are written to (0: none yet).
    Murn::NumericParameter<unsigned int>* const pForegroundClip;
    Murn::NumericParameter<unsigned int>* const pBackgroundClip;
    Murn::NumericParameter<unsigned int>* const pCompositeBackgroundClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    Murn::NumericParameter<unsigned int>* const pCleanplateClip;
    Murn::NumericParameter<bool>* const pUseCleanPlates;
    // 0 normal, 1 inner, 3 edge; any other value is a normal matte.
    Murn::NumericParameter<unsigned int>* const pMatteType;
    // Colour differences (0..1) at or above the inner threshold are the object, at or below the
    // outer one the background; with auto both come from each frame.
    Murn::NumericParameter<double>* const pColorThresholdInner;
    Murn::NumericParameter<double>* const pColorThresholdOuter;
    Murn::NumericParameter<bool>* const pColorThresholdAuto;
    Murn::NumericParameter<double>* const pSoftnessRGB;
    Murn::NumericParameter<double>* const pSoftnessHueSat;
    Murn::NumericParameter<double>* const pSoftnessAlpha;
    Murn::NumericParameter<unsigned int>* const pSoftnessBlur;
    Murn::NumericParameter<unsigned int>* const pFilterHole;
    Murn::NumericParameter<unsigned int>* const pFilterSnow;
    // Pixels the opaque part is shrunk by.
    Murn::NumericParameter<unsigned int>* const pSpillDistance;
    Murn::NumericParameter<double>* const pColorSuppressionInner;
    Murn::NumericParameter<double>* const pColorSuppressionEdge;
    // Twice the number of frames the page shows.
    Murn::NumericParameter<unsigned int>* const pObjectRigidity;
    Murn::NumericParameter<bool>* const pRigidityAuto;
    Murn::NumericParameter<bool>* const pEdgeMotion;
    Murn::NumericParameter<double>* const pEdgeWidth;
};

// A layer's matte parameters; null for an unknown layer.
CW_MatteParameterSet* pGetMatteParameters(CW_Instance project, int layer);
template <> CW_MatteParameterSet* pGetLayerParameterSet<CW_MatteParameterSet>(CW_Instance project, int layer);

// Pulls the current layer's matte at the current frame, the frame after it or the frame
// before it: the foreground against the background and, when asked, the clean plates near the
// layer's shape; writes it as an RGBA frame (over the composite plate when one is chosen) into
// the layer's output clip, made first when it has none. A layer with no background to pull
// against (no background clip, no clean plates in use) has the matte of the shapes: its own and
// those of the other visible layers rendered on the Roto page, each with its soft edges.
// False, with the reason told to the user, when it cannot.
CW_BOOL bMatteSelectionCurrentFrame(CW_Instance project);
CW_BOOL bMatteSelectionNextFrame(CW_Instance project);
CW_BOOL bMatteSelectionPreviousFrame(CW_Instance project);
// The current layer's matte output clip, made when it has none yet ("Matte", a number from
// the second on, "_" and the foreground clip's name, "_" more after a final digit); 0
// without a current layer.
CW_CLIP_ID eGetMatteOutputClipID(CW_Instance project);
// Deletes the current layer's matte frames (count frames from first, or the current one) from
// its output clip; true when a frame went.
CW_BOOL bUndoMatteSelectionInRange(CW_Instance project, unsigned int first, unsigned int count);
CW_BOOL bUndoMatteSelectionCurrentFrame(CW_Instance project);

// The first and the last frame of the clip with an image on disk; -1 for a clip without one
// (or no clip).
int iGetFirstFrameNumberWithAnImage(CW_Instance project, CW_CLIP_ID clip);
int iGetLastFrameNumberWithAnImage(CW_Instance project, CW_CLIP_ID clip);
