// Steadying a shot on a layer's track: the per-frame runs that
// write the output clip and the stabilised preview. This file reads the model and the
// frames, hands them to the imaging core (imaging/Stabilise.h) and stores the answer.
#include "files/ClipFrames.h"
#include "model/CurveSets.h"
#include "model/LayerGeometry.h"
#include "model/ProjectModel.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "files/WorkAhead.h"
#include "viewer/ViewerOverlay.h"
#include "media/ImageIO.h"
#include "imaging/Composite.h"
#include "media/FrameFile.h"
#include "imaging/Parallel.h"
#include "imaging/Stabilise.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <optional>

namespace imaging = standin::imaging;

namespace standin {

// The last preview: what it was made from (a digest) and the frame it gave.
struct StabiliseCache {
    QMutex mutex;
    quint64 uiKey = 0;
    QImage image;
    std::array<double, 9> warp {};
};

} // namespace standin

namespace {

// What one steadied frame needs, copied out of the project under its lock.
struct SbJob {
    int iLayer = 0;
    unsigned int uiFrame = 0;
    // The track's frames and the surface there; the shape at the frame (for the matte).
    std::vector<int> vecTrackFrames;
    std::vector<std::array<imaging::Point2, 4>> vecCorners;
    int iShapeKind = 0;
    std::vector<standin::ShapePoint> vecShape;
    std::vector<int> vecFixedFrames;
    imaging::ComponentMask mask {};
    int iSmoothingRadius = 0;
    bool bComposite = false;
    imaging::FramingOptions framing;
    bool bAutoFill = false;
    bool bFillFromBackground = false;
    bool bModelIllumination = false;
    bool bDissolve = false;
    unsigned int uiSearchRange = 0;
    double dSharpen = 0.0;
    CW_ClipInfo stabilizeFiles;
    CW_ClipInfo inputFiles;
    // Clips of separated fields are steadied field by field (their positions count fields).
    int iStabilizeFieldMode = CW_PROGRESSIVE;
    int iInputFieldMode = CW_PROGRESSIVE;
    // The clips' descriptions: their masks bound the pixels the render takes.
    CW_BaseClipInfo stabilizeBase;
    CW_BaseClipInfo inputBase;
    bool bHasInput = false;
    CW_CLIP_ID eOutput = 0;
    quint64 uiDigest = 0;
};

void vSbTell(CW_ProjectRecord& record, const std::string& message)
{
    record.strLastStabiliseMessage = message;
    standin::vWarnUser("Stabilize", message);
}

// The layer's parameters, made on first use.
CW_StabilizeParameterSet* pSbParameters(standin::LayerRecord& layer)
{
    if (!layer.pStabilize)
        layer.pStabilize = std::make_unique<CW_StabilizeParameterSet>(layer.qstrName);
    return layer.pStabilize.get();
}

unsigned int uiSbFrameCount(const CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    auto it = record.mapClips.find(clip);
    return it == record.mapClips.end() ? 0u : it->second.uiCount;
}

// Reads the frame's parameters and the layer's track into a job; false, with the reason told,
// when the frame cannot be steadied as they ask.
bool bSbPrepare(CW_ProjectRecord& record, unsigned int frame, bool forOutput, SbJob& job)
{
    // A run tells the user why it stops; the preview only says it in the viewer.
    auto fail = [forOutput](CW_ProjectRecord& r, const std::string& message) {
        if (forOutput)
            vSbTell(r, message);
        else
            r.strLastStabiliseMessage = message;
    };
    standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer) {
        fail(record, "Select a layer to stabilise with.");
        return false;
    }
    const CW_StabilizeParameterSet& p = *pSbParameters(*layer);
    const float f = float(frame);
    job.iLayer = layer->iID;
    job.uiFrame = frame;
    const CW_CLIP_ID stabilize = p.pStabilizeClip->valueAt(f);
    const CW_CLIP_ID input = p.pInputClip->valueAt(f);
    if (stabilize == 0 || !record.mapClipFiles.count(stabilize) || !record.mapClips.count(stabilize)) {
        fail(record, "The layer \"" + layer->qstrName.toStdString() + "\" has no clip to stabilise.");
        return false;
    }
    job.stabilizeFiles = record.mapClipFiles.at(stabilize);
    job.iStabilizeFieldMode = record.mapClips.at(stabilize).iFieldMode;
    job.stabilizeBase = record.mapClips.at(stabilize);
    const unsigned int count = uiSbFrameCount(record, stabilize);
    if (frame >= count) {
        fail(record,
            "The clip to stabilise has no frame " + std::to_string(standin::llShownFrameNumber(record, frame)) + ".");
        return false;
    }
    job.bComposite = !p.pWholeFrame->valueAt(f) || p.pApplyMatteInComposite->valueAt(f);
    job.bAutoFill = !job.bComposite && p.pAutoFill->valueAt(f);
    job.bFillFromBackground = job.bAutoFill && p.pFillFromBackground->valueAt(f);
    job.bModelIllumination = p.pModelIllumination->valueAt(f);
    job.bDissolve = p.pDissolve->valueAt(f);
    job.uiSearchRange = p.pSearchRange->valueAt(f);
    job.dSharpen = p.pSharpen->valueAt(f) ? double(p.pSharpenAmount->valueAt(f)) : 0.0;
    job.framing.bCrop = p.pApplyCrop->valueAt(f);
    job.framing.bAutoZoom = !job.bComposite && p.pAutoZoom->valueAt(f);
    job.framing.bAutoCentre = !job.bComposite && p.pAutoCentre->valueAt(f);
    if (job.bComposite || job.bFillFromBackground) {
        const auto files = record.mapClipFiles.find(input);
        const auto base = record.mapClips.find(input);
        const auto own = record.mapClips.find(stabilize);
        if (input == 0 || files == record.mapClipFiles.end() || base == record.mapClips.end()) {
            fail(record, job.bComposite ? "The layer has no input clip to composite the stabilised pixels onto."
                                           : "The layer has no input clip to fill from.");
            return false;
        }
        if (base->second.uiWidth != own->second.uiWidth || base->second.uiHeight != own->second.uiHeight) {
            fail(record, "The input clip and the clip to stabilise are not the same size.");
            return false;
        }
        job.inputFiles = files->second;
        job.iInputFieldMode = base->second.iFieldMode;
        job.inputBase = base->second;
        job.bHasInput = true;
    }
    if (forOutput) {
        job.eOutput = p.pOutputClip->valueAt(f);
        if (job.eOutput == 0 || !record.mapClips.count(job.eOutput)) {
            fail(record, "The layer \"" + layer->qstrName.toStdString() + "\" has no output clip to write to.");
            return false;
        }
        if (job.eOutput == stabilize || job.eOutput == input) {
            fail(record, "The output clip cannot be one of the clips it is made from.");
            return false;
        }
    }

    // The motion taken out.
    const bool all = p.pAllMotion->valueAt(f);
    const Murn::NumericParameter<bool>* parts[imaging::kiMotionComponentCount] = {p.pXTranslation, p.pYTranslation,
        p.pRotation, p.pZoom, p.pXShear, p.pYShear, p.pXPerspective, p.pYPerspective};
    for (int k = 0; k < imaging::kiMotionComponentCount; ++k)
        job.mask[std::size_t(k)] = all || parts[k]->valueAt(f);
    job.iSmoothingRadius = p.pMaxSmoothing->valueAt(f) ? -1 : int(std::lround(p.pSmoothingFrames->valueAt(f)));
    for (unsigned int i = 0; i < p.pFixedFrames->uiGetKeyCount(); ++i)
        if (p.pFixedFrames->keyValue(i))
            job.vecFixedFrames.push_back(int(p.pFixedFrames->fGetKeyTime(i)));

    // The track: the frames of the range between the layer's first and last surface keys.
    const auto& keys = layer->geometry.mapSurfaceKeys;
    if (keys.empty()) {
        fail(record, "The layer \"" + layer->qstrName.toStdString() + "\" has no track to stabilise with.");
        return false;
    }
    const unsigned int first = std::max(keys.begin()->first, p.pRangeStart->valueAt(f));
    const unsigned int last = std::min({keys.rbegin()->first, p.pRangeEnd->valueAt(f), count - 1});
    if (frame < first || frame > last) {
        fail(record, "Frame " + std::to_string(standin::llShownFrameNumber(record, frame))
                + " lies outside the layer's track or the stabilise range.");
        return false;
    }
    for (unsigned int k = first; k <= last; ++k) {
        const std::optional<standin::SurfaceCorners> corners = standin::optSurfaceAt(layer->geometry, k);
        if (!corners)
            continue;
        std::array<imaging::Point2, 4> quad;
        for (std::size_t i = 0; i < 4; ++i)
            quad[i] = {(*corners)[i].x(), (*corners)[i].y()};
        job.vecTrackFrames.push_back(int(k));
        job.vecCorners.push_back(quad);
    }
    if (job.bComposite) {
        const std::optional<std::vector<standin::ShapePoint>> shape = standin::optShapeAt(layer->geometry, frame);
        if (!shape || shape->size() < 3) {
            fail(record, "The layer \"" + layer->qstrName.toStdString() + "\" has no shape to take a matte from.");
            return false;
        }
        job.iShapeKind = layer->geometry.iShapeKind;
        job.vecShape = *shape;
    }

    standin::WorkDigest digest;
    digest.add(job.iLayer);
    digest.add(frame);
    for (const Murn::ParameterWithoutType* parameter : p.vecGetParameters())
        if (const auto* numeric = dynamic_cast<const Murn::NumericParameterWithoutType*>(parameter))
            digest.add(numeric->dGetValueAt(f));
    for (int fixed : job.vecFixedFrames)
        digest.add(fixed);
    for (std::size_t i = 0; i < job.vecTrackFrames.size(); ++i) {
        digest.add(job.vecTrackFrames[i]);
        for (const imaging::Point2& corner : job.vecCorners[i]) {
            digest.add(corner.x);
            digest.add(corner.y);
        }
    }
    for (const standin::ShapePoint& point : job.vecShape) {
        digest.add(point.dX);
        digest.add(point.dY);
    }
    digest.add(job.iStabilizeFieldMode);
    for (const CW_BaseClipInfo* base : {&job.stabilizeBase, &job.inputBase})
        for (unsigned int margin : {base->uiBorderLeft, base->uiBorderRight, base->uiBorderTop, base->uiBorderBottom})
            digest.add(margin);
    digest.add(standin::qstrFrameFilePath(
        job.stabilizeFiles, standin::stctFramePlace(job.iStabilizeFieldMode, frame).uiFrame));
    if (job.bHasInput)
        digest.add(
            standin::qstrFrameFilePath(job.inputFiles, standin::stctFramePlace(job.iInputFieldMode, frame).uiFrame));
    job.uiDigest = digest.value();
    return true;
}

// A position of a clip (a field of a clip of fields) as 8-bit blue, green, red, alpha rows;
// the image keeps the pixels alive. frameHeight receives the height of the whole frame.
bool bSbLoad(const CW_BaseClipInfo& base, const CW_ClipInfo& files, int position, QImage& image,
    imaging::Image8& pixels, int* frameHeight = nullptr)
{
    std::string unread;
    return position >= 0
        && standin::bPositionPixels(
            base.iFieldMode, files, unsigned(position), image, pixels, unread, frameHeight, &base)
        && !pixels.empty();
}

// A field's rows to the frame's: y = 2 y' + the field's first row; for a whole frame (first
// row -1) nothing changes. The motions of a clip of fields are measured and taken out in
// frame rows, where both fields of a frame share one plane.
imaging::Homography homSbFieldToFrame(int firstRow)
{
    return firstRow < 0 ? imaging::Homography()
                        : imaging::Homography({1.0, 0.0, 0.0, 0.0, 2.0, double(firstRow), 0.0, 0.0, 1.0});
}

imaging::Homography homSbFrameToField(int firstRow)
{
    return firstRow < 0 ? imaging::Homography()
                        : imaging::Homography({1.0, 0.0, 0.0, 0.0, 0.5, -0.5 * firstRow, 0.0, 0.0, 1.0});
}

QImage qimgSbFrame(const imaging::Image8& pixels)
{
    QImage image(pixels.width(), pixels.height(), QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        std::memcpy(image.scanLine(y), pixels.row(y), std::size_t(pixels.width()) * 4);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return image;
}

// A frame of a clip at the deep source's depth and channels, for the deep path: false when
// it cannot be read that way (a clip of fields, an unreadable file, another size).
bool bSbDeepLoad(const SbJob& job, const CW_ClipInfo& files, int fieldMode, unsigned int position,
    const imaging::Frame& like, imaging::Frame& frame)
{
    (void)job;
    const standin::FramePlace place = standin::stctFramePlace(fieldMode, position);
    if (place.iFirstRow >= 0 || files.bMovie)
        return false;
    const imaging::Result<imaging::Frame> read
        = imaging::frReadFrame(standin::qstrFrameFilePath(files, place.uiFrame).toStdString());
    if (!read || read->width() != like.width() || read->height() != like.height())
        return false;
    standin::vCountAheadRead(read->bytes());
    const imaging::ImageF values = read->toImageF();
    const int from = values.channels();
    const int to = like.channels();
    if (from == to) {
        frame = imaging::Frame(values, like.depth());
        return true;
    }
    // Grey to colour, colour with or without alpha: the layout of the plate.
    imaging::ImageF out(values.width(), values.height(), to);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < to; ++c) {
                const bool alpha = (to == 4 && c == 3) || (to == 2 && c == 1);
                const bool hasAlpha = from == 4 || from == 2;
                float v;
                if (alpha)
                    v = hasAlpha ? values.at(x, y, from - 1) : 1.0f;
                else
                    v = values.at(x, y, from <= 2 ? 0 : std::min(c, 2));
                out.at(x, y, c) = v;
            }
    frame = imaging::Frame(out, like.depth());
    return true;
}

// A deep plate's steadied frame given a row at a time, made as it is written.
struct SbDeepRows {
    imaging::Frame source;
    imaging::StabilisedRow row;
};

// Steadies the job's frame (for a clip of fields, its field alone: each field is carried by
// its own motion). warp receives the warp of the frame's pixels to the output, frameHeight
// the height of the whole frame.
imaging::Result<QImage> resSbRender(const SbJob& job, imaging::Homography& warp, int* frameHeight = nullptr,
    imaging::Frame* deepOut = nullptr, SbDeepRows* rowsOut = nullptr)
{
    const auto firstRow = [&job](int position) {
        return standin::stctFramePlace(job.iStabilizeFieldMode, unsigned(position)).iFirstRow;
    };
    std::vector<std::array<imaging::Point2, 4>> corners = job.vecCorners;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const imaging::Homography toFrame = homSbFieldToFrame(firstRow(job.vecTrackFrames[i]));
        for (imaging::Point2& corner : corners[i])
            corner = toFrame.apply(corner);
    }
    const imaging::Result<imaging::PlaneTrack> track = imaging::trkFromCorners(job.vecTrackFrames, corners);
    if (!track)
        return imaging::Failure {"The layer's track cannot be used: " + track.error() + "."};
    std::vector<imaging::MotionParts> reference = imaging::vecFixedFrameReference(*track, job.vecFixedFrames);
    if (reference.empty())
        reference = imaging::vecSmoothedReference(*track, job.iSmoothingRadius);
    std::vector<imaging::Homography> warps;
    for (std::size_t i = 0; i < reference.size(); ++i)
        warps.push_back(imaging::homStabilisingWarp(track->vecParts[i], reference[i], job.mask, track->centre));

    // A plate deeper than 8 bits is steadied at its depth, its input clip with it; else 8 bits.
    imaging::Frame deepSource;
    imaging::Frame deepInput;
    const bool deep = deepOut
        && standin::bDeepPositionFrame(
            job.iStabilizeFieldMode, job.stabilizeFiles, job.uiFrame, deepSource, &job.stabilizeBase)
        && (!job.bHasInput || bSbDeepLoad(job, job.inputFiles, job.iInputFieldMode, job.uiFrame, deepSource, deepInput));
    QImage sourceImage;
    imaging::Image8 source;
    int sourceFrameHeight = 0;
    if (deep)
        sourceFrameHeight = deepSource.height();
    else if (!bSbLoad(job.stabilizeBase, job.stabilizeFiles, int(job.uiFrame), sourceImage, source, &sourceFrameHeight))
        return imaging::Failure {"Frame " + std::to_string(job.uiFrame) + " of the clip to stabilise cannot be read."};
    const int width = deep ? deepSource.width() : source.width();
    const int height = deep ? deepSource.height() : source.height();
    if (frameHeight)
        *frameHeight = sourceFrameHeight;
    // Threads pay for themselves only on large frames.
    const int threads = std::clamp(
        int(std::size_t(width) * std::size_t(height) / 262144) + 1, 1, imaging::iDefaultThreads());
    const imaging::Result<imaging::Framing> framing
        = imaging::frmPlanFraming(warps, width, sourceFrameHeight, job.framing);
    if (!framing)
        return imaging::Failure {"The border cannot be hidden: " + framing.error() + "."};

    const int index = track->iIndexOf(int(job.uiFrame));
    // From the rows of the field at a position to the rows of the field rendered.
    const int outputRow = firstRow(int(job.uiFrame));
    const auto fieldWarp = [&](int at) {
        return homSbFrameToField(outputRow) * framing->adjust * warps[std::size_t(at)]
            * homSbFieldToFrame(firstRow(track->vecFrames[std::size_t(at)]));
    };
    imaging::StabiliseFrameOptions options;
    options.warp = fieldWarp(index);
    warp = options.warp;
    options.bCrop = job.framing.bCrop;
    options.dCropLeft = framing->dLeft;
    options.dCropRight = framing->dRight;
    const double rowScale = outputRow < 0 ? 1.0 : 0.5;
    const double rowShift = outputRow < 0 ? 0.0 : 0.5 * outputRow;
    options.dCropTop = framing->dTop * rowScale - rowShift;
    options.dCropBottom = framing->dBottom * rowScale - rowShift;
    options.dSharpen = job.dSharpen;
    options.bModelIllumination = job.bModelIllumination;
    options.bDissolve = job.bDissolve;

    // Neighbours nearest first, alternating after and before, within the search range.
    std::vector<QImage> kept;
    if (job.bAutoFill && deep) {
        options.fnNeighboursF = [&, index](int n, imaging::ImageF& frame, imaging::Homography& neighbourWarp) {
            for (int step = n;; ++step) {
                const int distance = step / 2 + 1;
                if (unsigned(distance) > job.uiSearchRange || distance > int(track->vecFrames.size()))
                    return false;
                const int at = index + (step % 2 == 0 ? distance : -distance);
                if (at < 0 || at >= int(track->vecFrames.size()))
                    continue;
                imaging::Frame neighbour;
                if (!bSbDeepLoad(job, job.stabilizeFiles, job.iStabilizeFieldMode,
                        unsigned(track->vecFrames[std::size_t(at)]), deepSource, neighbour))
                    continue;
                frame = neighbour.imageF();
                neighbourWarp = fieldWarp(at);
                return true;
            }
        };
    } else if (job.bAutoFill) {
        options.fnNeighbours = [&, index](int n, imaging::Image8& frame, imaging::Homography& neighbourWarp) {
            for (int step = n;; ++step) {
                const int distance = step / 2 + 1;
                if (unsigned(distance) > job.uiSearchRange || distance > int(track->vecFrames.size()))
                    return false;
                const int at = index + (step % 2 == 0 ? distance : -distance);
                if (at < 0 || at >= int(track->vecFrames.size()))
                    continue;
                QImage image;
                if (!bSbLoad(job.stabilizeBase, job.stabilizeFiles, track->vecFrames[std::size_t(at)], image, frame))
                    continue;
                kept.push_back(image);
                neighbourWarp = fieldWarp(at);
                return true;
            }
        };
    }
    QImage inputImage;
    imaging::Image8 input;
    if (job.bHasInput && !deep && !bSbLoad(job.inputBase, job.inputFiles, int(job.uiFrame), inputImage, input))
        return imaging::Failure {"Frame " + std::to_string(job.uiFrame) + " of the input clip cannot be read."};
    if (job.bFillFromBackground) {
        options.fillBackground = input;
        options.fillBackgroundF = deepInput.imageF();
    }
    if (job.bComposite) {
        std::vector<imaging::Point2> outline;
        for (const QPointF& p : standin::vecShapeOutline(job.iShapeKind, job.vecShape))
            outline.push_back(options.warp.apply({p.x(), p.y()}));
        options.compositeOnto = input;
        options.compositeOntoF = deepInput.imageF();
        options.matte
            = imaging::imgFeatherMatte(imaging::imgRasterisePolygon(outline, width, height, 2), 1.5, threads);
    }
    if (deep && rowsOut) {
        // Nothing mixed into the warped pixels: the writer takes them row by row as they are
        // warped, with no frame of them in between.
        imaging::Result<imaging::StabilisedRow> rows = imaging::fnStabilisedRows(deepSource.imageF(), options);
        if (!rows)
            return imaging::Failure {"Frame " + std::to_string(job.uiFrame) + " cannot be stabilised: "
                + rows.error() + "."};
        if (*rows) {
            rowsOut->source = deepSource;
            rowsOut->row = std::move(*rows);
            return QImage();
        }
    }
    if (deep) {
        const imaging::Result<imaging::ImageF> steadied
            = imaging::imgRenderStabilisedFrame(deepSource.imageF(), options, threads);
        if (!steadied)
            return imaging::Failure {"Frame " + std::to_string(job.uiFrame) + " cannot be stabilised: "
                + steadied.error() + "."};
        *deepOut = imaging::Frame(*steadied, deepSource.depth());
        deepOut->origin() = deepSource.origin();
        return QImage();
    }
    const imaging::Result<imaging::Image8> steadied = imaging::imgRenderStabilisedFrame(source, options, threads);
    if (!steadied)
        return imaging::Failure {"Frame " + std::to_string(job.uiFrame) + " cannot be stabilised: " + steadied.error()
            + "."};
    return qimgSbFrame(*steadied);
}

// The output frame with a steadied field woven into its rows. The other field keeps what was
// rendered for it when the frame is on disk; until it is rendered it stays black.
QImage imgSbWoven(const QString& path, const QImage& field, int firstRow, int frameHeight)
{
    QImage frame = imaging::imgReadFrame(path);
    if (frame.size() != QSize(field.width(), frameHeight)) {
        frame = QImage(field.width(), frameHeight, QImage::Format_RGB32);
        frame.fill(Qt::black);
    } else {
        frame = frame.convertToFormat(QImage::Format_RGB32);
    }
    standin::vWeaveFieldRows(frame, field, firstRow);
    return frame;
}

// Where the output clip keeps its frames: its own files, or when it has none (a clip taken
// over) the numbered files the engine gives a new result clip; false when they cannot be
// written.
bool bSbOutputFiles(CW_ProjectRecord& record, CW_CLIP_ID output, CW_ClipInfo& files, std::string& error)
{
    CW_ClipInfo& own = record.mapClipFiles[output];
    if (own.qstrFolder.isEmpty() || own.qstrFileName.isEmpty()) {
        standin::vPlaceNewClipFiles(record, output);
        record.bChanged = true;
    }
    if (own.qstrFolder.isEmpty() || own.qstrFileName.isEmpty() || own.bSourceClip) {
        error = "The output clip has no files of its own to write to.";
        return false;
    }
    if (!standin::bReadyResultFormat(record, output, error))
        return false;
    const QString folder = QDir::cleanPath(own.qstrFolder);
    error = standin::strReadyOutputFolder(folder, "The output folder", true);
    if (!error.empty())
        return false;
    files = own;
    return true;
}

// A steadied frame (a field of a clip of fields), and the height of its whole frame.
struct SbFrame {
    imaging::Result<QImage> image = imaging::Failure {"not steadied"};
    // A deep plate's frame at its depth, whole or as rows (then image is null).
    imaging::Frame deep;
    SbDeepRows deepRows;
    int iFrameHeight = 0;
};

SbFrame frmSbSteady(const SbJob& job)
{
    SbFrame made;
    imaging::Homography warp;
    made.image = resSbRender(job, warp, &made.iFrameHeight, &made.deep, &made.deepRows);
    return made;
}

// The files a job's frame is made from: its own, its neighbours within the search range
// when they fill its border, and the input clip's.
std::vector<QString> vecSbFilesRead(const SbJob& job)
{
    std::vector<QString> files;
    const auto add = [&](const CW_ClipInfo& clip, int fieldMode, long long position) {
        if (position >= 0)
            files.push_back(
                standin::qstrFrameFilePath(clip, standin::stctFramePlace(fieldMode, unsigned(position)).uiFrame));
    };
    add(job.stabilizeFiles, job.iStabilizeFieldMode, job.uiFrame);
    if (job.bAutoFill)
        for (int frame : job.vecTrackFrames)
            if (std::llabs((long long)frame - job.uiFrame) <= (long long)job.uiSearchRange
                && unsigned(frame) != job.uiFrame)
                add(job.stabilizeFiles, job.iStabilizeFieldMode, frame);
    if (job.bHasInput)
        add(job.inputFiles, job.iInputFieldMode, job.uiFrame);
    return files;
}

// The frames a run steadies next, made while this one is written.
standin::WorkAhead<SbFrame> g_sbAhead([](const SbFrame& made) {
    return (made.image ? std::size_t(made.image->sizeInBytes()) : 0) + made.deep.bytes() + made.deepRows.source.bytes();
});

// One stabilise step: the frame at the current one plus delta.
CW_BOOL bSbStep(CW_Instance project, const char* operation, int delta)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    record.strLastStabiliseMessage.clear();
    const long long target = (long long)record.uiCurrentFrame + delta;
    if (standin::bPlantedFault(operation, unsigned(std::max(0LL, target))))
        return false;
    if (target < 0) {
        vSbTell(record, "There is no frame before the first one to stabilise.");
        return false;
    }
    SbJob job;
    if (!bSbPrepare(record, unsigned(target), true, job))
        return false;
    CW_ClipInfo files;
    std::string error;
    if (!bSbOutputFiles(record, job.eOutput, files, error)) {
        vSbTell(record, error);
        return false;
    }
    record.vecStepLog.push_back({operation, unsigned(target)});
    // A run's next frames, those that can be steadied as the parameters stand, one for each
    // core (at most four): a deep frame's read (a 16-bit PNG's inflating, a film file's
    // decoding) is longer than the writing of the one before it, so one frame ahead leaves a
    // core idle. They are only made ahead, so their reasons for failing are not told.
    std::vector<SbJob> next;
    const std::string told = record.strLastStabiliseMessage;
    const int depth = delta != 0 ? std::clamp(imaging::iDefaultThreads(), 1, 4) : 0;
    for (int k = 1; k <= depth && target + k * delta >= 0; ++k) {
        SbJob ahead;
        if (!bSbPrepare(record, unsigned(target + k * delta), false, ahead))
            break;
        next.push_back(std::move(ahead));
    }
    record.strLastStabiliseMessage = told;
    // An output clip of fields keeps both fields of a frame in one file.
    const standin::FramePlace place
        = standin::stctFramePlace(record.mapClips.at(job.eOutput).iFieldMode, unsigned(target));
    const QString path = standin::qstrFrameFilePath(files, place.uiFrame);
    const long long shown = standin::llShownFrameNumber(record, place.uiFrame);

    // The pixels are worked on without the lock.
    lock.unlock();
    // The next frames are steadied while this one is taken and written: those not under way
    // start before the step waits for its own, and once more after it, since a run's first
    // step that goes on (its own frame made here) sizes the pieces only once that is made.
    const std::string own = std::to_string(job.uiDigest);
    const auto start = [&] {
        if (next.empty())
            return;
        std::vector<standin::WorkAhead<SbFrame>::Piece> pieces;
        for (const SbJob& ahead : next)
            pieces.push_back({std::to_string(ahead.uiDigest), vecSbFilesRead(ahead), [ahead] { return frmSbSteady(ahead); }});
        g_sbAhead.vStart(own, std::move(pieces));
    };
    start();
    std::optional<SbFrame> steadied = g_sbAhead.optTake(own);
    if (steadied)
        standin::vNoteRunFrameTakenAhead();
    else
        steadied.emplace(g_sbAhead.tMake([&job] { return frmSbSteady(job); }));
    start();
    imaging::Result<QImage> frame = std::move(steadied->image);
    const int frameHeight = steadied->iFrameHeight;
    bool written = false;
    std::string writeError;
    if (frame && steadied->deepRows.row) {
        const imaging::Frame& source = steadied->deepRows.source;
        imaging::FrameRows rows;
        rows.iWidth = source.width();
        rows.iHeight = source.height();
        rows.iChannels = source.channels();
        rows.depth = source.depth();
        rows.origin = source.origin();
        rows.row = [&row = steadied->deepRows.row](int y, float* scratch) -> const float* {
            row(y, scratch);
            return scratch;
        };
        written = standin::bWriteFrameFile(path, place.uiFrame, shown, rows, writeError);
        standin::vForgetDecodedFrame(path);
    } else if (frame && !steadied->deep.empty()) {
        written = standin::bWriteFrameFile(path, place.uiFrame, shown, steadied->deep, writeError);
        standin::vForgetDecodedFrame(path);
    } else if (frame) {
        if (place.iFirstRow >= 0)
            frame = imgSbWoven(path, *frame, place.iFirstRow, frameHeight);
        // Whole or not at all: the viewer may be reading the file meanwhile.
        written = standin::bWriteFrameFile(path, place.uiFrame, shown, *frame, writeError);
        standin::vForgetDecodedFrame(path);
    }
    lock.relock();
    if (!registry.bIsLive(project))
        return false;
    if (!frame) {
        vSbTell(record, frame.error());
        return false;
    }
    if (!written) {
        vSbTell(record, writeError);
        return false;
    }
    // A frame on disk is no change of the project: the file lists the clip, not its frames.
    return true;
}

} // namespace

// ---- Parameters.

CW_StabilizeParameterSet* pGetStabilizeParameters(CW_Instance project, int layer)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (!registry.bIsLive(project))
        return nullptr;
    standin::LayerRecord* record = standin::pFindLayer(*project, layer);
    if (!record)
        return nullptr;
    CW_StabilizeParameterSet* set = pSbParameters(*record);
    // A set made on first use joins the curve editor's tree.
    standin::vSyncCurveSets(*project);
    return set;
}

template <>
CW_StabilizeParameterSet* pGetLayerParameterSet<CW_StabilizeParameterSet>(CW_Instance project, int layer)
{
    return pGetStabilizeParameters(project, layer);
}

// ---- Runs and preview.

CW_BOOL bStabilizeSelectionCurrentFrame(CW_Instance project)
{
    return bSbStep(project, "bStabilizeSelectionCurrentFrame", 0);
}

CW_BOOL bStabilizeSelectionNextFrame(CW_Instance project)
{
    return bSbStep(project, "bStabilizeSelectionNextFrame", 1);
}

CW_BOOL bStabilizeSelectionPreviousFrame(CW_Instance project)
{
    return bSbStep(project, "bStabilizeSelectionPreviousFrame", -1);
}

CW_CLIP_ID eGetStabilizeOutputClipID(CW_Instance project)
{
    return standin::withProject(project, "eGetStabilizeOutputClipID", [](CW_ProjectRecord& r) -> CW_CLIP_ID {
        standin::LayerRecord* layer = standin::pCurrentLayer(r);
        return layer ? pSbParameters(*layer)->pOutputClip->valueAt(float(r.uiCurrentFrame)) : 0u;
    });
}

CW_BOOL bRenderStabilisedOverlayImage(CW_Instance project, std::string& errorText)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, "bRenderStabilisedOverlayImage");
    record.strLastStabiliseMessage.clear();
    const auto fault = record.viewer.mapDrawFaults.find("bRenderStabilisedOverlayImage");
    if (fault != record.viewer.mapDrawFaults.end()) {
        errorText = fault->second;
        return false;
    }
    SbJob job;
    if (!bSbPrepare(record, record.uiCurrentFrame, false, job)) {
        errorText = record.strLastStabiliseMessage;
        return false;
    }
    if (!record.pStabiliseCache)
        record.pStabiliseCache = std::make_shared<standin::StabiliseCache>();
    std::shared_ptr<standin::StabiliseCache> cache = record.pStabiliseCache;
    lock.unlock();

    QImage image;
    std::array<double, 9> warp {};
    {
        QMutexLocker cached(&cache->mutex);
        if (cache->uiKey != job.uiDigest || cache->image.isNull()) {
            imaging::Homography used;
            imaging::Result<QImage> frame = resSbRender(job, used);
            if (!frame) {
                errorText = frame.error();
                return false;
            }
            cache->uiKey = job.uiDigest;
            cache->image = *frame;
            cache->warp = used.values();
        }
        image = cache->image;
        warp = cache->warp;
    }
    if (!standin::bDrawImageOverView(project, image, "bRenderStabilisedOverlayImage", errorText))
        return false;
    lock.relock();
    if (registry.bIsLive(project))
        record.mapOverlayFrameWarps[job.iLayer] = warp;
    return true;
}

// ---- Frames and clips the pages ask about.

CW_CLIP_ID eGetTimelineClipID(CW_Instance project, CW_CLIP_ID clip)
{
    return eGetBaseClipID(project, clip);
}

// ---- The managers that announce the current layer and clear the preview's warps.

TOLV_ToolManager* TOLV_ProjectManager::pGetToolManager() const
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    return registry.bIsLive(m_pProject) ? m_pProject->pToolManager.get() : nullptr;
}

std::vector<int> TOLV_SelectionManager::getSelectionList() const
{
    return pglGetLayerIDList(m_pProject);
}

void TOLV_RenderingContext::clearOverlayFrameWarp(int selection)
{
    auto& registry = standin::ProjectRegistry::instance();
    QMutexLocker lock(&registry.mutex());
    if (registry.bIsLive(m_pProject))
        m_pProject->mapOverlayFrameWarps.erase(selection);
}

// ---- Test controls.

namespace standin::testing {

std::string strGetLastStabiliseMessage(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return ProjectRegistry::instance().bIsLive(project) ? project->strLastStabiliseMessage : std::string();
}

bool bStabiliseAheadIdle()
{
    return g_sbAhead.bIdle();
}

std::map<int, std::array<double, 9>> mapGetOverlayFrameWarps(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return ProjectRegistry::instance().bIsLive(project) ? project->mapOverlayFrameWarps
                                                        : std::map<int, std::array<double, 9>>();
}

} // namespace standin::testing
