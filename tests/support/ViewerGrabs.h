// Reading what the viewer drew: where an image point shows, and how much two grabs differ
// over a quad of the image.
#pragma once

#include "cwbase.h"

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <vector>

namespace testenv {

// Where an image point shows in the viewer, at the project's zoom and origin.
QPoint ptViewerDisplay(CW_Instance project, const QPointF& image);
// Mean absolute difference of two grabs over the inner part of an image quad (shrunk towards
// its centre), in grey levels; a large number when no point of it shows.
double dViewerRegionDifference(
    CW_Instance project, const QImage& a, const QImage& b, const std::vector<QPointF>& quad);

} // namespace testenv
