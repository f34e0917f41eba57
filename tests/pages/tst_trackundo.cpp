// Undoing a track in the real main window: a shape drawn with the mouse on a clip shown from
// frame 1001 and tracked forwards; the Edit menu's Undo Track in Current Frame and in All
// Frames take the track's keys away and keep the drawn shape; Edit > Undo takes the whole
// run back in one step, and Redo brings it again. Track Current Frame, which no run does,
// is never offered.
#include "ProjectFixtures.h"
#include "TestEnvironment.h"
#include "TrackPageFixture.h"

#include "standin/model/LayerGeometry.h"

#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

namespace sit = standin::testing;

constexpr int kiTuFrames = 6;
constexpr int kiTuFirstNumber = 1001;
constexpr float kfTuZoom = 2.0f;
constexpr float kfTuOriginX = 10.0f;
constexpr float kfTuOriginY = 20.0f;

QPoint ptTuWidget(const QPointF& image)
{
    return QPoint(
        int(std::lround(image.x() * kfTuZoom + kfTuOriginX)), int(std::lround(image.y() * kfTuZoom + kfTuOriginY)));
}

// Frame numbers as the window shows them.
QList<int> lstTuKeyed(const standin::LayerGeometry& geometry)
{
    QList<int> frames;
    for (const auto& key : geometry.mapShapeKeys)
        frames.append(int(key.first) + kiTuFirstNumber);
    return frames;
}

QList<int> lstTuSurfaceKeyed(const standin::LayerGeometry& geometry)
{
    QList<int> frames;
    for (const auto& key : geometry.mapSurfaceKeys)
        frames.append(int(key.first) + kiTuFirstNumber);
    return frames;
}

} // namespace

class TstTrackUndo : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    std::unique_ptr<testenv::DialogDriver> m_pDriver;

    void vGoTo(int number)
    {
        m_w.pWindow->sltSetFrame(number - kiTuFirstNumber);
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    // A project of the clip shown from frame 1001, the Track page current.
    CW_Instance pOpen()
    {
        m_w.vShowTab(QStringLiteral("Track"));
        CW_Instance project = m_w.pOpen(m_qstrClip);
        CW_BaseClipInfo info = *pcstctGetBaseClipInfo(project, 1);
        info.iFrameOffset = kiTuFirstNumber;
        sit::vRegisterClip(project, 1, info);
        m_w.pWindow->sltUpdateGUI(2);
        return project;
    }

    // Clicks of the Bezier layer tool a little inside the plane at frame 1001, closed on the
    // first point. Returns the new layer.
    int iDrawShape()
    {
        m_w.pWindow->actAddBezierLayerTool->trigger();
        vResizeWindow(m_w.pProject, m_w.pViewer->width(), m_w.pViewer->height());
        vSetZoom(m_w.pProject, kfTuZoom);
        vSetOrigin(m_w.pProject, kfTuOriginX, kfTuOriginY);
        const std::vector<QPointF> corners {{69, 52}, {161, 52}, {161, 118}, {69, 118}};
        for (const QPointF& corner : corners)
            QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTuWidget(corner));
        QTest::mouseClick(m_w.pViewer, Qt::LeftButton, Qt::NoModifier, ptTuWidget(corners.front()));
        return iGetCurrentSelectionID(m_w.pProject);
    }

    bool bClickRun(QPushButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!m_w.bWaitIdle())
            return false;
        return QTest::qWaitFor([this] { return m_w.pWindow->iGetWidgetsState() == 2; }, 10000);
    }

    QAction* pAction(const QString& name) { return m_w.pWindow->findChild<QAction*>(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_qstrClip = testenv::qstrWriteTrackingClip(m_dir.path(), CW_MOTION_TRANSLATION, kiTuFrames);
        QVERIFY(!m_qstrClip.isEmpty());
        QVERIFY(m_w.bMake());
    }

    void init() { m_pDriver = std::make_unique<testenv::DialogDriver>(); }

    void cleanup()
    {
        const QStringList unexpected = m_pDriver->qslMessages();
        m_pDriver.reset();
        m_w.vClose();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    void undoingARun_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QList<int>>("left");
        QTest::addColumn<QString>("back");
        // The run keys 1002 to 1006 from the shape drawn at 1001.
        QTest::newRow("Undo Track in Current Frame")
            << "actUndoRenderThis" << 1003 << QList<int> {1001, 1002, 1004, 1005, 1006} << "actEditUndo";
        QTest::newRow("Undo Track in All Frames") << "actUndoRenderAll" << 1004 << QList<int> {1001} << "actEditUndo";
        QTest::newRow("Edit > Undo") << "actEditUndo" << 1006 << QList<int> {1001} << "actEditRedo";
    }

    // After Track Forwards both undo actions are offered; each takes away only what the track
    // keyed, the drawn shape stays at its frame, the frames read untracked where the keys
    // went, and the Edit menu brings the track back.
    void undoingARun()
    {
        QFETCH(QString, action);
        QFETCH(int, frame);
        QFETCH(QList<int>, left);
        QFETCH(QString, back);
        CW_Instance project = pOpen();
        const int layer = iDrawShape();
        QVERIFY(layer != 0);
        const auto drawn = sit::stctGetLayerGeometry(project, layer);
        QCOMPARE(lstTuKeyed(drawn), QList<int> {1001});
        const std::size_t steps = sit::vecGetUndoSteps(project).size();

        QVERIFY(bClickRun(m_w.pWindow->btnRenderForwards));
        QCOMPARE(int(uiGetFrameNumber(project)) + kiTuFirstNumber, 1006);
        const auto tracked = sit::stctGetLayerGeometry(project, layer);
        QCOMPARE(lstTuKeyed(tracked), (QList<int> {1001, 1002, 1003, 1004, 1005, 1006}));
        // The whole run is one step of the history.
        QCOMPARE(sit::vecGetUndoSteps(project).size(), steps + 1);
        QCOMPARE(QString::fromStdString(sit::vecGetUndoSteps(project).back()), QStringLiteral("Track"));
        QVERIFY(m_w.pWindow->actUndoRenderThis->isEnabled());
        QVERIFY(m_w.pWindow->actUndoRenderAll->isEnabled());
        QCOMPARE(m_w.pWindow->actUndoRenderThis->text(), QStringLiteral("Undo Track in Current Frame"));

        vGoTo(frame);
        QAction* undo = pAction(action);
        QVERIFY(undo && undo->isEnabled());
        undo->trigger();
        QCoreApplication::processEvents();
        const auto after = sit::stctGetLayerGeometry(project, layer);
        QCOMPARE(lstTuKeyed(after), left);
        QCOMPARE(lstTuSurfaceKeyed(after), left);
        QCOMPARE(int(pglGetLayerIDList(project).size()), 1);
        QVERIFY(after.mapShapeKeys.at(0) == drawn.mapShapeKeys.at(0));
        QVERIFY(after.mapSurfaceKeys.at(0) == drawn.mapSurfaceKeys.at(0));
        for (const int k : left)
            if (k != 1001)
                QVERIFY(after.mapShapeKeys.at(unsigned(k - kiTuFirstNumber))
                    == tracked.mapShapeKeys.at(unsigned(k - kiTuFirstNumber)));
        // Each frame offers Undo Track in Current Frame only while the track keyed it, and
        // reads tracked only then (the drawn frame's flag holds the first key's value).
        QCOMPARE(m_w.pWindow->actUndoRenderAll->isEnabled(), left.size() > 1);
        Murn::NumericParameter<bool>* flag = pGetLayerParameters(project, layer)->pGetTrackedFlag();
        QVERIFY(flag);
        for (int k = kiTuFirstNumber; k < kiTuFirstNumber + kiTuFrames; ++k) {
            vGoTo(k);
            const bool trackedHere = k != 1001 && left.contains(k);
            QVERIFY2(m_w.pWindow->actUndoRenderThis->isEnabled() == trackedHere,
                qPrintable(QStringLiteral("frame %1").arg(k)));
            if (k != 1001)
                QVERIFY2(flag->valueAt(float(k - kiTuFirstNumber)) == trackedHere,
                    qPrintable(QStringLiteral("frame %1").arg(k)));
        }

        QAction* again = pAction(back);
        QVERIFY(again && again->isEnabled());
        again->trigger();
        QCoreApplication::processEvents();
        const auto restored = sit::stctGetLayerGeometry(project, layer);
        QVERIFY(restored.mapShapeKeys == tracked.mapShapeKeys);
        QVERIFY(restored.mapSurfaceKeys == tracked.mapSurfaceKeys);
        vGoTo(frame);
        QVERIFY(m_w.pWindow->actUndoRenderThis->isEnabled());
        QVERIFY(m_w.pWindow->actUndoRenderAll->isEnabled());
    }

    // A run backwards over the drawn frame keys every frame: undoing the track in all frames
    // keeps the layer's shape where its last run started.
    void undoingAllWhenEveryFrameWasTracked()
    {
        CW_Instance project = pOpen();
        const int layer = iDrawShape();
        QVERIFY(layer != 0);
        QVERIFY(bClickRun(m_w.pWindow->btnRenderForwards));
        QVERIFY(bClickRun(m_w.pWindow->btnRenderBackwards));
        QCOMPARE(int(uiGetFrameNumber(project)), 0);
        const auto tracked = sit::stctGetLayerGeometry(project, layer);
        QVERIFY(m_w.pWindow->actUndoRenderAll->isEnabled());
        m_w.pWindow->actUndoRenderAll->trigger();
        QCoreApplication::processEvents();
        const auto after = sit::stctGetLayerGeometry(project, layer);
        QCOMPARE(lstTuKeyed(after), QList<int> {1006});
        QCOMPARE(lstTuSurfaceKeyed(after), QList<int> {1006});
        QVERIFY(after.mapShapeKeys.at(5) == tracked.mapShapeKeys.at(5));
        QVERIFY(!m_w.pWindow->actUndoRenderAll->isEnabled());
    }

    // Track Current Frame has no run behind it: it is not offered, with a shape or without.
    void trackCurrentFrameIsNotOffered()
    {
        pOpen();
        QVERIFY(m_w.pWindow->btnRenderThis->isVisible());
        QVERIFY(!m_w.pWindow->actRenderForwards->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderThis->isEnabled());
        QVERIFY(iDrawShape() != 0);
        m_w.pWindow->sltUpdateGUI(2);
        QVERIFY(m_w.pWindow->actRenderForwards->isEnabled());
        QVERIFY(!m_w.pWindow->actRenderThis->isEnabled());
        QVERIFY(!m_w.pWindow->btnRenderThis->isEnabled());
    }
};

PLINTRA_TEST_MAIN(TstTrackUndo)
#include "tst_trackundo.moc"
