/*
 * Renders an interlaced test clip whose exact motion is known. homMotion places a textured plane
 * at each field time; qstrWriteClip draws two successive times into alternate rows of every frame,
 * and the corner functions give the plane's true place from the same motion, in frame or field
 * rows. iFirstRow fixes which rows a field owns for both the drawing and the corners, so they
 * agree. pCreateProject then opens such a clip as separated fields.
 */
#include "FieldClips.h"

#include "ProjectFixtures.h"

#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QImage>
#include <algorithm>
#include <cmath>

using standin::imaging::Homography;
using standin::imaging::Point2;

namespace {

// Named for this file: in a unity batch the other files' unnamed namespaces are this one, and a
// plain name would hide theirs.
constexpr double kdFcPlaneW = 100.0;
// The plane's own coordinates run from 0 to 100 across and 0 to 70 down.
constexpr double kdFcPlaneH = 70.0;

// Detail the tracker can hold on to, smooth enough that a field's every other row keeps it.
double dFcPlane(double u, double v)
{
    double value = 0.5 + 0.12 * std::sin(0.21 * u + 0.09 * v) + 0.1 * std::sin(0.06 * u - 0.23 * v + 1.0);
    const double blobs[4][3] = {{22, 18, 0.28}, {72, 25, -0.3}, {48, 50, 0.22}, {85, 58, 0.25}};
    for (const auto& b : blobs)
        value += b[2] * std::exp(-((u - b[0]) * (u - b[0]) + (v - b[1]) * (v - b[1])) / 70.0);
    return value;
}

double dFcBackground(double x, double y)
{
    return 0.3 + 0.1 * std::sin(0.17 * x) * std::cos(0.11 * y) + 0.07 * std::sin(0.05 * x + 0.19 * y);
}

// The scene at field time t, averaged over the pixel's area.
int iFcLevel(int x, int y, const Homography& toPlane, const Homography& toBackground)
{
    // Sixteen samples on a 4 by 4 grid, at offsets from -0.375 to 0.375 about the pixel's centre.
    // Averaging them softens the plane's border, so movement of less than a pixel shows in the
    // grey levels.
    double sum = 0.0;
    for (int s = 0; s < 16; ++s) {
        const double px = x - 0.375 + 0.25 * (s % 4);
        const double py = y - 0.375 + 0.25 * (s / 4);
        const Point2 q = toPlane.apply({px, py});
        const bool onPlane = q.x >= 0 && q.y >= 0 && q.x <= kdFcPlaneW && q.y <= kdFcPlaneH;
        const Point2 b = toBackground.apply({px, py});
        sum += onPlane ? dFcPlane(q.x, q.y) : dFcBackground(b.x, b.y);
    }
    return std::clamp(int(std::lround(sum / 16.0 * 255.0)), 0, 255);
}

} // namespace

// Turns and scales the plane about its own centre before shifting it. At t = 0 its top left corner
// lies at (50, 30); at t = 2 its centre has moved to (106.2, 68.4).
Homography fieldclip::homMotion(int t)
{
    const double angle = 0.006 * t;
    const double scale = 1.0 + 0.004 * t;
    const Homography centre = Homography::translation(kdFcPlaneW / 2, kdFcPlaneH / 2);
    const Homography uncentre = Homography::translation(-kdFcPlaneW / 2, -kdFcPlaneH / 2);
    const Homography turn({scale * std::cos(angle), -scale * std::sin(angle), 0.0, scale * std::sin(angle),
        scale * std::cos(angle), 0.0, 0.0, 0.0, 1.0});
    return Homography::translation(50.0 + 3.1 * t, 30.0 + 1.7 * t) * centre * turn * uncentre;
}

// Even times are a frame's first field. With the upper field first, t = 0 starts at row 0 and t =
// 1 at row 1; otherwise the two are swapped.
int fieldclip::iFirstRow(bool upperFirst, int t)
{
    const int second = t % 2;
    return upperFirst ? second : 1 - second;
}

std::vector<QPointF> fieldclip::vecFrameCorners(int t)
{
    std::vector<QPointF> corners;
    for (const Point2& p : std::vector<Point2> {{0, 0}, {kdFcPlaneW, 0}, {kdFcPlaneW, kdFcPlaneH}, {0, kdFcPlaneH}}) {
        const Point2 q = homMotion(t).apply(p);
        corners.emplace_back(q.x, q.y);
    }
    return corners;
}

std::vector<QPointF> fieldclip::vecFieldCorners(bool upperFirst, int t)
{
    std::vector<QPointF> corners = vecFrameCorners(t);
    // Turns frame rows into field rows: in a field that starts at row 1, frame row 31 is field row
    // 15. x is unchanged.
    for (QPointF& c : corners)
        c.setY((c.y() - iFirstRow(upperFirst, t)) / 2.0);
    return corners;
}

QString fieldclip::qstrWriteClip(const QString& folder, int frames, bool upperFirst)
{
    QDir().mkpath(folder);
    for (int k = 0; k < frames; ++k) {
        QImage image(kiWidth, kiHeight, QImage::Format_RGB32);
        // Frame k holds times 2k and 2k + 1. Their rows interleave, and together they fill the
        // whole image.
        for (int t = 2 * k; t <= 2 * k + 1; ++t) {
            // The inverse exists for these times, because the scale stays above zero.
            const Homography toPlane = *standin::imaging::homInverse(homMotion(t));
            const Homography toBackground = Homography::translation(2.0 * t, -1.0 * t);
            for (int y = iFirstRow(upperFirst, t); y < kiHeight; y += 2) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < kiWidth; ++x) {
                    const int level = iFcLevel(x, y, toPlane, toBackground);
                    row[x] = qRgb(level, std::clamp(level + 12, 0, 255), std::clamp(level - 12, 0, 255));
                }
            }
        }
        if (!image.save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))))
            return QString();
    }
    return QDir(folder).filePath(QStringLiteral("shot.1001.png"));
}

CW_Instance fieldclip::pCreateProject(const QString& firstImage, int fieldMode, const QString& folder)
{
    // A first project is created just to learn the clip's properties. They are copied into base
    // and clip before it is closed, since the pointers come from that project.
    CW_Instance probed = standin::testing::pCreateProjectFromClip(firstImage, QStringLiteral("shot"));
    CW_BaseClipInfo base = *pcstctGetBaseClipInfo(probed, 1);
    CW_ClipInfo clip = *pcstctGetClipInfo(probed, 1);
    vCloseProject(probed);
    // As the New Project dialog gives separated fields: the clip's height is a field's.
    base.iFieldMode = fieldMode;
    base.uiHeight >>= 1;
    testenv::QuietXmlHandler errors;
    CW_Color colours[5];
    return pNewProject(pstctBRD_GetCallbackStruct(), &base, QStringLiteral("shot"), &clip, QString(), false,
        QStringLiteral("shot"), true, folder, 100, "", errors, nullptr, colours);
}
