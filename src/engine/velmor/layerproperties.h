// A layer's properties beyond its switches: the frames it applies to, its blend mode and
// matte, the clips attached to it, the track it follows, its soft edge and motion blur;
// and the project's proxy clips.
#pragma once

#include "../Murn.h"
#include "../Vosk.h"
#include "../cwbase.h"
#include "../cwbase/MacroCommand.h"
#include "listing.h"

#include <QString>

// The layer's parameters, keyed by frame; null for a null set. In and out point are frame
// indices from the clip start (-1: not set); the linked layer is a layer id; the blend mode
// an index into the blend-mode list; the motion blur switch is 1 for on.
Murn::NumericParameter<int>* pGetLayerInPoint(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerOutPoint(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerLinkedToTrack(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerLinkedLayer(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerLinkToAdjustedTrack(CW_LayerParameterSet* parameters);
Murn::NumericParameter<int>* pGetLayerBlendMode(CW_LayerParameterSet* parameters);
Murn::NumericParameter<bool>* pGetLayerInvertMatte(CW_LayerParameterSet* parameters);
// Soft edge width in pixels: positive moves the edge out, negative the main spline in.
Murn::NumericParameter<float>* pGetLayerEdgeWidth(CW_LayerParameterSet* parameters);
Murn::NumericParameter<unsigned char>* pGetLayerMotionBlur(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerShutterAngle(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerShutterPhase(CW_LayerParameterSet* parameters);
Murn::NumericParameter<float>* pGetLayerMotionBlurSamples(CW_LayerParameterSet* parameters);

// The Insert module's parameters of a layer: the clip inserted onto its surface and how it
// is rendered there. The parameters themselves are kept with the layer's own (found there,
// or made with their defaults), so the project file holds them. Every one is keyed by frame
// (the frame as a float).
class CW_InsertParameterSet : public Murn::ParameterSet {
public:
    CW_InsertParameterSet(const QString& name, CW_LayerParameterSet& layer);
    Murn::NumericParameter<unsigned int>* const pInsertClip;

    // Clips (0: none): the clip composited onto, the derived outputs (composite, the layer
    // alone, luminance, shadow, highlight, filtered frames, filled), the luminance reference
    // clip and the alternative alpha sources of the insert and of the background.
    Murn::NumericParameter<unsigned int>* const pBackgroundClip;
    Murn::NumericParameter<unsigned int>* const pOutputClip;
    Murn::NumericParameter<unsigned int>* const pLayerClip;
    Murn::NumericParameter<unsigned int>* const pLuminanceClip;
    Murn::NumericParameter<unsigned int>* const pShadowClip;
    Murn::NumericParameter<unsigned int>* const pHighlightClip;
    Murn::NumericParameter<unsigned int>* const pFilteredFramesClip;
    Murn::NumericParameter<unsigned int>* const pFilledClip;
    Murn::NumericParameter<unsigned int>* const pLuminanceReferenceClip;
    Murn::NumericParameter<unsigned int>* const pAlphaInsertClip;
    Murn::NumericParameter<unsigned int>* const pAlphaBackgroundClip;
    // The region of the insert clip put onto the surface, as shares of its width (left,
    // right) and height (bottom, top, measured upwards from the bottom row).
    Murn::NumericParameter<float>* const pRoiLeft;
    Murn::NumericParameter<float>* const pRoiRight;
    Murn::NumericParameter<float>* const pRoiBottom;
    Murn::NumericParameter<float>* const pRoiTop;
    // Gain of the insert's colour, its opacity, and how far its alpha is eroded (pixels).
    Murn::NumericParameter<float>* const pIntensityAll;
    Murn::NumericParameter<float>* const pIntensityAlpha;
    Murn::NumericParameter<float>* const pErodeAlpha;
    Murn::NumericParameter<bool>* const pUseAlphaOfLayer;
    Murn::NumericParameter<bool>* const pInvertAlphaOfLayer;
    Murn::NumericParameter<bool>* const pUseAlphaOfBackground;
    Murn::NumericParameter<bool>* const pInvertAlphaOfBackground;
    Murn::NumericParameter<bool>* const pUseGarbageMatteOfLayer;
    Murn::NumericParameter<bool>* const pInvertGarbageMatte;
    Murn::NumericParameter<bool>* const pFocusBlur;
    Murn::NumericParameter<float>* const pFocusBlurAmount;
    Murn::NumericParameter<bool>* const pMotionBlur;
    Murn::NumericParameter<float>* const pMotionBlurAmount;
    Murn::NumericParameter<bool>* const pEdgeEnhancement;
    Murn::NumericParameter<float>* const pEdgeEnhancementAmount;
    Murn::NumericParameter<bool>* const pAntialiasing;
    Murn::NumericParameter<float>* const pAntialiasingAmount;
    // The fill filters: pixels beyond a threshold, grown by the dilation, filled by cloning
    // (true) or smoothly.
    Murn::NumericParameter<bool>* const pApplyBlackFilter;
    Murn::NumericParameter<bool>* const pApplyWhiteFilter;
    Murn::NumericParameter<bool>* const pApplyRedFilter;
    Murn::NumericParameter<bool>* const pApplyGreenFilter;
    Murn::NumericParameter<bool>* const pApplyBlueFilter;
    Murn::NumericParameter<float>* const pBlackThreshold;
    Murn::NumericParameter<float>* const pWhiteThreshold;
    Murn::NumericParameter<float>* const pRedThreshold;
    Murn::NumericParameter<float>* const pGreenThreshold;
    Murn::NumericParameter<float>* const pBlueThreshold;
    Murn::NumericParameter<unsigned int>* const pBrightnessDilation;
    Murn::NumericParameter<float>* const pBrightnessSmoothingLevel;
    Murn::NumericParameter<bool>* const pBrightnessCloneFill;
    Murn::NumericParameter<unsigned int>* const pColourDilation;
    Murn::NumericParameter<float>* const pColourSmoothingLevel;
    Murn::NumericParameter<bool>* const pColourCloneFill;
    Murn::NumericParameter<bool>* const pRestrictFillToRenderedArea;
    // Luminance effects.
    Murn::NumericParameter<bool>* const pLuminanceEffects;
    Murn::NumericParameter<bool>* const pColourLuminanceMap;
    Murn::NumericParameter<bool>* const pGenerateLuminanceClips;
    Murn::NumericParameter<bool>* const pShadowsFromFilteredImages;
    Murn::NumericParameter<bool>* const pBuildEveryFilteredFrame;
    Murn::NumericParameter<bool>* const pShadowsFromSamples;
    Murn::NumericParameter<bool>* const pQuadraticLuminanceModel;
    Murn::NumericParameter<float>* const pShadowIntensityAll;
    Murn::NumericParameter<float>* const pShadowIntensityRed;
    Murn::NumericParameter<float>* const pShadowIntensityGreen;
    Murn::NumericParameter<float>* const pShadowIntensityBlue;
    Murn::NumericParameter<float>* const pHighlightIntensityAll;
    Murn::NumericParameter<float>* const pHighlightIntensityRed;
    Murn::NumericParameter<float>* const pHighlightIntensityGreen;
    Murn::NumericParameter<float>* const pHighlightIntensityBlue;
    Murn::NumericParameter<float>* const pScaleLuminanceAlpha;
    Murn::NumericParameter<unsigned int>* const pMedianFilterSize;
    Murn::NumericParameter<float>* const pRefLuminanceLevel;
    Murn::NumericParameter<float>* const pLuminanceEffectOffset;
    Murn::NumericParameter<unsigned int>* const pMedianFilterSizeFilterFrame;
    Murn::NumericParameter<unsigned int>* const pFilterWindowSizeBwd;
    Murn::NumericParameter<unsigned int>* const pFilterWindowSizeFwd;
    // The filtered reference frames: the times of its keys.
    Murn::NumericParameter<bool>* const pFilterReferenceFrames;
    // The 3D depth effect on the surface's corners.
    Murn::NumericParameter<float>* const pCornerDepth;
    Murn::NumericParameter<float>* const pCornerAxisZ;
    Murn::NumericParameter<float>* const pCornerTiltXY;
    Murn::NumericParameter<bool>* const pApply3DSurfaceDepthEffect;
    // Soft edges of the insert, as shares of its width or height.
    Murn::NumericParameter<float>* const pEdgeWidthTop;
    Murn::NumericParameter<float>* const pEdgeWidthBottom;
    Murn::NumericParameter<float>* const pEdgeWidthLeft;
    Murn::NumericParameter<float>* const pEdgeWidthRight;
    // The offset of the surface within its own square (its width and height being 1):
    // translation in surface sizes, rotation in degrees, uniform scale, shear and elation
    // (the purely projective part).
    Murn::NumericParameter<double>* const pOffsetTranslationX;
    Murn::NumericParameter<double>* const pOffsetTranslationY;
    Murn::NumericParameter<double>* const pOffsetRotationZ;
    Murn::NumericParameter<double>* const pOffsetScale;
    Murn::NumericParameter<double>* const pOffsetShearX;
    Murn::NumericParameter<double>* const pOffsetShearY;
    Murn::NumericParameter<double>* const pOffsetElationX;
    Murn::NumericParameter<double>* const pOffsetElationY;
    Murn::NumericParameter<unsigned int>* const pTrackingScaleReferenceFrame;
    Murn::NumericParameter<bool>* const pGenerateRenderMatteClip;
    // The clip the render writes the matte of the rendered area into (0: none yet).
    Murn::NumericParameter<unsigned int>* const pRenderMatteClip;

    // Whether any of the five fill filters is on at the frame.
    bool bAnyFillFilterAt(float frame) const;
};
// Null for an unknown layer; made on first use.
CW_InsertParameterSet* pGetInsertParameters(CW_Instance project, int layer);
// The current layer's insert clip at the current frame; 0 without one.
CW_CLIP_ID getInsertClipIDForCurrentLayer(CW_Instance project);

// The current layer's matte clip (0: the layer's own shape is its matte). Setting one marks
// the clip as a matte clip (a garbage matte) and frees the previous one; the change joins
// the macro command. Throws CW_Exception without a current layer or for an unknown clip.
CW_CLIP_ID getMatteClipIDForCurrentLayer(CW_Instance project);
void setMatteClipIDForCurrentLayer(CW_Instance project, CW_CLIP_ID clip, CW_MacroCommand* command);
// The tool state around an event, and the event's command as one step of the history.
void vStorePreEventTooState(CW_Instance project);
void vStorePostEventTooState(CW_Instance project);
void vLogCommand(CW_Instance project, CW_MacroCommand* command);

// Sets (or adds to) the edge width of the current layer's selected control point, or of
// every point when none is selected, at the current frame. linkMode 2 applies the change to
// the points' keys in the frame slider's range too.
void vApplyEdgeWidthToSelectedControlPoints(CW_Instance project, float width, bool add, bool autoKey, int linkMode);

// The frame of the project's current frame inside a clip (from the clip's first frame);
// the largest unsigned value when the current frame lies outside it.
unsigned int uiGetFrameNumberWithinClip(CW_Instance project, CW_CLIP_ID clip);

// The project's proxies of the main clip, drawn in its place at half or quarter scale;
// 0 for none. A clip that is not registered throws CW_Exception.
CW_CLIP_ID getProxyHalfResClipID(CW_Instance project);
void setProxyHalfResClipID(CW_Instance project, CW_CLIP_ID clip);
CW_CLIP_ID getProxyQuarterResClipID(CW_Instance project);
void setProxyQuarterResClipID(CW_Instance project, CW_CLIP_ID clip);
