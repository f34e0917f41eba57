/*
 * Halves float images with a separable five-tap filter, stacks the halvings into a pyramid and
 * takes image gradients. The forms that return a value wrap the Into forms, which do the work and
 * keep buffers between calls. Each pyramid level is reduced from the one before it, so levels are
 * made in order and only the rows within a level are shared out over threads.
 */
#include "Pyramid.h"

#include "Parallel.h"

#include <algorithm>

namespace standin::imaging {

ImageF imgReduce(const ImageF& image, int threads, WorkerPool* pPool)
{
    ImageF out;
    vReduceInto(image, out, threads, pPool);
    return out;
}

// out must be a different object from image: it may be replaced before the source rows are read.
void vReduceInto(const ImageF& image, ImageF& out, int threads, WorkerPool* pPool)
{
    if (image.empty()) {
        out = ImageF();
        return;
    }
    const int w = image.width();
    const int h = image.height();
    const int ch = image.channels();
    const int ow = (w + 1) / 2;
    const int oh = (h + 1) / 2;
    if (out.width() != ow || out.height() != oh || out.channels() != ch || out.stride() != std::ptrdiff_t(ow) * ch)
        out = ImageF(ow, oh, ch);
    // Each part writes its own output rows through its own line buffer, so no locking is needed.
    // Fewer than 32 output rows run as one part.
    vParallelFor(
        oh, threads, 16,
        [&](int begin, int end) {
            // Vertical pass into one full-width row, then the horizontal pass on even columns.
            std::vector<float> line(std::size_t(w + 4) * ch);
            for (int oy = begin; oy < end; ++oy) {
                const int y = 2 * oy;
                const float* r[5];
                for (int k = 0; k < 5; ++k)
                    r[k] = image.row(std::clamp(y + k - 2, 0, h - 1));
                float* mid = line.data() + 2 * ch;
                for (int i = 0; i < w * ch; ++i)
                    mid[i] = (r[0][i] + r[4][i] + 4.0f * (r[1][i] + r[3][i]) + 6.0f * r[2][i]) * (1.0f / 16.0f);
                // Two repeated pixels on each side let the horizontal pass run without bounds
                // checks. With w = 5 the last centre is column 4 and reads up to column 6; with w
                // = 4 it is column 2 and reads up to 4.
                for (int c = 0; c < ch; ++c) {
                    mid[-ch + c] = mid[c];
                    mid[-2 * ch + c] = mid[c];
                    mid[w * ch + c] = mid[(w - 1) * ch + c];
                    mid[(w + 1) * ch + c] = mid[(w - 1) * ch + c];
                }
                float* dst = out.row(oy);
                for (int ox = 0; ox < ow; ++ox) {
                    const float* s = mid + 2 * ox * ch;
                    for (int c = 0; c < ch; ++c)
                        dst[ox * ch + c]
                            = (s[c - 2 * ch] + s[c + 2 * ch] + 4.0f * (s[c - ch] + s[c + ch]) + 6.0f * s[c])
                            * (1.0f / 16.0f);
                }
            }
        },
        pPool);
}

std::vector<ImageF> vecBuildPyramid(const ImageF& base, int levels, int threads, WorkerPool* pPool)
{
    std::vector<ImageF> pyramid;
    vBuildPyramidInto(base, levels, pyramid, threads, pPool);
    return pyramid;
}

void vBuildPyramidInto(const ImageF& base, int levels, std::vector<ImageF>& pyramid, int threads, WorkerPool* pPool)
{
    if (base.empty() || levels < 1) {
        pyramid.clear();
        return;
    }
    std::size_t count = 1;
    if (pyramid.empty())
        pyramid.emplace_back();
    pyramid[0] = base;
    // A 16 x 10 base gives 8 x 5 and 4 x 3, then stops because 3 is below 4.
    while (int(count) < levels && pyramid[count - 1].width() >= 4 && pyramid[count - 1].height() >= 4) {
        if (pyramid.size() <= count)
            pyramid.emplace_back();
        // Both references are taken after the vector has grown, since growth can move its
        // elements.
        vReduceInto(pyramid[count - 1], pyramid[count], threads, pPool);
        ++count;
    }
    // Drops deeper levels left from an earlier call.
    pyramid.resize(count);
}

void vGradients(const ImageF& grey, ImageF& gx, ImageF& gy)
{
    const int w = grey.width();
    const int h = grey.height();
    gx = ImageF(w, h, 1);
    gy = ImageF(w, h, 1);
    if (grey.empty())
        return;
    for (int y = 0; y < h; ++y) {
        const float* row = grey.row(y);
        const float* up = grey.row(std::max(y - 1, 0));
        const float* down = grey.row(std::min(y + 1, h - 1));
        const float vy = (y == 0 || y == h - 1) ? 1.0f : 0.5f;
        float* ox = gx.row(y);
        float* oy = gy.row(y);
        for (int x = 0; x < w; ++x) {
            const int l = std::max(x - 1, 0);
            const int r = std::min(x + 1, w - 1);
            // At a border the clamped neighbour is the pixel itself, so the difference spans one
            // pixel, not two: 2, 5, 11 gives 3, 4.5, 6.
            const float vx = (x == 0 || x == w - 1) ? 1.0f : 0.5f;
            ox[x] = w > 1 ? (row[r * grey.channels()] - row[l * grey.channels()]) * vx : 0.0f;
            oy[x] = h > 1 ? (down[x * grey.channels()] - up[x * grey.channels()]) * vy : 0.0f;
        }
    }
}

} // namespace standin::imaging
