#include "media/FrameFile.h"

#include "media/ColourConversions.h"
#include "media/FilmFileModule.h"
#include "media/ImageFault.h"
#include "media/MovieReader.h"
#include "media/PngDecode.h"
#include "media/ImageFile.h"
#include "imaging/FrameMemory.h"
#include "imaging/Parallel.h"
#include "media/PngEncode.h"
#include "media/TiffDecode.h"
#include "media/TiffEncode.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <atomic>
#include <vector>

namespace standin::imaging {

namespace {

constexpr const char* kszModuleName = "libplintra_filmfiles.so";

std::string strExecutableFolder()
{
    std::vector<char> buffer(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return {};
    std::string path(buffer.data(), std::size_t(n));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::atomic<bool> g_bFilmModuleHidden {false};
std::atomic<std::uint64_t> g_uiToolkitEncodes {0};

// Beside the program (bin/modules/), else in the build's own stage, where the suites find it.
const PlintraFilmFiles* pFilmFiles(std::string& error)
{
    if (g_bFilmModuleHidden) {
        error = std::string("the film-file module (") + kszModuleName + ") is missing";
        return nullptr;
    }
    static std::string s_strError;
    static const PlintraFilmFiles* s_pFunctions = [] () -> const PlintraFilmFiles* {
        std::vector<std::string> candidates {strExecutableFolder() + "/modules/" + kszModuleName};
#ifdef PLINTRA_MODULE_DIR
        candidates.push_back(std::string(PLINTRA_MODULE_DIR) + "/" + kszModuleName);
#endif
        for (const std::string& path : candidates) {
            if (::access(path.c_str(), R_OK) != 0)
                continue;
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                const char* reason = ::dlerror();
                s_strError = std::string("the film-file module cannot be loaded: ") + (reason ? reason : "");
                return nullptr;
            }
            auto entry = reinterpret_cast<PlintraFilmFilesEntry>(::dlsym(library, "plintraFilmFiles"));
            const PlintraFilmFiles* functions = entry ? entry() : nullptr;
            if (!functions || functions->iVersion < 2) {
                s_strError = "the film-file module is not this program's";
                return nullptr;
            }
            return functions;
        }
        s_strError = std::string("the film-file module (") + kszModuleName + ") is missing";
        return nullptr;
    }();
    error = s_strError;
    return s_pFunctions;
}

std::string strSuffix(const std::string& path)
{
    return QFileInfo(QString::fromUtf8(path.c_str())).suffix().toLower().toStdString();
}

SampleDepth depthOfFilm(const PlintraFilmHeader& h)
{
    switch (h.iType) {
    case kFilmUInt8:
        return SampleDepth::u8();
    case kFilmUInt16:
        return SampleDepth::u16(h.iBits);
    case kFilmHalf:
        return SampleDepth::half();
    default:
        return SampleDepth::f32();
    }
}

// The frame's channels in file channel indices: grey, grey-alpha, RGB or RGBA.
std::vector<int> vecChannelOrder(const PlintraFilmHeader& h)
{
    std::vector<int> order;
    if (h.aiChannel[1] >= 0 && h.aiChannel[2] >= 0)
        order = {h.aiChannel[0], h.aiChannel[1], h.aiChannel[2]};
    else
        order = {std::max(0, h.aiChannel[0])};
    if (h.aiChannel[3] >= 0)
        order.push_back(h.aiChannel[3]);
    return order;
}

// Places rows of the data window (file channels, type T, rows one after another from data
// window row `first`) in the frame, each value through convert; rows outside the frame are
// left out.
template <typename T, typename Out, typename Convert>
void vPlaceRows(const T* data, int first, int count, const PlintraFilmHeader& h, const std::vector<int>& order,
    const Image<Out>& out, Convert convert)
{
    const int left = std::max(h.iX, h.iFullX);
    const int right = std::min(h.iX + h.iWidth, h.iFullX + h.iFullWidth);
    const int top = std::max(h.iY + first, h.iFullY);
    const int bottom = std::min(h.iY + first + count, h.iFullY + h.iFullHeight);
    if (right <= left || bottom <= top)
        return;
    const int channels = int(order.size());
    const int fileChannels = h.iChannels;
    const bool straight = channels == fileChannels && [&] {
        for (int c = 0; c < channels; ++c)
            if (order[std::size_t(c)] != c)
                return false;
        return true;
    }();
    const int pixels = right - left;
    for (int y = top; y < bottom; ++y) {
        const T* __restrict source
            = data + (std::size_t(y - h.iY - first) * std::size_t(h.iWidth) + std::size_t(left - h.iX)) * fileChannels;
        Out* __restrict target = out.row(y - h.iFullY) + std::size_t(left - h.iFullX) * channels;
        if (straight) {
            const int n = pixels * channels;
            for (int i = 0; i < n; ++i)
                target[i] = convert(source[i]);
            continue;
        }
        for (int x = 0; x < pixels; ++x)
            for (int c = 0; c < channels; ++c)
                target[x * channels + c] = convert(source[x * fileChannels + order[std::size_t(c)]]);
    }
}

// Float values of every 16-bit code of a depth (code / maximum code, 1 past the maximum),
// and of every half.
const float* pCodeTable(int bits)
{
    static const std::vector<float> s_tables[3] = {[] {
        std::vector<float> table(65536);
        for (std::uint32_t i = 0; i < 65536; ++i)
            table[i] = fFromHalf(std::uint16_t(i));
        return table;
    }(), [] {
        std::vector<float> table(65536, 1.0f);
        for (int code = 0; code <= 1023; ++code)
            table[std::size_t(code)] = float(code) / 1023.0f;
        return table;
    }(), [] {
        std::vector<float> table(65536, 1.0f);
        for (int code = 0; code <= 4095; ++code)
            table[std::size_t(code)] = float(code) / 4095.0f;
        return table;
    }()};
    static const std::vector<float> s_sixteen = [] {
        std::vector<float> table(65536);
        for (std::uint32_t code = 0; code < 65536; ++code)
            table[code] = float(code) / 65535.0f;
        return table;
    }();
    return bits == 0 ? s_tables[0].data() : bits == 10 ? s_tables[1].data() : bits == 12 ? s_tables[2].data() : s_sixteen.data();
}

// Rows are read a piece at a time: a piece's values stay near the core between the read
// and their conversion, and no frame-sized buffer of the file's values is made. A piece is a
// whole number of the file's chunks (16 or 32 rows of OpenEXR for the common compressions,
// 256 for DWAB), starting on a chunk, so no chunk is decoded twice; about 4 MB at most,
// unless a chunk is larger.
constexpr std::size_t kuPieceBytes = std::size_t(4) << 20;

Result<Frame> frReadFilm(const std::string& path)
{
    std::string error;
    const PlintraFilmFiles* film = pFilmFiles(error);
    if (!film)
        return Failure {error};
    PlintraFilmHeader h {};
    char reason[512] = {};
    void* handle = film->pOpen(path.c_str(), kiLargestFrameSide, &h, reason, int(sizeof reason));
    if (!handle)
        return Failure {reason};
    std::unique_ptr<void, void (*)(void*)> closer(handle, film->vClose);
    const SampleDepth depth = depthOfFilm(h);
    const std::vector<int> order = vecChannelOrder(h);
    const int channels = int(order.size());
    const std::size_t values = std::size_t(h.iWidth) * std::size_t(h.iHeight) * std::size_t(h.iChannels);
    if (values > Image<float>::kMaxValues
        || std::size_t(h.iFullWidth) * std::size_t(h.iFullHeight) * std::size_t(channels) > Image<float>::kMaxValues)
        return Failure {"its size (" + std::to_string(h.iFullWidth) + " x " + std::to_string(h.iFullHeight)
            + ") is beyond the limit of one frame's buffer"};
    // A data window that covers the whole frame writes every value: no need to clear it first.
    const bool whole = h.iX <= h.iFullX && h.iY <= h.iFullY && h.iX + h.iWidth >= h.iFullX + h.iFullWidth
        && h.iY + h.iHeight >= h.iFullY + h.iFullHeight;
    Frame frame = !whole ? Frame(h.iFullWidth, h.iFullHeight, channels, depth)
        : depth.deep()   ? Frame(ImageF::uninitialised(h.iFullWidth, h.iFullHeight, channels), depth)
                         : Frame(Image8::uninitialised(h.iFullWidth, h.iFullHeight, channels));
    if (frame.empty())
        return Failure {"its size is beyond the limit of one frame's buffer"};
    // Only the data window's rows that fall in the frame are read.
    const int firstRow = std::clamp(h.iFullY - h.iY, 0, h.iHeight);
    const int endRow = std::clamp(h.iFullY + h.iFullHeight - h.iY, firstRow, h.iHeight);
    const int type = h.iType;
    const std::size_t size = type == kFilmUInt8 ? 1 : (type == kFilmFloat ? 4 : 2);
    const std::size_t rowValues = std::size_t(h.iWidth) * std::size_t(h.iChannels);
    // Rows of the file's own type and channels that span the frame go straight into it.
    const bool straight = h.iX == h.iFullX && h.iWidth == h.iFullWidth && channels == h.iChannels
        && (type == kFilmFloat || type == kFilmUInt8) && [&] {
               for (int c = 0; c < channels; ++c)
                   if (order[std::size_t(c)] != c)
                       return false;
               return true;
           }();
    // The DPX and Cineon readers decode a handle's rows on the calling thread: the frame is
    // read in parts, one a core, each through a handle of its own. The OpenEXR reader decodes
    // a handle's chunks on threads of its own but reads their bytes on the calling one, one
    // chunk after another: its rows are read a part a core too, float rows that go straight
    // into the frame and half rows converted piece by piece alike.
    const int parts = iDefaultThreads();
    const int chunk = std::clamp(h.iChunkRows, 1, 256);
    const int rowsPerPart = (endRow - firstRow + parts - 1) / parts;
    // Rows that go straight into the frame need no piece near the core: a part is read in one
    // call, and the library decodes its chunks together, with no wait for the last chunk of
    // each piece.
    const int most = straight ? std::max(1, rowsPerPart)
                              : int(std::max<std::size_t>(kuPieceBytes / (rowValues * size), 1));
    const int piecesPerPart = std::max(1, (rowsPerPart + most - 1) / most);
    const int share = std::max(1, (rowsPerPart + piecesPerPart - 1) / piecesPerPart);
    const int rowsPerPiece = (share + chunk - 1) / chunk * chunk;
    // Pieces fall on multiples of rowsPerPiece from the data window's top.
    const int firstPiece = firstRow / rowsPerPiece;
    const int pieces = endRow > firstRow ? (endRow - 1) / rowsPerPiece + 1 - firstPiece : 0;
    const std::size_t pieceValues = rowValues * std::size_t(std::min(rowsPerPiece, h.iHeight));
    const float* table = type == kFilmHalf ? pCodeTable(0) : pCodeTable(h.iBits);
    std::mutex failedMutex;
    std::string failed;
    // Each part through a handle of its own (the first through the one opened above).
    vParallelFor(pieces, parts, 1, [&](int begin, int end) {
        char why[512] = {};
        PlintraFilmHeader again {};
        void* own = begin == 0 ? handle : film->pOpen(path.c_str(), kiLargestFrameSide, &again, why, int(sizeof why));
        if (own && own != handle && std::memcmp(&again, &h, sizeof h) != 0) {
            std::snprintf(why, sizeof why, "the file changed while it was read");
            film->vClose(own);
            own = nullptr;
        }
        // A part's handle is closed when the part is done; the first one's by the closer.
        const std::unique_ptr<void, void (*)(void*)> ownCloser(begin == 0 ? nullptr : own, film->vClose);
        std::unique_ptr<unsigned char[]> piece(
            own && !straight ? new (std::nothrow) unsigned char[pieceValues * size] : nullptr);
        bool fine = own && (piece || straight);
        if (own && !fine)
            std::snprintf(why, sizeof why, "there is not enough memory to read it");
        for (int p = begin; fine && p < end; ++p) {
            const int first = std::max(firstRow, (firstPiece + p) * rowsPerPiece);
            const int count = std::min((firstPiece + p + 1) * rowsPerPiece, endRow) - first;
            if (straight) {
                const int y = h.iY + first - h.iFullY;
                void* target = frame.byteBuffer() ? static_cast<void*>(frame.image8().row(y))
                                                  : static_cast<void*>(frame.imageF().row(y));
                const std::ptrdiff_t rowBytes = frame.byteBuffer() ? frame.image8().stride()
                                                                   : frame.imageF().stride() * std::ptrdiff_t(sizeof(float));
                fine = film->iReadRows(own, type, first, first + count, target, rowBytes, why, int(sizeof why)) != 0;
                continue;
            }
            fine = film->iReadRows(own, type, first, first + count, piece.get(), 0, why, int(sizeof why)) != 0;
            if (!fine)
                break;
            switch (type) {
            case kFilmUInt8:
                vPlaceRows(piece.get(), first, count, h, order, frame.image8(), [](std::uint8_t v) { return v; });
                break;
            case kFilmUInt16:
                vPlaceRows(reinterpret_cast<const std::uint16_t*>(piece.get()), first, count, h, order, frame.imageF(),
                    [table](std::uint16_t v) { return table[v]; });
                break;
            case kFilmHalf:
                vPlaceRows(reinterpret_cast<const std::uint16_t*>(piece.get()), first, count, h, order, frame.imageF(),
                    [table](std::uint16_t v) { return table[v]; });
                break;
            default:
                vPlaceRows(reinterpret_cast<const float*>(piece.get()), first, count, h, order, frame.imageF(),
                    [](float v) { return v; });
                break;
            }
        }
        if (!fine) {
            std::lock_guard<std::mutex> lock(failedMutex);
            if (failed.empty())
                failed = why[0] ? why : "the pixels cannot be read";
        }
    });
    if (!failed.empty())
        return Failure {failed};
    FrameOrigin& origin = frame.origin();
    origin.strFormat = h.szFormat;
    origin.strDpxTransfer = h.szDpxTransfer;
    origin.strDpxColorimetric = h.szDpxColorimetric;
    origin.strDpxDescriptor = h.szDpxDescriptor;
    origin.iChannels = channels;
    origin.bBigEndian = h.iBigEndian != 0;
    return frame;
}


// 16-bit and float files the toolkit reads (PNG, TIFF) into a float frame.
Frame frFromDeepQImage(const QImage& read)
{
    const bool alpha = read.hasAlphaChannel();
    const bool grey = read.format() == QImage::Format_Grayscale16;
    const bool floating = read.format() >= QImage::Format_RGBX16FPx4;
    const bool half = read.format() == QImage::Format_RGBX16FPx4 || read.format() == QImage::Format_RGBA16FPx4
        || read.format() == QImage::Format_RGBA16FPx4_Premultiplied;
    const int channels = grey ? 1 : (alpha ? 4 : 3);
    const SampleDepth depth = floating ? (half ? SampleDepth::half() : SampleDepth::f32()) : SampleDepth::u16(16);
    Frame frame(read.width(), read.height(), channels, depth);
    if (frame.empty())
        return frame;
    const ImageF out = frame.imageF();
    if (floating) {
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
    const int lanes = grey ? 1 : 4;
    vParallelFor(out.height(), 0, 16, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(image.constScanLine(y));
            float* dst = out.row(y);
            for (int x = 0; x < out.width(); ++x)
                for (int c = 0; c < channels; ++c)
                    dst[x * channels + c] = float(src[lanes * x + c]) / 65535.0f;
        }
    });
    return frame;
}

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

// 8-bit grey, RGB and RGBA frames straight from their rows, and the 32-bit layouts the
// renders make converted row by row on the way; fails for every other image (premultiplied
// and deep ones), which the toolkit's writer takes.
Result<std::string> strEncodeTiffOf(const QImage& image)
{
    int channels = 0;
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
    rows.pData = image.constBits();
    rows.iWidth = image.width();
    rows.iHeight = image.height();
    rows.iChannels = channels;
    rows.bWords = words;
    rows.stride = image.bytesPerLine();
    // Dots per inch, whole, as the toolkit's writer stores them.
    rows.iResolutionX = qRound(image.dotsPerMeterX() / 100.0 * 2.54);
    rows.iResolutionY = qRound(image.dotsPerMeterY() / 100.0 * 2.54);
    return strEncodeTiff(rows);
}

// A toolkit image as it is: PNG and 8-bit TIFF through our own encoders, everything else
// (and a deep DPX or OpenEXR the options ask for) through the toolkit's writer.
Result<std::string> strEncodeImage(const std::string& path, const QImage& image, const FrameWriteOptions& options)
{
    if (image.isNull())
        return Failure {"there is no image to write"};
    const int quality = options.iQuality;
    const QByteArray format = QFileInfo(QString::fromUtf8(path.c_str())).suffix().toLower().toLatin1();
    if (format == "png") {
        const Result<std::vector<std::uint8_t>> png = vecEncodePngOf(image);
        if (!png)
            return Failure {"the image cannot be encoded as PNG: " + png.error()};
        return std::string(reinterpret_cast<const char*>(png->data()), png->size());
    }
    if ((format == "tif" || format == "tiff") && quality < 0) {
        // Not const: the frame's bytes are moved out, not copied.
        Result<std::string> tiff = strEncodeTiffOf(image);
        if (tiff)
            return tiff;
    }
    // Half values go into a TIFF file as 32-bit floats, as a frame's do.
    if ((format == "tif" || format == "tiff")
        && (image.format() == QImage::Format_RGBX16FPx4 || image.format() == QImage::Format_RGBA16FPx4
            || image.format() == QImage::Format_RGBA16FPx4_Premultiplied))
        return strEncodeImage(path,
            image.convertToFormat(image.format() == QImage::Format_RGBX16FPx4 ? QImage::Format_RGBX32FPx4
                    : image.format() == QImage::Format_RGBA16FPx4             ? QImage::Format_RGBA32FPx4
                                                                              : QImage::Format_RGBA32FPx4_Premultiplied),
            options);
    g_uiToolkitEncodes.fetch_add(1, std::memory_order_relaxed);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The film plug-in writes a deep image as 16-bit DPX and half OpenEXR unless told.
    const SampleDepth& depth = options.depth;
    if (format == "dpx" && depth.format == SampleFormat::UInt16 && (depth.iBits == 10 || depth.iBits == 12)
        && image.depth() >= 64)
        writer.setSubType(QByteArray::number(depth.iBits));
    else if (format == "exr" && depth.format == SampleFormat::Float
        && (image.format() == QImage::Format_RGBA32FPx4 || image.format() == QImage::Format_RGBX32FPx4
            || image.format() == QImage::Format_RGBA32FPx4_Premultiplied))
        writer.setSubType("float");
    if (quality >= 0)
        writer.setQuality(std::min(quality, 100));
    if (!writer.write(image))
        return Failure {"the image cannot be encoded as " + format.toUpper().toStdString() + ": "
            + writer.errorString().toStdString()};
    buffer.close();
    return bytes.toStdString();
}


struct ByteSink {
    std::string strBytes;
    static void vTake(void* context, const void* data, std::size_t size)
    {
        static_cast<ByteSink*>(context)->strBytes.assign(static_cast<const char*>(data), size);
    }
};

// The frame's values as the module's integer codes or half/float values, rows one after another,
// in data (width x channels x height values of the depth's type).
Result<std::string> strEncodeFilmData(const std::string& format, int width, int height, int channels,
    const FrameOrigin& origin, const SampleDepth& depth, const void* data)
{
    std::string error;
    const PlintraFilmFiles* film = pFilmFiles(error);
    if (!film)
        return Failure {error};
    PlintraFilmHeader h {};
    h.iFullWidth = h.iWidth = width;
    h.iFullHeight = h.iHeight = height;
    h.iChannels = channels;
    h.iBigEndian = 1;
    std::snprintf(h.szFormat, sizeof h.szFormat, "%s", format.c_str());
    if (format == "dpx" && origin.strFormat == "dpx") {
        std::snprintf(h.szDpxTransfer, sizeof h.szDpxTransfer, "%s", origin.strDpxTransfer.c_str());
        std::snprintf(h.szDpxColorimetric, sizeof h.szDpxColorimetric, "%s", origin.strDpxColorimetric.c_str());
        if (origin.iChannels == channels)
            std::snprintf(h.szDpxDescriptor, sizeof h.szDpxDescriptor, "%s", origin.strDpxDescriptor.c_str());
        h.iBigEndian = origin.bBigEndian ? 1 : 0;
    }
    if (depth.format == SampleFormat::UInt8) {
        h.iType = kFilmUInt8;
        h.iBits = 8;
    } else if (depth.format == SampleFormat::UInt16) {
        h.iType = kFilmUInt16;
        h.iBits = depth.iBits;
    } else if (depth.format == SampleFormat::Half) {
        h.iType = kFilmHalf;
        h.iBits = 16;
    } else {
        h.iType = kFilmFloat;
        h.iBits = 32;
    }
    ByteSink sink;
    char reason[512] = {};
    if (!film->iEncode(&h, data, &ByteSink::vTake, &sink, reason, int(sizeof reason)))
        return Failure {std::string("the frame cannot be encoded as ") + (format == "exr" ? "OpenEXR" : "DPX") + ": "
            + reason};
    return std::move(sink.strBytes);
}

// Float values as integer codes of maximum (rounded, clamped to 0..maximum).
void vToCodes(const float* __restrict src, std::uint16_t* __restrict dst, int n, float maximum)
{
    for (int i = 0; i < n; ++i) {
        float v = src[i] * maximum + 0.5f;
        v = v > 0.0f ? v : 0.0f;
        v = v < maximum ? v : maximum;
        dst[i] = std::uint16_t(int(v));
    }
}

Result<std::string> strEncodeFilm(const std::string& format, const Frame& frame, const SampleDepth& depth)
{
    const int width = frame.width();
    const int values = width * frame.channels();
    const std::size_t count = std::size_t(values) * std::size_t(frame.height());
    // Left uninitialised: every value is written below.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<std::uint16_t[]> shorts;
    std::unique_ptr<float[]> floats;
    const void* data = nullptr;
    if (depth.format == SampleFormat::UInt8) {
        const Image8 source = frame.toImage8();
        bytes.reset(new std::uint8_t[count]);
        for (int y = 0; y < frame.height(); ++y)
            std::memcpy(bytes.get() + std::size_t(y) * values, source.row(y), std::size_t(values));
        data = bytes.get();
    } else if (depth.format == SampleFormat::UInt16) {
        shorts.reset(new std::uint16_t[count]);
        const float maximum = float(depth.iMaxCode());
        if (frame.byteBuffer()) {
            for (int y = 0; y < frame.height(); ++y) {
                const std::uint8_t* src = frame.image8().row(y);
                std::uint16_t* dst = shorts.get() + std::size_t(y) * values;
                for (int i = 0; i < values; ++i)
                    dst[i] = std::uint16_t(float(src[i]) * maximum / 255.0f + 0.5f);
            }
        } else {
            const ImageF& source = frame.imageF();
            vParallelFor(frame.height(), 0, 16, [&](int begin, int end) {
                for (int y = begin; y < end; ++y)
                    vToCodes(source.row(y), shorts.get() + std::size_t(y) * values, values, maximum);
            });
        }
        data = shorts.get();
    } else if (depth.format == SampleFormat::Half) {
        shorts.reset(new std::uint16_t[count]);
        const ImageF source = frame.toImageF();
        vParallelFor(frame.height(), 0, 16, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const float* src = source.row(y);
                std::uint16_t* dst = shorts.get() + std::size_t(y) * values;
                for (int i = 0; i < values; ++i)
                    dst[i] = uHalfFromFloat(src[i]);
            }
        });
        data = shorts.get();
    } else {
        // A float buffer whose rows follow one another is encoded where it is (the frame
        // keeps it alive).
        if (!frame.byteBuffer() && frame.imageF().stride() == values) {
            data = frame.imageF().row(0);
        } else {
            const ImageF source = frame.toImageF();
            floats.reset(new float[count]);
            for (int y = 0; y < frame.height(); ++y)
                std::memcpy(floats.get() + std::size_t(y) * values, source.row(y), std::size_t(values) * sizeof(float));
            data = floats.get();
        }
    }
    return strEncodeFilmData(format, frame.width(), frame.height(), frame.channels(), frame.origin(), depth, data);
}

// Values as 16-bit samples (value x 65535, rounded, clamped to 0..1): what a 16-bit PNG or
// TIFF stores.
void vToSixteenBits(const float* __restrict src, std::uint16_t* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i) {
        float v = src[i] * 65535.0f + 0.5f;
        v = v > 0.0f ? v : 0.0f;
        v = v < 65535.0f ? v : 65535.0f;
        dst[i] = std::uint16_t(v);
    }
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

// The support of the rows inside the frame (the whole frame for an empty one).
Rect rectSupport(const FrameRows& rows)
{
    const Rect frame {0, 0, rows.iWidth, rows.iHeight};
    return rows.support.empty() ? frame : rows.support.intersected(frame);
}

// Rows of samples of type T made from the frame's rows, zero outside the support: each row
// of the support's values through convert(values, samples, count).
template <typename T, typename Convert>
std::function<void(int, int, std::uint8_t*)> fnTiffSamples(const FrameRows& rows, const Convert& convert)
{
    return [&rows, convert](int first, int count, std::uint8_t* to) {
        const int ch = rows.iChannels;
        const int n = rows.iWidth * ch;
        const Rect support = rectSupport(rows);
        const std::size_t rowBytes = std::size_t(n) * sizeof(T);
        std::unique_ptr<float[]> scratch(new float[std::size_t(n)]);
        const int left = support.x * ch;
        const int right = (support.x + support.width) * ch;
        for (int i = 0; i < count; ++i) {
            const int y = first + i;
            auto* dst = reinterpret_cast<T*>(to + std::size_t(i) * rowBytes);
            if (support.empty() || y < support.y || y >= support.y + support.height) {
                std::memset(dst, 0, rowBytes);
                continue;
            }
            std::memset(dst, 0, std::size_t(left) * sizeof(T));
            convert(rows.row(y, scratch.get()), dst + left, right - left);
            std::memset(dst + right, 0, std::size_t(n - right) * sizeof(T));
        }
    };
}

// A deep TIFF file made from the rows strip by strip, each row converted straight into the
// strip that goes to the encoder (no frame-sized buffer of samples): 16-bit samples, or for
// a float depth 32-bit float ones that keep every value as it is.
Result<std::string> strEncodeTiffDeep(const FrameRows& rows, const SampleDepth& depth)
{
    TiffRows tiff;
    tiff.iWidth = rows.iWidth;
    tiff.iHeight = rows.iHeight;
    tiff.iChannels = rows.iChannels;
    if (depth.format == SampleFormat::Float) {
        tiff.iDepth = 32;
        tiff.makeRows
            = fnTiffSamples<float>(rows, [](const float* src, float* dst, int n) { std::copy(src, src + n, dst); });
    } else {
        tiff.iDepth = 16;
        tiff.makeRows = fnTiffSamples<std::uint16_t>(rows, vToSixteenBits);
    }
    return strEncodeTiff(tiff);
}

// The rows as a frame of their own.
Frame frFromRows(const FrameRows& rows)
{
    const ImageF values = ImageF::uninitialised(rows.iWidth, rows.iHeight, rows.iChannels);
    if (values.empty())
        return Frame();
    const int ch = rows.iChannels;
    const int n = rows.iWidth * ch;
    const Rect support = rectSupport(rows);
    vParallelFor(rows.iHeight, 0, 16, [&](int begin, int end) {
        std::unique_ptr<float[]> scratch(new float[std::size_t(n)]);
        for (int y = begin; y < end; ++y) {
            float* dst = values.row(y);
            if (support.empty() || y < support.y || y >= support.y + support.height) {
                std::fill(dst, dst + n, 0.0f);
                continue;
            }
            const int left = support.x * ch;
            const int right = (support.x + support.width) * ch;
            std::fill(dst, dst + left, 0.0f);
            const float* src = rows.row(y, scratch.get());
            std::copy(src, src + (right - left), dst + left);
            std::fill(dst + right, dst + n, 0.0f);
        }
    });
    Frame frame(values, rows.depth);
    frame.origin() = rows.origin;
    return frame;
}

// Row y of the rows across the frame's width, zero outside the support: the row itself when
// the support spans it, else put together in full.
const float* pRowValues(const FrameRows& rows, const Rect& support, int y, float* scratch, float* full)
{
    const int ch = rows.iChannels;
    const int n = rows.iWidth * ch;
    if (support.empty() || y < support.y || y >= support.y + support.height) {
        std::fill(full, full + n, 0.0f);
        return full;
    }
    const float* src = rows.row(y, scratch);
    if (support.x == 0 && support.width == rows.iWidth)
        return src;
    const int left = support.x * ch;
    const int right = (support.x + support.width) * ch;
    std::fill(full, full + left, 0.0f);
    std::copy(src, src + (right - left), full + left);
    std::fill(full + right, full + n, 0.0f);
    return full;
}

// Each row of the rows converted by convert(values, y) on every core, with room for a row.
template <typename Convert> void vConvertRows(const FrameRows& rows, const Convert& convert)
{
    const Rect support = rectSupport(rows);
    const std::size_t n = std::size_t(rows.iWidth) * std::size_t(rows.iChannels);
    vParallelFor(rows.iHeight, 0, 16, [&](int begin, int end) {
        std::unique_ptr<float[]> scratch(new float[n]);
        std::unique_ptr<float[]> full(new float[n]);
        for (int y = begin; y < end; ++y)
            convert(pRowValues(rows, support, y, scratch.get(), full.get()), y);
    });
}

// A deep DPX or OpenEXR file made from the rows, converted straight into the samples the
// module takes: no float frame of them first.
Result<std::string> strEncodeFilmRows(const std::string& format, const FrameRows& rows, const SampleDepth& depth)
{
    const int values = rows.iWidth * rows.iChannels;
    const std::size_t count = std::size_t(values) * std::size_t(rows.iHeight);
    std::unique_ptr<std::uint16_t[]> shorts;
    std::unique_ptr<float[]> floats;
    const void* data = nullptr;
    if (depth.format == SampleFormat::UInt16) {
        shorts.reset(new std::uint16_t[count]);
        const float maximum = float(depth.iMaxCode());
        vConvertRows(rows, [&](const float* src, int y) {
            vToCodes(src, shorts.get() + std::size_t(y) * values, values, maximum);
        });
        data = shorts.get();
    } else if (depth.format == SampleFormat::Half) {
        shorts.reset(new std::uint16_t[count]);
        vConvertRows(rows, [&](const float* src, int y) {
            std::uint16_t* dst = shorts.get() + std::size_t(y) * values;
            for (int i = 0; i < values; ++i)
                dst[i] = uHalfFromFloat(src[i]);
        });
        data = shorts.get();
    } else {
        floats.reset(new float[count]);
        vConvertRows(rows, [&](const float* src, int y) {
            std::copy(src, src + values, floats.get() + std::size_t(y) * values);
        });
        data = floats.get();
    }
    return strEncodeFilmData(format, rows.iWidth, rows.iHeight, rows.iChannels, rows.origin, depth, data);
}

// A 16-bit PNG file made from the rows, each converted straight into the samples the encoder
// takes.
Result<std::string> strEncodePngSixteen(const FrameRows& rows)
{
    const int n = rows.iWidth * rows.iChannels;
    std::unique_ptr<std::uint16_t[]> samples(new std::uint16_t[std::size_t(n) * std::size_t(rows.iHeight)]);
    vConvertRows(rows, [&](const float* src, int y) {
        vToSixteenBits(src, samples.get() + std::size_t(y) * std::size_t(n), n);
    });
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.get());
    const Result<std::vector<std::uint8_t>> png
        = vecEncodePng({bytes, rows.iWidth, rows.iHeight, rows.iChannels, 16, std::ptrdiff_t(n) * 2});
    if (!png)
        return Failure {"the image cannot be encoded as PNG: " + png.error()};
    return std::string(reinterpret_cast<const char*>(png->data()), png->size());
}

} // namespace

bool bIsFilmFile(const std::string& path)
{
    // The program's own pictures (":/...") are no film files, and no path on disk.
    if (!path.empty() && path[0] == ':')
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    unsigned char b[4] = {};
    const bool got = std::fread(b, 1, 4, file) == 4;
    std::fclose(file);
    if (!got)
        return false;
    return std::memcmp(b, "SDPX", 4) == 0 || std::memcmp(b, "XPDS", 4) == 0
        || (b[0] == 0x80 && b[1] == 0x2a && b[2] == 0x5f && b[3] == 0xd7)
        || (b[0] == 0xd7 && b[1] == 0x5f && b[2] == 0x2a && b[3] == 0x80)
        || (b[0] == 0x76 && b[1] == 0x2f && b[2] == 0x31 && b[3] == 0x01);
}

std::string strFilmModuleFault()
{
    std::string error;
    return pFilmFiles(error) ? std::string() : error;
}

void vHideFilmModuleForTest(bool hidden)
{
    g_bFilmModuleHidden = hidden;
}

namespace {

// Frame files larger than this are not read.
constexpr qint64 kllLargestFrameFile = qint64(1) << 30;

QImage imgShownLayout(QImage image)
{
    if (!image.isNull() && image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return image;
}

bool bTiffName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
}

// A TIFF file of float samples that the toolkit's reader leaves (grey, grey and alpha) as
// the toolkit's float image; a null image for any other file.
QImage imgReadFloatTiff(const QString& path)
{
    if (!bTiffName(path))
        return QImage();
    const Result<Frame> frame = frReadFloatTiff(path.toStdString(), kiLargestFrameSide);
    return frame ? qimgFloatFromImage(frame->imageF()) : QImage();
}

QImage imgReadShown(const QString& path, std::string* error)
{
    // Files opened for a colour-space conversion are shown and worked on as converted.
    if (const auto conversion = optFileConversion(path)) {
        if (QFileInfo(path).size() > kllLargestFrameFile)
            return QImage();
        return imgShownLayout(imgReadConverted(path, *conversion));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kllLargestFrameFile)
        return QImage();
    QByteArray data = file.readAll();
    file.close();
    // PNG frames the quick way; anything it leaves goes through the toolkit's readers.
    const QImage image = imgDecodePng(data);
    if (!image.isNull())
        return image;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QFileInfo(path).suffix().toLatin1());
    QImage read = reader.read();
    if (read.isNull())
        read = imgReadFloatTiff(path);
    if (read.isNull() && error)
        *error = strImageReadFault(path, reader.errorString().toStdString());
    return imgShownLayout(read);
}

// A PNG file of 8-bit colour samples (with or without alpha) by the quick decoder, which
// gives what the toolkit's reader gives for those; a null image for any other file.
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

QImage imgReadStored(const QString& path, std::string* error)
{
    QImage image = imgDecodeColourPng(path);
    if (!image.isNull())
        return image;
    QImageReader reader(path);
    image = reader.read();
    if (image.isNull())
        image = imgReadFloatTiff(path);
    if (image.isNull() && error)
        *error = strImageReadFault(path, reader.errorString().toStdString());
    return image;
}

} // namespace

QImage imgReadFrame(const QString& path, FrameImage wanted, std::string* error)
{
    if (path.isEmpty()) {
        if (error)
            *error = "there is no file for it";
        return QImage();
    }
    QString movie;
    unsigned int frame = 0;
    if (!movies::bSplitMovieFrameAddress(path, movie, frame) && movies::bIsMovieName(path))
        movie = path;
    if (!movie.isEmpty()) {
        QImage image = movies::imgReadMovieFrame(movie, frame, error);
        // Shown at 8 bits as image files are; the renders read the movie's 16 bits themselves.
        if (wanted == FrameImage::Shown && !image.isNull() && image.depth() != 32)
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        return image;
    }
    return wanted == FrameImage::Shown ? imgReadShown(path, error) : imgReadStored(path, error);
}

namespace {

// A TIFF file of float samples by our own reader, which reads grey ones too and colour rows
// straight into the frame; none for any other file (and one of colour planes stored apart,
// which the toolkit's reader takes).
std::optional<Result<Frame>> optReadFloatTiff(const std::string& path)
{
    if (!bTiffName(QString::fromUtf8(path.c_str())))
        return std::nullopt;
    const Result<TiffLayout> layout = layReadTiffLayout(path);
    if (!layout || !layout->bFloat || layout->bSeparatePlanes)
        return std::nullopt;
    Result<Frame> read = frReadFloatTiff(path, kiLargestFrameSide);
    if (read) {
        Frame& frame = read.value();
        frame.origin().strFormat = strSuffix(path);
        frame.origin().iChannels = frame.channels();
    }
    return read;
}

// Any file the path names, at its own depth.
Result<Frame> frReadAsStored(const std::string& path)
{
    if (bIsFilmFile(path))
        return frReadFilm(path);
    if (std::optional<Result<Frame>> floats = optReadFloatTiff(path))
        return std::move(*floats);
    QImageReader reader(QString::fromUtf8(path.c_str()));
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kiLargestFrameSide || size.height() > kiLargestFrameSide))
        return Failure {"its size is beyond the limit of " + std::to_string(kiLargestFrameSide) + " pixels a side"};
    const QImage image = reader.read();
    if (image.isNull())
        return Failure {strImageReadFault(QString::fromUtf8(path.c_str()), reader.errorString().toStdString())};
    Frame frame = bIsDeepImage(image) ? frFromDeepQImage(image) : Frame(imgFromQImage(image));
    if (frame.empty())
        return Failure {"its size is beyond the limit of one frame's buffer"};
    frame.origin().strFormat = strSuffix(path);
    frame.origin().iChannels = frame.channels();
    return frame;
}

// A 16-bit PNG by our own decoder straight into values, its bytes read into frame memory (not
// the toolkit's array: 9 MB of fresh pages a frame otherwise); an empty frame for what it
// leaves to the toolkit's reader.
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

Result<Frame> frReadDeep(const std::string& path)
{
    const Failure eightBits {"it holds no more than 8 bits a sample"};
    // Film files may be deep, PNG and TIFF when their header says 16 bits; the rest is not
    // opened twice.
    if (!bIsFilmFile(path)) {
        const QString name = QString::fromUtf8(path.c_str());
        const QString suffix = QFileInfo(name).suffix().toLower();
        if (suffix != QLatin1String("png") && suffix != QLatin1String("tif") && suffix != QLatin1String("tiff"))
            return eightBits;
        if (suffix == QLatin1String("png")) {
            // The header's depth first, so that 8-bit files are not read whole.
            QFile png(name);
            if (!png.open(QIODevice::ReadOnly))
                return Failure {png.errorString().toStdString()};
            const QByteArray header = png.peek(26);
            if (header.size() == 26 && header.mid(12, 4) == "IHDR" && quint8(header[24]) != 16)
                return eightBits;
            Frame frame = frDecodeDeepPng(png);
            if (!frame.empty())
                return frame;
        }
        if (std::optional<Result<Frame>> floats = optReadFloatTiff(path))
            return std::move(*floats);
        QImageReader reader(name);
        const QImage::Format format = reader.imageFormat();
        // One whose header cannot be read says why, as every reader of it does.
        if (format == QImage::Format_Invalid)
            return Failure {strImageReadFault(name, reader.errorString().toStdString())};
        if (format != QImage::Format_Grayscale16 && format != QImage::Format_RGBA64 && format != QImage::Format_RGBX64)
            return eightBits;
    }
    Result<Frame> read = frReadAsStored(path);
    if (read && !read->depth().deep())
        return eightBits;
    return read;
}

} // namespace

Result<Frame> frReadFrame(const std::string& path, const FrameReadOptions& options)
{
    if (options.bConverted) {
        // Files opened for a colour-space conversion come in its working type: 8 bits, UInt16 or
        // Float32.
        if (const auto conversion = optFileConversion(QString::fromUtf8(path.c_str()))) {
            if (options.bDeepOnly && iConversionWorkingType(*conversion) == 1)
                return Failure {"it is worked on at 8 bits"};
            return frReadWorkingFrame(QString::fromUtf8(path.c_str()));
        }
    }
    return options.bDeepOnly ? frReadDeep(path) : frReadAsStored(path);
}

SampleDepth depthWritten(const std::string& path, const SampleDepth& frameDepth, const FrameWriteOptions& options)
{
    const SampleDepth want = options.depth.iBits > 0 ? options.depth : frameDepth;
    const std::string format = strSuffix(path);
    if (format == "dpx") {
        if (want.format == SampleFormat::UInt8)
            return SampleDepth::u8();
        if (want.format == SampleFormat::UInt16 && (want.iBits == 10 || want.iBits == 12))
            return want;
        return SampleDepth::u16(16);
    }
    if (format == "exr")
        return want.format == SampleFormat::Float ? SampleDepth::f32() : SampleDepth::half();
    // TIFF keeps half and float values as 32-bit floats, which compositing programs read.
    if ((format == "tif" || format == "tiff") && want.floating())
        return SampleDepth::f32();
    if (format == "png" || format == "tif" || format == "tiff")
        return want.deep() ? SampleDepth::u16(16) : SampleDepth::u8();
    return SampleDepth::u8();
}

std::string strDepthLoss(const std::string& path, const SampleDepth& frameDepth)
{
    const SampleDepth written = depthWritten(path, frameDepth);
    if (frameDepth.floating() && !written.floating())
        return written.deep() ? "values above 1.0 and below 0 are clipped"
                              : "values above 1.0 and below 0 are clipped and the rest become 8 bits";
    if (frameDepth.deep() && !written.floating() && written.iBits < frameDepth.iBits)
        return "the plate's " + std::to_string(frameDepth.iBits) + " bits become " + std::to_string(written.iBits);
    return std::string();
}

Result<SampleDepth> depthOfFile(const std::string& path, const FrameReadOptions& options)
{
    const QString name = QString::fromUtf8(path.c_str());
    SampleDepth stored = SampleDepth::u8();
    if (bIsFilmFile(path)) {
        std::string error;
        const PlintraFilmFiles* film = pFilmFiles(error);
        if (!film)
            return Failure {error};
        PlintraFilmHeader h {};
        char reason[512] = {};
        void* handle = film->pOpen(path.c_str(), kiLargestFrameSide, &h, reason, int(sizeof reason));
        if (!handle)
            return Failure {reason};
        film->vClose(handle);
        stored = depthOfFilm(h);
    } else if (bTiffName(name)) {
        const Result<TiffLayout> layout = layReadTiffLayout(path);
        if (!layout)
            return Failure {layout.error()};
        stored = layout->bFloat   ? (layout->iBits == 16 ? SampleDepth::half() : SampleDepth::f32())
            : layout->iBits == 16 ? SampleDepth::u16(16)
                                  : SampleDepth::u8();
    } else {
        QImageReader reader(name);
        const QImage::Format format = reader.imageFormat();
        if (format == QImage::Format_Invalid)
            return Failure {reader.errorString().toStdString()};
        const QPixelFormat pixel = QImage::toPixelFormat(format);
        const int bits = pixel.channelCount() > 0 ? int(pixel.bitsPerPixel() / pixel.channelCount()) : 8;
        if (pixel.typeInterpretation() == QPixelFormat::FloatingPoint)
            stored = bits == 16 ? SampleDepth::half() : SampleDepth::f32();
        else if (bits > 8)
            stored = SampleDepth::u16(16);
    }
    if (options.bConverted) {
        // Files opened for a colour-space conversion come in its working type.
        if (const auto conversion = optFileConversion(name)) {
            switch (iConversionWorkingType(*conversion)) {
            case 1:
                return SampleDepth::u8();
            case 3:
                return stored.floating() ? stored : SampleDepth::u16(16);
            default:
                return SampleDepth::f32();
            }
        }
    }
    return stored;
}

namespace {

// The quality alone: what a frame's 8 or 16-bit toolkit image is encoded with.
FrameWriteOptions optQualityOnly(const FrameWriteOptions& options)
{
    FrameWriteOptions quality;
    quality.iQuality = options.iQuality;
    return quality;
}

Result<std::string> strEncodeAtDepth(const std::string& path, const Frame& frame, const FrameWriteOptions& options)
{
    if (frame.empty())
        return Failure {"there is no image to write"};
    const std::string format = strSuffix(path);
    const SampleDepth depth = depthWritten(path, frame.depth(), options);
    if (format == "dpx" || format == "exr")
        return strEncodeFilm(format, frame, depth);
    if (!depth.deep())
        return strEncodeImage(path, qimgFromImage(frame.toImage8()), optQualityOnly(options));
    if ((format == "tif" || format == "tiff") && options.iQuality < 0 && frame.channels() != 2) {
        FrameRows rows;
        rows.iWidth = frame.width();
        rows.iHeight = frame.height();
        rows.iChannels = frame.channels();
        rows.row = [&frame](int y, float* scratch) -> const float* {
            if (!frame.byteBuffer())
                return frame.imageF().row(y);
            vRowToFloat(frame, y, scratch);
            return scratch;
        };
        // Not const: returned, the encoded bytes move rather than being copied.
        Result<std::string> tiff = strEncodeTiffDeep(rows, depth);
        if (tiff)
            return tiff;
    }
    if (format == "png" && frame.channels() != 2) {
        const ImageF values = frame.toImageF();
        const std::unique_ptr<std::uint16_t[]> samples = pSixteenBitSamples(values);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.get());
        const std::ptrdiff_t stride = std::ptrdiff_t(values.width()) * values.channels() * 2;
        const Result<std::vector<std::uint8_t>> png
            = vecEncodePng({bytes, values.width(), values.height(), values.channels(), 16, stride});
        if (!png)
            return Failure {"the image cannot be encoded as PNG: " + png.error()};
        return std::string(reinterpret_cast<const char*>(png->data()), png->size());
    }
    const QImage deep = depth.floating() ? qimgFloatFromImage(frame.toImageF()) : qimgDeepFromImage(frame.toImageF());
    if (deep.isNull())
        return Failure {"the image is too large to write"};
    return strEncodeImage(path, deep, optQualityOnly(options));
}

Result<std::string> strEncodeRows(const std::string& path, const FrameRows& rows, const FrameWriteOptions& options)
{
    if (rows.iWidth <= 0 || rows.iHeight <= 0 || rows.iChannels < 1 || rows.iChannels > 4 || !rows.row)
        return Failure {"there is no image to write"};
    const std::string format = strSuffix(path);
    if ((format == "tif" || format == "tiff") && options.iQuality < 0 && rows.iChannels != 2
        && depthWritten(path, rows.depth, options).deep()) {
        // Not const: returned, the encoded bytes move rather than being copied.
        Result<std::string> tiff = strEncodeTiffDeep(rows, depthWritten(path, rows.depth, options));
        if (tiff)
            return tiff;
    }
    const SampleDepth depth = depthWritten(path, rows.depth, options);
    if ((format == "dpx" || format == "exr") && depth.deep())
        return strEncodeFilmRows(format, rows, depth);
    if (format == "png" && depth.deep() && rows.iChannels != 2)
        return strEncodePngSixteen(rows);
    const Frame frame = frFromRows(rows);
    if (frame.empty())
        return Failure {"the image is too large to write"};
    return strEncodeAtDepth(path, frame, options);
}

} // namespace

Result<std::string> strEncodeFrame(const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options)
{
    if (pixels.rows.row)
        return strEncodeRows(path, pixels.rows, options);
    if (!pixels.frame.empty())
        return strEncodeAtDepth(path, pixels.frame, options);
    return strEncodeImage(path, pixels.image, options);
}

Status stWriteFrame(const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options,
    const std::function<bool()>& beforeReplace)
{
    if (pixels.empty())
        return Failure {"there is no image to write"};
    const Result<std::string> bytes = strEncodeFrame(path, pixels, options);
    if (!bytes)
        return Failure {bytes.error()};
    return stWriteFileWhole(path, bytes->data(), bytes->size(), beforeReplace);
}

std::uint64_t uiToolkitEncodes()
{
    return g_uiToolkitEncodes.load(std::memory_order_relaxed);
}

} // namespace standin::imaging
