// Film and visual-effects image files (DPX, Cineon, OpenEXR) for the toolkit's image readers
// and writers, through OpenImageIO: an image plug-in in bin/imageformats/, so every
// QImageReader and QImageWriter of a program reads "dpx", "cin" and "exr" and writes "dpx"
// and "exr", and clips, renders and exports need no path of their own.
//
// What the readers deliver: 8-bit files as 8-bit images; 10, 12 and 16-bit files as 16-bit
// images (the values scaled to the full 16-bit range, so a 10-bit value v reads as
// v x 65535 / 1023, within one); half-float files as half-float images and float files as
// float images, values outside 0..1 kept. An OpenEXR data window smaller or larger than the
// display window is placed in it; what it leaves uncovered is transparent black. DPX and
// Cineon values are the code values the file holds (log data stays log: the clip's colour
// space parameters say how it is linearised). Sides over 32768 pixels, buffers over the
// toolkit's allocation limit and files shorter than their pixels need are refused.
//
// What the writers make: DPX of 8 bits from 8-bit images and 16 bits from deeper ones (the
// writer's subtype "8", "10", "12" or "16" chooses; values go to the nearest code),
// big-endian, filled method A; OpenEXR of half floats (subtype "float" for 32-bit),
// zip-compressed, from any image.
#include "FilmHeaders.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFloat16>
#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QTemporaryFile>
#include <QVariant>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

// The largest side a file may claim; a header beyond it is refused before anything is read.
constexpr int kiLargestSide = 32768;
// What a header needs at most to tell the image's size; a file whose header is longer is read whole.
constexpr qint64 kiHeaderPeek = 1 << 20;

QByteArray baFormatOfMagic(const QByteArray& head)
{
    if (head.size() < 4)
        return {};
    if (head.startsWith("SDPX") || head.startsWith("XPDS"))
        return "dpx";
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    if ((b[0] == 0x80 && b[1] == 0x2a && b[2] == 0x5f && b[3] == 0xd7)
        || (b[0] == 0xd7 && b[1] == 0x5f && b[2] == 0x2a && b[3] == 0x80))
        return "cin";
    if (b[0] == 0x76 && b[1] == 0x2f && b[2] == 0x31 && b[3] == 0x01)
        return "exr";
    return {};
}

// The largest pixel buffer a read may make, by the toolkit's allocation limit (0: none).
qint64 iLargestBuffer()
{
    const int megabytes = QImageReader::allocationLimit();
    return megabytes > 0 ? qint64(megabytes) << 20 : qint64(1) << 40;
}

// A file opened from bytes in memory: the library reads DPX and OpenEXR from there, Cineon
// only from a file of its own.
class FilmInput {
public:
    bool bOpen(const QByteArray& bytes, const QByteArray& format, QString& error)
    {
        m_bytes = bytes;
        std::string reason;
        const auto* b = reinterpret_cast<const unsigned char*>(m_bytes.constData());
        if (format == "exr"
                ? standin::imaging::eCheckExrHeader(b, size_t(m_bytes.size()), quint64(m_bytes.size()), kiLargestSide, reason)
                    != standin::imaging::ExrHeaderCheck::Fine
                : !standin::imaging::bCheckDpxCineonHeader(
                    b, size_t(m_bytes.size()), quint64(m_bytes.size()), format.constData(), kiLargestSide, reason)) {
            error = QString::fromStdString(reason);
            return false;
        }
        const std::string name = "frame." + format.toStdString();
        if (format == "cin") {
            m_pFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/plintra-XXXXXX.cin"));
            if (!m_pFile->open() || m_pFile->write(m_bytes) != m_bytes.size() || !m_pFile->flush()) {
                error = QStringLiteral("the Cineon file cannot be buffered");
                return false;
            }
        } else {
            m_pProxy = std::make_unique<OIIO::Filesystem::IOMemReader>(m_bytes.constData(), size_t(m_bytes.size()));
        }
        // The reader by the format's name alone: given a file's name, the library tries every
        // reader it has on a file its own refuses, the camera-raw one among them, which
        // damages memory on mutated input.
        m_pInput = OIIO::ImageInput::create(format.toStdString(), false, nullptr, m_pProxy.get());
        if (!m_pInput) {
            error = QString::fromStdString(OIIO::geterror());
            return false;
        }
        OIIO::ImageSpec spec;
        OIIO::ImageSpec config;
        if (m_pProxy) {
            void* proxy = m_pProxy.get();
            config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
        }
        if (!m_pInput->open(m_pFile ? m_pFile->fileName().toStdString() : name, spec, config)) {
            error = QString::fromStdString(m_pInput->geterror());
            return false;
        }
        m_spec = spec;
        const auto side = [](int v) { return v > 0 && v <= kiLargestSide; };
        if (!side(spec.width) || !side(spec.height) || !side(spec.full_width) || !side(spec.full_height)
            || spec.depth != 1 || spec.nchannels < 1 || spec.nchannels > 64 || spec.deep) {
            error = QStringLiteral("the image's size is out of range");
            return false;
        }
        return true;
    }

    // The DPX and Cineon readers fill what a cut file lacks with zeros: a file shorter than
    // its header says, or than its pixels need however tightly packed, is refused. (OpenEXR's
    // own reader refuses cut files.)
    bool bComplete(const QByteArray& format) const
    {
        if (format == "exr" || m_bytes.size() < 24)
            return true;
        const auto* b = reinterpret_cast<const uchar*>(m_bytes.constData());
        const bool big = format == "dpx" ? m_bytes.startsWith("SDPX") : b[0] == 0x80;
        const auto u32
            = [&](int at) { return big ? qFromBigEndian<quint32>(b + at) : qFromLittleEndian<quint32>(b + at); };
        // Pixels start at the element's own offset where it gives one.
        const qint64 dataOffset = std::max<qint64>(u32(4), format == "dpx" && m_bytes.size() >= 812 ? u32(808) : 0);
        const qint64 stated = u32(format == "dpx" ? 16 : 20);
        const int bits = std::max(1, m_spec.get_int_attribute("oiio:BitsPerSample", int(m_spec.format.size()) * 8));
        const qint64 pixelBits = qint64(m_spec.width) * m_spec.height * m_spec.nchannels * bits;
        return m_bytes.size() >= stated && m_bytes.size() >= dataOffset + pixelBits / 8;
    }

    // Rows of 10-bit values filled three to a 32-bit word whose last word is partly used:
    // the library (2.4) drops that word's values, so they are unpacked here.
    bool bFilled10WithPartWords() const
    {
        const bool dpx = m_bytes.startsWith("SDPX") || m_bytes.startsWith("XPDS");
        const QByteArray packing = QByteArray::fromStdString(m_spec.get_string_attribute("dpx:Packing"));
        return dpx && m_spec.get_int_attribute("oiio:BitsPerSample") == 10 && packing.startsWith("Filled")
            && qint64(m_spec.width) * m_spec.nchannels % 3 != 0;
    }

    // Values scaled to 16 bits as the library scales them (the ten bits repeated below).
    bool bReadFilled10(std::vector<quint16>& data) const
    {
        const auto* b = reinterpret_cast<const uchar*>(m_bytes.constData());
        const bool big = m_bytes.startsWith("SDPX");
        const auto u32
            = [&](qint64 at) { return big ? qFromBigEndian<quint32>(b + at) : qFromLittleEndian<quint32>(b + at); };
        if (m_bytes.size() < 2048)
            return false;
        const qint64 offset = u32(808) ? u32(808) : u32(4);
        const quint32 padding = u32(812) == 0xffffffffu ? 0 : u32(812);
        const bool methodB = QByteArray::fromStdString(m_spec.get_string_attribute("dpx:Packing")).endsWith("B");
        const qint64 values = qint64(m_spec.width) * m_spec.nchannels;
        const qint64 rowBytes = (values + 2) / 3 * 4 + padding;
        if (offset < 0 || offset + rowBytes * m_spec.height > m_bytes.size())
            return false;
        for (qint64 y = 0; y < m_spec.height; ++y) {
            const qint64 row = offset + y * rowBytes;
            for (qint64 i = 0; i < values; ++i) {
                const quint32 word = u32(row + i / 3 * 4);
                const int shift = (methodB ? 20 : 22) - 10 * int(i % 3);
                const quint32 v = (word >> shift) & 1023u;
                data[size_t(y * values + i)] = quint16(v << 6 | v >> 4);
            }
        }
        return true;
    }

    const OIIO::ImageSpec& spec() const { return m_spec; }
    OIIO::ImageInput& input() { return *m_pInput; }

private:
    QByteArray m_bytes;
    std::unique_ptr<QTemporaryFile> m_pFile;
    std::unique_ptr<OIIO::Filesystem::IOMemReader> m_pProxy;
    OIIO::ImageSpec m_spec;
    std::unique_ptr<OIIO::ImageInput> m_pInput;
};

enum class Depth { Byte, Short, Half, Float };

Depth eDepthOf(const OIIO::ImageSpec& spec)
{
    switch (spec.format.basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8:
        return Depth::Byte;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
        return Depth::Short;
    case OIIO::TypeDesc::HALF:
        return Depth::Half;
    default:
        return Depth::Float;
    }
}

// Which of the file's channels become grey or red, green, blue, and alpha (-1: none).
struct ChannelMap {
    bool bGrey = false;
    int aiColour[3] = {0, 0, 0};
    int iAlpha = -1;
};

ChannelMap stctChannels(const OIIO::ImageSpec& spec)
{
    ChannelMap map;
    const auto named = [&](const char* name, int fallback) {
        const int index = spec.channelindex(name);
        return index >= 0 ? index : fallback;
    };
    map.iAlpha = spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
    const int colour = spec.nchannels - (map.iAlpha >= 0 ? 1 : 0);
    if (colour < 3) {
        map.bGrey = true;
        const int grey = map.iAlpha == 0 ? 1 : 0;
        map.aiColour[0] = map.aiColour[1] = map.aiColour[2] = std::min(grey, spec.nchannels - 1);
        return map;
    }
    map.aiColour[0] = named("R", 0);
    map.aiColour[1] = named("G", 1);
    map.aiColour[2] = named("B", 2);
    return map;
}

QImage::Format eImageFormat(Depth depth, const ChannelMap& map)
{
    const bool alpha = map.iAlpha >= 0;
    switch (depth) {
    case Depth::Byte:
        return alpha ? QImage::Format_RGBA8888 : (map.bGrey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    case Depth::Short:
        return alpha ? QImage::Format_RGBA64 : (map.bGrey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    case Depth::Half:
        return alpha ? QImage::Format_RGBA16FPx4 : QImage::Format_RGBX16FPx4;
    case Depth::Float:
        return alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4;
    }
    return QImage::Format_Invalid;
}

template <typename T> T tOpaque();
template <> quint8 tOpaque<quint8>()
{
    return 255;
}
template <> quint16 tOpaque<quint16>()
{
    return 65535;
}
template <> float tOpaque<float>()
{
    return 1.0f;
}
template <> qfloat16 tOpaque<qfloat16>()
{
    return qfloat16(1.0f);
}

// Places the data window's pixels (all channels, rows one after another) in the image, whose
// lanes are the image format's: 1 for grey, 3 for RGB888, else 4.
template <typename T>
void vPlace(const std::vector<T>& data, const OIIO::ImageSpec& spec, const ChannelMap& map, QImage& image)
{
    const int lanes = image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16
        ? 1
        : (image.format() == QImage::Format_RGB888 ? 3 : 4);
    const int left = std::max(spec.x, spec.full_x);
    const int right = std::min(spec.x + spec.width, spec.full_x + spec.full_width);
    const int top = std::max(spec.y, spec.full_y);
    const int bottom = std::min(spec.y + spec.height, spec.full_y + spec.full_height);
    const T opaque = tOpaque<T>();
    for (int y = top; y < bottom; ++y) {
        const T* source = data.data() + (size_t(y - spec.y) * size_t(spec.width)) * size_t(spec.nchannels);
        T* target = reinterpret_cast<T*>(image.scanLine(y - spec.full_y));
        for (int x = left; x < right; ++x) {
            const T* pixel = source + size_t(x - spec.x) * size_t(spec.nchannels);
            T* out = target + size_t(x - spec.full_x) * size_t(lanes);
            if (lanes == 1) {
                out[0] = pixel[map.aiColour[0]];
                continue;
            }
            for (int c = 0; c < 3; ++c)
                out[c] = pixel[map.aiColour[c]];
            if (lanes == 4)
                out[3] = map.iAlpha >= 0 ? pixel[map.iAlpha] : opaque;
        }
    }
}

template <typename T> bool bReadInto(FilmInput& file, const ChannelMap& map, QImage& image, OIIO::TypeDesc type)
{
    const OIIO::ImageSpec& spec = file.spec();
    const qint64 values = qint64(spec.width) * spec.height * spec.nchannels;
    if (values * qint64(sizeof(T)) > iLargestBuffer())
        return false;
    std::vector<T> data(static_cast<size_t>(values));
    if constexpr (std::is_same_v<T, quint16>) {
        if (file.bFilled10WithPartWords()) {
            if (!file.bReadFilled10(data))
                return false;
            vPlace(data, spec, map, image);
            return true;
        }
    }
    // At the file's own type the rows are read as they are: the library's converting read
    // takes a fresh 64 MB mapping for every call.
    const bool native = spec.channelformats.empty() && type == spec.format;
    if (native ? !file.input().read_native_scanlines(0, 0, spec.y, spec.y + spec.height, 0, data.data())
               : !file.input().read_image(0, 0, 0, spec.nchannels, type, data.data()))
        return false;
    vPlace(data, spec, map, image);
    return true;
}

class FilmImageHandler final : public QImageIOHandler {
public:
    bool canRead() const override
    {
        const QByteArray format = baFormatOfMagic(device() ? device()->peek(4) : QByteArray());
        if (format.isEmpty())
            return false;
        setFormat(format);
        return true;
    }

    bool read(QImage* image) override
    {
        QByteArray format;
        const QByteArray bytes = baDeviceBytes(-1, format);
        FilmInput file;
        QString error;
        if (bytes.isEmpty() || !file.bOpen(bytes, format, error) || !file.bComplete(format))
            return false;
        const OIIO::ImageSpec& spec = file.spec();
        const ChannelMap map = stctChannels(spec);
        const Depth depth = eDepthOf(spec);
        QImage out;
        if (!QImageIOHandler::allocateImage(QSize(spec.full_width, spec.full_height), eImageFormat(depth, map), &out))
            return false;
        out.fill(Qt::transparent);
        bool read = false;
        switch (depth) {
        case Depth::Byte:
            read = bReadInto<quint8>(file, map, out, OIIO::TypeDesc::UINT8);
            break;
        case Depth::Short:
            read = bReadInto<quint16>(file, map, out, OIIO::TypeDesc::UINT16);
            break;
        case Depth::Half:
            read = bReadInto<qfloat16>(file, map, out, OIIO::TypeDesc::HALF);
            break;
        case Depth::Float:
            read = bReadInto<float>(file, map, out, OIIO::TypeDesc::FLOAT);
            break;
        }
        if (!read)
            return false;
        *image = out;
        return true;
    }

    bool write(const QImage& image) override;

    bool supportsOption(ImageOption option) const override
    {
        return option == Size || option == ImageFormat || option == SubType || option == SupportedSubTypes;
    }

    QVariant option(ImageOption option) const override
    {
        if (option == SupportedSubTypes) {
            return format() == "exr" ? QVariant::fromValue(QList<QByteArray> {"half", "float"})
                                     : QVariant::fromValue(QList<QByteArray> {"8", "10", "12", "16"});
        }
        if (option == SubType)
            return m_subType;
        if (option != Size && option != ImageFormat)
            return {};
        QByteArray format;
        FilmInput file;
        QString error;
        // The header alone tells the size; a file it does not fit is read whole.
        QByteArray bytes = baDeviceBytes(kiHeaderPeek, format);
        if (bytes.isEmpty() || !file.bOpen(bytes, format, error)) {
            if (bytes.size() < kiHeaderPeek)
                return {};
            FilmInput whole;
            bytes = baDeviceBytes(-1, format);
            if (bytes.isEmpty() || !whole.bOpen(bytes, format, error))
                return {};
            return vOption(option, whole.spec());
        }
        return vOption(option, file.spec());
    }

    void setOption(ImageOption option, const QVariant& value) override
    {
        if (option == SubType)
            m_subType = value.toByteArray();
    }

private:
    static QVariant vOption(ImageOption option, const OIIO::ImageSpec& spec)
    {
        if (option == Size)
            return QSize(spec.full_width, spec.full_height);
        return int(eImageFormat(eDepthOf(spec), stctChannels(spec)));
    }

    // The device's bytes from its current position, which stays; at most `limit` (-1: all,
    // bounded by the largest buffer a read may make).
    QByteArray baDeviceBytes(qint64 limit, QByteArray& format) const
    {
        QIODevice* source = device();
        if (!source)
            return {};
        format = baFormatOfMagic(source->peek(4));
        if (format.isEmpty())
            return {};
        const qint64 largest = limit >= 0 ? limit : iLargestBuffer();
        if (source->isSequential())
            return limit >= 0 ? source->peek(largest) : source->read(largest);
        const qint64 start = source->pos();
        const qint64 available = source->size() - start;
        if (limit < 0 && available > largest)
            return {};
        QByteArray bytes = source->read(std::min(available, largest));
        if (limit >= 0)
            source->seek(start);
        return bytes;
    }

    QByteArray m_subType;
};

// The image in a layout the writer takes as it is: lanes of 1, 3 or 4 values of one type.
struct WriteLayout {
    QImage image;
    OIIO::TypeDesc type;
    int iLanes = 0;
    int iChannels = 0;
};

WriteLayout stctWriteLayout(const QImage& image, bool floats)
{
    const bool alpha = image.hasAlphaChannel();
    const bool grey = !alpha && image.isGrayscale();
    WriteLayout layout;
    layout.iChannels = grey ? 1 : (alpha ? 4 : 3);
    switch (image.format()) {
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
        if (floats) {
            layout.image = image.convertToFormat(alpha ? QImage::Format_RGBA16FPx4 : QImage::Format_RGBX16FPx4);
            layout.type = OIIO::TypeDesc::HALF;
            layout.iLanes = 4;
            layout.iChannels = alpha ? 4 : 3;
            return layout;
        }
        break;
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        if (floats) {
            layout.image = image.convertToFormat(alpha ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4);
            layout.type = OIIO::TypeDesc::FLOAT;
            layout.iLanes = 4;
            layout.iChannels = alpha ? 4 : 3;
            return layout;
        }
        break;
    default:
        break;
    }
    const bool deep = image.depth() > 32 || image.format() == QImage::Format_Grayscale16;
    if (deep) {
        layout.image = image.convertToFormat(
            grey ? QImage::Format_Grayscale16 : (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64));
        layout.type = OIIO::TypeDesc::UINT16;
        layout.iLanes = grey ? 1 : 4;
    } else {
        layout.image = image.convertToFormat(
            grey ? QImage::Format_Grayscale8 : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
        layout.type = OIIO::TypeDesc::UINT8;
        layout.iLanes = grey ? 1 : (alpha ? 4 : 3);
    }
    return layout;
}

// The pixels as the file stores them: its type, channels packed, rows one after the other.
// Given anything else, the library converts the whole image through floats in a buffer it
// makes afresh for each file (50 MB for a 1080p RGBA frame, every page new), which cost
// more than compressing it; the values are its own conversion's either way.
struct PackedPixels {
    std::unique_ptr<unsigned char[]> pOwn;
    const void* pBits = nullptr;
};

PackedPixels stctPackedPixels(const QImage& pixels, const WriteLayout& layout, OIIO::TypeDesc stored)
{
    PackedPixels packed;
    const int width = pixels.width();
    const int channels = layout.iChannels;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels) * stored.size();
    const OIIO::stride_t pixel = OIIO::stride_t(layout.iLanes) * OIIO::stride_t(layout.type.size());
    if (layout.type == stored && layout.iLanes == channels && std::size_t(pixels.bytesPerLine()) == rowBytes) {
        packed.pBits = pixels.constBits();
        return packed;
    }
    packed.pOwn.reset(new (std::nothrow) unsigned char[rowBytes * std::size_t(pixels.height())]);
    if (!packed.pOwn)
        return packed;
    if (layout.type == OIIO::TypeDesc::UINT8 && stored == OIIO::TypeDesc::HALF) {
        // Every byte's half, by the library's conversion.
        static const std::array<std::uint16_t, 256> halves = [] {
            std::array<std::uint8_t, 256> bytes {};
            std::array<std::uint16_t, 256> values {};
            for (int i = 0; i < 256; ++i)
                bytes[std::size_t(i)] = std::uint8_t(i);
            OIIO::convert_pixel_values(OIIO::TypeDesc::UINT8, bytes.data(), OIIO::TypeDesc::HALF, values.data(), 256);
            return values;
        }();
        const int lanes = layout.iLanes;
        for (int y = 0; y < pixels.height(); ++y) {
            const uchar* src = pixels.constScanLine(y);
            auto* dst = reinterpret_cast<std::uint16_t*>(packed.pOwn.get() + std::size_t(y) * rowBytes);
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    dst[x * channels + c] = halves[src[x * lanes + c]];
        }
    } else {
        for (int y = 0; y < pixels.height(); ++y)
            if (!OIIO::convert_image(channels, width, 1, 1, pixels.constScanLine(y), layout.type, pixel, OIIO::AutoStride,
                    OIIO::AutoStride, packed.pOwn.get() + std::size_t(y) * rowBytes, stored, OIIO::AutoStride,
                    OIIO::AutoStride, OIIO::AutoStride)) {
                packed.pOwn.reset();
                return packed;
            }
    }
    packed.pBits = packed.pOwn.get();
    return packed;
}

bool FilmImageHandler::write(const QImage& image)
{
    QIODevice* target = device();
    if (!target || image.isNull())
        return false;
    const bool exr = format() == "exr";
    if (!exr && format() != "dpx")
        return false;
    const WriteLayout layout = stctWriteLayout(image, exr);
    if (layout.image.isNull())
        return false;
    OIIO::TypeDesc stored = layout.type;
    int bits = int(layout.type.size()) * 8;
    if (exr) {
        stored = m_subType == "float" ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    } else if (!m_subType.isEmpty()) {
        bits = m_subType.toInt();
        if (bits != 8 && bits != 10 && bits != 12 && bits != 16)
            return false;
        stored = bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16;
    }
    QImage pixels = layout.image;
    if (layout.type == OIIO::TypeDesc::UINT16 && bits < 16) {
        // The writer drops the low bits; each value goes to its nearest code first.
        const quint32 maximum = (1u << bits) - 1;
        for (int y = 0; y < pixels.height(); ++y) {
            auto* row = reinterpret_cast<quint16*>(pixels.scanLine(y));
            for (int i = 0; i < pixels.width() * layout.iLanes; ++i)
                row[i] = quint16(((row[i] * maximum + 32767) / 65535) << (16 - bits));
        }
    }
    const PackedPixels packed = stctPackedPixels(pixels, layout, stored);
    if (!packed.pBits)
        return false;
    OIIO::ImageSpec spec(layout.image.width(), layout.image.height(), layout.iChannels, stored);
    if (layout.iChannels == 1)
        spec.channelnames = {"Y"};
    spec.alpha_channel = layout.iChannels == 4 ? 3 : -1;
    if (exr) {
        spec.attribute("compression", "zip");
    } else {
        spec.attribute("oiio:BitsPerSample", bits);
        spec.attribute("oiio:Endian", "big");
    }
    const std::string name = exr ? "frame.exr" : "frame.dpx";
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput proxy(bytes);
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(name, &proxy);
    if (!output || !output->open(name, spec))
        return false;
    const bool written = output->write_image(stored, packed.pBits);
    if (!output->close() || !written)
        return false;
    return target->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size());
}

class FilmImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "FilmImageFiles.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "dpx" || format == "exr")
            return CanRead | CanWrite;
        if (format == "cin")
            return CanRead;
        if (!format.isEmpty() || !device || !device->isOpen())
            return {};
        Capabilities capabilities;
        if (device->isReadable() && !baFormatOfMagic(device->peek(4)).isEmpty())
            capabilities |= CanRead;
        return capabilities;
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new FilmImageHandler;
        handler->setDevice(device);
        handler->setFormat(format);
        return handler;
    }
};

} // namespace

#include "FilmImageFiles.moc"
