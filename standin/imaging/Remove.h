// Removing an object from a frame: the region it covers is filled from other images of the
// same surface (other frames of the shot, clean plates), each carried onto the frame by the
// surface's motion and used only where its own view of the surface is not covered; what no
// image covers is inpainted from the pixels around.
//
// Coordinates are image pixels, y down, the top-left pixel's centre at (0, 0).
#pragma once

#include "Geometry.h"
#include "Image.h"
#include "Result.h"

#include <vector>

namespace standin::imaging {

// One image to fill from.
struct RemovalSource {
    // The frame's size and channels: 8-bit for an 8-bit frame, imageF for a deep one.
    Image8 image;
    ImageF imageF;
    // Its pixels to the frame's: where the surface it shows lies in the frame.
    Homography toTarget;
    // Where the object covers the surface in this image, in the frame's pixels (empty: it
    // covers nothing, as on a clean plate).
    std::vector<Point2> vecCovered;
    // A pixel is filled from the lowest tier that has a usable value there.
    int iTier = 0;
};

// How a source's brightness is matched to the frame around the region.
enum class IlluminationModel {
    None,
    // One gain and offset per channel, fitted on a ring of pixels around the region.
    Global,
    // A smoothly varying gain per channel, from the same ring.
    Local
};

struct RemovalOptions {
    // Average the usable sources of a tier; otherwise each pixel takes one of them at random
    // (the seed fixes the choice).
    bool bBlend = true;
    unsigned int uiSeed = 0;
    // The fill dissolves into the frame over this many pixels outside the region.
    int iDissolveWidth = 0;
    IlluminationModel eIllumination = IlluminationModel::None;
    // 0..1: how far the local gain map is smoothed.
    double dLocalSmoothing = 0.5;
    // Pixels no source covers are inpainted; otherwise they keep the frame's own.
    bool bFloodFill = true;
    // 0..1: below one half the inpainting copies texture from beside the hole, above it
    // fills smoothly.
    double dFloodSmoothing = 0.5;
};

struct RemovalResult {
    Image8 image;
    // Pixels of the region no source covered.
    int iUncovered = 0;
};

// The frame with the polygon's inside filled. Fails when a source's size or channels differ
// from the frame's or its motion cannot be inverted.
Result<RemovalResult> resRemoveRegion(const Image8& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads = 0);
// The same written into the frame's own pixels, for a caller that owns them; how many pixels
// of the region no source covered. A failure leaves the frame as it was.
Result<int> resRemoveRegionInPlace(const Image8& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads = 0);
// The same for a deep frame (values beyond 0..1 kept), filled from the sources' imageF.
Result<int> resRemoveRegionInPlace(const ImageF& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads = 0);

} // namespace standin::imaging
