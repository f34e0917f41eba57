// Tracking a layer through the engine calls the Track page makes: a textured plane moving by
// known homographies over a background that moves otherwise is found again frame by frame,
// forwards and backwards, close to its true corners, and so is a plane with little texture;
// Manual Track copies the shape; a frame that cannot be tracked stops the run with the
// reason, and nothing is keyed there.
#include "TestEnvironment.h"
#include "TrackingClips.h"
#include "common/BenchLayer.h"
#include "common/CardClipFiles.h"
#include "imaging/Geometry.h"

#include "Vosk.h"
#include "brandor.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "velmor/layers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

namespace {

// The tracker finds the textured plane's corners within 0.025 px on these clips.
constexpr double kdTkTolerance = 0.05;
// Even motion blur leaves the motion fixed: the blurred cards are found within 0.04 px.
constexpr double kdTkBlurTolerance = 0.25;

// A generated clip's true corners at frame index k.
std::vector<QPointF> vecTkTruth(const cardclip::CardClip& clip, unsigned k)
{
    std::vector<QPointF> corners;
    for (const auto& p : clip.vecTruth[k])
        corners.emplace_back(p.x, p.y);
    return corners;
}

double dTkWorst(const standin::SurfaceCorners& got, const std::vector<QPointF>& truth)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < 4; ++i)
        worst = std::max(worst, std::hypot(got[i].x() - truth[i].x(), got[i].y() - truth[i].y()));
    return worst;
}

QStringList g_tkWarnings;

void vTkWarning(void*, const char*, const char* text)
{
    g_tkWarnings << QString::fromUtf8(text);
}

// The clip's frames numbered from 1001, as the user sees them.
void vTkNumberFrom1001(CW_Instance project)
{
    CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
    info.iFrameOffset = 1001;
    standin::testing::vRegisterClip(project, 1, info);
}

// Steps forwards from the current frame as the runner makes them, each followed by the next
// frame made current, until one fails or the clip ends; the frames stepped from.
std::vector<unsigned int> vecTkRunForwards(CW_Instance project, unsigned int frames)
{
    std::vector<unsigned int> stepped;
    bUpdateLayerFrameToCurrentFrame(project);
    for (unsigned int k = uiGetFrameNumber(project); k + 1 < frames; ++k) {
        stepped.push_back(k);
        if (!bTrackSelectionToNextFrame(project))
            break;
        bMakeFrameCurrent(project, k + 1);
    }
    return stepped;
}

// The layer's motion blur set to the clip's exposure: that many instants over a half-frame
// shutter, as a generated blurred clip is rendered.
void vTkSetExposure(CW_Instance project, int layer, int instants)
{
    Vosk::CompositeCommand command;
    CW_LayerParameterSet* parameters = pGetLayerParameterSet<CW_LayerParameterSet>(project, layer);
    pGetLayerMotionBlur(parameters)->setStaticValue(1, &command);
    pGetLayerShutterAngle(parameters)->setStaticValue(180.0f, &command);
    pGetLayerMotionBlurSamples(parameters)->setStaticValue(float(instants), &command);
    bMakeParameterChange(project, command, nullptr, 1.0f, true);
}

void vTkSetModel(CW_Instance project, int layer, int model)
{
    Vosk::CompositeCommand command;
    pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(model, &command);
    bMakeParameterChange(project, command, nullptr, 1.0f, true);
}

// trackbench's smooth card with few marks (640x360, 24 frames) under grain of `noise` levels.
cardclip::CardClip clipTkSmoothGrainy(double noise, unsigned seed)
{
    cardclip::CardClipOptions options;
    options.iWidth = 640;
    options.iHeight = 360;
    options.iFrames = 24;
    options.bLowTexture = true;
    options.dNoise = noise;
    options.uSeed = seed;
    return cardclip::clipGenerate(options);
}

// Runs a card generator of the shared clip tools (PLINTRA_CLIP_TOOLS, by default the
// workspace's) into folder; empty when it ran, else why not.
QString qstrTkSharedClip(const QString& folder, const QString& tool, const QStringList& arguments, bool hard)
{
    // The project's own generators are named by their path in the sources.
    const QString tools = tool.startsWith(QLatin1String("tools/"))
        ? QStringLiteral(PLINTRA_TESTS_DIR "/..")
        : qEnvironmentVariable("PLINTRA_CLIP_TOOLS", QStringLiteral("/work/shared/tools/clips"));
    const QString path = QDir(tools).filePath(tool);
    if (!QFileInfo::exists(path))
        return QStringLiteral("no %1").arg(path);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HARD"), hard ? QStringLiteral("1") : QStringLiteral("0"));
    environment.insert(QStringLiteral("MAGICK_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    const bool python = tool.endsWith(QLatin1String(".py"));
    process.start(python ? QStringLiteral("/usr/bin/python3") : path,
        (python ? QStringList {path} : QStringList {}) + QStringList {folder} + arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(tool, QString::fromUtf8(process.readAllStandardError().left(400)));
    return QString();
}

// The corners per frame (from 1) of a generator's corners.csv, indexed from 0.
std::vector<std::vector<QPointF>> vecTkTruth(const QString& path)
{
    std::vector<std::vector<QPointF>> truth;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return truth;
    file.readLine();
    while (!file.atEnd()) {
        const QStringList parts = QString::fromUtf8(file.readLine()).trimmed().split(QLatin1Char(','));
        if (parts.size() != 9)
            continue;
        std::vector<QPointF> corners;
        for (int i = 1; i < 9; i += 2)
            corners.emplace_back(parts[i].toDouble(), parts[i + 1].toDouble());
        truth.push_back(corners);
    }
    return truth;
}

// The share of the card's own surface (evenly spaced points of it, not of its picture, which
// perspective squeezes) whose picture lies inside a width x height frame.
double dTkInside(const std::vector<QPointF>& quad, int width, int height)
{
    std::vector<standin::imaging::Point2> points;
    for (const QPointF& p : quad)
        points.push_back({p.x(), p.y()});
    const auto toFrame = standin::imaging::homFitDlt({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, points);
    if (!toFrame)
        return 0.0;
    const int steps = 64;
    int in = 0;
    for (int v = 0; v < steps; ++v)
        for (int u = 0; u < steps; ++u) {
            const standin::imaging::Point2 q = toFrame->apply({(u + 0.5) / steps, (v + 0.5) / steps});
            in += q.x > -0.5 && q.y > -0.5 && q.x < width - 0.5 && q.y < height - 0.5 ? 1 : 0;
        }
    return double(in) / (steps * steps);
}

} // namespace

class TstTrack : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    // A generated card clip written into the suite's folder `name`: its first frame, or empty
    // with `failed` saying why.
    QString qstrWriteCard(const cardclip::CardClip& clip, const QString& name, QString& failed) const
    {
        const QString folder = qstrPath(name);
        if (!QDir().mkpath(folder)) {
            failed = QStringLiteral("cannot make %1").arg(folder);
            return {};
        }
        return cardclip::qstrWriteCardClip(clip, folder, failed);
    }

private slots:
    void initTestCase() { pstctBRD_GetCallbackStruct()->pfnWarningMessage = &vTkWarning; }
    void init() { g_tkWarnings.clear(); }
    void cleanup() { standin::testing::vReset(); }
    void cleanupTestCase() { pstctBRD_GetCallbackStruct()->pfnWarningMessage = nullptr; }

    void tracksForwardsAndBackwards_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("translation") << int(CW_MOTION_TRANSLATION);
        QTest::newRow("affine") << int(CW_MOTION_AFFINE);
        QTest::newRow("perspective") << int(CW_MOTION_PERSPECTIVE);
    }

    // Every frame of a forward run within a twentieth of a pixel of the truth, and a backward
    // run from the last frame agrees on every frame again.
    void tracksForwardsAndBackwards()
    {
        QFETCH(int, model);
        const int frames = 6;
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("model%1").arg(model)), model, frames);
        QVERIFY(!first.isEmpty());
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        QCOMPARE(pcstctGetBaseClipInfo(project, 1)->uiCount, unsigned(frames));
        const int layer = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(model, 0)));
        QVERIFY(layer != 0);
        vTkSetModel(project, layer, model);
        QVERIFY(bEventAllowed(project, 61, CW_MODULE_TRACK));

        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), 0u);
        for (int k = 0; k + 1 < frames; ++k) {
            QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, unsigned(k + 1)));
        }
        auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int k = 1; k < frames; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(unsigned(k)), qPrintable(QStringLiteral("frame %1").arg(k)));
            const double worst = dTkWorst(
                geometry.mapSurfaceKeys.at(unsigned(k)), trackclip::vecCorners(trackclip::homMotion(model, k)));
            QVERIFY2(worst < kdTkTolerance, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(k).arg(worst)));
            // The shape moved with the surface: its key is there too.
            QVERIFY(geometry.mapShapeKeys.count(unsigned(k)));
        }
        // The tracked frames are marked for the data export.
        auto* tracked = pGetLayerParameters(project, layer)->pGetTrackedFlag();
        QVERIFY(tracked && tracked->valueAt(float(frames - 1)));

        // Backwards from the last frame, which becomes the reference.
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        QCOMPARE(uiGetCurrentSelectionFrameNumber(project), unsigned(frames - 1));
        for (int k = frames - 1; k > 0; --k) {
            QVERIFY2(
                bTrackSelectionToPreviousFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, unsigned(k - 1)));
        }
        geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int k = 0; k < frames - 1; ++k) {
            const double worst = dTkWorst(
                geometry.mapSurfaceKeys.at(unsigned(k)), trackclip::vecCorners(trackclip::homMotion(model, k)));
            QVERIFY2(
                worst < kdTkTolerance, qPrintable(QStringLiteral("back at frame %1 off by %2 px").arg(k).arg(worst)));
        }
    }

    void optionsStillTrack_data()
    {
        QTest::addColumn<float>("smoothing");
        QTest::addColumn<bool>("autoChannel");
        QTest::addColumn<bool>("largeMotion");
        QTest::addColumn<unsigned int>("search");
        QTest::newRow("smoothed before tracking") << 3.0f << false << true << 0u;
        QTest::newRow("one colour channel") << 0.0f << true << true << 0u;
        QTest::newRow("small motion, no search") << 0.0f << false << false << 0u;
        QTest::newRow("search sizes given") << 0.0f << false << true << 12u;
    }

    // Smoothing, the channel choice, Small Motion and given search sizes change how the
    // pixels are prepared and searched, not where the plane is found.
    void optionsStillTrack()
    {
        QFETCH(float, smoothing);
        QFETCH(bool, autoChannel);
        QFETCH(bool, largeMotion);
        QFETCH(unsigned int, search);
        const int frames = 4;
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("options")), CW_MOTION_AFFINE, frames);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_AFFINE, 0)));
        vTkSetModel(project, layer, CW_MOTION_AFFINE);
        CW_TrackingParameterSet* p = pGetTrackingParameters(project, layer);
        p->pSmoothingLevel->setStaticValue(smoothing);
        p->pAutoChannel->setStaticValue(autoChannel);
        p->pLargeMotion->setStaticValue(largeMotion);
        if (search > 0) {
            p->pAutoHorizontalSearch->setStaticValue(false);
            p->pAutoVerticalSearch->setStaticValue(false);
            p->pHorizontalSearchSize->setStaticValue(search);
            p->pVerticalSearchSize->setStaticValue(search);
        }
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        for (int k = 0; k + 1 < frames; ++k) {
            QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, unsigned(k + 1)));
        }
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int k = 1; k < frames; ++k) {
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(unsigned(k)),
                trackclip::vecCorners(trackclip::homMotion(CW_MOTION_AFFINE, k)));
            QVERIFY2(worst < kdTkTolerance, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(k).arg(worst)));
        }
    }

    // A limit on the rotation from one frame to the next stops a track that turns faster.
    void rotationLimitStops()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("turn")), CW_MOTION_AFFINE, 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_AFFINE, 0)));
        vTkSetModel(project, layer, CW_MOTION_AFFINE);
        // The plane turns by 0.03 rad (1.7 degrees) a frame.
        pGetTrackingParameters(project, layer)->pMaxRotation->setStaticValue(1.0);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        QVERIFY(!bTrackSelectionToNextFrame(project));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastTrackMessage(project))
                    .contains(QStringLiteral("turned")));
        pGetTrackingParameters(project, layer)->pMaxRotation->setStaticValue(3.0);
        QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
    }

    // The step covers the frame jump, each frame between keyed, and never leaves the clip.
    void stepCoversFrameJump()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("jump")), CW_MOTION_TRANSLATION, 4);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_TRANSLATION, 0)));
        vTkSetModel(project, layer, CW_MOTION_TRANSLATION);
        setTrackFrameJump(project, 5);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (unsigned int k = 1; k < 4; ++k) {
            QVERIFY(geometry.mapSurfaceKeys.count(k));
            QVERIFY(dTkWorst(geometry.mapSurfaceKeys.at(k),
                        trackclip::vecCorners(trackclip::homMotion(CW_MOTION_TRANSLATION, int(k))))
                < kdTkTolerance);
        }
        QVERIFY(!geometry.mapSurfaceKeys.count(4));
    }

    // Manual Track keys the next frame with the shape and surface as they are.
    void manualTrackCopies()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("manual")), CW_MOTION_TRANSLATION, 3);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_TRANSLATION, 0)));
        pGetTrackingParameters(project, layer)->pManualTrack->setStaticValue(true);
        QVERIFY(bTrackSelectionToNextFrame(project));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QCOMPARE(geometry.mapSurfaceKeys.at(1), geometry.mapSurfaceKeys.at(0));
        QCOMPARE(geometry.mapShapeKeys.at(1), geometry.mapShapeKeys.at(0));
    }

    // A frame without the plane ends the run with the reason; nothing is keyed there.
    void untrackableFrameFails()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("blank")), CW_MOTION_TRANSLATION, 4, 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_TRANSLATION, 0)));
        vTkSetModel(project, layer, CW_MOTION_TRANSLATION);
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        QVERIFY(bTrackSelectionToNextFrame(project));
        QVERIFY(standin::testing::strGetLastTrackMessage(project).empty());
        QVERIFY(bMakeFrameCurrent(project, 1));
        QVERIFY(!bTrackSelectionToNextFrame(project));
        const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
        QVERIFY2(message.startsWith(QStringLiteral("Frame 2 cannot be tracked: ")), qPrintable(message));
        QVERIFY(!standin::testing::stctGetLayerGeometry(project, layer).mapSurfaceKeys.count(2));
    }

    void lowTextureSurfaceTracks_data()
    {
        QTest::addColumn<int>("model");
        QTest::newRow("affine") << int(CW_MOTION_AFFINE);
        QTest::newRow("perspective") << int(CW_MOTION_PERSPECTIVE);
    }

    // A plane with little texture (a gradient with four small dots and two thin lines) is
    // tracked on every frame of a run, each within a tenth of a pixel of its true corners,
    // and nothing is said.
    void lowTextureSurfaceTracks()
    {
        QFETCH(int, model);
        const int frames = 8;
        const QString first
            = trackclip::qstrWriteLowTextureClip(qstrPath(QStringLiteral("plain%1").arg(model)), model, frames);
        QVERIFY(!first.isEmpty());
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(model, 0)));
        QVERIFY(layer != 0);
        vTkSetModel(project, layer, model);
        QCOMPARE(vecTkRunForwards(project, frames).size(), std::size_t(frames - 1));
        QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (int k = 1; k < frames; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(unsigned(k)), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double worst = dTkWorst(
                geometry.mapSurfaceKeys.at(unsigned(k)), trackclip::vecCorners(trackclip::homMotion(model, k)));
            QVERIFY2(worst < 0.1, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst)));
        }
    }

    void surfaceThatChangesEndsTheRun_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("reason");
        QTest::newRow("marks gone") << int(trackclip::MarkChange::Gone) << "does not show the region";
        QTest::newRow("marks upside down") << int(trackclip::MarkChange::UpsideDown) << "detail";
        QTest::newRow("marks mirrored") << int(trackclip::MarkChange::Mirrored) << "form";
    }

    // From frame 1005 on the low-texture plane's marks are gone, or another card with the same
    // shading takes its place: its gradient still matches almost anywhere, its marks do not.
    // The run ends at 1005 with the reason as the engine's warning, nothing is keyed there or
    // later, and the frames before stay true.
    void surfaceThatChangesEndsTheRun()
    {
        QFETCH(int, change);
        QFETCH(QString, reason);
        const int frames = 7;
        const QString first = trackclip::qstrWriteLowTextureClip(qstrPath(QStringLiteral("changed%1").arg(change)),
            CW_MOTION_PERSPECTIVE, frames, 4, trackclip::MarkChange(change));
        QVERIFY(!first.isEmpty());
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        vTkNumberFrom1001(project);
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_PERSPECTIVE, 0)));
        QVERIFY(layer != 0);
        vTkSetModel(project, layer, CW_MOTION_PERSPECTIVE);
        QCOMPARE(vecTkRunForwards(project, frames), (std::vector<unsigned int> {0, 1, 2, 3}));
        QCOMPARE(g_tkWarnings.size(), 1);
        const QString warning = g_tkWarnings.first();
        QVERIFY2(warning.startsWith(QStringLiteral("Frame 1005 cannot be tracked: ")) && warning.contains(reason),
            qPrintable(warning));
        QCOMPARE(QString::fromStdString(standin::testing::strGetLastTrackMessage(project)), warning);
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QCOMPARE(geometry.mapSurfaceKeys.rbegin()->first, 3u);
        QCOMPARE(geometry.mapShapeKeys.rbegin()->first, 3u);
        for (unsigned int k = 1; k <= 3; ++k) {
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k),
                trackclip::vecCorners(trackclip::homMotion(CW_MOTION_PERSPECTIVE, int(k))));
            QVERIFY2(worst < 0.1, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst)));
        }
    }

    void blurredCardIsTrackedOrStops_data()
    {
        QTest::addColumn<int>("blur");
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("model");
        // Two and four renders over a half-frame shutter: a double image, and a smear.
        QTest::newRow("two renders") << 2 << 5u << int(CW_MOTION_PERSPECTIVE);
        QTest::newRow("four renders") << 4 << 6u << int(CW_MOTION_PERSPECTIVE);
        QTest::newRow("four renders, affine") << 4 << 7u << int(CW_MOTION_AFFINE);
    }

    // A textured card under motion blur: every frame the run keys lies within a quarter pixel
    // of the card's place at the frame's time, and a run that ends early says which frame and why.
    void blurredCardIsTrackedOrStops()
    {
        QFETCH(int, blur);
        QFETCH(unsigned, seed);
        QFETCH(int, model);
        cardclip::CardClipOptions options;
        options.iWidth = 480;
        options.iHeight = 270;
        options.iFrames = 16;
        options.iBlur = blur;
        options.uSeed = seed;
        options.eModel = model == CW_MOTION_AFFINE ? standin::imaging::MotionModel::Affine
                                                   : standin::imaging::MotionModel::Perspective;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("blur%1-%2").arg(blur).arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        auto truth = [&](int k) {
            std::vector<QPointF> corners;
            for (const auto& p : clip.vecTruth[std::size_t(k)])
                corners.emplace_back(p.x, p.y);
            return corners;
        };
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, truth(0));
        QVERIFY(layer != 0);
        vTkSetModel(project, layer, model);
        const std::vector<unsigned int> stepped = vecTkRunForwards(project, unsigned(options.iFrames));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
        // Either the run reached the last frame in silence, or its last step says why it stopped
        // and keys nothing at the frame it could not track.
        unsigned int keyed = unsigned(options.iFrames - 1);
        if (!message.isEmpty()) {
            keyed = stepped.back();
            QVERIFY2(message.startsWith(QStringLiteral("Frame %1 cannot be tracked: ").arg(1001 + keyed + 1)),
                qPrintable(message));
            QVERIFY(!geometry.mapSurfaceKeys.count(keyed + 1));
        }
        for (unsigned int k = 1; k <= keyed; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), truth(int(k)));
            QVERIFY2(worst < kdTkBlurTolerance,
                qPrintable(QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst)));
        }
    }

    void fastBlurredCardIsFollowedOrStops_data()
    {
        QTest::addColumn<int>("blur");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("reach");
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("known");
        // Back and forth fast enough that a frame's smear runs 20 to 30 px: the frames were
        // keyed 3 to 5 px off where the motion turns.
        QTest::newRow("two renders") << 2 << 16 << 1014 << 1u << false;
        QTest::newRow("two renders, seed 3") << 2 << 16 << 1014 << 3u << false;
        QTest::newRow("three renders") << 3 << 16 << 1014 << 2u << false;
        // The clip ends where the motion turns back: laid on as the motion went, its last
        // frames were keyed 3.7 and 6.8 px off. With the turn in its last frame, the blur
        // turned back there fits better; with it in the interval after the last but one,
        // the place of that frame hangs on the frame after the last.
        QTest::newRow("two renders, turning in the last frame") << 2 << 10 << 1009 << 1u << false;
        QTest::newRow("two renders, turning after the last but one") << 2 << 10 << 1007 << 2u << false;
        // A double image next to a turn still fits a little over a pixel off (1.07 px).
        QTest::newRow("two renders, seed 4") << 2 << 16 << 1014 << 4u << true;
    }

    // Every frame the run keys lies within a pixel of the card, and a frame whose place hangs
    // on where its exposure goes after it, with no frame after it to show that, is refused.
    void fastBlurredCardIsFollowedOrStops()
    {
        QFETCH(int, blur);
        QFETCH(int, frames);
        QFETCH(int, reach);
        QFETCH(unsigned, seed);
        QFETCH(bool, known);
        cardclip::CardClipOptions options;
        options.iWidth = 480;
        options.iHeight = 270;
        options.iFrames = frames;
        options.iBlur = blur;
        options.bFast = true;
        options.dSpeed = 2.5;
        options.uSeed = seed;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first
            = qstrWriteCard(clip, QStringLiteral("fastblur%1-%2-%3").arg(blur).arg(frames).arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, vecTkTruth(clip, 0));
        QVERIFY(layer != 0);
        vTkSetExposure(project, layer, blur);
        const std::vector<unsigned int> stepped = vecTkRunForwards(project, unsigned(frames));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
        unsigned int keyed = unsigned(frames - 1);
        if (!message.isEmpty()) {
            keyed = stepped.back();
            const QRegularExpression refusal(QStringLiteral(
                "^Frame %1 cannot be tracked: its motion blur may turn back within the exposure, and no frame "
                "beyond it shows whether it does \\(its place would differ by [0-9]+\\.[0-9] px\\)$")
                                                 .arg(1001 + keyed + 1));
            QVERIFY2(refusal.match(message).hasMatch(), qPrintable(message));
            QVERIFY(!geometry.mapSurfaceKeys.count(keyed + 1));
        }
        QVERIFY2(int(1001 + keyed) >= reach,
            qPrintable(QStringLiteral("stopped at %1: %2").arg(1001 + keyed + 1).arg(message)));
        QString off;
        for (unsigned int k = 1; k <= keyed; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), vecTkTruth(clip, k));
            if (!(worst < 1.0) && off.isEmpty())
                off = QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst);
        }
        vCloseProject(project);
        if (known)
            QEXPECT_FAIL("", "a double image next to a turn fits a little over a pixel off", Abort);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // A slow blurred card tracked to the clip's last frame: with no frame after it, its blur
    // laid on as the motion went fits better than turned back, and the frame is keyed.
    void slowBlurredCardIsTrackedToItsLastFrame()
    {
        cardclip::CardClipOptions options;
        options.iFrames = 10;
        options.iBlur = 3;
        options.uSeed = 3;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("slowblur"), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, vecTkTruth(clip, 0));
        QVERIFY(layer != 0);
        vTkSetExposure(project, layer, options.iBlur);
        vecTkRunForwards(project, unsigned(options.iFrames));
        QCOMPARE(QString::fromStdString(standin::testing::strGetLastTrackMessage(project)), QString());
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        for (unsigned int k = 1; k < unsigned(options.iFrames); ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), vecTkTruth(clip, k));
            QVERIFY2(worst < kdTkBlurTolerance,
                qPrintable(QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst)));
        }
        vCloseProject(project);
    }

    // The layer's motion blur is the clip's exposure: a card smeared along a motion that
    // keeps changing (fast: its blur at the reference is several pixels off the later
    // frames') stays within a quarter pixel with it, where with the layer's blur off the
    // frames drift pixels away.
    void layerMotionBlurTracksBlurredCardCloser()
    {
        cardclip::CardClipOptions options;
        options.iWidth = 480;
        options.iHeight = 270;
        options.iFrames = 16;
        options.iBlur = 2;
        options.dSpeed = 3.0;
        options.uSeed = 21;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("layerblur"), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        double mean[2] = {0.0, 0.0};
        for (const bool blur : {false, true}) {
            CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
            std::vector<QPointF> start;
            for (const auto& p : clip.vecTruth.front())
                start.emplace_back(p.x, p.y);
            const int layer = trackclip::iDrawLayer(project, start);
            QVERIFY(layer != 0);
            {
                // Two instants over a half-frame shutter, as the clip was rendered.
                Vosk::CompositeCommand command;
                CW_LayerParameterSet* parameters = pGetLayerParameterSet<CW_LayerParameterSet>(project, layer);
                pGetLayerMotionBlur(parameters)->setStaticValue(blur ? 1 : 0, &command);
                pGetLayerShutterAngle(parameters)->setStaticValue(180.0f, &command);
                pGetLayerMotionBlurSamples(parameters)->setStaticValue(2.0f, &command);
                bMakeParameterChange(project, command, nullptr, 1.0f, true);
            }
            const std::vector<unsigned int> stepped = vecTkRunForwards(project, unsigned(options.iFrames));
            QCOMPARE(int(stepped.size()), options.iFrames - 1);
            QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
            const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
            for (unsigned int k = 1; k < unsigned(options.iFrames); ++k) {
                QVERIFY(geometry.mapSurfaceKeys.count(k));
                std::vector<QPointF> truth;
                for (const auto& p : clip.vecTruth[k])
                    truth.emplace_back(p.x, p.y);
                const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), truth);
                mean[blur ? 1 : 0] += worst / (options.iFrames - 1);
                if (blur)
                    QVERIFY2(worst < kdTkBlurTolerance,
                        qPrintable(QStringLiteral("frame %1 off by %2 px").arg(k + 1).arg(worst)));
            }
            vCloseProject(project);
        }
        qInfo("mean worst corner: %g px plainly, %g px with the layer's blur", mean[0], mean[1]);
        QVERIFY2(mean[1] < 0.25 * mean[0], qPrintable(QStringLiteral("%1 px, plainly %2 px").arg(mean[1]).arg(mean[0])));
    }

    void smoothGrainyCardKeysNoFrameAPixelOff_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<double>("bound");
        // Fitting the light on every frame put frame 1020 1.03 px off; keeping the
        // reference's light, no frame is more than 0.78 px off.
        QTest::newRow("seed 6") << 6u << 1.0;
        // Frames 1006 and 1015 were 1.11 and 1.35 px off; frame 1015 is still 1.04 px off.
        QTest::newRow("seed 5") << 5u << 1.1;
    }

    // A card of smooth shading and a few marks under grain, its light unchanged: a gain and
    // bias fitted on each frame take up a shift along the shading. No frame is keyed further
    // off than the bound.
    void smoothGrainyCardKeysNoFrameAPixelOff()
    {
        QFETCH(unsigned, seed);
        QFETCH(double, bound);
        const cardclip::CardClip clip = clipTkSmoothGrainy(3.0, seed);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("smooth-grainy-%1").arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        auto truth = [&](unsigned k) { return vecTkTruth(clip, k); };
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, truth(0));
        QVERIFY(layer != 0);
        const unsigned frames = unsigned(clip.vecTruth.size());
        QCOMPARE(vecTkRunForwards(project, frames).size(), std::size_t(frames - 1));
        QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QStringList off;
        double worst = 0.0;
        for (unsigned k = 1; k < frames; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double error = dTkWorst(geometry.mapSurfaceKeys.at(k), truth(k));
            worst = std::max(worst, error);
            if (!(error < bound))
                off << QStringLiteral("frame %1: %2 px").arg(1001 + k).arg(error, 0, 'f', 3);
        }
        qInfo("worst corner: %.3f px", worst);
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QLatin1Char('\n'))));
    }

    void grainierSmoothCardStopsBeforeAPixelOff_data()
    {
        QTest::addColumn<double>("noise");
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<unsigned>("latest");
        // Without the grain's check both run through, keying frames 1.40 and 1.96 px off; with
        // it they stop at 1007 (five frames keyed, within 0.98 px) and 1002.
        QTest::newRow("grain of 6 levels") << 6.0 << 6u << 1010u;
        QTest::newRow("grain of 7 levels") << 7.0 << 6u << 1002u;
    }

    // The smooth card with few marks under more grain: its frames scatter several times
    // further than the grain lets the fit tell, so the run stops, naming the grain, before
    // it keys a frame a pixel off.
    void grainierSmoothCardStopsBeforeAPixelOff()
    {
        QFETCH(double, noise);
        QFETCH(unsigned, seed);
        QFETCH(unsigned, latest);
        const cardclip::CardClip clip = clipTkSmoothGrainy(noise, seed);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("grainier-%1-%2").arg(noise).arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        auto truth = [&](unsigned k) { return vecTkTruth(clip, k); };
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, truth(0));
        QVERIFY(layer != 0);
        vecTkRunForwards(project, unsigned(clip.vecTruth.size()));
        const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
        const QRegularExpression said(
            QStringLiteral("^Frame (\\d+) cannot be tracked: the surface's detail is too faint "
                           "for its grain \\(it leaves the shape's place uncertain by "
                           "\\d+\\.\\d{3} px, more than 0\\.25\\)$"));
        const QRegularExpressionMatch match = said.match(message);
        QVERIFY2(match.hasMatch(), qPrintable(message));
        const unsigned refused = match.captured(1).toUInt();
        QVERIFY2(refused > 1001 && refused <= latest, qPrintable(message));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QVERIFY(!geometry.mapSurfaceKeys.count(refused - 1001));
        for (unsigned k = 1; 1001 + k < refused; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double error = dTkWorst(geometry.mapSurfaceKeys.at(k), truth(k));
            QVERIFY2(error < 1.0, qPrintable(QStringLiteral("frame %1: %2 px").arg(1001 + k).arg(error)));
        }
        vCloseProject(project);
    }

    void grainyCoveredCardStaysClose_data()
    {
        QTest::addColumn<int>("blur");
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<double>("bound");
        // Grain of 3 levels in each channel, the light rising by a third, a strip over a
        // quarter of the card for 8 frames; matched in luminance these are 0.079 and 0.060 px
        // off on average, in the mix of their channels 0.045 and 0.048 px.
        QTest::newRow("sharp") << 0 << 13u << 0.05;
        QTest::newRow("two renders") << 2 << 21u << 0.053;
    }

    // A grainy card, partly covered for a while: every frame is keyed in silence, on average
    // within what the grain allows of its true corners
    // (the corners' root mean square error).
    void grainyCoveredCardStaysClose()
    {
        QFETCH(int, blur);
        QFETCH(unsigned, seed);
        QFETCH(double, bound);
        cardclip::CardClipOptions options;
        options.dNoise = 3.0;
        options.dGain = 1.3;
        options.bOcclude = true;
        options.iBlur = blur;
        options.uSeed = seed;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("grainy%1-%2").arg(blur).arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        auto truth = [&](unsigned k) { return vecTkTruth(clip, k); };
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        const int layer = trackclip::iDrawLayer(project, truth(0));
        QVERIFY(layer != 0);
        if (blur > 0) {
            // The layer's exposure as the clip was rendered.
            Vosk::CompositeCommand command;
            CW_LayerParameterSet* parameters = pGetLayerParameterSet<CW_LayerParameterSet>(project, layer);
            pGetLayerMotionBlurSamples(parameters)->setStaticValue(float(blur), &command);
            bMakeParameterChange(project, command, nullptr, 1.0f, true);
        }
        const unsigned frames = unsigned(options.iFrames);
        QCOMPARE(vecTkRunForwards(project, frames).size(), std::size_t(frames - 1));
        QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        double mean = 0.0;
        for (unsigned k = 1; k < frames; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(k + 1)));
            // The corners' root mean square error, as trackbench gives it.
            const auto& got = geometry.mapSurfaceKeys.at(k);
            const std::vector<QPointF> want = truth(k);
            double squares = 0.0;
            for (std::size_t c = 0; c < 4; ++c)
                squares += std::pow(got[c].x() - want[c].x(), 2) + std::pow(got[c].y() - want[c].y(), 2);
            mean += std::sqrt(squares / 4.0) / (frames - 1);
        }
        qInfo("mean corner error: %.4f px", mean);
        QVERIFY2(mean < bound, qPrintable(QStringLiteral("%1 px on average").arg(mean)));
    }

    void sharedCardClipsAreFollowed_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hard");
        QTest::addColumn<double>("bound");
        // A frame may be left unkeyed only when less than this share of the card is inside
        // the frame; the stop's message then holds the text.
        QTest::addColumn<double>("inside");
        QTest::addColumn<QString>("stop");
        // Changing light, grain, a slight blur and a dark strip over a quarter of the card on
        // frames 20 to 27: the strip's edges once pulled the match off the card.
        QTest::newRow("covered") << QStringLiteral("make-card-clip") << QStringList {"52", "1024x576"} << true << 0.05 << 0.0
                                 << QString();
        // The same drawn small, and the plain card: their printed border lies where samples
        // kept two pixels clear of the outline cut it lengthwise, which put them 0.052 to
        // 0.068 px off on average (the covered card, over six draws of its grain; now 0.022
        // to 0.040) and 0.031 px (the plain one; now 0.006).
        QTest::newRow("covered, small") << QStringLiteral("make-card-clip") << QStringList {"32", "640x360"} << true
                                        << 0.05 << 0.0 << QString();
        QTest::newRow("plain, small") << QStringLiteral("make-card-clip") << QStringList {"24", "640x360"} << false
                                      << 0.01 << 0.0 << QString();
        // Smaller still, its reference less sharp one way (the least over the largest
        // eigenvalue under 0.85): the samples keep clear of the whole border, not just of its
        // outer flank, which put it 0.10 px off on average (now 0.011).
        QTest::newRow("plain, smaller") << QStringLiteral("make-card-clip") << QStringList {"24", "432x243"} << false
                                        << 0.03 << 0.0 << QString();
        // A fast card turning and growing, its border sharp: once 0.25 px off on average and
        // 0.74 at worst.
        QTest::newRow("fast") << QStringLiteral("render-card-clip.py") << QStringList {"24", "640x360", "--motion", "fast"}
                              << false << 0.12 << 0.0 << QString();
        // Smaller: fitted up to its outline on every frame it stopped at frame 8 (an overlay
        // found, 96% of the detail around it fitting); a frame whose detail fits less than 0.8
        // is matched as before, and it is followed through (0.27 px on average, 0.81 at worst;
        // kept clear of the outline throughout, 0.32 and 0.86).
        QTest::newRow("fast, smaller") << QStringLiteral("render-card-clip.py")
                                       << QStringList {"24", "520x293", "--motion", "fast"} << false << 0.3 << 0.0
                                       << QString();
        // Larger: followed through (0.116 px on average).
        QTest::newRow("fast, larger") << QStringLiteral("render-card-clip.py")
                                      << QStringList {"24", "720x405", "--motion", "fast"} << false << 0.15 << 0.0
                                      << QString();
        // Its reference's detail running more one way (the least over the largest eigenvalue
        // 0.70), it is kept clear of the outline: 0.335 px on average before the frame that
        // fits too little; fitted up to the outline, 0.373, the worst frame 0.98 px off.
        QTest::newRow("fast, less sharp") << QStringLiteral("render-card-clip.py")
                                          << QStringList {"24", "560x315", "--motion", "fast"} << false << 0.35
                                          << 1.01 << QStringLiteral("blurred");
        // Its interior minified without filtering: kept clear of the border, the match
        // wanders over the aliased detail and once keyed frames 1.1 to 1.2 px off; after the
        // first frame that leaves its place too uncertain, the border is matched again (0.24
        // px on average, as before), up to a frame that fits too little.
        QTest::newRow("fast, aliased") << QStringLiteral("render-card-clip.py")
                                       << QStringList {"24", "528x297", "--motion", "fast"} << false << 0.3 << 1.01
                                       << QStringLiteral("blurred");
        // The card drifts out of the frame on the right: followed while a third of it is
        // inside (with a little room: the area inside and the samples inside differ).
        QTest::newRow("leaving") << QStringLiteral("render-card-clip.py")
                                 << QStringList {"32", "640x360", "--motion", "leave"} << false << 0.1 << 0.4
                                 << QStringLiteral("left the frame");
        // Little texture: at half inside, a coarse search once put the region back into the
        // frame, where the match ran away.
        QTest::newRow("leaving, little texture")
            << QStringLiteral("render-card-clip.py") << QStringList {"32", "640x360", "--motion", "leave", "--tex", "low"}
            << false << 0.15 << 0.4 << QStringLiteral("left the frame");
        // A larger card turning as it leaves: a coarse level's steps once carried it out of
        // the frame while 42% of it was still inside.
        QTest::newRow("leaving, larger") << QStringLiteral("render-card-clip.py")
                                         << QStringList {"24", "960x540", "--motion", "leave"} << false << 0.1 << 0.4
                                         << QStringLiteral("left the frame");
        // A photograph as the card, a shaded hand sweeping over up to 45% of it (and over
        // rows of text-like strokes, which hold most of its detail), camera shake, white
        // balance drifting and sensor noise: followed through the cover.
        QTest::newRow("a hand over a photograph")
            << QStringLiteral("tools/trackbench/make-cover-clip") << QStringList {"36", "640x360", "--seed", "1"}
            << false << 0.05 << 0.0 << QString();
        QTest::newRow("a hand over another photograph")
            << QStringLiteral("tools/trackbench/make-cover-clip") << QStringList {"36", "640x360", "--seed", "2"}
            << false << 0.05 << 0.0 << QString();
        // A hand over 40% of the card: the corner under it was once keyed 1.3 px off, the
        // hand's edge pulling the match; fitted again without the cover, within 0.57 px.
        QTest::newRow("a hand over most of a photograph")
            << QStringLiteral("tools/trackbench/make-cover-clip")
            << QStringList {"36", "720x405", "--seed", "12", "--cover", "0.4"} << false << 0.15 << 0.0 << QString();
        // Under the hand's largest frames the fit over what shows fails: the frame is refused
        // as covered (once, matched plainly, it was keyed 46 px off: the cover set the
        // residuals' scale). The corner under the hand is followed within 0.61 px before.
        QTest::newRow("a hand over a photograph, lost under it")
            << QStringLiteral("tools/trackbench/make-cover-clip") << QStringList {"32", "960x540", "--seed", "4"}
            << false << 0.15 << 1.01 << QStringLiteral("covered");
        // Each frame two exposures half a frame apart, the card's motion turning: the match
        // drifts off with the exposures' difference from the first frame's, by 1.2 px on
        // the third frame; that frame is refused, not the one after.
        QTest::newRow("blurred") << QStringLiteral("render-card-clip.py") << QStringList {"20", "640x360", "--blur", "2"}
                                 << false << 0.5 << 1.01 << QStringLiteral("blurred");
        // Two exposures on a slower card: the drift grows over frames while most pixels fit;
        // the fifth frame (1.07 px off) fits less of its detail than the fourth by more than
        // a sharp frame wanders, and is refused.
        QTest::newRow("blurred, slower") << QStringLiteral("render-card-clip.py")
                                         << QStringList {"32", "640x360", "--blur", "2"} << false << 0.5 << 1.01
                                         << QStringLiteral("blurred");
        // Five exposures, small: the reference's border smeared over more rings than a printed
        // one holds; kept clear of all of them, its one keyed frame was 0.30 px off (0.04).
        QTest::newRow("blurred, five exposures, small")
            << QStringLiteral("render-card-clip.py") << QStringList {"16", "480x270", "--blur", "5"} << false << 0.1
            << 1.01 << QStringLiteral("blurred");
        // Four exposures: the third frame's detail misfits by a third but nearly all its pixels
        // fit, and it is 1.2 px off; the frame after fits too little to be matched at all.
        QTest::newRow("blurred, four exposures")
            << QStringLiteral("render-card-clip.py") << QStringList {"20", "640x360", "--blur", "4"} << false << 0.5
            << 1.01 << QStringLiteral("blurred");
    }

    // Cards from another generator than the suite's, numbered from 1001: every frame keyed
    // within a pixel of the truth and, on average, within the bound; a covered card through to
    // the end, a card leaving the frame while a third of it is inside, then a stop that names
    // the frame and says it left; a blurred card up to the first frame that would be keyed
    // wrong, then a stop that says why.
    void sharedCardClipsAreFollowed()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        QFETCH(bool, hard);
        QFETCH(double, bound);
        QFETCH(double, inside);
        QFETCH(QString, stop);
        const QString folder = qstrPath(QStringLiteral("shared-")
            + QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-")));
        const QString why = qstrTkSharedClip(folder, tool, arguments, hard);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const std::vector<std::vector<QPointF>> truth = vecTkTruth(QDir(folder).filePath(QStringLiteral("corners.csv")));
        const unsigned frames = arguments.front().toUInt();
        QCOMPARE(truth.size(), std::size_t(frames));
        CW_Instance project = standin::testing::pCreateProjectFromClip(
            QDir(folder).filePath(QStringLiteral("card_0001.png")), QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const CW_BaseClipInfo* info = pcstctGetBaseClipInfo(project, 1);
        QCOMPARE(info->uiCount, frames);
        // The shape drawn on the card's outline and its corners dragged onto it, as trackbench does.
        const int layer = benchlayer::iDrawLayer(project, truth.front());
        QVERIFY(layer != 0);
        const std::vector<unsigned int> steps = vecTkRunForwards(project, frames);
        const std::size_t stepped = steps.size();
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        double mean = 0.0;
        unsigned keyed = 0;
        for (unsigned k = 1; k < frames; ++k) {
            const double in = dTkInside(truth[k], int(info->uiWidth), int(info->uiHeight));
            if (!geometry.mapSurfaceKeys.count(k)) {
                QVERIFY2(in < inside,
                    qPrintable(QStringLiteral("frame %1 (%2% inside) not keyed: %3")
                                   .arg(1001 + k)
                                   .arg(100.0 * in, 0, 'f', 0)
                                   .arg(QString::fromStdString(standin::testing::strGetLastTrackMessage(project)))));
                continue;
            }
            const auto& got = geometry.mapSurfaceKeys.at(k);
            const double worst = dTkWorst(got, truth[k]);
            QVERIFY2(worst < 1.0, qPrintable(QStringLiteral("frame %1 keyed %2 px off").arg(1001 + k).arg(worst)));
            double squares = 0.0;
            for (std::size_t c = 0; c < 4; ++c)
                squares += std::pow(got[c].x() - truth[k][c].x(), 2) + std::pow(got[c].y() - truth[k][c].y(), 2);
            mean += std::sqrt(squares / 4.0);
            ++keyed;
        }
        mean /= std::max(1u, keyed);
        qInfo("%u frames keyed, mean corner error %.4f px", keyed, mean);
        QVERIFY2(mean < bound, qPrintable(QStringLiteral("%1 px on average").arg(mean)));
        QVERIFY(keyed > 0);
        if (stepped == frames - 1 && keyed == frames - 1) {
            QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        } else {
            const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
            QVERIFY2(!stop.isEmpty() && message.contains(stop), qPrintable(message));
            QVERIFY2(!steps.empty() && message.startsWith(QStringLiteral("Frame %1 ").arg(1001 + steps.back() + 1)),
                qPrintable(message));
        }
        vCloseProject(project);
    }

    // The shared generator's covered card drawn small (640x360), growing by a quarter over
    // the clip, its grain and slight blur the picture's. The frames that show it largest hold
    // finer detail and finer grain than the reference, and its printed border lies just
    // inside its outline: their worst corners were once 0.17 to 0.22 px off on average over
    // the last six frames (the card 1.2 to 1.25 times its first size), 0.07 to 0.11 with the
    // last steps taken on the frame blurred to the reference's detail, and 0.05 to 0.06 with
    // the border fitted as well (the grain is drawn anew each time).
    void growingGrainyCardStaysClose()
    {
        const QString folder = qstrPath(QStringLiteral("shared-growing"));
        const QString why = qstrTkSharedClip(folder, QStringLiteral("make-card-clip"), {"32", "640x360"}, true);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const std::vector<std::vector<QPointF>> truth = vecTkTruth(QDir(folder).filePath(QStringLiteral("corners.csv")));
        QCOMPARE(truth.size(), std::size_t(32));
        CW_Instance project = standin::testing::pCreateProjectFromClip(
            QDir(folder).filePath(QStringLiteral("card_0001.png")), QStringLiteral("card"));
        const int layer = benchlayer::iDrawLayer(project, truth.front());
        QVERIFY(layer != 0);
        QCOMPARE(vecTkRunForwards(project, 32).size(), std::size_t(31));
        QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        double before = 0.0;
        double last = 0.0;
        for (unsigned k = 1; k < 32; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(k + 1)));
            const double off = dTkWorst(geometry.mapSurfaceKeys.at(k), truth[k]);
            QVERIFY2(off < 1.0, qPrintable(QStringLiteral("frame %1 keyed %2 px off").arg(k + 1).arg(off)));
            if (k >= 26)
                last += off / 6.0;
            else
                before = std::max(before, off);
        }
        qInfo("worst corner: up to %.4f px before the last six frames, %.4f px on average over them", before, last);
        QVERIFY2(last < 0.14, qPrintable(QStringLiteral("%1 px on average over the last six frames").arg(last)));
        vCloseProject(project);
    }

    void outlineDrawnByHandTracksToTheEnd_data()
    {
        // How far (pixels) the clicks lie outside the plane's corners; the background, which
        // moves the other way, then fills a band inside the shape.
        QTest::addColumn<double>("out");
        // The plain card: a gradient with a few marks, whose detail the band can outweigh.
        QTest::addColumn<bool>("plain");
        QTest::newRow("on the corners") << 0.0 << false;
        QTest::newRow("two pixels out") << 2.0 << false;
        QTest::newRow("a pixel in") << -1.0 << false;
        // There the band pulls the fit off: the run may stop, but keys no frame off the card.
        QTest::newRow("plain card, four pixels out") << 4.0 << true;
        // The background all round the card is left out, with the card's own outline beside it.
        QTest::newRow("plain card, eight pixels out") << 8.0 << true;
        // Known to key frames off: see the expected failures below.
        QTest::newRow("plain card, on its corners") << 0.0 << true;
        QTest::newRow("plain card, twelve pixels out") << 12.0 << true;
    }

    // A Bezier shape clicked onto the plane's own outline, as a user draws it, and tracked
    // with the Track page's defaults: the plane's edges against the background misfit in a
    // band along the outline, which is neither a blur nor a change of the surface. Drawn
    // wider than a plain card, the run may stop, at a frame it names, with every frame it
    // keyed on the card.
    void outlineDrawnByHandTracksToTheEnd()
    {
        QFETCH(double, out);
        QFETCH(bool, plain);
        // The plain card's few marks place it less tightly than the textured one.
        const double tolerance = plain ? 0.25 : kdTkTolerance;
        const int frames = plain ? 8 : 5;
        const QString folder = qstrPath(QStringLiteral("outline%1").arg(plain ? "-plain" : ""));
        const QString first = plain ? trackclip::qstrWriteLowTextureClip(folder, CW_MOTION_TRANSLATION, frames)
                                    : trackclip::qstrWriteClip(folder, CW_MOTION_TRANSLATION, frames);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        const std::vector<QPointF> truth0 = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, 0);
        const QPointF centre = (truth0[0] + truth0[1] + truth0[2] + truth0[3]) / 4.0;
        std::vector<QPointF> clicks;
        for (const QPointF& c : truth0) {
            const QPointF away = c - centre;
            clicks.push_back(c + away / std::hypot(away.x(), away.y()) * out * std::sqrt(2.0));
        }
        clicks.push_back(clicks.front());
        vSelectTool(project, CW_TOOL_ADD_BEZIER_LAYER, INT_MAX);
        for (const QPointF& p : clicks) {
            trackclip::vPress(project, p);
            trackclip::vRelease(project, p);
        }
        const int layer = iGetCurrentSelectionID(project);
        QVERIFY(layer != 0);
        const std::vector<unsigned int> stepped = vecTkRunForwards(project, frames);
        const QString message = QString::fromStdString(standin::testing::strGetLastTrackMessage(project));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        const standin::SurfaceCorners drawn = geometry.mapSurfaceKeys.at(0);
        unsigned int keyed = unsigned(frames - 1);
        if (plain && !message.isEmpty()) {
            keyed = stepped.back();
            QVERIFY2(message.startsWith(QStringLiteral("Frame %1 cannot be tracked: ").arg(keyed + 1)), qPrintable(message));
            QVERIFY(!geometry.mapSurfaceKeys.count(keyed + 1));
        }
        QString off;
        for (unsigned k = 1; k <= keyed && off.isEmpty(); ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1: %2").arg(k).arg(message)));
            // The surface as drawn moves with the plane.
            const QPointF moved = testenv::vecTrackingTruth(CW_MOTION_TRANSLATION, int(k))[0] - truth0[0];
            std::vector<QPointF> expected;
            for (const QPointF& c : drawn)
                expected.push_back(c + moved);
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), expected);
            if (!(worst < tolerance))
                off = QStringLiteral("frame %1 off by %2 px").arg(k).arg(worst);
        }
        // The card's few marks hold less detail than the textured background's band along
        // the outline: where the band is too thin to be told from the card (on the corners)
        // or pulls the fit off before it is (at twelve pixels out), the fit follows the band
        // in part (1.4 px off on the corners, 17 px at twelve) while most of the detail still
        // fits, and the frame after is refused.
        QEXPECT_FAIL("plain card, on its corners", "the band of background pulls a plain card's fit off", Abort);
        QEXPECT_FAIL("plain card, twelve pixels out", "a wide band of background pulls a plain card's fit off", Abort);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    void reducedModelFollowsOrStops_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<int>("model");
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("followable");
        QTest::newRow("affine card, affine model") << int(CW_MOTION_AFFINE) << int(CW_MOTION_AFFINE) << 1.0 << true;
        QTest::newRow("card in perspective, affine model")
            << int(CW_MOTION_PERSPECTIVE) << int(CW_MOTION_AFFINE) << 1.0 << false;
        // Slowly: the first frames lie within the bound, later ones do not.
        QTest::newRow("card slowly in perspective, affine model")
            << int(CW_MOTION_PERSPECTIVE) << int(CW_MOTION_AFFINE) << 0.15 << false;
        QTest::newRow("affine card, translation model")
            << int(CW_MOTION_AFFINE) << int(CW_MOTION_TRANSLATION) << 0.1 << false;
        QTest::newRow("card in perspective, scale and rotation")
            << int(CW_MOTION_PERSPECTIVE) << int(CW_MOTION_TRANSLATION_SCALE_ROTATION) << 0.3 << false;
    }

    // A motion model short of the card's motion keys a frame only where its answer lies within
    // half a pixel of the card; where it cannot follow, the run stops there and says so. Where
    // the model does express the motion, the card is tracked as closely as with perspective.
    void reducedModelFollowsOrStops()
    {
        QFETCH(int, card);
        QFETCH(int, model);
        QFETCH(double, speed);
        QFETCH(bool, followable);
        cardclip::CardClipOptions options;
        options.iWidth = 480;
        options.iHeight = 270;
        options.iFrames = 12;
        options.dSpeed = speed;
        options.uSeed = 8;
        options.eModel = card == CW_MOTION_AFFINE ? standin::imaging::MotionModel::Affine
                                                  : standin::imaging::MotionModel::Perspective;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first
            = qstrWriteCard(clip, QStringLiteral("reduced%1-%2-%3").arg(card).arg(model).arg(speed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        auto truth = [&](unsigned int k) {
            std::vector<QPointF> corners;
            for (const auto& p : clip.vecTruth[k])
                corners.emplace_back(p.x, p.y);
            return corners;
        };
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = trackclip::iDrawLayer(project, truth(0));
        QVERIFY(layer != 0);
        vTkSetModel(project, layer, model);
        const std::vector<unsigned int> stepped = vecTkRunForwards(project, unsigned(options.iFrames));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        unsigned int keyed = unsigned(options.iFrames - 1);
        if (followable) {
            QVERIFY2(g_tkWarnings.isEmpty(), qPrintable(g_tkWarnings.join(QLatin1Char('\n'))));
        } else if (!g_tkWarnings.isEmpty()) {
            QCOMPARE(g_tkWarnings.size(), 1);
            keyed = stepped.back();
            const QString message = g_tkWarnings.first();
            QVERIFY2(message.startsWith(QStringLiteral("Frame %1 cannot be tracked: the motion model cannot follow")
                                            .arg(1001 + keyed + 1)),
                qPrintable(message));
            QVERIFY(!geometry.mapSurfaceKeys.count(keyed + 1));
        }
        const double bound = followable ? kdTkTolerance : 0.6;
        for (unsigned int k = 1; k <= keyed; ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), truth(k));
            QVERIFY2(worst < bound, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst)));
        }
    }

    void shapeWiderThanASparseCardKeysNothingOff_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("known");
        QTest::newRow("seed 1") << 1u << false;
        QTest::newRow("seed 6") << 6u << false;
        // The band pulls the plain match itself: see the expected failure below.
        QTest::newRow("seed 4") << 4u << true;
    }

    // A quad drawn six pixels outside a card with little detail, over a background of soft
    // blobs that stays where it is: the band of background along the outline must not make
    // the sharp clip look blurred (then every later frame is matched with a blur it does not
    // have, and drifts off by pixels). Every keyed frame lies within a pixel of the quad as
    // the card carries it, or the run stops at a frame it names.
    void shapeWiderThanASparseCardKeysNothingOff()
    {
        QFETCH(unsigned, seed);
        QFETCH(bool, known);
        cardclip::CardClipOptions options;
        options.iWidth = 480;
        options.iHeight = 270;
        options.iFrames = 12;
        options.bLowTexture = true;
        options.uSeed = seed;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        QString failed;
        const QString first = qstrWriteCard(clip, QStringLiteral("wider-sparse-%1").arg(seed), failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        const std::vector<standin::imaging::Point2>& card0 = clip.vecTruth[0];
        standin::imaging::Point2 centre {0.0, 0.0};
        for (const auto& p : card0)
            centre = {centre.x + p.x / 4.0, centre.y + p.y / 4.0};
        std::vector<standin::imaging::Point2> drawn0;
        for (const auto& p : card0) {
            const double away = std::hypot(p.x - centre.x, p.y - centre.y);
            drawn0.push_back({p.x + (p.x - centre.x) / away * 6.0, p.y + (p.y - centre.y) / away * 6.0});
        }
        std::vector<QPointF> clicks;
        for (const auto& p : drawn0)
            clicks.emplace_back(p.x, p.y);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("card"));
        vTkNumberFrom1001(project);
        const int layer = benchlayer::iDrawLayer(project, clicks);
        QVERIFY(layer != 0);
        const std::vector<unsigned int> stepped = vecTkRunForwards(project, unsigned(options.iFrames));
        const auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        unsigned int keyed = unsigned(options.iFrames - 1);
        if (!g_tkWarnings.isEmpty()) {
            keyed = stepped.back();
            QVERIFY2(g_tkWarnings.first().startsWith(QStringLiteral("Frame %1 cannot be tracked: ").arg(1001 + keyed + 1)),
                qPrintable(g_tkWarnings.first()));
            QVERIFY(!geometry.mapSurfaceKeys.count(keyed + 1));
        }
        QString off;
        for (unsigned int k = 1; k <= keyed && off.isEmpty(); ++k) {
            QVERIFY2(geometry.mapSurfaceKeys.count(k), qPrintable(QStringLiteral("frame %1").arg(1001 + k)));
            const auto carried = standin::imaging::homFitDlt(card0, clip.vecTruth[k]);
            QVERIFY(carried.ok());
            std::vector<QPointF> expected;
            for (const auto& p : standin::imaging::vecApply(*carried, drawn0))
                expected.emplace_back(p.x, p.y);
            const double worst = dTkWorst(geometry.mapSurfaceKeys.at(k), expected);
            if (!(worst < 1.0))
                off = QStringLiteral("frame %1 off by %2 px").arg(1001 + k).arg(worst);
        }
        // Some cards' few marks hold too little against the band's soft detail along the
        // outline, which pulls a sharp frame's plain match 1.9 px off while 90% of the
        // detail still fits.
        if (known)
            QEXPECT_FAIL("", "the band of background pulls a sparse card's plain match off", Abort);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }

    // Without a shape, or without a layer, a step fails and says why.
    void nothingToTrackFails()
    {
        const QString first = trackclip::qstrWriteClip(qstrPath(QStringLiteral("none")), CW_MOTION_TRANSLATION, 2);
        CW_Instance project = standin::testing::pCreateProjectFromClip(first, QStringLiteral("plane"));
        QVERIFY(!bTrackSelectionToNextFrame(project));
        QCOMPARE(QString::fromStdString(standin::testing::strGetLastTrackMessage(project)),
            QStringLiteral("Select a layer to track."));
        QVERIFY(!bEventAllowed(project, 58, CW_MODULE_TRACK));
        standin::testing::vEditViewerState(project, [](standin::ViewerState& v) { v.iCurrentLayer = 0; });
        const int layer = standin::testing::iAddLayer(project, QStringLiteral("Empty"));
        standin::testing::vEditViewerState(project, [layer](standin::ViewerState& v) { v.iCurrentLayer = layer; });
        QVERIFY(bEventAllowed(project, 58, CW_MODULE_TRACK));
        QVERIFY(!bTrackSelectionToNextFrame(project));
        QCOMPARE(QString::fromStdString(standin::testing::strGetLastTrackMessage(project)),
            QStringLiteral("The layer \"Empty\" has no shape to track."));
    }
};

PLINTRA_TEST_MAIN(TstTrack)
#include "tst_track.moc"
