/*
 * Gives render steps their common groundwork: finding and reading input frames, choosing the frame
 * to render, keying work made ahead, and writing or removing results. A lookup copies a path and
 * clip description into the RenderFrame, and the readers then work from that copy without the
 * project record. The digest helpers feed a caller's key with what a frame is made from. The only
 * state kept here is a counter of frames taken ahead.
 */
#include "modules/RenderSteps.h"

#include "files/ClipFrames.h"
#include "files/RenderedFrames.h"
#include "files/ViewerFrames.h"
#include "imaging/Parallel.h"
#include "modules/TestHooks.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>

namespace {

std::atomic<unsigned long long> g_uiRsTakenAhead {0};

} // namespace

void standin::vLookUpRenderFrame(CW_ProjectRecord& record, RenderFrame& frame)
{
    // Cleared first, so a reused frame that fails the lookup reads as having no image instead of
    // keeping its earlier file.
    frame.qstrPath.clear();
    frame.optInfo.reset();
    if (frame.eClip == 0)
        return;
    const QString path = qstrClipFramePath(&record, frame.eClip, frame.uiFrame);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    frame.qstrPath = path;
    const auto info = record.mapClipFiles.find(frame.eClip);
    if (info != record.mapClipFiles.end())
        frame.optInfo = info->second;
}

QImage standin::qimgReadRenderFrame(const RenderFrame& frame)
{
    return frame.qstrPath.isEmpty() ? QImage() : imgReadFrameFile(frame.qstrPath, frame.optInfo);
}

bool standin::bReadDeepRenderFrame(const RenderFrame& frame, imaging::Frame& deep)
{
    // A clip without a description, or with a negative iSourceFormat, does not count as grey, so
    // the deep read is still tried.
    const bool grey = frame.optInfo && frame.optInfo->iSourceFormat >= 0 && frame.optInfo->iImageFormat == 0
        && frame.optInfo->iImageType == 1;
    return !grey && bReadDeepFrameFile(frame.qstrPath, deep);
}

void standin::vAddFrameFiles(
    WorkDigest& digest, unsigned int frame, long long shown, const QString& output, const CW_ClipInfo& input)
{
    digest.add(frame);
    digest.add(shown);
    digest.add(output);
    // Only the path enters the key, not the file's contents, so rewriting the input in place
    // leaves the key the same.
    digest.add(qstrFrameFilePath(input, frame));
    digest.add(input.bMovie);
}

void standin::vAddMatteShapes(WorkDigest& digest, const std::vector<LayerMatteShape>& shapes)
{
    const auto addPoints = [&digest](const std::vector<ShapePoint>& points) {
        // The count goes in ahead of the points, so lists of 3 and 4 points feed a different
        // sequence than lists of 4 and 3.
        digest.add(points.size());
        for (const ShapePoint& p : points)
            for (double v : {p.dX, p.dY, p.dInX, p.dInY, p.dOutX, p.dOutY, p.dWeight})
                digest.add(v);
    };
    digest.add(shapes.size());
    for (const LayerMatteShape& shape : shapes) {
        digest.add(shape.iShapeKind);
        addPoints(shape.vecShape);
        digest.add(shape.vecEdgeWidths.size());
        for (double width : shape.vecEdgeWidths)
            digest.add(width);
        digest.add(shape.bInvert);
        digest.add(shape.bSubtract);
        digest.add(shape.vecBlurShapes.size());
        for (const std::vector<ShapePoint>& sample : shape.vecBlurShapes)
            addPoints(sample);
    }
}

int standin::iRunAheadFrames(int delta)
{
    // Backward runs work ahead too: a delta of -1 with 12 threads gives 4.
    return delta == 0 ? 0 : std::clamp(imaging::iDefaultThreads(), 1, 4);
}

void standin::vNoteRunFrameTakenAhead()
{
    g_uiRsTakenAhead.fetch_add(1, std::memory_order_relaxed);
}

unsigned long long standin::testing::uiGetRunFramesTakenAhead()
{
    return g_uiRsTakenAhead.load(std::memory_order_relaxed);
}

unsigned int standin::uiRenderClipFrames(const CW_ProjectRecord& record, CW_CLIP_ID clip)
{
    const auto it = record.mapClips.find(clip);
    return it == record.mapClips.end() ? 0u : it->second.uiCount;
}

std::optional<unsigned int> standin::optRenderStepFrame(const CW_ProjectRecord& record, int step, std::string& error)
{
    // Widened to signed before adding: frame 0 with step -1 gives -1, which the range check
    // catches, where unsigned arithmetic would wrap to a huge index.
    const long long target = (long long)record.uiCurrentFrame + step;
    if (target < 0 || target >= (long long)uiRenderClipFrames(record, 1)) {
        error = step > 0 ? "There is no next frame to render." : "There is no previous frame to render.";
        return std::nullopt;
    }
    return unsigned(target);
}

bool standin::bRemoveRenderedFrame(CW_Instance project, CW_CLIP_ID clip, unsigned int frame)
{
    QString path;
    {
        // The lock covers the liveness check and the lookups; the path is copied out so that the
        // disk work below runs without it.
        auto& registry = ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return false;
        const auto files = project->mapClipFiles.find(clip);
        if (files == project->mapClipFiles.end() || files->second.bSourceClip || files->second.bSparse)
            return false;
        path = qstrClipFramePath(project, clip, frame);
    }
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    const bool removed = QFile::remove(path);
    // Dropped even when the removal fails; the next read then goes back to the disk.
    vForgetDecodedFrame(path);
    return removed;
}

std::vector<QString> standin::vecFilesPassed(
    const std::vector<QString>& own, const std::vector<FrameWorkAhead::Piece>& ahead)
{
    std::vector<QString> passed;
    for (const QString& file : own) {
        // With own {a, b, b} and a piece reading a, the result is {b}: order is kept and
        // duplicates go. With no pieces, each distinct file counts as passed.
        const bool read = std::any_of(ahead.begin(), ahead.end(), [&file](const FrameWorkAhead::Piece& piece) {
            return std::find(piece.files.begin(), piece.files.end(), file) != piece.files.end();
        });
        if (!read && std::find(passed.begin(), passed.end(), file) == passed.end())
            passed.push_back(file);
    }
    return passed;
}

bool standin::bWriteMadeFrame(
    const MadeFrame& made, const QString& path, unsigned int frame, long long shownFrame, std::string& error)
{
    // A frame that could not be made returns before the writer is called, so a file already at the
    // path stays as it was.
    if (!made.strError.empty()) {
        error = made.strError;
        return false;
    }
    const bool written = bWriteEncodedFrame(path, frame, shownFrame, made.encoded, error);
    vForgetDecodedFrame(path);
    return written;
}
