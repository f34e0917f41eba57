// Drawing of the project's view into the current OpenGL context: the displayed clip's
// frame as a texture, layer outlines, text and images, with the decoded-frame cache.
#include <GL/gl.h>

#include "files/ClipFrames.h"
#include "files/ClipReading.h"
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "model/LayerSwitches.h"
#include "model/ProjectModel.h"
#include "model/ReferencePoints.h"
#include "model/Traces.h"
#include "viewer/ViewMapping.h"
#include "viewer/ViewerAdjust.h"
#include "files/ViewerFrames.h"
#include "viewer/ViewerOverlay.h"
#include "media/MovieReader.h"
#include "model/WarperMesh.h"
#include "brandor.h"
#include "imaging/FrameMemory.h"
#include "imaging/Geometry.h"
#include "tamsin.h"
#include "viewer/TestHooks.h"
#include "velmor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImageReader>
#include <QMutex>
#include <QOpenGLContext>
#include <QPainter>
#include <QSurfaceFormat>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

QMutex g_vgTimingMutex;
standin::testing::RenderTimings g_vgTimings;
bool g_vgMeasureDraw = false;

void vVgAddTime(double standin::testing::RenderTimings::*field, qint64 nanoseconds)
{
    QMutexLocker lock(&g_vgTimingMutex);
    g_vgTimings.*field += double(nanoseconds) / 1.0e6;
}

// ---- GL resources per context ----------------------------------------------------------

struct VgTexture {
    GLuint uiName = 0;
    int iWidth = 0;
    int iHeight = 0;
    qint64 iImageKey = 0;
    // Red and blue are swapped when sampled (the texture holds B, G, R, A bytes as R, G, B, A).
    bool bSwapRedBlue = false;
};

using VgCachedFrames = std::list<std::pair<QString, VgTexture>>;

struct VgContextResources {
    VgTexture frame;
    VgTexture preview;
    VgTexture scratch;
    // The display cache: frames kept as textures by file, most recently shown first, and
    // where each file's is.
    VgCachedFrames cachedFrames;
    std::unordered_map<QString, VgCachedFrames::iterator> cachedIndex;
    // Whether the context can swap channels when sampling (0 not asked yet, 1 yes, -1 no).
    int iSwizzle = 0;
};

void vVgDeleteTexture(VgTexture& texture);

std::map<QOpenGLContext*, VgContextResources> g_vgContexts;

// The memory every store of frames may take together, in bytes.
qint64 g_vgFrameMemory = qint64(standin::kuiDefaultFrameMemory);
// Textures the display cache may keep per context; below 2 one texture is refilled.
unsigned int g_vgDisplayCacheCount = 0;

qint64 iVgBytes(const VgTexture& texture)
{
    return texture.uiName ? qint64(texture.iWidth) * texture.iHeight * 4 : 0;
}

// The most the display cache's textures may take: half the frame memory, so that the decoded
// frames keep room to decode ahead of the steps; nothing while it keeps none.
qint64 iVgTextureShare()
{
    return g_vgDisplayCacheCount >= 2 ? g_vgFrameMemory / 2 : 0;
}

// What the textures of every context take, the cached ones of one context left out.
qint64 iVgTextureBytes(const VgCachedFrames* leftOut = nullptr)
{
    qint64 total = 0;
    for (const auto& [context, resources] : g_vgContexts) {
        total += iVgBytes(resources.frame) + iVgBytes(resources.preview) + iVgBytes(resources.scratch);
        if (&resources.cachedFrames == leftOut)
            continue;
        for (const auto& entry : resources.cachedFrames)
            total += iVgBytes(entry.second);
    }
    return total;
}

void vVgDropLeastRecent(VgContextResources& resources)
{
    VgCachedFrames& cached = resources.cachedFrames;
    resources.cachedIndex.erase(cached.back().first);
    vVgDeleteTexture(cached.back().second);
    cached.pop_back();
}

// Frees the context's least recently shown textures while the textures of every context
// take more than their part; the first one, about to show an image of frontBytes, stays
// whatever it takes.
void vVgKeepWithinBudget(VgContextResources& resources, qint64 frontBytes)
{
    VgCachedFrames& cached = resources.cachedFrames;
    if (cached.empty())
        return;
    qint64 total = iVgTextureBytes(&cached) + frontBytes;
    for (auto it = std::next(cached.begin()); it != cached.end(); ++it)
        total += iVgBytes(it->second);
    while (cached.size() > 1 && total > iVgTextureShare()) {
        total -= iVgBytes(cached.back().second);
        vVgDropLeastRecent(resources);
    }
}

// Keeps the context's textures to what the display cache's count allows: none cached while
// it keeps none (one texture is refilled), else no more than the count and no single ones.
void vVgKeepCount(VgContextResources& resources)
{
    VgCachedFrames& cached = resources.cachedFrames;
    if (g_vgDisplayCacheCount < 2) {
        for (auto& entry : cached)
            vVgDeleteTexture(entry.second);
        cached.clear();
        resources.cachedIndex.clear();
        return;
    }
    vVgDeleteTexture(resources.frame);
    vVgDeleteTexture(resources.preview);
    while (cached.size() > g_vgDisplayCacheCount)
        vVgDropLeastRecent(resources);
}

// Whether the textures are at their part of the frame memory, a texture more for the image
// going over it, and the least recently shown one has the image's size.
bool bVgFullFor(const VgCachedFrames& cached, const QImage& image)
{
    return !cached.empty() && cached.back().second.iWidth == image.width()
        && cached.back().second.iHeight == image.height()
        && iVgTextureBytes() + qint64(image.width()) * image.height() * 4 > iVgTextureShare();
}

// The texture that shows the file's image: one from the display cache when it is on.
VgTexture& stctVgFrameTexture(VgContextResources& resources, const QString& path, const QImage& image, bool preview)
{
    vVgKeepCount(resources);
    if (g_vgDisplayCacheCount < 2)
        return preview ? resources.preview : resources.frame;
    VgCachedFrames& cached = resources.cachedFrames;
    const auto known = resources.cachedIndex.find(path);
    if (known != resources.cachedIndex.end()) {
        cached.splice(cached.begin(), cached, known->second);
        if (cached.front().second.iImageKey == image.cacheKey())
            return cached.front().second;
    } else if (cached.size() >= g_vgDisplayCacheCount || bVgFullFor(cached, image)) {
        // The least recently shown texture takes the new frame: its memory is written over
        // where a texture dropped and another made would leave a hole that smaller blocks
        // break up, the heap growing by a frame for each.
        cached.splice(cached.begin(), cached, std::prev(cached.end()));
        resources.cachedIndex.erase(cached.front().first);
        cached.front().first = path;
        resources.cachedIndex[path] = cached.begin();
    } else {
        cached.emplace_front(path, VgTexture());
        resources.cachedIndex[path] = cached.begin();
    }
    cached.front().second.iImageKey = 0;
    vVgKeepWithinBudget(resources, qint64(image.width()) * image.height() * 4);
    return cached.front().second;
}

// The decoded frames have what the textures leave of the frame memory: called before the
// textures grow to textureBytes, and whenever the frame memory is set up anew.
void vVgShareDecoded(qint64 textureBytes, bool newSetting = false)
{
    // The textures count at the size they are about to reach, so that the ledger never sees
    // them below what they hold.
    standin::imaging::vSetFrameMemoryBudget(size_t(std::max<qint64>(0, g_vgFrameMemory)));
    standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Textures,
        size_t(std::max<qint64>(std::max<qint64>(0, textureBytes), iVgTextureBytes())));
    standin::vSetDecodedFrameShare(size_t(std::max<qint64>(0, g_vgFrameMemory - textureBytes)), newSetting);
}

// Brings the current context's textures within their part at once (other contexts follow
// when they next draw), and hands the decoded frames the rest.
void vVgShareFrameMemory()
{
    auto it = g_vgContexts.find(QOpenGLContext::currentContext());
    if (it != g_vgContexts.end()) {
        vVgKeepCount(it->second);
        if (!it->second.cachedFrames.empty())
            vVgKeepWithinBudget(it->second, iVgBytes(it->second.cachedFrames.front().second));
    }
    vVgShareDecoded(iVgTextureBytes(), true);
}

// A texture is about to hold an image of that size: the decoded frames' part shrinks first.
void vVgBeforeTextureSize(const VgTexture& texture, int width, int height)
{
    vVgShareDecoded(iVgTextureBytes() - iVgBytes(texture) + qint64(width) * height * 4);
}

QFont g_vgFont(QStringLiteral("Arial"), 10);

VgContextResources* pVgResources()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    auto it = g_vgContexts.find(context);
    if (it == g_vgContexts.end()) {
        it = g_vgContexts.emplace(context, VgContextResources()).first;
        // The names die with the context; forget them then.
        QObject::connect(
            context, &QOpenGLContext::aboutToBeDestroyed, context, [context]() {
            g_vgContexts.erase(context);
            standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Textures, size_t(iVgTextureBytes()));
        });
    }
    return &it->second;
}

void vVgDeleteTexture(VgTexture& texture)
{
    if (texture.uiName)
        glDeleteTextures(1, &texture.uiName);
    texture = VgTexture();
    standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Textures, size_t(iVgTextureBytes()));
}

// Whether the current context samples a texture with its channels rearranged.
bool bVgCanSwizzle(VgContextResources& resources)
{
    if (resources.iSwizzle == 0) {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        const QSurfaceFormat format = context ? context->format() : QSurfaceFormat();
        const bool swizzle = context
            && (format.version() >= qMakePair(3, 3) || context->hasExtension("GL_ARB_texture_swizzle")
                || context->hasExtension("GL_EXT_texture_swizzle"));
        resources.iSwizzle = swizzle ? 1 : -1;
    }
    return resources.iSwizzle > 0;
}

void vVgSetRedBlueSwap(VgTexture& texture, bool swap)
{
    if (texture.bSwapRedBlue == swap)
        return;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swap ? GL_BLUE : GL_RED);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swap ? GL_RED : GL_BLUE);
    texture.bSwapRedBlue = swap;
}

// Puts the image (32-bit B, G, R, A rows) into the texture unless it is there already.
// Returns whether it uploaded; converted tells whether the renderer had to reorder the bytes.
//
// The bytes go in as R, G, B, A and the texture swaps red and blue when it is sampled: that
// order is the renderer's own, so the upload is a plain copy. Handed over as B, G, R, A
// (GL_BGRA), Mesa's software renderer converts every pixel, five to six times slower for an
// HD frame; hardware drivers take either order at the same speed and swizzle for free.
bool bVgUpload(VgTexture& texture, const QImage& image, bool* converted = nullptr)
{
    if (texture.uiName && texture.iImageKey == image.cacheKey() && texture.iWidth == image.width()
        && texture.iHeight == image.height())
        return false;
    VgContextResources* resources = pVgResources();
    const bool swizzle = resources && bVgCanSwizzle(*resources);
    if (!texture.uiName) {
        glGenTextures(1, &texture.uiName);
        glBindTexture(GL_TEXTURE_2D, texture.uiName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture.uiName);
    }
    const GLenum format = swizzle ? GL_RGBA : GL_BGRA;
    const GLenum type = swizzle ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
    if (swizzle)
        vVgSetRedBlueSwap(texture, true);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Rows that follow each other without a gap go in as one block.
    const bool packed = image.bytesPerLine() == qsizetype(image.width()) * 4;
    glPixelStorei(GL_UNPACK_ROW_LENGTH, packed ? 0 : int(image.bytesPerLine() / 4));
    if (texture.iWidth != image.width() || texture.iHeight != image.height()) {
        vVgBeforeTextureSize(texture, image.width(), image.height());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, format, type, image.constBits());
        texture.iWidth = image.width();
        texture.iHeight = image.height();
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), format, type, image.constBits());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    texture.iImageKey = image.cacheKey();
    if (converted)
        *converted = !swizzle;
    return true;
}

void vVgTexturedQuad(
    GLuint texture, float x0, float y0, float x1, float y1, float t0, float t1, bool alphaAsGrey = false)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (alphaAsGrey) {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_ALPHA);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
        glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
    } else {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(1.0f, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(1.0f, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(0.0f, t1);
    glVertex2f(x0, y1);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// The texture over a width x height image's pixels: each texel's centre on its pixel's
// coordinate, so the quad reaches half a pixel beyond the outer centres.
void vVgImageQuad(GLuint texture, float width, float height, bool alphaAsGrey = false)
{
    vVgTexturedQuad(texture, -0.5f, -0.5f, width - 0.5f, height - 0.5f, 0.0f, 1.0f, alphaAsGrey);
}

// What a render needs from the project, copied under the lock.
struct VgView {
    standin::ViewerState state;
    CW_BaseClipInfo base;
    bool bHasBase = false;
    CW_ClipInfo files;
    bool bHasFiles = false;
    unsigned int uiFrame = 0;
    std::vector<std::pair<int, standin::LayerOutline>> vecOutlines;
    std::optional<std::array<double, 9>> optStabilise;
    CW_Color selectedColour;
    CW_Color unselectedColour;
    // The shown clip's name, whether the files drawn are its own (not a proxy's), and the
    // folder the project's renders go to.
    QString qstrClipName;
    bool bOwnFiles = false;
    QString qstrOutputFolder;
    // The shown clip is the tracked clip or one made from it at its size: the layers'
    // shapes, surfaces and marks are in its pixels and are drawn over it only.
    bool bOnTrackedClip = false;
};

bool bVgOnTrackedClip(const CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    const auto shown = record.mapClips.find(clip);
    const auto tracked = record.mapClips.find(1);
    if (shown == record.mapClips.end() || tracked == record.mapClips.end())
        return false;
    // A render of a render descends from the plate too; the walk is bounded so that a loop
    // in the listing cannot hold the drawing.
    CW_CLIP_ID root = clip;
    for (std::size_t step = 0; step <= record.mapBaseClips.size(); ++step) {
        const auto base = record.mapBaseClips.find(root);
        if (base == record.mapBaseClips.end() || base->second == root)
            break;
        root = base->second;
    }
    return root == 1 && shown->second.uiWidth == tracked->second.uiWidth
        && shown->second.uiHeight == tracked->second.uiHeight;
}

VgView stctVgView(CW_Instance project, CW_CLIP_ID clip, const char* operation)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, operation);
    VgView view;
    view.state.eDisplayedClip = project->viewer.eDisplayedClip;
    view.state.fZoom = project->viewer.fZoom;
    view.state.fOriginX = project->viewer.fOriginX;
    view.state.fOriginY = project->viewer.fOriginY;
    view.state.iWindowWidth = project->viewer.iWindowWidth;
    view.state.iWindowHeight = project->viewer.iWindowHeight;
    view.state.bShowRGB = project->viewer.bShowRGB;
    view.state.bShowAlpha = project->viewer.bShowAlpha;
    view.state.iCurrentLayer = project->viewer.iCurrentLayer;
    view.state.strRenderFault = project->viewer.strRenderFault;
    std::copy(std::begin(project->viewer.afRGBAMultipliers), std::end(project->viewer.afRGBAMultipliers),
        view.state.afRGBAMultipliers);
    view.selectedColour = project->aSelectionColours[CW_SELECTION_SELECTED_LAYER];
    view.unselectedColour = project->aSelectionColours[CW_SELECTION_UNSELECTED_LAYER];
    if (clip == 0)
        clip = view.state.eDisplayedClip;
    auto base = project->mapClips.find(clip);
    if (base != project->mapClips.end()) {
        view.base = base->second;
        view.bHasBase = true;
    }
    auto files = project->mapClipFiles.find(clip);
    if (files != project->mapClipFiles.end()) {
        view.files = standin::stctDrawnClipFiles(*project, clip, files->second);
        view.bHasFiles = true;
        view.bOwnFiles = view.files.qstrFolder == files->second.qstrFolder
            && view.files.qstrFileName == files->second.qstrFileName
            && view.files.qstrThirdPart == files->second.qstrThirdPart;
    }
    const auto name = project->mapClipNames.find(clip);
    if (name != project->mapClipNames.end())
        view.qstrClipName = name->second;
    view.qstrOutputFolder = standin::qstrClipOutputFolder(*project);
    view.bOnTrackedClip = bVgOnTrackedClip(*project, clip);
    view.uiFrame = project->uiCurrentFrame;
    view.optStabilise = standin::optQuickStabiliseMotion(*project, view.uiFrame);
    for (const auto& entry : project->viewer.mapLayerOutlines)
        view.vecOutlines.emplace_back(entry.first, entry.second);
    return view;
}

standin::ViewMapping mapVgView(const VgView& view)
{
    return standin::ViewMapping(
        view.state.fZoom, view.state.fOriginX, view.state.fOriginY, view.bHasBase ? &view.base : nullptr);
}

// Widget pixels to the view's image coordinates, on the current matrices.
void vVgSetImageMatrices(const VgView& view)
{
    standin::vLoadImageMatrices(mapVgView(view), view.state.iWindowWidth, view.state.iWindowHeight);
    if (view.optStabilise) {
        // The plane's motion as a 4 x 4 matrix, column by column; w carries the perspective.
        const std::array<double, 9>& h = *view.optStabilise;
        const GLdouble m[16]
            = {h[0], h[3], 0.0, h[6], h[1], h[4], 0.0, h[7], 0.0, 0.0, 1.0, 0.0, h[2], h[5], 0.0, h[8]};
        glMultMatrixd(m);
    }
}

// Why a frame is not shown. A rendered clip's frame missing from where renders go is yet to
// be rendered; a rendered clip whose folder is gone has moved, and the program is told once
// per clip, so that it can offer to relink it.
std::string strVgUnshownFrame(CW_Instance project, const VgView& view, CW_CLIP_ID clip, const QString& path)
{
    QString movie;
    unsigned int movieFrame = 0;
    if (standin::movies::bSplitMovieFrameAddress(path, movie, movieFrame))
        return "Unable to read frame " + std::to_string(movieFrame) + " of the movie " + movie.toStdString();
    const std::string unreadable = "Unable to read " + path.toStdString();
    if (QFileInfo::exists(path) || view.files.bSourceClip)
        return unreadable;
    const QString folder = QDir::cleanPath(view.files.qstrFolder);
    if (folder.isEmpty() || QFileInfo(folder).isDir() || folder == QDir::cleanPath(view.qstrOutputFolder))
        return "This frame of \"" + view.qstrClipName.toStdString() + "\" is not rendered yet.";
    if (!view.bOwnFiles)
        return unreadable;
    bool tell = false;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        tell = registry.bIsLive(project) && project->setMissingClipsReported.insert(clip).second;
    }
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (tell && callbacks && callbacks->pfnMissingClip)
        callbacks->pfnMissingClip(callbacks->pUserWord, clip);
    return unreadable;
}

// The field's rows of a decoded frame, kept for the repaints of the same field.
QImage imgVgField(const QImage& frame, int firstRow)
{
    static QMutex mutex;
    static qint64 key = 0;
    static int row = -1;
    static QImage field;
    QMutexLocker lock(&mutex);
    if (field.isNull() || key != frame.cacheKey() || row != firstRow) {
        field = standin::imgFieldRows(frame, firstRow);
        key = frame.cacheKey();
        row = firstRow;
    }
    return field;
}

// A film frame of a pulldown clip, kept for the repaints of the same frame.
QImage imgVgFilmFrame(const QImage& upper, const QImage& lower)
{
    static QMutex mutex;
    static qint64 upperKey = 0;
    static qint64 lowerKey = 0;
    static QImage film;
    QMutexLocker lock(&mutex);
    if (film.isNull() || upperKey != upper.cacheKey() || lowerKey != lower.cacheKey()) {
        film = standin::imgWeaveFilmFrame(upper, lower);
        upperKey = upper.cacheKey();
        lowerKey = lower.cacheKey();
    }
    return film;
}

// What a black position shows; the quad stretches it over the frame.
QImage imgVgBlack()
{
    static const QImage black = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(Qt::black);
        return image;
    }();
    return black;
}

bool bVgDrawFrame(
    CW_Instance project, CW_CLIP_ID clip, bool preview, std::string& errorText, const char* operation, int frame = -1)
{
    VgView view = stctVgView(project, clip, operation);
    if (frame >= 0)
        view.uiFrame = unsigned(frame);
    vVgSetImageMatrices(view);
    if (!view.state.strRenderFault.empty()) {
        errorText = view.state.strRenderFault;
        return false;
    }
    const CW_CLIP_ID shown = clip ? clip : view.state.eDisplayedClip;
    if (!view.bHasBase || !view.bHasFiles) {
        errorText = "Clip " + std::to_string(shown) + " has no images to show.";
        return false;
    }
    const int frameCount
        = view.files.iThirdNumber < 0 ? 1 : view.files.iLastFileNumber - view.files.iFirstFileNumber + 1;
    // What the position shows: a clip of fields the field's rows, stretched over the frame;
    // a pulldown clip the film frame woven from its fields; outside the clip what its start
    // and end modes show.
    const standin::PositionSource source
        = standin::stctPositionSource(view.base, unsigned(std::max(0, frameCount)), long(view.uiFrame));
    if (source.eKind == standin::PositionSource::None) {
        errorText = "Clip " + std::to_string(shown) + " has no frame " + std::to_string(view.uiFrame) + ".";
        return false;
    }
    const standin::FramePlace place = source.place;
    QString path;
    std::shared_ptr<const standin::FrameTally> tally;
    QImage decoded;
    QImage image;
    if (source.eKind == standin::PositionSource::Black) {
        path = standin::qstrFrameFilePath(view.files, 0) + QStringLiteral("#black");
        decoded = image = imgVgBlack();
    } else if (source.eKind == standin::PositionSource::FilmFrame) {
        const int any = source.iUpperFrame >= 0 ? source.iUpperFrame : source.iLowerFrame;
        path = standin::qstrFrameFilePath(view.files, unsigned(any)) + QStringLiteral("#film-%1").arg(view.uiFrame);
        const auto read = [&](int fileFrame) {
            return fileFrame < 0
                ? QImage()
                : standin::imgGreyAsDescribed(view.files,
                    standin::imgGetDecodedFrame(standin::qstrFrameFilePath(view.files, unsigned(fileFrame))));
        };
        const QImage upper = read(source.iUpperFrame);
        const QImage lower = read(source.iLowerFrame);
        decoded = image = imgVgFilmFrame(upper, lower);
        if (image.isNull()) {
            errorText
                = "Clip " + std::to_string(shown) + " has no image at frame " + std::to_string(view.uiFrame) + ".";
            return false;
        }
    } else {
        path = standin::qstrFrameFilePath(view.files, place.uiFrame);
        if (path.isEmpty()) {
            errorText
                = "Clip " + std::to_string(shown) + " has no image at frame " + std::to_string(view.uiFrame) + ".";
            return false;
        }
        decoded = standin::imgGetDecodedFrame(path, &tally);
        const QImage asDescribed = standin::imgGreyAsDescribed(view.files, decoded);
        if (asDescribed.isNull()) {
            errorText = strVgUnshownFrame(project, view, shown, path);
            return false;
        }
        image = place.iFirstRow < 0 ? asDescribed : imgVgField(asDescribed, place.iFirstRow);
        if (frame < 0)
            standin::vDecodeAhead(view.files, frameCount, place.uiFrame, asDescribed);
    }
    VgContextResources* resources = pVgResources();
    if (!resources) {
        errorText = "There is no OpenGL context to draw into.";
        return false;
    }
    // Alpha alone shows as grey; with neither channel the canvas stays.
    const bool alphaOnly = !view.state.bShowRGB && view.state.bShowAlpha;
    const float* multipliers = view.state.afRGBAMultipliers;
    if (frame < 0 && !preview) {
        // The counts kept with the decoded frame serve only when the frame is drawn as decoded.
        const bool asDecoded = source.eKind == standin::PositionSource::Frame && image.cacheKey() == decoded.cacheKey();
        const auto used = standin::pFillDisplayHistograms(
            image, asDecoded ? tally : nullptr, multipliers, view.state.bShowRGB, view.state.bShowAlpha);
        if (used && used != tally) {
            {
                QMutexLocker lock(&g_vgTimingMutex);
                ++g_vgTimings.uiDrawnTallies;
            }
            if (asDecoded)
                standin::vKeepFrameTally(path, decoded, used);
        }
    }
    if (!view.state.bShowRGB && !alphaOnly)
        return true;

    // Measured, the upload is timed alone: what was queued before it (the canvas clear)
    // is finished first.
    if (g_vgMeasureDraw)
        glFinish();
    QElapsedTimer timer;
    timer.start();
    VgTexture& texture = stctVgFrameTexture(*resources, path, image, preview);
    bool converted = false;
    if (bVgUpload(texture, image, &converted)) {
        if (g_vgMeasureDraw)
            glFinish();
        vVgAddTime(&standin::testing::RenderTimings::dUploadMs, timer.nsecsElapsed());
        QMutexLocker lock(&g_vgTimingMutex);
        ++g_vgTimings.uiUploads;
        if (converted)
            ++g_vgTimings.uiConvertedUploads;
    }
    timer.restart();
    const float width = view.base.uiWidth ? float(view.base.uiWidth) : float(image.width());
    const float height = view.base.uiHeight ? float(view.base.uiHeight) : float(image.height());
    glDisable(GL_BLEND);
    // Multipliers above 1 are drawn as added passes (each clamped in the frame buffer),
    // since a colour modulating a texture stops at 1.
    float largest = 0.0f;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, alphaOnly ? multipliers[3] : multipliers[c]);
    const int passes = std::clamp(int(std::ceil(largest)), 1, 10);
    for (int pass = 0; pass < passes; ++pass) {
        float colour[3];
        for (int c = 0; c < 3; ++c)
            colour[c] = std::clamp((alphaOnly ? multipliers[3] : multipliers[c]) - float(pass), 0.0f, 1.0f);
        if (pass == 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        }
        glColor4f(colour[0], colour[1], colour[2], 1.0f);
        vVgImageQuad(texture.uiName, width, height, alphaOnly);
    }
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (g_vgMeasureDraw)
        glFinish();
    vVgAddTime(&standin::testing::RenderTimings::dDrawMs, timer.nsecsElapsed());
    QMutexLocker lock(&g_vgTimingMutex);
    ++g_vgTimings.uiFrames;
    g_vgTimings.iLastDrawnFrame = int(view.uiFrame);
    return true;
}

// ---- the I/O library's drawing call-backs ------------------------------------------------

void vVgSetColour(float r, float g, float b, float a)
{
    glColor4f(r, g, b, a);
}

int iVgTextHeight(const char*)
{
    return QFontMetrics(g_vgFont).height();
}

void vVgDrawText(const char* textUtf8, float x, float y, float scaleX, float scaleY)
{
    VgContextResources* resources = pVgResources();
    const QString text = QString::fromUtf8(textUtf8 ? textUtf8 : "");
    if (!text.isEmpty()) {
        QMutexLocker lock(&g_vgTimingMutex);
        std::vector<std::string>& texts = g_vgTimings.vecTexts;
        if (texts.size() >= 64)
            texts.erase(texts.begin());
        texts.push_back(text.toStdString());
    }
    if (!resources || text.isEmpty())
        return;
    const QFontMetrics metrics(g_vgFont);
    const QSize size(std::max(1, metrics.horizontalAdvance(text) + 2), std::max(1, metrics.height()));
    // White text on clear pixels; the current colour tints it.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(g_vgFont);
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    }
    bVgUpload(resources->scratch, image);
    const float halfWidth = size.width() * scaleX / 2.0f;
    const float halfHeight = size.height() * scaleY / 2.0f;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vVgTexturedQuad(
        resources->scratch.uiName, x - halfWidth, y - halfHeight, x + halfWidth, y + halfHeight, 0.0f, 1.0f);
    glDisable(GL_BLEND);
}

void vVgDrawImage(const Tam_Image* image, int x, int y, float scaleX, float scaleY)
{
    VgContextResources* resources = pVgResources();
    if (!resources || !image || !image->pucData || image->iType != TAM_UINT8 || image->iWidth <= 0
        || image->iHeight <= 0)
        return;
    const int channels = image->iFormat == TAM_RGBA ? 4 : image->iFormat == TAM_RGB ? 3 : 1;
    const GLenum format = channels == 4 ? GL_RGBA : channels == 3 ? GL_RGB : GL_LUMINANCE;
    VgTexture& texture = resources->scratch;
    if (!texture.uiName) {
        glGenTextures(1, &texture.uiName);
        glBindTexture(GL_TEXTURE_2D, texture.uiName);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, texture.uiName);
    // These rows are R, G, B, A already.
    if (resources->iSwizzle > 0)
        vVgSetRedBlueSwap(texture, false);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, image->iStride / channels);
    vVgBeforeTextureSize(texture, image->iWidth, image->iHeight);
    glTexImage2D(
        GL_TEXTURE_2D, 0, GL_RGBA8, image->iWidth, image->iHeight, 0, format, GL_UNSIGNED_BYTE, image->pucData);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    texture.iWidth = image->iWidth;
    texture.iHeight = image->iHeight;
    texture.iImageKey = 0;

    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, viewport[2], viewport[3], 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float x1 = x + image->iWidth * scaleX;
    const float y1 = y + image->iHeight * scaleY;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Rows come bottom up: the first row belongs at the bottom edge.
    vVgTexturedQuad(texture.uiName, float(x), float(y), x1, y1, 1.0f, 0.0f);
    glDisable(GL_BLEND);
}

void vVgInstallCallbacks()
{
    BRD_GLCallbacks& gl = pstctBRD_GetCallbackStruct()->stctGL;
    gl.pfnSetColour = &vVgSetColour;
    gl.pfnTextHeight = &iVgTextHeight;
    gl.pfnDrawText = &vVgDrawText;
    gl.pfnDrawImage = &vVgDrawImage;
}

} // namespace

namespace standin {

void vRecordFrameRead(qint64 nanoseconds, bool decoded, bool ahead)
{
    QMutexLocker lock(&g_vgTimingMutex);
    g_vgTimings.dReadMs += double(nanoseconds) / 1.0e6;
    if (decoded)
        ++g_vgTimings.uiReads;
    if (ahead)
        ++g_vgTimings.uiDecodedAhead;
}

} // namespace standin

CW_BOOL bRenderCurrentFrame(CW_Instance project, CW_BOOL, CW_BOOL, std::string& errorText)
{
    return bVgDrawFrame(project, 0, false, errorText, "bRenderCurrentFrame");
}

CW_BOOL bRenderPreviewFrame(CW_Instance project, CW_CLIP_ID clip, CW_BOOL, std::string& errorText)
{
    return bVgDrawFrame(project, clip, true, errorText, "bRenderPreviewFrame");
}

CW_BOOL bRenderThumbnail(
    CW_Instance project, unsigned int frame, int x, int y, int width, int height, std::string& errorText)
{
    const VgView view = stctVgView(project, 0, "bRenderThumbnail");
    if (!view.bHasFiles) {
        errorText = "Clip " + std::to_string(view.state.eDisplayedClip) + " has no images to show.";
        return false;
    }
    const int frameCount
        = view.files.iThirdNumber < 0 ? 1 : view.files.iLastFileNumber - view.files.iFirstFileNumber + 1;
    // A field's thumbnail is its whole frame; a film frame's the file of its upper field.
    const standin::PositionSource source
        = standin::stctPositionSource(view.base, unsigned(std::max(0, frameCount)), long(frame));
    const int fileFrame = source.eKind == standin::PositionSource::Frame ? int(source.place.uiFrame)
        : source.eKind == standin::PositionSource::FilmFrame
        ? (source.iUpperFrame >= 0 ? source.iUpperFrame : source.iLowerFrame)
        : -1;
    if (fileFrame < 0 || fileFrame >= frameCount) {
        errorText = "Clip " + std::to_string(view.state.eDisplayedClip) + " has no frame " + std::to_string(frame) + ".";
        return false;
    }
    const QString path = standin::qstrFrameFilePath(view.files, unsigned(fileFrame));
    const QImage image = standin::imgGetDecodedFrame(path);
    if (image.isNull()) {
        errorText = strVgUnshownFrame(project, view, view.state.eDisplayedClip, path);
        return false;
    }
    VgContextResources* resources = pVgResources();
    if (!resources || width <= 0 || height <= 0) {
        errorText = "There is no OpenGL context to draw into.";
        return false;
    }
    const float scale = std::min(float(width) / image.width(), float(height) / image.height());
    const float x0 = x + (width - image.width() * scale) / 2.0f;
    const float y0 = y + (height - image.height() * scale) / 2.0f;
    bVgUpload(resources->scratch, image);
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, viewport[2], viewport[3], 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    vVgTexturedQuad(resources->scratch.uiName, x0, y0, x0 + image.width() * scale, y0 + image.height() * scale,
        0.0f, 1.0f);
    return true;
}

CW_BOOL bRenderCurrentFrameToVideoIO(CW_Instance project, std::string& errorText)
{
    stctVgView(project, 0, "bRenderCurrentFrameToVideoIO");
    errorText = "There is no video output device.";
    return false;
}

CW_BOOL bRenderSelections(
    CW_Instance project, CW_MODULE, CW_BOOL showLayers, CW_BOOL showAllLayers, CW_BOOL, CW_BOOL, std::string&)
{
    const VgView view = stctVgView(project, 0, "bRenderSelections");
    vVgSetImageMatrices(view);
    if (!showLayers || !view.bOnTrackedClip)
        return true;
    const CW_Color& selected = view.selectedColour;
    const CW_Color& unselected = view.unselectedColour;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(1.0f);
    for (const auto& [id, outline] : view.vecOutlines) {
        const bool current = id == view.state.iCurrentLayer;
        if (outline.bHidden || (!showAllLayers && !current) || outline.vecPoints.size() < 2)
            continue;
        const CW_Color& colour = current ? selected : unselected;
        glColor4f(colour.r, colour.g, colour.b, 1.0f);
        glBegin(outline.bClosed ? GL_LINE_LOOP : GL_LINE_STRIP);
        for (const QPointF& point : outline.vecPoints)
            glVertex2d(point.x(), point.y());
        glEnd();
    }
    return true;
}

void vBRD_GLInitialiseFont(const char* face, const char*, bool)
{
    vVgInstallCallbacks();
    g_vgFont = QFont(QString::fromUtf8(face ? face : "Arial"), 10);
}

void vBRD_GLInitialiseTextures(unsigned int width, unsigned int height, unsigned int count)
{
    vVgInstallCallbacks();
    if (width == 0 || height == 0)
        return;
    g_vgDisplayCacheCount = count;
    vVgShareFrameMemory();
}

void vBRD_GLResizeCacheMBytes(unsigned int megabytes)
{
    g_vgFrameMemory = qint64(megabytes) * 1024 * 1024;
    vVgShareFrameMemory();
}

void vBRD_GLCleanup(QObject*)
{
    standin::vStopDecodeAhead();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    auto it = g_vgContexts.find(context);
    if (!context || it == g_vgContexts.end())
        return;
    vVgDeleteTexture(it->second.frame);
    vVgDeleteTexture(it->second.preview);
    vVgDeleteTexture(it->second.scratch);
    for (auto& cached : it->second.cachedFrames)
        vVgDeleteTexture(cached.second);
    g_vgContexts.erase(it);
    standin::imaging::vSetFrameStoreBytes(standin::imaging::FrameStore::Textures, size_t(iVgTextureBytes()));
}

namespace standin::testing {

long long iGetDisplayCacheMBytes()
{
    return g_vgFrameMemory / (1024 * 1024);
}

size_t uiGetFrameTextureBytes()
{
    return size_t(iVgTextureBytes());
}

RenderTimings stctGetRenderTimings()
{
    QMutexLocker lock(&g_vgTimingMutex);
    return g_vgTimings;
}

void vResetRenderTimings(bool measureDrawing)
{
    QMutexLocker lock(&g_vgTimingMutex);
    g_vgTimings = RenderTimings();
    g_vgMeasureDraw = measureDrawing;
}

unsigned int uiGetDisplayCacheCount()
{
    return g_vgDisplayCacheCount;
}

} // namespace standin::testing

// ---- the tracking pages' overlays ---------------------------------------------------------

namespace {

// A layer as drawn at the current frame, copied under the lock.
struct VgLayerDrawing {
    int iID = 0;
    bool bCurrent = false;
    int iShapeKind = 0;
    std::vector<standin::ShapePoint> vecShape;
    std::vector<QPointF> vecOutline;
    bool bHasSurface = false;
    standin::SurfaceCorners surface {};
};

struct VgOverlay {
    std::vector<VgLayerDrawing> vecLayers;
    std::vector<standin::ShapePoint> vecPending;
    int iSelectedCorner = -1;
    int iSelectedShapePoint = -1;
    CW_Color aColours[5];
    std::string strFault;
    // 0 no mattes, 1 the current layer's, 2 every drawn layer's.
    int iMatteView = 0;
};

// The fault a test planted for a drawing call; empty when none.
std::string strVgDrawFault(const CW_ProjectRecord& record, const char* operation)
{
    auto it = record.viewer.mapDrawFaults.find(operation);
    return it == record.viewer.mapDrawFaults.end() ? std::string() : it->second;
}

VgOverlay stctVgOverlay(CW_Instance project, const char* operation)
{
    QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
    standin::stctOpenProject(project, operation);
    VgOverlay overlay;
    overlay.strFault = strVgDrawFault(*project, operation);
    const unsigned int frame = project->uiCurrentFrame;
    for (const standin::LayerRecord& layer : project->vecLayers) {
        const auto shape = standin::optLinkedShapeAt(*project, layer, frame);
        if (!standin::bLayerDrawnAt(layer, frame) || !shape)
            continue;
        VgLayerDrawing drawing;
        drawing.iID = layer.iID;
        drawing.bCurrent = layer.iID == project->viewer.iCurrentLayer;
        drawing.iShapeKind = layer.geometry.iShapeKind;
        drawing.vecShape = *shape;
        drawing.vecOutline = standin::vecShapeOutline(layer.geometry.iShapeKind, *shape);
        if (const auto surface = standin::optSurfaceAt(layer.geometry, frame)) {
            drawing.bHasSurface = true;
            drawing.surface = *surface;
        }
        overlay.vecLayers.push_back(std::move(drawing));
    }
    overlay.vecPending = project->edit.vecPendingPoints;
    overlay.iMatteView = project->viewer.iMatteView;
    overlay.iSelectedCorner = project->iSelectedCorner;
    overlay.iSelectedShapePoint = project->iSelectedShapePoint;
    std::copy(std::begin(project->aSelectionColours), std::end(project->aSelectionColours), overlay.aColours);
    return overlay;
}

void vVgColour(const CW_Color& c)
{
    glColor4f(c.r, c.g, c.b, 1.0f);
}

// A layer's matte: its shape filled (concave shapes too, through the stencil's even-odd
// count) with the colour at the opacity.
void vVgFillMatte(const std::vector<QPointF>& outline, const CW_Color& colour, float opacity)
{
    if (outline.size() < 3)
        return;
    double left = outline[0].x(), right = left, top = outline[0].y(), bottom = top;
    for (const QPointF& p : outline) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
    glBegin(GL_TRIANGLE_FAN);
    for (const QPointF& p : outline)
        glVertex2d(p.x(), p.y());
    glEnd();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilFunc(GL_EQUAL, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(colour.r, colour.g, colour.b, std::clamp(opacity, 0.0f, 1.0f));
    glBegin(GL_QUADS);
    glVertex2d(left, top);
    glVertex2d(right, top);
    glVertex2d(right, bottom);
    glVertex2d(left, bottom);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
}

// A square point marker of a few screen pixels at any zoom.
void vVgMarker(const QPointF& p, double halfSize)
{
    glBegin(GL_QUADS);
    glVertex2d(p.x() - halfSize, p.y() - halfSize);
    glVertex2d(p.x() + halfSize, p.y() - halfSize);
    glVertex2d(p.x() + halfSize, p.y() + halfSize);
    glVertex2d(p.x() - halfSize, p.y() + halfSize);
    glEnd();
}

// The current layer's warp mesh where its weights put its points: rows and columns joined,
// the selected points marked larger.
void vVgDrawMesh(CW_Instance project, const CW_Color& lines, const CW_Color& points, double marker)
{
    std::vector<QPointF> shown;
    std::set<int> selected;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return;
        shown = standin::vecShownMeshPoints(*project);
        selected = standin::setSelectedMeshPoints(*project);
    }
    const int side = standin::imaging::kiMeshSide;
    if (shown.size() != std::size_t(side * side))
        return;
    vVgColour(lines);
    glBegin(GL_LINES);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const QPointF& p = shown[std::size_t(i * side + j)];
            if (j + 1 < side) {
                glVertex2d(p.x(), p.y());
                glVertex2d(shown[std::size_t(i * side + j + 1)].x(), shown[std::size_t(i * side + j + 1)].y());
            }
            if (i + 1 < side) {
                glVertex2d(p.x(), p.y());
                glVertex2d(shown[std::size_t((i + 1) * side + j)].x(), shown[std::size_t((i + 1) * side + j)].y());
            }
        }
    glEnd();
    vVgColour(points);
    for (int k = 0; k < side * side; ++k)
        vVgMarker(shown[std::size_t(k)], selected.count(k) ? 2.0 * marker : 0.6 * marker);
}

} // namespace

CW_BOOL bRenderSelections(CW_Instance project, CW_MODULE module, CW_BOOL, CW_BOOL colourise, float opacity,
    const CW_Color&, std::string& errorText, CW_BOOL, float, float, float, CW_BOOL showLayers, CW_BOOL showAllLayers,
    CW_BOOL showSplines, CW_BOOL showTangents, CW_BOOL showAllTangents, CW_BOOL, CW_BOOL, CW_BOOL showSurface,
    CW_BOOL showInactiveTraces, CW_BOOL showUnselectedTraces, CW_BOOL showSearchWindow, CW_BOOL showGrid, int gridX,
    int gridY, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL, unsigned int, CW_BOOL showMesh, int traceLength,
    CW_BOOL manualTrack, CW_BOOL, CW_BOOL, CW_BOOL, CW_BOOL)
{
    const VgView view = stctVgView(project, 0, "bRenderSelections");
    const VgOverlay overlay = stctVgOverlay(project, "bRenderSelections");
    if (!overlay.strFault.empty()) {
        errorText = overlay.strFault;
        return false;
    }
    vVgSetImageMatrices(view);
    if (!view.bOnTrackedClip)
        return true;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glLineWidth(1.0f);
    const double marker = 2.5 / std::max(1e-3, double(view.state.fZoom));
    const CW_Color& pointColour = overlay.aColours[CW_SELECTION_POINT];
    // The mattes under every outline: the layer's colour when colourised, else white.
    for (const VgLayerDrawing& layer : overlay.vecLayers) {
        if (overlay.iMatteView == 0 || (overlay.iMatteView == 1 && !layer.bCurrent))
            continue;
        const CW_Color white {1.0f, 1.0f, 1.0f};
        vVgFillMatte(layer.vecOutline,
            colourise ? overlay.aColours[layer.bCurrent ? CW_SELECTION_SELECTED_LAYER : CW_SELECTION_UNSELECTED_LAYER]
                      : white,
            opacity);
    }
    for (const VgLayerDrawing& layer : overlay.vecLayers) {
        if (!showLayers || (!showAllLayers && !layer.bCurrent))
            continue;
        const CW_Color& colour
            = overlay.aColours[layer.bCurrent ? CW_SELECTION_SELECTED_LAYER : CW_SELECTION_UNSELECTED_LAYER];
        vVgColour(colour);
        // A hand-tracked shape is drawn dashed.
        if (manualTrack && layer.bCurrent) {
            glEnable(GL_LINE_STIPPLE);
            glLineStipple(1, 0x0f0f);
        }
        glBegin(GL_LINE_LOOP);
        for (const QPointF& p : layer.vecOutline)
            glVertex2d(p.x(), p.y());
        glEnd();
        glDisable(GL_LINE_STIPPLE);
        if (showSplines) {
            vVgColour(pointColour);
            for (std::size_t i = 0; i < layer.vecShape.size(); ++i) {
                const standin::ShapePoint& sp = layer.vecShape[i];
                const bool selected = layer.bCurrent && int(i) == overlay.iSelectedShapePoint;
                vVgMarker(QPointF(sp.dX, sp.dY), selected ? 2.0 * marker : marker);
            }
        }
        if (layer.iShapeKind == CW_TOOL_ADD_BEZIER_LAYER && showTangents && (layer.bCurrent || showAllTangents)) {
            vVgColour(pointColour);
            glBegin(GL_LINES);
            for (const standin::ShapePoint& sp : layer.vecShape) {
                glVertex2d(sp.dX + sp.dInX, sp.dY + sp.dInY);
                glVertex2d(sp.dX + sp.dOutX, sp.dY + sp.dOutY);
            }
            glEnd();
        }
        if (layer.bHasSurface && (showSurface || showGrid)) {
            vVgColour(overlay.aColours[CW_SELECTION_RENDERED_LAYER]);
            if (showSurface) {
                glBegin(GL_LINE_LOOP);
                for (const QPointF& c : layer.surface)
                    glVertex2d(c.x(), c.y());
                glEnd();
                for (int c = 0; c < 4; ++c)
                    vVgMarker(layer.surface[std::size_t(c)],
                        layer.bCurrent && c == overlay.iSelectedCorner ? 2.0 * marker : marker);
            }
            // Grid lines are straight lines of the plane, so they follow its perspective.
            const std::vector<standin::imaging::Point2> unit {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            std::vector<standin::imaging::Point2> corners;
            for (const QPointF& c : layer.surface)
                corners.push_back({c.x(), c.y()});
            const auto plane = standin::imaging::homFitDlt(unit, corners);
            if (showGrid && plane && gridX > 0 && gridY > 0 && gridX <= 1000 && gridY <= 1000) {
                glBegin(GL_LINES);
                for (int i = 1; i < gridX; ++i) {
                    const auto a = plane->apply({double(i) / gridX, 0.0});
                    const auto b = plane->apply({double(i) / gridX, 1.0});
                    glVertex2d(a.x, a.y);
                    glVertex2d(b.x, b.y);
                }
                for (int j = 1; j < gridY; ++j) {
                    const auto a = plane->apply({0.0, double(j) / gridY});
                    const auto b = plane->apply({1.0, double(j) / gridY});
                    glVertex2d(a.x, a.y);
                    glVertex2d(b.x, b.y);
                }
                glEnd();
            }
        }
    }
    if (module == CW_MODULE_ADJUSTTRACK && showLayers)
        standin::vDrawReferencePoints(
            project, marker, showInactiveTraces, showUnselectedTraces, showSearchWindow, traceLength);
    if (showLayers)
        standin::vDrawTraces(project, module, marker, traceLength, showUnselectedTraces);
    if (showMesh)
        vVgDrawMesh(project, overlay.aColours[CW_SELECTION_RENDERED_LAYER], pointColour, marker);
    // The shape being drawn: its points joined in order.
    if (!overlay.vecPending.empty()) {
        vVgColour(overlay.aColours[CW_SELECTION_SELECTED_LAYER]);
        glBegin(GL_LINE_STRIP);
        for (const standin::ShapePoint& p : overlay.vecPending)
            glVertex2d(p.dX, p.dY);
        glEnd();
        vVgColour(pointColour);
        for (const standin::ShapePoint& p : overlay.vecPending)
            vVgMarker(QPointF(p.dX, p.dY), marker);
    }
    // Outlines the viewer was given without a layer behind them.
    std::string unused;
    return bRenderSelections(project, CW_MODULE_TRACK, showLayers, showAllLayers, false, false, unused);
}

CW_BOOL bRenderMousePosition(CW_Instance project, int window, CW_CLIP_ID clip, CW_BOOL, int, CW_BOOL,
    unsigned int frame, float x, float y, CW_BOOL showCaption, const std::string& caption, int, int,
    CW_BOOL useMousePosition, float mouseX, float mouseY, std::string& errorText)
{
    VgView view = stctVgView(project, clip, "bRenderMousePosition");
    // A pointer that has not been over the viewer yet (the largest float) gives way to the point.
    if (useMousePosition && !(std::fabs(mouseX) < 1.7014117e38f && std::fabs(mouseY) < 1.7014117e38f))
        useMousePosition = false;
    {
        QMutexLocker lock(&standin::ProjectRegistry::instance().mutex());
        standin::stctOpenProject(project, "bRenderMousePosition");
        const std::string fault = strVgDrawFault(*project, "bRenderMousePosition");
        if (!fault.empty()) {
            errorText = fault;
            return false;
        }
        project->viewer.vecZoomWindowLog.push_back({window, frame, showCaption ? caption : std::string(),
            useMousePosition ? mouseX : x, useMousePosition ? mouseY : y});
    }
    if (window < 0 || window > 2) {
        errorText = "There is no zoom window " + std::to_string(window) + ".";
        return false;
    }
    const float cx = useMousePosition ? mouseX : x;
    const float cy = useMousePosition ? mouseY : y;
    if (!std::isfinite(cx) || !std::isfinite(cy)) {
        errorText = "The zoom window has no position to show.";
        return false;
    }
    // The window: a square in the view's top edge, one place per index, showing the frame
    // four times larger around the point.
    GLint viewport[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    const int side = std::max(16, std::min(viewport[2] / 4, viewport[3] / 3));
    const int left = viewport[0] + 8 + window * (side + 8);
    const int bottom = viewport[1] + viewport[3] - 8 - side;
    glEnable(GL_SCISSOR_TEST);
    glScissor(left, bottom, side, side);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float zoom = view.state.fZoom * 4.0f;
    {
        auto& registry = standin::ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        // Drawn through the frame drawing with the window's own view, then the view restored.
        standin::ViewerState saved = project->viewer;
        const double width = view.state.iWindowWidth > 0 ? view.state.iWindowWidth : viewport[2];
        const double height = view.state.iWindowHeight > 0 ? view.state.iWindowHeight : viewport[3];
        // The point sits on a whole display position: with an odd side a half-way centre would
        // put the magnified pixels' edges on display pixel centres, drawn ragged.
        const double windowCentreX = (left - viewport[0] + side / 2) * width / viewport[2];
        const double windowCentreY = (viewport[3] - (bottom - viewport[1]) - side + side / 2) * height / viewport[3];
        standin::ViewMapping mapping = mapVgView(view);
        mapping.dZoom = zoom;
        const QPointF origin = mapping.ptOriginShowing(QPointF(cx, cy), QPointF(windowCentreX, windowCentreY));
        project->viewer.fZoom = zoom;
        project->viewer.fOriginX = float(origin.x());
        project->viewer.fOriginY = float(origin.y());
        std::string frameError;
        const bool drawn = bVgDrawFrame(project, clip, true, frameError, "bRenderMousePosition", int(frame));
        project->viewer.fZoom = saved.fZoom;
        project->viewer.fOriginX = saved.fOriginX;
        project->viewer.fOriginY = saved.fOriginY;
        if (!drawn) {
            glDisable(GL_SCISSOR_TEST);
            errorText = frameError;
            return false;
        }
        if (showCaption && !caption.empty()) {
            glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
            vVgDrawText(caption.c_str(), cx, float(cy + (side / 2.0 - 10.0) * height / viewport[3] / zoom),
                1.0f / zoom, 1.0f / zoom);
        }
    }
    glDisable(GL_SCISSOR_TEST);
    vVgSetImageMatrices(view);
    return true;
}

CW_BOOL bRenderCropWindow(CW_Instance project)
{
    const VgView view = stctVgView(project, 0, "bRenderCropWindow");
    if (!view.bHasBase || view.base.uiWidth == 0 || view.base.uiHeight == 0)
        return false;
    const int firstRow = standin::stctFramePlace(view.base.iFieldMode, view.uiFrame).iFirstRow;
    const QRect keep
        = standin::rectPictureWindow(view.base, standin::bSeparatedFields(view.base.iFieldMode) ? firstRow : -1);
    vVgSetImageMatrices(view);
    // Pixel centres lie on whole coordinates: the window's edges are half a pixel outside.
    const double width = view.base.uiWidth;
    const double height = view.base.uiHeight;
    const double left = keep.isNull() ? -0.5 : keep.left() - 0.5;
    const double right = keep.isNull() ? -0.5 : keep.right() + 0.5;
    const double top = keep.isNull() ? -0.5 : keep.top() - 0.5;
    const double bottom = keep.isNull() ? -0.5 : keep.bottom() + 0.5;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0.0f, 0.0f, 0.0f, 0.6f);
    auto quad = [](double x0, double y0, double x1, double y1) {
        if (x1 <= x0 || y1 <= y0)
            return;
        glVertex2d(x0, y0);
        glVertex2d(x1, y0);
        glVertex2d(x1, y1);
        glVertex2d(x0, y1);
    };
    glBegin(GL_QUADS);
    quad(-0.5, -0.5, width - 0.5, top);
    quad(-0.5, bottom, width - 0.5, height - 0.5);
    quad(-0.5, top, left, bottom);
    quad(right, top, width - 0.5, bottom);
    glEnd();
    glDisable(GL_BLEND);
    if (!keep.isNull()) {
        vVgColour(view.selectedColour);
        glBegin(GL_LINE_LOOP);
        glVertex2d(left, top);
        glVertex2d(right, top);
        glVertex2d(right, bottom);
        glVertex2d(left, bottom);
        glEnd();
    }
    return true;
}

// ---- images laid over the view ---------------------------------------------------------

bool standin::bDrawImageOverView(
    CW_Instance project, const QImage& image, const char* operation, std::string& errorText, bool blend)
{
    const VgView view = stctVgView(project, 0, operation);
    if (image.isNull()) {
        errorText = "There is no image to draw.";
        return false;
    }
    VgContextResources* resources = pVgResources();
    if (!resources) {
        errorText = "There is no OpenGL context to draw into.";
        return false;
    }
    vVgSetImageMatrices(view);
    bVgUpload(resources->scratch, image);
    const float width = view.base.uiWidth ? float(view.base.uiWidth) : float(image.width());
    const float height = view.base.uiHeight ? float(view.base.uiHeight) : float(image.height());
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    vVgImageQuad(resources->scratch.uiName, width, height);
    glDisable(GL_BLEND);
    return true;
}
