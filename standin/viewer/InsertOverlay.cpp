// The Insert page's overlay: the region of interest over the insert clip, and lines of the
// camera's plane drawn as the camera shows them.
#include <GL/gl.h>

#include "model/ProjectModel.h"
#include "velmor.h"
#include "viewer/ViewMapping.h"

#include <algorithm>
#include <array>

using standin::withProject;

namespace {

// Image pixels (y down) onto the widget, as the frame is drawn.
void vIoSetImageMatrices(const CW_ProjectRecord& record)
{
    standin::vLoadImageMatrices(
        standin::mapDisplayedView(record), record.viewer.iWindowWidth, record.viewer.iWindowHeight);
}

// Pieces of a line drawn through the camera: enough that a bent line looks smooth.
constexpr int kiIoLinePieces = 32;

} // namespace

void vRenderLineWithDistortion(
    CW_Instance project, const Tam_Camera& camera, double x0, double y0, double x1, double y1)
{
    withProject(project, "vRenderLineWithDistortion", [&](CW_ProjectRecord& r) {
        vIoSetImageMatrices(r);
        glDisable(GL_TEXTURE_2D);
        bool open = false;
        for (int k = 0; k <= kiIoLinePieces; ++k) {
            const double t = double(k) / kiIoLinePieces;
            const double plane[3] = {x0 + t * (x1 - x0), y0 + t * (y1 - y0), 1.0};
            double image[3] = {0.0, 0.0, 1.0};
            if (!tam_camera_plane_to_image(&camera, plane, image)) {
                if (open)
                    glEnd();
                open = false;
                continue;
            }
            if (!open)
                glBegin(GL_LINE_STRIP);
            open = true;
            glVertex2d(image[0], image[1]);
        }
        if (open)
            glEnd();
    });
}

CW_BOOL bRenderImageCropWindow(CW_Instance project, std::string& errorText)
{
    return withProject(project, "bRenderImageCropWindow", [&](CW_ProjectRecord& r) -> CW_BOOL {
        if (const auto fault = r.viewer.mapDrawFaults.find("bRenderImageCropWindow");
            fault != r.viewer.mapDrawFaults.end()) {
            errorText = fault->second;
            return false;
        }
        const standin::LayerRecord* layer = standin::pCurrentLayer(r);
        CW_InsertParameterSet* p = layer ? pGetInsertParameters(&r, layer->iID) : nullptr;
        const float f = float(r.uiCurrentFrame);
        const CW_CLIP_ID insert = p ? p->pInsertClip->valueAt(f) : 0u;
        const auto shown = r.mapClips.find(r.viewer.eDisplayedClip);
        const auto clip = r.mapClips.find(insert);
        if (!p || clip == r.mapClips.end() || shown == r.mapClips.end()) {
            errorText = "There is no insert clip to show the region of interest on.";
            return false;
        }
        if (eGetBaseClipID(&r, insert) != eGetBaseClipID(&r, r.viewer.eDisplayedClip))
            return true;
        // The region counts its heights upwards from the bottom row; pixel centres are whole
        // numbers, so a pixel's outer edge lies half a pixel out.
        const double w = clip->second.uiWidth;
        const double h = clip->second.uiHeight;
        const double left = p->pRoiLeft->valueAt(f) * w - 0.5;
        const double right = p->pRoiRight->valueAt(f) * w - 0.5;
        const double top = (1.0 - p->pRoiTop->valueAt(f)) * h - 0.5;
        const double bottom = (1.0 - p->pRoiBottom->valueAt(f)) * h - 0.5;
        vIoSetImageMatrices(r);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glLineWidth(1.0f);
        const CW_Color& colour = r.aSelectionColours[CW_SELECTION_SELECTED_LAYER];
        glColor4f(colour.r, colour.g, colour.b, 1.0f);
        glBegin(GL_LINE_LOOP);
        glVertex2d(left, top);
        glVertex2d(right, top);
        glVertex2d(right, bottom);
        glVertex2d(left, bottom);
        glEnd();
        return true;
    });
}
