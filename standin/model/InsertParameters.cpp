// The Insert module's parameters of a layer, kept among the layer's own parameters.
#include "model/LayerParameters.h"
#include "model/ProjectModel.h"
#include "velmor.h"

#include <QMutexLocker>
#include <climits>

namespace {

// The layer's parameter of the name within the module's limits (standin::pLimitedParameter).
template <typename T>
Murn::NumericParameter<T>* pIpParameter(CW_LayerParameterSet& set, const char* name, T initial, T lower, T upper)
{
    // The lock is held until the return, so the lookup that follows runs wholly under the registry
    // mutex. The History functions take the same mutex for their live tests.
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    // QLatin1String only wraps the characters without copying them, so name has to outlive this
    // call and hold Latin-1 text; the string literals passed in below do both. T is spelled out so
    // that the initial value and both limits share the parameter's own type.
    return standin::pLimitedParameter<T>(set, QLatin1String(name), initial, lower, upper);
}

// Clip parameters may take any unsigned value, since the limits span the whole type. The initial
// value is 0 unless the caller gives one, as the background clip does.
Murn::NumericParameter<unsigned int>* pIpClip(CW_LayerParameterSet& set, const char* name, unsigned int initial = 0u)
{
    return pIpParameter<unsigned int>(set, name, initial, 0u, UINT_MAX);
}

// The limits false and true admit both values, so they restrict nothing; they are there only
// because the shared helper asks for a range. Switches start off unless the caller says otherwise.
Murn::NumericParameter<bool>* pIpSwitch(CW_LayerParameterSet& set, const char* name, bool initial = false)
{
    return pIpParameter<bool>(set, name, initial, false, true);
}

// The caller passes initial, lower and upper in that order, all as float, so swapped arguments
// would still compile. Keep initial between the two limits.
Murn::NumericParameter<float>* pIpReal(
    CW_LayerParameterSet& set, const char* name, float initial, float lower, float upper)
{
    return pIpParameter<float>(set, name, initial, lower, upper);
}

// Uses double where pIpReal uses float. stctSurfaceOffsetAt reads these parameters together at one
// frame to build the surface offset.
Murn::NumericParameter<double>* pIpOffset(
    CW_LayerParameterSet& set, const char* name, double initial, double lower, double upper)
{
    return pIpParameter<double>(set, name, initial, lower, upper);
}

// The lower limit is fixed at 0, so a caller gives only the initial value and the upper limit.
// Passing UINT_MAX leaves the count without an upper limit, as the tracking scale reference frame
// does.
Murn::NumericParameter<unsigned int>* pIpCount(
    CW_LayerParameterSet& set, const char* name, unsigned int initial, unsigned int upper)
{
    return pIpParameter<unsigned int>(set, name, initial, 0u, upper);
}

} // namespace

CW_InsertParameterSet::CW_InsertParameterSet(const QString& name, CW_LayerParameterSet& s)
    : Murn::ParameterSet(name)
    , pInsertClip(pIpClip(s, "Insert Clip"))
    // The clip the project was made from until another is chosen.
    , pBackgroundClip(pIpClip(s, "Insert Background Clip", 1u))
    , pOutputClip(pIpClip(s, "Insert Output Clip"))
    , pLayerClip(pIpClip(s, "Insert Layer Clip"))
    , pLuminanceClip(pIpClip(s, "Insert Luminance Clip"))
    , pShadowClip(pIpClip(s, "Insert Shadow Clip"))
    , pHighlightClip(pIpClip(s, "Insert Highlight Clip"))
    , pFilteredFramesClip(pIpClip(s, "Insert Filtered Frames Clip"))
    , pFilledClip(pIpClip(s, "Insert Filled Clip"))
    , pLuminanceReferenceClip(pIpClip(s, "Insert Luminance Reference Clip"))
    , pAlphaInsertClip(pIpClip(s, "Insert Alpha Insert Clip"))
    , pAlphaBackgroundClip(pIpClip(s, "Insert Alpha Background Clip"))
    , pRoiLeft(pIpReal(s, "Insert ROI Left", 0.0f, -1.0f, 2.0f))
    , pRoiRight(pIpReal(s, "Insert ROI Right", 1.0f, -1.0f, 2.0f))
    , pRoiBottom(pIpReal(s, "Insert ROI Bottom", 0.0f, -1.0f, 2.0f))
    , pRoiTop(pIpReal(s, "Insert ROI Top", 1.0f, -1.0f, 2.0f))
    , pIntensityAll(pIpReal(s, "Insert Gain", 1.0f, 0.0f, 10.0f))
    , pIntensityAlpha(pIpReal(s, "Insert Opacity", 1.0f, 0.0f, 1.0f))
    , pErodeAlpha(pIpReal(s, "Insert Erode Alpha", 0.0f, 0.0f, 100.0f))
    , pUseAlphaOfLayer(pIpSwitch(s, "Insert Use Insert Clip Alpha", true))
    , pInvertAlphaOfLayer(pIpSwitch(s, "Insert Invert Insert Clip Alpha"))
    , pUseAlphaOfBackground(pIpSwitch(s, "Insert Use Background Clip Alpha"))
    , pInvertAlphaOfBackground(pIpSwitch(s, "Insert Invert Background Clip Alpha"))
    , pUseGarbageMatteOfLayer(pIpSwitch(s, "Insert Use Layer Mattes"))
    , pInvertGarbageMatte(pIpSwitch(s, "Insert Invert Layer Mattes"))
    , pFocusBlur(pIpSwitch(s, "Insert Focus Blur"))
    , pFocusBlurAmount(pIpReal(s, "Insert Focus Blur Amount", 1.0f, 0.1f, 100.0f))
    , pMotionBlur(pIpSwitch(s, "Insert Motion Blur"))
    , pMotionBlurAmount(pIpReal(s, "Insert Motion Blur Amount", 1.0f, 0.0f, 10.0f))
    , pEdgeEnhancement(pIpSwitch(s, "Insert Enhance Edges"))
    , pEdgeEnhancementAmount(pIpReal(s, "Insert Enhance Edges Amount", 1.0f, 0.0f, 10.0f))
    , pAntialiasing(pIpSwitch(s, "Insert Antialiasing"))
    , pAntialiasingAmount(pIpReal(s, "Insert Antialiasing Amount", 1.0f, 0.5f, 3.0f))
    , pApplyBlackFilter(pIpSwitch(s, "Insert Black Threshold Filter"))
    , pApplyWhiteFilter(pIpSwitch(s, "Insert White Threshold Filter"))
    , pApplyRedFilter(pIpSwitch(s, "Insert Red Threshold Filter"))
    , pApplyGreenFilter(pIpSwitch(s, "Insert Green Threshold Filter"))
    , pApplyBlueFilter(pIpSwitch(s, "Insert Blue Threshold Filter"))
    , pBlackThreshold(pIpReal(s, "Insert Black Threshold", 0.1f, 0.0f, 1.0f))
    , pWhiteThreshold(pIpReal(s, "Insert White Threshold", 0.9f, 0.0f, 1.0f))
    , pRedThreshold(pIpReal(s, "Insert Red Threshold", 0.3f, 0.0f, 1.0f))
    , pGreenThreshold(pIpReal(s, "Insert Green Threshold", 0.3f, 0.0f, 1.0f))
    , pBlueThreshold(pIpReal(s, "Insert Blue Threshold", 0.3f, 0.0f, 1.0f))
    , pBrightnessDilation(pIpCount(s, "Insert Brightness Dilation", 1u, 20u))
    , pBrightnessSmoothingLevel(pIpReal(s, "Insert Brightness Smoothing Level", 0.5f, 0.0f, 1.0f))
    , pBrightnessCloneFill(pIpSwitch(s, "Insert Brightness Clone Fill"))
    , pColourDilation(pIpCount(s, "Insert Colour Dilation", 1u, 20u))
    , pColourSmoothingLevel(pIpReal(s, "Insert Colour Smoothing Level", 0.5f, 0.0f, 1.0f))
    , pColourCloneFill(pIpSwitch(s, "Insert Colour Clone Fill"))
    , pRestrictFillToRenderedArea(pIpSwitch(s, "Insert Restrict Filters Using Alpha"))
    , pLuminanceEffects(pIpSwitch(s, "Insert Luminance Effects"))
    , pColourLuminanceMap(pIpSwitch(s, "Insert Colour Luminance Map"))
    , pGenerateLuminanceClips(pIpSwitch(s, "Insert Render Luminance Clips"))
    , pShadowsFromFilteredImages(pIpSwitch(s, "Insert Shadows From Filtered Images"))
    , pBuildEveryFilteredFrame(pIpSwitch(s, "Insert Build Every Filtered Frame"))
    , pShadowsFromSamples(pIpSwitch(s, "Insert Shadows From Samples"))
    , pQuadraticLuminanceModel(pIpSwitch(s, "Insert Quadratic Luminance Model"))
    , pShadowIntensityAll(pIpReal(s, "Insert Shadow Gain", 1.0f, 0.0f, 10.0f))
    , pShadowIntensityRed(pIpReal(s, "Insert Shadow Gain Red", 1.0f, 0.0f, 10.0f))
    , pShadowIntensityGreen(pIpReal(s, "Insert Shadow Gain Green", 1.0f, 0.0f, 10.0f))
    , pShadowIntensityBlue(pIpReal(s, "Insert Shadow Gain Blue", 1.0f, 0.0f, 10.0f))
    , pHighlightIntensityAll(pIpReal(s, "Insert Highlight Gain", 1.0f, 0.0f, 10.0f))
    , pHighlightIntensityRed(pIpReal(s, "Insert Highlight Gain Red", 1.0f, 0.0f, 10.0f))
    , pHighlightIntensityGreen(pIpReal(s, "Insert Highlight Gain Green", 1.0f, 0.0f, 10.0f))
    , pHighlightIntensityBlue(pIpReal(s, "Insert Highlight Gain Blue", 1.0f, 0.0f, 10.0f))
    , pScaleLuminanceAlpha(pIpReal(s, "Insert Scale Luminance Alpha", 1.0f, 0.0f, 10.0f))
    , pMedianFilterSize(pIpCount(s, "Insert Median Filter Size", 3u, 51u))
    , pRefLuminanceLevel(pIpReal(s, "Insert Reference Luminance Level", 0.5f, 0.0f, 10.0f))
    , pLuminanceEffectOffset(pIpReal(s, "Insert Luminance Offset", 0.0f, 0.0f, 1.0f))
    , pMedianFilterSizeFilterFrame(pIpCount(s, "Insert Filtered Frame Median Size", 3u, 51u))
    , pFilterWindowSizeBwd(pIpCount(s, "Insert Filter Window Backwards", 5u, 30u))
    , pFilterWindowSizeFwd(pIpCount(s, "Insert Filter Window Forwards", 5u, 30u))
    , pFilterReferenceFrames(pIpSwitch(s, "Insert Filter Reference Frames"))
    , pCornerDepth(pIpReal(s, "Insert Corner Depth", 0.0f, -5.0f, 5.0f))
    , pCornerAxisZ(pIpReal(s, "Insert Corner Rotate", 0.0f, -200.0f, 200.0f))
    , pCornerTiltXY(pIpReal(s, "Insert Corner Tilt", 0.0f, -200.0f, 200.0f))
    , pApply3DSurfaceDepthEffect(pIpSwitch(s, "Insert 3D Depth Effect"))
    , pEdgeWidthTop(pIpReal(s, "Insert Edge Width Top", 0.0f, 0.0f, 1.0f))
    , pEdgeWidthBottom(pIpReal(s, "Insert Edge Width Bottom", 0.0f, 0.0f, 1.0f))
    , pEdgeWidthLeft(pIpReal(s, "Insert Edge Width Left", 0.0f, 0.0f, 1.0f))
    , pEdgeWidthRight(pIpReal(s, "Insert Edge Width Right", 0.0f, 0.0f, 1.0f))
    , pOffsetTranslationX(pIpOffset(s, "Insert Offset X", 0.0, -10.0, 10.0))
    , pOffsetTranslationY(pIpOffset(s, "Insert Offset Y", 0.0, -10.0, 10.0))
    , pOffsetRotationZ(pIpOffset(s, "Insert Offset Rotation", 0.0, -1000.0, 1000.0))
    , pOffsetScale(pIpOffset(s, "Insert Offset Scale", 1.0, 0.01, 100.0))
    , pOffsetShearX(pIpOffset(s, "Insert Offset Shear X", 0.0, -10.0, 10.0))
    , pOffsetShearY(pIpOffset(s, "Insert Offset Shear Y", 0.0, -10.0, 10.0))
    , pOffsetElationX(pIpOffset(s, "Insert Offset Perspective X", 0.0, -10.0, 10.0))
    , pOffsetElationY(pIpOffset(s, "Insert Offset Perspective Y", 0.0, -10.0, 10.0))
    , pTrackingScaleReferenceFrame(pIpCount(s, "Insert Tracking Scale Reference Frame", 0u, UINT_MAX))
    , pGenerateRenderMatteClip(pIpSwitch(s, "Insert Render Matte Clip"))
    , pRenderMatteClip(pIpClip(s, "Insert Matte Output Clip"))
{
}

// Tells whether one or more of the five threshold filters is switched on at the frame. The
// switches are parameters that can carry keys, so the answer may differ between frames and has to
// be asked for each one. The threshold values play no part: a filter that is on counts even if its
// threshold would select nothing.
bool CW_InsertParameterSet::bAnyFillFilterAt(float frame) const
{
    // Reading stops at the first switch that is on. With only the blue filter on, all five are
    // read and the result is true; with the black one on, the other four are not read.
    return pApplyBlackFilter->valueAt(frame) || pApplyWhiteFilter->valueAt(frame) || pApplyRedFilter->valueAt(frame)
        || pApplyGreenFilter->valueAt(frame) || pApplyBlueFilter->valueAt(frame);
}
