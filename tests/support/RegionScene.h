// A generated shot for the region renders (Remove, Conceal): a textured plane drifting across
// the frame, crossed by a disc that enters from the left, with the layer keys that follow
// them: a surface on the plane and a square around the disc at every frame.
#pragma once

#include "standin/model/ProjectModel.h"

#include <QImage>
#include <QPointF>
#include <algorithm>
#include <cmath>
#include <vector>

namespace regionscene {

constexpr int kiW = 96;
constexpr int kiH = 72;
constexpr int kiFrames = 48;
constexpr double kdRadius = 7.0;

// The plane's shift at frame k, and the disc's centre (off the frame at frame 0).
inline QPointF ptShift(int k)
{
    return {0.75 * k, 0.25 * k};
}

inline QPointF ptDisc(int k)
{
    return {-14.0 + 3.0 * k, 36.0};
}

inline double dTexture(double u, double v, int channel)
{
    return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * channel) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
        + 15.0 * std::cos(0.31 * u - 0.27 * v + channel);
}

// Frame k of the shot; clean: without the disc.
inline QImage imgFrame(int k, bool clean)
{
    QImage image(kiW, kiH, QImage::Format_RGB32);
    const QPointF s = ptShift(k);
    const QPointF d = ptDisc(k);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (!clean && std::hypot(x - d.x(), y - d.y()) <= kdRadius) {
                image.setPixel(x, y, qRgb(230, 30, 200));
                continue;
            }
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = int(std::lround(std::clamp(dTexture(x - s.x(), y - s.y(), i), 0.0, 255.0)));
            image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return image;
}

// The square the layer's shape keeps around the disc.
inline std::vector<standin::ShapePoint> vecShape(int k)
{
    const QPointF d = ptDisc(k);
    const double h = kdRadius + 3.0;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = d.x() + corners[i].x();
        shape[std::size_t(i)].dY = d.y() + corners[i].y();
    }
    return shape;
}

inline standin::SurfaceCorners stctSurface(int k)
{
    const QPointF s = ptShift(k);
    return {QPointF(20, 15) + s, QPointF(76, 15) + s, QPointF(76, 57) + s, QPointF(20, 57) + s};
}

// Mean absolute difference (of 255) inside the layer's square at frame k against the frame
// without the disc.
inline double dRegionError(const QImage& image, int k)
{
    const QImage truth = imgFrame(k, true);
    const QPointF d = ptDisc(k);
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (std::abs(x - d.x()) > kdRadius + 2.0 || std::abs(y - d.y()) > kdRadius + 2.0)
                continue;
            const QRgb a = image.pixel(x, y);
            const QRgb b = truth.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

} // namespace regionscene
