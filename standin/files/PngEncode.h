// A fast PNG encoder for rendered frames: 8-bit RGB from 32-bit rows, each row with the "Sub"
// filter, deflated at the lowest level, so that an HD frame is encoded in a small part of
// the time the toolkit's writer takes (files are larger, as its fastest setting makes them).
#pragma once

#include <QByteArray>
#include <QImage>

namespace standin {

// The PNG data of the image (any format; converted to Format_RGB32, its alpha dropped); empty
// for a null image or when the data cannot be made.
QByteArray baEncodePngFast(const QImage& image);

} // namespace standin
