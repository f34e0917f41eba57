// Steadying a shaky shot through the engine calls the Stabilize page makes: a textured plane
// in a shot that pans slowly and shakes (translation and rotation), tracked by the engine's
// own tracker, is written into the output clip steadied. The output frames are measured
// against the shot's known motion: with a fixed frame every frame shows the plane where
// the fixed frame has it (between two fixed frames it moves evenly from one place to the
// other), smoothing keeps the pan and takes out the shake, auto zoom leaves no uncovered
// pixel, and what cannot be done is refused with the reason.
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "Vosk.h"
#include "brandor.h"
#include "standin/files/TestHooks.h"
#include "standin/files/ViewerFrames.h"
#include "standin/modules/TestHooks.h"
#include "standin/imaging/Align.h"
#include "standin/media/FrameFile.h"
#include "standin/media/ImageFile.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>

using namespace standin::imaging;

namespace {

constexpr int kiFrames = 40;

QStringList g_sbWarnings;

void vSbWarning(void*, const char*, const char* text)
{
    g_sbWarnings << QString::fromUtf8(text);
}

std::vector<Point2> vecSbPoints(const std::vector<QPointF>& points)
{
    std::vector<Point2> out;
    for (const QPointF& p : points)
        out.push_back({p.x(), p.y()});
    return out;
}

// Second differences of the corners over the frames: how far each frame's corner lies from
// the middle of its neighbours', as a root mean square.
double dJitter(const std::vector<std::vector<Point2>>& corners)
{
    double sum = 0.0;
    int count = 0;
    for (std::size_t f = 1; f + 1 < corners.size(); ++f)
        for (std::size_t i = 0; i < 4; ++i) {
            const double dx = corners[f][i].x - (corners[f - 1][i].x + corners[f + 1][i].x) / 2.0;
            const double dy = corners[f][i].y - (corners[f - 1][i].y + corners[f + 1][i].y) / 2.0;
            sum += dx * dx + dy * dy;
            ++count;
        }
    return count ? std::sqrt(sum / count) : 0.0;
}

template <typename T> void vSbSet(Murn::NumericParameter<T>* parameter, T value)
{
    Vosk::CompositeCommand command;
    parameter->setStaticValue(value, &command);
    command.do_it(nullptr);
}

} // namespace

class TstStabilise : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_qstrClip;
    // The layer's keys as the tracker left them on the shot.
    standin::LayerGeometry m_tracked;
    CW_Instance m_pProject = nullptr;
    int m_iLayer = 0;
    CW_CLIP_ID m_eOutput = 0;

    CW_StabilizeParameterSet* pParameters() { return pGetStabilizeParameters(m_pProject, m_iLayer); }

    // A project over the shot with the tracked layer current and an output clip to write to.
    void vOpen()
    {
        m_pProject = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("plane"));
        m_iLayer = trackclip::iDrawLayer(m_pProject, trackclip::vecShakyCorners(0));
        QVERIFY(m_iLayer != 0);
        standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, m_tracked);
        vSetOutputDirectory(m_pProject, true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(m_pProject))));
        CW_ClipInfo files;
        files.bSourceClip = false;
        m_eOutput = eRegisterBaseClip(m_pProject, QStringLiteral("Stabilize_plate"), *pcstctGetBaseClipInfo(m_pProject, 1), files);
        vSbSet(pParameters()->pOutputClip, m_eOutput);
    }

    // Every frame of the shot steadied through the engine, as the output clip's images.
    bool bStabiliseAll(std::vector<Image8>& frames)
    {
        frames.clear();
        for (int f = 0; f < kiFrames; ++f) {
            if (!bMakeFrameCurrent(m_pProject, unsigned(f)))
                return false;
            if (!bStabilizeSelectionCurrentFrame(m_pProject)) {
                qWarning("frame %d: %s", f, standin::testing::strGetLastStabiliseMessage(m_pProject).c_str());
                return false;
            }
            const QString path = standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), unsigned(f));
            Result<Image8> image = imgReadImage8(path.toStdString());
            if (!image)
                return false;
            frames.push_back(*image);
        }
        return true;
    }

    // Where the plane's corners are in each output frame, found by aligning the plane of the
    // shot's first frame with it from a seed.
    std::vector<std::vector<Point2>> vecMeasure(
        const std::vector<Image8>& frames, const std::function<Homography(int)>& seed)
    {
        const Image8 first = *imgReadImage8(m_qstrClip.toStdString());
        const std::vector<Point2> corners = vecSbPoints(trackclip::vecShakyCorners(0));
        PlanarAligner aligner(2);
        AlignParameters parameters;
        parameters.dSearchRadius = 4.0;
        std::vector<std::vector<Point2>> found;
        if (!aligner.stSetReference(first, corners, parameters).ok())
            return found;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const AlignResult result = aligner.align(frames[f], seed(int(f)));
            if (!result.bOk)
                return {};
            found.push_back(vecApply(result.hom, corners));
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = trackclip::qstrWriteShakyClip(QDir(m_dir.path()).filePath(QStringLiteral("shot")), kiFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        // The layer tracked through the shot by the engine, as the Track page runs it.
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("plane"));
        const int layer = trackclip::iDrawLayer(project, trackclip::vecShakyCorners(0));
        QVERIFY(layer != 0);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        for (int k = 0; k + 1 < kiFrames; ++k) {
            QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, unsigned(k + 1)));
        }
        m_tracked = standin::testing::stctGetLayerGeometry(project, layer);
        for (int k = 0; k < kiFrames; ++k) {
            const double error = testenv::dWorstCornerError(project, layer, unsigned(k), trackclip::vecShakyCorners(k));
            QVERIFY2(error < 0.25, qPrintable(QStringLiteral("frame %1 tracked %2 px off").arg(k).arg(error)));
        }
        standin::testing::vReset();
    }

    void init()
    {
        pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vSbWarning;
        g_sbWarnings.clear();
        vOpen();
    }

    void cleanup()
    {
        standin::testing::vReset();
        m_pProject = nullptr;
    }

    void fixedFramesHoldThePlane_data()
    {
        QTest::addColumn<QList<int>>("fixed");
        QTest::newRow("frame 0") << QList<int> {0};
        QTest::newRow("frame 20") << QList<int> {20};
        QTest::newRow("frames 10 and 30") << QList<int> {10, 30};
    }

    // All motion taken out: every frame shows the plane where the fixed frame has it in the
    // shot; between two fixed frames it moves evenly from the one place to the other, before
    // the first and after the last it stays at theirs. Half a pixel off anywhere is a fault.
    void fixedFramesHoldThePlane()
    {
        QFETCH(QList<int>, fixed);
        vSbSet(pParameters()->pAllMotion, true);
        Vosk::CompositeCommand command;
        for (int f : fixed)
            pParameters()->pFixedFrames->setValueAt(true, float(f), &command);
        command.do_it(nullptr);
        // Where the plane belongs in each output frame, from the shot's own motion.
        std::vector<std::vector<Point2>> expected;
        for (int f = 0; f < kiFrames; ++f) {
            const int a = std::clamp(f, fixed.front(), fixed.back());
            const auto next = std::upper_bound(fixed.begin(), fixed.end(), a);
            const int from = next == fixed.begin() ? fixed.front() : *(next - 1);
            const int to = next == fixed.end() ? from : *next;
            const double t = to == from ? 0.0 : double(a - from) / double(to - from);
            const std::vector<Point2> p = vecSbPoints(trackclip::vecShakyCorners(from));
            const std::vector<Point2> q = vecSbPoints(trackclip::vecShakyCorners(to));
            std::vector<Point2> corners;
            for (std::size_t i = 0; i < 4; ++i)
                corners.push_back({p[i].x + t * (q[i].x - p[i].x), p[i].y + t * (q[i].y - p[i].y)});
            expected.push_back(corners);
        }
        std::vector<Image8> frames;
        QVERIFY(bStabiliseAll(frames));
        const std::vector<Point2> home = vecSbPoints(trackclip::vecShakyCorners(0));
        const std::vector<std::vector<Point2>> found
            = vecMeasure(frames, [&](int f) { return *homFitDlt(home, expected[std::size_t(f)]); });
        QCOMPARE(int(found.size()), kiFrames);
        double worst = 0.0;
        int worstFrame = 0;
        for (int f = 0; f < kiFrames; ++f) {
            const double off = dMaxDistance(found[std::size_t(f)], expected[std::size_t(f)]);
            if (off > worst) {
                worst = off;
                worstFrame = f;
            }
        }
        QVERIFY2(worst < 0.15, qPrintable(QStringLiteral("frame %1: %2 px off").arg(worstFrame).arg(worst)));
    }

    // Smoothed instead: the slow pan stays, the shake goes (under a tenth of the jitter).
    void smoothingKeepsPanAndRemovesShake()
    {
        vSbSet(pParameters()->pSmoothingFrames, 16.0f);
        std::vector<Image8> frames;
        QVERIFY(bStabiliseAll(frames));
        const std::vector<std::vector<Point2>> found
            = vecMeasure(frames, [](int f) { return Homography::translation(0.8 * f, 0.3 * f); });
        QCOMPARE(int(found.size()), kiFrames);
        std::vector<std::vector<Point2>> shot;
        for (int f = 0; f < kiFrames; ++f)
            shot.push_back(vecSbPoints(trackclip::vecShakyCorners(f)));
        const double before = dJitter(shot);
        const double after = dJitter(found);
        QVERIFY2(after < 0.1 * before, qPrintable(QStringLiteral("jitter %1 px of %2").arg(after).arg(before)));
        // The pan: the plane's centre moves 0.8 and 0.3 px a frame on average.
        auto centre = [](const std::vector<Point2>& c) {
            return Point2 {(c[0].x + c[1].x + c[2].x + c[3].x) / 4.0, (c[0].y + c[1].y + c[2].y + c[3].y) / 4.0};
        };
        const Point2 start = centre(found.front());
        const Point2 end = centre(found.back());
        QVERIFY2(std::fabs((end.x - start.x) / (kiFrames - 1) - 0.8) < 0.1
                && std::fabs((end.y - start.y) / (kiFrames - 1) - 0.3) < 0.1,
            qPrintable(QStringLiteral("moved %1, %2").arg(end.x - start.x).arg(end.y - start.y)));
    }

    // Auto zoom hides the border: no output pixel is black, and the frames are enlarged.
    void autoZoomLeavesNoUncoveredPixel()
    {
        vSbSet(pParameters()->pSmoothingFrames, 16.0f);
        vSbSet(pParameters()->pAutoZoom, true);
        std::vector<Image8> frames;
        QVERIFY(bStabiliseAll(frames));
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const Image8& image = frames[f];
            int black = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    bool dark = true;
                    for (int c = 0; c < std::min(3, image.channels()); ++c)
                        dark = dark && image.at(x, y, c) == 0;
                    black += dark ? 1 : 0;
                }
            QVERIFY2(black == 0, qPrintable(QStringLiteral("frame %1 has %2 black pixels").arg(f).arg(black)));
        }
        // Without it the shake uncovers the border.
        vSbSet(pParameters()->pAutoZoom, false);
        QVERIFY(bStabiliseAll(frames));
        int blackFrames = 0;
        for (const Image8& image : frames)
            blackFrames += image.at(0, 0, 0) == 0 || image.at(image.width() - 1, image.height() - 1, 0) == 0 ? 1 : 0;
        QVERIFY(blackFrames > kiFrames / 4);
    }

    // Neighbouring frames fill what the shake uncovers; with the background the rest too.
    void autoFillCoversTheBorder()
    {
        vSbSet(pParameters()->pSmoothingFrames, 16.0f);
        vSbSet(pParameters()->pAutoFill, true);
        vSbSet(pParameters()->pSearchRange, 6u);
        vSbSet(pParameters()->pFillFromBackground, true);
        std::vector<Image8> frames;
        QVERIFY(bStabiliseAll(frames));
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (const auto& [x, y] : std::vector<std::pair<int, int>> {{0, 0}, {239, 0}, {0, 179}, {239, 179}})
                QVERIFY2(frames[f].at(x, y, 0) != 0 || frames[f].at(x, y, 1) != 0,
                    qPrintable(QStringLiteral("frame %1 is black at %2, %3").arg(f).arg(x).arg(y)));
    }

    // Only the matte area is steadied and composited onto the input clip: outside the plane
    // the output is the shot as it is, inside the plane stays where frame 0 has it.
    void matteAreaComposites()
    {
        vSbSet(pParameters()->pAllMotion, true);
        vSbSet(pParameters()->pWholeFrame, false);
        Vosk::CompositeCommand command;
        pParameters()->pFixedFrames->setValueAt(true, 0.0f, &command);
        command.do_it(nullptr);
        const int f = 25;
        QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(f)));
        QVERIFY2(bStabilizeSelectionCurrentFrame(m_pProject),
            standin::testing::strGetLastStabiliseMessage(m_pProject).c_str());
        const Image8 out = *imgReadImage8(
            standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), unsigned(f)).toStdString());
        const Image8 shot = *imgReadImage8(
            standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, 1), unsigned(f)).toStdString());
        // Far from the plane: the shot itself.
        for (const auto& [x, y] : std::vector<std::pair<int, int>> {{5, 5}, {230, 170}, {5, 170}})
            for (int c = 0; c < 3; ++c)
                QCOMPARE(out.at(x, y, c), shot.at(x, y, c));
        // The plane's middle: frame 0's plane.
        const Image8 first = *imgReadImage8(m_qstrClip.toStdString());
        const std::vector<QPointF> home = trackclip::vecShakyCorners(0);
        const QPointF middle = (home[0] + home[2]) / 2.0;
        QVERIFY(std::abs(int(out.at(int(middle.x()), int(middle.y()), 1)) - int(first.at(int(middle.x()), int(middle.y()), 1)))
            <= 6);
    }

    // The clips' masks bound what the render takes: the input clip's masked margin composites
    // as nothing, not as the shot's pixels there.
    void maskedMarginIsNotRendered()
    {
        vSbSet(pParameters()->pAllMotion, true);
        vSbSet(pParameters()->pWholeFrame, false);
        CW_BaseClipInfo masked = *pcstctGetBaseClipInfo(m_pProject, 1);
        masked.uiBorderLeft = 20;
        vSetBaseClipInfo(m_pProject, 1, masked);
        const int f = 25;
        QVERIFY(bMakeFrameCurrent(m_pProject, unsigned(f)));
        QVERIFY2(bStabilizeSelectionCurrentFrame(m_pProject),
            standin::testing::strGetLastStabiliseMessage(m_pProject).c_str());
        const Image8 out = *imgReadImage8(
            standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), unsigned(f)).toStdString());
        const Image8 shot = *imgReadImage8(
            standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, 1), unsigned(f)).toStdString());
        for (const auto& [x, y] : std::vector<std::pair<int, int>> {{5, 5}, {19, 170}}) {
            QVERIFY(shot.at(x, y, 0) != 0 || shot.at(x, y, 1) != 0);
            for (int c = 0; c < 3; ++c)
                QCOMPARE(int(out.at(x, y, c)), 0);
        }
        for (int c = 0; c < 3; ++c)
            QCOMPARE(out.at(230, 170, c), shot.at(230, 170, c));
    }

    // What the engine cannot do is refused with the reason, told to the user.
    void refusesWhatItCannotDo_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no output clip") << 0 << "no output clip";
        QTest::newRow("no clip to stabilise") << 1 << "no clip to stabilise";
        // Named as the user sees it, in a clip numbered from 1001.
        QTest::newRow("frame outside the range") << 2 << "Frame 1011 lies outside the layer's track or the stabilise range";
        QTest::newRow("input clip of another size") << 3 << "not the same size";
        QTest::newRow("frames that share no area") << 4 << "border cannot be hidden";
        QTest::newRow("output clip is the input") << 5 << "cannot be one of the clips";
        QTest::newRow("output clip an input of the project") << 6 << "no files of its own";
    }
    void refusesWhatItCannotDo()
    {
        QFETCH(int, what);
        QFETCH(QString, reason);
        CW_StabilizeParameterSet* p = pParameters();
        unsigned int frame = 10;
        switch (what) {
        case 0:
            vSbSet(p->pOutputClip, 0u);
            break;
        case 1:
            vSbSet(p->pStabilizeClip, 0u);
            break;
        case 2: {
            vSbSet(p->pRangeStart, 12u);
            CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
            base.iFrameOffset = 1001;
            standin::testing::vRegisterClip(m_pProject, 1, base);
            break;
        }
        case 3: {
            CW_BaseClipInfo other = *pcstctGetBaseClipInfo(m_pProject, 1);
            other.uiWidth = 200;
            CW_ClipInfo files = *pcstctGetClipInfo(m_pProject, 1);
            const CW_CLIP_ID small = eRegisterBaseClip(m_pProject, QStringLiteral("small"), other, files);
            vSbSet(p->pInputClip, small);
            vSbSet(p->pWholeFrame, false);
            break;
        }
        case 4: {
            // A track that leaves the frame: steadied, frame 39 would have to move by a whole width.
            standin::LayerGeometry far = m_tracked;
            for (auto& [key, corners] : far.mapSurfaceKeys)
                if (key == 39)
                    for (QPointF& corner : corners)
                        corner += QPointF(400.0, 0.0);
            standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, far);
            vSbSet(p->pAutoZoom, true);
            vSbSet(p->pMaxSmoothing, true);
            break;
        }
        case 5:
            vSbSet(p->pOutputClip, 1u);
            break;
        case 6: {
            // Another clip brought into the project, reading the shot's files: never written.
            const CW_CLIP_ID source = eRegisterBaseClip(
                m_pProject, QStringLiteral("take2"), *pcstctGetBaseClipInfo(m_pProject, 1), *pcstctGetClipInfo(m_pProject, 1));
            vSbSet(p->pOutputClip, source);
            break;
        }
        }
        QVERIFY(bMakeFrameCurrent(m_pProject, frame));
        QVERIFY(!bStabilizeSelectionCurrentFrame(m_pProject));
        const QString message = QString::fromStdString(standin::testing::strGetLastStabiliseMessage(m_pProject));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(g_sbWarnings, QStringList {message});
    }

    // The steps write the frame they name into files named after the output clip in the
    // project's output folder, and count from the current frame.
    void stepsWriteTheirFrames()
    {
        QVERIFY(bMakeFrameCurrent(m_pProject, 5u));
        QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
        QVERIFY(bStabilizeSelectionNextFrame(m_pProject));
        QVERIFY(bStabilizeSelectionPreviousFrame(m_pProject));
        const CW_ClipInfo files = *pcstctGetClipInfo(m_pProject, m_eOutput);
        QVERIFY(!files.bSourceClip);
        QCOMPARE(files.qstrFileName, QStringLiteral("Stabilize_plate."));
        QCOMPARE(QDir::cleanPath(files.qstrFolder), QDir::cleanPath(qstrGetOutputDirectory(m_pProject)));
        std::vector<char> exists(kiFrames, 0);
        vGetFrameExists(m_pProject, m_eOutput, exists.data(), 0, kiFrames - 1);
        for (int f = 0; f < kiFrames; ++f)
            QCOMPARE(bool(exists[std::size_t(f)]), f >= 4 && f <= 6);
        QCOMPARE(eGetStabilizeOutputClipID(m_pProject), m_eOutput);
        QVERIFY(bMakeFrameCurrent(m_pProject, 0u));
        QVERIFY(!bStabilizeSelectionPreviousFrame(m_pProject));
    }

    void workAheadWritesTheSameFrames_data()
    {
        QTest::addColumn<QString>("options");
        QTest::newRow("smoothed") << "";
        QTest::newRow("fixed frame, sharpened") << "fixed sharpen";
        QTest::newRow("border filled from neighbours") << "fill";
        QTest::newRow("16-bit plate") << "deep";
        QTest::newRow("16-bit plate, border filled from neighbours") << "deep fill";
    }
    // A run steadies its next frames (one for each core) while it writes this one: the files
    // are those a run without that writes, frame by frame, and every step after the run's
    // second takes its frame made ahead (the first steadies the current frame and starts no
    // run; the second makes its own frame, which sizes the pieces it then starts).
    void workAheadWritesTheSameFrames()
    {
        QFETCH(QString, options);
        if (options.contains(QLatin1String("deep"))) {
            // The shot as 16-bit PNG files, steadied at their depth.
            const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("shot16"));
            QVERIFY(QDir().mkpath(folder));
            const QFileInfo first(m_qstrClip);
            for (const QFileInfo& file : first.dir().entryInfoList({QStringLiteral("*.png")}, QDir::Files)) {
                const QString deep = QDir(folder).filePath(file.fileName());
                if (QFile::exists(deep))
                    continue;
                const Result<Image8> shot = imgReadImage8(file.filePath().toStdString());
                QVERIFY(shot.ok());
                const Status written = stWriteFrame(deep.toStdString(), Frame(imgToFloat(*shot), SampleDepth::u16()));
                QVERIFY2(written.ok(), written.error().c_str());
            }
            const QString shallow = m_qstrClip;
            const auto back = qScopeGuard([&] { m_qstrClip = shallow; });
            m_qstrClip = QDir(folder).filePath(first.fileName());
            standin::testing::vReset();
            vOpen();
            vSetDefaultFileExtension(m_pProject, ".tif");
            CW_ClipInfo files;
            files.bSourceClip = false;
            m_eOutput = eRegisterBaseClip(
                m_pProject, QStringLiteral("Stabilize16_plate"), *pcstctGetBaseClipInfo(m_pProject, 1), files);
            vSbSet(pParameters()->pOutputClip, m_eOutput);
        }
        if (options.contains(QLatin1String("fixed"))) {
            vSbSet(pParameters()->pAllMotion, true);
            pParameters()->pFixedFrames->setValueAt(true, 4.0f);
        }
        if (options.contains(QLatin1String("sharpen"))) {
            vSbSet(pParameters()->pSharpen, true);
            vSbSet(pParameters()->pSharpenAmount, 0.8f);
        }
        if (options.contains(QLatin1String("fill"))) {
            vSbSet(pParameters()->pAutoFill, true);
            vSbSet(pParameters()->pSearchRange, 3u);
        }
        const auto run = [&](bool ahead) {
            standin::testing::vSetWorkAhead(ahead);
            std::vector<QByteArray> frames;
            const CW_ClipInfo files = *pcstctGetClipInfo(m_pProject, m_eOutput);
            for (int f = 0; f < kiFrames; ++f)
                QFile::remove(standin::qstrFrameFilePath(files, unsigned(f)));
            if (!bMakeFrameCurrent(m_pProject, 0u) || !bStabilizeSelectionCurrentFrame(m_pProject))
                return frames;
            for (int f = 0; f + 1 < kiFrames; ++f)
                if (!bStabilizeSelectionNextFrame(m_pProject) || !bMakeFrameCurrent(m_pProject, unsigned(f + 1)))
                    return frames;
            for (int f = 0; f < kiFrames; ++f) {
                QFile file(standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), unsigned(f)));
                frames.push_back(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
            }
            return frames;
        };
        const std::vector<QByteArray> plain = run(false);
        QCOMPARE(int(plain.size()), kiFrames);
        const unsigned long long takenBefore = standin::testing::uiGetRunFramesTakenAhead();
        const std::vector<QByteArray> ahead = run(true);
        standin::testing::vSetWorkAhead(true);
        QCOMPARE(int(ahead.size()), kiFrames);
        QCOMPARE(int(standin::testing::uiGetRunFramesTakenAhead() - takenBefore), kiFrames - 2);
        if (options.contains(QLatin1String("deep"))) {
            // Steadied at the plate's depth, not through 8 bits.
            const Result<Frame> written = frReadFrame(
                standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), 5u).toStdString());
            QVERIFY2(written.ok(), written.error().c_str());
            QVERIFY(written->depth() == SampleDepth::u16());
        }
        for (int f = 0; f < kiFrames; ++f) {
            QVERIFY2(!plain[std::size_t(f)].isEmpty(), qPrintable(QString::number(f)));
            QVERIFY2(ahead[std::size_t(f)] == plain[std::size_t(f)], qPrintable(QStringLiteral("frame %1").arg(f)));
        }
    }

    void workAheadFollowsChangesBetweenSteps_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "";
        QTest::newRow("a parameter") << "parameter";
        QTest::newRow("the next frame's file") << "file";
        QTest::newRow("the file of the frame after it") << "file 13";
        QTest::newRow("the layer's track") << "track";
    }
    // What changes between two steps of a run reaches the frames made ahead of the steps after
    // it (made meanwhile, one for each core): they are the frames a run without work ahead
    // writes.
    void workAheadFollowsChangesBetweenSteps()
    {
        QFETCH(QString, change);
        const unsigned int changed = change == QLatin1String("file 13") ? 13u : 12u;
        const QString next = standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, 1), changed);
        QFile original(next);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray kept = original.readAll();
        original.close();
        const auto restore = qScopeGuard([&] {
            QFile file(next);
            if (file.open(QIODevice::WriteOnly))
                file.write(kept);
            standin::vForgetDecodedFrames();
        });
        QVERIFY(bMakeFrameCurrent(m_pProject, 10u));
        QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
        QVERIFY(bStabilizeSelectionNextFrame(m_pProject));
        QVERIFY(bMakeFrameCurrent(m_pProject, 11u));
        // The frames after it are made (from the files as they were) before anything changes.
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bStabiliseAheadIdle(), 10000);
        if (change == QLatin1String("parameter")) {
            vSbSet(pParameters()->pSharpen, true);
            vSbSet(pParameters()->pSharpenAmount, 0.8f);
        } else if (change.startsWith(QLatin1String("file"))) {
            // Another frame of the shot in its place, newer, as a user's re-render leaves it.
            QFile other(standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, 1), 30u));
            QVERIFY(other.open(QIODevice::ReadOnly));
            const QByteArray replacement = other.readAll();
            QFile file(next);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(replacement), qint64(replacement.size()));
            file.close();
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
            file.close();
            standin::vForgetDecodedFrames();
        } else if (change == QLatin1String("track")) {
            standin::LayerGeometry moved = m_tracked;
            for (QPointF& corner : moved.mapSurfaceKeys[12u])
                corner += QPointF(3.0, -2.0);
            standin::testing::vSetLayerGeometry(m_pProject, m_iLayer, moved);
        }
        QVERIFY(bStabilizeSelectionNextFrame(m_pProject));
        QVERIFY(bMakeFrameCurrent(m_pProject, 12u));
        QVERIFY(bStabilizeSelectionNextFrame(m_pProject));
        for (const unsigned int frame : {12u, 13u}) {
            const QString written = standin::qstrFrameFilePath(*pcstctGetClipInfo(m_pProject, m_eOutput), frame);
            const QImage made(written);
            QVERIFY(!made.isNull());
            standin::testing::vSetWorkAhead(false);
            QVERIFY(bMakeFrameCurrent(m_pProject, frame));
            QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
            standin::testing::vSetWorkAhead(true);
            const QImage expected(written);
            QVERIFY(!expected.isNull());
            QVERIFY2(made == expected, qPrintable(QStringLiteral("frame %1").arg(frame)));
        }
    }

    void outputFileType_data()
    {
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("written");
        QTest::newRow("tif as the preferences say") << ".tif" << ".tif";
        QTest::newRow("upper case") << ".TIF" << ".tif";
        QTest::newRow("dpx") << ".dpx" << ".dpx";
        QTest::newRow("Cineon has no writer: refused") << ".cin"
                                                       << "";
        QTest::newRow("none set: png") << "" << ".png";
    }
    // The output clip's files take the result file type the preferences push; a type without
    // a writer is refused by name, and no frame is written in another.
    void outputFileType()
    {
        QFETCH(QString, preferred);
        QFETCH(QString, written);
        // The preferences push the type before the output clip is made.
        vSetDefaultFileExtension(m_pProject, preferred.toUtf8().constData());
        CW_ClipInfo fresh;
        fresh.bSourceClip = false;
        m_eOutput = eRegisterBaseClip(m_pProject, QStringLiteral("Stabilize2_plate"), *pcstctGetBaseClipInfo(m_pProject, 1), fresh);
        vSbSet(pParameters()->pOutputClip, m_eOutput);
        QVERIFY(bMakeFrameCurrent(m_pProject, 3u));
        if (written.isEmpty()) {
            QVERIFY(!bStabilizeSelectionCurrentFrame(m_pProject));
            QCOMPARE(g_sbWarnings,
                QStringList {QStringLiteral("Result clips cannot be written as \"CIN\" files by this version. Choose "
                                            "another result file format in the preferences.")});
            const QString folder = pcstctGetClipInfo(m_pProject, m_eOutput)->qstrFolder;
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
            return;
        }
        QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
        const CW_ClipInfo files = *pcstctGetClipInfo(m_pProject, m_eOutput);
        QCOMPARE(files.qstrThirdPart, written);
        const QString path = standin::qstrFrameFilePath(files, 3u);
        QVERIFY(path.endsWith(QStringLiteral("Stabilize2_plate.1004") + written));
        QVERIFY(imgReadImage8(path.toStdString()).ok());
    }

    // A clip refused for a type without a writer renders once the user has chosen another:
    // none of its frames was written in the old one.
    void outputTakesTheTypeChosenSince()
    {
        vSetDefaultFileExtension(m_pProject, ".cin");
        CW_ClipInfo fresh;
        fresh.bSourceClip = false;
        m_eOutput = eRegisterBaseClip(
            m_pProject, QStringLiteral("Stabilize2_plate"), *pcstctGetBaseClipInfo(m_pProject, 1), fresh);
        vSbSet(pParameters()->pOutputClip, m_eOutput);
        QVERIFY(bMakeFrameCurrent(m_pProject, 3u));
        QVERIFY(!bStabilizeSelectionCurrentFrame(m_pProject));
        vSetDefaultFileExtension(m_pProject, ".tif");
        QVERIFY2(bStabilizeSelectionCurrentFrame(m_pProject),
            standin::testing::strGetLastStabiliseMessage(m_pProject).c_str());
        const CW_ClipInfo files = *pcstctGetClipInfo(m_pProject, m_eOutput);
        QCOMPARE(files.qstrThirdPart, QStringLiteral(".tif"));
        QVERIFY(imgReadImage8(standin::qstrFrameFilePath(files, 3u).toStdString()).ok());
    }

    // The project file lists the output clip, not its frames: rendering into a clip the
    // saved project holds leaves the project saved.
    void renderedFramesAreNoChangeOfTheProject()
    {
        QVERIFY(bMakeFrameCurrent(m_pProject, 3u));
        QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
        standin::testing::vSetProjectFilePath(m_pProject, QDir(m_dir.path()).filePath(QStringLiteral("saved.pln")));
        QVERIFY(bSaveProject(m_pProject));
        QVERIFY(!bProjectHasChanged(m_pProject));
        QVERIFY(bStabilizeSelectionNextFrame(m_pProject));
        QVERIFY(bStabilizeSelectionCurrentFrame(m_pProject));
        QVERIFY(!bProjectHasChanged(m_pProject));
    }

    // The layer's frames and clip offsets the pages ask for.
    void framesAndOffsets()
    {
        QCOMPARE(uiGetFirstFrameSelectionOccurs(m_pProject), 0u);
        QCOMPARE(uiGetLastFrameSelectionOccurs(m_pProject), unsigned(kiFrames - 1));
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(m_pProject, 1);
        base.iFrameOffset = 1001;
        standin::testing::vRegisterClip(m_pProject, 1, base);
        QCOMPARE(iGetClipFirstFrameOffset(m_pProject, 1), 1001);
        QCOMPARE(iGetClipFirstFrameOffset(m_pProject, 77), 0);
        QVERIFY(bSetCurrentSelection(m_pProject, 0, false));
        QCOMPARE(uiGetLastFrameSelectionOccurs(m_pProject), 0u);
        QCOMPARE(eGetStabilizeOutputClipID(m_pProject), 0u);
    }
};

PLINTRA_TEST_MAIN(TstStabilise)
#include "tst_stabilise.moc"
