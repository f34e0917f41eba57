#include "media/TiffEncode.h"

#include "imaging/Parallel.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace standin::imaging {

namespace {

// The toolkit's writer aims at strips of this many bytes.
constexpr std::size_t kuiStripBytes = 4 * 1024 * 1024;

// The file being written, in memory: libtiff seeks back to patch the header and may leave
// gaps, which read as zeros.
struct MemoryFile {
    std::string bytes;
    std::size_t position = 0;
    std::string error;
};

tmsize_t iReadNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

tmsize_t iWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto* file = static_cast<MemoryFile*>(handle);
    if (size < 0)
        return -1;
    const std::size_t n = std::size_t(size);
    if (file->position > file->bytes.size())
        file->bytes.resize(file->position, '\0');
    const std::size_t over = std::min(n, file->bytes.size() - file->position);
    std::memcpy(file->bytes.data() + file->position, data, over);
    file->bytes.append(static_cast<const char*>(data) + over, n - over);
    file->position += n;
    return size;
}

toff_t uiSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->bytes.size();
    else if (whence != SEEK_SET)
        return toff_t(-1);
    const std::uint64_t to = base + offset;
    // Past what a classic file can address is an error, not a huge allocation.
    if (to < base || to > 0xffffffffu)
        return toff_t(-1);
    file->position = std::size_t(to);
    return to;
}

int iClose(thandle_t)
{
    return 0;
}

toff_t uiSize(thandle_t handle)
{
    return static_cast<MemoryFile*>(handle)->bytes.size();
}

int iMapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void vUnmapNothing(thandle_t, void*, toff_t)
{
}

// Keeps the first message for the caller instead of printing it.
int iKeepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* file = static_cast<MemoryFile*>(user);
    if (file->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        file->error = std::string(module ? module : "TIFF") + ": " + text;
    }
    return 1;
}

int iIgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Native 0xAARRGGBB words to R, G, B samples; the words need not be aligned.
void vWordsToRgb(const std::uint8_t* from, std::uint8_t* to, int width)
{
    for (int x = 0; x < width; ++x, from += 4, to += 3) {
        std::uint32_t word;
        std::memcpy(&word, from, 4);
        to[0] = std::uint8_t(word >> 16);
        to[1] = std::uint8_t(word >> 8);
        to[2] = std::uint8_t(word);
    }
}

void vWordsToRgba(const std::uint8_t* from, std::uint8_t* to, int width)
{
    for (int x = 0; x < width; ++x, from += 4, to += 4) {
        std::uint32_t word;
        std::memcpy(&word, from, 4);
        to[0] = std::uint8_t(word >> 16);
        to[1] = std::uint8_t(word >> 8);
        to[2] = std::uint8_t(word);
        to[3] = std::uint8_t(word >> 24);
    }
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TiffClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

Result<std::string> strEncodeTiff(const TiffRows& rows)
{
    const int ch = rows.iChannels;
    const bool made = bool(rows.makeRows);
    if ((!rows.pData && !made) || rows.iWidth <= 0 || rows.iHeight <= 0 || (ch != 1 && ch != 3 && ch != 4)
        || rows.iResolutionX < 0 || rows.iResolutionY < 0 || (rows.bWords && (ch == 1 || rows.iDepth != 8))
        || (rows.iDepth != 8 && rows.iDepth != 16 && rows.iDepth != 32) || (made && rows.bWords))
        return Failure {"the rows are not 8 or 16-bit or float grey, RGB or RGBA"};
    if (rows.iWidth > 65535 || rows.iHeight > 65535)
        return Failure {"the image is too large for this writer"};
    const std::size_t rowBytes = std::size_t(rows.iWidth) * std::size_t(ch) * std::size_t(rows.iDepth / 8);
    const std::size_t sourceRowBytes = rows.bWords ? std::size_t(rows.iWidth) * 4 : rowBytes;
    if (!made && rows.stride < std::ptrdiff_t(sourceRowBytes))
        return Failure {"the rows overlap"};
    const std::size_t dataBytes = rowBytes * std::size_t(rows.iHeight);
    // Not cut to the height: the toolkit's writer records it whole.
    const std::size_t rowsPerStrip = std::max<std::size_t>(1, kuiStripBytes / rowBytes);
    const std::size_t strips = (std::size_t(rows.iHeight) + rowsPerStrip - 1) / rowsPerStrip;
    // Header, pixels, then the directory and its arrays.
    const std::size_t expected = 8 + dataBytes + 256 + 8 * strips;
    if (expected > 0xffffffffu)
        return Failure {"the image is too large for a TIFF file"};

    MemoryFile file;
    file.bytes.reserve(expected);
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return Failure {"out of memory for the TIFF writer"};
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), iKeepError, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), iIgnoreWarning, nullptr);
    // Little-endian, as the toolkit's writer makes it on this platform.
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt(
        "frame", "wl", &file, iReadNothing, iWrite, uiSeek, iClose, uiSize, iMapNothing, vUnmapNothing, options.get()));
    const auto failure
        = [&file](const char* what) { return Failure {file.error.empty() ? std::string(what) : file.error}; };
    if (!tiff)
        return failure("the TIFF writer did not start");

    // The tags the toolkit's writer sets, in its way (libtiff orders them in the directory).
    TIFF* t = tiff.get();
    bool set = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(rows.iWidth))
        && TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(rows.iHeight))
        && TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE)
        && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, ch == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB)
        && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, rows.iDepth) && TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT)
        && TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)
        && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::uint32_t(rowsPerStrip))
        && TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH)
        && TIFFSetField(t, TIFFTAG_XRESOLUTION, double(rows.iResolutionX))
        && TIFFSetField(t, TIFFTAG_YRESOLUTION, double(rows.iResolutionY));
    // Grey leaves the sample count at its default of one, which then stays out of the file.
    if (set && ch != 1)
        set = TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch);
    if (set && (ch == 1 || rows.iDepth == 32))
        set = TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, rows.iDepth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    if (set && ch == 4) {
        // Straight alpha.
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!set)
        return failure("the TIFF tags were refused");

    // Rows packed in memory go to libtiff as they are; padded rows are packed strip by strip.
    // Uncompressed samples in the file's byte order (little-endian, as the machine's) are
    // neither swapped nor otherwise changed in place.
    const bool packed = !made && !rows.bWords && rows.stride == std::ptrdiff_t(rowBytes);
    // Left uninitialised: each strip's rows are written whole before it goes out.
    const std::size_t stripBytes = packed ? 0 : std::min(rowsPerStrip * rowBytes, dataBytes);
    const std::unique_ptr<std::uint8_t[]> strip(stripBytes ? new std::uint8_t[stripBytes] : nullptr);
    for (std::size_t s = 0; s < strips; ++s) {
        const std::size_t first = s * rowsPerStrip;
        const std::size_t count = std::min(rowsPerStrip, std::size_t(rows.iHeight) - first);
        void* data = nullptr;
        if (packed) {
            data = const_cast<std::uint8_t*>(rows.pData + first * rowBytes);
        } else if (made) {
            vParallelFor(int(count), 0, 16, [&](int begin, int end) {
                rows.makeRows(int(first) + begin, end - begin, strip.get() + std::size_t(begin) * rowBytes);
            });
            data = strip.get();
        } else {
            for (std::size_t y = 0; y < count; ++y) {
                const std::uint8_t* from = rows.pData + std::ptrdiff_t(first + y) * rows.stride;
                std::uint8_t* to = strip.get() + y * rowBytes;
                if (!rows.bWords)
                    std::memcpy(to, from, rowBytes);
                else if (ch == 3)
                    vWordsToRgb(from, to, rows.iWidth);
                else
                    vWordsToRgba(from, to, rows.iWidth);
            }
            data = strip.get();
        }
        if (TIFFWriteEncodedStrip(t, std::uint32_t(s), data, tmsize_t(count * rowBytes)) < 0)
            return failure("the TIFF strip was not written");
    }
    if (!TIFFWriteDirectory(t))
        return failure("the TIFF directory was not written");
    tiff.reset();
    if (!file.error.empty())
        return Failure {file.error};
    return std::move(file.bytes);
}

} // namespace standin::imaging
