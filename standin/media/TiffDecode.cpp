/*
 * Loads the first image of a floating-point TIFF file into a frame through libtiff. Both public
 * functions open the file with tdOpen, which collects libtiff's messages in a string and caps its
 * allocations, and take the header from layOf. The pixel reader checks that header before it
 * allocates the picture, then reads tile by tile or strip by strip, with vTdPlace copying or
 * widening the samples into the frame's rows. Associated alpha is divided out last, once all
 * pixels are in place.
 */
#include "media/TiffDecode.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace standin::imaging {

namespace {

// The most one strip or tile may take: libtiff allocates what a hostile header states.
constexpr tmsize_t kiTdLargestBlock = tmsize_t(256) << 20;

// Keeps libtiff's first message for the caller instead of printing it.
int iTdKeepError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    // The user pointer is the string that tdOpen registered. A text already in it stays, so the
    // caller reports the first failure and not one that followed from it.
    auto* error = static_cast<std::string*>(user);
    if (error->empty()) {
        // A longer message is cut at 511 characters and still terminated.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *error = std::string(module ? module : "TIFF") + ": " + text;
    }
    // A nonzero result tells libtiff that the message is dealt with, so its global handler, which
    // would print it, is not called as well.
    return 1;
}

int iTdIgnoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

struct TdOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct TdClose {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

using TdFile = std::unique_ptr<TIFF, TdClose>;

// Opens the file for reading, its messages kept in error (which must outlive the handle).
TdFile tdOpen(const std::string& path, std::string& error)
{
    // The options live only for this call: libtiff copies them into the handle while opening, so
    // the handle does not need them afterwards.
    std::unique_ptr<TIFFOpenOptions, TdOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), iTdKeepError, &error);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), iTdIgnoreWarning, nullptr);
    // With this cap, a single allocation above 268,435,456 bytes fails inside libtiff as an
    // ordinary error.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kiTdLargestBlock);
    return TdFile(TIFFOpenExt(path.c_str(), "r", options.get()));
}

// Width and height have no default in the format, so a missing tag leaves 0 here; frReadFloatTiff
// refuses that, while layReadTiffLayout passes it on. The other tags fall back to libtiff's
// defaults.
TiffLayout layOf(TIFF* t)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t channels = 1;
    std::uint16_t bits = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &channels);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TiffLayout layout;
    // Clamped before the cast, because a width such as 4000000000 would turn negative as an int
    // and be taken for a missing size instead of one that is too large.
    layout.iWidth = int(std::min<std::uint32_t>(width, 0x7fffffff));
    layout.iHeight = int(std::min<std::uint32_t>(height, 0x7fffffff));
    layout.iChannels = channels;
    layout.iBits = bits;
    layout.bFloat = format == SAMPLEFORMAT_IEEEFP;
    // With one channel both arrangements store the same bytes, so such a file is not counted as
    // separate.
    layout.bSeparatePlanes = planar == PLANARCONFIG_SEPARATE && channels > 1;
    return layout;
}

// Rows of samples as the file stores them (count rows, `at` values from the start of a row,
// n values each) into the frame's rows from y.
void vTdPlace(
    const std::uint8_t* from, std::size_t fromRowBytes, int bits, const ImageF& to, int y, int count, int at, int n)
{
    // The caller has already clipped count and n to the picture. Both at and n count values, not
    // pixels.
    for (int i = 0; i < count; ++i) {
        // The source advances by its full row, so the unused right part of an edge tile is
        // skipped.
        const std::uint8_t* src = from + std::size_t(i) * fromRowBytes;
        float* dst = to.row(y + i) + at;
        if (bits == 32) {
            std::memcpy(dst, src, std::size_t(n) * sizeof(float));
            continue;
        }
        for (int k = 0; k < n; ++k) {
            std::uint16_t h;
            // Copied through memcpy because the source is a plain byte buffer; libtiff has already
            // put the samples in the machine's byte order.
            std::memcpy(&h, src + 2 * std::size_t(k), 2);
            dst[k] = fFromHalf(h);
        }
    }
}

} // namespace

Result<TiffLayout> layReadTiffLayout(const std::string& path)
{
    std::string error;
    // The string is declared before the handle and so outlives it, since closing can still report
    // a message.
    const TdFile tiff = tdOpen(path, error);
    if (!tiff)
        return Failure {error.empty() ? std::string("it is not a TIFF file") : error};
    return layOf(tiff.get());
}

Result<Frame> frReadFloatTiff(const std::string& path, int largestSide)
{
    std::string error;
    const TdFile tiff = tdOpen(path, error);
    // Our words first, libtiff's after them.
    const auto failure
        = [&error](const std::string& what) { return Failure {error.empty() ? what : what + " (" + error + ")"}; };
    if (!tiff)
        return failure("it is not a TIFF file");
    TIFF* t = tiff.get();
    const TiffLayout layout = layOf(t);
    const int ch = layout.iChannels;
    if (!layout.bFloat || (layout.iBits != 16 && layout.iBits != 32))
        return Failure {"its samples are not 16 or 32-bit floating point"};
    if (ch < 1 || ch > 4)
        return Failure {"it has " + std::to_string(ch) + " samples a pixel, not 1 to 4"};
    if (layout.iWidth <= 0 || layout.iHeight <= 0)
        return Failure {"its header gives no size"};
    if (layout.iWidth > largestSide || layout.iHeight > largestSide)
        return Failure {"its size (" + std::to_string(layout.iWidth) + " x " + std::to_string(layout.iHeight)
            + ") is beyond the limit of " + std::to_string(largestSide) + " pixels a side"};
    // Starts at the value expected for the channel count, so a file without this tag passes the
    // test below.
    std::uint16_t photometric = ch >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (layout.bSeparatePlanes)
        return Failure {"its channels are stored in planes of their own, which are not read"};
    if (photometric != (ch >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK))
        return Failure {"its colour model is not grey or RGB"};
    // The memory needs no clearing: the loops below fill each row completely or leave with a
    // failure, and then the picture is dropped.
    const ImageF values = ImageF::uninitialised(layout.iWidth, layout.iHeight, ch);
    if (values.empty())
        return Failure {"its size is beyond the limit of one frame's buffer"};
    const std::size_t sample = std::size_t(layout.iBits / 8);
    const std::size_t rowBytes = std::size_t(layout.iWidth) * std::size_t(ch) * sample;
    if (TIFFIsTiled(t)) {
        std::uint32_t tileWidth = 0;
        std::uint32_t tileHeight = 0;
        TIFFGetField(t, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(t, TIFFTAG_TILELENGTH, &tileHeight);
        const std::size_t tileRowBytes = std::size_t(tileWidth) * std::size_t(ch) * sample;
        const tmsize_t tileBytes = TIFFTileSize(t);
        // The size libtiff reports must equal the one computed here, because vTdPlace steps by
        // tileRowBytes. An RGB float tile of 64 x 64 has rows of 64 * 3 * 4 = 768 bytes and 49152
        // bytes in all.
        if (tileWidth == 0 || tileHeight == 0 || tileBytes <= 0 || tileBytes > kiTdLargestBlock
            || std::size_t(tileBytes) != tileRowBytes * tileHeight)
            return failure("its tiles are not of a size that is read");
        const std::unique_ptr<std::uint8_t[]> tile(new std::uint8_t[std::size_t(tileBytes)]);
        for (std::uint32_t y = 0; y < std::uint32_t(layout.iHeight); y += tileHeight)
            for (std::uint32_t x = 0; x < std::uint32_t(layout.iWidth); x += tileWidth) {
                if (TIFFReadEncodedTile(t, TIFFComputeTile(t, x, y, 0, 0), tile.get(), tileBytes) != tileBytes)
                    return failure("its pixels cannot be read: the file is cut short or damaged");
                // Edge tiles are stored whole, and only the part inside the picture is kept. At a
                // width of 100 with tiles of 64, the second tile starts at x = 64 and gives 36
                // columns.
                const int rows = int(std::min<std::uint32_t>(tileHeight, std::uint32_t(layout.iHeight) - y));
                const int columns = int(std::min<std::uint32_t>(tileWidth, std::uint32_t(layout.iWidth) - x));
                vTdPlace(tile.get(), tileRowBytes, layout.iBits, values, int(y), rows, int(x) * ch, columns * ch);
            }
    } else {
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The default for a missing tag is the largest 32-bit number, meaning one strip for the
        // whole image; the clamp turns that into the height and a stated 0 into 1.
        const std::uint32_t stripRows = std::clamp<std::uint32_t>(rowsPerStrip, 1, std::uint32_t(layout.iHeight));
        if (tmsize_t(rowBytes * stripRows) > kiTdLargestBlock || TIFFScanlineSize64(t) != rowBytes)
            return failure("its strips are not of a size that is read");
        // Float rows one after another go straight into the frame.
        const bool straight = layout.iBits == 32 && values.stride() == std::ptrdiff_t(layout.iWidth) * ch;
        const std::unique_ptr<std::uint8_t[]> strip(straight ? nullptr : new std::uint8_t[rowBytes * stripRows]);
        for (std::uint32_t y = 0; y < std::uint32_t(layout.iHeight); y += stripRows) {
            const int rows = int(std::min(stripRows, std::uint32_t(layout.iHeight) - y));
            // The last strip may be shorter: 1000 rows in strips of 64 leave 40 for the sixteenth.
            const tmsize_t bytes = tmsize_t(rowBytes) * rows;
            void* into = straight ? static_cast<void*>(values.row(int(y))) : static_cast<void*>(strip.get());
            if (TIFFReadEncodedStrip(t, TIFFComputeStrip(t, y, 0), into, bytes) != bytes)
                return failure("its pixels cannot be read: the file is cut short or damaged");
            if (!straight)
                vTdPlace(strip.get(), rowBytes, layout.iBits, values, int(y), rows, 0, layout.iWidth * ch);
        }
    }
    // Premultiplied colour made straight, as the frames hold it.
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    // The array belongs to libtiff and is valid while the handle is open.
    if ((ch == 2 || ch == 4) && TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount == 1
        && extra[0] == EXTRASAMPLE_ASSOCALPHA) {
        for (int y = 0; y < values.height(); ++y) {
            float* row = values.row(y);
            for (int x = 0; x < values.width(); ++x) {
                float* pixel = row + std::ptrdiff_t(x) * ch;
                const float alpha = pixel[ch - 1];
                // Zero alpha would give infinities or NaN, so those pixels keep their colour.
                // Otherwise 0.25 at alpha 0.5 becomes 0.5.
                if (alpha != 0.0f)
                    for (int c = 0; c < ch - 1; ++c)
                        pixel[c] /= alpha;
            }
        }
    }
    return Frame(values, layout.iBits == 32 ? SampleDepth::f32() : SampleDepth::half());
}

} // namespace standin::imaging
