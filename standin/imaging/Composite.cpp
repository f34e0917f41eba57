/*
 * Mixes one float image into another under a matte, and makes such mattes from polygons.
 * stComposite checks that sizes and channels agree before it writes a pixel, then blends bands of
 * rows straight into the background's own storage. Both polygon functions use one scanline fill
 * that counts sample points; the whole-image form passes a window starting at 0, 0.
 */
#include "Composite.h"

#include "Filters.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>

namespace standin::imaging {

float fBlend(BlendMode mode, float b, float f)
{
    switch (mode) {
    case BlendMode::Normal:
        return f;
    case BlendMode::Add:
        return b + f;
    case BlendMode::Subtract:
        return b - f;
    case BlendMode::Multiply:
        return b * f;
    case BlendMode::Screen:
        return 1.0f - (1.0f - b) * (1.0f - f);
    }
    return f;
}

Status stComposite(
    const ImageF& background, const ImageF& foreground, const ImageF& matte, BlendMode mode, float opacity, int threads)
{
    if (background.empty() || foreground.empty())
        return Failure {"an image to composite is empty"};
    if (!background.sameSize(foreground))
        return Failure {"the foreground and the background differ in size"};
    const int bch = background.channels();
    const int fch = foreground.channels();
    const int colours = bch >= 3 ? 3 : 1;
    if ((fch >= 3 ? 3 : 1) != colours)
        return Failure {"the foreground and the background differ in colour channels"};
    if (!matte.empty() && (!matte.sameSize(background) || matte.channels() != 1))
        return Failure {"the matte is not one channel of the image's size"};
    const bool backgroundAlpha = bch == 2 || bch == 4;
    const bool foregroundAlpha = fch == 2 || fch == 4;
    // Rows don't depend on each other, so bands can run at once. The background is a const
    // reference, yet row() hands out writable pixels and the caller's image changes.
    vParallelFor(background.height(), threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* b = background.row(y);
            const float* f = foreground.row(y);
            const float* m = matte.empty() ? nullptr : matte.row(y);
            for (int x = 0; x < background.width(); ++x) {
                float* bp = b + x * bch;
                const float* fp = f + x * fch;
                const float coverage = m ? m[x] : (foregroundAlpha ? fp[fch - 1] : 1.0f);
                const float mix = coverage * opacity;
                // Each channel moves from b towards the blend by mix: b 0.2, f 0.6, Normal, mix
                // 0.5 gives 0.4. Neither opacity nor the result is clamped.
                for (int c = 0; c < colours; ++c)
                    bp[c] += mix * (fBlend(mode, bp[c], fp[c]) - bp[c]);
                if (backgroundAlpha)
                    bp[bch - 1] += mix * (1.0f - bp[bch - 1]);
            }
        }
    });
    return {};
}

ImageF imgRasterisePolygon(const std::vector<Point2>& polygon, int width, int height, int supersampling)
{
    return imgRasterisePolygonIn(polygon, Rect {0, 0, width, height}, supersampling);
}

ImageF imgRasterisePolygonIn(const std::vector<Point2>& polygon, const Rect& window, int supersampling)
{
    ImageF matte(window.width, window.height, 1);
    const int n = int(polygon.size());
    if (matte.empty() || n < 3)
        return matte;
    for (const Point2& p : polygon)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return matte;
    const int ss = std::clamp(supersampling, 1, 16);
    const float share = 1.0f / float(ss * ss);
    std::vector<double> crossings;
    // Rows and columns count in the whole image.
    const int left = window.x;
    const int right = window.x + window.width - 1;
    for (int y = window.y; y < window.y + window.height; ++y) {
        float* row = matte.row(y - window.y);
        for (int sy = 0; sy < ss; ++sy) {
            // Sample lines lie evenly about the pixel centre, which is at integer y: one sample
            // gives y itself, two give y - 0.25 and y + 0.25.
            const double py = y + (sy + 0.5) / ss - 0.5;
            // Where the edges cross this line; between pairs of crossings is inside.
            crossings.clear();
            for (int i = 0; i < n; ++i) {
                const Point2& a = polygon[std::size_t(i)];
                const Point2& b = polygon[std::size_t((i + 1) % n)];
                // The test is half open: a vertex on the line counts for one side only, so a
                // closed outline yields an even number of crossings. Level edges never pass it,
                // which keeps b.y - a.y from being zero.
                if ((a.y <= py) != (b.y <= py))
                    crossings.push_back(a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y));
            }
            std::sort(crossings.begin(), crossings.end());
            for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
                for (int sx = 0; sx < ss; ++sx) {
                    const double offset = (sx + 0.5) / ss - 0.5;
                    // Sample points x + offset strictly right of the entry and at or left of the exit.
                    const double first = std::floor(crossings[k] - offset) + 1.0;
                    // With offset 0, crossings at 2 and 5 give pixels 3 to 5, so two shapes
                    // meeting at 5 don't both take that column.
                    const double last = std::floor(crossings[k + 1] - offset);
                    // Clamped while still double, since a far crossing may not fit an int. A span
                    // wholly outside the window comes out with x0 > x1 and adds nothing.
                    const int x0 = int(std::clamp(first, double(left), double(right + 1)));
                    const int x1 = int(std::clamp(last, double(left - 1), double(right)));
                    for (int x = x0; x <= x1; ++x)
                        row[x - left] += share;
                }
            }
        }
        // Sums of shares such as 1/9 can round slightly above 1.
        for (int x = 0; x < window.width; ++x)
            row[x] = std::min(row[x], 1.0f);
    }
    return matte;
}

ImageF imgFeatherMatte(const ImageF& matte, double radius, int threads)
{
    return imgGaussianBlur(matte, radius > 0.0 ? radius / 2.0 : 0.0, threads);
}

} // namespace standin::imaging
