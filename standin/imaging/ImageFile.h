// Image files for the imaging core, through Qt's image readers and writers (PNG 8 and 16-bit,
// TIFF, JPEG and whatever else the installed plug-ins read). The only part of the core that
// uses Qt.
#pragma once

#include "Image.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class QImage;

namespace standin::imaging {

// The file's pixels as 8-bit values: one channel for grey files, three for colour, four when
// the file has alpha (never premultiplied). Deeper files are rounded to 8 bits.
Result<Image8> imgReadImage8(const std::string& path);
// The same as 0..1 values; 16-bit files keep their precision.
Result<ImageF> imgReadImageF(const std::string& path);

// Writes in the format the file name's extension names. quality (0..100, -1 for the
// writer's default) serves lossy formats. A grey-alpha image is written as RGBA. The file is
// written whole or not at all (see stWriteFileWhole); a failure gives the reason without the
// path, which the caller names as its user knows it.
Status stWriteImage(const std::string& path, const Image8& image, int quality = -1);
// Written with 16 bits a channel where the format has them (PNG, TIFF), else 8; values
// outside 0..1 are clamped.
Status stWriteImage(const std::string& path, const ImageF& image, int quality = -1);
// The same for a QImage as it is; beforeReplace as for stWriteFileWhole.
Status stWriteImage(
    const std::string& path, const QImage& image, int quality = -1, const std::function<bool()>& beforeReplace = {});

// The bytes stWriteImage writes for a QImage, for a caller that encodes several files at once
// and writes them itself.
Result<std::string> strEncodeImage(const std::string& path, const QImage& image, int quality = -1);

// Images encoded by the toolkit's writer so far (every other goes through a writer of our
// own): what the render checks and benches watch to see that their frames take the fast way.
std::uint64_t uiToolkitEncodes();

// Writes the bytes under a temporary name in the path's folder and renames that file over the
// path, so that no partial file ever carries the name and an earlier file of that name stays
// whole until then. Every write, the flush to the disk and the close are checked (a full disk
// or a file-size limit fails here); beforeReplace, when given, runs once the bytes are on the
// disk, and false from it abandons the file. No temporary file stays behind.
Status stWriteFileWhole(
    const std::string& path, const char* data, std::size_t size, const std::function<bool()>& beforeReplace = {});

// Removes from the folder the temporaries our writers left when they were stopped part-way
// (a killed process): hidden files named exactly as stWriteFileWhole (".NAME.<16 hex
// digits>.part") or the movie writer (".NAME.<6 letters>.partial") name theirs,
// owned by this user, not written to for a minute and locked by no write (every write locks
// its temporary while it lasts). Every other file stays. With onceAFolder, a folder already
// swept by this process is not read again (a render writes a folder thousands of times).
void vRemoveStaleTemporaries(const std::string& folder, bool onceAFolder = true);
// Whether a file name is one our writers give their temporaries.
bool bIsWriterTemporaryName(const std::string& name);

// Conversions for the stand-in's own frames: a copy either way.
Image8 imgFromQImage(const QImage& image);
QImage qimgFromImage(const Image8& image);
// 16 bits a channel (grey, RGBX or RGBA), values rounded and clamped to 0..1.
QImage qimgDeepFromImage(const ImageF& image);
// Whether a QImage holds more than 8 bits a sample (16-bit or half/float formats).
bool bIsDeepImage(const QImage& image);

} // namespace standin::imaging
