// DPX, Cineon and OpenEXR files: read with their values as generated (every depth, packing
// and byte order of DPX in common use, half and float OpenEXR with a data window), opened as
// clips, written and read back, and damaged files refused with a reason and without a crash.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "brandor.h"
#include "standin/files/RenderedFrames.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"
#include "tamsin.h"
#include "velmor.h"

#include <OpenImageIO/imageio.h>

#include <QDir>
#include <QFile>
#include <QFloat16>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace {

constexpr int kiWidth = 7;
constexpr int kiHeight = 5;

// A code value of its own for every pixel, channel and frame, spread over the whole range.
int iCode(int x, int y, int c, int frame, int maximum)
{
    return (x * 151 + y * 433 + c * 311 + frame * 53 + 17 * x * y) % (maximum + 1);
}

// A DPX file as a scanner writes it: 10-bit RGB, each pixel in one 32-bit word (filled,
// method A: red in the top bits, two bits of padding at the bottom), in either byte order.
QByteArray baHandMadeDpx10(int width, int height, int frame, bool bigEndian)
{
    QByteArray file(2048 + width * height * 4, '\0');
    auto* bytes = reinterpret_cast<uchar*>(file.data());
    const auto u32 = [&](int at, quint32 value) {
        bigEndian ? qToBigEndian(value, bytes + at) : qToLittleEndian(value, bytes + at);
    };
    const auto u16 = [&](int at, quint16 value) {
        bigEndian ? qToBigEndian(value, bytes + at) : qToLittleEndian(value, bytes + at);
    };
    u32(0, 0x53445058); // "SDPX" in the file's own byte order
    u32(4, 2048);
    std::memcpy(bytes + 8, "V2.0", 4);
    u32(16, quint32(file.size()));
    u32(24, 768 + 640 + 256); // file, image and orientation sections
    u32(28, 256 + 128); // film and television sections
    u16(768, 0); // left to right, top to bottom
    u16(770, 1);
    u32(772, quint32(width));
    u32(776, quint32(height));
    u32(784, 0);
    u32(792, 1023);
    bytes[800] = 50; // RGB
    bytes[801] = 2; // linear
    bytes[802] = 2;
    bytes[803] = 10;
    u16(804, 1); // filled, method A
    u16(806, 0);
    u32(808, 2048);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const quint32 word = quint32(iCode(x, y, 0, frame, 1023)) << 22 | quint32(iCode(x, y, 1, frame, 1023)) << 12
                | quint32(iCode(x, y, 2, frame, 1023)) << 2;
            u32(2048 + 4 * (y * width + x), word);
        }
    return file;
}

// A Cineon file's header of three 10-bit channels in 32-bit words, big-endian, with zeros
// for pixels, size bytes long.
QByteArray baCineonHeader(int width, int height, int bits, int size)
{
    QByteArray file(size, '\0');
    auto* bytes = reinterpret_cast<uchar*>(file.data());
    qToBigEndian(quint32(0x802a5fd7), bytes);
    qToBigEndian(quint32(2048), bytes + 4);
    qToBigEndian(quint32(1024), bytes + 8);
    qToBigEndian(quint32(1024), bytes + 12);
    qToBigEndian(quint32(size), bytes + 20);
    std::memcpy(bytes + 24, "V4.5", 4);
    bytes[193] = 3;
    for (int c = 0; c < 3; ++c) {
        bytes[196 + 28 * c + 1] = quint8(1 + c);
        bytes[196 + 28 * c + 2] = quint8(bits);
        qToBigEndian(quint32(width), bytes + 200 + 28 * c);
        qToBigEndian(quint32(height), bytes + 204 + 28 * c);
    }
    bytes[681] = 5;
    return file;
}

bool bWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A change to a file's header: `size` bytes (1, 2 or 4, in the file's byte order) at `at`.
struct DpxEdit {
    int iAt;
    int iSize;
    qint64 iValue;
};
using DpxEdits = QList<DpxEdit>;

// A DPX file written by the library, at a depth, packing and byte order.
bool bWriteLibraryDpx(const QString& path, int bits, const char* packing, const char* endian, int channels, int frame)
{
    const int maximum = (1 << bits) - 1;
    std::vector<quint16> values;
    for (int y = 0; y < kiHeight; ++y)
        for (int x = 0; x < kiWidth; ++x)
            for (int c = 0; c < channels; ++c)
                values.push_back(quint16(iCode(x, y, c, frame, maximum)));
    OIIO::ImageSpec spec(kiWidth, kiHeight, channels, bits == 8 ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::UINT16);
    spec.attribute("oiio:BitsPerSample", bits);
    spec.attribute("dpx:Packing", packing);
    spec.attribute("oiio:Endian", endian);
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path.toStdString());
    if (!out || !out->open(path.toStdString(), spec))
        return false;
    // The code values as they are: unsigned 16-bit words holding the 10 or 12-bit values, or bytes.
    bool written = false;
    if (bits == 8) {
        std::vector<quint8> bytes(values.begin(), values.end());
        written = out->write_image(OIIO::TypeDesc::UINT8, bytes.data());
    } else {
        // The library scales 16-bit values to the file's depth: hand it the values at full range.
        std::vector<quint16> scaled;
        for (quint16 v : values)
            scaled.push_back(quint16(std::lround(v * 65535.0 / maximum)));
        written = out->write_image(OIIO::TypeDesc::UINT16, scaled.data());
    }
    return out->close() && written;
}

// A half or float RGBA OpenEXR file whose data window lies inside an 8 x 6 display window
// (or sticks out of it), with colour values beyond 0..1, opaque but for its left column.
float fExrValue(int x, int y, int c, int frame)
{
    if (c == 3)
        return x == 0 ? 0.375f : 1.0f;
    return -0.75f + 0.125f * float(iCode(x, y, c, frame, 31));
}

bool bWriteExr(const QString& path, bool half, int frame, int dataX = 2, int dataY = 1, int dataW = 4, int dataH = 4)
{
    OIIO::ImageSpec spec(dataW, dataH, 4, half ? OIIO::TypeDesc::HALF : OIIO::TypeDesc::FLOAT);
    spec.x = dataX;
    spec.y = dataY;
    spec.full_x = 0;
    spec.full_y = 0;
    spec.full_width = 8;
    spec.full_height = 6;
    std::vector<float> values;
    for (int y = 0; y < dataH; ++y)
        for (int x = 0; x < dataW; ++x)
            for (int c = 0; c < 4; ++c)
                values.push_back(fExrValue(dataX + x, dataY + y, c, frame));
    std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(path.toStdString());
    if (!out || !out->open(path.toStdString(), spec))
        return false;
    const bool written = out->write_image(OIIO::TypeDesc::FLOAT, values.data());
    return out->close() && written;
}

// A value of a pixel of a deep image as 0..1 or beyond, whatever its format.
float fValueAt(const QImage& image, int x, int y, int c)
{
    switch (image.format()) {
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBX16FPx4:
        return float(reinterpret_cast<const qfloat16*>(image.constScanLine(y))[4 * x + c]);
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBX32FPx4:
        return reinterpret_cast<const float*>(image.constScanLine(y))[4 * x + c];
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
        return reinterpret_cast<const quint16*>(image.constScanLine(y))[4 * x + c] / 65535.0f;
    case QImage::Format_Grayscale16:
        return reinterpret_cast<const quint16*>(image.constScanLine(y))[x] / 65535.0f;
    case QImage::Format_Grayscale8:
        return image.constScanLine(y)[x] / 255.0f;
    case QImage::Format_RGB888:
        return image.constScanLine(y)[3 * x + c] / 255.0f;
    case QImage::Format_RGBA8888:
        return image.constScanLine(y)[4 * x + c] / 255.0f;
    default:
        return NAN;
    }
}

// The first pixel whose code value differs from the generated one, or an empty text.
QString qstrFirstWrongCode(const QImage& image, int channels, int maximum, int frame)
{
    for (int y = 0; y < kiHeight; ++y)
        for (int x = 0; x < kiWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                const int read = int(std::lround(fValueAt(image, x, y, c) * maximum));
                if (read != iCode(x, y, c, frame, maximum))
                    return QStringLiteral("(%1, %2) channel %3: %4 read, %5 written")
                        .arg(x)
                        .arg(y)
                        .arg(c)
                        .arg(read)
                        .arg(iCode(x, y, c, frame, maximum));
            }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(DpxEdits)

class TstFilmImages : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pDir;
    CW_Instance m_pProject = nullptr;

    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

private slots:
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pDir->isValid());
    }

    void cleanup()
    {
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
        standin::testing::vReset();
    }

    void dpxCodeValuesReadIntact_data()
    {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("packing");
        QTest::addColumn<QString>("endian");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("format");
        QTest::newRow("scanner's 10-bit, big-endian") << "hand" << 10 << ""
                                                      << "big" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("scanner's 10-bit, little-endian") << "hand" << 10 << ""
                                                         << "little" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("10-bit filled method A, little-endian") << "library" << 10 << "Filled, method A"
                                                               << "little" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("10-bit packed, big-endian") << "library" << 10 << "Packed"
                                                   << "big" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("10-bit RGBA filled method A") << "library" << 10 << "Filled, method A"
                                                     << "big" << 4 << int(QImage::Format_RGBA64);
        QTest::newRow("10-bit RGBA filled method B")
            << "library" << 10 << "Filled, method B" << "little" << 4 << int(QImage::Format_RGBA64);
        QTest::newRow("10-bit grey filled method A")
            << "library" << 10 << "Filled, method A" << "big" << 1 << int(QImage::Format_Grayscale16);
        QTest::newRow("12-bit filled method A") << "library" << 12 << "Filled, method A"
                                                << "big" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("12-bit packed, little-endian") << "library" << 12 << "Packed"
                                                      << "little" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("16-bit little-endian") << "library" << 16 << "Packed"
                                              << "little" << 3 << int(QImage::Format_RGBX64);
        QTest::newRow("16-bit grey") << "library" << 16 << "Packed"
                                     << "big" << 1 << int(QImage::Format_Grayscale16);
        QTest::newRow("8-bit RGB") << "library" << 8 << "Packed"
                                   << "big" << 3 << int(QImage::Format_RGB888);
        QTest::newRow("8-bit RGBA") << "library" << 8 << "Packed"
                                    << "big" << 4 << int(QImage::Format_RGBA8888);
        // As the frame writer writes 8 and 16 bits: filled, rows of 7 and 14 bytes.
        QTest::newRow("8-bit grey filled method A, little-endian") << "library" << 8 << "Filled, method A"
                                                                   << "little" << 1 << int(QImage::Format_Grayscale8);
        QTest::newRow("16-bit grey filled method A") << "library" << 16 << "Filled, method A"
                                                     << "big" << 1 << int(QImage::Format_Grayscale16);
    }

    // Each code value comes back as generated, scaled to the image's depth (a 10-bit v as
    // v x 65535 / 1023, rounded): nothing shifted, swapped or lost.
    void dpxCodeValuesReadIntact()
    {
        QFETCH(QString, maker);
        QFETCH(int, bits);
        QFETCH(QString, packing);
        QFETCH(QString, endian);
        QFETCH(int, channels);
        QFETCH(int, format);
        const QString path = qstrPath("shot_1001.dpx");
        if (maker == "hand")
            QVERIFY(bWriteFile(path, baHandMadeDpx10(kiWidth, kiHeight, 0, endian == "big")));
        else
            QVERIFY(bWriteLibraryDpx(path, bits, packing.toLatin1(), endian.toLatin1(), channels, 0));
        QImageReader reader(path);
        QCOMPARE(reader.size(), QSize(kiWidth, kiHeight));
        QCOMPARE(int(reader.imageFormat()), format);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(int(image.format()), format);
        const QString wrong = qstrFirstWrongCode(image, channels, (1 << bits) - 1, 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        if (channels == 4)
            QVERIFY(image.hasAlphaChannel());
        const auto frame = standin::imaging::frReadFrame(path.toStdString());
        QVERIFY2(frame, frame.error().c_str());
    }

    void exrValuesAndDataWindowReadIntact_data()
    {
        QTest::addColumn<bool>("half");
        QTest::addColumn<QRect>("data");
        QTest::newRow("half, data window inside") << true << QRect(2, 1, 4, 4);
        QTest::newRow("float, data window inside") << false << QRect(2, 1, 4, 4);
        QTest::newRow("half, data window sticking out") << true << QRect(-2, 3, 12, 5);
        QTest::newRow("half, data window the display window") << true << QRect(0, 0, 8, 6);
    }

    // Half and float values, negative and above 1 too, land where the data window puts them
    // in the display window; what it leaves uncovered is transparent black.
    void exrValuesAndDataWindowReadIntact()
    {
        QFETCH(bool, half);
        QFETCH(QRect, data);
        const QString path = qstrPath("plate.exr");
        QVERIFY(bWriteExr(path, half, 0, data.x(), data.y(), data.width(), data.height()));
        QImageReader reader(path);
        QCOMPARE(reader.size(), QSize(8, 6));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(int(image.format()), int(half ? QImage::Format_RGBA16FPx4 : QImage::Format_RGBA32FPx4));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < 4; ++c) {
                    const float expected = data.contains(x, y) ? fExrValue(x, y, c, 0) : 0.0f;
                    QVERIFY2(fValueAt(image, x, y, c) == expected,
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(fValueAt(image, x, y, c))
                                       .arg(expected)));
                }
    }

    void sequenceOpensAsAClip_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("type");
        QTest::newRow("10-bit DPX") << "dpx" << int(TAM_UINT16);
        QTest::newRow("half-float OpenEXR") << "exr" << int(TAM_FLOAT32);
    }

    // Frames 1001 to 1003 open as a clip of three frames; every frame delivered to a buffer of
    // the clip's own pixel type holds the values generated for it (rows bottom up, as the
    // library's buffers keep them), and the viewer shows them at 8 bits.
    void sequenceOpensAsAClip()
    {
        QFETCH(QString, suffix);
        QFETCH(int, type);
        const bool dpx = suffix == "dpx";
        for (int frame = 0; frame < 3; ++frame) {
            const QString path = qstrPath(QStringLiteral("shot_%1.%2").arg(1001 + frame).arg(suffix));
            QVERIFY(dpx ? bWriteFile(path, baHandMadeDpx10(kiWidth, kiHeight, frame, true))
                        : bWriteExr(path, true, frame, 0, 0, 8, 6));
        }
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPath("shot_1002." + suffix), "shot");
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(m_pProject, 1);
        const CW_ClipInfo* clip = pcstctGetClipInfo(m_pProject, 1);
        QCOMPARE(base->uiCount, 3u);
        QCOMPARE(base->iFirstIndex, 1001);
        const int width = dpx ? kiWidth : 8, height = dpx ? kiHeight : 6;
        QCOMPARE(QSize(int(base->uiWidth), int(base->uiHeight)), QSize(width, height));
        QCOMPARE(clip->iImageType, type);
        QCOMPARE(clip->iFileFormat, dpx ? 11 : 13);
        // A film scan and a deep (16-bit or float) file can carry log data, so both offer the
        // colour-space conversion.
        QVERIFY(pGetImageIORouter()->isColourspaceConversionEnabled(qstrPath("shot_1001." + suffix).toUtf8()));

        CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
        for (int frame = 0; frame < 3; ++frame) {
            const QString path = qstrPath(QStringLiteral("shot_%1.%2").arg(1001 + frame).arg(suffix));
            Tam_Image* buffer = io->pfnAllocateImage(unsigned(width), unsigned(height), TAM_RGBA, clip->iImageType);
            QVERIFY(io->pfnReadImage(path.toUtf8().constData(), buffer, clip->colourspace));
            QString wrong;
            for (int y = 0; y < height && wrong.isEmpty(); ++y) {
                const uchar* row = buffer->pucData + size_t(height - 1 - y) * size_t(buffer->iStride);
                for (int x = 0; x < width && wrong.isEmpty(); ++x)
                    for (int c = 0; c < 3 && wrong.isEmpty(); ++c) {
                        if (dpx) {
                            quint16 value = 0;
                            std::memcpy(&value, row + (4 * x + c) * 2, 2);
                            if (std::lround(value * 1023.0 / 65535.0) != iCode(x, y, c, frame, 1023))
                                wrong = QStringLiteral("frame %1 (%2, %3): %4").arg(frame).arg(x).arg(y).arg(value);
                        } else {
                            float value = 0;
                            std::memcpy(&value, row + (4 * x + c) * 4, 4);
                            if (value != fExrValue(x, y, c, frame))
                                wrong = QStringLiteral("frame %1 (%2, %3) channel %4: %5, not %6")
                                            .arg(frame)
                                            .arg(x)
                                            .arg(y)
                                            .arg(c)
                                            .arg(value)
                                            .arg(fExrValue(x, y, c, frame));
                        }
                    }
            }
            io->pfnFreeImage(buffer);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

            const QImage shown = standin::testing::imgGetClipFrame(m_pProject, 1, frame);
            QCOMPARE(shown.size(), QSize(width, height));
            const QRgb pixel = shown.pixel(3, 2);
            const double expected
                = dpx ? iCode(3, 2, 0, frame, 1023) / 1023.0 : std::clamp(double(fExrValue(3, 2, 0, frame)), 0.0, 1.0);
            QVERIFY2(std::abs(qRed(pixel) - expected * 255.0) <= 0.5 + 1e-9,
                qPrintable(QStringLiteral("frame %1 shows %2 for %3").arg(frame).arg(qRed(pixel)).arg(expected)));
        }
    }

    void writtenFramesReadBackEqual_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("subtype");
        QTest::addColumn<int>("format");
        QTest::newRow("DPX from 8-bit RGB") << "dpx" << QByteArray() << int(QImage::Format_RGB888);
        QTest::newRow("DPX from 8-bit RGBA") << "dpx" << QByteArray() << int(QImage::Format_RGBA8888);
        QTest::newRow("DPX from 16-bit RGBA") << "dpx" << QByteArray() << int(QImage::Format_RGBA64);
        QTest::newRow("10-bit DPX from 16-bit") << "dpx" << QByteArray("10") << int(QImage::Format_RGBX64);
        QTest::newRow("DPX from 16-bit grey") << "dpx" << QByteArray() << int(QImage::Format_Grayscale16);
        QTest::newRow("OpenEXR from 8-bit RGB") << "exr" << QByteArray() << int(QImage::Format_RGB888);
        QTest::newRow("OpenEXR from half RGBA") << "exr" << QByteArray() << int(QImage::Format_RGBA16FPx4);
        QTest::newRow("float OpenEXR from float RGBA")
            << "exr" << QByteArray("float") << int(QImage::Format_RGBA32FPx4);
    }

    // What is written reads back with the same values (a 10-bit file: the same 10-bit codes).
    void writtenFramesReadBackEqual()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, subtype);
        QFETCH(int, format);
        QImage image(kiWidth, kiHeight, QImage::Format(format));
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x) {
                const auto code = [&](int c) { return quint16(iCode(x, y, c, 0, 65535)); };
                if (format == QImage::Format_RGBA16FPx4) {
                    for (int c = 0; c < 4; ++c)
                        reinterpret_cast<qfloat16*>(image.scanLine(y))[4 * x + c] = qfloat16(fExrValue(x, y, c, 0));
                } else if (format == QImage::Format_RGBA32FPx4) {
                    for (int c = 0; c < 4; ++c)
                        reinterpret_cast<float*>(image.scanLine(y))[4 * x + c] = fExrValue(x, y, c, 0) / 3.0f;
                } else if (image.depth() == 64 || format == QImage::Format_Grayscale16) {
                    image.setPixelColor(x, y, QColor::fromRgba64(code(0), code(1), code(2), code(3)));
                } else {
                    image.setPixel(x, y, qRgba(x * 30, y * 50, (x * y * 7) % 256, 255 - x * 10));
                }
            }
        const QString path = qstrPath("out_1001." + suffix);
        QImageWriter writer(path);
        if (!subtype.isEmpty())
            writer.setSubType(subtype);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        QImageReader reader(path);
        const QImage read = reader.read();
        QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(read.size(), image.size());
        QCOMPARE(read.hasAlphaChannel(), image.hasAlphaChannel());
        if (subtype != "10") {
            // At the written image's own depth: 8-bit values come back from half floats too.
            QVERIFY(read.convertToFormat(image.format()) == image);
            return;
        }
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The 10-bit code nearest each value.
                    const long written = std::lround(fValueAt(image, x, y, c) * 1023);
                    QVERIFY2(std::lround(fValueAt(read, x, y, c) * 1023) == written,
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(fValueAt(read, x, y, c) * 1023)
                                       .arg(written)));
                }
    }

    void exrHoldsEachValueAsItsNearestHalf_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("subtype");
        // Rows of 7 pixels: the 8-bit RGB and grey rows are padded in the image.
        QTest::newRow("8-bit RGB") << int(QImage::Format_RGB888) << QByteArray();
        QTest::newRow("8-bit RGBA") << int(QImage::Format_RGBA8888) << QByteArray();
        QTest::newRow("8-bit grey") << int(QImage::Format_Grayscale8) << QByteArray();
        QTest::newRow("16-bit RGB") << int(QImage::Format_RGBX64) << QByteArray();
        QTest::newRow("16-bit RGBA") << int(QImage::Format_RGBA64) << QByteArray();
        QTest::newRow("half RGB") << int(QImage::Format_RGBX16FPx4) << QByteArray();
        QTest::newRow("float RGBA into half") << int(QImage::Format_RGBA32FPx4) << QByteArray();
        QTest::newRow("float RGB into float") << int(QImage::Format_RGBX32FPx4) << QByteArray("float");
    }

    // Every value of every channel the file holds is the image's own as the nearest half
    // (a byte b as b / 255, a 16-bit value v as v / 65535), or as it is into float files.
    void exrHoldsEachValueAsItsNearestHalf()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, subtype);
        QImage image(kiWidth, kiHeight, QImage::Format(format));
        const int depth = image.depth() / (format == QImage::Format_RGB888 ? 3 : (image.depth() == 8 ? 1 : 4));
        const bool floats = format == QImage::Format_RGBX16FPx4 || format == QImage::Format_RGBA32FPx4
            || format == QImage::Format_RGBX32FPx4;
        const int lanes = image.depth() / depth;
        const int channels = lanes == 1 ? 1 : (image.hasAlphaChannel() ? 4 : 3);
        // Each lane's value as a float, and the lane set to v.
        const auto lane = [&](int x, int y, int c) -> float {
            const uchar* row = image.constScanLine(y);
            if (depth == 8)
                return row[x * lanes + c] / 255.0f;
            if (depth == 16 && !floats)
                return reinterpret_cast<const quint16*>(row)[x * lanes + c] / 65535.0f;
            if (depth == 16)
                return float(reinterpret_cast<const qfloat16*>(row)[x * lanes + c]);
            return reinterpret_cast<const float*>(row)[x * lanes + c];
        };
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < lanes; ++c) {
                    uchar* row = image.scanLine(y);
                    const int i = x * lanes + c;
                    const bool filler = c == 3 && channels == 3;
                    if (depth == 8)
                        row[i] = uchar((x * 37 + y * 101 + c * 53) % 256);
                    else if (depth == 16 && !floats)
                        reinterpret_cast<quint16*>(row)[i] = filler ? 65535 : quint16((x * 9973 + y * 7919 + c * 4001) % 65536);
                    else if (depth == 16)
                        reinterpret_cast<qfloat16*>(row)[i] = qfloat16(filler ? 1.0f : fExrValue(x, y, c, 0) / 3.0f);
                    else
                        reinterpret_cast<float*>(row)[i] = filler ? 1.0f : fExrValue(x, y, c, 0) / 3.0f + 1e-4f * float(x);
                }
        const QString path = qstrPath("values_1001.exr");
        QImageWriter writer(path);
        if (!subtype.isEmpty())
            writer.setSubType(subtype);
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
        auto input = OIIO::ImageInput::open(path.toStdString());
        QVERIFY(input);
        const OIIO::ImageSpec& spec = input->spec();
        QCOMPARE(spec.nchannels, channels);
        QCOMPARE(spec.format, subtype == "float" ? OIIO::TypeDesc::FLOAT : OIIO::TypeDesc::HALF);
        std::vector<float> held(std::size_t(kiWidth * kiHeight * channels));
        QVERIFY(input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, held.data()));
        for (int y = 0; y < kiHeight; ++y)
            for (int x = 0; x < kiWidth; ++x)
                for (int c = 0; c < channels; ++c) {
                    const float expected = subtype == "float" ? lane(x, y, c) : float(qfloat16(lane(x, y, c)));
                    const float value = held[std::size_t((y * kiWidth + x) * channels + c)];
                    QVERIFY2(value == expected,
                        qPrintable(QStringLiteral("(%1, %2) channel %3: %4, not %5")
                                       .arg(x)
                                       .arg(y)
                                       .arg(c)
                                       .arg(double(value), 0, 'g', 9)
                                       .arg(double(expected), 0, 'g', 9)));
                }
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("damage");
        QTest::newRow("DPX cut in its pixels") << "dpx"
                                               << "cut";
        QTest::newRow("DPX cut in its header") << "dpx"
                                               << "header";
        QTest::newRow("DPX claiming 100000 x 100000 pixels") << "dpx"
                                                             << "huge";
        QTest::newRow("OpenEXR cut in its pixels") << "exr"
                                                   << "cut";
        QTest::newRow("OpenEXR cut in its header") << "exr"
                                                   << "header";
        QTest::newRow("OpenEXR attribute claiming 400 MB") << "exr"
                                                           << "attribute";
        // The Cineon reader refuses a depth of 0 bits. Only that reader is asked: were every
        // reader tried, the camera-raw one would take a file of 786432 bytes for a
        // headerless 1024 x 768 raw frame.
        QTest::newRow("Cineon of 0 bits, as large as a camera's raw frame") << "cin"
                                                                           << "raw";
    }

    // A damaged file reads as no picture with the file named in the reason, quickly and
    // without a buffer for what its header claims; a clip over it is refused when its size is
    // out of reach.
    void damagedFilesAreRefused()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, damage);
        const QString path = qstrPath("shot_1001." + suffix);
        QByteArray bytes;
        if (suffix == "dpx") {
            bytes = baHandMadeDpx10(64, 48, 0, true);
        } else if (suffix == "cin") {
            bytes = baCineonHeader(64, 48, 0, 786432);
        } else {
            QVERIFY(bWriteExr(path, true, 0, 0, 0, 8, 6));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        }
        if (damage == "cut")
            bytes.chop(bytes.size() / 3);
        else if (damage == "header")
            bytes.truncate(suffix == "dpx" ? 1000 : 40);
        else if (damage == "attribute")
            qToLittleEndian(qint32(0x1a000013), bytes.data() + bytes.indexOf(QByteArray("channels\0chlist\0", 16)) + 16);
        else if (damage == "huge")
            for (int at : {772, 776})
                qToBigEndian(quint32(100000), reinterpret_cast<uchar*>(bytes.data()) + at);
        QVERIFY(bWriteFile(path, bytes));

        const auto result = standin::imaging::imgReadImageF(path.toStdString());
        QVERIFY(!result);
        QVERIFY2(QString::fromStdString(result.error()).contains(path), result.error().c_str());
        QVERIFY(QImage(path).isNull());
        if (damage != "cut") {
            QVERIFY(!QImageReader(path).size().isValid());
            QVERIFY_THROWS_EXCEPTION(CW_Exception, standin::testing::pCreateProjectFromClip(path, "shot"));
        }
    }

    // DPX files whose header does not describe the bytes they hold, each a valid file changed
    // (the scanner's 10-bit RGB of 64 x 48, 256 bytes a row at offset 2048 after a header of
    // 2048 bytes, 14336 bytes in all; or the library's 12-bit packed RGB of 7 x 5, 32 bytes a
    // row at 8192, 8352 bytes), in both byte orders: its sides, depth, descriptor, packing,
    // offsets, paddings or length.
    void dpxHeaderDamageRefusedWithReason_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<DpxEdits>("edits");
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QString>("reason");
        const qint64 fileSize = 2048 + 64 * 48 * 4;
        const QString end = QStringLiteral(") runs past the end of the file (%1 bytes)");
        const QString pixels
            = QStringLiteral("its image data (%1 bytes from offset %2) runs past the end of the file (%3 bytes)");
        for (const bool big : {true, false}) {
            const char* order = big ? "big-endian" : "little-endian";
            const auto row = [&](const QString& name, const DpxEdits& edits, const QString& reason, int cut = 0,
                                 const QString& base = "hand") {
                QTest::addRow("%s, %s", qPrintable(name), order) << base << edits << cut << big << reason;
            };
            for (const int bits : {0, 2, 7, 9, 11, 14, 24, 48, 255})
                row(QStringLiteral("depth %1").arg(bits), {{803, 1, bits}},
                    QStringLiteral("its depth (%1 bits a channel) is not one the format defines").arg(bits));
            row("depth 1", {{803, 1, 1}}, "its depth (1 bit a channel) is not read");
            for (const int descriptor : {5, 10, 49, 53, 99, 104, 149, 157, 255})
                row(QStringLiteral("descriptor %1").arg(descriptor), {{800, 1, descriptor}},
                    QStringLiteral("its descriptor (%1) is not one the format defines").arg(descriptor));
            // The reader takes its pixels from the element's offset as it stands.
            for (const int at : {4, 808}) {
                const QString field = at == 4 ? "its image data offset (%1)" : "its element 1 data offset (%1)";
                const QString whose = at == 4 ? "file's" : "element's";
                for (const qint64 offset : {fileSize, fileSize + 1, qint64(0x7fffffff), qint64(0xffffffff)})
                    row(QStringLiteral("%1 offset %2, past the end").arg(whose).arg(offset), {{at, 4, offset}},
                        field.arg(offset) + " points past the end of the file (" + QString::number(fileSize)
                            + " bytes)");
                // In the fixed header, or in the industry header after it.
                for (const qint64 offset : {0, 1, 780, 1663, 1700, 2047})
                    row(QStringLiteral("%1 offset %2, in the header").arg(whose).arg(offset), {{at, 4, offset}},
                        field.arg(offset) + " lies inside its header (2048 bytes)");
            }
            row("industry header past the end", {{28, 4, 20000}},
                "its header (21664 bytes) runs past the end of the file (" + QString::number(fileSize) + " bytes)");
            row("element's offset 12000", {{808, 4, 12000}}, pixels.arg(12288).arg(12000).arg(fileSize));
            row("both offsets 16 bytes late", {{4, 4, 2064}, {808, 4, 2064}},
                pixels.arg(12288).arg(2064).arg(fileSize));
            row("row padding of 4 bytes", {{812, 4, 4}}, pixels.arg(48 * 260).arg(2048).arg(fileSize));
            row("end padding of 4 bytes", {{816, 4, 4}}, pixels.arg(12292).arg(2048).arg(fileSize));
            row("width a pixel more", {{772, 4, 65}}, pixels.arg(48 * 260).arg(2048).arg(fileSize));
            row("height a row more", {{776, 4, 49}}, pixels.arg(49 * 256).arg(2048).arg(fileSize));
            row("width 0", {{772, 4, 0}}, "its header gives a width of zero");
            row("height 0", {{776, 4, 0}}, "its header gives a height of zero");
            // Cut short, with no length in the header or the length of what is left.
            row("cut, length 0", {{16, 4, 0}}, pixels.arg(12288).arg(2048).arg(fileSize - 100), 100);
            row("cut, length as cut", {{16, 4, fileSize - 100}}, pixels.arg(12288).arg(2048).arg(fileSize - 100), 100);
            row("cut, length as written", {},
                "the file is truncated: it ends after 14236 of the 14336 bytes its header gives", 100);
            // A second element, 8-bit alpha, whose pixels the file does not hold.
            row("element 2 past the end", {{770, 2, 2}, {872, 1, 4}, {875, 1, 8}, {880, 4, 12000}},
                "its element 2 image data (3072 bytes from offset 12000" + end.arg(fileSize));
            // Only 0, 1 and 2 are defined (packed, filled by method A or B); the library opens a
            // 12-bit file of any other.
            row("packing 3", {{804, 2, 3}}, "its packing (3) is not one the format defines");
            row("12-bit packing 3", {{804, 2, 3}}, "its packing (3) is not one the format defines", 0, "library 12");
            row("12-bit packing 65535", {{804, 2, 65535}}, "its packing (65535) is not one the format defines", 0,
                "library 12");
            row("12-bit height a row more", {{776, 4, 6}}, pixels.arg(6 * 32).arg(8192).arg(8352), 0, "library 12");
        }
    }

    // Refused with the field named, by the frame reader, the image plug-in and the clip opener.
    void dpxHeaderDamageRefusedWithReason()
    {
        QFETCH(QString, base);
        QFETCH(DpxEdits, edits);
        QFETCH(int, cut);
        QFETCH(bool, bigEndian);
        QFETCH(QString, reason);
        const QString path = qstrPath("plate_1001.dpx");
        QByteArray bytes;
        if (base == "hand") {
            bytes = baHandMadeDpx10(64, 48, 0, bigEndian);
        } else {
            QVERIFY(bWriteLibraryDpx(path, 12, "Packed", bigEndian ? "big" : "little", 3, 0));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
            QCOMPARE(bytes.size(), 8352);
        }
        auto* b = reinterpret_cast<uchar*>(bytes.data());
        for (const DpxEdit& edit : edits) {
            if (edit.iSize == 1)
                b[edit.iAt] = uchar(edit.iValue);
            else if (edit.iSize == 2)
                bigEndian ? qToBigEndian(quint16(edit.iValue), b + edit.iAt)
                          : qToLittleEndian(quint16(edit.iValue), b + edit.iAt);
            else
                bigEndian ? qToBigEndian(quint32(edit.iValue), b + edit.iAt)
                          : qToLittleEndian(quint32(edit.iValue), b + edit.iAt);
        }
        bytes.chop(cut);
        QVERIFY(bWriteFile(path, bytes));

        const auto frame = standin::imaging::frReadFrame(path.toStdString());
        QVERIFY(!frame);
        QVERIFY2(QString::fromStdString(frame.error()).contains(reason), frame.error().c_str());
        QVERIFY(!standin::imaging::imgReadImageF(path.toStdString()));
        QVERIFY(QImage(path).isNull());
        QVERIFY(!QImageReader(path).size().isValid());
        QString message;
        try {
            standin::testing::pCreateProjectFromClip(path, "plate");
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QVERIFY2(message.contains("\"plate_1001.dpx\"") && message.contains(reason), qPrintable(message));
    }

    // Without the film-file module, result clips in DPX or OpenEXR are refused naming it, and
    // so are a frame's read and write; other types are not touched.
    void missingFilmModuleIsNamed()
    {
        const QString path = qstrPath("plate_1001.dpx");
        QVERIFY(bWriteFile(path, baHandMadeDpx10(8, 6, 0, true)));
        standin::imaging::vHideFilmModuleForTest(true);
        const auto restore = qScopeGuard([] { standin::imaging::vHideFilmModuleForTest(false); });
        const QString missing = QStringLiteral("the film-file module (libplintra_filmfiles.so) is missing");
        for (const char* suffix : {".dpx", ".exr", "DPX"}) {
            const QString message = QString::fromStdString(standin::strUnwritableFormat(suffix));
            QVERIFY2(message.contains(missing) && !message.contains("by this version"), qPrintable(message));
        }
        QCOMPARE(standin::strUnwritableFormat(".png"), std::string());
        const auto read = standin::imaging::frReadFrame(path.toStdString());
        QVERIFY(!read);
        QVERIFY2(QString::fromStdString(read.error()).contains(missing), read.error().c_str());
        const auto encoded = standin::imaging::strEncodeFrame(
            qstrPath("out_1001.exr").toStdString(), standin::imaging::Frame(8, 6, 3, standin::imaging::SampleDepth::u16(16)));
        QVERIFY(!encoded);
        QVERIFY2(QString::fromStdString(encoded.error()).contains(missing), encoded.error().c_str());
    }

    // A full disk: the write fails with the reason and leaves no file, partial or temporary,
    // and an earlier frame of that name stays as it was.
    void fullDiskLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("DPX") << "dpx";
        QTest::newRow("OpenEXR") << "exr";
    }

    void fullDiskLeavesNoPartialFile()
    {
        QFETCH(QString, suffix);
        QImage image(1920, 1080, QImage::Format_RGBA64);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 37), quint16(y * 61), quint16(x * y), 65535));
        const QString path = qstrPath("out_1001." + suffix);
        QVERIFY(standin::imaging::stWriteFrame(path.toStdString(), QImage(8, 8, QImage::Format_RGB888)).ok());
        const QByteArray before = [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        standin::imaging::Status written;
        {
            testenv::FileSizeLimit limit;
            limit.vSet(256 * 1024);
            written = standin::imaging::stWriteFrame(path.toStdString(), image);
        }
        QVERIFY(!written.ok());
        QVERIFY2(
            QString::fromStdString(written.error()).contains("large", Qt::CaseInsensitive), written.error().c_str());
        QCOMPARE(QDir(m_pDir->path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out_1001." + suffix});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // The file-type lists offer what can be written: DPX and OpenEXR, but Cineon only for reading.
    void formatListsOfferTheFilmFormats()
    {
        CW_CallbackStruct* io = pstctBRD_GetCallbackStruct();
        vBRD_InitialiseCallbacks(false);
        QVERIFY(io->pfnIsWritable(io->pUserWord, "dpx"));
        QVERIFY(io->pfnIsWritable(io->pUserWord, ".exr"));
        QVERIFY(!io->pfnIsWritable(io->pUserWord, "cin"));
        const BRD_ImageIO_Subsystem_Definition* const* definitions = nullptr;
        const unsigned int count = uiBRD_GetSubsystemDefinitions(definitions);
        QVERIFY(count > 0);
        const auto& stills = *definitions[0];
        QVERIFY(stills.pReadMap->count("dpx") && stills.pReadMap->count("cineon") && stills.pReadMap->count("exr"));
        QVERIFY(stills.pWriteMap->count("dpx") && stills.pWriteMap->count("exr"));
        QVERIFY(!stills.pWriteMap->count("cineon"));
        QCOMPARE(tam_image_interpret_format_string("*.dpx"), 11);
        QCOMPARE(tam_image_interpret_format_string("*.exr"), 13);
    }
};

PLINTRA_TEST_MAIN(TstFilmImages)
#include "tst_filmimages.moc"
