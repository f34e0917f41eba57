// Layers as the Stabilize page steadies a shot with them: a layer's stabilise parameters, the
// per-frame stabilising runs into the layer's output clip and the stabilised preview; and the
// frame and clip queries the pages share with it.
#pragma once

#include "../Murn.h"
#include "../cwbase.h"
#include "tracking.h"

#include <string>

// A layer's stabilise parameters. Every member is keyed by frame (the frame as a float);
// frames are the engine's, counted from 0.
class CW_StabilizeParameterSet : public Murn::ParameterSet {
public:
    explicit CW_StabilizeParameterSet(const QString& name);

    // The clip the result is composited onto, the clip whose pixels are steadied, and the
    // clip the steadied frames are written to (0: none yet).
    Murn::NumericParameter<unsigned int>* const pInputClip;
    Murn::NumericParameter<unsigned int>* const pStabilizeClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    // One key, true, at every frame that stays as it is; between them the reference moves
    // from one fixed frame's pose to the next.
    Murn::NumericParameter<bool>* const pFixedFrames;
    // False: only the layer's matte area is steadied and composited onto the input clip.
    Murn::NumericParameter<bool>* const pWholeFrame;
    Murn::NumericParameter<bool>* const pApplyMatteInComposite;
    // Black outside the rectangle every frame of the range covers.
    Murn::NumericParameter<bool>* const pApplyCrop;
    // The frames the reference is taken over (the end may lie beyond the clip).
    Murn::NumericParameter<unsigned int>* const pRangeStart;
    Murn::NumericParameter<unsigned int>* const pRangeEnd;
    // The motion taken out: each part, or with all motion every part (a corner pin).
    Murn::NumericParameter<bool>* const pXTranslation;
    Murn::NumericParameter<bool>* const pYTranslation;
    Murn::NumericParameter<bool>* const pRotation;
    Murn::NumericParameter<bool>* const pZoom;
    Murn::NumericParameter<bool>* const pXShear;
    Murn::NumericParameter<bool>* const pYShear;
    Murn::NumericParameter<bool>* const pXPerspective;
    Murn::NumericParameter<bool>* const pYPerspective;
    Murn::NumericParameter<bool>* const pAllMotion;
    // Without fixed frames the reference is the track smoothed over this many frames either
    // side, or with maximum smoothing one steady motion over the whole range.
    Murn::NumericParameter<float>* const pSmoothingFrames;
    Murn::NumericParameter<bool>* const pMaxSmoothing;
    // Uncovered pixels filled from frames up to the search range away, their brightness
    // matched (model illumination) and their seams dissolved; what is left from the input
    // clip when filling from the background.
    Murn::NumericParameter<bool>* const pAutoFill;
    Murn::NumericParameter<bool>* const pFillFromBackground;
    Murn::NumericParameter<unsigned int>* const pSearchRange;
    Murn::NumericParameter<bool>* const pModelIllumination;
    Murn::NumericParameter<bool>* const pDissolve;
    // The uncovered border hidden by moving the centre and by enlarging the frames.
    Murn::NumericParameter<bool>* const pAutoCentre;
    Murn::NumericParameter<bool>* const pAutoZoom;
    // An unsharp mask of this amount over the steadied pixels.
    Murn::NumericParameter<bool>* const pSharpen;
    Murn::NumericParameter<float>* const pSharpenAmount;
};

// A layer's stabilise parameters; null for an unknown layer.
CW_StabilizeParameterSet* pGetStabilizeParameters(CW_Instance project, int layer);
template <>
CW_StabilizeParameterSet* pGetLayerParameterSet<CW_StabilizeParameterSet>(CW_Instance project, int layer);

// Steadies the current layer's stabilise clip at the current frame, at the frame after it or
// at the frame before it, and writes the result into the layer's output clip. False, with the
// reason told to the user, when the frame cannot be steadied as the parameters ask.
CW_BOOL bStabilizeSelectionCurrentFrame(CW_Instance project);
CW_BOOL bStabilizeSelectionNextFrame(CW_Instance project);
CW_BOOL bStabilizeSelectionPreviousFrame(CW_Instance project);
// The current layer's output clip at the current frame; 0 without one.
CW_CLIP_ID eGetStabilizeOutputClipID(CW_Instance project);
// Draws the current frame steadied as the current layer's parameters say over the view (into
// the current OpenGL context); false with the reason in errorText.
CW_BOOL bRenderStabilisedOverlayImage(CW_Instance project, std::string& errorText);

// uiGetFirstFrameSelectionOccurs, uiGetLastFrameSelectionOccurs and iGetClipFirstFrameOffset: insert.h.
// The clip on the project's timeline that a clip stands on: its base clip; 0 for an unknown one.
CW_CLIP_ID eGetTimelineClipID(CW_Instance project, CW_CLIP_ID clip);
