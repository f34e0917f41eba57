// Files that are no clip are refused with the reason, in the message the New Project dialog
// and the command line show: empty, of no type read, a film file cut short or claiming a
// size beyond the limit, missing.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

// Feeds the clip probe files that are broken in known ways and checks that each refusal carries
// the right reason. A row's damage key picks the branch that writes the file, often by saving one
// small valid picture, reading its bytes back and spoiling a few. The test then probes the file,
// closes it and asks for the message, in that order, since the message is about the path just
// refused. The rows share one temporary folder, so each works in a subfolder named after its
// damage.
QImage imgCmPicture()
{
    QImage image(8, 6, QImage::Format_RGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, qRgb(x * 30, y * 40, 90));
    return image;
}

bool bCmWrite(const QString& path, const QByteArray& format)
{
    QImageWriter writer(path, format);
    return writer.write(imgCmPicture());
}

// Gives an empty array when the file cannot be opened. The branches that patch bytes check the
// contents first, so a failed read stops them before an offset is written past the end.
QByteArray baCmRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool bCmWriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TstClipMessages : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { standin::testing::vReset(); }

    void unreadableFilesSayWhy_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << "empty" << "shot.1001.png" << "is empty";
        QTest::newRow("text under an image's name") << "text" << "notes.dpx"
                                                    << "is neither a movie nor an image of a type this program reads";
        QTest::newRow("missing") << "missing" << "gone.1001.png" << "does not exist";
        QTest::newRow("DPX cut short") << "cut" << "cut.1001.dpx" << "the file is truncated";
        QTest::newRow("DPX claiming 100000 x 100000") << "huge dpx" << "huge.1001.dpx" << "beyond the limit";
        // Both corners belong to a data window, so a maximum of 2000000 from a minimum of 0 gives
        // the 2000001 in the message.
        QTest::newRow("OpenEXR with a huge data window") << "huge exr" << "huge.1001.exr"
                                                         << "its data window (2000001 x 2000001) is beyond the limit";
        QTest::newRow("OpenEXR attribute claiming 400 MB")
            << "attribute exr" << "long.1001.exr" << "the attribute \"dataWindow\" runs past the end of the file";
        QTest::newRow("PNG cut in its header") << "png header cut" << "cut.1001.png"
                                               << "it is cut short: the file ends after 20 bytes, inside its header";
        QTest::newRow("PNG cut in its pixels")
            << "png pixels cut" << "cut.1001.png" << "bytes, inside its \"IDAT\" chunk, which starts at byte";
        QTest::newRow("PNG of width 0") << "png width 0" << "flat.1001.png" << "its header gives a width of zero";
        QTest::newRow("PNG of height 0") << "png height 0" << "flat.1001.png" << "its header gives a height of zero";
        QTest::newRow("PNG claiming 40000 x 6") << "png wide" << "wide.1001.png"
                                                << "40000 x 6 pixels, beyond the limit of 32768 pixels a side";
        QTest::newRow("movie under a still's name") << "movie" << "plate.1001.png"
                                                    << "is neither a movie nor an image of a type this program reads";
    }

    // The probe refuses the file without reading what its header claims, and the message
    // about it names the reason.
    void unreadableFilesSayWhy()
    {
        QFETCH(QString, damage);
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // replace() changes damage itself, so the branches below compare with underscores: "huge
        // dpx" has become "huge_dpx". Several rows use one file name, such as cut.1001.png, and
        // the folder is what keeps them apart.
        const QString path = QDir(m_dir.path()).filePath(damage.replace(QLatin1Char(' '), QLatin1Char('_')) + QLatin1Char('/') + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (damage == QLatin1String("empty")) {
            QVERIFY(bCmWriteBytes(path, QByteArray()));
        } else if (damage == QLatin1String("text")) {
            QVERIFY(bCmWriteBytes(path, "a list of shots\n"));
        } else if (damage == QLatin1String("movie")) {
            // The literal is split because \x14 followed by f would read as one longer hex escape,
            // and its length is given because it starts with zero bytes. The 0x14 is the box size,
            // 20, stored big-endian before the type ftyp.
            QVERIFY(bCmWriteBytes(path, QByteArray("\0\0\0\x14" "ftypqt  ", 12) + QByteArray(200, '\0')));
        } else if (damage == QLatin1String("cut")) {
            QVERIFY(bCmWrite(path, "dpx"));
            QByteArray bytes = baCmRead(path);
            QVERIFY(bCmWriteBytes(path, bytes.left(bytes.size() * 3 / 5)));
        } else if (damage.startsWith(QLatin1String("png_"))) {
            QVERIFY(bCmWrite(path, "png"));
            QByteArray bytes = baCmRead(path);
            QVERIFY(bytes.size() > 100 && bytes.indexOf("IDAT") > 0 && bytes.indexOf("IDAT") < 80);
            // Signature 8, chunk length 4 and type 4 put the width at byte 16 and the height at
            // byte 20. So 20 bytes end right after the width, and IDAT + 10 keeps the chunk's type
            // and six bytes of its data.
            if (damage == QLatin1String("png_header_cut"))
                bytes.truncate(20);
            else if (damage == QLatin1String("png_pixels_cut"))
                bytes.truncate(bytes.indexOf("IDAT") + 10);
            else
                qToBigEndian(quint32(damage == QLatin1String("png_wide") ? 40000 : 0),
                    bytes.data() + (damage == QLatin1String("png_height_0") ? 20 : 16));
            QVERIFY(bCmWriteBytes(path, bytes));
        } else if (damage == QLatin1String("huge_dpx")) {
            QVERIFY(bCmWrite(path, "dpx"));
            QByteArray bytes = baCmRead(path);
            // The magic SDPX, not XPDS, marks the header as big-endian, which the two writes below
            // rely on.
            QVERIFY(bytes.startsWith("SDPX"));
            qToBigEndian(quint32(100000), bytes.data() + 772);
            qToBigEndian(quint32(100000), bytes.data() + 776);
            QVERIFY(bCmWriteBytes(path, bytes));
        } else if (damage == QLatin1String("attribute_exr")) {
            QVERIFY(bCmWrite(path, "exr"));
            QByteArray bytes = baCmRead(path);
            // The name with its zero is 11 bytes and the type box2i with its zero 6, so the
            // attribute's 32-bit size stands at at + 17 and its values start at at + 21.
            const qsizetype at = bytes.indexOf(QByteArray("dataWindow\0box2i\0", 17));
            QVERIFY(at > 0);
            qToLittleEndian(qint32(0x1a000013), bytes.data() + at + 17);
            QVERIFY(bCmWriteBytes(path, bytes));
        } else if (damage == QLatin1String("huge_exr")) {
            QVERIFY(bCmWrite(path, "exr"));
            QByteArray bytes = baCmRead(path);
            const qsizetype at = bytes.indexOf(QByteArray("dataWindow\0box2i\0", 17));
            QVERIFY(at > 0);
            // xMax and yMax of the window, after the attribute's size and its minimum corner.
            qToLittleEndian(qint32(2000000), bytes.data() + at + 17 + 4 + 8);
            qToLittleEndian(qint32(2000000), bytes.data() + at + 17 + 4 + 12);
            QVERIFY(bCmWriteBytes(path, bytes));
        }
        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(!bGetClipImageInfo(path, base, clip, nullptr));
        vCloseMovie(path);
        const QString message = qstrUnreadableClipMessage(path);
        QVERIFY2(message.startsWith(QStringLiteral("The file %1 cannot be read as a clip. ").arg(path)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("65536")), qPrintable(message));
        // The name must stand in quotes on its own; a quoted full path would not match, as a slash
        // comes before the name there.
        QVERIFY2(message.contains(QLatin1Char('"') + name + QLatin1Char('"')), qPrintable(message));
        // A refused movie must not stay open either.
        QCOMPARE(pGetImageIORouter()->iOpenMovieCount(), 0);
    }
};

PLINTRA_TEST_MAIN(TstClipMessages)
#include "tst_clipmessages.moc"
