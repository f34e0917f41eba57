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
// disk, and false from it abandons the file. The temporary stays open until it has its name
// or is gone; none stays behind.
Status stWriteFileWhole(
    const std::string& path, const char* data, std::size_t size, const std::function<bool()>& beforeReplace = {});

// Temporaries our writers make beside the files they write, under names that carry our mark,
// so that no user's file is ever taken for one: ".NAME.plintra-tmp-<16 hex digits>" while a
// write lasts (the writer holds it open throughout), ".NAME.plintra-staged-<16 hex digits>"
// for a finished file waiting, closed, for the others of its set to take their names.
enum class TemporaryKind { Writing, Staged };
// The name of a new temporary for the file of that name (NAME is its first 200 bytes).
std::string strTemporaryName(const std::string& fileName, TemporaryKind kind = TemporaryKind::Writing);
// Whether a file name is one strTemporaryName gives, exactly; its kind in `kind`.
bool bIsWriterTemporaryName(const std::string& name, TemporaryKind* kind = nullptr);
// Creates a temporary of the Writing kind beside the file at path, never over another file,
// and opens it for writing: its descriptor, and its path in `temporary`.
Result<int> resCreateTemporary(const std::string& path, std::string& temporary);

// Removes from the folder the temporaries our writers left when they were stopped part-way
// (a killed process): regular files named exactly as strTemporaryName names them, owned by
// this user, not written to for a minute (Writing) or a day (Staged), and open in no process
// at all, ours or another's (a write lease, which the system grants only then, answers that).
// Every other file stays; where leases are not had, nothing is removed. With onceAFolder, a
// folder already swept by this process is not read again (a render writes a folder thousands
// of times).
void vRemoveStaleTemporaries(const std::string& folder, bool onceAFolder = true);

// The system's reason for an error number, as the messages give it.
std::string strSystemReason(int error);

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
