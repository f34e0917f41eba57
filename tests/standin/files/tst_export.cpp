// What the engine writes for the exports: rendered clips and mattes as image files read
// back pixel for pixel, refusals that reach the message call-back and leave no file,
// tracking data that parses back to the surface's corners, shape data with its warning, and
// the file-map writer's overwrite questions.
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Vosk.h"
#include "brandor.h"
#include "standin/files/DataExport.h"
#include "standin/imaging/Geometry.h"
#include "standin/imaging/Parallel.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

using standin::imaging::Homography;
using standin::imaging::Point2;

namespace {

// Collects each warning text the engine sends. It is shared by every test function, so init()
// empties it before each one, and the size checks further down count the messages of a single run
// or data row.
QStringList g_messages;

// Matches the message call-back's signature; the first two arguments are not needed here. The
// bytes are read as UTF-8 and stored as a QString, so nothing keeps the caller's pointer after the
// call returns.
void vExWarning(void*, const char*, const char* text)
{
    g_messages << QString::fromUtf8(text);
}

// Width and height differ on purpose of the checks: an exporter that swapped the axes could not
// reproduce these frames.
constexpr int kiExWidth = 64;
constexpr int kiExHeight = 48;
// Frames are counted from 0 inside the engine records and from kiExOffset in file names and
// exported texts, so the ten frames 0 to 9 are numbered 1001 to 1010.
constexpr int kiExFrames = 10;
constexpr int kiExOffset = 1001;

// Frames <prefix>1001.png ... with a pattern of their own per frame and clip.
void vExWriteFrames(const QString& folder, const QString& prefix, int seed)
{
    // mkpath makes the parent folders too and succeeds when the folder is already there, so
    // callers need not prepare anything.
    QDir().mkpath(folder);
    for (int k = 0; k < kiExFrames; ++k) {
        QImage image(kiExWidth, kiExHeight, QImage::Format_RGB32);
        // Red carries x, the frame and the seed, green y and the seed, blue x times y and the
        // frame. Pixel (0, 0) of frame 0 is therefore (0, 0, 0) with seed 0 and (90, 90, 0) with
        // seed 90, so a file taken from the wrong clip or the wrong frame compares unequal. The
        // mask wraps each sum into a byte.
        for (int y = 0; y < kiExHeight; ++y)
            for (int x = 0; x < kiExWidth; ++x)
                image.setPixel(x, y, qRgb((x * 3 + k * 7 + seed) & 255, (y * 5 + seed) & 255, (x * y + k) & 255));
        // A failed QVERIFY returns from this helper, not from the test that called it; the test is
        // still marked as failed. The macro's plain return is also why the helper must return
        // void.
        QVERIFY(image.save(QDir(folder).filePath(QStringLiteral("%1%2.png").arg(prefix).arg(kiExOffset + k))));
    }
}

// Describes the files vExWriteFrames leaves in a folder, so folder and prefix must be the ones
// given there. The last number is inclusive: 1001 + 10 - 1 = 1010.
CW_ClipInfo stctExFiles(const QString& folder, const QString& prefix, bool source)
{
    CW_ClipInfo files;
    files.qstrFolder = folder;
    files.qstrFileName = prefix;
    files.qstrThirdPart = QStringLiteral(".png");
    files.iFirstFileNumber = kiExOffset;
    files.iLastFileNumber = kiExOffset + kiExFrames - 1;
    files.iThirdNumber = 4;
    files.iImageFormat = 2;
    files.iImageType = 1;
    files.bSourceClip = source;
    return files;
}

// The defaults fit the frames written to disk. The tracking tests pass 320 x 240 and, for one
// test, another pixel aspect, and register such a clip without any files behind it.
CW_BaseClipInfo stctExBase(unsigned int width = kiExWidth, unsigned int height = kiExHeight, double aspect = 1.0)
{
    CW_BaseClipInfo base;
    base.uiWidth = width;
    base.uiHeight = height;
    base.uiCount = kiExFrames;
    // First index and frame offset are set alike here; svgFramesArePadded changes the offset alone
    // to see which numbers the file names follow.
    base.iFirstIndex = kiExOffset;
    base.iFrameOffset = kiExOffset;
    base.dPixelAspectRatio = aspect;
    return base;
}

QImage imgExRead(const QString& path)
{
    // Bringing both sides of a comparison to RGB32 keeps a difference in the stored pixel format
    // from counting as a difference in the picture. A file that is missing or unreadable gives a
    // null image, and two null images compare equal, so a caller has to know that at least one
    // side exists.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The motion of a plane at frame k: turning, growing and foreshortening about its centre.
Homography homExMotion(int k)
{
    // At frame 0 the angle and the perspective terms are 0 and the scale is 1, so the motion is a
    // plain shift. By frame 9 it has turned 0.36 radians and grown by 1.27.
    const double a = 0.04 * k;
    const double s = 1.0 + 0.03 * k;
    // Despite its name the matrix is not affine after frame 0: its last row holds perspective
    // terms that grow with k, so the corners have to be divided by their third coordinate.
    const Homography affine(
        {s * std::cos(a), -s * std::sin(a), 0, s * std::sin(a), s * std::cos(a), 0, 0.0004 * k, -0.0003 * k, 1});
    // The right-hand factor acts first, so the plane turns and grows about its own origin and is
    // then carried to its place: (160, 120) at frame 0, (196, 97.5) at frame 9.
    return Homography::translation(160 + 4.0 * k, 120 - 2.5 * k) * affine;
}

// Gives the corners in the order upper left, upper right, lower right, lower left, with y down;
// both parsers fill their arrays in the same order. The plane is 100 x 70 about the origin, so
// frame 0 gives (110, 85), (210, 85), (210, 155) and (110, 155).
std::array<QPointF, 4> arrExTruth(int k)
{
    std::array<QPointF, 4> corners;
    const Point2 plane[4] = {{-50, -35}, {50, -35}, {50, 35}, {-50, 35}};
    for (int i = 0; i < 4; ++i) {
        const Point2 p = homExMotion(k).apply(plane[i]);
        corners[std::size_t(i)] = QPointF(p.x, p.y);
    }
    return corners;
}

// Takes the largest distance between matching corners instead of a mean, so one misplaced corner
// is not hidden by three good ones. Corners are matched by index, so a wrong corner order shows up
// as a large error.
double dExWorst(const std::array<QPointF, 4>& a, const std::array<QPointF, 4>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y()));
    return worst;
}

// Corner pin text: per corner block, "\tframe\tx\ty" rows.
std::map<int, std::array<QPointF, 4>> mapExParseCornerPin(const QString& text)
{
    // Keyed by the frame number as it is written in the text, 1001 onwards, not by the engine's
    // frame index.
    std::map<int, std::array<QPointF, 4>> out;
    const QStringList names = {QStringLiteral("Upper Left"), QStringLiteral("Upper Right"),
        QStringLiteral("Lower Right"), QStringLiteral("Lower Left")};
    // -1 means that no known corner heading has been read yet; rows are dropped while it holds.
    int corner = -1;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Corner Pin\t"))) {
            // 11 is the length of the heading's text together with its tab, which leaves the
            // corner's name. A name not in the list gives -1, so the rows under it are skipped and
            // not booked to the corner before.
            corner = int(names.indexOf(line.mid(11)));
            continue;
        }
        // The leading tab of a data row makes an empty first cell, so a row splits into four cells
        // with the frame in cells[1]. Lines of another length leave ok false, and so does a
        // four-cell line whose second cell is no number, such as a row of column titles.
        const QStringList cells = line.split(QLatin1Char('\t'));
        bool ok = false;
        const int frame = cells.size() == 4 ? cells[1].toInt(&ok) : 0;
        if (ok && corner >= 0)
            out[frame][std::size_t(corner)] = QPointF(cells[2].toDouble(), cells[3].toDouble());
    }
    return out;
}

// Node script: toN {x {f v f v ...} y {...}}, y up; to1..to4 from the bottom left round.
// Given back y down.
std::map<int, std::array<QPointF, 4>> mapExParseNodeScript(const QString& text, double height)
{
    // A frame's entry is made when its first corner is met and is filled in by the later matches;
    // a corner the script lacks stays at (0, 0) and then fails the distance check.
    std::map<int, std::array<QPointF, 4>> out;
    // Captures the corner's digit, the list of x keys and the list of y keys. Compiled once, as
    // the pattern is the same for every call.
    static const QRegularExpression kTo(QStringLiteral("to(\\d) \\{x \\{([^}]*)\\} y \\{([^}]*)\\}\\}"));
    // Maps the script's bottom-left-first order to the array order used here: to1 is the lower
    // left at index 3, to2 the lower right at 2, to3 the upper right at 1 and to4 the upper left
    // at 0.
    const int corner[4] = {3, 2, 1, 0};
    auto it = kTo.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        const int n = m.captured(1).toInt() - 1;
        const QStringList xs = m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList ys = m.captured(3).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Keys come as frame and value in turn, so the loop steps by two and stops at an
        // incomplete pair. The frame is read from the x list alone, which relies on both lists
        // holding the same frames in the same order.
        for (int i = 0; i + 1 < xs.size() && i + 1 < ys.size(); i += 2)
            out[xs[i].toInt()][std::size_t(corner[n])] = QPointF(xs[i + 1].toDouble(), height - ys[i + 1].toDouble());
    }
    return out;
}

// Corners counted from the image's top-left edge (as both parsers give them) taken back to
// image points, where the top-left pixel's centre is (0, 0).
std::map<int, std::array<QPointF, 4>> mapExFromEdge(std::map<int, std::array<QPointF, 4>> corners)
{
    // The map was taken by value, so shifting the points in place leaves the caller's data alone.
    // An edge position of 110.5 becomes the image point 110.
    for (auto& [frame, four] : corners)
        for (QPointF& p : four)
            p -= QPointF(0.5, 0.5);
    return corners;
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with _data
// exists. The helpers above the slots build a project in the state a test starts from; the tests
// then call the engine's export entry points and judge the files, maps and messages that come out.
class TstExport : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and is removed with the object, so each test works in a
    // subfolder of its own name to keep out of the files of the others.
    QTemporaryDir m_dir;
    // Plain joining of names: it neither creates nor checks the path, and a trailing slash
    // survives, which the export records rely on for their folder.
    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    // Clip 1 the source sequence, clip 2 a rendered result of it.
    CW_Instance pProjectWithRender(const QString& name)
    {
        // The files are written before the clips are registered and listed, so the listings
        // describe frames that are already on disk.
        CW_Instance project = standin::testing::pCreateProject();
        vExWriteFrames(qstrPath(name + QStringLiteral("/source")), QStringLiteral("plate."), 0);
        // The seed 90, against 0 for the source, is what lets a test tell which of the two clips
        // an exported frame came from.
        vExWriteFrames(qstrPath(name + QStringLiteral("/render")), QStringLiteral("result."), 90);
        standin::testing::vRegisterClip(project, 1, stctExBase());
        standin::testing::vSetClipListing(project, 1, QStringLiteral("plate"),
            stctExFiles(qstrPath(name + QStringLiteral("/source")), QStringLiteral("plate."), true));
        standin::testing::vRegisterClip(project, 2, stctExBase());
        standin::testing::vSetClipListing(project, 2, QStringLiteral("result"),
            stctExFiles(qstrPath(name + QStringLiteral("/render")), QStringLiteral("result."), false), 1);
        // The usual target folder is made in advance; the tests about folders that do not exist
        // point the record elsewhere.
        QDir().mkpath(qstrPath(name + QStringLiteral("/out")));
        return project;
    }

    // A record that is valid for the project made under the same name: the colour of clip 2, all
    // ten frames, as out/shot_1001.png to out/shot_1010.png. Each test changes the fields it is
    // about, so a refusal can be traced to that change.
    CW_ExportClipInfo stctRecord(const QString& name)
    {
        CW_ExportClipInfo info;
        info.eClip = 2;
        info.bSaveColour = true;
        info.iImageFormat = 2;
        info.iPixelType = 1;
        info.uiIndexStart = 1001;
        info.uiIndexWidth = 4;
        // The range is in frame indexes from 0 and includes its end, whereas uiIndexStart above is
        // the number given to the first file.
        info.uiStartFrame = 0;
        info.uiEndFrame = kiExFrames - 1;
        info.setClipPath(qstrPath(name + QStringLiteral("/out/")));
        info.setClipPrefix(QStringLiteral("shot_"));
        info.setClipExtension(QStringLiteral(".png"));
        return info;
    }

    // A layer whose surface follows the known motion on every frame but the given one.
    int iLayerWithTrack(CW_Instance project, int missingFrame, double aspect = 1.0)
    {
        // Registers clip 1 at 320 x 240, the size the motion's centre and the parsers' height of
        // 240 are made for. No frames are written, since the surface is set directly and nothing
        // has to be tracked.
        standin::testing::vRegisterClip(project, 1, stctExBase(320, 240, aspect));
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Card"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        for (int k = 0; k < kiExFrames; ++k)
            if (k != missingFrame)
                geometry.mapSurfaceKeys[unsigned(k)] = arrExTruth(k);
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        // exportTrackingInfo is given no layer; it works on the viewer's current one, so the
        // selection is part of the set-up.
        standin::testing::vEditViewerState(project, [layer](standin::ViewerState& v) { v.iCurrentLayer = layer; });
        return layer;
    }

private slots:
    // Installed once for the whole run, before any test can cause a warning.
    void initTestCase() { pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vExWarning; }
    // Runs before every test function and every data row, so a message left by one cannot be
    // counted in the next.
    void init() { g_messages.clear(); }
    // Runs after every function and row, including one that returned early on a failed check. No
    // test disposes of the project it creates; they leave it to this reset.
    void cleanup() { standin::testing::vReset(); }

    // Ten rendered frames come back from the PNG files pixel for pixel, named by prefix,
    // padded index and extension; frames the render lacks come from the revert clip.
    void savesRenderedFramesPixelForPixel()
    {
        CW_Instance project = pProjectWithRender(QStringLiteral("pixels"));
        // Number 1004 is frame index 3, the one the loop below expects from the source clip.
        // Checking the removal proves that the file was there in the first place.
        QVERIFY(QFile::remove(qstrPath(QStringLiteral("pixels/render/result.1004.png"))));
        CW_ExportClipInfo info = stctRecord(QStringLiteral("pixels"));
        info.eRevertClip = 1;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        // The save is judged by the files it leaves and by the messages it sends.
        vSaveClip(project, &info, "");
        // Taking a frame from the revert clip is a normal course and must not warn.
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        for (int k = 0; k < kiExFrames; ++k) {
            const QString from
                = k == 3 ? QStringLiteral("pixels/source/plate.%1.png") : QStringLiteral("pixels/render/result.%1.png");
            const QImage written = imgExRead(qstrPath(QStringLiteral("pixels/out/shot_%1.png").arg(1001 + k)));
            // Needed before the comparison, because two images that both failed to load would
            // compare equal.
            QVERIFY2(!written.isNull(), qPrintable(QStringLiteral("frame %1 missing").arg(k)));
            QCOMPARE(written, imgExRead(qstrPath(from.arg(1001 + k))));
        }

        // Without a revert clip the missing frame is told, not invented.
        info.eRevertClip = 0;
        // A new prefix keeps the files of the first save from standing in for those of this one:
        // shot_1004.png exists, norevert_1004.png must not.
        info.setClipPrefix(QStringLiteral("norevert_"));
        vSaveClip(project, &info, "");
        QVERIFY(!QFile::exists(qstrPath(QStringLiteral("pixels/out/norevert_1004.png"))));
        // The frame after the gap shows that the save goes on past a missing frame and does not
        // stop there; the message count below shows that the gap is told once.
        QVERIFY(QFile::exists(qstrPath(QStringLiteral("pixels/out/norevert_1005.png"))));
        QCOMPARE(g_messages.size(), 1);

        // Without a thread to give, each frame is made as it is written.
        g_messages.clear();
        info.eRevertClip = 1;
        info.setClipPrefix(QStringLiteral("threadless_"));
        {
            // The guard is set up before thread starts are refused and puts them back when the
            // block ends, however it is left, so the tests that follow can start threads again.
            const auto restore = qScopeGuard([] { standin::imaging::vRefuseThreadStarts(0); });
            // The count is far larger than the number of frames, so that the refusals should not
            // run out within the save.
            standin::imaging::vRefuseThreadStarts(1 << 20);
            vSaveClip(project, &info, "");
        }
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        for (int k = 0; k < kiExFrames; ++k)
            QCOMPARE(imgExRead(qstrPath(QStringLiteral("pixels/out/threadless_%1.png").arg(1001 + k))),
                imgExRead(qstrPath(QStringLiteral("pixels/out/shot_%1.png").arg(1001 + k))));
    }

    // A folder that is not there yet, in one that is, is made as a user expects.
    void savesIntoAFolderItMakes()
    {
        CW_Instance project = pProjectWithRender(QStringLiteral("made"));
        CW_ExportClipInfo info = stctRecord(QStringLiteral("made"));
        // The parent folder exists because pProjectWithRender made it, and one missing level is
        // what the save may create. Two missing levels are the refused "nofolder" case below.
        info.setClipPath(qstrPath(QStringLiteral("made/delivery/")));
        // Makes sure that the folder is really absent beforehand, or the test would prove nothing.
        QVERIFY(!QFileInfo::exists(qstrPath(QStringLiteral("made/delivery"))));
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        for (int k = 0; k < kiExFrames; ++k)
            QCOMPARE(imgExRead(qstrPath(QStringLiteral("made/delivery/shot_%1.png").arg(1001 + k))),
                imgExRead(qstrPath(QStringLiteral("made/render/result.%1.png").arg(1001 + k))));
    }

    void refusesWhatItCannotWrite_data()
    {
        // The first column is a key for the chain of branches in the test, not a text shown
        // anywhere; the second is a part of the warning expected. A key without a branch would
        // leave the record valid, and the check for CW_STATUS_FAILED would then fail.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("alpha into jpg") << "jpgalpha"
                                        << "cannot be written with the chosen channels";
        QTest::newRow("no such folder, nor its parent") << "nofolder"
                                                        << "does not exist, nor does the folder";
        QTest::newRow("read-only folder") << "readonly"
                                          << "cannot be written to";
        QTest::newRow("over the source files") << "source"
                                               << "a file of a clip of the project";
        QTest::newRow("over the rendered files") << "render"
                                                 << "a file of a clip of the project";
        QTest::newRow("reversed range") << "reversed"
                                        << "are not frames of the clip";
        QTest::newRow("past the last frame") << "past"
                                             << "are not frames of the clip";
        QTest::newRow("index width 0") << "width0"
                                       << "index width";
    }

    // Each refusal comes from the preparation and from the save itself, through the message
    // call-back, and writes nothing; the clip's own files stay as they were.
    void refusesWhatItCannotWrite()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        // The row's key is part of the folder name, so each row gets a project tree of its own.
        const QString name = QStringLiteral("refuse_") + change;
        CW_Instance project = pProjectWithRender(name);
        CW_ExportClipInfo info = stctRecord(name);
        const QString source = qstrPath(name + QStringLiteral("/source/plate.1001.png"));
        // The bytes are read before the engine is called, as the reference for the last check of
        // the test.
        const QByteArray sourceBytes = [&] {
            QFile f(source);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        if (change == QLatin1String("jpgalpha")) {
            info.setClipExtension(QStringLiteral(".jpg"));
            // Format 3 is the one the format table below calls RGBA, which jpg is expected to
            // refuse.
            info.iImageFormat = 3;
        } else if (change == QLatin1String("nofolder")) {
            // Neither "missing" nor "deeper" exists, so there is no existing parent in which the
            // folder could be made.
            info.setClipPath(qstrPath(name + QStringLiteral("/missing/deeper/")));
        } else if (change == QLatin1String("readonly")) {
            standin::testing::vSetReadOnlyFolder(qstrPath(name + QStringLiteral("/out")));
        } else if (change == QLatin1String("source") || change == QLatin1String("render")) {
            const bool src = change == QLatin1String("source");
            // The render row names its folder by way of "..", so a plain comparison of path texts
            // would miss that the target is the clip's own folder.
            info.setClipPath(
                qstrPath(name + (src ? QStringLiteral("/source/") : QStringLiteral("/render/../render/"))));
            info.setClipPrefix(src ? QStringLiteral("plate.") : QStringLiteral("result."));
            // Frame 0 alone would be written, under the number 1005. That name belongs to another
            // frame of the clip, so the refusal has to look at the target file and not at the
            // frame being exported.
            info.uiIndexStart = 1005;
            info.uiEndFrame = 0;
        } else if (change == QLatin1String("reversed")) {
            // The reversal is by a single frame, the smallest one there is.
            info.uiStartFrame = 5;
            info.uiEndFrame = 4;
        } else if (change == QLatin1String("past")) {
            // Index 10 is one past the last frame, 9, as the range includes its end.
            info.uiEndFrame = kiExFrames;
        } else if (change == QLatin1String("width0")) {
            info.uiIndexWidth = 0;
        }
        // Lists the files lying directly in the row's folder, not those in its subfolders, to
        // notice a stray one afterwards.
        const QStringList before = QDir(qstrPath(name)).entryList(QDir::Files);
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_FAILED);
        // Called although the preparation has failed: the save has to refuse by itself and must
        // not rely on its caller having heeded the status.
        vSaveClip(project, &info, "");
        // Lifted before the checks, since a failing check returns from the test at once.
        standin::testing::vSetReadOnlyFolder(QString());
        // One message from the preparation and one from the save; the text is checked on the
        // first.
        QCOMPARE(g_messages.size(), 2);
        QVERIFY2(g_messages[0].contains(message), qPrintable(g_messages[0]));
        QVERIFY(QDir(qstrPath(name + QStringLiteral("/out"))).entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(qstrPath(name + QStringLiteral("/movie.mov"))));
        QCOMPARE(QDir(qstrPath(name)).entryList(QDir::Files), before);
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sourceBytes);
    }

    // The format check answers what the writers can write: alpha only where the format has
    // it, deep pixels only in deep formats, readers-only formats never.
    void formatCheckFollowsTheWriters_data()
    {
        // The numbers are the engine's codes as the row names explain them: format 1 is grey with
        // alpha, 2 is RGB and 3 is RGBA, while pixel type 3 is 16-bit and 8 is float. The
        // extension may come with or without its dot, and the rows use both spellings.
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("pixelType");
        QTest::addColumn<int>("supported");
        QTest::newRow("png RGBA") << "png" << 3 << 1 << 1;
        QTest::newRow("tif RGB 16-bit") << ".tif" << 2 << 3 << 1;
        QTest::newRow("jpg RGB") << "jpg" << 2 << 1 << 1;
        QTest::newRow("jpg RGBA") << "jpg" << 3 << 1 << 0;
        QTest::newRow("bmp grey alpha") << "bmp" << 1 << 1 << 0;
        QTest::newRow("jpg 16-bit") << "jpg" << 2 << 3 << 0;
        QTest::newRow("gif is read only") << "gif" << 2 << 1 << 0;
        QTest::newRow("dpx RGBA 16-bit") << "dpx" << 3 << 3 << 1;
        QTest::newRow("exr RGBA float") << ".exr" << 3 << 8 << 1;
        QTest::newRow("Cineon is read only") << "cin" << 2 << 1 << 0;
        QTest::newRow("movie") << "mov" << 2 << 1 << 0;
    }

    void formatCheckFollowsTheWriters()
    {
        QFETCH(QString, type);
        QFETCH(int, format);
        QFETCH(int, pixelType);
        QFETCH(int, supported);
        CW_CallbackStruct* callbacks = pstctBRD_GetCallbackStruct();
        // The pointer was fetched before this call and is used after it, so the call-backs are
        // expected in the same struct and not in a new one.
        vBRD_InitialiseCallbacks(false);
        QCOMPARE(callbacks->pfnIsFormatSupported(nullptr, type.toUtf8().constData(), format, pixelType, 0), supported);
    }

    // An alpha matte of a layer's shape covers the shape's area within 1%; RGB style keeps
    // the frame's colour with the matte as alpha.
    void mattesCoverTheShape()
    {
        CW_Instance project = pProjectWithRender(QStringLiteral("matte"));
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Quad"));
        standin::LayerGeometry geometry;
        geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        const std::vector<QPointF> quad = {{10.3, 6.6}, {51.2, 9.1}, {47.5, 40.4}, {14.8, 35.2}};
        // One key at frame 0 with every value but the position zero. The area worked out below
        // takes the edges between the points as straight lines.
        for (const QPointF& p : quad)
            geometry.mapShapeKeys[0].push_back({p.x(), p.y(), 0, 0, 0, 0, 0.0});
        standin::testing::vSetLayerGeometry(project, layer, geometry);
        double area = 0.0;
        // The shoelace formula: the cross products of neighbouring corners, with the last joined
        // to the first by the modulo, sum to twice the signed area. Here they give 2201.24, so the
        // area is 1100.62 pixels and the 1% allowed below is about 11 pixels.
        for (std::size_t i = 0; i < quad.size(); ++i) {
            const QPointF a = quad[i];
            const QPointF b = quad[(i + 1) % quad.size()];
            area += a.x() * b.y() - b.x() * a.y();
        }
        area = std::fabs(area) / 2.0;

        CW_ExportClipInfo info = stctRecord(QStringLiteral("matte"));
        // Switches the record from colour to the matte alone; the range is cut to frames 0 and 1.
        info.bMattes = true;
        info.bSaveColour = false;
        info.bSaveAlpha = true;
        info.iImageFormat = 0;
        info.uiEndFrame = 1;
        info.aiLayers[0] = layer;
        // -1 ends the list of layers.
        info.aiLayers[1] = -1;
        QCOMPARE(ePrepareToSaveClip(project, &info, true, false), CW_STATUS_OK);
        vSaveClip(project, &info, "");
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        // The second frame is read although the shape has a key at frame 0 alone, so this also
        // shows that the shape holds after its last key.
        const QImage matte
            = QImage(qstrPath(QStringLiteral("matte/out/shot_1002.png"))).convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(matte.size(), QSize(kiExWidth, kiExHeight));
        // Sums the coverage as fractions: a pixel of value 128 counts as about half, so soft edges
        // add their true share to the area.
        double covered = 0.0;
        int partial = 0;
        for (int y = 0; y < matte.height(); ++y)
            for (int x = 0; x < matte.width(); ++x) {
                const int v = matte.pixelColor(x, y).red();
                covered += v / 255.0;
                partial += v > 0 && v < 255;
            }
        QVERIFY2(
            std::fabs(covered - area) < 0.01 * area, qPrintable(QStringLiteral("%1 vs %2").arg(covered).arg(area)));
        // A matte with hard edges could still meet the area limit, but it would have no values
        // between 0 and 255.
        QVERIFY2(partial > 20, "the edges are anti-aliased");

        // Colour is on and the separate alpha is off: with format 3 the matte travels in the alpha
        // channel of the colour file.
        info.bSaveColour = true;
        info.bSaveAlpha = false;
        info.iImageFormat = 3;
        info.setClipPrefix(QStringLiteral("rgb_"));
        vSaveClip(project, &info, "");
        const QImage rgb = QImage(qstrPath(QStringLiteral("matte/out/rgb_1001.png")));
        QVERIFY(rgb.hasAlphaChannel());
        const QImage frame = QImage(qstrPath(QStringLiteral("matte/render/result.1001.png")));
        // (30, 22) lies well inside the quad and (2, 2) outside it, both away from the soft edges,
        // so the alpha must be exactly 255 and 0.
        QCOMPARE(qAlpha(rgb.pixel(30, 22)), 255);
        QCOMPARE(qAlpha(rgb.pixel(2, 2)), 0);
        // Colour is compared where the alpha is 255, so multiplying by alpha would change nothing.
        // The red there is 30 * 3 + 90 = 180.
        QCOMPARE(qRed(rgb.pixel(30, 22)), qRed(frame.pixel(30, 22)));
    }

    // Each text format, taken back from its reader's axes to image points, gives the known
    // corners back to the digits it writes; a frame without a track is an error and is left out.
    void trackingTextsGiveTheCornersBack()
    {
        CW_Instance project = standin::testing::pCreateProject();
        // Index 6 gets no surface key; it is number 1007, the one check() wants to be absent.
        iLayerWithTrack(project, 6);
        // A failed check inside the lambda leaves the lambda and not the test, so the formats
        // after it are still tried.
        auto check = [](const std::map<int, std::array<QPointF, 4>>& got) {
            QCOMPARE(int(got.size()), kiExFrames - 1);
            QVERIFY(!got.count(1007));
            for (const auto& [frame, corners] : got) {
                // Turns the written number back into the frame index the motion takes, so 1001 is
                // compared with frame 0.
                const double worst = dExWorst(corners, arrExTruth(frame - kiExOffset));
                QVERIFY2(worst < 1e-3, qPrintable(QStringLiteral("frame %1 off by %2").arg(frame).arg(worst)));
            }
        };
        CW_TrackingDataFormat text = CW_TrackingDataFormat::CORNER_PIN_TEXT();
        auto result
            = velmor::exportTrackingInfo(project, text, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        QVERIFY(result.pMap);
        // The untracked frame is counted as an error while the map is still delivered with the
        // other nine.
        QCOMPARE(result.uiErrors, 1u);
        // Without a file name the text is filed under the empty key, which stands for the
        // clipboard.
        QCOMPARE(result.pMap->keys(), QStringList {QString()});
        check(mapExFromEdge(mapExParseCornerPin(result.pMap->value(QString()))));

        CW_TrackingDataFormat node = CW_TrackingDataFormat::byName(QStringLiteral("Corner Pin Node Script"));
        // Asks for offset data on a layer whose offset was not touched and expects the tracked
        // corners, so the untouched offset must change nothing. With a file name given, the text
        // is filed under that name.
        result = velmor::exportTrackingInfo(
            project, node, QStringLiteral("a.cpnode"), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_OFFSET_TRACKING_DATA);
        QCOMPARE(result.pMap->keys(), QStringList {QStringLiteral("a.cpnode")});
        check(mapExFromEdge(mapExParseNodeScript(result.pMap->value(QStringLiteral("a.cpnode")), 240.0)));

        CW_TrackingDataFormat xml = CW_TrackingDataFormat::byName(QStringLiteral("Tracking XML"));
        result
            = velmor::exportTrackingInfo(project, xml, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        const auto read = standin::optReadTrackingXml(result.pMap->value(QString()));
        QVERIFY(read);
        QCOMPARE(read->qstrLayer, QStringLiteral("Card"));
        QCOMPARE(read->uiWidth, 320u);
        std::map<int, std::array<QPointF, 4>> corners(read->mapCorners.begin(), read->mapCorners.end());
        // The XML holds image points already, so its corners are checked without the half-pixel
        // shift the other two formats need.
        check(corners);
        // Renaming one attribute has to make the reader refuse the whole text; it may not carry on
        // with a made-up coordinate. The change is made to a copy taken from the map.
        QVERIFY(!standin::optReadTrackingXml(
            result.pMap->value(QString()).replace(QStringLiteral("x2="), QStringLiteral("q2="))));
    }

    void offsetDataIsTheOffsetSurface_data()
    {
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("offset");
        QTest::newRow("offset data") << int(CW_OFFSET_TRACKING_DATA) << true;
        QTest::newRow("tracking data") << int(CW_TRACKING_DATA) << false;
    }

    // The layer's Insert offset (moved, turned, shrunk) moves the exported corners to where
    // the Insert render puts the insert's, against corners worked out here from the plane's
    // own motion; plain tracking data stays the tracked surface.
    void offsetDataIsTheOffsetSurface()
    {
        QFETCH(int, option);
        QFETCH(bool, offset);
        CW_Instance project = standin::testing::pCreateProject();
        // -1 leaves no frame out, so no errors and ten frames are expected below.
        const int layer = iLayerWithTrack(project, -1);
        CW_InsertParameterSet* p = pGetInsertParameters(project, layer);
        QVERIFY(p);
        // The translations are fractions of the surface: 0.2 of the width of 100 is 20 plane
        // units, -0.1 of the height of 70 is -7.
        const double tx = 0.2, ty = -0.1, degrees = 25.0, scale = 0.6;
        p->pOffsetTranslationX->setStaticValue(float(tx));
        p->pOffsetTranslationY->setStaticValue(float(ty));
        p->pOffsetRotationZ->setStaticValue(float(degrees));
        p->pOffsetScale->setStaticValue(float(scale));
        CW_TrackingDataFormat xml = CW_TrackingDataFormat::byName(QStringLiteral("Tracking XML"));
        const auto result = velmor::exportTrackingInfo(
            project, xml, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_OPTION(option));
        QVERIFY(result.pMap);
        QCOMPARE(result.uiErrors, 0u);
        const auto read = standin::optReadTrackingXml(result.pMap->value(QString()));
        QVERIFY(read);
        QCOMPARE(int(read->mapCorners.size()), kiExFrames);
        // The surface is the 100 x 70 plane about the origin carried by the motion; the offset
        // moves the corners of the unit square about its centre before that.
        const double c = std::cos(degrees * M_PI / 180.0), s = std::sin(degrees * M_PI / 180.0);
        // The same corner order as arrExTruth, in a unit square about the origin.
        const double square[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
        for (const auto& [frame, corners] : read->mapCorners) {
            const int k = frame - kiExOffset;
            std::array<QPointF, 4> truth;
            for (int i = 0; i < 4; ++i) {
                double qx = square[i][0], qy = square[i][1];
                if (offset) {
                    // Shrinks and turns about the square's centre first and moves afterwards;
                    // another order would scale or turn the translation as well. The upper-left
                    // corner (-0.5, -0.5) goes to about (0.055, -0.499), which is (5.5, -34.9) on
                    // the plane.
                    const double rx = scale * (c * qx - s * qy) + tx;
                    // Uses qx and qy as they were before the offset, which is why both results go
                    // through temporaries.
                    const double ry = scale * (s * qx + c * qy) + ty;
                    qx = rx;
                    qy = ry;
                }
                // The stretch to 100 x 70 comes after the offset, so the turn takes place in the
                // unit square and the result is slightly sheared on the plane.
                const Point2 p = homExMotion(k).apply({100.0 * qx, 70.0 * qy});
                truth[std::size_t(i)] = QPointF(p.x, p.y);
            }
            const double worst = dExWorst(corners, truth);
            QVERIFY2(worst < 1e-3, qPrintable(QStringLiteral("frame %1 off by %2").arg(frame).arg(worst)));
        }
    }

    // A plane with known motion, tracked through the engine from a layer drawn around it:
    // the corner-pin text, the node script and the XML give the true corners back within a
    // pixel on every frame, and stabilising data is the frame itself at its reference frame.
    void trackedClipExportsGiveTheTruthBack()
    {
        const int frames = 6;
        const QString first
            = trackclip::qstrWriteClip(qstrPath(QStringLiteral("tracked")), CW_MOTION_PERSPECTIVE, frames);
        QVERIFY(!first.isEmpty());
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        // The frames are numbered for the user from the first file's number, as the exports number them.
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project, 1);
        base.iFrameOffset = kiExOffset;
        vSetBaseClipInfo(project, 1, base);
        // The layer is drawn on the plane's true corners at frame 0, so the error measured later
        // is what the tracking itself adds.
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_PERSPECTIVE, 0)));
        QVERIFY(layer != 0);
        Vosk::CompositeCommand command;
        // The motion model has to be in place before the first step is tracked, because the plane
        // moves in perspective and a simpler model could not follow its corners.
        pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(CW_MOTION_PERSPECTIVE, &command);
        bMakeParameterChange(project, command, nullptr, 1.0f, true);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        // Six frames need five steps. Each step tracks from the current frame to the next, which
        // is then made current so that the following step starts there.
        for (int k = 0; k + 1 < frames; ++k) {
            QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, unsigned(k + 1)));
        }

        // The limit is one pixel here, against 0.001 for the surfaces set by hand, because the
        // motion is now estimated from images.
        auto check = [frames](const std::map<int, std::array<QPointF, 4>>& got) {
            QCOMPARE(int(got.size()), frames);
            for (int k = 0; k < frames; ++k) {
                // Asked first because at() below throws for a frame that is not there.
                QVERIFY2(got.count(kiExOffset + k), qPrintable(QStringLiteral("frame %1").arg(kiExOffset + k)));
                const std::vector<QPointF> truth
                    = trackclip::vecCorners(trackclip::homMotion(CW_MOTION_PERSPECTIVE, k));
                const double worst = dExWorst(got.at(kiExOffset + k), {truth[0], truth[1], truth[2], truth[3]});
                QVERIFY2(worst < 1.0, qPrintable(QStringLiteral("frame %1 off by %2").arg(kiExOffset + k).arg(worst)));
            }
        };
        CW_TrackingDataFormat text = CW_TrackingDataFormat::CORNER_PIN_TEXT();
        auto result
            = velmor::exportTrackingInfo(project, text, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        QVERIFY(result.pMap);
        QCOMPARE(result.uiErrors, 0u);
        check(mapExFromEdge(mapExParseCornerPin(result.pMap->value(QString()))));

        CW_TrackingDataFormat node = CW_TrackingDataFormat::byName(QStringLiteral("Corner Pin Node Script"));
        result = velmor::exportTrackingInfo(
            project, node, QStringLiteral("p.cpnode"), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        QVERIFY(result.pMap);
        // The script's y runs up from the bottom, so the parser needs the height of this clip, not
        // the 240 of the hand-made one.
        check(mapExFromEdge(
            mapExParseNodeScript(result.pMap->value(QStringLiteral("p.cpnode")), double(trackclip::kiHeight))));

        CW_TrackingDataFormat xml = CW_TrackingDataFormat::byName(QStringLiteral("Tracking XML"));
        result
            = velmor::exportTrackingInfo(project, xml, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        QVERIFY(result.pMap);
        const auto read = standin::optReadTrackingXml(result.pMap->value(QString()));
        QVERIFY(read);
        check(std::map<int, std::array<QPointF, 4>>(read->mapCorners.begin(), read->mapCorners.end()));

        // Frame index 2, which the text numbers 1003.
        const unsigned int reference = 2;
        result = velmor::exportTrackingInfo(
            project, text, QString(), reference, CW_TRACKING_EXPORT_INVERTED, CW_STABILIZE_DATA);
        QVERIFY(result.pMap);
        // Not taken through mapExFromEdge: the pins are compared with the frame's own corners,
        // which are edge positions too.
        const auto pins = mapExParseCornerPin(result.pMap->value(QString()));
        const double w = trackclip::kiWidth;
        const double h = trackclip::kiHeight;
        const std::array<QPointF, 4> frame = {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)};
        QVERIFY(pins.count(kiExOffset + int(reference)));
        // The motion from a frame to itself is the identity whatever the tracking found, so this
        // limit can be much tighter than one pixel.
        QVERIFY(dExWorst(pins.at(kiExOffset + int(reference)), frame) < 1e-3);
        // Guards against an exporter that writes the untouched frame everywhere, which the check
        // above would let pass.
        QVERIFY(dExWorst(pins.at(kiExOffset + frames - 1), frame) > 5.0);
    }

    // Inverted (stabilising) data is the identity at the reference frame and elsewhere
    // carries the frame's corners back by the motion, whatever the option.
    void invertedDataStabilises_data()
    {
        // Both rows expect the same numbers: once the inverted mode is chosen, the data option
        // must make no difference.
        QTest::addColumn<int>("option");
        QTest::newRow("stabilise") << int(CW_STABILIZE_DATA);
        QTest::newRow("tracking data") << int(CW_TRACKING_DATA);
    }

    void invertedDataStabilises()
    {
        QFETCH(int, option);
        CW_Instance project = standin::testing::pCreateProject();
        iLayerWithTrack(project, -1);
        CW_TrackingDataFormat text = CW_TrackingDataFormat::CORNER_PIN_TEXT();
        // Frame index 4 is number 1005, and number 1009 used below is index 8.
        const unsigned int reference = 4;
        const auto result = velmor::exportTrackingInfo(
            project, text, QString(), reference, CW_TRACKING_EXPORT_INVERTED, CW_TRACKING_OPTION(option));
        QCOMPARE(result.uiErrors, 0u);
        const auto got = mapExParseCornerPin(result.pMap->value(QString()));
        const std::array<QPointF, 4> frame = {QPointF(0, 0), QPointF(320, 0), QPointF(320, 240), QPointF(0, 240)};
        QVERIFY(dExWorst(got.at(1005), frame) < 1e-3);
        // Frame 1009's pin, moved by the motion from the reference to frame 1009, is the frame.
        // The motion is in image points, half a pixel from the pin's edge count.
        const Homography motion = homExMotion(8) * *standin::imaging::homInverse(homExMotion(int(reference)));
        std::array<QPointF, 4> moved;
        for (std::size_t i = 0; i < 4; ++i) {
            // Half a pixel is taken off to get from edge positions to the motion's image points
            // and is put back on the next line. Perspective does not carry a constant shift
            // through unchanged, so it cannot be left out on both sides.
            const Point2 p = motion.apply({got.at(1009)[i].x() - 0.5, got.at(1009)[i].y() - 0.5});
            moved[i] = QPointF(p.x + 0.5, p.y + 0.5);
        }
        QVERIFY2(dExWorst(moved, frame) < 0.01, qPrintable(QString::number(dExWorst(moved, frame))));
        // The pin must differ clearly from the frame, or data that does not stabilise at all could
        // pass.
        QVERIFY(dExWorst(got.at(1009), frame) > 5.0);
    }

    // Per-corner files: four files named after the chosen one, square pixels from the
    // bottom-left edge, y up.
    void cornerFilesAreFourFiles()
    {
        CW_Instance project = standin::testing::pCreateProject();
        // The pixel aspect of 2 makes the square-pixel conversion visible in x; with 1 it would
        // change nothing.
        iLayerWithTrack(project, -1, 2.0);
        CW_TrackingDataFormat files = CW_TrackingDataFormat::byName(QStringLiteral("Per-Corner Track Files"));
        // Zero marks a format that is spread over several files instead of one text.
        QCOMPARE(files.iSingleText, 0);
        const auto result = velmor::exportTrackingInfo(
            project, files, QStringLiteral("/t/card.trk"), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        // The corner's suffix goes in front of the extension. The list is in alphabetical order
        // because QMap keeps its keys sorted.
        QCOMPARE(result.pMap->keys(),
            (QStringList {QStringLiteral("/t/card_ll.trk"), QStringLiteral("/t/card_lr.trk"),
                QStringLiteral("/t/card_ul.trk"), QStringLiteral("/t/card_ur.trk")}));
        // Number 1003 is frame index 2. If no such row exists, value(0) gives an empty string that
        // splits into one cell, so the size check below fails cleanly.
        const QStringList row = result.pMap->value(QStringLiteral("/t/card_ur.trk"))
                                    .split(QLatin1Char('\n'))
                                    .filter(QRegularExpression(QStringLiteral("^1003 ")))
                                    .value(0)
                                    .split(QLatin1Char(' '));
        QCOMPARE(row.size(), 3);
        // The half pixel leads from the pixel's centre to the edge before the aspect is applied.
        // The corner is at about (220.59, 84.14), so the row holds about 2 * 221.09 = 442.17 for x
        // and 240 - 84.64 = 155.36 for y.
        QVERIFY(std::fabs(row[1].toDouble() - 2.0 * (arrExTruth(2)[1].x() + 0.5)) < 1e-3);
        QVERIFY(std::fabs(row[2].toDouble() - (240.0 - (arrExTruth(2)[1].y() + 0.5))) < 1e-3);
        // With no layer, or no export mode, nothing is exported.
        standin::testing::vEditViewerState(project, [](standin::ViewerState& v) { v.iCurrentLayer = 0; });
        // A null map tells the caller that there was nothing to export, which is different from an
        // empty one.
        QVERIFY(!velmor::exportTrackingInfo(
            project, files, QStringLiteral("x"), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA)
                     .pMap);
    }

    // The products' options: the plug-in edition does not offer the node script.
    void productsOfferTheirFormats()
    {
        // The key is taken from the format itself, so the test follows the format's definition and
        // does not repeat the text.
        QVERIFY(qstrGetTrackExportOptions(QStringLiteral("plintra"))
                    .contains(CW_TrackingDataFormat::byName(QStringLiteral("Corner Pin Node Script")).qstrOptionKey));
        QVERIFY(!qstrGetTrackExportOptions(QStringLiteral("plintra4ae"))
                     .contains(CW_TrackingDataFormat::byName(QStringLiteral("Corner Pin Node Script")).qstrOptionKey));
        QVERIFY(!qstrGetShapeExportOptions(QStringLiteral("plintra4ae"))
                     .contains(CW_ShapeDataFormat::byName(QStringLiteral("SVG Paths per Frame")).qstrOptionKey));
    }

    // The mask path warns for an X-spline shape, not for a Bezier one; SVG writes one file a
    // frame with every layer in scope and has no clipboard text.
    void shapeFormats()
    {
        CW_Instance project = standin::testing::pCreateProject();
        standin::testing::vRegisterClip(project, 1, stctExBase());
        const int bezier = standin::testing::iAddLayer(project, QStringLiteral("Bez"));
        const int xspline = standin::testing::iAddLayer(project, QStringLiteral("Xs"));
        const int hidden = standin::testing::iAddLayer(project, QStringLiteral("Hidden"));
        standin::LayerGeometry g;
        g.iShapeKind = CW_TOOL_ADD_BEZIER_LAYER;
        // Each point is its position, then two tangents relative to it, then a last value left at
        // zero. The same three points serve all three layers, so the warning below depends on the
        // shape kind alone.
        g.mapShapeKeys[0] = {{10, 10, -2, 0, 2, 0, 0}, {30, 10, 0, -2, 0, 2, 0}, {20, 30, 2, 0, -2, 0, 0}};
        standin::testing::vSetLayerGeometry(project, bezier, g);
        g.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
        standin::testing::vSetLayerGeometry(project, xspline, g);
        standin::testing::vSetLayerGeometry(project, hidden, g);
        pGetLayerHidden(pGetLayerParameters(project, hidden))->setStaticValue(true);

        CW_ShapeDataFormat mask = CW_ShapeDataFormat::MASK_PATH_TEXT();
        standin::testing::vEditViewerState(project, [bezier](standin::ViewerState& v) { v.iCurrentLayer = bezier; });
        auto map = velmor::exportShapeInfo(project, mask, QString(), CW_SHAPE_EXPORT_SELECTED);
        // The "__ERROR__" entry carries a warning beside the data; it is not the name of a file.
        QVERIFY(map && !map->contains(QStringLiteral("__ERROR__")));
        QVERIFY(
            map->value(QString()).contains(QStringLiteral("\t1001\t10.5000 10.5000 -2.0000 0.0000 2.0000 0.0000;")));
        standin::testing::vEditViewerState(project, [xspline](standin::ViewerState& v) { v.iCurrentLayer = xspline; });
        map = velmor::exportShapeInfo(project, mask, QString(), CW_SHAPE_EXPORT_SELECTED);
        QVERIFY(map->contains(QStringLiteral("__ERROR__")));

        CW_ShapeDataFormat svg = CW_ShapeDataFormat::byName(QStringLiteral("SVG Paths per Frame"));
        // Without a file name the result is an empty map and not a null one.
        QVERIFY(velmor::exportShapeInfo(project, svg, QString(), CW_SHAPE_EXPORT_ALL)->isEmpty());
        map = velmor::exportShapeInfo(project, svg, QStringLiteral("/s/shapes.svg"), CW_SHAPE_EXPORT_VISIBLE);
        // One file for each frame of the clip, although the shapes have a single key.
        QCOMPARE(map->size(), kiExFrames);
        const QString first = map->value(QStringLiteral("/s/shapes_1001.svg"));
        QVERIFY(first.contains(QStringLiteral("id=\"Bez\"")) && first.contains(QStringLiteral("id=\"Xs\"")));
        QVERIFY(!first.contains(QStringLiteral("Hidden")));
        // The scope for all layers brings back the hidden one, which the visible scope above left
        // out.
        map = velmor::exportShapeInfo(project, svg, QStringLiteral("/s/shapes.svg"), CW_SHAPE_EXPORT_ALL);
        QVERIFY(map->value(QStringLiteral("/s/shapes_1010.svg")).contains(QStringLiteral("Hidden")));
    }

    void svgFramesArePadded_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("shown from 1") << 1 << "/s/shape_0001.svg"
                                      << "/s/shape_0010.svg";
        QTest::newRow("shown from 1001") << 1001 << "/s/shape_1001.svg"
                                         << "/s/shape_1010.svg";
        // The last number is 9995 + 9 = 10004, five digits wide, so the first gets a leading zero.
        // The other rows show that the width does not fall below four.
        QTest::newRow("running past 9999") << 9995 << "/s/shape_09995.svg"
                                           << "/s/shape_10004.svg";
    }

    // Frame files are zero-padded as every other sequence, to the width of the last one.
    void svgFramesArePadded()
    {
        QFETCH(int, offset);
        QFETCH(QString, first);
        QFETCH(QString, last);
        CW_Instance project = standin::testing::pCreateProject();
        CW_BaseClipInfo base = stctExBase();
        // Only the offset changes; the first index stays at 1001, so the names must come from the
        // offset.
        base.iFrameOffset = offset;
        standin::testing::vRegisterClip(project, 1, base);
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Bez"));
        standin::LayerGeometry g;
        g.iShapeKind = CW_TOOL_ADD_BEZIER_LAYER;
        g.mapShapeKeys[0] = {{10, 10, -2, 0, 2, 0, 0}, {30, 10, 0, -2, 0, 2, 0}, {20, 30, 2, 0, -2, 0, 0}};
        standin::testing::vSetLayerGeometry(project, layer, g);
        CW_ShapeDataFormat svg = CW_ShapeDataFormat::byName(QStringLiteral("SVG Paths per Frame"));
        const auto map = velmor::exportShapeInfo(project, svg, QStringLiteral("/s/shape.svg"), CW_SHAPE_EXPORT_ALL);
        QVERIFY(map);
        QCOMPARE(map->size(), kiExFrames);
        // firstKey and lastKey follow the order of the texts, which is the order of the frames
        // because all numbers have the same width. Without padding 10004 would sort before 9995.
        QCOMPARE(map->firstKey(), first);
        QCOMPARE(map->lastKey(), last);
    }

    // The writer puts each existing file, by its full path, to the call-back before it writes
    // anything: one refused keeps the whole set as it was and is no success; all agreed, every
    // file is written. A read-only folder, the clipboard's entry or no map is a failure.
    void writerKeepsTheSetWhole()
    {
        const QString folder = qstrPath(QStringLiteral("writer"));
        QDir().mkpath(folder);
        const QString kept = folder + QStringLiteral("/a.txt");
        const QString over = folder + QStringLiteral("/b.txt");
        const QString fresh = folder + QStringLiteral("/c.txt");
        // Two of the three targets exist beforehand, so questions are expected for these two and
        // not for the third.
        for (const QString& path : {kept, over}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        auto map = std::make_shared<QMap<QString, QString>>();
        map->insert(kept, QStringLiteral("new a"));
        map->insert(over, QStringLiteral("new b"));
        map->insert(fresh, QStringLiteral("new c"));
        // Neither asked about nor written, as the lists of questions and the check for a file of
        // that name show.
        map->insert(QStringLiteral("__ERROR__"), QStringLiteral("a warning, not a file"));
        // A file that cannot be opened reads as an empty text, which differs from all the contents
        // expected here.
        auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        QStringList asked;
        // The first file is agreed to and the second refused. That a.txt keeps its old text shows
        // that nothing is written until every question has been answered.
        QVERIFY(!velmor::writeFileMap(map, [&](const QString& path) {
            asked << path;
            return path != over;
        }));
        QCOMPARE(asked, (QStringList {kept, over}));
        QCOMPARE(read(kept), QStringLiteral("old"));
        QCOMPARE(read(over), QStringLiteral("old"));
        QVERIFY(!QFile::exists(fresh));

        asked.clear();
        QVERIFY(velmor::writeFileMap(map, [&](const QString& path) {
            asked << path;
            return true;
        }));
        QCOMPARE(asked, (QStringList {kept, over}));
        QCOMPARE(read(kept), QStringLiteral("new a"));
        QCOMPARE(read(over), QStringLiteral("new b"));
        QCOMPARE(read(fresh), QStringLiteral("new c"));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/__ERROR__")));

        // The call-back agrees to everything here, so the failure can come from the folder alone.
        standin::testing::vSetReadOnlyFolder(folder);
        QVERIFY(!velmor::writeFileMap(map, [](const QString&) { return true; }));
        standin::testing::vSetReadOnlyFolder(QString());
        QCOMPARE(read(over), QStringLiteral("new b"));
        auto clipboard = std::make_shared<QMap<QString, QString>>();
        // The empty key stands for the clipboard and names no file to write to.
        clipboard->insert(QString(), QStringLiteral("text"));
        QVERIFY(!velmor::writeFileMap(clipboard, [](const QString&) { return true; }));
        QVERIFY(!velmor::writeFileMap(nullptr, [](const QString&) { return true; }));
    }

    // A set of frame files on a disk that fills up under 1002: the write is no success, 1001
    // is written whole, 1002 keeps the file an earlier export left, 1003 is not written even
    // though it would fit, and nothing else is left in the folder.
    void writerStopsAtAFullDisk()
    {
        const QString folder = qstrPath(QStringLiteral("full"));
        QDir().mkpath(folder);
        const auto frame = [&folder](int number) { return folder + QStringLiteral("/card_%1.svg").arg(number); };
        {
            QFile f(frame(1002));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        auto map = std::make_shared<QMap<QString, QString>>();
        // Against the limit of 1000 bytes set below, 600 fits, 5000 does not and 600 would fit
        // again. The map is in key order, so the file that fails comes between the other two.
        map->insert(frame(1001), QString(600, QLatin1Char('1')));
        map->insert(frame(1002), QString(5000, QLatin1Char('2')));
        map->insert(frame(1003), QString(600, QLatin1Char('3')));
        // Starts as true so that the check below passes only if the writer itself reports the
        // failure.
        bool written = true;
        {
            // The block keeps the limit to the writer's call, away from the reading and checking
            // that follow.
            testenv::FileSizeLimit limit;
            limit.vSet(1000);
            written = velmor::writeFileMap(map, [](const QString&) { return true; });
        }
        QVERIFY(!written);
        const auto read = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QCOMPARE(read(frame(1001)), QByteArray(600, '1'));
        QCOMPARE(read(frame(1002)), QByteArray("old"));
        // Hidden files are listed as well, so a temporary file left under a dotted name would
        // show. The missing 1003 shows that the writer stops at the first failure.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList {QStringLiteral("card_1001.svg"), QStringLiteral("card_1002.svg")}));
    }
};

// Provides the program's entry point for the test class. The .moc file is included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
PLINTRA_TEST_MAIN(TstExport)
#include "tst_export.moc"
