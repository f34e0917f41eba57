// What a track leaves in the undo history: the steps of one run, frame after frame from
// where the run started, are one undo step that takes every key of the run back and brings
// them again; a new run, a step from another frame, or a write of the project in between
// starts another step.
#include "TestEnvironment.h"
#include "TrackingClips.h"

#include "standin/testing/testing.h"
#include "velmor.h"

#include <QDir>
#include <QTemporaryDir>

class TstTrackHistory : public QObject {
    Q_OBJECT

private:
    // Holds the clip for the whole run of the class; the directory and its files go when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    QString m_qstrClip;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = trackclip::qstrWriteClip(m_dir.path(), CW_MOTION_TRANSLATION, 6);
        QVERIFY(!m_qstrClip.isEmpty());
    }

    void cleanup() { standin::testing::vReset(); }

    // Each row gives what happens between the second and third step and how many undo steps must
    // result: an interruption splits the four steps into two and two.
    void stepsOfARun_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("steps");
        // Four steps from frame 0; what happens before the third.
        QTest::newRow("nothing") << "" << 1;
        QTest::newRow("a new run") << "start" << 2;
        QTest::newRow("the project written") << "write" << 2;
        QTest::newRow("another frame") << "frame" << 2;
    }

    void stepsOfARun()
    {
        QFETCH(QString, between);
        QFETCH(int, steps);
        CW_Instance project = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("plane"));
        const int layer
            = trackclip::iDrawLayer(project, trackclip::vecCorners(trackclip::homMotion(CW_MOTION_TRANSLATION, 0)));
        QVERIFY(layer != 0);
        const auto drawn = standin::testing::stctGetLayerGeometry(project, layer);
        // Counted after the layer is drawn, so that whatever the drawing left in the history stays
        // out of the comparison.
        const std::size_t before = standin::testing::vecGetUndoSteps(project).size();

        // Starts the run at frame 0; the "start" row makes this same call again at frame 2.
        QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
        unsigned int frame = 0;
        for (int i = 0; i < 4; ++i) {
            if (i == 2 && between == QLatin1String("start"))
                QVERIFY(bUpdateLayerFrameToCurrentFrame(project));
            // The changed flag goes to false after two steps, so the check behind the loop also
            // needs the later steps to raise it again.
            if (i == 2 && between == QLatin1String("write"))
                vSetProjectHasChanged(project, false);
            // Goes back from frame 2 to 1, so the third step tracks out of frame 1 again and the
            // row ends on frame 3 instead of 4.
            if (i == 2 && between == QLatin1String("frame"))
                QVERIFY(bMakeFrameCurrent(project, --frame));
            // The step starts at the current frame, so the frame just reached must be made current
            // before the next round.
            QVERIFY2(bTrackSelectionToNextFrame(project), standin::testing::strGetLastTrackMessage(project).c_str());
            QVERIFY(bMakeFrameCurrent(project, ++frame));
        }
        QVERIFY(bProjectHasChanged(project));
        const auto tracked = standin::testing::stctGetLayerGeometry(project, layer);
        const std::vector<std::string> history = standin::testing::vecGetUndoSteps(project);
        QCOMPARE(history.size(), before + std::size_t(steps));
        for (std::size_t i = before; i < history.size(); ++i)
            QCOMPARE(history[i], std::string("Track"));

        // Exactly as many undos as expected steps must bring back the drawn keys; a step too many
        // in the history would leave tracked keys behind.
        bool reRender = false;
        for (int i = 0; i < steps; ++i)
            QVERIFY(bUndo(project, reRender));
        auto geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QVERIFY(geometry.mapShapeKeys == drawn.mapShapeKeys);
        QVERIFY(geometry.mapSurfaceKeys == drawn.mapSurfaceKeys);
        // The pointer is fetched once after the undo and read again after the redo, so it relies
        // on the parameter object outliving both.
        Murn::NumericParameter<bool>* flag = pGetLayerParameters(project, layer)->pGetTrackedFlag();
        QVERIFY(flag && flag->uiGetKeyCount() == 0 && !flag->valueAt(1.0f));
        for (int i = 0; i < steps; ++i)
            QVERIFY(bRedo(project, reRender));
        geometry = standin::testing::stctGetLayerGeometry(project, layer);
        QVERIFY(geometry.mapShapeKeys == tracked.mapShapeKeys);
        QVERIFY(geometry.mapSurfaceKeys == tracked.mapSurfaceKeys);
        QVERIFY(flag->valueAt(4.0f));
    }
};

PLINTRA_TEST_MAIN(TstTrackHistory)
#include "tst_trackhistory.moc"
