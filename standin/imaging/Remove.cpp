/*
 * Replaces the pixels under a polygon with pixels resampled from other images, through one
 * template shared by the 8-bit and float entry points. The work runs on a float copy of the frame
 * cut around the polygon: masks are built there, each source is warped and brightness-matched into
 * a Carried, and each pixel then takes one source or an average. Pixels without a source are
 * inpainted or left alone. The frame is written in the last pass, so each error return comes
 * before the first write.
 */
#include "Remove.h"

#include "Composite.h"
#include "Fill.h"
#include "Filters.h"
#include "Parallel.h"

#include <algorithm>
#include <type_traits>
#include <cmath>
#include <cstdint>

namespace standin::imaging {

namespace {

// Pixels around the region whose values the illumination models are fitted on.
constexpr int kiRingWidth = 6;

// Masks are rasterised with the working area's corner as origin, so polygons given in frame pixels
// are moved first: x = 105 in an area starting at 90 becomes 15.
std::vector<Point2> vecShifted(const std::vector<Point2>& polygon, const Rect& area)
{
    std::vector<Point2> shifted;
    shifted.reserve(polygon.size());
    for (const Point2& p : polygon)
        shifted.push_back({p.x - area.x, p.y - area.y});
    return shifted;
}

// One source carried onto the working area: its values and where they may be used.
struct Carried {
    // Sampled in the area's own coordinates, then rewritten in place by the brightness matching. A
    // value counts only where usable is 1.
    ImageF values;
    ImageF usable;
    int iTier = 0;
};

std::uint32_t uiHash(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    // Unsigned arithmetic wraps, which the mixing relies on. The constants added to b and c keep a
    // zero coordinate from dropping out of the product.
    std::uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu ^ (c + 0x165667b1u) * 0xc2b2ae35u;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// value = gain x value + offset per channel, fitted by least squares on the ring where the
// source is usable; a ring with too few pixels leaves the source as it is.
void vMatchGlobal(Carried& s, const ImageF& target, const ImageF& ring, int colourChannels)
{
    // Solves the normal equations of a straight-line fit from five running sums, separately for
    // each channel. An alpha channel is outside colourChannels and stays as sampled.
    const int w = target.width();
    const int h = target.height();
    for (int c = 0; c < colourChannels; ++c) {
        double n = 0.0, st = 0.0, ss = 0.0, sst = 0.0, sss = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (ring.at(x, y) < 0.5f || s.usable.at(x, y) < 0.5f)
                    continue;
                const double t = target.at(x, y, c);
                const double v = s.values.at(x, y, c);
                n += 1.0;
                st += t;
                ss += v;
                sst += v * t;
                sss += v * v;
            }
        if (n < 8.0)
            continue;
        // This is the sum of squared deviations, so the test against 1e-9 * n is a limit on
        // variance per pixel. A nearly flat source cannot determine a slope; it keeps gain 1 and
        // is corrected by the offset alone.
        const double var = sss - ss * ss / n;
        double gain = var > 1e-9 * n ? (sst - ss * st / n) / var : 1.0;
        gain = std::clamp(gain, 0.5, 2.0);
        // Taken after the clamp, so the ring's means still agree when the gain was limited. With
        // means 0.6 in the frame and 0.4 in the source and a gain held at 2, the offset is 0.6 -
        // 0.8 = -0.2, and 0.4 still maps to 0.6.
        const double offset = (st - gain * ss) / n;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.values.at(x, y, c) = float(gain * s.values.at(x, y, c) + offset);
    }
}

// A gain per pixel and channel: the ring's smoothed frame values over its smoothed source
// values, held at the global ratio where the ring is too far to tell.
void vMatchLocal(Carried& s, const ImageF& target, const ImageF& ring, int colourChannels, double sigma, int threads)
{
    // Masks both images with the same weights, blurs them with the same sigma and divides. How
    // densely the ring is sampled around a pixel affects both blurs alike and cancels in the
    // ratio, so the ring's gain can be read inside the region, where the frame itself shows the
    // object.
    const int w = target.width();
    const int h = target.height();
    ImageF weight(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            weight.at(x, y) = ring.at(x, y) >= 0.5f && s.usable.at(x, y) >= 0.5f ? 1.0f : 0.0f;
    const ImageF spreadWeight = imgGaussianBlur(weight, sigma, threads);
    for (int c = 0; c < colourChannels; ++c) {
        ImageF t(w, h, 1);
        ImageF v(w, h, 1);
        double sumT = 0.0, sumV = 0.0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float m = weight.at(x, y);
                t.at(x, y) = m * target.at(x, y, c);
                v.at(x, y) = m * s.values.at(x, y, c);
                sumT += t.at(x, y);
                sumV += v.at(x, y);
            }
        // The ratio of the sums over the whole ring: 30 against 20 gives 1.5. A source that is
        // black on the ring gives no ratio and keeps gain 1.
        const double global = sumV > 1e-6 ? std::clamp(sumT / sumV, 0.5, 2.0) : 1.0;
        const ImageF bt = imgGaussianBlur(t, sigma, threads);
        const ImageF bv = imgGaussianBlur(v, sigma, threads);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float reach = spreadWeight.at(x, y);
                double gain = global;
                if (reach > 1e-4f && bv.at(x, y) > 1e-6f) {
                    const double local = std::clamp(double(bt.at(x, y)) / bv.at(x, y), 0.5, 2.0);
                    // Far from the ring the local ratio rests on little: lean on the global one.
                    const double trust = std::min(1.0, double(reach) * 20.0);
                    // Full trust starts at a reach of 0.05. At reach 0.02 the trust is 0.4, so a
                    // local gain of 1.5 and a global one of 1.0 give 0.4 * 1.5 + 0.6 * 1.0 = 1.2.
                    gain = trust * local + (1.0 - trust) * global;
                }
                s.values.at(x, y, c) = float(gain * s.values.at(x, y, c));
            }
    }
}

} // namespace

Result<RemovalResult> resRemoveRegion(const Image8& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads)
{
    if (frame.empty())
        return Failure {"the frame to remove from is empty"};
    RemovalResult result;
    // The call below writes into the pixels of the image it is given, so the caller's frame has to
    // be cloned first.
    result.image = frame.clone();
    Result<int> uncovered = resRemoveRegionInPlace(result.image, region, sources, options, threads);
    if (!uncovered)
        return Failure {uncovered.error()};
    result.iUncovered = *uncovered;
    return result;
}

namespace {

ImageF imgRmFloat(const Image8& image)
{
    return imgToFloat(image);
}

ImageF imgRmFloat(const ImageF& image)
{
    // A view shares the frame's pixels. The copy keeps the values from before the fill, which the
    // final mix still reads while the frame is being overwritten.
    return image.clone();
}

} // namespace

namespace {

// The second parameter is not read; its type lets overload resolution pick the source image of the
// frame's pixel type.
const Image8& imgRmSource(const RemovalSource& s, const Image8&)
{
    return s.image;
}

const ImageF& imgRmSource(const RemovalSource& s, const ImageF&)
{
    return s.imageF;
}

template <typename T>
Result<int> resRmRegionInPlace(const Image<T>& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads)
{
    constexpr bool deep = std::is_same_v<T, float>;
    // Bytes to 0..1; deep values as they are.
    constexpr float scale = deep ? 1.0f : 1.0f / 255.0f;
    if (frame.empty())
        return Failure {"the frame to remove from is empty"};
    // Checked before the polygon, so a mismatched source is an error even when the region turns
    // out to be empty.
    for (const RemovalSource& s : sources)
        if (!imgRmSource(s, frame).sameSize(frame) || imgRmSource(s, frame).channels() != frame.channels())
            return Failure {"a source image differs from the frame in size or channels"};
    if (region.size() < 3)
        return 0;

    // The working area: the region, the dissolve beyond it and the ring around both.
    const int dissolve = std::max(0, options.iDissolveWidth);
    double left = region[0].x, right = left, top = region[0].y, bottom = top;
    for (const Point2& p : region) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const int margin = dissolve + kiRingWidth + 2;
    // With left 10.3, right 20.6 and no dissolve, the margin is 8: x starts at 10 - 8 = 2 and the
    // width is 21 - 10 + 1 + 16 = 28, covering 2 to 29. The intersection then cuts this to the
    // frame.
    const Rect bounds {int(std::floor(left)) - margin, int(std::floor(top)) - margin,
        int(std::ceil(right) - std::floor(left)) + 1 + 2 * margin,
        int(std::ceil(bottom) - std::floor(top)) + 1 + 2 * margin};
    const Rect area = bounds.intersected(frame.rect());
    if (area.empty())
        return 0;
    const int w = area.width;
    const int h = area.height;
    const int channels = frame.channels();
    // An alpha channel is carried as it is; only colour is filled.
    const int colourChannels = channels == 2 || channels == 4 ? channels - 1 : channels;

    const ImageF inside = imgRasterisePolygon(vecShifted(region, area), w, h, 1);
    ImageF alpha = inside;
    if (dissolve > 0) {
        // Growing and blurring get the same half width, rounded by integer division: a dissolve of
        // 5 gives 3 for both, one of 4 gives 2.
        const ImageF ramp = imgBoxBlur(imgDilate(inside, (dissolve + 1) / 2, threads), (dissolve + 1) / 2, threads);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                alpha.at(x, y) = std::max(inside.at(x, y), ramp.at(x, y));
    }
    // A pixel with the slightest alpha needs a fill value, so this mask is binary and includes
    // partly covered edge pixels.
    ImageF work(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            work.at(x, y) = alpha.at(x, y) > 0.0f ? 1.0f : 0.0f;
    const ImageF grown = imgDilate(work, kiRingWidth, threads);
    // The band just outside the work mask. Leaving out the work pixels keeps the object, and the
    // dissolve around it, out of the brightness fit.
    ImageF ring(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ring.at(x, y) = grown.at(x, y) > 0.5f && work.at(x, y) < 0.5f ? 1.0f : 0.0f;
    const ImageF target = imgRmFloat(frame.view(area));

    // Each source carried onto the area, with where it may be used.
    std::vector<Carried> carried(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const RemovalSource& s = sources[i];
        // The loop runs over the area's pixels and looks up where each one lies in the source, so
        // it needs the motion from frame to source. Going the other way would leave gaps wherever
        // the source is enlarged.
        const Result<Homography> back = homInverse(s.toTarget);
        if (!back)
            return Failure {"a source's motion cannot be inverted"};
        Carried& c = carried[i];
        c.iTier = s.iTier;
        c.values = ImageF(w, h, channels);
        c.usable = ImageF(w, h, 1);
        ImageF covered;
        // Fewer than three points leave this empty, which the loop reads as nothing covered. The
        // mask is grown by one pixel so that those bordering the object are refused too.
        if (s.vecCovered.size() >= 3)
            covered = imgDilate(imgRasterisePolygon(vecShifted(s.vecCovered, area), w, h, 1), 1, threads);
        const Homography hb = *back;
        const Image<T>& src = imgRmSource(s, frame);
        const int sw = src.width();
        const int sh = src.height();
        vParallelFor(h, threads, 8, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!covered.empty() && covered.at(x, y) > 0.0f)
                        continue;
                    // Only work and ring pixels are read later, so the rest of the area is not
                    // sampled.
                    if (work.at(x, y) < 0.5f && ring.at(x, y) < 0.5f)
                        continue;
                    const Point2 p = hb.apply({double(x + area.x), double(y + area.y)});
                    // Written as a negated conjunction so that a NaN coordinate fails the
                    // comparisons and is skipped as well.
                    if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= sw - 1 && p.y <= sh - 1))
                        continue;
                    // Holding the left column at sw - 2 lets the last column be sampled: with sw =
                    // 100 and p.x = 99, x0 is 98, fx is 1 and the result is column 99. A source
                    // one pixel wide uses column 0 for both sides.
                    const int x0 = std::min(int(p.x), sw - 2 < 0 ? 0 : sw - 2);
                    const int yy0 = std::min(int(p.y), sh - 2 < 0 ? 0 : sh - 2);
                    const int x1 = std::min(x0 + 1, sw - 1);
                    const int yy1 = std::min(yy0 + 1, sh - 1);
                    const float fx = float(p.x - x0);
                    const float fy = float(p.y - yy0);
                    for (int ch = 0; ch < channels; ++ch) {
                        const float a = src.at(x0, yy0, ch) + fx * (src.at(x1, yy0, ch) - src.at(x0, yy0, ch));
                        const float b = src.at(x0, yy1, ch) + fx * (src.at(x1, yy1, ch) - src.at(x0, yy1, ch));
                        c.values.at(x, y, ch) = (a + fy * (b - a)) * scale;
                    }
                    c.usable.at(x, y) = 1.0f;
                }
        });
        if (options.eIllumination == IlluminationModel::Global)
            vMatchGlobal(c, target, ring, colourChannels);
        else if (options.eIllumination == IlluminationModel::Local) {
            const double radius = 0.5 * std::max(right - left, bottom - top);
            // For a region 200 by 100 pixels the radius is 100, and a smoothing of 0.5 gives a
            // sigma of 65. The floor of 2 keeps some blur for tiny regions.
            const double sigma = std::max(2.0, (0.15 + std::clamp(options.dLocalSmoothing, 0.0, 1.0)) * radius);
            vMatchLocal(c, target, ring, colourChannels, sigma, threads);
        }
    }

    // Each pixel from the lowest tier that can give it.
    ImageF filled = target.clone();
    ImageF uncovered(w, h, 1);
    int missing = 0;
    std::vector<int> usable;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (work.at(x, y) < 0.5f)
                continue;
            usable.clear();
            int tier = 0;
            // Collects the lowest tier in a single pass. Tiers 2, 1, 1 first give {0}, then the
            // lower tier replaces the list with {1}, and the last source joins it as {1, 2}.
            for (std::size_t i = 0; i < carried.size(); ++i) {
                if (carried[i].usable.at(x, y) < 0.5f)
                    continue;
                if (usable.empty() || carried[i].iTier < tier) {
                    usable.assign(1, int(i));
                    tier = carried[i].iTier;
                } else if (carried[i].iTier == tier) {
                    usable.push_back(int(i));
                }
            }
            if (usable.empty()) {
                uncovered.at(x, y) = 1.0f;
                if (inside.at(x, y) > 0.5f)
                    ++missing;
                continue;
            }
            if (options.bBlend) {
                for (int ch = 0; ch < colourChannels; ++ch) {
                    float sum = 0.0f;
                    for (int i : usable)
                        sum += carried[std::size_t(i)].values.at(x, y, ch);
                    filled.at(x, y, ch) = sum / float(usable.size());
                }
            } else {
                // Hashing frame coordinates rather than area coordinates makes the choice
                // independent of where the working area begins. One pick serves all colour
                // channels, so a pixel does not mix colours from different sources.
                const std::uint32_t pick
                    = uiHash(options.uiSeed, std::uint32_t(x + area.x), std::uint32_t(y + area.y)) % usable.size();
                for (int ch = 0; ch < colourChannels; ++ch)
                    filled.at(x, y, ch) = carried[std::size_t(usable[pick])].values.at(x, y, ch);
            }
        }

    bool anyUncovered = false;
    for (int y = 0; y < h && !anyUncovered; ++y)
        for (int x = 0; x < w; ++x)
            if (uncovered.at(x, y) > 0.5f) {
                anyUncovered = true;
                break;
            }
    if (anyUncovered) {
        if (options.bFloodFill) {
            const FillMethod method = options.dFloodSmoothing >= 0.5 ? FillMethod::Smooth : FillMethod::Clone;
            // The image passed in already holds the pixels taken from sources, so the inpainting
            // continues from them as well as from the untouched frame. A smoothing of exactly 0.5
            // selects the smooth method.
            Result<ImageF> inpainted = imgFill(filled, uncovered, method, threads);
            if (!inpainted)
                return Failure {inpainted.error()};
            filled = *inpainted;
        } else {
            // Zero alpha makes the write pass skip the pixel, which leaves the frame's own value
            // there.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (uncovered.at(x, y) > 0.5f)
                        alpha.at(x, y) = 0.0f;
        }
    }

    // Every read of the frame and the sources is done: only now is the frame written.
    const Image<T> out = frame.view(area);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = alpha.at(x, y);
            if (a <= 0.0f)
                continue;
            for (int ch = 0; ch < colourChannels; ++ch) {
                const float t = target.at(x, y, ch);
                // A frame value of 0.2, a fill of 0.6 and alpha 0.25 give 0.3. Deep frames store
                // this unclamped; bytes are rounded and held to 0..255.
                const float v = t + a * (filled.at(x, y, ch) - t);
                if constexpr (deep)
                    out.at(x, y, ch) = v;
                else
                    out.at(x, y, ch) = std::uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L));
            }
        }
    return missing;
}

} // namespace

Result<int> resRemoveRegionInPlace(const Image8& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads)
{
    return resRmRegionInPlace(frame, region, sources, options, threads);
}

Result<int> resRemoveRegionInPlace(const ImageF& frame, const std::vector<Point2>& region,
    const std::vector<RemovalSource>& sources, const RemovalOptions& options, int threads)
{
    return resRmRegionInPlace(frame, region, sources, options, threads);
}

} // namespace standin::imaging
