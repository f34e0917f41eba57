// The Remove Grain module: the frame steps that reduce the grain of the clip the viewer shows
// into a clip of the stand-in's own (imaging/Grain.h does the pixels), never over source files.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "imaging/Grain.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "velmor.h"
#include "velmor/conceal.h"

#include <algorithm>

namespace {

constexpr const char* kpszGrain = "Remove Grain";
// Frames either side whose aligned values join the median.
constexpr int kiGrainReach = 2;

// The clip grain is removed from: the shown clip, or the base clip of a shown result.
CW_CLIP_ID eRgSourceClip(CW_ProjectRecord& record)
{
    const CW_CLIP_ID shown = record.viewer.eDisplayedClip;
    const auto files = record.mapClipFiles.find(shown);
    if (files == record.mapClipFiles.end())
        return 0;
    // A result clip or a sparse clip goes on to the base clip lookup, so repeated steps start from
    // the base again instead of reducing an already reduced picture. Without a base the answer is
    // 0.
    if (files->second.bSourceClip && !files->second.bSparse)
        return shown;
    const auto base = record.mapBaseClips.find(shown);
    return base == record.mapBaseClips.end() ? 0 : base->second;
}

} // namespace

CW_CLIP_ID eGetRemoveGrainOutputClipID(CW_Instance project)
{
    // The clip is recognised by its name: for a source named "shot" it is "RemoveGrain_shot", so
    // later calls find the clip that the first one registered.
    CW_CLIP_ID source = 0;
    QString name;
    CW_ClipInfo header;
    standin::withProject(project, "eGetRemoveGrainOutputClipID", [&](CW_ProjectRecord& r) {
        source = eRgSourceClip(r);
        if (source != 0) {
            name = QStringLiteral("RemoveGrain_") + r.mapClipNames[source];
            header.copyHeaderInfo(r.mapClipFiles.at(source));
        }
    });
    if (source == 0)
        return 0;
    const CW_CLIP_ID found = eGetClipID(project, name);
    if (found != 0) {
        // The name alone is not enough. A source clip of that name, or a clip derived from another
        // base, is left alone and 0 is returned.
        const CW_ClipInfo* info = pcstctGetClipInfo(project, found);
        if (info && !info->bSourceClip && eGetBaseClipID(project, found) == source)
            return found;
        return 0;
    }
    header.qstrFileName = name;
    // bOutputFiles refuses source clips, so the new clip must not be marked as one.
    header.bSourceClip = false;
    return eRegisterDerivedClip(project, source, &header, name, false);
}

namespace {

// All that bRgRender needs, copied while the lock is held, because the rendering runs after it is
// released.
struct RgJob {
    CW_ClipInfo files;
    unsigned int uiFrame = 0;
    // Frame index of each neighbour, with the motion that carries its points to the target frame.
    std::vector<std::pair<unsigned int, standin::imaging::Homography>> vecNeighbours;
    QString qstrOutputPath;
    long long llShown = 0;
};

bool bRgPrepare(CW_ProjectRecord& record, long long target, CW_CLIP_ID output, RgJob& job)
{
    const CW_CLIP_ID source = eRgSourceClip(record);
    if (source == 0 || output == 0) {
        standin::removal::vTell(record, kpszGrain, "The viewer shows no clip to remove grain from.");
        return false;
    }
    // A clip missing from mapClips counts as having no frames, so each target is refused. The
    // comparison is signed: a step back from frame 0 gives -1, which must be caught before the
    // conversion to unsigned below.
    const long long count = record.mapClips.count(source) ? (long long)record.mapClips.at(source).uiCount : 0;
    if (target < 0 || target >= count) {
        standin::removal::vTell(record, kpszGrain, "The clip has no frame there to remove grain from.");
        return false;
    }
    CW_ClipInfo outputFiles;
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, outputFiles, error)) {
        standin::removal::vTell(record, kpszGrain, error);
        return false;
    }
    job.uiFrame = unsigned(target);
    job.files = record.mapClipFiles.at(source);
    // Neighbours aligned by the current layer's surface where it has one; as they are else.
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    // Away from the clip's ends this gives four neighbours. In a clip of 10 frames, target 0 gets
    // only 1 and 2, and target 9 gets 7 and 8.
    for (int d = -kiGrainReach; d <= kiGrainReach; ++d) {
        const long long k = target + d;
        if (d == 0 || k < 0 || k >= count)
            continue;
        std::optional<standin::imaging::Homography> h;
        if (layer && !layer->geometry.mapSurfaceKeys.empty())
            h = standin::removal::optPlaneMotion(*layer, unsigned(k), job.uiFrame);
        // A neighbour without a usable motion still joins with a default transform, whereas the
        // Remove module leaves such a frame out.
        job.vecNeighbours.push_back({unsigned(k), h.value_or(standin::imaging::Homography())});
    }
    job.qstrOutputPath = standin::qstrFrameFilePath(outputFiles, job.uiFrame);
    job.llShown = standin::llShownFrameNumber(record, job.uiFrame);
    return true;
}

bool bRgRender(const RgJob& job, std::string& error)
{
    QImage image;
    standin::imaging::Image8 pixels;
    if (!standin::removal::bReadFrame(job.files, job.uiFrame, image, pixels)) {
        error = "The frame cannot be read.";
        return false;
    }
    // One slot per neighbour, which must live until the reduction is done: n.image refers to
    // pixels that these images hold.
    std::vector<QImage> keep(job.vecNeighbours.size());
    std::vector<standin::imaging::GrainNeighbour> read;
    for (std::size_t i = 0; i < job.vecNeighbours.size(); ++i) {
        standin::imaging::GrainNeighbour n;
        // Only the target frame has to be readable. An unreadable neighbour is left out and the
        // median is taken over fewer frames.
        if (!standin::removal::bReadFrame(job.files, job.vecNeighbours[i].first, keep[i], n.image))
            continue;
        n.toTarget = job.vecNeighbours[i].second;
        read.push_back(n);
    }
    standin::imaging::Result<standin::imaging::Image8> reduced = standin::imaging::imgReduceGrain(pixels, read);
    if (!reduced.ok()) {
        error = "The grain cannot be removed: " + reduced.error() + ".";
        return false;
    }
    return standin::removal::bWriteFrame(
        job.qstrOutputPath, job.uiFrame, job.llShown, standin::removal::imgFromPixels(*reduced), error);
}

CW_BOOL bRgStep(CW_Instance project, const char* operation, int delta)
{
    // The output clip is found or registered before the step's own checks, so it can exist even
    // when the step is then refused.
    const CW_CLIP_ID output = eGetRemoveGrainOutputClipID(project);
    return standin::removal::bRunFrameStep<RgJob>(
        project, operation, delta, kpszGrain,
        [output](CW_ProjectRecord& record, long long target, auto&, RgJob& job) {
            return bRgPrepare(record, target, output, job);
        },
        &bRgRender);
}

} // namespace

CW_BOOL bRemoveGrainCurrentFrame(CW_Instance project)
{
    return bRgStep(project, "bRemoveGrainCurrentFrame", 0);
}

CW_BOOL bRemoveGrainPreviousFrame(CW_Instance project)
{
    // At frame 0 the target is -1, which bRgPrepare refuses with a message.
    return bRgStep(project, "bRemoveGrainPreviousFrame", -1);
}
