// Auto-nudge: a reference point found again at a frame by matching the image patch around it
// at its master frame. The patch (the search region's half sizes either side of the point)
// is cut down to the layer's surface at the master frame when enough of it lies there, so
// that the background moving otherwise does not pull the match. The imaging core's aligner
// carries the patch onto the frame, starting from the plane's motion as the track has it
// and trying every whole-pixel shift within the maximum motion first, then refining to a
// fraction of a pixel; the point is where the found motion takes it.
#include "ReferencePoints.h"
#include "ViewerFrames.h"
#include "imaging/Align.h"
#include "imaging/Filters.h"

#include <cmath>

namespace standin {

namespace {

using imaging::Point2;

// Pixels of the patch that must lie on the surface before the match keeps to it.
constexpr double kdAnMinimumSurfacePatch = 64.0;

bool bAnLoad(const CW_ClipInfo& files, unsigned int frame, imaging::ImageF& grey, std::string& reason)
{
    const QString path = qstrViewerFramePath(files, frame);
    QImage image = path.isEmpty() ? QImage() : imgGetDecodedFrame(path);
    if (image.isNull()) {
        reason = "Frame " + std::to_string(frame) + " of the layer's input clip cannot be read.";
        return false;
    }
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    const auto bytes = imaging::Image8::wrap(
        const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4, image.bytesPerLine());
    // Channels in memory order: blue, green, red.
    imaging::GreyWeights weights;
    weights.fRed = 0.0722f;
    weights.fBlue = 0.2126f;
    grey = imaging::imgToGrey(bytes, weights, 1);
    return !grey.empty();
}

double dAnArea(const std::vector<Point2>& polygon)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) / 2.0;
}

// The polygon clipped to the rectangle (Sutherland-Hodgman, one edge of the box at a time).
std::vector<Point2> vecAnClip(std::vector<Point2> polygon, double left, double top, double right, double bottom)
{
    auto clip = [&polygon](auto inside, auto cross) {
        std::vector<Point2> out;
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const Point2& a = polygon[i];
            const Point2& b = polygon[(i + 1) % polygon.size()];
            if (inside(b)) {
                if (!inside(a))
                    out.push_back(cross(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cross(a, b));
            }
        }
        polygon = std::move(out);
    };
    auto atX = [](double x) {
        return [x](const Point2& a, const Point2& b) { return Point2 {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto atY = [](double y) {
        return [y](const Point2& a, const Point2& b) { return Point2 {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    clip([left](const Point2& p) { return p.x >= left; }, atX(left));
    clip([right](const Point2& p) { return p.x <= right; }, atX(right));
    clip([top](const Point2& p) { return p.y >= top; }, atY(top));
    clip([bottom](const Point2& p) { return p.y <= bottom; }, atY(bottom));
    return polygon;
}

} // namespace

bool bFindNudgedPoint(const NudgeJob& job, QPointF& found, std::string& reason)
{
    if (job.uiSearchX < 2 || job.uiSearchY < 2) {
        reason = "The search region is too small to match: it needs at least 2 pixels either side of the point.";
        return false;
    }
    imaging::ImageF master;
    imaging::ImageF frame;
    if (!bAnLoad(job.files, job.uiMaster, master, reason) || !bAnLoad(job.files, job.uiFrame, frame, reason))
        return false;

    const double left = job.ptMaster.x() - job.uiSearchX;
    const double right = job.ptMaster.x() + job.uiSearchX;
    const double top = job.ptMaster.y() - job.uiSearchY;
    const double bottom = job.ptMaster.y() + job.uiSearchY;
    std::vector<Point2> region {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (job.optMasterSurface) {
        std::vector<Point2> surface;
        for (const QPointF& c : *job.optMasterSurface)
            surface.push_back({c.x(), c.y()});
        const std::vector<Point2> onSurface = vecAnClip(surface, left, top, right, bottom);
        if (onSurface.size() >= 3 && dAnArea(onSurface) >= kdAnMinimumSurfacePatch)
            region = onSurface;
    }

    // The fullest motion the patch holds first; a patch with too little detail for it is
    // matched with fewer degrees of freedom.
    std::string why;
    for (const imaging::MotionModel model :
        {imaging::MotionModel::Affine, imaging::MotionModel::Similarity, imaging::MotionModel::Translation}) {
        imaging::AlignParameters parameters;
        parameters.eModel = model;
        parameters.dSearchRadius = double(std::max(job.uiMaxMotionX, job.uiMaxMotionY));
        imaging::PlanarAligner aligner(1);
        const imaging::Status reference = aligner.stSetReference(master, region, parameters);
        if (!reference) {
            why = reference.error();
            continue;
        }
        imaging::Homography seed = job.homMotion;
        if (!imaging::bIsInModel(model, seed, 1e-6)) {
            const auto restricted = imaging::homRestrictToModel(model, seed, region);
            seed = restricted ? *restricted : imaging::Homography::translation(
                                                  job.ptPredicted.x() - job.ptMaster.x(), job.ptPredicted.y() - job.ptMaster.y());
        }
        const imaging::AlignResult result = aligner.align(frame, seed);
        if (!result.bOk) {
            why = result.strReason;
            continue;
        }
        const Point2 at = result.hom.apply({job.ptMaster.x(), job.ptMaster.y()});
        if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
            why = "the match carried the point out of the image";
            continue;
        }
        // A whole pixel of slack: the search tries whole shifts, the refinement may go on.
        if (std::fabs(at.x - job.ptPredicted.x()) > job.uiMaxMotionX + 1.0
            || std::fabs(at.y - job.ptPredicted.y()) > job.uiMaxMotionY + 1.0) {
            reason = "The reference point was not found within its maximum motion.";
            return false;
        }
        found = QPointF(at.x, at.y);
        return true;
    }
    reason = "The reference point could not be found at this frame: " + why + ".";
    return false;
}

} // namespace standin
