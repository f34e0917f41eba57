/*
 * Places an image onto a quad of a frame and mixes it in. One half works on geometry: homographies
 * of a unit square centred on the origin, carried onto a surface's corners. The other half
 * premultiplies the insert, warps it within the rectangle it can reach, turns it back into
 * straight colour with a final alpha, and composites that. The whole-frame, in-reach and
 * motion-blurred entry points share resInsertPart for the warp, and differ in how they address the
 * matte and build the returned layer.
 */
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

// The corners follow Quad's order, because homQuadToQuad pairs the corners of two quads by index.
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
    // Bounded before the casts, since converting a double outside int's range is undefined; a
    // corner near the horizon can lie that far out.
    const double limit = 1e6;
    const int x0 = int(std::floor(std::clamp(left, -limit, limit))) - margin;
    const int y0 = int(std::floor(std::clamp(top, -limit, limit))) - margin;
    const int x1 = int(std::ceil(std::clamp(right, -limit, limit))) + margin;
    const int y1 = int(std::ceil(std::clamp(bottom, -limit, limit))) + margin;
    // Both ends are inclusive, hence the + 1: x from 10.2 to 20.5 with a margin of 2 gives x0 = 8,
    // x1 = 23 and a width of 16. A quad wholly outside the frame leaves an empty rectangle, which
    // callers must test for.
    return Rect {x0, y0, x1 - x0 + 1, y1 - y0 + 1}.intersected(Rect {0, 0, width, height});
}

} // namespace

Homography homSurfaceOffset(const SurfaceOffset& o)
{
    const double angle = o.dRotationZ * M_PI / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // With y down this turns clockwise on the screen: 90 degrees takes (0.5, 0) to (0, 0.5).
    const Homography rotation({c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0});
    const Homography shear({1.0, o.dShearX, 0.0, o.dShearY, 1.0, 0.0, 0.0, 0.0, 1.0});
    // The bottom row makes the divisor 1 + dElationX x + dElationY y. With dElationX = 1 the point
    // (0.5, 0) is divided by 1.5 and moves to (0.333, 0).
    const Homography elation({1.0, 0.0, 0.0, 0.0, 1.0, 0.0, o.dElationX, o.dElationY, 1.0});
    // The factors act from right to left and do not commute, so changing their order changes what
    // every stored offset means.
    return Homography::translation(o.dTranslationX, o.dTranslationY) * rotation * Homography::scaling(o.dScale, o.dScale)
        * shear * elation;
}

// Builds the turn, the push and the perspective view as one 3 x 3 matrix, which is possible
// because the square lies in the plane z = 0. Without tilt it only scales by 10 / (10 + depth), so
// a depth of 10 halves the square.
Homography homDepthEffect(double depth, double axisDegrees, double tiltDegrees)
{
    const double a = axisDegrees * M_PI / 180.0;
    const double t = tiltDegrees * M_PI / 180.0;
    const double kx = std::cos(a);
    const double ky = std::sin(a);
    const double c = std::cos(t);
    const double s = std::sin(t);
    // Rotation about the unit axis (kx, ky, 0) (Rodrigues), of which the plane z = 0 needs
    // the first two columns; z grows away from the viewer.
    const double r00 = c + kx * kx * (1.0 - c);
    const double r01 = kx * ky * (1.0 - c);
    const double r10 = kx * ky * (1.0 - c);
    const double r11 = c + ky * ky * (1.0 - c);
    // These signs make a positive tilt bring the right of the axis nearer: with the axis at 0
    // degrees and a tilt of 30, the point (0, 0.5) gets z = -0.25, a divisor of 9.75 instead of
    // 10, and so looks larger.
    const double r20 = ky * s;
    const double r21 = -kx * s;
    const double e = kdDepthViewingDistance;
    // x' = e X / (e + Z) with (X, Y, Z) the turned point pushed by depth.
    return Homography({e * r00, e * r01, 0.0, e * r10, e * r11, 0.0, r20, r21, e + depth}).normalised();
}

Result<Quad> quadOffsetSurface(const Quad& surface, const SurfaceOffset& offset)
{
    return quadOffsetSurface(surface, offset, Homography());
}

Result<Quad> quadOffsetSurface(const Quad& surface, const SurfaceOffset& offset, const Homography& after)
{
    // Four corner pairs settle the homography, so a surface whose corners collapse has to be
    // turned away here, before anything is carried through it.
    const Result<Homography> squareToSurface = homQuadToQuad(kquadSquare, surface);
    if (!squareToSurface)
        return Failure {"the surface's corners make no quad: " + squareToSurface.error()};
    const Homography moved = *squareToSurface * homSurfaceOffset(offset) * after;
    Quad out;
    for (std::size_t i = 0; i < 4; ++i) {
        out[i] = moved.apply(kquadSquare[i]);
        // A strong elation can bring a corner's divisor to zero: dElationX = -2 does so at x =
        // 0.5. Such a corner must not reach the warp as coordinates.
        if (!std::isfinite(out[i].x) || !std::isfinite(out[i].y))
            return Failure {"the offset carries a corner of the surface to infinity"};
    }
    return out;
}

// Computes one ramp for the columns and one for the rows, then takes the smaller of the two at
// each pixel, so the cost of the divisions grows with width plus height only.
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
            // A share of 0 skips its ramp, which also avoids dividing by zero. For a size of 10
            // and a share of 0.2 the ramp spans 2 pixels: the first values are 0.25, 0.75 and then
            // 1 after clamping.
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

namespace {

// The insert warped onto the quad through the matte, within the area it reaches: straight
// colour and the alpha it is composited with.
struct InsertPart {
    // In frame coordinates, while colour and alpha are indexed from its top-left corner. When it
    // is empty the two images are left empty as well.
    Rect area;
    ImageF colour;
    ImageF alpha;
};

// How far beyond the quad the warp's filter, the focus blur and the edge enhancement reach.
int iInsertMargin(const InsertOptions& o)
{
    // The blur's sigma is half of dFocusBlur, so 1.5 times the radius is three sigmas. A radius of
    // 4 gives 6 + 1, and 9 with the fixed 2 pixels, or 13 with edge enhancement.
    const int blurMargin = o.dFocusBlur > 0.0 ? int(std::ceil(1.5 * o.dFocusBlur)) + 1 : 0;
    return 2 + blurMargin + (o.dEdgeEnhancement > 0.0 ? 4 : 0);
}

// The matte's first pixel lies at (matteX, matteY) of the frame.
Result<InsertPart> resInsertPart(const ImageF& source, int width, int height, const Quad& quad, const ImageF& matte,
    const InsertOptions& o, int matteX = 0, int matteY = 0)
{
    const int iw = source.width();
    const int ih = source.height();
    // Pixel centres lie at whole coordinates, so the outer corners sit half a pixel beyond them: a
    // 4 x 2 insert spans -0.5 to 3.5 and -0.5 to 1.5.
    const Quad corners {{{-0.5, -0.5}, {iw - 0.5, -0.5}, {iw - 0.5, ih - 0.5}, {-0.5, ih - 0.5}}};
    const Result<Homography> toQuad = homQuadToQuad(corners, quad);
    if (!toQuad)
        return Failure {"the insert's quad is degenerate: " + toQuad.error()};
    InsertPart part;
    part.area = rectInsertArea(quad, iInsertMargin(o), width, height);
    // Leaves before any pixel or matte lookup; callers take an empty area as nothing to draw, not
    // as a failure.
    if (part.area.empty())
        return part;
    Result<ImageF> warped
        = imgWarpHomographyArea(source, *toQuad, part.area, o.iSupersampling, Border::Zero, o.iThreads);
    if (!warped)
        return Failure {warped.error()};
    ImageF pixels = *warped;
    if (o.dFocusBlur > 0.0)
        pixels = imgGaussianBlur(pixels, o.dFocusBlur / 2.0, o.iThreads);

    // Straight colour again; the matte, the erosion and the opacity make the final alpha.
    const Rect& area = part.area;
    part.colour = ImageF(area.width, area.height, 3);
    part.alpha = ImageF(area.width, area.height, 1);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const float a = pixels.at(x, y, 3);
            // Dividing by a vanishing alpha would blow up rounding noise, so such pixels become
            // black; their alpha hides them anyway.
            for (int c = 0; c < 3; ++c)
                part.colour.at(x, y, c) = a > 1e-6f ? pixels.at(x, y, c) / a : 0.0f;
            // Moves from area to matte coordinates. With area.x = 100, a whole-frame matte (matteX
            // = 0) is read from column 100, and one cut to the reach (matteX = 100) from column 0.
            const float m = matte.empty() ? 1.0f : matte.at(area.x - matteX + x, area.y - matteY + y);
            part.alpha.at(x, y) = std::clamp(a, 0.0f, 1.0f) * std::clamp(m, 0.0f, 1.0f);
        }
    if (o.dEdgeEnhancement > 0.0)
        part.colour = imgUnsharpMask(part.colour, 1.0, o.dEdgeEnhancement, 0.0, o.iThreads);
    // Erosion follows the matte, so the edges the matte cuts shrink along with the insert's own.
    if (o.iErode > 0)
        part.alpha = imgErode(part.alpha, o.iErode, o.iThreads);
    const float opacity = std::clamp(o.fOpacity, 0.0f, 1.0f);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            part.alpha.at(x, y) *= opacity;
    return part;
}

// The insert premultiplied, so that the warp's filtering never pulls colour from outside it.
ImageF imgPremultipliedInsert(const ImageF& insert, const InsertOptions& o)
{
    const int iw = insert.width();
    const int ih = insert.height();
    ImageF source(iw, ih, 4);
    const bool hasAlpha = insert.channels() == 4;
    vParallelFor(ih, o.iThreads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < iw; ++x) {
                // Alpha is held to 0..1 but colour is not, so a gain may lift colour above 1. An
                // insert without a fourth channel counts as opaque.
                const float a = hasAlpha ? std::clamp(insert.at(x, y, 3), 0.0f, 1.0f) : 1.0f;
                for (int c = 0; c < 3; ++c)
                    source.at(x, y, c) = insert.at(x, y, c) * o.fGain * a;
                source.at(x, y, 3) = a;
            }
    });
    return source;
}

Status stCheckInsert(const ImageF& background, const ImageF& insert)
{
    if (background.empty() || insert.empty())
        return Failure {"an image to composite is empty"};
    if (background.channels() < 3 || insert.channels() < 3)
        return Failure {"the insert and the background must be colour images"};
    return {};
}

bool bMatteFits(const ImageF& matte, const ImageF& background)
{
    // An empty matte means the insert shows everywhere, so it fits a background of any size.
    return matte.empty() || (matte.sameSize(background) && matte.channels() == 1);
}

} // namespace

Result<ImageF> imgCompositeInsert(
    const ImageF& background, const ImageF& insert, const ImageF& matte, const InsertOptions& o)
{
    if (Status checked = stCheckInsert(background, insert); !checked)
        return Failure {checked.error()};
    if (!bMatteFits(matte, background))
        return Failure {"the matte is not one channel of the background's size"};
    const int width = background.width();
    const int height = background.height();
    Result<InsertPart> part = resInsertPart(imgPremultipliedInsert(insert, o), width, height, o.quad, matte, o);
    if (!part)
        return Failure {part.error()};
    ImageF layer(width, height, 4);
    const Rect& area = part->area;
    // Nothing is reached: the background stays as it was and the layer comes back without an
    // insert in it.
    if (area.empty())
        return layer;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            for (int c = 0; c < 3; ++c)
                layer.at(area.x + x, area.y + y, c) = part->colour.at(x, y, c);
            layer.at(area.x + x, area.y + y, 3) = part->alpha.at(x, y);
        }
    // The view narrows the mixing to the reached rectangle, so its size matches part->colour and
    // part->alpha.
    const Status composited
        = stComposite(background.view(area), part->colour, part->alpha, BlendMode::Normal, 1.0f, o.iThreads);
    if (!composited)
        return Failure {composited.error()};
    return layer;
}

// Uses the same margin as resInsertPart. The caller must pass the same options here and to
// imgCompositeInsertInReach, since blur and edge enhancement alter the rectangle.
Rect rectInsertReach(const InsertOptions& options, int width, int height)
{
    return rectInsertArea(options.quad, iInsertMargin(options), width, height);
}

Result<ImageF> imgCompositeInsertInReach(
    const ImageF& area, int width, int height, const ImageF& insert, const ImageF& matte, const InsertOptions& o)
{
    if (insert.empty() || insert.channels() < 3)
        return Failure {"the insert must be a colour image"};
    const Rect window = rectInsertReach(o, width, height);
    if (!matte.empty() && (matte.width() != window.width || matte.height() != window.height || matte.channels() != 1))
        return Failure {"the matte is not one channel over the part the insert reaches"};
    // width and height are the whole frame's, so the warp falls on the same pixels as in
    // imgCompositeInsert; window.x and window.y tell where the matte begins.
    Result<InsertPart> part
        = resInsertPart(imgPremultipliedInsert(insert, o), width, height, o.quad, matte, o, window.x, window.y);
    if (!part)
        return Failure {part.error()};
    const Rect& reach = part->area;
    if (reach.empty())
        return ImageF();
    // Tested only once something is reached, so an area of any size is accepted when the insert
    // misses the frame.
    if (area.width() != reach.width || area.height() != reach.height || area.channels() < 3)
        return Failure {"the area is not the part of the frame the insert reaches"};
    ImageF layer(reach.width, reach.height, 4);
    for (int y = 0; y < reach.height; ++y)
        for (int x = 0; x < reach.width; ++x) {
            for (int c = 0; c < 3; ++c)
                layer.at(x, y, c) = part->colour.at(x, y, c);
            layer.at(x, y, 3) = part->alpha.at(x, y);
        }
    const Status composited = stComposite(area, part->colour, part->alpha, BlendMode::Normal, 1.0f, o.iThreads);
    if (!composited)
        return Failure {composited.error()};
    return layer;
}

// Adds up every sample's layer first and mixes the average into the background once, at the end. A
// sample that fails therefore leaves the background untouched.
Result<ImageF> imgCompositeInsertBlurred(
    const ImageF& background, const ImageF& insert, const std::vector<InsertSample>& samples, const InsertOptions& o)
{
    if (Status checked = stCheckInsert(background, insert); !checked)
        return Failure {checked.error()};
    if (samples.empty())
        return Failure {"the shutter has no samples"};
    for (const InsertSample& sample : samples)
        if (!bMatteFits(sample.matte, background))
            return Failure {"the matte is not one channel of the background's size"};
    const int width = background.width();
    const int height = background.height();
    // Gain and alpha do not depend on the sample, so the premultiplied insert is made once and
    // warped for each quad.
    const ImageF source = imgPremultipliedInsert(insert, o);
    // Sums of alpha-weighted colour and of alpha over the samples.
    ImageF sum(width, height, 4);
    Rect reached;
    for (const InsertSample& sample : samples) {
        Result<InsertPart> part = resInsertPart(source, width, height, sample.quad, sample.matte, o);
        if (!part)
            return Failure {part.error()};
        const Rect& area = part->area;
        if (area.empty())
            continue;
        // Grows the rectangle to cover both: x 10 with width 5 and x 12 with width 6 give x 10
        // with width 8. The first area is taken as it is, since merging with the empty start would
        // pull in the origin.
        if (reached.empty()) {
            reached = area;
        } else {
            const int x0 = std::min(reached.x, area.x);
            const int y0 = std::min(reached.y, area.y);
            const int x1 = std::max(reached.x + reached.width, area.x + area.width);
            const int y1 = std::max(reached.y + reached.height, area.y + area.height);
            reached = {x0, y0, x1 - x0, y1 - y0};
        }
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const float a = part->alpha.at(x, y);
                // One pointer serves all four sums, which relies on a pixel's channels lying next
                // to each other; adding relies on sum starting at zero.
                float* s = &sum.at(area.x + x, area.y + y, 0);
                for (int c = 0; c < 3; ++c)
                    s[c] += a * part->colour.at(x, y, c);
                s[3] += a;
            }
    }
    ImageF layer(width, height, 4);
    if (reached.empty())
        return layer;
    // Counts samples that missed the frame too: an opaque insert present in one sample of four
    // ends with alpha 0.25.
    const float share = 1.0f / float(samples.size());
    ImageF colour(reached.width, reached.height, 3);
    ImageF alpha(reached.width, reached.height, 1);
    for (int y = 0; y < reached.height; ++y)
        for (int x = 0; x < reached.width; ++x) {
            const float* s = &sum.at(reached.x + x, reached.y + y, 0);
            const float a = std::clamp(s[3] * share, 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) {
                // Divided by the summed alpha, not by the count, so faint samples weigh less.
                // Colour 0.8 at alpha 1 and 0.2 at alpha 0.5 sum to 0.9 over 1.5, giving colour
                // 0.6 and, over two samples, alpha 0.75.
                colour.at(x, y, c) = s[3] > 1e-6f ? s[c] / s[3] : 0.0f;
                layer.at(reached.x + x, reached.y + y, c) = colour.at(x, y, c);
            }
            alpha.at(x, y) = a;
            layer.at(reached.x + x, reached.y + y, 3) = a;
        }
    const Status composited = stComposite(background.view(reached), colour, alpha, BlendMode::Normal, 1.0f, o.iThreads);
    if (!composited)
        return Failure {composited.error()};
    return layer;
}

} // namespace standin::imaging
