// The planar aligner's inside, shared by its parts: the reference and its levels
// (AlignReference.cpp), sampling a frame (AlignSampling.cpp), the residuals' robust weights,
// covers and spreads (AlignWeights.cpp), the motion blur model (AlignBlur.cpp) and the fit
// itself (Align.cpp).
#pragma once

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

// Sums over (2 radius + 1) squares of a width x height grid, in place (zero outside).
void vBoxSum(
    std::vector<float>& grid, std::vector<float>& scratch, int width, int height, int radius, WorkerPool& pool);
// The cells within `radius` cells (a square) of one marked in `mask`, into `out`.
void vGrowMask(const std::vector<std::uint8_t>& mask, int width, int height, int radius, std::vector<float>& grid,
    std::vector<float>& scratch, WorkerPool& pool, std::vector<std::uint8_t>& out);
// Whether `mask` lies along the outline of the samples all round.
bool bAllRound(const std::vector<std::uint8_t>& state, const std::vector<std::uint8_t>& mask, int width, int height);
// The weights with those of samples within `radius` grid cells of the region's outline set to 0.
std::vector<float> vecAwayFromOutline(
    const Level& level, const std::vector<float>& weights, int radius, std::vector<float>& scratch, WorkerPool& pool);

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

void vCubicBatch(const float* base, std::ptrdiff_t stride, const CubicBatch& batch, float* out);
// out[gx] for gx in [start, stop) of grid row gy under q (grid to crop pixels).
void vWarpRow(
    const WarpSource& source, const Homography& q, int gy, int start, int stop, float* out, CubicBatch& batch);
// Cubic B-spline coefficients of an image (mirror boundaries), into out.
void vSplineCoefficients(const ImageF& image, ImageF& out, WorkerPool& pool);
Rect rectAligned(const Rect& area, int unit, const Rect& frame);
// The bounds (left, top, right, bottom) of the points as a homography maps them.
std::array<double, 4> adBoundsOf(const Homography& h, const std::vector<Point2>& points);
// Counter-clockwise on screen, collinear points dropped.
std::vector<Point2> vecConvexHull(std::vector<Point2> points);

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

} // namespace standin::imaging
