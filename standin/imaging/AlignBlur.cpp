// Motion blur: the exposure's taps along a straight or turning path, the reference blurred
// over them, and a frame's blurred match.

#include "AlignPrivate.h"

namespace standin::imaging {

// A box blur over the shutter along a motion over one frame (reference pixels to reference
// pixels), as maps spaced at most kBlurTapSpacing apart at the outline; extent is the blur's
// length there. The maps interpolate the motion's matrix, which for the small motions of a
// shutter's interval follows the points' paths closely.
std::vector<Homography> PlanarAligner::Private::vecBlurTaps(const Homography& perFrame, double& extent) const
{
    const Homography m = homCentred(perFrame);
    extent = 0.0;
    for (const Point2& p : vecHull) {
        const Point2 q = m.apply(p);
        extent = std::max(extent, std::hypot(q.x - p.x, q.y - p.y) * dShutter);
    }
    const int count = iShutterSamples > 0 ? iShutterSamples : std::clamp(int(std::ceil(extent / kBlurTapSpacing)), 1, 64);
    std::vector<Homography> taps;
    for (int j = 0; j < count; ++j) {
        const double t = dShutter * ((j + 0.5) / count - 0.5);
        std::array<double, 9> values = m.values();
        for (int i = 0; i < 9; ++i)
            values[std::size_t(i)] = (i % 4 == 0 ? 1.0 : 0.0) * (1.0 - t) + t * values[std::size_t(i)];
        taps.emplace_back(values);
    }
    return taps;
}

// The parts of a motion in normalised region coordinates (centred, w = 1 at the centre): the
// centre's move, a turn, a scale, a stretch and a shear, and the perspective row, as
// [[R s K + t q, t], [q, 1]] with K = [[1 + stretch, shear], [0, 1]] and q = p K. A camera's
// pan, roll, zoom and tilt each change one of them, each turning at its own time.
struct MotionParts {
    double v[8] = {};
};

bool bMotionParts(const Homography& normalised, MotionParts& parts)
{
    const Homography h = normalised.normalised();
    if (!h.isFinite())
        return false;
    const double tx = h(0, 2);
    const double ty = h(1, 2);
    const double g = h(2, 0);
    const double k = h(2, 1);
    const double a00 = h(0, 0) - tx * g;
    const double a01 = h(0, 1) - tx * k;
    const double a10 = h(1, 0) - ty * g;
    const double a11 = h(1, 1) - ty * k;
    const double angle = std::atan2(a10, a00);
    const double u11 = std::hypot(a00, a10);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double u12 = c * a01 + s * a11;
    const double u22 = -s * a01 + c * a11;
    if (!(u22 > 1e-9) || !(u11 > 1e-9))
        return false;
    const double stretch = u11 / u22 - 1.0;
    const double shear = u12 / u22;
    const double p1 = g / (1.0 + stretch);
    const double p2 = k - p1 * shear;
    const double values[8] = {tx, ty, angle, u22, stretch, shear, p1, p2};
    for (int i = 0; i < 8; ++i)
        parts.v[i] = values[i];
    return true;
}

Homography homFromParts(const MotionParts& parts)
{
    const double tx = parts.v[0];
    const double ty = parts.v[1];
    const double c = std::cos(parts.v[2]) * parts.v[3];
    const double s = std::sin(parts.v[2]) * parts.v[3];
    const double stretch = parts.v[4];
    const double shear = parts.v[5];
    // R s K
    const double a00 = c * (1.0 + stretch);
    const double a01 = c * shear - s;
    const double a10 = s * (1.0 + stretch);
    const double a11 = s * shear + c;
    // q = p K
    const double g = parts.v[6] * (1.0 + stretch);
    const double k = parts.v[6] * shear + parts.v[7];
    return Homography({a00 + tx * g, a01 + tx * k, tx, a10 + ty * g, a11 + ty * k, ty, g, k, 1.0});
}

// The exposure's taps along a path that turns: the motion's parts (the centre's move, turn,
// scale, stretch, shear and tilt, in pixels at the region's root-mean-square radius) move
// between the frames as the answers around the frame put them, each along straight pieces;
// where a part's motion over a frame's interval differs from that over the intervals beside
// it, the interval holds a turn of that part, placed where the two slopes beside it give the
// interval's motion. Parts turn at times of their own, so a frame near several turns follows
// each. False when no part turns within a frame of this one (the straight path holds) or the
// frames around are missing.
bool PlanarAligner::Private::bBentPath(
    const Homography& previous, const Homography& now, const AlignNeighbours& around, std::vector<Homography>& taps) const
{
    const Homography* answers[5] = {around.pSecondBefore, &previous, &now, around.pAfter, around.pSecondAfter};
    const Point2 square[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    // The blur's length: the square's corners' largest move over the intervals next to the frame.
    double extent = 0.0;
    for (const Point2& c : square) {
        const Point2 corner = homNormInverse.apply(c);
        const Point2 p = previous.apply(corner);
        const Point2 q = now.apply(corner);
        extent = std::max(extent, std::hypot(q.x - p.x, q.y - p.y));
        if (around.pAfter) {
            const Point2 r = around.pAfter->apply(corner);
            extent = std::max(extent, std::hypot(r.x - q.x, r.y - q.y));
        }
    }
    extent *= dShutter;
    if (!(extent <= kMaxBlurExtent))
        return false;
    // Per part, its value at each frame (NaN where unknown), in pixels at the radius.
    double place[8][5];
    for (int f = 0; f < 5; ++f) {
        MotionParts parts;
        const bool known = answers[f] && bMotionParts(homNorm * *answers[f] * homNormInverse, parts);
        if (!known && (f == 1 || f == 2))
            return false;
        for (int i = 0; i < 8; ++i)
            place[i][f] = known ? parts.v[i] : kNone;
    }
    // The turn's angle kept continuous about the frame's own.
    for (int f = 0; f < 5; ++f)
        if (std::isfinite(place[2][f]))
            place[2][f] = place[2][2] + std::remainder(place[2][f] - place[2][2], 2.0 * M_PI);
    for (int i = 0; i < 8; ++i)
        for (int f = 0; f < 5; ++f)
            place[i][f] *= dRadius;
    const int count = iShutterSamples > 0 ? iShutterSamples : std::clamp(int(std::ceil(extent / kBlurTapSpacing)), 1, 64);
    std::vector<MotionParts> at(static_cast<std::size_t>(count));
    bool turns = false;
    for (int i = 0; i < 8; ++i) {
        double v[4];
        for (int j = 0; j < 4; ++j)
            v[j] = place[i][j + 1] - place[i][j];
        if (!std::isfinite(v[1]) || !std::isfinite(v[2]))
            return false;
        // A turn within an interval changes the motion from the interval before it to it and
        // from it to the one after; a smooth acceleration changes it alike over every interval.
        // So a turn is where the changes next to an interval stand out from the one beyond.
        const double changeBefore = std::fabs(v[1] - v[0]);
        const double changeNow = std::fabs(v[2] - v[1]);
        const double changeAfter = std::fabs(v[3] - v[2]);
        auto standsOut = [](double change, double beyond) {
            return change > kMinTurn && (!std::isfinite(beyond) || change > kTurnRatio * beyond);
        };
        const bool turnBefore = std::isfinite(changeBefore)
            && standsOut(std::min(changeBefore, changeNow), changeAfter);
        const bool turnAfter = !turnBefore && std::isfinite(changeAfter)
            && standsOut(std::min(changeNow, changeAfter), changeBefore);
        // The motion changes at the frame's time: the turn is there.
        const bool turnNow = !turnBefore && !turnAfter && std::isfinite(changeBefore) && std::isfinite(changeAfter)
            && standsOut(changeNow, std::max(changeBefore, changeAfter));
        turns = turns || turnBefore || turnAfter || turnNow;
        for (int j = 0; j < count; ++j) {
            const double t = dShutter * ((j + 0.5) / count - 0.5);
            double d = 0.0;
            if (t < 0.0) {
                if (turnBefore) {
                    // v1 = theta a + (1 - theta) s: the turn at (1 - theta) before the frame.
                    const double a = v[0];
                    const double s2 = v[2];
                    const double theta = std::fabs(a - s2) > 1e-9 ? std::clamp((v[1] - s2) / (a - s2), 0.0, 1.0) : 0.0;
                    const double turnAt = -(1.0 - theta);
                    d = t >= turnAt ? s2 * t : s2 * turnAt + a * (t - turnAt);
                } else {
                    d = v[1] * t;
                }
            } else {
                if (turnAfter) {
                    const double s1 = v[1];
                    const double e = v[3];
                    const double theta = std::fabs(s1 - e) > 1e-9 ? std::clamp((v[2] - e) / (s1 - e), 0.0, 1.0) : 0.0;
                    d = t <= theta ? s1 * t : s1 * theta + e * (t - theta);
                } else {
                    d = (turnBefore || turnNow ? v[2] : v[1]) * t;
                }
            }
            at[std::size_t(j)].v[i] = (place[i][2] + d) / dRadius;
        }
    }
    if (!turns)
        return false;
    taps.clear();
    for (int j = 0; j < count; ++j) {
        // Reference pixels to where the frame's pixels were at the tap's instant.
        const Homography moved = homNormInverse * homFromParts(at[std::size_t(j)]) * homNorm;
        const Result<Homography> inverse = homInverse(moved);
        if (!inverse || !moved.isFinite())
            return false;
        taps.push_back(homCentred(*inverse * now));
    }
    return true;
}

// The finest level with the reference blurred over the taps: its values and gradients on
// the grid; false where a tap reaches beyond the reference's pixels.
bool PlanarAligner::Private::bBlurLevel(const std::vector<Homography>& taps, Level& out) const
{
    const Level& base = vecLevels.front();
    out = base;
    out.vForgetFine();
    const int gw = base.iGridWidth;
    const int gh = base.iGridHeight;
    const int w = imgReferenceSpline.width();
    const int h = imgReferenceSpline.height();
    std::vector<float> grid(std::size_t(gw) * std::size_t(gh), kNone);
    std::atomic<bool> inside {true};
    const float share = 1.0f / float(taps.size());
    vParallelFor(
        gh, 0, 16,
        [&](int begin, int end) {
            for (int gy = begin; gy < end; ++gy)
                for (int gx = base.vecSpanStart[std::size_t(gy)]; gx < base.vecSpanEnd[std::size_t(gy)]; ++gx) {
                    float sum = 0.0f;
                    for (const Homography& tap : taps) {
                        const Point2 q = tap.apply({double(base.iGridX + gx), double(base.iGridY + gy)});
                        const double x = q.x - iReferenceX;
                        const double y = q.y - iReferenceY;
                        if (!(x >= 1.0 && y >= 1.0 && x < w - 3.0 && y < h - 3.0)) {
                            inside = false;
                            return;
                        }
                        const int ix = int(x);
                        const int iy = int(y);
                        float wx[4];
                        float wy[4];
                        vSplineWeights(float(x - ix), wx);
                        vSplineWeights(float(y - iy), wy);
                        for (int j = 0; j < 4; ++j) {
                            const float* r = imgReferenceSpline.row(iy - 1 + j) + ix - 1;
                            sum += wy[j] * (wx[0] * r[0] + wx[1] * r[1] + wx[2] * r[2] + wx[3] * r[3]);
                        }
                    }
                    grid[std::size_t(gy) * std::size_t(gw) + std::size_t(gx)] = sum * share;
                }
        },
        const_cast<WorkerPool*>(&pool));
    if (!inside)
        return false;
    const float gradientScale = float(dRadius);
    double sum = 0.0;
    double squares = 0.0;
    for (int k = 0; k < base.samples(); ++k) {
        const std::size_t s = std::size_t(k);
        const float* p = grid.data() + base.vecIndex[s];
        out.vecT[s] = p[0];
        out.vecTx[s] = fSobelX(p, gw) * 0.125f * gradientScale;
        out.vecTy[s] = fSobelY(p, gw) * 0.125f * gradientScale;
        sum += p[0];
        squares += double(p[0]) * p[0];
    }
    const double n = double(std::max(1, base.samples()));
    out.dTStd = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    return std::isfinite(out.dTStd);
}

// The frame sampled on a level's grid, on the finest level as the mean over the taps while
// they are set.
void PlanarAligner::Private::vWarpLevel(const Level& level, const ImageF& image, const ImageF& spline, int splineX,
    int splineY, const Homography& motion, int cropX, int cropY)
{
    std::vector<Homography> maps;
    if (level.iLevel != 0 || vecTaps.empty()) {
        maps.push_back(homGridToCrop(level, motion, cropX, cropY));
    } else {
        for (const Homography& tap : vecTaps)
            maps.push_back(homGridToCrop(level, motion * homNorm * tap * homNormInverse, cropX, cropY));
    }
    vWarp(level, image, spline, splineX, splineY, maps);
}

// What of the frame the level does not explain at the motion, after gain and bias (1 minus
// the squared correlation over the samples with the weights given).
double PlanarAligner::Private::dTapMisfit(const Level& level, const ImageF& image, const ImageF& spline,
    int splineX, int splineY, const Homography& motion, int cropX, int cropY, const std::vector<float>& weights)
{
    vWarpLevel(level, image, spline, splineX, splineY, motion, cropX, cropY);
    Moments m;
    for (int k = 0; k < level.samples(); ++k) {
        const float value = vecWarped[std::size_t(level.vecIndex[std::size_t(k)])];
        if (!std::isnan(value) && weights[std::size_t(k)] > 0.0f)
            m.vAdd(weights[std::size_t(k)], value, level.vecT[std::size_t(k)]);
    }
    const double r = m.dCorrelation();
    return 1.0 - r * r;
}

// Motion blur: the frame and the reference each smeared along their own motion. Where the
// two differ, each side is blurred by the other's motion, so both carry both blurs, and
// the finest level is fitted again from the plain answer; the match's figures stay the
// plain match's.
// `blurMatched` and `blurMatchedTaps` receive the blurred level and the frame's taps of a
// blur-matched answer, for the model check.
void PlanarAligner::Private::vMatchBlur(FrameFit& frameFit, const Homography& previous,
    const AlignNeighbours* neighbours, Homography& motion, AlignResult& result, Level& blurMatched,
    std::vector<Homography>& blurMatchedTaps)
{
    Homography blurMotion;
    Homography blurAnswer;
    const Result<Homography> back = homInverse(previous);
    const Result<Homography> referenceBack = homInverse(*optReferenceMotion);
    if (back && referenceBack) {
        const Homography frameMotion = *back * result.hom;
        double frameExtent = 0.0;
        double referenceExtent = 0.0;
        const std::vector<Homography> frameTaps = vecBlurTaps(frameMotion, frameExtent);
        const std::vector<Homography> referenceTaps = vecBlurTaps(*optReferenceMotion, referenceExtent);
        // A blur is the same either way along its path.
        const Homography a = homCentred(frameMotion);
        double forward = 0.0;
        double backward = 0.0;
        {
            const Homography b = homCentred(*optReferenceMotion);
            const Homography c = homCentred(*referenceBack);
            for (const Point2& p : vecHull) {
                const Point2 qa = a.apply(p);
                const Point2 qb = b.apply(p);
                const Point2 qc = c.apply(p);
                forward = std::max(forward, std::hypot(qa.x - qb.x, qa.y - qb.y));
                backward = std::max(backward, std::hypot(qa.x - qc.x, qa.y - qc.y));
            }
        }
        const double difference = dShutter * std::min(forward, backward);
        // Until the frames have shown whether they are blurred, only a frame far enough
        // from the reference's motion is worth the look.
        const bool look = iBlurVerdict == 1 || (iBlurVerdict == 0 && difference >= dNextVerdict);
        if (look && difference >= kMinBlurDifference && frameExtent <= kMaxBlurExtent
            && referenceExtent <= kMaxBlurExtent) {
            const std::vector<float> plainWeights = vecWeight;
            Level blurred;
            const bool made = bBlurLevel(frameTaps, blurred);
            if (made && iBlurVerdict == 0) {
                Level control;
                if (bBlurLevel(referenceTaps, control)) {
                    // Judged away from the outline: background inside a shape drawn wider
                    // than the surface misfits there either way, and which of the two
                    // smearings leaves less of that misfit is chance, enough to call a
                    // sharp clip blurred and pull every later frame off.
                    const std::vector<float> verdictWeights
                        = vecAwayFromOutline(vecLevels.front(), plainWeights, kCoverRadius, vecBoxScratch, pool);
                    vecTaps = referenceTaps;
                    const double both = dTapMisfit(blurred, frameFit.pPyramid->front(), imgSpline, frameFit.splineArea.x,
                        frameFit.splineArea.y, motion, frameFit.crop.x, frameFit.crop.y, verdictWeights);
                    vecTaps = frameTaps;
                    const double own = dTapMisfit(control, frameFit.pPyramid->front(), imgSpline, frameFit.splineArea.x,
                        frameFit.splineArea.y, motion, frameFit.crop.x, frameFit.crop.y, verdictWeights);
                    vecTaps.clear();
                    // Grain hides a small difference of blurs: a frame that leaves it open
                    // has a successor look once the difference has grown by half.
                    if (both < kBlurShown * own)
                        iBlurVerdict = 1;
                    else if (both > kSharpShown * own)
                        iBlurVerdict = -1;
                    else
                        dNextVerdict = 1.5 * difference;
                }
            }
            if (made && iBlurVerdict == 1) {
                // The exposure's path: straight along the motion from the frame before,
                // unless the frames around show the motion turning within a frame of
                // this one; then the path turns where they put the turn. The turn's
                // place depends on the frame's own answer, which the plain match has off
                // by up to half the streak: the path is laid again from the bent answer.
                Homography start = motion;
                Homography now = result.hom;
                for (int pass = 0; pass < 2; ++pass) {
                    std::vector<Homography> bent;
                    const bool turns = neighbours && neighbours->pAfter
                        && bBentPath(previous, now, *neighbours, bent);
                    if (pass > 0 && !turns)
                        break;
                    Level level;
                    if (!turns || !bBlurLevel(bent, level)) {
                        if (pass > 0)
                            break;
                        level = std::move(blurred);
                    }
                    vecTaps = referenceTaps;
                    pFinest = &level;
                    Homography refined = start;
                    Homography answer = now;
                    Fitted again;
                    const std::optional<Failed> failed
                        = optFitLevels(frameFit, params.eModel, 0, false, refined, answer, again);
                    pFinest = nullptr;
                    vecTaps.clear();
                    if (failed)
                        break;
                    blurMotion = refined;
                    blurAnswer = answer;
                    result.bBlurMatched = true;
                    result.dBlurMisfit = again.dVariance;
                    blurMatched = std::move(level);
                    blurMatchedTaps = referenceTaps;
                    if (!turns)
                        break;
                    start = refined;
                    now = answer;
                }
                if (result.bBlurMatched) {
                    motion = blurMotion;
                    result.hom = blurAnswer;
                }
            }
        }
    }
}

} // namespace standin::imaging
