// The Edge Properties panel in the real main window: Set and Add reach the engine with the
// keyframe switches, the applied width feathers the layer's exported matte by that many
// pixels, the motion blur switch and its three settings as undo steps, the button following
// the frame through the frame manager, and the panel off for a layer with a matte clip.
#include "../pages/TrackPageFixture.h"
#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "curves/KeyframeManager.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "viewer/frmEdgeProperties.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/CWKToolButton.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

constexpr int kiFrames = 4;

// A square of corner points (an X-spline of weight 0 follows its straight sides).
standin::LayerGeometry stctSquare(double left, double top, double size)
{
    standin::LayerGeometry geometry;
    geometry.iShapeKind = CW_TOOL_ADD_XSPLINE_LAYER;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4]
        = {QPointF(left, top), QPointF(left + size, top), QPointF(left + size, top + size), QPointF(left, top + size)};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = corners[i].x();
        shape[std::size_t(i)].dY = corners[i].y();
    }
    geometry.mapShapeKeys[0] = shape;
    return geometry;
}

} // namespace

class TstEdgeProperties : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    std::unique_ptr<QTemporaryDir> m_pDir;
    int m_iLayer = 0;

    frmEdgeProperties* pPanel() const { return m_w.pWindow->findChild<frmEdgeProperties*>(); }
    CW_LayerParameterSet* pParameters() const { return pGetLayerParameters(m_w.pProject, m_iLayer); }
    void vRefresh() { m_w.pWindow->sltUpdateGUI(); }
    static void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The exported matte of the layer at frame 0, as grey levels.
    QImage imgMatte(const QString& name)
    {
        const QString folder = m_pDir->filePath(name);
        QDir().mkpath(folder);
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bMattes = true;
        info.uiStartFrame = 0;
        info.uiEndFrame = 0;
        info.uiIndexStart = 1;
        info.uiIndexWidth = 4;
        info.aiLayers[0] = m_iLayer;
        info.aiLayers[1] = -1;
        info.setClipPath(folder + QLatin1Char('/'));
        info.setClipPrefix(QStringLiteral("matte."));
        info.setClipExtension(QStringLiteral(".png"));
        vSaveClip(m_w.pProject, &info, "");
        return QImage(QDir(folder).filePath(QStringLiteral("matte.0001.png"))).convertToFormat(QImage::Format_Grayscale8);
    }
    // The first and last column of row y whose matte is above 0.
    static std::pair<int, int> pairExtent(const QImage& matte, int y)
    {
        int first = -1;
        int last = -1;
        for (int x = 0; x < matte.width(); ++x)
            if (matte.constScanLine(y)[x] > 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        return {first, last};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_w.bMake());
    }
    void cleanupTestCase()
    {
        m_w.vDestroy();
    }
    void init()
    {
        m_pDir = std::make_unique<QTemporaryDir>();
        const QString first = testenv::qstrWriteTrackingClip(m_pDir->filePath(QStringLiteral("plate")), 0, kiFrames);
        QVERIFY(!first.isEmpty());
        QVERIFY(m_w.pOpen(first));
        m_iLayer = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Roto"));
        standin::testing::vSetLayerGeometry(m_w.pProject, m_iLayer, stctSquare(80, 50, 60));
        QVERIFY(bSetCurrentSelection(m_w.pProject, m_iLayer, false));
        vRefresh();
        KeyframeManager::instance()->vSetAutokey(false);
        KeyframeManager::instance()->vSetUberkey(false);
    }
    void cleanup()
    {
        KeyframeManager::instance()->vSetAutokey(false);
        KeyframeManager::instance()->vSetUberkey(false);
        m_w.vClose();
        m_pDir.reset();
    }

    void noLayerShowsTheDefaults()
    {
        QVERIFY(bSetCurrentSelection(m_w.pProject, 0, false));
        vRefresh();
        QVERIFY(!pPanel()->btnMotionBlurEdge->isChecked());
        QCOMPARE(pPanel()->shutterAngleEdit->text(), QStringLiteral("0"));
        QCOMPARE(pPanel()->shutterPhaseEdit->text(), QString::number(CW_LayerParameterSet::SHUTTER_PHASE_DEFAULT));
        QCOMPARE(pPanel()->motionBlurSamplesEdit->text(),
            QString::number(CW_LayerParameterSet::MOTION_BLUR_SAMPLES_DEFAULT));
        QCOMPARE(pPanel()->dedtDefaultEdgeWidth->text(), QStringLiteral("0"));
        QVERIFY(!pPanel()->dedtDefaultEdgeWidth->isEnabled());
        QVERIFY(!pPanel()->btnSetEdgeWidth->isEnabled());
    }

    void setAndAddReachTheEngine_data()
    {
        QTest::addColumn<bool>("add");
        QTest::addColumn<bool>("autoKey");
        QTest::addColumn<bool>("uberKey");
        QTest::newRow("Set") << false << false << false;
        QTest::newRow("Add") << true << false << false;
        QTest::newRow("Set with auto-key") << false << true << false;
        QTest::newRow("Add with uber-key") << true << false << true;
    }
    void setAndAddReachTheEngine()
    {
        QFETCH(bool, add);
        QFETCH(bool, autoKey);
        QFETCH(bool, uberKey);
        KeyframeManager::instance()->vSetAutokey(autoKey);
        KeyframeManager::instance()->vSetUberkey(uberKey);
        QVERIFY(pPanel()->btnSetEdgeWidth->isEnabled());
        pPanel()->dedtDefaultEdgeWidth->setText(QStringLiteral("3.5"));
        QTest::mouseClick(add ? pPanel()->btnAddToEdgeWidth : pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        const auto calls = standin::testing::vecGetEdgeWidthCalls(m_w.pProject);
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].fWidth, 3.5f);
        QCOMPARE(calls[0].bAdd, add);
        QCOMPARE(calls[0].bAutoKey, autoKey);
        QCOMPARE(calls[0].iLinkMode, uberKey ? 2 : 0);
        // The typed width became the layer's edge width first.
        QCOMPARE(pGetLayerEdgeWidth(pParameters())->valueAt(0), 3.5f);
        // Each click is a call of its own.
        QTest::mouseClick(add ? pPanel()->btnAddToEdgeWidth : pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        QCOMPARE(standin::testing::vecGetEdgeWidthCalls(m_w.pProject).size(), size_t(2));
    }

    void edgeWidthWidensTheExportedMatte()
    {
        const QImage plain = imgMatte(QStringLiteral("plain"));
        QVERIFY(!plain.isNull());
        const int row = 80;
        const auto [plainLeft, plainRight] = pairExtent(plain, row);
        QVERIFY(plainLeft > 0 && plainRight > plainLeft);

        vType(pPanel()->dedtDefaultEdgeWidth, QStringLiteral("8"));
        QTest::mouseClick(pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        const QImage soft = imgMatte(QStringLiteral("soft"));
        const auto [softLeft, softRight] = pairExtent(soft, row);
        QVERIFY2(qAbs((plainLeft - softLeft) - 8) <= 1, qPrintable(QString::number(plainLeft - softLeft)));
        QVERIFY2(qAbs((softRight - plainRight) - 8) <= 1, qPrintable(QString::number(softRight - plainRight)));
        // A ramp, not a wider hard edge: half way out the matte is about half.
        const int half = soft.constScanLine(row)[plainLeft - 4];
        QVERIFY2(half > 90 && half < 165, qPrintable(QString::number(half)));
        // Inside stays whole.
        QCOMPARE(int(soft.constScanLine(row)[110]), 255);

        // The edge is one undo step.
        bool reRender = false;
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(pairExtent(imgMatte(QStringLiteral("undone")), row), std::make_pair(plainLeft, plainRight));
    }

    void motionBlurSwitchAndSettings()
    {
        QVERIFY(pPanel()->btnMotionBlurEdge->isEnabled());
        QVERIFY(pPanel()->btnMotionBlurEdge->isChecked());
        QVERIFY(pPanel()->motionBlurWidget->isEnabled());
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        QCOMPARE(int(pGetLayerMotionBlur(pParameters())->valueAt(0)), 0);
        QVERIFY(!pPanel()->motionBlurWidget->isEnabled());
        QVERIFY(!pPanel()->shutterAngleEdit->isEnabled());
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        QVERIFY(pPanel()->shutterAngleEdit->isEnabled());

        vType(pPanel()->shutterAngleEdit, QStringLiteral("90"));
        vType(pPanel()->shutterPhaseEdit, QStringLiteral("0.25"));
        vType(pPanel()->motionBlurSamplesEdit, QStringLiteral("16"));
        QCOMPARE(pGetLayerShutterAngle(pParameters())->valueAt(0), 90.0f);
        QCOMPARE(pGetLayerShutterPhase(pParameters())->valueAt(0), 0.25f);
        QCOMPARE(pGetLayerMotionBlurSamples(pParameters())->valueAt(0), 16.0f);
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 5);
    }

    void motionBlurButtonFollowsTheFrame()
    {
        // Keyed on at frame 0, off from frame 2.
        Murn::NumericParameter<unsigned char>* blur = pGetLayerMotionBlur(pParameters());
        blur->setValueAt(1, 0.0f);
        blur->setInterpolationAt(Murn::Interpolation::Constant, 0.0f);
        blur->setValueAt(0, 2.0f);
        vRefresh();
        QVERIFY(pPanel()->btnMotionBlurEdge->isChecked());
        TOLV_FrameManager* frames = pGetProjectManager(m_w.pProject)->pGetFrameManager();
        QSignalSpy told(frames, &TOLV_FrameManager::currentFrameChanged);
        m_w.pWindow->sldrFrameNumber->setValue(2);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toFloat(), 2.0f);
        QVERIFY(!pPanel()->btnMotionBlurEdge->isChecked());
        m_w.pWindow->sldrFrameNumber->setValue(1);
        QTRY_VERIFY(pPanel()->btnMotionBlurEdge->isChecked());
    }

    void engineFailureIsShownNotThrown()
    {
        standin::testing::vSetStepFault("bMakeParameterChange", 0, standin::testing::StepFault::Throw);
        testenv::DialogDriver driver;
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        standin::testing::vResetFrameSteps();
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("The operation failed at frame 0.")});
        QCOMPARE(int(pGetLayerMotionBlur(pParameters())->valueAt(0)), 1);
    }

    void matteClipLayerHasNoEdge()
    {
        CW_ClipInfo info;
        info.qstrFileName = QStringLiteral("garbage");
        info.bSourceClip = false;
        const CW_CLIP_ID clip = eRegisterDerivedClip(m_w.pProject, 1, &info, QStringLiteral("garbage"), false);
        setMatteClipIDForCurrentLayer(m_w.pProject, clip, nullptr);
        vRefresh();
        for (QWidget* control : {static_cast<QWidget*>(pPanel()->btnMotionBlurEdge),
                 static_cast<QWidget*>(pPanel()->motionBlurWidget), static_cast<QWidget*>(pPanel()->btnSetEdgeWidth),
                 static_cast<QWidget*>(pPanel()->btnAddToEdgeWidth), static_cast<QWidget*>(pPanel()->textEdgeWidth),
                 static_cast<QWidget*>(pPanel()->dedtDefaultEdgeWidth)})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        setMatteClipIDForCurrentLayer(m_w.pProject, 0, nullptr);
        vRefresh();
        QVERIFY(pPanel()->btnSetEdgeWidth->isEnabled());
    }
};

PLINTRA_TEST_MAIN(TstEdgeProperties)
#include "tst_edgeproperties.moc"
