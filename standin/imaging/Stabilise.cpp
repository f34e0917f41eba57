/*
 * Steadies a shot from the tracked corners of a plane. trkFromCorners measures each frame's motion
 * against the first and splits it into parts, a reference function computes the parts wanted
 * instead, and homStabilisingWarp turns the two into a warp. frmPlanFraming then needs the warps
 * of the whole shot to find the zoom, shift or crop that hides empty borders, and the render
 * functions apply one warp to one frame, with filling, sharpening and compositing. Parts have
 * meaning only about the centre they were measured from, so the track's centre has to accompany
 * them through each step.
 */
#include "Stabilise.h"

#include "Filters.h"
#include "Parallel.h"
#include "Warp.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cmath>
#include <string>

namespace standin::imaging {

namespace {

constexpr double kdPi = 3.14159265358979323846;

Homography homShift(double dx, double dy)
{
    return Homography::translation(dx, dy);
}

// The centre of a quad: where its diagonals cross (the plane's centre seen in perspective),
// or the mean of the corners when they do not.
Point2 ptQuadCentre(const std::array<Point2, 4>& q)
{
    // The corners must run in order around the quad, so that 0-2 and 1-3 are its diagonals.
    const double d1x = q[2].x - q[0].x;
    const double d1y = q[2].y - q[0].y;
    const double d2x = q[3].x - q[1].x;
    const double d2y = q[3].y - q[1].y;
    const double denominator = d1x * d2y - d1y * d2x;
    if (std::fabs(denominator) > 1e-9) {
        // Position of the crossing along the diagonal from corner 0 to corner 2. For the square
        // (0,0), (2,0), (2,2), (0,2) the denominator is 8 and s is 4 / 8 = 0.5, which gives (1,
        // 1).
        const double s = ((q[1].x - q[0].x) * d2y - (q[1].y - q[0].y) * d2x) / denominator;
        if (s > 0.0 && s < 1.0)
            return {q[0].x + s * d1x, q[0].y + s * d1y};
    }
    return {(q[0].x + q[1].x + q[2].x + q[3].x) / 4.0, (q[0].y + q[1].y + q[2].y + q[3].y) / 4.0};
}

// ---- Polygons for the framing.

// Which side of the directed edge a -> b the point lies on (positive: left, for a polygon
// of positive area the inside).
double dSide(const Point2& a, const Point2& b, const Point2& p)
{
    // Twice the signed area of the triangle a, b, p. For a = (0,0), b = (4,0) and p = (1,2) it is
    // 4 * 2 = 8, so p counts as inside that edge.
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Looks for a turn the wrong way, so the polygon must have positive area; frmPlanFraming reverses
// mirrored quads before asking. The small tolerance admits corners lying on a straight line.
bool bConvex(const std::vector<Point2>& polygon)
{
    const std::size_t n = polygon.size();
    for (std::size_t i = 0; i < n; ++i)
        if (dSide(polygon[i], polygon[(i + 1) % n], polygon[(i + 2) % n]) < -1e-9)
            return false;
    return true;
}

// The part of the subject inside the convex clip polygon (both of positive area).
std::vector<Point2> vecClip(const std::vector<Point2>& subject, const std::vector<Point2>& clip)
{
    // Sutherland-Hodgman clipping: the subject is cut by one edge of the clip polygon at a time,
    // and what is left goes on to the next edge. It depends on the clip being convex.
    std::vector<Point2> out = subject;
    for (std::size_t e = 0; e < clip.size() && !out.empty(); ++e) {
        const Point2& a = clip[e];
        const Point2& b = clip[(e + 1) % clip.size()];
        std::vector<Point2> in;
        // Moves the last round's result into the input and leaves out empty, ready to be refilled.
        in.swap(out);
        for (std::size_t i = 0; i < in.size(); ++i) {
            const Point2& p = in[i];
            const Point2& q = in[(i + 1) % in.size()];
            const double sp = dSide(a, b, p);
            const double sq = dSide(a, b, q);
            if (sp >= 0.0)
                out.push_back(p);
            if ((sp >= 0.0) != (sq >= 0.0)) {
                // The signed distances have different signs here, so the divisor is not zero. With
                // sp = 3 and sq = -1, t is 0.75 and the new corner lies three quarters of the way
                // from p to q.
                const double t = sp / (sp - sq);
                out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
    }
    return out;
}

Point2 ptCentroid(const std::vector<Point2>& polygon)
{
    // The cross products add up to twice the signed area, which turns the usual divisor of six
    // areas into 3 * area. Both sums change sign with the winding, so either direction gives the
    // same point.
    double area = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point2& a = polygon[i];
        const Point2& b = polygon[(i + 1) % polygon.size()];
        const double cross = a.x * b.y - b.x * a.y;
        area += cross;
        cx += (a.x + b.x) * cross;
        cy += (a.y + b.y) * cross;
    }
    // A polygon without area would divide by zero; its first corner stands for it, or the default
    // point when there are none.
    if (std::fabs(area) < 1e-12)
        return polygon.empty() ? Point2 {} : polygon.front();
    return {cx / (3.0 * area), cy / (3.0 * area)};
}

// Expects positive area. Points exactly on an edge count as inside, and an empty polygon contains
// nothing.
bool bInsideConvex(const std::vector<Point2>& polygon, const Point2& p)
{
    for (std::size_t i = 0; i < polygon.size(); ++i)
        if (dSide(polygon[i], polygon[(i + 1) % polygon.size()], p) < 0.0)
            return false;
    return !polygon.empty();
}

// ---- Frame rendering.

bool bIsAlphaChannel(int channels, int c)
{
    return (channels == 4 && c == 3) || (channels == 2 && c == 1);
}

// 1 - coverage of every pixel, and whether any pixel is uncovered.
bool bHoles(const ImageF& coverage, ImageF& hole)
{
    // Every value is written: not cleared first.
    if (hole.width() != coverage.width() || hole.height() != coverage.height() || hole.channels() != 1)
        hole = ImageF::uninitialised(coverage.width(), coverage.height(), 1);
    // Blocks of rows run in parallel, so the shared flag is atomic. Each block gathers its own
    // answer first and then only ever sets the flag to true, so the order in which blocks finish
    // does not matter.
    std::atomic<bool> any {false};
    vParallelFor(coverage.height(), 0, 32, [&](int begin, int end) {
        bool found = false;
        for (int y = begin; y < end; ++y) {
            const float* c = coverage.row(y);
            float* h = hole.row(y);
            for (int x = 0; x < coverage.width(); ++x) {
                // The hole value is stored even when it is below the 0.001 that counts as
                // uncovered, so rounding in the coverage does not start a fill.
                h[x] = std::clamp(1.0f - c[x], 0.0f, 1.0f);
                found = found || h[x] > 1e-3f;
            }
        }
        if (found)
            any = true;
    });
    return any;
}

// The hole grown by about radius pixels: 1 inside and on its edge, falling to 0 outside.
ImageF imgBand(const ImageF& hole, double radius, int threads)
{
    // At the straight edge of a wide hole the blur is about one half, so doubling it makes the
    // band about 1 there and lets it fall off outwards. Taking the maximum with the hole keeps
    // narrow holes, which the blur would wash out, at full strength.
    ImageF band = imgGaussianBlur(hole, radius, threads);
    for (int y = 0; y < band.height(); ++y) {
        float* b = band.row(y);
        const float* h = hole.row(y);
        for (int x = 0; x < band.width(); ++x)
            b[x] = std::max(h[x], std::min(1.0f, 2.0f * b[x]));
    }
    return band;
}

// Per channel, what the neighbour's pixels must be multiplied by to match the frame's own
// in the band around the holes, where both are whole.
std::array<float, 4> arrIlluminationGain(const ImageF& values, const ImageF& coverage, const ImageF& hole,
    const ImageF& neighbour, const ImageF& neighbourCoverage, int threads)
{
    // Sums both images over the same pixels and takes the ratio per channel: 120 against 100 gives
    // a gain of 1.2. The sums have four entries, so images may have at most four channels.
    const ImageF band = imgBand(hole, 4.0, threads);
    const int ch = values.channels();
    std::array<double, 4> own {};
    std::array<double, 4> their {};
    for (int y = 0; y < values.height(); ++y) {
        const float* v = values.row(y);
        const float* c = coverage.row(y);
        const float* b = band.row(y);
        const float* n = neighbour.row(y);
        const float* nc = neighbourCoverage.row(y);
        for (int x = 0; x < values.width(); ++x) {
            // Partly covered pixels are dark from their missing coverage, not from the light, and
            // would bias the ratio. Pixels where the band has faded are too far from the hole to
            // matter.
            if (c[x] < 0.999f || nc[x] < 0.999f || b[x] < 0.02f)
                continue;
            for (int k = 0; k < ch; ++k) {
                own[std::size_t(k)] += v[x * ch + k];
                their[std::size_t(k)] += n[x * ch + k];
            }
        }
    }
    // Gain 1 remains for alpha and for a channel in which the neighbour is practically black,
    // where a ratio would mean nothing.
    std::array<float, 4> gain {1.0f, 1.0f, 1.0f, 1.0f};
    for (int k = 0; k < ch; ++k)
        if (!bIsAlphaChannel(ch, k) && their[std::size_t(k)] > 1e-6)
            gain[std::size_t(k)] = float(std::clamp(own[std::size_t(k)] / their[std::size_t(k)], 0.5, 2.0));
    return gain;
}

} // namespace

// ---- Motion parts.

Result<MotionParts> mpDecomposeMotion(const Homography& h, const Point2& centre)
{
    if (!h.isFinite())
        return Failure {"the motion is not finite"};
    // Moves the centre to the origin, so that the translation read off below is how far the centre
    // itself travels, and rotation and zoom are taken about it.
    Homography g = homShift(-centre.x, -centre.y) * h * homShift(centre.x, centre.y);
    // The first test is negated so that NaN fails it too. A negative value means that the centre
    // lands on the far side of the horizon.
    if (!(std::fabs(g(2, 2)) > 1e-12) || g(2, 2) < 0.0)
        return Failure {"the motion sends the plane's centre to infinity"};
    // A homography is defined up to a factor; dividing by the corner element fixes that factor, so
    // the other entries can be read as parts.
    const double w = g(2, 2);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g(r, c) /= w;
    const double tx = g(0, 2);
    const double ty = g(1, 2);
    const double px = g(2, 0);
    const double py = g(2, 1);
    // With the corner at 1, the upper left block is the linear part plus translation times
    // perspective. Subtracting that product leaves the linear part; homComposeMotion adds it back.
    const double l00 = g(0, 0) - tx * px;
    const double l01 = g(0, 1) - tx * py;
    const double l10 = g(1, 0) - ty * px;
    const double l11 = g(1, 1) - ty * py;
    const double det = l00 * l11 - l01 * l10;
    if (!(det > 1e-12))
        return Failure {"the motion folds the plane over"};
    // The determinant is the change in area, so its root is the change in length: a plain doubling
    // has determinant 4 and scale 2. What remains after the division has determinant 1.
    const double scale = std::sqrt(det);
    const double m00 = l00 / scale;
    const double m01 = l01 / scale;
    const double m10 = l10 / scale;
    const double m11 = l11 / scale;
    // The rotation of the polar decomposition: the nearest rotation, leaving a symmetric rest.
    const double angle = std::atan2(m10 - m01, m00 + m11);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Undoes the rotation by multiplying with its transpose. The result is symmetric, so s01 and
    // s10 differ by rounding alone, and averaging them below evens that out.
    const double s00 = c * m00 + s * m10;
    const double s01 = c * m01 + s * m11;
    const double s10 = -s * m00 + c * m10;
    const double s11 = -s * m01 + c * m11;
    MotionParts parts {};
    partOf(parts, MotionComponent::TranslationX) = tx;
    partOf(parts, MotionComponent::TranslationY) = ty;
    partOf(parts, MotionComponent::Rotation) = angle;
    // The logarithm makes zooms add like the other parts: the mean of a doubling and a halving is
    // 0, which is no zoom, while averaging the factors themselves would give 1.25.
    partOf(parts, MotionComponent::Zoom) = std::log(scale);
    partOf(parts, MotionComponent::ShearX) = (s01 + s10) / 2.0;
    partOf(parts, MotionComponent::ShearY) = (s00 - s11) / 2.0;
    partOf(parts, MotionComponent::PerspectiveX) = px;
    partOf(parts, MotionComponent::PerspectiveY) = py;
    return parts;
}

Homography homComposeMotion(const MotionParts& parts, const Point2& centre)
{
    const double tx = partOf(parts, MotionComponent::TranslationX);
    const double ty = partOf(parts, MotionComponent::TranslationY);
    const double angle = partOf(parts, MotionComponent::Rotation);
    const double scale = std::exp(partOf(parts, MotionComponent::Zoom));
    const double u = partOf(parts, MotionComponent::ShearX);
    const double v = partOf(parts, MotionComponent::ShearY);
    const double px = partOf(parts, MotionComponent::PerspectiveX);
    const double py = partOf(parts, MotionComponent::PerspectiveY);
    // The symmetric part is {m + v, u; u, m - v}, with determinant m * m - v * v - u * u. This m
    // makes it 1, so the area change stays in the zoom alone and two shear numbers are enough to
    // rebuild the matrix.
    const double m = std::sqrt(1.0 + u * u + v * v);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // e^zoom R S
    const double l00 = scale * (c * (m + v) - s * u);
    const double l01 = scale * (c * u - s * (m - v));
    const double l10 = scale * (s * (m + v) + c * u);
    const double l11 = scale * (s * u + c * (m - v));
    const Homography g({l00 + tx * px, l01 + tx * py, tx, l10 + ty * px, l11 + ty * py, ty, px, py, 1.0});
    return homShift(centre.x, centre.y) * g * homShift(-centre.x, -centre.y);
}

// ---- Tracks and references.

int PlaneTrack::iIndexOf(int frame) const
{
    // The binary search depends on vecFrames ascending, which trkFromCorners enforces. A frame
    // that was not tracked gives -1.
    const auto it = std::lower_bound(vecFrames.begin(), vecFrames.end(), frame);
    return it != vecFrames.end() && *it == frame ? int(it - vecFrames.begin()) : -1;
}

Result<PlaneTrack> trkFromCorners(const std::vector<int>& frames, const std::vector<std::array<Point2, 4>>& corners)
{
    if (frames.empty() || frames.size() != corners.size())
        return Failure {"there is no track"};
    // Strictly ascending, so duplicates fail too. The index search, the sliding window and the
    // division by frame distances in the reference functions rest on this order.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i] <= frames[i - 1])
            return Failure {"the track's frames are not in order"};
    PlaneTrack track;
    // One centre, taken from the first frame, serves the whole track, so parts of different frames
    // can be compared and averaged.
    track.centre = ptQuadCentre(corners.front());
    const std::vector<Point2> first(corners.front().begin(), corners.front().end());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::vector<Point2> here(corners[i].begin(), corners[i].end());
        const Result<Homography> motion = homFitDlt(first, here);
        if (!motion)
            return Failure {"the plane's motion at frame " + std::to_string(frames[i]) + " cannot be measured"};
        Result<MotionParts> parts = mpDecomposeMotion(*motion, track.centre);
        if (!parts)
            return Failure {"at frame " + std::to_string(frames[i]) + " " + parts.error()};
        if (!track.vecParts.empty()) {
            const double previous = partOf(track.vecParts.back(), MotionComponent::Rotation);
            double& angle = partOf(parts.value(), MotionComponent::Rotation);
            // Adds whole turns so that the angle continues from the previous frame. After 3.1, a
            // measured -3.1 becomes about 3.18, a small step on instead of a jump back of almost a
            // full turn, which smoothing would turn into a false spin.
            angle += 2.0 * kdPi * std::round((previous - angle) / (2.0 * kdPi));
        }
        track.vecFrames.push_back(frames[i]);
        track.vecParts.push_back(*parts);
    }
    return track;
}

std::vector<MotionParts> vecFixedFrameReference(const PlaneTrack& track, const std::vector<int>& fixedFrames)
{
    std::vector<int> fixedIndices;
    for (int frame : fixedFrames) {
        const int index = track.iIndexOf(frame);
        if (index >= 0)
            fixedIndices.push_back(index);
    }
    // The scan below moves forward through this list and does not go back, so the indices must
    // ascend whatever order the caller gave.
    std::sort(fixedIndices.begin(), fixedIndices.end());
    fixedIndices.erase(std::unique(fixedIndices.begin(), fixedIndices.end()), fixedIndices.end());
    // An empty result tells the caller that none of the fixed frames is in the track.
    if (fixedIndices.empty())
        return {};
    std::vector<MotionParts> reference(track.vecFrames.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // Leaves next at the first fixed frame at or after i. Frames up to the first fixed one
        // hold its parts, and frames after the last one hold the last's.
        while (next < fixedIndices.size() && std::size_t(fixedIndices[next]) < i)
            ++next;
        if (next == 0) {
            reference[i] = track.vecParts[std::size_t(fixedIndices.front())];
        } else if (next == fixedIndices.size()) {
            reference[i] = track.vecParts[std::size_t(fixedIndices.back())];
        } else {
            const std::size_t a = std::size_t(fixedIndices[next - 1]);
            const std::size_t b = std::size_t(fixedIndices[next]);
            // Measured in frame numbers, not list positions, so gaps in the track keep their
            // length: between fixed frames 10 and 20, frame 15 gets 0.5 even if others are
            // missing. On the later fixed frame t is 1 and its own parts come back unchanged.
            const double t = double(track.vecFrames[i] - track.vecFrames[a])
                / double(track.vecFrames[b] - track.vecFrames[a]);
            for (int k = 0; k < kiMotionComponentCount; ++k)
                reference[i][std::size_t(k)] = (1.0 - t) * track.vecParts[a][std::size_t(k)]
                    + t * track.vecParts[b][std::size_t(k)];
        }
    }
    return reference;
}

std::vector<MotionParts> vecSmoothedReference(const PlaneTrack& track, int radius)
{
    // Fits a straight line to each part over the frames within radius of the current one and takes
    // the line's value there. A negative radius uses the whole track.
    const std::size_t n = track.vecFrames.size();
    std::vector<MotionParts> reference(n);
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const long long frame = track.vecFrames[i];
        if (radius < 0) {
            first = 0;
            last = n - 1;
        } else {
            // Both ends of the window only move forward, as the frames ascend. The search stops at
            // i at the latest, since its own frame is in range, and the wide type of frame keeps
            // the sums with radius from overflowing.
            while (track.vecFrames[first] < frame - radius)
                ++first;
            last = std::max(last, i);
            while (last + 1 < n && track.vecFrames[last + 1] <= frame + radius)
                ++last;
        }
        // Least squares of value = a + b (f - frame); the reference is a.
        double s0 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
        std::array<double, kiMotionComponentCount> v0 {};
        std::array<double, kiMotionComponentCount> v1 {};
        for (std::size_t j = first; j <= last; ++j) {
            const double d = double(track.vecFrames[j]) - double(frame);
            s0 += 1.0;
            s1 += d;
            s2 += d * d;
            for (int k = 0; k < kiMotionComponentCount; ++k) {
                v0[std::size_t(k)] += track.vecParts[j][std::size_t(k)];
                v1[std::size_t(k)] += d * track.vecParts[j][std::size_t(k)];
            }
        }
        // Zero when the window holds a single frame, which has no slope; the plain mean is used
        // then. At the start of a track with values 0, 1, 2 at distances 0, 1, 2, the fit gives (5
        // * 3 - 3 * 5) / 6 = 0, where a mean would give 1 and pull the end of a steady pan
        // inwards.
        const double det = s0 * s2 - s1 * s1;
        for (int k = 0; k < kiMotionComponentCount; ++k) {
            const std::size_t c = std::size_t(k);
            reference[i][c] = det > 1e-9 * std::max(1.0, s0 * s2) ? (s2 * v0[c] - s1 * v1[c]) / det : v0[c] / s0;
        }
    }
    return reference;
}

Homography homStabilisingWarp(
    const MotionParts& actual, const MotionParts& reference, const ComponentMask& chosen, const Point2& centre)
{
    // Parts that are not chosen keep their actual values, so that movement stays in the picture.
    MotionParts wanted = actual;
    for (int k = 0; k < kiMotionComponentCount; ++k)
        if (chosen[std::size_t(k)])
            wanted[std::size_t(k)] = reference[std::size_t(k)];
    const Result<Homography> back = homInverse(homComposeMotion(actual, centre));
    if (!back)
        return Homography();
    // Read from right to left: the actual motion is undone first, then the wanted one is applied.
    // If all parts agree, the two cancel and the frame stays where it is.
    return (homComposeMotion(wanted, centre) * *back).normalised();
}

// ---- Framing.

Result<Framing> frmPlanFraming(const std::vector<Homography>& warps, int width, int height, const FramingOptions& options)
{
    Framing framing;
    // Coordinates refer to pixel centres, so a frame 1920 wide ends at 1919.
    const double right = double(width - 1);
    const double bottom = double(height - 1);
    framing.dRight = right;
    framing.dBottom = bottom;
    if (width < 2 || height < 2)
        return Failure {"the frames are too small to stabilise"};
    // Returns the whole frame without looking at the warps, so a warp that folds or runs to
    // infinity is not reported in this case.
    if (!options.bAutoZoom && !options.bAutoCentre && !options.bCrop)
        return framing;

    // Starts as the full frame and is cut by each warped frame in turn, so what is left is covered
    // in all of them.
    std::vector<Point2> covered {{0.0, 0.0}, {right, 0.0}, {right, bottom}, {0.0, bottom}};
    for (std::size_t i = 0; i < warps.size() && !covered.empty(); ++i) {
        std::vector<Point2> quad = vecApply(warps[i], {{0.0, 0.0}, {right, 0.0}, {right, bottom}, {0.0, bottom}});
        for (const Point2& p : quad)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                return Failure {"a frame's warp sends its corners to infinity"};
        // A mirrored quad has negative area. The convexity test and the clipping both take the
        // inside to be on the positive side.
        if (dSignedArea(quad) < 0.0)
            std::reverse(quad.begin(), quad.end());
        if (!bConvex(quad))
            return Failure {"a frame's warp folds it over"};
        covered = vecClip(covered, quad);
    }
    if (covered.size() < 3 || dSignedArea(covered) < 1.0)
        return Failure {"no part of the picture is covered in every frame"};

    const Point2 middle {right / 2.0, bottom / 2.0};
    const Point2 centre = options.bAutoCentre ? ptCentroid(covered) : middle;
    // The largest rectangle of the frame's shape about the centre inside the covered area, a
    // hundredth of a pixel to spare.
    auto fits = [&](double k) {
        // k scales the frame's half size, so k = 1 is a rectangle as large as the frame.
        const double hx = k * middle.x + 0.01;
        const double hy = k * middle.y + 0.01;
        for (const Point2& corner : std::vector<Point2> {{centre.x - hx, centre.y - hy}, {centre.x + hx, centre.y - hy},
                 {centre.x + hx, centre.y + hy}, {centre.x - hx, centre.y + hy}})
            if (!bInsideConvex(covered, corner))
                return false;
        return true;
    };
    // Halves the range between a size that fits and one that does not. This works because the
    // covered area is convex: if a rectangle about the centre fits, smaller ones do as well. If
    // none fits, low stays close to 0 and the checks below refuse it.
    double low = 0.0;
    double high = 1.0;
    if (fits(1.0)) {
        low = 1.0;
    } else {
        for (int i = 0; i < 60; ++i) {
            const double mid = (low + high) / 2.0;
            (fits(mid) ? low : high) = mid;
        }
    }
    const double k = low;
    if (options.bAutoZoom) {
        if (k < 0.1)
            return Failure {"auto zoom would have to enlarge the frames more than ten times"};
        framing.dZoom = 1.0 / k;
        // Read from right to left: the chosen centre goes to the origin, the picture is enlarged
        // and the origin goes to the middle of the frame. With k = 0.8 the zoom is 1.25, so the
        // rectangle that was found fills the frame.
        framing.adjust = homShift(middle.x, middle.y) * Homography::scaling(framing.dZoom, framing.dZoom)
            * homShift(-centre.x, -centre.y);
        framing.dLeft = 0.0;
        framing.dTop = 0.0;
        // After the zoom the whole frame is covered, so the bounds stay at the full frame and a
        // crop has nothing to remove.
        return framing;
    }
    if (options.bCrop && k <= 0.0)
        return Failure {"no rectangle about the centre is covered in every frame"};
    // With centring, the adjustment below has already moved the rectangle to the middle, so the
    // bounds are given about that point. For a width of 101 and k = 0.8 they run from 10 to 90.
    const Point2 shown = options.bAutoCentre ? middle : centre;
    if (options.bAutoCentre)
        framing.adjust = homShift(middle.x - centre.x, middle.y - centre.y);
    framing.dLeft = shown.x - k * middle.x;
    framing.dRight = shown.x + k * middle.x;
    framing.dTop = shown.y - k * middle.y;
    framing.dBottom = shown.y + k * middle.y;
    return framing;
}

// ---- The steadied frame.

namespace {

ImageF imgSbFloat(const Image8& image)
{
    return imgToFloat(image);
}

// Read only, or a fresh warp's own: no copy needed.
ImageF imgSbFloat(const ImageF& image)
{
    return image;
}

template <typename T> Image<T> imgSbOut(const ImageF& values);
template <> Image8 imgSbOut<std::uint8_t>(const ImageF& values)
{
    return imgToByte(values);
}
template <> ImageF imgSbOut<float>(const ImageF& values)
{
    return values;
}

// 8-bit frames, or deep ones as float values (beyond 0..1 kept).
template <typename T>
Result<Image<T>> imgSbRender(const Image<T>& source, const Image<T>& fillBackground, const Image<T>& compositeOnto,
    const std::function<bool(int, Image<T>&, Homography&)>& neighbours, const StabiliseFrameOptions& options,
    int threads)
{
    if (source.empty())
        return Failure {"there is no frame to stabilise"};
    const int width = source.width();
    const int height = source.height();
    const int ch = source.channels();
    auto matches = [&](const Image<T>& other) {
        return other.width() == width && other.height() == height && other.channels() == ch;
    };
    if (!fillBackground.empty() && !matches(fillBackground))
        return Failure {"the background to fill from is not the size of the frame"};
    const bool composite = !compositeOnto.empty();
    if (composite
        && (!matches(compositeOnto) || options.matte.width() != width || options.matte.height() != height
            || options.matte.channels() != 1))
        return Failure {"the frame to composite onto or its matte is not the size of the frame"};

    // A callback or a background image is enough to ask for filling; both may be given, and the
    // neighbours then go first.
    const bool fill = bool(neighbours) || !fillBackground.empty();
    // Coverage only where something is mixed by it.
    const bool mixed = composite || fill || options.dSharpen > 0.0;
    ImageF coverage;
    Result<Image<T>> warped = imgWarpHomography(
        source, options.warp, width, height, Border::Zero, mixed ? &coverage : nullptr, threads);
    if (!warped)
        return Failure {warped.error()};
    ImageF hole;
    // The order matters: without a fill the coverage may not have been computed, and bHoles is
    // then not called.
    const bool holes = fill && bHoles(coverage, hole);
    // Bytes returned from here have not been through float and back. Holes in the warp do not
    // prevent this way out as long as nothing was given to fill them with.
    if (!composite && options.dSharpen <= 0.0 && !(fill && holes)) {
        // Nothing to mix: the warped pixels (already black where uncovered) and the crop.
        Image<T> out = *warped;
        if (options.bCrop) {
            for (int y = 0; y < height; ++y) {
                T* row = out.row(y);
                const bool rowOut = y < options.dCropTop || y > options.dCropBottom;
                for (int x = 0; x < width; ++x)
                    if (rowOut || x < options.dCropLeft || x > options.dCropRight)
                        for (int c = 0; c < ch; ++c)
                            if (!bIsAlphaChannel(ch, c))
                                row[x * ch + c] = 0;
            }
        }
        return out;
    }

    // Values stay premultiplied by their coverage while holes are filled "over" them.
    ImageF values = imgSbFloat(*warped);
    if (fill && holes && neighbours) {
        Image<T> neighbour;
        Homography neighbourWarp;
        // bHoles comes first in the condition because it also refreshes the hole mask from the
        // coverage that the last round raised, and because no further neighbour is fetched once
        // the holes are closed. The callback ends the loop by returning false.
        for (int index = 0; bHoles(coverage, hole) && neighbours(index, neighbour, neighbourWarp); ++index) {
            if (!matches(neighbour))
                return Failure {"a neighbouring frame is not the size of the frame"};
            ImageF neighbourCoverage;
            const Result<Image<T>> moved
                = imgWarpHomography(neighbour, neighbourWarp, width, height, Border::Zero, &neighbourCoverage, threads);
            if (!moved)
                return Failure {moved.error()};
            const ImageF theirs = imgSbFloat(*moved);
            std::array<float, 4> gain {1.0f, 1.0f, 1.0f, 1.0f};
            if (options.bModelIllumination)
                gain = arrIlluminationGain(values, coverage, hole, theirs, neighbourCoverage, threads);
            // Built from the hole as it was before this neighbour, so the seam lies around the
            // pixels it is about to fill.
            const ImageF band = options.bDissolve ? imgBand(hole, 3.0, threads) : ImageF();
            vParallelFor(height, threads, 16, [&](int begin, int end) {
                for (int y = begin; y < end; ++y) {
                    float* v = values.row(y);
                    float* c = coverage.row(y);
                    const float* t = theirs.row(y);
                    const float* tc = neighbourCoverage.row(y);
                    const float* b = band.empty() ? nullptr : band.row(y);
                    for (int x = 0; x < width; ++x) {
                        const float open = std::clamp(1.0f - c[x], 0.0f, 1.0f);
                        // The seam: whole pixels next to the hole take some of the neighbour.
                        const float seam = b && open < 1e-3f && tc[x] >= 0.999f ? b[x] * 0.5f : 0.0f;
                        // The neighbour goes underneath what is there, weighted by the open share.
                        // A pixel covered by 0.25 that holds 0.1 and a neighbour of 0.8 give 0.1 +
                        // 0.75 * 0.8 = 0.7. On the seam a band of 0.8 mixes 60 parts of the own
                        // pixel with 40 of the neighbour.
                        for (int k = 0; k < ch; ++k) {
                            const float theirValue = t[x * ch + k] * gain[std::size_t(k)];
                            v[x * ch + k] = v[x * ch + k] * (1.0f - seam) + open * theirValue + seam * theirValue;
                        }
                        // The neighbour's own coverage counts here: if it covers half of an open
                        // pixel, the other half stays open for the next one.
                        c[x] = c[x] + open * tc[x];
                    }
                }
            });
        }
    }
    // Asked again because the neighbours may have closed the holes. The background has no coverage
    // of its own, so it fills whatever is open and the pixels count as whole afterwards.
    if (fill && !fillBackground.empty() && bHoles(coverage, hole)) {
        const ImageF background = imgSbFloat(fillBackground);
        for (int y = 0; y < height; ++y) {
            float* v = values.row(y);
            float* c = coverage.row(y);
            const float* b = background.row(y);
            for (int x = 0; x < width; ++x) {
                const float open = std::clamp(1.0f - c[x], 0.0f, 1.0f);
                for (int k = 0; k < ch; ++k)
                    v[x * ch + k] += open * b[x * ch + k];
                c[x] = 1.0f;
            }
        }
    }
    // Has to follow the filling, which would otherwise paint the margin again. Coverage is cleared
    // along with the values so that compositing shows the other frame there instead of black.
    if (options.bCrop) {
        for (int y = 0; y < height; ++y) {
            float* v = values.row(y);
            float* c = coverage.row(y);
            const bool rowOut = y < options.dCropTop || y > options.dCropBottom;
            for (int x = 0; x < width; ++x)
                if (rowOut || x < options.dCropLeft || x > options.dCropRight) {
                    c[x] = 0.0f;
                    for (int k = 0; k < ch; ++k)
                        v[x * ch + k] = 0.0f;
                }
        }
    }
    if (options.dSharpen > 0.0) {
        // Alpha is left as it was. Sharpening can overshoot, so values meant for bytes are clamped
        // at once, while deep values keep their range.
        ImageF sharp = imgUnsharpMask(values, 1.0, options.dSharpen, 0.0, threads);
        for (int y = 0; y < height; ++y) {
            float* v = values.row(y);
            const float* s = sharp.row(y);
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < ch; ++k)
                    if (!bIsAlphaChannel(ch, k))
                        v[x * ch + k] = std::is_same_v<T, float> ? s[x * ch + k] : std::clamp(s[x * ch + k], 0.0f, 1.0f);
        }
    }
    if (composite) {
        const ImageF onto = imgSbFloat(compositeOnto);
        for (int y = 0; y < height; ++y) {
            float* v = values.row(y);
            const float* c = coverage.row(y);
            const float* m = options.matte.row(y);
            const float* o = onto.row(y);
            for (int x = 0; x < width; ++x) {
                const float weight = std::clamp(m[x], 0.0f, 1.0f);
                // v already contains its coverage, so it is weighted by the matte alone, while the
                // other frame gives way by matte times coverage. With matte 0.5, full coverage,
                // 0.2 underneath and 0.6 on top, the result is 0.1 + 0.3 = 0.4.
                for (int k = 0; k < ch; ++k)
                    v[x * ch + k] = o[x * ch + k] * (1.0f - weight * c[x]) + weight * v[x * ch + k];
            }
        }
    }
    return imgSbOut<T>(values);
}

} // namespace

Result<Image8> imgRenderStabilisedFrame(const Image8& source, const StabiliseFrameOptions& options, int threads)
{
    return imgSbRender<std::uint8_t>(
        source, options.fillBackground, options.compositeOnto, options.fnNeighbours, options, threads);
}

Result<ImageF> imgRenderStabilisedFrame(const ImageF& source, const StabiliseFrameOptions& options, int threads)
{
    // Reads the float set of the options: the 8-bit background, composite and neighbour callback
    // are ignored for a deep frame.
    return imgSbRender<float>(
        source, options.fillBackgroundF, options.compositeOntoF, options.fnNeighboursF, options, threads);
}

Result<StabilisedRow> fnStabilisedRows(const ImageF& source, const StabiliseFrameOptions& options)
{
    if (source.empty())
        return Failure {"there is no frame to stabilise"};
    // These steps need more than the one warped row. An empty function is returned as a success,
    // so the caller has to test it and render the whole frame instead.
    if (options.fnNeighboursF || !options.fillBackgroundF.empty() || !options.compositeOntoF.empty()
        || options.dSharpen > 0.0)
        return StabilisedRow();
    Result<HomographyRows> warp = HomographyRows::make(source, options.warp, source.width(), source.height());
    if (!warp)
        return Failure {warp.error()};
    // As the whole frame's "nothing to mix" way: the warped row, black outside the crop.
    const bool crop = options.bCrop;
    const double left = options.dCropLeft;
    const double top = options.dCropTop;
    const double right = options.dCropRight;
    const double bottom = options.dCropBottom;
    // The warp is moved in and the crop bounds are copied, so the returned function does not refer
    // to the options after this call ends.
    return StabilisedRow([warp = std::move(*warp), crop, left, top, right, bottom](int y, float* dst) {
        warp.row(y, dst);
        if (!crop)
            return;
        // The caller's row must hold width times channels floats. Blackening comes after the warp,
        // which would otherwise overwrite it; the bounds themselves are still shown, and alpha is
        // kept.
        const int width = warp.width();
        const int ch = warp.channels();
        const bool rowOut = y < top || y > bottom;
        for (int x = 0; x < width; ++x)
            if (rowOut || x < left || x > right)
                for (int c = 0; c < ch; ++c)
                    if (!bIsAlphaChannel(ch, c))
                        dst[x * ch + c] = 0.0f;
    });
}

} // namespace standin::imaging
