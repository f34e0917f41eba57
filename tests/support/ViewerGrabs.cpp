#include "ViewerGrabs.h"

#include "velmor.h"

#include <QtMath>
#include <cmath>

QPoint testenv::ptViewerDisplay(CW_Instance project, const QPointF& image)
{
    // The picture's corner shows at the origin offsets, a pixel's centre half a zoomed pixel
    // further in; the display pixel that covers that place.
    const double zoom = fGetZoom(project);
    return QPoint(int(std::floor(fGetOriginOffsetX(project) + (image.x() + 0.5) * zoom)),
        int(std::floor(fGetOriginOffsetY(project) + (image.y() + 0.5) * zoom)));
}

double testenv::dViewerRegionDifference(
    CW_Instance project, const QImage& a, const QImage& b, const std::vector<QPointF>& quad)
{
    QPointF centre;
    for (const QPointF& p : quad)
        centre += p / 4.0;
    double sum = 0.0;
    int count = 0;
    for (double u = -0.5; u <= 0.5; u += 0.05)
        for (double v = -0.5; v <= 0.5; v += 0.05) {
            const QPointF p = centre + u * 0.6 * (quad[1] - quad[0]) + v * 0.6 * (quad[3] - quad[0]);
            const QPoint d = ptViewerDisplay(project, p);
            if (!a.rect().contains(d))
                continue;
            sum += qAbs(qGray(a.pixel(d)) - qGray(b.pixel(d)));
            ++count;
        }
    return count ? sum / count : 1e9;
}
