// A TIFF reader for frames of floating-point samples, through libtiff: the toolkit's TIFF
// plug-in reads float samples only in colour, and through a buffer of its own layout.
#pragma once

#include "imaging/Frame.h"
#include "imaging/Result.h"

#include <string>

namespace standin::imaging {

// What the first image of a TIFF file holds, from its tags alone.
struct TiffLayout {
    int iWidth = 0;
    int iHeight = 0;
    // Samples a pixel.
    int iChannels = 0;
    int iBits = 0;
    // IEEE floating-point samples.
    bool bFloat = false;
    // Each channel in a plane of its own, which frReadFloatTiff does not read.
    bool bSeparatePlanes = false;
};

// The layout of the file's first image; fails for a file that is not a TIFF file.
Result<TiffLayout> layReadTiffLayout(const std::string& path);

// A TIFF file of 16 or 32-bit float samples (grey, grey and alpha, RGB or RGBA, a pixel's
// samples together; strips or tiles, any compression libtiff decodes) as a half or float
// frame, each value as stored (beyond 0..1 too); colour with premultiplied alpha is made
// straight. A side over largestSide is refused before any pixel is read; the reason names no
// path.
Result<Frame> frReadFloatTiff(const std::string& path, int largestSide);

} // namespace standin::imaging
