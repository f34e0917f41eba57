// The project's view: displayed clip, zoom and origin, tools and the viewer's input.
#include "files/ClipReading.h"
#include "model/LensCamera.h"
#include "model/ProjectModel.h"
#include "viewer/ViewMapping.h"
#include "files/ViewerFrames.h"
#include "viewer/TestHooks.h"
#include "media/ImageIO.h"
#include "media/MovieReader.h"
#include "model/WarperMesh.h"
#include "velmor.h"
#include "velmor/matte.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>
#include <vector>

using standin::withProject;

namespace {

// Appends to the project's log of input calls. The callers log before they handle the input, so a
// call that changes nothing is recorded too.
void vVwLogInput(CW_ProjectRecord& record, standin::LoggedInput entry)
{
    record.viewer.vecInputLog.push_back(std::move(entry));
}

} // namespace

// A displayed clip that is not in the project gives a null clip, and the mapping then keeps its
// defaults of square pixels and full frames.
standin::ViewMapping standin::mapDisplayedView(const CW_ProjectRecord& record)
{
    const ViewerState& v = record.viewer;
    auto it = record.mapClips.find(v.eDisplayedClip);
    return ViewMapping(v.fZoom, v.fOriginX, v.fOriginY, it == record.mapClips.end() ? nullptr : &it->second);
}

CW_CLIP_ID eGetClipIDToDisplay(CW_Instance project)
{
    return withProject(project, "eGetClipIDToDisplay", [](CW_ProjectRecord& r) { return r.viewer.eDisplayedClip; });
}

// Files the present origin and zoom under the clip being left, where bGetRenderState finds them.
// The new clip starts with the same origin and zoom; its own filed state is not applied here.
void vSetClipIDToDisplay(CW_Instance project, CW_CLIP_ID clip)
{
    withProject(project, "vSetClipIDToDisplay", [clip](CW_ProjectRecord& r) {
        // Thrown before anything is changed, so the old clip stays displayed.
        if (!r.mapClips.count(clip))
            throw CW_Exception(
                "The clip " + std::to_string(clip) + " is not in the project.", "vSetClipIDToDisplay: unknown clip");
        standin::ViewerState& v = r.viewer;
        // The clip being left may have been removed from the project; its view is then not kept.
        if (r.mapClips.count(v.eDisplayedClip))
            v.mapRenderStates[v.eDisplayedClip] = CW_RenderState {v.fOriginX, v.fOriginY, v.fZoom};
        v.eDisplayedClip = clip;
    });
}

// False when the clip was never left by vSetClipIDToDisplay or filed otherwise; the caller's state
// is then untouched.
CW_BOOL bGetRenderState(CW_Instance project, CW_CLIP_ID clip, CW_RenderState& state)
{
    return withProject(project, "bGetRenderState", [&](CW_ProjectRecord& r) {
        auto it = r.viewer.mapRenderStates.find(clip);
        if (it == r.viewer.mapRenderStates.end())
            return false;
        state = it->second;
        return true;
    });
}

float fGetZoom(CW_Instance project)
{
    return withProject(project, "fGetZoom", [](CW_ProjectRecord& r) { return r.viewer.fZoom; });
}

// Sets the zoom without moving the origin, so the image's top-left corner stays in place on the
// widget. To keep another point in place the origin must change too, as the zoom tool does.
void vSetZoom(CW_Instance project, float zoom)
{
    // The mapping back to image points divides by the zoom, so zero, infinity and NaN are refused
    // before the project is touched.
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        throw CW_Exception("The zoom must be a positive number.", "vSetZoom: " + std::to_string(zoom));
    withProject(project, "vSetZoom", [zoom](CW_ProjectRecord& r) { r.viewer.fZoom = zoom; });
}

float fGetOriginOffsetX(CW_Instance project)
{
    return withProject(project, "fGetOriginOffsetX", [](CW_ProjectRecord& r) { return r.viewer.fOriginX; });
}

float fGetOriginOffsetY(CW_Instance project)
{
    return withProject(project, "fGetOriginOffsetY", [](CW_ProjectRecord& r) { return r.viewer.fOriginY; });
}

void vSetOrigin(CW_Instance project, float originX, float originY)
{
    withProject(project, "vSetOrigin", [=](CW_ProjectRecord& r) {
        r.viewer.fOriginX = originX;
        r.viewer.fOriginY = originY;
    });
}

// The shift is in the origin's units, which the pixel aspect stretches afterwards: at an aspect of
// 2, a dx of 10 moves the picture 20 display pixels.
void vMoveFrame(CW_Instance project, float dx, float dy)
{
    withProject(project, "vMoveFrame", [=](CW_ProjectRecord& r) {
        r.viewer.fOriginX += dx;
        r.viewer.fOriginY += dy;
    });
}

void vResizeWindow(CW_Instance project, int width, int height)
{
    withProject(project, "vResizeWindow", [=](CW_ProjectRecord& r) {
        // Negative sizes become 0, which vLoadImageMatrices takes as a request for the viewport's
        // size.
        r.viewer.iWindowWidth = std::max(0, width);
        r.viewer.iWindowHeight = std::max(0, height);
    });
}

// Maps the centre of the display pixel. At zoom 2 with the origin at 0 and square pixels, display
// x of 0 gives -0.25 and 1 gives 0.25: both lie on image pixel 0, whose centre is at 0.
void convertDisplayToImageCoordinates(CW_Instance project, int x, int y, float& imageX, float& imageY)
{
    withProject(project, "convertDisplayToImageCoordinates", [&](CW_ProjectRecord& r) {
        const QPointF image = standin::mapDisplayedView(r).ptDisplayPixelToImage(x, y);
        imageX = float(image.x());
        imageY = float(image.y());
    });
}

void vSetChannelsToDisplay(CW_Instance project, bool rgb, CW_MATTE_VIEW_STATE matteView, bool alpha)
{
    // Checked first, so a bad matte view leaves all three switches as they were.
    if (matteView < 0 || matteView > 2)
        throw CW_Exception("Unknown matte view.", "vSetChannelsToDisplay: " + std::to_string(matteView));
    withProject(project, "vSetChannelsToDisplay", [=](CW_ProjectRecord& r) {
        r.viewer.bShowRGB = rgb;
        r.viewer.iMatteView = matteView;
        r.viewer.bShowAlpha = alpha;
    });
}

void vSetAllClipsHaveChangedSinceRendering(CW_Instance project)
{
    withProject(
        project, "vSetAllClipsHaveChangedSinceRendering", [](CW_ProjectRecord& r) { ++r.viewer.uiClipsChangedCount; });
    // Images read before the change may no longer be what the clips hold.
    standin::vForgetDecodedFrames();
}

CW_TOOL eGetCurrentToolType(CW_Instance project)
{
    return withProject(project, "eGetCurrentToolType", [](CW_ProjectRecord& r) { return r.viewer.eTool; });
}

CW_POINT_MODE eGetPointSelectionMode(CW_Instance project)
{
    return withProject(project, "eGetPointSelectionMode", [](CW_ProjectRecord& r) { return r.viewer.ePointMode; });
}

// Reading the flag also clears it, so a change is reported to one caller only; a second one asking
// afterwards gets false.
CW_BOOL bGetSelectionsChanged(CW_Instance project)
{
    return withProject(project, "bGetSelectionsChanged", [](CW_ProjectRecord& r) {
        const bool changed = r.viewer.bSelectionsChanged;
        r.viewer.bSelectionsChanged = false;
        return changed;
    });
}

CW_BOOL bGetHideOverlays(CW_Instance project)
{
    return withProject(project, "bGetHideOverlays", [](CW_ProjectRecord& r) { return r.viewer.bHideOverlays; });
}

// The result tells whether a corner or a shape point was selected before the call.
CW_BOOL bUnselectCurrentlySelectedPoints(CW_Instance project, void*)
{
    return withProject(project, "bUnselectCurrentlySelectedPoints", [](CW_ProjectRecord& r) {
        const bool had = r.iSelectedCorner >= 0 || r.iSelectedShapePoint >= 0;
        r.iSelectedCorner = -1;
        r.iSelectedShapePoint = -1;
        return CW_BOOL(had);
    });
}

// Offers a press, given in image coordinates, to its takers in a fixed order: line drawing, warp
// mesh, layer popup, layer geometry, then the zoom tool. The first three end the call when they
// take it. The caller learns from the changed flag whether anything was done.
void vButtonDown(CW_Instance project, CW_INPUTDEVICEFLAGS flags, bool& changed, bool* menuItems, CW_BOOL autoKey, float x,
    float y, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL,
    unsigned int trace, CW_BOOL, CW_BOOL mesh, int, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL zoomWindow2, CW_BOOL zoomWindow3)
{
    changed = false;
    withProject(project, "vButtonDown", [&](CW_ProjectRecord& r) {
        standin::LoggedInput entry;
        entry.strCall = "vButtonDown";
        entry.iFlags = flags;
        entry.fX = x;
        entry.fY = y;
        entry.bAutoKey = autoKey;
        entry.bZoomWindow2 = zoomWindow2;
        entry.bZoomWindow3 = zoomWindow3;
        entry.uiTrace = trace;
        vVwLogInput(r, entry);
        standin::ViewerState& v = r.viewer;
        // Asked before the button test below, so line drawing sees every press, whatever its
        // flags.
        if (standin::bLineDrawingPress(r, flags, x, y)) {
            changed = true;
            return;
        }
        // With the warp mesh shown its points are picked first.
        if (mesh && standin::bMeshPress(r, flags, x, y)) {
            // The drag is started here because the return skips the place further down that starts
            // it for the other tools.
            r.viewer.bToolDragging = true;
            changed = true;
            return;
        }
        // The mask joins the bits for the left (0x20) and right (0x80) press; a call with neither
        // goes no further.
        if (!(flags & 0xa0))
            return;
        // A right press of the pointer opens the layers' popup; the menu takes the release.
        if ((flags & 0x80) && menuItems && v.eTool == CW_TOOL_POINTER
            && standin::bFillLayerMenu(r, x, y, menuItems)) {
            changed = true;
            return;
        }
        // There is no return here: the tool's drag begins whether or not the geometry took the
        // press.
        if (standin::bGeometryPress(r, flags, autoKey, x, y))
            changed = true;
        // A left or right press starts the current tool's drag, which lasts until the release.
        v.bToolDragging = true;
        v.ptDragAnchor = QPointF(x, y);
        if (v.eTool != CW_TOOL_ZOOM)
            return;
        // The zoom tool: left zooms in, right out, keeping the pressed image point in place.
        const float factor = (flags & 0x20) ? 2.0f : 0.5f;
        standin::ViewMapping view = standin::mapDisplayedView(r);
        // Where the pressed point shows at the old zoom. This must be worked out before the
        // mapping's zoom is changed.
        const QPointF pressed = view.ptToView(QPointF(x, y));
        view.dZoom = v.fZoom * factor;
        // At zoom 1 with the origin at 0 and square pixels, image x of 10 shows at 10.5. Zooming
        // to 2 gives an origin of 10.5 - 2 * 10.5 = -10.5, and 2 * 10 - 10.5 + 1 is 10.5 again.
        const QPointF origin = view.ptOriginShowing(QPointF(x, y), pressed);
        // Changed only after the mapping has its new zoom from the old value; done earlier, the
        // factor would count twice.
        v.fZoom *= factor;
        v.fOriginX = float(origin.x());
        v.fOriginY = float(origin.y());
        changed = true;
    });
}

// Applies an entry of the layers' popup. The call is logged in any case, but only an index that
// was applied goes into the handled list and marks the selections as changed.
bool implementMenuAction(CW_Instance project, int index)
{
    return withProject(project, "implementMenuAction", [index](CW_ProjectRecord& r) {
        standin::ViewerState& v = r.viewer;
        standin::LoggedInput entry;
        entry.strCall = "implementMenuAction";
        entry.iIndex = index;
        vVwLogInput(r, entry);
        if (!standin::bApplyLayerMenuItem(r, index))
            return false;
        v.vecHandledMenuItems.push_back(index);
        v.bSelectionsChanged = true;
        return true;
    });
}

namespace standin::testing {

ViewerState stctGetViewerState(CW_Instance project)
{
    return withProject(project, "stctGetViewerState", [](CW_ProjectRecord& r) { return r.viewer; });
}

void vEditViewerState(CW_Instance project, const std::function<void(ViewerState&)>& edit)
{
    withProject(project, "vEditViewerState", [&](CW_ProjectRecord& r) { edit(r.viewer); });
}

} // namespace standin::testing

CW_PreviewWindowDims stctGetPreviewWindowDims(CW_Instance project)
{
    return withProject(
        project, "stctGetPreviewWindowDims", [](CW_ProjectRecord& r) { return r.viewer.stctPreviewWindow; });
}

// Asks only for finite edges. A window whose edges enclose no area is stored as well, and
// vZoomPreviewWindow treats it as no window.
void vSetPreviewWindowDims(CW_Instance project, const CW_PreviewWindowDims& dims)
{
    if (!std::isfinite(dims.fLeft) || !std::isfinite(dims.fTop) || !std::isfinite(dims.fRight)
        || !std::isfinite(dims.fBottom))
        throw CW_Exception("The preview window needs a place.", "vSetPreviewWindowDims: not finite");
    withProject(project, "vSetPreviewWindowDims", [&](CW_ProjectRecord& r) { r.viewer.stctPreviewWindow = dims; });
}

void vSetPreviewWindowZoom(CW_Instance project, float zoom)
{
    if (!std::isfinite(zoom) || zoom <= 0.0f)
        throw CW_Exception("The zoom must be a positive number.", "vSetPreviewWindowZoom: " + std::to_string(zoom));
    withProject(project, "vSetPreviewWindowZoom", [&](CW_ProjectRecord& r) { r.viewer.fPreviewZoom = zoom; });
}

// Multiplies the preview's zoom, so two calls with a factor of 2 make it four times as large, and
// notes the image point as the anchor. vSetPreviewWindowZoom sets the zoom outright and leaves the
// anchor.
void vZoomPreviewWindow(CW_Instance project, float factor, float imageX, float imageY)
{
    if (!std::isfinite(factor) || factor <= 0.0f)
        throw CW_Exception("The zoom must be a positive number.", "vZoomPreviewWindow: " + std::to_string(factor));
    withProject(project, "vZoomPreviewWindow", [&](CW_ProjectRecord& r) {
        const CW_PreviewWindowDims& dims = r.viewer.stctPreviewWindow;
        // Thrown before the zoom or the anchor changes.
        if (!(dims.fRight > dims.fLeft && dims.fBottom > dims.fTop))
            throw CW_Exception("There is no preview window to zoom.", "vZoomPreviewWindow: no preview window");
        r.viewer.fPreviewZoom *= factor;
        r.viewer.ptPreviewAnchor = QPointF(imageX, imageY);
    });
}

namespace {

// The modification time of a folder in nanoseconds, or -1: a file made, removed or renamed
// in it changes it.
qint64 iVwFolderStamp(const QString& folder)
{
    struct stat info { };
    // An empty folder name stands for the current directory. A folder that cannot be examined
    // gives -1, which the cache below never accepts as a match.
    if (::stat(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), &info) != 0)
        return -1;
    // Widened to 64 bits before multiplying, as seconds since 1970 in nanoseconds are far beyond
    // 32 bits.
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// Which frames of a clip have their file, looked up once for as long as the clip's folder is
// unchanged: the slider asks at every frame step, for every frame of the clip.
std::vector<char> vecVwFramesOnDisk(const CW_ClipInfo& files, unsigned int frameCount)
{
    const auto look = [&files, frameCount] {
        std::vector<char> exists(frameCount, 0);
        // A movie's frames are there when its file is.
        QString movie;
        unsigned int any = 0;
        // The frames of a movie share one file, so the address of frame 0 tells which it is and
        // one look at the disk answers for all of them.
        const bool inMovie = files.bMovie && frameCount > 0
            && standin::movies::bSplitMovieFrameAddress(standin::qstrFrameFilePath(files, 0), movie, any);
        const bool movieThere = inMovie && QFileInfo::exists(movie);
        for (unsigned int frame = 0; frame < frameCount; ++frame)
            exists[frame]
                = (inMovie ? movieThere : QFileInfo::exists(standin::qstrFrameFilePath(files, frame))) ? 1 : 0;
        return exists;
    };
    // Frames of a sparse clip may lie in any folder.
    if (files.bSparse || frameCount == 0)
        return look();
    struct Entry {
        qint64 iStamp = -1;
        std::vector<char> exists;
    };
    // The cache is shared by all projects, so it has a lock of its own.
    static QMutex mutex;
    static std::map<QString, Entry> known;
    // Everything the file names are built from goes into the key, so clips naming the same files
    // share an entry. The frame count is part of it because the stored list has that length.
    const QString key = QStringLiteral("%1\n%2\n%3\n%4\n%5\n%6")
                            .arg(files.qstrFolder, files.qstrFileName, files.qstrThirdPart)
                            .arg(files.iFirstFileNumber)
                            .arg(files.iThirdNumber)
                            .arg(frameCount);
    // A built-in clip's picture never changes, and its folder is none on disk.
    const qint64 stamp = standin::bIsResourceClip(files) ? 0 : iVwFolderStamp(files.qstrFolder);
    {
        QMutexLocker lock(&mutex);
        auto it = known.find(key);
        if (stamp >= 0 && it != known.end() && it->second.iStamp == stamp)
            return it->second.exists;
    }
    // Done without the lock, so a slow disk does not hold up other callers. Two threads may look
    // at the same clip at once; the later result replaces the earlier.
    std::vector<char> exists = look();
    QMutexLocker lock(&mutex);
    // Keeps the cache small by dropping it whole once it holds more than 256 entries; the clips
    // still in use are simply looked up again.
    if (known.size() > 256)
        known.clear();
    known[key] = Entry {stamp, exists};
    return exists;
}

} // namespace

namespace {

// Whether each position from first to last of the clip shows an image from its files.
std::vector<char> vecVwPositionsWithImages(
    CW_Instance project, const char* operation, CW_CLIP_ID clip, unsigned int first, unsigned int last)
{
    // Needs last to be no smaller than first. The difference is widened before 1 is added, so even
    // the full range of positions does not wrap to a size of 0.
    std::vector<char> flags(std::size_t(last - first) + 1, 0);
    // Copied under the lock; the files are looked at without it.
    bool hasFiles = false;
    int fieldMode = CW_PROGRESSIVE;
    const CW_ClipInfo files = withProject(project, operation, [clip, &hasFiles, &fieldMode](CW_ProjectRecord& r) {
        auto it = r.mapClipFiles.find(clip);
        hasFiles = it != r.mapClipFiles.end();
        auto base = r.mapClips.find(clip);
        // A clip that is not in the project is read as progressive.
        fieldMode = base == r.mapClips.end() ? CW_PROGRESSIVE : base->second.iFieldMode;
        return hasFiles ? it->second : CW_ClipInfo();
    });
    // A clip without image files has no frame to show.
    const unsigned int frameCount = !hasFiles ? 0u
        : files.iThirdNumber < 0              ? 1u
                                 : unsigned(std::max(0, files.iLastFileNumber - files.iFirstFileNumber + 1));
    // A negative third number means a single file and so one frame; otherwise the file numbers
    // count, 101 to 110 giving ten frames and a reversed range none.
    const std::vector<char> exists = vecVwFramesOnDisk(files, frameCount);
    // Both fields of a frame are in its file; a film frame needs the files of both its
    // fields.
    CW_BaseClipInfo reading;
    reading.iFieldMode = fieldMode;
    // A position may lead to a frame before or after the clip's own, which counts as having no
    // image and must not index the list.
    const auto onDisk = [&](int frame) { return frame >= 0 && unsigned(frame) < frameCount && exists[size_t(frame)]; };
    for (unsigned int position = first; position <= last; ++position) {
        const standin::PositionSource source = standin::stctPositionSource(reading, frameCount, long(position));
        // The list starts at first, not at position 0. A source of neither kind below leaves the
        // flag at 0.
        char& flag = flags[position - first];
        if (source.eKind == standin::PositionSource::Frame)
            flag = onDisk(int(source.place.uiFrame)) ? 1 : 0;
        else if (source.eKind == standin::PositionSource::FilmFrame)
            flag = (source.iUpperFrame < 0 || onDisk(source.iUpperFrame))
                    && (source.iLowerFrame < 0 || onDisk(source.iLowerFrame))
                ? 1
                : 0;
        // Leaves before the increment: with last at the largest unsigned value, the loop's own
        // test would never become false.
        if (position == last)
            break;
    }
    return flags;
}

// The positions of the clip, at most 2^24 of them looked at.
unsigned int uiVwClipPositions(CW_Instance project, const char* operation, CW_CLIP_ID clip)
{
    return withProject(project, operation, [clip](CW_ProjectRecord& r) {
        const auto it = r.mapClips.find(clip);
        // A clip that is not in the project has no positions, which the two searches below turn
        // into -1.
        return it == r.mapClips.end() ? 0u : std::min(it->second.uiCount, 1u << 24);
    });
}

} // namespace

// Fills the flags from index first to last, not from 0: positions 10 to 12 go into flags[10] to
// flags[12], so the caller's array needs last + 1 entries. A null array or a reversed range does
// nothing.
void vGetFrameExists(CW_Instance project, CW_CLIP_ID clip, char* flags, unsigned int first, unsigned int last)
{
    if (!flags || last < first)
        return;
    const std::vector<char> found = vecVwPositionsWithImages(project, "vGetFrameExists", clip, first, last);
    std::copy(found.begin(), found.end(), flags + first);
}

int iGetFirstFrameNumberWithAnImage(CW_Instance project, CW_CLIP_ID clip)
{
    const unsigned int count = uiVwClipPositions(project, "iGetFirstFrameNumberWithAnImage", clip);
    // Also keeps count - 1 below from wrapping to the largest unsigned value.
    if (count == 0)
        return -1;
    const std::vector<char> found
        = vecVwPositionsWithImages(project, "iGetFirstFrameNumberWithAnImage", clip, 0, count - 1);
    const auto it = std::find(found.begin(), found.end(), 1);
    // The list begins at position 0, so the index found is the position itself.
    return it == found.end() ? -1 : int(it - found.begin());
}

int iGetLastFrameNumberWithAnImage(CW_Instance project, CW_CLIP_ID clip)
{
    const unsigned int count = uiVwClipPositions(project, "iGetLastFrameNumberWithAnImage", clip);
    if (count == 0)
        return -1;
    const std::vector<char> found
        = vecVwPositionsWithImages(project, "iGetLastFrameNumberWithAnImage", clip, 0, count - 1);
    const auto it = std::find(found.rbegin(), found.rend(), 1);
    // Turns the reverse iterator into an index: for the flags 0, 1, 1, 0 the distance to the end
    // is 3, and 3 - 1 = 2 is the last position with an image.
    return it == found.rend() ? -1 : int(found.rend() - it) - 1;
}

// Gives the image point last noted by a press on a layer's point or by its drag. When there is
// none the result is false and x and y keep the caller's values.
CW_BOOL bGetToolPosition(CW_Instance project, float& x, float& y)
{
    return withProject(project, "bGetToolPosition", [&](CW_ProjectRecord& r) {
        if (!r.viewer.bHasToolPosition)
            return false;
        x = r.viewer.fToolX;
        y = r.viewer.fToolY;
        return true;
    });
}
