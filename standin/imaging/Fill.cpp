/*
 * Marks pixels beyond brightness or colour limits in a one-channel mask, and fills masked pixels
 * from the unmasked ones. A smooth fill needs a starting guess, so vFlSmooth asks bFlCoarseGuess,
 * which shrinks the image and calls vFlSmooth again on the smaller one; on the way back up each
 * level refines its guess by relaxation. A cloning fill splits the mask into connected areas,
 * copies each from a shifted unmasked place, and hands the areas it could not copy to the smooth
 * fill. The fills write through a const ImageF reference, so const there does not protect the
 * pixels.
 */
#include "Fill.h"

#include "Filters.h"
#include "Parallel.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace standin::imaging {

namespace {

// Exactly 0.5 counts as unmasked. Each step of the fill asks here, so that they agree on which
// pixels are known.
bool bFlMasked(const ImageF& mask, int x, int y)
{
    return mask.at(x, y) > 0.5f;
}

// An unknown pixel's place and its neighbours' (-1 beyond the image), in the order the mean
// sums them.
struct FlNeighbours {
    // Offsets count floats from the first value of row 0 and point at channel 0; channel c is
    // found by adding c.
    std::ptrdiff_t self;
    std::ptrdiff_t around[4];
    // How many of the four lie inside the image, and so the divisor of the mean: 2 in the corner
    // of an image at least two pixels each way.
    int count;
};

// Sweeps stop when no value moves by more than this: well below an 8-bit step, and above what
// rounding to float leaves moving back and forth once the values have settled.
constexpr double kdFlSettled = 1e-6;

// The best over-relaxation for unknowns spread over a box of that size (the slowest mode of
// the four-neighbour mean on it); an overestimate only slows the sweeps a little.
double dFlOmega(int across, int down)
{
    const double pi = 3.14159265358979323846;
    const double rho = 0.5 * (std::cos(pi / (across + 1)) + std::cos(pi / (down + 1)));
    // A single unknown pixel gives rho 0 and omega 1, a plain mean; a 9 by 9 box gives rho 0.951
    // and omega about 1.53. The upper clamp keeps omega below 2, where over-relaxation stops
    // converging.
    return std::clamp(2.0 / (1.0 + std::sqrt(std::max(0.0, 1.0 - rho * rho))), 1.0, 1.98);
}

// Over-relaxed Gauss-Seidel sweeps of the four-neighbour mean until nothing moves, for pixels
// of CH channels (fixed, so that the channel loop unrolls).
template <int CH> void vFlRelax(float* values, const std::vector<FlNeighbours>& places, double omega)
{
    // The sweep count is capped, so the loop ends even if the values have not settled by then.
    for (int sweep = 0; sweep < 20000; ++sweep) {
        double largest = 0.0;
        for (const FlNeighbours& n : places) {
            double sum[CH];
            // With all four neighbours present no offset is -1, so the sum needs no test for each
            // one.
            if (n.count == 4) {
                for (int c = 0; c < CH; ++c)
                    sum[c] = double(values[n.around[0] + c]) + values[n.around[1] + c] + values[n.around[2] + c]
                        + values[n.around[3] + c];
            } else {
                for (int c = 0; c < CH; ++c) {
                    sum[c] = 0.0;
                    for (int k = 0; k < 4; ++k)
                        if (n.around[k] >= 0)
                            sum[c] += values[n.around[k] + c];
                }
            }
            for (int c = 0; c < CH; ++c) {
                float& value = values[n.self + c];
                const double change = omega * (sum[c] / n.count - value);
                // Written back at once, so places later in the same sweep already use the new
                // value. Swapping in a second buffer would make this a different iteration, for
                // which omega is not meant.
                value = float(value + change);
                largest = std::max(largest, std::abs(change));
            }
        }
        if (largest < kdFlSettled)
            break;
    }
}

// Declared ahead because it and bFlCoarseGuess call each other. The recursion ends when a side is
// under 8 pixels or no 2 by 2 block is wholly masked.
void vFlSmooth(const ImageF& out, const ImageF& mask);

// A first guess for the masked pixels from the same fill at half the size, where the sweeps
// carry values across the hole four times as fast; false when there is no coarser fill.
bool bFlCoarseGuess(const ImageF& out, const ImageF& mask)
{
    const int w = out.width();
    const int h = out.height();
    const int ch = out.channels();
    if (w < 8 || h < 8)
        return false;
    // Rounded up so that an odd last row or column keeps a block of its own: 9 columns make 5
    // blocks, the last one pixel wide. The loops over a block are cut at the image's edge for the
    // same reason.
    const int cw = (w + 1) / 2;
    const int chgt = (h + 1) / 2;
    ImageF coarse(cw, chgt, ch);
    ImageF coarseMask(cw, chgt, 1);
    bool anyKnown = false;
    bool anyUnknown = false;
    for (int cy = 0; cy < chgt; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            // Room for four channels, the most an image may have here.
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int n = 0;
            for (int y = 2 * cy; y < std::min(h, 2 * cy + 2); ++y)
                for (int x = 2 * cx; x < std::min(w, 2 * cx + 2); ++x) {
                    if (bFlMasked(mask, x, y))
                        continue;
                    for (int c = 0; c < ch; ++c)
                        sum[c] += out.at(x, y, c);
                    ++n;
                }
            // A block is unknown only when all its pixels are masked; one known pixel is enough to
            // give it a value, the mean of the known ones. Narrow holes therefore vanish at the
            // coarser size.
            if (n == 0) {
                coarseMask.at(cx, cy) = 1.0f;
                anyUnknown = true;
                continue;
            }
            anyKnown = true;
            for (int c = 0; c < ch; ++c)
                coarse.at(cx, cy, c) = sum[c] / float(n);
        }
    // Without an unknown block the coarser fill would have nothing to do, and the caller guesses
    // from the nearest known pixels instead.
    if (!anyKnown || !anyUnknown)
        return false;
    vFlSmooth(coarse, coarseMask);
    // Coarse pixel k covers fine pixels 2k and 2k + 1: its centre is fine 2k + 0.5.
    for (int y = 0; y < h; ++y) {
        // Fine row 3 lies at (3 - 0.5) / 2 = 1.25, a quarter of the way from coarse row 1 to row
        // 2. The clamp holds the outermost coarse value for fine rows beyond the first or last
        // centre.
        const double fy = std::clamp((y - 0.5) / 2.0, 0.0, double(chgt - 1));
        const int y0 = std::min(int(fy), chgt - 1);
        const int y1 = std::min(y0 + 1, chgt - 1);
        const float ty = float(fy - y0);
        for (int x = 0; x < w; ++x) {
            if (!bFlMasked(mask, x, y))
                continue;
            const double fx = std::clamp((x - 0.5) / 2.0, 0.0, double(cw - 1));
            const int x0 = std::min(int(fx), cw - 1);
            const int x1 = std::min(x0 + 1, cw - 1);
            const float tx = float(fx - x0);
            for (int c = 0; c < ch; ++c) {
                const float top = coarse.at(x0, y0, c) + tx * (coarse.at(x1, y0, c) - coarse.at(x0, y0, c));
                const float bottom = coarse.at(x0, y1, c) + tx * (coarse.at(x1, y1, c) - coarse.at(x0, y1, c));
                out.at(x, y, c) = top + ty * (bottom - top);
            }
        }
    }
    return true;
}

// Smooth fill in place of the masked pixels, from the unmasked ones: a first guess from the
// fill at half the size (or, for small images, from the nearest known pixel), then
// over-relaxed Gauss-Seidel sweeps of the four-neighbour mean until nothing moves.
void vFlSmooth(const ImageF& out, const ImageF& mask)
{
    const int w = out.width();
    const int h = out.height();
    const int ch = out.channels();
    std::vector<int> unknown;
    std::vector<char> known(std::size_t(w) * std::size_t(h), 1);
    std::deque<int> queue;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bFlMasked(mask, x, y)) {
                known[std::size_t(y) * std::size_t(w) + std::size_t(x)] = 0;
                unknown.push_back(y * w + x);
            }
    // With nothing masked there is no work, and with everything masked there is nothing to fill
    // from, so the image stays as it is. Past this point at least one known pixel exists, so the
    // breadth-first search can reach every hole.
    if (unknown.empty() || unknown.size() == known.size())
        return;
    const int dx[4] = {-1, 1, 0, 0};
    const int dy[4] = {0, 0, -1, 1};
    // Otherwise the value of the nearest known pixel, reached breadth first.
    std::vector<char> guessed = bFlCoarseGuess(out, mask) ? std::vector<char>() : known;
    for (int y = 0; y < h && !guessed.empty(); ++y)
        for (int x = 0; x < w; ++x)
            if (known[std::size_t(y * w + x)])
                for (int k = 0; k < 4; ++k) {
                    const int nx = x + dx[k];
                    const int ny = y + dy[k];
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && !known[std::size_t(ny * w + nx)]) {
                        // Only known pixels that touch an unknown one start the search, and each
                        // is queued once.
                        queue.push_back(y * w + x);
                        break;
                    }
                }
    while (!queue.empty()) {
        const int index = queue.front();
        queue.pop_front();
        const int x = index % w;
        const int y = index / w;
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k];
            const int ny = y + dy[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h || guessed[std::size_t(ny * w + nx)])
                continue;
            // Marked when queued, not when taken out, so a pixel keeps the value of the first one
            // to reach it.
            guessed[std::size_t(ny * w + nx)] = 1;
            for (int c = 0; c < ch; ++c)
                out.at(nx, ny, c) = out.at(x, y, c);
            queue.push_back(ny * w + nx);
        }
    }
    std::vector<FlNeighbours> places(unknown.size());
    const std::ptrdiff_t stride = out.stride();
    // One box around all unknown pixels together, even if they form several separate holes; omega
    // is chosen from its size.
    int left = w, right = -1, top = h, bottom = -1;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        const int x = unknown[i] % w;
        const int y = unknown[i] / w;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        FlNeighbours& n = places[i];
        n.self = y * stride + std::ptrdiff_t(x) * ch;
        n.count = 0;
        for (int k = 0; k < 4; ++k) {
            const int nx = x + dx[k];
            const int ny = y + dy[k];
            const bool inside = nx >= 0 && ny >= 0 && nx < w && ny < h;
            n.around[k] = inside ? ny * stride + std::ptrdiff_t(nx) * ch : -1;
            n.count += inside ? 1 : 0;
        }
    }
    // Base of the offsets in places; these are built with out's stride and channel count, so the
    // CH chosen below must equal ch.
    float* values = out.row(0);
    const double omega = dFlOmega(right - left + 1, bottom - top + 1);
    switch (ch) {
    case 1:
        vFlRelax<1>(values, places, omega);
        break;
    case 3:
        vFlRelax<3>(values, places, omega);
        break;
    case 4:
        vFlRelax<4>(values, places, omega);
        break;
    default:
        // Images have one to four channels.
        vFlRelax<2>(values, places, omega);
        break;
    }
}

// The connected masked areas (four-neighbour), each as its pixel indices.
std::vector<std::vector<int>> vecFlAreas(const ImageF& mask)
{
    const int w = mask.width();
    const int h = mask.height();
    std::vector<char> seen(std::size_t(w) * std::size_t(h), 0);
    std::vector<std::vector<int>> areas;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[std::size_t(y * w + x)] || !bFlMasked(mask, x, y))
                continue;
            std::vector<int> area;
            std::deque<int> queue {y * w + x};
            seen[std::size_t(y * w + x)] = 1;
            while (!queue.empty()) {
                const int index = queue.front();
                queue.pop_front();
                area.push_back(index);
                const int px = index % w;
                const int py = index / w;
                const int nx[4] = {px - 1, px + 1, px, px};
                const int ny[4] = {py, py, py - 1, py + 1};
                for (int k = 0; k < 4; ++k) {
                    if (nx[k] < 0 || ny[k] < 0 || nx[k] >= w || ny[k] >= h)
                        continue;
                    const std::size_t n = std::size_t(ny[k] * w + nx[k]);
                    if (seen[n] || !bFlMasked(mask, nx[k], ny[k]))
                        continue;
                    seen[n] = 1;
                    queue.push_back(ny[k] * w + nx[k]);
                }
            }
            areas.push_back(std::move(area));
        }
    return areas;
}

} // namespace

ImageF imgThresholdMask(const ImageF& image, const FillThresholds& t, int threads)
{
    ImageF mask(image.width(), image.height(), 1);
    if (image.empty())
        return mask;
    const ImageF grey = imgToGrey(image, GreyWeights {}, threads);
    const bool colour = image.channels() >= 3;
    // Each call writes only the mask rows of its own range, so the ranges share no output.
    vParallelFor(image.height(), threads, 32, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < image.width(); ++x) {
                const float g = grey.at(x, y);
                bool found = (t.bBlack && g < t.fBlack) || (t.bWhite && g > t.fWhite);
                if (colour && !found) {
                    const float r = image.at(x, y, 0);
                    const float gr = image.at(x, y, 1);
                    const float b = image.at(x, y, 2);
                    // Measuring against the larger of the other two keeps mixed colours out: (0.9,
                    // 0.3, 0.2) exceeds by 0.6 and passes a red limit of 0.5, while yellow (0.9,
                    // 0.9, 0.2) gives 0.
                    found = (t.bRed && r - std::max(gr, b) > t.fRed) || (t.bGreen && gr - std::max(r, b) > t.fGreen)
                        || (t.bBlue && b - std::max(r, gr) > t.fBlue);
                }
                mask.at(x, y) = found ? 1.0f : 0.0f;
            }
    });
    return mask;
}

Result<ImageF> imgFill(const ImageF& image, const ImageF& mask, FillMethod method, int)
{
    if (image.empty())
        return Failure {"the image to fill is empty"};
    // The mask is read at the image's coordinates from here on without further size checks.
    if (!mask.sameSize(image) || mask.channels() != 1)
        return Failure {"the mask is not one channel of the image's size"};
    // The fill works in place, so it is given a clone and the caller's image stays unchanged.
    ImageF out = image.clone();
    if (method == FillMethod::Smooth) {
        vFlSmooth(out, mask);
        return out;
    }
    const int w = image.width();
    const int h = image.height();
    const int ch = image.channels();
    // Collects the areas that find no place to copy from. Only those pixels are set, which relies
    // on a new image starting at 0.
    ImageF rest(w, h, 1);
    for (const std::vector<int>& area : vecFlAreas(mask)) {
        int left = w, right = -1, top = h, bottom = -1;
        for (int index : area) {
            left = std::min(left, index % w);
            right = std::max(right, index % w);
            top = std::min(top, index / w);
            bottom = std::max(bottom, index / w);
        }
        // The shift is the area's width plus one: columns 10 to 14 move by 6, so the right-hand
        // source is columns 16 to 20 and column 15 is skipped. The height works likewise.
        const int across = right - left + 2;
        const int down = bottom - top + 2;
        const int offsets[8][2] = {{-across, 0}, {across, 0}, {0, -down}, {0, down}, {-across, -down},
            {across, -down}, {-across, down}, {across, down}};
        bool cloned = false;
        for (const auto& offset : offsets) {
            // Tests the area's own shape, not its box, against the full mask, so pixels filled for
            // another area are not used as a source. The first clear offset in the list wins.
            const bool clear = std::all_of(area.begin(), area.end(), [&](int index) {
                const int sx = index % w + offset[0];
                const int sy = index / w + offset[1];
                return sx >= 0 && sy >= 0 && sx < w && sy < h && !bFlMasked(mask, sx, sy);
            });
            if (!clear)
                continue;
            for (int index : area)
                for (int c = 0; c < ch; ++c)
                    out.at(index % w, index / w, c) = image.at(index % w + offset[0], index / w + offset[1], c);
            cloned = true;
            break;
        }
        if (!cloned)
            for (int index : area)
                rest.at(index % w, index / w) = 1.0f;
    }
    // Runs after the copying, so cloned areas count as known surroundings for what is left; it
    // returns at once when every area was cloned.
    vFlSmooth(out, rest);
    return out;
}

} // namespace standin::imaging
