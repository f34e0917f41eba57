#include "ViewerGrabs.h"

#include "velmor.h"

#include <QtMath>

QPoint testenv::ptViewerDisplay(CW_Instance project, const QPointF& image)
{
    const float zoom = fGetZoom(project);
    return QPoint(qRound(image.x() * zoom + fGetOriginOffsetX(project)),
        qRound(image.y() * zoom + fGetOriginOffsetY(project)));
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
