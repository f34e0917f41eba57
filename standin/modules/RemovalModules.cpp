/*
 * Carries the render steps of several modules through their shared stages. While a step is
 * prepared, these helpers check the output clip and turn a layer's keys into a plane motion or a
 * polygon, handing back copies that can be used after the lock is released. The pixel helpers then
 * work from paths and copied clip descriptions alone, without the project record. Messages are
 * stored in the record as well as passed to the user, and the testing getters read them back under
 * the registry lock. Undo settles its range inside the project first and deletes the files
 * afterwards.
 */
#include "modules/RemovalModules.h"

#include "brandor.h"
#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "media/ImageFile.h"
#include "media/ImageIO.h"
#include "model/LayerGeometry.h"
#include "model/LayerMattes.h"
#include "model/TestHooks.h"
#include "modules/RenderSteps.h"
#include "modules/TestHooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace standin::removal {

void vTell(CW_ProjectRecord& record, const char* module, const std::string& message)
{
    // bRunFrameStep clears this text when a step starts, so what is found here after a step
    // belongs to that step.
    record.strLastRemovalMessage = message;
    vWarnUser(module, message);
}

bool bNeverTracked(const LayerRecord& layer, bool shape)
{
    // No keys at all count as never tracked too. With shape set, a second shape key is enough to
    // make the answer false, even if the surface has a single key.
    return layer.geometry.mapSurfaceKeys.size() <= 1 && (!shape || layer.geometry.mapShapeKeys.size() <= 1);
}

void vNoteUntracked(CW_ProjectRecord& record, const char* module, const LayerRecord& layer, long long frame, int delta,
    const std::string& fill)
{
    auto& run = record.stctUntrackedRun;
    // After a notice at frame 20, a step with delta 1 to frame 21 or with delta -1 to frame 19
    // continues the run. A jump, another layer or module, or delta 0 starts a new one.
    const bool continues
        = delta != 0 && run.strModule == module && run.iLayer == layer.iID && frame == run.llFrame + delta;
    // The run moves on even when nothing is told; otherwise the step to frame 22 would be compared
    // with frame 20 and the user told again.
    run.strModule = module;
    run.iLayer = layer.iID;
    run.llFrame = frame;
    if (continues)
        return;
    const std::string message = "The layer \"" + layer.qstrName.toStdString() + "\" has never been tracked: " + fill;
    record.strLastUntrackedNotice = message;
    CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
    if (callbacks && callbacks->pfnInformationMessage)
        callbacks->pfnInformationMessage(callbacks->pUserWord, module, message.c_str());
}

bool bOutputFiles(CW_ProjectRecord& record, CW_CLIP_ID output, CW_ClipInfo& files, std::string& error)
{
    // Both maps must know the clip. The check also keeps the operator[] below from adding an empty
    // entry for an unknown id.
    if (output == 0 || !record.mapClipFiles.count(output) || !record.mapClips.count(output)) {
        error = "There is no output clip to write to.";
        return false;
    }
    CW_ClipInfo& own = record.mapClipFiles[output];
    if (own.bSourceClip || own.bSparse) {
        error = "The output clip is an input of the project: its files are never written over.";
        return false;
    }
    // A new output clip gets its folder and file name on first use. The same fields are tested
    // again afterwards, because placing them may fail.
    if (own.qstrFolder.isEmpty() || own.qstrFileName.isEmpty()) {
        vPlaceNewClipFiles(record, output);
        record.bChanged = true;
    }
    if (own.qstrFolder.isEmpty() || own.qstrFileName.isEmpty()) {
        error = "The output clip has no files of its own to write to.";
        return false;
    }
    if (!bReadyResultFormat(record, output, error))
        return false;
    const QString folder = QDir::cleanPath(own.qstrFolder);
    error = strReadyOutputFolder(folder, "The output folder", true);
    if (!error.empty())
        return false;
    // Filled in only after every check has passed, and as a copy, so the caller can use it without
    // the lock.
    files = own;
    return true;
}

std::optional<imaging::Homography> optPlaneMotion(const LayerRecord& layer, unsigned int from, unsigned int to)
{
    const std::optional<SurfaceCorners> a = optSurfaceAt(layer.geometry, from);
    const std::optional<SurfaceCorners> b = optSurfaceAt(layer.geometry, to);
    if (!a || !b)
        return std::nullopt;
    // The four corners at both frames are the point pairs of the fit, p where they start and q
    // where they end. Four pairs are just enough for a homography's eight unknowns.
    std::vector<imaging::Point2> p;
    std::vector<imaging::Point2> q;
    for (std::size_t i = 0; i < 4; ++i) {
        p.push_back({(*a)[i].x(), (*a)[i].y()});
        q.push_back({(*b)[i].x(), (*b)[i].y()});
    }
    imaging::Result<imaging::Homography> h = imaging::homFitDlt(p, q);
    if (!h || !h->isFinite())
        return std::nullopt;
    return *h;
}

std::vector<imaging::Point2> vecRegionAt(const CW_ProjectRecord& record, const LayerRecord& layer, unsigned int frame)
{
    const std::optional<std::vector<ShapePoint>> shape = optLinkedShapeAt(record, layer, frame);
    if (!shape || shape->size() < 3)
        return {};
    std::vector<imaging::Point2> polygon;
    for (const QPointF& p : vecShapeOutline(layer.geometry.iShapeKind, *shape))
        polygon.push_back({p.x(), p.y()});
    return polygon;
}

bool bReadFrame(const CW_ClipInfo& files, unsigned int frame, QImage& image, imaging::Image8& pixels)
{
    std::string unread;
    return bFramePixels(files, frame, image, pixels, unread) && !pixels.empty();
}

bool bWriteFrame(const QString& path, unsigned int frame, long long shownFrame, const imaging::FramePixels& pixels,
    std::string& error)
{
    const bool written = bWriteFrameFile(path, frame, shownFrame, pixels, error);
    // Done after the write and also when it failed, so that no later read gets a picture decoded
    // from the file's earlier content.
    vForgetDecodedFrame(path);
    return written;
}

bool bReadDeepFrame(const CW_ClipInfo& files, unsigned int frame, imaging::Frame& pixels)
{
    return !files.bMovie && bReadDeepFrameFile(qstrFrameFilePath(files, frame), pixels);
}

QImage imgFromPixels(const imaging::Image8& pixels)
{
    QImage image(pixels.width(), pixels.height(), QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        // Rows are copied one at a time because the two images may pad their rows differently. The
        // pixels must have four bytes each.
        std::memcpy(image.scanLine(y), pixels.row(y), std::size_t(pixels.width()) * 4);
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            row[x] |= 0xff000000u;
    }
    return image;
}

CW_CLIP_ID eCurrentOutput(CW_Instance project, const char* operation, OutputOfLayer outputOf)
{
    return withProject(project, operation, [outputOf](CW_ProjectRecord& r) -> CW_CLIP_ID {
        LayerRecord* layer = pCurrentLayer(r);
        return layer ? outputOf(*layer) : 0u;
    });
}

bool bUndoRenderedRange(
    CW_Instance project, const char* operation, OutputOfLayer outputOf, unsigned int first, unsigned int count)
{
    CW_CLIP_ID output = 0;
    unsigned int end = 0;
    withProject(project, operation, [&](CW_ProjectRecord& r) {
        LayerRecord* layer = pCurrentLayer(r);
        if (!layer)
            return;
        output = outputOf(*layer);
        const auto clip = r.mapClips.find(output);
        // Never beyond the output clip, whatever the count says.
        const unsigned int frames = clip == r.mapClips.end() ? 0u : clip->second.uiCount;
        // The sum is made in 64 bits so that a huge count cannot wrap round. For a clip of 12
        // frames, first 10 and count 5 give end 12, and frames 10 and 11 are deleted.
        end = unsigned(std::min<unsigned long long>((unsigned long long)first + count, frames));
    });
    bool any = false;
    for (unsigned int f = first; f < end; ++f)
        any = bRemoveRenderedFrame(project, output, f) || any;
    return any;
}

bool bUndoRenderedCurrentFrame(CW_Instance project, const char* operation, OutputOfLayer outputOf)
{
    const unsigned int frame = withProject(project, operation, [](CW_ProjectRecord& r) { return r.uiCurrentFrame; });
    return bUndoRenderedRange(project, operation, outputOf, frame, 1);
}

} // namespace standin::removal

std::string standin::testing::strGetLastUntrackedNotice(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    // Whether the project is live is asked before its pointer is followed; a closed project gives
    // an empty text.
    return ProjectRegistry::instance().bIsLive(project) ? project->strLastUntrackedNotice : std::string();
}

std::string standin::testing::strGetLastRemovalMessage(CW_Instance project)
{
    QMutexLocker lock(&ProjectRegistry::instance().mutex());
    return ProjectRegistry::instance().bIsLive(project) ? project->strLastRemovalMessage : std::string();
}
