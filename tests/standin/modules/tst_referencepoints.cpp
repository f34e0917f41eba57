// Reference points through the engine calls the AdjustTrack page makes, on a generated plane
// whose true corners are known: which point is active where, nudges that move the surface,
// master frames, auto-nudge correcting a drifting track to the truth, the undo steps, the
// project file, and the tracking-data import of what the export writes.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackingClips.h"
#include "common/CardClipFiles.h"

#include "Vosk.h"
#include "standin/imaging/Parallel.h"
#include "standin/model/LayerGeometry.h"
#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QWidget>
#include <QXmlErrorHandler>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

namespace {

namespace sit = standin::testing;

// The corner ids.
constexpr int kaRpCorners[4] = {CW_CORNER_LOWER_LEFT, CW_CORNER_LOWER_RIGHT, CW_CORNER_UPPER_LEFT, CW_CORNER_UPPER_RIGHT};

// One point per surface corner at the current frame, as entering the page makes them.
void vRpMakeCornerPoints(CW_Instance project)
{
    CW_MacroCommand macro(QStringLiteral("CreateReferencePoints"));
    vStorePreEventTooState(project);
    for (const int corner : kaRpCorners) {
        float x = 0.0f;
        float y = 0.0f;
        bool failed = true;
        vGetSurfacePosition(project, corner, x, y, failed);
        QVERIFY(!failed && x < CW_NO_POSITION);
        const int offset = newReferencePoint(project, corner, x, y, true, &macro);
        setActiveReferencePoint(project, uiGetFrameNumber(project), corner, offset, &macro);
    }
    vLogCommand(project, &macro);
    vStorePostEventTooState(project);
    setCurrentReferencePoint(project, CW_CORNER_LOWER_LEFT, 0, -1);
}

// A handler that records what the import reports and shows nothing.
class RpRecordingHandler : public QXmlErrorHandler {
public:
    bool warning(const QXmlParseException& e) override
    {
        messages << e.message();
        return true;
    }
    bool error(const QXmlParseException& e) override
    {
        messages << e.message();
        return false;
    }
    bool fatalError(const QXmlParseException& e) override { return error(e); }
    QString errorString() const override { return messages.value(messages.size() - 1); }
    QStringList messages;
};

// A window that counts its paints.
class RpPaintCounter : public QWidget {
public:
    int iPaints = 0;
    std::function<void()> onPaint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++iPaints;
        if (onPaint)
            onPaint();
    }
};

bool bRpSameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

class TstReferencePoints : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    static constexpr int kiFrames = 6;
    static constexpr int kiGrainyFrames = 12;

    QString qstrPath(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    QString qstrClip(int model)
    {
        const QString folder = qstrPath(QStringLiteral("model%1").arg(model));
        const QString first = QDir(folder).filePath(QStringLiteral("plane.1001.png"));
        return QFileInfo::exists(first) ? first : trackclip::qstrWriteClip(folder, model, kiFrames);
    }

    // A project of the clip, its frames shown from 1001 as the files are numbered.
    CW_Instance pProject(int model) { return pProject(qstrClip(model)); }
    CW_Instance pProject(const QString& first)
    {
        CW_Instance project = sit::pCreateProjectFromClip(first, QStringLiteral("plane"));
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        return project;
    }

    // A track that does not follow the plane: Manual Track keys the shape where it was drawn
    // at every frame (a motion model short of the plane's stops where it cannot follow).
    static constexpr int kiHeld = -1;

    // The plane of a clip, a layer drawn on its true corners at frame 0 and tracked to the
    // end with the given motion model (or kiHeld); frame 0 current again.
    CW_Instance pTracked(int clipModel, int trackModel, int& layer)
    {
        return pTracked(qstrClip(clipModel), clipModel, trackModel, layer);
    }
    CW_Instance pTracked(const QString& first, int clipModel, int trackModel, int& layer)
    {
        CW_Instance project = pProject(first);
        layer = trackclip::iDrawLayer(project, testenv::vecTrackingTruth(clipModel, 0));
        if (trackModel == kiHeld) {
            pGetTrackingParameters(project, layer)->pManualTrack->setStaticValue(true);
        } else {
            Vosk::CompositeCommand command;
            pGetTrackingParameters(project, layer)->pMotionModel->setStaticValue(trackModel, &command);
            bMakeParameterChange(project, command, nullptr, 1.0f, true);
        }
        bUpdateLayerFrameToCurrentFrame(project);
        for (int k = 0; k + 1 < kiFrames; ++k) {
            if (!bTrackSelectionToNextFrame(project))
                qWarning("track step %d: %s", k, sit::strGetLastTrackMessage(project).c_str());
            bMakeFrameCurrent(project, unsigned(k + 1));
        }
        bMakeFrameCurrent(project, 0);
        return project;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { sit::vReset(); }

    // The corner points lie on the surface at every frame, carried by it; fitting the
    // surface through them changes nothing and leaves no undo step.
    void cornerPointsFollowTheSurface()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("CreateReferencePoints"));
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        adjustSurfaceHomographies(project);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
        for (unsigned int frame = 0; frame < unsigned(kiFrames); ++frame)
            for (const int corner : kaRpCorners) {
                bool valid = false;
                const QPointF at = testenv::ptReferencePoint(project, corner, 0, frame, &valid);
                QVERIFY(valid);
                QVERIFY2(testenv::dApart(at, testenv::ptSurfaceCorner(project, layer, frame, corner)) < 1e-3,
                    qPrintable(QStringLiteral("corner %1 at frame %2").arg(corner).arg(frame)));
            }
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_LOWER_LEFT));
        QCOMPARE(getCurrentReferencePointOffsetID(project), 0);
        QCOMPARE(getCurrentReferencePointFrame(project), -1);
    }

    void activePointsFollowTheDirection_data()
    {
        QTest::addColumn<QList<int>>("made");
        QTest::addColumn<QList<int>>("active");
        // made: pairs of frame and direction (1 forwards, 0 backwards) of the points added
        // to the upper-left corner after its first one, made at frame 0.
        QTest::newRow("first only") << QList<int> {} << QList<int> {0, 0, 0, 0, 0, 0};
        QTest::newRow("forwards from 3") << QList<int> {3, 1} << QList<int> {0, 0, 0, 1, 1, 1};
        QTest::newRow("backwards up to 2") << QList<int> {2, 0} << QList<int> {1, 1, 1, 0, 0, 0};
        QTest::newRow("forwards, then backwards inside") << QList<int> {3, 1, 1, 0} << QList<int> {2, 2, 0, 1, 1, 1};
        QTest::newRow("backwards past a forwards one") << QList<int> {2, 1, 4, 0} << QList<int> {2, 2, 2, 2, 2, 1};
    }

    // A point made forwards is active from its frame on, one made backwards up to it; the
    // others keep the rest; a point is where the surface carries it only where it is active.
    void activePointsFollowTheDirection()
    {
        QFETCH(QList<int>, made);
        QFETCH(QList<int>, active);
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        for (int i = 0; i < made.size(); i += 2) {
            QVERIFY(bMakeFrameCurrent(project, unsigned(made[i])));
            const QPointF at = testenv::ptSurfaceCorner(project, layer, unsigned(made[i]), CW_CORNER_UPPER_LEFT);
            QCOMPARE(newReferencePoint(project, CW_CORNER_UPPER_LEFT, float(at.x() + 5), float(at.y() + 5),
                         made[i + 1] == 1, nullptr),
                i / 2 + 1);
        }
        for (int frame = 0; frame < kiFrames; ++frame) {
            QCOMPARE(getActiveReferencePoint(project, unsigned(frame), CW_CORNER_UPPER_LEFT), active[frame]);
            // The other corners are untouched.
            QCOMPARE(getActiveReferencePoint(project, unsigned(frame), CW_CORNER_UPPER_RIGHT), 0);
        }
        const auto points = sit::stctGetReferencePoints(project, layer);
        for (int offset = 0; offset < int(points.aCorners[CW_CORNER_UPPER_LEFT].size()); ++offset)
            for (int frame = 0; frame < kiFrames; ++frame) {
                bool valid = false;
                const QPointF at = testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, offset, unsigned(frame), &valid);
                const bool keyed = points.aCorners[CW_CORNER_UPPER_LEFT][std::size_t(offset)].mapKeys.count(
                                       unsigned(frame))
                    != 0;
                QCOMPARE(valid, keyed || active[frame] == offset);
                if (!valid)
                    QCOMPARE(at.x(), double(CW_NO_POSITION));
            }
        QCOMPARE(getActiveReferencePoint(project, 0, 4), -1);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, newReferencePoint(project, 4, 10.0f, 10.0f, true, nullptr));
    }

    // Deleting a point hands its frames to the point before it (or after, for the first
    // frames), moves the later offsets down and keeps the current point; it is an undo step
    // of its own, which gives everything back.
    void deletedPointHandsItsFramesOn()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        QVERIFY(bMakeFrameCurrent(project, 3));
        newReferencePoint(project, CW_CORNER_UPPER_LEFT, 80.0f, 60.0f, true, nullptr);
        QVERIFY(bMakeFrameCurrent(project, 1));
        newReferencePoint(project, CW_CORNER_UPPER_LEFT, 82.0f, 61.0f, false, nullptr);
        setCurrentReferencePoint(project, CW_CORNER_UPPER_LEFT, 2, -1);
        const auto before = sit::stctGetReferencePoints(project, layer);

        deleteReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, nullptr);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("DeleteReferencePoint"));
        const QList<int> expected {1, 1, 1, 0, 0, 0};
        for (int frame = 0; frame < kiFrames; ++frame)
            QCOMPARE(getActiveReferencePoint(project, unsigned(frame), CW_CORNER_UPPER_LEFT), expected[frame]);
        QCOMPARE(getCurrentReferencePointID(project), int(CW_CORNER_UPPER_LEFT));
        QCOMPARE(getCurrentReferencePointOffsetID(project), 1);

        // The current point itself: the corner's point active at the current frame takes over.
        deleteReferencePoint(project, CW_CORNER_UPPER_LEFT, 1, nullptr);
        QCOMPARE(getCurrentReferencePointOffsetID(project), 0);
        for (int frame = 0; frame < kiFrames; ++frame)
            QCOMPARE(getActiveReferencePoint(project, unsigned(frame), CW_CORNER_UPPER_LEFT), 0);

        bool rerender = false;
        QVERIFY(bUndo(project, rerender));
        QVERIFY(bUndo(project, rerender));
        QVERIFY(sit::stctGetReferencePoints(project, layer) == before);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, deleteReferencePoint(project, CW_CORNER_UPPER_LEFT, 3, nullptr));
    }

    void nudgeMovesTheSurfaceCorner_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        QTest::newRow("lower left right") << int(CW_CORNER_LOWER_LEFT) << 0.1f << 0.0f;
        QTest::newRow("upper right up") << int(CW_CORNER_UPPER_RIGHT) << 0.0f << 0.1f;
        QTest::newRow("lower right down and left") << int(CW_CORNER_LOWER_RIGHT) << -2.5f << -1.5f;
    }

    // A move keys the point at the frame, its upward step taking y down; the surface is
    // fitted through the four points there, so its corner moves by the same step and the
    // others stay; the shape keyed there moves with the plane. One macro, one undo step.
    void nudgeMovesTheSurfaceCorner()
    {
        QFETCH(int, corner);
        QFETCH(float, dx);
        QFETCH(float, dy);
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        const unsigned int frame = 3;
        QVERIFY(bMakeFrameCurrent(project, frame));
        const auto geometryBefore = sit::stctGetLayerGeometry(project, layer);
        const QPointF pointBefore = testenv::ptReferencePoint(project, corner, 0, frame);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();

        CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
        vStorePreEventTooState(project);
        QVERIFY(bInitialiseReferencePointFrames(project, &macro));
        moveReferencePoint(project, 0, frame, corner, 0, dx, dy, true, &macro);
        vLogCommand(project, &macro);
        vStorePostEventTooState(project);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("AddKeyframe"));

        const QPointF moved = pointBefore + QPointF(dx, -dy);
        QVERIFY(testenv::dApart(testenv::ptReferencePoint(project, corner, 0, frame), moved) < 1e-4);
        for (const int c : kaRpCorners) {
            const QPointF was = geometryBefore.mapSurfaceKeys.at(frame)[std::size_t(standin::iSurfaceIndex(c))];
            const QPointF now = testenv::ptSurfaceCorner(project, layer, frame, c);
            const QPointF expected = c == corner ? was + QPointF(dx, -dy) : was;
            QVERIFY2(testenv::dApart(now, expected) < 1e-4,
                qPrintable(QStringLiteral("corner %1: %2,%3").arg(c).arg(now.x()).arg(now.y())));
        }
        // The masters went to the frame each point was made at, where nothing moved.
        QCOMPARE(getReferencePointFrame(project, corner, 0), 0);
        QVERIFY(testenv::dApart(testenv::ptSurfaceCorner(project, layer, 0, corner),
                    geometryBefore.mapSurfaceKeys.at(0)[std::size_t(standin::iSurfaceIndex(corner))])
            < 1e-9);
        // The shape's point nearest the corner moved with the plane, by nearly the step.
        const auto shapeBefore = geometryBefore.mapShapeKeys.at(frame);
        const auto shapeAfter = sit::stctGetLayerGeometry(project, layer).mapShapeKeys.at(frame);
        std::size_t nearest = 0;
        for (std::size_t i = 0; i < shapeBefore.size(); ++i)
            if (testenv::dApart(QPointF(shapeBefore[i].dX, shapeBefore[i].dY), pointBefore)
                < testenv::dApart(QPointF(shapeBefore[nearest].dX, shapeBefore[nearest].dY), pointBefore))
                nearest = i;
        const QPointF shift(
            shapeAfter[nearest].dX - shapeBefore[nearest].dX, shapeAfter[nearest].dY - shapeBefore[nearest].dY);
        QVERIFY2(testenv::dApart(shift, QPointF(dx, -dy)) < 0.5 * std::hypot(dx, dy),
            qPrintable(QStringLiteral("%1,%2").arg(shift.x()).arg(shift.y())));

        bool rerender = false;
        QVERIFY(bUndo(project, rerender));
        const auto undone = sit::stctGetLayerGeometry(project, layer);
        QVERIFY(undone.mapSurfaceKeys == geometryBefore.mapSurfaceKeys);
        QVERIFY(undone.mapShapeKeys == geometryBefore.mapShapeKeys);
        QCOMPARE(getReferencePointFrame(project, corner, 0), -1);
        QVERIFY(bRedo(project, rerender));
        QVERIFY(testenv::dApart(testenv::ptSurfaceCorner(project, layer, frame, corner),
                    geometryBefore.mapSurfaceKeys.at(frame)[std::size_t(standin::iSurfaceIndex(corner))]
                        + QPointF(dx, -dy))
            < 1e-4);
    }

    // Set Master All gives the four active points the frame and keys them where they are; a
    // point is cleared with -1; a master that is already there leaves the macro empty; a
    // frame outside the clip and a point that does not exist are refused.
    void masterFrames()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        QVERIFY(bMakeFrameCurrent(project, 2));
        CW_MacroCommand all(QStringLiteral("btnSetMaster_clicked"));
        setReferencePointFrame(project, -1, -1, 2, &all);
        QVERIFY(!all.bEmpty());
        for (const int corner : kaRpCorners) {
            QCOMPARE(getReferencePointFrame(project, corner, 0), 2);
            QVERIFY(sit::stctGetReferencePoints(project, layer).aCorners[std::size_t(corner)][0].mapKeys.count(2));
        }
        setCurrentReferencePoint(project, CW_CORNER_UPPER_RIGHT, 0, 2);
        QCOMPARE(getCurrentReferencePointFrame(project), 2);

        CW_MacroCommand again(QStringLiteral("btnSetMaster_clicked"));
        setReferencePointFrame(project, CW_CORNER_UPPER_RIGHT, 0, 2, &again);
        QVERIFY(again.bEmpty());
        CW_MacroCommand clear(QStringLiteral("clear"));
        setReferencePointFrame(project, CW_CORNER_UPPER_RIGHT, 0, -1, &clear);
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_UPPER_RIGHT, 0), -1);
        QCOMPARE(getReferencePointFrame(project, CW_CORNER_LOWER_LEFT, 0), 2);
        QVERIFY_THROWS_EXCEPTION(CW_Exception, setReferencePointFrame(project, 0, 0, kiFrames, nullptr));
        QVERIFY_THROWS_EXCEPTION(CW_Exception, setReferencePointFrame(project, 5, 0, 1, nullptr));
        QVERIFY_THROWS_EXCEPTION(CW_Exception, setReferencePointFrame(project, 0, 1, 1, nullptr));
        QCOMPARE(getReferencePointFrame(project, 5, 0), -1);
    }

    // A plane that turns in perspective, its shape held where it was drawn, is missed; with
    // the masters on frame 0, auto-nudging the four points at each later frame brings the
    // surface to within a fifth of a pixel of the plane's true corners (the match is finer
    // than whole pixels: points put on the nearest whole pixel are off by up to 0.7).
    void autoNudgeCorrectsADriftingTrack()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_PERSPECTIVE, kiHeld, layer);
        const double drift = testenv::dWorstCornerError(
            project, layer, kiFrames - 1, testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, kiFrames - 1));
        QVERIFY2(drift > 3.0 && drift < 1e8, qPrintable(QStringLiteral("drift %1").arg(drift)));
        vRpMakeCornerPoints(project);
        setReferencePointFrame(project, -1, -1, 0, nullptr);
        for (unsigned int frame = 1; frame < unsigned(kiFrames); ++frame) {
            QVERIFY(bMakeFrameCurrent(project, frame));
            for (const int corner : kaRpCorners) {
                CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
                const bool found = autoNudgePoint(project, true, false, frame, corner, 0, 50, 50, 30, 30, &macro);
                QVERIFY2(found, strGetLastNudgeMessage(project).c_str());
                vLogCommand(project, &macro);
            }
            const double worst = testenv::dWorstCornerError(
                project, layer, frame, testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, int(frame)));
            qInfo("frame %u: surface within %.3f px of the truth", frame, worst);
            QVERIFY2(worst < 0.2, qPrintable(QStringLiteral("frame %1 off by %2 px").arg(frame).arg(worst)));
        }
        // Matching again where the point already is moves it by a small fraction of a pixel.
        const QPointF before = testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, kiFrames - 1);
        QVERIFY(autoNudgePoint(project, true, false, kiFrames - 1, CW_CORNER_UPPER_LEFT, 0, 50, 50, 30, 30, nullptr));
        const double again = testenv::dApart(before, testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, kiFrames - 1));
        QVERIFY2(again < 0.01, qPrintable(QString::number(again)));
    }

    void autoNudgeIsRightOrRefused_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<double>("grain");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("frames");
        QTest::addColumn<unsigned int>("seed");
        QTest::addColumn<unsigned int>("search");
        QTest::addColumn<int>("leastFrames");
        // The frames whose four points must all land within a pixel of the true corners: three
        // quarters of them on a textured card, clean or grainy, at the search region the
        // benchmark gives a frame of this width (20 pixels either side at 480).
        const auto most = [](int frames) { return (3 * (frames - 1) + 3) / 4; };
        const QSize small(480, 270);
        QTest::newRow("textured card") << false << 0.0 << small << kiGrainyFrames << 4u << 20u << most(kiGrainyFrames);
        QTest::newRow("grainy card") << false << 3.0 << small << kiGrainyFrames << 4u << 20u << most(kiGrainyFrames);
        QTest::newRow("grainy card, wide search")
            << false << 3.0 << small << kiGrainyFrames << 4u << 40u << most(kiGrainyFrames);
        // The card turns away so that a corner's patch is bent past what a turn and scale
        // follow: a match of those alone fails there at 3 of the 7 frames.
        QTest::newRow("textured card at a slant") << false << 0.0 << QSize(640, 360) << 8 << 15u << 26u << most(8);
        // Smooth shading and a few small marks: the patch at a corner fits about as well in
        // many places. Heavy grain: the match leaves a corner's place uncertain past a pixel.
        QTest::newRow("plain card") << true << 0.0 << small << kiGrainyFrames << 4u << 20u << 0;
        QTest::newRow("heavy grain") << false << 5.0 << small << kiGrainyFrames << 4u << 20u << 0;
    }

    // A track that does not follow the card (Manual Track holds the shape where it was drawn)
    // corrected by auto-nudging the four corner points at every frame, frame after frame as
    // the page does: every nudge either puts the point within a pixel of the card's true
    // corner, or is refused with a message naming the point and the frame and moves nothing.
    void autoNudgeIsRightOrRefused()
    {
        QFETCH(bool, plain);
        QFETCH(double, grain);
        QFETCH(QSize, size);
        QFETCH(int, frames);
        QFETCH(unsigned int, seed);
        QFETCH(unsigned int, search);
        QFETCH(int, leastFrames);
        cardclip::CardClipOptions options;
        options.iWidth = size.width();
        options.iHeight = size.height();
        options.iFrames = frames;
        options.dNoise = grain;
        options.bLowTexture = plain;
        options.uSeed = seed;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        const QString folder = qstrPath(QStringLiteral("card%1-%2-%3").arg(int(plain)).arg(grain).arg(seed));
        QVERIFY(QDir().mkpath(folder));
        QString failed;
        const QString first = cardclip::qstrWriteCardClip(clip, folder, failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        std::vector<std::vector<QPointF>> truths;
        for (const auto& corners : clip.vecTruth) {
            truths.emplace_back();
            for (const auto& c : corners)
                truths.back().emplace_back(c.x, c.y);
        }
        CW_Instance project = sit::pCreateProjectFromClip(first, QStringLiteral("card"));
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        const int layer = trackclip::iDrawLayer(project, truths.front());
        QVERIFY(layer != 0);
        pGetTrackingParameters(project, layer)->pManualTrack->setStaticValue(true);
        bUpdateLayerFrameToCurrentFrame(project);
        for (int k = 0; k + 1 < frames; ++k) {
            QVERIFY2(bTrackSelectionToNextFrame(project), sit::strGetLastTrackMessage(project).c_str());
            bMakeFrameCurrent(project, unsigned(k + 1));
        }
        QVERIFY(testenv::dWorstCornerError(project, layer, unsigned(frames - 1), truths.back()) > 20.0);
        bMakeFrameCurrent(project, 0);
        vRpMakeCornerPoints(project);
        setReferencePointFrame(project, -1, -1, 0, nullptr);
        const std::map<int, QString> names {{CW_CORNER_LOWER_LEFT, QStringLiteral("lower left")},
            {CW_CORNER_LOWER_RIGHT, QStringLiteral("lower right")}, {CW_CORNER_UPPER_LEFT, QStringLiteral("upper left")},
            {CW_CORNER_UPPER_RIGHT, QStringLiteral("upper right")}};
        // The benchmark's maximum motion for a frame of this width.
        const unsigned int motion = unsigned(size.width() / 10);
        int refused = 0;
        int framesNudged = 0;
        for (unsigned int frame = 1; frame < unsigned(frames); ++frame) {
            QVERIFY(bMakeFrameCurrent(project, frame));
            const std::vector<QPointF>& truth = truths[frame];
            int placed = 0;
            for (const int corner : kaRpCorners) {
                const auto points = sit::stctGetReferencePoints(project, layer);
                const auto geometry = sit::stctGetLayerGeometry(project, layer);
                const std::size_t steps = sit::vecGetUndoSteps(project).size();
                CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
                const bool found
                    = autoNudgePoint(project, true, false, frame, corner, 0, search, search, motion, motion, &macro);
                vLogCommand(project, &macro);
                const QString message = QString::fromStdString(strGetLastNudgeMessage(project));
                if (found) {
                    const double off = testenv::dApart(testenv::ptReferencePoint(project, corner, 0, frame),
                        truth[std::size_t(standin::iSurfaceIndex(corner))]);
                    QVERIFY2(off < 1.0, qPrintable(QStringLiteral("%1 at frame %2 nudged %3 px off the corner")
                                                       .arg(names.at(corner))
                                                       .arg(frame)
                                                       .arg(off)));
                    ++placed;
                    continue;
                }
                ++refused;
                QVERIFY2(message.contains(QStringLiteral("%1 reference point 1").arg(names.at(corner)))
                        && message.contains(QStringLiteral("frame %1").arg(1001 + frame)),
                    qPrintable(message));
                QVERIFY(sit::stctGetReferencePoints(project, layer) == points);
                QVERIFY(sit::stctGetLayerGeometry(project, layer).mapSurfaceKeys == geometry.mapSurfaceKeys);
                QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
            }
            framesNudged += placed == 4 ? 1 : 0;
        }
        qInfo("%d of %d nudges refused; %d of %d frames nudged", refused, 4 * (frames - 1), framesNudged, frames - 1);
        QVERIFY2(framesNudged >= leastFrames, qPrintable(QStringLiteral("%1 frames nudged").arg(framesNudged)));
    }

    void autoNudgeAtACardCorner_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<double>("grain");
        QTest::addColumn<unsigned int>("seed");
        QTest::addColumn<int>("corner");
        QTest::addColumn<unsigned int>("frame");
        QTest::addColumn<QString>("refusal");
        // The larger patch moved inwards onto a plain card fits with one place, but reaches the
        // corner by extrapolating the plane's perspective over smooth shading; the patch about
        // the corner does not agree.
        QTest::newRow("plain card, the patch about it disagrees")
            << true << 0.0 << 7u << int(CW_CORNER_LOWER_RIGHT) << 1u << "elsewhere than the surface further in";
        // There the extrapolation puts the corner 3 px off; each pixel's own misfit leaves it
        // 0.66 px uncertain, the residuals' mean size over the patch only 0.17.
        QTest::newRow("plain card, far off the patch")
            << true << 0.0 << 8u << int(CW_CORNER_LOWER_RIGHT) << 1u << "fits the frame too loosely";
        // Every start ends at one place, 1.15 px from the corner, and the patch about it agrees:
        // the misfit lies at the card's few marks and edges, which also carry the fit; the
        // residuals' mean size over the mostly plain patch leaves it 0.14 px uncertain, each
        // pixel's own 0.8 px.
        QTest::newRow("plain card, its marks fit loosely")
            << true << 0.0 << 8u << int(CW_CORNER_UPPER_LEFT) << 4u << "fits the frame too loosely";
        // Under grain even the best match leaves a tenth unexplained, and places 4 to 10 px
        // away that leave a fifth were taken for rivals.
        QTest::newRow("grainy card, clearly worse places elsewhere")
            << false << 3.0 << 8u << int(CW_CORNER_LOWER_RIGHT) << 1u << QString();
    }

    // A corner of a 960 x 540 card at a frame after the master, the shape held where it was
    // drawn (no nudge made before): nudged within a pixel of the truth, or refused by point
    // and frame for the reason given, moving nothing.
    void autoNudgeAtACardCorner()
    {
        QFETCH(bool, plain);
        QFETCH(double, grain);
        QFETCH(unsigned int, seed);
        QFETCH(int, corner);
        QFETCH(unsigned int, frame);
        QFETCH(QString, refusal);
        cardclip::CardClipOptions options;
        options.iFrames = int(frame) + 1;
        options.bLowTexture = plain;
        options.dNoise = grain;
        options.uSeed = seed;
        const cardclip::CardClip clip = cardclip::clipGenerate(options);
        const QString folder = qstrPath(QStringLiteral("corner%1-%2-%3-%4-%5").arg(int(plain)).arg(grain).arg(seed).arg(corner).arg(frame));
        QVERIFY(QDir().mkpath(folder));
        QString failed;
        const QString first = cardclip::qstrWriteCardClip(clip, folder, failed);
        QVERIFY2(!first.isEmpty(), qPrintable(failed));
        std::vector<QPointF> truth;
        for (const auto& c : clip.vecTruth.front())
            truth.emplace_back(c.x, c.y);
        CW_Instance project = sit::pCreateProjectFromClip(first, QStringLiteral("card"));
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = 1001;
        sit::vRegisterClip(project, 1, info);
        const int layer = trackclip::iDrawLayer(project, truth);
        QVERIFY(layer != 0);
        pGetTrackingParameters(project, layer)->pManualTrack->setStaticValue(true);
        bUpdateLayerFrameToCurrentFrame(project);
        for (unsigned int k = 0; k < frame; ++k) {
            QVERIFY(bTrackSelectionToNextFrame(project));
            bMakeFrameCurrent(project, k + 1);
        }
        bMakeFrameCurrent(project, 0);
        vRpMakeCornerPoints(project);
        setReferencePointFrame(project, -1, -1, 0, nullptr);
        QVERIFY(bMakeFrameCurrent(project, frame));
        const auto points = sit::stctGetReferencePoints(project, layer);
        const auto geometry = sit::stctGetLayerGeometry(project, layer);
        CW_MacroCommand macro(QStringLiteral("AddKeyframe"));
        const bool found = autoNudgePoint(project, true, false, frame, corner, 0, 40, 40, 96, 96, &macro);
        const QString message = QString::fromStdString(strGetLastNudgeMessage(project));
        if (found) {
            const QPointF at = testenv::ptReferencePoint(project, corner, 0, frame);
            const auto& right = clip.vecTruth[frame][std::size_t(standin::iSurfaceIndex(corner))];
            const double off = testenv::dApart(at, QPointF(right.x, right.y));
            QVERIFY2(refusal.isEmpty() && off < 1.0, qPrintable(QStringLiteral("nudged %1 px off the corner").arg(off)));
            return;
        }
        QVERIFY2(!refusal.isEmpty(), qPrintable(message));
        const QString name = corner == CW_CORNER_UPPER_LEFT ? QStringLiteral("upper left") : QStringLiteral("lower right");
        QVERIFY2(message.startsWith(QStringLiteral("The %1 reference point 1 was not auto-nudged at frame %2: the image "
                                                   "around it ")
                                        .arg(name)
                                        .arg(1001 + frame))
                && message.contains(refusal),
            qPrintable(message));
        QVERIFY(macro.bEmpty());
        QVERIFY(sit::stctGetReferencePoints(project, layer) == points);
        QVERIFY(sit::stctGetLayerGeometry(project, layer).mapSurfaceKeys == geometry.mapSurfaceKeys);
    }

    void autoNudgeKeepsToTheClipMask_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a copy of the corner in the masked border") << 40 << QString();
        QTest::newRow("the point in the masked border") << 70 << "outside the clip's mask";
    }

    // The clip's left margin masks off a border that holds, at the frame nudged, an exact
    // copy of the image about the upper left corner, within the point's maximum motion. The
    // nudge matches inside the mask only: it finds the corner, not the copy; a point that
    // lies in the border is refused and stays.
    void autoNudgeKeepsToTheClipMask()
    {
        QFETCH(int, left);
        QFETCH(QString, reason);
        const QString folder = qstrPath(QStringLiteral("masked%1").arg(left));
        const QString first = trackclip::qstrWriteClip(folder, CW_MOTION_PERSPECTIVE, kiFrames);
        QVERIFY(!first.isEmpty());
        constexpr unsigned int kFrame = 1;
        constexpr int kSearch = 16;
        const QPointF corner = testenv::vecTrackingTruth(CW_MOTION_PERSPECTIVE, int(kFrame))[std::size_t(
            standin::iSurfaceIndex(CW_CORNER_UPPER_LEFT))];
        const QString file = QDir(folder).filePath(QStringLiteral("plane.%1.png").arg(1001 + kFrame));
        QImage image(file);
        QVERIFY(!image.isNull());
        const QRect around(int(std::lround(corner.x())) - kSearch, int(std::lround(corner.y())) - kSearch,
            2 * kSearch + 1, 2 * kSearch + 1);
        const QRect copy = around.translated(4 - around.left(), 0);
        QVERIFY(copy.right() < 40 && around.left() - copy.left() < 50);
        {
            const QImage patch = image.copy(around);
            QPainter painter(&image);
            painter.drawImage(copy.topLeft(), patch);
        }
        QVERIFY(image.save(file));

        int layer = 0;
        CW_Instance project = pTracked(first, CW_MOTION_PERSPECTIVE, kiHeld, layer);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.uiBorderLeft = unsigned(left);
        vSetBaseClipInfo(project, 1, info);
        vRpMakeCornerPoints(project);
        setReferencePointFrame(project, -1, -1, 0, nullptr);
        QVERIFY(bMakeFrameCurrent(project, kFrame));
        const auto before = sit::stctGetReferencePoints(project, layer);
        const bool found
            = autoNudgePoint(project, true, false, kFrame, CW_CORNER_UPPER_LEFT, 0, kSearch, kSearch, 50, 50, nullptr);
        const QString message = QString::fromStdString(strGetLastNudgeMessage(project));
        if (reason.isEmpty()) {
            QVERIFY2(found, qPrintable(message));
            const double off
                = testenv::dApart(testenv::ptReferencePoint(project, CW_CORNER_UPPER_LEFT, 0, kFrame), corner);
            QVERIFY2(off < 0.2, qPrintable(QStringLiteral("nudged %1 px off the corner").arg(off)));
        } else {
            QVERIFY(!found);
            QVERIFY2(message.contains(reason) && message.contains(QStringLiteral("frame %1").arg(1001 + kFrame)),
                qPrintable(message));
            QVERIFY(sit::stctGetReferencePoints(project, layer) == before);
        }
    }

    void autoNudgeRefusals_data()
    {
        QTest::addColumn<int>("master");
        QTest::addColumn<unsigned int>("frame");
        QTest::addColumn<unsigned int>("maxMotion");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no master frame") << -1 << 4u << 25u << "has no master frame";
        QTest::newRow("at the master frame") << 4 << 4u << 25u << "master frame";
        QTest::newRow("farther than the maximum motion") << 0 << 5u << 0u << "maximum motion";
    }

    // A point without a master, at its master frame, or found farther away than it may move
    // stays where it is: false, the reason kept, no undo step.
    void autoNudgeRefusals()
    {
        QFETCH(int, master);
        QFETCH(unsigned int, frame);
        QFETCH(unsigned int, maxMotion);
        QFETCH(QString, reason);
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_PERSPECTIVE, kiHeld, layer);
        vRpMakeCornerPoints(project);
        if (master >= 0)
            setReferencePointFrame(project, CW_CORNER_UPPER_LEFT, 0, master, nullptr);
        const auto before = sit::stctGetReferencePoints(project, layer);
        const auto geometry = sit::stctGetLayerGeometry(project, layer);
        const std::size_t steps = sit::vecGetUndoSteps(project).size();
        QVERIFY(!autoNudgePoint(
            project, true, false, frame, CW_CORNER_UPPER_LEFT, 0, 30, 30, maxMotion, maxMotion, nullptr));
        QVERIFY2(QString::fromStdString(strGetLastNudgeMessage(project)).contains(reason),
            strGetLastNudgeMessage(project).c_str());
        QVERIFY(sit::stctGetReferencePoints(project, layer) == before);
        QVERIFY(sit::stctGetLayerGeometry(project, layer).mapSurfaceKeys == geometry.mapSurfaceKeys);
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps);
    }

    // A point's keys as the keyframe controls ask for them: their frames, and the keys
    // either side of a frame.
    void keyTimesAndNeighbours()
    {
        standin::ReferencePoint point;
        for (const unsigned int frame : {5u, 0u, 3u})
            point.mapKeys[frame] = QPointF(frame, frame);
        QCOMPARE(standin::vecKeyTimes(point), (std::vector<unsigned int> {0, 3, 5}));
        const int cases[][3] = {{3, 0, 5}, {4, 3, 5}, {0, -1, 3}, {6, 5, -1}, {1, 0, 3}};
        for (const auto& c : cases) {
            int previous = 99;
            int next = 99;
            standin::vPreviousAndNextKey(point, unsigned(c[0]), previous, next);
            QCOMPARE(previous, c[1]);
            QCOMPARE(next, c[2]);
        }
    }

    // The current point's keys as the keyframe strip edits them: a key only where the point
    // has a position, never its last key taken, nothing at all without a current point; each
    // change one undo step.
    void currentPointKeys()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        QVERIFY(bMakeFrameCurrent(project, 2));
        // Active up to frame 2 only, keyed there: it has no position after.
        const int early = newReferencePoint(project, CW_CORNER_UPPER_RIGHT, 60.5f, 40.25f, false, nullptr);
        setCurrentReferencePoint(project, CW_CORNER_UPPER_RIGHT, early, -1);
        auto keysOf = [&] { return sit::stctGetReferencePoints(project, layer).aCorners[CW_CORNER_UPPER_RIGHT][std::size_t(early)].mapKeys; };
        auto steps = [&] { return sit::vecGetUndoSteps(project).size(); };
        const std::size_t start = steps();
        bool canAdd = true;
        bool canDelete = true;
        // On its only key: neither.
        vGetLayerReferencePointKeyframeable(project, canAdd, canDelete);
        QVERIFY(!canAdd && !canDelete);
        vDeleteLayerReferencePointKeyframe(project);
        QCOMPARE(keysOf().size(), std::size_t(1));
        QVERIFY(bMakeFrameCurrent(project, 4));
        vGetLayerReferencePointKeyframeable(project, canAdd, canDelete);
        QVERIFY(!canAdd && !canDelete);
        vAddLayerReferencePointKeyframe(project);
        vDeleteAllLayerReferencePointKeyframes(project);
        QCOMPARE(keysOf().size(), std::size_t(1));
        QCOMPARE(steps(), start);
        QVERIFY(bMakeFrameCurrent(project, 1));
        const QPointF at1 = testenv::ptReferencePoint(project, CW_CORNER_UPPER_RIGHT, early, 1);
        vGetLayerReferencePointKeyframeable(project, canAdd, canDelete);
        QVERIFY(canAdd && !canDelete);
        vAddLayerReferencePointKeyframe(project);
        QCOMPARE(steps(), start + 1);
        QCOMPARE(sit::vecGetUndoSteps(project).back(), std::string("AddKeyframe"));
        QVERIFY(testenv::dApart(keysOf().at(1), at1) < 1e-3);
        QCOMPARE(getLayerReferencePointKeyframeArray(project), (std::vector<float> {1.0f, 2.0f}));
        std::vector<CW_KEYFRAME_TYPE> flags(std::size_t(kiFrames), 7);
        vGetLayerReferencePointKeyframeArray(project, flags.data());
        QCOMPARE(flags[0] + flags[1] + flags[2] + flags[3], 2);
        QVERIFY(flags[1] == 1 && flags[2] == 1);
        int previous = 99;
        int next = 99;
        QVERIFY(bMakeFrameCurrent(project, 0));
        getLayerReferencePointPreviousAndNextKeyframes(project, previous, next);
        QCOMPARE(previous, -1);
        QCOMPARE(next, 1);

        // Without a current point nothing is keyed, nothing answered.
        setCurrentReferencePoint(project, -1, -1, -1);
        QVERIFY(bMakeFrameCurrent(project, 1));
        vDeleteLayerReferencePointKeyframe(project);
        vDeleteAllLayerReferencePointKeyframes(project);
        vGetLayerReferencePointKeyframeable(project, canAdd, canDelete);
        QVERIFY(!canAdd && !canDelete);
        QVERIFY(getLayerReferencePointKeyframeArray(project).empty());
        getLayerReferencePointPreviousAndNextKeyframes(project, previous, next);
        QCOMPARE(previous, -1);
        QCOMPARE(next, -1);
        QCOMPARE(keysOf().size(), std::size_t(2));
        QCOMPARE(steps(), start + 1);
    }

    // Saved and opened again, every point comes back: keys, masters, plane places to the
    // bit, active frames, settings with their keys, and the current point.
    void savedAndReopenedWhole()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        vRpMakeCornerPoints(project);
        QVERIFY(bMakeFrameCurrent(project, 2));
        const int added = newReferencePoint(project, CW_CORNER_LOWER_RIGHT, 101.25f, 77.5f, false, nullptr);
        setReferencePointFrame(project, -1, -1, 2, nullptr);
        moveReferencePoint(project, 0, 4, CW_CORNER_UPPER_LEFT, 0, 0.75f, 0.5f, true, nullptr);
        auto* set = pGetAdjustTrackParameters(project, layer);
        set->pGetPointParameters(CW_CORNER_LOWER_RIGHT, added)->pSearchRegionX->setValueAt(40u, 3.0f);
        set->pGetPointParameters(CW_CORNER_LOWER_RIGHT, added)->pSearchRegionX->setValueAt(44u, 5.0f);
        set->pGetPointParameters(CW_CORNER_UPPER_RIGHT, 0)->pMaxMotionY->setStaticValue(7u);
        setCurrentReferencePoint(project, CW_CORNER_LOWER_RIGHT, added, -1);
        const auto before = sit::stctGetReferencePoints(project, layer);
        const auto geometry = sit::stctGetLayerGeometry(project, layer);

        const QString path = qstrPath(QStringLiteral("points.pln"));
        sit::vWriteProjectFile(project, path, kuiProjectFileVersion);
        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(reopened);
        const auto after = sit::stctGetReferencePoints(reopened, layer);
        QVERIFY(after.aActive == before.aActive);
        QCOMPARE(after.iCurrentCorner, int(CW_CORNER_LOWER_RIGHT));
        QCOMPARE(after.iCurrentOffset, added);
        QVERIFY(sit::stctGetLayerGeometry(reopened, layer).mapSurfaceKeys == geometry.mapSurfaceKeys);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(after.aCorners[std::size_t(c)].size(), before.aCorners[std::size_t(c)].size());
            for (std::size_t o = 0; o < before.aCorners[std::size_t(c)].size(); ++o) {
                const auto& a = before.aCorners[std::size_t(c)][o];
                const auto& b = after.aCorners[std::size_t(c)][o];
                QVERIFY(a.mapKeys == b.mapKeys);
                QCOMPARE(a.iMasterFrame, b.iMasterFrame);
                QVERIFY(bRpSameBits(a.ptPlane.x(), b.ptPlane.x()) && bRpSameBits(a.ptPlane.y(), b.ptPlane.y()));
                QVERIFY(a.pSettings->searchX.vecGetKeys().size() == b.pSettings->searchX.vecGetKeys().size());
                using Setting = Murn::NumericParameter<unsigned int> standin::ReferencePointSettings::*;
                for (const Setting which : {&standin::ReferencePointSettings::searchX,
                         &standin::ReferencePointSettings::searchY, &standin::ReferencePointSettings::maxMotionX,
                         &standin::ReferencePointSettings::maxMotionY})
                    for (const float t : {0.0f, 3.0f, 4.0f, 5.0f})
                        QCOMPARE(((*b.pSettings).*which).valueAt(t), ((*a.pSettings).*which).valueAt(t));
            }
        }
        QCOMPARE(after.aCorners[CW_CORNER_LOWER_RIGHT][std::size_t(added)].pSettings->searchX.valueAt(4.0f), 42u);
        QCOMPARE(after.aCorners[CW_CORNER_UPPER_RIGHT][0].pSettings->maxMotionY.valueAt(0.0f), 7u);
    }

    void damagedSectionsAreRefused_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("detail");
        QTest::newRow("corner out of range") << "^point=2 0 " << "point=7 0 "
                                             << "a corner in [refpoints 1] is out of range";
        QTest::newRow("points out of order") << "^point=2 0 " << "point=2 1 "
                                             << "the points of [refpoints 1] are out of order";
        QTest::newRow("master frame below -1") << "^point=2 0 -1 " << "point=2 0 -2 "
                                               << "a master frame in [refpoints 1] is out of range";
        QTest::newRow("plane place not a number") << "^(point=3 0 -1 )\\S+" << "\\1nan"
                                                  << "a coordinate in [refpoints 1] cannot be read";
        QTest::newRow("point line too short") << "^(point=3 0 -1 \\S+) \\S+$" << "\\1"
                                              << "a point of [refpoints 1] cannot be read";
        QTest::newRow("key of a point it does not hold") << "^key=0 0 " << "key=0 9 "
                                                         << "[refpoints 1] names a point it does not hold";
        QTest::newRow("key far outside the image") << "^key=0 0 0 \\S+" << "key=0 0 0 1e300"
                                                   << "a coordinate in [refpoints 1] cannot be read";
        QTest::newRow("key frame beyond any clip") << "^key=0 0 0 " << "key=0 0 99999999999 "
                                                   << "a key frame in [refpoints 1] is out of range";
        QTest::newRow("two keys at one frame") << "^(key=0 0 0 [^\\n]*)" << "\\1\n\\1"
                                               << "[refpoints 1] keys a point twice at one frame";
        QTest::newRow("setting above its limit") << "search_x 15" << "search_x 501"
                                                 << "a setting in [refpoints 1] is out of range";
        QTest::newRow("unknown setting") << "search_x" << "search_z"
                                         << "[refpoints 1] holds an unknown setting \"search_z\"";
        QTest::newRow("active point it does not hold") << "^active=1 0 0" << "active=1 0 6"
                                                       << "[refpoints 1] makes a point active that it does not hold";
        QTest::newRow("current point that does not exist") << "^current=0 0" << "current=0 3"
                                                           << "the current point of [refpoints 1] does not exist";
        QTest::newRow("unknown entry") << "^current=0 0" << "colour=red"
                                       << "[refpoints 1] holds an unknown entry \"colour\"";
        QTest::newRow("points of no layer") << "\\[refpoints 1\\]" << "[refpoints 9]"
                                            << "[refpoints 9] belongs to no layer";
    }

    // Every number of the section is checked before the points join the layer: a damaged
    // one is refused by name, and nothing is opened.
    void damagedSectionsAreRefused()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, replacement);
        QFETCH(QString, detail);
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_AFFINE, CW_MOTION_AFFINE, layer);
        QCOMPARE(layer, 1);
        vRpMakeCornerPoints(project);
        const QString path = qstrPath(QStringLiteral("good.pln"));
        sit::vWriteProjectFile(project, path, kuiProjectFileVersion);
        QFile good(path);
        QVERIFY(good.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(good.readAll());
        const QRegularExpression edit(pattern, QRegularExpression::MultilineOption);
        QVERIFY2(text.contains(edit), qPrintable(pattern));
        text.replace(edit, replacement);
        const QString damaged = qstrPath(QStringLiteral("damaged.pln"));
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(testenv::baSealProjectFile(text.toUtf8()));
        out.close();
        QString message;
        try {
            testenv::pOpenProjectFile(damaged);
        } catch (const CW_BadFile& error) {
            message = QString::fromStdString(error.strUserMessage());
        }
        QCOMPARE(message, "The project file is damaged and cannot be opened: " + detail + ".");
    }

    // The XML the export writes for a tracked layer, imported into a fresh project of the
    // same clip, gives a new layer on the same corners at every frame, as one undo step.
    void importReadsWhatTheExportWrote()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_PERSPECTIVE, CW_MOTION_PERSPECTIVE, layer);
        const auto tracked = sit::stctGetLayerGeometry(project, layer);
        CW_TrackingDataFormat xml = CW_TrackingDataFormat::byName(QStringLiteral("Tracking XML"));
        const QString file = qstrPath(QStringLiteral("track.xml"));
        const auto result = velmor::exportTrackingInfo(project, xml, file, 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        QVERIFY(result.pMap && velmor::writeFileMap(result.pMap, [](const QString&) { return true; }));

        CW_Instance fresh = pProject(CW_MOTION_PERSPECTIVE);
        RpRecordingHandler handler;
        vImportTrackingData(fresh, file.toUtf8().constData(), &handler);
        QVERIFY2(handler.messages.isEmpty(), qPrintable(handler.messages.join('\n')));
        QCOMPARE(int(pglGetLayerIDList(fresh).size()), 1);
        const int imported = iGetCurrentSelectionID(fresh);
        QCOMPARE(qstrGetLayerName(fresh, imported), qstrGetLayerName(project, layer));
        const auto geometry = sit::stctGetLayerGeometry(fresh, imported);
        QCOMPARE(geometry.mapSurfaceKeys.size(), tracked.mapSurfaceKeys.size());
        for (const auto& [frame, corners] : tracked.mapSurfaceKeys)
            for (std::size_t i = 0; i < 4; ++i)
                QVERIFY(testenv::dApart(geometry.mapSurfaceKeys.at(frame)[i], corners[i]) < 1e-4);
        QCOMPARE(sit::vecGetUndoSteps(fresh), std::vector<std::string> {"ImportTrackingData"});
        bool rerender = false;
        QVERIFY(bUndo(fresh, rerender));
        QVERIFY(pglGetLayerIDList(fresh).empty());
        QVERIFY(bRedo(fresh, rerender));
        QCOMPARE(int(pglGetLayerIDList(fresh).size()), 1);

        // Without a thread to give, the file is read on the calling thread.
        CW_Instance threadless = pProject(CW_MOTION_PERSPECTIVE);
        {
            const auto restore = qScopeGuard([] { standin::imaging::vRefuseThreadStarts(0); });
            standin::imaging::vRefuseThreadStarts(1 << 20);
            vImportTrackingData(threadless, file.toUtf8().constData(), &handler);
        }
        QVERIFY2(handler.messages.isEmpty(), qPrintable(handler.messages.join('\n')));
        const auto read = sit::stctGetLayerGeometry(threadless, iGetCurrentSelectionID(threadless));
        QCOMPARE(read.mapSurfaceKeys.size(), geometry.mapSurfaceKeys.size());
        for (const auto& [frame, corners] : geometry.mapSurfaceKeys)
            for (std::size_t i = 0; i < 4; ++i)
                QCOMPARE(testenv::dApart(read.mapSurfaceKeys.at(frame)[i], corners[i]), 0.0);
    }

    void badTrackingDataChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        const QByteArray good = baGoodXml();
        QTest::newRow("empty") << QByteArray() << "the file is empty";
        QTest::newRow("cut after the header") << good.left(good.indexOf("<frame")) << "not well-formed XML";
        QTest::newRow("cut inside a frame") << good.left(good.indexOf("y3=", good.indexOf("<frame"))) << "not well-formed XML";
        QTest::newRow("cut before the end") << good.left(good.size() - 8) << "not well-formed XML";
        QTest::newRow("wrong root element") << QByteArray(good).replace("trackingdata", "shapedata")
                                            << "its root element is <shapedata>, not <trackingdata>";
        QTest::newRow("another version") << QByteArray(good).replace("version=\"1\"", "version=\"7\"")
                                         << "version \"7\"";
        QTest::newRow("number that does not parse") << QByteArray(good).replace("x2=\"", "x2=\"twelve")
                                                    << "the \"x2\" of a frame is not a number within bounds";
        QTest::newRow("frame outside the clip") << QByteArray(good).replace("number=\"1003\"", "number=\"4003\"")
                                                << "its frame 4003 lies outside the clip, which runs from frame 1001 to 1006";
        QTest::newRow("frame given twice") << QByteArray(good).replace("number=\"1003\"", "number=\"1002\"")
                                           << "frame 1002 is given twice";
        QTest::newRow("other image size") << QByteArray(good).replace("width=\"240\"", "width=\"320\"")
                                          << "it was made for images of 320 x 180 pixels";
        QTest::newRow("negative image size") << QByteArray(good).replace("width=\"240\"", "width=\"-240\"")
                                             << "its image size is not a size an image can have";
        QTest::newRow("inverted motion") << QByteArray(good).replace("inverted=\"0\"", "inverted=\"1\"")
                                         << "inverted against a reference frame";
        QByteArray frameless = good.left(good.indexOf("<frame"));
        frameless += "</trackingdata>\n";
        QTest::newRow("no frames") << frameless << "it holds no frames";
        QByteArray noise(4096, '\0');
        QRandomGenerator random(28);
        for (char& c : noise)
            c = char(random.bounded(256));
        QTest::newRow("random bytes") << noise << "not well-formed XML";
        // Tags larger than the export ever writes; the XML reader's cost grows with the
        // square of a tag's attributes, so they are refused before it reads them.
        const int frame = good.indexOf("<frame");
        QByteArray attributes;
        for (int i = 0; i < 40000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"1\"";
        const QString more = QStringLiteral("an element has more attributes than tracking data ever has");
        QTest::newRow("one attribute more than a frame has")
            << QByteArray(good).insert(frame + 6, " extra=\"1\"") << more;
        QTest::newRow("forty thousand attributes") << QByteArray(good).insert(frame + 6, attributes) << more;
        const QString longer = QStringLiteral("an element is longer than any in tracking data");
        QTest::newRow("a frame longer than the export writes")
            << QByteArray(good).insert(frame + 6, QByteArray(200, ' ')) << longer;
        QTest::newRow("a layer name longer than any")
            << QByteArray(good).replace("layer=\"", "layer=\"" + QByteArray(300000, 'L')) << longer;
        QTest::newRow("a document type declaration")
            << QByteArray(good).insert(good.indexOf("<trackingdata"), "<!DOCTYPE trackingdata [<!ENTITY n \"1\">]>\n")
            << "it holds a document type declaration";
    }

    // Each damaged file is one clear message through the handler, naming the file, and the
    // project is left as it was: no layer, no undo step.
    void badTrackingDataChangesNothing()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        CW_Instance project = pProject(CW_MOTION_PERSPECTIVE);
        const int existing = sit::iAddLayer(project, QStringLiteral("Existing"));
        const QString file = qstrPath(QStringLiteral("bad.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(contents);
        out.close();
        const auto steps = sit::vecGetUndoSteps(project);
        RpRecordingHandler handler;
        vImportTrackingData(project, file.toUtf8().constData(), &handler);
        QCOMPARE(handler.messages.size(), 1);
        QVERIFY2(handler.messages[0].startsWith(QStringLiteral("The tracking data in \"bad.xml\" cannot be imported: ")),
            qPrintable(handler.messages[0]));
        QVERIFY2(handler.messages[0].contains(reason), qPrintable(handler.messages[0]));
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {existing});
        QCOMPARE(sit::vecGetUndoSteps(project), steps);
        // Without a handler the same problem is thrown.
        QVERIFY_THROWS_EXCEPTION(CW_Exception, vImportTrackingData(project, file.toUtf8().constData(), nullptr));
        QCOMPARE(pglGetLayerIDList(project), std::vector<int> {existing});
    }

    // A file larger than a million frames of tracking data need is refused unread, though it
    // begins as good tracking data. Sparse, it takes no room on the disk.
    void trackingDataLargerThanAMillionFramesIsNotRead()
    {
        // The export's own text; made first, as making it closes every project.
        const QString file = qstrPath(QStringLiteral("huge.xml"));
        {
            QFile out(file);
            const QByteArray good = baGoodXml();
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(good) == good.size());
            // What a million frames at the widest numbers need (280 bytes a frame), and a byte.
            if (!out.resize(256 * 1024 + 280LL * 1000000 + 1))
                QSKIP(qPrintable("the file system takes no sparse file: " + out.errorString()));
        }
        CW_Instance project = pProject(CW_MOTION_PERSPECTIVE);
        const qint64 before = testenv::iBytesReadSoFar();
        if (before < 0)
            QSKIP("the process's count of bytes read is not available");
        RpRecordingHandler handler;
        vImportTrackingData(project, file.toUtf8().constData(), &handler);
        const qint64 read = testenv::iBytesReadSoFar() - before;
        QFile::remove(file);
        QCOMPARE(handler.messages,
            QStringList {QStringLiteral(
                "The tracking data in \"huge.xml\" cannot be imported: the file is larger than any tracking data.")});
        QVERIFY(pglGetLayerIDList(project).empty());
        QVERIFY2(read < (1 << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
    }

    // The import reads its file while the window goes on drawing: here the reading waits
    // until a widget has painted, which it could not while the reading held the thread.
    void importLetsTheWindowDrawWhileItReads()
    {
        const QString file = qstrPath(QStringLiteral("drawn.xml"));
        {
            QFile out(file);
            const QByteArray good = baGoodXml();
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(good) == good.size());
        }
        CW_Instance project = pProject(CW_MOTION_PERSPECTIVE);
        RpPaintCounter window;
        window.resize(80, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(window.iPaints > 0, 5000);
        const int paintsBefore = window.iPaints;
        std::atomic<bool> painted {false};
        bool waitedInVain = false;
        sit::vSetCallHook("vImportTrackingData", [&](unsigned int) {
            QElapsedTimer waited;
            waited.start();
            while (!painted && !waited.hasExpired(10000))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waitedInVain = !painted;
        });
        window.onPaint = [&] { painted = window.iPaints > paintsBefore; };
        window.update();
        RpRecordingHandler handler;
        vImportTrackingData(project, file.toUtf8().constData(), &handler);
        sit::vSetCallHook("vImportTrackingData", {});
        QVERIFY(!waitedInVain);
        QVERIFY2(handler.messages.isEmpty(), qPrintable(handler.messages.join('\n')));
        QCOMPARE(int(pglGetLayerIDList(project).size()), 1);
    }

private:
    // Tracking XML of a layer on the plane of a 6-frame clip numbered from 1001.
    QByteArray baGoodXml()
    {
        int layer = 0;
        CW_Instance project = pTracked(CW_MOTION_PERSPECTIVE, CW_MOTION_PERSPECTIVE, layer);
        CW_TrackingDataFormat xml = CW_TrackingDataFormat::byName(QStringLiteral("Tracking XML"));
        const auto result
            = velmor::exportTrackingInfo(project, xml, QString(), 0, CW_TRACKING_EXPORT_AS_TRACKED, CW_TRACKING_DATA);
        const QByteArray text = result.pMap ? result.pMap->value(QString()).toUtf8() : QByteArray();
        sit::vReset();
        return text;
    }
};

PLINTRA_TEST_MAIN(TstReferencePoints)
#include "tst_referencepoints.moc"
