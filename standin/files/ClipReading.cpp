/*
 * Turns a position of a clip into an image in two steps. First the position is resolved, without
 * reading a file, into a whole frame, one field or two frames to weave, with the clip's start and
 * end modes applied; then the decoded frames are fetched and cut or woven to match. The clip's
 * base description decides what a position means, and its files description where the frames lie.
 * Only the testing entry at the end takes the registry lock; the rest works on the descriptions it
 * is given.
 */
#include "files/ClipReading.h"

#include "model/ProjectModel.h"
#include "imaging/Fields.h"
#include "files/TestHooks.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstring>

namespace imaging = standin::imaging;

const char* const CW_CLIP_MODE_NAME[kiClipModeCount] = {"Black", "Hold", "Loop", "Ping-Pong"};

unsigned int CW_BaseClipInfo::uiGetNumberOfFrames(unsigned int fileCount) const
{
    return imaging::uiFramesFromFiles(iFieldMode, fileCount);
}

unsigned int CW_BaseClipInfo::uiGetNumberOfPulldownFiles(unsigned int frame) const
{
    // Outside the pulldown modes the frame's index is returned unchanged.
    return imaging::bPulldownMode(iFieldMode) ? imaging::uiFirstFileOfFilmFrame(iFieldMode, frame) : frame;
}

namespace {

imaging::EdgeMode eCrMode(int mode)
{
    // The range is checked before the cast, and any other number counts as Black. The cast goes by
    // value, so the clip modes and EdgeMode must keep the same order.
    return mode >= 0 && mode < kiClipModeCount ? imaging::EdgeMode(mode) : imaging::EdgeMode::Black;
}

QImage imgCrFrame(const CW_ClipInfo& files, int frame)
{
    // A negative frame stands for a field that no file holds: it gives a null image before the
    // conversion to unsigned could turn it into a huge index.
    const QString path = frame < 0 ? QString() : standin::qstrFrameFilePath(files, unsigned(frame));
    return path.isEmpty() ? QImage() : standin::imgGetDecodedFrame(path);
}

} // namespace

namespace standin {

unsigned int uiClipFileCount(const CW_ClipInfo& files)
{
    // A negative iThirdNumber counts as a single file. Otherwise both ends are included, so files
    // 10 to 14 make 5, and a last number below the first makes 0 at the least.
    return files.iThirdNumber < 0 ? 1u : unsigned(std::max(0, files.iLastFileNumber - files.iFirstFileNumber + 1));
}

PositionSource stctPositionSource(const CW_BaseClipInfo& base, unsigned int fileCount, long position)
{
    PositionSource source;
    const unsigned int count = imaging::uiFramesFromFiles(base.iFieldMode, fileCount);
    if (count == 0)
        return source;
    const long shown
        = imaging::lFrameForEdgeModes(position, long(count), eCrMode(base.iStartMode), eCrMode(base.iEndMode));
    // Set ahead of the checks, so that a position outside the clip and a film frame without files
    // both return as Black, not None.
    source.eKind = PositionSource::Black;
    if (shown < 0)
        return source;
    if (!imaging::bPulldownMode(base.iFieldMode)) {
        source.eKind = PositionSource::Frame;
        source.place = stctFramePlace(base.iFieldMode, unsigned(shown));
        return source;
    }
    imaging::FilmFrameFiles film;
    if (!imaging::bFilmFrameFiles(base.iFieldMode, fileCount, unsigned(shown), film))
        return source;
    source.eKind = PositionSource::FilmFrame;
    source.iUpperFrame = film.upperFile;
    source.iLowerFrame = film.lowerFile;
    return source;
}

QImage imgWeaveFilmFrame(const QImage& upperFrame, const QImage& lowerFrame)
{
    const QImage& any = upperFrame.isNull() ? lowerFrame : upperFrame;
    // Sizes are compared only when both frames are there, as both fields are woven into one image
    // of a single size.
    if (any.isNull() || (!upperFrame.isNull() && !lowerFrame.isNull() && upperFrame.size() != lowerFrame.size()))
        return QImage();
    const QImage upper = upperFrame.isNull() ? imgFieldRows(lowerFrame, 1) : imgFieldRows(upperFrame, 0);
    const QImage lower = lowerFrame.isNull() ? imgFieldRows(upperFrame, 0) : imgFieldRows(lowerFrame, 1);
    if (upper.isNull() || lower.isNull())
        return QImage();
    QImage frame(any.size(), any.format());
    vWeaveFieldRows(frame, upper, 0);
    vWeaveFieldRows(frame, lower, 1);
    // An odd height has one upper row more than the lower field gives.
    const int height = frame.height();
    // With height 5 and only the lower frame, upper has 2 rows; 4 is less than 5, so row 4 is
    // still unwritten and takes row 3. With a real upper field of 3 rows nothing is copied.
    if (2 * upper.height() < height)
        std::memcpy(frame.scanLine(height - 1), frame.constScanLine(height - 2), size_t(frame.bytesPerLine()));
    return frame;
}

QImage imgReadPosition(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long position)
{
    const PositionSource source = stctPositionSource(base, uiClipFileCount(files), position);
    switch (source.eKind) {
    case PositionSource::Frame: {
        const QImage frame = imgCrFrame(files, int(source.place.uiFrame));
        // A negative first row marks a whole frame, returned as decoded; otherwise only that
        // field's rows are returned.
        return source.place.iFirstRow < 0 || frame.isNull() ? frame : imgFieldRows(frame, source.place.iFirstRow);
    }
    case PositionSource::FilmFrame:
        return imgWeaveFilmFrame(imgCrFrame(files, source.iUpperFrame), imgCrFrame(files, source.iLowerFrame));
    case PositionSource::None:
    case PositionSource::Black:
        break;
    }
    return QImage();
}

} // namespace standin

namespace standin::testing {

QImage imgGetClipFrame(CW_Instance project, CW_CLIP_ID clip, long position)
{
    CW_BaseClipInfo base;
    CW_ClipInfo files;
    {
        // The lock covers only the lookup and the copies: project is not dereferenced until it is
        // known to be live, and the slow reading of files runs after the lock is released.
        auto& registry = ProjectRegistry::instance();
        QMutexLocker lock(&registry.mutex());
        if (!registry.bIsLive(project))
            return QImage();
        const auto baseIt = project->mapClips.find(clip);
        const auto filesIt = project->mapClipFiles.find(clip);
        if (baseIt == project->mapClips.end() || filesIt == project->mapClipFiles.end())
            return QImage();
        base = baseIt->second;
        files = filesIt->second;
    }
    return imgReadPosition(base, files, position);
}

} // namespace standin::testing
