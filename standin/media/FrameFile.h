// The one way a frame of an image file is written (strEncodeFrame, stWriteFrame) and read at
// its depth (frReadFrame), whatever the caller holds and whatever the format. DPX, Cineon and
// OpenEXR go through OpenImageIO (a module loaded on the first such file) straight into or
// out of the frame's buffer; PNG and TIFF through our own encoders, float TIFF files through
// our own reader; everything else through the toolkit's readers and writers.
#pragma once

#include "imaging/Frame.h"
#include "imaging/Result.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace standin::imaging {

// The largest side a film file may claim; its header is refused before any buffer is made.
constexpr int kiLargestFrameSide = 32768;

// How imgReadFrame gives a frame's picture.
enum class FrameImage {
    // As the toolkit's reader gives it (8-bit grey stays grey, 16 bits stay 16): what clip
    // copies, clip conversions, the engine's image buffers and the renders' own files take.
    AsStored,
    // As the viewer shows it: 32-bit RGB32 or ARGB32, a file opened for a colour-space
    // conversion read through it.
    Shown,
};

// The one way a frame's picture is read as the toolkit's image: a movie's frame address (or a
// movie's name, for its first frame) by the movie reader, PNG by our own decoder where it
// gives what the toolkit's reader gives (every PNG it decodes, when shown), everything else
// by the toolkit's readers. Frame files over 1 GB are not read. A null image for what cannot
// be read, the reader's reason in error when given.
QImage imgReadFrame(const QString& path, FrameImage wanted = FrameImage::AsStored, std::string* error = nullptr);

// The file's pixels at the file's depth: 10 and 12-bit DPX and Cineon codes as code / 1023
// (or 4095), 16-bit values as value / 65535, half and float as they are (values beyond 0..1
// kept; float TIFF files too), 8-bit files in an 8-bit buffer. Channels: grey, grey and alpha, RGB or RGBA. An
// OpenEXR data window is placed in the display window; what it leaves uncovered is zero.
// The reason for a failure names no path.
struct FrameReadOptions {
    // Only a file deeper than 8 bits is read: an 8-bit one (or one opened for a colour-space
    // conversion that works at 8 bits) is refused, and a PNG or TIFF file is asked its depth
    // before it is read whole. Other formats than PNG, TIFF and the film files are refused.
    bool bDeepOnly = false;
    // A file opened for a colour-space conversion comes converted, in its working type.
    bool bConverted = false;
};
Result<Frame> frReadFrame(const std::string& path, const FrameReadOptions& options = {});

// Why DPX, Cineon and OpenEXR frames cannot be read or written (the film-file module is
// missing or not loaded, named); empty when they can.
std::string strFilmModuleFault();
// For the suites: the module taken as missing while hidden.
void vHideFilmModuleForTest(bool hidden);

// True when the file starts as a DPX, Cineon or OpenEXR file does.
bool bIsFilmFile(const std::string& path);

struct FrameWriteOptions {
    // The depth to write; an empty depth (0 bits) writes the frame's own depth as the format
    // takes it (see depthWritten). For a toolkit image, only a deep image's 10 or 12-bit DPX
    // or, from float values, a float OpenEXR is asked for here; otherwise its layout decides.
    SampleDepth depth {SampleFormat::UInt8, 0};
    // For lossy formats (0..100, -1: the writer's default).
    int iQuality = -1;
};

// What a file of the path's format holds when a frame of this depth is written to it:
// DPX 8 bits from 8-bit frames, 10, 12 or 16 from integer frames of those bits, 16 from half
// and float; OpenEXR float from float frames, else half; TIFF 32-bit float from half and
// float frames; PNG and TIFF 16 bits from other deep frames; every other format 8 bits. A
// depth named in the options replaces the frame's.
SampleDepth depthWritten(const std::string& path, const SampleDepth& frameDepth, const FrameWriteOptions& options = {});

// What a file of the path's format loses of a frame of this depth written at depthWritten's
// depth, as words that end a sentence ("values above 1.0 and below 0 are clipped", "the
// plate's 16 bits become 8"); empty when it keeps every value.
std::string strDepthLoss(const std::string& path, const SampleDepth& frameDepth);

// The depth frReadFrame gives the file's pixels (options.bConverted as there), from its
// header alone: no pixel is read. Fails when the file cannot be read.
Result<SampleDepth> depthOfFile(const std::string& path, const FrameReadOptions& options = {});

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

// A frame to write as its maker holds it: the toolkit's image as it is (8-bit renders, the
// viewer's frames, converted clips), a frame at its depth, or a frame given a row at a time.
// The first of rows, frame and image that is set is the one written.
struct FramePixels {
    FramePixels() = default;
    FramePixels(QImage toolkitImage) : image(std::move(toolkitImage)) {}
    FramePixels(Frame atDepth) : frame(std::move(atDepth)) {}
    FramePixels(FrameRows byRows) : rows(std::move(byRows)) {}
    bool empty() const { return !rows.row && frame.empty() && image.isNull(); }

    QImage image;
    Frame frame;
    FrameRows rows;
};

// The file's bytes for the frame, for every caller that writes a frame file (renders,
// exports, clip saves, converted clips), which writes them itself (stWriteFileWhole) or
// through stWriteFrame. The format is the path's suffix; nothing else of the path is used.
// A frame at its depth is written at depthWritten's depth: a DPX source's transfer,
// colorimetric and descriptor fields (the frame's origin) are carried into a DPX file;
// integer formats get values rounded to their codes and clamped to 0..1, OpenEXR and float
// TIFF keep them unclamped. Rows make the same bytes as the frame they make up, a deep TIFF,
// PNG, DPX or OpenEXR straight from the rows. A toolkit image is written as it is: 8 bits
// unless deep (16-bit PNG and TIFF, half and float TIFF as 32-bit float), a grey-alpha frame
// as RGBA.
Result<std::string> strEncodeFrame(
    const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options = {});

// Encodes and writes whole or not at all, as stWriteFileWhole (beforeReplace as there).
Status stWriteFrame(const std::string& path, const FramePixels& pixels, const FrameWriteOptions& options = {},
    const std::function<bool()>& beforeReplace = {});

// Frames encoded by the toolkit's writer so far (every other goes through a writer of our
// own): what the render checks and benches watch to see that their frames take the fast way.
std::uint64_t uiToolkitEncodes();

} // namespace standin::imaging
