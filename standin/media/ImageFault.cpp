#include "media/ImageFault.h"

#include "media/FrameFile.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>

namespace standin::imaging {

namespace {

// What is wrong with a PNG file, by a walk over its chunks: cut short (and where), a side of
// zero or a damaged header; empty for a file that is no PNG or whose chunks are whole.
std::string strPngFault(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const QByteArray head = file.read(33);
    if (!head.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    const auto cut = [&](const std::string& where) {
        return "it is cut short: the file ends after " + std::to_string(size) + " bytes, " + where;
    };
    if (head.size() < 33)
        return cut("inside its header (the first 33 bytes)");
    const auto* b = reinterpret_cast<const uchar*>(head.constData());
    if (qFromBigEndian<quint32>(b + 8) != 13 || head.mid(12, 4) != "IHDR")
        return "its header is damaged: it does not start with the image's size";
    const quint32 width = qFromBigEndian<quint32>(b + 16), height = qFromBigEndian<quint32>(b + 20);
    if (width == 0 || height == 0)
        return std::string("its header gives a ") + (width == 0 ? "width" : "height") + " of zero";
    if (width > quint32(kiLargestFrameSide) || height > quint32(kiLargestFrameSide))
        return "its header claims " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels, beyond the limit of " + std::to_string(kiLargestFrameSide) + " pixels a side";
    // Each chunk: its length, type, data and check sum; the last is "IEND".
    for (qint64 at = 8; at < size;) {
        uchar chunk[8];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(chunk), 8) != 8)
            return cut("inside the header of a chunk at byte " + std::to_string(at));
        const qint64 end = at + 12 + qint64(qFromBigEndian<quint32>(chunk));
        const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
        if (end > size)
            return cut("inside its \"" + type + "\" chunk, which starts at byte " + std::to_string(at) + " and needs "
                + std::to_string(end) + " bytes");
        if (type == "IEND")
            return {};
        at = end;
    }
    return cut("before its end chunk");
}

// A TIFF file cut short before or inside its first directory (writers put it after the
// pixels, so a cut anywhere takes it); empty for any other file.
std::string strTiffFault(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    const QByteArray head = file.read(8);
    const bool little = head.startsWith(QByteArrayLiteral("II\x2a\0"));
    if (head.size() < 8 || !(little || head.startsWith(QByteArrayLiteral("MM\0\x2a"))))
        return {};
    const auto u32 = [&](const char* b) { return little ? qFromLittleEndian<quint32>(b) : qFromBigEndian<quint32>(b); };
    const auto cut = [&](const std::string& where) {
        return "it is cut short: the file ends after " + std::to_string(size) + " bytes, " + where;
    };
    // The directory: a count of entries, 12 bytes each, and the next directory's offset.
    const qint64 at = u32(head.constData() + 4);
    char count[2];
    if (!file.seek(at) || file.read(count, 2) != 2)
        return cut("before its directory at byte " + std::to_string(at));
    const qint64 end
        = at + 2 + 12 * qint64(little ? qFromLittleEndian<quint16>(count) : qFromBigEndian<quint16>(count)) + 4;
    if (end > size)
        return cut("inside its directory, which starts at byte " + std::to_string(at) + " and needs "
            + std::to_string(end) + " bytes");
    return {};
}

} // namespace

std::string strImageReadFault(const QString& path, const std::string& readerError)
{
    // A file that cannot be opened, or of no type read, keeps the reader's words.
    QImageReader reader(path);
    if (!reader.canRead())
        return readerError.empty() ? reader.errorString().toStdString() : readerError;
    for (const std::string& fault : {strPngFault(path), strTiffFault(path)})
        if (!fault.empty())
            return fault;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return "its header is damaged, or it claims a size beyond the limit of " + std::to_string(kiLargestFrameSide)
            + " pixels a side";
    return "it is cut short, or its pixels are packed in a way this program does not read (" + readerError + ")";
}

} // namespace standin::imaging
