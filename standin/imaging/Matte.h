// Pulling a matte: the foreground frame is compared with what lies behind the object (the
// background plate, clean plates) near the layer's shape, and the colour difference becomes
// alpha through two thresholds; filters, spill suppression and the matte type follow.
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <vector>

namespace standin::imaging {

// Normal: the whole matte with its soft edge; inner: only its opaque core; edge: a band of
// the edge width along its outline.
enum class MatteKind { Normal, Inner, Edge };

struct MatteOptions {
    // Differences (0..1, the largest channel difference of 255, or the weighted hue and
    // saturation difference when larger) at or below the outer threshold are background
    // (alpha 0), at or above the inner one foreground (alpha 1). With bAutoThresholds both
    // come from the frame: the outer just above the differences in the band outside the shape,
    // the inner a fifth of the way from there to the typical difference inside it. The defaults sit just
    // above grain of a few levels, so that an object near the background's colour is opaque.
    double dInner = 0.07;
    double dOuter = 0.03;
    bool bAutoThresholds = false;
    // The share of the threshold interval over which alpha ramps (1: all of it), the weight of
    // the hue and saturation difference, and the exponent of the ramp (below 1 pushes partial
    // alpha towards opaque).
    double dSoftnessRGB = 1.0;
    double dSoftnessHueSat = 1.0;
    double dSoftnessAlpha = 1.0;
    // Gaussian blur of alpha (sigma in pixels); 0 none.
    int iBlur = 0;
    // Enclosed holes of at most so many pixels are filled; specks of at most so many pixels
    // are removed (0: none).
    int iFilterHole = 0;
    int iFilterSnow = 0;
    // The opaque part shrunk by so many pixels, cutting the background's fringe.
    int iShrink = 0;
    // How much of the background's colour is taken out of the foreground's: at the edge
    // (partial alpha, unmixing the two) and inside (the background's colour cast).
    double dSubtractEdge = 0.0;
    double dSubtractInside = 0.0;
    MatteKind eKind = MatteKind::Normal;
    // The edge matte's width, and with bEdgeMotion the width of the soft edge that motion
    // leaves (pixels).
    double dEdgeWidth = 10.0;
    bool bEdgeMotion = false;
    // Pixels around the shape still looked at; alpha is 0 beyond.
    int iBand = 16;
    int iThreads = 0;
};

// An image the object is compared with, in the foreground's frame; where its coverage (when
// given, one channel) is below one half it says nothing.
struct MatteBackground {
    Image8 image;
    ImageF coverage;
};

// A frame near the one pulled whose matte joins it (motion compensation): its foreground and
// what lies behind it, both in its own frame, and the plane's motion from its pixels to the
// pulled frame's. The colour differences of all frames, each taken where the motion puts the
// pulled frame's pixel, are averaged before the thresholds, so that a rigid object's matte
// stays steady while noise, which does not follow it, is averaged down. A pixel a frame does
// not see (off its image, no background there) takes no part.
struct MatteNeighbour {
    Image8 foreground;
    std::vector<MatteBackground> backgrounds;
    Homography toTarget;
};

struct MatteResult {
    // Four channels in the foreground's channel order, the last alpha (straight, not
    // premultiplied); the colour is the foreground's (its background colour taken out as
    // asked), over the composite plate when one was given. Where alpha is 0 the colour is the
    // composite plate's, or 0 without one.
    Image8 image;
    // The thresholds used (the automatic ones when asked for).
    double dInner = 0.0;
    double dOuter = 0.0;
};

// The pulled frame (B, G, R, A) in a file's byte order (R, G, B, A) at dst, rows a stride of
// bytes apart, on up to `threads` threads; dst may be the frame's own pixels, turned in place.
void vMatteToRgba(const Image8& bgra, std::uint8_t* dst, std::ptrdiff_t stride, int threads);

// The matte of the object inside the polygon. Foreground, backgrounds and composite plate are
// 8-bit images of 3 or 4 channels of one size (the composite may be empty). Where no
// background covers a pixel, alpha is the shape's own. Fails on images of other sizes or
// channel counts, a neighbour whose motion cannot be inverted, or a polygon of fewer than
// three points.
Result<MatteResult> resPullMatte(const Image8& foreground, const std::vector<MatteBackground>& backgrounds,
    const std::vector<Point2>& polygon, const Image8& composite, const MatteOptions& options,
    const std::vector<MatteNeighbour>& neighbours = {});

// The single-channel alpha alone, as resPullMatte computes it (0..1).
Result<ImageF> resMatteAlpha(const Image8& foreground, const std::vector<MatteBackground>& backgrounds,
    const std::vector<Point2>& polygon, const MatteOptions& options, double* pInner = nullptr, double* pOuter = nullptr,
    const std::vector<MatteNeighbour>& neighbours = {});

// resPullMatte's four channels at a deep foreground's depth, from the alpha resMatteAlpha
// gives: foreground and composite plate (may be empty) as RGB(A) float values of one size,
// kept beyond 0..1; behind, when given, is the first background the alpha was pulled against
// (8-bit, BGRA order), whose colour the subtractions take out. RGBA out.
ImageF imgMatteColourDeep(const ImageF& foreground, const ImageF& alpha, const MatteBackground* behind,
    const ImageF& composite, const MatteOptions& options);

// Sets to `fill` every 4-connected region of pixels on the `value` side of one half
// (value true: alpha at least 0.5) of at most maxArea pixels; with enclosedOnly, regions
// touching the image's border are kept.
void vFillSmallRegions(const ImageF& alpha, bool value, int maxArea, float fill, bool enclosedOnly);

} // namespace standin::imaging
