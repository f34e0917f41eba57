// Where the view shows an image point, and which image point a display point shows: the one
// mapping that the frame's texture, every overlay, the zoom tool, the zoom windows and the
// mouse all go through.
#pragma once

#include "cwbase.h"

#include <QPointF>

struct CW_ProjectRecord;

namespace standin {

// Image points are pixels with the centre of the top-left pixel at (0, 0), so a pixel
// reaches half a pixel either side of its coordinate. View points are the widget's in
// continuous units: display pixel (c, r) covers [c, c + 1) x [r, r + 1). The origin
// offsets are where the image's top-left corner (the outer edge of its first pixel) shows,
// before the pixel aspect stretches x; a clip of single fields shows each row twice as tall.
struct ViewMapping {
    double dZoom = 1.0;
    double dOriginX = 0.0;
    double dOriginY = 0.0;
    double dPixelAspect = 1.0;
    double dFieldFactor = 1.0;

    ViewMapping() = default;
    ViewMapping(float zoom, float originX, float originY, const CW_BaseClipInfo* clip)
        : dZoom(zoom)
        , dOriginX(originX)
        , dOriginY(originY)
    {
        if (clip && clip->dPixelAspectRatio > 0.0)
            dPixelAspect = clip->dPixelAspectRatio;
        if (clip && (clip->iFieldMode == CW_UPPER_FIELD_FIRST || clip->iFieldMode == CW_LOWER_FIELD_FIRST))
            dFieldFactor = 2.0;
    }

    // view = scale * image + offset on each axis.
    double dScaleX() const { return dPixelAspect * dZoom; }
    double dScaleY() const { return dZoom * dFieldFactor; }
    double dOffsetX() const { return dPixelAspect * (dOriginX + 0.5 * dZoom); }
    double dOffsetY() const { return dOriginY + 0.5 * dZoom * dFieldFactor; }

    QPointF ptToView(const QPointF& image) const
    {
        return {dScaleX() * image.x() + dOffsetX(), dScaleY() * image.y() + dOffsetY()};
    }
    QPointF ptToImage(const QPointF& view) const
    {
        return {(view.x() - dOffsetX()) / dScaleX(), (view.y() - dOffsetY()) / dScaleY()};
    }
    // A display pixel is where the pointer is as a whole: it stands for its centre.
    QPointF ptDisplayPixelToImage(int x, int y) const { return ptToImage({x + 0.5, y + 0.5}); }
    // The origin offsets that show the image point at the view point at this zoom.
    QPointF ptOriginShowing(const QPointF& image, const QPointF& view) const
    {
        return {
            view.x() / dPixelAspect - dZoom * (image.x() + 0.5), view.y() - dZoom * dFieldFactor * (image.y() + 0.5)};
    }
};

// How the view shows the project's displayed clip.
ViewMapping mapDisplayedView(const CW_ProjectRecord& record);

// Loads the current OpenGL context's matrices so that what is drawn in image points lands where
// the mapping shows them, on a window of width x height display pixels with y down; a size
// that is not positive is the viewport's.
void vLoadImageMatrices(const ViewMapping& mapping, int windowWidth, int windowHeight);

} // namespace standin
