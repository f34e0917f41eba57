// The matrices every drawing of the view starts from: the frame, its overlays and the
// Insert page's lines all go through the one mapping.
#include <GL/gl.h>

#include "viewer/ViewMapping.h"

void standin::vLoadImageMatrices(const ViewMapping& mapping, int windowWidth, int windowHeight)
{
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double width = windowWidth > 0 ? windowWidth : viewport[2];
    const double height = windowHeight > 0 ? windowHeight : viewport[3];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width, height, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(mapping.dOffsetX(), mapping.dOffsetY(), 0.0);
    glScaled(mapping.dScaleX(), mapping.dScaleY(), 1.0);
}
