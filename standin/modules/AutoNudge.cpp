// Auto-nudge: a reference point found again at a frame by matching the image patch around it
// at its master frame. The patch (the search region's half sizes either side of the point)
// is cut down to the layer's surface at the master frame when enough of it lies there, so
// that the background moving otherwise does not pull the match. The imaging core's aligner
// carries the patch onto the frame, starting from the plane's motion as the track has it;
// the point is where the found motion takes it.
#include "model/ReferencePoints.h"
#include "files/ViewerFrames.h"
#include "imaging/Align.h"
#include "imaging/Filters.h"

#include <cmath>

namespace standin {

namespace {

using imaging::Point2;

// Pixels of the patch that must lie on the surface before the match keeps to it.
constexpr double kdAnMinimumSurfacePatch = 64.0;

// The frame as one grey channel of luminance.
bool bAnLoad(const NudgeJob& job, unsigned int frame, imaging::ImageF& grey, std::string& reason)
{
    QImage image;
    imaging::Image8 pixels;
    if (!bPositionPixels(job.iFieldMode, job.files, frame, image, pixels, reason))
        return false;
    // Channels in memory order: blue, green, red.
    imaging::GreyWeights weights;
    weights.fRed = 0.0722f;
    weights.fBlue = 0.2126f;
    grey = imaging::imgToGrey(pixels, weights, 1);
    return !grey.empty();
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
    if (!bAnLoad(job, job.uiMaster, master, reason) || !bAnLoad(job, job.uiFrame, frame, reason))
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
        const std::vector<Point2> onSurface = imaging::vecClipToRectangle(surface, left, top, right, bottom);
        if (onSurface.size() >= 3 && std::fabs(imaging::dSignedArea(onSurface)) >= kdAnMinimumSurfacePatch)
            region = onSurface;
    }

    // Two passes: the plane's turn and scale only, where the patch's few pixels cannot be bent
    // to fit a wrong place; then the full perspective of the plane from there, which puts the
    // point (at the patch's edge when it is a corner) within a small fraction of a pixel. The
    // first pass starts from where the track says the point is, and again from the best
    // whole-pixel shift within the maximum motion; the better match after refining wins, as
    // the best shift of the unrefined patch may be a look-alike farther off.
    const auto restricted = imaging::homRestrictToModel(imaging::MotionModel::Similarity, job.homMotion, region);
    const imaging::Homography seed = restricted ? *restricted
                                                : imaging::Homography::translation(job.ptPredicted.x() - job.ptMaster.x(),
                                                    job.ptPredicted.y() - job.ptMaster.y());
    imaging::AlignResult found1;
    for (const double radius : {0.0, double(std::max(job.uiMaxMotionX, job.uiMaxMotionY))}) {
        imaging::AlignParameters coarse;
        coarse.eModel = imaging::MotionModel::Similarity;
        coarse.dSearchRadius = radius;
        imaging::PlanarAligner aligner(1);
        if (const imaging::Status made = aligner.stSetReference(master, region, coarse); !made) {
            reason = "The image around the reference point cannot be matched: " + made.error() + ".";
            return false;
        }
        const imaging::AlignResult result = aligner.align(frame, seed);
        if (!found1.bOk || (result.bOk && result.dCorrelation > found1.dCorrelation))
            found1 = result;
    }
    if (!found1.bOk) {
        reason = "The reference point could not be found at this frame: " + found1.strReason + ".";
        return false;
    }
    imaging::Homography motion = found1.hom;
    imaging::AlignParameters fine;
    fine.eModel = imaging::MotionModel::Perspective;
    imaging::PlanarAligner refiner(1);
    if (refiner.stSetReference(master, region, fine)) {
        const imaging::AlignResult found2 = refiner.align(frame, found1.hom);
        // A patch with too little detail for the full motion keeps the first answer.
        if (found2.bOk)
            motion = found2.hom;
    }
    const Point2 at = motion.apply({job.ptMaster.x(), job.ptMaster.y()});
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
        reason = "The reference point could not be found at this frame: the match carried it out of the image.";
        return false;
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

} // namespace standin
