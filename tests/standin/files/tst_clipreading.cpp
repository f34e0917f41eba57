// How the engine reads a clip's frames from its files (separated fields, a 3:2 pulldown
// taken out, start and end modes, the built-in clips' pictures), and how it moves and
// rewrites the files of rendered clips.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ClipProbe.h"
#include "brandor.h"
#include "standin/files/ClipFrames.h"
#include "standin/files/ViewerFrames.h"
#include "standin/imaging/Fields.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <system_error>

using namespace standin::imaging;

namespace {

// A picture that tells every pixel of every field or film frame apart: frame number in red,
// row in green, column in blue.
QImage imgNumbered(int frame, int width, int height)
{
    // qRgb keeps the low eight bits of each channel, so red counts up to frame 10 (240) and wraps
    // from frame 11 (260 becomes 4). The steps 9 and 13 are odd, so rows and columns stay distinct
    // over 256 of each.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(40 + 20 * frame, y * 9 % 256, x * 13 % 256));
    return image;
}

// A file woven from two pictures of the same size: the upper one's even rows and the lower
// one's odd rows.
QImage imgInterlace(const QImage& upper, const QImage& lower)
{
    // The result takes the size of the upper picture, and the lower one is read at the same
    // coordinates, so it must be at least as large. RGB32 drops any alpha.
    QImage file(upper.size(), QImage::Format_RGB32);
    for (int y = 0; y < file.height(); ++y)
        for (int x = 0; x < file.width(); ++x)
            file.setPixel(x, y, (y % 2 == 0 ? upper : lower).pixel(x, y));
    return file;
}

// Rows of a picture: the even ones (upper field) or the odd ones.
QImage imgRows(const QImage& image, bool upper)
{
    // With an odd height the upper field has the extra row: 5 rows split into rows 0, 2, 4 and
    // rows 1, 3.
    QImage field(image.width(), upper ? (image.height() + 1) / 2 : image.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < field.height(); ++y)
        for (int x = 0; x < field.width(); ++x)
            field.setPixel(x, y, image.pixel(x, 2 * y + (upper ? 0 : 1)));
    return field;
}

// Compares colour only, since RGB32 has no alpha. The null check matters because two null images
// count as equal, and a failed read would otherwise match a picture that failed to load; images of
// different sizes are unequal.
bool bSamePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// The same with alpha.
bool bSameColourAndAlpha(const QImage& a, const QImage& b)
{
    // ARGB32 holds colour that is not multiplied by alpha, so the colour under a transparent pixel
    // is compared too. As above, a null first image is never a match.
    return !a.isNull() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// A built-in clip's picture as its file in the sources holds it, read from the disk.
QImage imgBuiltInPicture(const QString& picture)
{
    // A missing file gives a null image here, not an error, so the callers check the picture
    // before they compare anything with it.
    return QImage(QStringLiteral(PLINTRA_TESTS_DIR "/../src/resources/") + picture);
}

// The 10-bit code of a channel of a pixel of a log scan, over the whole range; the first
// pixels hold code 0, reference black, reference white and the top code.
int iLogCode(int frame, int x, int y, int channel)
{
    // The four edge codes stand in the first row of each frame and in each channel, so a test
    // meets values below black and above white whatever the formula gives.
    static const int kEdges[] = {0, 95, 685, 1023};
    if (y == 0 && x < 4)
        return kEdges[x];
    // The factors make neighbouring pixels, frames and channels differ. For example frame 0, x 1,
    // y 1, channel 1 gives 67 + 29 + 300 = 396, and frame 1, x 15, y 7, channel 2 gives 1815,
    // which wraps to 791.
    return (x * 67 + y * 29 + frame * 7 + channel * 300) % 1024;
}

// A scan's 10-bit DPX file of those codes.
bool bWriteLogScan(const QString& path, int frame, int width, int height)
{
    // Sixteen bits a channel, so that each 10-bit code has a value of its own on the way to the
    // writer; an 8-bit image would merge about four codes into one.
    QImage image(width, height, QImage::Format_RGBX64);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<quint16*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Scales the code range 0..1023 onto 0..65535 and rounds. Code 685 becomes 43882, and
            // 43882 * 1023 / 65535 is 684.997, which rounds back to 685, so the writer can recover
            // the code.
            for (int c = 0; c < 3; ++c)
                row[4 * x + c] = quint16(std::lround(iLogCode(frame, x, y, c) * 65535.0 / 1023.0));
            // The fourth value of an RGBX pixel is unused as alpha but has to hold the opaque
            // maximum.
            row[4 * x + 3] = 65535;
        }
    }
    QImageWriter writer(path, "dpx");
    // The subtype has to be set before write(), as it chooses the bits the file stores for a
    // channel.
    writer.setSubType("10");
    return writer.write(image);
}

// Log code to linear light as film scans define it: density 0.002 a code, negative gamma
// 0.6, reference black 95 at 0 and white 685 at 1.
double dLogToLinear(int code)
{
    // The floor is the light of code 95, 10^-1.967 or about 0.0108. Taking it off and dividing by
    // the rest puts code 95 at 0 and 685 at 1. Code 0 then gives about -0.0057 and code 1023 about
    // 13.5, the values a clamped file cannot hold.
    const double floor = std::pow(10.0, (95.0 - 685.0) * 0.002 / 0.6);
    return (std::pow(10.0, (code - 685.0) * 0.002 / 0.6) - floor) / (1.0 - floor);
}

// A file's colour values as floats, four a pixel.
std::vector<float> vecFloatPixels(const QString& path)
{
    // An unreadable file leaves the image null and the vector empty; the tests that loop over the
    // values compare the size first. Channel c of pixel (x, y) is at 4 * (y * width + x) + c, with
    // the fourth value of each pixel being alpha or filler.
    QImage image = QImageReader(path).read();
    image.convertTo(QImage::Format_RGBA32FPx4);
    std::vector<float> values;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const float*>(image.constScanLine(y));
        values.insert(values.end(), row, row + 4 * image.width());
    }
    return values;
}

} // namespace

// Each test, and each data row, runs between init(), which makes an empty folder, and cleanup(),
// which closes the project and resets the test hooks. Tests build a project over numbered
// pictures, change a clip's description through the engine, and then read frames or look at the
// files on the disk. The expected pixels come from the same small formulas that wrote the input.
class TstClipReading : public QObject {
    Q_OBJECT

private:
    // A pointer, so that init() can replace the folder for each row. Replacing it deletes the
    // previous folder with its files, which is why the project over them is closed in cleanup()
    // before that.
    std::unique_ptr<QTemporaryDir> m_pDir;
    // The open project, owned by the test object and closed by cleanup(). A test that closes it
    // earlier has to clear this or assign the next project, otherwise cleanup() would close the
    // same project twice.
    CW_Instance m_pProject = nullptr;

    // Builds the path only; folders on the way have to be made by the caller where a test writes
    // there itself.
    QString qstrPath(const QString& name) const { return QDir(m_pDir->path()).filePath(name); }

    // A project over the files shot_1001.png ...; its main clip in the interlace mode.
    CW_Instance pProjectOver(const std::vector<QImage>& files, int interlaceMode)
    {
        // The folder has to exist first, as QImage::save does not create one. The suffix .png
        // picks the file format.
        QDir().mkpath(qstrPath("shot"));
        for (size_t i = 0; i < files.size(); ++i)
            files[i].save(qstrPath(QStringLiteral("shot/shot_%1.png").arg(1001 + int(i))));
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPath("shot/shot_1001.png"), "shot");
        // The engine hands out its description as read-only, so the change is made on a copy and
        // handed back with vSetBaseClipInfo. The same pattern is used for clip descriptions
        // throughout the tests.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
        base.iFieldMode = interlaceMode;
        // Separated fields: the description holds a field's rows, as a new project gives it.
        if (interlaceMode == CW_UPPER_FIELD_FIRST || interlaceMode == CW_LOWER_FIELD_FIRST)
            base.uiHeight >>= 1;
        // The count depends on the mode, so iFieldMode has to be set before it is asked for. Three
        // files are 6 frames in mode 1, and five files are 4 film frames in mode 3.
        base.uiCount = base.uiGetNumberOfFrames(unsigned(files.size()));
        vSetBaseClipInfo(m_pProject, 1, base);
        return m_pProject;
    }

    // Clip 1's description over rendered files FOLDER/PREFIX1001SUFFIX to ...LAST (four digits).
    static CW_ClipInfo stctRenderedFiles(
        CW_Instance project, const QString& folder, const QString& prefix, const QString& suffix, int last = 1002)
    {
        // Starts from clip 1's description, so whatever is not set below, the colour conversion
        // included, is taken over from clip 1 as it is at the time of the call.
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, 1);
        // The folder is kept with a closing slash and callers pass it without one. With prefix
        // out_, suffix .png and four digits the first file is folder/out_1001.png.
        rendered.qstrFolder = folder + "/";
        rendered.qstrFileName = prefix;
        rendered.qstrThirdPart = suffix;
        rendered.iThirdNumber = 4;
        rendered.iFirstFileNumber = 1001;
        rendered.iLastFileNumber = last;
        rendered.bSourceClip = false;
        return rendered;
    }

    // A rendered clip of two frames out_1001.png, out_1002.png in the folder.
    CW_CLIP_ID eRendered(CW_Instance project, const QString& folder, const QString& prefix = "out_")
    {
        // The pictures are numbered 0 and 1, so file 1001 can be told from 1002 by its red: 40
        // against 60.
        QDir().mkpath(folder);
        for (int number = 1001; number <= 1002; ++number)
            imgNumbered(number - 1001, 16, 8).save(QStringLiteral("%1/%2%3.png").arg(folder, prefix).arg(number));
        CW_ClipInfo rendered = stctRenderedFiles(project, folder, prefix, ".png");
        // The clip's name is built from the prefix, so two rendered clips in one project need
        // different prefixes: "out_clip" and "other_clip". The returned ID is what the tests use
        // to find the clip again.
        return eRegisterBaseClip(project, prefix + "clip", *pcstctGetBaseClipInfo(project, 1), rendered);
    }

    // A rendered clip of two 10-bit DPX log scans out_1001.dpx, out_1002.dpx, described as
    // log film (negative gamma 0.6, reference black 95 and white 685).
    CW_CLIP_ID eLogRendered(CW_Instance project, const QString& folder)
    {
        // Returns 0 when a scan cannot be written, for example where no DPX writer is installed.
        // The helper cannot use QVERIFY, which returns without a value, so the callers check the
        // ID.
        QDir().mkpath(folder);
        for (int number = 1001; number <= 1002; ++number)
            if (!bWriteLogScan(QStringLiteral("%1/out_%2.dpx").arg(folder).arg(number), number - 1001, 16, 8))
                return 0;
        CW_ClipInfo rendered = stctRenderedFiles(project, folder, "out_", ".dpx");
        rendered.iImageFormat = 2;
        rendered.iImageType = 3;
        // Colourspace 1 is the log one, as the rows of the reapplied conversion test below use it.
        // Set here are the colourspace and its gamma; the other conversion values stay as clip 1
        // has them.
        rendered.colourspace.iInputColourspace = 1;
        rendered.colourspace.fGamma = 0.6f;
        return eRegisterBaseClip(project, "out_clip", *pcstctGetBaseClipInfo(project, 1), rendered);
    }

private slots:
    // Runs before each data row too, so no row sees files that an earlier one left.
    void init() { m_pDir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        // Qt Test calls cleanup() after a failed or skipped test as well, so a test may return
        // early with its project open. The hooks are reset here for the same reason: a failure set
        // for one test must not reach the next.
        if (m_pProject)
            vCloseProject(m_pProject);
        m_pProject = nullptr;
        standin::testing::vReset();
    }

    void builtInClipsAreTheProgramsPictures_data()
    {
        // The first column is the name the clip is registered under, the second its picture below
        // the resources folder of the sources.
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("picture");
        // The suites run as the product "plintra".
        QTest::newRow("Logo") << QStringLiteral("Logo") << QStringLiteral("plintraLogo.png");
        QTest::newRow("Grid8x8") << QStringLiteral("Grid8x8") << QStringLiteral("Resources/Grid8x8.png");
        QTest::newRow("Grid16x16") << QStringLiteral("Grid16x16") << QStringLiteral("Resources/Grid16x16.png");
        QTest::newRow("Grid32x32") << QStringLiteral("Grid32x32") << QStringLiteral("Resources/Grid32x32.png");
    }

    // A built-in clip's one frame is its picture, pixel for pixel and of its size, however the
    // engine reads a frame: as stored (the renders, clip copies), as the viewer's decoded
    // frames hold it, and at its depth (clip saves). It has no second frame.
    void builtInClipsAreTheProgramsPictures()
    {
        QFETCH(QString, clip);
        QFETCH(QString, picture);
        const QImage truth = imgBuiltInPicture(picture);
        QVERIFY(!truth.isNull());
        // The main clip has three frames, so a built-in clip that took over the main clip's length
        // would have a frame 1, which the last two checks rule out.
        CW_Instance project = pProjectOver({imgNumbered(0, 16, 8), imgNumbered(1, 16, 8), imgNumbered(2, 16, 8)}, 0);
        // The built-in clips can be found by name once this has run. Clip 1 is the project's main
        // clip, so a built-in one has to have a higher ID.
        vRegisterResourceClips(project);
        const CW_CLIP_ID id = eGetClipID(project, clip);
        QVERIFY(id > 1);
        const CW_BaseClipInfo* base = pcstctGetBaseClipInfo(project, id);
        QCOMPARE(QSize(int(base->uiWidth), int(base->uiHeight)), truth.size());

        QVERIFY(bSameColourAndAlpha(standin::imgReadClipFrame(project, id, 0), truth));
        // One path is given to all three readers below, so the clip's frame must be readable by
        // its path alone, without the project.
        const QString path = standin::qstrClipFramePath(project, id, 0);
        QVERIFY(bSameColourAndAlpha(standin::imgGetDecodedFrame(path), truth));
        QVERIFY(bSameColourAndAlpha(imgReadFrame(path, FrameImage::Shown), truth));
        const Result<Frame> atDepth = frReadFrame(path.toStdString());
        // error() is asked for only when the read failed, as there is no error to read otherwise.
        QVERIFY2(atDepth, atDepth ? "" : atDepth.error().c_str());
        QVERIFY(!atDepth->depth().deep());
        QVERIFY(bSameColourAndAlpha(qimgFromImage(atDepth->toImage8()), truth));
        // No deeper picture stands behind it.
        Frame deep;
        QVERIFY(!standin::bReadDeepFrameFile(path, deep));
        // Past its single frame the clip has neither a path nor a picture: an empty string and a
        // null image, not an exception.
        QVERIFY(standin::qstrClipFramePath(project, id, 1).isEmpty());
        QVERIFY(standin::imgReadClipFrame(project, id, 1).isNull());
    }

    // The render dialog's clip save writes the grid's picture into the chosen folder, and a
    // new clip made from the grid with its content copied holds the picture in a file of its
    // own in the output folder.
    void builtInClipSavesAndCopiesItsPicture()
    {
        const QImage truth = imgBuiltInPicture(QStringLiteral("Resources/Grid16x16.png"));
        QVERIFY(!truth.isNull());
        CW_Instance project = pProjectOver({imgNumbered(0, 16, 8), imgNumbered(1, 16, 8)}, 0);
        // Set before the copy is registered further down, because that clip names no folder of its
        // own and its file is expected in this one.
        vSetOutputDirectory(project, true, qstrPath("results"));
        vRegisterResourceClips(project);
        const CW_CLIP_ID grid = eGetClipID(project, QStringLiteral("Grid16x16"));
        QVERIFY(grid > 1);

        CW_ExportClipInfo info;
        info.eClip = grid;
        info.bSaveColour = true;
        info.bSaveAlpha = true;
        info.iImageFormat = 3;
        info.iPixelType = 1;
        // Start number 1001 written with four digits, between the prefix "grid." and the
        // extension, gives grid.1001.png. The folder "saved" is not made by the test, so the save
        // has to make it.
        info.uiIndexStart = 1001;
        info.uiIndexWidth = 4;
        info.setClipPath(qstrPath("saved") + QLatin1Char('/'));
        info.setClipPrefix(QStringLiteral("grid."));
        info.setClipExtension(QStringLiteral(".png"));
        vSaveClip(project, &info, "");
        QVERIFY(bSameColourAndAlpha(QImage(qstrPath("saved/grid.1001.png")), truth));
        // The listing proves that the save wrote one file and nothing beside it, such as a second
        // frame or a separate alpha.
        QCOMPARE(QDir(qstrPath("saved")).entryList(QDir::Files), QStringList {QStringLiteral("grid.1001.png")});

        CW_ClipInfo files;
        // The header of the grid's description is taken over first, then the file name and the
        // source flag are replaced; the other way round the copy would bring the grid's own values
        // back.
        files.copyHeaderInfo(*pcstctGetClipInfo(project, grid));
        files.qstrFileName = QStringLiteral("gridcopy");
        files.bSourceClip = false;
        const CW_CLIP_ID copy
            = eRegisterDerivedClip(project, eGetBaseClipID(project, grid), &files, QStringLiteral("gridcopy"), false);
        QVERIFY(copy != 0);
        // Registering the derived clip only describes it. Its file gets the picture from this
        // call, so the frame path is asked for afterwards.
        QVERIFY(bCopyImageDataFromClipToClip(project, grid, copy));
        const QString copied = standin::qstrClipFramePath(project, copy, 0);
        // Both sides are made absolute, so a difference in how the folder is written does not fail
        // the check.
        QCOMPARE(QFileInfo(copied).absolutePath(), QFileInfo(qstrPath("results")).absoluteFilePath());
        QVERIFY(bSameColourAndAlpha(QImage(copied), truth));
    }

    void edgeModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        // A clip of four frames: what frames -3 .. -1 and 4 .. 7 show (-1 black).
        QTest::newRow("black") << 0 << QList<int> {-1, -1, -1} << QList<int> {-1, -1, -1, -1};
        QTest::newRow("hold") << 1 << QList<int> {0, 0, 0} << QList<int> {3, 3, 3, 3};
        // Loop counts modulo 4, so frame -3 shows 1 and frame 4 shows 0.
        QTest::newRow("loop") << 2 << QList<int> {1, 2, 3} << QList<int> {0, 1, 2, 3};
        // Ping-pong turns at the edge frames without showing them twice: -1 shows 1, 4 shows 2,
        // and at frame 7 the walk has passed 0 and is back at 1.
        QTest::newRow("ping-pong") << 3 << QList<int> {3, 2, 1} << QList<int> {2, 1, 0, 1};
    }

    void edgeModes()
    {
        QFETCH(int, mode);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        const EdgeMode edge = EdgeMode(mode);
        // The mode under test is given for one side while the other is black, so a mode applied at
        // the wrong end shows up as a difference. Here i - 3 runs over frames -3 to -1.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lFrameForEdgeModes(i - 3, 4, edge, EdgeMode::Black), long(before[i]));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(lFrameForEdgeModes(4 + i, 4, EdgeMode::Black, edge), long(after[i]));
        // Inside the clip the modes have no say: frames 0 to 3 show themselves.
        for (int frame = 0; frame < 4; ++frame)
            QCOMPARE(lFrameForEdgeModes(frame, 4, edge, edge), long(frame));
        // A clip without frames gives -1 in each mode, also in those that would otherwise have to
        // divide by the length.
        QCOMPARE(lFrameForEdgeModes(2, 0, edge, edge), -1L);
    }

    void framesFromFiles_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("frames");
        QTest::newRow("progressive") << 0 << 240 << 240;
        // A file holds two fields and each is a frame of its own, hence twice as many frames as
        // files.
        QTest::newRow("upper field first") << 1 << 240 << 480;
        QTest::newRow("lower field first") << 2 << 5 << 10;
        // Five files of a cadence hold four film frames, and parts of a fifth when the cadence
        // starts in the middle of one (BC).
        QTest::newRow("AA, five files") << 3 << 5 << 4;
        QTest::newRow("BB, five files") << 4 << 5 << 4;
        // The files hold BC, CD, DD, AA, BB, so the film frames met are B, C, D, A and the next B:
        // five, the first of them with one field only.
        QTest::newRow("BC, five files") << 5 << 5 << 5;
        QTest::newRow("BC, one file") << 5 << 1 << 2;
        QTest::newRow("CD lower first, two files") << 11 << 2 << 2;
        // DD, AA, BB, BC, CD, then DD, AA, BB, BC, CD: one D, then two full rounds of A, B, C, D
        // make 1 + 4 + 4 = 9.
        QTest::newRow("DD, ten files") << 7 << 10 << 9;
        QTest::newRow("AA, 240 files") << 3 << 240 << 192;
        QTest::newRow("no files") << 3 << 0 << 0;
        // The cadences of the lower field first end at 8 + 4 = 12, so 13 is the first number
        // without a meaning, and it has to give no frames instead of a guess.
        QTest::newRow("unknown mode") << 13 << 5 << 0;
    }

    void framesFromFiles()
    {
        QFETCH(int, mode);
        QFETCH(int, files);
        QFETCH(int, frames);
        QCOMPARE(int(uiFramesFromFiles(mode, unsigned(files))), frames);
        CW_BaseClipInfo base;
        base.iFieldMode = mode;
        // The description's own count has to agree with the free function; it needs no more than
        // the mode to be set.
        QCOMPARE(int(base.uiGetNumberOfFrames(unsigned(files))), frames);
    }

    // Fields recorded one after another, woven in pairs into files: each field comes out
    // of the clip as its own frame, in the order it was recorded.
    void separatedFieldsComeOutPixelForPixel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("upper field first") << 1;
        QTest::newRow("lower field first") << 2;
    }

    void separatedFieldsComeOutPixelForPixel()
    {
        QFETCH(int, mode);
        // The height is even, so both fields have the same five rows. Three files make six fields.
        const int width = 12, height = 10, files = 3;
        std::vector<QImage> fields, written;
        for (int field = 0; field < 2 * files; ++field)
            fields.push_back(imgNumbered(field, width, height / 2));
        for (int file = 0; file < files; ++file) {
            const QImage& first = fields[size_t(2 * file)];
            const QImage& second = fields[size_t(2 * file + 1)];
            // A field of height h / 2 spread over the rows it takes in the file.
            QImage firstRows(width, height, QImage::Format_RGB32), secondRows(width, height, QImage::Format_RGB32);
            // Integer division gives file rows 2k and 2k + 1 the field's row k. So whichever
            // parity the weaving below takes from this picture, it finds each field row once and
            // in order.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    firstRows.setPixel(x, y, first.pixel(x, y / 2));
                    secondRows.setPixel(x, y, second.pixel(x, y / 2));
                }
            // The field recorded first goes to the even rows in mode 1 and to the odd rows in mode
            // 2. Both modes therefore expect the same fields in the same order out of different
            // files.
            written.push_back(mode == 1 ? imgInterlace(firstRows, secondRows) : imgInterlace(secondRows, firstRows));
        }
        CW_Instance project = pProjectOver(written, mode);
        QCOMPARE(int(pcstctGetBaseClipInfo(project, 1)->uiCount), 2 * files);
        for (int field = 0; field < 2 * files; ++field) {
            const QImage read = standin::testing::imgGetClipFrame(project, 1, field);
            // A frame of such a clip has a field's height, 5 rows, and is not stretched back to
            // the 10 rows of the file.
            QCOMPARE(read.size(), QSize(width, height / 2));
            QVERIFY2(bSamePixels(read, fields[size_t(field)]), qPrintable(QString("field %1").arg(field)));
        }
    }

    // Film frames put through a 3:2 pulldown into files: the clip gives each film frame back,
    // pixel for pixel, whatever the cadence of the first file and the field order.
    void pulldownIsTakenOutOnThePixels_data()
    {
        QTest::addColumn<int>("mode");
        // The five cadences with the upper field first are modes 3 to 7, those with the lower
        // field first modes 8 to 12; the test undoes this sum to find the phase. newRow copies the
        // name, so the temporary string may go.
        for (int phase = 0; phase < 5; ++phase) {
            const char* names[] = {"AA", "BB", "BC", "CD", "DD"};
            QTest::newRow(qPrintable(QString("upper first, %1").arg(names[phase]))) << 3 + phase;
            QTest::newRow(qPrintable(QString("lower first, %1").arg(names[phase]))) << 8 + phase;
        }
    }

    void pulldownIsTakenOutOnThePixels()
    {
        QFETCH(int, mode);
        // Mode 5 gives phase 2 with the upper field first, mode 10 the same phase with the lower
        // field first.
        const int phase = mode <= 7 ? mode - 3 : mode - 8;
        const bool upperFirst = mode <= 7;
        const int width = 10, height = 8, files = 9;
        // The film frame of each field of a cadence slot: A A, B B, B C, C D, D D.
        const int letters[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};
        // Five files carry four film frames, so a slot's film number is 4 for each full round plus
        // its letter, less the letter the first file starts with. With phase 2 the files hold (0,
        // 1), (1, 2), (2, 2), (3, 3): slot 5 gives 4 + 0 - 1 = 3.
        auto film = [&](int slot, int field) { return slot / 5 * 4 + letters[slot % 5][field] - letters[phase][0]; };
        std::vector<QImage> frames;
        // The letters never go down along the cadence, so the second field of the last file names
        // the highest film frame. Phase 0 with nine files ends at slot 8, 4 + 3 = 7, which makes
        // eight frames.
        for (int k = 0; k <= film(phase + files - 1, 1); ++k)
            frames.push_back(imgNumbered(k, width, height));
        std::vector<QImage> written;
        for (int file = 0; file < files; ++file) {
            const QImage& first = frames[size_t(film(phase + file, 0))];
            const QImage& second = frames[size_t(film(phase + file, 1))];
            // Here the pictures have the full height, so each field keeps the rows it has in the
            // film frame, and the field order only decides which of the two film frames gives the
            // even rows.
            written.push_back(upperFirst ? imgInterlace(first, second) : imgInterlace(second, first));
        }
        CW_Instance project = pProjectOver(written, mode);
        QCOMPARE(int(pcstctGetBaseClipInfo(project, 1)->uiCount), int(frames.size()));
        for (int k = 0; k < int(frames.size()); ++k) {
            const QImage read = standin::testing::imgGetClipFrame(project, 1, k);
            QCOMPARE(read.size(), QSize(width, height));
            // A film frame at either end may have only one field in the files: those rows
            // are its own, the others repeat them.
            const bool whole = k > 0 && k < int(frames.size()) - 1;
            // A film frame inside the sequence has both fields in the files and must come back
            // exactly. At the ends one matching field is enough, and either parity may be the one
            // present.
            if (whole) {
                QVERIFY2(bSamePixels(read, frames[size_t(k)]), qPrintable(QString("film frame %1").arg(k)));
            } else {
                // Splits the read picture back into its two fields, so that the rows that were
                // really in a file can be compared apart from those filled in.
                const QImage readUpper = imgRows(read, true), readLower = imgRows(read, false);
                QVERIFY2(bSamePixels(readUpper, imgRows(frames[size_t(k)], true))
                        || bSamePixels(readLower, imgRows(frames[size_t(k)], false)),
                    qPrintable(QString("film frame %1").arg(k)));
            }
        }
        QVERIFY(standin::testing::imgGetClipFrame(project, 1, long(frames.size())).isNull());
    }

    // A new project over pulldown files counts its film frames; a film frame counts as
    // rendered only when the files of both its fields are there.
    void pulldownProjectCountsAndMarksFilmFrames()
    {
        std::vector<QImage> files;
        for (int i = 0; i < 5; ++i)
            files.push_back(imgNumbered(i, 8, 6));
        // This first project only serves to get valid descriptions of the files, read as plain
        // frames in mode 0.
        CW_Instance probed = pProjectOver(files, 0);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(probed, 1);
        CW_ClipInfo clip = *pcstctGetClipInfo(probed, 1);
        vCloseProject(probed);
        // Cleared at once, so that a check failing before the new project exists does not let
        // cleanup() close the old one again.
        m_pProject = nullptr;
        // Only the mode is changed. The copied count still says 5, so the 4 checked below has to
        // come from the new project itself.
        base.iFieldMode = 3;
        QVERIFY(QDir().mkpath(qstrPath("project")));
        testenv::QuietXmlHandler errors;
        CW_Color colours[5];
        m_pProject = pNewProject(pstctBRD_GetCallbackStruct(), &base, QStringLiteral("shot"), &clip, QString(), false,
            QStringLiteral("shot"), true, qstrPath("project"), 100, "", errors, nullptr, colours);
        QVERIFY(m_pProject);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->uiCount, 4u);
        // AA BB BC CD DD: without the fourth file, C and D each miss a field.
        QVERIFY(QFile::remove(qstrPath("shot/shot_1004.png")));
        char flags[4] = {};
        // The range includes its last frame, so 0 to 3 fills the four flags, which start as zero.
        vGetFrameExists(m_pProject, 1, flags, 0, 3);
        QCOMPARE(QList<int>({flags[0], flags[1], flags[2], flags[3]}), QList<int>({1, 1, 0, 0}));
    }

    // After the last frame the end mode names the frame shown; before the first, the start
    // mode.
    void edgeModesShowTheFramesTheyName_data()
    {
        QTest::addColumn<int>("startMode");
        QTest::addColumn<int>("endMode");
        QTest::addColumn<int>("beforeShows");
        QTest::addColumn<int>("afterShows");
        // The clip has three frames, and -1 in these columns stands for black. The frames looked
        // at are the first ones outside, -1 and 3.
        QTest::newRow("black") << 0 << 0 << -1 << -1;
        QTest::newRow("hold") << 1 << 1 << 0 << 2;
        QTest::newRow("loop") << 2 << 2 << 2 << 0;
        // Ping-pong mirrors without repeating the edge: -1 shows 1 and 3 shows 1 as well.
        QTest::newRow("ping-pong") << 3 << 3 << 1 << 1;
    }

    void edgeModesShowTheFramesTheyName()
    {
        QFETCH(int, startMode);
        QFETCH(int, endMode);
        QFETCH(int, beforeShows);
        QFETCH(int, afterShows);
        std::vector<QImage> files;
        for (int i = 0; i < 3; ++i)
            files.push_back(imgNumbered(i, 8, 6));
        CW_Instance project = pProjectOver(files, 0);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iStartMode = startMode;
        base.iEndMode = endMode;
        vSetBaseClipInfo(project, 1, base);
        const QImage before = standin::testing::imgGetClipFrame(project, 1, -1);
        const QImage after = standin::testing::imgGetClipFrame(project, 1, 3);
        // Black comes back as a null image, not as a black picture, and that is what tells it from
        // a frame that is shown.
        QCOMPARE(before.isNull(), beforeShows < 0);
        QCOMPARE(after.isNull(), afterShows < 0);
        if (beforeShows >= 0)
            QVERIFY(bSamePixels(before, files[size_t(beforeShows)]));
        if (afterShows >= 0)
            QVERIFY(bSamePixels(after, files[size_t(afterShows)]));
        QVERIFY(bSamePixels(standin::testing::imgGetClipFrame(project, 1, 1), files[1]));
        // The table of mode names is indexed by the mode, so each mode in the rows needs a name
        // there.
        QCOMPARE(QString(CW_CLIP_MODE_NAME[startMode]).isEmpty(), false);
    }

    // Start and end modes and the output switches are kept with the project.
    void modesAndSwitchesSurviveSaveAndOpen()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6), imgNumbered(1, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        // Start and end get different modes, so a file that stored one value for both, or swapped
        // them, would fail the checks after reopening.
        base.iStartMode = 2;
        base.iEndMode = 3;
        vSetBaseClipInfo(project, 1, base);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, out);
        rendered.bStoreAsLinear = true;
        rendered.bMaintainPulldown = true;
        vSetClipInfo(project, out, rendered, nullptr);
        const QString file = qstrPath("shot/shot.pln");
        standin::testing::vSetProjectFilePath(project, file);
        QVERIFY(bSaveProject(project));
        // The project is closed before its file is opened again, so the values compared below come
        // from the file. The rendered clip is looked up by its old ID, which has to survive the
        // round trip too.
        vCloseProject(project);
        m_pProject = testenv::pOpenProjectFile(file);
        QVERIFY(bIsValidInstance(m_pProject));
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iStartMode, 2);
        QCOMPARE(pcstctGetBaseClipInfo(m_pProject, 1)->iEndMode, 3);
        QVERIFY(pcstctGetClipInfo(m_pProject, out)->bStoreAsLinear);
        QVERIFY(pcstctGetClipInfo(m_pProject, out)->bMaintainPulldown);
    }

    void damagedModesOrSwitchesRefuseTheFile_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("replacement");
        // The valid modes are 0 to 3, so 4 is the first value outside. The other rows break the
        // same line from below, by far and by leaving a value out.
        QTest::newRow("start mode past the names") << QByteArray("clip_modes=2 3") << QByteArray("clip_modes=4 3");
        QTest::newRow("end mode past the names") << QByteArray("clip_modes=2 3") << QByteArray("clip_modes=2 9");
        QTest::newRow("end mode negative") << QByteArray("clip_modes=2 3") << QByteArray("clip_modes=2 -1");
        QTest::newRow("one mode only") << QByteArray("clip_modes=2 3") << QByteArray("clip_modes=2");
        QTest::newRow("output switch not 0 or 1")
            << QByteArray("output_switches=1 1") << QByteArray("output_switches=1 2");
    }

    // A mode or switch outside what it may mean refuses the file, naming the damage.
    void damagedModesOrSwitchesRefuseTheFile()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, replacement);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        // These values are what puts the lines "clip_modes=2 3" and "output_switches=1 1" into the
        // file, which the rows then look for. Changing them means changing the rows as well.
        base.iStartMode = 2;
        base.iEndMode = 3;
        vSetBaseClipInfo(project, 1, base);
        CW_ClipInfo rendered = *pcstctGetClipInfo(project, out);
        rendered.bStoreAsLinear = true;
        rendered.bMaintainPulldown = true;
        vSetClipInfo(project, out, rendered, nullptr);
        const QString path = qstrPath("shot/damaged.pln");
        standin::testing::vWriteProjectFile(project, path, kuiProjectFileVersion);
        vCloseProject(project);
        m_pProject = nullptr;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        QVERIFY2(bytes.contains(line), bytes.constData());
        // Replaces the first match only, so a single value in the file is damaged and the rest
        // stays as it was written.
        bytes.replace(bytes.indexOf(line), line.size(), replacement);
        // Truncate is needed because a replacement can be shorter: leaving out the second mode
        // takes two bytes off, and old bytes would otherwise remain at the end.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The changed text is sealed anew, so that the refusal has to come from the value in it
        // and not from a seal that no longer fits.
        file.write(testenv::baSealProjectFile(bytes));
        file.close();
        // Stays empty if the file opens after all, and the check of the message below then fails.
        QString message;
        try {
            m_pProject = testenv::pOpenProjectFile(path);
        } catch (const CW_BadFile& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QVERIFY2(message.startsWith(QStringLiteral("The project file is damaged and cannot be opened: ")),
            qPrintable(message));
    }

    void moveOneClipMovesItsFilesAndPointsItThere()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        vMoveClipToNewDirectory(project, out, qstrPath("elsewhere").toUtf8().constData());
        // Compared as QDir, because the description keeps the folder with a closing slash and QDir
        // takes both spellings as the same folder.
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("elsewhere")));
        QVERIFY(QFile::exists(qstrPath("elsewhere/out_1002.png")));
        QVERIFY(!QFile::exists(qstrPath("renders/out_1001.png")));
        // The main clip's files are in another folder and belong to another clip, so a move of one
        // clip must leave them.
        QVERIFY(QFile::exists(qstrPath("shot/shot_1001.png")));
    }

    // A move that fails half way puts back what it moved: the clip keeps its folder and
    // every file.
    void aFailedMoveLeavesTheClipWhole()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        const CW_CLIP_ID other = eRendered(project, qstrPath("others"), "other_");
        // Lets one file move and fails the next: out_1001.png has already left when out_1002.png
        // fails, so there is something to put back.
        standin::testing::vFailFileMovesAfter(1);
        QVERIFY_THROWS_EXCEPTION(
            CW_Exception, vMoveClipToNewDirectory(project, out, qstrPath("elsewhere").toUtf8().constData()));
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("renders")));
        QVERIFY(QFile::exists(qstrPath("renders/out_1001.png")));
        QVERIFY(QFile::exists(qstrPath("renders/out_1002.png")));
        QVERIFY(!QFile::exists(qstrPath("elsewhere/out_1001.png")));

        // The hook has not been lifted in between, so the move of all clips has to fail as well,
        // and both clips must keep their folders.
        QVERIFY_THROWS_EXCEPTION(
            CW_Exception, bMoveAllClipsToNewDirectory(project, qstrPath("all").toUtf8().constData()));
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("renders")));
        QCOMPARE(QDir(pcstctGetClipInfo(project, other)->qstrFolder), QDir(qstrPath("others")));
        QVERIFY(QFile::exists(qstrPath("renders/out_1001.png")));
        QVERIFY(QFile::exists(qstrPath("others/other_1001.png")));

        // A negative count lifts the failure. The same move then succeeds, which shows that the
        // failed attempts left nothing behind that blocks it.
        standin::testing::vFailFileMovesAfter(-1);
        QVERIFY(bMoveAllClipsToNewDirectory(project, qstrPath("all").toUtf8().constData()));
        QVERIFY(QFile::exists(qstrPath("all/out_1002.png")));
        QVERIFY(QFile::exists(qstrPath("all/other_1002.png")));
    }

    void aMoveNeverLosesAFile_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("fault");
        for (const bool all : {false, true}) {
            const char* how = all ? "all clips, " : "one clip, ";
            // An empty fault is the row that must succeed: other files in the target are no reason
            // to refuse.
            QTest::newRow(qPrintable(how + QStringLiteral("other files in the target"))) << all << "";
            QTest::newRow(qPrintable(how + QStringLiteral("same-named file in the target"))) << all << "same name";
            QTest::newRow(qPrintable(how + QStringLiteral("a frame not rendered yet named as a file of the target")))
                << all << "not rendered";
            QTest::newRow(qPrintable(how + QStringLiteral("fails part way"))) << all << "part way";
            QTest::newRow(qPrintable(how + QStringLiteral("read-only target"))) << all << "read-only";
        }
    }

    // A user's files in the target folder are never replaced or removed, and a move that
    // cannot be made whole leaves both folders as they were and says so.
    void aMoveNeverLosesAFile()
    {
        QFETCH(bool, all);
        QFETCH(QString, fault);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        const CW_CLIP_ID other = eRendered(project, qstrPath("others"), "other_");
        QVERIFY(QDir().mkpath(qstrPath("target")));
        // A QVERIFY in a lambda leaves only the lambda. The failure is still recorded, but the
        // test goes on after the call.
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile file(qstrPath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        };
        write("target/notes.txt", "the user's notes");
        // The clash is with the second file of the clip moved, and with the second clip when all
        // are moved. An engine that looked only when it got there would already have moved files,
        // while the message has to say that none was.
        if (fault == "same name" || fault == "not rendered")
            write(all ? "target/other_1002.png" : "target/out_1002.png", "the user's own picture");
        // The clip still describes frame 1002, but its file is gone. The name is to be refused all
        // the same, as a later render of that frame would write over the user's picture.
        if (fault == "not rendered")
            QVERIFY(QFile::remove(qstrPath(all ? "others/other_1002.png" : "renders/out_1002.png")));
        // The files of every folder by name, with their bytes.
        const auto snapshot = [this] {
            // Hidden files are listed too, so a staged or temporary file left behind makes the
            // maps differ. A file that cannot be opened is left out of the map and shows up as
            // missing.
            QMap<QString, QByteArray> files;
            for (const QString folder : {"renders", "others", "target"})
                for (const QString& name : QDir(qstrPath(folder)).entryList(QDir::Files | QDir::Hidden)) {
                    QFile file(qstrPath(folder + "/" + name));
                    if (file.open(QIODevice::ReadOnly))
                        files.insert(folder + "/" + name, file.readAll());
                }
            return files;
        };
        // Taken after the target and its clash are set up and before a fault is armed, so it is
        // the state a refused move has to leave.
        const QMap<QString, QByteArray> before = snapshot();
        std::unique_ptr<testenv::ImmutableFolder> immutable;
        if (fault == "read-only") {
            immutable = std::make_unique<testenv::ImmutableFolder>(qstrPath("target"));
            // Locking a folder may not be allowed to this user or on this file system; the row is
            // then skipped with the reason.
            if (!immutable->bSet())
                QSKIP(qPrintable(immutable->qstrWhy()));
        }
        // Past the first clip's files, so that a whole clip has moved when the move fails.
        if (fault == "part way")
            standin::testing::vFailFileMovesAfter(all ? 3 : 1);
        const QByteArray target = qstrPath("target").toUtf8();
        QString message;
        try {
            // The move of all clips can also report failure by returning false. That is turned
            // into a text that meets none of the expected messages, so a failure without a reason
            // does not pass.
            if (all && !bMoveAllClipsToNewDirectory(project, target.constData()))
                message = QStringLiteral("(failed without a reason)");
            else if (!all)
                vMoveClipToNewDirectory(project, out, target.constData());
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        // The lock has to go before the folders are compared and well before the temporary folder
        // is deleted, which would fail on a locked folder.
        immutable.reset();
        const QMap<QString, QByteArray> after = snapshot();
        QCOMPARE(after.value("target/notes.txt"), QByteArray("the user's notes"));
        if (fault.isEmpty()) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("target")));
            QCOMPARE(QDir(pcstctGetClipInfo(project, other)->qstrFolder), QDir(qstrPath(all ? "target" : "others")));
            QCOMPARE(after.value("target/out_1002.png"), before.value("renders/out_1002.png"));
            // The same number of files before and after: with the bytes checked above, a move
            // neither drops a file nor leaves a second copy.
            QCOMPARE(after.size(), before.size());
            return;
        }
        // Compares names and bytes over the three folders at once, so it covers files lost,
        // changed, replaced and left over.
        QCOMPARE(after, before);
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("renders")));
        QCOMPARE(QDir(pcstctGetClipInfo(project, other)->qstrFolder), QDir(qstrPath("others")));
        if (fault == "same name" || fault == "not rendered")
            QVERIFY2(message.contains(all ? "\"other_1002.png\"" : "\"out_1002.png\"")
                    && message.contains("No file was moved"),
                qPrintable(message));
        else
            QVERIFY2(message.contains("cannot be moved") && message.contains("the clips' files are all in their old folders"),
                qPrintable(message));
    }

    void aFailedMoveRemovesOnlyTheFoldersItMade_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("fault");
        for (const bool all : {false, true}) {
            const char* how = all ? "all clips, " : "one clip, ";
            QTest::newRow(qPrintable(how + QStringLiteral("fails part way"))) << all << "part way";
            QTest::newRow(qPrintable(how + QStringLiteral("the clip's own folder locked"))) << all << "source locked";
            QTest::newRow(qPrintable(how + QStringLiteral("the new folder's parent locked"))) << all << "parent locked";
            QTest::newRow(qPrintable(how + QStringLiteral("another file system, too large there")))
                << all << "other file system";
        }
    }

    // A move into folders it has to make, failing: the disk is left as it was found (the
    // folders it made go, those that were there stay) and the message gives the system's reason.
    void aFailedMoveRemovesOnlyTheFoldersItMade()
    {
        QFETCH(bool, all);
        QFETCH(QString, fault);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        eRendered(project, qstrPath("others"), "other_");
        // The existing folder under which the target is to be made. In the row for another file
        // system it is replaced by one in the memory file system.
        QString root = qstrPath("work");
        std::unique_ptr<QTemporaryDir> elsewhere;
        if (fault == "other file system") {
            // Different device numbers prove that the two folders are on different file systems.
            // On the same one a plain rename would do and the copying would not be tried, so the
            // row is skipped.
            elsewhere = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/plintra-move-XXXXXX"));
            struct stat here {}, there {};
            if (!elsewhere->isValid() || ::stat(QFile::encodeName(m_pDir->path()).constData(), &here) != 0
                || ::stat(QFile::encodeName(elsewhere->path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
                QSKIP("no second file system to move to");
            root = elsewhere->filePath("work");
        }
        QVERIFY(QDir().mkpath(root));
        // Relative paths of files and folders at all depths, sorted because the iterator promises
        // no order. Folders are included, so an empty one left behind is seen.
        const auto listing = [](const QString& folder) {
            QStringList names;
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                names << QDir(folder).relativeFilePath(it.next());
            names.sort();
            return names;
        };
        const QStringList rootBefore = listing(root);
        const QStringList rendersBefore = listing(qstrPath("renders"));
        // Three levels are missing below root: shot, v2 and renders. A failed move has to take
        // away the three it made and leave root itself.
        const QString target = root + "/shot/v2/renders";
        std::unique_ptr<testenv::ImmutableFolder> immutable;
        std::unique_ptr<testenv::FileSizeLimit> limit;
        int expected = 0;
        if (fault == "source locked" || fault == "parent locked") {
            immutable = std::make_unique<testenv::ImmutableFolder>(fault == "source locked" ? qstrPath("renders") : root);
            if (!immutable->bSet())
                QSKIP(qPrintable(immutable->qstrWhy()));
            // On Linux, changing the entries of an immutable folder fails with EPERM, whether a
            // file is to be renamed out of it or a folder made in it.
            expected = EPERM;
        } else if (fault == "part way") {
            standin::testing::vFailFileMovesAfter(1);
        } else {
            // Set only now, since the limit holds for the files this process writes and the
            // pictures above had to be saved first. A write past the limit fails with EFBIG, which
            // is the reason expected in the message.
            limit = std::make_unique<testenv::FileSizeLimit>();
            limit->vSet(16);
            expected = EFBIG;
        }
        QString message;
        try {
            const QByteArray to = target.toUtf8();
            if (all)
                bMoveAllClipsToNewDirectory(project, to.constData());
            else
                vMoveClipToNewDirectory(project, out, to.constData());
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        // The limit, the lock and the hook are lifted before the first check, because a failing
        // check returns at once and later writes and deletions would still meet them.
        limit.reset();
        immutable.reset();
        standin::testing::vFailFileMovesAfter(-1);
        QVERIFY2(!message.isEmpty(), "the move did not fail");
        QCOMPARE(listing(root), rootBefore);
        QCOMPARE(listing(qstrPath("renders")), rendersBefore);
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("renders")));
        // The injected failure of "part way" has no system error behind it, so expected stays 0
        // and no reason is looked for. For the others the text is the system's own for that
        // number.
        if (expected != 0) {
            const QString reason = QString::fromStdString(std::generic_category().message(expected));
            QVERIFY2(message.contains(": " + reason), qPrintable(message));
        }
        if (fault == "other file system")
            QVERIFY2(message.contains("another file system"), qPrintable(message));
        // The comparison binds tighter than the &&: the message must say "No file was moved" when
        // one clip is moved and must not say it when all are.
        if (fault == "parent locked")
            QVERIFY2(message.contains("cannot be created") && message.contains("No file was moved") == !all,
                qPrintable(message));
        else
            QVERIFY2(message.contains("cannot be moved") && message.contains("the clips' files are all in their old folders"),
                qPrintable(message));
    }

    void aMoveToAnotherFileSystem_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("full");
        for (const bool all : {false, true}) {
            const char* how = all ? "all clips, " : "one clip, ";
            QTest::newRow(qPrintable(how + QStringLiteral("moved whole"))) << all << false;
            QTest::newRow(qPrintable(how + QStringLiteral("the disk there fills part way"))) << all << true;
        }
    }

    // Across file systems the files are copied: each copy keeps its file's bytes, permission
    // bits and modification time. A disk that fills is named as full, and every file is back
    // whole in its old folder, nothing of the copies left in the target.
    void aMoveToAnotherFileSystem()
    {
        QFETCH(bool, all);
        QFETCH(bool, full);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        const CW_CLIP_ID other = eRendered(project, qstrPath("others"), "other_");
        // Files of 40 KB that do not compress, last written at known moments, readable by the
        // group only: a file system of 64 KB holds one of them, not two.
        std::mt19937 random(7);
        // What a copy has to keep, remembered per file. The permission bits are not stored, as
        // they are 0640 for each.
        struct Source {
            QString qstrPath;
            QByteArray baBytes;
            timespec tsWritten;
        };
        std::vector<Source> sources;
        for (const QString& name :
            {"renders/out_1001.png", "renders/out_1002.png", "others/other_1001.png", "others/other_1002.png"}) {
            // Each file gets its own second, so a time taken from the wrong file is noticed, and
            // the odd nanoseconds show a copy that keeps whole seconds only. Two files of 40000
            // bytes need 80000, more than the 65536 of the small file system.
            Source source {qstrPath(name), QByteArray(40000, '\0'), {1709294400 + long(sources.size()), 123456789}};
            for (char& byte : source.baBytes)
                byte = char(random());
            QFile file(source.qstrPath);
            // Overwrites the saved pictures with random bytes. The files are no longer images, so
            // the move must treat them as plain bytes.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(source.baBytes), qint64(source.baBytes.size()));
            file.close();
            const QByteArray path = QFile::encodeName(source.qstrPath);
            const timespec times[2] = {source.tsWritten, source.tsWritten};
            // The times are set after the file is closed, as a later write would replace them.
            QVERIFY(::chmod(path.constData(), 0640) == 0 && ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0);
            sources.push_back(source);
        }

        // The target: a file system of 64 KB made for the test where this user may mount one
        // (root); else the memory file system, with the copy's writes failing as a full disk's.
        const QString small = qstrPath("small");
        QVERIFY(QDir().mkpath(small));
        bool mounted = false;
        // errno is kept right after the mount, because the calls that follow may change it; it is
        // read only when the mount was tried and failed.
        int refused = 0;
        if (full) {
            mounted = ::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          "size=64k,mode=0755")
                == 0;
            refused = errno;
        }
        // A scope guard, because the checks and QSKIP below return from the middle of the test.
        // The folder has to be unmounted before the temporary folder around it is deleted, and
        // MNT_DETACH does that even while it is in use.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
        });
        QTemporaryDir memory(QStringLiteral("/dev/shm/plintra-move-XXXXXX"));
        const QString root = mounted ? small : memory.path();
        struct stat here {}, there {};
        // Without a second device the files would be renamed, not copied, and neither row would
        // test what it names.
        if (!QFileInfo(root).isDir() || ::stat(QFile::encodeName(m_pDir->path()).constData(), &here) != 0
            || ::stat(QFile::encodeName(root).constData(), &there) != 0 || here.st_dev == there.st_dev)
            QSKIP("no second file system to move to");
        if (full && !mounted) {
            qInfo("no small file system of our own here (%s): the copy's writes fail instead", std::strerror(refused));
            // Stands in for the full disk: after one success the copying fails with ENOSPC, so the
            // message and the clean-up are checked without a mount as well.
            standin::testing::vFailFileCopyAfter(1, ENOSPC);
        }
        const QString target = root + "/v2/renders";

        QString message;
        try {
            const QByteArray to = target.toUtf8();
            if (all)
                bMoveAllClipsToNewDirectory(project, to.constData());
            else
                vMoveClipToNewDirectory(project, out, to.constData());
        } catch (const CW_Exception& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        standin::testing::vFailFileMovesAfter(-1);
        // Compares the bytes, the permission bits and the modification time to the nanosecond. The
        // mask 07777 cuts off the file type, which st_mode holds beside the permissions.
        const auto sameFile = [](const QString& path, const Source& source) {
            QFile file(path);
            struct stat status {};
            return file.open(QIODevice::ReadOnly) && file.readAll() == source.baBytes
                && ::stat(QFile::encodeName(path).constData(), &status) == 0 && (status.st_mode & 07777) == 0640
                && status.st_mtim.tv_sec == source.tsWritten.tv_sec
                && status.st_mtim.tv_nsec == source.tsWritten.tv_nsec;
        };
        if (!full) {
            QVERIFY2(message.isEmpty(), qPrintable(message));
            for (const Source& source : sources) {
                // When one clip is moved, the files of the other have to stay where they were,
                // unchanged; the folder in the old path tells the two apart.
                const bool moved = all || source.qstrPath.contains("/renders/");
                const QString now = moved ? target + "/" + QFileInfo(source.qstrPath).fileName() : source.qstrPath;
                QVERIFY2(sameFile(now, source), qPrintable(now));
                QCOMPARE(QFile::exists(source.qstrPath), !moved);
            }
            QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(target));
            return;
        }
        QVERIFY2(message.contains(": No space left on the device.")
                && message.contains("the clips' files are all in their old folders"),
            qPrintable(message));
        // Put back files are checked as strictly as moved ones: a file copied and brought back
        // must still have its old bits and time.
        for (const Source& source : sources)
            QVERIFY2(sameFile(source.qstrPath, source), qPrintable(source.qstrPath));
        QCOMPARE(QDir(pcstctGetClipInfo(project, out)->qstrFolder), QDir(qstrPath("renders")));
        QCOMPARE(QDir(pcstctGetClipInfo(project, other)->qstrFolder), QDir(qstrPath("others")));
        QCOMPARE(
            QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }

    void conversionRewritesTheFilesUnderTheNewNaming_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("to BMP") << "bmp";
        QTest::newRow("to DPX") << "dpx";
        QTest::newRow("to OpenEXR") << "exr";
    }

    // A changed prefix, index width and file type: the conversion writes every frame under
    // the new naming, in the new format with the same pixels, and the old files go.
    void conversionRewritesTheFilesUnderTheNewNaming()
    {
        QFETCH(QString, type);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        // Called while nothing has been renamed, it has to succeed, so what the next call does
        // comes from the change below alone.
        QVERIFY(bConvertLastChangedClip(project));
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.qstrFileName = "final_";
        // The number is written with six digits, so frame 1001 becomes final_001001_v2.bmp in the
        // first row.
        changed.iThirdNumber = 6;
        changed.qstrThirdPart = "_v2." + type;
        // Changing the description touches no file yet; the files follow in
        // bConvertLastChangedClip. The check below holds the engine to that.
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(QFile::exists(qstrPath("renders/out_1001.png")));
        // The user's own file, named as an earlier version staged a converted file.
        const QString usersFile = qstrPath("renders/.converting-final_001001_v2." + type);
        {
            // The inner block closes the file, and so writes its 19 bytes out, before the
            // conversion runs.
            QFile file(usersFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("the user's own file"), qint64(19));
        }
        QVERIFY(bConvertLastChangedClip(project));
        QFile file(usersFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file"));
        // No staged file is left.
        QCOMPARE(QDir(qstrPath("renders")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({QFileInfo(usersFile).fileName(), "final_001001_v2." + type, "final_001002_v2." + type}));
        // The arguments of arg() are the width 6, base 10 and a zero to fill with, the same naming
        // as iThirdNumber asks for. The pixels are compared in 8 bits, so a deeper format passes
        // when it holds the same picture.
        for (int number = 1001; number <= 1002; ++number) {
            const QString path
                = qstrPath(QStringLiteral("renders/final_%1_v2.%2").arg(number, 6, 10, QChar('0')).arg(type));
            QImage written(path);
            QCOMPARE(QString(QImageReader(path).format()), type);
            QVERIFY(bSamePixels(written, imgNumbered(number - 1001, 16, 8)));
            QVERIFY(!QFile::exists(qstrPath(QStringLiteral("renders/out_%1.png").arg(number))));
        }
        // Nothing is left to convert.
        QVERIFY(bConvertLastChangedClip(project));
        QVERIFY(QFile::exists(qstrPath("renders/final_001002_v2." + type)));
    }

    // A user's file under a name the new naming gives a frame is neither replaced nor moved:
    // nothing is written, and the message names the file.
    void conversionLeavesAUsersFileUnderANewName()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        QVERIFY(bConvertLastChangedClip(project));
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.qstrFileName = "final_";
        vSetClipInfo(project, out, changed, nullptr);
        // The clash is with the second frame. If the conversion wrote frame by frame and looked
        // late, final_1001.png would already be there, which the listing at the end rules out.
        const QString usersFile = qstrPath("renders/final_1002.png");
        {
            QFile file(usersFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write("the user's own file"), qint64(19));
        }
        try {
            bConvertLastChangedClip(project);
            // Reached only when the conversion does not throw. QFAIL records the failure and
            // returns.
            QFAIL("the conversion went over the user's file");
        } catch (const CW_Exception& error) {
            QVERIFY2(QString::fromStdString(error.strUserMessage()).contains(QDir::toNativeSeparators(usersFile)),
                error.what());
        }
        QFile file(usersFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("the user's own file"));
        QCOMPARE(QDir(qstrPath("renders")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            QStringList({"final_1002.png", "out_1001.png", "out_1002.png"}));
    }

    // Naming changed and changed back before a conversion: nothing is rewritten.
    void namingChangedBackNeedsNoConversion()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        // A copy and not a pointer: the engine's own description changes with the next call, and
        // the old values are needed to set it back.
        const CW_ClipInfo original = *pcstctGetClipInfo(project, out);
        CW_ClipInfo changed = original;
        changed.qstrThirdPart = ".bmp";
        vSetClipInfo(project, out, changed, nullptr);
        vSetClipInfo(project, out, original, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        QVERIFY(QFile::exists(qstrPath("renders/out_1001.png")));
        QVERIFY(!QFile::exists(qstrPath("renders/out_1001.bmp")));
    }

    void storeAsLinearWritesLinearFiles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("half EXR") << "exr";
        // The converted files have the names of the scans they are made from, so here the switch
        // alone calls for a conversion and the results take the place of their own sources.
        QTest::newRow("16-bit DPX, the same names") << "dpx";
        QTest::newRow("16-bit TIFF") << "tif";
        QTest::newRow("16-bit PNG") << "png";
    }

    // Log scans stored as linear: every value is the film formula's linear light, in half
    // floats (past white and below black kept) or 16 bits (clamped to 0..1).
    void storeAsLinearWritesLinearFiles()
    {
        QFETCH(QString, type);
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eLogRendered(project, qstrPath("renders"));
        QVERIFY(out != 0);
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.bStoreAsLinear = true;
        changed.qstrThirdPart = "." + type;
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        const bool half = type == "exr";
        for (int number = 1001; number <= 1002; ++number) {
            const QString path = qstrPath(QStringLiteral("renders/out_%1.%2").arg(number).arg(type));
            const QImage written = QImageReader(path).read();
            // A pixel of half floats and one of 16-bit integers both take 64 bits, so the depth
            // alone cannot tell them apart and the format is asked as well.
            if (half)
                QVERIFY(written.format() == QImage::Format_RGBX16FPx4 || written.format() == QImage::Format_RGBA16FPx4);
            else
                QVERIFY2(written.depth() == 64 && written.format() != QImage::Format_RGBX16FPx4
                        && written.format() != QImage::Format_RGBA16FPx4,
                    qPrintable(QString::number(written.format())));
            const std::vector<float> values = vecFloatPixels(path);
            QCOMPARE(int(values.size()), 16 * 8 * 4);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 3; ++c) {
                        // The expected value comes from the code itself and not from the scan's
                        // file, so an error in reading the scan is caught too.
                        const double linear = dLogToLinear(iLogCode(number - 1001, x, y, c));
                        const double expected = half ? linear : std::clamp(linear, 0.0, 1.0);
                        const double got = values[std::size_t(4 * (y * 16 + x) + c)];
                        // The scan's codes reach the conversion as 16-bit values (within a
                        // step, 1023 / 65535 of a code); half keeps 11 significant bits, 16
                        // bits a step of 1/65535.
                        const int code = iLogCode(number - 1001, x, y, c);
                        // How much one code is worth at this point of the curve: about 0.0078 at
                        // code 685, and much less near black. The error a code brings along has to
                        // be scaled by it.
                        const double slope = std::fabs(dLogToLinear(code + 1) - dLogToLinear(code));
                        // The first part is one 16-bit step of the code seen through the curve,
                        // with 1% to spare; the second is the rounding of the file. At code 685
                        // that is 0.00012 plus 0.001 for half, and 0.00012 plus 0.000008 for 16
                        // bits.
                        const double tolerance = slope * 1023.0 / 65535.0 * 1.01
                            + (half ? 1e-3 * std::fabs(expected) : 0.51 / 65535.0);
                        QVERIFY2(std::fabs(got - expected) <= tolerance,
                            qPrintable(QStringLiteral("(%1, %2, %3): %4, not %5").arg(x).arg(y).arg(c).arg(got).arg(expected)));
                    }
            // When the type changes, the old scans have to go; for DPX the old names are the new
            // ones, so there is nothing to look for.
            if (type != "dpx")
                QVERIFY(!QFile::exists(qstrPath(QStringLiteral("renders/out_%1.dpx").arg(number))));
        }
        // Past white the half file keeps what 16 bits clip.
        QVERIFY(dLogToLinear(1023) > 4.0);
        QCOMPARE(int(QDir(qstrPath("renders")).entryList(QDir::Files | QDir::Hidden).size()), 2);
    }

    // Stored as linear and back: the files hold the scan's codes again.
    void storeAsLinearUntickedGivesTheCodesBack()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eLogRendered(project, qstrPath("renders"));
        QVERIFY(out != 0);
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        // The way through OpenEXR matters: half floats keep the negative values below black and
        // those above 1, which a clamped 16-bit file would lose for good.
        changed.bStoreAsLinear = true;
        changed.qstrThirdPart = ".exr";
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        // The same copy is changed again, so the second conversion differs from the first only in
        // the switch and the suffix.
        changed.bStoreAsLinear = false;
        changed.qstrThirdPart = ".dpx";
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        for (int number = 1001; number <= 1002; ++number) {
            const std::vector<float> values
                = vecFloatPixels(qstrPath(QStringLiteral("renders/out_%1.dpx").arg(number)));
            QCOMPARE(int(values.size()), 16 * 8 * 4);
            // The codes must match exactly, with no tolerance, and that includes codes 0 and 1023,
            // whose linear values lie outside 0..1.
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 3; ++c)
                        QCOMPARE(int(std::lround(values[std::size_t(4 * (y * 16 + x) + c)] * 1023.0)),
                            iLogCode(number - 1001, x, y, c));
            QVERIFY(!QFile::exists(qstrPath(QStringLiteral("renders/out_%1.exr").arg(number))));
        }
    }

    // A plain change of naming keeps a 10-bit scan 10-bit with its codes.
    void conversionKeepsATenBitScan()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eLogRendered(project, qstrPath("renders"));
        QVERIFY(out != 0);
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.qstrFileName = "final_";
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        const QString path = qstrPath("renders/final_1001.dpx");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bit size of the first image element.
        QCOMPARE(int(quint8(file.read(804).at(803))), 10);
        const std::vector<float> values = vecFloatPixels(path);
        // Pixel 2 of the first row holds the third edge code, reference white.
        QCOMPARE(int(std::lround(values[4 * 2] * 1023.0)), 685);
        // Value 4 * 17 + 1 is the green of pixel 17, which is x 1, y 1 in a picture 16 wide; its
        // code is 396.
        QCOMPARE(int(std::lround(values[4 * 17 + 1] * 1023.0)), iLogCode(0, 1, 1, 1));
    }

    // Linear values in 8 bits would band: a type of 8 bits is refused and nothing changes.
    void storeAsLinearRefusesAnEightBitType()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eLogRendered(project, qstrPath("renders"));
        QVERIFY(out != 0);
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.bStoreAsLinear = true;
        changed.qstrThirdPart = ".jpg";
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bConvertLastChangedClip(project));
        // The scans are still there under their names and no .jpg or staged file lies beside them,
        // so the refusal came before the folder was touched.
        QCOMPARE(QDir(qstrPath("renders")).entryList(QDir::Files | QDir::Hidden),
            QStringList({"out_1001.dpx", "out_1002.dpx"}));
    }

    // Four film frames of a clip whose base has the 3:2 pulldown (upper field first, first
    // file AA): kept, the files are the five of the cadence AA BB BC CD DD; taken out again,
    // the four film frames as they were.
    void maintainPulldownPutsTheCadenceIntoTheFiles()
    {
        // The main clip's pictures are numbered from 10, with reds of 240, 4, 24, 44 and 64, while
        // the renders below have 40 to 100. A conversion that read the wrong clip's files could
        // not pass.
        std::vector<QImage> shot;
        for (int i = 0; i < 5; ++i)
            shot.push_back(imgNumbered(10 + i, 16, 8));
        CW_Instance project = pProjectOver(shot, 3);
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiCount, 4u);
        QDir().mkpath(qstrPath("renders"));
        for (int k = 0; k < 4; ++k)
            QVERIFY(imgNumbered(k, 16, 8).save(qstrPath(QStringLiteral("renders/out_%1.png").arg(1001 + k))));
        // Four files, one for each film frame, so the last number is 1004 and not the default
        // 1002. The base registered with it carries the pulldown mode of clip 1.
        CW_ClipInfo rendered = stctRenderedFiles(project, qstrPath("renders"), "out_", ".png", 1004);
        const CW_CLIP_ID out = eRegisterBaseClip(project, "out_clip", *pcstctGetBaseClipInfo(project, 1), rendered);
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.bMaintainPulldown = true;
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        // The film frames of the two fields of each file, first field first. As the upper field
        // comes first, the first number gives the even rows: file 1003 has frame 1 on them and
        // frame 2 on the odd ones.
        const int cadence[5][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {3, 3}};
        for (int f = 0; f < 5; ++f) {
            const QImage file(qstrPath(QStringLiteral("renders/out_%1.png").arg(1001 + f)));
            QVERIFY2(bSamePixels(file, imgInterlace(imgNumbered(cadence[f][0], 16, 8), imgNumbered(cadence[f][1], 16, 8))),
                qPrintable(QString::number(f)));
        }
        // The conversion has to move the clip's range along with its files: four frames now take
        // five files.
        QCOMPARE(pcstctGetClipInfo(project, out)->iLastFileNumber, 1005);
        changed.bMaintainPulldown = false;
        vSetClipInfo(project, out, changed, nullptr);
        QVERIFY(bConvertLastChangedClip(project));
        for (int k = 0; k < 4; ++k)
            QVERIFY(bSamePixels(QImage(qstrPath(QStringLiteral("renders/out_%1.png").arg(1001 + k))), imgNumbered(k, 16, 8)));
        // Taking the pulldown out needs one file fewer, and the fifth must not stay behind as a
        // stray frame of the clip.
        QVERIFY(!QFile::exists(qstrPath("renders/out_1005.png")));
        QCOMPARE(pcstctGetClipInfo(project, out)->iLastFileNumber, 1004);
    }

    void workingTypeIsTheDepthTheClipIsSavedAt_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("toFloat");
        QTest::addColumn<bool>("to8Bit");
        QTest::addColumn<int>("dpxBits");
        // A depth of 0 marks the row that saves no DPX, for which the test looks at the image
        // format instead.
        QTest::newRow("float, to EXR") << "exr" << true << false << 0;
        QTest::newRow("16-bit, to DPX") << "dpx" << false << false << 16;
        QTest::newRow("8-bit, to DPX") << "dpx" << false << true << 8;
    }

    // A log scan read through its conversion and saved: the values are linear light in the
    // working type chosen, float (past white kept), 16 bits or 8 bits (clamped to 0..1).
    void workingTypeIsTheDepthTheClipIsSavedAt()
    {
        QFETCH(QString, type);
        QFETCH(bool, toFloat);
        QFETCH(bool, to8Bit);
        QFETCH(int, dpxBits);
        QDir().mkpath(qstrPath("scan"));
        QDir().mkpath(qstrPath("out"));
        for (int number = 1001; number <= 1002; ++number)
            QVERIFY(bWriteLogScan(qstrPath(QStringLiteral("scan/scan_%1.dpx").arg(number)), number - 1001, 16, 8));
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPath("scan/scan_1001.dpx"), "scan");
        QVERIFY(m_pProject);
        CW_ClipInfo scan = *pcstctGetClipInfo(m_pProject, 1);
        scan.colourspace.iInputColourspace = 1;
        scan.colourspace.fGamma = 0.6f;
        // Set together with the log conversion. The row with neither box ticked is the one worked
        // at 16 bits.
        scan.colourspace.bConvertToFloat = toFloat;
        scan.colourspace.bConvertTo8Bit = to8Bit;
        vSetClipInfo(m_pProject, 1, scan, nullptr);
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bSaveColour = true;
        info.iImageFormat = 2;
        // Follows the two boxes, so the file is saved in the type the clip is worked in and the
        // save adds no narrowing of its own.
        info.iPixelType = toFloat ? 8 : (to8Bit ? 1 : 3);
        info.uiIndexStart = 1001;
        // Both ends are included: frames 0 and 1 become linear_1001 and linear_1002.
        info.uiStartFrame = 0;
        info.uiEndFrame = 1;
        info.uiIndexWidth = 4;
        info.setClipPath(qstrPath("out") + "/");
        info.setClipPrefix("linear_");
        info.setClipExtension("." + type);
        // Has to come before vSaveClip. The third argument asks for linear values; with false the
        // conversion would be put back, as the reapplied conversion test does.
        QCOMPARE(ePrepareToSaveClip(m_pProject, &info, true, false), CW_STATUS_OK);
        vSaveClip(m_pProject, &info, "");
        for (int number = 1001; number <= 1002; ++number) {
            const QString path = qstrPath(QStringLiteral("out/linear_%1.%2").arg(number).arg(type));
            if (dpxBits > 0) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(int(quint8(file.read(804).at(803))), dpxBits);
            } else {
                QVERIFY(QImageReader(path).read().format() == QImage::Format_RGBX32FPx4
                    || QImageReader(path).read().format() == QImage::Format_RGBA32FPx4);
            }
            const std::vector<float> values = vecFloatPixels(path);
            QCOMPARE(int(values.size()), 16 * 8 * 4);
            // The size of one step in the saved file, or 0 for float, where only the relative part
            // of the tolerance remains.
            const double step = to8Bit ? 1.0 / 255.0 : toFloat ? 0.0 : 1.0 / 65535.0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double linear = dLogToLinear(iLogCode(number - 1001, x, y, c));
                        const double expected = toFloat ? linear : std::clamp(linear, 0.0, 1.0);
                        const double got = values[std::size_t(4 * (y * 16 + x) + c)];
                        // Half a step for the rounding, a little more for float arithmetic. In 8
                        // bits that is 0.002, in 16 bits about 0.000008. The scan's own codes add
                        // no error here, so there is no term for them.
                        QVERIFY2(std::fabs(got - expected) <= 0.51 * step + 1e-5 * std::fabs(expected) + 1e-7,
                            qPrintable(QStringLiteral("(%1, %2, %3): %4, not %5").arg(x).arg(y).arg(c).arg(got).arg(expected)));
                    }
        }
    }

    void workingTypeWithNeitherBoxTicked_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("fileDepth");
        QTest::addColumn<QString>("savedDepth");
        // 16-bit values go to OpenEXR as half.
        QTest::newRow("8-bit PNG: 16 bits") << "png" << "8" << "half";
        QTest::newRow("16-bit PNG: its own 16 bits") << "png" << "16" << "half";
        QTest::newRow("half OpenEXR: half, past white kept") << "exr" << "half" << "half";
        QTest::newRow("float OpenEXR: float, past white kept") << "exr" << "float" << "float";
    }

    // A gamma conversion with neither "Convert to Float" nor "Convert to 8 Bit" ticked works
    // files of fewer than 16 bits at 16 bits and leaves deeper ones in their own type, so a
    // float plate keeps its values above white.
    void workingTypeWithNeitherBoxTicked()
    {
        QFETCH(QString, type);
        QFETCH(QString, fileDepth);
        QFETCH(QString, savedDepth);
        // The depth under test drives the input as well: it decides the range of the values, how
        // they are rounded and how the frame is built.
        const SampleDepth depth = depthFromName(fileDepth.toStdString());
        const bool floating = depth.floating();
        const int width = 8, height = 2;
        QDir().mkpath(qstrPath("plate"));
        QDir().mkpath(qstrPath("out"));
        // Up to 4.0 in float files, 0 to 1 in the others.
        const auto stored = [&](int x, int y, int c) {
            // Rises with x, and falls with each row and channel so that no two of these are alike.
            // The last pixel of row 0 holds 4.0 in red in a float file; the first pixel of row 1
            // holds 0.5 * 0.8 * 0.8 = 0.32 in blue.
            const double v = (x + 1) / double(width) * (floating ? 4.0 : 1.0) * (1.0 - 0.2 * y) * (1.0 - 0.1 * c);
            // An 8-bit file holds only multiples of 1/255, so the expected values start from what
            // it can hold: 0.125 becomes 32 / 255, about 0.1255. At the finer depths the tolerance
            // covers the rounding.
            return double(depth.format == SampleFormat::UInt8 ? std::round(v * 255.0) / 255.0 : v);
        };
        for (int number = 1001; number <= 1002; ++number) {
            ImageF values(width, height, 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        values.at(x, y, c) = float(stored(x, y, c));
            vQuantiseToDepth(values, depth);
            const Frame frame = depth.format == SampleFormat::UInt8 ? Frame(imgToByte(values)) : Frame(values, depth);
            const QString path = qstrPath(QStringLiteral("plate/plate_%1.%2").arg(number).arg(type));
            QVERIFY(stWriteFrame(path.toStdString(), frame).ok());
            const Result<Frame> check = frReadFrame(path.toStdString());
            QVERIFY(check.ok());
            // Reads the plate back to make sure the file has the depth the row names; a writer
            // that chose another would leave the wrong case tested.
            QCOMPARE(QString::fromStdString(strDepthName(check->depth())), fileDepth);
        }
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPath("plate/plate_1001." + type), "plate");
        QVERIFY(m_pProject);
        CW_ClipInfo plate = *pcstctGetClipInfo(m_pProject, 1);
        plate.colourspace.iInputColourspace = 0;
        // With colourspace 0 a gamma of 2 squares the value, which is easy to check: 4.0 becomes
        // 16.0, and a clamp at 1 anywhere on the way is plain to see.
        plate.colourspace.fGamma = 2.0f;
        plate.colourspace.bConvertToFloat = false;
        plate.colourspace.bConvertTo8Bit = false;
        vSetClipInfo(m_pProject, 1, plate, nullptr);
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bSaveColour = true;
        info.iImageFormat = 2;
        // The same type is asked for with half and float plates, so the saved depth checked below
        // has to follow the plate.
        info.iPixelType = floating ? 8 : 3;
        info.uiIndexStart = 1001;
        info.uiStartFrame = 0;
        info.uiEndFrame = 1;
        info.uiIndexWidth = 4;
        info.setClipPath(qstrPath("out") + "/");
        info.setClipPrefix("linear_");
        info.setClipExtension(".exr");
        QCOMPARE(ePrepareToSaveClip(m_pProject, &info, true, false), CW_STATUS_OK);
        vSaveClip(m_pProject, &info, "");
        const Result<Frame> made = frReadFrame(qstrPath("out/linear_1001.exr").toStdString());
        QVERIFY2(made.ok(), made ? "" : made.error().c_str());
        QCOMPARE(QString::fromStdString(strDepthName(made->depth())), savedDepth);
        const ImageF a = made->imageF();
        QCOMPARE(a.width(), width);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double expected = std::pow(stored(x, y, c), 2.0);
                    // A float file is held to a millionth of the value. Half keeps 11 significant
                    // bits and has coarse steps near zero, so it gets two thousandths and a small
                    // fixed amount.
                    const double tolerance = savedDepth == QLatin1String("float") ? 1e-6 * expected : 2e-3 * expected + 2e-5;
                    QVERIFY2(std::fabs(a.at(x, y, c) - expected) <= tolerance,
                        qPrintable(QStringLiteral("(%1, %2, %3): %4, not %5").arg(x).arg(y).arg(c).arg(double(a.at(x, y, c))).arg(expected)));
                }
    }

    void reappliedConversionGivesThePlateBack_data()
    {
        QTest::addColumn<QString>("plateType");
        QTest::addColumn<int>("colourspace");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("softclip");
        QTest::addColumn<bool>("toFloat");
        QTest::addColumn<int>("lowCode");
        QTest::addColumn<int>("highCode");
        QTest::addColumn<QString>("saveType");
        // 16-bit working values keep 0..1 of linear light: the log codes from black to white.
        QTest::newRow("10-bit DPX log, worked at 16 bits, to DPX")
            << "dpx" << 1 << 0.6 << 0.0 << 0.0 << false << 95 << 685 << "dpx";
        // The soft clip's roll-off stays apart in float up to about code 900.
        QTest::newRow("10-bit DPX log with offset and soft clip, float, to DPX")
            << "dpx" << 1 << 0.55 << 12.0 << 50.0 << true << 0 << 800 << "dpx";
        QTest::newRow("10-bit DPX Panalog, float, to DPX")
            << "dpx" << 2 << 0.6 << 0.0 << 0.0 << true << 0 << 1023 << "dpx";
        QTest::newRow("16-bit TIFF log, float, to TIFF")
            << "tif" << 1 << 0.6 << 0.0 << 0.0 << true << 0 << 65535 << "tif";
        QTest::newRow("16-bit TIFF video gamma 2.2, float, to TIFF")
            << "tif" << 0 << 2.2 << 0.0 << 0.0 << true << 0 << 65535 << "tif";
        // Codes of 1023 stand for 0 to 16.0 in the float plate.
        QTest::newRow("float EXR video gamma 2.2 up to 16.0, to EXR")
            << "exr" << 0 << 2.2 << 0.0 << 0.0 << false << 0 << 1023 << "exr";
    }

    // A plate read through its conversion and written as a render writes it (linear light in
    // the working type), then saved with the conversion put back: the plate's values again,
    // within half a code at integer depths, 1e-5 of the value in float. Saved without it, the
    // file holds the render's linear values.
    void reappliedConversionGivesThePlateBack()
    {
        QFETCH(QString, plateType);
        QFETCH(int, colourspace);
        QFETCH(double, gamma);
        QFETCH(double, offset);
        QFETCH(double, softclip);
        QFETCH(bool, toFloat);
        QFETCH(int, lowCode);
        QFETCH(int, highCode);
        QFETCH(QString, saveType);
        const int width = 16, height = 8;
        const bool floatPlate = plateType == QLatin1String("exr");
        const SampleDepth plateDepth = floatPlate ? SampleDepth::f32() : SampleDepth::u16(plateType == "dpx" ? 10 : 16);
        // The code that stands for 1.0 in an integer plate: 1023 at 10 bits, 65535 at 16. For the
        // float plate it is only the number of steps the range is divided into.
        const int top = floatPlate ? 1023 : plateDepth.iMaxCode();
        // The first two pixels hold the lowest and the highest code.
        const auto code = [&](int frame, int x, int y, int c) {
            if (y == 0 && x < 2)
                return x == 0 ? lowCode : highCode;
            // The range includes both ends, hence the + 1. In the first row it has 591 codes: x 2,
            // y 0 of frame 0 in red gives 8198 % 591 = 515, so code 610.
            return lowCode + (x * 4099 + y * 1031 + frame * 7 + c * 20011) % (highCode - lowCode + 1);
        };
        // The plate's value for a code: 610 of 1023 is about 0.596 at 10 bits, while in the float
        // plate code 1023 stands for 16.0.
        const auto stored = [&](int frame, int x, int y, int c) {
            return floatPlate ? code(frame, x, y, c) * 16.0 / top : double(code(frame, x, y, c)) / top;
        };
        QDir().mkpath(qstrPath("plate"));
        QDir().mkpath(qstrPath("renders"));
        QDir().mkpath(qstrPath("out"));
        for (int frame = 0; frame < 2; ++frame) {
            Frame plate(width, height, 3, plateDepth);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        plate.imageF().at(x, y, c) = float(stored(frame, x, y, c));
            QVERIFY(stWriteFrame(
                qstrPath(QStringLiteral("plate/plate_%1.%2").arg(1001 + frame).arg(plateType)).toStdString(), plate)
                        .ok());
        }
        m_pProject = standin::testing::pCreateProjectFromClip(qstrPath("plate/plate_1001." + plateType), "plate");
        QVERIFY(m_pProject);
        CW_ClipInfo clip = *pcstctGetClipInfo(m_pProject, 1);
        clip.colourspace.iInputColourspace = colourspace;
        clip.colourspace.fGamma = float(gamma);
        clip.colourspace.fOffset = float(offset);
        clip.colourspace.fSoftclip = float(softclip);
        clip.colourspace.bConvertToFloat = toFloat;
        vSetClipInfo(m_pProject, 1, clip, nullptr);
        // Without a conversion in force the plate would come back unchanged whatever the save
        // does, and the test would prove nothing.
        QVERIFY(pcstctGetClipInfo(m_pProject, 1)->colourspace.bConversionRequired());

        // The render: each frame as the renders read it, written in the working type.
        FrameReadOptions converted;
        // Asks for the frame with the clip's conversion applied, so what is read here is linear
        // light.
        converted.bConverted = true;
        // The file must hold the working type without loss: OpenEXR for float, also for the float
        // plate whose box is not ticked, and 16-bit TIFF for the rest.
        const QString renderType = toFloat || floatPlate ? "exr" : "tif";
        std::vector<Frame> rendered;
        for (int frame = 0; frame < 2; ++frame) {
            Result<Frame> read = frReadFrame(
                qstrPath(QStringLiteral("plate/plate_%1.%2").arg(1001 + frame).arg(plateType)).toStdString(),
                converted);
            QVERIFY(read.ok());
            QVERIFY(stWriteFrame(
                qstrPath(QStringLiteral("renders/out_%1.%2").arg(1001 + frame).arg(renderType)).toStdString(), *read)
                        .ok());
            // Moved only after the frame has been written, as the write still needs it. The kept
            // frames are what the file saved as linear is compared with.
            rendered.push_back(std::move(*read));
        }
        // Made after the conversion was set on clip 1, so the copied description carries the
        // colourspace, gamma, offset and soft clip that the save has to invert.
        CW_ClipInfo render = stctRenderedFiles(m_pProject, qstrPath("renders"), "out_", "." + renderType);
        render.iImageType = toFloat || floatPlate ? 8 : 3;
        const CW_CLIP_ID out = eRegisterBaseClip(m_pProject, "out_clip", *pcstctGetBaseClipInfo(m_pProject, 1), render);
        QVERIFY(out != 0);

        CW_ExportClipInfo info;
        info.eClip = out;
        info.bSaveColour = true;
        info.iImageFormat = 2;
        info.iPixelType = render.iImageType;
        info.uiIndexStart = 1001;
        info.uiStartFrame = 0;
        info.uiEndFrame = 1;
        info.uiIndexWidth = 4;
        info.setClipPath(qstrPath("out") + "/");
        info.setClipExtension("." + saveType);
        // One description serves both saves, and the prefix keeps their files apart. Preparing is
        // repeated each time because it takes the choice between linear and put back.
        for (const bool linear : {false, true}) {
            info.setClipPrefix(linear ? "linear_" : "plate_");
            QCOMPARE(ePrepareToSaveClip(m_pProject, &info, linear, false), CW_STATUS_OK);
            vSaveClip(m_pProject, &info, "");
        }
        for (int frame = 0; frame < 2; ++frame) {
            // A file that cannot be read gives an empty frame, which the width checks below turn
            // into a failure before a pixel is touched.
            const auto load = [&](const QString& prefix) {
                const Result<Frame> read = frReadFrame(
                    qstrPath(QStringLiteral("out/%1%2.%3").arg(prefix).arg(1001 + frame).arg(saveType)).toStdString());
                return read ? *read : Frame();
            };
            const Frame plate = load("plate_");
            const Frame linear = load("linear_");
            QCOMPARE(plate.width(), width);
            QCOMPARE(linear.width(), width);
            const ImageF& render = rendered[std::size_t(frame)].imageF();
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const double want = stored(frame, x, y, c);
                        const double got = plate.imageF().at(x, y, c);
                        // At integer depths the difference is counted in codes, so up to 0.5 still
                        // rounds to the plate's code: at 10 bits that is 0.00049. Float is judged
                        // relative to the value, with a tiny amount for values near 0.
                        const bool near = floatPlate ? std::fabs(got - want) <= 1e-5 * std::fabs(want) + 1e-9
                                                     : std::fabs(got - want) * top <= 0.5;
                        QVERIFY2(near,
                            qPrintable(QStringLiteral("frame %1 (%2, %3) channel %4: %5, not %6")
                                           .arg(frame)
                                           .arg(x)
                                           .arg(y)
                                           .arg(c)
                                           .arg(got, 0, 'g', 9)
                                           .arg(want, 0, 'g', 9)));
                        // Unticked: the render's values (in 16 bits clamped to 0..1).
                        const double value = render.at(x, y, c);
                        // The saved file's own depth decides what can be expected: a float file
                        // keeps the render's values, an integer one clamps and rounds them to 16
                        // bits.
                        const double expected = linear.depth().floating()
                            ? value
                            : std::round(std::clamp(value, 0.0, 1.0) * 65535.0) / 65535.0;
                        QVERIFY2(
                            std::fabs(linear.imageF().at(x, y, c) - expected) <= 1e-7 * (1.0 + std::fabs(expected)),
                            qPrintable(QStringLiteral("linear frame %1 (%2, %3) channel %4: %5, not %6")
                                           .arg(frame)
                                           .arg(x)
                                           .arg(y)
                                           .arg(c)
                                           .arg(double(linear.imageF().at(x, y, c)), 0, 'g', 9)
                                           .arg(expected, 0, 'g', 9)));
                    }
        }
    }

    // A render worked at 8 bits (with its alpha) saved with the video gamma put back: each
    // colour byte goes through the inverse curve and is rounded, the alpha stays as it was.
    void reappliedConversionOnEightBitsLeavesTheAlpha()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 16, 8), imgNumbered(1, 16, 8)}, 0);
        QDir().mkpath(qstrPath("renders"));
        QDir().mkpath(qstrPath("out"));
        // The alpha runs from 40 to 242, so no pixel is fully opaque or transparent, and a change
        // to it, or colour multiplied by it, would show.
        const auto pixel = [](int frame, int x, int y) {
            return qRgba(x * 16 + frame, y * 30 + 5, (x * 7 + y * 11) % 256, 40 + x * 13 + y);
        };
        for (int number = 1001; number <= 1002; ++number) {
            QImage image(16, 8, QImage::Format_ARGB32);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x)
                    image.setPixel(x, y, pixel(number - 1001, x, y));
            QVERIFY(image.save(qstrPath(QStringLiteral("renders/out_%1.png").arg(number))));
        }
        CW_ClipInfo render = stctRenderedFiles(project, qstrPath("renders"), "out_", ".png");
        // Describes the render as worked at 8 bits from video with gamma 2.2. The files hold the
        // linear result, and the save has to undo this conversion.
        render.iImageFormat = 3;
        render.iImageType = 1;
        render.colourspace.iInputColourspace = 0;
        render.colourspace.fGamma = 2.2f;
        render.colourspace.bConvertTo8Bit = true;
        const CW_CLIP_ID out = eRegisterBaseClip(project, "out_clip", *pcstctGetBaseClipInfo(project, 1), render);
        CW_ExportClipInfo info;
        info.eClip = out;
        info.bSaveColour = true;
        info.bSaveAlpha = true;
        info.iImageFormat = 3;
        info.iPixelType = 1;
        info.uiIndexStart = 1001;
        info.uiStartFrame = 0;
        info.uiEndFrame = 1;
        info.uiIndexWidth = 4;
        info.setClipPath(qstrPath("out") + "/");
        info.setClipPrefix("graded_");
        info.setClipExtension(".png");
        // The third argument is false here, which puts the conversion back instead of saving the
        // linear values.
        QCOMPARE(ePrepareToSaveClip(project, &info, false, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        for (int number = 1001; number <= 1002; ++number) {
            const QImage written = QImage(qstrPath(QStringLiteral("out/graded_%1.png").arg(number)));
            QVERIFY(!written.isNull());
            QVERIFY(written.hasAlphaChannel());
            // ARGB32 gives the colour not multiplied by alpha, so the bytes can be compared one by
            // one.
            const QImage argb = written.convertToFormat(QImage::Format_ARGB32);
            // The inverse of the gamma on one byte, rounded once: 5 becomes 43, while 0 and 255
            // stay. Rounding at a second place on the way would miss some values by one.
            const auto encoded = [](int value) { return int(std::lround(255.0 * std::pow(value / 255.0, 1.0 / 2.2))); };
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) {
                    const QRgb in = pixel(number - 1001, x, y);
                    const QRgb got = argb.pixel(x, y);
                    QCOMPARE(qAlpha(got), qAlpha(in));
                    QCOMPARE(qRed(got), encoded(qRed(in)));
                    QCOMPARE(qGreen(got), encoded(qGreen(in)));
                    QCOMPARE(qBlue(got), encoded(qBlue(in)));
                }
        }
    }

    // A file type without a writer: the conversion fails and no file is touched.
    void conversionToAnUnwritableTypeTouchesNothing()
    {
        CW_Instance project = pProjectOver({imgNumbered(0, 8, 6)}, 0);
        const CW_CLIP_ID out = eRendered(project, qstrPath("renders"));
        CW_ClipInfo changed = *pcstctGetClipInfo(project, out);
        changed.qstrThirdPart = ".nosuchtype";
        vSetClipInfo(project, out, changed, nullptr);
        // The missing writer has to be noticed before the old files are given up, so both are
        // still there and nothing has been added.
        QVERIFY_THROWS_EXCEPTION(CW_Exception, bConvertLastChangedClip(project));
        QVERIFY(QFile::exists(qstrPath("renders/out_1001.png")));
        QCOMPARE(int(QDir(qstrPath("renders")).entryList(QDir::Files).size()), 2);
    }
};

PLINTRA_TEST_MAIN(TstClipReading)
#include "tst_clipreading.moc"
