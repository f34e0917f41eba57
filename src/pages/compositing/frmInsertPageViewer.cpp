// The Insert page's region of interest (the edits, Reset ROI, Fit ROI to Surface and the drag
// in the viewer), the alpha clips, the surface edits (nudges, Fit Surface to ROI, Reset
// Offset, the tracking-scale reference) and the overlay drawn over the viewer.
//
// The region is kept as fractions of the insert clip: left and right of its width, bottom
// and top of its height counted upwards from the bottom row, as the render reads it. Viewer
// points are image pixels with y down, so the drag turns them round first.
#include "frmInsertPage.h"

#include "app/MessageBoxes.h"
#include "app/ProgramState.h"
#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "mainwindow/frmMain.h"
#include "pages/tracking/TrackingPageServices.h"
#include "tamsin.h"
#include "velmor.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "viewer/frmMainGLWidget.h"
#include "viewer/frmViewerPreferences.h"
#include "widgets/MurnSetter.h"

#include <GL/gl.h>
#include <QKeyEvent>
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

namespace {

// Both tool numbers are compared in bNearROIEdge: while either tool is current, no region edge can
// be grabbed and no edge cursor is offered.
constexpr int kiToolPan = 7;
constexpr int kiToolZoom = 8;
// Read once, in mousePress, so a drag stays a whole-region move or an edge move until the release.
// The fine flag below is read at each move instead and can change in the middle of a drag.
constexpr CW_INPUTDEVICEFLAGS kiMoveWholeFlag = 0x80;
constexpr CW_INPUTDEVICEFLAGS kiFineFlag = 0x2000;
// The cursor of a region edge under the pointer.
constexpr CW_CURSOR kiEdgeCursor = 8;
// Indices into m_abDragFlags. The first four say which edges are held, kWhole only changes how
// they move. The near[4] array of bNearROIEdge has another order (left, right, bottom, top), so
// the two must not be indexed alike.
enum { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3, kWhole = 4 };
// Indices of the region's values: left, bottom, right, top.
enum { kRoiLeft = 0, kRoiBottom = 1, kRoiRight = 2, kRoiTop = 3 };

// Each entry point asks for the project again instead of keeping the handle, and so do the steps
// after a dialog that may have changed it.
CW_Instance pIvProject()
{
    return ProjectManagerInstance::instance()->getInstance();
}

void vIvRefresh(bool gl, bool gui)
{
    if (!g_pMainWindow)
        return;
    if (gl)
        g_pMainWindow->sltUpdateGL();
    if (gui)
        g_pMainWindow->sltUpdateGUI();
}

void vIvDrawError(CW_Instance project, const std::string& error)
{
    // An empty text draws nothing, so callers can pass on the engine's error string even when a
    // call failed without a message.
    if (g_pMainWindow && g_pMainWindow->pGetGLWidget() && !error.empty())
        g_pMainWindow->pGetGLWidget()->vDrawMessageText(project, QString::fromStdString(error));
}

bool bIvInterlaced(const CW_BaseClipInfo* clip)
{
    // A null clip counts as not field-based, which lets callers pass on a failed lookup untested.
    return clip && (clip->iFieldMode == CW_UPPER_FIELD_FIRST || clip->iFieldMode == CW_LOWER_FIELD_FIRST);
}

// The insert clip at a frame with its sizes for the region: width W, height H' (doubled for
// field-based material), margins and pixel aspect. Null when the layer has no insert clip
// there.
struct IvInsertClip {
    const CW_BaseClipInfo* pInfo = nullptr;
    double dWidth = 0.0;
    double dHeight = 0.0;
    // False for a missing clip and also for one with a zero width or height. The region code
    // divides by these sizes, so test the clip first.
    explicit operator bool() const { return pInfo && dWidth > 0.0 && dHeight > 0.0; }
};

IvInsertClip stctIvInsertClip(CW_Instance project, CW_InsertParameterSet* p, float f)
{
    IvInsertClip clip;
    // A null parameter set and an insert link of 0 both give the empty clip. A clip that tests
    // true therefore also proves that p was not null, and callers rely on this.
    const CW_CLIP_ID insert = p ? p->pInsertClip->valueAt(f) : 0u;
    clip.pInfo = insert != 0 ? pcstctGetBaseClipInfo(project, insert) : nullptr;
    if (clip.pInfo) {
        clip.dWidth = clip.pInfo->uiWidth;
        // Field-based clips describe one field: 540 lines become a height of 1080 here. Typed
        // pixels use this doubled height, while the mouse code works in field lines with uiHeight;
        // the stored fractions are the same either way.
        clip.dHeight = bIvInterlaced(clip.pInfo) ? 2.0 * clip.pInfo->uiHeight : clip.pInfo->uiHeight;
    }
    return clip;
}

std::array<Murn::NumericParameter<float>*, 4> arrIvROI(CW_InsertParameterSet* p)
{
    // The order must match kRoiLeft, kRoiBottom, kRoiRight, kRoiTop, since the callers index this
    // array, and the values from arrIvROIAt, with those constants.
    return {p->pRoiLeft, p->pRoiBottom, p->pRoiRight, p->pRoiTop};
}

std::array<float, 4> arrIvROIAt(CW_InsertParameterSet* p, float f)
{
    return {p->pRoiLeft->valueAt(f), p->pRoiBottom->valueAt(f), p->pRoiRight->valueAt(f), p->pRoiTop->valueAt(f)};
}

// The region written at the current frame without an undo step (a drag's steps).
void vIvWriteROINow(CW_Instance project, CW_InsertParameterSet* p, const float roi[4])
{
    const auto parameters = arrIvROI(p);
    // The null command is what keeps these writes out of the undo history. vRoiDragRelease later
    // records the whole drag as one step.
    for (std::size_t i = 0; i < 4; ++i)
        bSetParameterValueNow<float>(parameters[i], roi[i], project, nullptr);
}

void vIvWriteROI(CW_Instance project, CW_InsertParameterSet* p, const float roi[4], Vosk::CompositeCommand& command)
{
    // Only collects the four changes in the command. The caller has to hand it to
    // bMakeParameterChange.
    const auto parameters = arrIvROI(p);
    for (std::size_t i = 0; i < 4; ++i)
        bSetParameterValueNow<float>(parameters[i], roi[i], project, &command);
}

// The viewer's display options as the engine's tools take them.
struct IvToolOptions {
    bool bLayers, bAllLayers, bTangents, bAllTangents, bExtras, bSurface, bMesh;
    int iLevel;
};

IvToolOptions stctIvToolOptions()
{
    // Read afresh for each mouse event, so a press, a move and a release each see the options as
    // they are at that moment.
    const ViewOptionsManager* v = pGetViewOptionsManager();
    return {v->bShowLayers(), v->bShowAllLayers(), v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(),
        v->bShowSurface(), v->bShowWarperMesh(), v->meshResolutionLevel};
}

// A layer's marker and frame are drawn with smoothed, blended lines, switched off again.
class IvSmoothLines {
public:
    IvSmoothLines(float r, float g, float b, float a)
    {
        // Lines drawn while the object lives are smoothed. Line width, colour and blend function
        // stay as set here afterwards; the destructor only switches smoothing and blending off.
        glEnable(GL_LINE_SMOOTH);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(1.0f);
        glColor4f(r, g, b, a);
    }
    ~IvSmoothLines()
    {
        glDisable(GL_LINE_SMOOTH);
        glDisable(GL_BLEND);
    }
    // A copy would run the disabling destructor a second time, possibly while the first object is
    // still being drawn with.
    IvSmoothLines(const IvSmoothLines&) = delete;
    IvSmoothLines& operator=(const IvSmoothLines&) = delete;
};

// A point of the insert's square mapped through the homography.
std::array<double, 3> arrIvMap(const Tam_Mat33& h, double u, double v)
{
    // The result is homogeneous: the caller divides by the third value, and must first check that
    // it is positive.
    const double in[3] = {u, v, 1.0};
    std::array<double, 3> out {};
    tam_mat33_multv3_s(&h, in, out.data());
    return out;
}

// The four corners of the layer's surface (or offset surface); false when one has no
// position.
bool bIvCorners(CW_Instance project, bool offset, float corners[4][2])
{
    // Corners come in the order bottom left, bottom right, top left, top right. On a false return
    // the array may be only partly filled, so it must not be read then.
    for (int j = 0; j < 4; ++j) {
        bool failed = false;
        if (offset)
            vGetOffsetSurfacePosition(project, j, corners[j][0], corners[j][1], failed);
        else
            vGetSurfacePosition(project, j, corners[j][0], corners[j][1], failed);
        if (failed || corners[j][0] >= CW_NO_POSITION)
            return false;
    }
    return true;
}

} // namespace

// ---- The region typed in pixels.

void frmInsertPage::vEditROIEdge(const char* tag, int edge)
{
    // One edge is typed in pixels and stored as a fraction. The typed edge is kept at least a
    // pixel from its opposite, the locked aspect ratio resizes the other axis, and all changes go
    // into one command.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pIvProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        const float f = p ? float(uiGetFrameNumber(project)) : 0.0f;
        const IvInsertClip clip = stctIvInsertClip(project, p, f);
        CWKLineEditDouble* const edits[4] = {ui.dedtROILeft, ui.dedtROIBottom, ui.dedtROIRight, ui.dedtROITop};
        bool read = false;
        const double typed = edits[edge]->text().toDouble(&read);
        // The text must parse as a number, and "inf" or "nan", which QString accepts as numbers,
        // are refused too. A refused text leaves the region as it was.
        if (clip && read && std::isfinite(typed)) {
            const bool vertical = edge == kRoiBottom || edge == kRoiTop;
            const double size = vertical ? clip.dHeight : clip.dWidth;
            std::array<float, 4> roi = arrIvROIAt(p, f);
            // Re-typing the value the edit shows is no change: the rendered frame stays.
            const bool same = QString::number(double(roi[std::size_t(edge)]) * size, 'g', 6).toDouble() == typed
                || float(typed / size) == roi[std::size_t(edge)];
            if (!same) {
                bUndoRenderSurfaceCurrentFrame(project, false);
                // The ratio is taken before the edge changes, as this is the one the lock has to
                // keep. It is a ratio of fractions, which serves as well as one of pixels because
                // the clip's size is the same before and after.
                const double width = roi[kRoiRight] - roi[kRoiLeft];
                const double height = roi[kRoiTop] - roi[kRoiBottom];
                const double ratio = height != 0.0 ? width / height : 0.0;
                // One pixel as a fraction of each side, the smallest region an edit can leave.
                const double pixelX = 1.0 / clip.dWidth;
                const double pixelY = 1.0 / clip.dHeight;
                const double value = typed / size;
                switch (edge) {
                case kRoiBottom:
                    // The typed edge stops one pixel short of its opposite instead of pushing it.
                    // With a height of 1000 and the top at 0.5, typing 600 for the bottom gives
                    // min(0.6, 0.499), so 0.499.
                    roi[kRoiBottom] = float(std::min(value, roi[kRoiTop] - pixelY));
                    break;
                case kRoiTop:
                    roi[kRoiTop] = float(std::max(value, roi[kRoiBottom] + pixelY));
                    break;
                case kRoiLeft:
                    roi[kRoiLeft] = float(std::min(value, roi[kRoiRight] - pixelX));
                    break;
                default:
                    roi[kRoiRight] = float(std::max(value, roi[kRoiLeft] + pixelX));
                    break;
                }
                Vosk::CompositeCommand command;
                // A region without height has ratio 0 and one turned over has a negative ratio;
                // for both the lock is skipped, as there is no shape to keep.
                if (ui.chkbxLockAspectRatio->isChecked() && ratio > 0.0) {
                    if (vertical) {
                        const double c = (double(roi[kRoiLeft]) + roi[kRoiRight]) / 2.0;
                        const double h = double(roi[kRoiTop]) - roi[kRoiBottom];
                        bSetParameterValueNow<float>(p->pRoiLeft, float(c - h * 0.5 * ratio), project, &command);
                        bSetParameterValueNow<float>(p->pRoiRight, float(c + h * 0.5 * ratio), project, &command);
                    } else {
                        // The other axis grows or shrinks about its own centre. A region 0.6 wide
                        // and 0.3 high around 0.45 has ratio 2; widened to 0.8 it gets the height
                        // 0.4, so bottom 0.25 and top 0.65.
                        const double c = (double(roi[kRoiBottom]) + roi[kRoiTop]) / 2.0;
                        const double w = double(roi[kRoiRight]) - roi[kRoiLeft];
                        bSetParameterValueNow<float>(p->pRoiBottom, float(c - w * 0.5 / ratio), project, &command);
                        bSetParameterValueNow<float>(p->pRoiTop, float(c + w * 0.5 / ratio), project, &command);
                    }
                }
                // Uses the limited value from the switch, not the typed one. With the lock on, the
                // same command already holds the two edges of the other axis, so one undo takes
                // back all three.
                bSetParameterValueNow<float>(arrIvROI(p)[std::size_t(edge)], roi[std::size_t(edge)], project, &command);
                bMakeParameterChange(project, command, nullptr, 1.0f, true);
                sltRestoreParameters(project);
                vRenderCurrentFrameIfEnabled(project);
            }
        }
        if (edge == kRoiBottom || pGetViewOptionsManager()->showPreview)
            vIvRefresh(true, false);
    });
}

void frmInsertPage::dedtROILeft_changed()
{
    vEditROIEdge("dedtROILeft_changed", kRoiLeft);
}

void frmInsertPage::dedtROIRight_changed()
{
    vEditROIEdge("dedtROIRight_changed", kRoiRight);
}

void frmInsertPage::dedtROIBottom_changed()
{
    vEditROIEdge("dedtROIBottom_changed", kRoiBottom);
}

void frmInsertPage::dedtROITop_changed()
{
    vEditROIEdge("dedtROITop_changed", kRoiTop);
}

// ---- Reset ROI and Fit ROI to Surface.

void frmInsertPage::vSetROI(const char* tag, bool fit)
{
    // Reset writes the clip's active image, that is the clip without its borders. Fit starts from
    // the same rectangle and shortens one axis until its shape matches the offset surface as seen
    // through the background clip's camera.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pIvProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        const float f = p ? float(uiGetFrameNumber(project)) : 0.0f;
        // The clip is tested and read at the same frame: a clip keyed away there has no
        // description to read.
        const IvInsertClip clip = stctIvInsertClip(project, p, f);
        if (clip) {
            const CW_BaseClipInfo& info = *clip.pInfo;
            const double w = clip.dWidth;
            const double h = clip.dHeight;
            // The borders are pixel counts inwards from each side. Bottom and top are counted
            // upwards, so the top border is taken off the full height.
            double left = info.uiBorderLeft;
            double right = w - info.uiBorderRight;
            double bottom = info.uiBorderBottom;
            double top = h - info.uiBorderTop;
            // Reset needs no geometry, so both flags start true. Fit writes only once the surface
            // could be measured, yet renders again whenever a camera was found, even if the region
            // stays as it is.
            bool write = !fit;
            bool camera = !fit;
            if (fit) {
                Tam_Camera lens;
                camera = getCamera(project, p->pBackgroundClip->valueAt(f), unsigned(f), lens);
                float corners[4][2];
                double plane[4][2] = {};
                // Fit measures the offset surface, whereas btnFitSurfaceToROI_clicked measures and
                // moves the surface itself.
                bool four = camera && bIvCorners(project, true, corners);
                for (int j = 0; four && j < 4; ++j) {
                    const double image[3] = {corners[j][0], corners[j][1], 1.0};
                    double internal[3] = {0.0, 0.0, 1.0};
                    // The corners are measured in the camera's plane instead of in image pixels.
                    // The first corner that cannot be converted ends the loop, and the region is
                    // left alone.
                    four = tam_camera_image_to_plane(&lens, image, internal);
                    plane[j][0] = internal[0];
                    plane[j][1] = internal[1];
                }
                if (four) {
                    // Width and height of a quad that need not be a rectangle: the distance
                    // between the middles of its left and right sides, and between those of its
                    // bottom and top sides.
                    const auto mid = [&](int a, int b, int axis) { return (plane[a][axis] + plane[b][axis]) / 2.0; };
                    const double sW = std::hypot(mid(0, 2, 0) - mid(1, 3, 0), mid(0, 2, 1) - mid(1, 3, 1));
                    const double sH = std::hypot(mid(0, 1, 0) - mid(2, 3, 0), mid(0, 1, 1) - mid(2, 3, 1));
                    const double aW = right - left;
                    const double aH = top - bottom;
                    const double aspect = info.dPixelAspectRatio > 0.0 ? info.dPixelAspectRatio : 1.0;
                    if (sW != 0.0 && sH != 0.0 && aW != 0.0 && aH != 0.0) {
                        // The surface's width over height divided by that of the active image,
                        // with the image's width corrected for its pixel aspect. A square surface
                        // on 1920 by 1080 square pixels gives 0.5625, a surface four times as wide
                        // as high gives 2.25.
                        const double ratio = (sW * std::fabs(aH)) / (sH * std::fabs(aW) * aspect);
                        const std::array<float, 4> roi = arrIvROIAt(p, f);
                        // About the region's centre, moved (never cut: it is no larger than
                        // the active image) where that centre would take it off the image.
                        const auto place = [](double& lo, double& hi, double centre, double size) {
                            // Both limits are copied first, because lo and hi are references and
                            // lo is overwritten before hi is worked out.
                            const double from = lo;
                            const double to = hi;
                            // Example: limits 0 and 1920, centre 300 and size 1080 would start at
                            // -240, so the start becomes 0 and the end 1080. The inner max keeps
                            // the clamp's upper limit from falling below its lower one through
                            // rounding, which std::clamp does not allow.
                            lo = std::clamp(centre - size / 2.0, from, std::max(from, to - size));
                            hi = lo + size;
                        };
                        // Above 1 the surface is the wider shape, so the full width stays and the
                        // height shrinks: 2.25 makes 1080 into 480. Otherwise the full height
                        // stays: 0.5625 makes the width 1920 into 1080.
                        if (ratio > 1.0)
                            place(bottom, top, (double(roi[kRoiBottom]) + roi[kRoiTop]) / 2.0 * h, aH / ratio);
                        else
                            place(left, right, (double(roi[kRoiLeft]) + roi[kRoiRight]) / 2.0 * w, aW * ratio);
                        write = true;
                    }
                }
            }
            if (write) {
                // Back from pixels to fractions, in the left, bottom, right, top order that
                // vIvWriteROI expects.
                const float roi[4] = {float(left / w), float(bottom / h), float(right / w), float(top / h)};
                Vosk::CompositeCommand command;
                vIvWriteROI(project, p, roi, command);
                if (fit) {
                    // One undo step, named as the viewer's edits are.
                    vStorePreEventTooState(project);
                    CW_MacroCommand macro(QStringLiteral("SetParameter"));
                    bMakeParameterChange(project, command, &macro, 1.0f, true);
                    vLogCommand(project, &macro);
                    vStorePostEventTooState(project);
                } else {
                    bMakeParameterChange(project, command, nullptr, 1.0f, true);
                }
            }
            // Not tied to the write: a Fit that found a camera but could not use the corners still
            // takes back the rendered surface and renders the frame again.
            if (camera) {
                bUndoRenderSurfaceCurrentFrame(project, false);
                vRenderCurrentFrameIfEnabled(project);
            }
        }
        vIvRefresh(true, true);
    });
}

void frmInsertPage::btnResetROI_clicked()
{
    vSetROI("btnResetROI_clicked", false);
}

void frmInsertPage::btnFitROIToSurface_clicked()
{
    vSetROI("btnFitROIToSurface_clicked", true);
}

void frmInsertPage::btnResetEdgeWidth_clicked()
{
    vCommitValues(
        "btnResetEdgeWidth_clicked",
        [](CW_Instance project, CW_InsertParameterSet* p, Vosk::CompositeCommand& command) {
            // With all four widths at zero, sltRenderOverlay no longer draws the inset frame of
            // the edge widths.
            for (auto* edge : {p->pEdgeWidthTop, p->pEdgeWidthBottom, p->pEdgeWidthLeft, p->pEdgeWidthRight})
                bSetParameterValueNow<float>(edge, 0.0f, project, &command);
        },
        true, true);
    vIvRefresh(true, true);
}

// ---- Alpha clips.

void frmInsertPage::vChooseAlphaClip(bool insert, int index)
{
    // Entry 0 of the list starts an import; any other entry links the clip it stands for. Both
    // ways end in the link step below, which differs only in what a refused clip does.
    auto* combo = insert ? ui.iccboxAlphaInsertClip : ui.iccboxAlphaInputClip;
    const auto alphaOf
        = [insert](CW_InsertParameterSet* p) { return insert ? p->pAlphaInsertClip : p->pAlphaBackgroundClip; };
    // Writes the clip the check accepts (a refused one as none, unless an import brought
    // it) into the macro and logs it as one step.
    const auto link = [&](CW_Instance project, CW_InsertParameterSet* p, CW_CLIP_ID chosen, bool imported) {
        vStorePreEventTooState(project);
        CW_MacroCommand macro(QStringLiteral("SetLinkToTracker"));
        // The check gets the same macro as the link, so whatever it adds there is undone together
        // with the link. It is not asked about clip 0, which means no alpha clip.
        const CW_CLIP_ID clip = chosen != 0 ? checkAlphaClip(this, chosen, &macro) : 0u;
        // A clip refused from the list is written as 0 and so clears the link. A refused import
        // leaves the previous link in place. The macro is logged in both cases.
        if (clip != 0 || !imported) {
            Vosk::CompositeCommand command;
            bSetParameterValueNow<unsigned int>(alphaOf(p), clip, project, &command);
            bMakeParameterChange(project, command, &macro, 1.0f, true);
        }
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
    };
    bCallReported(this, [&] {
        if (index != 0) {
            const CW_Instance project = pIvProject();
            CW_InsertParameterSet* p = pGetParameters(project);
            if (p)
                link(project, p, CW_CLIP_ID(combo->eGetCurrentClipID()), false);
            vIvRefresh(true, !p);
            return;
        }
        // The insert or background clip at the current frame is handed to the import dialog as its
        // preset.
        CW_CLIP_ID preset = 0;
        {
            // The inner block ends the lock before the dialog opens, so the engine is not held
            // while the user makes a choice. It is taken again afterwards.
            CW_AutoLock(&g_mtxEngine, insert ? "btnImportAlphaInserClip_clicked" : "btnImportAlphaInputClip_clicked");
            const CW_Instance project = pIvProject();
            CW_InsertParameterSet* p = pGetParameters(project);
            if (!p)
                return;
            const float f = float(uiGetFrameNumber(project));
            preset = insert ? p->pInsertClip->valueAt(f) : p->pBackgroundClip->valueAt(f);
        }
        // When the dialog ends without an import nothing is linked, and only the GUI is refreshed,
        // not the viewer's picture.
        if (!bRunNewProjectDialog(preset, true)) {
            vIvRefresh(false, true);
            return;
        }
        CW_AutoLock(&g_mtxEngine, insert ? "btnImportAlphaInsertClip_clicked" : "btnImportAlphaInputClip_clicked");
        // Project and parameters are fetched again, since those read before the dialog may no
        // longer hold after it.
        const CW_Instance project = pIvProject();
        if (CW_InsertParameterSet* p = pGetParameters(project)) {
            // The import itself returns no clip number, so the project's last clip is taken as the
            // imported one.
            link(project, p, eGetLastClipID(project), true);
        }
        vIvRefresh(true, true);
    });
}

void frmInsertPage::iccboxAlphaInputClip_activated(int index)
{
    vChooseAlphaClip(false, index);
}

void frmInsertPage::iccboxAlphaInsertClip_activated(int index)
{
    vChooseAlphaClip(true, index);
}

// ---- Nudges, offsets and the tracking-scale reference.

void frmInsertPage::vNudge(float dx, float dy)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnNudgeUp_clicked");
        const CW_Instance project = pIvProject();
        if (!bIsValidInstance(project))
            return;
        // The points have to move before the warped selection is taken back and the frame
        // rendered, so that the new picture shows the moved mesh.
        bMoveAllSelectedMeshPoints(project, true, dx, dy);
        bUndoWarpSelectionCurrentFrame(project, true);
        vRenderCurrentFrameIfEnabled(project);
        vIvRefresh(true, true);
    });
}

bool frmInsertPage::bTakesViewerKey(const QKeyEvent* key) const
{
    // Arrow keys count only without modifiers and while the warper mesh is shown, which leaves
    // combinations such as Ctrl+Left to the rest of the program. The keypad modifier is ignored
    // because Qt may set it on plain arrows.
    const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Left
        || key->key() == Qt::Key_Right;
    return arrow && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && pGetViewOptionsManager()->showWarperMesh;
}

bool frmInsertPage::event(QEvent* e)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing a shortcut bound to it. The key press itself is not handled here.
    if (e->type() == QEvent::ShortcutOverride && bTakesViewerKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return CWKControlForm::event(e);
}

void frmInsertPage::btnNudgeUp_clicked()
{
    // Up is a positive step, so the nudge counts y upwards, unlike the viewer's mouse points.
    vNudge(0.0f, 0.1f);
}

void frmInsertPage::btnNudgeDown_clicked()
{
    vNudge(0.0f, -0.1f);
}

void frmInsertPage::btnNudgeLeft_clicked()
{
    vNudge(-0.1f, 0.0f);
}

void frmInsertPage::btnNudgeRight_clicked()
{
    vNudge(0.1f, 0.0f);
}

void frmInsertPage::btnResetOffset_clicked()
{
    // Every offset goes back to the value a new layer has. Shear Y too: a shear of one
    // would leave the insert slanted.
    vCommitValues(
        "btnResetOffset_clicked",
        [](CW_Instance project, CW_InsertParameterSet* p, Vosk::CompositeCommand& command) {
            // The scale is the one offset whose neutral value is 1, because it multiplies; the
            // others are added amounts or slants, and 0 leaves the insert unchanged.
            const std::pair<Murn::NumericParameter<double>*, double> defaults[] = {{p->pOffsetTranslationX, 0.0},
                {p->pOffsetTranslationY, 0.0}, {p->pOffsetRotationZ, 0.0}, {p->pOffsetScale, 1.0},
                {p->pOffsetShearX, 0.0}, {p->pOffsetShearY, 0.0}, {p->pOffsetElationX, 0.0}, {p->pOffsetElationY, 0.0}};
            for (const auto& [parameter, value] : defaults)
                bSetParameterValueNow<double>(parameter, value, project, &command);
        },
        true, true);
}

void frmInsertPage::btnTrackingScaleReferenceThisFrame_clicked()
{
    vWithParameters("btnTrackingScaleReferenceThisFrame_clicked", [&](CW_Instance project, CW_InsertParameterSet* p) {
        // Stores the number of the current frame, so the reference stays there when the user moves
        // to another frame. Only the GUI is refreshed.
        bSetParameterValueCmd<unsigned int>(p->pTrackingScaleReferenceFrame, uiGetFrameNumber(project), project);
        vIvRefresh(false, true);
    });
}

void frmInsertPage::btnFitSurfaceToROI_clicked()
{
    // The counterpart of Fit ROI: the region stays and the surface is reshaped to the region's
    // proportions, with its centre, twist and the product of its two midlines kept.
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "btnFitSurfaceToROI_clicked");
        const CW_Instance project = pIvProject();
        CW_InsertParameterSet* p = pGetParameters(project);
        const float f = p ? float(uiGetFrameNumber(project)) : 0.0f;
        const IvInsertClip clip = stctIvInsertClip(project, p, f);
        Tam_Camera lens;
        // The order of the tests matters: p is read only after the clip tested true, which cannot
        // happen with a null p. This early exit refreshes the display but renders nothing.
        if (!clip || !getCamera(project, p->pBackgroundClip->valueAt(f), unsigned(f), lens)) {
            vIvRefresh(true, true);
            return;
        }
        float corners[4][2];
        double plane[4][2] = {};
        bool four = bIvCorners(project, false, corners);
        for (int j = 0; four && j < 4; ++j) {
            const double image[3] = {corners[j][0], corners[j][1], 1.0};
            double internal[3] = {0.0, 0.0, 1.0};
            four = tam_camera_image_to_plane(&lens, image, internal);
            plane[j][0] = internal[0];
            plane[j][1] = internal[1];
        }
        if (four) {
            // Corners 0 and 1 are the bottom ones, 2 and 3 the top, 0 and 2 on the left. Each
            // corner is the centre plus or minus half of each midline (U from the left side's
            // middle to the right side's, V from the bottom's to the top's) plus or minus the
            // quad's twist E: scaling U and V scales the midlines and keeps the centre.
            double centre[2] = {0.0, 0.0};
            // For the corners (0,0), (4,0), (0,2), (4,2) the loop gives the centre (2,1), U =
            // (4,0), V = (0,2) and E = (0,0). E differs from zero as soon as the quad is not a
            // parallelogram.
            double u[2] = {0.0, 0.0};
            double v[2] = {0.0, 0.0};
            double e[2] = {0.0, 0.0};
            // The signs of each corner along U and V, in corner order: s is -1 on the left and 1
            // on the right, t is -1 at the bottom and 1 at the top. Their product is the sign of
            // the twist. The same tables take the quad apart and put it together again.
            const double s[4] = {-1.0, 1.0, -1.0, 1.0};
            const double t[4] = {-1.0, -1.0, 1.0, 1.0};
            for (int j = 0; j < 4; ++j)
                for (int axis = 0; axis < 2; ++axis) {
                    centre[axis] += plane[j][axis] / 4.0;
                    u[axis] += s[j] * plane[j][axis] / 2.0;
                    v[axis] += t[j] * plane[j][axis] / 2.0;
                    e[axis] += s[j] * t[j] * plane[j][axis] / 4.0;
                }
            const double sW = std::hypot(u[0], u[1]);
            const double sH = std::hypot(v[0], v[1]);
            const std::array<float, 4> roi = arrIvROIAt(p, f);
            // A missing or zero pixel aspect counts as square pixels.
            const double aspect = clip.pInfo->dPixelAspectRatio > 0.0 ? clip.pInfo->dPixelAspectRatio : 1.0;
            // The region's size in square pixels. The absolute values let a region that is turned
            // over still give a usable shape.
            const double rW = std::fabs(double(roi[kRoiRight]) - roi[kRoiLeft]) * clip.dWidth * aspect;
            const double rH = std::fabs(double(roi[kRoiTop]) - roi[kRoiBottom]) * clip.dHeight;
            if (sW > 0.0 && sH > 0.0 && rW > 0.0 && rH > 0.0) {
                // The axis that must grow is stretched, then both are scaled back so that
                // the area stays.
                const double stretch = (rW / rH) / (sW / sH);
                const double grow = stretch > 1.0 ? stretch : 1.0 / stretch;
                // Continuing with 4: keep is 0.5, a becomes 2 and b becomes 0.5, so the surface
                // turns from 4 by 2 into 8 by 1 and the product stays 8. A region of 1:2 gives
                // 0.25, so a = 0.5 and b = 2, and the surface becomes 2 by 4.
                const double keep = 1.0 / std::sqrt(grow);
                const double a = (stretch > 1.0 ? grow : 1.0) * keep;
                const double b = (stretch > 1.0 ? 1.0 : grow) * keep;
                float moved[4][2];
                bool inside = true;
                for (int j = 0; j < 4; ++j) {
                    // Rebuilds each corner from the parts. With a and b at 1 this returns the
                    // original corner; the twist is added unscaled.
                    const double internal[3]
                        = {centre[0] + s[j] * a * u[0] / 2.0 + t[j] * b * v[0] / 2.0 + s[j] * t[j] * e[0],
                            centre[1] + s[j] * a * u[1] / 2.0 + t[j] * b * v[1] / 2.0 + s[j] * t[j] * e[1], 1.0};
                    double image[3] = {0.0, 0.0, 1.0};
                    // After the first failed conversion the rest are skipped and the surface is
                    // not written, so it is moved with all four corners or not at all.
                    inside = inside && tam_camera_plane_to_image(&lens, internal, image);
                    moved[j][0] = float(image[0]);
                    moved[j][1] = float(image[1]);
                }
                if (inside) {
                    const bool keepNone[4] = {false, false, false, false};
                    vStorePreEventTooState(project);
                    CW_MacroCommand macro(QStringLiteral("SetParameter"));
                    vSetSurfacePosition(project, moved, keepNone, &macro);
                    vLogCommand(project, &macro);
                    vStorePostEventTooState(project);
                }
            }
        }
        // Runs whether or not the surface was moved, so the frame is rendered again even when a
        // corner had no position.
        bUndoRenderSurfaceCurrentFrame(project, false);
        vRenderCurrentFrameIfEnabled(project);
        vIvRefresh(true, true);
    });
}

// ---- The viewer's mouse.

bool frmInsertPage::bNearROIEdge(CW_Instance project, CW_InsertParameterSet* p, float x, float y, bool near[4])
{
    // The answer is cleared first because the tests below can return early. Order: left, right,
    // bottom, top; two neighbouring entries are set near a corner.
    std::fill(near, near + 4, false);
    const CW_TOOL tool = eGetCurrentToolType(project);
    // No edge can be grabbed while the overlays are hidden or the layer is invisible. A locked
    // layer is refused a few lines below.
    if (!p || tool == kiToolPan || tool == kiToolZoom || bGetHideOverlays(project) || !bCurrentLayerVisible(project))
        return false;
    CW_LayerParameterSet* layer = pGetLayerParameterSet<CW_LayerParameterSet>(project, iGetCurrentSelectionID(project));
    const float f = float(uiGetFrameNumber(project));
    if (layer && pGetLayerLocked(layer)->valueAt(f))
        return false;
    const CW_CLIP_ID insert = p->pInsertClip->valueAt(f);
    const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
    const CW_BaseClipInfo* info = insert != 0 ? pcstctGetBaseClipInfo(project, insert) : nullptr;
    // The region belongs to the insert clip, so it can be grabbed only while the viewer shows that
    // clip. The base clips are compared, so different clip numbers with the same base still match.
    if (!info || shown == 0 || eGetBaseClipID(project, insert) != eGetBaseClipID(project, shown))
        return false;
    const float zoom = fGetZoom(project);
    // The pick size is a distance on the screen. Divided by the zoom it becomes image pixels: 10
    // at a zoom of 2 is 5. At a zoom of 0 it is used as it is.
    float t = zoom > 0.0f ? float(uiGetPickSize(project)) / zoom : float(uiGetPickSize(project));
    if (bIvInterlaced(info)) {
        // The pointer's y counts full frame lines while the clip's height below is that of one
        // field, so y is halved to match it, and the pick distance with it.
        t /= 2.0f;
        y /= 2.0f;
    }
    const double w = info->uiWidth;
    const double h = info->uiHeight;
    const std::array<float, 4> roi = arrIvROIAt(p, f);
    const double l = roi[kRoiLeft] * w;
    const double b = roi[kRoiBottom] * h;
    const double r = roi[kRoiRight] * w;
    const double top = roi[kRoiTop] * h;
    // Pixel edges rather than centres, heights counted upwards.
    const double px = x + 0.5;
    // The middle of the top row, y = 0 in a clip of 1080 lines, becomes 1079.5, and the bottom row
    // becomes 0.5.
    const double py = h - (y + 0.5);
    // Near an edge means closer than t to its line and within its length, extended by t at both
    // ends. The extension is what makes a corner report both of its edges, even from slightly
    // outside the region.
    near[0] = t > std::fabs(px - l) && b - t <= py && py <= top + t;
    near[1] = t > std::fabs(px - r) && b - t <= py && py <= top + t;
    near[2] = t > std::fabs(py - b) && l - t <= px && px <= r + t;
    near[3] = t > std::fabs(py - top) && l - t <= px && px <= r + t;
    // Stored even when no edge is near, in the same units a drag uses. mousePress takes these as
    // the starting point of the drag; mouseMove, which only wants the cursor, puts the old values
    // back.
    m_fPressX = float(px);
    m_fPressY = float(py);
    return near[0] || near[1] || near[2] || near[3];
}

void frmInsertPage::vWithViewerInput(
    const char* tag, const std::function<void(CW_Instance, CW_InsertParameterSet*)>& work)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, tag);
        const CW_Instance project = pIvProject();
        // The work gets a valid project, but the parameters may still be null and each caller has
        // to test them. With an invalid project nothing runs at all.
        if (bIsValidInstance(project))
            work(project, pGetParameters(project));
    });
}

bool frmInsertPage::bDraggingROI() const
{
    // Only the four edge flags count. kWhole alone is no drag, as it says nothing about which axis
    // moves.
    return std::any_of(m_abDragFlags, m_abDragFlags + 4, [](bool flag) { return flag; });
}

void frmInsertPage::mousePress(
    float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, bool& showMenu, bool* menuItems)
{
    vWithViewerInput("mousePress", [&](CW_Instance project, CW_InsertParameterSet* p) {
        bool near[4] = {false, false, false, false};
        if (bNearROIEdge(project, p, x, y, near)) {
            // All five flags, kWhole included, so nothing of an earlier drag is left over.
            std::fill(m_abDragFlags, m_abDragFlags + 5, false);
            const float f = float(uiGetFrameNumber(project));
            // Not tested again: bNearROIEdge has just found this clip's description at the same
            // frame, so pInfo is not null.
            const IvInsertClip clip = stctIvInsertClip(project, p, f);
            const std::array<float, 4> roi = arrIvROIAt(p, f);
            // The region at the press. The locked ratio is measured from it during the drag, and
            // the release restores it so that undo leads back here.
            std::copy(roi.begin(), roi.end(), m_afStartROI);
            std::copy(roi.begin(), roi.end(), m_afWorkingROI);
            const double px = m_fPressX;
            const double py = m_fPressY;
            const double l = roi[kRoiLeft] * clip.pInfo->uiWidth;
            const double r = roi[kRoiRight] * clip.pInfo->uiWidth;
            const double h = clip.pInfo->uiHeight;
            const double b = roi[kRoiBottom] * h;
            const double t = roi[kRoiTop] * h;
            // In a region narrower than the pick distance both edges are near, and the closer one
            // wins. With edges at 100 and 106 and the pointer at 102, the distances are 2 and 4,
            // so the left edge is taken.
            const bool toLeft = std::fabs(px - l) <= std::fabs(px - r);
            const bool toBottom = std::fabs(py - b) <= std::fabs(py - t);
            // A -1 leaves that axis alone, so a single edge moves in one direction and a corner in
            // both.
            const auto grab = [&](int horizontal, int vertical) {
                if (horizontal >= 0) {
                    m_abDragFlags[horizontal] = true;
                    m_fDragOffsetX = float(px - (horizontal == kLeft ? l : r));
                }
                if (vertical >= 0) {
                    m_abDragFlags[vertical] = true;
                    m_fDragOffsetY = float(py - (vertical == kBottom ? b : t));
                }
            };
            // The corners have to be tested before the single edges, because a press near a corner
            // also satisfies the tests for each of its two edges.
            if (near[0] && near[3] && toLeft && !toBottom)
                grab(kLeft, kTop);
            else if (near[0] && near[2] && toLeft && toBottom)
                grab(kLeft, kBottom);
            else if (near[1] && near[2] && !toLeft && toBottom)
                grab(kRight, kBottom);
            else if (near[1] && near[3] && !toLeft && !toBottom)
                grab(kRight, kTop);
            else if (near[0] && toLeft)
                grab(kLeft, -1);
            else if (near[1] && !toLeft)
                grab(kRight, -1);
            else if (near[2] && toBottom)
                grab(-1, kBottom);
            else if (near[3] && !toBottom)
                grab(-1, kTop);
            else if (near[0] || near[1])
                grab(near[0] ? kLeft : kRight, -1);
            else
                grab(-1, near[2] ? kBottom : kTop);
            // Set in addition to the grabbed edges, which decide the direction: by an edge the
            // region slides along one axis, by a corner along both.
            m_abDragFlags[kWhole] = (flags & kiMoveWholeFlag) != 0;
            m_iDragCounter = 0;
            // The region takes the press, so no context menu opens and the engine's tools do not
            // see it.
            showMenu = false;
            return;
        }
        const IvToolOptions o = stctIvToolOptions();
        vButtonDown(project, flags, redraw, menuItems, KeyframeManager::instance()->bGetAutokey(), x, y, o.bLayers,
            o.bAllLayers, o.bTangents, o.bAllTangents, o.bExtras, o.bSurface, false, false, false, false, false, 0,
            o.bSurface, o.bMesh, o.iLevel, o.bSurface, true, false, false, false);
        // The tool's position at the press. mouseRelease compares it with the position then and
        // renders only if the tool has moved.
        m_bToolPositionValid = bGetToolPosition(project, m_fToolX, m_fToolY);
    });
}

void frmInsertPage::vRoiDragMove(
    CW_Instance project, CW_InsertParameterSet* p, float x, float y, CW_INPUTDEVICEFLAGS flags)
{
    const float f = float(uiGetFrameNumber(project));
    const IvInsertClip clip = stctIvInsertClip(project, p, f);
    if (!clip)
        return;
    const double w = clip.pInfo->uiWidth;
    const double h = clip.pInfo->uiHeight;
    const double px = x + 0.5;
    // The same conversion as in bNearROIEdge. The two must agree, because the step is the
    // difference between this point and the one stored there.
    const double py = h - ((bIvInterlaced(clip.pInfo) ? y / 2.0 : y) + 0.5);
    // Fine dragging takes a tenth of the way: 10 pixels on a width of 1000 move the edge by 0.001
    // instead of 0.01. As the steps are relative, the edge does not jump when the flag changes
    // during the drag.
    const double factor = (flags & kiFineFlag) ? 0.1 : 1.0;
    const double dx = (px - m_fPressX) * factor / w;
    const double dy = (py - m_fPressY) * factor / h;
    // Each step starts from the values the previous one wrote to the parameters.
    std::array<float, 4> roi = arrIvROIAt(p, f);
    const bool horizontal = m_abDragFlags[kLeft] || m_abDragFlags[kRight];
    const bool vertical = m_abDragFlags[kBottom] || m_abDragFlags[kTop];
    if (m_abDragFlags[kWhole]) {
        if (horizontal) {
            roi[kRoiLeft] += float(dx);
            roi[kRoiRight] += float(dx);
        }
        if (vertical) {
            roi[kRoiBottom] += float(dy);
            roi[kRoiTop] += float(dy);
        }
    } else {
        // An edge moves only while it stays on its side: the region never turns over.
        if (m_abDragFlags[kLeft] && roi[kRoiLeft] + dx < roi[kRoiRight])
            roi[kRoiLeft] += float(dx);
        // Tested against the left edge. A step that would reach or cross it is dropped as a whole,
        // not shortened: from 0.50 with the left edge at 0.48, a step of -0.03 leaves the right
        // edge at 0.50.
        if (m_abDragFlags[kRight] && roi[kRoiRight] + dx > roi[kRoiLeft])
            roi[kRoiRight] += float(dx);
        if (m_abDragFlags[kBottom] && roi[kRoiBottom] + dy < roi[kRoiTop])
            roi[kRoiBottom] += float(dy);
        if (m_abDragFlags[kTop] && roi[kRoiTop] + dy > roi[kRoiBottom])
            roi[kRoiTop] += float(dy);
        // The ratio comes from the region at the press, not from the last step, so rounding does
        // not add up over a long drag. A region without width or height at the press has no ratio,
        // and the lock is skipped.
        const double startW = double(m_afStartROI[kRoiRight]) - m_afStartROI[kRoiLeft];
        const double startH = double(m_afStartROI[kRoiTop]) - m_afStartROI[kRoiBottom];
        if (ui.chkbxLockAspectRatio->isChecked() && startW > 0.0 && startH > 0.0) {
            const double k = startW / startH;
            const double width = double(roi[kRoiRight]) - roi[kRoiLeft];
            const double height = double(roi[kRoiTop]) - roi[kRoiBottom];
            if (horizontal && vertical) {
                // The two replacements stand in for a side without length: zero width counts as
                // far too narrow, zero height as far too wide, and nothing is divided by zero.
                const double ratio = width <= 0.0 ? 0.0 : height <= 0.0 ? double(FLT_MAX) : width / height;
                // The edge the pointer moved less in proportion follows the other.
                if (ratio < k) {
                    // The side too long for the ratio is shortened at its dragged edge, and the
                    // edge opposite stays. From 0.4 by 0.2, k is 2: a corner dragged to 0.5 by 0.3
                    // gives height 0.25, and one dragged to 0.6 by 0.2 gives width 0.4.
                    if (m_abDragFlags[kBottom])
                        roi[kRoiBottom] = float(roi[kRoiTop] - width / k);
                    else
                        roi[kRoiTop] = float(roi[kRoiBottom] + width / k);
                } else {
                    if (m_abDragFlags[kLeft])
                        roi[kRoiLeft] = float(roi[kRoiRight] - k * height);
                    else
                        roi[kRoiRight] = float(roi[kRoiLeft] + k * height);
                }
            } else if (horizontal) {
                // With one edge dragged, the other axis follows about its centre: at k = 2 a width
                // of 0.5 gives a height of 0.25, half of it on each side.
                const double c = (double(roi[kRoiBottom]) + roi[kRoiTop]) / 2.0;
                roi[kRoiBottom] = float(c - width / 2.0 / k);
                roi[kRoiTop] = float(c + width / 2.0 / k);
            } else if (vertical) {
                const double c = (double(roi[kRoiLeft]) + roi[kRoiRight]) / 2.0;
                roi[kRoiLeft] = float(c - k * height / 2.0);
                roi[kRoiRight] = float(c + k * height / 2.0);
            }
        }
    }
    // The next step is measured from here. Without this, each move would add the whole way since
    // the press again.
    m_fPressX = float(px);
    m_fPressY = float(py);
    std::copy(roi.begin(), roi.end(), m_afWorkingROI);
    // Written without an undo step, so the parameters hold the dragged region while the button is
    // down. vRoiDragRelease depends on finding it there.
    vIvWriteROINow(project, p, roi.data());
    ++m_iDragCounter;
    sltRestoreParameters(project);
}

void frmInsertPage::mouseMove(float x, float y, CW_INPUTDEVICEFLAGS flags, bool& redraw, CW_CURSOR& cursor)
{
    vWithViewerInput("mouseMove", [&](CW_Instance project, CW_InsertParameterSet* p) {
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project);
        // Without a shown clip the description of clip 1 is used; it only decides whether y is
        // halved. sltRenderOverlay falls back to the same clip.
        const CW_BaseClipInfo* shownInfo = pcstctGetBaseClipInfo(project, shown != 0 ? shown : 1);
        // Kept for the zoom window that sltRenderOverlay draws at the pointer, so it is updated
        // during a region drag as well.
        lastPointerX = x;
        lastPointerY = bIvInterlaced(shownInfo) ? y / 2.0f : y;
        // A running region drag takes the move for itself, and the engine's tools are not told of
        // it.
        if (p && bDraggingROI()) {
            vRoiDragMove(project, p, x, y, flags);
            redraw = true;
            cursor = kiEdgeCursor;
            return;
        }
        const ViewOptionsManager* v = pGetViewOptionsManager();
        if (v->showZoomWindows)
            redraw = true;
        // bNearROIEdge stores the pointer in these members as a side effect. A mere hover must not
        // change the stored point, so it is saved here and put back after the call.
        const float pressX = m_fPressX;
        const float pressY = m_fPressY;
        bool near[4] = {false, false, false, false};
        const CW_CURSOR own = bNearROIEdge(project, p, x, y, near) ? kiEdgeCursor : 0;
        m_fPressX = pressX;
        m_fPressY = pressY;
        const IvToolOptions o = stctIvToolOptions();
        // Called even when a region edge is under the pointer, since the engine's tool may need
        // the move. Its cursor wins; the edge cursor shows only when the engine returns 0.
        const CW_CURSOR engine = eMove(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, o.bLayers,
            o.bAllLayers, o.bTangents, o.bAllTangents, o.bExtras, o.bSurface, false, false, false, false, false, 0,
            o.bSurface, o.bMesh, o.iLevel, o.bSurface, true, false, false, false);
        cursor = engine != 0 ? engine : own;
    });
}

void frmInsertPage::vRoiDragRelease(CW_Instance project, CW_InsertParameterSet* p)
{
    const float f = float(uiGetFrameNumber(project));
    const IvInsertClip clip = stctIvInsertClip(project, p, f);
    if (!clip)
        return;
    const double w = clip.pInfo->uiWidth;
    const double h = clip.pInfo->uiHeight;
    // The drag becomes one undo step in this order: read the dragged region, write the starting
    // one back without a command, then write the final one through the macro. The change is thus
    // recorded from the region at the press, not from the last mouse step.
    vStorePreEventTooState(project);
    CW_MacroCommand macro(QStringLiteral("SetParameter"));
    // Must be read before the starting region is written back below, which overwrites these
    // values.
    const std::array<float, 4> dragged = arrIvROIAt(p, f);
    float start[4];
    std::copy(m_afStartROI, m_afStartROI + 4, start);
    // A region that had collapsed at the press gets two pixels about its centre.
    if (!(start[kRoiRight] > start[kRoiLeft])) {
        const double c = (double(start[kRoiLeft]) + start[kRoiRight]) / 2.0;
        start[kRoiLeft] = float(c - 1.0 / w);
        start[kRoiRight] = float(c + 1.0 / w);
    }
    if (!(start[kRoiTop] > start[kRoiBottom])) {
        const double c = (double(start[kRoiBottom]) + start[kRoiTop]) / 2.0;
        start[kRoiBottom] = float(c - 1.0 / h);
        start[kRoiTop] = float(c + 1.0 / h);
    }
    // No command here on purpose: this write only sets the old value that the recorded change
    // below starts from.
    vIvWriteROINow(project, p, start);
    float final[4];
    std::copy(dragged.begin(), dragged.end(), final);
    const bool horizontal = m_abDragFlags[kLeft] || m_abDragFlags[kRight];
    const bool vertical = m_abDragFlags[kBottom] || m_abDragFlags[kTop];
    const double startW = double(start[kRoiRight]) - start[kRoiLeft];
    const double startH = double(start[kRoiTop]) - start[kRoiBottom];
    // Each move added the same step to both edges in float. Working out the far edge from the
    // starting size removes the rounding gathered on the way, so a moved region keeps its size.
    if (m_abDragFlags[kWhole]) {
        // The moved edge's opposite follows at the start's distance.
        if (horizontal) {
            if (m_abDragFlags[kLeft])
                final[kRoiRight] = float(final[kRoiLeft] + startW);
            else
                final[kRoiLeft] = float(final[kRoiRight] - startW);
        }
        if (vertical) {
            if (m_abDragFlags[kBottom])
                final[kRoiTop] = float(final[kRoiBottom] + startH);
            else
                final[kRoiBottom] = float(final[kRoiTop] - startH);
        }
    } else if (ui.chkbxLockAspectRatio->isChecked() && startW > 0.0 && startH > 0.0) {
        // Sets the locked ratio once more from the final edges. Where the moves already held it,
        // only rounding is cleared. For a corner both flags are set and the width decides the
        // height.
        const double k = startW / startH;
        const double width = double(final[kRoiRight]) - final[kRoiLeft];
        const double height = double(final[kRoiTop]) - final[kRoiBottom];
        if (horizontal) {
            const double c = (double(final[kRoiBottom]) + final[kRoiTop]) / 2.0;
            final[kRoiBottom] = float(c - width / 2.0 / k);
            final[kRoiTop] = float(c + width / 2.0 / k);
        } else if (vertical) {
            const double c = (double(final[kRoiLeft]) + final[kRoiRight]) / 2.0;
            final[kRoiLeft] = float(c - k * height / 2.0);
            final[kRoiRight] = float(c + k * height / 2.0);
        }
    }
    Vosk::CompositeCommand command;
    vIvWriteROI(project, p, final, command);
    // The only recorded change of the drag. It goes into the macro, which is then logged between
    // the stored states before and after.
    bMakeParameterChange(project, command, &macro, 1.0f, true);
    vLogCommand(project, &macro);
    vStorePostEventTooState(project);
    vRenderCurrentFrameIfEnabled(project);
}

void frmInsertPage::mouseRelease(float x, float y, CW_INPUTDEVICEFLAGS flags, bool&)
{
    vWithViewerInput("mouseRelease", [&](CW_Instance project, CW_InsertParameterSet* p) {
        // If the overlays were hidden during a drag, the release goes to the engine and no undo
        // step is made for the region.
        if (p && bDraggingROI() && !bGetHideOverlays(project)) {
            vRoiDragRelease(project, p);
        } else {
            float nowX = 0.0f;
            float nowY = 0.0f;
            // A position has to be known both at the press and now. A click that leaves the tool
            // where it was therefore causes no new render.
            const bool moved = m_bToolPositionValid && bGetToolPosition(project, nowX, nowY)
                && (nowX != m_fToolX || nowY != m_fToolY);
            const IvToolOptions o = stctIvToolOptions();
            vButtonUp(project, flags, KeyframeManager::instance()->bGetAutokey(), x, y, eGetCurrentToolType(project),
                eGetCurrentToolState(project), o.bLayers, o.bAllLayers, o.bTangents, o.bAllTangents, o.bExtras,
                o.bSurface, false, false, false, false, false, 0, o.bSurface, o.bMesh, o.iLevel, o.bSurface, true,
                false, false, false);
            if (moved)
                vRenderCurrentFrameIfEnabled(project);
        }
        // Cleared after either branch. An edge flag left set would make the next move with no
        // button pressed drag the region.
        std::fill(m_abDragFlags, m_abDragFlags + 5, false);
        m_iDragCounter = 0;
        m_bToolPositionValid = false;
        vIvRefresh(true, true);
    });
}

// ---- The overlay.

void frmInsertPage::sltRenderOverlay(bool)
{
    bCallReported(this, [&] {
        CW_AutoLock(&g_mtxEngine, "sltRenderOverlay");
        const CW_Instance project = pIvProject();
        if (!bIsValidInstance(project))
            return;
        const unsigned int frame = uiGetFrameNumber(project);
        const float f = float(frame);
        // Clip 1 stands in when no clip is shown, as in mouseMove, so that the comparisons and the
        // zoom window below have a clip to work with.
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project) != 0 ? eGetClipIDToDisplay(project) : 1u;
        const ViewOptionsManager* v = pGetViewOptionsManager();
        CW_InsertParameterSet* p = pGetParameters(project);
        std::string error;
        if (v->showWarpedOverlay) {
            // The warped display is switched on for this one call and off again after it, also
            // when the render fails. Nothing drawn later is affected.
            vSetWarpedFrameDisplay(project, true);
            if (!bRenderWarpedOverlayImage(project, false, false, true, error))
                vIvDrawError(project, error);
            vSetWarpedFrameDisplay(project, false);
        }

        // The engine gets these values together with the flag that says whether they are a real
        // position.
        float toolX = FLT_MAX;
        float toolY = FLT_MAX;
        const bool tool = bGetToolPosition(project, toolX, toolY);
        const bool hidden = bGetHideOverlays(project);
        const bool depth = p && p->pApply3DSurfaceDepthEffect->valueAt(f);
        // The same string serves several calls. It is cleared before each one so that an earlier
        // message is not drawn a second time.
        error.clear();
        // Hidden overlays still go through the engine, with the display options off and the
        // opacity at 0. The viewer's background and the tool's position are passed in both cases.
        const bool drawn = hidden
            ? bRenderSelections(project, CW_MODULE_INSERT, false, false, 0.0f, stctViewerBackground(), error, tool,
                toolX, toolY, 0.0f, false, false, false, false, false, false, false, false, false, false, false, false,
                0, 0, false, false, false, false, false, unsigned(-1), false, 0, false, false, false, false, false)
            : bRenderSelections(project, CW_MODULE_INSERT, false, v->colourise, v->colouriseOpacity,
                stctViewerBackground(), error, tool, toolX, toolY, 0.0f, v->bShowLayers(), v->bShowAllLayers(),
                v->bShowLayers() && v->showSplines, v->bShowTangents(), v->bShowAllTangents(), v->bShowLayerExtras(),
                v->bShowLayers() && v->layerOverlayOptionB, v->bShowSurface(), false, v->bShowSurface(), false,
                v->bShowGrid(), frmViewerPreferences::iGetViewerGridX(), frmViewerPreferences::iGetViewerGridY(), false,
                false, false, true, true, unsigned(-1), v->bShowWarperMesh(), v->meshResolutionLevel, v->bShowSurface(),
                true, depth, false, false);
        if (!drawn)
            vIvDrawError(project, error);
        if (!p)
            return;

        Tam_Camera camera;
        const CW_CLIP_ID insert = p->pInsertClip->valueAt(f);
        const CW_CLIP_ID background = p->pBackgroundClip->valueAt(f);
        const bool haveCamera = getCamera(project, background, frame, camera);
        // The crop window is drawn only where the insert clip is the one shown and the layer is
        // visible, the same conditions bNearROIEdge sets for grabbing its edges.
        if (haveCamera && bCurrentLayerVisible(project) && insert != 0
            && eGetBaseClipID(project, insert) == eGetBaseClipID(project, shown)) {
            error.clear();
            if (!bRenderImageCropWindow(project, error))
                vIvDrawError(project, error);
            // While an edge is held, the zoom window follows the pointer position that mouseMove
            // stored last, already halved for field-based clips.
            if (v->showZoomWindows && std::any_of(m_abDragFlags, m_abDragFlags + 4, [](bool flag) { return flag; })) {
                error.clear();
                if (!bRenderMousePosition(project, 0, shown, true, 0, false, frame, lastPointerX, lastPointerY, false,
                        std::string(), 0, 0, true, lastPointerX, lastPointerY, error))
                    vIvDrawError(project, error);
            }
        }

        CW_LayerParameterSet* layer
            = pGetLayerParameterSet<CW_LayerParameterSet>(project, iGetCurrentSelectionID(project));
        // No selected layer counts as unlocked; only a layer locked at this frame hides the
        // marker.
        const bool unlocked = !layer || !pGetLayerLocked(layer)->valueAt(f);
        const bool onBackground
            = background != 0 && eGetBaseClipID(project, background) == eGetBaseClipID(project, shown);
        float offset[4][2];
        float surface[4][2];
        Tam_Mat33 h;
        Tam_Camera warp;
        // The corner positions serve only as a test that the surface and its offset are complete
        // at this frame. The homography and the warp camera are filled by the last call, so both
        // may be read only when mapped is true.
        const bool mapped = v->bShowSurface() && bIvCorners(project, true, offset)
            && bIvCorners(project, false, surface) && bGetSurfaceHomographyAndWarpCamera(project, h, warp);
        if (mapped && onBackground && unlocked) {
            // The surface's 3D offset: its axis at the corner-axis angle through the centre of
            // the square, and a small circle there.
            const double a = double(p->pCornerAxisZ->valueAt(f)) * M_PI / 180.0;
            std::vector<std::array<double, 3>> axis = {
                arrIvMap(h, -0.2 * std::cos(a), -0.2 * std::sin(a)), arrIvMap(h, 0.2 * std::cos(a), 0.2 * std::sin(a))};
            std::vector<std::array<double, 3>> circle;
            // Runs to 30 inclusive: 31 points make 30 segments, and the last point falls on the
            // first and closes the circle.
            for (int k = 0; k <= 30; ++k)
                circle.push_back(
                    arrIvMap(h, 0.02 * std::cos(2.0 * M_PI * k / 30.0), 0.02 * std::sin(2.0 * M_PI * k / 30.0)));
            // A third value of zero or less has no usable place in the picture: the division would
            // fail or mirror the point. One such point is enough to leave the whole marker out.
            const auto front = [](const std::array<double, 3>& q) { return q[2] > 0.0; };
            if (std::all_of(axis.begin(), axis.end(), front) && std::all_of(circle.begin(), circle.end(), front)) {
                // Has to live until the last segment is drawn, as its destructor switches the
                // smoothing off.
                IvSmoothLines lines(0.0f, 1.0f, 1.0f, 1.0f);
                vRenderLineWithDistortion(project, warp, axis[0][0] / axis[0][2], axis[0][1] / axis[0][2],
                    axis[1][0] / axis[1][2], axis[1][1] / axis[1][2]);
                for (std::size_t k = 0; k + 1 < circle.size(); ++k)
                    vRenderLineWithDistortion(project, warp, circle[k][0] / circle[k][2], circle[k][1] / circle[k][2],
                        circle[k + 1][0] / circle[k + 1][2], circle[k + 1][1] / circle[k + 1][2]);
            }
        }
        const float top = p->pEdgeWidthTop->valueAt(f);
        const float bottom = p->pEdgeWidthBottom->valueAt(f);
        const float left = p->pEdgeWidthLeft->valueAt(f);
        const float right = p->pEdgeWidthRight->valueAt(f);
        if (mapped && (top != 0.0f || bottom != 0.0f || left != 0.0f || right != 0.0f)) {
            // The square's rectangle inset by the widths (shares of the surface's sides, y
            // down as the square's corners run).
            const double u0 = -0.5 + left;
            const double u1 = 0.5 - right;
            const double v0 = -0.5 + top;
            const double v1 = 0.5 - bottom;
            // Listed in order around the rectangle, so that joining each corner to the next, and
            // the last to the first, draws the four sides and no diagonal.
            const std::array<double, 3> corners[4]
                = {arrIvMap(h, u0, v0), arrIvMap(h, u1, v0), arrIvMap(h, u1, v1), arrIvMap(h, u0, v1)};
            IvSmoothLines lines(1.0f, 0.4f, 0.0f, 0.667f);
            for (int k = 0; k < 4; ++k) {
                const auto& from = corners[k];
                const auto& to = corners[(k + 1) % 4];
                // Tested side by side, unlike the marker above: a side with an end behind the view
                // is left out and the others are still drawn.
                if (from[2] > 0.0 && to[2] > 0.0)
                    vRenderLineWithDistortion(
                        project, warp, from[0] / from[2], from[1] / from[2], to[0] / to[2], to[1] / to[2]);
            }
        }

        // Does not depend on which clip is shown: a selected control point gets its zoom window
        // over the background as well.
        if (v->showZoomWindows && bGetControlPointSelected(project)) {
            error.clear();
            if (!bRenderMousePosition(project, 0, shown, true, 0, false, frame, lastPointerX, lastPointerY, false,
                    std::string(), 0, 0, true, lastPointerX, lastPointerY, error))
                vIvDrawError(project, error);
        }
    });
}
