// The Matte module: a layer's matte parameters, the frame step that pulls the colour-difference
// matte of the layer's object (imaging/Matte.h does the pixels) into its output clip, and the
// undo of the matte runs. A run
// reads the next frame's images while it pulls and writes this one.
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "imaging/Matte.h"
#include "imaging/Warp.h"
#include "model/CurveSets.h"
#include "model/ProjectModel.h"
#include "modules/RemovalModules.h"
#include "modules/RenderSteps.h"
#include "velmor.h"
#include "velmor/matte.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>

namespace imaging = standin::imaging;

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
    // What the frame after this one in the run's direction reads.
    std::vector<MtFile> vecNext;
};

// Frames read as 8-bit BGRA, whatever their files hold.
QImage imgMtRead(const MtFile& file)
{
    if (file.qstrPath.isEmpty())
        return QImage();
    QImage image = standin::imgReadFrameFile(file.qstrPath, file.info);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// The frames a run reads next, read on threads of their own while it pulls and writes the
// current one. A file changed since it was read ahead is read again. The reads touch files
// alone, never the project.
class MtReadAhead {
public:
    QImage imgTake(const MtFile& file)
    {
        const Stamp stamp = stampOf(file.qstrPath);
        std::shared_future<QImage> ahead;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_pending.find(file.qstrPath);
            if (it != m_pending.end() && it->second.stamp == stamp)
                ahead = it->second.image;
        }
        QImage image = ahead.valid() ? ahead.get() : QImage();
        if (image.isNull())
            image = imgMtRead(file);
        if (!image.isNull()) {
            std::promise<QImage> kept;
            kept.set_value(image);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_taken[file.qstrPath] = {stamp, kept.get_future().share()};
        }
        return image;
    }

    // The next step's files: those this step took are kept (the frames either side overlap
    // from one step to the next), the others read.
    void vStart(const std::vector<MtFile>& files)
    {
        std::map<QString, Pending> taken;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            taken.swap(m_taken);
        }
        std::map<QString, Pending> started;
        for (const MtFile& file : files) {
            if (file.qstrPath.isEmpty() || started.count(file.qstrPath) || !QFileInfo::exists(file.qstrPath))
                continue;
            const Stamp stamp = stampOf(file.qstrPath);
            const auto kept = taken.find(file.qstrPath);
            if (kept != taken.end() && kept->second.stamp == stamp) {
                started[file.qstrPath] = kept->second;
                continue;
            }
            Pending pending;
            pending.stamp = stamp;
            pending.image = std::async(std::launch::async, [file] { return imgMtRead(file); }).share();
            started[file.qstrPath] = std::move(pending);
        }
        std::map<QString, Pending> old;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            old.swap(m_pending);
            m_pending = std::move(started);
        }
        // Reads no longer wanted finish before they are let go.
        for (auto& [path, pending] : old)
            if (pending.image.valid())
                pending.image.wait();
    }

private:
    using Stamp = std::pair<qint64, qint64>;
    struct Pending {
        Stamp stamp;
        std::shared_future<QImage> image;
    };
    static Stamp stampOf(const QString& path)
    {
        const QFileInfo file(path);
        return {file.exists() ? file.size() : -1, file.lastModified().toMSecsSinceEpoch()};
    }

    std::mutex m_mutex;
    std::map<QString, Pending> m_pending;
    // What this step took, kept for the next.
    std::map<QString, Pending> m_taken;
};

MtReadAhead g_mtReadAhead;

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
    return {standin::qstrViewerFramePath(files->second, frame), files->second};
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

bool bMtPrepare(CW_ProjectRecord& record, unsigned int frame, int direction, MtJob& job)
{
    auto fail = [&record](const std::string& message) {
        standin::removal::vTell(record, kpszMtModule, message);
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

    job.qstrOutputPath = standin::qstrViewerFramePath(outputFiles, frame);
    job.llShown = standin::llShownFrameNumber(record, frame);
    if (job.qstrOutputPath.isEmpty())
        return fail("The output clip has no file for this frame.");
    const long long next = (long long)frame + (direction < 0 ? -1 : 1);
    // The next frame's window of neighbours too: nothing read for this one is kept.
    for (long long g = next - either; g <= next + either; ++g) {
        if (g < 0)
            continue;
        for (CW_CLIP_ID clip : {foreground, background, composite})
            if (clip != 0 && (g == next || clip != composite))
                job.vecNext.push_back(fileMtFrame(record, clip, unsigned(g)));
    }
    return true;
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

// Pulls the job's matte and writes it; false with the reason.
bool bMtRender(const MtJob& job, std::string& error)
{
    const QImage foreground = g_mtReadAhead.imgTake(job.foreground);
    const QImage background = job.background.qstrPath.isEmpty() ? QImage() : g_mtReadAhead.imgTake(job.background);
    const QImage composite = job.composite.qstrPath.isEmpty() ? QImage() : g_mtReadAhead.imgTake(job.composite);
    // A neighbour that cannot be read, or differs in size, is left out as one without an image.
    std::deque<QImage> keep;
    std::vector<imaging::MatteNeighbour> neighbours;
    for (const MtNeighbour& n : job.vecNeighbours) {
        const QImage front = g_mtReadAhead.imgTake(n.foreground);
        const QImage behind = n.background.qstrPath.isEmpty() ? QImage() : g_mtReadAhead.imgTake(n.background);
        if (front.isNull() || front.size() != foreground.size()
            || (!n.background.qstrPath.isEmpty() && behind.size() != front.size()))
            continue;
        keep.push_back(front);
        neighbours.push_back(
            {imgMtPixels(keep.back()), vecMtBehind(behind, n.vecPlates, front.size(), keep), n.toTarget});
    }
    g_mtReadAhead.vStart(job.vecNext);
    if (foreground.isNull()) {
        error = "The foreground frame cannot be read.";
        return false;
    }
    if (!job.background.qstrPath.isEmpty() && background.isNull()) {
        error = "The background frame cannot be read.";
        return false;
    }
    if (!job.composite.qstrPath.isEmpty() && composite.isNull()) {
        error = "The frame to composite onto cannot be read.";
        return false;
    }
    const imaging::Image8 pixels = imgMtPixels(foreground);
    auto sameSize = [&foreground](const QImage& image) { return image.size() == foreground.size(); };
    if ((!background.isNull() && !sameSize(background)) || (!composite.isNull() && !sameSize(composite))) {
        error = "The background and foreground frames differ in size.";
        return false;
    }
    const std::vector<imaging::MatteBackground> behind
        = vecMtBehind(background, job.vecPlates, foreground.size(), keep);
    const imaging::Result<imaging::MatteResult> matte = imaging::resPullMatte(pixels, behind, job.vecRegion,
        composite.isNull() ? imaging::Image8() : imgMtPixels(composite), job.options, neighbours);
    if (!matte) {
        error = "The matte cannot be pulled: " + matte.error() + ".";
        return false;
    }
    // In the file's own byte order (R, G, B, A), so that the encoder converts nothing.
    QImage out(pixels.width(), pixels.height(), QImage::Format_RGBA8888);
    for (int y = 0; y < pixels.height(); ++y) {
        const std::uint8_t* src = matte->image.row(y);
        std::uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < pixels.width(); ++x) {
            dst[4 * x] = src[4 * x + 2];
            dst[4 * x + 1] = src[4 * x + 1];
            dst[4 * x + 2] = src[4 * x];
            dst[4 * x + 3] = src[4 * x + 3];
        }
    }
    return standin::removal::bWriteFrame(job.qstrOutputPath, job.uiFrame, job.llShown, out, error);
}

CW_BOOL bMtStep(CW_Instance project, const char* operation, int delta)
{
    return standin::removal::bRunFrameStep<MtJob>(
        project, operation, delta, kpszMtModule,
        [delta](CW_ProjectRecord& record, long long target, auto&, MtJob& job) {
            if (target < 0) {
                standin::removal::vTell(record, kpszMtModule, "There is no frame before the first one.");
                return false;
            }
            return bMtPrepare(record, unsigned(target), delta, job);
        },
        &bMtRender);
}

template <typename F> auto mtWithProject(CW_Instance project, const char* operation, F&& body)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        throw CW_Exception("There is no open project.", std::string(operation) + ": invalid handle");
    return body(*project);
}

} // namespace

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
    mtWithProject(project, "bUndoMatteSelectionInRange", [&](CW_ProjectRecord& r) {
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
    const unsigned int frame = mtWithProject(
        project, "bUndoMatteSelectionCurrentFrame", [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoMatteSelectionInRange(project, frame, 1);
}
