// Test controls of image and movie reading: the own PNG decoder, files read through a
// colour-space conversion.
#pragma once

#include "model/TestHooks.h"

#include <QImage>
#include <QString>
#include <cstddef>

namespace standin::testing {

// The largest buffer the own PNG decoder asked for (inflated rows or picture) since the last
// reset, in bytes.
size_t uiGetLargestPngDecodeRequest();
void vResetLargestPngDecodeRequest();
// The largest picture, in pixels, a movie decoder asked a frame buffer for since the last
// reset.
long long llGetLargestMoviePicture();
void vResetLargestMoviePicture();
// A clip file as the engine works on it through the colour-space conversion recorded for its
// files, in the working type's format (32-bit float, 16-bit or 8-bit RGBA); null when no
// conversion is recorded.
QImage imgReadThroughConversion(const QString& path);

} // namespace standin::testing
