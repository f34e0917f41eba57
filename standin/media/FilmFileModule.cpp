// DPX, Cineon and OpenEXR through OpenImageIO for the imaging core (see FilmFileModule.h):
// the header checked before any buffer is made, the pixels read into the caller's buffer at
// the file's own type, and DPX and OpenEXR encoded into memory.
#include "FilmFileModule.h"
#include "FilmHeaders.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Cuts the text to what the caller's buffer holds, always ending it with a null, and does nothing
// when there is no buffer. An empty text becomes "failed", so a caller that got a failure never
// shows a blank reason.
void vSetError(char* error, int size, const std::string& text)
{
    if (!error || size <= 0)
        return;
    std::snprintf(error, std::size_t(size), "%s", text.empty() ? "failed" : text.c_str());
}

// Puts the number together byte by byte, so neither the machine's own byte order nor the alignment
// of b matters. The bytes 00 00 08 00 give 2048 when big is set and 524288 when it is not.
std::uint32_t uRead32(const unsigned char* b, bool big)
{
    return big ? (std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3])
               : (std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0]);
}

// An OpenEXR file's header checked before the library opens it: the first bytes read, more
// only while the header goes on.
bool bExrHeaderBounded(const char* path, int maxSide, std::string& reason)
{
    std::FILE* in = std::fopen(path, "rb");
    if (!in) {
        reason = "the file cannot be opened";
        return false;
    }
    struct stat info {};
    const std::uint64_t fileSize = ::fstat(fileno(in), &info) == 0 ? std::uint64_t(info.st_size) : 0;
    std::vector<unsigned char> bytes;
    auto check = standin::imaging::ExrHeaderCheck::NeedMore;
    // Tries 64 KB first, then 128 KB, 256 KB and so on, each pass adding to the bytes already held
    // and checking them from the start. The loop ends because the check refuses, rather than asks
    // for more, once it has been given kExrLargestHeader bytes.
    for (std::size_t want = 64 << 10; check == standin::imaging::ExrHeaderCheck::NeedMore; want *= 2) {
        want = std::min(want, standin::imaging::kExrLargestHeader);
        const std::size_t had = bytes.size();
        bytes.resize(want);
        bytes.resize(had + std::fread(bytes.data() + had, 1, want - had, in));
        // The bytes in hand set a floor for the size, so a file that grew after fstat, or whose
        // size could not be had (0), is not taken for shorter than what was already read from it.
        check = standin::imaging::eCheckExrHeader(bytes.data(), bytes.size(),
            std::max<std::uint64_t>(fileSize, bytes.size()), maxSide, reason);
        if (check == standin::imaging::ExrHeaderCheck::NeedMore && bytes.size() < want) {
            // The file ended sooner than its size said.
            check = standin::imaging::ExrHeaderCheck::Refused;
            reason = "the file is truncated: its header runs past the end";
        }
    }
    std::fclose(in);
    return check == standin::imaging::ExrHeaderCheck::Fine;
}

// Gives 0 when the size cannot be had; the DPX checks then refuse the file as they would one that
// is too short.
std::uint64_t uFileSize(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

// What the opaque handle points to, from pOpen until vClose. The spec is kept as the library gave
// it at opening, since every read works out its rows from it. The path is kept because
// bReadFilled10 opens the file a second time, past the library's reader.
struct FilmFile {
    std::unique_ptr<OIIO::ImageInput> pInput;
    OIIO::ImageSpec spec;
    std::string strPath;
    std::string strFormat;
    bool bBig = true;
};

// Needs four readable bytes. DPX and Cineon are known by their magic number in either byte order.
// The name returned also picks the library's reader and ends up in the header's szFormat, so the
// three uses must stay in step.
const char* szFormatOfMagic(const unsigned char* b)
{
    if (std::memcmp(b, "SDPX", 4) == 0 || std::memcmp(b, "XPDS", 4) == 0)
        return "dpx";
    if ((b[0] == 0x80 && b[1] == 0x2a && b[2] == 0x5f && b[3] == 0xd7)
        || (b[0] == 0xd7 && b[1] == 0x5f && b[2] == 0x2a && b[3] == 0x80))
        return "cin";
    if (b[0] == 0x76 && b[1] == 0x2f && b[2] == 0x31 && b[3] == 0x01)
        return "exr";
    return nullptr;
}

// Narrows the library's types to the four the interface has: signed types count as unsigned ones
// of the same width, and whatever else is left, such as 32-bit integers or doubles, is delivered
// as float.
int iTypeOf(const OIIO::TypeDesc& type)
{
    switch (type.basetype) {
    case OIIO::TypeDesc::UINT8:
    case OIIO::TypeDesc::INT8:
        return kFilmUInt8;
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
        return kFilmUInt16;
    case OIIO::TypeDesc::HALF:
        return kFilmHalf;
    default:
        return kFilmFloat;
    }
}

// Undoes iTypeOf for the four interface types only: a file type of INT8 comes back as UINT8. A
// number outside the enum counts as float.
OIIO::TypeDesc typeOf(int type)
{
    switch (type) {
    case kFilmUInt8:
        return OIIO::TypeDesc::UINT8;
    case kFilmUInt16:
        return OIIO::TypeDesc::UINT16;
    case kFilmHalf:
        return OIIO::TypeDesc::HALF;
    default:
        return OIIO::TypeDesc::FLOAT;
    }
}

// Goes from cheap to costly: the magic number, the header's own fields, then the library's open,
// then the limits once more on what the library made of the file. The handle returned belongs to
// the caller, who gives it back through vClose.
void* pOpen(const char* path, int maxSide, PlintraFilmHeader* header, char* error, int errorSize)
{
    std::FILE* probe = std::fopen(path, "rb");
    if (!probe) {
        vSetError(error, errorSize, "the file cannot be opened");
        return nullptr;
    }
    // Enough for either fixed-layout check: eight DPX elements end at 780 + 72 * 8 = 1356 and the
    // Cineon fields at 196 + 28 * 8 = 420. A shorter file is told by got, not by the zeros behind
    // its bytes.
    unsigned char head[2048] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, probe);
    std::fclose(probe);
    const char* format = got >= 4 ? szFormatOfMagic(head) : nullptr;
    if (!format) {
        vSetError(error, errorSize, "not a DPX, Cineon or OpenEXR file");
        return nullptr;
    }
    std::string reason;
    // An OpenEXR header has no fixed length, so its check reads the file for itself, while the DPX
    // and Cineon fields all lie in the bytes already read.
    if (std::strcmp(format, "exr") == 0 ? !bExrHeaderBounded(path, maxSide, reason)
                                         : !standin::imaging::bCheckDpxCineonHeader(head, got, uFileSize(path), format, maxSide, reason)) {
        vSetError(error, errorSize, reason);
        return nullptr;
    }
    // Held by a unique_ptr so that each early return below also frees the handle and its reader.
    auto file = std::make_unique<FilmFile>();
    file->strPath = path;
    file->strFormat = format;
    // OpenEXR files fall to the second test, whose first byte is 0x76, and so count as not
    // big-endian.
    file->bBig = file->strFormat == "dpx" ? std::memcmp(head, "SDPX", 4) == 0 : head[0] == 0x80;
    // The reader by the file's contents, whatever its name says.
    file->pInput = OIIO::ImageInput::create(file->strFormat);
    if (!file->pInput) {
        vSetError(error, errorSize, OIIO::geterror());
        return nullptr;
    }
    OIIO::ImageSpec spec;
    if (!file->pInput->open(path, spec)) {
        const std::string reason = file->pInput->geterror();
        vSetError(error, errorSize, reason.empty() ? "the header cannot be read" : reason);
        return nullptr;
    }
    // Both windows are held to maxSide, the pixels the file holds and the frame they sit in,
    // because either can be the larger one.
    const auto side = [&](int v) { return v > 0 && v <= maxSide; };
    if (!side(spec.width) || !side(spec.height) || !side(spec.full_width) || !side(spec.full_height)) {
        vSetError(error, errorSize,
            "its size (" + std::to_string(spec.full_width) + " x " + std::to_string(spec.full_height)
                + ") is beyond the limit of " + std::to_string(maxSide) + " pixels a side");
        return nullptr;
    }
    if (spec.depth != 1 || spec.deep || spec.nchannels < 1 || spec.nchannels > 64) {
        vSetError(error, errorSize, "its layout (deep, volume or " + std::to_string(spec.nchannels) + " channels) is not read");
        return nullptr;
    }
    // Without the attribute the type's own width counts, 16 for half for example. The floor of 1
    // keeps a zero or negative attribute out of the size sum below.
    const int bits = std::max(1, spec.get_int_attribute("oiio:BitsPerSample", int(spec.format.size()) * 8));
    if (file->strFormat != "exr") {
        // The DPX and Cineon readers fill what a cut file lacks with zeros: a file shorter
        // than its header says, or than its pixels need however tightly packed, is refused.
        struct stat info {};
        // The offsets and sizes read below reach byte 23, so fewer than 24 bytes cannot be judged.
        if (::stat(path, &info) != 0 || got < 24) {
            vSetError(error, errorSize, "the file is truncated");
            return nullptr;
        }
        // Pixels start at the element's own offset where it gives one.
        const long long dataOffset = std::max<long long>(uRead32(head + 4, file->bBig),
            file->strFormat == "dpx" && got >= 812 ? uRead32(head + 808, file->bBig) : 0);
        const long long stated = uRead32(head + (file->strFormat == "dpx" ? 16 : 20), file->bBig);
        // The leading 1LL makes the whole product 64-bit. Padding is left out: 1920 x 1080 RGB at
        // 10 bits counts as 62208000 bits, or 7776000 bytes, although filled words take 8294400.
        const long long pixelBits = 1LL * spec.width * spec.height * spec.nchannels * bits;
        if (info.st_size < stated || info.st_size < dataOffset + pixelBits / 8) {
            vSetError(error, errorSize, "the file is truncated: its pixels need more bytes than it has");
            return nullptr;
        }
    }
    file->spec = spec;

    // Filled here and copied out only at the end, so the caller's header stays as it was when
    // opening fails.
    PlintraFilmHeader h {};
    h.iFullX = spec.full_x;
    h.iFullY = spec.full_y;
    h.iFullWidth = spec.full_width;
    h.iFullHeight = spec.full_height;
    h.iX = spec.x;
    h.iY = spec.y;
    h.iWidth = spec.width;
    h.iHeight = spec.height;
    h.iChannels = spec.nchannels;
    h.iType = iTypeOf(spec.format);
    // iReadRows clamps the bits in the same way when it turns 16-bit values back into codes. The
    // two must stay alike, or the range a caller derives from iBits no longer fits the values it
    // gets.
    h.iBits = h.iType == kFilmUInt8 ? 8 : (h.iType == kFilmUInt16 ? std::clamp(bits, 9, 16) : bits);
    // An alpha index outside the channels counts as no alpha, so that no caller is sent past the
    // end of a pixel.
    const int alpha = spec.alpha_channel >= 0 && spec.alpha_channel < spec.nchannels ? spec.alpha_channel : -1;
    const int colour = spec.nchannels - (alpha >= 0 ? 1 : 0);
    h.aiChannel[3] = alpha;
    // With fewer than three colours, the first channel that is not alpha serves as grey. Grey then
    // alpha gives red 0, alpha then grey gives red 1, and a lone alpha channel gives no red at
    // all, since index 1 is past its only channel.
    if (colour < 3) {
        h.aiChannel[0] = alpha == 0 ? 1 : 0;
        h.aiChannel[1] = h.aiChannel[2] = -1;
        if (h.aiChannel[0] >= spec.nchannels)
            h.aiChannel[0] = -1;
    } else {
        // Names go before positions: channels stored as Z, R, G, B give 1, 2 and 3, while a file
        // without these names falls back to 0, 1 and 2.
        const auto named = [&](const char* name, int fallback) {
            const int index = spec.channelindex(name);
            return index >= 0 ? index : fallback;
        };
        h.aiChannel[0] = named("R", 0);
        h.aiChannel[1] = named("G", 1);
        h.aiChannel[2] = named("B", 2);
    }
    if (file->strFormat == "dpx") {
        // The fields hold 32 bytes with the closing null, so a longer text is cut to 31
        // characters.
        const auto copy = [&](const char* name, char* to) {
            std::snprintf(to, 32, "%s", spec.get_string_attribute(name).c_str());
        };
        copy("dpx:Transfer", h.szDpxTransfer);
        copy("dpx:Colorimetric", h.szDpxColorimetric);
        copy("dpx:ImageDescriptor", h.szDpxDescriptor);
    }
    h.iBigEndian = file->bBig ? 1 : 0;
    h.iChunkRows = 1;
    // A tile taller than the image still decodes no more rows than the image has.
    if (spec.tile_height > 0) {
        h.iChunkRows = std::min(spec.tile_height, spec.height);
    } else if (file->strFormat == "exr") {
        const std::string compression = spec.get_string_attribute("compression");
        // Only the start is compared, so a setting written after the name does not hide it.
        const auto starts = [&](const char* name) { return compression.compare(0, std::strlen(name), name) == 0; };
        // These counts must agree with iExrLinesPerChunk in the header check. "zips" also starts
        // with "zip" but holds one line a chunk, hence its exclusion; no compression and RLE end
        // at 1 as well.
        h.iChunkRows = starts("dwab")                                              ? 256
            : starts("piz") || starts("b44") || starts("dwaa")                     ? 32
            : starts("zip") && !starts("zips") ? 16 : starts("pxr24") ? 16 : 1;
    }
    std::snprintf(h.szFormat, sizeof h.szFormat, "%s", file->strFormat.c_str());
    *header = h;
    // From here the caller owns the handle.
    return file.release();
}

// Rows of 10-bit values filled three to a 32-bit word whose last word is partly used: the
// library (2.4) drops that word's values, so they are unpacked here, as codes.
bool bFilled10WithPartWords(const FilmFile& file)
{
    // Three-channel rows always fill their words and stay with the library. One channel of 1000
    // pixels does not: 1000 % 3 leaves one value in the last word.
    const OIIO::ImageSpec& spec = file.spec;
    return file.strFormat == "dpx" && spec.get_int_attribute("oiio:BitsPerSample") == 10
        && std::string(spec.get_string_attribute("dpx:Packing")).compare(0, 6, "Filled") == 0
        && (long long)spec.width * spec.nchannels % 3 != 0;
}

// Rows begin .. end - 1 of such a file, only their bytes read.
bool bReadFilled10(const FilmFile& file, int begin, int end, unsigned char* codes, std::ptrdiff_t codeRowBytes,
    std::string& error)
{
    const OIIO::ImageSpec& spec = file.spec;
    std::FILE* in = std::fopen(file.strPath.c_str(), "rb");
    if (!in) {
        error = "the file cannot be opened";
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, std::fclose);
    // Reaches just past the last field needed, the first element's row padding at 812 to 815.
    unsigned char head[816];
    if (std::fread(head, 1, sizeof head, in) != sizeof head) {
        error = "the file is truncated";
        return false;
    }
    const auto u32 = [&](std::size_t at) { return uRead32(head + at, file.bBig); };
    const long long offset = u32(808) ? u32(808) : u32(4);
    // All ones means the field is undefined, which counts as no padding, as in the header check.
    const std::uint32_t padding = u32(812) == 0xffffffffu ? 0 : u32(812);
    const std::string packing = spec.get_string_attribute("dpx:Packing");
    const bool methodB = !packing.empty() && packing.back() == 'B';
    const long long values = (long long)spec.width * spec.nchannels;
    // Rounds up to whole words: 1000 values take 1002 / 3 = 334 words, or 1336 bytes, before the
    // padding.
    const long long rowBytes = (values + 2) / 3 * 4 + padding;
    const long long size = (long long)uFileSize(file.strPath.c_str());
    // Checked for the whole image and against the size the file has now, before a buffer is made
    // for the rows asked for.
    if (offset < 0 || offset + rowBytes * spec.height > size) {
        error = "the file is truncated: its pixels need more bytes than it has";
        return false;
    }
    std::vector<unsigned char> bytes(std::size_t(rowBytes * (end - begin)));
    if (::fseeko(in, off_t(offset + rowBytes * begin), SEEK_SET) != 0
        || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
        error = "the file is truncated: its pixels need more bytes than it has";
        return false;
    }
    const bool big = file.bBig;
    for (long long y = 0; y < end - begin; ++y) {
        const unsigned char* row = bytes.data() + y * rowBytes;
        auto* out = reinterpret_cast<std::uint16_t*>(codes + y * codeRowBytes);
        for (long long i = 0; i < values; ++i) {
            const std::uint32_t word = uRead32(row + i / 3 * 4, big);
            // Method A leaves the two spare bits at the bottom of the word (shifts 22, 12, 2),
            // method B at the top (20, 10, 0). Value 4 of a row is the second one in word 1, so
            // method A shifts it by 12.
            const int shift = (methodB ? 20 : 22) - 10 * int(i % 3);
            out[i] = std::uint16_t((word >> shift) & 1023u);
        }
    }
    return true;
}

// Takes one of four ways to the pixels: unpacked here for part-filled 10-bit words, converted by
// the library for mixed channel types, read straight into the caller's buffer, or read at the
// file's type and then converted. The data must have room for end - begin rows at rowBytes each,
// and a failure can leave part of them written.
int iReadRows(void* handle, int type, int begin, int end, void* data, std::ptrdiff_t rowBytes, char* error,
    int errorSize)
{
    auto* file = static_cast<FilmFile*>(handle);
    const OIIO::ImageSpec& spec = file->spec;
    if (begin < 0 || end > spec.height || begin >= end) {
        vSetError(error, errorSize, "rows outside the image were asked for");
        return 0;
    }
    const std::ptrdiff_t packed = std::ptrdiff_t(spec.width) * spec.nchannels * std::ptrdiff_t(typeOf(type).size());
    if (rowBytes == 0)
        rowBytes = packed;
    if (type == kFilmUInt16 && bFilled10WithPartWords(*file)) {
        std::string reason;
        if (!bReadFilled10(*file, begin, end, static_cast<unsigned char*>(data), rowBytes, reason)) {
            vSetError(error, errorSize, reason);
            return 0;
        }
        // The values are codes already; going on to the scaling at the end would shrink them a
        // second time.
        return 1;
    }
    // Rows are read as the file holds them and converted here: the library's converting read
    // takes a fresh 64 MB mapping for every call and copies out of it, and touching those
    // pages cost several times the decoding itself (seconds for a tiny file on a busy core
    // under the sanitizers). Files whose channels differ in type keep the library's read.
    const bool native = typeOf(type) == spec.format && rowBytes == packed;
    const auto failed = [&] {
        const std::string reason = file->pInput->geterror();
        vSetError(error, errorSize, reason.empty() ? "the pixels cannot be read" : reason);
        return 0;
    };
    if (!spec.channelformats.empty()) {
        // The library counts lines in image coordinates, so the data window's top is added: with
        // spec.y at -10, rows 0 to 5 are lines -10 to -5.
        if (!file->pInput->read_scanlines(0, 0, spec.y + begin, spec.y + end, 0, 0, spec.nchannels, typeOf(type), data,
                OIIO::AutoStride, rowBytes))
            return failed();
    } else if (native) {
        // This call takes no row stride, which is why it is used only when the caller's rows are
        // packed and of the file's type.
        if (!file->pInput->read_native_scanlines(0, 0, spec.y + begin, spec.y + end, 0, data))
            return failed();
    } else {
        // One size for all channels is right only because files with mixed channel types were
        // dealt with above.
        const std::size_t fileRow = std::size_t(spec.width) * std::size_t(spec.nchannels) * spec.format.size();
        // The non-throwing form lets a lack of memory come back as an error text instead of an
        // exception passing through the C interface.
        std::unique_ptr<unsigned char[]> rows(new (std::nothrow) unsigned char[fileRow * std::size_t(end - begin)]);
        if (!rows) {
            vSetError(error, errorSize, "there is not enough memory to read the pixels");
            return 0;
        }
        if (!file->pInput->read_native_scanlines(0, 0, spec.y + begin, spec.y + end, 0, rows.get()))
            return failed();
        if (!OIIO::convert_image(spec.nchannels, spec.width, end - begin, 1, rows.get(), spec.format, OIIO::AutoStride,
                OIIO::stride_t(fileRow), OIIO::AutoStride, data, typeOf(type), OIIO::AutoStride, rowBytes,
                OIIO::AutoStride)) {
            vSetError(error, errorSize, "the pixels cannot be converted");
            return 0;
        }
    }
    // Both sides have to be 16-bit: an 8-bit or half file asked for as UInt16 keeps the full range
    // its conversion gave it.
    if (type == kFilmUInt16 && iTypeOf(spec.format) == kFilmUInt16) {
        // The library scales 10 and 12-bit codes to the full 16-bit range; back to the codes.
        const int bits = std::clamp(spec.get_int_attribute("oiio:BitsPerSample", 16), 9, 16);
        // Rounds to the nearest code: at 10 bits, 32800 becomes (32800 * 1023 + 32767) / 65535 =
        // 512, and 65535 becomes 1023. The product fits 32 bits even at 15 bits, where it stays
        // below 2147483648.
        if (bits < 16) {
            const std::uint32_t maximum = (1u << bits) - 1;
            const std::size_t count = std::size_t(spec.width) * std::size_t(spec.nchannels);
            for (int y = 0; y < end - begin; ++y) {
                auto* values = reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(data) + y * rowBytes);
                for (std::size_t i = 0; i < count; ++i)
                    values[i] = std::uint16_t((values[i] * maximum + 32767) / 65535);
            }
        }
    }
    return 1;
}

// A row distance of 0 asks for packed rows, so data must hold the whole data window at the given
// type.
int iRead(void* handle, int type, void* data, char* error, int errorSize)
{
    return iReadRows(handle, type, 0, static_cast<FilmFile*>(handle)->spec.height, data, 0, error, errorSize);
}

// Deleting the handle also destroys the library's reader. A null handle does nothing.
void vClose(void* handle)
{
    delete static_cast<FilmFile*>(handle);
}

// The encoder's output in memory. IOVecOutput clears every part of its vector before it
// copies the bytes over it, which for a frame costs as much as the copy.
class FileBytesOutput : public OIIO::Filesystem::IOProxy {
public:
    // A failed allocation cannot be returned from here; it sets the flag that iEncode asks for
    // through bFailed.
    explicit FileBytesOutput(std::size_t capacity)
        : IOProxy("", Write)
    {
        bGrow(capacity);
    }
    const char* proxytype() const override { return "plintrabytes"; }
    // Writes at the proxy's current position and moves it by what was stored; pwrite below leaves
    // that position alone.
    size_t write(const void* buf, size_t size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t n = stPut(buf, size, m_pos);
        m_pos += int64_t(n);
        return n;
    }
    size_t pwrite(const void* buf, size_t size, int64_t offset) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return stPut(buf, size, offset);
    }
    // The furthest byte written, neither the position nor the room allocated, so going back to
    // rewrite earlier bytes does not shorten the output.
    size_t size() const override { return m_size; }
    const unsigned char* data() const { return m_data.get(); }
    bool bFailed() const { return m_bFailed; }

private:
    // Stores the whole part or nothing. Both callers hold m_mutex, which this does not take
    // itself.
    size_t stPut(const void* buf, size_t size, int64_t offset)
    {
        if (offset < 0)
            return 0;
        const size_t at = size_t(offset);
        const size_t end = at + size;
        // At least doubles the room, so that many small writes do not copy the buffer each time.
        if (end > m_capacity && !bGrow(std::max(end, m_capacity * 2)))
            return 0;
        // A gap left by a seek past the end reads as zeros, as in a file.
        if (at > m_size)
            std::memset(m_data.get() + m_size, 0, at - m_size);
        std::memcpy(m_data.get() + at, buf, size);
        m_size = std::max(m_size, end);
        return size;
    }
    bool bGrow(size_t capacity)
    {
        // The new bytes are left uncleared, which is why stPut has to zero any gap itself. The old
        // buffer stays in place when the allocation fails.
        std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
        if (!grown) {
            m_bFailed = true;
            return false;
        }
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
        return true;
    }

    std::unique_ptr<unsigned char[]> m_data;
    size_t m_capacity = 0;
    size_t m_size = 0;
    // Never cleared once set, even if a later, smaller allocation succeeds.
    bool m_bFailed = false;
    std::mutex m_mutex;
};

// Settles the stored type and depth, reshapes the samples where the DPX writer needs it, encodes
// into memory and hands the bytes over. The sink is called only when every step has succeeded.
int iEncode(const PlintraFilmHeader* header, const void* data,
    void (*sink)(void* context, const void* data, std::size_t size), void* context, char* error, int errorSize)
{
    const std::string format = header->szFormat;
    const bool exr = format == "exr";
    if (!exr && format != "dpx") {
        vSetError(error, errorSize, "no writer for " + format);
        return 0;
    }
    const int channels = header->iChannels;
    if (channels < 1 || channels > 4 || header->iWidth <= 0 || header->iHeight <= 0) {
        vSetError(error, errorSize, "the image's layout cannot be written");
        return 0;
    }
    // The type of the rows handed in; stored below is the type they have in the file, and
    // write_image converts between the two.
    OIIO::TypeDesc given = typeOf(header->iType);
    const void* pixels = data;
    std::vector<std::uint16_t> scaled;
    OIIO::TypeDesc stored = given;
    int bits = int(given.size()) * 8;
    if (exr) {
        // Integer samples also go into OpenEXR as half.
        stored = header->iType == kFilmFloat ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF;
    } else {
        // 16-bit input of fewer than 10 bits is raised to 10, while 11, 13, 14 and 15 pass the
        // clamp and are refused by the next test.
        bits = header->iType == kFilmUInt8 ? 8 : std::clamp(header->iBits, 10, 16);
        if (bits != 8 && bits != 10 && bits != 12 && bits != 16) {
            vSetError(error, errorSize, "DPX is written with 8, 10, 12 or 16 bits");
            return 0;
        }
        if (header->iType == kFilmUInt16 && bits < 16) {
            // The writer keeps a 16-bit value's top bits: the codes go there.
            const std::size_t count = std::size_t(header->iWidth) * header->iHeight * channels;
            // Declared outside this block because pixels points into it until the image is
            // written. At 10 bits code 1023 becomes 1023 << 6 = 65472; a code above the stated
            // bits would lose its top bits in the cast.
            scaled.resize(count);
            const auto* codes = static_cast<const std::uint16_t*>(data);
            for (std::size_t i = 0; i < count; ++i)
                scaled[i] = std::uint16_t(codes[i] << (16 - bits));
            pixels = scaled.data();
        }
        if (header->iType == kFilmHalf || header->iType == kFilmFloat) {
            vSetError(error, errorSize, "DPX is written from integer codes");
            return 0;
        }
    }
    // The DPX writer has no grey-and-alpha layout (it stops the process on one): the grey goes
    // out as the three colours beside its alpha.
    std::vector<unsigned char> widened;
    int channelsWritten = channels;
    if (!exr && channels == 2) {
        // Copies samples as bytes, so 8 and 16-bit values take the same path: grey 90 with alpha
        // 255 becomes 90, 90, 90, 255. It reads from pixels, not data, to keep the shift made
        // above.
        const std::size_t size = given.size();
        const std::size_t count = std::size_t(header->iWidth) * std::size_t(header->iHeight);
        widened.resize(count * 4 * size);
        const auto* in = static_cast<const unsigned char*>(pixels);
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char* out = widened.data() + i * 4 * size;
            for (int c = 0; c < 3; ++c)
                std::memcpy(out + c * size, in + i * 2 * size, size);
            std::memcpy(out + 3 * size, in + (i * 2 + 1) * size, size);
        }
        pixels = widened.data();
        channelsWritten = 4;
    }
    OIIO::ImageSpec spec(header->iWidth, header->iHeight, channelsWritten, stored);
    if (channelsWritten == 1)
        spec.channelnames = {"Y"};
    else if (channelsWritten == 2)
        spec.channelnames = {"Y", "A"};
    // The two-channel case is left to OpenEXR, since DPX has been widened to four by now.
    spec.alpha_channel = channelsWritten == 4 ? 3 : (channelsWritten == 2 ? 1 : -1);
    if (exr) {
        spec.attribute("compression", "zip");
    } else {
        spec.attribute("oiio:BitsPerSample", bits);
        spec.attribute("oiio:Endian", header->iBigEndian ? "big" : "little");
        spec.attribute("dpx:Packing", "Filled, method A");
        if (header->szDpxTransfer[0])
            spec.attribute("dpx:Transfer", header->szDpxTransfer);
        if (header->szDpxColorimetric[0])
            spec.attribute("dpx:Colorimetric", header->szDpxColorimetric);
        // After widening, the caller's descriptor would still name the old channel layout, so it
        // is left out.
        if (header->szDpxDescriptor[0] && channelsWritten == channels)
            spec.attribute("dpx:ImageDescriptor", header->szDpxDescriptor);
    }
    const std::string name = exr ? "frame.exr" : "frame.dpx";
    // Room for the whole file up front (at most four bytes a value and a header).
    FileBytesOutput proxy(std::size_t(header->iWidth) * std::size_t(header->iHeight) * std::size_t(channelsWritten) * 4
        + 65536);
    // The name only picks the writer by its extension; the bytes go to the proxy. The proxy is
    // declared before the writer and so is destroyed after it, which keeps it alive for anything
    // the writer still does while closing.
    std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(name, &proxy);
    if (!output || !output->open(name, spec)) {
        vSetError(error, errorSize, output ? output->geterror() : OIIO::geterror());
        return 0;
    }
    const bool written = output->write_image(given, pixels);
    // Taken before close, so that the message of a failed write is the one reported.
    const std::string reason = output->geterror();
    // close stands first so that it runs after a failed write too.
    if (!output->close() || !written) {
        vSetError(error, errorSize, reason.empty() ? "the image cannot be encoded" : reason);
        return 0;
    }
    // Asked for on its own, because bytes lost to a failed allocation spoil the file even if the
    // writer reported success.
    if (proxy.bFailed()) {
        vSetError(error, errorSize, "there is not enough memory to encode the image");
        return 0;
    }
    // The bytes belong to the local proxy, so the sink must copy or use them before it returns.
    sink(context, proxy.data(), proxy.size());
    return 1;
}

// The order must follow the members of PlintraFilmFiles; the leading 2 is its iVersion, the
// version that brought iReadRows and iChunkRows.
const PlintraFilmFiles kFunctions = {2, pOpen, iRead, vClose, iEncode, iReadRows};

} // namespace

// C linkage keeps the name unmangled so that it can be looked up as written. The table is static:
// the caller does not free it and may use it only while the module stays loaded.
extern "C" __attribute__((visibility("default"))) const PlintraFilmFiles* plintraFilmFiles()
{
    return &kFunctions;
}
