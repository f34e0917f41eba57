// The Matte page in the real main window, over a generated clip of a coloured disc crossing a
// textured plate, with the plate alone as the shot with the object removed (the layer's Remove
// output) and a layer whose shape keeps a square around the disc: the background taken from
// the Remove output, the renders and their ranges, the matte against truth, "#Frames", the
// keys, the matte type under uber-key and the composite plate's "None".
#include "TrackPageFixture.h"

#include "ProjectFixtures.h"
#include "SwitchBoxes.h"
#include "TestEnvironment.h"

#include "app/ShellAccessors.h"
#include "curves/KeyframeManager.h"
#include "pages/removal/frmMattePage.h"
#include "standin/files/ClipFrames.h"
#include "velmor/layers.h"
#include "velmor/markup.h"
#include "velmor/matte.h"
#include "velmor/remove.h"
#include "viewer/ViewOptionsManager.h"
#include "widgets/CWKClipComboBox.h"
#include "widgets/CWKLineEditDouble.h"
#include "widgets/CWKSlider.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>

namespace {

constexpr int kiW = 96;
constexpr int kiH = 72;
constexpr int kiFrames = 48;
constexpr double kdRadius = 9.0;

QPointF ptDisc(int k)
{
    return {20.0 + 1.2 * k, 36.0};
}

double dTexture(double u, double v, int channel)
{
    return 128.0 + 45.0 * std::sin(0.23 * u + 0.9 * channel) * std::cos(0.19 * v) + 30.0 * std::sin(0.07 * (u + 2 * v))
        + 15.0 * std::cos(0.31 * u - 0.27 * v + channel);
}

QImage imgFrame(int k, bool clean)
{
    QImage image(kiW, kiH, QImage::Format_RGB32);
    const QPointF d = ptDisc(k);
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            if (!clean && std::hypot(x - d.x(), y - d.y()) <= kdRadius) {
                image.setPixel(x, y, qRgb(230, 30, 200));
                continue;
            }
            int c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = int(std::lround(std::clamp(dTexture(x, y, i), 0.0, 255.0)));
            image.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    return image;
}

// A 3x3 speck 12 pixels right of the disc's centre, in one frame only: noise that a matte
// combined over frames either side averages away.
QImage imgSpecked(int k)
{
    QImage image = imgFrame(k, false);
    const QPoint at = ptDisc(k).toPoint() + QPoint(12, 0);
    for (int y = at.y() - 1; y <= at.y() + 1; ++y)
        for (int x = at.x() - 1; x <= at.x() + 1; ++x) {
            const QRgb c = image.pixel(x, y);
            const int red = qRed(c) > 128 ? qRed(c) - 72 : qRed(c) + 72;
            image.setPixel(x, y, qRgb(red, qGreen(c), qBlue(c)));
        }
    return image;
}

std::vector<standin::ShapePoint> vecShape(int k)
{
    const QPointF d = ptDisc(k);
    const double h = kdRadius + 5.0;
    std::vector<standin::ShapePoint> shape(4);
    const QPointF corners[4] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (int i = 0; i < 4; ++i) {
        shape[std::size_t(i)].dX = d.x() + corners[i].x();
        shape[std::size_t(i)].dY = d.y() + corners[i].y();
    }
    return shape;
}

// Mean alpha of the written frame over the disc (1.5 pixels inside its edge) and away from it
// (3 pixels outside), leaving out the pixels near `skip`.
void vDiscMeans(const QImage& image, int k, double& inside, double& outside, QPoint skip = QPoint(-99, -99))
{
    const QPointF d = ptDisc(k);
    inside = 0.0;
    outside = 0.0;
    int nIn = 0;
    int nOut = 0;
    for (int y = 0; y < kiH; ++y)
        for (int x = 0; x < kiW; ++x) {
            const double r = std::hypot(x - d.x(), y - d.y());
            if (r <= kdRadius - 1.5) {
                inside += qAlpha(image.pixel(x, y)) / 255.0;
                ++nIn;
            } else if (r >= kdRadius + 3.0 && std::abs(x - skip.x()) + std::abs(y - skip.y()) > 3) {
                outside += qAlpha(image.pixel(x, y)) / 255.0;
                ++nOut;
            }
        }
    inside /= nIn;
    outside /= nOut;
}

} // namespace

class TstMattePage : public QObject {
    Q_OBJECT

private:
    TrackPageWindow m_w;
    QTemporaryDir m_dir;
    QString m_qstrClip;
    frmMattePage* m_pPage = nullptr;
    int m_iLayer = 0;
    CW_CLIP_ID m_eRemoved = 0;

    CW_Instance project() const { return m_w.pProject; }
    CW_MatteParameterSet* pParameters() { return pGetMatteParameters(project(), m_iLayer); }
    template <typename T> T* pChild(const char* name) { return m_pPage->findChild<T*>(QLatin1String(name)); }

    // A clip of the shot's family whose files are in the folder.
    CW_CLIP_ID eFamilyClip(const QString& folder, const QString& name)
    {
        CW_ClipInfo info = *pcstctGetClipInfo(project(), 1);
        info.qstrFolder = QDir(m_dir.path()).filePath(folder);
        return eRegisterDerivedClip(project(), 1, &info, name, false);
    }

    // The clip "shot" with a layer around the disc at every frame and the plate alone as its
    // Remove output; the Matte page current.
    void vOpen(bool withRemoveOutput = true)
    {
        m_w.pOpenShot(m_qstrClip, QStringLiteral("shot"), m_dir.path());
        m_iLayer = testenv::iDrawTrackingLayer(project(), {{10, 10}, {80, 10}, {80, 60}, {10, 60}});
        standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_iLayer);
        geometry.mapShapeKeys.clear();
        for (int k = 0; k < kiFrames; ++k)
            geometry.mapShapeKeys[unsigned(k)] = vecShape(k);
        standin::testing::vSetLayerGeometry(project(), m_iLayer, geometry);
        m_eRemoved = 0;
        if (withRemoveOutput) {
            m_eRemoved = eFamilyClip(QStringLiteral("clean"), QStringLiteral("Remove_shot"));
            pGetRemoveParameters(project(), m_iLayer)->pOutputClip->setStaticValue(m_eRemoved);
        }
        m_w.vShowTab(QStringLiteral("Matte"));
        m_w.vRefresh();
    }

    bool bRun(QAbstractButton* button)
    {
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return m_w.bWaitIdle();
    }

    // The frames rendered, in frame order.
    QList<int> lstRendered() const
    {
        QList<int> frames = m_w.lstRendered("bMatteSelection");
        std::sort(frames.begin(), frames.end());
        return frames;
    }

    static QList<int> lstRange(int first, int last)
    {
        QList<int> frames;
        for (int k = first; k <= last; ++k)
            frames << k;
        return frames;
    }

    void vType(QLineEdit* edit, const QString& text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const bool clean : {false, true}) {
            const QString folder = QDir(m_dir.path()).filePath(clean ? QStringLiteral("clean") : QStringLiteral("shot"));
            QDir().mkpath(folder);
            for (int k = 0; k < kiFrames; ++k)
                QVERIFY(imgFrame(k, clean).save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        }
        // The plate of the first 21 frames only.
        const QString partial = QDir(m_dir.path()).filePath(QStringLiteral("partial"));
        QDir().mkpath(partial);
        for (int k = 0; k <= 20; ++k)
            QVERIFY(imgFrame(k, true).save(QDir(partial).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        QDir().mkpath(QDir(m_dir.path()).filePath(QStringLiteral("empty")));
        const QString specks = QDir(m_dir.path()).filePath(QStringLiteral("specks"));
        QDir().mkpath(specks);
        for (int k = 0; k < kiFrames; ++k)
            QVERIFY((k == 0 || k == 20 ? imgSpecked(k) : imgFrame(k, false))
                        .save(QDir(specks).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        m_qstrClip = QDir(m_dir.path()).filePath(QStringLiteral("shot/shot.1001.png"));
        QVERIFY(m_w.bMake());
        m_pPage = m_w.pWindow->findChild<frmMattePage*>();
        QVERIFY(m_pPage);
    }

    void cleanupTestCase() { m_w.vDestroy(); }

    // Entering the tab takes the Remove output as the background; a background the user
    // chose stays through later refreshes. The first layer's widgets are bound.
    void backgroundFromRemoveOutput()
    {
        vOpen();
        QCOMPARE(m_iLayer, 1);
        QCOMPARE(pParameters()->pBackgroundClip->valueAt(0.0f), m_eRemoved);
        auto* background = pChild<CWKClipComboBox>("iccboxBackgroundClip");
        QCOMPARE(background->eGetCurrentClipID(), int(m_eRemoved));
        QCOMPARE(pChild<CWKLineEditDouble>("dedtColorThresholdInner")->pGetParameter(),
            static_cast<Murn::ParameterWithoutType*>(pParameters()->pColorThresholdInner));
        // The user takes the shot itself as the background.
        const std::vector<int>& ids = background->vecGetClipIDs();
        const int shot = int(std::find(ids.begin(), ids.end(), 1) - ids.begin());
        QVERIFY(shot < int(ids.size()));
        testenv::vChooseInList(background, shot);
        QCOMPARE(pParameters()->pBackgroundClip->valueAt(0.0f), 1u);
        m_w.vRefresh();
        m_w.vRefresh();
        QCOMPARE(pParameters()->pBackgroundClip->valueAt(0.0f), 1u);
        QCOMPARE(background->eGetCurrentClipID(), 1);
    }

    // Render This makes "Matte_shot", shows it with the alpha channel, and the matte is opaque
    // on the disc and clear away from it.
    void renderThisPullsTheMatte()
    {
        vOpen();
        m_w.vGoTo(20);
        testenv::DialogDriver driver;
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        const CW_CLIP_ID output = eGetClipID(project(), QStringLiteral("Matte_shot"));
        QVERIFY(output != 0);
        QCOMPARE(pParameters()->pOutputClip->valueAt(0.0f), output);
        QCOMPARE(pcstctGetClipInfo(project(), output)->iImageFormat, 3);
        QTRY_COMPARE_WITH_TIMEOUT(eGetClipIDToDisplay(project()), output, 5000);
        QVERIFY(pGetViewOptionsManager()->showAlpha);
        const QImage image = standin::imgReadClipFrame(project(), output, 20);
        QVERIFY(image.hasAlphaChannel());
        double inside = 0.0;
        double outside = 0.0;
        vDiscMeans(image, 20, inside, outside);
        QVERIFY2(inside >= 0.95, qPrintable(QString::number(inside)));
        QVERIFY2(outside <= 0.05, qPrintable(QString::number(outside)));
        m_w.vRefresh();
        QVERIFY(m_w.pWindow->sldrFrameNumber->rowMarked(1, 20));
    }

    // Runs go from the current frame to the selection's end, cut at the out point and at the
    // background's last image; without a background only the selection limits them; a
    // background without an image ahead refuses the run with a message.
    void runRanges_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("forwards");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("out");
        QTest::addColumn<QList<int>>("rendered");
        QTest::addColumn<bool>("refused");
        QTest::newRow("no background") << QString() << true << 10 << 47 << lstRange(10, 40) << false;
        QTest::newRow("no background, out point") << QString() << true << 10 << 25 << lstRange(10, 25) << false;
        QTest::newRow("background to frame 20") << "partial" << true << 10 << 47 << lstRange(10, 20) << false;
        QTest::newRow("background ends before") << "partial" << true << 30 << 47 << QList<int> {} << true;
        QTest::newRow("background without images") << "empty" << true << 10 << 47 << QList<int> {} << true;
        QTest::newRow("backwards, background from 0") << "partial" << false << 12 << 47 << lstRange(5, 12) << false;
        QTest::newRow("backwards, without images") << "empty" << false << 12 << 47 << QList<int> {} << true;
    }
    void runRanges()
    {
        QFETCH(QString, background);
        QFETCH(bool, forwards);
        QFETCH(int, current);
        QFETCH(int, out);
        QFETCH(QList<int>, rendered);
        QFETCH(bool, refused);
        vOpen(false);
        if (!background.isEmpty())
            pParameters()->pBackgroundClip->setStaticValue(eFamilyClip(background, background));
        m_w.vGoTo(current);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(0, out);
        m_w.vSetLayerRange(m_iLayer, 5, 40);
        m_w.vRefresh();
        QAbstractButton* button = forwards ? m_w.pWindow->btnRenderForwards : m_w.pWindow->btnRenderBackwards;
        QVERIFY(button->isEnabled());
        testenv::DialogDriver driver;
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(m_w.bWaitIdle());
        // Frames made ahead past where the run stopped are never taken: its end gives their
        // frame memory back.
        QTRY_COMPARE(standin::testing::uiGetRenderAheadBytes(), std::size_t(0));
        QCOMPARE(lstRendered(), rendered);
        QCOMPARE(!driver.qslMessages().isEmpty(), refused);
    }

    // Undo in the current frame deletes that frame's matte, Undo in all frames every frame of
    // the layer's selection whatever the play range; the slider's marks follow at once.
    void undoRenderedMattes_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<int>>("left");
        QTest::newRow("current frame") << false << QList<int> {5, 6, 8, 9};
        QTest::newRow("all frames") << true << QList<int> {};
    }
    void undoRenderedMattes()
    {
        QFETCH(bool, all);
        QFETCH(QList<int>, left);
        vOpen();
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        m_w.vSetLayerRange(m_iLayer, 5, 9);
        m_w.vGoTo(5);
        slider->setPrimaryRange(0, 47);
        m_w.vRefresh();
        QVERIFY(bRun(m_w.pWindow->btnRenderForwards));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        m_w.vGoTo(7);
        slider->setPrimaryRange(6, 7);
        m_w.vRefresh();
        QCOMPARE(slider->rowMarked(1, 9), true);
        QAction* undo = all ? m_w.pWindow->actUndoRenderAll : m_w.pWindow->actUndoRenderThis;
        QVERIFY(undo->isEnabled());
        undo->trigger();
        QVERIFY(m_w.bWaitIdle());
        QList<int> written;
        QList<int> marked;
        for (int k = 3; k <= 11; ++k) {
            if (!standin::imgReadClipFrame(project(), output, unsigned(k)).isNull())
                written << k;
            if (slider->rowMarked(1, k))
                marked << k;
        }
        QCOMPARE(written, left);
        QCOMPARE(marked, left);
    }

    // "#Frames" 3 stores 6 and highlights the current frame and 3 either side; a restore
    // shows 3 again.
    void rigidityFrames()
    {
        vOpen();
        m_w.vGoTo(20);
        m_w.vRefresh();
        auto* edit = pChild<QLineEdit>("iedtObjectRigidity");
        QVERIFY(edit->isEnabled());
        vType(edit, QStringLiteral("3"));
        QCOMPARE(pParameters()->pObjectRigidity->valueAt(20.0f), 6u);
        CWKSlider* slider = m_w.pWindow->sldrFrameNumber;
        QCOMPARE(slider->highlightLower(), 17);
        QCOMPARE(slider->highlightUpper(), 23);
        // Drawn: two frames after the current one the groove is tinted, and no longer once
        // "#Frames" is 0.
        auto tint = [slider] {
            const QImage shot = slider->grab().toImage();
            // Between two frames' marks, above the middle.
            return shot.pixelColor((slider->iFrameColumn(22) + slider->iFrameColumn(23)) / 2, 7);
        };
        const QColor tinted = tint();
        edit->setText(QString());
        m_pPage->sltRestoreParameters(project());
        QCOMPARE(edit->text(), QStringLiteral("3"));
        vType(edit, QStringLiteral("0"));
        QCOMPARE(pParameters()->pObjectRigidity->valueAt(20.0f), 0u);
        QCOMPARE(slider->highlightUpper(), 20);
        QVERIFY(tint() != tinted);
        QVERIFY(tinted.blue() > tinted.red());
    }

    // "#Frames" n pulls the matte over the frames n either side, each moved onto the current
    // one by the layer's motion: a speck in the current frame alone is averaged away while the
    // moving disc stays matted. Near the clip's start, and where the background has no
    // images, the frames that exist are used; Auto takes one frame either side.
    void rigidityCombinesFrames_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("background");
        QTest::addColumn<int>("typed");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("speckShows");
        QTest::newRow("no frames either side") << 20 << "clean" << 0 << false << true;
        QTest::newRow("three either side") << 20 << "clean" << 3 << false << false;
        QTest::newRow("first frame: only later ones") << 0 << "clean" << 3 << false << false;
        QTest::newRow("background ends at the frame") << 20 << "partial" << 3 << false << false;
        QTest::newRow("auto") << 20 << "clean" << 0 << true << false;
    }
    void rigidityCombinesFrames()
    {
        QFETCH(int, frame);
        QFETCH(QString, background);
        QFETCH(int, typed);
        QFETCH(bool, automatic);
        QFETCH(bool, speckShows);
        vOpen(false);
        CW_MatteParameterSet* p = pParameters();
        p->pForegroundClip->setStaticValue(eFamilyClip(QStringLiteral("specks"), QStringLiteral("specks")));
        p->pBackgroundClip->setStaticValue(eFamilyClip(background, QStringLiteral("plate")));
        // Thresholds above the clip's noise, so that only the frames either side can take a
        // speck away.
        p->pColorThresholdOuter->setStaticValue(0.1);
        p->pColorThresholdInner->setStaticValue(0.25);
        m_w.vGoTo(frame);
        m_w.vRefresh();
        vType(pChild<QLineEdit>("iedtObjectRigidity"), QString::number(typed));
        auto* autoBox = pChild<QCheckBox>("chkbxRigidityAuto");
        if (automatic)
            QTest::mouseClick(autoBox, Qt::LeftButton);
        QCOMPARE(p->pRigidityAuto->valueAt(float(frame)), automatic);
        testenv::DialogDriver driver;
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        const QImage image = standin::imgReadClipFrame(project(), p->pOutputClip->valueAt(0.0f), unsigned(frame));
        QVERIFY(image.hasAlphaChannel());
        const QPoint speck = ptDisc(frame).toPoint() + QPoint(12, 0);
        const double speckAlpha = qAlpha(image.pixel(speck)) / 255.0;
        if (speckShows)
            QVERIFY2(speckAlpha >= 0.9, qPrintable(QString::number(speckAlpha)));
        else
            QVERIFY2(speckAlpha <= 0.05, qPrintable(QString::number(speckAlpha)));
        double inside = 0.0;
        double outside = 0.0;
        vDiscMeans(image, frame, inside, outside, speck);
        QVERIFY2(inside >= 0.95, qPrintable(QString::number(inside)));
        QVERIFY2(outside <= 0.01, qPrintable(QString::number(outside)));
    }

    // A run pulls its next frames' mattes ahead; whatever changes before the step that writes
    // one (a parameter, the shape, a clip, a file on the disk) makes it as a step without
    // work ahead would.
    void workAheadFollowsChangesBetweenSteps_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"outer threshold", "matte type", "shape moved", "background clip", "#Frames",
                 "foreground file rewritten", "composite clip"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    void workAheadFollowsChangesBetweenSteps()
    {
        QFETCH(QString, change);
        constexpr int kFrame = 20;
        // The speck of frame 20 in a copy of its own, rewritten without it by one row.
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("ahead"));
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString rewritten = QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + kFrame));
        for (int k = 0; k < kiFrames; ++k)
            QVERIFY((k == kFrame ? imgSpecked(k) : imgFrame(k, false))
                        .save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        vOpen(false);
        CW_MatteParameterSet* p = pParameters();
        p->pForegroundClip->setStaticValue(eFamilyClip(QStringLiteral("ahead"), QStringLiteral("ahead")));
        p->pBackgroundClip->setStaticValue(eFamilyClip(QStringLiteral("clean"), QStringLiteral("plate")));
        p->pColorThresholdOuter->setStaticValue(0.1);
        // The frame as it is before the change, made on its own (the page makes the output clip).
        standin::testing::vSetWorkAhead(false);
        m_w.vGoTo(kFrame);
        m_w.vRefresh();
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = p->pOutputClip->valueAt(0.0f);
        QVERIFY(output != 0);
        auto pulled = [&](int frame) {
            return standin::imgReadClipFrame(project(), output, unsigned(frame)).convertToFormat(QImage::Format_ARGB32);
        };
        const QImage before = pulled(kFrame);
        QVERIFY(!before.isNull());
        standin::testing::vSetWorkAhead(true);
        // A run forwards: frame 19 written, 20 and on made ahead.
        QVERIFY(bMakeFrameCurrent(project(), kFrame - 2));
        QVERIFY(bMatteSelectionNextFrame(project()));
        QVERIFY(bMakeFrameCurrent(project(), kFrame - 1));
        QTRY_VERIFY_WITH_TIMEOUT(standin::testing::bMatteAheadIdle(), 20000);
        if (change == QLatin1String("outer threshold")) {
            p->pColorThresholdOuter->setStaticValue(0.6);
        } else if (change == QLatin1String("matte type")) {
            p->pMatteType->setStaticValue(3u);
        } else if (change == QLatin1String("shape moved")) {
            standin::LayerGeometry geometry = standin::testing::stctGetLayerGeometry(project(), m_iLayer);
            for (auto& [frame, shape] : geometry.mapShapeKeys)
                for (standin::ShapePoint& point : shape)
                    point.dX += 40.0;
            standin::testing::vSetLayerGeometry(project(), m_iLayer, geometry);
        } else if (change == QLatin1String("background clip")) {
            p->pBackgroundClip->setStaticValue(eFamilyClip(QStringLiteral("shot"), QStringLiteral("plate2")));
        } else if (change == QLatin1String("#Frames")) {
            p->pObjectRigidity->setStaticValue(6u);
        } else if (change == QLatin1String("foreground file rewritten")) {
            QVERIFY(imgFrame(kFrame, false).save(rewritten));
            QFile touched(rewritten);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        } else {
            p->pCompositeBackgroundClip->setStaticValue(eFamilyClip(QStringLiteral("shot"), QStringLiteral("onto")));
        }
        QVERIFY(bMatteSelectionNextFrame(project()));
        const QImage ahead = pulled(kFrame);
        // The same frame made on its own after the change.
        standin::testing::vSetWorkAhead(false);
        QVERIFY(bMakeFrameCurrent(project(), kFrame));
        QVERIFY(bMatteSelectionCurrentFrame(project()));
        const QImage alone = pulled(kFrame);
        standin::testing::vSetWorkAhead(true);
        QVERIFY(alone != before);
        QVERIFY(ahead == alone);
    }

    // A background frame written again between two renders (a new Remove render) is read
    // again, not taken from what was decoded before.
    void changedFramesReadAgain()
    {
        const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("changing"));
        QDir().mkpath(folder);
        for (int k = 0; k < kiFrames; ++k)
            QVERIFY(imgFrame(k, true).save(QDir(folder).filePath(QStringLiteral("shot.%1.png").arg(1001 + k))));
        vOpen(false);
        CW_MatteParameterSet* p = pParameters();
        p->pBackgroundClip->setStaticValue(eFamilyClip(QStringLiteral("changing"), QStringLiteral("plate")));
        // Low thresholds: one frame of three that differs is enough.
        p->pColorThresholdOuter->setStaticValue(0.03);
        p->pColorThresholdInner->setStaticValue(0.1);
        m_w.vGoTo(10);
        m_w.vRefresh();
        vType(pChild<QLineEdit>("iedtObjectRigidity"), QStringLiteral("1"));
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        // Frame 11's background now differs from the shot everywhere, by half the range or more
        // in every channel.
        const QString file = QDir(folder).filePath(QStringLiteral("shot.1012.png"));
        QImage far = imgFrame(11, true);
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x) {
                const QRgb c = far.pixel(x, y);
                auto away = [](int v) { return v < 128 ? 255 : 0; };
                far.setPixel(x, y, qRgb(away(qRed(c)), away(qGreen(c)), away(qBlue(c))));
            }
        QVERIFY(far.save(file));
        QFile touched(file);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        touched.close();
        m_w.vGoTo(11);
        testenv::DialogDriver driver;
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        QVERIFY2(driver.qslMessages().isEmpty(), qPrintable(driver.qslMessages().join('\n')));
        // Around the disc, within the layer's shape, the plate now differs.
        const QImage image = standin::imgReadClipFrame(project(), p->pOutputClip->valueAt(0.0f), 11);
        double around = 0.0;
        int n = 0;
        for (int y = 0; y < kiH; ++y)
            for (int x = 0; x < kiW; ++x) {
                const double r = std::hypot(x - ptDisc(11).x(), y - ptDisc(11).y());
                if (r >= 12.0 && r <= 14.0) {
                    around += qAlpha(image.pixel(x, y)) / 255.0;
                    ++n;
                }
            }
        QVERIFY2(around / n >= 0.9, qPrintable(QString::number(around / n)));
    }

    // F2 to F5 and F7 show their clips (F5 with alpha); F4 without a composite plate changes
    // nothing; F6 shows the alpha of the clip on show, even where the page is not active.
    void functionKeys()
    {
        vOpen();
        m_w.vGoTo(20);
        QVERIFY(bRun(m_w.pWindow->btnRenderThis));
        const CW_CLIP_ID output = pParameters()->pOutputClip->valueAt(0.0f);
        QTRY_COMPARE(eGetClipIDToDisplay(project()), output);
        ViewOptionsManager* view = pGetViewOptionsManager();
        struct Step {
            Qt::Key key;
            CW_CLIP_ID shown;
            bool alpha;
        };
        const Step steps[] = {{Qt::Key_F2, 1, false}, {Qt::Key_F3, m_eRemoved, false}, {Qt::Key_F4, m_eRemoved, false},
            {Qt::Key_F5, output, true}, {Qt::Key_F7, output, false}, {Qt::Key_F2, 1, false}, {Qt::Key_F6, 1, true}};
        for (const Step& step : steps) {
            QTest::keyClick(m_pPage, step.key);
            QCOMPARE(eGetClipIDToDisplay(project()), step.shown);
            QCOMPARE(view->showAlpha, step.alpha);
        }
        pParameters()->pCompositeBackgroundClip->setStaticValue(m_eRemoved);
        QTest::keyClick(m_pPage, Qt::Key_F2);
        QTest::keyClick(m_pPage, Qt::Key_F4);
        QCOMPARE(eGetClipIDToDisplay(project()), m_eRemoved);
        standin::testing::vSetEventAllowed(project(), CW_MODULE_MATTE, 76, false);
        QTest::keyClick(m_pPage, Qt::Key_F2);
        QCOMPARE(eGetClipIDToDisplay(project()), m_eRemoved);
        QTest::keyClick(m_pPage, Qt::Key_F6);
        QCOMPARE(eGetClipIDToDisplay(project()), m_eRemoved);
        QVERIFY(view->showAlpha);
        standin::testing::vSetEventAllowed(project(), CW_MODULE_MATTE, 76, true);
    }

    // Each switch box writes its own switch at the current frame, as one undo step.
    void switchBoxes_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("auto colour threshold") << "chkbxColorThresholdAuto";
        QTest::newRow("edge motion") << "chkbxCompEdgeMotion";
        QTest::newRow("auto motion compensation") << "chkbxRigidityAuto";
        QTest::newRow("clean plates") << "chkbxUseCleanPlates";
    }
    void switchBoxes()
    {
        QFETCH(QString, box);
        vOpen();
        m_w.vGoTo(20);
        m_w.vRefresh();
        CW_MatteParameterSet* p = pParameters();
        const QString fault = qstrClickSwitchBox(m_pPage, project(), box,
            {{"chkbxColorThresholdAuto", p->pColorThresholdAuto}, {"chkbxCompEdgeMotion", p->pEdgeMotion},
                {"chkbxRigidityAuto", p->pRigidityAuto}, {"chkbxUseCleanPlates", p->pUseCleanPlates}},
            20.0f);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The matte type under uber-key moves every key within the in and out points by the same
    // step, kept within 0..3; keys outside stay.
    void matteTypeUnderUberKey()
    {
        vOpen();
        Murn::NumericParameter<unsigned int>* type = pParameters()->pMatteType;
        type->setValueAt(0, 10.0f);
        type->setValueAt(1, 20.0f);
        type->setValueAt(2, 30.0f);
        m_w.pWindow->sldrFrameNumber->setPrimaryRange(5, 25);
        m_w.vGoTo(20);
        m_w.vRefresh();
        KeyframeManager* keys = KeyframeManager::instance();
        const bool uber = keys->bGetUberkey();
        keys->vSetUberkey(true);
        QTest::mouseClick(pChild<QRadioButton>("rbtnEdgeMatte"), Qt::LeftButton);
        QCOMPARE(type->valueAt(10.0f), 2u);
        QCOMPARE(type->valueAt(20.0f), 3u);
        QCOMPARE(type->valueAt(30.0f), 2u);
        m_w.vRefresh();
        QTest::mouseClick(pChild<QRadioButton>("rbtnNormalMatte"), Qt::LeftButton);
        QCOMPARE(type->valueAt(10.0f), 0u);
        QCOMPARE(type->valueAt(20.0f), 0u);
        QCOMPARE(type->valueAt(30.0f), 2u);
        keys->vSetUberkey(uber);
        // One undo step puts the keys back.
        bool reRender = false;
        QVERIFY(bUndo(project(), reRender));
        QCOMPARE(type->valueAt(10.0f), 2u);
        QCOMPARE(type->valueAt(20.0f), 3u);
    }

    // Matte type 4 shows as Normal; 2 changes no button.
    void matteTypeShown()
    {
        vOpen();
        auto* inner = pChild<QRadioButton>("rbtnInnerMatte");
        pParameters()->pMatteType->setStaticValue(1);
        m_pPage->sltRestoreParameters(project());
        QVERIFY(inner->isChecked());
        pParameters()->pMatteType->setStaticValue(2);
        m_pPage->sltRestoreParameters(project());
        QVERIFY(inner->isChecked());
        pParameters()->pMatteType->setStaticValue(4);
        m_pPage->sltRestoreParameters(project());
        QVERIFY(pChild<QRadioButton>("rbtnNormalMatte")->isChecked());
    }

    // The matte parameters are saved with the project, in one file with the layer's and the
    // clip's notes; after reopening, the clean-plate clip is still the layer's Remove
    // clean-plate clip.
    void parametersSurviveSaveAndReopen()
    {
        vOpen();
        CW_MatteParameterSet* p = pParameters();
        p->pColorThresholdInner->setStaticValue(0.4);
        p->pObjectRigidity->setStaticValue(6);
        p->pMatteType->setValueAt(3, 10.0f);
        p->pCompositeBackgroundClip->setStaticValue(m_eRemoved);
        pGetRemoveParameters(project(), m_iLayer)->pCleanplateClip->setStaticValue(m_eRemoved);
        QCOMPARE(p->pCleanplateClip->valueAt(0.0f), m_eRemoved);
        p->pSoftnessHueSat->setStaticValue(2.5);
        p->pUseCleanPlates->setStaticValue(true);
        const QString layerNotes = QStringLiteral("Hair at frames 1010-1020");
        const QString clipNotes = QStringLiteral("Plate shot after the take");
        pGetLayerMarkUpParameters(project(), m_iLayer)->pNotes->setStaticValue(layerNotes);
        pGetClipMarkUpParameters(project(), 1)->pNotes->setStaticValue(clipNotes);
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("saved.pln"));
        standin::testing::vWriteProjectFile(project(), path, 2018);
        CW_Instance reopened = testenv::pOpenProjectFile(path);
        QVERIFY(reopened);
        CW_MatteParameterSet* again = pGetMatteParameters(reopened, m_iLayer);
        QVERIFY(again);
        QCOMPARE(again->pColorThresholdInner->valueAt(0.0f), 0.4);
        QCOMPARE(again->pObjectRigidity->valueAt(0.0f), 6u);
        QVERIFY(again->pMatteType->bHasKeyAt(10.0f));
        QCOMPARE(again->pMatteType->valueAt(10.0f), 3u);
        QCOMPARE(again->pCompositeBackgroundClip->valueAt(0.0f), m_eRemoved);
        QCOMPARE(again->pCleanplateClip, pGetRemoveParameters(reopened, m_iLayer)->pCleanplateClip);
        QCOMPARE(again->pCleanplateClip->valueAt(0.0f), m_eRemoved);
        QCOMPARE(again->pSoftnessHueSat->valueAt(0.0f), 2.5);
        QVERIFY(again->pUseCleanPlates->valueAt(0.0f));
        QCOMPARE(pGetLayerMarkUpParameters(reopened, m_iLayer)->pNotes->staticValue(), layerNotes);
        QCOMPARE(pGetClipMarkUpParameters(reopened, 1)->pNotes->staticValue(), clipNotes);
        vCloseProject(reopened);
    }

    // The page makes the layer's output clip itself before a run, the engine when the Roto page
    // asks for it: both by one naming rule, so either path gives the same clip name, an RGBA
    // clip of the shot's family.
    void outputClipNamedAsTheEngineNamesIt_data()
    {
        QTest::addColumn<QString>("foreground");
        QTest::addColumn<bool>("takenByAnotherShot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the shot") << "shot" << false << "Matte_shot";
        QTest::newRow("name ending in a digit") << "plate12" << false << "Matte_plate12_";
        QTest::newRow("name taken by another shot") << "shot" << true << "Matte2_shot";
    }
    void outputClipNamedAsTheEngineNamesIt()
    {
        QFETCH(QString, foreground);
        QFETCH(bool, takenByAnotherShot);
        QFETCH(QString, expected);
        QStringList names;
        for (const bool byThePage : {false, true}) {
            vOpen(false);
            CW_MatteParameterSet* p = pParameters();
            if (foreground != QLatin1String("shot"))
                p->pForegroundClip->setStaticValue(eFamilyClip(QStringLiteral("shot"), foreground));
            if (takenByAnotherShot) {
                CW_ClipInfo files;
                files.bSourceClip = false;
                QVERIFY(eRegisterBaseClip(
                            project(), QStringLiteral("Matte_shot"), *pcstctGetBaseClipInfo(project(), 1), files)
                    != 0);
            }
            CW_CLIP_ID output = 0;
            if (byThePage) {
                m_w.vGoTo(5);
                QVERIFY(bRun(m_w.pWindow->btnRenderThis));
                output = p->pOutputClip->valueAt(0.0f);
            } else {
                output = eGetMatteOutputClipID(project());
            }
            QVERIFY(output != 0);
            QCOMPARE(eGetBaseClipID(project(), output), 1u);
            QCOMPARE(pcstctGetClipInfo(project(), output)->iImageFormat, 3);
            names << qstrGetClipName(project(), output);
        }
        QCOMPARE(names, QStringList({expected, expected}));
    }

    // Without a foreground there is no output clip: Render This and the re-render on a change
    // say so, nothing is rendered and the viewer stays on its clip.
    void noForegroundNoRun()
    {
        vOpen();
        pParameters()->pForegroundClip->setStaticValue(0);
        m_w.vGoTo(5);
        const CW_CLIP_ID shown = eGetClipIDToDisplay(project());
        ViewOptionsManager* view = pGetViewOptionsManager();
        const bool onChange = view->renderOnParameterChange;
        view->renderOnParameterChange = true;
        for (const bool rerender : {false, true}) {
            testenv::DialogDriver driver;
            if (rerender)
                m_pPage->sltReRenderCurrentFrame();
            else
                QTest::mouseClick(m_w.pWindow->btnRenderThis, Qt::LeftButton);
            QVERIFY(m_w.bWaitIdle());
            QVERIFY2(driver.qslMessages().join('\n').contains(QStringLiteral("choose a foreground clip first")),
                qPrintable(driver.qslMessages().join('\n')));
        }
        view->renderOnParameterChange = onChange;
        QCOMPARE(lstRendered(), QList<int>());
        QCOMPARE(pParameters()->pOutputClip->valueAt(0.0f), 0u);
        QCOMPARE(eGetClipIDToDisplay(project()), shown);
    }

    // "None" in Composite Onto clears the plate without the import dialog.
    void noneClearsTheCompositePlate()
    {
        vOpen();
        pParameters()->pCompositeBackgroundClip->setStaticValue(m_eRemoved);
        m_w.vRefresh();
        auto* combo = pChild<CWKClipComboBox>("iccboxCompositeBackgroundClip");
        QCOMPARE(combo->eGetCurrentClipID(), int(m_eRemoved));
        QCOMPARE(combo->vecGetClipIDs().front(), 0);
        testenv::DialogDriver driver;
        testenv::vChooseInList(combo, 0);
        QCOMPARE(pParameters()->pCompositeBackgroundClip->valueAt(0.0f), 0u);
        QVERIFY(driver.seen.isEmpty());
    }
};

PLINTRA_TEST_MAIN(TstMattePage)
#include "tst_mattepage.moc"
