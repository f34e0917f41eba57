/*
 * Renders test clips pixel by pixel from formulas and plays the mouse events that draw a layer on
 * them. A homography per frame carries the plane into the picture; the writer inverts it to find
 * what each sample shows, and the same homography applied to the plane's corners gives the exact
 * positions a track is measured against. Motion functions depend on nothing but their arguments,
 * so picture and truth agree however often they are called. The layer helpers send press, move and
 * release calls to the project and then read the resulting surface back.
 */
#include "TrackingClips.h"

#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <random>

using standin::imaging::Homography;
using standin::imaging::Point2;

namespace {

// Smooth detail without repeats at the scales the tracker searches.
double dPlaneTexture(double u, double v)
{
    // The waves stay between 0.2 and 0.8, but a blob adds or takes up to 0.3 at its centre, so the
    // sum is not confined to 0..1; the writer clamps the final level.
    double value = 0.5 + 0.12 * std::sin(0.23 * u + 0.11 * v) + 0.1 * std::sin(0.07 * u - 0.29 * v + 1.0)
        + 0.08 * std::cos(0.31 * u + 0.4) * std::sin(0.17 * v);
    const double blobs[4][3] = {{25, 20, 0.25}, {80, 30, -0.3}, {55, 60, 0.2}, {95, 65, 0.22}};
    for (const auto& b : blobs)
        value += b[2] * std::exp(-((u - b[0]) * (u - b[0]) + (v - b[1]) * (v - b[1])) / 60.0);
    return value;
}

// A plain gradient with a few marks about a pixel and a half across: four dots and two
// lines, soft-edged so that four samples a pixel render them faithfully.
double dLowTexture(double u, double v, bool marks)
{
    // The gradient runs from 0.3 at the upper left corner to 0.75 at the lower right.
    double value = 0.3 + 0.3 * u / trackclip::kdPlaneW + 0.15 * v / trackclip::kdPlaneH;
    if (!marks)
        return value;
    const double dots[4][3] = {{22, 18, 0.3}, {84, 24, -0.25}, {38, 60, -0.3}, {92, 63, 0.25}};
    for (const auto& d : dots)
        value += d[2] * std::exp(-((u - d[0]) * (u - d[0]) + (v - d[1]) * (v - d[1])) / 3.0);
    // Lines from (x0, y0) to (x1, y1).
    const double lines[2][5] = {{30, 35, 70, 45, 0.2}, {60, 12, 52, 50, -0.2}};
    for (const auto& l : lines) {
        const double dx = l[2] - l[0];
        const double dy = l[3] - l[1];
        // Nearest place on the segment, as a fraction of its length. For the first line, (50, 40)
        // gives (20 * 40 + 5 * 10) / 1700 = 0.5 and a distance of 0, so the full 0.2 is added.
        // Without the clamp the mark would run on across the whole plane.
        const double t = std::clamp(((u - l[0]) * dx + (v - l[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double ex = u - l[0] - t * dx;
        const double ey = v - l[1] - t * dy;
        value += l[4] * std::exp(-(ex * ex + ey * ey) / 1.5);
    }
    return value;
}

// Defined for every x and y, so the background has no edge however far it drifts. Values lie
// between 0.17 and 0.53.
double dBackground(double x, double y)
{
    return 0.35 + 0.1 * std::sin(0.19 * x) * std::cos(0.13 * y) + 0.08 * std::sin(0.05 * x + 0.21 * y);
}

} // namespace

// Products apply from right to left: the motion acts in plane units first, and the placement at
// (60, 45) comes last. At k = 0 every model reduces to that placement, so the plane starts with
// its corners at (60, 45) and (170, 125).
Homography trackclip::homMotion(int model, int k)
{
    const double t = k;
    const Homography place = Homography::translation(60.0, 45.0);
    // At k = 10 the upper left corner is at (60 + 32, 45 - 17) = (92, 28).
    if (model == CW_MOTION_TRANSLATION)
        return Homography::translation(3.2 * t, -1.7 * t) * place;
    const double angle = 0.03 * t;
    const double scale = 1.0 + 0.02 * t;
    const double shear = 0.015 * t;
    const Homography affine({scale * std::cos(angle), -scale * std::sin(angle) + shear, 2.5 * t,
        scale * std::sin(angle), scale * std::cos(angle), 1.1 * t, 0.0, 0.0, 1.0});
    // Turning and scaling act about the plane's middle; about its origin they would swing the
    // plane away from its place much sooner.
    const Homography centre = Homography::translation(kdPlaneW / 2, kdPlaneH / 2);
    const Homography uncentre = Homography::translation(-kdPlaneW / 2, -kdPlaneH / 2);
    Homography motion = centre * affine * uncentre;
    // Added on top of the affine motion. With x and y measured from the plane's centre after that
    // motion, a point is divided by 1 + 0.0006 t x - 0.0004 t y: at k = 10, a point 50 to the
    // right on the centre's height is divided by 1.3.
    if (model == CW_MOTION_PERSPECTIVE)
        motion = centre * Homography({1, 0, 0, 0, 1, 0, 0.0006 * t, -0.0004 * t, 1}) * uncentre * motion;
    return place * motion;
}

std::vector<QPointF> trackclip::vecCorners(const Homography& h)
{
    std::vector<QPointF> corners;
    // The order is relied on elsewhere: iDrawLayer and dWorstCornerError pair these corners by
    // index with those of the layer's surface.
    for (const Point2& p : std::vector<Point2> {{0, 0}, {kdPlaneW, 0}, {kdPlaneW, kdPlaneH}, {0, kdPlaneH}}) {
        const Point2 q = h.apply(p);
        corners.emplace_back(q.x, q.y);
    }
    return corners;
}

namespace {

double dTexturedPlane(int, double u, double v)
{
    return dPlaneTexture(u, v);
}

// Frames of the plane moved by planeMotion(k), over the background moved by
// backgroundMotion(k); the plane's texture at frame k is texture(k, u, v).
QString qstrTcWrite(const QString& folder, int frames, int blankFrame,
    const std::function<Homography(int)>& planeMotion, const std::function<Homography(int)>& backgroundMotion,
    const std::function<double(int, double, double)>& texture, int width = trackclip::kiWidth,
    int height = trackclip::kiHeight)
{
    using namespace trackclip;
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(width, height, QImage::Format_RGB32);
        // Each pixel asks where it came from, which leaves no holes as drawing the plane forwards
        // could. Both motions must therefore be invertible at every frame.
        const Homography toPlane = *standin::imaging::homInverse(planeMotion(k));
        const Homography toBackground = *standin::imaging::homInverse(backgroundMotion(k));
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) {
                double sum = 0.0;
                for (int s = 0; s < 4; ++s) {
                    // Four samples a quarter pixel either side of the integer pixel centre: s = 0
                    // to 3 takes (-, -), (+, -), (-, +), (+, +). The choice between plane and
                    // background is made per sample, so pixels on the plane's edge blend the two.
                    const double px = x + (s % 2 ? 0.25 : -0.25);
                    const double py = y + (s / 2 ? 0.25 : -0.25);
                    const Point2 q = toPlane.apply({px, py});
                    const bool onPlane = q.x >= 0 && q.y >= 0 && q.x <= kdPlaneW && q.y <= kdPlaneH;
                    const Point2 b = onPlane ? Point2 {} : toBackground.apply({px, py});
                    sum += onPlane ? texture(k, q.x, q.y) : dBackground(b.x, b.y);
                }
                int level = int(std::lround(sum / 4.0 * 255.0));
                // The whole frame turns flat, background included, but its file is still written
                // so the numbering has no gap. Frames count from 0, so -1 blanks none.
                if (k == blankFrame)
                    level = 128;
                level = std::clamp(level, 0, 255);
                // Green and blue need their own clamps: level 250 gives 250, 255, 240, where an
                // unclamped 260 would wrap round to 4 in its byte.
                row[x] = qRgb(level, std::clamp(level + 10, 0, 255), std::clamp(level - 10, 0, 255));
            }
        }
        // Frame 0 is file 1001. The first failed save ends the clip, which is also how a folder
        // that could not be made shows up; frames already saved stay on disk.
        if (!image.save(QDir(folder).filePath(QStringLiteral("plane.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("plane.1001.png"));
}

} // namespace

QString trackclip::qstrWriteClip(const QString& folder, int model, int frames, int blankFrame)
{
    // The background goes 4 px left and 2 px down a frame, against the translation model's motion.
    // After 10 frames the two are 72 px apart across and 37 px down, so following the wrong one is
    // plain to see.
    return qstrTcWrite(
        folder, frames, blankFrame, [model](int k) { return homMotion(model, k); },
        [](int k) { return Homography::translation(-4.0 * k, 2.0 * k); }, dTexturedPlane);
}

QString trackclip::qstrWriteLowTextureClip(const QString& folder, int model, int frames, int changed, MarkChange change)
{
    // The marks turned or mirrored over the same gradient.
    auto plane = [changed, change](int k, double u, double v) {
        // The change counts from frame 0: with changed = 5, plane.1006.png is the first file to
        // differ. A negative value keeps the marks throughout.
        if (changed < 0 || k < changed || change == MarkChange::None)
            return dLowTexture(u, v, true);
        if (change == MarkChange::Gone)
            return dLowTexture(u, v, false);
        // Subtracting the bare gradient at the flipped place leaves the marks alone, which are
        // then added to the unflipped gradient. The dot at (22, 18) shows at (22, 62), while the
        // shading stays as it was.
        if (change == MarkChange::UpsideDown)
            return dLowTexture(u, kdPlaneH - v, true) - dLowTexture(u, kdPlaneH - v, false) + dLowTexture(u, v, false);
        return dLowTexture(kdPlaneW - u, v, true) - dLowTexture(kdPlaneW - u, v, false) + dLowTexture(u, v, false);
    };
    return qstrTcWrite(
        folder, frames, -1, [model](int k) { return homMotion(model, k); },
        [](int k) { return Homography::translation(-4.0 * k, 2.0 * k); }, plane);
}

QString trackclip::qstrWriteClipOfSize(
    const QString& folder, int width, int height, int frames, const std::function<Homography(int)>& motion)
{
    // The plane keeps its 110 x 80 units whatever the frame size, so the given motion has to place
    // and scale it.
    return qstrTcWrite(
        folder, frames, -1, motion, [](int k) { return Homography::translation(-4.0 * k, 2.0 * k); }, dTexturedPlane,
        width, height);
}

Homography trackclip::homShakyCamera(int k)
{
    // The same shake for a frame every time: drawn from the frame's own seed.
    std::mt19937 random(9001u + unsigned(k));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // The order of the three draws is part of the result: swapping them gives another clip.
    const double dx = 3.5 * unit(random);
    const double dy = 3.5 * unit(random);
    const double angle = 1.2 * unit(random) * M_PI / 180.0;
    const Homography turn({std::cos(angle), -std::sin(angle), 0, std::sin(angle), std::cos(angle), 0, 0, 0, 1});
    const Homography centre = Homography::translation(kiWidth / 2.0, kiHeight / 2.0);
    const Homography uncentre = Homography::translation(-kiWidth / 2.0, -kiHeight / 2.0);
    // The turn about the frame's centre comes first, then the pan and shake. Frame 0 is shaken
    // too, so the plane does not start exactly at its placement.
    return Homography::translation(0.8 * k + dx, 0.3 * k + dy) * centre * turn * uncentre;
}

QString trackclip::qstrWriteShakyClip(const QString& folder, int frames)
{
    const Homography place = Homography::translation(50.0, 40.0);
    return qstrTcWrite(
        folder, frames, -1, [place](int k) { return homShakyCamera(k) * place; }, &homShakyCamera, dTexturedPlane);
}

std::vector<QPointF> trackclip::vecShakyCorners(int k)
{
    // The placement must equal the one in qstrWriteShakyClip, or the truth is off by a constant
    // shift.
    return vecCorners(homShakyCamera(k) * Homography::translation(50.0, 40.0));
}

void trackclip::vPress(CW_Instance project, const QPointF& at)
{
    bool changed = false;
    vButtonDown(project, 0x20, changed, nullptr, true, float(at.x()), float(at.y()), true, true, true, true, true, true,
        false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
}

void trackclip::vRelease(CW_Instance project, const QPointF& at)
{
    vButtonUp(project, 0x20, true, float(at.x()), float(at.y()), eGetCurrentToolType(project), INT_MAX, true, true,
        true, true, true, true, false, false, false, false, false, 0u, false, false, 0, false, false, false, false,
        false);
}

void trackclip::vDrag(CW_Instance project, const QPointF& from, const QPointF& to)
{
    vPress(project, from);
    // A single move straight to the target, with no steps between.
    eMove(project, 0x20, true, float(to.x()), float(to.y()), true, true, true, true, true, true, false, false, false,
        false, false, 0u, false, false, 0, false, false, false, false, false);
    vRelease(project, to);
}

int trackclip::iDrawLayer(CW_Instance project, const std::vector<QPointF>& corners)
{
    vSetContourModelDefaults(project, 0.0, 0.2);
    vSelectTool(project, CW_TOOL_ADD_XSPLINE_LAYER, INT_MAX);
    // Needs four corners. For (60, 45) to (170, 125) the centre is (115, 85), and the first point
    // drawn is (68.25, 51).
    const QPointF centre = (corners[0] + corners[1] + corners[2] + corners[3]) / 4.0;
    std::vector<QPointF> inside;
    for (const QPointF& c : corners)
        inside.push_back(centre + (c - centre) * 0.85);
    for (const QPointF& p : inside) {
        vPress(project, p);
        vRelease(project, p);
    }
    vPress(project, inside.front());
    vRelease(project, inside.front());
    // Read right after the closing click, while the new layer is expected to be the selection.
    const int layer = iGetCurrentSelectionID(project);
    const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
    if (geometry.mapSurfaceKeys.empty())
        return 0;
    const standin::SurfaceCorners box = geometry.mapSurfaceKeys.begin()->second;
    // The grab positions were all read before the first drag, so this relies on each drag leaving
    // the other corners where they were.
    for (std::size_t i = 0; i < 4; ++i)
        vDrag(project, box[i], corners[i]);
    return layer;
}

std::vector<QPointF> testenv::vecTrackingTruth(int model, int frame)
{
    return trackclip::vecCorners(trackclip::homMotion(model, frame));
}

QString testenv::qstrWriteTrackingClip(const QString& folder, int model, int frames)
{
    return trackclip::qstrWriteClip(folder, model, frames);
}

int testenv::iDrawTrackingLayer(CW_Instance project, const std::vector<QPointF>& corners)
{
    return trackclip::iDrawLayer(project, corners);
}

double testenv::dWorstCornerError(CW_Instance project, int layer, unsigned int frame, const std::vector<QPointF>& truth)
{
    const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
    const auto key = geometry.mapSurfaceKeys.find(frame);
    // Only a key at exactly this frame counts. The huge value makes a missing one fail any
    // sensible tolerance.
    if (key == geometry.mapSurfaceKeys.end())
        return 1e9;
    double worst = 0.0;
    for (std::size_t i = 0; i < 4 && i < truth.size(); ++i)
        worst = std::max(worst, std::hypot(key->second[i].x() - truth[i].x(), key->second[i].y() - truth[i].y()));
    return worst;
}

QPointF testenv::ptSurfaceCorner(CW_Instance project, int layer, unsigned int frame, int corner)
{
    const auto surface = standin::optSurfaceAt(standin::testing::stctGetLayerGeometry(project, layer), frame);
    const int index = standin::iSurfaceIndex(corner);
    // A corner value that maps to no index gives the same far-off point as a missing surface.
    return surface && index >= 0 ? (*surface)[std::size_t(index)] : QPointF(1e9, 1e9);
}

QPointF testenv::ptReferencePoint(CW_Instance project, int corner, int offset, unsigned int frame, bool* valid)
{
    float x = 0.0f;
    float y = 0.0f;
    bool ok = false;
    // The point is returned even when it is not valid, so callers that care must pass the flag.
    getReferencePoint(project, corner, offset, frame, x, y, ok);
    if (valid)
        *valid = ok;
    return QPointF(x, y);
}

double testenv::dApart(const QPointF& a, const QPointF& b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}
