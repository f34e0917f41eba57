// A TIFF writer for rendered frames, through libtiff into memory: 8 or 16-bit or 32-bit float
// grey, RGB or RGBA rows (or rows of 32-bit pixel words, converted strip by strip) stored
// uncompressed in one pass, with the tags the toolkit's TIFF writer sets (strips of about
// 4 MB, straight alpha), so that a frame reads back the same whichever wrote it.
#pragma once

#include "imaging/Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace standin::imaging {

struct TiffRows {
    // The first row; samples interleaved.
    const std::uint8_t* pData = nullptr;
    int iWidth = 0;
    int iHeight = 0;
    // 1 grey, 3 RGB, 4 RGBA (straight alpha): what the file stores.
    int iChannels = 0;
    // The rows hold one native 32-bit word a pixel, 0xAARRGGBB, instead of interleaved
    // samples: 3 channels drop the top byte, 4 keep it as straight alpha.
    bool bWords = false;
    // Bytes from one row to the next.
    std::ptrdiff_t stride = 0;
    // 8 or 16 bits a sample, or 32 for IEEE float samples (kept as they are, beyond 0..1
    // too); 16 and 32-bit samples in the machine's byte order, never as words.
    int iDepth = 8;
    // Rows made as they are stored instead of read from pData (which is then unused): fills
    // `count` rows from `first` into `to`, packed one after another as the file stores them.
    // Called on several threads at once for parts of a strip, so that no frame-sized buffer
    // of samples is made.
    std::function<void(int first, int count, std::uint8_t* to)> makeRows;
    // Pixels per inch, as whole numbers.
    int iResolutionX = 96;
    int iResolutionY = 96;
};

// The whole file. Fails when the layout is not one of those or the image is too large for
// a classic TIFF file.
Result<std::string> strEncodeTiff(const TiffRows& rows);

} // namespace standin::imaging
