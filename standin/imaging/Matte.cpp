/*
 * Pulls a matte by difference: inside a polygon and a band around it, a pixel's alpha grows with
 * its distance from the background. resMtAreaAlpha does this on a crop around the polygon: it
 * measures differences, averages in neighbouring frames, settles two thresholds, turns differences
 * into alpha by a ramp, then cleans and shapes the result. resMatteAlpha sets that crop into a
 * full frame, while resPullMatte goes on to take the background out of the colours and build an
 * 8-bit image, over a plate if one is given. imgMatteColourDeep does the colour step on float
 * images with an alpha handed to it. Throughout the difference code, -1 means that no background
 * is known at the pixel.
 */
#include "Matte.h"

#include "Composite.h"
#include "Filters.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace standin::imaging {

namespace {

// The largest channel difference and the difference of the colours with their grey taken
// out (hue and saturation), both of 255.
inline float fMtDifference(const std::uint8_t* f, const std::uint8_t* b, float hueSatWeight)
{
    const int d0 = int(f[0]) - int(b[0]);
    const int d1 = int(f[1]) - int(b[1]);
    const int d2 = int(f[2]) - int(b[2]);
    // A change of brightness alone counts here but not in chroma: differences of 20, 20, 20 give
    // rgb 20 and chroma 0. Differences of 30, 0, 0 give rgb 30 and chroma 20 (mean 10), so a
    // weight of 2 lets chroma win with 40, or 0.157 after the division.
    const int rgb = std::max({std::abs(d0), std::abs(d1), std::abs(d2)});
    const float mean = float(d0 + d1 + d2) / 3.0f;
    const float chroma = std::max({std::fabs(d0 - mean), std::fabs(d1 - mean), std::fabs(d2 - mean)});
    return std::min(1.0f, std::max(float(rgb), hueSatWeight * chroma) / 255.0f);
}

// The pixel's colour at a point between pixel centres (bilinear); false off the image.
bool bMtSample(const Image8& image, const Point2& p, std::uint8_t out[3])
{
    // Written as a negated "inside" test so that a NaN coordinate, which fails each comparison, is
    // turned away too instead of reaching the casts to int.
    if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= image.width() - 1 && p.y <= image.height() - 1))
        return false;
    const int x0 = std::min(int(p.x), image.width() - 1);
    const int y0 = std::min(int(p.y), image.height() - 1);
    // On the last column or row the second sample falls back onto the first; the fraction is 0
    // there, so the value is unchanged and the read stays in the image.
    const int x1 = std::min(x0 + 1, image.width() - 1);
    const int y1 = std::min(y0 + 1, image.height() - 1);
    const float fx = float(p.x - x0);
    const float fy = float(p.y - y0);
    for (int c = 0; c < 3; ++c) {
        const float top = float(image.at(x0, y0, c)) + fx * (float(image.at(x1, y0, c)) - float(image.at(x0, y0, c)));
        const float bottom
            = float(image.at(x0, y1, c)) + fx * (float(image.at(x1, y1, c)) - float(image.at(x0, y1, c)));
        out[c] = std::uint8_t(int(top + fy * (bottom - top) + 0.5f));
    }
    return true;
}

// The neighbour's difference at its point p, as the pulled frame's own is taken; -1 where it
// says nothing.
float fMtNeighbourDifference(const MatteNeighbour& n, const Point2& p, float hueSat)
{
    std::uint8_t f[3];
    // This test has to come first: it proves p lies inside the frame, and the coverage lookup
    // below relies on that, having no bounds check of its own. The rounded point stays inside as
    // well, and resMtAreaAlpha has checked that coverage and frame share a size.
    if (!bMtSample(n.foreground, p, f))
        return -1.0f;
    float best = -1.0f;
    for (const MatteBackground& b : n.backgrounds) {
        std::uint8_t behind[3];
        if (!b.coverage.empty() && b.coverage.at(int(std::lround(p.x)), int(std::lround(p.y))) < 0.5f)
            continue;
        if (!bMtSample(b.image, p, behind))
            continue;
        const float d = fMtDifference(f, behind, hueSat);
        // A negative best means no background has counted yet, so the first difference is taken as
        // it is; a plain minimum would keep the -1. Later ones can only lower it, which makes the
        // closest background decide.
        best = best < 0.0f ? d : std::min(best, d);
    }
    return best;
}

// Nearest-rank quantile for q in 0..1, without interpolation; an empty list gives 0. The list is
// taken by value because nth_element reorders it. With 11 values and q 0.5, k is int(5.5) = 5, the
// middle one.
double dMtQuantile(std::vector<float> values, double q)
{
    if (values.empty())
        return 0.0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(q * double(values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

} // namespace

// Overwrites in place each 4-connected region of at most maxArea pixels whose alpha is on the
// chosen side of 0.5 (value true: 0.5 or more). With enclosedOnly, a region touching the image's
// border is left alone. A maxArea of 0 or less switches the pass off. Diagonal contact does not
// join two regions.
void vFillSmallRegions(const ImageF& alpha, bool value, int maxArea, float fill, bool enclosedOnly)
{
    if (maxArea <= 0 || alpha.empty())
        return;
    const int w = alpha.width();
    const int h = alpha.height();
    std::vector<std::uint8_t> seen(std::size_t(w) * std::size_t(h), 0);
    std::vector<int> region;
    std::vector<int> stack;
    auto on = [&](int i) { return (alpha.at(i % w, i / w) >= 0.5f) == value; };
    for (int start = 0; start < w * h; ++start) {
        if (seen[std::size_t(start)] || !on(start))
            continue;
        region.clear();
        stack.assign(1, start);
        // Marked when pushed, not when popped, so that a pixel with several neighbours in the
        // region enters the stack, and the area count, once.
        seen[std::size_t(start)] = 1;
        bool border = false;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            region.push_back(i);
            const int x = i % w;
            const int y = i / w;
            // A region that reaches the border is still walked to its end, as is one already over
            // maxArea: stopping early would leave unseen pixels behind, which a later start would
            // take for a small region.
            border = border || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h)
                    continue;
                const int j = n[1] * w + n[0];
                if (!seen[std::size_t(j)] && on(j)) {
                    seen[std::size_t(j)] = 1;
                    stack.push_back(j);
                }
            }
        }
        if (int(region.size()) > maxArea || (enclosedOnly && border))
            continue;
        // Writing into the image being searched is sound here: these pixels are all marked seen,
        // and both tests look at seen before they read the alpha.
        for (int i : region)
            alpha.at(i % w, i / w) = fill;
    }
}

namespace {

// The alpha of the area around the shape (area.width x area.height); the area is empty when
// the shape lies off the frame.
Result<ImageF> resMtAreaAlpha(const Image8& foreground, const std::vector<MatteBackground>& backgrounds,
    const std::vector<Point2>& polygon, const MatteOptions& o, Rect& area, double* pInner, double* pOuter,
    const std::vector<MatteNeighbour>& neighbours)
{
    if (foreground.empty() || foreground.channels() < 3)
        return Failure {"the foreground is not a colour image"};
    if (polygon.size() < 3)
        return Failure {"the shape has fewer than three points"};
    // The channel counts must match too, because the difference loop below steps through
    // foreground and background with one pixel stride.
    for (const MatteBackground& b : backgrounds) {
        if (!b.image.sameSize(foreground) || b.image.channels() != foreground.channels())
            return Failure {"a background differs from the foreground in size or channels"};
        if (!b.coverage.empty()
            && (b.coverage.width() != foreground.width() || b.coverage.height() != foreground.height()
                || b.coverage.channels() != 1))
            return Failure {"a background's coverage differs from the foreground in size"};
    }
    // Each neighbour's motion from the pulled frame back to its own pixels.
    std::vector<Homography> back;
    // Kept in step with neighbours: back[k] belongs to neighbours[k], which is why a motion that
    // cannot be inverted ends the call rather than being skipped.
    back.reserve(neighbours.size());
    for (const MatteNeighbour& n : neighbours) {
        if (n.foreground.empty() || n.foreground.channels() < 3)
            return Failure {"a neighbouring frame is not a colour image"};
        // Unlike the pulled frame's own backgrounds, these may have another channel count than
        // their frame, since bMtSample reads them by channel index and needs only the first three.
        for (const MatteBackground& b : n.backgrounds)
            if (!b.image.sameSize(n.foreground) || b.image.channels() < 3
                || (!b.coverage.empty()
                    && (b.coverage.width() != n.foreground.width() || b.coverage.height() != n.foreground.height()
                        || b.coverage.channels() != 1)))
                return Failure {"a neighbouring frame's background differs from it in size"};
        Result<Homography> inverse = homInverse(n.toTarget);
        if (!inverse || !inverse->isFinite())
            return Failure {"a neighbouring frame's motion cannot be inverted"};
        back.push_back(*inverse);
    }
    const int band = std::max(0, o.iBand);
    // A pixel beyond the band and the shrink, for the rasteriser's soft edge.
    area = rectPolygonBounds(polygon, band + std::max(0, o.iShrink) + 1).intersected(foreground.rect());
    // A shape off the frame is no error: the caller gets an empty image and an empty area, and the
    // two threshold outputs are left untouched.
    if (area.empty())
        return ImageF();

    // The shape and the band around it, in the area's own pixels.
    std::vector<Point2> local = polygon;
    for (Point2& p : local) {
        p.x -= area.x;
        p.y -= area.y;
    }
    const ImageF shape = imgRasterisePolygon(local, area.width, area.height, 2);
    // Without a band, near is the shape itself, so no pixel lies outside the shape yet near it,
    // and the automatic thresholds below find an empty ring.
    const ImageF near = band > 0 ? imgDilate(shape, band, o.iThreads) : shape;

    // The difference to the closest background; -1 where no background covers the pixel.
    const int ch = foreground.channels();
    const float hueSat = float(std::clamp(o.dSoftnessHueSat, 0.0, 5.0));
    ImageF diff(area.width, area.height, 1);
    vParallelFor(area.height, o.iThreads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* f = foreground.row(area.y + y) + std::ptrdiff_t(area.x) * ch;
            float* out = diff.row(y);
            for (int x = 0; x < area.width; ++x) {
                float best = -1.0f;
                for (const MatteBackground& b : backgrounds) {
                    // A pixel that no background covers by at least one half keeps best at -1 and
                    // later takes its alpha from the shape.
                    if (!b.coverage.empty() && b.coverage.at(area.x + x, area.y + y) < 0.5f)
                        continue;
                    const std::uint8_t* p = b.image.row(area.y + y) + std::ptrdiff_t(area.x + x) * ch;
                    const float d = fMtDifference(f + std::ptrdiff_t(x) * ch, p, hueSat);
                    best = best < 0.0f ? d : std::min(best, d);
                }
                out[x] = best;
            }
        }
    });
    if (!neighbours.empty()) {
        vParallelFor(area.height, o.iThreads, 8, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                float* out = diff.row(y);
                for (int x = 0; x < area.width; ++x) {
                    // Pixels outside the band get alpha 0 whatever their difference, so the costly
                    // sampling of the neighbours is spared there.
                    if (near.at(x, y) <= 0.0f)
                        continue;
                    // The mean runs over the frames that have something to say. An own difference
                    // of 0.30 with neighbours of 0.10 and -1 gives 0.40 / 2 = 0.20; if all are -1
                    // the pixel stays -1. Each pixel reads and writes only its own entry of diff,
                    // so the update can be done in place and in parallel.
                    float sum = std::max(0.0f, out[x]);
                    int count = out[x] >= 0.0f ? 1 : 0;
                    // Full-frame coordinates, since the motions relate whole frames and not the
                    // cropped area.
                    const Point2 here {double(area.x + x), double(area.y + y)};
                    for (std::size_t k = 0; k < neighbours.size(); ++k) {
                        const float d = fMtNeighbourDifference(neighbours[k], back[k].apply(here), hueSat);
                        if (d >= 0.0f) {
                            sum += d;
                            ++count;
                        }
                    }
                    out[x] = count > 0 ? sum / float(count) : -1.0f;
                }
            }
        });
    }

    double inner = std::clamp(o.dInner, 0.0, 1.0);
    double outer = std::clamp(o.dOuter, 0.0, 1.0);
    // Measured thresholds replace the given ones entirely. The ring holds pixels of the band
    // wholly outside the shape, taken as plain background; inside holds those wholly within it.
    // Soft edge pixels of the shape go into neither, and unknown differences are left out.
    if (o.bAutoThresholds) {
        std::vector<float> ring;
        std::vector<float> inside;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) {
                const float d = diff.at(x, y);
                if (d < 0.0f)
                    continue;
                if (shape.at(x, y) <= 0.0f && near.at(x, y) > 0.0f)
                    ring.push_back(d);
                else if (shape.at(x, y) >= 1.0f)
                    inside.push_back(d);
            }
        // The outer threshold just above what the plain background differs by (noise, grain);
        // the inner close above it, so that an object near the background's colour is opaque.
        outer = std::min(0.9, dMtQuantile(ring, 0.99) + 0.01);
        // Background seen within a loosely drawn shape would pull the median down, so only
        // differences above the outer threshold count towards the object's typical one.
        std::vector<float> above;
        for (float d : inside)
            if (d > outer)
                above.push_back(d);
        const double typical = above.empty() ? outer + 0.1 : dMtQuantile(above, 0.5);
        // With a 99% ring value of 0.03, outer is 0.04; a typical difference of 0.44 then gives
        // inner 0.04 + 0.2 * 0.40 = 0.12. If nothing inside exceeds outer, inner ends at outer +
        // 0.02. The cap of 0.9 on outer keeps the lower limit of this clamp below its upper one.
        inner = std::clamp(outer + 0.2 * (typical - outer), outer + 0.02, 1.0);
    }
    // Reported after the automatic step, so the caller sees the thresholds in use, already limited
    // to 0..1. Either pointer may be null.
    if (pInner)
        *pInner = inner;
    if (pOuter)
        *pOuter = outer;

    // The ramp: centred in the threshold interval, the softness its share of it.
    const double mid = 0.5 * (inner + outer);
    // The 1e-6 keeps the ramp's division defined when both thresholds are equal, and the absolute
    // value lets them be given in either order. Outer 0.04, inner 0.12 and softness 0.5 give mid
    // 0.08 and half 0.02: alpha rises from 0 at 0.06 to 1 at 0.10. A softness of 1 spans the whole
    // interval.
    const double half = 0.5 * std::max(1e-6, std::abs(inner - outer)) * std::clamp(o.dSoftnessRGB, 0.01, 1.0);
    const double gamma = std::clamp(o.dSoftnessAlpha, 0.01, 1.0);
    ImageF localAlpha(area.width, area.height, 1);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const float d = diff.at(x, y);
            float a = 0.0f;
            if (near.at(x, y) > 0.0f) {
                if (d < 0.0f) {
                    // With no background to compare against, the drawn shape is the only evidence,
                    // so its own coverage becomes the alpha.
                    a = shape.at(x, y);
                } else {
                    // On the ramp from 0.06 to 0.10 a difference of 0.07 gives t = 0.25. An
                    // exponent below 1 lifts the middle values, 0.5 making that 0.5, while 0 and 1
                    // stay where they are.
                    const double t = std::clamp((double(d) - (mid - half)) / (2.0 * half), 0.0, 1.0);
                    a = float(gamma >= 1.0 ? t : std::pow(t, gamma));
                }
            }
            localAlpha.at(x, y) = a;
        }

    // Holes go first so that a filled one adds to the area of what surrounds it: eight pixels
    // around a one-pixel hole become nine and survive a snow limit of 8, which would otherwise
    // erase them. Only enclosed holes are filled, because the background around the object is also
    // a region below 0.5, and in a small area it could fall under the limit.
    vFillSmallRegions(localAlpha, false, o.iFilterHole, 1.0f, true);
    vFillSmallRegions(localAlpha, true, o.iFilterSnow, 0.0f, false);
    ImageF result = localAlpha;
    if (o.iShrink > 0)
        result = imgErode(result, o.iShrink, o.iThreads);
    const double edge = std::clamp(o.dEdgeWidth, 0.0, 200.0);
    // The inner kind keeps only pixels that are opaque after the shrink, as a hard 0 or 1 matte;
    // the small margin below 1 allows for float rounding.
    if (o.eKind == MatteKind::Inner) {
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                result.at(x, y) = result.at(x, y) >= 0.999f ? 1.0f : 0.0f;
    } else if (o.eKind == MatteKind::Edge) {
        ImageF binary(result.width(), result.height(), 1);
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                binary.at(x, y) = result.at(x, y) >= 0.5f ? 1.0f : 0.0f;
        // The edge width is split to both sides of the 0.5 contour: a width of 6 gives r = 3. At
        // least one pixel is used, as a radius of 0 would make grown and shrunk equal and the edge
        // matte empty.
        const int r = std::max(1, int(std::lround(edge / 2.0)));
        const ImageF grown = imgDilate(binary, r, o.iThreads);
        const ImageF shrunk = imgErode(binary, r, o.iThreads);
        // Grown minus shrunk is 1 only where the two differ, that is in a strip along the contour;
        // deep inside the object and far outside it the result is 0.
        for (int y = 0; y < result.height(); ++y)
            for (int x = 0; x < result.width(); ++x)
                result.at(x, y) = grown.at(x, y) - shrunk.at(x, y);
    }
    // The inner kind is left out so that feathering does not soften its hard matte. The blur below
    // has no such exception and applies to each kind, with its size capped at 10.
    if (o.bEdgeMotion && edge > 0.0 && o.eKind != MatteKind::Inner)
        result = imgFeatherMatte(result, edge / 2.0, o.iThreads);
    if (o.iBlur > 0)
        result = imgGaussianBlur(result, double(std::min(o.iBlur, 10)), o.iThreads);
    // Callers blend with alpha and 1 - alpha, so whatever the filters above return is brought back
    // to 0..1 before it leaves.
    for (int y = 0; y < area.height; ++y) {
        float* row = result.row(y);
        for (int x = 0; x < area.width; ++x)
            row[x] = std::clamp(row[x], 0.0f, 1.0f);
    }
    return result;
}

// Rounds to the nearest byte. The limit comes before the cast because converting an out-of-range
// float to an integer is undefined.
inline std::uint8_t uiMtByte(float v)
{
    return std::uint8_t(int(std::clamp(v, 0.0f, 255.0f) + 0.5f));
}

} // namespace

// Gives the alpha at the foreground's full size, 0 outside the area worked on. A shape lying off
// the frame therefore yields an all-zero matte, not a failure; errors from the checks are passed
// on as they are.
Result<ImageF> resMatteAlpha(const Image8& foreground, const std::vector<MatteBackground>& backgrounds,
    const std::vector<Point2>& polygon, const MatteOptions& o, double* pInner, double* pOuter,
    const std::vector<MatteNeighbour>& neighbours)
{
    Rect area;
    Result<ImageF> local = resMtAreaAlpha(foreground, backgrounds, polygon, o, area, pInner, pOuter, neighbours);
    if (!local)
        return local;
    ImageF alpha(foreground.width(), foreground.height(), 1);
    alpha.fill(0.0f);
    for (int y = 0; y < area.height; ++y)
        std::memcpy(alpha.row(area.y + y) + area.x, local->row(y), sizeof(float) * std::size_t(area.width));
    return alpha;
}

// Works in two passes over the output. The first lays down the plate, or zeros, with alpha 0 over
// the whole frame; the second rewrites only pixels of the area whose alpha is above 0. With a
// plate the colours come out already mixed over it and the alpha is still stored beside them;
// without one they are straight, not multiplied by alpha.
Result<MatteResult> resPullMatte(const Image8& foreground, const std::vector<MatteBackground>& backgrounds,
    const std::vector<Point2>& polygon, const Image8& composite, const MatteOptions& o,
    const std::vector<MatteNeighbour>& neighbours)
{
    // The plate may have another channel count than the foreground, which is why it is read with
    // its own stride, cch, below.
    if (!composite.empty() && (!composite.sameSize(foreground) || composite.channels() < 3))
        return Failure {"the composite plate differs from the foreground in size"};
    MatteResult out;
    Rect area;
    Result<ImageF> alpha
        = resMtAreaAlpha(foreground, backgrounds, polygon, o, area, &out.dInner, &out.dOuter, neighbours);
    if (!alpha)
        return Failure {alpha.error()};
    const int w = foreground.width();
    const int ch = foreground.channels();
    // Every byte is written just below; a zero fill first would only cost a pass over the frame.
    out.image = Image8::uninitialised(w, foreground.height(), 4);
    // Away from the object: the plate, or nothing (alpha 0 says the colour does not count).
    vParallelFor(foreground.height(), o.iThreads, 64, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* dst = out.image.row(y);
            if (composite.empty()) {
                std::memset(dst, 0, std::size_t(w) * 4);
                continue;
            }
            const std::uint8_t* c = composite.row(y);
            const int cch = composite.channels();
            for (int x = 0; x < w; ++x) {
                dst[x * 4] = c[x * cch];
                dst[x * 4 + 1] = c[x * cch + 1];
                dst[x * 4 + 2] = c[x * cch + 2];
                dst[x * 4 + 3] = 0;
            }
        }
    });
    if (area.empty())
        return out;
    const ImageF& a = *alpha;
    // Alpha comes from the closest of all backgrounds, but the colour is corrected with the first
    // one alone, and only where that one covers the pixel.
    const MatteBackground* behind = backgrounds.empty() ? nullptr : &backgrounds.front();
    const float edgeShare = float(std::clamp(o.dSubtractEdge, 0.0, 1.0));
    const float insideShare = float(std::clamp(o.dSubtractInside, 0.0, 1.0));
    vParallelFor(area.height, o.iThreads, 16, [&](int begin, int end) {
        for (int ly = begin; ly < end; ++ly) {
            const int y = area.y + ly;
            const std::uint8_t* f = foreground.row(y);
            const float* ar = a.row(ly);
            std::uint8_t* dst = out.image.row(y);
            const std::uint8_t* c = composite.empty() ? nullptr : composite.row(y);
            const int cch = composite.empty() ? 0 : composite.channels();
            for (int lx = 0; lx < area.width; ++lx) {
                const float alphaHere = ar[lx];
                // Skipping leaves what the first pass wrote, so that pass has to be complete
                // before this one starts.
                if (alphaHere <= 0.0f)
                    continue;
                const int x = area.x + lx;
                float colour[3] = {float(f[x * ch]), float(f[x * ch + 1]), float(f[x * ch + 2])};
                if (behind && (behind->coverage.empty() || behind->coverage.at(x, y) >= 0.5f)) {
                    const std::uint8_t* b = behind->image.row(y) + std::ptrdiff_t(x) * ch;
                    if (alphaHere < 1.0f && edgeShare > 0.0f) {
                        // Unmixed: the frame holds (1 - alpha) of the background.
                        const float k = edgeShare * (1.0f - alphaHere);
                        for (int i = 0; i < 3; ++i)
                            colour[i] = (colour[i] - k * float(b[i])) / std::max(0.05f, 1.0f - k);
                    } else if (alphaHere >= 1.0f && insideShare > 0.0f) {
                        // Only the background's tint is taken out, not its brightness: for b = 40,
                        // 160, 40 the grey is 80, so a share of 0.5 lowers the middle channel by
                        // 40 and raises the other two by 20 each. The changes sum to zero.
                        const float grey = (float(b[0]) + float(b[1]) + float(b[2])) / 3.0f;
                        for (int i = 0; i < 3; ++i)
                            colour[i] -= insideShare * (float(b[i]) - grey);
                    }
                }
                for (int i = 0; i < 3; ++i) {
                    // Limited before the mix with the plate, so that an overshoot from the
                    // unmixing cannot spill into the blended value.
                    float v = std::clamp(colour[i], 0.0f, 255.0f);
                    if (c)
                        v = alphaHere * v + (1.0f - alphaHere) * float(c[x * cch + i]);
                    dst[x * 4 + i] = uiMtByte(v);
                }
                dst[x * 4 + 3] = uiMtByte(alphaHere * 255.0f);
            }
        }
    });
    return out;
}

// Swaps the first and third byte of each pixel and keeps the second and fourth. The source needs
// four channels. The stride is in bytes and must be at least four times the width in size, because
// rows are written by several threads and must not overlap.
void vMatteToRgba(const Image8& bgra, std::uint8_t* dst, std::ptrdiff_t stride, int threads)
{
    // A whole pixel at a time; the width is the lambda's own so that the stores cannot be taken
    // to change it.
    vParallelFor(bgra.height(), threads, 64, [&bgra, dst, stride, w = bgra.width()](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* src = bgra.row(y);
            std::uint8_t* out = dst + std::ptrdiff_t(y) * stride;
            for (int x = 0; x < w; ++x) {
                std::uint32_t p;
                // Copied through memcpy because neither buffer is known to be aligned for 32-bit
                // access; the fixed size lets it become a plain load.
                std::memcpy(&p, src + 4 * x, 4);
                // Read on a little-endian machine, the bytes B, G, R, A form 0xAARRGGBB: the first
                // mask keeps A and G, the two shifts exchange R and B.
                p = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
                std::memcpy(out + 4 * x, &p, 4);
            }
        }
    });
}

// The float counterpart of the colour step in resPullMatte, with the alpha supplied by the caller.
// Nothing is checked here: alpha, plate and background must all have the foreground's size, alpha
// covering the whole frame rather than a crop. Colours are not limited, so values above 1 or below
// 0 pass through to the result.
ImageF imgMatteColourDeep(const ImageF& foreground, const ImageF& alpha, const MatteBackground* behind,
    const ImageF& composite, const MatteOptions& o)
{
    const int w = foreground.width();
    const int ch = foreground.channels();
    const int cch = composite.empty() ? 0 : composite.channels();
    // With fewer than three channels the first one is repeated into all three colours; the plate
    // is treated the same way through cch.
    const int colours = ch >= 3 ? 3 : 1;
    const float edgeShare = float(std::clamp(o.dSubtractEdge, 0.0, 1.0));
    const float insideShare = float(std::clamp(o.dSubtractInside, 0.0, 1.0));
    ImageF out(w, foreground.height(), 4);
    vParallelFor(foreground.height(), o.iThreads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* f = foreground.row(y);
            const float* ar = alpha.row(y);
            const float* c = cch ? composite.row(y) : nullptr;
            float* dst = out.row(y);
            for (int x = 0; x < w; ++x) {
                const float a = ar[x];
                float* d = dst + x * 4;
                if (a <= 0.0f) {
                    // Away from the object: the plate, or nothing.
                    for (int i = 0; i < 3; ++i)
                        d[i] = c ? c[x * cch + (cch >= 3 ? i : 0)] : 0.0f;
                    d[3] = 0.0f;
                    continue;
                }
                float colour[3];
                for (int i = 0; i < 3; ++i)
                    colour[i] = f[x * ch + (colours == 3 ? i : 0)];
                if (behind && behind->image.channels() >= 3
                    && (behind->coverage.empty() || behind->coverage.at(x, y) >= 0.5f)) {
                    const std::uint8_t* b8 = behind->image.row(y) + std::ptrdiff_t(x) * behind->image.channels();
                    // The 8-bit background stores blue first while the float images run red,
                    // green, blue, so the order is reversed here, and the division brings it to
                    // the scale where 1 is full level.
                    const float b[3] = {b8[2] / 255.0f, b8[1] / 255.0f, b8[0] / 255.0f};
                    if (a < 1.0f && edgeShare > 0.0f) {
                        // Uses the same formula as the 8-bit path, in 0..1: alpha 0.5, full share,
                        // colour 0.6 and background 0.2 give (0.6 - 0.1) / 0.5 = 1.0.
                        const float k = edgeShare * (1.0f - a);
                        for (int i = 0; i < 3; ++i)
                            colour[i] = (colour[i] - k * b[i]) / std::max(0.05f, 1.0f - k);
                    } else if (a >= 1.0f && insideShare > 0.0f) {
                        const float grey = (b[0] + b[1] + b[2]) / 3.0f;
                        for (int i = 0; i < 3; ++i)
                            colour[i] -= insideShare * (b[i] - grey);
                    }
                }
                // With a plate the result is blended over it; without one the colour stays
                // straight and alpha alone carries the transparency.
                for (int i = 0; i < 3; ++i)
                    d[i] = c ? a * colour[i] + (1.0f - a) * c[x * cch + (cch >= 3 ? i : 0)] : colour[i];
                d[3] = std::min(a, 1.0f);
            }
        }
    });
    return out;
}

} // namespace standin::imaging
