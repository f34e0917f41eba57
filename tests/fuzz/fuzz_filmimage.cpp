// Fuzz target of the DPX, Cineon and OpenEXR reading path: any bytes read through the film
// formats' image reader as clips read them, its size asked first as the probe asks it. A
// picture it reads must be of the size the header told; nothing may read past its bounds.
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtPlugin>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_PLUGIN(FilmImagePlugin)

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The frame memory a clip may take, as the program sets it.
    QImageReader::setAllocationLimit(512);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
