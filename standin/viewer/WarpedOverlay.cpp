// The frames the tracking pages lay over the view to check a track: another frame of the
// current layer's input clip carried by the layer's track onto the current frame, at half
// strength inside the layer's shape. Where the track holds, the two agree and the shape
// shows one steady image; where it slips, the picture doubles.
#include "files/ClipFrames.h"
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "model/ProjectModel.h"
#include "viewer/ViewerAdjust.h"
#include "files/ViewerFrames.h"
#include "viewer/ViewerOverlay.h"
#include "imaging/Geometry.h"
#include "imaging/Parallel.h"
#include "imaging/Warp.h"
#include "velmor.h"

#include <QMutex>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace imaging = standin::imaging;

namespace standin {

// The last overlay made, kept while nothing it was made from changes (a mouse move redraws
// the view, and the warp of a large frame is not free).
struct WarpedOverlayCache {
    QMutex mutex;
    std::vector<double> vecKey;
    QString qstrPath;
    qint64 iImageKey = 0;
    QImage image;
};

} // namespace standin

namespace {

// What an overlay is made from, copied under the registry lock.
struct WoJob {
    CW_ClipInfo files;
    unsigned int uiFrom = 0;
    unsigned int uiTo = 0;
    // Where frame `from` lies in the clip's files: a clip of fields carries the field's rows.
    standin::FramePlace fromPlace;
    // The displayed clip's size: the image is laid over it.
    double dViewWidth = 0.0;
    double dViewHeight = 0.0;
    double dSourceWidth = 0.0;
    double dSourceHeight = 0.0;
    imaging::Homography motion;
    standin::LayerMatteShape shape;
    bool bShowRGB = true;
    double dOpacity = 0.5;
};

std::vector<imaging::Point2> vecWoCorners(const standin::SurfaceCorners& corners)
{
    std::vector<imaging::Point2> points;
    for (const QPointF& c : corners)
        points.push_back({c.x(), c.y()});
    return points;
}

// A clip's pixel centres (p) in image pixels of a frame size width (s p + (s - 1) / 2 on each
// axis): a proxy's pixel covers s of the frame's.
imaging::Homography homWoPixelsToImage(double imageWidth, double imageHeight, int width, int height)
{
    const double sx = imageWidth > 0.0 ? imageWidth / width : 1.0;
    const double sy = imageHeight > 0.0 ? imageHeight / height : 1.0;
    return imaging::Homography({sx, 0.0, (sx - 1.0) / 2.0, 0.0, sy, (sy - 1.0) / 2.0, 0.0, 0.0, 1.0});
}

// The shape in the pixels of an image whose pixel centres lie at toImage(p).
standin::LayerMatteShape shpWoInPixels(standin::LayerMatteShape shape, const imaging::Homography& toImage)
{
    const double sx = toImage(0, 0);
    const double sy = toImage(1, 1);
    for (standin::ShapePoint& p : shape.vecShape) {
        p.dX = (p.dX - toImage(0, 2)) / sx;
        p.dY = (p.dY - toImage(1, 2)) / sy;
        p.dInX /= sx;
        p.dOutX /= sx;
        p.dInY /= sy;
        p.dOutY /= sy;
    }
    for (double& w : shape.vecEdgeWidths)
        w /= (sx + sy) / 2.0;
    return shape;
}

std::vector<double> vecWoKey(const WoJob& job, int width, int height)
{
    std::vector<double> key {double(job.uiFrom), double(job.uiTo), job.dViewWidth, job.dViewHeight, job.dSourceWidth,
        job.dSourceHeight, double(width), double(height), double(job.shape.iShapeKind), job.dOpacity};
    key.insert(key.end(), job.motion.values().begin(), job.motion.values().end());
    for (const standin::ShapePoint& p : job.shape.vecShape)
        key.insert(key.end(), {p.dX, p.dY, p.dInX, p.dInY, p.dOutX, p.dOutY, p.dWeight});
    key.insert(key.end(), job.shape.vecEdgeWidths.begin(), job.shape.vecEdgeWidths.end());
    return key;
}

// The pixels the shape's matte can reach, edges included, within a width x height image.
imaging::Rect rectWoShapeBox(const standin::LayerMatteShape& shape, int width, int height)
{
    const std::vector<QPointF> outline = standin::vecShapeOutline(shape.iShapeKind, shape.vecShape);
    if (outline.empty())
        return {};
    double margin = 2.0;
    for (double w : shape.vecEdgeWidths)
        margin = std::max(margin, w + 2.0);
    double left = outline.front().x();
    double right = left;
    double top = outline.front().y();
    double bottom = top;
    for (const QPointF& p : outline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return {};
    const double x0 = std::clamp(std::floor(left - margin), 0.0, double(width));
    const double y0 = std::clamp(std::floor(top - margin), 0.0, double(height));
    const double x1 = std::clamp(std::ceil(right + margin) + 1.0, 0.0, double(width));
    const double y1 = std::clamp(std::ceil(bottom + margin) + 1.0, 0.0, double(height));
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

// The overlay as 32-bit rows (blue, green, red, alpha) the size of the source frame: the
// source carried by the motion, its alpha the opacity inside the shape and none outside
// the shape or the source. Only the shape's box is warped; the rest stays clear.
imaging::Result<QImage> resWoMake(const WoJob& job, const imaging::Image8& source)
{
    const int width = source.width();
    const int height = source.height();
    const imaging::Homography sourceToImage
        = homWoPixelsToImage(job.dSourceWidth, job.dSourceHeight, source.width(), source.height());
    const imaging::Homography outputToImage = homWoPixelsToImage(job.dViewWidth, job.dViewHeight, width, height);
    const imaging::Result<imaging::Homography> imageToOutput = imaging::homInverse(outputToImage);
    if (!imageToOutput)
        return imaging::Failure {"The view's size cannot hold the frame."};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return imaging::Failure {"There is no memory for the overlay."};
    image.fill(Qt::transparent);
    const imaging::Rect box = rectWoShapeBox(shpWoInPixels(job.shape, outputToImage), width, height);
    if (box.empty())
        return image;
    const imaging::Homography warp
        = imaging::Homography::translation(-box.x, -box.y) * *imageToOutput * job.motion * sourceToImage;
    const int threads
        = std::clamp(int(std::size_t(box.width) * std::size_t(box.height) / 262144) + 1, 1, imaging::iDefaultThreads());
    imaging::ImageF coverage;
    const imaging::Result<imaging::Image8> warped
        = imaging::imgWarpHomography(source, warp, box.width, box.height, imaging::Border::Zero, &coverage, threads);
    if (!warped)
        return imaging::Failure {"The frame cannot be carried by the track: " + warped.error() + "."};
    const imaging::ImageF matte = standin::imgLayerMattes(
        {shpWoInPixels(job.shape, outputToImage * imaging::Homography::translation(box.x, box.y))}, box.width,
        box.height);
    if (matte.empty())
        return imaging::Failure {"There is no memory for the overlay."};
    for (int y = 0; y < box.height; ++y) {
        auto* out = image.scanLine(box.y + y) + 4 * box.x;
        const std::uint8_t* in = warped->row(y);
        for (int x = 0; x < box.width; ++x) {
            std::copy(in + 4 * x, in + 4 * x + 3, out + 4 * x);
            const double alpha = job.dOpacity * matte.at(x, y) * std::clamp(double(coverage.at(x, y)), 0.0, 1.0);
            out[4 * x + 3] = std::uint8_t(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0));
        }
    }
    return image;
}

// Lays frame `from` of the current layer's input clip, carried onto the current frame, over
// the view. Nothing is drawn, and that is no failure, when there is no layer to carry it or
// its shape is not at the current frame.
bool bWoDraw(CW_Instance project, std::optional<unsigned int> from, double opacity, const char* operation,
    std::string& errorText)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    CW_ProjectRecord& record = standin::stctOpenProject(project, operation);
    const auto fault = record.viewer.mapDrawFaults.find(operation);
    if (fault != record.viewer.mapDrawFaults.end()) {
        errorText = fault->second;
        return false;
    }
    const standin::LayerRecord* layer = standin::pCurrentLayer(record);
    if (!layer)
        return true;
    if (!from) {
        // Before the layer's first track there is no reference to carry.
        if (layer->uiReferenceFrame == 0xffffffffu)
            return true;
        from = layer->uiReferenceFrame;
    }
    WoJob job;
    job.uiFrom = *from;
    job.uiTo = record.uiCurrentFrame;
    job.dOpacity = opacity;
    job.bShowRGB = record.viewer.bShowRGB;
    // The overlay shows the frame within the layer's own shape, however the layer combines.
    auto shape = standin::optLayerMatteShape(record, *layer, job.uiTo, standin::MatteBlur::None);
    if (!shape || !job.bShowRGB)
        return true;
    shape->bInvert = false;
    shape->bSubtract = false;
    job.shape = std::move(*shape);
    const auto a = standin::optSurfaceAt(layer->geometry, job.uiFrom);
    const auto b = standin::optSurfaceAt(layer->geometry, job.uiTo);
    if (!a || !b) {
        errorText = "The layer has no surface to carry frame " + std::to_string(job.uiFrom) + " by.";
        return false;
    }
    const imaging::Result<imaging::Homography> motion = imaging::homFitDlt(vecWoCorners(*a), vecWoCorners(*b));
    if (!motion) {
        errorText
            = "The layer's surface cannot carry frame " + std::to_string(job.uiFrom) + ": " + motion.error() + ".";
        return false;
    }
    job.motion = *motion;
    CW_CLIP_ID clip = record.viewer.eDisplayedClip;
    if (layer->pTracking)
        clip = layer->pTracking->pInputClip->valueAt(float(job.uiTo));
    const auto files = record.mapClipFiles.find(clip);
    const auto source = record.mapClips.find(clip);
    const auto shown = record.mapClips.find(record.viewer.eDisplayedClip);
    if (files == record.mapClipFiles.end() || source == record.mapClips.end() || shown == record.mapClips.end()) {
        errorText = "Clip " + std::to_string(clip) + " has no images to show.";
        return false;
    }
    job.files = standin::stctDrawnClipFiles(record, clip, files->second);
    job.fromPlace = standin::stctFramePlace(source->second.iFieldMode, job.uiFrom);
    job.dSourceWidth = source->second.uiWidth;
    job.dSourceHeight = source->second.uiHeight;
    job.dViewWidth = shown->second.uiWidth;
    job.dViewHeight = shown->second.uiHeight;
    if (!record.pWarpedOverlayCache)
        record.pWarpedOverlayCache = std::make_shared<standin::WarpedOverlayCache>();
    std::shared_ptr<standin::WarpedOverlayCache> cache = record.pWarpedOverlayCache;
    lock.unlock();

    QImage decoded;
    imaging::Image8 pixels;
    if (!standin::bFramePixels(job.files, job.fromPlace.uiFrame, decoded, pixels, errorText))
        return false;
    const int firstRow = job.fromPlace.iFirstRow;
    QImage overlay;
    {
        QMutexLocker cached(&cache->mutex);
        const QString path = standin::qstrFrameFilePath(job.files, job.fromPlace.uiFrame);
        std::vector<double> key
            = vecWoKey(job, pixels.width(), firstRow < 0 ? pixels.height() : (pixels.height() - firstRow + 1) / 2);
        if (cache->image.isNull() || cache->vecKey != key || cache->qstrPath != path
            || cache->iImageKey != decoded.cacheKey()) {
            // A matte clip shows as grey; the conversion keeps the frame's 32-bit layout.
            QImage grey = standin::imgGreyAsDescribed(job.files, decoded);
            if (firstRow >= 0)
                grey = standin::imgFieldRows(grey, firstRow);
            pixels = imaging::Image8::wrap(
                const_cast<std::uint8_t*>(grey.constBits()), grey.width(), grey.height(), 4, grey.bytesPerLine());
            imaging::Result<QImage> made = resWoMake(job, pixels);
            if (!made) {
                errorText = made.error();
                return false;
            }
            cache->image = *made;
            cache->vecKey = std::move(key);
            cache->qstrPath = path;
            cache->iImageKey = decoded.cacheKey();
        }
        overlay = cache->image;
    }
    return standin::bDrawImageOverView(project, overlay, operation, errorText, true);
}

} // namespace

CW_BOOL bRenderWarpedOverlayImage(
    CW_Instance project, CW_BOOL matteOnly, CW_BOOL outline, CW_BOOL blend, std::string& errorText)
{
    if (matteOnly || outline) {
        errorText = "Only the warped frame itself can be drawn.";
        return false;
    }
    return bWoDraw(project, std::nullopt, blend ? 0.5 : 1.0, "bRenderWarpedOverlayImage", errorText);
}

CW_BOOL bRenderOverlayFrame(CW_Instance project, int mode, unsigned int frame, const Tam_Camera* camera,
    const Tam_Matrix33* matrix, std::string& errorText)
{
    if (mode != 1 || camera || matrix) {
        errorText = "Only the frame carried by the layer's track can be drawn.";
        return false;
    }
    return bWoDraw(project, frame, 0.5, "bRenderOverlayFrame", errorText);
}
