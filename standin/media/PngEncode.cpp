#include "media/PngEncode.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace standin::imaging {

namespace {

// The encoder's large blocks (the filtered rows, the compressed stream), kept for the next
// encodes once used: renders encode on short-lived threads whose freed blocks go back to the
// system, and the pages of a fresh 8 MB block took several times as long as the filtering on a
// virtual machine.
class ScratchBlocks {
public:
    struct Block {
        std::unique_ptr<std::uint8_t[]> pData;
        std::size_t uiSize = 0;
    };

    // A block of at least size bytes, its pages already touched when one was kept; an empty
    // block when there is no memory for one.
    Block take(std::size_t size)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The smallest kept block that is large enough.
            auto best = m_kept.end();
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
                if (it->uiSize >= size && (best == m_kept.end() || it->uiSize < best->uiSize))
                    best = it;
            if (best != m_kept.end()) {
                Block block = std::move(*best);
                m_kept.erase(best);
                return block;
            }
        }
        Block block;
        block.pData.reset(new (std::nothrow) std::uint8_t[size]);
        block.uiSize = block.pData ? size : 0;
        return block;
    }

    // Keeps the block for later, in place of the smallest kept one when there are enough.
    void give(Block block)
    {
        if (!block.pData)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.size() < kuiKept) {
            m_kept.push_back(std::move(block));
            return;
        }
        auto smallest = std::min_element(
            m_kept.begin(), m_kept.end(), [](const Block& a, const Block& b) { return a.uiSize < b.uiSize; });
        if (smallest->uiSize < block.uiSize)
            *smallest = std::move(block);
    }

private:
    // Two blocks for each of the encodes a render runs at once (its step and four frames ahead).
    static constexpr std::size_t kuiKept = 10;
    std::mutex m_mutex;
    std::vector<Block> m_kept;
};

ScratchBlocks& stctScratch()
{
    static ScratchBlocks blocks;
    return blocks;
}

// A scratch block given back when it goes.
struct ScratchLease {
    ScratchBlocks::Block block;
    explicit ScratchLease(std::size_t size)
        : block(stctScratch().take(size))
    {
    }
    ~ScratchLease() { stctScratch().give(std::move(block)); }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    std::uint8_t* get() const { return block.pData.get(); }
};

void vPutBigEndian(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

void vAppendChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size)
{
    const std::size_t at = out.size();
    out.resize(at + 12 + size);
    std::uint8_t* p = out.data() + at;
    vPutBigEndian(p, std::uint32_t(size));
    std::memcpy(p + 4, type, 4);
    if (size)
        std::memcpy(p + 8, data, size);
    vPutBigEndian(p + 8 + size, std::uint32_t(libdeflate_crc32(0, p + 4, size + 4)));
}

// One row with the "Up" filter in front: each byte less the one above (the first row as it
// is). Cheap, and for photographic frames nearly as small as the costlier filters once
// deflated.
void vFilterRow(const std::uint8_t* row, const std::uint8_t* above, std::size_t bytes, std::uint8_t* out)
{
    if (!above) {
        out[0] = 0;
        std::memcpy(out + 1, row, bytes);
        return;
    }
    out[0] = 2;
    for (std::size_t i = 0; i < bytes; ++i)
        out[1 + i] = std::uint8_t(row[i] - above[i]);
}

} // namespace

Result<std::vector<std::uint8_t>> vecEncodePng(const PngRows& rows, int level)
{
    const int channels = rows.iChannels;
    const int depth = rows.iDepth;
    if (!rows.pData || rows.iWidth <= 0 || rows.iHeight <= 0 || channels < 1 || channels > 4
        || (depth != 8 && depth != 16))
        return Failure {"the image has no rows to write"};
    const std::size_t rowBytes = std::size_t(rows.iWidth) * std::size_t(channels) * std::size_t(depth / 8);
    if (rows.stride < std::ptrdiff_t(rowBytes) || std::size_t(rows.iHeight) * (rowBytes + 1) > (std::size_t(1) << 31))
        return Failure {"the image is too large to write as PNG"};
    const std::size_t filteredSize = std::size_t(rows.iHeight) * (rowBytes + 1);
    ScratchLease filtered(filteredSize);
    if (!filtered.get())
        return Failure {"there is no memory to filter the image"};
    // PNG stores 16-bit samples most significant byte first.
    std::vector<std::uint8_t> swapped(depth == 16 ? 2 * rowBytes : 0);
    const std::uint8_t* previous = nullptr;
    for (int y = 0; y < rows.iHeight; ++y) {
        const std::uint8_t* row = rows.pData + std::ptrdiff_t(y) * rows.stride;
        if (depth == 16) {
            std::uint8_t* own = swapped.data() + (y % 2) * rowBytes;
            for (std::size_t i = 0; i < rowBytes; i += 2) {
                std::uint16_t v;
                std::memcpy(&v, row + i, 2);
                own[i] = std::uint8_t(v >> 8);
                own[i + 1] = std::uint8_t(v);
            }
            row = own;
        }
        vFilterRow(row, previous, rowBytes, filtered.get() + std::size_t(y) * (rowBytes + 1));
        previous = row;
    }

    libdeflate_compressor* compressor = libdeflate_alloc_compressor(std::clamp(level, 1, 12));
    if (!compressor)
        return Failure {"there is no memory to compress the image"};
    // Left unfilled: the bound is larger than the frame, and the compressor writes what it uses.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, filteredSize);
    ScratchLease stream(bound);
    if (!stream.get()) {
        libdeflate_free_compressor(compressor);
        return Failure {"there is no memory to compress the image"};
    }
    const std::size_t streamSize
        = libdeflate_zlib_compress(compressor, filtered.get(), filteredSize, stream.get(), bound);
    libdeflate_free_compressor(compressor);
    if (streamSize == 0)
        return Failure {"the image cannot be compressed"};

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const std::uint8_t kColourTypes[5] = {0, 0, 4, 2, 6};
    std::vector<std::uint8_t> out(kSignature, kSignature + 8);
    out.reserve(streamSize + streamSize / 65536 * 12 + 64);
    std::uint8_t header[13];
    vPutBigEndian(header, std::uint32_t(rows.iWidth));
    vPutBigEndian(header + 4, std::uint32_t(rows.iHeight));
    header[8] = std::uint8_t(depth);
    header[9] = kColourTypes[channels];
    header[10] = header[11] = header[12] = 0;
    vAppendChunk(out, "IHDR", header, sizeof header);
    // Chunks of a megabyte, as common writers split the data.
    constexpr std::size_t kuiChunk = std::size_t(1) << 20;
    for (std::size_t at = 0; at < streamSize; at += kuiChunk)
        vAppendChunk(out, "IDAT", stream.get() + at, std::min(kuiChunk, streamSize - at));
    vAppendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace standin::imaging
