// The Remove module: a layer's remove parameters, the frame steps that fill the layer's region
// in its output clip from other frames and clean plates (imaging/Remove.h does the pixels),
// their undo and the clean plates made from the viewed frame.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "imaging/Remove.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/remove.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace imaging = standin::imaging;

namespace {

constexpr const char* kpszModule = "Remove";

CW_RemoveParameterSet* pRmParameters(standin::LayerRecord& layer)
{
    if (!layer.pRemove)
        layer.pRemove = std::make_shared<CW_RemoveParameterSet>(layer.qstrName);
    return layer.pRemove.get();
}

// One image to fill from, before it is read.
struct RmSource {
    CW_ClipInfo files;
    unsigned int uiFrame = 0;
    // A clean plate's own file (empty: the frame of the files).
    QString qstrPath;
    imaging::Homography toTarget;
    std::vector<imaging::Point2> vecCovered;
    int iTier = 0;
};

struct RmJob {
    unsigned int uiFrame = 0;
    CW_ClipInfo inputFiles;
    CW_ClipInfo outputFiles;
    QString qstrOutputPath;
    long long llShown = 0;
    std::vector<imaging::Point2> vecRegion;
    std::vector<RmSource> vecSources;
    imaging::RemovalOptions options;
};

// The frames a frame is filled from: within the search range and the clip, up to `before`
// and `after` frames away in steps, nearest first.
std::vector<unsigned int> vecRmSearchFrames(
    unsigned int frame, unsigned int count, const CW_RemoveParameterSet& p, float f)
{
    const unsigned int first = p.pSearchFirstFrame->valueAt(f);
    const unsigned int last = std::min(p.pSearchLastFrame->valueAt(f), count - 1);
    const unsigned int before = p.pFramesBefore->valueAt(f);
    const unsigned int after = p.pFramesAfter->valueAt(f);
    const unsigned int step = std::max(1u, p.pStep->valueAt(f));
    std::vector<unsigned int> frames;
    for (unsigned long long d = step; d <= std::max(before, after); d += step) {
        if (d <= before && d <= frame && frame - d >= first && frame - d <= last)
            frames.push_back(unsigned(frame - d));
        if (d <= after && frame + d <= last && frame + d >= first)
            frames.push_back(unsigned(frame + d));
    }
    return frames;
}

// Reads what the frame needs; false, with the reason told, when it cannot be filled.
bool bRmPrepare(CW_ProjectRecord& record, unsigned int frame, RmJob& job)
{
    auto fail = [&record](const std::string& message) {
        standin::removal::vTell(record, kpszModule, message);
        return false;
    };
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return fail("Select a layer to remove with.");
    const std::string layerName = layer->qstrName.toStdString();
    if (!layer->setRenderModules.count(CW_MODULE_REMOVE))
        return fail("The layer \"" + layerName + "\" is not the one activated for Remove.");
    const CW_RemoveParameterSet& p = *pRmParameters(*layer);
    const float f = float(frame);
    const CW_CLIP_ID input = p.pInputClip->valueAt(0.0f);
    const CW_CLIP_ID output = p.pOutputClip->valueAt(0.0f);
    if (input == 0 || !record.mapClipFiles.count(input) || !record.mapClips.count(input))
        return fail("The layer \"" + layerName + "\" has no input clip to remove from.");
    const unsigned int count = record.mapClips.at(input).uiCount;
    if (frame >= count)
        return fail("The input clip has no frame " + std::to_string(standin::llShownFrameNumber(record, frame)) + ".");
    if (output == input)
        return fail("The output clip cannot be the input clip.");
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, job.outputFiles, error))
        return fail(error);
    job.uiFrame = frame;
    job.inputFiles = record.mapClipFiles.at(input);
    job.vecRegion = standin::removal::vecRegionAt(record, *layer, frame);
    if (job.vecRegion.size() < 3)
        return fail("The layer \"" + layerName + "\" has no shape at this frame to remove.");
    if (!standin::removal::optPlaneMotion(*layer, frame, frame))
        return fail("The layer \"" + layerName + "\" has no tracked surface to align other frames with.");

    unsigned int use = p.pCleanplateUse->valueAt(f);
    const CW_CLIP_ID plates = p.pCleanplateClip->valueAt(0.0f);
    // A clean-plate clip the user chose counts even while the use says none was chosen.
    if (use == 1 && plates != 0)
        use = 0;
    if (use != 1) {
        const auto files = record.mapClipFiles.find(plates);
        if (plates == 0 || files == record.mapClipFiles.end())
            return fail("The layer \"" + layerName + "\" has no clean plates to remove with.");
        if (files->second.bSparse) {
            for (const CW_DiscreteFrame& plate : files->second.vecDiscreteFrames) {
                const unsigned int at = unsigned(std::max(0, plate.iFrame));
                const std::optional<imaging::Homography> h = standin::removal::optPlaneMotion(*layer, at, frame);
                if (!h)
                    continue;
                RmSource source;
                source.qstrPath = QString::fromUtf8(plate.acPath);
                source.uiFrame = at;
                source.toTarget = *h;
                job.vecSources.push_back(source);
            }
        } else if (record.mapClips.count(plates) && frame < record.mapClips.at(plates).uiCount) {
            RmSource source;
            source.files = files->second;
            source.uiFrame = frame;
            job.vecSources.push_back(source);
        }
    }
    if (use != 2) {
        for (unsigned int s : vecRmSearchFrames(frame, count, p, f)) {
            const std::optional<imaging::Homography> h = standin::removal::optPlaneMotion(*layer, s, frame);
            if (!h)
                continue;
            RmSource source;
            source.files = job.inputFiles;
            source.uiFrame = s;
            source.toTarget = *h;
            source.vecCovered = imaging::vecApply(*h, standin::removal::vecRegionAt(record, *layer, s));
            // Clean plates come first where they reach.
            source.iTier = use == 0 ? 1 : 0;
            job.vecSources.push_back(source);
        }
    }
    job.options.bBlend = p.pBlend->valueAt(f);
    job.options.uiSeed = frame;
    job.options.iDissolveWidth = int(p.pDissolveWidth->valueAt(f));
    const unsigned int illumination = p.pIlluminationModel->valueAt(f);
    job.options.eIllumination = illumination == 1 ? imaging::IlluminationModel::Global
        : illumination == 2                       ? imaging::IlluminationModel::Local
                                                  : imaging::IlluminationModel::None;
    job.options.dLocalSmoothing = p.pInterpolatedSmoothingLevel->valueAt(f);
    job.options.bFloodFill = p.pFloodFill->valueAt(f);
    job.options.dFloodSmoothing = p.pFloodFillSmoothingLevel->valueAt(f);
    job.qstrOutputPath = standin::qstrViewerFramePath(job.outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    return true;
}

// Fills the job's frame and writes it; false with the reason.
bool bRmRender(const RmJob& job, std::string& error)
{
    QImage frameImage;
    imaging::Image8 frame;
    if (!standin::removal::bReadFrame(job.inputFiles, job.uiFrame, frameImage, frame)) {
        error = "The frame to remove from cannot be read.";
        return false;
    }
    std::vector<QImage> keep(job.vecSources.size());
    std::vector<imaging::RemovalSource> sources;
    for (std::size_t i = 0; i < job.vecSources.size(); ++i) {
        const RmSource& s = job.vecSources[i];
        imaging::RemovalSource source;
        if (!s.qstrPath.isEmpty()) {
            keep[i] = standin::imgGetDecodedFrame(s.qstrPath);
            if (keep[i].isNull())
                continue;
            keep[i] = keep[i].convertToFormat(QImage::Format_RGB32);
            source.image = imaging::Image8::wrap(
                keep[i].bits(), keep[i].width(), keep[i].height(), 4, std::ptrdiff_t(keep[i].bytesPerLine()));
        } else if (!standin::removal::bReadFrame(s.files, s.uiFrame, keep[i], source.image)) {
            continue;
        }
        // A plate of another size cannot stand for this frame.
        if (!source.image.sameSize(frame))
            continue;
        source.toTarget = s.toTarget;
        source.vecCovered = s.vecCovered;
        source.iTier = s.iTier;
        sources.push_back(source);
    }
    imaging::Result<imaging::RemovalResult> result
        = imaging::resRemoveRegion(frame, job.vecRegion, sources, job.options);
    if (!result) {
        error = "The object cannot be removed: " + result.error() + ".";
        return false;
    }
    return standin::removal::bWriteFrame(
        job.qstrOutputPath, job.uiFrame, job.llShown, standin::removal::imgFromPixels(result->image), error);
}

CW_BOOL bRmStep(CW_Instance project, const char* operation, int delta)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        throw CW_Exception("There is no open project.", std::string(operation) + ": invalid handle");
    CW_ProjectRecord& record = *project;
    record.strLastRemovalMessage.clear();
    const long long target = (long long)record.uiCurrentFrame + delta;
    if (standin::bPlantedFault(operation, unsigned(std::max(0LL, target))))
        return false;
    if (target < 0) {
        standin::removal::vTell(record, kpszModule, "There is no frame before the first one.");
        return false;
    }
    RmJob job;
    if (!bRmPrepare(record, unsigned(target), job))
        return false;
    record.vecStepLog.push_back({operation, unsigned(target)});
    lock.unlock();
    std::string error;
    const bool done = bRmRender(job, error);
    lock.relock();
    if (!registry.bIsLive(project))
        return false;
    if (!done) {
        standin::removal::vTell(record, kpszModule, error);
        return false;
    }
    return true;
}

template <typename F> auto rmWithProject(CW_Instance project, const char* operation, F&& body)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        throw CW_Exception("There is no open project.", std::string(operation) + ": invalid handle");
    return body(*project);
}

} // namespace

CW_RemoveParameterSet* pGetRemoveParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    CW_RemoveParameterSet* set = pRmParameters(*record);
    // A set made on first use joins the curve editor's tree.
    standin::vSyncCurveSets(*project);
    return set;
}

template <> CW_RemoveParameterSet* pGetLayerParameterSet<CW_RemoveParameterSet>(CW_Instance project, int layer)
{
    return pGetRemoveParameters(project, layer);
}

CW_BOOL bRemoveSelectionCurrentFrame(CW_Instance project)
{
    return bRmStep(project, "bRemoveSelectionCurrentFrame", 0);
}

CW_BOOL bRemoveSelectionNextFrame(CW_Instance project)
{
    return bRmStep(project, "bRemoveSelectionNextFrame", 1);
}

CW_BOOL bRemoveSelectionPreviousFrame(CW_Instance project)
{
    return bRmStep(project, "bRemoveSelectionPreviousFrame", -1);
}

CW_BOOL bUndoRemoveSelectionInRange(CW_Instance project, unsigned int first, unsigned int count)
{
    CW_CLIP_ID output = 0;
    unsigned int end = 0;
    rmWithProject(project, "bUndoRemoveSelectionInRange", [&](CW_ProjectRecord& r) {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return;
        output = pRmParameters(*layer)->pOutputClip->valueAt(0.0f);
        const auto clip = r.mapClips.find(output);
        // Never beyond the output clip, whatever the count says.
        const unsigned int frames = clip == r.mapClips.end() ? 0u : clip->second.uiCount;
        end = unsigned(std::min<unsigned long long>((unsigned long long)first + count, frames));
    });
    bool any = false;
    for (unsigned int f = first; f < end; ++f)
        any = standin::removal::bDeleteRenderedFrame(project, output, f) || any;
    return any;
}

CW_BOOL bUndoRemoveSelectionCurrentFrame(CW_Instance project)
{
    const unsigned int frame = rmWithProject(
        project, "bUndoRemoveSelectionCurrentFrame", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoRemoveSelectionInRange(project, frame, 1);
}

CW_CLIP_ID eGetRemoveOutputClipID(CW_Instance project)
{
    return rmWithProject(project, "eGetRemoveOutputClipID", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        return layer ? pRmParameters(*layer)->pOutputClip->valueAt(0.0f) : 0u;
    });
}

CW_CLIP_ID createCleanplateClipFromCurrentFrame(CW_Instance project, CW_CLIP_ID cleanplateClip)
{
    CW_CLIP_ID shown = 0;
    unsigned int frame = 0;
    QString path;
    bool reuse = false;
    rmWithProject(project, "createCleanplateClipFromCurrentFrame", [&](CW_ProjectRecord& r) {
        shown = r.viewer.eDisplayedClip;
        frame = r.uiCurrentFrame;
        const auto files = r.mapClipFiles.find(shown);
        if (files == r.mapClipFiles.end() || files->second.bSparse)
            return;
        path = standin::qstrViewerFramePath(files->second, frame);
        // A rendered clip's missing frame shows its base clip's frame.
        if (!QFile::exists(path) && !files->second.bSourceClip) {
            const auto base = r.mapClipFiles.find(eGetBaseClipID(project, shown));
            if (base != r.mapClipFiles.end() && !base->second.bSparse) {
                shown = base->first;
                path = standin::qstrViewerFramePath(base->second, frame);
            }
        }
        const auto plates = r.mapClipFiles.find(cleanplateClip);
        reuse = plates != r.mapClipFiles.end() && plates->second.bSparse;
    });
    if (path.isEmpty() || !QFile::exists(path))
        return 0;
    CW_DiscreteFrame record;
    const QByteArray utf8 = path.toUtf8();
    if (std::size_t(utf8.size()) >= CW_DiscreteFrame::kuiPathBytes)
        throw CW_Exception("The frame's file name is too long for a clean plate.",
            "createCleanplateClipFromCurrentFrame: path too long");
    std::memcpy(record.acPath, utf8.constData(), std::size_t(utf8.size()));
    record.iFrame = std::int32_t(frame);
    CW_CLIP_ID plates = cleanplateClip;
    std::vector<CW_DiscreteFrame> frames;
    if (reuse) {
        frames = pcstctGetClipInfo(project, plates)->vecDiscreteFrames;
        for (const CW_DiscreteFrame& existing : frames)
            if (existing.iFrame == record.iFrame && std::strcmp(existing.acPath, record.acPath) == 0)
                return plates;
    } else {
        CW_ClipInfo info = *pcstctGetClipInfo(project, shown);
        info.bSparse = true;
        info.bSparseDerived = true;
        info.bAllFrames = false;
        info.vecDiscreteFrames.clear();
        const QString base = QStringLiteral("Cleanplate_") + qstrGetClipName(project, shown);
        QString name = base;
        for (int n = 2; eGetClipID(project, name) != 0; ++n)
            name = QStringLiteral("Cleanplate%1_").arg(n) + qstrGetClipName(project, shown);
        plates = eRegisterDerivedClip(project, eGetBaseClipID(project, shown), &info, name, true);
    }
    frames.push_back(record);
    Tam_List* list = tam_list_new(nullptr);
    for (CW_DiscreteFrame& f : frames)
        tam_list_insert_next(list, tam_list_tail(list), &f);
    vSetDiscreteFrames(project, plates, list, false);
    tam_list_free(list);
    vUnloadClip(project, plates, nullptr);
    vSetClipHasChanged(project, plates);
    return plates;
}
