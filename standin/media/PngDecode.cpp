#include "media/PngDecode.h"

#include "media/TestHooks.h"
#include "imaging/FrameMemory.h"

#include <QImageReader>
#include <libdeflate.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr unsigned char kPdSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The toolkit's reader refuses longer sides.
constexpr quint32 kPdLongestSide = 1000000;
// With the toolkit's allocation limit switched off, larger pictures are left to it all the same.
constexpr quint64 kPdMostBytesWithoutLimit = quint64(1) << 30;

// The largest buffer asked for, for the tests.
std::atomic<size_t> g_pdLargestRequest {0};

void vPdNoteRequest(size_t bytes)
{
    size_t seen = g_pdLargestRequest.load();
    while (bytes > seen && !g_pdLargestRequest.compare_exchange_weak(seen, bytes)) { }
}

quint32 uiPdBigEndian(const unsigned char* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

int iPdPaeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

#if defined(__SSE2__)
// The average and Paeth filters chain each pixel to the one before, so byte by byte they cost
// most of a frame's decoding; here a 3- or 4-byte pixel's lanes go together, as 16-bit words.
// A 3-byte pixel is read as four bytes where the row goes on (the extra lane drops out on the
// store), else byte by byte: copying three bytes through memory stalls the load behind it.
// Pixels of 16-bit samples (6 or 8 bytes) go the same way, eight lanes at most.
template <int Bpp> __m128i vPdLoadPixel(const unsigned char* p, bool last)
{
    if constexpr (Bpp > 4) {
        long long bytes = 0;
        if (Bpp == 8 || !last)
            std::memcpy(&bytes, p, 8);
        else
            std::memcpy(&bytes, p, Bpp);
        return _mm_unpacklo_epi8(_mm_cvtsi64_si128(bytes), _mm_setzero_si128());
    }
    int bytes;
    if (Bpp == 4 || !last)
        std::memcpy(&bytes, p, 4);
    else
        bytes = int(p[0]) | (int(p[1]) << 8) | (int(p[2]) << 16);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
}

template <int Bpp> void vPdStorePixel(unsigned char* p, __m128i words)
{
    if constexpr (Bpp > 4) {
        const long long bytes = _mm_cvtsi128_si64(_mm_packus_epi16(words, words));
        std::memcpy(p, &bytes, Bpp);
        return;
    }
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    if (Bpp == 4) {
        std::memcpy(p, &bytes, 4);
    } else {
        p[0] = static_cast<unsigned char>(bytes);
        p[1] = static_cast<unsigned char>(bytes >> 8);
        p[2] = static_cast<unsigned char>(bytes >> 16);
    }
}

__m128i vPdAbs(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i vPdSelect(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int Bpp> void vPdUnfilterChained(int filter, unsigned char* row, const unsigned char* above, size_t stride)
{
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128();
    __m128i c = a;
    for (size_t i = 0; i < stride; i += Bpp) {
        const bool last = i + Bpp == stride;
        const __m128i b = vPdLoadPixel<Bpp>(above + i, last);
        __m128i predictor;
        if (filter == 3) {
            predictor = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
        } else {
            // |p - a|, |p - b| and |p - c| for p = a + b - c; ties go to a, then b.
            __m128i pa = _mm_sub_epi16(b, c);
            __m128i pb = _mm_sub_epi16(a, c);
            const __m128i pc = vPdAbs(_mm_add_epi16(pa, pb));
            pa = vPdAbs(pa);
            pb = vPdAbs(pb);
            const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            predictor = vPdSelect(
                _mm_cmpeq_epi16(pa, smallest), a, vPdSelect(_mm_cmpeq_epi16(pb, smallest), b, c));
        }
        a = _mm_and_si128(_mm_add_epi16(vPdLoadPixel<Bpp>(row + i, last), predictor), low);
        vPdStorePixel<Bpp>(row + i, a);
        c = b;
    }
}
#endif

// Undoes the row's filter in place on the bytes that are shown: every byte of an 8-bit
// image, the upper byte of each 16-bit sample (Step 2). A filter works byte lane by byte
// lane (each byte looks only at the same byte of the pixel before and of the row above),
// so the lower bytes can be left as they are. Bpp is the pixel's size in bytes.
template <int Bpp, int Step> bool bPdUnfilter(int filter, unsigned char* row, const unsigned char* above, size_t stride)
{
#if defined(__SSE2__)
    if constexpr (Step == 1 && (Bpp == 3 || Bpp == 4 || Bpp == 6 || Bpp == 8)) {
        if (filter == 3 || filter == 4) {
            vPdUnfilterChained<Bpp>(filter, row, above, stride);
            return true;
        }
    }
#endif
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = Bpp; i < stride; i += Step)
            row[i] = static_cast<unsigned char>(row[i] + row[i - Bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < stride; i += Step)
            row[i] = static_cast<unsigned char>(row[i] + above[i]);
        return true;
    case 3:
        for (size_t i = 0; i < size_t(Bpp); i += Step)
            row[i] = static_cast<unsigned char>(row[i] + (above[i] >> 1));
        for (size_t i = Bpp; i < stride; i += Step)
            row[i] = static_cast<unsigned char>(row[i] + ((int(row[i - Bpp]) + int(above[i])) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < size_t(Bpp); i += Step)
            row[i] = static_cast<unsigned char>(row[i] + above[i]);
        for (size_t i = Bpp; i < stride; i += Step)
            row[i] = static_cast<unsigned char>(row[i] + iPdPaeth(row[i - Bpp], above[i], above[i - Bpp]));
        return true;
    default:
        return false;
    }
}

// Writes the row's pixels as 32-bit B, G, R, A words.
template <int Channels, int Step> void vPdConvert(const unsigned char* row, quint32* out, int width)
{
    constexpr int Bpp = Channels * Step;
    for (int x = 0; x < width; ++x) {
        const unsigned char* p = row + size_t(x) * Bpp;
        quint32 r;
        quint32 g;
        quint32 b;
        quint32 a = 255;
        if (Channels <= 2) {
            r = g = b = p[0];
            if (Channels == 2)
                a = p[Step];
        } else {
            r = p[0];
            g = p[Step];
            b = p[2 * Step];
            if (Channels == 4)
                a = p[3 * Step];
        }
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// Undoes one row's filter (the filter byte, then the row) and writes its pixels.
template <int Channels, int Step>
bool bPdDecodeRow(
    int filter, unsigned char* row, const unsigned char* above, size_t stride, quint32* out, int width)
{
    constexpr int Bpp = Channels * Step;
    if (!bPdUnfilter<Bpp, Step>(filter, row, above, stride))
        return false;
    vPdConvert<Channels, Step>(row, out, width);
    return true;
}

// What the toolkit's reader counts against its allocation limit for such a picture: 8 bytes a
// pixel for 16-bit samples with colour or alpha, 4 for the rest (grey too, whatever it ends as).
quint64 uiPdToolkitBytes(quint32 width, quint32 height, int depth, int channels)
{
    return quint64(width) * quint64(height) * (depth == 16 && channels > 1 ? 8u : 4u);
}

// The one bound on a picture's size: the toolkit's allocation limit, which the engine's frame
// reader applies, so both refuse the same pictures before taking memory for them.
quint64 uiPdMostPictureBytes()
{
    const int megabytes = QImageReader::allocationLimit();
    return megabytes > 0 ? quint64(megabytes) << 20 : kPdMostBytesWithoutLimit;
}

// Takes a buffer that is not cleared: the inflated rows fill it, and a stream that breaks off
// early has touched only the pages it filled.
std::unique_ptr<unsigned char[]> pPdTakeBuffer(size_t bytes)
{
    vPdNoteRequest(bytes);
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]);
}

struct PdStream {
    quint32 uiWidth = 0;
    quint32 uiHeight = 0;
    int iDepth = 0;
    int iColourType = 0;
    int iCompression = 0;
    int iFilterMethod = 0;
    int iInterlace = 0;
    // The run of IDAT chunks: where it starts and ends in the file, how many, and the sum of
    // their bodies.
    size_t uiDataBegin = 0;
    size_t uiDataEnd = 0;
    size_t uiDataChunks = 0;
    size_t uiCompressed = 0;
};

bool bPdIsLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Walks the chunks up to IEND as the toolkit's reader does, checking each one's name and
// checksum. False for what that reader refuses and for what this decoder leaves to it.
bool bPdReadChunks(const unsigned char* bytes, size_t size, PdStream& stream)
{
    if (size < 8 || std::memcmp(bytes, kPdSignature, 8) != 0)
        return false;
    bool header = false;
    // The IDAT chunks must follow each other; a later one after another chunk is left to the
    // toolkit, which reads on only when the stream ended before.
    bool dataEnded = false;
    for (size_t at = 8;;) {
        // Without IEND the data is cut short.
        if (size - at < 12)
            return false;
        const quint32 length = uiPdBigEndian(bytes + at);
        if (length > size - at - 12)
            return false;
        const unsigned char* type = bytes + at + 4;
        const unsigned char* body = type + 4;
        if (!bPdIsLetter(type[0]) || !bPdIsLetter(type[1]) || !bPdIsLetter(type[2]) || !bPdIsLetter(type[3]))
            return false;
        if (libdeflate_crc32(0, type, size_t(length) + 4) != uiPdBigEndian(body + length))
            return false;
        // IHDR first, and once.
        const bool isHeader = std::memcmp(type, "IHDR", 4) == 0;
        if (isHeader == header)
            return false;
        if (isHeader) {
            if (length != 13)
                return false;
            stream.uiWidth = uiPdBigEndian(body);
            stream.uiHeight = uiPdBigEndian(body + 4);
            stream.iDepth = body[8];
            stream.iColourType = body[9];
            stream.iCompression = body[10];
            stream.iFilterMethod = body[11];
            stream.iInterlace = body[12];
            header = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (dataEnded)
                return false;
            if (stream.uiDataChunks++ == 0)
                stream.uiDataBegin = at;
            stream.uiDataEnd = at + size_t(length) + 12;
            stream.uiCompressed += length;
        } else {
            dataEnded = stream.uiDataChunks > 0;
            if (std::memcmp(type, "IEND", 4) == 0)
                return dataEnded;
            // Transparent colours and palettes go the toolkit's way, and so do critical chunks
            // the format does not know (the toolkit refuses them).
            if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "PLTE", 4) == 0 || (type[0] & 0x20) == 0)
                return false;
        }
        at += size_t(length) + 12;
    }
}

int iPdChannels(int colourType)
{
    switch (colourType) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// A picture whose chunks and header passed: its sides and layout, and where its compressed
// data lies in the file. Null for whatever is left to the toolkit's reader.
struct PdPicture {
    quint32 uiWidth = 0;
    quint32 uiHeight = 0;
    int iChannels = 0;
    int iDepth = 0;
    size_t uiStride = 0;
    // The rows' bytes once inflated: a filter byte, then the row, for every row.
    size_t uiExpected = 0;
    size_t uiCompressed = 0;
    // The run of IDAT chunks in the file, read one by one.
    const unsigned char* pFile = nullptr;
    size_t uiDataBegin = 0;
    size_t uiDataEnd = 0;
};

bool bPdPicture(const QByteArray& data, PdPicture& picture)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    PdStream stream;
    if (!bPdReadChunks(bytes, size_t(data.size()), stream))
        return false;
    const quint32 width = stream.uiWidth;
    const quint32 height = stream.uiHeight;
    const int channels = iPdChannels(stream.iColourType);
    // Compression and filter method 0, no interlacing.
    if (width == 0 || height == 0 || width > kPdLongestSide || height > kPdLongestSide
        || (stream.iDepth != 8 && stream.iDepth != 16) || channels == 0 || stream.iCompression != 0
        || stream.iFilterMethod != 0 || stream.iInterlace != 0)
        return false;
    if (uiPdToolkitBytes(width, height, stream.iDepth, channels) > uiPdMostPictureBytes())
        return false;

    const int step = stream.iDepth / 8;
    const size_t stride = size_t(width) * size_t(channels * step);
    const size_t expected = (stride + 1) * size_t(height);
    // Deflate shrinks data by 1032 at most: a header claiming more than that is damaged,
    // and no memory is taken for it.
    if (expected / 1032 > stream.uiCompressed)
        return false;
    picture.pFile = bytes;
    picture.uiDataBegin = stream.uiDataBegin;
    picture.uiDataEnd = stream.uiDataEnd;
    picture.uiCompressed = stream.uiCompressed;
    picture.uiWidth = width;
    picture.uiHeight = height;
    picture.iChannels = channels;
    picture.iDepth = stream.iDepth;
    picture.uiStride = stride;
    picture.uiExpected = expected;
    return true;
}

// Inflates the rows a band at a time into two buffers in turn (bandBytes each, a whole number
// of rows), handing each band to onBand as it is full: the rows stay in the cache between
// their inflating, their filters and their conversion, and no buffer of the whole picture's
// rows is made. The band before stays as it was while the next one is handed on (its last
// row is the one above). The stream is checked as bPdInflate checks it; the last band is
// handed on only when the stream ends there.
template <typename OnBand>
bool bPdInflateBands(const PdPicture& picture, size_t bandBytes, unsigned char* const buffers[2], OnBand&& onBand)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return false;
    // The IDAT chunks' bodies are given to zlib one after another where they lie in the file
    // (an encoder's chunks are often 8 kB: joining them copied the whole stream). A body's
    // length has 32 bits, as zlib's count has.
    size_t next = picture.uiDataBegin;
    size_t outLeft = picture.uiExpected;
    size_t band = 0;
    int current = 0;
    bool handed = true;
    int result = Z_OK;
    while (result == Z_OK) {
        while (z.avail_in == 0 && next < picture.uiDataEnd) {
            const size_t length = uiPdBigEndian(picture.pFile + next);
            z.next_in = const_cast<Bytef*>(picture.pFile + next + 8);
            z.avail_in = uInt(length);
            next += length + 12;
        }
        if (z.avail_out == 0 && outLeft > 0) {
            if (band > 0) {
                if (!onBand(buffers[current], band)) {
                    handed = false;
                    break;
                }
                current ^= 1;
            }
            band = std::min(outLeft, bandBytes);
            z.next_out = buffers[current];
            z.avail_out = uInt(band);
            outLeft -= band;
        }
        const uInt inBefore = z.avail_in;
        const uInt outBefore = z.avail_out;
        result = inflate(&z, Z_NO_FLUSH);
        if (result == Z_BUF_ERROR || (result == Z_OK && z.avail_in == inBefore && z.avail_out == outBefore))
            break;
    }
    const bool whole = handed && result == Z_STREAM_END && z.avail_out == 0 && outLeft == 0;
    inflateEnd(&z);
    return whole && onBand(buffers[current], band);
}

} // namespace

namespace standin {

QImage imgDecodePng(const QByteArray& data)
{
    PdPicture picture;
    if (!bPdPicture(data, picture))
        return QImage();
    const int width = int(picture.uiWidth);
    const int height = int(picture.uiHeight);
    const int channels = picture.iChannels;
    const int step = picture.iDepth / 8;
    const size_t stride = picture.uiStride;
    const size_t line = stride + 1;
    const bool alpha = channels == 2 || channels == 4;
    // Bands of about 256 kB in place of a buffer of the whole picture's rows: a decoder in hand
    // then holds little beyond the frame it makes, which the frame stores count.
    const size_t bandRows = std::max<size_t>(1, (size_t(256) << 10) / line);
    const size_t bandBytes = std::min(bandRows * line, picture.uiExpected);
    const auto buffers = pPdTakeBuffer(2 * bandBytes);
    const size_t imageBytes = size_t(width) * size_t(height) * 4;
    vPdNoteRequest(imageBytes);
    if (!buffers)
        return QImage();
    // Frame memory, not the heap: a frame store's frames are then handed back whole when they
    // go, and kept for the next frame only within the frame memory's ledger.
    const std::shared_ptr<void> block = imaging::spTakeFrameMemory(imageBytes, false);
    if (!block)
        return QImage();
    auto* owner = new std::shared_ptr<void>(block);
    QImage image(static_cast<uchar*>(block.get()), width, height, qsizetype(width) * 4,
        alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        [](void* p) { delete static_cast<std::shared_ptr<void>*>(p); }, owner);
    if (image.isNull()) {
        delete owner;
        return QImage();
    }
    unsigned char* const bands[2] = {buffers.get(), buffers.get() + bandBytes};
    const std::vector<unsigned char> zeros(stride, 0);
    const unsigned char* above = zeros.data();
    int y = 0;
    const auto onBand = [&](unsigned char* band, size_t bytes) {
        for (size_t at = 0; at < bytes; at += line, ++y) {
            unsigned char* row = band + at + 1;
            auto* out = reinterpret_cast<quint32*>(image.scanLine(y));
            bool ok = false;
            switch (channels * 10 + step) {
            case 11:
                ok = bPdDecodeRow<1, 1>(band[at], row, above, stride, out, width);
                break;
            case 12:
                ok = bPdDecodeRow<1, 2>(band[at], row, above, stride, out, width);
                break;
            case 21:
                ok = bPdDecodeRow<2, 1>(band[at], row, above, stride, out, width);
                break;
            case 22:
                ok = bPdDecodeRow<2, 2>(band[at], row, above, stride, out, width);
                break;
            case 31:
                ok = bPdDecodeRow<3, 1>(band[at], row, above, stride, out, width);
                break;
            case 32:
                ok = bPdDecodeRow<3, 2>(band[at], row, above, stride, out, width);
                break;
            case 41:
                ok = bPdDecodeRow<4, 1>(band[at], row, above, stride, out, width);
                break;
            case 42:
                ok = bPdDecodeRow<4, 2>(band[at], row, above, stride, out, width);
                break;
            default:
                break;
            }
            if (!ok)
                return false;
            above = row;
        }
        return true;
    };
    if (!bPdInflateBands(picture, bandBytes, bands, onBand))
        return QImage();
    return image;
}

imaging::ImageF imgDecodePng16(const QByteArray& data)
{
    // Grey and alpha the toolkit gives as four channels; that stays its way.
    PdPicture picture;
    if (!bPdPicture(data, picture) || picture.iDepth != 16 || picture.iChannels == 2)
        return {};
    const int width = int(picture.uiWidth);
    const int height = int(picture.uiHeight);
    const int channels = picture.iChannels;
    const size_t stride = picture.uiStride;
    const size_t line = stride + 1;
    // Bands of about 256 kB: two of them and the rows' floats stay near the core.
    const size_t bandRows = std::max<size_t>(1, (size_t(256) << 10) / line);
    const size_t bandBytes = std::min(bandRows * line, picture.uiExpected);
    const auto buffers = pPdTakeBuffer(2 * bandBytes);
    vPdNoteRequest(size_t(width) * size_t(height) * size_t(channels) * sizeof(float));
    if (!buffers)
        return {};
    imaging::ImageF image = imaging::ImageF::uninitialised(width, height, channels);
    if (image.empty())
        return {};
    unsigned char* const bands[2] = {buffers.get(), buffers.get() + bandBytes};
    const std::vector<unsigned char> zeros(stride, 0);
    const unsigned char* above = zeros.data();
    int y = 0;
    const int values = width * channels;
    // The filters chain each row to the one above: undone in order, on both bytes of a
    // sample, each row then converted while it is in the cache.
    const auto onBand = [&](unsigned char* band, size_t bytes) {
        for (size_t at = 0; at < bytes; at += line, ++y) {
            unsigned char* row = band + at + 1;
            bool ok = false;
            switch (channels) {
            case 1:
                ok = bPdUnfilter<2, 1>(band[at], row, above, stride);
                break;
            case 3:
                ok = bPdUnfilter<6, 1>(band[at], row, above, stride);
                break;
            default:
                ok = bPdUnfilter<8, 1>(band[at], row, above, stride);
                break;
            }
            if (!ok)
                return false;
            above = row;
            // Big-endian samples as value / 65535, the quotient the engine's deep frames hold.
            float* out = image.row(y);
            for (int i = 0; i < values; ++i)
                out[i] = float((int(row[2 * i]) << 8) | int(row[2 * i + 1])) / 65535.0f;
        }
        return true;
    };
    if (!bPdInflateBands(picture, bandBytes, bands, onBand))
        return {};
    return image;
}

} // namespace standin

namespace standin::testing {

size_t uiGetLargestPngDecodeRequest()
{
    return g_pdLargestRequest.load();
}

void vResetLargestPngDecodeRequest()
{
    g_pdLargestRequest.store(0);
}

} // namespace standin::testing
