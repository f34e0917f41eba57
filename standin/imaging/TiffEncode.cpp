/*
 * Builds a complete uncompressed TIFF in memory from 8-bit rows and returns it as one string, or a
 * failure when the rows or the size do not suit. The layout is settled first: every offset is
 * worked out from the dimensions, then the directory entries are listed, and only then is the
 * buffer allocated at its final size and filled. The entries carry offsets handed out earlier, so
 * the sizes reserved and the bytes written later have to agree.
 */
#include "TiffEncode.h"

#include <cstring>
#include <vector>

namespace standin::imaging {

namespace {

constexpr std::uint16_t kuiShort = 3;
constexpr std::uint16_t kuiLong = 4;
constexpr std::uint16_t kuiRational = 5;
// The toolkit's writer aims at strips of this many bytes.
constexpr std::size_t kuiStripBytes = 4 * 1024 * 1024;

// One 12-byte directory entry, kept in host form until it is written out.
struct Entry {
    std::uint16_t uiTag;
    std::uint16_t uiType;
    std::uint32_t uiCount;
    // The value itself when it fits in four bytes, else where its values go.
    std::uint32_t uiValue;
};

// Writes low byte first by shifting, so the result does not depend on the host's byte order. The
// string must already reach past the last byte written; nothing grows here.
void vPut16(std::string& out, std::size_t at, std::uint16_t v)
{
    out[at] = char(v & 0xff);
    out[at + 1] = char(v >> 8);
}

void vPut32(std::string& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = char((v >> (8 * i)) & 0xff);
}

} // namespace

Result<std::string> strEncodeTiff(const TiffRows& rows)
{
    const int ch = rows.iChannels;
    if (!rows.pData || rows.iWidth <= 0 || rows.iHeight <= 0 || (ch != 1 && ch != 3 && ch != 4) || rows.iResolutionX < 0
        || rows.iResolutionY < 0)
        return Failure {"the rows are not 8-bit grey, RGB or RGBA"};
    // Width and height are stored as 16-bit values below.
    if (rows.iWidth > 65535 || rows.iHeight > 65535)
        return Failure {"the image is too large for this writer"};
    const std::size_t rowBytes = std::size_t(rows.iWidth) * std::size_t(ch);
    // This also turns away negative strides, so bottom-up rows are not accepted.
    if (rows.stride < std::ptrdiff_t(rowBytes))
        return Failure {"the rows overlap"};
    const std::size_t dataBytes = rowBytes * std::size_t(rows.iHeight);
    // Whole rows only, and at least one even when a row exceeds the target. 1920 x 1080 RGB has
    // 5760-byte rows, giving 728 rows per strip and 2 strips.
    const std::size_t rowsPerStrip = std::max<std::size_t>(1, kuiStripBytes / rowBytes);
    const std::size_t strips = (std::size_t(rows.iHeight) + rowsPerStrip - 1) / rowsPerStrip;

    // Little-endian header, the pixels, the directory on a word boundary, then the values
    // too long for it: resolutions, bits per sample, strip byte counts and offsets.
    const std::size_t ifd = (8 + dataBytes + 1) & ~std::size_t(1);
    std::vector<Entry> entries;
    // Must equal the number of entries pushed below, since the offsets after the directory rest on
    // it. Grey drops 277 but gains 339, RGBA adds 338 to RGB's.
    const std::size_t entryCount = ch == 1 ? 14 : (ch == 3 ? 14 : 15);
    std::size_t extra = ifd + 2 + 12 * entryCount + 4;
    if (extra + 16 + 8 + 8 * strips > 0xffffffffu)
        return Failure {"the image is too large for a TIFF file"};
    // Reserves bytes after the directory and returns where they start; the order of the calls is
    // the order in the file. The limit checked above keeps each offset within 32 bits.
    const auto place = [&extra](std::size_t bytes) {
        const std::uint32_t at = std::uint32_t(extra);
        extra += bytes;
        return at;
    };
    const std::uint32_t xResolution = place(8);
    const std::uint32_t yResolution = place(8);
    // Three or four shorts exceed an entry's four bytes and need a place; a single one is stored
    // as the value 8 itself.
    const std::uint32_t bitsPerSample = ch > 2 ? place(2 * std::size_t(ch)) : 8u;
    const std::uint32_t byteCounts
        = strips > 1 ? place(4 * strips) : std::uint32_t(std::min(dataBytes, rowsPerStrip * rowBytes));
    const std::uint32_t offsets = strips > 1 ? place(4 * strips) : 8u;
    // Rows per strip is not capped at the height, so a narrow image can pass 16 bits: one grey
    // pixel per row gives 4194304.
    const std::uint16_t rowsType = rowsPerStrip > 65535 ? kuiLong : kuiShort;
    // TIFF wants entries in ascending tag order, so a new one has to be inserted at its place.
    entries.push_back({256, kuiShort, 1, std::uint32_t(rows.iWidth)});
    entries.push_back({257, kuiShort, 1, std::uint32_t(rows.iHeight)});
    entries.push_back({258, kuiShort, std::uint32_t(ch), bitsPerSample});
    entries.push_back({259, kuiShort, 1, 1});
    entries.push_back({262, kuiShort, 1, ch == 1 ? 1u : 2u});
    entries.push_back({273, kuiLong, std::uint32_t(strips), offsets});
    entries.push_back({274, kuiShort, 1, 1});
    if (ch != 1)
        entries.push_back({277, kuiShort, 1, std::uint32_t(ch)});
    entries.push_back({278, rowsType, 1, std::uint32_t(rowsPerStrip)});
    entries.push_back({279, kuiLong, std::uint32_t(strips), byteCounts});
    entries.push_back({282, kuiRational, 1, xResolution});
    entries.push_back({283, kuiRational, 1, yResolution});
    entries.push_back({284, kuiShort, 1, 1});
    entries.push_back({296, kuiShort, 1, 2});
    // Straight alpha.
    if (ch == 4)
        entries.push_back({338, kuiShort, 1, 2});
    if (ch == 1)
        entries.push_back({339, kuiShort, 1, 1});

    // The zero fill supplies the padding byte before the directory, the unused half of short
    // values and the closing zero that says no further directory follows.
    std::string out(extra, '\0');
    out[0] = 'I';
    out[1] = 'I';
    vPut16(out, 2, 42);
    vPut32(out, 4, std::uint32_t(ifd));
    char* pixels = out.data() + 8;
    if (rows.stride == std::ptrdiff_t(rowBytes)) {
        std::memcpy(pixels, rows.pData, dataBytes);
    } else {
        // Padding between source rows is left out, as strips hold packed rows.
        for (int y = 0; y < rows.iHeight; ++y)
            std::memcpy(pixels + std::size_t(y) * rowBytes, rows.pData + std::ptrdiff_t(y) * rows.stride, rowBytes);
    }
    vPut16(out, ifd, std::uint16_t(entries.size()));
    std::size_t at = ifd + 2;
    for (const Entry& e : entries) {
        vPut16(out, at, e.uiTag);
        vPut16(out, at + 2, e.uiType);
        vPut32(out, at + 4, e.uiCount);
        // A short stands in the value's first two bytes.
        if (e.uiType == kuiShort && e.uiCount <= 2)
            vPut16(out, at + 8, std::uint16_t(e.uiValue));
        else
            vPut32(out, at + 8, e.uiValue);
        at += 12;
    }
    vPut32(out, xResolution, std::uint32_t(rows.iResolutionX));
    vPut32(out, xResolution + 4, 1);
    vPut32(out, yResolution, std::uint32_t(rows.iResolutionY));
    vPut32(out, yResolution + 4, 1);
    if (ch > 2)
        for (int c = 0; c < ch; ++c)
            vPut16(out, bitsPerSample + 2 * std::size_t(c), 8);
    if (strips > 1)
        for (std::size_t s = 0; s < strips; ++s) {
            const std::size_t first = s * rowsPerStrip * rowBytes;
            // The last strip takes what remains: 352 rows in the 1080-row example, starting at
            // byte 8 + 728 * 5760 = 4193288.
            vPut32(out, byteCounts + 4 * s, std::uint32_t(std::min(rowsPerStrip * rowBytes, dataBytes - first)));
            vPut32(out, offsets + 4 * s, std::uint32_t(8 + first));
        }
    return out;
}

} // namespace standin::imaging
