#include "TestEnvironment.h"

#include "standin/media/PngDecode.h"

#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "standin/testing/testing.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// A picture that makes the encoder use every row filter: gradients, a disc, and a grain
// that differs in every sample (so the lower byte of 16-bit samples matters too).
QImage imgPdPicture(QImage::Format format, int width, int height)
{
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, width, height);
        gradient.setColorAt(0.0, QColor(250, 20, 90, 255));
        gradient.setColorAt(1.0, QColor(10, 200, 240, 60));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawEllipse(QPoint(width / 3, height / 2), height / 3, height / 3);
    }
    quint32 seed = 22695477u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            QColor c = image.pixelColor(x, y);
            const int grain = int(seed >> 27) - 16;
            c.setRgba64(QRgba64::fromRgba64(quint16(std::clamp(int(c.rgba64().red()) + grain * 37, 0, 65535)),
                quint16(std::clamp(int(c.rgba64().green()) - grain * 53, 0, 65535)), c.rgba64().blue(),
                c.rgba64().alpha()));
            image.setPixelColor(x, y, c);
        }
    }
    return image;
}

QByteArray baPdPng(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.write(image);
    return data;
}

// The toolkit's own reading of the data, in the decoder's format.
QImage imgPdReference(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QImage image = reader.read();
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

// The format's CRC-32, bit by bit: a reference of its own for the checksums the files carry.
quint32 uiPdCrc(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xffffffffu;
}

QByteArray baPdBigEndian(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

struct PdChunk {
    QByteArray type;
    QByteArray body;
    // A checksum one bit off.
    bool bBadCrc = false;
};

// The signature and the chunks, each with its checksum.
QByteArray baPdFile(const std::vector<PdChunk>& chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    for (const PdChunk& chunk : chunks) {
        png += baPdBigEndian(quint32(chunk.body.size()));
        png += chunk.type + chunk.body;
        png += baPdBigEndian(uiPdCrc(chunk.type + chunk.body) ^ (chunk.bBadCrc ? 1u : 0u));
    }
    return png;
}

QByteArray baPdHeader(quint32 width, quint32 height, int depth, int colourType, int interlace = 0, int compression = 0)
{
    QByteArray body = baPdBigEndian(width) + baPdBigEndian(height);
    for (const int value : {depth, colourType, compression, 0, interlace})
        body.append(char(value));
    return body;
}

// The toolkit's compression is a zlib stream behind a four-byte length.
QByteArray baPdZlib(const QByteArray& raw, int level = -1)
{
    return qCompress(raw, level).mid(4);
}

int iPdChannels(int colourType)
{
    return colourType == 0 ? 1 : colourType == 2 ? 3 : colourType == 4 ? 2 : 4;
}

// Rows of samples where every byte has its own value, so a byte taken from the wrong place shows.
std::vector<QByteArray> vecPdSamples(int width, int height, int bytesPerPixel, quint32 seed)
{
    std::vector<QByteArray> rows;
    for (int y = 0; y < height; ++y) {
        QByteArray row;
        for (int i = 0; i < width * bytesPerPixel; ++i) {
            seed = seed * 1103515245u + 12345u;
            row.append(char(seed >> 16));
        }
        rows.push_back(row);
    }
    return rows;
}

// Rows that change smoothly: large pictures that compress well.
std::vector<QByteArray> vecPdGradient(int width, int height, int bytesPerPixel)
{
    std::vector<QByteArray> rows;
    for (int y = 0; y < height; ++y) {
        QByteArray row(width * bytesPerPixel, '\0');
        for (int i = 0; i < row.size(); ++i)
            row[i] = char((i / bytesPerPixel + 3 * y + 41 * (i % bytesPerPixel)) & 0xff);
        rows.push_back(row);
    }
    return rows;
}

// The rows as the format stores them: each behind its filter byte, put through the filter.
QByteArray baPdFiltered(const std::vector<QByteArray>& rows, int bpp, int filter)
{
    QByteArray raw;
    QByteArray above(rows.front().size(), '\0');
    for (const QByteArray& row : rows) {
        raw.append(char(filter));
        for (int i = 0; i < row.size(); ++i) {
            const int x = quint8(row[i]);
            const int a = i >= bpp ? quint8(row[i - bpp]) : 0;
            const int b = quint8(above[i]);
            const int c = i >= bpp ? quint8(above[i - bpp]) : 0;
            int predicted = 0;
            if (filter == 1)
                predicted = a;
            else if (filter == 2)
                predicted = b;
            else if (filter == 3)
                predicted = (a + b) / 2;
            else if (filter == 4) {
                const int p = a + b - c;
                const int pa = std::abs(p - a);
                const int pb = std::abs(p - b);
                const int pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            raw.append(char((x - predicted) & 0xff));
        }
        above = row;
    }
    return raw;
}

// The rows in the seven passes of an interlaced file, unfiltered.
QByteArray baPdInterlaced(const std::vector<QByteArray>& rows, int width, int bpp)
{
    const int passes[7][4]
        = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const auto& [x0, y0, dx, dy] : passes) {
        if (x0 >= width)
            continue;
        for (int y = y0; y < int(rows.size()); y += dy) {
            raw.append('\0');
            for (int x = x0; x < width; x += dx)
                raw.append(rows[size_t(y)].mid(x * bpp, bpp));
        }
    }
    return raw;
}

// A PNG of the given samples (rows of channels x bytes a sample, big-endian), every row put
// through the one filter, written the way the format describes.
QByteArray baPdEncode(const std::vector<QByteArray>& rows, int width, int colourType, int depth, int filter)
{
    const int bpp = iPdChannels(colourType) * depth / 8;
    return baPdFile({{"IHDR", baPdHeader(quint32(width), quint32(rows.size()), depth, colourType)},
        {"IDAT", baPdZlib(baPdFiltered(rows, bpp, filter))}, {"IEND", {}}});
}

// Both pictures as 32-bit words of the decoder's order; the largest difference of a channel,
// or -1 when their sizes differ.
int iPdWorstDifference(const QImage& one, const QImage& other)
{
    if (one.size() != other.size())
        return -1;
    const QImage a = one.convertToFormat(QImage::Format_ARGB32);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const quint32*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const quint32*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((p[x] >> shift) & 0xff) - int((q[x] >> shift) & 0xff)));
    }
    return worst;
}

// Sets the toolkit's allocation limit while it lives.
class PdAllocationLimit {
public:
    explicit PdAllocationLimit(int megabytes)
        : m_iBefore(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(megabytes);
    }
    ~PdAllocationLimit() { QImageReader::setAllocationLimit(m_iBefore); }
    PdAllocationLimit(const PdAllocationLimit&) = delete;
    PdAllocationLimit& operator=(const PdAllocationLimit&) = delete;

private:
    int m_iBefore;
};

// The process's peak of resident memory, in kilobytes, since the last vPdResetPeak; -1 where
// the system does not tell.
long long iPdPeakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

bool bPdResetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// Decodes the rows written with the one filter and compares every pixel with the samples.
void vCheckDecoded(
    const std::vector<QByteArray>& rows, int width, int height, int colourType, int depth, int filter)
{
    const int channels = iPdChannels(colourType);
    const int sampleBytes = depth / 8;
    const QImage decoded = standin::imgDecodePng(baPdEncode(rows, width, colourType, depth, filter));
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), QSize(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The upper byte of each sample.
            auto sample
                = [&](int channel) { return int(quint8(rows[size_t(y)][(x * channels + channel) * sampleBytes])); };
            const bool grey = channels <= 2;
            const int r = sample(0);
            const int g = grey ? r : sample(1);
            const int b = grey ? r : sample(2);
            const int a = channels == 2 ? sample(1) : channels == 4 ? sample(3) : 255;
            const QRgb got = reinterpret_cast<const QRgb*>(decoded.constScanLine(y))[x];
            QVERIFY2(got == qRgba(r, g, b, a),
                qPrintable(QStringLiteral("width %5, %1,%2: %3 for %4")
                               .arg(x)
                               .arg(y)
                               .arg(got, 8, 16)
                               .arg(qRgba(r, g, b, a), 8, 16)
                               .arg(width)));
        }
    }
    // At depth: whole 16-bit samples, lower bytes through the filters too, as value / 65535.
    const standin::imaging::ImageF deep = standin::imgDecodePng16(baPdEncode(rows, width, colourType, depth, filter));
    if (depth != 16 || channels == 2) {
        QVERIFY(deep.empty());
        return;
    }
    QVERIFY(!deep.empty());
    QCOMPARE(deep.channels(), channels);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i) {
            const int value = (int(quint8(rows[size_t(y)][2 * i])) << 8) | int(quint8(rows[size_t(y)][2 * i + 1]));
            QVERIFY2(deep.row(y)[i] == float(value) / 65535.0f,
                qPrintable(QStringLiteral("width %1, row %2, sample %3: %4 for %5")
                               .arg(width)
                               .arg(y)
                               .arg(i)
                               .arg(double(deep.row(y)[i]) * 65535.0)
                               .arg(value)));
        }
}

} // namespace

class TstPngDecode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // One clip of one frame, read by the engine as renders read it and by the viewer's
        // frame store as the viewer and the tracker read it.
        m_project = standin::testing::pCreateProject();
        CW_ClipInfo files;
        files.qstrFolder = m_dir.path();
        files.qstrFileName = QStringLiteral("plate.");
        files.qstrThirdPart = QStringLiteral(".png");
        files.iFirstFileNumber = 1001;
        files.iLastFileNumber = 1001;
        files.iThirdNumber = 4;
        standin::testing::vSetClipListing(m_project, 1, QStringLiteral("plate"), files);
        m_qstrFrame = standin::qstrClipFramePath(m_project, 1, 0);
        QCOMPARE(QFileInfo(m_qstrFrame).fileName(), QStringLiteral("plate.1001.png"));
    }

    void cleanupTestCase() { standin::testing::vReset(); }

    void readsAsTheEngineReads_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The toolkit's allocation limit in megabytes for the row; 0 keeps its own.
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("engineReads");
        QTest::addColumn<bool>("oursDecodes");
        // 16-bit samples keep their upper byte where the toolkit rounds: one level apart.
        QTest::addColumn<int>("tolerance");

        const int width = 20;
        const int height = 10;
        const std::vector<QByteArray> rows = vecPdSamples(width, height, 3, 11u);
        // Unfiltered, so that a test can change a row's filter byte.
        const QByteArray raw = baPdFiltered(rows, 3, 0);
        const QByteArray stream = baPdZlib(raw);
        const PdChunk ihdr {"IHDR", baPdHeader(width, height, 8, 2)};
        const PdChunk idat {"IDAT", stream};
        const PdChunk iend {"IEND", {}};
        const PdChunk text {"tEXt", QByteArray("Comment\0plate 1001", 18)};
        auto row
            = [](const char* name, const QByteArray& data, bool engineReads, bool oursDecodes, int tolerance = 0,
                  int limit = 0) { QTest::newRow(name) << data << limit << engineReads << oursDecodes << tolerance; };

        // Files both read, most of them the quick way.
        const char* kinds[4] = {"grey", "RGB", "grey and alpha", "RGBA"};
        const int types[4] = {0, 2, 4, 6};
        for (int k = 0; k < 4; ++k) {
            for (const int depth : {8, 16}) {
                const int bpp = iPdChannels(types[k]) * depth / 8;
                QTest::addRow("%d-bit %s", depth, kinds[k])
                    << baPdEncode(vecPdSamples(width, height, bpp, 5u + quint32(k)), width, types[k], depth, 4) << 0
                    << true << true << (depth == 16 ? 1 : 0);
            }
        }
        row("data in three IDAT chunks, one empty",
            baPdFile({ihdr, {"IDAT", stream.left(7)}, {"IDAT", {}}, {"IDAT", stream.mid(7)}, iend}), true, true);
        row("text and gamma chunks around the data",
            baPdFile({ihdr, {"gAMA", baPdBigEndian(45455)}, text, idat, text, iend}), true, true);
        row("bytes after IEND", baPdFile({ihdr, idat, iend}) + "and then some", true, true);
        row("bytes after the zlib stream", baPdFile({ihdr, {"IDAT", stream + "tail"}, iend}), true, true);
        {
            // Every row repeats the one above it, 601 bytes back, where the header declares a
            // window of 256 bytes: the toolkit's reader does not hold the stream to it.
            const std::vector<QByteArray> same(10, vecPdSamples(200, 1, 3, 3u).front());
            QByteArray narrow = baPdZlib(baPdFiltered(same, 3, 0));
            narrow[0] = char(0x08);
            narrow[1] = char(0x1d);
            row("a window narrower than the stream uses",
                baPdFile({{"IHDR", baPdHeader(200, 10, 8, 2)}, {"IDAT", narrow}, iend}), true, true);
        }
        row("1,000,000 pixels wide",
            baPdFile({{"IHDR", baPdHeader(1000000, 1, 8, 0)},
                {"IDAT", baPdZlib(baPdFiltered(vecPdGradient(1000000, 1, 1), 1, 0))}, iend}),
            true, true);

        // Files both read, left to the toolkit's reader.
        {
            QImage palette = imgPdPicture(QImage::Format_ARGB32, 40, 30).convertToFormat(QImage::Format_Indexed8);
            QVector<QRgb> colours = palette.colorTable();
            colours[0] = qRgba(10, 20, 30, 0);
            colours[1] = qRgba(200, 100, 50, 128);
            palette.setColorTable(colours);
            row("palette with transparent entries", baPdPng(palette), true, false);
        }
        {
            // The colour of the first pixel is the transparent one.
            QByteArray colour;
            for (int c = 0; c < 3; ++c)
                colour += QByteArray(1, '\0') + rows.front().at(c);
            row("RGB with a transparent colour", baPdFile({ihdr, {"tRNS", colour}, idat, iend}), true, false);
            const std::vector<QByteArray> grey = vecPdSamples(width, height, 2, 17u);
            row("16-bit grey with a transparent level",
                baPdFile({{"IHDR", baPdHeader(width, height, 16, 0)}, {"tRNS", grey.front().left(2)},
                    {"IDAT", baPdZlib(baPdFiltered(grey, 2, 0))}, iend}),
                true, false);
        }
        {
            // One pixel wide, the seven passes hold as many bytes as rows in order would.
            const std::vector<QByteArray> column = vecPdSamples(1, 9, 3, 23u);
            row("interlaced, one pixel wide",
                baPdFile({{"IHDR", baPdHeader(1, 9, 8, 2, 1)}, {"IDAT", baPdZlib(baPdInterlaced(column, 1, 3))}, iend}),
                true, false);
            const std::vector<QByteArray> rgba = vecPdSamples(13, 7, 4, 29u);
            row("interlaced",
                baPdFile({{"IHDR", baPdHeader(13, 7, 8, 6, 1)}, {"IDAT", baPdZlib(baPdInterlaced(rgba, 13, 4))}, iend}),
                true, false);
        }
        row("a text chunk with a wrong checksum", baPdFile({ihdr, {"tEXt", text.body, true}, idat, iend}), true, false);
        row("a stream a row longer than the picture",
            baPdFile({ihdr, {"IDAT", baPdZlib(raw + raw.right(3 * width + 1))}, iend}), true, false);
        row("an empty IDAT after a text chunk, the stream whole before",
            baPdFile({ihdr, idat, text, {"IDAT", {}}, iend}), true, false);
        row("a suggested palette", baPdFile({ihdr, {"PLTE", QByteArray(6, '\x40')}, idat, iend}), true, false);

        // Files both refuse.
        row("wrong checksum of IHDR", baPdFile({{"IHDR", ihdr.body, true}, idat, iend}), false, false);
        row("wrong checksum of IDAT", baPdFile({ihdr, {"IDAT", stream, true}, iend}), false, false);
        row("wrong checksum of IEND", baPdFile({ihdr, idat, {"IEND", {}, true}}), false, false);
        row("an unknown critical chunk before the data", baPdFile({ihdr, {"ABCD", "xy"}, idat, iend}), false, false);
        row("an unknown critical chunk after the data", baPdFile({ihdr, idat, {"ABCD", "xy"}, iend}), false, false);
        row("a digit in a chunk name", baPdFile({ihdr, {"tE1t", "xy"}, idat, iend}), false, false);
        row("a text chunk before IHDR", baPdFile({text, ihdr, idat, iend}), false, false);
        row("IDAT before IHDR", baPdFile({idat, ihdr, iend}), false, false);
        row("IHDR twice", baPdFile({ihdr, ihdr, idat, iend}), false, false);
        row("the data split by a text chunk",
            baPdFile({ihdr, {"IDAT", stream.left(10)}, text, {"IDAT", stream.mid(10)}, iend}), false, false);
        row("1,000,001 pixels wide",
            baPdFile({{"IHDR", baPdHeader(1000001, 1, 8, 0)},
                {"IDAT", baPdZlib(baPdFiltered(vecPdGradient(1000001, 1, 1), 1, 0))}, iend}),
            false, false);
        row("1,000,001 pixels high",
            baPdFile({{"IHDR", baPdHeader(1, 1000001, 8, 0)},
                {"IDAT", baPdZlib(baPdFiltered(vecPdGradient(1, 1000001, 1), 1, 0))}, iend}),
            false, false);
        row("no IEND", baPdFile({ihdr, idat}), false, false);
        row("cut inside the data", baPdFile({ihdr, idat, iend}).left(60), false, false);
        row("no data", baPdFile({ihdr, iend}), false, false);
        row("a stream a row short", baPdFile({ihdr, {"IDAT", baPdZlib(raw.left(raw.size() - 3 * width - 1))}, iend}),
            false, false);
        row("a stream a byte short", baPdFile({ihdr, {"IDAT", baPdZlib(raw.left(raw.size() - 1))}, iend}), false,
            false);
        {
            QByteArray unknown = raw;
            unknown[3 * (3 * width + 1)] = char(5);
            row("filter type 5", baPdFile({ihdr, {"IDAT", baPdZlib(unknown)}, iend}), false, false);
        }
        {
            QByteArray adler = stream;
            adler[adler.size() - 1] = char(adler.at(adler.size() - 1) ^ 1);
            row("a wrong Adler-32", baPdFile({ihdr, {"IDAT", adler}, iend}), false, false);
        }
        row("compression method 1", baPdFile({{"IHDR", baPdHeader(width, height, 8, 2, 0, 1)}, idat, iend}), false,
            false);
        row("interlace method 2", baPdFile({{"IHDR", baPdHeader(width, height, 8, 2, 2)}, idat, iend}), false, false);
        row("RGB at 4 bits a sample", baPdFile({{"IHDR", baPdHeader(width, height, 4, 2)}, idat, iend}), false, false);
        row("no width", baPdFile({{"IHDR", baPdHeader(0, height, 8, 2)}, idat, iend}), false, false);

        // The toolkit's allocation limit, as it counts: 4 bytes a pixel but for 16-bit colour
        // or alpha, 8.
        const struct {
            const char* name;
            int width;
            int height;
            int colourType;
            int depth;
            bool fits;
        } sized[] = {
            {"8-bit RGB at the limit", 512, 512, 2, 8, true},
            {"8-bit RGB a row over the limit", 512, 513, 2, 8, false},
            {"8-bit grey at the limit", 512, 512, 0, 8, true},
            {"8-bit grey a row over the limit", 512, 513, 0, 8, false},
            {"16-bit grey at the limit", 512, 512, 0, 16, true},
            {"16-bit grey a row over the limit", 512, 513, 0, 16, false},
            {"16-bit RGBA at the limit", 256, 512, 6, 16, true},
            {"16-bit RGBA a row over the limit", 256, 513, 6, 16, false},
        };
        for (const auto& s : sized) {
            const int bpp = iPdChannels(s.colourType) * s.depth / 8;
            row(s.name, baPdEncode(vecPdGradient(s.width, s.height, bpp), s.width, s.colourType, s.depth, 1), s.fits,
                s.fits, s.depth == 16 ? 1 : 0, 1);
        }
    }

    // The same file through the viewer's frame store (the own decoder, else the toolkit's
    // reader) and the engine's clip-frame reader: both refuse it, or both show the same.
    void readsAsTheEngineReads()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, limit);
        QFETCH(bool, engineReads);
        QFETCH(bool, oursDecodes);
        QFETCH(int, tolerance);
        std::optional<PdAllocationLimit> lowered;
        if (limit > 0)
            lowered.emplace(limit);
        {
            QFile file(m_qstrFrame);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(data), qint64(data.size()));
        }
        standin::vForgetDecodedFrame(m_qstrFrame);
        const QImage engine = standin::imgReadClipFrame(m_project, 1, 0);
        const QImage shown = standin::imgGetDecodedFrame(m_qstrFrame);
        const QImage ours = standin::imgDecodePng(data);
        QCOMPARE(!engine.isNull(), engineReads);
        QCOMPARE(!ours.isNull(), oursDecodes);
        QCOMPARE(!shown.isNull(), engineReads);
        if (engineReads) {
            const int worst = iPdWorstDifference(shown, engine);
            QVERIFY2(worst >= 0 && worst <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(worst)));
        }
    }

    void takesNoMemoryForMoreThanItsDataHolds_data()
    {
        QTest::addColumn<QByteArray>("data");
        // A zlib header and bytes that are not a stream.
        auto junk = [](qsizetype size) {
            QByteArray bytes("\x78\x9c", 2);
            bytes += QByteArray(size - 2, '\xa5');
            return bytes;
        };
        const PdChunk iend {"IEND", {}};
        // 2 GB of rows: as much as 2 MB of deflate can hold, more than the toolkit allows.
        const qsizetype most = qsizetype((quint64(16384) * (16384 * 8 + 1)) / 1032 + 1);
        QTest::newRow("16384 x 16384 16-bit RGBA over 2 MB")
            << baPdFile({{"IHDR", baPdHeader(16384, 16384, 16, 6)}, {"IDAT", junk(most)}, iend});
        // What the toolkit allows, over far less than deflate needs for it.
        QTest::newRow("4096 x 4096 16-bit RGBA over 100 bytes")
            << baPdFile({{"IHDR", baPdHeader(4096, 4096, 16, 6)}, {"IDAT", junk(100)}, iend});
    }

    void takesNoMemoryForMoreThanItsDataHolds()
    {
        QFETCH(QByteArray, data);
        standin::testing::vResetLargestPngDecodeRequest();
        QVERIFY(standin::imgDecodePng(data).isNull());
        QCOMPARE(standin::testing::uiGetLargestPngDecodeRequest(), size_t(0));
    }

    // A header the limit lets through, 64 MB of pixels, over a stream that holds 200 KB of rows
    // and ends: the image is taken, but only what the stream filled is ever touched.
    void memoryFollowsWhatTheDataHolds()
    {
        const QByteArray data = baPdFile(
            {{"IHDR", baPdHeader(4096, 4096, 16, 6)}, {"IDAT", baPdZlib(QByteArray(200000, '\0'), 0)}, {"IEND", {}}});
        if (!bPdResetPeak())
            QSKIP("The system does not reset the peak of resident memory.");
        const long long before = iPdPeakKilobytes();
        QVERIFY(before > 0);
        standin::testing::vResetLargestPngDecodeRequest();
        QVERIFY(standin::imgDecodePng(data).isNull());
        const size_t pixels = size_t(4096) * 4096 * 4;
        QVERIFY(standin::testing::uiGetLargestPngDecodeRequest() >= pixels);
        // The stream's 200 KB and some slack; AddressSanitizer marks the freed buffer in its
        // shadow memory, a byte for every eight.
        long long most = 2048;
#if defined(__SANITIZE_ADDRESS__)
        most += (long long)(pixels / 8 / 1024);
#endif
        const long long grown = iPdPeakKilobytes() - before;
        QVERIFY2(grown < most, qPrintable(QStringLiteral("the peak grew by %1 kB").arg(grown)));
    }

    void decodesAsTheToolkitReads_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<int>("tolerance");
        // 16-bit samples keep their upper byte where the toolkit rounds: one level apart.
        QTest::newRow("8-bit RGB") << int(QImage::Format_RGB32) << false << 0;
        QTest::newRow("8-bit RGBA") << int(QImage::Format_ARGB32) << true << 0;
        QTest::newRow("8-bit grey") << int(QImage::Format_Grayscale8) << false << 0;
        QTest::newRow("16-bit RGB") << int(QImage::Format_RGBX64) << false << 1;
        QTest::newRow("16-bit RGBA") << int(QImage::Format_RGBA64) << true << 1;
        QTest::newRow("16-bit grey") << int(QImage::Format_Grayscale16) << false << 1;
    }

    void decodesAsTheToolkitReads()
    {
        QFETCH(int, format);
        QFETCH(bool, alpha);
        QFETCH(int, tolerance);
        // An odd width: rows that are not a multiple of anything.
        const QByteArray data = baPdPng(imgPdPicture(QImage::Format(format), 173, 61));
        const QImage reference = imgPdReference(data);
        const QImage decoded = standin::imgDecodePng(data);
        QVERIFY(!decoded.isNull());
        QCOMPARE(decoded.size(), reference.size());
        QCOMPARE(decoded.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        int worst = 0;
        for (int y = 0; y < reference.height(); ++y) {
            const auto* a = reinterpret_cast<const quint32*>(decoded.constScanLine(y));
            const auto* b = reinterpret_cast<const quint32*>(reference.constScanLine(y));
            for (int x = 0; x < reference.width(); ++x)
                for (int shift = 0; shift < 32; shift += 8)
                    worst = std::max(worst, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
        }
        QVERIFY2(worst <= tolerance, qPrintable(QStringLiteral("differs by %1").arg(worst)));
    }

    void everyFilterOnEverySampleLayout_data()
    {
        QTest::addColumn<int>("colourType");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("filter");
        const char* filters[5] = {"none", "sub", "up", "average", "paeth"};
        for (const auto& [colourType, name] :
            {std::pair<int, const char*>(0, "grey"), {2, "RGB"}, {4, "grey and alpha"}, {6, "RGBA"}})
            for (int depth : {8, 16})
                for (int filter = 0; filter < 5; ++filter)
                    QTest::addRow("%s %d-bit, %s", name, depth, filters[filter]) << colourType << depth << filter;
    }

    void everyFilterOnEverySampleLayout()
    {
        QFETCH(int, colourType);
        QFETCH(int, depth);
        QFETCH(int, filter);
        const int channels = iPdChannels(colourType);
        const int sampleBytes = depth / 8;
        const int height = 7;
        // One pixel wide, two, and more; samples over the whole range, and few levels (ties in
        // the predictors, sums that wrap).
        for (const int width : {1, 2, 13})
            for (const bool fewLevels : {false, true}) {
                std::vector<QByteArray> rows = vecPdSamples(
                    width, height, channels * sampleBytes, 7u + quint32(colourType * 100 + depth * 10 + filter));
                if (fewLevels)
                    for (QByteArray& row : rows)
                        for (char& byte : row)
                            byte = char("\x00\x01\x02\xff"[quint8(byte) & 3]);
                vCheckDecoded(rows, width, height, colourType, depth, filter);
                if (QTest::currentTestFailed())
                    return;
            }
    }

    // Deep rows are inflated and undone a band of rows at a time: a picture of many bands,
    // its filters reaching up across each band's first row.
    void deepRowsAcrossBands_data()
    {
        QTest::addColumn<int>("colourType");
        QTest::addColumn<int>("filter");
        const char* filters[5] = {"none", "sub", "up", "average", "paeth"};
        for (const auto& [colourType, name] : {std::pair<int, const char*>(0, "grey"), {2, "RGB"}, {6, "RGBA"}})
            for (int filter : {2, 3, 4})
                QTest::addRow("%s, %s", name, filters[filter]) << colourType << filter;
    }

    void deepRowsAcrossBands()
    {
        QFETCH(int, colourType);
        QFETCH(int, filter);
        // 6,000 to 24,000 bytes a row: 10 to 43 rows a band, 3 to 10 bands.
        const int width = 3000;
        const int height = 100;
        const int channels = iPdChannels(colourType);
        vCheckDecoded(vecPdSamples(width, height, channels * 2, 31u + quint32(colourType * 10 + filter)), width, height,
            colourType, 16, filter);
    }

    // Deep data is inflated from its IDAT chunks where they lie: the same picture from one
    // chunk and from many (one empty, one of a byte, encoders' 8 kB ones); a stream whose
    // last chunk is missing decodes to nothing.
    void deepDataInManyChunks()
    {
        const int width = 700;
        const int height = 60;
        const std::vector<QByteArray> rows = vecPdSamples(width, height, 6, 77u);
        const QByteArray stream = baPdZlib(baPdFiltered(rows, 6, 4));
        const PdChunk ihdr {"IHDR", baPdHeader(width, height, 16, 2)};
        const PdChunk iend {"IEND", {}};
        const standin::imaging::ImageF whole = standin::imgDecodePng16(baPdFile({ihdr, {"IDAT", stream}, iend}));
        QVERIFY(!whole.empty());
        std::vector<PdChunk> chunks {ihdr, {"IDAT", stream.left(5)}, {"IDAT", {}}, {"IDAT", stream.mid(5, 1)}};
        for (qsizetype at = 6; at < stream.size(); at += 8192)
            chunks.push_back({"IDAT", stream.mid(at, 8192)});
        QVERIFY(chunks.size() > 6);
        const PdChunk last = chunks.back();
        chunks.push_back(iend);
        const standin::imaging::ImageF split = standin::imgDecodePng16(baPdFile(chunks));
        QVERIFY(!split.empty());
        for (int y = 0; y < height; ++y)
            QVERIFY2(std::memcmp(whole.row(y), split.row(y), sizeof(float) * size_t(width) * 3) == 0,
                qPrintable(QStringLiteral("row %1").arg(y)));
        chunks.erase(chunks.end() - 2);
        QVERIFY(chunks.back().type == "IEND" && chunks[chunks.size() - 2].body != last.body);
        QVERIFY(standin::imgDecodePng16(baPdFile(chunks)).empty());
    }

    void leavesWhatItDoesNotHandleToTheToolkit_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray rgb = baPdPng(imgPdPicture(QImage::Format_RGB32, 40, 30));
        QTest::newRow("palette") << baPdPng(
            imgPdPicture(QImage::Format_RGB32, 40, 30).convertToFormat(QImage::Format_Indexed8));
        QTest::newRow("one bit a pixel") << baPdPng(
            imgPdPicture(QImage::Format_RGB32, 40, 30).convertToFormat(QImage::Format_Mono));
        QTest::newRow("cut short") << rgb.left(rgb.size() / 2);
        QByteArray damaged = rgb;
        // A byte of the compressed picture changed.
        const int idat = int(damaged.indexOf("IDAT"));
        QVERIFY(idat > 0);
        damaged[idat + 30] = char(damaged.at(idat + 30) ^ 0x5a);
        QTest::newRow("damaged picture") << damaged;
        QByteArray huge = rgb;
        // The header claims 60000 x 60000 pixels over the same few bytes, its checksum mended.
        const int ihdr = int(huge.indexOf("IHDR"));
        const QByteArray header = baPdHeader(60000, 60000, 8, 2);
        huge.replace(ihdr + 4, 13, header);
        huge.replace(ihdr + 17, 4, baPdBigEndian(uiPdCrc("IHDR" + header)));
        QTest::newRow("claims a huge picture") << huge;
        QTest::newRow("not a PNG") << QByteArray("GIF89a and so on, long enough to be looked at");
        QTest::newRow("nothing") << QByteArray();
    }

    void leavesWhatItDoesNotHandleToTheToolkit()
    {
        QFETCH(QByteArray, data);
        QVERIFY(standin::imgDecodePng(data).isNull());
        QVERIFY(standin::imgDecodePng16(data).empty());
    }

private:
    QTemporaryDir m_dir;
    CW_Instance m_project = nullptr;
    QString m_qstrFrame;
};

PLINTRA_TEST_MAIN(TstPngDecode)
#include "tst_pngdecode.moc"
