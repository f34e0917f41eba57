// Luminance effects of an insert: the light the background's surface shows (its shadows and
// highlights) measured against a reference and laid onto the inserted layer.
#pragma once

#include "Image.h"
#include "Result.h"

#include <vector>

namespace standin::imaging {

struct LuminanceOptions {
    // One map per colour channel rather than one of grey levels.
    bool bColour = false;
    // The level the background's surface has where it is neither shaded nor lit, used when
    // there is no reference image.
    float fReferenceLevel = 0.5f;
    // Added to the background's level before it is compared.
    float fOffset = 0.0f;
    // Side of the median filter that takes the background's texture and grain out (odd; 1
    // or less: none).
    int iMedianSize = 3;
    // Gains of the shadows (below the reference) and of the highlights (above it): overall,
    // then red, green and blue.
    float afShadowGain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float afHighlightGain[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // The effect's alpha: how much of it the layer takes (0: none, 1: all; above, the effect
    // is carried further).
    float fEffectAlpha = 1.0f;
    // The colour samples' model of the level against the reference level: second order
    // rather than linear.
    bool bQuadratic = false;
    int iThreads = 0;
};

// A point the user sampled on the background, in image pixels (y down).
struct LuminanceSample {
    double dX = 0.0;
    double dY = 0.0;
};

// The luminance map over the area where the mask (one channel) is above 0, 1 elsewhere: the
// background's median-filtered level plus the offset, divided by the reference's
// median-filtered level at the same pixel (reference given, of the background's size) or by
// the reference level; 1 channel (grey levels, Rec. 601 weights) or 3 (colour), limited to
// 0..10.
Result<ImageF> imgLuminanceMap(
    const ImageF& background, const ImageF& reference, const ImageF& mask, const LuminanceOptions& options);

// The map from colour samples of the surface: at each sample inside the background, the
// background's median-filtered level plus the offset against the reference's median-filtered
// level there; a least-squares polynomial through those pairs (first order, second with
// bQuadratic; per channel for a colour map) gives the level L(r) the background shows for a
// reference level r, and the map over the mask is L(r) / r at each pixel's reference level r
// (1 elsewhere), limited to 0..10. Fails when the samples cannot settle the polynomial.
Result<ImageF> imgLuminanceSampledMap(const ImageF& background, const ImageF& reference, const ImageF& mask,
    const std::vector<LuminanceSample>& samples, const LuminanceOptions& options);

// A filtered image: each pixel's middle value over the frames (the upper of the two middle
// ones for an even count), which takes out what passes over the surface, then a median of
// the side given over space (odd; 1 or less: none). The frames share size and channels.
Result<ImageF> imgFilteredImage(const std::vector<ImageF>& frames, int side, int threads = 0);

// Lays the map onto the layer (RGBA, straight colour) in place: where the map m is below 1
// the colour is multiplied by 1 - gs (1 - m), where it is above by 1 + gh (m - 1), gs and gh
// the overall gain times the channel's. With every gain 1 the colour is multiplied by m.
// The effect's alpha a then blends: the factor k becomes 1 + a (k - 1), at least 0.
Status stApplyLuminance(const ImageF& layer, const ImageF& map, const LuminanceOptions& options);

} // namespace standin::imaging
