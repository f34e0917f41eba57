// Layers as the Matte and Roto pages pull mattes with them: a layer's matte parameters, the
// per-frame runs that write the layer's matte into its output clip, and that clip.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"

// A layer's matte parameters, keyed by frame (the frame as a float); the clips are read at
// time 0.
class CW_MatteParameterSet : public Murn::ParameterSet {
public:
    explicit CW_MatteParameterSet(const QString& name);

    // The shot, the shot without the object (0: none), a clip the matte is laid over (0:
    // none), the clip the mattes are written to (0: none yet) and the clean plates.
    Murn::NumericParameter<unsigned int>* const pForegroundClip;
    Murn::NumericParameter<unsigned int>* const pBackgroundClip;
    Murn::NumericParameter<unsigned int>* const pCompositeBackgroundClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    Murn::NumericParameter<unsigned int>* const pCleanplateClip;
    Murn::NumericParameter<bool>* const pUseCleanplates;
    // 0 normal, 1 inner, 3 edge.
    Murn::NumericParameter<unsigned int>* const pMatteType;
    Murn::NumericParameter<double>* const pColorThresholdInner;
    Murn::NumericParameter<double>* const pColorThresholdOuter;
    Murn::NumericParameter<bool>* const pColorThresholdAuto;
    Murn::NumericParameter<double>* const pSoftnessRGB;
    Murn::NumericParameter<double>* const pSoftnessHueSat;
    Murn::NumericParameter<double>* const pSoftnessAlpha;
    Murn::NumericParameter<unsigned int>* const pSoftnessBlur;
    Murn::NumericParameter<unsigned int>* const pFilterHole;
    Murn::NumericParameter<unsigned int>* const pFilterSnow;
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

// Writes the current layer's matte at the current frame, the frame after it or the frame
// before it into the layer's output clip, as RGBA frames. A layer with no background to pull
// against (no background clip, no clean plates) has the matte of the shapes: its own and
// those of the other visible layers rendered on the Roto page, each with its soft edges.
// False, with the reason told to the user, when it cannot.
CW_BOOL bMatteSelectionCurrentFrame(CW_Instance project);
CW_BOOL bMatteSelectionNextFrame(CW_Instance project);
CW_BOOL bMatteSelectionPreviousFrame(CW_Instance project);
// The current layer's matte output clip, made when it has none yet ("Matte", a number from
// the second on, "_" and the foreground clip's name, "_" more after a final digit); 0
// without a current layer.
CW_CLIP_ID eGetMatteOutputClipID(CW_Instance project);
