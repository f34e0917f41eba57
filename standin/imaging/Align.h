// Direct alignment of a region of a reference frame with later frames.
//
// PlanarAligner holds one reference: the frame's pixels inside a region (a matte), on an image
// pyramid. align() finds the homography H, limited to a motion model, that carries the
// reference region onto a frame (frame(H p) ~ gain x reference(p) + bias), coarse to fine from
// a seed the caller gives (for a track: the last frame's motion, or homPredictNext of the last
// two). Every frame is matched against the reference's own pixels, not chained frame to frame,
// so errors do not add up over a track. Robust weights let occluded or changed pixels drop
// out; the match is normalised for gain and bias. A result that falls below the confidence
// thresholds is a failure with its reason, never a silent drift.
//
// Coarse levels sample the frame bilinearly; the finest level samples cubic B-spline
// coefficients (bilinear sampling's phase-dependent smoothing would pull the answer by
// thousandths of a pixel) and takes Sobel gradients (which keep grain from slowing the steps).
//
// Coordinates are image pixels of the full-resolution frames, the top-left pixel's centre at
// (0, 0). One aligner serves one thread at a time.
#pragma once

#include "Filters.h"
#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin::imaging {

enum class AlignSolver {
    // Efficient second-order minimisation: the mean of the reference's and the warped frame's
    // gradients, a forward compositional update. Reaches the answer from farther away.
    SecondOrder,
    // Inverse compositional: the reference's gradients only, the inverse update.
    InverseCompositional,
};

struct AlignParameters {
    MotionModel eModel = MotionModel::Perspective;
    AlignSolver eSolver = AlignSolver::SecondOrder;
    // Pyramid levels (1 = full resolution only); 0 chooses as many as keep the region's
    // smaller side at 16 pixels or more on the coarsest, at most 5.
    int iLevels = 0;
    // Steps on one level at most.
    int iMaxIterations = 30;
    // A level is done when a step moves no corner of the region by more than this (pixels of
    // the full-resolution frame on the finest level, or a fifth of the outline's uncertainty
    // when that is more; coarser levels stop at 0.05 of their own pixels). The step that
    // stops is taken, and from that near a step lands within a small fraction of it: the
    // finest level, which costs the most, mostly needs one step.
    double dTolerance = 0.01;
    // When above 0: before the gradient steps, every whole-pixel translation of the seed on the
    // coarsest level within this radius (full-resolution pixels) is tried and the best
    // correlated one kept; for motion the seed does not predict.
    double dSearchRadius = 0.0;
    // Pixels that do not fit lose weight: Tukey's biweight of the residuals' root mean square
    // over each pixel's 5 x 5 neighbourhood, cut at 3 times their median.
    bool bRobust = true;
    // Matches frame ~ gain x reference + bias rather than frame ~ reference.
    bool bGainBias = true;
    // A match is a failure when the normalised correlation of the pixels that count is below this,
    double dMinCorrelation = 0.75;
    // or the share of the region's pixels that count (robust weight above 0), or of its detail
    // that lies in them, is below this,
    double dMinInlierFraction = 0.5;
    // or less than this share of the region lies inside the frame.
    double dMinVisibleFraction = 0.5;
    // When above 0 and the model is short of perspective: the answer is refined again with
    // the perspective model, and the match fails when that puts the region's outline (or a
    // point given with setCheckPoints) further than this (full-resolution pixels, beyond three
    // times what its residuals leave uncertain) from the model's answer: the model cannot
    // follow the region's motion, and its best answer is that far off.
    double dMaxModelError = 0.0;
    // The check points' spread (dCheckUncertainty) also from each pixel's own residual: one
    // more pass over the samples per match, for callers that judge a point by it.
    bool bPixelMisfitSpread = false;
    // Also the outline's spread with the grain taken out (dGrainUncertainty): one more pass
    // over the samples per match.
    bool bGrainUncertainty = false;
    // The region is a surface's own outline (a tracked shape), not a patch cut out of one:
    // where that outline is the surface's sharpest detail, the finest level's samples reach it.
    bool bReachOutline = false;
};

enum class AlignFailure {
    None,
    BadInput, // unusable images, parameters or seed
    TooLittleTexture, // the region's pixels do not fix the motion (flat, or lines all one way)
    LeftImage, // too little of the region lies inside the frame
    Diverged, // the motion became degenerate (folded, collapsed or sent to infinity)
    WeakMatch, // the correlation after alignment is below the threshold
    Occluded, // too few of the region's pixels fit
    ModelTooSimple, // the motion model cannot follow the region (dMaxModelError)
};

struct AlignResult {
    bool bOk = false;
    AlignFailure eFailure = AlignFailure::BadInput;
    // Why it failed, in words for a user; empty on success.
    std::string strReason;
    // Reference to frame, full-resolution pixels, scaled so that the region's centre has w = 1;
    // the last estimate also when it failed.
    Homography hom;
    // Normalised correlation of reference and aligned frame over the region's pixels that
    // count (robust weight above 0), and over every visible region pixel (-1 .. 1).
    double dCorrelation = 0.0;
    double dPlainCorrelation = 0.0;
    // Share of the region's pixels that count (robust weight above 0), and share inside the
    // frame (0 .. 1).
    double dInlierFraction = 0.0;
    double dVisibleFraction = 0.0;
    // Share of the region's detail (what its gradients have beyond their local mean, above
    // the region's median) in the pixels that count: the plain parts of a sparse region fit
    // wherever its marks are, the marks only in the right place.
    double dDetailFraction = 0.0;
    // The same over the samples outside coherent patches that misfit (a cover, a background
    // moving otherwise inside the region): low where the misfit is spread over the surface.
    double dOpenDetailFraction = 0.0;
    // The share of a sparse region's samples taken as covered (a patch that misfits over the
    // plain parts too while the rest fits); the figures above then judge the rest.
    double dCoveredFraction = 0.0;
    // frame ~ gain x reference + bias (0..1 values), when bGainBias is on.
    double dGain = 1.0;
    double dBias = 0.0;
    // The standard deviation of the region's outline that the residuals leave (pixels; from
    // the parameters' covariance on the finest level).
    double dUncertainty = 0.0;
    // The same with the grain in the gradients taken out of the fit's information
    // (bGrainUncertainty; 0 otherwise): on a smooth surface under grain dUncertainty takes the
    // grain for detail and stays small, while this grows with the scatter of the answers
    // (grainy frames' corners lie 1.7 to 2.3 times it off, rms, on a textured card and on
    // smooth shading with faint marks).
    double dGrainUncertainty = 0.0;
    // The same for the check points (setCheckPoints), the largest of them; 0 without any. A
    // point beyond the region, where the motion is extrapolated, is less certain than its
    // outline. With bPixelMisfitSpread also taken with each sample's own residual (a
    // sandwich covariance), which holds where the misfit gathers in the detail that carries
    // the fit (smooth shading with a few marks); the larger of the two.
    double dCheckUncertainty = 0.0;
    // How far (pixels) the region's outline and the check points lie from a perspective match
    // refined from the answer, when dMaxModelError asks for the check; 0 otherwise.
    double dModelError = 0.0;
    // Whether the answer comes from the match with both sides blurred alike.
    bool bBlurMatched = false;
    // That match's residual variance (0..1 values squared), for comparing blur paths.
    double dBlurMisfit = 0.0;
    // Gradient steps taken over all levels.
    int iIterations = 0;
};

// Answers around a frame in a run besides the one before it (align's previous), for the path
// of a blurred frame's exposure: the frame two before, and plain matches of the one and two
// after; null where unknown.
struct AlignNeighbours {
    const Homography* pSecondBefore = nullptr;
    const Homography* pAfter = nullptr;
    const Homography* pSecondAfter = nullptr;
};

class PlanarAligner {
public:
    // threads counts the caller (1: no extra thread; 0: the machine's cores, at most 8).
    explicit PlanarAligner(int threads = 0);
    ~PlanarAligner();
    PlanarAligner(const PlanarAligner&) = delete;
    PlanarAligner& operator=(const PlanarAligner&) = delete;

    // The reference: a frame (grey, or colour made grey with the weights) and the region where
    // the matte (one channel, the frame's size) is at least 0.5. Of the frame only the region's
    // neighbourhood is read. Fails when the region is too small for the model or has too
    // little texture; the aligner then has no reference.
    Status stSetReference(const ImageF& frame, const ImageF& regionMatte, const AlignParameters& parameters,
        const GreyWeights& weights = {});
    Status stSetReference(const Image8& frame, const ImageF& regionMatte, const AlignParameters& parameters,
        const GreyWeights& weights = {});
    // The same with the region given as a polygon (pixel centres inside it).
    Status stSetReference(const ImageF& frame, const std::vector<Point2>& region, const AlignParameters& parameters,
        const GreyWeights& weights = {});
    Status stSetReference(const Image8& frame, const std::vector<Point2>& region, const AlignParameters& parameters,
        const GreyWeights& weights = {});

    bool hasReference() const;
    const AlignParameters& parameters() const;
    // The bounding box of the region in the reference frame; the pyramid levels in use; the
    // region pixels matched on the finest level.
    Rect regionBounds() const;
    int levels() const;
    int samples() const;

    // Points of the reference frame besides the region's outline whose places the model check
    // (dMaxModelError) measures, such as the corners of a surface that reaches beyond the
    // region: a perspective difference grows away from the region; the result also gives how
    // uncertain their places are (dCheckUncertainty). Kept until changed.
    void setCheckPoints(std::vector<Point2> points);

    // Motion blur: the share of a frame's interval the shutter stays open (0: the frames are
    // taken as sharp) and the surface's motion over one frame at the reference's time
    // (reference pixels to where they are a frame later, or earlier). With both, and the
    // motion at the frame before (align's previous), a frame whose motion differs from the
    // reference's is matched with each side blurred by the other's motion, so both carry the
    // same blur, once the frames have shown that this fits them better than the plain match
    // (a blur the frames do not have would only add to the misfit). samples: the exposure as
    // that many instants spread evenly over the shutter (0: a continuous exposure). Kept
    // until changed.
    void setMotionBlur(double shutter, std::optional<Homography> referenceMotion, int samples = 0);

    // Aligns a frame of the reference's size or another; the seed maps the reference region
    // near its place in the frame (a seed outside the motion model is brought into it).
    // Only the part of the frame around the seeded region is read.
    // previous: the answer at the frame before in the run, for the frame's motion (blur);
    // neighbours: answers further around the frame, when known, for a motion that turns
    // during the exposure or next to it.
    AlignResult align(const ImageF& frame, const Homography& seed, const GreyWeights& weights = {},
        const Homography* previous = nullptr, const AlignNeighbours* neighbours = nullptr);
    AlignResult align(const Image8& frame, const Homography& seed, const GreyWeights& weights = {},
        const Homography* previous = nullptr, const AlignNeighbours* neighbours = nullptr);
    // Whether align with the answer at the frame before can differ from align without it:
    // not while motion blur is off or the frames have shown that they are sharp.
    bool mayMatchBlur() const;
    // Whether the answers around a blurred frame (now its answer, previous the one before)
    // show the motion turning within a frame of it: only then does align with them differ.
    bool turnsAround(const Homography& previous, const Homography& now, const AlignNeighbours& neighbours) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A fit's steps circling: where the last round of `visited` (the fit's motions with their
// slack, 2 to 4 steps a round) came back within `within` pixels of the round before at the
// unit square's corners, the steps of whole rounds among `left`; 0 where it did not. Skipping
// them ends the fit on the step of the round that all of them would end on.
int iCircledSteps(const std::vector<std::pair<Homography, double>>& visited, double within, int left);

} // namespace standin::imaging
