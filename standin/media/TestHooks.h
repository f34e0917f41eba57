// Test controls of image and movie files: the own PNG decoder, files read through a
// colour-space conversion, the image I/O router and the folders its writers refuse.
#pragma once

#include <QImage>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
// Forgets every file the image I/O router holds open, and the read-only folder.
void vResetImageIO();
// Called on the user-interface thread each time the image I/O library's resources are
// released at quit; an empty function clears it.
void vOnResourcesDestroyed(std::function<void()> hook);
// A folder the stand-in's writes fail in as on a read-only file system (for tests running
// with rights that ignore folder permissions); an empty path clears it.
void vSetReadOnlyFolder(const QString& folder);
bool bIsReadOnlyFolder(const QString& folder);
// Replaces the image I/O subsystem definitions; an empty list restores the built-in ones.
struct SubsystemSpec {
    std::string strName;
    unsigned int uiFlags = 0;
    std::vector<std::pair<std::string, std::string>> vecRead; // absent when empty and !bHasRead
    std::vector<std::pair<std::string, std::string>> vecWrite;
    bool bHasRead = true;
    bool bHasWrite = true;
    std::string strDefaultExtension;
};
void vSetSubsystemDefinitions(const std::vector<SubsystemSpec>& specs);

} // namespace standin::testing
