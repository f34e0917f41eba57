// The Matte module: a layer's matte parameters, the frame step that pulls the colour-difference
// matte of the layer's object (imaging/Matte.h does the pixels) into its output clip, and the
// undo of the matte runs. A run pulls the next frames' mattes on the other cores while it
// writes this one.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "media/FrameFile.h"
#include "media/ImageFile.h"
#include "imaging/Matte.h"
#include "imaging/Parallel.h"
#include "imaging/Warp.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"
#include "velmor/matte.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace imaging = standin::imaging;

using standin::withProject;

namespace {

constexpr const char* kpszMtModule = "Matte";

// A frame file to read, with the description of its clip.
struct MtFile {
    QString qstrPath;
    std::optional<CW_ClipInfo> info;
};

// A clean plate: its file and the plane's motion from its frame to the rendered one.
struct MtPlate {
    MtFile file;
    std::optional<imaging::Homography> toTarget;
};

// A frame either side of the pulled one, with the object's motion from it to the pulled one.
struct MtNeighbour {
    MtFile foreground;
    MtFile background;
    std::vector<MtPlate> vecPlates;
    imaging::Homography toTarget;
};

struct MtJob {
    unsigned int uiFrame = 0;
    MtFile foreground;
    MtFile background;
    MtFile composite;
    std::vector<MtPlate> vecPlates;
    std::vector<MtNeighbour> vecNeighbours;
    std::vector<imaging::Point2> vecRegion;
    imaging::MatteOptions options;
    QString qstrOutputPath;
    long long llShown = 0;
};

// Frames read as 8-bit BGRA through the decoded frames (shared with the viewer and with the
// frames either side of the next ones); a clip described as grey is read as its luminance.
QImage imgMtRead(const MtFile& file)
{
    if (file.qstrPath.isEmpty())
        return QImage();
    const QImage image = standin::imgFrameAsDescribed(standin::imgGetDecodedFrame(file.qstrPath), file.info);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

imaging::Image8 imgMtPixels(const QImage& image)
{
    return imaging::Image8::wrap(const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4,
        std::ptrdiff_t(image.bytesPerLine()));
}

// The file of the clip's frame; empty when the clip is unknown or the frame outside it.
MtFile fileMtFrame(const CW_ProjectRecord& record, CW_CLIP_ID clip, unsigned int frame)
{
    const auto files = record.mapClipFiles.find(clip);
    const auto base = record.mapClips.find(clip);
    if (files == record.mapClipFiles.end() || base == record.mapClips.end() || frame >= base->second.uiCount)
        return {};
    return {standin::qstrFrameFilePath(files->second, frame), files->second};
}

bool bMtHasImage(const MtFile& file)
{
    return !file.qstrPath.isEmpty() && QFileInfo::exists(file.qstrPath);
}

// The clean plates the frame is compared with, in its own pixels (a sparse plate moved there
// by the tracked surface); false when the set names a plate clip the project does not have.
bool bMtPlates(const CW_ProjectRecord& record, const standin::LayerRecord& layer, const CW_MatteParameterSet& p,
    unsigned int frame, std::vector<MtPlate>& plates)
{
    const CW_CLIP_ID clip = p.pCleanplateClip ? p.pCleanplateClip->valueAt(0.0f) : 0u;
    if (!p.pUseCleanPlates->valueAt(float(frame)) || clip == 0)
        return true;
    const auto files = record.mapClipFiles.find(clip);
    if (files == record.mapClipFiles.end())
        return false;
    if (files->second.bSparse) {
        for (const CW_DiscreteFrame& plate : files->second.vecDiscreteFrames) {
            const unsigned int at = unsigned(std::max(0, plate.iFrame));
            MtPlate source;
            source.file.qstrPath = QString::fromUtf8(plate.acPath);
            // Without a tracked surface a plate stands where it was taken.
            if (at != frame)
                source.toTarget = standin::removal::optPlaneMotion(layer, at, frame);
            plates.push_back(source);
        }
    } else {
        MtPlate source;
        source.file = fileMtFrame(record, clip, frame);
        if (!source.file.qstrPath.isEmpty())
            plates.push_back(source);
    }
    return true;
}

// Motion compensation: how many frames either side join the pulled one. "#Frames" is stored
// doubled; Auto takes one frame either side.
unsigned int iMtFramesEitherSide(const CW_MatteParameterSet& p, float frame)
{
    if (p.pRigidityAuto->valueAt(frame))
        return 1;
    return std::min(3u, p.pObjectRigidity->valueAt(frame) / 2);
}

// The object's motion from one frame to another: the fit of the layer's shape's points (a
// shape linked to its tracked surface follows the track, a keyed one its keys), else the
// tracked surface's own motion, else none.
std::optional<imaging::Homography> optMtObjectMotion(
    const CW_ProjectRecord& record, const standin::LayerRecord& layer, unsigned int from, unsigned int to)
{
    const std::vector<imaging::Point2> a = standin::removal::vecRegionAt(record, layer, from);
    const std::vector<imaging::Point2> b = standin::removal::vecRegionAt(record, layer, to);
    if (a.size() >= 3 && a.size() == b.size()) {
        const imaging::Result<imaging::Homography> fitted = imaging::homFitMotion(
            a.size() >= 4 ? imaging::MotionModel::Perspective : imaging::MotionModel::Affine, a, b);
        if (fitted && fitted->isFinite())
            return *fitted;
    }
    return standin::removal::optPlaneMotion(layer, from, to);
}

// The job of the frame, or false with the reason.
bool bMtPrepare(CW_ProjectRecord& record, unsigned int frame, MtJob& job, std::string& reason)
{
    auto fail = [&reason](const std::string& message) {
        reason = message;
        return false;
    };
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return fail("Select a layer to pull a matte with.");
    const std::string layerName = layer->qstrName.toStdString();
    const CW_MatteParameterSet& p = *standin::pLayerMatteParameters(*layer);
    const float f = float(frame);
    const CW_CLIP_ID foreground = p.pForegroundClip->valueAt(0.0f);
    const CW_CLIP_ID background = p.pBackgroundClip->valueAt(0.0f);
    const CW_CLIP_ID composite = p.pCompositeBackgroundClip->valueAt(0.0f);
    const CW_CLIP_ID output = p.pOutputClip->valueAt(0.0f);
    const std::string shown = std::to_string(standin::llShownFrameNumber(record, frame));
    if (foreground == 0 || !record.mapClipFiles.count(foreground) || !record.mapClips.count(foreground))
        return fail("The layer \"" + layerName + "\" has no foreground clip to pull a matte from.");
    if (frame >= record.mapClips.at(foreground).uiCount)
        return fail("The foreground clip has no frame " + shown + ".");
    if (output == foreground || (output != 0 && (output == background || output == composite)))
        return fail("The output clip cannot be a clip the matte is pulled from.");
    CW_ClipInfo outputFiles;
    std::string error;
    if (!standin::removal::bOutputFiles(record, output, outputFiles, error))
        return fail(error);
    job.uiFrame = frame;
    job.foreground = fileMtFrame(record, foreground, frame);
    if (job.foreground.qstrPath.isEmpty() || !QFileInfo::exists(job.foreground.qstrPath))
        return fail("The foreground clip has no image at frame " + shown + ".");
    job.vecRegion = standin::removal::vecRegionAt(record, *layer, frame);
    if (job.vecRegion.size() < 3)
        return fail("The layer \"" + layerName + "\" has no shape at this frame to pull a matte with.");
    if (background != 0) {
        job.background = fileMtFrame(record, background, frame);
        if (job.background.qstrPath.isEmpty() || !QFileInfo::exists(job.background.qstrPath))
            return fail("The background clip has no image at frame " + shown + ".");
    }
    if (composite != 0) {
        job.composite = fileMtFrame(record, composite, frame);
        if (job.composite.qstrPath.isEmpty() || !QFileInfo::exists(job.composite.qstrPath))
            return fail("The clip to composite onto has no image at frame " + shown + ".");
    }
    if (!bMtPlates(record, *layer, p, frame, job.vecPlates))
        return fail("The layer \"" + layerName + "\" has no clean plates to compare with.");
    const unsigned int either = iMtFramesEitherSide(p, f);
    for (unsigned int g = frame - std::min(frame, either); g <= frame + either; ++g) {
        if (g == frame || g >= record.mapClips.at(foreground).uiCount)
            continue;
        MtNeighbour n;
        n.foreground = fileMtFrame(record, foreground, g);
        if (!bMtHasImage(n.foreground))
            continue;
        if (background != 0) {
            n.background = fileMtFrame(record, background, g);
            if (!bMtHasImage(n.background))
                continue;
        }
        const std::optional<imaging::Homography> motion = optMtObjectMotion(record, *layer, g, frame);
        if (!motion)
            continue;
        n.toTarget = *motion;
        bMtPlates(record, *layer, p, g, n.vecPlates);
        job.vecNeighbours.push_back(std::move(n));
    }

    imaging::MatteOptions& o = job.options;
    o.dInner = p.pColorThresholdInner->valueAt(f);
    o.dOuter = p.pColorThresholdOuter->valueAt(f);
    o.bAutoThresholds = p.pColorThresholdAuto->valueAt(f);
    o.dSoftnessRGB = p.pSoftnessRGB->valueAt(f);
    o.dSoftnessHueSat = p.pSoftnessHueSat->valueAt(f);
    o.dSoftnessAlpha = p.pSoftnessAlpha->valueAt(f);
    o.iBlur = int(std::min(10u, p.pSoftnessBlur->valueAt(f)));
    o.iFilterHole = int(std::min(1000u, p.pFilterHole->valueAt(f)));
    o.iFilterSnow = int(std::min(1000u, p.pFilterSnow->valueAt(f)));
    o.iShrink = int(std::min(30u, p.pSpillDistance->valueAt(f)));
    o.dSubtractInside = p.pColorSuppressionInner->valueAt(f);
    o.dSubtractEdge = p.pColorSuppressionEdge->valueAt(f);
    const unsigned int type = p.pMatteType->valueAt(f);
    o.eKind = type == 1 ? imaging::MatteKind::Inner : type == 3 ? imaging::MatteKind::Edge : imaging::MatteKind::Normal;
    o.dEdgeWidth = p.pEdgeWidth->valueAt(f);
    o.bEdgeMotion = p.pEdgeMotion->valueAt(f);

    job.qstrOutputPath = standin::qstrFrameFilePath(outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    return true;
}

// A file deeper than 8 bits at its depth (RGB(A) values); false for any other, or one its
// clip describes as grey, which the 8-bit path makes.
bool bMtReadDeep(const MtFile& file, imaging::Frame& deep)
{
    const bool grey = file.info && file.info->iSourceFormat >= 0 && file.info->iImageFormat == 0
        && file.info->iImageType == 1;
    return !grey && !file.qstrPath.isEmpty() && standin::bReadDeepFrameFile(file.qstrPath, deep);
}

// BGRA bytes as RGB values of 0..1.
imaging::ImageF imgMtRgb(const imaging::Image8& bytes)
{
    imaging::ImageF out(bytes.width(), bytes.height(), 3);
    for (int y = 0; y < bytes.height(); ++y) {
        const std::uint8_t* src = bytes.row(y);
        float* dst = out.row(y);
        for (int x = 0; x < bytes.width(); ++x)
            for (int c = 0; c < 3; ++c)
                dst[x * 3 + c] = src[x * 4 + 2 - c] / 255.0f;
    }
    return out;
}

// The images a frame is compared with, in its own pixels: the background frame and the clean
// plates of its size (a moved plate with where it covers). `keep` holds their pixels.
std::vector<imaging::MatteBackground> vecMtBehind(
    const QImage& background, const std::vector<MtPlate>& plates, const QSize& size, std::deque<QImage>& keep)
{
    std::vector<imaging::MatteBackground> behind;
    if (!background.isNull()) {
        keep.push_back(background);
        behind.push_back({imgMtPixels(keep.back()), {}});
    }
    for (const MtPlate& plate : plates) {
        QImage image = standin::imgGetDecodedFrame(plate.file.qstrPath);
        if (image.isNull() || image.size() != size)
            continue;
        keep.push_back(image.convertToFormat(QImage::Format_RGB32));
        imaging::MatteBackground source {imgMtPixels(keep.back()), {}};
        if (plate.toTarget) {
            imaging::ImageF coverage;
            imaging::Result<imaging::Image8> warped = imaging::imgWarpHomography(
                source.image, *plate.toTarget, size.width(), size.height(), imaging::Border::Zero, &coverage);
            if (!warped)
                continue;
            source.image = std::move(*warped);
            source.coverage = std::move(coverage);
        }
        behind.push_back(std::move(source));
    }
    return behind;
}

// Everything a frame's matte is made from, for the work done ahead.
std::string strMtKey(const MtJob& job)
{
    standin::WorkDigest digest;
    const auto addFile = [&digest](const MtFile& file) {
        digest.add(file.qstrPath);
        digest.add(file.info.has_value());
        if (file.info) {
            digest.add(file.info->iImageFormat);
            digest.add(file.info->iImageType);
            digest.add(file.info->iSourceFormat);
        }
    };
    const auto addMotion = [&digest](const std::optional<imaging::Homography>& motion) {
        digest.add(motion.has_value());
        if (motion)
            for (double v : motion->values())
                digest.add(v);
    };
    const auto addPlates = [&](const std::vector<MtPlate>& plates) {
        digest.add(plates.size());
        for (const MtPlate& plate : plates) {
            addFile(plate.file);
            addMotion(plate.toTarget);
        }
    };
    digest.add(job.uiFrame);
    digest.add(job.llShown);
    digest.add(job.qstrOutputPath);
    addFile(job.foreground);
    addFile(job.background);
    addFile(job.composite);
    addPlates(job.vecPlates);
    digest.add(job.vecNeighbours.size());
    for (const MtNeighbour& n : job.vecNeighbours) {
        addFile(n.foreground);
        addFile(n.background);
        addPlates(n.vecPlates);
        addMotion(n.toTarget);
    }
    digest.add(job.vecRegion.size());
    for (const imaging::Point2& point : job.vecRegion) {
        digest.add(point.x);
        digest.add(point.y);
    }
    const imaging::MatteOptions& o = job.options;
    for (double v : {o.dInner, o.dOuter, o.dSoftnessRGB, o.dSoftnessHueSat, o.dSoftnessAlpha, o.dSubtractEdge,
             o.dSubtractInside, o.dEdgeWidth})
        digest.add(v);
    for (int v : {o.iBlur, o.iFilterHole, o.iFilterSnow, o.iShrink, o.iBand, int(o.eKind)})
        digest.add(v);
    digest.add(o.bAutoThresholds);
    digest.add(o.bEdgeMotion);
    return std::to_string(digest.value());
}

std::vector<QString> vecMtReads(const MtJob& job)
{
    std::vector<QString> paths;
    const auto add = [&paths](const MtFile& file) {
        if (!file.qstrPath.isEmpty())
            paths.push_back(file.qstrPath);
    };
    const auto addPlates = [&](const std::vector<MtPlate>& plates) {
        for (const MtPlate& plate : plates)
            add(plate.file);
    };
    add(job.foreground);
    add(job.background);
    add(job.composite);
    addPlates(job.vecPlates);
    for (const MtNeighbour& n : job.vecNeighbours) {
        add(n.foreground);
        add(n.background);
        addPlates(n.vecPlates);
    }
    return paths;
}

// Pulls the job's matte and encodes it for its file; threads as for the imaging core.
standin::MadeFrame stctMtMake(const MtJob& job, int threads)
{
    standin::MadeFrame made;
    const QImage foreground = imgMtRead(job.foreground);
    const QImage background = imgMtRead(job.background);
    const QImage composite = imgMtRead(job.composite);
    // A neighbour that cannot be read, or differs in size, is left out as one without an image.
    std::deque<QImage> keep;
    std::vector<imaging::MatteNeighbour> neighbours;
    for (const MtNeighbour& n : job.vecNeighbours) {
        const QImage front = imgMtRead(n.foreground);
        const QImage behind = imgMtRead(n.background);
        if (front.isNull() || front.size() != foreground.size()
            || (!n.background.qstrPath.isEmpty() && behind.size() != front.size()))
            continue;
        keep.push_back(front);
        neighbours.push_back(
            {imgMtPixels(keep.back()), vecMtBehind(behind, n.vecPlates, front.size(), keep), n.toTarget});
    }
    if (foreground.isNull()) {
        made.strError = "The foreground frame cannot be read.";
        return made;
    }
    if (!job.background.qstrPath.isEmpty() && background.isNull()) {
        made.strError = "The background frame cannot be read.";
        return made;
    }
    if (!job.composite.qstrPath.isEmpty() && composite.isNull()) {
        made.strError = "The frame to composite onto cannot be read.";
        return made;
    }
    const imaging::Image8 pixels = imgMtPixels(foreground);
    auto sameSize = [&foreground](const QImage& image) { return image.size() == foreground.size(); };
    if ((!background.isNull() && !sameSize(background)) || (!composite.isNull() && !sameSize(composite))) {
        made.strError = "The background and foreground frames differ in size.";
        return made;
    }
    const std::vector<imaging::MatteBackground> behind
        = vecMtBehind(background, job.vecPlates, foreground.size(), keep);
    imaging::MatteOptions options = job.options;
    options.iThreads = threads;
    // A deep foreground: the alpha pulled on its 8-bit view, the colour at its depth.
    imaging::Frame deep;
    if (bMtReadDeep(job.foreground, deep) && deep.width() == pixels.width() && deep.height() == pixels.height()) {
        const imaging::Result<imaging::ImageF> alpha
            = imaging::resMatteAlpha(pixels, behind, job.vecRegion, options, nullptr, nullptr, neighbours);
        if (!alpha) {
            made.strError = "The matte cannot be pulled: " + alpha.error() + ".";
            return made;
        }
        imaging::ImageF plate;
        if (!composite.isNull()) {
            imaging::Frame deepPlate;
            plate = bMtReadDeep(job.composite, deepPlate) && deepPlate.width() == deep.width()
                    && deepPlate.height() == deep.height()
                ? deepPlate.imageF()
                : imgMtRgb(imgMtPixels(composite));
        }
        imaging::Frame out(imaging::imgMatteColourDeep(deep.imageF(), *alpha, behind.empty() ? nullptr : &behind.front(),
                               plate, options),
            deep.depth());
        out.origin() = deep.origin();
        made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
        return made;
    }
    imaging::Result<imaging::MatteResult> matte = imaging::resPullMatte(pixels, behind, job.vecRegion,
        composite.isNull() ? imaging::Image8() : imgMtPixels(composite), options, neighbours);
    if (!matte) {
        made.strError = "The matte cannot be pulled: " + matte.error() + ".";
        return made;
    }
    // Turned in place into the file's own byte order (R, G, B, A), so that the encoder converts
    // nothing and no second frame of memory is taken for it.
    imaging::Image8& pulled = matte.value().image;
    imaging::vMatteToRgba(pulled, pulled.row(0), pulled.stride(), threads);
    const QImage out(pulled.row(0), pulled.width(), pulled.height(), qsizetype(pulled.stride()), QImage::Format_RGBA8888);
    made.encoded = imaging::strEncodeFrame(job.qstrOutputPath.toStdString(), out);
    return made;
}

CW_BOOL bMtStep(CW_Instance project, const char* operation, int delta)
{
    return standin::removal::bRunMadeFrameStep<MtJob>(
        project, operation, delta, kpszMtModule, &bMtPrepare, &strMtKey, &vecMtReads, &stctMtMake);
}

} // namespace

bool standin::testing::bMatteAheadIdle()
{
    return standin::stctRunWorkAhead<MtJob>().bIdle();
}

CW_MatteParameterSet* pGetMatteParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    CW_MatteParameterSet* set = standin::pLayerMatteParameters(*record);
    // A set made on first use joins the curve editor's tree.
    standin::vSyncCurveSets(*project);
    return set;
}

template <> CW_MatteParameterSet* pGetLayerParameterSet<CW_MatteParameterSet>(CW_Instance project, int layer)
{
    return pGetMatteParameters(project, layer);
}

CW_BOOL standin::removal::bPullColourDifferenceMatte(CW_Instance project, const char* operation, int delta)
{
    return bMtStep(project, operation, delta);
}

CW_BOOL bUndoMatteSelectionInRange(CW_Instance project, unsigned int first, unsigned int count)
{
    CW_CLIP_ID output = 0;
    unsigned int end = 0;
    withProject(project, "bUndoMatteSelectionInRange", [&](CW_ProjectRecord& r) {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        if (!layer)
            return;
        output = standin::pLayerMatteParameters(*layer)->pOutputClip->valueAt(0.0f);
        const auto clip = r.mapClips.find(output);
        // Never beyond the output clip, whatever the count says.
        const unsigned int frames = clip == r.mapClips.end() ? 0u : clip->second.uiCount;
        end = unsigned(std::min<unsigned long long>((unsigned long long)first + count, frames));
    });
    bool any = false;
    for (unsigned int f = first; f < end; ++f)
        any = standin::bRemoveRenderedFrame(project, output, f) || any;
    return any;
}

CW_BOOL bUndoMatteSelectionCurrentFrame(CW_Instance project)
{
    const unsigned int frame
        = withProject(project, "bUndoMatteSelectionCurrentFrame", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoMatteSelectionInRange(project, frame, 1);
}
