// A generated clip of a textured card moving by known homographies over a background that
// moves otherwise, with the card's true corners per frame; shared by the benchmarks and suites.
#pragma once

#include "standin/imaging/Geometry.h"
#include "standin/imaging/Image.h"

#include <algorithm>
#include <vector>

namespace cardclip {

// Least-squares slope of per-frame errors over the frame index: how fast a track drifts.
inline double dErrorSlope(const std::vector<double>& errors)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
        sx += double(i);
        sy += errors[i];
        sxx += double(i) * double(i);
        sxy += double(i) * errors[i];
    }
    return n > 1 ? (n * sxy - sx * sy) / std::max(1e-12, n * sxx - sx * sx) : 0.0;
}

using standin::imaging::Image8;
using standin::imaging::MotionModel;
using standin::imaging::Point2;

// The card moves as the model can express (translation only for translation, and so on).
// noise: Gaussian noise of that many 8-bit levels; gain: the lighting ramps from 1 to gain
// over the clip (with a bias of up to 10 levels); occlude: a strip covers a quarter of the
// card for 8 frames from a third of the clip; speed multiplies the motion between frames.
// lowTexture: the card is a smooth gradient with a few small dots and thin lines; fast: the
// card goes back and forth in triangle waves (a 30 degree turn, scale 0.7 to 1.3, a fifth
// of the frame's width), reversing abruptly, the turning points of the parts apart.
// blur: each frame is the mean of that many renders spread evenly over a half-frame shutter
// centred on the frame's time (the truth is the card at that time); 0 or 1 renders it once.
struct CardClipOptions {
    int iFrames = 48;
    int iWidth = 960;
    int iHeight = 540;
    MotionModel eModel = MotionModel::Perspective;
    double dNoise = 0.0;
    double dGain = 1.0;
    bool bOcclude = false;
    double dSpeed = 1.0;
    bool bLowTexture = false;
    bool bFast = false;
    int iBlur = 0;
    int iThreads = 0;
    unsigned uSeed = 1;
};

struct CardClip {
    std::vector<Image8> vecFrames;
    std::vector<std::vector<Point2>> vecTruth;
};

// Renders the clip. Built as a library of its own: the suites' copy is optimised and carries
// no sanitizer checks, being their input rather than code under test (the same pixels).
__attribute__((visibility("default"))) CardClip clipGenerate(const CardClipOptions& o);

} // namespace cardclip
