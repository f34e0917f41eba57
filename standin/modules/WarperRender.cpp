// The Warper module's renders: the current layer's input clip (or insert clip) resampled
// through its mesh into the layer's warp output clip, and taking rendered frames back. The
// pixels are the imaging core's work; this file gathers what a frame needs and writes it.
#include "media/ImageIO.h"
#include "files/ClipFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "media/ImageFile.h"
#include "imaging/MeshWarp.h"
#include "imaging/Parallel.h"
#include "imaging/Warp.h"
#include "model/LayerMattes.h"
#include "model/ProjectModel.h"
#include "model/WarperMesh.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <algorithm>
#include <list>
#include <memory>
#include <optional>

using standin::withProject;

namespace {

using standin::RenderFrame;
using standin::imaging::Image8;
using standin::imaging::ImageF;
using standin::imaging::MeshWeights;
using standin::imaging::Result;

// What rendering one warp frame needs, copied out of the project.
struct WrJob {
    unsigned int uiFrame = 0;
    bool bInsertWarp = false;
    RenderFrame input;
    RenderFrame warped;
    CW_CLIP_ID eOutput = 0;
    CW_CLIP_ID eLayerClip = 0;
    MeshWeights mesh;
    int iWidth = 0;
    int iHeight = 0;
    bool bMatteSource = false;
    bool bMatteDestination = false;
    bool bAlphaOfInput = false;
    bool bAlphaOfWarp = false;
    std::vector<standin::LayerMatteShape> vecMatte;
};

void vWrTell(const std::string& message)
{
    if (!message.empty())
        standin::vWarnUser("Warp", message);
}

std::optional<WrJob> optWrJob(CW_ProjectRecord& record, unsigned int frame, bool insertWarp, std::string& error)
{
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    CW_WarperParameterSet* p = layer ? pGetWarperParameters(&record, layer->iID) : nullptr;
    if (!p) {
        error = "Select a layer to render its warp.";
        return std::nullopt;
    }
    const float f = float(frame);
    WrJob job;
    job.uiFrame = frame;
    job.bInsertWarp = insertWarp;
    job.eOutput = p->pOutputClip->valueAt(f);
    if (job.eOutput == 0 || !record.mapClips.count(job.eOutput)) {
        error = "The layer has no output clip to render its warp into.";
        return std::nullopt;
    }
    const CW_CLIP_ID input = p->pInputClip->valueAt(f);
    if (frame >= standin::uiRenderClipFrames(record, input)) {
        error = "The input clip has no frame " + std::to_string(frame) + ".";
        return std::nullopt;
    }
    job.input = RenderFrame {input, frame, {}, {}};
    job.warped = job.input;
    if (insertWarp) {
        CW_InsertParameterSet* insert = pGetInsertParameters(&record, layer->iID);
        const CW_CLIP_ID clip = insert ? insert->pInsertClip->valueAt(f) : 0u;
        const unsigned int count = standin::uiRenderClipFrames(record, clip);
        if (clip == 0 || count == 0) {
            error = "The layer has no insert clip to warp.";
            return std::nullopt;
        }
        // A still insert serves every frame.
        job.warped = RenderFrame {clip, std::min(frame, count - 1), {}, {}};
        job.eLayerClip = p->pLayerClip->valueAt(f);
    }
    standin::bReadMesh(*layer, f, job.mesh);
    if (p->pApplyEdgeLock->valueAt(f))
        for (int k = 0; k < standin::imaging::kiMeshPoints; ++k) {
            const int i = k / standin::imaging::kiMeshSide;
            const int j = k % standin::imaging::kiMeshSide;
            if (i == 0 || j == 0 || i == standin::imaging::kiMeshSide - 1 || j == standin::imaging::kiMeshSide - 1) {
                job.mesh.afX[std::size_t(k)] = 0.0f;
                job.mesh.afY[std::size_t(k)] = 0.0f;
            }
        }
    standin::vMeshFrameSize(record, job.iWidth, job.iHeight);
    standin::vLookUpRenderFrame(record, job.input);
    standin::vLookUpRenderFrame(record, job.warped);
    job.bMatteSource = p->pApplyMatteToSource->valueAt(f);
    job.bMatteDestination = p->pApplyMatteToDestination->valueAt(f);
    job.bAlphaOfInput = p->pUseAlphaOfInputClip->valueAt(f);
    job.bAlphaOfWarp = p->pUseAlphaOfWarpClip->valueAt(f);
    if (job.bMatteSource || job.bMatteDestination) {
        job.vecMatte = standin::vecLayerMatteStack(record, *layer, frame);
    }
    return job;
}

// The maps of the last mesh warps, kept while frames of the same sizes render: the same mesh
// takes its map as it is, and a keyed mesh has its map made from the kept one nearest to it,
// sharing what its change leaves alone. A map is made outside the lock, one frame's at a time
// per mesh: a frame that needs a map being made waits for it rather than making it again, so
// a frame makes at most one map, and frames made ahead make theirs side by side.
struct WrMapCache {
    struct Entry {
        MeshWeights mesh;
        int aiSizes[4] = {0, 0, 0, 0};
        // Empty while it is made.
        std::shared_ptr<const standin::imaging::MeshMap> pMap;
    };
    QMutex mutex;
    QWaitCondition made;
    std::list<Entry> entries;
};

// How many maps are kept besides those being made: a run's frames made ahead and the one
// written.
constexpr std::size_t kuiWrKeptMaps = 6;

int iWrChangedPoints(const MeshWeights& a, const MeshWeights& b)
{
    int count = 0;
    for (int k = 0; k < standin::imaging::kiMeshPoints; ++k)
        count += a.afX[std::size_t(k)] != b.afX[std::size_t(k)] || a.afY[std::size_t(k)] != b.afY[std::size_t(k)];
    return count;
}

Result<std::shared_ptr<const standin::imaging::MeshMap>> stctWrMap(
    const MeshWeights& mesh, int width, int height, int sourceWidth, int sourceHeight)
{
    static WrMapCache cache;
    const int sizes[4] = {width, height, sourceWidth, sourceHeight};
    QMutexLocker lock(&cache.mutex);
    std::shared_ptr<const standin::imaging::MeshMap> base;
    for (;;) {
        bool ownBeingMade = false;
        bool otherBeingMade = false;
        const WrMapCache::Entry* nearest = nullptr;
        int nearestChanges = 0;
        for (const WrMapCache::Entry& entry : cache.entries) {
            if (!std::equal(sizes, sizes + 4, entry.aiSizes))
                continue;
            const int changes = iWrChangedPoints(entry.mesh, mesh);
            if (changes == 0 && entry.pMap)
                return entry.pMap;
            if (!entry.pMap) {
                (changes == 0 ? ownBeingMade : otherBeingMade) = true;
            } else if (!nearest || changes < nearestChanges) {
                nearest = &entry;
                nearestChanges = changes;
            }
        }
        // A map of these sizes being made is waited for rather than a whole map made beside it.
        if (!ownBeingMade && (nearest || !otherBeingMade)) {
            if (nearest)
                base = nearest->pMap;
            break;
        }
        cache.made.wait(&cache.mutex);
    }
    WrMapCache::Entry making;
    making.mesh = mesh;
    std::copy(sizes, sizes + 4, making.aiSizes);
    cache.entries.push_front(making);
    const auto mine = cache.entries.begin();
    lock.unlock();
    Result<standin::imaging::MeshMap> made = base
        ? base->updated(mesh)
        : standin::imaging::MeshMap::make(mesh, width, height, sourceWidth, sourceHeight);
    lock.relock();
    if (!made) {
        cache.entries.erase(mine);
        cache.made.wakeAll();
        return standin::imaging::Failure {made.error()};
    }
    mine->pMap = std::make_shared<const standin::imaging::MeshMap>(std::move(*made));
    std::shared_ptr<const standin::imaging::MeshMap> result = mine->pMap;
    // The oldest made maps go first.
    std::size_t kept = 0;
    for (auto entry = cache.entries.begin(); entry != cache.entries.end();) {
        if (entry->pMap && ++kept > kuiWrKeptMaps)
            entry = cache.entries.erase(entry);
        else
            ++entry;
    }
    cache.made.wakeAll();
    return result;
}

// What a frame's render made, to be written by its step: the warped frame and, for an
// insert warp, the layer; or why it could not be made.
struct WrMade {
    std::string strError;
    QImage output;
    QImage layer;
    // In place of the images for a deep input.
    standin::imaging::Frame outputDeep;
    standin::imaging::Frame layerDeep;
};

WrMade stctWrFailed(std::string error)
{
    WrMade made;
    made.strError = std::move(error);
    return made;
}

// The plain warp: the frame's own four-byte pixels resampled, kept in the same layout.
WrMade stctWrMakePlain(const WrJob& job)
{
    QImage input = standin::qimgReadRenderFrame(job.input);
    if (input.isNull())
        return stctWrFailed("The input clip's frame " + std::to_string(job.input.uiFrame) + " cannot be read.");
    if (input.depth() != 32)
        input = input.convertToFormat(QImage::Format_ARGB32);
    const auto map = stctWrMap(job.mesh, input.width(), input.height(), input.width(), input.height());
    if (!map)
        return stctWrFailed("The mesh cannot warp the frame: " + map.error());
    // Warped over the frame read: what the mesh leaves still is neither copied nor touched.
    WrMade made;
    made.output = std::move(input);
    const Image8 frame
        = Image8::wrap(made.output.bits(), made.output.width(), made.output.height(), 4, made.output.bytesPerLine());
    const standin::imaging::Status done = (*map)->resampleInPlace(frame);
    if (!done)
        return stctWrFailed("The mesh cannot warp the frame: " + done.error());
    return made;
}

// RGBA of 0..255 from a clip frame; empty when it cannot be read.
Image8 imgWrRead(const RenderFrame& frame)
{
    const QImage image = standin::qimgReadRenderFrame(frame);
    if (image.isNull())
        return {};
    return standin::imaging::imgFromQImage(image.convertToFormat(QImage::Format_RGBA8888));
}

// RGBA values of any channel layout; alpha 1 where the image has none.
ImageF imgWrRgba(const ImageF& image)
{
    const int ch = image.channels();
    if (ch == 4)
        return image;
    ImageF out(image.width(), image.height(), 4);
    standin::imaging::vParallelFor(image.height(), 0, 32, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* src = image.row(y);
            float* dst = out.row(y);
            for (int x = 0; x < image.width(); ++x) {
                for (int c = 0; c < 3; ++c)
                    dst[x * 4 + c] = src[x * ch + (ch >= 3 ? c : 0)];
                dst[x * 4 + 3] = ch == 2 ? src[x * 2 + 1] : 1.0f;
            }
        }
    });
    return out;
}

// The warp of a deep input, at its depth: the same weights as the 8-bit path, on float values
// that keep what lies beyond 0..1. The output has the input's channels.
WrMade stctWrMakeDeep(const WrJob& job, const standin::imaging::Frame& deep)
{
    const ImageF input = imgWrRgba(deep.imageF());
    const int w = input.width();
    const int h = input.height();
    ImageF source = input;
    if (job.bInsertWarp) {
        standin::imaging::Frame warpedDeep;
        if (standin::bReadDeepRenderFrame(job.warped, warpedDeep)) {
            source = imgWrRgba(warpedDeep.imageF());
        } else {
            const Image8 bytes = imgWrRead(job.warped);
            if (bytes.empty() || bytes.channels() != 4)
                return stctWrFailed("The insert clip's frame " + std::to_string(job.warped.uiFrame) + " cannot be read.");
            source = standin::imaging::imgToFloat(bytes);
        }
    }
    const auto made = stctWrMap(job.mesh, w, h, source.width(), source.height());
    if (!made)
        return stctWrFailed("The mesh cannot warp the frame: " + made.error());
    const ImageF whole = (*made)->image();
    const ImageF* map = &whole;
    ImageF coverage;
    Result<ImageF> warped = standin::imaging::imgRemap(source, *map, standin::imaging::Border::Clamp, &coverage);
    if (!warped)
        return stctWrFailed("The mesh cannot warp the frame: " + warped.error());
    const bool plain = !job.bInsertWarp && !job.bMatteSource && !job.bMatteDestination;
    ImageF matte;
    if (!plain)
        matte = job.vecMatte.empty() ? ImageF(w, h, 1) : standin::imgLayerMattes(job.vecMatte, w, h);
    const int ch = deep.channels();
    ImageF out(w, h, ch);
    ImageF layer(w, h, 4);
    standin::imaging::vParallelFor(h, 0, 8, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const float* m = map->row(y);
            const float* in = input.row(y);
            const float* wp = warped->row(y);
            float* o = out.row(y);
            float* l = layer.row(y);
            for (int x = 0; x < w; ++x) {
                double weight = 1.0;
                if (!plain) {
                    weight = coverage.at(x, y);
                    if (job.bInsertWarp && job.bAlphaOfWarp)
                        weight *= wp[x * 4 + 3];
                    if (job.bAlphaOfInput)
                        weight *= in[x * 4 + 3];
                    if (job.bMatteDestination)
                        weight *= matte.at(x, y);
                    if (job.bMatteSource) {
                        const double sx = m[2 * x];
                        const double sy = m[2 * x + 1];
                        weight *= std::isfinite(sx)
                            ? standin::imaging::fSampleBilinear(matte, (sx + 0.5) * w / source.width() - 0.5,
                                  (sy + 0.5) * h / source.height() - 0.5)
                            : 0.0;
                    }
                    weight = std::clamp(weight, 0.0, 1.0);
                }
                const float k = float(weight);
                float rgba[4];
                for (int c = 0; c < 4; ++c) {
                    rgba[c] = plain ? wp[x * 4 + c] : in[x * 4 + c] + k * (wp[x * 4 + c] - in[x * 4 + c]);
                    l[x * 4 + c] = wp[x * 4 + c];
                }
                if (!plain)
                    rgba[3] = in[x * 4 + 3];
                l[x * 4 + 3] = k;
                if (ch >= 3) {
                    for (int c = 0; c < ch; ++c)
                        o[x * ch + c] = rgba[c];
                } else {
                    o[x * ch] = rgba[0];
                    if (ch == 2)
                        o[x * 2 + 1] = rgba[3];
                }
            }
        }
    });
    WrMade result;
    result.outputDeep = standin::imaging::Frame(out, deep.depth());
    result.outputDeep.origin() = deep.origin();
    if (job.eLayerClip != 0)
        result.layerDeep = standin::imaging::Frame(layer, deep.depth());
    return result;
}

WrMade stctWrMake(const WrJob& job)
{
    standin::imaging::Frame deep;
    if (standin::bReadDeepRenderFrame(job.input, deep))
        return stctWrMakeDeep(job, deep);
    if (!job.bInsertWarp && !job.bMatteSource && !job.bMatteDestination)
        return stctWrMakePlain(job);
    const Image8 input = imgWrRead(job.input);
    if (input.empty() || input.channels() != 4)
        return stctWrFailed("The input clip's frame " + std::to_string(job.input.uiFrame) + " cannot be read.");
    const Image8 source = job.bInsertWarp ? imgWrRead(job.warped) : input;
    if (source.empty() || source.channels() != 4)
        return stctWrFailed("The insert clip's frame " + std::to_string(job.warped.uiFrame) + " cannot be read.");
    const int w = input.width();
    const int h = input.height();
    const auto made = stctWrMap(job.mesh, w, h, source.width(), source.height());
    if (!made)
        return stctWrFailed("The mesh cannot warp the frame: " + made.error());
    const ImageF whole = (*made)->image();
    const ImageF* map = &whole;
    ImageF coverage;
    Result<Image8> warped = standin::imaging::imgRemap(source, *map, standin::imaging::Border::Clamp, &coverage);
    if (!warped)
        return stctWrFailed("The mesh cannot warp the frame: " + warped.error());
    ImageF matte;
    if (!job.vecMatte.empty())
        matte = standin::imgLayerMattes(job.vecMatte, w, h);
    else
        matte = ImageF(w, h, 1);

    // The warped pixels go over the input by their weight: the matte where the warp came
    // from (carried by the warp) and where it lands, the warped clip's alpha and the input's.
    Image8 layer(w, h, 4);
    Image8 out = input.clone();
    for (int y = 0; y < h; ++y) {
        const float* m = map->row(y);
        for (int x = 0; x < w; ++x) {
            double weight = coverage.at(x, y);
            if (job.bInsertWarp && job.bAlphaOfWarp)
                weight *= warped->at(x, y, 3) / 255.0;
            if (job.bAlphaOfInput)
                weight *= input.at(x, y, 3) / 255.0;
            if (job.bMatteDestination)
                weight *= matte.at(x, y);
            if (job.bMatteSource) {
                const double sx = m[2 * x];
                const double sy = m[2 * x + 1];
                weight *= std::isfinite(sx) ? standin::imaging::fSampleBilinear(
                              matte, (sx + 0.5) * w / source.width() - 0.5, (sy + 0.5) * h / source.height() - 0.5)
                                            : 0.0;
            }
            weight = std::clamp(weight, 0.0, 1.0);
            for (int c = 0; c < 3; ++c) {
                const double v = input.at(x, y, c) * (1.0 - weight) + warped->at(x, y, c) * weight;
                out.at(x, y, c) = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
                layer.at(x, y, c) = warped->at(x, y, c);
            }
            layer.at(x, y, 3) = std::uint8_t(std::clamp(std::lround(weight * 255.0), 0L, 255L));
        }
    }
    WrMade result;
    result.output = standin::imaging::qimgFromImage(out);
    if (job.eLayerClip != 0)
        result.layer = standin::imaging::qimgFromImage(layer);
    return result;
}

// Writes what was made: the warped frame and the layer at once.
bool bWrWriteMade(CW_Instance project, const WrJob& job, const WrMade& made, std::string& error)
{
    if (!made.strError.empty()) {
        error = made.strError;
        return false;
    }
    // A deep plate's frames at their depth, an 8-bit one's as the toolkit's images.
    const auto pixels = [](const QImage& image, const standin::imaging::Frame& deep) {
        return deep.empty() ? standin::imaging::FramePixels(image) : standin::imaging::FramePixels(deep);
    };
    std::vector<standin::ClipFrameWrite> writes {{job.eOutput, job.uiFrame, pixels(made.output, made.outputDeep)}};
    if (job.eLayerClip != 0)
        writes.push_back({job.eLayerClip, job.uiFrame, pixels(made.layer, made.layerDeep)});
    return standin::bWriteClipFrames(project, writes, &error);
}

// Everything a frame is made from but the files' contents, which the work ahead stamps.
std::string strWrKey(const WrJob& job)
{
    standin::WorkDigest d;
    d.add(job.uiFrame);
    d.add(job.bInsertWarp);
    for (const RenderFrame* frame : {&job.input, &job.warped}) {
        d.add(frame->eClip);
        d.add(frame->uiFrame);
        d.add(frame->qstrPath);
        d.add(frame->optInfo.has_value());
        if (frame->optInfo) {
            d.add(frame->optInfo->iImageFormat);
            d.add(frame->optInfo->iImageType);
        }
    }
    d.add(job.eOutput);
    d.add(job.eLayerClip);
    for (int k = 0; k < standin::imaging::kiMeshPoints; ++k) {
        d.add(job.mesh.afX[std::size_t(k)]);
        d.add(job.mesh.afY[std::size_t(k)]);
    }
    d.add(job.iWidth);
    d.add(job.iHeight);
    for (bool v : {job.bMatteSource, job.bMatteDestination, job.bAlphaOfInput, job.bAlphaOfWarp})
        d.add(v);
    return std::to_string(d.value());
}

// A run's next frames, made while this one is written.
standin::WorkAhead<WrMade> g_wrAhead([](const WrMade& made) {
    return std::size_t(made.output.sizeInBytes() + made.layer.sizeInBytes()) + made.outputDeep.bytes()
        + made.layerDeep.bytes();
});

CW_BOOL bWrRenderStep(CW_Instance project, const char* operation, int step, bool insertWarp)
{
    unsigned int frame = 0;
    std::string error;
    // The next frames of a run, one for each core (at most four), when they can be made as
    // the parameters stand; a layer's matte stack is read from the project, so a warp through
    // mattes is made by its own step.
    std::vector<WrJob> next;
    std::optional<WrJob> job = withProject(project, operation, [&](CW_ProjectRecord& r) -> std::optional<WrJob> {
        const std::optional<unsigned int> target = standin::optRenderStepFrame(r, step, error);
        if (!target)
            return std::nullopt;
        frame = *target;
        std::optional<WrJob> made = optWrJob(r, frame, insertWarp, error);
        const int depth = step != 0 && made ? std::clamp(standin::imaging::iDefaultThreads(), 1, 4) : 0;
        for (int i = 1; i <= depth; ++i) {
            const long long after = (long long)frame + (long long)step * i;
            std::string unused;
            std::optional<WrJob> ahead = after >= 0 && after < (long long)standin::uiRenderClipFrames(r, 1)
                ? optWrJob(r, unsigned(after), insertWarp, unused)
                : std::nullopt;
            if (!ahead || ahead->bMatteSource || ahead->bMatteDestination)
                break;
            next.push_back(std::move(*ahead));
        }
        return made;
    });
    if (standin::bEnterFrameOperation(operation, frame))
        return false;
    if (job) {
        withProject(project, operation, [&](CW_ProjectRecord& r) { r.vecStepLog.push_back({operation, frame}); });
        std::vector<standin::WorkAhead<WrMade>::Piece> pieces;
        for (WrJob& ahead : next) {
            std::string key = strWrKey(ahead);
            std::vector<QString> files;
            for (const RenderFrame* read : {&ahead.input, &ahead.warped})
                if (!read->qstrPath.isEmpty())
                    files.push_back(read->qstrPath);
            pieces.push_back(
                {std::move(key), std::move(files), [ahead = std::move(ahead)] { return stctWrMake(ahead); }});
        }
        bool taken = false;
        const WrMade made
            = g_wrAhead.tTakeStartingNext(strWrKey(*job), std::move(pieces), [&job] { return stctWrMake(*job); }, taken);
        if (taken)
            standin::vNoteRunFrameTakenAhead();
        if (bWrWriteMade(project, *job, made, error))
            error.clear();
    }
    vWrTell(error);
    return error.empty();
}

} // namespace

CW_BOOL bWarpSelectionCurrentFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bWarpSelectionCurrentFrame", 0, false);
}

CW_BOOL bWarpSelectionNextFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bWarpSelectionNextFrame", 1, false);
}

CW_BOOL bWarpSelectionPreviousFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bWarpSelectionPreviousFrame", -1, false);
}

CW_BOOL bInsertWarpSelectionCurrentFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bInsertWarpSelectionCurrentFrame", 0, true);
}

CW_BOOL bInsertWarpSelectionNextFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bInsertWarpSelectionNextFrame", 1, true);
}

CW_BOOL bInsertWarpSelectionPreviousFrame(CW_Instance project)
{
    return bWrRenderStep(project, "bInsertWarpSelectionPreviousFrame", -1, true);
}

CW_BOOL bUndoWarpSelectionCurrentFrame(CW_Instance project, bool insertWarp)
{
    const unsigned int frame
        = withProject(project, "bUndoWarpSelectionCurrentFrame", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoWarpSelectionInRange(project, frame, 1, insertWarp);
}

CW_BOOL bUndoWarpSelectionInRange(CW_Instance project, unsigned int first, unsigned int count, bool insertWarp)
{
    std::vector<std::pair<CW_CLIP_ID, unsigned int>> frames;
    withProject(project, "bUndoWarpSelectionInRange", [&](CW_ProjectRecord& r) {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        CW_WarperParameterSet* p = layer ? layer->pWarperParameters.get() : nullptr;
        if (!p)
            return;
        // Never beyond the main clip, whatever the count says.
        const unsigned int end = unsigned(
            std::min<unsigned long long>((unsigned long long)first + count, standin::uiRenderClipFrames(r, 1)));
        for (unsigned int f = first; f < end; ++f) {
            if (const CW_CLIP_ID output = p->pOutputClip->valueAt(float(f)))
                frames.push_back({output, f});
            if (const CW_CLIP_ID layerClip = p->pLayerClip->valueAt(float(f)); insertWarp && layerClip != 0)
                frames.push_back({layerClip, f});
        }
    });
    bool any = false;
    for (const auto& [clip, frame] : frames)
        any = standin::bRemoveRenderedFrame(project, clip, frame) || any;
    return any;
}

CW_CLIP_ID eGetWarperOutputClipID(CW_Instance project)
{
    return withProject(project, "eGetWarperOutputClipID", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        CW_WarperParameterSet* p = layer ? layer->pWarperParameters.get() : nullptr;
        return p ? p->pOutputClip->valueAt(float(r.uiCurrentFrame)) : 0u;
    });
}
