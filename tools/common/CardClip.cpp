/*
 * Renders a synthetic clip of a textured card moving over a drifting background, along with the
 * card's exact corners in every frame. The textures are made once from one seeded generator; then
 * each frame gets a pose, and every sub-sample of a pixel is carried back through the pose's
 * inverse homographies into the card or the background. Brightness ramp and noise come last,
 * before rounding to 8 bits. The truth comes from the same pose function as the picture, so a
 * change to the motion reaches both.
 */
#include "common/CardClip.h"

#include "standin/imaging/Parallel.h"

#include <array>
#include <cmath>
#include <random>

namespace cardclip {

using namespace standin::imaging;

namespace {

// Smooth random texture: octaves of cubic B-spline value noise, with sharp-edged discs and
// bars on top, values roughly 0.15 .. 0.75.
ImageF imgTexture(int width, int height, double finest, std::mt19937& random)
{
    // The octaves below add to what is there, so this relies on a new image starting at zero.
    ImageF texture(width, height, 1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    double amplitude = 1.0;
    double total = 0.0;
    // Four octaves, at 8, 4, 2 and 1 times finest; the small tolerance keeps the last one in.
    // Their amplitudes 1, 0.8, 0.64 and 0.512 add up to the total of 2.952 that is divided out
    // afterwards.
    for (double spacing = finest * 8.0; spacing >= finest - 1e-9; spacing /= 2.0) {
        // Each pixel reads four grid values from its cell onwards. The last cell is at most
        // int(width / spacing), so the highest index is that plus 3, which the 4 extra columns
        // just hold.
        const int gw = int(width / spacing) + 4;
        const int gh = int(height / spacing) + 4;
        std::vector<float> grid(std::size_t(gw) * std::size_t(gh));
        for (float& g : grid)
            g = unit(random) - 0.5f;
        // A column's cell and weights are the same on every row.
        std::vector<int> cellX(static_cast<std::size_t>(width), 0);
        std::vector<std::array<double, 4>> weightsX(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x) {
            const double gx = x / spacing;
            const int ix = int(gx);
            const double fx = gx - ix;
            cellX[std::size_t(x)] = ix;
            // The four weights add up to 1 for any fx; at fx = 0 they are 1/6, 4/6, 1/6 and 0. The
            // curve therefore smooths the grid values rather than passing through them.
            weightsX[std::size_t(x)] = {std::pow(1 - fx, 3) / 6, (3 * fx * fx * fx - 6 * fx * fx + 4) / 6,
                (-3 * fx * fx * fx + 3 * fx * fx + 3 * fx + 1) / 6, fx * fx * fx / 6};
        }
        for (int y = 0; y < height; ++y) {
            const double gy = y / spacing;
            const int iy = int(gy);
            const double fy = gy - iy;
            double wy[4] = {std::pow(1 - fy, 3) / 6, (3 * fy * fy * fy - 6 * fy * fy + 4) / 6,
                (-3 * fy * fy * fy + 3 * fy * fy + 3 * fy + 1) / 6, fy * fy * fy / 6};
            float* row = texture.row(y);
            for (int x = 0; x < width; ++x) {
                const int ix = cellX[std::size_t(x)];
                const std::array<double, 4>& wx = weightsX[std::size_t(x)];
                double v = 0.0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i)
                        v += wy[j] * wx[i] * grid[std::size_t(iy + j) * std::size_t(gw) + std::size_t(ix + i)];
                row[x] += float(amplitude * v);
            }
        }
        total += amplitude;
        amplitude *= 0.8;
    }
    // The grid values lie within 0.5 of zero, so after division by the total the noise stays
    // within 0.45 of the middle value 0.45.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            texture.at(x, y) = 0.45f + 0.9f * texture.at(x, y) / float(total);
    // Shapes with edges about a texture pixel wide.
    const int shapes = std::max(4, width * height / int(finest * finest * 400));
    for (int s = 0; s < shapes; ++s) {
        const float cx = unit(random) * width;
        const float cy = unit(random) * height;
        const float size = (0.5f + 2.0f * unit(random)) * float(finest) * 4.0f;
        const float level = (unit(random) - 0.5f) * 0.3f;
        const bool disc = unit(random) < 0.5f;
        const float aspect = 0.2f + unit(random);
        // Twice the size is margin enough: a disc reaches out by size, a bar by at most 1.2 times
        // size, and the soft edge adds half a pixel.
        const int x0 = std::max(0, int(cx - 2 * size));
        const int x1 = std::min(width - 1, int(cx + 2 * size));
        const int y0 = std::max(0, int(cy - 2 * size));
        const int y1 = std::min(height - 1, int(cy + 2 * size));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float dx = x - cx;
                const float dy = y - cy;
                // A signed distance to the edge in texture pixels, positive inside. The bar is
                // size wide and size * aspect high, each measured from its centre.
                const float inside = disc ? size - std::sqrt(dx * dx + dy * dy)
                                          : std::min(size - std::fabs(dx), size * aspect - std::fabs(dy));
                // Coverage is 0.5 on the edge itself and runs from 0 to 1 between half a pixel
                // outside and half a pixel inside.
                const float cover = std::clamp(inside + 0.5f, 0.0f, 1.0f);
                texture.at(x, y) += level * cover;
            }
    }
    return texture;
}

// A card with little to hold on to: a smooth gradient (with a gentle bend, as lighting gives)
// and a few small dots and thin lines of a frame pixel or two, the sizes in frame pixels
// times pixelsPerFrame (the texture's pixels per frame pixel).
ImageF imgLowTexture(int width, int height, double pixelsPerFrame, std::mt19937& random)
{
    ImageF texture(width, height, 1);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double slopeX = 0.2 + 0.15 * unit(random);
    const double slopeY = 0.1 + 0.1 * unit(random);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Positions are taken as fractions of the card, so the gradient has the same contrast
            // at any texture size.
            const double u = double(x) / width;
            const double v = double(y) / height;
            texture.at(x, y) = float(0.3 + slopeX * u + slopeY * v + 0.05 * std::cos(M_PI * u) * std::cos(2.0 * v));
        }
    // Soft-edged: a coverage of the distance inside, over a texture pixel.
    auto paint = [&](double x0, double y0, double x1, double y1, double inset, double level, const auto& inside) {
        // The inset widens the box outwards, to leave room for the soft edge, before it is cut to
        // the texture.
        const int left = std::max(0, int(x0 - inset));
        const int right = std::min(width - 1, int(x1 + inset));
        const int top = std::max(0, int(y0 - inset));
        const int bottom = std::min(height - 1, int(y1 + inset));
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= right; ++x) {
                const double cover = std::clamp(inside(x, y) + 0.5, 0.0, 1.0);
                texture.at(x, y) += float(level * cover);
            }
    };
    const int dots = 5 + int(3 * unit(random));
    for (int d = 0; d < dots; ++d) {
        const double cx = (0.1 + 0.8 * unit(random)) * width;
        const double cy = (0.1 + 0.8 * unit(random)) * height;
        // A radius of 1.5 to 3 frame pixels; at 4 texture pixels per frame pixel that is 6 to 12
        // texture pixels.
        const double radius = (1.5 + 1.5 * unit(random)) * pixelsPerFrame;
        const double level = (unit(random) < 0.5 ? -1.0 : 1.0) * (0.15 + 0.15 * unit(random));
        paint(cx - radius, cy - radius, cx + radius, cy + radius, 2.0, level,
            [&](int x, int y) { return radius - std::hypot(x - cx, y - cy); });
    }
    const int lines = 2 + int(2 * unit(random));
    for (int l = 0; l < lines; ++l) {
        const double ax = (0.15 + 0.7 * unit(random)) * width;
        const double ay = (0.15 + 0.7 * unit(random)) * height;
        const double angle = unit(random) * M_PI;
        const double length = (0.15 + 0.2 * unit(random)) * std::min(width, height);
        // The far end is held 5% inside the card, so a line starting near the border may come out
        // shorter than length.
        const double bx = std::clamp(ax + length * std::cos(angle), 0.05 * width, 0.95 * width);
        const double by = std::clamp(ay + length * std::sin(angle), 0.05 * height, 0.95 * height);
        const double half = (0.5 + 0.5 * unit(random)) * pixelsPerFrame;
        const double level = (unit(random) < 0.5 ? -1.0 : 1.0) * (0.12 + 0.12 * unit(random));
        const double dx = bx - ax;
        const double dy = by - ay;
        // Keeps the division below defined when both ends coincide; t is then 0 and the line
        // becomes a dot.
        const double squared = std::max(1e-9, dx * dx + dy * dy);
        paint(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), half + 2.0, level,
            [&](int x, int y) {
                // The nearest point of the segment: t is the projection onto it, held between the
                // ends, which gives the line round caps.
                const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / squared, 0.0, 1.0);
                return half - std::hypot(x - ax - t * dx, y - ay - t * dy);
            });
    }
    return texture;
}

// A triangle wave of period 1: 0 at whole numbers, 1 half-way between.
double dTriangle(double x)
{
    return 2.0 * std::fabs(x - std::floor(x + 0.5));
}

// Bilinear lookup with texel values at whole coordinates. The texture must be at least two pixels
// wide and high.
float fLookup(const ImageF& texture, double x, double y)
{
    // Positions outside repeat the border. The tiny step back keeps ix + 1 inside: in a texture
    // 100 wide, x = 150 becomes just under 99, so columns 98 and 99 are read.
    x = std::clamp(x, 0.0, double(texture.width() - 1) - 1e-6);
    y = std::clamp(y, 0.0, double(texture.height() - 1) - 1e-6);
    const int ix = int(x);
    const int iy = int(y);
    const float fx = float(x - ix);
    const float fy = float(y - iy);
    const float* r0 = texture.row(iy) + ix;
    const float* r1 = texture.row(iy + 1) + ix;
    return (r0[0] * (1 - fx) + r0[1] * fx) * (1 - fy) + (r1[0] * (1 - fx) + r1[1] * fx) * fy;
}



// About (cx, cy): a stretch and shear, then rotation and scale, a perspective row, then a move.
Homography homAbout(double cx, double cy, double angle, double scale, double tx, double ty, double px, double py,
    double shear = 0.0, double stretch = 0.0)
{
    const double c = std::cos(angle) * scale;
    const double s = std::sin(angle) * scale;
    const Homography turn({c, -s, 0, s, c, 0, px, py, 1});
    const Homography skew({1 + stretch, shear, 0, 0, 1, 0, 0, 0, 1});
    // Read from right to left: the centre goes to the origin first, so it is untouched by skew,
    // turn and perspective and lands exactly on (cx + tx, cy + ty).
    return Homography::translation(cx + tx, cy + ty) * turn * skew * Homography::translation(-cx, -cy);
}

// Homography::apply's arithmetic in the same order, inlined here: it runs for every sub-sample.
Point2 ptApply(const Homography& h, const Point2& p)
{
    const auto& m = h.values();
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

} // namespace

// Frames and truth are appended together, so entry k of each belongs to frame k. Corners run
// clockwise from the card's top left.
CardClip clipGenerate(const CardClipOptions& o)
{
    // All textures draw from this one generator in turn, so an extra draw in one changes the later
    // ones for the same seed.
    std::mt19937 random(o.uSeed);
    const int w = o.iWidth;
    const int h = o.iHeight;
    const double cardW = 0.36 * w;
    const double cardH = 0.40 * h;
    // Card textures 4 times finer than the frame; background twice.
    const int over = 4;
    // At a width of 960 this is 12 texture pixels, or 3 frame pixels. The divisors used for the
    // background and strip allow for their coarser textures and give 3 frame pixels too; the
    // second card texture is 1.5 times coarser.
    const double finest = 3.0 * over * w / 960.0;
    const ImageF card1 = o.bLowTexture
        ? imgLowTexture(int(cardW * over), int(cardH * over), over, random)
        : imgTexture(int(cardW * over), int(cardH * over), std::max(2.0, finest), random);
    // With both textures the same, the channel mixes below give equal values and the low-texture
    // card is grey.
    const ImageF card2
        = o.bLowTexture ? card1 : imgTexture(int(cardW * over), int(cardH * over), std::max(2.0, finest * 1.5), random);
    const ImageF back = imgTexture(int(1.6 * w * 2), int(1.6 * h * 2), std::max(2.0, finest / 2), random);
    const ImageF strip = imgTexture(int(0.5 * w), int(h), std::max(2.0, finest / 4), random);

    const double cx = 0.45 * w;
    const double cy = 0.5 * h;
    const std::vector<Point2> cardCorners {{0, 0}, {cardW, 0}, {cardW, cardH}, {0, cardH}};
    // Card space to frame 1: the card centred at (cx, cy); pixel centres at integers, so the
    // card's pixel area [0, cardW] maps to [cx - cardW / 2 - 0.5, ...].
    const Homography place = Homography::translation(cx - cardW / 2, cy - cardH / 2);
    CardClip clip;
    // The card's and the background's motions at a time in frames (fractions for the blur's
    // sub-frame renders).
    struct Pose {
        Homography cardToFrame;
        Homography frameToCard;
        Homography frameToBack;
        double dStripLeft = 0.0;
        double dStripRight = 0.0;
    };
    auto pose = [&](double frameTime) {
        // At speed 1, t reaches 1 at frame 47 whatever the clip's length, so a longer clip carries
        // the motion on instead of slowing it.
        const double t = frameTime * o.dSpeed / 47.0;
        const double pi2 = 2.0 * M_PI;
        // The card: translation, and as far as the model can express them rotation and
        // scale, stretch and shear, and foreshortening, about its centre.
        const bool turns = o.eModel != MotionModel::Translation;
        // The models nest: Affine turns and skews but does not tilt, Perspective does all three.
        const bool skews = o.eModel == MotionModel::Affine || o.eModel == MotionModel::Perspective;
        const bool tilts = o.eModel == MotionModel::Perspective;
        Homography motion;
        if (o.bFast) {
            // Half periods of 9 to 13 frames; each part starts at its middle, so the card starts
            // upright, at its own size and place.
            const double f = frameTime * o.dSpeed;
            // Swings between -0.5 and 0.5 at constant speed. For period 22 it is 0 at f = 0, 0.5
            // at 5.5 and -0.5 at 16.5, so the 30 degrees below mean 15 either way.
            auto wave = [&](double period) { return dTriangle(f / period + 0.25) - 0.5; };
            motion = homAbout(cx, cy, turns ? (30.0 * M_PI / 180.0) * wave(22.0) : 0.0,
                turns ? 1.0 + 0.6 * wave(26.0) : 1.0, 0.2 * w * wave(18.0), 0.12 * h * wave(24.0),
                tilts ? 0.4 / cardW * wave(20.0) : 0.0, tilts ? 0.3 / cardH * wave(25.0) : 0.0,
                skews ? 0.1 * wave(23.0) : 0.0, skews ? 0.1 * wave(21.0) : 0.0);
        } else {
            // Where a sine has a phase, its value at t = 0 is subtracted, so the card still starts
            // unmoved. Dividing the tilt by the card's size makes the foreshortening independent
            // of the frame size.
            motion = homAbout(cx, cy, turns ? 0.21 * std::sin(pi2 * 0.7 * t) : 0.0,
                turns ? 1.0 + 0.15 * std::sin(pi2 * 0.9 * t) : 1.0, 0.15 * w * std::sin(pi2 * 0.8 * t),
                0.10 * h * (std::sin(pi2 * 1.1 * t + 0.5) - std::sin(0.5)),
                tilts ? 0.25 / cardW * std::sin(pi2 * 0.6 * t) : 0.0,
                tilts ? 0.2 / cardH * (std::sin(pi2 * 0.5 * t + 1.0) - std::sin(1.0)) : 0.0,
                skews ? 0.08 * (std::sin(pi2 * 0.45 * t + 0.3) - std::sin(0.3)) : 0.0,
                skews ? 0.1 * std::sin(pi2 * 0.35 * t) : 0.0);
        }
        Pose pose;
        pose.cardToFrame = (motion * place).normalised();
        // The background drifts, turns and zooms on its own.
        const Homography backMotion = homAbout(0.5 * w, 0.5 * h, 0.05 * std::sin(pi2 * 0.5 * t),
            1.0 + 0.06 * std::sin(pi2 * 0.4 * t), -0.08 * w * t, 0.05 * h * std::sin(pi2 * 0.6 * t), 0, 0);
        // Dereferencing needs an inverse to exist. It does while scale and 1 + stretch stay clear
        // of zero; here they go no lower than 0.7 and 0.9.
        pose.frameToCard = *homInverse(pose.cardToFrame);
        // Unmoved, the frame covers 0.6 w to 2.6 w of a texture 3.2 w wide, which leaves room on
        // both sides for the drift.
        pose.frameToBack
            = Homography::translation(0.3 * w * 2, 0.3 * h * 2) * Homography::scaling(2, 2) * *homInverse(backMotion);
        double left = 1e9;
        double right = -1e9;
        for (const Point2& c : cardCorners) {
            const Point2 p = pose.cardToFrame.apply(c);
            left = std::min(left, p.x - 0.5);
            right = std::max(right, p.x - 0.5);
        }
        pose.dStripLeft = left;
        // The strip hides the left quarter of the card's horizontal extent: for a card from 300 to
        // 700 it spans 300 to 400.
        pose.dStripRight = left + 0.25 * (right - left);
        return pose;
    };
    const int renders = std::max(1, o.iBlur);
    for (int k = 0; k < o.iFrames; ++k) {
        // With blur, the renders spread evenly over half a frame centred on k: four of them fall
        // at -0.1875, -0.0625, 0.0625 and 0.1875. The truth is taken at k itself, the middle of
        // the exposure.
        std::vector<Pose> poses;
        for (int r = 0; r < renders; ++r)
            poses.push_back(pose(renders > 1 ? k + 0.5 * ((r + 0.5) / renders - 0.5) : double(k)));
        const Pose now = pose(double(k));
        std::vector<Point2> truth;
        for (const Point2& c : cardCorners)
            truth.push_back(now.cardToFrame.apply(c));
        // Pixel centres at integers: the card's corner (0, 0) of its area is at -0.5 of pixel centres.
        for (Point2& p : truth) {
            p.x -= 0.5;
            p.y -= 0.5;
        }
        // Eight frames from a third of the way in: 16 to 23 in a clip of 48.
        const bool occluded = o.bOcclude && k >= o.iFrames / 3 && k < o.iFrames / 3 + 8;
        // A single frame has no ramp, which also avoids dividing by zero.
        const double ramp = o.iFrames > 1 ? double(k) / double(o.iFrames - 1) : 0.0;
        const double gain = 1.0 + (o.dGain - 1.0) * ramp;
        const double bias = (o.dGain != 1.0 ? 10.0 / 255.0 : 0.0) * ramp;

        Image8 frame(w, h, 3);
        // The workers only read the textures and poses, and each writes its own rows, so no
        // locking is needed.
        vParallelFor(h, o.iThreads, 8, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                // Noise of its own per row, so it does not depend on the threads.
                std::mt19937 rowRandom(o.uSeed * 7919u + unsigned(k) * 104729u + unsigned(y));
                // The deviation is in 8-bit levels, as the noise is added after the scaling by
                // 255.
                std::normal_distribution<double> noise(0.0, o.dNoise);
                std::uint8_t* row = frame.row(y);
                for (int x = 0; x < w; ++x) {
                    double sum[3] = {0, 0, 0};
                    const int ss = 4;
                    for (const Pose& at : poses)
                        for (int sy = 0; sy < ss; ++sy)
                            for (int sx = 0; sx < ss; ++sx) {
                                // Sub-sample position in pixel-area coordinates (pixel x covers [x, x + 1]).
                                const double px = x + (sx + 0.5) / ss;
                                const double py = y + (sy + 0.5) / ss;
                                // Tested before the card, so the strip lies in front. The 0.5
                                // turns the pixel-area position into the pixel-centre one the
                                // strip's edges are kept in; using each render's own edges blurs
                                // the strip along with the card.
                                if (occluded && px - 0.5 >= at.dStripLeft && px - 0.5 <= at.dStripRight) {
                                    const float v = fLookup(strip, px - at.dStripLeft + 3, py);
                                    sum[0] += 0.9 * v;
                                    sum[1] += 0.8 * v;
                                    sum[2] += 0.6 * v;
                                    continue;
                                }
                                const Point2 c = ptApply(at.frameToCard, {px, py});
                                if (c.x >= 0 && c.y >= 0 && c.x < cardW && c.y < cardH) {
                                    const float a = fLookup(card1, c.x * over, c.y * over);
                                    const float b = fLookup(card2, c.x * over, c.y * over);
                                    // Each channel mixes the two textures differently, so the
                                    // channels carry different patterns and not just different
                                    // brightness.
                                    sum[0] += 0.7 * a + 0.3 * b;
                                    sum[1] += 0.5 * a + 0.5 * b;
                                    sum[2] += 0.2 * a + 0.8 * b;
                                } else {
                                    const Point2 q = ptApply(at.frameToBack, {px, py});
                                    const float v = fLookup(back, q.x, q.y);
                                    sum[0] += 0.8 * v + 0.1;
                                    sum[1] += 0.9 * v;
                                    sum[2] += 0.7 * v + 0.05;
                                }
                            }
                    for (int c = 0; c < 3; ++c) {
                        // The mean over 16 sub-samples per render, then gain and bias. A mean of
                        // 0.5 with a gain of 1.2 at the last frame gives 0.6 * 255 + 10 = 163.
                        double v = (gain * sum[c] / (ss * ss * double(poses.size())) + bias) * 255.0;
                        if (o.dNoise > 0.0)
                            v += noise(rowRandom);
                        row[3 * x + c] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
                    }
                }
            }
        });
        clip.vecFrames.push_back(frame);
        clip.vecTruth.push_back(truth);
    }
    return clip;
}

} // namespace cardclip
