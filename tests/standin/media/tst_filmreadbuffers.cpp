// The buffers a read of a small DPX or OpenEXR file asks for: of the order of the file, never
// one of the library's 64 MB converting buffers (a fresh mapping a read, whose pages cost
// seconds under the sanitizers on a busy core). Every allocation of this program goes
// through the operator new below, which notes the largest request while a read is watched.
#include "TestEnvironment.h"

#include "standin/media/FrameFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_bWatching {false};
std::atomic<std::size_t> g_uLargest {0};

void* pAllocate(std::size_t size)
{
    if (g_bWatching.load(std::memory_order_relaxed)) {
        std::size_t seen = g_uLargest.load();
        while (size > seen && !g_uLargest.compare_exchange_weak(seen, size)) { }
    }
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// The largest single request the work makes.
template <typename Work> std::size_t uLargestRequest(const Work& work)
{
    g_uLargest = 0;
    g_bWatching = true;
    work();
    g_bWatching = false;
    return g_uLargest.load();
}

// 10-bit RGB as a scanner writes it: one 32-bit word a pixel, big-endian.
QByteArray baDpx10(int width, int height)
{
    QByteArray file(2048 + width * height * 4, '\0');
    auto* b = reinterpret_cast<uchar*>(file.data());
    qToBigEndian(quint32(0x53445058), b);
    qToBigEndian(quint32(2048), b + 4);
    std::memcpy(b + 8, "V2.0", 4);
    qToBigEndian(quint32(file.size()), b + 16);
    qToBigEndian(quint16(1), b + 770);
    qToBigEndian(quint32(width), b + 772);
    qToBigEndian(quint32(height), b + 776);
    b[800] = 50;
    b[803] = 10;
    qToBigEndian(quint16(1), b + 804);
    qToBigEndian(quint32(2048), b + 808);
    for (int i = 0; i < width * height; ++i)
        qToBigEndian(quint32((i * 37 % 1024) << 22 | (i * 11 % 1024) << 12 | (i * 5 % 1024) << 2), b + 2048 + 4 * i);
    return file;
}

} // namespace

void* operator new(std::size_t size)
{
    return pAllocate(size);
}
void* operator new[](std::size_t size)
{
    return pAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return pAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return pAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

class TstFilmReadBuffers : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void smallFilesAskForSmallBuffers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("8-bit DPX") << "plate_1001.dpx";
        QTest::newRow("10-bit DPX") << "scan_1001.dpx";
        QTest::newRow("half OpenEXR") << "plate_1001.exr";
    }

    // Read as the viewer reads a frame and as the toolkit's readers read a picture.
    void smallFilesAskForSmallBuffers()
    {
        QFETCH(QString, name);
        const QString path = QDir(m_dir.path()).filePath(name);
        if (name.startsWith("scan")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(baDpx10(8, 6)) > 0);
        } else {
            QImage image(8, 6, name.endsWith(".exr") ? QImage::Format_RGBX16FPx4 : QImage::Format_RGB888);
            image.fill(QColor(40, 90, 200));
            QVERIFY(QImageWriter(path).write(image));
        }
        const qint64 fileSize = QFileInfo(path).size();
        QVERIFY(fileSize > 0 && fileSize < 64 * 1024);
        // Far above the pixels, header and the library's own tables; far below 64 MB.
        constexpr std::size_t kuBound = std::size_t(4) << 20;

        bool read = false;
        const std::size_t frame = uLargestRequest([&] { read = standin::imaging::frReadFrame(path.toStdString()).ok(); });
        QVERIFY(read);
        QVERIFY2(frame < kuBound, qPrintable(QString("the frame reader asked for %1 bytes at once").arg(frame)));

        QImage picture;
        const std::size_t toolkit = uLargestRequest([&] { picture = QImage(path); });
        QCOMPARE(picture.size(), QSize(8, 6));
        QVERIFY2(toolkit < kuBound, qPrintable(QString("the image reader asked for %1 bytes at once").arg(toolkit)));
    }

    void damagedHeadersRefusedWithSmallBuffers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The library would take the bytes past the list as an attribute of 1.6 GB.
        QTest::newRow("channel list longer than it states")
            << "filmimage-long-channel-list.exr" << "the attribute \"lineOrdels\" (chlist) is not of the 55 bytes it states";
        QTest::newRow("string claiming 436 MB") << "filmimage-slow.exr" << "the attribute \"capDate\" runs past the end";
        // The Cineon reader asserts on a channel of no depth when rows are read as stored.
        QTest::newRow("Cineon channel of 0 bits") << "filmimage-cineon-depth-0.cin" << "its depth (0 bits a channel) is not read";
    }

    // Inputs the fuzzer found: refused from their headers by the frame reader and the
    // toolkit's reader, before the library allocates what they state.
    void damagedHeadersRefusedWithSmallBuffers()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = QStringLiteral(PLINTRA_TESTS_DIR "/fuzz/findings/") + name;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        constexpr std::size_t kuBound = std::size_t(1) << 20;

        standin::imaging::Result<standin::imaging::Frame> frame = standin::imaging::Failure {"not read"};
        const std::size_t frameRead = uLargestRequest([&] { frame = standin::imaging::frReadFrame(path.toStdString()); });
        QVERIFY(!frame.ok());
        QVERIFY2(QString::fromStdString(frame.error()).contains(reason), frame.error().c_str());
        QVERIFY2(frameRead < kuBound, qPrintable(QString("the frame reader asked for %1 bytes at once").arg(frameRead)));

        QImage picture(1, 1, QImage::Format_RGB888);
        const std::size_t toolkit = uLargestRequest([&] { picture = QImage(path); });
        QVERIFY(picture.isNull());
        QVERIFY2(toolkit < kuBound, qPrintable(QString("the image reader asked for %1 bytes at once").arg(toolkit)));
    }
};

PLINTRA_TEST_MAIN(TstFilmReadBuffers)
#include "tst_filmreadbuffers.moc"
