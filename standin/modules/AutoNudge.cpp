// Auto-nudge: a reference point found again at a frame by matching the image patch around it
// at its master frame. The patch (the search region's half sizes either side of the point,
// moved inwards where the point lies at the surface's edge) is cut down to the layer's surface
// at the master frame when enough of it lies there, so that the background moving otherwise
// does not pull the match. The imaging core's aligner carries the patch onto the frame,
// starting from the plane's motion as the track has it and from where the point was last
// matched; the point is where the found motion takes it, kept only when the match fixes it
// within a pixel.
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
// The region is moved off the point when that puts this many times more of it on the surface.
constexpr double kdAnMoveGain = 1.25;
// How far apart (pixels) the moved region and the one about the point may put the point.
constexpr double kdAnNearAgreement = 1.5;
// A match fits nearly as well as the best when what it leaves unexplained (one minus its
// correlation) is at most this many times the best's, plus the slack; two matches agree when
// they put the point within this many pixels of each other.
constexpr double kdAnRivalRatio = 5.0;
constexpr double kdAnRivalSlack = 0.001;
constexpr double kdAnAgreement = 0.5;
// Grain leaves even the best match a share unexplained, and the ratio alone then takes a
// clearly worse place for a rival: one that leaves this much more of the patch's variance
// unexplained than the best is not nearly as good.
constexpr double kdAnRivalExcess = 0.05;
// Matches that must put the point where the best does, the best among them.
constexpr long kiAnConfirmations = 2;
// A point is kept when this many times the standard deviation its match leaves on it is
// within a pixel: on grainy cards the residuals' estimate runs low, and corners matched with
// the region moved onto the surface were found up to 4.8 times it from the truth.
constexpr double kdAnSpreadMargin = 5.0;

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
    // The part of the region about the point itself that lies on the surface, when the region
    // was moved off it.
    std::optional<std::vector<Point2>> aboutPoint;
    if (job.optMasterSurface) {
        std::vector<Point2> surface;
        for (const QPointF& c : *job.optMasterSurface)
            surface.push_back({c.x(), c.y()});
        // A point at the surface's edge or corner (its corner points) has only a half or a
        // quarter of the region around it on the surface: the region is moved inwards by up
        // to half its size, the point still inside it, to where the most of it lies on the
        // surface, so that the grain of four times the pixels settles it.
        std::vector<Point2> onSurface;
        double most = 0.0;
        bool moved = false;
        for (const int i : {0, -1, 1})
            for (const int j : {0, -1, 1}) {
                const double dx = double(i) * job.uiSearchX;
                const double dy = double(j) * job.uiSearchY;
                std::vector<Point2> part
                    = imaging::vecClipToRectangle(surface, left + dx, top + dy, right + dx, bottom + dy);
                const double area = part.size() >= 3 ? std::fabs(imaging::dSignedArea(part)) : 0.0;
                // A move must gain a good deal over the region about the point.
                if (area > most * kdAnMoveGain) {
                    most = area;
                    onSurface = std::move(part);
                    moved = i != 0 || j != 0;
                }
            }
        std::vector<Point2> about = imaging::vecClipToRectangle(surface, left, top, right, bottom);
        if (onSurface.size() >= 3 && most >= kdAnMinimumSurfacePatch) {
            region = onSurface;
            if (moved && about.size() >= 3 && std::fabs(imaging::dSignedArea(about)) >= kdAnMinimumSurfacePatch)
                aboutPoint = std::move(about);
        }
    }
    if (!masterPicture.isNull()) {
        region = imaging::vecClipToRectangle(std::move(region), masterPicture.left() - 0.5, masterPicture.top() - 0.5,
            masterPicture.right() + 0.5, masterPicture.bottom() + 0.5);
        if (region.size() < 3 || std::fabs(imaging::dSignedArea(region)) < kdAnMinimumSurfacePatch) {
            reason = "too little of the image around it lies inside the clip's mask to match.";
            return false;
        }
        if (aboutPoint) {
            aboutPoint = imaging::vecClipToRectangle(std::move(*aboutPoint), masterPicture.left() - 0.5,
                masterPicture.top() - 0.5, masterPicture.right() + 0.5, masterPicture.bottom() + 0.5);
            if (aboutPoint->size() < 3 || std::fabs(imaging::dSignedArea(*aboutPoint)) < kdAnMinimumSurfacePatch) {
                reason = "too little of the image about it lies inside the clip's mask to match.";
                return false;
            }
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
    struct Start {
        imaging::Homography hom;
        double dRadius;
        // What the plane's motion has beyond a turn and scale (its stretch and perspective),
        // carried over to the match.
        imaging::Homography homRest;
    };
    const auto seedOf = [&region](const imaging::Homography& motion, const QPointF& predicted, const QPointF& master) {
        const auto restricted = imaging::homRestrictToModel(imaging::MotionModel::Similarity, motion, region);
        const auto back = restricted ? imaging::homInverse(*restricted) : imaging::Failure {"no motion"};
        if (!back)
            return Start {imaging::Homography::translation(predicted.x() - master.x(), predicted.y() - master.y()), 0.0,
                imaging::Homography()};
        return Start {*restricted, 0.0, *back * motion};
    };
    const Start seed = seedOf(job.homMotion, job.ptPredicted, job.ptMaster);
    const double apartX = std::max(2.0, std::round(job.uiSearchX / 4.0));
    const double apartY = std::max(2.0, std::round(job.uiSearchY / 4.0));
    const double radius = double(std::max(job.uiMaxMotionX, job.uiMaxMotionY));
    std::vector<Start> starts;
    const auto around = [&](const Start& from) {
        const auto moved = [&from](double dx, double dy, double r) {
            return Start {imaging::Homography::translation(dx, dy) * from.hom, r, from.homRest};
        };
        starts.push_back(from);
        starts.push_back(moved(0.0, 0.0, radius));
        starts.push_back(moved(-apartX, -apartY, 0.0));
        starts.push_back(moved(apartX, -apartY, 0.0));
        starts.push_back(moved(apartX, apartY, 0.0));
        starts.push_back(moved(-apartX, apartY, 0.0));
    };
    around(seed);
    // Where the point was last matched, when the track puts it elsewhere.
    const bool keyedApart = job.optKeyed
        && std::hypot(job.optKeyed->x() - job.ptPredicted.x(), job.optKeyed->y() - job.ptPredicted.y()) > 1.0;
    if (keyedApart)
        around(seedOf(job.homKeyedMotion, *job.optKeyed, job.ptMaster));
    const Point2 from {job.ptMaster.x(), job.ptMaster.y()};
    // Each start's match, refined to the plane's full perspective where the patch allows.
    struct Match {
        imaging::Homography hom;
        imaging::Homography homSimilar;
        imaging::Homography homRest;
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
    // Smooth shading's misfit gathers at its few marks: the point's spread from each pixel's own.
    fine.bPixelMisfitSpread = true;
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
        std::optional<Match> found;
        if (result.bOk) {
            found = Match {result.hom, result.hom, start.homRest, result.dCorrelation, result.hom.apply(from),
                std::numeric_limits<double>::infinity()};
        } else {
            failed = result;
            // Where the plane's perspective bends the patch more than a turn and scale follow (a
            // corner of a card seen at a slant), this pass ends by the place with too weak a
            // match or too little of its detail fitting: the full perspective from there settles it.
            const bool bent = result.eFailure == imaging::AlignFailure::WeakMatch
                || result.eFailure == imaging::AlignFailure::Occluded;
            if (!bent || !refines)
                return std::nullopt;
        }
        if (refines) {
            // A patch with too little detail for the full motion keeps the first answer (none
            // where that pass failed), which can be a rival but is never kept.
            const imaging::AlignResult refined = refiner.align(frame, result.hom * start.homRest);
            if (refined.bOk)
                found = Match {refined.hom, result.hom, start.homRest, refined.dCorrelation, refined.hom.apply(from),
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
    // A whole pixel of slack: the search tries whole shifts, the refinement may go on. The
    // motion counts from where the track puts the point or from where it was last matched.
    const auto within = [&](const QPointF& p) {
        return std::fabs(at.x - p.x()) <= job.uiMaxMotionX + 1.0 && std::fabs(at.y - p.y()) <= job.uiMaxMotionY + 1.0;
    };
    if (!within(job.ptPredicted) && !(keyedApart && within(*job.optKeyed))) {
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
                = match(Start {imaging::Homography::translation(sx, sy) * best.homSimilar, 0.0, best.homRest});
            if (unusable)
                return false;
            if (found)
                matches.push_back(*found);
        }
    // A rival: a match nearly as good as the best that puts the point elsewhere.
    for (const Match& other : matches) {
        const double apart = std::hypot(other.pt.x - best.pt.x, other.pt.y - best.pt.y);
        const bool nearlyAsGood
            = 1.0 - other.dCorrelation <= kdAnRivalRatio * (1.0 - best.dCorrelation) + kdAnRivalSlack
            && best.dCorrelation - other.dCorrelation <= kdAnRivalExcess;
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
    // its patch, where the plane's perspective is extrapolated), and so does smooth shading
    // whose few marks do not fit exactly (the spread is taken from each pixel's own misfit,
    // not the patch's mean); a place not fixed within a pixel is not kept.
    if (!(best.dSpread * kdAnSpreadMargin <= 1.0)) {
        if (!std::isfinite(best.dSpread)) {
            reason = "the image around it does not fix the plane's perspective, so its place is not known within a "
                     "pixel. The point was not moved.";
        } else {
            char figures[32];
            std::snprintf(figures, sizeof figures, "%.2f", best.dSpread);
            reason = std::string("the image around it fits the frame too loosely to place it within a pixel: "
                                 "grain, or a few marks that do not fit exactly, leave it uncertain by ")
                + figures + " px (a larger search region gives it more to match). The point was not moved.";
        }
        return false;
    }
    // A region moved onto the surface reaches the point by extrapolating the plane's
    // perspective over more of it: on smooth shading that can be pixels off although the
    // patch itself fits. The patch about the point must put it within a pixel of there too.
    if (aboutPoint) {
        imaging::PlanarAligner near(1);
        if (near.stSetReference(master, *aboutPoint, fine)) {
            const imaging::AlignResult r = near.align(frame, best.hom);
            const Point2 there = r.hom.apply(from);
            if (!r.bOk || !(std::hypot(there.x - at.x, there.y - at.y) <= kdAnNearAgreement)) {
                reason = "the image around it has too little detail to place it within a pixel: the patch about it "
                         "puts it elsewhere than the surface further in. The point was not moved.";
                return false;
            }
        }
    }
    found = QPointF(at.x, at.y);
    return true;
}

} // namespace standin
