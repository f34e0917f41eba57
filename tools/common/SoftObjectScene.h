// A soft-edged object whose colour is near the background's, over a textured background that
// moves under it, with grain of its own in the shot and in the clean plate; the seed picks
// the object's colour, size, path and the grain. Shared by the matte benchmark and the
// suite that checks the matte's defaults on a scene other than the one they were chosen on.
#pragma once

#include "standin/imaging/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

namespace softscene {

struct Scene {
    int iWidth = 0;
    int iHeight = 0;
    int iFrames = 1;
    unsigned int uiSeed = 1;
    double dRadiusX = 0.0;
    double dRadiusY = 0.0;
    // The width of the object's soft edge, in pixels.
    double dSoftness = 2.5;
    double adColour[3] = {128.0, 128.0, 128.0};
    double dGrain = 2.0;

    Scene(int width, int height, int frames, unsigned int seed)
        : iWidth(width)
        , iHeight(height)
        , iFrames(frames)
        , uiSeed(seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        dRadiusX = width * (0.08 + 0.04 * unit(random));
        dRadiusY = height * (0.12 + 0.05 * unit(random));
        // Near the background's mean grey: one channel 40-55 levels off it, the others within 20.
        const int main = int(unit(random) * 3.0) % 3;
        for (int c = 0; c < 3; ++c) {
            const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
            adColour[c] = 128.0 + sign * (c == main ? 40.0 + 15.0 * unit(random) : 20.0 * unit(random));
        }
        dGrain = 1.5 + unit(random);
        dPhase = 6.28 * unit(random);
    }

    double dPhase = 0.0;

    double centreX(int k) const
    {
        const double t = iFrames > 1 ? double(k) / (iFrames - 1) : 0.0;
        return iWidth * (0.3 + 0.4 * t);
    }
    double centreY(int k) const
    {
        const double t = iFrames > 1 ? double(k) / (iFrames - 1) : 0.0;
        return iHeight * (0.5 + 0.08 * std::sin(6.0 * t + dPhase));
    }
    // Distance from the object's edge in pixels, roughly: negative inside.
    double edgeDistance(int k, double x, double y) const
    {
        const double u = (x - centreX(k)) / dRadiusX;
        const double v = (y - centreY(k)) / dRadiusY;
        return (std::sqrt(u * u + v * v) - 1.0) * std::min(dRadiusX, dRadiusY);
    }
    // The object's coverage: 1 inside, falling to 0 across the soft edge.
    double coverage(int k, double x, double y) const
    {
        return std::clamp(0.5 - edgeDistance(k, x, y) / dSoftness, 0.0, 1.0);
    }
    // The background under frame k: a texture panning by (1.7, 0.6) pixels a frame.
    double background(int k, int x, int y, int c) const
    {
        const double s = std::max(1.0, iWidth / 480.0);
        const double u = (x - 1.7 * k) / s;
        const double v = (y - 0.6 * k) / s;
        return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * c) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
            + 15.0 * std::cos(0.31 * u - 0.27 * v + c);
    }

    // Frame k of the shot (with the object) or of the clean plate, BGRA; grain differs
    // between the two.
    standin::imaging::Image8 frame(int k, bool plate) const
    {
        standin::imaging::Image8 image(iWidth, iHeight, 4);
        std::mt19937 random(uiSeed * 7919u + unsigned(k) * 2u + (plate ? 1u : 0u));
        std::normal_distribution<double> grain(0.0, dGrain);
        for (int y = 0; y < iHeight; ++y)
            for (int x = 0; x < iWidth; ++x) {
                const double a = plate ? 0.0 : coverage(k, x, y);
                for (int c = 0; c < 3; ++c) {
                    const double v = a * adColour[2 - c] + (1.0 - a) * background(k, x, y, c) + grain(random);
                    image.at(x, y, c) = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
                }
                image.at(x, y, 3) = 255;
            }
        return image;
    }
};

} // namespace softscene
