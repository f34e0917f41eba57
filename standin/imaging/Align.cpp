// The planar aligner's fit: its steps over the levels, the light, and a frame's match.

#include "AlignPrivate.h"

namespace standin::imaging {

PlanarAligner::PlanarAligner(int threads)
    : d(std::make_unique<Private>(threads))
{
}

PlanarAligner::~PlanarAligner() = default;

bool PlanarAligner::hasReference() const
{
    return d->bHasReference;
}

const AlignParameters& PlanarAligner::parameters() const
{
    return d->params;
}

Rect PlanarAligner::regionBounds() const
{
    return d->bHasReference ? d->rectRegion : Rect {};
}

int PlanarAligner::levels() const
{
    return d->bHasReference ? int(d->vecLevels.size()) : 0;
}

int PlanarAligner::samples() const
{
    return d->bHasReference ? d->vecLevels.front().samples() : 0;
}

void PlanarAligner::setCheckPoints(std::vector<Point2> points)
{
    d->vecCheckPoints = std::move(points);
}

bool PlanarAligner::mayMatchBlur() const
{
    return d->dShutter > 0.0 && d->optReferenceMotion && d->iBlurVerdict != -1;
}

bool PlanarAligner::turnsAround(
    const Homography& previous, const Homography& now, const AlignNeighbours& neighbours) const
{
    std::vector<Homography> taps;
    return d->bHasReference && d->dShutter > 0.0 && neighbours.pAfter
        && d->bBentPath(previous, now, neighbours, taps);
}

void PlanarAligner::setMotionBlur(double shutter, std::optional<Homography> referenceMotion, int samples)
{
    d->iShutterSamples = std::clamp(samples, 0, 64);
    const double open = std::isfinite(shutter) ? std::clamp(shutter, 0.0, 1.0) : 0.0;
    if (open != d->dShutter) {
        d->iBlurVerdict = 0;
        d->dNextVerdict = kVerdictDifference;
    }
    d->dShutter = open;
    d->optReferenceMotion = referenceMotion && referenceMotion->isFinite() ? referenceMotion : std::nullopt;
}

AlignResult PlanarAligner::align(const ImageF& frame, const Homography& seed, const GreyWeights& weights,
    const Homography* previous, const AlignNeighbours* neighbours)
{
    return d->align(frame, seed, weights, previous, neighbours);
}

AlignResult PlanarAligner::align(const Image8& frame, const Homography& seed, const GreyWeights& weights,
    const Homography* previous, const AlignNeighbours* neighbours)
{
    return d->align(frame, seed, weights, previous, neighbours);
}

// One pass over the samples: new robust weights, the moments of the visible samples, and the
// normal equations of the step, each part into its own Part.
template <MotionModel M>
void PlanarAligner::Private::vIterate(
    const Level& level, double alpha, double beta, double gradientScale, int parts, bool smooth)
{
    constexpr int N = kCount<M>;
    const bool secondOrder = params.eSolver == AlignSolver::SecondOrder;
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const float inverseAlpha = float(1.0 / alpha);
    const float b = float(beta);
    // Half of the warped frame's Sobel gradient (1/8 of the sums), in normalised units.
    const float quarterGradient = float(0.0625 * gradientScale / alpha);
    const bool smoothed = secondOrder && smooth;
    if (smoothed)
        vSmoothGradients(level, quarterGradient);
    pool.vRun(parts, [&](int part) {
        Part& out = vecParts[std::size_t(part)];
        out = Part {};
        const int begin = int(std::int64_t(n) * part / parts);
        const int end = int(std::int64_t(n) * (part + 1) / parts);
        // Float sums over short runs, gathered into doubles. The whole square of the matrix
        // is summed: the full rows vectorise where the triangle would not.
        float h[N * N] = {};
        float hc[N * N] = {};
        float g[N] = {};
        float plain[6] = {};
        float current[6] = {};
        float squares = 0.0f;
        float gradMisfit = 0.0f;
        float gradPower = 0.0f;
        float gradWeight = 0.0f;
        int run = 0;
        auto flush = [&] {
            for (int i = 0; i < N; ++i) {
                out.b[i] += g[i];
                g[i] = 0.0f;
                for (int c = 0; c < N; ++c) {
                    out.h[i * N + c] += h[i * N + c];
                    h[i * N + c] = 0.0f;
                    out.cross[i * N + c] += hc[i * N + c];
                    hc[i * N + c] = 0.0f;
                }
            }
            out.wrr += squares;
            squares = 0.0f;
            out.dGradMisfit += gradMisfit;
            out.dGradPower += gradPower;
            out.dGradWeight += gradWeight;
            gradMisfit = 0.0f;
            gradPower = 0.0f;
            gradWeight = 0.0f;
            Moments* targets[2] = {&out.plain, &out.current};
            float* sources[2] = {plain, current};
            for (int m = 0; m < 2; ++m) {
                Moments& t = *targets[m];
                float* f = sources[m];
                t.w += f[0];
                t.wi += f[1];
                t.wii += f[2];
                t.wt += f[3];
                t.wtt += f[4];
                t.wit += f[5];
                std::fill(f, f + 6, 0.0f);
            }
            run = 0;
        };
        for (int k = begin; k < end; ++k) {
            const std::size_t s = std::size_t(k);
            const float* p = vecWarped.data() + level.vecIndex[s];
            const float value = p[0];
            const float weight = vecWeight[s];
            bool visible = !std::isnan(value);
            if (visible && secondOrder)
                visible = bNeighboursSeen(p, gw);
            if (!visible)
                continue;
            const float t = level.vecT[s];
            ++out.iVisible;
            const float residual = (value - b) * inverseAlpha - t;
            const float counts = vecCounts[s];
            const float wv = counts * value;
            const float wt = counts * t;
            plain[0] += 1.0f;
            plain[1] += value;
            plain[2] += value * value;
            plain[3] += t;
            plain[4] += t * t;
            plain[5] += value * t;
            current[0] += counts;
            current[1] += wv;
            current[2] += wv * value;
            current[3] += wt;
            current[4] += wt * t;
            current[5] += wv * t;
            if (weight > 0.0f) {
                float gx = level.vecTx[s];
                float gy = level.vecTy[s];
                if (secondOrder) {
                    // The frame's gradient beside the reference's: how far they differ tells
                    // grain from picture.
                    const float ix = 2.0f * quarterGradient * fSobelX(p, gw);
                    const float iy = 2.0f * quarterGradient * fSobelY(p, gw);
                    gradMisfit += weight * ((ix - gx) * (ix - gx) + (iy - gy) * (iy - gy));
                    gradPower += weight * (gx * gx + gy * gy);
                    gradWeight += weight;
                    gx = 0.5f * (gx + ix);
                    gy = 0.5f * (gy + iy);
                }
                float j[N];
                vJacobian<M>(gx, gy, level.vecU[s], level.vecV[s], j);
                const float wr = weight * residual;
                squares += wr * residual;
                if (smoothed) {
                    float js[N];
                    vJacobian<M>(vecSmoothGx[std::size_t(level.vecIndex[s])],
                        vecSmoothGy[std::size_t(level.vecIndex[s])], level.vecU[s], level.vecV[s], js);
                    for (int i = 0; i < N; ++i) {
                        const float wjs = weight * js[i];
                        g[i] += js[i] * wr;
                        for (int c = 0; c < N; ++c)
                            hc[i * N + c] += wjs * j[c];
                    }
                } else {
                    for (int i = 0; i < N; ++i) {
                        const float wj = weight * j[i];
                        g[i] += j[i] * wr;
                        for (int c = 0; c < N; ++c)
                            h[i * N + c] += wj * j[c];
                    }
                }
            }
            if (++run == 64)
                flush();
        }
        flush();
        out.bCross = smoothed;
    });
}

bool PlanarAligner::Private::bSane(const Homography& motion) const
{
    // A projective map keeps the hull convex and its orientation when no hull point reaches the
    // horizon (w keeps one sign) and the determinant has the sign of w; a fold breaks one of them.
    const auto& m = motion.values();
    const double det
        = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (!motion.isFinite() || vecHull.empty())
        return false;
    const Point2& first = vecHull.front();
    const double side = motion(2, 0) * first.x + motion(2, 1) * first.y + motion(2, 2) < 0.0 ? -1.0 : 1.0;
    if (!(det * side > 0.0))
        return false;
    std::vector<Point2> moved;
    for (const Point2& c : vecHull) {
        const double w = motion(2, 0) * c.x + motion(2, 1) * c.y + motion(2, 2);
        if (!(w * side > 0.0))
            return false;
        moved.push_back(motion.apply(c));
    }
    // Nor does a track's region grow or shrink 400 times from one frame to the next.
    const double area = dSignedArea(moved);
    return area > dHullArea / 400.0 && area < dHullArea * 400.0;
}

// Scaled so that the region's centre has w = 1 (so every region point has w > 0 while the
// motion is sane), which also keeps the values away from the extremes h22 = 1 can give.
Homography PlanarAligner::Private::homCentred(const Homography& h) const
{
    const Point2 c = homNormInverse.apply({0.0, 0.0});
    const double w = h(2, 0) * c.x + h(2, 1) * c.y + h(2, 2);
    if (!(std::fabs(w) > 0.0) || !std::isfinite(w))
        return h;
    std::array<double, 9> values = h.values();
    for (double& v : values)
        v /= w;
    return Homography(values);
}

std::string PlanarAligner::Private::strOutside(double inside) const
{
    char figures[64];
    std::snprintf(figures, sizeof figures, "%.0f%%, less than %.0f%%", 100.0 * inside,
        100.0 * params.dMinVisibleFraction);
    return std::string("the region has left the frame (inside: ") + figures + ")";
}

// Fits `motion` (normalised region coordinates to frame pixels) with a model from a level down
// to the finest; answer follows it (reference to frame pixels, centred).
std::optional<PlanarAligner::Private::Failed> PlanarAligner::Private::optFitLevels(FrameFit& frameFit,
    MotionModel model, int from, bool search, Homography& motion, Homography& answer, Fitted& fitted)
{
    const Rect& crop = frameFit.crop;
    const ImageF& grey = *frameFit.pGrey;
    const std::vector<ImageF>& pyramid = *frameFit.pPyramid;
    const int parts = frameFit.iParts;
    bool& smoothGrain = frameFit.bSmoothGrain;
    Rect& splineArea = frameFit.splineArea;
    bool& splineMade = frameFit.bSplineMade;
    Rect& splineMadeFor = frameFit.splineMadeFor;
    AlignResult& result = *frameFit.pResult;
    const int parameterCount = iMotionParameterCount(model);
    const int maxSteps
        = frameFit.iMaxSteps > 0 ? std::min(frameFit.iMaxSteps, params.iMaxIterations) : params.iMaxIterations;
    double& alpha = fitted.dAlpha;
    double& beta = fitted.dBeta;
    // The light the last step was taken in: each finer level's first step starts from it.
    bool lit = bool(frameFit.optStartLight);
    double startGain = lit ? frameFit.optStartLight->first : 1.0;
    double startBias = lit ? frameFit.optStartLight->second : 0.0;
    for (int l = from; l >= 0; --l) {
        const Level& level = l == 0 && pFinest ? *pFinest : vecLevels[std::size_t(l)];
        const ImageF& image = pyramid[std::size_t(l)];
        const int cropX = crop.x >> l;
        const int cropY = crop.y >> l;
        const double levelScale = std::ldexp(1.0, -l);
        if (search && l == from && params.dSearchRadius > 0.0) {
            const int radius = int(std::ceil(params.dSearchRadius * levelScale));
            vSearch(level, image, homGridToCrop(level, motion, cropX, cropY), motion, radius);
        }
        // The finest level samples B-spline coefficients, made only around where the region
        // now is (they depend on pixels a dozen away at most; the samples move less than the margin).
        const ImageF none;
        if (l == 0) {
            const auto [x0, y0, x1, y1] = adBoundsOf(motion * homNorm, vecHull);
            const double m = 16.0;
            splineArea = Rect {int(std::floor(std::max(x0 - m - crop.x, -1.0))),
                int(std::floor(std::max(y0 - m - crop.y, -1.0))), 0, 0};
            splineArea.width = int(std::ceil(std::min(x1 + m - crop.x, double(crop.width)))) - splineArea.x + 1;
            splineArea.height = int(std::ceil(std::min(y1 + m - crop.y, double(crop.height)))) - splineArea.y + 1;
            splineArea = splineArea.intersected(grey.rect());
            // A second fit of the same frame from where the first ended mostly needs the
            // same coefficients.
            if (!splineMade || !(splineArea == splineMadeFor)) {
                if (frameFit.dScaledBlur > 0.0)
                    vSplineCoefficients(
                        imgGaussianBlur(grey.view(splineArea).clone(), frameFit.dScaledBlur, 1), imgSpline, pool);
                else
                    vSplineCoefficients(grey.view(splineArea), imgSpline, pool);
                splineMade = true;
                splineMadeFor = splineArea;
            }
        }
        const ImageF& spline = l == 0 ? imgSpline : none;
        vecWeight.assign(std::size_t(level.samples()), 1.0f);
        vecCounts.assign(std::size_t(level.samples()), 1.0f);
        // How far off the motion may still be, in this level's pixels: up to a pixel as a
        // level starts, then twice the last step.
        double slack = kStartSlack;
        const double tolerance = l == 0 ? params.dTolerance : kCoarseTolerance / levelScale;
        const double gradientScale = dRadius * levelScale;
        // The motion before the level's last step.
        Homography stepped = motion;
        // Where the robust weights of a double exposure flip between two readings, the
        // steps circle through the same few motions up to the step limit. Once the circle
        // closes (far inside the tolerance), its remaining whole rounds are skipped: the
        // level ends on the same step of the round as it would after all of them.
        std::vector<std::pair<Homography, double>> visited;
        bool circled = false;
        for (int iteration = 0; iteration < maxSteps; ++iteration) {
            if (!circled) {
                visited.emplace_back(motion, slack);
                if (const int skip = iCircledSteps(visited, 1e-3 * tolerance, maxSteps - iteration)) {
                    circled = true;
                    iteration += skip;
                    if (iteration >= maxSteps)
                        break;
                }
            }
            ++result.iIterations;
            vWarpLevel(level, image, spline, splineArea.x, splineArea.y, motion, cropX, cropY);

            // Gain and bias from the previous weights, then a robust scale of the residuals
            // from a subsample.
            Moments moments;
            int visible = 0;
            {
                const int n = level.samples();
                for (int k = 0; k < n; ++k) {
                    const float value = vecWarped[std::size_t(level.vecIndex[std::size_t(k)])];
                    if (!std::isnan(value)) {
                        moments.vAdd(vecWeight[std::size_t(k)], value, level.vecT[std::size_t(k)]);
                        ++visible;
                    }
                }
            }
            // A coarse level's steps can carry a region that is partly outside further out
            // than it is: the finer levels go on from the step before.
            if (l > 0 && iteration > 0 && double(visible) < params.dMinVisibleFraction * level.samples()) {
                motion = stepped;
                answer = homCentred(motion * homNorm);
                break;
            }
            if (double(visible) < params.dMinVisibleFraction * level.samples() || visible < 2 * parameterCount)
                return Failed {AlignFailure::LeftImage, strOutside(double(visible) / level.samples())};
            fitted.iInside = visible;
            fitted.dAlpha = 1.0;
            fitted.dBeta = 0.0;
            if (params.bGainBias && !bKeepLight) {
                const double varT = moments.dVarT();
                const double varI = moments.dVarI();
                if (!(varI > 1e-12) || !(varT > 1e-12))
                    return Failed {AlignFailure::WeakMatch, "the frame is flat where the region should be"};
                alpha = std::sqrt(varI / varT);
                beta = moments.wi / moments.w - alpha * moments.wt / moments.w;
                if (iteration == 0) {
                    if (lit) {
                        alpha = startGain;
                        beta = startBias;
                    } else if (bLightKnown && std::fabs(std::log(alpha / dLastGain)) > kLightJump) {
                        // A cover or a change of light: the light that leaves the smaller
                        // median misfit is the frame's.
                        const int count = level.samples();
                        std::vector<float>& misfits = vecLightScratch;
                        auto medianMisfit = [&](double gain, double bias) {
                            misfits.clear();
                            for (int k = 0; k < count; ++k) {
                                const float value = vecWarped[std::size_t(level.vecIndex[std::size_t(k)])];
                                if (!std::isnan(value))
                                    misfits.push_back(
                                        float(std::fabs(value - gain * level.vecT[std::size_t(k)] - bias)));
                            }
                            if (misfits.empty())
                                return 0.0f;
                            auto middle = misfits.begin() + std::ptrdiff_t(misfits.size() / 2);
                            std::nth_element(misfits.begin(), middle, misfits.end());
                            return *middle;
                        };
                        if (medianMisfit(dLastGain, dLastBias) < medianMisfit(alpha, beta)) {
                            alpha = dLastGain;
                            beta = dLastBias;
                        }
                    }
                }
                lit = true;
                startGain = alpha;
                startBias = beta;
            }
            const Fit fit = stctRobustWeights(level, alpha, beta, slack);

            const bool smoothing = l == 0 && smoothGrain;
            vForModel(model,
                [&](auto m) { vIterate<decltype(m)::value>(level, alpha, beta, gradientScale, parts, smoothing); });
            double h[kMaxParameters * kMaxParameters] = {};
            double hc[kMaxParameters * kMaxParameters] = {};
            bool crossed = false;
            double gradMisfit = 0.0;
            double gradPower = 0.0;
            double gradWeight = 0.0;
            double g[kMaxParameters] = {};
            Moments current;
            Moments plain;
            int used = 0;
            double squares = 0.0;
            for (const Part& part : vecParts) {
                for (int i = 0; i < parameterCount; ++i) {
                    g[i] += part.b[i];
                    for (int j = i; j < parameterCount; ++j)
                        h[i * parameterCount + j] += part.h[i * parameterCount + j];
                    for (int j = 0; j < parameterCount; ++j)
                        hc[i * parameterCount + j] += part.cross[i * parameterCount + j];
                }
                crossed = crossed || part.bCross;
                gradMisfit += part.dGradMisfit;
                gradPower += part.dGradPower;
                gradWeight += part.dGradWeight;
                current.vAdd(part.current);
                plain.vAdd(part.plain);
                used += part.iVisible;
                squares += part.wrr;
            }
            fitted.current = current;
            fitted.plain = plain;
            fitted.iVisible = used;
            fitted.iFitting = fit.iFitting;
            fitted.dDetail = fit.dDetailFitting;
            fitted.dOpenDetail = fit.dOpenDetailFitting;
            if (!(current.w > parameterCount))
                return Failed {AlignFailure::Occluded, "too little of the region matches the reference"};

            double step[kMaxParameters] = {};
            double gc[kMaxParameters];
            std::copy(g, g + kMaxParameters, gc);
            // Smoothed, the spread is taken from the cross sums' symmetric part: the plain
            // J J^T would count the grain in the gradients as detail.
            if (crossed)
                for (int i = 0; i < parameterCount; ++i)
                    for (int j = i; j < parameterCount; ++j)
                        h[i * parameterCount + j]
                            = 0.5 * (hc[i * parameterCount + j] + hc[j * parameterCount + i]);
            const bool solved = crossed ? linalg::bSolve(parameterCount, hc, gc, step)
                                        : linalg::bSolveSpd(parameterCount, h, g, step);
            if (!solved)
                return Failed {AlignFailure::TooLittleTexture, "the region's texture does not fix its motion"};
            // Second order: move by -step; inverse compositional: undo the reference's move by step.
            Homography increment;
            if (params.eSolver == AlignSolver::SecondOrder) {
                for (int i = 0; i < parameterCount; ++i)
                    step[i] = -step[i];
                increment = homFromParameters(model, step);
            } else {
                const Result<Homography> inverse = homInverse(homFromParameters(model, step));
                if (!inverse)
                    return Failed {AlignFailure::Diverged, "the match ran away from the region"};
                increment = *inverse;
            }
            stepped = motion;
            motion = motion * increment;
            // The region's centre keeps w = 1.
            if (std::fabs(motion(2, 2)) > 0.0) {
                std::array<double, 9> values = motion.values();
                for (double& v : values)
                    v /= motion(2, 2);
                motion = Homography(values);
            }
            answer = homCentred(motion * homNorm);
            // A match that would fold or lose the region has run off what the frame shows.
            if (!bSane(answer))
                return Failed {AlignFailure::Diverged,
                    "the frame does not show the region where the frames before put it (the match ran away)"};
            // How far the increment moves the region's outline, in full-resolution pixels.
            double moved = 0.0;
            for (const Point2& c : {Point2 {-1, -1}, Point2 {1, -1}, Point2 {1, 1}, Point2 {-1, 1}}) {
                const Point2 p = increment.apply(c);
                moved = std::max(moved, std::hypot(p.x - c.x, p.y - c.y) * dRadius);
            }
            // What the residuals leave uncertain: the outline's standard deviation from the
            // parameters' covariance. Steps far below it change nothing that matters.
            const double variance = squares / std::max(1.0, current.w - parameterCount);
            const double spread = dOutlineSpread(model, h, variance);
            if (l == 0) {
                std::copy(std::begin(h), std::end(h), std::begin(fitted.adNormal));
                fitted.dSpread = spread;
                fitted.dVariance = variance;
                fitted.bCrossed = crossed;
                fitted.dGradMisfit = gradWeight > 0.0 ? gradMisfit / gradWeight : 0.0;
                fitted.dCheckSpread = vecCheckPoints.empty()
                    ? 0.0
                    : dPointSpread(model, h, variance, vecApply(homNorm, vecCheckPoints));
            }
            // Grain: where the match is already close, the frame's and the reference's
            // gradients differ by a share of their power that the picture does not
            // explain; the later steps are weighed with smoothed gradients.
            bool grainy = false;
            if (l == 0 && !smoothGrain && params.eSolver == AlignSolver::SecondOrder && moved <= kGrainSettled
                && fit.dDetailFitting >= kGrainDetailFit && gradMisfit >= kGrainyGradients * gradPower
                && gradPower > 0.0) {
                smoothGrain = true;
                grainy = true;
            }
            const double enough = std::max(tolerance, l == 0 ? 0.2 * spread : 0.0);
            if (!(moved > enough) && !grainy)
                break;
            slack = std::clamp(2.0 * moved * levelScale, kEndSlack, kStartSlack);
        }
    }
    return std::nullopt;
}

// A gain and bias fitted on every frame also take up a shift along a smooth surface's
// shading, and a plain grainy card with few marks is then placed off by more than its
// grain allows. The match is fitted again from its answer in the reference's light, and
// that answer kept where it fits as well and is as certain, until a frame shows the
// light changed or a few in a row show that keeping it changes nothing.
void PlanarAligner::Private::vFitInReferenceLight(FrameFit& frameFit, Homography& motion, AlignResult& result, Fitted& fitted)
{
    bKeepLight = true;
    Homography again = motion;
    Homography answer = result.hom;
    Fitted kept;
    frameFit.iMaxSteps = kLightSteps;
    const std::optional<Failed> refailed = optFitLevels(frameFit, params.eModel, 0, false, again, answer, kept);
    frameFit.iMaxSteps = 0;
    bool keep = false;
    if (!refailed && kept.plain.w > 0.0 && fitted.plain.w > 0.0) {
        // Each side's mean squared misfit over every visible sample, in the reference's
        // units: the light is shown changed when keeping it leaves that much more than
        // the samples' own misfit explains.
        auto misfit = [](const Moments& m, double gain, double bias) {
            const double meanI = m.wi / m.w;
            const double meanT = m.wt / m.w;
            const double cov = m.wit / m.w - meanI * meanT;
            const double offset = (meanI - bias) / gain - meanT;
            return m.dVarI() / (gain * gain) - 2.0 * cov / gain + m.dVarT() + offset * offset;
        };
        const double keptMisfit = misfit(kept.plain, 1.0, 0.0);
        const double litMisfit = std::max(1e-20, misfit(fitted.plain, fitted.dAlpha, fitted.dBeta));
        const double shown = std::min(kept.plain.w, fitted.plain.w) * (keptMisfit - litMisfit) / litMisfit;
        if (shown >= kLightShown)
            bLightSettled = true;
        keep = shown < kLightShown && kept.dSpread <= kLightSpreadSlack * fitted.dSpread
            && kept.dDetail >= kLightFit;
    }
    if (keep) {
        const double moved = dMaxDistance(vecApply(answer, vecHull), vecApply(result.hom, vecHull));
        iLightIdle = moved < std::max(kLightIdleShare * fitted.dSpread, kLightIdleMove) ? iLightIdle + 1 : 0;
        if (iLightIdle >= kLightIdleFrames)
            bLightSettled = true;
        motion = again;
        result.hom = answer;
        fitted = kept;
    } else {
        bKeepLight = false;
        iLightIdle = 0;
    }
}

// Where the finest level reaches the outline, a frame refused with it, or whose detail fits
// less than kOutlineFit, is matched again from the seed as any other region is, from the
// state the frames before left: a blurred or changed frame's edge no longer shows
// what the reference's does, and the outline's samples then pull the match where the
// frame's own detail fits less than it does kept clear of them. Where it keeps clear of the
// border instead, such a frame, or one placed less certainly than kBorderSpread, is matched
// the same way, and the border stays in for the reference's later frames: an interior that
// fails once (aliased, faint) fails on most frames, and each would cost two matches.
template <typename T>
AlignResult PlanarAligner::Private::align(const Image<T>& frame, const Homography& seed, const GreyWeights& weights,
    const Homography* previous, const AlignNeighbours* neighbours)
{
    if (!bHasReference || levelCleared.samples() == 0)
        return alignOnce(frame, seed, weights, previous, neighbours);
    const int blurVerdict = iBlurVerdict;
    const double nextVerdict = dNextVerdict;
    const bool lightSettled = bLightSettled;
    const int lightIdle = iLightIdle;
    const bool lightKnown = bLightKnown;
    const double lastGain = dLastGain;
    const double lastBias = dLastBias;
    std::vector<std::uint8_t> carried = vecCarriedCover;
    const std::array<int, 4> carriedGrid = aiCarriedGrid;
    const Homography carriedAt = homCarriedAt;
    AlignResult result = alignOnce(frame, seed, weights, previous, neighbours);
    if (result.bOk && result.dOpenDetailFraction >= kOutlineFit
        && !(bBorderCleared && !(result.dGrainUncertainty <= kBorderSpread)))
        return result;
    iBlurVerdict = blurVerdict;
    dNextVerdict = nextVerdict;
    bLightSettled = lightSettled;
    iLightIdle = lightIdle;
    bLightKnown = lightKnown;
    dLastGain = lastGain;
    dLastBias = lastBias;
    vecCarriedCover = std::move(carried);
    aiCarriedGrid = carriedGrid;
    homCarriedAt = carriedAt;
    std::swap(vecLevels.front(), levelCleared);
    const int iterations = result.iIterations;
    result = alignOnce(frame, seed, weights, previous, neighbours);
    if (bBorderCleared) {
        levelCleared = Level {};
        bBorderCleared = false;
    } else {
        std::swap(vecLevels.front(), levelCleared);
    }
    result.iIterations += iterations;
    return result;
}

template <typename T>
AlignResult PlanarAligner::Private::alignOnce(const Image<T>& frame, const Homography& seed, const GreyWeights& weights,
    const Homography* previous, const AlignNeighbours* neighbours)
{
    AlignResult result;
    result.hom = seed;
    bKeepLight = false;
    auto fail = [&](AlignFailure failure, std::string reason) {
        result.bOk = false;
        result.eFailure = failure;
        result.strReason = std::move(reason);
        return result;
    };
    if (!bHasReference)
        return fail(AlignFailure::BadInput, "there is no reference to align with");
    if (frame.empty())
        return fail(AlignFailure::BadInput, "the frame is empty");
    if (!seed.isFinite() || !homInverse(seed))
        return fail(AlignFailure::BadInput, "the starting motion cannot be used");
    if (!bSane(seed))
        return fail(AlignFailure::BadInput, "the starting motion folds or loses the region");
    Homography start = homCentred(seed);
    if (!bIsInModel(params.eModel, start, 1e-9)) {
        const Result<Homography> restricted = homRestrictToModel(params.eModel, start, vecHull);
        if (!restricted)
            return fail(AlignFailure::BadInput, "the starting motion cannot be used: " + restricted.error());
        start = homCentred(*restricted);
    }
    result.hom = start;
    if (!bSane(start))
        return fail(AlignFailure::BadInput, "the starting motion folds or loses the region");

    // Only the frame around the seeded region is read.
    const int levelCount = int(vecLevels.size());
    const int unit = 1 << (levelCount - 1);
    const auto [left, top, right, bottom] = adBoundsOf(start, vecHull);
    const double margin = params.dSearchRadius + 0.25 * std::max(right - left, bottom - top) + 4 * unit + 8;
    const double limit = 4.0 * (frame.width() + frame.height());
    auto clampCoordinate = [&](double v) { return int(std::clamp(v, -limit, limit)); };
    const Rect wanted {clampCoordinate(std::floor(left - margin)), clampCoordinate(std::floor(top - margin)), 0, 0};
    Rect area = wanted;
    area.width = clampCoordinate(std::ceil(right + margin)) - wanted.x + 1;
    area.height = clampCoordinate(std::ceil(bottom + margin)) - wanted.y + 1;
    const Rect crop = rectAligned(area, unit, frame.rect());
    if (crop.width < 2 * unit || crop.height < 2 * unit)
        return fail(AlignFailure::LeftImage, "the region has left the frame");
    const ImageF grey = imgGreyView(frame, crop, weights, imgGrey, &pool);
    vBuildPyramidInto(grey, levelCount, vecPyramid, pool.threads(), &pool);
    const std::vector<ImageF>& pyramid = vecPyramid;

    const int parts = pool.threads();
    vecParts.resize(std::size_t(parts));
    const int coarsest = std::min(levelCount, int(pyramid.size())) - 1;
    FrameFit frameFit;
    frameFit.crop = crop;
    frameFit.pGrey = &grey;
    frameFit.pPyramid = &pyramid;
    frameFit.iParts = parts;
    frameFit.pResult = &result;
    Homography motion = start * homNormInverse;
    Fitted fitted;
    std::optional<Failed> failed = optFitLevels(frameFit, params.eModel, coarsest, true, motion, result.hom, fitted);
    // On a sparse region the cover is found once the fit has settled, and the frame is then
    // judged over what it leaves visible.
    const bool findCover = bSparse && params.bRobust;
    const Level& finest = pFinest ? *pFinest : vecLevels.front();
    SparseCover sparseCover = findCover && !failed ? stctSparseCover(finest) : SparseCover {};
    // A cover pulls the match for all the robust weights (a hand's edge and shadow fit in
    // part): where it hides a tenth or more, the finest level is fitted again without it. A
    // cover that has grown since the frame before may pull the first fit too far off for it to
    // be found; the frame before's cover, grown by what a hand moves in a frame, is then left
    // out of a fit from the seed. Either fit is kept where it finds the cover anew.
    auto refit = [&](std::vector<std::uint8_t> mask, bool fromSeed) {
        vecExcluded = std::move(mask);
        aiLevelExcludedGrid = {-1, 0, 0, 0, 0};
        iExcludedX = finest.iGridX;
        iExcludedY = finest.iGridY;
        iExcludedWidth = finest.iGridWidth;
        Homography again = fromSeed ? start * homNormInverse : motion;
        Homography answer = result.hom;
        Fitted refitted;
        const std::optional<Failed> refailed
            = optFitLevels(frameFit, params.eModel, fromSeed ? coarsest : 0, fromSeed, again, answer, refitted);
        vecExcluded.clear();
        if (refailed)
            return;
        SparseCover found = stctSparseCover(finest);
        if (!found.bFound)
            return;
        motion = again;
        result.hom = answer;
        fitted = refitted;
        sparseCover = std::move(found);
        failed.reset();
    };
    auto grown = [&](const std::vector<std::uint8_t>& mask, int radius) {
        std::vector<float> grid;
        std::vector<std::uint8_t> out;
        vGrowMask(mask, finest.iGridWidth, finest.iGridHeight, radius, grid, vecBoxScratch, pool, out);
        return out;
    };
    const std::array<int, 4> finestGrid {finest.iGridX, finest.iGridY, finest.iGridWidth, finest.iGridHeight};
    const bool carried = findCover && previous && !vecCarriedCover.empty() && aiCarriedGrid == finestGrid
        && dMaxDistance(vecApply(*previous, vecHull), vecApply(homCarriedAt, vecHull)) < 1e-3;
    const bool seen = sparseCover.bSeen;
    const double seenShare = sparseCover.dShare;
    const double seenFit = sparseCover.dOpenDetail;
    if (sparseCover.bFound) {
        // Background all round, in a shape drawn wider than the surface: the surface's own
        // outline lies beside it and its samples see the background move, so the ring is left
        // out a square wider.
        if (sparseCover.bRing)
            refit(grown(sparseCover.vecMask, kCoverRadius), false);
        else if (sparseCover.dShare * (1.0 - sparseCover.dFlatShare) >= kMinRefitShare)
            refit(sparseCover.vecMask, false);
    } else if (carried && (failed || seen)) {
        refit(grown(vecCarriedCover, 2 * kCoverRadius), true);
    }
    // Kept for the frame after once this frame is matched.
    std::vector<std::uint8_t> carry = sparseCover.bFound ? sparseCover.vecMask : std::vector<std::uint8_t> {};
    // A cover followed from the frame before that is still there while the rest no longer
    // fits: the residuals' scale is then set by the cover, and no figure of the plain fit can
    // be trusted.
    if (carried && !sparseCover.bFound && seen) {
        char figures[96];
        std::snprintf(figures, sizeof figures, "%.0f%% hidden, %.0f%% of the detail around it fits", 100.0 * seenShare,
            100.0 * seenFit);
        return fail(
            AlignFailure::Occluded, std::string("the region is covered and what shows does not fit (") + figures + ")");
    }
    // A cover followed from the frame before that has grown over what was left to match: the
    // match of the rest then runs off, and the cover, not a fold, is what the frame shows.
    if (failed && failed->eFailure == AlignFailure::Diverged && carried) {
        int hidden = 0;
        for (const int index : finest.vecIndex)
            hidden += vecCarriedCover[std::size_t(index)] ? 1 : 0;
        const double before = double(hidden) / std::max(1, finest.samples());
        if (before >= kMinRefitShare) {
            char figures[64];
            std::snprintf(figures, sizeof figures, "%.0f%% showed on the frame before", 100.0 * (1.0 - before));
            return fail(AlignFailure::Occluded,
                std::string("too much of the region is covered (") + figures
                    + ", and the match of what shows ran away)");
        }
    }
    if (failed)
        return fail(failed->eFailure, failed->strReason);
    // An overlay left out of the fit is a cover like any other: what shows must fit.
    if (!sparseCover.bFound && !vecFlat.empty() && vecFlat.size() == vecFitState.size()) {
        int inside = 0;
        int flat = 0;
        for (std::size_t i = 0; i < vecFlat.size(); ++i) {
            inside += (vecFitState[i] & kFitSample) ? 1 : 0;
            flat += (vecFitState[i] & kFitSample) && vecFlat[i] ? 1 : 0;
        }
        const double share = inside > 0 ? double(flat) / inside : 0.0;
        if (share >= kMinCoverShare && fitted.dOpenDetail < kCoverOpenFit) {
            char figures[96];
            std::snprintf(figures, sizeof figures, "%.0f%% hidden, %.0f%% of the detail around it fits", 100.0 * share,
                100.0 * fitted.dOpenDetail);
            return fail(AlignFailure::Occluded,
                std::string("the region is covered and what shows does not fit (") + figures + ")");
        }
    }
    // A gain and bias fitted on every frame also take up a shift along a smooth surface's
    // shading, and a plain grainy card with few marks is then placed off by more than its
    // grain allows. The match is fitted again from its answer in the reference's light, and
    // that answer kept where it fits as well and is as certain, until a frame shows the
    // light changed or a few in a row show that keeping it changes nothing.
    if (params.bGainBias && !bLightSettled && !sparseCover.bFound && fitted.dDetail >= kLightFit)
        vFitInReferenceLight(frameFit, motion, result, fitted);
    const Moments& finalCurrent = fitted.current;
    const Moments& finalPlain = fitted.plain;
    const int finalInside = fitted.iInside;
    const int finalFitting = fitted.iFitting;
    const double finalDetail = fitted.dDetail;
    const double alpha = fitted.dAlpha;
    const double beta = fitted.dBeta;
    result.dUncertainty = fitted.dSpread;
    if (params.bGrainUncertainty)
        result.dGrainUncertainty = dGrainSpread(params.eModel, vecLevels.front(), fitted.adNormal, fitted.dVariance,
            fitted.dGradMisfit, fitted.bCrossed ? kSmoothedGrainShare : 1.0);
    result.dCheckUncertainty = fitted.dCheckSpread;
    // The check points' spread is also taken with each sample's own misfit (the warp and
    // weights of the fit's last step are still at hand); the larger of the two stands.
    if (params.bPixelMisfitSpread && !vecCheckPoints.empty() && std::isfinite(fitted.dCheckSpread))
        result.dCheckUncertainty = std::max(fitted.dCheckSpread,
            dMisfitPointSpread(params.eModel, vecLevels.front(), alpha, beta, dRadius, fitted.adNormal,
                vecApply(homNorm, vecCheckPoints)));

    const int total = vecLevels.front().samples();
    // What fits is judged over the part of the region inside the frame: a surface leaving the
    // frame is followed on what is left of it.
    result.dVisibleFraction = double(finalInside) / total;
    result.dInlierFraction = double(finalFitting) / std::max(1, finalInside);
    result.dDetailFraction = finalDetail;
    result.dOpenDetailFraction = sparseCover.bFound ? sparseCover.dOpenDetail : fitted.dOpenDetail;
    result.dCoveredFraction = sparseCover.bFound ? sparseCover.dShare : 0.0;
    result.dCorrelation = finalCurrent.dCorrelation();
    result.dPlainCorrelation = finalPlain.dCorrelation();
    result.dGain = alpha;
    result.dBias = beta;
    char figures[64];
    if (result.dVisibleFraction < params.dMinVisibleFraction)
        return fail(AlignFailure::LeftImage, strOutside(result.dVisibleFraction));
    if (result.dCorrelation < params.dMinCorrelation) {
        std::snprintf(figures, sizeof figures, "%.2f, below %.2f", result.dCorrelation, params.dMinCorrelation);
        return fail(AlignFailure::WeakMatch, std::string("the match is too weak (correlation ") + figures + ")");
    }
    if (result.dInlierFraction < params.dMinInlierFraction) {
        std::snprintf(figures, sizeof figures, "%.0f%%", 100.0 * result.dInlierFraction);
        return fail(AlignFailure::Occluded, std::string("too little of the region matches (") + figures + ")");
    }
    if (sparseCover.bFound && 1.0 - sparseCover.dShare < params.dMinInlierFraction) {
        std::snprintf(figures, sizeof figures, "%.0f%%", 100.0 * (1.0 - sparseCover.dShare));
        return fail(AlignFailure::Occluded, std::string("too much of the region is covered (") + figures + " shows)");
    }
    // The pixels that fit may be the plain parts only, which match almost anywhere.
    const double detailShown = sparseCover.bFound ? sparseCover.dOpenDetail : result.dDetailFraction;
    if (detailShown < params.dMinInlierFraction) {
        std::snprintf(figures, sizeof figures, "%.0f%%", 100.0 * detailShown);
        return fail(
            AlignFailure::WeakMatch, std::string("too little of the region's detail matches (") + figures + ")");
    }
    // Once the frame's figures are taken (a cover found on a sparse region is left out of
    // the fit only for its own refit).
    if (frameFit.bSmoothGrain && !sparseCover.bFound)
        vRefineOnScaledBlur(frameFit, motion, result, alpha, beta);
    // Motion blur: the frame and the reference each smeared along their own motion. Where the
    // two differ, each side is blurred by the other's motion, so both carry both blurs, and
    // the finest level is fitted again from the plain answer; the match's figures stay the
    // plain match's.
    // The blurred level and the frame's taps of a blur-matched answer, for the model check.
    Level blurMatched;
    std::vector<Homography> blurMatchedTaps;
    if (dShutter > 0.0 && optReferenceMotion && previous)
        vMatchBlur(frameFit, *previous, neighbours, motion, result, blurMatched, blurMatchedTaps);
    // A model short of perspective fits a tilting surface only so far, and its best answer
    // still correlates well: the perspective match from that answer shows how far off it is.
    // The check starts on the coarsest level, as the difference can be a few pixels. When perspective
    // cannot be fitted (too little texture for its eight parameters) there is nothing better
    // to compare with, and the answer stands.
    if (params.dMaxModelError > 0.0 && params.eModel != MotionModel::Perspective) {
        Homography check = motion;
        Homography checked = result.hom;
        Fitted perspective;
        // A blur-matched answer is checked against a perspective match blurred alike.
        if (result.bBlurMatched) {
            pFinest = &blurMatched;
            vecTaps = blurMatchedTaps;
        }
        const std::optional<Failed> unchecked
            = optFitLevels(frameFit, MotionModel::Perspective, coarsest, false, check, checked, perspective);
        pFinest = nullptr;
        vecTaps.clear();
        if (!unchecked) {
            double apart = 0.0;
            for (const std::vector<Point2>* points : {&vecHull, &vecCheckPoints})
                for (const Point2& p : *points) {
                    const Point2 a = result.hom.apply(p);
                    const Point2 b = checked.apply(p);
                    apart = std::max(apart, std::hypot(a.x - b.x, a.y - b.y));
                }
            result.dModelError = apart;
            if (apart > params.dMaxModelError + 3.0 * perspective.dSpread) {
                std::snprintf(figures, sizeof figures, "%.1f px", apart);
                return fail(AlignFailure::ModelTooSimple,
                    std::string("the motion model cannot follow the shape (a perspective match puts it ")
                        + figures + " away)");
            }
        }
    }
    if (previous) {
        vecCarriedCover = std::move(carry);
        aiCarriedGrid = finestGrid;
        homCarriedAt = result.hom;
    }
    if (params.bGainBias) {
        bLightKnown = true;
        dLastGain = alpha;
        dLastBias = beta;
    }
    result.bOk = true;
    result.eFailure = AlignFailure::None;
    result.strReason.clear();
    return result;
}

// Where a grainy frame shows the surface larger than the reference does, read at the
// reference's samples it holds finer detail of the surface than the reference, and finer
// grain: the fit's steps misread both as motion. The answer takes kScaledBlurSteps more from
// where it is, on the frame blurred to the reference's detail (kScaledBlur). The frame's
// figures stay the plain fit's: the blur also takes grain out of the misfit, and they would
// then understate how uncertain the place is. On a clean picture the blur that matches
// depends on how sharply it was drawn, which the frames do not tell: a fixed one cost sharp
// cards more than it gained.
void PlanarAligner::Private::vRefineOnScaledBlur(
    FrameFit& frameFit, Homography& motion, AlignResult& result, double gain, double bias)
{
    const Point2 centre = homNormInverse.apply({0.0, 0.0});
    const Homography toFrame = motion * homNorm;
    const Point2 c = toFrame.apply(centre);
    const Point2 x = toFrame.apply({centre.x + 1.0, centre.y});
    const Point2 y = toFrame.apply({centre.x, centre.y + 1.0});
    const double scale = std::sqrt(std::fabs((x.x - c.x) * (y.y - c.y) - (x.y - c.y) * (y.x - c.x)));
    if (!std::isfinite(scale) || scale <= kScaledBlurFrom)
        return;
    // The later fits of the frame read it as it is: its coefficients are kept aside.
    std::swap(imgSpline, imgSplineKept);
    const Rect area = frameFit.splineArea;
    const Rect madeFor = frameFit.splineMadeFor;
    const bool made = frameFit.bSplineMade;
    frameFit.dScaledBlur = kScaledBlur * std::sqrt(scale * scale - 1.0);
    frameFit.bSplineMade = false;
    Homography again = motion;
    Homography answer = result.hom;
    Fitted refitted;
    frameFit.iMaxSteps = kScaledBlurSteps;
    frameFit.optStartLight = std::make_pair(gain, bias);
    const std::optional<Failed> failed = optFitLevels(frameFit, params.eModel, 0, false, again, answer, refitted);
    frameFit.optStartLight.reset();
    frameFit.iMaxSteps = 0;
    frameFit.dScaledBlur = 0.0;
    std::swap(imgSpline, imgSplineKept);
    frameFit.splineArea = area;
    frameFit.splineMadeFor = madeFor;
    frameFit.bSplineMade = made;
    if (failed || dMaxDistance(vecApply(answer, vecHull), vecApply(result.hom, vecHull)) > kScaledBlurMove)
        return;
    motion = again;
    result.hom = answer;
}

int iCircledSteps(const std::vector<std::pair<Homography, double>>& visited, double within, int left)
{
    const std::vector<Point2> square {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const auto same = [&](const std::pair<Homography, double>& a, const std::pair<Homography, double>& b) {
        return std::fabs(a.second - b.second) <= 1e-3 * std::max(a.second, b.second)
            && dMaxDistance(vecApply(a.first, square), vecApply(b.first, square)) < within;
    };
    const std::size_t n = visited.size();
    for (std::size_t period = 2; period <= 4 && n >= 2 * period; ++period) {
        bool round = true;
        for (std::size_t j = 1; j <= period && round; ++j)
            round = same(visited[n - j], visited[n - j - period]);
        if (round)
            return std::max(0, left) / int(period) * int(period);
    }
    return 0;
}

} // namespace standin::imaging
