// Images the engine lays over the view, drawn as the displayed clip's frames are.
#pragma once

#include "cwbase.h"

#include <QImage>
#include <string>

namespace standin {

// Draws the image (32-bit blue, green, red, alpha rows) in the place of the displayed clip's
// frame, into the current OpenGL context; with blend, mixed into what is drawn there by its
// alpha. False with the reason in errorText.
bool bDrawImageOverView(
    CW_Instance project, const QImage& image, const char* operation, std::string& errorText, bool blend = false);

} // namespace standin
