// Auto-nudge: a reference point found again at a frame by matching the image patch around it
// at its master frame. The patch (the search region's half sizes either side of the point)
// is cut down to the layer's surface at the master frame when enough of it lies there, so
// that the background moving otherwise does not pull the match. The imaging core's aligner
// carries the patch onto the frame, starting from the plane's motion as the track has it;
// the point is where the found motion takes it, kept only when the match fixes it within a
// pixel.
#include "model/ReferencePoints.h"
#include "files/ViewerFrames.h"
#include "imaging/Align.h"
#include "imaging/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace standin {

namespace {

using imaging::Point2;

// Pixels of the patch that must lie on the surface before the match keeps to it.
constexpr double kdAnMinimumSurfacePatch = 64.0;
// A match fits nearly as well as the best when what it leaves unexplained (one minus its
// correlation) is at most this many times the best's, plus the slack; two matches agree when
// they put the point within this many pixels of each other.
constexpr double kdAnRivalRatio = 5.0;
constexpr double kdAnRivalSlack = 0.001;
constexpr double kdAnAgreement = 0.5;
// Matches that must put the point where the best does, the best among them.
constexpr long kiAnConfirmations = 2;
// A point is kept when this many times the standard deviation its match leaves on it is
// within a pixel: on grainy cards the residuals' estimate runs low, and points were found up
// to seven times it from the truth.
constexpr double kdAnSpreadMargin = 7.0;

// The frame as one grey channel of luminance.
bool bAnLoad(const NudgeJob& job, unsigned int frame, imaging::ImageF& grey, std::string& reason)
{
    QImage image;
    imaging::Image8 pixels;
    if (!bPositionPixels(job.iFieldMode, job.files, frame, image, pixels, reason, nullptr, &job.picture))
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
        reason = "the search region is too small to match: it needs at least 2 pixels either side of the point.";
        return false;
    }
    imaging::ImageF master;
    imaging::ImageF frame;
    if (!bAnLoad(job, job.uiMaster, master, reason) || !bAnLoad(job, job.uiFrame, frame, reason))
        return false;

    // What the clip's mask leaves of the master frame and of the frame (a field's own rows).
    const QRect masterPicture = rectPictureWindow(job.picture, stctFramePlace(job.iFieldMode, job.uiMaster).iFirstRow);
    const QRect framePicture = rectPictureWindow(job.picture, stctFramePlace(job.iFieldMode, job.uiFrame).iFirstRow);
    const auto inPicture = [](const QRect& picture, double x, double y) {
        return picture.isNull()
            || (x >= picture.left() - 0.5 && x <= picture.right() + 0.5 && y >= picture.top() - 0.5
                && y <= picture.bottom() + 0.5);
    };
    if (!inPicture(masterPicture, job.ptMaster.x(), job.ptMaster.y())) {
        reason = "at its master frame it lies outside the clip's mask, where the picture is not used.";
        return false;
    }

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
    if (!masterPicture.isNull()) {
        region = imaging::vecClipToRectangle(std::move(region), masterPicture.left() - 0.5, masterPicture.top() - 0.5,
            masterPicture.right() + 0.5, masterPicture.bottom() + 0.5);
        if (region.size() < 3 || std::fabs(imaging::dSignedArea(region)) < kdAnMinimumSurfacePatch) {
            reason = "too little of the image around it lies inside the clip's mask to match.";
            return false;
        }
    }

    // Two passes: the plane's turn and scale only, where the patch's few pixels cannot be bent
    // to fit a wrong place; then the full perspective of the plane from there, which puts the
    // point (at the patch's edge when it is a corner) within a small fraction of a pixel. The
    // first pass starts from where the track says the point is, from the best whole-pixel
    // shift within the maximum motion, and from four starts a quarter of the search region
    // away either side; the best correlated match after refining wins. A patch with too little
    // detail (a plain card's smooth shading) fits about as well in several places, so the
    // starts end in different ones: such a point is refused rather than put wherever one of
    // them ended.
    const auto restricted = imaging::homRestrictToModel(imaging::MotionModel::Similarity, job.homMotion, region);
    const imaging::Homography seed = restricted ? *restricted
                                                : imaging::Homography::translation(job.ptPredicted.x() - job.ptMaster.x(),
                                                    job.ptPredicted.y() - job.ptMaster.y());
    const double apartX = std::max(2.0, std::round(job.uiSearchX / 4.0));
    const double apartY = std::max(2.0, std::round(job.uiSearchY / 4.0));
    struct Start {
        imaging::Homography hom;
        double dRadius;
    };
    const std::vector<Start> starts {{seed, 0.0}, {seed, double(std::max(job.uiMaxMotionX, job.uiMaxMotionY))},
        {imaging::Homography::translation(-apartX, -apartY) * seed, 0.0},
        {imaging::Homography::translation(apartX, -apartY) * seed, 0.0},
        {imaging::Homography::translation(apartX, apartY) * seed, 0.0},
        {imaging::Homography::translation(-apartX, apartY) * seed, 0.0}};
    const Point2 from {job.ptMaster.x(), job.ptMaster.y()};
    // Each start's match, refined to the plane's full perspective where the patch allows.
    struct Match {
        imaging::Homography hom;
        imaging::Homography homSimilar;
        double dCorrelation = 0.0;
        Point2 pt;
        // The standard deviation the residuals leave on the point; infinite when the plane's
        // perspective could not be fitted, as a turn and scale alone can put a corner pixels off.
        double dSpread = 0.0;
    };
    std::vector<Match> matches;
    imaging::AlignResult failed;
    imaging::AlignParameters fine;
    fine.eModel = imaging::MotionModel::Perspective;
    // The inverse compositional steps: on a grainy patch, the mean of the two frames' gradients
    // settles a corner up to two pixels from where the patch fits best.
    fine.eSolver = imaging::AlignSolver::InverseCompositional;
    imaging::PlanarAligner refiner(1);
    const bool refines = bool(refiner.stSetReference(master, region, fine));
    refiner.setCheckPoints({{job.ptMaster.x(), job.ptMaster.y()}});
    bool unusable = false;
    const auto match = [&](const Start& start) -> std::optional<Match> {
        imaging::AlignParameters coarse;
        coarse.eModel = imaging::MotionModel::Similarity;
        coarse.dSearchRadius = start.dRadius;
        imaging::PlanarAligner aligner(1);
        if (const imaging::Status made = aligner.stSetReference(master, region, coarse); !made) {
            reason = "the image around it cannot be matched: " + made.error() + ".";
            unusable = true;
            return std::nullopt;
        }
        const imaging::AlignResult result = aligner.align(frame, start.hom);
        if (!result.bOk) {
            failed = result;
            return std::nullopt;
        }
        Match found {result.hom, result.hom, result.dCorrelation, result.hom.apply(from),
            std::numeric_limits<double>::infinity()};
        if (refines) {
            // A patch with too little detail for the full motion keeps the first answer, which
            // can be a rival but is never kept.
            const imaging::AlignResult refined = refiner.align(frame, result.hom);
            if (refined.bOk)
                found = Match {refined.hom, result.hom, refined.dCorrelation, refined.hom.apply(from),
                    refined.dCheckUncertainty};
        }
        return found;
    };
    for (const Start& start : starts) {
        const std::optional<Match> found = match(start);
        if (unusable)
            return false;
        if (found)
            matches.push_back(*found);
    }
    if (matches.empty()) {
        reason = "it could not be found: " + failed.strReason + ".";
        return false;
    }
    const Match best = *std::max_element(matches.begin(), matches.end(),
        [](const Match& a, const Match& b) { return a.dCorrelation < b.dCorrelation; });
    const Point2 at = best.pt;
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) {
        reason = "the match carried it out of the image.";
        return false;
    }
    if (!inPicture(framePicture, at.x, at.y)) {
        reason = "it was found outside the clip's mask, where the picture is not used.";
        return false;
    }
    // A whole pixel of slack: the search tries whole shifts, the refinement may go on.
    if (std::fabs(at.x - job.ptPredicted.x()) > job.uiMaxMotionX + 1.0
        || std::fabs(at.y - job.ptPredicted.y()) > job.uiMaxMotionY + 1.0) {
        reason = "it was not found within its maximum motion.";
        return false;
    }
    // Starts about the best place, a few pixels off: a distinct patch draws them back to it,
    // while on smooth shading they stop wherever the fit flattens out.
    const double nearX = std::min(apartX, 4.0);
    const double nearY = std::min(apartY, 4.0);
    for (const double sx : {-nearX, nearX})
        for (const double sy : {-nearY, nearY}) {
            const std::optional<Match> found
                = match(Start {imaging::Homography::translation(sx, sy) * best.homSimilar, 0.0});
            if (unusable)
                return false;
            if (found)
                matches.push_back(*found);
        }
    // A rival: a match nearly as good as the best that puts the point elsewhere.
    for (const Match& other : matches) {
        const double apart = std::hypot(other.pt.x - best.pt.x, other.pt.y - best.pt.y);
        const bool nearlyAsGood
            = 1.0 - other.dCorrelation <= kdAnRivalRatio * (1.0 - best.dCorrelation) + kdAnRivalSlack;
        if (nearlyAsGood && apart > kdAnAgreement) {
            reason = "the image around it has too little detail to place it within a pixel: it matches "
                     "nearly as well "
                + std::to_string(std::max(1L, std::lround(apart))) + " pixels away. The point was not moved.";
            return false;
        }
    }
    // A place only one start reaches may be where that start happened to stop: others must
    // confirm it.
    const auto agreeing = std::count_if(matches.begin(), matches.end(), [&best](const Match& m) {
        return std::hypot(m.pt.x - best.pt.x, m.pt.y - best.pt.y) <= kdAnAgreement;
    });
    if (agreeing < kiAnConfirmations) {
        reason = "the image around it has too little detail to place it within a pixel: of "
            + std::to_string(starts.size() + 4) + " starting places, too few lead to where it matches best. The "
            "point was not moved.";
        return false;
    }
    // Its own accuracy: grain leaves the place of a corner uncertain (more so at the edge of
    // its patch, where the plane's perspective is extrapolated), and a place not fixed within
    // a pixel is not kept.
    if (!(best.dSpread * kdAnSpreadMargin <= 1.0)) {
        if (!std::isfinite(best.dSpread)) {
            reason = "the image around it does not fix the plane's perspective, so its place is not known within a "
                     "pixel. The point was not moved.";
        } else {
            char figures[32];
            std::snprintf(figures, sizeof figures, "%.2f", best.dSpread);
            reason = std::string("the image around it is too grainy for its detail to place it within a pixel "
                                 "(the match leaves it uncertain by ")
                + figures + " px; a larger search region gives it more to match). The point was not moved.";
        }
        return false;
    }
    found = QPointF(at.x, at.y);
    return true;
}

} // namespace standin
