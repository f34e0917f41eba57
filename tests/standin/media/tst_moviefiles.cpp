// Movies as clips and as render output: a generated movie read frame for frame in any order,
// decoded ahead on the workers, damaged movies refused with their reason, renders written as
// QuickTime movies that read back pixel for pixel, no partial movie on a full disk, and the
// 3:2 pulldown put back into the files it was taken from.
#include "MovieClips.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "brandor.h"
#include "standin/media/ImageFile.h"
#include "standin/media/MovieReader.h"
#include "standin/media/MovieWriter.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/Fields.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <ctime>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

QStringList g_messages;

void vMfWarning(void*, const char*, const char* text)
{
    g_messages << QString::fromUtf8(text);
}

// Frame k of a rendered clip: a pattern of its own, alpha included.
QImage imgMfRendered(int k, int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                qRgba((x * 7 + k * 31) & 255, (y * 11 + k * 3) & 255, (x * y + k * 17) & 255,
                    alpha ? (x * 5 + y * 3 + k) & 255 : 255));
    return image;
}

// Film frame k of a pulldown source: every row of its own.
QImage imgMfFilmFrame(int k, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((k * 29 + y * 7) & 255, (x * 5 + k * 13) & 255, (y * 3 + x + k) & 255));
    return image;
}

// File f of a 2:3 pulldown of those film frames, as a telecine makes it: four film frames
// A B C D fill five files AA BB BC CD DD (first field in time, second), the first file at
// the mode's phase; the upper field is the even rows, first in time for modes 3 to 7.
QImage imgMfPulldownFile(int mode, int file, int width, int height)
{
    static const int kLetters[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};
    const int phase = mode <= 7 ? mode - 3 : mode - 8;
    const int slot = phase + file;
    const auto film = [&](int field) { return slot / 5 * 4 + kLetters[slot % 5][field] - kLetters[phase][0]; };
    const int upper = film(mode <= 7 ? 0 : 1);
    const int lower = film(mode <= 7 ? 1 : 0);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const QImage from = imgMfFilmFrame(y % 2 == 0 ? upper : lower, width, height);
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, from.pixel(x, y));
    }
    return image;
}

QByteArray baMfRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Largest difference, in 16-bit levels, between a decoded frame's ramp rows (away from the
// bars) and the ramp written.
constexpr int kMfRampTolerance = 128;
int iMfRampError(const QImage& decoded)
{
    const QImage image = decoded.convertToFormat(QImage::Format_RGBA64);
    const QImage written = movieclips::imgDeepNumberedFrame(0, image.width(), image.height());
    int worst = 0;
    for (int y = 2; y < image.height() / 8 - 2; ++y) {
        const auto* row = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
        const auto* want = reinterpret_cast<const QRgba64*>(written.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            worst = std::max({worst, std::abs(int(row[x].red()) - int(want[x].red())),
                std::abs(int(row[x].green()) - int(want[x].green())),
                std::abs(int(row[x].blue()) - int(want[x].blue()))});
    }
    return worst;
}

// A deep plate: smooth ramps of every hue, saturated colours included.
QImage imgMfDeepPlate(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgba64(quint16(qint64(x) * 65535 / (width - 1)), quint16(qint64(y) * 65535 / (height - 1)),
                quint16(32767.5 + 32767.5 * std::sin((x + y) / 40.0)), 65535);
    }
    return image;
}

// Peak signal to noise of a decoded frame against the plate, over the colour channels.
double dMfPsnr(const QImage& decoded, const QImage& plate)
{
    const QImage a = decoded.convertToFormat(QImage::Format_RGBX64);
    const QImage b = plate.convertToFormat(QImage::Format_RGBX64);
    double sum = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgba64*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgba64*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (const double d : {double(p[x].red()) - q[x].red(), double(p[x].green()) - q[x].green(),
                     double(p[x].blue()) - q[x].blue()})
                sum += d * d;
    }
    const double mean = sum / (3.0 * a.width() * a.height());
    return 10.0 * std::log10(65535.0 * 65535.0 / std::max(mean, 1e-9));
}

// Plates for the ProRes round trip at 8 bits, as the clip save hands its frames over: blocks of
// saturated red, green, blue, cyan, magenta and yellow, 13 x 9 pixels, so that their edges fall
// both between and inside the pixel pairs that 4:2:2 gives one chroma sample; the same blocks
// in two greys (luma alone); smooth ramps of every hue.
QImage imgMfChromaPlate(const QString& kind, int width, int height)
{
    if (kind == QLatin1String("deep grey ramp")) {
        // Grey codes of 10 bits, most between two of 8 bits.
        QImage deep(width, height, QImage::Format_RGBX64);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const quint16 grey = quint16(std::lround((40 + (x * 5 + y * 3) % 940) * 65535.0 / 1023.0));
                deep.setPixelColor(x, y, QColor::fromRgba64(grey, grey, grey));
            }
        return deep;
    }
    static const QRgb kHues[6]
        = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 255, 255), qRgb(255, 0, 255), qRgb(255, 255, 0)};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int block = x / 13 + 2 * (y / 9);
            if (kind == QLatin1String("saturated blocks"))
                image.setPixel(x, y, kHues[block % 6]);
            else if (kind == QLatin1String("grey blocks"))
                image.setPixel(x, y, block % 2 ? qRgb(230, 230, 230) : qRgb(26, 26, 26));
            else
                image.setPixel(x, y,
                    qRgb(x * 255 / (width - 1), y * 255 / (height - 1), int(127.5 + 127.5 * std::sin((x + y) / 15.0))));
        }
    return image;
}

// The worst difference over the colour channels, in codes of 10 bits, and the peak signal to
// noise of a decoded frame against an 8-bit plate.
std::pair<int, double> pairMfCodesAndPsnr(const QImage& decoded, const QImage& plate)
{
    const QImage got = decoded.convertToFormat(QImage::Format_RGBX64);
    const QImage want = plate.convertToFormat(QImage::Format_RGBX64);
    int worst = 0;
    for (int y = 0; y < got.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgba64*>(got.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgba64*>(want.constScanLine(y));
        for (int x = 0; x < got.width(); ++x)
            for (const int d : {int(p[x].red()) - int(q[x].red()), int(p[x].green()) - int(q[x].green()),
                     int(p[x].blue()) - int(q[x].blue())})
                worst = std::max(worst, int(std::lround(std::abs(d) * 1023.0 / 65535.0)));
    }
    return {worst, dMfPsnr(got, want)};
}

double dMfCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

CW_ClipInfo stctMfFiles(const QString& folder, const QString& prefix, int first, int last, bool source)
{
    CW_ClipInfo files;
    files.qstrFolder = folder;
    files.qstrFileName = prefix;
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = first;
    files.iLastFileNumber = last;
    files.iThirdNumber = 4;
    files.iImageFormat = 3;
    files.iImageType = 1;
    files.bSourceClip = source;
    return files;
}

} // namespace

class TstMovieFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    QString qstrNumberedMovie(const QString& name, const movieclips::MovieSpec& spec = {})
    {
        const QString path = qstrPath(name);
        QString why;
        if (!movieclips::bWriteNumberedMovie(path, spec, why))
            qWarning("%s: %s", qPrintable(name), qPrintable(why));
        return path;
    }

    // Clip 1 a source sequence, clip 2 its render: frames 1001 on, alpha in the render
    // unless rendered gives the render's frames.
    CW_Instance pProjectWithRender(
        const QString& name, int width, int height, int frames, const std::function<QImage(int)>& rendered = {})
    {
        const QString source = qstrPath(name + QStringLiteral("/source"));
        const QString render = qstrPath(name + QStringLiteral("/render"));
        QDir().mkpath(source);
        QDir().mkpath(render);
        QDir().mkpath(qstrPath(name + QStringLiteral("/out")));
        for (int k = 0; k < frames; ++k) {
            imgMfRendered(k + 50, width, height, false).save(source + QStringLiteral("/plate.%1.png").arg(1001 + k));
            (rendered ? rendered(k) : imgMfRendered(k, width, height, true))
                .save(render + QStringLiteral("/result.%1.png").arg(1001 + k));
        }
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo base;
        base.uiWidth = unsigned(width);
        base.uiHeight = unsigned(height);
        base.uiCount = unsigned(frames);
        base.iFirstIndex = 1001;
        base.iFrameOffset = 1001;
        base.fFrameRate = 24.0f;
        standin::testing::vRegisterClip(project, 1, base);
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"),
            stctMfFiles(source, QStringLiteral("plate."), 1001, 1000 + frames, true));
        standin::testing::vRegisterClip(project, 2, base);
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"),
            stctMfFiles(render, QStringLiteral("result."), 1001, 1000 + frames, false), 1);
        return project;
    }

    // The record the render dialog fills for a movie: its folder, "/" and name, ".mov".
    CW_ExportClipInfo stctMovieRecord(const QString& folder, const QString& name, unsigned int last)
    {
        CW_ExportClipInfo info;
        info.eClip = 2;
        info.bSaveColour = true;
        info.bSaveAlpha = true;
        info.iImageFormat = 3;
        info.iPixelType = 1;
        info.uiStartFrame = 0;
        info.uiEndFrame = last;
        info.uiIndexWidth = 0;
        info.setClipPath(folder + QLatin1Char('/'));
        info.setClipPrefix(QLatin1Char('/') + name);
        info.setClipExtension(QStringLiteral(".mov"));
        return info;
    }

private slots:

    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vMfWarning;
    }
    void init()
    {
        g_messages.clear();
        standin::testing::vSetDecodedFrameBudget(size_t(1) << 30);
    }
    void cleanup() { standin::testing::vReset(); }

    void movieOpensAsAClipFrameForFrame_data()
    {
        QTest::addColumn<int>("keyInterval");
        QTest::addColumn<int>("reordered");
        QTest::addColumn<bool>("indexFirst");
        QTest::newRow("every frame a key frame") << 1 << 0 << false;
        QTest::newRow("key frame every 12, reordered frames") << 12 << 2 << false;
        QTest::newRow("index at the front") << 12 << 2 << true;
    }

    // The probe the dialogs use counts the container's frames and takes its rate and size;
    // frames asked for in any order, across key frames and back, show their own number.
    void movieOpensAsAClipFrameForFrame()
    {
        QFETCH(int, keyInterval);
        QFETCH(int, reordered);
        QFETCH(bool, indexFirst);
        movieclips::MovieSpec spec;
        spec.iKeyInterval = keyInterval;
        spec.iReordered = reordered;
        spec.bIndexFirst = indexFirst;
        const QString path = qstrNumberedMovie(
            QStringLiteral("numbered_%1_%2_%3.mov").arg(keyInterval).arg(reordered).arg(indexFirst), spec);

        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(bGetClipImageInfo(path, base, clip, nullptr));
        vCloseMovie(path);
        QVERIFY(clip.bMovie);
        QCOMPARE(base.uiGetNumImageFilesInClip(), 48u);
        QCOMPARE(base.uiWidth, 320u);
        QCOMPARE(base.uiHeight, 180u);
        QCOMPARE(base.fFrameRate, float(24000.0 / 1001.0));
        QCOMPARE(clip.iImageFormat, 2);
        QCOMPARE(pGetImageIORouter()->iOpenMovieCount(), 0);

        CW_Instance project = standin::testing::pCreateProjectFromClip(path, QStringLiteral("numbered"));
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiCount, 48u);
        for (int frame : {37, 3, 38, 0, 47, 12, 11, 24, 23, 1, 2, 46})
            QCOMPARE(movieclips::iFrameNumber(standin::testing::imgGetClipFrame(project, 1, frame)), frame);
        QVERIFY(standin::testing::imgGetClipFrame(project, 1, 48).isNull());
    }

    // A project made from a movie as the New Project dialog makes it is saved, and opened
    // again from its file it still reads the movie frame for frame.
    void movieProjectIsMadeSavedAndOpenedAgain()
    {
        const QString path = qstrNumberedMovie(QStringLiteral("project_movie.mov"));
        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(bGetClipImageInfo(path, base, clip, nullptr));
        vCloseMovie(path);
        QDir().mkpath(qstrPath(QStringLiteral("Results")));
        testenv::QuietXmlHandler errors;
        CW_Color colours[5];
        CW_Instance made
            = pNewProject(pstctBRD_GetCallbackStruct(), &base, QStringLiteral("shot"), &clip, QString(), false,
                QStringLiteral("shot"), true, qstrPath(QStringLiteral("Results")), 100, "", errors, nullptr, colours);
        QVERIFY(bIsValidInstance(made));
        QCOMPARE(pcstctGetBaseClipInfo(made, 1)->uiCount, 48u);
        QVERIFY(bSaveProject(made));
        const QString file = qstrGetProjectName(made);
        vCloseProject(made);

        CW_Instance opened = testenv::pOpenProjectFile(file);
        QVERIFY(bIsValidInstance(opened));
        QVERIFY(pcstctGetClipInfo(opened, 1)->bMovie);
        QCOMPARE(pcstctGetBaseClipInfo(opened, 1)->uiCount, 48u);
        QCOMPARE(movieclips::iFrameNumber(standin::testing::imgGetClipFrame(opened, 1, 30)), 30);
    }

    // Stepping on from a shown frame has the next frames decoded by the workers, so that
    // the steps find them ready, each with its own picture.
    void movieFramesAreDecodedAhead()
    {
        const QString path = qstrNumberedMovie(QStringLiteral("ahead.mov"));
        CW_Instance project = standin::testing::pCreateProjectFromClip(path, QStringLiteral("ahead"));
        const CW_ClipInfo files = *pcstctGetClipInfo(project, 1);
        const QImage shown = standin::imgGetDecodedFrame(standin::qstrFrameFilePath(files, 20));
        QCOMPARE(movieclips::iFrameNumber(shown), 20);
        standin::testing::vResetDecodeAheadLog();
        standin::vDecodeAhead(files, 48, 20, shown);
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bDecodeAheadIdle(), 20000);
        const std::vector<QString> starts = standin::testing::vecGetDecodeAheadStarts();
        QVERIFY(starts.size() >= 8);
        QCOMPARE(starts.front(), standin::qstrFrameFilePath(files, 21));
        standin::testing::vResetRenderTimings();
        for (unsigned int frame = 21; frame < 29; ++frame)
            QCOMPARE(movieclips::iFrameNumber(standin::imgGetDecodedFrame(standin::qstrFrameFilePath(files, frame))),
                int(frame));
        QCOMPARE(standin::testing::stctGetRenderTimings().uiReads, 0u);
    }

    // A ProRes movie carries BT.709 and the limited range in its picture headers and its
    // container, so that every reader decodes it with the matrix it was coded with; ours
    // reads it back close to the plate at a size below high definition.
    void proResCarriesItsColourTags()
    {
        const QString path = qstrPath(QStringLiteral("tagged_prores.mov"));
        const QImage plate = imgMfDeepPlate(960, 540);
        {
            standin::movies::MovieWriter writer;
            std::string error;
            QVERIFY2(writer.bOpen(path, 960, 540, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ),
                error.c_str());
            for (int k = 0; k < 3; ++k)
                QVERIFY2(writer.bAppend(plate, error), error.c_str());
            QVERIFY2(writer.bFinish(error), error.c_str());
        }
        for (const bool containerOnly : {false, true}) {
            const movieclips::ColourTags tags = movieclips::stctReadColourTags(path, containerOnly);
            QCOMPARE(tags.qstrPrimaries, QStringLiteral("bt709"));
            QCOMPARE(tags.qstrTransfer, QStringLiteral("bt709"));
            QCOMPARE(tags.qstrMatrix, QStringLiteral("bt709"));
            if (!containerOnly)
                QCOMPARE(tags.qstrRange, QStringLiteral("tv"));
        }
        for (unsigned int k : {2u, 0u}) {
            std::string error;
            const QImage frame = standin::movies::imgReadMovieFrame(path, k, &error);
            QVERIFY2(!frame.isNull(), error.c_str());
            const double psnr = dMfPsnr(frame, plate);
            QVERIFY2(psnr >= 48.5, qPrintable(QString::number(psnr)));
        }
    }

    void readerFollowsTheColourTags_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("coded");
        QTest::addColumn<int>("picture");
        QTest::addColumn<int>("container");
        using M = movieclips::Matrix;
        const int none = int(M::Unspecified), sd = int(M::Bt601), hd = int(M::Bt709);
        QTest::newRow("picture BT.709 at 540 lines") << 540 << hd << hd << none;
        QTest::newRow("picture BT.601 at 720 lines") << 720 << sd << sd << none;
        QTest::newRow("picture before container") << 540 << hd << hd << sd;
        QTest::newRow("container BT.709 at 540 lines") << 540 << hd << none << hd;
        QTest::newRow("container BT.601 at 1080 lines") << 1080 << sd << none << sd;
        QTest::newRow("untagged at 540 lines: BT.601") << 540 << sd << none << none;
        QTest::newRow("untagged at 720 lines: BT.709") << 720 << hd << none << none;
    }

    // The matrix a movie is decoded with is the one its pictures name, else the container's,
    // and only when neither says, a guess from the picture's height.
    void readerFollowsTheColourTags()
    {
        QFETCH(int, height);
        QFETCH(int, coded);
        QFETCH(int, picture);
        QFETCH(int, container);
        movieclips::MovieSpec spec;
        spec.qstrEncoder = QStringLiteral("prores_ks");
        spec.qstrProfile = QStringLiteral("hq");
        spec.bTenBit = true;
        spec.bPatches = true;
        spec.iKeyInterval = 1;
        spec.iReordered = 0;
        spec.iWidth = 96;
        spec.iHeight = height;
        spec.iFrames = 2;
        spec.iRateNum = 25;
        spec.iRateDen = 1;
        spec.eCoded = movieclips::Matrix(coded);
        spec.ePictureTags = movieclips::Matrix(picture);
        spec.eContainerTags = movieclips::Matrix(container);
        const QString path = qstrNumberedMovie(
            QStringLiteral("matrix_%1_%2_%3_%4.mov").arg(height).arg(coded).arg(picture).arg(container), spec);
        std::string error;
        const QImage frame = standin::movies::imgReadMovieFrame(path, 1, &error);
        QVERIFY2(!frame.isNull(), error.c_str());
        // The other matrix puts these patches 20 and more levels off.
        const int off = movieclips::iPatchError(frame);
        QVERIFY2(off <= 3, qPrintable(QString::number(off)));
    }

    void fuzzFindingsAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        const QDir findings(QStringLiteral(PLINTRA_MOVIE_FINDINGS));
        const QStringList names = findings.entryList(QDir::Files, QDir::Name);
        QVERIFY(!names.isEmpty());
        for (const QString& name : names)
            QTest::newRow(qPrintable(name)) << findings.filePath(name);
    }

    // Each damaged movie the fuzzer found is refused with its reason, quickly, without the
    // libraries being let to ask for gigabytes or the decoder to fill pictures far larger
    // than the few kilobytes of the file hold.
    void fuzzFindingsAreRefused()
    {
        QFETCH(QString, path);
        standin::testing::vResetLargestMoviePicture();
        const double start = dMfCpuSeconds();
        standin::movies::MovieInfo info;
        std::string error;
        const bool taken = standin::movies::bProbeMovie(path, info, error);
        const double cpu = dMfCpuSeconds() - start;
        standin::movies::vCloseMovieDecoders(path);
        QVERIFY2(!taken,
            qPrintable(
                QStringLiteral("taken as %1 x %2, %3 frames").arg(info.iWidth).arg(info.iHeight).arg(info.uiFrames)));
        QVERIFY2(QString::fromStdString(error).contains(QFileInfo(path).fileName()), error.c_str());
        // Milliseconds each on a quiet machine, under the sanitizers too, except the stream
        // claiming a huge picture: its decoder zeroes 200 MB of tables, half a second alone and
        // 3.1 s of the process's time beside fifteen other suites. The fuzzing allows 15 s.
        QVERIFY2(cpu < 10.0, qPrintable(QString::number(cpu)));
        const long long largest = standin::testing::llGetLargestMoviePicture();
        QVERIFY2(largest <= (1LL << 22), qPrintable(QString::number(largest)));
    }

    void writtenMovieReadsBackExactly_data()
    {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QSize>("size");
        QTest::newRow("colour") << false << QSize(64, 48);
        QTest::newRow("colour and alpha") << true << QSize(64, 48);
        QTest::newRow("odd size") << true << QSize(33, 17);
    }

    void containersOpenAsMovies_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("reordered");
        // AVI keeps no presentation times: its frames are taken in the order stored.
        QTest::newRow("AVI") << "avi" << "mpeg4" << "avi" << 0;
        QTest::newRow("Matroska, reordered frames") << "matroska" << "mpeg4" << "mkv" << 2;
        QTest::newRow("MXF, MPEG-2") << "mxf" << "mpeg2video" << "mxf" << 2;
    }

    // Movies in the other containers the libraries read open as clips with their frame count
    // and rate, every frame asked for in any order showing its own number.
    void containersOpenAsMovies()
    {
        QFETCH(QString, container);
        QFETCH(QString, encoder);
        QFETCH(QString, suffix);
        QFETCH(int, reordered);
        movieclips::MovieSpec spec;
        spec.qstrContainer = container;
        spec.qstrEncoder = encoder;
        spec.iReordered = reordered;
        spec.iRateNum = 25;
        spec.iRateDen = 1;
        const QString path = qstrNumberedMovie(QStringLiteral("container.") + suffix, spec);
        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY2(bGetClipImageInfo(path, base, clip, nullptr), qPrintable(qstrUnreadableClipMessage(path)));
        vCloseMovie(path);
        QVERIFY(clip.bMovie);
        QCOMPARE(base.uiGetNumImageFilesInClip(), 48u);
        QCOMPARE(base.fFrameRate, 25.0f);
        CW_Instance project = standin::testing::pCreateProjectFromClip(path, QStringLiteral("container"));
        for (int frame : {47, 3, 30, 0, 12, 11, 46, 1})
            QCOMPARE(movieclips::iFrameNumber(standin::testing::imgGetClipFrame(project, 1, frame)), frame);
    }

    void deepMoviesReadAtSixteenBits_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("ProRes 422 HQ") << "mov" << "prores_ks" << "hq" << "mov";
        QTest::newRow("DNxHR HQX in MXF") << "mxf" << "dnxhd" << "dnxhr_hqx" << "mxf";
    }

    // A 10-bit movie keeps its levels: the frames come at 16 bits a channel with many more
    // than 256 values, the ramp where it was, each frame its own.
    void deepMoviesReadAtSixteenBits()
    {
        QFETCH(QString, container);
        QFETCH(QString, encoder);
        QFETCH(QString, profile);
        QFETCH(QString, suffix);
        movieclips::MovieSpec spec;
        spec.qstrContainer = container;
        spec.qstrEncoder = encoder;
        spec.qstrProfile = profile;
        spec.bTenBit = true;
        spec.iKeyInterval = 1;
        spec.iReordered = 0;
        // DNxHR codes rows in blocks of 16.
        spec.iWidth = 640;
        spec.iHeight = 384;
        spec.iFrames = 6;
        spec.iRateNum = 25;
        spec.iRateDen = 1;
        const QString path = qstrNumberedMovie(QStringLiteral("deep_%1.%2").arg(encoder, suffix), spec);
        standin::movies::MovieInfo info;
        std::string error;
        QVERIFY2(standin::movies::bProbeMovie(path, info, error), error.c_str());
        QCOMPARE(info.iBitsPerComponent, 10);
        QCOMPARE(info.uiFrames, 6u);
        for (int k : {5, 0, 3}) {
            const QImage frame = standin::movies::imgReadMovieFrame(path, unsigned(k), &error);
            QCOMPARE(frame.format(), QImage::Format_RGBX64);
            QCOMPARE(movieclips::iFrameNumber(frame), k);
            QVERIFY2(movieclips::iLevels(frame) > 256, qPrintable(QString::number(movieclips::iLevels(frame))));
            QVERIFY(iMfRampError(frame) <= kMfRampTolerance);
            // The viewer's decoded frames are 32-bit rows, as for image files.
            const QImage shown = standin::imgGetDecodedFrame(standin::movies::qstrMovieFrameAddress(path, unsigned(k)));
            QCOMPARE(shown.format(), QImage::Format_RGB32);
            QCOMPARE(movieclips::iFrameNumber(shown), k);
        }
    }

    // ProRes 422 HQ output: 10-bit 4:2:2 in QuickTime, every frame read back as the one
    // written, at 16 bits with the ramp's levels kept.
    void proResMovieReadsBackFrameAccurate()
    {
        const QString path = qstrPath(QStringLiteral("written_prores.mov"));
        constexpr int kFrames = 12;
        {
            standin::movies::MovieWriter writer;
            std::string error;
            QVERIFY2(writer.bOpen(path, 640, 360, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ),
                error.c_str());
            for (int k = 0; k < kFrames; ++k)
                QVERIFY2(writer.bAppend(movieclips::imgDeepNumberedFrame(k, 640, 360), error), error.c_str());
            QVERIFY2(writer.bFinish(error), error.c_str());
        }
        standin::movies::MovieInfo info;
        std::string error;
        QVERIFY2(standin::movies::bProbeMovie(path, info, error), error.c_str());
        QCOMPARE(QString::fromStdString(info.strCodec), QStringLiteral("prores"));
        QCOMPARE(info.iBitsPerComponent, 10);
        QCOMPARE(info.uiFrames, unsigned(kFrames));
        QCOMPARE(info.dFrameRate, 24.0);
        for (int k : {11, 0, 5, 6, 1, 10, 2, 9, 3, 8, 4, 7}) {
            const QImage frame = standin::movies::imgReadMovieFrame(path, unsigned(k), &error);
            QCOMPARE(movieclips::iFrameNumber(frame), k);
            QVERIFY2(movieclips::iLevels(frame) > 256, qPrintable(QString::number(movieclips::iLevels(frame))));
            const int ramp = iMfRampError(frame);
            QVERIFY2(ramp <= kMfRampTolerance, qPrintable(QString::number(ramp)));
        }
        QCOMPARE(
            QDir(m_dir.path()).entryList({QStringLiteral(".*.plintra-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // The movie writer is lossless: every pixel, alpha included, comes back as written, at
    // the rate and frame count given.
    void writtenMovieReadsBackExactly()
    {
        QFETCH(bool, alpha);
        QFETCH(QSize, size);
        const QString path = qstrPath(QStringLiteral("written_%1_%2.mov").arg(alpha).arg(size.width()));
        {
            standin::movies::MovieWriter writer;
            std::string error;
            QVERIFY(writer.bOpen(path, size.width(), size.height(), 25.0, alpha, error));
            for (int k = 0; k < 7; ++k)
                QVERIFY2(writer.bAppend(imgMfRendered(k, size.width(), size.height(), alpha), error), error.c_str());
            QVERIFY2(writer.bFinish(error), error.c_str());
        }
        standin::movies::MovieInfo info;
        std::string error;
        QVERIFY2(standin::movies::bProbeMovie(path, info, error), error.c_str());
        QCOMPARE(info.uiFrames, 7u);
        QCOMPARE(info.dFrameRate, 25.0);
        QCOMPARE(info.bAlpha, alpha);
        QCOMPARE(QString::fromStdString(info.strCodec), QStringLiteral("png"));
        for (int k : {6, 0, 3}) {
            const QImage frame = standin::movies::imgReadMovieFrame(path, unsigned(k), &error);
            QCOMPARE(frame, imgMfRendered(k, size.width(), size.height(), alpha));
        }
        QCOMPARE(
            QDir(m_dir.path()).entryList({QStringLiteral(".*.plintra-*")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // While a movie is written its temporary carries our mark and stays open: a sweep of the
    // folder leaves it, however old it looks, and the movie is finished whole.
    void aMovieBeingWrittenOutlastsASweep()
    {
        const QString folder = qstrPath(QStringLiteral("swept"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/shot.mov");
        standin::movies::MovieWriter writer;
        std::string error;
        QVERIFY2(writer.bOpen(path, 64, 48, 24.0, false, error), error.c_str());
        QVERIFY2(writer.bAppend(imgMfRendered(0, 64, 48, false), error), error.c_str());
        const QStringList writing = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(writing.size(), 1);
        QVERIFY2(writing[0].startsWith(QStringLiteral(".shot.mov.plintra-tmp-"))
                && standin::imaging::bIsWriterTemporaryName(writing[0].toStdString()),
            qPrintable(writing[0]));
        const timespec hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(folder + '/' + writing[0]).constData(), hourAgo, 0) == 0);
        standin::imaging::vRemoveStaleTemporaries(QFile::encodeName(folder).toStdString(), false);
        QVERIFY2(writer.bAppend(imgMfRendered(1, 64, 48, false), error), error.c_str());
        QVERIFY2(writer.bFinish(error), error.c_str());
        standin::movies::MovieInfo info;
        QVERIFY2(standin::movies::bProbeMovie(path, info, error), error.c_str());
        QCOMPARE(info.uiFrames, 2u);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("shot.mov")});
    }

    void damagedMoviesAreRefusedWithTheirReason_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("zero frames") << "empty"
                                     << "holds no frames";
        QTest::newRow("index past the end") << "cut index first, mended"
                                            << "its index points past the end of the file";
        QTest::newRow("index first, cut short") << "cut index first"
                                                << "is cut short: the file ends at byte";
        QTest::newRow("index lost") << "cut"
                                    << "is cut short: the file ends at byte";
        QTest::newRow("ProRes cut short") << "cut prores"
                                          << "is cut short: the file ends at byte";
        QTest::newRow("ProRes cut inside its index") << "cut prores index"
                                                     << "is cut short: the file ends at byte";
        QTest::newRow("never finished") << "unfinished"
                                        << "is incomplete: it has no index of its frames";
        QTest::newRow("Matroska cut short") << "cut matroska"
                                            << "claims 48 frames, but frame 47 cannot be read";
        QTest::newRow("codec the libraries lack") << "codec"
                                                  << "which this program cannot decode";
        QTest::newRow("not a movie") << "text"
                                     << "is damaged or is not a movie this program can read";
    }

    // Each damaged movie is refused by the probe with a message naming what is wrong, which
    // the program's message about the file carries; no frame is read from it.
    void damagedMoviesAreRefusedWithTheirReason()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        const bool matroska = damage.endsWith(QLatin1String("matroska"));
        const QString path = qstrPath(QStringLiteral("damaged_%1.%2")
                                          .arg(damage, matroska ? QStringLiteral("mkv") : QStringLiteral("mov"))
                                          .replace(QLatin1Char(' '), QLatin1Char('_')));
        QString why;
        movieclips::MovieSpec spec;
        spec.bIndexFirst = damage.startsWith(QLatin1String("cut index first"));
        if (matroska)
            spec.qstrContainer = QStringLiteral("matroska");
        if (damage.contains(QLatin1String("prores")) || damage == QLatin1String("unfinished")) {
            standin::movies::MovieWriter writer;
            std::string error;
            QVERIFY(writer.bOpen(path, 320, 180, 24.0, false, error, standin::movies::MovieCodec::ProRes422HQ));
            for (int k = 0; k < 6; ++k)
                QVERIFY2(writer.bAppend(movieclips::imgDeepNumberedFrame(k, 320, 180), error), error.c_str());
            QVERIFY2(writer.bFinish(error), error.c_str());
            QByteArray bytes = baMfRead(path);
            if (damage == QLatin1String("unfinished")) {
                // A writer killed before its index: the data box runs to the end of the file.
                const qsizetype moov = bytes.lastIndexOf("moov") - 4;
                QVERIFY(moov > 0);
                bytes.truncate(moov);
                const qsizetype mdat = bytes.indexOf("mdat") - 4;
                bytes.replace(mdat, 4, QByteArray(4, '\0'));
            } else {
                bytes.truncate(damage.endsWith(QLatin1String("index")) ? bytes.size() - 40 : bytes.size() / 2);
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(bytes), bytes.size());
        } else if (damage == QLatin1String("empty")) {
            QVERIFY2(movieclips::bWriteEmptyMovie(path, why), qPrintable(why));
        } else if (damage == QLatin1String("text")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(5000, 'x'));
        } else {
            QVERIFY2(movieclips::bWriteNumberedMovie(path, spec, why), qPrintable(why));
            if (damage.startsWith(QLatin1String("cut")))
                QVERIFY(movieclips::bTruncateFile(path, 0.6));
            if (damage.endsWith(QLatin1String("mended"))) {
                // The data box made to end where the file now ends: only the index tells.
                QByteArray bytes = baMfRead(path);
                const qsizetype mdat = bytes.indexOf("mdat") - 4;
                QVERIFY(mdat > 0);
                QByteArray length(4, '\0');
                qToBigEndian(quint32(bytes.size() - mdat), length.data());
                bytes.replace(mdat, 4, length);
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QCOMPARE(file.write(bytes), bytes.size());
            }
            if (!damage.startsWith(QLatin1String("cut")))
                // A sample description of a kind nobody codes, with no descriptor that names
                // the codec either.
                QVERIFY(movieclips::bPatchFile(path, "mp4v", "zzzz") && movieclips::bPatchFile(path, "esds", "zzzz"));
        }
        standin::movies::MovieInfo info;
        std::string error;
        QVERIFY(!standin::movies::bProbeMovie(path, info, error));
        QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
        // A Matroska file cut short keeps its first frames; the probe is what refuses it.
        if (!matroska)
            QVERIFY(standin::movies::imgReadMovieFrame(path, 0).isNull());

        CW_BaseClipInfo base;
        CW_ClipInfo clip;
        QVERIFY(!bGetClipImageInfo(path, base, clip, nullptr));
        vCloseMovie(path);
        const QString message = qstrUnreadableClipMessage(path);
        QVERIFY2(message.contains(reason), qPrintable(message));
    }

    // Bytes damaged one at a time through an MXF movie's headers and index: every refusal
    // names the file and says it is damaged or not a movie that can be read, never the
    // libraries' bare "Operation not permitted".
    void damagedMxfSaysWhatIsWrong()
    {
        movieclips::MovieSpec spec;
        spec.qstrContainer = QStringLiteral("mxf");
        spec.qstrEncoder = QStringLiteral("mpeg2video");
        spec.iRateNum = 25;
        spec.iRateDen = 1;
        const QString whole = qstrPath(QStringLiteral("whole.mxf"));
        QString why;
        QVERIFY2(movieclips::bWriteNumberedMovie(whole, spec, why), qPrintable(why));
        const QByteArray bytes = baMfRead(whole);
        const QString path = qstrPath(QStringLiteral("damaged.mxf"));
        QSet<QString> reasons;
        for (int at = 0; at < std::min<int>(12000, int(bytes.size())); at += 37) {
            QByteArray damaged = bytes;
            damaged[at] = char(damaged[at] ^ 0xA5 ^ at);
            {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QCOMPARE(file.write(damaged), damaged.size());
            }
            standin::movies::vCloseMovieDecoders(path);
            standin::movies::MovieInfo info;
            std::string error;
            if (standin::movies::bProbeMovie(path, info, error))
                continue;
            const QString message = QString::fromStdString(error);
            QVERIFY2(message.contains(QStringLiteral("\"damaged.mxf\"")), qPrintable(message));
            QVERIFY2(message.contains(QStringLiteral("damaged")) || message.contains(QStringLiteral("holds no frames")),
                qPrintable(message));
            QVERIFY2(!message.contains(QStringLiteral("not permitted")) && !message.contains(QStringLiteral("patches"))
                    && !message.contains(QStringLiteral("convert it")),
                qPrintable(QStringLiteral("byte %1: %2").arg(at).arg(message)));
            reasons.insert(message);
        }
        standin::movies::vCloseMovieDecoders(path);
        QVERIFY2(reasons.size() >= 4, qPrintable(QStringList(reasons.values()).join(QLatin1Char('\n'))));
    }

    // A movie that does not fit on the disk fails with the disk's reason; the older movie of
    // that name stays whole and no temporary file is left.
    void fullDiskLeavesNoPartialMovie()
    {
        const QString folder = qstrPath(QStringLiteral("full"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/shot.mov");
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old movie");
        }
        QRandomGenerator noise(7);
        bool written = true;
        std::string error;
        {
            testenv::FileSizeLimit limit;
            limit.vSet(60000);
            standin::movies::MovieWriter writer;
            written = writer.bOpen(path, 128, 128, 24.0, false, error);
            for (int k = 0; written && k < 12; ++k) {
                QImage frame(128, 128, QImage::Format_RGB32);
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x)
                        frame.setPixel(x, y, noise.generate() | 0xff000000u);
                written = writer.bAppend(frame, error);
            }
            written = written && writer.bFinish(error);
        }
        QVERIFY(!written);
        QVERIFY2(QString::fromStdString(error).contains(QStringLiteral("shot.mov")), error.c_str());
        QCOMPARE(baMfRead(path), QByteArray("old movie"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("shot.mov")});
    }

    void renderSavedAsMovie_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("whole clip with alpha") << 0 << 9 << true;
        QTest::newRow("frames 1003 to 1008, colour only") << 2 << 7 << false;
    }

    // A render saved as a QuickTime movie opens as a clip of the range's frames, each the
    // rendered frame pixel for pixel, at the project's rate.
    void renderSavedAsMovie()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, alpha);
        const QString name = QStringLiteral("render_%1_%2").arg(first).arg(last);
        CW_Instance project = pProjectWithRender(name, 40, 30, 10);
        CW_ExportClipInfo info = stctMovieRecord(qstrPath(name + QStringLiteral("/out")), QStringLiteral("shot"), 0);
        info.uiStartFrame = unsigned(first);
        info.uiEndFrame = unsigned(last);
        info.bSaveAlpha = alpha;
        info.iImageFormat = alpha ? 3 : 2;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        const QString movie = qstrPath(name + QStringLiteral("/out/shot.mov"));
        QCOMPARE(QDir(qstrPath(name + QStringLiteral("/out"))).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("shot.mov")});

        CW_Instance reader = standin::testing::pCreateProjectFromClip(movie, QStringLiteral("shot"));
        QCOMPARE(pcstctGetBaseClipInfo(reader, 1)->uiCount, unsigned(last - first + 1));
        QCOMPARE(pcstctGetBaseClipInfo(reader, 1)->fFrameRate, 24.0f);
        for (int k = 0; k <= last - first; ++k) {
            const QImage expected = imgMfRendered(first + k, 40, 30, true);
            const QImage shown = standin::testing::imgGetClipFrame(reader, 1, k);
            QCOMPARE(shown, alpha ? expected : expected.convertToFormat(QImage::Format_RGB32));
        }
    }

    // A clip deeper than 8 bits is saved as 10-bit ProRes 422 HQ when no alpha is kept, each
    // frame the one rendered within what 4:2:2 coding keeps.
    void deepRenderSavedAsProRes()
    {
        CW_Instance project = pProjectWithRender(QStringLiteral("deep_render"), 40, 30, 6);
        CW_ExportClipInfo info
            = stctMovieRecord(qstrPath(QStringLiteral("deep_render/out")), QStringLiteral("shot"), 5);
        info.iPixelType = 3;
        info.bSaveAlpha = false;
        info.iImageFormat = 2;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        const QString movie = qstrPath(QStringLiteral("deep_render/out/shot.mov"));
        standin::movies::MovieInfo probed;
        std::string error;
        QVERIFY2(standin::movies::bProbeMovie(movie, probed, error), error.c_str());
        QCOMPARE(QString::fromStdString(probed.strCodec), QStringLiteral("prores"));
        QCOMPARE(probed.iBitsPerComponent, 10);
        QCOMPARE(probed.uiFrames, 6u);
        // Tagged as coded, for any reader.
        const movieclips::ColourTags tags = movieclips::stctReadColourTags(movie);
        QCOMPARE(tags.qstrMatrix, QStringLiteral("bt709"));
        QCOMPARE(tags.qstrPrimaries, QStringLiteral("bt709"));
        QCOMPARE(tags.qstrTransfer, QStringLiteral("bt709"));
        QCOMPARE(tags.qstrRange, QStringLiteral("tv"));
        // The rendered frames' fine colour detail is what 4:2:2 coding blurs: each frame read
        // is nearer to its own rendered frame than to any other.
        const auto distance = [](const QImage& a, const QImage& b) {
            double sum = 0.0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    sum += std::abs(qRed(a.pixel(x, y)) - qRed(b.pixel(x, y)))
                        + std::abs(qGreen(a.pixel(x, y)) - qGreen(b.pixel(x, y)))
                        + std::abs(qBlue(a.pixel(x, y)) - qBlue(b.pixel(x, y)));
            return sum / (a.width() * a.height());
        };
        for (int k = 0; k < 6; ++k) {
            const QImage shown
                = standin::movies::imgReadMovieFrame(movie, unsigned(k)).convertToFormat(QImage::Format_RGB32);
            const double own = distance(shown, imgMfRendered(k, 40, 30, false));
            for (int j = 0; j < 6; ++j)
                if (j != k)
                    QVERIFY2(own < distance(shown, imgMfRendered(j, 40, 30, false)),
                        qPrintable(QStringLiteral("frame %1 is nearer to frame %2").arg(k).arg(j)));
        }
    }

    void proResKeepsChromaEdges_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<int>("worstCodes");
        QTest::addColumn<double>("psnr");
        // Chroma taken from one pixel of each pair put saturated edges the whole swing (1023
        // codes) off and smooth colour 38 codes; filtered both ways, 652 and 15.
        QTest::newRow("saturated blocks") << "saturated blocks" << 670 << 20.3;
        QTest::newRow("smooth ramps") << "smooth ramps" << 20 << 57.0;
        // Luma is not filtered: grey edges come back as written.
        QTest::newRow("grey blocks") << "grey blocks" << 3 << 68.0;
        // A 16-bit clip keeps its bits into the coder: through 8 bits it came back at 59 dB.
        QTest::newRow("deep grey ramp") << "deep grey ramp" << 3 << 66.0;
    }

    // The clip save's ProRes 422 HQ filters chroma down to 4:2:2 and the reader interpolates
    // it back: saturated edges come back well within the whole swing, smooth colour within a
    // few codes, and grey edges, luma alone, as written.
    void proResKeepsChromaEdges()
    {
        QFETCH(QString, plate);
        QFETCH(int, worstCodes);
        QFETCH(double, psnr);
        constexpr int kWidth = 160;
        constexpr int kHeight = 90;
        const QImage frame = imgMfChromaPlate(plate, kWidth, kHeight);
        const QString name = QStringLiteral("chroma_") + QString(plate).replace(QLatin1Char(' '), QLatin1Char('_'));
        CW_Instance project = pProjectWithRender(name, kWidth, kHeight, 2, [&](int) { return frame; });
        CW_ExportClipInfo info = stctMovieRecord(qstrPath(name + QStringLiteral("/out")), QStringLiteral("shot"), 1);
        info.iPixelType = 3;
        info.bSaveAlpha = false;
        info.iImageFormat = 2;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        const QString movie = qstrPath(name + QStringLiteral("/out/shot.mov"));
        standin::movies::MovieInfo probed;
        std::string error;
        QVERIFY2(standin::movies::bProbeMovie(movie, probed, error), error.c_str());
        QCOMPARE(QString::fromStdString(probed.strCodec), QStringLiteral("prores"));
        for (unsigned int k : {1u, 0u}) {
            const QImage back = standin::movies::imgReadMovieFrame(movie, k, &error);
            QVERIFY2(!back.isNull(), error.c_str());
            const auto [codes, db] = pairMfCodesAndPsnr(back, frame);
            const QString figures = QStringLiteral("frame %1: worst %2 codes, %3 dB").arg(k).arg(codes).arg(db);
            QVERIFY2(codes < worstCodes && db >= psnr, qPrintable(figures));
        }
    }

    // A frame missing from the range writes no movie at all: a movie with a frame left out
    // would run short of the clip.
    void movieWithAnUnrenderedFrameIsNotWritten()
    {
        CW_Instance project = pProjectWithRender(QStringLiteral("gap"), 40, 30, 10);
        QVERIFY(QFile::remove(qstrPath(QStringLiteral("gap/render/result.1005.png"))));
        CW_ExportClipInfo info = stctMovieRecord(qstrPath(QStringLiteral("gap/out")), QStringLiteral("shot"), 9);
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(
            g_messages.first().contains(QStringLiteral("Frame 1005 is not rendered")), qPrintable(g_messages.first()));
        QCOMPARE(QDir(qstrPath(QStringLiteral("gap/out"))).entryList(QDir::Files | QDir::Hidden), QStringList());

        // Nor over the movie a clip of the project reads.
        const QString plate = qstrNumberedMovie(QStringLiteral("gap/out/plate.mov"));
        CW_ClipInfo movieFiles;
        movieFiles.qstrFolder = qstrPath(QStringLiteral("gap/out"));
        movieFiles.qstrFileName = QStringLiteral("plate.mov");
        movieFiles.iLastFileNumber = 47;
        movieFiles.bMovie = true;
        CW_BaseClipInfo movieBase;
        movieBase.uiCount = 48;
        standin::testing::vRegisterClip(project, 3, movieBase);
        standin::testing::vSetClipListing(project, 3, QStringLiteral("plate movie"), movieFiles);
        const QByteArray before = baMfRead(plate);
        g_messages.clear();
        QVERIFY(QFile::copy(qstrPath(QStringLiteral("gap/source/plate.1005.png")),
            qstrPath(QStringLiteral("gap/render/result.1005.png"))));
        info = stctMovieRecord(qstrPath(QStringLiteral("gap/out")), QStringLiteral("plate"), 9);
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_FAILED);
        QVERIFY2(g_messages.first().contains(QStringLiteral("a file of a clip of the project")),
            qPrintable(g_messages.first()));
        QCOMPARE(baMfRead(plate), before);
    }

    // The cadence's two directions agree: a file's fields belong to the film frames whose
    // fields are found in that file, in every phase and field order.
    void pulldownFieldsAgreeBothWays()
    {
        for (int mode = 3; mode <= 12; ++mode) {
            const unsigned int files = 23;
            const unsigned int frames = standin::imaging::uiFramesFromFiles(mode, files);
            for (unsigned int frame = 0; frame < frames; ++frame) {
                standin::imaging::FilmFrameFiles where;
                QVERIFY(standin::imaging::bFilmFrameFiles(mode, files, frame, where));
                standin::imaging::FileFilmFrames back;
                if (where.upperFile >= 0) {
                    QVERIFY(standin::imaging::bFileFilmFrames(mode, unsigned(where.upperFile), back));
                    QCOMPARE(back.upperFrame, long(frame));
                }
                if (where.lowerFile >= 0) {
                    QVERIFY(standin::imaging::bFileFilmFrames(mode, unsigned(where.lowerFile), back));
                    QCOMPARE(back.lowerFrame, long(frame));
                }
                const int firstFile = std::min(unsigned(where.upperFile), unsigned(where.lowerFile));
                QCOMPARE(int(standin::imaging::uiFirstFileOfFilmFrame(mode, frame)), firstFile);
            }
        }
    }

    void pulldownPutsTheCadenceBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("movie");
        QTest::newRow("AA upper first, files") << 3 << false;
        QTest::newRow("BC lower first, files") << 10 << false;
        QTest::newRow("DD upper first, movie") << 7 << true;
    }

    // A pulldown source taken apart into film frames and rendered unchanged comes out of the
    // 2:3 cadence as its own files again, row for row, each field from its film frame; the
    // film frames read are those the source was made of.
    void pulldownPutsTheCadenceBack()
    {
        QFETCH(int, mode);
        QFETCH(bool, movie);
        const QString name = QStringLiteral("pulldown_%1_%2").arg(mode).arg(movie);
        const QString source = qstrPath(name + QStringLiteral("/source"));
        const QString render = qstrPath(name + QStringLiteral("/render"));
        const QString out = qstrPath(name + QStringLiteral("/out"));
        for (const QString& folder : {source, render, out})
            QDir().mkpath(folder);
        constexpr int kFiles = 10;
        for (int k = 0; k < kFiles; ++k)
            QVERIFY(imgMfPulldownFile(mode, k, 24, 16).save(source + QStringLiteral("/plate.%1.png").arg(1001 + k)));
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo base;
        base.uiWidth = 24;
        base.uiHeight = 16;
        base.iFieldMode = mode;
        base.uiCount = base.uiGetNumberOfFrames(kFiles);
        base.setNumImageFilesInClip(kFiles);
        base.iFirstIndex = 1001;
        base.iFrameOffset = 1001;
        base.fFrameRate = 24.0f;
        standin::testing::vRegisterClip(project, 1, base);
        CW_ClipInfo plate = stctMfFiles(source, QStringLiteral("plate."), 1001, 1000 + kFiles, true);
        plate.iImageFormat = 2;
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"), plate);
        const int films = int(base.uiCount);
        for (int f = 0; f < films; ++f) {
            const QImage frame = standin::testing::imgGetClipFrame(project, 1, f);
            QVERIFY(frame.save(render + QStringLiteral("/result.%1.png").arg(1001 + f)));
            // The ends of the clip may hold only one field of a film frame.
            if (f > 0 && f < films - 1)
                QCOMPARE(frame.convertToFormat(QImage::Format_RGB32), imgMfFilmFrame(f, 24, 16));
        }
        standin::testing::vRegisterClip(project, 2, base);
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"),
            stctMfFiles(render, QStringLiteral("result."), 1001, 1000 + films, false), 1);

        CW_ExportClipInfo info
            = movie ? stctMovieRecord(out, QStringLiteral("pulldown"), kFiles - 1) : CW_ExportClipInfo();
        if (!movie) {
            info.eClip = 2;
            info.bSaveColour = true;
            info.iImageFormat = 2;
            info.uiIndexStart = 1001;
            info.uiIndexWidth = 4;
            info.uiEndFrame = kFiles - 1;
            info.setClipPath(out + QLatin1Char('/'));
            info.setClipPrefix(QStringLiteral("video."));
            info.setClipExtension(QStringLiteral(".png"));
        }
        info.bSaveAlpha = false;
        info.iImageFormat = 2;
        info.bPulldown = true;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        CW_Instance reader = movie
            ? standin::testing::pCreateProjectFromClip(out + QStringLiteral("/pulldown.mov"), QStringLiteral("video"))
            : nullptr;
        if (movie) {
            QCOMPARE(pcstctGetBaseClipInfo(reader, 1)->uiCount, unsigned(kFiles));
            QCOMPARE(pcstctGetBaseClipInfo(reader, 1)->fFrameRate, 30.0f);
        }
        for (int k = 0; k < kFiles; ++k) {
            const QImage written = movie
                ? standin::testing::imgGetClipFrame(reader, 1, k)
                : QImage(out + QStringLiteral("/video.%1.png").arg(1001 + k)).convertToFormat(QImage::Format_RGB32);
            QCOMPARE(written, imgMfPulldownFile(mode, k, 24, 16));
        }
    }
};

PLINTRA_TEST_MAIN(TstMovieFiles)
#include "tst_moviefiles.moc"
