// The image I/O library's subsystem definitions: what the stand-in's readers and writers
// handle, and the numerical library's image format codes.
#include "brandor.h"
#include "tamsin.h"
#include "media/TestHooks.h"

#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <vector>

namespace {

// Guards both vectors below. The two functions that lock it call the build and refresh helpers
// with it held, so those helpers must not lock it again: a QMutex is not recursive and would
// deadlock.
QMutex g_ifMutex;
std::vector<std::unique_ptr<BRD_ImageIO_Subsystem_Definition>> g_ifDefinitions;
// Borrowed addresses of the objects g_ifDefinitions owns, in the same order, kept as the plain
// array that callers are handed. They dangle once that vector is cleared, until vIfRefreshPointers
// runs.
std::vector<const BRD_ImageIO_Subsystem_Definition*> g_ifPointers;

using IfMap = std::map<std::string, std::string>;

// Keeps only the types whose every pattern the toolkit can read (or write).
std::shared_ptr<IfMap> pIfFiltered(const IfMap& candidates, bool write)
{
    const QList<QByteArray> formats
        = write ? QImageWriter::supportedImageFormats() : QImageReader::supportedImageFormats();
    auto map = std::make_shared<IfMap>();
    for (const auto& [type, patterns] : candidates) {
        bool supported = true;
        // Dropping the first two characters turns "*.jpg" into "jpg", the form the toolkit lists.
        // For "*.jpg;*.jpeg" both names must be listed; if one is missing, the whole jpeg type is
        // left out.
        for (const QByteArray& pattern : QByteArray::fromStdString(patterns).split(';'))
            supported = supported && formats.contains(pattern.mid(2).toLower());
        if (supported)
            (*map)[type] = patterns;
    }
    return map;
}

// Call with g_ifMutex held, and follow with vIfRefreshPointers before unlocking, since the clear
// destroys what g_ifPointers points at.
void vIfBuildDefaults()
{
    g_ifDefinitions.clear();
    auto stills = std::make_unique<BRD_ImageIO_Subsystem_Definition>();
    stills->strName = "Tamsin";
    stills->uiFlags = 1;
    const IfMap images = {{"bmp", "*.bmp"}, {"cineon", "*.cin"}, {"dpx", "*.dpx"}, {"exr", "*.exr"},
        {"jpeg", "*.jpg;*.jpeg"}, {"png", "*.png"}, {"ppm", "*.ppm"}, {"tiff", "*.tif;*.tiff"}};
    stills->pReadMap = pIfFiltered(images, false);
    stills->pWriteMap = pIfFiltered(images, true);
    stills->strDefaultExtension = "*.tif;*.tiff";
    g_ifDefinitions.push_back(std::move(stills));

    // Pictures that are read but never written by the engine.
    auto web = std::make_unique<BRD_ImageIO_Subsystem_Definition>();
    web->strName = "Web";
    web->uiFlags = 1;
    web->pReadMap = pIfFiltered({{"gif", "*.gif"}, {"webp", "*.webp"}}, false);
    web->strDefaultExtension = "*.png";
    g_ifDefinitions.push_back(std::move(web));

    // Movies: read as clips and written by renders (selector 6 asks for the writable ones).
    auto movies = std::make_unique<BRD_ImageIO_Subsystem_Definition>();
    movies->strName = "Movie";
    movies->uiFlags = 6;
    // Not passed through pIfFiltered, which knows only the toolkit's image formats and would judge
    // movie types by them.
    movies->pReadMap = std::make_shared<IfMap>(IfMap {{"avi", "*.avi"}, {"matroska", "*.mkv;*.webm"},
        {"mpeg-4", "*.mp4;*.m4v"}, {"mxf", "*.mxf"}, {"quicktime", "*.mov"}});
    movies->pWriteMap = std::make_shared<IfMap>(IfMap {{"quicktime", "*.mov"}});
    movies->strDefaultExtension = "*.mov";
    g_ifDefinitions.push_back(std::move(movies));
}

void vIfRefreshPointers()
{
    g_ifPointers.clear();
    for (const auto& definition : g_ifDefinitions)
        g_ifPointers.push_back(definition.get());
}

} // namespace

unsigned int uiBRD_GetSubsystemDefinitions(const BRD_ImageIO_Subsystem_Definition* const*& definitions)
{
    QMutexLocker lock(&g_ifMutex);
    // The first call builds the defaults, unless vSetSubsystemDefinitions has already filled the
    // table.
    if (g_ifDefinitions.empty() && g_ifPointers.empty()) {
        vIfBuildDefaults();
        vIfRefreshPointers();
    }
    // The caller gets the array itself, not a copy, and the lock ends on return: the pointer holds
    // only until vSetSubsystemDefinitions next rebuilds the table.
    definitions = g_ifPointers.data();
    return unsigned(g_ifPointers.size());
}

// These codes match those iFormatCode in ImageIO.cpp gives for the same suffixes, so change both
// together.
int tam_image_interpret_format_string(const char* formatUtf8)
{
    // The film formats come after the numbers the earlier ones keep in stored projects.
    static const std::pair<const char*, int> kCodes[] = {{"*.tif", 1}, {"*.tiff", 2}, {"*.png", 3}, {"*.jpg", 4},
        {"*.jpeg", 5}, {"*.bmp", 6}, {"*.ppm", 7}, {"*.dpx", 11}, {"*.cin", 12}, {"*.exr", 13}};
    const QByteArray text = QByteArray(formatUtf8 ? formatUtf8 : "").trimmed().toLower();
    // Table order decides, not the order in the text: "*.png *.tif" gives 1. A pattern must be a
    // whole space-separated word.
    for (const auto& [pattern, code] : kCodes) {
        if (text.split(' ').contains(QByteArray(pattern)))
            return code;
    }
    // Null, empty or unlisted text ends here.
    return 10;
}

// Takes the codes of tam_image_interpret_format_string; 4 and 5 are both JPEG, and the fallback 10
// counts as uncompressed.
bool tam_image_file_format_compressed(int format)
{
    // PNG, JPEG and OpenEXR compress; TIFF, BMP, PPM, DPX and Cineon are written uncompressed.
    return format == 3 || format == 4 || format == 5 || format == 13;
}

namespace standin::testing {

// Replaces the whole table; an empty list restores the defaults. Arrays handed out earlier become
// invalid.
void vSetSubsystemDefinitions(const std::vector<SubsystemSpec>& specs)
{
    QMutexLocker lock(&g_ifMutex);
    if (specs.empty()) {
        vIfBuildDefaults();
        vIfRefreshPointers();
        return;
    }
    g_ifDefinitions.clear();
    for (const SubsystemSpec& spec : specs) {
        auto definition = std::make_unique<BRD_ImageIO_Subsystem_Definition>();
        definition->strName = spec.strName;
        definition->uiFlags = spec.uiFlags;
        // Without the flag the map stays unset, which differs from a flagged but empty list, which
        // gives an empty map.
        if (spec.bHasRead)
            definition->pReadMap = std::make_shared<IfMap>(spec.vecRead.begin(), spec.vecRead.end());
        if (spec.bHasWrite)
            definition->pWriteMap = std::make_shared<IfMap>(spec.vecWrite.begin(), spec.vecWrite.end());
        definition->strDefaultExtension = spec.strDefaultExtension;
        g_ifDefinitions.push_back(std::move(definition));
    }
    vIfRefreshPointers();
}

} // namespace standin::testing
