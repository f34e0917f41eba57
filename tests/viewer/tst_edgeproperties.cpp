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

// Drives the edge width and motion blur controls of a live main window with simulated typing and
// clicks, then checks the outcome in the layer's parameters, the engine's recorded calls and undo
// steps, and PNG mattes exported to a temporary folder. One window serves the whole run, while
// each test gets a newly written clip and one square layer in it. The expected pixel values follow
// from the square's coordinates and the width or shutter that was set. Tests that change the
// engine directly and then read the panel refresh the window in between.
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
        // Only the coordinates are set. The rest of each point stays as ShapePoint starts out, and
        // the straight sides rest on that.
        shape[std::size_t(i)].dX = corners[i].x();
        shape[std::size_t(i)].dY = corners[i].y();
    }
    // The shape has one key, at frame 0; exportedMatteMotionBlur() adds keys for the later frames.
    geometry.mapShapeKeys[0] = shape;
    return geometry;
}

} // namespace

// Qt Test calls init() and cleanup() around each test slot, and around each data row of a slot
// with a _data partner. What carries over from one test to the next is the window in m_w and the
// process-wide KeyframeManager.
class TstEdgeProperties : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    // Holds both the clip's files and the exported mattes, so it has to outlive the open project;
    // cleanup() closes the project first.
    std::unique_ptr<QTemporaryDir> m_pDir;
    int m_iLayer = 0;

    frmEdgeProperties* pPanel() const { return m_w.pWindow->findChild<frmEdgeProperties*>(); }
    // Looked up through m_iLayer at each call, so it follows the layer that init() adds for each
    // test.
    CW_LayerParameterSet* pParameters() const { return pGetLayerParameters(m_w.pProject, m_iLayer); }
    void vRefresh() { m_w.pWindow->sltUpdateGUI(); }
    // Types as a user would. The old text is selected and deleted so that the new text does not
    // run into it, and Return then commits the entry; setText() would not emit editingFinished.
    static void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // Gives work queued by the commit a chance to run before the caller checks its effect.
        QCoreApplication::processEvents();
    }

    // The exported matte of the layer (or of the layers given) at a frame, as grey levels.
    QImage imgMatte(const QString& name, std::vector<int> layers = {}, unsigned int frame = 0)
    {
        // An empty list stands for the layer under test alone.
        if (layers.empty())
            layers = {m_iLayer};
        // Use a new name for each export within a test. The file inside has the same name each
        // time, so a reused folder could hand back an earlier matte if the new export wrote
        // nothing.
        const QString folder = m_pDir->filePath(name);
        QDir().mkpath(folder);
        CW_ExportClipInfo info;
        info.eClip = 1;
        info.bMattes = true;
        // Start and end are the same frame, so one file is expected. Its number comes from the
        // index below, not from the frame: frame 1 is also read back as matte.0001.png.
        info.uiStartFrame = frame;
        info.uiEndFrame = frame;
        info.uiIndexStart = 1;
        info.uiIndexWidth = 4;
        for (std::size_t i = 0; i < layers.size(); ++i)
            info.aiLayers[i] = layers[i];
        // The list ends with -1, so aiLayers needs one more place than there are layers: 3 and 5
        // would be stored as 3, 5, -1.
        info.aiLayers[layers.size()] = -1;
        info.setClipPath(folder + QLatin1Char('/'));
        info.setClipPrefix(QStringLiteral("matte."));
        info.setClipExtension(QStringLiteral(".png"));
        vSaveClip(m_w.pProject, &info, "");
        // A file that is missing or unreadable gives a null image, which stays null through the
        // conversion, so callers check isNull(). Grayscale8 has one byte per pixel, which lets
        // them index a scan line directly by x.
        return QImage(QDir(folder).filePath(QStringLiteral("matte.0001.png"))).convertToFormat(QImage::Format_Grayscale8);
    }
    // The first and last column of row y whose matte is above 0.
    static std::pair<int, int> pairExtent(const QImage& matte, int y)
    {
        // Both stay -1 when the row is empty. Gaps between the two ends go unnoticed: 0, 7, 0, 9,
        // 0 gives {1, 3}.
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
        // The square spans x 80 to 140 and y 50 to 110, so row 80, which the pixel checks read,
        // runs through its middle.
        standin::testing::vSetLayerGeometry(m_w.pProject, m_iLayer, stctSquare(80, 50, 60));
        // The panel's controls act on the current layer, so the selection comes before the
        // refresh.
        QVERIFY(bSetCurrentSelection(m_w.pProject, m_iLayer, false));
        vRefresh();
        // These switches belong to a singleton that outlives the project. They are cleared here
        // and again in cleanup(), so that a test that turns one on cannot affect the next, even if
        // it stops at a failed check.
        KeyframeManager::instance()->vSetAutokey(false);
        KeyframeManager::instance()->vSetUberkey(false);
    }
    void cleanup()
    {
        KeyframeManager::instance()->vSetAutokey(false);
        KeyframeManager::instance()->vSetUberkey(false);
        // The project is closed before the folder with its clip files is deleted.
        m_w.vClose();
        m_pDir.reset();
    }

    void noLayerShowsTheDefaults()
    {
        // Selecting 0 leaves no current layer.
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
        // A click on a disabled button does nothing, so this check tells a disabled panel apart
        // from a click that failed to reach the engine.
        QVERIFY(pPanel()->btnSetEdgeWidth->isEnabled());
        // The text is placed without Return, so the click itself has to pick up what stands in the
        // field.
        pPanel()->dedtDefaultEdgeWidth->setText(QStringLiteral("3.5"));
        QTest::mouseClick(add ? pPanel()->btnAddToEdgeWidth : pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        const auto calls = standin::testing::vecGetEdgeWidthCalls(m_w.pProject);
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0].fWidth, 3.5f);
        QCOMPARE(calls[0].bAdd, add);
        QCOMPARE(calls[0].bAutoKey, autoKey);
        // Uber-key shows up as link mode 2; without it the mode is 0, also when auto-key is on.
        QCOMPARE(calls[0].iLinkMode, uberKey ? 2 : 0);
        // The typed width became the layer's edge width first.
        QCOMPARE(pGetLayerEdgeWidth(pParameters())->valueAt(0), 3.5f);
        // Each click is a call of its own.
        QTest::mouseClick(add ? pPanel()->btnAddToEdgeWidth : pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        // The recorded calls add up over the test, and the second click counts although the width
        // has not changed.
        QCOMPARE(standin::testing::vecGetEdgeWidthCalls(m_w.pProject).size(), size_t(2));
    }

    void edgeWidthWidensTheExportedMatte()
    {
        // The baseline is exported before any width is set; the later extents are measured against
        // it.
        const QImage plain = imgMatte(QStringLiteral("plain"));
        QVERIFY(!plain.isNull());
        const int row = 80;
        const auto [plainLeft, plainRight] = pairExtent(plain, row);
        QVERIFY(plainLeft > 0 && plainRight > plainLeft);

        vType(pPanel()->dedtDefaultEdgeWidth, QStringLiteral("8"));
        QTest::mouseClick(pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        const QImage soft = imgMatte(QStringLiteral("soft"));
        const auto [softLeft, softRight] = pairExtent(soft, row);
        // If the plain matte starts at column 80, the soft one should start near 72. One pixel of
        // slack covers the outer end of the ramp, where the grey level may round to 0.
        QVERIFY2(qAbs((plainLeft - softLeft) - 8) <= 1, qPrintable(QString::number(plainLeft - softLeft)));
        QVERIFY2(qAbs((softRight - plainRight) - 8) <= 1, qPrintable(QString::number(softRight - plainRight)));
        // A ramp, not a wider hard edge: half way out the matte is about half.
        const int half = soft.constScanLine(row)[plainLeft - 4];
        // Four of the eight pixels out, a linear ramp would give about 128; the wide limits leave
        // room for its exact shape.
        QVERIFY2(half > 90 && half < 165, qPrintable(QString::number(half)));
        // Inside stays whole.
        QCOMPARE(int(soft.constScanLine(row)[110]), 255);

        // The edge is one undo step.
        bool reRender = false;
        QVERIFY(bUndo(m_w.pProject, reRender));
        QCOMPARE(pairExtent(imgMatte(QStringLiteral("undone")), row), std::make_pair(plainLeft, plainRight));
    }

    // A negative width moves the matte's full part in by that many pixels: the outline stays
    // where it was, at 0, and the matte rises over the width inside it.
    void negativeEdgeWidthMovesTheMatteIn()
    {
        vType(pPanel()->dedtDefaultEdgeWidth, QStringLiteral("-8"));
        QTest::mouseClick(pPanel()->btnSetEdgeWidth, Qt::LeftButton);
        const QImage soft = imgMatte(QStringLiteral("inwards"));
        QVERIFY(!soft.isNull());
        const uchar* row = soft.constScanLine(80);
        // The square's left side lies on x = 80, its right on x = 140.
        const std::pair<int, int> expected[]
            = {{78, 0}, {80, 0}, {82, 64}, {84, 128}, {86, 191}, {88, 255}, {110, 255}, {136, 128}, {140, 0}, {142, 0}};
        // The ramp climbs from 0 at x = 80 to 255 at x = 88, so x = 82 gives 2/8 of 255, about 64,
        // and x = 86 gives 6/8, about 191. On the right, x = 136 lies 4 pixels inside 140 and
        // gives half, 128.
        for (const auto& [x, value] : expected)
            QVERIFY2(std::abs(int(row[x]) - value) <= 1, qPrintable(QStringLiteral("x %1: %2").arg(x).arg(row[x])));
    }

    void exportedMattesCombineLayers_data()
    {
        QTest::addColumn<int>("combine");
        QTest::addColumn<QList<int>>("expected"); // at x = 70, 90 and 110 of row 80
        QTest::newRow("one layer") << 0 << QList<int> {0, 255, 255};
        QTest::newRow("matte inverted") << 1 << QList<int> {255, 0, 0};
        QTest::newRow("subtracting layer in front") << 2 << QList<int> {0, 255, 0};
        QTest::newRow("adding layer in front") << 3 << QList<int> {0, 255, 255};
        QTest::newRow("subtracting layer behind") << 4 << QList<int> {0, 255, 255};
    }

    // The layers' blend modes and matte inversion act in the exported matte: a layer in front
    // that subtracts cuts its shape (x 100 to 120) out of the square behind it.
    void exportedMattesCombineLayers()
    {
        QFETCH(int, combine);
        QFETCH(QList<int>, expected);
        std::vector<int> layers {m_iLayer};
        if (combine == 1)
            pGetLayerInvertMatte(pParameters())->setStaticValue(true);
        // The second square covers x 100 to 120 and y 70 to 90. Of the three probes on row 80, x =
        // 70 lies outside both squares, 90 in the large one only and 110 in both, so 110 is where
        // the blend mode shows.
        if (combine >= 2) {
            const int cut = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Cut"));
            standin::testing::vSetLayerGeometry(m_w.pProject, cut, stctSquare(100, 70, 20));
            // Case 3 keeps the blend mode a new layer starts with, which is expected to add.
            if (combine != 3)
                pGetLayerBlendMode(pGetLayerParameters(m_w.pProject, cut))->setStaticValue(1);
            layers.push_back(cut);
            // Behind: a square drawn after the cutting layer lies in front of it (listed first,
            // the export takes the project's order all the same).
            if (combine == 4) {
                const int front = standin::testing::iAddLayer(m_w.pProject, QStringLiteral("Front"));
                standin::testing::vSetLayerGeometry(m_w.pProject, front, stctSquare(80, 50, 60));
                // The first square is left out of this export. The cut then has nothing behind it
                // to subtract from, and the new square covers it, so x = 110 stays 255.
                layers = {front, cut};
            }
        }
        const QImage matte = imgMatte(QStringLiteral("combined"), layers);
        QVERIFY(!matte.isNull());
        const int xs[3] = {70, 90, 110};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(int(matte.constScanLine(80)[xs[i]]) - expected[i]) <= 1,
                qPrintable(QStringLiteral("x %1: %2").arg(xs[i]).arg(matte.constScanLine(80)[xs[i]])));
    }

    void exportedMatteMotionBlur_data()
    {
        QTest::addColumn<bool>("on");
        QTest::addColumn<float>("angle");
        QTest::addColumn<float>("phase");
        QTest::addColumn<int>("samples");
        // Half a frame of shutter starting a quarter frame early: at 16 pixels a frame the smear
        // runs from -4 to +4 pixels around the shape's place.
        QTest::newRow("the defaults") << true << 180.0f << -0.5f << 8;
        QTest::newRow("full shutter after the frame") << true << 360.0f << 0.0f << 16;
        // The wide angle is there to show that it has no effect while the switch is off.
        QTest::newRow("switched off") << false << 360.0f << -0.5f << 8;
    }

    // A shape moving 16 pixels a frame to the right is smeared over the layer's shutter: each
    // pixel of the exported matte is the mean, over the shutter's samples, of the share of it
    // inside the square then.
    void exportedMatteMotionBlur()
    {
        QFETCH(bool, on);
        QFETCH(float, angle);
        QFETCH(float, phase);
        QFETCH(int, samples);
        standin::LayerGeometry moving = stctSquare(80, 50, 60);
        for (unsigned int k = 1; k < unsigned(kiFrames); ++k) {
            // Each key starts from key 0, not from the key before it, so the shift is 16 * k in
            // total: the left side lies at 96, 112 and 128 for frames 1 to 3.
            moving.mapShapeKeys[k] = moving.mapShapeKeys[0];
            for (standin::ShapePoint& point : moving.mapShapeKeys[k])
                point.dX += 16.0 * k;
        }
        standin::testing::vSetLayerGeometry(m_w.pProject, m_iLayer, moving);
        pGetLayerMotionBlur(pParameters())->setStaticValue(on ? 1 : 0);
        pGetLayerShutterAngle(pParameters())->setStaticValue(angle);
        pGetLayerShutterPhase(pParameters())->setStaticValue(phase);
        pGetLayerMotionBlurSamples(pParameters())->setStaticValue(float(samples));
        // Frame 1 has keys on both sides, so the shutter can reach back towards frame 0 or forward
        // to frame 2 and still find the shape moving.
        const QImage matte = imgMatte(QStringLiteral("blurred"), {}, 1);
        QVERIFY(!matte.isNull());
        // The share of a frame the shutter is open: 180 degrees gives 0.5. The phase is scaled by
        // this share, and each sample sits in the middle of its slice, so the default row's eight
        // offsets run from -3.5 to +3.5 pixels in steps of 1.
        const double open = angle / 360.0;
        std::vector<double> offsets;
        for (int i = 0; i < (on ? samples : 1); ++i)
            offsets.push_back(on ? 16.0 * (open * phase + open * (i + 0.5) / samples) : 0.0);
        for (int x = 80; x < 170; ++x) {
            double expected = 0.0;
            for (double offset : offsets) {
                const double left = 96.0 + offset;
                const double right = 156.0 + offset;
                // Pixel x covers x - 0.5 to x + 0.5. With the left side at 96, pixel 95 gets 0,
                // pixel 96 gets 0.5 and pixel 97 gets 1; dividing by the number of samples turns
                // the sum into a mean.
                expected += std::clamp(std::min(x - left, right - x) + 0.5, 0.0, 1.0) / double(offsets.size());
            }
            QVERIFY2(std::abs(matte.constScanLine(80)[x] - expected * 255.0) <= 1.0,
                qPrintable(
                    QStringLiteral("x %1: %2 against %3").arg(x).arg(matte.constScanLine(80)[x]).arg(expected * 255)));
        }
    }

    void motionBlurSwitchAndSettings()
    {
        QVERIFY(pPanel()->btnMotionBlurEdge->isEnabled());
        QVERIFY(pPanel()->btnMotionBlurEdge->isChecked());
        QVERIFY(pPanel()->motionBlurWidget->isEnabled());
        // Setting up the layer may already have recorded steps, so later counts are taken relative
        // to this one.
        const size_t steps = standin::testing::vecGetUndoSteps(m_w.pProject).size();
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        QCOMPARE(int(pGetLayerMotionBlur(pParameters())->valueAt(0)), 0);
        QVERIFY(!pPanel()->motionBlurWidget->isEnabled());
        QVERIFY(!pPanel()->shutterAngleEdit->isEnabled());
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 1);
        // The blur goes back on before the typing below, because a disabled field accepts no keys.
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        QVERIFY(pPanel()->shutterAngleEdit->isEnabled());

        vType(pPanel()->shutterAngleEdit, QStringLiteral("90"));
        vType(pPanel()->shutterPhaseEdit, QStringLiteral("0.25"));
        vType(pPanel()->motionBlurSamplesEdit, QStringLiteral("16"));
        QCOMPARE(pGetLayerShutterAngle(pParameters())->valueAt(0), 90.0f);
        QCOMPARE(pGetLayerShutterPhase(pParameters())->valueAt(0), 0.25f);
        QCOMPARE(pGetLayerMotionBlurSamples(pParameters())->valueAt(0), 16.0f);
        // Two clicks on the switch and three committed fields make five steps.
        QCOMPARE(standin::testing::vecGetUndoSteps(m_w.pProject).size(), steps + 5);
    }

    void motionBlurButtonFollowsTheFrame()
    {
        // Keyed on at frame 0, off from frame 2.
        Murn::NumericParameter<unsigned char>* blur = pGetLayerMotionBlur(pParameters());
        // The value comes first and the frame second. Constant interpolation holds the 1 from
        // frame 0 until the key at frame 2, so frame 1, which has no key, still counts as on.
        blur->setValueAt(1, 0.0f);
        blur->setInterpolationAt(Murn::Interpolation::Constant, 0.0f);
        blur->setValueAt(0, 2.0f);
        vRefresh();
        QVERIFY(pPanel()->btnMotionBlurEdge->isChecked());
        TOLV_FrameManager* frames = pGetProjectManager(m_w.pProject)->pGetFrameManager();
        QSignalSpy told(frames, &TOLV_FrameManager::currentFrameChanged);
        m_w.pWindow->sldrFrameNumber->setValue(2);
        // Waits for the signal, as the frame change may arrive through the event loop, and expects
        // it exactly once.
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().first().toFloat(), 2.0f);
        QVERIFY(!pPanel()->btnMotionBlurEdge->isChecked());
        m_w.pWindow->sldrFrameNumber->setValue(1);
        QTRY_VERIFY(pPanel()->btnMotionBlurEdge->isChecked());
    }

    void engineFailureIsShownNotThrown()
    {
        standin::testing::vSetStepFault("bMakeParameterChange", 0, standin::testing::StepFault::Throw);
        // The driver is in place before the click, since a modal message would otherwise hold up
        // the test.
        testenv::DialogDriver driver;
        QTest::mouseClick(pPanel()->btnMotionBlurEdge, Qt::LeftButton);
        // The fault is cleared before the checks, because a failed QCOMPARE returns at once and
        // would leave it set for the tests that follow.
        standin::testing::vResetFrameSteps();
        QCOMPARE(driver.qslMessages(), QStringList {QStringLiteral("The operation failed at frame 0.")});
        // The failed change leaves the blur at 1, its value before the click.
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
        // The casts give the differently typed controls one common pointer type, which the braced
        // list needs.
        for (QWidget* control : {static_cast<QWidget*>(pPanel()->btnMotionBlurEdge),
                 static_cast<QWidget*>(pPanel()->motionBlurWidget), static_cast<QWidget*>(pPanel()->btnSetEdgeWidth),
                 static_cast<QWidget*>(pPanel()->btnAddToEdgeWidth), static_cast<QWidget*>(pPanel()->textEdgeWidth),
                 static_cast<QWidget*>(pPanel()->dedtDefaultEdgeWidth)})
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        // Clip 0 takes the matte clip away again, and the edge controls have to come back with it.
        setMatteClipIDForCurrentLayer(m_w.pProject, 0, nullptr);
        vRefresh();
        QVERIFY(pPanel()->btnSetEdgeWidth->isEnabled());
    }
};

PLINTRA_TEST_MAIN(TstEdgeProperties)
#include "tst_edgeproperties.moc"
