// TIFF: 8-bit frames and deep rows through our own encoder, files of float samples through our
// own reader; the rest is the toolkit's.
#include "media/FrameFilePrivate.h"

#include "media/ImageFile.h"
#include "media/TiffDecode.h"
#include "media/TiffEncode.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace standin::imaging {

namespace {

// Rows of samples of type T made from the frame's rows, zero outside the support: each row
// of the support's values through convert(values, samples, count).
template <typename T, typename Convert>
std::function<void(int, int, std::uint8_t*)> fnTiffSamples(const FrameRows& rows, const Convert& convert)
{
    // The function holds the rows by reference and the converter by copy, so it may be called only
    // while the FrameRows live. It fills count packed rows from row first on, with no padding
    // between them, and each call makes its own scratch row.
    return [&rows, convert](int first, int count, std::uint8_t* to) {
        const int ch = rows.iChannels;
        const int n = rows.iWidth * ch;
        const Rect support = rectSupport(rows);
        const std::size_t rowBytes = std::size_t(n) * sizeof(T);
        std::unique_ptr<float[]> scratch(new float[std::size_t(n)]);
        // Counted in samples, not pixels. With 3 channels, a width of 10 and a support at x 2, 5
        // wide, left is 6, right 21 and n 30: 6 zeros, 15 converted samples, 9 zeros.
        const int left = support.x * ch;
        const int right = (support.x + support.width) * ch;
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            auto* dst = reinterpret_cast<T*>(to + std::size_t(i) * rowBytes);
            // A row the support does not reach is never asked for. Zero bytes are the value 0 for
            // the 16-bit and the float samples alike.
            if (support.empty() || y < support.y || y >= support.y + support.height) {
                std::memset(dst, 0, rowBytes);
                continue;
            }
            std::memset(dst, 0, std::size_t(left) * sizeof(T));
            // The values start at the support's left edge, not the frame's, hence the shifted
            // destination. Use the pointer row() returns: the scratch row is only room lent to it.
            convert(rows.row(y, scratch.get()), dst + left, right - left);
            std::memset(dst + right, 0, std::size_t(n - right) * sizeof(T));
        }
    };
}

} // namespace

namespace framefiledetail {

// Goes by the name alone, in either case; the file is not opened.
bool bTiffName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

QImage imgReadFloatTiff(const QString& path)
{
    if (!bTiffName(path))
        return QImage();
    // A failed read gives a null image too, so the reason for it is lost here; optReadFloatTiff
    // keeps it.
    const Result<Frame> frame = frReadFloatTiff(path.toStdString(), kiLargestFrameSide);
    return frame ? qimgFloatFromImage(frame->imageF()) : QImage();
}

std::optional<Result<Frame>> optReadFloatTiff(const std::string& path)
{
    if (!bTiffName(QString::fromUtf8(path.c_str())))
        return std::nullopt;
    // The header decides whose file it is before any pixels are read. An unreadable header,
    // whole-number samples or separate planes give no answer at all, which differs from a failure.
    const Result<TiffLayout> layout = layReadTiffLayout(path);
    if (!layout || !layout->bFloat || layout->bSeparatePlanes)
        return std::nullopt;
    // From here the file is ours: a failed read comes back as a failure inside the optional, not
    // as nullopt.
    Result<Frame> read = frReadFloatTiff(path, kiLargestFrameSide);
    if (read) {
        Frame& frame = read.value();
        frame.origin().strFormat = strSuffix(path);
        frame.origin().iChannels = frame.channels();
    }
    return read;
}

Result<SampleDepth> depthOfTiffFile(const std::string& path)
{
    const Result<TiffLayout> layout = layReadTiffLayout(path);
    if (!layout)
        return Failure {layout.error()};
    // Floats of 16 bits are half and of any other width f32. Whole numbers of 16 bits are u16, and
    // every other width counts as 8-bit.
    return layout->bFloat     ? (layout->iBits == 16 ? SampleDepth::half() : SampleDepth::f32())
        : layout->iBits == 16 ? SampleDepth::u16(16)
                              : SampleDepth::u8();
}

Result<std::string> strEncodeTiffOf(const QImage& image)
{
    int channels = 0;
    // Set for the layouts Qt keeps as one 32-bit word a pixel, whose byte order follows the
    // machine; the others are bytes in channel order. RGB32 has three channels though its word has
    // room for four.
    bool words = false;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        channels = 1;
        break;
    case QImage::Format_RGB888:
        channels = 3;
        break;
    case QImage::Format_RGBA8888:
        channels = 4;
        break;
    case QImage::Format_RGB32:
        channels = 3;
        words = true;
        break;
    case QImage::Format_ARGB32:
        channels = 4;
        words = true;
        break;
    default:
        return Failure {"not a layout of our own writer"};
    }
    // The toolkit's writer stores these too.
    if (!image.textKeys().isEmpty() || image.colorSpace().isValid())
        return Failure {"not a layout of our own writer"};
    TiffRows rows;
    // Borrowed, not copied: the image must stay alive and unchanged until strEncodeTiff returns.
    rows.pData = image.constBits();
    rows.iWidth = image.width();
    rows.iHeight = image.height();
    rows.iChannels = channels;
    rows.bWords = words;
    // Qt pads each line to a multiple of 4 bytes: 5 pixels of RGB888 take 15 bytes but lie 16
    // apart, so the step cannot be worked out from the width.
    rows.stride = image.bytesPerLine();
    // Dots per inch, whole, as the toolkit's writer stores them.
    rows.iResolutionX = qRound(image.dotsPerMeterX() / 100.0 * 2.54);
    // For example, 2835 dots a metre is 28.35 x 2.54 = 72.009, stored as 72.
    rows.iResolutionY = qRound(image.dotsPerMeterY() / 100.0 * 2.54);
    return strEncodeTiff(rows);
}

Result<std::string> strEncodeTiffDeep(const FrameRows& rows, const SampleDepth& depth)
{
    TiffRows tiff;
    tiff.iWidth = rows.iWidth;
    tiff.iHeight = rows.iHeight;
    tiff.iChannels = rows.iChannels;
    // Only the kind of depth counts, not its bits: half is written as 32-bit float too, and every
    // depth that is not float as 16-bit samples, clamped to 0..1 by vToSixteenBits.
    if (depth.format == SampleFormat::Float) {
        tiff.iDepth = 32;
        tiff.makeRows
            = fnTiffSamples<float>(rows, [](const float* src, float* dst, int n) { std::copy(src, src + n, dst); });
    } else {
        tiff.iDepth = 16;
        tiff.makeRows = fnTiffSamples<std::uint16_t>(rows, vToSixteenBits);
    }
    // The encoding is done before this returns, while the rows that makeRows refers to are still
    // there.
    return strEncodeTiff(tiff);
}

} // namespace framefiledetail

} // namespace standin::imaging
