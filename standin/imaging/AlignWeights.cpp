// What the residuals say: how certain a place is, flat overlays and covers, and the samples'
// robust weights.

#include "AlignPrivate.h"

namespace standin::imaging {

// The largest standard deviation (full-resolution pixels) of a corner of the region's unit
// square in normalised coordinates, for parameters of covariance variance x normal^-1.
double PlanarAligner::Private::dOutlineSpread(MotionModel model, const double* normal, double variance) const
{
    return dPointSpread(model, normal, variance, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
}

namespace {

// N^-1 of a normal matrix, column by column; false where it is singular.
bool bInvertNormal(int n, const double* normal, double* inverse)
{
    for (int c = 0; c < n; ++c) {
        double unit[kMaxParameters] = {};
        double column[kMaxParameters] = {};
        unit[c] = 1.0;
        if (!linalg::bSolveSpd(n, normal, unit, column))
            return false;
        for (int r = 0; r < n; ++r)
            inverse[r * n + c] = column[r];
    }
    return true;
}

} // namespace

// The same for points given in normalised coordinates.
double PlanarAligner::Private::dPointSpread(
    MotionModel model, const double* normal, double variance, const std::vector<Point2>& normalised) const
{
    const int n = iMotionParameterCount(model);
    double inverse[kMaxParameters * kMaxParameters] = {};
    if (!bInvertNormal(n, normal, inverse))
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (const Point2& corner : normalised) {
        double sum = 0.0;
        for (const auto& [gx, gy] : {std::pair<float, float> {1.0f, 0.0f}, std::pair<float, float> {0.0f, 1.0f}}) {
            float j[kMaxParameters] = {};
            vJacobianOf(model, gx, gy, float(corner.x), float(corner.y), j);
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b)
                    sum += double(j[a]) * inverse[a * n + b] * double(j[b]);
        }
        worst = std::max(worst, sum);
    }
    return std::sqrt(std::max(0.0, worst * variance)) * dRadius;
}

// Each part's sum of (weight x residual)^2 J J^T over its samples, for the warp and weights
// of the last step (the misfit's share of the sandwich covariance).
template <MotionModel M>
void PlanarAligner::Private::vAddMisfit(const Level& level, double alpha, double beta, double gradientScale, int parts)
{
    constexpr int N = kCount<M>;
    const bool secondOrder = params.eSolver == AlignSolver::SecondOrder;
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const float quarterGradient = float(0.0625 * gradientScale / alpha);
    pool.vRun(parts, [&](int part) {
        Part& out = vecParts[std::size_t(part)];
        std::fill(std::begin(out.misfit), std::end(out.misfit), 0.0);
        const int begin = int(std::int64_t(n) * part / parts);
        const int end = int(std::int64_t(n) * (part + 1) / parts);
        for (int k = begin; k < end; ++k) {
            const std::size_t s = std::size_t(k);
            const float weight = vecWeight[s];
            const float* p = vecWarped.data() + level.vecIndex[s];
            if (!(weight > 0.0f) || std::isnan(p[0]))
                continue;
            float gx = level.vecTx[s];
            float gy = level.vecTy[s];
            if (secondOrder) {
                if (!bNeighboursSeen(p, gw))
                    continue;
                gx = 0.5f * gx + quarterGradient * fSobelX(p, gw);
                gy = 0.5f * gy + quarterGradient * fSobelY(p, gw);
            }
            float j[N];
            vJacobian<M>(gx, gy, level.vecU[s], level.vecV[s], j);
            const double wr = double(weight) * ((double(p[0]) - beta) / alpha - double(level.vecT[s]));
            const double wr2 = wr * wr;
            for (int i = 0; i < N; ++i)
                for (int c = i; c < N; ++c)
                    out.misfit[i * N + c] += wr2 * double(j[i]) * double(j[c]);
        }
    });
}

// The largest standard deviation (full-resolution pixels) of the points given in normalised
// coordinates, by the sandwich covariance N^-1 (sum of (w r)^2 J J^T) N^-1 of the last step's
// samples. It does not take the residuals to be of one size everywhere: on smooth shading with
// a few marks the misfit gathers at the marks, which also carry the fit, and the residuals'
// mean size over the whole patch leaves the point several times too certain.
double PlanarAligner::Private::dMisfitPointSpread(MotionModel model, const Level& level, double alpha, double beta,
    double gradientScale, const double* normal, const std::vector<Point2>& normalised)
{
    const int n = iMotionParameterCount(model);
    const int parts = int(vecParts.size());
    vForModel(model, [&](auto m) { vAddMisfit<decltype(m)::value>(level, alpha, beta, gradientScale, parts); });
    double misfit[kMaxParameters * kMaxParameters] = {};
    for (const Part& part : vecParts)
        for (int i = 0; i < n; ++i)
            for (int c = i; c < n; ++c)
                misfit[i * n + c] += part.misfit[i * n + c];
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < i; ++c)
            misfit[i * n + c] = misfit[c * n + i];
    double inverse[kMaxParameters * kMaxParameters] = {};
    if (!bInvertNormal(n, normal, inverse))
        return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (const Point2& point : normalised) {
        double sum = 0.0;
        for (const auto& [gx, gy] : {std::pair<float, float> {1.0f, 0.0f}, std::pair<float, float> {0.0f, 1.0f}}) {
            float j[kMaxParameters] = {};
            vJacobianOf(model, gx, gy, float(point.x), float(point.y), j);
            // a = N^-1 j; the point's variance along this axis is a^T misfit a.
            double a[kMaxParameters] = {};
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    a[r] += inverse[r * n + c] * double(j[c]);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    sum += a[r] * misfit[r * n + c] * a[c];
        }
        worst = std::max(worst, sum);
    }
    // The samples' degrees of freedom, as for the residuals' variance.
    const int samples = level.samples();
    const double freedom = samples > n ? double(samples) / double(samples - n) : 1.0;
    return std::sqrt(std::max(0.0, worst * freedom)) * dRadius;
}

// Each part's geometry sum for dGrainSpread, with the weights of the last step.
template <MotionModel M> void PlanarAligner::Private::vAddGeometry(const Level& level, int parts)
{
    constexpr int N = kCount<M>;
    const bool secondOrder = params.eSolver == AlignSolver::SecondOrder;
    const int n = level.samples();
    const int gw = level.iGridWidth;
    pool.vRun(parts, [&](int part) {
        Part& out = vecParts[std::size_t(part)];
        std::fill(std::begin(out.geometry), std::end(out.geometry), 0.0);
        const int begin = int(std::int64_t(n) * part / parts);
        const int end = int(std::int64_t(n) * (part + 1) / parts);
        // Float sums over short runs, as the step's.
        float sums[N * N] = {};
        int run = 0;
        auto flush = [&] {
            for (int i = 0; i < N * N; ++i) {
                out.geometry[i] += sums[i];
                sums[i] = 0.0f;
            }
            run = 0;
        };
        for (int k = begin; k < end; ++k) {
            const std::size_t s = std::size_t(k);
            const float weight = vecWeight[s];
            const float* p = vecWarped.data() + level.vecIndex[s];
            if (!(weight > 0.0f) || std::isnan(p[0]) || (secondOrder && !bNeighboursSeen(p, gw)))
                continue;
            float jx[N];
            float jy[N];
            vJacobian<M>(1.0f, 0.0f, level.vecU[s], level.vecV[s], jx);
            vJacobian<M>(0.0f, 1.0f, level.vecU[s], level.vecV[s], jy);
            for (int i = 0; i < N; ++i) {
                const float wx = weight * jx[i];
                const float wy = weight * jy[i];
                for (int c = 0; c < N; ++c)
                    sums[i * N + c] += wx * jx[c] + wy * jy[c];
            }
            if (++run == 64)
                flush();
        }
        flush();
    });
}

// The outline's spread (as dOutlineSpread) with the grain's share taken out of the normal
// matrix. Grain in the gradients a step is weighed with adds its own power to the normal
// matrix, the more so where the picture's gradients are faint: on a smooth card under grain
// the plain spread reads the grain as detail and stays small however far off the fit lands.
// The grain's power is measured by how far the frame's and the reference's gradients differ
// (gradMisfit: their mean squared difference; the picture's own gradients cancel where the
// match is right); the share of it that a normal matrix holds is 1 with the plain
// second-order gradients and noiseShare otherwise.
double PlanarAligner::Private::dGrainSpread(
    MotionModel model, const Level& level, const double* normal, double variance, double gradMisfit, double noiseShare)
{
    const int n = iMotionParameterCount(model);
    const int parts = int(vecParts.size());
    vForModel(model, [&](auto m) { vAddGeometry<decltype(m)::value>(level, parts); });
    double geometry[kMaxParameters * kMaxParameters] = {};
    for (const Part& part : vecParts)
        for (int i = 0; i < n * n; ++i)
            geometry[i] += part.geometry[i];
    // Grain of variance v per axis in each of the two gradients: their difference carries
    // 4v over both axes, their mean v / 2 per axis.
    const double perAxis = gradMisfit / 8.0;
    double picture[kMaxParameters * kMaxParameters] = {};
    for (int i = 0; i < n * n; ++i)
        picture[i] = normal[i] - noiseShare * perAxis * geometry[i];
    return dOutlineSpread(model, picture, variance);
}

void PlanarAligner::Private::vFindFlat(const Level& level)
{
    vecFlat.clear();
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    if (!params.bRobust || std::min(gw, gh) < 3 * kFlatBlock)
        return;
    const int bw = (gw + kFlatBlock - 1) / kFlatBlock;
    const int bh = (gh + kFlatBlock - 1) / kFlatBlock;
    const std::size_t blocks = std::size_t(bw) * std::size_t(bh);
    auto fine = [gw](const float* p) { return p[0] - 0.25f * (p[-1] + p[1] + p[-gw] + p[gw]); };
    if (level.vecFineBlock.size() != blocks) {
        std::vector<float>& grid = vecFlatScratch;
        grid.assign(cells, std::numeric_limits<float>::quiet_NaN());
        const int n = level.samples();
        for (int k = 0; k < n; ++k)
            if (level.vecOnOutline.empty() || !level.vecOnOutline[std::size_t(k)])
                grid[std::size_t(level.vecIndex[std::size_t(k)])] = level.vecT[std::size_t(k)];
        level.vecFineCells.clear();
        level.vecFineBlock.assign(blocks, 0.0f);
        level.vecFineCount.assign(blocks, 0.0f);
        for (int k = 0; k < n; ++k) {
            const int i = level.vecIndex[std::size_t(k)];
            if (i <= gw || std::size_t(i) + std::size_t(gw) >= cells)
                continue;
            const float f = fine(grid.data() + i);
            if (std::isnan(f))
                continue;
            const int block = (i / gw) / kFlatBlock * bw + (i % gw) / kFlatBlock;
            level.vecFineCells.push_back({i, block});
            level.vecFineBlock[std::size_t(block)] += f * f;
            level.vecFineCount[std::size_t(block)] += 1.0f;
        }
        std::vector<float>& means = vecFlatRatios;
        means.clear();
        for (std::size_t b = 0; b < blocks; ++b)
            if (level.vecFineCount[b] >= 0.75f * kFlatBlock * kFlatBlock)
                means.push_back(level.vecFineBlock[b] / level.vecFineCount[b]);
        float middle = 0.0f;
        if (!means.empty()) {
            auto at = means.begin() + std::ptrdiff_t(means.size() / 2);
            std::nth_element(means.begin(), at, means.end());
            middle = *at;
        }
        level.fFineMedian = middle;
    }
    if (level.vecFineCells.empty() || level.fFineMedian < kFlatLeast)
        return;
    // The frame's fine detail on the same cells; a block the frame does not show whole is
    // neither judged nor sets the median.
    std::vector<float>& frame = vecFlatScratch;
    frame.assign(blocks, 0.0f);
    for (const auto& [i, block] : level.vecFineCells) {
        const float f = fine(vecWarped.data() + i);
        frame[std::size_t(block)] += std::isnan(f) ? std::numeric_limits<float>::infinity() : f * f;
    }
    const float least = kFlatReference * level.fFineMedian;
    auto counted = [&](std::size_t b) {
        const float count = level.vecFineCount[b];
        return count >= 0.75f * kFlatBlock * kFlatBlock && level.vecFineBlock[b] > least * count
            && std::isfinite(frame[b]);
    };
    std::vector<float>& ratios = vecFlatRatios;
    ratios.clear();
    for (std::size_t b = 0; b < blocks; ++b)
        if (counted(b))
            ratios.push_back(frame[b] / level.vecFineBlock[b]);
    if (ratios.size() < 16)
        return;
    auto at = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), at, ratios.end());
    const float lowest = kFlatRatio * *at;
    vecFlat.assign(cells, 0);
    int flagged = 0;
    // A block beside one taken is taken too: the blocks that straddle the overlay's edge
    // show some of the surface's grain and are not found flat, while the rest of them pulls.
    const int grow = kFlatBlock;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const std::size_t b = std::size_t(by) * std::size_t(bw) + std::size_t(bx);
            if (!counted(b) || frame[b] >= lowest * level.vecFineBlock[b])
                continue;
            ++flagged;
            for (int y = std::max(0, by * kFlatBlock - grow); y < std::min(gh, (by + 1) * kFlatBlock + grow); ++y) {
                std::uint8_t* row = vecFlat.data() + std::size_t(y) * std::size_t(gw);
                std::fill(row + std::max(0, bx * kFlatBlock - grow), row + std::min(gw, (bx + 1) * kFlatBlock + grow), std::uint8_t(1));
            }
        }
    if (flagged == 0)
        vecFlat.clear();
}

// Something in front of a sparse region, found after the fit: the marks of a blurred or
// misplaced surface misfit where the marks are, a cover also over the plain parts between
// them. A cover is a coherent patch of squares that misfit nearly whole, grown from squares
// whose plain samples misfit; it is taken only where the rest of the region fits. The fit's
// cut follows the median residual, which a large cover raises: the rest is judged again by
// a cut from its own residuals, and the cover found anew with it.
PlanarAligner::Private::SparseCover PlanarAligner::Private::stctSparseCover(const Level& level)
{
    SparseCover out;
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    if (vecFitState.size() != cells || vecEnergy.size() != cells || std::min(gw, gh) < 3 * (2 * kCoverRadius + 1))
        return out;
    const int n = level.samples();
    const float full = float((2 * kCoverRadius + 1) * (2 * kCoverRadius + 1));
    // The grids are kept between frames: fresh ones would fault their pages in on every call.
    CoverScratch& c = coverScratch;
    std::vector<std::uint8_t>& state = c.vecState;
    state = vecFitState;
    const bool flats = vecFlat.size() == cells;
    auto isFlat = [&](std::size_t i) { return flats && vecFlat[i] && (state[i] & kFitSample); };
    for (std::size_t i = 0; i < cells; ++i)
        if (isFlat(i))
            state[i] |= kFitMisfit;
    std::vector<float>& misfit = c.vecMisfit;
    std::vector<float>& count = c.vecCount;
    std::vector<float>& plainMisfit = c.vecPlainMisfit;
    std::vector<float>& plain = c.vecPlain;
    std::vector<std::uint8_t>& solid = c.vecSolid;
    std::vector<std::uint8_t>& grown = c.vecGrown;
    std::vector<std::uint8_t>& seed = c.vecSeed;
    std::vector<int>& label = c.vecLabel;
    std::vector<int>& stack = c.vecStack;
    std::vector<std::uint8_t>& taken = c.vecTaken;
    for (std::vector<float>* grid : {&misfit, &count, &plainMisfit, &plain})
        grid->resize(cells);
    solid.resize(cells);
    seed.resize(cells);
    label.resize(cells);
    int coveredSamples = 0;
    // The patches taken as covered for the states at hand: label and taken.
    auto find = [&]() {
        std::fill(misfit.begin(), misfit.end(), 0.0f);
        std::fill(count.begin(), count.end(), 0.0f);
        std::fill(plainMisfit.begin(), plainMisfit.end(), 0.0f);
        std::fill(plain.begin(), plain.end(), 0.0f);
        for (std::size_t i = 0; i < cells; ++i) {
            if (!(state[i] & kFitSample))
                continue;
            count[i] = 1.0f;
            misfit[i] = (state[i] & kFitMisfit) ? 1.0f : 0.0f;
            if (state[i] & kFitPlain) {
                plain[i] = 1.0f;
                plainMisfit[i] = misfit[i];
            }
        }
        vBoxSum(misfit, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vBoxSum(count, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vBoxSum(plainMisfit, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vBoxSum(plain, vecBoxScratch, gw, gh, kCoverRadius, pool);
        // Solid: a square of the region that misfits nearly whole; seed: one whose plain
        // samples do as well.
        for (std::size_t i = 0; i < cells; ++i) {
            const bool whole = (state[i] & kFitSample) && count[i] >= 0.5f * full && misfit[i] >= 0.9f * count[i];
            solid[i] = whole || isFlat(i) ? 1 : 0;
            seed[i] = (whole && plain[i] >= 0.25f * count[i] && plainMisfit[i] >= 0.9f * plain[i]) || isFlat(i) ? 1 : 0;
        }
        vGrowMask(solid, gw, gh, kCoverRadius, misfit, vecBoxScratch, pool, grown);
        // Components of the grown squares; a cover's squares misfit over the plain parts too,
        // a smear's only where the marks are.
        std::fill(label.begin(), label.end(), -1);
        taken.clear();
        coveredSamples = 0;
        for (std::size_t start = 0; start < cells; ++start) {
            if (label[start] >= 0 || !grown[start] || !(state[start] & kFitSample))
                continue;
            const int id = int(taken.size());
            int samples = 0;
            int solids = 0;
            int seeds = 0;
            label[start] = id;
            stack.assign(1, int(start));
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                ++samples;
                solids += solid[std::size_t(at)];
                seeds += seed[std::size_t(at)];
                const int x = at % gw;
                const int y = at / gw;
                const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& p : around) {
                    if (p[0] < 0 || p[1] < 0 || p[0] >= gw || p[1] >= gh)
                        continue;
                    const std::size_t next = std::size_t(p[1]) * std::size_t(gw) + std::size_t(p[0]);
                    if (label[next] >= 0 || !grown[next] || !(state[next] & kFitSample))
                        continue;
                    label[next] = id;
                    stack.push_back(int(next));
                }
            }
            const bool cover = seeds >= kCoverSeedShare * solids;
            taken.push_back(cover ? 1 : 0);
            coveredSamples += cover ? samples : 0;
        }
    };
    auto isTaken = [&](std::size_t index) { return label[index] >= 0 && taken[std::size_t(label[index])]; };
    // Nearly every sample fits: no patch that misfits nearly whole can be large enough.
    int inside = 0;
    int misfits = 0;
    for (const std::uint8_t cell : state) {
        inside += (cell & kFitSample) ? 1 : 0;
        misfits += (cell & kFitMisfit) ? 1 : 0;
    }
    if (inside == 0 || misfits < 0.5 * kMinCoverShare * inside)
        return out;
    find();
    if (coveredSamples < kMinCoverShare * inside)
        return out;
    // The cut again, from the residuals outside the cover.
    std::vector<float>& rest = c.vecRest;
    rest.clear();
    const int step = std::max(1, n / 4096);
    for (int k = 0; k < n; k += step) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        if ((state[index] & kFitSample) && !isTaken(index))
            rest.push_back(vecEnergy[index] / std::max(vecCount[index], 1.0f));
    }
    if (rest.empty())
        return out;
    auto middle = rest.begin() + std::ptrdiff_t(rest.size() / 2);
    std::nth_element(rest.begin(), middle, rest.end());
    const double scale = std::max(std::sqrt(double(*middle)), 0.03 * level.dTStd);
    const float cutSquared = float(kLocalCut * kLocalCut * scale * scale);
    const float fitAllowance = float(kLocalCut * kLocalCut * kFitSlack * kFitSlack);
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        if (!(state[index] & kFitSample))
            continue;
        const float residual = vecEnergy[index] / std::max(vecCount[index], 1.0f);
        const bool matches = residual < cutSquared + fitAllowance * level.vecDetail[std::size_t(k)];
        state[index] = std::uint8_t((state[index] & ~kFitMisfit) | (matches && !isFlat(index) ? 0 : kFitMisfit));
    }
    find();
    if (coveredSamples < kMinCoverShare * inside)
        return out;
    out.bSeen = true;
    double openDetail = 0.0;
    double openFitting = 0.0;
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        if (!(state[index] & kFitSample) || isTaken(index))
            continue;
        const double detail = level.vecDetail[std::size_t(k)];
        openDetail += detail;
        openFitting += (state[index] & kFitMisfit) ? 0.0 : detail;
    }
    out.vecMask.assign(cells, 0);
    int flat = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        out.vecMask[i] = isTaken(i) ? 1 : 0;
        flat += isTaken(i) && isFlat(i) ? 1 : 0;
    }
    out.dFlatShare = coveredSamples > 0 ? double(flat) / coveredSamples : 0.0;
    out.dShare = double(coveredSamples) / inside;
    out.dOpenDetail = openDetail > 0.0 ? openFitting / openDetail : 0.0;
    // A ring along the outline all round; a hand or a card in front comes in from one side.
    out.bRing = bAllRound(state, out.vecMask, gw, gh);
    // The rest of the region must fit: where the marks misfit too, the patch is no cover.
    out.bFound = out.dOpenDetail >= kCoverOpenFit;
    return out;
}

// The robust weights of the samples for the current warp, and how many samples count
// (weight above 0) and what share of the region's detail lies in them.
// A pixel's weight follows the root mean square residual of its 5 x 5 neighbourhood, not its
// own residual alone: noise averages out there while an occluder's residuals do not, so the
// cut can be tight without dropping good pixels, and an occluder's pixels that happen to
// match stay out with their neighbours. The cut follows the median neighbourhood, so it
// adapts to noise and to how far from the answer a coarse level starts. On a sparse region
// the median is that of the plain parts, which match wherever the marks are; a mark's pixels
// would all be cut while the motion is still off, and nothing would pull it on. There the
// cut also allows what a misalignment of `slack` level pixels leaves on the pixel's detail.
PlanarAligner::Private::Fit PlanarAligner::Private::stctRobustWeights(
    const Level& level, double alpha, double beta, double slack)
{
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    vecEnergy.assign(cells, 0.0f);
    vecCount.assign(cells, 0.0f);
    // The samples on the outline pull the fit, weighed by their own neighbourhoods; every
    // judgement (the residuals' scale, what fits, covers, overlays) is over the samples clear
    // of it, each by its neighbours among them, as on any other region.
    const bool outline = !level.vecOnOutline.empty();
    auto onOutline = [&](std::size_t s) { return outline && level.vecOnOutline[s]; };
    if (outline && vecOutlineEnergy.size() != cells) {
        vecOutlineEnergy.assign(cells, 0.0f);
        vecOutlineCount.assign(cells, 0.0f);
    }
    const float inverseAlpha = float(1.0 / alpha);
    const float b = float(beta);
    vParallelFor(
        n, 0, 4096,
        [&](int begin, int end) {
            for (int k = begin; k < end; ++k) {
                const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
                const float value = vecWarped[index];
                if (std::isnan(value))
                    continue;
                const float r = (value - b) * inverseAlpha - level.vecT[std::size_t(k)];
                if (onOutline(std::size_t(k))) {
                    vecOutlineEnergy[index] = r * r;
                    vecOutlineCount[index] = 1.0f;
                    continue;
                }
                vecEnergy[index] = r * r;
                vecCount[index] = 1.0f;
            }
        },
        &pool);
    // The excluded cells, as this level's grid cells (each by its centre).
    const std::array<int, 5> levelGrid {level.iLevel, level.iGridX, level.iGridY, gw, gh};
    if (!vecExcluded.empty() && levelGrid != aiLevelExcludedGrid) {
        aiLevelExcludedGrid = levelGrid;
        vecLevelExcluded.assign(cells, 0);
        const int excludedHeight = int(vecExcluded.size()) / std::max(1, iExcludedWidth);
        const double scale = std::ldexp(1.0, level.iLevel);
        for (int y = 0; y < gh; ++y) {
            const int fy = int(std::lround((y + level.iGridY + 0.5) * scale - 0.5)) - iExcludedY;
            if (fy < 0 || fy >= excludedHeight)
                continue;
            for (int x = 0; x < gw; ++x) {
                const int fx = int(std::lround((x + level.iGridX + 0.5) * scale - 0.5)) - iExcludedX;
                if (fx >= 0 && fx < iExcludedWidth)
                    vecLevelExcluded[std::size_t(y) * std::size_t(gw) + std::size_t(x)]
                        = vecExcluded[std::size_t(fy) * std::size_t(iExcludedWidth) + std::size_t(fx)];
            }
        }
    }
    const bool excluded = !vecExcluded.empty();
    vBoxSum(vecEnergy, vecBoxScratch, gw, gh, 2, pool);
    vBoxSum(vecCount, vecBoxScratch, gw, gh, 2, pool);
    auto local = [&](std::size_t index) { return vecEnergy[index] / std::max(vecCount[index], 1.0f); };
    // An outline sample's residual over its 5 x 5 neighbourhood, the samples clear of the
    // outline there (already summed) and those on it.
    auto localOnOutline = [&](std::size_t index) {
        float energy = vecEnergy[index];
        float count = vecCount[index];
        const int x = int(index % std::size_t(gw));
        const int y = int(index / std::size_t(gw));
        for (int v = std::max(0, y - 2); v <= std::min(gh - 1, y + 2); ++v)
            for (int u = std::max(0, x - 2); u <= std::min(gw - 1, x + 2); ++u) {
                const std::size_t j = std::size_t(v) * std::size_t(gw) + std::size_t(u);
                energy += vecOutlineEnergy[j];
                count += vecOutlineCount[j];
            }
        return energy / std::max(count, 1.0f);
    };
    vecScale.clear();
    const int step = std::max(1, n / 4096);
    // A cover left out does not set the scale either: it would let the rest misfit unseen.
    for (int k = 0; k < n; k += step) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        if (!std::isnan(vecWarped[index]) && !(excluded && vecLevelExcluded[index]) && !onOutline(std::size_t(k)))
            vecScale.push_back(local(index));
    }
    double scale = 0.0;
    if (!vecScale.empty()) {
        auto middle = vecScale.begin() + std::ptrdiff_t(vecScale.size() / 2);
        std::nth_element(vecScale.begin(), middle, vecScale.end());
        scale = std::sqrt(*middle);
    }
    // Exact matches of noiseless pictures must not make every pixel an outlier.
    scale = std::max(scale, 0.03 * level.dTStd);
    const float cut = float(kLocalCut * scale);
    const float cutSquared = cut * cut;
    const float allowance = bSparse ? float(kLocalCut * kLocalCut * slack * slack) : 0.0f;
    // Whether a pixel's detail fits is judged by what a misalignment of a fifth of a pixel
    // would leave (which also covers the interpolation of steep gradients), on any region:
    // detail more than about half a pixel away from its place does not fit.
    const float fitAllowance = float(kLocalCut * kLocalCut * kFitSlack * kFitSlack);
    // The squares' residuals and detail: a cover is a coherent patch, found even where its
    // pixels happen to match.
    // A patch too small for several squares across has no cover to tell from its texture; on
    // a sparse region a square holding a mark not yet in place would pass for one.
    const bool cover = params.bRobust && !bSparse && std::min(gw, gh) >= 3 * (2 * kCoverRadius + 1);
    float coverFloor = 0.0f;
    if (cover) {
        vecBlockEnergy.assign(cells, 0.0f);
        vecBlockDetail.assign(cells, 0.0f);
        vecBlockCount.assign(cells, 0.0f);
        for (int k = 0; k < n; ++k) {
            const std::size_t s = std::size_t(k);
            const std::size_t index = std::size_t(level.vecIndex[s]);
            const float value = vecWarped[index];
            if (std::isnan(value) || onOutline(s))
                continue;
            const float r = (value - b) * inverseAlpha - level.vecT[s];
            vecBlockEnergy[index] = r * r;
            vecBlockDetail[index] = level.vecDetail[s];
            vecBlockCount[index] = 1.0f;
        }
        vBoxSum(vecBlockEnergy, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vBoxSum(vecBlockDetail, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vBoxSum(vecBlockCount, vecBoxScratch, gw, gh, kCoverRadius, pool);
        vecScale.clear();
        for (int k = 0; k < n; k += step) {
            const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
            if (!std::isnan(vecWarped[index]))
                vecScale.push_back(vecBlockEnergy[index] / std::max(vecBlockCount[index], 1.0f));
        }
        if (!vecScale.empty()) {
            auto middle = vecScale.begin() + std::ptrdiff_t(vecScale.size() / 2);
            std::nth_element(vecScale.begin(), middle, vecScale.end());
            coverFloor = *middle;
        }
        const float least = float(0.03 * level.dTStd);
        coverFloor = kCoverRatio * std::max(coverFloor, least * least);
    }
    const double coverSlack = std::max(slack, kFitSlack);
    const float coverAllowance = float(kLocalCut * kLocalCut * coverSlack * coverSlack);
    // A square that does not fit marks the pixels around its centre too: the cover's edge,
    // where the squares hold some of it and some of the surface, is out as well.
    if (cover) {
        for (std::size_t index = 0; index < cells; ++index) {
            const float count = vecBlockCount[index];
            vecBlockEnergy[index] = count > 0.0f
                    && vecBlockEnergy[index] > count * coverFloor + coverAllowance * vecBlockDetail[index]
                ? 1.0f
                : 0.0f;
        }
        vBoxSum(vecBlockEnergy, vecBoxScratch, gw, gh, kCoverRadius / 2, pool);
    }
    vFindFlat(level);
    auto covered = [&](std::size_t index) {
        return (cover && vecBlockEnergy[index] > 0.5f) || (excluded && vecLevelExcluded[index])
            || (!vecFlat.empty() && vecFlat[index]);
    };
    vecFitState.assign(cells, 0);
    std::atomic<int> counted {0};
    std::mutex sums;
    double detail = 0.0;
    double detailFitting = 0.0;
    double openDetail = 0.0;
    double openFitting = 0.0;
    vParallelFor(
        n, 0, 4096,
        [&](int begin, int end) {
            int fitting = 0;
            double all = 0.0;
            double kept = 0.0;
            double open = 0.0;
            double openKept = 0.0;
            for (int k = begin; k < end; ++k) {
                const std::size_t s = std::size_t(k);
                const std::size_t index = std::size_t(level.vecIndex[s]);
                if (std::isnan(vecWarped[index])) {
                    vecWeight[s] = 0.0f;
                    vecCounts[s] = 0.0f;
                    continue;
                }
                const bool hidden = covered(index);
                const bool edge = onOutline(s);
                const float residual = edge ? localOnOutline(index) : local(index);
                const float detail = level.vecDetail[s];
                const float q = residual / (cutSquared + allowance * detail);
                const float weight = !params.bRobust ? 1.0f : q >= 1.0f ? 0.0f : (1.0f - q) * (1.0f - q);
                // The covered pixels leave the fit; the match's figures judge the pixels as
                // their own neighbourhoods fit, so a wrong match cannot hide its misfits.
                vecWeight[s] = hidden ? 0.0f : weight;
                vecCounts[s] = weight > 0.0f ? 1.0f : 0.0f;
                fitting += weight > 0.0f ? 1 : 0;
                if (edge)
                    continue;
                const bool matches = residual < cutSquared + fitAllowance * detail;
                const float fits = matches ? detail : 0.0f;
                vecFitState[index]
                    = std::uint8_t(kFitSample | (matches ? 0 : kFitMisfit) | (detail > 0.0f ? 0 : kFitPlain));
                all += detail;
                kept += fits;
                open += hidden ? 0.0f : detail;
                openKept += hidden ? 0.0f : fits;
            }
            counted += fitting;
            const std::lock_guard<std::mutex> lock(sums);
            detail += all;
            detailFitting += kept;
            openDetail += open;
            openFitting += openKept;
        },
        &pool);
    if (outline)
        for (int k = 0; k < n; ++k)
            if (onOutline(std::size_t(k))) {
                vecOutlineEnergy[std::size_t(level.vecIndex[std::size_t(k)])] = 0.0f;
                vecOutlineCount[std::size_t(level.vecIndex[std::size_t(k)])] = 0.0f;
            }
    Fit fit;
    fit.iFitting = counted;
    fit.dDetailFitting = detail > 0.0 ? detailFitting / detail : 1.0;
    fit.dOpenDetailFitting = openDetail > 0.0 ? openFitting / openDetail : fit.dDetailFitting;
    return fit;
}

// The second-order gradients of the samples (the mean of the reference's and the warped
// frame's), each the 3 x 3 binomial mean of the samples around it, into vecSmoothGx and
// vecSmoothGy (grid cells). Cells without a sample do not count.
void PlanarAligner::Private::vSmoothGradients(const Level& level, float quarterGradient)
{
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    vecSmoothGx.assign(cells, 0.0f);
    vecSmoothGy.assign(cells, 0.0f);
    vecSmoothW.assign(cells, 0.0f);
    vParallelFor(
        n, 0, 4096,
        [&](int begin, int end) {
            for (int k = begin; k < end; ++k) {
                const std::size_t s = std::size_t(k);
                const std::size_t index = std::size_t(level.vecIndex[s]);
                const float* p = vecWarped.data() + index;
                if (std::isnan(p[0]) || !bNeighboursSeen(p, gw))
                    continue;
                vecSmoothGx[index] = 0.5f * level.vecTx[s] + quarterGradient * fSobelX(p, gw);
                vecSmoothGy[index] = 0.5f * level.vecTy[s] + quarterGradient * fSobelY(p, gw);
                vecSmoothW[index] = 1.0f;
            }
        },
        &pool);
    std::vector<float>& t = vecSmoothScratch;
    t.resize(cells);
    for (std::vector<float>* g : {&vecSmoothGx, &vecSmoothGy, &vecSmoothW}) {
        std::vector<float>& v = *g;
        vParallelFor(
            gh, 0, 16,
            [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    const float* in = v.data() + std::size_t(y) * std::size_t(gw);
                    float* out = t.data() + std::size_t(y) * std::size_t(gw);
                    for (int x = 0; x < gw; ++x)
                        out[x] = 2.0f * in[x] + (x > 0 ? in[x - 1] : 0.0f) + (x + 1 < gw ? in[x + 1] : 0.0f);
                }
            },
            &pool);
        vParallelFor(
            gh, 0, 16,
            [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    const float* in = t.data() + std::size_t(y) * std::size_t(gw);
                    const float* up = y > 0 ? in - gw : nullptr;
                    const float* down = y + 1 < gh ? in + gw : nullptr;
                    float* out = v.data() + std::size_t(y) * std::size_t(gw);
                    for (int x = 0; x < gw; ++x)
                        out[x] = 2.0f * in[x] + (up ? up[x] : 0.0f) + (down ? down[x] : 0.0f);
                }
            },
            &pool);
    }
    for (std::size_t i = 0; i < cells; ++i)
        if (vecSmoothW[i] > 0.0f) {
            vecSmoothGx[i] /= vecSmoothW[i];
            vecSmoothGy[i] /= vecSmoothW[i];
        }
}

} // namespace standin::imaging
