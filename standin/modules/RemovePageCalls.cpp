// The Remove module: a layer's remove parameters, the frame steps that fill the layer's region
// in its output clip from other frames and clean plates (imaging/Remove.h does the pixels),
// their undo and the clean plates made from the viewed frame.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "imaging/Parallel.h"
#include "imaging/Remove.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "modules/TestHooks.h"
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
    // Made on first use with the name the layer has at that moment. The layer owns the set;
    // callers get a plain pointer to it.
    if (!layer.pRemove)
        layer.pRemove = std::make_shared<CW_RemoveParameterSet>(layer.qstrName);
    return layer.pRemove.get();
}

// One image to fill from, before it is read.
struct RmSource {
    QString qstrPath;
    // Carries a point of the source image to its place in the frame being filled. It stays at its
    // default for a plate taken at the same frame number.
    imaging::Homography toTarget;
    // Where the object itself hides the background in this source, in the coordinates of the frame
    // being filled. Empty for clean plates.
    std::vector<imaging::Point2> vecCovered;
    // Sources of a lower tier are preferred.
    int iTier = 0;
};

// Holds everything by value, so a job can be made on another thread without the project record. A
// new field that affects the picture must also go into strRmKey, or a frame made ahead with the
// old value would be taken as current.
struct RmJob {
    unsigned int uiFrame = 0;
    QString qstrInputPath;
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
    // The subtraction needs a clip of at least one frame; bRmPrepare sees to that by refusing any
    // frame at or past count first.
    const unsigned int last = std::min(p.pSearchLastFrame->valueAt(f), count - 1);
    const unsigned int before = p.pFramesBefore->valueAt(f);
    const unsigned int after = p.pFramesAfter->valueAt(f);
    // A step of 0 would keep the loop below from ever advancing.
    const unsigned int step = std::max(1u, p.pStep->valueAt(f));
    std::vector<unsigned int> frames;
    // With frame 10, 4 before, 2 after, step 2 and a wide search range, distance 2 gives 8 and 12,
    // and distance 4 gives only 6. The distance is 64 bits wide, so adding the step cannot wrap
    // round at large settings.
    for (unsigned long long d = step; d <= std::max(before, after); d += step) {
        // The test d <= frame must come before the subtraction, which is unsigned and would wrap
        // round below frame 0.
        if (d <= before && d <= frame && frame - d >= first && frame - d <= last)
            frames.push_back(unsigned(frame - d));
        if (d <= after && frame + d <= last && frame + d >= first)
            frames.push_back(unsigned(frame + d));
    }
    return frames;
}

// What the frame needs; false with the reason when it cannot be filled.
bool bRmPrepare(CW_ProjectRecord& record, unsigned int frame, RmJob& job, std::string& why)
{
    // Refusals return their reason through why instead of telling the user, because this also
    // prepares the frames ahead. There a refusal just ends the look ahead; only for the step's own
    // frame does bRunMadeFrameStep pass the reason on.
    auto fail = [&why](const std::string& message) {
        why = message;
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
    // The clip choices are read at time 0 because they hold for the whole layer. The other
    // parameters are read at the frame's own time and may change along the clip.
    const CW_CLIP_ID input = p.pInputClip->valueAt(0.0f);
    const CW_CLIP_ID output = p.pOutputClip->valueAt(0.0f);
    if (input == 0 || !record.mapClipFiles.count(input) || !record.mapClips.count(input))
        return fail("The layer \"" + layerName + "\" has no input clip to remove from.");
    const unsigned int count = record.mapClips.at(input).uiCount;
    if (frame >= count)
        return fail("The input clip has no frame " + std::to_string(standin::llShownFrameNumber(record, frame)) + ".");
    if (output == input)
        return fail("The output clip cannot be the input clip.");
    CW_ClipInfo outputFiles;
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, outputFiles, error))
        return fail(error);
    job.uiFrame = frame;
    const CW_ClipInfo& inputFiles = record.mapClipFiles.at(input);
    job.qstrInputPath = standin::qstrFrameFilePath(inputFiles, frame);
    job.vecRegion = standin::removal::vecRegionAt(record, *layer, frame);
    if (job.vecRegion.size() < 3)
        return fail("The layer \"" + layerName + "\" has no shape at this frame to remove.");
    // A motion from the frame to itself exists only if the layer has a surface here with usable
    // corners, so this tests the alignment before sources are gathered.
    if (!standin::removal::optPlaneMotion(*layer, frame, frame))
        return fail("The layer \"" + layerName + "\" has no tracked surface to align other frames with.");

    // The value selects the sources: 0 takes clean plates and search frames, 1 search frames only,
    // 2 clean plates only.
    unsigned int use = p.pCleanplateUse->valueAt(f);
    const CW_CLIP_ID plates = p.pCleanplateClip->valueAt(0.0f);
    // A clean-plate clip the user chose counts even while the use says none was chosen.
    if (use == 1 && plates != 0)
        use = 0;
    if (use != 1) {
        const auto files = record.mapClipFiles.find(plates);
        // When plates are wanted but their clip is missing, the frame is refused rather than
        // filled from search frames alone.
        if (plates == 0 || files == record.mapClipFiles.end())
            return fail("The layer \"" + layerName + "\" has no clean plates to remove with.");
        // A sparse clip lists single plates, each made at a frame of its own. Each is carried from
        // that frame to this one by the plane's motion, and a plate without a motion is left out.
        if (files->second.bSparse) {
            for (const CW_DiscreteFrame& plate : files->second.vecDiscreteFrames) {
                const unsigned int at = unsigned(std::max(0, plate.iFrame));
                const std::optional<imaging::Homography> h = standin::removal::optPlaneMotion(*layer, at, frame);
                if (!h)
                    continue;
                RmSource source;
                source.qstrPath = QString::fromUtf8(plate.acPath);
                source.toTarget = *h;
                job.vecSources.push_back(source);
            }
        } else if (record.mapClips.count(plates) && frame < record.mapClips.at(plates).uiCount) {
            // An ordinary clip supplies the plate with the same frame number, taken as lying in
            // place already. If the clip is too short, it adds no source and the frame is not
            // refused for it.
            RmSource source;
            source.qstrPath = standin::qstrFrameFilePath(files->second, frame);
            job.vecSources.push_back(source);
        }
    }
    if (use != 2) {
        // An empty list is no error here; the fill then has to do without other frames.
        for (unsigned int s : vecRmSearchFrames(frame, count, p, f)) {
            const std::optional<imaging::Homography> h = standin::removal::optPlaneMotion(*layer, s, frame);
            if (!h)
                continue;
            RmSource source;
            source.qstrPath = standin::qstrFrameFilePath(inputFiles, s);
            source.toTarget = *h;
            // The object's region in the other frame is moved along with the plane. If it spans x
            // 100 to 120 there and the plane shifts by 5, the span 105 to 125 is marked as covered
            // here.
            source.vecCovered = imaging::vecApply(*h, standin::removal::vecRegionAt(record, *layer, s));
            // Clean plates come first where they reach.
            source.iTier = use == 0 ? 1 : 0;
            job.vecSources.push_back(source);
        }
    }
    job.options.bBlend = p.pBlend->valueAt(f);
    // Seeding with the frame index gives a frame the same seed however often it is rendered, and
    // its neighbours different ones.
    job.options.uiSeed = frame;
    job.options.iDissolveWidth = int(p.pDissolveWidth->valueAt(f));
    const unsigned int illumination = p.pIlluminationModel->valueAt(f);
    // Values other than 1 and 2 mean no illumination correction.
    job.options.eIllumination = illumination == 1 ? imaging::IlluminationModel::Global
        : illumination == 2                       ? imaging::IlluminationModel::Local
                                                  : imaging::IlluminationModel::None;
    job.options.dLocalSmoothing = p.pInterpolatedSmoothingLevel->valueAt(f);
    job.options.bFloodFill = p.pFloodFill->valueAt(f);
    job.options.dFloodSmoothing = p.pFloodFillSmoothingLevel->valueAt(f);
    job.qstrOutputPath = standin::qstrFrameFilePath(outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    return true;
}

// Everything that goes into the job's frame, and the files it reads.
std::string strRmKey(const RmJob& job)
{
    // Two jobs with equal keys must give the same picture, since a frame made ahead is taken by
    // its key. The key is compared only within the running program, so raw bytes will do.
    std::string key;
    const auto add = [&key](const void* data, std::size_t size) { key.append(static_cast<const char*>(data), size); };
    const auto addText = [&](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        // The length goes before the text so that neighbouring texts cannot run together: "ab"
        // followed by "c" would otherwise give the same bytes as "a" followed by "bc".
        const int size = bytes.size();
        add(&size, sizeof size);
        add(bytes.constData(), std::size_t(size));
    };
    const auto addPoints = [&](const std::vector<imaging::Point2>& points) {
        // The count marks where a list of points ends and the next part of the key begins.
        const std::size_t size = points.size();
        add(&size, sizeof size);
        for (const imaging::Point2& p : points) {
            // Members are added one at a time, since padding bytes inside a struct have no defined
            // value and could make equal jobs differ.
            add(&p.x, sizeof p.x);
            add(&p.y, sizeof p.y);
        }
    };
    add(&job.uiFrame, sizeof job.uiFrame);
    add(&job.llShown, sizeof job.llShown);
    addText(job.qstrInputPath);
    addText(job.qstrOutputPath);
    addPoints(job.vecRegion);
    for (const RmSource& s : job.vecSources) {
        addText(s.qstrPath);
        // The nine values of the 3 by 3 matrix.
        add(s.toTarget.values().data(), sizeof(double) * 9);
        addPoints(s.vecCovered);
        add(&s.iTier, sizeof s.iTier);
    }
    const imaging::RemovalOptions& o = job.options;
    const int illumination = int(o.eIllumination);
    add(&o.bBlend, sizeof o.bBlend);
    add(&o.uiSeed, sizeof o.uiSeed);
    add(&o.iDissolveWidth, sizeof o.iDissolveWidth);
    add(&illumination, sizeof illumination);
    add(&o.dLocalSmoothing, sizeof o.dLocalSmoothing);
    add(&o.bFloodFill, sizeof o.bFloodFill);
    add(&o.dFloodSmoothing, sizeof o.dFloodSmoothing);
    return key;
}

std::vector<QString> vecRmReads(const RmJob& job)
{
    // The key holds paths, not what the files contain, so a changed file shows only through this
    // list. The step also uses it to find the decoded frames that the run has passed. Any further
    // file that stctRmMake reads has to be listed here.
    std::vector<QString> paths {job.qstrInputPath};
    for (const RmSource& s : job.vecSources)
        paths.push_back(s.qstrPath);
    return paths;
}

// A file's decoded image as 8-bit BGRA pixels (the image keeps them alive); false when it
// cannot be read. Pixels to write to are the image's own copy, the others the decoded
// frame's, which are only read.
bool bRmRead(const QString& path, QImage& image, imaging::Image8& pixels, bool writable = false)
{
    image = path.isEmpty() ? QImage() : standin::imgGetDecodedFrame(path);
    if (image.isNull())
        return false;
    // Both accepted formats have four bytes per pixel, as the wrapper below assumes; other formats
    // are converted first.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // bits() gives the QImage its own copy when its data is shared, while constBits() does not.
    // Writing through pixels obtained without writable would therefore change the decoded frame
    // that other readers share.
    std::uint8_t* bits = writable ? image.bits() : const_cast<std::uint8_t*>(image.constBits());
    pixels = imaging::Image8::wrap(bits, image.width(), image.height(), 4, std::ptrdiff_t(image.bytesPerLine()));
    return true;
}

// Fills the job's frame and encodes it for its file; threads as for the imaging core.
// A frame deeper than 8 bits filled at its depth and encoded so; false when the frame is not
// deep (the 8-bit path takes it).
bool bRmMakeDeep(const RmJob& job, int threads, standin::MadeFrame& made)
{
    imaging::Frame frame;
    // False here means only that the frame is not deep. Nothing has been put into made yet, so the
    // caller can go on with the 8-bit path.
    if (!standin::bReadDeepFrameFile(job.qstrInputPath, frame))
        return false;
    std::vector<imaging::RemovalSource> sources;
    for (const RmSource& s : job.vecSources) {
        const imaging::Result<imaging::Frame> read = imaging::frReadFrame(s.qstrPath.toStdString());
        // A source that cannot be read, or is of another size or layout, cannot stand for this frame.
        if (!read || read->width() != frame.width() || read->height() != frame.height()
            || read->channels() != frame.channels())
            continue;
        standin::vCountAheadRead(read->bytes());
        imaging::RemovalSource source;
        source.imageF = read->toImageF();
        source.toTarget = s.toTarget;
        source.vecCovered = s.vecCovered;
        source.iTier = s.iTier;
        sources.push_back(source);
    }
    // The fill changes frame itself through imageF(), and that same frame is encoded below.
    const imaging::Result<int> filled
        = imaging::resRemoveRegionInPlace(frame.imageF(), job.vecRegion, sources, job.options, threads);
    if (!filled)
        made.strError = "The object cannot be removed: " + filled.error() + ".";
    else
        made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), frame);
    // True also when the fill failed: the error is in made.strError, and the 8-bit path must not
    // try the frame again.
    return true;
}

standin::MadeFrame stctRmMake(const RmJob& job, int threads)
{
    // Works from the job alone, because it also runs for frames made ahead, outside the registry
    // lock. Depth is tried first so that a deep frame is not cut down to 8 bits.
    standin::MadeFrame made;
    if (bRmMakeDeep(job, threads, made))
        return made;
    QImage frameImage;
    imaging::Image8 frame;
    // The frame is filled in its own copy of the decoded pixels.
    if (!bRmRead(job.qstrInputPath, frameImage, frame, true)) {
        made.strError = "The frame to remove from cannot be read.";
        return made;
    }
    // One slot per source, at the same index, also for those skipped below. The wrapped pixels
    // refer to these images, so they must live until the fill is done.
    std::vector<QImage> keep(job.vecSources.size());
    std::vector<imaging::RemovalSource> sources;
    for (std::size_t i = 0; i < job.vecSources.size(); ++i) {
        const RmSource& s = job.vecSources[i];
        imaging::RemovalSource source;
        // A source that cannot be read or is of another size cannot stand for this frame.
        if (!bRmRead(s.qstrPath, keep[i], source.image) || !source.image.sameSize(frame))
            continue;
        source.toTarget = s.toTarget;
        source.vecCovered = s.vecCovered;
        source.iTier = s.iTier;
        sources.push_back(source);
    }
    const imaging::Result<int> filled
        = imaging::resRemoveRegionInPlace(frame, job.vecRegion, sources, job.options, threads);
    if (!filled) {
        made.strError = "The object cannot be removed: " + filled.error() + ".";
        return made;
    }
    // Colour frames are written opaque.
    if (frameImage.format() == QImage::Format_ARGB32)
        frameImage = frameImage.convertToFormat(QImage::Format_RGB32);
    // The frame is only encoded here and written later by the step that takes it, so a frame made
    // ahead and never used leaves no file behind.
    made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), frameImage);
    return made;
}

CW_BOOL bRmStep(CW_Instance project, const char* operation, int delta)
{
    // Told before the step and with the step's target frame, so that vNoteUntracked can follow the
    // run: at current frame 20, delta 0 tells the user, and delta 1 then reports frame 21 and
    // stays silent. Shape keys do not matter here, since only the surface aligns other frames.
    standin::withProject(project, operation, [delta](CW_ProjectRecord& record) {
        const standin::LayerRecord* layer = standin::pCurrentLayer(record);
        if (layer && standin::removal::bNeverTracked(*layer, false))
            standin::removal::vNoteUntracked(record, kpszModule, *layer, (long long)record.uiCurrentFrame + delta,
                delta,
                "other frames cannot be aligned with this one, so the picture behind its shape is not taken "
                "from them; the fill is interpolated from the shape's edges (a smooth fill). Track the layer "
                "for a fill from other frames.");
    });
    // This overload has no work to do before the step and allows up to four frames ahead, fewer
    // when iRunAheadFrames gives less. Preparing runs under the registry lock, making does not.
    return standin::removal::bRunMadeFrameStep<RmJob>(
        project, operation, delta, kpszModule, &bRmPrepare, &strRmKey, &vecRmReads, &stctRmMake);
}

CW_CLIP_ID eRmOutput(standin::LayerRecord& layer)
{
    // Asking for the output also creates the layer's parameters when there are none yet. The value
    // 0 means that no output clip is chosen.
    return pRmParameters(layer)->pOutputClip->valueAt(0.0f);
}

} // namespace

bool standin::testing::bRemovalAheadIdle()
{
    // RmJob is local to this file, so the work ahead kept for it can be asked about only from
    // here.
    return standin::stctRunWorkAhead<RmJob>().bIdle();
}

CW_RemoveParameterSet* pGetRemoveParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    // The pointer may belong to a project that has been closed, so it is looked up in the registry
    // before it is followed.
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    // The set must exist before vSyncCurveSets runs, or the tree would be synchronised without it.
    // The layer keeps ownership of the returned set, and the lock ends with this call.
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
    // The delta is also the direction in which frames are made ahead. Past the input clip's last
    // frame, bRmPrepare refuses the step.
    return bRmStep(project, "bRemoveSelectionNextFrame", 1);
}

CW_BOOL bRemoveSelectionPreviousFrame(CW_Instance project)
{
    // At frame 0 the target is -1, which bRunMadeFrameStep refuses before bRmPrepare is called.
    return bRmStep(project, "bRemoveSelectionPreviousFrame", -1);
}

CW_BOOL bUndoRemoveSelectionInRange(CW_Instance project, unsigned int first, unsigned int count)
{
    // Undoing means deleting the rendered files of the current layer's output clip; the layer's
    // shape and parameters stay as they are.
    return standin::removal::bUndoRenderedRange(project, "bUndoRemoveSelectionInRange", &eRmOutput, first, count);
}

CW_BOOL bUndoRemoveSelectionCurrentFrame(CW_Instance project)
{
    return standin::removal::bUndoRenderedCurrentFrame(project, "bUndoRemoveSelectionCurrentFrame", &eRmOutput);
}

CW_CLIP_ID eGetRemoveOutputClipID(CW_Instance project)
{
    return standin::removal::eCurrentOutput(project, "eGetRemoveOutputClipID", &eRmOutput);
}

CW_CLIP_ID createCleanplateClipFromCurrentFrame(CW_Instance project, CW_CLIP_ID cleanplateClip)
{
    // Works in two stages: the file behind the viewed frame is found inside the project, then that
    // file is added to a sparse clip. Plates refer to their file by path, and no pixels are
    // copied.
    CW_CLIP_ID shown = 0;
    unsigned int frame = 0;
    QString path;
    bool reuse = false;
    standin::withProject(project, "createCleanplateClipFromCurrentFrame", [&](CW_ProjectRecord& r) {
        shown = r.viewer.eDisplayedClip;
        frame = r.uiCurrentFrame;
        const auto files = r.mapClipFiles.find(shown);
        // With an unknown or sparse clip in the viewer, path stays empty and the function returns
        // 0 below.
        if (files == r.mapClipFiles.end() || files->second.bSparse)
            return;
        path = standin::qstrFrameFilePath(files->second, frame);
        // A rendered clip's missing frame shows its base clip's frame.
        if (!QFile::exists(path) && !files->second.bSourceClip) {
            const auto base = r.mapClipFiles.find(eGetBaseClipID(project, shown));
            if (base != r.mapClipFiles.end() && !base->second.bSparse) {
                // The shown clip is switched along with the path, so a new plate clip takes its
                // header and name from the base clip whose file it uses.
                shown = base->first;
                path = standin::qstrFrameFilePath(base->second, frame);
            }
        }
        const auto plates = r.mapClipFiles.find(cleanplateClip);
        // Only an existing sparse clip is extended. For 0, an unknown id or an ordinary clip, a
        // new clip is made.
        reuse = plates != r.mapClipFiles.end() && plates->second.bSparse;
    });
    if (path.isEmpty() || !QFile::exists(path))
        return 0;
    CW_DiscreteFrame record;
    const QByteArray utf8 = path.toUtf8();
    // The length is counted in UTF-8 bytes, not characters, so an accented letter takes two or
    // more. The >= leaves at least one byte of the field beyond the text.
    if (std::size_t(utf8.size()) >= CW_DiscreteFrame::kuiPathBytes)
        throw CW_Exception("The frame's file name is too long for a clean plate.",
            "createCleanplateClipFromCurrentFrame: path too long");
    std::memcpy(record.acPath, utf8.constData(), std::size_t(utf8.size()));
    record.iFrame = std::int32_t(frame);
    CW_CLIP_ID plates = cleanplateClip;
    std::vector<CW_DiscreteFrame> frames;
    if (reuse) {
        // A copy of the plates already there, because the whole list is handed over again below
        // and a plate missing from it would be lost.
        frames = pcstctGetClipInfo(project, plates)->vecDiscreteFrames;
        for (const CW_DiscreteFrame& existing : frames)
            if (existing.iFrame == record.iFrame && std::strcmp(existing.acPath, record.acPath) == 0)
                return plates;
    } else {
        // The new clip starts with the shown clip's description and is then marked sparse, with an
        // empty plate list in place of a full run of frames.
        CW_ClipInfo info = *pcstctGetClipInfo(project, shown);
        info.bSparse = true;
        info.bSparseDerived = true;
        info.bAllFrames = false;
        info.vecDiscreteFrames.clear();
        const QString base = QStringLiteral("Cleanplate_") + qstrGetClipName(project, shown);
        QString name = base;
        // Counts up until the name is free: "Cleanplate_shot", then "Cleanplate2_shot", then
        // "Cleanplate3_shot".
        for (int n = 2; eGetClipID(project, name) != 0; ++n)
            name = QStringLiteral("Cleanplate%1_").arg(n) + qstrGetClipName(project, shown);
        plates = eRegisterDerivedClip(project, eGetBaseClipID(project, shown), &info, name, true);
    }
    frames.push_back(record);
    // The list holds the addresses of elements in frames, so the vector must not grow or go away
    // until the list is freed.
    Tam_List* list = tam_list_new(nullptr);
    for (CW_DiscreteFrame& f : frames)
        tam_list_insert_next(list, tam_list_tail(list), &f);
    vSetDiscreteFrames(project, plates, list, false);
    tam_list_free(list);
    vUnloadClip(project, plates, nullptr);
    vSetClipHasChanged(project, plates);
    return plates;
}
