// Whole-frame homography warp speed: a 512x512 RGBA insert (8-bit, as a frame file gives it)
// warped onto a 1920x1080 frame over a quad of about a third of the frame, as the Insert
// render places it; the median of many runs. Also the float warp of the same insert over the
// quad's box, which the Insert render runs, the exact sampler's time on the 8-bit warp, and
// the largest difference between the fast and the exact warp.
//
//   warpbench [--reps N] [--threads N] [--size WxH] [--insert N] [--tiny]
//
// --threads 0 (the default) uses the cores the process may run on; --tiny is a 160x90 frame
// and a 32x32 insert, 3 runs. Ends with one line of name=value pairs.
#include "standin/imaging/Geometry.h"
#include "standin/imaging/Image.h"
#include "standin/imaging/Parallel.h"
#include "standin/imaging/Warp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace standin::imaging;

namespace {

double dNow()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The quad of the insert render's benchmark halfway through its clip.
Homography homPlacement(int iw, int ih, int width, int height)
{
    const double cx = width * 0.5;
    const double cy = height * 0.5;
    const double a = 0.2;
    const double w = width * 0.18;
    const double h = height * 0.2;
    const double offsets[4][2] = {{-w, -h}, {w * 1.1, -h * 0.9}, {w, h}, {-w * 0.9, h * 1.05}};
    std::vector<Point2> from {{-0.5, -0.5}, {iw - 0.5, -0.5}, {iw - 0.5, ih - 0.5}, {-0.5, ih - 0.5}};
    std::vector<Point2> to;
    for (const auto& p : offsets)
        to.push_back({cx + p[0] * std::cos(a) - p[1] * std::sin(a), cy + p[0] * std::sin(a) + p[1] * std::cos(a)});
    return *homFitDlt(from, to);
}

template <typename Fn> double dMedianMs(int reps, const Fn& fn)
{
    std::vector<double> times;
    fn(); // warms the caches and the allocator
    for (int r = 0; r < reps; ++r) {
        const double start = dNow();
        fn();
        times.push_back(dNow() - start);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int reps = 30;
    int threads = 0;
    int width = 1920;
    int height = 1080;
    int side = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--reps" && more)
            reps = std::atoi(argv[++i]);
        else if (arg == "--threads" && more)
            threads = std::atoi(argv[++i]);
        else if (arg == "--insert" && more)
            side = std::atoi(argv[++i]);
        else if (arg == "--size" && more) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                width = 0;
        } else if (arg == "--tiny") {
            reps = 3;
            width = 160;
            height = 90;
            side = 32;
        } else {
            width = 0;
            break;
        }
    }
    if (reps < 1 || reps > 10000 || threads < 0 || threads > 64 || width < 16 || height < 16 || width > 8192
        || height > 8192 || side < 4 || side > 8192) {
        std::fprintf(stderr, "usage: warpbench [--reps N] [--threads N] [--size WxH] [--insert N] [--tiny]\n");
        return 2;
    }
    Image8 insert(side, side, 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool dark = ((x * 8 / side) + (y * 8 / side)) % 2;
            const std::uint8_t values[4] = {std::uint8_t(dark ? 20 : 250), std::uint8_t(dark ? 40 : 240),
                std::uint8_t(dark ? 200 : 30 + (x + y) % 64), 255};
            std::memcpy(&insert.at(x, y), values, 4);
        }
    const ImageF insertF = imgToFloat(insert);
    const Homography h = homPlacement(side, side, width, height);
    const Homography back = *homInverse(h);
    const int used = threads == 0 ? iDefaultThreads() : threads;

    Image8 fast;
    const double ms
        = dMedianMs(reps, [&] { fast = *imgWarpHomography(insert, h, width, height, Border::Zero, nullptr, threads); });
    // The box the quad covers, as the Insert render warps it.
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const Point2& corner :
        {Point2 {-0.5, -0.5}, Point2 {side - 0.5, -0.5}, Point2 {side - 0.5, side - 0.5}, Point2 {-0.5, side - 0.5}}) {
        const Point2 p = h.apply(corner);
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    const Rect box = Rect {int(std::floor(left)) - 2, int(std::floor(top)) - 2, int(std::ceil(right - left)) + 5,
        int(std::ceil(bottom - top)) + 5}
                         .intersected(Rect {0, 0, width, height});
    const double floatMs
        = dMedianMs(reps, [&] { (void)imgWarpHomographyArea(insertF, h, box, 1, Border::Zero, threads); });
    Image8 exact;
    const PixelMapping mapping = [&](double x, double y, double& sx, double& sy) {
        const Point2 p = back.apply({x, y});
        sx = p.x;
        sy = p.y;
        return std::isfinite(p.x) && std::isfinite(p.y);
    };
    const double exactMs = dMedianMs(std::max(1, reps / 5),
        [&] { exact = *imgWarp(insert, mapping, width, height, Border::Zero, nullptr, threads); });
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x)
            worst = std::max(worst, std::abs(int(fast.row(y)[x]) - int(exact.row(y)[x])));

    std::printf("Homography warp of a %dx%d RGBA insert onto %dx%d, %d threads, median of %d runs\n", side, side, width,
        height, used, reps);
    std::printf("  8-bit frame %.2f ms; float over the quad's box (%dx%d) %.2f ms; exact sampler %.2f ms\n", ms,
        box.width, box.height, floatMs, exactMs);
    std::printf("  largest difference from the exact sampler: %d of 255\n", worst);
    std::printf("width=%d height=%d insert=%d threads=%d ms=%.3f float_ms=%.3f exact_ms=%.3f max_diff=%d\n", width,
        height, side, used, ms, floatMs, exactMs, worst);
    return 0;
}
