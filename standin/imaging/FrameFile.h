// Frames read and written at their depth. DPX, Cineon and OpenEXR go through OpenImageIO
// (a module loaded on the first such file) straight into the frame's buffer; 16-bit PNG and
// TIFF through the toolkit's readers into a float buffer; everything else as 8 bits.
#pragma once

#include "Frame.h"
#include "Result.h"

#include <functional>
#include <string>

namespace standin::imaging {

// The largest side a film file may claim; its header is refused before any buffer is made.
constexpr int kiLargestFrameSide = 32768;

// The file's pixels at the file's depth: 10 and 12-bit DPX and Cineon codes as code / 1023
// (or 4095), 16-bit values as value / 65535, half and float as they are (values beyond 0..1
// kept), 8-bit files in an 8-bit buffer. Channels: grey, grey and alpha, RGB or RGBA. An
// OpenEXR data window is placed in the display window; what it leaves uncovered is zero.
// The reason for a failure names no path.
Result<Frame> frReadFrame(const std::string& path);

// Why DPX, Cineon and OpenEXR frames cannot be read or written (the film-file module is
// missing or not loaded, named); empty when they can.
std::string strFilmModuleFault();
// For the suites: the module taken as missing while hidden.
void vHideFilmModuleForTest(bool hidden);

// True when the file starts as a DPX, Cineon or OpenEXR file does.
bool bIsFilmFile(const std::string& path);

struct FrameWriteOptions {
    // The depth to write; an empty depth (0 bits) writes the frame's own depth as the format
    // takes it (see depthWritten).
    SampleDepth depth {SampleFormat::UInt8, 0};
    // For lossy formats (0..100, -1: the writer's default).
    int iQuality = -1;
};

// What a file of the path's format holds when a frame of this depth is written to it:
// DPX 8 bits from 8-bit frames, 10, 12 or 16 from integer frames of those bits, 16 from half
// and float; OpenEXR float from float frames, else half; PNG and TIFF 16 bits from deep
// frames; every other format 8 bits. A depth named in the options replaces the frame's.
SampleDepth depthWritten(const std::string& path, const SampleDepth& frameDepth, const FrameWriteOptions& options = {});

// The file's bytes, for callers that encode several frames at once and write them themselves.
// A DPX source's transfer, colorimetric and descriptor fields (the frame's origin) are
// carried into a DPX file. Integer formats get values rounded to their codes and clamped to
// 0..1; OpenEXR keeps them unclamped.
Result<std::string> strEncodeFrame(const std::string& path, const Frame& frame, const FrameWriteOptions& options = {});

// A frame given a row at a time, for a frame not held whole (a layer empty but for a part).
// Outside `support` every value is 0 (an empty support: the whole frame). row(y, scratch)
// gives the values of a row y of the support across the support's width, as a deep frame
// holds them, either written into scratch (room for a whole row of the frame) or found
// elsewhere and alive while the rows are; it is called on several threads at once.
struct FrameRows {
    int iWidth = 0;
    int iHeight = 0;
    int iChannels = 0;
    SampleDepth depth;
    FrameOrigin origin;
    Rect support;
    std::function<const float*(int y, float* scratch)> row;
};

// The same bytes strEncodeFrame gives for the frame the rows make up. A 16-bit TIFF file is
// made from the rows as it is encoded; other files from the frame made of them first.
Result<std::string> strEncodeFrameRows(const std::string& path, const FrameRows& rows, const FrameWriteOptions& options = {});

// Writes whole or not at all, as stWriteFileWhole.
Status stWriteFrame(const std::string& path, const Frame& frame, const FrameWriteOptions& options = {});

} // namespace standin::imaging
