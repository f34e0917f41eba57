// Fuzz target of the own PNG decoders that the viewer's frames and deep plates go through: any
// bytes, and the same bytes with every chunk's checksum mended. A picture either decodes must be
// the one the toolkit's reader, which the engine reads frames with, reads from the same bytes.
#include "standin/media/PngDecode.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRgba64>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr std::size_t kSignature = 8;
// The rows a mutation inflates, mutates and deflates again, at most.
constexpr std::size_t kMostRows = std::size_t(1) << 20;

std::uint32_t uiBigEndian(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void vPutBigEndian(std::uint8_t* p, std::uint32_t value)
{
    p[0] = std::uint8_t(value >> 24);
    p[1] = std::uint8_t(value >> 16);
    p[2] = std::uint8_t(value >> 8);
    p[3] = std::uint8_t(value);
}

// Writes each whole chunk's checksum as the format computes it, so that a mutation reaches
// the values past the check.
void vMendChecksums(std::uint8_t* data, std::size_t size)
{
    for (std::size_t at = kSignature; size >= 12 && at <= size - 12;) {
        const std::uint32_t length = uiBigEndian(data + at);
        if (length > size - at - 12)
            return;
        vPutBigEndian(data + at + 8 + length, libdeflate_crc32(0, data + at + 4, std::size_t(length) + 4));
        at += std::size_t(length) + 12;
    }
}

struct Chunk {
    std::size_t uiAt;
    std::size_t uiLength;
};

// The whole chunks, in order.
std::vector<Chunk> vecChunks(const std::uint8_t* data, std::size_t size)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = kSignature; size >= 12 && at <= size - 12;) {
        const std::uint32_t length = uiBigEndian(data + at);
        if (length > size - at - 12)
            break;
        chunks.push_back({at, length});
        at += std::size_t(length) + 12;
    }
    return chunks;
}

bool bIsData(const std::uint8_t* data, const Chunk& chunk)
{
    return std::memcmp(data + chunk.uiAt + 4, "IDAT", 4) == 0;
}

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// Inflates the first run of IDAT chunks, mutates the rows (filter bytes and samples), and
// puts them back deflated in one IDAT chunk: damage a byte-level mutation of the compressed
// data never makes. 0 when the file has no stream to work on.
std::size_t uiMutateRows(std::uint8_t* data, std::size_t size, std::size_t maxSize)
{
    const std::vector<Chunk> chunks = vecChunks(data, size);
    auto first = std::find_if(chunks.begin(), chunks.end(), [&](const Chunk& c) { return bIsData(data, c); });
    if (first == chunks.end())
        return 0;
    auto last = first;
    std::vector<std::uint8_t> stream;
    for (; last != chunks.end() && bIsData(data, *last); ++last)
        stream.insert(stream.end(), data + last->uiAt + 8, data + last->uiAt + 8 + last->uiLength);
    std::vector<std::uint8_t> rows(kMostRows);
    std::size_t inflated = 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    const libdeflate_result result
        = libdeflate_zlib_decompress(decompressor, stream.data(), stream.size(), rows.data(), rows.size(), &inflated);
    libdeflate_free_decompressor(decompressor);
    if (result != LIBDEFLATE_SUCCESS || inflated == 0)
        return 0;
    rows.resize(LLVMFuzzerMutate(rows.data(), inflated, rows.size()));

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    std::vector<std::uint8_t> deflated(libdeflate_zlib_compress_bound(compressor, rows.size()));
    deflated.resize(libdeflate_zlib_compress(compressor, rows.data(), rows.size(), deflated.data(), deflated.size()));
    libdeflate_free_compressor(compressor);
    if (deflated.empty())
        return 0;

    const std::size_t before = first->uiAt;
    const std::size_t after = last == chunks.end() ? size : last->uiAt;
    std::vector<std::uint8_t> file(data, data + before);
    std::uint8_t header[8] = {0, 0, 0, 0, 'I', 'D', 'A', 'T'};
    vPutBigEndian(header, std::uint32_t(deflated.size()));
    file.insert(file.end(), header, header + 8);
    file.insert(file.end(), deflated.begin(), deflated.end());
    file.insert(file.end(), 4, 0);
    file.insert(file.end(), data + after, data + size);
    if (file.size() > maxSize)
        return 0;
    std::copy(file.begin(), file.end(), data);
    vMendChecksums(data, file.size());
    return file.size();
}

bool bSame(const QImage& ours, const QImage& theirs, int tolerance)
{
    if (ours.size() != theirs.size())
        return false;
    const QImage a = ours.convertToFormat(QImage::Format_ARGB32);
    const QImage b = theirs.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const std::uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int shift = 0; shift < 32; shift += 8) {
                if (std::abs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)) > tolerance)
                    return false;
            }
        }
    }
    return true;
}

// The deep decoder's values, as 16-bit samples, against the toolkit's 16-bit reading.
void vCheckDeep(const standin::imaging::ImageF& deep, const QImage& theirs)
{
    if (deep.width() != theirs.width() || deep.height() != theirs.height()) {
        std::fprintf(stderr, "The deep decoder read another size than the toolkit's reader.\n");
        std::abort();
    }
    const QImage wide = theirs.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < deep.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgba64*>(wide.constScanLine(y));
        for (int x = 0; x < deep.width(); ++x) {
            const unsigned int samples[4] = {line[x].red(), line[x].green(), line[x].blue(), line[x].alpha()};
            for (int c = 0; c < deep.channels(); ++c) {
                const long value = std::lround(double(deep.at(x, y, c)) * 65535.0);
                if (std::abs(value - long(samples[c])) > 1) {
                    std::fprintf(stderr, "The deep decoder read other values than the toolkit's reader.\n");
                    std::abort();
                }
            }
        }
    }
}

void vCheck(const QByteArray& file)
{
    const QImage ours = standin::imgDecodePng(file);
    const standin::imaging::ImageF deep = standin::imgDecodePng16(file);
    if (ours.isNull() && deep.empty())
        return;
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage theirs = reader.read();
    if (theirs.isNull()) {
        std::fprintf(stderr, "The decoder read a picture that the toolkit's reader refuses.\n");
        std::abort();
    }
    if (!deep.empty())
        vCheckDeep(deep, theirs);
    if (ours.isNull())
        return;
    // 16-bit samples keep their upper byte where the toolkit rounds.
    const int tolerance = file.size() > 24 && file.at(24) == 16 ? 1 : 0;
    if (!bSame(ours, theirs, tolerance)) {
        std::fprintf(stderr, "The decoder read another picture than the toolkit's reader.\n");
        std::abort();
    }
}

} // namespace

// Half of the mutations mend the checksums after a byte-level change, a quarter change the
// inflated rows; the rest leave the checksums as the change left them.
extern "C" std::size_t LLVMFuzzerCustomMutator(
    std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    const unsigned int kind = random() % 4;
    if (kind == 0) {
        if (const std::size_t mutated = uiMutateRows(data, size, maxSize))
            return mutated;
    }
    const std::size_t mutated = LLVMFuzzerMutate(data, size, maxSize);
    if (kind >= 2)
        vMendChecksums(data, mutated);
    return mutated;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The toolkit's reader reports every damaged file.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    vCheck(bytes);
    QByteArray mended = bytes;
    vMendChecksums(reinterpret_cast<std::uint8_t*>(mended.data()), std::size_t(mended.size()));
    if (mended != bytes)
        vCheck(mended);
    return 0;
}
