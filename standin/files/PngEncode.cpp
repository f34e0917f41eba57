/*
 * Builds a complete PNG in memory from a QImage. The pixels are brought to 32-bit rows, filtered
 * into one raw buffer, compressed in one call as a single zlib stream and wrapped into three
 * chunks. Each chunk goes through vPeChunk, which adds the length and the checksum.
 */
#include "files/PngEncode.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

namespace {

// PNG stores its numbers with the high byte first, whatever the machine's order: 1920 becomes 00
// 00 07 80.
void vPeAppend32(QByteArray& out, quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// A chunk: length, type, data and the CRC of type and data.
void vPeChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    vPeAppend32(out, quint32(data.size()));
    // The length field counts the data alone and is outside the CRC, so the start is noted after
    // the length is written.
    const int start = int(out.size());
    out.append(type, 4);
    out.append(data);
    vPeAppend32(out, quint32(libdeflate_crc32(0, out.constData() + start, std::size_t(out.size() - start))));
}

} // namespace

QByteArray standin::baEncodePngFast(const QImage& source)
{
    if (source.isNull())
        return QByteArray();
    const QImage image
        = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    const int width = image.width();
    const int height = image.height();
    // One filter byte, then three bytes a pixel: a row 1920 wide takes 5761 bytes. The loops below
    // write each of them, so the buffer needs no clearing.
    const std::size_t rowBytes = std::size_t(width) * 3 + 1;
    QByteArray raw(qsizetype(rowBytes * std::size_t(height)), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* line = out + rowBytes * std::size_t(y);
        // Sub: each byte less the same channel of the pixel before it.
        line[0] = 1;
        // Starting from zero on each row stores the first pixel unchanged, as the filter demands.
        unsigned char previous[3] = {0, 0, 0};
        for (int x = 0; x < width; ++x) {
            const unsigned char rgb[3] = {static_cast<unsigned char>(qRed(row[x])),
                static_cast<unsigned char>(qGreen(row[x])), static_cast<unsigned char>(qBlue(row[x]))};
            for (int c = 0; c < 3; ++c) {
                // The difference wraps modulo 256: 10 after 250 is stored as 16, and a decoder
                // gets 250 + 16 = 266, which is 10 again.
                line[1 + 3 * x + c] = static_cast<unsigned char>(rgb[c] - previous[c]);
                previous[c] = rgb[c];
            }
        }
    }
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
    if (!compressor)
        return QByteArray();
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), std::size_t(raw.size()));
    QByteArray packed(qsizetype(bound), Qt::Uninitialized);
    // With the buffer at the bound the result fits; 0 would mean that it did not.
    const std::size_t size
        = libdeflate_zlib_compress(compressor.get(), raw.constData(), std::size_t(raw.size()), packed.data(), bound);
    if (size == 0)
        return QByteArray();
    packed.truncate(qsizetype(size));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    vPeAppend32(header, quint32(width));
    vPeAppend32(header, quint32(height));
    // 8 bits, RGB, deflate, adaptive filtering, not interlaced.
    header.append(char(8)).append(char(2)).append(char(0)).append(char(0)).append(char(0));
    vPeChunk(png, "IHDR", header);
    vPeChunk(png, "IDAT", packed);
    vPeChunk(png, "IEND", QByteArray());
    return png;
}
