// PNG: read and written by our own decoder and encoder wherever they give what the toolkit's
// reader and writer would.
#include "media/FrameFilePrivate.h"

#include "imaging/FrameMemory.h"
#include "imaging/Parallel.h"
#include "media/ImageFile.h"
#include "media/PngDecode.h"
#include "media/PngEncode.h"

#include <QFile>
#include <QImage>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace standin::imaging {

namespace {

// PNG through our own encoder, in the layout nearest the image's own: grey or colour, alpha
// when the image has it, 16 bits a sample for deep images, as the toolkit's writer chooses.
Result<std::vector<std::uint8_t>> vecEncodePngOf(const QImage& image)
{
    QImage::Format layout = QImage::Format_Invalid;
    int channels = 0;
    int depth = 8;
    if (image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16) {
        layout = image.format();
        channels = 1;
        depth = image.format() == QImage::Format_Grayscale16 ? 16 : 8;
    } else if (bIsDeepImage(image)) {
        layout = image.hasAlphaChannel() ? QImage::Format_RGBA64 : QImage::Format_RGBX64;
        channels = 4;
        depth = 16;
    } else {
        layout = image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        channels = image.hasAlphaChannel() ? 4 : 3;
    }
    const QImage rows = image.format() == layout ? image : image.convertToFormat(layout);
    if (rows.isNull())
        return Failure {"the image cannot be converted for writing"};
    if (layout == QImage::Format_RGBX64) {
        // Three samples of the four.
        std::vector<quint16> rgb(std::size_t(rows.width()) * std::size_t(rows.height()) * 3);
        for (int y = 0; y < rows.height(); ++y) {
            const quint16* src = reinterpret_cast<const quint16*>(rows.constScanLine(y));
            quint16* dst = rgb.data() + std::size_t(y) * std::size_t(rows.width()) * 3;
            for (int x = 0; x < rows.width(); ++x)
                std::memcpy(dst + 3 * x, src + 4 * x, 3 * sizeof(quint16));
        }
        return vecEncodePng({reinterpret_cast<const std::uint8_t*>(rgb.data()), rows.width(), rows.height(), 3, 16,
            std::ptrdiff_t(rows.width()) * 6});
    }
    return vecEncodePng({rows.constBits(), rows.width(), rows.height(), channels, depth, rows.bytesPerLine()});
}

// The encoder's bytes as the file's, or why there are none.
Result<std::string> strPngFile(const Result<std::vector<std::uint8_t>>& png)
{
    if (!png)
        return Failure {"the image cannot be encoded as PNG: " + png.error()};
    return std::string(reinterpret_cast<const char*>(png->data()), png->size());
}

// A deep frame's values as packed 16-bit samples, converted on every core.
// Not cleared first: every sample is written.
std::unique_ptr<std::uint16_t[]> pSixteenBitSamples(const ImageF& values)
{
    const int n = values.width() * values.channels();
    std::unique_ptr<std::uint16_t[]> samples(new std::uint16_t[std::size_t(n) * std::size_t(values.height())]);
    vParallelFor(values.height(), 0, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            vToSixteenBits(values.row(y), samples.get() + std::size_t(y) * std::size_t(n), n);
    });
    return samples;
}

} // namespace

namespace framefiledetail {

QImage imgDecodeColourPng(const QString& path)
{
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return QImage();
    QFile file(path);
    // The header: signature, IHDR's length and type, size, then depth and colour type.
    constexpr qint64 kDepthAt = 24;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kllLargestFrameFile)
        return QImage();
    const QByteArray data = file.readAll();
    if (data.size() < kDepthAt + 2 || data[int(kDepthAt)] != 8
        || (data[int(kDepthAt + 1)] != 2 && data[int(kDepthAt + 1)] != 6))
        return QImage();
    return imgDecodePng(data);
}

Frame frDecodeDeepPng(QFile& png)
{
    const qint64 size = png.size();
    const std::shared_ptr<void> bytes = spTakeFrameMemory(size_t(std::max<qint64>(size, 1)), false);
    ImageF deep;
    if (bytes && png.read(static_cast<char*>(bytes.get()), size) == size)
        deep = imgDecodePng16(QByteArray::fromRawData(static_cast<const char*>(bytes.get()), size));
    if (deep.empty())
        return Frame();
    Frame frame(std::move(deep), SampleDepth::u16(16));
    frame.origin().strFormat = "png";
    frame.origin().iChannels = frame.channels();
    return frame;
}

Result<std::string> strEncodePngOf(const QImage& image)
{
    return strPngFile(vecEncodePngOf(image));
}

Result<std::string> strEncodePngDeep(const Frame& frame)
{
    const ImageF values = frame.toImageF();
    const std::unique_ptr<std::uint16_t[]> samples = pSixteenBitSamples(values);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.get());
    const std::ptrdiff_t stride = std::ptrdiff_t(values.width()) * values.channels() * 2;
    return strPngFile(vecEncodePng({bytes, values.width(), values.height(), values.channels(), 16, stride}));
}

Result<std::string> strEncodePngSixteen(const FrameRows& rows)
{
    const int n = rows.iWidth * rows.iChannels;
    std::unique_ptr<std::uint16_t[]> samples(new std::uint16_t[std::size_t(n) * std::size_t(rows.iHeight)]);
    vConvertRows(rows,
        [&](const float* src, int y) { vToSixteenBits(src, samples.get() + std::size_t(y) * std::size_t(n), n); });
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.get());
    return strPngFile(vecEncodePng({bytes, rows.iWidth, rows.iHeight, rows.iChannels, 16, std::ptrdiff_t(n) * 2}));
}

} // namespace framefiledetail

} // namespace standin::imaging
