// Image files through the toolkit's readers, the whole-file write every frame file's bytes
// take to the disk, and the conversions between the toolkit's images and ours. Frames are
// encoded by FrameFile.h.
#pragma once

#include "imaging/Image.h"
#include "imaging/Result.h"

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
// 32-bit floats a channel (RGBX, grey in all three, or RGBA), values as they are.
QImage qimgFloatFromImage(const ImageF& image);
// Whether a QImage holds more than 8 bits a sample (16-bit or half/float formats).
bool bIsDeepImage(const QImage& image);

} // namespace standin::imaging
