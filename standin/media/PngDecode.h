// A PNG decoder for the frames the viewer shows: straight into 32-bit rows of the toolkit's
// B, G, R, A order, inflating the whole image at once, and, for 16 bits a channel, undoing
// the row filters on the upper bytes alone (the lower ones are not shown).
#pragma once

#include "imaging/Image.h"

#include <QByteArray>
#include <QImage>

namespace standin {

// The picture of PNG data as Format_RGB32 (no alpha) or Format_ARGB32: samples of 16 bits
// keep their upper byte. A null image for whatever it does not decode itself, so that the
// caller asks the toolkit's reader, which the engine reads frames with: what that reader
// refuses (a wrong checksum, chunks out of order or unknown to the format, damaged or missing
// data, sides over 1,000,000 pixels, a picture over the reader's allocation limit), and what
// it reads differently (interlaced images, palettes, fewer than 8 bits a sample,
// transparency chunks, anything unusual in the data). So a picture this decodes, that reader
// reads the same, and no memory is taken for a picture before its header passed the limits.
QImage imgDecodePng(const QByteArray& data);

// The picture of 16-bit grey, RGB or RGBA PNG data at its depth: each sample as value / 65535,
// as the engine's frame reader gives it. Empty for 8-bit data, grey with alpha, and whatever
// imgDecodePng leaves to the toolkit's reader.
imaging::ImageF imgDecodePng16(const QByteArray& data);

} // namespace standin
