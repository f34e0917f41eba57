// Stabilisation of a shot on a planar track: the plane's motion split into the parts a user
// may take out (translation, rotation, zoom, shear, perspective), the reference the steadied
// frames follow (fixed frames, or the track smoothed), the framing that hides the uncovered
// border (crop, auto zoom, auto centre) and the steadied frame itself, with its holes filled
// from neighbouring frames or a background and an optional unsharp mask.
//
// Coordinates are image pixels, y down, the top-left pixel's centre at (0, 0).
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <array>
#include <functional>
#include <vector>

namespace standin::imaging {

// The parts of a plane's motion, in this order.
enum class MotionComponent {
    TranslationX,
    TranslationY,
    Rotation,
    Zoom,
    ShearX,
    ShearY,
    PerspectiveX,
    PerspectiveY,
};
constexpr int kiMotionComponentCount = 8;

// Values of the parts: translation in pixels, rotation in radians (positive turns the x axis
// towards y), zoom as the natural logarithm of the scale, the two shears as strains of unit
// area (X: along the diagonals, Y: x stretched against y) and perspective in 1 / pixel.
// All zero is no motion.
using MotionParts = std::array<double, kiMotionComponentCount>;
// Which parts a stabilisation takes out.
using ComponentMask = std::array<bool, kiMotionComponentCount>;

inline double& partOf(MotionParts& parts, MotionComponent c)
{
    return parts[std::size_t(c)];
}
inline double partOf(const MotionParts& parts, MotionComponent c)
{
    return parts[std::size_t(c)];
}

// A motion about a centre c, exactly:
//   h = T(c) T(t) [e^zoom R(rotation) S(shear)] P(perspective) T(-c)
// with S = [[m + shearY, shearX], [shearX, m - shearY]], m = sqrt(1 + shearX^2 + shearY^2), and
// P the perspective row. Fails when h folds the plane over (negative determinant of its linear
// part) or sends the centre to infinity.
Result<MotionParts> mpDecomposeMotion(const Homography& h, const Point2& centre);
Homography homComposeMotion(const MotionParts& parts, const Point2& centre);

// The motion of a plane through a shot: for each tracked frame (ascending) its motion from
// the first one, in parts about the plane's centre there. Rotations are unwrapped, so that
// neighbouring frames differ by less than half a turn.
struct PlaneTrack {
    Point2 centre;
    std::vector<int> vecFrames;
    std::vector<MotionParts> vecParts;
    // The index of the frame on the track; -1 when it is not on it.
    int iIndexOf(int frame) const;
};

// From the plane's four corners at each frame (frames ascending, without repeats). Fails with
// the frame when a motion cannot be measured or split.
Result<PlaneTrack> trkFromCorners(const std::vector<int>& frames, const std::vector<std::array<Point2, 4>>& corners);

// The reference the steadied frames follow, one per frame of the track. Fixed frames keep
// their own motion; between two of them every part moves linearly from the one to the other,
// before the first and after the last they are held. Frames that are not on the track do not
// count; with none on it the result is empty.
std::vector<MotionParts> vecFixedFrameReference(const PlaneTrack& track, const std::vector<int>& fixedFrames);
// Each part fitted by a straight line over the track's frames within radius frames either
// side (radius below 0: over the whole track), read at the frame: a moving average that keeps
// a steady pan, also at the ends of the track. Radius 0 is the track itself.
std::vector<MotionParts> vecSmoothedReference(const PlaneTrack& track, int radius);

// Carries a frame's pixels to where the reference puts the plane in the chosen parts, the
// others keeping the frame's own motion.
Homography homStabilisingWarp(
    const MotionParts& actual, const MotionParts& reference, const ComponentMask& chosen, const Point2& centre);

// How the steadied frames hide the border their warps uncover.
struct FramingOptions {
    // Enlarge about the centre until every frame covers the whole output.
    bool bAutoZoom = false;
    // Move the centre to the middle of the area every frame covers.
    bool bAutoCentre = false;
    // Black outside the largest rectangle of the frame's shape that every frame covers.
    bool bCrop = false;
};

struct Framing {
    // Applied after each frame's stabilising warp.
    Homography adjust;
    // The rectangle every frame covers, in output pixels after the adjustment.
    double dLeft = 0.0;
    double dTop = 0.0;
    double dRight = 0.0;
    double dBottom = 0.0;
    // How much the frames are enlarged (1: not at all).
    double dZoom = 1.0;
};

// The framing for a width x height shot whose frames the warps carry (source to output). With
// no option set it changes nothing. Fails when an option needs a covered area and the frames
// share none, or auto zoom would have to enlarge more than ten times.
Result<Framing> frmPlanFraming(const std::vector<Homography>& warps, int width, int height, const FramingOptions& options);

// A neighbouring frame for filling holes and its warp to the output; the callback gives them
// nearest first (index 0, 1, ...) and false when there are no more.
using NeighbourSource = std::function<bool(int index, Image8& frame, Homography& warp)>;
using NeighbourSourceF = std::function<bool(int index, ImageF& frame, Homography& warp)>;

struct StabiliseFrameOptions {
    // Source to output, framing included.
    Homography warp;
    // Holes filled from neighbouring frames, their brightness matched to the pixels around
    // the hole, and their seams dissolved.
    NeighbourSource fnNeighbours;
    bool bModelIllumination = false;
    bool bDissolve = false;
    // Holes left over filled from this frame as it is (empty: none).
    Image8 fillBackground;
    // Black outside [left, right] x [top, bottom] (pixel centres).
    bool bCrop = false;
    double dCropLeft = 0.0;
    double dCropTop = 0.0;
    double dCropRight = 0.0;
    double dCropBottom = 0.0;
    // Unsharp mask amount (0: none).
    double dSharpen = 0.0;
    // When not empty, the steadied pixels go onto this frame through the matte (one channel,
    // the output's size); otherwise they are the whole output.
    Image8 compositeOnto;
    ImageF matte;
    // The same three for a deep frame, as float values.
    NeighbourSourceF fnNeighboursF;
    ImageF fillBackgroundF;
    ImageF compositeOntoF;
};

// The steadied frame, the source's size and channels. Uncovered pixels stay black. Fails when
// the images do not match in size and channels or the warp cannot be inverted.
Result<Image8> imgRenderStabilisedFrame(const Image8& source, const StabiliseFrameOptions& options, int threads = 0);
// A deep frame's, with its values beyond 0..1 kept; the options' float images serve it.
Result<ImageF> imgRenderStabilisedFrame(const ImageF& source, const StabiliseFrameOptions& options, int threads = 0);

// The same deep frame a row at a time, for a writer that takes rows as they are made: row(y,
// dst) writes row y (width x channels values) of the frame imgRenderStabilisedFrame gives,
// and may be called on several threads at once while the source lives. Only where nothing is
// mixed into the warped pixels (no neighbours, background, sharpening or composite in the
// options); otherwise an empty function, and the whole frame is the way.
using StabilisedRow = std::function<void(int y, float* dst)>;
Result<StabilisedRow> fnStabilisedRows(const ImageF& source, const StabiliseFrameOptions& options);

} // namespace standin::imaging
