/*
 * Turns a clip's frame number into an image. The number first goes through the start and end
 * modes, which give a frame inside the clip or a negative value for black; the interlace mode then
 * says which file and field each half of the picture comes from. Files are decoded to 32-bit rows,
 * cut into fields and woven where needed. Project state is copied under the registry lock, and
 * decoding runs after its release.
 */
#include "ClipReading.h"

#include "ProjectModel.h"
#include "ViewerFrames.h"
#include "imaging/Fields.h"
#include "testing.h"

#include <QMutexLocker>
#include <algorithm>

namespace imaging = standin::imaging;

const char* const CW_CLIP_MODE_NAME[kiClipModeCount] = {"Black", "Hold", "Loop", "Ping-Pong"};

unsigned int CW_BaseClipInfo::uiGetNumberOfFrames(unsigned int fileCount) const
{
    return imaging::uiFramesFromFiles(iFieldMode, fileCount);
}

namespace {

// The fixed 4 bytes a pixel hold only for 32-bit images, which imgCrFile ensures. constBits avoids
// the deep copy that bits() could cause on a shared QImage.
imaging::Image8 imgCrView(const QImage& image)
{
    return imaging::Image8::wrap(
        const_cast<std::uint8_t*>(image.constBits()), image.width(), image.height(), 4, image.bytesPerLine());
}

// Copies row by row because the two images may pad their rows differently. The pixels must be 4
// bytes each, as must the format.
QImage imgCrToQImage(const imaging::Image8& pixels, QImage::Format format)
{
    QImage image(pixels.width(), pixels.height(), format);
    for (int y = 0; y < pixels.height(); ++y)
        std::copy_n(pixels.row(y), std::size_t(pixels.width()) * 4, image.scanLine(y));
    return image;
}

// Yields a null image for a negative file number, an empty path or a failed decode. Layouts other
// than ARGB32 and RGB32 are converted, so callers can rely on 32-bit rows.
QImage imgCrFile(const CW_ClipInfo& files, int file)
{
    const QString path = file < 0 ? QString() : standin::qstrViewerFramePath(files, unsigned(file));
    if (path.isEmpty())
        return QImage();
    const QImage decoded = standin::imgGetDecodedFrame(path);
    if (decoded.isNull())
        return decoded;
    return decoded.format() == QImage::Format_ARGB32 || decoded.format() == QImage::Format_RGB32
        ? decoded
        : decoded.convertToFormat(QImage::Format_ARGB32);
}

// A negative iThirdNumber means one file, whatever the range says. Otherwise the range is
// inclusive: 10 to 19 gives 10 files, and 10 to 8 gives 0 instead of wrapping to a huge unsigned
// count.
unsigned int uiCrFileCount(const CW_ClipInfo& files)
{
    return files.iThirdNumber < 0 ? 1u : unsigned(std::max(0, files.iLastFileNumber - files.iFirstFileNumber + 1));
}

// A mode number out of range counts as black, so the cast never makes an EdgeMode from an
// unchecked number.
imaging::EdgeMode eCrMode(int mode)
{
    return mode >= 0 && mode < kiClipModeCount ? imaging::EdgeMode(mode) : imaging::EdgeMode::Black;
}

} // namespace

namespace standin {

// Copies both descriptions so that the lock is not held during slow file decoding and the project
// may close meanwhile. A clip lacking either entry gives a null image.
QImage imgReadClipFrameAsRead(CW_Instance project, CW_CLIP_ID clip, long frame)
{
    CW_BaseClipInfo base;
    CW_ClipInfo files;
    {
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
    return imgReadFramesAsRead(base, files, frame);
}

// Repeats the frame mapping of imgReadFramesAsRead without decoding anything, so a caller can tell
// a black frame from an unreadable file, which both read as a null image.
bool bFrameIsBlack(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long frame)
{
    const unsigned int frames = imaging::uiFramesFromFiles(base.iFieldMode, uiCrFileCount(files));
    return imaging::lFrameForEdgeModes(frame, long(frames), eCrMode(base.iStartMode), eCrMode(base.iEndMode)) < 0;
}

QImage imgReadFramesAsRead(const CW_BaseClipInfo& base, const CW_ClipInfo& files, long frame)
{
    const unsigned int fileCount = uiCrFileCount(files);
    const unsigned int frames = imaging::uiFramesFromFiles(base.iFieldMode, fileCount);
    const long shown
        = imaging::lFrameForEdgeModes(frame, long(frames), eCrMode(base.iStartMode), eCrMode(base.iEndMode));
    imaging::FrameFields fields;
    if (shown < 0 || !imaging::bFieldsOfFrame(base.iFieldMode, fileCount, unsigned(shown), fields))
        return QImage();
    if (base.iFieldMode == 0)
        return imgCrFile(files, fields.upperFile);
    // These two modes show a single field of one file, so nothing is woven.
    if (base.iFieldMode == 1 || base.iFieldMode == 2) {
        const QImage file = imgCrFile(files, fields.upperFile);
        if (file.isNull())
            return file;
        return imgCrToQImage(imaging::imgField(imgCrView(file), fields.upperFromUpperField), file.format());
    }
    const QImage upperFile = imgCrFile(files, fields.upperFile);
    const QImage lowerFile = imgCrFile(files, fields.lowerFile);
    // The two fields may come from different files. If one is unreadable, the other still supplies
    // height and format and the missing field goes in as an empty image. Two readable files of
    // different sizes cannot be woven and give a null image.
    const QImage& any = upperFile.isNull() ? lowerFile : upperFile;
    if (any.isNull() || (!upperFile.isNull() && !lowerFile.isNull() && upperFile.size() != lowerFile.size()))
        return QImage();
    const imaging::Image8 upper
        = upperFile.isNull() ? imaging::Image8() : imaging::imgField(imgCrView(upperFile), fields.upperFromUpperField);
    const imaging::Image8 lower
        = lowerFile.isNull() ? imaging::Image8() : imaging::imgField(imgCrView(lowerFile), fields.lowerFromUpperField);
    return imgCrToQImage(imaging::imgWeave(upper, lower, any.height()), any.format());
}

} // namespace standin

namespace standin::testing {

QImage imgGetClipFrame(CW_Instance project, CW_CLIP_ID clip, long frame)
{
    return imgReadClipFrameAsRead(project, clip, frame);
}

} // namespace standin::testing
