// Fuzz target of the DPX, Cineon and OpenEXR reading paths: any bytes read through the film
// formats' image reader, its size asked first as the probe asks it, and through the film-file
// module the renders read frames with, as a file of each format. A picture must be of the size
// its header told; nothing may read past its bounds.
#include "FilmFileModule.h"

// The module's entry, linked in here rather than loaded.
extern "C" const PlintraFilmFiles* plintraFilmFiles();

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtPlugin>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

Q_IMPORT_PLUGIN(FilmImagePlugin)

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Smaller than the program's 512 MB to keep runs quick, as the module's sides are below: a
    // header may state a display window far larger than its data, and a 386-byte OpenEXR file
    // whose 9484x1793 picture fits the program's limit took 7 s under the sanitizers to fill.
    QImageReader::setAllocationLimit(32);
    return 0;
}

namespace {

// The bytes as a file of the given suffix, read header first and then whole, as the renders
// read a frame; sides are bounded as the program bounds them, smaller here to keep runs quick.
void vReadThroughModule(const std::uint8_t* data, std::size_t size, const char* suffix)
{
    const std::string path = "/tmp/fuzz_filmimage." + std::to_string(::getpid()) + "." + suffix;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    const bool whole = std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (whole) {
        const PlintraFilmFiles* module = plintraFilmFiles();
        PlintraFilmHeader header {};
        char error[256] = {};
        if (void* handle = module->pOpen(path.c_str(), 1024, &header, error, int(sizeof error))) {
            if (header.iWidth <= 0 || header.iHeight <= 0 || header.iChannels <= 0 || header.iWidth > 1024
                || header.iHeight > 1024 || header.iChannels > 64) {
                std::fprintf(stderr, "The module opened a %s file of %d x %d x %d.\n", suffix, header.iWidth,
                    header.iHeight, header.iChannels);
                std::abort();
            }
            std::vector<float> pixels(std::size_t(header.iWidth) * std::size_t(header.iHeight)
                * std::size_t(header.iChannels));
            module->iRead(handle, kFilmFloat, pixels.data(), error, int(sizeof error));
            // As the frame reader reads: at the file's own type, in pieces of rows.
            const int half = header.iHeight / 2;
            if (half > 0)
                module->iReadRows(handle, header.iType, 0, half, pixels.data(), 0, error, int(sizeof error));
            module->iReadRows(handle, header.iType, half, header.iHeight, pixels.data(), 0, error, int(sizeof error));
            module->vClose(handle);
        }
    }
    std::remove(path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const char* suffix : {"dpx", "cin", "exr"})
        vReadThroughModule(data, size, suffix);

    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const char* format : {"dpx", "cin", "exr"}) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, format);
        const QSize told = reader.size();
        const QImage image = reader.read();
        if (!image.isNull() && told.isValid() && image.size() != told) {
            std::fprintf(stderr, "The %s reader read another size than its header told.\n", format);
            std::abort();
        }
    }
    return 0;
}
