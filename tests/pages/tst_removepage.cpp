// The Remove page in the real main window, over a generated clip of a textured plane crossed
// by a moving disc, with a layer whose surface follows the plane and whose shape covers the
// disc: the render runs and their ranges, the output clip, the marks, the undo, the layer
// activation, the clean plates, the keys, and the filled region against the clip without the
// disc.
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "clips/frmSparseClip.h"
#include "pages/removal/frmRemovePage.h"
#include "standin/files/ClipFrames.h"
#include "velmor/insert.h"
#include "velmor/layerproperties.h"
#include "velmor/layers.h"
#include "velmor/remove.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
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

// Mean absolute difference (of 255) inside the layer's square at frame k.
double dRegionError(const QImage& image, int k)
{
    const QImage truth = imgFrame(k, true);
    const QPointF d = ptDisc(k);
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (std::abs(x - d.x()) > kdRadius + 2.0 || std::abs(y - d.y()) > kdRadius + 2.0)
                continue;
            const QRgb a = image.pixel(x, y);
            const QRgb b = truth.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

} // namespace

class TstRemovePage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmRemovePage* m_pPage = nullptr;
    int m_iLayer = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_RemoveParameterSet* pParameters() { return pGetRemoveParameters(project(), m_iLayer); }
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

    void vSetLayerRange(int in, int out)
    {
        // The layer panel keys the points when it shows the layer: the keys go too.
        CW_LayerParameterSet* layer = pGetLayerParameters(project(), m_iLayer);
        pGetLayerInPoint(layer)->vClearKeys();
        pGetLayerInPoint(layer)->setStaticValue(in);
        pGetLayerOutPoint(layer)->vClearKeys();
        pGetLayerOutPoint(layer)->setStaticValue(out);
    }

    // The clip "shot" with a layer keyed on the plane and around the disc at every frame,
    // the Remove page current.
    void vOpen()
    {
        m_w.vClose();
        m_w.pProject = standin::testing::pCreateProjectFromClip(m_qstrClip, QStringLiteral("shot"));
        ProjectManagerInstance::instance()->setInstance(m_w.pProject);
        CW_BaseClipInfo base = *pcstctGetBaseClipInfo(project(), 1);
        base.iFrameOffset = 1001;
        standin::testing::vRegisterClip(project(), 1, base);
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
        m_w.vShowTab(QStringLiteral("Remove"));
        vRefresh();
    }

    bool bRun(QAbstractButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return m_w.bWaitIdle();
    }

    // The frames the steps rendered, in order.
    QList<int> lstRendered()
    {
        QList<int> frames;
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bRemoveSelection")))
                frames << int(step.uiFrame);
        return frames;
    }

    QList<int> lstMarked()
    {
        QList<int> frames;
        for (int k = 0; k < kiFrames; ++k)
            if (m_w.pWindow->sldrFrameNumber->rowMarked(1, k))
                frames << k;
        return frames;
    }

    static QList<int> lstRange(int first, int last)
    {
        QList<int> frames;
        for (int k = first; k <= last; ++k)
            frames << k;
        return frames;
    }

    CW_CLIP_ID eOutput() { return pParameters()->pOutputClip->valueAt(0.0f); }

    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // Search range alone, with no frames either side: only clean plates can fill.
    void vNoNeighbours()
    {
        vType(pChild<QLineEdit>("iedtInputRangeBefore"), QStringLiteral("0"));
        vType(pChild<QLineEdit>("iedtInputRangeAfter"), QStringLiteral("0"));
        QCOMPARE(pParameters()->pFramesBefore->valueAt(20.0f), 0u);
        QCOMPARE(pParameters()->pFramesAfter->valueAt(20.0f), 0u);
    }

    double dRenderedError(int k)
    {
        vGoTo(k);
        if (!bRun(m_w.pWindow->btnRenderThis))
            return 1e9;
        const QImage image = standin::imgReadClipFrame(project(), eOutput(), unsigned(k));
        return image.isNull() ? 1e9 : dRegionError(image, k);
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
        m_pPage = m_w.pWindow->findChild<frmRemovePage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Render This makes the output clip, selects it, shows it and marks the frame; the
    // region is filled from the frames around it as the clip would be without the disc.
    void renderThisMakesTheOutput()
    {
        vOpen();
        vGoTo(20);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Remove_shot"));
        QVERIFY(output != 0);
        QCOMPARE(eOutput(), output);
        QCOMPARE(lstRendered(), QList<int> {20});
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        vRefresh();
        QCOMPARE(pChild<CWKClipComboBox>("iccboxOutputClip")->eGetCurrentClipID(), int(output));
        QCOMPARE(lstMarked(), QList<int> {20});
        const QImage image = standin::imgReadClipFrame(project(), output, 20);
        QVERIFY(!image.isNull());
        const double error = dRegionError(image, 20);
        QVERIFY2(error < 3.0, qPrintable(QString::number(error)));
        QVERIFY(dRegionError(imgFrame(20, false), 20) > 30.0);
    }

    // Forwards and backwards stop at the selection's end, or at the play range's point when
    // it lies between; past the end nothing starts.
    void runRanges_data()
    {
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<QList<int>>("rendered");
        QTest::newRow("forwards to the out point") << true << 10 << 0 << 25 << lstRange(10, 25);
        QTest::newRow("forwards, out point past the end") << true << 36 << 0 << 46 << lstRange(36, 40);
        QTest::newRow("forwards from the last frame") << true << 40 << 0 << 46 << QList<int> {40};
        QTest::newRow("forwards from past the end") << true << 42 << 0 << 46 << QList<int> {};
        QTest::newRow("backwards to the in point") << false << 30 << 20 << 46 << lstRange(20, 30);
        QTest::newRow("backwards from before the start") << false << 3 << 0 << 46 << QList<int> {};
    }
    void runRanges()
    {
        QFETCH(bool, forwards);
        QFETCH(int, current);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(QList<int>, rendered);
        vOpen();
        vGoTo(current);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(in, out);
        vRefresh();
        vSetLayerRange(5, 40);
        QCOMPARE(uiGetFirstFrameSelectionOccurs(project()), 5u);
        QCOMPARE(uiGetLastFrameSelectionOccurs(project()), 40u);
        QAbstractButton* button = forwards ? m_w.pWindow->btnRenderForwards : m_w.pWindow->btnRenderBackwards;
        QVERIFY(button->isEnabled());
        testenv::DialogDriver driver;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        QList<int> frames = lstRendered();
        if (!forwards)
            std::sort(frames.begin(), frames.end());
        QCOMPARE(frames, rendered);
        vRefresh();
        QCOMPARE(lstMarked(), rendered);
        // The first frame is the current one, rendered by the current-frame step.
        for (const standin::LoggedStep& step : standin::testing::vecGetStepLog(project()))
            if (QString::fromStdString(step.strOperation).startsWith(QLatin1String("bRemoveSelection"))) {
                QCOMPARE(QString::fromStdString(step.strOperation), QStringLiteral("bRemoveSelectionCurrentFrame"));
                QCOMPARE(int(step.uiFrame), current);
                break;
            }
    }

    // Undo Render All clears every frame of the selection, whatever the play range.
    void undoRenderAll()
    {
        vOpen();
        vGoTo(10);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(0, 14);
        vRefresh();
        vSetLayerRange(5, 40);
        QVERIFY(bRun(m_w.pWindow->btnRenderForwards));
        vRefresh();
        QCOMPARE(lstMarked(), lstRange(10, 14));
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(12, 13);
        m_w.pWindow->actUndoRenderAll->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(lstMarked(), QList<int> {});
        for (int k = 10; k <= 14; ++k)
            QVERIFY(standin::imgReadClipFrame(project(), eOutput(), unsigned(k)).isNull());
    }

    // A layer's search range shows in the fields with ranges that follow its own values, not
    // those the fields showed before.
    void searchRangeFields()
    {
        vOpen();
        pParameters()->pSearchFirstFrame->setStaticValue(30);
        pParameters()->pSearchLastFrame->setStaticValue(35);
        vRefresh();
        auto* first = pChild<QLineEdit>("iedtInputRangeMin");
        auto* last = pChild<QLineEdit>("iedtInputRangeMax");
        QCOMPARE(first->text(), QStringLiteral("1031"));
        QCOMPARE(last->text(), QStringLiteral("1036"));
        const auto* firstRange = qobject_cast<const QIntValidator*>(first->validator());
        const auto* lastRange = qobject_cast<const QIntValidator*>(last->validator());
        QVERIFY(firstRange && lastRange);
        QCOMPARE(firstRange->top(), 1036);
        QCOMPARE(lastRange->bottom(), 1031);
        QCOMPARE(lastRange->top(), 1001 + kiFrames - 1);
        // Typed past the other end, the value is kept within it.
        vType(last, QStringLiteral("1020"));
        QCOMPARE(pParameters()->pSearchLastFrame->valueAt(0.0f), 30u);
    }

    // Stop ends a run before the selection's end.
    void stopEndsTheRun()
    {
        vOpen();
        vSetLayerRange(0, 47);
        vGoTo(0);
        vRefresh();
        testenv::DialogDriver driver;
        QTest::mouseClick(m_w.pWindow->btnRenderForwards, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lstRendered().size() >= 2, 20000);
        m_w.pWindow->actStopRendering->trigger();
        QVERIFY(m_w.bWaitIdle());
        QVERIFY2(lstRendered().size() < kiFrames, qPrintable(QString::number(lstRendered().size())));
    }

    // Selecting a layer makes it the one the module renders, as one undo step.
    void layerActivation()
    {
        vOpen();
        auto steps = [this] {
            int n = 0;
            for (const std::string& label : standin::testing::vecGetUndoSteps(project()))
                n += label == "Activate layer for Remove";
            return n;
        };
        QTRY_COMPARE(steps(), 1);
        QVERIFY(bGetRenderLayer(project(), CW_MODULE_REMOVE, m_iLayer));
        vRefresh();
        vRefresh();
        QCOMPARE(steps(), 1);
        // Only the activated layer renders.
        vSetRenderLayer(project(), CW_MODULE_REMOVE, m_iLayer, false, nullptr);
        vGoTo(20);
        testenv::DialogDriver driver;
        QVERIFY(!bRemoveSelectionCurrentFrame(project()));
        QVERIFY(QString::fromStdString(standin::testing::strGetLastRemovalMessage(project())).contains("activated"));
        QTRY_COMPARE(driver.qslMessages().size(), 1);
    }

    // Clean plates: "Create" on the frame without the disc fills what no neighbour can; the
    // "Cleanplates" dialog edits them; an import of no frames keeps the clip as it was.
    void cleanPlates()
    {
        vOpen();
        vNoNeighbours();
        const double without = dRenderedError(20);
        QVERIFY2(without > 10.0, qPrintable(QString::number(without)));

        vGoTo(0);
        vRefresh();
        auto* create = pChild<QPushButton>("btnCreateCleanPlate");
        QVERIFY(create->isEnabled());
        QTest::mouseClick(create, Qt::LeftButton);
        const CW_CLIP_ID plates = pParameters()->pCleanplateClip->valueAt(0.0f);
        QVERIFY(plates != 0);
        QVERIFY(pcstctGetClipInfo(project(), plates)->bSparse);
        QCOMPARE(int(pcstctGetClipInfo(project(), plates)->vecDiscreteFrames.size()), 1);
        // The page leaves the use at "none chosen": the chosen clip counts all the same.
        QCOMPARE(pParameters()->pCleanplateUse->valueAt(20.0f), 1u);
        const double with = dRenderedError(20);
        QVERIFY2(with < 3.0, qPrintable(QString::number(with)));

        // "Edit..." opens the plates; emptied, they fill nothing any more.
        {
            testenv::DialogDriver driver;
            QString title;
            int rows = -1;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                title = dialog->windowTitle();
                rows = dialog->tblFrames->rowCount();
                QTimer::singleShot(0, dialog, [dialog] {
                    dialog->tblFrames->setRowCount(0);
                    QTest::mouseClick(dialog->buttonOk, Qt::LeftButton);
                });
                return true;
            };
            vRefresh();
            QTest::mouseClick(pChild<QPushButton>("btnEditCleanPlates"), Qt::LeftButton);
            QTRY_VERIFY(rows != -1);
            QCOMPARE(title, QStringLiteral("Cleanplates"));
            QCOMPARE(rows, 1);
            QTRY_COMPARE(int(pcstctGetClipInfo(project(), plates)->vecDiscreteFrames.size()), 0);
        }
        const double emptied = dRenderedError(20);
        QVERIFY2(emptied > 10.0, qPrintable(QString::number(emptied)));

        // Import with no frames: the clean-plate clip stays.
        auto* combo = pChild<CWKClipComboBox>("cleanplateClipCombo");
        {
            testenv::DialogDriver driver;
            QString title;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                title = dialog->windowTitle();
                QTimer::singleShot(0, dialog, [dialog] { QTest::mouseClick(dialog->buttonOk, Qt::LeftButton); });
                return true;
            };
            vRefresh();
            QCOMPARE(combo->vecGetClipIDs().front(), -1);
            testenv::vChooseInList(combo, 0);
            QTRY_COMPARE(title, QStringLiteral("Cleanplates"));
            QCOMPARE(pParameters()->pCleanplateClip->valueAt(0.0f), plates);
        }

        // Import of the frame without the disc: a new clip of plates, which fills again.
        {
            testenv::DialogDriver driver;
            driver.handler = [&](QWidget* modal) {
                auto* dialog = qobject_cast<frmSparseClip*>(modal);
                if (!dialog)
                    return false;
                QTimer::singleShot(0, dialog, [this, dialog] {
                    dialog->vAddFramesToTable(project(), QStringList {m_qstrClip});
                    QTest::mouseClick(dialog->buttonOk, Qt::LeftButton);
                });
                return true;
            };
            vRefresh();
            testenv::vChooseInList(combo, 0);
            QTRY_VERIFY(pParameters()->pCleanplateClip->valueAt(0.0f) != plates);
        }
        const CW_CLIP_ID imported = pParameters()->pCleanplateClip->valueAt(0.0f);
        QVERIFY(imported != 0 && imported != 1);
        const double again = dRenderedError(20);
        QVERIFY2(again < 3.0, qPrintable(QString::number(again)));
    }

    // F2 shows the input clip, F3 the clean plates (unless none are chosen), F5 the output;
    // "u" clicks "Use Cleanplates Exclusively", "U" does nothing.
    void keys()
    {
        vOpen();
        vGoTo(20);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = eOutput();
        QTRY_COMPARE(eGetClipIDToDisplay(project()), output);
        m_pPage->setFocus();
        QTest::keyClick(m_pPage, Qt::Key_F2);
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        QTest::keyClick(m_pPage, Qt::Key_F5);
        QCOMPARE(eGetClipIDToDisplay(project()), output);

        vGoTo(0);
        QTest::mouseClick(pChild<QPushButton>("btnCreateCleanPlate"), Qt::LeftButton);
        const CW_CLIP_ID plates = pParameters()->pCleanplateClip->valueAt(0.0f);
        vRefresh();
        auto* box = pChild<QCheckBox>("chkbxUseCleanplatesExclusively");
        QVERIFY(box->isEnabled());
        QTest::keyClick(m_pPage, Qt::Key_F3);
        QCOMPARE(eGetClipIDToDisplay(project()), output);
        const bool checked = box->isChecked();
        QTest::keyClick(m_pPage, 'U', Qt::ShiftModifier);
        QTest::qWait(250);
        QCOMPARE(box->isChecked(), checked);
        QTest::keyClick(m_pPage, 'u');
        QTRY_COMPARE(box->isChecked(), !checked);
        QCOMPARE(pParameters()->pCleanplateUse->valueAt(0.0f), checked ? 0u : 2u);
        QTest::keyClick(m_pPage, Qt::Key_F3);
        QCOMPARE(eGetClipIDToDisplay(project()), plates);
    }

    // Without an input clip no output clip is made, and no run shows clip 0; a re-render on
    // a change is refused with a message.
    void noOutputClipShowsNothing()
    {
        vOpen();
        vGoTo(20);
        vRefresh();
        pParameters()->pInputClip->setStaticValue(0);
        testenv::DialogDriver driver;
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QCOMPARE(eOutput(), 0u);
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        // The refresh after the run put clip 1 back as the input; taken away again.
        pParameters()->pInputClip->setStaticValue(0);
        pGetViewOptionsManager()->setRenderOnParameterChange(true);
        m_pPage->sltReRenderCurrentFrame();
        pGetViewOptionsManager()->setRenderOnParameterChange(false);
        QVERIFY(m_w.bWaitIdle());
        QCOMPARE(eGetClipIDToDisplay(project()), 1u);
        QVERIFY(driver.qslMessages().join('\n').contains(QStringLiteral("no output clip")));
    }
};

PLINTRA_TEST_MAIN(TstRemovePage)
#include "tst_removepage.moc"
