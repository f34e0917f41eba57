#include "FilmHeaders.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace standin::imaging {

namespace {

struct ExrBox {
    std::int64_t iMinX = 0, iMinY = 0, iMaxX = -1, iMaxY = -1;
    std::int64_t iWidth() const { return iMaxX - iMinX + 1; }
    std::int64_t iHeight() const { return iMaxY - iMinY + 1; }
};

struct ExrPart {
    bool bHasData = false, bHasDisplay = false, bHasChannels = false, bHasCompression = false;
    bool bTiled = false, bDeep = false;
    ExrBox data, display;
    int iChannels = 0;
    int iCompression = -1;
    std::uint32_t uTileX = 0, uTileY = 0;
    int iLevelMode = 0, iRounding = 0;
    std::int64_t iStatedChunks = 0;
};

std::int32_t iExrLe32(const unsigned char* b)
{
    return std::int32_t(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16
        | std::uint32_t(b[3]) << 24);
}

// Scan lines in one chunk, by compression (none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A, DWAA,
// DWAB); -1 for one the library does not know.
int iExrLinesPerChunk(int compression)
{
    static const int s_lines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    return compression >= 0 && compression < 10 ? s_lines[compression] : -1;
}

std::int64_t iExrLevelSide(std::int64_t side, int level, int rounding)
{
    const std::int64_t scaled = rounding ? (side + (std::int64_t(1) << level) - 1) >> level : side >> level;
    return std::max<std::int64_t>(scaled, 1);
}

int iExrLevels(std::int64_t side, int rounding)
{
    int levels = 1;
    while (iExrLevelSide(side, levels - 1, rounding) > 1)
        ++levels;
    return levels;
}

std::uint64_t uExrTiles(const ExrPart& part)
{
    const std::int64_t w = part.data.iWidth(), h = part.data.iHeight();
    const auto count = [&](int lx, int ly) {
        const std::uint64_t across = std::uint64_t((iExrLevelSide(w, lx, part.iRounding) + part.uTileX - 1) / part.uTileX);
        const std::uint64_t down = std::uint64_t((iExrLevelSide(h, ly, part.iRounding) + part.uTileY - 1) / part.uTileY);
        return across * down;
    };
    std::uint64_t tiles = 0;
    if (part.iLevelMode == 0) {
        tiles = count(0, 0);
    } else if (part.iLevelMode == 1) {
        const int levels = std::max(iExrLevels(w, part.iRounding), iExrLevels(h, part.iRounding));
        for (int l = 0; l < levels; ++l)
            tiles += count(l, l);
    } else {
        for (int ly = 0; ly < iExrLevels(h, part.iRounding); ++ly)
            for (int lx = 0; lx < iExrLevels(w, part.iRounding); ++lx)
                tiles += count(lx, ly);
    }
    return tiles;
}

// Whether a value fills the size its attribute states exactly, for a type the library reads by
// the value itself (a fixed size, or a channel list walked to its end); it reads other types
// by the stated size, and checks a preview's and a string vector's sizes against it.
bool bExrValueFitsStatedSize(const std::string& type, const unsigned char* value, std::size_t length)
{
    static const struct {
        const char* pType;
        std::size_t uSize;
    } s_fixed[] = {{"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
        {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36},
        {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8},
        {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24}};
    for (const auto& fixed : s_fixed)
        if (type == fixed.pType)
            return length == fixed.uSize;
    if (type == "chlist") {
        // Names of up to 255 bytes, each followed by 16 bytes; an empty name ends the list.
        std::size_t c = 0;
        while (c < length && value[c] != 0) {
            const void* end = std::memchr(value + c, 0, std::min<std::size_t>(length - c, 256));
            if (!end)
                return false;
            c = std::size_t(static_cast<const unsigned char*>(end) - value) + 1 + 16;
        }
        return c + 1 == length;
    }
    return true;
}

bool bExrRefuse(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

// The part's windows, channels and tiles within bounds; its chunk count in `chunks`.
bool bExrCheckPart(const ExrPart& part, int maxSide, std::uint64_t& chunks, std::string& reason)
{
    if (part.bDeep)
        return bExrRefuse(reason, "its layout (deep pixels) is not read");
    if (!part.bHasData || !part.bHasDisplay || !part.bHasChannels || !part.bHasCompression)
        return bExrRefuse(reason, "its header is damaged: a required attribute is missing");
    for (const ExrBox* box : {&part.data, &part.display}) {
        if (box->iWidth() < 1 || box->iHeight() < 1 || box->iWidth() > maxSide || box->iHeight() > maxSide)
            return bExrRefuse(reason,
                std::string(box == &part.data ? "its data window (" : "its size (") + std::to_string(box->iWidth())
                    + " x " + std::to_string(box->iHeight()) + ") is beyond the limit of " + std::to_string(maxSide)
                    + " pixels a side");
    }
    if (part.iChannels < 1 || part.iChannels > 64)
        return bExrRefuse(reason, "its layout (" + std::to_string(part.iChannels) + " channels) is not read");
    const int lines = iExrLinesPerChunk(part.iCompression);
    if (lines < 0)
        return bExrRefuse(reason, "its compression (" + std::to_string(part.iCompression) + ") is unknown");
    if (!part.bTiled) {
        chunks = std::uint64_t((part.data.iHeight() + lines - 1) / lines);
        return true;
    }
    if (part.uTileX < 1 || part.uTileY < 1 || part.iLevelMode > 2 || part.iRounding > 1
        || std::uint64_t(part.uTileX) * part.uTileY * std::uint64_t(part.iChannels) > kExrLargestTileValues)
        return bExrRefuse(reason,
            "its tiles (" + std::to_string(part.uTileX) + " x " + std::to_string(part.uTileY) + ") are not read");
    chunks = uExrTiles(part);
    return true;
}

} // namespace

ExrHeaderCheck eCheckExrHeader(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, int maxSide,
    std::string& reason)
{
    const auto refused = [&](const std::string& text) {
        reason = text;
        return ExrHeaderCheck::Refused;
    };
    // Past the bytes at hand: more of the header is wanted, or the file ends there.
    const auto shortOf = [&](std::size_t end) {
        if (end > fileSize)
            return refused("the file is truncated: its header runs past the end");
        if (size >= kExrLargestHeader)
            return refused("its header is larger than " + std::to_string(kExrLargestHeader >> 20) + " MB");
        return ExrHeaderCheck::NeedMore;
    };
    if (size < 8)
        return shortOf(8);
    if (iExrLe32(bytes) != 20000630)
        return refused("not an OpenEXR file");
    const std::uint32_t version = std::uint32_t(iExrLe32(bytes + 4));
    if ((version & 0xff) != 2)
        return refused("its version (" + std::to_string(version & 0xff) + ") is not read");
    const bool tiledFile = version & 0x200;
    const std::size_t longestName = version & 0x400 ? 255 : 31;
    const bool multiPart = version & 0x1000;
    if (version & 0x800 && !multiPart)
        return refused("its layout (deep pixels) is not read");

    std::size_t at = 8;
    std::uint64_t chunks = 0;
    for (int parts = 0;; ++parts) {
        if (at >= size)
            return shortOf(at + 1);
        if (bytes[at] == 0) {
            // The empty header closing a multi-part file's headers.
            if (parts == 0)
                return refused("its header is damaged: it has no attributes");
            ++at;
            break;
        }
        ExrPart part;
        part.bTiled = tiledFile;
        while (true) {
            if (at >= size)
                return shortOf(at + 1);
            if (bytes[at] == 0) {
                ++at;
                break;
            }
            std::string names[2];
            for (std::string& name : names) {
                const void* end = std::memchr(bytes + at, 0, std::min(size - at, longestName + 1));
                if (!end) {
                    if (size - at > longestName)
                        return refused("its header is damaged: an attribute's name is too long");
                    return shortOf(size + 1);
                }
                const std::size_t length = std::size_t(static_cast<const unsigned char*>(end) - (bytes + at));
                name.assign(reinterpret_cast<const char*>(bytes + at), length);
                at += length + 1;
            }
            if (at + 4 > size)
                return shortOf(at + 4);
            const std::int32_t stated = iExrLe32(bytes + at);
            at += 4;
            if (stated < 0 || std::uint64_t(at) + std::uint64_t(stated) > fileSize)
                return refused("its header is damaged: the attribute \"" + names[0] + "\" runs past the end of the file");
            if (at + std::size_t(stated) > size)
                return shortOf(at + std::size_t(stated));
            const unsigned char* value = bytes + at;
            const std::size_t length = std::size_t(stated);
            at += length;
            const std::string& name = names[0];
            const std::string& type = names[1];
            // The library reads such a value by its contents and takes the bytes after them as
            // the next attribute's name, type and size, whatever size was stated.
            if (!bExrValueFitsStatedSize(type, value, length))
                return refused("its header is damaged: the attribute \"" + name + "\" (" + type
                    + ") is not of the " + std::to_string(length) + " bytes it states");
            if ((name == "dataWindow" || name == "displayWindow") && type == "box2i" && length == 16) {
                ExrBox& box = name == "dataWindow" ? part.data : part.display;
                box = {iExrLe32(value), iExrLe32(value + 4), iExrLe32(value + 8), iExrLe32(value + 12)};
                (name == "dataWindow" ? part.bHasData : part.bHasDisplay) = true;
            } else if (name == "compression" && type == "compression" && length == 1) {
                part.iCompression = value[0];
                part.bHasCompression = true;
            } else if (name == "tiles" && type == "tiledesc" && length == 9) {
                part.uTileX = std::uint32_t(iExrLe32(value));
                part.uTileY = std::uint32_t(iExrLe32(value + 4));
                part.iLevelMode = value[8] & 0xf;
                part.iRounding = value[8] >> 4;
            } else if (name == "chunkCount" && type == "int" && length == 4) {
                part.iStatedChunks = iExrLe32(value);
                if (part.iStatedChunks < 0)
                    return refused("its header is damaged: a negative chunk count");
            } else if (name == "type" && type == "string") {
                const std::string kind(reinterpret_cast<const char*>(value), length);
                part.bTiled = kind == "tiledimage";
                part.bDeep = kind.compare(0, 4, "deep") == 0;
            } else if (name == "channels" && type == "chlist") {
                // Each channel: its name, then 16 bytes (type, linearity, sampling); a null ends the list.
                std::size_t c = 0;
                part.iChannels = 0;
                while (c < length && value[c] != 0) {
                    const void* end = std::memchr(value + c, 0, length - c);
                    if (!end)
                        return refused("its header is damaged: its channel list is cut");
                    c = std::size_t(static_cast<const unsigned char*>(end) - value) + 1;
                    if (c + 16 > length)
                        return refused("its header is damaged: its channel list is cut");
                    const std::int32_t pixelType = iExrLe32(value + c);
                    const std::int32_t xSampling = iExrLe32(value + c + 8), ySampling = iExrLe32(value + c + 12);
                    if (pixelType < 0 || pixelType > 2 || xSampling < 1 || ySampling < 1 || xSampling > maxSide
                        || ySampling > maxSide)
                        return refused("its header is damaged: a channel's type or sampling is out of range");
                    c += 16;
                    if (++part.iChannels > 64)
                        return refused("its layout (more than 64 channels) is not read");
                }
                part.bHasChannels = true;
            }
        }
        std::uint64_t partChunks = 0;
        if (!bExrCheckPart(part, maxSide, partChunks, reason))
            return ExrHeaderCheck::Refused;
        chunks += std::max<std::uint64_t>(partChunks, std::uint64_t(part.iStatedChunks));
        if (!multiPart)
            break;
        if (parts >= 1024)
            return refused("its header is damaged: it has more than 1024 parts");
    }
    // Each chunk has an offset of 8 bytes in the table after the header, and at least its
    // own small header in the file.
    if (std::uint64_t(at) + chunks * 8 > fileSize)
        return refused("the file is truncated: its chunk table runs past the end");
    return ExrHeaderCheck::Fine;
}

namespace {

// The fixed part of a DPX header (file, image and orientation sections): pixels start past it.
constexpr std::uint32_t kDpxFixedHeader = 1664;

// Values a pixel of an element holds by its descriptor, as the reader counts them; 0 for a
// descriptor the format does not define. User-defined (0, 150-156 for 2 to 8 values),
// single components (1-4, 6-9), RGB orders (50-52) and colour-difference layouts (100-103,
// 4:2:2 counted as two values a pixel).
unsigned uDpxValuesPerPixel(unsigned descriptor)
{
    if (descriptor <= 4 || (descriptor >= 6 && descriptor <= 9))
        return 1;
    if (descriptor >= 150 && descriptor <= 156)
        return descriptor - 148;
    switch (descriptor) {
    case 50:
    case 101:
    case 102:
        return 3;
    case 51:
    case 52:
    case 103:
        return 4;
    case 100:
        return 2;
    default:
        return 0;
    }
}

// The bytes of one row of `values` values, as the reader takes them: 10 and 12-bit values
// packed (packing 0) end to end in 32-bit words, each row starting on a word; 10-bit values
// filled (1, 2) three to a word; 12-bit values filled one to 16 bits; 8, 16, 32 and 64-bit
// values whole, rows not padded to a word (the library writes 8-bit RGB rows of 7 pixels in
// 21 bytes).
std::uint64_t uDpxRowBytes(std::uint64_t values, unsigned bits, unsigned packing)
{
    if ((bits == 10 || bits == 12) && packing == 0)
        return (values * bits + 31) / 32 * 4;
    if (bits == 10)
        return (values + 2) / 3 * 4;
    return values * (bits == 12 ? 2 : bits / 8);
}

template <typename Read16, typename Read32>
bool bCheckDpxElements(const unsigned char* bytes, std::uint64_t fileSize, unsigned count, std::uint32_t width,
    std::uint32_t height, const Read16& u16, const Read32& u32, std::string& reason)
{
    const auto refuse = [&](const std::string& text) {
        reason = text;
        return false;
    };
    // The header as the file gives it: the generic header (the fixed part) and the industry
    // header after it; undefined sizes (all ones) count as the fixed part and none.
    const std::uint32_t generic = u32(24), industry = u32(28);
    const std::uint64_t header = std::max<std::uint64_t>(kDpxFixedHeader,
        (generic == 0xffffffffu ? kDpxFixedHeader : generic) + std::uint64_t(industry == 0xffffffffu ? 0 : industry));
    if (header > fileSize)
        return refuse("its header (" + std::to_string(header) + " bytes) runs past the end of the file ("
            + std::to_string(fileSize) + " bytes)");
    // The readers take an offset as it is, so one that misses the pixels reads other bytes.
    const auto offsetFits = [&](std::uint32_t offset, const std::string& field) {
        if (offset >= fileSize)
            return refuse("its header is damaged: its " + field + " (" + std::to_string(offset)
                + ") points past the end of the file (" + std::to_string(fileSize) + " bytes)");
        if (offset < header)
            return refuse("its header is damaged: its " + field + " (" + std::to_string(offset)
                + ") lies inside its header (" + std::to_string(header) + " bytes)");
        return true;
    };
    if (!offsetFits(u32(4), "image data offset"))
        return false;
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t element = 780 + 72 * std::size_t(k);
        const std::string name = "element " + std::to_string(k + 1);
        const unsigned descriptor = bytes[element + 20];
        const unsigned values = uDpxValuesPerPixel(descriptor);
        if (values == 0)
            return refuse("its header is damaged: its descriptor (" + std::to_string(descriptor)
                + ") is not one the format defines");
        const unsigned bits = bytes[element + 23];
        if (bits != 1 && bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64)
            return refuse("its header is damaged: its depth (" + std::to_string(bits)
                + " bits a channel) is not one the format defines");
        if (bits == 1)
            return refuse("its depth (1 bit a channel) is not read");
        // Packed (0) or filled to 32-bit words by method A (1) or B (2); for 8, 16, 32 and
        // 64 bits, which fill whole words, the three lay the values out alike.
        const unsigned packing = u16(element + 24);
        if (packing > 2)
            return refuse(
                "its header is damaged: its packing (" + std::to_string(packing) + ") is not one the format defines");
        // Each element's pixels from its own offset, 0 too: the reader takes them from there.
        const std::uint32_t offset = u32(element + 28);
        if (!offsetFits(offset, name + " data offset"))
            return false;
        // Padding after each row and after the element (all ones: none).
        const std::uint32_t rowPadding = u32(element + 32), endPadding = u32(element + 36);
        const std::uint64_t data = std::uint64_t(height)
                * (uDpxRowBytes(std::uint64_t(width) * values, bits, packing)
                    + (rowPadding == 0xffffffffu ? 0 : rowPadding))
            + (endPadding == 0xffffffffu ? 0 : endPadding);
        if (offset + data > fileSize)
            return refuse("its " + std::string(k == 0 ? "" : name + " ") + "image data (" + std::to_string(data)
                + " bytes from offset " + std::to_string(offset) + ") runs past the end of the file ("
                + std::to_string(fileSize) + " bytes)");
    }
    return true;
}

// A side of the image within 1 .. maxSide.
bool bSidesFit(std::uint32_t width, std::uint32_t height, int maxSide, std::string& reason)
{
    if (width == 0 || height == 0) {
        reason = std::string("its header gives a ") + (width == 0 ? "width" : "height") + " of zero";
        return false;
    }
    if (width > std::uint32_t(maxSide) || height > std::uint32_t(maxSide)) {
        reason = "its size (" + std::to_string(width) + " x " + std::to_string(height) + ") is beyond the limit of "
            + std::to_string(maxSide) + " pixels a side";
        return false;
    }
    return true;
}

} // namespace

bool bCheckDpxCineonHeader(const unsigned char* bytes, std::size_t size, std::uint64_t fileSize, const char* format,
    int maxSide, std::string& reason)
{
    const bool dpx = std::strcmp(format, "dpx") == 0;
    // Big-endian files start with the magic number's bytes in that order.
    const bool big = dpx ? std::memcmp(bytes, "SDPX", 4) == 0 : bytes[0] == 0x80;
    const auto u32 = [&](std::size_t at) {
        const unsigned char* b = bytes + at;
        return big ? std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3]
                   : std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
    };
    const auto u16 = [&](std::size_t at) {
        return big ? unsigned(bytes[at]) << 8 | bytes[at + 1] : unsigned(bytes[at + 1]) << 8 | bytes[at];
    };
    // DPX: the element count (16 bits at 770), the sides at 772 and 776, shared by the
    // elements, then 72 bytes an element from 780. Cineon: the channel count at 193, each
    // channel's sides at 200 + 28 k.
    const std::size_t needed = dpx ? 780 : 196 + 28 * 8;
    if (size < needed) {
        reason = "the file is truncated: its header is cut";
        return false;
    }
    const unsigned count = dpx ? u16(770) : bytes[193];
    if (count < 1 || count > 8) {
        reason = "its header is damaged: it tells " + std::to_string(count) + (dpx ? " image elements" : " channels");
        return false;
    }
    if (dpx) {
        if (size < 780 + 72 * std::size_t(count)) {
            reason = "the file is truncated: its header is cut";
            return false;
        }
        // A file cut short is told as such, before the offsets and pixels it cuts off.
        const std::uint32_t stated = u32(16);
        if (stated != 0xffffffffu && stated > fileSize) {
            reason = "the file is truncated: it ends after " + std::to_string(fileSize) + " of the "
                + std::to_string(stated) + " bytes its header gives";
            return false;
        }
        // The sides first: the elements' pixels are counted from them.
        if (!bSidesFit(u32(772), u32(776), maxSide, reason)
            || !bCheckDpxElements(bytes, fileSize, count, u32(772), u32(776), u16, u32, reason))
            return false;
    }
    // The user data's length: 32 bits at 32 (DPX, all ones when undefined) or at 16 (Cineon).
    const std::uint32_t user = u32(dpx ? 32 : 16);
    if (user != 0xffffffffu && user > fileSize) {
        reason = "its header is damaged: its user data (" + std::to_string(user) + " bytes) runs past the end of the file";
        return false;
    }
    for (unsigned k = 0; !dpx && k < count; ++k) {
        // The Cineon reader stops the program on a depth it has no case for, 0 among them when
        // rows are read at the file's own type.
        const unsigned bits = bytes[198 + 28 * k];
        if (bits != 8 && bits != 10 && bits != 12 && bits != 16 && bits != 32 && bits != 64) {
            reason = "its depth (" + std::to_string(bits) + " bits a channel) is not read";
            return false;
        }
        if (!bSidesFit(u32(200 + 28 * k), u32(204 + 28 * k), maxSide, reason))
            return false;
    }
    return true;
}

} // namespace standin::imaging
