// The Conceal page in the real main window, over a generated clip of a textured plane crossed
// by a moving disc, with a layer whose shape covers the disc: the output clip, square
// pixellation inside the shape only, the motion-model boxes, Track on Render's bounds, runs
// with renders on parameter changes, the clip IDs written as static values and no show of
// clip 0.
#include "RegionPageFixture.h"
#include "SwitchBoxes.h"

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

using namespace regionscene;

class TstConcealPage : public QObject {
    Q_OBJECT

private:
    RegionPageHarness m_h;
    frmConcealPage* m_pPage = nullptr;

    CW_Instance project() const { return m_h.project(); }
    CW_ConcealParameterSet* pParameters() { return pGetConcealParameters(project(), m_h.iLayer); }
    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    void vOpen() { m_h.vOpen(QStringLiteral("Conceal")); }

    QList<int> lstRendered() { return m_h.lstRendered("bConcealSelection"); }

    int iMotionModel()
    {
        return pGetTrackingParameters(project(), m_h.iLayer)->pMotionModel->valueAt(float(uiGetFrameNumber(project())));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_h.bMake());
        m_pPage = m_h.w.pWindow->findChild<frmConcealPage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_h.w.vDestroy(); }

    // Render This makes "Conceal_shot" and shows it; square pixellation is one value per box
    // inside the shape, and the pixels outside it are the input's.
    void squarePixellation()
    {
        vOpen();
        m_h.vGoTo(20);
        m_h.vRefresh();
        QVERIFY(pChild<QRadioButton>("btnPixellationSquare")->isChecked());
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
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

    // Each switch box writes its own switch at the current frame, as one undo step, and the page
    // follows at once: the control the switch governs is enabled with it.
    // Undo in the current frame takes back that frame alone, and undo of all the frame the
    // selection starts on too.
    void undoRendersOneFrameOrAll()
    {
        vOpen();
        const QString fault
            = m_h.qstrUndoRendersFault([this] { return CW_CLIP_ID(pParameters()->pOutputClip->valueAt(0.0f)); });
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void switchBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("governed");
        QTest::newRow("smoothing") << "chkbxApplySmoothing"
                                   << "dedtSmoothSize";
        QTest::newRow("noise") << "chkbxApplyNoise"
                               << "dedtNoiseLevel";
        QTest::newRow("colour") << "chkbxApplyColour"
                                << "btnSelectColour";
    }
    void switchBoxes()
    {
        QFETCH(QString, box);
        QFETCH(QString, governed);
        vOpen();
        m_h.vGoTo(20);
        m_h.vRefresh();
        CW_ConcealParameterSet* p = pParameters();
        const QString fault = qstrClickSwitchBox(m_pPage, project(), box,
            {{"chkbxApplySmoothing", p->pSmoothing}, {"chkbxApplyNoise", p->pNoise}, {"chkbxApplyColour", p->pColour}},
            20.0f, governed);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The motion-model boxes write the model: Rotation+Scale off gives 2, on again 3, Shear
    // on 0, Perspective on 1.
    void motionModelBoxes()
    {
        vOpen();
        pGetTrackingParameters(project(), m_h.iLayer)->pMotionModel->setStaticValue(1);
        auto* track = pChild<QCheckBox>("chkbxTrackOnRender");
        if (!track->isChecked())
            QTest::mouseClick(track, Qt::LeftButton);
        m_h.vRefresh();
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
            m_h.vRefresh();
        }
        QVERIFY(pChild<QCheckBox>("chkbxMotionModelPerspective")->isChecked());
    }

    void motionModelBoxRules_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("click");
        QTest::addColumn<int>("expected");
        QTest::newRow("perspective, Rotation+Scale off: translation only") << 1 << "RotationAndScale" << true << 2;
        QTest::newRow("rotation, Rotation+Scale off") << 3 << "RotationAndScale" << true << 2;
        QTest::newRow("translation, Rotation+Scale on") << 2 << "RotationAndScale" << true << 3;
        QTest::newRow("rotation, Shear on: affine") << 3 << "Shear" << true << 0;
        QTest::newRow("affine, Shear off") << 0 << "Shear" << true << 3;
        QTest::newRow("affine, Perspective on") << 0 << "Perspective" << true << 1;
        QTest::newRow("perspective, Perspective off") << 1 << "Perspective" << true << 0;
        QTest::newRow("perspective, Translation changes nothing") << 1 << "Translation" << true << 1;
        // A box found checked while the model already holds its motion keeps the model.
        QTest::newRow("affine, Rotation+Scale checked") << 0 << "RotationAndScale" << false << 0;
        QTest::newRow("perspective, Rotation+Scale checked") << 1 << "RotationAndScale" << false << 1;
        QTest::newRow("perspective, Shear checked") << 1 << "Shear" << false << 1;
        // Scale without rotation has no box here: it shows them all checked, and a checked box
        // writes its own model.
        QTest::newRow("scale, Rotation+Scale checked") << 4 << "RotationAndScale" << false << 3;
        QTest::newRow("scale, Shear checked") << 4 << "Shear" << false << 0;
    }

    // Each box writes the model by its rule, and the boxes are drawn again from the model as
    // nested sets: Rotation+Scale above translation only, Shear above rotation, Perspective
    // above affine.
    void motionModelBoxRules()
    {
        QFETCH(int, model);
        QFETCH(QString, box);
        QFETCH(bool, click);
        QFETCH(int, expected);
        vOpen();
        auto* track = pChild<QCheckBox>("chkbxTrackOnRender");
        if (!track->isChecked())
            QTest::mouseClick(track, Qt::LeftButton);
        pGetTrackingParameters(project(), m_h.iLayer)->pMotionModel->setStaticValue(model);
        m_h.vRefresh();
        auto* checkBox = pChild<QCheckBox>(qPrintable(QStringLiteral("chkbxMotionModel") + box));
        QVERIFY(checkBox && checkBox->isEnabled());
        if (click) {
            QTest::mouseClick(checkBox, Qt::LeftButton, {}, QPoint(6, checkBox->height() / 2));
        } else {
            QVERIFY(checkBox->isChecked());
            QVERIFY(
                QMetaObject::invokeMethod(m_pPage, qPrintable(QStringLiteral("chkbxMotionModel%1_clicked").arg(box))));
        }
        QCOMPARE(iMotionModel(), expected);
        m_h.vRefresh();
        const bool rotationAndScale = expected != 2;
        const bool shear = rotationAndScale && expected != 3;
        QVERIFY(pChild<QCheckBox>("chkbxMotionModelTranslation")->isChecked());
        QCOMPARE(pChild<QCheckBox>("chkbxMotionModelRotationAndScale")->isChecked(), rotationAndScale);
        QCOMPARE(pChild<QCheckBox>("chkbxMotionModelShear")->isChecked(), shear);
        QCOMPARE(pChild<QCheckBox>("chkbxMotionModelPerspective")->isChecked(), shear && expected != 0);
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
        m_h.vGoTo(kiFrames - 1);
        m_h.vRefresh();
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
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
        m_h.vGoTo(5);
        m_h.w.pWindow->sldrFrameNumber->setPrimaryRange(0, kiFrames - 1);
        m_h.vRefresh();
        m_h.vSetLayerRange(5, 12);
        auto* track = pChild<QCheckBox>("chkbxTrackOnRender");
        if (track->isChecked())
            QTest::mouseClick(track, Qt::LeftButton);
        QVERIFY(!track->isChecked());
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        const qsizetype before = lstRendered().size();
        testenv::DialogDriver driver;
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        const bool ran = m_h.bRun(m_h.w.pWindow->btnRenderForwards);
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
        m_h.vGoTo(7);
        QVERIFY(m_h.bRun(m_h.w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QVERIFY(KeyframeManager::instance()->bGetAutokey());
        m_h.vRefresh();
        auto* combo = pChild<CWKClipComboBox>("iccboxOutputClip");
        const std::vector<int>& ids = combo->vecGetClipIDs();
        QCOMPARE(ids.front(), 0);
        testenv::vChooseInList(combo, 0);
        QTRY_COMPARE(pParameters()->pOutputClip->valueAt(0.0f), 0u);
        QVERIFY(!pParameters()->pOutputClip->isAnimated());
        m_h.vRefresh();
        const auto found = std::find(combo->vecGetClipIDs().begin(), combo->vecGetClipIDs().end(), int(output));
        QVERIFY(found != combo->vecGetClipIDs().end());
        testenv::vChooseInList(combo, int(found - combo->vecGetClipIDs().begin()));
        QTRY_COMPARE(pParameters()->pOutputClip->valueAt(0.0f), output);
        QCOMPARE(pParameters()->pOutputClip->valueAt(30.0f), output);
        QVERIFY(!pParameters()->pOutputClip->isAnimated());
    }

    // Without an input clip no run starts, the viewer keeps its clip and the page says why.
    void noOutputClipStartsNothing()
    {
        vOpen();
        m_h.vGoTo(20);
        m_h.vRefresh();
        pParameters()->pInputClip->setStaticValue(0);
        testenv::DialogDriver driver;
        QTest::mouseClick(m_h.w.pWindow->btnRenderThis, Qt::LeftButton);
        QVERIFY(m_h.w.bWaitIdle());
        QCOMPARE(lstRendered(), QList<int> {});
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        QVERIFY(driver.qslMessages().join('\n').contains(QStringLiteral("no output clip")));
    }
};

PLINTRA_TEST_MAIN(TstConcealPage)
#include "tst_concealpage.moc"
