#include "Align.h"

#include "Composite.h"
#include "Filters.h"
#include "LinearAlgebra.h"
#include "Parallel.h"
#include "Pyramid.h"
#include "Warp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>

namespace standin::imaging {

// Named (not anonymous) because the aligner's private part holds these types.
namespace aligndetail {

constexpr int kMaxParameters = 8;
constexpr int kMaxLevels = 6;
// Coarser levels only need to bring the next one within reach.
constexpr double kCoarseTolerance = 0.05;
// Tukey's biweight cut, in multiples of the median neighbourhood residual. Neighbourhood
// means scatter far less than single residuals, so the cut is tighter than the 4.685
// standard deviations usual for single residuals.
constexpr double kLocalCut = 3.0;
constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
// A region is sparse when less than this share of its samples holds half of its detail (at
// half resolution; textured surfaces measure 0.12 and more, a plain card with a few marks
// 0.06 and less).
constexpr double kSparseShare = 0.08;
// The misalignment (level pixels) a sparse region's robust weights allow for as a level
// starts, and at least.
constexpr double kStartSlack = 1.0;
constexpr double kEndSlack = 0.1;
// The misalignment (pixels) by which a pixel's detail is still taken to fit.
constexpr double kFitSlack = 0.2;
// Pixels between the samples and the region's edge, and the share of the region that must
// remain for the clearance to be kept.
constexpr int kEdgeClearance = 2;
// A surface whose outline is its sharpest detail (a printed border, a frame round a picture)
// is fitted on its finest level up to the outline: there the clearance would cut that detail
// lengthwise, and what was left pulls the match by up to a tenth of a pixel. Such a region's
// pixels between one and two from its edge hold more than kOutlineDetail times the mean
// squared gradient of the pixels further in (bordered cards 3.3 to 11.6; textured and
// photographed cards 0.1 to 2.0). Its reference must also be sharp every way: the least over
// the largest eigenvalue of its finest samples' gradient tensor at least kOutlineSharp (the
// cards that gained 0.86 to 0.95). Those whose detail runs more one way (0.60 to 0.83) lost by
// it: blurred cards fitted less of their detail, fast ones were placed less closely. A frame
// fitted so whose detail fits less than kOutlineFit is matched again as any other region is.
constexpr double kOutlineDetail = 3.0;
constexpr double kOutlineSharp = 0.85;
constexpr double kOutlineFit = 0.8;
// On such a region whose reference is not sharp every way, the finest level's samples keep
// clear of the whole border instead: the rings of pixels one more in from the clearance,
// down to kBorderDepth from the edge, that hold more than kOutlineDetail times the mean
// squared gradient of the pixels further in, up to the first ring that holds no more than
// they do. A border that fades over more rings than that is a smear (a blurred reference),
// and is left as it is. With only a thin border's inner flank in, a fast card's frames
// turning and growing were placed 0.16 to 0.29 px off on average (drawn with its texture
// filtered); kept clear of the border, 0.03.
constexpr int kBorderDepth = 6;
// The interior left may be too faint or too broken up to place the surface (a picture
// minified without filtering): a frame whose match leaves the place more uncertain than
// this (px, with the grain taken out) is matched again with the border, and so is every
// frame after it.
constexpr double kBorderSpread = 0.03;
// Something in front of the region shows as a patch that does not fit, noise as scattered
// misfits: a pixel is taken to be covered when the mean squared residual of its
// (2 kCoverRadius + 1) square exceeds kCoverRatio times the median of those squares, beyond
// what the misalignment still allowed leaves on its detail. Over 81 pixels noise scatters
// by a sixth, so the ratio holds grain while a cover only a little unlike the surface shows.
constexpr int kCoverRadius = 4;
constexpr float kCoverRatio = 2.5f;
constexpr std::uint8_t kFitSample = 1;
constexpr std::uint8_t kFitMisfit = 2;
constexpr std::uint8_t kFitPlain = 4;
constexpr double kMinClearedShare = 0.9;
// A cover on a sparse region: its squares include plain ones that misfit (at least this share
// of them), it hides at least kMinCoverShare of the region, and at least kCoverOpenFit of the
// detail outside it fits.
constexpr double kCoverSeedShare = 0.25;
constexpr double kMinCoverShare = 0.02;
constexpr double kCoverOpenFit = 0.97;
// An overlay (a caption, a burnt-in graphic, a matte) can be as dark or bright as the surface
// below it and fit within the grain; it gives itself away by lacking the fine detail (grain)
// that the frame shows everywhere else on the surface. A block of kFlatBlock x kFlatBlock
// pixels is taken as covered where the frame's fine detail is below kFlatRatio of the
// reference's, relative to the region's median of that ratio (a blur or a gain lowers it
// everywhere alike), and where the reference shows at least kFlatReference of its median fine
// detail. Only on a grainy surface: a median under two grey levels of eight bits (rms,
// kFlatLeast) is a smooth picture's quantisation, whose marks' fine detail any blur changes.
constexpr int kFlatBlock = 4;
constexpr float kFlatRatio = 0.1f;
constexpr float kFlatReference = 0.25f;
constexpr float kFlatLeast = float((2.0 / 255.0) * (2.0 / 255.0));
// A cover hiding less than this share pulls too little to be worth a second fit.
constexpr double kMinRefitShare = 0.1;
// The reference's light kept (align): a frame shows the light changed when keeping it leaves
// this many times a sample's own misfit over the region; the fit in the reference's light
// takes this many steps from the lit answer, and is kept while its spread is within this
// factor of the lit answer's; this many frames in a row whose answer it moves by less than
// this share of the spread, or this many pixels, settle that the light can be fitted.
constexpr double kLightShown = 100.0;
constexpr int kLightSteps = 2;
constexpr double kLightSpreadSlack = 1.1;
constexpr int kLightIdleFrames = 3;
constexpr double kLightIdleShare = 0.25;
constexpr double kLightIdleMove = 0.02;
// A level's first step weighs every sample alike, and a cover far darker or paler than the
// surface then throws the gain that step is taken in (a third of the region under black
// gave 1.7 where the frame's was 1.0) and the match runs away. Where the plain moments
// give a gain this far (in log) from the last frame's, the step is taken in whichever of the
// two leaves the smaller median misfit (a cover keeps the last frame's, a flash its own).
constexpr double kLightJump = 0.2;
// Only a frame whose detail fits this well (cover and all) is tried, and the answer in the
// reference's light kept only where its detail fits as well: where a blur or a cover
// misfits, the gain takes up part of it.
constexpr double kLightFit = 0.97;
// Motion blur: taps of a continuous exposure at most this far apart (pixels); a blur longer
// than this (its taps reach half of it either way) is beyond what the match models (a card
// swung back and forth smears 25 to 35 px a frame at 960x540; left to the plain match, its
// double images were keyed 3 to 7 px off; taps past the reference's stored neighbourhood
// leave a frame matched plainly); blurs that differ by
// less than this (pixels at the outline) are matched plainly; the frames show their blur on a
// frame whose blur differs from the reference's by at least this, when blurring each side by
// the other's motion leaves at most kBlurShown of the misfit that blurring each by its own
// leaves, and are sharp where it leaves more than kSharpShown.
constexpr double kBlurTapSpacing = 0.5;
constexpr double kMaxBlurExtent = 48.0;
constexpr double kMinBlurDifference = 0.3;
constexpr double kVerdictDifference = 1.5;
constexpr double kBlurShown = 0.75;
constexpr double kSharpShown = 0.95;
// A coordinate of the region's square turns where its motion over a frame's interval changes
// by this much (pixels) and this many times the change beside it.
constexpr double kMinTurn = 1.0;
constexpr double kTurnRatio = 3.0;
// Grain: where the frame's and the reference's gradients differ over the finest level by at
// least this share of the reference's gradient power (a sharp clean card measures 0.08 and
// less, grainy ones 0.2 to 0.6), the steps' equations are weighed with
// gradients smoothed over the grid. The misfit they are solved for is the frames' own, so the
// answer is not blurred; only the grain in the gradients weighs less.
constexpr double kGrainyGradients = 0.2;
// The share of the plain gradients' grain power that the smoothed-by-plain sums hold: the
// Sobel gradients' grain correlates with its 3 x 3 binomial mean by 5/12.
constexpr double kSmoothedGrainShare = 5.0 / 12.0;
// Only a step that moves the region by at most this (pixels) judges the grain: further off,
// the misalignment shows in the gradients' difference too (a hand's edge once gave 0.3 to 0.5
// on a photograph whose grain gives 0.02).
constexpr double kGrainSettled = 0.2;
// A frame that shows the surface larger than the reference does (by a scale) is blurred by
// this many pixels times sqrt(scale² - 1): a picture whose own blur is a Gaussian this wide
// then carries, in the reference's pixels, the reference's blur. Chosen on the corpus's tune
// half (0.6 to 1.0 tried); the covered cards' slight blur and their pixels come to about 0.7.
constexpr double kScaledBlur = 0.8;
// Scales (the square root of the area's) up to this leave the frame as it is: below it the
// blur is under half a pixel; from 1.1 the covered cards' means were the same within 0.002 px,
// and the steps slowed the corpus's other grainy clips to 0.73-0.84 of their speed for nothing.
constexpr double kScaledBlurFrom = 1.2;
// The blurred fit's steps from the plain fit's answer, in its light: two gained on the corpus
// what thirty did (each clip's mean within 0.002 px); one left the answer nearly where it was.
constexpr int kScaledBlurSteps = 2;
// The blurred fit's answer is kept where it moves the region's outline by at most this (px):
// it refines the place the plain fit found.
constexpr double kScaledBlurMove = 1.0;
// Nor does a frame whose detail fits less than this share: a blur or a double exposure
// differs in its gradients as grain does (their frames fit 0.28 to 0.71, grainy frames 0.8
// and more), and smoothed weights once settled such a frame on one of its two images,
// 7.8 px off.
constexpr double kGrainDetailFit = 0.75;

// The region's pixels on one pyramid level. Level coordinates are those of the whole frame
// at that level; the grid is the samples' bounding box grown by one pixel, on which the
// warped frame is sampled (the second-order solver takes its gradients there).
struct Level {
    int iLevel = 0;
    int iGridX = 0;
    int iGridY = 0;
    int iGridWidth = 0;
    int iGridHeight = 0;
    // Per grid row, the columns [start, end) whose warped values the samples need.
    std::vector<int> vecSpanStart;
    std::vector<int> vecSpanEnd;
    // Per sample: grid index, normalised coordinates, reference value and its gradient with
    // respect to the normalised coordinates.
    std::vector<int> vecIndex;
    // Per sample, where the finest level reaches the outline: 1 for the samples within the
    // clearance, which are fitted but left out of the match's figures (empty: none).
    std::vector<std::uint8_t> vecOnOutline;
    std::vector<float> vecU;
    std::vector<float> vecV;
    std::vector<float> vecT;
    std::vector<float> vecTx;
    std::vector<float> vecTy;
    // Per sample: the reference's detail around it, the mean squared gradient (level pixels,
    // less the region's mean gradient) over its 5 x 5 neighbourhood, less the region's median
    // (the plain parts and grain).
    std::vector<float> vecDetail;
    double dTStd = 0.0;
    // The smallest share of the samples that holds half of the detail.
    double dDetailShare = 1.0;

    // The reference's fine detail (the squared difference of each value from its four
    // neighbours' mean): the samples whose neighbours are samples too, with their block of
    // kFlatBlock x kFlatBlock cells; per block the sum and count; the median of the blocks'
    // means. Taken the first time a frame needs them.
    mutable std::vector<std::pair<int, int>> vecFineCells;
    mutable std::vector<float> vecFineBlock;
    mutable std::vector<float> vecFineCount;
    mutable float fFineMedian = 0.0f;
    void vForgetFine() const
    {
        vecFineCells.clear();
        vecFineBlock.clear();
        vecFineCount.clear();
    }

    int samples() const { return int(vecIndex.size()); }
};

// Weighted moments of frame (i) and reference (t) values.
struct Moments {
    double w = 0, wi = 0, wii = 0, wt = 0, wtt = 0, wit = 0;
    void vAdd(double weight, double i, double t)
    {
        w += weight;
        wi += weight * i;
        wii += weight * i * i;
        wt += weight * t;
        wtt += weight * t * t;
        wit += weight * i * t;
    }
    void vAdd(const Moments& o)
    {
        w += o.w;
        wi += o.wi;
        wii += o.wii;
        wt += o.wt;
        wtt += o.wtt;
        wit += o.wit;
    }
    double dVarI() const { return w > 0 ? std::max(0.0, wii / w - (wi / w) * (wi / w)) : 0.0; }
    double dVarT() const { return w > 0 ? std::max(0.0, wtt / w - (wt / w) * (wt / w)) : 0.0; }
    double dCorrelation() const
    {
        if (!(w > 0))
            return 0.0;
        const double cov = wit / w - (wi / w) * (wt / w);
        const double den = std::sqrt(dVarI() * dVarT());
        return den > 0 ? std::clamp(cov / den, -1.0, 1.0) : 0.0;
    }
};

// One part's share of an iteration.
struct Part {
    Moments plain; // every visible sample alike
    Moments current; // every sample that counts (weight above 0) alike
    int iVisible = 0;
    // Weighted squared residuals.
    double wrr = 0.0;
    double h[kMaxParameters * kMaxParameters] = {};
    double b[kMaxParameters] = {};
    // With smoothed gradients, in place of h: the sum of weight x J_smoothed J^T, which the
    // step is solved with (not symmetric; the spread is taken from its symmetric part).
    double cross[kMaxParameters * kMaxParameters] = {};
    bool bCross = false;
    // Weighted squared difference of the frame's and the reference's gradients, the
    // reference's squared gradients, and the weights they were summed with (second-order
    // solver only).
    double dGradMisfit = 0.0;
    double dGradPower = 0.0;
    double dGradWeight = 0.0;
    // Sum over the samples of (weight x residual)^2 J J^T (vAddMisfit).
    double misfit[kMaxParameters * kMaxParameters] = {};
    // vAddGeometry: the sum of weight x (Jx Jx^T + Jy Jy^T), Jx and Jy the Jacobian rows of
    // unit gradients along x and y.
    double geometry[kMaxParameters * kMaxParameters] = {};
};

// The Jacobian row of the warp increment at (u, v) for image gradient (gx, gy).
template <MotionModel M> inline void vJacobian(float gx, float gy, float u, float v, float* j)
{
    if constexpr (M == MotionModel::Translation) {
        j[0] = gx;
        j[1] = gy;
    } else if constexpr (M == MotionModel::Similarity) {
        j[0] = gx * u + gy * v;
        j[1] = gy * u - gx * v;
        j[2] = gx;
        j[3] = gy;
    } else {
        j[0] = gx * u;
        j[1] = gx * v;
        j[2] = gx;
        j[3] = gy * u;
        j[4] = gy * v;
        j[5] = gy;
        if constexpr (M == MotionModel::Perspective) {
            const float radial = gx * u + gy * v;
            j[6] = -u * radial;
            j[7] = -v * radial;
        }
    }
}

// Calls f with the model as a compile-time constant (std::integral_constant), for the passes
// written once per model.
template <typename F> inline void vForModel(MotionModel model, F&& f)
{
    switch (model) {
    case MotionModel::Translation:
        f(std::integral_constant<MotionModel, MotionModel::Translation> {});
        break;
    case MotionModel::Similarity:
        f(std::integral_constant<MotionModel, MotionModel::Similarity> {});
        break;
    case MotionModel::Affine:
        f(std::integral_constant<MotionModel, MotionModel::Affine> {});
        break;
    case MotionModel::Perspective:
        f(std::integral_constant<MotionModel, MotionModel::Perspective> {});
        break;
    }
}

inline void vJacobianOf(MotionModel model, float gx, float gy, float u, float v, float* j)
{
    vForModel(model, [&](auto m) { vJacobian<decltype(m)::value>(gx, gy, u, v, j); });
}

// Sobel sums (8 times the gradient) at a cell of a row-major grid `width` cells wide.
inline float fSobelX(const float* p, std::ptrdiff_t width)
{
    return (p[1 - width] - p[-1 - width]) + 2.0f * (p[1] - p[-1]) + (p[1 + width] - p[-1 + width]);
}
inline float fSobelY(const float* p, std::ptrdiff_t width)
{
    return (p[width - 1] - p[-width - 1]) + 2.0f * (p[width] - p[-width]) + (p[width + 1] - p[-width + 1]);
}
// Whether the eight cells around one hold values (the second-order gradient needs them).
inline bool bNeighboursSeen(const float* p, std::ptrdiff_t width)
{
    return !std::isnan(p[-1]) && !std::isnan(p[1]) && !std::isnan(p[-width]) && !std::isnan(p[width])
        && !std::isnan(p[-width - 1]) && !std::isnan(p[-width + 1]) && !std::isnan(p[width - 1])
        && !std::isnan(p[width + 1]);
}

template <MotionModel M>
constexpr int kCount
    = M == MotionModel::Translation ? 2 : (M == MotionModel::Similarity ? 4 : (M == MotionModel::Affine ? 6 : 8));

// Sums over (2 radius + 1) squares of a width x height grid, in place (zero outside). The
// running sums are doubles: in floats, large values leaving the window would leave a
// remainder below zero behind them.
void vBoxSum(std::vector<float>& grid, std::vector<float>& scratch, int width, int height, int radius, WorkerPool& pool)
{
    scratch.resize(grid.size());
    // Rows, each a running sum along it.
    vParallelFor(
        height, 0, 32,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const float* row = grid.data() + std::size_t(y) * std::size_t(width);
                float* out = scratch.data() + std::size_t(y) * std::size_t(width);
                double sum = 0.0;
                for (int x = 0; x < std::min(radius, width); ++x)
                    sum += row[x];
                for (int x = 0; x < width; ++x) {
                    if (x + radius < width)
                        sum += row[x + radius];
                    out[x] = float(std::max(sum, 0.0));
                    if (x - radius >= 0)
                        sum -= row[x - radius];
                }
            }
        },
        &pool);
    // Columns: a running sum of whole rows, in strips of columns.
    vParallelFor(
        width, 0, 64,
        [&](int begin, int end) {
            std::vector<double> sums(std::size_t(end - begin), 0.0);
            auto at = [&](int y) { return scratch.data() + std::size_t(y) * std::size_t(width) + std::size_t(begin); };
            for (int y = 0; y < std::min(radius, height); ++y)
                for (int x = 0; x < end - begin; ++x)
                    sums[std::size_t(x)] += at(y)[x];
            for (int y = 0; y < height; ++y) {
                if (y + radius < height) {
                    const float* add = at(y + radius);
                    for (int x = 0; x < end - begin; ++x)
                        sums[std::size_t(x)] += add[x];
                }
                float* row = grid.data() + std::size_t(y) * std::size_t(width) + std::size_t(begin);
                for (int x = 0; x < end - begin; ++x)
                    row[x] = float(std::max(sums[std::size_t(x)], 0.0));
                if (y - radius >= 0) {
                    const float* sub = at(y - radius);
                    for (int x = 0; x < end - begin; ++x)
                        sums[std::size_t(x)] -= sub[x];
                }
            }
        },
        &pool);
}

// The cells within `radius` cells (a square) of one marked in `mask`, into `out`; `grid`
// and `scratch` are work space.
void vGrowMask(const std::vector<std::uint8_t>& mask, int width, int height, int radius, std::vector<float>& grid,
    std::vector<float>& scratch, WorkerPool& pool, std::vector<std::uint8_t>& out)
{
    grid.assign(mask.begin(), mask.end());
    vBoxSum(grid, scratch, width, height, radius, pool);
    out.resize(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i)
        out[i] = grid[i] > 0.5f ? 1 : 0;
}

// Whether `mask` lies along the outline of the samples (cells with kFitSample in `state`) all
// round: over half of the outline cells in each of eight sectors around their centre.
bool bAllRound(const std::vector<std::uint8_t>& state, const std::vector<std::uint8_t>& mask, int width, int height)
{
    double cx = 0.0;
    double cy = 0.0;
    int inside = 0;
    for (std::size_t i = 0; i < state.size(); ++i)
        if (state[i] & kFitSample) {
            cx += double(i % std::size_t(width));
            cy += double(i / std::size_t(width));
            ++inside;
        }
    if (inside == 0)
        return false;
    cx /= inside;
    cy /= inside;
    constexpr int kSectors = 8;
    std::array<int, kSectors> outline {};
    std::array<int, kSectors> masked {};
    auto sample = [&](std::size_t i) { return (state[i] & kFitSample) != 0; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(width) + std::size_t(x);
            if (!sample(i))
                continue;
            if (x > 0 && y > 0 && x < width - 1 && y < height - 1 && sample(i - 1) && sample(i + 1)
                && sample(i - std::size_t(width)) && sample(i + std::size_t(width)))
                continue;
            const double angle = std::atan2(y - cy, x - cx);
            const std::size_t sector
                = std::size_t(std::clamp(int((angle + M_PI) / (2.0 * M_PI) * kSectors), 0, kSectors - 1));
            ++outline[sector];
            masked[sector] += mask[i] ? 1 : 0;
        }
    for (int k = 0; k < kSectors; ++k)
        if (outline[std::size_t(k)] == 0 || masked[std::size_t(k)] < 0.5 * outline[std::size_t(k)])
            return false;
    return true;
}

// The weights with those of samples within `radius` grid cells of the region's outline set to
// 0; unchanged when under a quarter of the samples lie further in.
std::vector<float> vecAwayFromOutline(const Level& level, const std::vector<float>& weights, int radius,
    std::vector<float>& scratch, WorkerPool& pool)
{
    const int width = level.iGridWidth;
    const int height = level.iGridHeight;
    std::vector<float> grid(std::size_t(width) * std::size_t(height), 0.0f);
    for (int index : level.vecIndex)
        grid[std::size_t(index)] = 1.0f;
    vBoxSum(grid, scratch, width, height, radius, pool);
    const float whole = float((2 * radius + 1) * (2 * radius + 1)) - 0.5f;
    std::vector<float> away = weights;
    int inside = 0;
    for (int k = 0; k < level.samples(); ++k) {
        if (grid[std::size_t(level.vecIndex[std::size_t(k)])] < whole)
            away[std::size_t(k)] = 0.0f;
        else
            ++inside;
    }
    return 4 * inside >= level.samples() ? away : weights;
}

// Cubic B-spline weights of the four coefficients around a fraction t.
inline void vSplineWeights(float t, float* w)
{
    const float s = 1.0f - t;
    const float t2 = t * t;
    const float t3 = t2 * t;
    w[0] = s * s * s * (1.0f / 6.0f);
    w[1] = (3.0f * t3 - 6.0f * t2 + 4.0f) * (1.0f / 6.0f);
    w[2] = (-3.0f * t3 + 3.0f * t2 + 3.0f * t + 1.0f) * (1.0f / 6.0f);
    w[3] = t3 * (1.0f / 6.0f);
}

// The frame sampled at one grid row's positions under q (NaN outside the frame): cubic where
// the spline's coefficients reach, else bilinear. The cubic samples are gathered first and
// summed eight at a time where the processor has AVX2, in each lane the operations of the
// one-at-a-time sum in the same order, so the values are the same either way.
struct WarpSource {
    const ImageF* pImage = nullptr;
    const ImageF* pSpline = nullptr;
    int iSplineX = 0;
    int iSplineY = 0;
};

// Per row: the cubic samples' first coefficient (offset from the spline's first row) and
// fractions, and where their values go.
struct CubicBatch {
    std::vector<int> vecOffset;
    std::vector<float> vecFx;
    std::vector<float> vecFy;
    std::vector<int> vecAt;
    // The samples in use (the vectors are kept at the row's length).
    int iCount = 0;
};

inline float fCubicAt(const float* base, std::ptrdiff_t stride, int offset, float fx, float fy)
{
    float wx[4];
    float wy[4];
    vSplineWeights(fx, wx);
    vSplineWeights(fy, wy);
    float sum = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float* r = base + offset + j * stride;
        sum += wy[j] * (wx[0] * r[0] + wx[1] * r[1] + wx[2] * r[2] + wx[3] * r[3]);
    }
    return sum;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define STANDIN_ALIGN_AVX2 1
// vSplineWeights in eight lanes, operation for operation.
__attribute__((target("avx2"))) inline void vSplineWeights8(__m256 t, __m256* w)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
    const __m256 s = _mm256_sub_ps(one, t);
    const __m256 t2 = _mm256_mul_ps(t, t);
    const __m256 t3 = _mm256_mul_ps(t2, t);
    w[0] = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(s, s), s), sixth);
    w[1] = _mm256_mul_ps(_mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(3.0f), t3),
                                           _mm256_mul_ps(_mm256_set1_ps(6.0f), t2)),
                             _mm256_set1_ps(4.0f)),
        sixth);
    w[2] = _mm256_mul_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(-3.0f), t3),
                                        _mm256_mul_ps(_mm256_set1_ps(3.0f), t2)),
                          _mm256_mul_ps(_mm256_set1_ps(3.0f), t)),
            one),
        sixth);
    w[3] = _mm256_mul_ps(t3, sixth);
}

// The batch's samples eight at a time into out; the rest one at a time.
__attribute__((target("avx2"))) void vCubicBatchAvx2(
    const float* base, std::ptrdiff_t stride, const CubicBatch& batch, float* out)
{
    const int n = batch.iCount;
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        __m256 wx[4];
        __m256 wy[4];
        vSplineWeights8(_mm256_loadu_ps(batch.vecFx.data() + k), wx);
        vSplineWeights8(_mm256_loadu_ps(batch.vecFy.data() + k), wy);
        __m256i offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.vecOffset.data() + k));
        const __m256i rowStep = _mm256_set1_epi32(int(stride));
        __m256 sum = _mm256_setzero_ps();
        for (int j = 0; j < 4; ++j) {
            const __m256 r0 = _mm256_i32gather_ps(base, offset, 4);
            const __m256 r1 = _mm256_i32gather_ps(base + 1, offset, 4);
            const __m256 r2 = _mm256_i32gather_ps(base + 2, offset, 4);
            const __m256 r3 = _mm256_i32gather_ps(base + 3, offset, 4);
            __m256 inner = _mm256_mul_ps(wx[0], r0);
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[1], r1));
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[2], r2));
            inner = _mm256_add_ps(inner, _mm256_mul_ps(wx[3], r3));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(wy[j], inner));
            offset = _mm256_add_epi32(offset, rowStep);
        }
        alignas(32) float values[8];
        _mm256_store_ps(values, sum);
        for (int i = 0; i < 8; ++i)
            out[batch.vecAt[std::size_t(k + i)]] = values[i];
    }
    for (; k < n; ++k)
        out[batch.vecAt[std::size_t(k)]]
            = fCubicAt(base, stride, batch.vecOffset[std::size_t(k)], batch.vecFx[std::size_t(k)], batch.vecFy[std::size_t(k)]);
}

bool bHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void vCubicBatch(const float* base, std::ptrdiff_t stride, const CubicBatch& batch, float* out)
{
#ifdef STANDIN_ALIGN_AVX2
    if (bHasAvx2()) {
        vCubicBatchAvx2(base, stride, batch, out);
        return;
    }
#endif
    for (std::size_t k = 0; k < std::size_t(batch.iCount); ++k)
        out[batch.vecAt[k]] = fCubicAt(base, stride, batch.vecOffset[k], batch.vecFx[k], batch.vecFy[k]);
}

// out[gx] for gx in [start, stop) of grid row gy under q (grid to crop pixels).
void vWarpRow(const WarpSource& source, const Homography& q, int gy, int start, int stop, float* out, CubicBatch& batch)
{
    const ImageF& image = *source.pImage;
    const ImageF& spline = *source.pSpline;
    const int w = image.width();
    const int h = image.height();
    const double maxX = double(w - 1);
    const double maxY = double(h - 1);
    // Bilinear sampling smooths by an amount that changes with the sub-pixel phase, which
    // pulls the finest level's answer by thousandths of a pixel; cubic sampling there does not.
    const bool cubic = !spline.empty();
    const int splineX = source.iSplineX;
    const int splineY = source.iSplineY;
    const int splineRight = splineX + spline.width();
    const int splineBottom = splineY + spline.height();
    const std::size_t most = std::size_t(std::max(0, stop - start));
    batch.vecOffset.resize(most);
    batch.vecFx.resize(most);
    batch.vecFy.resize(most);
    batch.vecAt.resize(most);
    int* offset = batch.vecOffset.data();
    float* fxs = batch.vecFx.data();
    float* fys = batch.vecFy.data();
    int* at = batch.vecAt.data();
    int count = 0;
    double nx = q(0, 0) * start + q(0, 1) * gy + q(0, 2);
    double ny = q(1, 0) * start + q(1, 1) * gy + q(1, 2);
    double nw = q(2, 0) * start + q(2, 1) * gy + q(2, 2);
    for (int gx = start; gx < stop; ++gx, nx += q(0, 0), ny += q(1, 0), nw += q(2, 0)) {
        out[gx] = kNone;
        if (!(nw > 0.0))
            continue;
        const double x = nx / nw;
        const double y = ny / nw;
        if (!(x >= 0.0 && y >= 0.0 && x <= maxX && y <= maxY))
            continue;
        const int ix = std::min(int(x), w - 2);
        const int iy = std::min(int(y), h - 2);
        const float fx = float(x - ix);
        const float fy = float(y - iy);
        if (cubic && ix - 1 >= splineX && iy - 1 >= splineY && ix + 2 < splineRight && iy + 2 < splineBottom) {
            offset[count] = int((iy - 1 - splineY) * spline.stride() + (ix - 1 - splineX));
            fxs[count] = fx;
            fys[count] = fy;
            at[count++] = gx;
            continue;
        }
        const float* r0 = image.row(iy) + ix;
        const float* r1 = image.row(iy + 1) + ix;
        const float top = r0[0] + fx * (r0[1] - r0[0]);
        const float bottom = r1[0] + fx * (r1[1] - r1[0]);
        out[gx] = top + fy * (bottom - top);
    }
    batch.iCount = count;
    if (count > 0)
        vCubicBatch(spline.row(0), spline.stride(), batch, out);
}

// Cubic B-spline coefficients of an image (mirror boundaries), into out (its pixels used
// again when it has the size): with them the spline passes through every pixel. Rows each
// on their own, then columns in strips, a strip's rows at a time.
void vSplineCoefficients(const ImageF& image, ImageF& out, WorkerPool& pool)
{
    const int w = image.width();
    const int h = image.height();
    if (image.empty()) {
        out = ImageF();
        return;
    }
    if (out.width() != w || out.height() != h || out.channels() != 1)
        out = ImageF(w, h, 1);
    const float z = float(std::sqrt(3.0) - 2.0);
    const float gain = float((1.0 - z) * (1.0 - 1.0 / z));
    const float edge = z / (z * z - 1.0f);
    // The causal start is the mirrored sum, cut where z^k is below 1e-8.
    const int horizon = 14;
    vParallelFor(
        h, 0, 16,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                float* c = out.row(y);
                std::copy(image.row(y), image.row(y) + w, c);
                if (w < 2)
                    continue;
                float sum = 0.0f;
                float zk = 1.0f;
                for (int k = 0; k < std::min(w, horizon); ++k, zk *= z)
                    sum += zk * c[k];
                c[0] = gain * sum;
                for (int k = 1; k < w; ++k)
                    c[k] = gain * c[k] + z * c[k - 1];
                c[w - 1] = edge * (z * c[w - 2] + c[w - 1]);
                for (int k = w - 2; k >= 0; --k)
                    c[k] = z * (c[k + 1] - c[k]);
            }
        },
        &pool);
    if (h < 2)
        return;
    vParallelFor(
        w, 0, 64,
        [&](int from, int to) {
            {
                float* first = out.row(0);
                std::vector<float> sum(first + from, first + to);
                float zk = z;
                for (int k = 1; k < std::min(h, horizon); ++k, zk *= z) {
                    const float* r = out.row(k);
                    for (int x = from; x < to; ++x)
                        sum[std::size_t(x - from)] += zk * r[x];
                }
                for (int x = from; x < to; ++x)
                    first[x] = gain * sum[std::size_t(x - from)];
            }
            for (int y = 1; y < h; ++y) {
                float* c = out.row(y);
                const float* above = out.row(y - 1);
                for (int x = from; x < to; ++x)
                    c[x] = gain * c[x] + z * above[x];
            }
            {
                float* last = out.row(h - 1);
                const float* before = out.row(h - 2);
                for (int x = from; x < to; ++x)
                    last[x] = edge * (z * before[x] + last[x]);
            }
            for (int y = h - 2; y >= 0; --y) {
                float* c = out.row(y);
                const float* below = out.row(y + 1);
                for (int x = from; x < to; ++x)
                    c[x] = z * (below[x] - c[x]);
            }
        },
        &pool);
}

Rect rectAligned(const Rect& area, int unit, const Rect& frame)
{
    Rect inside = area.intersected(frame);
    if (inside.empty())
        return {};
    const int x = inside.x / unit * unit;
    const int y = inside.y / unit * unit;
    return Rect {x, y, inside.x + inside.width - x, inside.y + inside.height - y};
}

// The frame's pixels inside the crop as one grey channel: a view of a grey float frame, else
// converted into the buffer given.
template <typename T>
ImageF imgGreyView(
    const Image<T>& frame, const Rect& crop, const GreyWeights& weights, ImageF& buffer, WorkerPool* pPool)
{
    const Image<T> part = frame.view(crop);
    if constexpr (std::is_same_v<T, float>) {
        if (part.channels() == 1)
            return part;
    }
    vToGreyInto(part, buffer, weights, pPool ? pPool->threads() : 1, pPool);
    return buffer;
}

// Andrew's monotone chain; counter-clockwise on screen (positive dSignedArea with y down),
// collinear points dropped.
// The bounds (left, top, right, bottom) of the points as a homography maps them.
std::array<double, 4> adBoundsOf(const Homography& h, const std::vector<Point2>& points)
{
    std::array<double, 4> out {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (const Point2& c : points) {
        const Point2 p = h.apply(c);
        out[0] = std::min(out[0], p.x);
        out[1] = std::min(out[1], p.y);
        out[2] = std::max(out[2], p.x);
        out[3] = std::max(out[3], p.y);
    }
    return out;
}

std::vector<Point2> vecConvexHull(std::vector<Point2> points)
{
    std::sort(points.begin(), points.end(),
        [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (points.size() < 3)
        return points;
    auto cross = [](const Point2& o, const Point2& a, const Point2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Point2> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i > 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i - 1]) <= 0.0)
            --k;
        hull[k++] = points[i - 1];
    }
    hull.resize(k - 1);
    return hull;
}

} // namespace aligndetail

using namespace aligndetail;

struct PlanarAligner::Private {
    explicit Private(int threads)
        : pool(threads)
    {
    }

    WorkerPool pool;
    AlignParameters params;
    bool bHasReference = false;
    std::vector<Level> vecLevels;
    // Few of the region's pixels carry its detail (a plain surface with a few marks): the
    // robust weights then keep a detailed pixel while the motion is still uncertain by more
    // than its residual shows.
    bool bSparse = false;
    // Where the finest level reaches the outline: the finest level kept clear of it.
    Level levelCleared;
    // Whether vecLevels.front() keeps clear of the region's border (vClearBorder) rather
    // than reaching the outline; levelCleared is then the finest level as it was.
    bool bBorderCleared = false;
    Rect rectRegion;
    // Full-resolution pixels to the normalised coordinates of the region (centre at 0, unit
    // root mean square radius), and back.
    Homography homNorm;
    Homography homNormInverse;
    double dRadius = 1.0;
    // The convex hull of the region (pixel centres, counter-clockwise on screen) and its area.
    std::vector<Point2> vecHull;
    double dHullArea = 0.0;
    std::vector<Point2> vecCheckPoints;

    // Motion blur (setMotionBlur): the shutter, the reference's motion over a frame, and
    // the reference's finest pixels around the region with their spline coefficients (the
    // reference is blurred by a frame's motion from them).
    double dShutter = 0.0;
    int iShutterSamples = 0;
    std::optional<Homography> optReferenceMotion;
    ImageF imgReference;
    ImageF imgReferenceSpline;
    int iReferenceX = 0;
    int iReferenceY = 0;
    // Whether the frames have shown their blur: 0 not yet, 1 they have, -1 they are sharp;
    // while not yet, the difference of blurs (pixels) a frame needs for a look.
    int iBlurVerdict = 0;
    double dNextVerdict = kVerdictDifference;
    // Whether the frames have settled how their light is matched (a frame showed it changed
    // from the reference's, or keeping it changed no answer on a few frames in a row); until
    // then each frame is also tried in the reference's light, bKeepLight while it is. The
    // frames in a row whose answer keeping the light moved by next to nothing.
    bool bLightSettled = false;
    bool bKeepLight = false;
    int iLightIdle = 0;
    // The gain and bias of the last frame matched, where one was: a level's first step starts
    // from them (or from the coarser level's) rather than from the plain moments of every
    // sample, which a cover darker or paler than the surface throws far off.
    bool bLightKnown = false;
    double dLastGain = 1.0;
    double dLastBias = 0.0;
    std::vector<float> vecLightScratch;
    // While set: the finest level's samples as blurred, and the frame sampled as the mean
    // over these maps (reference pixels to reference pixels) before the motion.
    const Level* pFinest = nullptr;
    std::vector<Homography> vecTaps;

    // Scratch kept between frames: the frame's grey crop, its pyramid and the finest level's
    // spline coefficients, and the samples' values, weights and sums.
    ImageF imgGrey;
    std::vector<ImageF> vecPyramid;
    ImageF imgSpline;
    ImageF imgSplineKept;
    std::vector<float> vecWarped;
    std::vector<float> vecWeight;
    // Per sample: 1 where the pixel counts for the match's figures (its own neighbourhood
    // fits), also where the fit leaves it out as covered.
    std::vector<float> vecCounts;
    std::vector<float> vecScale;
    std::vector<float> vecEnergy;
    std::vector<float> vecCount;
    // Where the finest level reaches the outline: the squared residuals of the samples on it,
    // and 1 where there is one (0 elsewhere between calls), on the grid.
    std::vector<float> vecOutlineEnergy;
    std::vector<float> vecOutlineCount;
    std::vector<float> vecBlockEnergy;
    std::vector<float> vecBlockDetail;
    std::vector<float> vecBlockCount;
    std::vector<float> vecBoxScratch;
    std::vector<float> vecSmoothGx;
    std::vector<float> vecSmoothGy;
    std::vector<float> vecSmoothW;
    std::vector<float> vecSmoothScratch;
    void vSmoothGradients(const Level& level, float quarterGradient);
    // Per grid cell, how the last robust weights judged the sample there (kFit* bits).
    std::vector<std::uint8_t> vecFitState;
    // Cells of the finest level's grid left out of the fit on every level (a cover found
    // there), or empty; the grid's origin and width in finest-level pixels.
    std::vector<std::uint8_t> vecExcluded;
    int iExcludedX = 0;
    int iExcludedY = 0;
    int iExcludedWidth = 0;
    // vecExcluded as one level's grid cells, and that grid (level, origin, size); mapped once
    // per level, since a level's steps all share it.
    std::vector<std::uint8_t> vecLevelExcluded;
    std::array<int, 5> aiLevelExcludedGrid {-1, 0, 0, 0, 0};
    // The cover found on the frame last matched after another (finest grid cells, that grid's
    // place and size), for the frame after it: used when that frame's match is given as the
    // frame before.
    std::vector<std::uint8_t> vecCarriedCover;
    std::array<int, 4> aiCarriedGrid {};
    Homography homCarriedAt;
    std::vector<Part> vecParts;

    template <typename T>
    Status stSetReference(
        const Image<T>& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights);
    template <typename T>
    AlignResult align(
        const Image<T>& frame, const Homography& seed, const GreyWeights& weights, const Homography* previous,
        const AlignNeighbours* neighbours);
    template <typename T>
    AlignResult alignOnce(
        const Image<T>& frame, const Homography& seed, const GreyWeights& weights, const Homography* previous,
        const AlignNeighbours* neighbours);
    void vWarpLevel(
        const Level& level, const ImageF& image, const ImageF& spline, int splineX, int splineY, const Homography& motion,
        int cropX, int cropY);
    bool bBlurLevel(const std::vector<Homography>& taps, Level& out) const;
    std::vector<Homography> vecBlurTaps(const Homography& perFrame, double& extent) const;
    bool bBentPath(const Homography& previous, const Homography& now, const AlignNeighbours& around,
        std::vector<Homography>& taps) const;
    double dTapMisfit(const Level& level, const ImageF& image, const ImageF& spline, int splineX, int splineY,
        const Homography& motion, int cropX, int cropY, const std::vector<float>& weights);

    bool bBuildLevel(Level& level, const ImageF& image, const ImageF& mask, int cropX, int cropY, int minimum);
    void vReachOutline(const ImageF& grey, const ImageF& region, const ImageF& cleared, int cropX, int cropY, int minimum);
    void vClearBorder(const ImageF& grey, const ImageF& region, int cropX, int cropY, int minimum);
    void vMeasureDetail(Level& level, double gradientScale);
    void vWarp(const Level& level, const ImageF& image, const ImageF& spline, int splineX, int splineY,
        const std::vector<Homography>& maps);
    void vSearch(const Level& level, const ImageF& image, const Homography& q, Homography& motion, int radius);
    template <MotionModel M>
    void vIterate(const Level& level, double alpha, double beta, double gradientScale, int parts, bool smooth);
    Homography homGridToCrop(const Level& level, const Homography& motion, int cropX, int cropY) const;
    bool bSane(const Homography& motion) const;
    struct Fit {
        int iFitting = 0;
        double dDetailFitting = 1.0;
        double dOpenDetailFitting = 1.0;
    };
    Fit stctRobustWeights(const Level& level, double alpha, double beta, double slack);
    struct SparseCover {
        bool bFound = false;
        double dShare = 0.0;
        double dOpenDetail = 1.0;
        // The share of the cover that lacks the surface's fine detail, and was left out of
        // the fit already.
        double dFlatShare = 0.0;
        // Whether a patch of a cover's kind was seen, found or not (dShare and dOpenDetail
        // then describe it).
        bool bSeen = false;
        // Whether the cover lies along the region's outline all round: background inside a
        // shape drawn wider than the surface, not something in front of it.
        bool bRing = false;
        // Per grid cell of the level, 1 where covered.
        std::vector<std::uint8_t> vecMask;
    };
    SparseCover stctSparseCover(const Level& level);
    // Per grid cell of the level, 1 where the warped frame lacks the surface's fine detail as
    // an overlay does (vecFlat; empty where none is found or the region cannot tell).
    void vFindFlat(const Level& level);
    std::vector<std::uint8_t> vecFlat;
    std::vector<float> vecFlatScratch;
    std::vector<float> vecFlatRatios;
    struct CoverScratch {
        std::vector<std::uint8_t> vecState;
        std::vector<float> vecMisfit;
        std::vector<float> vecCount;
        std::vector<float> vecPlainMisfit;
        std::vector<float> vecPlain;
        std::vector<std::uint8_t> vecSolid;
        std::vector<std::uint8_t> vecGrown;
        std::vector<std::uint8_t> vecSeed;
        std::vector<int> vecLabel;
        std::vector<int> vecStack;
        std::vector<std::uint8_t> vecTaken;
        std::vector<float> vecRest;
    } coverScratch;
    double dOutlineSpread(MotionModel model, const double* normal, double variance) const;
    double dPointSpread(
        MotionModel model, const double* normal, double variance, const std::vector<Point2>& normalised) const;
    template <MotionModel M>
    void vAddMisfit(const Level& level, double alpha, double beta, double gradientScale, int parts);
    double dMisfitPointSpread(MotionModel model, const Level& level, double alpha, double beta, double gradientScale,
        const double* normal, const std::vector<Point2>& normalised);
    template <MotionModel M> void vAddGeometry(const Level& level, int parts);
    double dGrainSpread(MotionModel model, const Level& level, const double* normal, double variance, double gradMisfit,
        double noiseShare);
    Homography homCentred(const Homography& h) const;
    // The figures of the finest level's last step.
    struct Fitted {
        Moments current;
        Moments plain;
        int iVisible = 0;
        int iInside = 0;
        int iFitting = 0;
        double dDetail = 1.0;
        double dOpenDetail = 1.0;
        double dAlpha = 1.0;
        double dBeta = 0.0;
        double dSpread = 0.0;
        double dCheckSpread = 0.0;
        // The residuals' variance of that step, whether it was solved with smoothed gradients,
        // and its samples' mean squared difference of the frame's and the reference's gradients.
        double dVariance = 0.0;
        bool bCrossed = false;
        double dGradMisfit = 0.0;
        // The finest level's normal matrix of the last step.
        double adNormal[kMaxParameters * kMaxParameters] = {};
    };
    struct Failed {
        AlignFailure eFailure;
        std::string strReason;
    };
    // One frame's match under way: the part of the frame read, its grey pyramid, and what the
    // fits of that frame share.
    struct FrameFit {
        Rect crop;
        const ImageF* pGrey = nullptr;
        const std::vector<ImageF>* pPyramid = nullptr;
        int iParts = 1;
        AlignResult* pResult = nullptr;
        // Whether the finest level's steps are weighed with smoothed gradients: set once a step
        // of this frame shows grain, and kept for its later fits.
        bool bSmoothGrain = false;
        // The finest level's spline coefficients cover this part of the crop, made from it
        // blurred by dScaledBlur pixels (0: as it is).
        Rect splineArea;
        bool bSplineMade = false;
        Rect splineMadeFor;
        double dScaledBlur = 0.0;
        // Where set, the light the finest level's first step is taken in (gain, bias).
        std::optional<std::pair<double, double>> optStartLight;
        // Where above 0, each level's steps are at most this many (a refit from an answer).
        int iMaxSteps = 0;
    };
    // gain, bias: the plain fit's light, which the step starts in (a cover would throw the
    // plain moments of every sample off).
    void vRefineOnScaledBlur(FrameFit& frameFit, Homography& motion, AlignResult& result, double gain, double bias);
    std::optional<Failed> optFitLevels(FrameFit& frameFit, MotionModel model, int from, bool search,
        Homography& motion, Homography& answer, Fitted& fitted);
    // The reason given where less than the share asked for of the region is inside the frame.
    std::string strOutside(double inside) const;
    void vFitInReferenceLight(FrameFit& frameFit, Homography& motion, AlignResult& result, Fitted& fitted);
    void vMatchBlur(FrameFit& frameFit, const Homography& previous, const AlignNeighbours* neighbours,
        Homography& motion, AlignResult& result, Level& blurMatched, std::vector<Homography>& blurMatchedTaps);
};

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

Status PlanarAligner::stSetReference(
    const ImageF& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, matte, parameters, weights);
}

Status PlanarAligner::stSetReference(
    const Image8& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, matte, parameters, weights);
}

Status PlanarAligner::stSetReference(const ImageF& frame, const std::vector<Point2>& region,
    const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, imgRasterisePolygon(region, frame.width(), frame.height()), parameters, weights);
}

Status PlanarAligner::stSetReference(const Image8& frame, const std::vector<Point2>& region,
    const AlignParameters& parameters, const GreyWeights& weights)
{
    return d->stSetReference(frame, imgRasterisePolygon(region, frame.width(), frame.height()), parameters, weights);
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

// Samples of one level: mask pixels whose four neighbours are in the mask too, all at least
// `strict`; too few at a coarse level, and half-covered pixels count.
bool PlanarAligner::Private::bBuildLevel(
    Level& level, const ImageF& image, const ImageF& mask, int cropX, int cropY, int minimum)
{
    level.vForgetFine();
    const int w = mask.width();
    const int h = mask.height();
    std::vector<int> xs;
    std::vector<int> ys;
    for (const float limit : {0.999f, 0.5f}) {
        xs.clear();
        ys.clear();
        for (int y = 1; y + 1 < h; ++y) {
            const float* up = mask.row(y - 1);
            const float* row = mask.row(y);
            const float* down = mask.row(y + 1);
            for (int x = 1; x + 1 < w; ++x)
                if (row[x] >= limit && row[x - 1] >= limit && row[x + 1] >= limit && up[x] >= limit
                    && down[x] >= limit) {
                    xs.push_back(x);
                    ys.push_back(y);
                }
        }
        if (int(xs.size()) >= minimum || level.iLevel == 0)
            break;
    }
    if (int(xs.size()) < minimum)
        return false;

    const int minX = *std::min_element(xs.begin(), xs.end()) - 1;
    const int maxX = *std::max_element(xs.begin(), xs.end()) + 1;
    const int minY = ys.front() - 1;
    const int maxY = ys.back() + 1;
    level.iGridX = cropX + minX;
    level.iGridY = cropY + minY;
    level.iGridWidth = maxX - minX + 1;
    level.iGridHeight = maxY - minY + 1;
    level.vecSpanStart.assign(std::size_t(level.iGridHeight), std::numeric_limits<int>::max());
    level.vecSpanEnd.assign(std::size_t(level.iGridHeight), 0);
    auto widen = [&](int gy, int from, int to) {
        level.vecSpanStart[std::size_t(gy)] = std::min(level.vecSpanStart[std::size_t(gy)], from);
        level.vecSpanEnd[std::size_t(gy)] = std::max(level.vecSpanEnd[std::size_t(gy)], to);
    };
    const double toLevel = std::ldexp(1.0, -level.iLevel);
    const float gradientScale = float(dRadius * toLevel);
    double sum = 0.0;
    double squares = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const int x = xs[k];
        const int y = ys[k];
        const int cx = x - minX;
        const int cy = y - minY;
        widen(cy, cx - 1, cx + 2);
        widen(cy - 1, cx - 1, cx + 2);
        widen(cy + 1, cx - 1, cx + 2);
        level.vecIndex.push_back(cy * level.iGridWidth + cx);
        const Point2 u = homNorm.apply({(cropX + x) / toLevel, (cropY + y) / toLevel});
        level.vecU.push_back(float(u.x));
        level.vecV.push_back(float(u.y));
        const float t = image.at(x, y);
        level.vecT.push_back(t);
        // Sobel gradients: the cross smoothing keeps noise from inflating the normal
        // equations, which slows the steps on grainy pictures.
        auto at = [&](int dx, int dy) { return image.at(x + dx, y + dy); };
        level.vecTx.push_back(((at(1, -1) - at(-1, -1)) + 2.0f * (at(1, 0) - at(-1, 0)) + (at(1, 1) - at(-1, 1)))
            * 0.125f * gradientScale);
        level.vecTy.push_back(((at(-1, 1) - at(-1, -1)) + 2.0f * (at(0, 1) - at(0, -1)) + (at(1, 1) - at(1, -1)))
            * 0.125f * gradientScale);
        sum += t;
        squares += double(t) * t;
    }
    for (int r = 0; r < level.iGridHeight; ++r)
        if (level.vecSpanEnd[std::size_t(r)] == 0)
            level.vecSpanStart[std::size_t(r)] = 0;
    const double n = double(xs.size());
    level.dTStd = std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    vMeasureDetail(level, gradientScale);
    return true;
}

// The detail around each sample and whether few samples carry it. Detail is what the
// gradient has beyond the region's mean gradient: an even shading (whose shift a bias change
// would match just as well) has none, marks and texture have it.
void PlanarAligner::Private::vMeasureDetail(Level& level, double gradientScale)
{
    const int n = level.samples();
    const int gw = level.iGridWidth;
    const int gh = level.iGridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    // Means over the 5 x 5 neighbourhood's samples, on the grid (0 where there is none).
    auto boxMean = [&](const std::vector<float>& values, const std::vector<float>& present) {
        std::vector<double> rows(cells, 0.0);
        std::vector<double> counts(cells, 0.0);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                double sum = 0.0;
                double c = 0.0;
                for (int dx = std::max(0, x - 2); dx <= std::min(gw - 1, x + 2); ++dx) {
                    const std::size_t i = std::size_t(y) * std::size_t(gw) + std::size_t(dx);
                    sum += values[i];
                    c += present[i];
                }
                rows[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = sum;
                counts[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = c;
            }
        std::vector<float> out(cells, 0.0f);
        for (int y = 0; y < gh; ++y)
            for (int x = 0; x < gw; ++x) {
                double sum = 0.0;
                double c = 0.0;
                for (int dy = std::max(0, y - 2); dy <= std::min(gh - 1, y + 2); ++dy) {
                    const std::size_t i = std::size_t(dy) * std::size_t(gw) + std::size_t(x);
                    sum += rows[i];
                    c += counts[i];
                }
                out[std::size_t(y) * std::size_t(gw) + std::size_t(x)] = c > 0.0 ? float(sum / c) : 0.0f;
            }
        return out;
    };
    const float toPixels = float(1.0 / gradientScale);
    std::vector<float> gx(cells, 0.0f);
    std::vector<float> gy(cells, 0.0f);
    std::vector<float> present(cells, 0.0f);
    for (int k = 0; k < n; ++k) {
        const std::size_t s = std::size_t(k);
        const std::size_t index = std::size_t(level.vecIndex[s]);
        gx[index] = level.vecTx[s] * toPixels;
        gy[index] = level.vecTy[s] * toPixels;
        present[index] = 1.0f;
    }
    double meanX = 0.0;
    double meanY = 0.0;
    for (int k = 0; k < n; ++k) {
        meanX += level.vecTx[std::size_t(k)] * toPixels;
        meanY += level.vecTy[std::size_t(k)] * toPixels;
    }
    meanX /= std::max(1, n);
    meanY /= std::max(1, n);
    std::vector<float> squared(cells, 0.0f);
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        const float dx = gx[index] - float(meanX);
        const float dy = gy[index] - float(meanY);
        squared[index] = dx * dx + dy * dy;
    }
    const std::vector<float> local = boxMean(squared, present);
    level.vecDetail.resize(std::size_t(n));
    std::vector<float> own(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::size_t index = std::size_t(level.vecIndex[std::size_t(k)]);
        level.vecDetail[std::size_t(k)] = local[index];
        own[std::size_t(k)] = squared[index];
    }
    std::vector<float> sorted = level.vecDetail;
    auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float floor = *middle;
    for (float& d : level.vecDetail)
        d = std::max(0.0f, d - floor);
    // Sparse: half of the detail lies in a small share of the samples.
    std::sort(own.begin(), own.end(), std::greater<float>());
    double total = 0.0;
    for (const float v : own)
        total += v;
    double running = 0.0;
    int holding = 0;
    while (holding < n && running < 0.5 * total)
        running += own[std::size_t(holding++)];
    level.dDetailShare = total > 0.0 ? double(holding) / n : 1.0;
}

template <typename T>
Status PlanarAligner::Private::stSetReference(
    const Image<T>& frame, const ImageF& matte, const AlignParameters& parameters, const GreyWeights& weights)
{
    bHasReference = false;
    vecLevels.clear();
    levelCleared = Level {};
    bBorderCleared = false;
    params = parameters;
    const int model = int(parameters.eModel);
    if (model < 0 || model > int(MotionModel::Perspective) || parameters.iMaxIterations < 1
        || !(parameters.dTolerance > 0.0) || !std::isfinite(parameters.dTolerance) || !(parameters.dSearchRadius >= 0.0)
        || parameters.dSearchRadius > 1e4 || !std::isfinite(parameters.dMinCorrelation)
        || !std::isfinite(parameters.dMinInlierFraction) || !std::isfinite(parameters.dMinVisibleFraction)
        || parameters.iLevels < 0)
        return Failure {"the alignment parameters are not valid"};
    if (frame.empty())
        return Failure {"the reference frame is empty"};
    if (matte.channels() != 1 || matte.width() != frame.width() || matte.height() != frame.height())
        return Failure {"the region matte is not one channel of the frame's size"};

    int left = frame.width();
    int top = frame.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < matte.height(); ++y) {
        const float* row = matte.row(y);
        for (int x = 0; x < matte.width(); ++x)
            if (row[x] >= 0.5f) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    if (right < 0)
        return Failure {"the region is empty"};
    rectRegion = {left, top, right - left + 1, bottom - top + 1};

    int levelCount = 1;
    if (parameters.iLevels > 0) {
        levelCount = std::min(parameters.iLevels, kMaxLevels);
    } else {
        while (levelCount < 5 && (std::min(rectRegion.width, rectRegion.height) >> levelCount) >= 16)
            ++levelCount;
    }
    const int unit = 1 << (levelCount - 1);
    const Rect crop = rectAligned(rectRegion.adjusted(4 * unit + 8), unit, frame.rect());
    ImageF buffer;
    const ImageF grey = imgGreyView(frame, crop, weights, buffer, nullptr);
    const std::vector<ImageF> pyramid = vecBuildPyramid(grey, levelCount, 1, &pool);
    imgReference = grey.clone();
    vSplineCoefficients(imgReference, imgReferenceSpline, pool);
    iReferenceX = crop.x;
    iReferenceY = crop.y;
    iBlurVerdict = 0;
    dNextVerdict = kVerdictDifference;
    bLightSettled = false;
    iLightIdle = 0;
    bLightKnown = false;
    ImageF mask(crop.width, crop.height, 1);
    for (int y = 0; y < crop.height; ++y) {
        const float* src = matte.row(crop.y + y) + crop.x;
        float* dst = mask.row(y);
        for (int x = 0; x < crop.width; ++x)
            dst[x] = src[x] >= 0.5f ? 1.0f : 0.0f;
    }
    const ImageF region = mask.clone();
    bool cleared = false;
    // Samples keep clear of the region's edge by what the finest level's gradients and
    // interpolation reach (two pixels): the pixels beyond the edge of a surface belong to
    // something else, and their slightest change, read through a sample's large gradient there,
    // would pull the whole match. A region too small to spare its edge keeps it.
    {
        ImageF inner = imgErode(mask, kEdgeClearance, 1);
        double before = 0.0;
        double after = 0.0;
        for (int y = 0; y < crop.height; ++y)
            for (int x = 0; x < crop.width; ++x) {
                before += mask.at(x, y);
                after += inner.at(x, y);
            }
        if (after >= kMinClearedShare * before) {
            mask = std::move(inner);
            cleared = true;
        }
    }
    const std::vector<ImageF> masks = vecBuildPyramid(mask, int(pyramid.size()), 1, &pool);

    // The normalisation comes from the finest level's pixels of the region.
    double cx = 0.0;
    double cy = 0.0;
    double count = 0.0;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            if (mask.at(x, y) > 0.0f) {
                cx += crop.x + x;
                cy += crop.y + y;
                count += 1.0;
            }
    cx /= count;
    cy /= count;
    double spread = 0.0;
    for (int y = 0; y < crop.height; ++y)
        for (int x = 0; x < crop.width; ++x)
            if (mask.at(x, y) > 0.0f)
                spread += (crop.x + x - cx) * (crop.x + x - cx) + (crop.y + y - cy) * (crop.y + y - cy);
    dRadius = std::max(1.0, std::sqrt(spread / count));
    homNorm = Homography({1.0 / dRadius, 0, -cx / dRadius, 0, 1.0 / dRadius, -cy / dRadius, 0, 0, 1});
    homNormInverse = Homography({dRadius, 0, cx, 0, dRadius, cy, 0, 0, 1});

    const int parameterCount = iMotionParameterCount(parameters.eModel);
    const int minimum = std::max(24, 6 * parameterCount);
    for (int l = 0; l < int(pyramid.size()); ++l) {
        Level level;
        level.iLevel = l;
        if (!bBuildLevel(level, pyramid[std::size_t(l)], masks[std::size_t(l)], crop.x >> l, crop.y >> l, minimum)) {
            if (l == 0)
                return Failure {"the region is too small to align"};
            break;
        }
        vecLevels.push_back(std::move(level));
    }
    // Judged at half resolution where there is one: grain and the sharpest edges, which
    // crowd the finest level's detail into few pixels on any picture, weigh less there.
    bSparse = vecLevels[std::min<std::size_t>(1, vecLevels.size() - 1)].dDetailShare < kSparseShare;

    const Level& finest = vecLevels.front();
    if (!(finest.dTStd > 1e-4))
        return Failure {"the region is flat: it has no texture to align"};
    // The motion must be fixed by the region's gradients: a well-conditioned Gauss-Newton matrix.
    double h[kMaxParameters * kMaxParameters] = {};
    for (int k = 0; k < finest.samples(); ++k) {
        float j[kMaxParameters];
        const std::size_t s = std::size_t(k);
        vJacobianOf(parameters.eModel, finest.vecTx[s], finest.vecTy[s], finest.vecU[s], finest.vecV[s], j);
        for (int a = 0; a < parameterCount; ++a)
            for (int b = 0; b < parameterCount; ++b)
                h[a * parameterCount + b] += double(j[a]) * j[b];
    }
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(parameterCount, h, values, vectors);
    if (!(values.front() > 1e-7 * values.back()))
        return Failure {"the region has too little texture to fix its motion (its edges may all run one way)"};
    if (cleared && parameters.bReachOutline)
        vReachOutline(grey, region, mask, crop.x, crop.y, minimum);

    // The hull from the first and last region pixel of every row.
    std::vector<Point2> ends;
    for (int y = rectRegion.y; y < rectRegion.y + rectRegion.height; ++y) {
        const float* row = matte.row(y);
        int first = -1;
        int last = -1;
        for (int x = rectRegion.x; x < rectRegion.x + rectRegion.width; ++x)
            if (row[x] >= 0.5f) {
                if (first < 0)
                    first = x;
                last = x;
            }
        if (first >= 0) {
            ends.push_back({double(first), double(y)});
            if (last != first)
                ends.push_back({double(last), double(y)});
        }
    }
    vecHull = vecConvexHull(ends);
    dHullArea = std::max(0.25, dSignedArea(vecHull));
    bHasReference = true;
    return {};
}

// On a region whose outline is its sharpest detail (kOutlineDetail, kOutlineSharp), the
// finest level's samples reach the outline (region: the region's pixels; cleared: those kept
// clear of its edge). The match's figures are still taken over the cleared samples: the ones
// on the outline read what lies beyond it as well, and a frame's blur or a cover's edge there
// would count against a match that the surface itself does not.
void PlanarAligner::Private::vReachOutline(
    const ImageF& grey, const ImageF& region, const ImageF& cleared, int cropX, int cropY, int minimum)
{
    const ImageF inside = imgErode(region, 1, 1);
    double band = 0.0;
    double bandCount = 0.0;
    double within = 0.0;
    double withinCount = 0.0;
    for (int y = 1; y + 1 < grey.height(); ++y)
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const double gx = 0.5 * (grey.at(x + 1, y) - grey.at(x - 1, y));
            const double gy = 0.5 * (grey.at(x, y + 1) - grey.at(x, y - 1));
            if (cleared.at(x, y) > 0.0f) {
                within += gx * gx + gy * gy;
                withinCount += 1.0;
            } else if (inside.at(x, y) > 0.0f) {
                band += gx * gx + gy * gy;
                bandCount += 1.0;
            }
        }
    if (!(bandCount > 0.0 && withinCount > 0.0 && band / bandCount > kOutlineDetail * (within / withinCount)))
        return;
    const Level& finest = vecLevels.front();
    double tensor[4] = {};
    for (int k = 0; k < finest.samples(); ++k) {
        const double gx = finest.vecTx[std::size_t(k)];
        const double gy = finest.vecTy[std::size_t(k)];
        tensor[0] += gx * gx;
        tensor[1] += gx * gy;
        tensor[3] += gy * gy;
    }
    tensor[2] = tensor[1];
    std::vector<double> values;
    std::vector<double> vectors;
    linalg::vSymmetricEigen(2, tensor, values, vectors);
    if (!(values.back() > 0.0 && values.front() >= kOutlineSharp * values.back())) {
        vClearBorder(grey, region, cropX, cropY, minimum);
        return;
    }
    Level outline;
    outline.iLevel = 0;
    if (!bBuildLevel(outline, grey, region, cropX, cropY, minimum))
        return;
    outline.vecOnOutline.assign(std::size_t(outline.samples()), 0);
    for (int k = 0; k < outline.samples(); ++k) {
        const int index = outline.vecIndex[std::size_t(k)];
        const int x = outline.iGridX - cropX + index % outline.iGridWidth;
        const int y = outline.iGridY - cropY + index / outline.iGridWidth;
        outline.vecOnOutline[std::size_t(k)] = cleared.at(x, y) > 0.0f ? 0 : 1;
    }
    levelCleared = std::move(vecLevels.front());
    vecLevels.front() = std::move(outline);
}

void PlanarAligner::Private::vClearBorder(const ImageF& grey, const ImageF& region, int cropX, int cropY, int minimum)
{
    // Ring d holds the region's pixels d from its edge (1: on it); the pixels beyond the
    // deepest ring looked at, and two more, are the interior.
    const int rings = kBorderDepth + 2;
    // A pixel's ring is its square distance to the nearest pixel outside the region (as an
    // erosion by a square of that radius reaches it), found in two passes.
    const int w = region.width();
    const int h = region.height();
    std::vector<int> depths(std::size_t(w) * std::size_t(h));
    const int far = rings + 1;
    auto depthAt = [&](int x, int y) -> int& { return depths[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int d = 0;
            if (region.at(x, y) > 0.0f) {
                d = far;
                if (x > 0)
                    d = std::min(d, depthAt(x - 1, y) + 1);
                if (y > 0) {
                    d = std::min(d, depthAt(x, y - 1) + 1);
                    if (x > 0)
                        d = std::min(d, depthAt(x - 1, y - 1) + 1);
                    if (x + 1 < w)
                        d = std::min(d, depthAt(x + 1, y - 1) + 1);
                }
            }
            depthAt(x, y) = d;
        }
    for (int y = h; y-- > 0;)
        for (int x = w; x-- > 0;) {
            int& d = depthAt(x, y);
            if (d == 0)
                continue;
            if (x + 1 < w)
                d = std::min(d, depthAt(x + 1, y) + 1);
            if (y + 1 < h) {
                d = std::min(d, depthAt(x, y + 1) + 1);
                if (x + 1 < w)
                    d = std::min(d, depthAt(x + 1, y + 1) + 1);
                if (x > 0)
                    d = std::min(d, depthAt(x - 1, y + 1) + 1);
            }
        }
    std::vector<double> energy(std::size_t(rings + 1), 0.0);
    std::vector<double> count(std::size_t(rings + 1), 0.0);
    for (int y = 1; y + 1 < grey.height(); ++y)
        for (int x = 1; x + 1 < grey.width(); ++x) {
            const int depth = depthAt(x, y);
            if (depth == 0)
                continue;
            const double gx = 0.5 * (grey.at(x + 1, y) - grey.at(x - 1, y));
            const double gy = 0.5 * (grey.at(x, y + 1) - grey.at(x, y - 1));
            energy[std::size_t(depth - 1)] += gx * gx + gy * gy;
            count[std::size_t(depth - 1)] += 1.0;
        }
    auto mean = [&](int depth) {
        const std::size_t d = std::size_t(depth - 1);
        return count[d] > 0.0 ? energy[d] / count[d] : 0.0;
    };
    const double interior = mean(rings + 1);
    if (!(interior > 0.0))
        return;
    int strong = 0;
    for (int d = kEdgeClearance + 1; d <= kBorderDepth; ++d)
        if (mean(d) > kOutlineDetail * interior)
            strong = d;
    if (strong == 0)
        return;
    int clearance = strong;
    while (clearance <= kBorderDepth && mean(clearance + 1) > interior)
        ++clearance;
    if (clearance > kBorderDepth)
        return;
    ImageF kept(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            kept.at(x, y) = depthAt(x, y) > clearance ? 1.0f : 0.0f;
    Level inner;
    inner.iLevel = 0;
    if (!bBuildLevel(inner, grey, kept, cropX, cropY, minimum))
        return;
    levelCleared = std::move(vecLevels.front());
    vecLevels.front() = std::move(inner);
    bBorderCleared = true;
}

Homography PlanarAligner::Private::homGridToCrop(
    const Level& level, const Homography& motion, int cropX, int cropY) const
{
    const double scale = std::ldexp(1.0, level.iLevel);
    const Homography gridToFull({scale, 0, level.iGridX * scale, 0, scale, level.iGridY * scale, 0, 0, 1});
    const Homography fullToCrop({1.0 / scale, 0, -double(cropX), 0, 1.0 / scale, -double(cropY), 0, 0, 1});
    return fullToCrop * motion * homNorm * gridToFull;
}

// The frame sampled at the warped grid positions (NaN outside the frame): cubic on the
// finest level, bilinear on the others; with more than one map, the mean over them (NaN where
// any is outside). Rows go to the threads; each row's maps are summed in their order.
void PlanarAligner::Private::vWarp(const Level& level, const ImageF& image, const ImageF& spline, int splineX,
    int splineY, const std::vector<Homography>& maps)
{
    vecWarped.resize(std::size_t(level.iGridWidth) * std::size_t(level.iGridHeight));
    const WarpSource source {&image, &spline, splineX, splineY};
    const float share = 1.0f / float(maps.size());
    vParallelFor(
        level.iGridHeight, 0, 16,
        [&](int begin, int end) {
            CubicBatch batch;
            std::vector<float> tap;
            for (int gy = begin; gy < end; ++gy) {
                float* out = vecWarped.data() + std::size_t(gy) * std::size_t(level.iGridWidth);
                const int start = level.vecSpanStart[std::size_t(gy)];
                const int stop = std::max(start, level.vecSpanEnd[std::size_t(gy)]);
                std::fill(out, out + start, kNone);
                std::fill(out + stop, out + level.iGridWidth, kNone);
                if (maps.size() == 1) {
                    vWarpRow(source, maps.front(), gy, start, stop, out, batch);
                    continue;
                }
                tap.resize(std::size_t(level.iGridWidth));
                std::fill(out + start, out + stop, 0.0f);
                for (const Homography& q : maps) {
                    vWarpRow(source, q, gy, start, stop, tap.data(), batch);
                    for (int gx = start; gx < stop; ++gx)
                        out[gx] += tap[std::size_t(gx)];
                }
                for (int gx = start; gx < stop; ++gx)
                    out[gx] *= share;
            }
        },
        &pool);
}

// Whole-pixel translations of the coarsest level around the current motion, kept when their
// correlation beats the current one.
void PlanarAligner::Private::vSearch(
    const Level& level, const ImageF& image, const Homography& q, Homography& motion, int radius)
{
    // A whole-pixel shift keeps each sample's fraction: the bilinear weights are found once,
    // each shift only moves the four pixels read.
    const int n = level.samples();
    const int w = image.width();
    const int h = image.height();
    std::vector<int> cellX(static_cast<std::size_t>(n));
    std::vector<int> cellY(static_cast<std::size_t>(n));
    std::vector<float> fractionX(static_cast<std::size_t>(n));
    std::vector<float> fractionY(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const std::size_t s = std::size_t(k);
        const int index = level.vecIndex[s];
        const Point2 p = q.apply({double(index % level.iGridWidth), double(index / level.iGridWidth)});
        const bool usable = std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) < 1e7 && std::fabs(p.y) < 1e7;
        const double fx = usable ? std::floor(p.x) : -1e7;
        const double fy = usable ? std::floor(p.y) : -1e7;
        cellX[s] = int(fx);
        cellY[s] = int(fy);
        fractionX[s] = usable ? float(p.x - fx) : 0.0f;
        fractionY[s] = usable ? float(p.y - fy) : 0.0f;
    }
    double best = -2.0;
    int bestX = 0;
    int bestY = 0;
    std::vector<std::pair<int, int>> shifts {{0, 0}};
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            if ((dx || dy) && dx * dx + dy * dy <= radius * radius)
                shifts.emplace_back(dx, dy);
    // Shifts that lose most of what the predicted place shows cannot win; a surface leaving
    // the frame shows less than half of itself there.
    double needed = 0.5 * n;
    for (const auto& [dx, dy] : shifts) {
        Moments m;
        for (int k = 0; k < n; ++k) {
            const std::size_t s = std::size_t(k);
            const int x = cellX[s] + dx;
            const int y = cellY[s] + dy;
            // The last row and column are read with a fraction of 0 only.
            if (x < 0 || y < 0 || x >= w || y >= h || (x == w - 1 && fractionX[s] > 0.0f)
                || (y == h - 1 && fractionY[s] > 0.0f))
                continue;
            const float* r0 = image.row(y) + x;
            const float* r1 = y + 1 < h ? image.row(y + 1) + x : r0;
            const int right = x + 1 < w ? 1 : 0;
            const float top = r0[0] + fractionX[s] * (r0[right] - r0[0]);
            const float bottom = r1[0] + fractionX[s] * (r1[right] - r1[0]);
            m.vAdd(1.0, top + fractionY[s] * (bottom - top), level.vecT[s]);
        }
        if (dx == 0 && dy == 0)
            needed = std::min(needed, 0.5 * m.w);
        const double score = m.w >= needed ? m.dCorrelation() : -2.0;
        if (score > best + 1e-9) {
            best = score;
            bestX = dx;
            bestY = dy;
        }
    }
    const double scale = std::ldexp(1.0, level.iLevel);
    motion = Homography::translation(bestX * scale, bestY * scale) * motion;
}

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
