// The Conceal page in the real main window, over a generated clip of a textured plane crossed
// by a moving disc, with a layer whose shape covers the disc: the output clip, square
// pixellation inside the shape only, the motion-model boxes, Track on Render's bounds, runs
// with renders on parameter changes, the clip IDs written as static values and no show of
// clip 0.
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "pages/removal/frmConcealPage.h"
#include "standin/files/ClipFrames.h"
#include "velmor/conceal.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>

namespace {

constexpr int kiW = 96;
constexpr int kiH = 72;
constexpr int kiFrames = 48;
constexpr double kdRadius = 7.0;

// The plane's shift at frame k, and the disc's centre (off the frame at frame 0).
QPointF ptShift(int k)
{
    return {0.75 * k, 0.25 * k};
}

QPointF ptDisc(int k)
{
    return {-14.0 + 3.0 * k, 36.0};
}

double dTexture(double u, double v, int channel)
{
    return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * channel) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
        + 15.0 * std::cos(0.31 * u - 0.27 * v + channel);
}

QImage imgFrame(int k, bool clean)
{
    QImage image(kiW, kiH, QImage::Format_RGB32);
    const QPointF s = ptShift(k);
    const QPointF d = ptDisc(k);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (!clean && std::hypot(x - d.x(), y - d.y()) <= kdRadius) {
                image.setPixel(x, y, qRgb(230, 30, 200));
                continue;
            }
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = int(std::lround(std::clamp(dTexture(x - s.x(), y - s.y(), i), 0.0, 255.0)));
            image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return image;
}

// The square the layer's shape keeps around the disc.
std::vector<standin::ShapePoint> vecShape(int k)
{
    const QPointF d = ptDisc(k);
    const double h = kdRadius + 3.0;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = d.x() + corners[i].x();
        shape[std::size_t(i)].dY = d.y() + corners[i].y();
    }
    return shape;
}

standin::SurfaceCorners stctSurface(int k)
{
    const QPointF s = ptShift(k);
    return {QPointF(20, 15) + s, QPointF(76, 15) + s, QPointF(76, 57) + s, QPointF(20, 57) + s};
}

} // namespace

class TstConcealPage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmConcealPage* m_pPage = nullptr;
    int m_iLayer = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_ConcealParameterSet* pParameters() { return pGetConcealParameters(project(), m_iLayer); }
    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    void vRefresh()
    {
        m_w.pWindow->sltUpdateGUI(2);
        QCoreApplication::processEvents();
    }

    void vGoTo(int frame)
    {
        m_w.pWindow->sltSetFrame(frame);
        QCoreApplication::processEvents();
    }

    void vOpen()
    {
        m_w.vClose();
        m_w.pProject = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("shot"));
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        vSetOutputDirectory(
            project(), true, QDir(m_dir.path()).filePath(QStringLiteral("out%1").arg(quintptr(project()))));
        const standin::SurfaceCorners first = stctSurface(0);
        m_iLayer = testenv::iDrawTrackingLayer(project(), {first[0], first[1], first[2], first[3]});
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_iLayer);
        geometry.mapShapeKeys.clear();
        geometry.mapSurfaceKeys.clear();
        for (int k = 0; k < kiFrames; ++k) {
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
            geometry.mapSurfaceKeys[unsigned(k)] = stctSurface(k);
        }
        standin::testing::vSetLayerGeometry(project(), m_iLayer, geometry);
        m_w.vShowTab(QStringLiteral("Conceal"));
        vRefresh();
    }

    void vSetLayerRange(int in, int out)
    {
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_iLayer);
        pGetLayerInPoint(layer)->vClearKeys();
        pGetLayerInPoint(layer)->setStaticValue(in);
        pGetLayerOutPoint(layer)->vClearKeys();
        pGetLayerOutPoint(layer)->setStaticValue(out);
    }

    bool bRun(QAbstractButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return m_w.bWaitIdle();
    }

    QList<int> lstRendered()
    {
        QList<int> frames;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bConcealSelection")))
                frames << int(step.uiFrame);
        return frames;
    }

    int iMotionModel()
    {
        return pGetTrackingParameters(project(), m_iLayer)->pMotionModel->valueAt(float(uiGetFrameNumber(project())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("shot"));
        QDir().mkpath(folder);
        for (int k = 0; k < kiFrames; ++k)
            QVERIFY(imgFrame(k, false).save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        m_qstrClip = QDir(folder).filePath(QStringLiteral("shot.1001.png"));
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmConcealPage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Render This makes "Conceal_shot" and shows it; square pixellation is one value per box
    // inside the shape, and the pixels outside it are the input's.
    void squarePixellation()
    {
        vOpen();
        vGoTo(20);
        vRefresh();
        QVERIFY(pChild<QRadioButton>("btnPixellationSquare")->isChecked());
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Conceal_shot"));
        QVERIFY(output != 0);
        QCOMPARE(pParameters()->pOutputClip->valueAt(0.0f), output);
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        const QImage image = standin::imgReadClipFrame(project(), output, 20);
        QVERIFY(!image.isNull());
        const QImage input = imgFrame(20, false);
        const int box = int(pParameters()->pBoxSize->valueAt(20.0f));
        const QPointF d = ptDisc(20);
        const double h = kdRadius + 3.0;
        auto inside = [&](int x, int y) { return std::abs(x - d.x()) < h - 0.5 && std::abs(y - d.y()) < h - 0.5; };
        int boxesChecked = 0;
        for (int by = 0; by * box < kiH; ++by)
            for (int bx = 0; bx * box < kiW; ++bx) {
                QList<QRgb> values;
                for (int y = by * box; y < std::min(kiH, (by + 1) * box); ++y)
                    for (int x = bx * box; x < std::min(kiW, (bx + 1) * box); ++x) {
                        if (inside(x, y))
                            values << image.pixel(x, y);
                    }
                if (values.isEmpty())
                    continue;
                ++boxesChecked;
                for (QRgb v : values)
                    QCOMPARE(v, values.front());
            }
        QVERIFY(boxesChecked >= 4);
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x)
                if (std::abs(x - d.x()) > h + 0.5 || std::abs(y - d.y()) > h + 0.5)
                    QCOMPARE(image.pixel(x, y), input.pixel(x, y));
    }

    // The motion-model boxes write the model: Rotation+Scale off gives 2, on again 3, Shear
    // on 0, Perspective on 1.
    void motionModelBoxes()
    {
        vOpen();
        pGetTrackingParameters(project(), m_iLayer)->pMotionModel->setStaticValue(1);
        auto* track = pChild<QCheckBox>("chkbxTrackOnRender");
        if (!track->isChecked())
            QTest::mouseClick(track, Qt::LeftButton);
        vRefresh();
        QVERIFY(track->isChecked());
        const struct {
            const char* box;
            int model;
        } clicks[] = {{"chkbxMotionModelRotationAndScale", 2}, {"chkbxMotionModelRotationAndScale", 3},
            {"chkbxMotionModelShear", 0}, {"chkbxMotionModelPerspective", 1}};
        for (const auto& click : clicks) {
            auto* box = pChild<QCheckBox>(click.box);
            QVERIFY2(box->isEnabled(), click.box);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QCOMPARE(iMotionModel(), click.model);
            vRefresh();
        }
        QVERIFY(pChild<QCheckBox>("chkbxMotionModelPerspective")->isChecked());
    }

    // Forward frame counts: the selection's end, the out point between, nothing past the end;
    // with Track on Render the clip's end instead of the selection's.
    void forwardsCount_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("out");
        QTest::addColumn<bool>("tracking");
        QTest::addColumn<int>("count");
        QTest::newRow("to the selection's end") << 10 << 40 << 47 << false << 31;
        QTest::newRow("to the out point") << 10 << 40 << 25 << false << 16;
        QTest::newRow("past the end") << 42 << 40 << 47 << false << 0;
        QTest::newRow("tracking to the clip's end") << 44 << 40 << 44 << true << 4;
        QTest::newRow("tracking to the out point") << 10 << 40 << 30 << true << 21;
        QTest::newRow("tracking from the last frame") << 47 << 40 << 47 << true << 1;
    }
    void forwardsCount()
    {
        QFETCH(int, current);
        QFETCH(int, last);
        QFETCH(int, out);
        QFETCH(bool, tracking);
        QFETCH(int, count);
        QCOMPARE(
            int(frmConcealPage::uiForwardsFrameCount(unsigned(current), unsigned(last), out, tracking, 48u)), count);
    }

    // A step past the clip's last frame fails: a tracking run ends there.
    void stepStopsAtTheClipEnd()
    {
        vOpen();
        vGoTo(kiFrames - 1);
        vRefresh();
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        testenv::DialogDriver driver;
        QVERIFY(!bConcealSelectionNextFrame(project()));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastRemovalMessage(project())).contains("ends"));
        QTRY_COMPARE(driver.qslMessages().size(), 1);
    }

    // With renders on parameter changes the store step of a render slot starts nothing of its
    // own: forwards renders the whole range, each frame once.
    void forwardsWithRenderOnChange()
    {
        vOpen();
        vGoTo(5);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(0, kiFrames - 1);
        vRefresh();
        vSetLayerRange(5, 12);
        auto* track = pChild<QCheckBox>("chkbxTrackOnRender");
        if (track->isChecked())
            QTest::mouseClick(track, Qt::LeftButton);
        QVERIFY(!track->isChecked());
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const qsizetype before = lstRendered().size();
        testenv::DialogDriver driver;
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        const bool ran = bRun(m_w.pWindow->btnRenderForwards);
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        QVERIFY(ran);
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        QList<int> expected;
        for (int k = 5; k <= 12; ++k)
            expected << k;
        QCOMPARE(lstRendered().mid(before), expected);
    }

    // Clip IDs are written as static values, with auto-key on.
    void clipsAreStatic()
    {
        vOpen();
        vGoTo(7);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QVERIFY(KeyframeManager::instance()->bGetAutokey());
        vRefresh();
        auto* combo = pChild<CWKClipComboBox>("iccboxOutputClip");
        const std::vector<int>& ids = combo->vecGetClipIDs();
        QCOMPARE(ids.front(), 0);
        testenv::vChooseInList(combo, 0);
        QTRY_COMPARE(pParameters()->pOutputClip->valueAt(0.0f), 0u);
        QVERIFY(!pParameters()->pOutputClip->isAnimated());
        vRefresh();
        const auto found = std::find(combo->vecGetClipIDs().begin(), combo->vecGetClipIDs().end(), int(output));
        QVERIFY(found != combo->vecGetClipIDs().end());
        testenv::vChooseInList(combo, int(found - combo->vecGetClipIDs().begin()));
        QTRY_COMPARE(pParameters()->pOutputClip->valueAt(0.0f), output);
        QCOMPARE(pParameters()->pOutputClip->valueAt(30.0f), output);
        QVERIFY(!pParameters()->pOutputClip->isAnimated());
    }

    // Without an input clip no run starts and the viewer keeps its clip.
    void noOutputClipStartsNothing()
    {
        vOpen();
        vGoTo(20);
        vRefresh();
        pParameters()->pInputClip->setStaticValue(0);
        QTest::mouseClick(m_w.pWindow->btnRenderThis, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(lstRendered(), QList<int> {});
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
    }
};

PLINTRA_TEST_MAIN(TstConcealPage)
#include "tst_concealpage.moc"
