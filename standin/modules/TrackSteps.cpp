// One step of a track run: the current layer's plane is found again in the next (or
// previous) frames by direct alignment of the input clip's pixels inside the layer's shape
// against the pixels of the layer's reference frame, and its shape and surface are keyed
// there. The imaging core's aligner does the work; this file reads the model, prepares
// the images and stores the answer.
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "model/ProjectModel.h"
#include "files/ViewerFrames.h"
#include "media/ImageIO.h"
#include "imaging/Align.h"
#include "imaging/Filters.h"
#include "imaging/GreyMix.h"
#include "velmor.h"

#include <QImage>
#include <QMutex>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace standin {

// The frame's pixels as the tracker sees them: 8-bit BGRA rows straight from the decoded
// frame when no smoothing is asked, else one smoothed grey channel.
struct TsFrame {
    QImage image;
    imaging::Image8 bytes;
    imaging::ImageF grey;
};

// A doubtful frame's plain match of the frame after, which that frame's own step takes as it
// is when its seed and weights are the look's and the aligner has no blur to match then.
struct TsLooked {
    unsigned int uiFrame = 0;
    bool bForwards = true;
    imaging::Homography seed;
    imaging::GreyWeights weights;
    TsFrame frame;
    imaging::AlignResult result;
};

// The aligner of a layer, holding the reference of the run under way.
struct TrackerCache {
    QMutex mutex;
    imaging::PlanarAligner aligner {2};
    bool bValid = false;
    // What the reference was made from; a change makes a new one.
    unsigned int uiReferenceFrame = 0;
    CW_CLIP_ID eClip = 0;
    int iFieldMode = CW_PROGRESSIVE;
    QString qstrReferencePath;
    std::vector<QPointF> vecRegion;
    int iModel = -1;
    int iChannel = -1;
    // The channels' weights of the grey matched (the chosen channel's, or the reference's mix).
    imaging::GreyWeights weights;
    float fSmoothing = -1.0f;
    double dMinInliers = -1.0;
    double dSearchRadius = -1.0;
    QRect picture;
    // Plain matches of frames beyond the last one tracked (a blurred frame's look-ahead), for
    // the look at the frame after and the next step's look-ahead; each with the run's
    // direction. Dropped with the reference.
    std::vector<std::pair<unsigned int, imaging::AlignResult>> vecAhead;
    bool bAheadForwards = true;
    // The look-ahead's match of the frame after that failed, with its seed: the look at the
    // frame after takes it where it would start from the same place.
    std::optional<TsLooked> optAheadFailed;
    std::optional<TsLooked> optLooked;
    // Whether the grain-weighted mix was given up for luminance in this run's reference.
    bool bMixDropped = false;
};

namespace {

// The largest change of form (beyond a turn, scale and move) of the surface from one frame
// to the next, as a share of its size: a tilting or panning plane changes by a few hundredths.
constexpr double kdTsMaxBend = 0.1;
// How far (pixels) a reduced motion model's answer may lie from where a perspective match
// puts the shape before the frame is refused: the model cannot follow the surface there.
constexpr double kdTsMaxModelError = 0.5;
// The share of the region that must lie inside the frame: a surface leaving the frame is
// followed while a third of it is in.
constexpr double kdTsMinInside = 1.0 / 3.0;
// A frame is taken as blurred unlike the reference when less than kdTsMinDetail of its detail
// fits and less than kdTsBlurredInliers of its pixels do.
constexpr double kdTsMinDetail = 0.75;
constexpr double kdTsBlurredInliers = 0.9;
// How much less of the next frame's detail may fit before a doubtful frame's drift is taken
// as growing: a sharp frame's share wanders by a few hundredths from frame to frame.
constexpr double kdTsDetailFall = 0.1;
// The most the grain may leave the shape's corners uncertain (pixels, one standard deviation,
// the grain taken out of the fit's information): the worst frame of a smooth grainy card's run
// lies four to seven times that far off, so beyond it frames are keyed a pixel off and more.
constexpr double kdTsMaxGrainSpread = 0.25;
// A blurred frame whose place depends by more than this (pixels) on where its exposure goes
// after it, with no frame after it to tell, is refused.
constexpr double kdTsMaxPathSpread = 1.0;

struct TrackJob {
    int iLayer = 0;
    int iShapeKind = 0;
    unsigned int uiFrom = 0;
    std::vector<unsigned int> vecTargets;
    unsigned int uiReference = 0;
    std::vector<ShapePoint> vecReferenceShape;
    SurfaceCorners referenceSurface {};
    // The surface at the frame tracked from, and at the frame before it in the run's
    // direction when there is one, for the seed.
    SurfaceCorners fromSurface {};
    std::optional<SurfaceCorners> optBeforeSurface;
    CW_ClipInfo files;
    // The input clip's description: its mask bounds the pixels tracked.
    CW_BaseClipInfo picture;
    CW_CLIP_ID eClip = 0;
    // A clip of separated fields is tracked field by field, each in its own rows.
    int iFieldMode = CW_PROGRESSIVE;
    bool bManual = false;
    imaging::MotionModel eModel = imaging::MotionModel::Perspective;
    bool bAutoChannel = false;
    float fSmoothing = 0.0f;
    double dMinInliers = 0.5;
    double dSearchRadius = 0.0;
    double dMaxRotation = 0.0;
    double dMaxZoom = 0.0;
    // The share of a frame's interval the shutter stays open (the layer's motion blur), and
    // the surface at the reference's neighbour in the run's direction when it is keyed: the
    // reference's own motion blur.
    double dShutter = 0.0;
    int iShutterSamples = 0;
    std::optional<SurfaceCorners> optReferenceNext;
    // The clip's last frame (a run goes no further).
    unsigned int uiLast = 0;
    // Added to a frame's index for the number the user sees.
    int iFrameOffset = 0;

    std::string strFrame(unsigned int frame) const { return std::to_string((long long)frame + iFrameOffset); }
};

imaging::MotionModel eTsModel(int model)
{
    switch (model) {
    case CW_MOTION_TRANSLATION:
        return imaging::MotionModel::Translation;
    case CW_MOTION_TRANSLATION_SCALE:
    case CW_MOTION_TRANSLATION_SCALE_ROTATION:
        return imaging::MotionModel::Similarity;
    case CW_MOTION_AFFINE:
        return imaging::MotionModel::Affine;
    default:
        return imaging::MotionModel::Perspective;
    }
}

std::vector<imaging::Point2> vecTsPoints(const SurfaceCorners& corners)
{
    std::vector<imaging::Point2> points;
    for (const QPointF& p : corners)
        points.push_back({p.x(), p.y()});
    return points;
}

// Weights of the channels in memory order (blue, green, red for 32-bit frames): luminance,
// or the one channel chosen.
imaging::GreyWeights stctTsWeights(int channel)
{
    imaging::GreyWeights w;
    if (channel < 0) {
        w.fRed = 0.0722f;
        w.fGreen = 0.7152f;
        w.fBlue = 0.2126f;
    } else {
        w.fRed = channel == 0 ? 1.0f : 0.0f;
        w.fGreen = channel == 1 ? 1.0f : 0.0f;
        w.fBlue = channel == 2 ? 1.0f : 0.0f;
    }
    return w;
}

bool bTsLoad(const TrackJob& job, unsigned int frame, float smoothing, const imaging::GreyWeights& weights, TsFrame& out,
    std::string& error)
{
    if (!bPositionPixels(job.iFieldMode, job.files, frame, out.image, out.bytes, error, nullptr, &job.picture))
        return false;
    if (smoothing > 0.0f) {
        out.grey = imaging::imgGaussianBlur(imaging::imgToGrey(out.bytes, weights, 2), smoothing / 2.0, 2);
        out.bytes = imaging::Image8();
    }
    return true;
}

// The colour channel (in memory order) with the most detail inside the region.
int iTsDetailedChannel(const QImage& image, const std::vector<QPointF>& region)
{
    QRectF bounds;
    for (const QPointF& p : region)
        bounds = bounds.isNull() ? QRectF(p, QSizeF(0.0, 0.0)) : bounds.united(QRectF(p, QSizeF(0.0, 0.0)));
    const QRect box = bounds.toAlignedRect().intersected(image.rect().adjusted(1, 1, -1, -1));
    double energy[3] = {0.0, 0.0, 0.0};
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const uchar* row = image.constScanLine(y);
        const uchar* below = image.constScanLine(y + 1);
        for (int x = box.left(); x <= box.right(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double dx = double(row[4 * (x + 1) + c]) - row[4 * x + c];
                const double dy = double(below[4 * x + c]) - row[4 * x + c];
                energy[c] += dx * dx + dy * dy;
            }
    }
    return int(std::max_element(energy, energy + 3) - energy);
}

ShapePoint stctTsMove(const imaging::Homography& h, const ShapePoint& p)
{
    const imaging::Point2 at = h.apply({p.dX, p.dY});
    const imaging::Point2 in = h.apply({p.dX + p.dInX, p.dY + p.dInY});
    const imaging::Point2 out = h.apply({p.dX + p.dOutX, p.dY + p.dOutY});
    return {at.x, at.y, in.x - at.x, in.y - at.y, out.x - at.x, out.y - at.y, p.dWeight};
}

void vTsTell(CW_ProjectRecord& record, const std::string& message)
{
    record.strLastTrackMessage = message;
    vWarnUser("Track", message);
}

// Rotation (degrees) and scale change of the surface from one frame to the next.
void vTsStepChange(const SurfaceCorners& from, const SurfaceCorners& to, double& degrees, double& zoomPercent)
{
    const QPointF a = from[1] - from[0];
    const QPointF b = to[1] - to[0];
    const double turn = std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
    degrees = std::fabs(turn) * 180.0 / M_PI;
    auto area = [](const SurfaceCorners& c) {
        double sum = 0.0;
        for (int i = 0; i < 4; ++i)
            sum += c[i].x() * c[(i + 1) % 4].y() - c[(i + 1) % 4].x() * c[i].y();
        return std::fabs(sum) / 2.0;
    };
    const double fromArea = area(from);
    zoomPercent = fromArea > 0.0 ? std::fabs(std::sqrt(area(to) / fromArea) - 1.0) * 100.0 : 0.0;
}

// How far the surface's corners move from one frame to the next beyond what a turn, a scale
// and a move explain, as a share of the surface's size (the square root of its area).
double dTsBend(const SurfaceCorners& from, const SurfaceCorners& to)
{
    const std::vector<imaging::Point2> a = vecTsPoints(from);
    const std::vector<imaging::Point2> b = vecTsPoints(to);
    const double size = std::sqrt(std::fabs(imaging::dSignedArea(b)));
    const auto similar = imaging::homFitMotion(imaging::MotionModel::Similarity, a, b);
    if (!similar || !(size > 0.0))
        return std::numeric_limits<double>::infinity();
    return imaging::dMaxDistance(imaging::vecApply(*similar, a), b) / size;
}

// Detail that fits nowhere well while many pixels misfit: the frame is smeared (or changed)
// unlike the reference, and its match is drawn off by the difference rather than fixed by
// the detail; it is refused before its answer is keyed.
bool bTsBlurredUnlike(const imaging::AlignResult& result)
{
    return result.bOk && !result.bBlurMatched && result.dOpenDetailFraction < kdTsMinDetail
        && result.dInlierFraction < kdTsBlurredInliers;
}

// Whether two seeds put the surface's corners at the same places: a step's seed comes from
// the keys stored after the step before, so it may differ from the look's in the last bits.
bool bTsSameSeed(const imaging::Homography& a, const imaging::Homography& b, const std::vector<imaging::Point2>& corners)
{
    constexpr double kdSame = 1e-3;
    for (const imaging::Point2& c : corners) {
        const imaging::Point2 p = a.apply(c);
        const imaging::Point2 q = b.apply(c);
        if (!(std::abs(p.x - q.x) <= kdSame && std::abs(p.y - q.y) <= kdSame))
            return false;
    }
    return true;
}

bool bTsSameWeights(const imaging::GreyWeights& a, const imaging::GreyWeights& b)
{
    return a.fRed == b.fRed && a.fGreen == b.fGreen && a.fBlue == b.fBlue;
}

// The share of a frame's interval the shutter stays open, as the layer's motion blur gives
// it (its switch and shutter angle): how far the frames are smeared along the motion; and
// its samples, the instants the exposure is taken as.
double dTsShutter(const LayerRecord& layer, unsigned int frame, int& samples)
{
    samples = int(vecShutterSamples(layer, frame).size());
    if (samples == 0)
        return 0.0;
    const auto* angle = layer.pParameters
        ? dynamic_cast<const Murn::NumericParameter<float>*>(layer.pParameters->pFind(QStringLiteral("Shutter Angle")))
        : nullptr;
    return std::clamp(double(angle ? angle->valueAt(float(frame)) : 180.0f), 0.0, 360.0) / 360.0;
}

// A blurred frame's exposure reaches towards the frames after as much as towards those before:
// where the motion turns next to it, the blur turns too. Plain matches of the two frames after
// show where it goes (`ahead`; returns how many are known); the frame is then matched again
// along that path, and `result` becomes that match.
int iTsFollowBlurPath(const TrackJob& job, TrackerCache& cache, bool forwards, unsigned int k,
    const imaging::GreyWeights& weights, const TsFrame& target, const imaging::Homography& current,
    const imaging::Homography* previous, imaging::Homography (&ahead)[2], imaging::AlignResult& result)
{
    int known = 0;
    cache.optAheadFailed.reset();
    imaging::Homography from = result.hom;
    imaging::Homography before = current;
    std::vector<std::pair<unsigned int, imaging::AlignResult>> kept;
    for (int a = 1; a <= 2; ++a) {
        const bool inside = forwards ? k + unsigned(a) <= job.uiLast : k >= unsigned(a);
        if (!inside)
            break;
        const unsigned int f = forwards ? k + a : k - a;
        // The step before matched this frame already, from its own answer: a plain
        // match does not depend on where it starts once it is within reach.
        std::optional<imaging::AlignResult> known_;
        if (cache.bAheadForwards == forwards)
            for (const auto& [frameAhead, match] : cache.vecAhead)
                if (frameAhead == f)
                    known_ = match;
        if (!known_) {
            TsFrame after;
            std::string unused;
            if (!bTsLoad(job, f, job.fSmoothing, weights, after, unused))
                break;
            const imaging::Homography guess = imaging::homPredictNext(from, before);
            imaging::AlignResult plain = after.grey.empty() ? cache.aligner.align(after.bytes, guess, weights)
                                                            : cache.aligner.align(after.grey, guess);
            if (!plain.bOk) {
                if (a == 1)
                    cache.optAheadFailed = TsLooked {f, forwards, guess, weights, {}, std::move(plain)};
                break;
            }
            known_ = plain;
        }
        kept.emplace_back(f, *known_);
        ahead[known++] = known_->hom;
        before = from;
        from = known_->hom;
    }
    cache.vecAhead = std::move(kept);
    cache.bAheadForwards = forwards;
    imaging::AlignNeighbours around;
    around.pSecondBefore = previous;
    around.pAfter = known > 0 ? &ahead[0] : nullptr;
    around.pSecondAfter = known > 1 ? &ahead[1] : nullptr;
    if (known > 0 && cache.aligner.turnsAround(current, result.hom, around)) {
        const imaging::AlignResult again = target.grey.empty()
            ? cache.aligner.align(target.bytes, result.hom, weights, &current, &around)
            : cache.aligner.align(target.grey, result.hom, {}, &current, &around);
        if (again.bOk)
            result = again;
    }
    return known;
}

// How far a blurred frame's place depends on where its exposure goes beyond the frames known
// (`known` of `ahead`, as iTsFollowBlurPath left them): 0 where they show it. Asked only once the
// frame passes every other check, as it may cost two more matches.
double dTsPathSpread(TrackerCache& cache, const imaging::GreyWeights& weights, const TsFrame& target,
    const imaging::Homography& current, const imaging::Homography* previous,
    const std::vector<imaging::Point2>& referenceCorners, const imaging::Homography (&ahead)[2], int known,
    const imaging::AlignResult& result)
{
    double pathSpread = 0.0;
    imaging::AlignNeighbours around;
    around.pSecondBefore = previous;
    around.pAfter = known > 0 ? &ahead[0] : nullptr;
    around.pSecondAfter = known > 1 ? &ahead[1] : nullptr;
    // Near the end of what is known, the frames after it do not show where the
    // exposure goes. With one frame after it, the motion beyond that is taken as
    // going on and as turning back; with none, the blur is laid on as the motion
    // went, and turned back at the frame where its own pixels fit that better.
    // Where the two places lie more than a pixel apart, the frame is refused.
    if (known < 2) {
        auto placeOf = [&](const imaging::AlignNeighbours& path) -> std::optional<imaging::AlignResult> {
            if (!cache.aligner.turnsAround(current, result.hom, path))
                return result;
            imaging::AlignResult fitted = target.grey.empty()
                ? cache.aligner.align(target.bytes, result.hom, weights, &current, &path)
                : cache.aligner.align(target.grey, result.hom, {}, &current, &path);
            if (!fitted.bOk || !fitted.bBlurMatched)
                return std::nullopt;
            return fitted;
        };
        imaging::AlignNeighbours on = around;
        imaging::AlignNeighbours back = around;
        imaging::Homography onward;
        if (known == 0) {
            onward = imaging::homPredictNext(result.hom, current);
            on.pAfter = &onward;
            // Back the way it came: where it was a frame before, then two.
            back.pAfter = &current;
            back.pSecondAfter = previous;
        } else {
            onward = imaging::homPredictNext(ahead[0], result.hom);
            on.pSecondAfter = &onward;
            back.pSecondAfter = &result.hom;
        }
        const std::optional<imaging::AlignResult> a = placeOf(on);
        const std::optional<imaging::AlignResult> b = placeOf(back);
        if (!a || !b)
            pathSpread = std::numeric_limits<double>::infinity();
        else if (known == 1 || !(a->dBlurMisfit <= b->dBlurMisfit))
            pathSpread = imaging::dMaxDistance(
                imaging::vecApply(a->hom, referenceCorners), imaging::vecApply(b->hom, referenceCorners));
    }
    return pathSpread;
}

// Why the frame is refused, in the order the checks are made, or nothing where it is keyed.
// `moved` is the surface the frame's answer puts where `last` was on the frame before.
std::string strTsRefusal(const TrackJob& job, TrackerCache& cache, bool forwards, unsigned int k,
    const imaging::GreyWeights& weights, const imaging::AlignResult& result, const imaging::Homography& current,
    const SurfaceCorners& last, const SurfaceCorners& moved, const std::function<double()>& pathSpreadOf)
{
    double degrees = 0.0;
    double zoom = 0.0;
    vTsStepChange(last, moved, degrees, zoom);
    // A plane seen from one frame to the next keeps its form but for a turn, a scale
    // and a little perspective; a match that bends it further has latched onto
    // something else.
    if (dTsBend(last, moved) > kdTsMaxBend) {
        return "Frame " + job.strFrame(k)
            + " cannot be tracked: the shape would change its form by more than a tenth of its size "
              "from the frame before.";
    }
    if (job.dMaxRotation > 0.0 && degrees > job.dMaxRotation) {
        return "Frame " + job.strFrame(k) + " cannot be tracked: the shape turned by more than "
            + std::to_string(int(job.dMaxRotation)) + " degrees.";
    }
    if (job.dMaxZoom > 0.0 && zoom > job.dMaxZoom) {
        return "Frame " + job.strFrame(k) + " cannot be tracked: the shape zoomed by more than "
            + std::to_string(int(job.dMaxZoom)) + "%.";
    }
    if (bTsBlurredUnlike(result)) {
        char figures[16];
        std::snprintf(figures, sizeof figures, "%.0f%%", 100.0 * result.dOpenDetailFraction);
        return "Frame " + job.strFrame(k)
            + " cannot be tracked: it is blurred (or changed) unlike the reference frame: only "
            + figures + " of its detail fits";
    }
    // A frame whose detail already misfits is keyed only when the frame after still
    // matches: blurred unlike the reference, the match drifts off before the detail
    // misfits enough to stop it, and the frame before that stop is already off.
    if (result.dOpenDetailFraction < kdTsMinDetail) {
        const bool inside = forwards ? k + 1 <= job.uiLast : k >= 1;
        const unsigned int f = forwards ? k + 1 : k - 1;
        // A blurred frame's look-ahead matched the frame after already (as a plain match, it
        // ends where this one would).
        std::optional<imaging::AlignResult> ahead;
        const imaging::Homography guess = imaging::homPredictNext(result.hom, current);
        if (inside && cache.bAheadForwards == forwards && cache.aligner.mayMatchBlur())
            for (const auto& [frameAhead, match] : cache.vecAhead)
                if (frameAhead == f)
                    ahead = match;
        if (inside && !ahead && cache.optAheadFailed && cache.optAheadFailed->uiFrame == f
            && cache.optAheadFailed->bForwards == forwards
            && bTsSameSeed(cache.optAheadFailed->seed, guess, vecTsPoints(job.referenceSurface))
            && bTsSameWeights(cache.optAheadFailed->weights, weights))
            ahead = cache.optAheadFailed->result;
        TsFrame after;
        std::string unused;
        if (inside && (ahead || bTsLoad(job, f, job.fSmoothing, weights, after, unused))) {
            // A plain match, kept for the frame's own step (TsLooked).
            imaging::AlignResult next = ahead ? *ahead
                : after.grey.empty()          ? cache.aligner.align(after.bytes, guess, weights)
                                              : cache.aligner.align(after.grey, guess);
            const bool worse = !next.bOk
                ? next.eFailure == imaging::AlignFailure::WeakMatch
                : bTsBlurredUnlike(next) || next.dOpenDetailFraction < result.dOpenDetailFraction - kdTsDetailFall;
            if (worse) {
                char figures[64];
                std::snprintf(figures, sizeof figures, " (%.0f%% of its detail fits, %.0f%% of the next frame's)",
                    100.0 * result.dOpenDetailFraction, 100.0 * (next.bOk ? next.dOpenDetailFraction : next.dDetailFraction));
                return "Frame " + job.strFrame(k)
                    + " cannot be tracked: it is blurred (or changed) unlike the reference frame, more so "
                      "frame by frame"
                    + figures;
            }
            if (!ahead && !cache.aligner.mayMatchBlur())
                cache.optLooked = TsLooked {f, forwards, guess, weights, std::move(after), std::move(next)};
        }
    }
    // The surface's detail must place it well above its grain.
    if (!(result.dGrainUncertainty <= kdTsMaxGrainSpread)) {
        char figures[128];
        if (std::isfinite(result.dGrainUncertainty))
            std::snprintf(figures, sizeof figures,
                "it leaves the shape's place uncertain by %.3f px, more than %.2f", result.dGrainUncertainty,
                kdTsMaxGrainSpread);
        else
            std::snprintf(figures, sizeof figures, "it does not fix the shape's place");
        return "Frame " + job.strFrame(k)
            + " cannot be tracked: the surface's detail is too faint for its grain (" + figures + ")";
    }
    // Checked last: a frame refused for what it shows says so first.
    const double pathSpread = pathSpreadOf();
    if (!(pathSpread <= kdTsMaxPathSpread)) {
        char figures[96];
        if (std::isfinite(pathSpread))
            std::snprintf(figures, sizeof figures, " (its place would differ by %.1f px)", pathSpread);
        else
            figures[0] = '\0';
        return "Frame " + job.strFrame(k)
            + " cannot be tracked: its motion blur may turn back within the exposure, and no frame beyond it "
              "shows whether it does"
            + figures;
    }
    return {};
}

} // namespace

// Called with the registry lock held; releases it while the pixels are worked on.
bool bTrackCurrentLayer(CW_ProjectRecord& record, bool forwards, QMutexLocker<QRecursiveMutex>& lock)
{
    record.strLastTrackMessage.clear();
    LayerRecord* layer = pCurrentLayer(record);
    if (!layer || !layer->pTracking) {
        vTsTell(record, "Select a layer to track.");
        return false;
    }
    const unsigned int frame = record.uiCurrentFrame;
    const std::optional<std::vector<ShapePoint>> shape = optShapeAt(layer->geometry, frame);
    const std::optional<SurfaceCorners> surface = optSurfaceAt(layer->geometry, frame);
    if (!shape || shape->size() < 3 || !surface) {
        vTsTell(record, "The layer \"" + layer->qstrName.toStdString() + "\" has no shape to track.");
        return false;
    }

    TrackJob job;
    job.iLayer = layer->iID;
    job.iShapeKind = layer->geometry.iShapeKind;
    job.uiFrom = frame;
    const CW_BaseClipInfo& main = record.mapClips.at(1);
    job.iFrameOffset = main.iFrameOffset;
    // A step covers the frame jump, twice over on interlaced clips when the user does not stop
    // at each field; never past the clip's ends. Every frame (every field) of the step is
    // tracked and keyed on its own.
    const bool fields = main.iFieldMode == CW_UPPER_FIELD_FIRST || main.iFieldMode == CW_LOWER_FIELD_FIRST;
    const unsigned int step = std::max(1u, record.uiTrackFrameJump) * (fields && !record.bTrackIndividualFields ? 2 : 1);
    const unsigned int last = main.uiCount - 1;
    job.uiLast = last;
    const unsigned int to = forwards ? std::min(last, frame + step) : (frame > step ? frame - step : 0);
    for (unsigned int k = frame; k != to;) {
        k = forwards ? k + 1 : k - 1;
        job.vecTargets.push_back(k);
    }

    const CW_TrackingParameterSet& p = *layer->pTracking;
    const float at = float(frame);
    job.bManual = p.pManualTrack->valueAt(at);
    if (job.bManual) {
        // Manual Track: the shape stays where it is; the user moves it by hand.
        std::vector<TrackedKey> keys;
        for (const unsigned int k : job.vecTargets)
            keys.push_back({k, *shape, *surface});
        vKeyTrackedFrames(record, layer->iID, frame, forwards, keys);
        return true;
    }

    job.eClip = p.pInputClip->valueAt(at);
    auto files = record.mapClipFiles.find(job.eClip);
    if (files == record.mapClipFiles.end()) {
        vTsTell(record, "The input clip has no images to track.");
        return false;
    }
    job.files = files->second;
    job.iFieldMode = record.mapClips.count(job.eClip) ? record.mapClips.at(job.eClip).iFieldMode : CW_PROGRESSIVE;
    if (record.mapClips.count(job.eClip))
        job.picture = record.mapClips.at(job.eClip);
    if (layer->uiReferenceFrame > last)
        layer->uiReferenceFrame = frame;
    job.uiReference = layer->uiReferenceFrame;
    const auto referenceShape = optShapeAt(layer->geometry, job.uiReference);
    const auto referenceSurface = optSurfaceAt(layer->geometry, job.uiReference);
    if (!referenceShape || referenceShape->size() < 3 || !referenceSurface) {
        vTsTell(record, "The layer has no shape at its reference frame.");
        return false;
    }
    job.vecReferenceShape = *referenceShape;
    job.referenceSurface = *referenceSurface;
    job.fromSurface = *surface;
    const unsigned int before = forwards ? frame - 1 : frame + 1;
    if (frame != job.uiReference && (forwards ? frame > 0 : frame < last)
        && layer->geometry.mapSurfaceKeys.count(before) != 0)
        job.optBeforeSurface = layer->geometry.mapSurfaceKeys.at(before);
    job.dShutter = dTsShutter(*layer, frame, job.iShutterSamples);
    {
        const unsigned int next = forwards ? job.uiReference + 1 : job.uiReference - 1;
        if ((forwards ? job.uiReference < last : job.uiReference > 0) && layer->geometry.mapSurfaceKeys.count(next))
            job.optReferenceNext = layer->geometry.mapSurfaceKeys.at(next);
    }
    job.eModel = eTsModel(p.pMotionModel->valueAt(at));
    job.bAutoChannel = p.pAutoChannel->valueAt(at);
    job.fSmoothing = p.pSmoothingLevel->valueAt(at);
    job.dMinInliers = p.pMinTrackingPoints->valueAt(at) / 100.0;
    if (p.pLargeMotion->valueAt(at)) {
        // Large Motion searches whole-pixel moves around the predicted place before it
        // refines: the search sizes given, or by default a tenth of the frame.
        const double horizontal = p.pAutoHorizontalSearch->valueAt(at) ? main.uiWidth / 10.0
                                                                        : double(p.pHorizontalSearchSize->valueAt(at));
        const double vertical = p.pAutoVerticalSearch->valueAt(at) ? main.uiHeight / 10.0
                                                                    : double(p.pVerticalSearchSize->valueAt(at));
        job.dSearchRadius = std::max(horizontal, vertical);
        job.dMaxRotation = p.pMaxRotation->valueAt(at);
        job.dMaxZoom = p.pMaxZoom->valueAt(at);
    }
    if (!layer->pTrackerCache)
        layer->pTrackerCache = std::make_shared<TrackerCache>();
    std::shared_ptr<TrackerCache> cache = layer->pTrackerCache;

    // The pixels are worked on without the project's lock, so the user interface keeps
    // drawing; the answer is stored under it again.
    lock.unlock();
    std::string error;
    std::vector<std::pair<unsigned int, SurfaceCorners>> surfaces;
    std::vector<std::vector<ShapePoint>> shapes;
    {
        QMutexLocker cacheLock(&cache->mutex);
        const std::vector<QPointF> region = vecShapeOutline(job.iShapeKind, job.vecReferenceShape);
        TsFrame reference;
        const QString referencePath
            = qstrFrameFilePath(job.files, stctFramePlace(job.iFieldMode, job.uiReference).uiFrame);
        int channel = -1;
        imaging::GreyWeights weights = stctTsWeights(-1);
        bool ok = true;
        // The reference keeps to the picture the clip's mask leaves (of the reference's field).
        const QRect picture = rectPictureWindow(job.picture, stctFramePlace(job.iFieldMode, job.uiReference).iFirstRow);
        const bool sameReference = cache->bValid && cache->picture == picture
            && cache->uiReferenceFrame == job.uiReference && cache->eClip == job.eClip
            && cache->iFieldMode == job.iFieldMode && cache->qstrReferencePath == referencePath
            && cache->vecRegion == region && cache->iModel == int(job.eModel) && cache->fSmoothing == job.fSmoothing
            && cache->dMinInliers == job.dMinInliers && cache->dSearchRadius == job.dSearchRadius
            && (cache->iChannel >= 0) == job.bAutoChannel;
        std::vector<imaging::Point2> polygon;
        for (const QPointF& q : region)
            polygon.push_back({q.x(), q.y()});
        if (!picture.isNull())
            polygon = imaging::vecClipToRectangle(std::move(polygon), picture.left() - 0.5, picture.top() - 0.5,
                picture.right() + 0.5, picture.bottom() + 0.5);
        // The reference matched in the grey of the given weights.
        auto makeReference = [&](const imaging::GreyWeights& use) {
            if (job.fSmoothing > 0.0f && !bTsLoad(job, job.uiReference, job.fSmoothing, use, reference, error))
                return false;
            imaging::AlignParameters parameters;
            parameters.eModel = job.eModel;
            parameters.dSearchRadius = job.dSearchRadius;
            parameters.dMinInlierFraction = job.dMinInliers;
            parameters.dMinVisibleFraction = kdTsMinInside;
            parameters.dMaxModelError = kdTsMaxModelError;
            parameters.bGrainUncertainty = true;
            parameters.bReachOutline = true;
            const imaging::Status status = reference.grey.empty()
                ? cache->aligner.stSetReference(reference.bytes, polygon, parameters, use)
                : cache->aligner.stSetReference(reference.grey, polygon, parameters);
            if (!status) {
                error = "The shape cannot be tracked: " + status.error();
                return false;
            }
            return true;
        };
        if (sameReference) {
            channel = cache->iChannel;
            weights = cache->weights;
        } else {
            cache->bValid = false;
            cache->bMixDropped = false;
            cache->vecAhead.clear();
            cache->optAheadFailed.reset();
            cache->optLooked.reset();
            ok = bTsLoad(job, job.uiReference, 0.0f, weights, reference, error);
            if (ok) {
                // Luminance, unless the surface's grain is less in another mix of its channels.
                channel = job.bAutoChannel ? iTsDetailedChannel(reference.image, region) : -1;
                weights = channel >= 0 ? stctTsWeights(channel)
                                       : imaging::stctGreyMixForRegion(reference.bytes, polygon, weights).weights;
                ok = makeReference(weights);
            }
            if (ok) {
                cache->bValid = true;
                cache->uiReferenceFrame = job.uiReference;
                cache->eClip = job.eClip;
                cache->iFieldMode = job.iFieldMode;
                cache->qstrReferencePath = referencePath;
                cache->vecRegion = region;
                cache->iModel = int(job.eModel);
                cache->iChannel = channel;
                cache->weights = weights;
                cache->fSmoothing = job.fSmoothing;
                cache->dMinInliers = job.dMinInliers;
                cache->dSearchRadius = job.dSearchRadius;
                cache->picture = picture;
            }
        }
        // The seed continues the motion of the frames before, relative to the reference.
        const std::vector<imaging::Point2> referenceCorners = vecTsPoints(job.referenceSurface);
        imaging::Homography current;
        if (ok) {
            auto fit = imaging::homFitDlt(referenceCorners, vecTsPoints(job.fromSurface));
            if (!fit) {
                ok = false;
                error = "The layer's surface is degenerate at frame " + job.strFrame(job.uiFrom) + ".";
            } else {
                current = *fit;
            }
        }
        imaging::Homography previous = current;
        bool havePrevious = false;
        if (ok && job.optBeforeSurface)
            if (auto fit = imaging::homFitDlt(referenceCorners, vecTsPoints(*job.optBeforeSurface))) {
                previous = *fit;
                havePrevious = true;
            }
        SurfaceCorners last = job.fromSurface;
        if (ok) {
            cache->aligner.setCheckPoints(referenceCorners);
            std::optional<imaging::Homography> referenceMotion;
            if (job.optReferenceNext)
                if (auto fit = imaging::homFitDlt(referenceCorners, vecTsPoints(*job.optReferenceNext)))
                    referenceMotion = *fit;
            cache->aligner.setMotionBlur(job.dShutter, referenceMotion, job.iShutterSamples);
        }
        for (std::size_t i = 0; ok && i < job.vecTargets.size(); ++i) {
            const unsigned int k = job.vecTargets[i];
            TsFrame target;
            const imaging::Homography seed = imaging::homPredictNext(current, previous);
            imaging::AlignResult result;
            std::optional<TsLooked> looked = std::move(cache->optLooked);
            cache->optLooked.reset();
            if (looked && looked->uiFrame == k && looked->bForwards == forwards
                && bTsSameSeed(looked->seed, seed, referenceCorners) && bTsSameWeights(looked->weights, weights)
                && !cache->aligner.mayMatchBlur()) {
                target = std::move(looked->frame);
                result = std::move(looked->result);
            } else {
                if (!bTsLoad(job, k, job.fSmoothing, weights, target, error))
                    break;
                result = target.grey.empty() ? cache->aligner.align(target.bytes, seed, weights, &current)
                                             : cache->aligner.align(target.grey, seed, {}, &current);
            }
            const imaging::Homography* previousIfAny = havePrevious ? &previous : nullptr;
            imaging::Homography ahead[2];
            const int known = result.bOk && result.bBlurMatched
                ? iTsFollowBlurPath(job, *cache, forwards, k, weights, target, current, previousIfAny, ahead, result)
                : -1;
            std::optional<double> pathSpread;
            auto pathSpreadOf = [&]() {
                if (!pathSpread)
                    pathSpread = known < 0 ? 0.0
                                           : dTsPathSpread(*cache, weights, target, current, previousIfAny,
                                               referenceCorners, ahead, known, result);
                return *pathSpread;
            };
            // The grain-weighted mix shows a grainy surface's detail best, but a cover can be
            // far stronger in it than in luminance: where the mix loses the surface, the run
            // goes on in luminance, from the same reference frame.
            if ((!result.bOk || bTsBlurredUnlike(result)) && channel < 0 && !cache->bMixDropped) {
                const imaging::GreyWeights luminance = stctTsWeights(-1);
                if (!bTsSameWeights(weights, luminance)) {
                    // Taken from the match the path was followed for.
                    pathSpreadOf();
                    cache->bMixDropped = true;
                    TsFrame again;
                    std::string unused;
                    if (bTsLoad(job, job.uiReference, 0.0f, luminance, reference, unused) && makeReference(luminance)
                        && bTsLoad(job, k, job.fSmoothing, luminance, again, unused)) {
                        weights = luminance;
                        cache->weights = luminance;
                        cache->vecAhead.clear();
                        cache->optAheadFailed.reset();
                        cache->optLooked.reset();
                        const imaging::AlignResult retry = again.grey.empty()
                            ? cache->aligner.align(again.bytes, seed, weights, &current)
                            : cache->aligner.align(again.grey, seed, {}, &current);
                        if (retry.bOk)
                            result = retry;
                    } else {
                        cache->bValid = false;
                    }
                }
            }
            if (!result.bOk) {
                error = "Frame " + job.strFrame(k) + " cannot be tracked: " + result.strReason;
                break;
            }
            SurfaceCorners moved;
            for (std::size_t c = 0; c < 4; ++c) {
                const imaging::Point2 q = result.hom.apply(referenceCorners[c]);
                moved[c] = QPointF(q.x, q.y);
            }
            error = strTsRefusal(job, *cache, forwards, k, weights, result, current, last, moved, pathSpreadOf);
            if (!error.empty())
                break;
            std::vector<ShapePoint> movedShape;
            for (const ShapePoint& sp : job.vecReferenceShape)
                movedShape.push_back(stctTsMove(result.hom, sp));
            surfaces.emplace_back(k, moved);
            shapes.push_back(std::move(movedShape));
            previous = current;
            havePrevious = true;
            current = result.hom;
            last = moved;
        }
    }
    lock.relock();

    // The layer may have gone meanwhile; what was tracked is kept either way.
    LayerRecord* target = pFindLayer(record, job.iLayer);
    if (!target) {
        vTsTell(record, "The layer was removed while it was tracked.");
        return false;
    }
    std::vector<TrackedKey> keys;
    for (std::size_t i = 0; i < surfaces.size(); ++i)
        keys.push_back({surfaces[i].first, shapes[i], surfaces[i].second});
    vKeyTrackedFrames(record, job.iLayer, job.uiFrom, forwards, keys);
    if (!error.empty() || surfaces.size() != job.vecTargets.size()) {
        vTsTell(record, error.empty() ? std::string("The track stopped.") : error);
        return false;
    }
    return true;
}

} // namespace standin
