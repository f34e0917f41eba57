// The Lens page in the viewer: segments picked into calibration lines with the mouse, and
// the overlay: the segments coloured by their line, the straight line fitted to each line
// drawn back through the lens, and the centre of distortion.
#include "frmLensPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "velmor.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmViewerPreferences.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

constexpr int kiToolPan = 7;
constexpr int kiToolZoom = 8;
// Step, margin and bound are measured along the fitted line in the undistorted plane, not in
// pixels. The bound also caps the work: from -1000 to 1000 with the margins, a strip has about
// 200020 points.
constexpr double kdFitStep = 0.01;
constexpr double kdFitMargin = 0.1;
constexpr double kdFitBound = 1000.0;

const float kafLineColours[14][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f},
    {0.05f, 0.2f, 0.9f}, {0.8f, 0.4f, 0.8f}, {0.9f, 0.3f, 0.2f}, {0.2f, 0.6f, 0.8f}, {0.8f, 0.6f, 0.2f},
    {0.3f, 0.0f, 0.8f}, {0.8f, 0.4f, 0.0f}, {0.0f, 0.3f, 1.0f}, {0.6f, 0.3f, 0.8f}, {0.3f, 0.4f, 0.6f},
    {1.0f, 1.0f, 0.0f}};

CW_Instance pLpvProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

// Both a negative number and INT_MAX mean that the segment is in no line. Callers rely on this
// before they use iLine as an index or in a modulo.
bool bLpvInLine(const CW_LineSegment& s)
{
    return s.iLine >= 0 && s.iLine != INT_MAX;
}

// Squared lengths are compared, which needs no root. With a threshold of 30, a segment of 18 by 24
// gives 324 + 576 = 900 and just counts; a threshold of 0 lets every segment count. The threshold
// is made a double before it is multiplied, so the product cannot wrap as an unsigned number.
bool bLpvCounts(const CW_LineSegment& s, unsigned int threshold)
{
    const double dx = s.fEndX - s.fStartX;
    const double dy = s.fEndY - s.fStartY;
    return dx * dx + dy * dy >= double(threshold) * double(threshold);
}

// The segment as a line of its colour, its ends as points of theirs.
bool bDisplayLine(const CW_LineSegment& s, float width, const float* line, const float* start, const float* end)
{
    // OpenGL does not accept a change of line width or point size between glBegin and glEnd, so
    // each is set ahead of its block. The colour may change between vertices, which gives the two
    // ends their own.
    glLineWidth(width);
    glColor3fv(line);
    glBegin(GL_LINES);
    glVertex2f(s.fStartX, s.fStartY);
    glVertex2f(s.fEndX, s.fEndY);
    glEnd();
    glPointSize(width);
    glBegin(GL_POINTS);
    glColor3fv(start);
    glVertex2f(s.fStartX, s.fStartY);
    glColor3fv(end);
    glVertex2f(s.fEndX, s.fEndY);
    glEnd();
    return true;
}

void vLpvStatus(const std::string& error)
{
    if (g_pMainWindow)
        g_pMainWindow->vShowStatusMessage(QString::fromStdString(error));
}

} // namespace

bool frmLensPage::bOnCalibrationClip(CW_Instance project) const
{
    unsigned int within = 0;
    // Base clips are compared, so a shown clip with the same base clip as the camera's counts too.
    // The frame must also lie inside the camera's clip.
    return m_eCameraClipID != 0
        && eGetBaseClipID(project, eGetClipIDToDisplay(project)) == eGetBaseClipID(project, m_eCameraClipID)
        && bFrameInCameraClip(project, within);
}

// ---- Mouse.

void frmLensPage::mousePress(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool&, bool* menuItems)
{
    // A press either picks a segment into the current calibration line or goes on to the engine's
    // general handling through down. A pick sets m_bLineSelected, and until mouseRelease clears it
    // mouseMove does nothing and the release is not passed on to the engine.
    if (qstrGetCurrentTabText() != QLatin1String("Lens"))
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mousePress");
        const CW_Instance project = pLpvProject();
        if (!bIsValidInstance(project))
            return;
        ViewOptionsManager* view = pGetViewOptionsManager();
        const bool autoKey = KeyframeManager::instance()->bGetAutokey();
        auto down = [&](bool surface) {
            bool changed = false;
            vButtonDown(project, flags, changed, menuItems, autoKey, x, y, false, false, false, false, false, surface,
                false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
            // The caller's request for a redraw is kept and can only be added to.
            redraw = redraw || changed;
        };
        const bool calibration = bOnCalibrationClip(project);
        const int tool = int(eGetCurrentToolType(project));
        const bool viewing = tool == kiToolPan || tool == kiToolZoom || bGetHideOverlays(project);
        if (calibration && !view->bShowGrid() && !viewing) {
            CW_CameraParameterSet* set = pGetCameraSet(project);
            CW_LineParameters* lines = set ? set->getLineParameters(float(uiGetFrameNumber(project)), true) : nullptr;
            const auto segments = lines ? lines->pGetSegments() : nullptr;
            // Picking needs located segments and a current line. If one of them is missing,
            // control falls through to the general handling at the end with the surface flag true.
            if (segments && !segments->empty() && lines->iGetCurrentLine() != -1) {
                // The viewer gives image rows for field-based clips as for frames: no halving.
                if (selectLineForCalibration(project, m_eCameraClipID, x, y)) {
                    m_bLineSelected = true;
                    // INT_MAX stands for no highlighted segment, as no index reaches it. The
                    // segment just picked then shows its line's colour and not the red of the
                    // highlight.
                    m_iHighlightedSegment = INT_MAX;
                } else {
                    down(view->bShowSurface());
                }
                redraw = true;
                return;
            }
        } else if (calibration && viewing) {
            // While panning, zooming or with overlays hidden, a press on the calibration clip is
            // not a pick; the surface flag follows the view here.
            down(view->bShowSurface());
            return;
        }
        down(true);
    });
}

void frmLensPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseMove");
        const CW_Instance project = pLpvProject();
        if (!bIsValidInstance(project) || eGetClipIDToDisplay(project) == 0 || m_bLineSelected)
            return;
        // The old highlight is kept for the comparison at the end, so that a redraw is asked for
        // when the highlight changes and not for each movement.
        const int highlighted = m_iHighlightedSegment;
        m_iHighlightedSegment = INT_MAX;
        ViewOptionsManager* view = pGetViewOptionsManager();
        const bool autoKey = KeyframeManager::instance()->bGetAutokey();
        auto move = [&] {
            cursor = eMove(project, flags, autoKey, x, y, false, false, false, false, false, view->bShowSurface(),
                false, false, false, false, false, 0u, false, false, 0, false, false, false, false, false);
        };
        if (!bOnCalibrationClip(project) || view->bShowGrid()) {
            move();
            return;
        }
        // Kept for sltRenderOverlay, which hands the position to the zoom windows.
        lastPointerX = x;
        lastPointerY = y;
        if (view->showZoomWindows)
            redraw = true;
        CW_CameraParameterSet* set = pGetCameraSet(project);
        const float frame = float(uiGetFrameNumber(project));
        CW_LineParameters* lines = set ? set->getLineParameters(frame, true) : nullptr;
        const auto segments = lines ? lines->pGetSegments() : nullptr;
        const int tool = int(eGetCurrentToolType(project));
        int candidate = -1;
        if (tool != kiToolPan && tool != kiToolZoom && !bGetHideOverlays(project) && segments && !segments->empty()
            && lines->iGetCurrentLine() != -1) {
            // The pick size is divided by the zoom so that the reach stays the same on screen: a
            // pick size of 8 at zoom 2 reaches 4 image pixels. The lower limit on the zoom avoids
            // a division by zero.
            const double reach = double(uiGetPickSize(project)) / std::max(1e-6, double(fGetZoom(project)));
            const double tolerance = reach * reach;
            const unsigned int threshold = set->pLineLengthThreshold->valueAt(frame);
            double best = FLT_MAX;
            // Of two segments at the same distance the one with the higher index wins, because the
            // scan runs downwards and a later one has to be strictly nearer.
            for (int i = int(segments->size()) - 1; i >= 0; --i) {
                const CW_LineSegment& s = (*segments)[std::size_t(i)];
                if (!bLpvCounts(s, threshold))
                    continue;
                const double ex = s.fEndX - s.fStartX;
                const double ey = s.fEndY - s.fStartY;
                const double mx = x - s.fStartX;
                const double my = y - s.fStartY;
                // Squared distance to the nearer end. It stands alone when the pointer lies beyond
                // the ends, where the distance to the endless line would be too small.
                double d = std::min(mx * mx + my * my, (x - s.fEndX) * double(x - s.fEndX) + (y - s.fEndY) * double(y - s.fEndY));
                const double along = ex * mx + ey * my;
                // The foot of the perpendicular lies on the segment when this product is between 0
                // and the squared length. For a segment from (0,0) to (10,0) and the pointer at
                // (4,3) it is 40, within 0 to 100, so the line's 9 replaces the 25 of the nearer
                // end; with a reach of 4, 9 is below 16 and the segment is hit.
                if (along >= 0.0 && along <= ex * ex + ey * ey) {
                    // The result is compared with squared distances in pixels, so fA and fB have
                    // to form a normal of unit length.
                    const double line = double(s.fA) * x + double(s.fB) * y + s.fC;
                    d = std::min(d, line * line);
                }
                if (d < best && d < tolerance) {
                    best = d;
                    candidate = i;
                    m_iHighlightedSegment = i;
                }
            }
        }
        // The cursor tells whether the segment under the pointer is already in a line. Without a
        // candidate the engine decides on the cursor.
        if (candidate >= 0)
            cursor = bLpvInLine((*segments)[std::size_t(candidate)]) ? 6 : 7;
        else
            move();
        float toolX = 0.0f;
        float toolY = 0.0f;
        if (bGetToolPosition(project, toolX, toolY) || m_iHighlightedSegment != highlighted)
            redraw = true;
    });
}

void frmLensPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    if (qstrGetCurrentTabText() != QLatin1String("Lens"))
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "mouseRelease");
        const CW_Instance project = pLpvProject();
        unsigned int within = 0;
        // The release goes to the engine unless the press picked a segment, so the engine does not
        // get a release for a press it was not given.
        if (bIsValidInstance(project) && !m_bLineSelected && bFrameInCameraClip(project, within)) {
            const CW_TOOL tool = g_pMainWindow ? CW_TOOL(g_pMainWindow->eGetCurrentTool()) : eGetCurrentToolType(project);
            const int toolState = g_pMainWindow ? g_pMainWindow->iGetToolState() : 2147483647;
            vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, tool, toolState, false, false,
                false, false, false, pGetViewOptionsManager()->bShowSurface(), false, false, false, false, false, 0u,
                false, false, 0, false, false, false, false, false);
        }
        m_bLineSelected = false;
        m_iHighlightedSegment = INT_MAX;
    });
}

// ---- Overlay.

void frmLensPage::vDrawFittedLines(
    const std::vector<CW_LineSegment>& segments, unsigned int threshold, const Tam_Camera& camera)
{
    // The highest line number in use sets the size of the table of fits. Numbers below it without
    // segments keep n = 0 and are passed over later.
    int last = -1;
    for (const CW_LineSegment& s : segments)
        if (bLpvInLine(s) && bLpvCounts(s, threshold))
            last = std::max(last, s.iLine);
    if (last < 0)
        return;
    // Sums over the mapped ends, then the line a*x + b*y + c = 0 found from them and the stretch
    // of it that the ends cover. lowest and highest start the wrong way round so that the first
    // end replaces both.
    struct Fit {
        double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
        double a = 0.0, b = 0.0, c = 0.0;
        bool fitted = false;
        double lowest = 1e20, highest = -1e20;
    };
    std::vector<Fit> fits(std::size_t(last) + 1);
    // The segments' ends in the undistorted plane, where the lines are straight.
    std::vector<std::pair<const CW_LineSegment*, std::vector<std::array<double, 3>>>> mapped;
    for (const CW_LineSegment& s : segments) {
        if (!bLpvInLine(s) || !bLpvCounts(s, threshold))
            continue;
        std::vector<std::array<double, 3>> ends;
        for (int e = 0; e < 2; ++e) {
            const double image[3] = {e ? s.fEndX : s.fStartX, e ? s.fEndY : s.fStartY, 1.0};
            std::array<double, 3> plane {};
            // If the start cannot be mapped, the end is not tried and the segment is left out. If
            // just the end fails, the start still counts towards the fit.
            if (tam_camera_image_to_plane(&camera, image, plane.data()))
                ends.push_back(plane);
            else if (e == 0)
                break;
        }
        if (ends.empty())
            continue;
        Fit& fit = fits[std::size_t(s.iLine)];
        for (const auto& p : ends) {
            fit.n += 1.0;
            fit.sx += p[0];
            fit.sy += p[1];
            fit.sxx += p[0] * p[0];
            fit.sxy += p[0] * p[1];
            fit.syy += p[1] * p[1];
        }
        mapped.emplace_back(&s, std::move(ends));
    }
    for (Fit& fit : fits) {
        if (fit.n < 2.0)
            continue;
        // The sums are shifted to the centre of the points, and the smaller eigenvalue of the 2 by
        // 2 scatter matrix belongs to the line's normal. Points (0,0) and (2,2) give 2, 2, 2 and
        // the eigenvalue (4 - 4) / 2 = 0, hence the normal (2, -2), scaled to (0.707, -0.707), and
        // c = 0.
        const double sxx = fit.sxx - fit.sx * fit.sx / fit.n;
        const double sxy = fit.sxy - fit.sx * fit.sy / fit.n;
        const double syy = fit.syy - fit.sy * fit.sy / fit.n;
        const double least = ((sxx + syy) - std::sqrt((sxx - syy) * (sxx - syy) + 4.0 * sxy * sxy)) / 2.0;
        // The normal from either row of the scatter matrix: the first vanishes for a line
        // exactly along y.
        double a = sxy;
        double b = least - sxx;
        // The longer of the two candidates is taken. For points (0,0) and (0,2) the first is (0,
        // 0) while the second is (-2, 0), the right normal of a line along y.
        if (std::hypot(least - syy, sxy) > std::hypot(a, b)) {
            a = least - syy;
            b = sxy;
        }
        const double length = std::hypot(a, b);
        // Both candidates vanish when the points coincide or scatter evenly in all directions.
        // There is no line to draw then, and fitted stays false.
        if (length == 0.0)
            continue;
        fit.a = a / length;
        fit.b = b / length;
        fit.c = -(fit.a * fit.sx + fit.b * fit.sy) / fit.n;
        fit.fitted = true;
    }
    for (const auto& [segment, ends] : mapped) {
        Fit& fit = fits[std::size_t(segment->iLine)];
        if (!fit.fitted)
            continue;
        for (const auto& p : ends) {
            if (p[2] == 0.0)
                continue;
            // The position along the line's direction (b, -a). In the example above, (0,0) gives 0
            // and (2,2) gives about -2.83, so the strip covers -2.83 to 0 before the margin.
            const double t = (fit.b * p[0] - fit.a * p[1]) / p[2];
            fit.lowest = std::min(fit.lowest, t);
            fit.highest = std::max(fit.highest, t);
        }
    }

    glColor3f(0.0f, 0.6f, 0.0f);
    glLineWidth(3.0f);
    for (Fit& fit : fits) {
        if (!fit.fitted)
            continue;
        // If no end gave a position, the starting values are clamped to 1000 and -1000, and the
        // test below then skips the line.
        fit.lowest = std::clamp(fit.lowest, -kdFitBound, kdFitBound);
        fit.highest = std::clamp(fit.highest, -kdFitBound, kdFitBound);
        if (fit.highest < fit.lowest)
            continue;
        // One strip through every point that maps back into the image; a point that does not
        // is passed over, the strip going on from the last one that did.
        glBegin(GL_LINE_STRIP);
        auto point = [&](double t) {
            // The inverse of the position computed above: the point of the line nearest the
            // origin, (-a*c, -b*c), plus t times the direction (b, -a).
            const double plane[3] = {fit.b * t - fit.a * fit.c, -fit.a * t - fit.b * fit.c, 1.0};
            double image[3];
            if (tam_camera_plane_to_image(&camera, plane, image))
                glVertex2d(image[0] / image[2], image[1] / image[2]);
        };
        const double end = fit.highest + kdFitMargin;
        // A stretch from 0 to 1 runs from -0.1 to 1.1, about 120 steps. The last point is drawn
        // separately so that the strip ends exactly at its end whatever the rounding.
        const long steps = long(std::ceil((end - (fit.lowest - kdFitMargin)) / kdFitStep));
        for (long i = 0; i < steps; ++i)
            point(fit.lowest - kdFitMargin + double(i) * kdFitStep);
        point(end);
        glEnd();
    }
}

void frmLensPage::vDrawSegments(const std::vector<CW_LineSegment>& segments, unsigned int threshold)
{
    static const float kRed[3] = {1.0f, 0.0f, 0.0f};
    static const float kGreen[3] = {0.0f, 1.0f, 0.0f};
    // Drawn from the last to the first, so where segments cross, the one with the lower index lies
    // on top.
    for (int i = int(segments.size()) - 1; i >= 0; --i) {
        const CW_LineSegment& s = segments[std::size_t(i)];
        if (!bLpvCounts(s, threshold))
            continue;
        const bool inLine = bLpvInLine(s);
        // The highlight goes before the line's colour. The modulo is reached just for segments in
        // a line, so the index cannot be negative.
        const float* colour = i == m_iHighlightedSegment ? kRed : !inLine ? kGreen : kafLineColours[s.iLine % 14];
        bDisplayLine(s, inLine ? 3.0f : 1.0f, colour, colour, colour);
    }
}

void frmLensPage::vDrawCentre(const Tam_Camera& camera)
{
    // The arms are 3 percent of the image width: 57.6 pixels at a width of 1920. The horizontal
    // arm is scaled by dFocalDistance / dFocalX, so the two differ when those values do.
    const double across = 0.03 * camera.uiWidth * camera.dFocalDistance / camera.dFocalX;
    const double down = 0.03 * camera.uiWidth;
    glColor3f(1.0f, 1.0f, 0.0f);
    glLineWidth(1.0f);
    glBegin(GL_LINES);
    glVertex2d(camera.dPrincipalX - across, camera.dPrincipalY);
    glVertex2d(camera.dPrincipalX + across, camera.dPrincipalY);
    glVertex2d(camera.dPrincipalX, camera.dPrincipalY - down);
    glVertex2d(camera.dPrincipalX, camera.dPrincipalY + down);
    glEnd();
}

// Draws in layers: the engine's selections first, then the fitted lines, the segments over them,
// the centre of distortion, and the zoom windows last. Later calls paint over earlier ones, so the
// order matters.
void frmLensPage::sltRenderOverlay(bool)
{
    if (qstrGetCurrentTabText() != QLatin1String("Lens"))
        return;
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        const CW_Instance project = pLpvProject();
        if (!bIsValidInstance(project))
            return;
        float toolX = 0.0f;
        float toolY = 0.0f;
        const bool hasTool = bGetToolPosition(project, toolX, toolY);
        unsigned int within = 0;
        if (bGetHideOverlays(project) || m_eCameraClipID == 0 || !bFrameInCameraClip(project, within))
            return;
        vSetWarpedFrameDisplay(project, false);
        ViewOptionsManager* view = pGetViewOptionsManager();
        float red = 0.0f;
        float green = 0.0f;
        float blue = 0.0f;
        if (g_pMainWindow)
            g_pMainWindow->getViewerBackgroundColour(red, green, blue);
        std::string error;
        // A failure here is reported in the status bar and does not stop the calibration overlay
        // below.
        if (!bRenderSelections(project, CW_MODULE_LENS, false, view->colourise, view->colouriseOpacity,
                CW_Color {red, green, blue}, error, hasTool, toolX, toolY, 0.0f, view->bShowLayers(),
                view->bShowAllLayers(), view->showOverlays && view->showLayers && view->showSplines,
                view->bShowTangents(), view->bShowAllTangents(), view->bShowLayerExtras(), false, view->bShowSurface(),
                false, false, false, view->bShowGrid(), frmViewerPreferences::iGetViewerGridX(),
                frmViewerPreferences::iGetViewerGridY(), false, false, false, true, true, unsigned(-1), false, 0,
                false, false, false, false, false))
            vLpvStatus(error);

        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        CW_CameraParameterSet* set = pGetCameraSet(project);
        const CW_BaseClipInfo* clip = pcstctGetBaseClipInfo(project, m_eCameraClipID);
        // The calibration overlay belongs to the camera's clip, so it is left out while a clip
        // with another base clip is shown.
        if (set && clip && eGetBaseClipID(project, shown) == eGetBaseClipID(project, m_eCameraClipID)) {
            const float frame = float(uiGetFrameNumber(project));
            CW_LineParameters* lines = set->getLineParameters(frame, true);
            const auto segments = lines->pGetSegments();
            const unsigned int threshold = set->pLineLengthThreshold->valueAt(frame);
            const Tam_Camera camera = set->getCamera(frame, *clip);
            // The grid hides the fitted lines, but segments and centre are still drawn.
            if (segments && !view->bShowGrid())
                vDrawFittedLines(*segments, threshold, camera);
            if (segments)
                vDrawSegments(*segments, threshold);
            vDrawCentre(camera);
        }
        if (view->showZoomWindows && hasTool) {
            // Cleared so that a message from the selections is not shown again for the zoom
            // windows.
            error.clear();
            if (!bRenderMousePosition(project, 0, shown, true, 0, false, uiGetFrameNumber(project), toolX, toolY, false,
                    std::string(), 0, 0, true, lastPointerX, lastPointerY, error))
                vLpvStatus(error);
        }
    });
}
