// A PNG encoder for rendered frames: rows filtered and deflated by libdeflate at a fast level,
// so that writing a frame costs little next to making it.
#pragma once

#include "imaging/Result.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::imaging {

struct PngRows {
    // The first row; samples interleaved, 16-bit samples in the machine's byte order.
    const std::uint8_t* pData = nullptr;
    int iWidth = 0;
    int iHeight = 0;
    // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
    int iChannels = 0;
    // 8 or 16 bits a sample.
    int iDepth = 8;
    // Bytes from one row to the next.
    std::ptrdiff_t stride = 0;
};

// The deflate level frames are written with: about three times faster than the toolkit's
// default level on rendered frames, for files a third to a half larger.
constexpr int kiPngFastLevel = 2;

// The whole PNG file. Fails when the layout is not valid or the image is too large for one.
Result<std::vector<std::uint8_t>> vecEncodePng(const PngRows& rows, int level = kiPngFastLevel);

} // namespace standin::imaging
