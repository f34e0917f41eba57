// DPX, Cineon and OpenEXR: through the film-file module, loaded on the first such file, straight
// into or out of the frame's buffer.
#include "media/FrameFilePrivate.h"

#include "imaging/Parallel.h"
#include "media/FilmFileModule.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <unistd.h>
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

// A film file opened through the module with its header: the handle (closed with
// film->vClose) or, when there is none, the reason.
std::string strOpenFilm(const std::string& path, const PlintraFilmFiles*& film, PlintraFilmHeader& h, void*& handle)
{
    std::string error;
    film = pFilmFiles(error);
    if (!film)
        return error;
    char reason[512] = {};
    handle = film->pOpen(path.c_str(), kiLargestFrameSide, &h, reason, int(sizeof reason));
    return handle ? std::string() : std::string(reason[0] ? reason : "the file cannot be opened");
}

} // namespace

namespace framefiledetail {

Result<Frame> frReadFilm(const std::string& path)
{
    const PlintraFilmFiles* film = nullptr;
    PlintraFilmHeader h {};
    void* handle = nullptr;
    if (const std::string error = strOpenFilm(path, film, h, handle); !handle)
        return Failure {error};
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

Result<SampleDepth> depthOfFilmFile(const std::string& path)
{
    const PlintraFilmFiles* film = nullptr;
    PlintraFilmHeader h {};
    void* handle = nullptr;
    if (const std::string error = strOpenFilm(path, film, h, handle); !handle)
        return Failure {error};
    film->vClose(handle);
    return depthOfFilm(h);
}

} // namespace framefiledetail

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

} // namespace standin::imaging
