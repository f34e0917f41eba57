// Frames read and written at their depth: DPX codes (both byte orders, every packing in
// common use), Cineon codes, half and float OpenEXR (values beyond 0..1, data windows), 16-bit
// TIFF and PNG come into the frame exactly; what is written at a depth reads back exactly,
// half and float frames in TIFF as 32-bit floats; what a format loses of a depth is said;
// damaged files are refused with their reason.
#include "TestEnvironment.h"

#include "cwbase.h"
#include "tamsin.h"
#include "velmor.h"
#include "standin/imaging/Frame.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/resource.h>

using namespace standin::imaging;

namespace {

constexpr int kiWidth = 7;
constexpr int kiHeight = 5;

// A code of its own for every pixel and channel, spread over the whole range.
int iCode(int x, int y, int c, int maximum)
{
    return (x * 151 + y * 433 + c * 311 + 17 * x * y) % (maximum + 1);
}

// Half values from -0.75 to past 4.0, all exact in half.
float fHalfValue(int x, int y, int c)
{
    return -0.75f + 0.15625f * float(iCode(x, y, c, 31));
}

// A DPX file as a scanner writes it: 10-bit RGB, one pixel a 32-bit word (filled, method A),
// with its transfer and colorimetric fields set.
QByteArray baHandMadeDpx10(int width, int height, bool bigEndian, int transfer = 2, int colorimetric = 2)
{
    QByteArray file(2048 + width * height * 4, '\0');
    auto* bytes = reinterpret_cast<uchar*>(file.data());
    const auto u32 = [&](int at, quint32 value) {
        bigEndian ? qToBigEndian(value, bytes + at) : qToLittleEndian(value, bytes + at);
    };
    const auto u16 = [&](int at, quint16 value) {
        bigEndian ? qToBigEndian(value, bytes + at) : qToLittleEndian(value, bytes + at);
    };
    u32(0, 0x53445058);
    u32(4, 2048);
    std::memcpy(bytes + 8, "V2.0", 4);
    u32(16, quint32(file.size()));
    u32(24, 768 + 640);
    u32(28, 256 + 128);
    u16(768, 0);
    u16(770, 1);
    u32(772, quint32(width));
    u32(776, quint32(height));
    u32(792, 1023);
    bytes[800] = 50; // RGB
    bytes[801] = quint8(transfer);
    bytes[802] = quint8(colorimetric);
    bytes[803] = 10;
    u16(804, 1); // filled, method A
    u32(808, 2048);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const quint32 word = quint32(iCode(x, y, 0, 1023)) << 22 | quint32(iCode(x, y, 1, 1023)) << 12
                | quint32(iCode(x, y, 2, 1023)) << 2;
            u32(2048 + 4 * (y * width + x), word);
        }
    return file;
}

// A Cineon file as film scanners write it: 10-bit RGB, three values a 32-bit word, left-justified.
QByteArray baHandMadeCineon(int width, int height, bool bigEndian)
{
    QByteArray file(2048 + width * height * 4, '\0');
    auto* bytes = reinterpret_cast<uchar*>(file.data());
    const auto u32 = [&](int at, quint32 value) {
        bigEndian ? qToBigEndian(value, bytes + at) : qToLittleEndian(value, bytes + at);
    };
    const auto f32 = [&](int at, float value) {
        quint32 bits;
        std::memcpy(&bits, &value, 4);
        u32(at, bits);
    };
    u32(0, 0x802a5fd7);
    u32(4, 2048);
    u32(8, 1024);
    u32(12, 1024);
    u32(16, 0);
    u32(20, quint32(file.size()));
    std::memcpy(bytes + 24, "V4.5", 4);
    bytes[192] = 0; // left to right, top to bottom
    bytes[193] = 3;
    for (int c = 0; c < 3; ++c) {
        const int at = 196 + 28 * c;
        bytes[at] = 0;
        bytes[at + 1] = quint8(1 + c); // red, green, blue printing density
        bytes[at + 2] = 10;
        u32(at + 4, quint32(width));
        u32(at + 8, quint32(height));
        f32(at + 12, 0.0f);
        f32(at + 16, 0.0f);
        f32(at + 20, 1023.0f);
        f32(at + 24, 2.047f);
    }
    bytes[680] = 0; // pixel-interleaved
    bytes[681] = 5; // 32-bit words, left-justified
    u32(684, 0);
    u32(688, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const quint32 word = quint32(iCode(x, y, 0, 1023)) << 22 | quint32(iCode(x, y, 1, 1023)) << 12
                | quint32(iCode(x, y, 2, 1023)) << 2;
            u32(2048 + 4 * (y * width + x), word);
        }
    return file;
}

bool bWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray baReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A DPX file written by the library at a depth, packing and byte order.
bool bWriteLibraryDpx(const QString& path, int bits, const char* packing, const char* endian, int channels,
    int width = kiWidth, int height = kiHeight)
{
    const int maximum = (1 << bits) - 1;
    OIIO::ImageSpec spec(width, height, channels, bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    spec.attribute("oiio:BitsPerSample", bits);
    spec.attribute("dpx:Packing", packing);
    spec.attribute("oiio:Endian", endian);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path.toStdString());
    if (!out || !out->open(path.toStdString(), spec))
        return false;
    bool written = false;
    if (bits == 8) {
        std::vector<quint8> bytes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    bytes.push_back(quint8(iCode(x, y, c, maximum)));
        written = out->write_image(OIIO::TypeDesc::UINT8, bytes.data());
    } else {
        // The library keeps a 16-bit value's top bits: the codes go there.
        std::vector<quint16> values;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c)
                    values.push_back(quint16(iCode(x, y, c, maximum) << (16 - bits)));
        written = out->write_image(OIIO::TypeDesc::UINT16, values.data());
    }
    return out->close() && written;
}

// An RGBA OpenEXR whose data window lies in its display window (8 x 6 unless told) or
// sticks out of it.
bool bWriteExr(const QString& path, bool half, const QRect& data, const QSize& display = QSize(8, 6),
    const char* compression = "zip")
{
    OIIO::ImageSpec spec(data.width(), data.height(), 4, half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT);
    spec.x = data.x();
    spec.y = data.y();
    spec.full_width = display.width();
    spec.full_height = display.height();
    spec.attribute("compression", compression);
    std::vector<float> values;
    for (int y = 0; y < data.height(); ++y)
        for (int x = 0; x < data.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                const float v = fHalfValue(data.x() + x, data.y() + y, c);
                values.push_back(half ? v : v / 3.0f);
            }
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path.toStdString());
    if (!out || !out->open(path.toStdString(), spec))
        return false;
    const bool written = out->write_image(OIIO::TypeDesc::FLOAT, values.data());
    return out->close() && written;
}

// Where the value of the OpenEXR header's attribute `name` of `type` starts (its size just
// before), or -1.
qsizetype iExrAttributeValue(const QByteArray& bytes, const char* name, const char* type)
{
    const QByteArray key = QByteArray(name) + '\0' + type + '\0';
    const qsizetype at = bytes.indexOf(key);
    return at < 0 ? -1 : at + key.size() + 4;
}

// The first value of the frame that is not code / maximum, or an empty text.
QString qstrFirstWrongCode(const Frame& frame, int channels, int maximum)
{
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            for (int c = 0; c < channels; ++c) {
                const int code = iCode(x, y, c, maximum);
                const bool right = frame.byteBuffer()
                    ? frame.image8().at(x, y, c) == code
                    : frame.imageF().at(x, y, c) == float(code) / float(maximum);
                if (!right)
                    return QStringLiteral("(%1, %2) channel %3: %4 read, code %5 written")
                        .arg(x)
                        .arg(y)
                        .arg(c)
                        .arg(frame.byteBuffer() ? double(frame.image8().at(x, y, c))
                                                : double(frame.imageF().at(x, y, c)) * maximum)
                        .arg(code);
            }
    return {};
}

// A frame holding codes of a depth (or half values up to 4.0, or float thirds of them).
Frame frGenerated(const SampleDepth& depth, int channels)
{
    Frame frame(kiWidth, kiHeight, channels, depth);
    for (int y = 0; y < kiHeight; ++y)
        for (int x = 0; x < kiWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                if (!depth.deep())
                    frame.image8().at(x, y, c) = std::uint8_t(iCode(x, y, c, 255));
                else if (depth.format == SampleFormat::UInt16)
                    frame.imageF().at(x, y, c) = float(iCode(x, y, c, depth.iMaxCode())) / float(depth.iMaxCode());
                else if (depth.format == SampleFormat::Half)
                    frame.imageF().at(x, y, c) = fHalfValue(x, y, c);
                else
                    frame.imageF().at(x, y, c) = fHalfValue(x, y, c) / 3.0f;
            }
    return frame;
}

// Where a little-endian TIFF file's first value of a tag of its first directory lies (SHORT
// or LONG values, in the entry or where it points), and its size; -1 when it is not there.
std::pair<qsizetype, int> pairTiffTagValue(const QByteArray& bytes, quint16 tag)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 8 || !bytes.startsWith("II*"))
        return {-1, 0};
    const quint32 directory = qFromLittleEndian<quint32>(b + 4);
    if (directory + 2 > quint32(bytes.size()))
        return {-1, 0};
    const int entries = qFromLittleEndian<quint16>(b + directory);
    for (int i = 0; i < entries; ++i) {
        const quint32 at = directory + 2 + 12 * quint32(i);
        if (at + 12 > quint32(bytes.size()) || qFromLittleEndian<quint16>(b + at) != tag)
            continue;
        const quint16 type = qFromLittleEndian<quint16>(b + at + 2);
        const quint32 count = qFromLittleEndian<quint32>(b + at + 4);
        const int size = type == 3 ? 2 : 4;
        quint32 value = at + 8;
        if (count * quint32(size) > 4)
            value = qFromLittleEndian<quint32>(b + at + 8);
        if (value + quint32(size) > quint32(bytes.size()))
            return {-1, 0};
        return {qsizetype(value), size};
    }
    return {-1, 0};
}

long iTiffTag(const QByteArray& bytes, quint16 tag)
{
    const auto [at, size] = pairTiffTagValue(bytes, tag);
    if (at < 0)
        return -1;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return size == 2 ? long(qFromLittleEndian<quint16>(b)) : long(qFromLittleEndian<quint32>(b));
}

// The tag's first value replaced; false when the tag is not there.
bool bSetTiffTag(QByteArray& bytes, quint16 tag, quint32 value)
{
    const auto [at, size] = pairTiffTagValue(bytes, tag);
    if (at < 0)
        return false;
    auto* b = reinterpret_cast<uchar*>(bytes.data()) + at;
    if (size == 2)
        qToLittleEndian(quint16(value), b);
    else
        qToLittleEndian(value, b);
    return true;
}

// The DPX file's first element's bits and packing, from its header.
int iDpxBits(const QByteArray& bytes)
{
    return bytes.size() > 803 ? quint8(bytes[803]) : -1;
}

} // namespace

Q_DECLARE_METATYPE(standin::imaging::SampleDepth)

class TstFrameFiles : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pDir;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
    }

    void dpxCodesReadExact_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("packing");
        QTest::addColumn<QString>("endian");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QSize>("size");
        const QSize small(kiWidth, kiHeight);
        QTest::newRow("scanner's 10-bit, big-endian") << "hand" << 10 << "" << "big" << 3 << small;
        QTest::newRow("scanner's 10-bit, little-endian") << "hand" << 10 << "" << "little" << 3 << small;
        // Frames tall enough to be read in several pieces, on several cores.
        QTest::newRow("scanner's 10-bit, big-endian, 9 x 150") << "hand" << 10 << "" << "big" << 3 << QSize(9, 150);
        QTest::newRow("scanner's 10-bit, little-endian, 9 x 150") << "hand" << 10 << "" << "little" << 3 << QSize(9, 150);
        QTest::newRow("10-bit RGBA filled B, little-endian, 7 x 150")
            << "library" << 10 << "Filled, method B" << "little" << 4 << QSize(7, 150);
        QTest::newRow("10-bit packed, 7 x 150") << "library" << 10 << "Packed" << "big" << 3 << QSize(7, 150);
        QTest::newRow("16-bit, little-endian, 5 x 150") << "library" << 16 << "Packed" << "little" << 3 << QSize(5, 150);
        QTest::newRow("10-bit filled A, little-endian") << "library" << 10 << "Filled, method A" << "little" << 3 << small;
        // Rows of whole words, unpacked by the module itself, in both methods and byte orders.
        QTest::newRow("10-bit filled B, big-endian, 6 x 150") << "library" << 10 << "Filled, method B" << "big" << 3 << QSize(6, 150);
        QTest::newRow("10-bit RGBA filled A, big-endian, 6 x 150")
            << "library" << 10 << "Filled, method A" << "big" << 4 << QSize(6, 150);
        QTest::newRow("10-bit RGBA filled B, little-endian, 3 x 9")
            << "library" << 10 << "Filled, method B" << "little" << 4 << QSize(3, 9);
        QTest::newRow("10-bit packed") << "library" << 10 << "Packed" << "big" << 3 << small;
        // 7 RGBA pixels: each row ends part-way through a word.
        QTest::newRow("10-bit RGBA filled A") << "library" << 10 << "Filled, method A" << "big" << 4 << small;
        QTest::newRow("10-bit RGBA filled B") << "library" << 10 << "Filled, method B" << "little" << 4 << small;
        QTest::newRow("10-bit grey") << "library" << 10 << "Filled, method A" << "big" << 1 << small;
        QTest::newRow("12-bit filled A") << "library" << 12 << "Filled, method A" << "big" << 3 << small;
        QTest::newRow("12-bit packed, little-endian") << "library" << 12 << "Packed" << "little" << 3 << small;
        QTest::newRow("16-bit, little-endian") << "library" << 16 << "Packed" << "little" << 3 << small;
        QTest::newRow("16-bit grey") << "library" << 16 << "Packed" << "big" << 1 << small;
        QTest::newRow("8-bit RGBA") << "library" << 8 << "Packed" << "big" << 4 << small;
    }

    // Each code comes into the frame as code / maximum exactly, at the file's depth.
    void dpxCodesReadExact()
    {
        QFETCH(QString, maker);
        QFETCH(int, bits);
        QFETCH(QString, packing);
        QFETCH(QString, endian);
        QFETCH(int, channels);
        QFETCH(QSize, size);
        const QString path = qstrPath("shot_1001.dpx");
        if (maker == "hand")
            QVERIFY(bWriteFile(path, baHandMadeDpx10(size.width(), size.height(), endian == "big")));
        else
            QVERIFY(bWriteLibraryDpx(path, bits, packing.toLatin1(), endian.toLatin1(), channels, size.width(), size.height()));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY2(frame.ok(), frame.error().c_str());
        QCOMPARE(frame->width(), size.width());
        QCOMPARE(frame->height(), size.height());
        QCOMPARE(frame->channels(), channels);
        QVERIFY(frame->depth() == (bits == 8 ? SampleDepth::u8() : SampleDepth::u16(bits)));
        QCOMPARE(frame->origin().strFormat, std::string("dpx"));
        QCOMPARE(frame->origin().bBigEndian, endian == "big");
        const QString wrong = qstrFirstWrongCode(*frame, channels, (1 << bits) - 1);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void cineonCodesReadExact_data()
    {
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QSize>("size");
        QTest::newRow("big-endian") << true << QSize(kiWidth, kiHeight);
        QTest::newRow("little-endian") << false << QSize(kiWidth, kiHeight);
        QTest::newRow("big-endian, 9 x 150") << true << QSize(9, 150);
        QTest::newRow("little-endian, 9 x 150") << false << QSize(9, 150);
    }

    void cineonCodesReadExact()
    {
        QFETCH(bool, bigEndian);
        QFETCH(QSize, size);
        const QString path = qstrPath("scan_1001.cin");
        QVERIFY(bWriteFile(path, baHandMadeCineon(size.width(), size.height(), bigEndian)));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY2(frame.ok(), frame.error().c_str());
        QCOMPARE(frame->channels(), 3);
        QVERIFY(frame->depth() == SampleDepth::u16(10));
        QCOMPARE(frame->origin().strFormat, std::string("cin"));
        const QString wrong = qstrFirstWrongCode(*frame, 3, 1023);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void exrValuesReadExact_data()
    {
        QTest::addColumn<bool>("half");
        QTest::addColumn<QRect>("data");
        QTest::addColumn<QSize>("display");
        QTest::addColumn<QString>("compression");
        const QSize small(8, 6);
        QTest::newRow("half, data window inside") << true << QRect(2, 1, 4, 4) << small << "zip";
        QTest::newRow("float, data window inside") << false << QRect(2, 1, 4, 4) << small << "zip";
        QTest::newRow("half, data window sticking out") << true << QRect(-2, 3, 12, 5) << small << "zip";
        QTest::newRow("half, data window the display window") << true << QRect(0, 0, 8, 6) << small << "zip";
        // Frames large enough to be read in several pieces of about 4 MB; pieces fall on the
        // file's chunks (16 rows for zip, 32 for piz), counted from the data window's top.
        QTest::newRow("half, 2048 x 300, data window from row -400")
            << true << QRect(0, -400, 2048, 700) << QSize(2048, 300) << "piz";
        QTest::newRow("half, 2048 x 560, data window inside from row 37")
            << true << QRect(3, 37, 2040, 500) << QSize(2048, 560) << "zip";
        QTest::newRow("float, 1024 x 600, the display window") << false << QRect(0, 0, 1024, 600) << QSize(1024, 600) << "zip";
        // A row a chunk, and chunks stored as they are.
        QTest::newRow("half, 1024 x 600, zips, data window from row -5")
            << true << QRect(0, -5, 1024, 600) << QSize(1024, 600) << "zips";
        QTest::newRow("half, 700 x 900, not compressed") << true << QRect(1, 2, 699, 898) << QSize(700, 900) << "none";
        QTest::newRow("float, 1024 x 600, data window from row -3")
            << false << QRect(0, -3, 1024, 590) << QSize(1024, 600) << "piz";
        // Float rows that span the frame are read a part a core, each through a handle of its
        // own: parts that start and end on rows of their own, a chunk of one row here.
        QTest::newRow("float, 1000 x 300, uncompressed, data window from row 5")
            << false << QRect(0, 5, 1000, 290) << QSize(1000, 300) << "none";
    }

    // Half and float values, below 0 and above 1 (to past 4.0), exactly where the data
    // window puts them; what it leaves uncovered is zero, alpha too.
    void exrValuesReadExact()
    {
        QFETCH(bool, half);
        QFETCH(QRect, data);
        QFETCH(QSize, display);
        QFETCH(QString, compression);
        const QString path = qstrPath("plate_1001.exr");
        QVERIFY(bWriteExr(path, half, data, display, compression.toLatin1().constData()));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY2(frame.ok(), frame.error().c_str());
        QCOMPARE(frame->width(), display.width());
        QCOMPARE(frame->height(), display.height());
        QCOMPARE(frame->channels(), 4);
        QVERIFY(frame->depth() == (half ? SampleDepth::half() : SampleDepth::f32()));
        float largest = 0.0f;
        QString wrong;
        for (int y = 0; y < display.height() && wrong.isEmpty(); ++y)
            for (int x = 0; x < display.width(); ++x)
                for (int c = 0; c < 4; ++c) {
                    const float expected = data.contains(x, y) ? fHalfValue(x, y, c) / (half ? 1.0f : 3.0f) : 0.0f;
                    const float read = frame->imageF().at(x, y, c);
                    largest = std::max(largest, read);
                    if (read != expected && wrong.isEmpty())
                        wrong = QStringLiteral("(%1, %2) channel %3: %4, not %5").arg(x).arg(y).arg(c).arg(read).arg(expected);
                }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        if (half)
            QVERIFY(largest > 4.0f);
    }

    void sixteenBitFilesReadExact_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("format");
        QTest::newRow("TIFF RGBA") << "tif" << int(QImage::Format_RGBA64);
        QTest::newRow("TIFF grey") << "tif" << int(QImage::Format_Grayscale16);
        QTest::newRow("PNG RGB") << "png" << int(QImage::Format_RGBX64);
    }

    void sixteenBitFilesReadExact()
    {
        QFETCH(QString, suffix);
        QFETCH(int, format);
        QImage image(kiWidth, kiHeight, QImage::Format(format));
        const int channels = format == QImage::Format_Grayscale16 ? 1 : (format == QImage::Format_RGBA64 ? 4 : 3);
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x) {
                auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
                for (int c = 0; c < (channels == 1 ? 1 : 4); ++c)
                    row[(channels == 1 ? 1 : 4) * x + c] = quint16(c == 3 && channels == 3 ? 65535 : iCode(x, y, c, 65535));
            }
        const QString path = qstrPath("plate_1001." + suffix);
        QImageWriter writer(path);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY2(frame.ok(), frame.error().c_str());
        QVERIFY(frame->depth() == SampleDepth::u16(16));
        QCOMPARE(frame->channels(), channels);
        const QString wrong = qstrFirstWrongCode(*frame, channels, 65535);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // DPX has no grey-and-alpha layout: such a frame (a grey plate with a matte) is written as
    // the grey in all three colours beside its alpha, every code kept.
    void greyWithAlphaGoesToDpxAsColour_data()
    {
        QTest::addColumn<SampleDepth>("depth");
        QTest::newRow("8-bit") << SampleDepth::u8();
        QTest::newRow("10-bit") << SampleDepth::u16(10);
        QTest::newRow("16-bit") << SampleDepth::u16(16);
    }
    void greyWithAlphaGoesToDpxAsColour()
    {
        QFETCH(SampleDepth, depth);
        const Frame frame = frGenerated(depth, 2);
        const QString path = qstrPath("matte_1001.dpx");
        const Status status = stWriteFrame(path.toStdString(), frame);
        QVERIFY2(status.ok(), status.error().c_str());
        const Result<Frame> read = frReadFrame(path.toStdString());
        QVERIFY2(read.ok(), read.error().c_str());
        QVERIFY2(read->depth() == depth, strDepthName(read->depth()).c_str());
        QCOMPARE(read->channels(), 4);
        const ImageF expected = frame.toImageF();
        const ImageF got = read->toImageF();
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    QVERIFY2(got.at(x, y, c) == expected.at(x, y, c < 3 ? 0 : 1),
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(double(got.at(x, y, c)))
                                       .arg(double(expected.at(x, y, c < 3 ? 0 : 1)))));
    }

    void writtenAtDepthReadsBackExact_data()
    {
        QTest::addColumn<SampleDepth>("depth");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<SampleDepth>("chosen");
        QTest::addColumn<SampleDepth>("written");
        const SampleDepth own {SampleFormat::UInt8, 0};
        QTest::newRow("10-bit to DPX") << SampleDepth::u16(10) << 3 << "dpx" << own << SampleDepth::u16(10);
        QTest::newRow("10-bit RGBA to DPX") << SampleDepth::u16(10) << 4 << "dpx" << own << SampleDepth::u16(10);
        QTest::newRow("12-bit to DPX") << SampleDepth::u16(12) << 3 << "dpx" << own << SampleDepth::u16(12);
        QTest::newRow("16-bit to DPX") << SampleDepth::u16(16) << 3 << "dpx" << own << SampleDepth::u16(16);
        QTest::newRow("8-bit to DPX") << SampleDepth::u8() << 3 << "dpx" << own << SampleDepth::u8();
        QTest::newRow("10-bit to 8-bit DPX by choice") << SampleDepth::u16(10) << 3 << "dpx" << SampleDepth::u8() << SampleDepth::u8();
        QTest::newRow("half to OpenEXR") << SampleDepth::half() << 4 << "exr" << own << SampleDepth::half();
        QTest::newRow("float to OpenEXR") << SampleDepth::f32() << 3 << "exr" << own << SampleDepth::f32();
        QTest::newRow("10-bit to OpenEXR") << SampleDepth::u16(10) << 3 << "exr" << own << SampleDepth::half();
        QTest::newRow("16-bit to TIFF") << SampleDepth::u16(16) << 3 << "tif" << own << SampleDepth::u16(16);
        QTest::newRow("16-bit RGBA to TIFF") << SampleDepth::u16(16) << 4 << "tif" << own << SampleDepth::u16(16);
        QTest::newRow("16-bit grey to TIFF") << SampleDepth::u16(16) << 1 << "tif" << own << SampleDepth::u16(16);
        QTest::newRow("half to TIFF") << SampleDepth::half() << 3 << "tif" << own << SampleDepth::f32();
        QTest::newRow("float RGBA to TIFF") << SampleDepth::f32() << 4 << "tif" << own << SampleDepth::f32();
        QTest::newRow("float grey to TIFF") << SampleDepth::f32() << 1 << "tif" << own << SampleDepth::f32();
        QTest::newRow("16-bit grey to PNG") << SampleDepth::u16(16) << 1 << "png" << own << SampleDepth::u16(16);
        QTest::newRow("16-bit RGB to PNG") << SampleDepth::u16(16) << 3 << "png" << own << SampleDepth::u16(16);
        QTest::newRow("10-bit RGBA to PNG") << SampleDepth::u16(10) << 4 << "png" << own << SampleDepth::u16(16);
        // Three channels: TIFF keeps colour with alpha premultiplied.
        QTest::newRow("16-bit to 8-bit TIFF by choice") << SampleDepth::u16(16) << 3 << "tif" << SampleDepth::u8() << SampleDepth::u8();
    }

    // The file holds the depth depthWritten names, and reads back with every value as the
    // frame held it (rounded to that depth's codes where it is shallower).
    void writtenAtDepthReadsBackExact()
    {
        QFETCH(SampleDepth, depth);
        QFETCH(int, channels);
        QFETCH(QString, suffix);
        QFETCH(SampleDepth, chosen);
        QFETCH(SampleDepth, written);
        const Frame frame = frGenerated(depth, channels);
        const QString path = qstrPath("render_1001." + suffix);
        FrameWriteOptions options;
        options.depth = chosen;
        QVERIFY(depthWritten(path.toStdString(), depth, options) == written);
        const Status status = stWriteFrame(path.toStdString(), frame, options);
        QVERIFY2(status.ok(), status.error().c_str());
        if (suffix == "dpx")
            QCOMPARE(iDpxBits(baReadFile(path)), written.iBits);
        const Result<Frame> read = frReadFrame(path.toStdString());
        QVERIFY2(read.ok(), read.error().c_str());
        QVERIFY2(read->depth() == written, strDepthName(read->depth()).c_str());
        QCOMPARE(read->channels(), channels);
        // 8-bit files compare as bytes; deeper ones as the values of their codes.
        ImageF expected = frame.toImageF().clone();
        vQuantiseToDepth(expected, written);
        ImageF got = read->toImageF();
        if (!written.deep()) {
            expected = imgToFloat(imgToByte(expected));
            got = imgToFloat(read->toImage8());
        }
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < channels; ++c)
                    QVERIFY2(got.at(x, y, c) == expected.at(x, y, c),
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(double(got.at(x, y, c)), 0, 'g', 9)
                                       .arg(double(expected.at(x, y, c)), 0, 'g', 9)));
    }

    // A DPX render of a DPX plate keeps the plate's transfer, colorimetric and descriptor
    // fields and its byte order.
    void floatTiffKeepsEveryValue_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("channels");
        QTest::newRow("float frame, RGB") << "frame" << 3;
        QTest::newRow("float frame, grey") << "frame" << 1;
        QTest::newRow("half frame, grey and alpha") << "half frame" << 2;
        QTest::newRow("float rows, a part of the frame") << "rows" << 4;
        QTest::newRow("toolkit float image") << "float image" << 4;
        QTest::newRow("toolkit half image") << "half image" << 3;
    }

    // However a half or float frame reaches the TIFF writer (a frame, rows, the toolkit's
    // image), the file holds 32-bit IEEE float samples, as compositing programs read them,
    // and a highlight of 16.0 and a value of -0.5 come back from every reader: the frame
    // reader (a render's deep read too), the toolkit's picture, and the toolkit's own TIFF
    // reader where it reads floats (colour).
    void floatTiffKeepsEveryValue()
    {
        QFETCH(QString, given);
        QFETCH(int, channels);
        // (1, 1) holds 16.0 in its first channel, (2, 1) -0.5 in its last colour channel.
        const int colours = channels <= 2 ? 1 : 3;
        const auto value = [colours](int x, int y, int c) {
            if (x == 1 && y == 1 && c == 0)
                return 16.0f;
            if (x == 2 && y == 1 && c == colours - 1)
                return -0.5f;
            return c >= colours ? 1.0f : 0.25f * float(c + 1);
        };
        const SampleDepth depth = given.startsWith("half") ? SampleDepth::half() : SampleDepth::f32();
        Frame frame(kiWidth, kiHeight, channels, depth);
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < channels; ++c)
                    frame.imageF().at(x, y, c) = value(x, y, c);
        FramePixels pixels(frame);
        FrameRows rows;
        if (given == "rows") {
            rows.iWidth = kiWidth;
            rows.iHeight = kiHeight;
            rows.iChannels = channels;
            rows.depth = depth;
            rows.support = Rect {1, 0, 3, 3};
            rows.row = [&frame](int y, float*) { return &frame.imageF().at(1, y); };
            pixels = FramePixels(rows);
        } else if (given.endsWith("image")) {
            QImage image(kiWidth, kiHeight, channels == 4 ? QImage::Format_RGBA32FPx4 : QImage::Format_RGBX32FPx4);
            for (int y = 0; y < kiHeight; ++y)
                for (int x = 0; x < kiWidth; ++x)
                    for (int c = 0; c < 4; ++c)
                        reinterpret_cast<float*>(image.scanLine(y))[4 * x + c] = c < channels ? value(x, y, c) : 1.0f;
            if (given.startsWith("half"))
                image.convertTo(QImage::Format_RGBX16FPx4);
            pixels = FramePixels(image);
        }
        const QString path = qstrPath("render_1001.tif");
        const Status written = stWriteFrame(path.toStdString(), pixels);
        QVERIFY2(written.ok(), written.error().c_str());
        const QByteArray bytes = baReadFile(path);
        QCOMPARE(iTiffTag(bytes, 258), 32L);
        QCOMPARE(iTiffTag(bytes, 339), 3L);

        // The grey and alpha frame goes to the toolkit's writer, which stores it as RGBA.
        const int stored = channels == 2 ? 4 : channels;
        const int last = channels == 2 ? 2 : colours - 1;
        FrameReadOptions deepOnly;
        deepOnly.bDeepOnly = true;
        for (const FrameReadOptions& options : {FrameReadOptions(), deepOnly}) {
            const Result<Frame> read = frReadFrame(path.toStdString(), options);
            QVERIFY2(read.ok(), read.error().c_str());
            QVERIFY2(read->depth() == SampleDepth::f32(), strDepthName(read->depth()).c_str());
            QCOMPARE(read->channels(), stored);
            QCOMPARE(read->imageF().at(1, 1, 0), 16.0f);
            QCOMPARE(read->imageF().at(2, 1, last), -0.5f);
            QCOMPARE(read->imageF().at(3, 2, 0), 0.25f);
            if (given == "rows")
                QCOMPARE(read->imageF().at(5, 1, 0), 0.0f);
        }
        QImage picture = imgReadFrame(path);
        QVERIFY(!picture.isNull());
        picture.convertTo(QImage::Format_RGBA32FPx4);
        QCOMPARE(reinterpret_cast<const float*>(picture.constScanLine(1))[4 * 1 + 0], 16.0f);
        QCOMPARE(reinterpret_cast<const float*>(picture.constScanLine(1))[4 * 2 + last], -0.5f);
        QVERIFY(!imgReadFrame(path, FrameImage::Shown).isNull());
        if (stored >= 3) {
            const QImage toolkit = QImageReader(path).read();
            QVERIFY(toolkit.format() == QImage::Format_RGBX32FPx4 || toolkit.format() == QImage::Format_RGBA32FPx4);
            QCOMPARE(reinterpret_cast<const float*>(toolkit.constScanLine(1))[4 * 1 + 0], 16.0f);
        }
    }

    void floatTiffDamageRefusedWithReason_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut in its pixels") << "cut" << "cut short";
        QTest::newRow("40000 pixels wide") << "wide" << "its size (40000 x 5) is beyond the limit of 32768 pixels a side";
        QTest::newRow("colours as printing inks") << "inks" << "its colour model is not grey or RGB";
    }

    // A damaged float TIFF file is refused by our reader with the reason, before any pixel is
    // read where its header tells what is wrong.
    void floatTiffDamageRefusedWithReason()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString path = qstrPath("plate_1001.tif");
        QVERIFY(stWriteFrame(path.toStdString(), frGenerated(SampleDepth::f32(), 3)).ok());
        QByteArray bytes = baReadFile(path);
        // The one strip's pixels begun near the end of the file, so that they run past it.
        if (damage == "cut")
            QVERIFY(bSetTiffTag(bytes, 273, quint32(bytes.size() - 16)));
        if (damage == "wide")
            QVERIFY(bSetTiffTag(bytes, 256, 40000));
        if (damage == "inks")
            QVERIFY(bSetTiffTag(bytes, 262, 5));
        QVERIFY(bWriteFile(path, bytes));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY(!frame.ok());
        QVERIFY2(QString::fromStdString(frame.error()).contains(reason), frame.error().c_str());
    }

    void formatLossSaid_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<SampleDepth>("depth");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("loss");
        const QString clipped = "values above 1.0 and below 0 are clipped";
        QTest::newRow("float OpenEXR into PNG") << "exr" << SampleDepth::f32() << "png" << clipped;
        QTest::newRow("half OpenEXR into DPX") << "exr" << SampleDepth::half() << "dpx" << clipped;
        QTest::newRow("float TIFF into JPEG") << "tif" << SampleDepth::f32() << "jpg" << clipped + " and the rest become 8 bits";
        QTest::newRow("half OpenEXR into TIFF") << "exr" << SampleDepth::half() << "tif" << "";
        QTest::newRow("float OpenEXR into OpenEXR") << "exr" << SampleDepth::f32() << "exr" << "";
        QTest::newRow("16-bit PNG into JPEG") << "png" << SampleDepth::u16(16) << "jpg" << "the plate's 16 bits become 8";
        QTest::newRow("10-bit DPX into BMP") << "dpx" << SampleDepth::u16(10) << "bmp" << "the plate's 10 bits become 8";
        QTest::newRow("12-bit DPX into PNG") << "dpx" << SampleDepth::u16(12) << "png" << "";
        QTest::newRow("16-bit TIFF into DPX") << "tif" << SampleDepth::u16(16) << "dpx" << "";
        QTest::newRow("8-bit PNG into JPEG") << "png" << SampleDepth::u8() << "jpg" << "";
    }

    // The depth a plate's header tells is the depth its frames are read at, and what a
    // format loses of that depth is said in words; nothing for a format that keeps it all.
    void formatLossSaid()
    {
        QFETCH(QString, plate);
        QFETCH(SampleDepth, depth);
        QFETCH(QString, format);
        QFETCH(QString, loss);
        const std::string path = qstrPath("plate_1001." + plate).toStdString();
        const Status written = stWriteFrame(path, frGenerated(depth, 3));
        QVERIFY2(written.ok(), written.error().c_str());
        const Result<SampleDepth> told = depthOfFile(path);
        QVERIFY2(told.ok(), told.error().c_str());
        QVERIFY2(*told == depth, strDepthName(*told).c_str());
        const Result<Frame> read = frReadFrame(path);
        QVERIFY(read.ok() && read->depth() == *told);
        QCOMPARE(QString::fromStdString(strDepthLoss("render_1001." + format.toStdString(), *told)), loss);
    }

    void dpxHeaderFieldsCarriedOver()
    {
        const QString plate = qstrPath("plate_1001.dpx");
        QVERIFY(bWriteFile(plate, baHandMadeDpx10(kiWidth, kiHeight, false, 1, 1)));
        const Result<Frame> frame = frReadFrame(plate.toStdString());
        QVERIFY2(frame.ok(), frame.error().c_str());
        const QString out = qstrPath("render_1001.dpx");
        const Status status = stWriteFrame(out.toStdString(), *frame);
        QVERIFY2(status.ok(), status.error().c_str());
        const QByteArray bytes = baReadFile(out);
        QVERIFY(bytes.startsWith("XPDS"));
        QCOMPARE(int(quint8(bytes[800])), 50);
        QCOMPARE(int(quint8(bytes[801])), 1);
        QCOMPARE(int(quint8(bytes[802])), 1);
        QCOMPARE(iDpxBits(bytes), 10);
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + 804), quint16(1));
    }

    void damagedFilesRefusedWithReason_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("DPX cut in its pixels") << "dpx" << "cut" << "truncated";
        QTest::newRow("DPX cut in its header") << "dpx" << "header" << "";
        QTest::newRow("DPX claiming 100000 x 100000") << "dpx" << "huge" << "beyond the limit";
        // The library keeps a side in an int: opened, a width past 2^31 would come back
        // negative. The header tells the size as the file states it.
        QTest::newRow("DPX claiming 3000000000 pixels a row")
            << "dpx" << "wide" << "its size (3000000000 x 48) is beyond the limit of 32768 pixels a side";
        // The library copies a header's user data whole as it opens the file.
        QTest::newRow("DPX user data claiming 96 MB") << "dpx" << "user" << "its user data (100663296 bytes) runs past";
        QTest::newRow("Cineon cut in its pixels") << "cin" << "cut" << "truncated";
        // The library's Cineon reader stops the program on a depth it has no case for.
        QTest::newRow("Cineon of 7 bits a channel") << "cin" << "bits" << "its depth (7 bits a channel) is not read";
        QTest::newRow("OpenEXR cut in its pixels") << "exr" << "cut" << "";
        QTest::newRow("OpenEXR with a huge data window") << "exr" << "huge" << "beyond the limit";
        // Refused from the header before the library reads it: it would allocate and walk
        // what these state (a string attribute of 400 MB takes it seconds).
        QTest::newRow("OpenEXR attribute claiming 400 MB")
            << "exr" << "attribute" << "the attribute \"channels\" runs past the end of the file";
        QTest::newRow("OpenEXR 30000 rows tall in 700 bytes") << "exr" << "tall" << "chunk table runs past the end";
        QTest::newRow("OpenEXR of an unknown compression") << "exr" << "compression" << "compression (42) is unknown";
        QTest::newRow("OpenEXR of 65 channels") << "exr" << "channels" << "more than 64 channels";
        // The library reads these values by their contents, and the bytes past a shorter
        // stated size as the next attribute: here one stating 1.6 GB.
        QTest::newRow("OpenEXR channel list a byte longer than it states")
            << "exr" << "list size" << "the attribute \"channels\" (chlist) is not of the";
        QTest::newRow("OpenEXR float of 12 bytes hiding an attribute")
            << "exr" << "float size" << "the attribute \"pixelAspectRatio\" (float) is not of the 12 bytes it states";
    }

    void damagedFilesRefusedWithReason()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString path = qstrPath("shot_1001." + suffix);
        QByteArray bytes;
        if (suffix == "dpx") {
            bytes = baHandMadeDpx10(64, 48, true);
        } else if (suffix == "cin") {
            bytes = baHandMadeCineon(64, 48, true);
        } else if (damage == "huge") {
            QVERIFY(bWriteExr(path, true, QRect(0, 0, 40000, 1)));
            bytes = baReadFile(path);
        } else {
            QVERIFY(bWriteExr(path, true, QRect(0, 0, 8, 6)));
            bytes = baReadFile(path);
        }
        if (damage == "cut")
            bytes.chop(bytes.size() / 3);
        else if (damage == "header")
            bytes.truncate(1000);
        else if (damage == "user")
            qToBigEndian(quint32(100663296), reinterpret_cast<uchar*>(bytes.data()) + 32);
        else if (damage == "bits")
            for (int c = 0; c < 3; ++c)
                bytes[196 + 28 * c + 2] = 7;
        else if (damage == "wide")
            qToBigEndian(quint32(3000000000u), reinterpret_cast<uchar*>(bytes.data()) + 772);
        else if (suffix == "dpx")
            for (int at : {772, 776})
                qToBigEndian(quint32(100000), reinterpret_cast<uchar*>(bytes.data()) + at);
        else if (damage == "attribute")
            qToLittleEndian(qint32(0x1a000013), bytes.data() + iExrAttributeValue(bytes, "channels", "chlist") - 4);
        else if (damage == "tall")
            qToLittleEndian(qint32(29999), bytes.data() + iExrAttributeValue(bytes, "dataWindow", "box2i") + 12);
        else if (damage == "compression")
            bytes[iExrAttributeValue(bytes, "compression", "compression")] = 42;
        else if (damage == "list size") {
            char* const size = bytes.data() + iExrAttributeValue(bytes, "channels", "chlist") - 4;
            qToLittleEndian(qFromLittleEndian<qint32>(size) - 1, size);
        } else if (damage == "float size") {
            const qsizetype at = iExrAttributeValue(bytes, "pixelAspectRatio", "float");
            QVERIFY(at > 0);
            QByteArray hidden("y\0q\0", 4);
            hidden += QByteArray(4, '\0');
            qToLittleEndian(qint32(0x64000000), hidden.data() + 4);
            qToLittleEndian(qint32(4 + hidden.size()), bytes.data() + at - 4);
            bytes.insert(at + 4, hidden);
        } else if (damage == "channels") {
            // 65 half channels in place of the four.
            const qsizetype at = iExrAttributeValue(bytes, "channels", "chlist");
            const qint32 size = qFromLittleEndian<qint32>(bytes.constData() + at - 4);
            QByteArray list;
            for (int c = 0; c < 65; ++c) {
                list += "c" + QByteArray::number(c) + '\0';
                QByteArray fields(16, '\0');
                qToLittleEndian(qint32(1), fields.data());
                qToLittleEndian(qint32(1), fields.data() + 8);
                qToLittleEndian(qint32(1), fields.data() + 12);
                list += fields;
            }
            list += '\0';
            QByteArray sized(4, '\0');
            qToLittleEndian(qint32(list.size()), sized.data());
            bytes.replace(at - 4, 4 + size, sized + list);
        }
        QVERIFY(bWriteFile(path, bytes));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY(!frame.ok());
        QVERIFY(!frame.error().empty());
        QVERIFY2(QString::fromStdString(frame.error()).contains(reason), frame.error().c_str());
    }

    // A mutated file that kept the library's header reader busy for seconds (more than half
    // a minute under the sanitizers) is refused from its header.
    void slowLibraryInputRefusedFromHeader()
    {
        const QString path = QStringLiteral(PLINTRA_TESTS_DIR "/fuzz/findings/filmimage-slow.exr");
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const Result<Frame> frame = frReadFrame(path.toStdString());
        QVERIFY(!frame.ok());
        QVERIFY2(QString::fromStdString(frame.error()).contains("the attribute \"capDate\" runs past the end of the file"),
            frame.error().c_str());
    }

    // A full disk: the write fails and leaves the earlier file of that name whole.
    void fullDiskLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("DPX") << "dpx";
        QTest::newRow("OpenEXR") << "exr";
    }

    void fullDiskLeavesNoPartialFile()
    {
        QFETCH(QString, suffix);
        Frame frame(1920, 1080, 3, SampleDepth::u16(10));
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920 * 3; ++x)
                frame.imageF().row(y)[x] = float((std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u) % 1024u) / 1023.0f;
        const QString path = qstrPath("out_1001." + suffix);
        QVERIFY(stWriteFrame(path.toStdString(), Frame(1, 1, 3, SampleDepth::u16(10))).ok());
        const QByteArray before = baReadFile(path);
        Status written;
        {
            testenv::FileSizeLimit limit;
            limit.vSet(256 * 1024);
            written = stWriteFrame(path.toStdString(), frame);
        }
        QVERIFY(!written.ok());
        QCOMPARE(QDir(m_pDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out_1001." + suffix});
        QCOMPARE(baReadFile(path), before);
    }

    // A frame file is made by one call whatever its maker holds: the rows before the frame at
    // its depth, the frame before the toolkit's image.
    void oneWayOutTakesWhatIsGiven()
    {
        const Frame deep = frGenerated(SampleDepth::u16(16), 4);
        QImage eight(kiWidth, kiHeight, QImage::Format_RGBA8888);
        eight.fill(qRgba(200, 40, 10, 255));
        FrameRows rows;
        rows.iWidth = kiWidth;
        rows.iHeight = kiHeight;
        rows.iChannels = 4;
        rows.depth = SampleDepth::u16(16);
        rows.support = Rect {1, 1, 2, 2};
        const std::vector<float> half(std::size_t(kiWidth) * 4, 0.5f);
        rows.row = [&half](int, float*) { return half.data(); };
        const std::string png = qstrPath("out_1001.png").toStdString();
        const Result<std::string> imageBytes = strEncodeFrame(png, eight);
        const Result<std::string> frameBytes = strEncodeFrame(png, deep);
        const Result<std::string> rowsBytes = strEncodeFrame(png, rows);
        QVERIFY(imageBytes.ok() && frameBytes.ok() && rowsBytes.ok());
        QVERIFY(*imageBytes != *frameBytes && *frameBytes != *rowsBytes && *rowsBytes != *imageBytes);
        FramePixels all(eight);
        all.frame = deep;
        QVERIFY(*strEncodeFrame(png, all) == *frameBytes);
        all.rows = rows;
        QVERIFY(*strEncodeFrame(png, all) == *rowsBytes);
        // An 8-bit DPX from the frame when it is told so.
        FrameWriteOptions options;
        options.depth = SampleDepth::u8();
        const std::string dpx = qstrPath("out_1001.dpx").toStdString();
        const Result<std::string> narrowed = strEncodeFrame(dpx, deep, options);
        QVERIFY2(narrowed.ok(), narrowed.error().c_str());
        QVERIFY(*narrowed != *strEncodeFrame(dpx, deep));
        QVERIFY(stWriteFrame(dpx, deep, options).ok());
        const Result<Frame> read = frReadFrame(dpx);
        QVERIFY2(read.ok(), read.error().c_str());
        QCOMPARE(read->depth().iBits, 8);
        QVERIFY(!strEncodeFrame(png, QImage()).ok());
        QVERIFY(!stWriteFrame(png, FramePixels()).ok());
    }

    // A deep toolkit image (a converted clip's frame) goes to a DPX at the 10 or 12 bits or to
    // the float OpenEXR the options ask for, and otherwise as the film plug-in writes it.
    void toolkitImageAtTheDepthAskedFor_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("bits");
        QTest::addColumn<bool>("floating");
        const int rgba64 = int(QImage::Format_RGBA64);
        const int rgbaFloat = int(QImage::Format_RGBA32FPx4);
        QTest::newRow("DPX, 10 bits asked") << "dpx" << rgba64 << 10 << 10 << false;
        QTest::newRow("DPX, 12 bits asked") << "dpx" << rgba64 << 12 << 12 << false;
        QTest::newRow("DPX, none asked") << "dpx" << rgba64 << 0 << 16 << false;
        QTest::newRow("DPX, 10 bits asked of 8-bit rows") << "dpx" << int(QImage::Format_RGBA8888) << 10 << 8 << false;
        QTest::newRow("OpenEXR, float asked") << "exr" << rgbaFloat << 32 << 32 << true;
        QTest::newRow("OpenEXR, none asked") << "exr" << rgbaFloat << 0 << 16 << true;
        QTest::newRow("OpenEXR, float asked of 16-bit rows") << "exr" << rgba64 << 32 << 16 << true;
    }

    void toolkitImageAtTheDepthAskedFor()
    {
        QFETCH(QString, suffix);
        QFETCH(int, layout);
        QFETCH(int, asked);
        QFETCH(int, bits);
        QFETCH(bool, floating);
        QImage image(kiWidth, kiHeight, QImage::Format_RGBA64);
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                image.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 9000), quint16(y * 13000), 30000, 65535));
        image.convertTo(QImage::Format(layout));
        FrameWriteOptions options;
        if (asked == 32)
            options.depth = SampleDepth::f32();
        else if (asked > 0)
            options.depth = SampleDepth::u16(asked);
        const std::string path = qstrPath("converted_1001." + suffix).toStdString();
        const Status written = stWriteFrame(path, image, options);
        QVERIFY2(written.ok(), written.error().c_str());
        const Result<Frame> read = frReadFrame(path);
        QVERIFY2(read.ok(), read.error().c_str());
        QCOMPARE(read->depth().iBits, bits);
        QCOMPARE(read->depth().format == SampleFormat::Half || read->depth().format == SampleFormat::Float, floating);
    }

    // A render's read at depth takes only files deeper than 8 bits, and reads them as the
    // plain read does: 16-bit PNG by our own decoder, TIFF and film files by their readers.
    void deepOnlyReadsWhatIsDeeper_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<SampleDepth>("written");
        QTest::addColumn<bool>("read");
        QTest::newRow("PNG, 8 bits") << "png" << SampleDepth::u8() << false;
        QTest::newRow("PNG, 16 bits") << "png" << SampleDepth::u16(16) << true;
        QTest::newRow("TIFF, 8 bits") << "tif" << SampleDepth::u8() << false;
        QTest::newRow("TIFF, 16 bits") << "tif" << SampleDepth::u16(16) << true;
        QTest::newRow("DPX, 8 bits") << "dpx" << SampleDepth::u8() << false;
        QTest::newRow("DPX, 10 bits") << "dpx" << SampleDepth::u16(10) << true;
        QTest::newRow("OpenEXR, half") << "exr" << SampleDepth::half() << true;
        QTest::newRow("JPEG") << "jpg" << SampleDepth::u16(16) << false;
    }

    void deepOnlyReadsWhatIsDeeper()
    {
        QFETCH(QString, suffix);
        QFETCH(SampleDepth, written);
        QFETCH(bool, read);
        const std::string path = qstrPath("plate_1001." + suffix).toStdString();
        const Status status = stWriteFrame(path, frGenerated(written, 3));
        QVERIFY2(status.ok(), status.error().c_str());
        FrameReadOptions deepOnly;
        deepOnly.bDeepOnly = true;
        const Result<Frame> deep = frReadFrame(path, deepOnly);
        const Result<Frame> plain = frReadFrame(path);
        QVERIFY2(plain.ok(), plain.error().c_str());
        QCOMPARE(deep.ok(), read);
        if (!read) {
            QVERIFY2(QString::fromStdString(deep.error()).contains("8 bits"), deep.error().c_str());
            return;
        }
        QCOMPARE(deep->depth().format, plain->depth().format);
        QCOMPARE(deep->depth().iBits, plain->depth().iBits);
        QCOMPARE(deep->channels(), plain->channels());
        const ImageF a = deep->toImageF();
        const ImageF b = plain->toImageF();
        for (int y = 0; y < kiHeight; ++y)
            QVERIFY(std::equal(a.row(y), a.row(y) + kiWidth * 3, b.row(y)));
    }

    // The one way a frame's picture is read for the toolkit: as stored it is what the toolkit's
    // reader gives (our PNG decoder only where it gives the same), shown it is 32-bit.
    void pictureAsStoredOrShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("layout");
        QTest::newRow("PNG, colour") << "colour.png" << int(QImage::Format_RGB888);
        QTest::newRow("PNG, colour and alpha") << "alpha.png" << int(QImage::Format_RGBA8888);
        QTest::newRow("PNG, grey") << "grey.png" << int(QImage::Format_Grayscale8);
        QTest::newRow("PNG, 16 bits") << "deep.png" << int(QImage::Format_RGBA64);
        QTest::newRow("TIFF, grey") << "grey.tif" << int(QImage::Format_Grayscale8);
        QTest::newRow("JPEG") << "colour.jpg" << int(QImage::Format_RGB888);
    }

    void pictureAsStoredOrShown()
    {
        QFETCH(QString, name);
        QFETCH(int, layout);
        QImage made(kiWidth, kiHeight, QImage::Format_RGBA64);
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                made.setPixelColor(
                    x, y, QColor::fromRgba64(quint16(x * 9000), quint16(y * 13000), 30000, quint16(65535 - x * 3000)));
        made.convertTo(QImage::Format(layout));
        const QString path = qstrPath(name);
        QVERIFY(stWriteFrame(path.toStdString(), made).ok());
        const QImage toolkit = QImageReader(path).read();
        QVERIFY(!toolkit.isNull());
        const QImage stored = imgReadFrame(path);
        QCOMPARE(stored.format(), toolkit.format());
        QCOMPARE(stored, toolkit);
        const QImage shown = imgReadFrame(path, FrameImage::Shown);
        QCOMPARE(shown.format(), toolkit.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Deep samples are shown by their upper byte.
        const QImage wide = toolkit.convertToFormat(shown.format());
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x) {
                const QRgba64 deep = toolkit.pixelColor(x, y).rgba64();
                const QRgb expected = toolkit.depth() == 64
                    ? qRgba(deep.red() >> 8, deep.green() >> 8, deep.blue() >> 8, deep.alpha() >> 8)
                    : wide.pixel(x, y);
                QCOMPARE(shown.pixel(x, y), expected);
            }
    }

    void pictureNotReadSaysWhy()
    {
        QFile junk(qstrPath("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture at all");
        junk.close();
        for (const FrameImage wanted : {FrameImage::AsStored, FrameImage::Shown}) {
            std::string why;
            QVERIFY(imgReadFrame(junk.fileName(), wanted, &why).isNull());
            QVERIFY(!why.empty());
        }
        std::string why;
        QVERIFY(imgReadFrame(QString(), FrameImage::AsStored, &why).isNull());
        QVERIFY(!why.empty());
    }

    // A PNG or TIFF file cut short or damaged gives one reason whichever way it is read: the
    // clip opener's message holds the very reason each frame reader gives (the renders'
    // plates as stored and at depth, the viewer's frames shown).
    void floatTiffOpensAsAClip_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("format");
        // The toolkit's reader takes none of the grey ones.
        QTest::newRow("grey") << 1 << int(TAM_GREY);
        QTest::newRow("RGB") << 3 << int(TAM_RGB);
        QTest::newRow("RGBA") << 4 << int(TAM_RGBA);
    }

    // A float TIFF file, as the renders write them from half and float plates, opens as a
    // clip of float frames whose values come back as written.
    void floatTiffOpensAsAClip()
    {
        QFETCH(int, channels);
        QFETCH(int, format);
        const QString path = qstrPath(QStringLiteral("matte_%1.1001.tif").arg(channels));
        const Frame frame = frGenerated(SampleDepth::f32(), channels);
        QVERIFY(stWriteFrame(path.toStdString(), frame).ok());
        CW_Instance project = nullptr;
        try {
            project = standin::testing::pCreateProjectFromClip(path, "matte");
        } catch (const CW_Exception& error) {
            QFAIL(error.what());
        }
        const CW_ClipInfo* clip = pcstctGetClipInfo(project, 1);
        QVERIFY(clip);
        QCOMPARE(clip->iImageFormat, format);
        QCOMPARE(clip->iImageType, int(TAM_FLOAT32));
        standin::testing::vReset();
        const Result<Frame> read = frReadFrame(path.toStdString());
        QVERIFY2(read, read ? "" : read.error().c_str());
        QCOMPARE(read->channels(), channels);
        QCOMPARE(read->imageF().at(kiWidth - 1, kiHeight - 1, channels - 1),
            frame.imageF().at(kiWidth - 1, kiHeight - 1, channels - 1));
    }

    void damagedPictureGivesOneReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<SampleDepth>("written");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        const QString cut = "it is cut short: the file ends after ";
        QTest::newRow("PNG cut in its header") << "plate_1001.png" << SampleDepth::u8() << "cut 20"
                                               << cut + "20 bytes, inside its header (the first 33 bytes)";
        QTest::newRow("PNG cut in its pixels") << "plate_1001.png" << SampleDepth::u8() << "cut in IDAT"
                                               << "bytes, inside its \"IDAT\" chunk, which starts at byte 33";
        QTest::newRow("16-bit PNG cut in its pixels") << "plate_1001.png" << SampleDepth::u16(16) << "cut in IDAT"
                                                      << "bytes, inside its \"IDAT\" chunk, which starts at byte 33";
        QTest::newRow("PNG of width 0") << "plate_1001.png" << SampleDepth::u8() << "width 0"
                                        << "its header gives a width of zero";
        // The directory comes after the pixels: a cut takes it.
        QTest::newRow("TIFF cut in its pixels")
            << "plate_1001.tif" << SampleDepth::u8() << "cut 60" << cut + "60 bytes, before its directory at byte";
        QTest::newRow("16-bit TIFF cut in its directory")
            << "plate_1001.tif" << SampleDepth::u16(16) << "cut in directory"
            << ", inside its directory, which starts at byte";
        QTest::newRow("TIFF whose pixels lie past its end")
            << "plate_1001.tif" << SampleDepth::u8() << "strip past the end"
            << "it is cut short, or its pixels are packed in a way this program does not read (";
    }

    void damagedPictureGivesOneReason()
    {
        QFETCH(QString, name);
        QFETCH(SampleDepth, written);
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const QString path = qstrPath(name);
        Frame frame = frGenerated(written, 3);
        QVERIFY(stWriteFrame(path.toStdString(), frame).ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A TIFF file's directory and its entries (tag, type, count, value).
        const bool little = bytes.startsWith("II");
        const auto u32 = [&](qsizetype at) {
            return little ? qFromLittleEndian<quint32>(bytes.constData() + at)
                          : qFromBigEndian<quint32>(bytes.constData() + at);
        };
        const qsizetype directory = name.endsWith(".tif") ? qsizetype(u32(4)) : 0;
        if (damage == "width 0") {
            qToBigEndian(quint32(0), bytes.data() + 16);
        } else if (damage == "cut in directory") {
            bytes.truncate(directory + 20);
        } else if (damage == "strip past the end") {
            // The one strip's offset (tag 273, one long) moved to the file's last bytes.
            const int entries = little ? qFromLittleEndian<quint16>(bytes.constData() + directory)
                                       : qFromBigEndian<quint16>(bytes.constData() + directory);
            bool moved = false;
            for (int e = 0; e < entries; ++e) {
                char* entry = bytes.data() + directory + 2 + 12 * e;
                const quint16 tag = little ? qFromLittleEndian<quint16>(entry) : qFromBigEndian<quint16>(entry);
                if (tag != 273 || u32(directory + 2 + 12 * e + 4) != 1)
                    continue;
                little ? qToLittleEndian(quint32(bytes.size() - 4), entry + 8)
                       : qToBigEndian(quint32(bytes.size() - 4), entry + 8);
                moved = true;
            }
            QVERIFY(moved);
        } else if (damage == "cut in IDAT") {
            bytes.truncate(bytes.indexOf("IDAT") + 10);
        } else {
            bytes.truncate(damage.mid(4).toInt());
        }
        QVERIFY(file.resize(0) && file.seek(0) && file.write(bytes) == bytes.size());
        file.close();

        QString message;
        try {
            standin::testing::pCreateProjectFromClip(path, "plate");
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        standin::testing::vReset();
        const QString opening = "The image \"" + name + "\" cannot be read: ";
        QVERIFY2(message.startsWith(opening) && message.endsWith('.') && message.contains(reason), qPrintable(message));
        const QString expected = message.mid(opening.size()).chopped(1);
        std::string why;
        QVERIFY(imgReadFrame(path, FrameImage::AsStored, &why).isNull());
        QCOMPARE(QString::fromStdString(why), expected);
        why.clear();
        QVERIFY(imgReadFrame(path, FrameImage::Shown, &why).isNull());
        QCOMPARE(QString::fromStdString(why), expected);
        FrameReadOptions deepOnly;
        deepOnly.bDeepOnly = true;
        for (const FrameReadOptions& options : {FrameReadOptions(), deepOnly}) {
            const Result<Frame> read = frReadFrame(path.toStdString(), options);
            QVERIFY(!read);
            if (!options.bDeepOnly || written.deep())
                QCOMPARE(QString::fromStdString(read.error()), expected);
        }
    }

    void rowsEncodeAsTheFrame_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QRect>("support");
        for (const char* suffix : {"tif", "png", "dpx", "exr"}) {
            QTest::addRow("%s, the whole frame", suffix) << QString::fromLatin1(suffix) << QRect();
            QTest::addRow("%s, a part inside", suffix) << QString::fromLatin1(suffix) << QRect(2, 1, 3, 2);
            QTest::addRow("%s, a part at the right and bottom edges", suffix)
                << QString::fromLatin1(suffix) << QRect(4, 3, 3, 2);
        }
    }

    // A frame given as rows, zero outside their support, is written as the frame itself would
    // be: the same bytes (DPX and OpenEXR files, which carry their time of making, the same
    // values).
    // Half values from -0.75 to past 4.0 are clamped by the 16-bit formats.
    void rowsEncodeAsTheFrame()
    {
        QFETCH(QString, suffix);
        QFETCH(QRect, support);
        const Frame generated = frGenerated(SampleDepth::half(), 4);
        const Rect part = support.isNull() ? Rect {0, 0, kiWidth, kiHeight}
                                           : Rect {support.x(), support.y(), support.width(), support.height()};
        const Frame frame = generated.clone();
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                if (!part.contains(x, y))
                    std::fill(&frame.imageF().at(x, y), &frame.imageF().at(x, y) + 4, 0.0f);
        FrameRows rows;
        rows.iWidth = kiWidth;
        rows.iHeight = kiHeight;
        rows.iChannels = 4;
        rows.depth = SampleDepth::half();
        rows.support = support.isNull() ? Rect() : part;
        // The rows of the generated frame: what lies outside the support must not be read.
        rows.row = [&generated, part](int y, float*) { return &generated.imageF().at(part.x, y); };
        const std::string path = qstrPath("layer_1001." + suffix).toStdString();
        const Result<std::string> expected = strEncodeFrame(path, frame);
        const Result<std::string> got = strEncodeFrame(path, rows);
        QVERIFY2(expected.ok(), expected.error().c_str());
        QVERIFY2(got.ok(), got.error().c_str());
        if (suffix != "dpx" && suffix != "exr") {
            QVERIFY(*got == *expected);
            return;
        }
        const QString a = qstrPath("a_1001." + suffix);
        const QString b = qstrPath("b_1001." + suffix);
        QVERIFY(bWriteFile(a, QByteArray::fromStdString(*got)));
        QVERIFY(bWriteFile(b, QByteArray::fromStdString(*expected)));
        const Result<Frame> readA = frReadFrame(a.toStdString());
        const Result<Frame> readB = frReadFrame(b.toStdString());
        QVERIFY(readA.ok() && readB.ok());
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    QCOMPARE(readA->imageF().at(x, y, c), readB->imageF().at(x, y, c));
    }

    void filmFramesReadIntoMemoryTheProcessHolds_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<SampleDepth>("depth");
        QTest::newRow("10-bit DPX") << "dpx" << SampleDepth::u16(10);
        QTest::newRow("16-bit DPX") << "dpx" << SampleDepth::u16(16);
        QTest::newRow("half OpenEXR") << "exr" << SampleDepth::half();
        QTest::newRow("float OpenEXR") << "exr" << SampleDepth::f32();
    }

    // A film frame read again, once the first read's memory is back with the process, touches
    // few fresh pages (counted as the process's page faults): its file's rows are read into
    // blocks it already holds, not through a mapping made for each piece.
    void filmFramesReadIntoMemoryTheProcessHolds()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's allocator replaces the C library's, whose reuse this checks");
#endif
        QFETCH(QString, suffix);
        QFETCH(SampleDepth, depth);
        // 1080p RGB: several pieces of rows, and a float frame the heap keeps (under 32 MB).
        const int width = 1920;
        const int height = 1080;
        // Values each depth holds exactly: codes, or halves.
        const float scale = depth.format == SampleFormat::UInt16 ? float(depth.iMaxCode()) : 1024.0f;
        Frame frame(width, height, 3, depth);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width * 3; ++i)
                frame.imageF().row(y)[i] = float((y * 7 + i * 3) % 1024) / scale;
        const QString path = qstrPath("plate_1001." + suffix);
        const Status written = stWriteFrame(path.toStdString(), frame);
        QVERIFY2(written.ok(), written.error().c_str());
        const auto faults = [] {
            rusage usage {};
            getrusage(RUSAGE_SELF, &usage);
            return long(usage.ru_minflt);
        };
        QVERIFY(frReadFrame(path.toStdString()).ok());
        // The fewest of several reads: the count is the whole process's, and on a busy machine
        // the parts' threads may take memory from heaps of their own now and then.
        long touched = -1;
        for (int read = 0; read < 8 && touched != 0; ++read) {
            const long before = faults();
            const Result<Frame> again = frReadFrame(path.toStdString());
            const long now = faults() - before;
            QVERIFY2(again.ok(), again.error().c_str());
            QCOMPARE(again->imageF().at(width - 1, height - 1, 2), frame.imageF().at(width - 1, height - 1, 2));
            touched = touched < 0 ? now : std::min(touched, now);
        }
        // The file's values alone fill some 3,000 pages of 4 kB.
        const long filePages = long(width) * height * 3 * (depth.format == SampleFormat::Float ? 4 : 2) / 4096;
        // Through the library's converting read, 750 to 4,500 pages.
        QVERIFY2(touched < filePages / 5, qPrintable(QStringLiteral("%1 fresh pages touched").arg(touched)));
    }

    // Every half survives the trip through float and back; floats round to the nearest even half.
    void halfConversionsExact()
    {
        for (std::uint32_t i = 0; i < 65536; ++i) {
            const auto h = std::uint16_t(i);
            const float f = fFromHalf(h);
            if (std::isnan(f))
                continue;
            QCOMPARE(uHalfFromFloat(f), h);
        }
        QCOMPARE(fFromHalf(uHalfFromFloat(4.0f)), 4.0f);
        // Halfway between two halves: to the even one, down here and up there.
        QCOMPARE(fFromHalf(uHalfFromFloat(1.0f + 1.0f / 2048.0f)), 1.0f);
        QCOMPARE(fFromHalf(uHalfFromFloat(1.0f + 3.0f / 2048.0f)), 1.0f + 2.0f / 1024.0f);
        QCOMPARE(fFromHalf(uHalfFromFloat(1.0f + 3.0f / 4096.0f)), 1.0f + 1.0f / 1024.0f);
        QCOMPARE(fFromHalf(uHalfFromFloat(-0.75f)), -0.75f);
        QCOMPARE(fFromHalf(uHalfFromFloat(70000.0f)), INFINITY);
        QCOMPARE(fFromHalf(uHalfFromFloat(5.9604645e-08f)), 5.9604645e-08f); // the smallest subnormal
    }
};

PLINTRA_TEST_MAIN(TstFrameFiles)
#include "tst_framefiles.moc"
