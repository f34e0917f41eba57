// The Insert module: the current layer's insert clip rendered onto its tracked surface into
// the layer's output and layer clips, the fill filters' filled clip, taking rendered frames
// back, and the luminance effects with their filtered images and colour samples. The pixels
// are the imaging core's work; this file gathers what a frame needs from the project and
// writes what it makes.
#include "media/ImageIO.h"
#include "files/ClipFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "imaging/Composite.h"
#include "imaging/Fill.h"
#include "imaging/Filters.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "imaging/Insert.h"
#include "imaging/Luminance.h"
#include "imaging/Parallel.h"
#include "model/InsertSurfaceOffset.h"
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "model/ProjectModel.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>

namespace standin {
struct InsertState {
    std::string strLastMessage;
};
} // namespace standin

using standin::withProject;

namespace {

using standin::RenderFrame;
using standin::imaging::BlendMode;
using standin::imaging::Failure;
using standin::imaging::FillMethod;
using standin::imaging::FillThresholds;
using standin::imaging::Homography;
using standin::imaging::ImageF;
using standin::imaging::imgCompositeInsert;
using standin::imaging::imgDilate;
using standin::imaging::imgEdgeAlpha;
using standin::imaging::imgFill;
using standin::imaging::imgFromQImage;
using standin::imaging::imgThresholdMask;
using standin::imaging::imgToByte;
using standin::imaging::imgToFloat;
using standin::imaging::InsertOptions;
using standin::imaging::InsertSample;
using standin::imaging::LuminanceOptions;
using standin::imaging::LuminanceSample;
using standin::imaging::qimgFromImage;
using standin::imaging::Quad;
using standin::imaging::quadOffsetSurface;
using standin::imaging::Result;
using standin::imaging::Status;
using standin::imaging::stComposite;
using standin::imaging::SurfaceOffset;

// The fill filters of a frame.
struct IrFill {
    FillThresholds brightness;
    FillThresholds colour;
    int iBrightnessDilation = 0;
    int iColourDilation = 0;
    bool bBrightnessClone = false;
    bool bColourClone = false;
    bool bRestrict = false;
    bool bAny() const
    {
        return brightness.bBlack || brightness.bWhite || colour.bRed || colour.bGreen || colour.bBlue;
    }
};

// A filtered reference of the shadows: the frames it is made from and its weight in the
// blend of the references on either side of the frame.
struct IrFiltered {
    std::vector<RenderFrame> vecFrames;
    double dWeight = 1.0;
};

// What rendering one frame of a layer's insert needs, copied out of the project so that the
// pixels are worked on unlocked.
struct IrJob {
    unsigned int uiFrame = 0;
    RenderFrame background;
    RenderFrame insert;
    RenderFrame alphaInsert;
    RenderFrame alphaBackground;
    RenderFrame garbageMatte;
    CW_CLIP_ID eOutput = 0;
    CW_CLIP_ID eLayerClip = 0;
    CW_CLIP_ID eFilled = 0;
    CW_CLIP_ID eRenderMatte = 0;
    // The layer's own shape (none outside its frames) and the shapes of the layers in front
    // of it that subtract theirs, back to front.
    std::vector<standin::LayerMatteShape> vecMattes;
    std::optional<Quad> optSurface;
    SurfaceOffset offset;
    // The 3D depth effect's move of the surface's square (identity when off).
    Homography depth;
    // Motion blur: the surface at each sample of the shutter (empty when off); the layer's
    // own shape then carries its shape at the same samples.
    std::vector<Quad> vecBlurSurfaces;
    // Luminance effects: on, the reference clip's frame (none: the reference level), the
    // options, and the clips their maps go to.
    bool bLuminance = false;
    RenderFrame luminanceReference;
    LuminanceOptions luminance;
    CW_CLIP_ID eLuminanceClip = 0;
    CW_CLIP_ID eShadowClip = 0;
    CW_CLIP_ID eHighlightClip = 0;
    // Shadows from filtered images (none: off), the side of their median over space, the
    // clip the blended reference goes to; the colour samples that model the level instead.
    std::vector<IrFiltered> vecFiltered;
    int iFilterMedianSize = 1;
    CW_CLIP_ID eFilteredFrames = 0;
    bool bSamples = false;
    std::vector<LuminanceSample> vecSamples;
    float afRoi[4] = {0.0f, 1.0f, 0.0f, 1.0f}; // left, right, bottom, top
    float afEdges[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // left, right, top, bottom
    bool bUseInsertAlpha = true;
    bool bInvertInsertAlpha = false;
    bool bUseBackgroundAlpha = false;
    bool bInvertBackgroundAlpha = false;
    bool bUseGarbageMatte = false;
    bool bInvertGarbageMatte = false;
    InsertOptions options;
    IrFill fill;
    // What the clips' masks keep of the background's and the insert's frames (null: all):
    // nothing is written outside the background's, nothing taken from outside the insert's.
    QRect backgroundPicture;
    QRect insertPicture;
};

// What a clip's mask keeps of its frames; null when it keeps all.
QRect rectIrPicture(const CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    const auto base = record.mapClips.find(clip);
    if (clip == 0 || base == record.mapClips.end())
        return QRect();
    const CW_BaseClipInfo& b = base->second;
    if (b.uiBorderLeft == 0 && b.uiBorderRight == 0 && b.uiBorderTop == 0 && b.uiBorderBottom == 0)
        return QRect();
    const QRect picture = standin::rectPictureWindow(b, -1);
    // Margins that leave nothing keep nothing.
    return picture.isNull() ? QRect(0, 0, 0, 0) : picture;
}

bool bIrOutside(const QRect& picture, int x, int y)
{
    return !picture.isNull() && !picture.contains(x, y);
}

standin::InsertState& stctIrState(CW_ProjectRecord& record)
{
    if (!record.pInsertState)
        record.pInsertState = std::make_shared<standin::InsertState>();
    return *record.pInsertState;
}

// The reason a render failed, kept and told to the user (outside the registry lock).
void vIrTell(CW_Instance project, const std::string& message)
{
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (registry.bIsLive(project))
            stctIrState(*project).strLastMessage = message;
    }
    if (!message.empty())
        standin::vWarnUser("Insert", message);
}

// A clip's frame at the project's frame: the same index, held at the clip's last frame (a
// still insert serves every frame).
RenderFrame stctIrHeld(const CW_ProjectRecord& record, CW_CLIP_ID clip, unsigned int frame)
{
    const unsigned int count = standin::uiRenderClipFrames(record, clip);
    if (clip == 0 || count == 0)
        return {};
    return {clip, std::min(frame, count - 1), {}, {}};
}

CW_InsertParameterSet* pIrParameters(CW_ProjectRecord& record, const standin::LayerRecord& layer)
{
    return pGetInsertParameters(&record, layer.iID);
}

// A layer property at a frame, read without making the parameter: its default while it has
// none.
template <typename T> T tIrLayerValue(const standin::LayerRecord& layer, const char* name, float frame, T fallback)
{
    const auto* parameter = layer.pParameters
        ? dynamic_cast<const Murn::NumericParameter<T>*>(layer.pParameters->pFind(QLatin1String(name)))
        : nullptr;
    return parameter ? parameter->valueAt(frame) : fallback;
}

// The rendered clips of the current layer at a frame; empty without a layer, or for a layer
// the Insert module never looked at (whose parameters are not made for the asking).
std::vector<CW_CLIP_ID> vecIrRenderedClips(CW_ProjectRecord& record, unsigned int frame)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    CW_InsertParameterSet* p = layer ? layer->pInsertParameters.get() : nullptr;
    if (!p)
        return {};
    const float f = float(frame);
    std::vector<CW_CLIP_ID> clips;
    for (CW_CLIP_ID clip : {p->pOutputClip->valueAt(f), p->pLayerClip->valueAt(f)})
        if (clip != 0)
            clips.push_back(clip);
    return clips;
}

Quad quadIrCorners(const standin::SurfaceCorners& corners)
{
    Quad quad;
    for (std::size_t i = 0; i < 4; ++i)
        quad[i] = {corners[i].x(), corners[i].y()};
    return quad;
}

LuminanceOptions stctIrLuminance(const CW_InsertParameterSet& p, float f)
{
    LuminanceOptions o;
    o.bColour = p.pColourLuminanceMap->valueAt(f);
    o.fReferenceLevel = p.pRefLuminanceLevel->valueAt(f);
    o.fOffset = p.pLuminanceEffectOffset->valueAt(f);
    o.iMedianSize = int(p.pMedianFilterSize->valueAt(f));
    const float shadow[4] = {p.pShadowIntensityAll->valueAt(f), p.pShadowIntensityRed->valueAt(f),
        p.pShadowIntensityGreen->valueAt(f), p.pShadowIntensityBlue->valueAt(f)};
    const float highlight[4] = {p.pHighlightIntensityAll->valueAt(f), p.pHighlightIntensityRed->valueAt(f),
        p.pHighlightIntensityGreen->valueAt(f), p.pHighlightIntensityBlue->valueAt(f)};
    std::copy(std::begin(shadow), std::end(shadow), o.afShadowGain);
    std::copy(std::begin(highlight), std::end(highlight), o.afHighlightGain);
    o.fEffectAlpha = p.pScaleLuminanceAlpha->valueAt(f);
    o.bQuadratic = p.pQuadraticLuminanceModel->valueAt(f);
    return o;
}

IrFill stctIrFill(const CW_InsertParameterSet& p, float f)
{
    IrFill fill;
    fill.brightness.bBlack = p.pApplyBlackFilter->valueAt(f);
    fill.brightness.fBlack = p.pBlackThreshold->valueAt(f);
    fill.brightness.bWhite = p.pApplyWhiteFilter->valueAt(f);
    fill.brightness.fWhite = p.pWhiteThreshold->valueAt(f);
    fill.colour.bRed = p.pApplyRedFilter->valueAt(f);
    fill.colour.fRed = p.pRedThreshold->valueAt(f);
    fill.colour.bGreen = p.pApplyGreenFilter->valueAt(f);
    fill.colour.fGreen = p.pGreenThreshold->valueAt(f);
    fill.colour.bBlue = p.pApplyBlueFilter->valueAt(f);
    fill.colour.fBlue = p.pBlueThreshold->valueAt(f);
    fill.iBrightnessDilation = int(p.pBrightnessDilation->valueAt(f));
    fill.iColourDilation = int(p.pColourDilation->valueAt(f));
    fill.bBrightnessClone = p.pBrightnessCloneFill->valueAt(f);
    fill.bColourClone = p.pColourCloneFill->valueAt(f);
    fill.bRestrict = p.pRestrictFillToRenderedArea->valueAt(f);
    return fill;
}

// The filtered references of a frame: made around the frame itself in the luminance
// reference clip when there is one; else around the background's reference frames on either
// side of the frame (each frame itself with "Build on Every Frame"), blended by distance.
// The reason when there is none.
std::string strIrFilteredJob(CW_ProjectRecord& record, const CW_InsertParameterSet& p, unsigned int frame, IrJob& job)
{
    const float f = float(frame);
    const CW_CLIP_ID reference = p.pLuminanceReferenceClip->valueAt(f);
    const CW_CLIP_ID source = reference != 0 ? reference : job.background.eClip;
    const unsigned int count = standin::uiRenderClipFrames(record, source);
    if (count == 0)
        return "The clip the shadows are filtered from has no frames.";
    std::vector<std::pair<unsigned int, double>> centres;
    if (reference != 0 || p.pBuildEveryFilteredFrame->valueAt(f)) {
        centres.push_back({std::min(frame, count - 1), 1.0});
    } else {
        std::optional<unsigned int> before;
        std::optional<unsigned int> after;
        for (const auto& key : p.pFilterReferenceFrames->vecGetKeys()) {
            if (!(key.fTime >= 0.0f && key.fTime < float(count)))
                continue;
            const auto r = unsigned(key.fTime);
            if (r <= frame && (!before || r > *before))
                before = r;
            if (r >= frame && (!after || r < *after))
                after = r;
        }
        if (!before && !after)
            return "Shadows from filtered images need a reference frame: add the frame to the list, or switch on "
                   "Build on Every Frame.";
        if (before && after && *before != *after) {
            const double t = double(frame - *before) / double(*after - *before);
            centres = {{*before, 1.0 - t}, {*after, t}};
        } else {
            centres.push_back({before ? *before : *after, 1.0});
        }
    }
    const unsigned int back = p.pFilterWindowSizeBwd->valueAt(f);
    const unsigned int ahead = p.pFilterWindowSizeFwd->valueAt(f);
    for (const auto& [centre, weight] : centres) {
        IrFiltered filtered;
        filtered.dWeight = weight;
        const unsigned int first = centre > back ? centre - back : 0u;
        const auto last = unsigned(std::min<unsigned long long>((unsigned long long)centre + ahead, count - 1ull));
        for (unsigned int g = first; g <= last; ++g)
            filtered.vecFrames.push_back({source, g, {}, {}});
        job.vecFiltered.push_back(std::move(filtered));
    }
    job.iFilterMedianSize = int(p.pMedianFilterSizeFilterFrame->valueAt(f));
    job.eFilteredFrames = p.pFilteredFramesClip->valueAt(f);
    if (reference == 0 && p.pShadowsFromSamples->valueAt(f)) {
        job.bSamples = true;
        for (const auto& group : record.vecColourSampleGroups)
            for (const QPointF& point : group)
                job.vecSamples.push_back({point.x(), point.y()});
    }
    return {};
}

// The job of the current layer at a frame; none, with the reason, when it cannot be rendered.
std::optional<IrJob> optIrJob(CW_ProjectRecord& record, unsigned int frame, std::string& error)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    CW_InsertParameterSet* p = layer ? pIrParameters(record, *layer) : nullptr;
    if (!p) {
        error = "Select a layer to render its insert.";
        return std::nullopt;
    }
    const float f = float(frame);
    IrJob job;
    job.uiFrame = frame;
    job.eOutput = p->pOutputClip->valueAt(f);
    if (job.eOutput == 0 || !record.mapClips.count(job.eOutput)) {
        error = "The layer has no output clip to render into.";
        return std::nullopt;
    }
    const CW_CLIP_ID background = p->pBackgroundClip->valueAt(f);
    if (frame >= standin::uiRenderClipFrames(record, background)) {
        error = "The background clip has no frame " + std::to_string(frame) + ".";
        return std::nullopt;
    }
    job.background = {background, frame, {}, {}};
    job.eLayerClip = p->pLayerClip->valueAt(f);
    job.eFilled = p->pFilledClip->valueAt(f);
    if (p->pGenerateRenderMatteClip->valueAt(f)) {
        job.eRenderMatte = p->pRenderMatteClip->valueAt(f);
        if (job.eRenderMatte == 0 || !record.mapClips.count(job.eRenderMatte)) {
            error = "The layer has no matte clip to render the matte into.";
            return std::nullopt;
        }
    }
    job.fill = stctIrFill(*p, f);
    job.insert = stctIrHeld(record, p->pInsertClip->valueAt(f), frame);
    job.alphaInsert = stctIrHeld(record, p->pAlphaInsertClip->valueAt(f), frame);
    job.alphaBackground = stctIrHeld(record, p->pAlphaBackgroundClip->valueAt(f), frame);
    job.backgroundPicture = rectIrPicture(record, background);
    job.insertPicture = rectIrPicture(record, job.insert.eClip);
    if (job.insert.eClip == 0 && !job.fill.bAny()) {
        error = "The layer has no insert clip to render.";
        return std::nullopt;
    }
    job.afRoi[0] = p->pRoiLeft->valueAt(f);
    job.afRoi[1] = p->pRoiRight->valueAt(f);
    job.afRoi[2] = p->pRoiBottom->valueAt(f);
    job.afRoi[3] = p->pRoiTop->valueAt(f);
    job.afEdges[0] = p->pEdgeWidthLeft->valueAt(f);
    job.afEdges[1] = p->pEdgeWidthRight->valueAt(f);
    job.afEdges[2] = p->pEdgeWidthTop->valueAt(f);
    job.afEdges[3] = p->pEdgeWidthBottom->valueAt(f);
    job.bUseInsertAlpha = p->pUseAlphaOfLayer->valueAt(f);
    job.bInvertInsertAlpha = p->pInvertAlphaOfLayer->valueAt(f);
    job.bUseBackgroundAlpha = p->pUseAlphaOfBackground->valueAt(f);
    job.bInvertBackgroundAlpha = p->pInvertAlphaOfBackground->valueAt(f);
    job.bUseGarbageMatte = p->pUseGarbageMatteOfLayer->valueAt(f);
    job.bInvertGarbageMatte = p->pInvertGarbageMatte->valueAt(f);
    if (job.bUseGarbageMatte)
        job.garbageMatte = stctIrHeld(record, tIrLayerValue<unsigned int>(*layer, "Matte Clip", f, 0u), frame);
    job.offset = standin::stctSurfaceOffsetAt(*p, f);
    if (p->pApply3DSurfaceDepthEffect->valueAt(f))
        job.depth = standin::imaging::homDepthEffect(
            p->pCornerDepth->valueAt(f), p->pCornerAxisZ->valueAt(f), p->pCornerTiltXY->valueAt(f));
    if (p->pLuminanceEffects->valueAt(f)) {
        job.bLuminance = true;
        job.luminance = stctIrLuminance(*p, f);
        job.luminanceReference = stctIrHeld(record, p->pLuminanceReferenceClip->valueAt(f), frame);
        if (p->pGenerateLuminanceClips->valueAt(f)) {
            job.eLuminanceClip = p->pLuminanceClip->valueAt(f);
            job.eShadowClip = p->pShadowClip->valueAt(f);
            job.eHighlightClip = p->pHighlightClip->valueAt(f);
        }
        if (p->pShadowsFromFilteredImages->valueAt(f)) {
            error = strIrFilteredJob(record, *p, frame, job);
            if (!error.empty())
                return std::nullopt;
        }
    }
    InsertOptions& o = job.options;
    o.fGain = p->pIntensityAll->valueAt(f);
    o.fOpacity = p->pIntensityAlpha->valueAt(f);
    o.dFocusBlur = p->pFocusBlur->valueAt(f) ? double(p->pFocusBlurAmount->valueAt(f)) : 0.0;
    o.dEdgeEnhancement = p->pEdgeEnhancement->valueAt(f) ? double(p->pEdgeEnhancementAmount->valueAt(f)) : 0.0;
    o.iSupersampling
        = p->pAntialiasing->valueAt(f) ? int(std::clamp(std::lround(p->pAntialiasingAmount->valueAt(f)) + 1, 2L, 4L)) : 1;
    o.iErode = int(std::lround(p->pErodeAlpha->valueAt(f)));

    // Motion blur over the layer's shutter, its length times the insert's amount.
    const bool blur = p->pMotionBlur->valueAt(f);
    const double amount = p->pMotionBlurAmount->valueAt(f);
    job.vecMattes = standin::vecLayerMatteStack(
        record, *layer, frame, blur ? standin::MatteBlur::Forced : standin::MatteBlur::None, amount);
    if (!job.vecMattes.empty()) {
        if (const auto surface = standin::optSurfaceAt(layer->geometry, frame))
            job.optSurface = quadIrCorners(*surface);
        if (!job.optSurface && job.insert.eClip != 0) {
            error = "The layer has no surface to insert onto.";
            return std::nullopt;
        }
        if (blur && job.optSurface) {
            const unsigned int count = standin::uiRenderClipFrames(record, 1);
            for (double time : standin::vecShutterTimes(*layer, frame, amount)) {
                const auto at = standin::optSurfaceAtTime(layer->geometry, time, count);
                job.vecBlurSurfaces.push_back(at ? quadIrCorners(*at) : *job.optSurface);
            }
        }
    }
    // The files are looked up here, so that the pixels are made without the project.
    for (RenderFrame* read : {&job.background, &job.insert, &job.alphaInsert, &job.alphaBackground, &job.garbageMatte,
             &job.luminanceReference})
        standin::vLookUpRenderFrame(record, *read);
    for (IrFiltered& filtered : job.vecFiltered)
        for (RenderFrame& read : filtered.vecFrames)
            standin::vLookUpRenderFrame(record, read);
    return job;
}

void vIrAddQuad(standin::WorkDigest& d, const Quad& quad)
{
    for (const auto& corner : quad) {
        d.add(corner.x);
        d.add(corner.y);
    }
}

void vIrAddFrame(standin::WorkDigest& d, const RenderFrame& read)
{
    d.add(read.eClip);
    d.add(read.uiFrame);
    d.add(read.qstrPath);
    d.add(bool(read.optInfo));
    if (read.optInfo) {
        d.add(read.optInfo->iImageFormat);
        d.add(read.optInfo->iImageType);
        d.add(read.optInfo->iSourceFormat);
    }
}

// What the job's frame is made from, as the key of the work done ahead.
std::string strIrKey(const IrJob& job)
{
    standin::WorkDigest d;
    d.add(job.uiFrame);
    for (const QRect& picture : {job.backgroundPicture, job.insertPicture})
        for (int v : {picture.x(), picture.y(), picture.width(), picture.height()})
            d.add(v);
    for (const RenderFrame* read : {&job.background, &job.insert, &job.alphaInsert, &job.alphaBackground,
             &job.garbageMatte, &job.luminanceReference})
        vIrAddFrame(d, *read);
    for (CW_CLIP_ID clip : {job.eOutput, job.eLayerClip, job.eFilled, job.eRenderMatte, job.eLuminanceClip,
             job.eShadowClip, job.eHighlightClip})
        d.add(clip);
    standin::vAddMatteShapes(d, job.vecMattes);
    d.add(bool(job.optSurface));
    if (job.optSurface)
        vIrAddQuad(d, *job.optSurface);
    const SurfaceOffset& o = job.offset;
    for (double v :
        {o.dTranslationX, o.dTranslationY, o.dRotationZ, o.dScale, o.dShearX, o.dShearY, o.dElationX, o.dElationY})
        d.add(v);
    for (double v : job.depth.values())
        d.add(v);
    d.add(job.vecBlurSurfaces.size());
    for (const Quad& quad : job.vecBlurSurfaces)
        vIrAddQuad(d, quad);
    d.add(job.bLuminance);
    const LuminanceOptions& l = job.luminance;
    d.add(l.bColour);
    d.add(l.fReferenceLevel);
    d.add(l.fOffset);
    d.add(l.iMedianSize);
    for (float v : l.afShadowGain)
        d.add(v);
    for (float v : l.afHighlightGain)
        d.add(v);
    d.add(l.fEffectAlpha);
    d.add(l.bQuadratic);
    d.add(job.vecFiltered.size());
    for (const IrFiltered& filtered : job.vecFiltered) {
        d.add(filtered.dWeight);
        d.add(filtered.vecFrames.size());
        for (const RenderFrame& read : filtered.vecFrames)
            vIrAddFrame(d, read);
    }
    d.add(job.iFilterMedianSize);
    d.add(job.eFilteredFrames);
    d.add(job.bSamples);
    d.add(job.vecSamples.size());
    for (const LuminanceSample& sample : job.vecSamples) {
        d.add(sample.dX);
        d.add(sample.dY);
    }
    for (float v : job.afRoi)
        d.add(v);
    for (float v : job.afEdges)
        d.add(v);
    for (bool v : {job.bUseInsertAlpha, job.bInvertInsertAlpha, job.bUseBackgroundAlpha, job.bInvertBackgroundAlpha,
             job.bUseGarbageMatte, job.bInvertGarbageMatte})
        d.add(v);
    const InsertOptions& io = job.options;
    d.add(io.fGain);
    d.add(io.fOpacity);
    d.add(io.dFocusBlur);
    d.add(io.dEdgeEnhancement);
    d.add(io.iSupersampling);
    d.add(io.iErode);
    for (const FillThresholds* t : {&job.fill.brightness, &job.fill.colour}) {
        for (bool v : {t->bBlack, t->bWhite, t->bRed, t->bGreen, t->bBlue})
            d.add(v);
        for (float v : {t->fBlack, t->fWhite, t->fRed, t->fGreen, t->fBlue})
            d.add(v);
    }
    d.add(job.fill.iBrightnessDilation);
    d.add(job.fill.iColourDilation);
    for (bool v : {job.fill.bBrightnessClone, job.fill.bColourClone, job.fill.bRestrict})
        d.add(v);
    return std::to_string(d.value());
}

// The files a job reads.
std::vector<QString> vecIrFilesRead(const IrJob& job)
{
    std::vector<QString> files;
    for (const RenderFrame* read : {&job.background, &job.insert, &job.alphaInsert, &job.alphaBackground,
             &job.garbageMatte, &job.luminanceReference})
        if (!read->qstrPath.isEmpty())
            files.push_back(read->qstrPath);
    for (const IrFiltered& filtered : job.vecFiltered)
        for (const RenderFrame& read : filtered.vecFrames)
            if (!read.qstrPath.isEmpty())
                files.push_back(read.qstrPath);
    return files;
}

// The same as 0..1 values (beyond them for a deep file); empty when the clip has no image there.
ImageF imgIrRead(const RenderFrame& frame)
{
    standin::imaging::Frame deep;
    if (standin::bReadDeepRenderFrame(frame, deep))
        return deep.imageF();
    const QImage image = standin::qimgReadRenderFrame(frame);
    return image.isNull() ? ImageF() : imgToFloat(imgFromQImage(image));
}

// The same for a frame looked up now.
ImageF imgIrRead(CW_Instance project, RenderFrame frame)
{
    if (frame.eClip == 0)
        return {};
    const QImage image = standin::imgReadClipFrame(project, frame.eClip, frame.uiFrame);
    return image.isNull() ? ImageF() : imgToFloat(imgFromQImage(image));
}

// Colour images of 3 channels (4 when alpha is kept): grey frames are spread over them.
ImageF imgIrColour(const ImageF& image, bool keepAlpha)
{
    const int ch = image.channels();
    const bool alpha = keepAlpha && (ch == 2 || ch == 4);
    const int outCh = alpha ? 4 : 3;
    if (ch == outCh)
        return image;
    ImageF out(image.width(), image.height(), outCh);
    standin::imaging::vParallelFor(image.height(), 0, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* src = image.row(y);
            float* dst = out.row(y);
            for (int x = 0; x < image.width(); ++x) {
                for (int c = 0; c < 3; ++c)
                    dst[x * outCh + c] = src[x * ch + (ch >= 3 ? c : 0)];
                if (alpha)
                    dst[x * outCh + 3] = src[x * ch + ch - 1];
            }
        }
    });
    return out;
}

// A matte from an alpha source: its alpha channel when it has one, else its grey level.
float fIrAlphaOf(const ImageF& image, int x, int y)
{
    const int ch = image.channels();
    if (ch == 2 || ch == 4)
        return image.at(x, y, ch - 1);
    if (ch == 1)
        return image.at(x, y, 0);
    return 0.299f * image.at(x, y, 0) + 0.587f * image.at(x, y, 1) + 0.114f * image.at(x, y, 2);
}

// Multiplies the matte, whose first pixel lies at (x0, y0) of the frame, by a source's alpha
// (0 outside the source), inverted when asked.
void vIrMultiplyAlpha(const ImageF& matte, const ImageF& source, bool invert, int x0 = 0, int y0 = 0)
{
    for (int y = 0; y < matte.height(); ++y)
        for (int x = 0; x < matte.width(); ++x) {
            const int sx = x0 + x;
            const int sy = y0 + y;
            float a = sx < source.width() && sy < source.height() ? std::clamp(fIrAlphaOf(source, sx, sy), 0.0f, 1.0f)
                                                                  : 0.0f;
            if (invert)
                a = 1.0f - a;
            matte.at(x, y) *= a;
        }
}

// The insert's region of interest with the alpha the job asks for and its soft edges, RGBA.
Result<ImageF> imgIrInsertRegion(const IrJob& job)
{
    const ImageF read = imgIrRead(job.insert);
    if (read.empty())
        return Failure {"The insert clip's frame " + std::to_string(job.insert.uiFrame) + " cannot be read."};
    const ImageF insert = imgIrColour(read, true);
    const int w = insert.width();
    const int h = insert.height();
    // Shares of the width and of the height counted upwards from the bottom row.
    const int x0 = int(std::lround(job.afRoi[0] * w));
    const int x1 = int(std::lround(job.afRoi[1] * w));
    const int y0 = int(std::lround((1.0f - job.afRoi[3]) * h));
    const int y1 = int(std::lround((1.0f - job.afRoi[2]) * h));
    if (x1 <= x0 || y1 <= y0)
        return Failure {"The insert's region of interest is empty."};
    ImageF alphaSource;
    if (job.bUseInsertAlpha && job.alphaInsert.eClip != 0) {
        alphaSource = imgIrRead(job.alphaInsert);
        if (alphaSource.empty())
            return Failure {"The alpha insert clip's frame " + std::to_string(job.alphaInsert.uiFrame)
                + " cannot be read."};
    }
    ImageF region(x1 - x0, y1 - y0, 4);
    const ImageF edges
        = imgEdgeAlpha(region.width(), region.height(), job.afEdges[0], job.afEdges[1], job.afEdges[2], job.afEdges[3]);
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x) {
            const int sx = x0 + x;
            const int sy = y0 + y;
            // Beyond the insert's own pixels, and in its masked border, the region is empty.
            if (sx < 0 || sy < 0 || sx >= w || sy >= h || bIrOutside(job.insertPicture, sx, sy))
                continue;
            float a = 1.0f;
            if (job.bUseInsertAlpha) {
                if (!alphaSource.empty())
                    a = sx < alphaSource.width() && sy < alphaSource.height() ? fIrAlphaOf(alphaSource, sx, sy) : 0.0f;
                else if (insert.channels() == 4)
                    a = insert.at(sx, sy, 3);
                if (job.bInvertInsertAlpha)
                    a = 1.0f - a;
            }
            for (int c = 0; c < 3; ++c)
                region.at(x, y, c) = insert.at(sx, sy, c);
            region.at(x, y, 3) = std::clamp(a, 0.0f, 1.0f) * edges.at(x, y);
        }
    return region;
}

// The matte the insert goes through: the layer's shape (inverted when the layer says so),
// less the shapes of subtracting layers in front, times the chosen matte clip and background
// alpha (the background's only read for that), over a window of the frame. With a sample of
// the shutter, the layer's own shape is the one it has then.
Result<ImageF> imgIrMatte(const IrJob& job, const standin::imaging::Rect& window, const ImageF& background,
    std::optional<std::size_t> sample = {})
{
    std::vector<standin::LayerMatteShape> shapes = job.vecMattes;
    if (!shapes.empty()) {
        standin::LayerMatteShape& own = shapes.front();
        if (sample && *sample < own.vecBlurShapes.size())
            own.vecShape = own.vecBlurShapes[*sample];
        // The shape sampled is the only one of this sample; unsampled, the frame's.
        own.vecBlurShapes.clear();
    }
    ImageF matte = standin::imgLayerMattesIn(shapes, window);
    if (!job.backgroundPicture.isNull())
        for (int y = 0; y < matte.height(); ++y)
            for (int x = 0; x < matte.width(); ++x)
                if (bIrOutside(job.backgroundPicture, window.x + x, window.y + y))
                    matte.at(x, y) = 0.0f;
    if (job.bUseGarbageMatte && job.garbageMatte.eClip != 0) {
        const ImageF garbage = imgIrRead(job.garbageMatte);
        if (garbage.empty())
            return Failure {"The layer's matte clip has no frame " + std::to_string(job.garbageMatte.uiFrame) + "."};
        vIrMultiplyAlpha(matte, garbage, job.bInvertGarbageMatte, window.x, window.y);
    }
    if (job.bUseBackgroundAlpha) {
        ImageF source = background;
        if (job.alphaBackground.eClip != 0) {
            source = imgIrRead(job.alphaBackground);
            if (source.empty())
                return Failure {"The alpha background clip's frame " + std::to_string(job.alphaBackground.uiFrame)
                    + " cannot be read."};
        } else if (background.channels() != 4) {
            // A background without alpha is opaque everywhere.
            source = ImageF();
        }
        if (!source.empty())
            vIrMultiplyAlpha(matte, source, job.bInvertBackgroundAlpha, window.x, window.y);
        else if (job.bInvertBackgroundAlpha)
            matte.fill(0.0f);
    }
    return matte;
}

// The image with the fill filters' pixels filled; only where allowed is not 0 when given.
Result<ImageF> imgIrFilled(const ImageF& image, const IrFill& fill, const ImageF& allowed, const QRect& picture = QRect())
{
    ImageF out = image;
    const auto pass = [&](const FillThresholds& thresholds, int dilation, bool clone) -> Status {
        ImageF mask = imgDilate(imgThresholdMask(out, thresholds), std::clamp(dilation, 0, 20));
        if (!allowed.empty())
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x)
                    if (allowed.at(x, y) <= 0.0f)
                        mask.at(x, y) = 0.0f;
        if (!picture.isNull())
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x)
                    if (bIrOutside(picture, x, y))
                        mask.at(x, y) = 0.0f;
        Result<ImageF> filled = imgFill(out, mask, clone ? FillMethod::Clone : FillMethod::Smooth);
        if (!filled)
            return Failure {filled.error()};
        out = *filled;
        return {};
    };
    if (fill.brightness.bBlack || fill.brightness.bWhite)
        if (Status s = pass(fill.brightness, fill.iBrightnessDilation, fill.bBrightnessClone); !s)
            return Failure {s.error()};
    if (fill.colour.bRed || fill.colour.bGreen || fill.colour.bBlue)
        if (Status s = pass(fill.colour, fill.iColourDilation, fill.bColourClone); !s)
            return Failure {s.error()};
    return out;
}

bool bIrWrite(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, const ImageF& image, std::string& error)
{
    if (clip == 0)
        return true;
    // The message names the frame as the user numbers it.
    return standin::bWriteClipFrame(project, clip, frame, qimgFromImage(imgToByte(image)), &error);
}

// The layer's alpha channel as one channel.
ImageF imgIrAlphaChannel(const ImageF& layer)
{
    ImageF alpha(layer.width(), layer.height(), 1);
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            alpha.at(x, y) = layer.at(x, y, 3);
    return alpha;
}

// Colour and alpha of an RGBA layer apart.
std::pair<ImageF, ImageF> pairIrSplit(const ImageF& layer)
{
    ImageF colour(layer.width(), layer.height(), 3);
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            for (int c = 0; c < 3; ++c)
                colour.at(x, y, c) = layer.at(x, y, c);
    return {colour, imgIrAlphaChannel(layer)};
}

// A luminance map as an image to look at: 1 (neither shaded nor lit) is mid grey.
ImageF imgIrMapImage(const ImageF& map, float scale, float offset)
{
    ImageF out(map.width(), map.height(), map.channels());
    for (int y = 0; y < map.height(); ++y)
        for (int x = 0; x < map.width(); ++x)
            for (int c = 0; c < map.channels(); ++c)
                out.at(x, y, c) = std::clamp(scale * map.at(x, y, c) + offset, 0.0f, 1.0f);
    return out;
}

// The warped insert over the background in place; the layer alone is returned.
Result<ImageF> imgIrInsert(const IrJob& job, ImageF& composite, const ImageF& background)
{
    Result<ImageF> region = imgIrInsertRegion(job);
    if (!region)
        return Failure {region.error()};
    InsertOptions options = job.options;
    if (job.vecBlurSurfaces.empty()) {
        Result<ImageF> matte = imgIrMatte(job, background.rect(), background);
        if (!matte)
            return Failure {matte.error()};
        Result<Quad> quad = quadOffsetSurface(*job.optSurface, job.offset, job.depth);
        if (!quad)
            return Failure {"The layer's surface cannot take the insert: " + quad.error()};
        options.quad = *quad;
        Result<ImageF> made = imgCompositeInsert(composite, *region, *matte, options);
        if (!made)
            return Failure {"The insert cannot be composited: " + made.error()};
        return made;
    }
    // Motion blur: the insert where the track is at each sample, through the matte it has then.
    const bool shapeMoves = !job.vecMattes.empty() && !job.vecMattes.front().vecBlurShapes.empty();
    std::vector<InsertSample> samples;
    for (std::size_t i = 0; i < job.vecBlurSurfaces.size(); ++i) {
        InsertSample sample;
        Result<Quad> quad = quadOffsetSurface(job.vecBlurSurfaces[i], job.offset, job.depth);
        if (!quad)
            return Failure {"The layer's surface cannot take the insert: " + quad.error()};
        sample.quad = *quad;
        if (shapeMoves || samples.empty()) {
            Result<ImageF> matte = imgIrMatte(job, background.rect(), background, i);
            if (!matte)
                return Failure {matte.error()};
            sample.matte = *matte;
        } else {
            sample.matte = samples.front().matte;
        }
        samples.push_back(std::move(sample));
    }
    Result<ImageF> made = standin::imaging::imgCompositeInsertBlurred(composite, *region, samples, options);
    if (!made)
        return Failure {"The insert cannot be composited: " + made.error()};
    return made;
}

// The reference the shadows are measured against from filtered images: each filtered image
// made from its frames after the fill filters, blended by their weights; colour.
Result<ImageF> imgIrFilteredReference(const IrJob& job, const ImageF& background)
{
    ImageF blended(background.width(), background.height(), 3);
    blended.fill(0.0f);
    for (const IrFiltered& filtered : job.vecFiltered) {
        std::vector<ImageF> frames;
        for (const RenderFrame& frame : filtered.vecFrames) {
            const ImageF read = imgIrRead(frame);
            if (read.empty())
                return Failure {"the frame " + std::to_string(frame.uiFrame) + " to filter cannot be read"};
            ImageF colour = imgIrColour(read, false);
            if (job.fill.bAny()) {
                Result<ImageF> filled = imgIrFilled(colour, job.fill, ImageF());
                if (!filled)
                    return Failure {filled.error()};
                colour = *filled;
            }
            frames.push_back(std::move(colour));
        }
        Result<ImageF> made = standin::imaging::imgFilteredImage(frames, job.iFilterMedianSize);
        if (!made)
            return Failure {made.error()};
        if (!made->sameSize(background))
            return Failure {"the filtered image differs in size from the background"};
        const auto weight = float(filtered.dWeight);
        for (int y = 0; y < blended.height(); ++y)
            for (int x = 0; x < blended.width(); ++x)
                for (int c = 0; c < 3; ++c)
                    blended.at(x, y, c) += weight * made->at(x, y, c);
    }
    return blended;
}

// A frame's images as they are written (8 bits a channel), or why it cannot be made.
struct IrMade {
    std::string strError;
    // Null without fill filters.
    QImage filled;
    QImage composite;
    QImage layer;
    // The luminance maps and the render matte, for their clips.
    std::vector<std::pair<CW_CLIP_ID, QImage>> vecExtra;
    // A deep background's composite and layer at its depth (then the images above are null).
    standin::imaging::Frame compositeDeep;
    standin::imaging::Frame layerDeep;
    standin::imaging::Frame filledDeep;
    // Or the layer as the part the insert reaches, empty elsewhere (layerDeep is then empty):
    // written from the part alone, without a frame of its size made.
    ImageF layerPart;
    standin::imaging::Rect layerReach;
};

// The frame's size at the composite's depth for a layer that is only its part.
standin::imaging::FrameRows stctIrLayerRows(const IrMade& made)
{
    standin::imaging::FrameRows rows;
    rows.iWidth = made.compositeDeep.width();
    rows.iHeight = made.compositeDeep.height();
    rows.iChannels = 4;
    rows.depth = made.compositeDeep.depth();
    // Nothing reached: every row is empty (an empty support is the whole frame).
    rows.support = made.layerPart.empty() ? standin::imaging::Rect() : made.layerReach;
    const ImageF part = made.layerPart;
    const int top = made.layerReach.y;
    const int values = rows.iWidth * 4;
    rows.row = [part, top, values](int y, float* scratch) -> const float* {
        if (part.empty()) {
            std::fill(scratch, scratch + values, 0.0f);
            return scratch;
        }
        return part.row(y - top);
    };
    return rows;
}

// Whether frames may be made on their bytes where the insert does not reach (tests compare
// with the frames made wholly in floats).
std::atomic<bool> g_bIrBytesOutsideReach {true};

// Whether the job's frame changes only where the insert reaches: no effect works on the whole
// frame, and the background's own pixels are needed only there.
bool bIrChangesOnlyReach(const IrJob& job, const QImage& background)
{
    return g_bIrBytesOutsideReach && job.insert.eClip != 0 && job.optSurface && job.vecBlurSurfaces.empty()
        && !job.bLuminance && !job.fill.bAny() && !job.bUseBackgroundAlpha
        && (background.hasAlphaChannel() || !background.isGrayscale());
}

// The same for a deep background (colour, with or without alpha).
bool bIrChangesOnlyReachDeep(const IrJob& job, const standin::imaging::Frame& background)
{
    return g_bIrBytesOutsideReach && job.insert.eClip != 0 && job.optSurface && job.vecBlurSurfaces.empty()
        && !job.bLuminance && !job.fill.bAny() && !job.bUseBackgroundAlpha && background.channels() >= 3;
}

// The bytes of values the float path writes (imgToByte) put in place.
void vIrPutBytes(const standin::imaging::Image8& to, const ImageF& from)
{
    const standin::imaging::Image8 bytes = imgToByte(from);
    const std::size_t row = std::size_t(bytes.width()) * std::size_t(bytes.channels());
    for (int y = 0; y < bytes.height(); ++y)
        std::memcpy(to.row(y), bytes.row(y), row);
}

// The frame of a job that changes only where the insert reaches, made as the float path makes
// it: the background's bytes are the composite's elsewhere (a byte's value in floats turns
// back into the same byte) and the layer is empty there, so only that part is converted,
// matted, composited and converted back. None when the surface takes no insert (the float
// path then tells why, in its order).
std::optional<IrMade> optIrMakeInReach(const IrJob& job, const QImage& file)
{
    IrMade made;
    const auto fail = [&made](std::string error) {
        made.strError = std::move(error);
        return std::optional<IrMade>(std::move(made));
    };
    Result<Quad> quad = quadOffsetSurface(*job.optSurface, job.offset, job.depth);
    if (!quad)
        return std::nullopt;
    const standin::imaging::Image8 background = imgFromQImage(file);
    const int w = background.width();
    const int h = background.height();
    InsertOptions options = job.options;
    options.quad = *quad;
    const standin::imaging::Rect reach = standin::imaging::rectInsertReach(options, w, h);
    Result<ImageF> region = imgIrInsertRegion(job);
    if (!region)
        return fail(region.error());
    Result<ImageF> matte = imgIrMatte(job, reach, ImageF());
    if (!matte)
        return fail(matte.error());
    const ImageF under = reach.empty() ? ImageF() : imgToFloat(background.view(reach));
    const Result<ImageF> layer = standin::imaging::imgCompositeInsertInReach(under, w, h, *region, *matte, options);
    if (!layer)
        return fail("The insert cannot be composited: " + layer.error());
    made.composite = qimgFromImage(background);
    made.layer = QImage(w, h, QImage::Format_RGBA8888);
    QImage renderMatte;
    if (job.eRenderMatte != 0)
        renderMatte = QImage(w, h, QImage::Format_Grayscale8);
    if (made.composite.isNull() || made.layer.isNull() || (job.eRenderMatte != 0 && renderMatte.isNull()))
        return fail("The frame is too large to render.");
    made.layer.fill(0);
    if (!renderMatte.isNull())
        renderMatte.fill(0);
    if (!layer->empty()) {
        const auto wrap = [](QImage& image, int channels) {
            return standin::imaging::Image8::wrap(
                image.bits(), image.width(), image.height(), channels, image.bytesPerLine());
        };
        vIrPutBytes(wrap(made.composite, background.channels()).view(reach), under);
        vIrPutBytes(wrap(made.layer, 4).view(reach), *layer);
        if (!renderMatte.isNull())
            vIrPutBytes(wrap(renderMatte, 1).view(reach), imgIrAlphaChannel(*layer));
    }
    if (!renderMatte.isNull())
        made.vecExtra.push_back({job.eRenderMatte, renderMatte});
    return made;
}

// The same for a deep background, at its depth: its own buffer becomes the composite, changed
// only in the reach, and the layer is empty elsewhere.
std::optional<IrMade> optIrMakeDeepInReach(const IrJob& job, const standin::imaging::Frame& deep)
{
    IrMade made;
    const auto fail = [&made](std::string error) {
        made.strError = std::move(error);
        return std::optional<IrMade>(std::move(made));
    };
    const ImageF& background = deep.imageF();
    if (background.channels() < 3)
        return std::nullopt;
    Result<Quad> quad = quadOffsetSurface(*job.optSurface, job.offset, job.depth);
    if (!quad)
        return std::nullopt;
    const int w = background.width();
    const int h = background.height();
    InsertOptions options = job.options;
    options.quad = *quad;
    const standin::imaging::Rect reach = standin::imaging::rectInsertReach(options, w, h);
    Result<ImageF> region = imgIrInsertRegion(job);
    if (!region)
        return fail(region.error());
    Result<ImageF> matte = imgIrMatte(job, reach, ImageF());
    if (!matte)
        return fail(matte.error());
    const ImageF under = reach.empty() ? ImageF() : background.view(reach);
    const Result<ImageF> layer = standin::imaging::imgCompositeInsertInReach(under, w, h, *region, *matte, options);
    if (!layer)
        return fail("The insert cannot be composited: " + layer.error());
    QImage renderMatte;
    if (job.eRenderMatte != 0) {
        renderMatte = QImage(w, h, QImage::Format_Grayscale8);
        if (renderMatte.isNull())
            return fail("The frame is too large to render.");
        renderMatte.fill(0);
    }
    if (!layer->empty() && !renderMatte.isNull())
        vIrPutBytes(standin::imaging::Image8::wrap(renderMatte.bits(), w, h, 1, renderMatte.bytesPerLine()).view(reach),
            imgIrAlphaChannel(*layer));
    made.compositeDeep = deep;
    // The layer is its part: a frame of its size would be mostly zeros, cleared and then
    // converted for nothing.
    made.layerPart = *layer;
    made.layerReach = reach;
    if (!renderMatte.isNull())
        made.vecExtra.push_back({job.eRenderMatte, renderMatte});
    return made;
}

// Makes the job's frame from its files alone, so that it may run on any thread.
IrMade stctIrMake(const IrJob& job)
{
    IrMade made;
    const auto fail = [&made](std::string error) {
        made.strError = std::move(error);
        return made;
    };
    // A background deeper than 8 bits is composited and written at its depth.
    standin::imaging::Frame deep;
    const bool isDeep = standin::bReadDeepRenderFrame(job.background, deep);
    const QImage file = isDeep ? QImage() : standin::qimgReadRenderFrame(job.background);
    if (file.isNull() && !isDeep)
        return fail("The background clip's frame " + std::to_string(job.uiFrame) + " cannot be read.");
    if (!isDeep && bIrChangesOnlyReach(job, file))
        if (std::optional<IrMade> inReach = optIrMakeInReach(job, file))
            return std::move(*inReach);
    if (isDeep && bIrChangesOnlyReachDeep(job, deep))
        if (std::optional<IrMade> inReach = optIrMakeDeepInReach(job, deep))
            return std::move(*inReach);
    const ImageF read = isDeep ? deep.imageF() : imgToFloat(imgFromQImage(file));
    if (read.empty())
        return fail("The background clip's frame " + std::to_string(job.uiFrame) + " cannot be read.");
    const ImageF background = imgIrColour(read, true);
    ImageF layer;
    ImageF composite = background.clone();
    if (job.insert.eClip != 0 && job.optSurface) {
        Result<ImageF> inserted = imgIrInsert(job, composite, background);
        if (!inserted)
            return fail(inserted.error());
        layer = *inserted;
    }
    // Nothing inserted: the layer is empty.
    if (layer.empty())
        layer = ImageF(background.width(), background.height(), 4);
    std::vector<std::pair<CW_CLIP_ID, ImageF>> extra;
    bool recomposite = false;
    if (job.bLuminance) {
        ImageF reference;
        if (job.luminanceReference.eClip != 0) {
            const ImageF referenceRead = imgIrRead(job.luminanceReference);
            if (referenceRead.empty())
                return fail("The luminance reference clip's frame " + std::to_string(job.luminanceReference.uiFrame)
                    + " cannot be read.");
            reference = imgIrColour(referenceRead, false);
        }
        if (!job.vecFiltered.empty()) {
            Result<ImageF> filtered = imgIrFilteredReference(job, background);
            if (!filtered)
                return fail("The shadows cannot be taken from filtered images: " + filtered.error() + ".");
            reference = *filtered;
            extra.push_back({job.eFilteredFrames, reference});
        }
        const ImageF mask = imgIrAlphaChannel(layer);
        Result<ImageF> map = job.bSamples
            ? standin::imaging::imgLuminanceSampledMap(background, reference, mask, job.vecSamples, job.luminance)
            : standin::imaging::imgLuminanceMap(background, reference, mask, job.luminance);
        if (map) {
            const standin::imaging::Status applied = standin::imaging::stApplyLuminance(layer, *map, job.luminance);
            if (!applied)
                map = Failure {applied.error()};
        }
        if (!map)
            return fail("The luminance effects cannot be rendered: " + map.error());
        // The map, its shadows (how much darker) and its highlights (how much brighter).
        extra.push_back({job.eLuminanceClip, imgIrMapImage(*map, 0.5f, 0.0f)});
        extra.push_back({job.eShadowClip, imgIrMapImage(*map, -1.0f, 1.0f)});
        extra.push_back({job.eHighlightClip, imgIrMapImage(*map, 1.0f, -1.0f)});
        recomposite = true;
    }
    if (job.eRenderMatte != 0)
        extra.push_back({job.eRenderMatte, imgIrAlphaChannel(layer)});
    if (job.fill.bAny()) {
        Result<ImageF> filled = imgIrFilled(
            background, job.fill, job.fill.bRestrict ? imgIrAlphaChannel(layer) : ImageF(), job.backgroundPicture);
        if (!filled)
            return fail(filled.error());
        if (isDeep) {
            made.filledDeep = standin::imaging::Frame(*filled, deep.depth());
            made.filledDeep.origin() = deep.origin();
        } else {
            made.filled = qimgFromImage(imgToByte(*filled));
        }
        // The insert goes over the filled background.
        composite = filled->clone();
        recomposite = true;
    } else if (recomposite) {
        composite = background.clone();
    }
    if (recomposite) {
        const auto [colour, alpha] = pairIrSplit(layer);
        const Status over = stComposite(composite, colour, alpha, BlendMode::Normal);
        if (!over)
            return fail(over.error());
    }
    if (isDeep) {
        made.compositeDeep = standin::imaging::Frame(composite, deep.depth());
        made.compositeDeep.origin() = deep.origin();
        made.layerDeep = standin::imaging::Frame(layer, deep.depth());
    } else {
        made.composite = qimgFromImage(imgToByte(composite));
        made.layer = qimgFromImage(imgToByte(layer));
    }
    for (const auto& [clip, image] : extra)
        if (clip != 0)
            made.vecExtra.push_back({clip, qimgFromImage(imgToByte(image))});
    return made;
}

// The frame a run renders next, made while this one is written.
standin::WorkAhead<IrMade> g_irAhead([](const IrMade& made) {
    std::size_t bytes = std::size_t(made.filled.sizeInBytes() + made.composite.sizeInBytes() + made.layer.sizeInBytes())
        + made.compositeDeep.bytes() + made.layerDeep.bytes() + made.filledDeep.bytes()
        + std::size_t(made.layerPart.width()) * std::size_t(made.layerPart.height()) * 4 * sizeof(float);
    for (const auto& extra : made.vecExtra)
        bytes += std::size_t(extra.second.sizeInBytes());
    return bytes;
});

// Writes what was made: the filled frame first, then the composite and the layer (and what
// else the options make) in that order.
bool bIrWriteMade(CW_Instance project, const IrJob& job, const IrMade& made, std::string& error)
{
    if (!made.strError.empty()) {
        error = made.strError;
        return false;
    }
    if (!made.filled.isNull() && job.eFilled != 0
        && !standin::bWriteClipFrame(project, job.eFilled, job.uiFrame, made.filled, &error))
        return false;
    if (!made.filledDeep.empty() && job.eFilled != 0
        && !standin::bWriteClipFrames(project, {{job.eFilled, job.uiFrame, made.filledDeep}}, &error))
        return false;
    std::vector<standin::ClipFrameWrite> writes;
    if (!made.compositeDeep.empty()) {
        for (const auto& [clip, frame] :
            {std::pair(job.eOutput, &made.compositeDeep), std::pair(job.eLayerClip, &made.layerDeep)})
            if (clip != 0)
                writes.push_back({clip, job.uiFrame, *frame});
        // A layer made as its part only.
        if (job.eLayerClip != 0 && made.layerDeep.empty()) {
            writes.back().pixels = stctIrLayerRows(made);
        }
    } else {
        for (const auto& [clip, image] :
            {std::pair(job.eOutput, &made.composite), std::pair(job.eLayerClip, &made.layer)})
            if (clip != 0)
                writes.push_back({clip, job.uiFrame, *image});
    }
    for (const auto& [clip, image] : made.vecExtra)
        writes.push_back({clip, job.uiFrame, image});
    return standin::bWriteClipFrames(project, writes, &error);
}

// One frame of a render run: the current frame moved by step.
CW_BOOL bIrRenderStep(CW_Instance project, const char* operation, int step)
{
    unsigned int frame = 0;
    std::string error;
    // A run's next frames, those that can be rendered as the parameters stand, one for each
    // core (at most four); they are only made ahead, so their reasons for failing are not told.
    std::vector<IrJob> next;
    std::optional<IrJob> job = withProject(project, operation, [&](CW_ProjectRecord& r) -> std::optional<IrJob> {
        const std::optional<unsigned int> target = standin::optRenderStepFrame(r, step, error);
        if (!target)
            return std::nullopt;
        frame = *target;
        std::optional<IrJob> made = optIrJob(r, frame, error);
        const int depth = step != 0 && made ? std::clamp(standin::imaging::iDefaultThreads(), 1, 4) : 0;
        for (int i = 1; i <= depth; ++i) {
            const long long after = (long long)frame + (long long)step * i;
            std::string unused;
            std::optional<IrJob> ahead = after >= 0 && after < (long long)standin::uiRenderClipFrames(r, 1)
                ? optIrJob(r, unsigned(after), unused)
                : std::nullopt;
            if (!ahead)
                break;
            next.push_back(std::move(*ahead));
        }
        return made;
    });
    if (standin::bEnterFrameOperation(operation, frame))
        return false;
    if (job) {
        withProject(project, operation, [&](CW_ProjectRecord& r) { r.vecStepLog.push_back({operation, frame}); });
        // The next frames are made while this one is written.
        std::vector<standin::WorkAhead<IrMade>::Piece> pieces;
        for (IrJob& ahead : next) {
            std::string key = strIrKey(ahead);
            std::vector<QString> files = vecIrFilesRead(ahead);
            pieces.push_back(
                {std::move(key), std::move(files), [ahead = std::move(ahead)] { return stctIrMake(ahead); }});
        }
        bool taken = false;
        const IrMade made
            = g_irAhead.tTakeStartingNext(strIrKey(*job), std::move(pieces), [&job] { return stctIrMake(*job); }, taken);
        if (bIrWriteMade(project, *job, made, error))
            error.clear();
    }
    vIrTell(project, error);
    return error.empty();
}

} // namespace

CW_BOOL bRenderSurfaceCurrentFrame(CW_Instance project)
{
    return bIrRenderStep(project, "bRenderSurfaceCurrentFrame", 0);
}

CW_BOOL bRenderSurfaceNextFrame(CW_Instance project)
{
    return bIrRenderStep(project, "bRenderSurfaceNextFrame", 1);
}

CW_BOOL bRenderSurfacePreviousFrame(CW_Instance project)
{
    return bIrRenderStep(project, "bRenderSurfacePreviousFrame", -1);
}

CW_BOOL bUndoRenderSurfaceCurrentFrame(CW_Instance project, bool allFrames)
{
    const unsigned int frame
        = withProject(project, "bUndoRenderSurfaceCurrentFrame", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoRenderSurfaceInRange(project, frame, 1, allFrames);
}

CW_BOOL bUndoRenderSurfaceInRange(CW_Instance project, unsigned int first, unsigned int count, bool)
{
    std::vector<std::pair<CW_CLIP_ID, unsigned int>> frames;
    withProject(project, "bUndoRenderSurfaceInRange", [&](CW_ProjectRecord& r) {
        // Never beyond the main clip, whatever the count says.
        const unsigned int end
            = std::min<unsigned long long>((unsigned long long)first + count, standin::uiRenderClipFrames(r, 1));
        for (unsigned int f = first; f < end; ++f)
            for (CW_CLIP_ID clip : vecIrRenderedClips(r, f))
                frames.push_back({clip, f});
    });
    bool any = false;
    for (const auto& [clip, frame] : frames)
        any = standin::bRemoveRenderedFrame(project, clip, frame) || any;
    return any;
}

CW_BOOL bCleanupTemporaryTolvaneBuffers(CW_Instance project)
{
    withProject(project, "bCleanupTemporaryTolvaneBuffers", [](CW_ProjectRecord&) {});
    // The run is over: what it made ahead and never took (frames past where it stopped)
    // gives its frame memory back.
    standin::vDropAllWorkAhead();
    // The frames a run wrote are read from their files from now on.
    standin::vForgetDecodedFrames();
    return true;
}

CW_CLIP_ID eGetInsertOutputClipID(CW_Instance project)
{
    return withProject(project, "eGetInsertOutputClipID", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        CW_InsertParameterSet* p = layer ? layer->pInsertParameters.get() : nullptr;
        return p ? p->pOutputClip->valueAt(float(r.uiCurrentFrame)) : 0u;
    });
}

CW_BOOL bRenderFilledFrameColours(CW_Instance project, bool, std::string& errorText)
{
    struct FillJob {
        RenderFrame background;
        RenderFrame layer;
        CW_CLIP_ID eFilled = 0;
        IrFill fill;
        QRect picture;
    };
    std::string error;
    const std::optional<FillJob> job
        = withProject(project, "bRenderFilledFrameColours", [&](CW_ProjectRecord& r) -> std::optional<FillJob> {
              const unsigned int frame = r.uiCurrentFrame;
              standin::LayerRecord* layer = standin::pCurrentLayer(r);
              CW_InsertParameterSet* p = layer ? pIrParameters(r, *layer) : nullptr;
              if (!p) {
                  error = "Select a layer to fill.";
                  return std::nullopt;
              }
              const float f = float(frame);
              FillJob made;
              made.fill = stctIrFill(*p, f);
              made.eFilled = p->pFilledClip->valueAt(f);
              made.background = {p->pBackgroundClip->valueAt(f), frame, {}, {}};
              made.layer = {p->pLayerClip->valueAt(f), frame, {}, {}};
              made.picture = rectIrPicture(r, made.background.eClip);
              if (!made.fill.bAny())
                  error = "No fill filter is on.";
              else if (made.eFilled == 0 || !r.mapClips.count(made.eFilled))
                  error = "The layer has no filled clip to fill into.";
              else if (frame >= standin::uiRenderClipFrames(r, made.background.eClip))
                  error = "The background clip has no frame " + std::to_string(frame) + ".";
              return error.empty() ? std::optional<FillJob>(made) : std::nullopt;
          });
    if (job) {
        const ImageF read = imgIrRead(project, job->background);
        if (read.empty()) {
            error = "The background clip's frame " + std::to_string(job->background.uiFrame) + " cannot be read.";
        } else {
            // Restricted to the changed pixels: where the rendered layer covers (none when
            // nothing was rendered there).
            ImageF allowed;
            if (job->fill.bRestrict) {
                const ImageF layer = job->layer.eClip != 0 ? imgIrRead(project, job->layer) : ImageF();
                allowed = ImageF(read.width(), read.height(), 1);
                if (layer.sameSize(read) && layer.channels() == 4)
                    allowed = imgIrAlphaChannel(layer);
            }
            const Result<ImageF> filled = imgIrFilled(imgIrColour(read, true), job->fill, allowed, job->picture);
            if (!filled)
                error = filled.error();
            else if (bIrWrite(project, job->eFilled, job->background.uiFrame, *filled, error))
                error.clear();
        }
    }
    withProject(
        project, "bRenderFilledFrameColours", [&](CW_ProjectRecord& r) { stctIrState(r).strLastMessage = error; });
    errorText = error;
    return error.empty();
}

void vUnloadImage(CW_Instance project, CW_CLIP_ID clip, unsigned int frame, void*)
{
    withProject(project, "vUnloadImage", [](CW_ProjectRecord&) {});
    // A rendered frame is the engine's own image: unloading drops it. A source clip's file
    // is only read again.
    if (!standin::bRemoveRenderedFrame(project, clip, frame))
        standin::vForgetDecodedFrames();
}

void vAddColourSampleGroup(CW_Instance project, float x, float y)
{
    withProject(project, "vAddColourSampleGroup", [&](CW_ProjectRecord& r) {
        r.vecColourSampleGroups.push_back({QPointF(x, y)});
        r.bChanged = true;
    });
}

void vAddColourSample(CW_Instance project, float x, float y)
{
    withProject(project, "vAddColourSample", [&](CW_ProjectRecord& r) {
        auto& groups = r.vecColourSampleGroups;
        if (groups.empty())
            groups.emplace_back();
        groups.back().push_back(QPointF(x, y));
        r.bChanged = true;
    });
}

void vDeleteSelectedColourSample(CW_Instance project)
{
    withProject(project, "vDeleteSelectedColourSample", [](CW_ProjectRecord& r) {
        auto& groups = r.vecColourSampleGroups;
        if (groups.empty())
            return;
        if (!groups.back().empty())
            groups.back().pop_back();
        if (groups.back().empty())
            groups.pop_back();
        r.bChanged = true;
    });
}

namespace standin::testing {

void vSetInsertBytesOutsideReach(bool bytes)
{
    g_bIrBytesOutsideReach = bytes;
}

std::vector<std::vector<QPointF>> vecGetColourSamples(CW_Instance project)
{
    return withProject(project, "vecGetColourSamples", [](CW_ProjectRecord& r) { return r.vecColourSampleGroups; });
}

std::string strGetLastInsertMessage(CW_Instance project)
{
    return withProject(
        project, "strGetLastInsertMessage", [](CW_ProjectRecord& r) { return stctIrState(r).strLastMessage; });
}

} // namespace standin::testing
