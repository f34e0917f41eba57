// Every format our own readers and writers leave (JPEG, BMP and the rest; deep PNG and TIFF
// images; DPX and OpenEXR from a toolkit image), through the toolkit's readers and writers.
#include "media/FrameFilePrivate.h"

#include "imaging/Parallel.h"
#include "media/ImageFault.h"
#include "media/ImageFile.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPixelFormat>
#include <QSize>
#include <algorithm>
#include <atomic>

namespace standin::imaging {

namespace {

// One count for the whole program, atomic so that encodes on several threads all register. Relaxed
// order is enough, as no other data is published through it.
std::atomic<std::uint64_t> g_uiToolkitEncodes {0};

} // namespace

namespace framefiledetail {

Frame frFromDeepQImage(const QImage& read)
{
    const bool alpha = read.hasAlphaChannel();
    const bool grey = read.format() == QImage::Format_Grayscale16;
    // Rests on the order of Qt's format list: the half layouts start at RGBX16FPx4 with the 32-bit
    // float ones after them, and the 16-bit whole-number layouts come earlier.
    const bool floating = read.format() >= QImage::Format_RGBX16FPx4;
    const bool half = read.format() == QImage::Format_RGBX16FPx4 || read.format() == QImage::Format_RGBA16FPx4
        || read.format() == QImage::Format_RGBA16FPx4_Premultiplied;
    // A layout with an unused fourth lane (RGBX) gives three channels, so the padding never
    // becomes alpha.
    const int channels = grey ? 1 : (alpha ? 4 : 3);
    const SampleDepth depth = floating ? (half ? SampleDepth::half() : SampleDepth::f32()) : SampleDepth::u16(16);
    Frame frame(read.width(), read.height(), channels, depth);
    // An empty frame goes back as it is; frReadByToolkit turns it into a failure.
    if (frame.empty())
        return frame;
    // A handle on the frame's own pixels: what the loops write through it is what the returned
    // frame holds.
    const ImageF out = frame.imageF();
    if (floating) {
        // Brings half, 32-bit and premultiplied layouts to four plain floats a pixel, so one loop
        // serves them all. Values are neither scaled nor clamped, so those beyond 0..1 stay.
        const QImage image = read.convertToFormat(alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4);
        for (int y = 0; y < out.height(); ++y) {
            const float* src = reinterpret_cast<const float*>(image.constScanLine(y));
            float* dst = out.row(y);
            for (int x = 0; x < out.width(); ++x)
                for (int c = 0; c < channels; ++c)
                    dst[x * channels + c] = src[4 * x + c];
        }
        return frame;
    }
    const QImage image = grey ? read : read.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    // Source and frame step differently: for RGBX64, pixel 2 is read from samples 8 to 10 and
    // written to 6 to 8. Dividing by 65535 makes the largest sample exactly 1.
    const int lanes = grey ? 1 : 4;
    vParallelFor(out.height(), 0, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            // constScanLine does not detach the image, so several threads can read it at once;
            // each writes only its own rows.
            const auto* src = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
            float* dst = out.row(y);
            for (int x = 0; x < out.width(); ++x)
                for (int c = 0; c < channels; ++c)
                    dst[x * channels + c] = float(src[lanes * x + c]) / 65535.0f;
        }
    });
    return frame;
}

Result<Frame> frReadByToolkit(const std::string& path)
{
    QImageReader reader(QString::fromUtf8(path.c_str()));
    // Asked before the read, so a file beyond the limit is refused without decoding its pixels.
    // When the reader cannot tell the size beforehand, the read goes ahead.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kiLargestFrameSide || size.height() > kiLargestFrameSide))
        return Failure {"its size is beyond the limit of " + std::to_string(kiLargestFrameSide) + " pixels a side"};
    const QImage image = reader.read();
    // strImageReadFault opens the file again to find the cause, with the reader's own words to
    // fall back on.
    if (image.isNull())
        return Failure {strImageReadFault(QString::fromUtf8(path.c_str()), reader.errorString().toStdString())};
    Frame frame = bIsDeepImage(image) ? frFromDeepQImage(image) : Frame(imgFromQImage(image));
    if (frame.empty())
        return Failure {"its size is beyond the limit of one frame's buffer"};
    frame.origin().strFormat = strSuffix(path);
    frame.origin().iChannels = frame.channels();
    return frame;
}

Result<SampleDepth> depthOfToolkitFile(const QString& path)
{
    QImageReader reader(path);
    // Tells the format without decoding the pixels.
    const QImage::Format format = reader.imageFormat();
    if (format == QImage::Format_Invalid)
        return Failure {reader.errorString().toStdString()};
    const QPixelFormat pixel = QImage::toPixelFormat(format);
    // The mean bits of a channel, rounded down: RGBA64 gives 64 / 4 = 16, RGB565 gives 16 / 3 = 5,
    // which ends as u8. A format with no channels counts as 8 and avoids a division by zero.
    const int bits = pixel.channelCount() > 0 ? int(pixel.bitsPerPixel() / pixel.channelCount()) : 8;
    if (pixel.typeInterpretation() == QPixelFormat::FloatingPoint)
        return bits == 16 ? SampleDepth::half() : SampleDepth::f32();
    if (bits > 8)
        return SampleDepth::u16(16);
    return SampleDepth::u8();
}

Result<std::string> strEncodeByToolkit(const QByteArray& format, const QImage& image, const FrameWriteOptions& options)
{
    const int quality = options.iQuality;
    // Counted before the write, so a failed encode counts too.
    g_uiToolkitEncodes.fetch_add(1, std::memory_order_relaxed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The film plug-in writes a deep image as 16-bit DPX and half OpenEXR unless told.
    const SampleDepth& depth = options.depth;
    // The subtype is set only when both the depth asked for and the image call for it: 10 or 12
    // bits need at least 64 bits a pixel, and "float" needs a 32-bit float image. In all other
    // cases the plug-in's own choice stands.
    if (format == "dpx" && depth.format == SampleFormat::UInt16 && (depth.iBits == 10 || depth.iBits == 12)
        && image.depth() >= 64)
        writer.setSubType(QByteArray::number(depth.iBits));
    else if (format == "exr" && depth.format == SampleFormat::Float
        && (image.format() == QImage::Format_RGBA32FPx4 || image.format() == QImage::Format_RGBX32FPx4
            || image.format() == QImage::Format_RGBA32FPx4_Premultiplied))
        writer.setSubType("float");
    // A negative quality leaves the writer's default; one above 100 is taken as 100.
    if (quality >= 0)
        writer.setQuality(std::min(quality, 100));
    if (!writer.write(image))
        return Failure {"the image cannot be encoded as " + format.toUpper().toStdString() + ": "
            + writer.errorString().toStdString()};
    // The buffer writes into bytes, so it is closed before they are copied out.
    buffer.close();
    return bytes.toStdString();
}

} // namespace framefiledetail

std::uint64_t uiToolkitEncodes()
{
    return g_uiToolkitEncodes.load(std::memory_order_relaxed);
}

} // namespace standin::imaging
