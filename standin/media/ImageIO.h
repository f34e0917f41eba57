// What the image files' readers and writers promise the rooms above: the file of a clip's
// frame, which types can be written, and how large a frame number in a file name can be; and
// the warning told to the user through the call-backs they keep.
#pragma once

#include "cwbase.h"

#include <QString>
#include <string>

namespace standin {

// The largest frame number a file name carries; a larger number is part of the name.
constexpr int kiLargestFileNumber = 1 << 30;

// Whether files of the type can be written with that image format (0 grey, 1 grey and
// alpha, 2 RGB, 3 RGBA) and pixel type (1 8-bit, 3 16-bit, 8 float).
bool bCanWriteImageType(const QString& extension, int imageFormat, int pixelType);

// The folder the built-in clips (the logo and the grids) name: their file name is a picture
// of the program's own resources, never a file on disk.
inline constexpr char kszResourceClipFolder[] = "CWK-Resource:Unique?";
bool bIsResourceClip(const CW_ClipInfo& files);

// The file of a clip's frame, read or written: a numbered file of the sequence, the one file
// of a single image, a movie's frame address, the resource path (":/...") of a built-in
// clip's picture, which every frame of it shows; empty for a frame of a sparse clip that has
// no image.
QString qstrFrameFilePath(const CW_ClipInfo& files, unsigned int frame);

// Tells the user the text as a warning under the title (the module or the operation that
// warns), through the user interface's warning call-back when it has set one.
void vWarnUser(const char* title, const std::string& text);

} // namespace standin
