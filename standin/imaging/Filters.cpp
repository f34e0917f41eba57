/*
 * Turns pictures into one-channel grey and blurs, sharpens, shrinks or grows them. The blurs and
 * the smallest/largest filters work in two passes: along the rows into a picture called across,
 * then down the columns of across into the result, so a two-dimensional window costs only two
 * lines of values. The second pass reads rows beyond its own band, so the first must be complete
 * before it starts. vParallelFor splits the work into bands that write separate values, so the
 * bodies need no locking. Sharpening is built on the Gaussian blur.
 */
#include "Filters.h"

#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace standin::imaging {

namespace {

// Both pixel types and both ways of calling end here. scale brings the values to 0..1: 1/255 for
// 8-bit pixels, 1 for floats. An empty image makes out empty too.
template <typename T>
void vGreyOf(const Image<T>& image, ImageF& out, const GreyWeights& wt, float scale, int threads, WorkerPool* pPool)
{
    const int w = image.width();
    const int ch = image.channels();
    if (image.empty()) {
        out = ImageF();
        return;
    }
    // The stride counts as well as the size: an out whose rows lie further apart than w is
    // replaced by a new picture, not written into. A caller that passes the same out for pictures
    // of one size saves the allocation.
    if (out.width() != w || out.height() != image.height() || out.channels() != 1 || out.stride() != w)
        out = ImageF(w, image.height(), 1);
    vParallelFor(
        out.height(), threads, 64,
        [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const T* src = image.row(y);
                float* dst = out.row(y);
                // With two channels the second is alpha; stepping by ch passes over it.
                if (ch <= 2) {
                    for (int x = 0; x < w; ++x)
                        dst[x] = float(src[x * ch]) * scale;
                } else {
                    // Scaling the weights once per row saves a multiplication per pixel. With the
                    // default weights an 8-bit (255, 0, 0) gives 0.2126 and white gives 1, up to
                    // float rounding.
                    const float r = wt.fRed * scale;
                    const float g = wt.fGreen * scale;
                    const float b = wt.fBlue * scale;
                    for (int x = 0; x < w; ++x) {
                        const T* p = src + x * ch;
                        dst[x] = r * float(p[0]) + g * float(p[1]) + b * float(p[2]);
                    }
                }
            }
        },
        pPool);
}

template <typename T> ImageF imgGreyOf(const Image<T>& image, const GreyWeights& wt, float scale, int threads)
{
    ImageF out;
    vGreyOf(image, out, wt, scale, threads, nullptr);
    return out;
}

// Separable filter with a symmetric kernel (taps[0] is the centre).
ImageF imgSeparable(const ImageF& image, const std::vector<float>& taps, int threads)
{
    const int w = image.width();
    const int h = image.height();
    const int ch = image.channels();
    // taps holds half of the kernel, so 4 taps reach 3 pixels to each side and span 7. It must not
    // be empty, since taps[0] is read without a test.
    const int radius = int(taps.size()) - 1;
    ImageF across(w, h, ch);
    vParallelFor(h, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* src = image.row(y);
            float* dst = across.row(y);
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) {
                    float sum = taps[0] * src[x * ch + c];
                    // The two pixels at distance k share a weight, so they are added before
                    // multiplying. Clamping the positions repeats the border: at x = 0 and k = 2
                    // the left one is pixel 0 again.
                    for (int k = 1; k <= radius; ++k)
                        sum += taps[std::size_t(k)]
                            * (src[std::max(x - k, 0) * ch + c] + src[std::min(x + k, w - 1) * ch + c]);
                    dst[x * ch + c] = sum;
                }
        }
    });
    ImageF out(w, h, ch);
    vParallelFor(h, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            float* dst = out.row(y);
            const float* centre = across.row(y);
            // Down the columns, whole rows are added up one tap at a time, so memory is read in
            // order. The centre tap has to set dst first, because the loop after it only adds.
            for (int i = 0; i < w * ch; ++i)
                dst[i] = taps[0] * centre[i];
            for (int k = 1; k <= radius; ++k) {
                const float* a = across.row(std::max(y - k, 0));
                const float* b = across.row(std::min(y + k, h - 1));
                const float t = taps[std::size_t(k)];
                for (int i = 0; i < w * ch; ++i)
                    dst[i] += t * (a[i] + b[i]);
            }
        }
    });
    return out;
}

} // namespace

ImageF imgToGrey(const ImageF& image, const GreyWeights& weights, int threads)
{
    return imgGreyOf(image, weights, 1.0f, threads);
}

ImageF imgToGrey(const Image8& image, const GreyWeights& weights, int threads)
{
    return imgGreyOf(image, weights, 1.0f / 255.0f, threads);
}

void vToGreyInto(const ImageF& image, ImageF& out, const GreyWeights& weights, int threads, WorkerPool* pPool)
{
    vGreyOf(image, out, weights, 1.0f, threads, pPool);
}

void vToGreyInto(const Image8& image, ImageF& out, const GreyWeights& weights, int threads, WorkerPool* pPool)
{
    vGreyOf(image, out, weights, 1.0f / 255.0f, threads, pPool);
}

// A running sum makes the cost per value independent of the radius: at each step one value enters
// the window and one leaves. The sums are double to keep the rounding errors of that long chain
// small.
ImageF imgBoxBlur(const ImageF& image, int radius, int threads)
{
    if (image.empty() || radius <= 0)
        return image.clone();
    const int w = image.width();
    const int h = image.height();
    const int ch = image.channels();
    const double norm = 1.0 / double(2 * radius + 1);
    ImageF across(w, h, ch);
    vParallelFor(h, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* src = image.row(y);
            float* dst = across.row(y);
            for (int c = 0; c < ch; ++c) {
                double s = 0.0;
                // The window around x = 0, with positions outside the row read as the border
                // pixel. For a row 10 20 30 and radius 1 it is 10 + 10 + 20 = 40, a mean of 13.3.
                for (int k = -radius; k <= radius; ++k)
                    s += src[std::clamp(k, 0, w - 1) * ch + c];
                for (int x = 0; x < w; ++x) {
                    dst[x * ch + c] = float(s * norm);
                    // Moves the window to x + 1, so it must follow the write for x. In the row 10
                    // 20 30 the sum goes 40, 60, 80.
                    s += src[std::min(x + radius + 1, w - 1) * ch + c] - src[std::max(x - radius, 0) * ch + c];
                }
            }
        }
    });
    ImageF out(w, h, ch);
    const int values = w * ch;
    // Split across the row instead of by rows: a column's sum runs through the full height, and a
    // band of rows would have to build a first window of its own. Each band keeps one sum per
    // value, counted from begin.
    vParallelFor(values, threads, 256, [&](int begin, int end) {
        std::vector<double> sums(std::size_t(end - begin), 0.0);
        for (int k = -radius; k <= radius; ++k) {
            const float* src = across.row(std::clamp(k, 0, h - 1));
            for (int i = begin; i < end; ++i)
                sums[std::size_t(i - begin)] += src[i];
        }
        for (int y = 0; y < h; ++y) {
            float* dst = out.row(y);
            const float* add = across.row(std::min(y + radius + 1, h - 1));
            const float* sub = across.row(std::max(y - radius, 0));
            for (int i = begin; i < end; ++i) {
                double& s = sums[std::size_t(i - begin)];
                dst[i] = float(s * norm);
                s += double(add[i]) - double(sub[i]);
            }
        }
    });
    return out;
}

ImageF imgGaussianBlur(const ImageF& image, double sigma, int threads)
{
    // Written as !(sigma > 0.0) so that a NaN sigma gives a copy too.
    if (image.empty() || !(sigma > 0.0) || !std::isfinite(sigma))
        return image.clone();
    // A sigma of 1.5 gives ceil(4.5) = 5, hence 6 taps. A tiny sigma still gets radius 1.
    const int radius = std::max(1, std::min(int(std::ceil(3.0 * sigma)), 1000));
    std::vector<float> taps(std::size_t(radius) + 1);
    double total = 0.0;
    std::vector<double> exact(taps.size());
    for (int k = 0; k <= radius; ++k) {
        exact[std::size_t(k)] = std::exp(-0.5 * double(k) * double(k) / (sigma * sigma));
        // Side taps count twice because imgSeparable applies them on both sides. Dividing by total
        // makes the weights sum to 1, so a flat area keeps its value. With sigma 1, total is about
        // 2.506 and the centre tap 0.399.
        total += k == 0 ? exact[0] : 2.0 * exact[std::size_t(k)];
    }
    for (int k = 0; k <= radius; ++k)
        taps[std::size_t(k)] = float(exact[std::size_t(k)] / total);
    return imgSeparable(image, taps, threads);
}

// The result is not clamped, so overshoot outside 0..1 stays in it. Only the blur uses threads.
// With sigma 0 the blur is a plain copy, detail is 0 and the values come back unchanged.
ImageF imgUnsharpMask(const ImageF& image, double sigma, double amount, double threshold, int threads)
{
    const ImageF blurred = imgGaussianBlur(image, sigma, threads);
    ImageF out(image.width(), image.height(), image.channels());
    const int values = image.width() * image.channels();
    const float a = float(amount);
    const float t = float(threshold);
    for (int y = 0; y < out.height(); ++y) {
        const float* src = image.row(y);
        const float* low = blurred.row(y);
        float* dst = out.row(y);
        for (int i = 0; i < values; ++i) {
            const float detail = src[i] - low[i];
            // A pixel of 0.6 over a blurred 0.5 with amount 0.5 becomes 0.65. A difference equal
            // to the threshold still counts as too small.
            dst[i] = std::fabs(detail) > t ? src[i] + a * detail : src[i];
        }
    }
    return out;
}

namespace {

// The smallest (or largest) along the rows, then along the columns of that.
template <typename Pick> ImageF imgRankFilter(const ImageF& image, int radius, int threads, Pick pick)
{
    if (image.empty() || radius <= 0)
        return image.clone();
    const int w = image.width();
    const int h = image.height();
    const int ch = image.channels();
    ImageF across(w, h, ch);
    vParallelFor(h, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) {
                    float best = image.at(x, y, c);
                    // The window is cut at the border instead of repeating the border pixel; a
                    // repeat would only add a value already in the window, which changes neither
                    // the smallest nor the largest.
                    for (int k = std::max(0, x - radius); k <= std::min(w - 1, x + radius); ++k)
                        best = pick(best, image.at(k, y, c));
                    across.at(x, y, c) = best;
                }
    });
    ImageF out(w, h, ch);
    vParallelFor(h, threads, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < ch; ++c) {
                    // Each value of across already stands for a stretch of its row, so picking
                    // among those above and below covers the whole square.
                    float best = across.at(x, y, c);
                    for (int k = std::max(0, y - radius); k <= std::min(h - 1, y + radius); ++k)
                        best = pick(best, across.at(x, k, c));
                    out.at(x, y, c) = best;
                }
    });
    return out;
}

} // namespace

// With radius 1, a one-row picture 1 1 0 1 1 becomes 1 0 0 0 1.
ImageF imgErode(const ImageF& image, int radius, int threads)
{
    return imgRankFilter(image, radius, threads, [](float a, float b) { return std::min(a, b); });
}

// With radius 1, a one-row picture 0 0 1 0 0 becomes 0 1 1 1 0.
ImageF imgDilate(const ImageF& image, int radius, int threads)
{
    return imgRankFilter(image, radius, threads, [](float a, float b) { return std::max(a, b); });
}

} // namespace standin::imaging
