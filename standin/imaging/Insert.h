// Inserting an image onto a tracked plane: the offset a surface may be given in its own
// square, the soft edges of the inserted image, and the insert warped onto its quad and
// composited through a matte.
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <array>
#include <vector>

namespace standin::imaging {

// Corners in the order top-left, top-right, bottom-right, bottom-left (y down).
using Quad = std::array<Point2, 4>;

// A move of a surface within its own square (-0.5 to 0.5 on both axes, y down, the surface's
// width and height being 1): translation in surface sizes, rotation in degrees (clockwise on
// the screen), uniform scale, shear and elation (the pure projective part). With every value
// at its default the surface stays where it is.
struct SurfaceOffset {
    double dTranslationX = 0.0;
    double dTranslationY = 0.0;
    double dRotationZ = 0.0;
    double dScale = 1.0;
    double dShearX = 0.0;
    double dShearY = 0.0;
    double dElationX = 0.0;
    double dElationY = 0.0;
};

// The offset as a homography of the square: translation after rotation after scale after
// shear after elation.
Homography homSurfaceOffset(const SurfaceOffset& offset);
// The 3D depth effect as a homography of the square: the square turned in space by tilt
// degrees about the axis through its centre at axis degrees (direction (cos, sin) in the
// square, y down; a positive tilt takes the points on the axis's right, seen along it,
// towards the viewer), pushed depth square sizes away from the viewer, and seen again from
// kdDepthViewingDistance square sizes in front of where it was. All zero leaves it unchanged.
constexpr double kdDepthViewingDistance = 10.0;
Homography homDepthEffect(double depth, double axisDegrees, double tiltDegrees);
// The surface's corners moved by the offset: the square's own corners moved by the offset,
// carried onto the surface by the homography from the square to it. Fails when the surface's
// corners do not make a quad.
Result<Quad> quadOffsetSurface(const Quad& surface, const SurfaceOffset& offset);
// The same with a move of the square after the offset (the depth effect's).
Result<Quad> quadOffsetSurface(const Quad& surface, const SurfaceOffset& offset, const Homography& after);

// A width x height alpha channel with soft edges: 0 at each border rising linearly to 1 over
// the given share of the width (left, right) or height (top, bottom); shares of 0 leave the
// border hard (1 up to the edge). Where two ramps meet the smaller value holds.
ImageF imgEdgeAlpha(int width, int height, double left, double right, double top, double bottom);

struct InsertOptions {
    // Where the insert's corners (the outer corners of its corner pixels) land.
    Quad quad;
    // Multiplies the insert's colour.
    float fGain = 1.0f;
    // Multiplies the insert's alpha when it is composited.
    float fOpacity = 1.0f;
    // Focus blur of the warped insert: a Gaussian of sigma radius / 2 pixels (0: none).
    double dFocusBlur = 0.0;
    // Edge enhancement of the warped insert: an unsharp mask of this amount (0: none).
    double dEdgeEnhancement = 0.0;
    // Samples per axis and destination pixel (antialiasing).
    int iSupersampling = 1;
    // The insert's final alpha is shrunk by this many pixels.
    int iErode = 0;
    int iThreads = 0;
};

// Warps the insert (RGB, or RGBA whose alpha says where it is) onto the quad and composites
// it over the background in place, through the matte (one channel of the background's size;
// empty: everywhere). Returns the layer: the warped insert alone, RGBA of the background's
// size, straight colour and the alpha it was composited with. Fails when the sizes or
// channels do not fit or the quad is degenerate.
Result<ImageF> imgCompositeInsert(
    const ImageF& background, const ImageF& insert, const ImageF& matte, const InsertOptions& options);

// The part of a width x height frame the insert warped onto the options' quad can change
// (empty: none of it).
Rect rectInsertReach(const InsertOptions& options, int width, int height);
// imgCompositeInsert over that part alone: area holds the frame's pixels in
// rectInsertReach(options, width, height) and is composited in place, and the matte covers
// the same part (empty: everywhere). Returns the layer over it, the same values
// imgCompositeInsert gives there (empty when the insert reaches none of the frame).
Result<ImageF> imgCompositeInsertInReach(
    const ImageF& area, int width, int height, const ImageF& insert, const ImageF& matte, const InsertOptions& options);

// One sample of the shutter for a motion blurred insert: where the insert lands then and the
// matte it goes through then (empty: everywhere).
struct InsertSample {
    Quad quad;
    ImageF matte;
};
// The insert motion blurred: warped onto each sample's quad through its matte (the options'
// quad is not used), the samples' layers averaged (colour weighted by alpha), and composited
// over the background in place. Returns the averaged layer as imgCompositeInsert does. One
// sample gives what imgCompositeInsert gives.
Result<ImageF> imgCompositeInsertBlurred(const ImageF& background, const ImageF& insert,
    const std::vector<InsertSample>& samples, const InsertOptions& options);

} // namespace standin::imaging
