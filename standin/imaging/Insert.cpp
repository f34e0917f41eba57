#include "Insert.h"

#include "Composite.h"
#include "Filters.h"
#include "Parallel.h"
#include "Warp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace standin::imaging {

namespace {

const Quad kquadSquare {{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};

Result<Homography> homQuadToQuad(const Quad& from, const Quad& to)
{
    return homFitDlt(std::vector<Point2>(from.begin(), from.end()), std::vector<Point2>(to.begin(), to.end()));
}

// The destination pixels the warped insert and its blur can reach, within the image.
Rect rectInsertArea(const Quad& quad, int margin, int width, int height)
{
    double left = quad[0].x, right = left, top = quad[0].y, bottom = top;
    for (const Point2& p : quad) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const double limit = 1e6;
    const int x0 = int(std::floor(std::clamp(left, -limit, limit))) - margin;
    const int y0 = int(std::floor(std::clamp(top, -limit, limit))) - margin;
    const int x1 = int(std::ceil(std::clamp(right, -limit, limit))) + margin;
    const int y1 = int(std::ceil(std::clamp(bottom, -limit, limit))) + margin;
    return Rect {x0, y0, x1 - x0 + 1, y1 - y0 + 1}.intersected(Rect {0, 0, width, height});
}

} // namespace

Homography homSurfaceOffset(const SurfaceOffset& o)
{
    const double angle = o.dRotationZ * M_PI / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const Homography rotation({c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0});
    const Homography shear({1.0, o.dShearX, 0.0, o.dShearY, 1.0, 0.0, 0.0, 0.0, 1.0});
    const Homography elation({1.0, 0.0, 0.0, 0.0, 1.0, 0.0, o.dElationX, o.dElationY, 1.0});
    return Homography::translation(o.dTranslationX, o.dTranslationY) * rotation * Homography::scaling(o.dScale, o.dScale)
        * shear * elation;
}

Result<Quad> quadOffsetSurface(const Quad& surface, const SurfaceOffset& offset)
{
    const Result<Homography> squareToSurface = homQuadToQuad(kquadSquare, surface);
    if (!squareToSurface)
        return Failure {"the surface's corners make no quad: " + squareToSurface.error()};
    const Homography moved = *squareToSurface * homSurfaceOffset(offset);
    Quad out;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = moved.apply(kquadSquare[i]);
        if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y))
            return Failure {"the offset carries a corner of the surface to infinity"};
    }
    return out;
}

ImageF imgEdgeAlpha(int width, int height, double left, double right, double top, double bottom)
{
    ImageF alpha(width, height, 1);
    if (alpha.empty())
        return alpha;
    // The ramp over one axis: pixel centres sit half a pixel inside the border.
    const auto ramp = [](int size, double nearShare, double farShare) {
        std::vector<float> values(std::size_t(size), 1.0f);
        for (int i = 0; i < size; ++i) {
            const double fromNear = i + 0.5;
            const double fromFar = size - i - 0.5;
            double v = 1.0;
            if (nearShare > 0.0)
                v = std::min(v, fromNear / (nearShare * size));
            if (farShare > 0.0)
                v = std::min(v, fromFar / (farShare * size));
            values[std::size_t(i)] = float(std::clamp(v, 0.0, 1.0));
        }
        return values;
    };
    const std::vector<float> across = ramp(width, left, right);
    const std::vector<float> down = ramp(height, top, bottom);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha.at(x, y) = std::min(across[std::size_t(x)], down[std::size_t(y)]);
    return alpha;
}

Result<ImageF> imgCompositeInsert(
    const ImageF& background, const ImageF& insert, const ImageF& matte, const InsertOptions& o)
{
    if (background.empty() || insert.empty())
        return Failure {"an image to composite is empty"};
    if (background.channels() < 3 || insert.channels() < 3)
        return Failure {"the insert and the background must be colour images"};
    if (!matte.empty() && (!matte.sameSize(background) || matte.channels() != 1))
        return Failure {"the matte is not one channel of the background's size"};
    const int iw = insert.width();
    const int ih = insert.height();
    const Quad corners {{{-0.5, -0.5}, {iw - 0.5, -0.5}, {iw - 0.5, ih - 0.5}, {-0.5, ih - 0.5}}};
    const Result<Homography> toQuad = homQuadToQuad(corners, o.quad);
    if (!toQuad)
        return Failure {"the insert's quad is degenerate: " + toQuad.error()};

    // Premultiplied, so that the warp's filtering never pulls colour from outside the insert.
    ImageF source(iw, ih, 4);
    const bool hasAlpha = insert.channels() == 4;
    vParallelFor(ih, o.iThreads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < iw; ++x) {
                const float a = hasAlpha ? std::clamp(insert.at(x, y, 3), 0.0f, 1.0f) : 1.0f;
                for (int c = 0; c < 3; ++c)
                    source.at(x, y, c) = insert.at(x, y, c) * o.fGain * a;
                source.at(x, y, 3) = a;
            }
    });

    const int blurMargin = o.dFocusBlur > 0.0 ? int(std::ceil(1.5 * o.dFocusBlur)) + 1 : 0;
    const int margin = 2 + blurMargin + (o.dEdgeEnhancement > 0.0 ? 4 : 0);
    const int width = background.width();
    const int height = background.height();
    ImageF layer(width, height, 4);
    const Rect area = rectInsertArea(o.quad, margin, width, height);
    if (area.empty())
        return layer;
    Result<ImageF> warped = imgWarpHomographyArea(source, *toQuad, area, o.iSupersampling, Border::Zero, o.iThreads);
    if (!warped)
        return Failure {warped.error()};
    ImageF part = *warped;
    if (o.dFocusBlur > 0.0)
        part = imgGaussianBlur(part, o.dFocusBlur / 2.0, o.iThreads);

    // Straight colour again; the matte, the erosion and the opacity make the final alpha.
    ImageF colour(area.width, area.height, 3);
    ImageF alpha(area.width, area.height, 1);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const float a = part.at(x, y, 3);
            for (int c = 0; c < 3; ++c)
                colour.at(x, y, c) = a > 1e-6f ? part.at(x, y, c) / a : 0.0f;
            const float m = matte.empty() ? 1.0f : matte.at(area.x + x, area.y + y);
            alpha.at(x, y) = std::clamp(a, 0.0f, 1.0f) * std::clamp(m, 0.0f, 1.0f);
        }
    if (o.dEdgeEnhancement > 0.0)
        colour = imgUnsharpMask(colour, 1.0, o.dEdgeEnhancement, 0.0, o.iThreads);
    if (o.iErode > 0)
        alpha = imgErode(alpha, o.iErode, o.iThreads);
    const float opacity = std::clamp(o.fOpacity, 0.0f, 1.0f);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            alpha.at(x, y) *= opacity;
            for (int c = 0; c < 3; ++c)
                layer.at(area.x + x, area.y + y, c) = colour.at(x, y, c);
            layer.at(area.x + x, area.y + y, 3) = alpha.at(x, y);
        }
    const Status composited
        = stComposite(background.view(area), colour, alpha, BlendMode::Normal, 1.0f, o.iThreads);
    if (!composited)
        return Failure {composited.error()};
    return layer;
}

} // namespace standin::imaging
